/*
 * Reads a KML file into a Document through libkml and refuses, with a one-line reason, anything
 * that is not a recording. The bytes go through the cheap tests first (size, blank text, zip
 * signature), then xml::check, and only then the full parse. A Reader walks the feature tree in
 * document order, turning points into track points or marks and lines into landing segments. That
 * order matters, because a mark takes its index and second from the track built so far.
 * isRecording judges the finished result, and the caller's Document is overwritten only after it
 * agrees, so a refusal leaves it as it was.
 */
#include "document.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include <kml/dom.h>
#include <kml/engine.h>
#include <kml/engine/style_resolver.h>

#include "xml.h"

namespace navtrak {
namespace {

// A position a map can show: finite, latitude within the poles, longitude
// within a turn. Others are counted but not drawn.
bool onEarth(double lat, double lon) {
    // Both limits are inclusive and nothing is normalised: longitude 190 passes and stays 190,
    // latitude 90.1 does not pass.
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 &&
           std::fabs(lon) <= 360;
}

// A caller may pass a null error; it then learns of the refusal from the return value alone.
void say(std::string *error, const std::string &text) {
    if (error)
        *error = text;
}

// The result is a view into the argument, so it must not outlive the text it was cut from.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, since substr at npos would throw std::out_of_range.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The first bytes of a zip archive, which a KMZ is.
constexpr std::string_view kZipSignature = "PK\x03\x04";

// The name the plug-in gives its Document element, "RallyeAÈrien" in UTF-8
// (followed by ".kml" in the first of its two names).
constexpr std::string_view kDocumentName = "RallyeA\xc3\x88rien";

std::string tooLarge(const std::string &path, std::uintmax_t size) {
    // Adding 2^20 - 1 before the shift rounds up, so a file one byte over 64 MiB is reported as 65
    // MiB and not as the 64 that is allowed.
    return path + ": " + std::to_string((size + (1 << 20) - 1) >> 20) +
           " MiB, larger than any Navtrak document (at most " +
           std::to_string(kMaxDocumentBytes >> 20) + " MiB)";
}

// The whole file, or nullopt with the reason in *error. A folder, a device
// or a missing path is not a document, nor is a file beyond kMaxDocumentBytes.
std::optional<std::string> readFile(const std::string &path, std::string *error) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        say(error, path + ": no such file");
        return std::nullopt;
    }
    // status follows symbolic links, so a link to a regular file is accepted.
    if (!std::filesystem::is_regular_file(status)) {
        say(error, path + ": not a file");
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        say(error, path + ": cannot read the file");
        return std::nullopt;
    }
    // Tested before the buffer is allocated, so that the size of the file cannot dictate how much
    // memory is taken.
    if (size > kMaxDocumentBytes) {
        say(error, tooLarge(path, size));
        return std::nullopt;
    }
    // Binary mode keeps line ends untranslated, so the count of bytes read can be compared with
    // the size on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        say(error, path + ": cannot open the file");
        return std::nullopt;
    }
    // One byte more than the file held tells that it grows while it is
    // read: never more than the bound.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    // Asking for one byte more than expected makes a normal read hit the end of the file, which
    // sets failbit as well as eofbit. That is why the test below is bad() and not fail(), which
    // would refuse every file of stable size.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        say(error, path + ": cannot read the file");
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > size) {
        say(error, path + ": the file grows while it is read (is a simulator still writing it?)");
        return std::nullopt;
    }
    return bytes;
}

