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

// Reads the pilot's document at path as navtrak-judge scores it: what the
// document reader accepts and holds what only the plug-in writes. On a
// refusal, false and one line "PATH: what is wrong" (or "PATH:LINE: ...")
// in *error.
bool readPilotDocument(const std::string &path, navtrak::Document *document, std::string *error);

int runJudge(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace judge
