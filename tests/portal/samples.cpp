/*
 * Gives tests the rally's files from the source tree and documents made by running navtrak-fly. A
 * request for a pilot's document looks first in a cache kept for the whole process. On a miss a
 * child process flies the pilot's flight file into a temporary folder, and the KML it leaves there
 * is read and cached. A file that cannot be read or a flight that fails comes out as
 * std::runtime_error.
 */
#include "samples.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace portal::testing {

namespace {

namespace fs = std::filesystem;

std::string flightOf(const std::string &pilot) {
    if (pilot == "alpha")
        return std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally.flight";
    return std::string(NAVTRAK_SOURCE_DIR) + "/tests/portal/flights/rally-" + pilot + ".flight";
}

} // namespace

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot read");
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string sampleTask() {
    return readFile(std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-task.toml");
}

std::string sampleRoute() {
    return readFile(std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-route.kml");
}

std::string sampleDocument(const std::string &pilot) {
    static std::mutex mutex;
    static std::map<std::string, std::string> flown;
    // Held through the whole flight, so threads asking for the same pilot together cause one run.
    std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = flown.find(pilot); found != flown.end())
        return found->second;
    char pattern[] = "/tmp/navtrak-portal-fly-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    const fs::path folder = pattern;
    const std::string out = (folder / pilot).string();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(NAVTRAK_FLY_PATH, NAVTRAK_FLY_PATH, "-o", out.c_str(), flightOf(pilot).c_str(),
              static_cast<char *>(nullptr));
        // Reached only when execl fails; _exit ends the child without running the parent's exit
        // handlers.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("navtrak-fly failed on " + flightOf(pilot));
    const std::string bytes = readFile(out + "/RallyeAerien.kml");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // A failed flight throws before this line, so the next call tries again.
    return flown[pilot] = bytes;
}

} // namespace portal::testing
