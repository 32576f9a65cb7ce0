/*
 * Lays out a flight briefing as a list of pages, where a page is a list of deferred drawing
 * closures, and then hands them to the PDF writer. writeBriefing first runs the placing functions
 * over a Flow with a measuring context, so line breaks, table splits and the page total are
 * settled before anything is drawn. The course page is the exception: it takes a whole page and
 * works out its own positions while drawing. Many closures keep references or pointers into the
 * Briefing, so it must stay alive and unchanged until the PDF is written. Two helpers stand beside
 * this path: one builds the map overlay of a course, the other derives a date from the input
 * files.
 */
#include "briefing.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "explain.h"
#include "files.h"
#include "map.h"
#include "picture.h"
#include "table.h"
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

constexpr double kWidth = picture::kA4Width, kHeight = picture::kA4Height;
constexpr double kMargin = 36;
constexpr double kContentWidth = kWidth - 2 * kMargin;
// The flow of text and tables stops here; the footer stands below.
constexpr double kBottom = kHeight - kMargin - 14;

constexpr Rgb kInk = chart::kInk;
// This ink and the next two serve both the map overlays and the key entries beside the map, so the
// key keeps matching the lines when a colour changes here.
constexpr Rgb kGateInk{0.80, 0.10, 0.10};
constexpr Rgb kLegInk{0.10, 0.32, 0.68};
constexpr Rgb kFieldInk{0.10, 0.52, 0.20};
constexpr Rgb kFaded{0.50, 0.50, 0.53};
constexpr Rgb kRule{0.78, 0.78, 0.78};
constexpr Rgb kShade{0.93, 0.93, 0.95};

chart::LatLon at(const judge::GeoPoint &p) { return {p.lat, p.lon}; }

// The clamp keeps an enormous or infinite value from turning into a very long string that would
// break a table cell or a line of text.
std::string number(const char *format, double value) {
    return chart::formatNumber(format, std::clamp(value, -judge::kFar, judge::kFar));
}

// The most lines of one paragraph: far more than any of the briefing's.
constexpr int kMostParagraphLines = 200;

// text in lines that fit width in font, as every page of the judge's side
// breaks them.
std::vector<std::string> wrap(cairo_t *cr, const std::string &text, double width, const Font &font,
                              int most = kMostParagraphLines) {
    return picture::wrapText(cr, text, font, width, most);
}

std::string degreesSign(double deg) { return degrees(deg) + "°"; }

// A wind correction angle in whole degrees with its sign: "+3°", "−2°", "0°".
std::string correction(double deg) {
    // Rounding to a whole number comes before the sign is chosen, so 2.6 gives 3 and a plus, while
    // -0.4 gives a plain 0 and not a signed zero.
    const long whole = std::lround(std::clamp(deg, -180.0, 180.0));
    return (whole > 0 ? "+" : "") + judge::decimalText(double(whole), 0, '.') + "°";
}

std::string knots(double kt) { return number("%.0f", kt); }

