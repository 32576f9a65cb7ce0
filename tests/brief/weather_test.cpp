// The briefing's weather is the recorder's: the built plug-in, loaded in
// the stand-in and started as a pilot starts it, sets the very wind, wind
// altitude and CAVOK the briefing prints and works its headings from.
#include <gtest/gtest.h>

#include "harness.h"
#include "weather.h"

namespace {

using navtrak::test::Harness;

TEST(RecorderWeather, ThePlugInSetsTheBriefingsWind) {
    Harness h;
    h.setFloat("sim/weather/wind_direction_degt[0]", 12);
    h.setFloat("sim/weather/wind_speed_kt[0]", 25);
    h.setFloat("sim/weather/wind_altitude_msl_m[0]", 300);
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.getFloat("sim/weather/wind_direction_degt[0]"),
              static_cast<float>(brief::kRecorderWind.from_deg));
    EXPECT_EQ(h.getFloat("sim/weather/wind_speed_kt[0]"),
              static_cast<float>(brief::kRecorderWind.speed_kt));
    // The simulator takes the layer's altitude in metres: 5000 ft is 1524 m
    // exactly (0.3048 m to the foot).
    EXPECT_EQ(h.getFloat("sim/weather/wind_altitude_msl_m[0]"),
              static_cast<float>(brief::kRecorderWindAltitude_ft * 0.3048));
    // Nothing else moves the air: no shear, no turbulence, no thermals.
    EXPECT_EQ(h.getFloat("sim/weather/shear_speed_kt[0]"), 0);
    EXPECT_EQ(h.getFloat("sim/weather/turbulence[0]"), 0);
    EXPECT_EQ(h.getFloat("sim/weather/wind_turbulence_percent"), 0);
    EXPECT_EQ(h.getFloat("sim/weather/thermal_rate_ms"), 0);
}

TEST(RecorderWeather, ThePlugInSetsCavok) {
    Harness h;
    h.setFloat("sim/weather/visibility_reported_m", 800);
    for (const char *layer :
         {"sim/weather/cloud_type[0]", "sim/weather/cloud_type[1]", "sim/weather/cloud_type[2]"})
        h.setInt(layer, 3);
    ASSERT_TRUE(h.start());
    EXPECT_GE(h.getFloat("sim/weather/visibility_reported_m"), brief::kCavokVisibility_m);
    for (const char *layer :
         {"sim/weather/cloud_type[0]", "sim/weather/cloud_type[1]", "sim/weather/cloud_type[2]"})
        EXPECT_EQ(h.getInt(layer), 0) << layer; // clear
    EXPECT_EQ(h.getFloat("sim/weather/rain_percent"), 0);
    EXPECT_EQ(h.getFloat("sim/weather/thunderstorm_percent"), 0);
}

} // namespace
