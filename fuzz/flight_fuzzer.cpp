// The flight fuzzer: navtrak-fly's two readers, the frame table and the
// flight script, on any text. Neither may crash or hang; a refused input
// gets exactly one message of the form "FILE:LINE: what is wrong", with a
// line that exists in the input; an accepted one flies (when short enough)
// and its dump of the frames fed reads back as a frame table that flies to
// the very same dump.
//
// Input layout: byte 0 picks the reader (bit 0: 0 frame table, 1 flight
// script); the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "flight.h"
#include "simulator.h"

namespace {

// Flights longer than this are read but not flown, so that every run stays short.
constexpr std::uint64_t kFramesFlown = 4000;

[[noreturn]] void fail(const std::string &what, std::string_view text) {
    std::fprintf(stderr, "navtrak flight fuzzer: %s\n--- input ---\n%.*s\n--- end ---\n",
                 what.c_str(), static_cast<int>(text.size()), text.data());
    std::abort();
}

std::size_t lineCount(std::string_view text) {
    std::size_t lines = 1;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

// "FILE:LINE: what", LINE a line of the input (or 1 for an empty one).
void checkMessage(const std::string &error, std::string_view file, std::string_view text) {
    const std::string prefix = std::string(file) + ":";
    if (error.compare(0, prefix.size(), prefix) != 0)
        fail("the message does not begin with the file name: " + error, text);
    std::size_t at = prefix.size();
    std::size_t line = 0;
    const std::size_t digits = at;
    while (at < error.size() && error[at] >= '0' && error[at] <= '9' && at - digits < 12)
        line = line * 10 + static_cast<std::size_t>(error[at++] - '0');
    if (at == digits || line == 0 || line > lineCount(text))
        fail("the message does not name a line of the input: " + error, text);
    if (error.compare(at, 2, ": ") != 0 || error.size() <= at + 2)
        fail("the message has no \": what is wrong\" after the line: " + error, text);
    if (error.find('\n') != std::string::npos)
        fail("the message runs over several lines: " + error, text);
}

// Flies `flight` with a fresh simulator and returns the frame-table dump of
// the frames fed.
std::string flyAndDump(const sim::fly::Flight &flight) {
    sim::Simulator simulator;
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&buffer, &size);
    if (out == nullptr)
        std::abort();
    {
        sim::fly::FrameTableWriter writer(out, flight, "fuzz");
        sim::fly::fly(flight, simulator, &writer);
    }
    std::fclose(out);
    std::string dump(buffer, size);
    std::free(buffer);
    return dump;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool script = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string_view file = script ? "fuzz.flight" : "fuzz.csv";

    sim::fly::Flight flight;
    std::string error;
    bool read = false;
    {
        sim::Simulator catalogSource;
        const sim::fly::DataCatalog catalog = sim::fly::catalogOf(catalogSource);
        read = script ? sim::fly::readFlightScript(text, file, flight, error)
                      : sim::fly::readFrameTable(text, file, catalog, flight, error);
    }
    if (!read) {
        checkMessage(error, file, text);
        return 0;
    }
    if (!error.empty())
        fail("an accepted flight came with a message: " + error, text);
    if (flight.frameCount() > kFramesFlown)
        return 0;

    const std::string dump = flyAndDump(flight);
    sim::fly::Flight replay;
    std::string replayError;
    {
        sim::Simulator catalogSource;
        if (!sim::fly::readFrameTable(dump, "dump.csv", sim::fly::catalogOf(catalogSource), replay,
                                      replayError))
            fail("the dump of an accepted flight does not read back: " + replayError +
                     "\n--- dump ---\n" + dump,
                 text);
    }
    if (replay.frameCount() != flight.frameCount())
        fail("the dump holds " + std::to_string(replay.frameCount()) + " frames, the flight " +
                 std::to_string(flight.frameCount()),
             text);
    if (flyAndDump(replay) != dump)
        fail("the dump, flown again, does not give the same dump:\n" + dump, text);
    return 0;
}
