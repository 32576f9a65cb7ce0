// Hand-ins, scoring, decisions, protests, revisions and the recovery at
// start: everything that makes or changes points.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "competition.h"
#include "decisions.h"
#include "course.h"
#include "document.h"
#include "explain.h"
#include "files.h"
#include "output.h"
#include "preview.h"
#include "route.h"
#include "score.h"
#include "secrets.h"
#include "sheet.h"
#include "task.h"
#include "texts.h"

namespace portal::competition {

using store::Db;

namespace {

// A language the judge has no texts for falls back to French, so callers get a usable set of texts
// and need no null check.
const judge::Texts &textsOf(const std::string &lang) {
    const judge::Texts *texts = judge::textsFor(lang);
    return texts ? *texts : judge::frenchTexts();
}

// Bounds a decision's reason, an answer and a protest alike. An answer that changes points becomes
// the decision's reason as well, so it has to pass the same bound in both roles.
constexpr std::size_t kMaxReasonBytes = 2000;
// 64 MiB, applied to the sheet and to the map separately when they are read back from the work
// folder.
constexpr std::size_t kMaxSheetBytes = 64u << 20;
// The map of a hand-in on the pilot's page: navtrak-view's preview.
constexpr int kMapWidth = 1400, kMapHeight = 700;

// The decisions file's name in messages and in the bundle.
constexpr const char *kDecisionsFile = "decisions.toml";

// What a decision on line of pilot is to the judge's model.
judge::Decision judgeDecision(const store::Pilot &pilot, const store::Decision &d) {
    // The judge's name is the one stored with the decision, and the time is cut down to its date,
    // since the text form of a decision carries no more than that.
    return {
        pilot.fileName, d.line, d.points, d.reason, d.judgeName, files::isoDate(d.decidedAt), 0};
}

// "decisions.toml:5: points: run from ..." as the form says it: the field
// and its message, without the file's line, which the judge never saw.
Refused decisionRefusal(const std::string &error) {
    // Traced on the example above: the prefix takes the first 15 characters, the search for ": "
    // starts after it and so stops behind the 5, and what remains is "points: run from ...". A
    // message without the prefix goes on unchanged.
    std::string message = error;
    const std::string prefix = std::string(kDecisionsFile) + ":";
    if (message.rfind(prefix, 0) == 0) {
        const auto colon = message.find(": ", prefix.size());
        if (colon != std::string::npos)
            message = message.substr(colon + 2);
    }
    // The field is recognised by the word the message starts with, so that the form can mark the
    // right input. The message keeps that word.
    for (const char *field : {"points", "reason", "line", "judge"})
        if (message.rfind(field, 0) == 0)
            return Refused(Why::Invalid, field, message);
    // A message that starts with none of the four words is put on the line field, because a
    // refusal must name some field.
    return Refused(Why::Invalid, "line", message);
}

// The lines a decision can name, each with its rule and numbers as the
// correction sheet words them, in the sheet's language.
std::string linesJson(const judge::PilotResult &result, const judge::Task &task,
                      const judge::Texts &texts) {
    // Rules by line name, to join the two lists the judge gives. emplace keeps the first rule when
    // a name comes twice, and a decidable line without an entry gets an empty rule instead of
    // failing.
    std::map<std::string, std::string> rules;
    for (const judge::Line &l : judge::lines(result, task, texts))
        rules.emplace(l.name, l.rule);
    nlohmann::json lines = nlohmann::json::array();
    for (const judge::DecidableLine &l : judge::decidableLines(result)) {
        nlohmann::json line = {{"line", l.line}, {"points", l.points}, {"rule", rules[l.line]}};
        // These four keys exist just on lines already decided. A reader of this JSON must treat
        // them as optional.
        if (l.decided) {
            line["automatic"] = l.decided->automatic;
            line["reason"] = l.decided->reason;
            line["judge"] = l.decided->judge;
            line["date"] = l.decided->date;
        }
        lines.push_back(std::move(line));
    }
    // A name or reason may hold bytes that are not valid UTF-8. The default handler would throw on
    // them and lose the whole result; this one writes the replacement character instead.
    return lines.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

// navtrak_judge's own version, as navtrak-judge stamps it (judge/CMakeLists.txt).
std::string Competition::judgeVersion() { return NAVTRAK_JUDGE_VERSION; }

// Gives a name and creates no file; removing what is written there is up to the caller. Sixteen
// characters of a token carry 96 random bits, so scorings running at once do not meet on a name,
// and the token's alphabet has no slash that could change the folder.
std::string Competition::temporaryPath(const std::string &extension) {
    return (settings_.workFolder / ("draw-" + secrets::newToken().substr(0, 16) + extension))
        .string();
}

// Keeps one parsed course per event and reuses it while both checksums match the event's, so a
// replaced task or route is read anew. Callers hold a shared pointer: a course in use stays alive
// when another thread replaces the entry.
std::shared_ptr<const Competition::Course> Competition::course(const store::Event &event) {
    {
        std::lock_guard<std::mutex> lock(coursesMutex_);
        const auto found = courses_.find(event.id);
        if (found != courses_.end() && found->second->taskSha256 == event.taskSha256 &&
            found->second->routeSha256 == event.routeSha256)
            return found->second;
    }
    // Parsing runs without the lock, so that a slow course does not hold up scorings of other
    // events. Two threads may then parse the same event at once; both get equal courses and the
    // later one stays in the map.
    auto made = std::make_shared<Course>();
    made->taskSha256 = event.taskSha256;
    made->routeSha256 = event.routeSha256;
    std::string error;
    // createEvent read them already; a failure now is the judge's reader
    // changing under a stored event, shown as the hand-in's scoring error.
    if (!judge::parseTask("task.toml", event.taskBytes, &made->task, &error) ||
        !judge::parseRoute(event.routeName, event.routeBytes, &made->route, &error) ||
        !judge::matchRoute(made->task, made->route, &error))
        throw std::runtime_error(error);
    // Resolved after matchRoute has accepted the pair, since the course is built from task and
    // route together.
    made->course = judge::resolveCourse(made->task, made->route);
    // Stored after everything above succeeded: a course that fails to parse leaves no entry, and
    // the next call tries again.
    std::lock_guard<std::mutex> lock(coursesMutex_);
    courses_[event.id] = made;
    return made;
}

// Scores from the values passed in, without touching the database, so it can run outside a
// transaction. A standard exception in the try block ends up in the result's error, not with the
// caller. When given is null the document is read from the hand-in's bytes; drawn decides whether
// the sheet and the map are made too.
store::Result Competition::scoreNow(const store::Event &event, const store::Pilot &pilot,
                                    const store::Handin &handin,
                                    const std::vector<store::Decision> &decisions,
                                    const navtrak::Document *given, bool drawn) {
    store::Result r;
    r.handinId = handin.id;
    r.judgeVersion = judgeVersion();
    // The largest decision id among those applied marks how far this result has followed the
    // decisions. With none it keeps its initial value.
    for (const store::Decision &d : decisions)
        r.decisionMark = std::max(r.decisionMark, d.id);
    r.scoredAt = settings_.clock();
    const std::string documentName = pilot.fileName + ".kml";
    try {
        // Inside the try block because course() throws when the stored task or route cannot be
        // read, and that too must become the result's error.
        const std::shared_ptr<const Course> c = course(event);
        navtrak::Document read;
        std::string error;
        if (!given && !navtrak::readDocumentBytes(handin.bytes, documentName, &read, &error))
            throw std::runtime_error(error);
        // Bound by reference to avoid copying a parsed document. read is declared outside the
        // condition so that it lives as long as this reference.
        const navtrak::Document &document = given ? *given : read;
        judge::PilotResult result =
            judge::score(c->task, c->route, c->course, document, pilot.fileName);
        result.documentPath = documentName;
        // The decisions go through their file, as navtrak-judge reads them.
        std::vector<judge::Decision> written;
        for (const store::Decision &d : decisions)
            written.push_back(judgeDecision(pilot, d));
        const std::string toml = judge::decisionsToml(written);
        // What is applied is the list read back, not the one written. A decision the reader
        // refuses, or one that fits no line, fails the whole scoring, so no total appears with a
        // decision silently left out.
        std::vector<judge::Decision> read_;
        if (!judge::parseDecisions(kDecisionsFile, toml, &read_, &error) ||
            !judge::applyDecisions(&result, read_, kDecisionsFile, &error))
            throw std::runtime_error(error);
        // Ties the result to its inputs by checksum. The decisions' checksum is that of the text
        // built above, and is left empty when there are none.
        result.stamps = {event.taskSha256, event.routeSha256,
                         decisions.empty() ? "" : files::sha256Hex(toml), handin.sha256,
                         judgeVersion()};
        r.total = result.total;
        r.subtotals = {result.subtotals.gates,  result.subtotals.checkpoints,
                       result.subtotals.photos, result.subtotals.irregularities,
                       result.subtotals.turns,  result.subtotals.landing,
                       result.subtotals.others};
        r.truncated = result.truncated;
        // The sheet's date: the last thing it was made of, the hand-in or
        // the latest decision, so that the same result draws the same bytes.
        std::int64_t date = handin.receivedAt;
        // A hand-in received at 1000 with decisions at 1500 and 1200 is dated 1500. scoredAt would
        // not do here, as it changes with each rescoring.
        for (const store::Decision &d : decisions)
            date = std::max(date, d.decidedAt);
        r.pilotJson = judge::pilotJson(result, c->task.title, date);
        r.linesJson = linesJson(result, c->task, textsOf(event.lang));
        if (drawn) {
            const std::string pdf = temporaryPath(".pdf"), png = temporaryPath(".png");
            // The && stops at the first failure: the map is not drawn when the sheet failed, and
            // error keeps the message of the step that went wrong.
            const bool ok =
                judge::writeSheet(pdf, c->task, c->route, document, result, textsOf(event.lang),
                                  &error, judge::SheetOptions{date}) &&
                view::writePreview(document, pilot.name, kMapWidth, kMapHeight, png, &error);
            std::optional<std::string> sheet, map;
            if (ok) {
                // The map is read only once the sheet has been, so a failed read of the sheet
                // keeps its own message in error.
                sheet = files::readBounded(pdf, kMaxSheetBytes, &error);
                map = sheet ? files::readBounded(png, kMaxSheetBytes, &error) : std::nullopt;
            }
            // Removed before the check below can throw, so a failure reported by these steps
            // leaves no drawings in the work folder. Removing a file that was not made just fails,
            // which is ignored.
            std::remove(pdf.c_str());
            std::remove(png.c_str());
            if (!ok || !sheet || !map)
                throw std::runtime_error(error);
            r.sheetPdf = std::move(*sheet);
            r.mapPng = std::move(*map);
        }
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base class, to give the organiser words in place of
        // the library's text.
        r.error = "out of memory while scoring";
    } catch (const std::exception &e) {
        r.error = e.what();
    }
    // An error can come late, in the drawing for instance, when total, subtotals and JSON are
    // already filled. They are emptied so that a failed result cannot be taken for a score. The
    // hand-in's id, judge version and decision mark stay, and tell what was attempted with which
    // inputs.
    if (r.error) {
        r.total = 0;
        r.subtotals = {};
        r.pilotJson = r.linesJson = r.sheetPdf = r.mapPng = "";
    }
    return r;
}

// Scores a stored hand-in in three steps: read its inputs in one transaction, compute and draw
// outside any, store in a second. The hand-in must exist, as the lookups are dereferenced
// unchecked. document may be null; handIn passes the one it has parsed to spare a second reading.
store::Result Competition::score(std::int64_t handinId, const navtrak::Document *document) {
    store::Event event;
    store::Pilot pilot;
    store::Handin handin;
    std::vector<store::Decision> decisions;
    // One read for all four, so that the decisions belong to the same state of the database as the
    // hand-in and event they are applied to.
    store_.read([&](Db &db) {
        handin = *db.handin(handinId);
        pilot = *db.pilot(handin.pilotId);
        event = *db.event(pilot.eventId);
        decisions = db.decisionsOfHandin(handinId);
    });
    const store::Result scored = scoreNow(event, pilot, handin, decisions, document, true);
    store_.write([&](Db &db) {
        // The files follow the row: when upsertResult turns the result down, its sheet and map are
        // not stored either, so they cannot stand beside another result.
        if (db.upsertResult(scored))
            db.upsertResultFiles(scored.handinId, scored.sheetPdf, scored.mapPng);
    });
    // A failed scoring is stored like any other result and logged here. Callers see it in the
    // returned error, not as an exception.
    if (scored.error)
        settings_.log("scoring failed: event " + std::to_string(event.id) + " pilot " +
                      std::to_string(pilot.id) + " hand-in " + std::to_string(handinId) + ": " +
                      *scored.error);
    return scored;
}

// ---- Hand-ins -------------------------------------------------------------------

Receipt Competition::handIn(const std::string &token, const std::string &bytes) {
    // A check of shape that costs no database access. A malformed token and an unknown one get the
    // same refusal.
    if (!secrets::looksLikeToken(token))
        throw Refused(Why::NotFound, "link", "no hand-in behind this link");
    // Links are looked up by the hash of their token; the token itself goes into neither the store
    // nor the log.
    const std::string hash = secrets::tokenHash(token);
    // Named, not bound as [pilot, event]: clang 14 (the sanitized build)
    // cannot capture a structured binding in the lambdas below.
    const auto found = store_.read([&](Db &db) {
        const std::optional<store::Pilot> p = db.pilotByLinkHash(hash);
        if (!p)
            throw Refused(Why::NotFound, "link", "no hand-in behind this link");
        // Both are copied out, because they are used long after this read has ended.
        return std::make_pair(*p, *db.eventSummary(p->eventId));
    });
    const auto &pilot = found.first;
    const auto &event = found.second;
    // Returns when the event is open and throws in any other phase. The time is a parameter
    // because the check runs twice, each time against a fresh clock.
    const auto refuseWindow = [&](const store::EventSummary &e, std::int64_t now) {
        const Phase phase = phaseOf(e, now);
        if (phase == Phase::Open)
            return;
        if (phase == Phase::Draft || phase == Phase::Upcoming)
            throw Refused(Why::Conflict, "document",
                          "hand-ins open at " + shownTime(e.opensAt) + "; nothing was kept");
        throw Refused(Why::Conflict, "document",
                      "hand-ins closed at " + shownTime(e.closesAt) + "; nothing was kept");
    };
    // First pass, ahead of the reading, so that a late hand-in is refused without parsing it and
    // hears about the window, not about its file.
    refuseWindow(event, settings_.clock());
    if (bytes.empty())
        throw Refused(Why::Invalid, "document", "document: no file given");
    // The shift turns bytes into whole MiB for the message: 5242880 would read as 5.
    if (bytes.size() > navtrak::kMaxDocumentBytes)
        throw Refused(Why::Invalid, "document",
                      "document: larger than " + std::to_string(navtrak::kMaxDocumentBytes >> 20) +
                          " MiB");
    // The reader's limits apply before anything is kept: what it refuses
    // (an archive, an entity, a route, a file of another kind) is not a
    // hand-in.
    navtrak::Document document;
    std::string error;
    if (!navtrak::readDocumentBytes(bytes, "RallyeAerien.kml", &document, &error))
        throw Refused(Why::Invalid, "document", error);

    Receipt receipt;
    // Taken over the bytes as received, not over the parsed document, so that a pilot can compare
    // it with the file handed in.
    receipt.sha256 = files::sha256Hex(bytes);
    receipt.handinId = store_.write([&](Db &db) {
        // The window again, inside the transaction that keeps the hand-in:
        // an organiser may have closed it meanwhile.
        const std::int64_t now = settings_.clock();
        // Throws before the first insert, so a hand-in refused here leaves no row. The event is
        // read again, as the copy from above may be out of date.
        refuseWindow(*db.eventSummary(event.id), now);
        const std::int64_t id = db.insertHandin(
            {0, pilot.id, "", receipt.sha256, static_cast<std::int64_t>(bytes.size()), now});
        // Row, document and audit entry share one transaction: there is no hand-in without its
        // bytes and none without its trace.
        db.insertHandinDocument(id, bytes);
        db.insertAudit({0, now, "pilot " + pilot.name, "hand in", event.id,
                        "hand-in " + std::to_string(id) + ", " + std::to_string(bytes.size()) +
                            " bytes, SHA-256 " + receipt.sha256});
        return id;
    });
    settings_.log("hand-in " + std::to_string(receipt.handinId) + ": event " +
                  std::to_string(event.id) + " pilot " + std::to_string(pilot.id) + " " +
                  std::to_string(bytes.size()) + " bytes sha256 " + receipt.sha256);
    // Committed: whatever scoring does now, the hand-in is kept.
    receipt.result = score(receipt.handinId, &document);
    return receipt;
}

// ---- Decisions and protests ---------------------------------------------------------

namespace {

// What a judge's decision on line would be, checked by the judge's own
// reader; returns the line in its canonical form.
judge::Decision checkedDecision(const store::Pilot &pilot, const std::string &line, int points,
                                const std::string &reason, const Actor &actor, std::int64_t now) {
    // Reason and line are tested here first, before they become part of a TOML text, and each
    // refusal names its own field. What is left, such as the range of the points, is judged by the
    // parser below.
    const std::string problem = textProblem(reason, kMaxReasonBytes, true, true);
    if (!problem.empty())
        throw Refused(Why::Invalid, "reason", "reason: " + problem);
    if (!textProblem(line, 100, false, true).empty())
        throw Refused(Why::Invalid, "line", "line: expected a line of the correction");
    const judge::Decision d{pilot.fileName,      line, points, reason, actor.name,
                            files::isoDate(now), 0};
    // The same writer and parser that scoring uses later. A decision that passes here therefore
    // does not fail a later scoring because of its form.
    std::vector<judge::Decision> read;
    std::string error;
    if (!judge::parseDecisions(kDecisionsFile, judge::decisionsToml({d}), &read, &error))
        throw decisionRefusal(error);
    // One decision was written, so the first one read is that decision, now with its line in
    // canonical form.
    return read.front();
}

// The points of line as they stand, or nullopt when the result has none.
std::optional<int> pointsOf(const std::string &linesJson, const std::string &line) {
    // Parsed with exceptions off: text that is not JSON gives a discarded value, which is no
    // array, and so counts as having no such line.
    const nlohmann::json lines = nlohmann::json::parse(linesJson, nullptr, false);
    if (!lines.is_array())
        return std::nullopt;
    for (const nlohmann::json &l : lines)
        if (l.value("line", "") == line)
            return l.value("points", 0);
    return std::nullopt;
}

} // namespace

// Checks everything in a read, records the decision in a write, then rescores, and on a final
// event makes a new revision. The points change through the rescoring, which applies all decisions
// of the hand-in; the decision row alone changes no total. Returns the decision's id.
std::int64_t Competition::decide(const Actor &actor, std::int64_t handinId, const std::string &line,
                                 int points, const std::string &reason) {
    // Taken once, so that the checked text, the decision row and the audit entry carry the same
    // time.
    const std::int64_t now = settings_.clock();
    store::Pilot pilot;
    store::EventSummary event;
    judge::Decision checked;
    int old = 0;
    store_.read([&](Db &db) {
        const std::optional<store::Handin> handin = db.handin(handinId);
        if (!handin)
            throw Refused(Why::NotFound, "handin", "no such hand-in");
        pilot = *db.pilot(handin->pilotId);
        event = *db.eventSummary(pilot.eventId);
        requireJudge(db, actor, event.id);
        // A pilot without an account is not compared with anyone; with one, being a judge of the
        // event does not help.
        if (pilot.accountId && *pilot.accountId == actor.id)
            throw Refused(Why::Forbidden, "", "nobody decides on their own result");
        // A final event passes, unlike in answer(): the correction is then published as a revision
        // below.
        if (event.state == store::EventState::Draft)
            throw Refused(Why::Conflict, "", "the event is not open");
        if (db.latestHandinId(pilot.id) != handinId)
            throw Refused(Why::Conflict, "handin",
                          "the pilot handed in again: decide on the hand-in that counts");
        // Without a scored result there are no lines to name and no old points to record.
        const std::optional<store::Result> result = db.result(handinId);
        if (!result || result->error)
            throw Refused(Why::Conflict, "handin", "this hand-in is not scored yet");
        checked = checkedDecision(pilot, line, points, reason, actor, now);
        // A line missing from the correction is accepted when its name starts with "other", which
        // lets a judge add one. Its old points are then 0, so a new line of 50 points is recorded
        // as 0 -> 50.
        const std::optional<int> before = pointsOf(result->linesJson, checked.line);
        if (!before && !checked.line.starts_with("other"))
            throw Refused(Why::Invalid, "line",
                          "line: " + pilot.name + "'s correction has no line \"" + checked.line +
                              "\"");
        old = before.value_or(0);
    });
    const std::int64_t id = store_.write([&](Db &db) {
        // Asked again in the writing transaction: a new hand-in may have arrived since the read,
        // and the decision would then sit on one that no longer counts.
        if (db.latestHandinId(pilot.id) != handinId)
            throw Refused(Why::Conflict, "handin",
                          "the pilot handed in again: decide on the hand-in that counts");
        // The old points are stored with the decision, because the rescoring overwrites the result
        // they came from. The last field is the protest it answers, none here.
        const std::int64_t decision =
            db.insertDecision({0, event.id, pilot.id, handinId, checked.line, points, old, reason,
                               actor.id, actor.name, now, std::nullopt});
        db.insertAudit({0, now, actor.name, "decide", event.id,
                        "decision " + std::to_string(decision) + " on " + pilot.name + ", " +
                            checked.line + ": " + std::to_string(old) + " -> " +
                            std::to_string(points)});
        return decision;
    });
    settings_.log("decision " + std::to_string(id) + ": event " + std::to_string(event.id) +
                  " pilot " + std::to_string(pilot.id) + " line \"" + checked.line + "\" " +
                  std::to_string(old) + " -> " + std::to_string(points) + " by account " +
                  std::to_string(actor.id));
    // After the commit, since score() reads the decisions in a transaction of its own and would
    // miss this one otherwise. The null makes it read the stored document.
    score(handinId, nullptr);
    // The revision copies totals from the stored results, so it must follow the rescoring; made
    // earlier it would freeze the old points. Should the process stop in between, recover() finds
    // the event by its decision mark.
    if (event.state == store::EventState::Final)
        makeRevision(event.id, "correction: " + pilot.name + ", " + checked.line + ": " + reason,
                     actor.id);
    return id;
}

// Closes a protest with a text, and with points also records a decision on the protested line.
// Without points nothing is rescored.
void Competition::answer(const Actor &actor, std::int64_t protestId, const std::string &text,
                         std::optional<int> points) {
    const std::int64_t now = settings_.clock();
    const std::string problem = textProblem(text, kMaxReasonBytes, true, true);
    if (!problem.empty())
        throw Refused(Why::Invalid, "answer", "answer: " + problem);
    store::Protest protest;
    store::Pilot pilot;
    store::EventSummary event;
    judge::Decision checked;
    int old = 0;
    store_.read([&](Db &db) {
        const std::optional<store::Protest> p = db.protest(protestId);
        if (!p)
            throw Refused(Why::NotFound, "protest", "no such protest");
        protest = *p;
        pilot = *db.pilot(protest.pilotId);
        event = *db.eventSummary(protest.eventId);
        requireJudge(db, actor, event.id);
        if (pilot.accountId && *pilot.accountId == actor.id)
            throw Refused(Why::Forbidden, "", "nobody answers a protest on their own result");
        // An early refusal for the usual case. The binding test is answerProtest's return value in
        // the write below.
        if (protest.answer)
            throw Refused(Why::Conflict, "", "this protest is answered already");
        // A plain answer needs neither a scored hand-in nor an event still open to changes. These
        // checks apply just when points are to move.
        if (points) {
            if (event.state == store::EventState::Final)
                throw Refused(Why::Conflict, "", "the results are final");
            // The hand-in is the one protested against, which need not be the pilot's latest.
            const std::optional<store::Result> result = db.result(protest.handinId);
            if (!result || result->error)
                throw Refused(Why::Conflict, "", "the protested hand-in is not scored");
            // The answer's text doubles as the reason, so it must also pass as one in the
            // decisions file.
            checked = checkedDecision(pilot, protest.line, *points, text, actor, now);
            old = pointsOf(result->linesJson, checked.line).value_or(0);
        }
    });
    std::int64_t decision = 0;
    store_.write([&](Db &db) {
        // False means another answer came first. Throwing ahead of insertDecision keeps two judges
        // answering at once from leaving two decisions for one protest.
        if (!db.answerProtest(protestId, text, actor.id, now))
            throw Refused(Why::Conflict, "", "this protest is answered already");
        if (points)
            decision =
                db.insertDecision({0, event.id, pilot.id, protest.handinId, checked.line, *points,
                                   old, text, actor.id, actor.name, now, protestId});
        db.insertAudit({0, now, actor.name, "answer protest", event.id,
                        "protest " + std::to_string(protestId) +
                            (points ? ", decision " + std::to_string(decision) + ": " +
                                          std::to_string(old) + " -> " + std::to_string(*points)
                                    : std::string(", no change of points"))});
    });
    settings_.log("protest " + std::to_string(protestId) + " answered by account " +
                  std::to_string(actor.id) +
                  (points ? "; decision " + std::to_string(decision) + " line \"" + checked.line +
                                "\" " + std::to_string(old) + " -> " + std::to_string(*points)
                          : std::string()));
    // No revision follows, as an answer with points was refused above on a final event.
    if (points)
        score(protest.handinId, nullptr);
}

// Files a pilot's protest against one line of the latest scored hand-in and returns its id. The
// pilot is known by the link alone. Texts are checked first; all that depends on the event happens
// in a single write, so state, deadline and result cannot change before the insert.
std::int64_t Competition::protest(const std::string &token, const std::string &line,
                                  const std::string &text) {
    if (!secrets::looksLikeToken(token))
        throw Refused(Why::NotFound, "link", "no hand-in behind this link");
    const std::string problem = textProblem(text, kMaxReasonBytes, true, true);
    if (!problem.empty())
        throw Refused(Why::Invalid, "text", "protest: " + problem);
    // The canonical form is what gets looked up and stored, so however the pilot wrote the line,
    // it matches the names in linesJson, and answer() finds it again later.
    const std::optional<std::string> canonical = judge::canonicalLine(line);
    if (!canonical || !textProblem(line, 100, false, true).empty())
        throw Refused(Why::Invalid, "line", "line: choose a line of your correction");
    const std::int64_t now = settings_.clock();
    const std::string hash = secrets::tokenHash(token);
    return store_.write([&](Db &db) {
        const std::optional<store::Pilot> pilot = db.pilotByLinkHash(hash);
        if (!pilot)
            throw Refused(Why::NotFound, "link", "no hand-in behind this link");
        const store::EventSummary event = *db.eventSummary(pilot->eventId);
        // Published is the one state that takes protests; a final event refuses them just as a
        // draft does.
        if (event.state != store::EventState::Published)
            throw Refused(Why::Conflict, "", "protests are taken once the results are published");
        // The deadline itself is already too late: with a deadline of 1000, a protest at 999 is
        // taken and one at 1000 refused.
        if (now >= event.protestDeadline)
            throw Refused(Why::Conflict, "",
                          "protests closed at " + shownTime(event.protestDeadline));
        const std::optional<std::int64_t> handin = db.latestHandinId(pilot->id);
        // No hand-in and no result both end as an empty optional, so one test below covers them.
        const std::optional<store::Result> result =
            handin ? db.result(*handin) : std::optional<store::Result>();
        if (!result || result->error)
            throw Refused(Why::Conflict, "", "you have no scored hand-in to protest against");
        // Stricter than decide(): a line must be in the correction, with no exception for names
        // starting with "other".
        if (!pointsOf(result->linesJson, *canonical))
            throw Refused(Why::Invalid, "line",
                          "line: your correction has no line \"" + *canonical + "\"");
        // Bound to the hand-in that counts now; a later one does not move the protest.
        const std::int64_t id = db.insertProtest(
            {0, event.id, pilot->id, *handin, *canonical, text, now, {}, {}, {}, ""});
        db.insertAudit({0, now, "pilot " + pilot->name, "protest", event.id,
                        "protest " + std::to_string(id) + " on " + *canonical});
        return id;
    });
}

// ---- Final results and their revisions ---------------------------------------------------

void Competition::makeRevision(std::int64_t eventId, const std::string &reason,
                               std::optional<std::int64_t> by) {
    // Freezes the results of an event as a numbered snapshot with its own copies of ranking,
    // corrections and sheets, and sets the event to final. All of it is one transaction, so no
    // revision exists in part. An empty by stands for the portal itself.
    const std::int64_t now = settings_.clock();
    const int revision = store_.write([&](Db &db) {
        const store::EventSummary event = *db.eventSummary(eventId);
        const std::optional<store::Snapshot> last = db.latestSnapshot(eventId);
        // Numbers start at 1 and go up by one: after revision 3 comes 4. Reading the last and
        // inserting the next share the transaction.
        const int number = last ? last->revision + 1 : 1;
        // The ranking as it stands now, from the live results.
        store::EventSummary live = event;
        // The event may be final already, so a copy is marked published to have the ranking
        // computed again. The copy is not stored.
        live.state = store::EventState::Published;
        const Ranking ranking = rankingOf(db, live);
        nlohmann::json content;
        content["revision"] = number;
        content["reason"] = reason;
        content["made_at"] = files::isoDate(now);
        // The largest decision id this snapshot covers. recover() compares it with the database to
        // find decisions that no revision has taken in, so the key must keep its name.
        content["decision_mark"] = db.largestDecisionId(eventId);
        content["judge_version"] = judgeVersion();
        nlohmann::json rows = nlohmann::json::array(), pilots = nlohmann::json::object();
        // Grouped by hand-in in one pass, to spare a query for each pilot.
        std::map<std::int64_t, std::vector<store::Decision>> decisionsOf;
        for (const store::Decision &d : db.decisionsOfEvent(eventId))
            decisionsOf[d.handinId].push_back(d);
        // Held back until the snapshot is inserted, because each sheet is stored under its id.
        std::vector<std::pair<std::int64_t, std::string>> sheets;
        for (const Row &row : ranking.rows) {
            // Each ranking row is written, also for a pilot without a hand-in, whose handin_id is
            // then null.
            rows.push_back({{"rank", row.rank},
                            {"pilot_id", row.pilotId},
                            {"pilot", row.pilot},
                            {"class", row.pilotClass},
                            {"total", row.total},
                            {"status", row.status},
                            {"truncated", row.truncated},
                            {"handin_id", row.handinId ? nlohmann::json(*row.handinId) : nullptr},
                            {"document_sha256", row.documentSha256},
                            {"subtotals",
                             {{"gates", row.subtotals.gates},
                              {"checkpoints", row.subtotals.checkpoints},
                              {"photos", row.subtotals.photos},
                              {"irregularities", row.subtotals.irregularities},
                              {"turns", row.subtotals.turns},
                              {"landing", row.subtotals.landing},
                              {"others", row.subtotals.others}}}});
            if (!row.handinId)
                continue;
            const std::optional<store::Result> result = db.result(*row.handinId);
            // A pilot without a usable result keeps the ranking row but gets no entry under pilots
            // and no sheet.
            if (!result || result->error)
                continue;
            nlohmann::json decisions = nlohmann::json::array();
            for (const store::Decision &d : decisionsOf[*row.handinId])
                decisions.push_back({{"id", d.id},
                                     {"line", d.line},
                                     {"old_points", d.oldPoints},
                                     {"points", d.points},
                                     {"reason", d.reason},
                                     {"judge", d.judgeName},
                                     {"date", files::isoDate(d.decidedAt)}});
            // JSON object keys are strings, hence the converted id. Result and lines are parsed
            // first so that they nest as objects, not as quoted text.
            pilots[std::to_string(row.pilotId)] = {
                {"result", nlohmann::json::parse(result->pilotJson, nullptr, false)},
                {"lines", nlohmann::json::parse(result->linesJson, nullptr, false)},
                {"decisions", decisions},
                {"handin_id", *row.handinId}};
            sheets.emplace_back(row.pilotId, result->sheetPdf);
        }
        content["ranking"] = rows;
        content["pilots"] = pilots;
        const std::int64_t id = db.insertSnapshot(
            {0, eventId, number, reason, by, now,
             content.dump(1, ' ', false, nlohmann::json::error_handler_t::replace)});
        for (const auto &[pilotId, sheet] : sheets)
            db.insertSnapshotSheet(id, pilotId, sheet);
        // Also run on later revisions, where the event is final already and stays so.
        db.updateEventState(eventId, store::EventState::Final);
        db.insertAudit({0, now, by ? "account " + std::to_string(*by) : "portal", "revision",
                        eventId, "revision " + std::to_string(number) + ": " + reason});
        return number;
    });
    settings_.log("event " + std::to_string(eventId) + ": final results, revision " +
                  std::to_string(revision));
}

// Finishes what a stop of the server left undone. Results come first and revisions last, since a
// revision copies the results as stored. A hand-in that fails to score is counted and does not
// keep the others waiting.
RecoveryReport Competition::recover() {
    RecoveryReport report;
    // Both lists are complete before the first scoring, so the writes in the loops do not alter
    // what is being walked through.
    const auto [unscored, stale] =
        store_.read([](Db &db) { return std::make_pair(db.unscoredHandins(), db.staleHandins()); });
    for (const std::int64_t id : unscored) {
        const store::Result r = score(id, nullptr);
        // The conditional picks the counter and ++ raises it: one hand-in adds one to either
        // failed or scored.
        ++(r.error ? report.failed : report.scored);
    }
    for (const std::int64_t id : stale) {
        const store::Result r = score(id, nullptr);
        ++(r.error ? report.failed : report.rescored);
    }
    // A decision on a final event committed before its revision was made.
    std::vector<std::int64_t> behind;
    store_.read([&](Db &db) {
        for (const store::EventSummary &e : db.events()) {
            if (e.state != store::EventState::Final)
                continue;
            const std::optional<store::Snapshot> last = db.latestSnapshot(e.id);
            // No snapshot gives null and unreadable content a discarded value. Neither is an
            // object, so the mark below becomes 0.
            const nlohmann::json content =
                last ? nlohmann::json::parse(last->content, nullptr, false) : nlohmann::json();
            const std::int64_t mark =
                content.is_object() ? content.value("decision_mark", std::int64_t{0}) : 0;
            // A mark of 12 with a largest decision of 14 needs a revision; 14 with 14 does not. A
            // final event without a snapshot needs one in any case.
            if (!last || mark < db.largestDecisionId(e.id))
                behind.push_back(e.id);
        }
    });
    // Run after the read has ended, as makeRevision opens a write of its own. An event gets one
    // revision here, however many decisions it was behind.
    for (const std::int64_t id : behind) {
        makeRevision(id, "corrections recorded before a restart", std::nullopt);
        ++report.revisions;
    }
    return report;
}

} // namespace portal::competition
