// The navtrak-fly command, run as a user runs it: refusals that leave no
// output file, a dump that replays to the very same document, the sample
// rally that the README flies, and the pictures of --screens.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flight.h"
#include "simulator.h"

namespace fs = std::filesystem;

namespace {

// The three rows under the header are frames 0, 1 and 2. ScreenFramePastTheEnd counts on this: it
// asks for frame 3 and expects to hear that the last one is 2, so adding a row here changes that
// message.
const char *const kGoodTable = "# a session that starts and quits\n"
                               "timer_s,lat,lon,elev_m,events\n"
                               "0,48.75,2.1,150,menu:start\n"
                               ",,,,\n"
                               ",,,,menu:quit\n";
const char *const kBadTable = "lat,events\n"
                              "48.75,menu:start\n"
                              "48.7.5,\n";
const char *const kBadScript = "airfield f lat 48.75 lon 2.1 elev 500ft\n"
                               "menu start\n"
                               "wait 2s\n"
                               "climb heading 90 for 1km height 100yd speed 60kt\n";

// Reads raw bytes, so that documents and pictures can be compared exactly. A file that cannot be
// opened gives an empty string and no error; a caller for whom that matters has to check the size
// or the content itself.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes one word for the shell out of any text. Inside single quotes nothing is special but the
// quote itself, which is written by closing, escaping and reopening: it's becomes 'it'\''s'. An
// empty string becomes '' and so still reaches the command as an argument, which the
// EmptyValueApart case needs.
std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What one run left for the test to look at: the exit code, or -1 if the shell did not exit
// normally, and the full text of both output streams.
struct Result {
    int status;
    std::string out, err;
};

// Gives a test its own folder holding the same few inputs, runs the command from inside it, and
// tells what the run added by comparing the folder with a listing taken before. Refusals, option
// forms and warned flights build on it with parameters.
class Command : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterized tests hold slashes, as in CommandLine/Refused, which would
        // otherwise be taken as nested folders.
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps tests that run at the same time in separate processes out of each
        // other's folder.
        dir_ = fs::temp_directory_path() /
               ("navtrak-fly-test-" + name + "-" + std::to_string(getpid()));
        // A failed test keeps its folder, and process ids come round again, so a leftover of the
        // same name is cleared before the inputs are written.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write("good.csv", kGoodTable);
        write("bad.csv", kBadTable);
        write("bad.flight", kBadScript);
        // A folder with the extension of a flight, for the case that names it where a file is
        // expected.
        fs::create_directory(dir_ / "trip.flight");
        // Must come last: what is in the folder at this point counts as input, and what appears
        // later counts as output, even a file the test itself writes.
        inputs_ = files();
    }
    // After a failure the folder stays on disk, so that the document, dump or pictures of the run
    // can be looked at.
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(dir_);
    }

    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before a command is started on it.
    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Runs navtrak-fly in the test's folder. Under the leak checker,
    // fontconfig's caches (cairo's fonts, for --screens) are not leaks of ours.
    // `asUser`: without the capabilities that let root ignore file
    // permissions, so that a read-only folder refuses it as it refuses a user.
    Result run(const std::vector<std::string> &args, bool asUser = false) {
        // The suppressions and the two captured streams lie beside the test's folder, not in it:
        // for the folder /tmp/x they are /tmp/x.supp, /tmp/x.out and /tmp/x.err. Inside, files()
        // would list them as outputs of the command.
        const fs::path suppressions = dir_.string() + ".supp";
        std::ofstream(suppressions) << "leak:libfontconfig\n";
        const fs::path out = dir_.string() + ".out", err = dir_.string() + ".err";
        // Appended piece by piece: gcc 12 at -O3 takes a literal + string
        // for an overlapping copy.
        std::string command = "cd ";
        // Running from the test's folder lets arguments, messages and expected paths be short
        // relative names such as good.csv, the same on any machine.
        command += quote(dir_.string());
        command += " && LSAN_OPTIONS=suppressions=";
        command += quote(suppressions.string());
        // Without print_suppressions=0 the leak checker reports the suppressions it used on
        // stderr, and the tests that expect an empty stderr would fail.
        command += ":print_suppressions=0 ";
        // Only root needs this. Taking the capabilities out of the bounding set means the command
        // started by setpriv cannot get them back, so file permissions bind it. Any other user is
        // bound by them already, and setpriv is not called.
        if (asUser && getuid() == 0)
            command += "setpriv --bounding-set -dac_override,-dac_read_search,-fowner "
                       "--inh-caps=-all ";
        command += quote(NAVTRAK_FLY_PATH);
        // Quoting argument by argument keeps their number and order, on which the positions in the
        // <command-line>:N messages depend.
        for (const std::string &a : args) {
            command += ' ';
            command += quote(a);
        }
        // The streams go to separate files because the tests judge them apart: the KML line is
        // looked for on stdout, refusals and warnings on stderr.
        command += " >";
        command += quote(out.string());
        command += " 2>";
        command += quote(err.string());
        int raw = std::system(command.c_str());
        // system() gives a wait status, not an exit code, so it is unpacked first. The captures
        // are read here, before they are removed below.
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
        fs::remove(out);
        fs::remove(err);
        fs::remove(suppressions);
        return r;
    }

    // Every file and folder (with a trailing /) under the test's folder,
    // relative to it.
    std::set<std::string> files() const {
        std::set<std::string> found;
        // The trailing slash lets a test tell a folder from a file of the same name, and makes a
        // folder left empty by a failed run show up. Being a set, the result does not depend on
        // the order in which the file system lists entries.
        for (const auto &e : fs::recursive_directory_iterator(dir_))
            found.insert(fs::relative(e.path(), dir_).string() + (e.is_directory() ? "/" : ""));
        return found;
    }
    // Compares names, not contents: an input that a run overwrote would not appear here.
    std::set<std::string> outputs() const {
        std::set<std::string> found;
        for (const std::string &f : files())
            if (!inputs_.count(f))
                found.insert(f);
        return found;
    }

    // The test's own folder, absolute; the command runs in it.
    fs::path dir_;
    // The listing that SetUp takes once the inputs are in place, subtracted by outputs().
    std::set<std::string> inputs_;
};

