// The stand-in simulator's own contract: what a plug-in sees through the 17
// functions, and what the C++ API tells the tests. Most cases call the C
// functions directly, as a plug-in would; the lifecycle cases load the tiny
// plug-in of fake_plugin.cpp with dlopen.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "allocations.h"
#include "host/xplm.h"
#include "simulator.h"

using sim::Backend;
using sim::DataAccess;
using sim::DataType;
using sim::DrawOp;
using sim::Simulator;

namespace {

// --- data references ------------------------------------------------------------

struct StoreName {
    const char *name;
    // Picks the accessor that fits the entry: on the test side getInt on a Float, or getFloat on
    // an Int, throws std::invalid_argument.
    DataType type;
};

// The names the plug-in looks up: a misspelt or mistyped one here is a
// reference the plug-in would get a null handle for.
const StoreName kPluginNames[] = {
    {"sim/time/timer_is_running_sec", DataType::Int},
    {"sim/time/timer_elapsed_time_sec", DataType::Float},
    {"sim/flightmodel/position/latitude", DataType::Float},
    {"sim/flightmodel/position/longitude", DataType::Float},
    {"sim/flightmodel/position/elevation", DataType::Float},
    {"sim/time/paused", DataType::Int},
    {"sim/graphics/view/view_is_external", DataType::Int},
    {"sim/cockpit/autopilot/autopilot_mode", DataType::Int},
    {"sim/time/zulu_time_sec", DataType::Float},
    {"sim/time/local_date_days", DataType::Int},
    {"sim/cockpit/radios/transponder_code", DataType::Int},
    {"sim/cockpit/radios/transponder_mode", DataType::Int},
    {"sim/weather/barometer_sealevel_inhg", DataType::Float},
    {"sim/weather/visibility_reported_m", DataType::Float},
    {"sim/weather/shear_direction_degt[0]", DataType::Float},
    {"sim/weather/shear_speed_kt[0]", DataType::Float},
    {"sim/weather/cloud_type[0]", DataType::Int},
    {"sim/weather/cloud_type[1]", DataType::Int},
    {"sim/weather/cloud_type[2]", DataType::Int},
    {"sim/weather/wind_altitude_msl_m[0]", DataType::Float},
    {"sim/weather/temperature_sealevel_c", DataType::Float},
    {"sim/weather/turbulence[0]", DataType::Float},
    {"sim/weather/rain_percent", DataType::Float},
    {"sim/weather/thunderstorm_percent", DataType::Float},
    {"sim/weather/wind_turbulence_percent", DataType::Float},
    {"sim/weather/wind_direction_degt[0]", DataType::Float},
    {"sim/weather/thermal_rate_ms", DataType::Float},
    {"sim/weather/wind_speed_kt[0]", DataType::Float},
};

// Reads each listed value back through the accessor of its type, since the wrong one would throw
// rather than read zero, and stops at the first value that is not zero.
bool allZero(const Simulator &simulator) {
    for (const StoreName &entry : kPluginNames)
        if (entry.type == DataType::Int ? simulator.getInt(entry.name) != 0
                                        : simulator.getFloat(entry.name) != 0.0f)
            return false;
    return true;
}

// The inner block bounds the life of the first simulator, so the same test can look at current()
// before, during and after it.
TEST(SimulatorInstance, OnlyOneLivesAtATimeAndANewOneWorksAfterwards) {
    EXPECT_EQ(Simulator::current(), nullptr);
    {
        Simulator first;
        EXPECT_EQ(Simulator::current(), &first);
        // The refused constructor must leave the registration of the first simulator alone, which
        // the next check confirms: an object whose constructor throws gets no destructor call that
        // could put it right.
        EXPECT_THROW(Simulator second, std::logic_error);
        EXPECT_EQ(Simulator::current(), &first);
    }
    EXPECT_EQ(Simulator::current(), nullptr);
    Simulator again(Backend::Legacy);
    EXPECT_EQ(Simulator::current(), &again);
    EXPECT_EQ(again.backend(), Backend::Legacy);
    // A successful look-up shows that the C functions are served by the new instance, and not just
    // that current() points at it.
    EXPECT_NE(XPLMFindDataRef("sim/time/paused"), nullptr);
}

TEST(SimulatorInstance, CFunctionsWithoutASimulatorDoNothing) {
    // A simulator left alive by another test would answer the calls below, so the test stops here
    // rather than check the wrong thing.
    ASSERT_EQ(Simulator::current(), nullptr);
    EXPECT_EQ(XPLMFindDataRef("sim/time/paused"), nullptr);
    EXPECT_EQ(XPLMGetDatai(nullptr), 0);
    EXPECT_EQ(XPLMGetDataf(nullptr), 0.0f);
    XPLMSetDatai(nullptr, 1);
    EXPECT_EQ(XPLMCreateWindow(0, 10, 10, 0, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(XPLMFindPluginsMenu(), nullptr);
    // The failure value is -1 because 0 is a real result: the first item appended to a menu gets
    // index 0.
    EXPECT_EQ(XPLMAppendMenuItem(nullptr, "x", nullptr, 1), -1);
}

TEST(DataStore, HoldsEveryNameThePluginUsesWithItsTypeAllZero) {
    Simulator simulator;
    std::vector<std::string> expected;
    for (const StoreName &entry : kPluginNames) {
        expected.emplace_back(entry.name);
        EXPECT_EQ(simulator.dataType(entry.name), entry.type) << entry.name;
        EXPECT_NE(XPLMFindDataRef(entry.name), nullptr) << entry.name;
    }
    // Compared as whole vectors, so a name missing from the table, an extra one or a different
    // order fails. A reference added to the store needs its entry at the same place in
    // kPluginNames.
    EXPECT_EQ(simulator.dataNames(), expected);
    EXPECT_TRUE(allZero(simulator));
    // The index is part of the name: "sim/weather/wind_speed_kt[0]" exists, while the bare name
    // and index 1 are unknown. dataType answers nullopt for an unknown name, where getInt and
    // setFloat throw.
    EXPECT_FALSE(simulator.hasData("sim/weather/wind_speed_kt"));
    EXPECT_EQ(simulator.dataType("sim/weather/wind_speed_kt[1]"), std::nullopt);
}

TEST(DataStore, HandlesThatAreNotOursReadZeroAndWriteNothing) {
    Simulator simulator;
    simulator.setInt("sim/time/paused", 3);
    simulator.setFloat("sim/weather/wind_speed_kt[0]", 6.0f);
    int foreign = 1234;
    // Held as a char pointer so that paused + 1 is one byte past the start of the entry: an
    // address within the store that is still no handle.
    auto *paused = static_cast<char *>(XPLMFindDataRef("sim/time/paused"));
    const std::pair<const char *, XPLMDataRef> cases[] = {
        {"null", nullptr},
        {"unknown name", XPLMFindDataRef("sim/time/not_a_reference")},
        {"name with another index", XPLMFindDataRef("sim/weather/cloud_type[3]")},
        {"foreign pointer", &foreign},
        {"inside a store entry", paused + 1},
    };
    for (const auto &[what, handle] : cases) {
        SCOPED_TRACE(what);
        // Closes a frame first, so that accesses made so far, such as the look-ups that built the
        // table of cases, do not land in the record checked below.
        simulator.runFrame();
        EXPECT_EQ(XPLMGetDatai(handle), 0);
        EXPECT_EQ(XPLMGetDataf(handle), 0.0f);
        XPLMSetDatai(handle, 77);
        XPLMSetDataf(handle, 77.0f);
        const sim::FrameRecord &record = simulator.runFrame();
        // Two reads and two writes. Calls on a bad handle are still recorded, but as unknown and
        // with an empty name.
        ASSERT_EQ(record.data.size(), 4u);
        for (const DataAccess &access : record.data) {
            EXPECT_FALSE(access.known);
            EXPECT_EQ(access.name, "");
        }
        // Neither write of 77 may go through the foreign pointer, nor reach the two store entries
        // that were given values beforehand.
        EXPECT_EQ(foreign, 1234);
        EXPECT_EQ(simulator.getInt("sim/time/paused"), 3);
        EXPECT_EQ(simulator.getFloat("sim/weather/wind_speed_kt[0]"), 6.0f);
    }
}

// Crosses the accessors both ways, Float on an Int reference and Int on a Float one, then uses the
// right ones to show that both handles still work. 6.5 has an exact float form, so equality is a
// fair check.
TEST(DataStore, WrongAccessorReadsZeroAndItsWriteIsIgnored) {
    Simulator simulator;
    simulator.setInt("sim/time/paused", 5);
    simulator.setFloat("sim/weather/wind_speed_kt[0]", 6.5f);
    XPLMDataRef intRef = XPLMFindDataRef("sim/time/paused");
    XPLMDataRef floatRef = XPLMFindDataRef("sim/weather/wind_speed_kt[0]");
    EXPECT_EQ(XPLMGetDataf(intRef), 0.0f);
    EXPECT_EQ(XPLMGetDatai(floatRef), 0);
    XPLMSetDataf(intRef, 9.0f);
    XPLMSetDatai(floatRef, 9);
    EXPECT_EQ(simulator.getInt("sim/time/paused"), 5);
    EXPECT_EQ(simulator.getFloat("sim/weather/wind_speed_kt[0]"), 6.5f);
    EXPECT_EQ(XPLMGetDatai(intRef), 5);
    EXPECT_EQ(XPLMGetDataf(floatRef), 6.5f);

    const sim::FrameRecord &record = simulator.runFrame();
    // Two look-ups, two mismatched reads, two mismatched writes and two matching reads make eight.
    // The test-side getInt and getFloat in between are not recorded. Index 2 is therefore the
    // Float read of the Int reference, and index 4 the Float write to it.
    ASSERT_EQ(record.data.size(), 8u);
    EXPECT_TRUE(record.data[2].known); // mismatches are recorded as what they were
    EXPECT_EQ(record.data[2].op, DataAccess::Op::GetFloat);
    EXPECT_EQ(record.data[2].value, 0.0);
    EXPECT_EQ(record.data[4].op, DataAccess::Op::SetFloat);
    // A write is recorded with the value the caller offered, 9, although the store kept 5.
    EXPECT_EQ(record.data[4].value, 9.0);
}

// The C functions answer a bad name or type with a null handle or zero, as a plug-in must cope
// with; the test-side API throws instead, so a misspelt name in a test cannot pass as a zero.
TEST(DataStore, TestSideMisuseThrows) {
    Simulator simulator;
    EXPECT_THROW(simulator.setFloat("sim/none", 1.0f), std::invalid_argument);
    EXPECT_THROW(simulator.getInt("sim/none"), std::invalid_argument);
    EXPECT_THROW(simulator.setInt("sim/weather/wind_speed_kt[0]", 6), std::invalid_argument);
    EXPECT_THROW(simulator.getFloat("sim/time/paused"), std::invalid_argument);
}

TEST(DataStore, ForgetAllDataNullsLaterLookUpsOnly) {
    Simulator simulator;
    // Looked up before the data is forgotten: this handle has to go on working, while a new
    // look-up of the same name gives null.
    XPLMDataRef held = XPLMFindDataRef("sim/time/paused");
    simulator.forgetAllData();
    EXPECT_EQ(XPLMFindDataRef("sim/time/paused"), nullptr);
    XPLMSetDatai(held, 1);
    EXPECT_EQ(simulator.getInt("sim/time/paused"), 1);
    const sim::FrameRecord &record = simulator.runFrame();
    // The early look-up, the failed one and the write through the held handle, in that order.
    ASSERT_EQ(record.data.size(), 3u);
    EXPECT_EQ(record.data[1].name, "sim/time/paused"); // the name asked for
    EXPECT_FALSE(record.data[1].known);                // and the null handle given
}

// --- recording ----------------------------------------------------------------------

XPLMDataRef gElevation = nullptr;

// A draw callback that makes one read and one drawing call. It takes its handle from gElevation,
// which the test must set before the first frame.
int ReadElevation(XPLMDrawingPhase, int, void *) {
    XPLMGetDataf(gElevation);
    XPLMDrawTranslucentDarkBox(1, 4, 3, 2);
    return 1;
}

// A window callback that looks up and writes a reference while drawing, so the record must place
// its accesses after those of the tick.
void DrawLabel(XPLMWindowID, void *) {
    float red[3] = {0.9f, 0.6f, 0.6f};
    // The array goes on after the embedded zero, but a C string ends there, so the recorded text
    // must be "ab".
    char text[] = "ab\0cd";
    int width = 100;
    // Passing a width instead of a null pointer is what the record reports as wordWrap.
    XPLMDrawString(red, 11, 12, text, &width, 0);
    XPLMSetDatai(XPLMFindDataRef("sim/time/paused"), 1);
}

TEST(Recording, EveryCallIsRecordedInOrderInTheNextFrameRun) {
    Simulator simulator;
    simulator.setFloat("sim/flightmodel/position/elevation", 12.5f);
    // Between frames, as an entry point or a menu handler would.
    gElevation = XPLMFindDataRef("sim/flightmodel/position/elevation");
    XPLMFindDataRef("sim/no/such");
    // The inner call runs first, so the record shows Find and then SetFloat for the same name.
    XPLMSetDataf(XPLMFindDataRef("sim/weather/wind_speed_kt[0]"), 6.0f);
    XPLMRegisterDrawCallback(ReadElevation, xplm_Phase_FirstCockpit, 0, nullptr);
    XPLMCreateWindow(10, 30, 90, 2, 1, DrawLabel, nullptr, nullptr, nullptr);

    using Op = DataAccess::Op;
    // One expected access; for look-ups the value is 0, and for reads and writes it is the number
    // read or written.
    struct Expected {
        Op op;
        const char *name;
        bool known;
        double value;
    };
    const Expected firstFrame[] = {
        {Op::Find, "sim/flightmodel/position/elevation", true, 0},
        {Op::Find, "sim/no/such", false, 0},
        {Op::Find, "sim/weather/wind_speed_kt[0]", true, 0},
        {Op::SetFloat, "sim/weather/wind_speed_kt[0]", true, 6},
        {Op::GetFloat, "sim/flightmodel/position/elevation", true, 12.5}, // the tick
        {Op::Find, "sim/time/paused", true, 0},                           // the window
        {Op::SetInt, "sim/time/paused", true, 1},
    };
    const sim::FrameRecord &record = simulator.runFrame();
    // runFrame returns a reference to the simulator's own last record and not a copy, so the
    // checks on this frame are done before the next one is run.
    EXPECT_EQ(&record, &simulator.lastFrame());
    EXPECT_EQ(record.index, 0u);
    ASSERT_EQ(record.data.size(), std::size(firstFrame));
    for (std::size_t i = 0; i < std::size(firstFrame); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(record.data[i].op, firstFrame[i].op);
        EXPECT_EQ(record.data[i].name, firstFrame[i].name);
        EXPECT_EQ(record.data[i].known, firstFrame[i].known);
        EXPECT_EQ(record.data[i].value, firstFrame[i].value);
    }
    // Only draw callbacks count as phases; the window drawn in the same frame adds nothing to this
    // list.
    EXPECT_EQ(record.phasesCalled, std::vector<int>{xplm_Phase_FirstCockpit});
    // The box comes from the tick and the string from the window, which is drawn after the phases.
    ASSERT_EQ(record.draws.size(), 2u);
    EXPECT_EQ(record.draws[0].kind, DrawOp::Kind::DarkBox);
    EXPECT_EQ((std::vector<int>{record.draws[0].left, record.draws[0].top, record.draws[0].right,
                                record.draws[0].bottom}),
              (std::vector<int>{1, 4, 3, 2}));
    const DrawOp &label = record.draws[1];
    EXPECT_EQ(label.kind, DrawOp::Kind::String);
    EXPECT_EQ(label.text, "ab");
    EXPECT_TRUE(label.wordWrap);
    EXPECT_EQ(label.x, 11);
    EXPECT_EQ(label.y, 12);
    EXPECT_EQ(label.rgb[0], 0.9f);
    EXPECT_EQ(label.rgb[1], 0.6f);
    EXPECT_EQ(label.rgb[2], 0.6f);

    // The next frame holds only its own calls.
    const sim::FrameRecord &second = simulator.runFrame();
    EXPECT_EQ(second.index, 1u);
    EXPECT_EQ(simulator.frameCount(), 2u);
    // The tick's read, then the window's look-up and write. The four accesses made before the
    // first frame do not come back.
    ASSERT_EQ(second.data.size(), 3u);
    EXPECT_EQ(second.data[0].op, Op::GetFloat);
    EXPECT_EQ(second.draws.size(), 2u);
}

// --- draw callbacks ----------------------------------------------------------------------

struct Call {
    // Real phases start at 0; DrawWindowProbe stores -1 here and in before to mark a window.
    int phase;
    int before;
    char who;
    // Lets gtest compare whole vectors of calls, so that order, number and content are checked at
    // once.
    bool operator==(const Call &) const = default;
};
// Shared by the probes below and not reset between tests: clear it before the frame whose calls
// are to be compared.
std::vector<Call> gCalls;

// Appends the phase and flag it was called with, plus the letter carried in the reference, so one
// function can stand for many registrations.
int Probe(XPLMDrawingPhase phase, int before, void *refcon) {
    gCalls.push_back(
        Call{phase, before, static_cast<char>(reinterpret_cast<std::intptr_t>(refcon))});
    return 1;
}

// Packs a character into the pointer value itself. The result points at nothing and must not be
// dereferenced; the callbacks cast it back through intptr_t.
void *tag(char who) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(who)); }

// Logs into the same list as the draw callbacks, so the order between phases and windows can be
// checked.
void DrawWindowProbe(XPLMWindowID, void *refcon) { Probe(-1, -1, refcon); }

class PhaseDispatch : public ::testing::TestWithParam<Backend> {};

// The registrations are shuffled on purpose. Phase 35 has C and E with the before flag and D
// without it; D is registered between them, yet must come after both, while C and E keep their
// order of registration.
TEST_P(PhaseDispatch, PhasesAscendBeforeAheadOfAfterThenWindows) {
    Simulator simulator(GetParam());
    gCalls.clear();
    const Call registrations[] = {
        {40, 0, 'A'}, {5, 0, 'B'}, {35, 1, 'C'}, {35, 0, 'D'},
        {35, 1, 'E'}, {0, 1, 'F'}, {30, 0, 'G'}, {31, 0, 'H'},
    };
    for (const Call &r : registrations)
        EXPECT_EQ(XPLMRegisterDrawCallback(Probe, r.phase, r.before, tag(r.who)), 1);
    XPLMCreateWindow(0, 10, 10, 0, 1, DrawWindowProbe, nullptr, nullptr, tag('W'));
    // Takes the place between W and V, so if visibility were ignored, 'h' would show up between
    // them in the calls.
    XPLMCreateWindow(0, 10, 10, 0, 0, DrawWindowProbe, nullptr, nullptr, tag('h')); // hidden
    XPLMCreateWindow(0, 10, 10, 0, 1, DrawWindowProbe, nullptr, nullptr, tag('V'));

    std::vector<Call> expected;
    // The modern back end leaves out phases 0, 5 and 30 but calls 31. G at 30 and H at 31 sit on
    // either side of that limit.
    if (GetParam() == Backend::Legacy)
        expected = {{0, 1, 'F'}, {5, 0, 'B'}, {30, 0, 'G'}};
    for (const Call &c : {Call{31, 0, 'H'}, Call{35, 1, 'C'}, Call{35, 1, 'E'}, Call{35, 0, 'D'},
                          Call{40, 0, 'A'}, Call{-1, -1, 'W'}, Call{-1, -1, 'V'}})
        expected.push_back(c);
    // The record holds one entry per call and not per distinct phase: with the modern back end 31,
    // 35, 35, 35, 40. The two window entries carry phase -1 and are filtered out.
    std::vector<int> expectedPhases;
    for (const Call &c : expected)
        if (c.phase >= 0)
            expectedPhases.push_back(c.phase);

    const sim::FrameRecord &record = simulator.runFrame();
    EXPECT_EQ(gCalls, expected);
    EXPECT_EQ(record.phasesCalled, expectedPhases);
}

INSTANTIATE_TEST_SUITE_P(Backends, PhaseDispatch,
                         ::testing::Values(Backend::Modern, Backend::Legacy));

TEST(DrawCallbacks, SameRegistrationKeptOnceAndUnregisterMatchesAllFour) {
    Simulator simulator;
    EXPECT_EQ(XPLMRegisterDrawCallback(Probe, 35, 0, tag('a')), 1);
    // A repeat of the same four values also returns 1 but adds nothing. Another reference alone is
    // enough to make a second registration, hence two callbacks in all.
    EXPECT_EQ(XPLMRegisterDrawCallback(Probe, 35, 0, tag('a')), 1);
    EXPECT_EQ(XPLMRegisterDrawCallback(Probe, 35, 0, tag('b')), 1);
    EXPECT_EQ(simulator.drawCallbacks().size(), 2u);
    gCalls.clear();
    simulator.runFrame();
    EXPECT_EQ(gCalls.size(), 2u);

    // Each of these three differs from a live registration in a single value and must remove
    // nothing.
    EXPECT_EQ(XPLMUnregisterDrawCallback(Probe, 5, 0, tag('a')), 0);  // other phase
    EXPECT_EQ(XPLMUnregisterDrawCallback(Probe, 35, 1, tag('a')), 0); // other before-flag
    EXPECT_EQ(XPLMUnregisterDrawCallback(Probe, 35, 0, tag('c')), 0); // other reference
    EXPECT_EQ(XPLMUnregisterDrawCallback(Probe, 35, 0, tag('a')), 1);
    // The first removal took the only copy, so a second one finds nothing and returns 0.
    EXPECT_EQ(XPLMUnregisterDrawCallback(Probe, 35, 0, tag('a')), 0);
    ASSERT_EQ(simulator.drawCallbacks().size(), 1u);
    EXPECT_EQ(simulator.drawCallbacks()[0].refcon, tag('b'));
}

// Changes the list of callbacks while the frame is going through it: removes itself, removes y at
// a later phase that has not run yet, and adds z at phase 50.
int SelfEditing(XPLMDrawingPhase, int, void *refcon) {
    Probe(35, 0, refcon);
    XPLMUnregisterDrawCallback(SelfEditing, 35, 0, refcon);
    XPLMUnregisterDrawCallback(Probe, 40, 0, tag('y'));
    XPLMRegisterDrawCallback(Probe, 50, 0, tag('z'));
    return 1;
}

TEST(DrawCallbacks, ChangesDuringAFrameTakeEffectSafely) {
    Simulator simulator;
    XPLMRegisterDrawCallback(SelfEditing, 35, 0, tag('x'));
    XPLMRegisterDrawCallback(Probe, 40, 0, tag('y'));
    gCalls.clear();
    // Phase 50 is still ahead when z is registered at phase 35, so the frame must work from the
    // registrations it began with for additions, yet honour removals at once.
    simulator.runFrame();
    // y was unregistered before its turn; z registered during the frame waits.
    EXPECT_EQ(gCalls, (std::vector<Call>{{35, 0, 'x'}}));
    gCalls.clear();
    simulator.runFrame();
    // Both removals lasted and z has its first turn.
    EXPECT_EQ(gCalls, (std::vector<Call>{{50, 0, 'z'}}));
}

// --- key sniffers ----------------------------------------------------------------------------

std::string gSniffed;

// Adds two characters per call, the sniffer's tag and then the key, so "1a2a" reads as sniffer 1
// and then sniffer 2 seeing 'a'.
int SniffLetThrough(char c, XPLMKeyFlags, char, void *refcon) {
    gSniffed += static_cast<char>(reinterpret_cast<std::intptr_t>(refcon));
    gSniffed += c;
    return 1;
}

// Logs before it decides, so a key it eats still shows that this sniffer was asked.
int SniffEatX(char c, XPLMKeyFlags flags, char, void *refcon) {
    SniffLetThrough(c, flags, c, refcon);
    return c == 'x' ? 0 : 1;
}

TEST(KeySniffers, CalledInOrderUntilOneEatsTheKey) {
    Simulator simulator;
    XPLMRegisterKeySniffer(SniffLetThrough, 1, tag('1'));
    XPLMRegisterKeySniffer(SniffEatX, 1, tag('2'));
    XPLMRegisterKeySniffer(SniffLetThrough, 0, tag('3'));
    XPLMRegisterKeySniffer(SniffLetThrough, 0, tag('3')); // each registration is called
    // Draw callbacks drop a repeated registration, but sniffers do not: the second '3' counts and
    // is called again.
    EXPECT_EQ(simulator.keySnifferCount(), 4);
    const struct {
        char key;
        bool reachesSimulator;
        const char *sniffed;
    } cases[] = {
        {'a', true, "1a2a3a3a"},
        {'x', false, "1x2x"},
    };
    for (const auto &c : cases) {
        gSniffed.clear();
        // key() returns true when no sniffer ate the key. For 'x' sniffer 2 returns 0, so neither
        // call of sniffer 3 takes place and the log ends at "1x2x".
        EXPECT_EQ(simulator.key(c.key, xplm_DownFlag, c.key), c.reachesSimulator) << c.key;
        EXPECT_EQ(gSniffed, c.sniffed);
    }
}

// --- windows ----------------------------------------------------------------------------------

struct Click {
    char window;
    int x, y, status;
    bool operator==(const Click &) const = default;
};
// The clicks handed to window callbacks; each case clears it first, so an empty list means that no
// window was asked.
std::vector<Click> gClicks;

// Logs the click with the window's letter and returns 1, which the simulator reports as consumed.
int MouseConsumes(XPLMWindowID, int x, int y, XPLMMouseStatus status, void *refcon) {
    gClicks.push_back(
        Click{static_cast<char>(reinterpret_cast<std::intptr_t>(refcon)), x, y, status});
    return 1;
}

// Logs through MouseConsumes but returns 0, so a test can tell a window that was asked and
// declined from one that was not asked.
int MouseDeclines(XPLMWindowID window, int x, int y, XPLMMouseStatus status, void *refcon) {
    MouseConsumes(window, x, y, status, refcon);
    return 0;
}

// A and B overlap in the square from 50 to 100, where B, created later, is on top. H is hidden,
// and D covers exactly A but is destroyed before any click.
TEST(Windows, ClickGoesToTheTopVisibleWindowUnderThePoint) {
    Simulator simulator;
    // left, top, right, bottom, with y up.
    XPLMCreateWindow(0, 100, 100, 0, 1, nullptr, nullptr, MouseConsumes, tag('A'));
    XPLMCreateWindow(50, 150, 150, 50, 1, nullptr, nullptr, MouseDeclines, tag('B'));
    XPLMCreateWindow(200, 300, 300, 200, 0, nullptr, nullptr, MouseConsumes, tag('H'));
    XPLMWindowID gone =
        XPLMCreateWindow(0, 100, 100, 0, 1, nullptr, nullptr, MouseConsumes, tag('D'));
    // D was created last and lay above A, so a destroyed window that still took clicks would show
    // up as 'D' in the case at 25, 25.
    XPLMDestroyWindow(gone);
    const struct {
        int x, y;
        char window; // 0: none
        bool consumed;
    } cases[] = {
        {75, 75, 'B', false},   // both: the later one, even though it declines
        {25, 25, 'A', true},    // only A
        {150, 150, 'B', false}, // corners count as inside
        {50, 50, 'B', false},   {100, 0, 'A', true},
        {0, 100, 'A', true},    {101, 40, 0, false},  // just right of A, below B
        {151, 100, 0, false},   {250, 250, 0, false}, // hidden window
        {-1, 50, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        gClicks.clear();
        // When B declines, the click is not offered to A beneath it: the list then holds B's entry
        // alone and click() returns false.
        EXPECT_EQ(simulator.click(c.x, c.y, xplm_MouseDown), c.consumed);
        if (c.window == 0)
            EXPECT_TRUE(gClicks.empty());
        else
            EXPECT_EQ(gClicks, (std::vector<Click>{{c.window, c.x, c.y, xplm_MouseDown}}));
    }
}

TEST(Windows, DestroyedAndForeignHandlesAreIgnored) {
    Simulator simulator;
    XPLMWindowID window =
        XPLMCreateWindow(10, 30, 90, 2, 1, DrawWindowProbe, nullptr, MouseConsumes, tag('w'));
    int l = 0, t = 0, r = 0, b = 0;
    XPLMGetWindowGeometry(window, &l, &t, &r, &b);
    // The geometry comes back in the order it was given: left, top, right, bottom.
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{10, 30, 90, 2}));

