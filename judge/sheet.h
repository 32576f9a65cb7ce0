// The judge's printed correction: one PDF page per pilot, and the ranking of
// the competition. Drawn with cairo through navtrak_picture, written whole or
// not at all.
#pragma once

#include <string>
#include <vector>

#include "document.h"
#include "model.h"
#include "texts.h"

namespace judge {

// The correction sheet of one pilot at pdfPath: the map (the track coloured
// by code, the gate lines, the true photo positions joined to where each was
// typed, the verdicts, the landing inset with the line and the touchdown),
// the tables of gates, checkpoints, photos, irregularities and turns, the
// landing, the total, and room for the judge's signature. document is the
// pilot's document as scored into result. False and "PATH: what is wrong" in
// *error when the PDF cannot be written; nothing is left at pdfPath then.
bool writeSheet(const std::string &pdfPath, const Task &task, const Route &route,
                const navtrak::Document &document, const PilotResult &result, const Texts &texts,
                std::string *error);

// The ranking at pdfPath: rows in order (lowest total first), each with its
// rank, pilot, total and subtotals. Same failure contract as writeSheet.
bool writeRanking(const std::string &pdfPath, const Task &task, const std::vector<RankRow> &rows,
                  const Texts &texts, std::string *error);

} // namespace judge
