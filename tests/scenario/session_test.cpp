// The session as the menu, enable, disable and stop drive it: what a session
// start asks of the simulator and in which order, what it hands over, and how
// quit, disable and stop finish the document in every phase.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "flight.h"
#include "harness.h"
#include "preset.h"

namespace navtrak::test {
namespace {

using Op = sim::DataAccess::Op;

// The names a session start looks up, in the order it asks for them. They open the expected record
// below, so a look-up added, dropped or moved in the plug-in has to be mirrored here.
const std::vector<Access> kLookups = {
    {Op::Find, ref::kLat},       {Op::Find, ref::kLon},          {Op::Find, ref::kElevation},
    {Op::Find, ref::kTimer},     {Op::Find, ref::kTimerRunning}, {Op::Find, ref::kPaused},
    {Op::Find, ref::kAutopilot}, {Op::Find, ref::kViewExternal},
};

// The reads of a tick while the pause latch is open, with the values fed.
std::vector<Access> tickReads(int running, float lat, float lon, float elevation, float timer,
                              int paused) {
    // One tick reads six values in this order. The two ints are cast because a non-constant int
    // turned into a double inside braces is a narrowing conversion, which the language rejects;
    // the floats only widen.
    return {{Op::GetInt, ref::kTimerRunning, static_cast<double>(running)},
            {Op::GetFloat, ref::kLat, lat},
            {Op::GetFloat, ref::kLon, lon},
            {Op::GetFloat, ref::kElevation, elevation},
            {Op::GetFloat, ref::kTimer, timer},
            {Op::GetInt, ref::kPaused, static_cast<double>(paused)}};
}

// --- session start ------------------------------------------------------------------

struct StopwatchCase {
    const char *what;
    int running;
    float elapsed;
    bool writesRunning; // the running flag is non-zero, so 0 is written
    bool writesElapsed; // the time is not exactly 0 (a NaN is not), so 0.0 is written
};

// An empty fixture that only carries the parameter. With no shared set-up, each case builds its
// own harness and sets the stopwatch before the session starts.
class SessionStartStopwatch : public ::testing::TestWithParam<StopwatchCase> {};

// Feeds the stopwatch state, starts a session and compares the whole access record with a list
// built from the case. For "running flag 2 at 0" that list holds the look-ups, then running read
// as 2, written 0 and read as 0, then the time read as 0 twice with no write, then the preset and
// the first tick's six reads.
TEST_P(SessionStartStopwatch, LooksUpStopsZeroesThenAppliesThePresetInOrder) {
    const StopwatchCase &c = GetParam();
    Harness h;
    h.setInt(ref::kTimerRunning, c.running);
    h.setFloat(ref::kTimer, c.elapsed);
    h.setFloat(ref::kLat, 47.5f);
    h.setFloat(ref::kLon, -1.25f);
    h.setFloat(ref::kElevation, 12.0f);
    ASSERT_TRUE(h.start());
    const sim::FrameRecord &first = h.frame();

    // The read of the running flag comes first and returns the value fed; the write depends on it
    // and is expected only when that value is non-zero.
    std::vector<Access> stop = {{Op::GetInt, ref::kTimerRunning, static_cast<double>(c.running)}};
    if (c.writesRunning)
        stop.push_back({Op::SetInt, ref::kTimerRunning, 0});
    // The flag is read back whether or not it was written, and gives 0 on both paths.
    stop.push_back({Op::GetInt, ref::kTimerRunning, 0});
    std::vector<Access> zero = {{Op::GetFloat, ref::kTimer, c.elapsed}};
    if (c.writesElapsed)
        zero.push_back({Op::SetFloat, ref::kTimer, 0.0});
    // This read-back also follows in both cases. After "stopped at minus 0" nothing was written,
    // so the simulator still holds minus 0, which compares equal to 0.0.
    zero.push_back({Op::GetFloat, ref::kTimer, 0.0});

    // The session start's accesses come first in the record of the next
    // frame; the first tick's reads follow and close it.
    const std::vector<Access> expected = concat(
        {kLookups, stop, zero, presetAccesses(), tickReads(0, 47.5f, -1.25f, 12.0f, 0.0f, 0)});
    EXPECT_TRUE(accessesAt(first.data, 0, expected));
    // The match above starts at index 0, so equal sizes also rule out any access after the tick's
    // last read.
    EXPECT_EQ(first.data.size(), expected.size());
    EXPECT_EQ(h.getInt(ref::kTimerRunning), 0);
    EXPECT_EQ(h.getFloat(ref::kTimer), 0.0f);
    EXPECT_EQ(h.shown(), Shown::Ready) << "stopped at zero before the first tick";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionStartStopwatch,
    ::testing::Values(StopwatchCase{"running at 12.3 s", 1, 12.3f, true, true},
                      StopwatchCase{"stopped at exactly 0", 0, 0.0f, false, false},
                      StopwatchCase{"stopped at minus 0", 0, -0.0f, false, false},
                      StopwatchCase{"stopped at 0.5 s", 0, 0.5f, false, true},
                      StopwatchCase{"running flag 2 at 0", 2, 0.0f, true, false},
                      StopwatchCase{"running flag -1 at 3 s", -1, 3.0f, true, true},
                      StopwatchCase{"stopped at NaN", 0, std::numeric_limits<float>::quiet_NaN(),
                                    false, true},
                      StopwatchCase{"running at infinity", 1,
                                    std::numeric_limits<float>::infinity(), true, true}),
    NameByWhat());

TEST(SessionStart, HidesTheAboutWindowAndShowsTheStatusWindow) {
    Harness h;
    // The About window is opened first; otherwise its being hidden after the start would prove
    // nothing, as it is also hidden after loading.
    ASSERT_TRUE(h.about());
    EXPECT_TRUE(h.aboutVisible());
    ASSERT_TRUE(h.start());
    EXPECT_FALSE(h.aboutVisible());
    EXPECT_TRUE(h.statusVisible());
}

TEST(SessionStart, CreatesTheDocumentWithItsOpening) {
    Harness h;
    ASSERT_TRUE(h.start());
    EXPECT_TRUE(h.hasDocument());
    ASSERT_TRUE(h.quit());
    const std::vector<std::string> lines = h.documentLines();
    // A session that records nothing leaves the opening plus two lines, the closing Document and
    // kml tags.
    ASSERT_EQ(lines.size(), kOpeningLines + 2);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The header ends with an empty line, and the count of header lines is therefore also the
    // zero-based index of the first style line.
    EXPECT_EQ(lines[kHeaderLines - 1], "");
    EXPECT_EQ(lines[kHeaderLines], "<Style id=\"s_ylw-pushpin\">");
    EXPECT_EQ(lines[kOpeningLines - 1], "</Style>");
}

TEST(SessionStart, RegistersTheTickOnTheFirstTwoDimensionalPhase) {
    for (sim::Backend backend : {sim::Backend::Modern, sim::Backend::Legacy}) {
        SCOPED_TRACE(backend == sim::Backend::Modern ? "modern" : "legacy");
        Harness h(Harness::Options{backend});
        ASSERT_TRUE(h.start());
        const std::vector<sim::DrawRegistration> callbacks = h.sim().drawCallbacks();
        ASSERT_EQ(callbacks.size(), 1u);
        // Phase, before flag and refcon matter twice: they place the tick in the frame, and quit
        // has to give the same values again for the list to be empty afterwards.
        EXPECT_EQ(callbacks[0].phase, 35);
        EXPECT_EQ(callbacks[0].before, 0);
        EXPECT_EQ(callbacks[0].refcon, nullptr);
        // The tick runs once per frame, on phase 35 only, on either back end.
        for (int i = 0; i < 3; ++i) {
            const sim::FrameRecord &frame = h.frame();
            EXPECT_EQ(frame.phasesCalled, std::vector<int>{35});
        }
        EXPECT_EQ(h.shown(), Shown::Ready);
        ASSERT_TRUE(h.quit());
        EXPECT_TRUE(h.sim().drawCallbacks().empty()) << "quit unregisters with the same values";
        // One more frame after the quit shows that the tick is really no longer called, not merely
        // missing from the list.
        EXPECT_TRUE(h.frame().phasesCalled.empty());
    }
}

// The count goes 0, 1, 1, 2: a start adds one registration and a quit takes none away, so sniffers
// pile up over the sessions of one load.
TEST(SessionStart, RegistersTheKeySnifferAtEveryStartAndNeverRemovesIt) {
    Harness h;
    EXPECT_EQ(h.sim().keySnifferCount(), 0);
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.sim().keySnifferCount(), 1);
    ASSERT_TRUE(h.quit());
    EXPECT_EQ(h.sim().keySnifferCount(), 1);
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.sim().keySnifferCount(), 2);
    // Every key goes on to the simulator.
    EXPECT_TRUE(h.keyDown('2'));
    EXPECT_TRUE(h.keyUp('2'));
    EXPECT_TRUE(h.key('x', 1 | 8));
}

