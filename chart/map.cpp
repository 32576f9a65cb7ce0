#include "map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <tuple>

namespace chart {

using navtrak::Document;
using navtrak::LandingSample;
using navtrak::LandingSegment;
using navtrak::Mark;
using navtrak::SegmentColour;
using navtrak::TrackPoint;
using picture::Align;
using picture::Font;
using picture::useColour;

namespace {

constexpr double kDotRadius = 3.5;
// Track points closer than this on the page, as a median, would merge into
// one smear of dots whose outlines hide their colours: the track is then
// drawn as a line coloured by code.
constexpr double kCrowdedSpacing = 1.5 * kDotRadius;
constexpr Rgb kTrackLine{0.55, 0.55, 0.58};
constexpr const char *kNormal = "0000";

void circle(cairo_t *cr, double x, double y, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * std::numbers::pi);
}

void dot(cairo_t *cr, double x, double y, double radius, const double rgb[3], double unit) {
    circle(cr, x, y, radius);
    useRgb(cr, rgb);
    cairo_fill_preserve(cr);
    useColour(cr, kInk, 0.8);
    cairo_set_line_width(cr, 0.8 * unit);
    cairo_stroke(cr);
}

// A figure of the scale bar, "%g UNIT", with the page's decimal point.
std::string scaleFigure(double value, const char *unit, char decimalPoint) {
    std::string figure = formatNumber("%g ", value) + unit;
    std::replace(figure.begin(), figure.end(), '.', decimalPoint);
    return figure;
}

std::string metresText(double m, char decimalPoint) {
    if (std::fabs(m) >= 1000)
        return scaleFigure(m / 1000, "km", decimalPoint);
    return scaleFigure(m, "m", decimalPoint);
}

bool finite(double lat, double lon) { return std::isfinite(lat) && std::isfinite(lon); }

// What one drawing of a map shows, and how.
struct Scene {
    cairo_t *cr;
    const Document &document;
    const Overlay &overlay;
    Rect area;
    MapStyle style;
    Projection at;
    std::vector<LabelRequest> labels;
    std::vector<std::string> texts; // of labels, same order
    std::vector<double> ascents;    // of labels' font, same order
    std::vector<Rgb> inks;          // of labels, same order
    std::vector<Rect> obstacles;
    // The lines drawn (track and landing), for the labels to keep clear of.
    std::vector<Run> drawn;
    std::vector<double> drawnHalf; // half the width of each run drawn

