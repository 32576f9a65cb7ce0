// The rules of a competition on the portal, with no HTTP in them: who may
// do what to an event and when, taking pilots' hand-ins, judges' decisions
// and protests, publication and final results, and the season's ranking.
//
// Points are the judge's: a hand-in is read with the document reader and
// scored with judge::score, and a judge's decisions are the --decisions
// file of navtrak-judge, written (judge::decisionsToml), read back
// (judge::parseDecisions) and applied (judge::applyDecisions) as the
// command line does, so that a published result re-scored offline with its
// bundle gives the same points.
//
// What is kept and when:
// - a hand-in is committed (bytes and SHA-256) before it is scored; a
//   failure of scoring or drawing is kept as the result's error, and
//   recover() scores it again at the next start;
// - a decision is committed before the result is scored again with it;
//   decisions are never deleted, and apply to the hand-in they were made
//   on (a pilot's new hand-in is a new document, judged afresh);
// - finalising makes a snapshot; a decision after it makes the next
//   revision, with its reason. Snapshots are never changed.
//
// Every refusal throws Refused, naming the field at fault. Every change
// writes its audit row in its own transaction.
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model.h"
#include "store.h"

namespace navtrak {
struct Document;
}

namespace portal::competition {

// Seconds since 1970 UTC, now.
using Clock = std::function<std::int64_t()>;
std::int64_t systemClock();

// Why a request is refused: a page says it, with the status it gives.
enum class Why {
    Invalid,   // a field is wrong (the form again, with the message)
    Forbidden, // the actor may not do this
    NotFound,  // no such event, pilot, link, or one the actor may not see
    Conflict,  // not in this state of the event (window closed, already final...)
    TooMany,   // too many failed logins
};

class Refused : public std::runtime_error {
public:
    Refused(Why why, std::string field, const std::string &message)
        : std::runtime_error(message), why_(why), field_(std::move(field)) {}
    Why why() const { return why_; }
    const std::string &field() const { return field_; }

private:
    Why why_;
    std::string field_;
};

// Someone logged in.
struct Actor {
    std::int64_t id = 0;
    std::string name{};
    store::Role role = store::Role::Judge;
    bool mustChange = false;
    bool organiser() const { return role == store::Role::Organiser; }
};

// Where an event stands, from its stored state and the clock.
enum class Phase { Draft, Upcoming, Open, Closed, Published, Final };
const char *phaseName(Phase phase);
Phase phaseOf(const store::EventSummary &event, std::int64_t now);

// A line of a pilot's correction as it stands.
struct Line {
    std::string line{}; // as a decision names it
    int points = 0;
    std::string rule{};             // its rule with its numbers, in the sheet's language
    std::optional<int> automatic{}; // the rules' points, when a judge decided
    std::string reason{}, judge{}, date{};
};

// One row of an event's ranking: a pilot, ranked or not.
struct Row {
    std::int64_t pilotId = 0;
    std::string pilot{}, pilotClass{};
    int rank = 0; // 0: not ranked (no hand-in, or not scored)
    int total = 0;
    store::Subtotals subtotals{};
    bool truncated = false;
    std::string status{}; // "scored", "no hand-in", "not scored"
    std::optional<std::int64_t> handinId{};
    std::string documentSha256{};
};

struct Ranking {
    Phase phase = Phase::Draft;
    int revision = 0;     // of the final results, 0 before
    std::int64_t mark{0}; // changes whenever a hand-in or a decision changes it
    std::vector<Row> rows{};
};

struct EventPage {
    store::EventSummary event{};
    Phase phase = Phase::Draft;
    bool staff = false;   // the actor organises or judges it
    bool judging = false; // the actor judges it
    bool rankingShown = false;
    bool sheetsShown = false;
    std::string routeName{};
    std::vector<std::string> routeWarnings{}; // placemarks the route reader ignored
    std::vector<store::Account> judges{};
    std::vector<store::Protest> protests{};   // staff only
    std::vector<store::Decision> decisions{}; // shown with the sheets
    std::vector<store::Snapshot> revisions{}; // without content
    std::vector<store::Audit> audit{};        // staff only: every change, in order
    Ranking ranking{};
};

struct PilotPage {
    store::EventSummary event{};
    Phase phase = Phase::Draft;
    store::Pilot pilot{};
    std::vector<store::Handin> handins{};  // latest first; the first counts
    std::optional<store::Result> result{}; // of the one that counts, without sheet or map
    std::vector<Line> lines{};
    std::vector<store::Decision> decisions{};
    std::vector<store::Protest> protests{};
    bool canHandIn = false, canProtest = false;
};

struct NewEvent {
    std::string title{}; // empty: the task's title
    std::string lang{"fr"};
    std::string taskBytes{}, routeBytes{};
    std::int64_t opensAt = 0, closesAt = 0, protestDeadline = 0;
};

struct NewPilot {
    std::string name{}, pilotClass{};
    std::string account{}; // the account of a judge or organiser who flies, or ""
};

// A pilot and the secret of their link, shown once.
struct PilotLink {
    std::int64_t pilotId = 0;
    std::string name{};
    std::string token{};
};

struct Receipt {
    std::int64_t handinId = 0;
    std::string sha256{};
    std::optional<store::Result> result{}; // nullopt only when scoring threw
};

// A file to download.
struct Download {
    std::string name{}; // a file name of our making
    std::string type{}; // its media type
    std::string bytes{};
};

struct SeasonRow {
    int rank = 0;
    std::string pilot{};
    int total = 0;
    int counted = 0, flown = 0;
    std::vector<std::optional<int>> totals{}; // per event, nullopt when not flown
};

struct Season {
    store::Series series{};
    std::vector<store::EventSummary> events{};
    std::vector<SeasonRow> rows{};
    bool final = false; // every event's results are final
};

struct RecoveryReport {
    int scored = 0, rescored = 0, revisions = 0, failed = 0;
};

struct Settings {
    // A private folder for the sheets and maps while they are drawn.
    std::filesystem::path workFolder{};
    Clock clock = systemClock;
    // Logs one line (a decision, a hand-in, a failure); never a secret.
    std::function<void(const std::string &)> log = [](const std::string &) {};
};

class Competition {
public:
    Competition(store::Store &store, Settings settings);
    ~Competition();

