/*
 * Takes the command from its arguments to an exit status: options first, then the task and route,
 * the photos, the course and log, and last the two output files. Reading and checking come before
 * the output folder is touched, so a wrong input leaves the folder as it was. The steps share one
 * error string and one list of warnings. The PDF and the KML are made from the same course, and a
 * failure to write either one removes both.
 */
#include "command.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <CLI/CLI.hpp>

#include "briefing.h"
#include "course.h"
#include "files.h"
#include "kml.h"
#include "navlog.h"
#include "photos.h"
#include "task.h"
#include "pilot_texts.h"
#include "weather.h"

namespace brief {

namespace {

constexpr const char *kUsage =
    "usage: navtrak-brief TASK.toml [-o DIR] [--photos DIR] [--lang fr|en]\n"
    "Run navtrak-brief --help for more.\n";

constexpr const char *kFooter =
    "Writes DIR/briefing.pdf (A4: the course, the navigation log, the photos, the rules in "
    "short) and DIR/route.kml (the gates and the LDG line, nothing of the photos), both or "
    "neither. The task and its route are read as navtrak-judge reads them; an error in "
    "either is reported as FILE:LINE: what is wrong, with nothing written.\n"
    "Photos: N.png or N.jpg for en-route photo N, SP.png, TP1.png ... for the checkpoint "
    "photos. A photo without a file is left blank, with a warning; so is a file that is no "
    "photo of the task. A file that is not a PNG or JPEG image is refused.\n"
    "The PDF is dated by the latest modification time of the task, the route and the photos "
    "shown, or by SOURCE_DATE_EPOCH when it is set: the same inputs give the same bytes.";

struct Command {
    std::string task;
    // The default stands when -o is not given, so an empty value can only come from the command
    // line.
    std::string output = "briefing";
    // None when --photos is absent. collectPhotos then leaves every frame blank without a warning
    // per photo, and runBrief adds a single one.
    std::optional<std::string> photos;
    // Null until parseCommand reaches its end; after an error or a help request it is still null.
    const BriefTexts *texts = nullptr;
};

// The command line; false with the message in *why, or true with *help set.
bool parseCommand(const std::vector<std::string> &args, Command *command, bool *help,
                  std::string *helpText, std::string *why) {
    CLI::App app{"navtrak-brief: the pilots' briefing of a task, from the organiser's task "
                 "and route.",
                 "navtrak-brief"};
    app.footer(kFooter);
    std::string lang = "fr", photos;
    app.add_option("TASK", command->task, "the task (TOML), as navtrak-judge reads it")->required();
    app.add_option("-o,--output", command->output, "the folder written (made if missing)")
        ->capture_default_str();
    app.add_option("--photos", photos, "the folder of the photos");
    app.add_option("--lang", lang, "the language of the briefing")
        ->check(CLI::IsMember({"fr", "en"}))
        ->capture_default_str();
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    // CallForHelp derives from ParseError, so it has to be caught first, or a request for help
    // would be reported as an error.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
        *help = true;
        *helpText = app.help();
        // This returns before texts is set, so the caller must look at help before it uses the
        // command.
        return true;
    } catch (const CLI::ParseError &e) {
        *why = e.what();
        return false;
    }
    if (command->output.empty()) {
        *why = "--output needs a folder";
        return false;
    }
    // photos is a plain string, so the count alone tells an absent option from one given an empty
    // value.
    if (app.count("--photos")) {
        if (photos.empty()) {
            *why = "--photos needs a folder";
            return false;
        }
        command->photos = photos;
    }
    // IsMember has already refused any value but fr and en.
    command->texts = briefTextsFor(lang);
    return true;
}

// Removes what an earlier run left, so that no file in the folder looks
// current when this run could not write it.
void removeOutputs(const std::filesystem::path &folder) {
    // The run is already failing with its own message, so an error here, such as a file that was
    // never written, is dropped.
    std::error_code ignored;
    for (const char *name : {"briefing.pdf", "route.kml"})
        std::filesystem::remove(folder / name, ignored);
}

} // namespace

int runBrief(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    Command command;
    bool help = false;
    std::string helpText, why;
    if (!parseCommand(args, &command, &help, &helpText, &why)) {
        err << "navtrak-brief: " << why << "\n" << kUsage;
        return 2;
    }
    if (help) {
        out << helpText;
        return 0;
    }

    std::optional<std::int64_t> sourceDate;
    // Checked before any file is read; a bad value ends with status 2, like a wrong command line.
    if (!files::sourceDateEpoch(&sourceDate, &why)) {
        err << "navtrak-brief: " << why << "\n";
        return 2;
    }
    judge::Task task;
    judge::Route route;
    std::vector<std::string> warnings;
    std::string error;
    if (!judge::readTaskAndRoute(command.task, &task, &route, &warnings, &error)) {
        err << error << "\n";
        return 1;
    }
    PhotoSet photos;
    if (!collectPhotos(task, route, command.photos, &photos, &warnings, &error)) {
        err << error << "\n";
        return 1;
    }
    if (!command.photos && !(photos.enRoute.empty() && photos.checkpoints.empty()))
        warnings.push_back("navtrak-brief: warning: no --photos folder; every photo's frame "
                           "is left blank");
    // Warnings wait until the task, the route and the photos have all been read, so a run that
    // fails there prints its error alone.
    for (const std::string &warning : warnings)
        err << warning << "\n";

    const std::int64_t date = briefingDate(task, photos, command.photos, sourceDate);
    const judge::Course course = judge::resolveCourse(task, route);
    const std::vector<LogRow> log = navigationLog(course, kRecorderWind);

    const std::filesystem::path folder(command.output);
    std::error_code ec;
    // Asked before create_directories, because afterwards a folder made by this run looks like one
    // that was there.
    const bool existed = std::filesystem::exists(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        err << command.output << ": cannot create the folder (" << ec.message() << ")\n";
        return 1;
    }
    const std::string pdf = (folder / "briefing.pdf").string();
    const std::string kml = (folder / "route.kml").string();
    // Briefing holds references to these locals, so they must stay alive and unchanged until
    // writeBriefing returns.
    const Briefing briefing{task, course, log, photos, *command.texts, date};
    // When the PDF fails the KML is not tried. When the KML fails the finished PDF is removed too,
    // which keeps the pair both or neither.
    if (!writeBriefing(pdf, briefing, &error) ||
        !files::writeWhole(kml, pilotsKml(task, course, *command.texts), &error)) {
        err << error << "\n";
        removeOutputs(folder);
        // A folder that was there before the run stays, even if removeOutputs has just emptied it.
        if (!existed) {
            std::error_code ignored;
            std::filesystem::remove(folder, ignored); // only when empty
        }
        return 1;
    }
    out << pdf << "\n" << kml << "\n";
    return 0;
}

} // namespace brief
