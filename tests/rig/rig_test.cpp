// The rig's readers, on texts made by hand: a reader that misreads lets
// the tests that use it pass over a fault of the plug-in.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents.h"
#include "drawn.h"

namespace navtrak::test {
namespace {

// Sets only the kind and the text, the two members that statusIn looks at; position and colour
// play no part in reading a status.
sim::DrawOp drawn(std::string text) {
    sim::DrawOp op;
    op.kind = sim::DrawOp::Kind::String;
    op.text = std::move(text);
    return op;
}

// `shown` and `phase` differ only before the first phase block, where the phase already counts as
// Armed. `odd` says whether an odd text is expected, not which one.
struct StatusCase {
    const char *what;
    std::vector<std::string> texts;
    Shown shown;
    Shown phase;
    int blocks;
    long long countdown;
    bool odd;
};

// Covers each block alone, near misses of the fixed forms, and frames with several blocks. In "end
// wins" the countdown drawn after the end message is still read as 3 and still counts as a block,
// though Finished stays.
TEST(StatusReader, ReadsTheBlockTheStatusWindowDrew) {
    const StatusCase cases[] = {
        {"nothing", {}, Shown::Nothing, Shown::Armed, 0, 0, false},
        {"ready", {"PRET   ", "Navtrak v5.0 "}, Shown::Ready, Shown::Armed, 0, 0, false},
        {"armed", {"12     "}, Shown::Armed, Shown::Armed, 1, 0, false},
        {"armed negative", {"-3     "}, Shown::Armed, Shown::Armed, 1, 0, false},
        {"four blanks are no seconds", {"12    "}, Shown::Nothing, Shown::Armed, 0, 0, false},
        {"recording", {"rec 0:1:5", "21", "    "}, Shown::Recording, Shown::Recording, 1, 0, false},
        {"landing", {"ATT 27   "}, Shown::Landing, Shown::Landing, 1, 27, false},
        {"landing, odd form", {"ATT 2x   "}, Shown::Landing, Shown::Landing, 1, 0, true},
        {"end wins",
         {"PRET   ", "FIN, fichier .kml", "ATT 3   "},
         Shown::Finished,
         Shown::Finished,
         2,
         3,
         false},
        {"two blocks", {"rec 0:0:1", "ATT 30   "}, Shown::Landing, Shown::Landing, 2, 30, false},
    };
    for (const StatusCase &c : cases) {
        std::vector<sim::DrawOp> draws;
        for (const std::string &t : c.texts)
            draws.push_back(drawn(t));
        const StatusView view = statusIn(draws);
        EXPECT_EQ(view.shown, c.shown) << c.what;
        EXPECT_EQ(view.phase(), c.phase) << c.what;
        EXPECT_EQ(view.blocks, c.blocks) << c.what;
        EXPECT_EQ(view.countdown, c.countdown) << c.what;
        EXPECT_EQ(!view.odd.empty(), c.odd) << c.what;
    }
}

// One en-route point with the four-digit code on the line of its <description> tag. Time, height
// and position are the same in every point, so only the code can make a document fail.
std::string point(const char *code) {
    return std::string("<Placemark>\n<name> </name>\n<description>") + code +
           "\nt=0:0:1\ns=1\nH=100\n</description>\n<styleUrl>#s</styleUrl>\n<Point>\n"
           "<coordinates>2.1,48.7,100</coordinates>\n</Point>\n</Placemark>\n";
}

// Each faulty document breaks one rule on purpose, yet some break XML as well: without its trailer
// a document also leaves its tags open. The expected message therefore fixes which check speaks
// first.
TEST(DocumentReader, FindsWhatIsWrongWithAClosedDocument) {
    // Short on purpose: documentProblems takes the opening as an argument, so the full 137 lines
    // are not needed. It opens the two elements that kTrailer closes.
    const std::string opening = std::string(kXmlDeclaration) +
                                "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n";
    struct Case {
        const char *what;
        std::string document;
        const char *problem; // the start of the message, "" when sound
    };
    const Case cases[] = {
        {"sound", opening + point("0000") + point("0011") + std::string(kTrailer), ""},
        {"empty", "", "the document is empty"},
        {"no trailer", opening + point("0000"), "the document does not end"},
        {"trailer twice", opening + std::string(kTrailer) + std::string(kTrailer),
         "the trailer is"},
        {"view digit back", opening + point("0010") + point("0000") + std::string(kTrailer),
         "the external-view digit"},
        {"pause digit back", opening + point("0001") + point("0000") + std::string(kTrailer),
         "the pause digit"},
        {"version digit", opening + point("1000") + std::string(kTrailer), "en-route point 1"},
        {"not XML", opening + "<Placemark>\n" + std::string(kTrailer), "not well-formed"},
    };
    for (const Case &c : cases) {
        const std::string problem = documentProblems(c.document, opening);
        // Only the start of the message is compared. For a sound document that start is empty and
        // would match any message, so the next check, that the problem is empty exactly when none
        // is expected, carries that case.
        EXPECT_EQ(problem.substr(0, std::string(c.problem).size()), c.problem)
            << c.what << ": \"" << problem << "\"";
        EXPECT_EQ(problem.empty(), *c.problem == '\0') << c.what;
    }
    EXPECT_EQ(enRouteCodes(opening + point("0000") + point("0110") + std::string(kTrailer)),
              (std::vector<std::string>{"0000", "0110"}));
}

} // namespace
} // namespace navtrak::test
