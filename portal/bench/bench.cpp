// navtrak-portal-bench: the portal's speed, measured against a real
// navtrak-portal that the bench starts on 127.0.0.1 (and a free port) for
// each database, with bounded requests, each goal printed beside its
// figure:
//
// - a three-hour document handed in, to its score and its sheet (goal 1 s);
// - the ranking page of an event of 200 pilots (goal 50 ms);
// - hand-ins per second with 50 pilots handing in at once, and the failed
//   requests among them (goal none).
//
//   navtrak-portal-bench --portal BIN --fly BIN [--backend sqlite|postgresql]...
//                        [--pilots 200] [--at-once 50] [--each 4]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "postgres.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds as a double, so that requests shorter than one millisecond still show a figure. The
// clock is the steady one, which a change of the system time during a run does not move.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads the bytes as they are, with no change of line ends. A file that cannot be opened gives an
// empty string and no error, so a caller that needs the file has to notice that itself.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs argv, its standard output read whole; the child dies with us.
std::string run(const std::vector<std::string> &argv) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], 1);
        close(out[0]);
        // execv wants an array of char pointers ended by a null pointer. The pointers lead into
        // the strings of argv, which stay in place until the program is replaced.
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit leaves without flushing the stdio buffers that fork
        // copied from the parent, so nothing is printed twice. The parent sees status 127 and
        // throws.
        _exit(127);
    }
    // The parent has to drop its own copy of the write end: as long as one is open, the read loop
    // below would not see the end of the output and would wait forever.
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    // Waited for after the output is read to its end. The other way round, a child that filled the
    // pipe would block on its write while the parent blocked here.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return text;
}

// A navtrak-portal of the bench's own, on loopback.
struct Portal {
    // Above 0 while a child is running, and -1 before start() and after stop(), which makes a
    // second stop() do nothing.
    pid_t pid = -1;
    int port = 0;

    // Starts the portal and returns once it has printed its address, so that the caller can
    // connect at once. Port 0 in --listen lets the system choose a free port, and the number is
    // read back from the line the portal prints.
    void start(const std::string &binary, const std::string &db, const std::string &data) {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            // stop() is the ordinary end. This covers a bench that is killed before it gets there,
            // which would otherwise leave a portal running.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            // Standard error goes to a file beside the data folder, "data-sqlite-log" for
            // "data-sqlite". bench() reads it back when hand-ins have failed, and it is emptied at
            // each start.
            const std::string log = data + "-log";
            const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            close(out[0]);
            execl(binary.c_str(), binary.c_str(), "--db", db.c_str(), "--data", data.c_str(),
                  "--listen", "127.0.0.1:0", "--threads", "16", static_cast<char *>(nullptr));
            _exit(127);
        }
        // With the parent's write end closed, a portal that exits before it prints its address
        // ends the pipe. The loop below then stops, port is still 0, and start() throws instead of
        // hanging.
        close(out[1]);
        std::string line;
        char c;
        // One byte at a time, so that each line is tested as soon as its newline arrives. Lines
        // without the address are dropped and the reading goes on.
        while (read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            std::smatch m;
            if (std::regex_search(line, m,
                                  std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"))) {
                port = std::stoi(m[1]);
                break;
            }
            line.clear();
        }
        close(out[0]);
        if (port == 0)
            throw std::runtime_error("navtrak-portal did not start; see " + data + "-log");
    }

    // Asks the portal to end and waits until it has, so its process is gone when this returns.
    // bench() calls it at its end, and the destructor calls it again for the case where an
    // exception left bench() early.
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }
    ~Portal() { stop(); }
};

// A browser's HTTP side: cookies, and each form's CSRF token from its page.
class Session {
public:
    explicit Session(int port) : client_("127.0.0.1", port) {
        // Two minutes for a read or a write, so that a hand-in which waits long behind many others
        // is measured as slow and not counted as failed.
        client_.set_read_timeout(120);
        client_.set_write_timeout(120);
    }

    httplib::Result get(const std::string &path) { return keep(client_.Get(path, headers())); }
    httplib::Result post(const std::string &path, const httplib::Params &form) {
        return keep(client_.Post(path, headers(), form));
    }
    httplib::Result upload(const std::string &path, const httplib::MultipartFormDataItems &items) {
        return keep(client_.Post(path, headers(), items));
    }

