// The one reader of what the plug-in's windows drew: the status window's
// block, read from its strings, and the strings themselves.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "simulator.h"

namespace navtrak::test {

// The three text colours of the windows, single precision as drawn.
struct Rgb {
    float r, g, b;
};
inline constexpr Rgb kCyan{0.6f, 0.9f, 0.9f};
inline constexpr Rgb kLightRed{0.9f, 0.6f, 0.6f};
inline constexpr Rgb kOrange{0.9f, 0.2f, 0.0f};

// The block the status window drew in a frame, in the order a session goes
// through them: nothing, the ready block ("PRET   ", stopwatch at zero),
// the armed seconds, the recording time, the landing countdown, the end.
enum class Shown { Nothing, Ready, Armed, Recording, Landing, Finished };
const char *toString(Shown shown);
inline std::ostream &operator<<(std::ostream &os, Shown shown) { return os << toString(shown); }

struct StatusView {
    // The end message wins; otherwise the recording or landing block, then
    // the armed seconds, then the ready block.
    Shown shown = Shown::Nothing;
    bool ready = false;      // "PRET   " was drawn
    int blocks = 0;          // how many of the phase blocks (armed, rec, ATT, FIN) were drawn
    long long countdown = 0; // the number after "ATT " when one was drawn
    std::string odd;         // an "ATT " text of another form, if any
    // The phase of a session that this frame shows: armed until the first
    // phase block, since a session starts armed.
    Shown phase() const { return shown < Shown::Armed ? Shown::Armed : shown; }
};
StatusView statusIn(const std::vector<sim::DrawOp> &draws);
inline StatusView statusIn(const sim::FrameRecord &frame) { return statusIn(frame.draws); }
inline Shown shownIn(const std::vector<sim::DrawOp> &draws) { return statusIn(draws).shown; }
inline Shown shownIn(const sim::FrameRecord &frame) { return shownIn(frame.draws); }

// The texts of every string drawn, in order.
std::vector<std::string> strings(const sim::FrameRecord &frame);
// The string drawing calls alone, in order.
std::vector<sim::DrawOp> stringsOf(const std::vector<sim::DrawOp> &draws);
// The string drawn at (x, y), if one was.
std::optional<sim::DrawOp> stringAt(const sim::FrameRecord &frame, int x, int y);

} // namespace navtrak::test