// The whole trimmed text must be a number: " 306 " reads as 306, while "12x" and "" fail.
// from_chars ignores the locale and takes no leading plus sign. After "12x" *value already holds
// 12, so use it only when the result is true.
template <class Number> bool parseNumber(std::string_view text, Number *value) {
    text = trimmed(text);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only the shape is tested here; whether the last three digits are real flags is left to readCode.
bool isCode(std::string_view line) {
    return line.size() == 4 && std::all_of(line.begin(), line.end(), isDigit);
}

// Whether name is the plug-in's document name, "RallyeAÈrien" or
// "RallyeAÈrien.kml", also as a tool that saved it again may have spelt it:
// in capitals, or with a plain E.
bool isPluginName(std::string_view name) {
    std::string folded;
    // The longest accepted name folds to 16 bytes. Stopping once folded holds 17 is enough to make
    // a longer name compare unequal, without folding all of it.
    for (std::size_t i = 0; i < name.size() && folded.size() <= 16; ++i) {
        // È, É, è and é in UTF-8: C3 then 88, 89, A8 or A9.
        if (name[i] == '\xc3' && i + 1 < name.size() &&
            std::string_view("\x88\x89\xa8\xa9").find(name[i + 1]) != std::string_view::npos) {
            // The two bytes of the accented letter become one plain e, and the extra increment
            // skips the second byte.
            folded += 'e';
            ++i;
        } else {
            // The cast is needed because tolower is undefined for a negative char, which a UTF-8
            // byte can be.
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        }
    }
    return folded == "rallyeaerien" || folded == "rallyeaerien.kml";
}

// The description of an en-route point, "CODE\nt=H:M:S\ns=SECONDS\nH=FEET".
// Returns false if its first line is not a four-digit code.
bool readTrackDescription(const std::string &description, TrackPoint *point) {
    // As an example, "0100\nt=0:5:6\ns=306\nH=1250" gives code "0100", time "0:5:6", seconds 306
    // and height 1250. Lines after the code may come in any order, unknown ones are passed over,
    // and a repeated key overwrites the earlier value. Trimming each line also removes the
    // carriage return of a CRLF file.
    std::istringstream lines(description);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        const std::string_view text = trimmed(line);
        if (first) {
            if (text.empty())
                continue;
            // Nothing has been written to point yet, so the caller can go on to use its position
            // for a mark.
            if (!isCode(text))
                return false;
            point->code = std::string(text);
            first = false;
        } else if (text.starts_with("t=")) {
            point->time = std::string(text.substr(2));
        } else if (text.starts_with("s=")) {
            int seconds = 0;
            // An unreadable number leaves seconds as it was, -1 unless an earlier s= line set it;
            // the point itself is still kept.
            if (parseNumber(text.substr(2), &seconds))
                point->seconds = seconds;
        } else if (text.starts_with("H=")) {
            double height = 0;
            // from_chars also accepts "inf" and "nan", hence the separate test for a finite
            // height.
            if (parseNumber(text.substr(2), &height) && std::isfinite(height)) {
                point->height = height;
                point->hasHeight = true;
            }
        }
    }
    // Still true when the description was empty or blank, which therefore counts as no code.
    return !first;
}

// The order is red, green, blue, and one channel must be strictly the largest. A tie for the top,
// such as grey or the yellow {1, 1, 0}, is Other.
SegmentColour classify(const double rgb[3]) {
    if (rgb[2] > rgb[0] && rgb[2] > rgb[1])
        return SegmentColour::Blue;
    if (rgb[0] > rgb[1] && rgb[0] > rgb[2])
        return SegmentColour::Red;
    if (rgb[1] > rgb[0] && rgb[1] > rgb[2])
        return SegmentColour::Green;
    return SegmentColour::Other;
}

class Reader {
public:
    // Keeps a reference to the file pointer and a plain pointer to the document and owns neither,
    // so both must outlive the Reader.
    Reader(const kmlengine::KmlFilePtr &file, Document *document) : file_(file), doc_(document) {}

