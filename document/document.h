// Reading a Navtrak document ("RallyeAerien.kml") back, as a judge's tools
// do: as KML, element by element in one libxml2 pass, not through our own
// writer's knowledge of the bytes, so that a document Google Earth opened
// and saved again (folders, shared styles and style maps, gx: elements, a
// kml: prefix) reads as the one the plug-in wrote. Only the KML elements a
// recording uses are read; every other element is passed over whole.
//
// What a document holds, as the recorder writes it: one point placemark per
// stopwatch second of the recording (the en-route track, its description
// "CODE\nt=H:M:S\ns=SECONDS\nH=FEET"), one named point placemark per photo
// or checkpoint entry, and after a return to the field a chain of line
// placemarks, the landing segments, coloured blue (in the air), red (the
// first-contact marker) and green (on the ground) through their style maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace navtrak {

// What a recording can hold. A document beyond any of these is refused,
// whole: no Navtrak recording comes near them.
//
// The file, and its XML elements: a day of recording and a landing take a
// few MiB and some 700 000 elements.
inline constexpr std::uintmax_t kMaxDocumentBytes = std::uintmax_t{64} << 20;
inline constexpr std::size_t kMaxDocumentElements = 1'000'000;
// The landing: the plug-in samples it once a frame, for 30 s of stopwatch
// time at most; 1,000 frames a second is beyond any simulator. These are
// the tuples of all LineStrings together.
inline constexpr std::size_t kMaxLandingSamples = 30 * 1'000;
// Each landing segment but the first begins with a change of colour at a
// sample: one more segment than samples at most.
inline constexpr std::size_t kMaxLandingSegments = kMaxLandingSamples + 1;
// Every coordinate tuple of the document: one per point, the landing's.
// (The element bound does not bound them: one coordinates element can hold
// millions.)
inline constexpr std::size_t kMaxCoordinateTuples = kMaxDocumentElements;
// Names are kept whole up to this many bytes, well above the plug-in's
// longest ("RallyeAÈrien.kml", "      photo: 210"); a longer one is cut at a
// character's boundary and ends with "…", so that no tool draws a text of
// megabytes.
inline constexpr std::size_t kMaxNameBytes = 100;

// What a KML reader finds in a document: every Placemark element of its
// containers, and the Point and LineString geometries inside them (those
// inside a MultiGeometry included). lineVertices adds up the coordinate
// tuples of every LineString.
struct FeatureCounts {
    int placemarks = 0;
    int points = 0;
    int lines = 0;
    int lineVertices = 0;
    bool operator==(const FeatureCounts &) const = default;
};

// What the four digits of an en-route point's code say, "VLEP": the
// version digit V (0 from this recorder), then 1 or 0 for each of low
// flight (below 500 ft over the departure field at that second), external
// view and pause (both latched: used once, they stay 1 to the end).
struct Code {
    int version = -1; // the first digit, -1 when it is no digit
    bool lowFlight = false;
    bool externalView = false;
    bool pause = false;
    // Four digits with each flag 0 or 1: a code whose flags mean what they
    // say. A flag of another code reads as not set.
    bool known = false;
};
Code readCode(std::string_view digits);

// One en-route point placemark.
struct TrackPoint {
    double lat = 0, lon = 0;
    std::string code;  // the four-digit code of the description's first line (readCode)
    std::string time;  // "H:M:S" from the line "t=...", or ""
    int seconds = -1;  // from "s=...", -1 if absent
    double height = 0; // feet, from "H=..."
    bool hasHeight = false;
};

// What the pilot typed, as the plug-in names its placemark. Two digits
// from 1 to 9 and the closing 0 make a photo number ("photo: 210" is photo
// 21), except 12, 13 and 14, which are the checkpoint verdicts ("CP
// CORRECTE", "CP INCORRECTE", "CP PAS VU"). Any other point placemark is an
// entry no rule reads: "photo:  50" (the plug-in's name of an entry whose
// first key was no digit), a name edited by hand, a placemark added in
// Google Earth. It is kept, so that the judge sees every entry.
enum class MarkKind { Photo, Verdict, Unreadable };
enum class Verdict { Correct, Incorrect, NotSeen };

