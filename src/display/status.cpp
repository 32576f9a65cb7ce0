#include "display/status.h"

#include <charconv>
#include <cstring>

#include "display/couleurs.h"
#include "kml/kml.h"
#include "recorder/state.h"

namespace {

// The simulator takes char *; these stay unchanged.
char textePret[] = "PRET   ";
char texteVersion[] = "Navtrak v5.0 ";
char texteConsigne[] = "Aller sur la zone d'atterissage puis demarrer le chronometre, *BON VOL*";
char texteTirets[] = "-----------------------------------------------------------------------";
char texteFin[] = "FIN, fichier .kml pour Google Earth disponible dans le dossier Xplane";

// Seconds left in the landing window; negative for the one frame in which
// the landing start has not yet set ChronoAter, and -1 in the closing tick.
int resteAtterrissage() { return ajouteSature(ChronoAter, -static_cast<long long>(MonChronoInt)); }

// The window's texts are composed in N, as "%d" of the C locale would
// write them, without the C library's formatting: this runs in every frame.
// Each helper appends at p and returns the new end; N holds the longest
// text (24 characters) many times over.
char *entier(char *p, int v) {
    return std::to_chars(p, p + 11, v).ptr; // "-2147483648" is the longest
}

char *texte(char *p, const char *t) {
    const std::size_t longueur = std::strlen(t);
    std::memcpy(p, t, longueur);
    return p + longueur;
}

} // namespace

void MyDrawWindowCallback(XPLMWindowID inWindowID, void *) {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    XPLMGetWindowGeometry(inWindowID, &left, &top, &right, &bottom);
    // Positions relative to the window are saturated: the geometry is
    // whatever the simulator reports.

    // The blocks are tested independently: after the end, a stopwatch reset
    // to zero draws the ready block and the end message in the same frame.
    if (MonChrono == 0.0 && chronoON == 0) {
        XPLMDrawTranslucentDarkBox(left, top, right, bottom);
        XPLMDrawString(bleuClair, ajouteSature(left, 3), ajouteSature(top, -12), textePret, nullptr,
                       xplmFont_Basic);
        XPLMDrawTranslucentDarkBox(600, 950, 1045, 890);
        XPLMDrawString(rougeClair, ajouteSature(left, 600), ajouteSature(top, 905), texteVersion,
                       nullptr, xplmFont_Basic);
        XPLMDrawString(rougeClair, ajouteSature(left, 600), ajouteSature(top, 880), texteConsigne,
                       nullptr, xplmFont_Basic);
        XPLMDrawString(rougeClair, ajouteSature(left, 600), ajouteSature(top, 870), texteTirets,
                       nullptr, xplmFont_Basic);
    }
    if (MonChronoInt != 0 && AlerteFin == kPhaseArmee) {
        XPLMDrawTranslucentDarkBox(left, top, right, bottom);
        char *fin = entier(N, MonChronoInt); // "%d     "
        fin = texte(fin, "     ");
        *fin = '\0';
        XPLMDrawString(bleuClair, ajouteSature(left, 3), ajouteSature(top, -22), N, nullptr,
                       xplmFont_Basic);
    }
    if (AlerteFin == kPhaseEnregistrement) {
        XPLMDrawTranslucentDarkBox(left, top, right, bottom);
        char *fin = texte(N, "rec "); // "rec %d:%d:%d"
        fin = entier(fin, H);
        fin = texte(fin, ":");
        fin = entier(fin, M);
        fin = texte(fin, ":");
        fin = entier(fin, S);
        *fin = '\0';
        XPLMDrawString(orange, ajouteSature(left, 3), ajouteSature(top, -22), N, nullptr,
                       xplmFont_Basic);
        N[0] = lettre1[0]; // "%c%c"
        N[1] = lettre2[0];
        N[2] = '\0';
        XPLMDrawString(bleuClair, ajouteSature(left, 3), ajouteSature(top, -12), N, nullptr,
                       xplmFont_Basic);
        XPLMDrawString(bleuClair, ajouteSature(left, 50), ajouteSature(top, -12), N1, nullptr,
                       xplmFont_Basic);
    }
    if (AlerteFin == kPhaseDebutAtterrissage || AlerteFin == kPhaseMesureAtterrissage ||
        AlerteFin == kPhaseFermeture) {
        XPLMDrawTranslucentDarkBox(left, top, right, bottom);
        char *fin = texte(N, "ATT "); // "ATT %d   "
        fin = entier(fin, resteAtterrissage());
        fin = texte(fin, "   ");
        *fin = '\0';
        XPLMDrawString(orange, ajouteSature(left, 3), ajouteSature(top, -22), N, nullptr,
                       xplmFont_Basic);
    }
    if (AlerteFin == kPhaseTerminee) {
        XPLMDrawTranslucentDarkBox(600, 575, 1030, 550);
        XPLMDrawString(rougeClair, ajouteSature(left, 600), ajouteSature(top, 530), texteFin,
                       nullptr, xplmFont_Basic);
    }
}

void MyHandleKeyCallback(XPLMWindowID, char, XPLMKeyFlags, char, void *, int) {}
