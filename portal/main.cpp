// navtrak-portal: the competition portal, where pilots hand in and judges
// decide.
//
//   navtrak-portal [--db URL] [--listen HOST:PORT] [--data DIR]
//   navtrak-portal add-organiser NAME     # prints a one-time password
//   navtrak-portal backup FILE            # a consistent copy of the SQLite database
//   navtrak-portal demo --task T --route R --pilot NAME=DOC...
//                                         # the sample event, handed in, then served
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include "competition.h"
#include "document.h"
#include "files.h"
#include "picture.h"
#include "route.h"
#include "secrets.h"
#include "server.h"
#include "sheet.h"
#include "store.h"
#include "task.h"

namespace {

namespace fs = std::filesystem;
using portal::competition::Competition;

// The request threads, the signal waiter and the main thread can all reach logLine. The lock keeps
// one line's write and its flush together as a single step.
std::mutex logMutex;

// One line on standard error, stamped in UTC; the journal keeps it.
void logLine(const std::string &line) {
    // The stamp is made before the lock is taken, so the lock covers the output alone. Two lines
    // logged at the same moment may therefore land in the other order than their stamps.
    const std::string stamp = files::isoDate(portal::competition::systemClock());
    std::lock_guard<std::mutex> lock(logMutex);
    std::fprintf(stderr, "%s %s\n", stamp.c_str(), line.c_str());
    std::fflush(stderr);
}

// The initial values are the options' defaults: parsing writes a field when its option is given
// and leaves it otherwise. An empty db stands for portal.db in the data folder (openStore), an
// empty assets for a search (assetsFolder).
struct Config {
    std::string db, listen = "127.0.0.1:8080", data = "./portal-data", assets;
    bool behindTlsProxy = false;
    int threads = 8;
};

// The folder of templates/ and static/: --assets, or where cmake --install
// put them beside the program, or the source tree of a build.
std::string assetsFolder(const std::string &given, const char *argv0) {
    // A folder named by the user is taken as it is, without looking for templates/ in it.
    if (!given.empty())
        return given;
    // The error_code form does not throw where /proc is not there to read; the folder in argv[0]
    // is used then. Otherwise the link leads to the real program, however it was started.
    std::error_code ec;
    const fs::path self = fs::canonical("/proc/self/exe", ec);
    // For /usr/bin/navtrak-portal this is /usr/bin/../share/navtrak/portal, which lexically_normal
    // shortens to /usr/share/navtrak/portal.
    const fs::path installed = (ec ? fs::path(argv0).parent_path() : self.parent_path()) / ".." /
                               "share" / "navtrak" / "portal";
    // With an error_code, is_directory answers false on a failure too, so whatever goes wrong here
    // ends at the source tree's folder, a path fixed when the program was built.
    if (fs::is_directory(installed / "templates", ec))
        return installed.lexically_normal().string();
    return NAVTRAK_PORTAL_SOURCE_ASSETS;
}

// Splits HOST:PORT, and returns false when the host is empty, the colon is missing or the port is
// no number up to 65535. "[::1]:8080" gives "::1" and 8080. *host may have been written even when
// the answer is false.
bool splitListen(const std::string &listen, std::string *host, int *port) {
    // The last colon, since an IPv6 host has colons of its own.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    *host = listen.substr(0, colon);
    // The brackets belong to the notation, not to the address; serve puts them back when it prints
    // a URL.
    if (host->size() > 2 && host->front() == '[' && host->back() == ']')
        *host = host->substr(1, host->size() - 2);
    // At most five digits and nothing else, checked before stoi: the largest value it can meet is
    // 99999, so it neither throws nor overflows, and the signs and spaces it would accept are
    // turned away.
    const std::string digits = listen.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *port = std::stoi(digits);
    // Port 0 passes as well, which is why serve asks the server for its port instead of printing
    // this one.
    return *port <= 65535;
}

// The data folder, private to the portal's user, and its work folder for
// the sheets being drawn, emptied of what a killed process left there.
bool prepareData(const std::string &data, fs::path *work) {
    // create_directories reports no error for a folder that is there already, so a second start
    // passes here like the first.
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec || !fs::is_directory(data)) {
        std::cerr << "navtrak-portal: --data " << data << ": cannot create the folder\n";
        return false;
    }
    // The umask set in main shapes only what is created from then on; chmod also narrows a folder
    // that existed before with wider rights.
    chmod(data.c_str(), 0700);
    *work = fs::path(data) / "work";
    fs::create_directories(*work, ec);
    chmod(work->c_str(), 0700);
    // rfind with position 0 tests for a beginning: names that start with draw- go, and names with
    // .tmp anywhere in them; other entries stay. If the folder cannot be read, the iterator is
    // empty and the loop does nothing.
    for (const auto &entry : fs::directory_iterator(*work, ec))
        if (entry.path().filename().string().rfind("draw-", 0) == 0 ||
            entry.path().filename().string().find(".tmp") != std::string::npos)
            fs::remove(entry.path(), ec);
    return true;
}