// The runway axis both ways, the smaller first: "088°/268°".
std::string runwayAxis(double axis) {
    // fmod keeps the sign of its argument, so a negative axis needs a turn added. For -92: a
    // becomes 268, b is fmod(448, 360) = 88, and the swap puts 88 before 268.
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
    // The closure gets no top position, unlike those of place, because it has the whole page to
    // itself. Setting y_ to kBottom makes fits refuse a further block, so the next one opens a new
    // page.
    void page(Draw draw) {
        pages_.push_back({std::move(draw)});
        y_ = kBottom; // nothing else on this page
    }
    // Room for h more on the current page, or a new page.
    bool fits(double h) const { return !pages_.empty() && y_ + h <= kBottom; }
    // A block is never split and its height is not checked again after the page break, so h should
    // be no more than kBottom - kMargin.
    void ensure(double h) {
        if (!fits(h))
            newPage();
    }
    // A block of height h at the current place; draw gets its top.
    void place(double h, std::function<void(cairo_t *, double)> draw) {
        // ensure may start a page and reset y_, so it has to run before the top is read. The
        // closure keeps that top by value, since y_ has moved on by the time it draws.
        ensure(h);
        const double top = y_;
        pages_.back().push_back([draw = std::move(draw), top](cairo_t *cr) { draw(cr, top); });
        y_ += h;
    }
    // A gap never opens a page itself. It may carry y_ past kBottom, in which case the next block
    // starts at the top margin of a new page and the gap is lost.
    void skip(double h) { y_ += h; }
    // tables laid down from the current place over width at x, on as many
    // pages as they take, each carried over with its heads.
    void placeTables(cairo_t *measure, std::vector<picture::Table> tables,
                     const picture::TableStyle &style, double x, double width) {
        // Without a page the index below would be -1, and the first frame would have no page to
        // stand on.
        if (pages_.empty())
            newPage();
        const int first = static_cast<int>(pages_.size()) - 1;
        const double top = y_;
        // Frame 0 is what remains of the current page, and later frames are full columns on the
        // pages after it. With first = 1, frame 2 lies on page 3. These page numbers are the
        // indices of pages_, which the drawing closures rely on.
        const picture::Frames frames = [first, top, x, width](std::size_t i) {
            if (i == 0)
                return picture::Frame{first, x, top, width, kBottom - top};
            return picture::Frame{first + static_cast<int>(i), x, kMargin, width,
                                  kBottom - kMargin};
        };
        // One layout is shared by the closures of the pages it covers, and it lives as long as
        // they do. The tables are copied into it, not moved, because flowTables reads them in the
        // same expression.
        auto laid =
            std::make_shared<const std::pair<std::vector<picture::Table>, picture::TableFlow>>(
                tables, picture::flowTables(measure, tables, frames, style));
        const picture::TableFlow &flow = laid->second;
        // Pages are added as the layout reaches them. Each closure passes its own page number, so
        // drawTables can pick that page's share out of the common layout.
        for (int page = first; page <= flow.lastPage; ++page) {
            if (page >= static_cast<int>(pages_.size()))
                pages_.emplace_back();
            pages_[std::size_t(page)].push_back([laid, style, page](cairo_t *cr) {
                picture::drawTables(cr, page, laid->first, laid->second, style);
            });
        }
        // The next block continues under the last table, on the last page the tables reached.
        y_ = flow.bottom;
    }
    const std::vector<std::vector<Draw>> &pages() const { return pages_; }

private:
    // The outer index is the page number from 0. The inner order is the drawing order, so later
    // blocks paint over earlier ones.
    std::vector<std::vector<Draw>> pages_;
    // Starts at the foot, matching the state of having no page yet; the first newPage moves it to
    // the top margin.
    double y_ = kBottom;
};

void heading(Flow &flow, const std::string &text, double size = 14) {
    // At size 14 this asks for 56 but the heading uses 22.4, which leaves at least 33.6 below it
    // for the start of what follows.
    flow.ensure(size * 4); // never alone at the foot of a page
    flow.place(size * 1.6, [text, size](cairo_t *cr, double y) {
        useColour(cr, kInk);
        drawText(cr, kMargin, y + size, text, {size, true});
    });
}

void paragraph(Flow &flow, cairo_t *measure, const std::string &text, double size = 9,
               double indent = 0, Rgb ink = kInk) {
    // Lines are placed as separate blocks, so a paragraph can run over to the next page between
    // two lines. At size 9 a line takes 12.15 and the closing gap 4.5. The width is reduced by the
    // indent so that indented text still ends at the right margin.
    const Font font{size};
    for (const std::string &line : wrap(measure, text, kContentWidth - indent, font))
        flow.place(size * 1.35, [line, size, indent, ink](cairo_t *cr, double y) {
            useColour(cr, ink);
            drawText(cr, kMargin + indent, y + size, line, {size});
        });
    flow.skip(size * 0.5);
}

