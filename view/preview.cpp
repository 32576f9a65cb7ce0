#include "preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "picture.h"

namespace view {

using navtrak::Document;
using navtrak::LandingSample;
using navtrak::LandingSegment;
using navtrak::Mark;
using navtrak::SegmentColour;
using navtrak::TrackPoint;
namespace {

constexpr double kMetresPerDegree = 6378137.0 * std::numbers::pi / 180.0; // WGS 84 equator
constexpr double kMetresPerFoot = 0.3048;
constexpr double kLandedFeet = 0.82; // the recorder's on-the-ground threshold
constexpr double kTitleHeight = 40;
constexpr double kLegendHeight = 118;
constexpr const char *kFont = "DejaVu Sans";

struct Rgb {
    double r, g, b;
};
constexpr Rgb kPaper{0.965, 0.957, 0.925};
constexpr Rgb kInk{0.12, 0.12, 0.14};
constexpr Rgb kGrid{0.86, 0.85, 0.81};
constexpr Rgb kTrackLine{0.55, 0.55, 0.58};
constexpr Rgb kMarkInk{0.10, 0.25, 0.62};

struct Box {
    double x, y, w, h;
};

void colour(cairo_t *cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }
void colour(cairo_t *cr, const double rgb[3]) { cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]); }

enum class Align { Left, Centre, Right };

// Text with its baseline at y; the anchor x is its left edge, middle or
// right edge.
void text(cairo_t *cr, double x, double y, const std::string &s, double size,
          Align align = Align::Left, bool bold = false) {
    const std::string valid = picture::validUtf8(s);
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, valid.c_str(), &e);
    double left = x;
    if (align == Align::Centre)
        left = x - e.x_advance / 2;
    else if (align == Align::Right)
        left = x - e.x_advance;
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, valid.c_str());
}

std::string format(const char *fmt, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}

// 1, 2 or 5 times a power of ten, about range / wanted.
double niceStep(double range, double wanted) {
    if (!(range > 0) || !std::isfinite(range))
        return 1;
    const double raw = range / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    return power * (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10);
}

// The multiples of step between lo and hi, none if there would be
// unreasonably many (a step lost in the precision of far-off values).
std::vector<double> ticks(double lo, double hi, double step) {
    std::vector<double> values;
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi) || (hi - lo) / step > 200)
        return values;
    for (double k = std::ceil(lo / step); k * step <= hi; ++k)
        values.push_back(k * step);
    return values;
}

