#include "labels.h"

#include "visible.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chart {
namespace {

// The boxes taken so far, in buckets of a coarse grid over the area so that
// a test looks only at the boxes near it, at most kMostBoxesPerCell of them
// in each cell; and the cells the lines cover.
class Occupied {
public:
    Occupied(const Rect &area, const std::vector<Rect> &obstacles, const Coverage *lines)
        : area_(area), lines_(lines) {
        cell_ = std::max({area.w / kCells, area.h / kCells, 1.0});
        for (const Rect &r : obstacles)
            take(r);
    }
    bool free(const Rect &r) const {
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
        return !(lines_ && lines_->meets(r));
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

// The free box centred on a ring around the anchor nearest to it, rings a
// label's height apart out to the area's diagonal, each ring tried at
// points about a label's height apart.
// *probes counts down the places tried, over all the labels of a map.
bool onRings(const LabelRequest &l, const Rect &area, double gap, const Occupied &occupied,
             long *probes, Rect *found) {
    const double step = std::max(l.h, 1.0);
    const double reach = std::hypot(area.w, area.h);
    for (double r = gap + std::hypot(l.w, l.h) / 2 + step; r <= reach; r += step) {
        const int around = std::clamp(int(2 * std::numbers::pi * r / step), 8, 720);
        for (int k = 0; k < around; ++k) {
            const double a = 2 * std::numbers::pi * k / around;
            if (--*probes < 0)
                return false;
            const Rect box{l.x + r * std::cos(a) - l.w / 2, l.y - r * std::sin(a) - l.h / 2, l.w,
                           l.h};
            if (occupied.free(box)) {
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
    for (const Rect &box : besideAnchor(l, gap))
        if (occupied.free(box)) {
            p.box = box;
            p.placed = true;
            return p;
        }
    if (!l.optional && onRings(l, area, gap, occupied, probes, &p.box)) {
        p.placed = true;
        p.leader = true;
    }
    return p;
}

} // namespace

std::vector<PlacedLabel> placeLabels(const std::vector<LabelRequest> &labels, const Rect &area,
                                     const std::vector<Rect> &obstacles, double gap,
                                     const Coverage *lines) {
    Occupied occupied(area, obstacles, lines);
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
