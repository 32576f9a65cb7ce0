#include "table.h"

#include <algorithm>

#include <cairo-pdf.h>

namespace picture {

namespace {

// No line of a table holds more than this many bytes of a cell: a longer
// text is cut before it is measured.
constexpr std::size_t kMostCellBytes = 4096;

// The most rows of a table kept in one frame rather than split.
constexpr std::size_t kKeptTogether = 12;

std::string fitted(cairo_t *cr, const std::string &text, const Font &font, double width) {
    return fitText(cr, text, font, width);
}

// The same, each line of text (between newlines) starting a line.
std::vector<std::string> wrapped(cairo_t *cr, const std::string &text, const Font &font,
                                 double width, int most) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (static_cast<int>(lines.size()) < most) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::vector<std::string> part = wrapText(cr, text.substr(at, end - at), font, width,
                                                       most - static_cast<int>(lines.size()));
        lines.insert(lines.end(), part.begin(), part.end());
        if (part.empty())
            lines.emplace_back();
        if (end >= text.size())
            break;
        at = end + 1;
    }
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

// A head's lines.
std::vector<std::string> headLines(const std::string &head) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = head.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(head.substr(from, at - from));
    lines.push_back(head.substr(from));
    return lines;
}

Font cellFont(const Table &t, std::size_t column, const Row *row, double size) {
    return {size, (row && row->bold) || t.columns[column].bold};
}

// A column whose width follows from its cells (bounded or not wrapping),
// not from the room the others leave.
bool fixedWidth(const Column &c) { return !c.wraps || c.most > 0; }

// The width each column needs at size, its widest cell or head; a wrapping
// column needs only its head, and a bounded one no more than its bound
// (in points at the style's size baseSize, less with smaller type) unless
// its head is wider: its cells are cut to it, or wrapped in it. measured,
// when given, gets each cell's own width, [row][column], -1 where it was not
// measured whole.
std::vector<double> naturalWidths(cairo_t *cr, const Table &t, double size, double baseSize,
                                  std::vector<std::vector<double>> *measured = nullptr) {
    if (measured)
        measured->assign(t.rows.size(), std::vector<double>(t.columns.size(), -1));
    std::vector<double> widths;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const Column &column = t.columns[i];
        double head = 0;
        for (const std::string &line : headLines(column.head))
            head = std::max(head, measureText(cr, line, {size, true}).width);
        double widest = 0;
        if (fixedWidth(column))
            for (std::size_t k = 0; k < t.rows.size(); ++k) {
                const Row &r = t.rows[k];
                if (i >= r.cells.size())
                    continue;
                std::string cell = r.cells[i];
                const bool whole = cell.size() <= kMostCellBytes;
                if (!whole)
                    cell.resize(kMostCellBytes);
                const double w = measureText(cr, cell, cellFont(t, i, &r, size)).width;
                widest = std::max(widest, w);
                if (measured && whole)
                    (*measured)[k][i] = w;
            }
        if (column.most > 0)
            widest = std::min(widest, column.most * size / baseSize);
        widths.push_back(std::max(head, widest) + size);
    }
    return widths;
}

