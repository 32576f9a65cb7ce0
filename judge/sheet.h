// The judge's printed correction of each pilot, and the ranking of the
// competition: PDFs drawn with cairo through navtrak_picture, written whole
// or not at all, the same bytes for the same inputs and date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document.h"
#include "model.h"
#include "output.h"
#include "texts.h"

namespace judge {

struct SheetOptions {
    // The PDF's creation date, seconds since 1970; without it, the clock's.
    std::optional<std::int64_t> date{};
};

// The correction sheet of one pilot at pdfPath. Its first page: the map
// (the track coloured by code, each gate's line as it was scored, the true
// photo positions joined to where each was typed, the verdicts, the turns
// penalised, the landing inset with the line, the axis and the touchdown)
// and the keys; then, flowing onto as many pages as they take, the tables
// of gates, checkpoints, photos, irregularities, turns, landing, unreadable
// entries, the judge's other lines, the anomalies of the record, the
// subtotals and the total, each line with its rule and its numbers and, when
// decided, the judge's decision; the penalty table the task gave; room for
// the judge's signature. The footer of each page names what was judged: the
// SHA-256 of the task, the route, the decisions and the document,
// shortened, and the judge's version. document is the pilot's document as
// scored into result. False and "PATH: what is wrong" in *error when the
// PDF cannot be written; nothing is left at pdfPath then.
bool writeSheet(const std::string &pdfPath, const Task &task, const Route &route,
                const navtrak::Document &document, const PilotResult &result, const Texts &texts,
                std::string *error, const SheetOptions &options = {});

// The ranking at pdfPath: its rows in order (lowest total first), each with
// its rank, pilot, total and subtotals, on as many pages as they take, the
// stamps in the footer. Its date is the ranking's. Same failure contract as
// writeSheet.
bool writeRanking(const std::string &pdfPath, const Ranking &ranking, const Texts &texts,
                  std::string *error);

// Finds and loads the sheets' fonts, so that processes forked afterwards
// start with them.
void prepareFonts();

} // namespace judge
