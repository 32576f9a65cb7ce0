// navtrak-fly's engine without the plug-in: what the readers accept and
// refuse, what a script compiles to, how the engine drives the stand-in's
// data references, and that a written frame table reads back to the same
// frames.
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flight.h"
#include "simulator.h"

namespace fly = sim::fly;
using Kind = fly::Event::Kind;

namespace {

const char *const kField = "airfield field lat 48.75 lon 2.10 elev 500ft\n";

// One row of either refusal suite: the table and script tests share this type and differ in the
// reader they call and the file name they expect.
struct BadInput {
    const char *name;
    const char *text;
    // Holds the line number the reader must blame, as in "2: ". The test joins it to the file
    // name, so the match covers the position and its punctuation together.
    const char *prefix; // expected start of the error, after the file name
    const char *says;   // a part of the message
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when it prints a
// parameter, so a failing case shows its name and not the pointers inside the struct.
void PrintTo(const BadInput &c, std::ostream *os) { *os << c.name; }

// Turns the reader's bool and out-parameter into one string, where empty means success, so a
// caller can assert equality with "" and see the reader's message on failure.
std::string readTable(const std::string &text, fly::Flight &flight) {
    sim::Simulator simulator;
    std::string error;
    // The catalogue comes from a freshly built simulator, so the column names and types accepted
    // here are the ones a simulator has before anything is written to it.
    if (!fly::readFrameTable(text, "t.csv", fly::catalogOf(simulator), flight, error))
        return error;
    return "";
}

// Same convention as readTable: empty on success, the message otherwise. A script is read without
// a data reference catalogue, so no simulator is needed.
std::string readScript(const std::string &text, fly::Flight &flight) {
    std::string error;
    if (!fly::readFlightScript(text, "f.flight", flight, error))
        return error;
    return "";
}

// ---- frame tables that must be refused ------------------------------------

class BadTable : public testing::TestWithParam<BadInput> {};

// Both halves matter: the first check pins the file and line, the second the reason. An input
// refused for another reason on the right line would still fail the second check.
TEST_P(BadTable, IsRefusedWithFileAndLine) {
    fly::Flight flight;
    std::string error = readTable(GetParam().text, flight);
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means the error
    // begins with, say, "t.csv:2: ". A match further along the message does not count.
    EXPECT_EQ(error.rfind(std::string("t.csv:") + GetParam().prefix, 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    FrameTable, BadTable,
    testing::Values(
        BadInput{"UnknownColumn", "lat,altitude\n1,2\n", "1: ", "unknown column \"altitude\""},
        BadInput{"UnknownDataRefName", "sim/time/no_such_thing\n1\n", "1: ", "unknown column"},
        BadInput{"SameDataRefTwice", "lat,sim/flightmodel/position/latitude\n1,2\n",
                 "1: ", "as column \"lat\" does"},
        BadInput{"EventsTwice", "events,events\n,\n", "1: ", "\"events\" given twice"},
        BadInput{"EmptyColumnName", "lat,,lon\n1,2,3\n", "1: ", "empty column name"},
        BadInput{"NoHeader", "# nothing but a comment\n\n", "2: ", "no header"},
        BadInput{"EmptyFile", "", "1: ", "no header"},
        BadInput{"NoFrame", "lat,lon\n# no frame\n", "1: ", "no frame after the header"},
        BadInput{"TooFewCells", "lat,lon\n1,2\n1\n", "3: ", "1 cells where the header has 2"},
        BadInput{"TooManyCells", "lat\n1,2\n", "2: ", "2 cells where the header has 1"},
        BadInput{"LineCountsCommentsAndBlanks", "# a\n\nlat\n# b\n\nx\n", "6: ", "not a number"},
        BadInput{"FloatNotANumber", "lat\n48.7x\n", "2: ", "column \"lat\": not a number"},
        BadInput{"FloatHex", "lat\n0x1p3\n", "2: ", "not a number"},
        BadInput{"FloatPlusSign", "lat\n+1\n", "2: ", "not a number"},
        BadInput{"FloatInfinitySpelledOut", "lat\ninfinity\n", "2: ", "not a number"},
        BadInput{"FloatNanCapitals", "lat\nNaN\n", "2: ", "not a number"},
        BadInput{"FloatBeyondSingle", "lat\n1e39\n", "2: ", "single-precision range"},
        BadInput{"FloatUnderflow", "lat\n1e-50\n", "2: ", "single-precision range"},
        BadInput{"IntWithFraction", "paused\n1.5\n", "2: ", "column \"paused\": not an integer"},
        BadInput{"IntBeyondRange", "paused\n2147483648\n", "2: ", "integer out of range"},
        BadInput{"IntNan", "timer_running\nnan\n", "2: ", "not an integer"},
        BadInput{"FullNameIntColumn", "sim/cockpit/radios/transponder_code\n70.5\n",
                 "2: ", "not an integer"},
        BadInput{"UnknownEvent", "events\nfly\n", "2: ", "unknown event \"fly\""},
        BadInput{"EmptyEvent", "events\ndown:a;;up:a\n", "2: ", "empty event"},
        BadInput{"KeyMissing", "events\ndown:\n", "2: ", "missing key character"},
        BadInput{"KeyTwoCharacters", "events\ndown:ab\n", "2: ", "not one character"},
        BadInput{"KeyUtf8", "events\nup:\xC3\xA9\n", "2: ", "not one character"},
        BadInput{"KeyBadEscape", "events\ndown:\\q\n", "2: ", "bad key escape"},
        BadInput{"KeyShortEscape", "events\ndown:\\x4\n", "2: ", "bad key escape"},
        BadInput{"KeyNonHexEscape", "events\ndown:\\xG1\n", "2: ", "bad key escape"},
        BadInput{"KeyBackslashAlone", "events\nup:\\\n", "2: ", "bad key escape"},
        BadInput{"MenuUnknown", "events\nmenu:land\n", "2: ", "unknown menu item \"land\""},
        BadInput{"ClickStatus", "events\nclick:1:2:hold\n", "2: ", "down, drag or up"},
        BadInput{"ClickMissingY", "events\nclick:1:down\n", "2: ", "bad click"},
        BadInput{"ClickNotNumber", "events\nclick:a:2:up\n", "2: ", "bad click"},
        BadInput{"SemicolonSeparated", "timer_s;lat;lon\n1;48,7;2,1\n",
                 "1: ", "separated by semicolons: a frame table separates its columns by commas"},
        BadInput{"NotUtf8", "# caf\xE9\nlat\n1\n", "1: ", "not UTF-8"}),
    [](const testing::TestParamInfo<BadInput> &i) { return std::string(i.param.name); });

// ---- what a frame table reads to ------------------------------------------

TEST(FrameTable, ReadsTypedCellsAndEventsRowByRow) {
    fly::Flight flight;
    // Packs the tolerated variations into one input: a byte order mark, CRLF mixed with LF, blanks
    // around names and cells, a blank line between frames, and hex escapes in either case. The
    // comma and semicolon keys have to be escaped, because raw ones would end the cell or the
    // event.
    ASSERT_EQ(readTable("\xEF\xBB\xBF# comment\r\n"
                        " timer_s , paused ,events, sim/cockpit/radios/transponder_code\r\n"
                        "1e-05, 1 , down:\\x2C ; up:\\x3b;menu:start, -7\r\n"
                        "\r\n"
                        "-inf,,,\n"
                        "nan,,click:-3:1024:drag;stop;enable;disable;menu:about;menu:quit,\n",
                        flight),
              "");
    ASSERT_EQ(flight.frameCount(), 3u);
    // The header has four names but the events column is not counted as a data column, so the
    // transponder code after it gets index 2, not 3.
    ASSERT_EQ(flight.columns().size(), 3u);
    EXPECT_EQ(flight.columns()[0].dataRef, "sim/time/timer_elapsed_time_sec");
    EXPECT_EQ(flight.columns()[1].type, sim::DataType::Int);
    EXPECT_EQ(flight.columns()[2].dataRef, "sim/cockpit/radios/transponder_code");
    EXPECT_EQ(flight.columns()[2].type, sim::DataType::Int);

    const fly::Flight::Table &t = flight.table();
    // The entries are running totals, not counts per row. An empty cell stores nothing, so the
    // rows hold 3, 1 and 1 cells and the ends are 3, 4, 5. Row r's cells run from the previous end
    // up to its own.
    ASSERT_EQ(t.cellEnd, (std::vector<std::size_t>{3, 4, 5}));
    // Exact equality is intended: the text must round to the same single-precision value as the
    // literal.
    EXPECT_EQ(t.cells[0].f(), 1e-05f);
    EXPECT_EQ(t.cells[1].column, 1u);
    EXPECT_EQ(t.cells[1].i(), 1);
    EXPECT_EQ(t.cells[2].column, 2u);
    EXPECT_EQ(t.cells[2].i(), -7);
    EXPECT_EQ(t.cells[3].f(), -INFINITY);
    EXPECT_TRUE(std::isnan(t.cells[4].f()));

    // Same running totals for events: three in the first row, none in the second, six in the
    // third. The repeated 3 is how a row without events shows up.
    ASSERT_EQ(t.eventEnd, (std::vector<std::size_t>{3, 3, 9}));
    EXPECT_EQ(t.events[0].kind, Kind::KeyDown);
    EXPECT_EQ(t.events[0].key, ',');
    EXPECT_EQ(t.events[1].kind, Kind::KeyUp);
    EXPECT_EQ(t.events[1].key, ';');
    EXPECT_EQ(t.events[2].kind, Kind::MenuStart);
    EXPECT_EQ(t.events[3].kind, Kind::Click);
    EXPECT_EQ(t.events[3].x, -3);
    EXPECT_EQ(t.events[3].y, 1024);
    // The word "drag" in the cell becomes the status number 2.
    EXPECT_EQ(t.events[3].mouseStatus, 2);
    const Kind rest[] = {Kind::Stop, Kind::Enable, Kind::Disable, Kind::MenuAbout, Kind::MenuQuit};
    // The click is event 3, so the five remaining events of the last row fill indexes 4 to 8 in
    // the order they were written.
    for (std::size_t i = 0; i < std::size(rest); ++i)
        EXPECT_EQ(t.events[4 + i].kind, rest[i]) << i;
}

// ---- the frame-table writer -----------------------------------------------

// Writes the flight's frames as the dump does and reads them back.
std::string written(const fly::Flight &flight) {
    // tmpfile opens for both writing and reading and the file disappears when closed, so nothing
    // is left behind by the test.
    std::FILE *f = std::tmpfile();
    fly::FrameTableWriter writer(f, flight, "test");
    const fly::Flight::Table &t = flight.table();
    // c and e are where the current frame's cells and events begin. They trail the running totals
    // in the table: with cell ends 3, 4, 5, frame 1 gets the single cell at index 3.
    std::size_t c = 0, e = 0;
    for (std::size_t r = 0; r < t.cellEnd.size(); ++r) {
        // The spans point into the flight's own table and copy nothing, so the flight must stay
        // unchanged while the frames are written.
        writer.frameFed({r, std::span(t.cells.data() + c, t.cellEnd[r] - c),
                         std::span(t.events.data() + e, t.eventEnd[r] - e)});
        c = t.cellEnd[r];
        e = t.eventEnd[r];
    }
    // The position after the last write is the length of the text, so it has to be taken before
    // the rewind resets it to 0.
    std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
    // C requires a repositioning call between writing to and reading from the same stream; this
    // one also goes back to the first byte.
    std::rewind(f);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    return text;
}

TEST(FrameTableWriter, WritesWhatReadsBackToTheSameFrames) {
    // Every key byte, and floats whose shortest text is tricky.
    std::string table = "lat,lon,paused,events\n";
    // Among these, -0 must keep its sign, 1e-40 is subnormal, 3.4028235e38 is the largest finite
    // single and 1.17549435e-38 the smallest normal one. 16777217 is 2^24 + 1, which a single
    // cannot hold, so it reads as 16777216 and it is that value which must survive the trip.
    const char *floats[] = {"0.1",  "-0",  "1e-40", "3.4028235e38", "48.7519",
                            "-inf", "inf", "nan",   "16777217",     "1.17549435e-38"};
    for (int b = 0; b < 256; ++b) {
        // An escape such as \x2C takes four characters and a terminator, so eight bytes are enough
        // for any b.
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", b);
        table += floats[b % std::size(floats)];
        // Every third row leaves lon empty and every even b leaves paused empty, which mixes the
        // combinations of present and missing cells. Row 0 is "0.1,,,down:\x00;up:\x00" and row 1
        // is "-0,2.5,-127,down:\x01;up:\x01".
        table += b % 3 == 0 ? ",," : ",2.5,";
        table += b % 2 ? std::to_string(b - 128) : "";
        table += ",down:" + std::string(esc) + ";up:" + esc + "\n";
    }
    fly::Flight first, second;
    ASSERT_EQ(readTable(table, first), "");
    std::string text = written(first);
    ASSERT_EQ(readTable(text, second), "") << text.substr(0, 300);
    // Writing the reread flight must give identical text, so one pass through the writer already
    // reaches a stable form.
    EXPECT_EQ(written(second), text);

    const fly::Flight::Table &a = first.table(), &b = second.table();
    // The ends are compared first and fatally, because the loops below index both tables with the
    // same i and a differing row layout would pair unrelated cells.
    ASSERT_EQ(a.cellEnd, b.cellEnd);
    ASSERT_EQ(a.eventEnd, b.eventEnd);
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
        EXPECT_EQ(a.cells[i].column, b.cells[i].column) << i;
        // Bits are compared rather than values: nan is unequal to itself, which would fail a
        // correct round trip, while -0 equals 0, which would hide a lost sign.
        EXPECT_EQ(a.cells[i].bits, b.cells[i].bits) << i;
    }
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        EXPECT_EQ(a.events[i].kind, b.events[i].kind) << i;
        EXPECT_EQ(a.events[i].key, b.events[i].key) << i;
    }
    // Plain keys stay readable; only the separators and blanks are escaped.
    EXPECT_NE(text.find("down:A;up:A"), std::string::npos);
    EXPECT_NE(text.find("down:\\x2C;up:\\x2C"), std::string::npos);
    EXPECT_NE(text.find("down:\\x20;"), std::string::npos);
}

// ---- flight scripts that must be refused ----------------------------------

class BadScript : public testing::TestWithParam<BadInput> {};

TEST_P(BadScript, IsRefusedWithFileAndLine) {
    fly::Flight flight;
    std::string error = readScript(GetParam().text, flight);
    // Same starts-with test as for tables, with the script's file name in front.
    EXPECT_EQ(error.rfind(std::string("f.flight:") + GetParam().prefix, 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// Repeats kField as a macro because adjacent string literals join at compile time, which a const
// char* variable cannot do. The case texts thus stay plain literals and fit BadInput's pointers.
#define FIELD "airfield field lat 48.75 lon 2.10 elev 500ft\n"
#define AIRBORNE FIELD "takeoff heading 90 speed 60kt\nclimb heading 90 for 1km height 1000ft\n"

INSTANTIATE_TEST_SUITE_P(
    FlightScript, BadScript,
    testing::Values(
        BadInput{"NoAirfield", "# empty\n", "1: ", "no airfield line"},
        BadInput{"MovementBeforeAirfield", "wait 5s\n", "1: ", "airfield line must come before"},
        BadInput{"ActionBeforeAirfield", "menu start\n", "1: ", "airfield line must come before"},
        BadInput{"SecondAirfield", FIELD "airfield b lat 1 lon 1 elev 0ft\n",
                 "2: ", "a second airfield"},
        BadInput{"AirfieldForm", "airfield field 48.75 2.10 500ft\n", "1: ", "write airfield"},
        BadInput{"AirfieldElevUnit", "airfield f lat 48 lon 2 elev 500\n", "1: ", "bad height"},
        BadInput{"LatitudeOffGlobe", "airfield f lat 91 lon 2 elev 0ft\n", "1: ", "latitude"},
        BadInput{"LatitudeDecimalComma", "airfield f lat 50,4825 lon 2 elev 0ft\n",
                 "1: ", "\"50,4825\" (write 50.4825: a decimal point, not a comma)"},
        BadInput{"PlaceDecimalComma", FIELD "taxi to 48,76 2.1 speed 10kt\n",
                 "2: ", "latitude: \"48,76\" (write 48.76: a decimal point"},
        BadInput{"PlaceLongitudeDecimalComma", FIELD "taxi to 48.76 2,1 speed 10kt\n",
                 "2: ", "longitude: \"2,1\" (write 2.1: a decimal point"},
        BadInput{"DistanceDecimalComma", FIELD "takeoff heading 90 roll 1,5km speed 60kt\n",
                 "2: ", "(write 1.5km: a decimal point, not a comma)"},
        BadInput{"WaypointNamedTwice",
                 FIELD "waypoint a lat 48.8 lon 2.1\n"
                       "waypoint a lat 48.9 lon 2.1\n",
                 "3: ", "already named"},
        BadInput{"WaypointNamedHome", FIELD "waypoint home lat 48.8 lon 2.1\n",
                 "2: ", "already named"},
        BadInput{"SettingAfterMovement", FIELD "wait 1s\nfps 30\n",
                 "3: ", "must come before the first movement"},
        BadInput{"FpsFraction", "fps 29.97\n", "1: ", "whole number"},
        BadInput{"UnknownStatement", FIELD "jump 5s\n", "2: ", "unknown statement \"jump\""},
        BadInput{"TimeWithoutUnit", FIELD "wait 5\n", "2: ", "bad time \"5\""},
        BadInput{"TimeBadSeconds", FIELD "wait 1:75\n", "2: ", "bad time"},
        BadInput{"TimeNegative", FIELD "wait -1s\n", "2: ", "bad time"},
        BadInput{"TimeTooLong", FIELD "wait 101h\n", "2: ", "longer than 100 hours"},
        BadInput{"WaitNoFrame", FIELD "wait 0s\n", "2: ", "at least one frame"},
        BadInput{"NoSpeedYet", FIELD "taxi to 48.751 2.1\n", "2: ", "no speed yet"},
        BadInput{"UnknownPlace", FIELD "taxi to nowhere speed 10kt\n",
                 "2: ", "unknown place \"nowhere\""},
        BadInput{"PlaceWithoutLongitude", FIELD "taxi to 48.76 speed 10kt\n",
                 "2: ", "needs a longitude"},
        BadInput{"UnknownWord", FIELD "cruise to home altitude 100ft\n",
                 "2: ", "unknown word \"altitude\" in cruise"},
        BadInput{"WordTwice", FIELD "takeoff heading 90 speed 60kt speed 50kt\n",
                 "2: ", "\"speed\" given twice"},
        BadInput{"WordWithoutValue", FIELD "takeoff heading\n", "2: ", "needs a value"},
        BadInput{"SpeedUnit", FIELD "takeoff heading 90 speed 60kmh\n", "2: ", "bad speed"},
        BadInput{"SpeedBeyondTheFastest", FIELD "takeoff heading 90 speed 1e9kt\n",
                 "2: ", "speed \"1e9kt\" is beyond the fastest a script flies, 2000kt"},
        BadInput{"HeadingRange", FIELD "takeoff heading 400 speed 60kt\n", "2: ", "heading"},
        BadInput{"DistanceUnit", FIELD "takeoff heading 90 roll 300yd speed 60kt\n",
                 "2: ", "bad distance"},
        BadInput{"TakeoffWithoutHeading", FIELD "takeoff speed 60kt\n", "2: ", "runway's heading"},
        BadInput{"TakeoffFromTheAir", AIRBORNE "takeoff heading 90\n",
                 "4: ", "takeoff from the air"},
        BadInput{"TaxiInTheAir", AIRBORNE "taxi to home\n", "4: ", "taxi in the air"},
        BadInput{"LandFromTheGround", FIELD "land at home speed 60kt\n",
                 "2: ", "land from the ground"},
        BadInput{"LandRightBelow", AIRBORNE "land at 48.75 2.117731\n", "4: ", "right below"},
        BadInput{"LegBothWays", AIRBORNE "fly to home heading 90 for 1km\n", "4: ", "not both"},
        BadInput{"LegNoWay", AIRBORNE "fly heading 90 height 900ft\n", "4: ", "needs to PLACE"},
        BadInput{"ClimbGoingDown", AIRBORNE "climb heading 90 for 1km height 800ft\n",
                 "4: ", "climb does not go up"},
        BadInput{"DescendGoingUp", AIRBORNE "descend heading 90 for 1km height 1200ft\n",
                 "4: ", "descend does not go down"},
        BadInput{"BelowTheField", AIRBORNE "fly heading 90 for 1km alt 400ft\n",
                 "4: ", "below the airfield"},
        BadInput{"AlreadyThere", FIELD "taxi to home speed 10kt\n", "2: ", "already there"},
        BadInput{"AtMovement", FIELD "at 5s wait 2s\n", "2: ", "at applies to actions"},
        BadInput{"AtWithoutAction", FIELD "at 5s\n", "2: ", "write at TIME ACTION"},
        BadInput{"MenuItem", FIELD "menu land\n", "2: ", "write menu start|about|quit"},
        BadInput{"StopwatchWord", FIELD "stopwatch go\n", "2: ", "start|stop|reset"},
        BadInput{"PluginWord", FIELD "plugin reload\n", "2: ", "enable|disable|stop"},
        BadInput{"WindUnit", FIELD "wind 12\n", "2: ", "write wind SPEED"},
        BadInput{"WindBeyondTheStrongest", FIELD "wind 501kt\n",
                 "2: ", "wind \"501kt\" is beyond the strongest a script sets, 500kt"},
        BadInput{"TypeBadEscape", FIELD "type 2\\q0\n", "2: ", "bad key escape"},
        BadInput{"TypeCutEscape", FIELD "type 21\\x3\n", "2: ", "bad key escape"},
        BadInput{"TypeEveryForm", FIELD "type 210 every 5\n", "2: ", "every N frames"},
        BadInput{"TypeEveryZero", FIELD "type 210 every 0 frames\n", "2: ", "every takes"},
        BadInput{"KeyForm", FIELD "key press a\n", "2: ", "key down C"},
        BadInput{"PhotoZero", FIELD "photo 0\n", "2: ", "write photo NUMBER"},
        BadInput{"PhotoLeadingZero", FIELD "photo 07\n", "2: ", "write photo NUMBER"},
        BadInput{"PhotoThreeDigits", FIELD "photo 210\n", "2: ", "from 1 to 99"},
        BadInput{"PhotoLetters", FIELD "photo 2a\n", "2: ", "from 1 to 99"},
        BadInput{"ClickStatus", FIELD "click 1 2 hold\n", "2: ", "down, drag or up"},
        BadInput{"TwoPausesAtOnce", FIELD "at 2s pause 1s\nwait 2s\npause 3s\n",
                 "4: ", "two pauses at the same moment (lines 2 and 4)"},
        BadInput{"NotUtf8", FIELD "# caf\xE9\n", "2: ", "not UTF-8"}),
    [](const testing::TestParamInfo<BadInput> &i) { return std::string(i.param.name); });

// ---- what a script compiles to --------------------------------------------

std::vector<fly::Flight::Action> delivered(const fly::Flight &f) {
    // Filters the compiled actions down to the ones that deliver an event, keeping their order, so
    // the callers' index checks also prove how the script sorts them.
    std::vector<fly::Flight::Action> out;
    for (const fly::Flight::Action &a : f.script().actions)
        if (a.kind == fly::Flight::Action::Kind::Deliver)
            out.push_back(a);
    return out;
}

TEST(FlightScript, TypeSpreadsEachKeyAsDownThenUpAFrameLater) {
    fly::Flight flight;
    // At 10 fps the wait ends at frame 20, where the first type begins; its keys go down at 20, 40
    // and 60. The second starts at 5 s, frame 50, and spaces its keys 3 frames apart. An escape
    // takes exactly two hex digits, so \x2C0 is a comma followed by the key 0.
    ASSERT_EQ(readScript(std::string(kField) + "fps 10\nwait 2s\ntype 2\\x2C0\n"
                                               "at 5s type 35 every 3 frames\n",
                         flight),
              "");
    struct Expected {
        std::uint64_t frame;
        Kind kind;
        char key;
    };
    // The two type statements overlap, so their events must come out merged by frame: 50 to 54
    // fall between the first statement's second and third keys.
    const Expected expected[] = {
        {20, Kind::KeyDown, '2'}, {21, Kind::KeyUp, '2'},   {40, Kind::KeyDown, ','},
        {41, Kind::KeyUp, ','},   {50, Kind::KeyDown, '3'}, {51, Kind::KeyUp, '3'},
        {53, Kind::KeyDown, '5'}, {54, Kind::KeyUp, '5'},   {60, Kind::KeyDown, '0'},
        {61, Kind::KeyUp, '0'},
    };
    std::vector<fly::Flight::Action> got = delivered(flight);
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].frame, expected[i].frame) << i;
        EXPECT_EQ(got[i].event.kind, expected[i].kind) << i;
        EXPECT_EQ(got[i].event.key, expected[i].key) << i;
    }
    // The last key goes up at frame 61 and frames count from 0, which makes 62; the wait alone
    // would have ended at frame 20.
    EXPECT_EQ(flight.frameCount(), 62u); // the flight lasts until its last event
}

TEST(FlightScript, PauseAddsFramesThatLaterTimesSkip) {
    fly::Flight flight;
    ASSERT_EQ(readScript(std::string(kField) + "fps 10\n"
                                               "at 1s pause 2s\n"
                                               "at 1s menu start\n" // the frame before the pause
                                               "at 1.1s menu about\n"
                                               "at 3s menu quit\n"
                                               "wait 4s\n",
                         flight),
              "");
    ASSERT_EQ(flight.script().pauses.size(), 1u);
    // The pause is asked for at 1 s, which is frame 10, and that frame still runs unpaused. The 20
    // frozen frames are 11 to 30.
    EXPECT_EQ(flight.script().pauses[0].firstFrame, 11u);
    EXPECT_EQ(flight.script().pauses[0].frames, 20u);
    std::vector<fly::Flight::Action> got = delivered(flight);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].frame, 10u);
    // 1.1 s is tick 11, moved on by the 20 paused frames to 31. In the same way 3 s is tick 30 and
    // lands on frame 50. Script times therefore measure unpaused time.
    EXPECT_EQ(got[1].frame, 31u);
    EXPECT_EQ(got[2].frame, 50u);
    // The remaining frame is frame 0, which comes before the first tick.
    EXPECT_EQ(flight.frameCount(), 61u); // 40 ticks of the wait, 20 paused frames
}

