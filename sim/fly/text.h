// Line and token reading shared by the frame-table and flight-script readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "flight.h"

namespace sim::fly::text {

// Walks a text line by line. Lines end in LF; a CR before the LF is dropped;
// a UTF-8 byte-order mark at the very start is skipped.
class Lines {
public:
    explicit Lines(std::string_view text);
    // The next line and its 1-based number; false at the end.
    bool next(std::string_view &line, std::size_t &number);

private:
    std::string_view rest_;
    std::size_t number_ = 0;
    bool done_ = false;
};

// "FILE:LINE: what"
std::string where(std::string_view file, std::size_t line, std::string_view what);

// True if `s` is well-formed UTF-8.
bool isUtf8(std::string_view s);

// `s` without the blanks (spaces, tabs) around it.
std::string_view trim(std::string_view s);

// `s` in double quotes, non-printable bytes as \xNN, for messages.
std::string quoted(std::string_view s);

// A float cell: a decimal number (exponent allowed) or nan, inf, -inf, stored
// in single precision. Fails on anything else, or beyond the float range.
bool parseFloat(std::string_view s, float &out, std::string &why);
// A decimal integer within the int range.
bool parseInt(std::string_view s, int &out, std::string &why);
// A decimal number in double precision, finite.
bool parseDouble(std::string_view s, double &out);

// For a number written with a decimal comma ("50,4825"): " (write 50.4825:
// a decimal point, not a comma)", to end a message with; else empty.
std::string decimalCommaHint(std::string_view s);

// A key: one byte, or \xNN with two hex digits.
bool parseKey(std::string_view s, char &out, std::string &why);

// One event of the frame-table spelling: down:C, up:C, menu:start|about|quit,
// click:X:Y:down|drag|up, enable, disable, stop.
bool parseEvent(std::string_view s, Event &out, std::string &why);

} // namespace sim::fly::text
