/*
 * Files each heap allocation under whatever was running when it was made. The observer's calls
 * push and pop a small stack of places, and the allocator's hook calls allocated(), which finds
 * the live watch through gWatch and counts under the top of the stack while the watch is armed.
 */
#include "allocations.h"

#include <stdexcept>

namespace navtrak::test {

namespace {
// The live watch, which the allocator's hook counts for.
AllocationWatch *gWatch = nullptr;
} // namespace

const char *nameOf(Where where) {
    switch (where) {
    case Where::Outside: return "outside the plug-in";
    case Where::EntryPoint: return "an entry point";
    case Where::DrawCallback: return "the plug-in's frame tick";
    case Where::WindowDraw: return "a window draw callback";
    case Where::KeySniffer: return "the key sniffer";
    case Where::MouseClick: return "a window mouse callback";
    case Where::MenuHandler: return "the menu handler";
    case Where::Host: return "the stand-in, called by the plug-in";
    }
    return "?";
}

AllocationWatch::AllocationWatch() {
    if (gWatch != nullptr)
        throw std::logic_error("an AllocationWatch already lives; only one may at a time");
    gWatch = this;
}

AllocationWatch::~AllocationWatch() { gWatch = nullptr; }

// Leaves the stack and the armed state alone, so it can be called while calls are under way.
void AllocationWatch::reset() {
    allocations_ = {};
    entries_ = {};
}

void AllocationWatch::enterPlugin(sim::PluginCall call) {
    // Where lists the plug-in's calls in the stand-in's order, after Outside.
    enter(static_cast<Where>(static_cast<int>(call) + 1));
}

void AllocationWatch::enter(Where where) {
    ++entries_[static_cast<int>(where)];
    // Deeper than the storage (never, in practice): filed under the deepest kept.
    if (depth_ < static_cast<int>(running_.size()))
        running_[depth_] = where;
    // Counts past the storage too, so that every leave() undoes exactly one enter().
    ++depth_;
}

void AllocationWatch::leave() {
    if (depth_ > 0)
        --depth_;
}

// Runs inside the allocator, so it must not allocate: that would call it again.
void AllocationWatch::allocated() {
    AllocationWatch *watch = gWatch;
    if (watch == nullptr || !watch->armed_)
        return;
    const int kept = static_cast<int>(watch->running_.size());
    // At depth 33 with 32 kept, this reads index 31.
    const Where where = watch->depth_ == 0
                            ? Where::Outside
                            : watch->running_[(watch->depth_ > kept ? kept : watch->depth_) - 1];
    ++watch->allocations_[static_cast<int>(where)];
}

} // namespace navtrak::test