std::string counted(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string metres(double m) {
    if (std::fabs(m) >= 1000)
        return format("%g km", m / 1000);
    return format("%g m", m);
}

// A local flat projection: metres east and north of a reference point.
struct Projection {
    double lat0 = 0, lon0 = 0, cosLat = 1;
    double east(double lon) const { return (lon - lon0) * cosLat * kMetresPerDegree; }
    double north(double lat) const { return (lat - lat0) * kMetresPerDegree; }
};

double distance(const LandingSample &a, const LandingSample &b) {
    const double cosLat = std::cos((a.lat + b.lat) / 2 * std::numbers::pi / 180);
    return std::hypot((b.lon - a.lon) * cosLat * kMetresPerDegree,
                      (b.lat - a.lat) * kMetresPerDegree);
}

struct Bounds {
    double minLat = std::numeric_limits<double>::infinity();
    double maxLat = -std::numeric_limits<double>::infinity();
    double minLon = std::numeric_limits<double>::infinity();
    double maxLon = -std::numeric_limits<double>::infinity();
    void add(double lat, double lon) {
        if (!std::isfinite(lat) || !std::isfinite(lon))
            return;
        minLat = std::min(minLat, lat);
        maxLat = std::max(maxLat, lat);
        minLon = std::min(minLon, lon);
        maxLon = std::max(maxLon, lon);
    }
    bool empty() const { return minLat > maxLat; }
};

// Screen position of a point of the map.
struct MapFrame {
    Projection projection;
    double scale = 1; // pixels per metre
    double cx = 0, cy = 0; // where the reference point is drawn
    double x(double lon) const { return cx + projection.east(lon) * scale; }
    double y(double lat) const { return cy - projection.north(lat) * scale; }
};

Bounds planBounds(const Document &doc) {
    Bounds b;
    for (const TrackPoint &p : doc.track)
        b.add(p.lat, p.lon);
    for (const Mark &m : doc.marks)
        b.add(m.lat, m.lon);
    for (const LandingSegment &s : doc.landing)
        for (const LandingSample &p : s.samples)
            b.add(p.lat, p.lon);
    return b;
}

Bounds landingBounds(const Document &doc) {
    Bounds b;
    for (const LandingSegment &s : doc.landing)
        for (const LandingSample &p : s.samples)
            b.add(p.lat, p.lon);
    return b;
}

// The frame that shows bounds in area, at least minimumMetres across so
// that a single point or a short flight still gets a readable scale.
MapFrame fitMap(Bounds b, const Box &area, double minimumMetres) {
    MapFrame f;
    if (b.empty())
        b.add(0, 0);
    f.projection.lat0 = (b.minLat + b.maxLat) / 2;
    f.projection.lon0 = (b.minLon + b.maxLon) / 2;
    f.projection.cosLat = std::max(0.01, std::cos(f.projection.lat0 * std::numbers::pi / 180));
    const double widthM =
        std::max(minimumMetres, f.projection.east(b.maxLon) - f.projection.east(b.minLon));
    const double heightM =
        std::max(minimumMetres, f.projection.north(b.maxLat) - f.projection.north(b.minLat));
    f.scale = std::min(area.w / widthM, area.h / heightM);
    f.cx = area.x + area.w / 2;
    f.cy = area.y + area.h / 2;
    return f;
}

void dot(cairo_t *cr, double x, double y, double radius, const double rgb[3]) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * std::numbers::pi);
    colour(cr, rgb);
    cairo_fill_preserve(cr);
    colour(cr, kInk, 0.8);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

bool isCheckpoint(const Mark &m) { return m.name.starts_with("CP"); }

void markSymbol(cairo_t *cr, double x, double y, bool checkpoint) {
    colour(cr, kMarkInk);
    if (checkpoint) {
        // a flag on a pole
        cairo_set_line_width(cr, 1.5);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y - 14);
        cairo_stroke(cr);
        cairo_move_to(cr, x, y - 14);
        cairo_line_to(cr, x + 9, y - 10.5);
        cairo_line_to(cr, x, y - 7);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else {
        // a camera: body and lens
        cairo_rectangle(cr, x - 6, y - 4, 12, 8);
        cairo_fill(cr);
        cairo_rectangle(cr, x - 2.5, y - 6, 5, 2);
        cairo_fill(cr);
        cairo_arc(cr, x, y, 2.3, 0, 2 * std::numbers::pi);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
    }
}

void drawScaleBar(cairo_t *cr, const MapFrame &f, const Box &area) {
    const double step = niceStep(area.w / 4 / f.scale, 1);
    const double px = step * f.scale;
    const double x0 = area.x + area.w - px - 16;
    const double y0 = area.y + area.h - 16;
    colour(cr, kPaper, 0.85);
    cairo_rectangle(cr, x0 - 8, y0 - 24, px + 20, 32);
    cairo_fill(cr);
    colour(cr, kInk);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, x0, y0 - 5);
    cairo_line_to(cr, x0, y0);
    cairo_line_to(cr, x0 + px, y0);
    cairo_line_to(cr, x0 + px, y0 - 5);
    cairo_stroke(cr);
    text(cr, x0 + px / 2, y0 - 8, metres(step), 12, Align::Centre);
}

void drawNorthArrow(cairo_t *cr, const Box &area) {
    const double x = area.x + area.w - 24, y = area.y + 16;
    colour(cr, kInk);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 7, y + 22);
    cairo_line_to(cr, x, y + 17);
    cairo_line_to(cr, x - 7, y + 22);
    cairo_close_path(cr);
    cairo_fill(cr);
    text(cr, x, y + 36, "N", 12, Align::Centre, true);
}

