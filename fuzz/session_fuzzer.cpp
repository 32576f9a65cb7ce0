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
// Input layout: byte 0 picks the back end (bit 0) and the disk (bits 1-3:
// 0-4 writable, 5 a link to /dev/full, 6 a folder in the document's place,
// 7 a link into a folder that does not exist); byte 1 picks the frame
// period; then one operation per opcode byte (opcode % 16), each reading
// the operand bytes it needs. Missing bytes read as 0.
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
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "observer.h"
#include "simulator.h"

#ifndef NAVTRAK_XPL_PATH
#error "NAVTRAK_XPL_PATH must name the built Navtrak.xpl"
#endif

namespace {

namespace fs = std::filesystem;
namespace ob = navtrak::observe;
using ob::Shown;

constexpr const char *kXpl = NAVTRAK_XPL_PATH;
constexpr const char *kMenu = "NAVTRAK";
constexpr const char *kTimer = "sim/time/timer_elapsed_time_sec";
constexpr const char *kTimerRunning = "sim/time/timer_is_running_sec";
constexpr const char *kLat = "sim/flightmodel/position/latitude";
constexpr const char *kLon = "sim/flightmodel/position/longitude";
constexpr const char *kElevation = "sim/flightmodel/position/elevation";
constexpr const char *kPaused = "sim/time/paused";

// The field the flights start from, and a bound on the frames of one input
// so that every run ends quickly.
constexpr float kHomeLat = 48.7519f;
constexpr float kHomeLon = 2.1061f;
constexpr float kHomeElevation = 164.0f;
constexpr int kFrameBudget = 40000;

enum class Disk { Writable, Full, Folder, Dangling };

// --- the whole process -----------------------------------------------------------

struct Process {
    fs::path folder;        // the working folder, fresh for this process
    std::string opening;    // header and photo styles, as the plug-in writes them
    std::uintptr_t base = 0; // where the plug-in was first mapped
    void *keptMapped = nullptr;
};
Process gProcess;
// NAVTRAK_FUZZ_TRACE=1 prints every step and every change of the phase shown.
const bool gTrace = std::getenv("NAVTRAK_FUZZ_TRACE") != nullptr;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "navtrak session fuzzer: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The load address of the mapped plug-in, or 0.
std::uintptr_t pluginBase()
{
    static const std::string kFileName = fs::path(kXpl).filename().string();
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
void keepMapped()
{
    gProcess.keptMapped = dlopen(kXpl, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

void releaseMapped()
{
    if (gProcess.keptMapped != nullptr)
        dlclose(gProcess.keptMapped);
    gProcess.keptMapped = nullptr;
}

void checkMappedAtBase()
{
    const std::uintptr_t base = pluginBase();
    if (gProcess.base == 0)
        gProcess.base = base;
    else if (base != gProcess.base)
        fail("the plug-in was mapped at another address (" + std::to_string(base) + " instead of " +
             std::to_string(gProcess.base) +
             "): libFuzzer's coverage counters for it would be stale; run under setarch -R");
}

std::size_t occurrences(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

fs::path documentPath()
{
    return gProcess.folder / ob::kDocumentName;
}

void clearFolder()
{
    std::error_code ignored;
    fs::remove_all(documentPath(), ignored);
    for (const fs::directory_entry &entry : fs::directory_iterator(gProcess.folder, ignored))
        fs::remove_all(entry.path(), ignored);
}

void prepareDisk(Disk disk)
{
    clearFolder();
    std::error_code error;
    switch (disk) {
    case Disk::Writable:
        break;
    case Disk::Full:
        fs::create_symlink("/dev/full", documentPath(), error);
        break;
    case Disk::Folder:
        fs::create_directory(documentPath(), error);
        break;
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
    std::uint32_t word()
    {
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

// Values a simulator can report, the awkward ones first; beyond the table,
// small whole numbers, then any bit pattern.
float floatValue(Input &in)
{
    static const float kSpecial[] = {
        0.0f, -0.0f, 0.2f, 0.19999999f, 1.0f, -1.0f, 0.5f, 6.0f, 5.9999995f, 30.0f,
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), FLT_MAX,
        -FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(), 2147483648.0f, -2147483904.0f, 2147483520.0f,
        -2147483648.0f, 1e10f, -1e10f, 0.005f, 0.004999f, 1e-30f};
    constexpr unsigned kCount = sizeof kSpecial / sizeof kSpecial[0];
    const std::uint8_t selector = in.byte();
    if (selector < kCount)
        return kSpecial[selector];
    if (selector < 224)
        return static_cast<float>(static_cast<int>(selector) - 140);
    return std::bit_cast<float>(in.word());
}

int intValue(Input &in)
{
    static const int kSpecial[] = {0, 1, 2, -1, 8, 16, INT_MAX, INT_MIN, 3, 255};
    constexpr unsigned kCount = sizeof kSpecial / sizeof kSpecial[0];
    const std::uint8_t selector = in.byte();
    if (selector < kCount)
        return kSpecial[selector];
    if (selector < 240)
        return static_cast<int>(selector) - 128;
    return static_cast<int>(in.word());
}

// --- one run ------------------------------------------------------------------------

class Run {
public:
    Run(Disk disk, sim::Backend backend, float period)
        : disk_(disk), simulator_(std::make_unique<sim::Simulator>(backend)), period_(period)
    {
        documentOpens_ = disk == Disk::Writable || disk == Disk::Full;
        target_ = disk == Disk::Full ? fs::path("/dev/full") : documentPath();
        for (const std::string &name : simulator_->dataNames())
            (simulator_->dataType(name) == sim::DataType::Float ? floats_ : ints_).push_back(name);
        simulator_->setFloat(kLat, kHomeLat);
        simulator_->setFloat(kLon, kHomeLon);
        simulator_->setFloat(kElevation, kHomeElevation);
        baseline_ = ob::openDescriptors();
        load();
    }

    void play(Input &in);
    // Quit what is running, check the last document, stop the plug-in and
    // check that the process got all its descriptors back. The plug-in stays
    // mapped (keepMapped) for libFuzzer to read its counters.
    void finish();

private:
    sim::Simulator &sim() { return *simulator_; }

    void note(std::string step)
    {
        if (gTrace)
            std::fprintf(stderr, "  %s\n", step.c_str());
        if (trace_.size() >= 64)
            trace_.erase(trace_.begin());
        trace_.push_back(std::move(step));
    }
    [[noreturn]] void breach(const std::string &what)
    {
        std::string message = "invariant broken: " + what + "\n  after these steps (last 64):";
        for (const std::string &step : trace_)
            message += "\n    " + step;
        fail(message);
    }

    void load();
    void start();
    void quit();
    void stop();
    void disable();
    void frames(int count);
    void frame();

    // Checks after an event that is not a frame: the document stays as it was.
    void checkUnchanged(const char *event);
    void checkDescriptors(int expected, const char *when);
    void release(const char *how);
    void checkReleasedUnchanged(const char *when);
    void checkWindowsAfterQuit();

    Disk disk_;
    std::unique_ptr<sim::Simulator> simulator_;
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

void Run::load()
{
    std::string error;
    if (!sim().load(kXpl, &error))
        breach("the plug-in does not load: " + error);
    checkMappedAtBase();
    session_ = false;
    note("load");
}

void Run::checkDescriptors(int expected, const char *when)
{
    const int open = ob::descriptorsOn(target_);
    if (open > 1)
        breach(std::to_string(open) + " descriptors are open on the document " + when);
    if (open != expected)
        breach(std::string("the document is ") + (open == 0 ? "closed" : "open") + " " + when +
               (expected == 0 ? " (it should be closed)" : " (it should be open)"));
}

void Run::checkReleasedUnchanged(const char *when)
{
    if (!released_ || disk_ != Disk::Writable)
        return;
    if (ob::readFile(documentPath()) != releasedBytes_)
        breach(std::string("the finished document changed ") + when);
}

// The document has just been closed by `how`: judge it and keep its bytes.
void Run::release(const char *how)
{
    released_ = true;
    if (disk_ != Disk::Writable)
        return;
    releasedBytes_ = ob::readFile(documentPath());
    if (gTrace)
        std::fprintf(stderr, "  == document released by %s: %zu bytes, %zu en-route points, %zu landing segments\n",
                     how, releasedBytes_.size(), ob::enRouteCodes(releasedBytes_).size(),
                     occurrences(releasedBytes_, "<LineString>"));
    if (std::string problem = ob::documentProblems(releasedBytes_, gProcess.opening); !problem.empty())
        breach(std::string("the document released by ") + how + ": " + problem);
}

void Run::checkUnchanged(const char *event)
{
    const bool open = sim().loaded() && session_ && documentOpens_ && !released_;
    checkDescriptors(open ? 1 : 0, (std::string("after ") + event).c_str());
    checkReleasedUnchanged((std::string("after ") + event).c_str());
}

void Run::checkWindowsAfterQuit()
{
    for (const sim::WindowInfo &w : sim().windows())
        if (w.alive && w.visible)
            breach("window " + std::to_string(w.id) + " is still visible after quit");
    if (!sim().drawCallbacks().empty())
        breach("a draw callback is still registered after quit");
}

void Run::start()
{
    note("menu start");
    const bool starts = sim().loaded() && !session_;
    if (starts)
        checkReleasedUnchanged("before the next session start");
    sim().chooseMenu(kMenu, "DEMARRER Navtrak");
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
    bool statusVisible = false;
    for (const sim::WindowInfo &w : sim().windows())
        if (w.alive && w.visible)
            statusVisible = statusVisible || (w.top - w.bottom < 100);
    if (!statusVisible)
        breach("the status window is not visible after a session start");
}

void Run::quit()
{
    note("menu quit");
    const bool ends = sim().loaded() && session_;
    sim().chooseMenu(kMenu, "Quitter");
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

void Run::disable()
{
    note("disable");
    const bool calls = sim().loaded() && sim().enabled();
    sim().disable();
    if (!calls || !session_ || released_) {
        checkUnchanged("disable");
        return;
    }
    // The phase now is the one the last frame showed (armed before any).
    disabledSinceFrame_ = true;
    const bool ends = shown_ == Shown::Recording || (shown_ == Shown::Landing && landingFrames_ == 2);
    const bool mayEnd = ends || (shown_ == Shown::Landing && landingFrames_ > 2);
    if (!documentOpens_) {
        checkUnchanged("disable without a document");
        if (ends)
            released_ = true;
        return;
    }
    const int open = ob::descriptorsOn(target_);
    if (open > 1)
        breach("more than one descriptor on the document after disable");
    if (open == 0 && !mayEnd)
        breach(std::string("disable closed the document while the phase shown is ") +
               ob::toString(shown_) + (shown_ == Shown::Landing ? " (its start frame)" : ""));
    if (open == 1 && ends)
        breach(std::string("disable left the document open while the phase shown is ") +
               ob::toString(shown_));
    if (open == 0)
        release("disable");
}

void Run::stop()
{
    note("stop");
    const bool hadDocument = session_ && !released_;
    sim().stop();
    session_ = false;
    checkDescriptors(0, "after stop");
    if (hadDocument)
        release("stop");
    else
        checkReleasedUnchanged("by stop");
    const int open = ob::openDescriptors();
    if (open != baseline_)
        breach("after stop the process holds " + std::to_string(open) + " descriptors, " +
               std::to_string(baseline_) + " before the plug-in was loaded");
}

void Run::frame()
{
    // The stopwatch runs as the simulator's does: while its flag is set and
    // the simulator is not paused.
    if (sim().getInt(kTimerRunning) != 0 && sim().getInt(kPaused) == 0)
        sim().setFloat(kTimer, sim().getFloat(kTimer) + period_);
    const sim::FrameRecord &record = sim().runFrame();
    ++framesRun_;
    if (std::string problem = ob::accessProblems(sim(), record); !problem.empty())
        breach(problem);
    const ob::StatusView view = ob::statusIn(record);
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
    const Shown now = view.shown;
    if (seenFrame_) {
        bool allowed = false;
        switch (before) {
        case Shown::Armed: allowed = now == Shown::Armed || now == Shown::Recording; break;
        case Shown::Recording: allowed = now != Shown::Armed; break;
        case Shown::Landing: allowed = now == Shown::Landing || now == Shown::Finished; break;
        case Shown::Finished: allowed = now == Shown::Finished; break;
        }
        if (!allowed)
            breach(std::string("the phase went from ") + ob::toString(before) + " to " +
                   ob::toString(now));
        if (before == Shown::Landing && now == Shown::Finished) {
            if (landingFrames_ < 2)
                breach("the landing ended after its start frame");
            if (landingFrames_ == 2 && !disabledSinceFrame_)
                breach("the landing ended one frame after its start without a disable");
        }
    } else if (now == Shown::Landing || now == Shown::Finished) {
        breach(std::string("the first frame of a session shows ") + ob::toString(now));
    }
    landingFrames_ = now == Shown::Landing ? (before == Shown::Landing ? landingFrames_ + 1 : 1) : 0;
    if (now == Shown::Landing && landingFrames_ == 2 && view.countdown > 30)
        breach("the landing countdown starts at " + std::to_string(view.countdown));
    if (gTrace && (now != before || !seenFrame_))
        std::fprintf(stderr, "  -> frame %d shows %s\n", framesRun_, ob::toString(now));
    seenFrame_ = true;
    shown_ = now;
    disabledSinceFrame_ = false;

    // Cheap every frame: a finished document shows the end, and its bytes
    // stay as they are.
    if (released_ && now != Shown::Finished)
        breach(std::string("the document was finished but the phase shown is ") + ob::toString(now));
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
        const int open = ob::descriptorsOn(target_);
        if (open > 1)
            breach("more than one descriptor on the document");
        if (now == Shown::Finished) {
            if (open != 0)
                breach("the status window shows the end but the document is still open");
            if (!released_)
                release("the frame tick");
        } else if (open != 1) {
            breach(std::string("the document is closed while the phase shown is ") + ob::toString(now));
        }
    }
}

void Run::frames(int count)
{
    for (int i = 0; i < count && framesRun_ < kFrameBudget; ++i)
        frame();
}

void Run::play(Input &in)
{
    while (!in.empty() && framesRun_ < kFrameBudget) {
        const int op = in.byte() % 16;
        if (!sim().loaded() && op != 5) {
            // Without a plug-in the events reach nothing; the frames still run.
            frames(1);
            continue;
        }
        switch (op) {
        case 0:
            start();
            break;
        case 1:
            quit();
            break;
        case 2:
            note("menu about");
            sim().chooseMenu(kMenu, "Au sujet de Navtrak");
            checkUnchanged("about");
            break;
        case 3:
            note("enable");
            sim().enable();
            checkUnchanged("enable");
            break;
        case 4:
            disable();
            break;
        case 5:
            if (sim().loaded())
                stop();
            else
                load();
            break;
        case 6: {
            const char c = static_cast<char>(in.byte());
            const std::uint8_t f = in.byte();
            static const int kFlags[] = {8, 16, 0, 9, 10, 12, 24, 1};
            const int flags = f < 248 ? kFlags[f % 8] : static_cast<int>(in.word());
            const char virtualKey = static_cast<char>(in.byte());
            note("key " + std::to_string(static_cast<unsigned char>(c)) + " flags " +
                 std::to_string(flags));
            sim().key(c, flags, virtualKey);
            checkUnchanged("a key");
            break;
        }
        case 7: {
            const int where = in.byte() % 4;
            int x = 0, y = 0;
            switch (where) {
            case 0: x = 10 + in.byte() * 4; y = 10 + in.byte() * 4; break;  // the About window
            case 1: x = 10 + in.byte() % 81; y = 2 + in.byte() % 29; break; // the status window
            case 2: x = in.byte() * 5; y = in.byte() * 4; break;            // anywhere
            default: x = static_cast<int>(in.word()); y = static_cast<int>(in.word()); break;
            }
            const std::uint8_t s = in.byte();
            const int status = s < 250 ? s % 5 : static_cast<int>(in.word());
            note("click " + std::to_string(x) + "," + std::to_string(y) + " status " +
                 std::to_string(status));
            sim().click(x, y, status);
            checkUnchanged("a click");
            break;
        }
        case 8: {
            const std::string &name = floats_[in.byte() % floats_.size()];
            const float value = floatValue(in);
            note("set " + name + " " + std::to_string(value));
            sim().setFloat(name, value);
            break;
        }
        case 9: {
            const std::string &name = ints_[in.byte() % ints_.size()];
            const int value = intValue(in);
            note("set " + name + " " + std::to_string(value));
            sim().setInt(name, value);
            break;
        }
        case 10: {
            const int count = in.byte() + 1;
            note("frames " + std::to_string(count));
            frames(count);
            break;
        }
        case 11: {
            // The aircraft jumps: above and below the thresholds that count,
            // across the return box, onto the runway.
            const int kind = in.byte() % 10;
            static const char *kNames[] = {"take-off", "high", "low pass", "far away", "home low",
                                           "on the ground", "bounce", "box edge", "box outside",
                                           "at 0.82 ft"};
            note(std::string("fly ") + kNames[kind]);
            float lat = sim().getFloat(kLat), lon = sim().getFloat(kLon);
            float elevation = sim().getFloat(kElevation);
            switch (kind) {
            case 0: elevation = kHomeElevation + 100.0f; break;
            case 1: elevation = kHomeElevation + 600.0f; break;
            case 2: elevation = kHomeElevation + 50.0f; break;
            case 3: lat = kHomeLat + 0.2f; lon = kHomeLon + 0.3f; break;
            case 4: lat = kHomeLat; lon = kHomeLon; elevation = kHomeElevation + 2.0f; break;
            case 5: lat = kHomeLat; lon = kHomeLon; elevation = kHomeElevation; break;
            case 6: elevation = kHomeElevation + 0.2f; break;
            case 7: lat = kHomeLat + 0.015f; lon = kHomeLon - 0.025f; break;
            case 8: lat = kHomeLat - 0.0151f; lon = kHomeLon + 0.0251f; break;
            default: elevation = kHomeElevation + 0.25f; break;
            }
            sim().setFloat(kLat, lat);
            sim().setFloat(kLon, lon);
            sim().setFloat(kElevation, elevation);
            break;
        }
        case 12: {
            const int kind = in.byte() % 8;
            const float timer = sim().getFloat(kTimer);
            switch (kind) {
            case 0: note("stopwatch start"); sim().setInt(kTimerRunning, 1); break;
            case 1: note("stopwatch stop"); sim().setInt(kTimerRunning, 0); break;
            case 2: note("stopwatch reset"); sim().setFloat(kTimer, 0.0f); break;
            case 3: {
                const int back = in.byte();
                note("stopwatch back " + std::to_string(back) + " s");
                sim().setFloat(kTimer, timer - static_cast<float>(back));
                break;
            }
            case 4: {
                const int ahead = in.byte();
                note("stopwatch ahead " + std::to_string(ahead) + " s");
                sim().setFloat(kTimer, timer + static_cast<float>(ahead));
                break;
            }
            case 5: {
                const float value = floatValue(in);
                note("stopwatch at " + std::to_string(value));
                sim().setFloat(kTimer, value);
                break;
            }
            case 6: {
                const int value = intValue(in);
                note("stopwatch flag " + std::to_string(value));
                sim().setInt(kTimerRunning, value);
                break;
            }
            default: {
                static const float kPeriods[] = {1.0f / 60, 1.0f / 30, 0.1f, 0.25f,
                                                 0.5f,      1.0f,      0.004f, 2.0f};
                period_ = kPeriods[in.byte() % 8];
                note("frame period " + std::to_string(period_));
                break;
            }
            }
            break;
        }
        case 13: {
            // A whole entry typed as the pilot types it: two digits then 0,
            // each key held for the 18 frames the entry needs.
            const char keys[3] = {static_cast<char>('1' + in.byte() % 9),
                                  static_cast<char>('1' + in.byte() % 9), '0'};
            note(std::string("type ") + keys[0] + keys[1] + keys[2]);
            for (char k : keys) {
                if (!sim().loaded())
                    break;
                sim().key(k, 8, k);
                frames(18);
            }
            break;
        }
        case 14: {
            const int count = (in.byte() + 1) * 16;
            note("frames " + std::to_string(count));
            frames(count);
            break;
        }
        default: {
            const std::uint8_t which = in.byte();
            if (which == 0xFF) {
                note("every data reference forgotten");
                sim().forgetAllData();
            } else {
                const int sender = static_cast<int>(in.word());
                const int message = static_cast<int>(in.word());
                note("message " + std::to_string(sender) + " " + std::to_string(message));
                sim().sendMessage(sender, message, nullptr);
                checkUnchanged("a message");
            }
            break;
        }
        }
    }
}

void Run::finish()
{
    if (!sim().loaded())
        load();
    if (session_)
        quit();
    frame();
    // One reference more, so that stop's unload leaves the library mapped.
    keepMapped();
    stop();
    simulator_.reset();
    if (ob::descriptorsOn(target_) != 0)
        fail("the document is open after the simulator went away");
}

// The header and photo styles the plug-in writes, from one plain session.
std::string referenceOpening()
{
    prepareDisk(Disk::Writable);
    std::string opening;
    {
        sim::Simulator simulator;
        std::string error;
        if (!simulator.load(kXpl, &error))
            fail("cannot load " + std::string(kXpl) + ": " + error);
        checkMappedAtBase();
        simulator.chooseMenu(kMenu, "DEMARRER Navtrak");
        simulator.chooseMenu(kMenu, "Quitter");
        const std::string document = ob::readFile(documentPath());
        if (std::string problem = ob::documentProblems(document, {}); !problem.empty())
            fail("the reference session's document: " + problem);
        opening = document.substr(0, document.size() - ob::kTrailer.size());
        keepMapped();
        simulator.stop();
    }
    return opening;
}

void removeFolder()
{
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(gProcess.folder, ignored);
}

// The fuzzer works in a temporary folder of its own, and libFuzzer reads
// its arguments after this initialisation: paths given relative to the
// folder the fuzzer was started from are made absolute, and crash inputs go
// to that folder unless -artifact_prefix says otherwise.
void absoluteArguments(int *argc, char ***argv)
{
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

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (argc != nullptr && argv != nullptr)
        absoluteArguments(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "navtrak-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        fail("cannot create a temporary working folder");
    gProcess.folder = fs::path(pattern);
    fs::current_path(gProcess.folder);
    std::atexit(removeFolder);
    gProcess.opening = referenceOpening();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t config = in.byte();
    static const float kPeriods[] = {1.0f / 60, 1.0f / 30, 0.1f, 0.25f, 0.5f, 1.0f, 0.004f, 2.0f};
    const float period = kPeriods[in.byte() % 8];
    const sim::Backend backend = (config & 1) != 0 ? sim::Backend::Legacy : sim::Backend::Modern;
    static const Disk kDisks[] = {Disk::Writable, Disk::Writable, Disk::Writable, Disk::Writable,
                                  Disk::Writable, Disk::Full,     Disk::Folder,   Disk::Dangling};
    const Disk disk = kDisks[(config >> 1) & 7];

    releaseMapped();
    prepareDisk(disk);
    Run run(disk, backend, period);
    run.play(in);
    run.finish();
    return 0;
}
