// The judge's printed correction: one page per pilot, the ranking on as
// many pages as it needs, what the judge signs written whole or not at all.
// The PDFs are read back with poppler's pdfinfo and pdftotext.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "folder_test.h"
#include "pdf_text.h"
#include "run_program.h"
#include "sheet.h"

namespace {

namespace fs = std::filesystem;

// Writes correction sheets and rankings as PDF files, then checks them from outside, by page count
// and by the words extracted from them. SheetTest fills a task, a route, a track and a result
// before each test; the sheet tests vary the result or the way the file is written, then read the
// outcome back through pages and text. The last test makes the write fail and looks at the folder
// instead. The expected strings follow from the fixture's numbers, so change the two together.
int pages(const fs::path &pdf) {
    const std::string info = judge_test::runProgram("/usr/bin/pdfinfo", {pdf.string()}).out;
    const size_t at = info.find("Pages:");
    // Without the label, -1 fails the comparison where stoi would throw. stoi skips the blanks
    // between the six-character label and the number.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

std::string text(const fs::path &pdf) { return judge_test::pdfText(pdf.string(), true); }

class SheetTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        task_.title = "Rallye d'essai";
        route_.gates = {
            {"SP", {48.76, 2.09}, 1}, {"TP1", {48.78, 2.10}, 2}, {"FP", {48.75, 2.13}, 3}};
        // One point a second from 0 to 599, so the last one is at 0:09:59. Code 0100 covers 401 to
        // 429, as 400 and 430 are excluded: the same span as the low flight entered in result_
        // below.
        for (int s = 0; s < 600; ++s) {
            navtrak::TrackPoint p;
            p.lat = 48.75 + 0.03 * s / 600.0;
            p.lon = 2.09 + 0.04 * s / 600.0;
            p.seconds = s;
            p.code = s > 400 && s < 430 ? "0100" : "0000";
            document_.track.push_back(p);
        }
        result_.pilot = "alpha";
        result_.total = 799;
        // The delta is actual less planned: TP1 gives 310 - 300 = +10 and FP 499 - 500 = -1, so
        // both signs occur.
        for (const RouteGateLike g :
             {RouteGateLike{"SP", 180, 181}, {"TP1", 300, 310}, {"FP", 500, 499}}) {
            judge::GateResult r;
            r.name = g.name;
            r.planned = g.planned;
            r.actual = g.actual;
            r.delta = g.actual - g.planned;
            r.crossing = judge::Crossing::In;
            result_.gates.push_back(r);
        }
        judge::PhotoResult photo;
        photo.number = 21;
        photo.typed = true;
        photo.distance_nm = 0.2;
        photo.second = 306;
        photo.truePosition = judge::GeoPoint{48.765, 2.11};
        photo.typedPosition = judge::GeoPoint{48.7655, 2.111};
        result_.photos.push_back(photo);
        result_.low_flight.push_back({401, 429, 200, false});
    }
    struct RouteGateLike {
        const char *name;
        int planned, actual;
    };

    judge::Task task_;
    judge::Route route_;
    navtrak::Document document_;
    judge::PilotResult result_;
};

TEST_F(SheetTest, OnePageForThePilotWithTheTotalTheTablesAndTheSignature) {
    struct Case {
        const judge::Texts *texts;
        bool truncated;
        std::vector<std::string> expected;
    };
    // The times are the fixture's seconds: 310 at TP1 prints as 0:05:10, the low flight's start at
    // 401 as 0:06:41, and last_second 599 as 0:09:59.
    const std::vector<Case> cases = {
        {judge::textsFor("fr"),
         false,
         {"Pilote : alpha", "Total : 799", "Portes", "TP1", "0:05:10", "+10", "Vol bas", "0:06:41",
          "Signature du juge"}},
        {judge::textsFor("en"),
         true,
         {"Pilot: alpha", "Truncated document, last second recorded 0:09:59", "Gates", "Photos",
          "0.20", "Judge's signature"}},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.texts, nullptr);
        result_.truncated = c.truncated;
        result_.last_second = 599;
        const fs::path pdf = dir_ / (std::string(c.texts->code) + ".pdf");
        std::string error;
        ASSERT_TRUE(
            judge::writeSheet(pdf.string(), task_, route_, document_, result_, *c.texts, &error))
            << error;
        EXPECT_EQ(pages(pdf), 2) << "the sheet, then the rest of its tables and the penalties";
        const std::string words = text(pdf);
        for (const std::string &e : c.expected)
            EXPECT_NE(words.find(e), std::string::npos) << c.texts->code << ": " << e << "\n"
                                                        << words;
        if (!c.truncated) {
            EXPECT_EQ(words.find("tronqué"), std::string::npos);
        }
    }
}

