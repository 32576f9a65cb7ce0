// The frame-table reader: a header of column names, then one frame per line.
//
// Cells are not quoted. Blanks around a cell and around each event are
// dropped, so a blank key is written \x20; a `,` `;` or `\` key is written
// \x2C, \x3B, \x5C.
#include <cstdint>
#include <string>
#include <vector>

#include "flight.h"
#include "text.h"

namespace sim::fly {

namespace {

// Splits `line` at `sep` into `parts`, each trimmed; reuses the vector.
void split(std::string_view line, char sep, std::vector<std::string_view> &parts) {
    // Clearing drops the old parts but keeps the vector's capacity, so one vector serves line
    // after line.
    parts.clear();
    for (;;) {
        std::size_t at = line.find(sep);
        // When no separator is left, `at` is npos and substr takes the whole remainder. Empty
        // parts are kept: "a,,b" gives three parts and "a," gives two, so a cell's position always
        // matches its column.
        parts.push_back(text::trim(line.substr(0, at)));
        if (at == std::string_view::npos)
            return;
        line.remove_prefix(at + 1);
    }
}

} // namespace

bool readFrameTable(std::string_view content, std::string_view fileName, const DataCatalog &catalog,
                    Flight &out, std::string &error) {
    // Starts from an empty flight, because columns and cells are appended below. After a failure
    // `out` holds whatever was read up to the bad line, so use it only when the result is true.
    out = Flight{};
    Flight::Table &table = out.table_;
    text::Lines lines(content);
    std::string_view line;
    std::size_t number = 0, headerLine = 0;
    bool haveHeader = false;
    std::size_t eventsColumn = SIZE_MAX; // position of "events" among the cells
    std::size_t cellCount = 0;
    // The entry for the events column stays SIZE_MAX and must not be used as an index. For
    // "lat,events,lon" the entries are 0, SIZE_MAX, 1.
    std::vector<std::size_t> dataColumnOf; // cell position -> index in columns_
    // These views point into `content`; both vectors are refilled by split.
    std::vector<std::string_view> cells, events;
    std::string why;
    // Captures by reference, so the message carries the value `number` has at the time of the
    // call.
    auto fail = [&](std::string_view what) {
        error = text::where(fileName, number, what);
        return false;
    };

    while (lines.next(line, number)) {
        if (!text::isUtf8(line))
            return fail("not UTF-8 text");
        std::string_view t = text::trim(line);
        // Skipped lines make no frame, yet `number` still follows the file. A line of bare commas
        // is not skipped: it is a frame that sets nothing.
        if (t.empty() || t[0] == '#')
            continue;
        split(t, ',', cells);

        if (!haveHeader) {
            haveHeader = true;
            headerLine = number;
            cellCount = cells.size();
            // "lat;lon;events" splits at commas into a single cell, which would otherwise be
            // reported as one unknown column.
            if (cellCount == 1 && cells[0].find(';') != std::string_view::npos)
                return fail("the column names are separated by semicolons: a frame table "
                            "separates its columns by commas (lat,lon,events)");
            dataColumnOf.assign(cellCount, SIZE_MAX);
            for (std::size_t i = 0; i < cells.size(); ++i) {
                std::string_view name = cells[i];
                if (name.empty())
                    return fail("empty column name in the header");
                if (name == "events") {
                    if (eventsColumn != SIZE_MAX)
                        return fail("column \"events\" given twice");
                    eventsColumn = i;
                    continue;
                }
                // Header and data reference both start as the written name; a match among the
                // short columns replaces the reference and the type.
                Column column{std::string(name), std::string(name), DataType::Float};
                bool known = false;
                for (const ShortColumn &s : shortColumns()) {
                    if (name == s.header) {
                        column.dataRef = s.dataRef;
                        column.type = s.type;
                        known = true;
                    }
                }
                if (!known) {
                    // With no catalog set, only the short names and "events" are accepted.
                    std::optional<DataType> type = catalog ? catalog(name) : std::nullopt;
                    if (!type)
                        return fail("unknown column " + text::quoted(name) +
                                    " (timer_s, timer_running, lat, lon, elev_m, paused, "
                                    "view_external, autopilot_mode, wind_kt, events, or the "
                                    "full name of a data reference of the stand-in)");
                    column.type = *type;
                }
                for (const Column &c : out.columns_) {
                    // Compares the resolved references, not the headers, so a short name and the
                    // full name of the same reference also clash.
                    if (c.dataRef == column.dataRef)
                        return fail("column " + text::quoted(name) + " sets " +
                                    text::quoted(column.dataRef) + ", as column " +
                                    text::quoted(c.header) + " does");
                }
                dataColumnOf[i] = out.columns_.size();
                out.columns_.push_back(std::move(column));
            }
            continue;
        }

        if (cells.size() != cellCount)
            return fail(std::to_string(cells.size()) + " cells where the header has " +
                        std::to_string(cellCount) + " columns");
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::string_view cell = cells[i];
            if (cell.empty())
                continue; // leaves that data reference as it is
            // Has to come before the dataColumnOf lookup, since this column has no entry in
            // columns_.
            if (i == eventsColumn) {
                split(cell, ';', events);
                for (std::string_view e : events) {
                    Event event;
                    if (!text::parseEvent(e, event, why))
                        return fail(why);
                    table.events.push_back(event);
                }
                continue;
            }
            const Column &column = out.columns_[dataColumnOf[i]];
            const auto index = static_cast<std::uint32_t>(dataColumnOf[i]);
            float f = 0;
            int n = 0;
            bool ok = column.type == DataType::Float ? text::parseFloat(cell, f, why)
                                                     : text::parseInt(cell, n, why);
            if (!ok)
                return fail("column " + text::quoted(column.header) + ": " + why);
            table.cells.push_back(column.type == DataType::Float ? Cell::ofFloat(index, f)
                                                                 : Cell::ofInt(index, n));
        }
        // Both vectors hold running totals: a frame's cells run from the previous entry, or 0 for
        // the first frame, up to its own. Frames with 2, 0 and 1 cells give 2, 2, 3.
        table.cellEnd.push_back(table.cells.size());
        table.eventEnd.push_back(table.events.size());
    }

    if (!haveHeader) {
        // Line numbers in messages start at 1, even if no line was read.
        number = number == 0 ? 1 : number;
        return fail("no header line (the comma-separated column names)");
    }
    if (table.cellEnd.empty()) {
        // By now `number` has moved on to the last line read, so the error is pointed back at the
        // header.
        number = headerLine;
        return fail("no frame after the header");
    }
    out.frameCount_ = table.cellEnd.size();
    return true;
}

} // namespace sim::fly
