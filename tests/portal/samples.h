// The sample rally as the portal's tests use it: its route and task, and
// three pilots' documents flown by navtrak-fly through the built plug-in
// (flights/rally.flight and the two variants beside this file), flown once
// per test process.
//
// Against flights/rally-task.toml: alpha 439, bravo 434, charlie 534.
// Alpha's photo 35 scores 15 (typed 0.7 NM from its position): a judge who
// gives it 0 puts alpha ahead of bravo.
#pragma once

#include <string>

namespace portal::testing {

std::string sampleTask();
std::string sampleRoute();
// "alpha", "bravo" or "charlie".
std::string sampleDocument(const std::string &pilot);
std::string readFile(const std::string &path);

} // namespace portal::testing