// ---- refusals ----------------------------------------------------------------

struct Refusal {
    // Becomes the last part of the test's name, so it has to be unique in its list and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char *name;
    std::vector<std::string> args;
    const char *prefix; // the start of the first line on stderr
};

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as the
// type. Without it a failure would show the bytes of the structure instead of the name of the
// case.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

// Joins the folder and run() of the fixture with one refusal per test, so a case never sees files
// from another.
class Refused : public Command, public testing::WithParamInterface<Refusal> {};

// Checks the start of stderr, not the whole of it, so a message may go on after the prefix. The
// empty set of outputs covers folders as well as files.
TEST_P(Refused, SaysWhereAndWritesNothing) {
    Result r = run(GetParam().args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.rfind(GetParam().prefix, 0), 0u) << r.err;
    EXPECT_EQ(outputs(), std::set<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refused,
    testing::Values(
        Refusal{
            "UnknownOption", {"--frob", "good.csv"}, "<command-line>:1: unknown option \"--frob\""},
        Refusal{"UnknownOptionWithValue",
                {"good.csv", "--out=x", "--dump=d.csv"},
                "<command-line>:3: unknown option \"--dump\""},
        Refusal{
            "OptionWithoutValue", {"good.csv", "--out"}, "<command-line>:2: --out needs a value"},
        Refusal{"EmptyValue",
                {"--dump-frames=", "good.csv"},
                "<command-line>:1: --dump-frames needs a value"},
        Refusal{"UnknownShortOption",
                {"good.csv", "-x", "1"},
                "<command-line>:2: unknown option \"-x\""},
        Refusal{
            "ShortOptionWithoutValue", {"good.csv", "-o"}, "<command-line>:2: -o needs a value"},
        Refusal{
            "EmptyValueAtTheEnd", {"good.csv", "--out="}, "<command-line>:2: --out needs a value"},
        Refusal{"EmptyValueApart", {"-o", "", "good.csv"}, "<command-line>:1: -o needs a value"},
        // Of several faults, the one furthest left.
        Refusal{"FirstFaultTold",
                {"good.csv", "-b", "vulkan", "--frob", "x.csv"},
                "<command-line>:2: -b is modern or legacy"},
        Refusal{"UnknownBackend",
                {"--backend", "vulkan", "good.csv"},
                "<command-line>:1: --backend is modern or legacy"},
        Refusal{"UnknownBackendShort",
                {"-b", "vulkan", "good.csv"},
                "<command-line>:1: -b is modern or legacy"},
        Refusal{"NoFlight", {"--out", "o"}, "<command-line>:3: no FLIGHT given"},
        Refusal{"TwoFlights", {"good.csv", "bad.csv"}, "<command-line>:2: one flight at a time"},
        Refusal{"TheSameFlightTwice",
                {"good.csv", "-o", "good.csv", "good.csv"},
                "<command-line>:4: one flight at a time"},
        Refusal{"ScreenFramesWithoutScreens",
                {"--screen-frames", "1", "good.csv"},
                "<command-line>:1: --screen-frames needs --screens DIR"},
        Refusal{"ScreenFramesNotNumbers",
                {"--screens", "s", "--screen-frames", "1,,2", "good.csv"},
                "<command-line>:3: --screen-frames takes frame numbers"},
        Refusal{"ScreenFramePastTheEnd",
                {"--screens", "s", "--screen-frames", "0,3", "good.csv"},
                "<command-line>:3: frame 3 is past the last frame of the flight, 2"},
        Refusal{"MissingFlight", {"none.flight"}, "none.flight:1: cannot read the file"},
        Refusal{"NotAFlight", {"good.txt"}, "good.txt:1: not a flight"},
        Refusal{"FlightIsAFolder", {"trip.flight"}, "trip.flight:1: a folder, not a flight"},
        Refusal{"BadTable",
                {"--dump-frames", "d.csv", "--screens", "s", "bad.csv"},
                "bad.csv:3: column \"lat\": not a number"},
        Refusal{"BadScript",
                {"--dump-frames", "d.csv", "--out", "o", "bad.flight"},
                "bad.flight:4: bad height \"100yd\""},
        Refusal{"MissingPlugin",
                {"--plugin", "nowhere.xpl", "good.csv"},
                "nowhere.xpl:1: no plug-in there"},
        // The run fails after it made its folders: none of them stays.
        Refusal{"PluginNotALibrary",
                {"--plugin", "bad.csv", "--dump-frames", "d.csv", "-o", "new/out", "-S", "new/s",
                 "good.csv"},
                "bad.csv:1: cannot load the plug-in"}),
    [](const testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

// A folder that exists but refuses new files, as it refuses a user: the run
// fails, and leaves nothing, neither the document nor a dump nor a picture.
TEST_F(Command, ReadOnlyFolderFailsTheWholeRun) {
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"-o", "sealed"}, "sealed:1: cannot write in the output folder: Permission denied\n"},
        {{"-S", "sealed"}, "/frame-000000.png: cannot create a file beside it"},
    };
    // Created after SetUp took its listing, so "sealed/" itself is expected among the outputs
    // below, and nothing else is.
    fs::create_directory(dir_ / "sealed");
    // Read and execute without write: the folder can be entered and listed, which files() needs,
    // but nothing can be created in it.
    fs::permissions(dir_ / "sealed", fs::perms::owner_read | fs::perms::owner_exec);
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // Both cases also ask for a dump in the writable test folder, and the second leaves the
        // document to the default folder there. These could have been written, so their absence
        // shows that one failure takes back the whole run.
        for (const char *a : {"-d", "d.csv", "good.csv"})
            args.push_back(a);
        Result r = run(args, true);
        EXPECT_EQ(r.status, 1);
        // Searched for anywhere in stderr, because the second message has the folder's name in
        // front of the part given here.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(outputs(), std::set<std::string>{"sealed/"});
    }
    // Gives write permission back, so that the folder can be cleaned like any other.
    fs::permissions(dir_ / "sealed", fs::perms::owner_all);
}

