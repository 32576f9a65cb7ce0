// What each page and download shows, and who may see it: the ranking, the
// pages of pilots and events, sheets, results files and bundles.
#include <algorithm>
#include <cstdio>
#include <functional>

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include "competition.h"
#include "briefing.h"
#include "decisions.h"
#include "files.h"
#include "kml.h"
#include "navlog.h"
#include "photos.h"
#include "pilot_texts.h"
#include "output.h"
#include "route.h"
#include "secrets.h"
#include "sheet.h"
#include "task.h"
#include "texts.h"

namespace portal::competition {

using store::Db;

namespace {

// 64 MiB (64 × 1,048,576 = 67,108,864 bytes): the most that briefingOf and eventFile read back of
// a PDF they have just written to a temporary file.
constexpr std::size_t kMaxSheetBytes = 64u << 20;

// Closed shows the ranking while the sheets stay hidden: it is the one phase accepted here and not
// by sheetsPublic. In the phases neither accepts, only staff see the results.
bool rankingPublic(Phase phase) {
    return phase == Phase::Closed || phase == Phase::Published || phase == Phase::Final;
}

// Every phase accepted here is accepted by rankingPublic too, so code that has passed this test
// need not ask whether the ranking may be shown.
bool sheetsPublic(Phase phase) { return phase == Phase::Published || phase == Phase::Final; }

// With exceptions switched off, malformed text gives a discarded value, which is neither array nor
// object. That is why callers ask is_array() or is_object() before reading from it.
nlohmann::json parsed(const std::string &text) {
    return nlohmann::json::parse(text, nullptr, false);
}

// The replace handler puts U+FFFD in place of invalid UTF-8. With the library's default handler,
// one bad byte in a title or a reason would make dump() throw and the whole download fail.
std::string dumped(const nlohmann::json &json) {
    return json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// resultPage reads these same keys back from the decisions of a snapshot, so a key renamed here
// has to be renamed there as well. A decision without a protest carries an explicit null, not a
// missing key.
nlohmann::json decisionJson(const store::Decision &d) {
    return {{"id", d.id},
            {"line", d.line},
            {"old_points", d.oldPoints},
            {"points", d.points},
            {"reason", d.reason},
            {"judge", d.judgeName},
            {"date", files::isoDate(d.decidedAt)},
            {"protest", d.protestId ? nlohmann::json(*d.protestId) : nullptr}};
}

// The seven keys are those rankingOf and resultPage look up in a frozen ranking. They read a
// missing key as 0, so a mismatch in spelling would show as zero points and not as an error.
nlohmann::json subtotalsJson(const store::Subtotals &s) {
    return {{"gates", s.gates},   {"checkpoints", s.checkpoints},
            {"photos", s.photos}, {"irregularities", s.irregularities},
            {"turns", s.turns},   {"landing", s.landing},
            {"others", s.others}};
}

// A zip of named files, written with libarchive into memory.
class Zip {
public:
    // The format and its options have to be set before the archive is opened. The address of
    // bytes_ is handed to libarchive as the callback's data, so the object must stay where it is
    // for as long as the archive lives.
    explicit Zip(std::int64_t mtime) : mtime_(mtime), archive_(archive_write_new()) {
        archive_write_set_format_zip(archive_);
        archive_write_set_options(archive_, "hdrcharset=UTF-8");
        archive_write_open(archive_, &bytes_, nullptr, &Zip::append, nullptr);
    }
    // Freeing an archive that was not closed, as when add() threw, closes it first and may still
    // call append. bytes_ is alive then, because members are destroyed only after this body has
    // run.
    ~Zip() { archive_write_free(archive_); }
    // A copy would free the same archive twice, and its archive would go on writing into the
    // bytes_ of the first object.
    Zip(const Zip &) = delete;
    Zip &operator=(const Zip &) = delete;

    // Entries are written in the order of the calls. Each gets the one mtime given to the
    // constructor, so the clock leaves no trace in the file dates.
    void add(const std::string &name, const std::string &content) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.c_str());
        // The size goes into the entry's header, so it must be known before archive_write_header,
        // and the data that follows must have just that length.
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, static_cast<time_t>(mtime_), 0);
        // The header must come before the data. Any header status but ARCHIVE_OK counts as
        // failure, a mere warning included, and so does a short write: a bundle is made whole or
        // not at all.
        if (archive_write_header(archive_, entry) != ARCHIVE_OK ||
            archive_write_data(archive_, content.data(), content.size()) !=
                static_cast<la_ssize_t>(content.size())) {
            // The entry is a plain C handle that no destructor frees, so it is released on this
            // path too. The error text belongs to the archive and is still readable afterwards.
            archive_entry_free(entry);
            throw std::runtime_error(std::string("zip: ") + archive_error_string(archive_));
        }
        archive_entry_free(entry);
    }

    // Closing writes the zip's central directory, without which the bytes are no readable archive.
    // Call it once and last: the bytes are moved out, and a closed archive takes no more entries.
    std::string finish() {
        if (archive_write_close(archive_) != ARCHIVE_OK)
            throw std::runtime_error(std::string("zip: ") + archive_error_string(archive_));
        return std::move(bytes_);
    }

private:
    // Called by libarchive whenever it has output ready. The return value is the number of bytes
    // taken; it is the full length each time, so libarchive has nothing to offer again.
    static la_ssize_t append(archive *, void *out, const void *buffer, size_t length) {
        static_cast<std::string *>(out)->append(static_cast<const char *>(buffer), length);
        return static_cast<la_ssize_t>(length);
    }