TEST(FlightScript, RelativeTimesCountFromTheEndOfThePreviousMovement) {
    fly::Flight flight;
    // The relative time is resolved where it stands, after the 3 s wait; the later 1 s wait does
    // not move it. Plain times count from the start of the flight, so 0:02 may lie before
    // movements already written.
    ASSERT_EQ(readScript(std::string(kField) + "fps 20\nwait 3s\nat +1:00.5 menu start\n"
                                               "wait 1s\nmenu quit\nat 0:02 menu about\n",
                         flight),
              "");
    std::vector<fly::Flight::Action> got = delivered(flight);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].frame, 40u);                  // 0:02
    EXPECT_EQ(got[0].event.kind, Kind::MenuAbout); // ordered by frame
    EXPECT_EQ(got[1].frame, 80u);                  // after the second wait
    EXPECT_EQ(got[2].frame, 60u + 1210u);          // 3 s + 60.5 s
}

// ---- the engine driving the stand-in ----------------------------------------

// Reads back what the engine left in the data references after each frame,
// and lets a test write them as the plug-in would.
struct Probe : fly::FrameObserver {
    // Held by reference, so it must be the simulator handed to fly::fly and must outlive the
    // probe.
    sim::Simulator &simulator;
    // One entry is appended per frame run, so an index into these vectors is a frame number,
    // paused frames included.
    std::vector<float> timer, elevation;
    std::vector<int> running, paused;
    // Optional hook called with the frame's index; left empty, the probe just records.
    std::function<void(std::uint64_t)> meddle;
    explicit Probe(sim::Simulator &s) : simulator(s) {}
    void frameRun(const fly::FedFrame &frame, const sim::FrameRecord &) override {
        timer.push_back(simulator.getFloat("sim/time/timer_elapsed_time_sec"));
        running.push_back(simulator.getInt("sim/time/timer_is_running_sec"));
        paused.push_back(simulator.getInt("sim/time/paused"));
        elevation.push_back(simulator.getFloat("sim/flightmodel/position/elevation"));
        // Runs after the samples are taken, so what the hook writes in frame f is absent from
        // entry f and first shows in entry f + 1.
        if (meddle)
            meddle(frame.index);
    }
};

