#include "run.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "document.h"
#include "files.h"
#include "output.h"
#include "route.h"
#include "score.h"
#include "names.h"
#include "sheet.h"
#include "task.h"
#include "texts.h"

namespace judge {

namespace {

// The command line's messages are in English, like every other message on
// standard error; --lang chooses the language of the sheets.
constexpr const char *kUsage =
    "usage: navtrak-judge TASK.toml DOC.kml... [-o DIR] [--lang fr|en]\n";

struct Command {
    std::string task;
    std::vector<std::string> documents;
    std::string output = "correction";
    const Texts *texts = &frenchTexts();
};

// The command line, or a message in *why.
bool parseCommand(const std::vector<std::string> &args, Command *command, std::string *why,
                  bool *help) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "-h" || arg == "--help") {
            *help = true;
            return true;
        }
        if (arg == "-o" || arg == "--output" || arg == "--lang") {
            if (i + 1 >= args.size()) {
                *why = arg + " needs a value";
                return false;
            }
            const std::string &value = args[++i];
            if (arg == "--lang") {
                command->texts = textsFor(value);
                if (!command->texts) {
                    *why = "--lang " + value + ": expected fr or en";
                    return false;
                }
            } else if (value.empty()) {
                *why = arg + " needs a folder";
                return false;
            } else {
                command->output = value;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            *why = "unknown option " + arg;
            return false;
        } else if (command->task.empty()) {
            command->task = arg;
        } else {
            command->documents.push_back(arg);
        }
    }
    if (command->task.empty() || command->documents.empty()) {
        *why = command->task.empty() ? "no task" : "no document to score";
        return false;
    }
    return true;
}

// Removes what an earlier run left of a pilot or of the ranking, so that no
// file in the folder looks current when this run could not write it.
void removeStale(const std::filesystem::path &folder, const std::string &name) {
    std::error_code ignored;
    for (const char *extension : {".json", ".pdf"})
        std::filesystem::remove(folder / (name + extension), ignored);
}

} // namespace

int runJudge(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    Command command;
    std::string why;
    bool help = false;
    if (!parseCommand(args, &command, &why, &help)) {
        err << "navtrak-judge: " << why << "\n" << kUsage;
        return 2;
    }
    if (help) {
        out << kUsage;
        return 0;
    }

    Task task;
    Route route;
    std::string error;
    std::vector<std::string> warnings;
    if (!readTaskAndRoute(command.task, &task, &route, &warnings, &error)) {
        err << error << "\n";
        return 1;
    }
    for (const std::string &warning : warnings)
        err << warning << "\n";

    int status = 0;
    // The pilots' names first: two documents of one name are both refused,
    // as is a name the ranking's files take.
    std::vector<std::optional<std::string>> names;
    std::map<std::string, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < command.documents.size(); ++i) {
        names.push_back(pilotName(command.documents[i]));
        if (names.back())
            byName[*names.back()].push_back(i);
    }
    std::error_code ec;
    std::filesystem::create_directories(command.output, ec);
    if (ec) {
        err << command.output << ": cannot create the folder (" << ec.message() << ")\n";
        return 1;
    }
    const std::filesystem::path folder(command.output);
    std::vector<RankRow> rows;
    for (std::size_t i = 0; i < command.documents.size(); ++i) {
        const std::string &path = command.documents[i];
        if (!names[i]) {
            err << path << ": no pilot name can be made of the file name\n";
            status = 1;
            continue;
        }
        const std::string &pilot = *names[i];
        if (byName[pilot].size() > 1) {
            err << path << ": pilot " << pilot << " is named by " << byName[pilot].size()
                << " documents; none of them is scored\n";
            removeStale(folder, pilot);
            status = 1;
            continue;
        }
        if (pilot == "results") {
            err << path << ": the pilot name results is the ranking's\n";
            status = 1;
            continue;
        }
        navtrak::Document document;
        if (!navtrak::readDocument(path, &document, &error)) {
            err << error << "\n";
            removeStale(folder, pilot);
            status = 1;
            continue;
        }
        PilotResult result = score(task, route, document, pilot);
        result.documentPath = path;
        for (const std::string &warning : result.warnings)
            err << path << ": warning: " << warning << "\n";
        // Both files or neither: a JSON without its sheet, or a sheet of an
        // earlier run beside a new JSON, would not be the correction signed.
        if (!writeSheet((folder / (pilot + ".pdf")).string(), task, route, document, result,
                        *command.texts, &error) ||
            !files::writeWhole((folder / (pilot + ".json")).string(), pilotJson(result), &error)) {
            err << error << "\n";
            removeStale(folder, pilot);
            status = 1;
            continue;
        }
        out << pilot << ": " << result.total << "\n";
        rows.push_back({0, pilot, result.total, result.subtotals, result.truncated});
    }
    // The ranking of the pilots scored in this run; when none was, or when
    // it cannot be written, no ranking of an earlier run is left behind.
    const std::filesystem::path csv = folder / "results.csv", pdf = folder / "results.pdf";
    rows = rank(std::move(rows));
    if (rows.empty() || !files::writeWhole(csv.string(), resultsCsv(rows), &error) ||
        !writeRanking(pdf.string(), task, rows, *command.texts, &error)) {
        if (!rows.empty())
            err << error << "\n";
        std::error_code ignored;
        std::filesystem::remove(csv, ignored);
        std::filesystem::remove(pdf, ignored);
        status = 1;
    }
    return status;
}

} // namespace judge
