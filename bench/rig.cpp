/*
 * Drives a simulator with the plug-in loaded into a chosen recorder phase, working in a temporary
 * directory. The moves are nested: land and finish call record, which calls arm, which calls
 * startSession, so each of them begins a session from the field. Each move sets simulator data,
 * runs frames so the plug-in can react, then checks the strings of the last frame and throws on a
 * mismatch.
 */
#include "rig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "host/xplm.h"
#include "spy.h"

namespace bench {

namespace {

constexpr float kFeet = 1.0f / 3.2808f; // metres in a foot, as the plug-in converts

// The drawing phase the plug-in registers its tick on; the tick ignores it.
constexpr XPLMDrawingPhase kTickPhase = xplm_Phase_FirstCockpit;

} // namespace

// The working directory belongs to the whole process, so nested Folders must be destroyed in
// reverse order of creation.
Folder::Folder() : previous_(std::filesystem::current_path())
{
    std::string pattern = (std::filesystem::temp_directory_path() / "navtrak-bench-XXXXXX").string();
    // mkdtemp fills in the X's inside pattern itself, so the path is valid only after this call.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "navtrak-bench: mkdtemp " + pattern);
    path_ = pattern;
    std::filesystem::current_path(path_);
}

Folder::~Folder()
{
    std::error_code ignored;
    // Leaves the directory before deleting it. The error_code overloads keep the destructor from
    // throwing.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

Rig::Rig(bool withPlugin)
{
    sim_.emplace(sim::Backend::Modern);
    setPosition(kFieldLat, kFieldLon, kFieldElevM);
    if (withPlugin) {
        std::string error;
        if (!sim_->load(NAVTRAK_XPL_PATH, &error))
            throw std::runtime_error("navtrak-bench: " + error);
    }
}

Rig::~Rig()
{
    sim_.reset(); // stops the plug-in, which closes a document still open
}

void Rig::tick()
{
    // Called through the spy's pointer with no null check, so a session must have been started
    // first; startSession verifies the pointer.
    spy::tick()(kTickPhase, 0, nullptr);
}

void Rig::frameWithoutTick()
{
    spy::skipTick(true);
    sim_->runFrame();
    spy::skipTick(false);
}

void Rig::setPosition(float lat, float lon, float elevationM)
{
    sim_->setFloat(ref::kLat, lat);
    sim_->setFloat(ref::kLon, lon);
    sim_->setFloat(ref::kElevation, elevationM);
}

void Rig::startSession()
{
    setPosition(kFieldLat, kFieldLon, kFieldElevM);
    if (!sim_->chooseMenu("NAVTRAK", "DEMARRER Navtrak"))
        throw std::runtime_error("navtrak-bench: no \"DEMARRER Navtrak\" in the NAVTRAK menu");
    frame();
    if (spy::tick() == nullptr)
        throw std::runtime_error("navtrak-bench: the session start registered no frame tick");
    expectShown("PRET", "startSession");
}

void Rig::quitSession()
{
    if (!sim_->chooseMenu("NAVTRAK", "Quitter"))
        throw std::runtime_error("navtrak-bench: no \"Quitter\" in the NAVTRAK menu");
}

void Rig::arm()
{
    startSession();
    setRunning(true);
    setTimer(5.5f);
    frame();
    expectShown("5 ", "arm");
}

void Rig::record(float timer)
{
    arm();
    // 200 ft is about 60.96 m above the field.
    setPosition(kFieldLat + 0.1f, kFieldLon, kFieldElevM + 200 * kFeet);
    setTimer(timer);
    frame(); // phase 0 sees the climb
    frame(); // phase 1: the point of this second
    expectShown("rec ", "record");
}

void Rig::land(float timer)
{
    record(timer);
    setPosition(kFieldLat, kFieldLon, kFieldElevM + 5 * kFeet);
    frame(); // recording sees the field
    frame(); // landing start: first sample due 0.4 s later
    expectShown("ATT 30", "land");
    // With timer 100.5, the sample is due at 100.9 and this reading of 101.0 passes it.
    setTimer(timer + 0.5f);
    frame(); // the first sample
    expectShown("ATT ", "land");
}

void Rig::finish(float timer)
{
    record(timer);
    setRunning(false);
    setTimer(timer + 1);
    frame();
    frame();
    expectShown("FIN,", "finish");
}

std::string Rig::shown() const
{
    std::string texts;
    for (const sim::DrawOp &op : sim_->lastFrame().draws)
        if (op.kind == sim::DrawOp::Kind::String)
            texts += (texts.empty() ? "" : "|") + op.text;
    return texts;
}

// Returns an empty string when the file cannot be opened.
std::string Rig::document() const
{
    std::ifstream in(folder() / "RallyeAerien.kml", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Rig::expectShown(const char *prefix, const char *move) const
{
    const std::string texts = shown();
    const std::string wanted = prefix;
    // The prefix must begin one of the joined strings: "5 " matches "5 x" and "a|5 x", but not "15
    // x".
    if (texts.rfind(wanted, 0) != 0 && texts.find("|" + wanted) == std::string::npos)
        throw std::runtime_error(std::string("navtrak-bench: after ") + move +
                                 " the status window shows \"" + texts + "\", not \"" + wanted +
                                 "...\"");
}

} // namespace bench
