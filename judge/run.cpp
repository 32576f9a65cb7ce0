#include "run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "course.h"
#include "decisions.h"
#include "document.h"
#include "files.h"
#include "output.h"
#include "pilot_name.h"
#include "route.h"
#include "score.h"
#include "sheet.h"
#include "names.h"
#include "task.h"
#include "texts.h"

#if defined(__SANITIZE_ADDRESS__)
#define NAVTRAK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NAVTRAK_ADDRESS_SANITIZER 1
#endif
#endif

namespace judge {

namespace {

namespace fs = std::filesystem;

// The command line's messages are in English, like every other message on
// standard error; --lang chooses the language of the sheets.
constexpr const char *kUsage = "usage: navtrak-judge TASK.toml DOC.kml... [-o DIR] [--lang fr|en] "
                               "[-j N] [--decisions FILE] [--max-memory MIB]\n"
                               "       navtrak-judge --rank DIR [--lang fr|en]\n";

// What a pilot's worker may take beyond the judge's own memory, by default.
constexpr unsigned kDefaultWorkerMiB = 1024;
// Processor time a pilot's worker may take: a ten-hour flight takes a
// second or two.
constexpr unsigned kWorkerSeconds = 300;
// Largest PILOT.json that --rank reads.
constexpr std::size_t kMaxPilotJsonBytes = std::size_t{16} << 20;

struct Command {
    std::string task;
    std::vector<std::string> documents;
    std::string output = "correction";
    std::string lang = "fr";
    const Texts *texts = nullptr;
    unsigned jobs = 0; // 0: one per core
    unsigned maxMemoryMiB = kDefaultWorkerMiB;
    std::string decisions; // --decisions FILE
    std::string rank;      // --rank DIR
};

// The command line, or the exit status when the command ends here (a help
// asked for, or a wrong command line).
std::optional<int> parseCommand(const std::vector<std::string> &args, Command *command,
                                std::ostream &out, std::ostream &err) {
    CLI::App app{"Scores recorded flights against the organiser's route: for each pilot "
                 "PILOT.json and the correction sheet PILOT.pdf, for the competition "
                 "results.csv, results.xlsx and results.pdf, in DIR.",
                 "navtrak-judge"};
    app.add_option("task", command->task, "the task (TOML), which names the route");
    app.add_option("documents", command->documents, "each pilot's document (RallyeAerien.kml)");
    app.add_option("-o,--output", command->output,
                   "the folder of the sheets and the ranking (default: correction)");
    app.add_option("--lang", command->lang, "the language of the sheets: fr (default) or en");
    app.add_option("-j,--jobs", command->jobs,
                   "pilots judged at once, each in a worker process (default: one per core)");
    app.add_option("--decisions", command->decisions,
                   "the judge's decisions (TOML, one [[decision]] per line decided)");
    app.add_option("--max-memory", command->maxMemoryMiB,
                   "MiB a pilot's worker may take beyond the judge's own (default: " +
                       std::to_string(kDefaultWorkerMiB) + ")");
    app.add_option("--rank", command->rank,
                   "rebuild DIR's ranking (results.*) from the PILOT.json files in it");
    app.footer(std::string("\n") + kUsage +
               "\nEvery output is dated by the latest modification time of its inputs, or by "
               "SOURCE_DATE_EPOCH when it is set: the same inputs give the same bytes.\n");
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    auto wrong = [&](const std::string &why) {
        err << "navtrak-judge: " << why << "\n" << kUsage;
        return 2;
    };
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
        out << app.help();
        return 0;
    } catch (const CLI::ParseError &e) {
        return wrong(e.what());
    }
    command->texts = textsFor(command->lang);
    if (!command->texts)
        return wrong("--lang " + command->lang + ": expected fr or en");
    if (command->output.empty())
        return wrong("-o needs a folder");
    if (app.count("--jobs") && command->jobs == 0)
        return wrong("-j needs a number of pilots of 1 or more");
    if (command->maxMemoryMiB == 0)
        return wrong("--max-memory needs a number of MiB of 1 or more");
    if (!command->rank.empty()) {
        if (!command->task.empty() || !command->decisions.empty())
            return wrong("--rank DIR takes no task, document or decisions: it ranks DIR's "
                         "PILOT.json files");
        return std::nullopt;
    }
    if (command->task.empty() || command->documents.empty())
        return wrong(command->task.empty() ? "no task" : "no document to score");
    return std::nullopt;
}

// ---- The inputs shared by every pilot ----------------------------------------

struct Inputs {
    Task task;
    Route route;
    Course course; // resolved once, for every pilot
    std::vector<Decision> decisions;
    std::string decisionsPath;
    Stamps stamps; // without the document's
    // The latest modification time of the task, the route (and the
    // decisions file): with the document's, the sheet's date.
    std::int64_t modified = 0;
    // SOURCE_DATE_EPOCH, when set: the date of every output.
    std::optional<std::int64_t> sourceDate;
};

bool readInputs(const Command &command, Inputs *in, std::ostream &err) {
    std::string error;
    std::vector<std::string> warnings;
    TaskBytes read;
    if (!readTaskAndRoute(command.task, &in->task, &in->route, &warnings, &error, &read)) {
        err << error << "\n";
        return false;
    }
    for (const std::string &warning : warnings)
        err << warning << "\n";
    const Task &task = in->task;
    in->stamps.task = files::sha256Hex(read.task);
    in->stamps.route = files::sha256Hex(read.route);
    in->course = resolveCourse(in->task, in->route);
    in->stamps.version = NAVTRAK_JUDGE_VERSION;
    in->modified = files::latestModified({task.path, task.routePath});
    if (!command.decisions.empty()) {
        in->decisionsPath = command.decisions;
        const std::optional<std::string> bytes =
            files::readBounded(command.decisions, kMaxDecisionsBytes, &error);
        if (!bytes || !parseDecisions(command.decisions, *bytes, &in->decisions, &error)) {
            err << error << "\n";
            return false;
        }
        in->stamps.decisions = files::sha256Hex(*bytes);
        in->modified = std::max(in->modified, files::latestModified({command.decisions}));
    }
    return true;
}

// ---- One pilot, in a worker of their own -------------------------------------

struct Pilot {
    std::string path, name;
};

// What a worker says of its pilot: the console's lines, and PILOT.json
// when the pilot was judged (their files then wait in the work folder).
struct Report {
    bool judged = false;
    std::string out, err, json;
};

// Judges pilot into work/PILOT.json and work/PILOT.pdf.
Report judgePilot(const Pilot &pilot, const Inputs &in, const Texts &texts, const fs::path &work) {
    Report report;
    std::string error;
    const std::optional<std::string> bytes = files::readBounded(
        pilot.path, static_cast<std::size_t>(navtrak::kMaxDocumentBytes), &error);
    navtrak::Document document;
    if (!bytes || !navtrak::readDocumentBytes(*bytes, pilot.path, &document, &error)) {
        report.err = error + "\n";
        return report;
    }
    if (document.truncated)
        report.err +=
            pilot.path +
            ": warning: truncated document (cut short, as a crash leaves it), scored as "
            "far as it goes: " +
            (document.lastSecond < 0 ? std::string("no second recorded")
                                     : "last second s=" + std::to_string(document.lastSecond)) +
            "\n";
    PilotResult result = score(in.task, in.route, in.course, document, pilot.name);
    result.documentPath = pilot.path;
    for (const std::string &warning : result.warnings)
        report.err += pilot.path + ": warning: " + warning + "\n";
    if (!applyDecisions(&result, in.decisions, in.decisionsPath, &error)) {
        report.err += error + "\n";
        return report;
    }
    result.stamps = in.stamps;
    result.stamps.document = files::sha256Hex(*bytes);
    const std::int64_t date =
        in.sourceDate.value_or(std::max(in.modified, files::latestModified({pilot.path})));
    const std::string json = pilotJson(result, in.task.title, date);
    SheetOptions options;
    options.date = date;
    if (!writeSheet((work / (pilot.name + ".pdf")).string(), in.task, in.route, document, result,
                    texts, &error, options) ||
        !files::writeWhole((work / (pilot.name + ".json")).string(), json, &error)) {
        report.err += error + "\n";
        return report;
    }
    report.out = pilot.name + ": " + std::to_string(result.total) + "\n";
    report.json = json;
    report.judged = true;
    return report;
}

// The report as bytes through the worker's pipe: each field as its length
// in decimal, a newline, then its bytes.
std::string reportBytes(const Report &r) {
    std::string out;
    for (const std::string &field : {std::string(r.judged ? "1" : "0"), r.out, r.err, r.json})
        out += std::to_string(field.size()) + "\n" + field;
    return out;
}

bool parseReport(const std::string &bytes, Report *r) {
    std::string fields[4];
    std::size_t at = 0;
    for (std::string &field : fields) {
        const std::size_t newline = bytes.find('\n', at);
        if (newline == std::string::npos || newline == at || newline - at > 19)
            return false;
        std::size_t size = 0;
        for (std::size_t i = at; i < newline; ++i) {
            if (bytes[i] < '0' || bytes[i] > '9')
                return false;
            size = size * 10 + static_cast<std::size_t>(bytes[i] - '0');
        }
        if (size > bytes.size() - newline - 1)
            return false;
        field = bytes.substr(newline + 1, size);
        at = newline + 1 + size;
    }
    if (at != bytes.size())
        return false;
    r->judged = fields[0] == "1";
    r->out = std::move(fields[1]);
    r->err = std::move(fields[2]);
    r->json = std::move(fields[3]);
    return true;
}

// What a worker, forked from the judge, may take: maxMiB of address space
// more than it has when it starts, and kWorkerSeconds of processor time.
// Only the soft limits are set, so that a worker whose memory ran out can
// lift them again to say so. Under AddressSanitizer, whose shadow memory
// takes terabytes of address space, the memory limit is not set.
void limitWorker(unsigned maxMiB) {
#ifndef NAVTRAK_ADDRESS_SANITIZER
    rlimit memory{};
    if (::getrlimit(RLIMIT_AS, &memory) == 0) {
        unsigned long long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%llu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t wanted =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
            (static_cast<rlim_t>(maxMiB) << 20);
        if (memory.rlim_max == RLIM_INFINITY || wanted < memory.rlim_max) {
            memory.rlim_cur = wanted;
            ::setrlimit(RLIMIT_AS, &memory);
        }
    }
#else
    (void)maxMiB;
#endif
    rlimit cpu{};
    if (::getrlimit(RLIMIT_CPU, &cpu) == 0 &&
        (cpu.rlim_max == RLIM_INFINITY || kWorkerSeconds < cpu.rlim_max)) {
        cpu.rlim_cur = kWorkerSeconds;
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
}

void liftLimits() {
    for (const int resource : {RLIMIT_AS, RLIMIT_CPU}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(resource, &limit);
        }
    }
}

// judgePilot, whatever the document does: running out of memory or any
// other exception is the pilot's refusal.
Report judgeGuarded(const Pilot &pilot, const Inputs &in, const Texts &texts, const fs::path &work,
                    unsigned maxMiB) {
    try {
        return judgePilot(pilot, in, texts, work);
    } catch (const std::bad_alloc &) {
        liftLimits();
        Report report;
        report.err = pilot.path +
                     ": not judged: the document takes more memory than a pilot may (" +
                     std::to_string(maxMiB) + " MiB)\n";
        return report;
    } catch (const std::exception &e) {
        liftLimits();
        Report report;
        report.err = located(pilot.path, 0, std::string("not judged: ") + e.what()) + "\n";
        return report;
    }
}

bool writeAll(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int signal) { stopSignal = signal; }

// SIGINT, SIGTERM and SIGHUP noted rather than obeyed while workers run,
// so that the run can stop them and take its work folder away; the
// handlers before are put back at the end of the scope.
class StopSignals {
public:
    StopSignals() {
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &action, &saved_[i]);
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // In a worker: the signals do what they do by default.
    static void defaults() {
        for (const int signal : kSignals)
            std::signal(signal, SIG_DFL);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved_[std::size(kSignals)]{};
};

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::size_t pilot = 0;
    std::string received;
};

// Why a worker that said nothing ended.
std::string workerEnded(const Pilot &pilot, int status, unsigned maxMiB) {
    std::string why;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU)
            return pilot.path + ": not judged: the document took more than " +
                   std::to_string(kWorkerSeconds) + " s of processor time";
        const char *name = sigabbrev_np(signal);
        why = "stopped by signal " + std::to_string(signal) +
              (name ? std::string(" (SIG") + name + ")" : std::string());
        if (signal == SIGKILL || signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS)
            why += ", as when the document takes more memory than a pilot may (" +
                   std::to_string(maxMiB) + " MiB)";
    } else {
        why = "ended with status " + std::to_string(WEXITSTATUS(status)) + " without a word";
    }
    return pilot.path + ": not judged: the judge's worker for this document " + why;
}

