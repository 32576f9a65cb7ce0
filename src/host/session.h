// The start and the end of a recording session, run from the menu handler
// and the entry points, never during a frame tick.
#pragma once

// "DEMARRER Navtrak": looks the tick's references up, stops and zeroes the
// stopwatch, resets the recorder, creates the document and writes its
// opening, applies the weather preset and hands the key sniffer and the tick
// to the simulator.
void sessionDemarrer();

// "Quitter": finishes the document whatever the phase, sets phase 5, hides
// both windows and unregisters the tick (the key sniffer stays).
void sessionQuitter();

// Disable: finishes the document only while recording (phase 1) or
// measuring the landing (phase 3); in the other phases the session goes on.
void finirSiEnregistrement();

// Quit and stop: finishes the document in every phase but 5, writing the
// closing lines that are still missing, so that the file released is always
// a complete document. Returns false in phase 5, where nothing is left to
// finish.
bool finirDocument();