void drawGrid(cairo_t *cr, const MapFrame &f, const Box &area) {
    const double step = niceStep(area.w / f.scale, 6);
    colour(cr, kGrid);
    cairo_set_line_width(cr, 1);
    const double eastLo = (area.x - f.cx) / f.scale;
    const double eastHi = (area.x + area.w - f.cx) / f.scale;
    for (const double e : ticks(eastLo, eastHi, step)) {
        const double x = f.cx + e * f.scale;
        cairo_move_to(cr, std::round(x) + 0.5, area.y);
        cairo_line_to(cr, std::round(x) + 0.5, area.y + area.h);
    }
    const double northLo = -(area.y + area.h - f.cy) / f.scale;
    const double northHi = -(area.y - f.cy) / f.scale;
    for (const double n : ticks(northLo, northHi, step)) {
        const double y = f.cy - n * f.scale;
        cairo_move_to(cr, area.x, std::round(y) + 0.5);
        cairo_line_to(cr, area.x + area.w, std::round(y) + 0.5);
    }
    cairo_stroke(cr);
}

void legendLine(cairo_t *cr, double x, double y, const double rgb[3], const std::string &label) {
    colour(cr, rgb);
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, x, y - 4);
    cairo_line_to(cr, x + 22, y - 4);
    cairo_stroke(cr);
    colour(cr, kInk);
    text(cr, x + 30, y, label, 12);
}

constexpr double kBlue[3] = {0.0, 0.0, 1.0};
constexpr double kRed[3] = {1.0, 0.0, 0.0};
constexpr double kGreen[3] = {0.0, 0.667, 0.0};

void drawPlanLegend(cairo_t *cr, const Document &doc, const Box &area) {
    std::map<std::string, int> codes;
    for (const TrackPoint &p : doc.track)
        ++codes[p.code];
    double x = area.x + 14, y = area.y + 22;
    text(cr, x, y, "En-route points by code", 12, Align::Left, true);
    y += 20;
    const double column = 280;
    int row = 0;
    for (const auto &[code, count] : codes) {
        const CodeStyle style = codeStyle(code);
        dot(cr, x + 6, y - 4, 4.5, style.rgb);
        colour(cr, kInk);
        text(cr, x + 18, y, code + "  " + style.meaning + " (" + std::to_string(count) + ")", 11);
        y += 18;
        if (++row == 4) {
            row = 0;
            x += column;
            y = area.y + 42;
        }
    }
    if (codes.empty()) {
        colour(cr, kInk);
        text(cr, x, y, "none in this document", 12);
    }
    // Symbols, in a column of their own at the right.
    const double sx = area.x + area.w - 190;
    double sy = area.y + 22;
    markSymbol(cr, sx + 8, sy - 4, false);
    colour(cr, kInk);
    text(cr, sx + 24, sy, "photo (its number)", 12);
    sy += 22;
    markSymbol(cr, sx + 6, sy + 3, true);
    colour(cr, kInk);
    text(cr, sx + 24, sy, "checkpoint verdict", 12);
    sy += 22;
    legendLine(cr, sx, sy, kBlue, "landing, in the air");
    sy += 18;
    legendLine(cr, sx, sy, kRed, "first contact");
    sy += 18;
    legendLine(cr, sx, sy, kGreen, "landing, on the ground");
}

// A label beside the point at (x, y), moved to its left when it would leave
// the area on the right.
void labelBeside(cairo_t *cr, double x, double y, const std::string &label, double size,
                 const Box &area, bool bold, Rgb ink, bool backed) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    const std::string valid = picture::validUtf8(label);
    cairo_text_extents_t e;
    cairo_text_extents(cr, valid.c_str(), &e);
    double left = x + 10;
    if (left + e.x_advance > area.x + area.w - 4)
        left = x - 10 - e.x_advance;
    if (backed) {
        colour(cr, kPaper, 0.8);
        cairo_rectangle(cr, left - 3, y - size - 1, e.x_advance + 6, size + 5);
        cairo_fill(cr);
    }
    colour(cr, ink);
    text(cr, left, y, label, size, Align::Left, bold);
}

