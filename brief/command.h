// The navtrak-brief command, as a function the program and the tests call:
//
//   navtrak-brief TASK.toml [-o DIR] [--photos DIR] [--lang fr|en]
//
// Returns the exit status: 0 when the briefing was written; 1 when the
// task, the route or a photo is wrong or the briefing cannot be written
// (then nothing is written); 2 for a wrong command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace brief {

int runBrief(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace brief
