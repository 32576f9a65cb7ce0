// The readers of the document the plug-in leaves in the working folder,
// byte by byte as it writes it (the judge's own reader, libkml's, is
// navtrak_document in document/; the tests use it where they ask what a
// judge sees rather than which bytes were written).
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace navtrak::test {

// The two trailer lines, each ending in a blank before its line feed.
inline constexpr std::string_view kTrailer = "</Document> \n</kml> \n";
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The header (97 lines) and the photo styles (40 lines) that begin every document.
inline constexpr std::size_t kHeaderLines = 97;
inline constexpr std::size_t kPhotoStyleLines = 40;
inline constexpr std::size_t kOpeningLines = kHeaderLines + kPhotoStyleLines;

// Lines without their line feeds; a final line feed ends the last line and
// starts no empty one.
std::vector<std::string> splitLines(std::string_view text);
std::size_t countLines(const std::vector<std::string> &lines, std::string_view line);
std::size_t countPrefixed(const std::vector<std::string> &lines, std::string_view prefix);
std::size_t countOf(std::string_view text, std::string_view piece);

// An en-route point placemark as the judge reads it.
struct EnRoutePoint {
    std::string code;        // the four digits after <description>
    std::string time;        // after "t="
    std::string seconds;     // after "s="
    std::string height;      // after "H="
    std::string coordinates; // between <coordinates> and </coordinates>
};
// Every en-route point placemark of a document, in order.
std::vector<EnRoutePoint> enRoutePoints(const std::vector<std::string> &lines);
// Their four code digits alone.
std::vector<std::string> enRouteCodes(std::string_view document);
// The name lines of the photo and checkpoint placemarks, in order.
std::vector<std::string> photoNames(const std::vector<std::string> &lines);

// A landing segment: its colour ("blue", "red", "green", or the style
// reference itself when it is none of the three) and its tuple lines.
struct Segment {
    std::string colour;
    std::vector<std::string> tuples;
    bool operator==(const Segment &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Segment &segment);
// Every landing segment of a document, in order; a segment whose closing
// lines are not where they belong is reported as colour "(malformed)".
std::vector<Segment> landingSegments(const std::vector<std::string> &lines);

// The icon host of a document, or "" if line 14 is not an icon reference.
std::string iconHost(const std::vector<std::string> &lines);
// A scheme and a host name, without a trailing slash.
bool isSchemeAndHost(std::string_view text);

// Why libxml2 finds `document` not well-formed (namespaces included): its
// messages; empty when it reads the whole document without a message.
// Nothing is fetched and no entity is expanded.
std::string xmlProblems(std::string_view document);

// What is wrong with a document that the plug-in has closed; empty when it
// is sound: it begins with `opening` (the header and photo styles that every
// document starts with; the XML declaration alone when `opening` is empty),
// ends with the trailer, holds it once, is well-formed XML for libxml2, and
// the code of its en-route points keeps the version digit 0 and never turns
// the external-view or pause digit back from 1 to 0.
std::string documentProblems(std::string_view document, std::string_view opening);

} // namespace navtrak::test