    double u(double size) const { return size * style.unit; }
    // Asks for a label of text at (x, y); none for a point outside the area,
    // whose leader would come from nowhere. A text wider than half the map
    // gives up its end.
    void label(double x, double y, const std::string &text, Rgb ink, bool optional) {
        if (!(x >= area.x && x <= area.x + area.w && y >= area.y && y <= area.y + area.h))
            return;
        const std::string shown = picture::fitText(cr, text, labelFont(), area.w / 2 - u(6));
        if (shown.empty())
            return;
        const picture::TextExtent e = picture::measureText(cr, shown, labelFont());
        labels.push_back({x, y, e.width + u(6), e.height() + u(2), optional});
        ascents.push_back(e.ascent);
        texts.push_back(shown);
        inks.push_back(ink);
    }
    void drew(const std::vector<Run> &runs, double half) {
        drawn.insert(drawn.end(), runs.begin(), runs.end());
        drawnHalf.insert(drawnHalf.end(), runs.size(), half);
    }
    Font labelFont() const { return {u(kLabelSize), true}; }
};

void drawGrid(const Scene &s) {
    cairo_t *cr = s.cr;
    const Projection &f = s.at;
    const Rect &area = s.area;
    const double step = niceStep(area.w / f.scale, 6);
    useColour(cr, kGrid);
    cairo_set_line_width(cr, s.u(1));
    for (const double e :
         ticks((area.x - f.cx) / f.scale, (area.x + area.w - f.cx) / f.scale, step)) {
        const double x = f.cx + e * f.scale;
        cairo_move_to(cr, x, area.y);
        cairo_line_to(cr, x, area.y + area.h);
    }
    for (const double n :
         ticks(-(area.y + area.h - f.cy) / f.scale, -(area.y - f.cy) / f.scale, step)) {
        const double y = f.cy - n * f.scale;
        cairo_move_to(cr, area.x, y);
        cairo_line_to(cr, area.x + area.w, y);
    }
    cairo_stroke(cr);
}

// The scale bar at the bottom right, over paper: from one origin, a step of
// about a quarter of the map in nautical miles ticked above a line and one
// in kilometres (metres below 1 km) ticked under it; or one step in metres
// alone, ticked above. Each step's figure is centred on its own length.
void drawScaleBar(Scene &s) {
    struct Step {
        double px;
        std::string figure;
        double tick; // units, down from the line (up when negative)
        double baseline;
        double width = 0; // of the figure
    };
    cairo_t *cr = s.cr;
    const double about = s.area.w / 4 / s.at.scale; // metres
    const double metres = niceStep(about, 1);
    std::vector<Step> steps;
    if (s.style.nauticalMiles) {
        const double miles = niceStep(about / kMetresPerNm, 1);
        steps.push_back({miles * kMetresPerNm * s.at.scale,
                         scaleFigure(miles, "NM", s.style.decimalPoint), -s.u(5), -s.u(8)});
        steps.push_back(
            {metres * s.at.scale, metresText(metres, s.style.decimalPoint), s.u(5), s.u(17)});
    } else {
        steps.push_back(
            {metres * s.at.scale, metresText(metres, s.style.decimalPoint), -s.u(5), -s.u(8)});
    }
    const Font font{s.u(11)};
    double left = 0, right = 0; // of the line and the figures, from the origin
    for (Step &step : steps) {
        step.width = picture::measureText(cr, step.figure, font).width;
        left = std::min(left, (step.px - step.width) / 2);
        right = std::max({right, step.px, (step.px + step.width) / 2});
    }
    const double x0 = s.area.x + s.area.w - s.u(12) - right;
    const double y0 = s.area.y + s.area.h - (steps.size() > 1 ? s.u(26) : s.u(12));
    const Rect box{x0 + left - s.u(8), y0 - s.u(24), right - left + s.u(20),
                   steps.size() > 1 ? s.u(48) : s.u(30)};
    useColour(cr, kPaper, 0.85);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_fill(cr);
    useColour(cr, kInk);
    cairo_set_line_width(cr, s.u(2));
    double longest = 0;
    for (const Step &step : steps) {
        longest = std::max(longest, step.px);
        for (const double x : {x0, x0 + step.px}) {
            cairo_move_to(cr, x, y0 + step.tick);
            cairo_line_to(cr, x, y0);
        }
    }
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x0 + longest, y0);
    cairo_stroke(cr);
    for (const Step &step : steps)
        picture::drawText(cr, x0 + step.px / 2, y0 + step.baseline, step.figure, font,
                          Align::Centre);
    s.obstacles.push_back(box);
}

void drawNorthArrow(Scene &s) {
    cairo_t *cr = s.cr;
    const double x = s.area.x + s.area.w - s.u(20), y = s.area.y + s.u(10);
    useColour(cr, kInk);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + s.u(7), y + s.u(22));
    cairo_line_to(cr, x, y + s.u(17));
    cairo_line_to(cr, x - s.u(7), y + s.u(22));
    cairo_close_path(cr);
    cairo_fill(cr);
    picture::drawText(cr, x, y + s.u(36), "N", {s.u(12), true}, Align::Centre);
    s.obstacles.push_back({x - s.u(10), y - s.u(2), s.u(20), s.u(42)});
}

// Points closer than this on the page, in units, are one point to the eye.
constexpr double kThinning = 0.3;
// More track points than this shown on a map are drawn as a line whatever
// their spacing: dots would cover the map.
constexpr size_t kMostDots = 4000;

// The codes of the track as the styles of its points: the index of each
// point's code among the codes of the track.
struct TrackOnPage {
    std::vector<PagePoint> points;
    std::vector<std::string> codes; // by style
};

TrackOnPage trackOnPage(const Scene &s) {
    TrackOnPage t;
    std::map<std::string, int> styles;
    t.points.reserve(s.document.track.size());
    for (const TrackPoint &p : s.document.track) {
        const auto [it, added] = styles.try_emplace(p.code, int(t.codes.size()));
        if (added)
            t.codes.push_back(p.code);
        t.points.push_back({s.at.x(p.lon), s.at.y(p.lat), it->second});
    }
    return t;
}

bool inside(const PagePoint &p, const Rect &area) {
    return p.x >= area.x && p.x <= area.x + area.w && p.y >= area.y && p.y <= area.y + area.h;
}

