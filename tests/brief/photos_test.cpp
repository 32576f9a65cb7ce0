// The photos folder: which file is which photo, what the folder lacks or
// holds besides, and pictures read as PNG or JPEG by their bytes, bounded
// before anything is decoded, upright as their Exif orientation says.
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "photos.h"
#include "support.h"

namespace {

using namespace brief_test;

// The colour at (x, y) of a photo as it is printed.
struct Colour {
    int r, g, b;
};
// Makes a surface from the photo and destroys it before returning, so the caller has nothing to
// free. The point must lie inside the picture, as nothing here checks it. A null surface fails the
// test and returns black, which is neither red nor blue below, so the colour checks fail as well.
Colour colourAt(const brief::Photo &photo, int x, int y) {
    cairo_surface_t *s = brief::photoSurface(photo);
    EXPECT_TRUE(s);
    if (!s)
        return {};
    // cairo asks for a flush before its pixels are read directly, so that pending drawing has
    // reached memory.
    cairo_surface_flush(s);
    // Rows lie stride bytes apart, a figure cairo chooses. The product is taken as ptrdiff_t so
    // that it cannot overflow an int.
    const unsigned char *row =
        cairo_image_surface_get_data(s) + std::ptrdiff_t(y) * cairo_image_surface_get_stride(s);
    std::uint32_t pixel;
    // A pixel is one 32-bit word in the machine's own byte order, with red in bits 16 to 23 and
    // blue in the lowest eight: 0x00FF0000 comes out as 255, 0, 0. Copying the word keeps the
    // shifts below independent of byte order.
    std::memcpy(&pixel, row + 4 * x, 4);
    cairo_surface_destroy(s);
    return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
}

// The limits are loose because JPEG is lossy: a pure red comes back only nearly 255, 0, 0. Green
// is not looked at.
bool red(Colour c) { return c.r > 200 && c.b < 60; }
bool blue(Colour c) { return c.b > 200 && c.r < 60; }

TEST(Photo, ReadAsWhatItsBytesAre) {
    // The two large pictures show the scaling: the longer side becomes 900 and the other keeps the
    // proportion. 1800 by 600 is halved to 900 by 300, and 600 by 2400 is multiplied by 0.375 to
    // give 225 by 900.
    const struct {
        const char *what;
        std::string bytes;
        int width, height; // 0: refused
        const char *error;
    } cases[] = {
        {"PNG", pngPicture(120, 80), 120, 80, ""},
        {"JPEG", jpegPicture(120, 80), 120, 80, ""},
        {"a large PNG, made smaller", pngPicture(1800, 600), 900, 300, ""},
        {"a large JPEG, made smaller", jpegPicture(600, 2400), 225, 900, ""},
        {"text", "<html>not a picture</html>", 0, 0, "p: not a PNG or JPEG image"},
        {"empty", "", 0, 0, "p: not a PNG or JPEG image"},
        {"PNG cut short", pngPicture(120, 80).substr(0, 100), 0, 0, "p: not a readable PNG image"},
        {"PNG signature only", pngPicture(120, 80).substr(0, 8), 0, 0,
         "p: not a PNG image (no IHDR header)"},
        {"JPEG cut short", jpegPicture(120, 80).substr(0, 300), 0, 0,
         "p: not a readable JPEG image"},
        {"JPEG markers only", "\xFF\xD8\xFF\xD9", 0, 0, "p: not a readable JPEG image"},
    };
    for (const auto &c : cases) {
        brief::Photo photo;
        std::string error;
        const bool read = brief::decodePhoto("p", c.bytes, &photo, &error);
        // A width of 0 in the table stands for a refusal, so the expected result follows from it.
        EXPECT_EQ(read, c.width > 0) << c.what << ": " << error;
        if (read) {
            EXPECT_EQ(photo.width, c.width) << c.what;
            EXPECT_EQ(photo.height, c.height) << c.what;
            // Samples are taken an eighth of the width in from each side. At 120 wide that is x =
            // 15 and x = 105, far from the seam at 60, where scaling and JPEG compression mix the
            // two colours.
            EXPECT_TRUE(red(colourAt(photo, photo.width / 8, photo.height / 2))) << c.what;
            EXPECT_TRUE(blue(colourAt(photo, photo.width * 7 / 8, photo.height / 2))) << c.what;
        } else {
            // Searching backwards from position 0 can match only at the start, so this compares a
            // prefix, and the message may go on with more detail.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        }
    }
}

// A PNG's header claiming a size, the rest of the file missing: refused by
// its size before cairo would make room for its pixels.
std::string pngClaiming(unsigned width, unsigned height) {
    // The first 33 bytes are the 8-byte PNG signature and the whole IHDR chunk: 4 of length, 4 of
    // type, 13 of data and 4 of checksum. No pixel data follows, so even a size within the bounds
    // cannot give a picture.
    std::string bytes = pngPicture(4, 4).substr(0, 33);
    for (int i = 0; i < 4; ++i) {
        // PNG stores width at offset 16 and height at offset 20, highest byte first. For 20001,
        // which is 0x4E21, the four bytes written are 00 00 4E 21.
        bytes[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        bytes[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return bytes;
}

// Both bounds are inclusive: 10000 by 5000 is exactly 50000000 pixels and passes, while 10000 by
// 5001 is 50010000 and does not. The table tries each bound at its last allowed value and just
// past it.
TEST(Photo, BoundedBeforeDecoding) {
    const struct {
        const char *what;
        std::string bytes;
        bool sizeRefused;
    } cases[] = {
        {"PNG a side too wide", pngClaiming(20001, 10), true},
        {"PNG at the widest side", pngClaiming(20000, 10), false},
        {"PNG too many pixels", pngClaiming(10000, 5001), true},
        {"PNG at the most pixels", pngClaiming(10000, 5000), false},
        {"PNG of 4 billion pixels a side", pngClaiming(0xFFFFFFFF, 0xFFFFFFFF), true},
        {"JPEG a side too wide", jpegPicture(20001, 8), true},
        {"JPEG at the widest side", jpegPicture(20000, 8), false},
    };
    for (const auto &c : cases) {
        brief::Photo photo;
        std::string error;
        // The result is ignored on purpose. A header within the bounds still fails for want of
        // pixels, so only the wording of the error tells a refusal by size from another one.
        brief::decodePhoto("p", c.bytes, &photo, &error);
        EXPECT_EQ(error.find("more than 20000 on a side or 50000000 in all") != std::string::npos,
                  c.sizeRefused)
            << c.what << ": " << error;
    }
}

// Left red, right blue, stored sideways: printed as the camera was held.
TEST(Photo, UprightAsItsExifOrientationSays) {
    // Orientations 5 to 8 swap the sides, so the stored 160 by 80 is expected as 80 by 160. The
    // picture looks the same upside down in its own halves, which is why 1 and 4 expect the same
    // colours, as do 2 and 3, 5 and 6, and 7 and 8.
    const struct {
        int orientation;
        int width, height;
        // "both" marks the two edges that the seam runs into, where a sample at the middle would
        // fall on the seam. Those edges are not sampled.
        const char *top, *bottom, *left, *right; // "red", "blue", "both"
    } cases[] = {
        {1, 160, 80, "both", "both", "red", "blue"},
        {2, 160, 80, "both", "both", "blue", "red"}, // mirrored
        {3, 160, 80, "both", "both", "blue", "red"}, // half a turn
        {4, 160, 80, "both", "both", "red", "blue"}, // flipped
        {5, 80, 160, "red", "blue", "both", "both"}, // transposed
        {6, 80, 160, "red", "blue", "both", "both"}, // a quarter turn clockwise
        {7, 80, 160, "blue", "red", "both", "both"},
        {8, 80, 160, "blue", "red", "both", "both"}, // a quarter turn anticlockwise
    };
    for (const auto &c : cases) {
        brief::Photo photo;
        std::string error;
        ASSERT_TRUE(brief::decodePhoto("p", jpegPicture(160, 80, c.orientation), &photo, &error))
            << error;
        EXPECT_EQ(photo.width, c.width) << c.orientation;
        EXPECT_EQ(photo.height, c.height) << c.orientation;
        // Any word other than "red" is taken as blue, so "both" must not get here; the branch on
        // c.top sees to that.
        const auto is = [](const char *what, Colour colour) {
            return std::string(what) == "red" ? red(colour) : blue(colour);
        };
        if (std::string(c.top) != "both") {
            // Eight pixels in from the edge is well inside one colour: for an upright 80 by 160
            // the samples are (40, 8) and (40, 152).
            EXPECT_TRUE(is(c.top, colourAt(photo, photo.width / 2, 8))) << c.orientation;
            EXPECT_TRUE(is(c.bottom, colourAt(photo, photo.width / 2, photo.height - 8)))
                << c.orientation;
        } else {
            EXPECT_TRUE(is(c.left, colourAt(photo, 8, photo.height / 2))) << c.orientation;
            EXPECT_TRUE(is(c.right, colourAt(photo, photo.width - 8, photo.height / 2)))
                << c.orientation;
        }
    }
}

// ---- The folder -------------------------------------------------------------

class PhotoFolder : public ::testing::Test {
protected:
    // The route has photos 21 and 35 and the gates SP, TP1 and FP, but only TP1 and FP are
    // checkpoints. SP is thus a gate without a photo, which the warnings test relies on. The
    // folder is made here because writeFile creates no folders.
    void SetUp() override {
        fs::create_directories(folder_ / "photos");
        route_.photos = {{21, {45, 5}, 1}, {35, {45.1, 5}, 2}};
        route_.gates = {{"SP", {45, 5}, 3}, {"TP1", {45, 6}, 4}, {"FP", {46, 6}, 5}};
        task_.checkpoints = {{"TP1", judge::Truth::Correct, 6}, {"FP", judge::Truth::Incorrect, 7}};
    }
    void add(const std::string &name, const std::string &bytes) {
        writeFile(folder_ / "photos" / name, bytes);
    }
    // Clears the messages first, so that a test can collect twice and see only the second run's,
    // as BoundsTheFolder does.
    bool collect() {
        warnings_.clear();
        error_.clear();
        return brief::collectPhotos(task_, route_, (folder_ / "photos").string(), &set_, &warnings_,
                                    &error_);
    }
    // Joins the warnings one to a line, so a single comparison checks their wording, number and
    // order, and an empty string means there were none.
    std::string warnings() const {
        std::string all;
        for (const std::string &w : warnings_)
            all += w + "\n";
        return all;
    }
    std::string where() const { return (folder_ / "photos").string() + ": warning: "; }
    Folder folder_;
    judge::Task task_;
    judge::Route route_;
    brief::PhotoSet set_;
    std::vector<std::string> warnings_;
    std::string error_;
};

// Case is ignored in both the name and the extension. The label is the route's own spelling, while
// file keeps the name as it is on disk.
TEST_F(PhotoFolder, EachFileIsItsPhotoWhateverTheCaseOfItsName) {
    add("21.png", pngPicture(40, 30));
    add("35.JPG", jpegPicture(40, 30));
    add("tp1.Png", pngPicture(40, 30));
    add("FP.jpeg", jpegPicture(40, 30));
    ASSERT_TRUE(collect()) << error_;
    EXPECT_EQ(warnings(), "");
    ASSERT_EQ(set_.enRoute.size(), 2u);
    EXPECT_EQ(set_.enRoute[0].label, "21");
    EXPECT_EQ(set_.enRoute[0].file, "21.png");
    EXPECT_EQ(set_.enRoute[1].file, "35.JPG");
    ASSERT_EQ(set_.checkpoints.size(), 2u);
    EXPECT_EQ(set_.checkpoints[0].label, "TP1");
    EXPECT_EQ(set_.checkpoints[0].file, "tp1.Png");
    EXPECT_EQ(set_.checkpoints[1].file, "FP.jpeg");
    for (const auto *kind : {&set_.enRoute, &set_.checkpoints})
        for (const brief::BriefPhoto &p : *kind)
            EXPECT_TRUE(p.photo) << p.label;
}

// As the task may write them: in any order and case.
TEST_F(PhotoFolder, CheckpointsInFlyingOrderNamedAsTheRouteNamesThem) {
    // The task lists FP first, yet TP1 is expected first, because the order comes from the route's
    // gates.
    task_.checkpoints = {{"fp", judge::Truth::Correct, 6}, {"Tp1", judge::Truth::Correct, 7}};
    add("TP1.png", pngPicture(40, 30));
    ASSERT_TRUE(collect()) << error_;
    ASSERT_EQ(set_.checkpoints.size(), 2u);
    EXPECT_EQ(set_.checkpoints[0].label, "TP1");
    EXPECT_EQ(set_.checkpoints[0].file, "TP1.png");
    EXPECT_EQ(set_.checkpoints[1].label, "FP");
}

// The whole text is compared, so the order counts too: first the entries that are not shown,
// sorted by name with capitals before small letters, then the photos without a file, en-route ones
// before checkpoints. None of this makes collecting fail.
TEST_F(PhotoFolder, WarnsOfWhatIsMissingAndWhatIsNoPhotoOfTheTask) {
    add("21.png", pngPicture(40, 30));
    add("77.png", pngPicture(40, 30));  // the route has no photo 77
    add("SP.png", pngPicture(40, 30));  // SP is no checkpoint of this task
    add("notes.txt", "bring a pencil"); // not a photo's name at all
    add("021.png", pngPicture(40, 30)); // a leading zero names no photo
    add("35.gif", "GIF89a");            // nor does another kind of picture
    fs::create_directories(folder_ / "photos/old");
    ASSERT_TRUE(collect()) << error_;
    const std::string w = where();
    EXPECT_EQ(
        warnings(),
        w + "021.png: not a photo of the route (N.png, N.jpg, SP.png, TP1.png ...); not shown\n" +
            w +
            "35.gif: not a photo of the route (N.png, N.jpg, SP.png, TP1.png ...); not shown\n" +
            w + "77.png: the route has no photo 77; not shown\n" + w +
            "SP.png: SP is not a checkpoint of the task; not shown\n" + w +
            "notes.txt: not a photo of the route (N.png, N.jpg, SP.png, TP1.png ...); not shown\n" +
            w + "old: not a photo of the route (N.png, N.jpg, SP.png, TP1.png ...); not shown\n" +
            w + "no file for photo 35 (35.png or 35.jpg); its frame is left blank\n" + w +
            "no file for photo TP1 (TP1.png or TP1.jpg); its frame is left blank\n" + w +
            "no file for photo FP (FP.png or FP.jpg); its frame is left blank\n");
    EXPECT_TRUE(set_.enRoute[0].photo);
    EXPECT_FALSE(set_.enRoute[1].photo);
    // A photo without a file keeps its place in the set, with an empty file name and no picture.
    EXPECT_EQ(set_.enRoute[1].file, "");
    EXPECT_FALSE(set_.checkpoints[0].photo);
}

TEST_F(PhotoFolder, TwoFilesOfOnePhotoShowTheFirstByName) {
    // The PNG is written first, so the JPEG can win only by its name: "21.jpg" sorts before
    // "21.png".
    add("21.png", pngPicture(40, 30));
    add("21.jpg", jpegPicture(40, 30));
    ASSERT_TRUE(collect()) << error_;
    EXPECT_NE(warnings().find(where() + "photo 21 has two files, 21.jpg and 21.png; 21.jpg is "
                                        "shown\n"),
              std::string::npos)
        << warnings();
    EXPECT_EQ(set_.enRoute[0].file, "21.jpg");
}

// A stray name only earns a warning, but a file that bears a photo's name and cannot be decoded
// stops the whole collection.
TEST_F(PhotoFolder, RefusesAPhotoThatIsNoPicture) {
    add("21.png", pngPicture(40, 30));
    add("35.jpg", "this was meant to be a bridge");
    EXPECT_FALSE(collect());
    EXPECT_EQ(error_, (folder_ / "photos/35.jpg").string() + ": not a PNG or JPEG image");
}

TEST_F(PhotoFolder, RefusesAPhotoFileTooLargeToRead) {
    std::string bytes = pngPicture(40, 30);
    // The file still begins as a good PNG and is padded with zero bytes to one past the limit, so
    // its size is the reason for the refusal.
    bytes.resize(brief::kMaxPhotoBytes + 1);
    add("21.png", bytes);
    EXPECT_FALSE(collect());
    EXPECT_EQ(error_.rfind((folder_ / "photos/21.png").string() + ": ", 0), 0u) << error_;
    EXPECT_NE(error_.find("too large"), std::string::npos) << error_;
}

// A folder named as a photo is no photo, whatever failure the system last
// reported.
TEST_F(PhotoFolder, RefusesAFolderNamedAsAPhoto) {
    fs::create_directories(folder_ / "photos/21.png");
    // Leaves a stale error code behind, which must not find its way into the message: a folder is
    // reported as "not a file", not as a denied permission.
    errno = EACCES;
    brief::Photo photo;
    EXPECT_FALSE(brief::readPhoto((folder_ / "photos/21.png").string(), &photo, &error_));
    EXPECT_EQ(error_, (folder_ / "photos/21.png").string() + ": not a file");
    EXPECT_FALSE(collect());
    EXPECT_EQ(error_, (folder_ / "photos/21.png").string() + ": not a file");
}

TEST_F(PhotoFolder, BoundsTheFolder) {
    // The files are empty and name no photo, yet they count. Exactly kMostPhotoFiles are accepted,
    // with warnings, and one more is refused.
    for (std::size_t i = 0; i < brief::kMostPhotoFiles; ++i)
        add("x" + std::to_string(i), "");
    EXPECT_TRUE(collect()) << error_;
    add("one-more", "");
    EXPECT_FALSE(collect());
    EXPECT_EQ(error_,
              (folder_ / "photos").string() + ": more than 1000 files in the photos folder");
}

TEST_F(PhotoFolder, RefusesAFolderThatIsNone) {
    fs::remove_all(folder_ / "photos");
    EXPECT_FALSE(collect());
    // The reason in brackets is left out of the comparison, since the system words it.
    EXPECT_EQ(error_.rfind((folder_ / "photos").string() + ": cannot read the photos folder (", 0),
              0u)
        << error_;
}

TEST_F(PhotoFolder, WithoutAFolderEveryFrameIsBlank) {
    // Passing no folder at all differs from passing one that lacks files: the frames are blank in
    // both cases, but here nobody is warned.
    ASSERT_TRUE(brief::collectPhotos(task_, route_, std::nullopt, &set_, &warnings_, &error_));
    EXPECT_EQ(set_.enRoute.size(), 2u);
    EXPECT_EQ(set_.checkpoints.size(), 2u);
    EXPECT_FALSE(set_.enRoute[0].photo);
    EXPECT_TRUE(warnings_.empty());
}

} // namespace
