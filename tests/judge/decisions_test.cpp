// A judge's decisions: what the file reader takes and refuses, and what
// applying them makes of a scored pilot's lines and totals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decisions.h"

namespace {

using namespace judge;

std::string decision(const std::string &pilot, const std::string &line, int points,
                     const std::string &date = "2026-07-14") {
    return "[[decision]]\npilot = \"" + pilot + "\"\nline = \"" + line +
           "\"\npoints = " + std::to_string(points) +
           "\nreason = \"seen on the video\"\njudge = \"M. Martin\"\ndate = " + date + "\n";
}

// A refused text fails the running test with the parser's error but does not stop it: googletest's
// fatal ASSERT_ macros need a function returning void, and this one returns the list. A caller
// that indexes the result therefore checks its size first.
std::vector<Decision> parsed(const std::string &text) {
    std::vector<Decision> out;
    std::string error;
    EXPECT_TRUE(parseDecisions("d.toml", text, &out, &error)) << error;
    return out;
}

TEST(DecisionsFile, FieldsDatesAndLinesAsResultsNameThem) {
    const struct {
        std::string written, line;
    } lines[] = {
        {"gate TP2", "gate TP2"},
        {"Gate  tp2 ", "gate TP2"},
        {"checkpoint fp", "checkpoint FP"},
        {"photo 35", "photo 35"},
        {"low_flight 1", "low_flight 1"},
        {"turn 12", "turn 12"},
        {"entry 3", "entry 3"},
        {"external_view", "external_view"},
        {"pause", "pause"},
        {"LANDING", "landing"},
        {"other", "other 1"},
        {"other 2", "other 2"},
    };
    // Keywords come out in lower case and gate names in upper case, spaces are trimmed and
    // collapsed, and a bare "other" gets the number 1. A refusal is an empty optional, which
    // compares unequal to any string, so it fails here without being dereferenced.
    for (const auto &c : lines) {
        const std::optional<std::string> line = canonicalLine(c.written);
        EXPECT_EQ(line, c.line) << c.written;
    }
    // Numbers start at 1 and take no leading zero, sign or fraction; a photo's stops short of 100.
    // The landing takes no number, and low_flight needs its underscore.
    for (const char *refused :
         {"gate", "gate TP0", "gate TP02", "gate X", "photo 0", "photo 100", "turn 0", "turn -1",
          "turn 1.5", "landing 1", "others", "", "turn 01", "low flight 1"})
        EXPECT_FALSE(canonicalLine(refused)) << refused;

    // Unquoted values are TOML dates, and come back with a T between date and time even when
    // written with a space. Quoted ones are text: they must begin with a date, and what follows it
    // is kept as written, space included.
    const struct {
        std::string date, expected;
    } dates[] = {
        {"2026-07-14", "2026-07-14"},
        {"2026-07-14T16:20:00Z", "2026-07-14T16:20:00Z"},
        {"2026-07-14 16:20:00", "2026-07-14T16:20:00"},
        {"\"2026-07-14\"", "2026-07-14"},
        {"\"2026-07-14 after the briefing\"", "2026-07-14 after the briefing"},
        // The first and last days of the year, as text (a TOML date is
        // checked by the parser itself).
        {"\"2026-01-01\"", "2026-01-01"},
        {"\"2026-12-31\"", "2026-12-31"},
    };
    for (const auto &c : dates) {
        const std::vector<Decision> d = parsed(decision("dupont", "gate tp1", 0, c.date));
        // Fatal, so that d[0] below is not read from an empty list when a date is refused.
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].date, c.expected) << c.date;
    }

    const std::vector<Decision> d =
        parsed("# the jury's decisions\n" + decision("dupont", "photo 35", 0) + "\n" +
               decision("durand", "other", -20));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].pilot, "dupont");
    EXPECT_EQ(d[0].line, "photo 35");
    EXPECT_EQ(d[0].points, 0);
    EXPECT_EQ(d[0].reason, "seen on the video");
    EXPECT_EQ(d[0].judge, "M. Martin");
    EXPECT_EQ(d[0].sourceLine, 2);
    EXPECT_EQ(d[1].line, "other 1");
    EXPECT_EQ(d[1].points, -20);
    EXPECT_EQ(d[1].sourceLine, 10);
    // A file without decisions is valid: parsed() itself expects the parser to succeed, and the
    // list is simply empty.
    EXPECT_TRUE(parsed("").empty());
}

