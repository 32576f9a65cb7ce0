// The screen pictures: what the plug-in drew in a frame, read back from the
// PNG file pixel by pixel.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "folder_test.h"
#include "screens.h"

namespace {

namespace fs = std::filesystem;
using sim::DrawOp;
namespace screens = sim::screens;

constexpr int kW = screens::kDefaultWidth;
constexpr int kH = screens::kDefaultHeight;

DrawOp box(int left, int top, int right, int bottom) {
    DrawOp op;
    op.kind = DrawOp::Kind::DarkBox;
    op.left = left;
    op.top = top;
    op.right = right;
    op.bottom = bottom;
    return op;
}

DrawOp string(float r, float g, float b, int x, int y, std::string text) {
    DrawOp op;
    op.kind = DrawOp::Kind::String;
    op.rgb[0] = r;
    op.rgb[1] = g;
    op.rgb[2] = b;
    op.x = x;
    op.y = y;
    op.text = std::move(text);
    return op;
}

struct Rgb {
    int r, g, b;
};

// A PNG read back with cairo; pixels addressed in the simulator's
// coordinates (y upwards from the bottom row).
class Picture {
public:
    explicit Picture(const std::string &path)
        : surface_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
    bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_.get()); }
    int height() const { return cairo_image_surface_get_height(surface_.get()); }
    // The pixel whose lower left corner is (x, y) in the simulator's pixels.
    Rgb at(int x, int y) const { return atRow(x, height() - 1 - y); }
    Rgb atRow(int x, int row) const {
        cairo_surface_flush(surface_.get());
        const unsigned char *data = cairo_image_surface_get_data(surface_.get());
        const int stride = cairo_image_surface_get_stride(surface_.get());
        std::uint32_t p;
        std::memcpy(&p, data + row * stride + x * 4, 4);
        return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
    }

private:
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
};

// The background at a row, as the screens promise it (gradient from the top
// row to the bottom row).
Rgb sky(int y) {
    const double t = (kH - 1 - y + 0.5) / kH;
    auto c = [t](int i) {
        return int(std::lround(
            255 * (screens::kSkyTop[i] + (screens::kSkyBottom[i] - screens::kSkyTop[i]) * t)));
    };
    return {c(0), c(1), c(2)};
}

bool near(Rgb a, Rgb b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

Rgb darkened(Rgb c, int boxes) {
    const double f = std::pow(1 - screens::kDarkBoxAlpha, boxes);
    return {int(std::lround(c.r * f)), int(std::lround(c.g * f)), int(std::lround(c.b * f))};
}

// GCC 12 and later, at -O3, report a false -Wrestrict inside std::string
// operator+ (GCC bugs 105329 and 105651).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string show(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

class ScreensTest : public FolderTest {
protected:
    Picture render(const std::vector<DrawOp> &draws, int width = kW, int height = kH) {
        const std::string path = (dir_ / "frame.png").string();
        std::string error;
        EXPECT_TRUE(screens::writePng(draws, width, height, path, &error)) << error;
        return Picture(path);
    }
};

TEST_F(ScreensTest, BackgroundIsTheDocumentedGradientAtTheScreenSize) {
    const Picture p = render({});
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.width(), 1280);
    EXPECT_EQ(p.height(), 1024);
    for (int y : {0, 300, 700, 1023})
        EXPECT_TRUE(near(p.at(640, y), sky(y))) << "y " << y << ": " << show(p.at(640, y));
    // lighter at the bottom, as a dim sky towards the horizon
    EXPECT_GT(p.at(0, 0).b, p.at(0, 1023).b);
}

// Each box and the pixels (x, y, in the simulator's coordinates) that must be
// inside or outside it.
struct BoxCase {
    const char *what;
    std::vector<DrawOp> draws;
    struct Probe {
        int x, y, boxes; // boxes covering the pixel
    };
    std::vector<Probe> probes;
};

TEST_F(ScreensTest, DarkBoxesCoverTheirRectangleWithYGrowingUpwards) {
    const std::vector<BoxCase> cases = {
        {"status window",
         {box(10, 30, 90, 2)},
         {{10, 2, 1},
          {89, 29, 1},
          {50, 15, 1},
          {9, 15, 0},
          {90, 15, 0},
          {50, 30, 0},
          {50, 1, 0},
          // where the box would be if y grew downwards
          {50, 1024 - 15, 0}}},
        {"reversed edges are normalised",
         {box(90, 2, 10, 30)},
         {{50, 15, 1}, {50, 1024 - 15, 0}, {95, 15, 0}}},
        {"About page: three boxes over one another",
         {box(10, 1000, 1000, 10), box(11, 999, 1001, 9), box(9, 1001, 1002, 11)},
         {{500, 500, 3},
          {1000, 500, 2},
          {1001, 500, 1},
          {1002, 500, 0},
          {500, 9, 1},
          {500, 1000, 1},
          {500, 1001, 0}}},
        {"box partly off the screen",
         {box(-100, 2000, 20, 1000)},
         {{0, 1023, 1}, {19, 1000, 1}, {20, 1010, 0}, {10, 999, 0}}},
        {"huge coordinates",
         {box(-2000000000, 2000000000, 2000000000, -2000000000)},
         {{0, 0, 1}, {1279, 1023, 1}, {640, 512, 1}}},
        {"empty box",
         {box(100, 100, 100, 100), box(200, 300, 300, 300)},
         {{100, 100, 0}, {250, 299, 0}, {250, 300, 0}}},
    };
    for (const BoxCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Picture p = render(c.draws);
        ASSERT_TRUE(p.ok());
        for (const auto &probe : c.probes) {
            const Rgb want = darkened(sky(probe.y), probe.boxes);
            EXPECT_TRUE(near(p.at(probe.x, probe.y), want))
                << "at (" << probe.x << ", " << probe.y << ") " << show(p.at(probe.x, probe.y))
                << ", want " << show(want) << " (" << probe.boxes << " boxes)";
        }
    }
}