// The median distance on the page between consecutive track points, of the
// steps that reach into the area, and how many points lie in it.
double medianSpacing(const std::vector<PagePoint> &points, const Rect &area, size_t *shown) {
    std::vector<double> gaps;
    *shown = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!inside(points[i], area))
            continue;
        ++*shown;
        if (i > 0)
            gaps.push_back(
                std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y));
    }
    if (gaps.empty())
        return std::numeric_limits<double>::infinity();
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}

void addRun(cairo_t *cr, const Run &r) {
    cairo_move_to(cr, r.points.front().x, r.points.front().y);
    for (size_t i = 1; i < r.points.size(); ++i)
        cairo_line_to(cr, r.points[i].x, r.points[i].y);
}

// The track as a line coloured by code: each step in the colour of the
// point it reaches. Normal steps first, so that the short runs of a pause or
// of a look outside lie on top, with round caps that keep even one second
// visible.
void drawTrackLine(Scene &s, const TrackOnPage &t) {
    cairo_t *cr = s.cr;
    cairo_set_line_width(cr, s.u(3));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const std::vector<Run> runs = visibleRuns(t.points, s.area, s.u(1.5), s.u(kThinning));
    for (const bool normal : {true, false})
        for (const Run &r : runs) {
            const std::string &code = t.codes[size_t(r.style)];
            if ((code == kNormal) != normal)
                continue;
            addRun(cr, r);
            useRgb(cr, codeStyle(code).rgb);
            cairo_stroke(cr);
        }
    s.drew(runs, s.u(kDotRadius));
    if (t.points.size() == 1 && inside(t.points[0], s.area))
        dot(cr, t.points[0].x, t.points[0].y, s.u(kDotRadius), codeStyle(t.codes[0]).rgb,
            s.style.unit);
}

// The track as one dot a second on a thin line.
void drawTrackDots(Scene &s, const TrackOnPage &t) {
    cairo_t *cr = s.cr;
    std::vector<PagePoint> plain = t.points;
    for (PagePoint &p : plain)
        p.style = 0;
    const std::vector<Run> runs = visibleRuns(plain, s.area, s.u(0.6), s.u(kThinning));
    useColour(cr, kTrackLine);
    cairo_set_line_width(cr, s.u(1.2));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const Run &r : runs)
        addRun(cr, r);
    cairo_stroke(cr);
    s.drew(runs, s.u(kDotRadius));
    const double radius = s.u(kDotRadius);
    for (const PagePoint &p : visibleDots(t.points, s.area, radius + s.u(0.8), s.u(kThinning)))
        dot(cr, p.x, p.y, radius, codeStyle(t.codes[size_t(p.style)]).rgb, s.style.unit);
}

void drawTrack(Scene &s) {
    const TrackOnPage t = trackOnPage(s);
    size_t shown = 0;
    const double spacing = medianSpacing(t.points, s.area, &shown);
    if (spacing < s.u(kCrowdedSpacing) || shown > kMostDots)
        drawTrackLine(s, t);
    else
        drawTrackDots(s, t);
}

// A round interval between the times shown along the track: about a dozen
// over the seconds recorded, never closer than a minute.
int timeInterval(const std::vector<TrackPoint> &track) {
    long long first = -1, last = -1;
    for (const TrackPoint &p : track)
        if (p.seconds >= 0) {
            first = first < 0 ? p.seconds : std::min<long long>(first, p.seconds);
            last = std::max<long long>(last, p.seconds);
        }
    const long long span = last - first;
    for (const int interval : {60, 120, 300, 600, 900, 1800, 3600, 7200})
        if (span / interval <= 12)
            return interval;
    // Whole hours, a dozen of them over a recording whose seconds reach
    // further than a day.
    return int((span / 12 / 3600 + 1) * 3600);
}

std::string clock(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 3600, seconds / 60 % 60);
    return text;
}

// The points of the track at the round times shown along it, the first of
// each time only: at most a dozen or so, however the seconds go.
std::vector<const TrackPoint *> timePoints(const std::vector<TrackPoint> &track) {
    std::vector<const TrackPoint *> points;
    std::set<int> seen;
    const int interval = timeInterval(track);
    for (size_t i = 1; i + 1 < track.size(); ++i)
        if (track[i].seconds > 0 && track[i].seconds % interval == 0 &&
            seen.insert(track[i].seconds).second)
            points.push_back(&track[i]);
    return points;
}

// A small ring round each round time, drawn under the track so that the
// track keeps its colours and the ring shows beside it.
void drawTimeRings(const Scene &s) {
    if (!s.style.times)
        return;
    useColour(s.cr, kInk);
    cairo_set_line_width(s.cr, s.u(1.5));
    for (const TrackPoint *p : timePoints(s.document.track)) {
        circle(s.cr, s.at.x(p->lon), s.at.y(p->lat), s.u(4.5));
        cairo_stroke(s.cr);
    }
}

