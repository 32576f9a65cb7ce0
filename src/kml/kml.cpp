#include "kml/kml.h"

#include <charconv>
#include <cstring>
#include <system_error>

std::FILE *Fkml = nullptr;
char N[100] = {};

namespace {

// Scheme and host of the public server of the KML icons; every icon
// reference is this followed by a path beginning "/mapfiles/kml/".
constexpr char kHoteIcones[] = "http://maps.google.com";

constexpr char kNomFichier[] = "RallyeAerien.kml";

// The stream's buffer. Given at open so that writing never allocates; the
// document reaches the disk as the buffer fills and at the close, never by
// an explicit flush.
char tamponKml[64 * 1024];

// The element being written. Its pieces are gathered here and handed to the
// stream whole, with one fwrite, by livrer() at the end of every writer: one
// call of the C library (and one take of the stream's lock, which it takes
// in a process with threads, as the simulator's is) per element, in place
// of one per piece. Larger than any element but the header and the styles,
// which pass in several deliveries.
char tamponElement[1024];
std::size_t remplissage = 0;

// Hands the gathered bytes to the stream: the one place, with the close,
// that touches it.
void livrer() {
    if (Fkml != nullptr && remplissage > 0)
        std::fwrite(tamponElement, 1, remplissage, Fkml);
    remplissage = 0;
}

// Every byte of the document passes here; nothing happens without a document.
void ecrire(const char *texte, std::size_t longueur) {
    if (Fkml == nullptr)
        return;
    while (longueur > sizeof tamponElement - remplissage) {
        const std::size_t part = sizeof tamponElement - remplissage;
        std::memcpy(tamponElement + remplissage, texte, part);
        remplissage += part;
        livrer();
        texte += part;
        longueur -= part;
    }
    std::memcpy(tamponElement + remplissage, texte, longueur);
    remplissage += longueur;
}

// A text known only at run time.
void ecrireTexte(const char *texte) { ecrire(texte, std::strlen(texte)); }

// A literal, whose length is known when compiling.
template <std::size_t n> void ecrire(const char (&texte)[n]) { ecrire(texte, n - 1); }

template <std::size_t n> void ligne(const char (&texte)[n]) {
    ecrire(texte, n - 1);
    ecrire("\n", 1);
}

// A line holding an icon reference: avant, the icon host, apres.
void ligneIcone(const char *avant, const char *apres) {
    ecrireTexte(avant);
    ecrire(kHoteIcones);
    ecrireTexte(apres);
    ecrire("\n");
}

// The number formats of the document, "%.6f", "%.1f" and "%d" of the C
// locale, written into N whatever locale the host process has set. to_chars
// rounds the exact binary value to nearest like glibc's printf, so the bytes
// are the same on every platform. A text that would not fit (impossible for
// values that come from single-precision readings) leaves N empty. Returns
// the length of the text, which N also ends with a NUL.
std::size_t formatN(double valeur, int decimales) {
    const auto [fin, erreur] =
        std::to_chars(N, N + sizeof N - 1, valeur, std::chars_format::fixed, decimales);
    char *bout = erreur == std::errc{} ? fin : N;
    *bout = '\0';
    return static_cast<std::size_t>(bout - N);
}

std::size_t formatN(int valeur) {
    const auto [fin, erreur] = std::to_chars(N, N + sizeof N - 1, valeur);
    char *bout = erreur == std::errc{} ? fin : N;
    *bout = '\0';
    return static_cast<std::size_t>(bout - N);
}

// "<coordinates>%s," with the longitude, "%s,0</coordinates>\n" with the
// latitude: the coordinate line of every point placemark.
void coordonneesPoint(double lat, double lon) {
    ecrire("<coordinates>");
    ecrire(N, formatN(lon, 6));
    ecrire(",");
    ecrire(N, formatN(lat, 6));
    ecrire(",0</coordinates>\n");
}

void ouvreSegment(const char *style) {
    ligne("<Placemark>");
    ligne("<name> </name>");
    ligne("<description> </description>");
    ecrire("<styleUrl>");
    ecrireTexte(style);
    ecrire("</styleUrl>\n");
    ligne("<LineString>");
    ligne("<extrude>1</extrude>");
    ligne("<tessellate>1</tessellate>");
    ligne("<altitudeMode>relativeToGround</altitudeMode>");
    ligne("<coordinates>");
}

// Lines 3 to 8 of a photo or checkpoint placemark, after its name line.
void finPlacemarkPhoto(double lat, double lon) {
    ligne("<styleUrl>#m_ylw-pushpin</styleUrl>");
    ligne("<Point>");
    ligne("<gx:drawOrder>1</gx:drawOrder>");
    coordonneesPoint(lat, lon);
    ligne("</Point>");
    ligne("</Placemark>");
}

} // namespace

