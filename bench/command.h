// The benchmarks' child processes: a built command run with its arguments
// as they are, with no shell to read them, and its peak memory.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

struct Ran {
    bool ok = false;
    long peakKiB = 0; // the largest process's peak resident memory
};

// Runs program with args as a child, its standard output thrown away, and
// gives whether it exited 0 and its largest process's peak memory.
inline Ran runCommand(const std::string &program, const std::vector<std::string> &args) {
    std::fflush(stdout); // or the child's stream would print it again
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(126);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return {};
    // The command's own peak; its workers' is in RUSAGE_CHILDREN of the
    // command, which getrusage of ours no longer sees apart: the largest
    // process of the whole tree is the larger of ours and our children's.
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0,
            std::max(usage.ru_maxrss, children.ru_maxrss)};
}

// Flies the flight script at script with navtrak-fly (the program fly) into
// the folder out; true when it did.
inline bool fly(const std::string &program, const std::string &script, const std::string &out) {
    return runCommand(program, {"--out", out, script}).ok;
}

} // namespace bench