// ---- option forms -------------------------------------------------------------

struct Form {
    const char *name;
    std::vector<std::string> args; // before the flight, good.csv
    // The exact listing expected, folders included. It must hold a path ending in
    // RallyeAerien.kml, since the test looks one up and uses it without checking that it was
    // found.
    std::set<std::string> outputs;
};

void PrintTo(const Form &f, std::ostream *os) { *os << f.name; }

class Forms : public Command, public testing::WithParamInterface<Form> {};

// Where the document goes when no output option is given; the folder counts as an output of its
// own.
const std::set<std::string> kDefaultOut = {"flight-out/", "flight-out/RallyeAerien.kml"};
const std::set<std::string> kOutA = {"a/", "a/RallyeAerien.kml"};

// A form is judged by its effect: success, a silent stderr, exactly the listed files, and the
// document's path on stdout. Short, long and older spellings of an option pass by leading to the
// same listing.
TEST_P(Forms, MeanWhatTheLongFormMeans) {
    std::vector<std::string> args = GetParam().args;
    args.push_back("good.csv");
    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(outputs(), GetParam().outputs);
    // Takes the path from the expected listing, so that the line on stdout is checked against the
    // same folder as the files on disk.
    const std::string kml =
        *std::find_if(GetParam().outputs.begin(), GetParam().outputs.end(),
                      [](const std::string &f) { return f.ends_with("RallyeAerien.kml"); });
    EXPECT_NE(r.out.find("KML: " + kml + "\n"), std::string::npos) << r.out;
}

