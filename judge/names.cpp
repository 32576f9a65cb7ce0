/*
 * Puts text into the forms that matching and messages need: folded and located both begin with
 * trim, so whitespace around a name or a message never counts. Nothing is kept between calls, and
 * bytes above ASCII pass through unchanged.
 */
#include "names.h"

namespace judge {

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

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    // The view points into the caller's text, which must outlive it.
    return text.substr(first, last - first + 1);
}

std::string folded(std::string_view name) {
    std::string out(trim(name));
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace judge
