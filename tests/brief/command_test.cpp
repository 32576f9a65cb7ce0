// navtrak-brief as the organiser runs it: the sample rally's briefing read
// back with pdftotext, the pilots' KML searched for anything of the photos,
// the photos folder's warnings and refusals, and bad input refused with
// FILE:LINE and nothing written.
#include <cmath>
#include <ctime>
#include <optional>
#include <regex>
#include <cstdlib>
#include <set>

#include <GeographicLib/Geodesic.hpp>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "briefing.h"
#include "course.h"
#include "pdf_text.h"
#include "run_program.h"
#include "task.h"
#include "route.h"
#include "support.h"

namespace {

using namespace brief_test;

// Plain, case-sensitive search. An empty part is found in any text, so a case that expects "" asks
// nothing here.
bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(SampleRally, TheBriefingShowsEveryGateAndEveryPhoto) {
    // One run per language, each into its own folder, so the French pass leaves nothing that the
    // English pass could read back.
    for (const char *lang : {"fr", "en"}) {
        Folder folder;
        const Outcome run = briefed({sampleTask(), "--photos", samplePhotos(), "-o",
                                     (folder / "out").string(), "--lang", lang});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << "every photo has its file, and every file is a photo";
        // The two paths are compared as the whole of standard output, one a line, the PDF before
        // the KML.
        EXPECT_EQ(run.out, (folder / "out/briefing.pdf").string() + "\n" +
                               (folder / "out/route.kml").string() + "\n");
        const std::string text = judge_test::pdfText((folder / "out/briefing.pdf").string());
        const bool fr = std::string(lang) == "fr";
        EXPECT_TRUE(has(text, "Rallye de démonstration")) << text;
        // The blanks on both sides make the gate's name stand as a word of its own: a file name
        // such as TP1.png would not do.
        for (const char *gate : {"SP", "TP1", "TP2", "TP3", "FP"})
            EXPECT_TRUE(has(text, std::string(" ") + gate + " ")) << gate << "\n" << text;
        for (const char *number : {"21", "35", "42"})
            EXPECT_TRUE(has(text, std::string("Photo ") + number)) << number << "\n" << text;
        const std::size_t checkpoints =
            text.find(fr ? "Photos des points de contrôle" : "Checkpoint photos");
        // This has to stop the test: with the heading absent the position is npos, and substr
        // would throw instead of reporting the text.
        ASSERT_NE(checkpoints, std::string::npos) << text;
        const std::string after = text.substr(checkpoints);
        // Searched from the heading on, because the whole text has already shown the gates' names
        // elsewhere. TP2 is left out: the sample folder's checkpoint photos are TP1, TP3 and FP.
        for (const char *gate : {"TP1", "TP3", "FP"})
            EXPECT_TRUE(has(after, std::string(" ") + gate + " ")) << gate << "\n" << after;
        EXPECT_FALSE(has(text, fr ? "photo manquante" : "photo missing")) << text;
        EXPECT_TRUE(has(text, fr ? "CAVOK, vent du 267° vrai, 6 kt, à 5000 ft"
                                 : "CAVOK, wind from 267° true at 6 kt, at 5000 ft"))
            << text;
        EXPECT_TRUE(has(text, fr ? "Les règles en bref" : "The rules in short")) << text;
        // Numbers in the language's own writing: the first leg of 0.80 NM,
        // its wind correction of minus 6 degrees, the gates' widths.
        EXPECT_TRUE(has(text, fr ? " 0,80 " : " 0.80 ")) << text;
        EXPECT_TRUE(has(text, fr ? " 1,00 " : " 1.00 ")) << text;
        // The same figure in the other language's writing must be absent, which catches a page
        // that mixes decimal comma and decimal point.
        EXPECT_FALSE(has(text, fr ? " 0.80 " : " 0,80 ")) << text;
        // The escape takes exactly four hex digits, so this is U+2212, the true minus sign,
        // followed by the digit 6. An ASCII hyphen in the PDF would not match.
        EXPECT_TRUE(has(text, "\u22126°")) << text;
        EXPECT_TRUE(has(text, fr ? "environ 0,3 s" : "about 0.3 s")) << text;
        EXPECT_TRUE(has(text, "120")) << text;
        EXPECT_TRUE(has(text, "130")) << text;
        EXPECT_TRUE(has(text, "140")) << text;
    }
}

// ---- The pilots' KML --------------------------------------------------------

// Every name, attribute and text of an XML document.
void collect(xmlNode *node, std::vector<std::string> *texts) {
    // Siblings are walked by the loop and children by recursion, so the stack grows with the depth
    // of the document and not with its length. A null node, as for an element without children,
    // ends the walk at once.
    for (; node; node = node->next) {
        // libxml2 gives text and comment nodes fixed names such as "text", so these land in the
        // list beside the element names.
        if (node->name)
            texts->push_back(reinterpret_cast<const char *>(node->name));
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
            node->type == XML_COMMENT_NODE)
            texts->push_back(reinterpret_cast<const char *>(node->content));
        for (xmlAttr *a = node->properties; a; a = a->next) {
            texts->push_back(reinterpret_cast<const char *>(a->name));
            // An attribute with an empty value has no child node; its name is still collected. The
            // value is taken from the first child.
            if (a->children && a->children->content)
                texts->push_back(reinterpret_cast<const char *>(a->children->content));
        }
        collect(node->children, texts);
    }
}

