// The portal's database: SQLite (embedded) or PostgreSQL, through SOCI.
//
// Nothing above this room writes SQL. Every query is one function of Db,
// and binds every value it is given: no text of a request ever becomes part
// of a statement. The schema is a list of numbered migrations, applied at
// open inside one transaction and recorded in schema_version.
//
// Times are whole seconds since 1970-01-01 UTC. Bytes (documents, tasks,
// routes, sheets) are kept as binary values: a pilot's document may be in
// any encoding.
//
// Threads: a Store may be used from any number of threads at once. Each
// call of read() or write() leases one connection of the pool for the time
// of its transaction; a Db is only valid inside the function it is given to.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace portal::store {

enum class Backend { Sqlite, Postgresql };

// Where the database is: "sqlite:PATH" or
// "postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME[?host=SOCKETDIR]".
struct Location {
    Backend backend = Backend::Sqlite;
    std::string path{};    // SQLite: the file
    std::string connect{}; // PostgreSQL: libpq's keyword=value string
    std::string shown{};   // the URL without its password, for messages
};

// The location of url, or nullopt and what is wrong in *error.
std::optional<Location> parseLocation(const std::string &url, std::string *error);

// A failure of the database itself (not of a request): the disk, the
// server, a constraint that says a caller broke the store's contract.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Rows ---------------------------------------------------------------------

enum class Role { Organiser, Judge };
const char *roleName(Role role);

struct Account {
    std::int64_t id = 0;
    std::string name{};
    std::string passwordHash{}; // crypto_pwhash_str's text
    Role role = Role::Judge;
    bool mustChange = true; // a one-time password: changed at the next login
    std::int64_t createdAt = 0;
};

struct LoginSession {
    std::string tokenHash{};
    std::int64_t accountId = 0;
    std::int64_t createdAt = 0, expiresAt = 0;
};

// draft -> open -> published -> final; "closed" is open with the hand-in
// window past, and is not stored.
enum class EventState { Draft, Open, Published, Final };
const char *stateName(EventState state);
std::optional<EventState> stateOf(const std::string &name);

struct Event {
    std::int64_t id = 0;
    std::string title{};
    std::string lang{"fr"}; // the language of its sheets
    std::string taskBytes{}, taskSha256{};
    std::string routeBytes{}, routeSha256{};
    std::string routeName{}; // the route's file name, as the task names it
    std::int64_t opensAt = 0, closesAt = 0, protestDeadline = 0;
    EventState state = EventState::Draft;
    std::int64_t createdBy = 0, createdAt = 0;
};

// An event without its bytes, for lists.
struct EventSummary {
    std::int64_t id = 0;
    std::string title{};
    EventState state = EventState::Draft;
    std::int64_t opensAt = 0, closesAt = 0, protestDeadline = 0;
};

struct Pilot {
    std::int64_t id = 0, eventId = 0;
    std::string name{};     // as the organiser wrote it
    std::string fileName{}; // the pilot as the judge names them: decisions, bundle file names
    std::string pilotClass{};
    std::optional<std::int64_t> accountId{}; // the account of a judge or organiser who flies
    std::string linkHash{};
    std::int64_t createdAt = 0;
};

struct Handin {
    std::int64_t id = 0, pilotId = 0;
    std::string bytes{}; // empty in lists
    std::string sha256{};
    std::int64_t size = 0, receivedAt = 0;
};

struct Subtotals {
    int gates = 0, checkpoints = 0, photos = 0, irregularities = 0, turns = 0, landing = 0,
        others = 0;
};

// What scoring made of one hand-in with the decisions on it up to
// decisionMark (the largest decision id applied, 0 when none). A failure of
// scoring is kept as error, and the hand-in is scored again at the next
// start.
struct Result {
    std::int64_t handinId = 0;
    std::int64_t decisionMark = 0;
    int total = 0;
    Subtotals subtotals{};
    bool truncated = false;
    std::string pilotJson{};
    std::string linesJson{}; // the lines a decision can name, as they stand
    std::string sheetPdf{};  // empty in lists
    std::string mapPng{};    // empty in lists
    std::string judgeVersion{};
    std::optional<std::string> error{};
    std::int64_t scoredAt = 0;
};

// The hand-in that counts for a pilot (their latest) and its result, if any.
struct Standing {
    Pilot pilot{};
    std::optional<Handin> handin{};
    std::optional<Result> result{}; // without its JSON, lines, sheet and map
    int handins = 0;                // how many the pilot made
};

struct Decision {
    std::int64_t id = 0, eventId = 0, pilotId = 0, handinId = 0;
    std::string line{};
    int points = 0, oldPoints = 0;
    std::string reason{};
    std::int64_t judgeId = 0;
    std::string judgeName{};
    std::int64_t decidedAt = 0;
    std::optional<std::int64_t> protestId{};
};

