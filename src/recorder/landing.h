// Landing analysis: the phase steps of phases 2 (landing start), 3 (landing
// measurement) and 4 (closing), run by the frame tick on the values it has
// just sampled.
#pragma once

void atterDebut();
void atterMesure();
void atterFermeture();