    XPLMSetWindowIsVisible(window, 0);
    gCalls.clear();
    simulator.runFrame();
    EXPECT_TRUE(gCalls.empty());
    XPLMSetWindowIsVisible(window, 1);
    simulator.runFrame();
    EXPECT_EQ(gCalls.size(), 1u);

    XPLMDestroyWindow(window);
    // Showing a destroyed window must not bring it back, and destroying it a second time must do
    // no harm.
    XPLMSetWindowIsVisible(window, 1);
    XPLMDestroyWindow(window);
    // Values no window here has, so a geometry call that wrote to its outputs for a dead, foreign
    // or null handle would be noticed.
    int keep[4] = {-7, -7, -7, -7};
    XPLMGetWindowGeometry(window, &keep[0], &keep[1], &keep[2], &keep[3]);
    int foreign = 0;
    XPLMSetWindowIsVisible(&foreign, 1);
    XPLMDestroyWindow(&foreign);
    XPLMGetWindowGeometry(&foreign, &keep[0], &keep[1], &keep[2], &keep[3]);
    XPLMGetWindowGeometry(nullptr, &keep[0], &keep[1], &keep[2], &keep[3]);
    EXPECT_EQ((std::vector<int>(keep, keep + 4)), (std::vector<int>{-7, -7, -7, -7}));
    EXPECT_EQ(foreign, 0);

