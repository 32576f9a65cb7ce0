/*
 * Reads the judge's decisions from TOML, applies them to a pilot's result and writes them back as
 * TOML. Each decision names its line in one canonical spelling, made by canonicalLine; that string
 * is the key by which later steps group decisions and find the row to change. Reading works on a
 * local list and applying on a copy of the result, so a refusal leaves the caller's data as it
 * was. Applying ends by adding up the subtotals and the total again, since they are derived from
 * the rows.
 */
#include "decisions.h"

#include <algorithm>
#include <cstdio>
#include <charconv>
#include <map>
#include <sstream>

#include "files.h"
#include "names.h"
#include "toml_reading.h"
#include "units.h"

namespace judge {

namespace {

// A whole number of 1 to 6 digits with no sign, blank or leading zero, or -1.
int plainNumber(std::string_view text) {
    int n = -1;
    if (text.empty() || text.size() > 6 || text[0] == '0')
        return -1;
    // Six digits fit an int, and comparing end with the end of the text refuses trailing
    // characters, as in "12a".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() ? n : -1;
}

// A gate's name as the route reader keeps it: SP, FP or TPn.
std::optional<std::string> gateName(std::string_view text) {
    const std::string name = folded(text);
    if (name == "SP" || name == "FP")
        return name;
    // plainNumber takes no leading zero, so TP0 and TP03 are refused and a turning point has just
    // one spelling.
    if (name.starts_with("TP") && plainNumber(std::string_view(name).substr(2)) > 0)
        return name;
    return std::nullopt;
}

// With newlines set, line feeds and tabs pass, as a reason may run over several lines. The cast to
// unsigned matters: where char is signed, the bytes of an accented UTF-8 letter would be negative
// and count as below 0x20.
bool hasControl(const std::string &text, bool newlines) {
    return std::any_of(text.begin(), text.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        if (newlines && (c == '\n' || c == '\t'))
            return false;
        return byte < 0x20 || byte == 0x7f;
    });
}

// YYYY-MM-DD at the start of text, then nothing or a time ("T16:20" ...).
bool isoDate(const std::string &text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9')
            return false;
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    const int day = (text[8] - '0') * 10 + (text[9] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // The length was found to be at least 10 above, so text[10] is read only when there is such a
    // character.
    return text.size() == 10 || text[10] == 'T' || text[10] == 't' || text[10] == ' ';
}

constexpr const char *kLineForms =
    "expected \"gate TP2\", \"checkpoint TP3\", \"photo 35\", \"low_flight 1\", \"turn 2\", "
    "\"external_view\", \"pause\", \"landing\", \"entry 1\" or \"other\"";

// Turns the parsed document into decisions, appended to *out in document order. The first fault
// throws a Refusal with its line, which can leave earlier decisions in *out; parseDecisions
// therefore hands it a list of its own.
class DecisionReader {
public:
    explicit DecisionReader(std::vector<Decision> *out) : out_(out) {}

    void read(const toml::table &top) {
        for (const auto &[key, node] : top) {
            if (key != "decision")
                throw Refusal{lineOf(node), "unknown key " + std::string(key.str()) +
                                                " (each decision is a [[decision]] table)"};
            // The test that the list holds nothing but tables is what allows as_table() to be
            // dereferenced in the loop below.
            const toml::array *list = node.as_array();
            if (!list || !list->is_array_of_tables())
                throw Refusal{lineOf(node), "decision: each decision is a [[decision]] table"};
            for (const toml::node &entry : *list)
                out_->push_back(decision(*entry.as_table()));
        }
    }

private:
    // The value of a text key, refused when blank or when it holds a control character. It is
    // returned untrimmed: the callers trim a pilot's or a judge's name, while a reason keeps its
    // spacing and line breaks.
    static std::string text(const toml::node &node, const char *key, bool newlines) {
        const std::optional<std::string> value = node.value<std::string>();
        if (!node.is_string() || !value)
            throw Refusal{lineOf(node), std::string(key) + ": expected text in double quotes"};
        if (trim(*value).empty())
            throw Refusal{lineOf(node), std::string(key) + ": empty"};
        if (hasControl(*value, newlines))
            throw Refusal{lineOf(node), std::string(key) + ": a control character"};
        return *value;
    }

    // A TOML date, a TOML date-time and a quoted text all end up as one written form, so isoDate
    // judges them alike. A text is not trimmed, so one with a leading blank is refused.
    static std::string date(const toml::node &node) {
        std::ostringstream written;
        if (const auto *d = node.as_date())
            written << d->get();
        else if (const auto *dt = node.as_date_time())
            written << dt->get();
        else if (node.is_string())
            written << text(node, "date", false);
        else
            throw Refusal{lineOf(node), "date: expected a date such as 2026-07-14"};
        const std::string out = written.str();
        if (!isoDate(out))
            throw Refusal{lineOf(node), "date: expected a date such as 2026-07-14 (year first)"};
        return out;
    }

    static Decision decision(const toml::table &table) {
        Decision d;
        d.sourceLine = lineOf(table);
        // 0 is a valid number of points, so a flag has to tell whether the key was given. The text
        // keys need none: an empty one is refused, so an empty field means a missing key.
        bool points = false;
        for (const auto &[key, node] : table) {
            if (key == "pilot")
                d.pilot = std::string(trim(text(node, "pilot", false)));
            else if (key == "line") {
                // The decision keeps the canonical form, while the refusal quotes the text as
                // written, so that the judge can find it in the file.
                const std::string written = text(node, "line", false);
                const std::optional<std::string> line = canonicalLine(written);
                if (!line)
                    throw Refusal{lineOf(node), "line \"" + written + "\": " + kLineForms};
                d.line = *line;
            } else if (key == "points") {
                // value() also converts from some other types, so is_integer() is what insists on
                // a number written as whole. The range is checked on the 64-bit value, before the
                // cast to int could change it.
                const std::optional<int64_t> value = node.value<int64_t>();
                if (!node.is_integer() || !value)
                    throw Refusal{lineOf(node), "points: expected a whole number"};
                if (*value < -kMaxPoints || *value > kMaxPoints)
                    throw Refusal{lineOf(node), "points: run from -" + std::to_string(kMaxPoints) +
                                                    " to " + std::to_string(kMaxPoints)};
                d.points = static_cast<int>(*value);
                points = true;
            } else if (key == "reason")
                d.reason = text(node, "reason", true);
            else if (key == "judge")
                d.judge = std::string(trim(text(node, "judge", false)));
            else if (key == "date")
                d.date = date(node);
            else
                throw Refusal{lineOf(node), "unknown key decision." + std::string(key.str())};
        }
        // Keys may come in any order, so what is missing, and whether points suit the line, can be
        // told only after the loop. A missing key has no line of its own; the refusal points at
        // the decision's table.
        const std::pair<const char *, bool> required[] = {
            {"pilot", !d.pilot.empty()},   {"line", !d.line.empty()},   {"points", points},
            {"reason", !d.reason.empty()}, {"judge", !d.judge.empty()}, {"date", !d.date.empty()}};
        for (const auto &[key, given] : required)
            if (!given)
                throw Refusal{d.sourceLine, std::string("the decision has no ") + key};
        // A bonus is a free line's; a scored line's points are a penalty.
        if (d.points < 0 && !d.line.starts_with("other"))
            throw Refusal{d.sourceLine, "points: a negative value (a bonus) is for \"other\" only"};
        return d;
    }

    std::vector<Decision> *out_;
};

// The number after "KEYWORD " in a canonical line.
std::size_t numberOf(const std::string &line) {
    // The line must have the form "KEYWORD n", as "turn 2", which gives 2; without a number the -1
    // would become a huge size_t. plainNumber views a temporary string, which lives until the end
    // of this expression.
    return static_cast<std::size_t>(plainNumber(line.substr(line.find(' ') + 1)));
}

// The member pointer says which field holds the name, so one search serves gates, checkpoints and
// free lines. The result points into rows and is lost once the vector grows.
template <class Row>
Row *findRow(std::vector<Row> &rows, const std::string &wanted, std::string Row::*name) {
    for (Row &row : rows)
        if (row.*name == wanted)
            return &row;
    return nullptr;
}

// Lines count from 1: n = 2 is rows[1], while 0 or a number past the end gives nullptr.
template <class Row> Row *nth(std::vector<Row> &rows, std::size_t n) {
    return n >= 1 && n <= rows.size() ? &rows[n - 1] : nullptr;
}

// The points and decision of the line a canonical name gives, or nullptr.
struct LineRef {
    // Both pointers are null when the result lacks the line; otherwise both point into the result
    // itself, so writing through them changes it.
    int *points = nullptr;
    std::optional<Decided> *decided = nullptr;
};

template <class Row> LineRef refOf(Row *row) {
    return row ? LineRef{&row->points, &row->decided} : LineRef{};
}

// A photo is found by its own number, but a low flight, a turn or an unreadable entry by its place
// in its list, so reordering those lists would move a decision to another row. Free lines are not
// looked up here: applyDecisions handles them first and makes them when needed.
LineRef lineOf(PilotResult &r, const std::string &line) {
    const std::string keyword = line.substr(0, line.find(' '));
    const std::string rest =
        line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    if (keyword == "gate")
        return refOf(findRow(r.gates, rest, &GateResult::name));
    if (keyword == "checkpoint")
        return refOf(findRow(r.checkpoints, rest, &CheckpointResult::gate));
    if (keyword == "photo") {
        for (PhotoResult &photo : r.photos)
            if (photo.number == static_cast<int>(numberOf(line)))
                return refOf(&photo);
        return {};
    }
    if (keyword == "low_flight")
        return refOf(nth(r.low_flight, numberOf(line)));
    if (keyword == "turn")
        return refOf(nth(r.turns, numberOf(line)));
    if (keyword == "entry")
        return refOf(nth(r.unreadable, numberOf(line)));
    if (keyword == "external_view")
        return refOf(&r.external_view);
    if (keyword == "pause")
        return refOf(&r.pause);
    if (keyword == "landing")
        return {&r.landing.points, &r.landing.decided};
    return {};
}

// What the result has of a kind, for the message of a line it lacks.
std::string whatItHas(const PilotResult &r, const std::string &line) {
    // Gives "none", "1 turn" or "3 turns". The last return below serves gate lines; external_view,
    // pause and landing are found in every result and so need no wording.
    const auto count = [](std::size_t n, const char *one, const char *many) {
        return n == 0 ? std::string("none") : std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (line.starts_with("low_flight"))
        return count(r.low_flight.size(), "low flight", "low flights");
    if (line.starts_with("turn"))
        return count(r.turns.size(), "turn", "turns");
    if (line.starts_with("entry"))
        return count(r.unreadable.size(), "unreadable entry", "unreadable entries");
    if (line.starts_with("photo"))
        return count(r.photos.size(), "photo line", "photo lines");
    if (line.starts_with("checkpoint"))
        return count(r.checkpoints.size(), "checkpoint", "checkpoints");
    return count(r.gates.size(), "gate", "gates");
}

template <class Row> long long pointsOf(const std::vector<Row> &rows) {
    long long sum = 0;
    for (const Row &row : rows)
        sum += row.points;
    return sum;
}

// The sums are made in long long and clamped before the cast, so that many large rows end at the
// bound instead of overflowing an int.
int bounded(long long sum) {
    return static_cast<int>(std::clamp<long long>(sum, -kFarPoints, kFarPoints));
}

} // namespace

// Gives the one spelling of a line, or nullopt if it names none. Spellings of the same line must
// come out equal, because applyDecisions keys decisions by this string and looks rows up with it:
// " LOW_FLIGHT  2" becomes "low_flight 2", and "other" and "other 1" both become "other 1".
std::optional<std::string> canonicalLine(std::string_view written) {
    const std::string_view text = trim(written);
    const std::size_t blank = text.find_first_of(" \t");
    std::string keyword(text.substr(0, blank));
    for (char &c : keyword)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view{} : trim(text.substr(blank));
    if (keyword == "gate" || keyword == "checkpoint") {
        const std::optional<std::string> gate = gateName(rest);
        return gate ? std::optional(keyword + " " + *gate) : std::nullopt;
    }
    if (keyword == "photo") {
        const int n = plainNumber(rest);
        return n >= 1 && n <= 99 ? std::optional("photo " + std::to_string(n)) : std::nullopt;
    }
    if (keyword == "low_flight" || keyword == "turn" || keyword == "entry") {
        const int n = plainNumber(rest);
        return n >= 1 ? std::optional(keyword + " " + std::to_string(n)) : std::nullopt;
    }
    if (keyword == "other") {
        // "other" is the first free line; "other 2" ... more of them.
        const int n = rest.empty() ? 1 : plainNumber(rest);
        return n >= 1 ? std::optional("other " + std::to_string(n)) : std::nullopt;
    }
    // These lines exist once in a result, so they take no number: "pause 1" is refused.
    if ((keyword == "external_view" || keyword == "pause" || keyword == "landing") && rest.empty())
        return keyword;
    return std::nullopt;
}

bool parseDecisions(const std::string &path, const std::string &bytes,
                    std::vector<Decision> *decisions, std::string *error) {
    // *decisions is replaced only once the whole document has been read; on a refusal it keeps
    // what it held.
    std::vector<Decision> read;
    if (!readToml(
            path, bytes, [&read](const toml::table &top) { DecisionReader(&read).read(top); },
            error))
        return false;
    *decisions = std::move(read);
    return true;
}

bool readDecisions(const std::string &path, std::vector<Decision> *decisions, std::string *error) {
    const std::optional<std::string> bytes = files::readBounded(path, kMaxDecisionsBytes, error);
    return bytes && parseDecisions(path, *bytes, decisions, error);
}

// applyDecisions passes over decisions for other pilots without a word, so a misspelt name would
// have no effect there and go unnoticed. This check reports the first such name, compared exactly,
// with its line.
bool checkDecisionPilots(const std::vector<Decision> &decisions,
                         const std::vector<std::string> &pilots, const std::string &source,
                         std::string *error) {
    for (const Decision &d : decisions)
        if (std::find(pilots.begin(), pilots.end(), d.pilot) == pilots.end()) {
            *error =
                located(source, d.sourceLine, "pilot " + d.pilot + " is not judged in this run");
            return false;
        }
    return true;
}

// Applies the decisions for this pilot, all or none: if one names a line the result lacks, the
// function returns false and *result is unchanged.
bool applyDecisions(PilotResult *result, const std::vector<Decision> &decisions,
                    const std::string &source, std::string *error) {
    // The last decision on each line, in the order the lines were first decided.
    std::vector<const Decision *> last;
    // Maps a line to its index in last. With "gate TP2", "turn 1" and "gate TP2" again, the third
    // decision replaces the first at index 0 and "turn 1" stays at index 1.
    std::map<std::string, std::size_t> slot;
    for (const Decision &d : decisions) {
        if (d.pilot != result->pilot)
            continue;
        const auto [it, fresh] = slot.try_emplace(d.line, last.size());
        if (fresh)
            last.push_back(&d);
        else
            last[it->second] = &d;
    }
    PilotResult decided = *result;
    for (const Decision *d : last) {
        const Decided record{0, d->points, d->reason, d->judge, d->date};
        if (d->line.starts_with("other")) {
            // A free line has no row until it is decided, so one is added on first use. The
            // pointer is taken from back() after the insertion, which may move the rows.
            OtherLine *other = findRow(decided.others, d->line, &OtherLine::line);
            if (!other) {
                decided.others.push_back({d->line, 0, {}});
                other = &decided.others.back();
            }
            other->points = d->points;
            other->decided = record;
            continue;
        }
        // Looked up in the copy, as the changes below go through these pointers. If the rules gave
        // 60 points and an earlier call decided 20, deciding 40 now sets the points to 40 and
        // leaves the automatic value at 60.
        const LineRef ref = lineOf(decided, d->line);
        if (!ref.points) {
            *error = located(source, d->sourceLine,
                             "pilot " + result->pilot + " has no line \"" + d->line + "\" (" +
                                 whatItHas(*result, d->line) + ")");
            return false;
        }
        // A line decided again keeps the rules' points as its automatic ones.
        const int automatic = *ref.decided ? (*ref.decided)->automatic : *ref.points;
        *ref.decided = record;
        (*ref.decided)->automatic = automatic;
        *ref.points = d->points;
    }
    // Sorted by number, because as text "other 10" would come before "other 2".
    std::sort(
        decided.others.begin(), decided.others.end(),
        [](const OtherLine &a, const OtherLine &b) { return numberOf(a.line) < numberOf(b.line); });
    addUp(&decided);
    *result = std::move(decided);
    return true;
}

// Derives the subtotals and the total from the rows alone, so it can be run again after any change
// of points, and must be, or they no longer match the rows.
void addUp(PilotResult *result) {
    Subtotals &sub = result->subtotals;
    sub.gates = bounded(pointsOf(result->gates));
    sub.checkpoints = bounded(pointsOf(result->checkpoints));
    sub.photos = bounded(pointsOf(result->photos));
    // pointsOf returns a long long, which makes the whole addition one; the two int terms cannot
    // overflow it.
    sub.irregularities =
        bounded(pointsOf(result->low_flight) + result->external_view.points + result->pause.points);
    sub.turns = bounded(pointsOf(result->turns));
    sub.landing = result->landing.points;
    // Unreadable entries have no subtotal of their own and count with the free lines.
    sub.others = bounded(pointsOf(result->others) + pointsOf(result->unreadable));
    // The total is the sum of the bounded subtotals, not of the rows. The cast on the first term
    // carries the whole sum in long long.
    result->total = bounded(static_cast<long long>(sub.gates) + sub.checkpoints + sub.photos +
                            sub.irregularities + sub.turns + sub.landing + sub.others);
}

// Lists the lines that a decision can name, with their present points. The names built here must
// be those that canonicalLine returns and lineOf finds, so a new kind of line has to be added in
// all three. Free lines appear only once they have been decided.
std::vector<DecidableLine> decidableLines(const PilotResult &r) {
    std::vector<DecidableLine> out;
    const auto add = [&](std::string line, int points, const std::optional<Decided> &decided) {
        out.push_back({std::move(line), points, decided});
    };
    for (const GateResult &g : r.gates)
        add("gate " + g.name, g.points, g.decided);
    for (const CheckpointResult &c : r.checkpoints)
        add("checkpoint " + c.gate, c.points, c.decided);
    for (const PhotoResult &p : r.photos)
        add("photo " + std::to_string(p.number), p.points, p.decided);
    // Numbered from 1 in list order, to agree with nth.
    for (std::size_t i = 0; i < r.low_flight.size(); ++i)
        add("low_flight " + std::to_string(i + 1), r.low_flight[i].points, r.low_flight[i].decided);
    add("external_view", r.external_view.points, r.external_view.decided);
    add("pause", r.pause.points, r.pause.decided);
    for (std::size_t i = 0; i < r.turns.size(); ++i)
        add("turn " + std::to_string(i + 1), r.turns[i].points, r.turns[i].decided);
    add("landing", r.landing.points, r.landing.decided);
    for (std::size_t i = 0; i < r.unreadable.size(); ++i)
        add("entry " + std::to_string(i + 1), r.unreadable[i].points, r.unreadable[i].decided);
    for (const OtherLine &o : r.others)
        add(o.line, o.points, o.decided);
    return out;
}

namespace {

// text as a TOML basic string: in double quotes, with \, " and every
// control character escaped. (toml++'s own formatter writes a text that
// holds three single quotes as a literal string that ends there.)
std::string basicString(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned, so that the bytes of UTF-8 letters are copied as they are instead of being
        // taken for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string decisionsToml(const std::vector<Decision> &decisions) {
    std::string out;
    for (const Decision &d : decisions) {
        // A date-time or a date as a TOML value, so that it reads back as
        // written; anything else as text, which the reader judges.
        bool plainDate = false;
        // The date is tried as the value of a small TOML document. "2026-07-14" parses and is
        // written bare; "2026-07-14 morning" throws, leaves plainDate false and is written in
        // quotes.
        try {
            const toml::table date = toml::parse("date = " + d.date);
            const toml::node *value = date.get("date");
            // Parsing alone is not enough: a date followed by a line break and another key, or by
            // a # comment, would parse too and carry that text into the output. One key, a date
            // value and neither character are required.
            plainDate = date.size() == 1 && value && (value->is_date_time() || value->is_date()) &&
                        d.date.find_first_of("\n#") == std::string::npos;
        } catch (const toml::parse_error &) {
        }
        out += "[[decision]]\npilot = " + basicString(d.pilot) + "\nline = " + basicString(d.line) +
               "\npoints = " + std::to_string(d.points) + "\nreason = " + basicString(d.reason) +
               "\njudge = " + basicString(d.judge) +
               "\ndate = " + (plainDate ? d.date : basicString(d.date)) + "\n\n";
    }
    return out;
}

} // namespace judge
