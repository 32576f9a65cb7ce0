// The status window as the pilot sees it, frame by frame: its five blocks
// with their texts, colours and positions, for the window at its geometry of
// creation (left 10, top 30, right 90, bottom 2).
#include <gtest/gtest.h>

#include "flight.h"
#include "harness.h"

namespace navtrak::test {
namespace {

using Draws = std::vector<sim::DrawOp>;

// Listed in drawing order: the window's box and label, then a separate banner box far outside the
// window. The trailing blanks in the strings are part of the expected text.
Draws ready() {
    return {box(10, 30, 90, 2),
            text(kCyan, 13, 18, "PRET   "),
            box(600, 950, 1045, 890),
            text(kLightRed, 610, 935, "Navtrak v5.0 "),
            text(kLightRed, 610, 910,
                 "Aller sur la zone d'atterissage puis demarrer le chronometre, *BON VOL*"),
            text(kLightRed, 610, 900, std::string(71, '-'))};
}

Draws armed(const char *seconds) {
    return {box(10, 30, 90, 2), text(kCyan, 13, 8, std::string(seconds) + "     ")};
}

// time is h:m:s without zero padding. Empty fields are expected as blanks, two for digits and four
// for lastNumber, not as missing texts.
Draws recording(const char *time, const char *digits, const char *lastNumber) {
    return {box(10, 30, 90, 2), text(kOrange, 13, 8, std::string("rec ") + time),
            text(kCyan, 13, 18, digits), text(kCyan, 60, 18, lastNumber)};
}

Draws landing(const char *countdown) {
    return {box(10, 30, 90, 2), text(kOrange, 13, 8, std::string("ATT ") + countdown + "   ")};
}

// No window box here: once the recording has ended, the message has a box of its own and the small
// window is no longer drawn.
Draws finished() {
    return {box(600, 575, 1030, 550),
            text(kLightRed, 610, 560,
                 "FIN, fichier .kml pour Google Earth disponible dans le dossier Xplane")};
}

// Takes a by value so that it can append to its own copy. b follows a, so the operands must be
// given in drawing order.
Draws operator+(Draws a, const Draws &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(StatusWindow, ReadyWithTheBannerWhileTheStopwatchIsStoppedAtZero) {
    Harness h;
    Flight f(h);
    f.start();
    EXPECT_TRUE(drawsAre(h.last().draws, ready()));
    // 500 m is far above the take-off threshold, yet nothing changes: at a reading of zero the
    // departure reference follows the aircraft.
    f.elevation = 500.0f;
    f.frame();
    EXPECT_TRUE(drawsAre(h.last().draws, ready()));
}

struct ArmedCase {
    const char *what;
    float reading;
    int running;
    const char *seconds; // nullptr: nothing at all is drawn
};

class StatusWindowArmed : public ::testing::TestWithParam<ArmedCase> {};

TEST_P(StatusWindowArmed, ShowsTheWholeSecondsFromOneSecondOn) {
    const ArmedCase &c = GetParam();
    Harness h;
    Flight f(h);
    f.start();
    f.running = c.running;
    f.at(c.reading);
    EXPECT_TRUE(drawsAre(h.last().draws, c.seconds != nullptr ? armed(c.seconds) : Draws{}));
}

// Stopped at 0.5 s draws nothing, so the ready block needs a reading of exactly zero, not just a
// whole count of 0. Seconds are cut toward zero (-3.5 gives -3, not -4) and are never split into
// minutes (4000).
INSTANTIATE_TEST_SUITE_P(Cases, StatusWindowArmed,
                         ::testing::Values(ArmedCase{"running below one second", 0.5f, 1, nullptr},
                                           ArmedCase{"running at exactly zero", 0.0f, 1, nullptr},
                                           ArmedCase{"stopped below one second", 0.5f, 0, nullptr},
                                           ArmedCase{"running at 12_7 s", 12.7f, 1, "12"},
                                           ArmedCase{"stopped at 5_5 s", 5.5f, 0, "5"},
                                           ArmedCase{"stopped at exactly 1 s", 1.0f, 0, "1"},
                                           ArmedCase{"stopped at minus 3_5 s", -3.5f, 0, "-3"},
                                           ArmedCase{"running at 4000 s", 4000.0f, 1, "4000"}),
                         NameByWhat());

TEST(StatusWindow, RecordingShowsTheTimeOfTheLastPointTheDigitsAndTheLastNumber) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    // No point yet: the time of the last point is still the one at load.
    EXPECT_TRUE(drawsAre(h.last().draws, recording("0:0:0", "  ", "    ")));
    f.at(307.0f);
    EXPECT_TRUE(drawsAre(h.last().draws, recording("0:5:7", "  ", "    ")));
    // Tiny frames keep the key presses within second 307; a new second would write a point and
    // change the expected time.
    f.dt = 0.005f;
    h.keyDown('2');
    f.step();
    h.keyUp('2');
    EXPECT_TRUE(drawsAre(h.last().draws, recording("0:5:7", "2 ", "    ")));
    f.steps(17);
    // The third digit completes the number: 2, 1, 0 leave the digit field blank and appear as 210
    // on the right.
    f.type("10");
    EXPECT_TRUE(drawsAre(h.last().draws, recording("0:5:7", "  ", "210")));
    // 3725 s = 1 x 3600 + 2 x 60 + 5, hence 1:2:5. The new point leaves the last number in place.
    f.at(3725.5f);
    EXPECT_TRUE(drawsAre(h.last().draws, recording("1:2:5", "  ", "210")));
}

TEST(StatusWindow, TheTimeOfTheLastPointIsKeptFromTheSessionBefore) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.at(307.0f);
    f.quit();
    // Take-off itself writes no point, so the text can only come from the first session; a reset
    // would show 0:0:0.
    f.start().startStopwatch().steps(4).takeOff();
    EXPECT_TRUE(drawsAre(h.last().draws, recording("0:5:7", "  ", "    ")));
}

TEST(StatusWindow, LandingCountdownThenTheEndMessageAlone) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.moveTo(47.5f, -1.25f).height(10.0);
    // The first landing frame is drawn before the end count is set: 0 - 612 = -612. The next frame
    // sets 612 + 30 = 642 and shows 30.
    f.at(612.6f);
    EXPECT_TRUE(drawsAre(h.last().draws, landing("-612")));
    f.at(612.7f);
    EXPECT_TRUE(drawsAre(h.last().draws, landing("30")));
    f.at(642.5f);
    EXPECT_TRUE(drawsAre(h.last().draws, landing("0")));
    // 642 - 643 = -1 is still drawn as a countdown; the end message comes one frame later.
    f.at(643.0f);
    EXPECT_TRUE(drawsAre(h.last().draws, landing("-1")));
    f.at(643.1f);
    EXPECT_TRUE(drawsAre(h.last().draws, finished()));
    f.at(700.0f);
    EXPECT_TRUE(drawsAre(h.last().draws, finished()));
}

