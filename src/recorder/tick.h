// The frame tick: samples the aircraft and the stopwatch once per frame and
// runs one step of the recorder phase held in AlerteFin.
#pragma once

#include "host/xplm.h"

// The drawing phase gofast is registered on, and unregistered from with the
// same values (before-flag 0, reference 0). The first 2-D phase: today's
// simulator calls it every frame, paused or not, and draws the windows after
// it, whereas the legacy 3-D phases are no longer called at all.
constexpr XPLMDrawingPhase kTickPhase = xplm_Phase_FirstCockpit;

// Draw callback, once per frame from session start until quit or stop.
// Ignores its arguments and returns 1.
int gofast(XPLMDrawingPhase inPhase, int inIsBefore, void *inRefcon);
