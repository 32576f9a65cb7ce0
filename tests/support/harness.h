// The scenario-test harness: the rig (tests/rig/) with one fresh stand-in
// simulator per test and the real Navtrak.xpl loaded into it, in a temporary
// working folder of its own, and the history of every frame run.
//
// A test drives it the way the simulator drives the plug-in: it sets data
// references, delivers key, menu and mouse events between frames, runs frames,
// and then reads back what the plug-in did: every data-reference access and
// every box and string drawn (of the last frame or of a span of frames), the
// windows, menus and callbacks it left with the simulator, and the bytes of
// the document it wrote into the working folder. The assertions below report
// the first difference.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "documents.h"
#include "rig.h"
#include "simulator.h"
#include "drawn.h"

namespace navtrak::test {

class Harness {
public:
    struct Options {
        sim::Backend backend = sim::Backend::Modern;
        bool load = true; // load the plug-in at construction
    };

    Harness();
    explicit Harness(Options options);
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    Rig &rig() { return rig_; }
    sim::Simulator &sim() { return rig_.sim(); }
    const std::filesystem::path &folder() const { return rig_.folder(); }

    // Loads the plug-in (start, then enable); a failure throws with the reason.
    void load() { rig_.load(); }
    // Stops the plug-in (disable, stop) as the simulator does at quit.
    void stop() { rig_.stop(); }

    // --- data references (not recorded as plug-in accesses) ----------------
    void setFloat(std::string_view name, float value) { sim().setFloat(name, value); }
    void setInt(std::string_view name, int value) { sim().setInt(name, value); }
    float getFloat(std::string_view name) const { return rig_.sim().getFloat(name); }
    int getInt(std::string_view name) const { return rig_.sim().getInt(name); }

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
    bool key(char character, int flags) { return rig_.key(character, flags); }
    bool keyDown(char character) { return rig_.keyDown(character); }
    bool keyUp(char character) { return rig_.keyUp(character); }
    bool menu(std::string_view item) { return rig_.menu(item); }
    bool start() { return rig_.start(); }
    bool about() { return rig_.about(); }
    bool quit() { return rig_.quit(); }
    bool click(int x, int y, int mouseStatus) { return rig_.click(x, y, mouseStatus); }

    // --- windows ------------------------------------------------------------
    sim::WindowInfo window(int which) const {
        return rig_.window(which);
    } // kAboutWindow or kStatusWindow
    bool aboutVisible() const { return window(kAboutWindow).visible; }
    bool statusVisible() const { return window(kStatusWindow).visible; }

    // --- the document -------------------------------------------------------
    std::filesystem::path documentPath() const { return rig_.documentPath(); }
    bool hasDocument() const;
    std::string document() const { return rig_.document(); } // its bytes; empty if there is none
    std::vector<std::string> documentLines() const { return splitLines(document()); }

    // What the status window drew in the last frame.
    Shown shown() const;

private:
    Rig rig_;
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

// --- documents -------------------------------------------------------------------

// The document parses as well-formed, namespace-well-formed XML (libxml2).
::testing::AssertionResult isWellFormedXml(std::string_view document);
// The document equals the golden file tests/golden/<name>, in which every
// "@ICON_HOST@" stands for the document's icon host (read from its line 14,
// the first icon reference, and required to be a scheme and a host name).
::testing::AssertionResult matchesGolden(std::string_view document, const std::string &name);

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