std::vector<std::string> everything(const std::string &xml) {
    // The document belongs to this function and is freed below; the strings are copied out before
    // that. NONET keeps the parser from fetching anything over the network.
    xmlDoc *doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "route.kml", nullptr,
                                XML_PARSE_NONET);
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. On a parse
    // failure the list comes back empty, and the caller stops on that.
    EXPECT_TRUE(doc) << "route.kml is not XML";
    std::vector<std::string> texts;
    if (doc) {
        collect(xmlDocGetRootElement(doc), &texts);
        xmlFreeDoc(doc);
    }
    return texts;
}

std::string lower(std::string text) {
    // The cast to unsigned char matters for the bytes of accented UTF-8 letters: where char is
    // signed they are negative, which tolower does not accept. In the default C locale they stay
    // as they are.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every "lon,lat[,alt]" tuple of a text.
std::vector<judge::GeoPoint> tuples(const std::string &text) {
    std::vector<judge::GeoPoint> points;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        double lon = 0, lat = 0;
        // KML writes longitude first while GeoPoint takes latitude first, hence the swap:
        // "5.01,45.02,0" becomes {45.02, 5.01}. An altitude is ignored, and a word that does not
        // begin with two numbers joined by a comma is skipped.
        if (std::sscanf(word.c_str(), "%lf,%lf", &lon, &lat) == 2)
            points.push_back({lat, lon});
    }
    return points;
}

