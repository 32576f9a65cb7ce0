#include "picture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>

#include "files.h"

namespace picture {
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

cairo_status_t writeToFile(void *closure, const unsigned char *data, unsigned int length) {
    FILE *file = static_cast<FILE *>(closure);
    return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                        : CAIRO_STATUS_WRITE_ERROR;
}

// cairo's writer and the stream it is handed, written whole or not at all.
using WriteStream = std::function<cairo_status_t(FILE *file)>;

bool writeAtomically(const std::string &path, const WriteStream &write, std::string *error) {
    std::string message;
    const bool written = files::writeWhole(
        path,
        [&write](FILE *file, std::string *why) {
            const cairo_status_t status = write(file);
            if (status == CAIRO_STATUS_SUCCESS)
                return true;
            // A failed write of the stream carries errno; cairo's own
            // failures say theirs.
            if (status != CAIRO_STATUS_WRITE_ERROR)
                *why = cairo_status_to_string(status);
            return false;
        },
        &message);
    if (!written)
        say(error, message);
    return written;
}

} // namespace

bool savePng(cairo_surface_t *surface, const std::string &path, std::string *error) {
    return writeAtomically(
        path,
        [surface](FILE *file) {
            return cairo_surface_write_to_png_stream(surface, writeToFile, file);
        },
        error);
}

bool writePng(const std::string &path, int width, int height, const DrawPicture &draw,
              std::string *error) {
    if (width <= 0 || height <= 0 || width > kMaxPixels || height > kMaxPixels) {
        say(error, path + ": picture size " + std::to_string(width) + " x " +
                       std::to_string(height) + " is not between 1 and " +
                       std::to_string(kMaxPixels) + " pixels a side");
        return false;
    }
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        say(error, path + ": cannot make a picture of " + std::to_string(width) + " x " +
                       std::to_string(height) + ": " +
                       cairo_status_to_string(cairo_surface_status(surface.get())));
        return false;
    }
    Context cr(cairo_create(surface.get()));
    draw(cr.get());
    cairo_surface_flush(surface.get());
    const cairo_status_t status = cairo_status(cr.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        say(error, path + ": cannot draw the picture: " + cairo_status_to_string(status));
        return false;
    }
    cr.reset();
    return savePng(surface.get(), path, error);
}

bool writePdf(const std::string &path, double widthPt, double heightPt, int pages,
              const DrawPage &draw, std::string *error) {
    return writeAtomically(
        path,
        [&](FILE *file) {
            Surface surface(
                cairo_pdf_surface_create_for_stream(writeToFile, file, widthPt, heightPt));
            Context cr(cairo_create(surface.get()));
            for (int page = 0; page < pages; ++page) {
                cairo_save(cr.get());
                draw(cr.get(), page);
                cairo_restore(cr.get());
                cairo_show_page(cr.get());
            }
            cairo_status_t status = cairo_status(cr.get());
            cr.reset();
            cairo_surface_finish(surface.get());
            if (status == CAIRO_STATUS_SUCCESS)
                status = cairo_surface_status(surface.get());
            return status;
        },
        error);
}

void useColour(cairo_t *cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void useFont(cairo_t *cr, const Font &font) {
    cairo_select_font_face(cr, font.family, CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.size);
}

TextExtent measureText(cairo_t *cr, const std::string &text, const Font &font) {
    useFont(cr, font);
    const std::string valid = validUtf8(text);
    cairo_text_extents_t t;
    cairo_text_extents(cr, valid.c_str(), &t);
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    return {t.x_advance, f.ascent, f.descent};
}

void drawText(cairo_t *cr, double x, double y, const std::string &text, const Font &font,
              Align align) {
    const std::string valid = validUtf8(text);
    useFont(cr, font);
    cairo_text_extents_t e;
    cairo_text_extents(cr, valid.c_str(), &e);
    double left = x;
    if (align == Align::Centre)
        left = x - e.x_advance / 2;
    else if (align == Align::Right)
        left = x - e.x_advance;
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, valid.c_str());
}

std::string validUtf8(const std::string &bytes) {
    gchar *valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

void releaseFonts() {
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace picture
