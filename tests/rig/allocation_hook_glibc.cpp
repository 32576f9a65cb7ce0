// The count of allocations in a plain build on glibc: this program's malloc
// and its family count, then forward to the allocator glibc keeps under
// __libc_*. The plug-in, the stand-in and the C library bind to these, the
// first definitions in the process (the program exports them).
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

#include "allocations.h"

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void *__libc_valloc(std::size_t size);
void *__libc_pvalloc(std::size_t size);
void __libc_free(void *pointer);
}

namespace {

void counted() { navtrak::test::AllocationWatch::allocated(); }

bool powerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

} // namespace

extern "C" {

void *malloc(std::size_t size) noexcept {
    counted();
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
    counted();
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size) noexcept {
    counted();
    return __libc_realloc(pointer, size);
}

void free(void *pointer) noexcept { __libc_free(pointer); }

void *memalign(std::size_t alignment, std::size_t size) noexcept {
    counted();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    counted();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept {
    counted();
    if (!powerOfTwo(alignment) || alignment % sizeof(void *) != 0)
        return EINVAL;
    void *pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *out = pointer;
    return 0;
}

void *valloc(std::size_t size) noexcept {
    counted();
    return __libc_valloc(size);
}

void *pvalloc(std::size_t size) noexcept {
    counted();
    return __libc_pvalloc(size);
}

} // extern "C"
