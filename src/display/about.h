// The About window: the instructions page, closed by a mouse click.
#pragma once

#include "host/xplm.h"

// Close request: toggled by every mouse-down in either window, consumed by
// every frame of the About window.
extern int gClicked;

// Draw callback of the About window, every frame while it is visible.
void MyauSujet(XPLMWindowID inWindowID, void *inRefcon);

// Mouse callback of both windows: a mouse-down toggles gClicked; every
// click is consumed (returns 1).
int MyHandleMouseClickCallback(XPLMWindowID inWindowID, int x, int y, XPLMMouseStatus inMouse,
                               void *inRefcon);