// ---- Tables -----------------------------------------------------------------

// The briefing's tables: the engine of the sheets, at the type of the
// briefing's text, the heads shaded and every row ruled, for reading in
// the cockpit.
picture::TableStyle tableStyle() {
    picture::TableStyle style;
    style.size = 8.5;
    style.ink = kInk;
    style.faded = kFaded;
    style.rule = kRule;
    style.headShade = kShade;
    style.ruleEveryRow = true;
    return style;
}

picture::Row row(std::vector<std::string> cells) { return {std::move(cells), kInk, false}; }

// table down the flow, its title (when it has one) in type of titleSize as
// a heading of the page, which goes with the table's first rows.
void placeTable(Flow &flow, cairo_t *measure, picture::Table table, const BriefTexts &t,
                double titleSize = 14, double width = kContentWidth) {
    picture::TableStyle style = tableStyle();
    // The table style takes the title's size as a ratio to its own type. Dividing by style.size
    // keeps the title at titleSize even if the table type changes: 14 / 8.5 is about 1.65.
    style.titleScale = titleSize / style.size;
    style.continued = std::string("(") + t.continued + ")";
    flow.placeTables(measure, {std::move(table)}, style, kMargin, width);
}

// ---- Page 1: the course -----------------------------------------------------

chart::Overlay landingOverlay(const judge::LandingGeometry &landing) {
    chart::Overlay o;
    // The runway axis appears in this overlay but not in courseOverlay, which shows just the
    // landing line and its mark.
    o.lines.push_back({at(landing.axisEnds[0]), at(landing.axisEnds[1]), kFaded, 1.0, true});
    o.lines.push_back({at(landing.line.a), at(landing.line.b), kFieldInk, 3.0, false});
    o.marks.push_back({at(landing.middle), chart::Symbol::Tick, kFieldInk, "LDG"});
    return o;
}

// One entry of the map's key: a sample of a line, or a symbol, and its text.
double keyEntry(cairo_t *cr, double x, double y, Rgb ink, double line, bool ring,
                const std::string &text) {
    // y is the text's baseline and the sample line runs 3 above it. The return value is the
    // baseline of the next entry, so calls are chained to stack the key.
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
    // The title on two lines at most, the second given up at its end.
    const std::vector<std::string> title = wrap(cr, b.task.title, kContentWidth, titleFont, 2);
    // y is a baseline. It ends at 74 after a one-line title and 96 after two, and an empty title
    // leaves it at 56, so the subtitle and map move with the title.
    double y = kMargin + 16;
    for (const std::string &line : title) {
        drawText(cr, kMargin, y, line, titleFont);
        y += 22;
    }
    if (title.empty())
        y += 4;
    drawText(cr, kMargin, y, t.briefing, {11});

    // The map takes up the slack: its foot stays 220 above the foot of the page, so a longer title
    // shortens the map and leaves the block below it in place. That block starts at kHeight - 208,
    // and the 170-high inset ends at kHeight - 38, just inside the margin.
    const Rect map{kMargin, y + 10, kContentWidth, kHeight - (y + 10) - 220};
    chart::MapStyle style;
    style.unit = 0.75;
    style.documentMarks = false;
    style.times = false;
    style.decimalPoint = t.decimalPoint;
    // The maps take a recorded document, and a briefing has none to show, so both calls get this
    // empty one and the course comes from the overlay.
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
    // The text keeps to the column left of the inset even when there is no landing and the inset
    // is not drawn.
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
    // These lines do not go through Flow, so nothing carries them to another page. The first
    // baseline is at kHeight - 146 and they step by 12, which puts the tenth level with the foot
    // of the inset. Longer wording has to fit that space.
    for (const std::string &line : lines) {
        drawText(cr, kMargin, keyY, line, font);
        keyY += 12;
    }
}

// ---- The navigation log -----------------------------------------------------

