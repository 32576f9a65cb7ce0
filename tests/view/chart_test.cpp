// The map drawing shared by navtrak-view and the judge's sheets: labels that
// never meet, a long track that keeps its code colours, type that grows with
// the picture.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "labels.h"
#include "map.h"
#include "pdf_text.h"
#include "picture.h"
#include "preview.h"

namespace {

using chart::LabelRequest;
using chart::PlacedLabel;
using chart::Rect;

// Every label placed lies in the area and meets neither an obstacle nor
// another label.
void expectApart(const std::vector<PlacedLabel> &placed, const Rect &area,
                 const std::vector<Rect> &obstacles) {
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i].placed)
            continue;
        EXPECT_TRUE(placed[i].box.inside(area)) << "label " << i;
        for (const Rect &o : obstacles)
            EXPECT_FALSE(placed[i].box.meets(o)) << "label " << i << " on an obstacle";
        for (size_t j = 0; j < i; ++j)
            if (placed[j].placed) {
                EXPECT_FALSE(placed[i].box.meets(placed[j].box)) << "labels " << j << ", " << i;
            }
    }
}

TEST(PlaceLabels, ACrowdOfLabelsOnOnePlaceAllStandApartWithLeaders) {
    // Thirty photos and verdicts typed within a few pixels of each other, as
    // "CP PAS VU" typed seconds after "photo: 350", round an obstacle.
    const Rect area{0, 0, 600, 400};
    const std::vector<Rect> obstacles = {{290, 190, 20, 20}};
    std::vector<LabelRequest> labels;
    for (int i = 0; i < 30; ++i)
        labels.push_back({300.0 + i % 5, 200.0 + i / 5, 70, 14, false});
    const std::vector<PlacedLabel> placed = chart::placeLabels(labels, area, obstacles, 5);
    ASSERT_EQ(placed.size(), labels.size());
    int leaders = 0;
    for (const PlacedLabel &p : placed) {
        EXPECT_TRUE(p.placed);
        leaders += p.leader;
    }
    EXPECT_GT(leaders, 20) << "at most eight places stand beside one anchor";
    expectApart(placed, area, obstacles);
}

TEST(PlaceLabels, WhereTheyFitLabelsStandBesideTheirPoints) {
    struct Case {
        double x, y; // the anchor
        double left; // where the box is expected to start
    };
    const Rect area{0, 0, 400, 200};
    // The first to the right of its point; one at the right edge goes left.
    for (const Case &c : {Case{50, 100, 55}, Case{380, 100, 380 - 5 - 60}}) {
        const std::vector<PlacedLabel> placed =
            chart::placeLabels({{c.x, c.y, 60, 12, false}}, area, {}, 5);
        ASSERT_TRUE(placed[0].placed);
        EXPECT_FALSE(placed[0].leader);
        EXPECT_DOUBLE_EQ(placed[0].box.x, c.left);
    }
}

TEST(PlaceLabels, AnOptionalLabelWithoutRoomBesideItsPointIsLeftOut) {
    const Rect area{0, 0, 400, 200};
    // the whole neighbourhood of (200, 100) taken
    const std::vector<Rect> obstacles = {{100, 50, 200, 100}};
    const std::vector<PlacedLabel> placed = chart::placeLabels(
        {{200, 100, 40, 12, true}, {200, 100, 40, 12, false}}, area, obstacles, 5);
    EXPECT_FALSE(placed[0].placed);
    EXPECT_TRUE(placed[1].placed);
    EXPECT_TRUE(placed[1].leader);
    expectApart(placed, area, obstacles);
}

struct Image {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface;
    // How many pixels are within 3 of (r, g, b).
    int count(int r, int g, int b) const {
        cairo_surface_flush(surface.get());
        const unsigned char *data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        int n = 0;
        for (int y = 0; y < cairo_image_surface_get_height(surface.get()); ++y)
            for (int x = 0; x < cairo_image_surface_get_width(surface.get()); ++x) {
                std::uint32_t p;
                std::memcpy(&p, data + y * stride + x * 4, 4);
                n += std::abs(int(p >> 16 & 0xff) - r) <= 3 &&
                     std::abs(int(p >> 8 & 0xff) - g) <= 3 && std::abs(int(p & 0xff) - b) <= 3;
            }
        return n;
    }
    // Whether the pixel at (x, y) is within near of (r, g, b).
    bool is(int x, int y, int r, int g, int b, int near = 6) const {
        const std::uint32_t p = at(x, y);
        return std::abs(int(p >> 16 & 0xff) - r) <= near &&
               std::abs(int(p >> 8 & 0xff) - g) <= near && std::abs(int(p & 0xff) - b) <= near;
    }
    std::uint32_t at(int x, int y) const {
        cairo_surface_flush(surface.get());
        std::uint32_t p;
        std::memcpy(&p,
                    cairo_image_surface_get_data(surface.get()) +
                        y * cairo_image_surface_get_stride(surface.get()) + x * 4,
                    4);
        return p & 0xffffff;
    }
};