// Takes the first set by value and adds to that copy, so the shared constants stay as they are.
std::set<std::string> plus(std::set<std::string> a, const std::set<std::string> &b) {
    a.insert(b.begin(), b.end());
    return a;
}

// The test puts good.csv after these arguments, so "--" is followed by the flight. In
// ValueLikeAnOption the word after -o is taken as its value although it starts with a dash, and a
// folder named -a appears. In LastOneWins the folder x must not be created at all. The backend and
// plug-in forms change no file name, so they expect the default listing.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Forms,
    testing::Values(
        Form{"Default", {}, kDefaultOut}, Form{"ShortOutput", {"-o", "a"}, kOutA},
        Form{"LongOutput", {"--output", "a"}, kOutA},
        Form{"LongOutputInline", {"--output=a"}, kOutA}, Form{"OlderOut", {"--out", "a"}, kOutA},
        Form{"OlderOutInline", {"--out=a"}, kOutA}, Form{"ShortOutputAttached", {"-oa"}, kOutA},
        Form{"LastOneWins", {"-o", "x", "--output", "a"}, kOutA},
        Form{"ValueLikeAnOption", {"-o", "-a"}, {"-a/", "-a/RallyeAerien.kml"}},
        Form{"FlightAfterTheOptionsEnd", {"-o", "a", "--"}, kOutA},
        Form{"OutputDeep", {"-o", "a/b/c"}, {"a/", "a/b/", "a/b/c/", "a/b/c/RallyeAerien.kml"}},
        Form{"ShortDump", {"-d", "d.csv"}, plus(kDefaultOut, {"d.csv"})},
        Form{"LongDump", {"--dump-frames", "d.csv"}, plus(kDefaultOut, {"d.csv"})},
        Form{"ShortBackend", {"-b", "legacy"}, kDefaultOut},
        Form{"LongBackend", {"--backend=legacy"}, kDefaultOut},
        Form{"ShortPlugin", {"-p", NAVTRAK_XPL_PATH}, kDefaultOut},
        Form{"LongPlugin", {"--plugin", NAVTRAK_XPL_PATH}, kDefaultOut},
        Form{"ShortScreens",
             {"-S", "s", "-F", "1"},
             plus(kDefaultOut, {"s/", "s/frame-000001.png"})},
        Form{"LongScreens",
             {"--screens", "s", "--screen-frames", "1"},
             plus(kDefaultOut, {"s/", "s/frame-000001.png"})}),
    [](const testing::TestParamInfo<Form> &i) { return std::string(i.param.name); });

