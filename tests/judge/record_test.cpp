// What the record proves about itself, through score(): the points left
// out of scoring (an s= that does not rise), the three edits a careless
// forger makes, every anomaly with its second, the warnings of another
// rally or field, and every entry the pilot typed, readable or not.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame.h"
#include "score.h"

namespace {

using namespace judge;
using namespace judge::frame;

constexpr double kSpeedKt = 50 * 3600 / kNm;

Task task() {
    Task t;
    t.path = "task.toml";
    t.speed_kt = kSpeedKt;
    t.sp_time = 100;
    return t;
}

// SP, TP1 and FP due east, 7500 m apart, LDG across the runway 1000 m
// past FP; crossed at 100, 250 and 400 by the flight below.
Route route() {
    Route r;
    r.path = "route.kml";
    r.gates = {{"SP", at(0, 0), 1}, {"TP1", at(7500, 0), 2}, {"FP", at(15000, 0), 3}};
    r.landing = LandingLine{at(16000, 30), at(16000, -30)};
    return r;
}

// From 500 m before SP at second 90 to FP and on, one point a second; low
// below 500 ft over a field at 1000 ft, with a landing 8 m past LDG.
navtrak::Document flight() {
    navtrak::Document doc = flyPath({{-500, 0}, {15900, 0}}, 90);
    for (navtrak::TrackPoint &p : doc.track) {
        // Climbing at 10 ft a second to 3000 ft, descending at 20 to 1010
        // ft at 410, then level.
        const double s = p.seconds;
        p.height =
            std::min({1100 + 10 * (s - 90), 3000.0, std::max(1010.0, 1010 + 20 * (410 - s))});
        p.hasHeight = true;
        p.code = p.height < 1500 ? "0100" : "0000";
    }
    navtrak::LandingSegment blue, red, green;
    blue.colour = navtrak::SegmentColour::Blue;
    red.colour = navtrak::SegmentColour::Red;
    green.colour = navtrak::SegmentColour::Green;
    for (const double e : {15950.0, 15980.0, 16000.0})
        blue.samples.push_back({at(e, 0).lat, at(e, 0).lon, 12, 10});
    red.samples.push_back({at(16008, 0).lat, at(16008, 0).lon, 12, 0});
    for (const double e : {16008.0, 16100.0})
        green.samples.push_back({at(e, 0).lat, at(e, 0).lon, 2, 0});
    doc.landing = {blue, red, green};
    // Written after the last point, as the reader finds them.
    for (navtrak::LandingSegment &segment : doc.landing)
        segment.trackIndex = doc.track.size();
    return doc;
}

std::vector<AnomalyKind> kinds(const PilotResult &r) {
    std::vector<AnomalyKind> out;
    for (const Anomaly &a : r.anomalies)
        out.push_back(a.kind);
    return out;
}

TEST(Record, AHonestFlightHasNoAnomaly) {
    const PilotResult r = score(task(), route(), flight(), "p");
    EXPECT_TRUE(r.anomalies.empty()) << r.anomalies.front().detail;
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.gates[1].actual, 250);
    EXPECT_EQ(r.landing.distance_m, 8.0);
}

