/*
 * Watches the process and the simulator's access log from outside the plug-in. The two descriptor
 * counts share one walk over /proc/self/fd, which hands each link target to a callback, while
 * accessProblems goes through a frame's recorded accesses in order and returns a message for the
 * first one that breaks a rule.
 */
#include "outside.h"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <climits>
#include <string_view>

#include "rig.h"

namespace navtrak::test {

namespace {

// Calls `each` with the target of every open descriptor of this process
// (the descriptor of the listing itself excluded).
template <class Each> int forEachDescriptor(Each each) {
    DIR *listing = opendir("/proc/self/fd");
    if (listing == nullptr)
        return -1;
    const int own = dirfd(listing);
    int count = 0;
    while (const dirent *entry = readdir(listing)) {
        int fd = 0;
        const std::string_view name = entry->d_name;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
        // The entries "." and ".." are not whole numbers and drop out here, as does the descriptor
        // that opendir itself holds; counting it would make every result one too high.
        if (error != std::errc{} || end != name.data() + name.size() || fd == own)
            continue;
        // Counted before the link is read, so a descriptor whose target cannot be read still
        // counts as open.
        ++count;
        std::array<char, PATH_MAX> target{};
        const std::string link = "/proc/self/fd/" + std::string(name);
        // readlink adds no terminating zero, so the target is cut to the returned length.
        const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
        if (length > 0)
            each(std::string_view(target.data(), static_cast<std::size_t>(length)));
    }
    closedir(listing);
    return count;
}

} // namespace

int openDescriptors() {
    return forEachDescriptor([](std::string_view) {});
}

// Compares text only, without resolving anything, so a relative `target` would match no file.
int descriptorsOn(const std::filesystem::path &target) {
    const std::string want = target.string();
    int count = 0;
    forEachDescriptor([&](std::string_view open) {
        if (open == want)
            ++count;
    });
    return count;
}

std::string accessProblems(const sim::Simulator &simulator, const sim::FrameRecord &frame) {
    using Op = sim::DataAccess::Op;
    static constexpr std::string_view kReadOnly[] = {ref::kLat, ref::kLon, ref::kElevation,
                                                     ref::kPaused, ref::kViewExternal};
    static constexpr std::string_view kOnlyZero[] = {ref::kTimerRunning, ref::kTimer,
                                                     ref::kAutopilot};
    for (const sim::DataAccess &a : frame.data) {
        if (a.op == Op::Find || !a.known)
            continue;
        const auto type = simulator.dataType(a.name);
        const bool intAccess = a.op == Op::GetInt || a.op == Op::SetInt;
        // Both sides must agree: a float read of an Int reference compares true with false and is
        // reported. A reference without a type skips this test.
        if (type && (*type == sim::DataType::Int) != intAccess)
            return "\"" + a.name + "\" accessed with the accessor of the other type";
        if (a.op != Op::SetInt && a.op != Op::SetFloat)
            continue;
        for (std::string_view name : kReadOnly)
            if (a.name == name)
                return "the plug-in wrote " + std::to_string(a.value) + " to \"" + a.name + "\"";
        // Writing 0 passes, which stops the stopwatch or resets it. References in neither list,
        // such as ref::kWind, may be written with any value.
        for (std::string_view name : kOnlyZero)
            if (a.name == name && a.value != 0.0)
                return "the plug-in wrote " + std::to_string(a.value) + " to \"" + a.name + "\"";
    }
    return {};
}

} // namespace navtrak::test
