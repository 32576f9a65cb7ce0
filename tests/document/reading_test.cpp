// What each element of a document gives, value by value: positions,
// descriptions, landing samples with their heights over the runway, and
// the colours of their styles, as a judge's tools then use them.
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "readers.h"

namespace {

namespace plugin = navtrak::test::plugin;

// Both arguments go into the XML as they are, unescaped and unchecked, so a test can pass
// coordinates that no reader should keep. A tuple is longitude first, then latitude: "2.5,15,0"
// lies at latitude 15.
std::string point(const std::string &description, const std::string &coordinates) {
    return "<Placemark>\n<name> </name>\n<description>" + description +
           "</description>\n<styleUrl>#msn_placemark_circle</styleUrl>\n<Point>\n<coordinates>" +
           coordinates + "</coordinates>\n</Point> \n</Placemark>\n";
}

// style is a whole element, either a styleUrl or the inline Style that colour() makes. An empty
// tuples still gives a LineString, with coordinates that hold only a newline.
std::string segment(const std::string &style, const std::vector<std::string> &tuples) {
    std::string text = "<Placemark>\n<name> </name>\n<description> </description>\n" + style +
                       "\n<LineString>\n<coordinates>\n";
    for (const std::string &tuple : tuples)
        text += tuple + "\n";
    return text + "</coordinates>\n</LineString>\n</Placemark>\n";
}

// KML writes a colour as aabbggrr, alpha first and red last, so "ff00ff00" is opaque green and
// "ffff0000" would be blue. The digits are not checked here, which lets a test pass too few.
std::string colour(const char *kml) {
    return std::string("<Style><LineStyle><color>") + kml + "</color></LineStyle></Style>";
}

// A failed read is reported with EXPECT, since gtest's ASSERT macros cannot be used in a function
// that returns a value. The test then goes on with whatever the document holds, so callers assert
// the sizes before they index.
navtrak::Document read(const std::string &placemarks) {
    navtrak::Document document;
    std::string error;
    EXPECT_TRUE(
        navtrak::readDocumentBytes(plugin::document(placemarks), "values.kml", &document, &error))
        << error;
    return document;
}

TEST(Reading, EnRoutePointsGiveTheirValues) {
    const navtrak::Document d =
        read(point("0110\nt=1:2:3\ns=3723\nH=-12.5\n", "-1.250000,-47.500000,0") +
             point("0001\nt=0:0:0\ns=0\nH=31234.5\n", "179.999999,89.999999,0") +
             point("0000\ns=7\n", "-180,90") + point("0000\nH=12\n", "+2.5,1.5e1,0") +
             point("0000\n", "2.12345678901234567,0.1,0") +
             // Off the earth: counted, not kept.
             point("0000\ns=9\n", "1,90.000001,0") + point("0000\ns=9\n", "1,nan,0"));
    // Seven points go in and the last two, at latitude 90.000001 and nan, are left out. Indexing
    // below relies on this size.
    ASSERT_EQ(d.track.size(), 5u);
    EXPECT_EQ(d.counts.points, 7);
    const navtrak::TrackPoint &a = d.track[0];
    EXPECT_EQ(a.lat, -47.5);
    EXPECT_EQ(a.lon, -1.25);
    EXPECT_EQ(a.code, "0110");
    EXPECT_EQ(a.time, "1:2:3");
    // The t= and s= lines agree: 1 * 3600 + 2 * 60 + 3 = 3723.
    EXPECT_EQ(a.seconds, 3723);
    EXPECT_TRUE(a.hasHeight);
    EXPECT_EQ(a.height, -12.5);
    const navtrak::TrackPoint &b = d.track[1];
    EXPECT_EQ(b.lat, 89.999999);
    EXPECT_EQ(b.lon, 179.999999);
    EXPECT_EQ(b.seconds, 0);
    EXPECT_EQ(b.height, 31234.5);
    // The limits themselves are on the earth: latitude 90 and longitude -180 are kept, here from a
    // tuple without an altitude.
    EXPECT_EQ(d.track[2].lat, 90);
    EXPECT_EQ(d.track[2].lon, -180);
    EXPECT_EQ(d.track[2].time, "");
    EXPECT_FALSE(d.track[2].hasHeight);
    EXPECT_EQ(d.track[3].lon, 2.5);
    EXPECT_EQ(d.track[3].lat, 15);
    // -1 means that the description has no s= line; 0 is a real second, as in the second point.
    EXPECT_EQ(d.track[3].seconds, -1);
    EXPECT_EQ(d.track[3].height, 12);
    // As many digits as a number may have, read as strtod reads them.
    EXPECT_EQ(d.track[4].lon, std::strtod("2.12345678901234567", nullptr));
    // The second of the last kept point that has one, not the largest: 3723 comes earlier, the two
    // points after 7 have no s= line, and the 9s belong to points that were dropped.
    EXPECT_EQ(d.lastSecond, 7);
}

// Numbers as writers of KML write them, read as strtod reads them, to the
// last bit.
TEST(Reading, NumbersReadAsStrtodReadsThem) {
    // Signs, exponents, a point with no digit before or after it, and up to 18 digits, where a
    // shortcut in parsing would round differently.
    const char *const numbers[] = {
        "-1.25",
        "0.123456789",
        "12.3456789012345",
        "123456789012345",
        "1234567890123456",
        "2.12345678901234567",
        "0.000000001",
        "1.5e1",
        "1e-5",
        "+2.5",
        ".5",
        "5.",
        "-0.0",
        "984.2",
        "-12.0",
        "0",
    };
    std::string placemarks;
    for (const char *number : numbers)
        placemarks += point(std::string("0000\ns=1\nH=") + number + "\n", "1,2,0");
    const navtrak::Document d = read(placemarks);
    // One point per number, in order, so index i below names the same number in both lists.
    ASSERT_EQ(d.track.size(), std::size(numbers));
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        SCOPED_TRACE(numbers[i]);
        EXPECT_TRUE(d.track[i].hasHeight);
        EXPECT_EQ(d.track[i].height, std::strtod(numbers[i], nullptr));
        // -0.0 == 0.0, so the equality above would miss a lost minus sign.
        EXPECT_EQ(std::signbit(d.track[i].height), std::signbit(std::strtod(numbers[i], nullptr)));
    }
}

