#include "briefing.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "map.h"
#include "picture.h"
#include "units.h"
#include "weather.h"

namespace brief {

namespace {

using chart::Rect;
using picture::Align;
using picture::drawText;
using picture::Font;
using picture::measureText;
using picture::Rgb;
using picture::useColour;

constexpr double kWidth = 595, kHeight = 842; // A4 in points
constexpr double kMargin = 36;
constexpr double kContentWidth = kWidth - 2 * kMargin;
// The flow of text and tables stops here; the footer stands below.
constexpr double kBottom = kHeight - kMargin - 14;

constexpr Rgb kInk = chart::kInk;
constexpr Rgb kGateInk{0.80, 0.10, 0.10};
constexpr Rgb kLegInk{0.10, 0.32, 0.68};
constexpr Rgb kFieldInk{0.10, 0.52, 0.20};
constexpr Rgb kFaded{0.50, 0.50, 0.53};
constexpr Rgb kRule{0.78, 0.78, 0.78};
constexpr Rgb kShade{0.93, 0.93, 0.95};

// The most of a title drawn: a task may hold a title of a megabyte, and no
// page shows more than a few lines of one.
constexpr std::size_t kMostTitleBytes = 300;

chart::LatLon at(const judge::GeoPoint &p) { return {p.lat, p.lon}; }

std::string number(const char *format, double value) {
    return chart::formatNumber(format, std::clamp(value, -judge::kFar, judge::kFar));
}

// The start of text that fits width in font, whole characters only, with
// "…" where the rest was.
std::string fitted(cairo_t *cr, std::string text, double width, const Font &font) {
    text = picture::validUtf8(text);
    bool cut = false;
    if (text.size() > kMostTitleBytes) {
        text.resize(kMostTitleBytes);
        cut = true;
    }
    auto shown = [&]() { return cut ? text + "…" : text; };
    while (!text.empty() && measureText(cr, shown(), font).width > width) {
        do
            text.pop_back();
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80);
        if (!text.empty())
            text.pop_back(); // the lead byte of the character cut
        cut = true;
    }
    return shown();
}

// text cut into lines of at most width in font, at blanks; a word wider
// than a line is cut to fit.
std::vector<std::string> wrap(cairo_t *cr, const std::string &text, double width,
                              const Font &font) {
    std::vector<std::string> lines;
    std::string line, word;
    auto flush = [&]() {
        if (word.empty())
            return;
        const std::string longer = line.empty() ? word : line + " " + word;
        if (measureText(cr, longer, font).width <= width) {
            line = longer;
        } else {
            if (!line.empty())
                lines.push_back(line);
            line =
                measureText(cr, word, font).width <= width ? word : fitted(cr, word, width, font);
        }
        word.clear();
    };
    for (const char c : picture::validUtf8(text)) {
        if (c == ' ')
            flush();
        else
            word += c;
    }
    flush();
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::string degreesSign(double deg) { return degrees(deg) + "°"; }

// A wind correction angle in whole degrees with its sign: "+3°", "-2°", "0°".
std::string correction(double deg) {
    const long whole = std::lround(std::clamp(deg, -180.0, 180.0));
    return (whole > 0 ? "+" : "") + std::to_string(whole) + "°";
}

std::string knots(double kt) { return number("%.0f", kt); }

// The runway axis both ways, the smaller first: "088°/268°".
std::string runwayAxis(double axis) {
    double a = std::fmod(axis, 360.0);
    if (a < 0)
        a += 360;
    double b = std::fmod(a + 180, 360.0);
    if (b < a)
        std::swap(a, b);
    return degreesSign(a) + "/" + degreesSign(b);
}

// ---- The flow of pages ------------------------------------------------------

using Draw = std::function<void(cairo_t *)>;

// Blocks laid out down the pages, each drawn later where it was put.
class Flow {
public:
    void newPage() {
        pages_.emplace_back();
        y_ = kMargin;
    }
    void page(Draw draw) {
        pages_.push_back({std::move(draw)});
        y_ = kBottom; // nothing else on this page
    }
    // Room for h more on the current page, or a new page.
    bool fits(double h) const { return !pages_.empty() && y_ + h <= kBottom; }
    void ensure(double h) {
        if (!fits(h))
            newPage();
    }
    // A block of height h at the current place; draw gets its top.
    void place(double h, std::function<void(cairo_t *, double)> draw) {
        ensure(h);
        const double top = y_;
        pages_.back().push_back([draw = std::move(draw), top](cairo_t *cr) { draw(cr, top); });
        y_ += h;
    }
    void skip(double h) { y_ += h; }
    const std::vector<std::vector<Draw>> &pages() const { return pages_; }

private:
    std::vector<std::vector<Draw>> pages_;
    double y_ = kBottom;
};

void heading(Flow &flow, const std::string &text, double size = 14) {
    flow.ensure(size * 4); // never alone at the foot of a page
    flow.place(size * 1.6, [text, size](cairo_t *cr, double y) {
        useColour(cr, kInk);
        drawText(cr, kMargin, y + size, text, {size, true});
    });
}

void paragraph(Flow &flow, cairo_t *measure, const std::string &text, double size = 9,
               double indent = 0, Rgb ink = kInk) {
    const Font font{size};
    for (const std::string &line : wrap(measure, text, kContentWidth - indent, font))
        flow.place(size * 1.35, [line, size, indent, ink](cairo_t *cr, double y) {
            useColour(cr, ink);
            drawText(cr, kMargin + indent, y + size, line, {size});
        });
    flow.skip(size * 0.5);
}

// ---- Tables -----------------------------------------------------------------

struct Column {
    std::string head; // lines split at '\n'
    Align align = Align::Right;
};

struct Table {
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> headLines(const std::string &head) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = head.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(head.substr(from, at - from));
    lines.push_back(head.substr(from));
    return lines;
}

// Lays t down the flow over width, its head again on each page it runs
// onto. Each column gets the room its widest cell needs, the rest shared
// out; the type shrinks when the columns would not fit.
void placeTable(Flow &flow, cairo_t *measure, const Table &t, double width = kContentWidth) {
    double size = 8.5;
    const std::size_t n = t.columns.size();
    std::vector<double> widths(n, 0);
    std::size_t headRows = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<std::string> lines = headLines(t.columns[i].head);
        headRows = std::max(headRows, lines.size());
        for (const std::string &line : lines)
            widths[i] = std::max(widths[i], measureText(measure, line, {size * 0.9, true}).width);
        for (const std::vector<std::string> &row : t.rows)
            if (i < row.size())
                widths[i] = std::max(widths[i], measureText(measure, row[i], {size}).width);
        widths[i] += size * 1.2;
    }
    double needed = 0;
    for (const double w : widths)
        needed += w;
    if (needed > width)
        size *= width / needed;
    for (double &w : widths)
        w *= width / needed;
    const double rowH = size * 1.6, headH = size * 1.15 * double(headRows) + size * 0.7;

    const auto cellX = [widths](std::size_t column, Align align, double pad) {
        double x = kMargin;
        for (std::size_t i = 0; i < column; ++i)
            x += widths[i];
        return align == Align::Right ? x + widths[column] - pad : x + pad;
    };
    // Drawn after this returns: the columns go with the closures.
    const std::vector<Column> columns = t.columns;
    const auto head = [columns, n, size, headH, cellX, width](cairo_t *cr, double y) {
        useColour(cr, kShade);
        cairo_rectangle(cr, kMargin, y, width, headH);
        cairo_fill(cr);
        useColour(cr, kInk);
        for (std::size_t i = 0; i < n; ++i) {
            const std::vector<std::string> lines = headLines(columns[i].head);
            // Lines aligned to the bottom of the head, over the cells.
            double baseline = y + headH - size * 0.45 - size * 1.15 * double(lines.size() - 1);
            for (const std::string &line : lines) {
                drawText(cr, cellX(i, columns[i].align, size * 0.5), baseline, line,
                         {size * 0.9, true}, columns[i].align);
                baseline += size * 1.15;
            }
        }
    };
    flow.ensure(headH + rowH * std::min<double>(3, double(t.rows.size())));
    flow.place(headH, head);
    for (const std::vector<std::string> &row : t.rows) {
        if (!flow.fits(rowH)) {
            flow.newPage();
            flow.place(headH, head);
        }
        flow.place(rowH, [row, columns, n, size, rowH, cellX, width](cairo_t *cr, double y) {
            useColour(cr, kInk);
            for (std::size_t i = 0; i < n && i < row.size(); ++i)
                drawText(cr, cellX(i, columns[i].align, size * 0.5), y + rowH - size * 0.5, row[i],
                         {size}, columns[i].align);
            useColour(cr, kRule);
            cairo_set_line_width(cr, 0.4);
            cairo_move_to(cr, kMargin, y + rowH);
            cairo_line_to(cr, kMargin + width, y + rowH);
            cairo_stroke(cr);
        });
    }
    flow.skip(size);
}

// ---- Page 1: the course -----------------------------------------------------

chart::Overlay landingOverlay(const judge::LandingGeometry &landing) {
    chart::Overlay o;
    o.lines.push_back({at(landing.axisEnds[0]), at(landing.axisEnds[1]), kFaded, 1.0, true});
    o.lines.push_back({at(landing.line.a), at(landing.line.b), kFieldInk, 3.0, false});
    o.marks.push_back({at(landing.middle), chart::Symbol::Tick, kFieldInk, "LDG"});
    return o;
}

// One entry of the map's key: a sample of a line, or a symbol, and its text.
double keyEntry(cairo_t *cr, double x, double y, Rgb ink, double line, bool ring,
                const std::string &text) {
    useColour(cr, ink);
    cairo_set_line_width(cr, line);
    cairo_move_to(cr, x, y - 3);
    cairo_line_to(cr, x + 18, y - 3);
    cairo_stroke(cr);
    if (ring)
        chart::drawSymbol(cr, chart::Symbol::Ring, x + 9, y - 3, 0.7, ink);
    useColour(cr, kInk);
    drawText(cr, x + 24, y, text, {8.5});
    return y + 14;
}

void drawCourse(cairo_t *cr, const Briefing &b) {
    const BriefTexts &t = b.texts;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    useColour(cr, kInk);
    const Font titleFont{18, true};
    std::vector<std::string> title =
        wrap(cr, fitted(cr, b.task.title, kContentWidth * 2, titleFont), kContentWidth, titleFont);
    if (title.size() > 2) {
        title.resize(2);
        title[1] += " …";
    }
    double y = kMargin + 16;
    for (const std::string &line : title) {
        drawText(cr, kMargin, y, fitted(cr, line, kContentWidth, titleFont), titleFont);
        y += 22;
    }
    if (title.empty())
        y += 4;
    drawText(cr, kMargin, y, t.briefing, {11});

    const Rect map{kMargin, y + 10, kContentWidth, kHeight - (y + 10) - 220};
    chart::MapStyle style;
    style.unit = 0.75;
    style.documentMarks = false;
    style.times = false;
    const navtrak::Document none;
    chart::drawMap(cr, none, courseOverlay(b.course), map, style);

    const double below = map.y + map.h + 12;
    const Rect inset{kMargin + kContentWidth - 230, below, 230, 170};
    if (b.course.landing) {
        chart::MapStyle insetStyle = style;
        insetStyle.minimumMetres = 120;
        chart::drawLandingMap(cr, none, landingOverlay(*b.course.landing), inset, insetStyle);
        useColour(cr, kInk);
        drawText(cr, inset.x + 5, inset.y + 12, t.landingLine, {8.5, true});
        drawText(cr, inset.x + 5, inset.y + inset.h - 6,
                 fill(t.runwayAxis, {{"axis", runwayAxis(b.course.landing->axis_deg)}}), {8});
    }

    double keyY = below + 12;
    keyY = keyEntry(cr, kMargin, keyY, kGateInk, 3.0, false, t.keyGate);
    keyY = keyEntry(cr, kMargin, keyY, kLegInk, 1.4, false, t.keyLeg);
    keyY = keyEntry(cr, kMargin, keyY, kFieldInk, 3.0, true, t.keyAirfield);
    keyY += 8;
    const double textW = inset.x - kMargin - 14;
    const Font font{9};
    const std::string weather =
        fill(t.weather, {{"from", number("%03.0f", kRecorderWind.from_deg)},
                         {"speed", number("%g", kRecorderWind.speed_kt)},
                         {"altitude", number("%.0f", kRecorderWindAltitude_ft)}});
    std::vector<std::string> lines = wrap(cr, weather, textW, font);
    if (!b.course.landing)
        for (const std::string &line : wrap(cr, t.noLandingLine, textW, font))
            lines.push_back(line);
    useColour(cr, kInk);
    for (const std::string &line : lines) {
        drawText(cr, kMargin, keyY, line, font);
        keyY += 12;
    }
}

// ---- The navigation log -----------------------------------------------------

void placeLog(Flow &flow, cairo_t *measure, const Briefing &b) {
    const BriefTexts &t = b.texts;
    const std::optional<double> variation = b.task.variation_deg;
    heading(flow, t.log);
    Table log;
    log.columns = {{t.from, Align::Left}, {t.to, Align::Left}, {t.trueCourse}};
    if (variation)
        log.columns.push_back({t.magneticCourse});
    log.columns.insert(log.columns.end(),
                       {{t.distance}, {t.groundSpeed}, {t.correction}, {t.trueHeading}});
    if (variation)
        log.columns.push_back({t.magneticHeading});
    log.columns.insert(log.columns.end(), {{t.airspeed}, {t.legTime}, {t.atGate}});

    if (!b.course.gates.empty()) {
        std::vector<std::string> start(log.columns.size(), "");
        start[0] = t.start;
        start[1] = b.course.gates.front().name;
        start.back() = stopwatch(judge::roundedSecond(b.course.gates.front().planned));
        log.rows.push_back(start);
    }
    int previous = b.course.gates.empty() ? 0 : judge::roundedSecond(b.course.gates[0].planned);
    for (const LogRow &row : b.log) {
        std::vector<std::string> cells = {row.from, row.to, degreesSign(row.course_deg)};
        if (variation)
            cells.push_back(degreesSign(magnetic(row.course_deg, *variation)));
        cells.push_back(nauticalMiles(row.distance_nm));
        if (row.wind) {
            cells.push_back(knots(row.groundSpeed_kt));
            cells.push_back(correction(row.wind->correction_deg));
            cells.push_back(degreesSign(row.wind->heading_deg));
            if (variation)
                cells.push_back(degreesSign(magnetic(row.wind->heading_deg, *variation)));
            cells.push_back(knots(row.wind->airspeed_kt));
        } else {
            cells.insert(cells.end(), variation ? 5 : 4, "-");
        }
        // The leg's time as the difference of the times printed, so that the
        // column adds up to them.
        cells.push_back(stopwatch(row.planned - previous, true));
        cells.push_back(stopwatch(row.planned));
        previous = row.planned;
        log.rows.push_back(cells);
    }
    placeTable(flow, measure, log);
    paragraph(flow, measure,
              fill(t.logNote, {{"from", number("%03.0f", kRecorderWind.from_deg)},
                               {"speed", number("%g", kRecorderWind.speed_kt)}}),
              8, 0, kFaded);
    if (variation) {
        const double v = *variation;
        const std::string side = v > 0 ? t.east : v < 0 ? t.west : "";
        paragraph(flow, measure,
                  fill(t.variationNote, {{"variation", number("%.1f", std::fabs(v)) + "°" +
                                                           (side.empty() ? "" : " " + side)}}),
                  8, 0, kFaded);
    }
    flow.skip(8);

    heading(flow, t.gates, 12);
    Table gates;
    gates.columns = {{t.gate, Align::Left}, {t.planned}, {t.timed}, {t.width}, {t.crossed}};
    for (const judge::CourseGate &g : b.course.gates)
        gates.rows.push_back({g.name, stopwatch(judge::roundedSecond(g.planned)),
                              g.timed ? t.yes : t.no, nauticalMiles(g.width_nm),
                              degreesSign(g.direction_deg)});
    placeTable(flow, measure, gates);
    paragraph(flow, measure, t.gatesNote, 8, 0, kFaded);
}

// ---- The photos -------------------------------------------------------------

constexpr double kCellGap = 16;
constexpr double kCellWidth = (kContentWidth - kCellGap) / 2;
constexpr double kFrameHeight = 190;
constexpr double kCaption = 18;

void drawPhotoCell(cairo_t *cr, double x, double y, const BriefPhoto &p, const std::string &caption,
                   const BriefTexts &t) {
    const Rect frame{x, y, kCellWidth, kFrameHeight};
    cairo_surface_t *surface = p.photo ? photoSurface(*p.photo) : nullptr;
    if (surface) {
        const double w = p.photo->width, h = p.photo->height;
        const double scale = std::min(frame.w / w, frame.h / h);
        const double dx = frame.x + (frame.w - w * scale) / 2;
        const double dy = frame.y + (frame.h - h * scale) / 2;
        cairo_save(cr);
        cairo_translate(cr, dx, dy);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(surface);
    } else {
        useColour(cr, kFaded);
        cairo_set_line_width(cr, 0.8);
        const double dash[] = {4, 3};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_rectangle(cr, frame.x, frame.y, frame.w, frame.h);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        drawText(cr, frame.x + frame.w / 2, frame.y + frame.h / 2, t.missing, {9}, Align::Centre);
    }
    useColour(cr, kInk);
    drawText(cr, x, y + kFrameHeight + 13, caption, {11, true});
}

void placePhotos(Flow &flow, cairo_t *measure, const std::vector<BriefPhoto> &photos,
                 const std::string &title, const std::string &note, bool checkpoints,
                 const BriefTexts &t) {
    if (photos.empty())
        return;
    flow.newPage();
    heading(flow, title);
    paragraph(flow, measure, note, 9);
    for (std::size_t i = 0; i < photos.size(); i += 2) {
        std::vector<std::pair<const BriefPhoto *, std::string>> row;
        for (std::size_t j = i; j < std::min(i + 2, photos.size()); ++j)
            row.push_back({&photos[j], checkpoints ? photos[j].label
                                                   : fill(t.photo, {{"number", photos[j].label}})});
        flow.place(kFrameHeight + kCaption + 14, [row, &t](cairo_t *cr, double y) {
            for (std::size_t j = 0; j < row.size(); ++j)
                drawPhotoCell(cr, kMargin + double(j) * (kCellWidth + kCellGap), y, *row[j].first,
                              row[j].second, t);
        });
    }
}

// ---- The rules --------------------------------------------------------------

std::string value(double v) { return number("%g", v); }
std::string value(int v) { return std::to_string(v); }

void placeRules(Flow &flow, cairo_t *measure, const Briefing &b) {
    const BriefTexts &t = b.texts;
    const judge::Penalties &p = b.task.penalties;
    flow.newPage();
    heading(flow, t.rules);
    heading(flow, t.typingTitle, 11);
    paragraph(flow, measure, t.typingPhoto);
    paragraph(flow, measure, fill(t.typingVerdict, {{"radius", value(p.verdict_radius_nm)}}));

    heading(flow, t.penaltiesTitle, 11);
    paragraph(flow, measure,
              fill(t.gateRule, {{"grace", value(p.gate_grace_s)},
                                {"perSecond", value(p.gate_per_s)},
                                {"most", value(p.gate_max)},
                                {"missed", value(p.gate_missed)}}));
    paragraph(flow, measure,
              fill(t.checkpointRule, {{"incorrect", value(p.checkpoint_incorrect)},
                                      {"notSeen", value(p.checkpoint_not_seen)}}));
    paragraph(flow, measure,
              fill(t.photoRule, {{"near", value(p.photo_near_nm)},
                                 {"far", value(p.photo_far_nm)},
                                 {"farPoints", value(p.photo_far)},
                                 {"incorrect", value(p.photo_incorrect)},
                                 {"notSeen", value(p.photo_not_seen)}}));
    paragraph(flow, measure, fill(t.lowFlightRule, {{"points", value(p.low_flight)}}));
    const auto points = [&t](int n) {
        return n > 0 ? fill(t.points, {{"points", std::to_string(n)}})
                     : std::string(t.notPenalised);
    };
    paragraph(flow, measure, fill(t.externalViewRule, {{"points", points(p.external_view)}}));
    paragraph(flow, measure, fill(t.pauseRule, {{"points", points(p.pause)}}));
    paragraph(flow, measure,
              fill(t.turnRule, {{"angle", value(p.turn_deg)},
                                {"seconds", value(p.turn_s)},
                                {"points", value(p.turn)},
                                {"most", value(p.turn_max)},
                                {"after", value(p.turn_after_tp_s)}}));

    heading(flow, t.landingTitle, 11);
    if (!b.course.landing) {
        paragraph(flow, measure, t.landingNotScored);
        return;
    }
    paragraph(flow, measure,
              fill(t.landingRule, {{"axis", runwayAxis(b.course.landing->axis_deg)},
                                   {"half", value(p.landing_half_width_m)},
                                   {"out", value(p.landing_out)},
                                   {"none", value(p.landing_none)},
                                   {"bounce", value(p.bounce_m)}}));
    Table bands;
    bands.columns = {{t.landingBands, Align::Left}, {t.bandPoints}};
    for (const judge::LandingBand &band : p.landing_bands)
        bands.rows.push_back({fill(t.band, {{"from", value(band.from)}, {"to", value(band.to)}}),
                              value(band.points)});
    placeTable(flow, measure, bands, kContentWidth / 2);
}

void drawFooter(cairo_t *cr, const Briefing &b, std::size_t page, std::size_t pages) {
    const Font font{7.5};
    const double y = kHeight - kMargin + 6;
    useColour(cr, kFaded);
    const std::string number =
        fill(b.texts.page, {{"page", std::to_string(page + 1)}, {"pages", std::to_string(pages)}});
    drawText(cr, kWidth - kMargin, y, number, font, Align::Right);
    const std::string left = std::string(b.texts.briefing) + " - " + b.task.title;
    drawText(cr, kMargin, y, fitted(cr, left, kContentWidth - 80, font), font);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};

} // namespace

