// navtrak-fly's engine: a flight read from a frame table (.csv) or a flight
// script (.flight) into a validated in-memory form, then flown frame by frame
// through a sim::Simulator.
//
// Reading finds every error before anything is flown and reports the first
// one as "FILE:LINE: what is wrong"; nothing here prints or exits. Flying does
// a small fixed amount of work per frame: the cells of a frame are resolved to
// a column index and a typed value when the flight is read, and the buffers a
// frame is assembled in are sized once, so the flying loop allocates nothing
// of its own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator.h"

namespace sim::fly {

// One data column of a flight: the header text and the data reference whose
// value its cells set.
struct Column {
    std::string header;  // as in the table header ("lat", or a full name)
    std::string dataRef; // the full data-reference name
    DataType type;
};

// One cell of one frame: the column and its value, the bits of an int32 or
// of a float as the column's type says.
struct Cell {
    std::uint32_t column = 0;
    std::uint32_t bits = 0;

    static Cell ofFloat(std::uint32_t column, float v) {
        return {column, std::bit_cast<std::uint32_t>(v)};
    }
    static Cell ofInt(std::uint32_t column, std::int32_t v) {
        return {column, std::bit_cast<std::uint32_t>(v)};
    }
    float f() const { return std::bit_cast<float>(bits); }
    std::int32_t i() const { return std::bit_cast<std::int32_t>(bits); }
};

// One event delivered between frames, before the frame it belongs to runs.
struct Event {
    enum class Kind : std::uint8_t {
        KeyDown,   // key flags 8, virtual key = the character
        KeyUp,     // key flags 16
        MenuStart, // "DEMARRER Navtrak"
        MenuAbout, // "Au sujet de Navtrak"
        MenuQuit,  // "Quitter"
        Click,     // mouse status 1 down, 2 drag, 3 up
        Enable,
        Disable,
        Stop,
    };
    Kind kind;
    char key = 0;
    std::int8_t mouseStatus = 0;
    int x = 0, y = 0;
};

// The data references a flight may name, with their types: the stand-in's
// store. Returns nothing for a name the store does not hold.
using DataCatalog = std::function<std::optional<DataType>(std::string_view)>;
DataCatalog catalogOf(const Simulator &simulator);

// The nine short column names of the frame-table format, in their canonical
// order, with the data reference and type of each.
struct ShortColumn {
    const char *header;
    const char *dataRef;
    DataType type;
};
std::span<const ShortColumn> shortColumns();

// A flight ready to fly. Built only by the readers below; immutable after.
class Flight {
public:
    const std::vector<Column> &columns() const { return columns_; }
    std::uint64_t frameCount() const { return frameCount_; }
    bool isScript() const { return isScript_; }

    // Frame table: row r owns cells [cellEnd[r-1], cellEnd[r]) and events
    // [eventEnd[r-1], eventEnd[r]).
    struct Table {
        std::vector<Cell> cells;
        std::vector<Event> events;
        std::vector<std::size_t> cellEnd, eventEnd;
    };

    // Flight script, compiled. The path is a chain of segments over "ticks":
    // frames in which simulated time advances by one frame period (a paused
    // frame advances nothing). Actions happen at absolute frame numbers.
    struct Segment {
        std::int64_t startTick, endTick; // endTick > startTick
        double lat0, lon0, elev0;        // degrees, metres
        double lat1, lon1, elev1;
        enum class Along : std::uint8_t { Steady, Accelerate, Decelerate } along;
        double hopM; // > 0: a bounce of this height (metres) over the segment
    };
    struct Action {
        std::uint64_t frame;
        enum class Kind : std::uint8_t {
            Deliver,        // deliver `event`
            StopwatchStart, // timer_running 1
            StopwatchStop,  // timer_running 0
            StopwatchReset, // timer_s 0
            View,           // view_external `value`
            Autopilot,      // autopilot_mode `value`
            Wind,           // wind_kt `speed`
        } kind;
        Event event{};
        int value = 0;
        float speed = 0;
    };
    struct Pause {
        std::uint64_t firstFrame; // first paused frame
        std::uint64_t frames;     // how many
    };
    struct Script {
        double fps = 60;
        double startLat = 0, startLon = 0, startElev = 0;
        std::vector<Segment> segments;
        std::vector<Action> actions; // ordered by frame, then script order
        std::vector<Pause> pauses;   // ordered, disjoint
        std::size_t maxEventsPerFrame = 0;
    };