// Start and end of the track labelled with their times, and the round times
// between them, their labels optional.
void addTimes(Scene &s) {
    const std::vector<TrackPoint> &track = s.document.track;
    if (track.empty())
        return;
    auto at = [&s](const TrackPoint &p, const std::string &text, bool optional) {
        s.label(s.at.x(p.lon), s.at.y(p.lat), text, kInk, optional);
    };
    // The ends with their t= as the document writes it, when it writes one.
    auto atEnd = [&at](const TrackPoint &p) {
        if (!p.time.empty())
            at(p, "t=" + p.time, false);
    };
    atEnd(track.front());
    if (track.size() > 1)
        atEnd(track.back());
    if (!s.style.times)
        return;
    for (const TrackPoint *p : timePoints(track))
        at(*p, clock(p->seconds), true);
}

// The landing: each step in the colour of the sample it reaches, except the
// step into the first-contact marker, which keeps the colour before it; a
// run of steps of one colour is one path, round at its joins as at its ends.
// The marker itself is a dot of its own on top.
void drawLanding(Scene &s, double lineWidth) {
    cairo_t *cr = s.cr;
    std::vector<const LandingSegment *> colours; // by style: the segment giving the colour
    std::map<std::array<double, 3>, int> styles;
    auto styleOf = [&colours, &styles](const LandingSegment *seg) {
        const auto [it, added] =
            styles.try_emplace({seg->rgb[0], seg->rgb[1], seg->rgb[2]}, int(colours.size()));
        if (added)
            colours.push_back(seg);
        return it->second;
    };
    std::vector<PagePoint> line, markers;
    const LandingSegment *previousSegment = nullptr;
    for (const LandingSegment &seg : s.document.landing) {
        const bool intoMarker = seg.colour == SegmentColour::Red;
        const int own = styleOf(&seg);
        for (const LandingSample &p : seg.samples) {
            const int style = intoMarker && previousSegment ? styleOf(previousSegment) : own;
            line.push_back({s.at.x(p.lon), s.at.y(p.lat), style});
            if (intoMarker)
                markers.push_back({line.back().x, line.back().y, own});
            previousSegment = &seg;
        }
    }
    if (line.empty())
        return;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, lineWidth);
    if (inside(line.front(), s.area)) {
        // the first sample, which no step reaches, in the colour it has
        for (const LandingSegment &seg : s.document.landing)
            if (!seg.samples.empty()) {
                useRgb(cr, seg.rgb);
                break;
            }
        circle(cr, line.front().x, line.front().y, lineWidth / 2);
        cairo_fill(cr);
    }
    const std::vector<Run> runs = visibleRuns(line, s.area, lineWidth / 2, s.u(kThinning));
    for (const Run &r : runs) {
        addRun(cr, r);
        useRgb(cr, colours[size_t(r.style)]->rgb);
        cairo_stroke(cr);
    }
    s.drew(runs, s.u(kDotRadius));
    const double radius = lineWidth + s.u(1.5);
    for (const PagePoint &p : visibleDots(markers, s.area, radius + s.u(0.8), s.u(kThinning)))
        dot(cr, p.x, p.y, radius, colours[size_t(p.style)]->rgb, s.style.unit);
}

void drawOverlayLines(const Scene &s) {
    cairo_t *cr = s.cr;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const OverlayLine &l : s.overlay.lines) {
        if (!finite(l.a.lat, l.a.lon) || !finite(l.b.lat, l.b.lon))
            continue;
        useColour(cr, l.colour);
        cairo_set_line_width(cr, s.u(l.width));
        const double dashes[] = {s.u(5), s.u(3)};
        cairo_set_dash(cr, dashes, l.dashed ? 2 : 0, 0);
        cairo_move_to(cr, s.at.x(l.a.lon), s.at.y(l.a.lat));
        cairo_line_to(cr, s.at.x(l.b.lon), s.at.y(l.b.lat));
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
}

void addLanding(const Document &document, std::vector<LatLon> *places) {
    for (const LandingSegment &seg : document.landing)
        for (const LandingSample &p : seg.samples)
            places->push_back({p.lat, p.lon});
}