TEST(DecisionsFile, RefusalsNameTheLine) {
    const std::string ok = decision("dupont", "turn 1", 0);
    // A bad value is reported at its own line; an absent key, or a bonus on a line other than
    // "other", at the header's. The two tables that hold nothing but points lack a pilot too, yet
    // the points error is the one expected: a value is judged before absent keys are.
    const struct {
        const char *name;
        std::string text;
        const char *error;
    } cases[] = {
        {"bad line", decision("dupont", "turn one", 0),
         "d.toml:3: line \"turn one\": expected \"gate TP2\""},
        {"unknown key", ok + "colour = 1\n", "d.toml:8: unknown key decision.colour"},
        {"top key", "title = \"x\"\n" + ok, "d.toml:1: unknown key title"},
        {"not a list", "[decision]\npilot = \"a\"\n",
         "d.toml:1: decision: each decision is a [[decision]] table"},
        {"no judge",
         "[[decision]]\npilot = \"a\"\nline = \"landing\"\npoints = 0\n"
         "reason = \"r\"\ndate = 2026-07-14\n",
         "d.toml:1: the decision has no judge"},
        {"no points",
         "[[decision]]\npilot = \"a\"\nline = \"landing\"\njudge = \"j\"\n"
         "reason = \"r\"\ndate = 2026-07-14\n",
         "d.toml:1: the decision has no points"},
        {"points not whole", "[[decision]]\npoints = 1.5\n", "d.toml:2: points: expected a whole"},
        {"points too many", "[[decision]]\npoints = 1000001\n", "d.toml:2: points: run from"},
        {"bonus on a scored line", decision("dupont", "landing", -10),
         "d.toml:1: points: a negative value (a bonus) is for \"other\" only"},
        {"date as a day first", decision("dupont", "landing", 0, "\"14/07/2026\""),
         "d.toml:7: date: expected a date such as 2026-07-14"},
        {"date a time of day", decision("dupont", "landing", 0, "16:20:00"),
         "d.toml:7: date: expected a date such as 2026-07-14"},
        {"date a number", decision("dupont", "landing", 0, "2026"), "d.toml:7: date: expected"},
        {"month 13", decision("dupont", "landing", 0, "\"2026-13-01\""),
         "d.toml:7: date: expected a date such as 2026-07-14 (year first)"},
        {"month 0", decision("dupont", "landing", 0, "\"2026-00-10\""),
         "d.toml:7: date: expected a date such as 2026-07-14 (year first)"},
        {"day 32", decision("dupont", "landing", 0, "\"2026-07-32\""),
         "d.toml:7: date: expected a date such as 2026-07-14 (year first)"},
        {"empty pilot", decision(" ", "landing", 0), "d.toml:2: pilot: empty"},
        {"control character", decision("a\\u0007b", "landing", 0),
         "d.toml:2: pilot: a control character"},
        {"pilot not text", "[[decision]]\npilot = 3\n", "d.toml:2: pilot: expected text"},
        {"TOML syntax", ok + "reason = \n", "d.toml:8: "},
        {"the same key twice", ok + "points = 3\n", "d.toml:8: "},
    };
    for (const auto &c : cases) {
        std::vector<Decision> out;
        std::string error;
        EXPECT_FALSE(parseDecisions("d.toml", c.text, &out, &error)) << c.name;
        // rfind from position 0 can match only at the start, so this is a prefix test. A case may
        // give just the file and line, as the TOML syntax ones do, and leave the parser's wording
        // free.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
    std::vector<Decision> out;
    std::string error;
    // A file that cannot be read is named by its path alone: the colon is followed by a space, not
    // by a line number.
    EXPECT_FALSE(readDecisions("/nonexistent/d.toml", &out, &error));
    EXPECT_EQ(error.rfind("/nonexistent/d.toml: ", 0), 0u) << error;
}

// A scored pilot with one line of each kind.
PilotResult scored() {
    // The total starts at 650: gate TP1 100, checkpoint 50, photos 30 + 50, low flight 200, turns
    // 100 + 100 and landing 20. SP, the pause and the unreadable entry keep their default of 0.
    // The tests below rely on these figures, so a change here has to be carried into them.
    PilotResult r;
    r.pilot = "dupont";
    r.gates.resize(2);
    r.gates[0].name = "SP";
    r.gates[1].name = "TP1";
    r.gates[1].points = 100;
    r.checkpoints.resize(1);
    r.checkpoints[0].gate = "TP1";
    r.checkpoints[0].points = 50;
    r.photos.resize(2);
    r.photos[0].number = 35;
    r.photos[0].points = 30;
    r.photos[1] = {.number = 77, .in_route = false, .typed = true, .points = 50};
    r.low_flight.push_back({.from = 300, .to = 320, .points = 200});
    r.turns.push_back({.from = 400, .to = 410, .points = 100});
    r.turns.push_back({.from = 500, .to = 510, .points = 100});
    r.external_view = {.first = 600, .points = 0};
    r.landing.points = 20;
    r.unreadable.push_back({.text = "photo:  50"});
    // Comes after the last line is filled in, since the totals are worked out from the points the
    // lines hold at that moment.
    addUp(&r);
    return r;
}

TEST(DecisionsApplied, LinesTotalsAndTheRulesPointsKept) {
    PilotResult r = scored();
    EXPECT_EQ(r.total, 650);
    // TP1 is decided twice, the second time in lower case, to show that both spellings reach the
    // same gate and that file order settles which one holds. "other" and "other 2" name lines the
    // pilot does not have yet: unlike the other kinds, they are created by the decision.
    const std::vector<Decision> d =
        parsed(decision("dupont", "gate TP1", 40) + decision("durand", "gate TP1", 0) +
               decision("dupont", "photo 35", 15) + decision("dupont", "gate tp1", 10) +
               decision("dupont", "turn 2", 0) + decision("dupont", "entry 1", 15) +
               decision("dupont", "other", 100) + decision("dupont", "other 2", -25) +
               decision("dupont", "landing", 0) + decision("dupont", "low_flight 1", 0) +
               decision("dupont", "external_view", 50) + decision("dupont", "checkpoint TP1", 0) +
               decision("dupont", "pause", 0));
    std::string error;
    ASSERT_TRUE(applyDecisions(&r, d, "d.toml", &error)) << error;
    // The later decision on TP1 replaces the earlier one; durand's is not dupont's.
    EXPECT_EQ(r.gates[1].points, 10);
    ASSERT_TRUE(r.gates[1].decided);
    // The points before any decision, not the 40 of the decision that was replaced.
    EXPECT_EQ(r.gates[1].decided->automatic, 100);
    EXPECT_EQ(r.gates[1].decided->points, 10);
    EXPECT_EQ(r.gates[1].decided->reason, "seen on the video");
    EXPECT_EQ(r.gates[1].decided->judge, "M. Martin");
    EXPECT_EQ(r.gates[1].decided->date, "2026-07-14");
    EXPECT_FALSE(r.gates[0].decided);
    EXPECT_EQ(r.photos[0].decided->automatic, 30);
    EXPECT_EQ(r.turns[1].decided->automatic, 100);
    EXPECT_EQ(r.unreadable[0].points, 15);
    EXPECT_EQ(r.unreadable[0].decided->automatic, 0);
    ASSERT_EQ(r.others.size(), 2u);
    EXPECT_EQ(r.others[0].line, "other 1");
    EXPECT_EQ(r.others[0].points, 100);
    EXPECT_EQ(r.others[1].points, -25);
    EXPECT_EQ(r.landing.decided->automatic, 20);
    EXPECT_EQ(r.pause.decided->automatic, 0);
    // Photos are 15 for photo 35 plus the untouched 50 of photo 77; irregularities are the
    // external view's 50 alone, the low flight being decided to 0. The unreadable entry counts
    // under others: 15 + 100 − 25 = 90.
    const Subtotals expected{10, 0, 65, 50, 100, 0, 90};
    EXPECT_EQ(r.subtotals.gates, expected.gates);
    EXPECT_EQ(r.subtotals.checkpoints, expected.checkpoints);
    EXPECT_EQ(r.subtotals.photos, expected.photos);
    EXPECT_EQ(r.subtotals.irregularities, expected.irregularities);
    EXPECT_EQ(r.subtotals.turns, expected.turns);
    EXPECT_EQ(r.subtotals.landing, expected.landing);
    EXPECT_EQ(r.subtotals.others, expected.others);
    EXPECT_EQ(r.total, 10 + 65 + 50 + 100 + 90);

    // Decided again (the portal re-applies its stored decisions): the
    // automatic points stay the rules'.
    ASSERT_TRUE(applyDecisions(&r, parsed(decision("dupont", "gate TP1", 5)), "d.toml", &error));
    // The gate held 10 points when it was decided again; taking those as the automatic ones would
    // lose the 100 of the rules.
    EXPECT_EQ(r.gates[1].decided->automatic, 100);
    EXPECT_EQ(r.gates[1].points, 5);
}

TEST(DecisionsApplied, ALineThePilotLacksIsRefusedAndChangesNothing) {
    const struct {
        std::string line;
        const char *error;
    } cases[] = {
        {"turn 3", "d.toml:8: pilot dupont has no line \"turn 3\" (2 turns)"},
        {"low_flight 2", "d.toml:8: pilot dupont has no line \"low_flight 2\" (1 low flight)"},
        {"entry 2", "d.toml:8: pilot dupont has no line \"entry 2\" (1 unreadable entry)"},
        {"gate TP2", "d.toml:8: pilot dupont has no line \"gate TP2\" (2 gates)"},
        {"checkpoint SP", "d.toml:8: pilot dupont has no line \"checkpoint SP\" (1 checkpoint)"},
        {"photo 21", "d.toml:8: pilot dupont has no line \"photo 21\" (2 photo lines)"},
    };
    for (const auto &c : cases) {
        PilotResult r = scored();
        std::string error;
        EXPECT_FALSE(applyDecisions(
            &r, parsed(decision("dupont", "gate TP1", 0) + decision("dupont", c.line, 0)), "d.toml",
            &error))
            << c.line;
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(r.gates[1].decided) << "unchanged after a refusal";
        EXPECT_EQ(r.total, 650);
    }
}

TEST(DecisionsApplied, EveryDecidableLineIsALineADecisionCanName) {
    // The lines the portal offers, in the sheet's order, each named as a
    // decision names it, so that deciding it changes that line and no other.
    const PilotResult r = scored();
    std::vector<std::string> names;
    for (const DecidableLine &line : decidableLines(r))
        names.push_back(line.line);
    EXPECT_EQ(names, std::vector<std::string>({"gate SP", "gate TP1", "checkpoint TP1", "photo 35",
                                               "photo 77", "low_flight 1", "external_view", "pause",
                                               "turn 1", "turn 2", "landing", "entry 1"}));
    for (const DecidableLine &line : decidableLines(r)) {
        // A fresh copy each time, so that one decision does not show in the check of the next. The
        // 7 points are a value no line of scored() has, which makes the change visible on
        // whichever line is decided.
        PilotResult decided = r;
        std::string error;
        ASSERT_TRUE(
            applyDecisions(&decided, parsed(decision("dupont", line.line, 7)), "d.toml", &error))
            << line.line << ": " << error;
        const std::vector<DecidableLine> after = decidableLines(decided);
        // Fatal because the loop below compares the two lists index by index.
        ASSERT_EQ(after.size(), names.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool same = after[i].line == line.line;
            EXPECT_EQ(after[i].points, same ? 7 : decidableLines(r)[i].points) << line.line;
            EXPECT_EQ(after[i].decided.has_value(), same) << line.line << " " << after[i].line;
        }
    }
}

TEST(DecisionsApplied, APilotTheRunDoesNotHave) {
    // applyDecisions passes over another pilot's decisions without an error, as with durand's
    // above, so a misspelt pilot is caught by this check alone. Names must match whole: dupond is
    // not taken for dupont, and the error gives the line of that decision's header.
    const std::vector<Decision> d =
        parsed(decision("dupont", "landing", 0) + decision("dupond", "landing", 0));
    std::string error;
    EXPECT_TRUE(checkDecisionPilots(d, {"dupont", "dupond"}, "d.toml", &error));
    EXPECT_FALSE(checkDecisionPilots(d, {"dupont", "durand"}, "d.toml", &error));
    EXPECT_EQ(error, "d.toml:8: pilot dupond is not judged in this run");
}

} // namespace
