// navtrak-view and the document reader: the hand-made documents of this
// folder read back by libkml and by GDAL's KML driver, the preview drawn
// from them, and the documents that must be refused.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "document.h"
#include "folder_test.h"
#include "preview.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// Checks the document reader directly and the navtrak-view program as a separate process. The
// ReadDocument tests compare the track, marks and landing segments with values known from the
// fixtures. The ViewTest tests work in the folder dir_, often on documents they write there, start
// the program through runView, and look at its exit status, its messages and the picture. Several
// cut the bounce fixture at a line number, so adding or removing lines in that file changes what
// they test.
const std::string kFixtures = VIEW_FIXTURES;
// Stays below kFixtures, which it is built from: globals of one source file are initialised in the
// order they are defined.
const std::string kBounce = kFixtures + "/bounce-landing.kml";
const std::string kFirstOnGround = kFixtures + "/first-sample-on-ground.kml";

struct CommandRun {
    int status;
    std::string output; // standard output, then standard error
};

// The streams are joined one after the other, not in the order they were written. An empty output
// means that both were silent.
CommandRun runView(const std::vector<std::string> &args) {
    const judge_test::Ran ran = judge_test::runProgram(NAVTRAK_VIEW_PATH, args);
    return {ran.status, ran.out + ran.err};
}

class ViewTest : public FolderTest {
protected:
    std::string write(const std::string &name, const std::string &bytes) {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the program is started on it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Draws the document at doc into out, which must succeed, and reads it
    // as the preview did.
    navtrak::Document drawnAndRead(const std::string &doc, const std::string &out) {
        const CommandRun run = runView({doc, "-o", out});
        // ASSERT_EQ would not compile here, since it returns without a value. After a failure the
        // caller still gets a Document, which may be empty.
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(fs::exists(out));
        navtrak::Document read;
        std::string error;
        EXPECT_TRUE(navtrak::readDocument(doc, &read, &error)) << error;
        return read;
    }
};

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first `lines` lines of a file.
std::string firstLines(const std::string &path, int lines) {
    std::istringstream in(readAll(path));
    std::string out, line;
    // Stops early when the file has fewer lines. Each line gets its line break back, so closing
    // tags or more placemarks can be appended directly.
    for (int i = 0; i < lines && std::getline(in, line); ++i)
        out += line + "\n";
    return out;
}

std::vector<navtrak::SegmentColour> colours(const navtrak::Document &doc) {
    std::vector<navtrak::SegmentColour> c;
    for (const auto &s : doc.landing)
        c.push_back(s.colour);
    return c;
}

TEST(ReadDocument, FindsTheTrackThePhotosAndTheLandingOfTheBounce) {
    using enum navtrak::SegmentColour;
    navtrak::Document doc;
    std::string error;
    ASSERT_TRUE(navtrak::readDocument(kBounce, &doc, &error)) << error;
    EXPECT_EQ(doc.name, "RallyeA\xc3\x88rien"); // the second name of the Document wins
    // The numbers agree with the checks below: 16 track points and 4 marks make 20, and the 5
    // landing segments bring that to 25.
    EXPECT_EQ(doc.counts, (navtrak::FeatureCounts{25, 20, 5, 10}));

    ASSERT_EQ(doc.track.size(), 16u);
    const navtrak::TrackPoint &first = doc.track.front();
    EXPECT_EQ(first.code, "0100");
    EXPECT_EQ(first.time, "0:0:3");
    EXPECT_EQ(first.seconds, 3);
    EXPECT_TRUE(first.hasHeight);
    EXPECT_DOUBLE_EQ(first.height, 370.0);
    EXPECT_DOUBLE_EQ(first.lat, 47.5);
    EXPECT_DOUBLE_EQ(first.lon, -1.25);
    EXPECT_EQ(doc.track.back().code, "0111");
    EXPECT_EQ(doc.track.back().time, "0:10:3");
    // The parts of the time are not padded: 0:10:3 is 10 * 60 + 3 = 603 seconds.
    EXPECT_EQ(doc.track.back().seconds, 603);

    std::vector<std::string> names;
    for (const auto &m : doc.marks)
        names.push_back(m.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"photo: 210", "CP CORRECTE", "photo: 370", "CP PAS VU"}));

    // blue (8.0, 4.5), the red marker (12.1), green (2.5), blue (3.5), green (2.1 ...)
    EXPECT_EQ(colours(doc), (std::vector<navtrak::SegmentColour>{Blue, Red, Green, Blue, Green}));
    ASSERT_EQ(doc.landing[0].samples.size(), 2u);
    EXPECT_DOUBLE_EQ(doc.landing[0].samples[0].altitude, 8.0);
    // Here the height is the altitude less 2.0: 8.0 gives 6.0, and the green 2.5 below gives 0.5.
    // The red marker's 12.1 gives 0.1, so 10 more is taken off for it. The differences are not
    // exact in binary, hence EXPECT_NEAR.
    EXPECT_NEAR(doc.landing[0].samples[0].heightOverRunway, 6.0, 1e-9);
    ASSERT_EQ(doc.landing[1].samples.size(), 1u);
    EXPECT_DOUBLE_EQ(doc.landing[1].samples[0].altitude, 12.1);
    EXPECT_NEAR(doc.landing[1].samples[0].heightOverRunway, 0.1, 1e-9);
    EXPECT_NEAR(doc.landing[2].samples[0].heightOverRunway, 0.5, 1e-9);
    // the resolved style colours: KML aabbggrr ffff0000 is blue, ff00aa00 green
    EXPECT_DOUBLE_EQ(doc.landing[0].rgb[2], 1.0);
    // rgb is ordered red, green, blue, the reverse of KML's colour bytes: in ff00aa00 the pairs
    // are alpha ff, blue 00, green aa and red 00.
    EXPECT_DOUBLE_EQ(doc.landing[2].rgb[1], 0xaa / 255.0);
}