// Prints the reason itself and returns null on failure, so callers test the pointer and leave with
// status 1. The caller owns the store.
std::unique_ptr<portal::store::Store> openStore(const Config &config, int connections) {
    // With --data /srv/portal and no --db this is sqlite:/srv/portal/portal.db.
    const std::string url =
        config.db.empty() ? "sqlite:" + (fs::path(config.data) / "portal.db").string() : config.db;
    std::string error;
    const std::optional<portal::store::Location> location =
        portal::store::parseLocation(url, &error);
    if (!location) {
        std::cerr << "navtrak-portal: " << error << "\n";
        return nullptr;
    }
    std::unique_ptr<portal::store::Store> store =
        portal::store::Store::open(*location, connections, &error);
    if (!store)
        std::cerr << "navtrak-portal: " << error << "\n";
    return store;
}

// What the demo command was given: task and route are paths of files, read by seedDemo.
struct Demo {
    std::string task, route;
    std::vector<std::string> pilots; // NAME=DOCUMENT
};

// The sample event on an empty database: an organiser and a judge, the
// event, its pilots with their documents handed in, the window closed and
// the results published. Prints what a newcomer needs.
bool seedDemo(Competition &competition, portal::store::Store &store, const Demo &demo,
              const std::string &base) {
    using namespace portal::competition;
    // A single account is enough to count as made, so the same demo command can be run again: it
    // skips the seeding and serves what is there.
    const bool empty = store.read([](portal::store::Db &db) { return db.accounts().empty(); });
    if (!empty) {
        std::cout << "The demo's database has its event already; its passwords and links "
                     "were printed when it was made.\n";
        return true;
    }
    std::string error;
    // The route is read only if the task could be, so error holds the message of the first file
    // that failed.
    const auto task = files::readBounded(demo.task, judge::kMaxTaskBytes, &error);
    const auto route =
        task ? files::readBounded(demo.route, judge::kMaxRouteBytes, &error) : std::nullopt;
    if (!task || !route) {
        std::cerr << "navtrak-portal: " << error << "\n";
        return false;
    }
    try {
        // A null actor: on an empty database there is nobody yet who could add the first account.
        // add-organiser does the same.
        const std::string organiserPassword =
            competition.addAccount(nullptr, "organiser", portal::store::Role::Organiser);
        // addAccount hands back the password, while the Actor needs the account's id, so the row
        // is looked up by its name.
        const auto organiserRow =
            store.read([](portal::store::Db &db) { return db.accountByName("organiser"); });
        const Actor organiser{organiserRow->id, "organiser", portal::store::Role::Organiser, false};
        const std::string judgePassword =
            competition.addAccount(&organiser, "judge", portal::store::Role::Judge);
        // The window opened an hour ago (3600 s), so documents can be handed in at once. It would
        // close in a day (86400 s), but closeNow ends it below; the protest deadline is a week
        // away (604800 s).
        const std::int64_t now = systemClock();
        NewEvent e;
        e.taskBytes = *task;
        e.routeBytes = *route;
        e.opensAt = now - 3600;
        e.closesAt = now + 86400;
        e.protestDeadline = now + 7 * 86400;
        const std::int64_t event = competition.createEvent(organiser, e);
        competition.addJudge(organiser, event, "judge");
        competition.openEvent(organiser, event);
        std::vector<NewPilot> pilots;
        std::vector<std::string> documents;
        for (const std::string &p : demo.pilots) {
            // The first = divides: Ana=out/a=1.json is the pilot Ana with the document
            // out/a=1.json. A path may hold the sign, a name cannot.
            const auto eq = p.find('=');
            if (eq == std::string::npos) {
                std::cerr << "navtrak-portal: --pilot " << p << ": expected NAME=DOCUMENT\n";
                return false;
            }
            pilots.push_back({p.substr(0, eq), "", ""});
            documents.push_back(p.substr(eq + 1));
        }
        const std::vector<PilotLink> links = competition.addPilots(organiser, event, pilots);
        // links[i] is paired with documents[i]: both follow the order of the --pilot options, so
        // pilots and documents must be filled in step.
        for (std::size_t i = 0; i < links.size(); ++i) {
            const auto bytes = files::readBounded(
                documents[i], static_cast<std::size_t>(navtrak::kMaxDocumentBytes), &error);
            if (!bytes) {
                std::cerr << "navtrak-portal: " << error << "\n";
                return false;
            }
            competition.handIn(links[i].token, *bytes);
        }
        competition.closeNow(organiser, event);
        competition.publish(organiser, event);
        // The schema has columns for hashes of passwords and links, not for the plain text, so
        // this output is where a newcomer gets them.
        std::cout << "The sample event, its " << links.size()
                  << " pilots handed in, results published:\n  " << base << "/events/" << event
                  << "\n  " << base << "/events/" << event << "/live\n"
                  << "Log in at " << base << "/login (each password is for once: "
                  << "you choose your own next):\n  organiser  " << organiserPassword
                  << "\n  judge      " << judgePassword << "\nThe pilots' hand-in links:\n";
        for (const PilotLink &l : links)
            std::cout << "  " << l.name << "  " << base << "/p/" << l.token << "\n";
        std::cout.flush();
    } catch (const Refused &r) {
        // A refusal by any step above ends the demo here with its reason; the steps taken before
        // it are not undone by this function.
        std::cerr << "navtrak-portal: demo: " << r.what() << "\n";
        return false;
    }
    return true;
}

