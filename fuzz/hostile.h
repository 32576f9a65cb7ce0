// Hostile Navtrak documents: recordings within the reader's bounds whose
// shape alone once cost the judge's tools gigabytes or minutes to draw. The
// drawing fuzzer is seeded with them at a small scale, the hostile-documents
// benchmark measures navtrak-view and navtrak-judge on them at full scale,
// and the drawing tests use them at whatever scale shows a fault.
//
// Each document is a KML file as the plug-in writes it (en-route points with
// their code, time, second and height; photo marks; landing segments
// coloured through their styles), near the field of the sample rally
// (flights/rally-route.kml) unless its shape is elsewhere, so that the
// sample task scores it.
#pragma once

#include <string>
#include <vector>

namespace hostile {

struct Shape {
    const char *name; // a file name's stem, as "zigzag"
    const char *what; // one line: what the document holds
    // The document at scale (1: the size that was measured to hurt; a
    // seed of the fuzzer is some hundredths of it).
    std::string (*make)(double scale);
};

// Every shape, in a fixed order.
const std::vector<Shape> &shapes();

// The shape named name, or nullptr.
const Shape *find(const std::string &name);

} // namespace hostile
