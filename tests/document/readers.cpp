/*
 * Counts the placemarks, points, lines and line tuples of a KML file in three ways that do not use
 * the reader under test: by the lines of the plug-in's text, through libkml and through GDAL. It
 * also supplies the files to count: golden documents, sample flights flown by navtrak-fly, and
 * recordings pieced together in the plug-in's layout. Written files go to one scratch folder per
 * process, made at first use and removed at exit. The sample flights are flown once per process
 * and their paths kept, so those files must stay in the scratch folder until the tests end.
 */
#include "readers.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>
#include <kml/dom.h>
#include <kml/engine.h>
#include <unistd.h>

#include "run_program.h"

namespace navtrak {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FeatureCounts, not in navtrak::test. A failed comparison then prints the counts in words.
void PrintTo(const FeatureCounts &c, std::ostream *out) {
    *out << c.placemarks << " placemarks, " << c.points << " points, " << c.lines << " lines, "
         << c.lineVertices << " line tuples";
}

} // namespace navtrak

namespace navtrak::test {

namespace fs = std::filesystem;

// Compares whole lines, so it suits text laid out as the plug-in's, with these tags alone on their
// lines. A point's tuple shares its line with its coordinates tags, so it never sets inLine and is
// not counted. A segment of 2 samples gives 1 placemark, 1 line and 2 tuples.
FeatureCounts writtenCounts(const std::string &bytes) {
    FeatureCounts counts;
    std::istringstream in(bytes);
    bool inLine = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "<Placemark>")
            ++counts.placemarks;
        else if (line == "<Point>")
            ++counts.points;
        else if (line == "<LineString>")
            ++counts.lines;
        else if (line == "<coordinates>")
            inLine = true;
        else if (line == "</coordinates>")
            inLine = false;
        else if (inLine)
            ++counts.lineVertices;
    }
    return counts;
}

namespace {

// The casts give null for another type, so the branches try the types in turn. A MultiGeometry
// adds nothing itself, just its parts at whatever depth; shapes such as polygons are left out.
void countGeometry(const kmldom::GeometryPtr &geometry, FeatureCounts *counts) {
    if (const kmldom::PointPtr point = kmldom::AsPoint(geometry)) {
        ++counts->points;
    } else if (const kmldom::LineStringPtr line = kmldom::AsLineString(geometry)) {
        ++counts->lines;
        if (line->has_coordinates())
            counts->lineVertices +=
                static_cast<int>(line->get_coordinates()->get_coordinates_array_size());
    } else if (const kmldom::MultiGeometryPtr multi = kmldom::AsMultiGeometry(geometry)) {
        for (size_t i = 0; i < multi->get_geometry_array_size(); ++i)
            countGeometry(multi->get_geometry_array_at(i), counts);
    }
}

// Goes down through documents and folders. A placemark without geometry still counts as one, while
// features that are neither container nor placemark add nothing.
void countFeature(const kmldom::FeaturePtr &feature, FeatureCounts *counts) {
    if (const kmldom::ContainerPtr container = kmldom::AsContainer(feature)) {
        for (size_t i = 0; i < container->get_feature_array_size(); ++i)
            countFeature(container->get_feature_array_at(i), counts);
    } else if (const kmldom::PlacemarkPtr placemark = kmldom::AsPlacemark(feature)) {
        ++counts->placemarks;
        if (placemark->has_geometry())
            countGeometry(placemark->get_geometry(), counts);
    }
}

} // namespace

// Returns nothing and fills error if libkml yields no root; on success error is left as it was.
std::optional<FeatureCounts> libkmlCounts(const std::string &path, std::string *error) {
    std::string errors;
    const kmlengine::KmlFilePtr file =
        kmlengine::KmlFile::CreateFromParse(readBytes(path), &errors);
    if (!file || !file->get_root()) {
        *error = path + ": libkml cannot parse it: " + errors;
        return std::nullopt;
    }
    FeatureCounts counts;
    // A KML file may have a feature as its root, without the kml element around it, so both forms
    // are counted.
    if (const kmldom::KmlPtr kml = kmldom::AsKml(file->get_root()))
        countFeature(kml->get_feature(), &counts);
    else
        countFeature(kmldom::AsFeature(file->get_root()), &counts);
    return counts;
}

