// What navtrak-judge writes beside the sheets, read back: PILOT.json with
// its earlier keys byte for byte and the new ones after them, the way back
// from PILOT.json to a line of the ranking, the ranking's order, results.csv
// and results.xlsx in both languages, and the pilots' names.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "run_program.h"
#include "anomalies.h"
#include "output.h"
#include "pilot_name.h"

namespace {

namespace fs = std::filesystem;
using namespace judge;

// pilotJson prints the values the result holds and adds nothing up: the total stays 799, and the
// subtotals stay 0 although a gate, a photo and a turn carry points. Fields left unset show how a
// default is written, such as null for a second.
TEST(PilotJson, EarlierKeysByteForByteThenTheNewOnes) {
    PilotResult r;
    r.pilot = "al\"pha";
    r.total = 799;
    r.last_second = 1460;
    r.gates.resize(2);
    r.gates[0].name = "SP";
    r.gates[0].planned = 180;
    r.gates[0].actual = 181;
    r.gates[0].delta = 1;
    r.gates[0].crossing = Crossing::In;
    r.gates[1].name = "TP1";
    r.gates[1].planned = 200;
    r.gates[1].points = 100;
    r.checkpoints.resize(1);
    r.checkpoints[0].gate = "SP";
    r.checkpoints[0].answer = Answer::NotSeen;
    r.checkpoints[0].second = 187;
    r.checkpoints[0].points = 50;
    r.photos.resize(2);
    r.photos[0].number = 21;
    r.photos[0].typed = true;
    r.photos[0].distance_nm = 0.2;
    r.photos[0].second = 306;
    r.photos[1].number = 77;
    r.photos[1].in_route = false;
    r.photos[1].typed = true;
    r.photos[1].points = 50;
    r.low_flight = {{1512, 1541, 200, false}};
    r.external_view = {1204, 0};
    r.turns = {{900, 934, 100, false}};
    r.landing.touchdown = Touchdown::AfterBounce;
    r.landing.distance_m = 8.5;
    r.landing.lateral_m = 1.0;
    r.landing.points = 20;
    const std::string json = pilotJson(r, "Rallye", 1780000000);
    const std::string earlier =
        "{\"pilot\": \"al\\\"pha\", \"total\": 799, \"truncated\": false, \"last_second\": 1460,\n"
        " \"gates\": [{\"name\": \"SP\", \"planned\": 180, \"actual\": 181, \"delta\": 1, "
        "\"crossing\": \"in\", \"points\": 0}, "
        "{\"name\": \"TP1\", \"planned\": 200, \"actual\": null, \"delta\": null, \"crossing\": "
        "\"missed\", \"points\": 100}],\n"
        " \"checkpoints\": [{\"gate\": \"SP\", \"truth\": \"correct\", \"answer\": \"not seen\", "
        "\"second\": 187, \"points\": 50}],\n"
        " \"photos\": [{\"number\": 21, \"in_route\": true, \"typed\": true, \"distance_nm\": 0.2, "
        "\"second\": 306, \"points\": 0}, "
        "{\"number\": 77, \"in_route\": false, \"typed\": true, \"distance_nm\": null, \"second\": "
        "null, \"points\": 50}],\n"
        " \"low_flight\": [{\"from\": 1512, \"to\": 1541, \"points\": 200}],\n"
        " \"external_view\": {\"first\": 1204, \"points\": 0},\n"
        " \"pause\": {\"first\": null, \"points\": 0},\n"
        " \"turns\": [{\"from\": 900, \"to\": 934, \"points\": 100}],\n"
        " \"landing\": {\"touchdown\": \"after bounce\", \"distance_m\": 8.5, \"lateral_m\": 1.0, "
        "\"points\": 20},\n";
    // ASSERT, not EXPECT: once this part matches, json is known to be at least as long as earlier,
    // so the substr on the next line cannot throw out_of_range.
    ASSERT_EQ(json.substr(0, earlier.size()), earlier);
    // The rest is compared to its last newline, so a key added, dropped or moved after the landing
    // fails. The date is the third argument in UTC: 1780000000 is 20601 days and 73600 seconds,
    // hence 20:26:40.
    EXPECT_EQ(json.substr(earlier.size()),
              " \"subtotals\": {\"gates\": 0, \"checkpoints\": 0, \"photos\": 0, "
              "\"irregularities\": 0, \"turns\": 0, \"landing\": 0, \"other\": 0},\n"
              " \"anomalies\": [],\n"
              " \"unreadable\": [],\n"
              " \"decisions\": [],\n"
              " \"document\": \"\",\n"
              " \"task\": \"Rallye\",\n"
              " \"stamps\": {\"task\": null, \"route\": null, \"decisions\": null, "
              "\"document\": null, \"version\": \"\", \"date\": \"2026-05-28T20:26:40Z\"}}\n");
}

// A result with a value in every new key: one decided line, an other line,
// an anomaly and an unreadable entry, the stamps.
PilotResult decidedResult() {
    PilotResult r;
    r.pilot = "bravo";
    r.total = 85;
    r.gates.resize(1);
    r.gates[0].name = "TP2";
    r.gates[0].points = 0;
    // A decided line keeps both scores: 24 is written as automatic and 0 as points. The other line
    // below has a Decided too, but its automatic 0 comes out as null.
    r.gates[0].decided = Decided{24, 0, "timed by hand", "M. Martin", "2026-07-14"};
    r.others.push_back({"other", 60, Decided{0, 60, "unsporting", "M. Martin", "2026-07-14"}});
    r.anomalies.push_back(
        makeAnomaly(AnomalyKind::SecondsNotRising, 306, AnomalyForm::Plain, {306, 310}));
    r.unreadable.push_back({"photo:  50", {}, 120, 0, {}});
    // In order: gates, checkpoints, photos, irregularities, turns, landing, other. They sum to the
    // total, 1 + 2 + 3 + 4 + 5 + 10 + 60 = 85, but are set by hand and do not follow from the
    // lines above: the gate has 0 points and its subtotal is 1.
    r.subtotals = {1, 2, 3, 4, 5, 10, 60};
    r.truncated = true;
    r.documentPath = "mail/bravo.kml";
    // Task, route, decisions and document in that order, then the version. Each hash repeats its
    // own letter, so a stamp that lands in the wrong key shows at once.
    r.stamps = {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c'),
                std::string(64, 'd'), "5.0"};
    return r;
}

// Each expected piece is searched for on its own, so this test fixes what a key holds but not its
// place; the order of the keys is held by the test above.
TEST(PilotJson, TheNewKeysHoldDecisionsAnomaliesAndStamps) {
    const std::string json = pilotJson(decidedResult(), "Rallye", 0);
    for (const std::string &row : {
             std::string(" \"anomalies\": [{\"kind\": \"seconds_not_rising\", \"second\": 306, "
                         "\"detail\": \"s=306 after s=310\", \"form\": \"plain\", \"values\": "
                         "[306, 310], \"written\": \"\"}],\n"),
             std::string(" \"unreadable\": [{\"text\": \"photo:  50\", \"second\": 120, "
                         "\"points\": 0}],\n"),
             std::string(" \"decisions\": [{\"line\": \"gate TP2\", \"automatic\": 24, "
                         "\"points\": 0, \"reason\": \"timed by hand\", \"judge\": \"M. "
                         "Martin\", \"date\": \"2026-07-14\"}, {\"line\": \"other\", "
                         "\"automatic\": null, \"points\": 60, \"reason\": \"unsporting\", "
                         "\"judge\": \"M. Martin\", \"date\": \"2026-07-14\"}],\n"),
             std::string(" \"document\": \"mail/bravo.kml\",\n"),
             " \"stamps\": {\"task\": \"" + std::string(64, 'a') + "\"",
             std::string("\"version\": \"5.0\", \"date\": \"1970-01-01T00:00:00Z\"}}\n"),
         })
        EXPECT_NE(json.find(row), std::string::npos) << row << "\nin " << json;
}

TEST(PilotJson, RoundedAsPrintedAndNeverMinusZero) {
    PilotResult r;
    r.photos.resize(1);
    // The double nearest to 0.705 lies just below it, and 12.25 is exactly halfway, so plain
    // printf rounding would give 0.70 and 12.2. The expected 0.71 and 12.3 need decimal halves
    // rounded up. At one decimal -0.04 becomes zero and must lose its sign.
    r.photos[0].distance_nm = 0.705;
    r.landing.distance_m = -0.04;
    r.landing.lateral_m = 12.25;
    const std::string json = pilotJson(r);
    EXPECT_NE(json.find("\"distance_nm\": 0.71,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"distance_m\": 0.0, \"lateral_m\": 12.3,"), std::string::npos) << json;
}

// The ranking reads back what PILOT.json says, and refuses what it cannot
// trust.
TEST(RankingFromJson, ReadsBackWhatWasWritten) {
    const std::string json = pilotJson(decidedResult(), "Rallye", 1780000000);
    Judged judged;
    std::string error;
    ASSERT_TRUE(readJudged("bravo.json", json, &judged, &error)) << error;
    EXPECT_EQ(judged.row.pilot, "bravo");
    EXPECT_EQ(judged.row.total, 85);
    EXPECT_TRUE(judged.row.truncated);
    EXPECT_EQ(judged.row.subtotals.landing, 10);
    EXPECT_EQ(judged.row.subtotals.others, 60);
    EXPECT_EQ(judged.row.documentSha256, std::string(64, 'd'));
    EXPECT_EQ(judged.stamps.decisions, std::string(64, 'c'));
    EXPECT_EQ(judged.title, "Rallye");
    EXPECT_EQ(judged.date, 1780000000);

    // Four reasons to refuse: no JSON, JSON but no object, no subtotals, one subtotal missing.
    // Only the first gives a line, 2, where the text breaks off. The last text is the good one cut
    // from the key other to the brace closing the subtotals, with that brace put back, so it is
    // still valid JSON.
    const struct {
        std::string json;
        const char *said;
    } refused[] = {
        {"{\"pilot\": \"x\",\n \"total\": ", "x.json:2: not a pilot's result (not JSON)"},
        {"[1, 2]", "x.json: not a pilot's result of this navtrak-judge (not a JSON object)"},
        // As every navtrak-judge before the subtotals wrote it.
        {"{\"pilot\": \"x\", \"total\": 5, \"truncated\": false, \"last_second\": null}",
         "x.json: not a pilot's result of this navtrak-judge (no subtotals or stamps: judge the "
         "document again)"},
        {json.substr(0, json.find(", \"other\"")) + "}" +
             json.substr(json.find("},\n \"anomalies") + 1),
         "x.json: not a pilot's result of this navtrak-judge (a subtotal is missing)"},
    };
    for (const auto &c : refused) {
        // judged and error still hold values from earlier calls, so the exact comparison also
        // shows that a refusal replaces the old message and does not add to it.
        EXPECT_FALSE(readJudged("x.json", c.json, &judged, &error)) << c.said;
        EXPECT_EQ(error, c.said);
    }
}

TEST(RankingFromJson, OneTaskOneRouteOneVersion) {
    auto judgedAs = [](const std::string &pilot, const std::string &task,
                       const std::string &decisions) {
        PilotResult r = decidedResult();
        r.pilot = pilot;
        r.stamps.task = task;
        r.stamps.decisions = decisions;
        Judged j;
        std::string error;
        // EXPECT, because ASSERT returns without a value and so does not compile in a lambda that
        // returns a Judged.
        EXPECT_TRUE(readJudged(pilot + ".json", pilotJson(r, "Rallye", 10), &j, &error));
        return j;
    };
    Ranking ranking;
    std::string error;
    // Differing decisions stamps are accepted and only flagged in mixedDecisions, whereas a second
    // task or a repeated pilot makes the call fail. File names go in the order of the results; the
    // error opens with the later file and then names the one it clashes with.
    EXPECT_TRUE(makeRanking({judgedAs("a", "t", "d"), judgedAs("b", "t", "")}, {"a.json", "b.json"},
                            &ranking, &error));
    EXPECT_TRUE(ranking.mixedDecisions);
    EXPECT_EQ(ranking.stamps.decisions, "");
    EXPECT_EQ(ranking.stamps.document, "");
    EXPECT_FALSE(makeRanking({judgedAs("a", "t", ""), judgedAs("b", "u", "")}, {"a.json", "b.json"},
                             &ranking, &error));
    EXPECT_EQ(error, "b.json: judged with another task than a.json; a ranking is of one task");
    EXPECT_FALSE(makeRanking({judgedAs("a", "t", ""), judgedAs("a", "t", "")}, {"a.json", "c.json"},
                             &ranking, &error));
    EXPECT_EQ(error, "c.json: pilot a is ranked already, from a.json");
}

TEST(Ranking, LowestFirstTiesShareARank) {
    // The rank in each input row is 0 and is filled in by rank. Two pilots on 120 both take 2, and
    // the next takes 4, its position in the list, not 3.
    std::vector<RankRow> rows = {
        {0, "c", 300, {}}, {0, "a", 120, {}}, {0, "b", 120, {}}, {0, "d", 90, {}}};
    rows = rank(rows);
    const char *pilots[] = {"d", "a", "b", "c"};
    const int ranks[] = {1, 2, 2, 4};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].pilot, pilots[i]);
        EXPECT_EQ(rows[i].rank, ranks[i]);
    }
}

