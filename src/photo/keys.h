// Photo numbers and checkpoint verdicts typed on the keyboard while
// recording: two digits then 0. The key sniffer only records the last key
// event; the frame tick acts on it through saisieClavier.
#pragma once

#include "host/xplm.h"

// Key sniffer, registered before the windows at every session start. Keeps
// the event as the last one and returns 1: the key still reaches the
// simulator and its other handlers.
int MyKeySniffer(char inChar, XPLMKeyFlags inFlags, char inVirtualKey, void *inRefcon);

// Keyboard step, the last action of every tick in every phase: takes the
// last key event while recording, then counts the key delay down.
void saisieClavier();
