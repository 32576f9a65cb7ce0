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
    int number = 0;      // 15..99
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

struct Task {
    std::string path{};
    std::string title{};
    std::string route{};     // the route file as written in the task
    std::string routePath{}; // resolved against the task file's folder
    int routeLine = 0;
    double speed_kt = 0;
    double sp_time = 0;    // seconds
    double width_nm = 1.0; // [gates] width_nm
    std::vector<GateSettings> gates{};
    std::vector<CheckpointTruth> checkpoints{}; // in flying order, once matched to the route
    Penalties penalties{};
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
    bool exempt = false; // a turn that starts soon after a TP crossing
};

struct FirstUse {
    std::optional<int> first{};
    int points = 0;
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
    std::optional<int> band{}; // index in landing_bands, when one holds distance_m
};

struct Subtotals {
    int gates = 0, checkpoints = 0, photos = 0, irregularities = 0, turns = 0, landing = 0;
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
};

// One line of the ranking, lowest total first; pilots with the same total
// share a rank.
struct RankRow {
    int rank = 0;
    std::string pilot{};
    int total = 0;
    Subtotals subtotals{};
    bool truncated = false;
};

} // namespace judge
