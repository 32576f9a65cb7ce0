// The task: a TOML file beside the route, read with toml++.
//
// Every key is optional except route, speed_kt and sp_time; what is absent
// takes its default (model.h). Unknown keys, values of the wrong type, times
// that are not h:m:s and values out of range are refused with the line they
// stand on.
#pragma once

#include <string>
#include <vector>

#include "model.h"

namespace judge {

// The sharpest turn at a TP that a gate along the bisector can score; a
// route that turns back more sharply needs [gates] line = "inbound".
inline constexpr double kSharpestTurnDeg = 175;

// Largest task file read.
inline constexpr std::size_t kMaxTaskBytes = 1u << 20;

// Reads the task at path and resolves its route against the task's folder.
// False with "PATH:LINE: what is wrong" in *error.
bool readTask(const std::string &path, Task *task, std::string *error);

// The same from bytes already read; path names them in messages and is the
// base of a relative route.
bool parseTask(const std::string &path, const std::string &bytes, Task *task, std::string *error);

// Checks that every gate and checkpoint the task names is in the route,
// once, its name matched case-blind. The task is left as written: the
// course (course.h) and the scorer match the names the same way. False
// with "TASK:LINE: ..." in *error.
bool matchRoute(const Task &task, const Route &route, std::string *error);

// The bytes of the task and of its route as they were read and scored:
// what a result's stamps are the SHA-256 of.
struct TaskBytes {
    std::string task, route;
};

// What every command of the judge's side reads first: the task at path,
// its route (refused at the task's route line when it is missing, not a
// file or too large), and the two matched. *warnings gets the route's
// warnings, one line per placemark that is ignored among them. False with
// "PATH:LINE: what is wrong" in *error. bytes, when given, gets what was
// read.
bool readTaskAndRoute(const std::string &path, Task *task, Route *route,
                      std::vector<std::string> *warnings, std::string *error,
                      TaskBytes *bytes = nullptr);

// "h:m:s" as seconds, or -1 when the text is not a time.
double parseClock(const std::string &text);

} // namespace judge
