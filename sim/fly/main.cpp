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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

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

constexpr const char *kUsage = "usage: navtrak-fly [OPTION...] FLIGHT\n";

int commandLineError(std::size_t arg, const std::string &what) {
    std::cerr << "<command-line>:" << arg << ": " << what << "\n"
              << kUsage << "navtrak-fly --help lists the options.\n";
    return kBadCommandLine;
}

// --screen-frames N,N,...: added to `frames`, sorted, without repeats. False
// on anything else.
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

// The option as typed in one argument: "--out" of "--out=DIR", "-o" of
// "-oDIR" or "-o".
std::string optionNameIn(const std::string &arg) {
    if (arg.starts_with("--"))
        return arg.substr(0, arg.find('='));
    return arg.substr(0, 2);
}

// The command line, read by CLI11: the options in their short and long
// forms, a value after a blank or after "=" (`--output DIR`,
// `--output=DIR`, `-o DIR`, `-oDIR`), the last of a repeated option
// winning, and the help. CLI11 knows the values but not where they stood;
// refusals name the argument at fault ("<command-line>:N:", N counted from
// 1), so each option's callback, which CLI11 runs as soon as it has the
// option's value, notes which arguments it took. An argument that no option
// took is the flight, or an unknown option. Of several faults, the one
// furthest left is told.
class CommandLine {
public:
    explicit CommandLine(Options &o)
        : o_(o), app_("Flies a flight through the Navtrak plug-in "
                      "on the stand-in simulator.",
                      "navtrak-fly") {
        // "/path" is a path on Windows too, never an option.
        app_.allow_windows_style_options(false);
        app_.allow_extras();
        app_.set_help_flag("-h,--help", "this text");
        app_.formatter(std::make_shared<Help>());
        option("-b,--backend", "modern|legacy", "the simulator's drawing back end (default modern)",
               [this](const std::string &typed, const std::string &value, std::size_t at) {
                   if (value != "modern" && value != "legacy")
                       return fault(at, typed + " is modern or legacy, not \"" + value + "\"");
                   o_.backend = value == "modern" ? sim::Backend::Modern : sim::Backend::Legacy;
               });
        option(
            "-o,--output,--out", "DIR",
            "the simulator's working folder: the document goes there (default flight-out)",
            [this](const std::string &, const std::string &value, std::size_t) { o_.out = value; });
        option("-d,--dump-frames", "FILE", "write the frames fed, as a frame table",
               [this](const std::string &, const std::string &value, std::size_t) {
                   o_.dump = value;
               });
        option("-S,--screens", "DIR", "a picture of every frame whose drawing changes",
               [this](const std::string &typed, const std::string &value, std::size_t at) {
                   if (!NAVTRAK_SCREENS)
                       return fault(at, typed + " needs cairo, which this build of navtrak-fly "
                                                "has not");
                   o_.screens = value;
               });
        option("-F,--screen-frames", "N,N,...", "with --screens: pictures of these frames only",
               [this](const std::string &typed, const std::string &value, std::size_t at) {
                   o_.screenFramesArg = at;
                   if (!parseFrameList(value, o_.screenFrames))
                       fault(at, typed + " takes frame numbers separated by commas, not \"" +
                                     value + "\"");
               });
        option("-p,--plugin", "PATH", "another .xpl than the one built next to the command",
               [this](const std::string &, const std::string &value, std::size_t) {
                   o_.plugin = value;
               });
        // For the help only: the arguments that no option takes are sorted
        // out by parse().
        app_.add_option("FLIGHT", flightForHelp_,
                        "a frame table (.csv) or a flight script (.flight)")
            ->type_name("");
        app_.footer("FLIGHT and the options are described in flights/README.md.\n");
    }