namespace {

// GDAL's counterpart of the count above, chosen by the handle's type. A feature without geometry
// has a null handle and adds nothing.
void countGeometry(OGRGeometryH geometry, FeatureCounts *counts) {
    if (!geometry)
        return;
    // Tuples with an altitude give the 2.5D variants of these types; flattening drops that flag,
    // without which the cases would not match.
    switch (wkbFlatten(OGR_G_GetGeometryType(geometry))) {
    case wkbPoint: ++counts->points; break;
    case wkbLineString:
        ++counts->lines;
        counts->lineVertices += OGR_G_GetPointCount(geometry);
        break;
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbGeometryCollection:
        for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
            countGeometry(OGR_G_GetGeometryRef(geometry, i), counts);
        break;
    default: break;
    }
}

} // namespace

std::optional<FeatureCounts> gdalCounts(const std::string &path, std::string *error) {
    GDALAllRegister();
    // Keeps GDAL from printing while it opens the file. The error is still recorded, so its text
    // can go into our message after the handler is popped.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    // Names the one driver allowed, in a null-terminated list. GDAL may also have a LIBKML driver,
    // and using that would only ask libkml a second time.
    const char *const onlyKml[] = {"KML", nullptr};
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, onlyKml, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset) {
        *error = path + ": GDAL's KML driver cannot open it: " + CPLGetLastErrorMsg();
        return std::nullopt;
    }
    FeatureCounts counts;
    for (int i = 0; i < GDALDatasetGetLayerCount(dataset); ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
        OGR_L_ResetReading(layer);
        // The caller owns each feature and must destroy it, but its geometry is borrowed from it,
        // so the counting comes first.
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            ++counts.placemarks;
            countGeometry(OGR_F_GetGeometryRef(feature), &counts);
            OGR_F_Destroy(feature);
        }
    }
    GDALClose(dataset);
    return counts;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string readBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// This process's folder, removed when the process ends.
struct Scratch {
    // The path member is set before this body runs. Clearing first removes what an earlier process
    // with the same number may have left.
    Scratch() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // A copy would remove the folder in its destructor while the other still used it.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    fs::path path = fs::temp_directory_path() / ("navtrak-document-" + std::to_string(getpid()));
};

// A flight that cannot be flown has already been reported by fly and is skipped. An empty result
// is a failure of its own, or tests that loop over the documents would pass having checked
// nothing.
std::vector<FlownDocument> flyAll() {
    std::vector<FlownDocument> documents;
    for (const fs::path &flight : sampleFlights())
        if (std::optional<FlownDocument> flown = fly(flight))
            documents.push_back(*flown);
    if (documents.empty())
        ADD_FAILURE() << "no sample flight in " << NAVTRAK_SOURCE_DIR << "/flights";
    return documents;
}

} // namespace

const fs::path &scratchFolder() {
    static const Scratch scratch;
    return scratch.path;
}

// Failures here are not fatal, so GDAL is still asked when libkml fails, and one run shows both
// results.
void expectIndependentReadersFind(const std::string &path, const FeatureCounts &expected) {
    std::string error;
    const auto libkml = libkmlCounts(path, &error);
    if (!libkml)
        ADD_FAILURE() << error;
    else
        EXPECT_EQ(*libkml, expected) << "libkml";
    const auto gdal = gdalCounts(path, &error);
    if (!gdal)
        ADD_FAILURE() << error;
    else
        EXPECT_EQ(*gdal, expected) << "GDAL";
}

