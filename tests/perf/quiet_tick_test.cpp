// The frame tick allocates nothing and flushes nothing. A long flight is
// flown through the real Navtrak.xpl on the stand-in simulator; after the
// session start, no tick, window draw or key sniffer call of the plug-in may
// allocate, and until the document is closed it may reach the disk only in
// whole buffers of the stream (64 KiB), never by a flush.
//
// The rig's AllocationWatch, installed as the stand-in's observer, files
// every allocation under the call that made it (tests/rig/allocations.h);
// it works in the sanitized build too. The stand-in's own allocations while
// serving the plug-in's calls are filed apart and reported, not failed on:
// they are the test double's, not the plug-in's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allocations.h"
#include "document.h"
#include "flight.h"
#include "host/xplm.h"
#include "rig.h"
#include "simulator.h"

namespace {

using navtrak::test::AllocationWatch;
using navtrak::test::Counts;
using navtrak::test::Where;

constexpr std::uint64_t kStreamBuffer = 64 * 1024; // the plug-in's setvbuf buffer
constexpr const char *kDocument = navtrak::test::kDocumentName;

// The kinds of the plug-in's code that run in every frame, or between
// frames on an event, and must not allocate once the session has started.
constexpr Where kQuiet[] = {Where::DrawCallback, Where::WindowDraw, Where::KeySniffer,
                            Where::MouseClick};

// The process's write system calls so far, from /proc/self/io (the kernel's
// per-process I/O accounting); nothing where the kernel does not keep it.
struct Writes {
    std::uint64_t calls = 0; // write, writev, pwrite... each counts one
    std::uint64_t bytes = 0;
};

std::optional<Writes> writes() {
    // Read without allocating: the watch must not disturb what it counts.
    static const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[1024];
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0)
        return std::nullopt;
    text[length] = '\0';
    auto field = [&](const char *name, std::uint64_t &value) {
        const char *at = std::strstr(text, name);
        if (at == nullptr)
            return false;
        value = std::strtoull(at + std::strlen(name), nullptr, 10);
        return true;
    };
    Writes w;
    if (!field("syscw:", w.calls) || !field("wchar:", w.bytes))
        return std::nullopt;
    return w;
}

