// The maps' and the preview's work bounded by the page, not by the
// document: what reaches cairo is counted (the runs and dots handed to it,
// the bytes of an SVG or PDF drawn), never timed.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "document.h"
#include "hostile.h"
#include "map.h"
#include "pdf_text.h"
#include "picture.h"
#include "preview.h"
#include "score.h"
#include "sheet.h"
#include "task.h"
#include "texts.h"
#include "visible.h"

namespace {

namespace fs = std::filesystem;
using chart::PagePoint;
using chart::Rect;
using Runs = std::vector<chart::Run>;

size_t pointsIn(const Runs &runs) {
    size_t n = 0;
    for (const chart::Run &r : runs)
        n += r.points.size();
    return n;
}

// ---- Lines and dots reduced to what shows -----------------------------------

TEST(VisibleRuns, WhatCannotShowNeverReachesCairo) {
    const Rect clip{0, 0, 800, 600};
    struct Case {
        const char *what;
        std::vector<PagePoint> line;
        size_t runs, most; // runs expected, points handed over at the most
    };
    std::vector<Case> cases;
    // A line wholly left of the clip.
    cases.push_back({"outside", {}, 0, 0});
    for (int i = 0; i < 1000; ++i)
        cases.back().line.push_back({-50.0 - i, 100.0 + i % 7, 0});
    // A landing of ten thousand samples over a hundred units: a point each
    // third of a unit, the eye's tolerance.
    cases.push_back({"dense", {}, 1, 360});
    for (int i = 0; i < 10000; ++i)
        cases.back().line.push_back({400 + 0.01 * i, 300 + 2 * std::sin(i / 500.0), 0});
    // A scribble of a million points all over the map: the bound.
    cases.push_back({"scribble", {}, 0, chart::kMostRunPoints + 2});
    for (int i = 0; i < 1'000'000; ++i)
        cases.back().line.push_back(
            {400 + 390 * std::sin(i * 0.7), 300 + 290 * std::cos(i * 1.3), 0});
    // To and fro across the map, creeping down: the steps the pixels can
    // tell apart, not one per step.
    cases.push_back({"zig-zag", {}, 0, 10000});
    for (int i = 0; i < 100000; ++i)
        cases.back().line.push_back({i % 2 ? 790.0 : 10.0, 600.0 * i / 100000, 0});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Runs runs = chart::visibleRuns(c.line, clip, 1.5, 0.3);
        if (c.runs > 0) {
            EXPECT_EQ(runs.size(), c.runs);
        }
        EXPECT_LE(pointsIn(runs), c.most);
    }
}

TEST(VisibleRuns, EachRunStartsWhereTheLastEndsAndKeepsItsStyle) {
    // Two styles, each point a pixel apart: three runs, joined end to start,
    // every point kept.
    std::vector<PagePoint> line;
    for (int i = 0; i < 30; ++i)
        line.push_back({10.0 + i, 50, i >= 10 && i < 20 ? 1 : 0});
    const Runs runs = chart::visibleRuns(line, {0, 0, 100, 100}, 1, 0.3);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].style, 0);
    EXPECT_EQ(runs[1].style, 1);
    EXPECT_EQ(runs[2].style, 0);
    for (size_t k = 1; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].points.front().x, runs[k - 1].points.back().x) << k;
    }
    EXPECT_EQ(runs[0].points.size(), 10u); // 0 to 9
    EXPECT_EQ(runs[1].points.size(), 11u); // 9 to 19
    EXPECT_EQ(runs[2].points.size(), 11u); // 19 to 29
}

TEST(VisibleRuns, AStepReachingFarAwayIsCutOutOfSight) {
    // cairo's coordinates are fixed point: a point a billion units away
    // would come back somewhere on the page.
    const Rect clip{0, 0, 800, 600};
    const Runs runs =
        chart::visibleRuns({{400, 300, 0}, {1e12, 300, 0}, {1e12, -1e12, 0}}, clip, 1, 0.3);
    ASSERT_EQ(runs.size(), 1u);
    for (const PagePoint &p : runs[0].points) {
        EXPECT_LT(std::fabs(p.x), 1e5);
        EXPECT_LT(std::fabs(p.y), 1e5);
    }
    EXPECT_EQ(runs[0].points.front().x, 400);
}

