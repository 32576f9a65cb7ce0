#include "score.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Gnomonic.hpp>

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

// Forward azimuth at a and at b of the geodesic from a to b, in degrees.
void azimuths(const GeoPoint &a, const GeoPoint &b, double *atA, double *atB) {
    double s12 = 0;
    earth().Inverse(a.lat, a.lon, b.lat, b.lon, s12, *atA, *atB);
}

GeoPoint destination(const GeoPoint &from, double azimuth, double metres) {
    GeoPoint to;
    earth().Direct(from.lat, from.lon, azimuth, metres, to.lat, to.lon);
    return to;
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
};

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
class GateLine {
public:
    explicit GateLine(const CourseGate &gate)
        : plane_(gate.position), leg_(heading(gate.direction_deg)), across_{leg_.y, -leg_.x} {
        ends_[0] = gate.lineEnds[0];
        ends_[1] = gate.lineEnds[1];
        const Vec end = plane_.at(ends_[1]);
        halfWidth_ = std::hypot(end.x, end.y);
    }

    const GeoPoint &end(int i) const { return ends_[i]; }

    // The first crossing after from, in the direction of the leg, of the
    // gate segment (*inside true) or else of the extended line.
    std::optional<Found> cross(const std::vector<Fix> &track, TrackPlace from, bool *inside) const {
        std::optional<Found> outside;
        for (std::size_t i = from.segment; i + 1 < track.size(); ++i) {
            const Vec p = plane_.at(track[i].at), q = plane_.at(track[i + 1].at);
            const double a = dot(p, leg_), b = dot(q, leg_);
            // Behind the line, then on it or past it: the segment crosses in
            // the leg's direction. NaN (a point beyond the plane) fails both.
            if (!(a < 0 && b >= 0))
                continue;
            const double t = a / (a - b);
            if (i == from.segment && t <= from.t)
                continue;
            const Vec c{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
            const double time =
                track[i].second + t * static_cast<double>(track[i + 1].second - track[i].second);
            const Found found{{i, t}, time, plane_.back(c)};
            if (std::fabs(dot(c, across_)) <= halfWidth_) {
                *inside = true;
                return found;
            }
            if (!outside)
                outside = found;
        }
        *inside = false;
        return outside;
    }

private:
    Plane plane_;
    Vec leg_, across_;
    GeoPoint ends_[2];
    double halfWidth_ = 0;
};

int roundedSecond(double time) {
    return std::isnan(time) ? 0 : static_cast<int>(std::lround(std::clamp(time, -kFar, kFar)));
}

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
    Scorer(const Task &task, const Route &route, const navtrak::Document &document)
        : task_(task), route_(route), doc_(document), p_(task.penalties),
          course_(resolveCourse(task, route)) {
        for (const navtrak::TrackPoint &point : document.track)
            if (point.seconds >= 0)
                track_.push_back(
                    {{point.lat, point.lon}, point.seconds, navtrak::readCode(point.code)});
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
        irregularities();
        turns();
        landing();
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
    // it opens at the first gate crossed; without an FP crossing it closes
    // at the last point.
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

    void checkpoints() {
        std::map<std::string, std::size_t> rowOf;
        for (const CheckpointTruth &truth : task_.checkpoints) {
            CheckpointResult row;
            row.gate = truth.gate;
            row.truth = truth.truth;
            for (const RouteGate &gate : route_.gates)
                if (gate.name == truth.gate)
                    row.gatePosition = gate.position;
            rowOf[row.gate] = result_.checkpoints.size();
            result_.checkpoints.push_back(row);
        }
        std::map<std::string, std::size_t> lastVerdict;
        for (const navtrak::Mark &mark : doc_.marks) {
            if (mark.reading.kind != navtrak::MarkKind::Verdict)
                continue;
            VerdictMark verdict{
                {mark.lat, mark.lon}, answerOf(mark.reading.verdict), mark.second, "", false};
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
                    {mark.reading.photo, {mark.lat, mark.lon}, mark.second, false});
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
                // Scored as printed, to 0.01 NM, like the landing's distances.
                row.distance_nm = roundHalfAway(best / kMetresPerNm, 2);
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

    void irregularities() {
        std::optional<Run> run;
        for (const Fix &fix : track_) {
            if (inWindow(fix) && fix.code.lowFlight) {
                if (!run)
                    run = Run{fix.second, fix.second, p_.low_flight, false};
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

    // The leg leaving the last gate crossed at or before time, or nullopt
    // before any crossing and after FP.
    std::optional<double> currentLeg(double time) const {
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < crossTimes_.size(); ++i)
            if (crossTimes_[i] && *crossTimes_[i] <= time)
                last = i;
        if (!last || *last >= course_.legs.size())
            return std::nullopt;
        return course_.legs[*last].course_deg;
    }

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
        for (std::size_t i = 0; i + 1 < track_.size(); ++i) {
            const Fix &a = track_[i], &b = track_[i + 1];
            bool deviates = false;
            if (inWindow(a) && inWindow(b)) {
                const std::optional<double> leg = currentLeg(a.second);
                double s12 = 0, bearing = 0, atB = 0;
                earth().Inverse(a.at.lat, a.at.lon, b.at.lat, b.at.lon, s12, bearing, atB);
                // A pair that has not moved has no bearing.
                deviates = leg && s12 > 0.5 &&
                           std::fabs(std::remainder(bearing - *leg, 360.0)) > p_.turn_deg;
            }
            if (deviates) {
                if (!run)
                    run = Run{a.second, b.second, 0, false};
                run->to = b.second;
            } else if (run) {
                runs.push_back(*run);
                run.reset();
            }
        }
        if (run)
            runs.push_back(*run);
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
        out.scored = route_.landing.has_value();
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
        if (!route_.landing)
            return;
        measure(*route_.landing, GeoPoint{first->lat, first->lon}, *out.touchdownPosition);
    }

    // distance_m along the runway axis, oriented by the landing direction,
    // and lateral_m from the axis, in the plane centred on the line's middle.
    void measure(const LandingLine &ldg, const GeoPoint &first, const GeoPoint &touchdown) {
        LandingResult &out = result_.landing;
        double ab = 0, ba = 0;
        azimuths(ldg.a, ldg.b, &ab, &ba);
        const GeoPoint middle = destination(ldg.a, ab, distanceM(ldg.a, ldg.b) / 2);
        const Plane plane(middle);
        const Vec a = plane.at(ldg.a), b = plane.at(ldg.b), t = plane.at(touchdown),
                  f = plane.at(first);
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const Vec along{(b.x - a.x) / length, (b.y - a.y) / length};
        Vec axis{along.y, -along.x};
        Vec direction{t.x - f.x, t.y - f.y};
        if (direction.x == 0 && direction.y == 0)
            direction = {-f.x, -f.y}; // from the first sample towards the line
        if (dot(axis, direction) < 0)
            axis = {-axis.x, -axis.y};
        const double distance = dot(t, axis), lateral = std::fabs(dot(t, along));
        if (!std::isfinite(distance) || !std::isfinite(lateral)) {
            out.points = p_.landing_out; // a touchdown beyond any sense of the line
            return;
        }
        // The bands and the half width are compared with the distances as
        // the sheet and PILOT.json print them, to 0.1 m, so that a judge who
        // checks the printed value against the table finds the same points.
        out.distance_m = roundHalfAway(distance, 1);
        out.lateral_m = roundHalfAway(lateral, 1);
        out.points = landingPoints(*out.distance_m, *out.lateral_m, p_, &out.band);
    }

    const Task &task_;
    const Route &route_;
    const navtrak::Document &doc_;
    const Penalties &p_;
    const Course course_;
    std::vector<Fix> track_;
    std::vector<std::optional<double>> crossTimes_; // unrounded, per route gate
    std::optional<double> windowFrom_, windowTo_;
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

PilotResult score(const Task &task, const Route &route, const navtrak::Document &document,
                  const std::string &pilot) {
    return Scorer(task, route, document).run(pilot);
}

} // namespace judge
