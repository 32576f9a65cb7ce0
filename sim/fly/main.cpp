// navtrak-fly: flies a flight through the Navtrak plug-in on the stand-in
// simulator and leaves the plug-in's document in the output folder.
//
//   navtrak-fly [--backend modern|legacy] [--out DIR] [--dump-frames FILE]
//               [--screens DIR] [--screen-frames LIST] [--plugin PATH] FLIGHT
//
// Everything the command is given is checked before anything is written:
// the options, then the whole flight. Errors read "FILE:LINE: what is wrong"
// ("<command-line>:N:" for the N-th argument) and end the command with a
// non-zero status and no output file. Outputs appear whole or not at all:
// the plug-in works in a private folder inside DIR whose files are moved
// into DIR once the plug-in is stopped, and the dump and the pictures are
// written to temporary names and renamed.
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

constexpr const char *kUsage =
    "usage: navtrak-fly [--backend modern|legacy] [--out DIR] [--dump-frames FILE]\n"
    "                   [--screens DIR] [--screen-frames N,N,...] [--plugin PATH] FLIGHT\n"
    "FLIGHT is a frame table (.csv) or a flight script (.flight); see flights/README.md.\n";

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

int commandLineError(std::size_t arg, const std::string &what) {
    std::cerr << "<command-line>:" << arg << ": " << what << "\n" << kUsage;
    return kBadCommandLine;
}

// Parses the arguments into `o`; on an error prints it and returns the exit
// status, else returns -1.
int parseArguments(int argc, char **argv, Options &o) {
    bool haveFlight = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const auto index = static_cast<std::size_t>(i);
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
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
            static const char *const known[] = {"--backend", "--out", "--dump-frames", "--screens",
                                                "--screen-frames", "--plugin"};
            if (std::find_if(std::begin(known), std::end(known),
                             [&](const char *k) { return name == k; }) == std::end(known))
                return commandLineError(index, "unknown option \"" + name + "\"");
            if (!inlineValue) {
                if (i + 1 >= argc)
                    return commandLineError(index, name + " needs a value");
                value = argv[++i];
            }
            if (value.empty())
                return commandLineError(index, name + " needs a value");
            if (name == "--backend") {
                if (value == "modern")
                    o.backend = sim::Backend::Modern;
                else if (value == "legacy")
                    o.backend = sim::Backend::Legacy;
                else
                    return commandLineError(index, "--backend is modern or legacy, not \"" + value +
                                                       "\"");
            } else if (name == "--out") {
                o.out = value;
            } else if (name == "--dump-frames") {
                o.dump = value;
            } else if (name == "--screens") {
                if (!NAVTRAK_SCREENS)
                    return commandLineError(index, "--screens needs cairo, which this build of "
                                                   "navtrak-fly has not");
                o.screens = value;
            } else if (name == "--plugin") {
                o.plugin = value;
            } else { // --screen-frames
                o.screenFramesArg = index;
                std::size_t start = 0;
                for (;;) {
                    std::size_t comma = value.find(',', start);
                    std::string item = value.substr(start, comma - start);
                    std::uint64_t n = 0;
                    bool digits = !item.empty() && item.size() < 19 &&
                                  item.find_first_not_of("0123456789") == std::string::npos;
                    if (!digits)
                        return commandLineError(index, "--screen-frames takes frame numbers "
                                                       "separated by commas, not \"" +
                                                           value + "\"");
                    n = std::stoull(item);
                    o.screenFrames.push_back(n);
                    if (comma == std::string::npos)
                        break;
                    start = comma + 1;
                }
                std::sort(o.screenFrames.begin(), o.screenFrames.end());
                o.screenFrames.erase(std::unique(o.screenFrames.begin(), o.screenFrames.end()),
                                     o.screenFrames.end());
            }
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

bool sameDraws(const std::vector<sim::DrawOp> &a, const std::vector<sim::DrawOp> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const sim::DrawOp &x, const sim::DrawOp &y) {
                          return x.kind == y.kind && x.left == y.left && x.top == y.top &&
                                 x.right == y.right && x.bottom == y.bottom &&
                                 x.rgb[0] == y.rgb[0] && x.rgb[1] == y.rgb[1] &&
                                 x.rgb[2] == y.rgb[2] && x.x == y.x && x.y == y.y &&
                                 x.text == y.text && x.wordWrap == y.wordWrap &&
                                 x.font == y.font;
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
        ++written_;
#endif
    }

    const std::string &error() const { return error_; }
    std::size_t written() const { return written_; }

private:
    sim::fly::FrameTableWriter *dump_;
    fs::path screens_;
    const std::vector<std::uint64_t> &frames_;
    std::size_t next_ = 0;
    std::vector<sim::DrawOp> previous_;
    std::string error_;
    std::size_t written_ = 0;
};

