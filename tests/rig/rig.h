// The rig every test, fuzzer and benchmark loads the plug-in with: a fresh
// working folder, a fresh stand-in simulator, and the real Navtrak.xpl
// loaded into it as the simulator loads it. Also the names a test drives
// the plug-in by: its data references, its menu, its document, and the home
// field the fault tests, the fuzzers and the benchmarks fly from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "simulator.h"

namespace navtrak::test {

// The data references the plug-in reads, and the two of the preset that the
// tests read back; the stand-in's store has every one.
namespace ref {
inline constexpr const char *kTimer = "sim/time/timer_elapsed_time_sec";
inline constexpr const char *kTimerRunning = "sim/time/timer_is_running_sec";
inline constexpr const char *kLat = "sim/flightmodel/position/latitude";
inline constexpr const char *kLon = "sim/flightmodel/position/longitude";
inline constexpr const char *kElevation = "sim/flightmodel/position/elevation";
inline constexpr const char *kPaused = "sim/time/paused";
inline constexpr const char *kViewExternal = "sim/graphics/view/view_is_external";
inline constexpr const char *kAutopilot = "sim/cockpit/autopilot/autopilot_mode";
inline constexpr const char *kWind = "sim/weather/wind_speed_kt[0]";
inline constexpr const char *kZuluTime = "sim/time/zulu_time_sec";
} // namespace ref

inline constexpr const char *kDocumentName = "RallyeAerien.kml";
inline constexpr const char *kMenuName = "NAVTRAK";
inline constexpr const char *kStartItem = "DEMARRER Navtrak";
inline constexpr const char *kAboutItem = "Au sujet de Navtrak";
inline constexpr const char *kQuitItem = "Quitter";

// The home field (that of flights/rally.flight and bench/three-hours.flight).
inline constexpr float kHomeLat = 48.7519f;
inline constexpr float kHomeLon = 2.1061f;
inline constexpr float kHomeElevation = 164.0f; // metres

// The built plug-in the rig loads.
const char *xplPath();

// A fresh temporary folder, the working folder while it lives; at its end
// the previous working folder comes back and the folder goes, whatever a
// test did to its permissions.
class Folder {
public:
    explicit Folder(std::string_view prefix = "navtrak");
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// The bytes of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path &path);

class Rig {
public:
    struct Options {
        sim::Backend backend = sim::Backend::Modern;
        bool load = true;    // load the plug-in at construction (a failure throws)
        bool atHome = false; // the aircraft on the home field before the load
        // A working folder of the rig's own; without, the current one.
        std::optional<std::string> folder = "navtrak";
    };

    Rig();
    explicit Rig(Options options);
    // The simulator goes first (it stops the plug-in, which closes a
    // document still open), then the folder.
    ~Rig();
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    sim::Simulator &sim() { return *sim_; }
    const sim::Simulator &sim() const { return *sim_; }
    // The working folder the plug-in writes its document in.
    const std::filesystem::path &folder() const { return folder_; }

    // Loads the plug-in (start, then enable): false and the reason in *error
    // when it does not load; load() throws std::runtime_error instead.
    bool tryLoad(std::string *error);
    void load();
    // Disable and stop, as the simulator does at quit.
    void stop() { sim_->stop(); }

    // --- events between frames ----------------------------------------------
    bool menu(std::string_view item) { return sim_->chooseMenu(kMenuName, item); }
    bool start() { return menu(kStartItem); }
    bool about() { return menu(kAboutItem); }
    bool quit() { return menu(kQuitItem); }
    bool key(char character, int flags) { return sim_->key(character, flags, character); }
    bool keyDown(char character) { return key(character, 8); }
    bool keyUp(char character) { return key(character, 16); }
    bool click(int x, int y, int mouseStatus) { return sim_->click(x, y, mouseStatus); }

    // The aircraft where the simulator reports it (elevation in metres).
    void setPosition(float lat, float lon, float elevation);
    void goHome() { setPosition(kHomeLat, kHomeLon, kHomeElevation); }

    // --- what the plug-in left --------------------------------------------------
    // Its live windows in creation order: the About window (0), then the
    // status window (1). After a stop and a new load the stand-in keeps the
    // destroyed ones, which are skipped. Throws if there is no such window.
    sim::WindowInfo window(int which) const;
    std::filesystem::path documentPath() const { return folder_ / kDocumentName; }
    std::string document() const { return readFile(documentPath()); }

private:
    std::optional<Folder> ownFolder_;
    std::filesystem::path folder_;
    std::optional<sim::Simulator> sim_;
};

inline constexpr int kAboutWindow = 0;
inline constexpr int kStatusWindow = 1;

} // namespace navtrak::test
