// The flight-script reader: a line-based description of a flight for people
// (the language is described in flights/README.md), compiled into a chain of
// path segments and a list of actions at frame numbers.
//
// Time in a script is simulated time since the first frame: it stands still
// during a pause. A movement starts where and when the previous one ended;
// an action happens at that moment too, or at the time given with `at`.
// Each frame period is one tick of simulated time unless the frame is
// paused; a pause of d seconds at tick k adds d * fps paused frames right
// after the frame of tick k.
#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flight.h"
#include "script_warnings.h"
#include "text.h"

namespace sim::fly {

namespace {

// Compiles script text into the segments, actions and pauses of a Flight. Each line is split into
// words and goes to a setting, a movement or an action. Movements become segments at once and
// advance a shared cursor of tick, position and speed. Actions and pauses are only collected with
// their ticks, because a frame number depends on the pauses before it and a later line may still
// add one. The finishing step, run once after the last line, turns ticks into frames, sorts the
// actions and sizes the flight. The first failure stores its message and ends the reading.
constexpr double kFeetPerMetre = 3.2808; // the plug-in's own factor
constexpr double kMetresPerNm = 1852.0;
constexpr double kKnot = 1852.0 / 3600.0; // m/s
constexpr double kEarthRadius = 6371000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.80665;
constexpr double kLongest = 100 * 3600.0; // seconds: a longer duration is a typing error
constexpr int kDefaultKeyGap = 20;        // frames between two typed keys
constexpr double kDefaultRollM = 300.0;
constexpr double kFastest = 2000;      // knots: a faster speed is a typing error
constexpr double kStrongestWind = 500; // knots

struct Place {
    double lat, lon;
};

// An action whose frame number is still unknown. It keeps its line, source and words so that
// warnings can point back at the script.
struct Pending {
    std::int64_t tick;
    std::uint64_t offset; // frames after the frame of that tick
    std::size_t order;    // script order, for ties
    Flight::Action action;
    std::size_t line;
    ScriptStep::Source source;
    std::string words;
};

struct PendingPause {
    std::int64_t tick;
    std::uint64_t frames;
    std::size_t line;
};

// The words of a movement after its verb, read but not yet checked against
// one another.
struct LegWords {
    // Each flag records that a word was written, which the value alone cannot tell: roll has a
    // default, and height and speed start from the values of the previous movement. The flags
    // catch both repeated and missing words.
    bool haveTo = false, haveHeading = false, haveFor = false, haveHeight = false,
         haveSpeed = false, haveRoll = false, haveBounce = false;
    Place to{};
    double heading = 0;
    double forSeconds = -1, forMetres = -1; // the one given is >= 0
    double targetElev = 0;                  // metres over the sea
    double speed = 0;                       // m/s
    double roll = kDefaultRollM;
    double bounce = 0;
};

// The words each movement takes after its verb.
std::span<const std::string_view> wordsOf(std::string_view verb) {
    static constexpr std::string_view kTaxi[] = {"to", "speed"};
    static constexpr std::string_view kTakeoff[] = {"heading", "roll", "speed"};
    // For a landing, at names the touchdown point and is stored where other movements store to.
    static constexpr std::string_view kLand[] = {"at", "speed", "bounce", "roll"};
    static constexpr std::string_view kLeg[] = {"to", "heading", "for", "height", "alt", "speed"};
    if (verb == "taxi")
        return kTaxi;
    if (verb == "takeoff")
        return kTakeoff;
    if (verb == "land")
        return kLand;
    // Every verb not named above shares the general list. A wait does not get this far, since
    // movement handles it first.
    return kLeg;
}

// The actions written VERB WORD, one line per word.
struct Choice {
    std::string_view verb, word;
    Flight::Action::Kind kind;
    Event::Kind event; // for Deliver; unread (the first kind) for the others
    int value;         // for View and Autopilot
};
using ActionKind = Flight::Action::Kind;
using EventKind = Event::Kind;
// The table serves both to recognise a verb and to list its words in an error message, so a new
// row is enough to add a word for an existing action kind.
constexpr Choice kChoices[] = {
    {"menu", "start", ActionKind::Deliver, EventKind::MenuStart, 0},
    {"menu", "about", ActionKind::Deliver, EventKind::MenuAbout, 0},
    {"menu", "quit", ActionKind::Deliver, EventKind::MenuQuit, 0},
    {"plugin", "enable", ActionKind::Deliver, EventKind::Enable, 0},
    {"plugin", "disable", ActionKind::Deliver, EventKind::Disable, 0},
    {"plugin", "stop", ActionKind::Deliver, EventKind::Stop, 0},
    {"stopwatch", "start", ActionKind::StopwatchStart, EventKind::KeyDown, 0},
    {"stopwatch", "stop", ActionKind::StopwatchStop, EventKind::KeyDown, 0},
    {"stopwatch", "reset", ActionKind::StopwatchReset, EventKind::KeyDown, 0},
    {"view", "external", ActionKind::View, EventKind::KeyDown, 1},
    {"view", "internal", ActionKind::View, EventKind::KeyDown, 0},
    {"autopilot", "off", ActionKind::Autopilot, EventKind::KeyDown, 0},
    {"autopilot", "director", ActionKind::Autopilot, EventKind::KeyDown, 1},
    {"autopilot", "on", ActionKind::Autopilot, EventKind::KeyDown, 2},
};

// `words` separated by `separator`.
std::string joined(std::span<const std::string_view> words, std::string_view separator) {
    std::string list;
    for (std::string_view w : words) {
        if (!list.empty())
            list += separator;
        list += w;
    }
    return list;
}

// Fills the script it is given by reference, so that script must outlive the reader. Lines are fed
// in file order, then finish is called once; after a false from either, error() holds the message
// and reading must stop.
class Reader {
public:
    Reader(std::string_view fileName, Flight::Script &script) : file_(fileName), s_(script) {}

    bool line(std::string_view raw, std::size_t lineNumber);
    bool finish(std::uint64_t &frameCount, std::size_t lastLine,
                std::vector<std::string> &warnings);
    const std::string &error() const { return error_; }

private:
    using Words = std::vector<std::string_view>;