    // Goes depth first through nested containers, which keeps document order. Features that are
    // neither container nor placemark are passed over.
    void feature(const kmldom::FeaturePtr &f) {
        if (!f)
            return;
        if (const kmldom::ContainerPtr container = kmldom::AsContainer(f)) {
            for (size_t i = 0; i < container->get_feature_array_size(); ++i)
                feature(container->get_feature_array_at(i));
        } else if (const kmldom::PlacemarkPtr placemark = kmldom::AsPlacemark(f)) {
            // Counted before the geometry is looked at, so a placemark without one still counts.
            ++doc_->counts.placemarks;
            geometry(placemark, placemark->get_geometry());
        }
    }

private:
    void geometry(const kmldom::PlacemarkPtr &placemark, const kmldom::GeometryPtr &g) {
        if (!g)
            return;
        if (const kmldom::PointPtr point = kmldom::AsPoint(g)) {
            // Counted even when the point has no coordinates or lies off the earth, so this count
            // can exceed track points and marks together.
            ++doc_->counts.points;
            if (point->has_coordinates() &&
                point->get_coordinates()->get_coordinates_array_size() > 0)
                pointPlacemark(placemark, point->get_coordinates()->get_coordinates_array_at(0));
        } else if (const kmldom::LineStringPtr line = kmldom::AsLineString(g)) {
            ++doc_->counts.lines;
            lineString(placemark, line);
        } else if (const kmldom::MultiGeometryPtr multi = kmldom::AsMultiGeometry(g)) {
            // Each part is read with the same placemark, so several points in one MultiGeometry
            // share its name and description.
            for (size_t i = 0; i < multi->get_geometry_array_size(); ++i)
                geometry(placemark, multi->get_geometry_array_at(i));
        }
    }

    void pointPlacemark(const kmldom::PlacemarkPtr &placemark, const kmlbase::Vec3 &at) {
        if (!onEarth(at.get_latitude(), at.get_longitude()))
            return;
        TrackPoint point;
        point.lat = at.get_latitude();
        point.lon = at.get_longitude();
        // The description alone decides: a point whose description starts with a code is a track
        // point, whatever its name.
        if (placemark->has_description() &&
            readTrackDescription(placemark->get_description(), &point)) {
            doc_->track.push_back(point);
            // A point without s= leaves lastSecond at the value of an earlier point.
            if (point.seconds >= 0)
                doc_->lastSecond = point.seconds;
            return;
        }
        Mark mark;
        mark.lat = point.lat;
        mark.lon = point.lon;
        // After points for s=0 to s=306 the index is 307 and the second 306. The second is also -1
        // when the preceding point had no s=.
        mark.trackIndex = doc_->track.size();
        mark.second = doc_->track.empty() ? -1 : doc_->track.back().seconds;
        mark.name = std::string(trimmed(placemark->get_name()));
        mark.reading = readMark(mark.name);
        doc_->marks.push_back(mark);
    }

    void lineString(const kmldom::PlacemarkPtr &placemark, const kmldom::LineStringPtr &line) {
        LandingSegment segment;
        // Merges the placemark's own style with the shared one it refers to, taking the normal
        // side of a style map; file_ is needed to look up the shared styles.
        const kmldom::StylePtr style =
            kmlengine::CreateResolvedStyle(placemark, file_, kmldom::STYLESTATE_NORMAL);
        // Without a line colour the segment keeps its default grey and stays Other.
        if (style && style->has_linestyle() && style->get_linestyle()->has_color()) {
            const kmlbase::Color32 c = style->get_linestyle()->get_color();
            segment.rgb[0] = c.get_red() / 255.0;
            segment.rgb[1] = c.get_green() / 255.0;
            segment.rgb[2] = c.get_blue() / 255.0;
            segment.colour = classify(segment.rgb);
        }
        // Has to follow the colouring above, since the offset depends on it: an altitude of 14 is
        // 2 ft over the runway in a red segment and 12 ft in any other.
        const double lift = segment.colour == SegmentColour::Red ? 12.0 : 2.0;
        if (line->has_coordinates()) {
            const kmldom::CoordinatesPtr coordinates = line->get_coordinates();
            const size_t n = coordinates->get_coordinates_array_size();
            // Adds all tuples, including those the filter below drops, so it can exceed the number
            // of samples kept.
            doc_->counts.lineVertices += static_cast<int>(n);
            for (size_t i = 0; i < n; ++i) {
                const kmlbase::Vec3 v = coordinates->get_coordinates_array_at(i);
                LandingSample sample;
                sample.lat = v.get_latitude();
                sample.lon = v.get_longitude();
                sample.altitude = v.has_altitude() ? v.get_altitude() : 0.0;
                sample.heightOverRunway = sample.altitude - lift;
                // Heights beyond a million feet are no landing; they would
                // only squash the profile to nothing.
                if (onEarth(sample.lat, sample.lon) && std::isfinite(sample.altitude) &&
                    std::fabs(sample.altitude) < 1e6)
                    segment.samples.push_back(sample);
            }
        }
        // Added even when no sample survived, so a coloured line still counts as a landing in
        // isRecording.
        doc_->landing.push_back(std::move(segment));
    }

