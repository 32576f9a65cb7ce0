// What a page can show of a map's lines and dots, worked out before cairo
// sees them, so that the drawing costs what the page shows and not what the
// document holds: steps outside the clip are left out, points closer on the
// page than the eye can tell apart are thinned, a line of one colour is one
// path, and of dots on one spot only the one on top is drawn.
//
// Coordinates are those of the page (the cairo context's units); a style is
// the caller's number for a colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "labels.h"

namespace chart {

// A point of a line on the page, with the style of the step reaching it
// (the first point's style is that of nothing).
struct PagePoint {
    double x = 0, y = 0;
    int style = 0;
};

// A piece of a line in one style, drawn as one path.
struct Run {
    int style = 0;
    std::vector<PagePoint> points; // two or more
};

// Of the steps of line, those that can show in clip grown by margin (half
// the line's width, say), as runs of one style each, in the order of the
// line. Within a run a point is left out when it lies within tolerance of
// the point kept before it; the last point of a run is always kept, so that
// the next run starts where it ends. A step reaching far outside the clip
// is cut short of cairo's coordinate range, out of sight. A long step (eight
// tolerances or more) between the same two cells of side tolerance as one
// drawn before in its style is left out: it would cover the same pixels.
// Points that are not finite break the line.
//
// Past kMostRunPoints points in all (a scribble no flight draws: a real
// ten-hour flight keeps some 36,000), each run keeps its ends and every
// k-th point between them, k as small as brings the count near the bound;
// past it still (runs of two points), every m-th run is kept.
inline constexpr size_t kMostRunPoints = 100'000;
std::vector<Run> visibleRuns(const std::vector<PagePoint> &line, const Rect &clip, double margin,
                             double tolerance);

// Of dots of radius at points, in drawing order, those that show in clip:
// of the dots of one style whose centres share a cell of side cell, only the
// last drawn (the one on top); still in drawing order.
std::vector<PagePoint> visibleDots(const std::vector<PagePoint> &dots, const Rect &clip,
                                   double radius, double cell);

// The cells of a fine grid over a map's area that its lines cover, as
// thick as they are drawn, for the labels to keep clear of: as many cells as
// the area holds, one bit each, and a test of a box in a time of its rows,
// however long the lines.
class Coverage {
public:
    // cell: the side of a cell, a third of the half width of the lines, say;
    // larger when the area would hold more than kMostCells of them. A box
    // meets the cover when it holds the middle of a covered cell, and a
    // cell within half a width of a line is covered, so that a label keeps
    // half a width from a line give or take half a cell.
    Coverage(const Rect &area, double cell);
    // Covers every cell within half of the segment from (x0, y0) to (x1, y1).
    void cover(double x0, double y0, double x1, double y1, double half);
    // Whether box meets a covered cell.
    bool meets(const Rect &box) const;

    static constexpr long kMostCells = 4'000'000;

private:
    using Word = std::uint64_t;
    void widen() const;
    Rect area_;
    double cell_ = 1;
    long columns_ = 1, rows_ = 1;
    long words_ = 1;           // a row's, of 64 cells each
    std::vector<Word> centre_; // cells the lines' middles pass, row after row
    double half_ = 0;
    // The cells covered, the middles widened by half_, made at the first
    // test after the last cover.
    mutable std::vector<Word> covered_;
    mutable bool widened_ = false;
};

} // namespace chart