// The landing in f, sample by sample as in the profile: each step in the
// colour of the sample it reaches, except the step into the first-contact
// marker, which is drawn as a dot of its own.
void drawLandingPlan(cairo_t *cr, const Document &doc, const MapFrame &f, double lineWidth) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, lineWidth);
    const LandingSample *previous = nullptr;
    const LandingSegment *previousSegment = nullptr;
    for (const LandingSegment &s : doc.landing)
        for (const LandingSample &p : s.samples) {
            const bool intoMarker = s.colour == SegmentColour::Red;
            colour(cr, (intoMarker && previousSegment ? previousSegment : &s)->rgb);
            if (previous) {
                cairo_move_to(cr, f.x(previous->lon), f.y(previous->lat));
                cairo_line_to(cr, f.x(p.lon), f.y(p.lat));
                cairo_stroke(cr);
            } else {
                cairo_new_sub_path(cr);
                cairo_arc(cr, f.x(p.lon), f.y(p.lat), lineWidth / 2, 0, 2 * std::numbers::pi);
                cairo_fill(cr);
            }
            previous = &p;
            previousSegment = &s;
        }
    for (const LandingSegment &s : doc.landing) {
        if (s.colour != SegmentColour::Red)
            continue;
        for (const LandingSample &p : s.samples) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, f.x(p.lon), f.y(p.lat), lineWidth + 1.5, 0, 2 * std::numbers::pi);
            colour(cr, s.rgb);
            cairo_fill_preserve(cr);
            colour(cr, kInk, 0.8);
            cairo_set_line_width(cr, 0.8);
            cairo_stroke(cr);
            cairo_set_line_width(cr, lineWidth);
        }
    }
}

// The landing is a few hundred metres long on a map of kilometres: a strip
// under the profile shows it in plan view at its own scale, north up.
void drawLandingInset(cairo_t *cr, const Document &doc, const Box &inset) {
    const Bounds b = landingBounds(doc);
    if (b.empty())
        return;
    colour(cr, kPaper);
    cairo_rectangle(cr, inset.x, inset.y, inset.w, inset.h);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_rectangle(cr, inset.x, inset.y, inset.w, inset.h);
    cairo_clip(cr);
    const MapFrame f = fitMap(b, Box{inset.x + 20, inset.y + 26, inset.w - 40, inset.h - 56}, 40);
    drawGrid(cr, f, inset);
    for (const TrackPoint &p : doc.track)
        dot(cr, f.x(p.lon), f.y(p.lat), 3.5, codeStyle(p.code).rgb);
    drawLandingPlan(cr, doc, f, 3.5);
    drawScaleBar(cr, f, inset);
    colour(cr, kInk);
    text(cr, inset.x + 6, inset.y + 15, "Landing in plan view, north up", 11, Align::Left, true);
    cairo_restore(cr);
    colour(cr, kInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, inset.x + 0.5, inset.y + 0.5, inset.w - 1, inset.h - 1);
    cairo_stroke(cr);
}

