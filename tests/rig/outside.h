// What an outsider can see of the plug-in while the stand-in runs it,
// besides its document and its windows: the files this process holds open
// (Linux: /proc/self/fd) and which data references it wrote. The fault
// tests and the session fuzzer judge the plug-in through these, never
// through its own variables.
#pragma once

#include <filesystem>
#include <string>

#include "simulator.h"

namespace navtrak::test {

// How many file descriptors this process holds open.
int openDescriptors();
// How many of them designate `target`, an absolute path without symbolic
// links (a descriptor opened through a link names the link's target: for a
// document linked to /dev/full, ask for "/dev/full").
int descriptorsOn(const std::filesystem::path &target);

// What is wrong with the data-reference accesses of a frame: a write to a
// reference the plug-in has no business writing (position, elevation, pause,
// view), a stopwatch or autopilot write other than 0, or an access with the
// accessor of the other type. Empty when nothing is.
std::string accessProblems(const sim::Simulator &simulator, const sim::FrameRecord &frame);

} // namespace navtrak::test
