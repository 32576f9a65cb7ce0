// The KML writers: every byte of "RallyeAerien.kml". Each writer appends
// whole lines to the open document through Fkml and does nothing while no
// document is open (Fkml null: never opened, creation failed, or closed by
// kmlFin). They run on the simulator's main thread, from the menu handler,
// the frame tick and the entry points.
#pragma once

#include <cstdio>

extern std::FILE *Fkml; ///< the open document, or null
extern char N[100];     ///< scratch text: each number is formatted here, then written

// Creates "RallyeAerien.kml" in the working folder, replacing any earlier
// one, and keeps the stream in Fkml (null if it cannot be created). A stream
// still open is closed first, so at most one document is ever open.
void kmlOuvrir();

// Document header (97 lines) and trailer; kmlFin also closes the stream and
// sets Fkml to null.
void kmlDebut();
void kmlFin();

// One en-route point placemark. The code digits are written in the order
// version, low flight, external view, pause.
void kmlTraceNav(double lat, double lon, double haut, int version, int basseHauteur, int vueExterne,
                 int pause, int heures, int minutes, int secondes, int secondesTotal);

// Landing segments: the three line styles, the opening of a blue, red or
// green segment, one tuple, and the closing of the open segment.
void kmlInitAtter();
void kmlInitAtterBle();
void kmlInitAtterRed();
void kmlInitAtterGre();
void kmlTraceAter(double lat, double lon, double haut);
void atterRedGreBluFin();

// Photo styles, photo placemark (first character of each digit text) and
// checkpoint placemark (the text as given).
void kmlInitPhoto();
void kmlTracePhoto(double lat, double lon, const char *chiffre1, const char *chiffre2);
void kmlTraceInfo(double lat, double lon, const char *texte);