    gCalls.clear();
    gClicks.clear();
    simulator.runFrame();
    // The point 50, 20 lies inside the former window, 10 to 90 across and 2 to 30 up, so only its
    // destruction explains the refusal.
    EXPECT_FALSE(simulator.click(50, 20, xplm_MouseDown));
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(gClicks.empty());
    const std::vector<sim::WindowInfo> windows = simulator.windows();
    // A destroyed window stays in the list, marked not alive, and keeps its id.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FALSE(windows[0].alive);
    EXPECT_EQ(windows[0].id, 0);
}

// --- menus ------------------------------------------------------------------------------------

std::vector<std::pair<void *, void *>> gChoices;

// Keeps both references as given, so a handler called with the item's index in place of its
// reference, or with the two swapped, is caught.
void RecordChoice(void *menuRef, void *itemRef) { gChoices.emplace_back(menuRef, itemRef); }

TEST(Menus, ChoosingAnItemCallsItsMenuHandlerWithBothReferences) {
    Simulator simulator;
    XPLMMenuID plugins = XPLMFindPluginsMenu();
    ASSERT_NE(plugins, nullptr);
    // Added first so that NAVTRAK gets index 1; a sub-menu always hung on item 0 would then be
    // found out.
    EXPECT_EQ(XPLMAppendMenuItem(plugins, "OTHER", nullptr, 1), 0);
    EXPECT_EQ(XPLMAppendMenuItem(plugins, "NAVTRAK", nullptr, 1), 1);
    XPLMMenuID menu = XPLMCreateMenu("sais pas", plugins, 1, RecordChoice, tag('m'));
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu, plugins);
    // The references 1, 3, 2 differ from the indexes 0, 1, 2, so the cases below can tell which of
    // the two the handler receives.
    EXPECT_EQ(XPLMAppendMenuItem(menu, "DEMARRER Navtrak", tag(1), 1), 0);
    EXPECT_EQ(XPLMAppendMenuItem(menu, "Au sujet de Navtrak", tag(3), 1), 1);
    EXPECT_EQ(XPLMAppendMenuItem(menu, "Quitter", tag(2), 0), 2);

    const std::vector<sim::MenuInfo> &menus = simulator.menus();
    // The Plugins menu is number 0 and the new one number 1. parentMenu, parentItem and subMenu
    // are such indexes, with -1 for none.
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].title, "Plugins");
    EXPECT_EQ(menus[0].parentMenu, -1);
    EXPECT_EQ(menus[0].items[1].subMenu, 1);
    EXPECT_EQ(menus[0].items[0].subMenu, -1);
    EXPECT_EQ(menus[1].title, "sais pas");
    EXPECT_EQ(menus[1].parentMenu, 0);
    EXPECT_EQ(menus[1].parentItem, 1);
    EXPECT_TRUE(menus[1].hasHandler);
    EXPECT_EQ(menus[1].items[2].forceEnglish, 0);

    const struct {
        const char *pluginsItem, *item;
        void *itemRef; // nullptr: no such item, nothing called
    } cases[] = {
        {"NAVTRAK", "DEMARRER Navtrak", tag(1)},
        {"NAVTRAK", "Quitter", tag(2)},
        {"NAVTRAK", "Au sujet de Navtrak", tag(3)},
        {"NAVTRAK", "Demarrer Navtrak", nullptr},
        {"OTHER", "Quitter", nullptr}, // no sub-menu there
        {"navtrak", "Quitter", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        gChoices.clear();
        // Both names must match exactly, case included: "Demarrer Navtrak" and "navtrak" find
        // nothing, and then no handler runs.
        EXPECT_EQ(simulator.chooseMenu(c.pluginsItem, c.item), c.itemRef != nullptr);
        if (c.itemRef == nullptr)
            EXPECT_TRUE(gChoices.empty());
        else
            EXPECT_EQ(gChoices, (std::vector<std::pair<void *, void *>>{{tag('m'), c.itemRef}}));
    }
}

