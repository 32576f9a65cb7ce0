// The benchmark's moves over the rig (tests/rig/): a fresh stand-in
// simulator with the real Navtrak.xpl loaded, in a working folder of its
// own, and the moves that bring the plug-in's recorder into each phase the
// benchmarks time.
//
// Every move ends on frames run the way the simulator runs them, and checks
// what the status window drew, so a benchmark never times a phase it is not
// in. A failed check throws std::runtime_error.
#pragma once

#include <filesystem>
#include <string>

#include "rig.h"
#include "simulator.h"

namespace bench {

class Rig {
public:
    // withPlugin false: the stand-in alone, nothing loaded.
    explicit Rig(bool withPlugin = true);

    sim::Simulator &sim() { return rig_.sim(); }
    const std::filesystem::path &folder() const { return rig_.folder(); }

    // One frame of the stand-in: the tick (draw phase 35), then the windows.
    void frame() { rig_.sim().runFrame(); }
    // The plug-in's frame tick alone: the drawing phase it registered on.
    void tick();
    // What tick() costs beyond the tick: a drawing phase with no callback.
    void noTick();
    // One frame without the tick: the windows are drawn and the stand-in
    // empties the record of what the plug-in did since the last frame.
    void frameWithoutTick() { rig_.sim().runWindows(); }

    // The stand-in's data, by name (the test side; not recorded).
    void setTimer(float seconds);
    void setRunning(bool running);
    void setPosition(float lat, float lon, float elevationM) {
        rig_.setPosition(lat, lon, elevationM);
    }

    // A key-down then its key-up, through the plug-in's key sniffer.
    void keyDown(char c) { rig_.keyDown(c); }
    void keyUp(char c) { rig_.keyUp(c); }

    // --- moves, each from the end of the one before -------------------------
    // "DEMARRER Navtrak" with the aircraft on the field, then one frame: the
    // stopwatch stopped and zeroed, the departure reference taken.
    void startSession();
    // "Quitter": the document is finished and closed.
    void quitSession();
    // A session, then the stopwatch running at 5.5 s on the ground: armed.
    void arm();
    // Armed, then 200 ft over the field and 11 km north of it at the given
    // stopwatch reading: recording, with the point of that second written.
    void record(float timer);
    // Recording, then back over the field 5 ft up: the landing starts at the
    // given reading, and one sample is taken 0.5 s later.
    void land(float timer);
    // Recording, then the stopwatch stopped and the count changed: the
    // document is closed, the recorder finished.
    void finish(float timer);

    // The document's bytes as they are on disk now.
    std::string document() const { return rig_.document(); }

private:
    navtrak::test::Rig rig_;
};

} // namespace bench
