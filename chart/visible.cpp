#include "visible.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <tuple>
#include <unordered_set>

namespace chart {
namespace {

bool finite(const PagePoint &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Rect grown(const Rect &r, double by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

// The part t0..t1 (0 to 1 from a to b) of the segment inside box, by
// Liang and Barsky's clipping; false when none of it is.
bool clipSegment(const PagePoint &a, const PagePoint &b, const Rect &box, double *t0, double *t1) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - box.x, box.x + box.w - a.x, a.y - box.y, box.y + box.h - a.y};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0)
            *t0 = std::max(*t0, t);
        else
            *t1 = std::min(*t1, t);
        if (*t0 > *t1)
            return false;
    }
    return true;
}

PagePoint along(const PagePoint &a, const PagePoint &b, double t, int style) {
    if (t <= 0)
        return {a.x, a.y, style};
    if (t >= 1)
        return {b.x, b.y, style};
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, style};
}

// A long step, by the cells of side tolerance its two ends lie in, either
// way round, and its style.
struct StepKey {
    std::int64_t a0, a1, b0, b1;
    int style;
    bool operator==(const StepKey &) const = default;
};
struct StepHash {
    size_t operator()(const StepKey &k) const {
        size_t h = std::hash<int>()(k.style);
        for (const std::int64_t v : {k.a0, k.a1, k.b0, k.b1})
            h = h * 1'000'003 ^ std::hash<std::int64_t>()(v);
        return h;
    }
};

StepKey stepKey(const PagePoint &from, const PagePoint &to, const Rect &clip, double cell,
                int style) {
    std::int64_t a0 = std::int64_t(std::floor((from.x - clip.x) / cell)),
                 a1 = std::int64_t(std::floor((from.y - clip.y) / cell)),
                 b0 = std::int64_t(std::floor((to.x - clip.x) / cell)),
                 b1 = std::int64_t(std::floor((to.y - clip.y) / cell));
    if (std::tie(b0, b1) < std::tie(a0, a1)) {
        std::swap(a0, b0);
        std::swap(a1, b1);
    }
    return {a0, a1, b0, b1, style};
}

} // namespace

std::vector<Run> visibleRuns(const std::vector<PagePoint> &line, const Rect &clip, double margin,
                             double tolerance) {
    std::vector<Run> runs;
    // A step this long or longer, drawn once already between the same
    // cells, adds nothing: a track that goes to and fro across the map
    // costs what the map shows, not what the document holds.
    const double longStep = 8 * tolerance;
    const double cell = tolerance > 0 ? tolerance : 1;
    std::unordered_set<StepKey, StepHash> longSteps;
    const Rect shown = grown(clip, margin);
    // Far beyond sight but well inside cairo's fixed-point range, whatever
    // the scale of the context: where a step reaching further is cut.
    const Rect safe = grown(clip, margin + 4 * std::max(clip.w, clip.h) + 1000);
    bool open = false; // the last run ends at the previous point and may go on
    bool pending = false;
    PagePoint last; // the open run's last point when pending: not yet kept
    const auto close = [&] {
        if (open && pending)
            runs.back().points.push_back(last);
        open = pending = false;
    };
    for (size_t i = 1; i < line.size(); ++i) {
        const PagePoint &a = line[i - 1], &b = line[i];
        if (!finite(a) || !finite(b)) {
            close();
            continue;
        }
        if (std::max(a.x, b.x) < shown.x || std::min(a.x, b.x) > shown.x + shown.w ||
            std::max(a.y, b.y) < shown.y || std::min(a.y, b.y) > shown.y + shown.h) {
            close();
            continue;
        }
        double t0 = 0, t1 = 1;
        if (!clipSegment(a, b, safe, &t0, &t1)) {
            close();
            continue;
        }
        const PagePoint from = along(a, b, t0, b.style), to = along(a, b, t1, b.style);
        if (std::hypot(to.x - from.x, to.y - from.y) >= longStep &&
            !longSteps.insert(stepKey(from, to, clip, cell, b.style)).second) {
            close();
            continue;
        }
        if (!(open && t0 <= 0 && runs.back().style == b.style)) {
            close();
            runs.push_back({b.style, {from}});
            open = true;
        }
        const PagePoint &kept = runs.back().points.back();
        if (std::hypot(to.x - kept.x, to.y - kept.y) >= tolerance) {
            runs.back().points.push_back(to);
            pending = false;
        } else {
            last = to;
            pending = true;
        }
        if (t1 < 1)
            close();
    }
    close();
    size_t points = 0;
    for (const Run &r : runs)
        points += r.points.size();
    if (points > kMostRunPoints) {
        const size_t k = (points + kMostRunPoints - 1) / kMostRunPoints;
        for (Run &r : runs) {
            std::vector<PagePoint> kept;
            for (size_t i = 0; i < r.points.size(); ++i)
                if (i % k == 0 || i + 1 == r.points.size())
                    kept.push_back(r.points[i]);
            r.points = std::move(kept);
        }
        // Runs of two points cannot be thinned: past the bound still, every
        // m-th run is drawn.
        points = 0;
        for (const Run &r : runs)
            points += r.points.size();
        if (points > kMostRunPoints) {
            const size_t m = (points + kMostRunPoints - 1) / kMostRunPoints;
            std::vector<Run> some;
            for (size_t i = 0; i < runs.size(); i += m)
                some.push_back(std::move(runs[i]));
            runs = std::move(some);
        }
    }
    return runs;
}

