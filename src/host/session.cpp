#include "host/session.h"

#include "environment/meteo.h"
#include "host/plugin.h"
#include "host/xplm.h"
#include "kml/kml.h"
#include "photo/keys.h"
#include "recorder/state.h"
#include "recorder/tick.h"

void sessionDemarrer() {
    gMenuItem = 1;
    gMenuItem2 = 0;
    gMenuItem3 = 1;

    XPLMSetWindowIsVisible(gauSujet, 0);
    XPLMSetWindowIsVisible(gWindow, 1);

    PavionLat = XPLMFindDataRef("sim/flightmodel/position/latitude");
    PavionLon = XPLMFindDataRef("sim/flightmodel/position/longitude");
    PavionAlt = XPLMFindDataRef("sim/flightmodel/position/elevation");
    PMonChrono = XPLMFindDataRef("sim/time/timer_elapsed_time_sec");
    PchronoON = XPLMFindDataRef("sim/time/timer_is_running_sec");
    Ppause = XPLMFindDataRef("sim/time/paused");
    PautoPilot = XPLMFindDataRef("sim/cockpit/autopilot/autopilot_mode");
    PvueExt = XPLMFindDataRef("sim/graphics/view/view_is_external");

    // Stop the stopwatch, then zero it; both are read back, so the first
    // tick starts from what the simulator really holds.
    chronoON = XPLMGetDatai(PchronoON);
    if (chronoON != 0)
        XPLMSetDatai(PchronoON, 0);
    chronoON = XPLMGetDatai(PchronoON);
    MonChrono = XPLMGetDataf(PMonChrono);
    if (!(MonChrono == 0.0)) // a NaN is not zero either
        XPLMSetDataf(PMonChrono, 0.0f);
    MonChrono = XPLMGetDataf(PMonChrono);

    razEtatSession();

    // Without a file the session runs all the same and writes nothing.
    kmlOuvrir();
    kmlDebut();
    kmlInitPhoto();

    meteo();

    XPLMRegisterKeySniffer(MyKeySniffer, 1, nullptr);
    XPLMRegisterDrawCallback(gofast, kTickPhase, 0, nullptr);
}

void finirSiEnregistrement() {
    if (AlerteFin == kPhaseEnregistrement) {
        kmlFin();
        AlerteFin = kPhaseTerminee;
    } else if (AlerteFin == kPhaseMesureAtterrissage) {
        atterRedGreBluFin();
        kmlFin();
        AlerteFin = kPhaseTerminee;
    }
}

bool finirDocument() {
    switch (AlerteFin) {
    case kPhaseArmee: // armed, recording or landing start: no segment is open yet
    case kPhaseEnregistrement:
    case kPhaseDebutAtterrissage: kmlFin(); break;
    case kPhaseMesureAtterrissage: // a landing segment is open, also in the closing phase
    case kPhaseFermeture:
        atterRedGreBluFin();
        kmlFin();
        break;
    default: // already finished
        return false;
    }
    AlerteFin = kPhaseTerminee;
    return true;
}

void sessionQuitter() {
    gMenuItem2 = 1;
    gMenuItem = 0;
    gMenuItem3 = 0;

    if (finirDocument())
        effaceN1();
    AlerteFin = kPhaseTerminee;

    XPLMSetWindowIsVisible(gWindow, 0);
    XPLMSetWindowIsVisible(gauSujet, 0);

    XPLMUnregisterDrawCallback(gofast, kTickPhase, 0, nullptr);
}
