#include "sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "map.h"
#include "picture.h"

namespace judge {

namespace {

using chart::Rect;
using picture::Align;
using picture::drawText;
using picture::Font;
using picture::Rgb;
using picture::useColour;

constexpr double kWidth = 595, kHeight = 842; // A4 in points
constexpr double kMargin = 30;
constexpr double kColumnGap = 14;
using chart::kMetresPerDegree;

constexpr Rgb kInk = chart::kInk;
constexpr Rgb kGood{0.05, 0.55, 0.20};
constexpr Rgb kNear{0.90, 0.50, 0.00};
constexpr Rgb kBad{0.85, 0.05, 0.05};
constexpr Rgb kFaded{0.55, 0.55, 0.58};
constexpr Rgb kRule{0.75, 0.75, 0.75};

std::string number(const char *format, double value) { return chart::formatNumber(format, value); }

// A stopwatch time as H:MM:SS.
std::string clock(int seconds) {
    char text[32];
    const int s = std::abs(seconds);
    std::snprintf(text, sizeof text, "%s%d:%02d:%02d", seconds < 0 ? "-" : "", s / 3600,
                  s / 60 % 60, s % 60);
    return text;
}

std::string orNone(const std::optional<int> &seconds, const Texts &texts) {
    return seconds ? clock(*seconds) : texts.none;
}

std::string signedSeconds(int delta) { return (delta > 0 ? "+" : "") + std::to_string(delta); }

chart::LatLon at(const GeoPoint &p) { return {p.lat, p.lon}; }

// The colour of a row's points: nothing lost, a little, or the full penalty.
Rgb pointsColour(int points, int full) {
    return points == 0 ? kGood : points < full ? kNear : kBad;
}

// The same for the ink of a table's row, where nothing lost is plain ink.
Rgb rowColour(int points, int full) { return points == 0 ? kInk : pointsColour(points, full); }

// ---- Tables -----------------------------------------------------------------

struct Column {
    const char *head;
    Align align = Align::Left;
    bool bold = false; // every cell, as the ranking's totals
};

struct Row {
    std::vector<std::string> cells;
    Rgb ink = kInk;
    bool bold = false;
};

struct Table {
    std::string title;
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::string note; // under the rows, "" for none
};

// Every size of the tables, scaled down together when a column of tables
// would not fit its room.
struct TableType {
    double size = 7.5;
    double row() const { return size * 1.35; }
    double titleSize() const { return size * 1.25; }
    double titleRow() const { return size * 2.0; }
};

// The note of t cut into lines that fit w.
std::vector<std::string> noteLines(cairo_t *cr, const Table &t, double w, const Font &font) {
    std::vector<std::string> lines;
    std::string line, word;
    auto flush = [&]() {
        if (word.empty())
            return;
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && picture::measureText(cr, longer, font).width > w) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        word.clear();
    };
    for (const char c : t.note) {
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

// The width each column of t needs at size: its widest cell or head.
std::vector<double> columnWidths(cairo_t *cr, const Table &t, double size) {
    std::vector<double> widths;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        double widest = picture::measureText(cr, t.columns[i].head, {size, true}).width;
        for (const Row &r : t.rows)
            if (i < r.cells.size())
                widest = std::max(widest, picture::measureText(cr, r.cells[i],
                                                               {size, r.bold || t.columns[i].bold})
                                              .width);
        widths.push_back(widest + size);
    }
    return widths;
}

// The type of t over width w: base, or smaller if its columns would not fit.
TableType fitted(cairo_t *cr, const Table &t, double w, TableType base) {
    double needed = 0;
    for (const double c : columnWidths(cr, t, base.size))
        needed += c;
    if (needed > w)
        base.size *= w / needed;
    return base;
}

// How a table is laid out: its type, and how many blocks side by side its
// rows flow into (a long list of turns in three narrow blocks rather than
// one tall one).
struct TableLayout {
    TableType type;
    int blocks = 1;
};

constexpr double kBlockGap = 8;
constexpr int kMostBlocks = 4;
constexpr size_t kFewestRowsSplit = 8; // a table of fewer rows a block is not split further

double blockWidth(double w, int blocks) { return (w - kBlockGap * (blocks - 1)) / blocks; }

size_t rowsPerBlock(const Table &t, int blocks) {
    const size_t rows = std::max<size_t>(t.rows.size(), 1);
    return (rows + size_t(blocks) - 1) / size_t(blocks);
}

double tableHeight(cairo_t *cr, const Table &t, double w, const TableLayout &layout) {
    const TableType &outer = layout.type;
    const TableType type = fitted(cr, t, blockWidth(w, layout.blocks), outer);
    const size_t notes = noteLines(cr, t, w, {type.size * 0.9}).size();
    return (t.title.empty() ? 0 : outer.titleRow()) +
           type.row() * double(rowsPerBlock(t, layout.blocks) + 1 + notes) + type.size * 0.8;
}

// Draws t with its top at y over width w from x; returns the y under it.
// Each column gets the room its widest cell needs, and the rest of the width
// is shared out in proportion.
double drawTable(cairo_t *cr, const Table &t, double x, double y, double w,
                 const TableLayout &layout, const Texts &texts) {
    useColour(cr, kInk);
    if (!t.title.empty()) {
        drawText(cr, x, y + layout.type.titleSize(), t.title, {layout.type.titleSize(), true});
        y += layout.type.titleRow();
    }
    const double bw = blockWidth(w, layout.blocks);
    const TableType type = fitted(cr, t, bw, layout.type);
    std::vector<double> widths = columnWidths(cr, t, type.size);
    double needed = 0;
    for (const double c : widths)
        needed += c;
    for (double &c : widths)
        c *= bw / needed;
    double rowY = y;
    auto drawRow = [&](double left, const std::vector<std::string> &cells, const Font &font) {
        for (size_t i = 0; i < t.columns.size() && i < cells.size(); ++i) {
            const bool right = t.columns[i].align == Align::Right;
            Font cell = font;
            cell.bold = font.bold || t.columns[i].bold;
            drawText(cr, right ? left + widths[i] - type.size / 2 : left + type.size / 4,
                     rowY + type.size, cells[i], cell, t.columns[i].align);
            left += widths[i];
        }
        rowY += type.row();
    };
    std::vector<std::string> heads;
    for (const Column &c : t.columns)
        heads.push_back(c.head);
    const size_t perBlock = rowsPerBlock(t, layout.blocks);
    double bottom = y;
    for (int b = 0; b < layout.blocks; ++b) {
        const double left = x + b * (bw + kBlockGap);
        rowY = y;
        useColour(cr, kInk);
        drawRow(left, heads, {type.size, true});
        useColour(cr, kRule);
        cairo_set_line_width(cr, 0.5);
        cairo_move_to(cr, left, rowY - type.row() * 0.15);
        cairo_line_to(cr, left + bw, rowY - type.row() * 0.15);
        cairo_stroke(cr);
        if (t.rows.empty()) {
            useColour(cr, kFaded);
            drawText(cr, left + 2, rowY + type.size, texts.none, {type.size});
            rowY += type.row();
        }
        for (size_t i = size_t(b) * perBlock; i < t.rows.size() && i < (b + 1) * perBlock; ++i) {
            useColour(cr, t.rows[i].ink);
            drawRow(left, t.rows[i].cells, {type.size, t.rows[i].bold});
        }
        bottom = std::max(bottom, rowY);
    }
    y = bottom;
    useColour(cr, kFaded);
    for (const std::string &line : noteLines(cr, t, w, {type.size * 0.9})) {
        drawText(cr, x + 2, y + type.size, line, {type.size * 0.9});
        y += type.row();
    }
    return y + type.size * 0.8;
}

// Draws tables one under the other from y to bottom. When they would not
// fit, the longest flows into more blocks side by side, as long as its
// columns keep most of their type in the narrower blocks; then, if they still do
// not fit, the type of all is made smaller.
void drawTables(cairo_t *cr, const std::vector<Table> &tables, double x, double y, double w,
                double bottom, const Texts &texts) {
    std::vector<TableLayout> layouts(tables.size());
    auto needed = [&]() {
        double sum = 0;
        for (size_t i = 0; i < tables.size(); ++i)
            sum += tableHeight(cr, tables[i], w, layouts[i]);
        return sum;
    };
    while (needed() > bottom - y) {
        size_t longest = tables.size();
        for (size_t i = 0; i < tables.size(); ++i) {
            const TableLayout &l = layouts[i];
            const bool keepsType =
                fitted(cr, tables[i], blockWidth(w, l.blocks + 1), l.type).size >=
                l.type.size * 0.75;
            if (l.blocks < kMostBlocks && keepsType &&
                rowsPerBlock(tables[i], l.blocks) > kFewestRowsSplit &&
                (longest == tables.size() ||
                 rowsPerBlock(tables[i], l.blocks) >
                     rowsPerBlock(tables[longest], layouts[longest].blocks)))
                longest = i;
        }
        if (longest == tables.size())
            break;
        ++layouts[longest].blocks;
    }
    // A smaller type may let a table keep more of it in its blocks, so the
    // type shrinks in steps until all fits (or reaches a third of its size).
    const double smallest = TableType().size * 0.3;
    for (double over = needed(); over > bottom - y && layouts[0].type.size > smallest;
         over = needed())
        for (TableLayout &l : layouts)
            l.type.size = std::max(smallest, l.type.size * std::min(0.97, (bottom - y) / over));
    for (size_t i = 0; i < tables.size(); ++i)
        y = drawTable(cr, tables[i], x, y, w, layouts[i], texts);
}

Table gatesTable(const PilotResult &r, const Task &task, const Texts &texts) {
    Table t{texts.gates,
            {{texts.gate},
             {texts.planned, Align::Right},
             {texts.actual, Align::Right},
             {texts.delta, Align::Right},
             {texts.crossing},
             {texts.points, Align::Right}},
            {},
            ""};
    for (const GateResult &g : r.gates)
        t.rows.push_back(
            {{g.name, g.timed ? clock(g.planned) : "-", orNone(g.actual, texts),
              g.delta && g.timed ? signedSeconds(*g.delta) : "-", crossingText(texts, g.crossing),
              std::to_string(g.points)},
             g.crossing != Crossing::In ? kBad : rowColour(g.points, task.penalties.gate_max)});
    return t;
}

Table checkpointsTable(const PilotResult &r, const Texts &texts) {
    Table t{texts.checkpoints,
            {{texts.gate},
             {texts.truth},
             {texts.answer},
             {texts.second, Align::Right},
             {texts.points, Align::Right}},
            {},
            ""};
    for (const CheckpointResult &c : r.checkpoints)
        t.rows.push_back({{c.gate, truthText(texts, c.truth), answerText(texts, c.answer),
                           orNone(c.second, texts), std::to_string(c.points)},
                          c.points == 0 ? kInk : kBad});
    return t;
}

Table photosTable(const PilotResult &r, const Task &task, const Texts &texts) {
    Table t{texts.photos,
            {{texts.number},
             {texts.inRoute},
             {texts.typed},
             {texts.distanceNm, Align::Right},
             {texts.second, Align::Right},
             {texts.points, Align::Right}},
            {},
            ""};
    t.note = texts.photosRounded;
    for (const PhotoResult &p : r.photos)
        t.rows.push_back({{std::to_string(p.number), p.in_route ? texts.yes : texts.no,
                           p.typed ? texts.yes : texts.no,
                           p.distance_nm ? number("%.2f", *p.distance_nm) : std::string(texts.none),
                           orNone(p.second, texts), std::to_string(p.points)},
                          rowColour(p.points, task.penalties.photo_incorrect)});
    return t;
}

Table irregularitiesTable(const PilotResult &r, const Texts &texts) {
    Table t{
        texts.irregularities,
        {{""}, {texts.from, Align::Right}, {texts.to, Align::Right}, {texts.points, Align::Right}},
        {},
        ""};
    for (const Run &low : r.low_flight)
        t.rows.push_back(
            {{texts.lowFlight, clock(low.from), clock(low.to), std::to_string(low.points)},
             low.points ? kBad : kInk});
    const std::pair<const char *, const FirstUse *> firsts[] = {
        {texts.externalView, &r.external_view}, {texts.pause, &r.pause}};
    for (const auto &[name, use] : firsts)
        t.rows.push_back({{name, orNone(use->first, texts), "", std::to_string(use->points)},
                          use->points ? kBad : kInk});
    return t;
}

Table turnsTable(const PilotResult &r, const Texts &texts) {
    Table t{texts.turns,
            {{texts.from, Align::Right}, {texts.to, Align::Right}, {texts.points, Align::Right}},
            {},
            ""};
    for (const Run &turn : r.turns)
        t.rows.push_back({{clock(turn.from), clock(turn.to),
                           turn.exempt ? std::string(texts.exempt) : std::to_string(turn.points)},
                          turn.exempt   ? kFaded
                          : turn.points ? kBad
                                        : kInk});
    if (r.turnsUncapped != r.subtotals.turns)
        t.note = std::string(texts.turnsCappedAt) + " " + std::to_string(r.subtotals.turns) + " (" +
                 std::to_string(r.turnsUncapped) + " " + texts.beforeCap + ")";
    return t;
}

Table landingTable(const PilotResult &r, const Task &task, const Texts &texts) {
    const LandingResult &l = r.landing;
    Table t{texts.landing,
            {{texts.touchdown},
             {texts.distanceM, Align::Right},
             {texts.lateralM, Align::Right},
             {texts.points, Align::Right}},
            {},
            ""};
    const std::string none = texts.none;
    t.rows.push_back(
        {{touchdownText(texts, l.touchdown), l.distance_m ? number("%+.1f", *l.distance_m) : none,
          l.lateral_m ? number("%.1f", *l.lateral_m) : none,
          l.scored ? std::to_string(l.points) : "-"},
         rowColour(l.points, task.penalties.landing_out)});
    if (!l.scored) {
        t.note = texts.notScored;
        return t;
    }
    if (l.noMarker) {
        t.note = texts.noMarker;
        return t;
    }
    // The bands the landing was scored with, the one that holds it marked.
    std::string bands = std::string(texts.landingRounded) + " " + texts.landingBands + ":";
    const std::vector<LandingBand> &all = task.penalties.landing_bands;
    for (size_t i = 0; i < all.size(); ++i)
        bands += std::string(l.band && *l.band == int(i) ? " >" : " ") + "[" +
                 number("%g", all[i].from) + "," + number("%g", all[i].to) + ")\u00a0" +
                 std::to_string(all[i].points);
    t.note = bands;
    return t;
}

Table totalTable(const PilotResult &r, const Texts &texts) {
    const Subtotals &s = r.subtotals;
    Table t{texts.total, {{""}, {texts.points, Align::Right}}, {}, ""};
    const std::pair<const char *, int> lines[] = {
        {texts.gates, s.gates},   {texts.checkpoints, s.checkpoints},
        {texts.photos, s.photos}, {texts.irregularities, s.irregularities},
        {texts.turns, s.turns},   {texts.landing, s.landing}};
    for (const auto &[name, points] : lines)
        t.rows.push_back({{name, std::to_string(points)}, kInk});
    t.rows.push_back({{texts.total, std::to_string(r.total)}, kInk, true});
    return t;
}

// ---- The map ----------------------------------------------------------------

// A place d metres east and n metres north of p, near enough for a runway.
GeoPoint offset(const GeoPoint &p, double east, double north) {
    const double cosLat = std::max(0.01, std::cos(p.lat * std::numbers::pi / 180));
    return {p.lat + north / kMetresPerDegree, p.lon + east / (kMetresPerDegree * cosLat)};
}

// The gate lines, the true photo positions joined to where each was typed,
// every photo and verdict typed, in the colours of their points.
chart::Overlay routeOverlay(const PilotResult &r, const Task &task, const Texts &texts) {
    chart::Overlay o;
    for (const GateResult &g : r.gates) {
        o.lines.push_back({at(g.lineEnds[0]), at(g.lineEnds[1]),
                           g.crossing == Crossing::In ? kInk : kBad, 2.0, false});
        o.marks.push_back({at(g.position), chart::Symbol::Tick, kInk, g.name});
        if (g.crossedAt)
            o.marks.push_back({at(*g.crossedAt), chart::Symbol::Diamond,
                               g.crossing == Crossing::In ? kGood : kBad, ""});
    }
    for (const PhotoResult &p : r.photos) {
        if (!p.truePosition)
            continue;
        const Rgb colour = pointsColour(p.points, task.penalties.photo_incorrect);
        if (p.typedPosition)
            o.lines.push_back({at(*p.truePosition), at(*p.typedPosition), colour, 1.2, true});
        o.marks.push_back(
            {at(*p.truePosition), chart::Symbol::Ring, colour, std::to_string(p.number)});
    }
    for (const TypedPhoto &p : r.typedPhotos)
        o.marks.push_back(
            {at(p.position), chart::Symbol::Photo, p.counted ? chart::kMarkInk : kFaded,
             std::to_string(p.number) + (p.second >= 0 ? " " + clock(p.second) : "")});
    for (const VerdictMark &v : r.verdicts) {
        std::string label = answerText(texts, v.answer);
        if (v.gate.empty())
            label += std::string(" (") + texts.noCheckpointNear + ")";
        else if (!v.counted)
            label += std::string(" (") + texts.replaced + ")";
        o.marks.push_back({at(v.position), chart::Symbol::Checkpoint,
                           v.counted ? chart::kMarkInk : kFaded, label});
    }
    return o;
}

// The landing line, the runway axis through its middle, and the touchdown.
chart::Overlay landingOverlay(const PilotResult &r, const Texts &texts) {
    chart::Overlay o;
    const LandingResult &l = r.landing;
    if (l.line) {
        const GeoPoint &a = l.line->a, &b = l.line->b;
        o.lines.push_back({at(a), at(b), kInk, 2.5, false});
        const GeoPoint middle{(a.lat + b.lat) / 2, (a.lon + b.lon) / 2};
        const double cosLat = std::cos(middle.lat * std::numbers::pi / 180);
        const double east = (b.lon - a.lon) * cosLat * kMetresPerDegree;
        const double north = (b.lat - a.lat) * kMetresPerDegree;
        const double length = std::hypot(east, north);
        if (length > 0) {
            // perpendicular to the line, 100 m either way
            const double ax = -north / length * 100, ay = east / length * 100;
            o.lines.push_back(
                {at(offset(middle, -ax, -ay)), at(offset(middle, ax, ay)), kFaded, 1.0, true});
        }
    }
    if (l.touchdownPosition)
        o.marks.push_back({at(*l.touchdownPosition), chart::Symbol::Cross, kBad,
                           touchdownText(texts, l.touchdown)});
    return o;
}

std::string codeMeaning(const std::string &code, const Texts &texts) {
    std::string meaning;
    const navtrak::Code flags = navtrak::readCode(code);
    const std::pair<bool, const char *> named[] = {{flags.lowFlight, texts.lowFlight},
                                                   {flags.externalView, texts.externalView},
                                                   {flags.pause, texts.pause}};
    for (const auto &[set, name] : named)
        if (set)
            meaning += (meaning.empty() ? "" : " + ") + std::string(name);
    return meaning;
}

// The symbols of the sheet's map, in one line.
void drawMapKey(cairo_t *cr, double x, double y, const Texts &texts) {
    const std::pair<chart::Symbol, const char *> keys[] = {
        {chart::Symbol::Tick, texts.gates},
        {chart::Symbol::Diamond, texts.crossing},
        {chart::Symbol::Ring, texts.photos},
        {chart::Symbol::Photo, texts.typed},
        {chart::Symbol::Checkpoint, texts.checkpoints},
        {chart::Symbol::Cross, texts.touchdown}};
    const Font font{7};
    for (const auto &[symbol, name] : keys) {
        chart::drawSymbol(cr, symbol, x + 5, y - 2.5, 0.6, chart::kMarkInk);
        useColour(cr, kInk);
        drawText(cr, x + 12, y, name, font);
        x += 18 + picture::measureText(cr, name, font).width;
    }
}

void drawHeading(cairo_t *cr, const Task &task, const PilotResult &r, const Texts &texts) {
    useColour(cr, kInk);
    drawText(cr, kMargin, kMargin + 12, std::string(texts.sheetTitle) + " - " + task.title,
             {13, true});
    drawText(cr, kMargin, kMargin + 28, std::string(texts.pilot) + ": " + r.pilot, {11, true});
    const std::string total = std::string(texts.total) + ": " + std::to_string(r.total);
    const Font totalFont{16, true}, pathFont{7};
    drawText(cr, kWidth - kMargin, kMargin + 28, total, totalFont, Align::Right);
    // The document's path, its start given up to the total's room when long.
    const double pathRoom =
        kWidth - 2 * kMargin - 200 - picture::measureText(cr, total, totalFont).width - 12;
    std::string path = r.documentPath;
    bool cut = false;
    while (!path.empty() &&
           picture::measureText(cr, (cut ? "…" : "") + path, pathFont).width > pathRoom) {
        path.erase(0, 1);
        while (!path.empty() && (static_cast<unsigned char>(path[0]) & 0xC0) == 0x80)
            path.erase(0, 1);
        cut = true;
    }
    drawText(cr, kMargin + 200, kMargin + 28, (cut ? "…" : "") + path, pathFont);
    if (r.truncated) {
        useColour(cr, kBad);
        drawText(cr, kMargin, kMargin + 41,
                 std::string(texts.truncated) + ", " + texts.lastSecond + " " +
                     orNone(r.last_second, texts),
                 {9, true});
    }
}

// The judge's signature at the foot of the page, right half.
void drawSignature(cairo_t *cr, const Texts &texts) {
    const double y = kHeight - kMargin;
    useColour(cr, kInk);
    drawText(cr, kWidth / 2 + kColumnGap / 2, y, texts.signature, {9, true});
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, kWidth / 2 + kColumnGap / 2 + 110, y + 1);
    cairo_line_to(cr, kWidth - kMargin, y + 1);
    cairo_stroke(cr);
}

void drawSheet(cairo_t *cr, const Task &task, const navtrak::Document &document,
               const PilotResult &r, const Texts &texts) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    drawHeading(cr, task, r, texts);

