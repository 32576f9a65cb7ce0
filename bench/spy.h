// The benchmark's hold on the plug-in's frame tick. The benchmark program
// defines XPLMRegisterDrawCallback and XPLMUnregisterDrawCallback itself, so
// the plug-in, whose simulator symbols bind to the first definition in the
// process, registers its tick here; we hand the stand-in a trampoline in its
// place. That lets a benchmark call the tick alone, and run a frame with the
// tick left out (to empty the stand-in's frame record between direct calls).
#pragma once

#include "host/xplm.h"

namespace bench::spy {

// The draw callback the plug-in registered last (its frame tick), or null.
XPLMDrawCallback_f tick();

// While true, the trampoline does not call the tick: a frame runs without it.
void skipTick(bool skip);

} // namespace bench::spy