// The track and the landing as drawn, as obstacles to the labels: the cells
// they cover, as wide as a dot, in the area only.
Coverage pathCoverage(const Scene &s) {
    Coverage covered(s.area, s.u(kDotRadius) / 3);
    for (size_t k = 0; k < s.drawn.size(); ++k) {
        const std::vector<PagePoint> &p = s.drawn[k].points;
        for (size_t i = 1; i < p.size(); ++i)
            covered.cover(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y, s.drawnHalf[k]);
    }
    return covered;
}

// The overlay's lines (a gate, a leg, a photo's offset), which a label keeps
// clear of when it can rather than lay its paper over them.
Coverage overlayCoverage(const Scene &s) {
    Coverage covered(s.area, s.u(kDotRadius) / 3);
    for (const OverlayLine &l : s.overlay.lines)
        covered.cover(s.at.x(l.a.lon), s.at.y(l.a.lat), s.at.x(l.b.lon), s.at.y(l.b.lat),
                      s.u(l.width) / 2);
    return covered;
}

// The box a symbol covers at (x, y), for the labels to keep clear of.
Rect symbolBox(Symbol symbol, double x, double y, double unit) {
    if (symbol == Symbol::Checkpoint)
        return {x - unit, y - 15 * unit, 11 * unit, 16 * unit};
    return {x - 6 * unit, y - 6 * unit, 12 * unit, 12 * unit};
}

Symbol symbolOf(navtrak::MarkKind kind) {
    switch (kind) {
    case navtrak::MarkKind::Photo: return Symbol::Photo;
    case navtrak::MarkKind::Verdict: return Symbol::Checkpoint;
    case navtrak::MarkKind::Unreadable: break;
    }
    return Symbol::Unreadable;
}

// The marks already drawn: a symbol drawn again on the same spot in the same
// colour adds nothing to the page, nor does a label of the same text there.
struct MarksDrawn {
    std::set<std::tuple<long long, long long, int, double, double, double>> symbols;
    std::set<std::tuple<long long, long long, std::string>> labels;
};

void addMark(Scene &s, MarksDrawn *drawn, Symbol symbol, double lat, double lon, Rgb colour,
             const std::string &text) {
    if (!finite(lat, lon))
        return;
    const double x = s.at.x(lon), y = s.at.y(lat);
    const Rect box = symbolBox(symbol, x, y, s.style.unit);
    if (!box.meets(s.area))
        return;
    const long long column = std::llround((x - s.area.x) / s.u(kThinning));
    const long long row = std::llround((y - s.area.y) / s.u(kThinning));
    if (drawn->symbols.emplace(column, row, int(symbol), colour.r, colour.g, colour.b).second) {
        drawSymbol(s.cr, symbol, x, y, s.style.unit, colour);
        s.obstacles.push_back(box);
    }
    if (!text.empty() && drawn->labels.emplace(column, row, text.substr(0, 256)).second)
        s.label(x, y, text, colour, false);
}

void addMarks(Scene &s) {
    MarksDrawn drawn;
    for (const OverlayMark &m : s.overlay.marks)
        addMark(s, &drawn, m.symbol, m.at.lat, m.at.lon, m.colour, m.label);
    if (!s.style.documentMarks)
        return;
    for (const Mark &m : s.document.marks)
        addMark(s, &drawn, symbolOf(m.reading.kind), m.lat, m.lon, kMarkInk, m.name);
}

// The nearest point of box to (x, y).
void nearestOf(const Rect &box, double *x, double *y) {
    *x = std::clamp(*x, box.x, box.x + box.w);
    *y = std::clamp(*y, box.y, box.y + box.h);
}

// The leaders first, then the labels on their paper, so that no leader
// crosses a label.
void drawLabels(Scene &s) {
    cairo_t *cr = s.cr;
    const Coverage lines = pathCoverage(s);
    std::optional<Coverage> crossable;
    if (!s.overlay.lines.empty())
        crossable = overlayCoverage(s);
    const std::vector<PlacedLabel> placed = placeLabels(s.labels, s.area, s.obstacles, s.u(5),
                                                        &lines, crossable ? &*crossable : nullptr);
    cairo_set_line_width(cr, s.u(0.8));
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i].placed || !placed[i].leader)
            continue;
        const LabelRequest &l = s.labels[i];
        double x = l.x, y = l.y;
        nearestOf(placed[i].box, &x, &y);
        useColour(cr, s.inks[i], 0.8);
        cairo_move_to(cr, l.x, l.y);
        cairo_line_to(cr, x, y);
        cairo_stroke(cr);
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        const PlacedLabel &p = placed[i];
        if (!p.placed)
            continue;
        useColour(cr, kPaper, 0.85);
        cairo_rectangle(cr, p.box.x, p.box.y, p.box.w, p.box.h);
        cairo_fill(cr);
        useColour(cr, s.inks[i]);
        picture::drawText(cr, p.box.x + s.u(3), p.box.y + s.u(1) + s.ascents[i], s.texts[i],
                          s.labelFont());
    }
}

