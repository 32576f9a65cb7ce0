// Pictures of what the plug-in drew in one frame: the translucent dark boxes
// and the strings, at the simulator's screen size, y growing upwards.
//
// The picture stands in for the simulator's screen: a dark grey-blue vertical
// gradient (the sky of a dim scene, kSkyTop at the top to kSkyBottom at the
// bottom) so that both the dark boxes and the texts can be told from it.
// A dark box is black at 50 % alpha over its rectangle, as the simulator's
// translucent box. A string is drawn in its colour with its baseline at
// (x, y), in DejaVu Sans Mono at kFontPixels pixels without anti-aliasing,
// which is close to the simulator's basic bitmap font: 6 pixels a character
// and lines 10 pixels apart, so that the ready banner's 71 characters stay
// inside its box and the About page's 160-character rows fit on 1280 pixels.
#pragma once

#include <string>
#include <vector>

#include "picture.h"
#include "simulator.h"

namespace sim::screens {

inline constexpr int kDefaultWidth = Simulator::kScreenWidth;
inline constexpr int kDefaultHeight = Simulator::kScreenHeight;
// Largest picture side accepted; anything bigger is a caller's mistake.
inline constexpr int kMaxSide = picture::kMaxPixels;
inline constexpr double kFontPixels = 10.0;
inline constexpr const char *kFontFamily = "DejaVu Sans Mono";
// Background gradient, RGB in 0..1.
inline constexpr double kSkyTop[3] = {0.16, 0.20, 0.28};
inline constexpr double kSkyBottom[3] = {0.30, 0.34, 0.40};
inline constexpr double kDarkBoxAlpha = 0.5;

// Writes the draws of one frame as a PNG of width x height pixels. Returns
// false and says why in *error (naming the file) if the size is not usable
// or the file cannot be written. The file is written through a temporary
// file in the same folder and renamed, so a reader never sees half a PNG and
// a failure leaves no file behind. Any draw is accepted: coordinates far
// off the picture, reversed boxes, empty or invalid UTF-8 text (invalid
// sequences are drawn as U+FFFD).
bool writePng(const std::vector<DrawOp> &draws, int width, int height, const std::string &pngPath,
              std::string *error);

// The text as cairo may draw it (see picture::validUtf8).
using picture::validUtf8;

} // namespace sim::screens