// The number of processors this process may run on.
unsigned processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

// The workers at once: -j, or one per processor, as long as that many
// workers at their memory limit fit in the machine's memory; never more
// than there are pilots.
unsigned workersFor(const Command &command, std::size_t pilots) {
    unsigned jobs = command.jobs;
    if (jobs == 0) {
        jobs = processors();
        const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0) {
            const unsigned long long fit =
                static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size) /
                (static_cast<unsigned long long>(command.maxMemoryMiB) << 20);
            jobs = static_cast<unsigned>(std::clamp<unsigned long long>(fit, 1, jobs));
        }
    }
    return static_cast<unsigned>(std::clamp<std::size_t>(pilots, 1, jobs));
}

// Each pilot judged by a worker process forked for them, `jobs` at once;
// reports[i] is pilot i's. A worker that cannot be forked is done in this
// process instead. False when a stop signal came: the workers still
// running are killed, their pilots have no report.
bool judgeAll(const std::vector<Pilot> &pilots, const Inputs &in, const Texts &texts,
              const fs::path &work, unsigned jobs, unsigned maxMiB,
              std::vector<std::optional<Report>> *reports,
              const std::function<void(std::size_t)> &done) {
    const StopSignals signals;
    std::vector<Worker> running;
    std::size_t next = 0;
    auto finish = [&](Worker &w) {
        int status = 0;
        while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        Report report;
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0 && parseReport(w.received, &report))) {
            report = {};
            report.err = workerEnded(pilots[w.pilot], status, maxMiB) + "\n";
        }
        (*reports)[w.pilot] = std::move(report);
        ::close(w.fd);
        done(w.pilot);
    };
    while (next < pilots.size() || !running.empty()) {
        while (running.size() < jobs && next < pilots.size() && !stopSignal) {
            const std::size_t i = next++;
            int fds[2];
            const pid_t pid = ::pipe2(fds, O_CLOEXEC) == 0 ? ::fork() : -1;
            if (pid == 0) {
                ::close(fds[0]);
                StopSignals::defaults();
                limitWorker(maxMiB);
                const Report report = judgeGuarded(pilots[i], in, texts, work, maxMiB);
                _exit(writeAll(fds[1], reportBytes(report)) ? 0 : 1);
            }
            if (pid < 0) {
                // No worker to be had: judged here, without a limit of its own.
                if (fds[0] >= 0) {
                    ::close(fds[0]);
                    ::close(fds[1]);
                }
                (*reports)[i] = judgeGuarded(pilots[i], in, texts, work, maxMiB);
                done(i);
                continue;
            }
            ::close(fds[1]);
            running.push_back({pid, fds[0], i, {}});
        }
        if (stopSignal) {
            for (Worker &w : running) {
                ::kill(w.pid, SIGKILL);
                while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                ::close(w.fd);
            }
            return false;
        }
        if (running.empty())
            continue;
        std::vector<pollfd> polled;
        for (const Worker &w : running)
            polled.push_back({w.fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) < 0)
            continue; // EINTR: a signal, seen above
        for (std::size_t k = running.size(); k-- > 0;) {
            if (!polled[k].revents)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(running[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                running[k].received.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                finish(running[k]);
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
    }
    return true;
}

// ---- The folder --------------------------------------------------------------

// An exclusive lock on folder for as long as the descriptor is open; -1 and
// a message when another run holds it or the folder cannot be opened.
int lockFolder(const fs::path &folder, std::string *error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = folder.string() + ": cannot open the folder (" + std::strerror(errno) + ")";
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        *error = folder.string() +
                 (why == EWOULDBLOCK
                      ? ": another navtrak-judge run is writing into this "
                        "folder; wait for it to end, or write elsewhere (-o DIR)"
                      : ": cannot lock the folder (" + std::string(std::strerror(why)) + ")");
        return -1;
    }
    return fd;
}

class FolderLock {
public:
    explicit FolderLock(int fd) : fd_(fd) {}
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int fd_;
};

// The run's own hidden folder inside DIR, where the workers write and the
// ranking is made; taken away, with whatever a failed worker left in it, at
// the end of the scope.
class WorkFolder {
public:
    explicit WorkFolder(const fs::path &folder) {
        std::string name = (folder / ".navtrak-judge-XXXXXX").string();
        if (::mkdtemp(name.data()))
            path_ = name;
        else
            error_ = errno;
    }
    ~WorkFolder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    const fs::path &path() const { return path_; }
    int error() const { return error_; }

private:
    fs::path path_;
    int error_ = 0;
};

// Moves name from the work folder into folder. False with a message.
bool moveIn(const fs::path &work, const fs::path &folder, const std::string &name,
            std::string *error) {
    if (std::rename((work / name).c_str(), (folder / name).c_str()) == 0)
        return true;
    *error = (folder / name).string() + ": cannot write the file (" + std::strerror(errno) + ")";
    return false;
}

// The ranking's files, as this run names them.
std::vector<std::string> rankingFiles() {
    return {std::string(kRankingName) + ".csv", std::string(kRankingName) + ".xlsx",
            std::string(kRankingName) + ".pdf"};
}

// Writes the ranking's files into work, then moves them into folder.
bool writeRankingFiles(const Ranking &ranking, const Texts &texts, const fs::path &work,
                       const fs::path &folder, std::set<std::string> *written, std::string *error) {
    const std::vector<std::string> names = rankingFiles();
    if (!files::writeWhole((work / names[0]).string(), resultsCsv(ranking, texts), error) ||
        !writeResultsXlsx((work / names[1]).string(), ranking, texts, error) ||
        !writeRanking((work / names[2]).string(), ranking, texts, error))
        return false;
    for (const std::string &name : names) {
        if (!moveIn(work, folder, name, error))
            return false;
        written->insert(name);
    }
    return true;
}

// Names every sheet, JSON and ranking file in folder that this run did not
// write: an earlier run's, which nobody should take for part of this one.
// Nothing is deleted.
void warnStale(const fs::path &folder, const std::set<std::string> &written, bool ranked,
               std::ostream &err) {
    std::vector<std::string> stale;
    std::error_code ec;
    const std::vector<std::string> ranking = rankingFiles();
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        std::error_code kind;
        if (name.starts_with(".") || !entry.is_regular_file(kind) || written.count(name))
            continue;
        if (std::find(ranking.begin(), ranking.end(), name) != ranking.end() ||
            extension == ".json" || extension == ".pdf")
            stale.push_back(name);
    }
    std::sort(stale.begin(), stale.end());
    for (const std::string &name : stale) {
        const bool isRanking = std::find(ranking.begin(), ranking.end(), name) != ranking.end();
        err << (folder / name).string() << ": warning: "
            << (isRanking ? (ranked ? "an earlier run's ranking file, not this run's"
                                    : "an earlier run's ranking; this run ranked no pilot")
                          : "not written by this run (an earlier run's?); not part of this "
                            "ranking")
            << "\n";
    }
}