void placeLog(Flow &flow, cairo_t *measure, const Briefing &b) {
    const BriefTexts &t = b.texts;
    const std::optional<double> variation = b.task.variation_deg;
    // The columns and the cells pushed further down are built in parallel and must keep the same
    // order and the same variation tests. There are 10 columns without a variation and 12 with
    // one, for the magnetic course and heading.
    picture::Table log{t.log, {{t.from, Align::Left}, {t.to, Align::Left}, {t.trueCourse}}};
    if (variation)
        log.columns.push_back({t.magneticCourse});
    log.columns.insert(log.columns.end(),
                       {{t.distance}, {t.groundSpeed}, {t.correction}, {t.trueHeading}});
    if (variation)
        log.columns.push_back({t.magneticHeading});
    log.columns.insert(log.columns.end(), {{t.airspeed}, {t.legTime}, {t.atGate}});
    // Alignment is set once the column list is complete, so the optional magnetic columns are
    // covered too. The two name columns are told apart by their head text.
    for (picture::Column &c : log.columns)
        if (c.head != t.from && c.head != t.to)
            c.align = Align::Right;

    if (!b.course.gates.empty()) {
        // The start row is sized from the columns, so it fits with or without the magnetic ones.
        // It fills just the first two cells and the last; the rest stay blank because no leg leads
        // to the first gate.
        std::vector<std::string> start(log.columns.size(), "");
        start[0] = t.start;
        start[1] = b.course.gates.front().name;
        start.back() = stopwatch(judge::roundedSecond(b.course.gates.front().planned));
        log.rows.push_back(row(start));
    }
    // Begins at the same rounded second the start row prints. With 600 there and 725 in the first
    // log row, the leg shows 125 seconds, and 725 becomes the base for the next leg.
    int previous = b.course.gates.empty() ? 0 : judge::roundedSecond(b.course.gates[0].planned);
    for (const LogRow &row : b.log) {
        std::vector<std::string> cells = {row.from, row.to, degreesSign(row.course_deg)};
        if (variation)
            cells.push_back(degreesSign(magnetic(row.course_deg, *variation)));
        cells.push_back(nauticalMiles(row.distance_nm, t.decimalPoint));
        if (row.wind) {
            cells.push_back(knots(row.groundSpeed_kt));
            cells.push_back(correction(row.wind->correction_deg));
            cells.push_back(degreesSign(row.wind->heading_deg));
            if (variation)
                cells.push_back(degreesSign(magnetic(row.wind->heading_deg, *variation)));
            cells.push_back(knots(row.wind->airspeed_kt));
        } else {
            // Without a wind solution the dashes stand for ground speed, correction, true heading
            // and airspeed, plus the magnetic heading when there is a variation. The count must
            // match the branch above or the two times would slip into the wrong columns.
            cells.insert(cells.end(), variation ? 5 : 4, "-");
        }
        // The leg's time as the difference of the times printed, so that the
        // column adds up to them.
        cells.push_back(stopwatch(row.planned - previous, true));
        cells.push_back(stopwatch(row.planned));
        previous = row.planned;
        // The loop variable hides the row function, hence the qualified name.
        log.rows.push_back(brief::row(cells));
    }
    placeTable(flow, measure, std::move(log), t);
    paragraph(flow, measure,
              fill(t.logNote, {{"from", number("%03.0f", kRecorderWind.from_deg)},
                               {"speed", number("%g", kRecorderWind.speed_kt)}}),
              8, 0, kFaded);
    if (variation) {
        // The side carries the sign, so the number is printed as a magnitude: -1.5 gives 1.5° and
        // the west text. A variation of exactly 0 has no side, and the space before it is dropped
        // as well.
        const double v = *variation;
        const std::string side = v > 0 ? t.east : v < 0 ? t.west : "";
        paragraph(flow, measure,
                  fill(t.variationNote,
                       {{"variation", judge::decimalText(std::fabs(v), 1, t.decimalPoint) + "°" +
                                          (side.empty() ? "" : " " + side)}}),
                  8, 0, kFaded);
    }
    flow.skip(8);

    picture::Table gates{t.gates,
                         {{t.gate, Align::Left},
                          {t.planned, Align::Right},
                          {t.timed, Align::Right},
                          {t.width, Align::Right},
                          {t.crossed, Align::Right}}};
    // Planned times go through the same rounding as the log's start row, so the first gate reads
    // the same in both tables.
    for (const judge::CourseGate &g : b.course.gates)
        gates.rows.push_back(
            row({g.name, stopwatch(judge::roundedSecond(g.planned)), g.timed ? t.yes : t.no,
                 nauticalMiles(g.width_nm, t.decimalPoint), degreesSign(g.direction_deg)}));
    placeTable(flow, measure, std::move(gates), t, 12);
    paragraph(flow, measure, t.gatesNote, 8, 0, kFaded);
}