Image draw(int width, int height, const std::function<void(cairo_t *)> &paint) {
    Image image{
        {cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy}};
    cairo_t *cr = cairo_create(image.surface.get());
    paint(cr);
    cairo_destroy(cr);
    return image;
}

// An hour of flight, one point a second round a circle of 10 km, normal but
// for a 20 s pause half way and a minute below 500 ft near the end.
navtrak::Document hourRoundACircle() {
    navtrak::Document doc;
    for (int s = 0; s < 3600; ++s) {
        const double a = 2 * std::numbers::pi * s / 3600;
        navtrak::TrackPoint p;
        p.lat = 48.75 + 0.09 * std::sin(a);
        p.lon = 2.10 + 0.135 * std::cos(a);
        p.seconds = s;
        p.code = s >= 1800 && s < 1820 ? "0001" : s >= 3000 && s < 3060 ? "0100" : "0000";
        doc.track.push_back(p);
    }
    return doc;
}

TEST(MapDrawing, AnHourOfPointsIsALineInTheColoursOfItsCodes) {
    // Under each point of the track, the colour of its own code: not the
    // dark outlines of dots a fraction of a pixel apart, and the short runs
    // of the pause and of the low flight on top of the normal ones.
    const navtrak::Document doc = hourRoundACircle();
    chart::Projection at;
    const Image image = draw(800, 600, [&](cairo_t *cr) {
        at = chart::drawMap(cr, doc, {}, Rect{0, 0, 800, 600}, {});
    });
    std::map<std::string, std::pair<int, int>> shown; // code: own colour, points
    for (const navtrak::TrackPoint &p : doc.track) {
        const chart::CodeStyle style = chart::codeStyle(p.code);
        auto &[own, all] = shown[p.code];
        own += image.is(int(std::floor(at.x(p.lon))), int(std::floor(at.y(p.lat))),
                        int(std::lround(style.rgb[0] * 255)), int(std::lround(style.rgb[1] * 255)),
                        int(std::lround(style.rgb[2] * 255)));
        ++all;
    }
    for (const auto &[code, counts] : shown)
        EXPECT_GT(counts.first, counts.second * 8 / 10)
            << code << ": " << counts.first << " of " << counts.second << " in their colour";
}

TEST(MapDrawing, TheSheetsOverlayIsDrawnInTheProjectionReturned) {
    // A true photo position far from the track widens the map to show it,
    // and is drawn where the returned projection puts it.
    const navtrak::Document doc = hourRoundACircle();
    chart::Overlay overlay;
    const chart::Rgb green{0.0, 0.8, 0.0};
    overlay.marks.push_back({{48.95, 2.10}, chart::Symbol::Ring, green, ""});
    chart::Projection at;
    const Image image = draw(800, 600, [&](cairo_t *cr) {
        at = chart::drawMap(cr, doc, overlay, Rect{0, 0, 800, 600}, {});
    });
    const double x = at.x(2.10), y = at.y(48.95);
    ASSERT_GT(y, 0);
    ASSERT_LT(y, 600);
    // the ring, 5 units round its point, 2 units wide, smoothed at its edges
    EXPECT_TRUE(image.is(int(std::floor(x + 5)), int(std::floor(y)), 0, 204, 0, 16));
}

TEST(MapDrawing, EachKindOfEntryHasASymbolOfItsOwn) {
    // A photo number is a filled camera, a verdict a flag on a pole, and an
    // entry no rule reads ("photo:  50") a question mark in a hollow square
    // on paper: never taken for a photo.
    navtrak::Document doc = hourRoundACircle();
    const char *names[] = {"photo: 210", "CP CORRECTE", "photo:  50"};
    for (int i = 0; i < 3; ++i) {
        navtrak::Mark m;
        m.lat = 48.75;
        m.lon = 2.03 + 0.03 * i;
        m.name = names[i];
        m.reading = navtrak::readMark(m.name);
        doc.marks.push_back(m);
    }
    chart::Projection at;
    const Image image = draw(800, 600, [&](cairo_t *cr) {
        at = chart::drawMap(cr, doc, {}, Rect{0, 0, 800, 600}, {});
    });
    // How many pixels of (r, g, b) lie from (x0, y0) to (x1, y1) around mark i.
    const auto count = [&](int i, int x0, int y0, int x1, int y1, int r, int g, int b) {
        const int x = int(std::floor(at.x(doc.marks[size_t(i)].lon)));
        const int y = int(std::floor(at.y(doc.marks[size_t(i)].lat)));
        int n = 0;
        for (int dy = y0; dy <= y1; ++dy)
            for (int dx = x0; dx <= x1; ++dx)
                n += image.is(x + dx, y + dy, r, g, b, 12);
        return n;
    };
    const auto ink = [&](int i, int x0, int y0, int x1, int y1) {
        return count(i, x0, y0, x1, y1, 26, 64, 158);
    };
    const auto paper = [&](int i) { return count(i, -3, -3, 3, 3, 246, 244, 236); };
    // The camera's body left of its lens, and no paper in it.
    EXPECT_GE(ink(0, -5, -2, -4, 2), 8);
    EXPECT_LE(paper(0), 3);
    // The pole of the flag.
    EXPECT_GE(ink(1, -1, -12, 1, -2), 8);
    // The square's left side, and paper where a camera's body would be (a
    // label's leader may cross it).
    EXPECT_GE(ink(2, -6, -3, -5, 3), 5);
    EXPECT_GE(paper(2), 20) << paper(2);
}

