/*
 * Turns the bytes of a KML route into a Route: gates in flying order, photos sorted by number, an
 * optional landing line, the names it ignored and its warnings. The bytes are parsed twice, by
 * libxml2 for line numbers and by libkml for the content, and the two are matched by folded name
 * and order of appearance. RouteReader walks the libkml tree and sorts placemarks by name into
 * gates, photos and landing line, refusing bad ones as they come. What depends on the whole route,
 * such as a gap in the turning points or two gates at one place, waits for finish(), which must
 * follow a successful walk. The first error ends the reading, and the caller's Route is assigned
 * only on success.
 */
#include "route.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include <GeographicLib/Geodesic.hpp>
#include <kml/dom.h>
#include <kml/engine.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "document.h"
#include "files.h"
#include "names.h"
#include "units.h"

namespace judge {

namespace {

// libkml keeps no source positions, so the lines of the placemarks come from
// a second reading with libxml2 (no entity substitution, no network): for
// each folded name, the lines of its placemarks in document order.
using PlacemarkLines = std::map<std::string, std::vector<int>>;

// The text and CDATA right inside element, never what an entity reference
// stands for: expanding those is how a small file asks for gigabytes.
std::string directText(const xmlNode *element) {
    std::string text;
    for (const xmlNode *child = element->children; child; child = child->next)
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
            child->content)
            text += reinterpret_cast<const char *>(child->content);
    return text;
}

// Walks node and its following siblings, each before its own children, so the lines under a name
// stand in document order. lineOf() relies on this to pair the k-th placemark of a name with the
// k-th line.
void collectLines(xmlNode *node, PlacemarkLines *lines) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrcmp(node->name, BAD_CAST "Placemark") == 0) {
            std::string name;
            for (xmlNode *child = node->children; child; child = child->next)
                if (child->type == XML_ELEMENT_NODE &&
                    xmlStrcmp(child->name, BAD_CAST "name") == 0) {
                    // Only the first name child counts; the break keeps a later one from replacing
                    // it.
                    name = directText(child);
                    break;
                }
            (*lines)[folded(name)].push_back(static_cast<int>(xmlGetLineNo(node)));
        }
        collectLines(node->children, lines);
    }
}

// When libxml2 cannot parse the bytes the map comes back empty and nothing is reported: the route
// can still be read, with 0 for its lines. The NOERROR and NOWARNING flags keep libxml2 from
// printing messages of its own.
PlacemarkLines placemarkLines(const std::string &bytes) {
    PlacemarkLines lines;
    xmlDoc *doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc) {
        collectLines(xmlDocGetRootElement(doc), &lines);
        xmlFreeDoc(doc);
    }
    return lines;
}

// What libkml says of bytes it cannot parse ("... on line N at offset M"),
// as one message at the line it names: "PATH:N: ... (not a readable KML
// route)", or "PATH:1: ... (not a KML route)" when it names none.
std::string parseError(const std::string &path, const std::string &libkmlErrors) {
    const std::string what(trim(libkmlErrors));
    if (what.empty())
        return located(path, 1, "not a KML route");
    const auto at = what.rfind(" on line ");
    if (at != std::string::npos) {
        const char *digits = what.data() + at + 9;
        int line = 0;
        const auto [end, ec] = std::from_chars(digits, what.data() + what.size(), line);
        if (ec == std::errc() && end != digits && line > 0)
            return located(path, line, what.substr(0, at) + " (not a readable KML route)");
    }
    return located(path, 1, what + " (not a KML route)");
}

// Two places closer than this are the same place.
constexpr double kSamePlaceM = 1;

// The geodesic distance on the WGS84 ellipsoid, so places on either side of the 180th meridian
// come out close together, as they are.
double metresBetween(const GeoPoint &a, const GeoPoint &b) {
    double metres = 0;
    GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, metres);
    return metres;
}

// Infinite and NaN coordinates are refused as well as those out of range; the bounds themselves,
// 90 and 180 degrees, are accepted.
bool onEarth(const kmlbase::Vec3 &v) {
    return std::isfinite(v.get_latitude()) && std::isfinite(v.get_longitude()) &&
           std::fabs(v.get_latitude()) <= 90 && std::fabs(v.get_longitude()) <= 180;
}