chart::Overlay courseOverlay(const judge::Course &course) {
    chart::Overlay o;
    for (std::size_t i = 0; i + 1 < course.gates.size(); ++i)
        o.lines.push_back(
            {at(course.gates[i].position), at(course.gates[i + 1].position), kLegInk, 1.4, false});
    for (const judge::CourseGate &gate : course.gates) {
        o.lines.push_back({at(gate.lineEnds[0]), at(gate.lineEnds[1]), kGateInk, 3.0, false});
        o.marks.push_back({at(gate.position), chart::Symbol::Tick, kInk, gate.name});
    }
    if (course.landing) {
        o.lines.push_back(
            {at(course.landing->line.a), at(course.landing->line.b), kFieldInk, 3.0, false});
        o.marks.push_back({at(course.landing->middle), chart::Symbol::Ring, kFieldInk, "LDG"});
    }
    return o;
}

bool writeBriefing(const std::string &path, const Briefing &briefing, std::string *error) {
    // Text is measured as the PDF sets it: unhinted.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> scratch(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    std::unique_ptr<cairo_t, ContextDeleter> measure(cairo_create(scratch.get()));
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(measure.get(), options);
    cairo_font_options_destroy(options);

    Flow flow;
    flow.page([&briefing](cairo_t *cr) { drawCourse(cr, briefing); });
    flow.newPage();
    placeLog(flow, measure.get(), briefing);
    const BriefTexts &t = briefing.texts;
    placePhotos(flow, measure.get(), briefing.photos.enRoute, t.enRoutePhotos, t.enRouteNote, false,
                t);
    placePhotos(flow, measure.get(), briefing.photos.checkpoints, t.checkpointPhotos,
                t.checkpointNote, true, t);
    if (briefing.photos.enRoute.empty() && briefing.photos.checkpoints.empty()) {
        flow.skip(12);
        paragraph(flow, measure.get(), t.noPhotos);
    }
    placeRules(flow, measure.get(), briefing);

    const std::vector<std::vector<Draw>> &pages = flow.pages();
    return picture::writePdf(
        path, kWidth, kHeight, static_cast<int>(pages.size()),
        [&](cairo_t *cr, int page) {
            if (page > 0) {
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_paint(cr);
            }
            for (const Draw &draw : pages[std::size_t(page)])
                draw(cr);
            drawFooter(cr, briefing, std::size_t(page), pages.size());
        },
        error);
}

} // namespace brief