void drawPlan(cairo_t *cr, const Document &doc, const Box &panel) {
    const Box mapBox{panel.x + 10, panel.y + 8, panel.w - 20, panel.h - kLegendHeight - 16};
    colour(cr, kPaper);
    cairo_rectangle(cr, mapBox.x, mapBox.y, mapBox.w, mapBox.h);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_rectangle(cr, mapBox.x, mapBox.y, mapBox.w, mapBox.h);
    cairo_clip(cr);

    const Box inner{mapBox.x + 40, mapBox.y + 40, mapBox.w - 80, mapBox.h - 80};
    const MapFrame f = fitMap(planBounds(doc), inner, 200);
    drawGrid(cr, f, mapBox);

    // the track, in the order the points were written
    if (doc.track.size() > 1) {
        colour(cr, kTrackLine);
        cairo_set_line_width(cr, 1.2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, f.x(doc.track.front().lon), f.y(doc.track.front().lat));
        for (const TrackPoint &p : doc.track)
            cairo_line_to(cr, f.x(p.lon), f.y(p.lat));
        cairo_stroke(cr);
    }
    for (const TrackPoint &p : doc.track)
        dot(cr, f.x(p.lon), f.y(p.lat), 3.5, codeStyle(p.code).rgb);
    drawLandingPlan(cr, doc, f, 3.5);

    for (const Mark &m : doc.marks)
        markSymbol(cr, f.x(m.lon), f.y(m.lat), isCheckpoint(m));
    for (const Mark &m : doc.marks)
        labelBeside(cr, f.x(m.lon), f.y(m.lat) - 6, m.name, 12, mapBox, true, kMarkInk, true);
    if (!doc.track.empty()) {
        const TrackPoint &first = doc.track.front();
        const TrackPoint &last = doc.track.back();
        labelBeside(cr, f.x(first.lon), f.y(first.lat) + 16, "t=" + first.time, 11, mapBox, false,
                    kInk, false);
        if (doc.track.size() > 1)
            labelBeside(cr, f.x(last.lon), f.y(last.lat) - 8, "t=" + last.time, 11, mapBox,
                        false, kInk, false);
    }

    drawScaleBar(cr, f, mapBox);
    drawNorthArrow(cr, mapBox);
    cairo_restore(cr);

    colour(cr, kInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, mapBox.x + 0.5, mapBox.y + 0.5, mapBox.w - 1, mapBox.h - 1);
    cairo_stroke(cr);

    drawPlanLegend(cr, doc, Box{panel.x + 10, mapBox.y + mapBox.h + 6, panel.w - 20, kLegendHeight});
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

void drawProfile(cairo_t *cr, const Document &doc, const Box &panel) {
    constexpr double kInsetHeight = 170;
    const Box plot{panel.x + 78, panel.y + 44, panel.w - 78 - 78,
                   panel.h - 44 - 50 - kInsetHeight - 86};
    colour(cr, kInk);
    text(cr, panel.x + panel.w / 2, panel.y + 24, "Landing profile: height over the runway", 15,
         Align::Centre, true);

    const std::vector<ProfilePoint> points = profileOf(doc);
    colour(cr, kPaper);
    cairo_rectangle(cr, plot.x, plot.y, plot.w, plot.h);
    cairo_fill(cr);
    if (points.empty()) {
        colour(cr, kInk);
        text(cr, plot.x + plot.w / 2, plot.y + plot.h / 2, "no landing in this document", 14,
             Align::Centre);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, plot.x + 0.5, plot.y + 0.5, plot.w - 1, plot.h - 1);
        cairo_stroke(cr);
        return;
    }

    double maxDistance = 10, low = 0, high = 2;
    for (const ProfilePoint &p : points) {
        maxDistance = std::max(maxDistance, p.distance);
        low = std::min(low, p.height);
        high = std::max(high, p.height);
    }
    const double pad = (high - low) * 0.08;
    low -= pad;
    high += pad;
    auto px = [&](double d) { return plot.x + d / maxDistance * plot.w; };
    auto py = [&](double h) { return plot.y + plot.h - (h - low) / (high - low) * plot.h; };

    // grid and axes: metres along, feet on the left, metres on the right
    cairo_set_line_width(cr, 1);
    const double xStep = niceStep(maxDistance, 8);
    for (const double d : ticks(0, maxDistance * (1 + 1e-12), xStep)) {
        colour(cr, kGrid);
        cairo_move_to(cr, std::round(px(d)) + 0.5, plot.y);
        cairo_line_to(cr, std::round(px(d)) + 0.5, plot.y + plot.h);
        cairo_stroke(cr);
        colour(cr, kInk);
        text(cr, px(d), plot.y + plot.h + 16, format("%g", d), 11, Align::Centre);
    }
    text(cr, plot.x + plot.w / 2, plot.y + plot.h + 36,
         "distance travelled from the first landing sample (m)", 12, Align::Centre);
    const double feetStep = niceStep(high - low, 8);
    for (const double h : ticks(low, high, feetStep)) {
        colour(cr, kGrid);
        cairo_move_to(cr, plot.x, std::round(py(h)) + 0.5);
        cairo_line_to(cr, plot.x + plot.w, std::round(py(h)) + 0.5);
        cairo_stroke(cr);
        colour(cr, kInk);
        text(cr, plot.x - 6, py(h) + 4, format("%g", std::fabs(h) < 1e-9 ? 0.0 : h), 11, Align::Right);
    }
    const double metreStep = niceStep((high - low) * kMetresPerFoot, 8);
    for (const double m : ticks(low * kMetresPerFoot, high * kMetresPerFoot, metreStep)) {
        const double y = py(m / kMetresPerFoot);
        colour(cr, kInk);
        cairo_move_to(cr, plot.x + plot.w, y);
        cairo_line_to(cr, plot.x + plot.w + 5, y);
        cairo_stroke(cr);
        text(cr, plot.x + plot.w + 8, y + 4, format("%g", std::fabs(m) < 1e-9 ? 0.0 : m), 11);
    }
    cairo_save(cr);
    cairo_translate(cr, plot.x - 52, plot.y + plot.h / 2);
    cairo_rotate(cr, -std::numbers::pi / 2);
    text(cr, 0, 0, "height over the runway (ft)", 12, Align::Centre);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, plot.x + plot.w + 56, plot.y + plot.h / 2);
    cairo_rotate(cr, std::numbers::pi / 2);
    text(cr, 0, 0, "height over the runway (m)", 12, Align::Centre);
    cairo_restore(cr);

    cairo_save(cr);
    cairo_rectangle(cr, plot.x, plot.y, plot.w, plot.h);
    cairo_clip(cr);
    // the runway and the landed threshold
    colour(cr, kInk);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, plot.x, py(0));
    cairo_line_to(cr, plot.x + plot.w, py(0));
    cairo_stroke(cr);
    const double dashes[] = {6, 4};
    cairo_set_dash(cr, dashes, 2, 0);
    colour(cr, kTrackLine);
    cairo_move_to(cr, plot.x, py(kLandedFeet));
    cairo_line_to(cr, plot.x + plot.w, py(kLandedFeet));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    text(cr, plot.x + plot.w - 6, py(kLandedFeet) - 4, "0.82 ft (25 cm)", 11, Align::Right);

    // Sample by sample, each step in the colour of the sample it reaches;
    // the step into the first-contact marker keeps the colour before it, so
    // that the marker stays one point.
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (size_t i = 1; i < points.size(); ++i) {
        const bool intoMarker = points[i].segment->colour == SegmentColour::Red;
        colour(cr, (intoMarker ? points[i - 1] : points[i]).segment->rgb);
        cairo_move_to(cr, px(points[i - 1].distance), py(points[i - 1].height));
        cairo_line_to(cr, px(points[i].distance), py(points[i].height));
        cairo_stroke(cr);
    }
    const double dotRadius = points.size() > 400 ? 1.2 : 2.5;
    for (const ProfilePoint &p : points) {
        colour(cr, p.segment->rgb);
        cairo_new_sub_path(cr);
        cairo_arc(cr, px(p.distance), py(p.height), dotRadius, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    }
    cairo_restore(cr);

    // the first-contact marker: a red triangle pointing at the sample
    for (const ProfilePoint &p : points) {
        if (p.segment->colour != SegmentColour::Red)
            continue;
        const double x = px(p.distance), y = py(p.height);
        colour(cr, p.segment->rgb);
        cairo_set_line_width(cr, 1);
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_move_to(cr, x, plot.y);
        cairo_line_to(cr, x, plot.y + plot.h);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_move_to(cr, x, y - 4);
        cairo_line_to(cr, x - 7, y - 18);
        cairo_line_to(cr, x + 7, y - 18);
        cairo_close_path(cr);
        cairo_fill(cr);
        text(cr, x + 10, plot.y + 16,
             "first contact at " + format("%.0f m", p.distance) + ", " +
                 format("%.1f ft", p.height),
             12, Align::Left, true);
    }

    colour(cr, kInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, plot.x + 0.5, plot.y + 0.5, plot.w - 1, plot.h - 1);
    cairo_stroke(cr);

    drawLandingInset(cr, doc, Box{plot.x, plot.y + plot.h + 48, plot.w, kInsetHeight - 8});

    // legend and figures
    const double lx = plot.x;
    double ly = plot.y + plot.h + 48 + kInsetHeight + 14;
    legendLine(cr, lx, ly, kBlue, "in the air: more than 0.82 ft (25 cm) over the runway");
    ly += 18;
    legendLine(cr, lx, ly, kRed, "first contact: the first sample less than 0.2 ft over it");
    ly += 18;
    legendLine(cr, lx, ly, kGreen, "on the ground: less than 0.82 ft over it");
    ly += 22;
    colour(cr, kInk);
    text(cr, lx, ly,
         counted(points.size(), "sample", "samples") + " in " +
             counted(doc.landing.size(), "segment", "segments") + " over " +
             format("%.0f m", points.back().distance),
         12);
}

} // namespace

