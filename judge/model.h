// What navtrak-judge knows of a competition: the organiser's route, the task
// that goes with it, and each pilot's scored flight, with every position a
// correction sheet draws. The readers (route.h, task.h) fill Route and Task,
// scoring (score.h) fills PilotResult; the sheets (sheet.h) and the outputs
// (output.h) only read them.
//
// Times are whole stopwatch seconds. Positions are WGS84 degrees. A value
// that does not exist is an empty optional (null in PILOT.json). Fields that
// mirror a key of the task or of PILOT.json carry that key's name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace judge {

struct GeoPoint {
    double lat = 0, lon = 0;
};

// ---- The route: a KML drawn by the organiser --------------------------------

struct RouteGate {
    std::string name{}; // "SP", "TP1" ... "TPn", "FP", as the judge writes them
    GeoPoint position{};
    int line = 0; // line of its placemark in the route file
};

struct RoutePhoto {
    int number = 0;      // kFirstPhoto..kLastPhoto, a number a pilot can type
    GeoPoint position{}; // the photo's true position
    int line = 0;
};

// Two points across the runway; the runway axis is perpendicular to the line
// through its midpoint.
struct LandingLine {
    GeoPoint a{}, b{};
};

struct Route {
    std::string path{};
    std::vector<RouteGate> gates{};       // in flying order: SP, TP1..TPn, FP
    std::vector<RoutePhoto> photos{};     // in ascending number
    std::optional<LandingLine> landing{}; // the LDG line; without it the landing is not scored
    std::vector<std::string> ignored{};   // names of the other placemarks, once each
    // What the run prints about the route ("PATH:LINE: warning: ..."): an
    // LDG of more than two points, no LDG.
    std::vector<std::string> warnings{};
};

// ---- The task: TOML ---------------------------------------------------------

enum class Truth { Correct, Incorrect };

// [landing_bands]: distance_m in [from, to) scores points.
struct LandingBand {
    double from = 0, to = 0;
    int points = 0;
};

struct Penalties {
    double gate_grace_s = 2;
    int gate_per_s = 3;
    int gate_max = 100;
    int gate_missed = 100;
    int checkpoint_incorrect = 100;
    int checkpoint_not_seen = 50;
    double verdict_radius_nm = 1.0;
    double photo_near_nm = 0.5;
    double photo_far_nm = 1.0;
    int photo_far = 15;
    int photo_not_seen = 30;
    int photo_incorrect = 50;
    int low_flight = 200;
    int external_view = 0;
    int pause = 0;
    double turn_deg = 90;
    double turn_s = 5;
    double turn_after_tp_s = 45;
    int turn = 100;
    int turn_max = 1000;
    double bounce_m = 10;
    double landing_half_width_m = 6;
    int landing_out = 200;
    int landing_none = 200;
    std::vector<LandingBand> landing_bands = {
        {-11, -6, 120}, {-6, -1, 60}, {-1, 1, 0},   {1, 6, 10},    {6, 11, 20},  {11, 16, 30},
        {16, 21, 40},   {21, 26, 60}, {26, 31, 80}, {31, 36, 100}, {36, 41, 120}};
};

// [gates.NAME]: one gate's own settings; what is absent falls back to [gates].
struct GateSettings {
    std::string name{}; // as written in the task
    int line = 0;
    std::optional<double> time{}; // planned stopwatch time, seconds
    std::optional<double> width_nm{};
    std::optional<bool> timed{};
};

struct CheckpointTruth {
    std::string gate{};
    Truth truth = Truth::Correct;
    int line = 0;
};

// [gates] line: how a TP's gate line lies. SP's gate is always square to
// its outbound leg and FP's to its inbound leg.
enum class GateGeometry {
    Bisector, // along the bisector of the turn, crossed in the mean of the legs' headings
    Inbound,  // square to the inbound leg, crossed in its direction
};

struct Task {
    std::string path{};
    std::string title{};
    std::string route{};     // the route file as written in the task
    std::string routePath{}; // resolved against the task file's folder
    int routeLine = 0;
    double speed_kt = 0;
    double sp_time = 0;                             // seconds
    double width_nm = 1.0;                          // [gates] width_nm
    GateGeometry gateLine = GateGeometry::Bisector; // [gates] line
    std::vector<GateSettings> gates{};
    std::vector<CheckpointTruth> checkpoints{}; // in flying order, once matched to the route
    Penalties penalties{};
    // Above it, the speed between two points is an anomaly of the record.
    double max_speed_kt = 250;
    // Magnetic variation, east positive; the briefing adds magnetic courses
    // and headings when it is given.
    std::optional<double> variation_deg{};
};

// ---- The course: the task and the route resolved once ----------------------

// One gate as it is scored and drawn.
struct CourseGate {
    std::string name{};
    GeoPoint position{};
    double planned = 0; // planned stopwatch time, seconds, not rounded
    bool timed = true;
    double width_nm = 1.0;
    double direction_deg = 0; // the true direction in which the gate is crossed
    double turn_deg = 0;      // how far the route turns at it, either way: 0 at SP and FP
    GeoPoint lineEnds[2]{};   // the gate segment, width_nm long, centred on position
    // How far from the gate a crossing of its extended line still counts
    // (outside), and how far the track may go once it has crossed before
    // the search for a crossing inside stops: half the shorter of its legs,
    // at least half its width.
    double reach_nm = 0;
};