void kmlOuvrir() {
    if (Fkml != nullptr) {
        livrer();
        std::fclose(Fkml);
        Fkml = nullptr;
    }
    remplissage = 0;
    // Binary mode: every line ends with a single line feed on every platform.
    Fkml = std::fopen(kNomFichier, "wb");
    if (Fkml != nullptr)
        std::setvbuf(Fkml, tamponKml, _IOFBF, sizeof tamponKml);
}

void kmlDebut() {
    ligne("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    ligne("<kml xmlns=\"http://www.opengis.net/kml/2.2\" ");
    ligne("xmlns:gx=\"http://www.google.com/kml/ext/2.2\" ");
    ligne("xmlns:kml=\"http://www.opengis.net/kml/2.2\" ");
    ligne("xmlns:atom=\"http://www.w3.org/2005/Atom\"> ");
    ligne("<Document>");
    // The document name carries an E with grave accent, the UTF-8 pair C3 88.
    ligne("<name>RallyeA\xC3\x88"
          "rien.kml</name>");
    ligne("<Style id=\"s_ylw-pushpin\">");
    ligne("<IconStyle>");
    ligne("<color>ffff00ff</color>");
    ligne("<scale>1.1</scale>");
    ligne("<Icon>");
    // This one reference is split over two lines: the address starts the next.
    ligne("<href>");
    ligneIcone("", "/mapfiles/kml/paddle/pink-blank.png</href>");
    ligne("</Icon>");
    ligne("<hotSpot x=\"32\" y=\"1\" xunits=\"pixels\"");
    ligne("yunits=\"pixels\"/>");
    ligne("</IconStyle>");
    ligne("<LabelStyle>");
    ligne("<color>ffff00ff</color>");
    ligne("</LabelStyle>");
    ligne("<ListStyle>");
    ligne("<ItemIcon>");
    ligneIcone("<href>", "/mapfiles/kml/paddle/pink-blank-lv.png</href>");
    ligne("</ItemIcon>");
    ligne("</ListStyle>");
    ligne("</Style>");
    ligne("<Style id=\"s_ylw-pushpin_hl\">");
    ligne("<IconStyle>");
    ligne("<color>ffff00ff</color>");
    ligne("<scale>1.3</scale>");
    ligne("<Icon>");
    ligneIcone("<href>", "/mapfiles/kml/paddle/pink-blank.png</href>");
    ligne("</Icon>");
    ligne("<hotSpot x=\"32\" y=\"1\" xunits=\"pixels\"");
    ligne("yunits=\"pixels\"/>");
    ligne("</IconStyle>");
    ligne("<LabelStyle>");
    ligne("<color>ffff00ff</color>");
    ligne("</LabelStyle>");
    ligne("<ListStyle>");
    ligne("<ItemIcon>");
    ligneIcone("<href>", "/mapfiles/kml/paddle/pink-blank-lv.png</href>");
    ligne("</ItemIcon>");
    ligne("</ListStyle>");
    ligne("</Style>");
    ligne("<StyleMap id=\"m_ylw-pushpin\">");
    ligne("<Pair>");
    ligne("<key>normal</key>");
    ligne("<styleUrl>#s_ylw-pushpin</styleUrl>");
    ligne("</Pair>");
    ligne("<Pair>");
    ligne("<key>highlight</key>");
    ligne("<styleUrl>#s_ylw-pushpin_hl</styleUrl>");
    ligne("</Pair>");
    ligne("</StyleMap>");
    ligne("<name>RallyeA\xC3\x88"
          "rien</name>");
    ligne("<open>1</open>");
    ligne("<StyleMap id=\"msn_placemark_circle\">");
    ligne("<Pair>");
    ligne("<key>normal</key>");
    ligne("<styleUrl>#sn_placemark_circle</styleUrl>");
    ligne("</Pair>");
    ligne("<Pair>");
    ligne("<key>highlight</key>");
    ligne("<styleUrl>#sh_placemark_circle_highlight</styleUrl>");
    ligne("</Pair>");
    ligne("</StyleMap>");
    ligne("<Style id=\"sh_placemark_circle_highlight\">");
    ligne("<IconStyle>");
    ligne("<color>ff0000ff</color>");
    ligne("<scale>0.5</scale>");
    ligne("<Icon>");
    ligneIcone("<href>", "/mapfiles/kml/shapes/placemark_circle_highlight.png</href>");
    ligne("</Icon>");
    ligne("</IconStyle>");
    ligne("<LabelStyle>");
    ligne("<scale>0.5</scale>");
    ligne("</LabelStyle>");
    ligne("<ListStyle>");
    ligne("</ListStyle>");
    ligne("</Style>");
    ligne("<Style id=\"sn_placemark_circle\">");
    ligne("<IconStyle>");
    ligne("<color>ff0000ff</color>");
    ligne("<scale>0.5</scale>");
    ligne("<Icon>");
    ligneIcone("<href>", "/mapfiles/kml/shapes/placemark_circle.png</href>");
    ligne("</Icon>");
    ligne("</IconStyle>");
    ligne("<LabelStyle>");
    ligne("<scale>0.5</scale>");
    ligne("</LabelStyle>");
    ligne("<ListStyle>");
    ligne("</ListStyle>");
    ligne("</Style>");
    ligne("");
    livrer();
}

