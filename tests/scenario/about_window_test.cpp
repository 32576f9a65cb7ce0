// The About window: its three boxes and 42 rows at their absolute positions,
// and the mouse click that closes it.
#include <gtest/gtest.h>

#include "flight.h"
#include "harness.h"

namespace navtrak::test {
namespace {

struct Row {
    int row, x, y;
    const char *text; // nullptr: an acknowledgement or the signature, in the implementer's words
};

// "´" and "ª" are the UTF-8 sequences C2 B4 and C2 AA.
const Row kRows[] = {
    {1, 480, 960, "NAVTRAK V5.0"},
    {2, 480, 950, "------------"},
    {3, 20, 920,
     "Navtrak est un plugin pour X-plane qui permet de tracer la trajectoire d'une epreuve de "
     "Rallye Aerien"},
    {4, 20, 900, "dans un fichier .kml utilisable dans Google Earth pour la correction."},
    {5, 20, 870, "Utilisation :"},
    {6, 20, 850,
     "activer l onglet \xC2\xB4 NAVTRAK \xC2\xAA puis \xC2\xB4 Demarrer navtrak \xC2\xAA (le "
     "dernier trace enregistre sera efface)"},
    {7, 20, 830, "se rendre sur la piste a l endroit ou l'avion doit atterrir (le porte avion)"},
    {8, 20, 810,
     "demarrer le chronometre et decoller, quand l avion passe les 100 pieds l enregistrement "
     "debute."},
    {9, 20, 790, "une petite fenetre en bas a gauche affiche le chronometre."},
    {10, 20, 750, "Au passage du SP(start point) ou d un CP (check point) :"},
    {11, 20, 730, "taper au clavier :  120 si la photo est correcte."},
    {12, 20, 710, "                    130 si la photo est incorrecte."},
    {13, 20, 690, "                    140 si ne sais pas."},
    {14, 20, 660,
     "Si photo observe pendant la navigation, taper son numero a 3 chiffres sur le clavier, pas "
     "besoin de confirmer la saisie par un retour chariot, une petit fenetre"},
    {15, 20, 640,
     "en bas a gauche affiche le numero de la derniere photo enregistre. ATTENTION x-plane doit "
     "avoir le focus, sinon cliquer sur la fenetre x-plane avec la souris."},
    {16, 20, 620,
     "A la fin de la navigation quand l avion atterrie sur l aerodrome de depart , a 15 pieds de "
     "hauteur de la piste"},
    {17, 20, 600,
     "Navtrak va prendre une mesure toute les 5ms pendant 30 secondes pour noter l atterrissage. "
     "(ne pas eteindre le chronometre)"},
    {18, 20, 580, "Ligne bleu: avion au dessus de 0,82 pieds (25cm) de la piste."},
    {19, 20, 560, "Ligne rouge: premier point d impact."},
    {20, 20, 540, "Ligne verte: avion au dessous de 0,82 pieds (considere comme pose)."},
    {21, 20, 520,
     "S il y a plus de 10 metres de lignes bleu apres la ligne rouge, c est qu'il y a rebond, "
     "c'est donc la derniere ligne bleu"},
    {22, 20, 500, "qui est considere comme le point d impact."},
    {23, 20, 470,
     "Apres la navigation et les 30 secondes de l atterrissage, le fichier "
     "\xC2\xB4RallyeAerien.kml\xC2\xAA est disponible dans le dossier \xC2\xB4X-plane 10\xC2\xAA."},
    {24, 20, 450,
     "pour quitter Navtrak activer l onglet \xC2\xB4 NAVTRAK \xC2\xAA puis \xC2\xB4 Quitter "
     "\xC2\xAA"},
    {25, 20, 420, "Navtrak desactive le pilote automatique de l avion."},
    {26, 20, 400,
     "Indique sur le fichier .kml, dans chaque points de la navigation un code a 4 chiffres au "
     "dessus de \xC2\xB4t=\xC2\xAA:"},
    {27, 20, 380, "premier chiffre : La version utilise de Navtrak."},
    {28, 20, 360,
     "Deuxieme : si hauteur inferieur a 500 pieds par rapport a l aerodrome de depart."},
    {29, 20, 340, "Troisieme : si la vue externe a ete utilise."},
    {30, 20, 320,
     "quatrieme : si la fonction pause a ete utilise.   En dessous, t=temps en h:m:s , s=temps en "
     "seconde , H=hauteur au dessus de l'aeroport de depart"},
    {31, 20, 290,
     "Les photos doivent porter un numero a 3 chiffres (entre 15 et 99 suivit d'un 0 sauf  20, 30, "
     "40, 50, 60, 70, 80, 90.  exemple : photo 210)"},
    {32, 20, 270,
     "le plugin regle la meteo sur CAVOK avec vent 06Kt du 270, heure env midi, date au 14 "
     "juillet, visi 12 miles terrestre, transpondeur ON sur 7000 "},
    {33, 20, 250,
     "pendant la navigation si le plugin detecte un vent different de 06 neuds, il reinitialisera "
     "tous les reglages sur CAVOK."},
    {34, 20, 220, "Remerciements:"},
    {35, 20, 200, nullptr},
    {36, 20, 180, nullptr},
    {37, 20, 160, nullptr},
    {38, 20, 140, nullptr},
    {39, 20, 120, nullptr},
    {40, 20, 100, nullptr},
    {41, 550, 60, nullptr},
    {42, 400, 10, "**** CLIC SOURIS POUR QUITTER ****"},
};

// Shows the About window (no session running) and runs one frame.
const sim::FrameRecord &showAbout(Harness &h) {
    // Visibility is checked before the frame runs, because a close request left from earlier
    // clicks takes effect in that frame. The returned record is the first frame drawn with the
    // window open.
    EXPECT_TRUE(h.about());
    EXPECT_TRUE(h.aboutVisible());
    return h.frame();
}

TEST(AboutWindow, ThreeBoxesThenTheFortyTwoRowsInLightCyan) {
    // These four checks guard the table itself. Indices start at 0, so kRows[11] and kRows[12] are
    // rows 12 and 13, whose text starts after 20 blanks, and kRows[31] is row 32, which ends in
    // one. Such blanks are easily lost in an edit.
    ASSERT_EQ(std::size(kRows), 42u);
    ASSERT_EQ(std::string(kRows[11].text).find_first_not_of(' '), 20u);
    ASSERT_EQ(std::string(kRows[12].text).find_first_not_of(' '), 20u);
    ASSERT_EQ(std::string(kRows[31].text).back(), ' ');

    Harness h;
    const std::vector<sim::DrawOp> draws = showAbout(h).draws;
    // An exact count, so a stray extra call fails here, and the indexing below stays within the
    // vector.
    ASSERT_EQ(draws.size(), 3u + 42u);
    EXPECT_TRUE(drawsAre({draws.begin(), draws.begin() + 3},
                         {box(10, 1000, 1000, 10), box(11, 999, 1001, 9), box(9, 1001, 1002, 11)}));
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row &row = kRows[i];
        // The boxes take places 0 to 2, so row 1 is draws[3] and row 42 is draws[44].
        const sim::DrawOp &op = draws[3 + i];
        SCOPED_TRACE("row " + std::to_string(row.row));
        if (row.text != nullptr) {
            EXPECT_TRUE(drawsAre({op}, {text(kCyan, row.x, row.y, row.text)}));
            continue;
        }
        // The acknowledgements and the signature: general words, no person,
        // club or address.
        EXPECT_TRUE(drawsAre({op}, {text(kCyan, row.x, row.y, op.text)}));
        EXPECT_FALSE(op.text.empty());
        EXPECT_LE(op.text.size(), 160u);
        for (const char *forbidden : {"http", "www", "@", ".com", ".fr", ".org"})
            EXPECT_EQ(op.text.find(forbidden), std::string::npos)
                << forbidden << " in \"" << op.text << "\"";
    }
    // Hidden status window: nothing else is drawn.
    EXPECT_FALSE(h.statusVisible());
}

// The frame in showAbout is the first; five more must draw the same 45 calls, 3 boxes and 42 rows,
// since no click has asked for closing.
TEST(AboutWindow, StaysOpenFrameAfterFrameWithoutAClick) {
    Harness h;
    showAbout(h);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.frame().draws.size(), 45u);
    EXPECT_TRUE(h.aboutVisible());
}

