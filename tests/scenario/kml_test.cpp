// The document as the judge receives it: two golden documents checked by
// hand, the number formats, the independence from the C locale, and a
// session whose document cannot be created.
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "flight.h"
#include "harness.h"

namespace navtrak::test {
namespace {

// The worked landing example: a take-off at 30 s, points for seconds 31, 32
// and 612, the return to the field at 612.6 s, the landing start at 612.7 s
// (ChronoAter 642), samples from 613.2 s with the heights 6.0, 2.5, 0.1, 0.5,
// 1.5, 0.1, 0.0, then 0.0 at 620.0, 642.9 and 643.0 s (the last sample, count
// 643), and the closing tick at 643.1 s. The aircraft rolls east by 1/4096
// degree per sample.
void flyWorkedLandingExample(Harness &h) {
    Flight f(h, Flight::Field{47.5f, -1.25f, 45.0f});
    f.start().startStopwatch();
    f.at(0.1f);
    f.at(20.0f);
    EXPECT_EQ(h.shown(), Shown::Armed);
    f.elevation = 100.0f;
    f.at(30.0f);
    EXPECT_EQ(h.shown(), Shown::Recording);
    f.moveTo(47.53125f, -1.21875f);
    f.elevation = 300.0f;
    f.at(31.0f);
    f.moveTo(47.515625f, -1.234375f);
    f.elevation = 150.0f;
    f.at(32.0f);
    f.moveTo(47.5f, -1.25f).height(10.0);
    f.at(612.6f);
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.at(612.7f);
    const struct {
        float reading;
        double height;
    } samples[] = {{613.2f, 6.0}, {613.3f, 2.5}, {613.4f, 0.1}, {613.5f, 0.5}, {613.6f, 1.5},
                   {613.7f, 0.1}, {613.8f, 0.0}, {620.0f, 0.0}, {642.9f, 0.0}, {643.0f, 0.0}};
    int k = 0;
    for (const auto &s : samples) {
        f.moveTo(47.5f, -1.25f + static_cast<float>(++k) / 4096.0f).height(s.height);
        f.at(s.reading);
        EXPECT_EQ(h.shown(), Shown::Landing) << s.reading;
    }
    f.at(643.1f);
    EXPECT_EQ(h.shown(), Shown::Finished);
}

// A rally flight with every kind of element: points with the codes 0000,
// 0100, 0110 (external view seen at 63 s) and 0111 (pause at 64.92 s), the
// heights 1312.3 and 812.3, a photo 21, the three checkpoint verdicts, a
// photo typed with a letter first, the return at 80.5 s, a landing whose first
// sample is below 0.2 ft (an empty blue segment, the red marker, an empty
// green one), a bounce, and a stopwatch stopped at the last sample.
void flyRally(Harness &h) {
    Flight f(h, Flight::Field{43.625f, 1.375f, 150.0f});
    f.start().startStopwatch();
    f.at(0.1f);
    f.at(20.0f);
    f.elevation = 190.0f;
    f.at(60.5f);
    EXPECT_EQ(h.shown(), Shown::Recording);
    f.moveTo(43.640625f, 1.390625f);
    f.elevation = 400.0f;
    f.at(61.0f);
    f.moveTo(43.65625f, 1.40625f);
    f.elevation = static_cast<float>(812.26 / 3.2808);
    f.at(62.0f);
    h.setInt(ref::kViewExternal, 1);
    f.moveTo(43.671875f, 1.421875f);
    f.elevation = 250.0f;
    f.at(63.0f);
    h.setInt(ref::kViewExternal, 0);

    // Keys at 60 frames a second: an entry takes 54 frames, within one second.
    f.dt = 1.0f / 60.0f;
    auto entry = [&f](const char *digits, float lat, float lon) {
        f.type(digits);
        f.moveTo(lat, lon);
        f.type("0");
    };
    entry("21", 43.6875f, 1.4375f);
    f.moveTo(43.703125f, 1.453125f);
    f.at(64.0f);
    entry("12", 43.71875f, 1.46875f);
    h.setInt(ref::kPaused, 1);
    f.step();
    h.setInt(ref::kPaused, 0);
    f.moveTo(43.734375f, 1.484375f);
    f.at(65.0f);
    entry("13", 43.75f, 1.5f);
    f.moveTo(43.765625f, 1.515625f);
    f.at(66.0f);
    entry("14", 43.78125f, 1.53125f);
    f.moveTo(43.796875f, 1.546875f);
    f.at(67.0f);
    entry("x7", 43.8125f, 1.5625f);
    EXPECT_EQ(h.shown(), Shown::Recording);

    f.moveTo(43.625f, 1.375f).height(12.0);
    f.at(80.5f);
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.at(80.6f);
    const struct {
        float reading;
        double height;
    } samples[] = {{81.1f, 0.1}, {81.15f, 0.3}, {81.2f, 1.2}, {81.25f, 0.4}, {81.3f, 0.0}};
    int k = 0;
    for (const auto &s : samples) {
        f.moveTo(43.625f, 1.375f + static_cast<float>(++k) / 4096.0f).height(s.height);
        f.at(s.reading);
    }
    f.stopStopwatch();
    f.moveTo(43.625f, 1.375f + 6.0f / 4096.0f).height(0.0);
    f.at(81.35f);
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.frame();
    EXPECT_EQ(h.shown(), Shown::Finished);
}

void expectReleasedDocument(const std::string &doc) {
    EXPECT_TRUE(isWellFormedXml(doc));
    EXPECT_EQ(doc.find('\r'), std::string::npos) << "a carriage return";
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(doc.front(), '<') << "no byte-order mark";
    EXPECT_EQ(doc.back(), '\n');
}

TEST(Golden, TheWorkedLandingExample) {
    Harness h;
    flyWorkedLandingExample(h);
    const std::string doc = h.document();
    EXPECT_TRUE(matchesGolden(doc, "landing-worked-example.kml"));
    expectReleasedDocument(doc);
}

TEST(Golden, ARallyWithEveryKindOfElement) {
    Harness h;
    flyRally(h);
    const std::string doc = h.document();
    EXPECT_TRUE(matchesGolden(doc, "rally-every-element.kml"));
    expectReleasedDocument(doc);
}

TEST(Golden, TheSameDocumentsOnTheLegacyBackEnd) {
    // The legacy back end also calls the 3-D phases; the tick runs once per
    // frame all the same.
    {
        Harness h(Harness::Options{sim::Backend::Legacy});
        flyWorkedLandingExample(h);
        EXPECT_TRUE(matchesGolden(h.document(), "landing-worked-example.kml"));
    }
    Harness h(Harness::Options{sim::Backend::Legacy});
    flyRally(h);
    EXPECT_TRUE(matchesGolden(h.document(), "rally-every-element.kml"));
}

TEST(Golden, TheIconHostIsTheSameSchemeAndHostEverywhere) {
    Harness h;
    flyRally(h);
    const std::vector<std::string> lines = h.documentLines();
    const std::string host = iconHost(lines);
    ASSERT_FALSE(host.empty());
    std::size_t references = 0;
    for (const std::string &line : lines) {
        const std::size_t at = line.find("/mapfiles/kml/");
        if (at == std::string::npos)
            continue;
        ++references;
        const std::string before = line.substr(0, at);
        EXPECT_TRUE(before == host || before == "<href>" + host) << line;
    }
    EXPECT_EQ(references, 8u); // six in the header, two in the photo styles
}

// --- number formats ------------------------------------------------------------------

struct PointFormatCase {
    const char *what;
    float fieldMetres;
    float lat, lon, metres;
    const char *coordinates;
    const char *height;
};

class PointFormats : public ::testing::TestWithParam<PointFormatCase> {};

TEST_P(PointFormats, CoordinatesWithSixDecimalsAndTheHeightWithOne) {
    const PointFormatCase &c = GetParam();
    Harness h;
    Flight f(h, Flight::Field{c.lat, c.lon, c.fieldMetres});
    f.start().startStopwatch().steps(4);
    f.elevation = c.metres;
    f.step();
    ASSERT_EQ(h.shown(), Shown::Recording);
    f.at(2.0f);
    f.endRecording();
    const std::vector<EnRoutePoint> points = enRoutePoints(h.documentLines());
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].coordinates, c.coordinates);
    EXPECT_EQ(points[0].height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointFormats,
    ::testing::Values(
        PointFormatCase{"812_26 ft", 0.0f, 47.5f, -1.25f, static_cast<float>(812.26 / 3.2808),
                        "-1.250000,47.500000,0", "812.3"},
        PointFormatCase{"a negative height", -500.0f, 31.5f, 35.5f, -400.0f,
                        "35.500000,31.500000,0", "-1312.3"},
        PointFormatCase{"zero feet", -100.0f, 31.5f, 35.5f, 0.0f, "35.500000,31.500000,0", "0.0"},
        PointFormatCase{"south and west", 0.0f, -33.875f, -70.5f, 200.0f, "-70.500000,-33.875000,0",
                        "656.2"},
        PointFormatCase{"one and a half degrees", 0.0f, 0.5f, 1.5f, 200.0f, "1.500000,0.500000,0",
                        "656.2"},
        // The reading is single precision: 45.1f is 45.09999847..., 0.1f 0.10000000149...
        PointFormatCase{"widened floats", 0.0f, 45.1f, 0.1f, 200.0f, "0.100000,45.099998,0",
                        "656.2"},
        PointFormatCase{"large numbers", 0.0f, -89.999f, -179.99f, 8848.0f,
                        "-179.990005,-89.999001,0", "29028.5"}),
    NameByWhat());

TEST(TupleFormat, LongitudeLatitudeAndHeightWithOneDecimal) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(1.0);
    f.moveTo(47.5f, -1.25f).height(10.0);
    f.at(50.5f);
    f.at(50.75f);
    f.height(1.04); // the height value 3.04
    f.at(51.25f);
    f.moveTo(-0.5f, -0.25f).height(-5.0);
    f.at(51.3f);
    f.quit();
    const std::vector<Segment> segments = landingSegments(h.documentLines());
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].tuples, std::vector<std::string>{"-1.250000,47.500000,3.0"});
    EXPECT_EQ(segments[1].tuples, std::vector<std::string>{"-0.250000,-0.500000,7.0"});
    EXPECT_EQ(segments[2].tuples, std::vector<std::string>{});
}

