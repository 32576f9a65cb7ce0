/*
 * Turns finished scores into two PDFs, one pilot's sheet and the ranking of all pilots; no points
 * are worked out here. Both writers build picture::Table values, give them to layOut, which flows
 * them on a measuring context to learn the page count and the signature's place, and then let
 * picture::writePdf call back for each page. The callback must draw with the same tables, flow and
 * style that were measured. The sheet's first page also carries the heading, the map, the landing
 * inset and the keys, so its table frame starts lower than those of later pages. The map is fed by
 * overlays built from the same result as the tables, so the two agree.
 */
#include "sheet.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "explain.h"
#include "map.h"
#include "picture.h"
#include "table.h"

namespace judge {

namespace {

using chart::Rect;
using picture::Align;
using picture::Column;
using picture::drawText;
using picture::Font;
using picture::Rgb;
using picture::Row;
using picture::Table;
using picture::useColour;

constexpr double kWidth = picture::kA4Width, kHeight = picture::kA4Height;
constexpr double kMargin = 30;
constexpr double kFooter = 22; // the stamps and the page number, under the tables

constexpr Rgb kInk = chart::kInk;
constexpr Rgb kGood{0.05, 0.55, 0.20};
constexpr Rgb kNear{0.90, 0.50, 0.00};
constexpr Rgb kBad{0.85, 0.05, 0.05};
constexpr Rgb kFaded{0.55, 0.55, 0.58};
// Replaces the colour earned by the points wherever a judge decided the line, see lineRow.
constexpr Rgb kDecided{0.10, 0.25, 0.62};

// The most rows a table of the sheet shows: a document may hold any number
// of entries or anomalies, a page only so many.
constexpr std::size_t kMostRows = 120;

// What a cell holds where there is no value (an untimed gate's plan): a
// dash, never a hyphen that could be read as a minus.
constexpr const char *kNothing = "\u2013";

// Between a sheet's name and the task's title.
constexpr const char *kTitleDash = " \u2013 ";

// The most a column of names takes (a judge's, a pilot's), in points at the
// tables' type: a name of any length leaves room for the other columns.
constexpr double kMostNameWidth = 120;

// The hexadecimal digits of a SHA-256 the footer prints.
constexpr std::size_t kShortStamp = 12;

chart::LatLon at(const GeoPoint &p) { return {p.lat, p.lon}; }

// The caller passes the word for an absent time because it agrees with the column's noun (none or
// noneFeminine). The test is on the optional, so second 0 still prints as a time.
std::string orNone(const std::optional<int> &seconds, const char *none) {
    return seconds ? clockText(*seconds) : none;
}

// The colour of a row's points: nothing lost, a little, or the full penalty.
Rgb pointsColour(int points, int full) {
    // With full = 200, 0 points are green, 3 are orange, and 200 or more are red.
    return points == 0 ? kGood : points < full ? kNear : kBad;
}

// The same for the ink of a table's row, where nothing lost is plain ink.
Rgb rowColour(int points, int full) { return points == 0 ? kInk : pointsColour(points, full); }

// text cut to width, giving up its end (or its start, for a path).
std::string fitted(cairo_t *cr, const std::string &text, const Font &font, double width,
                   bool keepEnd = false) {
    return picture::fitText(cr, text, font, width,
                            keepEnd ? picture::GiveUp::Start : picture::GiveUp::End);
}

// ---- The tables ---------------------------------------------------------------

// The rule of a line, and under it the judge's decision when there is one.
std::string ruleCell(const Line &line, const Texts &t) {
    // Undecided lines keep a single line of text in the cell.
    if (!line.decided)
        return line.rule;
    // The newline puts the decision on a second line of the same cell, with the judge's points
    // beside the automatic ones so that a reader sees what was changed. The values go to fill by
    // position.
    const Decided &d = *line.decided;
    return line.rule + "\n" +
           fill(t.decided,
                {pointsText(d.points, t), pointsText(d.automatic, t), d.reason, d.judge, d.date});
}

// One row: cells, then the rule and the points.
Row lineRow(std::vector<std::string> cells, const Line &line, const Texts &t, Rgb ink) {
    // Adds exactly the two cells for which withRule adds columns, in the same order. A caller
    // gives one cell for each of its own columns: the turns give two and end with four.
    cells.push_back(ruleCell(line, t));
    cells.push_back(pointsText(line.points, t));
    return {std::move(cells), line.decided ? kDecided : ink, false};
}

// Counterpart of lineRow: rule, then points. A change of order or number in one needs the same
// change in the other, and the landing table relies on the points being last.
std::vector<Column> withRule(std::vector<Column> columns, const Texts &t) {
    columns.push_back({t.rule, Align::Left, false, true});
    columns.push_back({t.points, Align::Right});
    return columns;
}

// The first kMostRows rows of rows, and a last one that says how many more.
void bounded(Table *table, const Texts &t) {
    // Call it once the rows that may be cut are all in. With 125 rows, the first 120 stay and a
    // faded row announces 5 more, so a table cut here ends with 121.
    if (table->rows.size() <= kMostRows)
        return;
    // Taken before the resize, which would lose the count.
    const std::size_t more = table->rows.size() - kMostRows;
    table->rows.resize(kMostRows);
    table->rows.push_back({{fill(t.andMore, {std::to_string(more)})}, kFaded, false});
}

// Builds the tables in the order they appear on the sheet. The facts in each row come from r,
// while the rule text and the points come from lines(); the two are matched by kind and position.
std::vector<Table> sheetTables(const PilotResult &r, const Task &task, const Texts &t) {
    const Penalties &p = task.penalties;
    const std::vector<Line> all = lines(r, task, t);
    // Picks the lines of one kind in their original order. The pointers lead into all, which
    // therefore has to stay alive and unchanged while the tables are built.
    auto of = [&](LineKind kind) {
        std::vector<const Line *> found;
        for (const Line &line : all)
            if (line.kind == kind)
                found.push_back(&line);
        return found;
    };
    std::vector<Table> tables;

    Table gates{t.gates,
                withRule({{t.gate},
                          {t.planned, Align::Right},
                          {t.actual, Align::Right},
                          {t.delta, Align::Right},
                          {t.crossing}},
                         t),
                {},
                task.gateLine == GateGeometry::Bisector ? t.gateLinesBisector : t.gateLinesInbound,
                t.noneFeminine};
    // The i-th gate takes the i-th gate line, which holds as long as lines() follows the order of
    // r.gates. The loop stops at the shorter list, so a mismatch in length never reads past an
    // end. The other indexed tables pair their rows in the same way.
    const std::vector<const Line *> gateLines = of(LineKind::Gate);
    for (std::size_t i = 0; i < r.gates.size() && i < gateLines.size(); ++i) {
        const GateResult &g = r.gates[i];
        // An untimed gate has no plan to differ from, so it keeps the dash even if a delta is set.
        std::string delta = kNothing;
        if (g.delta && g.timed)
            delta = signedText(*g.delta, 0, t);
        // A gate whose crossing is not In is red whatever its points, even 0. The graded colours,
        // measured against gate_max, are for gates that were properly crossed.
        gates.rows.push_back(lineRow(
            {g.name, g.timed ? clockText(g.planned) : kNothing, orNone(g.actual, t.none), delta,
             crossingText(t, g.crossing)},
            *gateLines[i], t, g.crossing != Crossing::In ? kBad : rowColour(g.points, p.gate_max)));
    }
    tables.push_back(std::move(gates));

    Table checkpoints{t.checkpoints,
                      withRule({{t.gate}, {t.truth}, {t.answer}, {t.time, Align::Right}}, t),
                      {},
                      "",
                      t.none};
    // Checkpoints have no middle colour: any points other than 0 make the row red.
    const std::vector<const Line *> checkpointLines = of(LineKind::Checkpoint);
    for (std::size_t i = 0; i < r.checkpoints.size() && i < checkpointLines.size(); ++i) {
        const CheckpointResult &c = r.checkpoints[i];
        checkpoints.rows.push_back(lineRow({c.gate, truthText(t, c.truth), answerText(t, c.answer),
                                            orNone(c.second, t.noneFeminine)},
                                           *checkpointLines[i], t, c.points == 0 ? kInk : kBad));
    }
    tables.push_back(std::move(checkpoints));

    Table photos{t.photos,
                 withRule({{t.number},
                           {t.inRoute},
                           {t.typed},
                           {t.distanceNm, Align::Right},
                           {t.time, Align::Right}},
                          t),
                 {},
                 "",
                 t.noneFeminine};
    // The ink is graded against photo_incorrect: no points stay plain, fewer than that penalty
    // turn orange, and the full penalty or more turns red.
    const std::vector<const Line *> photoLines = of(LineKind::Photo);
    for (std::size_t i = 0; i < r.photos.size() && i < photoLines.size(); ++i) {
        const PhotoResult &photo = r.photos[i];
        photos.rows.push_back(
            lineRow({std::to_string(photo.number), photo.in_route ? t.yes : t.no,
                     photo.typed ? t.yes : t.no,
                     photo.distance_nm ? decimalText(*photo.distance_nm, 2, t) : t.noneFeminine,
                     orNone(photo.second, t.noneFeminine)},
                    *photoLines[i], t, rowColour(photo.points, p.photo_incorrect)));
    }
    bounded(&photos, t);
    tables.push_back(std::move(photos));

    Table irregularities{t.irregularities,
                         withRule({{""}, {t.from, Align::Right}, {t.to, Align::Right}}, t),
                         {},
                         "",
                         t.noneFeminine};
    // One table holds three kinds of irregularity. Low flight comes first because it is a list of
    // runs of open length.
    const std::vector<const Line *> lowLines = of(LineKind::LowFlight);
    for (std::size_t i = 0; i < r.low_flight.size() && i < lowLines.size(); ++i) {
        const Run &low = r.low_flight[i];
        irregularities.rows.push_back(lineRow({t.lowFlight, clockText(low.from), clockText(low.to)},
                                              *lowLines[i], t, low.points ? kBad : kInk));
    }
    // Cut before the external view and pause rows are added, so these two are still shown after a
    // long list of low flights.
    bounded(&irregularities, t);
    // Both kinds share one row shape, so the loop carries a pointer to the matching part of r.
    // Rows follow the lines found, and the "to" cell stays empty because just the first second of
    // use is shown.
    for (const auto &[kind, name, use] :
         {std::tuple{LineKind::ExternalView, t.externalView, &r.external_view},
          std::tuple{LineKind::Pause, t.pause, &r.pause}})
        for (const Line *line : of(kind))
            irregularities.rows.push_back(lineRow({name, orNone(use->first, t.noneFeminine), ""},
                                                  *line, t, use->points ? kBad : kInk));
    tables.push_back(std::move(irregularities));

    Table turns{
        t.turns, withRule({{t.from, Align::Right}, {t.to, Align::Right}}, t), {}, "", t.none};
    // An exempt turn is faded before its points are looked at, so exemption wins over red.
    const std::vector<const Line *> turnLines = of(LineKind::Turn);
    for (std::size_t i = 0; i < r.turns.size() && i < turnLines.size(); ++i) {
        const Run &turn = r.turns[i];
        turns.rows.push_back(lineRow({clockText(turn.from), clockText(turn.to)}, *turnLines[i], t,
                                     turn.exempt   ? kFaded
                                     : turn.points ? kBad
                                                   : kInk));
    }
    bounded(&turns, t);
    tables.push_back(std::move(turns));

    const LandingResult &l = r.landing;
    Table landing{
        t.landing,
        withRule({{t.touchdown}, {t.distanceM, Align::Right}, {t.lateralM, Align::Right}}, t),
        {},
        "",
        t.none};
    // Distance is printed with its sign, since it is measured along the axis from the line,
    // whereas the lateral distance goes through the plain decimal format.
    for (const Line *line : of(LineKind::Landing)) {
        Row row =
            lineRow({touchdownText(t, l.touchdown),
                     l.distance_m ? signedText(*l.distance_m, 1, t) : std::string(t.noneFeminine),
                     l.lateral_m ? decimalText(*l.lateral_m, 1, t) : std::string(t.none)},
                    *line, t, rowColour(l.points, p.landing_out));
        // Overwrites the points, the last cell lineRow added. A 0 there would read as a landing
        // without penalty when in fact none was scored.
        if (!l.scored)
            row.cells.back() = kNothing;
        landing.rows.push_back(std::move(row));
    }
    tables.push_back(std::move(landing));

    // Left out altogether when there is nothing to list, unlike the tables above, which appear
    // even when empty.
    if (!r.unreadable.empty()) {
        Table unreadable{
            t.unreadableEntries, withRule({{t.time, Align::Right}}, t), {}, "", t.noneFeminine};
        const std::vector<const Line *> entryLines = of(LineKind::Unreadable);
        // A negative second means that the entry has no time, and 0 is a valid one.
        for (std::size_t i = 0; i < r.unreadable.size() && i < entryLines.size(); ++i)
            unreadable.rows.push_back(
                lineRow({r.unreadable[i].second >= 0 ? clockText(r.unreadable[i].second)
                                                     : std::string(t.noneFeminine)},
                        *entryLines[i], t, kFaded));
        bounded(&unreadable, t);
        tables.push_back(std::move(unreadable));
    }

    // These rows skip lineRow, because the judge's reason, name and date have columns of their own
    // here. They are all in the decision colour.
    if (!r.others.empty()) {
        Table others{t.otherLines,
                     {{t.reason, Align::Left, false, true},
                      {t.judge, Align::Left, false, true, kMostNameWidth},
                      {t.date, Align::Left, false, false, kMostNameWidth / 2},
                      {t.points, Align::Right}},
                     {},
                     "",
                     t.noneFeminine};
        for (const OtherLine &o : r.others)
            others.rows.push_back(
                {{o.decided.reason, o.decided.judge, o.decided.date, pointsText(o.points, t)},
                 kDecided,
                 false});
        bounded(&others, t);
        tables.push_back(std::move(others));
    }

    Table anomalies{t.anomalies,
                    {{t.time, Align::Right}, {t.anomaly, Align::Left, false, true}},
                    {},
                    "",
                    t.noneFeminine};
    // In the order of the flight, those of no second (the document's own,
    // the counts of more) last; PILOT.json keeps them by kind.
    std::vector<const Anomaly *> byTime;
    for (const Anomaly &a : r.anomalies)
        byTime.push_back(&a);
    // The key puts false before true: seconds 45, 300 and -1 become (false, 45), (false, 300) and
    // (true, -1), so the entry without a time goes last. The stable sort keeps the order by kind
    // among anomalies of the same second. Pointers are sorted, so r itself keeps its order.
    std::stable_sort(byTime.begin(), byTime.end(), [](const Anomaly *x, const Anomaly *y) {
        return std::pair(x->second < 0, x->second) < std::pair(y->second < 0, y->second);
    });
    for (const Anomaly *anomaly : byTime) {
        const Anomaly &a = *anomaly;
        anomalies.rows.push_back(
            {{a.second >= 0 ? clockText(a.second) : kNothing, anomalyLine(t, a)}, kNear, false});
    }
    bounded(&anomalies, t);
    tables.push_back(std::move(anomalies));

    const Subtotals &s = r.subtotals;
    Table total{t.total, {{""}, {t.points, Align::Right}}, {}, "", t.none};
    std::vector<std::pair<const char *, int>> subtotals = {
        {t.gates, s.gates},   {t.checkpoints, s.checkpoints},
        {t.photos, s.photos}, {t.irregularities, s.irregularities},
        {t.turns, s.turns},   {t.landing, s.landing}};
    // Shown for a nonzero subtotal, and also when either optional table above is present, so that
    // a table whose points add up to 0 still has its line in the total.
    if (s.others != 0 || !r.others.empty() || !r.unreadable.empty())
        subtotals.push_back({t.other, s.others});
    for (const auto &[name, points] : subtotals)
        total.rows.push_back({{name, pointsText(points, t)}, kInk, false});
    // Taken from the result and not summed from the rows above, so the sheet shows the same total
    // as the heading.
    total.rows.push_back({{t.total, pointsText(r.total, t)}, kInk, true});
    tables.push_back(std::move(total));

    Table penalties{t.penaltyTable,
                    {{t.rule, Align::Left, false, true}, {t.value, Align::Right}},
                    {},
                    t.roundedNote,
                    t.none};
    // Printed for reference, so that a reader can check the points above against the values in
    // force for this task.
    for (const PenaltyRow &row : penaltyTable(task, t))
        penalties.rows.push_back({{row.rule, row.value}, kInk, false});
    tables.push_back(std::move(penalties));
    return tables;
}

// ---- The map ------------------------------------------------------------------

// The gate lines as scored, the true photo positions joined to where each
// was typed, every photo, verdict and unreadable entry typed, and the turns
// penalised, in the colours of their points.
chart::Overlay routeOverlay(const PilotResult &r, const Task &task, const Texts &texts) {
    // Lines and marks are gathered in lists and handed over to the chart in one piece; nothing is
    // drawn here.
    chart::Overlay o;
    for (const GateResult &g : r.gates) {
        o.lines.push_back({at(g.lineEnds[0]), at(g.lineEnds[1]),
                           g.crossing == Crossing::In ? kInk : kBad, 2.0, false});
        o.marks.push_back({at(g.position), chart::Symbol::Tick, kInk, g.name});
        // A gate that was never crossed has no crossing point and gets no diamond, just its red
        // line.
        if (g.crossedAt)
            o.marks.push_back({at(*g.crossedAt), chart::Symbol::Diamond,
                               g.crossing == Crossing::In ? kGood : kBad, ""});
    }
    for (const PhotoResult &p : r.photos) {
        // Without a true position there is nothing to ring or to join. What the pilot typed for
        // that photo can still appear through typedPhotos below.
        if (!p.truePosition)
            continue;
        const Rgb colour = pointsColour(p.points, task.penalties.photo_incorrect);
        // The dashed join shares the ring's colour, so a long orange or red line shows at once
        // which photo lost points and by how much it was misplaced.
        if (p.typedPosition)
            o.lines.push_back({at(*p.truePosition), at(*p.typedPosition), colour, 1.2, true});
        o.marks.push_back(
            {at(*p.truePosition), chart::Symbol::Ring, colour, std::to_string(p.number)});
    }
    // Typed entries that did not count are drawn faded, not left out. The time is added to the
    // number unless the second is negative.
    for (const TypedPhoto &p : r.typedPhotos)
        o.marks.push_back(
            {at(p.position), chart::Symbol::Photo, p.counted ? chart::kMarkInk : kFaded,
             std::to_string(p.number) + (p.second >= 0 ? " " + clockText(p.second) : "")});
    // An empty gate is tested first, so a verdict given away from any checkpoint is labelled that
    // way and not as replaced, even though it may be uncounted too.
    for (const VerdictMark &v : r.verdicts) {
        std::string label = answerText(texts, v.answer);
        if (v.gate.empty())
            label += std::string(" (") + texts.noCheckpointNear + ")";
        else if (!v.counted)
            label += std::string(" (") + texts.replaced + ")";
        o.marks.push_back({at(v.position), chart::Symbol::Checkpoint,
                           v.counted ? chart::kMarkInk : kFaded, label});
    }
    for (const UnreadableEntry &u : r.unreadable)
        o.marks.push_back({at(u.position), chart::Symbol::Unreadable, chart::kMarkInk,
                           texts.quoteOpen + u.text + texts.quoteClose +
                               (u.second >= 0 ? " " + clockText(u.second) : "")});
    // The label numbers all turns from 1, penalised or not: if just the third has points, its mark
    // says 3 and matches the third row of the turns table.
    for (std::size_t i = 0; i < r.turns.size(); ++i)
        if (r.turns[i].at && r.turns[i].points > 0)
            o.marks.push_back({at(*r.turns[i].at), chart::Symbol::Cross, kNear,
                               fill(texts.turnLabel, {std::to_string(i + 1)})});
    return o;
}

// The landing line and the runway axis as the course resolved them and the
// scorer measured against them (never worked out again here), and the
// touchdown.
chart::Overlay landingOverlay(const PilotResult &r, const Texts &texts) {
    chart::Overlay o;
    const LandingResult &l = r.landing;
    // Without a resolved geometry the line and axis are left out, and the touchdown marks below
    // can still be drawn.
    if (l.geometry) {
        const LandingGeometry &g = *l.geometry;
        o.lines.push_back({at(g.line.a), at(g.line.b), kInk, 2.5, false});
        o.lines.push_back({at(g.axisEnds[0]), at(g.axisEnds[1]), kFaded, 1.0, true});
    }
    // The first contact is marked apart, in orange, when the touchdown that counts came after a
    // bounce. In other cases it would add nothing to the red cross.
    if (l.touchdown == Touchdown::AfterBounce && l.firstContact)
        o.marks.push_back(
            {at(*l.firstContact), chart::Symbol::Cross, kNear, texts.touchdownFirstContact});
    if (l.touchdownPosition)
        o.marks.push_back({at(*l.touchdownPosition), chart::Symbol::Cross, kBad,
                           touchdownText(texts, l.touchdown)});
    return o;
}

// What a code means in the key: its flags, or normal flight when none is set.
std::string codeMeaning(const std::string &code, const Texts &texts) {
    // "0110" gives low flight + external view and "0000" gives normal flight. "1000" gives an
    // empty text, because the first digit is not among the flags and yet the code is not all
    // zeros. A code of another length also gives an empty text.
    if (code.size() != 4)
        return "";
    std::string meaning;
    // Positions in the code string, counted from 0.
    const std::pair<size_t, const char *> flags[] = {
        {1, texts.lowFlight}, {2, texts.externalView}, {3, texts.pause}};
    for (const auto &[digit, name] : flags)
        if (code[digit] == '1')
            meaning += (meaning.empty() ? "" : " + ") + std::string(name);
    return code.find_first_not_of('0') == std::string::npos ? texts.normalFlight : meaning;
}

// The symbols of the sheet's map, in lines from x to right; returns the y
// of the last line.
double drawMapKey(cairo_t *cr, double x, double y, double right, const Texts &texts) {
    const struct {
        chart::Symbol symbol;
        Rgb colour;
        const char *name;
    } keys[] = {{chart::Symbol::Tick, chart::kMarkInk, texts.gates},
                {chart::Symbol::Diamond, chart::kMarkInk, texts.crossing},
                {chart::Symbol::Ring, chart::kMarkInk, texts.photos},
                {chart::Symbol::Photo, chart::kMarkInk, texts.typed},
                {chart::Symbol::Checkpoint, chart::kMarkInk, texts.checkpoints},
                {chart::Symbol::Unreadable, chart::kMarkInk, texts.unreadableEntries},
                {chart::Symbol::Cross, kBad, texts.touchdown},
                {chart::Symbol::Cross, kNear, texts.turnMark}};
    const Font font{7};
    const double left = x;
    for (const auto &key : keys) {
        const double width = picture::measureText(cr, key.name, font).width;
        // Starts a new line when the symbol's 12 points and the name would pass right: at x = 300
        // with right = 355, a name 50 wide would end at 362. The test on x keeps a name wider than
        // a whole line from leaving an empty line; fitText cuts it instead.
        if (x + 12 + width > right && x > left) {
            x = left;
            y += 9;
        }
        chart::drawSymbol(cr, key.symbol, x + 5, y - 2.5, 0.6, key.colour);
        useColour(cr, kInk);
        drawText(cr, x + 12, y, picture::fitText(cr, key.name, font, right - x - 12), font);
        // The 12 points before the name, its width and a gap of 6.
        x += 18 + width;
    }
    return y;
}

// Everything here must end above kMapTop, 48 points under the margin. The lowest baseline, the
// truncation notice, is at 41.
void drawHeading(cairo_t *cr, const Task &task, const PilotResult &r, const Texts &texts) {
    const double contentW = kWidth - 2 * kMargin;
    useColour(cr, kInk);
    const Font titleFont{13, true}, pilotFont{11, true}, totalFont{16, true}, pathFont{7};
    drawText(
        cr, kMargin, kMargin + 12,
        fitted(cr, std::string(texts.sheetTitle) + kTitleDash + task.title, titleFont, contentW),
        titleFont);
    // Measured before the path is drawn, because the path gets what the total leaves. With 500
    // points of content and a total 90 wide, the path may take 500 - 200 - 90 - 12 = 198. The
    // pilot's name stops at 190, clear of the path's start at 200.
    const std::string total = std::string(texts.total) + texts.colon + pointsText(r.total, texts);
    const double totalW = picture::measureText(cr, total, totalFont).width;
    drawText(cr, kWidth - kMargin, kMargin + 28, total, totalFont, Align::Right);
    drawText(cr, kMargin, kMargin + 28,
             fitted(cr, std::string(texts.pilot) + texts.colon + r.pilot, pilotFont, 190),
             pilotFont);
    // The document's path, its start given up to the total's room when long.
    drawText(cr, kMargin + 200, kMargin + 28,
             fitted(cr, r.documentPath, pathFont, contentW - 200 - totalW - 12, true), pathFont);
    if (r.truncated) {
        useColour(cr, kBad);
        drawText(cr, kMargin, kMargin + 41,
                 std::string(texts.truncated) + ", " + texts.lastSecond + " " +
                     orNone(r.last_second, texts.noneFeminine),
                 {9, true});
    }
}

// A digest shorter than kShortStamp is returned whole, since substr stops at the end of the
// string.
std::string shortStamp(const std::string &sha, const char *none) {
    return sha.empty() ? std::string(none) : sha.substr(0, kShortStamp);
}

// The footer of every page: what was judged, and the page's number.
void drawFooter(cairo_t *cr, const Stamps &stamps, bool mixedDecisions, int page, int pages,
                const Texts &t) {
    std::string text;
    // A part with an empty value is skipped by the loop below. That is why a missing document
    // stamp is passed as "", while a missing task, route or decisions stamp prints the word for
    // none.
    const std::pair<const char *, std::string> parts[] = {
        {t.stampTask, shortStamp(stamps.task, t.noneFeminine)}, // "Épreuve", feminine
        {t.stampRoute, shortStamp(stamps.route, t.none)},
        {t.stampDecisions,
         mixedDecisions ? t.perPilot : shortStamp(stamps.decisions, t.noneFeminine)},
        {t.stampDocument, stamps.document.empty() ? "" : shortStamp(stamps.document, t.none)},
        {t.stampVersion, stamps.version}};
    for (const auto &[name, value] : parts)
        if (!value.empty())
            text += (text.empty() ? "" : "  ·  ") + std::string(name) + " " + value;
    const Font font{6.5};
    // Pages are counted from 0 in the code and from 1 on paper: page 0 of 3 prints as 1/3.
    const std::string number =
        std::string(t.page) + " " + std::to_string(page + 1) + "/" + std::to_string(pages);
    // The number is measured first and keeps its full width; the stamps are cut to what remains,
    // less a gap of 10.
    const double numberW = picture::measureText(cr, number, font).width;
    useColour(cr, kFaded);
    drawText(cr, kMargin, kHeight - kMargin + 8,
             fitted(cr, text, font, kWidth - 2 * kMargin - numberW - 10), font);
    drawText(cr, kWidth - kMargin, kHeight - kMargin + 8, number, font, Align::Right);
}

// The judge's signature, its baseline at y, right half.
void drawSignature(cairo_t *cr, double y, const Texts &texts) {
    useColour(cr, kInk);
    drawText(cr, kWidth / 2 + 7, y, texts.signature, {9, true});
    cairo_set_line_width(cr, 0.6);
    // The line to sign on starts 110 points after the start of the word, a fixed room and not a
    // measured one, and sits just under the baseline.
    cairo_move_to(cr, kWidth / 2 + 7 + 110, y + 1);
    cairo_line_to(cr, kWidth - kMargin, y + 1);
    cairo_stroke(cr);
}

// Where the map and the insets stand on the first page.
constexpr double kMapTop = kMargin + 48, kMapHeight = 320;
constexpr double kInsetW = 200, kInsetH = 120;
// 78 + 320 + 6 + 120 + 10 = 534. The 6 and the inset's height are used again in drawFirstPage, so
// moving the map or the inset means keeping both places in step, or the tables would run into
// them.
constexpr double kFirstTablesTop = kMapTop + kMapHeight + 6 + kInsetH + 10;
// 44 points above the page's bottom edge, which leaves 22 between the tables and the footer's
// baseline.
constexpr double kTablesBottom = kHeight - kMargin - kFooter + 8;
constexpr double kSignatureRoom = 30;

// One frame a page, the index being the page number. The lambda captures nothing, so it can be
// kept after this function returns.
picture::Frames sheetFrames() {
    return [](std::size_t i) {
        const double w = kWidth - 2 * kMargin;
        if (i == 0)
            return picture::Frame{0, kMargin, kFirstTablesTop, w, kTablesBottom - kFirstTablesTop};
        return picture::Frame{int(i), kMargin, kMargin, w, kTablesBottom - kMargin};
    };
}

picture::TableStyle tableStyle(const Texts &texts) {
    picture::TableStyle style;
    style.ink = kInk;
    style.faded = kFaded;
    style.continued = std::string("(") + texts.continued + ")";
    return style;
}

// Owns cr and destroys it at the end of the scope, also when an exception leaves it. A copy would
// destroy the same context twice, so keep it a plain local.
struct Context {
    cairo_t *cr;
    ~Context() { cairo_destroy(cr); }
};

// The tables flowed through their frames, and the judge's signature: gap
// under the last table, or at the top of a page of its own when the page
// has no room left, its first frame starting at nextTop.
struct Layout {
    picture::TableFlow flow;
    // Counted from 0 like the pages of the callback, whereas pages below is a number of pages.
    int signaturePage = 0;
    double signatureY = 0;
    int pages = 1;
};

// Runs before any page is drawn, because each footer prints the total number of pages and writePdf
// is given it up front.
Layout layOut(const std::vector<Table> &tables, const picture::Frames &frames,
              const picture::TableStyle &style, double gap, double nextTop) {
    Layout laid;
    {
        const Context measure{picture::measuringContext()};
        laid.flow = picture::flowTables(measure.cr, tables, frames, style);
    }
    laid.signaturePage = laid.flow.lastPage;
    laid.signatureY = laid.flow.bottom + gap;
    // The baseline may be at most kTablesBottom - 22, that is 66 points above the page's bottom
    // edge. Further down, the signature moves to the top of a new page.
    if (laid.signatureY + kSignatureRoom > kTablesBottom + 8) {
        laid.signaturePage = laid.flow.lastPage + 1;
        laid.signatureY = nextTop + 18;
    }
    // A signature on its own page lies beyond the tables' pages: with 2 pages of tables and
    // signaturePage 2, the sheet has 3.
    laid.pages = std::max(laid.flow.pages, laid.signaturePage + 1);
    return laid;
}

void drawFirstPage(cairo_t *cr, const Task &task, const navtrak::Document &document,
                   const PilotResult &r, const Texts &texts) {
    drawHeading(cr, task, r, texts);
    const double contentW = kWidth - 2 * kMargin;
    const Rect map{kMargin, kMapTop, contentW, kMapHeight};
    chart::MapStyle style;
    style.unit = 0.6;
    // routeOverlay supplies the typed photos and verdicts itself, in colours that tell whether
    // they counted.
    style.documentMarks = false;
    style.decimalPoint = texts.decimalPoint;
    chart::drawMap(cr, document, routeOverlay(r, task, texts), map, style);

    const double below = map.y + map.h + 6;
    const Rect inset{kMargin + contentW - kInsetW, below, kInsetW, kInsetH};
    // Copied after the common settings are made, so the inset keeps the same scale of symbols and
    // the same decimal point as the map.
    chart::MapStyle insetStyle = style;
    insetStyle.minimumMetres = 60;
    chart::drawLandingMap(cr, document, landingOverlay(r, texts), inset, insetStyle);
    // Drawn after the inset so that the title lies on top of it.
    useColour(cr, kInk);
    drawText(cr, inset.x + 4, inset.y + 10, texts.landing, {7.5, true});

    // The symbols' key goes first because its height depends on how the names wrap, and the code
    // key starts where it ends.
    const double keyBottom = drawMapKey(cr, kMargin, below + 8, inset.x - 10, texts);
    // Fills what is left beside the inset and ends level with it. With below = 404 and a key of
    // two lines ending at 421, the box starts at 427 and is 97 high, so it ends at 524, 10 above
    // the tables.
    chart::drawCodeKey(
        cr, document,
        Rect{kMargin, keyBottom + 6, inset.x - kMargin - 10, below + kInsetH - keyBottom - 6}, 0.6,
        [&texts](const std::string &code) { return codeMeaning(code, texts); },
        [&texts](std::size_t more) { return fill(texts.andMoreCodes, {std::to_string(more)}); });
}

} // namespace

// The widths are thrown away: the calls are made for the font lookup that measuring brings with
// it, once for the regular and once for the bold weight. The sample has an accented capital, a
// descender and digits.
void prepareFonts() {
    const Context measure{picture::measuringContext()};
    picture::measureText(measure.cr, "Ég 0:00:00", {7.5});
    picture::measureText(measure.cr, "Ég 0:00:00", {7.5, true});
}

bool writeSheet(const std::string &pdfPath, const Task &task, const Route &,
                const navtrak::Document &document, const PilotResult &result, const Texts &texts,
                std::string *error, const SheetOptions &options) {
    // The page callback below captures these locals by reference, so they must live until writePdf
    // returns.
    const std::vector<Table> tables = sheetTables(result, task, texts);
    const picture::TableStyle style = tableStyle(texts);
    const Layout laid = layOut(tables, sheetFrames(), style, 18, kMargin);
    return picture::writePdf(
        pdfPath, kWidth, kHeight, laid.pages,
        [&](cairo_t *cr, int page) {
            // White comes first, as painting covers the whole page and would hide whatever had
            // been drawn before it.
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            if (page == 0)
                drawFirstPage(cr, task, document, result, texts);
            // Also called for the first page, whose frame begins under the map and the keys.
            picture::drawTables(cr, page, tables, laid.flow, style);
            if (page == laid.signaturePage)
                drawSignature(cr, laid.signatureY, texts);
            // A single pilot has one set of decisions, so the footer prints its stamp and not the
            // "per pilot" wording.
            drawFooter(cr, result.stamps, false, page, laid.pages, texts);
        },
        error, options.date);
}

// Rows of the ranking a page: a round number, so that a rank is found by
// its page.
constexpr int kRankingRows = 40;

bool writeRanking(const std::string &pdfPath, const Ranking &ranking, const Texts &texts,
                  std::string *error) {
    // The table has no title of its own, because the callback writes the ranking's title above it
    // on each page.
    Table table{"",
                {{texts.rank, Align::Right},
                 {texts.pilot, Align::Left, false, false, kMostNameWidth},
                 {texts.total, Align::Right, true},
                 {texts.gates, Align::Right},
                 {texts.checkpoints, Align::Right},
                 {texts.photos, Align::Right},
                 {texts.irregularities, Align::Right},
                 {texts.turns, Align::Right},
                 {texts.landing, Align::Right},
                 {texts.other, Align::Right}},
                {},
                "",
                texts.none};
    bool truncated = false;
    for (const RankRow &r : ranking.rows) {
        const Subtotals &s = r.subtotals;
        // A single truncated document is enough for the note under the table, which explains the
        // star after the pilot's name.
        truncated = truncated || r.truncated;
        table.rows.push_back({{std::to_string(r.rank), r.pilot + (r.truncated ? " *" : ""),
                               pointsText(r.total, texts), pointsText(s.gates, texts),
                               pointsText(s.checkpoints, texts), pointsText(s.photos, texts),
                               pointsText(s.irregularities, texts), pointsText(s.turns, texts),
                               pointsText(s.landing, texts), pointsText(s.others, texts)},
                              kInk,
                              false});
    }
    if (truncated)
        table.note = std::string("* ") + texts.truncated;
    picture::TableStyle style = tableStyle(texts);
    style.size = 10;
    // 12 points under the baseline of the title, so the rows start clear of it.
    constexpr double kTop = kMargin + 26;
    // Row 85 is thus on the third page, as long as 40 rows fit the height of a frame.
    style.mostRowsPerFrame = kRankingRows;
    const picture::Frames frames = [](std::size_t i) {
        return picture::Frame{int(i), kMargin, kTop, kWidth - 2 * kMargin, kTablesBottom - kTop};
    };
    const std::vector<Table> tables = {table};
    // kTop is passed as the top of a further page, so that a signature alone there still stands
    // below the title.
    const Layout laid = layOut(tables, frames, style, 24, kTop);
    return picture::writePdf(
        pdfPath, kWidth, kHeight, laid.pages,
        [&](cairo_t *cr, int page) {
            useColour(cr, kInk);
            const Font titleFont{15, true};
            drawText(cr, kMargin, kMargin + 14,
                     fitted(cr, std::string(texts.ranking) + kTitleDash + ranking.title, titleFont,
                            kWidth - 2 * kMargin),
                     titleFont);
            picture::drawTables(cr, page, tables, laid.flow, style);
            if (page == laid.signaturePage)
                drawSignature(cr, laid.signatureY, texts);
            // When the pilots were scored under different decisions, no single stamp would be true
            // for the whole ranking, and the footer says so instead.
            drawFooter(cr, ranking.stamps, ranking.mixedDecisions, page, laid.pages, texts);
        },
        error, ranking.date);
}

} // namespace judge
