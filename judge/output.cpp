/*
 * Turns a scored flight into PILOT.json, and such files back into a ranking, written as CSV and as
 * a spreadsheet. pilotJson lays out one PilotResult; readJudged checks a text of that form and
 * keeps both its ranking row and the text; makeRanking joins these into a Ranking, which
 * resultsCsv and writeResultsXlsx print. The pilots' sheets are drawn from the kept JSON and not
 * from PilotResult, so the keys and words pilotJson writes must stay the ones readJudged and
 * pilotSheet look for. readJudged and makeRanking set their result only on success.
 */
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <utility>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <xlsxwriter.h>

#include "explain.h"
#include "files.h"
#include "names.h"
#include "units.h"

namespace judge {

namespace {

using Json = nlohmann::ordered_json;

// ---- PILOT.json -------------------------------------------------------------

template <class T> Json orNull(const std::optional<T> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// A rounded value, or null. Plus zero makes a rounded -0.0 print as 0.0.
Json decimal(std::optional<double> value, int decimals) {
    return value ? Json(roundHalfAway(*value, decimals) + 0.0) : Json(nullptr);
}

// pilotSheet turns these words back into a Crossing and takes one it does not know as Missed, so a
// word changed here must be changed there too.
const char *crossingKey(Crossing crossing) {
    switch (crossing) {
    case Crossing::In: return "in";
    case Crossing::Outside: return "outside";
    case Crossing::Missed: break;
    }
    return "missed";
}

// The answer lambda of pilotSheet is the inverse of this and must know the same words; "not seen"
// is written with a space.
const char *answerKey(Answer answer) {
    switch (answer) {
    case Answer::Correct: return "correct";
    case Answer::Incorrect: return "incorrect";
    case Answer::NotSeen: return "not seen";
    case Answer::None: break;
    }
    return "none";
}

const char *touchdownKey(Touchdown touchdown) {
    switch (touchdown) {
    case Touchdown::FirstContact: return "first contact";
    case Touchdown::AfterBounce: return "after bounce";
    case Touchdown::None: break;
    }
    return "none";
}

// Serves both ways: pilotJson writes the key, and anomalyOf finds the kind by comparing against
// what this returns. A new kind needs a case here and a place in anomalyOf's list.
const char *anomalyKey(AnomalyKind kind) {
    switch (kind) {
    case AnomalyKind::SecondsNotRising: return "seconds_not_rising";
    case AnomalyKind::ClockMismatch: return "clock_mismatch";
    case AnomalyKind::LatchCleared: return "latch_cleared";
    case AnomalyKind::TooFast: return "too_fast";
    case AnomalyKind::LowFlightDigit: return "low_flight_digit";
    case AnomalyKind::SecondsGap: return "seconds_gap";
    case AnomalyKind::SecondLanding: return "second_landing";
    case AnomalyKind::FarFromStart: return "far_from_start";
    case AnomalyKind::FarFromField: break;
    }
    return "far_from_field";
}

// Read in both directions, by anomalyFormKey to write and by anomalyOf to read, so one entry here
// is enough for a new form.
constexpr std::pair<AnomalyForm, const char *> kAnomalyForms[] = {
    {AnomalyForm::Plain, "plain"},
    {AnomalyForm::WithoutSeconds, "without_seconds"},
    {AnomalyForm::Before, "before"},
    {AnomalyForm::Alone, "alone"},
    {AnomalyForm::ExternalView, "external_view"},
    {AnomalyForm::Pause, "pause"},
    {AnomalyForm::SecondMarker, "second_marker"},
    {AnomalyForm::PointAfterLanding, "point_after_landing"},
    {AnomalyForm::LandingAgain, "landing_again"},
    {AnomalyForm::More, "more"},
};

const char *anomalyFormKey(AnomalyForm form) {
    for (const auto &[f, key] : kAnomalyForms)
        if (f == form)
            return key;
    // Reached only by a form absent from the table; it then reads back as Plain.
    return "plain";
}

// An anomaly's values as JSON numbers: whole ones (seconds, counts) as
// integers.
Json anomalyValues(const std::vector<double> &values) {
    Json out = Json::array();
    // The finite test comes first because casting an infinity or a NaN to an integer is undefined,
    // and the bound keeps the cast within long long. So 12.0 is written as 12, while 250.4 stays
    // 250.4.
    for (const double v : values)
        out.push_back(std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15
                          ? Json(static_cast<long long>(v))
                          : Json(v));
    return out;
}

// The anomaly a PILOT.json's entry says, for the spreadsheet to word it in
// its language; an entry of an earlier version, without a form, keeps its
// English detail.
Anomaly anomalyOf(const Json &j) {
    Anomaly a;
    const std::string kind = j.value("kind", "");
    // A kind that equals none of the keys leaves the default of Anomaly, SecondsNotRising.
    for (const AnomalyKind k :
         {AnomalyKind::SecondsNotRising, AnomalyKind::ClockMismatch, AnomalyKind::LatchCleared,
          AnomalyKind::TooFast, AnomalyKind::LowFlightDigit, AnomalyKind::SecondsGap,
          AnomalyKind::SecondLanding, AnomalyKind::FarFromStart, AnomalyKind::FarFromField})
        if (kind == anomalyKey(k))
            a.kind = k;
    const Json &second = j["second"];
    // The inverse of pilotJson, which writes null for an anomaly tied to no second; -1 is how
    // Anomaly says the same.
    a.second = second.is_number_integer() ? second.get<int>() : -1;
    a.detail = j.value("detail", "");
    const std::string form = j.value("form", "");
    a.form = AnomalyForm::Plain; // without its values: its detail
    for (const auto &[f, key] : kAnomalyForms)
        if (form == key)
            a.form = f;
    // An entry without values, or with something other than an array there, leaves the vector
    // empty; elements that are not numbers are passed over.
    if (const auto values = j.find("values"); values != j.end() && values->is_array())
        for (const Json &v : *values)
            if (v.is_number())
                a.values.push_back(v.get<double>());
    a.written = j.value("written", "");
    return a;
}

Json run(const Run &r) { return {{"from", r.from}, {"to", r.to}, {"points", r.points}}; }

Json firstUse(const FirstUse &use) {
    return {{"first", orNull(use.first)}, {"points", use.points}};
}

// Used for the input stamps, where empty means that no such file was given; takeStamp turns the
// null back into an empty string.
Json orEmptyNull(const std::string &text) { return text.empty() ? Json(nullptr) : Json(text); }

// A value on one line, separated as every earlier PILOT.json was: ", "
// between members, ": " after a key. Scalars as nlohmann writes them
// (strings escaped, invalid UTF-8 replaced; numbers in their shortest exact
// form, with ".0" on a whole double).
void putInline(std::string &out, const Json &value) {
    // dump without indentation leaves no space after commas and colons, so objects and arrays are
    // walked here, calling putInline again for what they hold, and dump only sees keys and
    // scalars.
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.items()) {
            out += first ? "" : ", ";
            first = false;
            // Wrapping the key in a Json makes dump quote and escape it. Without the replace
            // handler, dump would throw on invalid UTF-8, which a pilot's name or an entry's text
            // could carry.
            out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            putInline(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            out += i ? ", " : "";
            putInline(out, value[i]);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// The keys on the first line of PILOT.json; each later key starts a line.
constexpr std::size_t kFirstLineKeys = 4;

} // namespace

std::string pilotJson(const PilotResult &r, const std::string &taskTitle, std::int64_t date) {
    // ordered_json keeps keys in the order they are first assigned, so the order of the statements
    // below is the order of the file, and moving one changes the output.
    Json j;
    j["pilot"] = r.pilot;
    j["total"] = r.total;
    j["truncated"] = r.truncated;
    j["last_second"] = orNull(r.last_second);
    // Starting from an array makes an empty list print as [] and not null. The reference holds
    // only until the next new key: ordered_json stores its members in a vector, which may move
    // them as it grows. So each list is filled before the next key is added.
    Json &gates = j["gates"] = Json::array();
    for (const GateResult &g : r.gates)
        gates.push_back({{"name", g.name},
                         {"planned", g.planned},
                         {"actual", orNull(g.actual)},
                         {"delta", orNull(g.delta)},
                         {"crossing", crossingKey(g.crossing)},
                         {"points", g.points}});
    Json &checkpoints = j["checkpoints"] = Json::array();
    for (const CheckpointResult &c : r.checkpoints)
        checkpoints.push_back({{"gate", c.gate},
                               {"truth", c.truth == Truth::Correct ? "correct" : "incorrect"},
                               {"answer", answerKey(c.answer)},
                               {"second", orNull(c.second)},
                               {"points", c.points}});
    Json &photos = j["photos"] = Json::array();
    for (const PhotoResult &p : r.photos)
        photos.push_back({{"number", p.number},
                          {"in_route", p.in_route},
                          {"typed", p.typed},
                          {"distance_nm", decimal(p.distance_nm, 2)},
                          {"second", orNull(p.second)},
                          {"points", p.points}});
    Json &low = j["low_flight"] = Json::array();
    for (const Run &flight : r.low_flight)
        low.push_back(run(flight));
    j["external_view"] = firstUse(r.external_view);
    j["pause"] = firstUse(r.pause);
    Json &turns = j["turns"] = Json::array();
    for (const Run &turn : r.turns)
        turns.push_back(run(turn));
    j["landing"] = {{"touchdown", touchdownKey(r.landing.touchdown)},
                    {"distance_m", decimal(r.landing.distance_m, 1)},
                    {"lateral_m", decimal(r.landing.lateral_m, 1)},
                    {"points", r.landing.points}};
    // Every key below was added after the ones above.
    const Subtotals &s = r.subtotals;
    // The member others is stored under the key "other". readJudged refuses a file that lacks one
    // of these seven.
    j["subtotals"] = {{"gates", s.gates},   {"checkpoints", s.checkpoints},
                      {"photos", s.photos}, {"irregularities", s.irregularities},
                      {"turns", s.turns},   {"landing", s.landing},
                      {"other", s.others}};
    Json &anomalies = j["anomalies"] = Json::array();
    for (const Anomaly &a : r.anomalies)
        anomalies.push_back({{"kind", anomalyKey(a.kind)},
                             {"second", a.second >= 0 ? Json(a.second) : Json(nullptr)},
                             {"detail", a.detail},
                             {"form", anomalyFormKey(a.form)},
                             {"values", anomalyValues(a.values)},
                             {"written", a.written}});
    Json &unreadable = j["unreadable"] = Json::array();
    for (const UnreadableEntry &u : r.unreadable)
        unreadable.push_back({{"text", u.text},
                              {"second", u.second >= 0 ? Json(u.second) : Json(nullptr)},
                              {"points", u.points}});
    Json &decisions = j["decisions"] = Json::array();
    // Each line is dereferenced through decided, so decidedLines must return only lines that have
    // a decision. An Other line exists through the decision alone and has no points from the
    // rules, hence its null automatic.
    for (const Line &line : decidedLines(r))
        decisions.push_back(
            {{"line", line.name},
             {"automatic",
              line.kind == LineKind::Other ? Json(nullptr) : Json(line.decided->automatic)},
             {"points", line.decided->points},
             {"reason", line.decided->reason},
             {"judge", line.decided->judge},
             {"date", line.decided->date}});
    j["document"] = r.documentPath;
    j["task"] = taskTitle;
    // version and date are written as plain strings, since readJudged reads them with take, which
    // does not accept null for a string; the four hashes go through takeStamp, which does.
    j["stamps"] = {{"task", orEmptyNull(r.stamps.task)},
                   {"route", orEmptyNull(r.stamps.route)},
                   {"decisions", orEmptyNull(r.stamps.decisions)},
                   {"document", orEmptyNull(r.stamps.document)},
                   {"version", r.stamps.version},
                   {"date", files::isoDate(date)}};

    std::string out = "{";
    std::size_t i = 0;
    for (const auto &[key, value] : j.items()) {
        // The first four keys, pilot to last_second, share the opening line. From the fifth,
        // gates, the separator ends the line and indents by one space, which sets the key right
        // under the first one, after the brace.
        out += i == 0 ? "" : i < kFirstLineKeys ? ", " : ",\n ";
        ++i;
        out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ": ";
        putInline(out, value);
    }
    return out + "}\n";
}

namespace {

// The line of byte offset `at` in text, from 1.
int lineOf(const std::string &text, std::size_t at) {
    return 1 + static_cast<int>(std::count(
                   text.begin(),
                   text.begin() + static_cast<std::ptrdiff_t>(std::min(at, text.size())), '\n'));
}

// The value at key of object as T, or false.
template <class T> bool take(const Json &object, const char *key, T *value) {
    const auto found = object.find(key);
    if (found == object.end())
        return false;
    // get throws when the value's type does not fit T, before anything is assigned, so *value
    // keeps what it had.
    try {
        *value = found->template get<T>();
        return true;
    } catch (const Json::exception &) {
        return false;
    }
}

// A stamp: a string, or null for none.
bool takeStamp(const Json &stamps, const char *key, std::string *value) {
    // A missing key and a null differ: the first refuses the file, the second says that the input
    // was not given.
    const auto found = stamps.find(key);
    if (found == stamps.end())
        return false;
    if (found->is_null()) {
        value->clear();
        return true;
    }
    return take(stamps, key, value);
}

} // namespace

bool readJudged(const std::string &path, const std::string &text, Judged *judged,
                std::string *error) {
    Json j;
    try {
        // The parser counts bytes from 1 and uses 0 when it has no position, while lineOf wants an
        // offset from 0; hence the subtraction, which must not be applied to 0.
        j = Json::parse(text);
    } catch (const Json::parse_error &e) {
        *error = located(path, lineOf(text, e.byte == 0 ? 0 : e.byte - 1),
                         "not a pilot's result (not JSON)");
        return false;
    }
    auto refuse = [&](const std::string &why) {
        *error = located(path, 0, "not a pilot's result of this navtrak-judge (" + why + ")");
        return false;
    };
    // A bare number or an array is valid JSON too, so parsing alone does not prove that there are
    // keys to look up.
    if (!j.is_object())
        return refuse("not a JSON object");
    // Everything is read into this local and moved out at the end, so a refusal halfway leaves
    // *judged as the caller had it.
    Judged out;
    RankRow &row = out.row;
    const auto subtotals = j.find("subtotals");
    const auto stamps = j.find("stamps");
    if (!take(j, "pilot", &row.pilot) || !take(j, "total", &row.total) ||
        !take(j, "truncated", &row.truncated))
        return refuse("no pilot, total or truncated");
    // Both keys came later than the others in PILOT.json, so an older file can lack them. Without
    // stamps, makeRanking could not tell which task the flight was judged with. The tests against
    // end come before the iterators are dereferenced.
    if (subtotals == j.end() || stamps == j.end() || !subtotals->is_object() ||
        !stamps->is_object())
        return refuse("no subtotals or stamps: judge the document again");
    Subtotals &s = row.subtotals;
    if (!take(*subtotals, "gates", &s.gates) || !take(*subtotals, "checkpoints", &s.checkpoints) ||
        !take(*subtotals, "photos", &s.photos) ||
        !take(*subtotals, "irregularities", &s.irregularities) ||
        !take(*subtotals, "turns", &s.turns) || !take(*subtotals, "landing", &s.landing) ||
        !take(*subtotals, "other", &s.others))
        return refuse("a subtotal is missing");
    std::string date;
    // The chain runs from left to right and stops at the first failure, so date is filled by the
    // time parseIsoDate reads it; keep that call last.
    if (!takeStamp(*stamps, "task", &out.stamps.task) ||
        !takeStamp(*stamps, "route", &out.stamps.route) ||
        !takeStamp(*stamps, "decisions", &out.stamps.decisions) ||
        !takeStamp(*stamps, "document", &out.stamps.document) ||
        !take(*stamps, "version", &out.stamps.version) || !take(*stamps, "date", &date) ||
        !files::parseIsoDate(date, &out.date))
        return refuse("a stamp is missing");
    if (!take(j, "task", &out.title))
        return refuse("no task");
    row.documentSha256 = out.stamps.document;
    // The text is kept whole because writeResultsXlsx draws the pilot's sheet from it, long after
    // the PilotResult is gone.
    out.json = text;
    *judged = std::move(out);
    return true;
}

namespace {

// Names in the order a reader expects of them: a run of digits by its
// number ("p2" before "p10"), the rest byte by byte; names the same in
// that order ("p02", "p2") by their bytes, so that the order is total.
bool namedBefore(const std::string &a, const std::string &b) {
    // Compares characters directly because isdigit is undefined for a negative value, which a byte
    // of a UTF-8 name can be where char is signed.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Only when both names have a digit here are whole numbers compared; a digit against a
        // letter falls to the byte comparison below.
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            // The numbers without their leading zeros, compared by length
            // then digit by digit: any length, no overflow.
            std::size_t si = i, sj = j;
            // Stops one digit before the end of the run, so that "000" keeps a single 0 and equals
            // "0" instead of becoming empty.
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            // Once the leading zeros are gone, the number with more digits is the larger: in "p2"
            // and "p10" the lengths 1 and 2 settle it, although the digit 2 is greater than 1.
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int order = a.compare(si, ei - si, b, sj, ej - sj);
            if (order != 0)
                return order < 0;
            i = ei;
            j = ej;
        } else {
            // The casts sort bytes above 127 after ASCII on every platform; a signed char would
            // put them first.
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // One name is used up and the other goes on: the one that ended comes first, as "p2" before
    // "p2b".
    if (i < a.size() || j < b.size())
        return j < b.size();
    // Both ended together, so they differ at most in leading zeros. The plain comparison puts
    // "p02" before "p2", and returns false for equal names, as a sort's order must.
    return a < b;
}

} // namespace

std::vector<RankRow> rank(std::vector<RankRow> rows) {
    // makeRanking has refused repeated names, so no two of its rows compare equal and std::sort,
    // which is not stable, can give only one order.
    std::sort(rows.begin(), rows.end(), [](const RankRow &a, const RankRow &b) {
        return a.total != b.total ? a.total < b.total : namedBefore(a.pilot, b.pilot);
    });
    // Needs the sorted rows, as a tie copies the rank of the row above and any other row takes its
    // own place. Totals of 10, 20, 20 and 35 give ranks 1, 2, 2 and 4.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].rank = i > 0 && rows[i].total == rows[i - 1].total ? rows[i - 1].rank
                                                                   : static_cast<int>(i) + 1;
    return rows;
}

// paths[i] must be the file that pilots[i] was read from; it only serves the messages. The checks
// come in two passes, first that all were judged alike, then that no pilot comes twice. An empty
// list gives an empty ranking.
bool makeRanking(std::vector<Judged> pilots, const std::vector<std::string> &paths,
                 Ranking *ranking, std::string *error) {
    Ranking out;
    for (std::size_t i = 0; i < pilots.size(); ++i) {
        const Judged &p = pilots[i];
        // The first pilot sets what the others are compared with. The document stamp is cleared
        // because it belongs to one flight, and each row carries its own.
        if (i == 0) {
            out.title = p.title;
            out.stamps = p.stamps;
            out.stamps.document.clear();
        }
        // The stamps are hashes of the inputs, so a task file edited between two runs counts as
        // another task even under the same title. When several differ, the first in this order is
        // the one named.
        const char *differs = p.stamps.task != out.stamps.task         ? "task"
                              : p.stamps.route != out.stamps.route     ? "route"
                              : p.stamps.version != out.stamps.version ? "version of navtrak-judge"
                                                                       : nullptr;
        if (differs) {
            *error = located(paths[i], 0,
                             std::string("judged with another ") + differs + " than " + paths[0] +
                                 "; a ranking is of one task");
            return false;
        }
        // Unlike the task, the decisions may differ within a ranking, for instance when one pilot
        // was judged again after a ruling. It is noted, not refused.
        if (p.stamps.decisions != out.stamps.decisions)
            out.mixedDecisions = true;
        // The latest of the pilots' dates stands for the ranking, which makes it depend on the
        // files and not on when the ranking is made.
        out.date = std::max(out.date, p.date);
    }
    // No single stamp fits any more. mixedDecisions is what lets the spreadsheet tell this case
    // from no decisions at all, since the stamp is empty in both.
    if (out.mixedDecisions)
        out.stamps.decisions.clear();
    // From a pilot's name to their place in pilots. It finds repeated names first, and after the
    // sort it leads from a row back to its JSON.
    std::map<std::string, std::size_t> at;
    std::vector<RankRow> rows;
    for (std::size_t i = 0; i < pilots.size(); ++i) {
        // Names are matched byte for byte, so "p2" and "P2" are two pilots.
        if (at.count(pilots[i].row.pilot)) {
            *error = located(paths[i], 0,
                             "pilot " + pilots[i].row.pilot + " is ranked already, from " +
                                 paths[at[pilots[i].row.pilot]]);
            return false;
        }
        at[pilots[i].row.pilot] = i;
        rows.push_back(pilots[i].row);
    }
    out.rows = rank(std::move(rows));
    // Puts the texts in the order of the sorted rows, so that pilots[i] belongs to rows[i], which
    // writeResultsXlsx relies on. Names are unique by now, so no text is moved from twice.
    for (const RankRow &row : out.rows)
        out.pilots.push_back(std::move(pilots[at[row.pilot]].json));
    *ranking = std::move(out);
    return true;
}

namespace {

// A field is quoted only when it holds a separator, a quote or a line break, and quotes inside are
// doubled: a"b becomes "a""b".
std::string csvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The ranking's columns, in order, as both the CSV and the spreadsheet head
// them.
std::vector<const char *> rankingHeads(const Texts &t) {
    return {t.rank,           t.pilot, t.total,   t.gates, t.checkpoints,   t.photos,
            t.irregularities, t.turns, t.landing, t.other, t.truncatedHead, t.documentSha256};
}

// The same order as rankingHeads, without the pilot, truncated and the hash. Both writers put the
// pilot after the first number, the rank, and the other two at the end, so a new numeric column
// must go at the same place in both functions.
std::vector<int> rankingNumbers(const RankRow &row) {
    const Subtotals &s = row.subtotals;
    return {row.rank,         row.total, s.gates,   s.checkpoints, s.photos,
            s.irregularities, s.turns,   s.landing, s.others};
}

} // namespace

std::string resultsCsv(const Ranking &ranking, const Texts &texts) {
    // The UTF-8 byte order mark, without which Excel may read accented names in a local code page.
    std::string out = "\xEF\xBB\xBF";
    const std::vector<const char *> heads = rankingHeads(texts);
    for (std::size_t i = 0; i < heads.size(); ++i)
        out += (i ? "," : "") + csvField(heads[i]);
    out += "\n";
    for (const RankRow &row : ranking.rows) {
        const std::vector<int> n = rankingNumbers(row);
        out += std::to_string(n[0]) + "," + csvField(row.pilot);
        for (std::size_t i = 1; i < n.size(); ++i)
            out += "," + std::to_string(n[i]);
        out += std::string(",") + (row.truncated ? texts.yes : texts.no) + "," +
               row.documentSha256 + "\n";
    }
    return out;
}

namespace {

// ---- results.xlsx -----------------------------------------------------------

// A worksheet's name: at most 31 characters, none of []:*?/\, and not
// twice the same (Excel's rules, which libxlsxwriter enforces).
std::string sheetName(const std::string &pilot, std::vector<std::string> *taken) {
    std::string name;
    for (const char c : pilot)
        name += std::string("[]:*?/\\").find(c) == std::string::npos ? c : '_';
    // Cut at 28 bytes on a UTF-8 boundary, leaving room for "~NN".
    auto cut = [](std::string text, std::size_t size) {
        if (text.size() <= size)
            return text;
        std::size_t end = size;
        // A byte of the form 10xxxxxx continues a character, so cutting in front of it would split
        // that character. If a two-byte letter takes bytes 27 and 28, the end moves back from 28
        // to 27 and the letter is dropped whole.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        return text.substr(0, end);
    };
    name = cut(name, 28);
    // Excel accepts no empty sheet name and keeps "History" for itself.
    if (name.empty() || name == "History")
        name = "_" + name;
    std::string unique = name;
    // Excel takes names that differ only in case as the same. This local folded hides the one of
    // names.h and, unlike it, does not trim.
    auto folded = [](std::string text) {
        for (char &c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    // The number is always added to name and not to the last attempt, so suffixes do not pile up:
    // a second "p1" becomes "p1~2" and a third "p1~3".
    for (int n = 2; std::any_of(taken->begin(), taken->end(),
                                [&](const std::string &t) { return folded(t) == folded(unique); });
         ++n)
        unique = name + "~" + std::to_string(n);
    taken->push_back(unique);
    return unique;
}

// Far more than a ranking of a thousand pilots takes.
constexpr std::size_t kMaxXlsxBytes = std::size_t{256} << 20;

// A cell of a spreadsheet row: a number, a text, a stopwatch time, or
// nothing.
struct Cell {
    enum Kind { Empty, Number, Text, Time } kind = Empty;
    double number = 0;
    std::string text{};
};
Cell numberCell(double n) { return {Cell::Number, n, ""}; }
Cell textCell(std::string t) { return {Cell::Text, 0, std::move(t)}; }
// A null, which PILOT.json uses for a time that does not exist, leaves the cell blank; a zero
// would read as a real 0:00:00.
Cell timeCell(const Json &seconds) {
    return seconds.is_number() ? Cell{Cell::Time, seconds.get<double>(), ""} : Cell{};
}
Cell numberOrEmpty(const Json &value) {
    return value.is_number() ? numberCell(value.get<double>()) : Cell{};
}

// The open workbook and the formats its sheets share. The formats belong to book and are freed
// with it by workbook_close, so none of the pointers may be used after that call.
struct Workbook {
    lxw_workbook *book = nullptr;
    lxw_format *bold = nullptr, *clock = nullptr, *title = nullptr;

    void row(lxw_worksheet *sheet, lxw_row_t at, const std::vector<Cell> &cells,
             lxw_format *format = nullptr) const {
        // A cell's place in the list is its column, so an Empty cell writes nothing but still
        // moves the next ones along.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell &c = cells[i];
            const auto column = static_cast<lxw_col_t>(i);
            switch (c.kind) {
            case Cell::Number: worksheet_write_number(sheet, at, column, c.number, format); break;
            case Cell::Text:
                worksheet_write_string(sheet, at, column, c.text.c_str(), format);
                break;
            // Takes the clock format whatever format was passed, as the bare fraction would mean
            // nothing to a reader: 3600 s is stored as 1/24 and shown as 1:00:00.
            case Cell::Time:
                // A stopwatch time as a fraction of a day, shown [h]:mm:ss.
                worksheet_write_number(sheet, at, column, c.number / 86400, clock);
                break;
            case Cell::Empty: break;
            }
        }
    }
    void heads(lxw_worksheet *sheet, lxw_row_t at, const std::vector<const char *> &names) const {
        std::vector<Cell> cells;
        for (const char *name : names)
            cells.push_back(textCell(name));
        row(sheet, at, cells, bold);
    }
};

// A pilot's sheet: their lines as PILOT.json holds them, one table per
// kind of line.
void pilotSheet(const Workbook &w, lxw_worksheet *sheet, const Json &j, const Texts &t) {
    // The next free row. Each write moves it on, so the tables follow one another whatever their
    // lengths.
    lxw_row_t at = 0;
    w.row(sheet, at++,
          {textCell(std::string(t.pilot) + t.colon + j.value("pilot", "")), textCell(t.total),
           numberOrEmpty(j["total"])},
          w.title);
    if (j.value("truncated", false))
        w.row(sheet, at++,
              {textCell(t.truncated), textCell(t.lastSecond), timeCell(j["last_second"])});
    // Starts a table: an empty row to set it apart, its title, then its column heads. The rows
    // written after it must follow the order of those heads.
    auto section = [&](const char *title, const std::vector<const char *> &heads) {
        ++at;
        w.row(sheet, at++, {textCell(title)}, w.title);
        w.heads(sheet, at++, heads);
    };
    section(t.gates, {t.gate, t.planned, t.actual, t.delta, t.crossing, t.points});
    for (const Json &g : j["gates"])
        w.row(sheet, at++,
              {textCell(g.value("name", "")), timeCell(g["planned"]), timeCell(g["actual"]),
               numberOrEmpty(g["delta"]),
               textCell(crossingText(t, g.value("crossing", "") == "in"        ? Crossing::In
                                        : g.value("crossing", "") == "outside" ? Crossing::Outside
                                                                               : Crossing::Missed)),
               numberOrEmpty(g["points"])});
    // The inverse of answerKey; a word it does not know counts as no answer.
    auto answer = [](const std::string &key) {
        return key == "correct"     ? Answer::Correct
               : key == "incorrect" ? Answer::Incorrect
               : key == "not seen"  ? Answer::NotSeen
                                    : Answer::None;
    };
    section(t.checkpoints, {t.gate, t.truth, t.answer, t.time, t.points});
    for (const Json &c : j["checkpoints"])
        w.row(sheet, at++,
              {textCell(c.value("gate", "")),
               textCell(truthText(t, c.value("truth", "") == "correct" ? Truth::Correct
                                                                       : Truth::Incorrect)),
               textCell(answerText(t, answer(c.value("answer", "")))), timeCell(c["second"]),
               numberOrEmpty(c["points"])});
    section(t.photos, {t.number, t.inRoute, t.typed, t.distanceNm, t.time, t.points});
    for (const Json &p : j["photos"])
        w.row(sheet, at++,
              {numberOrEmpty(p["number"]), textCell(p.value("in_route", false) ? t.yes : t.no),
               textCell(p.value("typed", false) ? t.yes : t.no), numberOrEmpty(p["distance_nm"]),
               timeCell(p["second"]), numberOrEmpty(p["points"])});
    section(t.irregularities, {"", t.from, t.to, t.points});
    for (const Json &low : j["low_flight"])
        w.row(sheet, at++,
              {textCell(t.lowFlight), timeCell(low["from"]), timeCell(low["to"]),
               numberOrEmpty(low["points"])});
    // These two have a first use but no end, so an empty cell fills the "to" column and keeps the
    // points under their head. Both rows are written even when there was no use, with the time
    // left blank.
    for (const auto &[name, key] :
         {std::pair{t.externalView, "external_view"}, std::pair{t.pause, "pause"}})
        w.row(sheet, at++,
              {textCell(name), timeCell(j[key]["first"]), Cell{}, numberOrEmpty(j[key]["points"])});
    section(t.turns, {t.from, t.to, t.points});
    for (const Json &turn : j["turns"])
        w.row(sheet, at++,
              {timeCell(turn["from"]), timeCell(turn["to"]), numberOrEmpty(turn["points"])});
    section(t.landing, {t.touchdown, t.distanceM, t.lateralM, t.points});
    const Json &l = j["landing"];
    const std::string touchdown = l.value("touchdown", "");
    w.row(sheet, at++,
          {textCell(touchdownText(t, touchdown == "first contact"  ? Touchdown::FirstContact
                                     : touchdown == "after bounce" ? Touchdown::AfterBounce
                                                                   : Touchdown::None)),
           numberOrEmpty(l["distance_m"]), numberOrEmpty(l["lateral_m"]),
           numberOrEmpty(l["points"])});
    // The decisions and the anomalies get a table only when there are some, while the scored
    // sections above appear even when empty.
    if (!j["decisions"].empty()) {
        section(t.decisions, {t.line, t.automatic, t.decidedPoints, t.reason, t.judge, t.date});
        for (const Json &d : j["decisions"])
            w.row(sheet, at++,
                  {textCell(d.value("line", "")), numberOrEmpty(d["automatic"]),
                   numberOrEmpty(d["points"]), textCell(d.value("reason", "")),
                   textCell(d.value("judge", "")), textCell(d.value("date", ""))});
    }
    if (!j["anomalies"].empty()) {
        section(t.anomalies, {t.time, t.anomaly});
        // The sentence is worded again from kind, form and values, so it comes out in the language
        // of the spreadsheet and not in the English of the stored detail.
        for (const Json &a : j["anomalies"])
            w.row(sheet, at++, {timeCell(a["second"]), textCell(anomalyLine(t, anomalyOf(a)))});
    }
    // Widths are in characters. The first column holds names and labels and is wider; the widest
    // tables, such as gates, have six columns, 0 to 5.
    worksheet_set_column(sheet, 0, 0, 18, nullptr);
    worksheet_set_column(sheet, 1, 5, 12, nullptr);
}

} // namespace

bool writeResultsXlsx(const std::string &path, const Ranking &ranking, const Texts &texts,
                      std::string *error) {
    // libxlsxwriter writes a file of its own, by name: a hidden one beside
    // path, whose bytes then go through the one writer of whole files.
    const std::filesystem::path target(path);
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp fills in the six X in place and creates the file, so two runs at once cannot get the
    // same name. Only the name is needed, and the descriptor is closed at once.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *error = path + ": cannot create a file beside it (" + std::strerror(errno) + ")";
        return false;
    }
    ::close(fd);
    // A bare file name has an empty parent path, which means the current folder. libxlsxwriter
    // puts its own temporary files in tmpdir, here the folder of the result.
    std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
    lxw_workbook_options options{};
    options.tmpdir = folder.data();
    Workbook w;
    w.book = workbook_new_opt(temporary.c_str(), &options);
    if (!w.book) {
        std::remove(temporary.c_str());
        *error = path + ": cannot write the file";
        return false;
    }
    // The ranking's date, not the clock: two runs give the same bytes.
    std::string title = ranking.title;
    lxw_doc_properties properties{};
    properties.title = title.data();
    properties.created = static_cast<std::time_t>(ranking.date);
    workbook_set_properties(w.book, &properties);
    w.bold = workbook_add_format(w.book);
    format_set_bold(w.bold);
    w.title = workbook_add_format(w.book);
    format_set_bold(w.title);
    format_set_font_size(w.title, 13);
    w.clock = workbook_add_format(w.book);
    // The brackets let the hours run past 23 instead of starting again at 0 with each day.
    format_set_num_format(w.clock, "[h]:mm:ss");

    // The ranking's own sheet name is taken from the start, so a pilot with that name gets the
    // suffix "~2".
    std::vector<std::string> taken{texts.ranking};
    lxw_worksheet *sheet = workbook_add_worksheet(w.book, texts.ranking);
    w.row(sheet, 0, {textCell(std::string(texts.ranking) + " \u2013 " + ranking.title)}, w.title);
    w.heads(sheet, 2, rankingHeads(texts));
    // Row 0 is the title, row 1 stays empty and row 2 has the heads.
    lxw_row_t at = 3;
    for (const RankRow &row : ranking.rows) {
        const std::vector<int> n = rankingNumbers(row);
        std::vector<Cell> cells = {numberCell(n[0]), textCell(row.pilot)};
        for (std::size_t i = 1; i < n.size(); ++i)
            cells.push_back(numberCell(n[i]));
        cells.push_back(textCell(row.truncated ? texts.yes : texts.no));
        cells.push_back(textCell(row.documentSha256));
        w.row(sheet, at++, cells);
    }
    ++at;
    const Stamps &s = ranking.stamps;
    // One task, route and version stand for the whole ranking, as makeRanking has checked. The
    // decisions take one of three forms: a note that they vary by pilot, none, or the one hash
    // shared by all.
    const std::pair<const char *, std::string> stamps[] = {
        {texts.stampTask, s.task},
        {texts.stampRoute, s.route},
        {texts.stampDecisions, ranking.mixedDecisions ? texts.perPilot
                               : s.decisions.empty()  ? texts.none
                                                      : s.decisions},
        {texts.stampVersion, s.version}};
    for (const auto &[name, value] : stamps)
        w.row(sheet, at++, {textCell(name), textCell(value)});
    // Column 1 holds the pilots, and below them the stamps; 2 to 10 run from the total to
    // truncated. The hash in column 11 keeps the default width.
    worksheet_set_column(sheet, 1, 1, 18, nullptr);
    worksheet_set_column(sheet, 2, 10, 12, nullptr);

    for (std::size_t i = 0; i < ranking.rows.size(); ++i) {
        // With exceptions turned off, a text that does not parse comes back as discarded. Such a
        // pilot keeps their row in the ranking and only goes without a sheet.
        Json j = Json::parse(ranking.pilots[i], nullptr, false);
        if (j.is_discarded() || !j.is_object())
            continue;
        const std::string name = sheetName(ranking.rows[i].pilot, &taken);
        pilotSheet(w, workbook_add_worksheet(w.book, name.c_str()), j, texts);
    }
    // This call assembles the file and frees the book with its sheets and formats, also when it
    // fails, so w is not to be touched from here on.
    const lxw_error status = workbook_close(w.book);
    std::optional<std::string> bytes;
    if (status == LXW_NO_ERROR)
        bytes = files::readBounded(temporary, kMaxXlsxBytes, error);
    // Removed before status is looked at, so that the hidden file goes whether the close and the
    // read worked or not.
    std::remove(temporary.c_str());
    if (status != LXW_NO_ERROR) {
        *error = path + ": cannot write the file (" + lxw_strerror(status) + ")";
        return false;
    }
    // When the read failed, bytes is empty and writeWhole is not called, so the file already at
    // path is left alone.
    return bytes && files::writeWhole(path, *bytes, error);
}

} // namespace judge