// The pixels of the picture within [x0, x1) x [y0, y1) (simulator
// coordinates) that have exactly colour c, give or take rounding.
int countColour(const Picture &p, int x0, int y0, int x1, int y1, Rgb c) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(p.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width(), x1); ++x)
            n += near(p.at(x, y), c, 3);
    return n;
}

int countNotBackground(const Picture &p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(p.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width(), x1); ++x)
            n += !near(p.at(x, y), sky(y), 3) && !near(p.at(x, y), darkened(sky(y), 1), 3);
    return n;
}

TEST_F(ScreensTest, StringsAreDrawnInTheirColourFromTheirBaselineUpwards) {
    const Rgb orange{230, 51, 0};  // (0.9, 0.2, 0.0)
    const Rgb cyan{153, 230, 230}; // (0.6, 0.9, 0.9)
    const Picture p = render({box(10, 30, 90, 2), string(0.9f, 0.2f, 0.0f, 13, 8, "rec 0:5:7"),
                              string(0.6f, 0.9f, 0.9f, 600, 700, "MMMMHHHH")});
    ASSERT_TRUE(p.ok());
    // The glyphs stand on the baseline, inside a line's height above it.
    EXPECT_GT(countColour(p, 13, 8, 90, 8 + 11, orange), 30);
    EXPECT_EQ(countNotBackground(p, 0, 0, 1280, 6), 0) << "nothing far below the baseline";
    EXPECT_GT(countColour(p, 600, 700, 700, 712, cyan), 60);
    // Capitals have no descenders: nothing under the baseline, nothing left of x.
    EXPECT_EQ(countNotBackground(p, 590, 690, 700, 700), 0);
    EXPECT_EQ(countNotBackground(p, 580, 695, 600, 715), 0);
    // Fixed width: eight characters of 6 pixels, not more than 8 each.
    EXPECT_GT(countNotBackground(p, 640, 700, 660, 712), 0);
    EXPECT_EQ(countNotBackground(p, 670, 690, 760, 720), 0);
    // flipped: nothing where a y-downwards drawing would have put them
    EXPECT_EQ(countNotBackground(p, 590, 1024 - 715, 700, 1024 - 690), 0);
}

TEST_F(ScreensTest, AnyTextAndColourIsDrawnWithoutFailing) {
    const std::vector<DrawOp> draws = {
        string(0.6f, 0.9f, 0.9f, 20, 850, "activer l onglet \xc2\xb4 NAVTRAK \xc2\xaa puis"),
        string(1, 1, 1, 20, 500, "bad \xff\xfe\xc3 bytes \xe2\x82"),
        string(1, 1, 1, 20, 400, ""),
        string(1, 1, 1, 20, 300, std::string(5000, 'x')),
        string(1, 1, 1, 20, 200, "\x01\x02\t\n\r control"),
        string(1, 1, 1, 2000000000, -2000000000, "far away"),
        string(1, 1, 1, -2000000000, 100, "far left"),
        string(5.0f, -3.0f, NAN, 20, 100, "colour out of range"),
    };
    const Picture p = render(draws);
    ASSERT_TRUE(p.ok());
    // the invalid bytes are replaced, the rest of the string still drawn
    EXPECT_GT(countNotBackground(p, 20, 500, 200, 511), 40);
    // the colour is clamped to (1, 0, 0): red text
    EXPECT_GT(countColour(p, 20, 100, 200, 112, Rgb{255, 0, 0}), 20);
    EXPECT_EQ(screens::validUtf8("a\xff"
                                 "b"),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(screens::validUtf8("\xc2\xb4"), "\xc2\xb4");
}

TEST_F(ScreensTest, OtherSizesAreHonoured) {
    const Picture p = render({box(0, 100, 100, 0)}, 320, 200);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.width(), 320);
    EXPECT_EQ(p.height(), 200);
    EXPECT_LT(p.at(50, 50).b, p.at(200, 50).b); // bottom left is under the box
}

TEST_F(ScreensTest, FailuresNameTheFileAndLeaveNothingBehind) {
    struct Case {
        const char *what;
        std::string path;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"missing folder", (dir_ / "no-such-folder" / "frame.png").string(), kW, kH},
        {"a folder in the way", dir_.string(), kW, kH},
        {"zero width", (dir_ / "zero.png").string(), 0, kH},
        {"negative height", (dir_ / "negative.png").string(), kW, -5},
        {"absurd size", (dir_ / "huge.png").string(), 100000, 100000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(screens::writePng({box(1, 2, 3, 4)}, c.width, c.height, c.path, &error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
    // nothing but the folder we made is left: no picture, no temporary file
    std::vector<fs::path> left;
    for (const auto &entry : fs::directory_iterator(dir_))
        left.push_back(entry.path());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(ScreensTest, AnExistingPictureIsReplacedWhole) {
    const std::string path = (dir_ / "frame.png").string();
    std::string error;
    ASSERT_TRUE(screens::writePng({}, 64, 64, path, &error)) << error;
    ASSERT_TRUE(screens::writePng({box(0, 64, 64, 0)}, 32, 16, path, &error)) << error;
    const Picture p(path);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.width(), 32);
    EXPECT_EQ(p.height(), 16);
    int files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir_))
        ++files;
    EXPECT_EQ(files, 1) << "no temporary file is left beside the picture";
}

} // namespace
