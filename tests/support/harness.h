// The scenario-test harness: one fresh stand-in simulator per test, with the
// real Navtrak.xpl loaded into it, in a temporary working folder of its own.
//
// A test drives it the way the simulator drives the plug-in: it sets data
// references, delivers key, menu and mouse events between frames, runs frames,
// and then reads back what the plug-in did: every data-reference access and
// every box and string drawn (of the last frame or of a span of frames), the
// windows, menus and callbacks it left with the simulator, and the bytes of
// the document it wrote into the working folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "simulator.h"

namespace navtrak::test {

// The data references the frame tick reads.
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

// The three text colours of the windows, single precision as drawn.
struct Rgb {
    float r, g, b;
};
inline constexpr Rgb kCyan{0.6f, 0.9f, 0.9f};
inline constexpr Rgb kLightRed{0.9f, 0.6f, 0.6f};
inline constexpr Rgb kOrange{0.9f, 0.2f, 0.0f};

// The block the status window drew in a frame, read from its strings.
enum class Shown { Nothing, Ready, Armed, Recording, Landing, Finished };
const char *toString(Shown shown);
inline std::ostream &operator<<(std::ostream &os, Shown shown) { return os << toString(shown); }

// The plug-in's live windows in creation order: the About window first, then
// the status window (Harness::window).
inline constexpr int kAboutWindow = 0;
inline constexpr int kStatusWindow = 1;

class Harness {
public:
    struct Options {
        sim::Backend backend = sim::Backend::Modern;
        bool load = true; // load NAVTRAK_XPL_PATH at construction
    };

    Harness();
    explicit Harness(Options options);
    ~Harness(); // stops the plug-in, goes back to the previous folder, removes the temporary one
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    sim::Simulator &sim() { return *sim_; }
    const std::filesystem::path &folder() const { return folder_; }

    // Loads NAVTRAK_XPL_PATH (start, then enable); a failure throws with the reason.
    void load();
    // Stops the plug-in (disable, stop) as the simulator does at quit.
    void stop();

    // --- data references (not recorded as plug-in accesses) ----------------
    void setFloat(std::string_view name, float value) { sim_->setFloat(name, value); }
    void setInt(std::string_view name, int value) { sim_->setInt(name, value); }
    float getFloat(std::string_view name) const { return sim_->getFloat(name); }
    int getInt(std::string_view name) const { return sim_->getInt(name); }

    // --- frames -------------------------------------------------------------
    const sim::FrameRecord &frame();
    void frames(int count);
    // Runs frames until `done` holds for the frame just run; at most `limit`
    // frames. Returns the number of frames run, or -1 (and a test failure)
    // when the limit was reached first.
    int framesUntil(const std::function<bool(const sim::FrameRecord &)> &done, int limit);
    const sim::FrameRecord &last() const;
    // Every frame run since load, in order.
    const std::vector<sim::FrameRecord> &history() const { return history_; }
    // A span: mark() now, then read what the frames run since then hold.
    std::size_t mark() const { return history_.size(); }
    std::vector<sim::DataAccess> dataSince(std::size_t mark) const;
    std::vector<sim::DrawOp> drawsSince(std::size_t mark) const;

    // --- events between frames ---------------------------------------------
    bool key(char character, int flags) { return sim_->key(character, flags, character); }
    bool keyDown(char character) { return key(character, 8); }
    bool keyUp(char character) { return key(character, 16); }
    bool menu(std::string_view item) { return sim_->chooseMenu(kMenuName, item); }
    bool start() { return menu(kStartItem); }
    bool about() { return menu(kAboutItem); }
    bool quit() { return menu(kQuitItem); }
    bool click(int x, int y, int mouseStatus) { return sim_->click(x, y, mouseStatus); }

    // --- windows ------------------------------------------------------------
    sim::WindowInfo window(int which) const; // kAboutWindow or kStatusWindow
    bool aboutVisible() const { return window(kAboutWindow).visible; }
    bool statusVisible() const { return window(kStatusWindow).visible; }

    // --- the document -------------------------------------------------------
    std::filesystem::path documentPath() const { return folder_ / kDocumentName; }
    bool hasDocument() const;
    std::string document() const; // its bytes; empty if there is none
    std::vector<std::string> documentLines() const;

    // What the status window drew in the last frame.
    Shown shown() const;

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
    std::optional<sim::Simulator> sim_;
    std::vector<sim::FrameRecord> history_;
};

// A test-name suffix for a case: the letters and digits of `what`, every
// other character an underscore. NameByWhat names TEST_P cases by their
// `what` field.
std::string caseName(std::string_view what);
struct NameByWhat {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T> &param) const {
        return caseName(param.param.what);
    }
};

// --- reading frames -----------------------------------------------------------

