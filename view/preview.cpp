#include "preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "map.h"
#include "picture.h"

namespace view {

using chart::formatNumber;
using chart::kInk;
using chart::kPaper;
using chart::niceStep;
using chart::Rect;
using chart::ticks;
using chart::useRgb;
using navtrak::Document;
using navtrak::LandingSample;
using navtrak::LandingSegment;
using navtrak::Mark;
using navtrak::SegmentColour;
using picture::Align;
using picture::drawText;
using picture::Font;
using picture::Rgb;
using picture::useColour;
namespace {

constexpr double kMetresPerFoot = 0.3048;
constexpr double kLandedFeet = 0.82; // the recorder's on-the-ground threshold
constexpr double kTitleHeight = 40;
// Points of the profile closer than this, in units, are one to the eye.
constexpr double kThinning = 0.3;
constexpr double kLegendHeight = 126;
// The preview is laid out on a page of kDefaultWidth x kDefaultHeight units
// or more; a larger picture scales the units, type included.
constexpr Rgb kGrid = chart::kGrid;
constexpr Rgb kThresholdLine{0.55, 0.55, 0.58};
constexpr Rgb kCutShort{0.80, 0.05, 0.05};

constexpr double kBlue[3] = {0.0, 0.0, 1.0};
constexpr double kRed[3] = {1.0, 0.0, 0.0};
constexpr double kGreen[3] = {0.0, 0.667, 0.0};

std::string counted(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

double distance(const LandingSample &a, const LandingSample &b) {
    const double cosLat = std::cos((a.lat + b.lat) / 2 * std::numbers::pi / 180);
    return std::hypot(std::remainder(b.lon - a.lon, 360.0) * cosLat * chart::kMetresPerDegree,
                      (b.lat - a.lat) * chart::kMetresPerDegree);
}

void legendLine(cairo_t *cr, double x, double y, const double rgb[3], const std::string &label) {
    useRgb(cr, rgb);
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, x, y - 4);
    cairo_line_to(cr, x + 22, y - 4);
    cairo_stroke(cr);
    useColour(cr, kInk);
    drawText(cr, x + 30, y, label, {12});
}

void drawPlanLegend(cairo_t *cr, const Document &doc, const Rect &area) {
    double x = area.x + 14, y = area.y + 22;
    useColour(cr, kInk);
    drawText(cr, x, y, "En-route points by code", {12, true});
    if (doc.track.empty())
        drawText(cr, x, y + 20, "none in this document", {12});
    else
        chart::drawCodeKey(cr, doc, Rect{x, y + 8, area.w - 230, area.h - 30}, 1,
                           [](const std::string &code) { return chart::codeStyle(code).meaning; });
    // Symbols, in a column of their own at the right.
    const double sx = area.x + area.w - 190;
    double sy = area.y + 22;
    const struct {
        chart::Symbol symbol;
        double dx, dy; // from the text's start to where the symbol is drawn
        const char *meaning;
    } symbols[] = {
        {chart::Symbol::Photo, 8, -4, "photo (its number)"},
        {chart::Symbol::Checkpoint, 6, 3, "checkpoint verdict"},
        {chart::Symbol::Unreadable, 8, -4, "unreadable entry"},
    };
    for (const auto &key : symbols) {
        chart::drawSymbol(cr, key.symbol, sx + key.dx, sy + key.dy, 1, chart::kMarkInk);
        useColour(cr, kInk);
        drawText(cr, sx + 24, sy, key.meaning, {12});
        sy += 20;
    }
    for (const auto &[rgb, meaning] :
         {std::pair{kBlue, "landing, in the air"}, std::pair{kRed, "first contact"},
          std::pair{kGreen, "landing, on the ground"}}) {
        legendLine(cr, sx, sy, rgb, meaning);
        sy += 17;
    }
}

void drawPlan(cairo_t *cr, const Document &doc, const Rect &panel) {
    const Rect mapBox{panel.x + 10, panel.y + 8, panel.w - 20, panel.h - kLegendHeight - 16};
    chart::drawMap(cr, doc, {}, mapBox, {});
    drawPlanLegend(cr, doc,
                   Rect{panel.x + 10, mapBox.y + mapBox.h + 6, panel.w - 20, kLegendHeight});
}

struct ProfilePoint {
    double distance;
    double height;
    const LandingSegment *segment;
};

std::vector<ProfilePoint> profileOf(const Document &doc) {
    std::vector<ProfilePoint> points;
    const LandingSample *previous = nullptr;
    double travelled = 0;
    for (const LandingSegment &s : doc.landing)
        for (const LandingSample &p : s.samples) {
            if (previous)
                travelled += distance(*previous, p);
            points.push_back({travelled, p.heightOverRunway, &s});
            previous = &p;
        }
    return points;
}

// The profile's plot: where distances and heights are drawn.
struct ProfilePlot {
    Rect box;
    double maxDistance = 10, low = 0, high = 2; // metres along, feet up
    double x(double d) const { return box.x + d / maxDistance * box.w; }
    double y(double h) const { return box.y + box.h - (h - low) / (high - low) * box.h; }
};

ProfilePlot fitProfile(const std::vector<ProfilePoint> &points, const Rect &box) {
    ProfilePlot plot{box};
    for (const ProfilePoint &p : points) {
        plot.maxDistance = std::max(plot.maxDistance, p.distance);
        plot.low = std::min(plot.low, p.height);
        plot.high = std::max(plot.high, p.height);
    }
    const double pad = (plot.high - plot.low) * 0.08;
    plot.low -= pad;
    plot.high += pad;
    return plot;
}

std::string axisNumber(double v) { return formatNumber("%g", std::fabs(v) < 1e-9 ? 0.0 : v); }

void verticalTitle(cairo_t *cr, double x, double y, double angle, const std::string &title) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    drawText(cr, 0, 0, title, {12}, Align::Centre);
    cairo_restore(cr);
}

// Grid and axes: metres along the bottom, feet on the left, metres on the
// right; then the runway and the dashed landed threshold.
void drawProfileAxes(cairo_t *cr, const ProfilePlot &p) {
    const Rect &b = p.box;
    cairo_set_line_width(cr, 1);
    for (const double d : ticks(0, p.maxDistance * (1 + 1e-12), niceStep(p.maxDistance, 8))) {
        useColour(cr, kGrid);
        cairo_move_to(cr, std::round(p.x(d)) + 0.5, b.y);
        cairo_line_to(cr, std::round(p.x(d)) + 0.5, b.y + b.h);
        cairo_stroke(cr);
        useColour(cr, kInk);
        drawText(cr, p.x(d), b.y + b.h + 16, formatNumber("%g", d), {11}, Align::Centre);
    }
    drawText(cr, b.x + b.w / 2, b.y + b.h + 36,
             "distance travelled from the first landing sample (m)", {12}, Align::Centre);
    for (const double h : ticks(p.low, p.high, niceStep(p.high - p.low, 8))) {
        useColour(cr, kGrid);
        cairo_move_to(cr, b.x, std::round(p.y(h)) + 0.5);
        cairo_line_to(cr, b.x + b.w, std::round(p.y(h)) + 0.5);
        cairo_stroke(cr);
        useColour(cr, kInk);
        drawText(cr, b.x - 6, p.y(h) + 4, axisNumber(h), {11}, Align::Right);
    }
    const double metreStep = niceStep((p.high - p.low) * kMetresPerFoot, 8);
    for (const double m : ticks(p.low * kMetresPerFoot, p.high * kMetresPerFoot, metreStep)) {
        const double y = p.y(m / kMetresPerFoot);
        useColour(cr, kInk);
        cairo_move_to(cr, b.x + b.w, y);
        cairo_line_to(cr, b.x + b.w + 5, y);
        cairo_stroke(cr);
        drawText(cr, b.x + b.w + 8, y + 4, axisNumber(m), {11});
    }
    verticalTitle(cr, b.x - 52, b.y + b.h / 2, -std::numbers::pi / 2,
                  "height over the runway (ft)");
    verticalTitle(cr, b.x + b.w + 56, b.y + b.h / 2, std::numbers::pi / 2,
                  "height over the runway (m)");

    cairo_save(cr);
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_clip(cr);
    useColour(cr, kInk);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, b.x, p.y(0));
    cairo_line_to(cr, b.x + b.w, p.y(0));
    cairo_stroke(cr);
    const double dashes[] = {6, 4};
    cairo_set_dash(cr, dashes, 2, 0);
    useColour(cr, kThresholdLine);
    cairo_move_to(cr, b.x, p.y(kLandedFeet));
    cairo_line_to(cr, b.x + b.w, p.y(kLandedFeet));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    drawText(cr, b.x + b.w - 6, p.y(kLandedFeet) - 4, "0.82 ft (25 cm)", {11}, Align::Right);
    cairo_restore(cr);
}