CodeStyle codeStyle(const std::string &code) {
    static const std::map<std::string, Rgb> palette = {
        {"000", {0.25, 0.25, 0.27}}, {"100", {1.00, 0.50, 0.05}}, {"010", {0.58, 0.40, 0.74}},
        {"001", {0.89, 0.35, 0.70}}, {"110", {0.55, 0.34, 0.29}}, {"101", {0.74, 0.74, 0.13}},
        {"011", {0.09, 0.75, 0.81}}, {"111", {0.55, 0.00, 0.00}},
    };
    CodeStyle style{{0.7, 0.7, 0.7}, "unknown code"};
    if (code.size() != 4)
        return style;
    const auto it = palette.find(code.substr(1));
    if (it == palette.end())
        return style;
    style.rgb[0] = it->second.r;
    style.rgb[1] = it->second.g;
    style.rgb[2] = it->second.b;
    std::string meaning;
    auto add = [&meaning](const char *flag) {
        meaning += meaning.empty() ? flag : std::string(" + ") + flag;
    };
    if (code[1] == '1')
        add("below 500 ft");
    if (code[2] == '1')
        add("external view");
    if (code[3] == '1')
        add("pause");
    if (meaning.empty())
        meaning = "normal";
    if (code[0] != '0')
        meaning += std::string(", version ") + code[0];
    style.meaning = meaning;
    return style;
}