TEST(Record, CarelessEditsNoLongerChangeTheScore) {
    const PilotResult honest = score(task(), route(), flight(), "p");
    ASSERT_EQ(honest.low_flight.size(), 2u); // the climb and the descent
    const struct {
        const char *name;
        void (*edit)(navtrak::Document &);
        std::size_t anomalies; // SecondsNotRising ones
    } cases[] = {
        // The point just after TP1 renumbered 25 s back.
        {"renumbered backwards", [](navtrak::Document &d) { d.track[161].seconds -= 25; }, 1},
        // Every point copied after itself.
        {"every point twice",
         [](navtrak::Document &d) {
             std::vector<navtrak::TrackPoint> twice;
             for (const navtrak::TrackPoint &p : d.track) {
                 twice.push_back(p);
                 twice.push_back(p);
             }
             d.track = twice;
         },
         0},
        // One point past FP at the largest second.
        {"one s= far beyond", [](navtrak::Document &d) { d.track[311].seconds = 2147483647; }, 1},
        // A second point of second 249, past TP1: the first of equal
        // seconds is the one used.
        {"the same second twice",
         [](navtrak::Document &d) { d.track.insert(d.track.begin() + 160, point(7600, 0, 249)); },
         1},
        // A point with no s=.
        {"no s=", [](navtrak::Document &d) { d.track[50].seconds = -1; }, 1},
    };
    for (const auto &c : cases) {
        navtrak::Document doc = flight();
        c.edit(doc);
        const std::size_t points = doc.track.size();
        const PilotResult r = score(task(), route(), doc, "p");
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(r.gates[i].actual, honest.gates[i].actual) << c.name << " gate " << i;
        EXPECT_EQ(r.turns.size(), honest.turns.size()) << c.name;
        ASSERT_EQ(r.low_flight.size(), honest.low_flight.size()) << c.name;
        for (std::size_t i = 0; i < r.low_flight.size(); ++i) {
            EXPECT_EQ(r.low_flight[i].from, honest.low_flight[i].from) << c.name;
            EXPECT_EQ(r.low_flight[i].to, honest.low_flight[i].to) << c.name;
        }
        EXPECT_EQ(r.total, honest.total) << c.name;
        std::size_t leftOut = 0; // those listed, and those counted ("N more")
        for (const Anomaly &a : r.anomalies)
            if (a.kind == AnomalyKind::SecondsNotRising)
                leftOut += a.detail.ends_with(" more") ? std::stoul(a.detail) : 1;
        EXPECT_EQ(leftOut, c.anomalies == 0 ? points / 2 : c.anomalies) << c.name;
    }
    // What the left-out point disagrees with.
    navtrak::Document doc = flight();
    doc.track[161].seconds -= 25;
    const PilotResult r = score(task(), route(), doc, "p");
    ASSERT_FALSE(r.anomalies.empty());
    EXPECT_EQ(r.anomalies[0].kind, AnomalyKind::SecondsNotRising);
    EXPECT_EQ(r.anomalies[0].second, 226);
    EXPECT_EQ(r.anomalies[0].detail, "s=226 after s=250");
}

TEST(Record, EachAnomalyWithItsSecond) {
    const struct {
        const char *name;
        void (*edit)(navtrak::Document &);
        AnomalyKind kind;
        int second;
        const char *detail;
    } cases[] = {
        {"t= not s=", [](navtrak::Document &d) { d.track[20].time = "0:1:51"; },
         AnomalyKind::ClockMismatch, 110, "t=0:1:51 with s=110"},
        {"t= missing", [](navtrak::Document &d) { d.track[20].time = ""; },
         AnomalyKind::ClockMismatch, 110, "t=(none) with s=110"},
        {"external view cleared",
         [](navtrak::Document &d) {
             for (std::size_t i = 100; i < d.track.size(); ++i)
                 d.track[i].code[2] = i == 150 ? '0' : '1';
         },
         AnomalyKind::LatchCleared, 240, "external-view digit back to 0 in code 0000"},
        {"pause cleared", [](navtrak::Document &d) { d.track[100].code[3] = '1'; },
         AnomalyKind::LatchCleared, 191, "pause digit back to 0 in code 0000"},
        {"too fast", [](navtrak::Document &d) { d.track[30] = point(1500, 4000, 120); },
         AnomalyKind::TooFast, 120, "7848 kt from s=119"},
        {"a gap of 6 s",
         [](navtrak::Document &d) { d.track.erase(d.track.begin() + 31, d.track.begin() + 36); },
         AnomalyKind::SecondsGap, 126, "s=126 after s=120"},
        {"low-flight digit cleared", [](navtrak::Document &d) { d.track[5].code = "0000"; },
         AnomalyKind::LowFlightDigit, 95,
         "low-flight digit 0 at H=1150.0 ft, 150.0 ft over the departure elevation 1000.0 ft"},
        {"low-flight digit set high", [](navtrak::Document &d) { d.track[100].code = "0100"; },
         AnomalyKind::LowFlightDigit, 190,
         "low-flight digit 1 at H=2100.0 ft, 1100.0 ft over the departure elevation 1000.0 ft"},
        {"a second red marker", [](navtrak::Document &d) { d.landing.push_back(d.landing[1]); },
         AnomalyKind::SecondLanding, -1, "a second red first-contact marker"},
    };
    for (const auto &c : cases) {
        navtrak::Document doc = flight();
        c.edit(doc);
        const PilotResult r = score(task(), route(), doc, "p");
        bool found = false;
        for (const Anomaly &a : r.anomalies)
            if (a.kind == c.kind) {
                EXPECT_EQ(a.second, c.second) << c.name;
                EXPECT_EQ(a.detail, c.detail) << c.name;
                found = true;
                break;
            }
        EXPECT_TRUE(found) << c.name;
    }
}

