// Runs a built program as a user would, and gives back its exit status and
// what it printed on each stream: the judge's commands are tested through
// the real executables, worker processes, locks and all.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace judge_test {

struct Ran {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

struct RunOptions {
    std::vector<std::string> environment{}; // "NAME=VALUE" set, or "NAME=" unset, in the child
    int umask = -1;                         // the child's umask, -1 for the test's
    std::string folder{};                   // where it runs, "" for here
    int signal = 0; // sent to the program once it has printed its first line on standard output
};

inline Ran runProgram(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &options = {}) {
    int out[2], err[2];
    Ran ran;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return ran;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const std::string &setting : options.environment) {
            const std::size_t equals = setting.find('=');
            const std::string name = setting.substr(0, equals), value = setting.substr(equals + 1);
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (options.umask >= 0)
            ::umask(static_cast<mode_t>(options.umask));
        if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0)
            _exit(126);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *into[2] = {&ran.out, &ran.err};
    int open = 2;
    bool signalled = options.signal == 0;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
                if (!signalled && ran.out.find('\n') != std::string::npos) {
                    ::kill(pid, options.signal);
                    signalled = true;
                }
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

} // namespace judge_test
