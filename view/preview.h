// The judge's preview of a Navtrak document: one picture with the track in
// plan view on the left and the landing profile on the right.
//
// Plan view: the map of the whole flight (chart/map.h), readable from five
// minutes to five hours, with a legend under it naming every code present.
//
// Landing profile: the height over the runway of every landing sample, in
// document order, against the horizontal distance travelled from the first
// sample; each sample in the colour of its segment, the first-contact
// marker shown where it was written, the 0.82 ft (25 cm) landed threshold
// dashed, heights in feet on the left axis and in metres on the right; under
// it the landing in plan view at its own scale.
//
// The picture is laid out on a page of kDefaultWidth x kDefaultHeight units
// scaled to its size: a larger picture has larger type too.
#pragma once

#include <string>

#include <cairo.h>

#include "document.h"
#include "map.h"

namespace view {

inline constexpr int kDefaultWidth = 1600;
inline constexpr int kDefaultHeight = 800;
inline constexpr int kMinWidth = 400;
inline constexpr int kMinHeight = 300;
inline constexpr int kMaxSide = 8192;

// Draws the preview over (0, 0, width, height) of cr; title goes in the
// heading (the document's file name, say). Its work is bounded by the
// picture, not by the document: long texts are cut to their room, and the
// landing's lines and dots are reduced to what the pixels show.
void drawPreview(cairo_t *cr, const navtrak::Document &document, const std::string &title,
                 int width, int height);

// Draws the preview into a PNG of width x height at pngPath, written
// atomically. False and a message naming pngPath on failure.
bool writePreview(const navtrak::Document &document, const std::string &title, int width,
                  int height, const std::string &pngPath, std::string *error);

} // namespace view
