/*
 * Turns callers' drawing callbacks into PNG and PDF files through cairo, and fits, wraps, measures
 * and draws text on a cairo context. Both writers pass through writeAtomically, which hands the
 * open stream to cairo and turns its status into an error message. Text is first cut to
 * kMostTextBytes, then made valid UTF-8, and only then measured or shown. The text functions
 * select their font on the context and leave it selected, and the internal measuring helpers rely
 * on that.
 */
#include "picture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>

#include "files.h"

namespace picture {
namespace {

// Cairo's create functions return an error object instead of null when they fail, and that object
// is destroyed like any other, so these deleters need no special case.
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

// Cairo calls this with one piece of the output after another. A short write is reported as a
// write error, which makes cairo fail the whole stream.
cairo_status_t writeToFile(void *closure, const unsigned char *data, unsigned int length) {
    FILE *file = static_cast<FILE *>(closure);
    return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                        : CAIRO_STATUS_WRITE_ERROR;
}

// cairo's writer and the stream it is handed, written whole or not at all.
using WriteStream = std::function<cairo_status_t(FILE *file)>;

bool writeAtomically(const std::string &path, const WriteStream &write, std::string *error) {
    // Collected locally because the caller's error may be null; say makes that test.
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

// Writes an existing image surface as a PNG at path, whole or not at all.
bool savePng(cairo_surface_t *surface, const std::string &path, std::string *error) {
    return writeAtomically(
        path,
        [surface](FILE *file) {
            return cairo_surface_write_to_png_stream(surface, writeToFile, file);
        },
        error);
}

} // namespace

// The pixels start at zero, which is black in RGB24, so draw has to paint its own background.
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
    // Pending drawing must reach the pixels before they are read for the PNG.
    cairo_surface_flush(surface.get());
    // A context keeps its first error and ignores later drawing, so one test after draw covers all
    // its calls.
    const cairo_status_t status = cairo_status(cr.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        say(error, path + ": cannot draw the picture: " + cairo_status_to_string(status));
        return false;
    }
    cr.reset();
    return savePng(surface.get(), path, error);
}

// The pages are drawn while the file is being written, since a PDF surface streams its output.
// Page numbers passed to draw start at 0.
bool writePdf(const std::string &path, double widthPt, double heightPt, int pages,
              const DrawPage &draw, std::string *error, std::optional<std::int64_t> created) {
    return writeAtomically(
        path,
        [&](FILE *file) {
            Surface surface(
                cairo_pdf_surface_create_for_stream(writeToFile, file, widthPt, heightPt));
            if (created) {
                // cairo stamps the wall clock as the creation date unless it
                // is told one, and writes no modification date of its own.
                const std::string date = files::isoDate(*created);
                cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                               date.c_str());
            }
            Context cr(cairo_create(surface.get()));
            for (int page = 0; page < pages; ++page) {
                // Saving and restoring keeps one page's transform, clip and colour from leaking
                // into the next; draw must balance its own saves.
                cairo_save(cr.get());
                draw(cr.get(), page);
                cairo_restore(cr.get());
                cairo_show_page(cr.get());
            }
            // Read before the context is released, because the status goes with it.
            cairo_status_t status = cairo_status(cr.get());
            cr.reset();
            // Finishing writes the end of the PDF, so it must happen while the file is open. A
            // failure there shows only in the surface's status, asked for next unless drawing had
            // already failed.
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

namespace {

// True for bytes of the form 10xxxxxx: "é" is C3 A9, and A9 & C0 is 80, while C3 & C0 is C0.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first (or last) bytes of text, at most `most`, cut between two
// characters.
std::string head(const std::string &text, std::size_t most) {
    if (text.size() <= most)
        return text;
    // Steps back to a character's start: "é" cut at 1 byte would land on A9, so n drops to 0 and
    // nothing is kept.
    std::size_t n = most;
    while (n > 0 && continuation(text[n]))
        --n;
    return text.substr(0, n);
}
std::string tail(const std::string &text, std::size_t most) {
    if (text.size() <= most)
        return text;
    // The mirror of head: it steps forward, so a character cut in two is dropped.
    std::size_t from = text.size() - most;
    while (from < text.size() && continuation(text[from]))
        ++from;
    return text.substr(from);
}

// Where each character of valid UTF-8 starts, and its end.
std::vector<std::size_t> characterStarts(const std::string &valid) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < valid.size(); ++i)
        if (!continuation(valid[i]))
            starts.push_back(i);
    // The closing entry lets character k end at starts[k + 1], and makes the count one less than
    // the size, 0 for an empty text.
    starts.push_back(valid.size());
    return starts;
}

// The advance of valid UTF-8 in the font selected on cr.
double advance(cairo_t *cr, const std::string &valid) {
    cairo_text_extents_t t;
    cairo_text_extents(cr, valid.c_str(), &t);
    return t.x_advance;
}

// The most characters of valid, from its start, that fit width with
// `after` behind them (from its end with `before` in front of them, when
// fromEnd): a binary search over the characters, so that a long text costs
// a few measurements only.
std::size_t mostThatFit(cairo_t *cr, const std::string &valid,
                        const std::vector<std::size_t> &starts, double width, bool fromEnd,
                        const std::string &mark) {
    const std::size_t characters = starts.size() - 1;
    auto part = [&](std::size_t k) {
        return fromEnd ? mark + valid.substr(starts[characters - k])
                       : valid.substr(0, starts[k]) + mark;
    };
    // fits is a count known to fit and fails one known not to. Zero is assumed, not measured, so a
    // caller with a mark must check that the mark alone fits. Ten characters start at 0 and 11,
    // and try 5 first.
    std::size_t fits = 0, fails = characters + 1;
    while (fails - fits > 1) {
        const std::size_t k = fits + (fails - fits) / 2;
        if (advance(cr, part(k)) <= width)
            fits = k;
        else
            fails = k;
    }
    return fits;
}

const std::string kEllipsis = "\u2026";

} // namespace

std::string fitText(cairo_t *cr, const std::string &text, const Font &font, double width,
                    GiveUp giveUp) {
    // Written this way round so that NaN is refused along with zero and negative widths.
    if (!(width > 0))
        return "";
    useFont(cr, font);
    const bool fromEnd = giveUp == GiveUp::Start;
    const std::string bounded = fromEnd ? tail(text, kMostTextBytes) : head(text, kMostTextBytes);
    const std::string valid = validUtf8(bounded);
    // A text cut at the byte limit must show the ellipsis even if what is left of it fits.
    if (bounded.size() == text.size() && advance(cr, valid) <= width)
        return valid;
    const std::vector<std::size_t> starts = characterStarts(valid);
    const std::size_t k = mostThatFit(cr, valid, starts, width, fromEnd, kEllipsis);
    if (k == 0 && advance(cr, kEllipsis) > width)
        return "";
    const std::size_t characters = starts.size() - 1;
    return fromEnd ? kEllipsis + valid.substr(starts[characters - k])
                   : valid.substr(0, starts[k]) + kEllipsis;
}

std::vector<std::string> wrapText(cairo_t *cr, const std::string &text, const Font &font,
                                  double width, int maxLines) {
    std::vector<std::string> lines;
    if (maxLines < 1 || !(width > 0))
        return lines;
    useFont(cr, font);
    const std::string bounded = head(text, kMostTextBytes);
    const std::string valid = validUtf8(bounded);
    std::string line;
    // Adds a word to the current line, or closes that line and starts another with the word.
    auto flushWord = [&](std::string word) {
        const std::string longer = line.empty() ? word : line + " " + word;
        if (advance(cr, longer) <= width) {
            line = longer;
            return;
        }
        if (!line.empty())
            lines.push_back(line);
        line.clear();
        // A word wider than a line goes on lines of its own, cut anywhere.
        while (advance(cr, word) > width) {
            const std::vector<std::size_t> starts = characterStarts(word);
            // At least one character is taken even when it is wider than the line; otherwise the
            // word would never shrink and the loop would not end.
            const std::size_t k =
                std::max<std::size_t>(1, mostThatFit(cr, word, starts, width, false, ""));
            lines.push_back(word.substr(0, starts[k]));
            word.erase(0, starts[k]);
        }
        line = word;
    };
    std::string word;
    // Line breaks count as plain spaces, and runs of blanks collapse into one.
    for (const char c : valid) {
        if (c == ' ' || c == '\n' || c == '\t') {
            if (!word.empty())
                flushWord(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        flushWord(word);
    if (!line.empty())
        lines.push_back(line);
    if (bounded.size() < text.size())
        lines.push_back(kEllipsis); // the text goes on past what was read of it
    if (lines.size() > size_t(maxLines)) {
        const std::string last = lines[size_t(maxLines) - 1] + " " + lines[size_t(maxLines)];
        lines.resize(size_t(maxLines));
        // With the start of the next line behind it, the last line cannot fit
        // whole: fitText ends it in "…".
        lines.back() = fitText(cr, last + " " + kEllipsis, font, width);
    }
    return lines;
}

// Ascent and descent are the font's, not the text's, so line heights stay even, also for an empty
// text.
TextExtent measureText(cairo_t *cr, const std::string &text, const Font &font) {
    useFont(cr, font);
    const std::string valid = validUtf8(head(text, kMostTextBytes));
    cairo_text_extents_t t;
    cairo_text_extents(cr, valid.c_str(), &t);
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    return {t.x_advance, f.ascent, f.descent};
}

// y is the baseline, not the top of the text.
void drawText(cairo_t *cr, double x, double y, const std::string &text, const Font &font,
              Align align) {
    const std::string valid = validUtf8(head(text, kMostTextBytes));
    useFont(cr, font);
    double left = x;
    // Text set from its left edge needs no measure.
    if (align != Align::Left) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, valid.c_str(), &e);
        // With x at 100 and an advance of 40, centred text starts at 80 and right-aligned text at
        // 60.
        left = align == Align::Centre ? x - e.x_advance / 2 : x - e.x_advance;
    }
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, valid.c_str());
}

// Invalid bytes become the replacement character, so the result can be longer than the input.
std::string validUtf8(const std::string &bytes) {
    gchar *valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

// Cairo's caches hold fontconfig objects and must go first. Call this only when no cairo object is
// left in use.
void releaseFonts() {
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace picture
