// The benchmark's test rig: a fresh stand-in simulator with the real
// Navtrak.xpl loaded, in a working folder of its own, and the moves that
// bring the plug-in's recorder into each phase the benchmarks time.
//
// Every move ends on frames run the way the simulator runs them, and checks
// what the status window drew, so a benchmark never times a phase it is not
// in. A failed check throws std::runtime_error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "simulator.h"

namespace bench {

namespace ref {
inline constexpr const char *kTimer = "sim/time/timer_elapsed_time_sec";
inline constexpr const char *kTimerRunning = "sim/time/timer_is_running_sec";
inline constexpr const char *kLat = "sim/flightmodel/position/latitude";
inline constexpr const char *kLon = "sim/flightmodel/position/longitude";
inline constexpr const char *kElevation = "sim/flightmodel/position/elevation";
} // namespace ref

// The departure field of the benchmark's moves (that of three-hours.flight).
inline constexpr float kFieldLat = 48.7519f;
inline constexpr float kFieldLon = 2.1061f;
inline constexpr float kFieldElevM = 164.0f;

// A fresh temporary folder, made the working folder for the rig's lifetime:
// the plug-in writes RallyeAerien.kml there.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

class Rig {
public:
    // withPlugin false: the stand-in alone, nothing loaded.
    explicit Rig(bool withPlugin = true);
    ~Rig();
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    sim::Simulator &sim() { return *sim_; }
    const std::filesystem::path &folder() const { return folder_.path(); }

    // One frame of the stand-in: the tick (draw phase 35), then the windows.
    void frame() { sim_->runFrame(); }
    // The plug-in's frame tick alone, called as the simulator calls it.
    void tick();
    // One frame without the tick: the windows are drawn and the stand-in
    // empties the record of what the plug-in did since the last frame.
    void frameWithoutTick();

    // The stand-in's data, by name (the test side; not recorded).
    void setTimer(float seconds) { sim_->setFloat(ref::kTimer, seconds); }
    void setRunning(bool running) { sim_->setInt(ref::kTimerRunning, running ? 1 : 0); }
    void setPosition(float lat, float lon, float elevationM);

    // A key-down then its key-up, through the plug-in's key sniffer.
    void keyDown(char c) { sim_->key(c, 8, c); }
    void keyUp(char c) { sim_->key(c, 16, c); }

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

    // The texts the status window drew in the last frame, joined by '|'.
    std::string shown() const;
    // The document's bytes as they are on disk now.
    std::string document() const;

private:
    void expectShown(const char *prefix, const char *move) const;

    Folder folder_;
    std::optional<sim::Simulator> sim_;
};

} // namespace bench
