// Every document the project holds or flies, read by the reader of the
// document and by two readers independent of it and of our writer, libkml
// and GDAL's own KML driver: all three must count what the plug-in wrote.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "readers.h"

namespace {

namespace fs = std::filesystem;

TEST(CrossReading, TheReaderLibkmlAndGdalCountWhatThePluginWrote) {
    std::vector<fs::path> documents = navtrak::test::goldenDocuments();
    for (const navtrak::test::FlownDocument &flown : navtrak::test::sampleFlightDocuments())
        documents.push_back(flown.document);
    // The hand-made fixtures of the preview, whose numbers GDAL reads too.
    for (const char *fixture : {"bounce-landing.kml", "first-sample-on-ground.kml"})
        documents.push_back(fs::path(NAVTRAK_SOURCE_DIR) / "tests/view" / fixture);
    EXPECT_GE(documents.size(), 8u) << "two goldens, four sample flights, two fixtures";

    for (const fs::path &path : documents) {
        SCOPED_TRACE(path.string());
        const navtrak::FeatureCounts written =
            navtrak::test::writtenCounts(navtrak::test::readBytes(path));
        EXPECT_GT(written.placemarks, 0);
        EXPECT_EQ(written.placemarks, written.points + written.lines);

        navtrak::Document document;
        std::string error;
        ASSERT_TRUE(navtrak::readDocument(path.string(), &document, &error)) << error;
        EXPECT_FALSE(document.truncated);
        EXPECT_EQ(document.counts, written) << "the reader";

        navtrak::test::expectIndependentReadersFind(path.string(), written);
    }
}

// Shapes the plug-in never writes, as libkml reads them: a placemark's one
// geometry is its last, a MultiGeometry holds several, a placemark may have
// none, and only placemarks of containers count.
TEST(CrossReading, TheReaderCountsShapesAsLibkmlDoes) {
    const std::string bytes = navtrak::test::plugin::document(
        navtrak::test::plugin::trackPoint("0000", 1) +
        "<Placemark><name>two points</name><Point><coordinates>1,2,0</coordinates></Point>"
        "<Point><coordinates>3,4,0</coordinates></Point></Placemark>\n"
        "<Placemark><name>line then point</name><LineString><coordinates>1,2,0 3,4,0"
        "</coordinates></LineString><Point><coordinates>3,4,0</coordinates></Point>"
        "</Placemark>\n"
        "<Placemark><name>several</name><MultiGeometry><Point><coordinates>1,2,0</coordinates>"
        "</Point><LineString><coordinates>1,2,0 3,4,0 5,6,0</coordinates></LineString>"
        "<MultiGeometry><Point><coordinates>7,8,0</coordinates></Point></MultiGeometry>"
        "</MultiGeometry></Placemark>\n"
        "<Placemark><name>none</name></Placemark>\n"
        "<Folder><Placemark><name>in a folder</name><Point><coordinates>1,2,0</coordinates>"
        "</Point></Placemark></Folder>\n");
    const std::string path = navtrak::test::writeScratch("shapes.kml", bytes);
    navtrak::Document document;
    std::string error;
    ASSERT_TRUE(navtrak::readDocument(path, &document, &error)) << error;
    const auto libkml = navtrak::test::libkmlCounts(path, &error);
    ASSERT_TRUE(libkml) << error;
    EXPECT_EQ(document.counts, *libkml);
    EXPECT_EQ(document.counts, (navtrak::FeatureCounts{6, 6, 1, 3}));
}

} // namespace