    // Reads the arguments into the options; on --help or a fault prints it
    // and returns the exit status, else returns -1.
    int parse(int argc, char **argv) {
        args_.assign(argv + 1, argv + argc);
        taken_.assign(args_.size() + 1, false);
        // CLI11 takes the arguments from the back of this list.
        left_.assign(args_.rbegin(), args_.rend());
        try {
            app_.parse(left_);
        } catch (const CLI::CallForHelp &) {
            std::cout << app_.help();
            return 0;
        } catch (const CLI::ArgumentMismatch &) {
            // An option without its value can only be the last argument.
            taken_.back() = true;
            fault(args_.size(), optionNameIn(args_.back()) + " needs a value");
        } catch (const CLI::ParseError &e) {
            fault(0, e.what());
        }
        std::vector<std::size_t> flights;
        bool onlyFlights = false; // after "--"
        for (std::size_t at = 1; at <= args_.size(); ++at) {
            const std::string &arg = args_[at - 1];
            if (taken_[at])
                continue;
            if (!onlyFlights && arg == "--")
                onlyFlights = true;
            else if (!onlyFlights && arg.size() > 1 && arg[0] == '-')
                fault(at, "unknown option \"" + optionNameIn(arg) + "\"");
            else
                flights.push_back(at);
        }
        if (flights.empty())
            fault(args_.size() + 1, "no FLIGHT given");
        else if (flights.size() > 1)
            fault(flights[1], "one flight at a time: \"" + args_[flights[0] - 1] + "\" and \"" +
                                  args_[flights[1] - 1] + "\"");
        else
            o_.flight = args_[flights[0] - 1];
        if (o_.screenFramesArg != 0 && o_.screens.empty())
            fault(o_.screenFramesArg, "--screen-frames needs --screens DIR");
        if (faultAt_ == kNoFault)
            return -1;
        return commandLineError(faultAt_, fault_);
    }

private:
    // CLI11's help, opening with our usage line.
    class Help : public CLI::Formatter {
    public:
        Help() { column_width(30); }
        std::string make_description(const CLI::App *) const override { return ""; }
        std::string make_usage(const CLI::App *app, std::string) const override {
            return std::string(kUsage) + app->get_description() + "\n";
        }
    };

    using Take =
        std::function<void(const std::string &typed, const std::string &value, std::size_t at)>;
    static constexpr std::size_t kNoFault = static_cast<std::size_t>(-1);

    // An option that takes one value. `take` gets the option as typed, its
    // value and the argument it stood in.
    void option(const std::string &names, const std::string &value, const std::string &meaning,
                Take take) {
        CLI::Option *opt = app_.add_option_function<std::string>(
            names,
            [this, take, names](const std::string &v) {
                // The last argument CLI11 took is the value, in the option's
                // argument ("--out=DIR", "-oDIR") or in the next one.
                const std::size_t last = args_.size() - left_.size();
                std::size_t at = last;
                if (last >= 2 && args_[last - 1] == v && spells(names, args_[last - 2]))
                    at = last - 1;
                for (std::size_t i = at; i <= last; ++i)
                    taken_[i] = true;
                const std::string typed = optionNameIn(args_[at - 1]);
                // "--out=" or an empty argument: CLI11 would take the next one
                // or the empty text.
                if (v.empty() || (at < last && args_[at - 1].ends_with("=")))
                    return fault(at, typed + " needs a value");
                take(typed, v, at);
            },
            meaning);
        opt->type_name(value)->trigger_on_parse()->multi_option_policy(
            CLI::MultiOptionPolicy::TakeLast);
    }

    // Whether `arg` is one of `names` ("-o,--output,--out") with no value of
    // its own, or with an empty one ("--out=").
    static bool spells(const std::string &names, const std::string &arg) {
        std::string name = arg;
        if (arg.starts_with("--") && arg.ends_with("="))
            name.pop_back();
        for (std::size_t start = 0;;) {
            const std::size_t comma = names.find(',', start);
            if (names.compare(start, comma - start, name) == 0) // to the end if no comma
                return true;
            if (comma == std::string::npos)
                return false;
            start = comma + 1;
        }
    }

    // Keeps the fault furthest left.
    void fault(std::size_t at, const std::string &what) {
        if (faultAt_ == kNoFault || at < faultAt_) {
            faultAt_ = at;
            fault_ = what;
        }
    }

    Options &o_;
    CLI::App app_;
    std::string flightForHelp_;
    std::vector<std::string> args_;  // args_[N - 1] is argument N
    std::vector<bool> taken_;        // taken_[N]: argument N belongs to an option
    std::vector<std::string> left_;  // what CLI11 has still to read, last first
    std::size_t faultAt_ = kNoFault; // where the fault told stands
    std::string fault_;
};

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
    if (int status = CommandLine(o).parse(argc, argv); status >= 0)
        return status;
    const Paths paths = pathsOf(o);
    sim::Simulator simulator(o.backend);
    sim::fly::Flight flight;
    if (int status = readFlight(o, paths, simulator, flight); status >= 0)
        return status;
    Run run(o, paths, flight);
    return run.fly(simulator);
}
