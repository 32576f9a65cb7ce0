// The weather, time, date and transponder preset as the simulator must
// receive it, in the order of writing, and the access sequences built from it.
#pragma once

#include <string>
#include <vector>

#include "harness.h"

namespace navtrak::test {

struct PresetEntry {
    const char *name;
    sim::DataType type;
    double value; // a float entry holds the single-precision value, widened
};

inline const std::vector<PresetEntry> &preset() {
    static const std::vector<PresetEntry> entries = {
        {"sim/time/zulu_time_sec", sim::DataType::Float, 43230.0f},
        {"sim/time/local_date_days", sim::DataType::Int, 194},
        {"sim/cockpit/radios/transponder_code", sim::DataType::Int, 7000},
        {"sim/cockpit/radios/transponder_mode", sim::DataType::Int, 2},
        {"sim/weather/barometer_sealevel_inhg", sim::DataType::Float, 29.912617f},
        {"sim/weather/visibility_reported_m", sim::DataType::Float, 19312.13f},
        {"sim/weather/shear_direction_degt[0]", sim::DataType::Float, 0.0f},
        {"sim/weather/shear_speed_kt[0]", sim::DataType::Float, 0.0f},
        {"sim/weather/cloud_type[0]", sim::DataType::Int, 0},
        {"sim/weather/cloud_type[1]", sim::DataType::Int, 0},
        {"sim/weather/cloud_type[2]", sim::DataType::Int, 0},
        {"sim/weather/wind_altitude_msl_m[0]", sim::DataType::Float, 1524.0f},
        {"sim/weather/temperature_sealevel_c", sim::DataType::Float, 25.0f},
        {"sim/weather/turbulence[0]", sim::DataType::Float, 0.0f},
        {"sim/weather/rain_percent", sim::DataType::Float, 0.0f},
        {"sim/weather/thunderstorm_percent", sim::DataType::Float, 0.0f},
        {"sim/weather/wind_turbulence_percent", sim::DataType::Float, 0.0f},
        {"sim/weather/wind_direction_degt[0]", sim::DataType::Float, 267.0f},
        {"sim/weather/thermal_rate_ms", sim::DataType::Float, 0.0f},
        {"sim/weather/wind_speed_kt[0]", sim::DataType::Float, 6.0f},
    };
    return entries;
}

// The look-up and the write of every preset entry, in order.
inline std::vector<Access> presetAccesses() {
    std::vector<Access> result;
    for (const PresetEntry &e : preset()) {
        result.push_back({sim::DataAccess::Op::Find, e.name, 0.0});
        result.push_back({e.type == sim::DataType::Float ? sim::DataAccess::Op::SetFloat
                                                         : sim::DataAccess::Op::SetInt,
                          e.name, e.value});
    }
    return result;
}

} // namespace navtrak::test