void drawScene(Scene &s, double landingWidth) {
    cairo_t *cr = s.cr;
    useColour(cr, kPaper);
    cairo_rectangle(cr, s.area.x, s.area.y, s.area.w, s.area.h);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_rectangle(cr, s.area.x, s.area.y, s.area.w, s.area.h);
    cairo_clip(cr);
    drawGrid(s);
    drawTimeRings(s);
    drawTrack(s);
    drawLanding(s, landingWidth);
    drawOverlayLines(s);
    drawScaleBar(s);
    drawNorthArrow(s);
    addMarks(s);
    addTimes(s);
    drawLabels(s);
    cairo_restore(cr);
    useColour(cr, kInk);
    cairo_set_line_width(cr, s.u(1));
    cairo_rectangle(cr, s.area.x, s.area.y, s.area.w, s.area.h);
    cairo_stroke(cr);
}

void addOverlay(const Overlay &overlay, std::vector<LatLon> *places) {
    for (const OverlayLine &l : overlay.lines) {
        places->push_back(l.a);
        places->push_back(l.b);
    }
    for (const OverlayMark &m : overlay.marks)
        places->push_back(m.at);
}

// The area without a margin around it, where points are fitted: room for
// the labels of the outermost points and for the north arrow.
Rect inner(const Rect &area, double margin) {
    return {area.x + margin, area.y + margin, std::max(1.0, area.w - 2 * margin),
            std::max(1.0, area.h - 2 * margin)};
}

// How many track points carry each code.
std::map<std::string, int> codesOf(const Document &document) {
    std::map<std::string, int> codes;
    for (const TrackPoint &p : document.track)
        ++codes[p.code];
    return codes;
}

} // namespace

void useRgb(cairo_t *cr, const double rgb[3]) { cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]); }

CodeStyle codeStyle(const std::string &code) {
    static const std::map<std::string, Rgb> palette = {
        {"000", {0.25, 0.25, 0.27}}, {"100", {1.00, 0.50, 0.05}}, {"010", {0.58, 0.40, 0.74}},
        {"001", {0.89, 0.35, 0.70}}, {"110", {0.55, 0.34, 0.29}}, {"101", {0.74, 0.74, 0.13}},
        {"011", {0.09, 0.75, 0.81}}, {"111", {0.55, 0.00, 0.00}},
    };
    CodeStyle style{{0.7, 0.7, 0.7}, "unknown code"};
    const navtrak::Code flags = navtrak::readCode(code);
    if (!flags.known)
        return style;
    const auto it = palette.find(code.substr(1));
    style.rgb[0] = it->second.r;
    style.rgb[1] = it->second.g;
    style.rgb[2] = it->second.b;
    std::string meaning;
    auto add = [&meaning](const char *flag) {
        meaning += meaning.empty() ? flag : std::string(" + ") + flag;
    };
    if (flags.lowFlight)
        add("below 500 ft");
    if (flags.externalView)
        add("external view");
    if (flags.pause)
        add("pause");
    if (meaning.empty())
        meaning = "normal";
    if (flags.version != 0)
        meaning += ", version " + std::to_string(flags.version);
    style.meaning = meaning;
    return style;
}

double Projection::x(double lon) const {
    // The shorter way round from the middle: a map across the antimeridian
    // is one piece. remainder is exact, so a map that does not cross it is
    // drawn as by the plain difference.
    if (!(std::fabs(lon) <= 360))
        return std::numeric_limits<double>::quiet_NaN(); // off the globe: not drawn
    return cx + std::remainder(lon - lon0, 360.0) * cosLat * kMetresPerDegree * scale;
}
double Projection::y(double lat) const {
    if (!(std::fabs(lat) <= 90))
        return std::numeric_limits<double>::quiet_NaN();
    return cy - (lat - lat0) * kMetresPerDegree * scale;
}

