// What navtrak-judge writes beside the sheets: PILOT.json, and the ranking
// of the competition as results.csv and results.xlsx; and the way back from
// PILOT.json to a line of the ranking, for a ranking rebuilt from the
// pilots' files (navtrak-judge --rank DIR).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"
#include "texts.h"

namespace judge {

// PILOT.json: the keys in their fixed order, null where a value does not
// exist, times as whole seconds, nautical miles to 0.01 and metres to 0.1.
// The first keys, up to "landing", are laid out as every earlier version
// wrote them, byte for byte; the later ones follow: the subtotals, the
// anomalies of the record, the unreadable entries, the judge's decisions,
// the document, the task's title, and the stamps (the SHA-256 of every
// input, the judge's version and the sheet's date). date is the sheet's
// date, in seconds since 1970 (UTC).
std::string pilotJson(const PilotResult &result, const std::string &taskTitle = "",
                      std::int64_t date = 0);

// One pilot as the ranking takes it from their PILOT.json.
struct Judged {
    RankRow row{};
    std::string title{}; // the task's
    Stamps stamps{};
    std::int64_t date = 0; // the sheet's
    std::string json{};    // PILOT.json whole
};

// Reads back a PILOT.json that navtrak-judge wrote. False with
// "PATH:LINE: what is wrong" (or "PATH: ...") in *error when the bytes are
// not JSON or not a pilot's result of this version of the judge.
bool readJudged(const std::string &path, const std::string &json, Judged *judged,
                std::string *error);

// The ranking, lowest total first; equal totals share a rank and are listed
// by pilot, a number in a name by its value ("p2" before "p10").
std::vector<RankRow> rank(std::vector<RankRow> rows);

// A competition's ranking and what it was made of.
struct Ranking {
    std::string title{};
    std::vector<RankRow> rows{};       // ranked
    std::vector<std::string> pilots{}; // each row's PILOT.json, in the rows' order
    // The task's, the route's and the judge's version; decisions when every
    // pilot was judged with the same decisions file ("" when none was, or
    // when they differ: then mixedDecisions); document is empty.
    Stamps stamps{};
    bool mixedDecisions = false;
    std::int64_t date = 0; // the latest of the pilots' sheets
};

// The ranking of pilots. False with "PATH: what is wrong" in *error (PATH
// being the second of the two disagreeing) when two of them were judged
// against different tasks or routes, or by different versions of the judge.
bool makeRanking(std::vector<Judged> pilots, const std::vector<std::string> &paths,
                 Ranking *ranking, std::string *error);

// results.csv: UTF-8 with a byte-order mark, so that spreadsheet programs
// read the accents; a header line in the language of texts, then one line
// per row: rank, pilot, total, the subtotals, whether the document was
// truncated, and the document's SHA-256.
std::string resultsCsv(const Ranking &ranking, const Texts &texts);

// results.xlsx at path: one sheet for the ranking, with the stamps under
// it, then one per pilot, every figure a number. Written whole or not at
// all; false and "PATH: what is wrong" in *error.
bool writeResultsXlsx(const std::string &path, const Ranking &ranking, const Texts &texts,
                      std::string *error);

} // namespace judge