TEST(ReadDocument, AnEmptyFirstSegmentIsKept) {
    using enum navtrak::SegmentColour;
    navtrak::Document doc;
    std::string error;
    ASSERT_TRUE(navtrak::readDocument(kFirstOnGround, &doc, &error)) << error;
    EXPECT_EQ(doc.counts, (navtrak::FeatureCounts{6, 3, 3, 4}));
    EXPECT_EQ(colours(doc), (std::vector<navtrak::SegmentColour>{Blue, Red, Green}));
    // The blue segment stays in the list although it has no samples, so code that walks the
    // landing must check before it takes a first sample.
    EXPECT_TRUE(doc.landing[0].samples.empty());
    EXPECT_TRUE(doc.marks.empty());
}

TEST(CodeStyle, EveryCodeHasItsOwnColourAndMeaning) {
    struct Case {
        const char *code, *meaning;
    };
    // The last three digits are independent flags: 500 ft, external view and pause. These are
    // their eight combinations, and the meanings of the flags set are joined with " + ", so 0110
    // gives the first two.
    const std::vector<Case> cases = {
        {"0000", "normal"},
        {"0100", "below 500 ft"},
        {"0010", "external view"},
        {"0001", "pause"},
        {"0110", "below 500 ft + external view"},
        {"0101", "below 500 ft + pause"},
        {"0011", "external view + pause"},
        {"0111", "below 500 ft + external view + pause"},
    };
    std::vector<std::array<double, 3>> seen;
    for (const Case &c : cases) {
        const chart::CodeStyle s = chart::codeStyle(c.code);
        EXPECT_EQ(s.meaning, c.meaning) << c.code;
        const std::array<double, 3> rgb{s.rgb[0], s.rgb[1], s.rgb[2]};
        // Each colour is compared with all those before it, so the eight codes make 28 pairs.
        for (const auto &other : seen)
            EXPECT_NE(rgb, other) << c.code << " shares a colour";
        seen.push_back(rgb);
    }
    EXPECT_EQ(chart::codeStyle("0x00").meaning, "unknown code");
    // A leading 1 keeps the meaning of the other digits and adds the version, where the x above
    // makes the whole code unknown.
    EXPECT_EQ(chart::codeStyle("1100").meaning, "below 500 ft, version 1");
}

