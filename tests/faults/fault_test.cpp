// Hostile conditions: the disk and the simulator's data misbehave while the
// real Navtrak.xpl flies a whole rally through the stand-in simulator. In
// every case the plug-in must not crash or misbehave (the sanitized suite
// runs these under AddressSanitizer and UndefinedBehaviorSanitizer), must
// write no data reference it does not own, must move the phase shown only
// forward, must leave no file open, and, where the disk lets it write, must
// leave a well-formed document (libxml2) that begins with the header and
// ends with the trailer.
//
// How the disk is made hostile, without mount rights:
// - read-only folder: the folder is made r-x only, and the test thread drops
//   the capabilities that let root ignore file permissions (CAP_DAC_OVERRIDE,
//   CAP_DAC_READ_SEARCH, CAP_FOWNER) from its effective set for the flight;
//   a probe proves that the folder really refuses a new file;
// - full disk: "RallyeAerien.kml" is a link to /dev/full (every write fails),
//   or the process's file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored)
//   makes every write beyond a given byte fail, as a disk that fills up in
//   flight does: the document must then be exactly the first bytes of the one
//   written on a sound disk.
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "documents.h"
#include "drawn.h"
#include "outside.h"
#include "rig.h"
#include "simulator.h"

namespace navtrak::test {
namespace {

namespace fs = std::filesystem;
using ref::kAutopilot;
using ref::kElevation;
using ref::kLat;
using ref::kLon;
using ref::kTimer;
using ref::kTimerRunning;
using ref::kWind;

// Simulated seconds per frame: a whole rally in about 1,500 frames.
constexpr float kPeriod = 0.25f;

// --- the cockpit: the rig, with the aircraft at home and the wind at 6 kt ---------

class Cockpit {
public:
    Cockpit() : rig_(Rig::Options{.load = false, .atHome = true, .folder = "navtrak-fault"}) {
        rig_.sim().setFloat(kWind, 6.0f);
        rig_.load();
    }

    sim::Simulator &sim() { return rig_.sim(); }
    const fs::path &folder() const { return rig_.folder(); }
    fs::path documentPath() const { return rig_.documentPath(); }
    std::string document() const { return rig_.document(); }

    void start() {
        ASSERT_TRUE(rig_.start());
        inSession_ = true;
        highest_ = Shown::Armed;
    }
    void quit() {
        ASSERT_TRUE(rig_.quit());
        inSession_ = false;
    }
    void stopAndLoad() {
        rig_.stop();
        inSession_ = false;
        std::string error;
        ASSERT_TRUE(rig_.tryLoad(&error)) << error;
    }

    // One frame: the stopwatch advances as the simulator's does, then every
    // frame's checks: the plug-in's data accesses, the status window's texts,
    // and the phase shown, which may only move forward within a session.
    // `justBefore` runs after the stopwatch has advanced, before the frame.
    const sim::FrameRecord &frame(const std::function<void()> &justBefore = {}) {
        if (rig_.sim().getInt(kTimerRunning) != 0)
            rig_.sim().setFloat(kTimer, rig_.sim().getFloat(kTimer) + kPeriod);
        if (justBefore)
            justBefore();
        const sim::FrameRecord &record = rig_.sim().runFrame();
        ++frames_;
        for (const sim::DataAccess &a : record.data)
            knownAccesses_ += a.known ? 1 : 0;
        if (std::string problem = accessProblems(rig_.sim(), record); !problem.empty())
            report("frame " + std::to_string(frames_) + ": " + problem);
        const StatusView view = statusIn(record);
        if (!view.odd.empty())
            report("frame " + std::to_string(frames_) + ": the status window drew \"" + view.odd +
                   "\"");
        if (inSession_) {
            if (view.blocks > 1)
                report("frame " + std::to_string(frames_) + ": several phase blocks drawn");
            if (view.phase() < highest_)
                report("frame " + std::to_string(frames_) + ": the phase shown went back from " +
                       toString(highest_) + " to " + toString(view.phase()));
            if (view.phase() > highest_)
                highest_ = view.phase();
            shown_ = view.phase();
        }
        return record;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            frame();
    }
    Shown shown() const { return shown_; }
    // The furthest phase shown in the current or last session.
    Shown furthest() const { return highest_; }
    // How many of the plug-in's data accesses reached a data reference.
    int knownAccesses() const { return knownAccesses_; }

private:
    void report(const std::string &problem) {
        if (++reported_ <= 5)
            ADD_FAILURE() << problem;
    }