    const kmlengine::KmlFilePtr &file_;
    Document *doc_;
};

} // namespace

Code readCode(std::string_view digits) {
    Code code;
    // Any other length returns the defaults: version -1, no flag set, not known.
    if (digits.size() != 4)
        return code;
    if (isDigit(digits[0]))
        code.version = digits[0] - '0';
    code.lowFlight = digits[1] == '1';
    code.externalView = digits[2] == '1';
    code.pause = digits[3] == '1';
    // "0101" gives version 0, low flight and pause set, and known true. "0120" also sets low
    // flight, but its 2 reads as a flag not set and makes known false.
    code.known = code.version >= 0 && std::all_of(digits.begin() + 1, digits.end(),
                                                  [](char c) { return c == '0' || c == '1'; });
    return code;
}

MarkReading readMark(std::string_view name) {
    MarkReading reading;
    const std::string_view text = trimmed(name);
    static constexpr std::pair<std::string_view, Verdict> kVerdicts[] = {
        {"CP CORRECTE", Verdict::Correct},
        {"CP INCORRECTE", Verdict::Incorrect},
        {"CP PAS VU", Verdict::NotSeen},
    };
    // The words must match exactly, capitals included, once the blanks around them are gone.
    for (const auto &[words, verdict] : kVerdicts)
        if (text == words) {
            reading.kind = MarkKind::Verdict;
            reading.verdict = verdict;
            return reading;
        }
    constexpr std::string_view kPhoto = "photo:";
    if (!text.starts_with(kPhoto))
        return reading;
    // Trimmed again because blanks may stand between the colon and the digits.
    const std::string_view digits = trimmed(text.substr(kPhoto.size()));
    // The keys 1 to 9 fill the two digits; 0 ends the entry.
    auto key = [](char c) { return c >= '1' && c <= '9'; };
    // "photo: 210" passes with "210"; "photo:  50" leaves two characters and stays Unreadable.
    if (digits.size() != 3 || !key(digits[0]) || !key(digits[1]) || digits[2] != '0')
        return reading;
    // Both digits are 1 to 9 here, so the number lies between 11 and 99; "210" gives 2 * 10 + 1 =
    // 21.
    const int number = (digits[0] - '0') * 10 + (digits[1] - '0');
    // These numbers belong to the verdicts, so "photo: 120" is left Unreadable and not reported as
    // photo 12.
    if (number >= 12 && number <= 14)
        return reading;
    reading.kind = MarkKind::Photo;
    reading.photo = number;
    return reading;
}

bool isRecording(const Document &document) {
    const bool timed = std::any_of(document.track.begin(), document.track.end(),
                                   [](const TrackPoint &point) { return point.seconds >= 0; });
    const bool landed =
        std::any_of(document.landing.begin(), document.landing.end(),
                    [](const LandingSegment &s) { return s.colour != SegmentColour::Other; });
    if (timed || landed)
        return true;
    // all_of is true for an empty list, so a document with no marks at all qualifies. A single
    // unreadable mark, or a track point without a second, rules it out.
    const bool onlyEntries =
        document.track.empty() && document.landing.empty() &&
        std::all_of(document.marks.begin(), document.marks.end(),
                    [](const Mark &m) { return m.reading.kind != MarkKind::Unreadable; });
    return onlyEntries && isPluginName(document.name);
}