// The number after prefix in a folded name ("TP12" -> 12), or -1 when the
// rest is not a plain decimal number.
int numberAfter(const std::string &name, std::string_view prefix) {
    if (!name.starts_with(prefix))
        return -1;
    // Blanks between prefix and digits are let through here: "TP 3" gives 3, so that gate() can
    // refuse the spelling with a helpful message instead of the placemark being silently ignored.
    const std::string_view rest = trim(std::string_view(name).substr(prefix.size()));
    int n = -1;
    // The digits must fill the rest to its end, so "TP3B" gives -1, and so does a number too large
    // for an int. from_chars accepts a minus sign, hence the test for n < 0.
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || n < 0)
        return -1;
    return n;
}

// The number of a photo's name, "PHOTO 23" or "PHOTO 23 - FERME" (a
// caption after a blank), or -1.
int photoNumber(const std::string &name) {
    if (!name.starts_with("PHOTO"))
        return -1;
    const std::string_view rest = trim(std::string_view(name).substr(5));
    // The digits end at the first other character, which must be a blank: "PHOTO 23 - FERME" gives
    // 23, while "PHOTO 23B" gives -1 and is then no photo at all. With no digits, numberAfter()
    // finds nothing after the prefix and gives -1 too.
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits != std::string_view::npos && rest[digits] != ' ' && rest[digits] != '\t')
        return -1;
    return numberAfter("PHOTO" + std::string(rest.substr(0, digits)), "PHOTO");
}

// Fills the Route it is given while walking the features. An instance serves one route: its
// counters, gates and highest turning point carry over from placemark to placemark.
class RouteReader {
public:
    RouteReader(const std::string &path, PlacemarkLines lines, Route *route)
        : path_(path), lines_(std::move(lines)), route_(route) {}

    // Goes depth first through nested folders and documents, in document order, which the line
    // lookup needs. False means a placemark was refused, with the reason in error_. A missing
    // feature or one of another kind, such as an overlay, is passed over; a file with nothing in
    // it therefore fails only in finish(), for want of an SP.
    bool feature(const kmldom::FeaturePtr &f) {
        if (!f)
            return true;
        if (const kmldom::ContainerPtr container = kmldom::AsContainer(f)) {
            for (size_t i = 0; i < container->get_feature_array_size(); ++i)
                if (!feature(container->get_feature_array_at(i)))
                    return false;
            return true;
        }
        if (const kmldom::PlacemarkPtr placemark = kmldom::AsPlacemark(f))
            return this->placemark(placemark);
        return true;
    }