// The scale bar as drawn: its figures as pdftotext reads them, and the
// lengths between its ticks above and under its line, in metres by the
// projection returned.
struct ScaleBar {
    std::string words;
    std::vector<double> above, below; // metres from the first tick to each other
};

ScaleBar scaleBarOf(const navtrak::Document &doc, const chart::MapStyle &style, bool landing) {
    const Rect area{0, 0, 800, 600};
    const auto paint = [&](cairo_t *cr) {
        return landing ? chart::drawLandingMap(cr, doc, {}, area, style)
                       : chart::drawMap(cr, doc, {}, area, style);
    };
    ScaleBar bar;
    const std::string pdf = testing::TempDir() + "scale-bar.pdf";
    std::string error;
    EXPECT_TRUE(picture::writePdf(
        pdf, area.w, area.h, 1, [&](cairo_t *cr, int) { paint(cr); }, &error, 0))
        << error;
    bar.words = judge_test::pdfText(pdf);
    std::remove(pdf.c_str());
    chart::Projection at;
    const Image image = draw(int(area.w), int(area.h), [&](cairo_t *cr) { at = paint(cr); });
    // The line: the longest run of ink in a row of the bottom right quarter.
    const auto ink = [&](int x, int y) { return image.is(x, y, 31, 31, 36, 40); };
    int line = 0, longest = 0;
    for (int y = 450; y < 600; ++y) {
        int run = 0;
        for (int x = 400; x < 800; ++x) {
            run = ink(x, y) ? run + 1 : 0;
            if (run > longest) {
                longest = run;
                line = y;
            }
        }
    }
    // The ticks 3 pixels over and under it, each the middle of a run of ink.
    for (const auto &[offset, ticks] : {std::pair{-3, &bar.above}, std::pair{3, &bar.below}}) {
        std::vector<double> xs;
        for (int x = 400, from = -1; x <= 800; ++x) {
            const bool on = x < 800 && ink(x, line + offset);
            if (on && from < 0)
                from = x;
            if (!on && from >= 0) {
                xs.push_back((from + x) / 2.0);
                from = -1;
            }
        }
        for (size_t i = 1; i < xs.size(); ++i)
            ticks->push_back((xs[i] - xs[0]) / at.scale);
    }
    return bar;
}

TEST(MapDrawing, TheScaleBarGivesNauticalMilesOverKilometresAndALandingInMetres) {
    // A flight 20 km east, and one of 600 m (a map of a few tenths of a
    // mile, on a French page); the landing of 330 m beside its runway.
    const auto eastward = [](double metres) {
        navtrak::Document doc;
        for (int s = 0; s <= 100; ++s) {
            navtrak::TrackPoint p;
            p.lat = 45;
            p.lon =
                5 + metres * s / 100 / (chart::kMetresPerDegree * std::cos(std::numbers::pi / 4));
            p.seconds = s;
            p.code = "0000";
            doc.track.push_back(p);
        }
        return doc;
    };
    navtrak::Document landed = eastward(600);
    navtrak::LandingSegment green;
    green.colour = navtrak::SegmentColour::Green;
    for (const navtrak::TrackPoint &p : landed.track)
        green.samples.push_back({p.lat, p.lon * 0.55 + 5 * 0.45, 2, 0});
    landed.landing.push_back(green);
    chart::MapStyle english, french;
    english.times = french.times = false;
    french.decimalPoint = ',';
    const struct {
        const char *name;
        navtrak::Document doc;
        chart::MapStyle style;
        bool landing;
        const char *above, *below; // the figures
        double aboveMetres, belowMetres;
    } cases[] = {
        {"20 km", eastward(20000), english, false, "2 NM", "5 km", 2 * 1852, 5000},
        {"600 m", eastward(600), french, false, "0,1 NM", "200 m", 0.1 * 1852, 200},
        {"a landing", landed, english, true, "100 m", nullptr, 100, 0},
    };
    for (const auto &c : cases) {
        const ScaleBar bar = scaleBarOf(c.doc, c.style, c.landing);
        EXPECT_NE(bar.words.find(c.above), std::string::npos) << c.name << ": " << bar.words;
        ASSERT_EQ(bar.above.size(), 1u) << c.name;
        EXPECT_NEAR(bar.above[0], c.aboveMetres, c.aboveMetres * 0.02) << c.name;
        if (c.below) {
            EXPECT_NE(bar.words.find(c.below), std::string::npos) << c.name << ": " << bar.words;
            ASSERT_EQ(bar.below.size(), 1u) << c.name;
            EXPECT_NEAR(bar.below[0], c.belowMetres, c.belowMetres * 0.02) << c.name;
        } else {
            EXPECT_EQ(bar.words.find("NM"), std::string::npos) << c.name << ": " << bar.words;
            EXPECT_TRUE(bar.below.empty()) << c.name;
        }
    }
}

