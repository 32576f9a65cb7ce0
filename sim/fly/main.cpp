// navtrak-fly: flies a flight through the Navtrak plug-in on the stand-in
// simulator and leaves the plug-in's document in the output folder.
//
//   navtrak-fly [-b modern|legacy] [-o DIR] [-d FILE] [-S DIR] [-F LIST]
//               [-p PATH] FLIGHT
//
// with the long forms --backend, --output (or --out), --dump-frames,
// --screens, --screen-frames and --plugin; -h or --help lists them.
//
// Everything the command is given is checked before anything is written:
// the options, then the whole flight. Errors read "FILE:LINE: what is wrong"
// ("<command-line>:N:" for the N-th argument) and end the command with a
// non-zero status and no output file, nor any folder the run made. Outputs
// appear whole or not at all: the plug-in works in a private folder inside
// DIR whose files are moved into DIR once the plug-in is stopped, and the
// dump and the pictures are written to temporary names and renamed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define navtrak_getpid _getpid
#else
#include <unistd.h>
#define navtrak_getpid getpid
#endif

#include "flight.h"
#include "simulator.h"
// Pictures need cairo, which the Windows build of the stand-in has not.
#if NAVTRAK_SCREENS
#include "screens.h"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kBadCommandLine = 2;
constexpr int kFailed = 1;

// Every option, in its short and long form; `alias` is an older long form
// that scripts still use.
struct OptionForm {
    const char *shortName, *longName, *alias, *value, *meaning;
};
constexpr OptionForm kOptions[] = {
    {"-b", "--backend", nullptr, "modern|legacy",
     "the simulator's drawing back end (default modern)"},
    {"-o", "--output", "--out", "DIR",
     "the simulator's working folder: the document goes there (default flight-out)"},
    {"-d", "--dump-frames", nullptr, "FILE", "write the frames fed, as a frame table"},
    {"-S", "--screens", nullptr, "DIR", "a picture of every frame whose drawing changes"},
    {"-F", "--screen-frames", nullptr, "N,N,...", "with --screens: pictures of these frames only"},
    {"-p", "--plugin", nullptr, "PATH", "another .xpl than the one built next to the command"},
};

std::string usage() {
    std::string u = "usage: navtrak-fly [OPTION...] FLIGHT\n"
                    "FLIGHT is a frame table (.csv) or a flight script (.flight); see "
                    "flights/README.md.\n";
    auto line = [&u](std::string forms, const std::string &meaning) {
        forms.resize(std::max<std::size_t>(forms.size() + 1, 30), ' ');
        u += forms + meaning + "\n";
    };
    line("  -h, --help", "this text");
    for (const OptionForm &f : kOptions)
        line(std::string("  ") + f.shortName + ", " + f.longName + " " + f.value,
             std::string(f.meaning) + (f.alias ? std::string("; also ") + f.alias : ""));
    return u;
}

const OptionForm *optionNamed(const std::string &name) {
    for (const OptionForm &f : kOptions)
        if (name == f.shortName || name == f.longName || (f.alias && name == f.alias))
            return &f;
    return nullptr;
}

struct Options {
    sim::Backend backend = sim::Backend::Modern;
    std::string out = "flight-out";
    std::string dump;
    std::string screens;
    std::vector<std::uint64_t> screenFrames; // sorted, unique; empty: every change
    std::size_t screenFramesArg = 0;         // argument index of --screen-frames, 0 if none
    std::string plugin = NAVTRAK_DEFAULT_XPL;
    std::string flight;
};

int commandLineError(std::size_t arg, const std::string &what) {
    std::cerr << "<command-line>:" << arg << ": " << what << "\n" << usage();
    return kBadCommandLine;
}

// --screen-frames N,N,...: sorted, without repeats. False on anything else.
bool parseFrameList(const std::string &value, std::vector<std::uint64_t> &frames) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::string item = value.substr(start, comma - start);
        if (item.empty() || item.size() >= 19 ||
            item.find_first_not_of("0123456789") != std::string::npos)
            return false;
        frames.push_back(std::stoull(item));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return true;
}