TEST(Record, EdgesOfTheChecks) {
    const struct {
        const char *name;
        void (*edit)(navtrak::Document &);
        std::size_t count; // anomalies
    } cases[] = {
        // 5 s between two points is no gap; 6 s is.
        {"a step of 5 s",
         [](navtrak::Document &d) { d.track.erase(d.track.begin() + 31, d.track.begin() + 35); },
         0},
        // 500 ft over the field: the digit is 0 from there; 5 ft either way
        // is allowed.
        {"digit 0 at 496 ft over",
         [](navtrak::Document &d) {
             d.track[40].height = 1496;
             d.track[40].code = "0000";
         },
         0},
        {"digit 0 at 494 ft over",
         [](navtrak::Document &d) {
             d.track[40].height = 1494;
             d.track[40].code = "0000";
         },
         1},
        {"digit 1 at 504 ft over",
         [](navtrak::Document &d) {
             d.track[40].height = 1504;
             d.track[40].code = "0100";
         },
         0},
        {"digit 1 at 506 ft over",
         [](navtrak::Document &d) {
             d.track[40].height = 1506;
             d.track[40].code = "0100";
         },
         1},
        // Past 60 hours t= starts again from 0:0:0, as the plug-in's hours wrap.
        {"60 hours in",
         [](navtrak::Document &d) {
             d.track.push_back(point(15900, 0, 60 * 3600 + 5));
             d.track.back().time = "0:0:5";
             d.track.back().code = "0100";
             d.track.back().height = 1010;
             d.track.back().hasHeight = true;
             for (navtrak::LandingSegment &segment : d.landing)
                 segment.trackIndex = d.track.size();
         },
         1}, // the jump of s= to it
        // A latch cleared for three points: each of them.
        {"pause cleared three times",
         [](navtrak::Document &d) {
             for (std::size_t i = 100; i < d.track.size(); ++i)
                 d.track[i].code[3] = i < 200 || i > 202 ? '1' : '0';
         },
         3},
        // Without a landing the departure elevation is not known.
        {"no landing",
         [](navtrak::Document &d) {
             d.landing.clear();
             d.track[5].code = "0000";
         },
         0},
        // 250 kt is the limit: 128.6 m in a second.
        // 250 kt is the limit: 128.6 m in a second, from the point at 950 m.
        {"249.7 kt", [](navtrak::Document &d) { d.track[30] = point(950 + 128.5, 0, 120); }, 0},
        {"251.1 kt", [](navtrak::Document &d) { d.track[30] = point(950 + 129.2, 0, 120); }, 1},
    };
    for (const auto &c : cases) {
        navtrak::Document doc = flight();
        c.edit(doc);
        const PilotResult r = score(task(), route(), doc, "p");
        EXPECT_EQ(r.anomalies.size(), c.count) << c.name;
        if (r.anomalies.size() != c.count)
            for (const Anomaly &a : r.anomalies)
                ADD_FAILURE() << c.name << ": " << a.detail;
    }
}

TEST(Record, TheDepartureElevationAllowsForTheLastSecondsDescent) {
    // The last en-route point at 1010 ft, the landing's first sample 10 ft
    // over the runway: 1000 ft, plus what the aircraft descended between
    // the two, for up to 1.5 s at the rate of the second before.
    const struct {
        double rate;   // ft a second over the last points, descending
        double height; // of the point at s=130
        const char *code;
        bool anomaly;
    } cases[] = {
        // Level: 1000 ft, 5 ft either way.
        {0, 1495, "0000", false},
        {0, 1494.9, "0000", true},
        {0, 1504.9, "0100", false},
        {0, 1505, "0100", true},
        // Descending at 10 ft a second: 985 to 1000 ft.
        {10, 1480, "0000", false},
        {10, 1479.9, "0000", true},
        {10, 1504.9, "0100", false},
        {10, 1505, "0100", true},
        // Climbing at 10 ft a second: 1000 to 1015 ft.
        {-10, 1495, "0000", false},
        {-10, 1494.9, "0000", true},
        {-10, 1519.9, "0100", false},
        {-10, 1520, "0100", true},
    };
    for (const auto &c : cases) {
        navtrak::Document doc = flight();
        const std::size_t n = doc.track.size();
        for (std::size_t i = n - 3; i < n; ++i)
            doc.track[i].height = 1010 + c.rate * static_cast<double>(n - 1 - i);
        doc.track[40].height = c.height;
        doc.track[40].code = c.code;
        const PilotResult r = score(task(), route(), doc, "p");
        const std::string name = std::to_string(c.rate) + " " + std::to_string(c.height);
        EXPECT_EQ(kinds(r), c.anomaly ? std::vector<AnomalyKind>{AnomalyKind::LowFlightDigit}
                                      : std::vector<AnomalyKind>{})
            << name;
        if (c.anomaly && c.rate > 0 && c.code[1] == '0') {
            EXPECT_EQ(r.anomalies[0].second, 130);
            EXPECT_EQ(r.anomalies[0].detail,
                      "low-flight digit 0 at H=1479.9 ft, 494.9 ft over the departure elevation "
                      "985.0 to 1000.0 ft");
        }
    }
}

