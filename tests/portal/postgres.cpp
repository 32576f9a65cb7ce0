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
    const pid_t init = spawn(as,
                             {std::string(kBin) + "/initdb", "-D", data, "-A", "trust", "-U",
                              as.name, "--no-sync", "-E", "UTF8", "--locale=C"},
                             log);
    int status = 0;
    if (init < 0 || waitpid(init, &status, 0) != init || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        *error = "initdb failed: " + slurp(log);
        return false;
    }
    // The port only names the socket file in our own folder: nothing
    // listens on TCP.
    const int port = 5432;
    server_ = spawn(as,
                    {std::string(kBin) + "/postgres", "-D", data, "-k", folder_, "-p",
                     std::to_string(port), "-c", "listen_addresses=", "-c", "max_connections=200"},
                    log);
    if (server_ < 0) {
        *error = "cannot start postgres";
        return false;
    }
    const std::string socket = folder_ + "/.s.PGSQL." + std::to_string(port);
    for (int i = 0; i < 300 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The socket appears a moment before the server takes connections.
    bool created = false;
    for (int i = 0; i < 100 && !created; ++i) {
        const pid_t create = spawn(as,
                                   {std::string(kBin) + "/createdb", "-h", folder_, "-p",
                                    std::to_string(port), "-U", as.name, name},
                                   log);
        created = create > 0 && waitpid(create, &status, 0) == create && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
        if (!created)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!created) {
        *error = "the test's PostgreSQL did not start: " + slurp(log);
        stop();
        return false;
    }
    url_ = "postgresql://" + as.name + "@/" + name + "?host=" + folder_ +
           "&port=" + std::to_string(port);
    return true;
}

void TestPostgres::stop() {
    if (server_ > 0) {
        // SIGINT: a fast shutdown, which ends every session.
        kill(server_, SIGINT);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, &status, 0);
            server_ = -1;
        }
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        folder_.clear();
    }
}

} // namespace portal::testing
