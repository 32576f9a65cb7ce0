// Flying a read flight through the stand-in simulator, and writing the frames
// fed back out as a frame table.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "flight.h"
#include "text.h"

namespace sim::fly {

namespace {

// Drives a simulator through a flight one frame at a time and turns what was fed back into table
// rows. The loop for tables slices stored cells and events row by row; the loop for scripts works
// them out from ticks, pauses and actions. Both then keep the same order: set the cells, deliver
// the events, tell the observer, run the frame, tell the observer again. The table writer plugs in
// as such an observer. The order of these entries is shared by the enum below, by a script's
// columns and by the per-frame slots, so all have to change together.
constexpr ShortColumn kShortColumns[] = {
    {"timer_s", "sim/time/timer_elapsed_time_sec", DataType::Float},
    {"timer_running", "sim/time/timer_is_running_sec", DataType::Int},
    {"lat", "sim/flightmodel/position/latitude", DataType::Float},
    {"lon", "sim/flightmodel/position/longitude", DataType::Float},
    {"elev_m", "sim/flightmodel/position/elevation", DataType::Float},
    {"paused", "sim/time/paused", DataType::Int},
    {"view_external", "sim/graphics/view/view_is_external", DataType::Int},
    {"autopilot_mode", "sim/cockpit/autopilot/autopilot_mode", DataType::Int},
    {"wind_kt", "sim/weather/wind_speed_kt[0]", DataType::Float},
};

// Positions of the short columns in a script's columns (which are exactly
// the short columns, in their order).
enum : std::uint32_t { kTimer, kRunning, kLat, kLon, kElev, kPaused, kView, kAutopilot, kWind };

constexpr int kKeyDown = 8;
constexpr int kKeyUp = 16;

// A key goes in twice, as the character and as the virtual key. There is no default case, so a new
// event kind does nothing here until it gets its own line.
void deliver(Simulator &sim, const Event &e) {
    switch (e.kind) {
    case Event::Kind::KeyDown: sim.key(e.key, kKeyDown, e.key); break;
    case Event::Kind::KeyUp: sim.key(e.key, kKeyUp, e.key); break;
    case Event::Kind::MenuStart: sim.chooseMenu("NAVTRAK", "DEMARRER Navtrak"); break;
    case Event::Kind::MenuAbout: sim.chooseMenu("NAVTRAK", "Au sujet de Navtrak"); break;
    case Event::Kind::MenuQuit: sim.chooseMenu("NAVTRAK", "Quitter"); break;
    case Event::Kind::Click: sim.click(e.x, e.y, e.mouseStatus); break;
    case Event::Kind::Enable: sim.enable(); break;
    case Event::Kind::Disable: sim.disable(); break;
    case Event::Kind::Stop: sim.stop(); break;
    }
}

// The column index is used unchecked, so a cell must come from this same flight. The column's type
// picks how the 32 bits are read: the int 1 read as a float would be about 1.4e-45.
void setCells(Simulator &sim, const Flight &flight, std::span<const Cell> cells) {
    const std::vector<Column> &columns = flight.columns();
    for (const Cell &c : cells) {
        const Column &column = columns[c.column];
        if (column.type == DataType::Float)
            sim.setFloat(column.dataRef, c.f());
        else
            sim.setInt(column.dataRef, c.i());
    }
}

// Row bounds are running ends: with cellEnd {2, 2, 5}, row 0 owns cells 0 and 1, row 1 owns none
// and row 2 owns cells 2 to 4. The row number indexes eventEnd too, so both lists need the same
// length.
void flyTable(const Flight &flight, Simulator &sim, FrameObserver *observer) {
    const Flight::Table &t = flight.table();
    std::size_t cellBegin = 0, eventBegin = 0;
    for (std::size_t r = 0; r < t.cellEnd.size(); ++r) {
        FedFrame fed{
            r, std::span<const Cell>(t.cells.data() + cellBegin, t.cellEnd[r] - cellBegin),
            std::span<const Event>(t.events.data() + eventBegin, t.eventEnd[r] - eventBegin)};
        setCells(sim, flight, fed.cells);
        for (const Event &e : fed.events)
            deliver(sim, e);
        if (observer)
            observer->frameFed(fed);
        const FrameRecord &record = sim.runFrame();
        if (observer)
            observer->frameRun(fed, record);
        cellBegin = t.cellEnd[r];
        eventBegin = t.eventEnd[r];
    }
}

using Position = ScriptPosition;

// Where the script's aircraft is at a tick, along the segment that holds it.
Position positionAt(const Flight::Segment &s, std::int64_t tick) {
    // The fraction of the segment's time elapsed, 0 at its start and 1 at its end. The division
    // relies on endTick being above startTick.
    double u =
        static_cast<double>(tick - s.startTick) / static_cast<double>(s.endTick - s.startTick);
    double a = u; // fraction of the segment's distance covered
    // Under constant acceleration from rest, distance grows with the square of time: halfway
    // through the time a quarter of the way is covered. Braking mirrors this, 0.5 * 1.5 giving
    // three quarters.
    if (s.along == Flight::Segment::Along::Accelerate)
        a = u * u;
    else if (s.along == Flight::Segment::Along::Decelerate)
        a = u * (2 - u);
    Position p{s.lat0 + (s.lat1 - s.lat0) * a, s.lon0 + (s.lon1 - s.lon0) * a,
               s.elev0 + (s.elev1 - s.elev0) * u};
    // A parabola that is zero at both ends and reaches hopM at u = 0.5, so the bounce joins the
    // neighbouring segments without a jump.
    if (s.hopM > 0)
        p.elev += 4 * s.hopM * u * (1 - u);
    return p;
}

// Three indexes walk the segments, actions and pauses forward and do not go back, which is why
// those lists must be in time order. Only values that change become cells; the rest stay as the
// simulator holds them.
void flyScript(const Flight &flight, Simulator &sim, FrameObserver *observer) {
    const Flight::Script &s = flight.script();
    const double dt = 1.0 / s.fps;
    const std::string_view timerRef = kShortColumns[kTimer].dataRef;
    const std::string_view runningRef = kShortColumns[kRunning].dataRef;

    std::vector<Cell> cells;
    cells.reserve(std::size(kShortColumns));
    std::vector<Event> events;
    events.reserve(s.maxEventsPerFrame);

    std::size_t seg = 0, act = 0, pause = 0;
    std::int64_t tick = 0;
    bool wasPaused = false;
    std::array<std::uint32_t, 3> lastPosition{};
    bool havePosition = false;
    // The stopwatch in double precision; the data reference holds it rounded
    // to float. It follows the data reference whenever someone else wrote it.
    double stopwatch = 0;
    Position here{s.startLat, s.startLon, s.startElev};

    for (std::uint64_t f = 0; f < flight.frameCount(); ++f) {
        cells.clear();
        events.clear();
        // One slot per short column, so a later write in the same frame replaces an earlier one
        // and the cells come out in column order, which the table writer depends on.
        std::array<std::optional<Cell>, std::size(kShortColumns)> slot{};
        auto setF = [&](std::uint32_t column, float v) { slot[column] = Cell::ofFloat(column, v); };
        auto setI = [&](std::uint32_t column, int v) { slot[column] = Cell::ofInt(column, v); };

        // A pause with firstFrame 11 and 60 frames covers frames 11 to 70; frame 71 moves on to
        // the next pause.
        while (pause < s.pauses.size() && f >= s.pauses[pause].firstFrame + s.pauses[pause].frames)
            ++pause;
        const bool paused = pause < s.pauses.size() && f >= s.pauses[pause].firstFrame;
        // Frame 0 is tick 0: no period has passed before it, so neither the path nor the stopwatch
        // advances there.
        const bool advancing = f > 0 && !paused;
        if (advancing)
            ++tick;

        if (!paused) {
            // A segment still owns its end tick. Once passed, its stored end becomes the position,
            // which also holds the aircraft there after the last segment.
            while (seg < s.segments.size() && tick > s.segments[seg].endTick) {
                here = {s.segments[seg].lat1, s.segments[seg].lon1, s.segments[seg].elev1};
                ++seg;
            }
            if (seg < s.segments.size() && tick >= s.segments[seg].startTick)
                here = positionAt(s.segments[seg], tick);
            const float now[3] = {static_cast<float>(here.lat), static_cast<float>(here.lon),
                                  static_cast<float>(here.elev)};
            for (std::uint32_t k = 0; k < 3; ++k) {
                std::uint32_t bits = std::bit_cast<std::uint32_t>(now[k]);
                // Compared as float bits, so a move too small to change the rounded float writes
                // no cell. The flag forces all three out the first time, when a real coordinate of
                // 0 would match the zeroed history.
                if (!havePosition || bits != lastPosition[k]) {
                    lastPosition[k] = bits;
                    setF(kLat + k, now[k]);
                }
            }
            havePosition = true;
        }
        if (paused != wasPaused)
            setI(kPaused, paused ? 1 : 0);
        wasPaused = paused;

        bool reset = false;
        // Actions must be sorted by frame: one left behind at an earlier frame would fail the
        // equality test and block all that follow.
        for (; act < s.actions.size() && s.actions[act].frame == f; ++act) {
            const Flight::Action &a = s.actions[act];
            switch (a.kind) {
            case Flight::Action::Kind::Deliver: events.push_back(a.event); break;
            case Flight::Action::Kind::StopwatchStart: setI(kRunning, 1); break;
            case Flight::Action::Kind::StopwatchStop: setI(kRunning, 0); break;
            case Flight::Action::Kind::StopwatchReset: reset = true; break;
            case Flight::Action::Kind::View: setI(kView, a.value); break;
            case Flight::Action::Kind::Autopilot: setI(kAutopilot, a.value); break;
            case Flight::Action::Kind::Wind: setF(kWind, a.speed); break;
            }
        }

        // The stopwatch ran over the period that ended with this frame if the
        // data reference reads running now, before this frame's cells.
        float held = sim.getFloat(timerRef);
        // The rounded stopwatch is compared, not the double itself; otherwise ordinary rounding
        // would look like an outside write and the extra precision would be lost each frame.
        if (std::bit_cast<std::uint32_t>(held) !=
            std::bit_cast<std::uint32_t>(static_cast<float>(stopwatch)))
            stopwatch = held;
        // A reset wins over the advance. A start scheduled at frame 10 is not yet in the data
        // reference here, so at 60 fps the first 1/60 s is added at frame 11.
        if (reset) {
            stopwatch = 0;
            setF(kTimer, 0.0f);
        } else if (advancing && sim.getInt(runningRef) != 0) {
            stopwatch += dt;
            setF(kTimer, static_cast<float>(stopwatch));
        }

        for (const std::optional<Cell> &c : slot)
            if (c)
                cells.push_back(*c);
        FedFrame fed{f, cells, events};
        setCells(sim, flight, fed.cells);
        for (const Event &e : fed.events)
            deliver(sim, e);
        if (observer)
            observer->frameFed(fed);
        const FrameRecord &record = sim.runFrame();
        if (observer)
            observer->frameRun(fed, record);
    }
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace

std::span<const ShortColumn> shortColumns() { return kShortColumns; }

// Finds the position by binary search rather than by flying up to it. At a tick shared by two
// segments the earlier one answers, with its end point.
ScriptPosition positionAt(const Flight::Script &script, std::int64_t tick) {
    // The segments follow one another: the first that ends at or after the
    // tick holds it, or it lies before the first or after the last.
    auto holding =
        std::lower_bound(script.segments.begin(), script.segments.end(), tick,
                         [](const Flight::Segment &s, std::int64_t t) { return s.endTick < t; });
    if (holding == script.segments.end())
        return script.segments.empty()
                   ? Position{script.startLat, script.startLon, script.startElev}
                   : Position{script.segments.back().lat1, script.segments.back().lon1,
                              script.segments.back().elev1};
    if (tick < holding->startTick)
        return {holding->lat0, holding->lon0, holding->elev0};
    return positionAt(*holding, tick);
}

// The catalogue keeps a reference to the simulator, so the simulator must outlive it.
DataCatalog catalogOf(const Simulator &simulator) {
    return [&simulator](std::string_view name) { return simulator.dataType(name); };
}

bool readFlightFile(const std::string &path, const DataCatalog &catalog, Flight &out,
                    std::string &error) {
    // With an error code, a missing path counts as not a folder instead of throwing, and the
    // failed open below reports it.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = text::where(path, 1, "a folder, not a flight: give a .flight or .csv file");
        return false;
    }
    bool csv = endsWith(path, ".csv");
    if (!csv && !endsWith(path, ".flight")) {
        error = text::where(path, 1,
                            "not a flight: the name must end in .csv (a frame table) "
                            "or .flight (a flight script)");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in)
        content << in.rdbuf();
    // Only the input stream is tested: copying an empty file marks the output stream as failed, so
    // an empty file still reaches its reader.
    if (!in || in.bad()) {
        error = text::where(path, 1, std::string("cannot read the file: ") + std::strerror(errno));
        return false;
    }
    return csv ? readFrameTable(content.view(), path, catalog, out, error)
               : readFlightScript(content.view(), path, out, error);
}

void fly(const Flight &flight, Simulator &simulator, FrameObserver *observer) {
    if (flight.isScript())
        flyScript(flight, simulator, observer);
    else
        flyTable(flight, simulator, observer);
}

void appendKey(std::string &out, char key) {
    static const char hex[] = "0123456789ABCDEF";
    // Plain char may be signed; without the cast a byte such as 0xE9 could be negative and index
    // outside the hex digits.
    auto c = static_cast<unsigned char>(key);
    // Comma and semicolon separate cells and events, and a backslash opens an escape. A space
    // comes out as \x20.
    if (c <= 0x20 || c >= 0x7F || c == ',' || c == ';' || c == '\\') {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    } else {
        out += key;
    }
}

void appendEvent(std::string &out, const Event &e) {
    switch (e.kind) {
    case Event::Kind::KeyDown:
        out += "down:";
        appendKey(out, e.key);
        break;
    case Event::Kind::KeyUp:
        out += "up:";
        appendKey(out, e.key);
        break;
    case Event::Kind::MenuStart: out += "menu:start"; break;
    case Event::Kind::MenuAbout: out += "menu:about"; break;
    case Event::Kind::MenuQuit: out += "menu:quit"; break;
    case Event::Kind::Click: {
        // An int needs at most 11 characters here, so the conversion cannot run out of room.
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, e.x);
        out += "click:";
        out.append(buf, end);
        out += ':';
        end = std::to_chars(buf, buf + sizeof buf, e.y).ptr;
        out.append(buf, end);
        out += e.mouseStatus == 1 ? ":down" : e.mouseStatus == 2 ? ":drag" : ":up";
        break;
    }
    case Event::Kind::Enable: out += "enable"; break;
    case Event::Kind::Disable: out += "disable"; break;
    case Event::Kind::Stop: out += "stop"; break;
    }
}

// Writes the heading at once and keeps only the column types, so the flight is not needed
// afterwards, while the output must stay open. The comment has to be a single line, since just its
// first line gets the # mark.
FrameTableWriter::FrameTableWriter(std::FILE *out, const Flight &flight, std::string_view comment)
    : out_(out) {
    for (const Column &c : flight.columns())
        types_.push_back(c.type);
    line_.reserve(256);
    line_ = "# ";
    line_ += comment;
    line_ += '\n';
    for (const Column &c : flight.columns()) {
        line_ += c.header;
        line_ += ',';
    }
    line_ += "events\n";
    std::fwrite(line_.data(), 1, line_.size(), out_);
}

// Walks the columns and the cells side by side; a column without a cell leaves an empty field.
// With columns lat, lon, elev and only lon set to 12.5, the row starts ",12.5,,". Cells out of
// column order would stall the walk and be dropped.
void FrameTableWriter::frameFed(const FedFrame &frame) {
    line_.clear();
    std::size_t next = 0;
    char buf[64];
    for (std::size_t j = 0; j < types_.size(); ++j) {
        if (next < frame.cells.size() && frame.cells[next].column == j) {
            const Cell &c = frame.cells[next++];
            if (types_[j] == DataType::Int) {
                line_.append(buf, std::to_chars(buf, buf + sizeof buf, c.i()).ptr);
            } else if (std::isnan(c.f())) {
                line_ += "nan"; // the reader knows no signed or payload NaN
            } else {
                // Shortest text that reads back to the same float.
                line_.append(buf, std::to_chars(buf, buf + sizeof buf, c.f()).ptr);
            }
        }
        line_ += ',';
    }
    for (std::size_t k = 0; k < frame.events.size(); ++k) {
        if (k > 0)
            line_ += ';';
        appendEvent(line_, frame.events[k]);
    }
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
}

} // namespace sim::fly