    std::int64_t mtime_;
    archive *archive_;
    std::string bytes_;
};

// The changes of a ranking, for the live page: any hand-in, score or
// decision changes it.
std::int64_t markOf(const std::vector<Row> &rows, int revision) {
    // The hash starts from the revision, so a new revision of a final ranking gets another
    // starting value even when its rows are the same. Live rankings pass 0.
    std::size_t h = std::hash<int>()(revision);
    for (const Row &r : rows) {
        // Only these four fields count for a row. A missing hand-in is hashed as 0, so a first
        // hand-in changes the input even before it is scored.
        const std::size_t parts[] = {std::hash<std::int64_t>()(r.pilotId),
                                     std::hash<std::int64_t>()(r.handinId.value_or(0)),
                                     std::hash<int>()(r.total), std::hash<std::string>()(r.status)};
        // Each step mixes in the hash so far, which makes the order count: two pilots who swap
        // places give other input than before, though the set of rows is the same.
        for (const std::size_t p : parts)
            h ^= p + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    // The mask keeps the low 53 bits, at most 9,007,199,254,740,991. The mark goes out in
    // results.json, and a reader that holds numbers as doubles, as JavaScript does, gets it back
    // exactly; it is never negative either.
    return static_cast<std::int64_t>(h & 0x1fffffffffffffull);
}

} // namespace

// Turns the stored JSON of a result into lines without touching the database, so it can run after
// the read has ended. Text that is no JSON array gives no lines, and a key missing from a line
// gives "" or 0.
std::vector<Line> Competition::linesOf(const store::Result &result) {
    std::vector<Line> out;
    const nlohmann::json lines = parsed(result.linesJson);
    if (!lines.is_array())
        return out;
    for (const nlohmann::json &l : lines) {
        Line line;
        line.line = l.value("line", "");
        line.points = l.value("points", 0);
        line.rule = l.value("rule", "");
        // The presence of the key decides, not its value: a line with "automatic": 0 still gets
        // its reason, judge and date, while a line without the key keeps these fields unset.
        if (l.contains("automatic")) {
            line.automatic = l.value("automatic", 0);
            line.reason = l.value("reason", "");
            line.judge = l.value("judge", "");
            line.date = l.value("date", "");
        }
        out.push_back(std::move(line));
    }
    return out;
}

// Has two sources. A final event is read from its latest snapshot, so later changes to the live
// tables do not show; any other state is ranked afresh from the standings on each call. It checks
// no rights: ranking() and eventPage do that before calling.
Ranking Competition::rankingOf(Db &db, const store::EventSummary &event) {
    Ranking ranking;
    ranking.phase = phaseOf(event, settings_.clock());
    if (event.state == store::EventState::Final) {
        const std::optional<store::Snapshot> snapshot = db.latestSnapshot(event.id);
        // Without a snapshot this is a null value, which fails the is_object() test below: the
        // ranking then has no rows and revision 0.
        const nlohmann::json content = snapshot ? parsed(snapshot->content) : nlohmann::json();
        ranking.revision = snapshot ? snapshot->revision : 0;
        if (content.is_object() && content["ranking"].is_array())
            for (const nlohmann::json &r : content["ranking"]) {
                Row row;
                row.pilotId = r.value("pilot_id", std::int64_t{0});
                row.pilot = r.value("pilot", "");
                row.pilotClass = r.value("class", "");
                row.rank = r.value("rank", 0);
                row.total = r.value("total", 0);
                row.status = r.value("status", "");
                row.truncated = r.value("truncated", false);
                // Only a number is taken over. A null, for a pilot who handed nothing in, leaves
                // handinId empty, which markOf and eventFile read as 0.
                if (r["handin_id"].is_number())
                    row.handinId = r["handin_id"].get<std::int64_t>();
                row.documentSha256 = r.value("document_sha256", "");
                const nlohmann::json &s = r["subtotals"];
                if (s.is_object())
                    row.subtotals = {s.value("gates", 0),  s.value("checkpoints", 0),
                                     s.value("photos", 0), s.value("irregularities", 0),
                                     s.value("turns", 0),  s.value("landing", 0),
                                     s.value("others", 0)};
                ranking.rows.push_back(std::move(row));
            }
        ranking.mark = markOf(ranking.rows, ranking.revision);
        return ranking;
    }
    // judge::rank is given only a file name and a total. The full rows wait in byFile under the
    // same file name and are joined again afterwards, which needs file names to be distinct within
    // an event.
    std::vector<judge::RankRow> scored;
    std::vector<Row> rows, unranked;
    std::map<std::string, Row> byFile;
    for (const store::Standing &s : db.standings(event.id)) {
        Row row;
        row.pilotId = s.pilot.id;
        row.pilot = s.pilot.name;
        row.pilotClass = s.pilot.pilotClass;
        if (s.handin) {
            row.handinId = s.handin->id;
            row.documentSha256 = s.handin->sha256;
        }
        // The order of the tests matters: a pilot without a hand-in is told apart from one whose
        // hand-in has no result or a failed one. Neither reaches judge::rank, where a total of 0
        // would come first, the lowest being best.
        if (!s.handin) {
            row.status = "no hand-in";
            unranked.push_back(row);
        } else if (!s.result || s.result->error) {
            row.status = "not scored";
            unranked.push_back(row);
        } else {
            row.status = "scored";
            row.total = s.result->total;
            row.subtotals = s.result->subtotals;
            row.truncated = s.result->truncated;
            judge::RankRow r;
            r.pilot = s.pilot.fileName;
            r.total = row.total;
            scored.push_back(r);
            byFile[s.pilot.fileName] = row;
        }
    }
    // The judge's ranking: lowest total first, equal totals share a rank.
    for (const judge::RankRow &r : judge::rank(std::move(scored))) {
        // The row already has its total and subtotals from the loop above; only the rank is new.
        Row row = byFile[r.pilot];
        row.rank = r.rank;
        rows.push_back(std::move(row));
    }
    // Pilots without a rank follow the ranked ones, in the order the standings gave them.
    // eventFile tells them by rank 0 and leaves them out of the CSV, the PDF and the bundle.
    rows.insert(rows.end(), unranked.begin(), unranked.end());
    ranking.rows = std::move(rows);
    ranking.mark = markOf(ranking.rows, 0);
    return ranking;
}

