#include "sheet.h"

#include "picture.h"

namespace judge {

namespace {
constexpr double kWidth = 595, kHeight = 842; // A4 in points
} // namespace

bool writeSheet(const std::string &pdfPath, const Task &task, const Route &,
                const navtrak::Document &, const PilotResult &result, const Texts &texts,
                std::string *error) {
    const std::string line = std::string(texts.pilot) + ": " + result.pilot + "   " +
                             texts.total + ": " + std::to_string(result.total);
    return picture::writePdf(pdfPath, kWidth, kHeight, 1, [&](cairo_t *cr, int) {
        picture::drawText(cr, 40, 60, picture::validUtf8(task.title), {16, true});
        picture::drawText(cr, 40, 90, picture::validUtf8(line), {12});
    }, error);
}

bool writeRanking(const std::string &pdfPath, const Task &task, const std::vector<RankRow> &rows,
                  const Texts &texts, std::string *error) {
    return picture::writePdf(pdfPath, kWidth, kHeight, 1, [&](cairo_t *cr, int) {
        picture::drawText(cr, 40, 60, picture::validUtf8(task.title + " - " + texts.ranking),
                          {16, true});
        double y = 90;
        for (const RankRow &row : rows) {
            const std::string text = std::to_string(row.rank) + ". " + row.pilot + "  " +
                                     std::to_string(row.total);
            picture::drawText(cr, 40, y, picture::validUtf8(text), {11});
            y += 16;
        }
    }, error);
}

} // namespace judge