TEST(SessionStart, TwiceRegistersTheSnifferTwiceAndAKeyCountsOnce) {
    // Two sniffer registrations both record the same last event: the digit
    // is taken once, so the photo number is 21 and not 2 then 1 twice.
    Harness h;
    Flight f(h);
    // This first, empty session is there only to leave a sniffer behind, so that the next start
    // brings the count to two.
    f.start().quit();
    f.start().startStopwatch().steps(4).takeOff();
    ASSERT_EQ(h.sim().keySnifferCount(), 2);
    f.type("210");
    f.stopStopwatch();
    f.timer += 1.0f;
    f.frame();
    const std::vector<std::string> lines = h.documentLines();
    EXPECT_EQ(countLines(lines, "<name>      photo: 210</name>"), 1u);
    // The first count finds the expected name once; this one shows that no photo with another
    // number was written beside it.
    EXPECT_EQ(countPrefixed(lines, "<name>      photo:"), 1u);
}

// --- the menu's flags --------------------------------------------------------------------

TEST(Menu, StartDuringASessionChangesNothing) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(2.0);
    // The mark is taken before the second start, so the accesses checked below cover that menu
    // call as well as the ticks after it.
    const std::size_t from = h.mark();
    ASSERT_TRUE(h.start());
    f.record(2.0);
    EXPECT_EQ(h.shown(), Shown::Recording);
    // No look-up, no stopwatch write, no preset: only the ticks' accesses.
    for (const sim::DataAccess &a : h.dataSince(from)) {
        EXPECT_NE(a.op, Op::Find) << describe(a);
        EXPECT_NE(a.op, Op::SetFloat) << describe(a);
    }
    EXPECT_EQ(h.sim().keySnifferCount(), 1);
    f.quit();
    const std::string doc = h.document();
    // A document begun afresh would also hold a single opening. The seconds checked next rule that
    // out, since 1 to 3 were recorded before the second start and 4 and 5 after it. The line
    // breaks around the searched text keep s=1 from matching a longer number such as s=10.
    EXPECT_EQ(countOf(doc, "<?xml"), 1u);
    // Seconds 1 to 5: recording went on without a break.
    for (int s = 1; s <= 5; ++s)
        EXPECT_EQ(countOf(doc, "\ns=" + std::to_string(s) + "\n"), 1u) << s;
}

