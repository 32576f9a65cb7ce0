/*
 * Draws the instructions page row by row over a dark background and lets a mouse click close it.
 * The click callback does not hide anything itself: it flips gClicked, and the draw callback acts
 * on that flag at the end of its next run and then clears it. The two callbacks share no other
 * state. The window hidden is the one in gauSujet, so that handle must be set before a click can
 * take effect.
 */
#include "display/about.h"

#include "display/couleurs.h"
#include "host/plugin.h"

// Holds 0 or 1, nothing else: the click callback computes 1 - gClicked and the draw callback
// stores 0.
int gClicked = 0;

namespace {

// One row of the page. The text is an array inside the row, not a pointer to a literal, so it is
// writable storage that can be passed as char * without a cast.
struct Ligne {
    int x;
    // Screen y grows upwards, so the page runs from 960 for the title down to 10 for the last row.
    int y;
    // The limit is 167 bytes plus the terminator, counted in bytes: each \xC2\xB4 or \xC2\xAA
    // takes two. A longer literal does not compile.
    char texte[168]; // the simulator takes char *; the longest row has 160 characters
};

// The 42 rows, at absolute screen positions, drawn in this order. The
// bytes C2 B4 and C2 AA are the UTF-8 forms of the quotes the page uses.
Ligne lignes[] = {
    {480, 960, "NAVTRAK V5.0"},
    {480, 950, "------------"},
    {20, 920,
     "Navtrak est un plugin pour X-plane qui permet de tracer la trajectoire d'une epreuve de "
     "Rallye Aerien"},
    {20, 900, "dans un fichier .kml utilisable dans Google Earth pour la correction."},
    {20, 870, "Utilisation :"},
    {20, 850,
     "activer l onglet \xC2\xB4 NAVTRAK \xC2\xAA puis \xC2\xB4 Demarrer navtrak \xC2\xAA (le "
     "dernier trace enregistre sera efface)"},
    {20, 830, "se rendre sur la piste a l endroit ou l'avion doit atterrir (le porte avion)"},
    {20, 810,
     "demarrer le chronometre et decoller, quand l avion passe les 100 pieds l enregistrement "
     "debute."},
    {20, 790, "une petite fenetre en bas a gauche affiche le chronometre."},
    {20, 750, "Au passage du SP(start point) ou d un CP (check point) :"},
    {20, 730, "taper au clavier :  120 si la photo est correcte."},
    {20, 710, "                    130 si la photo est incorrecte."},
    {20, 690, "                    140 si ne sais pas."},
    {20, 660,
     "Si photo observe pendant la navigation, taper son numero a 3 chiffres sur le clavier, pas "
     "besoin de confirmer la saisie par un retour chariot, une petit fenetre"},
    {20, 640,
     "en bas a gauche affiche le numero de la derniere photo enregistre. ATTENTION x-plane doit "
     "avoir le focus, sinon cliquer sur la fenetre x-plane avec la souris."},
    {20, 620,
     "A la fin de la navigation quand l avion atterrie sur l aerodrome de depart , a 15 pieds de "
     "hauteur de la piste"},
    {20, 600,
     "Navtrak va prendre une mesure toute les 5ms pendant 30 secondes pour noter l atterrissage. "
     "(ne pas eteindre le chronometre)"},
    {20, 580, "Ligne bleu: avion au dessus de 0,82 pieds (25cm) de la piste."},
    {20, 560, "Ligne rouge: premier point d impact."},
    {20, 540, "Ligne verte: avion au dessous de 0,82 pieds (considere comme pose)."},
    {20, 520,
     "S il y a plus de 10 metres de lignes bleu apres la ligne rouge, c est qu'il y a rebond, "
     "c'est donc la derniere ligne bleu"},
    {20, 500, "qui est considere comme le point d impact."},
    {20, 470,
     "Apres la navigation et les 30 secondes de l atterrissage, le fichier \xC2\xB4"
     "RallyeAerien.kml\xC2\xAA est disponible dans le dossier \xC2\xB4"
     "X-plane 10\xC2\xAA."},
    {20, 450,
     "pour quitter Navtrak activer l onglet \xC2\xB4 NAVTRAK \xC2\xAA puis \xC2\xB4 Quitter "
     "\xC2\xAA"},
    {20, 420, "Navtrak desactive le pilote automatique de l avion."},
    {20, 400,
     "Indique sur le fichier .kml, dans chaque points de la navigation un code a 4 chiffres au "
     "dessus de \xC2\xB4"
     "t=\xC2\xAA:"},
    {20, 380, "premier chiffre : La version utilise de Navtrak."},
    {20, 360, "Deuxieme : si hauteur inferieur a 500 pieds par rapport a l aerodrome de depart."},
    {20, 340, "Troisieme : si la vue externe a ete utilise."},
    {20, 320,
     "quatrieme : si la fonction pause a ete utilise.   En dessous, t=temps en h:m:s , s=temps en "
     "seconde , H=hauteur au dessus de l'aeroport de depart"},
    {20, 290,
     "Les photos doivent porter un numero a 3 chiffres (entre 15 et 99 suivit d'un 0 sauf  20, 30, "
     "40, 50, 60, 70, 80, 90.  exemple : photo 210)"},
    {20, 270,
     "le plugin regle la meteo sur CAVOK avec vent 06Kt du 270, heure env midi, date au 14 "
     "juillet, visi 12 miles terrestre, transpondeur ON sur 7000 "},
    {20, 250,
     "pendant la navigation si le plugin detecte un vent different de 06 neuds, il reinitialisera "
     "tous les reglages sur CAVOK."},
    {20, 220, "Remerciements:"},
    {20, 200, "Merci aux membres des clubs de simulation de vol qui ont teste Navtrak."},
    {20, 180, "Merci a l auteur du plugin qui a montre que ce projet etait faisable."},
    {20, 160,
     "Merci aux developpeurs du SDK de X-Plane pour leur disponibilite et leur documentation,"},
    {20, 140, "disponible sur le site du SDK de X-Plane."},
    {20, 120, "Merci a celui qui a porte Navtrak en 64 bits."},
    {20, 100, "Merci aux pilotes testeurs."},
    {550, 60, "L equipe Navtrak"},
    {400, 10, "**** CLIC SOURIS POUR QUITTER ****"},
};

} // namespace

