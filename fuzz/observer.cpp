/*
 * Turns what a process, a document and a drawn frame show from outside into counts, a small view,
 * or a sentence naming a problem, where an empty string means none was found. The descriptor
 * questions share one walk over /proc/self/fd and differ only in what they do with each link
 * target. A document passes from plain text tests through a libxml2 parse to the digits of its
 * en-route codes, and the first problem ends the check. The frame checks read only the draws and
 * data accesses recorded in the frame. Nothing is remembered between calls, though a parse borrows
 * libxml2's error handler while it runs.
 */
#include "observer.h"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace navtrak::observe {

namespace fs = std::filesystem;

namespace {

// Calls `each` with the target of every open descriptor of this process
// (the descriptor of the listing itself excluded).
template <class Each> int forEachDescriptor(Each each)
{
    DIR *listing = opendir("/proc/self/fd");
    if (listing == nullptr)
        return -1;
    // Opening the listing takes a descriptor itself, which would otherwise raise every count by
    // one.
    const int own = dirfd(listing);
    int count = 0;
    while (const dirent *entry = readdir(listing)) {
        int fd = 0;
        const std::string_view name = entry->d_name;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
        // The entries "." and ".." are not numbers and drop out here too.
        if (error != std::errc{} || end != name.data() + name.size() || fd == own)
            continue;
        // Counted before the link is read, so a descriptor whose target cannot be read still
        // counts but is not handed to each.
        ++count;
        std::array<char, PATH_MAX> target{};
        const std::string link = "/proc/self/fd/" + std::string(name);
        // readlink writes no terminating NUL, so the length it returns marks the end of the
        // target.
        const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
        if (length > 0)
            each(std::string_view(target.data(), static_cast<std::size_t>(length)));
    }
    closedir(listing);
    return count;
}

void collectXmlError(void *sink, xmlErrorPtr error)
{
    auto &messages = *static_cast<std::string *>(sink);
    // The limit is tested before appending, so the text may pass 400 bytes by one message, but a
    // badly broken document cannot make it grow without end.
    if (error != nullptr && error->message != nullptr && messages.size() < 400)
        messages += "line " + std::to_string(error->line) + ": " + error->message;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Counts occurrences that do not overlap. The piece must not be empty, or the search would never
// move forward.
std::size_t countOf(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// True only when the whole text is one number: a blank, a leading plus or trailing text refuses
// it. On "12a" it returns false yet leaves 12 in value, so callers go by the result.
bool parseWhole(std::string_view text, long long &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

} // namespace

std::string xmlProblems(std::string_view document)
{
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr)
        return "libxml2 could not make a parser";
    std::string messages;
    xmlSetStructuredErrorFunc(&messages, collectXmlError);
    xmlDocPtr parsed = xmlCtxtReadMemory(context, document.data(), static_cast<int>(document.size()),
                                         kDocumentName, nullptr, XML_PARSE_NONET);
    // Read before the context is freed. Namespace errors are kept in a flag of their own, hence
    // the two tests.
    const bool wellFormed = parsed != nullptr && context->wellFormed != 0 && context->nsWellFormed != 0;
    // The handler outlives this parse and points at the local messages, so it must be removed
    // before returning.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (parsed != nullptr)
        xmlFreeDoc(parsed);
    xmlFreeParserCtxt(context);
    // A document that parses but draws a message, such as a warning, is still reported.
    if (wellFormed && messages.empty())
        return {};
    return "not well-formed XML: " + (messages.empty() ? std::string("(no message)") : messages);
}

int openDescriptors()
{
    return forEachDescriptor([](std::string_view) {});
}

// Compares the link text exactly, so a file deleted while open does not match: Linux adds "
// (deleted)" to its link.
int descriptorsOn(const fs::path &target)
{
    const std::string want = target.string();
    int count = 0;
    forEachDescriptor([&](std::string_view open) {
        if (open == want)
            ++count;
    });
    return count;
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> enRouteCodes(std::string_view document)
{
    // "<description>" then four digits and "\nt=": the en-route point's
    // description; a landing segment's holds a blank.
    static constexpr std::string_view kOpen = "<description>";
    std::vector<std::string> codes;
    for (std::size_t at = document.find(kOpen); at != std::string_view::npos;
         at = document.find(kOpen, at + kOpen.size())) {
        const std::string_view rest = document.substr(at + kOpen.size());
        // The size test keeps substr(4, 3) within the text. From "0100\nt=0:0:59" this takes
        // "0100"; whether the four characters are digits is left to documentProblems.
        if (rest.size() >= 7 && rest.substr(4, 3) == "\nt=")
            codes.emplace_back(rest.substr(0, 4));
    }
    return codes;
}

std::string documentProblems(std::string_view document, std::string_view opening)
{
    if (document.empty())
        return "the document is empty";
    const std::string_view start = opening.empty() ? kXmlDeclaration : opening;
    if (!startsWith(document, start))
        return "the document does not begin with the header and photo styles";
    if (!endsWith(document, kTrailer))
        return "the document does not end with the trailer";
    // The ending is already proven, so a count other than 1 means an earlier copy of a closing
    // tag.
    if (countOf(document, "</kml>") != 1 || countOf(document, "</Document>") != 1)
        return "the trailer is written more than once";
    if (std::string problem = xmlProblems(document); !problem.empty())
        return problem;
    const std::vector<std::string> codes = enRouteCodes(document);
    // Both start at the lowest digit, so the first point may hold 0 or 1. With codes 0000, 0010,
    // 0000 the third is refused, its '0' being below the '1' kept from the second.
    char view = '0';
    char pause = '0';
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string &code = codes[i];
        for (char digit : code)
            if (digit != '0' && digit != '1')
                return "en-route point " + std::to_string(i + 1) + " has the code " + code;
        if (code[0] != '0')
            return "en-route point " + std::to_string(i + 1) + " has the version digit " + code[0];
        if (code[2] < view)
            return "the external-view digit goes back from 1 to 0 at en-route point " +
                   std::to_string(i + 1);
        if (code[3] < pause)
            return "the pause digit goes back from 1 to 0 at en-route point " + std::to_string(i + 1);
        view = code[2];
        pause = code[3];
    }
    return {};
}

const char *toString(Shown shown)
{
    switch (shown) {
    case Shown::Armed: return "armed";
    case Shown::Recording: return "recording";
    case Shown::Landing: return "landing";
    case Shown::Finished: return "finished";
    }
    return "?";
}

// The last block drawn decides shown, while blocks counts them all, so a caller can tell when a
// frame drew more than one.
StatusView statusIn(const sim::FrameRecord &frame)
{
    StatusView view;
    for (const sim::DrawOp &op : frame.draws) {
        if (op.kind != sim::DrawOp::Kind::String)
            continue;
        const std::string_view t = op.text;
        long long number = 0;
        if (t == "PRET   ") {
            view.ready = true;
        } else if (startsWith(t, "FIN, fichier")) {
            ++view.blocks;
            view.shown = Shown::Finished;
        } else if (startsWith(t, "ATT ")) {
            ++view.blocks;
            view.shown = Shown::Landing;
            // Seven is the four characters of "ATT " plus three blanks: "ATT 12   " has nine,
            // leaving "12". In "ATT   " the two overlap and the length wraps round, but substr
            // stops at the end and the blanks left over fail to parse, so the text goes to odd.
            if (!endsWith(t, "   ") || !parseWhole(t.substr(4, t.size() - 7), view.countdown))
                view.odd = std::string(t);
        } else if (startsWith(t, "rec ")) {
            ++view.blocks;
            view.shown = Shown::Recording;
        } else if (endsWith(t, "     ") && parseWhole(t.substr(0, t.size() - 5), number)) {
            ++view.blocks;
            view.armedSeconds = true;
            view.shown = Shown::Armed;
        }
    }
    return view;
}

std::string accessProblems(const sim::Simulator &simulator, const sim::FrameRecord &frame)
{
    using Op = sim::DataAccess::Op;
    static const std::array<std::string_view, 5> kReadOnly = {
        "sim/flightmodel/position/latitude", "sim/flightmodel/position/longitude",
        "sim/flightmodel/position/elevation", "sim/time/paused", "sim/graphics/view/view_is_external"};
    static const std::array<std::string_view, 3> kOnlyZero = {
        "sim/time/timer_is_running_sec", "sim/time/timer_elapsed_time_sec",
        "sim/cockpit/autopilot/autopilot_mode"};
    for (const sim::DataAccess &a : frame.data) {
        if (a.op == Op::Find || !a.known)
            continue;
        const auto type = simulator.dataType(a.name);
        const bool intAccess = a.op == Op::GetInt || a.op == Op::SetInt;
        // Reads are checked here as well as writes; a name for which the simulator gives no type
        // is passed over.
        if (type && (*type == sim::DataType::Int) != intAccess)
            return "\"" + a.name + "\" accessed with the accessor of the other type";
        if (a.op != Op::SetInt && a.op != Op::SetFloat)
            continue;
        // Any write to these is a problem, even of the value already there, while the second list
        // accepts 0. Names on neither list may be written freely.
        for (std::string_view name : kReadOnly)
            if (a.name == name)
                return "the plug-in wrote " + std::to_string(a.value) + " to \"" + a.name + "\"";
        for (std::string_view name : kOnlyZero)
            if (a.name == name && a.value != 0.0)
                return "the plug-in wrote " + std::to_string(a.value) + " to \"" + a.name + "\"";
    }
    return {};
}

} // namespace navtrak::observe