    const double contentW = kWidth - 2 * kMargin;
    const Rect map{kMargin, kMargin + 48, contentW, 320};
    chart::MapStyle style;
    style.unit = 0.6;
    style.documentMarks = false;
    chart::drawMap(cr, document, routeOverlay(r, task, texts), map, style);

    const double below = map.y + map.h + 6;
    const Rect inset{kMargin + contentW - 200, below, 200, 120};
    chart::MapStyle insetStyle = style;
    insetStyle.minimumMetres = 60;
    chart::drawLandingMap(cr, document, landingOverlay(r, texts), inset, insetStyle);
    useColour(cr, kInk);
    drawText(cr, inset.x + 4, inset.y + 10, texts.landing, {7.5, true});

    drawMapKey(cr, kMargin, below + 8, texts);
    chart::drawCodeKey(cr, document, Rect{kMargin, below + 14, inset.x - kMargin - 10, 100}, 0.6,
                       [&texts](const std::string &code) { return codeMeaning(code, texts); });

    const double top = inset.y + inset.h + 10;
    const double columnW = (contentW - kColumnGap) / 2;
    drawTables(
        cr, {gatesTable(r, task, texts), checkpointsTable(r, texts), photosTable(r, task, texts)},
        kMargin, top, columnW, kHeight - kMargin, texts);
    drawTables(cr,
               {irregularitiesTable(r, texts), turnsTable(r, texts), landingTable(r, task, texts),
                totalTable(r, texts)},
               kMargin + columnW + kColumnGap, top, columnW, kHeight - kMargin - 30, texts);
    drawSignature(cr, texts);
}