TEST(Record, OneLandingAfterEveryPoint) {
    const struct {
        const char *name;
        void (*edit)(navtrak::Document &);
        std::vector<int> seconds; // of the SecondLanding anomalies, in order
        const char *detail;       // of the last one
    } cases[] = {
        {"as the plug-in writes it", [](navtrak::Document &) {}, {}, ""},
        {"as built by hand", // no place in the document: after every point
         [](navtrak::Document &d) {
             for (navtrak::LandingSegment &segment : d.landing)
                 segment.trackIndex = navtrak::kAfterEveryPoint;
         },
         {},
         ""},
        {"two points after the landing",
         [](navtrak::Document &d) {
             for (navtrak::LandingSegment &segment : d.landing)
                 segment.trackIndex = d.track.size() - 2;
         },
         {417, 418},
         "en-route point s=418 after the landing segments"},
        {"a point without s= after it",
         [](navtrak::Document &d) {
             for (navtrak::LandingSegment &segment : d.landing)
                 segment.trackIndex = d.track.size() - 1;
             d.track.back().seconds = -1;
         },
         {-1},
         "an en-route point without s= after the landing segments"},
        {"a second landing after more points",
         [](navtrak::Document &d) {
             const navtrak::LandingSegment blue = d.landing[0], green = d.landing[2];
             for (navtrak::LandingSegment &segment : d.landing)
                 segment.trackIndex = d.track.size() - 3;
             d.landing.push_back(blue);
             d.landing.push_back(green);
         },
         {416, 417, 418, 418},
         "landing segments again after s=418: a second landing"},
        {"a second red marker",
         [](navtrak::Document &d) { d.landing.push_back(d.landing[1]); },
         {-1},
         "a second red first-contact marker"},
    };
    for (const auto &c : cases) {
        navtrak::Document doc = flight();
        c.edit(doc);
        const PilotResult r = score(task(), route(), doc, "p");
        std::vector<int> seconds;
        std::string last;
        for (const Anomaly &a : r.anomalies)
            if (a.kind == AnomalyKind::SecondLanding) {
                seconds.push_back(a.second);
                last = a.detail;
            }
        EXPECT_EQ(seconds, c.seconds) << c.name;
        EXPECT_EQ(last, c.detail) << c.name;
        EXPECT_TRUE(r.landing.distance_m) << c.name << ": the landing is scored all the same";
    }
}

// A recording as KML text: en-route points of seconds `from` to `to` (east
// 50 m a second from SP), then `segments` landing segments of the given
// colours, and so on, in document order.
std::string recording(const std::vector<std::pair<std::pair<int, int>, std::string>> &parts) {
    std::string kml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
        "<name>RallyeAerien.kml</name>"
        "<Style id=\"blue\"><LineStyle><color>ffff0000</color></LineStyle></Style>"
        "<Style id=\"red\"><LineStyle><color>ff0000ff</color></LineStyle></Style>"
        "<Style id=\"green\"><LineStyle><color>ff00ff00</color></LineStyle></Style>\n";
    const auto coordinates = [](double east) {
        const GeoPoint p = at(east, 0);
        return std::to_string(p.lon) + "," + std::to_string(p.lat);
    };
    for (const auto &[seconds, colours] : parts) {
        for (int s = seconds.first; s <= seconds.second; ++s)
            kml +=
                "<Placemark><name> </name><description>0000\nt=" + std::to_string(s / 3600 % 60) +
                ":" + std::to_string(s / 60 % 60) + ":" + std::to_string(s % 60) +
                "\ns=" + std::to_string(s) + "\nH=2000.0\n</description><Point><coordinates>" +
                coordinates(50.0 * (s - 100)) + ",0</coordinates></Point></Placemark>\n";
        for (const char colour : colours) {
            const std::string style = colour == 'b' ? "blue" : colour == 'r' ? "red" : "green";
            kml += "<Placemark><styleUrl>#" + style + "</styleUrl><LineString><coordinates>" +
                   coordinates(16000) + ",2.0 " + coordinates(16010) +
                   ",2.0</coordinates></LineString></Placemark>\n";
        }
    }
    return kml + "</Document></kml>\n";
}