struct Protest {
    std::int64_t id = 0, eventId = 0, pilotId = 0, handinId = 0;
    std::string line{}, text{};
    std::int64_t filedAt = 0;
    std::optional<std::string> answer{};
    std::optional<std::int64_t> answeredBy{}, answeredAt{};
    std::string answeredByName{}; // filled by the queries that join the account
};

struct Snapshot {
    std::int64_t id = 0, eventId = 0;
    int revision = 0;
    std::string reason{};
    std::optional<std::int64_t> madeBy{};
    std::int64_t madeAt = 0;
    std::string content{}; // JSON: the ranking, every pilot's result and decisions
};

enum class SeriesRule { Sum, BestOf };

struct Series {
    std::int64_t id = 0;
    std::string title{};
    SeriesRule rule = SeriesRule::Sum;
    int bestN = 0; // with BestOf: how many of the events count
    std::int64_t createdAt = 0;
};

struct Audit {
    std::int64_t id = 0, at = 0;
    std::string actor{}, action{};
    std::optional<std::int64_t> eventId{};
    std::string detail{};
};

// ---- Queries ------------------------------------------------------------------

// One connection inside one transaction. Each function is one statement.
class Db {
public:
    Db(soci::session &session, Backend backend) : sql_(session), backend_(backend) {}
    Backend backend() const { return backend_; }

    // Accounts, their sessions and failed logins.
    std::int64_t insertAccount(const Account &account);
    std::optional<Account> accountByName(const std::string &name);
    std::optional<Account> accountById(std::int64_t id);
    std::vector<Account> accounts();
    void updatePassword(std::int64_t accountId, const std::string &hash, bool mustChange);
    void insertLoginSession(const LoginSession &session);
    std::optional<LoginSession> loginSession(const std::string &tokenHash);
    void deleteLoginSession(const std::string &tokenHash);
    void deleteSessionsOf(std::int64_t accountId);
    void deleteExpiredSessions(std::int64_t now);
    void insertLoginFailure(const std::string &key, std::int64_t at);
    int countLoginFailures(const std::string &key, std::int64_t since);
    void deleteLoginFailures(const std::string &key);

    // Events and their judges.
    std::int64_t insertEvent(const Event &event);
    std::optional<Event> event(std::int64_t id);
    std::optional<EventSummary> eventSummary(std::int64_t id);
    std::vector<EventSummary> events();
    void updateEventTimes(std::int64_t id, std::int64_t opensAt, std::int64_t closesAt,
                          std::int64_t protestDeadline);
    void updateEventState(std::int64_t id, EventState state);
    void insertEventJudge(std::int64_t eventId, std::int64_t accountId);
    void deleteEventJudge(std::int64_t eventId, std::int64_t accountId);
    bool isEventJudge(std::int64_t eventId, std::int64_t accountId);
    std::vector<Account> eventJudges(std::int64_t eventId);

    // Pilots.
    std::int64_t insertPilot(const Pilot &pilot);
    std::optional<Pilot> pilot(std::int64_t id);
    std::optional<Pilot> pilotByLinkHash(const std::string &linkHash);
    std::optional<Pilot> pilotByFileName(std::int64_t eventId, const std::string &fileName);
    std::vector<Pilot> pilots(std::int64_t eventId);
    void updatePilotLink(std::int64_t pilotId, const std::string &linkHash);

    // Hand-ins and what scoring made of them.
    // A hand-in's row, without its bytes, which insertHandinDocument keeps
    // apart (a large value in a row slows every read of the columns after
    // it in SQLite).
    std::int64_t insertHandin(const Handin &handin);
    void insertHandinDocument(std::int64_t handinId, const std::string &bytes);
    std::optional<Handin> handin(std::int64_t id);       // with its bytes
    std::vector<Handin> handinsOf(std::int64_t pilotId); // without bytes, latest first
    std::optional<std::int64_t> latestHandinId(std::int64_t pilotId);
    // Hand-ins without a result, or whose result is an error, oldest first.
    std::vector<std::int64_t> unscoredHandins();
    // Hand-ins that count, whose result is older than a decision on them.
    std::vector<std::int64_t> staleHandins();
    // Writes the result of its hand-in (without its sheet and map) unless
    // one with a later decision mark is already there; false then.
    bool upsertResult(const Result &result);
    // The sheet and map of a result, kept apart from its row so that the
    // queries of rankings never read through them.
    void upsertResultFiles(std::int64_t handinId, const std::string &sheetPdf,
                           const std::string &mapPng);
    std::optional<Result> result(std::int64_t handinId); // with sheet and map
    // Every pilot of the event, in the order they were listed, with the
    // hand-in that counts and its result (without its JSON, sheet or map).
    std::vector<Standing> standings(std::int64_t eventId);
    std::optional<std::string> pilotJsonOf(std::int64_t handinId);

