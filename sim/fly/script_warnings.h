// Warnings about a flight script that flies but cannot do what its lines say:
// actions after the session is quit, a landing the plug-in will not see, and
// typed keys that the plug-in's photo entry ignores or turns into something
// else. Found from the compiled script alone, before anything is flown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flight.h"

namespace sim::fly {

// One action of the script as the warnings see it: where it came from.
struct ScriptStep {
    enum class Source : std::uint8_t {
        Other,
        Type,  // a key of `type KEYS`
        Photo, // a key of `photo NUMBER`
        Pause, // `pause TIME`: no Flight::Action of its own
    };
    std::uint64_t frame;
    std::int64_t tick;
    std::size_t line;
    Source source;
    Flight::Action action;
    std::string words; // `photo`: the number, for messages
};

// A `land at PLACE` statement: its approach starts at `tick`.
struct ScriptLanding {
    std::int64_t tick;
    double lat, lon; // the touchdown
    std::size_t line;
};

// "FILE:LINE: warning: what", ordered by line. `steps` are in frame order.
std::vector<std::string> scriptWarnings(const Flight::Script &script, std::uint64_t frameCount,
                                        std::span<const ScriptStep> steps,
                                        std::span<const ScriptLanding> landings,
                                        std::string_view fileName);

} // namespace sim::fly