TEST(VisibleDots, OfTheDotsOnOneSpotTheOneOnTopIsKept) {
    // a, b, a again on one spot: b then the last a, in drawing order; a dot
    // off the clip is left out.
    const std::vector<PagePoint> kept =
        chart::visibleDots({{10.0, 10.0, 0}, {10.1, 10.1, 1}, {10.05, 10.0, 0}, {500, 500, 0}},
                           {0, 0, 100, 100}, 3, 0.3);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].style, 1);
    EXPECT_EQ(kept[1].style, 0);
    EXPECT_EQ(kept[1].x, 10.05);
}

// ---- The labels' obstacles ----------------------------------------------------

TEST(Coverage, ALabelKeepsHalfAWidthFromALineGiveOrTakeHalfACell) {
    // A line along y = 100, covering 3.5 either side in cells of 3.5 / 3.
    chart::Coverage covered({0, 0, 400, 200}, 3.5 / 3);
    covered.cover(0, 100, 400, 100, 3.5);
    struct Case {
        double top; // of a box 20 high, its bottom edge at top + 20
        bool meets;
    };
    const double cell = 3.5 / 3;
    for (const Case &c : {Case{100 + 3.5 + cell, false}, Case{100 + 3.5 - cell, true},
                          Case{100 - 3.5 - 20 - cell, false}, Case{100 - 3.5 - 20 + cell, true},
                          Case{60, false}, Case{95, true}}) {
        EXPECT_EQ(covered.meets({50, c.top, 60, 20}), c.meets) << c.top;
    }
}

TEST(Coverage, ALineAcrossTheRowsCoversHalfAWidthEitherSideWhereverItStands) {
    // A line down the area at the middle of each column in turn, the
    // columns kept 64 to a word: a box keeps half a width from it to the
    // right and to the left, give or take half a cell, across every word;
    // in rows of whole words and in rows of one cell past them; the half
    // width one, two and three cells (fewer when the area is large).
    const double half = 3.5;
    for (const double cells : {1.0, 2.0, 3.0})
        for (const double width : {400.0, 128.5 * half / cells}) {
            const double cell = half / cells;
            const chart::Rect area{0, 0, width, 60};
            const long columns = long(std::ceil(area.w / cell));
            for (long i = 0; i < columns; ++i) {
                const double x = (double(i) + 0.5) * cell;
                chart::Coverage covered(area, cell);
                covered.cover(x, 0, x, 60, half);
                struct Case {
                    double left; // of a box 20 wide
                    bool meets;
                };
                // Edges a quarter cell from the middles, clear of rounding.
                const double off = 0.75 * cell;
                for (const Case &c : {Case{x + half + off, false}, Case{x + half - off, true},
                                      Case{x - half - 20 - off, false},
                                      Case{x - half - 20 + off, true}, Case{x - 10, true}}) {
                    if (c.left < 0 || c.left + 20 > area.w) // boxes over the area only
                        continue;
                    EXPECT_EQ(covered.meets({c.left, 20, 20, 20}), c.meets)
                        << columns << " columns, line in column " << i << ", box at " << c.left;
                }
            }
        }
}

TEST(Coverage, ALineAlongTheTopOrBottomRowCoversTheRowsNextToIt) {
    const double half = 3.5, cell = half / 3;
    // The last row half over the area, as a height rarely falls on a cell.
    const chart::Rect area{0, 0, 100, 50.5 * cell};
    const double bottom = 50.25 * cell;
    struct Case {
        double y;   // of the line
        double top; // of a box 10 high
        bool meets;
    };
    for (const Case &c : {Case{cell / 2, cell / 2 + half - 0.75 * cell, true},
                          Case{cell / 2, cell / 2 + half + 0.75 * cell, false},
                          Case{bottom, bottom - half - 10 + 0.75 * cell, true},
                          Case{bottom, bottom - half - 10 - 0.75 * cell, false}}) {
        chart::Coverage covered(area, cell);
        covered.cover(0, c.y, 100, c.y, half);
        EXPECT_EQ(covered.meets({40, c.top, 20, 10}), c.meets) << c.y << " " << c.top;
    }
}

TEST(Coverage, AHalfWidthWiderThanTheAreaCoversItAll) {
    chart::Coverage covered({0, 0, 300, 100}, 1);
    covered.cover(2, 2, 2, 3, 1000);
    EXPECT_TRUE(covered.meets({290, 90, 5, 5}));
    EXPECT_TRUE(covered.meets({150, 0, 5, 5}));
}