TEST(Menus, BadParentsAndHandlesMakeNothing) {
    Simulator simulator;
    XPLMMenuID plugins = XPLMFindPluginsMenu();
    int foreign = 0;
    // The parent item must exist before its sub-menu is made. Once "A" has been added, index 0 is
    // the only one in range, so 1 and -1 are refused below.
    EXPECT_EQ(XPLMCreateMenu("x", plugins, 0, RecordChoice, nullptr), nullptr); // no item 0 yet
    EXPECT_EQ(XPLMAppendMenuItem(&foreign, "x", nullptr, 1), -1);
    EXPECT_EQ(XPLMCreateMenu("x", &foreign, 0, RecordChoice, nullptr), nullptr);
    EXPECT_EQ(XPLMAppendMenuItem(plugins, "A", nullptr, 1), 0);
    EXPECT_EQ(XPLMCreateMenu("x", plugins, 1, RecordChoice, nullptr), nullptr);
    EXPECT_EQ(XPLMCreateMenu("x", plugins, -1, RecordChoice, nullptr), nullptr);
    // Only the Plugins menu is left, so none of the refused calls left a half-made menu behind.
    EXPECT_EQ(simulator.menus().size(), 1u);
    EXPECT_EQ(foreign, 0);
}

// --- the plug-in's lifecycle, with the fake plug-in -------------------------------------