// One option with its value into `o`; the exit status on an error, else -1.
int takeOption(const OptionForm &form, const std::string &typed, const std::string &value,
               std::size_t index, Options &o) {
    const std::string name = form.longName;
    if (name == "--backend") {
        if (value != "modern" && value != "legacy")
            return commandLineError(index, typed + " is modern or legacy, not \"" + value + "\"");
        o.backend = value == "modern" ? sim::Backend::Modern : sim::Backend::Legacy;
    } else if (name == "--output") {
        o.out = value;
    } else if (name == "--dump-frames") {
        o.dump = value;
    } else if (name == "--screens") {
        if (!NAVTRAK_SCREENS)
            return commandLineError(index, typed + " needs cairo, which this build of "
                                                   "navtrak-fly has not");
        o.screens = value;
    } else if (name == "--plugin") {
        o.plugin = value;
    } else { // --screen-frames
        o.screenFramesArg = index;
        if (!parseFrameList(value, o.screenFrames))
            return commandLineError(index, typed +
                                               " takes frame numbers separated by commas, "
                                               "not \"" +
                                               value + "\"");
    }
    return -1;
}

// Parses the arguments into `o`; on an error prints it and returns the exit
// status, else returns -1.
int parseArguments(int argc, char **argv, Options &o) {
    bool haveFlight = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto index = static_cast<std::size_t>(i);
        if (arg == "--help" || arg == "-h") {
            std::cout << usage();
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::string name = arg, value;
            bool inlineValue = false;
            if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
            const OptionForm *form = optionNamed(name);
            if (!form)
                return commandLineError(index, "unknown option \"" + name + "\"");
            if (!inlineValue) {
                if (i + 1 >= argc)
                    return commandLineError(index, name + " needs a value");
                value = argv[++i];
            }
            if (value.empty())
                return commandLineError(index, name + " needs a value");
            if (int status = takeOption(*form, name, value, index, o); status >= 0)
                return status;
            continue;
        }
        if (haveFlight)
            return commandLineError(index, "one flight at a time: \"" + o.flight + "\" and \"" +
                                               arg + "\"");
        o.flight = arg;
        haveFlight = true;
    }
    if (!haveFlight)
        return commandLineError(static_cast<std::size_t>(argc), "no FLIGHT given");
    if (o.screenFramesArg != 0 && o.screens.empty())
        return commandLineError(o.screenFramesArg, "--screen-frames needs --screens DIR");
    return -1;
}

// Makes `dir` and the folders above it that are missing, and adds the ones it
// made to `made`, outermost first, so that a failed run can take them away.
bool makeFolders(const fs::path &dir, std::vector<fs::path> &made, std::error_code &ec) {
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    fs::create_directories(dir, ec);
    if (ec)
        return false;
    made.insert(made.end(), missing.rbegin(), missing.rend());
    return true;
}

bool sameDraws(const std::vector<sim::DrawOp> &a, const std::vector<sim::DrawOp> &b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const sim::DrawOp &x, const sim::DrawOp &y) {
            return x.kind == y.kind && x.left == y.left && x.top == y.top && x.right == y.right &&
                   x.bottom == y.bottom && x.rgb[0] == y.rgb[0] && x.rgb[1] == y.rgb[1] &&
                   x.rgb[2] == y.rgb[2] && x.x == y.x && x.y == y.y && x.text == y.text &&
                   x.wordWrap == y.wordWrap && x.font == y.font;
        });
}

// Feeds the dump and the pictures while the flight is flown.
class Outputs : public sim::fly::FrameObserver {
public:
    Outputs(sim::fly::FrameTableWriter *dump, const fs::path &screens,
            const std::vector<std::uint64_t> &frames)
        : dump_(dump), screens_(screens), frames_(frames) {}

    void frameFed(const sim::fly::FedFrame &frame) override {
        if (dump_)
            dump_->frameFed(frame);
    }

    void frameRun(const sim::fly::FedFrame &frame, const sim::FrameRecord &record) override {
        if (screens_.empty() || !error_.empty())
            return;
        bool wanted;
        if (frames_.empty()) {
            // A frame's picture is written when it differs from the frame
            // before; before the first frame the screen held nothing.
            wanted = !sameDraws(record.draws, previous_);
            if (wanted)
                previous_ = record.draws;
        } else {
            while (next_ < frames_.size() && frames_[next_] < frame.index)
                ++next_;
            wanted = next_ < frames_.size() && frames_[next_] == frame.index;
        }
        if (!wanted)
            return;
        char name[40];
        std::snprintf(name, sizeof name, "frame-%06llu.png",
                      static_cast<unsigned long long>(frame.index));
#if NAVTRAK_SCREENS
        if (!sim::screens::writePng(record.draws, sim::Simulator::kScreenWidth,
                                    sim::Simulator::kScreenHeight, (screens_ / name).string(),
                                    &error_))
            return;
        pictures_.push_back(screens_ / name);
#endif
    }

