// The session fuzzer: its input is a sequence of host events, played through
// the stand-in simulator into the real Navtrak.xpl. Menu choices in any
// order, enable, disable, stop and load again, frames with any value in any
// data reference (not-a-number, infinities, huge, negative, denormal), the
// stopwatch jumping back and forth, the aircraft jumping across the return
// box, keys with any byte and flags, mouse events anywhere, and four states
// of the disk. After every step it checks, from outside the plug-in, what
// must always hold, and aborts with a message on the first breach:
//
// - at most one descriptor is open on the document; none outside a session,
//   none once the status window shows the end, one before it; the document
//   is closed only by a frame, quit, disable or stop;
// - a released document begins with the header and photo styles, ends with
//   the trailer, holds it once, is well-formed for libxml2, and its code
//   digits for the external view and the pause never go back from 1 to 0;
//   once released its bytes never change until the next session starts;
// - the phase shown by the status window moves only forward: armed, then
//   recording, then either the end or landing then the end; the landing
//   takes at least three frames unless a disable cut it in its measurement;
//   exactly one block is drawn while a session runs;
// - the plug-in writes only the data references it owns, the stopwatch and
//   the autopilot only with 0, each with its own type's accessor;
// - after quit both windows are hidden and the tick is gone; after stop the
//   process holds as many descriptors as before the plug-in was loaded.
//
// Deterministic per input: every run starts from a fresh simulator, a
// freshly mapped plug-in and an empty working folder.
//
// The input layout is in session_input.h. The plug-in is loaded and driven
// through the rig (tests/rig/), which also holds what the checks read.
#include <link.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "documents.h"
#include "drawn.h"
#include "outside.h"
#include "rig.h"
#include "session_input.h"
#include "simulator.h"

namespace {

namespace fs = std::filesystem;
using namespace navtrak::fuzz;
using navtrak::test::Rig;
using navtrak::test::Shown;
namespace ref = navtrak::test::ref;
namespace rig = navtrak::test;

// A bound on the frames of one input, so that every run ends quickly.
constexpr int kFrameBudget = 40000;

// --- the whole process -----------------------------------------------------------

struct Process {
    std::optional<rig::Folder> workingFolder; // fresh for this process, removed at its exit
    fs::path folder;                          // its path
    std::string opening;                      // header and photo styles, as the plug-in writes them
    std::uintptr_t base = 0;                  // where the plug-in was first mapped
    void *keptMapped = nullptr;
};
Process gProcess;
// NAVTRAK_FUZZ_TRACE=1 prints every step and every change of the phase shown.
const bool gTrace = std::getenv("NAVTRAK_FUZZ_TRACE") != nullptr;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "navtrak session fuzzer: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The load address of the mapped plug-in, or 0.
std::uintptr_t pluginBase() {
    static const std::string kFileName = fs::path(rig::xplPath()).filename().string();
    struct Find {
        std::string_view name;
        std::uintptr_t base = 0;
    } find{kFileName};
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            auto &f = *static_cast<Find *>(data);
            const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (path.size() >= f.name.size() && path.substr(path.size() - f.name.size()) == f.name)
                f.base = info->dlpi_addr;
            return 0;
        },
        &find);
    return find.base;
}