    // Finds the value of a hidden field by its name. It depends on the value attribute following
    // the name directly, as in name="csrf" value="abc", which gives abc. A page without such a
    // field gives an empty string.
    static std::string csrf(const std::string &page, const std::string &name = "csrf") {
        std::smatch m;
        const std::regex r("name=\"" + name + "\" value=\"([^\"]+)\"");
        return std::regex_search(page, m, r) ? m[1].str() : "";
    }

private:
    // Joins the stored cookies into one header: a=1 and b=2 become "a=1; b=2". With no cookies the
    // header is left out.
    httplib::Headers headers() const {
        std::string cookie;
        for (const auto &[name, value] : cookies_)
            cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
        return cookie.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", cookie}};
    }
    // Every answer passes through here, so a cookie set by one request goes out with the next. A
    // request that got no answer has no headers to read and is handed back unchanged.
    httplib::Result keep(httplib::Result result) {
        if (result)
            for (std::size_t i = 0; i < result->get_header_value_count("Set-Cookie"); ++i) {
                const std::string c = result->get_header_value("Set-Cookie", i);
                // Keeps the name and the value and drops the attributes. In "sid=abc; Path=/" the
                // '=' is at 3 and the ';' at 7, so the value is the 3 characters from 4: abc.
                // Without a ';' the length becomes huge and substr stops at the end of the text.
                const auto eq = c.find('='), semi = c.find(';');
                cookies_[c.substr(0, eq)] = c.substr(eq + 1, semi - eq - 1);
            }
        return result;
    }

    httplib::Client client_;
    std::map<std::string, std::string> cookies_;
};

// A time relative to now in the form of a date and time field, in UTC and cut to the minute. This
// is the 16-character form that parseTime in the competition code reads.
std::string utc(long secondsFromNow) {
    const std::time_t t = std::time(nullptr) + secondsFromNow;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &tm);
    return text;
}

// Turns an unexpected status, or no answer at all, into an exception naming the step. A 303 is the
// success of a form here, since the client does not follow redirects unless told to.
int must(const httplib::Result &r, int status, const std::string &what) {
    if (!r || r->status != status)
        throw std::runtime_error(what + ": " + (r ? std::to_string(r->status) : "no answer"));
    return r->status;
}

// An event of the sample rally, open, with pilots; their links' tokens.
std::vector<std::string> sampleEvent(Session &organiser, const std::string &root, int pilots,
                                     std::int64_t *eventId) {
    // The first request gives the form's CSRF token, and its session cookies go with the upload.
    // The title is left empty, for which Competition::createEvent takes the one in the task.
    auto page = organiser.get("/events/new");
    httplib::MultipartFormDataItems items = {
        {"csrf", Session::csrf(page->body), "", ""},
        {"title", "", "", ""},
        {"lang", "fr", "", ""},
        {"opens", utc(-3600), "", ""},
        {"closes", utc(86400), "", ""},
        {"deadline", utc(2 * 86400), "", ""},
        {"task", slurp(root + "/flights/rally-task.toml"), "rally-task.toml", "application/toml"},
        {"route", slurp(root + "/flights/rally-route.kml"), "rally-route.kml", "application/xml"}};
    auto made = organiser.upload("/events/new", items);
    // The redirect leads to the new event. "/events/" has 8 characters, so cutting them from
    // "/events/12" leaves the id, 12.
    must(made, 303, "new event");
    *eventId = std::stoll(made->get_header_value("Location").substr(8));
    const std::string event = "/events/" + std::to_string(*eventId);
    // Taken once from the account page and used for both forms below, which belong to the same
    // session.
    const std::string csrf = Session::csrf(organiser.get("/account")->body);
    must(organiser.post(event + "/open", {{"csrf", csrf}}), 303, "open");
    // One pilot to a line, numbered from 1, so that the names differ: addPilots refuses a name
    // that is listed already.
    std::string names;
    for (int i = 0; i < pilots; ++i)
        names += "pilot " + std::to_string(i + 1) + "\n";
    auto links = organiser.post(event + "/pilots", {{"csrf", csrf}, {"pilots", names}});
    must(links, 200, "pilots");
    std::vector<std::string> tokens;
    // The links are shown in the answer to this form, while the store gets a hash of each token,
    // so they are collected here. Each token is 43 characters of letters, digits, '_' and '-'.
    const std::regex link(R"re(href="/p/([A-Za-z0-9_-]{43})")re");
    for (std::sregex_iterator i(links->body.begin(), links->body.end(), link), end; i != end; ++i)
        tokens.push_back((*i)[1]);
    return tokens;
}