// --- buffering ------------------------------------------------------------------------

TEST(Buffering, TheDocumentReachesTheDiskOnlyAsTheBufferFillsAndAtTheClose) {
    Harness h;
    Flight f(h);
    f.start();
    const auto onDisk = [&h] { return std::filesystem::file_size(h.documentPath()); };
    const std::uintmax_t afterStart = onDisk();
    f.startStopwatch().steps(4).takeOff().record(3.0); // points 1 to 4
    const std::uintmax_t afterPoints = onDisk();
    f.endRecording();
    const std::string doc = h.document();
    const std::vector<std::string> lines = splitLines(doc);
    std::uintmax_t opening = 0;
    for (std::size_t i = 0; i < kOpeningLines; ++i)
        opening += lines[i].size() + 1;
    EXPECT_LT(afterStart, opening) << "the opening was flushed at the session start";
    EXPECT_LT(afterPoints, doc.size() - std::string("</Document> \n</kml> \n").size())
        << "the points were flushed as they were written";
    EXPECT_EQ(onDisk(), doc.size());
}

// --- locale ------------------------------------------------------------------------------

// Sets the process's C locale for the lifetime of the guard.
class LocaleGuard {
public:
    explicit LocaleGuard(const char *name) : ok_(std::setlocale(LC_ALL, name) != nullptr) {}
    ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

TEST(Locale, ADecimalCommaLocaleChangesNoByteOfTheDocument) {
    std::string withComma;
    {
        // The simulator may set the user's locale before it loads plug-ins.
        // de_DE.UTF-8 comes with the locales-all package.
        LocaleGuard german("de_DE.UTF-8");
        ASSERT_TRUE(german.ok()) << "the locale de_DE.UTF-8 is not installed";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        Harness h;
        flyRally(h);
        withComma = h.document();
    }
    std::string plain;
    {
        LocaleGuard c("C");
        Harness h;
        flyRally(h);
        plain = h.document();
    }
    EXPECT_EQ(withComma, plain);
    EXPECT_TRUE(matchesGolden(withComma, "rally-every-element.kml"));
}

// --- a document that cannot be created ------------------------------------------------

TEST(NoDocument, TheSessionRunsWithoutOutputWhenTheFileCannotBeCreated) {
    Harness h;
    // A folder of that name: opening it for writing fails.
    std::filesystem::create_directory(h.documentPath());
    flyRally(h);
    ASSERT_TRUE(h.quit());
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(2.0);
    EXPECT_EQ(h.shown(), Shown::Recording);
    h.stop();
    EXPECT_TRUE(std::filesystem::is_directory(h.documentPath()));
    EXPECT_TRUE(std::filesystem::is_empty(h.documentPath()));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(h.folder()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "nothing else written in the working folder";
}

TEST(NoDocument, ALaterSessionWritesAgainOnceTheFileCanBeCreated) {
    Harness h;
    std::filesystem::create_directory(h.documentPath());
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(2.0).quit();
    std::filesystem::remove(h.documentPath());
    f.start().startStopwatch().steps(4).takeOff().record(2.0).quit();
    EXPECT_EQ(enRoutePoints(h.documentLines()).size(), 3u);
    EXPECT_TRUE(isWellFormedXml(h.document()));
}

} // namespace
} // namespace navtrak::test
