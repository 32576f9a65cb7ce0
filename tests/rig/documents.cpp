/*
 * Reads the KML document as lines of text and reports what it holds or what is wrong with it. The
 * extractors find a placemark by its first lines and take the rest from fixed offsets, so they
 * depend on the writer's exact line layout. Parts that do not fit are mostly marked as malformed
 * in the result, which lets a test's comparison show them. documentProblems joins the text checks,
 * the libxml2 parse and the rules for the codes, and returns the first problem, or an empty
 * string.
 */
#include "documents.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace navtrak::test {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size is compared first, because the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Called by libxml2 for each problem, with the string that xmlProblems registered. The limit is
// tested before appending, so the last message may run past 400 characters.
void collectXmlError(void *sink, xmlErrorPtr error) {
    auto &messages = *static_cast<std::string *>(sink);
    if (error != nullptr && error->message != nullptr && messages.size() < 400)
        messages += "line " + std::to_string(error->line) + ": " + error->message;
}

} // namespace

// A newline at the very end adds no empty line, but empty lines inside are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(begin));
            break;
        }
        lines.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::size_t countLines(const std::vector<std::string> &lines, std::string_view line) {
    std::size_t n = 0;
    for (const std::string &l : lines)
        n += l == line ? 1 : 0;
    return n;
}

std::size_t countPrefixed(const std::vector<std::string> &lines, std::string_view prefix) {
    std::size_t n = 0;
    for (const std::string &l : lines)
        n += startsWith(l, prefix) ? 1 : 0;
    return n;
}

// Counts without overlap: "aa" occurs once in "aaa". The piece must not be empty, as the search
// would then not advance.
std::size_t countOf(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// A point is a placemark with a blank name and a description that is not blank; the blank
// descriptions belong to the landing segments. The code, time, seconds and height follow on
// consecutive lines, and the coordinates stand nine lines after the start.
std::vector<EnRoutePoint> enRoutePoints(const std::vector<std::string> &lines) {
    std::vector<EnRoutePoint> points;
    auto between = [](const std::string &line, std::string_view open, std::string_view close) {
        // The size test keeps the two tags from overlapping in a short line. A line that does not
        // fit is returned whole, marked as malformed.
        if (line.size() < open.size() + close.size() || !startsWith(line, open) ||
            !endsWith(line, close))
            return std::string("(malformed: ") + line + ")";
        return line.substr(open.size(), line.size() - open.size() - close.size());
    };
    // Written as a sum because the size minus 11 would wrap around for a short document.
    for (std::size_t i = 0; i + 11 < lines.size(); ++i) {
        if (lines[i] != "<Placemark>" || lines[i + 1] != "<name> </name>" ||
            !startsWith(lines[i + 2], "<description>") ||
            lines[i + 2] == "<description> </description>")
            continue;
        EnRoutePoint p;
        // Skips the 13 characters of the opening tag, so "<description>0100" gives "0100".
        p.code = lines[i + 2].substr(13);
        p.time = startsWith(lines[i + 3], "t=") ? lines[i + 3].substr(2) : "(malformed)";
        p.seconds = startsWith(lines[i + 4], "s=") ? lines[i + 4].substr(2) : "(malformed)";
        p.height = startsWith(lines[i + 5], "H=") ? lines[i + 5].substr(2) : "(malformed)";
        p.coordinates = between(lines[i + 9], "<coordinates>", "</coordinates>");
        points.push_back(p);
    }
    return points;
}

std::vector<std::string> enRouteCodes(std::string_view document) {
    std::vector<std::string> codes;
    for (EnRoutePoint &point : enRoutePoints(splitLines(document)))
        codes.push_back(std::move(point.code));
    return codes;
}

// A photo is known by the style two lines below its start. The name is returned as the whole line,
// with any tags it carries.
std::vector<std::string> photoNames(const std::vector<std::string> &lines) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        if (lines[i] == "<Placemark>" && lines[i + 2] == "<styleUrl>#m_ylw-pushpin</styleUrl>")
            names.push_back(lines[i + 1]);
    return names;
}

std::ostream &operator<<(std::ostream &os, const Segment &segment) {
    os << segment.colour << " [";
    for (std::size_t i = 0; i < segment.tuples.size(); ++i)
        os << (i == 0 ? "" : " ") << segment.tuples[i];
    return os << "]";
}