// An event in draft is refused to outsiders in the same words as one that does not exist, so the
// answer does not tell them that it is being prepared.
Ranking Competition::ranking(const Actor *actor, std::int64_t eventId) {
    return store_.read([&](Db &db) {
        const std::optional<store::EventSummary> event = db.eventSummary(eventId);
        if (!event)
            throw Refused(Why::NotFound, "event", "no such event");
        const Phase phase = phaseOf(*event, settings_.clock());
        const bool staff = isStaff(db, actor, eventId);
        if (phase == Phase::Draft && !staff)
            throw Refused(Why::NotFound, "event", "no such event");
        // Before the ranking is public, outsiders get the phase with no rows instead of a refusal.
        // A caller that must refuse has to look at the phase itself, as eventFile does.
        if (!staff && !rankingPublic(phase))
            return Ranking{phase, 0, 0, {}};
        return rankingOf(db, *event);
    });
}

// Works out the two flags rankingShown and sheetsShown first and then loads only what they allow,
// so data the viewer may not see is not in the page at all.
EventPage Competition::eventPage(const Actor *actor, std::int64_t eventId) {
    EventPage page;
    store_.read([&](Db &db) {
        const store::Event event = eventOrRefuse(db, eventId);
        page.event = {event.id,      event.title,    event.state,
                      event.opensAt, event.closesAt, event.protestDeadline};
        page.phase = phaseOf(page.event, settings_.clock());
        page.staff = isStaff(db, actor, eventId);
        page.judging = actor && db.isEventJudge(eventId, actor->id);
        // This needs both the phase and the staff flag, so it follows them. Throwing here drops
        // the half-filled page, and nothing of it reaches the caller.
        if (page.phase == Phase::Draft && !page.staff)
            throw Refused(Why::NotFound, "event", "no such event");
        page.rankingShown = page.staff || rankingPublic(page.phase);
        page.sheetsShown = page.staff || sheetsPublic(page.phase);
        page.routeName = event.routeName;
        page.judges = db.eventJudges(eventId);
        if (page.rankingShown)
            page.ranking = rankingOf(db, page.event);
        else
            page.ranking.phase = page.phase;
        // Protests, the parts of the route that were ignored and the audit trail are loaded for
        // staff alone; for others these fields stay as the page was created.
        if (page.staff) {
            page.protests = db.protestsOfEvent(eventId);
            page.routeWarnings = course(event)->route.ignored;
            page.audit = db.auditOfEvent(eventId);
        }
        if (page.sheetsShown)
            page.decisions = db.decisionsOfEvent(eventId);
        // Takes each snapshot by value and empties its content: the page lists the revisions, and
        // the full text of one is fetched through revision().
        for (store::Snapshot s : db.snapshots(eventId)) {
            s.content.clear();
            page.revisions.push_back(std::move(s));
        }
    });
    return page;
}

// Searches all snapshots of the event for the number. An unknown number gives nullopt and not a
// refusal, so the caller has to handle that case. eventOrRefuse is called only for its check, its
// result being dropped.
std::optional<store::Snapshot> Competition::revision(const Actor *actor, std::int64_t eventId,
                                                     int revision) {
    return store_.read([&](Db &db) -> std::optional<store::Snapshot> {
        eventOrRefuse(db, eventId);
        (void)actor;
        for (store::Snapshot &s : db.snapshots(eventId))
            if (s.revision == revision)
                return std::move(s);
        return std::nullopt;
    });
}

namespace {

// The page of a pilot from the database: what the pilot and the judges see.
void fillPilotPage(Db &db, PilotPage *page, std::int64_t now) {
    // page->pilot must be set before the call, since its id and event id drive every query here.
    // The time comes in as a parameter so that the phase and the protest deadline are judged at
    // the same moment.
    page->event = *db.eventSummary(page->pilot.eventId);
    page->phase = phaseOf(page->event, now);
    page->handins = db.handinsOf(page->pilot.id);
    // The first hand-in of the list is taken as the one that counts, so this leans on handinsOf
    // giving the newest first. Its result and decisions are shown; the others are only listed.
    if (!page->handins.empty()) {
        std::optional<store::Result> result = db.result(page->handins.front().id);
        if (result) {
            // The PDF and the map are dropped from the page's copy only. They are downloads of
            // their own, served by pilotFile and resultFile, which load the result again.
            result->sheetPdf.clear();
            result->mapPng.clear();
            page->result = std::move(result);
        }
        page->decisions = db.decisionsOfHandin(page->handins.front().id);
    }
    page->protests = db.protestsOfPilot(page->pilot.id);
    page->canHandIn = page->phase == Phase::Open;
    // All must hold: results published, deadline not reached, and a result without error. The
    // comparison is strict, so with a deadline of 1000 a protest is possible at 999 and no longer
    // at 1000.
    page->canProtest = page->phase == Phase::Published && now < page->event.protestDeadline &&
                       page->result && !page->result->error;
}

} // namespace

