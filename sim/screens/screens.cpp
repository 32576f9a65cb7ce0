#include "screens.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace sim::screens {
namespace {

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

// The simulator's basic font: see the header.
void useScreenFont(cairo_t *cr) {
    picture::useFont(cr, picture::Font{kFontPixels, false, kFontFamily});
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

} // namespace

bool writePng(const std::vector<DrawOp> &draws, int width, int height, const std::string &pngPath,
              std::string *error) {
    // The font caches live until the program ends; they are freed then, so
    // that a leak checker run on the program sees only its own memory.
    static std::once_flag releaseAtExit;
    std::call_once(releaseAtExit, [] { std::atexit(picture::releaseFonts); });
    return picture::writePng(
        pngPath, width, height,
        [&](cairo_t *cr) {
            fillBackground(cr, width, height);
            useScreenFont(cr);
            for (const DrawOp &op : draws) {
                if (op.kind == DrawOp::Kind::DarkBox)
                    drawDarkBox(cr, op, width, height);
                else
                    drawString(cr, op, width, height);
            }
        },
        error);
}

} // namespace sim::screens
