// The navtrak-judge command, as a function the program and the tests call:
//
//   navtrak-judge TASK.toml DOC.kml... [-o DIR] [--lang fr|en]
//
// Returns the exit status: 0 when every document was scored; 1 when a
// document could not be scored (the others are) or the task or route is
// wrong (then nothing is written); 2 for a wrong command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "document.h"

namespace judge {

int runJudge(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace judge
