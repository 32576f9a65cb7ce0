// Photo numbers and checkpoint verdicts typed while recording: what each
// complete entry writes, the 18-frame key delay, and which events count.
#include <gtest/gtest.h>

#include "flight.h"
#include "harness.h"

namespace navtrak::test {
namespace {

using Strings = std::vector<std::string>;

// Recording, just after the point of second 2, with 200 frames a second so
// that a few entries fit between two points.
void startRecording(Flight &f) {
    // The step is set again because a second session on the same Flight arrives here with the
    // 0.005 s left by the first call.
    f.dt = 0.25f;
    f.start().startStopwatch().steps(4).takeOff();
    // This position differs from the one where Entries takes the last key, so a placemark's
    // coordinates tell whether it was written before or at that key.
    f.moveTo(47.53125f, -1.28125f);
    f.at(2.0f);
    // Eighteen frames now take 0.09 s, so even the six keys of "210120" take about 0.54 s and stay
    // within second 2.
    f.dt = 0.005f;
}

// The fallback text differs from the two blanks of an empty entry, so a string that was not drawn
// cannot pass for one.
std::string digitsShown(const Harness &h) {
    const std::optional<sim::DrawOp> op = stringAt(h.last(), 13, 18);
    return op ? op->text : "(not drawn)";
}

std::string lastNumberShown(const Harness &h) {
    const std::optional<sim::DrawOp> op = stringAt(h.last(), 60, 18);
    return op ? op->text : "(not drawn)";
}

// --- complete entries --------------------------------------------------------------------

struct EntryCase {
    const char *what;
    // Two places are filled before the closing 0. A letter or space takes a place as a blank, and
    // a further key replaces the second place: "2150" goes "2 ", "21", "25", then 250, and "2x10"
    // goes "2 ", still "2 ", "21", then 210. With one place filled, as in "70", the 0 writes
    // nothing but still clears the entry. Must not be empty, since the test splits off the last
    // key.
    const char *keys; // typed 18 frames apart; the last is typed at the mark
    const char *lastNumber;
    Strings names;                              // name lines of the placemarks written
    // The default reads names, so it must stay declared after it. It is 1 even for "210120", whose
    // photo was written earlier, at the first position. "2100" passes 0 because its third key
    // wrote the photo and the last one writes nothing.
    std::size_t atMark = names.empty() ? 0 : 1; // placemarks written by the last key
};

class Entries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Entries, WriteThePlacemarkOfTheCompleteNumberWhereTheZeroWasTaken) {
    const EntryCase &c = GetParam();
    Harness h;
    Flight f(h);
    startRecording(f);
    const std::string keys = c.keys;
    // For a single key such as "0" this types an empty string, and the key is taken only after the
    // move.
    f.type(keys.substr(0, keys.size() - 1));
    f.moveTo(47.546875f, -1.296875f); // where the last key is taken
    f.type(keys.substr(keys.size() - 1));
    EXPECT_EQ(lastNumberShown(h), c.lastNumber);
    EXPECT_EQ(digitsShown(h), "  ");
    // The document is buffered until it is closed, so the recording ends before the lines are
    // read.
    f.endRecording();
    const std::vector<std::string> lines = h.documentLines();
    EXPECT_EQ(photoNames(lines), c.names);
    // A placemark stands where its 0 was taken.
    EXPECT_EQ(countLines(lines, "<coordinates>-1.296875,47.546875,0</coordinates>"), c.atMark);
    EXPECT_EQ(enRoutePoints(lines).size(), 1u) << "the entries fit within second 2";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Entries,
    ::testing::Values(
        EntryCase{"120 correct checkpoint", "120", "120", {"<name>CP CORRECTE</name>"}},
        EntryCase{"130 incorrect checkpoint", "130", "130", {"<name>CP INCORRECTE</name>"}},
        EntryCase{"140 checkpoint not seen", "140", "140", {"<name>CP PAS VU</name>"}},
        EntryCase{"210 photo", "210", "210", {"<name>      photo: 210</name>"}},
        EntryCase{"110 photo", "110", "110", {"<name>      photo: 110</name>"}},
        EntryCase{"150 photo", "150", "150", {"<name>      photo: 150</name>"}},
        EntryCase{"990 photo", "990", "990", {"<name>      photo: 990</name>"}},
        EntryCase{"2150 the third digit replaces the second",
                  "2150",
                  "250",
                  {"<name>      photo: 250</name>"}},
        EntryCase{"0 alone", "0", "    ", {}}, EntryCase{"7 then 0", "70", "    ", {}},
        EntryCase{"a letter then 70", "x70", " 70", {"<name>      photo:  70</name>"}},
        EntryCase{"two letters then 70", "xy70", " 70", {"<name>      photo:  70</name>"}},
        EntryCase{"a letter between the digits", "2x10", "210", {"<name>      photo: 210</name>"}},
        EntryCase{"a space first", " 50", " 50", {"<name>      photo:  50</name>"}},
        EntryCase{"a letter then 20", "x20", " 20", {"<name>      photo:  20</name>"}},
        EntryCase{"a lone 0 after a photo", "2100", "210", {"<name>      photo: 210</name>"}, 0},
        EntryCase{"a photo then a verdict",
                  "210120",
                  "120",
                  {"<name>      photo: 210</name>", "<name>CP CORRECTE</name>"}}),
    NameByWhat());

TEST(Entries, TheStatusWindowFollowsEveryDigit) {
    Harness h;
    Flight f(h);
    startRecording(f);
    f.step();
    EXPECT_EQ(digitsShown(h), "  ");
    EXPECT_EQ(lastNumberShown(h), "    ");
    // The second 0 follows a lone 7: it clears the digits but leaves 210 as the last number, and
    // the 3 then starts a fresh entry.
    const struct {
        char key;
        const char *digits, *last;
    } steps[] = {{'2', "2 ", "    "}, {'1', "21", "    "}, {'0', "  ", "210"},
                 {'7', "7 ", "210"},  {'0', "  ", "210"},  {'3', "3 ", "210"}};
    for (const auto &s : steps) {
        h.keyDown(s.key);
        f.step();
        // Without the release, the key-down would remain the last event and be taken again once
        // the delay ran out.
        h.keyUp(s.key);
        EXPECT_EQ(digitsShown(h), s.digits) << s.key;
        EXPECT_EQ(lastNumberShown(h), s.last) << s.key;
        // With the accepting frame these make 18, so the next key of the table is taken in its
        // first frame.
        f.steps(17);
        EXPECT_EQ(digitsShown(h), s.digits) << s.key;
    }
}

// --- the key delay and the events that count ----------------------------------------------

TEST(KeyDelay, TheSeventeenFramesAfterAnAcceptedKeyRefuseKeys) {
    Harness h;
    Flight f(h);
    startRecording(f);
    h.keyDown('2');
    f.step(); // accepted
    h.keyUp('2');
    f.steps(4);
    h.keyDown('3'); // refused until the delay has run out; still the last event then
    // Frames 1 to 4 have already run, so the count goes on from 5.
    for (int frame = 5; frame <= 17; ++frame) {
        f.step();
        EXPECT_EQ(digitsShown(h), "2 ") << "frame " << frame << " after the accepted key";
    }
    f.step();
    EXPECT_EQ(digitsShown(h), "23") << "the 18th frame accepts the waiting key-down";
}

TEST(KeyDelay, AKeyPressedAndReleasedDuringTheDelayIsLost) {
    Harness h;
    Flight f(h);
    startRecording(f);
    h.keyDown('2');
    f.step();
    h.keyUp('2');
    f.steps(4);
    h.keyDown('3');
    f.step();
    // The release replaces the key-down as the last event, so nothing is left to accept when the
    // delay ends; the 40 frames run well past that point.
    h.keyUp('3');
    f.steps(40);
    EXPECT_EQ(digitsShown(h), "2 ");
}

TEST(KeyDelay, AHeldDigitIsTakenAgainEveryEighteenFrames) {
    Harness h;
    Flight f(h);
    startRecording(f);
    h.keyDown('2'); // and nothing more from the keyboard
    f.step();
    EXPECT_EQ(digitsShown(h), "2 ");
    f.steps(17);
    EXPECT_EQ(digitsShown(h), "2 ");
    f.step();
    EXPECT_EQ(digitsShown(h), "22");
    // This reaches the 36th frame after the first acceptance. Another 2 taken there replaces the
    // second digit, so the entry still shows two digits.
    f.steps(18);
    EXPECT_EQ(digitsShown(h), "22");
}

struct FlagsCase {
    const char *what;
    // The value 8 is the key-down bit: 9, 12 and 24 (8 + 16) contain it, while 16, 0 and 7 (1 + 2
    // + 4) do not.
    int flags;
    bool taken;
};

class KeyFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(KeyFlags, OnlyTheKeyDownBitCounts) {
    const FlagsCase &c = GetParam();
    Harness h;
    Flight f(h);
    startRecording(f);
    EXPECT_TRUE(h.key('5', c.flags)) << "every key goes on to the simulator";
    f.step();
    EXPECT_EQ(digitsShown(h), c.taken ? "5 " : "  ");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFlags,
    ::testing::Values(FlagsCase{"down", 8, true}, FlagsCase{"shift down", 9, true},
                      FlagsCase{"control down", 12, true}, FlagsCase{"down and up bits", 24, true},
                      FlagsCase{"up", 16, false}, FlagsCase{"no flags", 0, false},
                      FlagsCase{"modifiers only", 7, false}),
    NameByWhat());

TEST(KeyEvents, OnlyTheLastEventBetweenTwoFramesCounts) {
    Harness h;
    Flight f(h);
    startRecording(f);
    h.keyDown('2');
    h.keyDown('3');
    f.step();
    EXPECT_EQ(digitsShown(h), "3 ");
    // The delay ends with the next frame, so it is the release and not the delay that keeps the 4
    // out.
    f.steps(17);
    h.keyDown('4');
    h.keyUp('4'); // pressed and released between two frames: not seen
    f.steps(20);
    EXPECT_EQ(digitsShown(h), "3 ");
}

// --- keys outside the recording phase ----------------------------------------------------

TEST(KeysOutsideRecording, AreIgnoredAndStartNoDelay) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4);
    h.keyDown('5');
    f.step(); // armed: ignored
    EXPECT_EQ(h.shown(), Shown::Armed);
    h.keyUp('5');
    h.keyDown('7');
    // Had the ignored 5 started a delay one frame earlier, the 7 would be refused here.
    f.takeOff(); // this tick starts recording, then its keyboard step takes the 7
    EXPECT_EQ(h.shown(), Shown::Recording);
    EXPECT_EQ(digitsShown(h), "7 ");
}