TEST(Menu, QuitBeforeAnySessionDoesNothing) {
    Harness h;
    ASSERT_TRUE(h.quit());
    // A frame is run so that the draws checked below come from after the quit.
    h.frame();
    EXPECT_FALSE(h.hasDocument());
    EXPECT_FALSE(h.statusVisible());
    EXPECT_TRUE(h.sim().drawCallbacks().empty());
    EXPECT_TRUE(h.last().draws.empty());
    // The menu is still in its no-session state: About and start act.
    ASSERT_TRUE(h.about());
    EXPECT_TRUE(h.aboutVisible());
    ASSERT_TRUE(h.start());
    EXPECT_TRUE(h.statusVisible());
    EXPECT_TRUE(h.hasDocument());
}

TEST(Menu, QuitASecondTimeDoesNothing) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(2.0).quit();
    const std::string after = h.document();
    ASSERT_TRUE(h.quit());
    // The flight goes on for two more seconds after the second quit, so a tick still recording
    // would change the document.
    f.record(2.0);
    EXPECT_EQ(h.document(), after);
    EXPECT_FALSE(h.statusVisible());
    ASSERT_TRUE(h.about());
    EXPECT_TRUE(h.aboutVisible());
}

TEST(Menu, AboutDuringASessionDoesNothingAndActsAfterQuit) {
    Harness h;
    Flight f(h);
    f.start();
    ASSERT_TRUE(h.about());
    EXPECT_FALSE(h.aboutVisible());
    EXPECT_TRUE(h.statusVisible());
    f.frame();
    EXPECT_EQ(h.shown(), Shown::Ready);
    f.quit();
    // The request made during the session is dropped, not kept: quitting alone does not open the
    // About window.
    EXPECT_FALSE(h.aboutVisible());
    EXPECT_FALSE(h.statusVisible());
    ASSERT_TRUE(h.about());
    EXPECT_TRUE(h.aboutVisible());
    EXPECT_FALSE(h.statusVisible());
}

