// What the route and task readers share: reading a file whole, trimming and
// folding names, and the messages of a refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace judge {

// "PATH:LINE: what" or, when line is 0, "PATH: what", on one line: a
// library's text may quote the very newline it stopped at.
std::string located(const std::string &path, int line, const std::string &what);

std::string_view trim(std::string_view text);
// Trimmed and in upper case (ASCII), for matching names case-blind.
std::string folded(std::string_view name);

// Halves away from zero, at `decimals` places.
double roundHalfAway(double value, int decimals = 0);

} // namespace judge
