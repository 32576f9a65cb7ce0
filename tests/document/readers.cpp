#include "readers.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace navtrak::test {

namespace fs = std::filesystem;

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

void countGeometry(OGRGeometryH geometry, FeatureCounts *counts) {
    if (!geometry)
        return;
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
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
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
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            ++counts.placemarks;
            countGeometry(OGR_F_GetGeometryRef(feature), &counts);
            OGR_F_Destroy(feature);
        }
    }
    GDALClose(dataset);
    return counts;
}

std::string readBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

std::string quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The folder of the flown documents, removed when the process ends.
struct FlownFolder {
    FlownFolder();
    FlownFolder(const FlownFolder &) = delete;
    FlownFolder &operator=(const FlownFolder &) = delete;
    ~FlownFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    fs::path path = fs::temp_directory_path() /
                    ("navtrak-document-flights-" + std::to_string(getpid()));
    std::vector<FlownDocument> documents;
};

FlownFolder::FlownFolder() {
    fs::remove_all(path);
    fs::create_directories(path);
    std::vector<fs::path> flights;
    for (const auto &entry : fs::directory_iterator(fs::path(NAVTRAK_SOURCE_DIR) / "flights"))
        if (entry.path().extension() == ".flight" || entry.path().extension() == ".csv")
            flights.push_back(entry.path());
    std::sort(flights.begin(), flights.end());
    for (const fs::path &flight : flights) {
        const fs::path out = path / flight.filename();
        const std::string log = (path / (flight.filename().string() + ".log")).string();
        const int status = std::system((quoted(NAVTRAK_FLY_PATH) + " --out " + quoted(out.string()) +
                                        " " + quoted(flight.string()) + " > " + quoted(log) + " 2>&1")
                                           .c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "navtrak-fly cannot fly " << flight << ": " << readBytes(log);
            continue;
        }
        documents.push_back({flight.filename().string(), out / "RallyeAerien.kml"});
    }
    if (documents.empty())
        ADD_FAILURE() << "no sample flight in " << NAVTRAK_SOURCE_DIR << "/flights";
}

} // namespace

const std::vector<FlownDocument> &sampleFlightDocuments() {
    static const FlownFolder folder;
    return folder.documents;
}

std::vector<fs::path> goldenDocuments() {
    std::vector<fs::path> paths;
    for (const auto &entry : fs::directory_iterator(fs::path(NAVTRAK_SOURCE_DIR) / "tests/golden"))
        if (entry.path().extension() == ".kml")
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace navtrak::test
