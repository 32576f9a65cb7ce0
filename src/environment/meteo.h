// The fixed environment of a rally flight: CAVOK weather with a 6 kt wind
// from 267 degrees, 12:00:30 UTC on 14 July, transponder on at 7000.
#pragma once

#include "host/xplm.h"

// The preset's working handle. Every reference the preset writes passes
// through it, the wind speed last, so after every application it designates
// sim/weather/wind_speed_kt[0], which the recording phase watches.
extern XPLMDataRef PdataM;

// Looks all twenty references up again and writes the preset, in its order.
// Runs from the menu handler at session start and from the frame tick when
// the wind is no longer exactly 6 kt.
void meteo();