std::string repeated(const std::string &piece, std::size_t times) {
    std::string text;
    // One allocation for the whole text: a million "<a/>" reserve 4,000,000 bytes.
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string writeScratch(const std::string &name, const std::string &bytes) {
    const fs::path path = scratchFolder() / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. An earlier file of the same name is replaced.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path.string();
}

std::vector<fs::path> sampleFlights() {
    std::vector<fs::path> flights;
    for (const auto &entry : fs::directory_iterator(fs::path(NAVTRAK_SOURCE_DIR) / "flights"))
        if (entry.path().extension() == ".flight" || entry.path().extension() == ".csv")
            flights.push_back(entry.path());
    // A directory is listed in no fixed order; sorting makes runs repeatable.
    std::sort(flights.begin(), flights.end());
    return flights;
}

std::optional<FlownDocument> fly(const fs::path &flight) {
    // Each flight needs a folder of its own because the document has the same name for all of
    // them. Keeping the extension separates a .flight from a .csv of the same stem.
    const fs::path out = scratchFolder() / "flights" / flight.filename();
    fs::create_directories(out);
    const judge_test::Ran ran =
        judge_test::runProgram(NAVTRAK_FLY_PATH, {"--out", out.string(), flight.string()});
    if (ran.status != 0) {
        ADD_FAILURE() << "navtrak-fly cannot fly " << flight << ": " << ran.out << ran.err;
        return std::nullopt;
    }
    return FlownDocument{flight.filename().string(), out / "RallyeAerien.kml"};
}

const std::vector<FlownDocument> &sampleFlightDocuments() {
    static const std::vector<FlownDocument> documents = flyAll();
    return documents;
}

std::vector<fs::path> goldenDocuments() {
    std::vector<fs::path> paths;
    for (const auto &entry : fs::directory_iterator(fs::path(NAVTRAK_SOURCE_DIR) / "tests/golden"))
        if (entry.path().extension() == ".kml")
            paths.push_back(entry.path());
    // Callers that take the first document rely on this order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

namespace plugin {

namespace {

const std::string &landingGolden() {
    static const std::string bytes =
        readBytes(fs::path(NAVTRAK_SOURCE_DIR) / "tests/golden/landing-worked-example.kml");
    return bytes;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// KML puts longitude before latitude. The Point element is left open for the caller to close.
std::string pointLines(double lat, double lon) {
    return "<Point>\n<coordinates>" + fixed(lon, 6) + "," + fixed(lat, 6) + ",0</coordinates>\n";
}

} // namespace

std::string header() {
    const std::string &golden = landingGolden();
    return golden.substr(0, golden.find("<Placemark>"));
}

// The time is written without leading zeros: second 3725 gives t=1:2:5 and s=3725.
std::string trackPoint(const std::string &code, int second, double lat, double lon) {
    return "<Placemark>\n<name> </name>\n<description>" + code +
           "\nt=" + std::to_string(second / 3600) + ":" + std::to_string(second / 60 % 60) + ":" +
           std::to_string(second % 60) + "\ns=" + std::to_string(second) +
           "\nH=1200.0\n</description>\n<styleUrl>#msn_placemark_circle</styleUrl>\n" +
           pointLines(lat, lon) + "</Point> \n</Placemark>\n";
}

// The draw order must come between the Point tag and the coordinates, so the first 8 characters of
// pointLines, the tag and its newline, are cut and written here instead. The document around it
// must declare the gx prefix.
std::string entry(const std::string &name, double lat, double lon) {
    return "<Placemark>\n<name>" + name +
           "</name>\n<styleUrl>#m_ylw-pushpin</styleUrl>\n<Point>\n<gx:drawOrder>1</"
           "gx:drawOrder>\n" +
           pointLines(lat, lon).substr(8) + "</Point>\n</Placemark>\n";
}

std::string landingStyles() {
    const std::string &golden = landingGolden();
    const std::size_t from = golden.find("<open>1</open>\n<StyleMap id=\"yellowLineGreenPoly2\">");
    // Searched from the styles onwards, so that a placemark standing before them cannot end the
    // slice.
    const std::size_t to = golden.find("<Placemark>", from);
    return golden.substr(from, to - from);
}

std::string segment(Colour colour, std::size_t samples) {
    const char *style = colour == Colour::Blue  ? "#yellowLineGreenPoly20"
                        : colour == Colour::Red ? "#yellowLineGreenPoly"
                                                : "#yellowLineGreenPoly2";
    std::string text =
        "<Placemark>\n<name> </name>\n<description> </description>\n<styleUrl>" +
        std::string(style) +
        "</styleUrl>\n<LineString>\n<extrude>1</extrude>\n<tessellate>1</tessellate>\n"
        "<altitudeMode>relativeToGround</altitudeMode>\n<coordinates>\n";
    // A sample takes 24 bytes, as in "-1.250000,47.500000,3.0" and its newline, so 28 each and 64
    // for the end tags are enough.
    text.reserve(text.size() + samples * 28 + 64);
    // Longitude steps by a millionth of a degree from -1.250000 and starts again after 100000
    // samples. Each tuple has its own line, as writtenCounts needs; with no samples the
    // coordinates stay empty.
    for (std::size_t i = 0; i < samples; ++i)
        text += fixed(-1.25 + 1e-6 * static_cast<double>(i % 100000), 6) + ",47.500000,3.0\n";
    return text + "</coordinates>\n</LineString>\n</Placemark>\n";
}

std::string document(const std::string &placemarks) { return header() + placemarks + kTrailer; }

} // namespace plugin

} // namespace navtrak::test
