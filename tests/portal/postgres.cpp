#include "postgres.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace portal::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char *kBin = "/usr/lib/postgresql/15/bin";

// The user the server runs as: ourselves, or postgres when we are root
// (initdb refuses root).
struct RunAs {
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

bool runAs(RunAs *as, std::string *error) {
    if (geteuid() != 0) {
        const passwd *me = getpwuid(geteuid());
        as->name = me ? me->pw_name : "postgres";
        return true;
    }
    const passwd *pg = getpwnam("postgres");
    if (!pg) {
        *error = "running as root, and there is no postgres user to run the server as";
        return false;
    }
    *as = {true, pg->pw_uid, pg->pw_gid, "postgres"};
    return true;
}

// Runs argv as `as`, its output into log; the child dies with us. Returns
// the child's pid, or -1.
pid_t spawn(const RunAs &as, const std::vector<std::string> &argv, const std::string &log) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (as.switchUser) {
        if (setgroups(0, nullptr) != 0 || setgid(as.gid) != 0 || setuid(as.uid) != 0)
            _exit(126);
    }
    // After the change of user, which would clear it: the server goes when
    // the thread that started it goes (the test's main thread), even killed
    // with SIGKILL.
    prctl(PR_SET_PDEATHSIG, SIGQUIT);
    if (getppid() != parent)
        _exit(125);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0)
        dup2(null, 0);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs argv as `as` to its end: true when it exits 0.
bool succeeds(const RunAs &as, const std::vector<std::string> &argv, const std::string &log) {
    const pid_t child = spawn(as, argv, log);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// How long the server may take to take connections, and to stop: bounds
// for a machine of two loaded cores, where a start takes seconds. Both are
// waited for by asking, so that a quick server costs no more than its time.
constexpr auto kStartBound = std::chrono::seconds(180);
constexpr auto kStopBound = std::chrono::seconds(60);
constexpr auto kPoll = std::chrono::milliseconds(100);

} // namespace

bool TestPostgres::start(const std::string &name, std::string *error) {
    RunAs as;
    if (!runAs(&as, error))
        return false;
    char pattern[] = "/tmp/navtrak-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        *error = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    if (as.switchUser && chown(folder_.c_str(), as.uid, as.gid) != 0) {
        *error = folder_ + ": chown: " + std::strerror(errno);
        return false;
    }
    const std::string data = folder_ + "/data", log = folder_ + "/log";
    if (!succeeds(as,
                  {std::string(kBin) + "/initdb", "-D", data, "-A", "trust", "-U", as.name,
                   "--no-sync", "-E", "UTF8", "--locale=C"},
                  log)) {
        *error = "initdb failed: " + slurp(log);
        return false;
    }
    // The port only names the socket file in our own folder: nothing
    // listens on TCP.
    const std::string port = "5432";
    server_ = spawn(as,
                    {std::string(kBin) + "/postgres", "-D", data, "-k", folder_, "-p", port, "-c",
                     "listen_addresses=", "-c", "max_connections=200"},
                    log);
    if (server_ < 0) {
        *error = "cannot start postgres";
        return false;
    }
    // Ready when pg_isready says the server takes connections (its socket
    // appears while it still refuses them); a server that stopped on its
    // way says so at once, with its log.
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    for (;;) {
        int status = 0;
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            *error = "the test's PostgreSQL stopped at start: " + slurp(log);
            stop();
            return false;
        }
        if (succeeds(as,
                     {std::string(kBin) + "/pg_isready", "-q", "-h", folder_, "-p", port, "-U",
                      as.name, "-d", "postgres", "-t", "10"},
                     log))
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "the test's PostgreSQL took no connection within " +
                     std::to_string(kStartBound.count()) + " s: " + slurp(log);
            stop();
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    if (!succeeds(as,
                  {std::string(kBin) + "/createdb", "-h", folder_, "-p", port, "-U", as.name, name},
                  log)) {
        *error = "createdb " + name + " failed: " + slurp(log);
        stop();
        return false;
    }
    url_ = "postgresql://" + as.name + "@/" + name + "?host=" + folder_ + "&port=" + port;
    return true;
}

void TestPostgres::stop() {
    if (server_ > 0) {
        // SIGINT: a fast shutdown, which ends every session.
        kill(server_, SIGINT);
        const auto deadline = std::chrono::steady_clock::now() + kStopBound;
        int status = 0;
        while (waitpid(server_, &status, WNOHANG) != server_) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(server_, SIGKILL);
                waitpid(server_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        server_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        folder_.clear();
    }
}

} // namespace portal::testing