    Rig rig_;
    int frames_ = 0;
    bool inSession_ = false;
    Shown shown_ = Shown::Armed;
    Shown highest_ = Shown::Armed;
    int reported_ = 0;
    int knownAccesses_ = 0;
};

// A value forced into one data reference for a few frames at three moments
// of the rally: armed on the runway, recording, and landing.
struct Spike {
    std::string name;
    float value;
};

// The rally: a session, the stopwatch started on the runway, a take-off,
// nearly six minutes of recording (photo 21 typed, an autopilot engaged, a wind
// change) that fill more than the document's 64 KiB buffer, the return to
// the field, a landing with a bounce, the 30 s landing window, then quit.
void flyRally(Cockpit &c, const std::optional<Spike> &spike = std::nullopt) {
    constexpr int kRecordEnd = 1385; // the frame of the return to the field
    sim::Simulator &s = c.sim();
    int frame = 0;
    auto at = [&](int from, int to) { return frame >= from && frame < to; };
    auto step = [&]() {
        if (spike && (at(4, 9) || at(700, 705) || at(kRecordEnd + 15, kRecordEnd + 20))) {
            float restore = 0;
            c.frame([&] {
                restore = s.getFloat(spike->name);
                s.setFloat(spike->name, spike->value);
            });
            s.setFloat(spike->name, restore);
        } else {
            c.frame();
        }
        ++frame;
    };
    c.start();
    step();
    s.setInt(kTimerRunning, 1);
    while (frame < 12)
        step();
    s.setFloat(kElevation, kHomeElevation + 120.0f);
    while (frame < kRecordEnd) {
        // Away from the field: 0.0001 degree a frame, well out of the box.
        s.setFloat(kLat, kHomeLat + 0.0001f * static_cast<float>(std::min(frame, 400)));
        if (frame == 100 || frame == 130 || frame == 160)
            s.key(frame == 100 ? '2' : frame == 130 ? '1' : '0', 8, 0);
        if (frame == 200)
            s.setInt(kAutopilot, 2);
        if (frame == 300)
            s.setFloat(kWind, 25.0f);
        step();
    }
    // Back over the field, low: the landing starts; a bounce, then the roll.
    s.setFloat(kLat, kHomeLat);
    s.setFloat(kLon, kHomeLon);
    static const float kHeights[] = {2.0f, 1.0f, 0.3f, 0.0f, 0.5f, 1.2f, 0.6f, 0.1f, 0.0f};
    while (frame < kRecordEnd + 140) {
        const int i = (frame - kRecordEnd) / 6;
        s.setFloat(kElevation, kHomeElevation + kHeights[std::min(i, 8)]);
        step();
    }
    c.quit();
    c.frame();
}

// --- the disk -----------------------------------------------------------------------

enum class Disk {
    Sound,            // a writable folder
    ReadOnlyFolder,   // the folder refuses new files
    DocumentIsFolder, // "RallyeAerien.kml" is a folder
    LinkedToDevFull,  // "RallyeAerien.kml" is a link to /dev/full
    FillsUp,          // writes beyond `limit` bytes fail
};

// While alive, this thread's file-permission overrides are off, so that
// root too meets the folder's permissions; they are back afterwards.
class WithoutPermissionOverrides {
public:
    WithoutPermissionOverrides() {
        if (syscall(SYS_capget, &header_, saved_) != 0)
            throw std::runtime_error("capget failed");
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        if (syscall(SYS_capset, &header_, reduced) != 0)
            throw std::runtime_error("capset failed");
    }
    ~WithoutPermissionOverrides() { syscall(SYS_capset, &header_, saved_); }
    WithoutPermissionOverrides(const WithoutPermissionOverrides &) = delete;
    WithoutPermissionOverrides &operator=(const WithoutPermissionOverrides &) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// While alive, no write may take a file beyond `bytes`; the failing write
// gets EFBIG instead of the signal that would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
};

// --- the table ----------------------------------------------------------------------

enum class Expect {
    WellFormed, // a sound document
    NoFile,     // nothing could be created, and nothing was
    Prefix,     // the first `limit` bytes of the sound rally's document
    Unreadable, // written to a device that swallows nothing: only no crash
};

struct FaultCase {
    std::string what;
    Disk disk = Disk::Sound;
    rlim_t limit = 0;
    bool dataUnknown = false;
    std::optional<Spike> spike;
    Expect expect = Expect::WellFormed;
};

std::ostream &operator<<(std::ostream &os, const FaultCase &c) { return os << c.what; }

std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> cases = {
        {"sound disk", Disk::Sound, 0, false, {}, Expect::WellFormed},
        {"read only folder", Disk::ReadOnlyFolder, 0, false, {}, Expect::NoFile},
        {"document is a folder", Disk::DocumentIsFolder, 0, false, {}, Expect::NoFile},
        {"document linked to dev full", Disk::LinkedToDevFull, 0, false, {}, Expect::Unreadable},
        {"disk full from the first byte", Disk::FillsUp, 0, false, {}, Expect::Prefix},
        {"disk full inside the header", Disk::FillsUp, 1000, false, {}, Expect::Prefix},
        {"disk full exactly at the first flush", Disk::FillsUp, 65536, false, {}, Expect::Prefix},
        {"disk full one byte after the first flush",
         Disk::FillsUp,
         65537,
         false,
         {},
         Expect::Prefix},
        {"disk full near the end", Disk::FillsUp, 70000, false, {}, Expect::Prefix},
        {"every data reference unknown", Disk::Sound, 0, true, {}, Expect::WellFormed},
    };
    // Every float data reference, each awkward value.
    const struct {
        const char *what;
        float value;
    } kValues[] = {
        {"nan", std::numeric_limits<float>::quiet_NaN()},
        {"plus infinity", std::numeric_limits<float>::infinity()},
        {"minus infinity", -std::numeric_limits<float>::infinity()},
        {"huge", FLT_MAX},
        {"minus huge", -FLT_MAX},
        {"denormal", std::numeric_limits<float>::denorm_min()},
    };
    sim::Simulator names;
    for (const std::string &name : names.dataNames()) {
        if (names.dataType(name) != sim::DataType::Float)
            continue;
        for (const auto &v : kValues)
            cases.push_back({name + " " + v.what, Disk::Sound, 0, false, Spike{name, v.value},
                             Expect::WellFormed});
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<FaultCase> &info) {
    std::string name;
    for (char ch : info.param.what)
        name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    return name;
}

// The document of the rally on a sound disk.
std::string soundRallyDocument() {
    Cockpit c;
    flyRally(c);
    return c.document();
}

class Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Fault, TheRallyEndsWithoutCrashAndWithASoundDocumentWhereTheDiskAllows) {
    const FaultCase &fc = GetParam();
    const std::string reference =
        fc.expect == Expect::Prefix ? soundRallyDocument() : std::string();
    if (fc.expect == Expect::Prefix) {
        ASSERT_GT(reference.size(), 70000u) << "the rally must fill more than the 64 KiB buffer";
    }