TEST(MapDrawing, LabelsLeaveTheRoutesLinesWhole) {
    // A turning point's name beside it, not on the paper of its label laid
    // over its gate or its leg: every pixel of the line stays its colour.
    const navtrak::Document doc = hourRoundACircle();
    const chart::Rgb red{0.8, 0.1, 0.1};
    chart::Overlay overlay;
    overlay.lines.push_back({{48.75, 1.98}, {48.75, 2.22}, red, 3});
    overlay.marks.push_back({{48.75, 2.10}, chart::Symbol::Ring, chart::kInk, "TP1"});
    chart::Projection at;
    const Image image = draw(800, 600, [&](cairo_t *cr) {
        at = chart::drawMap(cr, doc, overlay, Rect{0, 0, 800, 600}, {});
    });
    const int y = int(std::floor(at.y(48.75)));
    const double anchor = at.x(2.10);
    int erased = 0;
    for (int x = int(at.x(1.99)); x < int(at.x(2.21)); ++x)
        if (std::fabs(x - anchor) > 10 && !image.is(x, y, 204, 26, 26, 24))
            ++erased;
    EXPECT_EQ(erased, 0);
}

TEST(MapDrawing, TheEndsOfTheTrackAreLabelledWithTheirTimeAsWritten) {
    // The first point's t=, and no bare "t=" for a last point without one.
    navtrak::Document doc = hourRoundACircle();
    doc.track.resize(1800);
    doc.track.front().time = "0:0:30";
    const std::string pdf = testing::TempDir() + "ends.pdf";
    std::string error;
    chart::MapStyle style;
    style.times = false;
    ASSERT_TRUE(picture::writePdf(
        pdf, 800, 600, 1,
        [&](cairo_t *cr, int) {
            chart::drawMap(cr, doc, {}, Rect{0, 0, 800, 600}, style);
        },
        &error, 0))
        << error;
    const std::string words = judge_test::pdfText(pdf);
    std::remove(pdf.c_str());
    EXPECT_NE(words.find("t=0:0:30"), std::string::npos) << words;
    EXPECT_EQ(words.find("t="), words.rfind("t=")) << words;
}

TEST(Preview, TheTypeGrowsWithThePicture) {
    // The title bar holds the heading's type: twice the picture, twice the bar.
    const navtrak::Document doc = hourRoundACircle();
    for (const int scale : {1, 2}) {
        const int w = view::kDefaultWidth * scale, h = view::kDefaultHeight * scale;
        const Image image =
            draw(w, h, [&](cairo_t *cr) { view::drawPreview(cr, doc, "hour.kml", w, h); });
        int bar = 0;
        while (bar < h && image.is(2, bar, 31, 31, 36))
            ++bar;
        EXPECT_EQ(bar, 40 * scale);
    }
}

TEST(Preview, ACutShortDocumentSaysSoOverItsMap) {
    // The plan view's heading turns red and names the last second recorded.
    navtrak::Document doc = hourRoundACircle();
    for (const bool truncated : {false, true}) {
        doc.truncated = truncated;
        doc.lastSecond = 3599;
        const Image image = draw(view::kDefaultWidth, view::kDefaultHeight, [&](cairo_t *cr) {
            view::drawPreview(cr, doc, "hour.kml", view::kDefaultWidth, view::kDefaultHeight);
        });
        int red = 0;
        for (int y = 45; y < 75; ++y)
            for (int x = 0; x < view::kDefaultWidth / 2; ++x)
                red += image.is(x, y, 204, 13, 13);
        EXPECT_EQ(red > 50, truncated) << red << " red pixels";
    }
}

} // namespace
