#include "moves.h"

#include <stdexcept>

#include "host/xplm.h"
#include "drawn.h"

namespace bench {

namespace {

using navtrak::test::Shown;
namespace ref = navtrak::test::ref;

constexpr float kFeet = 1.0f / 3.2808f; // metres in a foot, as the plug-in converts

// The drawing phase the plug-in registers its tick on; the tick ignores it.
constexpr XPLMDrawingPhase kTickPhase = xplm_Phase_FirstCockpit;

// The status window of the last frame shows `wanted` (and, if given, the
// landing countdown `countdown`), or the move failed.
void expectShown(const sim::Simulator &simulator, Shown wanted, const char *move,
                 long long countdown = -1) {
    const navtrak::test::StatusView view = navtrak::test::statusIn(simulator.lastFrame());
    if (view.shown == wanted && (countdown < 0 || view.countdown == countdown))
        return;
    std::string texts;
    for (const sim::DrawOp &op : navtrak::test::stringsOf(simulator.lastFrame().draws))
        texts += (texts.empty() ? "" : "|") + op.text;
    throw std::runtime_error(std::string("navtrak-bench: after ") + move +
                             " the status window shows " + navtrak::test::toString(view.shown) +
                             " (\"" + texts + "\"), not " + navtrak::test::toString(wanted));
}

} // namespace

Rig::Rig(bool withPlugin)
    : rig_(navtrak::test::Rig::Options{
          .load = withPlugin, .atHome = true, .folder = "navtrak-bench"}) {}

void Rig::tick() { rig_.sim().runPhase(kTickPhase); }

void Rig::noTick() { rig_.sim().runPhase(kTickPhase + 1); }

void Rig::setTimer(float seconds) { rig_.sim().setFloat(ref::kTimer, seconds); }

void Rig::setRunning(bool running) { rig_.sim().setInt(ref::kTimerRunning, running ? 1 : 0); }

void Rig::startSession() {
    rig_.goHome();
    if (!rig_.start())
        throw std::runtime_error("navtrak-bench: no \"DEMARRER Navtrak\" in the NAVTRAK menu");
    frame();
    if (rig_.sim().drawCallbacks().empty())
        throw std::runtime_error("navtrak-bench: the session start registered no frame tick");
    expectShown(rig_.sim(), Shown::Ready, "startSession");
}

void Rig::quitSession() {
    if (!rig_.quit())
        throw std::runtime_error("navtrak-bench: no \"Quitter\" in the NAVTRAK menu");
}

void Rig::arm() {
    startSession();
    setRunning(true);
    setTimer(5.5f);
    frame();
    expectShown(rig_.sim(), Shown::Armed, "arm");
}

void Rig::record(float timer) {
    using navtrak::test::kHomeElevation;
    using navtrak::test::kHomeLat;
    using navtrak::test::kHomeLon;
    arm();
    setPosition(kHomeLat + 0.1f, kHomeLon, kHomeElevation + 200 * kFeet);
    setTimer(timer);
    frame(); // phase 0 sees the climb
    frame(); // phase 1: the point of this second
    expectShown(rig_.sim(), Shown::Recording, "record");
}

void Rig::land(float timer) {
    using navtrak::test::kHomeElevation;
    using navtrak::test::kHomeLat;
    using navtrak::test::kHomeLon;
    record(timer);
    setPosition(kHomeLat, kHomeLon, kHomeElevation + 5 * kFeet);
    frame(); // recording sees the field
    frame(); // landing start: first sample due 0.4 s later
    expectShown(rig_.sim(), Shown::Landing, "land", 30);
    setTimer(timer + 0.5f);
    frame(); // the first sample
    expectShown(rig_.sim(), Shown::Landing, "land");
}

void Rig::finish(float timer) {
    record(timer);
    setRunning(false);
    setTimer(timer + 1);
    frame();
    frame();
    expectShown(rig_.sim(), Shown::Finished, "finish");
}

} // namespace bench