LaidTable layOut(cairo_t *cr, const Table &t, double width, const TableStyle &style) {
    LaidTable laid;
    laid.size = style.size;
    for (const Column &c : t.columns)
        laid.headLines = std::max(laid.headLines, headLines(c.head).size());
    const bool wraps = std::any_of(t.columns.begin(), t.columns.end(),
                                   [](const Column &c) { return !fixedWidth(c); });
    // Room kept for the wrapping columns: a third of the width.
    const double fixedRoom = wraps ? width * 2 / 3 : width;
    std::vector<std::vector<double>> measured; // each cell's width at laid.size
    std::vector<double> widths = naturalWidths(cr, t, laid.size, style.size, &measured);
    auto fixedSum = [&]() {
        double sum = 0;
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (fixedWidth(t.columns[i]))
                sum += widths[i];
        return sum;
    };
    if (fixedSum() > fixedRoom) {
        laid.size = std::max(style.size * 0.6, laid.size * fixedRoom / fixedSum());
        widths = naturalWidths(cr, t, laid.size, style.size, &measured);
    }
    const double fixed = fixedSum();
    std::size_t wrapping = 0;
    for (const Column &c : t.columns)
        wrapping += fixedWidth(c) ? 0 : 1;
    if (wrapping) {
        // The wrapping columns share what is left, at least their heads.
        const double left = width - fixed;
        double heads = 0;
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (!fixedWidth(t.columns[i]))
                heads += widths[i];
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (!fixedWidth(t.columns[i]))
                widths[i] = std::max(widths[i], left > heads ? left / double(wrapping) : widths[i]);
    }
    // Then all of them in proportion, to the width exactly.
    double sum = 0;
    for (const double w : widths)
        sum += w;
    for (double &w : widths)
        w *= sum > 0 ? width / sum : 0;
    laid.widths = widths;
    for (std::size_t k = 0; k < t.rows.size(); ++k) {
        const Row &r = t.rows[k];
        std::vector<std::vector<std::string>> cells;
        std::size_t lines = 1;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const std::string cell = i < r.cells.size() ? r.cells[i] : std::string();
            const Font font = cellFont(t, i, &r, laid.size);
            const double room = widths[i] - laid.size * 0.75;
            // A cell measured whole that fits is itself, as fitText would
            // find by measuring it again.
            const double own = i < r.cells.size() ? measured[k][i] : -1;
            if (t.columns[i].wraps)
                cells.push_back(wrapped(cr, cell, font, room, style.mostCellLines));
            else if (room > 0 && own >= 0 && own <= room)
                cells.push_back({validUtf8(cell)});
            else
                cells.push_back({fitted(cr, cell, font, room)});
            lines = std::max(lines, cells.back().size());
        }
        laid.cells.push_back(std::move(cells));
        laid.heights.push_back(laid.size * 1.35 * double(lines));
    }
    if (!t.note.empty())
        laid.note = wrapped(cr, t.note, {laid.size * 0.9}, width - 4, 20);
    return laid;
}

} // namespace

cairo_t *measuringContext() {
    cairo_surface_t *surface =
        cairo_pdf_surface_create_for_stream(nullptr, nullptr, kA4Width, kA4Height);
    cairo_t *cr = cairo_create(surface);
    cairo_surface_destroy(surface);
    return cr;
}

TableFlow flowTables(cairo_t *cr, const std::vector<Table> &tables, const Frames &frames,
                     const TableStyle &style) {
    TableFlow flow;
    std::size_t frameIndex = 0;
    Frame frame = frames(0);
    double y = frame.y;
    auto nextFrame = [&]() {
        frame = frames(++frameIndex);
        y = frame.y;
    };
    for (std::size_t ti = 0; ti < tables.size(); ++ti) {
        const Table &t = tables[ti];
        flow.tables.push_back(layOut(cr, t, frame.w, style));
        const LaidTable &laid = flow.tables.back();
        const double row = laid.size * 1.35;
        const double title = t.title.empty() ? 0 : style.titleRow() * laid.size / style.size;
        const double heads = row * double(laid.headLines);
        const double noteHeight = row * double(laid.note.size());
        auto rowHeight = [&](std::size_t i) { return t.rows.empty() ? row : laid.heights[i]; };
        const std::size_t rows = std::max<std::size_t>(t.rows.size(), 1);
        // A short table that fits a frame of its own is not split: it goes
        // whole to the next frame when the rest of this one cannot hold it.
        double whole = title + heads + noteHeight;
        for (std::size_t i = 0; i < rows; ++i)
            whole += rowHeight(i);
        if (rows <= kKeptTogether && y > frame.y && whole > frame.y + frame.h - y &&
            whole <= frames(frameIndex + 1).h)
            nextFrame();
        std::size_t from = 0;
        bool carried = false;
        while (from < rows) {
            const double room = frame.y + frame.h - y;
            // A piece starts where its title, heads and first row fit; in an
            // empty frame it starts whatever its first row takes.
            const double start = title + heads + rowHeight(from);
            if (start > room && y > frame.y) {
                nextFrame();
                continue;
            }
            double used = title + heads;
            std::size_t to = from;
            while (to < rows && (to == from || used + rowHeight(to) <= room) &&
                   (style.mostRowsPerFrame == 0 || to - from < style.mostRowsPerFrame)) {
                used += rowHeight(to);
                ++to;
            }
            // The note goes with the last rows when it fits beside them.
            const bool last = to == rows;
            const bool note = last && (noteHeight == 0 || used + noteHeight <= room);
            if (note)
                used += noteHeight;
            flow.pieces.push_back({ti, frame.page, frame.x, y, frame.w,
                                   std::min(from, t.rows.size()), std::min(to, t.rows.size()),
                                   carried, note && noteHeight > 0, false});
            y += used;
            from = to;
            carried = true;
            if (last && !note) {
                nextFrame();
                flow.pieces.push_back({ti, frame.page, frame.x, y, frame.w, t.rows.size(),
                                       t.rows.size(), true, true, true});
                y += noteHeight;
            } else if (!last) {
                nextFrame();
            }
        }
        y += style.gap();
    }
    flow.lastPage = frame.page;
    flow.bottom = y;
    for (const TablePiece &piece : flow.pieces)
        flow.pages = std::max(flow.pages, piece.page + 1);
    flow.pages = std::max(flow.pages, flow.lastPage + 1);
    return flow;
}

