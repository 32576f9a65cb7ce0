#include "recorder/landing.h"

#include "kml/kml.h"
#include "recorder/state.h"

void atterDebut() {
    kmlInitAtter();
    ChronoAter = ajouteSature(MonChronoInt, 30);
    // The first sample comes no earlier than 0.4 s after this reading.
    MemMonChrono = MonChrono + 0.4;
    kmlInitAtterBle();
    Couleur = 2;
    AlerteFin = kPhaseMesureAtterrissage;
}

void atterMesure() {
    if (MonChrono >= MemMonChrono) {
        // A stopped stopwatch ends the measurement, but this sample is still
        // completed; the next tick closes.
        if (chronoON == 0)
            AlerteFin = kPhaseFermeture;
        // Counted from this reading, not from the previous sample time.
        MemMonChrono = MonChrono + 0.005;
        const double h = avionAlt - avionAltDepart;
        avionAltKml = h + 2;

        // Red marker, once per session, at the first sample below 0.2 ft; it
        // stands 10 ft above the track.
        if (h < 0.2 && LigneRouge == 0) {
            LigneRouge = 1;
            atterRedGreBluFin();
            kmlInitAtterRed();
            avionAltKml = avionAltKml + 10;
            kmlTraceAter(avionLat, avionLon, avionAltKml);
            avionAltKml = avionAltKml - 10;
            Couleur = 1;
        }

        // Blue above 0.82 ft, green below; exactly at 0.82 ft neither. The
        // sample that leaves the red marker switches colour without a point,
        // so a sample adds at most one point.
        if (avionAlt > avionAltDepart + 0.82) {
            if (Couleur == 2) {
                kmlTraceAter(avionLat, avionLon, avionAltKml);
            } else {
                atterRedGreBluFin();
                kmlInitAtterBle();
                if (Couleur != 1)
                    kmlTraceAter(avionLat, avionLon, avionAltKml);
            }
            Couleur = 2;
        }
        if (avionAlt < avionAltDepart + 0.82) {
            if (Couleur == 3) {
                kmlTraceAter(avionLat, avionLon, avionAltKml);
            } else {
                atterRedGreBluFin();
                kmlInitAtterGre();
                if (Couleur != 1)
                    kmlTraceAter(avionLat, avionLon, avionAltKml);
            }
            Couleur = 3;
        }
    }

    if (MonChronoInt > ChronoAter)
        AlerteFin = kPhaseFermeture;
}

void atterFermeture() {
    atterRedGreBluFin();
    kmlFin();
    effaceN1();
    AlerteFin = kPhaseTerminee;
}