    // ---- Accounts and login sessions --------------------------------------
    // A new account with a one-time password, returned once. The first
    // organiser is made by the command line (by == nullptr); then only an
    // organiser adds accounts.
    std::string addAccount(const Actor *by, const std::string &name, store::Role role);
    // The actor whose name and password these are. Refused TooMany after
    // too many failures for the account or from the address (both counted
    // in the database, so that several portals share them).
    Actor login(const std::string &name, const std::string &password, const std::string &address);
    // Ends every session of the account, on any browser (a password changed
    // because it leaked must shut out whoever used it), and opens a new one
    // for the caller: its token.
    std::string changePassword(const Actor &actor, const std::string &current,
                               const std::string &fresh);
    // A login session for actor: the token for the cookie, kept as its hash.
    std::string openSession(const Actor &actor);
    std::optional<Actor> sessionActor(const std::string &token);
    void closeSession(const std::string &token);
    std::vector<store::Account> accounts(const Actor &actor);

    // ---- Events, as the organiser makes them ------------------------------
    std::int64_t createEvent(const Actor &actor, const NewEvent &event);
    void setTimes(const Actor &actor, std::int64_t eventId, std::int64_t opensAt,
                  std::int64_t closesAt, std::int64_t protestDeadline);
    void openEvent(const Actor &actor, std::int64_t eventId);
    // Closes the hand-in window now (the protest deadline no earlier), or
    // ends the protests now.
    void closeNow(const Actor &actor, std::int64_t eventId);
    void endProtestsNow(const Actor &actor, std::int64_t eventId);
    void publish(const Actor &actor, std::int64_t eventId);
    void reopen(const Actor &actor, std::int64_t eventId);
    void finalise(const Actor &actor, std::int64_t eventId);
    void addJudge(const Actor &actor, std::int64_t eventId, const std::string &account);
    void removeJudge(const Actor &actor, std::int64_t eventId, std::int64_t accountId);
    std::vector<PilotLink> addPilots(const Actor &actor, std::int64_t eventId,
                                     const std::vector<NewPilot> &pilots);
    PilotLink newLink(const Actor &actor, std::int64_t pilotId);

    // ---- Pilots, by their link ---------------------------------------------
    PilotPage pilotPage(const std::string &token);
    Receipt handIn(const std::string &token, const std::string &bytes);
    std::int64_t protest(const std::string &token, const std::string &line,
                         const std::string &text);
    // The sheet (PDF) or map (PNG) of the pilot's hand-in that counts.
    Download pilotFile(const std::string &token, const std::string &what);
    // The event's briefing, "briefing.pdf" or "route.kml" (navtrak-brief's),
    // once the organiser has opened the event.
    Download briefing(const std::string &token, const std::string &what);
    // The same for the event's staff, at any time.
    Download staffBriefing(const Actor &actor, std::int64_t eventId, const std::string &what);

