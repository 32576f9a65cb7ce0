// The judge fuzzer: navtrak-judge's three readers (the task, the route and
// the pilot's document) and the scoring behind them, on any bytes. Nothing
// may crash or hang; each reader either accepts its input or refuses it with
// one message of one line that names the file; whatever the readers accept
// is scored, and the score adds up, keeps every gate within its cap, scores
// no landing without an LDG line, and writes as PILOT.json without a NaN.
//
// Input layout: byte 0 says what the rest is (bit 0 set: a task; bit 1
// set: a route; bit 2 set: a document), in that order, separated by NUL
// bytes. What the input does not give is the small course below.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "document.h"
#include "output.h"
#include "route.h"
#include "run.h"
#include "score.h"
#include "task.h"

namespace {

const char *const kTask = "route = \"r.kml\"\nspeed_kt = 90\nsp_time = \"0:01:00\"\n"
                          "[checkpoints]\nSP = \"correct\"\n";
const char *const kRoute =
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
    "<Placemark><name>SP</name><Point><coordinates>5,45,0</coordinates></Point></Placemark>"
    "<Placemark><name>FP</name><Point><coordinates>5.1,45,0</coordinates></Point></Placemark>"
    "<Placemark><name>photo 21</name><Point><coordinates>5.05,45,0</coordinates></Point>"
    "</Placemark><Placemark><name>LDG</name><LineString><coordinates>5.2,45.001,0 "
    "5.2,44.999,0</coordinates></LineString></Placemark></Document></kml>";
const char *const kDocument =
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
    "<Placemark><description>0100\nt=0:0:59\ns=59\nH=900.0</description><Point>"
    "<coordinates>4.99,45,0</coordinates></Point></Placemark>"
    "<Placemark><description>0000\nt=0:1:30\ns=90\nH=1500.0</description><Point>"
    "<coordinates>5.2,45,0</coordinates></Point></Placemark></Document></kml>";

std::string documentPath;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "navtrak judge fuzzer: %s\n", what.c_str());
    std::abort();
}

void checkRefusal(const std::string &error, const std::string &file) {
    if (error.rfind(file + ":", 0) != 0 || error.find('\n') != std::string::npos)
        fail("a refusal that is not one line naming " + file + ": \"" + error + "\"");
}

bool finite(const std::optional<double> &value) { return !value || std::isfinite(*value); }

// What the reader promises of every document it accepts: a recording,
// within its bounds, every entry read as its name says.
void checkDocument(const navtrak::Document &document) {
    if (!navtrak::isRecording(document))
        fail("a document that is no recording was accepted");
    std::size_t samples = 0;
    for (const navtrak::LandingSegment &segment : document.landing)
        samples += segment.samples.size();
    if (samples > navtrak::kMaxLandingSamples)
        fail("more landing samples than the bound: " + std::to_string(samples));
    const std::size_t longest = navtrak::kMaxNameBytes + 3; // and "…"
    if (document.name.size() > longest)
        fail("a document name beyond the bound");
    const auto c = document.counts;
    if (c.lines != static_cast<int>(document.landing.size()) ||
        c.points < static_cast<int>(document.track.size() + document.marks.size()) ||
        c.lineVertices < static_cast<int>(samples))
        fail("counts that do not hold what was read");
    for (const navtrak::Mark &mark : document.marks) {
        if (mark.name.size() > longest)
            fail("an entry's name beyond the bound");
        const navtrak::MarkReading reading = navtrak::readMark(mark.name);
        if (reading.kind != mark.reading.kind || reading.photo != mark.reading.photo ||
            reading.verdict != mark.reading.verdict)
            fail("an entry read otherwise than its name says: \"" + mark.name + "\"");
        const int n = mark.reading.photo;
        if (mark.reading.kind == navtrak::MarkKind::Photo &&
            (n < 11 || n > 99 || n % 10 == 0 || (n >= 12 && n <= 14)))
            fail("a photo number no pilot can type: " + std::to_string(n));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    documentPath = (dir / ("navtrak-judge-fuzz-" + std::to_string(getpid()) + ".kml")).string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const int given = data[0];
    std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    const auto next = [&](int bit, const char *fallback) {
        if (!(given & bit))
            return std::string(fallback);
        const std::size_t end = rest.find('\0');
        std::string part(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return part;
    };
    const std::string taskText = next(1, kTask), routeText = next(2, kRoute),
                      documentText = next(4, kDocument);

    std::string error;
    judge::Task task;
    if (!judge::parseTask("t.toml", taskText, &task, &error)) {
        checkRefusal(error, "t.toml");
        return 0;
    }
    judge::Route route;
    if (!judge::parseRoute("r.kml", routeText, &route, &error)) {
        checkRefusal(error, "r.kml");
        return 0;
    }
    if (!judge::matchRoute(task, route, &error)) {
        // The task and the route together: the refusal names the file at
        // fault, the route's line for a turn it cannot gate, say.
        checkRefusal(error, error.starts_with("r.kml:") ? "r.kml" : "t.toml");
        return 0;
    }
    {
        std::ofstream out(documentPath, std::ios::binary | std::ios::trunc);
        out << documentText;
    }
    navtrak::Document document;
    if (!navtrak::readDocument(documentPath, &document, &error)) {
        checkRefusal(error, documentPath);
        return 0;
    }
    checkDocument(document);
    const judge::PilotResult r = judge::score(task, route, document, "fuzz");
    const judge::Subtotals &s = r.subtotals;
    const long long sum = static_cast<long long>(s.gates) + s.checkpoints + s.photos +
                          s.irregularities + s.turns + s.landing;
    if (r.total != std::min<long long>(sum, 1000000000))
        fail("the total is not the sum of its subtotals");
    if (r.gates.size() != route.gates.size() || r.checkpoints.size() != task.checkpoints.size())
        fail("a gate or checkpoint row missing");
    const judge::Penalties &p = task.penalties;
    for (const judge::GateResult &gate : r.gates)
        if (gate.points < 0 || gate.points > std::max(p.gate_max, p.gate_missed))
            fail("gate " + gate.name + " scores " + std::to_string(gate.points) +
                 ", beyond gate_max and gate_missed");
    if (!route.landing && (r.landing.points != 0 || r.landing.scored))
        fail("a landing scored without an LDG line");
    if (!finite(r.landing.distance_m) || !finite(r.landing.lateral_m))
        fail("a landing measure that is not a number");
    for (const judge::PhotoResult &photo : r.photos)
        if (!finite(photo.distance_nm))
            fail("a photo distance that is not a number");
    // JSON has no NaN nor infinity: a parser refuses a file that holds one
    // (a text that says "nan" is no number).
    const std::string json = judge::pilotJson(r);
    if (!nlohmann::json::accept(json))
        fail("PILOT.json is not JSON (a number JSON has not?): " + json);
    return 0;
}
