// The judge's preview of a Navtrak document: one picture with the track in
// plan view on the left and the landing profile on the right.
//
// Plan view: north up, equal scale in both directions (a local flat
// projection about the middle of the drawing, good for the few kilometres of
// a rally), light paper background with a grid and a scale bar in metres.
// The track joins the en-route points in document order; each point is a dot
// coloured by its four-digit code (codeStyle); photos and checkpoints are
// labelled with their names; the landing segments are thick lines in the
// colours of their styles. A legend under the map names every code present.
//
// Landing profile: the height over the runway of every landing sample, in
// document order, against the horizontal distance travelled from the first
// sample; each sample in the colour of its segment, the first-contact
// marker shown where it was written, the 0.82 ft (25 cm) landed threshold
// dashed, heights in feet on the left axis and in metres on the right.
#pragma once

#include <string>

#include <cairo.h>

#include "document.h"

namespace view {

inline constexpr int kDefaultWidth = 1600;
inline constexpr int kDefaultHeight = 800;
inline constexpr int kMinWidth = 400;
inline constexpr int kMinHeight = 300;
inline constexpr int kMaxSide = 8192;

// Colour and meaning of an en-route point's code: the first digit is the
// version (always 0 from this recorder), then one flag each for flying
// below 500 ft over the departure field, for having used the external view,
// and for having used the pause.
struct CodeStyle {
    double rgb[3];
    std::string meaning;
};
CodeStyle codeStyle(const std::string &code);

// Draws the preview over (0, 0, width, height) of cr; title goes in the
// heading (the document's file name, say).
void drawPreview(cairo_t *cr, const navtrak::Document &document, const std::string &title, int width,
                 int height);

// Draws the preview into a PNG of width x height at pngPath, written
// atomically. False and a message naming pngPath on failure.
bool writePreview(const navtrak::Document &document, const std::string &title, int width, int height,
                  const std::string &pngPath, std::string *error);

} // namespace view