std::uint64_t documentSize() {
    struct stat st;
    return ::stat(kDocument, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

constexpr char kTrailer[] = "</Document> \n</kml> \n"; // as navtrak::test::kTrailer, for pread

// Whether the document on disk, `size` bytes long, ends with its trailer:
// read without allocating.
bool endsWithTrailer(std::uint64_t size) {
    constexpr std::size_t length = sizeof kTrailer - 1;
    if (size < length)
        return false;
    const int fd = ::open(kDocument, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char tail[length];
    const ssize_t got = ::pread(fd, tail, length, static_cast<off_t>(size - length));
    ::close(fd);
    return got == static_cast<ssize_t>(length) && std::memcmp(tail, kTrailer, length) == 0;
}

// Watches every frame of the flight: what each kind of code allocated in
// it, and what reached the document. Its storage is reserved up front, so
// that the watching itself allocates nothing while the flight runs.
class FrameWatch : public sim::fly::FrameObserver {
public:
    struct Offence {
        std::uint64_t frame;
        Where where;
        std::uint64_t count;
    };

    explicit FrameWatch(AllocationWatch &watch) : watch_(watch) {
        offences.reserve(kKept);
        writeFaults.reserve(kKept);
        hostFrameList.reserve(kKept);
    }

    void frameFed(const sim::fly::FedFrame &frame) override {
        // The session starts in this frame's events, already delivered:
        // from here on every allocation counts.
        for (const sim::fly::Event &e : frame.events)
            if (e.kind == sim::fly::Event::Kind::MenuStart && !started) {
                started = true;
                startFrame = frame.index;
                last_ = watch_.allocations();
                lastIo_ = writes().value_or(Writes{});
                lastSize_ = documentSize();
            }
    }

    void frameRun(const sim::fly::FedFrame &frame, const sim::FrameRecord &) override {
        if (!started)
            return;
        ++framesWatched;
        const Counts now = watch_.allocations();
        for (Where where : kQuiet) {
            const std::uint64_t delta =
                now[static_cast<int>(where)] - last_[static_cast<int>(where)];
            if (delta != 0) {
                ++offenceCount;
                if (offences.size() < kKept)
                    offences.push_back({frame.index, where, delta});
            }
        }
        const std::uint64_t host =
            now[static_cast<int>(Where::Host)] - last_[static_cast<int>(Where::Host)];
        if (host != 0) {
            if (hostFrameList.size() < kKept)
                hostFrameList.push_back(frame.index);
            hostAllocations += host;
            ++hostFrames;
        }
        last_ = now;
        watchWrites(frame.index);
    }

    // What reached the disk in this frame (and in the events before it).
    void watchWrites(std::uint64_t frame) {
        const std::uint64_t size = documentSize();
        const std::optional<Writes> io = writes();
        haveIo = io.has_value();
        const std::uint64_t calls = io ? io->calls - lastIo_.calls : 0;
        const std::uint64_t bytes = io ? io->bytes - lastIo_.bytes : 0;
        if (io)
            lastIo_ = *io;
        const std::uint64_t grown = size - lastSize_;
        lastSize_ = size;
        if (grown == 0 && calls == 0)
            return;

        auto fault = [&](const char *what) {
            ++writeFaultCount;
            if (writeFaults.size() < kKept)
                writeFaults.push_back("frame " + std::to_string(frame) + ": " + what +
                                      " (document " + std::to_string(size) + " bytes, +" +
                                      std::to_string(grown) + "; " + std::to_string(calls) +
                                      " write calls, " + std::to_string(bytes) + " bytes)");
        };
        if (closed) {
            fault("written after the document was closed");
            return;
        }
        if (io && bytes != grown)
            fault("a write that did not go to the end of the document");
        if (size % kStreamBuffer != 0) {
            // Only the close may leave a part of a buffer: this frame must
            // have closed the document, and everything before its last
            // write was whole.
            if (!endsWithTrailer(size)) {
                fault("a chunk smaller than the stream's buffer, and no close (a flush?)");
                return;
            }
            closed = true;
            closeFrame = frame;
            closedSize = size;
            if (io && (calls == 0 || bytes < (calls - 1) * kStreamBuffer))
                fault("a chunk smaller than the stream's buffer before the close");
            chunks += calls > 0 ? calls - 1 : 0;
            return;
        }
        if (io && bytes < calls * kStreamBuffer)
            fault("a chunk smaller than the stream's buffer");
        chunks += io ? calls : grown / kStreamBuffer;
    }

    static constexpr std::size_t kKept = 20;

    bool started = false;
    std::uint64_t startFrame = 0;
    std::uint64_t framesWatched = 0;
    std::uint64_t offenceCount = 0;
    std::vector<Offence> offences;
    std::uint64_t hostAllocations = 0, hostFrames = 0;
    std::vector<std::uint64_t> hostFrameList; // the first frames in which the stand-in allocated

    bool haveIo = false;
    bool closed = false;
    std::uint64_t closeFrame = 0, closedSize = 0;
    std::uint64_t chunks = 0; // whole buffers written before the close
    std::uint64_t writeFaultCount = 0;
    std::vector<std::string> writeFaults;

private:
    AllocationWatch &watch_;
    Counts last_{};
    Writes lastIo_{};
    std::uint64_t lastSize_ = 0;
};

// --- the watch itself ------------------------------------------------------------

void *volatile gSink = nullptr; // keeps the compiler from removing an allocation

int allocatingTick(XPLMDrawingPhase, int, void *) {
    gSink = std::malloc(24);
    std::free(gSink);
    return 1;
}

TEST(QuietTick, TheWatchSeesWhatATickAllocatesAndWhatTheCLibraryAllocatesForIt) {
    AllocationWatch watch;
    watch.arm(true);
    watch.as(Where::DrawCallback, [] {
        gSink = std::malloc(16);
        std::free(gSink);
        auto *text = new std::string(200, 'x'); // operator new, then the string's buffer
        gSink = text;
        delete text;
        std::FILE *stream = std::fopen("/dev/null", "wb"); // the C library's own allocation
        std::fclose(stream);
    });
    watch.arm(false);
    EXPECT_GE(watch.allocations(Where::DrawCallback), 4u);
    EXPECT_EQ(watch.allocations(Where::Outside), 0u);

    // A draw callback registered the way the plug-in registers its tick is
    // seen by the stand-in's hook, and what it allocates in a frame is filed
    // as the tick's.
    watch.reset();
    sim::Simulator simulator;
    simulator.setObserver(&watch);
    ASSERT_EQ(XPLMRegisterDrawCallback(allocatingTick, xplm_Phase_FirstCockpit, 0, nullptr), 1);
    simulator.runFrame();
    watch.arm(true);
    simulator.runFrame();
    simulator.runFrame();
    watch.arm(false);
    EXPECT_EQ(watch.allocations(Where::DrawCallback), 2u);
    EXPECT_EQ(watch.entries(Where::DrawCallback), 3u);
    EXPECT_EQ(watch.entries(Where::Host), 1u); // the registration
}

// --- the plug-in ------------------------------------------------------------------

TEST(QuietTick, ALongRecordingAndALandingWindowAllocateNothingAndReachTheDiskInWholeBuffers) {
    navtrak::test::Rig rig(navtrak::test::Rig::Options{.load = false, .folder = "navtrak-perf"});
    sim::fly::Flight flight;
    std::string error;
    ASSERT_TRUE(sim::fly::readFlightFile(NAVTRAK_PERF_FLIGHT, sim::fly::catalogOf(rig.sim()),
                                         flight, error))
        << error;

    AllocationWatch watch;
    FrameWatch frames(watch);
    rig.sim().setObserver(&watch);
    watch.arm(true);
    rig.load();
    sim::fly::fly(flight, rig.sim(), &frames);
    watch.arm(false);
    rig.sim().setObserver(nullptr);
    ASSERT_TRUE(frames.started) << "the flight never started a session";

    // The watch saw the plug-in's own allocations (the session start opens
    // its stream), and the plug-in's code ran inside the calls it watched,
    // frame after frame.
    EXPECT_GT(watch.allocations(Where::MenuHandler), 0u)
        << "the session start allocated nothing the watch could see";
    // (The last frame's quit unregisters the tick and hides the window.)
    EXPECT_GE(watch.entries(Where::DrawCallback), frames.framesWatched - 1);
    EXPECT_GE(watch.entries(Where::WindowDraw), frames.framesWatched - 1);
    EXPECT_GT(watch.entries(Where::KeySniffer), 0u);

    std::string offences;
    for (const FrameWatch::Offence &o : frames.offences)
        offences += "\n  frame " + std::to_string(o.frame) + ": " + std::to_string(o.count) +
                    " in " + navtrak::test::nameOf(o.where);
    EXPECT_EQ(frames.offenceCount, 0u)
        << "frames in which the plug-in allocated after the session start (first "
        << frames.offences.size() << "):" << offences;

    // Reported, not failed on: the stand-in's own allocations while serving
    // the plug-in (its record of every call).
    ::testing::Test::RecordProperty("frames_watched", std::to_string(frames.framesWatched));
    ::testing::Test::RecordProperty("standin_allocations", std::to_string(frames.hostAllocations));
    ::testing::Test::RecordProperty("standin_frames_allocating", std::to_string(frames.hostFrames));
    std::printf("[   NOTE   ] %llu frames watched from frame %llu; the stand-in allocated %llu "
                "times serving the plug-in, in %llu frames\n",
                static_cast<unsigned long long>(frames.framesWatched),
                static_cast<unsigned long long>(frames.startFrame),
                static_cast<unsigned long long>(frames.hostAllocations),
                static_cast<unsigned long long>(frames.hostFrames));
    std::string hostList;
    for (std::uint64_t f : frames.hostFrameList) {
        // Two appends, not " " + std::to_string(f): at -O3 gcc 12 reports a
        // false -Wrestrict inside that operator+ (GCC bugs 105329, 105651).
        hostList += ' ';
        hostList += std::to_string(f);
    }
    std::printf("[   NOTE   ] the first of them:%s\n", hostList.c_str());

    // The document: whole buffers only, until the close.
    std::string faults;
    for (const std::string &f : frames.writeFaults)
        faults += "\n  " + f;
    EXPECT_EQ(frames.writeFaultCount, 0u) << "the document was written otherwise than in whole "
                                             "buffers before its close:"
                                          << faults;
    if (!frames.haveIo)
        std::printf("[   NOTE   ] no /proc/self/io on this kernel: the write calls were not "
                    "counted, only the document's size after every frame\n");
    EXPECT_TRUE(frames.closed) << "the document was never closed during the flight";
    EXPECT_GE(frames.chunks, 5u) << "too few whole buffers written for the test to mean much";

    const std::string document = navtrak::test::readFile(kDocument);
    EXPECT_EQ(document.size(), frames.closedSize);
    EXPECT_TRUE(document.ends_with(kTrailer));
    // The flight went as planned, as the judge reads it: about 25 minutes
    // of points, the three photos and three verdicts, the landing's six
    // segments.
    navtrak::Document read;
    ASSERT_TRUE(navtrak::readDocument(kDocument, &read, &error)) << error;
    EXPECT_GE(read.track.size(), 1400u);
    std::size_t photos = 0, verdicts = 0;
    for (const navtrak::Mark &mark : read.marks) {
        photos += mark.name.rfind("photo: ", 0) == 0 ? 1 : 0;
        verdicts += mark.name.rfind("CP ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(photos, 3u);
    EXPECT_EQ(verdicts, 3u);
    EXPECT_EQ(read.landing.size(), 6u);
}

} // namespace