    const Table &table() const { return table_; }
    const Script &script() const { return script_; }
    // A script's lines that fly but cannot do what they say, as
    // "FILE:LINE: warning: what"; none for a frame table.
    const std::vector<std::string> &warnings() const { return warnings_; }

private:
    friend bool readFrameTable(std::string_view, std::string_view, const DataCatalog &, Flight &,
                               std::string &);
    friend bool readFlightScript(std::string_view, std::string_view, Flight &, std::string &);
    std::vector<Column> columns_;
    std::uint64_t frameCount_ = 0;
    bool isScript_ = false;
    Table table_;
    Script script_;
    std::vector<std::string> warnings_;
};

// Where a script's aircraft is at a tick: degrees and metres.
struct ScriptPosition {
    double lat, lon, elev;
};
ScriptPosition positionAt(const Flight::Script &script, std::int64_t tick);

// Readers. `fileName` is what error messages name. On an error: false, and
// `error` holds "FILE:LINE: what is wrong"; `out` is then unspecified.
bool readFrameTable(std::string_view text, std::string_view fileName, const DataCatalog &catalog,
                    Flight &out, std::string &error);
bool readFlightScript(std::string_view text, std::string_view fileName, Flight &out,
                      std::string &error);
// Reads the file at `path`: a frame table if it ends in ".csv", a flight
// script if it ends in ".flight"; anything else is an error.
bool readFlightFile(const std::string &path, const DataCatalog &catalog, Flight &out,
                    std::string &error);

// What was fed to one frame: its cells (ordered by column) and events.
struct FedFrame {
    std::uint64_t index;
    std::span<const Cell> cells;
    std::span<const Event> events;
};

// Sees every frame as it is flown. frameFed runs after the cells were set and
// the events delivered, frameRun after the frame itself ran.
class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    virtual void frameFed(const FedFrame &) {}
    virtual void frameRun(const FedFrame &, const FrameRecord &) {}
};

// Flies every frame of the flight through the simulator: per frame, set the
// cells, deliver the events in order, run the frame. The caller loads the
// plug-in before and stops it after. A script's stopwatch advances as the
// simulator's does: by one frame period per unpaused frame while the
// stopwatch data reference reads running, from the value it holds (so the
// plug-in's own writes stay).
void fly(const Flight &flight, Simulator &simulator, FrameObserver *observer = nullptr);

// Writes the frames fed, in the frame-table format, as they are flown, so
// that replaying the file feeds the very same frames. The header lists the
// flight's columns and then "events"; floats are written in their shortest
// form that reads back to the same float.
class FrameTableWriter : public FrameObserver {
public:
    // `out` receives the text; the writer does not own it.
    FrameTableWriter(std::FILE *out, const Flight &flight, std::string_view comment);
    void frameFed(const FedFrame &frame) override;

private:
    std::FILE *out_;
    std::vector<DataType> types_;
    std::string line_; // reused for every row
};

// Text helpers shared by the readers, the writer and the command.
// A key as written in an event: the character itself, or \xNN for a byte
// that would not read back as itself (blanks, controls, non-ASCII, , ; \ #).
void appendKey(std::string &out, char key);
// Appends one event in the frame-table spelling ("down:2", "menu:start", ...).
void appendEvent(std::string &out, const Event &event);

} // namespace sim::fly