std::string printable(std::string s) {
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return s;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (int status = parseArguments(argc, argv, o); status >= 0)
        return status;

    // The simulator's working folder changes below: every path is made
    // absolute first.
    std::error_code ec;
    const fs::path flightPath = fs::absolute(o.flight, ec);
    const fs::path outDir = fs::absolute(o.out, ec);
    const fs::path plugin = fs::absolute(o.plugin, ec);
    const fs::path dumpPath = o.dump.empty() ? fs::path() : fs::absolute(o.dump, ec);
    const fs::path screensDir = o.screens.empty() ? fs::path() : fs::absolute(o.screens, ec);

    sim::Simulator simulator(o.backend);
    sim::fly::Flight flight;
    std::string error;
    if (!sim::fly::readFlightFile(o.flight, sim::fly::catalogOf(simulator), flight, error)) {
        std::cerr << error << "\n";
        return kFailed;
    }
    if (!o.screenFrames.empty() && o.screenFrames.back() >= flight.frameCount())
        return commandLineError(o.screenFramesArg,
                                "frame " + std::to_string(o.screenFrames.back()) +
                                    " is past the last frame of the flight, " +
                                    std::to_string(flight.frameCount() - 1));
    if (!fs::is_regular_file(plugin, ec)) {
        std::cerr << o.plugin << ":1: no plug-in there (build the navtrak target, or give "
                  << "--plugin PATH)\n";
        return kFailed;
    }

    // Outputs. The plug-in writes into `work`, inside DIR, moved into DIR at
    // the end.
    const fs::path work =
        outDir / (".navtrak-fly-" + std::to_string(static_cast<long long>(navtrak_getpid())));
    const fs::path dumpTemp =
        dumpPath.empty() ? fs::path() : fs::path(dumpPath.string() + ".tmp" +
                                                 std::to_string(static_cast<long long>(navtrak_getpid())));
    std::FILE *dumpFile = nullptr;
    auto cleanUp = [&] {
        std::error_code ignored;
        if (dumpFile)
            std::fclose(dumpFile);
        dumpFile = nullptr;
        if (!dumpTemp.empty())
            fs::remove(dumpTemp, ignored);
        fs::remove_all(work, ignored);
    };
    auto failWith = [&](const std::string &message) {
        cleanUp();
        std::cerr << message << "\n";
        return kFailed;
    };

    fs::create_directories(outDir, ec);
    if (ec || !fs::create_directory(work, ec))
        return failWith(o.out + ":1: cannot make the output folder: " + ec.message());
    if (!screensDir.empty()) {
        fs::create_directories(screensDir, ec);
        if (ec)
            return failWith(o.screens + ":1: cannot make the screens folder: " + ec.message());
    }
    std::vector<char> dumpBuffer;
    std::optional<sim::fly::FrameTableWriter> dump;
    if (!dumpTemp.empty()) {
        dumpFile = std::fopen(dumpTemp.string().c_str(), "wb");
        if (!dumpFile)
            return failWith(o.dump + ":1: cannot write the frame table: " + std::strerror(errno));
        dumpBuffer.resize(1 << 20);
        std::setvbuf(dumpFile, dumpBuffer.data(), _IOFBF, dumpBuffer.size());
        dump.emplace(dumpFile, flight,
                     "frames fed by navtrak-fly from " +
                         printable(flightPath.filename().string()));
    }

    fs::current_path(work, ec);
    if (ec)
        return failWith(o.out + ":1: cannot work in the output folder: " + ec.message());
    if (!simulator.load(plugin.string(), &error))
        return failWith(o.plugin + ":1: cannot load the plug-in: " + error);

    Outputs outputs(dump ? &*dump : nullptr, screensDir, o.screenFrames);
    sim::fly::fly(flight, simulator, &outputs);
    if (simulator.loaded())
        simulator.stop(); // closes a document still open
    fs::current_path(outDir, ec);

    // Publish: the plug-in's files, then the dump.
    std::vector<std::string> published;
    for (const fs::directory_entry &entry : fs::directory_iterator(work, ec)) {
        fs::path target = outDir / entry.path().filename();
        fs::rename(entry.path(), target, ec);
        if (ec)
            return failWith(o.out + ":1: cannot move " + entry.path().filename().string() +
                            " into the output folder: " + ec.message());
        published.push_back((fs::path(o.out) / entry.path().filename()).string());
    }
    if (dumpFile) {
        bool ok = std::fflush(dumpFile) == 0 && !std::ferror(dumpFile);
        ok = std::fclose(dumpFile) == 0 && ok;
        dumpFile = nullptr;
        if (!ok)
            return failWith(o.dump + ":1: cannot write the frame table: " + std::strerror(errno));
        fs::rename(dumpTemp, dumpPath, ec);
        if (ec)
            return failWith(o.dump + ":1: cannot write the frame table: " + ec.message());
    }
    cleanUp();

    std::cout << "flew " << flight.frameCount() << " frames of " << o.flight << "\n";
    if (!o.dump.empty())
        std::cout << "frames fed: " << o.dump << "\n";
    if (!o.screens.empty())
        std::cout << "screens: " << outputs.written() << " pictures in " << o.screens << "\n";
    const fs::path kml = fs::path(o.out) / "RallyeAerien.kml";
    bool wroteKml = std::find(published.begin(), published.end(), kml.string()) != published.end();
    if (wroteKml)
        std::cout << "KML: " << kml.string() << "\n";
    else
        std::cout << "KML: none (the flight started no session)\n";
    if (!outputs.error().empty()) {
        std::cerr << outputs.error() << "\n";
        return kFailed;
    }
    return 0;
}
