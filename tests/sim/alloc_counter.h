// Counts the process's allocations through the global operator new while
// counting is on. The stand-in library's own operator new binds to this
// replacement on ELF platforms; a DLL keeps its own, so on Windows only this
// executable's allocations are seen.
#pragma once

namespace alloc_counter {

void start(); // zeroes the count and starts counting
long stop();  // stops counting and returns the count

} // namespace alloc_counter