// The leg from gate `from` to gate from + 1.
struct CourseLeg {
    std::size_t from = 0;
    double distance_nm = 0;
    double course_deg = 0;     // true course at its start
    double inbound_deg = 0;    // true course at its end
    double time_s = 0;         // planned time of the leg
    double groundSpeed_kt = 0; // the planned ground speed it takes
};

// The landing line and the runway axis it gives, on the ellipsoid.
struct LandingGeometry {
    LandingLine line{};
    GeoPoint middle{};
    double axis_deg = 0;    // azimuth of the axis at the middle (either way along it)
    GeoPoint axisEnds[2]{}; // a stretch of the axis across the line, for the maps
};

struct Course {
    GateGeometry geometry = GateGeometry::Bisector;
    std::vector<CourseGate> gates{}; // in flying order
    std::vector<CourseLeg> legs{};   // gates.size() - 1 of them
    std::optional<LandingGeometry> landing{};
};

// ---- A judge's decisions ----------------------------------------------------

// A judge's decision on one line of a pilot's correction: the new points of
// that line, with who decided, when and why. What navtrak-judge's
// --decisions file holds, and what the portal stores.
//
// line names the line as the sheet does: "gate TP2", "checkpoint TP3",
// "photo 35", "low_flight 1", "turn 2" (numbered from 1 as listed),
// "external_view", "pause", "landing", "entry 1" (an unreadable entry), or
// "other" (a free penalty, or a bonus with negative points).
struct Decision {
    std::string pilot{};
    std::string line{};
    int points = 0;
    std::string reason{};
    std::string judge{};
    std::string date{}; // ISO 8601, as the judge wrote it
    int sourceLine = 0; // its line in the decisions file, 0 when it comes from elsewhere
};

// What a decision made of a scored line: the points the rules gave beside
// the judge's. The line's own points are then the judge's.
struct Decided {
    int automatic = 0;
    int points = 0;
    std::string reason{}, judge{}, date{};
};

// ---- What the record cannot explain ------------------------------------------

enum class AnomalyKind {
    SecondsNotRising, // s= repeats or goes backwards: the point is left out of scoring
    ClockMismatch,    // t= does not say the same second as s=
    LatchCleared,     // an external-view or pause digit back to 0
    TooFast,          // the speed between two points above max_speed_kt
    LowFlightDigit,   // the low-flight digit disagrees with the point's own elevation
    SecondsGap,       // s= jumps by more than 5 s
    SecondLanding,    // a second red marker, or landing segments after a landing
    FarFromStart,     // the track never comes within width_nm of SP
    FarFromField,     // the touchdown is more than 1 km from LDG
};

// Which of its forms an anomaly takes, and so which values it names (in
// Anomaly::values, in this order).
enum class AnomalyForm {
    Plain,             // SecondsNotRising, SecondsGap: {s=, s= of the point used before};
                       // ClockMismatch: {s=}, written t=; TooFast: {knots, s= before};
                       // LowFlightDigit: {digit, H=, feet over, departure low, high};
                       // FarFromStart: {SP's width in NM}; FarFromField: {metres from LDG}
    WithoutSeconds,    // SecondsNotRising: a point without s=, {its place in the track, from 1}
    Before,            // SecondsNotRising: ahead of every point used, {s=, s= of the first used}
    Alone,             // SecondsNotRising: no point used, {s=}
    ExternalView,      // LatchCleared: that digit, written code
    Pause,             // LatchCleared: that digit, written code
    SecondMarker,      // SecondLanding: a second red first-contact marker, {}
    PointAfterLanding, // SecondLanding: the point of `second` (-1: without s=), {}
    LandingAgain,      // SecondLanding: after the point of `second` (-1: without s=), {}
    More,              // {how many more of the kind are not listed one by one}
};

// A disagreement the judge recomputed from the record. It is not scored;
// the judge decides. The sheets word it in their language from its kind,
// form and values (explain.h).
struct Anomaly {
    AnomalyKind kind = AnomalyKind::SecondsNotRising;
    int second = -1;      // s= of the point it concerns, -1 when none
    std::string detail{}; // the same in English, for PILOT.json and the console
    AnomalyForm form = AnomalyForm::Plain;
    std::vector<double> values{};
    std::string written{}; // a value as the document wrote it: a t=, a code
};

// ---- A scored pilot ---------------------------------------------------------

enum class Crossing { In, Outside, Missed };

struct GateResult {
    std::string name{};
    int planned = 0; // rounded
    std::optional<int> actual{};
    std::optional<int> delta{}; // actual - planned
    Crossing crossing = Crossing::Missed;
    int points = 0;
    bool timed = true;
    double width_nm = 1.0;
    GeoPoint position{};
    GeoPoint lineEnds[2]{};              // the gate segment
    std::optional<GeoPoint> crossedAt{}; // where the track met the (extended) line
    double direction_deg = 0;            // the direction it is crossed in
    std::optional<Decided> decided{};
};