// The link is the pilot's only credential. Its shape is checked before anything is hashed or
// looked up, and a malformed link is refused in the same words as an unknown one.
PilotPage Competition::pilotPage(const std::string &token) {
    if (!secrets::looksLikeToken(token))
        throw Refused(Why::NotFound, "link", "no hand-in behind this link");
    PilotPage page;
    store_.read([&](Db &db) {
        // Only hashes of tokens are stored, so the token is hashed and the pilot is searched by
        // that hash.
        const std::optional<store::Pilot> pilot = db.pilotByLinkHash(secrets::tokenHash(token));
        if (!pilot)
            throw Refused(Why::NotFound, "link", "no hand-in behind this link");
        page.pilot = *pilot;
        fillPilotPage(db, &page, settings_.clock());
    });
    // A failed result has no lines to show; page.result stays set, so that the page can still tell
    // of the error.
    if (page.result && !page.result->error)
        page.lines = linesOf(*page.result);
    return page;
}

// The same page as the pilot's, reached by the pilot's id and an account. The rights depend on the
// pilot's event, so the pilot has to be loaded before isStaff can be asked.
PilotPage Competition::judgePage(const Actor &actor, std::int64_t pilotId) {
    PilotPage page;
    store_.read([&](Db &db) {
        const std::optional<store::Pilot> pilot = db.pilot(pilotId);
        if (!pilot)
            throw Refused(Why::NotFound, "pilot", "no such pilot");
        if (!isStaff(db, &actor, pilot->eventId))
            throw Refused(Why::Forbidden, "", "you do not judge this event");
        page.pilot = *pilot;
        fillPilotPage(db, &page, settings_.clock());
    });
    if (page.result && !page.result->error)
        page.lines = linesOf(*page.result);
    return page;
}

// Fills the page from the live tables first. For a final event it then replaces the total,
// subtotals, lines and decisions by those of the latest snapshot, so the page agrees with the
// ranking that rankingOf shows.
PilotPage Competition::resultPage(const Actor *actor, std::int64_t pilotId) {
    PilotPage page;
    bool final = false;
    nlohmann::json frozen;
    store_.read([&](Db &db) {
        const std::optional<store::Pilot> pilot = db.pilot(pilotId);
        if (!pilot)
            throw Refused(Why::NotFound, "pilot", "no such pilot");
        page.pilot = *pilot;
        // Must come before the test below, which reads the phase this call sets.
        fillPilotPage(db, &page, settings_.clock());
        if (!isStaff(db, actor, pilot->eventId) && !sheetsPublic(page.phase))
            throw Refused(Why::NotFound, "pilot", "this result is not published");
        final = page.event.state == store::EventState::Final;
        if (final) {
            // Relies on a final event having at least one snapshot, as bundle and resultFile do.
            const nlohmann::json content = parsed(db.latestSnapshot(page.event.id)->content);
            // JSON object keys are text, so pilot 42 is found under "42". The value is copied out
            // because content ends with this block while frozen is used after the read.
            frozen = content["pilots"][std::to_string(pilotId)];
            for (const nlohmann::json &r : content["ranking"])
                if (r.value("pilot_id", std::int64_t{0}) == pilotId && page.result) {
                    // The live result may have been scored again since the snapshot: with 130 live
                    // and 120 frozen, the page shows 120.
                    page.result->total = r.value("total", 0);
                    const nlohmann::json &t = r["subtotals"];
                    page.result->subtotals = {t.value("gates", 0),  t.value("checkpoints", 0),
                                              t.value("photos", 0), t.value("irregularities", 0),
                                              t.value("turns", 0),  t.value("landing", 0),
                                              t.value("others", 0)};
                }
        }
    });
    // fillPilotPage sets these from the phase and the result, without regard to who is looking.
    // This page is only for reading, so both are switched off.
    page.canHandIn = page.canProtest = false;
    if (!final) {
        if (page.result && !page.result->error)
            page.lines = linesOf(*page.result);
        return page;
    }
    // The latest revision has no entry for this pilot. The live result and decisions are removed,
    // or they would pass for final ones.
    if (!frozen.is_object()) {
        page.result.reset();
        page.decisions.clear();
        return page;
    }
    // linesOf takes a store::Result with JSON text, so the frozen lines are written back to text
    // and carried in an otherwise empty result. If they are missing, the text is "null", which is
    // no array and gives no lines.
    store::Result lines;
    lines.linesJson = frozen["lines"].dump();
    page.lines = linesOf(lines);
    // The live decisions loaded by fillPilotPage go first, since they may include some made after
    // the snapshot.
    page.decisions.clear();
    for (const nlohmann::json &d : frozen["decisions"]) {
        store::Decision decision;
        decision.id = d.value("id", std::int64_t{0});
        decision.line = d.value("line", "");
        decision.oldPoints = d.value("old_points", 0);
        decision.points = d.value("points", 0);
        decision.reason = d.value("reason", "");
        decision.judgeName = d.value("judge", "");
        // The snapshot holds the date as text, while a decision holds a time; a date that cannot
        // be read becomes 0.
        decision.decidedAt = parseTime(d.value("date", "")).value_or(0);
        page.decisions.push_back(decision);
    }
    return page;
}

