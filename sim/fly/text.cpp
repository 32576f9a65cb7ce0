/*
 * Turns raw text into lines and the fields of those lines into floats, integers, keys and events,
 * and phrases the complaint when a field is wrong. A reader takes lines from Lines, trims and
 * splits them, hands the pieces to a parser and puts file and line before the message with
 * where(). The parsers report failure by returning false, most with a reason in `why`, and throw
 * nothing of their own. parseEvent is built on parseKey and parseInt, so their messages reach its
 * caller. Lines is the one piece with state, and it holds views into the caller's text, which must
 * outlive them.
 */
#include "text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace sim::fly::text {

Lines::Lines(std::string_view text) : rest_(text) {
    if (rest_.substr(0, 3) == "\xEF\xBB\xBF")
        rest_.remove_prefix(3);
}

// An empty line in the middle is returned and counted, so numbers match an editor's. "a\n\nb"
// gives "a" as 1, "" as 2 and "b" as 3, while "a\n" gives one line and an empty text none. At the
// end, `line` and `number` keep their old values.
bool Lines::next(std::string_view &line, std::size_t &number) {
    if (done_)
        return false;
    std::size_t lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
        // Without a line feed this is the last piece, so the next call must stop even though this
        // one may still return a line.
        done_ = true;
        if (rest_.empty())
            return false; // the text ended with a line feed
        line = rest_;
        rest_ = {};
    } else {
        line = rest_.substr(0, lf);
        rest_.remove_prefix(lf + 1);
    }
    // This runs for the last line too, so a CR at the very end of the text is dropped even without
    // an LF after it.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    number = ++number_;
    return true;
}

std::string where(std::string_view file, std::size_t line, std::string_view what) {
    std::string s(file);
    s += ':';
    s += std::to_string(line);
    s += ": ";
    s += what;
    return s;
}

// Decodes each sequence to its code point and checks the value as well as the byte pattern. E2 82
// AC starts with cp = 2, becomes 0x82 and then 0x20AC, which is at least 0x800 and so passes.
bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        // The smallest code point that needs this many bytes. It rejects overlong forms: C0 80
        // decodes to 0, below 0x80.
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1, min = 0x80, cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, min = 0x800, cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, min = 0x10000, cp = c & 0x07u;
        } else {
            // A continuation byte (80 to BF) or F8 to FF cannot start a sequence.
            return false;
        }
        // n counts the bytes after the lead, so i + n is the index of the sequence's last byte and
        // must lie inside the string.
        if (i + n >= s.size())
            return false; // the sequence is cut short
        for (std::size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Lead bytes F5 to F7 pass the mask above and are caught here by the upper limit.
        // Surrogates D800 to DFFF are not characters in UTF-8.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Quotes and backslashes are escaped as well, so the closing quote is unambiguous: a"b is written
// as "a\x22b". Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
std::string quoted(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string q = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            q += "\\x";
            q += hex[c >> 4];
            q += hex[c & 15];
        } else {
            q += ch;
        }
    }
    q += '"';
    return q;
}

bool parseFloat(std::string_view s, float &out, std::string &why) {
    if (s == "nan") {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    // Handled ahead of from_chars because the start check below admits only digits and a point.
    if (s == "inf" || s == "-inf") {
        out = s[0] == '-' ? -std::numeric_limits<float>::infinity()
                          : std::numeric_limits<float>::infinity();
        return true;
    }
    // from_chars also reads "nan(...)" and "infinity" in any case; a
    // decimal number starts with a digit, or a minus sign and a digit, or a
    // point.
    std::size_t first = (!s.empty() && s[0] == '-') ? 1 : 0;
    bool startsRight =
        first < s.size() && ((s[first] >= '0' && s[first] <= '9') || s[first] == '.');
    float v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Syntax is judged before range, so "1e99x" is called not a number and "1e99" out of range.
    // The end check refuses trailing characters such as the "m" of "12m".
    if (!startsRight || ec == std::errc::invalid_argument || end != s.data() + s.size()) {
        why = "not a number: " + quoted(s) + " (a decimal number, nan, inf or -inf)";
        return false;
    }
    if (ec == std::errc::result_out_of_range) {
        why = "number out of the single-precision range: " + quoted(s);
        return false;
    }
    out = v;
    return true;
}

// A minus sign is accepted but a plus sign is not, since from_chars does not read one. `out` is
// written only on success.
bool parseInt(std::string_view s, int &out, std::string &why) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec == std::errc::invalid_argument || end != s.data() + s.size()) {
        why = "not an integer: " + quoted(s);
        return false;
    }
    if (ec == std::errc::result_out_of_range) {
        why = "integer out of range: " + quoted(s);
        return false;
    }
    out = v;
    return true;
}