// Each step in the colour of the sample it reaches; the step into the
// first-contact marker keeps the colour before it, so that the marker stays
// one point. A run of one colour is one path, round at its joins as each
// step is at its ends; of the dots, those the pixels show.
void drawProfileCurve(cairo_t *cr, const ProfilePlot &p, const std::vector<ProfilePoint> &points) {
    cairo_save(cr);
    cairo_rectangle(cr, p.box.x, p.box.y, p.box.w, p.box.h);
    cairo_clip(cr);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    std::vector<const LandingSegment *> colours; // by style: the segment giving the colour
    std::map<std::array<double, 3>, int> styles;
    auto styleOf = [&](const LandingSegment *seg) {
        const auto [it, added] =
            styles.try_emplace({seg->rgb[0], seg->rgb[1], seg->rgb[2]}, int(colours.size()));
        if (added)
            colours.push_back(seg);
        return it->second;
    };
    std::vector<chart::PagePoint> line, dots;
    for (size_t i = 0; i < points.size(); ++i) {
        const bool intoMarker = i > 0 && points[i].segment->colour == SegmentColour::Red;
        const double x = p.x(points[i].distance), y = p.y(points[i].height);
        line.push_back({x, y, styleOf((intoMarker ? points[i - 1] : points[i]).segment)});
        dots.push_back({x, y, styleOf(points[i].segment)});
    }
    for (const chart::Run &run : chart::visibleRuns(line, p.box, 1, kThinning)) {
        cairo_move_to(cr, run.points.front().x, run.points.front().y);
        for (size_t i = 1; i < run.points.size(); ++i)
            cairo_line_to(cr, run.points[i].x, run.points[i].y);
        useRgb(cr, colours[size_t(run.style)]->rgb);
        cairo_stroke(cr);
    }
    const double dotRadius = points.size() > 400 ? 1.2 : 2.5;
    for (const chart::PagePoint &q : chart::visibleDots(dots, p.box, dotRadius, kThinning)) {
        useRgb(cr, colours[size_t(q.style)]->rgb);
        cairo_new_sub_path(cr);
        cairo_arc(cr, q.x, q.y, dotRadius, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// The first-contact marker: a dashed line across the plot and a red
// triangle pointing at the sample, with its distance and height. The
// recorder writes one; an edited document may hold more, of which the first
// kMostMarkers on distinct spots are drawn.
void drawProfileMarker(cairo_t *cr, const ProfilePlot &p, const std::vector<ProfilePoint> &points) {
    constexpr size_t kMostMarkers = 8;
    const double dashes[] = {6, 4};
    std::set<std::pair<long long, long long>> drawn;
    for (const ProfilePoint &q : points) {
        if (q.segment->colour != SegmentColour::Red)
            continue;
        const double x = p.x(q.distance), y = p.y(q.height);
        if (drawn.size() == kMostMarkers || !drawn.emplace(std::llround(x), std::llround(y)).second)
            continue;
        useRgb(cr, q.segment->rgb);
        cairo_set_line_width(cr, 1);
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_move_to(cr, x, p.box.y);
        cairo_line_to(cr, x, p.box.y + p.box.h);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_move_to(cr, x, y - 4);
        cairo_line_to(cr, x - 7, y - 18);
        cairo_line_to(cr, x + 7, y - 18);
        cairo_close_path(cr);
        cairo_fill(cr);
        drawText(cr, x + 10, p.box.y + 16,
                 "first contact at " + formatNumber("%.0f m", q.distance) + ", " +
                     formatNumber("%.1f ft", q.height),
                 {12, true});
    }
}

// What the colours of the profile mean, and its figures.
void drawProfileLegend(cairo_t *cr, const Document &doc, const std::vector<ProfilePoint> &points,
                       double x, double y) {
    legendLine(cr, x, y, kBlue, "in the air: more than 0.82 ft (25 cm) over the runway");
    y += 18;
    legendLine(cr, x, y, kRed, "first contact: the first sample less than 0.2 ft over it");
    y += 18;
    legendLine(cr, x, y, kGreen, "on the ground: less than 0.82 ft over it");
    y += 22;
    useColour(cr, kInk);
    drawText(cr, x, y,
             counted(points.size(), "sample", "samples") + " in " +
                 counted(doc.landing.size(), "segment", "segments") + " over " +
                 formatNumber("%.0f m", points.back().distance),
             {12});
}

void frame(cairo_t *cr, const Rect &b) {
    useColour(cr, kInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, b.x + 0.5, b.y + 0.5, b.w - 1, b.h - 1);
    cairo_stroke(cr);
}

void drawProfile(cairo_t *cr, const Document &doc, const Rect &panel) {
    constexpr double kInsetHeight = 170;
    const Rect box{panel.x + 78, panel.y + 44, panel.w - 78 - 78,
                   panel.h - 44 - 50 - kInsetHeight - 86};
    useColour(cr, kInk);
    drawText(cr, panel.x + panel.w / 2, panel.y + 24, "Landing profile: height over the runway",
             {15, true}, Align::Centre);
    useColour(cr, kPaper);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_fill(cr);
    const std::vector<ProfilePoint> points = profileOf(doc);
    if (points.empty()) {
        useColour(cr, kInk);
        drawText(cr, box.x + box.w / 2, box.y + box.h / 2, "no landing in this document", {14},
                 Align::Centre);
        frame(cr, box);
        return;
    }
    const ProfilePlot plot = fitProfile(points, box);
    drawProfileAxes(cr, plot);
    drawProfileCurve(cr, plot, points);
    drawProfileMarker(cr, plot, points);
    frame(cr, box);

    // The landing is a few hundred metres long on a map of kilometres: a
    // strip under the profile shows it in plan view at its own scale.
    const Rect inset{box.x, box.y + box.h + 48, box.w, kInsetHeight - 8};
    chart::MapStyle style;
    style.minimumMetres = 40;
    chart::drawLandingMap(cr, doc, {}, inset, style);
    useColour(cr, kInk);
    drawText(cr, inset.x + 6, inset.y + 15, "Landing in plan view, north up", {11, true});
    drawProfileLegend(cr, doc, points, box.x, box.y + box.h + 48 + kInsetHeight + 14);
}

} // namespace

void drawPreview(cairo_t *cr, const Document &document, const std::string &title, int width,
                 int height) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Laid out on a page of at least kDefaultWidth x kDefaultHeight units
    // (a smaller picture gets at most half as many), scaled to the picture:
    // a larger picture has larger type, not smaller type on more paper.
    const double unit =
        std::max(0.5, std::min(double(width) / kDefaultWidth, double(height) / kDefaultHeight));
    cairo_scale(cr, unit, unit);
    const double w = width / unit, h = height / unit;
    useColour(cr, kInk);
    cairo_rectangle(cr, 0, 0, w, kTitleHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    std::size_t photos = 0, checkpoints = 0, unreadable = 0;
    for (const Mark &m : document.marks)
        ++(m.reading.kind == navtrak::MarkKind::Photo     ? photos
           : m.reading.kind == navtrak::MarkKind::Verdict ? checkpoints
                                                          : unreadable);
    // The counts at the right after the file's name, which gives up its
    // start beyond a third of the bar; the document's name at the left in
    // what is left, giving up its end.
    const Font nameFont{16, true}, countsFont{13};
    const std::string counts =
        "   " + counted(document.track.size(), "track point", "track points") + ", " +
        counted(photos, "photo", "photos") +
        (unreadable ? ", " + counted(unreadable, "unreadable entry", "unreadable entries") : "") +
        ", " + counted(checkpoints, "checkpoint", "checkpoints");
    const std::string heading =
        picture::fitText(cr, title, countsFont, w / 3, picture::GiveUp::Start) + counts;
    const double rightWidth = picture::measureText(cr, heading, countsFont).width;
    drawText(cr, w - 14, 26, heading, countsFont, Align::Right);
    drawText(cr, 14, 26,
             picture::fitText(cr, "Navtrak: " + (document.name.empty() ? title : document.name),
                              nameFont, w - 28 - rightWidth - 24),
             nameFont);

    const Rect left{0, kTitleHeight, w / 2, h - kTitleHeight};
    const Rect right{w / 2, kTitleHeight, w / 2, h - kTitleHeight};
    useColour(cr, kInk);
    if (document.truncated) {
        // A simulator that crashed left the end unwritten: say how far it goes.
        useColour(cr, kCutShort);
        drawText(cr, left.x + left.w / 2, left.y + 24,
                 "Track in plan view: the document is cut short, last second s=" +
                     std::to_string(document.lastSecond),
                 {15, true}, Align::Centre);
    } else {
        drawText(cr, left.x + left.w / 2, left.y + 24, "Track in plan view", {15, true},
                 Align::Centre);
    }
    drawPlan(cr, document, Rect{left.x, left.y + 32, left.w, left.h - 32});
    drawProfile(cr, document, right);
}

bool writePreview(const Document &document, const std::string &title, int width, int height,
                  const std::string &pngPath, std::string *error) {
    if (width < kMinWidth || height < kMinHeight || width > kMaxSide || height > kMaxSide) {
        if (error)
            *error = pngPath + ": picture size " + std::to_string(width) + " x " +
                     std::to_string(height) + " is outside " + std::to_string(kMinWidth) + " x " +
                     std::to_string(kMinHeight) + " to " + std::to_string(kMaxSide) + " x " +
                     std::to_string(kMaxSide);
        return false;
    }
    return picture::writePng(
        pngPath, width, height,
        [&](cairo_t *cr) { drawPreview(cr, document, title, width, height); }, error);
}

} // namespace view
