#include "anomalies.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "explain.h"
#include "units.h"

namespace judge {

namespace {

// t= as the plug-in writes it, "H:M:S" with no leading zeros required, in
// seconds modulo 60 hours (its hours wrap at 60), or nullopt.
std::optional<int> clockSeconds(const std::string &text) {
    int part[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
            part[i] = part[i] * 10 + (text[at++] - '0');
        if (at == start || (i < 2 && (at >= text.size() || text[at++] != ':')))
            return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    return part[0] * 3600 + part[1] * 60 + part[2];
}

} // namespace

Anomaly makeAnomaly(AnomalyKind kind, int second, AnomalyForm form, std::vector<double> values,
                    std::string written) {
    Anomaly a;
    a.kind = kind;
    a.second = second;
    a.form = form;
    a.values = std::move(values);
    a.written = std::move(written);
    a.detail = anomalyDetail(englishTexts(), a);
    return a;
}

std::vector<std::size_t> risingPoints(const std::vector<navtrak::TrackPoint> &track,
                                      std::vector<Anomaly> *anomalies) {
    // The longest strictly rising run of s= by patience sorting: tails[k]
    // is the point ending the best run of length k + 1 found so far, and
    // before[i] the point before i in its run. An equal s= never replaces
    // a tail, so that of equal points the earliest is kept.
    std::vector<std::size_t> tails;
    std::vector<std::size_t> before(track.size(), track.size());
    for (std::size_t i = 0; i < track.size(); ++i) {
        const int s = track[i].seconds;
        if (s < 0)
            continue;
        // The plug-in's seconds rise: most points extend the longest run.
        if (!tails.empty() && track[tails.back()].seconds < s) {
            before[i] = tails.back();
            tails.push_back(i);
            continue;
        }
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), s, [&](std::size_t tail, int value) {
                return track[tail].seconds < value;
            });
        if (at != tails.end() && track[*at].seconds == s)
            continue;
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<std::size_t> used;
    for (std::size_t i = tails.empty() ? track.size() : tails.back(); i < track.size();
         i = before[i])
        used.push_back(i);
    std::reverse(used.begin(), used.end());

    // Every other point, with the used point it disagrees with: the last
    // one before it (or the first after it, for a point ahead of them all).
    std::size_t next = 0;
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (next < used.size() && used[next] == i) {
            ++next;
            continue;
        }
        const int s = track[i].seconds;
        const AnomalyKind kind = AnomalyKind::SecondsNotRising;
        if (s < 0)
            anomalies->push_back(
                makeAnomaly(kind, s, AnomalyForm::WithoutSeconds, {double(i + 1)}));
        else if (next > 0)
            anomalies->push_back(makeAnomaly(kind, s, AnomalyForm::Plain,
                                             {double(s), double(track[used[next - 1]].seconds)}));
        else if (next < used.size())
            anomalies->push_back(makeAnomaly(kind, s, AnomalyForm::Before,
                                             {double(s), double(track[used[next]].seconds)}));
        else
            anomalies->push_back(makeAnomaly(kind, s, AnomalyForm::Alone, {double(s)}));
    }
    return used;
}

std::optional<ElevationRange> departureElevationFt(const navtrak::Document &document,
                                                   const std::vector<std::size_t> &used) {
    const navtrak::LandingSegment *firstSegment = nullptr;
    for (const navtrak::LandingSegment &segment : document.landing)
        if (!segment.samples.empty()) {
            firstSegment = &segment;
            break;
        }
    std::vector<const navtrak::TrackPoint *> heights;
    for (const std::size_t i : used)
        if (document.track[i].hasHeight)
            heights.push_back(&document.track[i]);
    if (!firstSegment || heights.empty())
        return std::nullopt;
    const navtrak::TrackPoint &last = *heights.back();
    double descent = 0; // feet a second, negative when climbing
    if (heights.size() > 1) {
        const navtrak::TrackPoint &previous = *heights[heights.size() - 2];
        descent = (previous.height - last.height) / std::max(1, last.seconds - previous.seconds);
    }
    // The red marker stands higher than the track; its height is not the
    // aircraft's. A first sample that is the marker is on the runway.
    const double height = firstSegment->colour == navtrak::SegmentColour::Red
                              ? 0
                              : firstSegment->samples.front().heightOverRunway;
    const double atLast = last.height - height;
    return ElevationRange{atLast - std::max(0.0, descent) * kLandingLagS,
                          atLast + std::max(0.0, -descent) * kLandingLagS};
}