// Runs the portal until a signal stops it. Returns 2 for an unusable --listen, 1 for a failed
// start or run, 0 after an orderly stop. The store, the competition and the server are built in
// that order because each is handed the one before, and they go in reverse.
int serve(const Config &config, const char *argv0, const Demo *demo) {
    std::string host;
    int port = 0;
    if (!splitListen(config.listen, &host, &port)) {
        std::cerr << "navtrak-portal: --listen " << config.listen << ": expected HOST:PORT\n";
        return 2;
    }
    fs::path work;
    if (!prepareData(config.data, &work))
        return 1;
    // Before any thread: every later thread blocks the signals, which the
    // waiting thread below takes.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    // A signal that comes during the start stays pending until sigwait takes it, so it does not
    // cut recovery or seeding short.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    // Two connections more than there are request threads: 10 with the default of 8.
    std::unique_ptr<portal::store::Store> store = openStore(config, config.threads + 2);
    if (!store)
        return 1;
    portal::competition::Settings settings;
    settings.workFolder = work;
    settings.log = logLine;
    Competition competition(*store, settings);
    judge::prepareFonts();

    const std::string assets = assetsFolder(config.assets, argv0);
    portal::web::Options options;
    options.host = host;
    options.port = port;
    options.behindTlsProxy = config.behindTlsProxy;
    options.templatesFolder = (fs::path(assets) / "templates").string();
    options.staticFolder = (fs::path(assets) / "static").string();
    options.threads = config.threads;
    options.log = logLine;
    portal::web::Server server(competition, options);
    std::string error;
    if (!server.prepare(&error)) {
        std::cerr << "navtrak-portal: " << error << "\n";
        return 1;
    }
    // What a killed process left: hand-ins kept but not scored, results
    // older than a decision, final results missing a correction.
    const portal::competition::RecoveryReport report = competition.recover();
    // Nothing is logged when there was nothing to recover.
    if (report.scored + report.rescored + report.revisions + report.failed > 0)
        logLine("at start: " + std::to_string(report.scored) + " hand-ins scored, " +
                std::to_string(report.rescored) + " scored again with their decisions, " +
                std::to_string(report.revisions) + " revisions made, " +
                std::to_string(report.failed) + " failed");
    const std::string base = "http://" +
                             (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                             std::to_string(server.port());
    if (demo && !seedDemo(competition, *store, *demo, base))
        return 1;
    // The line a script or a test waits for.
    std::cout << "navtrak-portal: listening on " << base << std::endl;
    logLine("navtrak-portal " + Competition::judgeVersion() + " on " + store->location().shown +
            ", listening on " + base);

    // sigwait turns the signal into an ordinary return in an ordinary thread, where locking and
    // logging are allowed, as they would not be in a signal handler.
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopping, &signal);
        logLine("stopping");
        server.stop();
    });
    const bool ok = server.run();
    // The waiter is still in sigwait when the server failed by itself.
    if (waiter.joinable()) {
        // A thread not yet joined is joinable even when it has ended, so this runs after an
        // orderly stop as well. The waiter blocks SIGTERM, so the signal either ends its sigwait
        // or goes with the thread. Without the join, destroying the std::thread would end the
        // program.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    // Comes after run has returned and the waiter is joined.
    picture::releaseFonts();
    return ok ? 0 : 1;
}

} // namespace