TEST(FlyScript, StopwatchRunsWithUnpausedFramesAndKeepsOthersWrites) {
    fly::Flight flight;
    // The pause occupies frames 21 to 30, so later times t land on frame 10 * t + 10: the stop at
    // 3 s is frame 40, the restart at 3.5 s frame 45 and the reset at 4 s frame 50.
    ASSERT_EQ(readScript(std::string(kField) + "fps 10\n"
                                               "at 1s stopwatch start\n"
                                               "at 2s pause 1s\n"
                                               "at 3s stopwatch stop\n"
                                               "at 3.5s stopwatch start\n"
                                               "at 4s stopwatch reset\n"
                                               "wait 6s\n",
                         flight),
              "");
    sim::Simulator simulator;
    // Must be set before the flight runs: a nonzero start value shows that the stopwatch counts on
    // from what it finds instead of from 0.
    simulator.setFloat("sim/time/timer_elapsed_time_sec", 7.0f); // as found at the start
    Probe probe(simulator);
    // Someone else (the plug-in) writes the stopwatch after frame 54.
    probe.meddle = [&](std::uint64_t f) {
        if (f == 54)
            simulator.setFloat("sim/time/timer_elapsed_time_sec", 100.0f);
    };
    fly::fly(flight, simulator, &probe);
    ASSERT_EQ(probe.timer.size(), 71u); // 60 ticks and 10 paused frames

    // Tenths have no exact binary form, so sums of them are compared with a tolerance that is far
    // smaller than one 0.1 s period.
    auto near = [](float got, double want) { return std::fabs(got - want) < 1e-4; };
    EXPECT_EQ(probe.running[9], 0);
    // The start frame sets the running flag without adding a period; the first tenth appears in
    // frame 11.
    EXPECT_TRUE(near(probe.timer[10], 7.0)) << "starts from what it held";
    EXPECT_EQ(probe.running[10], 1);
    EXPECT_TRUE(near(probe.timer[11], 7.1));
    EXPECT_TRUE(near(probe.timer[20], 8.0));
    // The clock stands still during the pause although the stopwatch was started and not stopped.
    for (int f = 21; f <= 30; ++f) {
        EXPECT_EQ(probe.paused[f], 1) << f;
        EXPECT_TRUE(near(probe.timer[f], 8.0)) << f;
    }
    EXPECT_EQ(probe.paused[31], 0);
    EXPECT_TRUE(near(probe.timer[31], 8.1));
    EXPECT_TRUE(near(probe.timer[40], 9.0)); // 3 s: the stop frame still counts its period
    EXPECT_EQ(probe.running[40], 0);
    EXPECT_TRUE(near(probe.timer[44], 9.0));
    EXPECT_TRUE(near(probe.timer[45], 9.0)); // started again at 3.5 s
    EXPECT_TRUE(near(probe.timer[49], 9.4));
    // The reset frame shows 0 itself, without its own period on top, and the stopwatch keeps
    // running: four frames later it reads 0.4.
    EXPECT_TRUE(near(probe.timer[50], 0.0)); // reset at 4 s while running
    EXPECT_TRUE(near(probe.timer[54], 0.4));
    EXPECT_TRUE(near(probe.timer[55], 100.1)) << "goes on from another's write";
    // Frames 55 to 70 add 16 periods to the foreign 100, giving 101.6.
    EXPECT_TRUE(near(probe.timer[70], 101.6));
}