    // Decisions and protests: appended, never deleted.
    std::int64_t insertDecision(const Decision &decision);
    std::vector<Decision> decisionsOfEvent(std::int64_t eventId);
    std::vector<Decision> decisionsOfHandin(std::int64_t handinId);
    std::int64_t largestDecisionId(std::int64_t eventId);
    std::int64_t insertProtest(const Protest &protest);
    std::optional<Protest> protest(std::int64_t id);
    std::vector<Protest> protestsOfEvent(std::int64_t eventId);
    std::vector<Protest> protestsOfPilot(std::int64_t pilotId);
    // Sets the answer of a protest not yet answered; false if it was.
    bool answerProtest(std::int64_t protestId, const std::string &answer, std::int64_t answeredBy,
                       std::int64_t at);

    // Snapshots of final results: inserted, never updated.
    std::int64_t insertSnapshot(const Snapshot &snapshot);
    void insertSnapshotSheet(std::int64_t snapshotId, std::int64_t pilotId,
                             const std::string &sheetPdf);
    std::vector<Snapshot> snapshots(std::int64_t eventId); // with content, revision order
    std::optional<Snapshot> latestSnapshot(std::int64_t eventId);
    std::optional<std::string> snapshotSheet(std::int64_t snapshotId, std::int64_t pilotId);

    // Seasons.
    std::int64_t insertSeries(const Series &series);
    std::optional<Series> series(std::int64_t id);
    std::vector<Series> allSeries();
    void insertSeriesEvent(std::int64_t seriesId, std::int64_t eventId);
    std::vector<std::int64_t> seriesEvents(std::int64_t seriesId);

    // The audit trail: one row per change, in the change's transaction.
    void insertAudit(const Audit &audit);
    std::vector<Audit> auditOfEvent(std::int64_t eventId);

    // The schema's version (0 for an empty database).
    int schemaVersion();

    soci::session &session() { return sql_; }

private:
    // Binary values cross PostgreSQL's text protocol as bytea's hex form.
    std::string blobIn(const std::string &bytes) const;
    std::string blobOut(const std::string &stored) const;
    // The decisions whose column (event_id or handin_id) is id, in order.
    std::vector<Decision> decisionsWhere(const char *column, std::int64_t id);
    // The protests whose column (event_id or pilot_id) is id, in order.
    std::vector<Protest> protestsWhere(const char *column, std::int64_t id);

    soci::session &sql_;
    Backend backend_;
};

// The newest schema this program knows.
int latestSchemaVersion();

class Store {
public:
    // Opens the database at location with `connections` connections,
    // applying the migrations it lacks. False and what is wrong in *error
    // (the location shown without its password).
    static std::unique_ptr<Store> open(const Location &location, int connections,
                                       std::string *error);
    ~Store();

    Backend backend() const { return location_.backend; }
    const Location &location() const { return location_; }

    // Runs fn in a transaction that writes, committed when fn returns and
    // rolled back when it throws. A conflict with another transaction (a
    // busy SQLite file, a PostgreSQL serialization failure) runs fn again,
    // a few times, so fn must have no effect outside the database.
    template <class F> auto write(F &&fn) -> decltype(fn(std::declval<Db &>()));
    // Runs fn in a transaction that only reads.
    template <class F> auto read(F &&fn) -> decltype(fn(std::declval<Db &>()));

    // A consistent copy of the SQLite database at path (VACUUM INTO).
    // False with the reason in *error, for PostgreSQL too (pg_dump does it).
    bool backup(const std::string &path, std::string *error);

private:
    struct Pool;
    explicit Store(Location location);
    void transaction(bool writes, const std::function<void(Db &)> &fn);

    Location location_;
    std::unique_ptr<Pool> pool_;
};

template <class F> auto Store::write(F &&fn) -> decltype(fn(std::declval<Db &>())) {
    using R = decltype(fn(std::declval<Db &>()));
    if constexpr (std::is_void_v<R>) {
        transaction(true, [&](Db &db) { fn(db); });
    } else {
        std::optional<R> out;
        transaction(true, [&](Db &db) { out.emplace(fn(db)); });
        return std::move(*out);
    }
}

template <class F> auto Store::read(F &&fn) -> decltype(fn(std::declval<Db &>())) {
    using R = decltype(fn(std::declval<Db &>()));
    if constexpr (std::is_void_v<R>) {
        transaction(false, [&](Db &db) { fn(db); });
    } else {
        std::optional<R> out;
        transaction(false, [&](Db &db) { out.emplace(fn(db)); });
        return std::move(*out);
    }
}

} // namespace portal::store