TEST(Menu, ANewSessionAfterQuitReplacesTheDocument) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(3.0).quit();
    // Makes sure that the first document was longer than an empty one; without it, the size check
    // on the second could pass with nothing having been replaced.
    ASSERT_GT(h.documentLines().size(), kOpeningLines + 2);
    f.start().quit();
    const std::vector<std::string> lines = h.documentLines();
    ASSERT_EQ(lines.size(), kOpeningLines + 2);
    // Recorded points have a description starting with a four-digit code such as 0100, so this
    // prefix finds them and skips the blank description of a landing line.
    EXPECT_EQ(countPrefixed(lines, "<description>0"), 0u);
}

// --- finishing the document by phase ---------------------------------------------------

// The lines after the opening of a document finished in the given phase of
// flyThroughEveryPhase.
std::vector<std::string> finishedAfter(int phase) {
    // Builds the text by falling through the phases: 0 has only the closing tags, 1 and 2 add
    // three points, 3 adds the landing styles and one open line, and 4 or more gives the full
    // landing. Each early return closes the document where that phase leaves it.
    std::vector<std::string> tail;
    auto add = [&](std::initializer_list<const char *> lines) {
        for (const char *l : lines)
            tail.emplace_back(l);
    };
    // The blanks after the closing tags belong to the expected text, as lines are compared
    // exactly.
    auto trailer = [&] { add({"</Document> ", "</kml> "}); };
    // Leaves the coordinates element open, so that samples can be appended before the matching
    // close; a segment without samples is an open followed at once by a close.
    auto open = [&](const char *style) {
        add({"<Placemark>", "<name> </name>", "<description> </description>"});
        tail.push_back(std::string("<styleUrl>#") + style + "</styleUrl>");
        add({"<LineString>", "<extrude>1</extrude>", "<tessellate>1</tessellate>",
             "<altitudeMode>relativeToGround</altitudeMode>", "<coordinates>"});
    };
    auto close = [&] { add({"</coordinates>", "</LineString>", "</Placemark>"}); };
    if (phase == 0) {
        trailer();
        return tail;
    }
    for (int s = 1; s <= 3; ++s) {
        // One point per whole second, with the time unpadded: second 2 gives t=0:0:2 and s=2.
        add({"<Placemark>", "<name> </name>", "<description>0100"});
        tail.push_back("t=0:0:" + std::to_string(s));
        tail.push_back("s=" + std::to_string(s));
        tail.emplace_back("H=300.0");
        add({"</description>", "<styleUrl>#msn_placemark_circle</styleUrl>", "<Point>",
             "<coordinates>-1.250000,47.500000,0</coordinates>", "</Point> ", "</Placemark>"});
    }
    // Phase 2 has no landing text in the document yet, so it ends exactly as phase 1 does.
    if (phase <= 2) {
        trailer();
        return tail;
    }
    tail.emplace_back("<open>1</open>"); // the first of the 55 landing-style lines
    // The filler stands for 54 lines, which with the one above makes 55. It keeps both lists the
    // same length, so that later lines still meet at the same index.
    tail.resize(tail.size() + 54, "(landing styles)");
    open("yellowLineGreenPoly20");
    // The first segment is open but has no sample yet; finishing has to close it before the
    // closing tags, or the XML would not be well formed.
    if (phase == 3) {
        close();
        trailer();
        return tail;
    }
    close();
    open("yellowLineGreenPoly2");
    // Longitude comes before latitude, as KML orders coordinates.
    tail.emplace_back("-1.250000,47.500000,2.5");
    close();
    open("yellowLineGreenPoly");
    tail.emplace_back("-1.250000,47.500000,12.0");
    close();
    // The last segment goes back to the style of the second and gets no sample, yet it is still
    // written and closed.
    open("yellowLineGreenPoly2");
    close();
    trailer();
    return tail;
}

