#include "script_warnings.h"

#include <cmath>
#include <set>
#include <utility>

#include "text.h"

namespace sim::fly {

namespace {

using Source = ScriptStep::Source;
using ActionKind = Flight::Action::Kind;
using EventKind = Event::Kind;

// The plug-in's return box around the departure, in degrees; its edges
// belong to it.
constexpr double kBoxLat = 0.015;
constexpr double kBoxLon = 0.025;
// After taking a key the entry refuses keys for this many frames.
constexpr std::uint64_t kKeyDelay = 18;

// A pause has no action of its own: it is no event.
bool isKey(const ScriptStep &s) {
    return s.source != Source::Pause && s.action.kind == ActionKind::Deliver &&
           (s.action.event.kind == EventKind::KeyDown || s.action.event.kind == EventKind::KeyUp);
}

bool isEvent(const ScriptStep &s, EventKind kind) {
    return s.source != Source::Pause && s.action.kind == ActionKind::Deliver &&
           s.action.event.kind == kind;
}

std::string keyText(char c) { return text::quoted(std::string(1, c)); }

// The warnings found so far, one per line and text.
class Warnings {
public:
    void add(std::size_t line, std::string what) { found_.insert({line, std::move(what)}); }
    std::vector<std::string> lines(std::string_view fileName) const {
        std::vector<std::string> out;
        for (const auto &[line, what] : found_)
            out.push_back(text::where(fileName, line, "warning: " + what));
        return out;
    }

private:
    std::set<std::pair<std::size_t, std::string>> found_;
};

// The plug-in's photo entry, fed the keys it takes while recording: two
// digits 1 to 9 and a 0 give a photo number, 12, 13 and 14 the checkpoint
// verdicts; a key other than a digit leaves the first digit blank, or later
// changes nothing; a 0 after fewer than two digits writes nothing; a digit
// after the second replaces it.
class Entry {
public:
    explicit Entry(Warnings &warnings) : warnings_(warnings) {}

    void take(const ScriptStep &key) {
        const char c = key.action.event.key;
        if (open() && key.line != lastLine_ && openedBy_ == 0) {
            openedBy_ = lastLine_;
            openKeys_ = keys_;
            continuedBy_ = key.line;
        }
        lastLine_ = key.line;
        if (c == '0') {
            end(key);
            return;
        }
        const bool digit = c >= '1' && c <= '9';
        if (!digit && key.source == Source::Type)
            warnings_.add(key.line,
                          "key " + keyText(c) + " is not a digit: the entry " +
                              (first_ ? "leaves the first digit blank for it" : "ignores it"));
        if (digit)
            (first_ ? digit1_ : digit2_) = c;
        first_ = false;
        keys_ += c;
    }

    // The session ends, or starts again, with the entry still open.
    void drop(const std::string &why) {
        if (open())
            leftOpen("it is never written: " + why);
        reset();
    }

private:
    bool open() const { return !first_; }

    // What the 0 ending the entry now writes.
    std::string outcome() const {
        if (digit2_ == ' ')
            return "writes nothing";
        if (digit1_ == '1' && digit2_ >= '2' && digit2_ <= '4')
            return std::string("gives the checkpoint verdict ") +
                   (digit2_ == '2'   ? "\"CP CORRECTE\""
                    : digit2_ == '3' ? "\"CP INCORRECTE\""
                                     : "\"CP PAS VU\"");
        return "writes photo " + text::quoted(std::string{digit1_, digit2_, '0'});
    }

    // On the line whose keys first left the entry open.
    void leftOpen(const std::string &then) {
        if (openedBy_ == 0)
            warnings_.add(lastLine_, "the entry " + text::quoted(keys_) +
                                         " is left without its ending 0: " + then);
        else
            warnings_.add(openedBy_, "the entry " + text::quoted(openKeys_) +
                                         " is left without its ending 0: the keys of line " +
                                         std::to_string(continuedBy_) + " go on with it, and " +
                                         then);
    }

