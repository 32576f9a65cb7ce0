// What an outsider can see of Navtrak while the stand-in simulator runs it:
// the process's open files, the document on disk, what the status window
// draws and which data references the plug-in wrote. The session fuzzer and
// the fault tests judge the plug-in only through these, never through its
// own variables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "simulator.h"

namespace navtrak::observe {

inline constexpr const char *kDocumentName = "RallyeAerien.kml";
// The two trailer lines, each ending in a blank before its line feed.
inline constexpr std::string_view kTrailer = "</Document> \n</kml> \n";
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// --- open files (Linux: /proc/self/fd) --------------------------------------------

// How many file descriptors this process holds open.
int openDescriptors();
// How many of them designate `target`, an absolute path without symbolic
// links (a descriptor opened through a link names the link's target: for a
// document linked to /dev/full, ask for "/dev/full").
int descriptorsOn(const std::filesystem::path &target);

// The bytes of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path &path);

// --- the released document ----------------------------------------------------------

// Why libxml2 finds `document` not well-formed (namespaces included): its
// messages; empty when it reads the whole document without a message.
std::string xmlProblems(std::string_view document);

// What is wrong with a document that the plug-in has closed; empty when it
// is sound: it begins with `opening` (the header and photo styles that every
// document starts with; the XML declaration alone when `opening` is empty),
// ends with the trailer, holds it once, is well-formed XML for libxml2, and
// the code of its en-route points keeps the version digit 0 and never turns
// the external-view or pause digit back from 1 to 0.
std::string documentProblems(std::string_view document, std::string_view opening);

// The four code digits of every en-route point placemark, in order.
std::vector<std::string> enRouteCodes(std::string_view document);

// --- the status window ----------------------------------------------------------------

// The block of the status window drawn in a frame, read from its strings.
enum class Shown { Armed, Recording, Landing, Finished };
const char *toString(Shown shown);

struct StatusView {
    bool ready = false;  // "PRET   " was drawn
    int blocks = 0;      // how many of the phase blocks (armed seconds, rec, ATT, FIN) were drawn
    Shown shown = Shown::Armed; // the one drawn; Armed when none was (phase 0 below 1 s)
    bool armedSeconds = false;  // the armed block's "%d     " was drawn
    long long countdown = 0;    // the number after "ATT " when Landing
    std::string odd;     // a status text that has none of the known forms, if any
};
StatusView statusIn(const sim::FrameRecord &frame);

// --- data references --------------------------------------------------------------------

// What is wrong with the data-reference accesses of a frame: a write to a
// reference the plug-in has no business writing (position, elevation, pause,
// view), a stopwatch or autopilot write other than 0, or an access with the
// accessor of the other type. Empty when nothing is.
std::string accessProblems(const sim::Simulator &simulator, const sim::FrameRecord &frame);

} // namespace navtrak::observe