// One run of mouse events, given in the order they arrive. `closes` tells whether the window is
// gone after the frame that follows the last of them.
struct ClickCase {
    const char *what;
    std::vector<int> statuses; // mouse events inside the window before the next frame
    bool closes;
};

class AboutClicks : public ::testing::TestWithParam<ClickCase> {};

// All events arrive between two frames, so what counts is the state they leave behind, not each
// event. The window must survive until the next frame has been drawn, and only the frame after
// that may be empty.
TEST_P(AboutClicks, AMouseDownClosesTheWindowAfterItsNextFrame) {
    const ClickCase &c = GetParam();
    Harness h;
    showAbout(h);
    for (int status : c.statuses)
        EXPECT_TRUE(h.click(600, 500, status)) << "the click is consumed";
    // The frame that finds the request is still drawn in full.
    EXPECT_EQ(h.frame().draws.size(), 45u);
    EXPECT_EQ(h.aboutVisible(), !c.closes);
    // The second frame shows that hiding really stops the drawing: 0 calls when closed, the full
    // 45 when not.
    EXPECT_EQ(h.frame().draws.size(), c.closes ? 0u : 45u);
    EXPECT_FALSE(h.statusVisible());
}

// Status 1 is a press, 2 a drag and 3 a release. Only a press flips the close request: {1, 1} sets
// it and takes it back, so the window stays, while {1, 3, 1, 3, 1} flips it three times and leaves
// it set.
INSTANTIATE_TEST_SUITE_P(Cases, AboutClicks,
                         ::testing::Values(ClickCase{"one down", {1}, true},
                                           ClickCase{"a whole click", {1, 2, 3}, true},
                                           ClickCase{"drag only", {2, 2}, false},
                                           ClickCase{"release only", {3}, false},
                                           ClickCase{"two downs cancel", {1, 1}, false},
                                           ClickCase{"three downs", {1, 3, 1, 3, 1}, true}),
                         NameByWhat());

