// Each line of the correction says its rule with its numbers, and the
// numbers are the ones the rules scored with: the gates' arithmetic ends in
// the points gatePoints gives at and beside every edge, the landing names
// the band that held it, in words, a photo typed twice says which typing
// counts, and every penalty of the task appears in the table the sheet
// prints, in both languages.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anomalies.h"
#include "explain.h"
#include "score.h"

namespace {

using namespace judge;

// Serves as ruleOf's default argument, which C++ evaluates at each call that leaves texts out.
// textsFor gives a pointer, so the texts are used in place and not copied.
const Texts &english() { return *textsFor("en"); }

// The rule of the one line of kind in result.
std::string ruleOf(const PilotResult &result, LineKind kind, const Task &task = {},
                   const Texts &texts = english()) {
    // Returns at the first line of the kind, so a test gives its result one line of the kind it
    // asks about. Tests with several photos or turns walk lines() themselves.
    for (const Line &line : lines(result, task, texts))
        if (line.kind == kind)
            return line.rule;
    // A readable text instead of an empty one, so that a failed comparison shows that the line was
    // absent, not that its rule was blank.
    return "(no such line)";
}

TEST(Explain, GatesShowTheirArithmeticEndingInThePoints) {
    // With these figures the grace ends at 2 s and the cap falls between 35 s, 3 × 33 = 99, and 36
    // s, 3 × 34 = 102. An early crossing costs the same as a late one, and its sign is the minus
    // U+2212, not a hyphen. The 100 of a gate missed or crossed outside comes from gate_missed,
    // left at its default here, and not from gate_max.
    Task task;
    task.penalties.gate_grace_s = 2;
    task.penalties.gate_per_s = 3;
    task.penalties.gate_max = 100;
    const struct {
        Crossing crossing;
        bool timed;
        int delta;
        const char *rule;
    } cases[] = {
        {Crossing::In, true, 0, "0 s: within 2 s: 0"},
        {Crossing::In, true, 2, "+2 s: within 2 s: 0"},
        {Crossing::In, true, -2, "\u22122 s: within 2 s: 0"},
        {Crossing::In, true, 3, "+3 s: 3 × (3 − 2) = 3"},
        {Crossing::In, true, 24, "+24 s: 3 × (24 − 2) = 66"},
        {Crossing::In, true, -24, "\u221224 s: 3 × (24 − 2) = 66"},
        {Crossing::In, true, 35, "+35 s: 3 × (35 − 2) = 99"},
        {Crossing::In, true, 36, "+36 s: 3 × (36 − 2) = 102, capped at 100"},
        {Crossing::In, false, 300, "gate not timed: 0"},
        {Crossing::Outside, true, 0, "outside the gate: 100"},
        {Crossing::Missed, true, 0, "gate missed: 100"},
    };
    for (const auto &c : cases) {
        PilotResult r;
        GateResult g;
        g.name = "TP1";
        g.crossing = c.crossing;
        g.timed = c.timed;
        // A missed gate has no crossing to time, so its delta stays unset and the rule has to be
        // worded without one.
        if (c.crossing != Crossing::Missed)
            g.delta = c.delta;
        // The points come from the scoring function, not from the table of cases, so the text is
        // held against what the pilot would really be charged.
        g.points = gatePoints(c.crossing, c.timed, c.delta, task.penalties);
        r.gates.push_back(g);
        EXPECT_EQ(ruleOf(r, LineKind::Gate, task), c.rule) << c.delta;
        const std::string points = std::to_string(g.points);
        // Compares the tail of the expected rule with the points: "capped at 100" has to end in
        // the 100 that gatePoints gave. The check above ties the text to the case, this one ties
        // the case to the scoring.
        EXPECT_EQ(std::string(c.rule).substr(std::string(c.rule).size() - points.size()), points)
            << "the rule ends in the points scored: " << c.rule;
    }
    // A grace of half a second: the points are rounded, and the rule says so.
    task.penalties.gate_grace_s = 2.5;
    PilotResult r;
    GateResult g;
    g.crossing = Crossing::In;
    g.delta = 24;
    // 3 × (24 − 2.5) = 64.5, and the half goes up: gatePoints gives 65, which is the number the
    // rule has to end in.
    g.points = gatePoints(Crossing::In, true, 24, task.penalties);
    r.gates.push_back(g);
    EXPECT_EQ(ruleOf(r, LineKind::Gate, task), "+24 s: 3 × (24 − 2.5) = 64.5, rounded to 65");
    // The same result, worded again: French writes the decimal comma, puts a space before the
    // colon and sets the rounding off with a semicolon.
    EXPECT_EQ(ruleOf(r, LineKind::Gate, task, *textsFor("fr")),
              "+24 s : 3 × (24 − 2,5) = 64,5 ; arrondi à 65");
}

TEST(Explain, PhotosSayTheDistanceScoredAndWhichTypingCounts) {
    PilotResult r;
    PhotoResult typed;
    typed.number = 35;
    typed.distance_nm = 0.7;
    typed.typed = true;
    typed.points = 15;
    PhotoResult missed;
    missed.number = 42;
    missed.points = 30;
    PhotoResult stray;
    stray.number = 77;
    stray.in_route = false;
    stray.typed = true;
    stray.points = 50;
    r.photos = {typed, missed, stray};
    // Each typing has the photo's number, its second and, last, whether it is the one that counts.
    // For a photo of the route that is the nearest, here the second typing, at 193 s or 0:03:13. A
    // number not in the route has no position to be near, so its first typing counts, at 400 s or
    // 0:06:40. Photo 42 has no typing, and its rule says nothing of them.
    r.typedPhotos = {
        {35, {}, 100, false}, {35, {}, 193, true}, {77, {}, 400, true}, {77, {}, 410, false}};
    std::vector<std::string> rules;
    // Other kinds are dropped because lines() also gives lines for things that did not happen,
    // such as the pause and the landing of this result.
    for (const Line &line : lines(r, Task{}, english()))
        if (line.kind == LineKind::Photo)
            rules.push_back(line.rule);
    EXPECT_EQ(rules, (std::vector<std::string>{
                         "photo 35 typed 0.70 NM from its position: 15; typed 2 times: the nearest "
                         "counts, at 0:03:13",
                         "photo 42 not typed: 30",
                         "photo 77 typed, not in the route: 50; typed 2 times: the first counts, "
                         "at 0:06:40"}));
}

TEST(Explain, TheLandingNamesItsBandInWords) {
    Task task;
    // A reference into task, so that the points computed below and the rule worded from task use
    // the same bands.
    const Penalties &p = task.penalties;
    // The bands and the 6 m limit are the task's defaults. Distances are signed, negative before
    // the line, while the text gives the size with "short of" or "past"; exactly 0 reads as past.
    // In the last case 8.0 m lies in a band worth 20, but 6.1 m from the axis overrides it and
    // costs 200.
    const struct {
        double distance, lateral;
        const char *rule;
    } cases[] = {
        {8.0, 1.0, "landing 8.0 m past the line, band 6 to 11 m: 20"},
        {-3.0, 1.0, "landing 3.0 m short of the line, band \u22126 to \u22121 m: 60"},
        {0.0, 0.0, "landing 0.0 m past the line, band \u22121 to 1 m: 0"},
        {45.0, 1.0, "landing 45.0 m past the line, outside the bands: 200"},
        {8.0, 6.1, "landing 8.0 m past the line, 6.1 m from the axis, beyond 6 m: 200"},
    };
    for (const auto &c : cases) {
        PilotResult r;
        r.landing.scored = true;
        r.landing.touchdown = Touchdown::FirstContact;
        r.landing.distance_m = c.distance;
        r.landing.lateral_m = c.lateral;
        // Also writes the band it found through the last argument. The rule names the band from
        // there, so a landing whose points were set without this call has none to name.
        r.landing.points = landingPoints(c.distance, c.lateral, p, &r.landing.band);
        EXPECT_EQ(ruleOf(r, LineKind::Landing, task), c.rule);
    }
    // The same 8.0 m as the first case, and the same 20 points: the touchdown after the bounce is
    // what is scored, and the bounce and first contact are only told, after the points.
    PilotResult r;
    r.landing.scored = true;
    r.landing.touchdown = Touchdown::AfterBounce;
    r.landing.distance_m = 8.0;
    r.landing.lateral_m = 1.1;
    r.landing.bounce_m = 24.6;
    r.landing.firstContact_m = -16.5;
    r.landing.points = landingPoints(8.0, 1.1, p, &r.landing.band);
    EXPECT_EQ(ruleOf(r, LineKind::Landing, task),
              "landing 8.0 m past the line, band 6 to 11 m: 20; bounce of 24.6 m, first contact "
              "16.5 m short of the line");
    // A reset landing is unscored and without a touchdown. Setting scored alone then turns "not
    // scored" into "no landing", so the two texts part on that flag and not on the points.
    r.landing = {};
    EXPECT_EQ(ruleOf(r, LineKind::Landing, task), "not scored (no LDG line)");
    r.landing.scored = true;
    r.landing.points = 200;
    EXPECT_EQ(ruleOf(r, LineKind::Landing, task), "no landing: 200");
    EXPECT_EQ(ruleOf(r, LineKind::Landing, task, *textsFor("fr")), "aucun atterrissage : 200");
}

TEST(Explain, IrregularitiesTurnsAndUnreadableEntries) {
    Task task;
    PilotResult r;
    // The times are seconds, printed as h:mm:ss: 226 is 0:03:46 and 268 is 0:04:28.
    r.low_flight = {{226, 268, 200, false}};
    r.external_view = {180, 0};
    // Qualified because a test body is a member of a class derived from testing::Test, which has a
    // member function Run of its own; the bare name would find that one.
    judge::Run turn{310, 317, 100, false};
    turn.angle_deg = 112.4;
    judge::Run exempt{400, 410, 0, true};
    exempt.angle_deg = 95;
    // Its 40 points, short of the 100 a turn costs, are what makes the rule speak of the cap. The
    // three turns here add up to 140, far below 1000, so the cap is read from the turn's own
    // points and not added up again.
    judge::Run capped{500, 520, 40, false};
    capped.angle_deg = 130;
    r.turns = {turn, exempt, capped};
    // The entry's text is quoted as typed, with its two spaces. Its rule is the one here that does
    // not end in the points.
    r.unreadable = {{"photo:  50", {}, 120, 0, {}}};
    std::vector<std::string> rules;
    // Gates and landing have tests of their own. The pause is expected although the result sets
    // none: its line is there in either case, reading "no pause: 0".
    for (const Line &line : lines(r, task, english()))
        if (line.kind != LineKind::Gate && line.kind != LineKind::Landing)
            rules.push_back(line.name + " | " + line.rule);
    EXPECT_EQ(rules, (std::vector<std::string>{
                         "low_flight 1 | low flight 0:03:46–0:04:28: 200",
                         "external_view | external view from 0:03:00: 0", "pause | no pause: 0",
                         "turn 1 | turn 0:05:10–0:05:17, 112°: 100",
                         "turn 2 | turn 0:06:40–0:06:50, 95°: exempt, within 45 s after a TP: 0",
                         "turn 3 | turn 0:08:20–0:08:40, 130°: 100, the turns' cap of 1000 "
                         "leaves 40",
                         "entry 1 | “photo:  50” unreadable entry, not scored"}));
}

TEST(Explain, ADecidedLineKeepsTheRulesPointsInItsRule) {
    Task task;
    PilotResult r;
    GateResult g;
    g.name = "TP2";
    g.crossing = Crossing::In;
    g.delta = 24;
    g.points = 0;
    // 66 is what the rules gave and 0 what the judge decided; the gate's own points already hold
    // the decided value.
    g.decided = Decided{66, 0, "timed by hand", "M. Martin", "2026-07-14"};
    r.gates.push_back(g);
    // Holds the decided lines alone, under the names decisions use and with the points after the
    // decision. The pause and landing lines of this result are undecided and so do not count in
    // the size.
    const std::vector<Line> decided = decidedLines(r);
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_EQ(decided[0].name, "gate TP2");
    EXPECT_EQ(decided[0].points, 0);
    // The arithmetic still ends in 66, not in the 0 now on the gate, so the sheet can show the
    // rule and the decision side by side.
    EXPECT_EQ(ruleOf(r, LineKind::Gate, task), "+24 s: 3 × (24 − 2) = 66");
}

// Every penalty key set to its own value, each found in the table.
TEST(Explain, ThePenaltyTableListsEveryPenaltyOfTheTask) {
    // The values differ from each other, so an entry found with its number shows that the row
    // reads the right key; two keys with one value could be swapped unnoticed. A new penalty needs
    // a value of its own here and an entry in the list below, since the list is written by hand.
    Task task;
    Penalties &p = task.penalties;
    p.gate_grace_s = 2.5;
    p.gate_per_s = 4;
    p.gate_max = 101;
    p.gate_missed = 102;
    p.checkpoint_incorrect = 103;
    p.checkpoint_not_seen = 104;
    p.verdict_radius_nm = 1.25;
    p.photo_near_nm = 0.4;
    p.photo_far_nm = 0.9;
    p.photo_far = 105;
    p.photo_not_seen = 106;
    p.photo_incorrect = 107;
    p.low_flight = 108;
    p.external_view = 109;
    p.pause = 110;
    p.turn_deg = 85;
    p.turn_s = 6;
    p.turn_after_tp_s = 44;
    p.turn = 111;
    p.turn_max = 1112;
    p.bounce_m = 9;
    p.landing_half_width_m = 7;
    p.landing_out = 113;
    p.landing_none = 114;
    // Replaces the default bands instead of adding to them, so the table has this one to show.
    p.landing_bands = {{-2, 3, 115}};
    // Width and maximum speed are fields of the task and not of its penalties, but the table lists
    // them as well.
    task.width_nm = 1.5;
    task.max_speed_kt = 260;
    std::string table;
    // Rule and value are joined into one text, so an entry below has to match the end of a rule
    // together with its value. The search takes the rows in any order.
    for (const PenaltyRow &row : penaltyTable(task, english()))
        table += row.rule + " = " + row.value + "\n";
    for (const char *entry : {"gate: tolerance = 2.5 s",
                              "gate: points a second beyond it = 4",
                              "gate: at most = 101",
                              "gate: outside or missed = 102",
                              "gate: width = 1.50 NM",
                              "gate: TP lines = TP gate lines along the bisector of the turn",
                              "checkpoint: wrong answer = 103",
                              "checkpoint: not seen or no answer = 104",
                              "checkpoint: a verdict counts within = 1.25 NM",
                              "photo typed within 0.40 NM = 0",
                              "photo typed within 0.90 NM = 105",
                              "photo farther, or a number not in the route = 107",
                              "photo not typed = 106",
                              "low flight, each = 108",
                              "external view = 109",
                              "pause = 110",
                              "turn beyond 85° for more than 6 s, each = 111",
                              "turns: at most in all = 1112",
                              "turn exempt after a TP for = 44 s",
                              "bounce: the touchdown is the end of the last blue beyond = 9 m",
                              "landing: at most from the axis = 7 m",
                              "landing \u22122 to 3 m = 115",
                              "landing outside the bands or too far from the axis = 113",
                              "no landing = 114",
                              "anomaly: speed between two points above = 260 kt"})
        EXPECT_NE(table.find(entry), std::string::npos) << entry << "\n" << table;
    // The entry on TP lines above was the default geometry, the bisector. This is the other
    // wording, with the lines perpendicular to the inbound leg, checked in French.
    task.gateLine = GateGeometry::Inbound;
    // Without this the English rows would stay in the text, and a failure would print both tables.
    table.clear();
    for (const PenaltyRow &row : penaltyTable(task, *textsFor("fr")))
        table += row.rule + " = " + row.value + "\n";
    EXPECT_NE(table.find("porte : ligne des TP = lignes des TP perpendiculaires à la branche "
                         "d'arrivée"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("porte : tolérance = 2,5 s"), std::string::npos) << table;
}

// Each anomaly is worded whole in the sheet's language from its kind and
// values, PILOT.json's detail in English from the same.
TEST(Explain, AnomaliesInTheSheetsLanguage) {
    using K = AnomalyKind;
    using F = AnomalyForm;
    // After the kind come the second it is filed under, −1 where there is none, the form that
    // picks the wording, and the values in the order that wording needs: for a speed, the speed
    // and then the second it is measured from. Values are printed as given and not checked against
    // each other, as −12.5 ft beside H=1150 and 1000 shows. Speeds and metres are rounded to whole
    // numbers, feet to one decimal. An elevation whose two bounds are equal is written once, while
    // 1000 and 1000.1 make a range.
    const struct {
        Anomaly anomaly;
        const char *french, *english; // the sheet's line; the detail
    } cases[] = {
        {makeAnomaly(K::SecondsNotRising, 306, F::Plain, {306, 310}),
         "s= ne croît pas : point écarté de la notation (s=306 après s=310)", "s=306 after s=310"},
        {makeAnomaly(K::SecondsNotRising, 400, F::Before, {400, 310}),
         "s= ne croît pas : point écarté de la notation (s=400 avant s=310)", "s=400 before s=310"},
        {makeAnomaly(K::SecondsNotRising, -1, F::WithoutSeconds, {12}),
         "s= ne croît pas : point écarté de la notation (un point sans s= (point 12 de la trace))",
         "a point without s= (point 12 of the track)"},
        {makeAnomaly(K::ClockMismatch, 110, F::Plain, {110}, ""),
         "t= ne dit pas la même seconde que s= (t=(aucun) avec s=110)", "t=(none) with s=110"},
        {makeAnomaly(K::LatchCleared, 240, F::ExternalView, {}, "0000"),
         "un chiffre qui reste à 1 (vue extérieure, pause) revient à 0 (chiffre de vue extérieure "
         "revenu à 0 dans le code 0000)",
         "external-view digit back to 0 in code 0000"},
        {makeAnomaly(K::TooFast, 120, F::Plain, {7848.4, 119}),
         "vitesse entre deux points au-delà du maximum (7848 kt depuis s=119)",
         "7848 kt from s=119"},
        {makeAnomaly(K::LowFlightDigit, 130, F::Plain, {0, 1479.94, 494.94, 985, 1000}),
         "le chiffre de vol bas contredit l'altitude du point (chiffre de vol bas 0 à H=1479,9 ft, "
         "494,9 ft au-dessus de l'altitude du terrain de départ, estimée entre 985,0 et 1000,0 ft)",
         "low-flight digit 0 at H=1479.9 ft, 494.9 ft over the departure elevation 985.0 to "
         "1000.0 ft"},
        {makeAnomaly(K::LowFlightDigit, 95, F::Plain, {1, 1150, -12.5, 1000, 1000}),
         "le chiffre de vol bas contredit l'altitude du point (chiffre de vol bas 1 à H=1150,0 ft, "
         "\u221212,5 ft au-dessus de l'altitude du terrain de départ, estimée à 1000,0 ft)",
         "low-flight digit 1 at H=1150.0 ft, \u221212.5 ft over the departure elevation 1000.0 ft"},
        {makeAnomaly(K::LowFlightDigit, 95, F::Plain, {1, 1150, -12.5, 1000, 1000.1}),
         "le chiffre de vol bas contredit l'altitude du point (chiffre de vol bas 1 à H=1150,0 ft, "
         "\u221212,5 ft au-dessus de l'altitude du terrain de départ, estimée entre 1000,0 et "
         "1000,1 ft)",
         "low-flight digit 1 at H=1150.0 ft, \u221212.5 ft over the departure elevation 1000.0 to "
         "1000.1 ft"},
        {makeAnomaly(K::SecondsGap, 126, F::Plain, {126, 120}),
         "s= saute de plus de 5 s (s=126 après s=120)", "s=126 after s=120"},
        {makeAnomaly(K::SecondLanding, -1, F::SecondMarker),
         "plus d'un atterrissage (un second marqueur rouge de premier contact)",
         "a second red first-contact marker"},
        {makeAnomaly(K::SecondLanding, 418, F::PointAfterLanding),
         "plus d'un atterrissage (point en route s=418 après les segments d'atterrissage)",
         "en-route point s=418 after the landing segments"},
        {makeAnomaly(K::SecondLanding, -1, F::LandingAgain),
         "plus d'un atterrissage (des segments d'atterrissage à nouveau après un point sans s= : "
         "un second atterrissage)",
         "landing segments again after a point without s=: a second landing"},
        {makeAnomaly(K::FarFromStart, -1, F::Plain, {0.5}),
         "la trace ne passe jamais à moins de 0,50 NM de SP : le document est probablement d'un "
         "autre rallye",
         "the track never comes within 0.50 NM of SP: the document is probably of another rally"},
        {makeAnomaly(K::FarFromField, -1, F::Plain, {1234.4}),
         "le toucher est à 1234 m de LDG : le document est probablement d'un autre terrain",
         "the touchdown is 1234 m from LDG: the document is probably of another field"},
        {makeAnomaly(K::SecondsGap, -1, F::More, {12}), "s= saute de plus de 5 s (12 autres)",
         "12 more"},
        // Read from a PILOT.json of an earlier version: its English detail.
        {Anomaly{K::SecondsGap, 126, "s=126 after s=120"},
         "s= saute de plus de 5 s (s=126 after s=120)", "s=126 after s=120"},
    };
    for (const auto &c : cases) {
        // Built from kind, form and values, so that no English is left in it. An anomaly that has
        // only a detail, as the last case does, gets its kind in French and the detail as it
        // stands.
        EXPECT_EQ(anomalyLine(*textsFor("fr"), c.anomaly), c.french);
        // No texts are passed for this one: makeAnomaly has already written the English detail. It
        // holds the particulars alone, without the sentence on the kind that opens most of the
        // French lines.
        EXPECT_EQ(c.anomaly.detail, c.english);
    }
}

} // namespace
