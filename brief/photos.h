// The photos of the briefing: the organiser's pictures, read from a folder
// and made ready to print.
//
// The folder holds one file per photo: N.png or N.jpg (N.jpeg) for en-route
// photo N, SP.png, TP1.png ... for the checkpoint photo of that gate, names
// matched case-blind. A file is read as a PNG (with cairo) or a JPEG (with
// libjpeg) by what its bytes are, whatever its extension, and refused when
// it is neither; its size, its pixels and, for a JPEG, its scans and memory
// are bounded before anything is decoded. What is printed is the picture
// upright (as its Exif orientation says), at most kPhotoSide pixels on its
// long side, kept as JPEG bytes that the PDF embeds as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "model.h"

namespace brief {

// Largest photo file read.
inline constexpr std::size_t kMaxPhotoBytes = 32u << 20;
// Largest photo decoded: a side of 20,000 pixels, 50 million pixels in all
// (a 48-megapixel camera's pictures).
inline constexpr long long kMaxPhotoSide = 20000;
inline constexpr long long kMaxPhotoPixels = 50'000'000;
// A progressive JPEG may hold any number of scans, each a pass over the
// whole picture: a camera writes about ten.
inline constexpr int kMostJpegScans = 500;
// The memory libjpeg may take for one picture.
inline constexpr long kJpegMemory = 512L << 20;
// The long side of a photo as printed: about 250 dots per inch in its frame.
inline constexpr int kPhotoSide = 900;
// The entries of a photos folder looked at.
inline constexpr std::size_t kMostPhotoFiles = 1000;

// A photo ready to print.
struct Photo {
    int width = 0, height = 0;
    std::string jpeg{};
};

// The photo in the PNG or JPEG bytes, named path in messages. False with
// "PATH: what is wrong" in *error.
bool decodePhoto(const std::string &path, const std::string &bytes, Photo *photo,
                 std::string *error);

// The same from the file at path.
bool readPhoto(const std::string &path, Photo *photo, std::string *error);

// The picture of photo for cairo, its JPEG bytes attached so that a PDF
// embeds them as they are. The caller destroys it; null if it cannot be made.
cairo_surface_t *photoSurface(const Photo &photo);

struct BriefPhoto {
    std::string label{}; // the photo's number, or its gate's name
    std::string file{};  // the file of the folder shown, "" when none is
    std::optional<Photo> photo{};
};

struct PhotoSet {
    std::vector<BriefPhoto> enRoute{};     // the route's photos, by number
    std::vector<BriefPhoto> checkpoints{}; // the task's checkpoints, in flying order
};

// The photos of task over route from folder; without a folder, every photo
// is left blank. *warnings gets a line "FOLDER: warning: ..." for each photo
// the folder lacks, each file of the folder that is none of them, and each
// photo with two files. False with "PATH: what is wrong" in *error when the
// folder cannot be read or a photo's file is not an image.
bool collectPhotos(const judge::Task &task, const judge::Route &route,
                   const std::optional<std::string> &folder, PhotoSet *set,
                   std::vector<std::string> *warnings, std::string *error);

} // namespace brief
