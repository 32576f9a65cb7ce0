// The count of allocations in a sanitized build: the sanitizers bring their
// own allocator, which calls the hooks installed here for every allocation
// (malloc, calloc, realloc, operator new, aligned ones) of the process.
#include <sanitizer/allocator_interface.h>

#include <cstddef>

#include "allocations.h"

namespace {

void onAllocation(const volatile void *, std::size_t) {
    navtrak::test::AllocationWatch::allocated();
}
void onRelease(const volatile void *) {}

// Installed once, before main: the sanitizers keep a hook for the process's
// life and cannot remove one.
[[maybe_unused]] const int gInstalled =
    __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);

} // namespace