    const int descriptorsBefore = openDescriptors();
    {
        Cockpit c;
        std::optional<WithoutPermissionOverrides> noOverrides;
        std::optional<FileSizeLimit> limit;
        std::error_code error;
        switch (fc.disk) {
        case Disk::Sound: break;
        case Disk::ReadOnlyFolder: {
            fs::permissions(c.folder(), fs::perms::owner_read | fs::perms::owner_exec, error);
            ASSERT_FALSE(error) << error.message();
            noOverrides.emplace();
            std::FILE *probe = std::fopen((c.folder() / "probe").c_str(), "wb");
            const bool refused = probe == nullptr;
            if (probe != nullptr)
                std::fclose(probe);
            ASSERT_TRUE(refused)
                << "the folder still takes new files: the case would prove nothing";
            break;
        }
        case Disk::DocumentIsFolder:
            fs::create_directory(c.documentPath(), error);
            ASSERT_FALSE(error) << error.message();
            break;
        case Disk::LinkedToDevFull:
            fs::create_symlink("/dev/full", c.documentPath(), error);
            ASSERT_FALSE(error) << error.message();
            break;
        case Disk::FillsUp: limit.emplace(fc.limit); break;
        }
        // Values the plug-in must leave alone when it cannot find any data
        // reference: every one the rally does not set itself.
        std::vector<std::string> sentinels;
        if (fc.dataUnknown) {
            c.sim().forgetAllData();
            for (const std::string &name : c.sim().dataNames()) {
                if (name == kLat || name == kLon || name == kElevation || name == kTimer ||
                    name == kTimerRunning || name == kWind || name == kAutopilot)
                    continue;
                sentinels.push_back(name);
                if (c.sim().dataType(name) == sim::DataType::Float)
                    c.sim().setFloat(name, 123.5f);
                else
                    c.sim().setInt(name, 77);
            }
        }

        flyRally(c, fc.spike);
        const int openOnDocument = descriptorsOn(
            fc.disk == Disk::LinkedToDevFull ? fs::path("/dev/full") : c.documentPath());
        limit.reset();
        noOverrides.reset();
        EXPECT_EQ(openOnDocument, 0) << "the document is still open after quit";

        for (const sim::WindowInfo &w : c.sim().windows())
            EXPECT_FALSE(w.alive && w.visible) << "window " << w.id << " is visible after quit";
        EXPECT_TRUE(c.sim().drawCallbacks().empty()) << "the tick is still registered after quit";

        // Read only a plain file: /dev/full reads as endless zeros.
        const std::string document = fs::is_regular_file(fs::symlink_status(c.documentPath()))
                                         ? c.document()
                                         : std::string();
        switch (fc.expect) {
        case Expect::WellFormed: {
            EXPECT_EQ(documentProblems(document, {}), "");
            if (!fc.spike && !fc.dataUnknown) {
                // The sound rally itself went through every phase.
                EXPECT_EQ(c.furthest(), Shown::Finished);
                EXPECT_GT(enRouteCodes(document).size(), 330u);
                EXPECT_NE(document.find("photo: 210</name>"), std::string::npos);
            }
            break;
        }
        case Expect::NoFile:
            if (fc.disk == Disk::DocumentIsFolder) {
                EXPECT_TRUE(fs::is_directory(c.documentPath()));
                EXPECT_TRUE(fs::is_empty(c.documentPath()));
            } else {
                EXPECT_FALSE(fs::exists(c.documentPath()));
            }
            EXPECT_EQ(c.furthest(), Shown::Finished) << "the session runs all the same";
            break;
        case Expect::Prefix:
            EXPECT_EQ(document.size(), std::min<std::size_t>(fc.limit, reference.size()));
            EXPECT_TRUE(document == reference.substr(0, document.size()))
                << "the document is not the first bytes of the sound one";
            EXPECT_EQ(c.furthest(), Shown::Finished);
            break;
        case Expect::Unreadable:
            EXPECT_TRUE(fs::is_symlink(c.documentPath()));
            EXPECT_EQ(fs::read_symlink(c.documentPath()), fs::path("/dev/full"));
            EXPECT_EQ(c.furthest(), Shown::Finished);
            break;
        }

        if (fc.dataUnknown) {
            // Nothing reached the simulator's data, and the document is the
            // empty one: with every reading 0 the flight never took off.
            EXPECT_EQ(c.knownAccesses(), 0);
            for (const std::string &name : sentinels) {
                if (c.sim().dataType(name) == sim::DataType::Float)
                    EXPECT_EQ(c.sim().getFloat(name), 123.5f) << name;
                else
                    EXPECT_EQ(c.sim().getInt(name), 77) << name;
            }
            EXPECT_EQ(c.sim().getInt(kAutopilot), 2);
            EXPECT_EQ(c.sim().getFloat(kWind), 25.0f);
            EXPECT_EQ(c.furthest(), Shown::Armed);
            EXPECT_TRUE(enRouteCodes(document).empty());
        }
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore)
        << "descriptors left open after the simulator went away";
}

INSTANTIATE_TEST_SUITE_P(Faults, Fault, ::testing::ValuesIn(faultCases()), caseName);

// --- many sessions ---------------------------------------------------------------------

// How a session is driven before it ends: into which phase, and how it ends.
enum class Into { Armed, Recording, LandingStart, Measuring, Closing, Finished };
const char *toString(Into into) {
    switch (into) {
    case Into::Armed: return "armed";
    case Into::Recording: return "recording";
    case Into::LandingStart: return "landing start";
    case Into::Measuring: return "landing measurement";
    case Into::Closing: return "closing";
    case Into::Finished: return "finished";
    }
    return "?";
}

// What the status window shows once a session has been driven into `into`.
Shown shownIn(Into into) {
    switch (into) {
    case Into::Armed: return Shown::Armed;
    case Into::Recording: return Shown::Recording;
    case Into::Finished: return Shown::Finished;
    default: return Shown::Landing;
    }
}

// Drives a started session into `into`, frame by frame.
void driveInto(Cockpit &c, Into into) {
    sim::Simulator &s = c.sim();
    s.setFloat(kLat, kHomeLat);
    s.setFloat(kLon, kHomeLon);
    s.setFloat(kElevation, kHomeElevation);
    c.frame();
    if (into == Into::Armed)
        return;
    s.setInt(kTimerRunning, 1);
    c.frames(2);
    s.setFloat(kElevation, kHomeElevation + 120.0f);
    s.setFloat(kLat, kHomeLat + 0.1f);
    c.frames(6); // recording, a point or so
    if (into == Into::Recording)
        return;
    s.setFloat(kLat, kHomeLat);
    s.setFloat(kElevation, kHomeElevation + 1.0f);
    c.frame(); // the return test: landing start next
    if (into == Into::LandingStart)
        return;
    c.frames(4); // the first samples
    if (into == Into::Measuring)
        return;
    // A sample that finds the stopwatch stopped sets the closing phase.
    s.setInt(kTimerRunning, 0);
    s.setFloat(kTimer, s.getFloat(kTimer) + 1.0f);
    c.frame();
    if (into == Into::Closing)
        return;
    c.frame();
}

struct ManyCase {
    const char *what;
    int sessions;
    bool stopAndLoad; // end each session by stopping and loading the plug-in again
};

std::ostream &operator<<(std::ostream &os, const ManyCase &c) {
    return os << c.sessions << " sessions, " << c.what;
}

std::string manyCaseName(const ::testing::TestParamInfo<ManyCase> &param) {
    return param.param.stopAndLoad ? "StopAndLoadAgain" : "Quit";
}

class ManySessions : public ::testing::TestWithParam<ManyCase> {};

TEST_P(ManySessions, EachDocumentIsSoundAndNoDescriptorIsLeft) {
    const ManyCase &mc = GetParam();
    constexpr Into kPhases[] = {Into::Armed,     Into::Recording, Into::LandingStart,
                                Into::Measuring, Into::Closing,   Into::Finished};
    Cockpit c;
    const int descriptorsBefore = openDescriptors();
    for (int i = 0; i < mc.sessions; ++i) {
        const Into into = kPhases[i % std::size(kPhases)];
        c.sim().setInt(kTimerRunning, 0);
        c.sim().setFloat(kTimer, 0.0f);
        c.start();
        driveInto(c, into);
        ASSERT_EQ(c.shown(), shownIn(into))
            << "session " << i + 1 << " did not reach " << toString(into);
        if (mc.stopAndLoad)
            c.stopAndLoad();
        else
            c.quit();
        ASSERT_EQ(descriptorsOn(c.documentPath()), 0)
            << "session " << i + 1 << " (" << toString(into) << "): the document is still open";
        const std::string problem = documentProblems(c.document(), {});
        ASSERT_EQ(problem, "") << "session " << i + 1 << " ended in phase " << toString(into);
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

INSTANTIATE_TEST_SUITE_P(Faults, ManySessions,
                         ::testing::Values(ManyCase{"quit", 1000, false},
                                           ManyCase{"stop and load again", 200, true}),
                         manyCaseName);

} // namespace
} // namespace navtrak::test
