// What the quiet-tick test watches: every heap allocation of the process,
// filed by who was running when it was made, and the write system calls.
//
// Allocations: this test program replaces malloc, calloc, realloc, free and
// the aligned allocators (allocations.cpp). Every C++ runtime in the process
// ends in malloc, the plug-in's own static copy included, and so do the C
// library's allocations made on anyone's behalf (fopen's stream, say).
//
// Who was running: the program also defines the simulator's 17 functions
// (host_spy.cpp). The plug-in binds to the first definition in the process,
// so every call it makes into the simulator passes through here, marked as
// the simulator's own work, on its way to the stand-in. The callbacks it
// registers (draw callbacks, key sniffer, window and menu callbacks) are
// handed to the stand-in wrapped, so that the time spent inside each is
// marked as the plug-in's, of that kind.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace watch {

// Who an allocation is filed under.
enum class Where : int {
    Outside,    // the test, the stand-in's frame loop, navtrak-fly's engine
    Tick,       // a draw callback of the plug-in: its frame tick
    Window,     // a window's draw callback of the plug-in
    KeySniffer, // the plug-in's key sniffer
    WindowKey,  // a window's key callback of the plug-in
    Mouse,      // a window's mouse callback of the plug-in
    Menu,       // the plug-in's menu handler (session start and quit)
    Host,       // the stand-in, inside a call the plug-in made to it
};
inline constexpr int kWhereCount = 8;
const char *nameOf(Where where);

using Counts = std::array<std::uint64_t, kWhereCount>;

// Allocations are counted only while armed.
void arm(bool armed);
// Allocations counted so far, by where they were made.
Counts allocations();
// How many times each kind of code was entered (counted armed or not): the
// proof that the plug-in's callbacks do run through the wrappers.
Counts entries();
// Forgets the counts and the plug-in's callbacks of an earlier load.
void reset();
// False once a callback of the plug-in had to be handed to the stand-in
// unwrapped (more distinct callbacks of one kind than the spy has slots).
bool allWrapped();
// Resolves the stand-in's 17 functions behind ours (once; throws if one is
// missing). Done before anything is counted, so that the look-ups
// themselves never are.
void resolveHost();

// For the self-test: marks the time inside `what` as the plug-in's tick.
template <class F> void asTick(F &&what);

// The process's write system calls so far, from /proc/self/io (the kernel's
// per-process I/O accounting); nothing where the kernel does not keep it.
struct Writes {
    std::uint64_t calls = 0; // write, writev, pwrite... each counts one
    std::uint64_t bytes = 0;
};
std::optional<Writes> writes();

// --- inside of asTick --------------------------------------------------------
class Inside {
public:
    explicit Inside(Where where);
    ~Inside();
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;

private:
    Where saved_;
};

template <class F> void asTick(F &&what)
{
    Inside inside(Where::Tick);
    what();
}

} // namespace watch