    // Always returns false, so a caller can report and leave in one statement. The message takes
    // its line number from line_, which has to be current.
    bool fail(std::string_view what) {
        error_ = text::where(file_, line_, what);
        return false;
    }

    // Settings.
    bool setting(const Words &w);
    bool fps(const Words &w);
    bool namedPlace(const Words &w);

    // Movements: the words, then one step per kind of movement.
    bool movement(const Words &w);
    bool wait(const Words &w);
    bool legWords(const Words &w, LegWords &leg);
    bool legValue(std::string_view key, std::string_view value, LegWords &leg);
    bool once(bool &seen, std::string_view key);
    bool takeoff(const LegWords &leg);
    bool land(const LegWords &leg);
    bool straightLeg(std::string_view verb, const LegWords &leg);

    // Actions: `args_` holds the words from the verb on, `tick_` the moment.
    bool action(const Words &w, std::size_t first, std::int64_t tick);
    // A missing word reads as empty text, so checks on optional words need no bounds test of their
    // own.
    std::string_view arg(std::size_t k) const {
        return k < args_.size() ? args_[k] : std::string_view();
    }
    bool choiceAction();
    bool windAction();
    bool pauseAction();
    bool typeAction();
    bool photoAction();
    void typeKeys(std::string_view keys, int gap);
    bool keyAction();
    bool clickAction();
    void deliver(Event e, std::uint64_t offset = 0);

    bool parseTime(std::string_view s, double &seconds);
    bool distance(std::string_view s, double &metres);
    bool heightValue(std::string_view s, double &metres);
    bool speed(std::string_view s, double &metresPerSecond);
    bool number(std::string_view s, double &v, std::string_view what);
    bool place(const Words &w, std::size_t &i, Place &p);
    // Rounds to the nearest frame: at 60 fps, 0.02 s is 1.2 periods and gives 1, while 0.005 s
    // gives 0. The result depends on fps, which therefore has to be settled before any time is
    // converted.
    std::int64_t ticks(double seconds) const {
        return static_cast<std::int64_t>(std::llround(seconds * s_.fps));
    }
    // Local plane around the airfield, metres east and north.
    double east(double lon) const { return (lon - field_.lon) * metresPerDegree_ * cosLat_; }
    double north(double lat) const { return (lat - field_.lat) * metresPerDegree_; }
    // The exact inverse of east. Both must use the same two factors, or a leg computed in metres
    // would end at a different longitude than the one aimed for.
    double lonOf(double east) const { return field_.lon + east / (metresPerDegree_ * cosLat_); }
    double latOf(double north) const { return field_.lat + north / metresPerDegree_; }
    void addSegment(std::int64_t n, double lat1, double lon1, double elev1,
                    Flight::Segment::Along along, double hopM);
    // The order is the list's size before the insertion, so it doubles as the entry's index, and
    // finish looks actions up by it. Source and words are taken from the reader's current state
    // and must be set before the call.
    void schedule(std::int64_t tick, std::uint64_t offset, Flight::Action a) {
        pending_.push_back({tick, offset, pending_.size(), a, line_, source_, words_});
    }
    std::vector<ScriptStep> steps(const std::vector<std::pair<std::uint64_t, std::size_t>> &order,
                                  const std::vector<std::uint64_t> &pauseFrames) const;

    std::string file_;
    Flight::Script &s_;
    std::string error_;
    std::size_t line_ = 0;

    bool haveField_ = false;
    bool started_ = false; // a movement or an action was read: settings are closed
    Place field_{};
    double fieldElev_ = 0;
    // About 111195 m for one degree of latitude.
    double metresPerDegree_ = kEarthRadius * kPi / 180.0;
    // Longitude degrees shrink by this factor, fixed once at the airfield's latitude. At 60
    // degrees it is 0.5, so a degree of longitude counts for about 55.6 km.
    double cosLat_ = 1;
    // The transparent comparison lets a word of the line be looked up without building a string
    // first.
    std::map<std::string, Place, std::less<>> places_;

    // Where the previous movement ended.
    std::int64_t cursor_ = 0;
    // The start point of the next segment. Whether the aircraft is on the ground is read from
    // elev_ being exactly equal to fieldElev_.
    double lat_ = 0, lon_ = 0, elev_ = 0;
    double speed_ = 0; // m/s; 0 until one is given

    // The action being read.
    std::span<const std::string_view> args_;
    std::int64_t tick_ = 0;
    ScriptStep::Source source_ = ScriptStep::Source::Other;
    std::string words_;

    // Touchdown points with the tick each approach starts at, passed to scriptWarnings at the end.
    std::vector<ScriptLanding> landings_;

    std::vector<Pending> pending_;
    std::vector<PendingPause> pauses_;
};

bool Reader::number(std::string_view s, double &v, std::string_view what) {
    if (!text::parseDouble(s, v))
        return fail("not a number for " + std::string(what) + ": " + text::quoted(s) +
                    text::decimalCommaHint(s));
    return true;
}

// Splits a number from its unit suffix: "1500ft" -> 1500, "ft".
bool splitUnit(std::string_view s, double &v, std::string_view &unit) {
    std::size_t i = 0;
    // An e belongs to the number only when a digit or a minus follows: "1e3m" splits into 1000 and
    // "m". A minus sign is accepted here, so callers that need a positive value test for it
    // themselves.
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == '-' ||
                            ((s[i] == 'e' || s[i] == 'E') && i + 1 < s.size() &&
                             ((s[i + 1] >= '0' && s[i + 1] <= '9') || s[i + 1] == '-'))))
        ++i;
    unit = s.substr(i);
    return text::parseDouble(s.substr(0, i), v);
}

