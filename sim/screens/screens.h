// Pictures of what the plug-in drew in one frame: the translucent dark boxes
// and the strings, at the simulator's screen size, y growing upwards.
#pragma once

#include <string>
#include <vector>

#include "simulator.h"

namespace sim::screens {

// Writes the draws of one frame as a PNG of width x height pixels. Returns
// false and says why in *error if the file cannot be written.
bool writePng(const std::vector<DrawOp> &draws, int width, int height,
              const std::string &pngPath, std::string *error);

} // namespace sim::screens