void drawTables(cairo_t *cr, int page, const std::vector<Table> &tables, const TableFlow &flow,
                const TableStyle &style) {
    for (const TablePiece &piece : flow.pieces) {
        if (piece.page != page)
            continue;
        const Table &t = tables[piece.table];
        const LaidTable &laid = flow.tables[piece.table];
        const double size = laid.size, row = size * 1.35;
        const bool notesOnly = piece.noteOnly;
        double y = piece.y;
        if (!t.title.empty() && !notesOnly) {
            const double titleSize = style.titleSize() * size / style.size;
            useColour(cr, style.ink);
            drawText(cr, piece.x, y + titleSize,
                     fitted(cr, piece.carried ? t.title + " " + style.continued : t.title,
                            {titleSize, true}, piece.w),
                     {titleSize, true});
            y += style.titleRow() * size / style.size;
        }
        auto drawCells = [&](const std::vector<std::vector<std::string>> &cells, const Row *r,
                             double top) {
            double left = piece.x;
            for (std::size_t i = 0; i < t.columns.size() && i < cells.size(); ++i) {
                const bool right = t.columns[i].align == Align::Right;
                const Font font = r ? cellFont(t, i, r, size) : Font{size, true};
                for (std::size_t line = 0; line < cells[i].size(); ++line)
                    drawText(cr, right ? left + laid.widths[i] - size / 2 : left + size / 4,
                             top + size + row * double(line), cells[i][line], font,
                             t.columns[i].align);
                left += laid.widths[i];
            }
        };
        if (!notesOnly) {
            // Each head's lines set on the bottom of the head row.
            const double headRow = row * double(laid.headLines);
            std::vector<std::vector<std::string>> heads;
            for (std::size_t i = 0; i < t.columns.size(); ++i) {
                const std::vector<std::string> lines = headLines(t.columns[i].head);
                std::vector<std::string> cell(laid.headLines - lines.size());
                for (const std::string &line : lines)
                    cell.push_back(fitted(cr, line, {size, true}, laid.widths[i] - size * 0.75));
                heads.push_back(std::move(cell));
            }
            if (style.headShade) {
                useColour(cr, *style.headShade);
                cairo_rectangle(cr, piece.x, y - row * 0.15, piece.w, headRow);
                cairo_fill(cr);
            }
            useColour(cr, style.ink);
            drawCells(heads, nullptr, y);
            y += headRow;
            auto rule = [&](double under) {
                useColour(cr, style.rule);
                cairo_set_line_width(cr, 0.5);
                cairo_move_to(cr, piece.x, under - row * 0.15);
                cairo_line_to(cr, piece.x + piece.w, under - row * 0.15);
                cairo_stroke(cr);
            };
            rule(y);
            if (t.rows.empty()) {
                useColour(cr, style.faded);
                drawText(cr, piece.x + 2, y + size, t.empty, {size});
                y += row;
            }
            for (std::size_t i = piece.from; i < piece.to; ++i) {
                useColour(cr, t.rows[i].ink);
                drawCells(laid.cells[i], &t.rows[i], y);
                y += laid.heights[i];
                if (style.ruleEveryRow)
                    rule(y);
            }
        }
        if (piece.note) {
            useColour(cr, style.faded);
            for (const std::string &line : laid.note) {
                drawText(cr, piece.x + 2, y + size, line, {size * 0.9});
                y += row;
            }
        }
    }
}

} // namespace picture
