/*
 * Turns the photo files of a folder into upright JPEGs no larger than the briefing needs, each in
 * the slot of the photo it is named after. collectPhotos makes the slots and matches the names;
 * each match goes through readPhoto, which decodes the file, turns and shrinks the picture and
 * encodes it again. photoSurface later decodes that JPEG for drawing and attaches its bytes to the
 * surface. libjpeg reports failure by a jump and cairo by a status, and on the reading path both
 * end as text in *error. Picture sizes are checked from the header, before pixels are decoded.
 */
#include "photos.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <jpeglib.h>

#include "files.h"
#include "names.h"

namespace brief {

namespace {

// cairo's RGB24 pixels are 32-bit words 0x00RRGGBB in the machine's order:
// libjpeg-turbo reads and writes them as they lie in memory.
constexpr J_COLOR_SPACE kCairoPixels =
    std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// ---- JPEG -------------------------------------------------------------------
//
// libjpeg reports an error by calling error_exit, which must not return:
// it jumps back to the setjmp of the function that called libjpeg. Those
// functions therefore hold no C++ object of their own, and what they change
// after setjmp and read after the jump is volatile.

struct JpegFailure {
    // libjpeg keeps pointers to this struct's members, so it must outlive the codec object it was
    // prepared for.
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    // Valid only while the function that called setjmp is still running.
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64];
};

// Works only after prepare has stored the pointer in client_data.
JpegFailure *failureOf(j_common_ptr cinfo) {
    return static_cast<JpegFailure *>(cinfo->client_data);
}

[[noreturn]] void jpegFailed(j_common_ptr cinfo) {
    // The text is formatted before the jump, because the codec object is destroyed on landing.
    JpegFailure *failure = failureOf(cinfo);
    (*cinfo->err->format_message)(cinfo, failure->message);
    std::longjmp(failure->jump, 1);
}

// A warning (corrupt data, a file cut short) refuses the picture rather than
// printing it with grey where the data was missing.
void jpegMessage(j_common_ptr cinfo, int level) {
    // libjpeg gives warnings the level -1 and trace messages 0 or more; the latter are ignored.
    if (level < 0)
        jpegFailed(cinfo);
}

// libjpeg calls this while it decodes. A small progressive file can hold very many scans, each
// costing a pass over the picture, so their number is bounded. The cast to a decompressor holds
// because only decodeJpeg sets cinfo.progress.
void jpegProgress(j_common_ptr cinfo) {
    const auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMostJpegScans) {
        JpegFailure *failure = failureOf(cinfo);
        std::snprintf(failure->message, sizeof failure->message, "more than %d progressive scans",
                      kMostJpegScans);
        std::longjmp(failure->jump, 1);
    }
}

// Must run before jpeg_create_decompress or jpeg_create_compress, which can already fail. Both
// clear the struct but keep err and client_data, which is why those two can be set here and
// progress cannot.
void prepare(JpegFailure *failure, j_common_ptr cinfo) {
    cinfo->err = jpeg_std_error(&failure->manager);
    failure->manager.error_exit = jpegFailed;
    failure->manager.emit_message = jpegMessage;
    failure->progress.progress_monitor = jpegProgress;
    failure->message[0] = '\0';
    cinfo->client_data = failure;
}