// The boxes come first so that the text lies on top of them, and the close request is handled
// last.
void MyauSujet(XPLMWindowID, void *) {
    // The window's own rectangle plays no part: everything is absolute.
    XPLMDrawTranslucentDarkBox(10, 1000, 1000, 10);
    // Three translucent boxes, each shifted by a pixel or two, add up to a darker background than
    // one would give. All three overlap from x 11 to 1000 and from y 11 to 999; outside that area
    // a thin, lighter edge remains.
    XPLMDrawTranslucentDarkBox(11, 999, 1001, 9);
    XPLMDrawTranslucentDarkBox(9, 1001, 1002, 11);
    // Taken by non-const reference, because XPLMDrawString wants char * and a copy would duplicate
    // the whole text array for every row. The null argument means no word wrap, so long sentences
    // are split into rows by hand in the table.
    for (Ligne &l : lignes)
        XPLMDrawString(bleuClair, l.x, l.y, l.texte, nullptr, xplmFont_Basic);

    // The frame that finds the request is drawn in full, then the window
    // hides; the request is consumed by every frame.
    if (gClicked != 0)
        XPLMSetWindowIsVisible(gauSujet, 0);
    // If the flag stayed at 1 after hiding, the page would vanish again after one frame the next
    // time the menu opens it.
    gClicked = 0;
}

// Reacts to the press alone. A click also reports its release, and toggling on both would take the
// flag from 0 to 1 and back to 0, losing the request. Two presses between two frames cancel out in
// the same way. The click position is ignored, so the whole window acts as the close button.
int MyHandleMouseClickCallback(XPLMWindowID, int, int, XPLMMouseStatus inMouse, void *) {
    if (inMouse == xplm_MouseDown)
        gClicked = 1 - gClicked;
    return 1;
}
