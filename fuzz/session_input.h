// The input layout of the session fuzzer, shared with the test that keeps
// the seed corpus generator (fuzz/make_corpus.py) in step with it.
//
// Byte 0 picks the back end (bit 0) and the disk (bits 1-3, kDisks); byte 1
// picks the frame period (kPeriods); then one operation per opcode byte
// (opcode % 16, Op), each reading the operand bytes it needs. Missing bytes
// read as 0. Every table has its names in the order of its values: the
// generator writes the same names with the same numbers.
#pragma once

#include <cfloat>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "simulator.h"

namespace navtrak::fuzz {

enum class Disk { Writable, Full, Folder, Dangling };
inline constexpr Disk kDisks[8] = {Disk::Writable, Disk::Writable, Disk::Writable, Disk::Writable,
                                   Disk::Writable, Disk::Full,     Disk::Folder,   Disk::Dangling};
inline constexpr const char *kDiskNames[8] = {"writable",   "writable-1", "writable-2",
                                              "writable-3", "writable-4", "full",
                                              "folder",     "dangling"};

// Simulated seconds per frame.
inline constexpr float kPeriods[8] = {1.0f / 60, 1.0f / 30, 0.1f, 0.25f, 0.5f, 1.0f, 0.004f, 2.0f};

enum class Op : std::uint8_t {
    Start, // the menu's "DEMARRER Navtrak"
    Quit,  // the menu's "Quitter"
    About, // the menu's "Au sujet de Navtrak"
    Enable,
    Disable,
    StopOrLoad, // stop the plug-in, or load it when it is not loaded
    Key,        // character, flags (kKeyFlags, or a word from 248), virtual key
    Click,      // where (ClickAt), coordinates, status (% 5, or a word from 250)
    SetFloat,   // which float reference, a float value
    SetInt,     // which int reference, an int value
    Frames,     // 1 to 256 frames
    Fly,        // the aircraft jumps (FlyTo)
    Stopwatch,  // what happens to the stopwatch (StopwatchOp)
    Type,       // two digits (1 to 9) then 0, each key held 18 frames
    LongFrames, // 16 to 4096 frames
    Message,    // 0xFF: every data reference forgotten; else a message (two words)
};
inline constexpr int kOpCount = 16;
inline constexpr const char *kOpNames[kOpCount] = {
    "start",     "quit",  "about",       "enable",  "disable", "stop-or-load",
    "key",       "click", "set-float",   "set-int", "frames",  "fly",
    "stopwatch", "type",  "long-frames", "message"};

inline constexpr int kKeyFlags[8] = {8, 16, 0, 9, 10, 12, 24, 1};

enum class ClickAt { About, Status, Anywhere, AnyWord };
inline constexpr const char *kClickNames[4] = {"about", "status", "anywhere", "any-word"};

enum class FlyTo {
    TakeOff,
    High,
    LowPass,
    FarAway,
    HomeLow,
    OnTheGround,
    Bounce,
    BoxEdge,
    BoxOutside,
    At082
};
inline constexpr const char *kFlyNames[10] = {
    "take-off",      "high",   "low-pass", "far-away",    "home-low",
    "on-the-ground", "bounce", "box-edge", "box-outside", "at-0.82ft"};

enum class StopwatchOp { Start, Stop, Reset, Back, Ahead, At, Flag, Period };
inline constexpr const char *kStopwatchNames[8] = {"start", "stop", "reset", "back",
                                                   "ahead", "at",   "flag",  "period"};

// Values a simulator can report, the awkward ones first; a float selector
// beyond the table is a small whole number, from 224 any bit pattern.
inline constexpr float kFloatValues[] = {0.0f,
                                         -0.0f,
                                         0.2f,
                                         0.19999999f,
                                         1.0f,
                                         -1.0f,
                                         0.5f,
                                         6.0f,
                                         5.9999995f,
                                         30.0f,
                                         std::numeric_limits<float>::quiet_NaN(),
                                         -std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         FLT_MAX,
                                         -FLT_MAX,
                                         FLT_MIN,
                                         std::numeric_limits<float>::denorm_min(),
                                         -std::numeric_limits<float>::denorm_min(),
                                         2147483648.0f,
                                         -2147483904.0f,
                                         2147483520.0f,
                                         -2147483648.0f,
                                         1e10f,
                                         -1e10f,
                                         0.005f,
                                         0.004999f,
                                         1e-30f};
// An int selector beyond the table is a small number, from 240 any word.
inline constexpr int kIntValues[] = {0, 1, 2, -1, 8, 16, INT_MAX, INT_MIN, 3, 255};

// The float and the int data references an operand byte picks from, in the
// stand-in's store order.
inline std::vector<std::string> referencesOf(const sim::Simulator &simulator, sim::DataType type) {
    std::vector<std::string> names;
    for (const std::string &name : simulator.dataNames())
        if (simulator.dataType(name) == type)
            names.push_back(name);
    return names;
}

} // namespace navtrak::fuzz