TEST(PilotsKml, HoldsNothingOfThePhotos) {
    Folder folder;
    const Outcome run =
        briefed({sampleTask(), "--photos", samplePhotos(), "-o", folder.path().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string kml = readFile(folder / "route.kml");
    judge::Route sample;
    std::string error;
    ASSERT_TRUE(judge::readRoute(std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-route.kml",
                                 &sample, &error))
        << error;
    // Guards the loops below: with no photos in the sample they would have nothing to compare and
    // would pass.
    ASSERT_EQ(sample.photos.size(), 3u);

    const std::vector<std::string> texts = everything(kml);
    ASSERT_FALSE(texts.empty());
    std::set<std::string> seen(texts.begin(), texts.end());
    for (const std::string &text : texts) {
        EXPECT_FALSE(has(lower(text), "photo")) << text;
        for (const char *truth : {"correct", "incorrect"})
            EXPECT_FALSE(has(lower(text), truth)) << text;
        for (const judge::RoutePhoto &photo : sample.photos) {
            // Compared with the whole text, so that the digits 21 inside a coordinate do not
            // count, while a placemark named 21 does.
            EXPECT_NE(text, std::to_string(photo.number)) << "a photo's number as a name";
            // A point is too near when both differences are below 0.001 degree, about 111 m in
            // latitude. Either one alone is allowed, since a gate may share a photo's latitude.
            for (const judge::GeoPoint &p : tuples(text))
                EXPECT_FALSE(std::fabs(p.lat - photo.position.lat) < 1e-3 &&
                             std::fabs(p.lon - photo.position.lon) < 1e-3)
                    << "a position near photo " << photo.number << ": " << text;
        }
    }
    for (const char *name : {"SP", "TP1", "TP2", "TP3", "FP", "LDG", "Rallye de démonstration"})
        EXPECT_TRUE(seen.count(name)) << name;

    // Read as a route, it holds the gates where the organiser put them, the
    // landing line, and no photo.
    judge::Route back;
    // The KML is parsed from memory; the file name passed with it is just a label.
    ASSERT_TRUE(judge::parseRoute("route.kml", kml, &back, &error)) << error;
    EXPECT_TRUE(back.photos.empty());
    // Equal sizes are required before the loop, which uses one index for both lists and so also
    // checks the gates' order.
    ASSERT_EQ(back.gates.size(), sample.gates.size());
    for (std::size_t i = 0; i < back.gates.size(); ++i) {
        EXPECT_EQ(back.gates[i].name, sample.gates[i].name);
        // 1e-7 degree is about 1 cm on the ground, room for the rounding of decimal text and no
        // more.
        EXPECT_NEAR(back.gates[i].position.lat, sample.gates[i].position.lat, 1e-7);
        EXPECT_NEAR(back.gates[i].position.lon, sample.gates[i].position.lon, 1e-7);
    }
    ASSERT_TRUE(back.landing);
    EXPECT_NEAR(back.landing->a.lat, sample.landing->a.lat, 1e-7);
}

// The map of page 1: each gate's line where the judge scores it, as wide as
// it is, each leg, the LDG line; and nothing near a photo.
TEST(CourseMap, DrawsTheGatesAsTheyAreScoredAndNoPhoto) {
    judge::Task task;
    judge::Route route;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(judge::readTaskAndRoute(sampleTask(), &task, &route, &warnings, &error)) << error;
    const judge::Course course = judge::resolveCourse(task, route);
    const chart::Overlay overlay = brief::courseOverlay(course);
    // The lines come in a fixed order that the indexes below rely on. With the five gates of the
    // sample, 0 to 3 are the legs, 4 to 8 the gate lines and 9 the LDG line, ten in all.
    const std::size_t n = course.gates.size();
    ASSERT_EQ(overlay.lines.size(), (n - 1) + n + 1); // legs, gate lines, LDG
    // Exact equality on purpose: the overlay must carry the course's coordinates unchanged, not
    // recomputed ones. The two point types differ, so the fields are compared one by one.
    const auto same = [](const chart::LatLon &a, const judge::GeoPoint &b) {
        return a.lat == b.lat && a.lon == b.lon;
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        EXPECT_TRUE(same(overlay.lines[i].a, course.gates[i].position)) << i;
        EXPECT_TRUE(same(overlay.lines[i].b, course.gates[i + 1].position)) << i;
    }
    std::set<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
        const chart::OverlayLine &line = overlay.lines[n - 1 + i];
        EXPECT_TRUE(same(line.a, course.gates[i].lineEnds[0])) << course.gates[i].name;
        EXPECT_TRUE(same(line.b, course.gates[i].lineEnds[1])) << course.gates[i].name;
        // The length is measured on the WGS84 ellipsoid and compared with the gate's width at 1852
        // m to the nautical mile, to within 1 cm.
        double metres = 0;
        GeographicLib::Geodesic::WGS84().Inverse(line.a.lat, line.a.lon, line.b.lat, line.b.lon,
                                                 metres);
        EXPECT_NEAR(metres, course.gates[i].width_nm * 1852, 0.01) << course.gates[i].name;
        names.insert(overlay.marks[i].label);
    }
    EXPECT_EQ(names, (std::set<std::string>{"SP", "TP1", "TP2", "TP3", "FP"}));
    EXPECT_TRUE(same(overlay.lines.back().a, course.landing->line.a));
    EXPECT_TRUE(same(overlay.lines.back().b, course.landing->line.b));
    for (const judge::RoutePhoto &photo : route.photos) {
        // Nearness here is 0.0001 degree on both axes, about 11 m in latitude. It is applied to
        // the ends of the lines and to the marks, not to the points a leg passes over in between.
        const auto near = [&](const chart::LatLon &p) {
            return std::fabs(p.lat - photo.position.lat) < 1e-4 &&
                   std::fabs(p.lon - photo.position.lon) < 1e-4;
        };
        for (const chart::OverlayLine &line : overlay.lines)
            EXPECT_FALSE(near(line.a) || near(line.b)) << photo.number;
        for (const chart::OverlayMark &mark : overlay.marks) {
            EXPECT_FALSE(near(mark.at)) << photo.number;
            EXPECT_NE(mark.label, std::to_string(photo.number));
        }
    }
}

// Two tasks that differ only in what pilots must not know, the photos' true
// positions and the checkpoints' truths, give the same briefing: the same
// words, the same first page to the pixel, the same KML.
TEST(PilotsBriefing, SaysNothingOfWherePhotosAreNorOfTheTruths) {
    Folder folder;
    const std::vector<Place> gates = {
        {"SP", 45, 5}, {"TP1", 45.05, 5.02}, {"TP2", 45.04, 5.1}, {"FP", 45, 5.08}};
    const std::vector<double> ldg = {44.99, 5.05, 44.9905, 5.05};
    // Writes NAME.kml and NAME.toml side by side and returns the path of the TOML. The title is
    // the same for both tasks, so a file name that slipped into the briefing would show up as a
    // difference.
    const auto task = [&](const std::string &name, const std::vector<Place> &photos,
                          const char *truth) {
        std::vector<Place> points = gates;
        points.insert(points.end(), photos.begin(), photos.end());
        writeFile(folder / (name + ".kml"), routeKml(points, ldg));
        writeFile(folder / (name + ".toml"), "title = \"Secret\"\nroute = \"" + name +
                                                 ".kml\"\nspeed_kt = 90\nsp_time = "
                                                 "\"0:02:00\"\n[checkpoints]\nTP1 = \"" +
                                                 truth + "\"\n");
        return (folder / (name + ".toml")).string();
    };
    // Photo numbers and their order are the same in both tasks, as pilots are shown them. The
    // positions and the truth of TP1 are what differs.
    const std::string a =
        task("a", {{"photo 21", 45.02, 5.01}, {"photo 35", 45.045, 5.06}}, "correct");
    const std::string b =
        task("b", {{"photo 21", 44.95, 4.9}, {"photo 35", 45.2, 5.3}}, "incorrect");
    for (const auto &[path, out] : {std::pair{a, "a-out"}, std::pair{b, "b-out"}}) {
        const Outcome run = briefed({path, "-o", (folder / out).string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string pdf = (folder / out / "briefing.pdf").string();
        // With -singlefile the image is named page.png, without a page number, which is the name
        // read back below. The paths are quoted for the shell.
        const std::string page = "pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + pdf + "' '" +
                                 (folder / out).string() + "/page'";
        ASSERT_EQ(std::system(page.c_str()), 0) << page;
    }
    EXPECT_EQ(judge_test::pdfText((folder / "a-out/briefing.pdf").string()),
              judge_test::pdfText((folder / "b-out/briefing.pdf").string()));
    EXPECT_EQ(readFile(folder / "a-out/page.png"), readFile(folder / "b-out/page.png"));
    // Two empty results would compare equal, so one of them must be shown to have content.
    EXPECT_FALSE(readFile(folder / "a-out/page.png").empty());
    EXPECT_EQ(readFile(folder / "a-out/route.kml"), readFile(folder / "b-out/route.kml"));
}

// ---- The photos folder, end to end ------------------------------------------

class BriefPhotos : public ::testing::Test {
protected:
    // Each test gets its own copy of the sample photos, which it can delete or overwrite without
    // touching the originals. The folder is made first because copy_file does not create it.
    void SetUp() override {
        fs::create_directories(folder_ / "photos");
        for (const char *name : {"21.png", "35.png", "42.png", "TP1.png", "TP3.png", "FP.png"})
            fs::copy_file(fs::path(samplePhotos()) / name, folder_ / "photos" / name);
    }
    Outcome run() {
        return briefed({sampleTask(), "--photos", (folder_ / "photos").string(), "-o",
                        (folder_ / "out").string(), "--lang", "en"});
    }
    std::string text() { return judge_test::pdfText((folder_ / "out/briefing.pdf").string()); }
    std::string warning() const { return (folder_ / "photos").string() + ": warning: "; }
    Folder folder_;
};

TEST_F(BriefPhotos, AMissingPhotoIsNamedAndLeftBlank) {
    fs::remove(folder_ / "photos/35.png");
    const Outcome r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole of standard error is compared, so this is the one warning, and the exit status of
    // 0 above shows that it does not stop the briefing.
    EXPECT_EQ(r.err, warning() + "no file for photo 35 (35.png or 35.jpg); its frame is left "
                                 "blank\n");
    const std::string t = text();
    EXPECT_TRUE(has(t, "Photo 35")) << t;
    EXPECT_TRUE(has(t, "photo missing")) << t;
}

TEST_F(BriefPhotos, AnUnknownFileIsNamedAndNotShown) {
    // The content is a valid image, a copy of photo 21, so the number in the name is the sole
    // reason to leave it out.
    writeFile(folder_ / "photos/77.png", readFile(folder_ / "photos/21.png"));
    const Outcome r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, warning() + "77.png: the route has no photo 77; not shown\n");
    const std::string t = text();
    // Strict on purpose: 77 may not occur anywhere in the text, not even inside another figure.
    EXPECT_FALSE(has(t, "77")) << t;
    EXPECT_FALSE(has(t, "photo missing")) << t;
}

TEST_F(BriefPhotos, ANonImageIsRefusedAndNothingIsWritten) {
    // The extension still says PNG, so the refusal has to come from the bytes.
    writeFile(folder_ / "photos/42.png", "a bridge, in words");
    const Outcome r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, (folder_ / "photos/42.png").string() + ": not a PNG or JPEG image\n");
    // Not even an empty output folder may be left behind by a refusal.
    EXPECT_FALSE(fs::exists(folder_ / "out"));
}

TEST(BriefWithoutPhotos, EveryFrameIsBlankWithOneWarning) {
    Folder folder;
    const Outcome r = briefed({sampleTask(), "-o", folder.path().string(), "--lang", "en"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One warning for the whole run, not one per photo, and it carries the program's name because
    // there is no folder to name.
    EXPECT_EQ(r.err, "navtrak-brief: warning: no --photos folder; every photo's frame is left "
                     "blank\n");
    const std::string t = judge_test::pdfText((folder / "briefing.pdf").string());
    for (const char *number : {"21", "35", "42"})
        EXPECT_TRUE(has(t, std::string("Photo ") + number)) << t;
}

// ---- Bad input --------------------------------------------------------------

class BadInput : public ::testing::Test {
protected:
    // Also called by hand for each case of the table test below, so it must be repeatable: the
    // route is written again, and create_directories accepts a folder that already exists.
    void SetUp() override {
        writeFile(
            folder_ / "route.kml",
            routeKml(
                {{"SP", 45, 5}, {"TP1", 45.05, 5.02}, {"FP", 45, 5.08}, {"photo 21", 45.02, 5.01}},
                {44.99, 5.05, 44.9905, 5.05}));
        fs::create_directories(folder_ / "photos");
    }
    // Each call overwrites the same t.toml, so one task exists at a time. It lies beside
    // route.kml, which the tasks name by a relative path.
    std::string task(const std::string &text) {
        writeFile(folder_ / "t.toml", text);
        return (folder_ / "t.toml").string();
    }
    std::string path(const std::string &name) const { return (folder_ / name).string(); }
    Folder folder_;
};

const std::string kTask = "route = \"route.kml\"\nspeed_kt = 90\nsp_time = \"0:02:00\"\n";

TEST_F(BadInput, RefusedWithFileAndLineAndNothingWritten) {
    const std::string t = path("t.toml");
    // Messages about a line of the task name that line, and those about a missing key name the
    // file alone. Faults in the route or in a photo are reported under that file's own path.
    const struct {
        const char *what;
        std::string task;  // the task's text
        std::string route; // the route's text, "" to leave it as it is
        std::string photo; // bytes of photos/21.png, "" for none
        std::string error; // how the message begins
    } cases[] = {
        {"TOML syntax", kTask + "title = \n", "", "", t + ":4: "},
        {"unknown key", kTask + "colour = 1\n", "", "", t + ":4: unknown key colour"},
        {"no speed", "route = \"route.kml\"\nsp_time = \"0:02:00\"\n", "", "",
         t + ": the task has no speed_kt"},
        {"variation", kTask + "variation_deg = 200\n", "", "",
         t + ":4: variation_deg: runs from -180 to 180"},
        {"no route file", "route = \"none.kml\"\nspeed_kt = 90\nsp_time = \"0:02:00\"\n", "", "",
         t + ":1: route: " + path("none.kml") + ": no such file"},
        {"a folder as the route", "route = \"photos\"\nspeed_kt = 90\nsp_time = \"0:02:00\"\n", "",
         "", t + ":1: route: " + path("photos") + ": not a file"},
        {"gate the route lacks", kTask + "[gates.TP4]\ntime = \"0:05:00\"\n", "", "",
         t + ":4: gates.TP4: the route has no gate TP4"},
        {"route without FP", kTask, routeKml({{"SP", 45, 5}, {"TP1", 45.1, 5}}), "",
         path("route.kml") + ": the route has no FP"},
        {"route photo number", kTask,
         routeKml({{"SP", 45, 5}, {"FP", 45.1, 5}, {"photo 12", 45, 5.1}}), "",
         path("route.kml") + ":5: photo 12: 12 is a checkpoint verdict"},
        {"route not KML", kTask, "not xml at all", "", path("route.kml") + ":"},
        {"photo not an image", kTask, "", "GIF89a....", path("photos/21.png") + ": not a PNG"},
    };
    for (const auto &c : cases) {
        // Puts back the good route that an earlier case may have overwritten. It does not clear
        // photos/21.png, which is why that file is removed separately; removing a file that is not
        // there is no error.
        SetUp();
        if (!c.route.empty())
            writeFile(folder_ / "route.kml", c.route);
        fs::remove(folder_ / "photos/21.png");
        if (!c.photo.empty())
            writeFile(folder_ / "photos/21.png", c.photo);
        const Outcome r = briefed({task(c.task), "--photos", path("photos"), "-o", path("out")});
        EXPECT_EQ(r.status, 1) << c.what;
        // A search backwards from position 0 can match at the very start alone, so this is a test
        // for a prefix.
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << c.what << ": " << r.err;
        // The first line break must be the last character, so no warning, such as one for the
        // absent 21.png, may come with the error. An empty message would pass here, as npos equals
        // 0 - 1, but it fails the prefix check above.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": one line: " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_FALSE(fs::exists(folder_ / "out")) << c.what;
    }
}

TEST_F(BadInput, NoTaskFile) {
    const Outcome r = briefed({path("none.toml"), "-o", path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path("none.toml") + ": no such file\n");
    EXPECT_FALSE(fs::exists(folder_ / "out"));
}

TEST_F(BadInput, AWrongCommandLine) {
    // The task itself is valid, so the command line is all that can be refused.
    const std::string t = task(kTask);
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {"no task", {"-o", path("out")}, "TASK is required"},
        {"unknown option", {t, "--colour", "red", "-o", path("out")}, "--colour"},
        {"language", {t, "--lang", "de", "-o", path("out")}, "de"},
        {"language after =", {t, "--lang=es", "-o", path("out")}, "es"},
        {"empty output", {t, "-o", ""}, "--output needs a folder"},
        {"empty photos", {t, "--photos", "", "-o", path("out")}, "--photos needs a folder"},
        {"two tasks", {t, t, "-o", path("out")}, ""},
    };
    // A wrong command line ends with status 2 and the usage text, against status 1 for bad input
    // files. For "two tasks" the wording is left open, and just the prefix and the usage are
    // checked.
    for (const auto &c : cases) {
        const Outcome r = briefed(c.args);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err.rfind("navtrak-brief: ", 0), 0u) << c.what << ": " << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << c.what << ": " << r.err;
        EXPECT_TRUE(has(r.err, "usage: navtrak-brief TASK.toml")) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(folder_ / "out")) << c.what;
    }
}

TEST_F(BadInput, AnOutputThatCannotBeAFolder) {
    // A regular file stands where the parent folder would have to be, so creating taken/out must
    // fail.
    writeFile(folder_ / "taken", "a file");
    const Outcome r = briefed({task(kTask), "-o", path("taken/out")});
    EXPECT_EQ(r.status, 1);
    // The message is looked for after a line break because the warning about the absent --photos
    // option comes first. The reason in brackets is left open.
    EXPECT_TRUE(has(r.err, "\n" + path("taken/out") + ": cannot create the folder (")) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(BriefCommand, HelpNamesEveryOption) {
    const Outcome r = briefed({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *part : {"TASK", "-o,--output", "--photos", "--lang", "briefing.pdf",
                             "route.kml", "N.png", "TP1.png", "FILE:LINE"})
        EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;
}

// An earlier run's briefing is replaced whole.
TEST(BriefCommand, WritesOverAnEarlierBriefing) {
    Folder folder;
    writeFile(folder / "briefing.pdf", "old");
    writeFile(folder / "route.kml", "old");
    const Outcome r = briefed({sampleTask(), "--output=" + folder.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(folder / "briefing.pdf").rfind("%PDF-", 0), 0u);
    EXPECT_EQ(readFile(folder / "route.kml").rfind("<?xml", 0), 0u);
}

// A title of any length stays on the page: two lines at most under the
// map's top, given up at its end; in the footer, one line.
TEST(BriefCommand, ALongTitleStaysOnItsPage) {
    Folder folder;
    const fs::path flights = fs::path(sampleTask()).parent_path();
    // The route is copied beside the changed task because a relative route is looked up from the
    // task's folder.
    fs::copy_file(flights / "rally-route.kml", folder / "rally-route.kml");
    std::string task = readFile(sampleTask());
    std::string title;
    // 300 words of 7 characters make 2100, followed by 600 W without a space. The first part tests
    // wrapping at blanks, the second a word far wider than the page.
    for (int i = 0; i < 300; ++i)
        title += "Rallye ";
    title += std::string(600, 'W');
    // Puts the long text in front of the sample's own title by replacing the opening of the TOML
    // line. A sample without that exact spelling would make replace throw.
    task.replace(task.find("title = \""), std::string("title = \"").size(), "title = \"" + title);
    writeFile(folder / "task.toml", task);
    const Outcome r = briefed({(folder / "task.toml").string(), "-o", (folder / "out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html =
        judge_test::runProgram("/usr/bin/pdftotext", {"-bbox", "-f", "1", "-l", "1",
                                                      (folder / "out/briefing.pdf").string(), "-"})
            .out;
    // pdftotext -bbox prints one element per word, with its box in points measured from the top
    // left of the page. Groups 1 to 4 are the box and group 5 is the word.
    const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                          "yMax=\"([0-9.]+)\">([^<]*)</word>");
    int rallye = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word);
         it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        // 595 points is the width of A4, so each word of the page must lie between 35 and 560.
        EXPECT_GE(std::stod(m[1]), 35) << m[5];
        EXPECT_LE(std::stod(m[3]), 595 - 35) << m[5];
        // Counts whole words whose top is less than 80 points from the page's top, which leaves
        // out the title in the footer.
        rallye += m[5] == "Rallye" && std::stod(m[2]) < 80 ? 1 : 0;
    }
    // The two bounds work together: more than 4 shows that the title was printed at all, fewer
    // than 40 that most of its 300 words were dropped.
    EXPECT_GT(rallye, 4) << "the title's first lines";
    EXPECT_LT(rallye, 40) << "two lines of it, no more";
}

// SOURCE_DATE_EPOCH as a test sets it for the commands it runs here, put
// back as it was at the end of the scope.
class SourceDate {
public:
    explicit SourceDate(const char *value) {
        // The old value is copied at once, because the pointer from getenv may no longer hold
        // after setenv.
        if (const char *was = std::getenv("SOURCE_DATE_EPOCH"))
            was_ = was;
        // A null value means that the commands run with the variable unset, whatever the
        // environment of the test run holds.
        if (value)
            ::setenv("SOURCE_DATE_EPOCH", value, 1);
        else
            ::unsetenv("SOURCE_DATE_EPOCH");
    }
    ~SourceDate() {
        if (was_)
            ::setenv("SOURCE_DATE_EPOCH", was_->c_str(), 1);
        else
            ::unsetenv("SOURCE_DATE_EPOCH");
    }
    // A copy would restore the variable a second time, at the end of its own scope.
    SourceDate(const SourceDate &) = delete;
    SourceDate &operator=(const SourceDate &) = delete;

private:
    // Empty when the variable was not set, which is different from set to an empty string; the
    // destructor unsets it in that case.
    std::optional<std::string> was_;
};

void touch(const fs::path &path, std::time_t when) {
    // The first entry is the access time, the second the modification time, both in whole seconds.
    // A failed ASSERT here leaves touch but not the test that called it.
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The same task, route and photos give the same bytes, dated by the latest
// of their modification times (never the clock), or by SOURCE_DATE_EPOCH.
TEST(BriefCommand, TheSameInputsGiveTheSameBytes) {
    Folder folder;
    const fs::path flights = fs::path(sampleTask()).parent_path();
    for (const char *name : {"rally-task.toml", "rally-route.kml"})
        fs::copy_file(flights / name, folder / name);
    fs::copy(samplePhotos(), folder / "photos");
    touch(folder / "rally-task.toml", 1700000000);
    touch(folder / "rally-route.kml", 1700000100);
    // The task is at +0 s, the route at +100, the photos at +200 and photo 35 at +300, so it is
    // clear from the date which file supplied it.
    for (const auto &entry : fs::directory_iterator(folder / "photos"))
        touch(entry.path(), entry.path().filename() == "35.png" ? 1700000300 : 1700000200);
    auto brief = [&](const std::string &out) {
        const Outcome r = briefed({(folder / "rally-task.toml").string(), "--photos",
                                   (folder / "photos").string(), "-o", (folder / out).string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return readFile(folder / out / "briefing.pdf");
    };
    {
        // Without this, a SOURCE_DATE_EPOCH from the surrounding environment would override the
        // files' times.
        const SourceDate unset(nullptr);
        const std::string first = brief("one"), second = brief("two");
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(first, second) << "two runs, two different PDFs";
        EXPECT_EQ(readFile(folder / "one/route.kml"), readFile(folder / "two/route.kml"));
        // 1700000300 is 22:18:20 UTC on 14 November 2023.
        EXPECT_TRUE(has(first, "/CreationDate (20231114221820")) << "photo 35's time";
        // Without the photos, the route's time.
        const Outcome r =
            briefed({(folder / "rally-task.toml").string(), "-o", (folder / "bare").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        // With no photos folder given, their later times do not count: the route's 1700000100 is
        // the latest, 22:15:00 UTC.
        EXPECT_TRUE(has(readFile(folder / "bare/briefing.pdf"), "/CreationDate (20231114221500"));
    }
    {
        // 1780000000 is 20:26:40 UTC on 28 May 2026. It wins although the photos are given again
        // with their 2023 times.
        const SourceDate epoch("1780000000");
        EXPECT_TRUE(has(brief("epoch"), "/CreationDate (20260528202640"));
    }
    {
        const SourceDate wrong("yesterday");
        const Outcome r =
            briefed({(folder / "rally-task.toml").string(), "-o", (folder / "wrong").string()});
        // Status 2, as for a wrong command line, but the message is the whole of standard error,
        // with no usage text after it.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "navtrak-brief: SOURCE_DATE_EPOCH=yesterday: not a number of seconds "
                         "since 1970\n");
        EXPECT_FALSE(fs::exists(folder / "wrong"));
    }
}

TEST(BriefCommand, ARouteWithoutLandingLineSaysTheLandingIsNotScored) {
    Folder folder;
    // No landing points are passed to routeKml here. A route without them is accepted, unlike one
    // without FP, and the briefing says what follows for the score.
    writeFile(folder / "route.kml", routeKml({{"SP", 45, 5}, {"FP", 45.1, 5}}));
    writeFile(folder / "t.toml", kTask);
    const Outcome r =
        briefed({(folder / "t.toml").string(), "-o", (folder / "out").string(), "--lang", "en"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(judge_test::pdfText((folder / "out/briefing.pdf").string()),
                    "The route has no LDG line: the landing is not scored."));
    EXPECT_FALSE(has(readFile(folder / "out/route.kml"), "LDG"));
}

} // namespace