TEST(ResultsCsv, InTheSheetsLanguageWithAByteOrderMark) {
    Ranking ranking;
    ranking.rows = {{1, "x,y", 5, {1, 2, 3, 4, 5, 6, 7}, false, "ab12"},
                    {2, "zoé", 9, {}, true, "cd34"}};
    EXPECT_EQ(resultsCsv(ranking, *textsFor("en")),
              "\xEF\xBB\xBFRank,Pilot,Total,Gates,Checkpoints,Photos,Irregularities,Turns,Landing,"
              "Other,Truncated,Document SHA-256\n"
              "1,\"x,y\",5,1,2,3,4,5,6,7,no,ab12\n"
              "2,zoé,9,0,0,0,0,0,0,0,yes,cd34\n");
    // Only the header line is compared in French, with its newline. In these literals the escape
    // \xBF ends because R is not a hex digit; a heading that began with A to F would be swallowed
    // into it.
    const std::string french = resultsCsv(ranking, *textsFor("fr"));
    EXPECT_EQ(
        french.substr(0, french.find('\n') + 1),
        "\xEF\xBB\xBFRang,Pilote,Total,Portes,Points de contrôle,Photos,Irrégularités,Virages,"
        "Atterrissage,Autres,Tronqué,SHA-256 du document\n");
}