TEST(Record, TheReaderKeepsWhereTheLandingStands) {
    const struct {
        const char *name;
        std::vector<std::pair<std::pair<int, int>, std::string>> parts;
        std::vector<std::size_t> trackIndices;
        std::vector<int> seconds; // of the SecondLanding anomalies
    } cases[] = {
        {"points, then the landing", {{{90, 420}, "brg"}}, {331, 331, 331}, {}},
        {"a point after it", {{{90, 420}, "brg"}, {{421, 421}, ""}}, {331, 331, 331}, {421}},
        {"a second landing",
         {{{90, 420}, "brg"}, {{421, 422}, "bg"}},
         {331, 331, 331, 333, 333},
         {421, 422, 422}},
    };
    for (const auto &c : cases) {
        navtrak::Document doc;
        std::string error;
        ASSERT_TRUE(navtrak::readDocumentBytes(recording(c.parts), "d.kml", &doc, &error))
            << c.name << ": " << error;
        std::vector<std::size_t> indices;
        for (const navtrak::LandingSegment &segment : doc.landing)
            indices.push_back(segment.trackIndex);
        EXPECT_EQ(indices, c.trackIndices) << c.name;
        std::vector<int> seconds;
        for (const Anomaly &a : score(task(), route(), doc, "p").anomalies)
            if (a.kind == AnomalyKind::SecondLanding)
                seconds.push_back(a.second);
        EXPECT_EQ(seconds, c.seconds) << c.name;
    }
}

TEST(Record, AnotherRallyOrAnotherField) {
    const struct {
        const char *name;
        double trackNorth, landingNorth; // the flight and the landing moved this far north
        double widthNm;                  // SP's width
        bool farFromStart, farFromField;
    } cases[] = {
        {"on the route", 0, 0, 1.0, false, false},
        {"within the width of SP", 0.99 * kNm, 0, 1.0, false, false},
        {"beyond it", 1.01 * kNm, 0, 1.0, true, false},
        {"just beyond it", 1.002 * kNm, 0, 1.0, true, false},
        {"beyond a narrow SP", 0.6 * kNm, 0, 0.5, true, false},
        // From the line's end, 30 m north of the runway's middle.
        {"landing 999 m from LDG", 0, 1029, 1.0, false, false},
        {"landing 1001 m from LDG", 0, 1031, 1.0, false, true},
    };
    for (const auto &c : cases) {
        const navtrak::Document honest = flight();
        navtrak::Document doc = flyPath({{-500, c.trackNorth}, {15900, c.trackNorth}}, 90);
        for (std::size_t i = 0; i < doc.track.size(); ++i) {
            doc.track[i].code = honest.track[i].code;
            doc.track[i].height = honest.track[i].height;
            doc.track[i].hasHeight = true;
        }
        doc.landing = honest.landing;
        for (navtrak::LandingSegment &segment : doc.landing)
            for (navtrak::LandingSample &sample : segment.samples)
                GeographicLib::Geodesic::WGS84().Direct(sample.lat, sample.lon, 0, c.landingNorth,
                                                        sample.lat, sample.lon);
        Task t = task();
        t.width_nm = c.widthNm;
        const PilotResult r = score(t, route(), doc, "p");
        std::vector<AnomalyKind> expected;
        if (c.farFromStart)
            expected.push_back(AnomalyKind::FarFromStart);
        if (c.farFromField)
            expected.push_back(AnomalyKind::FarFromField);
        EXPECT_EQ(kinds(r), expected) << c.name;
        EXPECT_EQ(r.warnings.size(), expected.size()) << c.name;
    }
}