TEST(KeysOutsideRecording, AKeyDownLeftFromBeforeTheTakeOffIsTakenInTheFirstRecordingFrame) {
    Harness h;
    Flight f(h);
    f.start();
    h.keyDown('4'); // the last event the simulator reports before the take-off
    // The waiting key-down is not used up by these frames, although none of them takes it.
    f.startStopwatch().steps(40);
    f.takeOff();
    EXPECT_EQ(digitsShown(h), "4 ");
}

TEST(KeysOutsideRecording, TheTickThatStartsTheLandingTakesNoKey) {
    Harness h;
    Flight f(h);
    startRecording(f);
    f.type("21");
    // The entry already holds 21, so taking this 0 would write photo 210; the empty list at the
    // end shows that it was not taken.
    h.keyDown('0');
    f.comeBack(10.0); // the return test moves to landing start in this tick
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.steps(40);
    // A whole number typed during the landing must leave no placemark either.
    f.type("210");
    f.quit();
    EXPECT_TRUE(photoNames(h.documentLines()).empty()) << "a half-typed number is never written";
}

TEST(KeysOutsideRecording, TheTickThatEndsTheRecordingTakesNoKey) {
    Harness h;
    Flight f(h);
    startRecording(f);
    f.type("21");
    h.keyDown('0');
    f.endRecording();
    // These keys come after the recording has ended, so together with the waiting 0 they cover
    // both the ending tick and the time after it.
    f.type("210");
    EXPECT_TRUE(photoNames(h.documentLines()).empty());
}

TEST(KeysOutsideRecording, ANewSessionStartsANewEntry) {
    Harness h;
    Flight f(h);
    startRecording(f);
    f.type("21");
    // The session ends with 21 half typed, which is the state that must not carry over.
    f.quit();
    startRecording(f);
    f.step();
    EXPECT_EQ(digitsShown(h), "  ");
    EXPECT_EQ(lastNumberShown(h), "    ");
    // If the 21 had survived into the new session, this 0 would complete it and write photo 210;
    // alone it writes nothing.
    f.type("0");
    f.endRecording();
    EXPECT_TRUE(photoNames(h.documentLines()).empty());
}

} // namespace
} // namespace navtrak::test