    // The 0 ends the entry: one warning at most for what it gives.
    void end(const ScriptStep &key) {
        const std::string gives = outcome();
        // A 0 typed on its own after fewer than two digits is how a pilot
        // clears a wrong digit: nothing to warn about.
        const bool cleared = openedBy_ != 0 && keys_ == openKeys_ && digit2_ == ' ';
        if (openedBy_ != 0) {
            if (!cleared)
                leftOpen("its 0 " + gives);
        } else if (key.source == Source::Photo &&
                   gives != "writes photo " + text::quoted(key.words + "0"))
            warnings_.add(key.line, "photo " + key.words + " cannot be typed: its 0 " + gives +
                                        " (a photo number is two digits from 1 to 9, and 12, "
                                        "13, 14 are the checkpoint verdicts)");
        else if (key.source == Source::Type && digit1_ != ' ' && digit2_ == ' ')
            warnings_.add(key.line, "the 0 after " + keyText(digit1_) +
                                        " ends the entry after one digit and " + gives +
                                        " (10, 20 ... 90 give no placemark)");
        reset();
    }

    void reset() {
        first_ = true;
        digit1_ = digit2_ = ' ';
        keys_.clear();
        openedBy_ = continuedBy_ = 0;
    }

    Warnings &warnings_;
    bool first_ = true; // the next key is taken for the first digit
    char digit1_ = ' ', digit2_ = ' ';
    std::string keys_;            // taken since the entry began
    std::size_t lastLine_ = 0;    // of the last key taken
    std::size_t openedBy_ = 0;    // the line that left the entry open, 0 if none
    std::size_t continuedBy_ = 0; // the line whose keys went on with it
    std::string openKeys_;        // what the entry held then
};

// Which keys the plug-in takes: while a session runs, the last key event of
// a frame, if it is a key-down and the entry has not taken a key in the 17
// frames before; a key-down that stays the last event is taken when the
// delay has run out, and again every 18 frames while it is held.
class Keyboard {
public:
    Keyboard(Entry &entry, Warnings &warnings) : entry_(entry), warnings_(warnings) {}

    void sessionStarts() {
        held_ = nullptr;
        nextFrame_ = 0;
    }
    void sessionEnds() { held_ = nullptr; }

    // Runs the frames before `frame` in which no event arrives.
    void runUntil(std::uint64_t frame) {
        if (held_ && nextFrame_ < frame) {
            if (heldTaken_)
                warnings_.add(held_->line, "key " + keyText(held_->action.event.key) +
                                               " is held down: the entry takes it again every " +
                                               std::to_string(kKeyDelay) + " frames");
            take(*held_, nextFrame_);
            if (heldTaken_)
                held_ = nullptr; // warned once: not followed further
            heldTaken_ = true;
        }
    }

    // The key events of one frame, in the order delivered.
    void frame(std::uint64_t frame, std::span<const ScriptStep *const> keys) {
        for (std::size_t k = 0; k + 1 < keys.size(); ++k)
            if (keys[k]->action.event.kind == EventKind::KeyDown)
                lost(*keys[k], "it is typed in the same frame as a later key, which alone counts");
        const ScriptStep &last = *keys.back();
        if (held_ && !heldTaken_)
            lost(*held_, "it comes " + std::to_string(refusedAt_ - takenAt_) +
                             " frames after the key taken before it, and the entry takes no "
                             "key in the " +
                             std::to_string(kKeyDelay - 1) + " frames after one");
        held_ = nullptr;
        if (last.action.event.kind != EventKind::KeyDown)
            return;
        held_ = &last;
        heldTaken_ = frame >= nextFrame_;
        if (heldTaken_)
            take(last, frame);
        else
            refusedAt_ = frame;
    }

private:
    void take(const ScriptStep &key, std::uint64_t frame) {
        takenAt_ = frame;
        nextFrame_ = frame + kKeyDelay;
        entry_.take(key);
    }
    void lost(const ScriptStep &key, const std::string &why) {
        if (key.source != Source::Other)
            warnings_.add(key.line, "key " + keyText(key.action.event.key) + " is lost: " + why);
    }