// ---- The photos -------------------------------------------------------------

constexpr double kCellGap = 16;
// Two cells and the gap between them fill the content width exactly.
constexpr double kCellWidth = (kContentWidth - kCellGap) / 2;
constexpr double kFrameHeight = 190;
constexpr double kCaption = 18;

void drawPhotoCell(cairo_t *cr, double x, double y, const BriefPhoto &p, const std::string &caption,
                   const BriefTexts &t) {
    const Rect frame{x, y, kCellWidth, kFrameHeight};
    // No photo, or one that yields no surface, leads to the dashed frame with the missing text;
    // the caption is drawn either way.
    cairo_surface_t *surface = p.photo ? photoSurface(*p.photo) : nullptr;
    if (surface) {
        const double w = p.photo->width, h = p.photo->height;
        // The smaller ratio keeps the whole photo inside the frame with its proportions, and the
        // offsets centre it. When height is the limit, a photo 760 high is scaled by 0.25 to 190.
        // Small photos are enlarged by the same rule.
        const double scale = std::min(frame.w / w, frame.h / h);
        const double dx = frame.x + (frame.w - w * scale) / 2;
        const double dy = frame.y + (frame.h - h * scale) / 2;
        // The source is set after the translation and scaling, so its origin is the photo's corner
        // and its units are pixels. The restore drops both, otherwise the caption would be drawn
        // scaled and out of place.
        cairo_save(cr);
        cairo_translate(cr, dx, dy);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        // Releases this function's own reference; cairo holds another for as long as it needs the
        // surface.
        cairo_surface_destroy(surface);
    } else {
        useColour(cr, kFaded);
        cairo_set_line_width(cr, 0.8);
        const double dash[] = {4, 3};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_rectangle(cr, frame.x, frame.y, frame.w, frame.h);
        cairo_stroke(cr);
        // The dash pattern belongs to the context, which the page's other drawings share, and this
        // branch has no save and restore around it.
        cairo_set_dash(cr, nullptr, 0, 0);
        drawText(cr, frame.x + frame.w / 2, frame.y + frame.h / 2, t.missing, {9}, Align::Centre);
    }
    useColour(cr, kInk);
    drawText(cr, x, y + kFrameHeight + 13, caption, {11, true});
}