// ---- The ranking ------------------------------------------------------------

constexpr int kRankingRows = 40; // per page

Table rankingTable(const std::vector<RankRow> &rows, size_t from, const Texts &texts) {
    Table t{"",
            {{texts.rank, Align::Right},
             {texts.pilot},
             {texts.total, Align::Right, true},
             {texts.gates, Align::Right},
             {texts.checkpoints, Align::Right},
             {texts.photos, Align::Right},
             {texts.irregularities, Align::Right},
             {texts.turns, Align::Right},
             {texts.landing, Align::Right}},
            {},
            ""};
    bool truncated = false;
    for (size_t i = from; i < rows.size() && i < from + kRankingRows; ++i) {
        const RankRow &r = rows[i];
        const Subtotals &s = r.subtotals;
        truncated = truncated || r.truncated;
        t.rows.push_back(
            {{std::to_string(r.rank), r.pilot + (r.truncated ? " *" : ""), std::to_string(r.total),
              std::to_string(s.gates), std::to_string(s.checkpoints), std::to_string(s.photos),
              std::to_string(s.irregularities), std::to_string(s.turns), std::to_string(s.landing)},
             kInk});
    }
    if (truncated)
        t.note = std::string("* ") + texts.truncated;
    return t;
}

} // namespace

bool writeSheet(const std::string &pdfPath, const Task &task, const Route &,
                const navtrak::Document &document, const PilotResult &result, const Texts &texts,
                std::string *error) {
    return picture::writePdf(
        pdfPath, kWidth, kHeight, 1,
        [&](cairo_t *cr, int) { drawSheet(cr, task, document, result, texts); }, error);
}

bool writeRanking(const std::string &pdfPath, const Task &task, const std::vector<RankRow> &rows,
                  const Texts &texts, std::string *error) {
    const int pages = std::max(1, int((rows.size() + kRankingRows - 1) / kRankingRows));
    return picture::writePdf(
        pdfPath, kWidth, kHeight, pages,
        [&](cairo_t *cr, int page) {
            useColour(cr, kInk);
            drawText(cr, kMargin, kMargin + 14, std::string(texts.ranking) + " - " + task.title,
                     {15, true});
            TableLayout layout;
            layout.type.size = 10;
            drawTable(cr, rankingTable(rows, size_t(page) * kRankingRows, texts), kMargin,
                      kMargin + 26, kWidth - 2 * kMargin, layout, texts);
            if (pages > 1) {
                useColour(cr, kInk);
                drawText(cr, kMargin, kHeight - kMargin,
                         std::to_string(page + 1) + "/" + std::to_string(pages), {9});
            }
            drawSignature(cr, texts);
        },
        error);
}

} // namespace judge