bool makeFolder(const fs::path &folder, std::string *error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        *error = folder.string() + ": cannot create the folder (" + ec.message() + ")";
        return false;
    }
    return true;
}

// ---- --rank DIR --------------------------------------------------------------

int rankFolder(const Command &command, std::ostream &out, std::ostream &err) {
    const fs::path folder(command.rank);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        err << folder.string() << ": no such folder\n";
        return 1;
    }
    std::string error;
    const int lock = lockFolder(folder, &error);
    if (lock < 0) {
        err << error << "\n";
        return 1;
    }
    const FolderLock locked(lock);
    std::vector<std::string> paths;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        const fs::path &p = entry.path();
        std::error_code kind;
        if (p.extension() == ".json" && !p.filename().string().starts_with(".") &&
            entry.is_regular_file(kind))
            paths.push_back(p.string());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Judged> pilots;
    for (const std::string &path : paths) {
        Judged judged;
        const std::optional<std::string> bytes =
            files::readBounded(path, kMaxPilotJsonBytes, &error);
        if (!bytes || !readJudged(path, *bytes, &judged, &error)) {
            err << error << "\n";
            return 1;
        }
        if (judged.row.pilot != fs::path(path).stem().string()) {
            err << path << ": the result of pilot " << judged.row.pilot
                << ", not of the pilot its name says\n";
            return 1;
        }
        pilots.push_back(std::move(judged));
    }
    if (pilots.empty()) {
        err << folder.string() << ": no PILOT.json to rank\n";
        return 1;
    }
    Ranking ranking;
    if (!makeRanking(std::move(pilots), paths, &ranking, &error)) {
        err << error << "\n";
        return 1;
    }
    const WorkFolder work(folder);
    std::set<std::string> written;
    if (work.path().empty()) {
        err << folder.string() << ": cannot write in the folder (" << std::strerror(work.error())
            << ")\n";
        return 1;
    }
    if (!writeRankingFiles(ranking, *command.texts, work.path(), folder, &written, &error)) {
        err << error << "\n";
        return 1;
    }
    for (const RankRow &row : ranking.rows) {
        written.insert(row.pilot + ".json");
        written.insert(row.pilot + ".pdf");
        if (!fs::exists(folder / (row.pilot + ".pdf"), ec))
            err << (folder / (row.pilot + ".json")).string() << ": warning: ranked, but its sheet "
                << row.pilot << ".pdf is not in the folder\n";
        out << row.pilot << ": " << row.total << "\n";
    }
    warnStale(folder, written, true, err);
    return 0;
}

} // namespace

