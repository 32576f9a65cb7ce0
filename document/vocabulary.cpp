// What the document means: the digits of a code, the entries the pilot
// typed, and which documents are recordings.
#include "document.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "xml.h"

namespace navtrak {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether name is the plug-in's document name, "RallyeAÈrien" or
// "RallyeAÈrien.kml", also as a tool that saved it again may have spelt it:
// in capitals, or with a plain E.
bool isPluginName(std::string_view name) {
    std::string folded;
    for (std::size_t i = 0; i < name.size() && folded.size() <= 16; ++i) {
        // È, É, è and é in UTF-8: C3 then 88, 89, A8 or A9.
        if (name[i] == '\xc3' && i + 1 < name.size() &&
            std::string_view("\x88\x89\xa8\xa9").find(name[i + 1]) != std::string_view::npos) {
            folded += 'e';
            ++i;
        } else {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        }
    }
    return folded == "rallyeaerien" || folded == "rallyeaerien.kml";
}

} // namespace

Code readCode(std::string_view digits) {
    Code code;
    if (digits.size() != 4)
        return code;
    if (isDigit(digits[0]))
        code.version = digits[0] - '0';
    code.lowFlight = digits[1] == '1';
    code.externalView = digits[2] == '1';
    code.pause = digits[3] == '1';
    code.known = code.version >= 0 && std::all_of(digits.begin() + 1, digits.end(),
                                                  [](char c) { return c == '0' || c == '1'; });
    return code;
}

MarkReading readMark(std::string_view name) {
    MarkReading reading;
    const std::string_view text = xml::trimmed(name);
    static constexpr std::pair<std::string_view, Verdict> kVerdicts[] = {
        {"CP CORRECTE", Verdict::Correct},
        {"CP INCORRECTE", Verdict::Incorrect},
        {"CP PAS VU", Verdict::NotSeen},
    };
    for (const auto &[words, verdict] : kVerdicts)
        if (text == words) {
            reading.kind = MarkKind::Verdict;
            reading.verdict = verdict;
            return reading;
        }
    constexpr std::string_view kPhoto = "photo:";
    if (!text.starts_with(kPhoto))
        return reading;
    const std::string_view digits = xml::trimmed(text.substr(kPhoto.size()));
    // The keys 1 to 9 fill the two digits; 0 ends the entry.
    auto key = [](char c) { return c >= '1' && c <= '9'; };
    if (digits.size() != 3 || !key(digits[0]) || !key(digits[1]) || digits[2] != '0')
        return reading;
    const int number = (digits[0] - '0') * 10 + (digits[1] - '0');
    if (number >= kFirstVerdictNumber && number <= kLastVerdictNumber)
        return reading;
    reading.kind = MarkKind::Photo;
    reading.photo = number;
    return reading;
}

bool isRecording(const Document &document) {
    const bool timed = std::any_of(document.track.begin(), document.track.end(),
                                   [](const TrackPoint &point) { return point.seconds >= 0; });
    const bool landed =
        std::any_of(document.landing.begin(), document.landing.end(),
                    [](const LandingSegment &s) { return s.colour != SegmentColour::Other; });
    if (timed || landed)
        return true;
    const bool onlyEntries =
        document.track.empty() && document.landing.empty() &&
        std::all_of(document.marks.begin(), document.marks.end(),
                    [](const Mark &m) { return m.reading.kind != MarkKind::Unreadable; });
    return onlyEntries && isPluginName(document.name);
}

} // namespace navtrak
