// The organiser's route: a KML drawn in Google Earth, read with libkml.
//
// Every placemark counts, in any folder; names are matched case-blind with
// their blanks trimmed. Point placemarks "SP", "TP1" ... "TPn" and "FP" are
// the gates, "photo N" (N from 15 to 99) the true positions of the en-route
// photos, and the LineString "LDG" the landing line. Other placemarks are
// listed in Route::ignored, once per name.
#pragma once

#include <string>

#include "model.h"

namespace judge {

// Largest route file read.
inline constexpr std::size_t kMaxRouteBytes = 16u << 20;

// Reads the route at path. False with "PATH:LINE: what is wrong" (or
// "PATH: ...") in *error when it is not a KML document or its gates, photos
// or landing line are wrong.
bool readRoute(const std::string &path, Route *route, std::string *error);

// The same from bytes already read; path only names them in messages.
bool parseRoute(const std::string &path, const std::string &bytes, Route *route,
                std::string *error);

} // namespace judge