    // The gates in flying order, once every placemark is read.
    bool finish(std::string *error) {
        const auto sp = gates_.find("SP");
        const auto fp = gates_.find("FP");
        if (sp == gates_.end() || fp == gates_.end())
            return fail(error, 0,
                        std::string("the route has no ") + (sp == gates_.end() ? "SP" : "FP") +
                            " gate");
        route_->gates.push_back(sp->second);
        // Counting up to the highest number seen finds gaps: with TP1 and TP3, maxTp_ is 3, TP2 is
        // not found, and the error is given at the line of TP3. Without turning points the loop
        // does not run and the route is SP and FP alone.
        for (int n = 1; n <= maxTp_; ++n) {
            const auto tp = gates_.find("TP" + std::to_string(n));
            if (tp == gates_.end())
                return fail(error, maxTpLine_,
                            "TP" + std::to_string(maxTp_) + " but no TP" + std::to_string(n) +
                                " (the turning points run from TP1 without a gap)");
            route_->gates.push_back(tp->second);
        }
        route_->gates.push_back(fp->second);
        // Every pair is compared, not just neighbours, so a route whose FP lies on its SP is
        // refused too. The error names the later gate in flying order, with the line of the
        // earlier one.
        for (std::size_t i = 0; i < route_->gates.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (metresBetween(route_->gates[i].position, route_->gates[j].position) <
                    kSamePlaceM)
                    return fail(error, route_->gates[i].line,
                                route_->gates[i].name + ": at the same place as " +
                                    route_->gates[j].name + " (line " +
                                    std::to_string(route_->gates[j].line) +
                                    "); each gate needs a place of its own");
        if (!route_->landing)
            route_->warnings.push_back(
                located(path_, 0,
                        "warning: the route has no LDG line; the landing is reported but not "
                        "scored"));
        std::sort(route_->photos.begin(), route_->photos.end(),
                  [](const RoutePhoto &a, const RoutePhoto &b) { return a.number < b.number; });
        return true;
    }

    // Set when feature() returns false; finish() writes to its own argument instead.
    std::string error_;

private:
    // Always false, so that a check can store its message and leave in one return statement.
    bool fail(std::string *error, int line, const std::string &what) {
        *error = located(path_, line, what);
        return false;
    }

    // The source line of the next placemark with this folded name, or 0 when the second reading
    // has none. Each call uses up one line, so it must be called exactly once per placemark,
    // ignored ones included.
    int lineOf(const std::string &name) {
        const auto found = lines_.find(name);
        if (found == lines_.end())
            return 0;
        const std::size_t k = seen_[name]++;
        return k < found->second.size() ? found->second[k] : 0;
    }

    bool placemark(const kmldom::PlacemarkPtr &placemark) {
        const std::string raw(trim(placemark->get_name()));
        const std::string name = folded(raw);
        // Looked up before any check, so that the count of the name advances whatever becomes of
        // the placemark.
        const int line = lineOf(name);
        const kmldom::GeometryPtr geometry = placemark->get_geometry();
        const kmldom::PointPtr point = kmldom::AsPoint(geometry);
        const bool isGate = name == "SP" || name == "FP" || numberAfter(name, "TP") >= 0;
        const int photo = photoNumber(name);
        if (isGate || photo >= 0) {
            // A geometry of another kind, or none, leaves point null, and a point within a
            // MultiGeometry is not searched for. Names that mark a gate or a photo are thus an
            // error without a point, never ignored.
            if (!point || !point->has_coordinates() ||
                point->get_coordinates()->get_coordinates_array_size() == 0)
                return fail(&error_, line, raw + ": not a point placemark");
            const kmlbase::Vec3 at = point->get_coordinates()->get_coordinates_array_at(0);
            if (!onEarth(at))
                return fail(&error_, line, raw + ": the position is not on the Earth");
            const GeoPoint position{at.get_latitude(), at.get_longitude()};
            return isGate ? gate(raw, name, position, line)
                          : this->photo(raw, photo, position, line);
        }
        if (name == "LDG")
            return landing(raw, kmldom::AsLineString(geometry), line);
        // Names are compared as written, after trimming, so a repeated name is listed once but two
        // spellings of it are listed separately.
        if (ignoredNames_.insert(raw).second)
            route_->ignored.push_back(raw);
        return true;
    }

    bool gate(const std::string &raw, const std::string &name, const GeoPoint &position, int line) {
        if (name.starts_with("TP")) {
            const int n = numberAfter(name, "TP");
            if (n == 0)
                return fail(&error_, line, raw + ": turning points are numbered from TP1");
            // Writing the number back and comparing catches "TP 3" and "TP03", which both parse as
            // 3. It also makes the name a usable key: finish() looks gates up as "TP" plus the
            // number.
            if (name != "TP" + std::to_string(n))
                return fail(&error_, line,
                            raw + ": write TP" + std::to_string(n) +
                                " (turning points are named TP1, TP2 ... with no blank and no "
                                "leading zero)");
            if (n > maxTp_) {
                maxTp_ = n;
                maxTpLine_ = line;
            }
        }
        // try_emplace leaves the first gate in place when the name is taken, so its line is still
        // there for the message.
        const auto [it, fresh] = gates_.try_emplace(name, RouteGate{name, position, line});
        if (!fresh)
            return fail(&error_, line,
                        name + " given twice (first on line " + std::to_string(it->second.line) +
                            ")");
        return true;
    }

    bool photo(const std::string &raw, int number, const GeoPoint &position, int line) {
        // Tested before the photo range, so that a verdict number gets this explanation rather
        // than the general one.
        if (number >= navtrak::kFirstVerdictNumber && number <= navtrak::kLastVerdictNumber)
            return fail(&error_, line,
                        raw + ": " + std::to_string(number) +
                            " is a checkpoint verdict (120, 130, 140), not a photo number a "
                            "pilot can type");
        if (number < kFirstPhoto || number > kLastPhoto)
            return fail(&error_, line,
                        raw + ": photo numbers run from " + std::to_string(kFirstPhoto) + " to " +
                            std::to_string(kLastPhoto));
        if (number % 10 == 0)
            return fail(&error_, line,
                        raw + ": a pilot cannot type " + std::to_string(number) +
                            " (the 0 ends the entry; photo numbers hold no 0)");
        // The photos are still in document order here, sorted only in finish(), so the search goes
        // through all of them.
        for (const RoutePhoto &other : route_->photos)
            if (other.number == number)
                return fail(&error_, line,
                            raw + " given twice (first on line " + std::to_string(other.line) +
                                ")");
        route_->photos.push_back({number, position, line});
        return true;
    }

    bool landing(const std::string &raw, const kmldom::LineStringPtr &line, int at) {
        if (route_->landing)
            return fail(&error_, at, raw + " given twice");
        if (!line || !line->has_coordinates() ||
            line->get_coordinates()->get_coordinates_array_size() < 2)
            return fail(&error_, at, raw + ": the landing line needs a line of two points");
        const std::size_t count = line->get_coordinates()->get_coordinates_array_size();
        const kmlbase::Vec3 a = line->get_coordinates()->get_coordinates_array_at(0);
        const kmlbase::Vec3 b = line->get_coordinates()->get_coordinates_array_at(1);
        if (!onEarth(a) || !onEarth(b))
            return fail(&error_, at, raw + ": the position is not on the Earth");
        const GeoPoint pa{a.get_latitude(), a.get_longitude()},
            pb{b.get_latitude(), b.get_longitude()};
        // The two points are to give a direction, which points this close cannot; exactly 1 m
        // apart is accepted.
        if (metresBetween(pa, pb) < kSamePlaceM)
            return fail(&error_, at,
                        raw + ": its first two points are at the same place (less than 1 m "
                              "apart), so they give no runway axis");
        if (count > 2)
            route_->warnings.push_back(
                located(path_, at,
                        "warning: " + raw + " has " + std::to_string(count) +
                            " points; only its first two count (the line across the runway)"));
        route_->landing = LandingLine{pa, pb};
        return true;
    }

    // A reference, so the path given to the constructor must outlive the reader.
    const std::string &path_;
    PlacemarkLines lines_;
    // How many placemarks of each folded name have been met, which is the index of the next line
    // in lines_.
    std::map<std::string, std::size_t> seen_;
    Route *route_;
    std::map<std::string, RouteGate> gates_;
    // The highest turning point so far and its line; 0 while there is none.
    int maxTp_ = 0, maxTpLine_ = 0;
    std::set<std::string> ignoredNames_;
};

} // namespace