TEST(PlaceLabels, ACellFullOfBoxesIsTakenWhole) {
    // A crowd of symbols on one spot fills its cell of the grid: past the
    // bound the cell is taken whole, so that each test costs a bounded time,
    // and a label beside the crowd in that cell has no room there.
    const Rect area{0, 0, 640, 640}; // cells of 10
    std::vector<Rect> crowd(chart::kMostBoxesPerCell + 1, Rect{301, 301, 2, 2});
    const chart::LabelRequest label{305, 305, 3, 3, true};
    const auto placed = [&](size_t boxes) {
        const std::vector<Rect> some(crowd.begin(), crowd.begin() + long(boxes));
        return chart::placeLabels({label}, area, some, 0.5)[0];
    };
    ASSERT_TRUE(placed(chart::kMostBoxesPerCell).placed);
    EXPECT_LT(placed(chart::kMostBoxesPerCell).box.x + 3, 310) << "beside, in the same cell";
    const chart::PlacedLabel full = placed(chart::kMostBoxesPerCell + 1);
    EXPECT_TRUE(!full.placed || full.box.x >= 310 || full.box.y >= 310 ||
                full.box.x + full.box.w <= 300 || full.box.y + full.box.h <= 300);
}

// ---- The fit across the antimeridian ---------------------------------------

TEST(Projection, ATrackAcrossTheAntimeridianIsFittedByItsShortestSpan) {
    struct Case {
        std::vector<double> lons;
        double middle;   // the longitude drawn at the middle
        double widthDeg; // the span fitted
    };
    const Rect area{0, 0, 1000, 1000};
    for (const Case &c : {Case{{179.9, -179.9}, 180, 0.2}, Case{{179.5, 180.5}, 180, 1.0},
                          Case{{-10, 10, 0}, 0, 20}, Case{{170, -175, 178}, 177.5, 15}}) {
        std::vector<chart::LatLon> places;
        for (const double lon : c.lons)
            places.push_back({0, lon});
        const chart::Projection at = chart::Projection::fit(places, area, 1);
        SCOPED_TRACE(c.lons.front());
        EXPECT_NEAR(std::remainder(at.lon0 - c.middle, 360), 0, 1e-9);
        EXPECT_NEAR(1000 / at.scale, c.widthDeg * chart::kMetresPerDegree, 1e-3 * 1000 / at.scale);
        for (const double lon : c.lons) {
            EXPECT_GE(at.x(lon), -1e-6);
            EXPECT_LE(at.x(lon), 1000 + 1e-6);
        }
    }
}

// ---- The code key --------------------------------------------------------------

navtrak::Document withCodes(int codes) {
    navtrak::Document doc;
    for (int i = 0; i < codes; ++i) {
        navtrak::TrackPoint p;
        char code[16];
        std::snprintf(code, sizeof code, "%04d", i);
        p.code = code;
        doc.track.push_back(p);
    }
    return doc;
}

TEST(CodeKey, MoreCodesThanItsBoxHoldsEndInHowManyMore) {
    // A box of 5 rows of 16 units; lines ~150 wide in columns of ~180: two
    // columns of five rows hold all of 10 codes, or 9 and the count of the
    // rest.
    struct Case {
        int codes;
        const char *says; // "" for no count
    };
    const fs::path pdf = fs::temp_directory_path() / ("key-" + std::to_string(getpid()) + ".pdf");
    for (const Case &c :
         {Case{10, ""}, Case{11, "\u2026 and 2 more"}, Case{3000, "\u2026 and 2991 more"}}) {
        SCOPED_TRACE(c.codes);
        const navtrak::Document doc = withCodes(c.codes);
        double height = 0;
        std::string error;
        ASSERT_TRUE(picture::writePdf(
            pdf.string(), 400, 200, 1,
            [&](cairo_t *cr, int) {
                height = chart::drawCodeKey(cr, doc, Rect{0, 0, 400, 5 * 16}, 1,
                                            [](const std::string &) { return "unknown code"; });
            },
            &error))
            << error;
        EXPECT_LE(height, 5 * 16);
        const std::string text = judge_test::pdfText(pdf.string());
        if (*c.says)
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("more"), std::string::npos) << text;
    }
    fs::remove(pdf);
}

// ---- Hostile documents, drawn ---------------------------------------------------

