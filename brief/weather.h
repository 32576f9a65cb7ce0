// The weather of every recorded flight, as the judge's side knows it.
//
// The recorder imposes it at session start, and again whenever the wind
// drifts (src/environment/meteo.cpp writes it into the simulator). The
// judge's side links nothing of the plug-in, so this is its one home here:
// the briefing works each leg's heading and airspeed out of it, and a test
// flies the built plug-in through the stand-in to check that the two agree.
#pragma once

namespace brief {

// A wind as a pilot is given it: the true direction it blows from, and its
// speed.
struct Wind {
    double from_deg = 0;
    double speed_kt = 0;
};

inline constexpr Wind kRecorderWind{267, 6};
// The altitude of the recorder's one wind layer, above mean sea level.
inline constexpr double kRecorderWindAltitude_ft = 5000;
// CAVOK: no cloud, and a visibility of 10 km or more. The recorder clears
// every cloud layer and sets a visibility above it.
inline constexpr double kCavokVisibility_m = 10000;

} // namespace brief