// On failure *route is left as it was and *error holds the reason.
bool parseRoute(const std::string &path, const std::string &bytes, Route *route,
                std::string *error) {
    // libkml would open a zip archive as KMZ, and leaks what it allocates
    // for one it cannot read.
    if (bytes.starts_with("PK\x03\x04")) {
        *error = located(path, 0, "a KMZ archive, not a KML route (save the route as KML)");
        return false;
    }
    std::string errors;
    const kmlengine::KmlFilePtr file = kmlengine::KmlFile::CreateFromParse(bytes, &errors);
    if (!file || !file->get_root()) {
        *error = parseError(path, errors);
        return false;
    }
    // The root may be a kml element wrapping one feature, or the feature itself; both lead to the
    // same walk.
    kmldom::FeaturePtr top;
    if (const kmldom::KmlPtr kml = kmldom::AsKml(file->get_root()))
        top = kml->get_feature();
    else
        top = kmldom::AsFeature(file->get_root());
    // The reader fills this local Route, so a route refused halfway never reaches the caller.
    Route result;
    result.path = path;
    RouteReader reader(path, placemarkLines(bytes), &result);
    if (!reader.feature(top)) {
        *error = reader.error_;
        return false;
    }
    if (!reader.finish(error))
        return false;
    *route = std::move(result);
    return true;
}

// Nothing is parsed when the file cannot be read within kMaxRouteBytes; the message is then the
// one readBounded() gives.
bool readRoute(const std::string &path, Route *route, std::string *error) {
    const std::optional<std::string> bytes = files::readBounded(path, kMaxRouteBytes, error);
    return bytes && parseRoute(path, *bytes, route, error);
}

} // namespace judge