// Serves the pilot's own sheet and map through the link. Unlike resultFile it does not ask for the
// phase: pilots get the correction of their latest hand-in as soon as it is scored.
Download Competition::pilotFile(const std::string &token, const std::string &what) {
    if (!secrets::looksLikeToken(token))
        throw Refused(Why::NotFound, "link", "no hand-in behind this link");
    const std::optional<store::Pilot> pilot =
        store_.read([&](Db &db) { return db.pilotByLinkHash(secrets::tokenHash(token)); });
    if (!pilot)
        throw Refused(Why::NotFound, "link", "no hand-in behind this link");
    const std::optional<store::Result> result = store_.read([&](Db &db) {
        // A pilot without any hand-in ends as nullopt, and so gets the same refusal as one whose
        // hand-in is not scored yet.
        const std::optional<std::int64_t> handin = db.latestHandinId(pilot->id);
        return handin ? db.result(*handin) : std::nullopt;
    });
    if (!result || result->error)
        throw Refused(Why::NotFound, "result", "no scored hand-in yet");
    if (what == "sheet.pdf")
        return {"correction.pdf", "application/pdf", result->sheetPdf};
    if (what == "map.png")
        return {"map.png", "image/png", result->mapPng};
    throw Refused(Why::NotFound, "file", "no such file");
}

// Does not check who asks; briefing and staffBriefing do so before calling. The word in what is
// checked first, since it becomes part of the file name and of the cache key.
Download Competition::briefingOf(const store::Event &event, const std::string &what) {
    if (what != "briefing.pdf" && what != "route.kml")
        throw Refused(Why::NotFound, "file", "no such file");
    // Dated as navtrak-brief dates its briefing, by what it is made of
    // (files.h), never by the clock: the task and the route, which the
    // portal stored when the event was made. The same event gives the same
    // bytes, whenever and by whichever portal process it is asked for.
    const std::int64_t date = event.createdAt;
    // The key is made of content and not of the event's id: two events with the same task, route,
    // language and creation time share one entry. That is why the file name, which does hold the
    // id, is built apart from the cached bytes.
    const std::string key =
        event.taskSha256 + event.routeSha256 + event.lang + what + "@" + std::to_string(date);
    const std::string name = "event-" + std::to_string(event.id) + "-" + what;
    const std::string type =
        what == "route.kml" ? "application/vnd.google-earth.kml+xml" : "application/pdf";
    {
        // The lock covers the lookup only, not the making of the file, so a slow PDF does not hold
        // up other requests. Two that miss at once both build it, and the later one stores the
        // same bytes again.
        std::lock_guard<std::mutex> lock(briefingsMutex_);
        const auto found = briefings_.find(key);
        if (found != briefings_.end())
            return {name, type, found->second};
    }
    // What navtrak-brief makes of the task and route, with blank frames for
    // the photos (the portal takes no photos).
    const std::shared_ptr<const Course> c = course(event);
    // A language without texts falls back to French.
    const brief::BriefTexts *found = brief::briefTextsFor(event.lang);
    const brief::BriefTexts &texts = found ? *found : *brief::briefTextsFor("fr");
    std::string bytes, error;
    // The KML is made in memory; photos, navigation log and temporary file are needed for the PDF
    // alone.
    if (what == "route.kml") {
        bytes = brief::pilotsKml(c->task, c->course, texts);
    } else {
        brief::PhotoSet photos;
        std::vector<std::string> warnings;
        if (!brief::collectPhotos(c->task, c->route, std::nullopt, &photos, &warnings, &error))
            throw std::runtime_error(error);
        const std::vector<brief::LogRow> log =
            brief::navigationLog(c->course, brief::kRecorderWind);
        // writeBriefing writes to a path, not to memory, so the PDF takes a detour through a
        // temporary file.
        const std::string path = temporaryPath(".pdf");
        const bool ok =
            brief::writeBriefing(path, {c->task, c->course, log, photos, texts, date}, &error);
        std::optional<std::string> read =
            ok ? files::readBounded(path, kMaxSheetBytes, &error) : std::nullopt;
        // Removed before the result is looked at, so that a failed write or read leaves no file
        // behind either. The error text then comes from whichever of the two steps failed.
        std::remove(path.c_str());
        if (!read)
            throw std::runtime_error(error);
        bytes = std::move(*read);
    }
    // The first lock ended with its block above. Holding it until here would lock the mutex twice
    // in one thread, which std::mutex does not allow.
    std::lock_guard<std::mutex> lock(briefingsMutex_);
    briefings_[key] = bytes;
    return {name, type, bytes};
}

// The event is copied out of the read, so the briefing is made after the read has ended and does
// not keep the store busy.
Download Competition::briefing(const std::string &token, const std::string &what) {
    if (!secrets::looksLikeToken(token))
        throw Refused(Why::NotFound, "link", "no hand-in behind this link");
    const store::Event event = store_.read([&](Db &db) {
        const std::optional<store::Pilot> pilot = db.pilotByLinkHash(secrets::tokenHash(token));
        if (!pilot)
            throw Refused(Why::NotFound, "link", "no hand-in behind this link");
        return *db.event(pilot->eventId);
    });
    // Only pilots are held back by this test. staffBriefing has none, so organisers and judges can
    // look at the briefing of a draft.
    if (event.state == store::EventState::Draft)
        throw Refused(Why::NotFound, "briefing", "the briefing is given once the event opens");
    return briefingOf(event, what);
}