size_t svgBytes(int width, int height, const std::function<void(cairo_t *)> &draw) {
    size_t bytes = 0;
    cairo_surface_t *surface = cairo_svg_surface_create_for_stream(
        [](void *closure, const unsigned char *, unsigned int length) {
            *static_cast<size_t *>(closure) += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes, width, height);
    cairo_t *cr = cairo_create(surface);
    draw(cr);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

navtrak::Document read(const std::string &shape, double scale) {
    navtrak::Document doc;
    std::string error;
    EXPECT_TRUE(
        navtrak::readDocumentBytes(hostile::find(shape)->make(scale), shape + ".kml", &doc, &error))
        << error;
    return doc;
}

size_t sheetBytes(const navtrak::Document &doc) {
    judge::Task task;
    judge::Route route;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(judge::readTaskAndRoute(NAVTRAK_SOURCE_DIR "/flights/rally-task.toml", &task,
                                        &route, &warnings, &error))
        << error;
    const fs::path pdf =
        fs::temp_directory_path() / ("hostile-" + std::to_string(getpid()) + ".pdf");
    const judge::PilotResult result = judge::score(task, route, doc, "hostile");
    EXPECT_TRUE(
        judge::writeSheet(pdf.string(), task, route, doc, result, judge::frenchTexts(), &error))
        << error;
    const size_t bytes = fs::file_size(pdf);
    fs::remove(pdf);
    return bytes;
}

TEST(HostileDocuments, TheDrawingGrowsByThePageNotByTheDocument) {
    // Each shape at two sizes, the larger ten times the smaller: the preview
    // (as SVG, uncompressed) and the sheet hardly grow.
    struct Case {
        const char *shape;
        double scale;
        bool sheet; // the sheet's tables list every entry: not for a crowd of marks
    };
    // Scales where the shape outweighs the rest of the picture, and past
    // the count of points the map draws as dots.
    for (const Case &c :
         {Case{"zigzag", 0.04, true}, Case{"landing", 0.01, true}, Case{"crowd", 0.005, false},
          Case{"name", 0.001, true}, Case{"texts", 0.01, true}}) {
        SCOPED_TRACE(c.shape);
        const navtrak::Document small = read(c.shape, c.scale), large = read(c.shape, 10 * c.scale);
        const auto preview = [](const navtrak::Document &doc) {
            return svgBytes(800, 400, [&doc](cairo_t *cr) {
                view::drawPreview(cr, doc, "hostile.kml", 800, 400);
            });
        };
        const size_t a = preview(small), b = preview(large);
        EXPECT_LT(double(b), 1.5 * double(a)) << "preview of " << a << " then " << b << " bytes";
        if (c.sheet) {
            const size_t s = sheetBytes(small), t = sheetBytes(large);
            EXPECT_LT(double(t), 1.5 * double(s)) << "sheet of " << s << " then " << t << " bytes";
        }
    }
}

TEST(HostileDocuments, ATrackAcrossTheAntimeridianIsDrawnAtItsOwnSize) {
    // Weaving about 180° over some 0.1° of longitude: the map shows about
    // that, not the 360° of the least and greatest longitude.
    const navtrak::Document doc = read("antimeridian", 0.02);
    chart::Projection at;
    svgBytes(800, 600, [&](cairo_t *cr) {
        at = chart::drawMap(cr, doc, {}, Rect{0, 0, 800, 600}, {});
    });
    const double shownDegrees = 800 / at.scale / chart::kMetresPerDegree / at.cosLat;
    EXPECT_LT(shownDegrees, 0.5);
    EXPECT_GT(shownDegrees, 0.05);
}

TEST(MapDrawing, ALabelLongerThanHalfTheMapGivesUpItsEnd) {
    navtrak::Document doc;
    navtrak::Mark mark;
    mark.lat = 48.75;
    mark.lon = 2.1;
    mark.name = "photo: " + std::string(100000, 'W');
    doc.marks.push_back(mark);
    const fs::path pdf = fs::temp_directory_path() / ("label-" + std::to_string(getpid()) + ".pdf");
    std::string error;
    ASSERT_TRUE(picture::writePdf(
        pdf.string(), 800, 600, 1,
        [&](cairo_t *cr, int) {
            chart::drawMap(cr, doc, {}, Rect{0, 0, 800, 600}, {});
        },
        &error))
        << error;
    const std::string text = judge_test::pdfText(pdf.string());
    fs::remove(pdf);
    const size_t at = text.find("photo: W");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find("\u2026", at);
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_GT(end - at, 20u);
    EXPECT_LT(end - at, 80u) << "half the map holds some forty letters W";
}

} // namespace