// Guards failures, which the hand-in threads append to. bench() reads and clears the list without
// the lock, after it has joined those threads.
std::mutex failuresMutex;
std::vector<std::string> failures;

// Keeps the status and the first 200 bytes of the body, enough to show a refusal's message without
// printing a whole page. Without an answer, the client's own error is kept instead.
void failed(const std::string &what, const httplib::Result &r) {
    std::lock_guard<std::mutex> lock(failuresMutex);
    failures.push_back(what + ": " +
                       (r ? std::to_string(r->status) + " " + r->body.substr(0, 200)
                          : "no answer (" + httplib::to_string(r.error()) + ")"));
}

// One hand-in through a pilot's link, as the pilot's page sends it.
bool handIn(int port, const std::string &token, const std::string &document) {
    // A new session for each hand-in, so its connection, the page and the upload are all part of
    // what is timed. Failure is noted and returned as false: an exception that left a thread's
    // function would end the whole bench.
    Session pilot(port);
    auto page = pilot.get("/p/" + token);
    if (!page || page->status != 200) {
        failed("the pilot's page", page);
        return false;
    }
    auto sent = pilot.upload("/p/" + token + "/handin",
                             {{"csrf", Session::csrf(page->body), "", ""},
                              {"document", document, "RallyeAerien.kml", "application/xml"}});
    if (!sent || sent->status != 303) {
        failed("the hand-in", sent);
        return false;
    }
    return true;
}

// The times of one measure, kept in the order they were taken. Each percentile sorts a copy.
struct Figures {
    std::vector<double> ms;
    // p runs from 0 to 1 and the index is rounded down. Of 5 times, 0.5 gives index 2, the median,
    // and 1 gives index 4, the worst. Of 50 times, 0.95 gives 46.55, so index 46. No times at all
    // give 0.
    double percentile(double p) const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty()
                   ? 0
                   : sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
    }
};

void row(const std::string &what, const std::string &figure, const std::string &goal, bool ok) {
    std::printf("| %-58s | %-30s | %-12s | %-4s |\n", what.c_str(), figure.c_str(), goal.c_str(),
                ok ? "yes" : "NO");
}