Download Competition::staffBriefing(const Actor &actor, std::int64_t eventId,
                                    const std::string &what) {
    const store::Event event = store_.read([&](Db &db) {
        if (!isStaff(db, &actor, eventId))
            throw Refused(Why::Forbidden, "", "you do not organise or judge this event");
        return eventOrRefuse(db, eventId);
    });
    return briefingOf(event, what);
}

// Runs inside the caller's read and leaves the download's name empty for the caller to fill in.
// Pilots without a scored hand-in are passed over; only when none remains is the bundle refused.
Download Competition::bundle(Db &db, const store::Event &event,
                             const std::vector<std::int64_t> &pilotIds) {
    // The hand-ins and decisions that the results shown were made of: the
    // latest revision's when final, the live ones before.
    std::map<std::int64_t, std::int64_t> handinOf;
    // The mark is the highest decision id that counts. Live, it is the event's largest, so every
    // decision passes; when final, it comes from the snapshot. With a mark of 17, decision 18,
    // made after the freeze, is left out.
    std::int64_t mark = db.largestDecisionId(event.id);
    if (event.state == store::EventState::Final) {
        const nlohmann::json content = parsed(db.latestSnapshot(event.id)->content);
        mark = content.value("decision_mark", std::int64_t{0});
        for (const auto &[id, p] : content["pilots"].items())
            handinOf[std::stoll(id)] = p.value("handin_id", std::int64_t{0});
    } else {
        for (const store::Standing &s : db.standings(event.id))
            if (s.handin && s.result && !s.result->error)
                handinOf[s.pilot.id] = s.handin->id;
    }
    // Dated by the event's creation, not the clock, so that asking again later does not by itself
    // change the zip.
    Zip zip(event.createdAt);
    std::vector<judge::Decision> decisions;
    std::vector<std::string> documents;
    std::string totals;
    for (const std::int64_t pilotId : pilotIds) {
        const auto found = handinOf.find(pilotId);
        if (found == handinOf.end())
            continue;
        const store::Pilot pilot = *db.pilot(pilotId);
        // This is the hand-in named in handinOf, which for a final event is the frozen one, even
        // if the pilot has a later one.
        const store::Handin handin = *db.handin(found->second);
        for (const store::Decision &d : db.decisionsOfHandin(handin.id))
            if (d.id <= mark)
                decisions.push_back({pilot.fileName, d.line, d.points, d.reason, d.judgeName,
                                     files::isoDate(d.decidedAt), 0});
        // The list keeps the order of pilotIds and is used again for the command line, so each
        // file the command names is also in the zip. Decisions carry the same file name without
        // ".kml".
        documents.push_back(pilot.fileName + ".kml");
        zip.add(documents.back(), handin.bytes);
        const std::optional<store::Result> result = db.result(handin.id);
        // For a final event the live total may differ from the published one, so those totals are
        // taken from the snapshot's ranking further down.
        if (event.state != store::EventState::Final && result)
            totals += "  " + pilot.fileName + ": " + std::to_string(result->total) + "\n";
    }
    if (documents.empty())
        throw Refused(Why::NotFound, "result", "no scored hand-in to bundle");
    if (event.state == store::EventState::Final) {
        const nlohmann::json content = parsed(db.latestSnapshot(event.id)->content);
        // The snapshot ranks the whole event, so the rows are narrowed to the pilots asked for,
        // and to scored ones, as the others have no total worth quoting.
        for (const nlohmann::json &r : content["ranking"])
            if (std::find(pilotIds.begin(), pilotIds.end(), r.value("pilot_id", std::int64_t{0})) !=
                    pilotIds.end() &&
                r.value("status", "") == "scored")
                totals += "  " + db.pilot(r.value("pilot_id", std::int64_t{0}))->fileName + ": " +
                          std::to_string(r.value("total", 0)) + "\n";
    }
    zip.add("task.toml", event.taskBytes);
    zip.add(event.routeName, event.routeBytes);
    const std::string toml = judge::decisionsToml(decisions);
    std::string command = "navtrak-judge task.toml";
    for (const std::string &d : documents) {
        // Quotes each name for a POSIX shell, in which a single-quoted text cannot hold a quote:
        // it is closed, an escaped quote is added and it is opened again. So d'or.kml becomes
        // 'd'\''or.kml', and the last quote is added with the name below.
        std::string quoted = "'";
        for (const char c : d)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + quoted + "'";
    }
    // The file and the option go together: without decisions neither appears, so the command does
    // not name a file that is missing from the zip.
    if (!decisions.empty()) {
        zip.add("decisions.toml", toml);
        command += " --decisions decisions.toml";
    }
    command += " -o correction --lang " + event.lang;
    zip.add("VERSION", judgeVersion() + "\n");
    zip.add("README.txt", "The results of \"" + event.title +
                              "\" as the portal scored them, to score again offline:\n\n  " +
                              command + "\n\nThe portal's totals:\n" + totals +
                              "\nScored by navtrak-judge " + judgeVersion() +
                              ". SHA-256 of the task " + event.taskSha256 + ", of the route " +
                              event.routeSha256 + ".\n");
    return {"", "application/zip", zip.finish()};
}