// An xlsx is a zip of XML parts; unzip reads them back.
TEST(ResultsXlsx, OneSheetForTheRankingOnePerPilotTheSameBytesTwice) {
    // The process id keeps two runs at the same time out of each other's folder, which matters
    // because the folder's whole content is checked at the end.
    const fs::path dir =
        fs::temp_directory_path() / ("navtrak-judge-xlsx-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Ranking ranking;
    ranking.title = "Rallye";
    ranking.date = 1780000000;
    PilotResult r = decidedResult();
    ranking.rows = {{1, "bravo", 85, r.subtotals, true, "dd"}};
    ranking.pilots = {pilotJson(r, "Rallye", ranking.date)};
    ranking.stamps = r.stamps;
    std::string error;
    std::string bytes[2];
    // The second round writes over the file of the first, so the writer must replace an existing
    // file. Equal bytes leave no room for the time of writing; the date shown in docProps/core.xml
    // comes from ranking.date.
    for (std::string &b : bytes) {
        ASSERT_TRUE(
            writeResultsXlsx((dir / "results.xlsx").string(), ranking, *textsFor("fr"), &error))
            << error;
        std::ifstream in(dir / "results.xlsx", std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(bytes[0], bytes[1]);
    auto part = [&](const std::string &name) {
        return judge_test::runProgram("/usr/bin/unzip",
                                      {"-p", (dir / "results.xlsx").string(), name})
            .out;
    };
    const std::string book = part("xl/workbook.xml");
    EXPECT_NE(book.find("name=\"Classement\""), std::string::npos) << book;
    EXPECT_NE(book.find("name=\"bravo\""), std::string::npos) << book;
    EXPECT_NE(part("docProps/core.xml").find("2026-05-28T20:26:40Z"), std::string::npos);
    const std::string strings = part("xl/sharedStrings.xml");
    // Headings and the anomaly's sentence are in French, but the judge's reason and the name of
    // the decided line stay as PILOT.json has them. The anomaly's detail, s=306 after s=310, is
    // set inside the translated sentence.
    for (const char *text :
         {"Décisions du juge", "timed by hand", "gate TP2", "SHA-256 du document",
          "s= ne croît pas : point écarté de la notation (s=306 après s=310)"})
        EXPECT_NE(strings.find(text), std::string::npos) << text;
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"results.xlsx"}) << "no temporary left";
    fs::remove_all(dir);
}

// Equal totals share a rank and are listed by name, a number in a name by
// its value.
TEST(Ranking, EqualTotalsByNameNumbersByValue) {
    std::vector<RankRow> rows;
    // p2 is put in before p02 and must come out after it, so names whose numbers have equal value
    // still get a fixed order that does not depend on the input. Compared as plain text, p10 and
    // p100 would come before p2.
    for (const char *pilot : {"p10", "p2", "bravo", "p1", "p02", "alpha", "p100", "p9a", "p9"})
        rows.push_back({0, pilot, 100});
    rows.push_back({0, "zulu", 50});
    std::vector<std::string> order;
    std::vector<int> ranks;
    for (const RankRow &r : rank(rows)) {
        order.push_back(r.pilot);
        ranks.push_back(r.rank);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"zulu", "alpha", "bravo", "p1", "p02", "p2", "p9",
                                               "p9a", "p10", "p100"}));
    EXPECT_EQ(ranks, (std::vector<int>{1, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
}

TEST(PilotNames, FileNameOrFolderCleaned) {
    // The name is the file's without its extension, unless the file is called RallyeAerien.kml:
    // then the folder names the pilot. A backslash or a pair of dots becomes one underscore,
    // control characters and a leading dot are dropped, and if nothing is left there is no name.
    // So ..kml has the stem . and gives none, while ...kml has the stem .. and gives _.
    const struct {
        const char *path;
        std::optional<std::string> pilot;
    } cases[] = {
        {"mail/alpha.kml", "alpha"},
        {"mail/Bravo.KML", "Bravo"},
        {"mail/charlie/RallyeAerien.kml", "charlie"},
        {"in/a..b.kml", "a_b"},
        {"in/back\\slash.kml", "back_slash"},
        {"in/tab\there.kml", "tabhere"},
        {"in/...kml", "_"},
        {"in/\x01.kml", std::nullopt},
        {"in/.hidden.kml", "hidden"},
        {"in/..kml", std::nullopt},
        {"in/results.kml", "results"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pilotName(c.path), c.pilot) << c.path;

    // The folder's own name, whatever "." and ".." the path takes to it;
    // none for the root folder, which has no name (the suite may run from
    // a folder just below it, such as /tmp).
    const std::filesystem::path here = std::filesystem::current_path();
    const auto nameOf = [](const std::filesystem::path &folder) -> std::optional<std::string> {
        const std::string name = folder.filename().string();
        return name.empty() ? std::nullopt : std::optional(name);
    };
    // The test creates no folder alice, so . and .. have to be resolved without it existing. The
    // first and last expected names depend on where the suite is run, so they are computed and not
    // written out.
    const struct {
        const char *path;
        std::optional<std::string> pilot;
    } folders[] = {
        {"./RallyeAerien.kml", nameOf(here)},
        {"alice/./RallyeAerien.kml", "alice"},
        {"alice/x/../RallyeAerien.kml", "alice"},
        {"../RallyeAerien.kml", nameOf(here.parent_path())},
    };
    for (const auto &c : folders)
        EXPECT_EQ(pilotName(c.path), c.pilot) << c.path;
}

} // namespace
