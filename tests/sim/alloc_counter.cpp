// Replacement of the global operator new and delete, apart from the tests
// so that the compiler never sees a new and its delete together.
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
bool gCounting = false;
long gCount = 0;
} // namespace

void alloc_counter::start() {
    gCount = 0;
    gCounting = true;
}

long alloc_counter::stop() {
    gCounting = false;
    return gCount;
}

void *operator new(std::size_t size) {
    if (gCounting)
        ++gCount;
    if (void *p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