namespace {

// The shortest span of longitude holding every one of lons (in degrees,
// any turn), as its west end and its width: the circle cut at the widest gap
// between neighbours. For longitudes that do not cross the antimeridian,
// that gap is the one across it, and the span runs from the least to the
// greatest.
std::pair<double, double> shortestSpan(std::vector<double> lons) {
    for (double &lon : lons)
        lon -= 360.0 * std::floor((lon + 180.0) / 360.0); // into -180 up to 180
    std::sort(lons.begin(), lons.end());
    double widestGap = lons.front() + 360.0 - lons.back();
    double west = lons.front();
    for (size_t i = 1; i < lons.size(); ++i)
        if (lons[i] - lons[i - 1] > widestGap) {
            widestGap = lons[i] - lons[i - 1];
            west = lons[i];
        }
    return {west, 360.0 - widestGap};
}

} // namespace

Projection Projection::fit(const std::vector<LatLon> &places, const Rect &area,
                           double minimumMetres) {
    double minLat = std::numeric_limits<double>::infinity(), maxLat = -minLat;
    std::vector<double> lons;
    for (const LatLon &p : places) {
        // Far beyond the globe is nowhere a map can show.
        if (!finite(p.lat, p.lon) || std::fabs(p.lat) > 90 || std::fabs(p.lon) > 360)
            continue;
        minLat = std::min(minLat, p.lat);
        maxLat = std::max(maxLat, p.lat);
        lons.push_back(p.lon);
    }
    double west = 0, span = 0;
    if (lons.empty())
        minLat = maxLat = 0;
    else
        std::tie(west, span) = shortestSpan(std::move(lons));
    Projection f;
    f.lat0 = (minLat + maxLat) / 2;
    f.lon0 = west + span / 2;
    if (f.lon0 >= 180)
        f.lon0 -= 360;
    f.cosLat = std::max(0.01, std::cos(f.lat0 * std::numbers::pi / 180));
    const double widthM = std::max(minimumMetres, span * f.cosLat * kMetresPerDegree);
    const double heightM = std::max(minimumMetres, (maxLat - minLat) * kMetresPerDegree);
    f.scale = std::min(area.w / widthM, area.h / heightM);
    f.cx = area.x + area.w / 2;
    f.cy = area.y + area.h / 2;
    return f;
}

Projection drawMap(cairo_t *cr, const Document &document, const Overlay &overlay, const Rect &area,
                   const MapStyle &style) {
    std::vector<LatLon> places;
    for (const TrackPoint &p : document.track)
        places.push_back({p.lat, p.lon});
    for (const Mark &m : document.marks)
        places.push_back({m.lat, m.lon});
    addLanding(document, &places);
    addOverlay(overlay, &places);
    Scene s{cr, document, overlay, area, style, {}, {}, {}, {}, {}, {}, {}, {}};
    s.at = Projection::fit(places, inner(area, s.u(40)), style.minimumMetres);
    drawScene(s, s.u(3.5));
    return s.at;
}

Projection drawLandingMap(cairo_t *cr, const Document &document, const Overlay &overlay,
                          const Rect &area, const MapStyle &style) {
    std::vector<LatLon> places;
    addLanding(document, &places);
    addOverlay(overlay, &places);
    MapStyle own = style;
    own.times = false;
    own.documentMarks = false;
    own.nauticalMiles = false;
    // Without a landing or an overlay, the track would be drawn at some
    // place of no interest: the paper and the frame only.
    const Document nothing;
    Scene s{cr, places.empty() ? nothing : document, overlay, area, own, {}, {}, {}, {}, {}, {}, {},
            {}};
    s.at = Projection::fit(places, inner(area, s.u(24)), style.minimumMetres);
    drawScene(s, s.u(3.5));
    return s.at;
}