// Unlike parseFloat it refuses nan and inf and gives no reason, so the caller words its own
// message.
bool parseDouble(std::string_view s, double &out) {
    std::size_t first = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (first >= s.size() || !((s[first] >= '0' && s[first] <= '9') || s[first] == '.'))
        return false;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

std::string decimalCommaHint(std::string_view s) {
    const std::size_t comma = s.find(',');
    // Two or more commas look like a list rather than one number, so no hint is given.
    if (comma == std::string_view::npos || s.find(',', comma + 1) != std::string_view::npos)
        return {};
    std::string pointed(s);
    pointed[comma] = '.';
    // The number may carry a unit ("1,5km"): only its digits are checked.
    const std::size_t end = pointed.find_first_not_of("-0123456789.");
    double v = 0;
    // For "1,5km" the text becomes "1.5km", `end` is 3 and "1.5" is checked. "1.5,2" becomes
    // "1.5.2", which does not parse, so it gets no hint.
    if (comma == 0 || !parseDouble(std::string_view(pointed).substr(0, end), v))
        return {};
    return " (write " + pointed + ": a decimal point, not a comma)";
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A lone backslash is refused because it starts an escape; that key is written \x5C. The hex
// digits may be in either case, so \x4a gives 4 * 16 + 10 = 74, the letter J.
bool parseKey(std::string_view s, char &out, std::string &why) {
    if (s.size() == 1 && s[0] != '\\') {
        out = s[0];
        return true;
    }
    if (!s.empty() && s[0] == '\\') {
        if (s.size() == 4 && s[1] == 'x' && hexValue(s[2]) >= 0 && hexValue(s[3]) >= 0) {
            out = static_cast<char>(hexValue(s[2]) * 16 + hexValue(s[3]));
            return true;
        }
        why = "bad key escape " + quoted(s) + " (write \\xNN with two hex digits)";
        return false;
    }
    why = s.empty() ? std::string("missing key character")
                    : "key " + quoted(s) + " is not one character (write \\xNN for any byte)";
    return false;
}

bool parseEvent(std::string_view s, Event &out, std::string &why) {
    // Fields that the event kind does not use keep their defaults. After a failure `out` may be
    // partly filled, so the caller must not use it.
    out = Event{};
    if (s == "enable" || s == "disable" || s == "stop") {
        out.kind = s == "enable"    ? Event::Kind::Enable
                   : s == "disable" ? Event::Kind::Disable
                                    : Event::Kind::Stop;
        return true;
    }
    if (s.starts_with("down:") || s.starts_with("up:")) {
        bool down = s[0] == 'd';
        out.kind = down ? Event::Kind::KeyDown : Event::Kind::KeyUp;
        // The whole rest is the key, colons included, so "down::" presses the colon key.
        return parseKey(s.substr(down ? 5 : 3), out.key, why);
    }
    if (s.starts_with("menu:")) {
        std::string_view item = s.substr(5);
        if (item == "start")
            out.kind = Event::Kind::MenuStart;
        else if (item == "about")
            out.kind = Event::Kind::MenuAbout;
        else if (item == "quit")
            out.kind = Event::Kind::MenuQuit;
        else {
            why = "unknown menu item " + quoted(item) + " (start, about or quit)";
            return false;
        }
        return true;
    }
    if (s.starts_with("click:")) {
        std::string_view rest = s.substr(6);
        std::size_t c1 = rest.find(':');
        // In "10:20:down" c1 is 2 and c2 is 5, so x is "10", y is "20" and the status is "down". A
        // missing first colon carries npos over to c2, and one test covers both.
        std::size_t c2 = c1 == std::string_view::npos ? c1 : rest.find(':', c1 + 1);
        if (c2 == std::string_view::npos) {
            why = "bad click " + quoted(s) + " (click:X:Y:down|drag|up)";
            return false;
        }
        std::string sub;
        if (!parseInt(rest.substr(0, c1), out.x, sub) ||
            !parseInt(rest.substr(c1 + 1, c2 - c1 - 1), out.y, sub)) {
            why = "bad click " + quoted(s) + ": " + sub;
            return false;
        }
        std::string_view status = rest.substr(c2 + 1);
        // The mouse status numbers below are those the XPLM mouse callback receives: 1 down, 2
        // drag, 3 up.
        out.kind = Event::Kind::Click;
        if (status == "down")
            out.mouseStatus = 1;
        else if (status == "drag")
            out.mouseStatus = 2;
        else if (status == "up")
            out.mouseStatus = 3;
        else {
            why = "bad click " + quoted(s) + ": mouse status must be down, drag or up";
            return false;
        }
        return true;
    }
    why = s.empty() ? std::string("empty event")
                    : "unknown event " + quoted(s) +
                          " (down:C, up:C, menu:start|about|quit, click:X:Y:down|drag|up, "
                          "enable, disable, stop)";
    return false;
}

} // namespace sim::fly::text