int runJudge(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    Command command;
    if (const std::optional<int> status = parseCommand(args, &command, out, err))
        return *status;
    if (!command.rank.empty())
        return rankFolder(command, out, err);

    Inputs in;
    std::string why;
    if (!files::sourceDateEpoch(&in.sourceDate, &why)) {
        err << "navtrak-judge: " << why << "\n";
        return 2;
    }
    if (!readInputs(command, &in, err))
        return 1;

    int status = 0;
    // The pilots' names first: two documents of one name are both refused,
    // as is a name the ranking's files take.
    std::vector<Pilot> pilots;
    std::vector<std::optional<std::string>> names;
    std::map<std::string, std::size_t> named;
    for (const std::string &path : command.documents) {
        names.push_back(pilotName(path));
        if (names.back())
            ++named[*names.back()];
    }
    std::vector<std::string> refusals(command.documents.size());
    for (std::size_t i = 0; i < command.documents.size(); ++i) {
        const std::string &path = command.documents[i];
        if (!names[i])
            refusals[i] = path + ": no pilot name can be made of the file name";
        else if (named[*names[i]] > 1)
            refusals[i] = path + ": pilot " + *names[i] + " is named by " +
                          std::to_string(named[*names[i]]) + " documents; none of them is scored";
        else if (*names[i] == kRankingName)
            refusals[i] = path + ": the pilot name " + kRankingName + " is the ranking's";
    }

    std::string error;
    std::vector<std::string> known;
    for (const std::optional<std::string> &name : names)
        if (name)
            known.push_back(*name);
    if (!checkDecisionPilots(in.decisions, known, in.decisionsPath, &error)) {
        err << error << "\n";
        return 1;
    }

    const fs::path folder(command.output);
    if (!makeFolder(folder, &error)) {
        err << error << "\n";
        return 1;
    }
    const int lock = lockFolder(folder, &error);
    if (lock < 0) {
        err << error << "\n";
        return 1;
    }
    const FolderLock locked(lock);
    const WorkFolder work(folder);
    if (work.path().empty()) {
        err << folder.string() << ": cannot write in the folder (" << std::strerror(work.error())
            << ")\n";
        return 1;
    }
    // The fonts are found once, here, and every worker starts with them.
    prepareFonts();

    std::vector<std::size_t> judgedIndex; // pilots[k] is document judgedIndex[k]
    for (std::size_t i = 0; i < command.documents.size(); ++i)
        if (refusals[i].empty()) {
            pilots.push_back({command.documents[i], *names[i]});
            judgedIndex.push_back(i);
        }
    std::vector<std::optional<Report>> reports(pilots.size());
    std::set<std::string> written;
    std::vector<Judged> judged;
    std::vector<std::string> judgedPaths;
    // Each document's lines on the console in the order of the command
    // line, whatever order the workers end in.
    std::size_t printed = 0, nextPilot = 0;
    auto flush = [&]() {
        while (printed < command.documents.size()) {
            if (!refusals[printed].empty()) {
                err << refusals[printed] << "\n";
                status = 1;
                ++printed;
                continue;
            }
            if (!reports[nextPilot])
                return;
            const Report &r = *reports[nextPilot];
            err << r.err;
            out << r.out;
            ++nextPilot;
            ++printed;
        }
    };
    auto done = [&](std::size_t k) {
        Report &r = *reports[k];
        const Pilot &pilot = pilots[k];
        if (r.judged) {
            // The sheet first: a PILOT.json in the folder always has its sheet.
            std::string moved;
            Judged j;
            const bool sheet = moveIn(work.path(), folder, pilot.name + ".pdf", &moved);
            if (!sheet || !moveIn(work.path(), folder, pilot.name + ".json", &moved)) {
                // The sheet this run moved in goes, not what stood in its way.
                std::error_code ignored;
                if (sheet)
                    fs::remove(folder / (pilot.name + ".pdf"), ignored);
                r = {false, "", r.err + moved + "\n", ""};
            } else if (!readJudged((folder / (pilot.name + ".json")).string(), r.json, &j,
                                   &moved)) {
                r = {false, "", r.err + moved + "\n", ""};
            } else {
                written.insert(pilot.name + ".pdf");
                written.insert(pilot.name + ".json");
                judged.push_back(std::move(j));
                judgedPaths.push_back((folder / (pilot.name + ".json")).string());
            }
        }
        if (!r.judged)
            status = 1;
        flush();
    };
    if (!judgeAll(pilots, in, *command.texts, work.path(), workersFor(command, pilots.size()),
                  command.maxMemoryMiB, &reports, done)) {
        err << "navtrak-judge: stopped by signal " << stopSignal
            << "; the pilots judged so far are in " << folder.string() << ", without a ranking\n";
        return 128 + stopSignal;
    }
    flush();

    // The ranking of the pilots judged in this run, written once at the end.
    bool ranked = false;
    if (!judged.empty()) {
        Ranking ranking;
        if (!makeRanking(std::move(judged), judgedPaths, &ranking, &error) ||
            !writeRankingFiles(ranking, *command.texts, work.path(), folder, &written, &error)) {
            err << error << "\n";
            status = 1;
        } else {
            ranked = true;
        }
    } else {
        status = 1;
    }
    warnStale(folder, written, ranked, err);
    return status;
}

} // namespace judge