void drawSymbol(cairo_t *cr, Symbol symbol, double x, double y, double unit, Rgb colour) {
    useColour(cr, colour);
    switch (symbol) {
    case Symbol::Checkpoint: // a flag on a pole
        cairo_set_line_width(cr, 1.5 * unit);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y - 14 * unit);
        cairo_stroke(cr);
        cairo_move_to(cr, x, y - 14 * unit);
        cairo_line_to(cr, x + 9 * unit, y - 10.5 * unit);
        cairo_line_to(cr, x, y - 7 * unit);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case Symbol::Photo: // a camera: body and lens
        cairo_rectangle(cr, x - 6 * unit, y - 4 * unit, 12 * unit, 8 * unit);
        cairo_fill(cr);
        cairo_rectangle(cr, x - 2.5 * unit, y - 6 * unit, 5 * unit, 2 * unit);
        cairo_fill(cr);
        circle(cr, x, y, 2.3 * unit);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        break;
    case Symbol::Ring:
        circle(cr, x, y, 5 * unit);
        cairo_set_line_width(cr, 2 * unit);
        cairo_stroke(cr);
        circle(cr, x, y, 1.2 * unit);
        cairo_fill(cr);
        break;
    case Symbol::Cross:
        cairo_set_line_width(cr, 2.2 * unit);
        cairo_move_to(cr, x - 5 * unit, y - 5 * unit);
        cairo_line_to(cr, x + 5 * unit, y + 5 * unit);
        cairo_move_to(cr, x + 5 * unit, y - 5 * unit);
        cairo_line_to(cr, x - 5 * unit, y + 5 * unit);
        cairo_stroke(cr);
        break;
    case Symbol::Tick:
        circle(cr, x, y, 2.5 * unit);
        cairo_fill(cr);
        break;
    case Symbol::Diamond:
        cairo_set_line_width(cr, 1.5 * unit);
        cairo_move_to(cr, x, y - 4.5 * unit);
        cairo_line_to(cr, x + 4.5 * unit, y);
        cairo_line_to(cr, x, y + 4.5 * unit);
        cairo_line_to(cr, x - 4.5 * unit, y);
        cairo_close_path(cr);
        cairo_stroke(cr);
        break;
    case Symbol::Unreadable: // on paper, so that the track under it does not hide the mark
        cairo_rectangle(cr, x - 5.5 * unit, y - 5.5 * unit, 11 * unit, 11 * unit);
        useColour(cr, kPaper);
        cairo_fill_preserve(cr);
        useColour(cr, colour);
        cairo_set_line_width(cr, 1.3 * unit);
        cairo_stroke(cr);
        picture::drawText(cr, x, y + 3.3 * unit, "?", {9 * unit, true}, Align::Centre);
        break;
    }
}

std::string moreCodesInEnglish(std::size_t count) {
    return "\u2026 and " + std::to_string(count) + " more";
}

double drawCodeKey(cairo_t *cr, const Document &document, const Rect &area, double unit,
                   const CodeMeaning &meaning, const MoreCodes &more) {
    const std::map<std::string, int> codes = codesOf(document);
    const Font font{11 * unit};
    const double row = 16 * unit, indent = 18 * unit;
    // Each line cut to the width of the key, so that a column is never wider.
    const double room = area.w - indent;
    double widest = 0;
    std::vector<std::string> lines;
    for (const auto &[code, count] : codes) {
        lines.push_back(picture::fitText(
            cr, code + "  " + meaning(code) + " (" + std::to_string(count) + ")", font, room));
        widest = std::max(widest, picture::measureText(cr, lines.back(), font).width);
    }
    const double column = widest + 30 * unit;
    const int columns = std::max(1, int(area.w / column));
    const int rowsThatFit = std::max(1, int(area.h / row));
    int rows = (int(lines.size()) + columns - 1) / columns;
    // The codes the key shows, the last place saying how many more there are
    // when it cannot hold them all.
    size_t shown = lines.size();
    if (rows > rowsThatFit) {
        rows = rowsThatFit;
        shown = size_t(rows) * size_t(columns) - 1;
    }
    size_t i = 0;
    for (const auto &[code, count] : codes) {
        if (i == shown)
            break;
        const double x = area.x + double(int(i) / rows) * column;
        const double y = area.y + (double(int(i) % rows) + 0.7) * row;
        dot(cr, x + 6 * unit, y - 4 * unit, 4.5 * unit, codeStyle(code).rgb, unit);
        useColour(cr, kInk);
        picture::drawText(cr, x + indent, y, lines[i], font);
        ++i;
    }
    if (shown < lines.size()) {
        const double x = area.x + double(int(shown) / rows) * column;
        const double y = area.y + (double(int(shown) % rows) + 0.7) * row;
        useColour(cr, kInk);
        picture::drawText(cr, x + indent, y,
                          picture::fitText(cr, more(lines.size() - shown), font, column - indent),
                          font);
    }
    return rows * row;
}

double niceStep(double range, double wanted) {
    if (!(range > 0) || !std::isfinite(range))
        return 1;
    const double raw = range / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    return power * (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10);
}

std::vector<double> ticks(double lo, double hi, double step) {
    std::vector<double> values;
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi) || (hi - lo) / step > 200)
        return values;
    for (double k = std::ceil(lo / step); k * step <= hi; ++k)
        values.push_back(k * step);
    return values;
}

std::string formatNumber(const char *format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace chart
