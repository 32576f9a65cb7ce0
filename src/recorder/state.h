// The recorder state: the module-level variables that the frame tick, the
// landing analysis, the photo entry, the status window and the session
// control all read and write directly. One instance, static lifetime, zero
// when the plug-in is loaded. Everything here is touched only on the
// simulator's main thread, inside its calls into the plug-in, so nothing is
// locked.
#pragma once

#include "host/xplm.h"

// --- phase and stopwatch --------------------------------------------------
// The values of AlerteFin. Within a session the phase only moves forward:
// armed, recording, then either finished at once or landing start,
// measurement, closing and finished.
constexpr int kPhaseArmee = 0;
constexpr int kPhaseEnregistrement = 1;
constexpr int kPhaseDebutAtterrissage = 2;  ///< exactly one tick
constexpr int kPhaseMesureAtterrissage = 3; ///< a landing segment is open
constexpr int kPhaseFermeture = 4;          ///< exactly one tick; a landing segment is open
constexpr int kPhaseTerminee = 5;           ///< nothing is written any more

extern int AlerteFin;       ///< recorder phase, one of the kPhase... values
extern int chronoON;        ///< stopwatch running flag as read this frame, non-zero = running
extern double MonChrono;    ///< stopwatch elapsed time as read this frame, seconds
extern int MonChronoInt;    ///< MonChrono truncated toward zero (see secondesEntieres)
extern int MemMonChronoInt; ///< whole-second count last handled by the new-second step

// --- aircraft, this frame and at departure (degrees, feet) -----------------
extern double avionLat;
extern double avionLon;
extern double avionAlt; ///< elevation in feet (the simulator's metres times 3.2808)
extern double avionLatDepart;
extern double avionLonDepart;
extern double avionAltDepart;

// --- latches and per-second readings ----------------------------------------
extern int ipause;    ///< 1 once the simulator was seen paused in this session
extern int pau;       ///< last reading of the pause flag
extern int ivueExt;   ///< 1 once the external view was seen while recording
extern int vueE;      ///< last reading of the external-view flag
extern int Hhs;       ///< 1 when the last point was less than 500 ft above the departure
extern int H;         ///< hours of the last point (wraps at 60)
extern int M;         ///< minutes of the last point
extern int S;         ///< seconds of the last point
extern int autoPilot; ///< last reading of the autopilot mode
extern float vent;    ///< last reading of the lowest-layer wind speed, knots

// --- landing analysis ---------------------------------------------------------
extern int ChronoAter;      ///< last whole-second count of the landing window
extern double MemMonChrono; ///< stopwatch time from which the next landing sample may be taken
extern double avionAltKml;  ///< height written for the current landing sample, feet
extern int LigneRouge;      ///< 1 once the red touchdown marker has been written
extern int Couleur;         ///< colour of the open landing segment: 0 none, 1 red, 2 blue, 3 green

// --- data references read by the tick, looked up at session start ----------
extern XPLMDataRef PavionLat;  ///< sim/flightmodel/position/latitude
extern XPLMDataRef PavionLon;  ///< sim/flightmodel/position/longitude
extern XPLMDataRef PavionAlt;  ///< sim/flightmodel/position/elevation
extern XPLMDataRef PMonChrono; ///< sim/time/timer_elapsed_time_sec
extern XPLMDataRef PchronoON;  ///< sim/time/timer_is_running_sec
extern XPLMDataRef Ppause;     ///< sim/time/paused
extern XPLMDataRef PautoPilot; ///< sim/cockpit/autopilot/autopilot_mode
extern XPLMDataRef PvueExt;    ///< sim/graphics/view/view_is_external

// --- photo and checkpoint entry ----------------------------------------------
extern char gChar;          ///< character of the last key event (never reset)
extern XPLMKeyFlags gFlags; ///< flags of the last key event (never reset)
extern char gVirtualKey;    ///< virtual key of the last key event; nothing reads it
extern char lettreG[2];     ///< the character acted on in this frame
extern char lettre1[2];     ///< first digit being typed, '1' to '9' or ' '
extern char lettre2[2];     ///< second digit being typed, '1' to '9' or ' '
extern int le1;             ///< 1: the next key other than '0' goes to the first digit
extern int le2;             ///< set while ending an entry that was a checkpoint code
extern int egal;            ///< scratch result of a test; no meaning between frames
extern int egal2;           ///< scratch result of a test; no meaning between frames
extern int clavierChrono;   ///< frames to wait before another key may be accepted
extern char message[14];    ///< checkpoint verdict, at most "CP INCORRECTE" and its NUL
extern char N1[5];          ///< last complete number for the status window, or four blanks

// Resets the recorder state at session start. Variables not named here keep
// their value: the last key event, the departure reference and the readings
// that the tick assigns before it uses them.
void razEtatSession();

// Sets N1 back to four blanks: done whenever the document is closed at the
// end of the recording, of the landing, or at quit.
void effaceN1();

// Whole seconds of a stopwatch reading, truncated toward zero. A reading that
// is not a number gives 0; one beyond the int range gives the nearest bound.
int secondesEntieres(double secondes);

// a + b, saturated at the int range instead of overflowing; a and b are
// each within the int range, so a difference of two ints is a + (-b).
int ajouteSature(long long a, long long b);
