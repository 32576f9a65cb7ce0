#include "score.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Gnomonic.hpp>

#include "anomalies.h"
#include "course.h"
#include "decisions.h"
#include "names.h"
#include "units.h"

namespace judge {

namespace {

using GeographicLib::Geodesic;
using GeographicLib::Gnomonic;

const Geodesic &earth() { return Geodesic::WGS84(); }

double distanceM(const GeoPoint &a, const GeoPoint &b) {
    double s12 = 0;
    earth().Inverse(a.lat, a.lon, b.lat, b.lon, s12);
    return s12;
}

struct Vec {
    double x = 0, y = 0;
};

double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// A plane tangent at centre in which every geodesic through any two points
// is a straight line.
class Plane {
public:
    explicit Plane(const GeoPoint &centre) : centre_(centre), projection_(earth()) {}
    // NaN components for a point a quarter of the Earth away or more.
    Vec at(const GeoPoint &p) const {
        Vec v;
        projection_.Forward(centre_.lat, centre_.lon, p.lat, p.lon, v.x, v.y);
        return v;
    }
    GeoPoint back(Vec v) const {
        GeoPoint p;
        projection_.Reverse(centre_.lat, centre_.lon, v.x, v.y, p.lat, p.lon);
        return p;
    }

private:
    GeoPoint centre_;
    Gnomonic projection_;
};

// A direction of the plane for an azimuth: x east, y north.
Vec heading(double azimuthDeg) {
    const double r = azimuthDeg * M_PI / 180;
    return {std::sin(r), std::cos(r)};
}

struct Fix {
    GeoPoint at;
    int second = 0;
    navtrak::Code code;
    double unit[3] = {0, 0, 0}; // the direction from the Earth's centre, geodetic
};

void unitVector(const GeoPoint &p, double *u) {
    const double lat = p.lat * M_PI / 180, lon = p.lon * M_PI / 180;
    u[0] = std::cos(lat) * std::cos(lon);
    u[1] = std::cos(lat) * std::sin(lon);
    u[2] = std::sin(lat);
}

double chord(const double *a, const double *b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Bounds, in metres, of the geodesic distance between two points whose
// unit vectors are `c` apart: every radius of curvature of the ellipsoid
// lies between 6335439 m (meridian, equator) and 6399594 m (poles), and a
// great-circle arc is at most c(1 + c^2/4) for c <= 1, at most c pi/2.
double atLeastM(double c) { return 6.33e6 * c; }
double atMostM(double c) { return 6.4e6 * c * (c <= 1 ? 1 + c * c / 4 : M_PI / 2); }

// Where a search along the track stands: segment `segment`, past fraction t.
struct TrackPlace {
    std::size_t segment = 0;
    double t = -1;
};

struct Found {
    TrackPlace place;
    double time = 0;
    GeoPoint at;
};

// One gate: its line across the direction it is crossed in, in the plane
// centred on it.
//
// The search for a crossing starts where the previous gate was crossed
// and takes the first crossing in the gate's direction inside the gate.
// Until it finds one it keeps the first crossing of the extended line
// within the gate's reach (CourseGate::reach_nm): outside. It stops when
// the track has gone past the gate by more than the gate can explain:
//   - at a crossing of the extended line beyond the reach: the pilot went
//     past this gate somewhere else, so nothing later is its crossing;
//   - once crossed outside, at the first point farther from the gate than
//     the reach: a pilot who comes back to fly the gate does so near it.
// The crossing outside then stands, or the gate is missed, and the next
// gate's search starts from the last crossing found. A segment is
// projected only when a cheap test of the side of the line on which its
// ends lie finds that it may cross it, so that a point is projected at
// most once per gate, and only where the track comes to the line: a pilot
// who passes beside a gate costs no more than one who flies through it.
class GateLine {
public:
    explicit GateLine(const CourseGate &gate)
        : centre_(gate.position), plane_(gate.position),
          leg_(heading(gate.direction_deg)), across_{leg_.y, -leg_.x},
          reachM_(gate.reach_nm * kMetresPerNm) {
        const Vec end = plane_.at(gate.lineEnds[1]);
        halfWidth_ = std::hypot(end.x, end.y);
        unitVector(gate.position, unit_);
        // The direction of crossing as a vector of space at the gate: a
        // point lies ahead of the line's great circle when its own
        // direction has a positive part along it.
        const double lat = gate.position.lat * M_PI / 180, lon = gate.position.lon * M_PI / 180;
        const double az = gate.direction_deg * M_PI / 180;
        const double east[3] = {-std::sin(lon), std::cos(lon), 0};
        const double north[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                                 std::cos(lat)};
        for (int k = 0; k < 3; ++k)
            ahead_[k] = std::sin(az) * east[k] + std::cos(az) * north[k];
    }

    std::optional<Found> cross(const std::vector<Fix> &track, TrackPlace from, bool *inside) const {
        *inside = false;
        std::optional<Found> outside;
        std::size_t projected = track.size(); // the point whose projection q holds
        Vec q;
        for (std::size_t i = from.segment; i + 1 < track.size(); ++i) {
            const Fix &a = track[i], &b = track[i + 1];
            const double chordA = chord(unit_, a.unit), chordB = chord(unit_, b.unit);
            const double fromA = atLeastM(chordA), fromB = atLeastM(chordB);
            if (outside && (beyondReach(a, fromA) || beyondReach(b, fromB)))
                break;
            // Only a segment that begins behind the line and ends on it or
            // past it can cross it. Which side a point lies on is first told
            // by the great circle of the gate's line, through the points'
            // directions. Its side and the plane's differ by an angle of at
            // most the ellipsoid's e^2 / 2(1 - e^2) (0.0034, on the equator
            // 45 degrees off the meridians; a search over every distance
            // the plane holds found no more), so a point the plane puts on
            // one side is never more than 0.01 of its chord to the gate on
            // the other, nor kSideRounding at the gate itself. Every other
            // segment is passed over unprojected.
            if (!(side(a.unit) < 0.01 * chordA + kSideRounding &&
                  side(b.unit) > -0.01 * chordB - kSideRounding))
                continue;
            // No point of the segment is within reach: fromA + fromB is at
            // most twice the nearest distance plus the segment's length.
            const bool far = (fromA + fromB - atMostM(chord(a.unit, b.unit))) / 2 > reachM_;
            const Vec p = projected == i ? q : plane_.at(a.at);
            q = plane_.at(b.at);
            projected = i + 1;
            const double da = dot(p, leg_), db = dot(q, leg_);
            // Behind the line, then on it or past it: the segment crosses in
            // the leg's direction. NaN (a point beyond the plane) fails both.
            if (!(da < 0 && db >= 0))
                continue;
            const double t = da / (da - db);
            if (i == from.segment && t <= from.t)
                continue;
            const Vec c{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
            const double off = std::fabs(dot(c, across_));
            if (far || !(off <= reachM_))
                break; // past the gate elsewhere
            const double time = a.second + t * static_cast<double>(b.second - a.second);
            const Found found{{i, t}, time, plane_.back(c)};
            if (off <= halfWidth_) {
                *inside = true;
                return found;
            }
            if (!outside)
                outside = found;
        }
        return outside;
    }

private:
    // Far beyond the rounding of side() and chord() (some 1e-16), and a
    // few millimetres on the Earth.
    static constexpr double kSideRounding = 1e-9;

    // Positive ahead of the great circle of the gate's line, negative
    // behind it: about the distance from it, in Earth radii.
    double side(const double *u) const {
        return u[0] * ahead_[0] + u[1] * ahead_[1] + u[2] * ahead_[2];
    }

    // Farther from the gate than its reach; atLeast bounds it from below.
    bool beyondReach(const Fix &fix, double atLeast) const {
        if (atLeast > reachM_)
            return true;
        if (atMostM(chord(unit_, fix.unit)) <= reachM_)
            return false;
        double metres = 0;
        earth().Inverse(fix.at.lat, fix.at.lon, centre_.lat, centre_.lon, metres);
        return metres > reachM_;
    }

    GeoPoint centre_;
    Plane plane_;
    Vec leg_, across_;
    double reachM_ = 0;
    double halfWidth_ = 0;
    double unit_[3] = {0, 0, 0};
    double ahead_[3] = {0, 0, 0};
};

int saturated(long long sum) { return static_cast<int>(std::min<long long>(sum, kFarPoints)); }

Answer answerOf(navtrak::Verdict verdict) {
    switch (verdict) {
    case navtrak::Verdict::Correct: return Answer::Correct;
    case navtrak::Verdict::Incorrect: return Answer::Incorrect;
    case navtrak::Verdict::NotSeen: break;
    }
    return Answer::NotSeen;
}

class Scorer {
public:
    Scorer(const Task &task, const Route &route, const Course &course,
           const navtrak::Document &document)
        : task_(task), route_(route), doc_(document), p_(task.penalties), course_(course) {
        for (const std::size_t i : risingPoints(document.track, &result_.anomalies)) {
            const navtrak::TrackPoint &point = document.track[i];
            Fix fix{{point.lat, point.lon}, point.seconds, navtrak::readCode(point.code)};
            unitVector(fix.at, fix.unit);
            track_.push_back(fix);
            used_.push_back(i);
        }
        // One geodesic solution per step, shared by the turns and the
        // record's speed check: the scoring's largest cost.
        const std::size_t steps = track_.empty() ? 0 : track_.size() - 1;
        stepsM_.resize(steps);
        bearings_.resize(steps);
        for (std::size_t i = 0; i < steps; ++i) {
            const GeoPoint &a = track_[i].at, &b = track_[i + 1].at;
            double atB = 0;
            earth().Inverse(a.lat, a.lon, b.lat, b.lon, stepsM_[i], bearings_[i], atB);
        }
    }

    PilotResult run(const std::string &pilot) {
        result_.pilot = pilot;
        result_.truncated = doc_.truncated;
        if (doc_.lastSecond >= 0)
            result_.last_second = doc_.lastSecond;
        gates();
        window();
        checkpoints();
        photos();
        unreadable();
        irregularities();
        turns();
        landing();
        checkRecord(doc_, used_, stepsM_, task_.max_speed_kt, &result_.anomalies);
        whereFrom();
        capAnomalies(&result_.anomalies);
        addUp(&result_);
        return std::move(result_);
    }

private:
    void gates() {
        TrackPlace from;
        for (const CourseGate &gate : course_.gates) {
            GateResult row;
            row.name = gate.name;
            row.planned = roundedSecond(gate.planned);
            row.timed = gate.timed;
            row.width_nm = gate.width_nm;
            row.position = gate.position;
            row.direction_deg = gate.direction_deg;
            row.lineEnds[0] = gate.lineEnds[0];
            row.lineEnds[1] = gate.lineEnds[1];
            const GateLine line(gate);
            bool inside = false;
            const std::optional<Found> found = line.cross(track_, from, &inside);
            if (found) {
                from = found->place;
                row.crossing = inside ? Crossing::In : Crossing::Outside;
                row.actual = roundedSecond(found->time);
                row.delta = roundedSecond(static_cast<double>(*row.actual) - row.planned);
                row.crossedAt = found->at;
                crossTimes_.push_back(found->time);
            } else {
                crossTimes_.push_back(std::nullopt);
            }
            row.points = gatePoints(row.crossing, row.timed, row.delta.value_or(0), p_);
            result_.gates.push_back(row);
        }
    }

    // The stretch between the SP and FP crossings. Without an SP crossing
    // it opens at the first gate crossed (outside counts); without an FP
    // crossing it closes at the last point.
    void window() {
        for (const std::optional<double> &time : crossTimes_)
            if (time) {
                windowFrom_ = *time;
                break;
            }
        if (crossTimes_.back())
            windowTo_ = *crossTimes_.back();
    }

    bool inWindow(const Fix &fix) const {
        return windowFrom_ && fix.second >= *windowFrom_ &&
               (!windowTo_ || fix.second <= *windowTo_);
    }

    // The second a mark was typed in: that of the last point scored before
    // it, so that a point left out (its s= does not rise, or is missing)
    // lends no second to the entries after it. A mark before every point
    // keeps the reader's second.
    int secondOf(const navtrak::Mark &mark) const {
        if (mark.trackIndex == 0)
            return mark.second;
        const auto after = std::lower_bound(used_.begin(), used_.end(), mark.trackIndex);
        return after == used_.begin() ? -1 : doc_.track[*(after - 1)].seconds;
    }

    void checkpoints() {
        // In flying order, whatever order the task lists them in.
        std::map<std::string, std::size_t> rowOf;
        for (const RouteGate &gate : route_.gates)
            for (const CheckpointTruth &truth : task_.checkpoints)
                if (folded(truth.gate) == gate.name) {
                    CheckpointResult row;
                    row.gate = gate.name;
                    row.truth = truth.truth;
                    row.gatePosition = gate.position;
                    rowOf[row.gate] = result_.checkpoints.size();
                    result_.checkpoints.push_back(row);
                }
        std::map<std::string, std::size_t> lastVerdict;
        for (const navtrak::Mark &mark : doc_.marks) {
            if (mark.reading.kind != navtrak::MarkKind::Verdict)
                continue;
            VerdictMark verdict{
                {mark.lat, mark.lon}, answerOf(mark.reading.verdict), secondOf(mark), "", false};
            double nearest = std::numeric_limits<double>::infinity();
            for (const CheckpointResult &row : result_.checkpoints) {
                const double d = distanceM(verdict.position, row.gatePosition);
                if (d <= p_.verdict_radius_nm * kMetresPerNm && d < nearest) {
                    nearest = d;
                    verdict.gate = row.gate;
                }
            }
            if (!verdict.gate.empty())
                lastVerdict[verdict.gate] = result_.verdicts.size();
            result_.verdicts.push_back(verdict);
        }
        for (const auto &[gate, index] : lastVerdict) {
            VerdictMark &verdict = result_.verdicts[index];
            verdict.counted = true;
            CheckpointResult &row = result_.checkpoints[rowOf[gate]];
            row.answer = verdict.answer;
            if (verdict.second >= 0)
                row.second = verdict.second;
            row.verdictPosition = verdict.position;
        }
        for (CheckpointResult &row : result_.checkpoints) {
            const Answer truth = row.truth == Truth::Correct ? Answer::Correct : Answer::Incorrect;
            if (row.answer == Answer::None || row.answer == Answer::NotSeen)
                row.points = p_.checkpoint_not_seen;
            else
                row.points = row.answer == truth ? 0 : p_.checkpoint_incorrect;
        }
    }

    void photos() {
        for (const navtrak::Mark &mark : doc_.marks) {
            if (mark.reading.kind == navtrak::MarkKind::Photo)
                result_.typedPhotos.push_back(
                    {mark.reading.photo, {mark.lat, mark.lon}, secondOf(mark), false});
        }
        for (const RoutePhoto &photo : route_.photos) {
            PhotoResult row;
            row.number = photo.number;
            row.truePosition = photo.position;
            TypedPhoto *nearest = nullptr;
            double best = std::numeric_limits<double>::infinity();
            for (TypedPhoto &typed : result_.typedPhotos) {
                if (typed.number != photo.number)
                    continue;
                const double d = distanceM(typed.position, photo.position);
                if (d < best) {
                    best = d;
                    nearest = &typed;
                }
            }
            if (nearest) {
                nearest->counted = true;
                row.typed = true;
                // Scored as printed, like the landing's distances.
                row.distance_nm = roundHalfAway(best / kMetresPerNm, kNmDecimals);
                if (nearest->second >= 0)
                    row.second = nearest->second;
                row.typedPosition = nearest->position;
            }
            row.points = photoPoints(row.distance_nm, p_);
            result_.photos.push_back(row);
        }
        std::map<int, const TypedPhoto *> strays; // by number, the first typing of each
        for (TypedPhoto &typed : result_.typedPhotos) {
            const bool inRoute =
                std::any_of(route_.photos.begin(), route_.photos.end(),
                            [&](const RoutePhoto &photo) { return photo.number == typed.number; });
            if (!inRoute && !strays.count(typed.number)) {
                strays[typed.number] = &typed;
                typed.counted = true;
            }
        }
        for (const auto &[number, typed] : strays) {
            PhotoResult row;
            row.number = number;
            row.in_route = false;
            row.typed = true;
            if (typed->second >= 0)
                row.second = typed->second;
            row.typedPosition = typed->position;
            row.points = p_.photo_incorrect;
            result_.photos.push_back(row);
        }
    }

    // Every mark that is neither a photo number nor a verdict, so that the
    // judge sees what the pilot typed and can give it points.
    void unreadable() {
        for (const navtrak::Mark &mark : doc_.marks)
            if (mark.reading.kind == navtrak::MarkKind::Unreadable)
                result_.unreadable.push_back(
                    {mark.name, {mark.lat, mark.lon}, secondOf(mark), 0, {}});
    }

    void irregularities() {
        std::optional<Run> run;
        for (const Fix &fix : track_) {
            if (inWindow(fix) && fix.code.lowFlight) {
                if (!run) {
                    run = Run{fix.second, fix.second, p_.low_flight, false};
                    run->at = fix.at;
                }
                run->to = fix.second;
            } else if (run) {
                result_.low_flight.push_back(*run);
                run.reset();
            }
        }
        if (run)
            result_.low_flight.push_back(*run);
        for (const Fix &fix : track_) {
            if (!result_.external_view.first && fix.code.externalView)
                result_.external_view = {fix.second, p_.external_view};
            if (!result_.pause.first && fix.code.pause)
                result_.pause = {fix.second, p_.pause};
        }
    }

    // Whether a run of turning that starts at `from` starts within
    // turn_after_tp_s of a TP crossing (an outside one too), its last
    // second included.
    bool exempt(int from) const {
        for (std::size_t i = 1; i + 1 < crossTimes_.size(); ++i)
            if (crossTimes_[i] && from >= *crossTimes_[i] &&
                from - *crossTimes_[i] <= p_.turn_after_tp_s)
                return true;
        return false;
    }

    void turns() {
        std::vector<Run> runs;
        std::optional<Run> run;
        // The gate last crossed at or before the segment's start; crossings
        // come in track order, so it only moves forward.
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i + 1 < track_.size(); ++i) {
            const Fix &a = track_[i], &b = track_[i + 1];
            for (std::size_t g = last ? *last + 1 : 0; g < crossTimes_.size(); ++g)
                if (crossTimes_[g] && *crossTimes_[g] <= a.second)
                    last = g;
            bool deviates = false;
            double angle = 0;
            // The leg leaving the last gate crossed; none before any
            // crossing and after FP.
            if (inWindow(a) && inWindow(b) && last && *last < course_.legs.size()) {
                angle =
                    std::fabs(std::remainder(bearings_[i] - course_.legs[*last].course_deg, 360.0));
                // A pair that has not moved has no bearing.
                deviates = stepsM_[i] > 0.5 && angle > p_.turn_deg;
            }
            if (deviates) {
                if (!run) {
                    run = Run{a.second, b.second, 0, false};
                    run->at = a.at;
                }
                run->to = b.second;
                run->angle_deg = std::max(run->angle_deg, angle);
            } else if (run) {
                runs.push_back(*run);
                run.reset();
            }
        }
        if (run)
            runs.push_back(*run);
        // The cap is on the turns' total: each turn takes what is left of it.
        int left = p_.turn_max;
        for (Run &turn : runs) {
            if (!(turn.to - turn.from > p_.turn_s))
                continue;
            turn.exempt = exempt(turn.from);
            if (!turn.exempt) {
                result_.turnsUncapped =
                    saturated(static_cast<long long>(result_.turnsUncapped) + p_.turn);
                turn.points = std::min(p_.turn, left);
                left -= turn.points;
            }
            result_.turns.push_back(turn);
        }
    }

    void landing() {
        LandingResult &out = result_.landing;
        out.line = route_.landing;
        out.geometry = course_.landing;
        const navtrak::LandingSegment *red = nullptr;
        const navtrak::LandingSample *first = nullptr, *lastBlue = nullptr;
        for (const navtrak::LandingSegment &segment : doc_.landing) {
            if (!first && !segment.samples.empty())
                first = &segment.samples.front();
            if (!red) {
                if (segment.colour == navtrak::SegmentColour::Red && !segment.samples.empty())
                    red = &segment;
                continue;
            }
            if (segment.colour != navtrak::SegmentColour::Blue || segment.samples.empty())
                continue;
            for (std::size_t i = 0; i + 1 < segment.samples.size(); ++i)
                out.bounce_m += distanceM({segment.samples[i].lat, segment.samples[i].lon},
                                          {segment.samples[i + 1].lat, segment.samples[i + 1].lon});
            lastBlue = &segment.samples.back();
        }
        // Without an LDG line in the route the landing is reported but not
        // scored, whatever the document holds.
        out.scored = course_.landing.has_value();
        if (!red) {
            out.touchdown = Touchdown::None;
            out.points = out.scored ? p_.landing_none : 0;
            out.noMarker = !doc_.landing.empty();
            return;
        }
        const navtrak::LandingSample &contact = red->samples.front();
        out.firstContact = GeoPoint{contact.lat, contact.lon};
        out.touchdown = Touchdown::FirstContact;
        out.touchdownPosition = out.firstContact;
        if (out.bounce_m > p_.bounce_m && lastBlue) {
            out.touchdown = Touchdown::AfterBounce;
            out.touchdownPosition = GeoPoint{lastBlue->lat, lastBlue->lon};
        }
        if (!course_.landing)
            return;
        const navtrak::LandingSample *last = nullptr;
        for (const navtrak::LandingSegment &segment : doc_.landing)
            if (!segment.samples.empty())
                last = &segment.samples.back();
        std::optional<GeoPoint> approach;
        if (!track_.empty())
            approach = track_.back().at;
        measure(*course_.landing, GeoPoint{first->lat, first->lon}, GeoPoint{last->lat, last->lon},
                approach);
    }

    // distance_m along the runway axis, oriented by the landing direction,
    // and lateral_m from the axis, in the plane centred on the line's
    // middle; the same for the first contact after a bounce.
    //
    // The landing direction is from the first landing sample to the
    // touchdown. A hard arrival can touch down at the first sample (the
    // red marker comes first): then it is from the touchdown along the
    // roll to the last sample; without a roll, from the last en-route
    // point to the touchdown; and only without either towards the line.
    void measure(const LandingGeometry &ldg, const GeoPoint &first, const GeoPoint &last,
                 const std::optional<GeoPoint> &approach) {
        LandingResult &out = result_.landing;
        const Plane plane(ldg.middle);
        const Vec a = plane.at(ldg.line.a), b = plane.at(ldg.line.b),
                  t = plane.at(*out.touchdownPosition), f = plane.at(first), l = plane.at(last);
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const Vec along{(b.x - a.x) / length, (b.y - a.y) / length};
        Vec axis{along.y, -along.x};
        const auto still = [](Vec v) { return v.x == 0 && v.y == 0; };
        Vec direction{t.x - f.x, t.y - f.y};
        if (still(direction))
            direction = {l.x - t.x, l.y - t.y};
        if (still(direction) && approach) {
            const Vec e = plane.at(*approach);
            direction = {t.x - e.x, t.y - e.y};
        }
        if (still(direction))
            direction = {-f.x, -f.y};
        if (dot(axis, direction) < 0)
            axis = {-axis.x, -axis.y};
        const double distance = dot(t, axis), lateral = std::fabs(dot(t, along));
        if (!std::isfinite(distance) || !std::isfinite(lateral)) {
            out.points = p_.landing_out; // a touchdown beyond any sense of the line
            return;
        }
        // The bands and the half width are compared with the distances as
        // the sheet and PILOT.json print them, so that a judge who checks
        // the printed value against the table finds the same points.
        out.distance_m = roundHalfAway(distance, kMetreDecimals);
        out.lateral_m = roundHalfAway(lateral, kMetreDecimals);
        out.points = landingPoints(*out.distance_m, *out.lateral_m, p_, &out.band);
        if (out.touchdown == Touchdown::AfterBounce) {
            const double contact = dot(plane.at(*out.firstContact), axis);
            if (std::isfinite(contact))
                out.firstContact_m = roundHalfAway(contact, kMetreDecimals);
        }
        // Off the line itself, not its middle: a touchdown beside a wide
        // line is still on the field.
        const double along_ = dot(t, along), half = length / 2;
        const double off = std::hypot(std::max(0.0, std::fabs(along_) - half), distance);
        if (off > kFarFromFieldM)
            farFromField_ = off;
    }

    // The record's own warnings that it is probably of another rally or
    // another field: the track never within SP's width of SP, a touchdown
    // more than a kilometre from LDG.
    void whereFrom() {
        if (!course_.gates.empty() && !track_.empty()) {
            const CourseGate &sp = course_.gates.front();
            const double limit = sp.width_nm * kMetresPerNm;
            double sunit[3];
            unitVector(sp.position, sunit);
            double nearest = std::numeric_limits<double>::infinity();
            for (const Fix &fix : track_) {
                if (atLeastM(chord(sunit, fix.unit)) > std::min(nearest, limit))
                    continue;
                nearest = std::min(nearest, distanceM(fix.at, sp.position));
            }
            if (!(nearest <= limit)) {
                result_.anomalies.push_back(
                    makeAnomaly(AnomalyKind::FarFromStart, -1, AnomalyForm::Plain, {sp.width_nm}));
                result_.warnings.push_back(result_.anomalies.back().detail);
            }
        }
        if (farFromField_) {
            result_.anomalies.push_back(
                makeAnomaly(AnomalyKind::FarFromField, -1, AnomalyForm::Plain, {*farFromField_}));
            result_.warnings.push_back(result_.anomalies.back().detail);
        }
    }

    const Task &task_;
    const Route &route_;
    const navtrak::Document &doc_;
    const Penalties &p_;
    const Course &course_;
    std::vector<Fix> track_;
    std::vector<std::size_t> used_;                 // the document's index of each point of track_
    std::vector<std::optional<double>> crossTimes_; // unrounded, per route gate
    std::optional<double> windowFrom_, windowTo_;
    std::optional<double> farFromField_;
    // The geodesic from track_[i] to track_[i + 1]: its length, its azimuth at the start.
    std::vector<double> stepsM_, bearings_;
    PilotResult result_;
};

} // namespace

int gatePoints(Crossing crossing, bool timed, int delta, const Penalties &p) {
    if (crossing != Crossing::In)
        return p.gate_missed;
    const double late = std::abs(delta) - p.gate_grace_s;
    if (!timed || late <= 0)
        return 0;
    // Capped before it becomes an int: a delta of a billion seconds times
    // the points per second does not fit one.
    return static_cast<int>(
        std::lround(std::min(static_cast<double>(p.gate_max), p.gate_per_s * late)));
}

int photoPoints(std::optional<double> distanceNm, const Penalties &p) {
    if (!distanceNm)
        return p.photo_not_seen;
    if (*distanceNm <= p.photo_near_nm)
        return 0;
    return *distanceNm <= p.photo_far_nm ? p.photo_far : p.photo_incorrect;
}

int landingPoints(double distanceM, double lateralM, const Penalties &p, std::optional<int> *band) {
    band->reset();
    for (std::size_t i = 0; i < p.landing_bands.size(); ++i)
        if (distanceM >= p.landing_bands[i].from && distanceM < p.landing_bands[i].to) {
            *band = static_cast<int>(i);
            break;
        }
    if (!*band || std::fabs(lateralM) > p.landing_half_width_m)
        return p.landing_out;
    return p.landing_bands[**band].points;
}

PilotResult score(const Task &task, const Route &route, const Course &course,
                  const navtrak::Document &document, const std::string &pilot) {
    return Scorer(task, route, course, document).run(pilot);
}

PilotResult score(const Task &task, const Route &route, const navtrak::Document &document,
                  const std::string &pilot) {
    return score(task, route, resolveCourse(task, route), document, pilot);
}

} // namespace judge
