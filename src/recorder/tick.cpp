#include "recorder/tick.h"

#include "environment/meteo.h"
#include "kml/kml.h"
#include "photo/keys.h"
#include "recorder/landing.h"
#include "recorder/state.h"

namespace {

// Phase 0, armed. While the stopwatch reads less than 0.2 s the departure
// reference follows the aircraft, so take-off cannot be detected in the
// same tick. The 0.2 is a double: a widened float 0.2 is slightly above it.
void phaseArmee() {
    if (MonChrono < 0.2) {
        avionAltDepart = avionAlt;
        avionLatDepart = avionLat;
        avionLonDepart = avionLon;
    }
    if (avionAlt > avionAltDepart + 100)
        AlerteFin = kPhaseEnregistrement;
}

// The new-second step of phase 1, at a change of the whole-second count
// (either way). Returns false when it ended the recording: the return test
// does not run, and the keyboard step finds the phase finished.
bool nouvelleSeconde() {
    if (chronoON == 0) {
        kmlFin();
        effaceN1();
        AlerteFin = kPhaseTerminee;
        return false;
    }
    MemMonChronoInt = MonChronoInt;

    const int t = MonChronoInt;
    S = t % 60;
    M = (t / 60) % 60;
    H = (t / 3600) % 60; // the hours wrap at 60 like the minutes
    Hhs = avionAlt < avionAltDepart + 500 ? 1 : 0;
    kmlTraceNav(avionLat, avionLon, avionAlt, 0, Hhs, ivueExt, ipause, H, M, S, MonChronoInt);

    // Latched after the point is written: the point of the second in which
    // the external view is first seen still carries 0.
    if (ivueExt == 0) {
        vueE = XPLMGetDatai(PvueExt);
        if (vueE == 1)
            ivueExt = 1;
    }

    autoPilot = XPLMGetDatai(PautoPilot);
    if (autoPilot != 0)
        XPLMSetDatai(PautoPilot, 0);

    // Compared in single precision; a NaN differs too and re-applies the preset.
    vent = XPLMGetDataf(PdataM);
    if (vent != 6.0f)
        meteo();
    return true;
}

// Phase 1, recording.
void phaseEnregistrement() {
    if (MonChronoInt != MemMonChronoInt && !nouvelleSeconde())
        return;

    // Return box around the departure; the comparisons are strict, so its
    // edges count as inside.
    const double dLat = avionLatDepart - avionLat;
    const double dLon = avionLonDepart - avionLon;
    egal = (dLat > 0.015 || dLat < -0.015 || dLon > 0.025 || dLon < -0.025) ? 1 : 0;
    if (egal == 0 && avionAlt < avionAltDepart + 15)
        AlerteFin = kPhaseDebutAtterrissage;
}

} // namespace

int gofast(XPLMDrawingPhase, int, void *) {
    chronoON = XPLMGetDatai(PchronoON);
    // Read in single precision, widened; all later arithmetic is in double.
    avionLat = XPLMGetDataf(PavionLat);
    avionLon = XPLMGetDataf(PavionLon);
    avionAlt = static_cast<double>(XPLMGetDataf(PavionAlt)) * 3.2808;
    MonChrono = XPLMGetDataf(PMonChrono);
    MonChronoInt = secondesEntieres(MonChrono);

    // Only a pause flag of exactly 1 closes the latch; once closed the flag
    // is no longer read.
    if (ipause == 0) {
        pau = XPLMGetDatai(Ppause);
        if (pau == 1)
            ipause = 1;
    }

    // One phase step per tick: a phase set here takes effect next tick.
    switch (AlerteFin) {
    case kPhaseArmee: phaseArmee(); break;
    case kPhaseEnregistrement: phaseEnregistrement(); break;
    case kPhaseDebutAtterrissage: atterDebut(); break;
    case kPhaseMesureAtterrissage: atterMesure(); break;
    case kPhaseFermeture: atterFermeture(); break;
    default: // finished: nothing is written any more
        break;
    }

    saisieClavier();
    return 1;
}
