// The status window, bottom left of the screen: ready, stopwatch seconds,
// recording time and digits, landing countdown, end message.
#pragma once

#include "host/xplm.h"

// Draw callback of the status window, every frame while it is visible. The
// simulator draws windows after the frame tick, so this shows the state the
// tick has just left.
void MyDrawWindowCallback(XPLMWindowID inWindowID, void *inRefcon);

// Key callback of both windows; it does nothing.
void MyHandleKeyCallback(XPLMWindowID inWindowID, char inKey, XPLMKeyFlags inFlags,
                         char inVirtualKey, void *inRefcon, int losingFocus);
