// What a recording can hold, at each bound, just under it and just over
// it: the file's bytes, its XML elements and their nesting, its coordinate
// tuples, its landing samples, and the length of a name. Over a bound the
// document is refused with one line naming the file and the line where the
// bound was passed; a name too long is cut, not refused.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "readers.h"

namespace {

namespace fs = std::filesystem;
namespace plugin = navtrak::test::plugin;

const std::string kOpening = "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                             "<name>RallyeA\xc3\x88rien</name>\n";
const std::string kClosing = "</Document></kml>\n";
// kml, Document and name; then the six elements of an en-route point
// (Placemark, name, description, styleUrl, Point, coordinates).
constexpr std::size_t kOpeningElements = 3, kPointElements = 6;

using navtrak::test::repeated;

// A recording of exactly n elements: one en-route point, then empty
// elements that no recording uses.
std::string withElements(std::size_t n) {
    return kOpening + plugin::trackPoint("0000", 1) +
           repeated("<a/>", n - kOpeningElements - kPointElements) + kClosing;
}

// A recording whose deepest element is depth levels down: its point in the
// innermost of nested folders.
std::string nestedTo(std::size_t depth) {
    // kml, Document, the folders, then Placemark, Point and coordinates.
    const std::size_t folders = depth - 5;
    return kOpening + repeated("<Folder>", folders) + plugin::trackPoint("0000", 1) +
           repeated("</Folder>", folders) + kClosing;
}

// A recording whose one point lists n coordinate tuples (only the first
// is its position).
std::string withTuples(std::size_t n) {
    std::string point = plugin::trackPoint("0000", 1);
    const std::size_t at = point.find(",0</coordinates>") + 2;
    point.insert(at, repeated(" 5,45,0", n - 1));
    return kOpening + point + kClosing;
}

// A recording with landing segments of these many samples.
std::string withLanding(const std::vector<std::size_t> &segments) {
    std::string placemarks = plugin::trackPoint("0000", 1) + plugin::landingStyles();
    for (std::size_t samples : segments)
        placemarks += plugin::segment(plugin::Colour::Green, samples);
    return plugin::document(placemarks);
}

struct Case {
    const char *what;
    std::string bytes;
    const char *refusal; // what the message says after "PATH:LINE: ", or "" if read
};

void check(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        navtrak::Document document;
        std::string error;
        const bool read = navtrak::readDocumentBytes(c.bytes, "bound.kml", &document, &error);
        if (*c.refusal == '\0') {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(document.track.size(), 1u);
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(error.rfind("bound.kml:", 0), 0u) << error;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(Bounds, Elements) {
    const std::size_t n = navtrak::kMaxDocumentElements;
    check({
        {"just under", withElements(n - 1), ""},
        {"at the bound", withElements(n), ""},
        {"just over", withElements(n + 1), ": more than 1000000 XML elements"},
    });
}

TEST(Bounds, Nesting) {
    check({
        {"just under", nestedTo(255), ""},
        {"at the bound", nestedTo(256), ""},
        {"just over", nestedTo(257), ": elements nested more than 256 deep"},
    });
}

TEST(Bounds, CoordinateTuples) {
    const std::size_t n = navtrak::kMaxCoordinateTuples;
    check({
        {"just under", withTuples(n - 1), ""},
        {"at the bound", withTuples(n), ""},
        {"just over", withTuples(n + 1), ": more than 1000000 coordinate tuples"},
    });
}

TEST(Bounds, LandingSamples) {
    const std::size_t n = navtrak::kMaxLandingSamples;
    check({
        {"just under", withLanding({n - 1}), ""},
        {"at the bound", withLanding({n}), ""},
        {"at the bound in two segments", withLanding({n / 2, n / 2}), ""},
        {"just over", withLanding({n + 1}), ": more than 30000 landing samples"},
        {"just over in two segments", withLanding({n / 2, n / 2 + 1}),
         ": more than 30000 landing samples"},
    });
    // Where the bound is passed: a line of the coordinates that hold the
    // sample too many.
    const std::string bytes = withLanding({n + 1});
    auto lineAt = [&bytes](std::size_t at) {
        return static_cast<int>(std::count(bytes.begin(), bytes.begin() + at, '\n')) + 1;
    };
    const int first = lineAt(bytes.rfind("<coordinates>")),
              last = lineAt(bytes.rfind("</coordinates>"));
    navtrak::Document document;
    std::string error;
    ASSERT_FALSE(navtrak::readDocumentBytes(bytes, "bound.kml", &document, &error));
    const int line = std::stoi(error.substr(std::string("bound.kml:").size()));
    EXPECT_GE(line, first) << error;
    EXPECT_LE(line, last) << error;
}

TEST(Bounds, LandingSegments) {
    const std::size_t n = navtrak::kMaxLandingSegments;
    // Empty segments, which hold no sample.
    check({
        {"just under", withLanding(std::vector<std::size_t>(n - 1, 0)), ""},
        {"at the bound", withLanding(std::vector<std::size_t>(n, 0)), ""},
        {"just over", withLanding(std::vector<std::size_t>(n + 1, 0)),
         ": more than 30001 landing segments"},
    });
}

// The file's size is checked before it is read.
TEST(Bounds, Bytes) {
    const std::size_t n = navtrak::kMaxDocumentBytes;
    const std::string recording = plugin::document(plugin::trackPoint("0000", 1));
    const std::size_t trailer = recording.rfind("</Document>");
    for (const std::size_t size : {n - 1, n, n + 1}) {
        SCOPED_TRACE(size);
        // Blanks before the trailer make it as long as wanted.
        std::string bytes = recording;
        bytes.insert(trailer, size - recording.size(), ' ');
        const std::string path = navtrak::test::writeScratch("bytes.kml", bytes);
        bytes = {};
        navtrak::Document document;
        std::string error;
        const bool read = navtrak::readDocument(path, &document, &error);
        EXPECT_EQ(read, size <= n) << error;
        if (!read) {
            EXPECT_EQ(error, path + ": too large (67108865 bytes, at most 67108864)");
        }
        fs::remove(path);
    }
}

// Names are kept whole up to kMaxNameBytes; a longer one is cut at the
// start of a character and ends with "…".
TEST(Bounds, NamesLongerThanAnyThePluginWritesAreCut) {
    const std::size_t n = navtrak::kMaxNameBytes;
    const std::string e = "\xc3\xa9"; // é, two bytes
    const std::string dots = "\xe2\x80\xa6";
    const struct {
        const char *what;
        std::string name, kept;
    } cases[] = {
        {"just under", std::string(n - 1, 'a'), std::string(n - 1, 'a')},
        {"at the bound", std::string(n, 'a'), std::string(n, 'a')},
        {"at the bound, blanks around it", "  " + std::string(n, 'a') + "\n\t ",
         std::string(n, 'a')},
        {"at the bound, ending in a character of two bytes", std::string(n - 2, 'a') + e,
         std::string(n - 2, 'a') + e},
        {"just over", std::string(n + 1, 'a'), std::string(n, 'a') + dots},
        {"just over, the bound inside a character", std::string(n - 1, 'a') + e,
         std::string(n - 1, 'a') + dots},
        {"megabytes", std::string(4 << 20, 'a'), std::string(n, 'a') + dots},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes =
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
            "xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Document><name>" +
            c.name + "</name>" + plugin::trackPoint("0000", 1) + plugin::entry(c.name) + kClosing;
        navtrak::Document document;
        std::string error;
        ASSERT_TRUE(navtrak::readDocumentBytes(bytes, "names.kml", &document, &error)) << error;
        EXPECT_EQ(document.name, c.kept);
        ASSERT_EQ(document.marks.size(), 1u);
        EXPECT_EQ(document.marks[0].name, c.kept);
    }
}

// An en-route point's description is short: one longer than any the
// plug-in writes is no point's, and its placemark is kept as an entry no
// rule reads.
TEST(Bounds, ALongDescriptionIsNoTrackPoint) {
    const std::string point = plugin::trackPoint("0000", 1);
    const std::string description =
        point.substr(point.find("<description>") + 13,
                     point.find("</description>") - point.find("<description>") - 13);
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(extra);
        // Padded to 1024 bytes, and one more, with a line of its own.
        const std::string padded =
            description + "x=" + std::string(1024 - description.size() - 2 + extra, 'x');
        std::string placemark = point;
        placemark.replace(placemark.find(description), description.size(), padded);
        navtrak::Document document;
        std::string error;
        ASSERT_TRUE(navtrak::readDocumentBytes(kOpening + plugin::trackPoint("0000", 2) +
                                                   placemark + kClosing,
                                               "long.kml", &document, &error))
            << error;
        EXPECT_EQ(document.track.size(), extra ? 1u : 2u);
        EXPECT_EQ(document.marks.size(), extra ? 1u : 0u);
    }
}

} // namespace
