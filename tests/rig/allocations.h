// Counting the heap allocations of the process, filed by who was running
// when each was made, as the stand-in tells it through its observer hook.
//
// Install an AllocationWatch as the simulator's observer: every call into
// the plug-in (its tick, a window's draw, the key sniffer...) and every call
// it makes back into the stand-in are then known as they begin and end, and
// each allocation is filed under the innermost one. The count itself comes
// from the allocator's own hook: the sanitizers' allocator hook in a
// sanitized build, and in a plain build on glibc a malloc that counts and
// forwards to glibc's (allocation_hook_*.cpp; glibc documents malloc as
// replaceable, and every C++ runtime in the process ends in it, the
// plug-in's static copy included, as do the C library's allocations made on
// anyone's behalf, fopen's stream say).
#pragma once

#include <array>
#include <cstdint>

#include "simulator.h"

namespace navtrak::test {

// Who an allocation is filed under.
enum class Where : int {
    Outside,      // the test, the stand-in's frame loop, navtrak-fly's engine
    EntryPoint,   // an entry point of the plug-in (load, enable, disable, stop)
    DrawCallback, // a draw callback of the plug-in: its frame tick
    WindowDraw,   // a window's draw callback of the plug-in
    KeySniffer,   // the plug-in's key sniffer
    MouseClick,   // a window's mouse callback of the plug-in
    MenuHandler,  // the plug-in's menu handler (session start and quit)
    Host,         // the stand-in, inside a call the plug-in made to it
};
inline constexpr int kWhereCount = 8;
const char *nameOf(Where where);

using Counts = std::array<std::uint64_t, kWhereCount>;

class AllocationWatch : public sim::Observer {
public:
    // At most one lives at a time. Throws std::logic_error if another does.
    AllocationWatch();
    ~AllocationWatch() override;
    AllocationWatch(const AllocationWatch &) = delete;
    AllocationWatch &operator=(const AllocationWatch &) = delete;

    // Allocations are counted only while armed.
    void arm(bool armed) { armed_ = armed; }
    // Allocations counted so far, by where they were made.
    const Counts &allocations() const { return allocations_; }
    std::uint64_t allocations(Where where) const { return allocations_[static_cast<int>(where)]; }
    // How many calls of each kind began (armed or not): the proof that the
    // plug-in's code did run where the watch saw it.
    std::uint64_t entries(Where where) const { return entries_[static_cast<int>(where)]; }
    // Forgets the counts.
    void reset();

    // What `what` allocates is filed under `where`, as if the stand-in ran it.
    template <class F> void as(Where where, F &&what) {
        enter(where);
        what();
        leave();
    }

    // The stand-in's hook.
    void enterPlugin(sim::PluginCall call) override;
    void leavePlugin(sim::PluginCall) override { leave(); }
    void enterService(sim::Service) override { enter(Where::Host); }
    void leaveService(sim::Service) override { leave(); }

    // Called by the allocator's hook, for every allocation of the process.
    static void allocated();

private:
    void enter(Where where);
    void leave();

    bool armed_ = false;
    Counts allocations_{};
    Counts entries_{};
    // Who runs now: the innermost call, Outside when none. Fixed storage,
    // so that watching allocates nothing.
    std::array<Where, 32> running_{};
    int depth_ = 0;
};

} // namespace navtrak::test