// Compares the document after its opening with finishedAfter(phase), skipping
// the landing styles (checked line by line by the golden documents).
void expectFinishedAsIn(const Harness &h, int phase) {
    SCOPED_TRACE("document finished in phase " + std::to_string(phase));
    const std::string doc = h.document();
    EXPECT_TRUE(isWellFormedXml(doc));
    std::vector<std::string> lines = splitLines(doc);
    // Guards the erase below, whose end iterator would lie past the end of a shorter document. A
    // failed assertion here leaves only this helper, not the test that called it.
    ASSERT_GE(lines.size(), kOpeningLines);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kOpeningLines));
    const std::vector<std::string> expected = finishedAfter(phase);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (expected[i] != "(landing styles)") {
            // The number shown is the one-based line in the whole document: index 0 here is the
            // first line after the opening.
            EXPECT_EQ(lines[i], expected[i]) << "line " << kOpeningLines + i + 1;
        }
    }
}

class QuitInPhase : public ::testing::TestWithParam<int> {};

TEST_P(QuitInPhase, FinishesTheDocumentOnceAndEndsTheSession) {
    const int phase = GetParam();
    Harness h;
    Flight f(h);
    std::string atQuit;
    // The callback acts in the chosen phase only, and the flight then carries on through the later
    // phases with no session. That is what gives the comparison with atQuit its force.
    flyThroughEveryPhase(f, [&](int p) {
        if (p != phase)
            return;
        ASSERT_TRUE(h.quit());
        atQuit = h.document();
        EXPECT_FALSE(h.statusVisible());
        EXPECT_FALSE(h.aboutVisible());
        EXPECT_TRUE(h.sim().drawCallbacks().empty());
        EXPECT_EQ(h.sim().keySnifferCount(), 1) << "the key sniffer stays";
    });
    // Nothing after the quit reaches the document, and nothing is drawn.
    EXPECT_EQ(h.document(), atQuit);
    EXPECT_TRUE(h.last().draws.empty());
    EXPECT_TRUE(h.last().data.empty());
    // A document finished in phase 5 reads the same as one finished in phase 4, so both share one
    // expected text.
    expectFinishedAsIn(h, phase == 5 ? 4 : phase);
}

// The end of the range is exclusive, so the phases run from 0 to 5.
INSTANTIATE_TEST_SUITE_P(EveryPhase, QuitInPhase, ::testing::Range(0, 6));

class StopInPhase : public ::testing::TestWithParam<int> {};

