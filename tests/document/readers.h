// Test support for the reader of the document: what the plug-in wrote,
// counted from its lines; what libkml and GDAL's own KML driver read, two
// readers independent of ours and of each other; and the documents of the
// sample flights, flown through the built plug-in.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "document.h"

namespace navtrak {

// How a test's failure shows counts: "6 placemarks, 6 points, 1 line, 3
// line tuples".
void PrintTo(const FeatureCounts &counts, std::ostream *out);

} // namespace navtrak

namespace navtrak::test {

// What the plug-in wrote, counted from the document's own lines: one
// "<Placemark>" line per placemark, "<Point>" per point, "<LineString>" per
// landing segment and one tuple line per landing sample. Every placemark
// the plug-in writes has exactly one of the two geometries.
FeatureCounts writtenCounts(const std::string &bytes);

// What libkml finds in the document at path, through its own document
// model: the Placemarks of its containers, their Point and LineString
// geometries (inside a MultiGeometry too) and the tuples of these lines.
// nullopt, with libkml's errors in *error, when it cannot parse the file.
std::optional<FeatureCounts> libkmlCounts(const std::string &path, std::string *error);

// What GDAL's KML driver finds in the document at path, through GDAL's C
// API: its features over all layers, their points, line strings and the
// vertices of these (inside collections too). Only the KML driver may open
// the file, so that libkml, which GDAL's LIBKML driver would use, is not
// asked twice. nullopt, with the reason in *error, when GDAL cannot open it.
std::optional<FeatureCounts> gdalCounts(const std::string &path, std::string *error);

// That libkml and GDAL, each, find expected in the document at path: a
// test failure naming the reader that does not.
void expectIndependentReadersFind(const std::string &path, const FeatureCounts &expected);

// piece, times over.
std::string repeated(const std::string &piece, std::size_t times);

// The bytes of a file ("" if it cannot be read).
std::string readBytes(const std::filesystem::path &path);

// A folder of this process's own for the files a test makes, removed when
// the process ends.
const std::filesystem::path &scratchFolder();
// Writes bytes into scratchFolder()/name and returns its path.
std::string writeScratch(const std::string &name, const std::string &bytes);

// One document of a sample flight of flights/.
struct FlownDocument {
    std::string flight; // the flight's file name
    std::filesystem::path document;
};

// The sample flights of flights/ (*.flight and *.csv), in name order.
std::vector<std::filesystem::path> sampleFlights();

// Flies one flight through navtrak-fly into scratchFolder() and returns its
// document; nullopt, after a test failure, if the flight fails.
std::optional<FlownDocument> fly(const std::filesystem::path &flight);

// Flies every flight of flights/, once per process, and returns their
// documents; a flight that fails is a test failure.
const std::vector<FlownDocument> &sampleFlightDocuments();

// The golden documents, tests/golden/*.kml, in name order.
std::vector<std::filesystem::path> goldenDocuments();

// Small documents in the plug-in's own form, for the tables of the tests:
// its header and photo styles, its placemarks as its writers write them,
// and its trailer, all taken from the golden documents.
namespace plugin {

// Everything before the first placemark of a document.
std::string header();
// One en-route point, with the description "CODE\nt=H:M:S\ns=SECOND\nH=...".
std::string trackPoint(const std::string &code, int second, double lat = 47.5, double lon = -1.25);
// One photo or checkpoint placemark of the given name, written as is.
std::string entry(const std::string &name, double lat = 47.5, double lon = -1.25);
// The landing styles, written once before the first landing segment.
std::string landingStyles();
enum class Colour { Blue, Red, Green };
// One landing segment of samples tuples along a line of latitude.
std::string segment(Colour colour, std::size_t samples);
inline constexpr const char *kTrailer = "</Document> \n</kml> \n";
// header() + placemarks + kTrailer.
std::string document(const std::string &placemarks);

} // namespace plugin

} // namespace navtrak::test
