// Pictures and documents drawn with cairo, and the text on them.
//
// A PNG or PDF is written whole or not at all: into a temporary file in the
// same folder, flushed to the disk, then renamed over the path, so that a
// reader never sees half a file and a failure leaves no file behind. Every
// failure is said in *error as "PATH: what is wrong".
//
// Text is drawn in one family unless a font names another, from valid UTF-8
// only: a pilot's document may carry any bytes, and cairo stops drawing at
// the first invalid sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

namespace picture {

// Draws one picture into cr, which covers the whole surface.
using DrawPicture = std::function<void(cairo_t *cr)>;
// Draws page `page` (0 up) of a document into cr; cairo_show_page is the
// caller's (writePdf's) business.
using DrawPage = std::function<void(cairo_t *cr, int page)>;

// Largest side, in pixels, of a picture writePng makes.
inline constexpr int kMaxPixels = 16384;

// Draws a width x height RGB picture with draw and writes it as a PNG at
// path. False and a message naming path if the size is not between 1 and
// kMaxPixels, the drawing failed, or the file cannot be written.
bool writePng(const std::string &path, int width, int height, const DrawPicture &draw,
              std::string *error);

// An A4 page in points, the page of every sheet and briefing.
inline constexpr double kA4Width = 595, kA4Height = 842;

// Draws a PDF of `pages` pages of widthPt x heightPt points (1/72 inch) with
// draw and writes it at path, whole or not at all. created, when given, is
// the PDF's creation date in seconds since 1970 (UTC); without it cairo
// stamps the wall clock. The same drawing with the same date gives the same
// bytes.
bool writePdf(const std::string &path, double widthPt, double heightPt, int pages,
              const DrawPage &draw, std::string *error,
              std::optional<std::int64_t> created = std::nullopt);

// A colour, components in 0..1.
struct Rgb {
    double r = 0, g = 0, b = 0;
};
// Makes c, at alpha, the source of cr.
void useColour(cairo_t *cr, Rgb c, double alpha = 1.0);

inline constexpr const char *kSans = "DejaVu Sans";

struct Font {
    double size = 12; // in the units of the context: pixels, or points on a page
    bool bold = false;
    const char *family = kSans;
};

enum class Align { Left, Centre, Right };

// The room a line of text takes: its advance, and the font's ascent and
// descent (those of the font, not of the letters, so that every label of a
// font is as tall as every other).
struct TextExtent {
    double width = 0, ascent = 0, descent = 0;
    double height() const { return ascent + descent; }
};

// The most bytes of one text that are measured or drawn: no line of a page
// shows more, and cairo would take gigabytes for the glyphs of a document's
// name of 60 MB. A longer text is measured and drawn up to there.
inline constexpr std::size_t kMostTextBytes = 16 * 1024;

// Selects font on cr.
void useFont(cairo_t *cr, const Font &font);
TextExtent measureText(cairo_t *cr, const std::string &text, const Font &font);
// Draws text in the current source with its baseline at y; x is its left
// edge, middle or right edge as align says.
void drawText(cairo_t *cr, double x, double y, const std::string &text, const Font &font,
              Align align = Align::Left);

// Which part of a text too long for its room is given up: its end (a name,
// a title) or its start (a path, whose end names the file).
enum class GiveUp { End, Start };

// text as it fits width in font: whole when it fits, else the longest part
// of it that fits with "…" where the rest was; "" when not even "…" fits.
// In time and memory bounded by width, whatever the length of text.
std::string fitText(cairo_t *cr, const std::string &text, const Font &font, double width,
                    GiveUp giveUp = GiveUp::End);

// text in lines that fit width in font, broken at blanks (a word wider than
// a line, anywhere in it), at most maxLines of them: the last ends in "…"
// when text goes on. Bounded as fitText.
std::vector<std::string> wrapText(cairo_t *cr, const std::string &text, const Font &font,
                                  double width, int maxLines);

// The text as cairo may draw it: valid UTF-8, every invalid byte sequence
// replaced by U+FFFD.
std::string validUtf8(const std::string &bytes);

// Frees the font caches of cairo and fontconfig. A program calls it after its
// last drawing, when no cairo object is in use any more, so that a leak
// checker sees only the program's own memory.
void releaseFonts();

} // namespace picture
