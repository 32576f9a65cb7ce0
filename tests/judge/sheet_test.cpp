// What the correction sheet says, read back from the PDF with pdftotext:
// every line with its rule and its numbers, the judge's decisions beside
// the rules' points, unreadable entries and anomalies, the penalty table,
// the stamps in the footer, tables carried over to more pages, and nothing
// drawn off the page however long a title, a path or a list; and the
// ranking's subtotals.
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_program.h"
#include "pdf_text.h"
#include "anomalies.h"
#include "sheet.h"

namespace {

namespace fs = std::filesystem;
using namespace judge;

// Every word of a PDF with its box, as pdftotext -bbox gives them.
struct Word {
    // Counts from 0: wordsOf starts at -1 and steps up at each page tag, so the first page's words
    // get 0.
    int page = 0;
    // In PDF points with the origin at the top left, so yMax is the lower edge of the word and
    // grows towards the foot of the page.
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
};

// Walks the HTML once with a pattern that matches either a page tag or a word, so the words come
// out in document order and each takes the number of the page tag last seen. The text is kept as
// the HTML has it, with entities not turned back into characters.
std::vector<Word> wordsOf(const fs::path &pdf) {
    const std::string html =
        judge_test::runProgram("/usr/bin/pdftotext", {"-bbox", pdf.string(), "-"}).out;
    std::vector<Word> words;
    int page = -1;
    const std::regex pattern(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
        "yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        // A page tag leaves the five groups empty, and std::stod throws on an empty string, so the
        // loop must move on before it reads them.
        if (m[0].str() == "<page ") {
            ++page;
            continue;
        }
        words.push_back(
            {page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return words;
}

// Takes the number after "Pages:" in what pdfinfo prints. Gives -1 when there is no such line, for
// instance because the PDF could not be read, which fails any comparison with a real page count.
int pagesOf(const fs::path &pdf) {
    const std::string info = judge_test::runProgram("/usr/bin/pdfinfo", {pdf.string()}).out;
    const std::size_t at = info.find("Pages:");
    // Skips the six characters of "Pages:"; std::stoi passes over the blanks that follow, so
    // "Pages:   3" gives 3.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// A made-up flight with its result, written to a PDF in a scratch directory. GoogleTest builds a
// new fixture for each test, so a test may change result_, task_ or document_ freely before it
// calls write or sheet. No scoring runs here: points, subtotals and totals are filled in by hand,
// and the tests look only at how they are printed.
class JudgeSheet : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side from writing into, or
        // removing, each other's directory.
        dir_ = fs::temp_directory_path() / ("navtrak-judge-sheet-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        task_.title = "Ligne droite";
        // A straight track of five minutes with one point a second: s = 150 lies at 45.01, 5.015.
        for (int s = 0; s < 300; ++s) {
            navtrak::TrackPoint p;
            p.lat = 45.0 + 0.02 * s / 300.0;
            p.lon = 5.0 + 0.03 * s / 300.0;
            p.seconds = s;
            p.code = "0000";
            document_.track.push_back(p);
        }
        result_.pilot = "alpha";
        result_.documentPath = "mail/alpha/RallyeAerien.kml";
        // Start and end in seconds, then the points, then whether the turn is exempt. 40 and 52
        // print as 0:00:40–0:00:52, and 200 and 260 as 0:03:20–0:04:20. The last turn carries 40
        // points instead of 100, as if the cap had cut it.
        judge::Run exempt{40, 52, 0, true}, full{100, 130, 100, false}, capped{200, 260, 40, false};
        exempt.angle_deg = 95;
        full.angle_deg = 112;
        // Where the track is at s = 100, the start of this turn.
        full.at = GeoPoint{45.0066, 5.01};
        capped.angle_deg = 130;
        result_.turns = {exempt, full, capped};
        // 0 + 100 + 40 from the three turns; with the landing's 200 this makes the total of 340
        // below. The figures have to be kept in step by hand.
        result_.subtotals.turns = 140;
        result_.total = 340;
        result_.landing.scored = true;
        result_.landing.points = 200;
        // In the order task, route, decisions, document, program version. The sheet is expected to
        // print the first 12 characters of a hash, so "1a2b3c4d5e6f7a8b" shows as "1a2b3c4d5e6f".
        result_.stamps = {"1a2b3c4d5e6f7a8b", "9c8d7e6f5a4b3c2d", "", "0f1e2d3c4b5a6978", "5.0"};
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the sheet in language code, which must be one textsFor knows, since its result is
    // dereferenced unchecked. The file is named after the language, so a second sheet in the same
    // language replaces the first. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value; the path comes back even when writing failed.
    fs::path write(const char *code) {
        const fs::path pdf = dir_ / (std::string(code) + ".pdf");
        std::string error;
        EXPECT_TRUE(
            writeSheet(pdf.string(), task_, route_, document_, result_, *textsFor(code), &error))
            << error;
        return pdf;
    }
    // The words of the sheet of result_ in language code, each row of a
    // table on its line.
    std::string sheet(const char *code) { return judge_test::pdfText(write(code).string(), true); }

    fs::path dir_;
    Task task_;
    // Left at its defaults by the tests here; gates and turns reach the sheet through result_
    // instead.
    Route route_;
    navtrak::Document document_;
    PilotResult result_;
};

TEST_F(JudgeSheet, SaysWhyTurnsAndTheLandingScoreAsTheyDo) {
    // Each case picks one of the landing's three outcomes: scored without a marker, scored with no
    // landing at all, and not scored. The turns are the same throughout. task_ has only a title
    // set, so figures in the expected text such as 45 s and the cap of 1000 go with the default
    // penalties.
    const struct {
        bool ldg, noMarker;
        const char *code;
        std::vector<std::string> said;
    } cases[] = {
        {true,
         true,
         "en",
         {"mail/alpha/RallyeAerien.kml",
          "turn 0:00:40–0:00:52, 95°: exempt, within 45 s after a TP: 0",
          "turn 0:01:40–0:02:10, 112°: 100",
          "turn 0:03:20–0:04:20, 130°: 100, the turns' cap of 1000 leaves 40",
          "no first-contact marker in the document: 200", "turn 2", "Penalties applied",
          "Distances are rounded as printed (0.01 NM, 0.1 m) before they are scored.",
          "0000 Normal flight", "Anomalies of the record", "Task 1a2b3c4d5e6f",
          "Route 9c8d7e6f5a4b", "Decisions none", "Document 0f1e2d3c4b5a", "navtrak-judge 5.0",
          "Judge's signature"}},
        {true, false, "en", {"no landing: 200"}},
        {false, false, "en", {"not scored (no LDG line)"}},
        {true,
         true,
         "fr",
         {"virage 0:00:40–0:00:52, 95° : exempté, dans les 45 s après un TP : 0",
          "aucun marqueur de premier contact dans le document : 200", "Barème appliqué",
          "0000 Vol normal",
          "Photos Numéro Sur le parcours Saisie Distance (NM) Heure Règle Points aucune",
          "Décisions aucune", "Signature du juge"}},
    };
    for (const auto &c : cases) {
        // Starts from an empty landing, so that nothing set by SetUp or by the case before shows
        // up in this one.
        result_.landing = {};
        result_.landing.scored = c.ldg;
        result_.landing.noMarker = c.noMarker;
        result_.landing.points = c.ldg ? 200 : 0;
        const std::string words = sheet(c.code);
        for (const std::string &text : c.said)
            EXPECT_NE(words.find(text), std::string::npos) << c.code << ": " << text << "\n"
                                                           << words;
        EXPECT_EQ(words.find(" > "), std::string::npos) << "the cap as a bare comparison";
    }
}

// The judge's decision stands beside the rule it overrules, unreadable
// entries and anomalies are listed, and the totals are the decided ones.
TEST_F(JudgeSheet, DecisionsEntriesAndAnomaliesAreShown) {
    GateResult g;
    g.name = "TP2";
    g.crossing = Crossing::In;
    // 24 s late costs 3 × (24 − 2) = 66 by the rule. points holds what counts after the decision,
    // here 0, and the 66 survives only as the automatic value inside decided.
    g.delta = 24;
    g.points = 0;
    // Automatic points, decided points, reason, judge and date.
    g.decided = Decided{66, 0, "timed by hand", "M. Martin", "2026-07-14"};
    result_.gates = {g};
    result_.unreadable = {{"photo:  50", {}, 120, 0, {}}};
    result_.others = {
        {"other", 60, Decided{0, 60, "unsporting conduct", "M. Martin", "2026-07-14"}}};
    // At 306 s, printed as 0:05:06; the two numbers are the time that failed to rise and the one
    // before it.
    result_.anomalies = {
        makeAnomaly(AnomalyKind::SecondsNotRising, 306, AnomalyForm::Plain, {306, 310})};
    result_.subtotals.others = 60;
    const std::string words = sheet("en");
    // The first line reads across the gate table: the rule's column still works out 66 while the
    // points column beside it shows the decided 0.
    for (const char *text :
         {"TP2 0:00:00 none +24 in +24 s: 3 × (24 − 2) = 66 0",
          "decided 0 (automatic 66): timed by hand — M. Martin, 2026-07-14", "Unreadable entries",
          "“photo: 50” unreadable entry, not scored", "Other penalties and bonuses",
          "unsporting conduct M. Martin 2026-07-14 60",
          "0:05:06 s= does not rise: the point is left out of scoring (s=306 after s=310)",
          "Other 60"})
        EXPECT_NE(words.find(text), std::string::npos) << text << "\n" << words;
}

// However long a title, a path or a list, every word stays on its page, and
// tables too long for one carry on to the next with their heads.
TEST_F(JudgeSheet, NothingRunsOffThePage) {
    // A single word of 400 letters offers no blank to wrap at, so the sheet has to shorten or
    // break it by itself.
    task_.title = "Rallye " + std::string(400, 'T');
    result_.pilot = "p" + std::string(300, 'P');
    result_.documentPath = "/mail/" + std::string(500, 'd') + "/RallyeAerien.kml";
    // Varies both the blanks inside an entry (0 to 39) and its length (0 to 180 letters x), so
    // that rows of many shapes meet the page breaks: i = 45 has 5 extra blanks and 90 letters. Of
    // the 300 entries 120 are expected on the sheet, which leaves the "180 more" looked for below.
    for (int i = 0; i < 300; ++i)
        result_.unreadable.push_back(
            {"photo: " + std::string(i % 40, ' ') + "5" + std::string(std::size_t(i % 7) * 30, 'x'),
             {},
             i,
             0,
             {}});
    for (int i = 0; i < 60; ++i)
        result_.anomalies.push_back({AnomalyKind::SecondsGap, i, std::string(200, 'z')});
    const fs::path pdf = write("en");
    EXPECT_GE(pagesOf(pdf), 4);
    const std::vector<Word> words = wordsOf(pdf);
    // Without this the loop below would pass on a PDF that gave no words.
    ASSERT_FALSE(words.empty());
    bool continued = false, more = false;
    for (const Word &w : words) {
        // An A4 page is 595 by 842 points. Words must keep 29 points from the left and right edges
        // and 10 from the foot.
        EXPECT_GE(w.xMin, 29) << w.page << " " << w.text;
        EXPECT_LE(w.xMax, 595 - 29) << w.page << " " << w.text;
        EXPECT_LE(w.yMax, 842 - 10) << w.page << " " << w.text;
        continued = continued || w.text == "(continued)";
        more = more || w.text == "more";
    }
    EXPECT_TRUE(continued);
    EXPECT_TRUE(more) << "… and 180 more";
    EXPECT_NE(judge_test::pdfText(pdf.string()).find("and 180 more (PILOT.json lists them all)"),
              std::string::npos);
    // A title that is too long keeps its start, whereas a path keeps its end, where the file name
    // stands.
    EXPECT_NE(judge_test::pdfText(pdf.string()).find("Rallye TTTT"), std::string::npos);
    const std::string text = judge_test::pdfText(pdf.string());
    EXPECT_NE(text.find("…ddd"), std::string::npos) << "a long path gives up its start";
    EXPECT_NE(text.find("ddd/RallyeAerien.kml"), std::string::npos);
}

// A French sheet is French throughout: the code key's overflow, the
// colons of the heading, and one minus sign in the columns and in the
// rules beside them.
TEST_F(JudgeSheet, OneLanguageAndOneMinusSign) {
    // Gives the 300 points 200 different codes, "9100" to "9299", far more than the code key
    // lists, so that its overflow line is printed.
    for (std::size_t i = 0; i < document_.track.size(); ++i)
        document_.track[i].code = "9" + std::to_string(100 + i % 200).substr(0, 3);
    GateResult late, early;
    late.name = "TP2";
    late.crossing = early.crossing = Crossing::In;
    // 3 × (5 − 2) = 9 points, while the -1 s of the other gate falls within the tolerance.
    late.delta = 5;
    late.points = 9;
    early.name = "TP3";
    early.delta = -1;
    result_.gates = {late, early};
    result_.landing.touchdown = Touchdown::FirstContact;
    // Negative means short of the line: -3.5 is to print as "3,5 m avant la ligne" in the rule and
    // as −3,5 in the column, with a decimal comma in both.
    result_.landing.distance_m = -3.5;
    result_.landing.lateral_m = -1.2;
    // A bonus, decided by a judge of a long name, which wraps whole.
    result_.others = {{"other", -20,
                       Decided{0, -20, "aide à un équipage", "Mme Dupont-Lefèvre, juge principale",
                               "2026-07-14"}}};
    result_.subtotals.others = -20;
    result_.stamps = {};
    const std::string fr = sheet("fr");
    // U+2212 is the true minus sign. The judge's name is too long for its column, so "principale"
    // is looked for apart from the row it wraps out of.
    for (const char *text :
         {"aide à un équipage Mme Dupont-Lefèvre, juge 2026-07-14 \u221220", "principale",
          "Autres \u221220", "Épreuve aucune · Parcours aucun · Décisions aucune"})
        EXPECT_NE(fr.find(text), std::string::npos) << text << "\n" << fr;
    for (const char *text : {"Pilote : alpha", "Total : 340", "autres", "TP3 0:00:00 aucun \u22121",
                             "\u22121 s : dans la tolérance", "\u22123,5 \u22121,2",
                             "atterrissage 3,5 m avant la ligne"})
        EXPECT_NE(fr.find(text), std::string::npos) << text << "\n" << fr;
    // The ASCII hyphens are looked for with a blank before them, so the date 2026-07-14 and the
    // name Dupont-Lefèvre do not trip the check.
    for (const char *english : {"more", " and ", " -1", " -2", " -3", " - "})
        EXPECT_EQ(fr.find(english), std::string::npos) << english << "\n" << fr;
    // The same result in English must contain "more". This proves that the key does overflow,
    // without which its absence from the French sheet would mean nothing.
    const std::string en = sheet("en");
    EXPECT_NE(en.find("Pilot: alpha"), std::string::npos) << en;
    EXPECT_NE(en.find("more"), std::string::npos) << "the code key's overflow\n" << en;
}

TEST_F(JudgeSheet, TheRankingListsEverySubtotal) {
    const fs::path pdf = dir_ / "results.pdf";
    std::string error;
    Ranking ranking;
    ranking.title = task_.title;
    // Rank, pilot, total and the seven subtotals. The subtotals all differ, so two swapped columns
    // would be noticed. They add up to 308, not 1260: the ranking prints the total it is given.
    ranking.rows = {{1, "alpha", 1260, {11, 22, 33, 44, 55, 66, 77}}};
    ranking.stamps = result_.stamps;
    ranking.stamps.document.clear();
    // Makes the footer say "Decisions per pilot" in place of a single stamp for the decisions.
    ranking.mixedDecisions = true;
    ASSERT_TRUE(writeRanking(pdf.string(), ranking, *textsFor("en"), &error)) << error;
    const std::string words = judge_test::pdfText(pdf.string(), true);
    EXPECT_NE(
        words.find("Rank Pilot Total Gates Checkpoints Photos Irregularities Turns Landing Other"),
        std::string::npos)
        << words;
    EXPECT_NE(words.find("1 alpha 1260 11 22 33 44 55 66 77"), std::string::npos) << words;
    EXPECT_NE(words.find("Judge's signature"), std::string::npos) << words;
    EXPECT_NE(words.find("Task 1a2b3c4d5e6f · Route 9c8d7e6f5a4b · Decisions per pilot"),
              std::string::npos)
        << words;
}

// A ranking of many pilots, one of a very long name, keeps every column
// whole on every page, 40 pilots a page.
TEST_F(JudgeSheet, ALongRankingKeepsItsColumns) {
    const fs::path pdf = dir_ / "results.pdf";
    std::string error;
    Ranking ranking;
    ranking.title = task_.title;
    // 90 rows at 40 a page fill two pages and put 10 on a third. Row i = 3 has rank 4, total 103
    // and a name of 251 letters, which must be cut with "…" and leave its numbers on the same
    // line.
    for (int i = 0; i < 90; ++i)
        ranking.rows.push_back({i + 1,
                                i == 3 ? "p" + std::string(250, 'n') : "pilot" + std::to_string(i),
                                100 + i,
                                {1, 2, 3, 4, 5, 6, 7}});
    ASSERT_TRUE(writeRanking(pdf.string(), ranking, *textsFor("fr"), &error)) << error;
    EXPECT_EQ(pagesOf(pdf), 3);
    const std::string words = judge_test::pdfText(pdf.string(), true);
    const std::string heads =
        "Rang Pilote Total Portes Points de contrôle Photos Irrégularités Virages Atterrissage "
        "Autres";
    // Counts the rows of heads, one for each of the three pages. The French heads are longer than
    // the English ones, so they are the harder ones to keep on one line.
    std::size_t found = 0;
    for (std::size_t at = words.find(heads); at != std::string::npos;
         at = words.find(heads, at + 1))
        ++found;
    EXPECT_EQ(found, 3u) << words;
    EXPECT_NE(words.find("4 pnnnn"), std::string::npos) << words;
    EXPECT_NE(words.find("… 103 1 2 3 4 5 6 7"), std::string::npos) << words;
    for (const Word &w : wordsOf(pdf))
        EXPECT_LE(w.xMax, 595 - 29) << w.page << " " << w.text;
}

} // namespace