TEST(Reading, LandingSamplesGiveTheirHeightsOverTheRunway) {
    // The first three style ids differ only in their endings, and one is the start of the other
    // two, so an id must be matched whole to give the right colour.
    const navtrak::Document d =
        read(plugin::landingStyles() +
             segment("<styleUrl>#yellowLineGreenPoly20</styleUrl>",
                     {"-1.249756,47.500000,8.0", "-1.249512,47.500000"}) +
             segment("<styleUrl>#yellowLineGreenPoly</styleUrl>", {"-1.249268,47.500000,12.1"}) +
             segment("<styleUrl>#yellowLineGreenPoly2</styleUrl>",
                     {"-1.249023,47.500000,2.5", "1,abc,3", "5", "-1.248779,47.500000,5000.0",
                      "-1.248535,47.500000,1e7", "-1.248291,47.500000"}) +
             segment(colour("ff808080"), {"1,2,3"}) + segment(colour("00ff00"), {"1,2,3"}) +
             segment(colour("ff00ff00"), {}) + plugin::trackPoint("0000", 1));
    ASSERT_EQ(d.landing.size(), 6u);
    // The height is the altitude less 2, but less 12 in the red segment. A tuple without an
    // altitude counts as 0, giving -2. The red height is written 12.1 - 12 because that difference
    // is not exactly 0.1 in floating point, and the comparison is exact. The tuple at 1e7 is
    // missing from the green samples, while 5000 is kept.
    const struct {
        navtrak::SegmentColour colour;
        std::vector<std::vector<double>> samples; // lat, lon, altitude, height over the runway
    } expected[] = {
        {navtrak::SegmentColour::Blue, {{47.5, -1.249756, 8, 6}, {47.5, -1.249512, 0, -2}}},
        {navtrak::SegmentColour::Red, {{47.5, -1.249268, 12.1, 12.1 - 12}}},
        {navtrak::SegmentColour::Green,
         {{47.5, -1.249023, 2.5, 0.5}, {47.5, -1.248779, 5000, 4998}, {47.5, -1.248291, 0, -2}}},
        {navtrak::SegmentColour::Other, {{2, 1, 3, 1}}},
        {navtrak::SegmentColour::Other, {{2, 1, 3, 1}}},
        {navtrak::SegmentColour::Green, {}},
    };
    for (std::size_t i = 0; i < d.landing.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        EXPECT_EQ(d.landing[i].colour, expected[i].colour);
        // Stops the test before a missing sample is indexed.
        ASSERT_EQ(d.landing[i].samples.size(), expected[i].samples.size());
        for (std::size_t j = 0; j < d.landing[i].samples.size(); ++j) {
            const navtrak::LandingSample &s = d.landing[i].samples[j];
            EXPECT_EQ(s.lat, expected[i].samples[j][0]);
            EXPECT_EQ(s.lon, expected[i].samples[j][1]);
            EXPECT_EQ(s.altitude, expected[i].samples[j][2]);
            EXPECT_EQ(s.heightOverRunway, expected[i].samples[j][3]);
        }
    }
    // Every tuple is counted, the ones not kept too; "1,abc,3" and "5" are
    // no tuples.
    EXPECT_EQ(d.counts.lineVertices, 2 + 1 + 4 + 1 + 1);
    // The plug-in's line colours, as its styles give them.
    EXPECT_EQ(d.landing[0].rgb[2], 1.0);
    // Index 1 is green and index 2 blue, each scaled from 0..255 to 0..1, so the order is the
    // reverse of the KML text.
    EXPECT_EQ(d.landing[2].rgb[1], 0xaa / 255.0);
}

} // namespace

namespace {

// Style maps that point at each other, or at themselves, end somewhere: the
// segment has no colour, and the reader does not loop.
TEST(Reading, StyleMapsInACircleGiveNoColour) {
    // Two circles: a leads to b and b back to a, while c leads to itself through a Pair that has
    // no key.
    const std::string map =
        [](const char *id, const char *to) {
            return std::string("<StyleMap id=\"") + id + "\"><Pair><key>normal</key><styleUrl>#" +
                   to + "</styleUrl></Pair></StyleMap>\n";
        }("a", "b") +
        "<StyleMap id=\"b\"><Pair><key>normal</key><styleUrl>#a</styleUrl></Pair>"
        "</StyleMap>\n<StyleMap id=\"c\"><Pair><styleUrl>#c</styleUrl></Pair></StyleMap>\n";
    const navtrak::Document d =
        read(map + segment("<styleUrl>#a</styleUrl>", {"1,2,3"}) +
             segment("<styleUrl>#c</styleUrl>", {"1,2,3"}) + plugin::trackPoint("0000", 1));
    // Both segments are kept even though their styles lead nowhere; only the colour is lost, and
    // it reads as Other.
    ASSERT_EQ(d.landing.size(), 2u);
    EXPECT_EQ(d.landing[0].colour, navtrak::SegmentColour::Other);
    EXPECT_EQ(d.landing[1].colour, navtrak::SegmentColour::Other);
}

} // namespace
