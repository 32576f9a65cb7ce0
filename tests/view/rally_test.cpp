// The sample rally flown through the built plug-in by navtrak-fly, and its
// document read back as a judge's tools read it: what the reader finds must
// be a recording that makes sense. (That GDAL's own KML driver reads the same
// as libkml is asserted for every sample flight in tests/document.)
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "document.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

class SampleRally : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("navtrak-rally-view-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        flown_ = judge_test::runProgram(
            NAVTRAK_FLY_PATH,
            {"--out", dir_.string(), std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally.flight"});
        status_ = flown_.status;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string document() { return (dir_ / "RallyeAerien.kml").string(); }

    static fs::path dir_;
    static judge_test::Ran flown_; // navtrak-fly's run
    static int status_;
};

fs::path SampleRally::dir_;
judge_test::Ran SampleRally::flown_;
int SampleRally::status_ = -1;

TEST_F(SampleRally, EveryPlacemarkIsAPointOrALandingSegment) {
    ASSERT_EQ(status_, 0) << "navtrak-fly failed: " << flown_.err;
    navtrak::Document doc;
    std::string error;
    ASSERT_TRUE(navtrak::readDocument(document(), &doc, &error)) << error;
    EXPECT_FALSE(doc.truncated);
    EXPECT_EQ(doc.counts.placemarks, doc.counts.points + doc.counts.lines);
    // blue, red, green, blue, green at least: the flight lands with a bounce
    EXPECT_GE(doc.counts.lines, 5);
}

TEST_F(SampleRally, TheTrackIsOnePointASecondWithLatchedFlags) {
    ASSERT_EQ(status_, 0);
    navtrak::Document doc;
    std::string error;
    ASSERT_TRUE(navtrak::readDocument(document(), &doc, &error)) << error;
    ASSERT_FALSE(doc.track.empty());
    bool externalSeen = false, pauseSeen = false, lowSeen = false, highSeen = false;
    int previous = -1;
    for (const navtrak::TrackPoint &p : doc.track) {
        SCOPED_TRACE("s=" + std::to_string(p.seconds));
        ASSERT_EQ(p.code.size(), 4u);
        EXPECT_EQ(p.code[0], '0');
        EXPECT_GT(p.seconds, previous);
        previous = p.seconds;
        const int h = p.seconds / 3600, m = p.seconds / 60 % 60, s = p.seconds % 60;
        EXPECT_EQ(p.time, std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s));
        EXPECT_TRUE(p.hasHeight);
        // external view and pause, once used, stay set for the session
        if (externalSeen) {
            EXPECT_EQ(p.code[2], '1');
        }
        if (pauseSeen) {
            EXPECT_EQ(p.code[3], '1');
        }
        externalSeen |= p.code[2] == '1';
        pauseSeen |= p.code[3] == '1';
        (p.code[1] == '1' ? lowSeen : highSeen) = true;
    }
    EXPECT_TRUE(externalSeen);
    EXPECT_TRUE(pauseSeen);
    EXPECT_TRUE(lowSeen);
    EXPECT_TRUE(highSeen);

    std::vector<std::string> names;
    for (const navtrak::Mark &m : doc.marks)
        names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"photo: 210", "CP CORRECTE", "photo: 350",
                                               "CP INCORRECTE", "CP PAS VU"}));
}

TEST_F(SampleRally, TheLandingSegmentsAgreeWithTheirColours) {
    using enum navtrak::SegmentColour;
    ASSERT_EQ(status_, 0);
    navtrak::Document doc;
    std::string error;
    ASSERT_TRUE(navtrak::readDocument(document(), &doc, &error)) << error;
    ASSERT_FALSE(doc.landing.empty());
    EXPECT_EQ(doc.landing.front().colour, Blue);
    int reds = 0;
    // Heights are written with one decimal: allow its rounding at the
    // thresholds (0.82 ft landed, 0.2 ft first contact).
    constexpr double kRounding = 0.051;
    for (size_t i = 0; i < doc.landing.size(); ++i) {
        const navtrak::LandingSegment &s = doc.landing[i];
        SCOPED_TRACE("segment " + std::to_string(i));
        if (i > 0) {
            EXPECT_NE(s.colour, doc.landing[i - 1].colour) << "a switch always changes colour";
        }
        for (const navtrak::LandingSample &p : s.samples) {
            if (s.colour == Blue)
                EXPECT_GT(p.heightOverRunway, 0.82 - kRounding);
            else if (s.colour == Green)
                EXPECT_LT(p.heightOverRunway, 0.82 + kRounding);
            else if (s.colour == Red)
                EXPECT_LT(p.heightOverRunway, 0.2 + kRounding);
            else
                ADD_FAILURE() << "a segment of an unknown colour";
        }
        if (s.colour == Red) {
            ++reds;
            EXPECT_EQ(s.samples.size(), 1u);
        }
    }
    EXPECT_EQ(reds, 1);
}

TEST_F(SampleRally, NavtrakViewDrawsIt) {
    ASSERT_EQ(status_, 0);
    const std::string out = (dir_ / "preview.png").string();
    const judge_test::Ran ran = judge_test::runProgram(NAVTRAK_VIEW_PATH, {document(), "-o", out});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_GT(fs::file_size(out), 10000u);
}

} // namespace
