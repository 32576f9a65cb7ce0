// The weather, time, date and transponder preset: what it writes, and the
// wind watchdog of the recording phase that writes it again.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "flight.h"
#include "harness.h"
#include "preset.h"

namespace navtrak::test {
namespace {

using Op = sim::DataAccess::Op;

void expectPresetInStore(const Harness &h) {
    for (const PresetEntry &e : preset()) {
        if (e.type == sim::DataType::Float)
            EXPECT_EQ(static_cast<double>(h.getFloat(e.name)), e.value) << e.name;
        else
            EXPECT_EQ(h.getInt(e.name), static_cast<int>(e.value)) << e.name;
    }
}

// Moves every preset value away from the preset.
void disturb(Harness &h) {
    for (const PresetEntry &e : preset()) {
        if (e.type == sim::DataType::Float)
            h.setFloat(e.name, static_cast<float>(e.value) + 11.5f);
        else
            h.setInt(e.name, static_cast<int>(e.value) + 3);
    }
}

// The accesses of a new second of recording whose wind reading is `wind`.
std::vector<Access> newSecondAfterThePoint(float wind) {
    return {{Op::GetInt, ref::kViewExternal, 0},
            {Op::GetInt, ref::kAutopilot, 0},
            {Op::GetFloat, ref::kWind, wind}};
}

TEST(Preset, SessionStartWritesTheWholeTable) {
    Harness h;
    disturb(h);
    ASSERT_TRUE(h.start());
    expectPresetInStore(h);
}

struct WindCase {
    const char *what;
    float wind;
    bool reapplied;
};

class WindWatchdog : public ::testing::TestWithParam<WindCase> {};

TEST_P(WindWatchdog, ReappliesTheWholePresetWhenTheWindIsNotExactlySix) {
    const WindCase &c = GetParam();
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.at(1.5f); // the point of second 1
    disturb(h);
    h.setFloat(ref::kWind, c.wind);
    f.at(1.9f); // no new second: the wind is not looked at
    EXPECT_TRUE(accesses(h.last().data, Op::GetFloat, ref::kWind).empty());
    f.at(2.0f);
    const std::vector<sim::DataAccess> &data = h.last().data;
    // Six tick reads, then the new second's reads after its point, the wind
    // through the handle the preset left (the wind speed), and the preset.
    ASSERT_GE(data.size(), 9u);
    EXPECT_TRUE(accessesAt(data, 6, newSecondAfterThePoint(c.wind)));
    if (c.reapplied) {
        EXPECT_TRUE(accessesAt(data, 9, presetAccesses()));
        EXPECT_EQ(data.size(), 9 + presetAccesses().size());
        expectPresetInStore(h);
    } else {
        EXPECT_EQ(data.size(), 9u);
        EXPECT_EQ(h.getFloat(ref::kZuluTime), 43230.0f + 11.5f);
    }
    // After a re-application the handle still designates the wind speed,
    // which the preset set back to 6: the next second leaves the table alone.
    h.setFloat(ref::kZuluTime, 1.0f);
    f.at(3.0f);
    EXPECT_TRUE(accessesAt(h.last().data, 6, newSecondAfterThePoint(6.0f)));
    EXPECT_EQ(h.last().data.size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindWatchdog,
    ::testing::Values(WindCase{"exactly 6", 6.0f, false},
                      WindCase{"the float above 6", std::nextafter(6.0f, 7.0f), true},
                      WindCase{"the float below 6", std::nextafter(6.0f, 5.0f), true},
                      WindCase{"calm", 0.0f, true}, WindCase{"minus 6", -6.0f, true},
                      WindCase{"a storm", 60.0f, true},
                      WindCase{"not a number", std::numeric_limits<float>::quiet_NaN(), true},
                      WindCase{"infinite", std::numeric_limits<float>::infinity(), true}),
    NameByWhat());

TEST(WindWatchdog, RepeatsOncePerSecondWhileTheWindDiffers) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    const std::size_t from = h.mark();
    for (int i = 0; i < 16; ++i) {    // 4 s at 0.25 s a frame: seconds 1 (first tick) to 5
        h.setFloat(ref::kWind, 9.0f); // the simulator keeps reporting a wind of 9 kt
        f.step();
    }
    EXPECT_EQ(accesses(h.dataSince(from), Op::Find, "sim/time/zulu_time_sec").size(), 5u);
    EXPECT_EQ(accesses(h.dataSince(from), Op::SetFloat, ref::kWind).size(), 5u);
}

TEST(WindWatchdog, WatchesOnlyWhileRecording) {
    Harness h;
    Flight f(h);
    f.start();
    const std::size_t afterStart = h.mark();
    f.startStopwatch();
    h.setFloat(ref::kWind, 3.0f);
    f.steps(8); // armed, with new seconds
    EXPECT_TRUE(accesses(h.dataSince(afterStart), Op::GetFloat, ref::kWind).empty());
    EXPECT_TRUE(accesses(h.dataSince(afterStart), Op::Find, ref::kWind).empty());
    f.takeOff().record(1.0);
    f.comeBack(10.0);
    f.step();
    const std::size_t from = h.mark();
    h.setFloat(ref::kWind, 3.0f);
    f.record(3.0);
    EXPECT_EQ(h.shown(), Shown::Landing);
    EXPECT_TRUE(accesses(h.dataSince(from), Op::GetFloat, ref::kWind).empty());
    EXPECT_TRUE(accesses(h.dataSince(from), Op::Find, ref::kWind).empty());
    EXPECT_EQ(h.getFloat(ref::kWind), 3.0f);
}

TEST(Preset, TheWindDirectionIs267AndTheSpeedExactlySix) {
    Harness h;
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.getFloat("sim/weather/wind_direction_degt[0]"), 267.0f);
    EXPECT_EQ(h.getFloat(ref::kWind), 6.0f);
    EXPECT_EQ(h.getFloat("sim/time/zulu_time_sec"), 43230.0f);
    EXPECT_EQ(h.getInt("sim/time/local_date_days"), 194);
    EXPECT_EQ(h.getInt("sim/cockpit/radios/transponder_code"), 7000);
    EXPECT_EQ(h.getInt("sim/cockpit/radios/transponder_mode"), 2);
}

} // namespace
} // namespace navtrak::test