TEST_P(StopInPhase, FinishesTheDocumentAndReleasesWindowsAndTick) {
    const int phase = GetParam();
    Harness h;
    Flight f(h);
    bool stopped = false;
    flyThroughEveryPhase(f, [&](int p) {
        if (p != phase || stopped)
            return;
        h.stop(); // XPluginDisable, then XPluginStop
        stopped = true;
    });
    // If the flight never reached the phase, nothing was stopped and the counts below would say
    // nothing about it.
    ASSERT_TRUE(stopped);
    const sim::Simulator::Leftovers &left = h.sim().leftAtStop();
    EXPECT_EQ(left.windows, 0);
    EXPECT_EQ(left.drawCallbacks, 0);
    expectFinishedAsIn(h, phase == 5 ? 4 : phase);
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, StopInPhase, ::testing::Range(0, 6));

// The same flight, undisturbed, for comparison.
std::string undisturbedDocument() {
    // No quit is sent. The flight itself ends with the document complete, which DisableInPhase
    // bears out: its later quit and stop add nothing to an equal document.
    Harness h;
    Flight f(h);
    flyThroughEveryPhase(f, [](int) {});
    return h.document();
}

class DisableInPhase : public ::testing::TestWithParam<int> {};

TEST_P(DisableInPhase, FinishesOnlyWhileRecordingOrMeasuringTheLanding) {
    const int phase = GetParam();
    // Made before the harness below exists, so the two flights never have a harness alive at the
    // same time.
    const std::string reference = undisturbedDocument();
    Harness h;
    Flight f(h);
    std::string atDisable;
    flyThroughEveryPhase(f, [&](int p) {
        if (p != phase)
            return;
        h.sim().disable();
        atDisable = h.document();
        // Windows, flags and registrations stay as they are.
        EXPECT_TRUE(h.statusVisible());
        EXPECT_EQ(h.sim().drawCallbacks().size(), 1u);
        // Phases 1 and 3 are recording and measuring the landing, the two in which a disable
        // finishes the document. The next frame shows it as finished while the window and the tick
        // remain.
        if (phase == 1 || phase == 3) {
            f.frame();
            EXPECT_EQ(h.shown(), Shown::Finished);
            // Still a session for the menu: start is ignored.
            ASSERT_TRUE(h.start());
            EXPECT_EQ(h.document(), atDisable);
        }
    });
    if (phase == 1 || phase == 3) {
        expectFinishedAsIn(h, phase);
        EXPECT_EQ(h.document(), atDisable) << "nothing written after the disable";
    } else {
        // The session went on as if nothing had happened.
        EXPECT_EQ(h.document(), reference);
    }
    // Quit ends the session; a later stop writes nothing more.
    const std::string before = h.document();
    ASSERT_TRUE(h.quit());
    h.stop();
    EXPECT_EQ(h.document(), before);
    // Covers both paths: whether the disable or the flight itself finished the document, the quit
    // and the stop after it add no second closing tag.
    EXPECT_EQ(countOf(h.document(), "</kml> "), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, DisableInPhase, ::testing::Range(0, 6));

TEST(Disable, ThenEnableAndStopFinishesTheDocumentOnce) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(2.0);
    h.sim().disable();
    // The tick is still registered while disabled, so these frames would add points if the disable
    // had not ended the recording. Enabling does not resume it either, and the stop must not close
    // the document again.
    f.record(1.0);
    h.sim().enable();
    f.record(1.0);
    h.stop();
    const std::string doc = h.document();
    EXPECT_EQ(countOf(doc, "</Document> "), 1u);
    EXPECT_EQ(countOf(doc, "</kml> "), 1u);
    EXPECT_TRUE(isWellFormedXml(doc));
}

TEST(Disable, AfterQuitAndAfterStartAloneChangesNothing) {
    Harness h;
    h.sim().disable();
    h.sim().enable();
    Flight f(h);
    f.start();
    h.sim().disable();
    h.sim().enable();
    f.startStopwatch().steps(4).takeOff().record(2.0).quit();
    // Three points, for seconds 1 to 3, as in a flight without any disable: neither the one before
    // a session nor the one before the stopwatch runs costs a point.
    EXPECT_EQ(countPrefixed(h.documentLines(), "<description>0"), 3u);
}

} // namespace
} // namespace navtrak::test
