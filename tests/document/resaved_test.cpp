// A judge may open a pilot's document in Google Earth and save it again
// before it is judged. Google Earth writes its own KML: the placemarks in a
// Folder, indented, numbers without their trailing zeros, tuples on one
// line, a LookAt and gx: elements in each placemark, styles renamed, and
// (Google Earth Pro) every style a gx:CascadingStyle with a kml:id that the
// style maps point at. Read again, such a document says exactly what the
// plug-in's did: the same points, entries and landing colours.
//
// The two fixtures are tests/golden/rally-every-element.kml as each
// dialect writes it.
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "document.h"
#include "readers.h"

namespace {

namespace fs = std::filesystem;

auto fields(const navtrak::TrackPoint &p) {
    return std::tie(p.lat, p.lon, p.code, p.time, p.seconds, p.height, p.hasHeight);
}
auto fields(const navtrak::Mark &m) {
    return std::tie(m.lat, m.lon, m.name, m.trackIndex, m.second, m.reading.kind, m.reading.photo,
                    m.reading.verdict);
}
auto fields(const navtrak::LandingSample &s) {
    return std::tie(s.lat, s.lon, s.altitude, s.heightOverRunway);
}

template <class Item>
::testing::AssertionResult same(const std::vector<Item> &read, const std::vector<Item> &written,
                                const char *what) {
    if (read.size() != written.size())
        return ::testing::AssertionFailure()
               << read.size() << " " << what << " where the plug-in wrote " << written.size();
    for (std::size_t i = 0; i < read.size(); ++i)
        if (fields(read[i]) != fields(written[i]))
            return ::testing::AssertionFailure() << what << " " << i << " differs";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameAs(const navtrak::Document &read, const navtrak::Document &written) {
    if (auto r = same(read.track, written.track, "track points"); !r)
        return r;
    if (auto r = same(read.marks, written.marks, "marks"); !r)
        return r;
    if (read.landing.size() != written.landing.size())
        return ::testing::AssertionFailure() << read.landing.size() << " landing segments where "
                                             << written.landing.size() << " were written";
    for (std::size_t i = 0; i < read.landing.size(); ++i) {
        if (read.landing[i].colour != written.landing[i].colour)
            return ::testing::AssertionFailure() << "landing segment " << i << ": another colour";
        if (auto r = same(read.landing[i].samples, written.landing[i].samples, "samples"); !r)
            return r << " in landing segment " << i;
    }
    if (read.counts != written.counts)
        return ::testing::AssertionFailure() << "other counts of placemarks and geometries";
    if (read.lastSecond != written.lastSecond || read.truncated != written.truncated)
        return ::testing::AssertionFailure() << "another last second, or cut short";
    return ::testing::AssertionSuccess();
}

const fs::path kGolden = fs::path(NAVTRAK_SOURCE_DIR) / "tests/golden/rally-every-element.kml";

navtrak::Document written() {
    navtrak::Document document;
    std::string error;
    EXPECT_TRUE(navtrak::readDocument(kGolden.string(), &document, &error)) << error;
    return document;
}

TEST(Resaved, GoogleEarthsDocumentReadsAsThePluginsOwn) {
    const navtrak::Document plugin = written();
    ASSERT_FALSE(plugin.marks.empty());
    ASSERT_FALSE(plugin.landing.empty());
    for (const char *fixture : {"google-earth-resaved.kml", "google-earth-pro-resaved.kml"}) {
        SCOPED_TRACE(fixture);
        const fs::path path = fs::path(NAVTRAK_SOURCE_DIR) / "tests/document" / fixture;
        navtrak::Document document;
        std::string error;
        ASSERT_TRUE(navtrak::readDocument(path.string(), &document, &error)) << error;
        EXPECT_TRUE(sameAs(document, plugin));
        EXPECT_EQ(document.name, "RallyeA\xc3\x88rien.kml");
        // The three readers count alike what the plug-in wrote.
        const navtrak::FeatureCounts counts =
            navtrak::test::writtenCounts(navtrak::test::readBytes(kGolden));
        EXPECT_EQ(document.counts, counts);
        navtrak::test::expectIndependentReadersFind(path.string(), counts);
    }
}

// Every element written with the prefix the header declares for KML
// ("<kml:Placemark>"), as some tools write it: the same document.
TEST(Resaved, AKmlPrefixChangesNothing) {
    const std::string bytes = navtrak::test::readBytes(kGolden);
    // Every tag of an element without a prefix of its own.
    const std::string prefixed = std::regex_replace(
        bytes, std::regex("<(/?)([A-Za-z][A-Za-z0-9]*)([ >/\n])"), "<$1kml:$2$3");
    ASSERT_NE(prefixed.find("<kml:Placemark>"), std::string::npos);
    ASSERT_NE(prefixed.find("<gx:drawOrder>"), std::string::npos);
    navtrak::Document document;
    std::string error;
    ASSERT_TRUE(navtrak::readDocumentBytes(prefixed, "prefixed.kml", &document, &error)) << error;
    EXPECT_TRUE(sameAs(document, written()));
}

// Elements of other namespaces are passed over with all they hold, even
// when they bear KML's names; a placemark's own style and a style map
// whose normal style is its own give the landing its colour.
TEST(Resaved, OtherNamespacesAreNoKml) {
    const std::string bytes = navtrak::test::plugin::document(
        navtrak::test::plugin::trackPoint("0000", 1) +
        "<ext:Placemark xmlns:ext=\"http://example.com/ext\"><Point><coordinates>1,2,0"
        "</coordinates></Point></ext:Placemark>\n"
        "<Placemark><ext:name xmlns:ext=\"http://example.com/ext\">hidden</ext:name>"
        "<name>CP CORRECTE</name><Point><coordinates>1,2,0</coordinates></Point></Placemark>\n"
        "<StyleMap id=\"own\"><Pair><key>normal</key><Style><LineStyle><color>ff00ff00</color>"
        "</LineStyle></Style></Pair></StyleMap>\n"
        "<Placemark><styleUrl>#own</styleUrl><LineString><coordinates>1,2,3</coordinates>"
        "</LineString></Placemark>\n"
        "<Placemark><Style><LineStyle><color>ffff0000</color></LineStyle></Style>"
        "<styleUrl>#own</styleUrl><LineString><coordinates>1,2,3</coordinates></LineString>"
        "</Placemark>\n"
        "<Placemark><styleUrl>other.kml#own</styleUrl><LineString><coordinates>1,2,3"
        "</coordinates></LineString></Placemark>\n");
    navtrak::Document document;
    std::string error;
    ASSERT_TRUE(navtrak::readDocumentBytes(bytes, "ns.kml", &document, &error)) << error;
    EXPECT_EQ(document.counts, (navtrak::FeatureCounts{5, 2, 3, 3}));
    ASSERT_EQ(document.marks.size(), 1u);
    EXPECT_EQ(document.marks[0].name, "CP CORRECTE");
    ASSERT_EQ(document.landing.size(), 3u);
    EXPECT_EQ(document.landing[0].colour, navtrak::SegmentColour::Green);
    EXPECT_EQ(document.landing[1].colour, navtrak::SegmentColour::Blue);  // its own style first
    EXPECT_EQ(document.landing[2].colour, navtrak::SegmentColour::Other); // never fetched
}

} // namespace