// Who may see the result is settled before what is looked at, so an outsider gets the same refusal
// for every file name.
Download Competition::resultFile(const Actor *actor, std::int64_t pilotId,
                                 const std::string &what) {
    return store_.read([&](Db &db) -> Download {
        const std::optional<store::Pilot> pilot = db.pilot(pilotId);
        if (!pilot)
            throw Refused(Why::NotFound, "pilot", "no such pilot");
        const store::Event event = eventOrRefuse(db, pilot->eventId);
        const store::EventSummary summary{event.id,      event.title,    event.state,
                                          event.opensAt, event.closesAt, event.protestDeadline};
        const Phase phase = phaseOf(summary, settings_.clock());
        if (!isStaff(db, actor, event.id) && !sheetsPublic(phase))
            throw Refused(Why::NotFound, "pilot", "this result is not published");
        const std::string stem =
            "event-" + std::to_string(event.id) + "-pilot-" + std::to_string(pilotId);
        // Handled before the split into final and live, because bundle makes that choice itself.
        if (what == "bundle.zip") {
            Download d = bundle(db, event, {pilotId});
            d.name = stem + "-bundle.zip";
            return d;
        }
        // From here to the end of the block the snapshot decides what is served; the live path
        // below is not reached for a final event, not even for an unknown file name.
        if (event.state == store::EventState::Final) {
            const std::optional<store::Snapshot> snapshot = db.latestSnapshot(event.id);
            const nlohmann::json content = parsed(snapshot->content);
            const nlohmann::json &p = content["pilots"][std::to_string(pilotId)];
            if (!p.is_object())
                throw Refused(Why::NotFound, "result", "no scored hand-in in the final results");
            if (what == "sheet.pdf")
                return {stem + "-sheet.pdf", "application/pdf",
                        db.snapshotSheet(snapshot->id, pilotId).value_or("")};
            if (what == "result.json")
                return {stem + ".json", "application/json",
                        dumped({{"event", event.title},
                                {"pilot", pilot->name},
                                {"final", true},
                                {"revision", snapshot->revision},
                                {"result", p["result"]},
                                {"decisions", p["decisions"]}})};
            if (what == "map.png") {
                // The map is fetched from the result of the hand-in the snapshot names, not of the
                // latest one. If that result is gone, the download is empty instead of refused.
                const std::optional<store::Result> r =
                    db.result(p.value("handin_id", std::int64_t{0}));
                return {stem + "-map.png", "image/png", r ? r->mapPng : ""};
            }
            throw Refused(Why::NotFound, "file", "no such file");
        }
        const std::optional<std::int64_t> handin = db.latestHandinId(pilotId);
        const std::optional<store::Result> result =
            handin ? db.result(*handin) : std::optional<store::Result>();
        if (!result || result->error)
            throw Refused(Why::NotFound, "result", "no scored hand-in");
        if (what == "sheet.pdf")
            return {stem + "-sheet.pdf", "application/pdf", result->sheetPdf};
        if (what == "map.png")
            return {stem + "-map.png", "image/png", result->mapPng};
        // The same shape as the final JSON, but with "final" false and no revision. The decisions
        // start as an explicit array, so that none gives [] and not null.
        if (what == "result.json") {
            nlohmann::json decisions = nlohmann::json::array();
            for (const store::Decision &d : db.decisionsOfHandin(*handin))
                decisions.push_back(decisionJson(d));
            return {stem + ".json", "application/json",
                    dumped({{"event", event.title},
                            {"pilot", pilot->name},
                            {"final", false},
                            {"result", parsed(result->pilotJson)},
                            {"decisions", decisions}})};
        }
        throw Refused(Why::NotFound, "file", "no such file");
    });
}

