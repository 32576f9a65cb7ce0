// The navtrak-judge command, as a function the program and the tests call:
//
//   navtrak-judge TASK.toml DOC.kml... [-o DIR] [--lang fr|en] [-j N]
//                 [--decisions DECISIONS.toml] [--max-memory MIB]
//   navtrak-judge --rank DIR [--lang fr|en]
//
// Each pilot is judged in a worker process of their own, as many at once as
// -j says (one per core by default), each with its own memory limit: a
// document that exhausts it, or makes the worker fail in any way, is that
// pilot's refusal, and the others are judged and ranked all the same. Each
// pilot's files are the same bytes whatever the number of workers. The run
// holds a lock on DIR; a second run into the same folder says so and stops.
//
// Returns the exit status: 0 when every document was scored; 1 when a
// document could not be scored (the others are) or the task, route or
// decisions are wrong (then nothing is written); 2 for a wrong command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "document.h"

namespace judge {

// Reads the pilot's document from bytes (read from path) as navtrak-judge
// scores it: what the document reader accepts and holds what only the
// plug-in writes. On a refusal, false and one line "PATH: what is wrong"
// (or "PATH:LINE: ...") in *error.
bool readPilotDocument(const std::string &path, const std::string &bytes,
                       navtrak::Document *document, std::string *error);
// The same, reading the file at path within the reader's bound.
bool readPilotDocument(const std::string &path, navtrak::Document *document, std::string *error);

int runJudge(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace judge
