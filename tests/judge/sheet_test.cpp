// What the correction sheet says of the points the tables alone would not
// explain: exempt turns, the turn cap, a landing without its first-contact
// marker or without an LDG line, how distances are rounded, the document's
// name; and the ranking's subtotals. Read back with pdftotext.
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pdf_text.h"
#include "sheet.h"

namespace {

namespace fs = std::filesystem;
using namespace judge;

class JudgeSheet : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("navtrak-judge-sheet-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        task_.title = "Ligne droite";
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
        result_.turns = {{40, 52, 0, true}, {100, 130, 1000, false}, {200, 260, 0, false}};
        result_.turnsUncapped = 4400;
        result_.subtotals.turns = 1000;
        result_.total = 1200;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The words of the sheet of result_ in language code.
    std::string sheet(const char *code) {
        const fs::path pdf = dir_ / (std::string(code) + ".pdf");
        std::string error;
        EXPECT_TRUE(
            writeSheet(pdf.string(), task_, route_, document_, result_, *textsFor(code), &error))
            << error;
        return judge_test::pdfText(pdf.string());
    }

    fs::path dir_;
    Task task_;
    Route route_;
    navtrak::Document document_;
    PilotResult result_;
};

TEST_F(JudgeSheet, SaysWhyTurnsAndTheLandingScoreAsTheyDo) {
    const struct {
        bool ldg, noMarker;
        const char *code;
        std::vector<std::string> said;
    } cases[] = {
        {true,
         true,
         "en",
         {"mail/alpha/RallyeAerien.kml", "exempt (after a TP)",
          "Turns capped at 1000 (4400 before the cap)", "no first-contact marker in the document",
          "Distances are rounded to 0.01 NM before they are scored."}},
        {true,
         false,
         "en",
         {"Distances are rounded to 0.1 m before they are scored.", "Landing bands:"}},
        {false, false, "en", {"not scored (no LDG line)"}},
        {true,
         true,
         "fr",
         {"exempté (après un TP)", "Virages plafonnés à 1000 (4400 avant plafond)",
          "aucun marqueur de premier contact dans le document"}},
    };
    for (const auto &c : cases) {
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

TEST_F(JudgeSheet, TheRankingListsEverySubtotal) {
    const fs::path pdf = dir_ / "results.pdf";
    std::string error;
    Ranking ranking;
    ranking.title = task_.title;
    ranking.rows = {{1, "alpha", 1200, {11, 22, 33, 44, 55, 66}}};
    ASSERT_TRUE(writeRanking(pdf.string(), ranking, *textsFor("en"), &error))
        << error;
    const std::string words = judge_test::pdfText(pdf.string(), true);
    EXPECT_NE(words.find("Rank Pilot Total Gates Checkpoints Photos Irregularities Turns Landing"),
              std::string::npos)
        << words;
    EXPECT_NE(words.find("1 alpha 1200 11 22 33 44 55 66"), std::string::npos) << words;
    EXPECT_NE(words.find("Judge's signature"), std::string::npos) << words;
}

} // namespace
