// Scoring one pilot's document against the route and the task. Every
// distance, bearing and gate line is computed on the WGS84 ellipsoid with
// GeographicLib; a gate's geometry in the gnomonic projection centred on it,
// where geodesics are straight lines.
#pragma once

#include <optional>
#include <string>

#include "document.h"
#include "model.h"

namespace judge {

// Scores document as pilot against course, resolved once from task and
// route (resolveCourse) for every pilot. Any document that readDocument
// accepted can be scored, a truncated one included; what it lacks scores
// as absent. Points whose s= does not rise are left out and listed among
// the anomalies (anomalies.h), with every other disagreement of the
// record.
PilotResult score(const Task &task, const Route &route, const Course &course,
                  const navtrak::Document &document, const std::string &pilot);
// The same, resolving the course itself.
PilotResult score(const Task &task, const Route &route, const navtrak::Document &document,
                  const std::string &pilot);

// The rules on their own, for the sheets and the tests.

// Timing points of a gate from its crossing and, when crossed, d = actual -
// planned.
int gatePoints(Crossing crossing, bool timed, int delta, const Penalties &penalties);
// Points of a route photo typed at distanceNm (rounded as reported) from its
// true position, or never typed.
int photoPoints(std::optional<double> distanceNm, const Penalties &penalties);
// Points of a touchdown at distanceM past the line and lateralM from the
// axis; *band is the landing band that holds distanceM, if any.
int landingPoints(double distanceM, double lateralM, const Penalties &penalties,
                  std::optional<int> *band);

} // namespace judge