int countSetInt(const sim::FrameRecord &record, const std::string &name, int value) {
    int n = 0;
    // Only integer writes count: a look-up or a read of the same reference is passed over, even
    // when its value is equal.
    for (const DataAccess &access : record.data)
        if (access.op == DataAccess::Op::SetInt && access.name == name && access.value == value)
            ++n;
    return n;
}

// Gives each test a simulator of its own with the fake plug-in already loaded, once for each back
// end.
class FakePlugin : public ::testing::TestWithParam<Backend> {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests may take a loaded plug-in
    // for granted.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(simulator.load(FAKE_PLUGIN_PATH, &error)) << error;
    }
    // Built from the test parameter along with the fixture, before SetUp runs, and destroyed with
    // it, which also stops a plug-in still loaded.
    Simulator simulator{GetParam()};
};

TEST_P(FakePlugin, StartsEnablesAndIsCalledAsTheSimulatorWould) {
    EXPECT_TRUE(simulator.loaded());
    EXPECT_TRUE(simulator.enabled());
    EXPECT_EQ(simulator.identity().name, "FakePlugin");
    EXPECT_EQ(simulator.identity().signature, "navtrak.tests.fake");
    EXPECT_EQ(simulator.identity().description, "starts=1");
    EXPECT_TRUE(simulator.identity().terminated);

    const sim::FrameRecord &record = simulator.runFrame();
    // The six look-ups made by XPluginStart, then one read and one write per tick: 8 accesses with
    // the modern back end's single phase, 10 with the legacy one's two.
    EXPECT_EQ(record.data.size(), 6u + 2u * record.phasesCalled.size()); // start's look-ups
    const std::vector<int> phases =
        GetParam() == Backend::Modern
            ? std::vector<int>{xplm_Phase_FirstCockpit}
            : std::vector<int>{xplm_Phase_Terrain, xplm_Phase_FirstCockpit};
    EXPECT_EQ(record.phasesCalled, phases);
    // Each tick writes its phase here. With the legacy back end the terrain tick writes first and
    // the cockpit tick replaces its value.
    EXPECT_EQ(simulator.getInt("sim/cockpit/autopilot/autopilot_mode"), xplm_Phase_FirstCockpit);
    ASSERT_EQ(record.draws.size(), 2u);
    EXPECT_EQ(record.draws[1].text, "fake");
    // The window's left edge 10 plus 3, and for y its top 30 minus 12, which gives 18.
    EXPECT_EQ(record.draws[1].x, 13);
    EXPECT_EQ(record.draws[1].y, 18);

    EXPECT_TRUE(simulator.key('a', xplm_DownFlag, 'a'));
    EXPECT_EQ(simulator.getInt("sim/cockpit/radios/transponder_code"), 'a');
    EXPECT_FALSE(simulator.key('x', xplm_DownFlag, 'x'));
    EXPECT_TRUE(simulator.chooseMenu("FAKE", "Deux"));
    // The handler writes item + 100 * menu: "Deux" carries 2 and the menu 7, so 2 + 700 = 702.
    EXPECT_EQ(simulator.getInt("sim/time/local_date_days"), 702);
    EXPECT_TRUE(simulator.click(50, 20, xplm_MouseUp));
    EXPECT_EQ(simulator.getInt("sim/cockpit/radios/transponder_mode"), xplm_MouseUp);
    // The window's right edge is 90, so this click misses it.
    EXPECT_FALSE(simulator.click(95, 20, xplm_MouseDown));
}

