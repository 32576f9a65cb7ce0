/*
 * Sets up the surroundings the plug-in runs in and takes them down again. Folder moves the whole
 * process into a new temporary directory, and Rig builds on it in a fixed order: folder,
 * simulator, position, plug-in. Since the working folder belongs to the process, two Folders must
 * end in the reverse order of their creation.
 */
#include "rig.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#ifndef NAVTRAK_XPL_PATH
#error "NAVTRAK_XPL_PATH must name the built Navtrak.xpl"
#endif

namespace navtrak::test {

namespace fs = std::filesystem;

const char *xplPath() { return NAVTRAK_XPL_PATH; }

Folder::Folder(std::string_view prefix) : previous_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so `pattern` holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(),
                                "cannot create the folder " + pattern);
    path_ = pattern;
    fs::current_path(path_);
}

Folder::~Folder() {
    std::error_code ignored;
    // Permissions come back first, or a folder made read-only could not be emptied. Errors are
    // swallowed because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Rig::Rig() : Rig(Options{}) {}

Rig::Rig(Options options) {
    if (options.folder)
        ownFolder_.emplace(*options.folder);
    folder_ = ownFolder_ ? ownFolder_->path() : fs::current_path();
    sim_.emplace(options.backend);
    // Set before the load, so that the plug-in finds the aircraft at home from its start.
    if (options.atHome)
        goHome();
    if (options.load)
        load();
}

Rig::~Rig() { sim_.reset(); }

bool Rig::tryLoad(std::string *error) { return sim_->load(xplPath(), error); }

void Rig::load() {
    std::string error;
    if (!tryLoad(&error))
        throw std::runtime_error("cannot load " + std::string(xplPath()) + ": " + error);
}

void Rig::setPosition(float lat, float lon, float elevation) {
    sim_->setFloat(ref::kLat, lat);
    sim_->setFloat(ref::kLon, lon);
    sim_->setFloat(ref::kElevation, elevation);
}

sim::WindowInfo Rig::window(int which) const {
    int seen = 0;
    // The counter moves only on live windows: after a reload, with two destroyed windows ahead of
    // two live ones, `which` 1 gives the fourth entry.
    for (const sim::WindowInfo &w : sim_->windows())
        if (w.alive && seen++ == which)
            return w;
    throw std::logic_error("no live window " + std::to_string(which));
}

} // namespace navtrak::test
