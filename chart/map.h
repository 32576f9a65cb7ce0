// The map of a Navtrak document, as navtrak-view and the judge's correction
// sheets draw it, readable from a five-minute flight to a five-hour one.
//
// North up, equal scale both ways: a local flat projection about the middle
// of what is shown, good for the few tens of kilometres of a rally. On it:
// a grid, a scale bar (nautical miles and kilometres, or metres) and a
// north arrow; the track, in document order,
// coloured by each point's code (one dot per second while the dots stand
// apart, a line coloured by code once they would merge); the times along the
// track; the photos and verdicts of the document; the landing segments in
// their styles' colours; and whatever the caller lays over it (gate lines,
// true photo positions, a landing line, a touchdown). Every label is placed
// without collisions, with a leader where it cannot stand beside its point.
//
// Sizes are in the units of the context (pixels of a picture, points of a
// page) times MapStyle::unit, so that type, symbols and lines grow with the
// page.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <cairo.h>

#include "document.h"
#include "labels.h"
#include "measures.h"
#include "picture.h"
#include "visible.h"

namespace chart {

using picture::Rgb;

inline constexpr Rgb kPaper{0.965, 0.957, 0.925};
inline constexpr Rgb kInk{0.12, 0.12, 0.14};
inline constexpr Rgb kGrid{0.86, 0.85, 0.81};
inline constexpr Rgb kMarkInk{0.10, 0.25, 0.62};
// The source colour of a code's or a landing segment's rgb.
void useRgb(cairo_t *cr, const double rgb[3]);

// Type size of the map's labels, in units.
inline constexpr double kLabelSize = 11;

struct LatLon {
    double lat = 0, lon = 0;
};

// Colour and meaning of an en-route point's code: the first digit is the
// version (always 0 from this recorder), then one flag each for flying
// below 500 ft over the departure field, for having used the external view,
// and for having used the pause.
struct CodeStyle {
    double rgb[3];
    std::string meaning;
};
CodeStyle codeStyle(const std::string &code);

// Where a place is drawn: metres east and north of a reference point, scaled
// into the context's units and put at (cx, cy).
struct Projection {
    double lat0 = 0, lon0 = 0, cosLat = 1;
    double scale = 1;           // units per metre
    double cx = 0, cy = 0;      // where the reference point is drawn
    double x(double lon) const; // the way round the shorter from lon0
    double y(double lat) const;
    // The projection that shows every point of places on the globe inside
    // area, with at least minimumMetres across it; across the antimeridian
    // when that is the shorter span of longitude.
    static Projection fit(const std::vector<LatLon> &places, const Rect &area,
                          double minimumMetres);
};

// What a caller lays over the map.
struct OverlayLine {
    LatLon a, b;
    Rgb colour = kInk;
    double width = 1; // units
    bool dashed = false;
};

enum class Symbol {
    Photo,      // a camera: where a photo number was typed
    Checkpoint, // a flag: where a verdict was typed
    Ring,       // a circle: a true position
    Cross,      // an X: a touchdown
    Tick,       // a small dot: a gate's point
    Diamond,    // a hollow diamond: where the track crossed a line
    Unreadable, // a question mark in a hollow square: an entry no rule reads
};

struct OverlayMark {
    LatLon at;
    Symbol symbol = Symbol::Ring;
    Rgb colour = kMarkInk;
    std::string label; // "" for none
};

struct Overlay {
    std::vector<OverlayLine> lines; // drawn over the track, under the marks
    std::vector<OverlayMark> marks; // labelled before the document's own marks
};

struct MapStyle {
    double unit = 1;
    // The entries of the document (photos, verdicts, unreadable entries),
    // labelled with their names.
    bool documentMarks = true;
    // Times along the track, at a round interval that gives about a dozen.
    bool times = true;
    // The smallest extent shown, so that a short flight keeps a readable scale.
    double minimumMetres = 200;
    // The scale bar in nautical miles over kilometres, as pilots and judges
    // measure a route; in metres alone when false. drawLandingMap's is in
    // metres whatever is asked: a landing is scored in metres.
    bool nauticalMiles = true;
    // The decimal point of the scale bar's figures: ',' on a French page.
    char decimalPoint = '.';
};

// Draws the whole flight (track, marks, landing) and overlay into area of
// cr, clipped to it, and returns the projection used.
Projection drawMap(cairo_t *cr, const navtrak::Document &document, const Overlay &overlay,
                   const Rect &area, const MapStyle &style);

// Draws the landing at its own scale: its samples, the track points and the
// overlay around them, fitted to the landing samples and the overlay.
// Nothing but the paper and a frame when there is neither.
Projection drawLandingMap(cairo_t *cr, const navtrak::Document &document, const Overlay &overlay,
                          const Rect &area, const MapStyle &style);

// Axis helpers. niceStep: 1, 2 or 5 times a power of ten, about
// range / wanted. ticks: the multiples of step from lo to hi, none if there
// would be unreasonably many (a step lost in the precision of far-off
// values).
double niceStep(double range, double wanted);
std::vector<double> ticks(double lo, double hi, double step);
// value through a printf format of one double.
std::string formatNumber(const char *format, double value);

// Draws symbol at (x, y) in colour, unit sized.
void drawSymbol(cairo_t *cr, Symbol symbol, double x, double y, double unit, Rgb colour);

// A key of the codes present in document: a dot of each code's colour and
// the text meaning(code) with its count, in as many columns as fit area and
// as many rows as fit its height; when they cannot hold every code, the last
// place says how many more there are, as more(count) has it. Each line is
// cut to its column. Returns the height it took.
using CodeMeaning = std::function<std::string(const std::string &code)>;
using MoreCodes = std::function<std::string(std::size_t count)>;
std::string moreCodesInEnglish(std::size_t count); // "… and 12 more"
double drawCodeKey(cairo_t *cr, const navtrak::Document &document, const Rect &area, double unit,
                   const CodeMeaning &meaning, const MoreCodes &more = moreCodesInEnglish);

} // namespace chart
