#include "screens.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim::screens {
namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void say(std::string *error, const std::string &text) {
    if (error)
        *error = text;
}

// Cairo keeps device coordinates in 24.8 fixed point; values beyond about
// 8 million pixels wrap. Nothing the plug-in draws that far off can show on
// the picture, so a coordinate is first pulled to a margin around it.
double clampToPicture(int value, int side) {
    const double margin = 4.0 * kMaxSide;
    return std::clamp(static_cast<double>(value), -margin, side + margin);
}

void fillBackground(cairo_t *cr, int width, int height) {
    cairo_pattern_t *sky = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(sky, 0, kSkyTop[0], kSkyTop[1], kSkyTop[2]);
    cairo_pattern_add_color_stop_rgb(sky, 1, kSkyBottom[0], kSkyBottom[1], kSkyBottom[2]);
    cairo_set_source(cr, sky);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
}

// The simulator's rectangle (left, top, right, bottom), y upwards, covers the
// pixels from left to right and from bottom to top; a reversed rectangle is
// taken with its edges swapped.
void drawDarkBox(cairo_t *cr, const DrawOp &op, int width, int height) {
    const double x0 = clampToPicture(std::min(op.left, op.right), width);
    const double x1 = clampToPicture(std::max(op.left, op.right), width);
    const double yTop = clampToPicture(std::max(op.top, op.bottom), height);
    const double yBottom = clampToPicture(std::min(op.top, op.bottom), height);
    cairo_set_source_rgba(cr, 0, 0, 0, kDarkBoxAlpha);
    cairo_rectangle(cr, x0, height - yTop, x1 - x0, yTop - yBottom);
    cairo_fill(cr);
}

double colourComponent(float c) {
    if (!std::isfinite(c))
        return 0.0;
    return std::clamp(static_cast<double>(c), 0.0, 1.0);
}

void drawString(cairo_t *cr, const DrawOp &op, int width, int height) {
    if (op.text.empty())
        return;
    // A string whose start lies this far off the picture cannot reach it:
    // no text the plug-in draws is longer than a few hundred characters.
    const double x = clampToPicture(op.x, width);
    const double y = height - clampToPicture(op.y, height);
    cairo_set_source_rgb(cr, colourComponent(op.rgb[0]), colourComponent(op.rgb[1]),
                         colourComponent(op.rgb[2]));
    cairo_move_to(cr, x, y);
    const std::string text = validUtf8(op.text);
    cairo_show_text(cr, text.c_str());
}

cairo_status_t writeToFile(void *closure, const unsigned char *data, unsigned int length) {
    FILE *file = static_cast<FILE *>(closure);
    return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                        : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

void releaseFonts() {
    cairo_debug_reset_static_data();
    FcFini();
}

std::string validUtf8(const std::string &bytes) {
    gchar *valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

bool savePngAtomically(cairo_surface_t *surface, const std::string &pngPath,
                       std::string *error) {
    if (pngPath.empty()) {
        say(error, "no output file named");
        return false;
    }
    std::string temp = pngPath + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        say(error, pngPath + ": cannot create a temporary file beside it: " +
                       std::strerror(errno));
        return false;
    }
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        const int why = errno;
        close(fd);
        std::remove(temp.c_str());
        say(error, pngPath + ": cannot write: " + std::strerror(why));
        return false;
    }
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, writeToFile, file);
    const bool flushed = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    if (status != CAIRO_STATUS_SUCCESS || !flushed || !closed) {
        std::remove(temp.c_str());
        say(error, pngPath + ": cannot write the picture: " +
                       (status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status)
                                                       : std::strerror(errno)));
        return false;
    }
    // mkstemp makes the file readable by its owner only; a picture is for
    // everybody, as any file the user would have created.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp.c_str(), 0666 & ~mask);
    if (std::rename(temp.c_str(), pngPath.c_str()) != 0) {
        const int why = errno;
        std::remove(temp.c_str());
        say(error, pngPath + ": cannot put the picture in place: " + std::strerror(why));
        return false;
    }
    return true;
}

bool writePng(const std::vector<DrawOp> &draws, int width, int height,
              const std::string &pngPath, std::string *error) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        say(error, pngPath + ": picture size " + std::to_string(width) + " x " +
                       std::to_string(height) + " is not between 1 and " +
                       std::to_string(kMaxSide) + " pixels a side");
        return false;
    }
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        say(error, pngPath + ": cannot make a picture of " + std::to_string(width) + " x " +
                       std::to_string(height) + ": " +
                       cairo_status_to_string(cairo_surface_status(surface.get())));
        return false;
    }
    // The font caches live until the program ends; they are freed then, so
    // that a leak checker run on the program sees only its own memory.
    static std::once_flag releaseAtExit;
    std::call_once(releaseAtExit, [] { std::atexit(releaseFonts); });

    Context cr(cairo_create(surface.get()));
    fillBackground(cr.get(), width, height);

    cairo_select_font_face(cr.get(), kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr.get(), kFontPixels);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr.get(), options);
    cairo_font_options_destroy(options);

    for (const DrawOp &op : draws) {
        if (op.kind == DrawOp::Kind::DarkBox)
            drawDarkBox(cr.get(), op, width, height);
        else
            drawString(cr.get(), op, width, height);
    }
    cairo_surface_flush(surface.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        say(error, pngPath + ": cannot draw the picture: " +
                       cairo_status_to_string(cairo_status(cr.get())));
        return false;
    }
    cr.reset();
    return savePngAtomically(surface.get(), pngPath, error);
}

} // namespace sim::screens