void placePhotos(Flow &flow, cairo_t *measure, const std::vector<BriefPhoto> &photos,
                 const std::string &title, const std::string &note, bool checkpoints,
                 const BriefTexts &t) {
    // Returns before newPage, so an empty set leaves no page with a bare heading.
    if (photos.empty())
        return;
    flow.newPage();
    heading(flow, title);
    paragraph(flow, measure, note, 9);
    // Photos go two to a row, and an odd last one stands alone on the left: five give rows of 2, 2
    // and 1. A row takes 190 + 18 + 14 = 222 and is one block, so a photo never parts from its
    // caption.
    for (std::size_t i = 0; i < photos.size(); i += 2) {
        std::vector<std::pair<const BriefPhoto *, std::string>> row;
        // The pairs point into the briefing's photo list and are read when the page is drawn, so
        // that list must not change in between. Checkpoints show their label as it stands, while
        // en-route photos have it set into a phrase.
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

// A penalty's value as the rules give it: "2", "0,5", "−11".
std::string value(double v, const BriefTexts &t) { return judge::shortText(v, t.decimalPoint); }
// The overload follows the type of the penalty field: whole-number values print without decimals
// and need no decimal point, which is why the texts go unused.
std::string value(int v, const BriefTexts &) { return judge::decimalText(double(v), 0, '.'); }

void placeRules(Flow &flow, cairo_t *measure, const Briefing &b) {
    const BriefTexts &t = b.texts;
    const judge::Penalties &p = b.task.penalties;
    flow.newPage();
    heading(flow, t.rules);
    heading(flow, t.typingTitle, 11);
    paragraph(flow, measure, t.typingPhoto);
    paragraph(flow, measure, fill(t.typingVerdict, {{"radius", value(p.verdict_radius_nm, t)}}));

    heading(flow, t.penaltiesTitle, 11);
    paragraph(flow, measure,
              fill(t.gateRule, {{"grace", value(p.gate_grace_s, t)},
                                {"perSecond", value(p.gate_per_s, t)},
                                {"most", value(p.gate_max, t)},
                                {"missed", value(p.gate_missed, t)}}));
    paragraph(flow, measure,
              fill(t.checkpointRule, {{"incorrect", value(p.checkpoint_incorrect, t)},
                                      {"notSeen", value(p.checkpoint_not_seen, t)}}));
    paragraph(flow, measure,
              fill(t.photoRule, {{"near", value(p.photo_near_nm, t)},
                                 {"far", value(p.photo_far_nm, t)},
                                 {"farPoints", value(p.photo_far, t)},
                                 {"incorrect", value(p.photo_incorrect, t)},
                                 {"notSeen", value(p.photo_not_seen, t)}}));
    paragraph(flow, measure, fill(t.lowFlightRule, {{"points", value(p.low_flight, t)}}));
    // A value of zero or less reads as not penalised instead of as a number of points.
    const auto points = [&t](int n) {
        return n > 0 ? fill(t.points, {{"points", std::to_string(n)}})
                     : std::string(t.notPenalised);
    };
    paragraph(flow, measure, fill(t.externalViewRule, {{"points", points(p.external_view)}}));
    paragraph(flow, measure, fill(t.pauseRule, {{"points", points(p.pause)}}));
    paragraph(flow, measure,
              fill(t.turnRule, {{"angle", value(p.turn_deg, t)},
                                {"seconds", value(p.turn_s, t)},
                                {"points", value(p.turn, t)},
                                {"most", value(p.turn_max, t)},
                                {"after", value(p.turn_after_tp_s, t)}}));

    heading(flow, t.landingTitle, 11);
    // The early return leaves out the landing rule and the bands table, so a section that applies
    // without a landing has to go above this heading.
    if (!b.course.landing) {
        paragraph(flow, measure, t.landingNotScored);
        return;
    }
    paragraph(flow, measure,
              fill(t.landingRule, {{"axis", runwayAxis(b.course.landing->axis_deg)},
                                   {"half", value(p.landing_half_width_m, t)},
                                   {"out", value(p.landing_out, t)},
                                   {"none", value(p.landing_none, t)},
                                   {"bounce", value(p.bounce_m, t)}}));
    picture::Table bands{"", {{t.landingBands, Align::Left}, {t.bandPoints, Align::Right}}};
    for (const judge::LandingBand &band : p.landing_bands)
        bands.rows.push_back(
            row({fill(t.band, {{"from", value(band.from, t)}, {"to", value(band.to, t)}}),
                 value(band.points, t)}));
    // The table has no title; 14 is passed merely to reach the width argument, since two short
    // columns read better at half width.
    placeTable(flow, measure, std::move(bands), t, 14, kContentWidth / 2);
}

void drawFooter(cairo_t *cr, const Briefing &b, std::size_t page, std::size_t pages) {
    const Font font{7.5};
    // The baseline lies 20 below kBottom, clear of the flow's blocks.
    const double y = kHeight - kMargin + 6;
    useColour(cr, kFaded);
    const std::string number =
        fill(b.texts.page, {{"page", std::to_string(page + 1)}, {"pages", std::to_string(pages)}});
    drawText(cr, kWidth - kMargin, y, number, font, Align::Right);
    const std::string left = std::string(b.texts.briefing) + " \u2013 " + b.task.title;
    // Cutting the left text 80 short of the content width keeps a long task title from running
    // into the page number at the right margin.
    drawText(cr, kMargin, y, picture::fitText(cr, left, font, kContentWidth - 80), font);
}

// Lets a unique_ptr own the measuring context, so it is destroyed on every way out of
// writeBriefing.
struct ContextDeleter {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};

} // namespace

chart::Overlay courseOverlay(const judge::Course &course) {
    chart::Overlay o;
    // Writing i + 1 on the left avoids the wrap-around that size() - 1 would give for an empty
    // course. Four gates make three legs; one gate or none makes no leg.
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

std::int64_t briefingDate(const judge::Task &task, const PhotoSet &photos,
                          const std::optional<std::string> &folder,
                          std::optional<std::int64_t> sourceDate) {
    // A given date wins outright. Otherwise the date comes from the inputs and not from the clock,
    // so unchanged files give the same date on another run.
    if (sourceDate)
        return *sourceDate;
    std::vector<std::string> inputs = {task.path, task.routePath};
    // Photo names are relative to the folder, so without one they are left out and the task and
    // route files alone decide. Entries with no file name are skipped.
    if (folder)
        for (const std::vector<BriefPhoto> *kind : {&photos.enRoute, &photos.checkpoints})
            for (const BriefPhoto &p : *kind)
                if (!p.file.empty())
                    inputs.push_back((std::filesystem::path(*folder) / p.file).string());
    return files::latestModified(inputs);
}

bool writeBriefing(const std::string &path, const Briefing &briefing, std::string *error) {
    // Text is measured as the PDF sets it.
    std::unique_ptr<cairo_t, ContextDeleter> measure(picture::measuringContext());

    Flow flow;
    flow.page([&briefing](cairo_t *cr) { drawCourse(cr, briefing); });
    flow.newPage();
    placeLog(flow, measure.get(), briefing);
    const BriefTexts &t = briefing.texts;
    placePhotos(flow, measure.get(), briefing.photos.enRoute, t.enRoutePhotos, t.enRouteNote, false,
                t);
    placePhotos(flow, measure.get(), briefing.photos.checkpoints, t.checkpointPhotos,
                t.checkpointNote, true, t);
    // With both sets empty no photo page was started, so this sentence follows the log on its
    // page.
    if (briefing.photos.enRoute.empty() && briefing.photos.checkpoints.empty()) {
        flow.skip(12);
        paragraph(flow, measure.get(), t.noPhotos);
    }
    placeRules(flow, measure.get(), briefing);

    const std::vector<std::vector<Draw>> &pages = flow.pages();
    return picture::writePdf(
        path, kWidth, kHeight, static_cast<int>(pages.size()),
        [&](cairo_t *cr, int page) {
            // Pages after the first get their white ground here, before their blocks; the first is
            // skipped because drawCourse paints its own.
            if (page > 0) {
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_paint(cr);
            }
            for (const Draw &draw : pages[std::size_t(page)])
                draw(cr);
            // The footer needs the page total, which is known here because the layout was finished
            // before drawing began.
            drawFooter(cr, briefing, std::size_t(page), pages.size());
        },
        error, briefing.date);
}

} // namespace brief