// ranking() refuses unknown events, and drafts to outsiders, before anything else is read. Its
// rows are used for all downloads here, so the CSV, PDF, JSON and bundle list the pilots in the
// same order.
Download Competition::eventFile(const Actor *actor, std::int64_t eventId, const std::string &what) {
    const Ranking shown = ranking(actor, eventId);
    return store_.read([&](Db &db) -> Download {
        const store::Event event = eventOrRefuse(db, eventId);
        const bool staff = isStaff(db, actor, eventId);
        // Needed because ranking() answers outsiders with an empty ranking in the earlier phases;
        // without it they would download a file that looks like an event without pilots.
        if (!staff && !rankingPublic(shown.phase))
            throw Refused(Why::NotFound, "event", "the results are not shown yet");
        const std::string stem = "event-" + std::to_string(eventId);
        // The ranking as navtrak-judge makes it, from the pilots' results.
        // The ranking as navtrak-judge makes it, from the pilots' results;
        // for results.csv and results.pdf only.
        const auto rankedOf = [&] {
            // Maps a hand-in id to the pilot's result JSON and the time it dates from: when the
            // snapshot was made for a final event, when the hand-in was scored otherwise.
            std::map<std::int64_t, std::pair<std::string, std::int64_t>> jsonOf;
            if (event.state == store::EventState::Final) {
                const std::optional<store::Snapshot> snapshot = db.latestSnapshot(eventId);
                const nlohmann::json content = parsed(snapshot->content);
                for (const auto &[id, p] : content["pilots"].items())
                    jsonOf[p.value("handin_id", std::int64_t{0})] = {dumped(p["result"]),
                                                                     snapshot->madeAt};
            } else {
                for (const store::Standing &s : db.standings(eventId))
                    if (s.handin && s.result)
                        jsonOf[s.handin->id] = {db.pilotJsonOf(s.handin->id).value_or(""),
                                                s.result->scoredAt};
            }
            judge::Ranking ranked;
            ranked.title = course(event)->task.title;
            ranked.stamps = {event.taskSha256, event.routeSha256, "", "", judgeVersion()};
            for (const Row &r : shown.rows) {
                // Rank 0 marks a pilot who handed nothing in or was not scored; the sheet of
                // results lists ranked pilots only.
                if (r.rank == 0)
                    continue;
                judge::RankRow row;
                row.rank = r.rank;
                row.pilot = r.pilot;
                row.total = r.total;
                row.subtotals = {r.subtotals.gates,  r.subtotals.checkpoints,
                                 r.subtotals.photos, r.subtotals.irregularities,
                                 r.subtotals.turns,  r.subtotals.landing,
                                 r.subtotals.others};
                row.truncated = r.truncated;
                row.documentSha256 = r.documentSha256;
                ranked.rows.push_back(row);
                const auto found = jsonOf.find(r.handinId.value_or(0));
                // ranked.pilots runs parallel to ranked.rows, so a pilot without JSON still adds
                // an empty text; skipping it would shift the results of all who follow.
                ranked.pilots.push_back(found == jsonOf.end() ? "" : found->second.first);
                // Ends as the latest time among the ranked pilots: scored at 100, 300 and 200, the
                // ranking is dated 300. The clock is not asked, so unchanged results keep their
                // date.
                ranked.date =
                    std::max(ranked.date, found == jsonOf.end() ? 0 : found->second.second);
            }
            return ranked;
        };
        const judge::Texts *found = judge::textsFor(event.lang);
        const judge::Texts &texts = found ? *found : judge::frenchTexts();
        if (what == "results.csv")
            return {stem + "-results.csv", "text/csv; charset=utf-8",
                    judge::resultsCsv(rankedOf(), texts)};
        if (what == "results.pdf") {
            const std::string path = temporaryPath(".pdf");
            std::string error;
            const bool ok = judge::writeRanking(path, rankedOf(), texts, &error);
            std::optional<std::string> bytes =
                ok ? files::readBounded(path, kMaxSheetBytes, &error) : std::nullopt;
            // Removed whether or not the PDF was written and read, before a failure is thrown.
            std::remove(path.c_str());
            if (!bytes)
                throw std::runtime_error(error);
            return {stem + "-results.pdf", "application/pdf", *bytes};
        }
        if (what == "results.json") {
            nlohmann::json ranking = nlohmann::json::array();
            // Unranked pilots stay in the JSON, with null for rank and total: a total of 0 would
            // read as the best score, since the lowest wins.
            for (const Row &r : shown.rows)
                ranking.push_back({{"rank", r.rank ? nlohmann::json(r.rank) : nullptr},
                                   {"pilot_id", r.pilotId},
                                   {"pilot", r.pilot},
                                   {"class", r.pilotClass},
                                   {"status", r.status},
                                   {"total", r.rank ? nlohmann::json(r.total) : nullptr},
                                   {"truncated", r.truncated},
                                   {"subtotals", subtotalsJson(r.subtotals)},
                                   {"document_sha256", r.documentSha256}});
            nlohmann::json out = {{"event", event.title},
                                  {"id", event.id},
                                  {"phase", phaseName(shown.phase)},
                                  {"final", shown.phase == Phase::Final},
                                  {"revision", shown.revision},
                                  {"mark", shown.mark},
                                  {"ranking", ranking}};
            // Decisions follow the rule for sheets, not for the ranking: in the Closed phase
            // outsiders get the ranking without this key, while staff get both.
            if (staff || sheetsPublic(shown.phase)) {
                nlohmann::json decisions = nlohmann::json::array();
                for (const store::Decision &d : db.decisionsOfEvent(eventId)) {
                    nlohmann::json j = decisionJson(d);
                    // Added here because this list spans the event; in resultFile the pilot is
                    // already given by the document around it.
                    j["pilot_id"] = d.pilotId;
                    decisions.push_back(std::move(j));
                }
                out["decisions"] = decisions;
            }
            // The audit names who did what, so it goes to staff in any phase and to nobody else.
            if (staff) {
                nlohmann::json audit = nlohmann::json::array();
                for (const store::Audit &a : db.auditOfEvent(eventId))
                    audit.push_back({{"id", a.id},
                                     {"at", files::isoDate(a.at)},
                                     {"actor", a.actor},
                                     {"action", a.action},
                                     {"detail", a.detail}});
                out["audit"] = audit;
            }
            return {stem + "-results.json", "application/json", dumped(out)};
        }
        if (what == "bundle.zip") {
            // Stricter than the test at the top: a bundle holds the hand-ins themselves and the
            // judges' decisions, so outsiders wait until the sheets are public.
            if (!staff && !sheetsPublic(shown.phase))
                throw Refused(Why::NotFound, "event", "the results are not published");
            std::vector<std::int64_t> ids;
            // Only ranked pilots go in, in ranking order, which is then the order of the documents
            // in the zip and on the command line in its README.
            for (const Row &r : shown.rows)
                if (r.rank > 0)
                    ids.push_back(r.pilotId);
            Download d = bundle(db, event, ids);
            d.name = stem + "-bundle.zip";
            return d;
        }
        throw Refused(Why::NotFound, "file", "no such file");
    });
}

} // namespace portal::competition
