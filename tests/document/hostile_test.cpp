// Pilots send their documents by mail: whatever a file holds, the reader
// either reads a Navtrak recording or refuses the file with one message that
// names it, and it never expands an entity, fetches anything or takes memory
// beyond its bounds.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "readers.h"

namespace {

namespace fs = std::filesystem;

using navtrak::test::writeScratch;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kKml = "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n";

using navtrak::test::repeated;
using navtrak::test::plugin::header;

// Nine levels of entities, each made of ten references to the level below, let a file of under a
// kilobyte stand for a huge text: l1 is "ha" 10 times, l2 100 times, and l9 a billion times, two
// billion bytes if it were expanded.
std::string billionLaughs() {
    std::string dtd = "<!DOCTYPE kml [\n<!ENTITY l0 \"ha\">\n";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">\n";
    }
    return kDeclaration + dtd + "]>\n" + kKml + "<Document><name>&l9;</name></Document></kml>\n";
}

// Each case goes to disk and through readDocument, so the message carries a real path. A refusal
// is judged by how its message starts, by its being a single line, and by its not quoting the
// secret file.
TEST(HostileFile, IsRefusedWithOneMessageNamingTheFileAndLine) {
    const std::string elements = kDeclaration + kKml + "<Document>\n" +
                                 repeated("<a/>", navtrak::kMaxDocumentElements) +
                                 "\n</Document></kml>\n";
    const std::string golden = navtrak::test::readBytes(navtrak::test::goldenDocuments().at(0));
    // The golden document with one end tag too many inside its first point.
    const std::size_t wrong = golden.find("</description>");
    // The inserted tag holds no newline, so a line number counted in golden up to this position is
    // right for the broken copy too.
    const std::string broken = golden.substr(0, wrong) + "</Placemark>" + golden.substr(wrong);
    // Gives ":N: " for a position in golden, N being one more than the newlines before it;
    // golden.size() gives the line where appended text starts. The Latin-1 case is built on
    // header() instead, so its expected line holds only while both headers have equally many
    // lines.
    auto line = [&golden](std::size_t at) {
        const auto number = std::count(golden.begin(), golden.begin() + at, '\n') + 1;
        return std::string(":").append(std::to_string(number)).append(": ");
    };
    // A real file for the external entity to point at. Its text is a marker: had the entity been
    // read into a message, the search for the marker below would find it.
    const std::string secret = writeScratch("secret.txt", "ENTITY-CONTENT-READ\n");
    struct Case {
        const char *what;
        std::string name, bytes;
        std::string says; // what follows the path in the message
    };
    const std::vector<Case> cases = {
        {"billion laughs", "laughs.kml", billionLaughs(), ":2: a document type declaration"},
        {"external entity", "entity.kml",
         kDeclaration + "<!DOCTYPE kml [<!ENTITY x SYSTEM \"file://" + secret + "\">]>\n" + kKml +
             "<Document><name>&x;</name></Document></kml>\n",
         ":2: a document type declaration"},
        {"external DTD", "dtd.kml",
         kDeclaration + "<!DOCTYPE kml SYSTEM \"http://127.0.0.1:9/kml.dtd\">\n" + kKml +
             "<Document/></kml>\n",
         ":2: a document type declaration"},
        {"entity never declared", "undeclared.kml",
         kDeclaration + kKml + "<Document>\n<name>&x;</name></Document></kml>\n",
         ":4: Entity 'x' not defined"},
        {"too many elements", "elements.kml", elements, ":4: more than 1000000 XML elements"},
        {"nested too deep", "deep.kml",
         kDeclaration + kKml + "<Document>\n" + repeated("<Folder>", 300) +
             repeated("</Folder>", 300) + "</Document></kml>\n",
         ":4: elements nested more than 256 deep"},
        {"a KMZ archive", "zipped.kml", std::string("PK\x03\x04\x14\0\0\0", 8) + "doc.kml",
         ": a KMZ (zip) archive"},
        {"not XML", "notes.kml", "photo 210 at 12:03\n", ":1: no XML element"},
        {"compressed, never inflated", "packed.kml", std::string("\x1f\x8b\x08\0\0\0\0\0", 8),
         ":1: "},
        {"XML but not KML", "page.kml", kDeclaration + "<html><body/></html>\n",
         ":2: the root element is neither kml nor a feature"},
        {"KML but no Navtrak recording", "route.kml",
         kDeclaration + kKml +
             "<Document><name>route</name><Placemark><name>SP</name><Point>"
             "<coordinates>2.1,48.7,0</coordinates></Point></Placemark></Document></kml>\n",
         ": not a Navtrak document"},
        {"broken in the middle", "broken.kml", broken, line(wrong) + "Opening and ending tag"},
        {"content after the end", "after.kml", golden + "<Placemark/>\n",
         line(golden.size()) + "Extra content"},
        // Not a document cut short: its root element is whole.
        {"content after the end, cut short", "after-cut.kml", golden + "<Placem",
         line(golden.size())},
        {"a comment after the end, cut short", "comment-cut.kml", golden + "<!-- cut",
         line(golden.size())},
        {"empty", "empty.kml", "", ":1: empty file"},
        {"not UTF-8 (libxml2 says it on two lines)", "latin1.kml",
         header() + "<Placemark><name>R\xb9"
                    "eUr</name></Placemark></Document></kml>\n",
         line(golden.find("<Placemark>")) + "Input is not proper UTF-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeScratch(c.name, c.bytes);
        navtrak::Document document;
        std::string error;
        EXPECT_FALSE(navtrak::readDocument(path, &document, &error));
        // A search backwards from position 0 can match only at the start, so this asks that the
        // message begin with the path and the expected text.
        EXPECT_EQ(error.rfind(path + c.says, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.find("ENTITY-CONTENT-READ"), std::string::npos) << error;
    }
}

// A file beyond the bound is refused by its size, before it is read.
TEST(HostileFile, AHugeFileIsRefusedByItsSize) {
    const std::string path = writeScratch("huge.kml", header());
    // Growing the file on disk puts it one byte over the bound without building 64 MiB in memory.
    fs::resize_file(path, navtrak::kMaxDocumentBytes + 1);
    navtrak::Document document;
    std::string error;
    EXPECT_FALSE(navtrak::readDocument(path, &document, &error));
    EXPECT_EQ(error, path + ": too large (67108865 bytes, at most 67108864)");
}

// Links to other files are read as what they are, never followed: a
// NetworkLink and an XInclude to a whole recording add nothing to a
// recording without points.
TEST(HostileFile, NothingIsFetched) {
    // A golden document has placemarks of its own, so following either link would show in the
    // counts below.
    const std::string golden = navtrak::test::goldenDocuments().at(0).string();
    const std::string path = writeScratch(
        "links.kml", header() + "<NetworkLink><Link><href>" + golden +
                         "</href></Link></NetworkLink>\n"
                         "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" +
                         golden + "\"/>\n</Document> \n</kml> \n");
    navtrak::Document document;
    std::string error;
    ASSERT_TRUE(navtrak::readDocument(path, &document, &error)) << error;
    EXPECT_EQ(document.counts, (navtrak::FeatureCounts{0, 0, 0, 0}));
    EXPECT_TRUE(document.track.empty());
    EXPECT_FALSE(document.truncated);
}

} // namespace