// The texts of every string drawn, in order.
std::vector<std::string> strings(const sim::FrameRecord &frame);
std::vector<sim::DrawOp> stringsOf(const std::vector<sim::DrawOp> &draws);
Shown shownIn(const sim::FrameRecord &frame);
Shown shownIn(const std::vector<sim::DrawOp> &draws);
// The string drawn at (x, y), if one was.
std::optional<sim::DrawOp> stringAt(const sim::FrameRecord &frame, int x, int y);
// Expected drawing calls: a translucent dark box (left, top, right, bottom)
// and a string in basic font 0 without word wrap.
sim::DrawOp box(int left, int top, int right, int bottom);
sim::DrawOp text(Rgb colour, int x, int y, std::string text);
// The drawing calls are exactly the expected ones, in order, colours compared
// exactly in single precision.
::testing::AssertionResult drawsAre(const std::vector<sim::DrawOp> &actual,
                                    const std::vector<sim::DrawOp> &expected);
// The accesses of one operation on one name.
std::vector<sim::DataAccess> accesses(const std::vector<sim::DataAccess> &data,
                                      sim::DataAccess::Op op, std::string_view name);
const char *toString(sim::DataAccess::Op op);

// One expected data access: an operation on a known data reference.
struct Access {
    sim::DataAccess::Op op;
    std::string name;
    double value = 0.0; // a NaN matches a NaN
};
// actual[from ...] begins with exactly the expected accesses.
::testing::AssertionResult accessesAt(const std::vector<sim::DataAccess> &actual, std::size_t from,
                                      const std::vector<Access> &expected);
std::vector<Access> concat(std::initializer_list<std::vector<Access>> parts);
std::string describe(const sim::DataAccess &access);
std::string describe(const sim::DrawOp &op);

// --- reading documents -----------------------------------------------------------

// Lines without their line feeds; a final line feed ends the last line and
// starts no empty one.
std::vector<std::string> splitLines(std::string_view text);
std::size_t countLines(const std::vector<std::string> &lines, std::string_view line);
std::size_t countPrefixed(const std::vector<std::string> &lines, std::string_view prefix);
std::size_t countOf(std::string_view text, std::string_view piece);

// The document parses as well-formed, namespace-well-formed XML (libxml2).
::testing::AssertionResult isWellFormedXml(std::string_view document);
// The document equals the golden file tests/golden/<name>, in which every
// "@ICON_HOST@" stands for the document's icon host (read from its line 14,
// the first icon reference, and required to be a scheme and a host name).
::testing::AssertionResult matchesGolden(std::string_view document, const std::string &name);
// The icon host of a document, or "" if line 14 is not an icon reference.
std::string iconHost(const std::vector<std::string> &lines);

// An en-route point placemark as the judge reads it.
struct EnRoutePoint {
    std::string code;        // the four digits after <description>
    std::string time;        // after "t="
    std::string seconds;     // after "s="
    std::string height;      // after "H="
    std::string coordinates; // between <coordinates> and </coordinates>
};
// Every en-route point placemark of a document, in order.
std::vector<EnRoutePoint> enRoutePoints(const std::vector<std::string> &lines);
// The name lines of the photo and checkpoint placemarks, in order.
std::vector<std::string> photoNames(const std::vector<std::string> &lines);

// A landing segment: its colour ("blue", "red", "green", or the style
// reference itself when it is none of the three) and its tuple lines.
struct Segment {
    std::string colour;
    std::vector<std::string> tuples;
    bool operator==(const Segment &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Segment &segment);
// Every landing segment of a document, in order; a segment whose closing
// lines are not where they belong is reported as colour "(malformed)".
std::vector<Segment> landingSegments(const std::vector<std::string> &lines);

// The header (97 lines) and the photo styles (40 lines) that begin every document.
inline constexpr std::size_t kHeaderLines = 97;
inline constexpr std::size_t kPhotoStyleLines = 40;
inline constexpr std::size_t kOpeningLines = kHeaderLines + kPhotoStyleLines;

// --- elevations ------------------------------------------------------------------

// The elevation in feet that the tick computes from a single-precision reading
// in metres: widened to double, then times 3.2808 in double.
inline double feetOf(float metres) { return static_cast<double>(metres) * 3.2808; }
// The largest float elevation in metres whose feet are not above `feet`, and
// the smallest whose feet are above it. With readings in single precision the
// feet value of a threshold itself is almost never reachable; these two are
// the closest readings on either side of it.
float metresAtOrBelow(double feet);
float metresAbove(double feet);
// The largest float elevation whose feet are below `feet`, and the smallest
// whose feet are not.
float metresBelow(double feet);
float metresAtOrAbove(double feet);
// Metres for a height in feet above a field elevation in metres, rounded to float.
float metresFor(float fieldMetres, double feetAboveField);

} // namespace navtrak::test