// The values are all doubles, so the format may hold only floating-point conversions, at most
// three. Values the format does not use are ignored, and text past 127 characters is cut.
std::string fmt(const char *format, double a, double b = 0, double c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Measures one database from an empty start: makes an organiser by the command line, starts the
// portal, signs in, then runs the three measures, each on an event of its own. A step that fails
// throws, which ends the portal through its destructor and goes on to main.
void bench(const std::string &backend, const std::string &portalBinary, const std::string &db,
           const fs::path &work, const std::map<std::string, std::string> &documents,
           const std::string &root, int pilots, int atOnce, int each) {
    const std::string data = (work / ("data-" + backend)).string();
    // Run before the portal starts, on the same database and data folder. It prints the one-time
    // password that the login below needs.
    const std::string out =
        run({portalBinary, "add-organiser", "Organiser", "--db", db, "--data", data});
    std::smatch m;
    std::regex_search(out, m, std::regex(R"(one-time password (\S+))"));
    const std::string password = m[1];
    Portal portal;
    portal.start(portalBinary, db, data);
    Session organiser(portal.port);
    auto login = organiser.get("/login");
    must(organiser.post(
             "/login",
             {{"csrf", Session::csrf(login->body)}, {"name", "Organiser"}, {"password", password}}),
         303, "login");
    // The account starts out marked as having to change its password. changePassword ends the old
    // session and opens a new one, whose cookie the Session takes from the answer.
    must(organiser.post("/account/password",
                        {{"csrf", Session::csrf(organiser.get("/account")->body)},
                         {"current", password},
                         {"password", "the bench's password"},
                         {"again", "the bench's password"}}),
         303, "password");

    std::printf("\n%s (%s)\n\n", backend.c_str(),
                db.rfind("sqlite:", 0) == 0 ? "SQLite, WAL" : "PostgreSQL 15");
    std::printf("| %-58s | %-30s | %-12s | %-4s |\n", "Measure", "Figure", "Goal", "Met");
    std::printf("|%s|%s|%s|%s|\n", std::string(60, '-').c_str(), std::string(32, '-').c_str(),
                std::string(14, '-').c_str(), std::string(6, '-').c_str());

    // A three-hour document: from the upload to its score and its sheet.
    {
        std::int64_t event = 0;
        const std::vector<std::string> tokens = sampleEvent(organiser, root, 1, &event);
        Figures f;
        // Five hand-ins by the same pilot. Each time covers the pilot's page, the upload and the
        // fetching of the sheet, and the goal is held against the slowest of the five.
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            if (!handIn(portal.port, tokens[0], documents.at("three-hours")))
                throw std::runtime_error("the three-hour hand-in failed");
            Session pilot(portal.port);
            auto sheet = pilot.get("/p/" + tokens[0] + "/sheet.pdf");
            must(sheet, 200, "sheet");
            f.ms.push_back(msSince(start));
        }
        // Shifting the size right by 10 divides it by 1024 and drops the rest: 1,500,000 bytes
        // show as 1464 KiB.
        row("three-hour document (" + std::to_string(documents.at("three-hours").size() >> 10) +
                " KiB) handed in, scored, sheet fetched",
            fmt("median %.0f ms, worst %.0f ms", f.percentile(0.5), f.percentile(1)), "<= 1000 ms",
            f.percentile(1) <= 1000);
    }

    // Hand-ins with atOnce pilots handing in at once.
    {
        std::int64_t event = 0;
        const std::vector<std::string> tokens = sampleEvent(organiser, root, atOnce, &event);
        // In this block the name failed means the counter and hides the function failed(), which
        // handIn still calls to keep the details. Both counters are atomic because the threads
        // raise them together.
        std::atomic<int> failed{0}, done{0};
        std::vector<std::thread> threads;
        // Taken before the first thread starts, so the seconds include starting and joining the
        // threads.
        const auto start = Clock::now();
        for (int p = 0; p < atOnce; ++p)
            threads.emplace_back([&, p] {
                // Each thread hands in for its own pilot, one document after the other, so at most
                // atOnce hand-ins are under way. With 50 pilots and 4 each, done and failed add up
                // to 200.
                for (int i = 0; i < each; ++i)
                    (handIn(portal.port, tokens[p], documents.at("rally")) ? done : failed)++;
            });
        for (std::thread &t : threads)
            t.join();
        const double seconds = msSince(start) / 1000;
        // The rate counts the hand-ins that succeeded: 200 of them in 20 s are 10.0 per second.
        // There is no goal here, hence the empty column and the fixed "yes".
        row(std::to_string(atOnce) + " pilots handing in at once, " + std::to_string(each) +
                " hand-ins each (sample rally)",
            fmt("%.1f hand-ins/s over %.1f s", done / seconds, seconds), "", true);
        row("failed requests among them", std::to_string(failed.load()), "0", failed == 0);
        for (const std::string &f : failures)
            std::printf("  failed: %s\n", f.c_str());
        if (!failures.empty()) {
            // What the portal said of them.
            std::istringstream log(slurp(data + "-log"));
            for (std::string line; std::getline(log, line);)
                if (!std::regex_search(line, std::regex(R"( (200|303) \d+ [0-9.]+ ms$)")) &&
                    line.find("hand-in ") == std::string::npos)
                    std::printf("  portal: %s\n", line.c_str());
        }
        // Emptied so that the next database does not print these failures as its own.
        failures.clear();
    }

    // The ranking page of an event of `pilots` pilots, every one handed in.
    {
        std::int64_t event = 0;
        const std::vector<std::string> tokens = sampleEvent(organiser, root, pilots, &event);
        // Eight threads share the pilots through this counter. Each next++ hands out an index
        // once, so no pilot is handed in twice, and a thread stops when its index reaches the
        // number of tokens.
        std::atomic<std::size_t> next{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (std::size_t i; (i = next++) < tokens.size();)
                    if (!handIn(portal.port, tokens[i], documents.at("rally")))
                        ++failed;
            });
        for (std::thread &t : threads)
            t.join();
        // A ranking with pilots missing would be lighter than the one to be measured, so its
        // figure would mean nothing.
        if (failed)
            throw std::runtime_error("hand-ins of the ranking's pilots failed");
        must(organiser.post("/events/" + std::to_string(event) + "/close",
                            {{"csrf", Session::csrf(organiser.get("/account")->body)}}),
             303, "close");
        Session visitor(portal.port);
        const std::string path = "/events/" + std::to_string(event);
        visitor.get(path); // the first, which reads the task into the cache
        for (const auto &[page, label] :
             {std::pair<std::string, std::string>{path, "ranking page"},
              {"/api/events/" + std::to_string(event), "ranking JSON (the live page's)"}}) {
            // Figures of its own for each page. The 50 requests go one after the other through the
            // one session, so this is the time of a page with no other load on it.
            Figures f;
            for (int i = 0; i < 50; ++i) {
                const auto start = Clock::now();
                must(visitor.get(page), 200, label);
                f.ms.push_back(msSince(start));
            }
            // The goal is held against the 95th percentile, so the few slowest of the 50 requests
            // do not decide it. The doubled %% prints as a single one.
            row(label + " of " + std::to_string(pilots) + " pilots, 50 requests",
                fmt("median %.1f ms, 95%% %.1f ms", f.percentile(0.5), f.percentile(0.95)),
                "<= 50 ms", f.percentile(0.95) <= 50);
        }
    }
    // Ended before returning, while the database that the caller provides is still there.
    portal.stop();
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"navtrak-portal-bench: the portal's speed against a portal on loopback"};
    // The source folder is fixed when the bench is built. The sample task, route and flights are
    // read from it, so it must still exist when the bench runs.
    std::string portal, fly, root = NAVTRAK_SOURCE_DIR;
    std::vector<std::string> backends = {"sqlite", "postgresql"};
    int pilots = 200, atOnce = 50, each = 4;
    app.add_option("--portal", portal, "the built navtrak-portal")->required();
    app.add_option("--fly", fly, "the built navtrak-fly")->required();
    app.add_option("--backend", backends, "sqlite, postgresql (default both)");
    app.add_option("--pilots", pilots, "pilots of the ranking page")->check(CLI::Range(1, 2000));
    app.add_option("--at-once", atOnce, "pilots handing in at once")->check(CLI::Range(1, 200));
    app.add_option("--each", each, "hand-ins of each of them")->check(CLI::Range(1, 100));
    CLI11_PARSE(app, argc, argv);

    // mkdtemp writes the chosen name over the X's, which is why this is an array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/navtrak-portal-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path work = pattern;
    int status = 0;
    try {
        std::map<std::string, std::string> documents;
        for (const auto &[name, flight] :
             {std::pair<std::string, std::string>{"rally", root + "/flights/rally.flight"},
              {"three-hours", root + "/bench/three-hours.flight"}}) {
            // Flies each flight once, before any portal runs, so making the documents is not part
            // of any figure. Every database is measured with the same bytes.
            run({fly, "-o", (work / name).string(), flight});
            documents[name] = slurp((work / name / "RallyeAerien.kml").string());
        }
        std::printf(
            "navtrak-portal-bench: %u hardware threads; the portal serves 16 requests at once\n",
            std::thread::hardware_concurrency());
        for (const std::string &backend : backends) {
            if (backend == "sqlite") {
                bench(backend, portal, "sqlite:" + (work / "portal.db").string(), work, documents,
                      root, pilots, atOnce, each);
            } else if (backend == "postgresql") {
                // Declared out here so that the server outlives bench() and the portal that
                // bench() starts on it.
                portal::testing::TestPostgres server;
                std::string error;
                if (!server.start("bench", &error))
                    throw std::runtime_error(error);
                bench(backend, portal, server.url(), work, documents, root, pilots, atOnce, each);
            } else {
                throw std::runtime_error("--backend " + backend + ": sqlite or postgresql");
            }
        }
    } catch (const std::exception &e) {
        // The first failure ends the whole run: databases still to come are skipped. The cleanup
        // below is done all the same, and the exit status is 1.
        std::cerr << "navtrak-portal-bench: " << e.what() << "\n";
        status = 1;
    }
    // NAVTRAK_BENCH_KEEP: leave the databases and the portals' logs, to look into.
    if (!std::getenv("NAVTRAK_BENCH_KEEP")) {
        // With an error code given, a folder that cannot be removed does not throw and does not
        // change the exit status.
        std::error_code ignored;
        fs::remove_all(work, ignored);
    } else {
        std::printf("kept %s\n", work.c_str());
    }
    return status;
}