TEST(FlyScript, PathTakesOffClimbsAndLandsWithABounce) {
    fly::Flight flight;
    ASSERT_EQ(readScript(std::string(kField) + "fps 50\n"
                                               "takeoff heading 90 roll 300m speed 60kt\n"
                                               "climb heading 90 for 2km height 500ft\n"
                                               "descend to 48.75 2.16 height 300ft\n"
                                               "land at home speed 60kt bounce 4ft roll 200m\n",
                         flight),
              "");
    sim::Simulator simulator;
    Probe probe(simulator);
    fly::fly(flight, simulator, &probe);
    // The elevation reference is in metres, so the script's 500ft is converted once here and the
    // lambda below turns differences back into feet above the field.
    const double field = 500 / 3.2808;
    auto height = [&](std::size_t f) { return (probe.elevation[f] - field) * 3.2808; };

    // Rolls on the ground for 2 * 300 m / 60 kt, then climbs to 500 ft.
    const std::size_t roll = static_cast<std::size_t>(std::lround(600 / (60 * 1852.0 / 3600) * 50));
    EXPECT_NEAR(height(roll), 0, 0.01);
    // For scale, 500ft gained evenly over 2 km at 60 kt is about 7.7ft per second, so one second
    // after the roll the height should be clear of 5ft.
    EXPECT_GT(height(roll + 50), 5);
    double top = 0;
    for (double h : probe.elevation)
        top = std::max(top, (h - field) * 3.2808);
    // A maximum over the whole flight also catches any overshoot above the height the climb was
    // given.
    EXPECT_NEAR(top, 500, 0.01);

    // After the touchdown: back up to the bounce's height once, then on the
    // ground to the end.
    std::size_t touchdown = 0;
    // Searching from the end finds the last frame above 50ft, which lies on the final approach
    // because the 4ft bounce cannot reach that height. The decrement inside the condition lets the
    // unsigned index visit 0 and stop without wrapping.
    for (std::size_t f = probe.elevation.size(); f-- > 0;)
        if (height(f) > 50) {
            touchdown = f;
            break;
        }
    // From there the aircraft descends to the first frame within 0.01ft of the field, which is
    // taken as the touchdown.
    while (height(touchdown) > 0.01)
        ++touchdown;
    double hop = 0;
    std::size_t airborne = 0;
    for (std::size_t f = touchdown; f < probe.elevation.size(); ++f) {
        hop = std::max(hop, height(f));
        // The comparison adds 1 for a frame off the ground and 0 otherwise, so the total is the
        // number of frames spent in the hop.
        airborne += height(f) > 0.01;
    }
    EXPECT_NEAR(hop, 4, 0.05);
    // A free flight to height h and back lasts 2 * sqrt(2h / g). For 4ft, 1.219 m, that is 0.997 s
    // or about 50 frames; the margin of 2 covers the partly airborne frames at both ends. A second
    // bounce would push the count past it.
    EXPECT_NEAR(static_cast<double>(airborne), 2 * std::sqrt(2 * 4 / 3.2808 / 9.80665) * 50, 2);
    EXPECT_NEAR(height(probe.elevation.size() - 1), 0, 0.01);
}

} // namespace
