/*
 * Defines the single copy of the variables shared by the tick, landing analysis and key entry,
 * with the helpers that reset and bound them. The session reset returns phase, latches, digit
 * entry and landing fields to their starting values. The two integer helpers clamp, so a wild
 * stopwatch reading cannot overflow the second counts.
 */
#include "recorder/state.h"

#include <climits>
#include <cmath>
#include <cstring>

int AlerteFin = kPhaseArmee;
int chronoON = 0;
double MonChrono = 0.0;
int MonChronoInt = 0;
int MemMonChronoInt = 0;

double avionLat = 0.0;
double avionLon = 0.0;
double avionAlt = 0.0;
double avionLatDepart = 0.0;
double avionLonDepart = 0.0;
double avionAltDepart = 0.0;

int ipause = 0;
int pau = 0;
int ivueExt = 0;
int vueE = 0;
int Hhs = 0;
int H = 0;
int M = 0;
int S = 0;
int autoPilot = 0;
float vent = 0.0f;

int ChronoAter = 0;
double MemMonChrono = 0.0;
double avionAltKml = 0.0;
int LigneRouge = 0;
int Couleur = 0;

XPLMDataRef PavionLat = nullptr;
XPLMDataRef PavionLon = nullptr;
XPLMDataRef PavionAlt = nullptr;
XPLMDataRef PMonChrono = nullptr;
XPLMDataRef PchronoON = nullptr;
XPLMDataRef Ppause = nullptr;
XPLMDataRef PautoPilot = nullptr;
XPLMDataRef PvueExt = nullptr;

char gChar = 0;
XPLMKeyFlags gFlags = 0;
char gVirtualKey = 0;
char lettreG[2] = {};
char lettre1[2] = {};
char lettre2[2] = {};
int le1 = 0;
int le2 = 0;
int egal = 0;
int egal2 = 0;
int clavierChrono = 0;
char message[14] = {};
char N1[5] = {};

// The literal's own NUL is the fifth byte copied, so N1 stays terminated.
void effaceN1() { std::memcpy(N1, "    ", sizeof N1); }

void razEtatSession() {
    ipause = 0;
    ivueExt = 0;
    vueE = 0;
    pau = 0;
    effaceN1();
    // The first digit typed goes to lettre1; blank digits make a lone '0' write nothing.
    le1 = 1;
    clavierChrono = 0;
    lettre1[0] = ' ';
    lettre1[1] = '\0';
    lettre2[0] = ' ';
    lettre2[1] = '\0';
    LigneRouge = 0;
    Couleur = 0;
    MonChronoInt = 0;
    ChronoAter = 0;
    AlerteFin = kPhaseArmee;
    MemMonChronoInt = 0;
    MemMonChrono = 0.0;
}

int secondesEntieres(double secondes) {
    if (std::isnan(secondes))
        return 0;
    // INT_MAX + 1 and INT_MIN - 1 are exact in a double; anything at or
    // beyond them would make the conversion undefined.
    if (secondes >= static_cast<double>(INT_MAX) + 1.0)
        return INT_MAX;
    if (secondes <= static_cast<double>(INT_MIN) - 1.0)
        return INT_MIN;
    // Truncation drops the fraction: 12.9 gives 12, -0.5 gives 0.
    return static_cast<int>(secondes);
}

int ajouteSature(long long a, long long b) {
    // Summed in long long, so 2147483640 + 30 reaches 2147483670 intact and is then cut to
    // INT_MAX.
    const long long somme = a + b;
    if (somme > INT_MAX)
        return INT_MAX;
    if (somme < INT_MIN)
        return INT_MIN;
    return static_cast<int>(somme);
}
