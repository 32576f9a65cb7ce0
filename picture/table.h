// Tables on the pages of a PDF, the correction sheets' and the pilots'
// briefing's: titled, with a head row (of one line or more), rows in the ink
// each gives, a note under them, flowed down a sequence of frames (the room
// left under a map, then whole pages) and carried over from one to the next
// with their heads repeated; a short table is kept whole in one frame.
//
// Each column takes the room its widest cell needs; a column that wraps (a
// rule in words, a reason) takes what is left and breaks its cells into
// lines at blanks. The type of a table is made smaller when its other
// columns would not fit. A cell is drawn within its column whatever its
// length: what does not fit is given up, with "…".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "picture.h"

namespace picture {

struct Column {
    std::string head{}; // its lines split at '\n', set on the head row's bottom
    Align align = Align::Left;
    bool bold = false;  // every cell, as the ranking's totals
    bool wraps = false; // takes the width left and breaks its cells into lines
    double most = 0;    // the most width it takes, 0 for no bound (a pilot's name, a
                        // judge's): its cells are cut to it, or wrapped in it
};

struct Row {
    std::vector<std::string> cells{};
    Rgb ink{};
    bool bold = false;
};

struct Table {
    std::string title{}; // "" for none
    std::vector<Column> columns{};
    std::vector<Row> rows{};
    std::string note{};  // under the rows, wrapped to the table's width; "" for none
    std::string empty{}; // what a table without rows says in its one row
};

struct TableStyle {
    double size = 7.5; // of the cells; titles and rows follow from it
    Rgb ink{};
    Rgb rule{0.75, 0.75, 0.75};            // the line under the heads
    Rgb faded{0.55, 0.55, 0.58};           // notes, the empty row
    int mostCellLines = 6;                 // of a wrapping cell; the last ends in "…" when cut
    std::optional<Rgb> headShade{};        // behind the head row, when given
    bool ruleEveryRow = false;             // a line under every row, not only the heads
    std::string continued = "(continued)"; // after the title of a table carried over
    std::size_t mostRowsPerFrame = 0;      // 0 for as many as fit
    double row() const { return size * 1.35; }
    double titleScale = 1.25; // the titles' type, to the cells'
    double titleSize() const { return size * titleScale; }
    double titleRow() const { return titleSize() * 1.6; }
    double gap() const { return size * 0.8; } // under each table
};

// A rectangle of a page that tables flow into. Every frame of one flow has
// the same width.
struct Frame {
    int page = 0;
    double x = 0, y = 0, w = 0, h = 0;
};
// The frames in order, from 0; the sequence never ends.
using Frames = std::function<Frame(std::size_t index)>;

// Where the tables went: each piece is rows [from, to) of one table in one
// frame, with its title (the first piece, or a piece carried over), and
// the note under the last.
struct TablePiece {
    std::size_t table = 0;
    int page = 0;
    double x = 0, y = 0, w = 0;
    std::size_t from = 0, to = 0;
    bool carried = false;  // the table began in an earlier frame
    bool note = false;     // the note is drawn under the rows
    bool noteOnly = false; // the note alone, carried over from the rows
};

// One table as laid out: its type, its columns' widths, each row's cells in
// lines.
struct LaidTable {
    double size = 0;
    std::size_t headLines = 1; // of the head row: its tallest head's
    std::vector<double> widths{};
    std::vector<std::vector<std::vector<std::string>>> cells{}; // [row][column][line]
    std::vector<std::string> note{};
    std::vector<double> heights{}; // of each row
};

struct TableFlow {
    std::vector<TablePiece> pieces{};
    std::vector<LaidTable> tables{};
    int pages = 1;     // the last page a piece is on, plus one
    int lastPage = 0;  // where the flow ends
    double bottom = 0; // the y under the last table, on lastPage
};

// Lays out tables down frames. cr measures the text: a context on a surface
// of the kind the tables will be drawn on (PDF).
TableFlow flowTables(cairo_t *cr, const std::vector<Table> &tables, const Frames &frames,
                     const TableStyle &style);

// Draws the pieces of flow that are on page.
void drawTables(cairo_t *cr, int page, const std::vector<Table> &tables, const TableFlow &flow,
                const TableStyle &style);

// A context on a PDF surface that writes nothing, for measuring text as a
// PDF will draw it before the PDF is made; destroy it with cairo_destroy.
cairo_t *measuringContext();

} // namespace picture