TEST_F(Command, HelpListsEveryOptionInEveryForm) {
    // The third run has a flight in front of -h: help must win over flying it, and the empty
    // outputs at the end show that nothing was flown.
    Result shortHelp = run({"-h"}), longHelp = run({"--help"}), amid = run({"good.csv", "-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.err, "");
    EXPECT_EQ(shortHelp.out, longHelp.out);
    EXPECT_EQ(shortHelp.out, amid.out);
    EXPECT_EQ(shortHelp.out.rfind("usage: navtrak-fly [OPTION...] FLIGHT\n", 0), 0u);
    // The blanks around a form are part of the search: "  -o,--output,--out DIR " is found only if
    // no spelling is missing and none is added at either end.
    for (const char *forms :
         {"  FLIGHT ", "  -h,--help ", "  -b,--backend modern|legacy ", "  -o,--output,--out DIR ",
          "  -d,--dump-frames FILE ", "  -S,--screens DIR ", "  -F,--screen-frames N,N,... ",
          "  -p,--plugin PATH "})
        EXPECT_NE(shortHelp.out.find(forms), std::string::npos) << forms << "\n" << shortHelp.out;
    EXPECT_EQ(outputs(), std::set<std::string>());
}

// ---- flights flown ------------------------------------------------------------

const fs::path kRally = fs::path(NAVTRAK_SOURCE_DIR) / "flights" / "rally.flight";

// For a text without a line break find gives npos, and npos + 1 wraps to 0, so the whole text is
// returned.
std::string withoutFirstLine(const std::string &s) { return s.substr(s.find('\n') + 1); }

// Flies a script and a table, each with a dump, then flies that dump as a flight and dumps it
// again. Equal documents show that the dump holds all that the document depends on; equal dumps
// show that nothing drifts when it is read back.
TEST_F(Command, DumpReplaysToTheSameDocumentAndTheSameFrames) {
    for (const std::string &flight : {kRally.string(), std::string("good.csv")}) {
        SCOPED_TRACE(flight);
        // The loop goes round twice in one test folder, so the folders of the flight before are
        // cleared to keep the listing at the end exact. The two dumps are removed at the bottom
        // for the same reason.
        fs::remove_all(dir_ / "a");
        fs::remove_all(dir_ / "b");
        Result first = run({"--out", "a", "--dump-frames", "a.csv", flight});
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_NE(first.out.find("KML: a/RallyeAerien.kml\n"), std::string::npos) << first.out;
        Result again = run({"--out", "b", "--dump-frames", "b.csv", "a.csv"});
        ASSERT_EQ(again.status, 0) << again.err;

        const std::string kml = slurp(dir_ / "a" / "RallyeAerien.kml");
        // slurp() gives an empty string for a missing file, so without a least size two missing
        // documents would count as equal.
        EXPECT_GT(kml.size(), 1000u);
        // Compared inside EXPECT_TRUE so that a difference does not print two whole documents.
        EXPECT_TRUE(kml == slurp(dir_ / "b" / "RallyeAerien.kml"));
        // The first lines of the dumps are left out of the comparison; the rest must agree byte
        // for byte.
        EXPECT_EQ(withoutFirstLine(slurp(dir_ / "a.csv")), withoutFirstLine(slurp(dir_ / "b.csv")));
        // Nothing else is left behind: no work folder, no temporary file.
        EXPECT_EQ(outputs(), (std::set<std::string>{"a.csv", "a/", "a/RallyeAerien.kml", "b.csv",
                                                    "b/", "b/RallyeAerien.kml"}));
        fs::remove(dir_ / "a.csv");
        fs::remove(dir_ / "b.csv");
    }
}

// What the sample rally shows the judge: the README promises every kind of
// element.
TEST_F(Command, SampleRallyRecordsEveryKindOfElement) {
    Result r = run({kRally.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("KML: flight-out/RallyeAerien.kml\n"), std::string::npos) << r.out;
    const std::string kml = slurp(dir_ / "flight-out" / "RallyeAerien.kml");
    // Counts where the text occurs, moving on one character after each find. The checks below want
    // exactly one, so an element written twice fails just as a missing one does.
    auto count = [&](const std::string &needle) {
        std::size_t n = 0;
        for (std::size_t at = kml.find(needle); at != std::string::npos;
             at = kml.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("photo: 210</name>"), 1u);
    EXPECT_EQ(count("photo: 350</name>"), 1u);
    EXPECT_EQ(count("<name>CP CORRECTE</name>"), 1u);
    EXPECT_EQ(count("<name>CP INCORRECTE</name>"), 1u);
    EXPECT_EQ(count("<name>CP PAS VU</name>"), 1u);

    // Code digits of the en-route points: low flight, external view, pause.
    std::set<std::string> codes;
    // 13 is the length of "<description>", so the four characters right after the tag are taken.
    // Descriptions that hold no code add other strings to the set, which does no harm because the
    // test looks for the codes it needs and ignores the rest.
    for (std::size_t at = kml.find("<description>"); at != std::string::npos;
         at = kml.find("<description>", at + 1))
        codes.insert(kml.substr(at + 13, 4));
    for (const char *code : {"0100", "0000", "0010", "0011", "0111"})
        EXPECT_TRUE(codes.count(code)) << code;

    // The landing segments, in order: blue first, one red marker, then a
    // green, a blue (the bounce) and the last green.
    const std::string opening = "<description> </description>\n<styleUrl>#yellowLineGreenPoly";
    std::vector<std::string> segments;
    for (std::size_t at = kml.find(opening); at != std::string::npos;
         at = kml.find(opening, at + 1)) {
        // The id is what stands between the style's common name and the next tag:
        // "yellowLineGreenPoly20</styleUrl>" gives "20", and a name that ends there gives an empty
        // string, which is the red marker.
        std::size_t id = at + opening.size();
        segments.push_back(kml.substr(id, kml.find('<', id) - id));
    }
    // Stops the test here if there are too few segments, since front() below needs at least one.
    ASSERT_GE(segments.size(), 4u);
    EXPECT_EQ(segments.front(), "20");
    // An assertion and not an expectation, because the next statement steps one past the marker it
    // finds, which is valid only when there is one.
    ASSERT_EQ(std::count(segments.begin(), segments.end(), ""), 1);
    std::vector<std::string> afterRed(std::find(segments.begin(), segments.end(), "") + 1,
                                      segments.end());
    EXPECT_EQ(afterRed, (std::vector<std::string>{"2", "20", "2"}));
    // 21 is the length of the closing text with its blanks and line breaks, 13 for the first line
    // and 8 for the second, so this shows that the document was written to its very end.
    EXPECT_EQ(kml.substr(kml.size() - 21), "</Document> \n</kml> \n");
}

// The sample flights are what a newcomer flies first, and what the pictures
// and the benchmark are made of: each flies without a warning, so that every
// key, pause and landing they write down reaches the document.
TEST_F(Command, SampleFlightsFlyWithoutAWarning) {
    std::vector<fs::path> flights;
    // The folders are scanned, not listed by name, so a new sample with either extension is tested
    // without a change here.
    for (const char *folder : {"flights", "bench"})
        for (const auto &e : fs::directory_iterator(fs::path(NAVTRAK_SOURCE_DIR) / folder))
            if (e.path().extension() == ".flight" || e.path().extension() == ".csv")
                flights.push_back(e.path());
    // The order of a directory listing is unspecified; sorting makes the runs follow the same
    // order on every machine.
    std::sort(flights.begin(), flights.end());
    // Guards against a scan that finds next to nothing, in which case the loop below would pass
    // without flying.
    ASSERT_GE(flights.size(), 5u);
    for (const fs::path &flight : flights) {
        SCOPED_TRACE(flight.string());
        Result r = run({"-o", "out", flight.string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("KML: out/RallyeAerien.kml\n"), std::string::npos) << r.out;
        // Cleared so that a flight cannot pass on the document of the one before.
        fs::remove_all(dir_ / "out");
    }
}

// ---- warned flights -------------------------------------------------------------

// Recording by the end of line 8; the case's lines follow from line 9, their
// `at +TIME` counted from the end of line 8, then the rest of the flight.
const char *const kRecording = "airfield field lat 48.7519 lon 2.1061 elev 538ft\n"
                               "menu start\n"
                               "wait 1s\n"
                               "stopwatch start\n"
                               "wait 1s\n"
                               "takeoff heading 270 roll 300m speed 60kt\n"
                               "climb heading 270 for 1km height 700ft speed 70kt\n"
                               "cruise heading 270 for 2km\n";
const char *const kRest = "cruise heading 270 for 3km\n"
                          "menu quit\n";

struct Warned {
    const char *name;
    const char *lines;                 // from line 9
    std::vector<std::string> warnings; // each the start of one line on stderr, after "w.flight:"
    std::vector<std::string> marks;    // the photo and checkpoint placemarks' names
    // Checked both ways: a case that leaves this false fails if a landing segment does appear.
    bool landing = false;              // landing segments in the document
};

void PrintTo(const Warned &w, std::ostream *os) { *os << w.name; }

// Each case gets its own folder, so w.flight and its output are new for each script.
class Warns : public Command, public testing::WithParamInterface<Warned> {};

// Each warning says what the plug-in does with the line; the document it
// writes shows it.
TEST_P(Warns, AndTheFlightShowsWhatTheWarningSays) {
    const Warned &c = GetParam();
    write("w.flight", std::string(kRecording) + c.lines + kRest);
    Result r = run({"-o", "out", "w.flight"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> said;
    for (std::size_t at = 0, end; at < r.err.size(); at = end + 1) {
        end = r.err.find('\n', at);
        said.push_back(r.err.substr(at, end - at));
    }
    // Fatal when the counts differ, so that the loop below never reads past the end of the
    // expected warnings. It also catches a warning that nobody expected, including in cases that
    // list none.
    ASSERT_EQ(said.size(), c.warnings.size()) << r.err;
    for (std::size_t i = 0; i < said.size(); ++i)
        EXPECT_EQ(said[i].rfind("w.flight:" + c.warnings[i], 0), 0u) << said[i];

    const std::string kml = slurp(dir_ / "out" / "RallyeAerien.kml");
    std::vector<std::string> marks;
    // 6 is the length of "<name>". Names are kept with their leading blanks, which is why the
    // expected marks have them too, and in document order. Other placemarks, which are neither
    // photos nor checkpoint verdicts, are passed over.
    for (std::size_t at = kml.find("<name>"); at != std::string::npos;
         at = kml.find("<name>", at + 1)) {
        const std::string name = kml.substr(at + 6, kml.find("</name>", at) - at - 6);
        if (name.find("photo:") != std::string::npos || name.starts_with("CP "))
            marks.push_back(name);
    }
    EXPECT_EQ(marks, c.marks);
    EXPECT_EQ(kml.find("<styleUrl>#yellowLineGreenPoly") != std::string::npos, c.landing);
}

// Warnings are matched by position, so their order counts as well as their text. "photo 25" types
// a closing 0 too and gives 250. In PendingMerges 21 has no closing 0, so 350 goes on with it and
// 250 is written. In LandingOutsideTheBox the latitude equals the departure's, but the longitude
// 2.0 is 0.1061 away from 2.1061, well over the 0.025 allowed.
INSTANTIATE_TEST_SUITE_P(
    FlightScript, Warns,
    testing::Values(
        Warned{"PhotoAsThePilotTypesIt", "at +2s photo 25\n", {}, {"      photo: 250"}},
        Warned{"LetterFirst",
               "at +2s type a70\n",
               {"9: warning: key \"a\" is not a digit: the entry leaves the first digit blank"},
               {"      photo:  70"}},
        Warned{"LetterSecond",
               "at +2s type 2b10\n",
               {"9: warning: key \"b\" is not a digit: the entry ignores it"},
               {"      photo: 210"}},
        Warned{"TenMultiple",
               "at +2s type 20\n",
               {"9: warning: the 0 after \"2\" ends the entry after one digit and writes nothing"},
               {}},
        Warned{"PhotoTwelve",
               "at +2s photo 12\n",
               {"9: warning: photo 12 cannot be typed: its 0 gives the checkpoint verdict \"CP "
                "CORRECTE\""},
               {"CP CORRECTE"}},
        Warned{"PhotoFourteen",
               "at +2s photo 14\n",
               {"9: warning: photo 14 cannot be typed: its 0 gives the checkpoint verdict \"CP PAS "
                "VU\""},
               {"CP PAS VU"}},
        Warned{"PhotoForty",
               "at +2s photo 40\n",
               {"9: warning: photo 40 cannot be typed: its 0 writes nothing"},
               {}},
        Warned{"PendingMerges",
               "at +2s type 21\nat +5s type 350\n",
               {"9: warning: the entry \"21\" is left without its ending 0: the keys of line 10 go "
                "on with it, and its 0 writes photo \"250\""},
               {"      photo: 250"}},
        Warned{"ClearedByAZero",
               "at +2s type 7\nat +4s type 0\nat +6s photo 35\n",
               {},
               {"      photo: 350"}},
        Warned{"PendingAtQuit",
               "at +2s type 4\n",
               {"9: warning: the entry \"4\" is left without its ending 0: it is never written: "
                "the session is quit at line 11"},
               {}},
        Warned{"TypedTooFast",
               "at +2s type 210 every 5 frames\nat +5s type 0\n", // the 0 clears the 2
               {"9: warning: key \"0\" is lost: it comes 10 frames after the key taken before it",
                "9: warning: key \"1\" is lost: it comes 5 frames after the key taken before it"},
               {}},
        Warned{"TypedInOneFrame",
               "at +2s type 5\nat +2s type 6\nat +3s type 10\n",
               {"9: warning: key \"5\" is lost: it is typed in the same frame as a later key",
                "10: warning: the entry \"6\" is left without its ending 0: the keys of line 11 go "
                "on with it, and its 0 writes photo \"610\""},
               {"      photo: 610"}},
        Warned{"HeldDown",
               "at +2s key down 2\nat +2.5s key up 2\nat +3s type 0\n",
               {"9: warning: key \"2\" is held down: the entry takes it again every 18 frames",
                "9: warning: the entry \"22\" is left without its ending 0: the keys of line 11 go "
                "on with it, and its 0 writes photo \"220\""},
               {"      photo: 220"}},
        Warned{"AfterQuit",
               "at +2min type 210\n",
               {"9: warning: this comes after the session was quit at line 11: the plug-in records "
                "nothing more"},
               {}},
        Warned{"LandingInTheBox", "land at field speed 65kt\nwait 35s\n", {}, {}, true},
        Warned{"LandingOutsideTheBox",
               "land at 48.7519 2.0 speed 65kt\nwait 35s\n",
               {"9: warning: the touchdown lies outside the plug-in's return box around the "
                "departure (within 0.015 degrees of latitude and 0.025 of longitude of where the "
                "stopwatch was started, line 4): no landing will be recorded"},
               {},
               false}),
    [](const testing::TestParamInfo<Warned> &i) { return std::string(i.param.name); });

// ---- screens ------------------------------------------------------------------

const char *const kAboutTable = "paused,events\n"
                                "0,menu:about\n"
                                ",\n"
                                ",\n"
                                ",click:640:500:down\n"
                                ",click:640:500:up\n"
                                ",\n";

// The frames whose draws differ from the frame before, flown here with the
// engine and the plug-in.
std::set<std::string> changedFrames(const fs::path &table) {
    // Created before the flight is read, because reading needs the catalogue taken from it; the
    // plug-in is loaded after that.
    sim::Simulator simulator;
    sim::fly::Flight flight;
    std::string error;
    EXPECT_TRUE(
        sim::fly::readFlightFile(table.string(), sim::fly::catalogOf(simulator), flight, error))
        << error;
    EXPECT_TRUE(simulator.load(NAVTRAK_XPL_PATH, &error)) << error;
    // Turns the draws of a frame into a list of strings and compares it with the list before. The
    // list starts empty, so a first frame that draws nothing is no change, while a frame whose
    // draws vanish is one.
    struct Changes : sim::fly::FrameObserver {
        std::vector<std::string> previous;
        std::set<std::string> frames;
        void frameRun(const sim::fly::FedFrame &f, const sim::FrameRecord &r) override {
            std::vector<std::string> now;
            for (const sim::DrawOp &d : r.draws) {
                std::ostringstream s;
                s << int(d.kind) << d.left << ' ' << d.top << ' ' << d.right << ' ' << d.bottom
                  << ' ' << d.x << ' ' << d.y << ' ' << d.rgb[0] << d.rgb[1] << d.rgb[2] << d.text;
                now.push_back(s.str());
            }
            // Compares whole lists in order, so the same draws in another order count as a change.
            if (now != previous) {
                // Must give the names the command gives its pictures, since the two sets are
                // compared: frame 1 is frame-000001.png. 32 characters hold even the longest index
                // of 20 digits, which needs 31 with the closing zero.
                char name[32];
                std::snprintf(name, sizeof name, "frame-%06llu.png",
                              static_cast<unsigned long long>(f.index));
                frames.insert(name);
            }
            // Updated on every frame, changed or not, so the comparison is with the frame just
            // before.
            previous = now;
        }
    } changes;
    sim::fly::fly(flight, simulator, &changes);
    return changes.frames;
}

std::set<std::string> pngsIn(const fs::path &dir) {
    std::set<std::string> found;
    for (const auto &e : fs::directory_iterator(dir)) {
        found.insert(e.path().filename().string());
        // These eight bytes open every PNG file, so an empty file or one of another format is
        // caught here, whichever test asks for the names.
        EXPECT_EQ(slurp(e.path()).substr(0, 8), "\x89PNG\r\n\x1A\n") << e.path();
    }
    return found;
}

TEST_F(Command, ScreensPictureEveryChangedFrameOrTheFramesAsked) {
    write("about.csv", kAboutTable);
    Result r = run({"--screens", "every", "about.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected = changedFrames(dir_ / "about.csv");
    // The table has six frames, 0 to 5. At least two changes show that the window was drawn and
    // altered, and fewer than six leave a frame that must get no picture; otherwise picturing all
    // frames would pass too.
    EXPECT_GE(expected.size(), 2u);
    EXPECT_LT(expected.size(), 6u);
    EXPECT_EQ(pngsIn(dir_ / "every"), expected);

    // Asked out of order and with 5 twice: the result is one picture for each different frame, and
    // none for other frames even where the draws changed.
    r = run({"--screens", "asked", "--screen-frames", "5,1,5", "about.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngsIn(dir_ / "asked"),
              (std::set<std::string>{"frame-000001.png", "frame-000005.png"}));
}

} // namespace