    const std::string &error() const { return error_; }
    const std::vector<fs::path> &pictures() const { return pictures_; }

private:
    sim::fly::FrameTableWriter *dump_;
    fs::path screens_;
    const std::vector<std::uint64_t> &frames_;
    std::size_t next_ = 0;
    std::vector<sim::DrawOp> previous_;
    std::string error_;
    std::vector<fs::path> pictures_; // written so far
};

std::string printable(std::string s) {
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return s;
}

// The paths a run reads and writes, absolute: the simulator's working folder
// changes while it flies.
struct Paths {
    fs::path start; // where the command was started
    fs::path flight, out, plugin, dump, screens;
    fs::path work;     // the plug-in's private folder inside `out`
    fs::path dumpTemp; // the dump until it is whole
};

Paths pathsOf(const Options &o) {
    std::error_code ec;
    Paths p;
    p.start = fs::current_path(ec);
    p.flight = fs::absolute(o.flight, ec);
    p.out = fs::absolute(o.out, ec);
    p.plugin = fs::absolute(o.plugin, ec);
    if (!o.dump.empty())
        p.dump = fs::absolute(o.dump, ec);
    if (!o.screens.empty())
        p.screens = fs::absolute(o.screens, ec);
    const std::string pid = std::to_string(static_cast<long long>(navtrak_getpid()));
    p.work = p.out / (".navtrak-fly-" + pid);
    if (!p.dump.empty())
        p.dumpTemp = p.dump.string() + ".tmp" + pid;
    return p;
}

// Reads the flight and tells its warnings; checks what depends on it. The
// exit status on an error, else -1. Nothing is written yet.
int readFlight(const Options &o, const Paths &paths, const sim::Simulator &simulator,
               sim::fly::Flight &flight) {
    std::string error;
    if (!sim::fly::readFlightFile(o.flight, sim::fly::catalogOf(simulator), flight, error)) {
        std::cerr << error << "\n";
        return kFailed;
    }
    // The flight still flies: what cannot work as written is only told.
    for (const std::string &warning : flight.warnings())
        std::cerr << warning << "\n";
    if (!o.screenFrames.empty() && o.screenFrames.back() >= flight.frameCount())
        return commandLineError(o.screenFramesArg, "frame " +
                                                       std::to_string(o.screenFrames.back()) +
                                                       " is past the last frame of the flight, " +
                                                       std::to_string(flight.frameCount() - 1));
    std::error_code ec;
    if (!fs::is_regular_file(paths.plugin, ec)) {
        std::cerr << o.plugin << ":1: no plug-in there (build the navtrak target, or give "
                  << "--plugin PATH)\n";
        return kFailed;
    }
    return -1;
}

// One run, from the folders it makes to the files it publishes. A failure
// at any step takes away everything the run made.
class Run {
public:
    Run(const Options &o, const Paths &paths, const sim::fly::Flight &flight)
        : o_(o), paths_(paths), flight_(flight) {}
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    ~Run() {
        if (dumpFile_)
            std::fclose(dumpFile_);
    }

    int fly(sim::Simulator &simulator) {
        if (!makeOutputs() || !load(simulator))
            return failed();
        Outputs outputs(dump_ ? &*dump_ : nullptr, paths_.screens, o_.screenFrames);
        sim::fly::fly(flight_, simulator, &outputs);
        if (simulator.loaded())
            simulator.stop(); // closes a document still open
        std::error_code ec;
        fs::current_path(paths_.out, ec);
        if (!finish(outputs) || !publish())
            return failed();
        removeTemporaries();
        report(outputs);
        return 0;
    }

private:
    bool fail(const std::string &message) {
        error_ = message;
        return false;
    }

    // The output folder and the plug-in's folder inside it, the screens
    // folder, the dump under its temporary name.
    bool makeOutputs() {
        std::error_code ec;
        if (!makeFolders(paths_.out, made_, ec))
            return fail(o_.out + ":1: cannot make the output folder: " + ec.message());
        if (!fs::create_directory(paths_.work, ec))
            return fail(o_.out + ":1: cannot write in the output folder: " +
                        (ec ? ec.message() : std::string("a file of that name is in the way")));
        if (!paths_.screens.empty() && !makeFolders(paths_.screens, made_, ec))
            return fail(o_.screens + ":1: cannot make the screens folder: " + ec.message());
        if (paths_.dumpTemp.empty())
            return true;
        dumpFile_ = std::fopen(paths_.dumpTemp.string().c_str(), "wb");
        if (!dumpFile_)
            return fail(o_.dump + ":1: cannot write the frame table: " + std::strerror(errno));
        dumpBuffer_.resize(1 << 20);
        std::setvbuf(dumpFile_, dumpBuffer_.data(), _IOFBF, dumpBuffer_.size());
        dump_.emplace(dumpFile_, flight_,
                      "frames fed by navtrak-fly from " +
                          printable(paths_.flight.filename().string()));
        return true;
    }

