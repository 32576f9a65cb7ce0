#include "display/status.h"

#include <climits>
#include <cstdio>

#include "kml/kml.h"
#include "recorder/state.h"

namespace {

float bleuClair[3] = {0.6f, 0.9f, 0.9f};
float rougeClair[3] = {0.9f, 0.6f, 0.6f};
float orange[3] = {0.9f, 0.2f, 0.0f};

// The simulator takes char *; these stay unchanged.
char textePret[] = "PRET   ";
char texteVersion[] = "Navtrak v5.0 ";
char texteConsigne[] = "Aller sur la zone d'atterissage puis demarrer le chronometre, *BON VOL*";
char texteTirets[] = "-----------------------------------------------------------------------";
char texteFin[] = "FIN, fichier .kml pour Google Earth disponible dans le dossier Xplane";

// A position relative to the window, from a geometry the simulator reports:
// computed wide and clamped, whatever the numbers.
int decale(int base, int delta)
{
    const long long v = static_cast<long long>(base) + delta;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Seconds left in the landing window; negative for the one frame in which
// the landing start has not yet set ChronoAter, and -1 (when the count steps
// by one) in the frame whose tick ends the window.
int resteAtterrissage()
{
    const long long reste = static_cast<long long>(ChronoAter) - MonChronoInt;
    if (reste > INT_MAX)
        return INT_MAX;
    if (reste < INT_MIN)
        return INT_MIN;
    return static_cast<int>(reste);
}

} // namespace

void MyDrawWindowCallback(XPLMWindowID inWindowID, void *)
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    XPLMGetWindowGeometry(inWindowID, &left, &top, &right, &bottom);

    // The blocks are tested independently: after the end, a stopwatch reset
    // to zero draws the ready block and the end message in the same frame.
    if (MonChrono == 0.0 && chronoON == 0) {
        XPLMDrawTranslucentDarkBox(left, top, right, bottom);
        XPLMDrawString(bleuClair, decale(left, 3), decale(top, -12), textePret, nullptr, xplmFont_Basic);
        XPLMDrawTranslucentDarkBox(600, 950, 1045, 890);
        XPLMDrawString(rougeClair, decale(left, 600), decale(top, 905), texteVersion, nullptr,
                       xplmFont_Basic);
        XPLMDrawString(rougeClair, decale(left, 600), decale(top, 880), texteConsigne, nullptr,
                       xplmFont_Basic);
        XPLMDrawString(rougeClair, decale(left, 600), decale(top, 870), texteTirets, nullptr,
                       xplmFont_Basic);
    }
    if (MonChronoInt != 0 && AlerteFin == 0) {
        XPLMDrawTranslucentDarkBox(left, top, right, bottom);
        std::snprintf(N, sizeof N, "%d     ", MonChronoInt);
        XPLMDrawString(bleuClair, decale(left, 3), decale(top, -22), N, nullptr, xplmFont_Basic);
    }
    if (AlerteFin == 1) {
        XPLMDrawTranslucentDarkBox(left, top, right, bottom);
        std::snprintf(N, sizeof N, "rec %d:%d:%d", H, M, S);
        XPLMDrawString(orange, decale(left, 3), decale(top, -22), N, nullptr, xplmFont_Basic);
        std::snprintf(N, sizeof N, "%c%c", lettre1[0], lettre2[0]);
        XPLMDrawString(bleuClair, decale(left, 3), decale(top, -12), N, nullptr, xplmFont_Basic);
        XPLMDrawString(bleuClair, decale(left, 50), decale(top, -12), N1, nullptr, xplmFont_Basic);
    }
    if (AlerteFin == 2 || AlerteFin == 3 || AlerteFin == 4) {
        XPLMDrawTranslucentDarkBox(left, top, right, bottom);
        std::snprintf(N, sizeof N, "ATT %d   ", resteAtterrissage());
        XPLMDrawString(orange, decale(left, 3), decale(top, -22), N, nullptr, xplmFont_Basic);
    }
    if (AlerteFin == 5) {
        XPLMDrawTranslucentDarkBox(600, 575, 1030, 550);
        XPLMDrawString(rougeClair, decale(left, 600), decale(top, 530), texteFin, nullptr, xplmFont_Basic);
    }
}

void MyHandleKeyCallback(XPLMWindowID, char, XPLMKeyFlags, char, void *, int)
{
}