void kmlFin() {
    ligne("</Document> ");
    ligne("</kml> ");
    livrer();
    if (Fkml != nullptr) {
        std::fclose(Fkml);
        Fkml = nullptr;
    }
}

void kmlTraceNav(double lat, double lon, double haut, int version, int basseHauteur, int vueExterne,
                 int pause, int heures, int minutes, int secondes, int secondesTotal) {
    // Lines 3 to 7 are the text of "<description>%d%d%d%d\nt=%d:%d:%d\ns=%d\nH=%0.1f\n</description>\n".
    ligne("<Placemark>");
    ligne("<name> </name>");
    ecrire("<description>");
    ecrire(N, formatN(version));
    ecrire(N, formatN(basseHauteur));
    ecrire(N, formatN(vueExterne));
    ecrire(N, formatN(pause));
    ecrire("\nt=");
    ecrire(N, formatN(heures));
    ecrire(":");
    ecrire(N, formatN(minutes));
    ecrire(":");
    ecrire(N, formatN(secondes));
    ecrire("\ns=");
    ecrire(N, formatN(secondesTotal));
    ecrire("\nH=");
    ecrire(N, formatN(haut, 1));
    ecrire("\n</description>\n");
    ligne("<styleUrl>#msn_placemark_circle</styleUrl>");
    ligne("<Point>");
    coordonneesPoint(lat, lon);
    ligne("</Point> ");
    ligne("</Placemark>");
    livrer();
}

void kmlInitAtter() {
    ligne("<open>1</open>");
    ligne("<StyleMap id=\"yellowLineGreenPoly2\">");
    ligne("<Pair>");
    ligne("<key>normal</key>");
    ligne("<styleUrl>#yellowLineGreenPoly000</styleUrl>");
    ligne("</Pair>");
    ligne("<Pair>");
    ligne("<key>highlight</key>");
    ligne("<styleUrl>#yellowLineGreenPoly110</styleUrl>");
    ligne("</Pair>");
    ligne("</StyleMap>");
    ligne("<StyleMap id=\"yellowLineGreenPoly20\">");
    ligne("<Pair>");
    ligne("<key>normal</key>");
    ligne("<styleUrl>#yellowLineGreenPoly0</styleUrl>");
    ligne("</Pair>");
    ligne("<Pair>");
    ligne("<key>highlight</key>");
    ligne("<styleUrl>#yellowLineGreenPoly10</styleUrl>");
    ligne("</Pair>");
    ligne("</StyleMap>");
    ligne("<StyleMap id=\"yellowLineGreenPoly\">");
    ligne("<Pair>");
    ligne("<key>normal</key>");
    ligne("<styleUrl>#yellowLineGreenPoly00</styleUrl>");
    ligne("</Pair>");
    ligne("<Pair>");
    ligne("<key>highlight</key>");
    ligne("<styleUrl>#yellowLineGreenPoly1</styleUrl>");
    ligne("</Pair>");
    ligne("</StyleMap>");
    ligne("<Style id=\"yellowLineGreenPoly00\">");
    ligne("<LineStyle>");
    ligne("<color>ff0000ff</color>");
    ligne("</LineStyle>");
    ligne("<PolyStyle>");
    ligne("<color>7f0000ff</color>");
    ligne("</PolyStyle>");
    ligne("</Style>");
    ligne("<Style id=\"yellowLineGreenPoly0\">");
    ligne("<LineStyle>");
    ligne("<color>ffff0000</color>");
    ligne("</LineStyle>");
    ligne("<PolyStyle>");
    ligne("<color>7fff0000</color>");
    ligne("</PolyStyle>");
    ligne("</Style>");
    ligne("<Style id=\"yellowLineGreenPoly000\">");
    ligne("<LineStyle>");
    ligne("<color>ff00aa00</color>");
    ligne("</LineStyle>");
    ligne("<PolyStyle>");
    ligne("<color>7f00aa00</color>");
    ligne("</PolyStyle>");
    ligne("</Style>");
    livrer();
}