// From a segment's start the lines are: name at 1, description at 2, style at 3, the five opening
// lines at 4 to 8, then one tuple per line from 9.
std::vector<Segment> landingSegments(const std::vector<std::string> &lines) {
    static const std::string blue = "<styleUrl>#yellowLineGreenPoly20</styleUrl>";
    static const std::string red = "<styleUrl>#yellowLineGreenPoly</styleUrl>";
    static const std::string green = "<styleUrl>#yellowLineGreenPoly2</styleUrl>";
    static const std::vector<std::string> opening = {
        "<LineString>", "<extrude>1</extrude>", "<tessellate>1</tessellate>",
        "<altitudeMode>relativeToGround</altitudeMode>", "<coordinates>"};
    std::vector<Segment> segments;
    for (std::size_t i = 0; i + 8 < lines.size(); ++i) {
        if (lines[i] != "<Placemark>" || lines[i + 2] != "<description> </description>")
            continue;
        Segment segment;
        const std::string &style = lines[i + 3];
        // An unknown style is kept as it is, so that a failed comparison shows it.
        segment.colour = style == blue    ? "blue"
                         : style == red   ? "red"
                         : style == green ? "green"
                                          : style;
        bool wellFormed = lines[i + 1] == "<name> </name>";
        for (std::size_t k = 0; k < opening.size(); ++k)
            wellFormed = wellFormed && lines[i + 4 + k] == opening[k];
        std::size_t j = i + 9;
        // A new placemark also ends the tuples, so a segment without its closing tag does not take
        // in the lines that follow; the check below then finds it malformed.
        while (j < lines.size() && lines[j] != "</coordinates>" && lines[j] != "<Placemark>")
            segment.tuples.push_back(lines[j++]);
        // The bound comes first, since the comparisons after it read up to two lines further.
        wellFormed = wellFormed && j + 2 < lines.size() && lines[j] == "</coordinates>" &&
                     lines[j + 1] == "</LineString>" && lines[j + 2] == "</Placemark>";
        // Kept in the list and not dropped, so the number of segments stays true.
        if (!wellFormed)
            segment.colour = "(malformed)";
        segments.push_back(segment);
        i = j;
    }
    return segments;
}

// The icon's address is expected on the fourteenth line. Returns everything before the fixed tail,
// or an empty string if the line is missing, ends otherwise or has nothing before the tail.
std::string iconHost(const std::vector<std::string> &lines) {
    static const std::string tail = "/mapfiles/kml/paddle/pink-blank.png</href>";
    if (lines.size() < 14)
        return {};
    const std::string &line = lines[13];
    if (line.size() <= tail.size() || !endsWith(line, tail))
        return {};
    return line.substr(0, line.size() - tail.size());
}

bool isSchemeAndHost(std::string_view text) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!startsWith(text, scheme))
            continue;
        const std::string_view host = text.substr(scheme.size());
        // A slash, a port's colon or a space is outside the allowed characters, so anything beyond
        // a bare host is refused.
        return !host.empty() && host.back() != '.' &&
               host.find_first_not_of(
                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                   std::string_view::npos;
    }
    return false;
}

std::string xmlProblems(std::string_view document) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr)
        return "libxml2 could not make a parser";
    std::string messages;
    // The handler outlives this call unless it is removed, and it points at a local string, hence
    // the reset below.
    xmlSetStructuredErrorFunc(&messages, collectXmlError);
    xmlDocPtr parsed =
        xmlCtxtReadMemory(context, document.data(), static_cast<int>(document.size()),
                          "RallyeAerien.kml", nullptr, XML_PARSE_NONET);
    // Read before the context is freed. An undeclared namespace prefix clears only the second
    // flag, so both are needed.
    const bool wellFormed =
        parsed != nullptr && context->wellFormed != 0 && context->nsWellFormed != 0;
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (parsed != nullptr)
        xmlFreeDoc(parsed);
    xmlFreeParserCtxt(context);
    // A warning from a document that did parse counts as a problem too.
    if (wellFormed && messages.empty())
        return {};
    return "not well-formed XML: " + (messages.empty() ? std::string("(no message)") : messages);
}

std::string documentProblems(std::string_view document, std::string_view opening) {
    if (document.empty())
        return "the document is empty";
    const std::string_view start = opening.empty() ? kXmlDeclaration : opening;
    if (!startsWith(document, start))
        return "the document does not begin with the header and photo styles";
    if (!endsWith(document, kTrailer))
        return "the document does not end with the trailer";
    if (countOf(document, "</kml>") != 1 || countOf(document, "</Document>") != 1)
        return "the trailer is written more than once";
    if (std::string problem = xmlProblems(document); !problem.empty())
        return problem;
    const std::vector<std::string> codes = enRouteCodes(document);
    // The digits of the point before. Each may rise from 0 to 1 once and must then stay: with the
    // codes 0000, 0010 and 0000, the third point is reported because its third digit fell back.
    char view = '0';
    char pause = '0';
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string &code = codes[i];
        // Must come before the digits are read by position below.
        if (code.size() != 4)
            return "en-route point " + std::to_string(i + 1) + " has the code " + code;
        for (char digit : code)
            if (digit != '0' && digit != '1')
                return "en-route point " + std::to_string(i + 1) + " has the code " + code;
        if (code[0] != '0')
            return "en-route point " + std::to_string(i + 1) + " has the version digit " + code[0];
        if (code[2] < view)
            return "the external-view digit goes back from 1 to 0 at en-route point " +
                   std::to_string(i + 1);
        if (code[3] < pause)
            return "the pause digit goes back from 1 to 0 at en-route point " +
                   std::to_string(i + 1);
        view = code[2];
        pause = code[3];
    }
    return {};
}

} // namespace navtrak::test