    // Into the plug-in's folder, as the simulator's working folder.
    bool load(sim::Simulator &simulator) {
        std::error_code ec;
        fs::current_path(paths_.work, ec);
        if (ec)
            return fail(o_.out + ":1: cannot work in the output folder: " + ec.message());
        std::string error;
        if (!simulator.load(paths_.plugin.string(), &error))
            return fail(o_.plugin + ":1: cannot load the plug-in: " + error);
        return true;
    }

    // Every output is checked before any is published: a picture that
    // could not be written, or a dump that could not be finished, fails the
    // run with nothing left of it.
    bool finish(const Outputs &outputs) {
        if (!outputs.error().empty()) {
            std::error_code ignored;
            for (const fs::path &picture : outputs.pictures())
                fs::remove(picture, ignored);
            return fail(outputs.error());
        }
        if (!dumpFile_)
            return true;
        bool ok = std::fflush(dumpFile_) == 0 && !std::ferror(dumpFile_);
        ok = std::fclose(dumpFile_) == 0 && ok;
        dumpFile_ = nullptr;
        return ok || fail(o_.dump + ":1: cannot write the frame table: " + std::strerror(errno));
    }

    // The plug-in's files into the output folder, then the dump.
    bool publish() {
        std::error_code ec;
        for (const fs::directory_entry &entry : fs::directory_iterator(paths_.work, ec)) {
            fs::rename(entry.path(), paths_.out / entry.path().filename(), ec);
            if (ec)
                return fail(o_.out + ":1: cannot move " + entry.path().filename().string() +
                            " into the output folder: " + ec.message());
            published_.push_back((fs::path(o_.out) / entry.path().filename()).string());
        }
        if (!paths_.dumpTemp.empty()) {
            fs::rename(paths_.dumpTemp, paths_.dump, ec);
            if (ec)
                return fail(o_.dump + ":1: cannot write the frame table: " + ec.message());
        }
        return true;
    }

    void report(const Outputs &outputs) const {
        std::cout << "flew " << flight_.frameCount() << " frames of " << o_.flight << "\n";
        if (!o_.dump.empty())
            std::cout << "frames fed: " << o_.dump << "\n";
        if (!o_.screens.empty())
            std::cout << "screens: " << outputs.pictures().size() << " pictures in " << o_.screens
                      << "\n";
        const std::string kml = (fs::path(o_.out) / "RallyeAerien.kml").string();
        if (std::find(published_.begin(), published_.end(), kml) != published_.end())
            std::cout << "KML: " << kml << "\n";
        else
            std::cout << "KML: none (the flight started no session)\n";
    }

    void removeTemporaries() {
        std::error_code ignored;
        if (dumpFile_)
            std::fclose(dumpFile_);
        dumpFile_ = nullptr;
        if (!paths_.dumpTemp.empty())
            fs::remove(paths_.dumpTemp, ignored);
        fs::remove_all(paths_.work, ignored);
    }

    // A failed run leaves nothing behind: no work folder, no temporary
    // file, and none of the folders it made, where they are still empty.
    int failed() {
        removeTemporaries();
        std::error_code ignored;
        fs::current_path(paths_.start, ignored); // out of the work folder
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
            if (fs::is_empty(*folder, ignored))
                fs::remove(*folder, ignored);
        std::cerr << error_ << "\n";
        return kFailed;
    }

    const Options &o_;
    const Paths &paths_;
    const sim::fly::Flight &flight_;
    std::vector<fs::path> made_; // the folders this run made, outermost first
    std::FILE *dumpFile_ = nullptr;
    std::vector<char> dumpBuffer_;
    std::optional<sim::fly::FrameTableWriter> dump_;
    std::vector<std::string> published_;
    std::string error_;
};

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (int status = parseArguments(argc, argv, o); status >= 0)
        return status;
    const Paths paths = pathsOf(o);
    sim::Simulator simulator(o.backend);
    sim::fly::Flight flight;
    if (int status = readFlight(o, paths, simulator, flight); status >= 0)
        return status;
    Run run(o, paths, flight);
    return run.fly(simulator);
}
