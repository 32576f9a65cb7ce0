// What a pilot's record can prove about itself. The plug-in writes one
// point per stopwatch second, with s= rising, t= the same second, the
// external-view and pause digits latched, the low-flight digit from the
// elevation; one red first-contact marker. An edited document breaks some
// of these; the judge recomputes them and lists every disagreement as an
// anomaly, which is not scored: the judge decides.
//
// This catches a careless edit (a point renumbered, a digit flipped, a
// point copied), not a careful forger, who can rewrite every value
// consistently.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "document.h"
#include "model.h"

namespace judge {

// At most this many anomalies of one kind are listed one by one; the rest
// are counted in one more anomaly of that kind ("N more").
inline constexpr std::size_t kMaxAnomaliesOfAKind = 50;

// s= may jump by this much between two points before it is an anomaly.
inline constexpr int kLongestStepS = 5;

// The low-flight digit is checked against the elevation with this
// tolerance either way, beyond what the departure elevation is known to.
inline constexpr double kLowFlightToleranceFt = 5;
// The plug-in sets the low-flight digit below this height over the
// departure elevation.
inline constexpr double kLowFlightFt = 500;
// The longest the aircraft moves between the last en-route point and the
// landing's first sample: the landing starts within the second after that
// point, and its first sample comes 0.4 s of stopwatch later, a frame or
// two more (at 20 frames a second or more).
inline constexpr double kLandingLagS = 1.5;

// A touchdown farther than this from the LDG line is probably on another
// field.
inline constexpr double kFarFromFieldM = 1000;

// An anomaly of kind at second, in form with its values (model.h says
// which), its detail worded in English from them.
Anomaly makeAnomaly(AnomalyKind kind, int second, AnomalyForm form, std::vector<double> values = {},
                    std::string written = {});

// The indices of the track points that scoring uses: those with an s=,
// the most of them that rise strictly in document order (the earliest of
// equal ones). A point renumbered backwards or forwards, a point copied, or
// one s= far beyond the others is left out alone, and listed in *anomalies
// as SecondsNotRising with the second it disagrees with; so is a point
// without s=.
std::vector<std::size_t> risingPoints(const std::vector<navtrak::TrackPoint> &track,
                                      std::vector<Anomaly> *anomalies);

// The checks of the points used (in order) and of the landing: t= against
// s=, a latched digit back to 0, a speed above maxSpeedKt, the low-flight
// digit against the elevation, a jump of s= of more than kLongestStepS, a
// second red marker, an en-route point after the landing segments, and
// landing segments again after such points. Appends to *anomalies.
//
// stepsM[k] is the geodesic distance from point used[k] to used[k + 1]
// (one fewer than used): the scorer solves each step once, for the turns
// and for the speed here.
void checkRecord(const navtrak::Document &document, const std::vector<std::size_t> &used,
                 const std::vector<double> &stepsM, double maxSpeedKt,
                 std::vector<Anomaly> *anomalies);

// Where the departure elevation lies, in feet, by what the landing gives.
struct ElevationRange {
    double low = 0, high = 0;
};

// The last en-route point's elevation less the landing's first sample's
// height over the runway (the first-contact marker's is 0) is the
// departure elevation plus what the aircraft descended between the two,
// for at most kLandingLagS: at the rate of the second before that point,
// which the flare only slows. So a descending aircraft gives the range
// [that - rate * kLandingLagS, that], a climbing one the range above it.
// nullopt without a landing sample or a point with H=.
std::optional<ElevationRange> departureElevationFt(const navtrak::Document &document,
                                                   const std::vector<std::size_t> &used);

// Keeps at most kMaxAnomaliesOfAKind of each kind, in order, and one
// anomaly "N more" of each kind for the rest.
void capAnomalies(std::vector<Anomaly> *anomalies);

} // namespace judge