// Counts the pixels of a rectangle of the PNG that have colour (r, g, b).
int countColour(cairo_surface_t *s, int x0, int y0, int x1, int y1, int r, int g, int b) {
    // Cairo may hold back drawing; the flush is required before the pixels are read directly.
    cairo_surface_flush(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint32_t p;
            // Rows are stride bytes apart, which may be more than 4 * width. The rectangle is not
            // checked against the picture, so callers must stay inside it; x1 and y1 are excluded.
            std::memcpy(&p, data + y * stride + x * 4, 4);
            // A pixel is one 32-bit number in the machine's byte order, with red in bits 16 to 23,
            // green in 8 to 15 and blue in 0 to 7. Each may be off by 3, so 13 accepts 10 to 16.
            n += std::abs(int(p >> 16 & 0xff) - r) <= 3 && std::abs(int(p >> 8 & 0xff) - g) <= 3 &&
                 std::abs(int(p & 0xff) - b) <= 3;
        }
    return n;
}

TEST_F(ViewTest, WritesThePreviewOfTheFixtureAtTheRequestedSize) {
    struct Case {
        std::vector<std::string> size;
        int width, height;
    };
    // Without --size the picture is 1600 x 800. The second run writes over the picture of the
    // first.
    for (const Case &c : {Case{{}, 1600, 800}, Case{{"--size", "1200x700"}, 1200, 700}}) {
        const std::string out = (dir_ / "preview.png").string();
        std::vector<std::string> args = {kBounce, "-o", out};
        args.insert(args.end(), c.size.begin(), c.size.end());
        const CommandRun run = runView(args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> png(
            cairo_image_surface_create_from_png(out.c_str()), cairo_surface_destroy);
        // When the PNG can't be read, cairo returns a surface in an error state and not null, so
        // the status has to be checked.
        ASSERT_EQ(cairo_surface_status(png.get()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(png.get()), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(png.get()), c.height);
        // Left half: the orange of the 0100 points (0.55, 0.00, 0.00 is 0111's
        // dark red). Right half: the pure red of the first-contact marker and
        // the blue and green of the segments.
        const int half = c.width / 2;
        EXPECT_GT(countColour(png.get(), 0, 0, half, c.height, 255, 128, 13), 20);
        // 0.55 * 255 is 140.25, hence 140; the green 170 below is the 0xaa of the style colour.
        EXPECT_GT(countColour(png.get(), 0, 0, half, c.height, 140, 0, 0), 20);
        EXPECT_GT(countColour(png.get(), half, 0, c.width, c.height, 255, 0, 0), 50);
        EXPECT_GT(countColour(png.get(), half, 0, c.width, c.height, 0, 0, 255), 50);
        EXPECT_GT(countColour(png.get(), half, 0, c.width, c.height, 0, 170, 0), 50);
    }
}

TEST_F(ViewTest, ADocumentWithoutLandingOrTrackStillGetsAPicture) {
    // a session quit while armed and closed by the trailer: header only
    const std::string header = firstLines(kBounce, 137) + "</Document> \n</kml> \n";
    // The first 137 lines stop before the first placemark, as the four zero counts below confirm;
    // the tags only close the document.
    const std::string doc = write("armed-only.kml", header);
    const navtrak::Document read = drawnAndRead(doc, (dir_ / "preview.png").string());
    EXPECT_EQ(read.counts, (navtrak::FeatureCounts{0, 0, 0, 0}));
}

// Coordinates no map can show are counted but not drawn; the picture is
// still made, and quickly (a grid step lost in 1e308 once looped forever).
TEST_F(ViewTest, OddCoordinatesAreLeftOutOfThePicture) {
    const std::string header = firstLines(kBounce, 137);
    auto point = [](const std::string &coordinates) {
        return "<Placemark>\n<description>0000\nt=0:0:1\ns=1\nH=1.0\n</description>\n<Point>\n"
               "<coordinates>" +
               coordinates + "</coordinates>\n</Point>\n</Placemark>\n";
    };
    // Of these four positions only the third, -1.25,47.5,3, is usable: the others have a huge
    // position, a height that is not a number, or a huge height. That leaves the one sample
    // expected below.
    const std::string line = "<Placemark><LineString><coordinates>1e300,1e300,1e300 "
                             "-1.25,47.5,nan -1.25,47.5,3 -1.251,47.5,1e300"
                             "</coordinates></LineString></Placemark>\n";
    for (const std::string odd :
         {"nan,nan,0", "1e308,1e308,0", "-1.25,95,0", "inf,-inf,0", "abc"}) {
        SCOPED_TRACE(odd);
        const std::string doc = write("odd.kml", header + point(odd) + point("-1.25,47.5,0") +
                                                     line + "</Document>\n</kml>\n");
        const navtrak::Document read = drawnAndRead(doc, (dir_ / "odd.png").string());
        // The odd point, the good point and the line make three placemarks, while only the good
        // point reaches the track. KML puts the longitude first, so in -1.25,95,0 the latitude is
        // 95, beyond the pole.
        EXPECT_EQ(read.counts.placemarks, 3);
        EXPECT_EQ(read.track.size(), 1u);
        ASSERT_EQ(read.landing.size(), 1u);
        EXPECT_EQ(read.landing[0].samples.size(), 1u);
    }
}

TEST_F(ViewTest, RefusesWhatIsNotAReadableDocumentAndWritesNothing) {
    fs::create_directories(dir_ / "folder.kml");
    struct Case {
        const char *what;
        std::string path;
        std::string where; // expected right after the path in the message
    };
    const std::vector<Case> cases = {
        {"not XML", write("notes.kml", "photo 210 at 12:03\n"), ":1: "},
        {"XML but not KML", write("page.kml", "<?xml version=\"1.0\"?>\n<html><body/></html>\n"),
         ":2: "},
        {"empty file", write("empty.kml", ""), ":1: "},
        {"a folder", (dir_ / "folder.kml").string(), ": "},
        {"no such file", (dir_ / "missing.kml").string(), ": "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = (dir_ / "preview.png").string();
        const CommandRun run = runView({c.path, "-o", out});
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.output.rfind(c.path + c.where, 0), 0u) << run.output;
        // The first line break must be the last character. For an empty output both sides would
        // equal npos, so this relies on the check of the prefix above.
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
        EXPECT_FALSE(fs::exists(out));

        navtrak::Document read;
        std::string error;
        // Called directly, the reader must refuse the same file with the same beginning of the
        // message as the program.
        EXPECT_FALSE(navtrak::readDocument(c.path, &read, &error));
        EXPECT_EQ(error.rfind(c.path + c.where, 0), 0u) << error;
    }
}

TEST_F(ViewTest, CommandLineMistakesAreExplained) {
    const std::string out = (dir_ / "preview.png").string();
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    // The messages quote the option as it was typed, -s or --size. 100x100 can be parsed and is
    // refused for its size, while 99999999999 is more than a 32-bit int holds and is refused like
    // a malformed one. A value starting with a dash, as in -800x600, still belongs to -s, and
    // "--output=" counts as having no value.
    const std::vector<Case> cases = {
        {{}, "no document named"},
        {{kBounce}, "no output picture named"},
        {{kBounce, "-o"}, "-o needs a value"},
        {{kBounce, "-o", out, "--size", "big"}, "--size big"},
        {{kBounce, "-o", out, "--size", "100x100"}, "picture size 100 x 100"},
        {{kBounce, kFirstOnGround, "-o", out}, "only one document"},
        {{kBounce, "-o", out, "--colour"}, "unknown option --colour"},
        {{kBounce, "--output"}, "--output needs a value"},
        {{kBounce, "-o", out, "-s"}, "-s needs a value"},
        {{kBounce, "-o", out, "-s", "800"}, "-s 800: expected WIDTHxHEIGHT"},
        {{kBounce, "-o", out, "-s", "800x600x"}, "-s 800x600x: expected WIDTHxHEIGHT"},
        {{kBounce, "-o", out, "-s", "99999999999x800"},
         "-s 99999999999x800: expected WIDTHxHEIGHT"},
        {{kBounce, "-o", out, "-s", "800x-600"}, "-s 800x-600: expected WIDTHxHEIGHT"},
        {{kBounce, "-o", out, "-s", "-800x600"}, "-s -800x600: expected WIDTHxHEIGHT"},
        {{kBounce, "-o", (dir_ / "preview.jpg").string()},
         "preview.jpg: navtrak-view writes PNG pictures only"},
        {{kBounce, "--output="}, "--output needs a value"},
        {{kBounce, "-o", out, "--help=yes"}, "unknown option --help"},
        {{kBounce, "--output", (dir_ / "preview").string()},
         "preview: navtrak-view writes PNG pictures only"},
    };
    for (const Case &c : cases) {
        const CommandRun run = runView(c.args);
        EXPECT_NE(run.status, 0) << c.says;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // Nothing is removed between cases, so a file left by one case also fails those after it.
        EXPECT_TRUE(fs::is_empty(dir_)) << c.says << ": something was written";
    }
}

// Each option has a short and a long form of the same meaning, and --help
// lists them.
TEST_F(ViewTest, ShortAndLongOptionsMeanTheSame) {
    const std::string out = (dir_ / "preview.png").string();
    const std::string upper = (dir_ / "PREVIEW.PNG").string();
    struct Case {
        std::vector<std::string> args;
        std::string picture;
        int width, height;
    };
    // The sizes differ from the default 1600 x 800, so an option that was ignored shows up.
    // PREVIEW.PNG needs the ending to be accepted in capitals too.
    const std::vector<Case> cases = {
        {{"-o", out, "-s", "1200x700"}, out, 1200, 700},
        {{"--output", out, "--size", "1200x700"}, out, 1200, 700},
        {{"--size", "900x600", "--output", upper}, upper, 900, 600},
        {{"--output=" + out, "--size=800x500"}, out, 800, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {kBounce};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandRun run = runView(args);
        ASSERT_EQ(run.status, 0) << run.output;
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> png(
            cairo_image_surface_create_from_png(c.picture.c_str()), cairo_surface_destroy);
        ASSERT_EQ(cairo_surface_status(png.get()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(png.get()), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(png.get()), c.height);
        // Removed so that the next case cannot pass by reading this picture.
        fs::remove(c.picture);
    }
    for (const char *asked : {"-h", "--help"}) {
        const CommandRun run = runView({asked});
        // Help is given without a document or an output, and counts as success.
        EXPECT_EQ(run.status, 0) << asked;
        for (const char *option : {"-o,--output FILE", "-s,--size WxH", "-h,--help"})
            EXPECT_NE(run.output.find(option), std::string::npos) << asked << ": " << run.output;
    }
}

// A document cut short by a crash is drawn as far as it goes, and said to be.
TEST_F(ViewTest, ATruncatedDocumentIsDrawnAndSaidSo) {
    struct Case {
        int lines;
        const char *says;
    };
    // Both numbers are line counts in the bounce fixture. 140 is three lines past the 137 of the
    // bare header, too few to complete a point, so there is no second to report.
    const std::vector<Case> cases = {
        // inside a photo placemark, after the point of s=443
        {300, "last second s=443"},
        // inside the first point, after the header and the photo styles
        {140, "no second recorded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string cut = write("cut.kml", firstLines(kBounce, c.lines));
        const std::string out = (dir_ / "preview.png").string();
        const CommandRun run = runView({cut, "-o", out});
        EXPECT_EQ(run.status, 0) << run.output;
        // The whole output is compared, so the notice must be the only thing printed. The status
        // is still 0: a truncated document is a warning and not a failure.
        EXPECT_EQ(run.output, cut +
                                  ": truncated document (cut short, as a crash leaves it), drawn "
                                  "as far as it goes: " +
                                  c.says + "\n");
        EXPECT_TRUE(fs::exists(out));
        fs::remove(out);
    }
}

} // namespace
