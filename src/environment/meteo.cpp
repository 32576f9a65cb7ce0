/*
 * Writes a fixed table of time, transponder and weather values into the simulator, one row after
 * another. Each row is looked up by name, then written as float or int according to its flag. The
 * lookup goes through the global PdataM, which keeps the last row's handle after the loop, so the
 * table's order matters to code elsewhere.
 */
#include "environment/meteo.h"

XPLMDataRef PdataM = nullptr;

namespace {

// One setting. The flag decides which of the two values is written; the other is a filler 0, as in
// the transponder code row with 0.0f and 7000.
struct Reglage {
    const char *nom;
    bool flottant; // written with XPLMSetDataf, else XPLMSetDatai
    float valeurF;
    int valeurI;
};

// In the order of writing; the wind speed must stay last (see PdataM).
constexpr Reglage kPreset[] = {
    {"sim/time/zulu_time_sec", true, 43230.0f, 0},  // 12:00:30 UTC
    {"sim/time/local_date_days", false, 0.0f, 194}, // 14 July, 1 January is day 0
    {"sim/cockpit/radios/transponder_code", false, 0.0f, 7000},
    {"sim/cockpit/radios/transponder_mode", false, 0.0f, 2},      // on
    {"sim/weather/barometer_sealevel_inhg", true, 29.912617f, 0}, // about 1013 hPa
    {"sim/weather/visibility_reported_m", true, 19312.13f, 0},    // 12 statute miles
    {"sim/weather/shear_direction_degt[0]", true, 0.0f, 0},
    {"sim/weather/shear_speed_kt[0]", true, 0.0f, 0},
    {"sim/weather/cloud_type[0]", false, 0.0f, 0},
    {"sim/weather/cloud_type[1]", false, 0.0f, 0},
    {"sim/weather/cloud_type[2]", false, 0.0f, 0},
    {"sim/weather/wind_altitude_msl_m[0]", true, 1524.0f, 0}, // 5000 ft
    {"sim/weather/temperature_sealevel_c", true, 25.0f, 0},
    {"sim/weather/turbulence[0]", true, 0.0f, 0},
    {"sim/weather/rain_percent", true, 0.0f, 0},
    {"sim/weather/thunderstorm_percent", true, 0.0f, 0},
    {"sim/weather/wind_turbulence_percent", true, 0.0f, 0},
    {"sim/weather/wind_direction_degt[0]", true, 267.0f, 0},
    {"sim/weather/thermal_rate_ms", true, 0.0f, 0},
    {"sim/weather/wind_speed_kt[0]", true, 6.0f, 0},
};

} // namespace

void meteo() {
    for (const Reglage &r : kPreset) {
        PdataM = XPLMFindDataRef(r.nom);
        // XPLM has separate setters for int and float data, so the flag must match the type of the
        // named reference.
        if (r.flottant)
            XPLMSetDataf(PdataM, r.valeurF);
        else
            XPLMSetDatai(PdataM, r.valeurI);
    }
}
