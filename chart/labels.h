// Placing the labels of a map without collisions.
//
// Each label is a box of a known size to be set near its anchor (the point
// it names). It goes at the first free one of eight places around the
// anchor (right, left, then above and below on either side, then straight
// above and below); failing those, at the free place nearest the anchor on
// a few rings further out, joined to the anchor by a leader line; failing
// those, beside the anchor across a crossable line (a gate or a leg of the
// route, which the label then hides a little of rather than stand far from
// its turning point); failing those, on rings out to the whole area, free
// but for the crossable lines, with a leader line.
// A place is free when the box lies inside the area and meets neither an
// obstacle (the symbols of the map, its scale bar, the cells its lines
// cover) nor a label already placed. Labels are placed in the order given:
// the ones that matter most first. An optional label (a time along the
// track) is only ever set beside its anchor, crossing no line, and left out
// when none of the eight places is free.
#pragma once

#include <cstddef>
#include <vector>

namespace chart {

struct Rect {
    double x = 0, y = 0, w = 0, h = 0; // top left corner, y downwards
    bool meets(const Rect &o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    bool inside(const Rect &o) const {
        return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h;
    }
};

struct LabelRequest {
    double x = 0, y = 0; // the anchor
    double w = 0, h = 0; // the label's box
    bool optional = false;
};

struct PlacedLabel {
    Rect box;
    bool placed = false; // false: no free place in the whole area (or optional and left out)
    bool leader = false; // set away from its anchor: draw a line to it
};

// The places on rings tried for all the labels of one map, at the most: a
// document full of placemarks (a hostile one, say) is drawn in bounded time,
// the labels past this left out unless they stand beside their anchors.
inline constexpr long kMostRingProbes = 2'000'000;

// The boxes one cell of the grid of taken boxes holds at the most: a cell
// holding more (a hundred thousand photos typed at one place, say) is taken
// whole, so that each test of a place costs a bounded time.
inline constexpr size_t kMostBoxesPerCell = 32;

class Coverage;

// gap: the distance kept between an anchor and its label's box; lines, when
// given, the cells the map's lines cover, and crossable those of the lines
// a label may cross when it has to.
std::vector<PlacedLabel> placeLabels(const std::vector<LabelRequest> &labels, const Rect &area,
                                     const std::vector<Rect> &obstacles, double gap,
                                     const Coverage *lines = nullptr,
                                     const Coverage *crossable = nullptr);

} // namespace chart
