// navtrak-hostile-bench: the peak memory and the time of navtrak-view and
// navtrak-judge on each hostile document (fuzz/hostile.h), each tool run as
// a child process on a document written into a temporary folder, its peak
// resident memory read from wait4. Measured, not asserted: the table says
// beside each figure the limit a judge's machine can afford (1 GB, 10 s).
//
//   navtrak-hostile-bench [--view PATH] [--judge PATH] [--only NAME]
//                         [--memory-mb N] [--timeout S]
//
// A child runs under an address-space limit (--memory-mb, default 4096) and
// is killed past --timeout seconds (default 60), so that a tool that would
// take the machine down is reported as "over" instead. --view and --judge
// measure other builds of the tools, as an older one side by side.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "files.h"
#include "hostile.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    const char *shape;
    double scale;
    const char *label;
};

// The documents of the table of faults, and the landing at the reader's
// bound of 30 seconds at 1,000 frames a second.
const Row kRows[] = {
    {"zigzag", 1, "zig-zag track, 150,000 points"},
    {"antimeridian", 0.1, "antimeridian, 15,000 points"},
    {"antimeridian", 1, "antimeridian, 150,000 points"},
    {"landing", 0.1, "landing of 30,000 samples"},
    {"landing", 1, "landing of 300,000 samples"},
    {"landing", 3, "landing of 900,000 samples"},
    {"crowd", 1, "100,000 marks at one place"},
    {"name", 1, "document name of 60 MB"},
    {"texts", 1, "code, time, names of 1 MB"},
    {"codes", 1, "3,000 distinct codes"},
};

struct Measure {
    int status = 0;      // exit status, or 128 + signal
    bool killed = false; // past the timeout
    double peakMb = 0;   // resident
    double seconds = 0;  // wall clock
};

Measure runChild(const std::vector<std::string> &args, double memoryMb, double timeout) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const rlim_t bytes = rlim_t(memoryMb * 1024 * 1024);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Measure m;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done < 0 || elapsed > timeout) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            m.killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMb = double(usage.ru_maxrss) / 1024; // ru_maxrss is in KiB on Linux
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

std::string verdict(const Measure &m, double timeout) {
    char text[96];
    if (m.killed)
        std::snprintf(text, sizeof text, "killed past %.0f s", timeout);
    else if (m.status == 0)
        std::snprintf(text, sizeof text, "ok");
    else if (m.status > 128)
        std::snprintf(text, sizeof text, "signal %d", m.status - 128);
    else
        std::snprintf(text, sizeof text, "exit %d", m.status);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"The peak memory and time of navtrak-view and navtrak-judge on hostile "
                 "documents."};
    std::string view = NAVTRAK_VIEW_PATH, judge = NAVTRAK_JUDGE_PATH, only;
    double memoryMb = 4096, timeout = 60;
    app.add_option("--view", view, "the navtrak-view to measure")->capture_default_str();
    app.add_option("--judge", judge, "the navtrak-judge to measure")->capture_default_str();
    app.add_option("--only", only, "measure the documents of this shape only");
    app.add_option("--memory-mb", memoryMb, "each child's address-space limit")
        ->capture_default_str()
        ->check(CLI::Range(64.0, 1e6));
    app.add_option("--timeout", timeout, "seconds after which a child is killed")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 3600.0));
    CLI11_PARSE(app, argc, argv);

    const fs::path dir =
        fs::temp_directory_path() / ("navtrak-hostile-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string error;
    const fs::path source = NAVTRAK_SOURCE_DIR;
    for (const char *file : {"rally-task.toml", "rally-route.kml"})
        fs::copy_file(source / "flights" / file, dir / file, fs::copy_options::overwrite_existing);

    std::printf("%-32s %9s  %-13s %10s %9s  %s\n", "document", "size MB", "tool", "peak MB",
                "seconds", "result");
    bool anyOver = false;
    for (const Row &row : kRows) {
        if (!only.empty() && only != row.shape)
            continue;
        const hostile::Shape *shape = hostile::find(row.shape);
        const fs::path document = dir / (std::string(row.shape) + ".kml");
        const std::string bytes = shape->make(row.scale);
        if (!files::writeWhole(document.string(), bytes, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const double sizeMb = double(bytes.size()) / 1e6;
        const fs::path out = dir / "out";
        fs::create_directories(out);
        const std::vector<std::pair<const char *, std::vector<std::string>>> runs = {
            {"navtrak-view", {view, document.string(), "-o", (out / "preview.png").string()}},
            {"navtrak-judge",
             {judge, (dir / "rally-task.toml").string(), document.string(), "-o", out.string()}},
        };
        for (const auto &[tool, args] : runs) {
            const Measure m = runChild(args, memoryMb, timeout);
            const bool over = m.killed || m.peakMb > 1024 || m.seconds > 10;
            anyOver = anyOver || over;
            std::printf("%-32s %9.1f  %-13s %10.0f %9.2f  %s%s\n", row.label, sizeMb, tool,
                        m.peakMb, m.seconds, verdict(m, timeout).c_str(),
                        over ? ", over 1 GB or 10 s" : "");
            std::fflush(stdout);
        }
        fs::remove_all(out);
        fs::remove(document);
    }
    fs::remove_all(dir);
    std::printf("limits: 1024 MB and 10 s per tool and document%s\n",
                anyOver ? "; some went over" : "; none went over");
    return 0;
}