// Accepts a number with a unit or a clock form and yields seconds: 1.5h is 5400, 1:30 is 90 and
// 1:02:03 is 3723.
bool Reader::parseTime(std::string_view s, double &seconds) {
    auto bad = [&] {
        return fail("bad time " + text::quoted(s) + " (write 90s, 2min, 1.5h, 1:30 or 1:02:03)" +
                    text::decimalCommaHint(s));
    };
    if (s.find(':') != std::string_view::npos) {
        // [H:]M:SS[.f]
        double parts[3] = {0, 0, 0};
        int n = 0;
        std::string_view rest = s;
        for (;;) {
            std::size_t c = rest.find(':');
            // Tested before the field is stored, because a fourth field would land outside the
            // array.
            if (n == 3)
                return bad();
            std::string_view p = rest.substr(0, c);
            // The minus is looked for in the text, since "-0" would parse to a value that is not
            // below zero.
            if (p.empty() || p[0] == '-' || !text::parseDouble(p, parts[n]))
                return bad();
            ++n;
            if (c == std::string_view::npos)
                break;
            rest.remove_prefix(c + 1);
        }
        if (n < 2)
            return bad();
        // Fields are counted from the end: the last is seconds and the one before it minutes,
        // whether or not hours were given.
        double h = n == 3 ? parts[0] : 0, m = parts[n - 2], sec = parts[n - 1];
        // Without hours the minutes may go past 59, so 90:00 is 5400 s; with hours they may not.
        // Only the seconds may have a fraction.
        if (m != std::floor(m) || h != std::floor(h) || sec >= 60 || (n == 3 && m >= 60))
            return bad();
        seconds = h * 3600 + m * 60 + sec;
    } else {
        double v = 0;
        std::string_view unit;
        if (!splitUnit(s, v, unit) || v < 0)
            return bad();
        if (unit == "s")
            seconds = v;
        else if (unit == "min")
            seconds = v * 60;
        else if (unit == "h")
            seconds = v * 3600;
        else
            return bad();
    }
    // Besides catching typing errors, this bounds the tick count: 360000 s at 1000 fps is 360
    // million, far inside 64 bits.
    if (seconds > kLongest)
        return fail("time " + text::quoted(s) + " is longer than 100 hours");
    return true;
}

// Converts to metres, 3nm giving 5556. Zero is refused, so a roll or a leg given by distance has a
// length.
bool Reader::distance(std::string_view s, double &metres) {
    double v = 0;
    std::string_view unit;
    if (!splitUnit(s, v, unit) || v <= 0 || (unit != "m" && unit != "km" && unit != "nm"))
        return fail("bad distance " + text::quoted(s) + " (write 300m, 2.5km or 3nm, above 0)" +
                    text::decimalCommaHint(s));
    metres = unit == "m" ? v : unit == "km" ? v * 1000 : v * kMetresPerNm;
    if (metres > 40'000'000)
        return fail("distance " + text::quoted(s) + " is longer than the Earth's circumference");
    return true;
}

