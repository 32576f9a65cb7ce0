// The colours of the windows' texts, RGB in single precision. The simulator
// takes float *; these stay unchanged.
#pragma once

inline float bleuClair[3] = {0.6f, 0.9f, 0.9f};
inline float rougeClair[3] = {0.9f, 0.6f, 0.6f};
inline float orange[3] = {0.9f, 0.2f, 0.0f};