bool readDocument(const std::string &path, Document *document, std::string *error) {
    const std::optional<std::string> bytes = readFile(path, error);
    // When there are no bytes the right side is not evaluated, and the reason readFile gave stays
    // in *error.
    return bytes && readDocumentBytes(*bytes, path, document, error);
}

bool readDocumentBytes(const std::string &bytes, const std::string &path, Document *document,
                       std::string *error) {
    // Repeated here because this function can be called directly with bytes that never went
    // through readFile.
    if (bytes.size() > kMaxDocumentBytes) {
        say(error, tooLarge(path, bytes.size()));
        return false;
    }
    if (trimmed(bytes).empty()) {
        say(error, path + ":1: empty file (not a KML document)");
        return false;
    }
    // Caught before the XML check so that the user is told what to do with the archive and does
    // not get a syntax error.
    if (bytes.starts_with(kZipSignature)) {
        say(error, path + ": a KMZ (zip) archive; Navtrak documents are plain KML: "
                          "read the RallyeAerien.kml it holds");
        return false;
    }
    xml::Checked checked;
    std::string refusal;
    if (!xml::check(path, bytes, &checked, &refusal)) {
        // Passed on unchanged, since check was given the path to name in its own message.
        say(error, refusal);
        return false;
    }
    std::string errors;
    // libkml needs well-formed XML, so a document that was cut short is parsed from the recovered
    // text and not from its own bytes.
    const kmlengine::KmlFilePtr file =
        kmlengine::KmlFile::CreateFromParse(checked.truncated ? checked.recovered : bytes, &errors);
    if (!file || !file->get_root()) {
        say(error, kmlParseError(path, errors, "document"));
        return false;
    }
    // The root may be a kml element or a bare feature such as a Document. A kml element holding no
    // feature gets past the test below with top null; it then yields an empty result without a
    // name, which isRecording refuses.
    kmldom::FeaturePtr top;
    if (const kmldom::KmlPtr kml = kmldom::AsKml(file->get_root()))
        top = kml->get_feature();
    else
        top = kmldom::AsFeature(file->get_root());
    if (!top && !kmldom::AsKml(file->get_root())) {
        say(error, path + ":1: the root element is neither kml nor a feature (not a KML document)");
        return false;
    }
    Document result;
    result.truncated = checked.truncated;
    if (top)
        result.name = std::string(trimmed(top->get_name()));
    Reader(file, &result).feature(top);
    if (!isRecording(result)) {
        say(error, path +
                       ": not a Navtrak document: a KML document without an en-route point "
                       "timed by s= or a landing segment in the plug-in's colours, and not "
                       "the plug-in's empty \"" +
                       std::string(kDocumentName) + "\" document");
        return false;
    }
    *document = std::move(result);
    return true;
}

std::string kmlParseError(const std::string &path, const std::string &libkmlErrors,
                          std::string_view kind) {
    std::string what(trimmed(libkmlErrors));
    if (what.empty())
        what = "not a KML " + std::string(kind);
    // One line, whatever the library quoted of the bytes it stopped at.
    for (char &c : what)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    // Searches from the end, so that the same words quoted earlier in the message are not taken
    // for the position.
    const auto at = what.rfind(" on line ");
    if (at != std::string::npos) {
        // 9 is the length of " on line ".
        const std::string_view rest = std::string_view(what).substr(at + 9);
        const std::string_view digits = rest.substr(0, rest.find_first_not_of("0123456789"));
        if (!digits.empty())
            return path + ":" + std::string(digits) + ": " + what.substr(0, at) +
                   " (not a readable KML " + std::string(kind) + ")";
    }
    return path + ":1: " + what + " (not a KML " + std::string(kind) + ")";
}

} // namespace navtrak