TEST_F(SheetTest, AnUnreadableEntryIsOnTheMapWithItsTimeAndInTheKey) {
    // The key lists the symbol on every sheet; the map labels the entry
    // with its words and its second, as a typed photo is labelled.
    for (const bool typed : {false, true}) {
        result_.unreadable.clear();
        if (typed)
            result_.unreadable.push_back({"bonjour", {48.765, 2.112}, 310, 0, {}});
        const fs::path pdf = dir_ / "alpha.pdf";
        std::string error;
        ASSERT_TRUE(judge::writeSheet(pdf.string(), task_, route_, document_, result_,
                                      judge::englishTexts(), &error))
            << error;
        const std::string words = text(pdf);
        EXPECT_NE(words.find("Unreadable entries"), std::string::npos) << words;
        // Words and time are searched as one string, because TP1 was also crossed at second 310
        // and 0:05:10 is on the sheet without any entry. Comparing with typed expects the label to
        // be absent in the first pass and present in the second.
        EXPECT_EQ(words.find("\u201cbonjour\u201d 0:05:10") != std::string::npos, typed) << words;
    }
}

TEST_F(SheetTest, TheRankingTakesAsManyPagesAsItsRows) {
    struct Case {
        int pilots, pages;
    };
    // 40 and 41 rows lie on either side of a page break, and an empty ranking still gets one page.
    for (const Case &c : {Case{0, 1}, Case{40, 1}, Case{41, 2}, Case{120, 3}}) {
        std::vector<judge::RankRow> rows;
        for (int i = 0; i < c.pilots; ++i)
            rows.push_back({i + 1, "pilot" + std::to_string(i), 100 + i, {}, false});
        const fs::path pdf = dir_ / "results.pdf";
        std::string error;
        judge::Ranking ranking;
        ranking.title = task_.title;
        ranking.rows = rows;
        ASSERT_TRUE(judge::writeRanking(pdf.string(), ranking, judge::frenchTexts(), &error))
            << error;
        EXPECT_EQ(pages(pdf), c.pages) << c.pilots << " pilots";
        if (c.pilots > 0) {
            // The last row is the one lost first if the rows after a page break are dropped.
            EXPECT_NE(text(pdf).find("pilot" + std::to_string(c.pilots - 1)), std::string::npos);
        }
    }
}

// A file-size limit that makes every write past `bytes` fail (EFBIG, with
// SIGXFSZ ignored), lifted again at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // This comes before the limit is lowered: the default action of SIGXFSZ ends the process,
        // while an ignored signal lets the write return an error.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit goes down. The hard limit stays as saved, so the destructor may
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(SheetTest, AFailedWriteLeavesThePreviousSheetAndNothingElse) {
    const fs::path pdf = dir_ / "alpha.pdf";
    { std::ofstream(pdf) << "the sheet of the last run"; }
    struct Case {
        const char *what;
        fs::path path;
        rlim_t limit; // 0: none
    };
    for (const Case &c : {Case{"a folder that does not exist", dir_ / "none" / "alpha.pdf", 0},
                          Case{"a full disk", pdf, 4096}}) {
        std::string error;
        bool written;
        if (c.limit) {
            // The limit holds for the whole process. The block ends right after the write, so it
            // is lifted before the checks print or read anything.
            const FileSizeLimit limit(c.limit);
            written = judge::writeSheet(c.path.string(), task_, route_, document_, result_,
                                        judge::frenchTexts(), &error);
        } else {
            written = judge::writeSheet(c.path.string(), task_, route_, document_, result_,
                                        judge::frenchTexts(), &error);
        }
        EXPECT_FALSE(written) << c.what;
        // rfind from position 0 can match only at the start, so the message must begin with the
        // path that was asked for.
        EXPECT_EQ(error.rfind(c.path.string() + ": ", 0), 0u) << c.what << ": " << error;
    }
    std::vector<fs::path> left;
    for (const auto &entry : fs::directory_iterator(dir_))
        left.push_back(entry.path());
    // No partial or temporary file may stay beside the old sheet, and the missing folder must not
    // have been created.
    EXPECT_EQ(left, std::vector<fs::path>{pdf});
    std::ifstream in(pdf);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "the sheet of the last run");
}

} // namespace