void kmlInitAtterBle() {
    ouvreSegment("#yellowLineGreenPoly20");
    livrer();
}

void kmlInitAtterRed() {
    ouvreSegment("#yellowLineGreenPoly");
    livrer();
}

void kmlInitAtterGre() {
    ouvreSegment("#yellowLineGreenPoly2");
    livrer();
}

void kmlTraceAter(double lat, double lon, double haut) {
    ecrire(N, formatN(lon, 6));
    ecrire(",");
    ecrire(N, formatN(lat, 6));
    ecrire(",");
    ecrire(N, formatN(haut, 1));
    ecrire("\n");
    livrer();
}

void atterRedGreBluFin() {
    ligne("</coordinates>");
    ligne("</LineString>");
    ligne("</Placemark>");
    livrer();
}

void kmlInitPhoto() {
    ligne("<Style id=\"s_ylw-pushpin\">");
    ligne("<IconStyle>");
    ligne("<color>ffff5500</color>");
    ligne("<scale>1.2</scale>");
    ligne("<Icon>");
    ligneIcone("<href>", "/mapfiles/kml/shapes/camera.png</href>");
    ligne("</Icon>");
    ligne("<hotSpot x=\"0.5\" y=\"0\" xunits=\"fraction\" yunits=\"fraction\"/>");
    ligne("</IconStyle>");
    ligne("<LabelStyle>");
    ligne("<color>ffffaa55</color>");
    ligne("</LabelStyle>");
    ligne("<ListStyle>");
    ligne("</ListStyle>");
    ligne("</Style>");
    ligne("<StyleMap id=\"m_ylw-pushpin\">");
    ligne("<Pair>");
    ligne("<key>normal</key>");
    ligne("<styleUrl>#s_ylw-pushpin</styleUrl>");
    ligne("</Pair>");
    ligne("<Pair>");
    ligne("<key>highlight</key>");
    ligne("<styleUrl>#s_ylw-pushpin_hl</styleUrl>");
    ligne("</Pair>");
    ligne("</StyleMap>");
    ligne("<Style id=\"s_ylw-pushpin_hl\">");
    ligne("<IconStyle>");
    ligne("<color>ffff5500</color>");
    ligne("<scale>1.4</scale>");
    ligne("<Icon>");
    ligneIcone("<href>", "/mapfiles/kml/shapes/camera.png</href>");
    ligne("</Icon>");
    ligne("<hotSpot x=\"0.5\" y=\"0\" xunits=\"fraction\" yunits=\"fraction\"/>");
    ligne("</IconStyle>");
    ligne("<LabelStyle>");
    ligne("<color>ffffaa55</color>");
    ligne("</LabelStyle>");
    ligne("<ListStyle>");
    ligne("</ListStyle>");
    ligne("</Style>");
    livrer();
}

void kmlTracePhoto(double lat, double lon, const char *chiffre1, const char *chiffre2) {
    ligne("<Placemark>");
    // "<name>      photo: %c%c0</name>\n": six blanks after the tag, one after
    // the colon, the third digit always 0. The two characters are written as
    // they are, whatever they are (a NUL included).
    ecrire("<name>      photo: ");
    N[0] = chiffre1[0];
    N[1] = chiffre2[0];
    ecrire(N, 2);
    ecrire("0</name>\n");
    finPlacemarkPhoto(lat, lon);
    livrer();
}

void kmlTraceInfo(double lat, double lon, const char *texte) {
    ligne("<Placemark>");
    ecrire("<name>");
    ecrireTexte(texte);
    ecrire("</name>\n");
    finPlacemarkPhoto(lat, lon);
    livrer();
}