TEST_P(FakePlugin, DisabledPluginKeepsBeingCalledAndIsDisabledOnce) {
    simulator.disable();
    EXPECT_FALSE(simulator.enabled());
    // This frame also takes up the write made by the first disable, which leaves only the second
    // one for the record checked at the end.
    EXPECT_FALSE(simulator.runFrame().phasesCalled.empty());
    simulator.enable();
    EXPECT_TRUE(simulator.enabled());
    simulator.disable();
    // The plug-in is already disabled here, so stop must go straight to XPluginStop; another
    // disable would raise the first count below to 2.
    simulator.stop();
    EXPECT_FALSE(simulator.loaded());
    const sim::FrameRecord &record = simulator.runFrame();
    EXPECT_EQ(countSetInt(record, "sim/weather/cloud_type[0]", 1), 1); // the second disable
    EXPECT_EQ(countSetInt(record, "sim/weather/cloud_type[0]", 2), 1); // stop
}

TEST_P(FakePlugin, StopRemovesWhatThePluginLeftBehind) {
    // Uses up the look-ups made at start, so that the next record holds the writes of disable and
    // stop alone.
    simulator.runFrame();
    simulator.stop();
    // What was still registered once XPluginStop had returned. The fake removes nothing unless it
    // was told to be tidy, so everything it made at start is counted.
    const Simulator::Leftovers &left = simulator.leftAtStop();
    EXPECT_EQ(left.drawCallbacks, 2);
    EXPECT_EQ(left.keySniffers, 1);
    EXPECT_EQ(left.windows, 1);
    EXPECT_EQ(left.pluginsMenuItems, 1);
    EXPECT_EQ(left.subMenus, 1);
    EXPECT_TRUE(simulator.drawCallbacks().empty());
    EXPECT_EQ(simulator.keySnifferCount(), 0);
    // The window's entry outlives the plug-in as a dead one, and the Plugins menu stays but is
    // emptied.
    ASSERT_EQ(simulator.windows().size(), 1u);
    EXPECT_FALSE(simulator.windows()[0].alive);
    ASSERT_EQ(simulator.menus().size(), 1u);
    EXPECT_TRUE(simulator.menus()[0].items.empty());

    // Disable then stop, in the record of the next frame; then nothing is
    // called into the unloaded library.
    const sim::FrameRecord &record = simulator.runFrame();
    ASSERT_EQ(record.data.size(), 2u);
    EXPECT_EQ(record.data[0].value, 1);
    EXPECT_EQ(record.data[1].value, 2);
    // True because the sniffer is gone and the key passes; a call left pointing into the unloaded
    // library could crash here.
    EXPECT_TRUE(simulator.key('a', xplm_DownFlag, 'a'));
    EXPECT_FALSE(simulator.click(50, 20, xplm_MouseDown));
    EXPECT_FALSE(simulator.chooseMenu("FAKE", "Un"));
    const sim::FrameRecord &after = simulator.runFrame();
    EXPECT_TRUE(after.phasesCalled.empty());
    EXPECT_TRUE(after.draws.empty());
    EXPECT_TRUE(after.data.empty());
}