    // ---- Judges -------------------------------------------------------------
    // The page of a pilot for a judge or organiser of the event.
    PilotPage judgePage(const Actor &actor, std::int64_t pilotId);
    // A decision on one line of the hand-in handinId (the one the judge
    // saw, which must still count): its new points and its reason.
    std::int64_t decide(const Actor &actor, std::int64_t handinId, const std::string &line,
                        int points, const std::string &reason);
    // Answers a protest; with points, the answer is also the reason of a
    // decision on the protested line.
    void answer(const Actor &actor, std::int64_t protestId, const std::string &answer,
                std::optional<int> points);

    // ---- What anyone sees ---------------------------------------------------
    std::vector<store::EventSummary> events();
    // actor is nullptr for the public.
    EventPage eventPage(const Actor *actor, std::int64_t eventId);
    Ranking ranking(const Actor *actor, std::int64_t eventId);
    // The page of a pilot's published result (the staff's at any time):
    // lines and decisions as the final results froze them, once final.
    PilotPage resultPage(const Actor *actor, std::int64_t pilotId);
    // "sheet.pdf", "map.png", "result.json" or "bundle.zip" of a pilot:
    // published results for anyone, the event's staff at any time.
    Download resultFile(const Actor *actor, std::int64_t pilotId, const std::string &what);
    // "results.csv", "results.pdf", "results.json" or "bundle.zip" (every
    // pilot) of an event.
    Download eventFile(const Actor *actor, std::int64_t eventId, const std::string &what);
    std::optional<store::Snapshot> revision(const Actor *actor, std::int64_t eventId, int revision);

    // ---- Seasons ------------------------------------------------------------
    std::int64_t createSeries(const Actor &actor, const std::string &title, store::SeriesRule rule,
                              int bestN);
    void addToSeries(const Actor &actor, std::int64_t seriesId, std::int64_t eventId);
    std::vector<store::Series> allSeries();
    Season season(std::int64_t seriesId);

    // ---- At start ------------------------------------------------------------
    // Scores every hand-in without a result (or whose scoring failed), every
    // result older than a decision on it, and makes the revision of every
    // final event that a committed decision is missing from.
    RecoveryReport recover();

    // The judge's version that results are stamped with.
    static std::string judgeVersion();

private:
    // The task and route of an event, read once per process.
    struct Course {
        std::string taskSha256{}, routeSha256{};
        judge::Task task{};
        judge::Route route{};
        judge::Course course{};
    };
    std::shared_ptr<const Course> course(const store::Event &event);
    // Scores hand-in handinId with its decisions and stores the result.
    // document: the hand-in already read, or nullptr to read its bytes.
    store::Result score(std::int64_t handinId, const navtrak::Document *document);
    store::Result scoreNow(const store::Event &event, const store::Pilot &pilot,
                           const store::Handin &handin,
                           const std::vector<store::Decision> &decisions,
                           const navtrak::Document *document, bool drawn);
    void makeRevision(std::int64_t eventId, const std::string &reason,
                      std::optional<std::int64_t> by);
    store::Event eventOrRefuse(store::Db &db, std::int64_t eventId);
    void requireOrganiser(const Actor &actor);
    void requireJudge(store::Db &db, const Actor &actor, std::int64_t eventId);
    bool isStaff(store::Db &db, const Actor *actor, std::int64_t eventId);
    Ranking rankingOf(store::Db &db, const store::EventSummary &event);
    std::vector<Line> linesOf(const store::Result &result);
    std::string temporaryPath(const std::string &extension);
    Download briefingOf(const store::Event &event, const std::string &what);
    Download bundle(store::Db &db, const store::Event &event,
                    const std::vector<std::int64_t> &pilotIds);

    store::Store &store_;
    Settings settings_;
    std::mutex coursesMutex_;
    std::map<std::int64_t, std::shared_ptr<const Course>> courses_;
    std::mutex briefingsMutex_;
    std::map<std::string, std::string> briefings_; // by the task's and route's SHA-256 and file
};

// ---- Times, as pages show and forms give them ----------------------------------

// "2026-07-14 16:20 UTC".
std::string shownTime(std::int64_t at);
// "2026-07-14T16:20" (an HTML datetime-local value, read as UTC) or with
// ":SS" or a trailing "Z"; nullopt for anything else.
std::optional<std::int64_t> parseTime(const std::string &text);
// The datetime-local value of at.
std::string formTime(std::int64_t at);

// What is wrong with a text field, or "": not valid UTF-8, a control
// character (a newline allowed where multiline), empty when required, or
// longer than maxBytes.
std::string textProblem(const std::string &text, std::size_t maxBytes, bool multiline,
                        bool required);

} // namespace portal::competition