std::vector<PagePoint> visibleDots(const std::vector<PagePoint> &dots, const Rect &clip,
                                   double radius, double cell) {
    struct Key {
        std::int64_t column, row;
        int style;
        bool operator==(const Key &) const = default;
    };
    struct Hash {
        size_t operator()(const Key &k) const {
            return std::hash<std::int64_t>()(k.column * 1'000'003 + k.row) ^
                   (std::hash<int>()(k.style) << 1);
        }
    };
    const Rect shown = grown(clip, radius);
    const double side = cell > 0 ? cell : 1;
    std::unordered_set<Key, Hash> taken;
    std::vector<PagePoint> kept;
    // From the last drawn: the first seen of a cell and style is on top.
    for (auto p = dots.rbegin(); p != dots.rend(); ++p) {
        if (!finite(*p) || p->x < shown.x || p->x > shown.x + shown.w || p->y < shown.y ||
            p->y > shown.y + shown.h)
            continue;
        const Key key{std::int64_t(std::floor((p->x - shown.x) / side)),
                      std::int64_t(std::floor((p->y - shown.y) / side)), p->style};
        if (taken.insert(key).second)
            kept.push_back(*p);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

} // namespace chart

namespace chart {

Coverage::Coverage(const Rect &area, double cell) : area_(area) {
    cell_ = cell > 0 ? cell : 1;
    const double least = std::sqrt(std::max(1.0, area.w * area.h) / double(kMostCells));
    cell_ = std::max(cell_, least);
    columns_ = std::max(1L, long(std::ceil(area.w / cell_)));
    rows_ = std::max(1L, long(std::ceil(area.h / cell_)));
    words_ = (columns_ + 63) / 64;
    centre_.assign(size_t(words_ * rows_), 0);
}

void Coverage::cover(double x0, double y0, double x1, double y1, double half) {
    widened_ = false;
    half_ = std::max(half_, half);
    // Only the part of the segment over the area, widened by the half width
    // the cells take on later.
    const PagePoint a{x0, y0, 0}, b{x1, y1, 0};
    if (!finite(a) || !finite(b))
        return;
    double t0 = 0, t1 = 1;
    if (!clipSegment(a, b, grown(area_, half), &t0, &t1))
        return;
    const PagePoint from = along(a, b, t0, 0), to = along(a, b, t1, 0);
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    const long steps = long(std::ceil(length / (cell_ / 2))) + 1;
    for (long k = 0; k <= steps; ++k) {
        const double t = double(k) / double(steps);
        const long i = long(std::floor((from.x + (to.x - from.x) * t - area_.x) / cell_));
        const long j = long(std::floor((from.y + (to.y - from.y) * t - area_.y) / cell_));
        // A middle just off the area still covers the cells at its edge.
        const long column = std::clamp(i, 0L, columns_ - 1);
        centre_[size_t(std::clamp(j, 0L, rows_ - 1) * words_ + column / 64)] |= Word(1)
                                                                                << (column % 64);
    }
}

namespace {

using Word = std::uint64_t;

// Each bit of a row of words or'd with the bit `by` places after it (ahead)
// or before it: the row read before it is written, word by word.
void orShifted(Word *row, long words, long by, bool ahead) {
    const long w = by / 64;
    const int b = int(by % 64);
    auto at = [&](long q) { return q >= 0 && q < words ? row[q] : Word(0); };
    if (ahead) {
        for (long q = 0; q < words; ++q)
            row[q] |= (at(q + w) >> b) | (b ? at(q + w + 1) << (64 - b) : 0);
    } else {
        for (long q = words - 1; q >= 0; --q)
            row[q] |= (at(q - w) << b) | (b ? at(q - w - 1) >> (64 - b) : 0);
    }
}

// The steps that widen a set by `reach` to one side, by doubling: after
// them each member reaches the `reach` next ones.
template <typename Step> void doubling(long reach, Step step) {
    for (long covered = 1; covered < reach + 1;) {
        const long by = std::min(covered, reach + 1 - covered);
        step(by);
        covered += by;
    }
}

} // namespace

void Coverage::widen() const {
    // Widen the middles by the half width, along the rows then down the
    // columns, to either side: a cell is covered when a middle lies within
    // `reach` cells of it both ways. A reach past the grid's side reaches
    // as far as the side.
    const double cells = half_ / cell_;
    const long along = cells >= double(columns_) ? columns_ : std::lround(cells);
    const long down = cells >= double(rows_) ? rows_ : std::lround(cells);
    covered_ = centre_;
    for (long j = 0; j < rows_; ++j) {
        Word *row = &covered_[size_t(j * words_)];
        for (const bool ahead : {true, false})
            doubling(along, [&](long by) { orShifted(row, words_, by, ahead); });
    }
    const auto row = [this](long j) { return &covered_[size_t(j * words_)]; };
    doubling(down, [&](long by) { // the rows below
        for (long j = 0; j + by < rows_; ++j)
            for (long q = 0; q < words_; ++q)
                row(j)[q] |= row(j + by)[q];
    });
    doubling(down, [&](long by) { // the rows above
        for (long j = rows_ - 1; j >= by; --j)
            for (long q = 0; q < words_; ++q)
                row(j)[q] |= row(j - by)[q];
    });
    widened_ = true;
}

bool Coverage::meets(const Rect &box) const {
    if (!box.meets(area_))
        return false;
    if (!widened_)
        widen();
    // The cells whose middles lie in the box: a covered cell reaches from
    // the line half a width, give or take half a cell.
    const auto first = [this](double from, long cells) {
        return std::clamp(long(std::ceil(from / cell_ - 0.5)), 0L, cells);
    };
    const auto end = [this](double to, long cells) {
        return std::clamp(long(std::floor(to / cell_ - 0.5)) + 1, 0L, cells);
    };
    const long i0 = first(box.x - area_.x, columns_), i1 = end(box.x + box.w - area_.x, columns_);
    const long j0 = first(box.y - area_.y, rows_), j1 = end(box.y + box.h - area_.y, rows_);
    if (i1 <= i0 || j1 <= j0)
        return false;
    // The bits of columns i0 up to i1 of each row, in its words q0 to q1.
    const long q0 = i0 / 64, q1 = (i1 - 1) / 64;
    const Word from = ~Word(0) << (i0 % 64), to = ~Word(0) >> (63 - (i1 - 1) % 64);
    for (long j = j0; j < j1; ++j) {
        const Word *row = &covered_[size_t(j * words_)];
        if (q0 == q1) {
            if (row[q0] & from & to)
                return true;
            continue;
        }
        if ((row[q0] & from) || (row[q1] & to))
            return true;
        for (long q = q0 + 1; q < q1; ++q)
            if (row[q])
                return true;
    }
    return false;
}

} // namespace chart