TEST_P(FakePlugin, TidyPluginLeavesOnlyWhatItCannotRemove) {
    // Message 1 sets gTidy, which makes the coming stop destroy the window and unregister both
    // draw callbacks.
    simulator.sendMessage(0, 1, nullptr);
    simulator.stop();
    const Simulator::Leftovers &left = simulator.leftAtStop();
    EXPECT_EQ(left.drawCallbacks, 0);
    EXPECT_EQ(left.windows, 0);
    // The fake's stop has no step for its sniffer or its menu item, so these two remain even when
    // it is tidy.
    EXPECT_EQ(left.keySniffers, 1);
    EXPECT_EQ(left.pluginsMenuItems, 1);
}

TEST_P(FakePlugin, ReloadStartsFromZeroedModuleState) {
    simulator.stop();
    std::string error;
    ASSERT_TRUE(simulator.load(FAKE_PLUGIN_PATH, &error)) << error;
    // The count lives in a static variable of the module. Had the library stayed mapped, this
    // start would report 2.
    EXPECT_EQ(simulator.identity().description, "starts=1");
    // The dead window of the first load and the live one of the second. The sub-menu was removed
    // at stop, so there are two menus again and not three.
    EXPECT_EQ(simulator.windows().size(), 2u);
    EXPECT_EQ(simulator.menus().size(), 2u);
    EXPECT_TRUE(simulator.chooseMenu("FAKE", "Un"));
    EXPECT_EQ(simulator.getInt("sim/time/local_date_days"), 701);
    // A second load while one is running is refused, and the reason is given in the error text.
    EXPECT_FALSE(simulator.load(FAKE_PLUGIN_PATH, &error)); // already loaded
    EXPECT_NE(error.find("loaded"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Backends, FakePlugin, ::testing::Values(Backend::Modern, Backend::Legacy));

// No round calls stop, so unloading is left to the destructor; "starts=1" in the later rounds
// shows that it really happened.
TEST(PluginLifecycle, DestructorStopsAndTheNextSimulatorLoadsAFreshCopy) {
    for (int round = 0; round < 3; ++round) {
        Simulator simulator;
        std::string error;
        ASSERT_TRUE(simulator.load(FAKE_PLUGIN_PATH, &error)) << error;
        EXPECT_EQ(simulator.identity().description, "starts=1") << round;
        simulator.runFrame();
    }
}

// The two cases fail at different steps, a file that cannot be opened and a library without one of
// the entry points, and each must name its cause.
TEST(PluginLifecycle, LoadFailsCleanlyWithAReason) {
    Simulator simulator;
    const struct {
        const char *path;
        const char *reason;
    } cases[] = {
        {"/nonexistent/Navtrak.xpl", "/nonexistent/Navtrak.xpl"},
        {FAKE_PLUGIN_INCOMPLETE_PATH, "missing entry point XPluginReceiveMessage"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(simulator.load(c.path, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(simulator.loaded());
        EXPECT_TRUE(simulator.windows().empty()); // XPluginStart never ran
        EXPECT_FALSE(simulator.load(c.path));     // no error text wanted: no crash
    }
    std::string error;
    // The failed attempts must leave the simulator able to load a good plug-in.
    EXPECT_TRUE(simulator.load(FAKE_PLUGIN_PATH, &error)) << error;
}

TEST(PluginLifecycle, ABareFileNameIsTheFileInTheWorkingFolder) {
    const std::filesystem::path plugin = FAKE_PLUGIN_PATH;
    const std::filesystem::path before = std::filesystem::current_path();
    // dlopen searches the library path for a name without a slash, and not the working folder, so
    // the simulator has to deal with a bare name itself. Changing folder is what makes the bare
    // name point at the plug-in.
    std::filesystem::current_path(plugin.parent_path());
    Simulator simulator;
    std::string error;
    const bool loaded = simulator.load(plugin.filename().string(), &error);
    // The working folder belongs to the whole process, so it is put back before the result is
    // checked, and a failed load does not leave later tests elsewhere.
    std::filesystem::current_path(before);
    EXPECT_TRUE(loaded) << error;
}

#if defined(FAKE_PLUGIN_NODELETE_PATH)
TEST(PluginLifecycle, ALibraryThatCannotBeUnloadedIsNotLoadedAgain) {
    Simulator simulator;
    std::string error;
    // The first load has to succeed, so that the refusal after stop is due to the library staying
    // in memory and not to a bad file.
    ASSERT_TRUE(simulator.load(FAKE_PLUGIN_NODELETE_PATH, &error)) << error;
    simulator.stop();
    // Its module state survived the unload: a second start would not begin
    // from zero, so the stand-in says so instead of loading it.
    EXPECT_FALSE(simulator.load(FAKE_PLUGIN_NODELETE_PATH, &error));
    EXPECT_NE(error.find("still mapped"), std::string::npos) << error;
    EXPECT_FALSE(simulator.loaded());
}
#endif

} // namespace

// --- steady frames allocate nothing ---------------------------------------------------------
//
// A three-hour flight is 648,000 frames through the stand-in.

namespace {

// Three stages: prove that the watch counts the library's allocations, let the frames settle
// unwatched, then count over 1000 of them.
TEST(FrameCost, SteadyFramesAllocateNothing) {
    navtrak::test::AllocationWatch watch; // not installed: everything counts as outside
    using navtrak::test::Where;
    Simulator simulator;
    // A short control: building a vector of strings has to allocate, so a watch that still shows
    // zero afterwards is blind.
    watch.arm(true);
    const std::vector<std::string> names = simulator.dataNames();
    watch.arm(false);
    // The watch sees what the library allocates, or this test proves nothing.
    ASSERT_GT(watch.allocations(Where::Outside), 0u);
    std::string error;
    ASSERT_TRUE(simulator.load(FAKE_PLUGIN_PATH, &error)) << error;
    // These frames run unwatched, so memory taken once and then reused is not held against the
    // steady ones.
    for (int i = 0; i < 20; ++i) {
        simulator.key('a', xplm_DownFlag, 'a');
        simulator.runFrame();
    }
    // Drops the control's count, which would otherwise spoil the expected zero.
    watch.reset();
    watch.arm(true);
    for (int i = 0; i < 1000; ++i) {
        simulator.key('a', xplm_DownFlag, 'a');
        simulator.runFrame();
    }
    watch.arm(false);
    EXPECT_EQ(watch.allocations(Where::Outside), 0u);
    // 20 frames and then 1000, numbered from 0, end at 1019. With the two drawings checked next,
    // this shows that the frames did their work and were not skipped.
    EXPECT_EQ(simulator.lastFrame().index, 1019u);
    EXPECT_EQ(simulator.lastFrame().draws.size(), 2u);
}

} // namespace

// --- the hook ---------------------------------------------------------------------------------

namespace {

// Writes every call it is told of as one word, nesting shown by brackets:
// "Tick[GetDatai SetDatai]" is a draw callback that read and wrote.
class Trace : public sim::Observer {
public:
    // The enum value is used as an index, so kCalls must keep the order of sim::PluginCall, and
    // kServices likewise that of sim::Service.
    void enterPlugin(sim::PluginCall call) override { open(kCalls[static_cast<int>(call)]); }
    // The kind of call is not compared with the one that was opened: a wrong pairing shows only in
    // the brackets and in depth.
    void leavePlugin(sim::PluginCall) override { close(); }
    void enterService(sim::Service service) override { open(kServices[static_cast<int>(service)]); }
    void leaveService(sim::Service) override { close(); }
    // Accesses and drawings are only counted, since the service calls that cause them already
    // appear as words in the text.
    void dataAccessed(const DataAccess &) override { ++accesses; }
    void drew(const DrawOp &) override { ++draws; }

    // The trace so far, and a fresh one from here.
    std::string take() { return std::exchange(text, std::string()); }

    // The number of calls still open; it has to be back at 0 once everything has returned.
    int depth = 0;
    int accesses = 0;
    int draws = 0;

private:
    static constexpr const char *kCalls[] = {"Entry", "Tick", "Window", "Sniffer", "Mouse", "Menu"};
    static constexpr const char *kServices[] = {
        "Find",         "GetDatai",      "SetDatai",       "GetDataf",
        "SetDataf",     "RegisterDraw",  "UnregisterDraw", "RegisterSniffer",
        "CreateWindow", "DestroyWindow", "SetVisible",     "Geometry",
        "Box",          "String",        "PluginsMenu",    "CreateMenu",
        "AppendItem"};

    // Puts a space before a word unless it is the first one or the first inside a bracket. Tick
    // opening and GetDatai opening inside it give "Tick[GetDatai[".
    void open(const char *word) {
        if (!text.empty() && text.back() != '[')
            text += ' ';
        text += word;
        text += '[';
        ++depth;
    }
    // Ends the innermost call. From "Tick[GetDatai[" the bracket just opened is dropped, leaving
    // "Tick[GetDatai"; after SetDatai has come and gone the same way, closing the tick adds "]"
    // and gives "Tick[GetDatai SetDatai]".
    void close() {
        --depth;
        // back() needs a text that is not empty, so take() may be used only between calls, when
        // depth is 0.
        if (text.back() == '[')
            text.pop_back(); // a call that made none
        else
            text += ']';
    }

    std::string text;
};

TEST(Observer, SeesEveryCallIntoThePluginAndEveryCallItMakesBackNested) {
    Trace trace; // outlives its installation
    Simulator simulator;
    simulator.setObserver(&trace);
    EXPECT_EQ(simulator.observer(), &trace);
    std::string error;
    ASSERT_TRUE(simulator.load(FAKE_PLUGIN_PATH, &error)) << error;
    // The second "Entry" is XPluginEnable, which makes no calls and so has no brackets.
    // FindPluginsMenu shows up twice because the fake asks for it once per use.
    EXPECT_EQ(trace.take(),
              "Entry[Find Find Find Find Find Find RegisterDraw RegisterDraw RegisterSniffer "
              "CreateWindow PluginsMenu AppendItem PluginsMenu CreateMenu AppendItem AppendItem] "
              "Entry");

    const sim::FrameRecord &record = simulator.runFrame();
    EXPECT_EQ(trace.take(), "Tick[GetDatai SetDatai] Window[Geometry Box String]");
    // Both counters run on from the load, as take() empties only the text. The record agrees
    // because the look-ups made at start fall into this first frame.
    EXPECT_EQ(trace.accesses, 6 + 2); // start's look-ups, then the tick's read and write
    EXPECT_EQ(trace.accesses, static_cast<int>(record.data.size()));
    EXPECT_EQ(trace.draws, static_cast<int>(record.draws.size()));

    simulator.key('a', xplm_DownFlag, 'a');
    simulator.chooseMenu("FAKE", "Deux");
    simulator.click(50, 20, xplm_MouseUp);
    // The fake ignores every message but 1, so this adds a bare "Entry".
    simulator.sendMessage(1, 2, nullptr);
    EXPECT_EQ(trace.take(), "Sniffer[SetDatai] Menu[SetDatai] Mouse[SetDatai] Entry");
    simulator.stop();
    EXPECT_EQ(trace.take(), "Entry[SetDatai] Entry[SetDatai]"); // disable, then stop
    // Each call that was entered has also been left, stop included.
    EXPECT_EQ(trace.depth, 0);

    // Without an observer nothing is told; the C functions alone are too.
    simulator.setObserver(nullptr);
    XPLMFindDataRef("sim/time/paused");
    EXPECT_EQ(trace.take(), "");
}

TEST(Observer, OnePhaseAloneThenTheWindowsEndTheFrame) {
    Trace trace; // outlives its installation
    Simulator simulator(Backend::Legacy);
    std::string error;
    ASSERT_TRUE(simulator.load(FAKE_PLUGIN_PATH, &error)) << error;
    // A full frame before the observer is set takes up the look-ups made at start and leaves the
    // trace empty for the single phases.
    simulator.runFrame();
    simulator.setObserver(&trace);

    // The same phase may be run twice; both ticks go into the frame still being built, which only
    // runWindows closes.
    simulator.runPhase(xplm_Phase_FirstCockpit);
    simulator.runPhase(xplm_Phase_FirstCockpit);
    simulator.runPhase(36); // nothing registered there
    EXPECT_EQ(trace.take(), "Tick[GetDatai SetDatai] Tick[GetDatai SetDatai]");
    EXPECT_EQ(simulator.frameCount(), 1u); // no frame has ended
    const sim::FrameRecord &record = simulator.runWindows();
    EXPECT_EQ(trace.take(), "Window[Geometry Box String]");
    EXPECT_EQ(simulator.frameCount(), 2u);
    EXPECT_EQ(record.phasesCalled,
              (std::vector<int>{xplm_Phase_FirstCockpit, xplm_Phase_FirstCockpit}));
    // Two ticks with one read and one write each. The window makes no data access, only the two
    // drawings counted next.
    EXPECT_EQ(record.data.size(), 4u);
    EXPECT_EQ(record.draws.size(), 2u);

    // A legacy phase only on the back end that calls it.
    simulator.runPhase(xplm_Phase_Terrain);
    // The fake registered its tick for this phase too, and the legacy back end set at the top
    // calls it. No runWindows follows, so this tick belongs to a frame that is still open.
    EXPECT_EQ(trace.take(), "Tick[GetDatai SetDatai]");
}

} // namespace