    Entry &entry_;
    Warnings &warnings_;
    const ScriptStep *held_ = nullptr; // the last key event, when it is a key-down
    bool heldTaken_ = false;
    std::uint64_t nextFrame_ = 0; // the first frame that may take a key
    std::uint64_t takenAt_ = 0, refusedAt_ = 0;
};

bool goesOnAfterQuit(const ScriptStep &s) {
    return isEvent(s, EventKind::MenuStart) || isEvent(s, EventKind::MenuAbout) ||
           isEvent(s, EventKind::Click) || isEvent(s, EventKind::Enable) ||
           isEvent(s, EventKind::Disable) || isEvent(s, EventKind::Stop);
}

// Actions after a quit, and the keys the entry takes in each session.
void warnSessions(std::uint64_t frameCount, std::span<const ScriptStep> steps, Warnings &w) {
    Entry entry(w);
    Keyboard keyboard(entry, w);
    bool session = false;
    std::size_t quitLine = 0;
    std::vector<const ScriptStep *> keys;
    for (std::size_t i = 0; i < steps.size();) {
        const std::uint64_t frame = steps[i].frame;
        if (session)
            keyboard.runUntil(frame);
        keys.clear();
        for (; i < steps.size() && steps[i].frame == frame; ++i) {
            const ScriptStep &s = steps[i];
            if (quitLine != 0 && !goesOnAfterQuit(s))
                w.add(s.line, "this comes after the session was quit at line " +
                                  std::to_string(quitLine) +
                                  ": the plug-in records nothing more until a menu start");
            if (isEvent(s, EventKind::MenuStart)) {
                entry.drop("a new session starts at line " + std::to_string(s.line));
                keyboard.sessionStarts();
                session = true;
                quitLine = 0;
            } else if (isEvent(s, EventKind::MenuQuit) && session) {
                entry.drop("the session is quit at line " + std::to_string(s.line));
                keyboard.sessionEnds();
                session = false;
                quitLine = s.line;
            } else if (isKey(s) && session) {
                keys.push_back(&s);
            }
        }
        if (!keys.empty())
            keyboard.frame(frame, keys);
    }
    if (session) {
        keyboard.runUntil(frameCount);
        entry.drop("the flight ends first");
    }
}

// A landing outside the return box around the departure reference, which
// the plug-in takes where the aircraft stands as the stopwatch starts.
void warnLandings(const Flight::Script &script, std::span<const ScriptStep> steps,
                  std::span<const ScriptLanding> landings, Warnings &w) {
    for (const ScriptLanding &landing : landings) {
        const ScriptStep *started = nullptr;
        for (const ScriptStep &s : steps) {
            if (s.tick > landing.tick)
                break;
            if (isEvent(s, EventKind::MenuStart) || isEvent(s, EventKind::MenuQuit))
                started = nullptr;
            else if (s.source != Source::Pause && s.action.kind == ActionKind::StopwatchStart &&
                     !started)
                started = &s;
        }
        if (!started)
            continue; // no recording to land from
        const ScriptPosition departure = positionAt(script, started->tick);
        if (std::fabs(landing.lat - departure.lat) > kBoxLat ||
            std::fabs(landing.lon - departure.lon) > kBoxLon)
            w.add(landing.line,
                  "the touchdown lies outside the plug-in's return box around the departure "
                  "(within 0.015 degrees of latitude and 0.025 of longitude of where the "
                  "stopwatch was started, line " +
                      std::to_string(started->line) + "): no landing will be recorded");
    }
}

} // namespace

std::vector<std::string> scriptWarnings(const Flight::Script &script, std::uint64_t frameCount,
                                        std::span<const ScriptStep> steps,
                                        std::span<const ScriptLanding> landings,
                                        std::string_view fileName) {
    Warnings w;
    warnSessions(frameCount, steps, w);
    warnLandings(script, steps, landings, w);
    return w.lines(fileName);
}

} // namespace sim::fly