// The order matters: the umask before any file is made, the random source before any password,
// then the options, then one command. With no subcommand the portal is served.
int main(int argc, char **argv) {
    // The database, its copies and the sheets being drawn hold password
    // hashes and pilots' documents: the portal's user alone reads them.
    umask(0077);
    if (!portal::secrets::start()) {
        std::cerr << "navtrak-portal: libsodium cannot start (no source of randomness)\n";
        return 1;
    }
    CLI::App app{"navtrak-portal: the competition portal, where pilots hand in and judges decide"};
    // Lets --data and --db also stand after a subcommand, as in "backup FILE --data DIR".
    // Subcommands take this setting over when they are created, so it must come before them.
    app.fallthrough();
    Config config;
    app.add_option("--db", config.db,
                   "the database: sqlite:FILE (default sqlite:DATA/portal.db) or "
                   "postgresql://USER@HOST/NAME");
    app.add_option("--listen", config.listen, "HOST:PORT to listen on (default 127.0.0.1:8080)");
    app.add_option("--data", config.data, "the portal's folder (default ./portal-data)");
    app.add_option("--assets", config.assets, "the folder of templates/ and static/");
    app.add_flag("--behind-tls-proxy", config.behindTlsProxy,
                 "served through a TLS proxy: Secure cookies, the client from X-Forwarded-For");
    app.add_option("--threads", config.threads, "requests served at once (default 8)")
        ->check(CLI::Range(2, 256));

    CLI::App *addOrganiser = app.add_subcommand("add-organiser", "add an organiser's account");
    std::string name;
    addOrganiser->add_option("NAME", name, "the organiser's name")->required();
    CLI::App *backup = app.add_subcommand("backup", "a consistent copy of the SQLite database");
    std::string backupFile;
    backup->add_option("FILE", backupFile, "the copy, a new file")->required();
    CLI::App *demoCommand =
        app.add_subcommand("demo", "make the sample event on an empty database, then serve it");
    Demo demo;
    demoCommand->add_option("--task", demo.task, "the task")->required();
    demoCommand->add_option("--route", demo.route, "the route")->required();
    demoCommand->add_option("--pilot", demo.pilots, "a pilot and their document, NAME=DOC")
        ->required();
    // None or one subcommand; the required options of a subcommand count only when it is used.
    app.require_subcommand(0, 1);
    // The macro returns from main by itself on --help and on wrong arguments.
    CLI11_PARSE(app, argc, argv);

    if (*addOrganiser) {
        fs::path work;
        if (!prepareData(config.data, &work))
            return 1;
        // One connection is enough: this command does its work in a single thread.
        auto store = openStore(config, 1);
        if (!store)
            return 1;
        portal::competition::Settings settings;
        settings.workFolder = work;
        Competition competition(*store, settings);
        try {
            const std::string password =
                competition.addAccount(nullptr, name, portal::store::Role::Organiser);
            std::cout << "organiser " << name << ": one-time password " << password
                      << "\n(log in with it once, then choose your own)\n";
        } catch (const portal::competition::Refused &r) {
            std::cerr << "navtrak-portal: add-organiser: " << r.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (*backup) {
        // A copy of a database that is there: never a new, empty one.
        const fs::path file = fs::path(config.data) / "portal.db";
        // Tested only for the default place; a database named with --db is left to openStore.
        if (config.db.empty() && !fs::exists(file)) {
            std::cerr << "navtrak-portal: backup: " << file.string() << ": no database there\n";
            return 1;
        }
        if (fs::exists(backupFile)) {
            std::cerr << "navtrak-portal: backup: " << backupFile
                      << ": exists already (a backup never overwrites a file)\n";
            return 1;
        }
        auto store = openStore(config, 1);
        if (!store)
            return 1;
        std::string error;
        if (!store->backup(backupFile, &error)) {
            std::cerr << "navtrak-portal: backup: " << error << "\n";
            return 1;
        }
        std::cout << "navtrak-portal: backup in " << backupFile << "\n";
        return 0;
    }
    // A null demo means plain serving.
    return serve(config, argv[0], *demoCommand ? &demo : nullptr);
}