// The numbers the pilot types for the checkpoint verdicts (120, 130, 140),
// which are therefore no photo's.
inline constexpr int kFirstVerdictNumber = 12, kLastVerdictNumber = 14;

struct MarkReading {
    MarkKind kind = MarkKind::Unreadable;
    int photo = 0;                      // Photo: its number, 11 to 99
    Verdict verdict = Verdict::NotSeen; // Verdict: its answer
};
// Reads a placemark's name, blanks around it allowed.
MarkReading readMark(std::string_view name);

// A point placemark that is not a track point; name without the blanks
// around it. Placemarks are written in the order things happen, so a mark
// typed between the points of s=306 and s=307 was typed in second 306.
struct Mark {
    double lat = 0, lon = 0;
    std::string name;
    std::size_t trackIndex = 0; // how many track points come before it
    int second = -1;            // s= of the track point just before it, -1 if none
    MarkReading reading;        // readMark(name)
};

enum class SegmentColour { Blue, Red, Green, Other };

struct LandingSample {
    double lat = 0, lon = 0;
    double altitude = 0; // feet, as written in the document's tuple
    // Height over the runway in feet. The recorder writes the height over
    // the departure elevation plus 2 ft, and the first-contact marker 10 ft
    // higher still, so that the marker stands above the track.
    double heightOverRunway = 0;
};

// A landing segment's trackIndex when it is not known: after every point,
// where the plug-in writes the landing.
inline constexpr std::size_t kAfterEveryPoint = static_cast<std::size_t>(-1);

struct LandingSegment {
    SegmentColour colour = SegmentColour::Other;
    double rgb[3] = {0.5, 0.5, 0.5}; // the resolved line colour of its style
    std::vector<LandingSample> samples;
    // How many track points come before it in the document, as for a
    // Mark. The plug-in writes the landing after its last en-route point,
    // so a point after a segment, or segments on both sides of a point,
    // are of another recording.
    std::size_t trackIndex = kAfterEveryPoint;
};

struct Document {
    std::string name;
    // The document was cut short (a simulator that crashed leaves the end of
    // its stream unwritten) and was read as far as it goes.
    bool truncated = false;
    int lastSecond = -1; // s= of the last complete track point, -1 if none
    std::vector<TrackPoint> track;
    std::vector<Mark> marks;
    std::vector<LandingSegment> landing;
    FeatureCounts counts;
};

// Whether document holds what only the plug-in writes: an en-route point
// with its stopwatch second, or a landing segment in the plug-in's blue,
// red or green; or, holding nothing else than photos and verdicts, bears
// the plug-in's document name (a recording that ended, or was cut, before
// its first second). Another KML (a route, a walk, a placemark whose
// description happens to begin with four digits) is no recording, so that
// it is refused rather than drawn or scored as a flight that missed
// everything. readDocument refuses what this refuses: navtrak-view and
// navtrak-judge accept the same files.
bool isRecording(const Document &document);

// Reads the Navtrak document at path: a KML file as the plug-in writes it,
// or as far as it goes when it was cut short (then truncated is set and only
// the placemarks complete in the file are read; one cut in the middle is
// dropped whole). Pilots send their documents by mail, so the file is taken
// as hostile: no document type declaration (hence no entity), no KMZ
// archive, nothing fetched (network links and includes are not followed),
// within the bounds above. A KML file that is no recording (isRecording) is
// refused. On a refusal returns false and says why in *error as
// "PATH:LINE: what is wrong" (or "PATH: ..." when no line applies).
bool readDocument(const std::string &path, Document *document, std::string *error);

// The same for the bytes of a document already in memory; path only names
// it in the messages.
bool readDocumentBytes(const std::string &bytes, const std::string &path, Document *document,
                       std::string *error);

} // namespace navtrak