// A request that outlived the closing would shut the window again in the first frame of its second
// showing. That showing gets four frames here, one in showAbout and three more, and must outlast
// them.
TEST(AboutClicks, EveryFrameClearsTheRequestSoTheNextShowingStays) {
    Harness h;
    showAbout(h);
    EXPECT_TRUE(h.click(100, 100, 1));
    h.frame();
    EXPECT_FALSE(h.aboutVisible());
    showAbout(h);
    h.frames(3);
    EXPECT_TRUE(h.aboutVisible());
}

// The parameter is the number of presses on the status window.
class StatusWindowClicks : public ::testing::TestWithParam<int> {};

// Both windows share one close request, so presses made during a session wait until the About
// window is shown. With one press, showAbout finds the window visible, its frame acts on the
// request, and the window is hidden on return. With two, the request is back to unset and the
// window stays.
TEST_P(StatusWindowClicks, ToggleTheSameCloseRequestWhileTheAboutWindowIsHidden) {
    const int downs = GetParam();
    Harness h;
    Flight f(h);
    f.start();
    // The point (50, 15) lies in both windows' rectangles; during the session it is the status
    // window that takes the press.
    for (int i = 0; i < downs; ++i)
        EXPECT_TRUE(h.click(50, 15, 1));
    f.quit();
    showAbout(h);
    EXPECT_EQ(h.aboutVisible(), downs % 2 == 0);
    // An odd number of presses has already closed the window in the frame before, so this one
    // draws nothing.
    EXPECT_EQ(h.frame().draws.size(), downs % 2 == 0 ? 45u : 0u);
}

// 0 is the control without a press; 2 and 3 show that the parity decides, not whether a press
// happened.
INSTANTIATE_TEST_SUITE_P(Downs, StatusWindowClicks, ::testing::Values(0, 1, 2, 3));

// A click that returns true was consumed by a window. The points include two near opposite corners
// of the rectangle, and one under which the hidden status window lies.
TEST(AboutWindow, DrawsAtItsPositionsAndNothingReachesTheSimulatorUnderIt) {
    Harness h;
    showAbout(h);
    // Inside the About window's rectangle (10..1200 x 10..1000), also where
    // the hidden status window lies.
    for (auto [x, y] :
         {std::pair{11, 11}, std::pair{50, 15}, std::pair{1199, 999}, std::pair{1100, 500}})
        EXPECT_TRUE(h.click(x, y, 2)) << x << "," << y;
    // A press this time, 50 to the right of the edge at 1200. It must neither be consumed nor set
    // the close request, which the frame below would act on.
    EXPECT_FALSE(h.click(1250, 500, 1)) << "outside";
    h.frame();
    EXPECT_TRUE(h.aboutVisible());
}

} // namespace
} // namespace navtrak::test