enum class Answer { Correct, Incorrect, NotSeen, None };

// Every verdict placemark of the document, for the sheet.
struct VerdictMark {
    GeoPoint position{};
    Answer answer = Answer::NotSeen;
    int second = -1;
    std::string gate{};   // the checkpoint it belongs to, "" when none is within the radius
    bool counted = false; // false: replaced by a later verdict, or belongs to no gate
};

struct CheckpointResult {
    std::string gate{};
    Truth truth = Truth::Correct;
    Answer answer = Answer::None;
    std::optional<int> second{};
    int points = 0;
    GeoPoint gatePosition{};
    std::optional<GeoPoint> verdictPosition{}; // the verdict that counts
    std::optional<Decided> decided{};
};

struct PhotoResult {
    int number = 0;
    bool in_route = true;
    bool typed = false;
    std::optional<double> distance_nm{}; // rounded to 0.01 NM, as scored
    std::optional<int> second{};
    int points = 0;
    std::optional<GeoPoint> truePosition{};  // route photos only
    std::optional<GeoPoint> typedPosition{}; // the typed placemark that counts
    std::optional<Decided> decided{};
};

// Every typed photo placemark, for the sheet.
struct TypedPhoto {
    int number = 0;
    GeoPoint position{};
    int second = -1;
    bool counted = false; // false: another placemark of the same number is nearer
};

// A run of seconds: a low flight or a turn.
struct Run {
    int from = 0, to = 0;
    int points = 0;
    bool exempt = false;          // a turn that starts soon after a TP crossing
    double angle_deg = 0;         // a turn's largest angle off its leg
    std::optional<GeoPoint> at{}; // where it starts
    std::optional<Decided> decided{};
};

struct FirstUse {
    std::optional<int> first{};
    int points = 0;
    std::optional<Decided> decided{};
};

// An entry of the document that no rule can read ("photo:  50": a first
// key that was not a digit), shown so that the judge can decide on it.
struct UnreadableEntry {
    std::string text{}; // the placemark's name as written
    GeoPoint position{};
    int second = -1;
    int points = 0; // 0 unless decided
    std::optional<Decided> decided{};
};

// A free penalty or bonus of a decision ("other").
struct OtherLine {
    std::string line{};
    int points = 0;
    Decided decided{};
};

// What a result was made from: the SHA-256 of each input, and the judge's
// version. decisions is empty when no decisions file was given.
struct Stamps {
    std::string task{}, route{}, decisions{}, document{};
    std::string version{};
};

enum class Touchdown { FirstContact, AfterBounce, None };

struct LandingResult {
    Touchdown touchdown = Touchdown::None;
    std::optional<double> distance_m{}; // rounded to 0.1 m, as scored; positive past the line
    std::optional<double> lateral_m{};  // rounded to 0.1 m; distance from the runway axis
    int points = 0;
    bool scored = false; // false without an LDG line in the route
    // Landing segments but no red first-contact marker among them: scored as
    // no landing, and the sheet says why.
    bool noMarker = false;
    double bounce_m = 0; // length of the blue segments after the red one
    std::optional<GeoPoint> firstContact{};
    std::optional<GeoPoint> touchdownPosition{};
    std::optional<LandingLine> line{};
    std::optional<int> band{};                 // index in landing_bands, when one holds distance_m
    std::optional<double> firstContact_m{};    // after a bounce: the first contact's distance_m
    std::optional<LandingGeometry> geometry{}; // the line and axis it was measured against
    std::optional<Decided> decided{};
};

struct Subtotals {
    int gates = 0, checkpoints = 0, photos = 0, irregularities = 0, turns = 0, landing = 0;
    int others = 0; // decided free penalties and bonuses, and unreadable entries decided
};

struct PilotResult {
    std::string pilot{};
    std::string documentPath{};
    int total = 0;
    Subtotals subtotals{};
    bool truncated = false;
    std::optional<int> last_second{};
    std::vector<GateResult> gates{};
    std::vector<CheckpointResult> checkpoints{};
    std::vector<PhotoResult> photos{}; // route photos first, then typed numbers not in the route
    std::vector<Run> low_flight{};
    FirstUse external_view{}, pause{};
    std::vector<Run> turns{};
    int turnsUncapped = 0; // the turns' points before turn_max
    LandingResult landing{};
    std::vector<VerdictMark> verdicts{};
    std::vector<TypedPhoto> typedPhotos{};
    std::vector<UnreadableEntry> unreadable{};
    std::vector<OtherLine> others{};
    std::vector<Anomaly> anomalies{};
    // What the run prints on the console for this pilot, in English: the
    // document is probably of another rally or field.
    std::vector<std::string> warnings{};
    Stamps stamps{};
};

// One line of the ranking, lowest total first; pilots with the same total
// share a rank.
struct RankRow {
    int rank = 0;
    std::string pilot{};
    int total = 0;
    Subtotals subtotals{};
    bool truncated = false;
    std::string documentSha256{};
};

} // namespace judge
