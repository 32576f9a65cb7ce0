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

namespace judge {

int runJudge(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace judge