// libFuzzer reads the plug-in's coverage counters after each run and clears
// them before the next: the plug-in must be mapped at those moments, and
// always at the same address. So each run ends with one extra reference on
// the library, taken before the simulator unloads it, and the next run drops
// it before its simulator loads the plug-in afresh.
void keepMapped() {
    gProcess.keptMapped = dlopen(rig::xplPath(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

void releaseMapped() {
    if (gProcess.keptMapped != nullptr)
        dlclose(gProcess.keptMapped);
    gProcess.keptMapped = nullptr;
}

void checkMappedAtBase() {
    const std::uintptr_t base = pluginBase();
    if (gProcess.base == 0)
        gProcess.base = base;
    else if (base != gProcess.base)
        fail("the plug-in was mapped at another address (" + std::to_string(base) + " instead of " +
             std::to_string(gProcess.base) +
             "): libFuzzer's coverage counters for it would be stale; run under setarch -R");
}

fs::path documentPath() { return gProcess.folder / rig::kDocumentName; }

void clearFolder() {
    std::error_code ignored;
    fs::remove_all(documentPath(), ignored);
    for (const fs::directory_entry &entry : fs::directory_iterator(gProcess.folder, ignored))
        fs::remove_all(entry.path(), ignored);
}

void prepareDisk(Disk disk) {
    clearFolder();
    std::error_code error;
    switch (disk) {
    case Disk::Writable: break;
    case Disk::Full: fs::create_symlink("/dev/full", documentPath(), error); break;
    case Disk::Folder: fs::create_directory(documentPath(), error); break;
    case Disk::Dangling:
        fs::create_symlink("/nonexistent-navtrak-folder/RallyeAerien.kml", documentPath(), error);
        break;
    }
    if (error)
        fail("cannot prepare the working folder: " + error.message());
}

// --- reading the input -------------------------------------------------------------

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | byte();
        return w;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A value picked by a selector byte: an entry of the awkward ones, beyond
// them a small whole number (selector - offset), and from `wordFrom` on any
// bit pattern of the next word.
template <class T, std::size_t N>
T pick(Input &in, const T (&awkward)[N], int offset, unsigned wordFrom) {
    const std::uint8_t selector = in.byte();
    if (selector < N)
        return awkward[selector];
    if (selector < wordFrom)
        return static_cast<T>(static_cast<int>(selector) - offset);
    return std::bit_cast<T>(in.word());
}

float floatValue(Input &in) { return pick(in, kFloatValues, 140, 224); }

int intValue(Input &in) { return pick(in, kIntValues, 128, 240); }

// --- one run ------------------------------------------------------------------------

class Run {
public:
    // The rig works in the process's folder, with the aircraft at home.
    Run(Disk disk, sim::Backend backend, float period)
        : disk_(disk), rig_(std::in_place, Rig::Options{backend, false, true, std::nullopt}),
          period_(period) {
        documentOpens_ = disk == Disk::Writable || disk == Disk::Full;
        target_ = disk == Disk::Full ? fs::path("/dev/full") : documentPath();
        floats_ = referencesOf(sim(), sim::DataType::Float);
        ints_ = referencesOf(sim(), sim::DataType::Int);
        baseline_ = rig::openDescriptors();
        load();
    }

    void play(Input &in);
    // Quit what is running, check the last document, stop the plug-in and
    // check that the process got all its descriptors back. The plug-in stays
    // mapped (keepMapped) for libFuzzer to read its counters.
    void finish();

private:
    sim::Simulator &sim() { return rig_->sim(); }

    void note(std::string step) {
        if (gTrace)
            std::fprintf(stderr, "  %s\n", step.c_str());
        if (trace_.size() >= 64)
            trace_.erase(trace_.begin());
        trace_.push_back(std::move(step));
    }
    [[noreturn]] void breach(const std::string &what) {
        std::string message = "invariant broken: " + what + "\n  after these steps (last 64):";
        for (const std::string &step : trace_)
            message += "\n    " + step;
        fail(message);
    }

    // One function per operation (Op), each reading its operands.
    void load();
    void start();
    void quit();
    void about();
    void enable();
    void disable();
    void stopOrLoad();
    void stop();
    void key(Input &in);
    void click(Input &in);
    void setFloat(Input &in);
    void setInt(Input &in);
    void fly(Input &in);
    void stopwatch(Input &in);
    void type(Input &in);
    void message(Input &in);
    void frames(int count);
    void frame();

    // Checks after an event that is not a frame: the document stays as it was.
    void checkUnchanged(const char *event);
    void checkDescriptors(int expected, const char *when);
    void release(const char *how);
    void checkReleasedUnchanged(const char *when);
    void checkWindowsAfterQuit();

    Disk disk_;
    std::optional<Rig> rig_;
    float period_;
    bool documentOpens_ = true;
    fs::path target_;
    std::vector<std::string> floats_, ints_;
    int baseline_ = 0;
    int framesRun_ = 0;
    std::vector<std::string> trace_;

    // The menu's state as the plug-in's flags hold it.
    bool session_ = false;
    // Within a session: the document's state and the phase shown.
    bool released_ = false;
    std::string releasedBytes_;
    bool seenFrame_ = false;
    Shown shown_ = Shown::Armed;
    int landingFrames_ = 0;
    bool disabledSinceFrame_ = false;
};

void Run::load() {
    std::string error;
    if (!rig_->tryLoad(&error))
        breach("the plug-in does not load: " + error);
    checkMappedAtBase();
    session_ = false;
    note("load");
}

void Run::checkDescriptors(int expected, const char *when) {
    const int open = rig::descriptorsOn(target_);
    if (open > 1)
        breach(std::to_string(open) + " descriptors are open on the document " + when);
    if (open != expected)
        breach(std::string("the document is ") + (open == 0 ? "closed" : "open") + " " + when +
               (expected == 0 ? " (it should be closed)" : " (it should be open)"));
}

void Run::checkReleasedUnchanged(const char *when) {
    if (!released_ || disk_ != Disk::Writable)
        return;
    if (rig::readFile(documentPath()) != releasedBytes_)
        breach(std::string("the finished document changed ") + when);
}

// The document has just been closed by `how`: judge it and keep its bytes.
void Run::release(const char *how) {
    released_ = true;
    if (disk_ != Disk::Writable)
        return;
    releasedBytes_ = rig::readFile(documentPath());
    if (gTrace)
        std::fprintf(
            stderr,
            "  == document released by %s: %zu bytes, %zu en-route points, %zu landing segments\n",
            how, releasedBytes_.size(), rig::enRouteCodes(releasedBytes_).size(),
            rig::countOf(releasedBytes_, "<LineString>"));
    if (std::string problem = rig::documentProblems(releasedBytes_, gProcess.opening);
        !problem.empty())
        breach(std::string("the document released by ") + how + ": " + problem);
}

void Run::checkUnchanged(const char *event) {
    const bool open = sim().loaded() && session_ && documentOpens_ && !released_;
    checkDescriptors(open ? 1 : 0, (std::string("after ") + event).c_str());
    checkReleasedUnchanged((std::string("after ") + event).c_str());
}

void Run::checkWindowsAfterQuit() {
    for (const sim::WindowInfo &w : sim().windows())
        if (w.alive && w.visible)
            breach("window " + std::to_string(w.id) + " is still visible after quit");
    if (!sim().drawCallbacks().empty())
        breach("a draw callback is still registered after quit");
}

void Run::start() {
    note("menu start");
    const bool starts = sim().loaded() && !session_;
    if (starts)
        checkReleasedUnchanged("before the next session start");
    rig_->start();
    if (!starts) {
        checkUnchanged("a start during a session");
        return;
    }
    session_ = true;
    released_ = false;
    releasedBytes_.clear();
    seenFrame_ = false;
    shown_ = Shown::Armed;
    landingFrames_ = 0;
    disabledSinceFrame_ = false;
    checkDescriptors(documentOpens_ ? 1 : 0, "after a session start");
    if (!rig_->window(rig::kStatusWindow).visible)
        breach("the status window is not visible after a session start");
}

void Run::quit() {
    note("menu quit");
    const bool ends = sim().loaded() && session_;
    rig_->quit();
    if (!ends) {
        checkUnchanged("a quit without a session");
        return;
    }
    session_ = false;
    checkDescriptors(0, "after quit");
    if (released_)
        checkReleasedUnchanged("by quit after the end");
    else
        release("quit");
    checkWindowsAfterQuit();
}

void Run::disable() {
    note("disable");
    const bool calls = sim().loaded() && sim().enabled();
    sim().disable();
    if (!calls || !session_ || released_) {
        checkUnchanged("disable");
        return;
    }
    // The phase now is the one the last frame showed (armed before any).
    disabledSinceFrame_ = true;
    const bool ends =
        shown_ == Shown::Recording || (shown_ == Shown::Landing && landingFrames_ == 2);
    const bool mayEnd = ends || (shown_ == Shown::Landing && landingFrames_ > 2);
    if (!documentOpens_) {
        checkUnchanged("disable without a document");
        if (ends)
            released_ = true;
        return;
    }
    const int open = rig::descriptorsOn(target_);
    if (open > 1)
        breach("more than one descriptor on the document after disable");
    if (open == 0 && !mayEnd)
        breach(std::string("disable closed the document while the phase shown is ") +
               rig::toString(shown_) + (shown_ == Shown::Landing ? " (its start frame)" : ""));
    if (open == 1 && ends)
        breach(std::string("disable left the document open while the phase shown is ") +
               rig::toString(shown_));
    if (open == 0)
        release("disable");
}

void Run::stop() {
    note("stop");
    const bool hadDocument = session_ && !released_;
    sim().stop();
    session_ = false;
    checkDescriptors(0, "after stop");
    if (hadDocument)
        release("stop");
    else
        checkReleasedUnchanged("by stop");
    const int open = rig::openDescriptors();
    if (open != baseline_)
        breach("after stop the process holds " + std::to_string(open) + " descriptors, " +
               std::to_string(baseline_) + " before the plug-in was loaded");
}

void Run::frame() {
    // The stopwatch runs as the simulator's does: while its flag is set and
    // the simulator is not paused.
    if (sim().getInt(ref::kTimerRunning) != 0 && sim().getInt(ref::kPaused) == 0)
        sim().setFloat(ref::kTimer, sim().getFloat(ref::kTimer) + period_);
    const sim::FrameRecord &record = sim().runFrame();
    ++framesRun_;
    if (std::string problem = rig::accessProblems(sim(), record); !problem.empty())
        breach(problem);
    const rig::StatusView view = rig::statusIn(record);
    if (!view.odd.empty())
        breach("the status window drew \"" + view.odd + "\"");
    if (!sim().loaded() || !session_) {
        if (view.blocks != 0 || view.ready)
            breach("the status window drew without a session");
        return;
    }
    if (view.blocks > 1)
        breach(std::to_string(view.blocks) + " phase blocks drawn in one frame");

    const Shown before = shown_;
    const Shown now = view.phase();
    if (seenFrame_) {
        bool allowed = false;
        switch (before) {
        case Shown::Armed: allowed = now == Shown::Armed || now == Shown::Recording; break;
        case Shown::Recording: allowed = now != Shown::Armed; break;
        case Shown::Landing: allowed = now == Shown::Landing || now == Shown::Finished; break;
        case Shown::Finished: allowed = now == Shown::Finished; break;
        default: break; // a phase is never shown as nothing or ready
        }
        if (!allowed)
            breach(std::string("the phase went from ") + rig::toString(before) + " to " +
                   rig::toString(now));
        if (before == Shown::Landing && now == Shown::Finished) {
            if (landingFrames_ < 2)
                breach("the landing ended after its start frame");
            if (landingFrames_ == 2 && !disabledSinceFrame_)
                breach("the landing ended one frame after its start without a disable");
        }
    } else if (now == Shown::Landing || now == Shown::Finished) {
        breach(std::string("the first frame of a session shows ") + rig::toString(now));
    }
    landingFrames_ =
        now == Shown::Landing ? (before == Shown::Landing ? landingFrames_ + 1 : 1) : 0;
    if (now == Shown::Landing && landingFrames_ == 2 && view.countdown > 30)
        breach("the landing countdown starts at " + std::to_string(view.countdown));
    if (gTrace && (now != before || !seenFrame_))
        std::fprintf(stderr, "  -> frame %d shows %s\n", framesRun_, rig::toString(now));
    seenFrame_ = true;
    shown_ = now;
    disabledSinceFrame_ = false;

    // Cheap every frame: a finished document shows the end, and its bytes
    // stay as they are.
    if (released_ && now != Shown::Finished)
        breach(std::string("the document was finished but the phase shown is ") +
               rig::toString(now));
    if (released_ && disk_ == Disk::Writable) {
        struct stat st {};
        if (stat(documentPath().c_str(), &st) != 0 ||
            static_cast<std::size_t>(st.st_size) != releasedBytes_.size())
            breach("the finished document changed size after a frame");
    }
    if (!documentOpens_) {
        if (now == Shown::Finished)
            released_ = true;
        return;
    }
    // The document's descriptor, at every change of the phase shown.
    if (now != before || framesRun_ % 256 == 0) {
        const int open = rig::descriptorsOn(target_);
        if (open > 1)
            breach("more than one descriptor on the document");
        if (now == Shown::Finished) {
            if (open != 0)
                breach("the status window shows the end but the document is still open");
            if (!released_)
                release("the frame tick");
        } else if (open != 1) {
            breach(std::string("the document is closed while the phase shown is ") +
                   rig::toString(now));
        }
    }
}

void Run::frames(int count) {
    for (int i = 0; i < count && framesRun_ < kFrameBudget; ++i)
        frame();
}

void Run::play(Input &in) {
    while (!in.empty() && framesRun_ < kFrameBudget) {
        const auto op = static_cast<Op>(in.byte() % kOpCount);
        if (!sim().loaded() && op != Op::StopOrLoad) {
            // Without a plug-in the events reach nothing; the frames still run.
            frames(1);
            continue;
        }
        switch (op) {
        case Op::Start: start(); break;
        case Op::Quit: quit(); break;
        case Op::About: about(); break;
        case Op::Enable: enable(); break;
        case Op::Disable: disable(); break;
        case Op::StopOrLoad: stopOrLoad(); break;
        case Op::Key: key(in); break;
        case Op::Click: click(in); break;
        case Op::SetFloat: setFloat(in); break;
        case Op::SetInt: setInt(in); break;
        case Op::Frames: {
            const int count = in.byte() + 1;
            note("frames " + std::to_string(count));
            frames(count);
            break;
        }
        case Op::Fly: fly(in); break;
        case Op::Stopwatch: stopwatch(in); break;
        case Op::Type: type(in); break;
        case Op::LongFrames: {
            const int count = (in.byte() + 1) * 16;
            note("frames " + std::to_string(count));
            frames(count);
            break;
        }
        case Op::Message: message(in); break;
        }
    }
}

void Run::about() {
    note("menu about");
    rig_->about();
    checkUnchanged("about");
}

void Run::enable() {
    note("enable");
    sim().enable();
    checkUnchanged("enable");
}

void Run::stopOrLoad() {
    if (sim().loaded())
        stop();
    else
        load();
}

void Run::key(Input &in) {
    const char c = static_cast<char>(in.byte());
    const std::uint8_t f = in.byte();
    const int flags = f < 248 ? kKeyFlags[f % 8] : static_cast<int>(in.word());
    const char virtualKey = static_cast<char>(in.byte());
    note("key " + std::to_string(static_cast<unsigned char>(c)) + " flags " +
         std::to_string(flags));
    sim().key(c, flags, virtualKey);
    checkUnchanged("a key");
}

void Run::click(Input &in) {
    int x = 0, y = 0;
    switch (static_cast<ClickAt>(in.byte() % 4)) {
    case ClickAt::About:
        x = 10 + in.byte() * 4;
        y = 10 + in.byte() * 4;
        break;
    case ClickAt::Status:
        x = 10 + in.byte() % 81;
        y = 2 + in.byte() % 29;
        break;
    case ClickAt::Anywhere:
        x = in.byte() * 5;
        y = in.byte() * 4;
        break;
    case ClickAt::AnyWord:
        x = static_cast<int>(in.word());
        y = static_cast<int>(in.word());
        break;
    }
    const std::uint8_t s = in.byte();
    const int status = s < 250 ? s % 5 : static_cast<int>(in.word());
    note("click " + std::to_string(x) + "," + std::to_string(y) + " status " +
         std::to_string(status));
    sim().click(x, y, status);
    checkUnchanged("a click");
}

void Run::setFloat(Input &in) {
    const std::string &name = floats_[in.byte() % floats_.size()];
    const float value = floatValue(in);
    note("set " + name + " " + std::to_string(value));
    sim().setFloat(name, value);
}

void Run::setInt(Input &in) {
    const std::string &name = ints_[in.byte() % ints_.size()];
    const int value = intValue(in);
    note("set " + name + " " + std::to_string(value));
    sim().setInt(name, value);
}

// The aircraft jumps: above and below the thresholds that count, across the
// return box, onto the runway.
void Run::fly(Input &in) {
    using rig::kHomeElevation;
    using rig::kHomeLat;
    using rig::kHomeLon;
    const int kind = in.byte() % 10;
    note(std::string("fly ") + kFlyNames[kind]);
    float lat = sim().getFloat(ref::kLat), lon = sim().getFloat(ref::kLon);
    float elevation = sim().getFloat(ref::kElevation);
    switch (static_cast<FlyTo>(kind)) {
    case FlyTo::TakeOff: elevation = kHomeElevation + 100.0f; break;
    case FlyTo::High: elevation = kHomeElevation + 600.0f; break;
    case FlyTo::LowPass: elevation = kHomeElevation + 50.0f; break;
    case FlyTo::FarAway:
        lat = kHomeLat + 0.2f;
        lon = kHomeLon + 0.3f;
        break;
    case FlyTo::HomeLow:
        lat = kHomeLat;
        lon = kHomeLon;
        elevation = kHomeElevation + 2.0f;
        break;
    case FlyTo::OnTheGround:
        lat = kHomeLat;
        lon = kHomeLon;
        elevation = kHomeElevation;
        break;
    case FlyTo::Bounce: elevation = kHomeElevation + 0.2f; break;
    case FlyTo::BoxEdge:
        lat = kHomeLat + 0.015f;
        lon = kHomeLon - 0.025f;
        break;
    case FlyTo::BoxOutside:
        lat = kHomeLat - 0.0151f;
        lon = kHomeLon + 0.0251f;
        break;
    case FlyTo::At082: elevation = kHomeElevation + 0.25f; break;
    }
    rig_->setPosition(lat, lon, elevation);
}

void Run::stopwatch(Input &in) {
    const float timer = sim().getFloat(ref::kTimer);
    switch (static_cast<StopwatchOp>(in.byte() % 8)) {
    case StopwatchOp::Start:
        note("stopwatch start");
        sim().setInt(ref::kTimerRunning, 1);
        break;
    case StopwatchOp::Stop:
        note("stopwatch stop");
        sim().setInt(ref::kTimerRunning, 0);
        break;
    case StopwatchOp::Reset:
        note("stopwatch reset");
        sim().setFloat(ref::kTimer, 0.0f);
        break;
    case StopwatchOp::Back: {
        const int back = in.byte();
        note("stopwatch back " + std::to_string(back) + " s");
        sim().setFloat(ref::kTimer, timer - static_cast<float>(back));
        break;
    }
    case StopwatchOp::Ahead: {
        const int ahead = in.byte();
        note("stopwatch ahead " + std::to_string(ahead) + " s");
        sim().setFloat(ref::kTimer, timer + static_cast<float>(ahead));
        break;
    }
    case StopwatchOp::At: {
        const float value = floatValue(in);
        note("stopwatch at " + std::to_string(value));
        sim().setFloat(ref::kTimer, value);
        break;
    }
    case StopwatchOp::Flag: {
        const int value = intValue(in);
        note("stopwatch flag " + std::to_string(value));
        sim().setInt(ref::kTimerRunning, value);
        break;
    }
    case StopwatchOp::Period:
        period_ = kPeriods[in.byte() % 8];
        note("frame period " + std::to_string(period_));
        break;
    }
}

// A whole entry typed as the pilot types it: two digits then 0, each key
// held for the 18 frames the entry needs.
void Run::type(Input &in) {
    const char keys[3] = {static_cast<char>('1' + in.byte() % 9),
                          static_cast<char>('1' + in.byte() % 9), '0'};
    note(std::string("type ") + keys[0] + keys[1] + keys[2]);
    for (char k : keys) {
        if (!sim().loaded())
            break;
        sim().key(k, 8, k);
        frames(18);
    }
}

void Run::message(Input &in) {
    if (in.byte() == 0xFF) {
        note("every data reference forgotten");
        sim().forgetAllData();
        return;
    }
    const int sender = static_cast<int>(in.word());
    const int message = static_cast<int>(in.word());
    note("message " + std::to_string(sender) + " " + std::to_string(message));
    sim().sendMessage(sender, message, nullptr);
    checkUnchanged("a message");
}

void Run::finish() {
    if (!sim().loaded())
        load();
    if (session_)
        quit();
    frame();
    // One reference more, so that stop's unload leaves the library mapped.
    keepMapped();
    stop();
    rig_.reset();
    if (rig::descriptorsOn(target_) != 0)
        fail("the document is open after the simulator went away");
}

// The header and photo styles the plug-in writes, from one plain session.
std::string referenceOpening() {
    prepareDisk(Disk::Writable);
    Rig reference(Rig::Options{sim::Backend::Modern, false, false, std::nullopt});
    std::string error;
    if (!reference.tryLoad(&error))
        fail("cannot load " + std::string(rig::xplPath()) + ": " + error);
    checkMappedAtBase();
    reference.start();
    reference.quit();
    const std::string document = rig::readFile(documentPath());
    if (std::string problem = rig::documentProblems(document, {}); !problem.empty())
        fail("the reference session's document: " + problem);
    keepMapped();
    reference.stop();
    return document.substr(0, document.size() - rig::kTrailer.size());
}

// The fuzzer works in a temporary folder of its own, and libFuzzer reads
// its arguments after this initialisation: paths given relative to the
// folder the fuzzer was started from are made absolute, and crash inputs go
// to that folder unless -artifact_prefix says otherwise.
void absoluteArguments(int *argc, char ***argv) {
    static std::vector<std::string> texts;
    static std::vector<char *> pointers;
    const fs::path from = fs::current_path();
    auto absolute = [&](std::string_view path) {
        return path.empty() || path[0] == '/' ? std::string(path) : (from / path).string();
    };
    bool prefixGiven = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i > 0 && !arg.empty() && arg[0] != '-') {
            arg = absolute(arg);
        } else {
            for (std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
                if (arg.rfind(flag, 0) == 0) {
                    prefixGiven = prefixGiven || flag != "-dict=";
                    const std::string value = arg.substr(flag.size());
                    arg = std::string(flag) + absolute(value);
                }
            }
        }
        texts.push_back(arg);
    }
    if (!prefixGiven && !texts.empty())
        texts.insert(texts.begin() + 1, "-artifact_prefix=" + from.string() + "/");
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(texts.size());
    *argv = pointers.data();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    if (argc != nullptr && argv != nullptr)
        absoluteArguments(argc, argv);
    try {
        gProcess.workingFolder.emplace("navtrak-fuzz");
    } catch (const std::exception &error) {
        fail(error.what());
    }
    gProcess.folder = gProcess.workingFolder->path();
    gProcess.opening = referenceOpening();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t config = in.byte();
    const float period = kPeriods[in.byte() % 8];
    const sim::Backend backend = (config & 1) != 0 ? sim::Backend::Legacy : sim::Backend::Modern;
    const Disk disk = kDisks[(config >> 1) & 7];

    releaseMapped();
    prepareDisk(disk);
    Run run(disk, backend, period);
    run.play(in);
    run.finish();
    return 0;
}