// The bytes 01 12 read as 0x0112 when big and 0x1201 when not. The caller makes sure both bytes
// exist.
unsigned read16(const unsigned char *p, bool big) {
    return big ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

unsigned long read32(const unsigned char *p, bool big) {
    return big ? (unsigned long)read16(p, true) << 16 | read16(p + 2, true)
               : (unsigned long)read16(p + 2, false) << 16 | read16(p, false);
}

// The orientation tag (1 to 8) of an Exif APP1 block, 1 when it has none.
int exifOrientation(const unsigned char *data, unsigned long size) {
    // The 14 bytes are the 6 of the Exif mark and the 8 of the TIFF header, so the byte order and
    // the directory offset can be read below without another check.
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const unsigned char *tiff = data + 6;
    const unsigned long length = size - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    const unsigned long ifd = read32(tiff + 4, big);
    // The offset comes from the file and can be any 32-bit value. It is compared before the
    // subtraction, so length - ifd cannot wrap; the 2 bytes hold the entry count.
    if (ifd > length || length - ifd < 2)
        return 1;
    const unsigned entries = read16(tiff + ifd, big);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries are 12 bytes each after the 2-byte count: tag at 0, type at 2, count at 4, value
        // at 8. Entry 3 starts at ifd + 38.
        const unsigned long at = ifd + 2 + 12ul * i;
        // The entry count is not trusted: a list that runs past the block ends the search as if
        // there were no tag.
        if (at + 12 > length)
            return 1;
        // Type 3 is a 16-bit number, which sits in the first two bytes of the value field in
        // either byte order.
        if (read16(tiff + at, big) == 0x0112 && read16(tiff + at + 2, big) == 3) {
            const unsigned value = read16(tiff + at + 8, big);
            // A value outside 1 to 8 counts as upright.
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// Decodes the JPEG in data into a new RGB24 surface, scaled down by libjpeg
// as far as it keeps at least kPhotoSide on the long side. Null with the
// reason in failure->message.
cairo_surface_t *decodeJpeg(const unsigned char *data, std::size_t size, JpegFailure *failure,
                            int *orientation) {
    jpeg_decompress_struct cinfo;
    prepare(failure, reinterpret_cast<j_common_ptr>(&cinfo));
    cairo_surface_t *volatile surface = nullptr;
    // setjmp returns 0 at first; each failure below, libjpeg's or this function's own, comes back
    // here with 1, so the decoder and any surface already made are freed in one place.
    if (setjmp(failure->jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (surface)
            cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    // Set after the create call, which would have cleared them.
    cinfo.progress = &failure->progress;
    cinfo.mem->max_memory_to_use = kJpegMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // libjpeg skips APP1 blocks unless told to keep them, so this must come before the header is
    // read; 0xFFFF covers the longest block a JPEG can hold.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    const long long w = cinfo.image_width, h = cinfo.image_height;
    // Only the header has been read here, so a huge picture is refused before memory is taken for
    // its pixels.
    if (w > kMaxPhotoSide || h > kMaxPhotoSide || w * h > kMaxPhotoPixels) {
        std::snprintf(failure->message, sizeof failure->message,
                      "%lld x %lld pixels, more than %lld on a side or %lld in all", w, h,
                      kMaxPhotoSide, kMaxPhotoPixels);
        std::longjmp(failure->jump, 1);
    }
    // libjpeg does not convert CMYK to RGB. Refusing it here gives a message that says what to do
    // instead of libjpeg's own.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::snprintf(failure->message, sizeof failure->message,
                      "a CMYK JPEG, which is printed in RGB only: save it as RGB");
        std::longjmp(failure->jump, 1);
    }
    *orientation = 1;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            *orientation = exifOrientation(m->data, m->data_length);
    // Reading the header sets the output settings to their defaults, so these choices have to
    // follow it.
    cinfo.out_color_space = kCairoPixels;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    // Takes the strongest reduction that still leaves kPhotoSide. A long side of 5 times
    // kPhotoSide would fall to about 0.6 of it with 8, so 4 is taken and leaves 1.25; upright does
    // the rest.
    for (unsigned denom = 8; denom > 1; denom /= 2)
        if (std::max(w, h) / denom >= kPhotoSide) {
            cinfo.scale_denom = denom;
            break;
        }
    jpeg_start_decompress(&cinfo);
    // The output size is known only once decompression has started, as it depends on the scale.
    // cairo returns an error surface rather than null, so its status has to be asked.
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(cinfo.output_width),
                                         int(cinfo.output_height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::snprintf(failure->message, sizeof failure->message, "%s",
                      cairo_status_to_string(cairo_surface_status(surface)));
        std::longjmp(failure->jump, 1);
    }
    // cairo requires a flush before its pixels are touched directly and mark_dirty after they were
    // changed.
    cairo_surface_flush(surface);
    unsigned char *pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // libjpeg advances output_scanline itself. Each row is decoded straight into the surface at
    // its stride, which cairo chooses and which need not equal the width times 4.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + std::ptrdiff_t(stride) * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    cairo_surface_mark_dirty(surface);
    // The caller owns the surface and must destroy it.
    return surface;
}

// The room a JPEG is encoded into: more than the raw pixels, which a
// JPEG of them never needs.
std::size_t jpegRoom(int width, int height) {
    // The width is made a size_t first, so the product is not computed in int. 1000 x 750 gives
    // 3,000,000 bytes plus 65,536 for the headers.
    return std::size_t(width) * std::size_t(height) * 4 + 65536;
}

// libjpeg calls these two hooks without testing them for null, so they must exist; encodeJpeg has
// already set up the buffer and reads the count itself.
void jpegStart(j_compress_ptr) {}
void jpegEnd(j_compress_ptr) {}
// Called when the room is used up. The buffer cannot grow, so the encoding ends here through the
// jump and never returns to libjpeg.
boolean jpegFull(j_compress_ptr cinfo) {
    JpegFailure *failure = failureOf(reinterpret_cast<j_common_ptr>(cinfo));
    std::snprintf(failure->message, sizeof failure->message, "the picture does not fit its room");
    std::longjmp(failure->jump, 1);
}

// Encodes an RGB24 surface as a JPEG into the room of out (its size), and
// sets *used to the bytes it took. False with the reason in
// failure->message.
bool encodeJpeg(cairo_surface_t *surface, JpegFailure *failure, unsigned char *out,
                std::size_t room, std::size_t *used) {
    jpeg_compress_struct cinfo;
    jpeg_destination_mgr destination;
    destination.next_output_byte = out;
    destination.free_in_buffer = room;
    destination.init_destination = jpegStart;
    destination.empty_output_buffer = jpegFull;
    destination.term_destination = jpegEnd;
    prepare(failure, reinterpret_cast<j_common_ptr>(&cinfo));
    if (setjmp(failure->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &destination;
    cinfo.image_width = JDIMENSION(cairo_image_surface_get_width(surface));
    cinfo.image_height = JDIMENSION(cairo_image_surface_get_height(surface));
    // Four bytes a pixel, one of them unused. This and the colour space must be set before
    // jpeg_set_defaults, which derives the file's own colour settings from them.
    cinfo.input_components = 4;
    cinfo.in_color_space = kCairoPixels;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 88, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    cairo_surface_flush(surface);
    unsigned char *pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pixels + std::ptrdiff_t(stride) * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes the last bytes, so free_in_buffer is final only after this; the bytes used are the
    // room less what is left.
    jpeg_finish_compress(&cinfo);
    *used = room - destination.free_in_buffer;
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- PNG --------------------------------------------------------------------

struct PngBytes {
    const std::string *bytes;
    // The reading position; readPng keeps it at or below the size of bytes.
    std::size_t at = 0;
};

cairo_status_t readPng(void *closure, unsigned char *data, unsigned int length) {
    auto *source = static_cast<PngBytes *>(closure);
    // Compared by subtraction, which cannot wrap since at never passes the size. cairo needs
    // exactly length bytes, so a file cut short is an error and not a shorter read.
    if (source->bytes->size() - source->at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->bytes->data() + source->at, length);
    source->at += length;
    return CAIRO_STATUS_SUCCESS;
}

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The PNG's size from its header, read before cairo decodes anything.
bool pngSize(const std::string &bytes, long long *w, long long *h, std::string *why) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    // The 33 bytes are the 8 of the signature and the 25 of the IHDR chunk: length 4, type 4, data
    // 13, checksum 4. That puts the type at 12, the width at 16 and the height at 20, both
    // big-endian. The signature itself is compared in decodePhoto.
    if (bytes.size() < 33 || std::memcmp(b + 12, "IHDR", 4) != 0) {
        *why = "not a PNG image (no IHDR header)";
        return false;
    }
    *w = static_cast<long long>(read32(b + 16, true));
    *h = static_cast<long long>(read32(b + 20, true));
    return true;
}

Surface decodePng(const std::string &bytes, std::string *why) {
    long long w = 0, h = 0;
    if (!pngSize(bytes, &w, &h, why))
        return nullptr;
    // The sides come straight from the file, so they are bounded before cairo allocates a surface
    // for them.
    if (w < 1 || h < 1 || w > kMaxPhotoSide || h > kMaxPhotoSide || w * h > kMaxPhotoPixels) {
        *why = std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
               std::to_string(kMaxPhotoSide) + " on a side or " + std::to_string(kMaxPhotoPixels) +
               " in all";
        return nullptr;
    }
    PngBytes source{&bytes};
    // On failure cairo returns an error surface, not null; it is owned and freed like a good one.
    Surface surface(cairo_image_surface_create_from_png_stream(readPng, &source));
    if (const cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS) {
        *why = std::string("not a readable PNG image (") + cairo_status_to_string(status) + ")";
        return nullptr;
    }
    return surface;
}

// ---- Printing size ----------------------------------------------------------

// source drawn upright as orientation says, on white, at most kPhotoSide on
// its long side.
Surface upright(cairo_surface_t *source, int orientation) {
    const double w = cairo_image_surface_get_width(source);
    const double h = cairo_image_surface_get_height(source);
    // Orientations 5 to 8 swap the sides: a stored 400 x 300 with orientation 6 is shown as 300 x
    // 400.
    const bool turned = orientation >= 5;
    const double shownW = turned ? h : w, shownH = turned ? w : h;
    // Capped at 1, so a small picture is never enlarged.
    const double scale = std::min(1.0, kPhotoSide / std::max(shownW, shownH));
    // A very long, thin picture could round to 0 on its short side, hence the least of 1.
    const int outW = std::max(1, int(std::lround(shownW * scale)));
    const int outH = std::max(1, int(std::lround(shownH * scale)));
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, outW, outH));
    cairo_t *cr = cairo_create(out.get());
    // A PNG may have transparent parts; they come out white like the paper, since the JPEG made
    // from this has no transparency.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Where each point of the upright picture comes from in the stored one,
    // for the eight Exif orientations.
    cairo_matrix_t turn;
    // In orientation 6 the upright point (x, y) comes from the stored point (y, h - x). For a
    // stored 400 x 300, the upright top left (0, 0) is read from (0, 300), the stored bottom left.
    switch (orientation) {
    case 2: cairo_matrix_init(&turn, -1, 0, 0, 1, w, 0); break;
    case 3: cairo_matrix_init(&turn, -1, 0, 0, -1, w, h); break;
    case 4: cairo_matrix_init(&turn, 1, 0, 0, -1, 0, h); break;
    case 5: cairo_matrix_init(&turn, 0, 1, 1, 0, 0, 0); break;
    case 6: cairo_matrix_init(&turn, 0, -1, 1, 0, 0, h); break;
    case 7: cairo_matrix_init(&turn, 0, -1, -1, 0, w, h); break;
    case 8: cairo_matrix_init(&turn, 0, 1, -1, 0, w, 0); break;
    default: cairo_matrix_init_identity(&turn); break;
    }
    cairo_matrix_t shrink, matrix;
    // Uses the rounded output size and not scale, so the picture fills the surface exactly to its
    // edges.
    cairo_matrix_init_scale(&shrink, double(shownW) / outW, double(shownH) / outH);
    // cairo applies the first matrix first: an output pixel is brought to the upright picture's
    // full size, then turned into the stored one.
    cairo_matrix_multiply(&matrix, &shrink, &turn);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Repeats the edge pixels outside the picture; without it the filter would blend the border
    // with transparency and leave a pale rim.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    // An error in cairo sticks to the context and makes later calls do nothing, so this one check
    // covers the surface, the pattern and the painting.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return out;
}

// ---- The folder -------------------------------------------------------------

std::string lower(std::string text) {
    // Changes ASCII letters only, so the result does not depend on the locale.
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The photo number a file's stem names: digits without a leading zero.
std::optional<int> numberOf(const std::string &stem) {
    // "7" gives 7 and "12" gives 12, while "07", "100" and "7a" give none. The limit of two digits
    // also keeps stoi in range.
    if (stem.empty() || stem.size() > 2 || stem[0] == '0' ||
        !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(stem);
}

} // namespace

bool decodePhoto(const std::string &path, const std::string &bytes, Photo *photo,
                 std::string *error) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    Surface decoded;
    // Stays 1 for a PNG, whose orientation is not read.
    int orientation = 1;
    std::string why;
    // The first bytes choose the decoder, not the file's extension, so a JPEG named N.png is still
    // read.
    if (bytes.size() >= 8 && std::memcmp(b, kPngSignature, 8) == 0) {
        decoded = decodePng(bytes, &why);
    } else if (bytes.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        JpegFailure failure;
        decoded.reset(decodeJpeg(b, bytes.size(), &failure, &orientation));
        if (!decoded)
            why = std::string("not a readable JPEG image (") + failure.message + ")";
    } else {
        why = "not a PNG or JPEG image";
    }
    if (!decoded) {
        *error = path + ": " + why;
        return false;
    }
    const Surface shown = upright(decoded.get(), orientation);
    // The decoded picture can be far larger than the one shown, so it is freed before the room for
    // the JPEG is taken.
    decoded.reset();
    if (!shown) {
        *error = path + ": cannot make the picture to print (out of memory)";
        return false;
    }
    const int width = cairo_image_surface_get_width(shown.get());
    const int height = cairo_image_surface_get_height(shown.get());
    // The string serves as the encoder's fixed room and is cut to the bytes used afterwards.
    std::string jpeg(jpegRoom(width, height), '\0');
    std::size_t used = 0;
    JpegFailure failure;
    if (!encodeJpeg(shown.get(), &failure, reinterpret_cast<unsigned char *>(jpeg.data()),
                    jpeg.size(), &used)) {
        *error = path + ": cannot make the picture to print (" + failure.message + ")";
        return false;
    }
    jpeg.resize(used);
    // photo is changed only once everything has succeeded.
    photo->width = width;
    photo->height = height;
    photo->jpeg = std::move(jpeg);
    return true;
}

bool readPhoto(const std::string &path, Photo *photo, std::string *error) {
    const std::optional<std::string> bytes = files::readBounded(path, kMaxPhotoBytes, error);
    return bytes && decodePhoto(path, *bytes, photo, error);
}

cairo_surface_t *photoSurface(const Photo &photo) {
    JpegFailure failure;
    // Not used afterwards: the JPEG was encoded from an upright surface and carries no Exif block.
    int orientation = 1;
    // Its long side is at most kPhotoSide, so decodeJpeg does not reduce it and the surface has
    // the same size as the JPEG attached below.
    cairo_surface_t *surface =
        decodeJpeg(reinterpret_cast<const unsigned char *>(photo.jpeg.data()), photo.jpeg.size(),
                   &failure, &orientation);
    if (!surface)
        return nullptr;
    // The bytes go with the surface, which cairo may keep until the PDF ends.
    auto *bytes = static_cast<unsigned char *>(std::malloc(photo.jpeg.size()));
    if (!bytes) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    std::memcpy(bytes, photo.jpeg.data(), photo.jpeg.size());
    // With these bytes attached, cairo's PDF output can embed the JPEG as it is instead of
    // compressing the pixels again. On success cairo owns the copy and calls free; on failure it
    // is still ours, and the surface is returned with its pixels alone.
    if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, bytes, photo.jpeg.size(),
                                    std::free, bytes) != CAIRO_STATUS_SUCCESS)
        std::free(bytes);
    return surface;
}

bool collectPhotos(const judge::Task &task, const judge::Route &route,
                   const std::optional<std::string> &folder, PhotoSet *set,
                   std::vector<std::string> *warnings, std::string *error) {
    // Built apart and moved into *set at the end, so a failure leaves *set as it was.
    PhotoSet result;
    for (const judge::RoutePhoto &photo : route.photos)
        result.enRoute.push_back({std::to_string(photo.number)});
    // In flying order, named as the route names them, whatever the task
    // wrote.
    for (const judge::RouteGate &gate : route.gates)
        for (const judge::CheckpointTruth &checkpoint : task.checkpoints)
            if (judge::folded(checkpoint.gate) == gate.name)
                result.checkpoints.push_back({gate.name});
    // Without a folder every slot stays blank, and the warning about it is left to the caller.
    if (!folder) {
        *set = std::move(result);
        return true;
    }
    const std::string &dir = *folder;
    std::error_code ec;
    std::filesystem::directory_iterator entries(dir, ec);
    if (ec) {
        *error = dir + ": cannot read the photos folder (" + ec.message() + ")";
        return false;
    }
    std::vector<std::string> names;
    for (const auto end = std::filesystem::directory_iterator(); entries != end;
         entries.increment(ec)) {
        if (ec)
            break;
        // Counts every entry of the folder, pictures or not, before it is added.
        if (names.size() == kMostPhotoFiles) {
            *error = dir + ": more than " + std::to_string(kMostPhotoFiles) +
                     " files in the photos folder";
            return false;
        }
        names.push_back(entries->path().filename().string());
    }
    // A failed increment can end the loop as if the folder were finished, so the error is looked
    // at again here; a partial list must not pass for a full one.
    if (ec) {
        *error = dir + ": cannot read the photos folder (" + ec.message() + ")";
        return false;
    }
    std::sort(names.begin(), names.end());

    // Which slot each name fills, in name order so that the choice between
    // two files of one photo is the same on every machine.
    std::map<std::string, BriefPhoto *> slots; // by number, or folded gate name
    // The map points into result's vectors, so nothing may be added to them from here on.
    for (BriefPhoto &p : result.enRoute)
        slots[p.label] = &p;
    for (BriefPhoto &p : result.checkpoints)
        slots[judge::folded(p.label)] = &p;
    const std::string where = dir + ": warning: ";
    for (const std::string &name : names) {
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        const std::string extension = lower(std::filesystem::path(name).extension().string());
        const std::string stem = std::filesystem::path(name).stem().string();
        const bool picture = extension == ".png" || extension == ".jpg" || extension == ".jpeg";
        BriefPhoto *slot = nullptr;
        if (picture) {
            // A stem that is a number is looked up only as a number, and any other only as a gate.
            // Folding lets tp1.jpg match the gate's folded name.
            if (const std::optional<int> number = numberOf(stem); number) {
                if (auto it = slots.find(std::to_string(*number)); it != slots.end())
                    slot = it->second;
            } else if (auto it = slots.find(judge::folded(stem)); it != slots.end()) {
                slot = it->second;
            }
        }
        // A file that fills no slot gives a warning and is never opened, so it cannot stop the
        // briefing; the gates and the number only decide which warning fits.
        if (!slot) {
            const bool gate =
                std::any_of(route.gates.begin(), route.gates.end(), [&](const judge::RouteGate &g) {
                    return g.name == judge::folded(stem);
                });
            if (picture && gate)
                warnings->push_back(where + name + ": " + judge::folded(stem) +
                                    " is not a checkpoint of the task; not shown");
            else if (picture && numberOf(stem))
                warnings->push_back(where + name + ": the route has no photo " + stem +
                                    "; not shown");
            else
                warnings->push_back(where + name +
                                    ": not a photo of the route (N.png, N.jpg, SP.png, "
                                    "TP1.png ...); not shown");
            continue;
        }
        // The first name in sorted order wins: 3.jpg comes before 3.png. The second file is not
        // read, so damage in it does not matter.
        if (!slot->file.empty()) {
            warnings->push_back(where + "photo " + slot->label + " has two files, " + slot->file +
                                " and " + name + "; " + slot->file + " is shown");
            continue;
        }
        Photo photo;
        // Unlike a missing file, a matched file that cannot be read or decoded ends the whole
        // collection with an error.
        if (!readPhoto(path.string(), &photo, error))
            return false;
        // A name in file marks the slot as taken, both for the test above and for the blank frames
        // reported below.
        slot->file = name;
        slot->photo = std::move(photo);
    }
    for (const std::vector<BriefPhoto> *kind : {&result.enRoute, &result.checkpoints})
        for (const BriefPhoto &p : *kind)
            if (p.file.empty())
                warnings->push_back(where + "no file for photo " + p.label + " (" + p.label +
                                    ".png or " + p.label + ".jpg); its frame is left blank");
    *set = std::move(result);
    return true;
}

} // namespace brief