// Negative heights pass, which allows an airfield below sea level; callers add their own lower
// limits. 1500ft gives about 457.2 m.
bool Reader::heightValue(std::string_view s, double &metres) {
    double v = 0;
    std::string_view unit;
    if (!splitUnit(s, v, unit) || (unit != "ft" && unit != "m"))
        return fail("bad height " + text::quoted(s) + " (write 1500ft or 450m)" +
                    text::decimalCommaHint(s));
    metres = unit == "m" ? v : v / kFeetPerMetre;
    if (std::fabs(metres) > 100'000)
        return fail("height " + text::quoted(s) + " is out of reach");
    return true;
}

// Yields metres per second, 90kt giving 46.3. Speeds are divisors when legs are timed, hence the
// refusal of zero.
bool Reader::speed(std::string_view s, double &mps) {
    double v = 0;
    std::string_view unit;
    if (!splitUnit(s, v, unit) || unit != "kt" || v <= 0)
        return fail("bad speed " + text::quoted(s) + " (write 100kt, above 0)" +
                    text::decimalCommaHint(s));
    if (v > kFastest)
        return fail("speed " + text::quoted(s) + " is beyond the fastest a script flies, 2000kt");
    mps = v * kKnot;
    return true;
}

// Reads one place starting at word i and moves i past it: by one word for a name, by two for a
// latitude and longitude. On failure i stays where it was.
bool Reader::place(const Words &w, std::size_t &i, Place &p) {
    if (i >= w.size())
        return fail("\"to\" needs a place: a waypoint name, or a latitude and a longitude");
    double lat = 0;
    // A number is taken as a latitude without looking at the names. This is unambiguous because
    // namedPlace refuses names that are numbers.
    if (text::parseDouble(w[i], lat)) {
        double lon = 0;
        // Checked ahead of the general parse so that a longitude with a decimal comma gets the
        // specific hint instead of being reported as absent.
        if (i + 1 < w.size() && !text::decimalCommaHint(w[i + 1]).empty())
            return fail("not a number for the longitude: " + text::quoted(w[i + 1]) +
                        text::decimalCommaHint(w[i + 1]));
        if (i + 1 >= w.size() || !text::parseDouble(w[i + 1], lon))
            return fail("a place given by latitude " + text::quoted(w[i]) +
                        " needs a longitude after it");
        if (lat < -90 || lat > 90 || lon < -180 || lon > 180)
            return fail("place " + std::string(w[i]) + " " + std::string(w[i + 1]) +
                        " is off the globe");
        p = {lat, lon};
        i += 2;
        return true;
    }
    auto it = places_.find(w[i]);
    if (it == places_.end() && !text::decimalCommaHint(w[i]).empty())
        return fail("not a number for the latitude: " + text::quoted(w[i]) +
                    text::decimalCommaHint(w[i]));
    if (it == places_.end())
        return fail("unknown place " + text::quoted(w[i]) +
                    " (give it with a waypoint line first, or write its latitude and longitude)");
    p = it->second;
    ++i;
    return true;
}

// Starts the segment where the previous one ended and moves the cursor to its end: from tick 100,
// 50 ticks give a segment from 100 to 150. Movements go through here, which keeps the chain free
// of gaps and overlaps, as the position lookup requires.
void Reader::addSegment(std::int64_t n, double lat1, double lon1, double elev1,
                        Flight::Segment::Along along, double hopM) {
    // At least one tick, even if a short leg rounds to none. Otherwise start and end would be
    // equal and interpolation would divide by zero.
    n = std::max<std::int64_t>(n, 1);
    s_.segments.push_back(
        {cursor_, cursor_ + n, lat_, lon_, elev_, lat1, lon1, elev1, along, hopM});
    cursor_ += n;
    lat_ = lat1;
    lon_ = lon1;
    elev_ = elev1;
}

bool Reader::setting(const Words &w) {
    // A movement or action already read has been converted to ticks at the old fps, so changing it
    // later would shift the times.
    if (started_)
        return fail(text::quoted(w[0]) + " must come before the first movement or action");
    return w[0] == "fps" ? fps(w) : namedPlace(w);
}

bool Reader::fps(const Words &w) {
    double fps = 0;
    // The comparison with the floor admits whole rates only: 60 passes and 59.94 does not.
    if (w.size() != 2 || !text::parseDouble(w[1], fps) || fps != std::floor(fps) || fps < 1 ||
        fps > 1000)
        return fail("fps takes one whole number of frames a second, 1 to 1000");
    s_.fps = fps;
    return true;
}

// airfield NAME lat LAT lon LON elev ELEV | waypoint NAME lat LAT lon LON
bool Reader::namedPlace(const Words &w) {
    const bool airfield = w[0] == "airfield";
    const char *form =
        airfield ? "airfield NAME lat LAT lon LON elev HEIGHT" : "waypoint NAME lat LAT lon LON";
    // The form is fixed: keywords stand at words 2, 4 and 6 with their values right after them, so
    // the word count alone shows a missing or extra word.
    if (w.size() != (airfield ? 8u : 6u) || w[2] != "lat" || w[4] != "lon" ||
        (airfield && w[6] != "elev"))
        return fail(std::string("write ") + form);
    if (airfield && haveField_)
        return fail("a second airfield: a flight departs from one");
    // A waypoint's distance is measured from the airfield, so the local plane must exist first.
    if (!airfield && !haveField_)
        return fail("waypoints come after the airfield");
    std::string_view name = w[1];
    double asNumber = 0;
    // In a movement, a name that reads as a number would be taken for a latitude and could not be
    // reached.
    if (text::parseDouble(name, asNumber))
        return fail("a place name cannot be a number: " + text::quoted(name));
    // The name home is reserved explicitly because it enters the map only when the airfield is
    // accepted, after this test.
    if (places_.count(name) || name == "home")
        return fail("place " + text::quoted(name) + " is already named");
    Place p{};
    if (!number(w[3], p.lat, "the latitude") || !number(w[5], p.lon, "the longitude"))
        return false;
    // Staying within 89 degrees keeps the cosine of the airfield's latitude away from zero, by
    // which lonOf divides.
    if (p.lat < -89 || p.lat > 89 || p.lon < -180 || p.lon > 180)
        return fail("latitude must lie within -89 to 89 and longitude within -180 to 180");
    if (airfield) {
        if (!heightValue(w[7], fieldElev_))
            return false;
        haveField_ = true;
        field_ = p;
        cosLat_ = std::cos(p.lat * kPi / 180.0);
        // The airfield is stored twice, as home and under its own name, so a script can return to
        // it either way.
        places_.emplace("home", p);
        // The same point becomes the script's start and the cursor, so the first segment begins
        // where frame 0 places the aircraft.
        s_.startLat = lat_ = p.lat;
        s_.startLon = lon_ = p.lon;
        s_.startElev = elev_ = fieldElev_;
    } else if (std::fabs(east(p.lon)) > 1'000'000 || std::fabs(north(p.lat)) > 1'000'000) {
        // The flat plane with one cosine suits only the surroundings of the airfield; its error
        // grows with distance.
        return fail("waypoint " + text::quoted(name) + " lies more than 1000 km from the airfield");
    }
    places_.emplace(std::string(name), p);
    return true;
}

// Reads a movement's words into a LegWords, checks the speed and passes on to the verb's own
// method. From here on settings are refused.
bool Reader::movement(const Words &w) {
    if (!haveField_)
        return fail("the airfield line must come before the first movement");
    started_ = true;
    std::string_view verb = w[0];
    if (verb == "wait")
        return wait(w);
    LegWords leg;
    // Height and speed start from the end of the previous movement, so a leg that leaves them out
    // carries on at the same ones.
    leg.targetElev = elev_;
    leg.speed = speed_;
    if (!legWords(w, leg))
        return false;
    if (leg.speed <= 0)
        return fail("no speed yet: give one with speed, e.g. speed 90kt");
    // The speed stays for later movements too: after a landing at 60kt, a taxi without a speed
    // runs at 60kt.
    speed_ = leg.speed;
    if (verb == "takeoff")
        return takeoff(leg);
    if (verb == "land")
        return land(leg);
    return straightLeg(verb, leg);
}

// Standing still is a segment whose two ends are the same place, so it takes up ticks like any
// other movement but needs no speed.
bool Reader::wait(const Words &w) {
    double t = 0;
    if (w.size() != 2)
        return fail("write wait TIME");
    if (!parseTime(w[1], t))
        return false;
    // A shorter time would be stretched to one tick by addSegment; it is refused here so that the
    // script gets what it says or an error.
    if (ticks(t) < 1)
        return fail("wait must last at least one frame");
    addSegment(ticks(t), lat_, lon_, elev_, Flight::Segment::Along::Steady, 0);
    return true;
}

// The words after the verb: key-value pairs, `to` and `at` taking a place.
bool Reader::legWords(const Words &w, LegWords &leg) {
    const std::span<const std::string_view> allowed = wordsOf(w[0]);
    // The index advances inside the body, because a key may be followed by one word or, for a
    // place in degrees, by two.
    for (std::size_t i = 1; i < w.size();) {
        std::string_view key = w[i++];
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return fail("unknown word " + text::quoted(key) + " in " + std::string(w[0]) + " (" +
                        joined(allowed, ", ") + ")");
        // Both words can share one flag and one field since no verb accepts both.
        if (key == "to" || key == "at") {
            if (!once(leg.haveTo, key) || !place(w, i, leg.to))
                return false;
            continue;
        }
        if (i >= w.size())
            return fail(text::quoted(key) + " needs a value");
        if (!legValue(key, w[i++], leg))
            return false;
    }
    return true;
}

// Marks a word as seen the first time and fails the second, so a repeated word is an error rather
// than a silent override.
bool Reader::once(bool &seen, std::string_view key) {
    if (seen)
        return fail(text::quoted(key) + " given twice");
    seen = true;
    return true;
}

bool Reader::legValue(std::string_view key, std::string_view value, LegWords &leg) {
    if (key == "heading") {
        if (!once(leg.haveHeading, key) || !number(value, leg.heading, "the heading"))
            return false;
        if (leg.heading < 0 || leg.heading > 360)
            return fail("heading must lie within 0 to 360 degrees");
        return true;
    }
    if (key == "for") {
        if (!once(leg.haveFor, key))
            return false;
        double v = 0;
        std::string_view unit;
        // A colon or a time unit makes the value a time. Everything else goes to distance, so a
        // misspelt unit is reported as a bad distance.
        const bool isTime =
            value.find(':') != std::string_view::npos ||
            (splitUnit(value, v, unit) && (unit == "s" || unit == "min" || unit == "h"));
        return isTime ? parseTime(value, leg.forSeconds) : distance(value, leg.forMetres);
    }
    if (key == "height" || key == "alt") {
        double m = 0;
        if (!once(leg.haveHeight, key) || !heightValue(value, m))
            return false;
        // Height counts from the airfield and alt from the sea: with the field at 100 m, height
        // 450m means 550 m and alt 450m means 450 m. They share one flag, so a leg takes only one
        // of them.
        leg.targetElev = key == "height" ? fieldElev_ + m : m;
        if (leg.targetElev < fieldElev_)
            return fail("that is below the airfield");
        return true;
    }
    if (key == "speed")
        return once(leg.haveSpeed, key) && speed(value, leg.speed);
    if (key == "roll")
        return once(leg.haveRoll, key) && distance(value, leg.roll);
    // bounce
    if (!once(leg.haveBounce, key) || !heightValue(value, leg.bounce))
        return false;
    // A zero height has to be refused because a segment bounces only when its hop is above 0.
    if (leg.bounce <= 0)
        return fail("a bounce must rise above the runway");
    return true;
}

// Rolls along the heading and ends still on the ground; leaving it takes a further movement. The
// average speed is half the final one, so the roll lasts 2 * roll / speed: 300 m up to 30 m/s
// takes 20 s.
bool Reader::takeoff(const LegWords &leg) {
    if (!leg.haveHeading)
        return fail("takeoff needs the runway's heading: takeoff heading DEG");
    // Exact comparison works because the airfield line, landings and ground legs carry the field's
    // elevation over unchanged.
    if (elev_ != fieldElev_)
        return fail("takeoff from the air: the aircraft is not on the airfield's ground");
    const double rad = leg.heading * kPi / 180.0;
    // Headings turn clockwise from north, so the sine goes east and the cosine north: heading 90
    // with a 300 m roll adds 300 to the east and practically nothing to the north.
    const double e = east(lon_) + leg.roll * std::sin(rad);
    const double n = north(lat_) + leg.roll * std::cos(rad);
    // Accelerating from standstill to the speed over the roll.
    addSegment(ticks(2 * leg.roll / leg.speed), latOf(n), lonOf(e), elev_,
               Flight::Segment::Along::Accelerate, 0);
    return true;
}

// Lays down two or three segments: a straight descent to the touchdown point, the optional bounce,
// and the roll-out. The last two continue in the direction of the approach.
bool Reader::land(const LegWords &leg) {
    using Along = Flight::Segment::Along;
    if (!leg.haveTo)
        return fail("land needs its touchdown point: land at PLACE");
    if (elev_ == fieldElev_)
        return fail("land from the ground: the aircraft is not in the air");
    const double e0 = east(lon_), n0 = north(lat_), e1 = east(leg.to.lon), n1 = north(leg.to.lat);
    const double d = std::hypot(e1 - e0, n1 - n0);
    // The direction comes from dividing by this distance, so it must not be near zero.
    if (d < 1)
        return fail("land at the point right below: fly the approach from a distance");
    const double ue = (e1 - e0) / d, un = (n1 - n0) / d;
    // Recorded before the segment is added, while cursor_ still holds the tick at which the
    // approach begins.
    landings_.push_back({cursor_, leg.to.lat, leg.to.lon, line_});
    addSegment(ticks(d / leg.speed), leg.to.lat, leg.to.lon, fieldElev_, Along::Steady, 0);
    double e = e1, n = n1;
    if (leg.haveBounce) {
        // Time up and down again in free fall from the bounce height: 1 m gives about 0.9 s, which
        // at 30 m/s carries the aircraft some 27 m further.
        const double hop = 2 * std::sqrt(2 * leg.bounce / kGravity); // seconds in the air
        e += ue * leg.speed * hop;
        n += un * leg.speed * hop;
        addSegment(ticks(hop), latOf(n), lonOf(e), fieldElev_, Along::Steady, leg.bounce);
    }
    // Braking to a standstill over the roll.
    e += ue * leg.roll;
    // The roll starts from wherever the aircraft last touched, since e and n already include the
    // bounce. Braking takes twice the time the same distance would at full speed.
    n += un * leg.roll;
    addSegment(ticks(2 * leg.roll / leg.speed), latOf(n), lonOf(e), fieldElev_, Along::Decelerate,
               0);
    return true;
}

// taxi, climb, cruise, descend, fly: to a place, or on a heading for a
// distance or a time.
bool Reader::straightLeg(std::string_view verb, const LegWords &leg) {
    // Taxi needs no test for heading or for, which its word list already rules out. The other
    // verbs take exactly one of the two forms.
    if (verb == "taxi") {
        if (!leg.haveTo)
            return fail("taxi needs a place: taxi to PLACE");
        if (elev_ != fieldElev_)
            return fail("taxi in the air: the aircraft is not on the airfield's ground");
    } else if (leg.haveTo && (leg.haveHeading || leg.haveFor)) {
        return fail("give either to PLACE or heading DEG for DISTANCE|TIME, not both");
    } else if (!leg.haveTo && !(leg.haveHeading && leg.haveFor)) {
        return fail(std::string(verb) + " needs to PLACE, or heading DEG for DISTANCE|TIME");
    }
    // Without a height the target equals the present elevation, so this also rejects a climb that
    // gives none. Cruise and fly have no such test and may change height either way.
    if (verb == "climb" && !(leg.targetElev > elev_))
        return fail("climb does not go up: give a height above the present one");
    if (verb == "descend" && !(leg.targetElev < elev_))
        return fail("descend does not go down: give a height below the present one");

    const double e0 = east(lon_), n0 = north(lat_);
    double e1 = 0, n1 = 0, seconds = 0;
    if (leg.haveTo) {
        e1 = east(leg.to.lon);
        n1 = north(leg.to.lat);
        const double d = std::hypot(e1 - e0, n1 - n0);
        // Less than a metre counts as no movement, which catches a place named twice in a row
        // despite rounding.
        if (d < 1)
            return fail("already there: the place is where the aircraft is");
        seconds = d / leg.speed;
    } else {
        // Whichever of distance and time was given, the other follows from the speed: 2min at 50
        // m/s is 6000 m, and 6000 m at that speed is 120 s.
        const double d = leg.forMetres >= 0 ? leg.forMetres : leg.forSeconds * leg.speed;
        seconds = leg.forMetres >= 0 ? leg.forMetres / leg.speed : leg.forSeconds;
        const double rad = leg.heading * kPi / 180.0;
        e1 = e0 + d * std::sin(rad);
        n1 = n0 + d * std::cos(rad);
    }
    // The limits on single values do not cover this: a permitted distance at a very low speed can
    // still last too long.
    if (seconds > kLongest)
        return fail("this leg lasts more than 100 hours");
    const double lat1 = latOf(n1), lon1 = lonOf(e1);
    // The end was computed on the flat plane, where nothing stops it from passing a pole or the
    // 180 degree meridian.
    if (lat1 < -89 || lat1 > 89 || lon1 < -180 || lon1 > 180)
        return fail("this leg leaves the map around the airfield");
    addSegment(ticks(seconds), lat1, lon1, leg.targetElev, Flight::Segment::Along::Steady, 0);
    return true;
}

// Puts the words from the verb on into args_ and the moment into tick_ for the methods it picks.
// args_ only views the caller's words, so it is valid just for this call. At least one word must
// remain from first on.
bool Reader::action(const Words &w, std::size_t first, std::int64_t tick) {
    args_ = std::span<const std::string_view>(w).subspan(first);
    tick_ = tick;
    using Step = bool (Reader::*)();
    // Verbs with their own syntax are matched here first; the plain verb and word pairs follow
    // from the kChoices table.
    static constexpr std::pair<std::string_view, Step> kSteps[] = {
        {"wind", &Reader::windAction}, {"pause", &Reader::pauseAction},
        {"type", &Reader::typeAction}, {"photo", &Reader::photoAction},
        {"key", &Reader::keyAction},   {"click", &Reader::clickAction},
    };
    for (const auto &[verb, step] : kSteps)
        if (args_[0] == verb)
            return (this->*step)();
    // Only the verb is matched, so a wrong word after it gets a message listing the right ones
    // instead of an unknown statement.
    for (const Choice &c : kChoices)
        if (args_[0] == c.verb)
            return choiceAction();
    return fail("unknown statement " + text::quoted(args_[0]) +
                " (see flights/README.md for the flight-script language)");
}

// The offset counts frames after the action's moment and lets one statement spread several events
// over successive frames.
void Reader::deliver(Event e, std::uint64_t offset) {
    Flight::Action a{};
    a.kind = ActionKind::Deliver;
    a.event = e;
    schedule(tick_, offset, a);
}

// menu, plugin, stopwatch, view, autopilot: VERB WORD.
bool Reader::choiceAction() {
    // Collects the verb's words while searching, so that a failed search can name them: view with
    // a wrong word answers "write view external|internal".
    std::vector<std::string_view> words;
    for (const Choice &c : kChoices) {
        if (c.verb != args_[0])
            continue;
        words.push_back(c.word);
        if (args_.size() != 2 || args_[1] != c.word)
            continue;
        Flight::Action a{};
        a.kind = c.kind;
        a.event.kind = c.event;
        a.value = c.value;
        schedule(tick_, 0, a);
        return true;
    }
    return fail("write " + std::string(args_[0]) + " " + joined(words, "|"));
}

// Zero is allowed, as it is how a script stills the wind. The value stays in knots.
bool Reader::windAction() {
    double v = 0;
    std::string_view unit;
    if (args_.size() != 2 || !splitUnit(arg(1), v, unit) || unit != "kt" || v < 0)
        return fail("write wind SPEED, e.g. wind 12kt" + text::decimalCommaHint(arg(1)));
    if (v > kStrongestWind)
        return fail("wind " + text::quoted(arg(1)) +
                    " is beyond the strongest a script sets, 500kt");
    Flight::Action a{};
    a.kind = ActionKind::Wind;
    a.speed = static_cast<float>(v);
    schedule(tick_, 0, a);
    return true;
}

// A pause goes to its own list and leaves the cursor alone: it adds frames but no simulated time,
// so the next movement still starts at the same tick.
bool Reader::pauseAction() {
    double t = 0;
    if (args_.size() != 2)
        return fail("write pause TIME");
    if (!parseTime(arg(1), t))
        return false;
    if (ticks(t) < 1)
        return fail("a pause must last at least one frame");
    pauses_.push_back({tick_, static_cast<std::uint64_t>(ticks(t)), line_});
    return true;
}

// Decodes every key before anything is scheduled, so a bad key cannot leave half a word behind.
bool Reader::typeAction() {
    const std::size_t n = args_.size();
    int gap = kDefaultKeyGap;
    if (n != 2 && !(n == 5 && arg(2) == "every" && arg(4) == "frames"))
        return fail("write type KEYS, or type KEYS every N frames");
    if (n == 5) {
        std::string why;
        if (!text::parseInt(arg(3), gap, why) || gap < 1 || gap > 100000)
            return fail("every takes a whole number of frames, 1 or more");
    }
    std::string_view keys = arg(1);
    std::vector<char> parsed;
    for (std::size_t i = 0; i < keys.size();) {
        // An escape takes four characters, as in \x20. The minimum stops at the end of the word,
        // so a cut-off escape reaches parseKey as it stands.
        const std::size_t len = keys[i] == '\\' ? std::min<std::size_t>(4, keys.size() - i) : 1;
        char key = 0;
        std::string why;
        if (!text::parseKey(keys.substr(i, len), key, why))
            return fail(why);
        i += len;
        parsed.push_back(key);
    }
    // Marks the events that follow as typed; typeKeys clears the mark again when it is done.
    source_ = ScriptStep::Source::Type;
    typeKeys(std::string_view(parsed.data(), parsed.size()), gap);
    return true;
}

// photo NUMBER: the number's digits and the 0 that ends it, as a pilot types
// them.
bool Reader::photoAction() {
    std::string_view number = arg(1);
    // The emptiness test must precede the look at the first digit. A leading zero is refused; 7
    // types the keys 7 and 0, and 12 types 1, 2 and 0.
    if (args_.size() != 2 || number.empty() || number.size() > 2 || number[0] < '1' ||
        number[0] > '9' || (number.size() == 2 && (number[1] < '0' || number[1] > '9')))
        return fail("write photo NUMBER, the photo's number from 1 to 99");
    source_ = ScriptStep::Source::Photo;
    words_ = number;
    typeKeys(std::string(number) + "0", kDefaultKeyGap);
    return true;
}

// Each key a key-down, and its key-up a frame later (the tick of the
// key-down's frame has seen the down by then); the next key `gap` frames
// after.
void Reader::typeKeys(std::string_view keys, int gap) {
    // With a gap of 20, two keys go down at offsets 0 and 20 and up at 1 and 21. With a gap of 1,
    // a key's release shares a frame with the next press and comes first, because it was scheduled
    // first.
    std::uint64_t offset = 0;
    for (char key : keys) {
        Event e{};
        e.key = key;
        e.kind = EventKind::KeyDown;
        deliver(e, offset);
        e.kind = EventKind::KeyUp;
        deliver(e, offset + 1);
        offset += static_cast<std::uint64_t>(gap);
    }
    // Put back to the neutral state, otherwise later actions would be recorded as typed keys or as
    // part of this photo.
    source_ = ScriptStep::Source::Other;
    words_.clear();
}

// Sends a single event, without the matching release that typing adds, so a script can hold a key
// down across other actions.
bool Reader::keyAction() {
    if (args_.size() != 3 || (arg(1) != "down" && arg(1) != "up"))
        return fail("write key down C, or key up C");
    Event e{};
    std::string why;
    if (!text::parseKey(arg(2), e.key, why))
        return fail(why);
    e.kind = arg(1) == "down" ? EventKind::KeyDown : EventKind::KeyUp;
    deliver(e);
    return true;
}

bool Reader::clickAction() {
    const std::size_t n = args_.size();
    if (n != 3 && n != 4)
        return fail("write click X Y, or click X Y down|drag|up");
    Event e{};
    e.kind = EventKind::Click;
    std::string why;
    if (!text::parseInt(arg(1), e.x, why) || !text::parseInt(arg(2), e.y, why))
        return fail("click: " + why);
    // The short form is a full click, with the release one frame after the press. The long form
    // sends just the one status named, which is how a drag is built up.
    if (n == 3) {
        e.mouseStatus = 1;
        deliver(e);
        e.mouseStatus = 3;
        deliver(e, 1);
        return true;
    }
    std::string_view st = arg(3);
    if (st != "down" && st != "drag" && st != "up")
        return fail("click: mouse status must be down, drag or up");
    e.mouseStatus = st == "down" ? 1 : st == "drag" ? 2 : 3;
    deliver(e);
    return true;
}

// Decides both where a line goes and what may not follow at. A new movement verb has to be added
// here as well as to the word lists and checks that handle it.
bool isMovement(std::string_view v) {
    return v == "wait" || v == "taxi" || v == "takeoff" || v == "climb" || v == "cruise" ||
           v == "descend" || v == "fly" || v == "land";
}

// Strips the comment, splits the rest at blanks and tabs, and sends the words on by their first
// word. The words are views into the raw line, so whatever must outlast the call is copied.
bool Reader::line(std::string_view raw, std::size_t lineNumber) {
    line_ = lineNumber;
    if (!text::isUtf8(raw))
        return fail("not UTF-8 text");
    // A # ends the statement wherever it stands, even inside a word. Without one, the search
    // result makes the substring run to the end of the line.
    std::string_view t = raw.substr(0, raw.find('#'));
    Words w;
    for (std::size_t i = 0; i < t.size();) {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            ++i;
        std::size_t j = i;
        while (j < t.size() && t[j] != ' ' && t[j] != '\t')
            ++j;
        if (j > i)
            w.push_back(t.substr(i, j - i));
        i = j;
    }
    // Blank and comment lines are accepted anywhere, even before the airfield.
    if (w.empty())
        return true;
    std::string_view verb = w[0];
    if (verb == "airfield" || verb == "waypoint" || verb == "fps")
        return setting(w);
    if (isMovement(verb))
        return movement(w);
    if (!haveField_)
        return fail("the airfield line must come before the first action");
    started_ = true;
    // Without at, an action happens at the end of the last movement read, or at tick 0 if there
    // was none.
    if (verb != "at")
        return action(w, 0, cursor_);
    // Guarantees that a verb follows the time, which the checks below read without testing.
    if (w.size() < 3)
        return fail("write at TIME ACTION, or at +TIME ACTION");
    std::string_view when = w[1];
    bool relative = when.starts_with('+');
    double seconds = 0;
    if (!parseTime(relative ? when.substr(1) : when, seconds))
        return false;
    if (isMovement(w[2]))
        return fail("at applies to actions; a movement starts where the one before it ended");
    // A plus counts from the end of the last movement, a plain time from the start. With the
    // cursor at tick 600 and 60 fps, +5s gives tick 900 and 5s gives tick 300.
    return action(w, 2, (relative ? cursor_ : 0) + ticks(seconds));
}

// Places the pauses first, since they shift everything after them, then gives each action its
// frame, and last derives the frame count and the warnings.
bool Reader::finish(std::uint64_t &frameCount, std::size_t lastLine,
                    std::vector<std::string> &warnings) {
    line_ = lastLine;
    if (!haveField_)
        return fail("no airfield line: a flight script starts with airfield NAME lat LAT lon LON "
                    "elev HEIGHT");
    // Frame of the first frame of each tick: the tick plus the paused frames
    // of the pauses at earlier ticks.
    std::stable_sort(pauses_.begin(), pauses_.end(),
                     [](const PendingPause &a, const PendingPause &b) { return a.tick < b.tick; });
    // After the sort, equal ticks are neighbours. Two pauses at one tick would get the same first
    // frame and overlap, while flying needs them disjoint.
    for (std::size_t i = 1; i < pauses_.size(); ++i)
        if (pauses_[i].tick == pauses_[i - 1].tick) {
            // The error is reported at the later of the two lines and names both.
            line_ = std::max(pauses_[i].line, pauses_[i - 1].line);
            return fail("two pauses at the same moment (lines " +
                        std::to_string(std::min(pauses_[i].line, pauses_[i - 1].line)) + " and " +
                        std::to_string(line_) + ")");
        }
    // The strict comparison puts a pause after the frame of its own tick. With 60 paused frames at
    // tick 10, tick 10 is frame 10, frames 11 to 70 are paused and tick 11 is frame 71.
    auto frameOf = [&](std::int64_t tick) {
        std::uint64_t f = static_cast<std::uint64_t>(tick);
        for (const PendingPause &p : pauses_)
            if (p.tick < tick)
                f += p.frames;
        return f;
    };
    // Begins with the end of the path and is raised below by pauses and actions that reach
    // further, so none of them is cut off.
    std::uint64_t last = frameOf(cursor_);
    std::vector<std::uint64_t> pauseFrames;
    for (const PendingPause &p : pauses_) {
        std::uint64_t first = frameOf(p.tick) + 1;
        s_.pauses.push_back({first, p.frames});
        // Warnings get the frame of the pause's tick, one before the first paused frame, so a
        // pause sorts beside the actions of the same moment.
        pauseFrames.push_back(first - 1);
        last = std::max(last, first + p.frames - 1);
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    for (const Pending &p : pending_) {
        // The offset is added after the conversion and so counts real frames: with that same
        // pause, a key at tick 10 with offset 20 falls at frame 30, inside the pause.
        std::uint64_t f = frameOf(p.tick) + p.offset;
        last = std::max(last, f);
        order.push_back({f, p.order});
    }
    // Pairs compare by frame and then by script order. The order is unique, so actions of one
    // frame keep the order in which they were written.
    std::sort(order.begin(), order.end());
    std::uint64_t runFrame = UINT64_MAX;
    std::size_t run = 0;
    for (const auto &[f, index] : order) {
        Flight::Action a = pending_[index].action;
        a.frame = f;
        s_.actions.push_back(a);
        if (a.kind == Flight::Action::Kind::Deliver) {
            // Counts the events delivered in one frame; other actions between them do not break
            // the run. The largest count sizes the event buffer used when flying.
            run = f == runFrame ? run + 1 : 1;
            runFrame = f;
            s_.maxEventsPerFrame = std::max(s_.maxEventsPerFrame, run);
        }
    }
    // Frames run from 0 to last, hence one more than its number.
    frameCount = last + 1;
    warnings = scriptWarnings(s_, frameCount, steps(order, pauseFrames), landings_, file_);
    return true;
}

// The actions and pauses in frame order, with the lines they came from.
std::vector<ScriptStep>
Reader::steps(const std::vector<std::pair<std::uint64_t, std::size_t>> &order,
              const std::vector<std::uint64_t> &pauseFrames) const {
    std::vector<ScriptStep> steps;
    for (const auto &[f, index] : order) {
        const Pending &p = pending_[index];
        steps.push_back({f, p.tick, p.line, p.source, p.action, p.words});
    }
    // The two lists match index by index, because pauseFrames was filled from pauses_ after that
    // was sorted.
    for (std::size_t i = 0; i < pauses_.size(); ++i)
        steps.push_back({pauseFrames[i],
                         pauses_[i].tick,
                         pauses_[i].line,
                         ScriptStep::Source::Pause,
                         Flight::Action{},
                         {}});
    // Stable, so that at an equal frame actions stay in order and come before the pause, which was
    // appended after them.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScriptStep &a, const ScriptStep &b) { return a.frame < b.frame; });
    return steps;
}

} // namespace

// Feeds the text line by line to a Reader and stops at the first failure. No catalogue is needed,
// because a script's columns are fixed.
bool readFlightScript(std::string_view content, std::string_view fileName, Flight &out,
                      std::string &error) {
    // Clears whatever an earlier read left, since the reader only appends to the lists.
    out = Flight{};
    out.isScript_ = true;
    // Flying a script uses the short columns' positions as column indexes, so they must be added
    // completely and in this order.
    for (const ShortColumn &c : shortColumns())
        out.columns_.push_back({c.header, c.dataRef, c.type});
    Reader reader(fileName, out.script_);
    text::Lines lines(content);
    std::string_view line;
    std::size_t number = 0;
    while (lines.next(line, number)) {
        if (!reader.line(line, number)) {
            error = reader.error();
            return false;
        }
    }
    if (!reader.finish(out.frameCount_, number == 0 ? 1 : number, out.warnings_)) {
        error = reader.error();
        return false;
    }
    return true;
}

} // namespace sim::fly
