// What the document means, as every tool reads it: the digits of an
// en-route point's code, what each entry the pilot typed is, and which
// files are Navtrak recordings at all.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "readers.h"

namespace {

using navtrak::MarkKind;
using navtrak::Verdict;
namespace plugin = navtrak::test::plugin;

// The digits are read one by one, so a bad digit spoils only its own field and clears known. In
// "0120" the third digit is neither 0 nor 1: lowFlight still reads true from the second, while
// externalView stays false. A string that is not exactly four characters long sets no flag at all.
TEST(Code, EachDigitSaysOneThing) {
    const struct {
        const char *digits;
        // -1 stands for no version: the first character is no digit, as in "x100", or the length
        // is wrong. A version above 0 does not clear known, as "1000" shows.
        int version;
        bool lowFlight, externalView, pause, known;
    } cases[] = {
        {"0000", 0, false, false, false, true},  {"0100", 0, true, false, false, true},
        {"0010", 0, false, true, false, true},   {"0001", 0, false, false, true, true},
        {"0111", 0, true, true, true, true},     {"0101", 0, true, false, true, true},
        {"1000", 1, false, false, false, true}, // a later recorder's version
        {"0200", 0, false, false, false, false}, {"0120", 0, true, false, false, false},
        {"0019", 0, false, true, false, false},  {"x100", -1, true, false, false, false},
        {"000", -1, false, false, false, false}, {"00000", -1, false, false, false, false},
        {"", -1, false, false, false, false},
    };
    for (const auto &c : cases) {
        // A failed expectation below does not end the loop, so the trace is what ties each failure
        // to its row.
        SCOPED_TRACE(c.digits);
        const navtrak::Code code = navtrak::readCode(c.digits);
        EXPECT_EQ(code.version, c.version);
        EXPECT_EQ(code.lowFlight, c.lowFlight);
        EXPECT_EQ(code.externalView, c.externalView);
        EXPECT_EQ(code.pause, c.pause);
        EXPECT_EQ(code.known, c.known);
    }
}

// A photo entry is three keys after the colon and one optional space: two digits for the photo,
// then a 0 that ends the entry. So "photo: 210" gives 21, and "photo: 215" gives nothing. In
// "photo:  50" the three keys are a space, 5 and 0, hence unreadable and not photo 5. Spaces
// around an entry are ignored, but extra spaces inside it and the case of its letters count.
TEST(Mark, EveryNameReadsAsAPhotoAVerdictOrAnUnreadableEntry) {
    const struct {
        const char *name;
        MarkKind kind;
        // Stays 0 for verdicts and unreadable entries. No photo can have that number, since
        // neither of its two digits may be 0.
        int photo;
        // NotSeen is also the value beside a photo or an unreadable entry, so it is the pilot's
        // verdict only when kind is Verdict.
        Verdict verdict;
    } cases[] = {
        {"      photo: 210", MarkKind::Photo, 21, Verdict::NotSeen}, // as the plug-in writes it
        {"photo: 210", MarkKind::Photo, 21, Verdict::NotSeen},
        {"photo: 110", MarkKind::Photo, 11, Verdict::NotSeen},
        {"photo: 150", MarkKind::Photo, 15, Verdict::NotSeen},
        {"photo: 990", MarkKind::Photo, 99, Verdict::NotSeen},
        {"photo: 190 ", MarkKind::Photo, 19, Verdict::NotSeen},
        {"photo:210", MarkKind::Photo, 21, Verdict::NotSeen},
        {"CP CORRECTE", MarkKind::Verdict, 0, Verdict::Correct},
        {"CP INCORRECTE", MarkKind::Verdict, 0, Verdict::Incorrect},
        {"CP PAS VU", MarkKind::Verdict, 0, Verdict::NotSeen},
        {"  CP CORRECTE ", MarkKind::Verdict, 0, Verdict::Correct},
        // What no rule reads.
        {"photo:  50", MarkKind::Unreadable, 0, Verdict::NotSeen}, // first key no digit
        {"      photo:  70", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"photo: 120", MarkKind::Unreadable, 0, Verdict::NotSeen}, // the verdict keys
        {"photo: 130", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"photo: 140", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"photo: 100", MarkKind::Unreadable, 0, Verdict::NotSeen}, // 0 ends an entry
        {"photo: 050", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"photo: 215", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"photo: 21", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"photo: 2100", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"photo: 2 10", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"Photo: 210", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"210", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"CP", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"cp correcte", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"CP CORRECTE 2", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"CP  PAS VU", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"", MarkKind::Unreadable, 0, Verdict::NotSeen},
        {"ferme", MarkKind::Unreadable, 0, Verdict::NotSeen},
    };
    for (const auto &c : cases) {
        // The quotes make spaces at either end of the entry visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.name + "\"");
        const navtrak::MarkReading reading = navtrak::readMark(c.name);
        EXPECT_EQ(reading.kind, c.kind);
        EXPECT_EQ(reading.photo, c.photo);
        EXPECT_EQ(reading.verdict, c.verdict);
    }
}

// Every entry of the document is kept with its reading, the unreadable ones
// with their name as written, so that the judge can decide on them.
TEST(Mark, NothingThePilotTypedDisappears) {
    // The entries follow two different track points because a mark takes the second of the last
    // point before it: the first two must come out at second 1, the last two at second 2.
    const std::string path = navtrak::test::writeScratch(
        "entries.kml",
        plugin::document(plugin::trackPoint("0000", 1) + plugin::entry("      photo: 210") +
                         plugin::entry("      photo:  50") + plugin::trackPoint("0000", 2) +
                         plugin::entry("CP PAS VU") + plugin::entry("Lac de Vassivière")));
    navtrak::Document document;
    std::string error;
    ASSERT_TRUE(navtrak::readDocument(path, &document, &error)) << error;
    // The loop below indexes expected by the position of each mark, so a fifth mark would read
    // past the end of the array. The count must hold before the loop starts.
    ASSERT_EQ(document.marks.size(), 4u);
    const struct {
        // The name without the spaces in front of it; the two spaces inside "photo:  50" stay, as
        // they are what made it unreadable.
        const char *name;
        MarkKind kind;
        int second;
    } expected[] = {
        {"photo: 210", MarkKind::Photo, 1},
        {"photo:  50", MarkKind::Unreadable, 1},
        {"CP PAS VU", MarkKind::Verdict, 2},
        {"Lac de Vassivière", MarkKind::Unreadable, 2},
    };
    for (std::size_t i = 0; i < document.marks.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(document.marks[i].name, expected[i].name);
        EXPECT_EQ(document.marks[i].reading.kind, expected[i].kind);
        EXPECT_EQ(document.marks[i].second, expected[i].second);
    }
}

// One test, in the reader, for navtrak-view and navtrak-judge alike.
TEST(Recording, IsWhatOnlyThePluginWrites) {
    const std::string kml = "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>";
    // Puts any name over any placemarks, so that a case can pair the plug-in's name with foreign
    // content, or a foreign name with the plug-in's content.
    auto named = [&](const std::string &name, const std::string &placemarks) {
        return kml + "<name>" + name + "</name>" + placemarks + "</Document></kml>\n";
    };
    // The description opens with four digits, as a track point's code does, but the next line
    // holds a word where the second should be. A test on the digits alone would take the year for
    // a code.
    const std::string untimed = "<Placemark><description>2023\nvisite</description><Point>"
                                "<coordinates>5,45,0</coordinates></Point></Placemark>";
    const std::string line = "<Placemark><LineString><coordinates>5,45,0 5.1,45.1,0"
                             "</coordinates></LineString></Placemark>";
    // KML writes colours as alpha, blue, green, red, so ff0000ff is opaque red. The colour sits in
    // the placemark itself, not in a shared style.
    const std::string redLine = "<Placemark><Style><LineStyle><color>ff0000ff</color></LineStyle>"
                                "</Style><LineString><coordinates>5,45,0</coordinates>"
                                "</LineString></Placemark>";
    const std::string point = "<Placemark><name>Lac</name><Point><coordinates>5,45,0"
                              "</coordinates></Point></Placemark>";
    // Its name reads as a photo entry, which the plug-in could have written; "Lac" above does not.
    // That is why this point passes under the plug-in's name and the other is refused.
    const std::string photo = "<Placemark><name>photo: 210</name><Point><coordinates>5,45,0"
                              "</coordinates></Point></Placemark>";
    const struct {
        const char *what;
        std::string bytes;
        // Two things make a recording. A timed point or a line in the plug-in's colours is enough
        // under any name. Failing that, the document must bear the plug-in's name, with or without
        // ".kml", in any case and with or without the accent, and hold nothing foreign: an empty
        // one passes, one with an uncoloured line does not.
        bool recording;
    } cases[] = {
        {"the plug-in's flight", plugin::document(plugin::trackPoint("0000", 1)), true},
        {"ended before its first second", plugin::document(""), true},
        {"cut before its first second", plugin::header(), true},
        {"an entry typed before the first second", plugin::document(plugin::entry("CP CORRECTE")),
         true},
        {"a point of second 0", named("Balade", plugin::trackPoint("0000", 0)), true},
        {"a timed point in a document of another name",
         named("Balade", plugin::trackPoint("0100", 7)), true},
        {"only a landing in the plug-in's colours",
         named("Balade", plugin::landingStyles() + plugin::segment(plugin::Colour::Green, 3)),
         true},
        {"only a red line, styled inline", named("Balade", redLine), true},
        {"the plug-in's name in capitals", named("RALLYEAERIEN.KML", ""), true},
        {"the plug-in's name without its accent", named("RallyeAerien", photo), true},
        {"the plug-in's name, lower case accent", named("rallyea\xc3\xa8rien.kml", ""), true},
        // No recording.
        {"a route", named("route", point), false},
        {"a walk", named("Balade", point + line), false},
        {"four digits but no second, under the plug-in's name",
         named("RallyeA\xc3\x88rien", untimed + line), false},
        {"the plug-in's name over a placemark of another's", named("RallyeA\xc3\x88rien", point),
         false},
        {"the plug-in's name over an uncoloured line", named("RallyeA\xc3\x88rien", line), false},
        {"another name", named("RallyeA\xc3\x88rien2", ""), false},
        {"half the name", named("Rallye", ""), false},
        {"no name", kml + "</Document></kml>\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        navtrak::Document document;
        std::string error;
        const bool read = navtrak::readDocumentBytes(c.bytes, "d.kml", &document, &error);
        EXPECT_EQ(read, c.recording) << error;
        // An accepted document must also satisfy isRecording, so the reader and that function
        // cannot drift apart. For a refused one, rfind from position 0 can match only at the
        // start: the message must begin with the label passed in and this reason, and may go on
        // freely after it.
        if (read)
            EXPECT_TRUE(navtrak::isRecording(document));
        else
            EXPECT_EQ(error.rfind("d.kml: not a Navtrak document", 0), 0u) << error;
    }
}

// The file's own name does not matter: a pilot's RALLYEAERIEN.KML, from a
// system that shows names in capitals, is read like any other.
TEST(Recording, TheFileNameDoesNotMatter) {
    const std::string bytes = plugin::document(plugin::trackPoint("0000", 1));
    // The same bytes go under each name, so a difference in the result could come only from the
    // name: its case, its extension or the lack of one.
    for (const char *name :
         {"RALLYEAERIEN.KML", "rallyeaerien.kml", "Dupont.KML", "results.kml", "no-extension"}) {
        SCOPED_TRACE(name);
        navtrak::Document document;
        std::string error;
        EXPECT_TRUE(
            navtrak::readDocument(navtrak::test::writeScratch(name, bytes), &document, &error))
            << error;
        // Success alone could hide an empty result; the single point shows that the content was
        // read.
        EXPECT_EQ(document.track.size(), 1u);
    }
}

} // namespace