TEST(StatusWindow, TheNegativeCountdownFrameOfALaterSessionCountsFromZeroAgain) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.moveTo(47.5f, -1.25f).height(10.0);
    f.at(100.0f);
    f.at(100.5f); // landing start: ChronoAter 130
    f.quit();
    f.start().startStopwatch().steps(4).takeOff();
    f.moveTo(47.5f, -1.25f).height(10.0);
    f.at(40.0f);
    // 0 - 40 = -40. Had the 130 of the first session survived, this frame would show 90.
    EXPECT_TRUE(drawsAre(h.last().draws, landing("-40")));
}

TEST(StatusWindow, FinishedWithTheStopwatchStoppedAtZeroDrawsReadyAndTheEnd) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(2.0);
    f.endRecording();
    EXPECT_TRUE(drawsAre(h.last().draws, finished()));
    // Resetting the stopped stopwatch brings the ready block back, drawn ahead of the end message.
    f.at(0.0f);
    EXPECT_TRUE(drawsAre(h.last().draws, ready() + finished()));
    f.startStopwatch();
    f.frame();
    EXPECT_TRUE(drawsAre(h.last().draws, finished())) << "zero counts as ready only when stopped";
}

TEST(StatusWindow, HiddenAfterQuitDrawsNothing) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().quit();
    f.frame();
    EXPECT_TRUE(h.last().draws.empty());
}

TEST(StatusWindow, ClicksInsideAreConsumed) {
    Harness h;
    Flight f(h);
    f.start();
    // In the X-Plane SDK these are mouse down, drag and up; the whole gesture must be consumed,
    // not just the press.
    for (int status : {1, 2, 3})
        EXPECT_TRUE(h.click(50, 15, status)) << "status " << status;
    EXPECT_FALSE(h.click(500, 500, 1)) << "outside every window";
}

} // namespace
} // namespace navtrak::test