TEST(Record, EveryEntryThePilotTyped) {
    navtrak::Document doc = flight();
    doc.marks = {mark("photo: 210", 1000, 0, 120), mark("photo:  50", 2000, 0, 140),
                 mark("CP CORRECTE", 7500, 0, 250), mark("bonjour", 9000, 0, 280),
                 mark("photo: 2100", 9500, 0, 290)};
    const PilotResult r = score(task(), route(), doc, "p");
    ASSERT_EQ(r.unreadable.size(), 3u);
    EXPECT_EQ(r.unreadable[0].text, "photo:  50");
    EXPECT_EQ(r.unreadable[0].second, 140);
    EXPECT_EQ(r.unreadable[0].points, 0);
    EXPECT_EQ(r.unreadable[1].text, "bonjour");
    EXPECT_EQ(r.unreadable[2].text, "photo: 2100");
    EXPECT_EQ(r.subtotals.others, 0) << "not scored";
    ASSERT_EQ(r.typedPhotos.size(), 1u);
    ASSERT_EQ(r.verdicts.size(), 1u);
}

TEST(Record, AnEntryTakesTheSecondOfTheLastPointScoredBeforeIt) {
    // A photo, a verdict and an unreadable entry typed after the point of
    // s=300, as the reader finds them: that point's s= in their second. When
    // an edit leaves that point out, they are of the second before it, not
    // of the edited s= (a clock of 596523 hours on the sheet).
    const struct {
        const char *name;
        int seconds; // the point's edited s=
        int expected;
    } cases[] = {
        {"as recorded", 300, 300},
        {"renumbered backwards", 275, 299},
        {"far beyond", 2147483647, 299},
        {"no s=", -1, 299},
    };
    for (const auto &c : cases) {
        navtrak::Document doc = flight();
        ASSERT_EQ(doc.track[210].seconds, 300);
        doc.track[210].seconds = c.seconds;
        doc.marks = {mark("photo: 210", 9000, 0, c.seconds),
                     mark("CP CORRECTE", 9000, 0, c.seconds),
                     mark("photo:  50", 9000, 0, c.seconds)};
        for (navtrak::Mark &m : doc.marks)
            m.trackIndex = 211;
        const PilotResult r = score(task(), route(), doc, "p");
        ASSERT_EQ(r.typedPhotos.size(), 1u) << c.name;
        EXPECT_EQ(r.typedPhotos[0].second, c.expected) << c.name;
        ASSERT_EQ(r.photos.size(), 1u) << c.name << ": the stray photo's row";
        EXPECT_EQ(r.photos[0].second, c.expected) << c.name;
        ASSERT_EQ(r.verdicts.size(), 1u) << c.name;
        EXPECT_EQ(r.verdicts[0].second, c.expected) << c.name;
        ASSERT_EQ(r.unreadable.size(), 1u) << c.name;
        EXPECT_EQ(r.unreadable[0].second, c.expected) << c.name;
    }
    // Typed after the first point when an edit leaves it out: no point
    // scored before them lends a second, and they have none.
    navtrak::Document doc = flight();
    doc.track[0].seconds = 2147483647;
    doc.marks = {mark("photo: 210", 0, 0, 2147483647), mark("CP CORRECTE", 0, 0, 2147483647),
                 mark("photo:  50", 0, 0, 2147483647)};
    for (navtrak::Mark &m : doc.marks)
        m.trackIndex = 1;
    const PilotResult r = score(task(), route(), doc, "p");
    ASSERT_EQ(r.typedPhotos.size(), 1u);
    EXPECT_EQ(r.typedPhotos[0].second, -1);
    ASSERT_EQ(r.verdicts.size(), 1u);
    EXPECT_EQ(r.verdicts[0].second, -1);
    ASSERT_EQ(r.unreadable.size(), 1u);
    EXPECT_EQ(r.unreadable[0].second, -1);
}

TEST(Record, AnomaliesOfAKindAreCapped) {
    navtrak::Document doc = flight();
    for (navtrak::TrackPoint &p : doc.track)
        p.time = "9:9:9";
    const PilotResult r = score(task(), route(), doc, "p");
    ASSERT_EQ(r.anomalies.size(), 51u);
    EXPECT_EQ(r.anomalies.back().kind, AnomalyKind::ClockMismatch);
    EXPECT_EQ(r.anomalies.back().second, -1);
    EXPECT_EQ(r.anomalies.back().detail, std::to_string(doc.track.size() - 50) + " more");
}

} // namespace
