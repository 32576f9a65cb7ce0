// Names as the readers match them (trimmed, folded case-blind), and the
// one-line message of a refusal, "PATH:LINE: what is wrong".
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

} // namespace judge