namespace {

// One red marker, and the landing after every en-route point: a point
// after the first landing segment is listed, and so is each later run of
// segments that points separate from the one before it.
void checkLanding(const navtrak::Document &document, std::vector<Anomaly> *anomalies) {
    int reds = 0;
    for (const navtrak::LandingSegment &segment : document.landing)
        if (segment.colour == navtrak::SegmentColour::Red && ++reds == 2)
            anomalies->push_back(
                makeAnomaly(AnomalyKind::SecondLanding, -1, AnomalyForm::SecondMarker));
    if (document.landing.empty())
        return;
    const std::vector<navtrak::TrackPoint> &track = document.track;
    for (std::size_t i = document.landing.front().trackIndex; i < track.size(); ++i)
        anomalies->push_back(makeAnomaly(AnomalyKind::SecondLanding, track[i].seconds,
                                         AnomalyForm::PointAfterLanding));
    for (std::size_t k = 1; k < document.landing.size(); ++k) {
        const std::size_t before = document.landing[k].trackIndex;
        if (before == document.landing[k - 1].trackIndex || before == 0 || before > track.size())
            continue;
        anomalies->push_back(makeAnomaly(AnomalyKind::SecondLanding, track[before - 1].seconds,
                                         AnomalyForm::LandingAgain));
    }
}

} // namespace

void checkRecord(const navtrak::Document &document, const std::vector<std::size_t> &used,
                 const std::vector<double> &stepsM, double maxSpeedKt,
                 std::vector<Anomaly> *anomalies) {
    const std::optional<ElevationRange> departure = departureElevationFt(document, used);
    bool latched[2] = {false, false};
    const AnomalyForm latchForm[2] = {AnomalyForm::ExternalView, AnomalyForm::Pause};
    const navtrak::TrackPoint *previous = nullptr;
    for (std::size_t n = 0; n < used.size(); ++n) {
        const navtrak::TrackPoint &p = document.track[used[n]];
        const std::optional<int> clock = clockSeconds(p.time);
        // The plug-in's hours wrap at 60, like its minutes.
        if (!clock || *clock != p.seconds % (60 * 3600))
            anomalies->push_back(makeAnomaly(AnomalyKind::ClockMismatch, p.seconds,
                                             AnomalyForm::Plain, {double(p.seconds)}, p.time));
        const navtrak::Code code = navtrak::readCode(p.code);
        for (int k = 0; k < 2; ++k) {
            const bool set = k == 0 ? code.externalView : code.pause;
            if (latched[k] && !set)
                anomalies->push_back(
                    makeAnomaly(AnomalyKind::LatchCleared, p.seconds, latchForm[k], {}, p.code));
            latched[k] = latched[k] || set;
        }
        if (departure && p.hasHeight && code.known) {
            // Low at or above 500 ft over the highest departure elevation
            // the landing allows, or not low below 500 ft over the lowest.
            const bool low = code.lowFlight;
            const double over = p.height - (low ? departure->high : departure->low);
            if (low ? over >= kLowFlightFt + kLowFlightToleranceFt
                    : over < kLowFlightFt - kLowFlightToleranceFt)
                anomalies->push_back(makeAnomaly(
                    AnomalyKind::LowFlightDigit, p.seconds, AnomalyForm::Plain,
                    {low ? 1.0 : 0.0, p.height, over, departure->low, departure->high}));
        }
        if (previous) {
            const int step = p.seconds - previous->seconds;
            if (step > kLongestStepS)
                anomalies->push_back(makeAnomaly(AnomalyKind::SecondsGap, p.seconds,
                                                 AnomalyForm::Plain,
                                                 {double(p.seconds), double(previous->seconds)}));
            const double knots = stepsM[n - 1] / kMetresPerNm * 3600 / step;
            if (knots > maxSpeedKt)
                anomalies->push_back(makeAnomaly(AnomalyKind::TooFast, p.seconds,
                                                 AnomalyForm::Plain,
                                                 {knots, double(previous->seconds)}));
        }
        previous = &p;
    }
    checkLanding(document, anomalies);
}

void capAnomalies(std::vector<Anomaly> *anomalies) {
    std::map<AnomalyKind, std::size_t> seen;
    std::vector<Anomaly> kept;
    for (const Anomaly &a : *anomalies)
        if (++seen[a.kind] <= kMaxAnomaliesOfAKind)
            kept.push_back(a);
    for (const auto &[kind, count] : seen)
        if (count > kMaxAnomaliesOfAKind)
            kept.push_back(
                makeAnomaly(kind, -1, AnomalyForm::More, {double(count - kMaxAnomaliesOfAKind)}));
    *anomalies = std::move(kept);
}

} // namespace judge
