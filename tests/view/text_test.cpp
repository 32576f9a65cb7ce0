// Text cut to its room, and PDFs that come out the same bytes for the same
// drawing and date.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "picture.h"

namespace {

namespace fs = std::filesystem;
using picture::Font;
using picture::GiveUp;

// Checks how text is cut, wrapped and measured on a cairo context, and that PDF output can be
// reproduced. The text tests each make a Context, whose width function gives the measure that the
// results of fitText and wrapText are held against. Some inputs are millions of bytes long, so
// code that lays out a whole text before cutting it would make these tests very slow. The PDF test
// writes into a folder of its own and compares whole files.
const std::string kEllipsis = "\u2026";

// surface must stay declared before cr: members are initialised in that order, and cr is created
// from surface.
struct Context {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
    cairo_t *cr = cairo_create(surface);
    ~Context() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    double width(const std::string &text, const Font &font = {12}) const {
        return picture::measureText(cr, text, font).width;
    }
};

TEST(FitText, ALongTextGivesUpItsEndOrItsStartToFitItsRoom) {
    const Context c;
    const std::string path = "/home/club/rallye-2026/pilotes/Jean-Baptiste/RallyeAerien.kml";
    struct Case {
        std::string text;
        double room;
        GiveUp giveUp;
        std::string starts, ends; // what the result begins and ends with
    };
    // A cut text has the ellipsis on the side it gives up, so GiveUp::Start keeps the file name
    // and GiveUp::End the first folders. A text that fits comes back whole. The É is two bytes, c3
    // 89, which must stay together.
    const std::vector<Case> cases = {
        {"photo: 210", 500, GiveUp::End, "photo: 210", "photo: 210"},
        {path, 200, GiveUp::Start, kEllipsis, "RallyeAerien.kml"},
        {path, 200, GiveUp::End, "/home/club", kEllipsis},
        {"Épreuve de Saint-Étienne", 60, GiveUp::End, "\xc3\x89", kEllipsis},
        {std::string(60'000'000, 'W'), 300, GiveUp::End, "WWW", kEllipsis},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text.substr(0, 40));
        const std::string fitted = picture::fitText(c.cr, k.text, {12}, k.room, k.giveUp);
        EXPECT_LE(c.width(fitted), k.room);
        EXPECT_EQ(fitted.rfind(k.starts, 0), 0u) << fitted;
        EXPECT_EQ(fitted.size() >= k.ends.size() &&
                      fitted.compare(fitted.size() - k.ends.size(), k.ends.size(), k.ends) == 0,
                  true)
            << fitted;
        // As long as fits: one character more would not.
        if (fitted != k.text) {
            // The bound leaves a slack of one W and one ellipsis: with a room of 300, the result
            // plus a W must be wider than 300 less those two widths. A text cut far too short
            // fails here.
            EXPECT_GT(c.width(fitted + "W"), k.room - c.width("W") - c.width(kEllipsis));
        }
    }
    // A room too narrow for the ellipsis itself gives an empty string, as an ellipsis alone would
    // stick out.
    EXPECT_EQ(picture::fitText(c.cr, path, {12}, 1), "");
    EXPECT_EQ(picture::fitText(c.cr, path, {12}, 0), "");
}

TEST(FitText, InvalidBytesAreReplacedNotCutInside) {
    const Context c;
    const std::string fitted =
        picture::fitText(c.cr, "caf\xc3\xa9 \xff\xfe ferme du moulin", {12}, 60);
    // The bytes ff and fe never occur in UTF-8. If validUtf8 changes nothing, the result holds no
    // bad byte and no character halved by the cut.
    EXPECT_EQ(picture::validUtf8(fitted), fitted);
}

TEST(WrapText, LinesBreakAtBlanksFitTheirWidthAndStopAtTheLast) {
    const Context c;
    const std::string words =
        "Rallye de printemps de l'aéroclub de la vallée, épreuve de navigation";
    struct Case {
        std::string text;
        double width;
        int maxLines;
        size_t lines;
        bool ellipsis; // the last line ends in it
    };
    // At a width of 150 the words need three lines, so a maximum of 10 leaves them whole and a
    // maximum of 2 ends them in the ellipsis. The runs of M and of a have no blank to break at and
    // must be split inside the word to keep to the width.
    const std::vector<Case> cases = {
        {"short", 300, 3, 1, false},
        {words, 150, 10, 3, false},
        {words, 150, 2, 2, true},
        {std::string(400, 'M'), 100, 3, 3, true},
        {std::string(10'000'000, 'a') + " end", 200, 2, 2, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text.substr(0, 30));
        const std::vector<std::string> lines =
            picture::wrapText(c.cr, k.text, {12}, k.width, k.maxLines);
        EXPECT_EQ(lines.size(), k.lines);
        for (const std::string &line : lines)
            EXPECT_LE(c.width(line), k.width) << line;
        ASSERT_FALSE(lines.empty());
        const std::string &last = lines.back();
        EXPECT_EQ(last.size() >= kEllipsis.size() && last.compare(last.size() - kEllipsis.size(),
                                                                  kEllipsis.size(), kEllipsis) == 0,
                  k.ellipsis)
            << last;
    }
    // Nothing lost while the lines hold it: the words come back whole.
    std::string joined;
    // Joining with one blank restores the text only if a break removes the blank it falls on and
    // nothing else.
    for (const std::string &line : picture::wrapText(c.cr, words, {12}, 150, 10))
        joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, words);
}

TEST(MeasureText, AnEndlessTextIsMeasuredUpToTheBound) {
    // A document's name of 60 MB costs what kMostTextBytes of it costs.
    const Context c;
    const std::string endless(60'000'000, 'i');
    // Each i is one byte, so the substring ends on a whole character.
    EXPECT_DOUBLE_EQ(c.width(endless), c.width(endless.substr(0, picture::kMostTextBytes)));
}

std::string bytesOf(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Pdf, TheSameDrawingAndDateGiveTheSameBytes) {
    // The process number keeps test runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("pdf-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto draw = [](cairo_t *cr, int page) {
        picture::drawText(cr, 40, 60, "Feuille de correction, page " + std::to_string(page + 1),
                          {14, true});
        cairo_rectangle(cr, 30, 30, 200, 100);
        cairo_stroke(cr);
    };
    const std::int64_t stamp = 1767225600; // 2026-01-01 00:00:00 UTC
    std::string error;
    for (const char *name : {"a.pdf", "b.pdf"})
        ASSERT_TRUE(picture::writePdf((dir / name).string(), picture::kA4Width, picture::kA4Height,
                                      2, draw, &error, stamp))
            << error;
    const std::string a = bytesOf(dir / "a.pdf"), b = bytesOf(dir / "b.pdf");
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("/CreationDate (20260101000000Z)"), std::string::npos)
        << "the date given, not the clock's";
    EXPECT_EQ(a.find("/ModDate"), std::string::npos);
    // Another date, another stamp, nothing else.
    ASSERT_TRUE(picture::writePdf((dir / "c.pdf").string(), picture::kA4Width, picture::kA4Height,
                                  2, draw, &error, stamp + 86400));
    const std::string c = bytesOf(dir / "c.pdf");
    // 86400 seconds are one day, which turns 20260101 into 20260102.
    EXPECT_NE(c.find("/CreationDate (20260102000000Z)"), std::string::npos);
    fs::remove_all(dir);
}

} // namespace
