#include "labels.h"

#include "visible.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace chart {
namespace {

// The boxes taken so far, in buckets of a coarse grid over the area so that
// a test looks only at the boxes near it, at most kMostBoxesPerCell of them
// in each cell; and the cells the lines cover, those a label may cross apart.
class Occupied {
public:
    Occupied(const Rect &area, const std::vector<Rect> &obstacles, const Coverage *lines,
             const Coverage *crossable)
        : area_(area), lines_(lines), crossable_(crossable) {
        cell_ = std::max({area.w / kCells, area.h / kCells, 1.0});
        for (const Rect &r : obstacles)
            take(r);
    }
    // Free of everything, or, with crossing, of all but the crossable lines.
    bool free(const Rect &r, bool crossing = false) const {
        if (!r.inside(area_))
            return false;
        const Cells c = cells(r);
        for (int j = c.row0; j <= c.row1; ++j)
            for (int i = c.column0; i <= c.column1; ++i) {
                if (full_[index(i, j)])
                    return false;
                for (const Rect &t : buckets_[index(i, j)])
                    if (t.meets(r))
                        return false;
            }
        return !(lines_ && lines_->meets(r)) && (crossing || !(crossable_ && crossable_->meets(r)));
    }
    void take(const Rect &r) {
        const Cells c = cells(r);
        for (int j = c.row0; j <= c.row1; ++j)
            for (int i = c.column0; i <= c.column1; ++i) {
                std::vector<Rect> &bucket = buckets_[index(i, j)];
                if (full_[index(i, j)])
                    continue;
                if (bucket.size() < kMostBoxesPerCell) {
                    bucket.push_back(r);
                } else {
                    full_[index(i, j)] = true;
                    std::vector<Rect>().swap(bucket);
                }
            }
    }

private:
    static constexpr int kCells = 64;
    struct Cells {
        int column0, column1, row0, row1;
    };
    // Clamped as doubles first: a box far off the area has no int.
    int column(double x) const {
        return int(std::clamp((x - area_.x) / cell_, 0.0, double(kCells - 1)));
    }
    int row(double y) const {
        return int(std::clamp((y - area_.y) / cell_, 0.0, double(kCells - 1)));
    }
    Cells cells(const Rect &r) const {
        return {column(r.x), column(r.x + r.w), row(r.y), row(r.y + r.h)};
    }
    static size_t index(int i, int j) { return size_t(j) * kCells + size_t(i); }

    Rect area_;
    double cell_ = 1;
    const Coverage *lines_;
    const Coverage *crossable_;
    std::vector<std::vector<Rect>> buckets_ = std::vector<std::vector<Rect>>(kCells * kCells);
    std::vector<bool> full_ = std::vector<bool>(kCells * kCells, false);
};

// The eight places beside the anchor, in the order they are tried.
std::vector<Rect> besideAnchor(const LabelRequest &l, double gap) {
    const double right = l.x + gap, left = l.x - gap - l.w;
    const double middle = l.y - l.h / 2, above = l.y - gap - l.h, below = l.y + gap;
    const double centre = l.x - l.w / 2;
    return {{right, middle, l.w, l.h}, {left, middle, l.w, l.h}, {right, above, l.w, l.h},
            {right, below, l.w, l.h},  {left, above, l.w, l.h},  {left, below, l.w, l.h},
            {centre, above, l.w, l.h}, {centre, below, l.w, l.h}};
}

// The rings tried near the anchor before a label crosses a line.
constexpr int kNearRings = 3;

// The free box centred on a ring around the anchor nearest to it, rings a
// label's height apart out to the area's diagonal (or the first `rings` of
// them), each ring tried at points about a label's height apart; free but
// for the crossable lines when crossing.
// *probes counts down the places tried, over all the labels of a map.
bool onRings(const LabelRequest &l, const Rect &area, double gap, const Occupied &occupied,
             int rings, bool crossing, long *probes, Rect *found) {
    const double step = std::max(l.h, 1.0);
    const double first = gap + std::hypot(l.w, l.h) / 2 + step;
    const double reach = std::min(std::hypot(area.w, area.h), first + (rings - 1) * step);
    for (double r = first; r <= reach; r += step) {
        const int around = std::clamp(int(2 * std::numbers::pi * r / step), 8, 720);
        for (int k = 0; k < around; ++k) {
            const double a = 2 * std::numbers::pi * k / around;
            if (--*probes < 0)
                return false;
            const Rect box{l.x + r * std::cos(a) - l.w / 2, l.y - r * std::sin(a) - l.h / 2, l.w,
                           l.h};
            if (occupied.free(box, crossing)) {
                *found = box;
                return true;
            }
        }
    }
    return false;
}

PlacedLabel placeOne(const LabelRequest &l, const Rect &area, double gap, const Occupied &occupied,
                     long *probes) {
    PlacedLabel p;
    const std::vector<Rect> beside = besideAnchor(l, gap);
    auto besideIt = [&](bool crossing) {
        for (const Rect &box : beside)
            if (occupied.free(box, crossing)) {
                p.box = box;
                p.placed = true;
                return true;
            }
        return false;
    };
    auto away = [&](int rings, bool crossing) {
        p.placed = p.leader = onRings(l, area, gap, occupied, rings, crossing, probes, &p.box);
        return p.placed;
    };
    if (besideIt(false) || l.optional)
        return p;
    if (away(kNearRings, false) || besideIt(true))
        return p;
    away(std::numeric_limits<int>::max(), true);
    return p;
}

} // namespace

std::vector<PlacedLabel> placeLabels(const std::vector<LabelRequest> &labels, const Rect &area,
                                     const std::vector<Rect> &obstacles, double gap,
                                     const Coverage *lines, const Coverage *crossable) {
    Occupied occupied(area, obstacles, lines, crossable);
    long probes = kMostRingProbes;
    std::vector<PlacedLabel> placed;
    placed.reserve(labels.size());
    for (const LabelRequest &l : labels) {
        placed.push_back(placeOne(l, area, gap, occupied, &probes));
        if (placed.back().placed)
            occupied.take(placed.back().box);
    }
    return placed;
}

} // namespace chart