void drawPreview(cairo_t *cr, const Document &document, const std::string &title, int width,
                 int height) {
    const double w = width, h = height;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    colour(cr, kInk);
    cairo_rectangle(cr, 0, 0, w, kTitleHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    int photos = 0, checkpoints = 0;
    for (const Mark &m : document.marks)
        ++(isCheckpoint(m) ? checkpoints : photos);
    text(cr, 14, 26, "Navtrak: " + (document.name.empty() ? title : document.name), 16,
         Align::Left, true);
    text(cr, w - 14, 26,
         title + "   " + counted(document.track.size(), "track point", "track points") + ", " +
             counted(size_t(photos), "photo", "photos") + ", " +
             counted(size_t(checkpoints), "checkpoint", "checkpoints"),
         13, Align::Right);

    const Box left{0, kTitleHeight, w / 2, h - kTitleHeight};
    const Box right{w / 2, kTitleHeight, w / 2, h - kTitleHeight};
    colour(cr, kInk);
    text(cr, left.x + left.w / 2, left.y + 24, "Track in plan view", 15, Align::Centre, true);
    drawPlan(cr, document, Box{left.x, left.y + 32, left.w, left.h - 32});
    drawProfile(cr, document, right);
}

bool writePreview(const Document &document, const std::string &title, int width, int height,
                  const std::string &pngPath, std::string *error) {
    if (width < kMinWidth || height < kMinHeight || width > kMaxSide || height > kMaxSide) {
        if (error)
            *error = pngPath + ": picture size " + std::to_string(width) + " x " +
                     std::to_string(height) + " is outside " + std::to_string(kMinWidth) +
                     " x " + std::to_string(kMinHeight) + " to " + std::to_string(kMaxSide) +
                     " x " + std::to_string(kMaxSide);
        return false;
    }
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t *cr = cairo_create(surface);
    drawPreview(cr, document, title, width, height);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    bool ok = false;
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = pngPath + ": cannot draw the preview: " + cairo_status_to_string(status);
    } else {
        ok = picture::savePng(surface, pngPath, error);
    }
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace view
