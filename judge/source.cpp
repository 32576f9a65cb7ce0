/*
 * Gives names, messages and rounded numbers the one form that other code compares and prints. Both
 * the name folding and the message builder start from trim, so surrounding whitespace never
 * reaches a comparison or a refusal.
 */
#include "source.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace judge {

// A newline is shown as a backslash and an n, and other control characters become spaces, so the
// message stays on one line. The cast to unsigned char keeps UTF-8 bytes from 0x80 up from
// counting as control characters where char is signed.
std::string located(const std::string &path, int line, const std::string &what) {
    std::string text;
    for (const char c : trim(what)) {
        if (c == '\n')
            text += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            text += ' ';
        else
            text += c;
    }
    if (line > 0)
        return path + ":" + std::to_string(line) + ": " + text;
    return path + ": " + text;
}

std::optional<std::string> readWhole(const std::string &path, std::size_t maxBytes,
                                     std::string *error) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        *error = path + ": no such file";
        return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(status)) {
        *error = path + ": not a file";
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > maxBytes) {
        *error = path + ": " + (ec ? "cannot read the file" : "too large");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        *error = path + ": cannot read the file";
        return std::nullopt;
    }
    return bytes;
}

// The result is a view into the caller's text, which must outlive it. Text of whitespace alone
// gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// Only a to z change, whatever the locale: " tp1 " becomes "TP1", while the bytes of accented
// letters stay as they are.
std::string folded(std::string_view name) {
    std::string out(trim(name));
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// At one decimal, -0.25 scales to -2.5, rounds to -3 and returns as -0.3.
double roundHalfAway(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace judge
