// The reader of the document: the KML elements a recording uses, taken
// from the one libxml2 pass (xml.h) into a Document, every text and every
// list bounded.
#include "document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "files.h"
#include "xml.h"

namespace navtrak {
namespace {

// The first bytes of a zip archive, which a KMZ is.
constexpr std::string_view kZipSignature = "PK\x03\x04";

// The plug-in's longest description is some 60 bytes (a few hundred with
// numbers of any size): a longer one is no en-route point's.
constexpr std::size_t kMaxDescriptionBytes = 1024;
// A style's id, a style reference, a colour or a key longer than this is
// nobody's: it is not kept.
constexpr std::size_t kMaxReferenceBytes = 256;
// About the fewest bytes in which the plug-in writes an en-route point
// (some 200): the room the track is given at once.
constexpr std::size_t kPointBytes = 190;
// StyleMaps that point at StyleMaps: followed this deep at most.
constexpr int kMaxStyleHops = 8;

using xml::leadingBlanks;
using xml::trimmed;

// A position a map can show: finite, latitude within the poles, longitude
// within a turn. Others are counted but not drawn.
bool onEarth(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 &&
           std::fabs(lon) <= 360;
}

template <class Number> bool parseNumber(std::string_view text, Number *value) {
    text = trimmed(text);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A decimal number, "-1.250000" as writers of KML write them, or any form
// from_chars reads. The plain form of at most 15 digits is read directly:
// an integer below 2^53 divided by an exact power of ten is rounded once,
// correctly, as strtod rounds it.
bool readDouble(std::string_view text, double *value) {
    const char *p = text.data(), *const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    std::uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; p != end; ++p) {
        if (*p >= '0' && *p <= '9') {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            ++digits;
            decimals += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (p == end && digits > 0 && digits <= 15) {
        static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double magnitude = static_cast<double>(mantissa) / kTens[decimals];
        *value = negative ? -magnitude : magnitude;
        return true;
    }
    return parseNumber(text, value);
}

// The text of an element, blanks around it left out, kept up to a bound.
// Whether more came is told by over(); a name is then cut at a character's
// boundary and marked with "…".
class BoundedText {
public:
    explicit BoundedText(std::size_t limit) : limit_(limit) {}

    void clear() {
        text_.clear();
        over_ = false;
    }
    void add(std::string_view piece) {
        if (text_.empty())
            piece.remove_prefix(leadingBlanks(piece));
        // A few bytes past the bound tell where the last character ends.
        const std::size_t room = limit_ + 4 - std::min(limit_ + 4, text_.size());
        text_.append(piece.substr(0, room));
        if (piece.size() > room && !trimmed(piece.substr(room)).empty())
            over_ = true;
    }
    // The text, its trailing blanks left out; over() when it was longer
    // than the bound.
    std::string_view finish() {
        text_.resize(trimmed(text_).size());
        if (text_.size() > limit_)
            over_ = true;
        return text_;
    }
    bool over() const { return over_; }
    // The text cut to the bound, at the start of a character, with "…".
    std::string shown() {
        std::string text(finish());
        if (!over_)
            return text;
        std::size_t cut = std::min(limit_, text.size());
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
            --cut;
        text.resize(cut);
        text.resize(trimmed(text).size());
        return text + "\xe2\x80\xa6";
    }

private:
    std::size_t limit_;
    std::string text_;
    bool over_ = false;
};

// The coordinate tuples of a coordinates element, "lon,lat[,alt]"
// separated by blanks, read as the text comes in. Blanks around a comma
// stay inside the tuple; a tuple of fewer than two numbers, or with one
// that is no number, is no tuple.
class Tuples {
public:
    struct Tuple {
        double lon = 0, lat = 0, alt = 0;
        bool hasAlt = false;
    };

    // Calls onTuple(tuple) for each complete tuple of piece, and stops at
    // the first call that returns false.
    template <class OnTuple> bool add(std::string_view piece, OnTuple &&onTuple) {
        for (char c : piece) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                endNumber();
                blankAfter_ = count_ > 0;
            } else if (c == ',') {
                endNumber();
                afterComma_ = true;
                blankAfter_ = false;
            } else {
                if (blankAfter_ && !afterComma_ && !emit(onTuple))
                    return false;
                blankAfter_ = afterComma_ = false;
                if (length_ < sizeof number_)
                    number_[length_] = c;
                ++length_;
            }
        }
        return true;
    }
    template <class OnTuple> bool finish(OnTuple &&onTuple) {
        endNumber();
        return emit(onTuple);
    }

private:
    void endNumber() {
        if (length_ == 0)
            return;
        double value = 0;
        if (length_ > sizeof number_ || !readDouble(std::string_view(number_, length_), &value))
            bad_ = true;
        else if (count_ < 3)
            values_[count_] = value;
        ++count_;
        length_ = 0;
    }
    template <class OnTuple> bool emit(OnTuple &onTuple) {
        const bool whole = count_ >= 2 && !bad_;
        const Tuple tuple{values_[0], values_[1], count_ >= 3 ? values_[2] : 0.0, count_ >= 3};
        count_ = 0;
        bad_ = blankAfter_ = afterComma_ = false;
        return !whole || onTuple(tuple);
    }

    char number_[64] = {};
    std::size_t length_ = 0;
    double values_[3] = {};
    int count_ = 0;
    bool bad_ = false;
    bool blankAfter_ = false; // a blank since the last number
    bool afterComma_ = false; // a comma since the last number
};

// The description of an en-route point, "CODE\nt=H:M:S\ns=SECONDS\nH=FEET".
// Returns false if its first line is not a four-digit code.
bool readTrackDescription(std::string_view description, TrackPoint *point) {
    bool first = true;
    while (!description.empty()) {
        const std::size_t end = std::min(description.find('\n'), description.size());
        const std::string_view text = trimmed(description.substr(0, end));
        description.remove_prefix(std::min(end + 1, description.size()));
        if (first) {
            if (text.empty())
                continue;
            if (text.size() != 4 ||
                !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            point->code = std::string(text);
            first = false;
        } else if (text.starts_with("t=")) {
            point->time = std::string(text.substr(2));
        } else if (text.starts_with("s=")) {
            int seconds = 0;
            if (parseNumber(text.substr(2), &seconds))
                point->seconds = seconds;
        } else if (text.starts_with("H=")) {
            double height = 0;
            if (readDouble(trimmed(text.substr(2)), &height) && std::isfinite(height)) {
                point->height = height;
                point->hasHeight = true;
            }
        }
    }
    return !first;
}

using Rgb = std::array<double, 3>;

// A KML colour, "aabbggrr" in hexadecimal.
std::optional<Rgb> readColour(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.size() != 8 || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return Rgb{(value & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0,
               ((value >> 16) & 0xff) / 255.0};
}

SegmentColour classify(const Rgb &rgb) {
    if (rgb[2] > rgb[0] && rgb[2] > rgb[1])
        return SegmentColour::Blue;
    if (rgb[0] > rgb[1] && rgb[0] > rgb[2])
        return SegmentColour::Red;
    if (rgb[1] > rgb[0] && rgb[1] > rgb[2])
        return SegmentColour::Green;
    return SegmentColour::Other;
}

// The elements a recording uses, by where they stand; every other element
// is Skipped, with all it holds.
enum class Element {
    Skipped,
    Kml,
    Container, // Document or Folder
    Placemark,
    Name,
    Description,
    StyleUrl,
    Style,
    CascadingStyle, // Google Earth Pro's shared style: a Style under an id of its own
    StyleMap,
    Pair,
    Key,
    LineStyle,
    Colour,
    Point,
    LineString,
    MultiGeometry,
    Coordinates,
};

// A shared style or style map, by its id: what a landing segment's colour
// is resolved through.
struct StyleDefinition {
    bool map = false;
    std::optional<Rgb> line;    // a Style: the colour of its LineStyle
    std::string normal;         // a StyleMap: the reference of its normal pair
    std::optional<Rgb> inlined; // a StyleMap: the line colour of a normal pair's own Style
};

// One geometry of the placemark being read.
struct Geometry {
    bool line = false;
    bool hasTuple = false;
    Tuples::Tuple first; // a point's position
    LandingSegment segment;
    std::size_t tuples = 0;
};

class KmlReader : public xml::Handler {
public:
    // points: how many track points to make room for at once.
    KmlReader(Document *document, std::size_t points) : doc_(document), points_(points) {
        doc_->track.reserve(points);
    }

    void restart() override {
        Document *document = doc_;
        *document = Document{};
        *this = KmlReader(document, points_);
    }

    bool start(std::string_view name, xml::Space space, std::string_view id,
               std::string *why) override {
        const Element parent = frames_.empty() ? Element::Kml : frames_.back();
        Element element = Element::Skipped;
        if (space == xml::Space::Kml)
            element = place(parent, name);
        else if (space == xml::Space::Google && parent == Element::Container &&
                 name == "CascadingStyle")
            element = Element::CascadingStyle;
        if (frames_.empty()) {
            if (element == Element::Skipped && !isFeature(name, space)) {
                *why = "the root element is neither kml nor a feature (not a KML document)";
                return false;
            }
            if (name != "kml")
                topDepth_ = 1;
        }
        if (frames_.size() == 1 && frames_[0] == Element::Kml &&
            (element == Element::Container || element == Element::Placemark))
            topDepth_ = 2;
        frames_.push_back(element);
        wantsText_ = hasText(element);
        switch (element) {
        case Element::Placemark:
            placemark_.name.clear();
            placemark_.description.clear();
            placemark_.styleUrl.clear();
            placemark_.inlined.reset();
            placemark_.geometries.clear();
            break;
        case Element::Name: name_.clear(); break;
        case Element::Description: placemark_.description.clear(); break;
        case Element::StyleUrl:
        case Element::Key:
        case Element::Colour: reference_.clear(); break;
        case Element::Style:
            // A style of the placemark's own, of a pair, or shared by its id
            // or by that of the cascading style around it.
            styleLine_.reset();
            if (parent == Element::Container)
                styleId_ = id.size() <= kMaxReferenceBytes ? std::string(id) : std::string();
            break;
        case Element::CascadingStyle:
            styleId_ = id.size() <= kMaxReferenceBytes ? std::string(id) : std::string();
            break;
        case Element::StyleMap:
            map_ = StyleDefinition{true, {}, {}, {}};
            styleId_ = id.size() <= kMaxReferenceBytes ? std::string(id) : std::string();
            break;
        case Element::Pair:
            pairKey_ = "normal";
            pairUrl_.clear();
            pairInline_.reset();
            break;
        case Element::LineString:
            if (++lineStrings_ > kMaxLandingSegments) {
                *why = "more than " + std::to_string(kMaxLandingSegments) +
                       " landing segments, more than a landing of " +
                       std::to_string(kMaxLandingSamples) + " samples can hold";
                return false;
            }
            [[fallthrough]];
        case Element::Point:
            // One geometry to a placemark; a MultiGeometry holds several.
            if (parent == Element::Placemark)
                placemark_.geometries.clear();
            placemark_.geometries.emplace_back();
            placemark_.geometries.back().line = element == Element::LineString;
            break;
        case Element::MultiGeometry:
            if (parent == Element::Placemark)
                placemark_.geometries.clear();
            break;
        case Element::Coordinates: tuples_ = Tuples{}; break;
        default: break;
        }
        return true;
    }

    bool text(std::string_view piece, std::string *why) override {
        switch (frames_.empty() ? Element::Skipped : frames_.back()) {
        case Element::Name: name_.add(piece); break;
        case Element::Description: placemark_.description.add(piece); break;
        case Element::StyleUrl:
        case Element::Key:
        case Element::Colour: reference_.add(piece); break;
        case Element::Coordinates:
            return tuples_.add(piece, [&](const Tuples::Tuple &t) { return tuple(t, why); });
        default: break;
        }
        return true;
    }

    bool end(std::string *why) override {
        const Element element = frames_.back();
        frames_.pop_back();
        wantsText_ = !frames_.empty() && hasText(frames_.back());
        const Element parent = frames_.empty() ? Element::Kml : frames_.back();
        switch (element) {
        case Element::Coordinates:
            return tuples_.finish([&](const Tuples::Tuple &t) { return tuple(t, why); });
        case Element::Name:
            if (parent == Element::Placemark)
                placemark_.name = name_.shown();
            if (frames_.size() == topDepth_)
                doc_->name = name_.shown();
            break;
        case Element::StyleUrl:
            if (const std::string_view url = reference_.finish(); !reference_.over()) {
                if (parent == Element::Placemark)
                    placemark_.styleUrl = url;
                else if (parent == Element::Pair)
                    pairUrl_ = url;
            }
            break;
        case Element::Key:
            pairKey_ = reference_.over() ? std::string() : std::string(reference_.finish());
            break;
        case Element::Colour:
            if (const std::string_view colour = reference_.finish(); !reference_.over())
                if (const std::optional<Rgb> rgb = readColour(colour))
                    styleLine_ = rgb;
            break;
        case Element::Style:
            if (parent == Element::Placemark) {
                if (styleLine_)
                    placemark_.inlined = styleLine_;
            } else if (parent == Element::Pair) {
                pairInline_ = styleLine_;
            } else if (!styleId_.empty()) {
                styles_[styleId_] = StyleDefinition{false, styleLine_, {}, {}};
                styleId_.clear();
            }
            break;
        case Element::Pair:
            if (pairKey_ == "normal") {
                map_.normal = pairUrl_;
                map_.inlined = pairInline_;
            }
            break;
        case Element::StyleMap:
            if (!styleId_.empty())
                styles_[styleId_] = std::move(map_);
            break;
        case Element::Placemark: commit(); break;
        default: break;
        }
        return true;
    }

    // After the last element: each landing segment takes the line colour
    // of its style.
    void resolveStyles() {
        for (std::size_t i = 0; i < doc_->landing.size(); ++i) {
            LandingSegment &segment = doc_->landing[i];
            const auto &[url, inlined] = segmentStyles_[i];
            const std::optional<Rgb> rgb = inlined ? inlined : lineColour(url, 0);
            if (rgb) {
                std::copy(rgb->begin(), rgb->end(), segment.rgb);
                segment.colour = classify(*rgb);
            }
            // The recorder writes the height over the departure elevation
            // plus 2 ft, and the first-contact marker 10 ft higher still.
            const double lift = segment.colour == SegmentColour::Red ? 12.0 : 2.0;
            for (LandingSample &sample : segment.samples)
                sample.heightOverRunway = sample.altitude - lift;
        }
    }

private:
    struct Pending {
        std::string name;
        BoundedText description{kMaxDescriptionBytes};
        std::string styleUrl;
        std::optional<Rgb> inlined;
        std::vector<Geometry> geometries;
    };

    // The elements whose text is read.
    static bool hasText(Element element) {
        switch (element) {
        case Element::Name:
        case Element::Description:
        case Element::StyleUrl:
        case Element::Key:
        case Element::Colour:
        case Element::Coordinates: return true;
        default: return false;
        }
    }

    static bool isFeature(std::string_view name, xml::Space space) {
        return space == xml::Space::Kml && (name == "NetworkLink" || name == "GroundOverlay" ||
                                            name == "ScreenOverlay" || name == "PhotoOverlay");
    }

    // What an element named name is inside parent.
    static Element place(Element parent, std::string_view name) {
        switch (parent) {
        case Element::Kml:
        case Element::Container:
            if (name == "Document" || name == "Folder")
                return Element::Container;
            if (name == "Placemark")
                return Element::Placemark;
            if (parent == Element::Kml)
                return name == "kml" ? Element::Kml : Element::Skipped;
            if (name == "name")
                return Element::Name;
            if (name == "Style")
                return Element::Style;
            if (name == "StyleMap")
                return Element::StyleMap;
            return Element::Skipped;
        case Element::Placemark:
            if (name == "name")
                return Element::Name;
            if (name == "description")
                return Element::Description;
            if (name == "styleUrl")
                return Element::StyleUrl;
            if (name == "Style")
                return Element::Style;
            [[fallthrough]];
        case Element::MultiGeometry:
            if (name == "Point")
                return Element::Point;
            if (name == "LineString")
                return Element::LineString;
            if (name == "MultiGeometry")
                return Element::MultiGeometry;
            return Element::Skipped;
        case Element::Point:
        case Element::LineString:
            return name == "coordinates" ? Element::Coordinates : Element::Skipped;
        case Element::Style: return name == "LineStyle" ? Element::LineStyle : Element::Skipped;
        case Element::CascadingStyle: return name == "Style" ? Element::Style : Element::Skipped;
        case Element::LineStyle: return name == "color" ? Element::Colour : Element::Skipped;
        case Element::StyleMap: return name == "Pair" ? Element::Pair : Element::Skipped;
        case Element::Pair:
            if (name == "key")
                return Element::Key;
            if (name == "styleUrl")
                return Element::StyleUrl;
            if (name == "Style")
                return Element::Style;
            return Element::Skipped;
        default: return Element::Skipped;
        }
    }

    bool tuple(const Tuples::Tuple &t, std::string *why) {
        if (++tuplesSeen_ > kMaxCoordinateTuples) {
            *why = "more than " + std::to_string(kMaxCoordinateTuples) +
                   " coordinate tuples, more than any Navtrak recording holds";
            return false;
        }
        Geometry &g = placemark_.geometries.back();
        ++g.tuples;
        if (!g.line) {
            if (!g.hasTuple) {
                g.first = t;
                g.hasTuple = true;
            }
            return true;
        }
        if (++landingSamples_ > kMaxLandingSamples) {
            *why = "more than " + std::to_string(kMaxLandingSamples) +
                   " landing samples: the plug-in samples the landing once a frame for 30 s "
                   "at most, and no simulator draws 1000 frames a second";
            return false;
        }
        // Heights beyond a million feet are no landing; they would only
        // squash the profile to nothing.
        if (onEarth(t.lat, t.lon) && std::isfinite(t.alt) && std::fabs(t.alt) < 1e6) {
            LandingSample sample;
            sample.lat = t.lat;
            sample.lon = t.lon;
            sample.altitude = t.hasAlt ? t.alt : 0.0;
            g.segment.samples.push_back(sample);
        }
        return true;
    }

    // A placemark whose end tag was read: what it holds joins the document.
    void commit() {
        ++doc_->counts.placemarks;
        for (Geometry &g : placemark_.geometries) {
            if (g.line) {
                ++doc_->counts.lines;
                doc_->counts.lineVertices += static_cast<int>(g.tuples);
                g.segment.trackIndex = doc_->track.size();
                doc_->landing.push_back(std::move(g.segment));
                segmentStyles_.emplace_back(placemark_.styleUrl, placemark_.inlined);
            } else {
                ++doc_->counts.points;
                if (g.hasTuple)
                    point(g.first);
            }
        }
    }

    void point(const Tuples::Tuple &at) {
        if (!onEarth(at.lat, at.lon))
            return;
        TrackPoint track;
        track.lat = at.lat;
        track.lon = at.lon;
        const std::string_view description = placemark_.description.finish();
        if (!placemark_.description.over() && readTrackDescription(description, &track)) {
            if (track.seconds >= 0)
                doc_->lastSecond = track.seconds;
            doc_->track.push_back(std::move(track));
            return;
        }
        Mark mark;
        mark.lat = at.lat;
        mark.lon = at.lon;
        mark.trackIndex = doc_->track.size();
        mark.second = doc_->track.empty() ? -1 : doc_->track.back().seconds;
        mark.name = placemark_.name;
        mark.reading = readMark(mark.name);
        doc_->marks.push_back(std::move(mark));
    }

    // The line colour a style reference "#id" comes to, through style maps'
    // normal pairs. A reference to another file is not followed.
    std::optional<Rgb> lineColour(std::string_view url, int hops) const {
        if (!url.starts_with('#') || hops > kMaxStyleHops)
            return std::nullopt;
        const auto it = styles_.find(std::string(url.substr(1)));
        if (it == styles_.end())
            return std::nullopt;
        if (!it->second.map)
            return it->second.line;
        return it->second.inlined ? it->second.inlined : lineColour(it->second.normal, hops + 1);
    }

    Document *doc_;
    std::size_t points_ = 0;
    std::vector<Element> frames_;
    std::size_t topDepth_ = 0; // depth of the elements of the document's own feature
    Pending placemark_;
    BoundedText name_{kMaxNameBytes};
    BoundedText reference_{kMaxReferenceBytes};
    Tuples tuples_;
    std::size_t tuplesSeen_ = 0, landingSamples_ = 0, lineStrings_ = 0;
    // The style being read.
    std::string styleId_;
    std::optional<Rgb> styleLine_;
    StyleDefinition map_;
    std::string pairKey_, pairUrl_;
    std::optional<Rgb> pairInline_;
    std::unordered_map<std::string, StyleDefinition> styles_;
    // Each landing segment's style reference and own line colour.
    std::vector<std::pair<std::string, std::optional<Rgb>>> segmentStyles_;
};

void say(std::string *error, const std::string &text) {
    if (error)
        *error = text;
}

} // namespace

bool readDocument(const std::string &path, Document *document, std::string *error) {
    std::string why;
    const std::optional<std::string> bytes =
        files::readBounded(path, static_cast<std::size_t>(kMaxDocumentBytes), &why);
    if (!bytes) {
        say(error, why);
        return false;
    }
    return readDocumentBytes(*bytes, path, document, error);
}

bool readDocumentBytes(const std::string &bytes, const std::string &path, Document *document,
                       std::string *error) {
    if (bytes.size() > kMaxDocumentBytes) {
        say(error, path + ": too large (" + std::to_string(bytes.size()) + " bytes, at most " +
                       std::to_string(kMaxDocumentBytes) + ")");
        return false;
    }
    if (trimmed(bytes).empty()) {
        say(error, path + ":1: empty file (not a KML document)");
        return false;
    }
    if (std::string_view(bytes).starts_with(kZipSignature)) {
        say(error, path + ": a KMZ (zip) archive; Navtrak documents are plain KML: "
                          "read the RallyeAerien.kml it holds");
        return false;
    }
    Document result;
    // Room for as many points as the plug-in writes in these bytes, so
    // that the track is not moved as it grows.
    KmlReader reader(&result, std::min(bytes.size() / kPointBytes + 1, kMaxDocumentElements));
    std::string refusal;
    if (!xml::read(path, bytes, reader, &result.truncated, &refusal)) {
        say(error, refusal);
        return false;
    }
    reader.resolveStyles();
    if (!isRecording(result)) {
        say(error, path + ": not a Navtrak document: a KML document without an en-route point "
                          "timed by s= or a landing segment in the plug-in's colours, and not "
                          "the plug-in's empty \"RallyeA\xc3\x88rien\" document");
        return false;
    }
    *document = std::move(result);
    return true;
}

} // namespace navtrak
