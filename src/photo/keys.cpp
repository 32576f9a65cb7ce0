#include "photo/keys.h"

#include <cstdio>

#include "kml/kml.h"
#include "recorder/state.h"

namespace {

// The key delay set when a key is accepted: the countdown runs in the
// accepting frame too, so the 17 frames after it refuse keys.
constexpr int kDelaiTouche = 18;

bool estChiffre(char c) { return c >= '1' && c <= '9'; }

void copieMessage(const char *texte) { std::snprintf(message, sizeof message, "%s", texte); }

// The '0' key was accepted: end the entry, write what it makes.
void finSaisie() {
    le2 = 0;
    egal = lettre2[0] != ' ' ? 1 : 0;
    if (egal == 1)
        std::snprintf(N1, sizeof N1, "%c%c0", lettre1[0], lettre2[0]);

    // 120, 130 and 140 are checkpoint verdicts, never photo numbers.
    egal2 = lettre1[0] == '1' ? 1 : 0;
    if (egal2 == 1 && lettre2[0] == '2') {
        copieMessage("CP CORRECTE");
        kmlTraceInfo(avionLat, avionLon, message);
        le2 = 1;
    } else if (egal2 == 1 && lettre2[0] == '3') {
        copieMessage("CP INCORRECTE");
        kmlTraceInfo(avionLat, avionLon, message);
        le2 = 1;
    } else if (egal2 == 1 && lettre2[0] == '4') {
        copieMessage("CP PAS VU");
        kmlTraceInfo(avionLat, avionLon, message);
        le2 = 1;
    }

    if (lettre2[0] != ' ' && le2 == 0)
        kmlTracePhoto(avionLat, avionLon, lettre1, lettre2);

    lettre1[0] = ' ';
    lettre2[0] = ' ';
    le1 = 1;
}

} // namespace

int MyKeySniffer(char inChar, XPLMKeyFlags inFlags, char inVirtualKey, void *) {
    gChar = inChar;
    gFlags = inFlags;
    gVirtualKey = inVirtualKey;
    return 1;
}

void saisieClavier() {
    // The phase is the one this tick's phase step left.
    if ((gFlags & xplm_DownFlag) != 0 && clavierChrono == 0 && AlerteFin == kPhaseEnregistrement) {
        clavierChrono = kDelaiTouche;
        lettreG[0] = gChar;
        lettreG[1] = '\0';
        const char c = lettreG[0];
        if (c == '0') {
            finSaisie();
        } else if (le1 == 1) {
            // Any key moves on to the second digit; only a digit is kept.
            if (estChiffre(c))
                lettre1[0] = c;
            le1 = 0;
        } else if (estChiffre(c)) {
            lettre2[0] = c;
        }
    }
    if (clavierChrono > 0)
        --clavierChrono;
}
