// The route and task readers: what they take from a well-formed file, and
// the message, with its line, for each thing they refuse.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "route.h"
#include "task.h"

namespace {

using namespace judge;

std::string kml(const std::string &placemarks) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n" +
           placemarks + "</Document></kml>\n";
}

// std::to_string writes six decimals, so 5.1000001 comes out as 5.100000, the very place of a gate
// at 5.1; the finest step this helper can express is 0.000001 degrees. A point given no
// coordinates lies at 5, 45, where kGates has its SP.
std::string point(const std::string &name, double lon = 5, double lat = 45) {
    return "<Placemark><name>" + name + "</name><Point><coordinates>" + std::to_string(lon) + "," +
           std::to_string(lat) + ",0</coordinates></Point></Placemark>\n";
}

const std::string kGates = point("SP") + point("TP1", 5.1) + point("FP", 5.2);

TEST(RouteReader, GatesPhotosLandingInAnyFolderCaseBlind) {
    const std::string text =
        kml("<Folder><name>x</name>" + point("  fp ", 5.3) + point("tp2", 5.2) + "</Folder>" +
            point("Sp") + point("TP1", 5.1) + point("photo 42", 5.05) + point("PHOTO 15", 5.01) +
            point("Aerodrome") + point("aerodrome") +
            "<Placemark><name>LDG</name><LineString><coordinates>5.3,45.01,0 5.3,45.0,0 "
            "5.4,45,0</coordinates></LineString></Placemark>\n");
    Route route;
    std::string error;
    ASSERT_TRUE(parseRoute("r.kml", text, &route, &error)) << error;
    ASSERT_EQ(route.gates.size(), 4u);
    const char *names[] = {"SP", "TP1", "TP2", "FP"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(route.gates[i].name, names[i]);
    EXPECT_DOUBLE_EQ(route.gates[3].position.lon, 5.3);
    EXPECT_EQ(route.gates[3].line, 3);
    ASSERT_EQ(route.photos.size(), 2u);
    EXPECT_EQ(route.photos[0].number, 15);
    EXPECT_EQ(route.photos[1].number, 42);
    ASSERT_TRUE(route.landing);
    EXPECT_DOUBLE_EQ(route.landing->a.lat, 45.01);
    // Two placemarks of the same unknown name are both kept, spelled as written; giving a name
    // twice is an error for gates and photos, as the refusals below show.
    EXPECT_EQ(route.ignored, std::vector<std::string>({"Aerodrome", "aerodrome"}));
}

TEST(RouteReader, PhotoCaptionsAndWarnings) {
    // A caption may follow the number only after a blank or a tab, while the blank before the
    // number may be left out. So PHOTO23 is photo 23, but photo 23ferme and photos 23 are not
    // photos: they are listed as ignored and do not fail the route.
    const struct {
        const char *name;
        int number; // 0: not a photo, an ignored placemark
    } photos[] = {
        {"photo 23", 23},        {"photo 23 - ferme", 23}, {"Photo 23 ferme", 23}, {"PHOTO23", 23},
        {"photo 23\tferme", 23}, {"photo 23ferme", 0},     {"photo ferme 23", 0},  {"photos 23", 0},
    };
    for (const auto &c : photos) {
        Route route;
        std::string error;
        ASSERT_TRUE(parseRoute("r.kml", kml(kGates + point(c.name, 5.05)), &route, &error))
            << c.name << ": " << error;
        if (c.number) {
            ASSERT_EQ(route.photos.size(), 1u) << c.name;
            EXPECT_EQ(route.photos[0].number, c.number) << c.name;
        } else {
            EXPECT_TRUE(route.photos.empty()) << c.name;
            EXPECT_EQ(route.ignored.size(), 1u) << c.name;
        }
    }

    const std::string ldg3 = "<Placemark><name>LDG</name><LineString><coordinates>5.3,45.01,0 "
                             "5.3,45.0,0 5.4,45,0</coordinates></LineString></Placemark>\n";
    const std::string ldg2 = "<Placemark><name>LDG</name><LineString><coordinates>5.3,45.01,0 "
                             "5.3,45.0,0</coordinates></LineString></Placemark>\n";
    // The warning list is compared whole, so the two-point case also proves that a complete route
    // gives no warning. A warning about a placemark names its line; one about a missing placemark
    // can name only the file.
    const struct {
        const char *name;
        std::string text;
        std::vector<std::string> warnings;
    } cases[] = {
        {"LDG of two points", kml(kGates + ldg2), {}},
        {"LDG of three points",
         kml(kGates + ldg3),
         {"r.kml:6: warning: LDG has 3 points; only its first two count (the line across the "
          "runway)"}},
        {"no LDG",
         kml(kGates),
         {"r.kml: warning: the route has no LDG line; the landing is reported but not scored"}},
    };
    for (const auto &c : cases) {
        Route route;
        std::string error;
        ASSERT_TRUE(parseRoute("r.kml", c.text, &route, &error)) << c.name << ": " << error;
        EXPECT_EQ(route.warnings, c.warnings) << c.name;
    }
}

// The other side of this limit is in RefusalsNameTheLine, where 0.000011 degrees is refused;
// together they hold it between 0.87 m and 1.10 m. The gap is tried both between two gates and
// between the ends of the landing line.
TEST(RouteReader, PlacesApartFromOneMetre) {
    // 0.000014 degrees of longitude at 45 N: 1.10 m, a place of its own.
    Route route;
    std::string error;
    EXPECT_TRUE(
        parseRoute("r.kml",
                   kml(point("SP") + point("TP1", 5.1) + point("TP2", 5.100014) + point("FP", 5.2) +
                       "<Placemark><name>LDG</name><LineString><coordinates>5.3,45,0 "
                       "5.300014,45,0</coordinates></LineString></Placemark>\n"),
                   &route, &error))
        << error;
}

TEST(RouteReader, RefusalsNameTheLine) {
    // Some texts break two rules, and the expected message shows which check comes first. In the
    // case twice, tp1 also lies on SP, and in gap all three gates are at one place, yet the naming
    // error is reported. A gate is not compared only with the one before it: FP at SP's place is
    // found with TP1 between them.
    const struct {
        const char *name;
        std::string text;
        const char *error;
    } cases[] = {
        {"no SP", kml(point("TP1") + point("FP")), "r.kml: the route has no SP gate"},
        {"no FP", kml(point("SP")), "r.kml: the route has no FP gate"},
        {"twice", kml(kGates + point("tp1")), "r.kml:6: TP1 given twice (first on line 4)"},
        {"gap", kml(point("SP") + point("TP2") + point("FP")),
         "r.kml:4: TP2 but no TP1 (the turning points run from TP1 without a gap)"},
        {"TP0", kml(kGates + point("TP0")), "r.kml:6: TP0: turning points are numbered from TP1"},
        {"TP 1", kml(point("SP") + point("TP 1") + point("FP")),
         "r.kml:4: TP 1: write TP1 (turning points are named TP1, TP2 ... with no blank"},
        {"TP02", kml(kGates + point("tp02")), "r.kml:6: tp02: write TP2 "},
        {"photo 11", kml(kGates + point("photo 11")),
         "r.kml:6: photo 11: photo numbers run from 15 to 99"},
        {"photo 100", kml(kGates + point("photo 100")),
         "r.kml:6: photo 100: photo numbers run from 15 to 99"},
        {"photo 12", kml(kGates + point("photo 12")),
         "r.kml:6: photo 12: 12 is a checkpoint verdict (120, 130, 140), not a photo number"},
        {"photo 13", kml(kGates + point("photo 13")), "r.kml:6: photo 13: 13 is a checkpoint"},
        {"photo 14", kml(kGates + point("photo 14")), "r.kml:6: photo 14: 14 is a checkpoint"},
        {"photo 20", kml(kGates + point("photo 20")),
         "r.kml:6: photo 20: a pilot cannot type 20 (the 0 ends the entry"},
        {"photo 70 with a caption", kml(kGates + point("photo 70 - moulin")),
         "r.kml:6: photo 70 - moulin: a pilot cannot type 70"},
        {"photo 90", kml(kGates + point("photo 90")), "r.kml:6: photo 90: a pilot cannot type 90"},
        {"photo twice", kml(kGates + point("photo 21") + point("Photo 21 ferme")),
         "r.kml:7: Photo 21 ferme given twice (first on line 6)"},
        {"LDG at one place",
         kml(kGates + "<Placemark><name>LDG</name><LineString><coordinates>5.3,45.0,0 "
                      "5.3000001,45.0000001,0</coordinates></LineString></Placemark>\n"),
         "r.kml:6: LDG: its first two points are at the same place (less than 1 m apart)"},
        {"two gates at one place",
         kml(point("SP") + point("TP1", 5.1) + point("TP2", 5.1000001) + point("FP", 5.2)),
         "r.kml:5: TP2: at the same place as TP1 (line 4); each gate needs a place of its own"},
        // 0.000011 degrees of longitude at 45 N: 0.87 m.
        {"two gates 0.87 m apart",
         kml(point("SP") + point("TP1", 5.1) + point("TP2", 5.100011) + point("FP", 5.2)),
         "r.kml:5: TP2: at the same place as TP1 (line 4)"},
        {"SP at FP's place", kml(point("SP") + point("TP1", 5.1) + point("FP")),
         "r.kml:5: FP: at the same place as SP (line 3)"},
        {"gate as a line",
         kml(point("SP") + point("FP") +
             "<Placemark><name>TP1</name><LineString><coordinates>5,45,0 5.1,45,0"
             "</coordinates></LineString></Placemark>\n"),
         "r.kml:5: TP1: not a point placemark"},
        {"LDG of one point", kml(kGates + point("LDG")),
         "r.kml:6: LDG: the landing line needs a line of two points"},
        {"off the Earth", kml(kGates + point("photo 30", 5, 95)),
         "r.kml:6: photo 30: the position is not on the Earth"},
        // libkml's own words, at the line it stopped on.
        {"not XML", "<kml><Document>", "r.kml:1: no element found (not a readable KML route)"},
        {"a tag mistyped on line 4",
         kml(point("SP") + "<Placemark><name>TP1</name></Placemak>\n" + point("FP")),
         "r.kml:4: mismatched tag (not a readable KML route)"},
        {"XML but not KML", "<a>\n<b/></a>", "r.kml:1: Invalid root element (not a KML route)"},
        {"entities",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE kml [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
         "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
         "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
         "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
         "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i "
         "\"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><name>&i;</name>"
         "</Placemark></Document></kml>\n",
         "r.kml"},
        {"empty", "", "r.kml"},
        {"KMZ", std::string("PK\x03\x04", 4) + "rest", "r.kml: a KMZ archive, not a KML route"},
    };
    // In the case entities, a is 10 characters and each of the eight levels after it repeats the
    // one before ten times, so &i; stands for 1,000,000,000 characters. There, as for the empty
    // text, only a refusal that begins with the file name is asked for.
    for (const auto &c : cases) {
        Route route;
        std::string error;
        EXPECT_FALSE(parseRoute("r.kml", c.text, &route, &error)) << c.name;
        // rfind from position 0 can match only at the very start. An expected error may therefore
        // leave out the end of the message, but the file name and line must open it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
}

// Built when the program starts, from kGates. That works because such constants in one source file
// are initialised from top to bottom; moved above kGates, this would read a string not yet built.
// It holds SP, TP1 and FP, for tests of matchRoute that need a route but do not care how it is
// read.
const Route kRoute = [] {
    Route route;
    std::string error;
    parseRoute("r.kml", kml(kGates), &route, &error);
    return route;
}();

const std::string kMinimal = "route = \"r.kml\"\nspeed_kt = 90\nsp_time = \"0:03:00\"\n";

TEST(TaskReader, DefaultsOwnGateSettingsAndRouteBesideTheTask) {
    Task task;
    std::string error;
    // parseTask joins the route's name to the task's folder but does not need the file: the test
    // writes no dir/r.kml. Keys left out keep their defaults, so gate_max is 100 and max_speed_kt
    // is 250 beside the settings that are given.
    ASSERT_TRUE(parseTask("dir/t.toml",
                          kMinimal + "[gates]\nwidth_nm = 0.8\n[gates.tp1]\ntime = \"0:41:30\"\n"
                                     "timed = false\n[checkpoints]\nFP = \"incorrect\"\n"
                                     "SP = \"correct\"\n[penalties]\ngate_per_s = 4\n"
                                     "landing_bands = [[-1, 1, 0], [1, 5.5, 10]]\n",
                          &task, &error))
        << error;
    EXPECT_EQ(task.routePath, "dir/r.kml");
    EXPECT_EQ(task.speed_kt, 90);
    EXPECT_EQ(task.sp_time, 180);
    EXPECT_EQ(task.width_nm, 0.8);
    ASSERT_EQ(task.gates.size(), 1u);
    EXPECT_EQ(task.gates[0].time, 41 * 60 + 30);
    EXPECT_EQ(task.gates[0].timed, false);
    // The general width of 0.8 is not copied into the gate: without a width of its own the gate's
    // stays unset, so the two can still be told apart.
    EXPECT_FALSE(task.gates[0].width_nm);
    EXPECT_EQ(task.penalties.gate_per_s, 4);
    EXPECT_EQ(task.penalties.gate_max, 100);
    ASSERT_EQ(task.penalties.landing_bands.size(), 2u);
    EXPECT_EQ(task.penalties.landing_bands[1].to, 5.5);
    ASSERT_TRUE(matchRoute(task, kRoute, &error)) << error;
    EXPECT_EQ(task.gates[0].name, "tp1") << "the task is left as written";
    EXPECT_EQ(task.gateLine, GateGeometry::Bisector);
    EXPECT_EQ(task.max_speed_kt, 250);
    EXPECT_FALSE(task.variation_deg);
    Task other;
    ASSERT_TRUE(parseTask("t.toml",
                          kMinimal + "max_speed_kt = 180\nvariation_deg = -2.5\n[gates]\n"
                                     "line = \"inbound\"\n",
                          &other, &error))
        << error;
    EXPECT_EQ(other.gateLine, GateGeometry::Inbound);
    EXPECT_EQ(other.max_speed_kt, 180);
    EXPECT_EQ(other.variation_deg, -2.5);
    ASSERT_EQ(task.checkpoints.size(), 2u);
    EXPECT_EQ(task.checkpoints[0].truth, Truth::Incorrect);
}

TEST(TaskReader, ARouteIsReadToItsOwnBoundNotTheTasks) {
    // A route far larger than a task may be (its gates under a long
    // comment) is read; one over the route's bound is refused at the
    // task's line that names it.
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("navtrak-route-bound-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The stream is a temporary, destroyed and so flushed and closed at the end of the statement;
    // the file is complete before it is read. kMinimal names r.kml without a folder, so both files
    // have to be in the same one.
    std::ofstream(dir / "t.toml") << kMinimal;
    std::ofstream(dir / "r.kml") << kml("<!-- " + std::string(4 * kMaxTaskBytes, 'x') + " -->\n" +
                                        kGates);
    Task task;
    Route route;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(readTaskAndRoute((dir / "t.toml").string(), &task, &route, &warnings, &error))
        << error;
    EXPECT_EQ(route.gates.size(), 3u);
    // resize_file lengthens the file with zero bytes to a single byte over the bound, so a limit
    // that let even one byte more through would fail the test. The task file is unchanged and
    // still named in the error.
    fs::resize_file(dir / "r.kml", kMaxRouteBytes + 1);
    EXPECT_FALSE(readTaskAndRoute((dir / "t.toml").string(), &task, &route, &warnings, &error));
    EXPECT_EQ(error.rfind((dir / "t.toml").string() + ":1: route: ", 0), 0u) << error;
    fs::remove_all(dir);
}

TEST(TaskReader, RefusalsNameTheLine) {
    const struct {
        const char *name;
        std::string text;
        const char *error;
    } cases[] = {
        {"no route", "speed_kt = 90\nsp_time = \"0:03:00\"\n", "t.toml: the task has no route"},
        {"no speed", "route = \"r.kml\"\nsp_time = \"0:03:00\"\n",
         "t.toml: the task has no speed_kt"},
        {"unknown key", kMinimal + "colour = 1\n", "t.toml:4: unknown key colour"},
        {"unknown penalty", kMinimal + "[penalties]\n\ngate_late = 3\n",
         "t.toml:6: unknown key penalties.gate_late"},
        {"wrong type", "route = 5\nspeed_kt = 90\nsp_time = \"0:03:00\"\n",
         "t.toml:1: route: expected text"},
        {"points not whole", kMinimal + "[penalties]\nturn = 1.5\n",
         "t.toml:5: penalties.turn: expected a whole number"},
        {"speed zero", "route = \"r.kml\"\nspeed_kt = 0\nsp_time = \"0:03:00\"\n",
         "t.toml:2: speed_kt: must be more than 0"},
        {"bad time", "route = \"r.kml\"\nspeed_kt = 90\nsp_time = \"3:00\"\n",
         "t.toml:3: sp_time: expected a time h:m:s"},
        {"minutes 60", "route = \"r.kml\"\nspeed_kt = 90\nsp_time = \"0:60:00\"\n",
         "t.toml:3: sp_time: expected a time h:m:s"},
        {"gate time", kMinimal + "[gates.TP1]\ntime = \"noon\"\n",
         "t.toml:5: gates.TP1.time: expected a time h:m:s"},
        {"gate key", kMinimal + "[gates.TP1]\nlate = true\n",
         "t.toml:5: unknown key gates.TP1.late"},
        {"truth", kMinimal + "[checkpoints]\nSP = \"yes\"\n",
         "t.toml:5: checkpoints.SP: expected \"correct\" or \"incorrect\""},
        {"band", kMinimal + "[penalties]\nlanding_bands = [[1, 2]]\n",
         "t.toml:5: penalties.landing_bands: each band is [from, to, points]"},
        {"band order", kMinimal + "[penalties]\nlanding_bands = [[2, 1, 0]]\n",
         "t.toml:5: penalties.landing_bands: a band's from must be less than its to"},
        {"TOML syntax", kMinimal + "title = \n", "t.toml:4: "},
        {"a route as the task", kml(kGates),
         "t.toml: not a TOML task (is it the route or a "
         "document?)"},
        {"a document as the task, after a byte-order mark and blanks",
         "\xEF\xBB\xBF\n  <?xml version=\"1.0\"?><kml></kml>",
         "t.toml: not a TOML task (is it the route or a document?)"},
        {"a KMZ as the task", std::string("PK\x03\x04", 4) + "zip",
         "t.toml: not a TOML task (is it the route or a document?)"},
        {"gate line", kMinimal + "[gates]\nline = \"square\"\n",
         "t.toml:5: gates.line: expected \"bisector\" or \"inbound\""},
        {"gate line not text", kMinimal + "[gates]\nline = 1\n",
         "t.toml:5: gates.line: expected text"},
        {"max speed", kMinimal + "max_speed_kt = 0\n",
         "t.toml:4: max_speed_kt: must be more than 0"},
        {"variation", kMinimal + "variation_deg = 190\n",
         "t.toml:4: variation_deg: runs from -180 to 180 (east positive)"},
        {"photo far below near",
         kMinimal + "[penalties]\nphoto_near_nm = 0.6\nphoto_far_nm = 0.5\n",
         "t.toml:6: penalties.photo_far_nm: less than photo_near_nm"},
        {"photo near above the default far", kMinimal + "[penalties]\nphoto_near_nm = 1.5\n",
         "t.toml:4: penalties.photo_far_nm: less than photo_near_nm"},
    };
    // Every distance and time of the penalties may be 0.
    Task zeros;
    std::string zerosError;
    EXPECT_TRUE(parseTask("t.toml",
                          kMinimal + "[penalties]\ngate_grace_s = 0\nverdict_radius_nm = 0\n"
                                     "photo_near_nm = 0\nphoto_far_nm = 0\nturn_deg = 0\n"
                                     "turn_s = 0\nturn_after_tp_s = 0\nbounce_m = 0\n"
                                     "landing_half_width_m = 0\n",
                          &zeros, &zerosError))
        << zerosError;
    // A far distance equal to the near one leaves no far band: allowed.
    Task equal;
    std::string equalError;
    EXPECT_TRUE(parseTask("t.toml",
                          kMinimal + "[penalties]\nphoto_near_nm = 0.5\nphoto_far_nm = 0.5\n",
                          &equal, &equalError))
        << equalError;
    for (const auto &c : cases) {
        Task task;
        std::string error;
        EXPECT_FALSE(parseTask("t.toml", c.text, &task, &error)) << c.name;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
}

TEST(TaskReader, ATurnBackAlongTheLegNeedsInboundGates) {
    // TP1 east of SP; FP back west of TP1, a little north: a turn of about
    // 173.5 degrees, or about 176.
    const struct {
        // FP is 0.1 degrees of longitude back west of TP1, which at 45 north is as long as 0.0707
        // degrees of latitude. At 0.008 north the way to FP leaves the way back by about 6.5
        // degrees, a turn of 173.5; at 0.0045 it leaves it by about 3.6, a turn of 176.4, printed
        // as 176. The limit for bisector lies between the two.
        double fpLat;
        const char *line;
        bool accepted;
    } cases[] = {
        {45.008, "bisector", true},
        {45.0045, "bisector", false},
        {45.0045, "inbound", true},
    };
    for (const auto &c : cases) {
        Route route;
        std::string error;
        // The route is accepted in all three cases: whether the turn is too sharp depends on
        // gates.line in the task, so the check has to wait for matchRoute.
        ASSERT_TRUE(parseRoute("r.kml",
                               kml(point("SP") + point("TP1", 5.2) + point("FP", 5.1, c.fpLat)),
                               &route, &error))
            << error;
        Task task;
        ASSERT_TRUE(
            parseTask("t.toml", kMinimal + "[gates]\nline = \"" + c.line + "\"\n", &task, &error))
            << error;
        EXPECT_EQ(matchRoute(task, route, &error), c.accepted) << c.fpLat << " " << c.line;
        if (!c.accepted) {
            EXPECT_EQ(error.rfind("r.kml:4: TP1: the route turns back by 176 degrees", 0), 0u)
                << error;
        }
    }
}

TEST(TaskReader, GatesAndCheckpointsTheRouteLacks) {
    // parseTask accepts all three texts, as it knows no route; the names are checked when
    // matchRoute brings task and route together. SP and sp are two different TOML keys, so the
    // parser lets them pass, and it is matchRoute, blind to case, that finds the same gate given
    // twice.
    const struct {
        std::string text;
        const char *error;
    } cases[] = {
        {kMinimal + "[gates.TP7]\nwidth_nm = 1\n",
         "t.toml:4: gates.TP7: the route has no gate TP7"},
        {kMinimal + "[checkpoints]\nTP2 = \"correct\"\n",
         "t.toml:5: checkpoints.TP2: the route has no gate TP2"},
        {kMinimal + "[checkpoints]\nSP = \"correct\"\nsp = \"correct\"\n",
         "t.toml:6: checkpoints.SP given twice"},
    };
    for (const auto &c : cases) {
        Task task;
        std::string error;
        ASSERT_TRUE(parseTask("t.toml", c.text, &task, &error)) << error;
        EXPECT_FALSE(matchRoute(task, kRoute, &error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
