// Every query of the portal, one function each, every value bound.
#include <cstdio>

#include <soci/soci.h>

#include "store.h"

namespace portal::store {

namespace {

using soci::i_null;
using soci::i_ok;
using soci::indicator;
using soci::into;
using soci::use;

// Turns a column that may be NULL into an optional. Callers name std::int64_t as T where the value
// was fetched into a long long, as the two may be different types and the optional has to match
// the field it fills.
template <class T> std::optional<T> maybe(const T &value, indicator ind) {
    if (ind == i_null)
        return std::nullopt;
    return value;
}

// Any text but "organiser" reads as a judge; the CHECK on account.role lets in no third name.
Role roleOf(const std::string &name) { return name == "organiser" ? Role::Organiser : Role::Judge; }

// Throws on a name it does not know instead of choosing a state, as an event shown in the wrong
// state could be handled wrongly.
EventState eventStateOf(const std::string &name) {
    const std::optional<EventState> state = stateOf(name);
    if (!state)
        throw StoreError("event state " + name + " unknown to this program");
    return *state;
}

// Packs the seven numbers into the one text column subtotals, as in "100,0,50,0,0,30,0". An int
// takes at most 11 characters, so 7 of them and 6 commas need 83 and fit in the 160.
std::string subtotalsText(const Subtotals &s) {
    char text[160];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d", s.gates, s.checkpoints, s.photos,
                  s.irregularities, s.turns, s.landing, s.others);
    return text;
}

// The reverse of subtotalsText: the two must keep the same order, or stored rows give their points
// to the wrong parts. sscanf stops at the first piece that does not fit, and the fields from there
// on keep their initial values.
Subtotals subtotalsOf(const std::string &text) {
    Subtotals s;
    std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d,%d", &s.gates, &s.checkpoints, &s.photos,
                &s.irregularities, &s.turns, &s.landing, &s.others);
    return s;
}

// The two words the CHECK on series.rule accepts.
const char *ruleName(SeriesRule rule) { return rule == SeriesRule::Sum ? "sum" : "best"; }

// The columns of an account, in the order readAccount takes them.
constexpr const char *kAccountColumns = "id, name, password_hash, role, must_change, created_at";

// A landing place for one fetched row: into() writes to these fields, then account() copies them
// out. The integers are long long for SOCI's sake, and must_change is a number in the database, 0
// for false.
struct AccountRow {
    long long id = 0, mustChange = 0, createdAt = 0;
    std::string name, hash, role;
    Account account() const { return {id, name, hash, roleOf(role), mustChange != 0, createdAt}; }
};

// into() binds by position, so the four pilot queries that use this list must name their variables
// in the same order. Changing one side alone would put columns into the wrong fields.
constexpr const char *kPilotColumns =
    "id, event_id, name, file_name, class, account_id, link_hash, created_at";

// account_id may be NULL. The indicator records that, and pilot() makes an empty optional of it;
// without an indicator SOCI throws on a NULL.
struct PilotRow {
    long long id = 0, eventId = 0, accountId = 0, createdAt = 0;
    indicator accountInd = i_ok;
    std::string name, fileName, pilotClass, linkHash;
    Pilot pilot() const {
        return {id,       eventId,    name,
                fileName, pilotClass, maybe<std::int64_t>(accountId, accountInd),
                linkHash, createdAt};
    }
};

// The order of the into() list in decisionsWhere.
constexpr const char *kDecisionColumns =
    "id, event_id, pilot_id, handin_id, line, points, old_points, reason, judge_id, judge_name, "
    "decided_at, protest_id";

// Of these columns only protest_id may be NULL: a decision need not answer a protest.
struct DecisionRow {
    long long id = 0, eventId = 0, pilotId = 0, handinId = 0, points = 0, oldPoints = 0,
              judgeId = 0, decidedAt = 0, protestId = 0;
    indicator protestInd = i_ok;
    std::string line, reason, judgeName;
    Decision decision() const {
        return {id,
                eventId,
                pilotId,
                handinId,
                line,
                static_cast<int>(points),
                static_cast<int>(oldPoints),
                reason,
                judgeId,
                judgeName,
                decidedAt,
                maybe<std::int64_t>(protestId, protestInd)};
    }
};

// The prefixes are those of the join in protest and protestsWhere: p for the protest, a for the
// account that answered it, whose name comes last.
constexpr const char *kProtestColumns =
    "p.id, p.event_id, p.pilot_id, p.handin_id, p.line, p.text, p.filed_at, p.answer, "
    "p.answered_by, p.answered_at, a.name";

// An unanswered protest has no answer, no judge and no time, and the join then finds no account
// either, so all four have indicators. The missing name becomes an empty string, the other three
// empty optionals.
struct ProtestRow {
    long long id = 0, eventId = 0, pilotId = 0, handinId = 0, filedAt = 0, answeredBy = 0,
              answeredAt = 0;
    indicator answerInd = i_ok, byInd = i_ok, atInd = i_ok, nameInd = i_ok;
    std::string line, text, answer, byName;
    Protest protest() const {
        return {id,
                eventId,
                pilotId,
                handinId,
                line,
                text,
                filedAt,
                maybe(answer, answerInd),
                maybe<std::int64_t>(answeredBy, byInd),
                maybe<std::int64_t>(answeredAt, atInd),
                nameInd == i_null ? "" : byName};
    }
};

} // namespace

// Makes a binary value ready for binding. SQLite takes the bytes as they are; PostgreSQL gets
// bytea's hex text, so "AB" becomes \x4142.
std::string Db::blobIn(const std::string &bytes) const {
    if (backend_ == Backend::Sqlite)
        return bytes;
    static const char *digits = "0123456789abcdef";
    std::string hex = "\\x";
    // Two characters for the prefix and two for each byte: 3 bytes make 8.
    hex.reserve(2 + bytes.size() * 2);
    // unsigned, so that a byte such as 0xE9 gives the indexes 14 and 9; as a negative char it
    // would index outside the digits.
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The reverse of blobIn, to be applied to each blob column that is read. On PostgreSQL it expects
// the hex form and throws on any other, instead of passing text off as a document.
std::string Db::blobOut(const std::string &stored) const {
    if (backend_ == Backend::Sqlite)
        return stored;
    if (stored.rfind("\\x", 0) != 0)
        throw StoreError("a binary value not in bytea's hex form");
    std::string bytes;
    bytes.reserve((stored.size() - 2) / 2);
    // '7' gives 7; 'a' and 'A' both give 10, as the bit 0x20 makes a letter small. Digits come
    // before letters in ASCII, so one comparison tells them apart.
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // Starts after the prefix and takes pairs: in \x4142 the first is 4 * 16 + 1 = 65, the letter
    // A.
    for (std::size_t i = 2; i + 1 < stored.size(); i += 2)
        bytes += static_cast<char>(nibble(stored[i]) * 16 + nibble(stored[i + 1]));
    return bytes;
}

// MAX over an empty table still returns one row, holding NULL, and that counts as version 0. The
// table itself must exist, which migrate sees to first.
int Db::schemaVersion() {
    long long version = 0;
    indicator ind = i_ok;
    sql_ << "SELECT MAX(version) FROM schema_version", into(version, ind);
    return ind == i_null ? 0 : static_cast<int>(version);
}

// ---- Accounts ---------------------------------------------------------------

std::int64_t Db::insertAccount(const Account &a) {
    // use() refers to variables, so flags and times are copied into long long locals that last as
    // long as the statement.
    long long id = 0, mustChange = a.mustChange ? 1 : 0, createdAt = a.createdAt;
    std::string role = roleName(a.role);
    // RETURNING gives the new id in the same statement, so no second query has to find it. A name
    // already taken breaks the UNIQUE rule, and SOCI throws.
    sql_ << "INSERT INTO account (name, password_hash, role, must_change, created_at) "
            "VALUES (:name, :hash, :role, :must, :at) RETURNING id",
        use(a.name), use(a.passwordHash), use(role), use(mustChange), use(createdAt), into(id);
    return id;
}

// name is UNIQUE, so there is one row or none; got_data tells which. The into() list follows
// kAccountColumns.
std::optional<Account> Db::accountByName(const std::string &name) {
    AccountRow r;
    sql_ << "SELECT " + std::string(kAccountColumns) + " FROM account WHERE name = :name",
        into(r.id), into(r.name), into(r.hash), into(r.role), into(r.mustChange), into(r.createdAt),
        use(name);
    if (!sql_.got_data())
        return std::nullopt;
    return r.account();
}

// The id goes through a long long, as std::int64_t may be another type to SOCI.
std::optional<Account> Db::accountById(std::int64_t id) {
    AccountRow r;
    long long key = id;
    sql_ << "SELECT " + std::string(kAccountColumns) + " FROM account WHERE id = :id", into(r.id),
        into(r.name), into(r.hash), into(r.role), into(r.mustChange), into(r.createdAt), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    return r.account();
}

// The pattern of the list queries here: the statement is bound to one set of variables, each fetch
// overwrites them with the next row, and a copy is pushed before the following fetch.
std::vector<Account> Db::accounts() {
    AccountRow r;
    soci::statement st =
        (sql_.prepare << "SELECT " + std::string(kAccountColumns) + " FROM account ORDER BY name",
         into(r.id), into(r.name), into(r.hash), into(r.role), into(r.mustChange),
         into(r.createdAt));
    std::vector<Account> out;
    st.execute();
    while (st.fetch())
        out.push_back(r.account());
    return out;
}

// Touches the account's row alone. Open sessions stay until deleteSessionsOf removes them, and an
// unknown id changes nothing without an error.
void Db::updatePassword(std::int64_t accountId, const std::string &hash, bool mustChange) {
    long long id = accountId, must = mustChange ? 1 : 0;
    sql_ << "UPDATE account SET password_hash = :hash, must_change = :must WHERE id = :id",
        use(hash), use(must), use(id);
}

// Takes the hash of a token, which is the primary key, so the same hash cannot be stored twice.
void Db::insertLoginSession(const LoginSession &s) {
    long long account = s.accountId, created = s.createdAt, expires = s.expiresAt;
    sql_ << "INSERT INTO login_session (token_hash, account_id, created_at, expires_at) "
            "VALUES (:hash, :account, :created, :expires)",
        use(s.tokenHash), use(account), use(created), use(expires);
}

// Does not look at the clock: a session past its time is returned as long as its row exists, so
// the caller has to compare expiresAt.
std::optional<LoginSession> Db::loginSession(const std::string &tokenHash) {
    LoginSession s;
    long long account = 0, created = 0, expires = 0;
    sql_ << "SELECT token_hash, account_id, created_at, expires_at FROM login_session "
            "WHERE token_hash = :hash",
        into(s.tokenHash), into(account), into(created), into(expires), use(tokenHash);
    if (!sql_.got_data())
        return std::nullopt;
    s.accountId = account;
    s.createdAt = created;
    s.expiresAt = expires;
    return s;
}

// Ends one session; deleting a hash that is not there is no error.
void Db::deleteLoginSession(const std::string &tokenHash) {
    sql_ << "DELETE FROM login_session WHERE token_hash = :hash", use(tokenHash);
}

// Ends every session of the account, the one in use included.
void Db::deleteSessionsOf(std::int64_t accountId) {
    long long id = accountId;
    sql_ << "DELETE FROM login_session WHERE account_id = :id", use(id);
}

// A session whose expires_at equals now goes as well: the time of expiry is the first moment it no
// longer holds.
void Db::deleteExpiredSessions(std::int64_t now) {
    long long at = now;
    sql_ << "DELETE FROM login_session WHERE expires_at <= :now", use(at);
}

// One row for each failure, not a counter, so that countLoginFailures can look at any stretch of
// time.
void Db::insertLoginFailure(const std::string &key, std::int64_t at) {
    long long when = at;
    sql_ << "INSERT INTO login_failure (key, at) VALUES (:key, :at)", use(key), use(when);
}

// Counts what came strictly after since: with since 1000, a failure at 1000 is left out and one at
// 1001 counts. The index on (key, at) serves this query.
int Db::countLoginFailures(const std::string &key, std::int64_t since) {
    long long from = since, count = 0;
    sql_ << "SELECT COUNT(*) FROM login_failure WHERE key = :key AND at > :since", into(count),
        use(key), use(from);
    return static_cast<int>(count);
}

// Drops the whole history of a key, so its count starts at 0 again.
void Db::deleteLoginFailures(const std::string &key) {
    sql_ << "DELETE FROM login_failure WHERE key = :key", use(key);
}

// ---- Events -------------------------------------------------------------------

std::int64_t Db::insertEvent(const Event &e) {
    // The numbers are copied to long long for binding, and id receives what RETURNING gives.
    long long id = 0, opens = e.opensAt, closes = e.closesAt, deadline = e.protestDeadline,
              by = e.createdBy, at = e.createdAt;
    // These must be named locals: the state's text and the encoded blobs are bound by reference
    // and have to outlive the statement.
    std::string state = stateName(e.state), task = blobIn(e.taskBytes),
                route = blobIn(e.routeBytes);
    // The use() calls carry no names, so they are matched by position: their order has to follow
    // the VALUES list, and a new column needs its place in all three lists.
    sql_ << "INSERT INTO event (title, lang, task_bytes, task_sha256, route_bytes, route_sha256, "
            "route_name, opens_at, closes_at, protest_deadline, state, created_by, created_at) "
            "VALUES (:title, :lang, :task, :task_sha, :route, :route_sha, :route_name, :opens, "
            ":closes, :deadline, :state, :by, :at) RETURNING id",
        use(e.title), use(e.lang), use(task), use(e.taskSha256), use(route), use(e.routeSha256),
        use(e.routeName), use(opens), use(closes), use(deadline), use(state), use(by), use(at),
        into(id);
    return id;
}

// Reads the event with its task and route documents. Where the title, state and times are enough,
// eventSummary avoids loading them.
std::optional<Event> Db::event(std::int64_t id) {
    Event e;
    long long key = id, rid = 0, opens = 0, closes = 0, deadline = 0, by = 0, at = 0;
    std::string state, task, route;
    sql_ << "SELECT id, title, lang, task_bytes, task_sha256, route_bytes, route_sha256, "
            "route_name, opens_at, closes_at, protest_deadline, state, created_by, created_at "
            "FROM event WHERE id = :id",
        into(rid), into(e.title), into(e.lang), into(task), into(e.taskSha256), into(route),
        into(e.routeSha256), into(e.routeName), into(opens), into(closes), into(deadline),
        into(state), into(by), into(at), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    e.id = rid;
    e.taskBytes = blobOut(task);
    e.routeBytes = blobOut(route);
    e.opensAt = opens;
    e.closesAt = closes;
    e.protestDeadline = deadline;
    // Throws StoreError when the stored state is unknown.
    e.state = eventStateOf(state);
    e.createdBy = by;
    e.createdAt = at;
    return e;
}

// The same event without its two blobs, its hashes or its maker.
std::optional<EventSummary> Db::eventSummary(std::int64_t id) {
    EventSummary e;
    long long key = id, rid = 0, opens = 0, closes = 0, deadline = 0;
    std::string state;
    sql_ << "SELECT id, title, state, opens_at, closes_at, protest_deadline FROM event "
            "WHERE id = :id",
        into(rid), into(e.title), into(state), into(opens), into(closes), into(deadline), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    // The new value is complete before it is assigned, so e.title can be read while e is being
    // replaced.
    e = {rid, e.title, eventStateOf(state), opens, closes, deadline};
    return e;
}

// The latest opening first; events that open at the same moment follow their ids, which keeps the
// list steady between calls.
std::vector<EventSummary> Db::events() {
    long long id = 0, opens = 0, closes = 0, deadline = 0;
    std::string title, state;
    soci::statement st =
        (sql_.prepare << "SELECT id, title, state, opens_at, closes_at, "
                         "protest_deadline FROM event ORDER BY opens_at DESC, id",
         into(id), into(title), into(state), into(opens), into(closes), into(deadline));
    std::vector<EventSummary> out;
    st.execute();
    while (st.fetch())
        out.push_back({id, title, eventStateOf(state), opens, closes, deadline});
    return out;
}

// Writes the three times as given, without checking their order, and leaves the state alone.
void Db::updateEventTimes(std::int64_t id, std::int64_t opensAt, std::int64_t closesAt,
                          std::int64_t protestDeadline) {
    long long key = id, opens = opensAt, closes = closesAt, deadline = protestDeadline;
    sql_ << "UPDATE event SET opens_at = :opens, closes_at = :closes, "
            "protest_deadline = :deadline WHERE id = :id",
        use(opens), use(closes), use(deadline), use(key);
}

// Sets the state whatever it was before; which steps are allowed is not decided here.
void Db::updateEventState(std::int64_t id, EventState state) {
    long long key = id;
    std::string name = stateName(state);
    sql_ << "UPDATE event SET state = :state WHERE id = :id", use(name), use(key);
}

// The pair is the primary key, so adding the same judge a second time throws.
void Db::insertEventJudge(std::int64_t eventId, std::int64_t accountId) {
    long long event = eventId, account = accountId;
    sql_ << "INSERT INTO event_judge (event_id, account_id) VALUES (:event, :account)", use(event),
        use(account);
}

// Removes the link between the two, not the account; a pair that is not there is no error.
void Db::deleteEventJudge(std::int64_t eventId, std::int64_t accountId) {
    long long event = eventId, account = accountId;
    sql_ << "DELETE FROM event_judge WHERE event_id = :event AND account_id = :account", use(event),
        use(account);
}

// The primary key on the pair makes the count 0 or 1.
bool Db::isEventJudge(std::int64_t eventId, std::int64_t accountId) {
    long long event = eventId, account = accountId, count = 0;
    sql_ << "SELECT COUNT(*) FROM event_judge WHERE event_id = :event AND account_id = :account",
        into(count), use(event), use(account);
    return count > 0;
}

// Whole accounts, password hashes included, sorted by name. The columns are written out with their
// prefix for the join, in the order AccountRow is filled.
std::vector<Account> Db::eventJudges(std::int64_t eventId) {
    long long event = eventId;
    AccountRow r;
    soci::statement st =
        (sql_.prepare << "SELECT a.id, a.name, a.password_hash, a.role, a.must_change, "
                         "a.created_at FROM account a JOIN event_judge j ON j.account_id = a.id "
                         "WHERE j.event_id = :event ORDER BY a.name",
         into(r.id), into(r.name), into(r.hash), into(r.role), into(r.mustChange),
         into(r.createdAt), use(event));
    std::vector<Account> out;
    st.execute();
    while (st.fetch())
        out.push_back(r.account());
    return out;
}

// ---- Pilots -------------------------------------------------------------------

std::int64_t Db::insertPilot(const Pilot &p) {
    // When the pilot has no account, the indicator makes the column NULL and the 0 is ignored. A
    // real 0 would break the reference to account.
    long long id = 0, event = p.eventId, account = p.accountId.value_or(0), at = p.createdAt;
    indicator accountInd = p.accountId ? i_ok : i_null;
    // Throws when the event already has this file_name, or when any pilot of any event has this
    // link_hash.
    sql_ << "INSERT INTO pilot (event_id, name, file_name, class, account_id, link_hash, "
            "created_at) VALUES (:event, :name, :file, :class, :account, :link, :at) RETURNING id",
        use(event), use(p.name), use(p.fileName), use(p.pilotClass), use(account, accountInd),
        use(p.linkHash), use(at), into(id);
    return id;
}

// Finds a pilot of any event; a caller working within one event has to compare eventId.
std::optional<Pilot> Db::pilot(std::int64_t id) {
    PilotRow r;
    long long key = id;
    sql_ << "SELECT " + std::string(kPilotColumns) + " FROM pilot WHERE id = :id", into(r.id),
        into(r.eventId), into(r.name), into(r.fileName), into(r.pilotClass),
        into(r.accountId, r.accountInd), into(r.linkHash), into(r.createdAt), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    return r.pilot();
}

// Takes the hash, not the token. It is unique over all events, so the hash alone finds the pilot,
// and through eventId the event.
std::optional<Pilot> Db::pilotByLinkHash(const std::string &linkHash) {
    PilotRow r;
    sql_ << "SELECT " + std::string(kPilotColumns) + " FROM pilot WHERE link_hash = :link",
        into(r.id), into(r.eventId), into(r.name), into(r.fileName), into(r.pilotClass),
        into(r.accountId, r.accountInd), into(r.linkHash), into(r.createdAt), use(linkHash);
    if (!sql_.got_data())
        return std::nullopt;
    return r.pilot();
}

// A file name is unique within one event only, so both values are needed.
std::optional<Pilot> Db::pilotByFileName(std::int64_t eventId, const std::string &fileName) {
    PilotRow r;
    long long event = eventId;
    sql_ << "SELECT " + std::string(kPilotColumns) +
                " FROM pilot WHERE event_id = :event AND file_name = :file",
        into(r.id), into(r.eventId), into(r.name), into(r.fileName), into(r.pilotClass),
        into(r.accountId, r.accountInd), into(r.linkHash), into(r.createdAt), use(event),
        use(fileName);
    if (!sql_.got_data())
        return std::nullopt;
    return r.pilot();
}

// By id, which is the order in which the pilots were added.
std::vector<Pilot> Db::pilots(std::int64_t eventId) {
    PilotRow r;
    long long event = eventId;
    soci::statement st =
        (sql_.prepare << "SELECT " + std::string(kPilotColumns) +
                             " FROM pilot WHERE event_id = :event ORDER BY id",
         into(r.id), into(r.eventId), into(r.name), into(r.fileName), into(r.pilotClass),
         into(r.accountId, r.accountInd), into(r.linkHash), into(r.createdAt), use(event));
    std::vector<Pilot> out;
    st.execute();
    while (st.fetch())
        out.push_back(r.pilot());
    return out;
}

// Overwrites the old hash, so the link given out before no longer finds the pilot.
void Db::updatePilotLink(std::int64_t pilotId, const std::string &linkHash) {
    long long id = pilotId;
    sql_ << "UPDATE pilot SET link_hash = :link WHERE id = :id", use(linkHash), use(id);
}

// ---- Hand-ins and results -----------------------------------------------------

std::int64_t Db::insertHandin(const Handin &h) {
    // h.bytes is not written here: the document goes into a table of its own through
    // insertHandinDocument, which needs the id returned here.
    long long id = 0, pilotId = h.pilotId, size = h.size, at = h.receivedAt;
    sql_ << "INSERT INTO handin (pilot_id, sha256, size, received_at) "
            "VALUES (:pilot, :sha, :size, :at) RETURNING id",
        use(pilotId), use(h.sha256), use(size), use(at), into(id);
    return id;
}

// The hand-in's row must exist first, as handin_id refers to it. The same column is the primary
// key, so a hand-in has one document, and a second insert throws.
void Db::insertHandinDocument(std::int64_t handinId, const std::string &document) {
    long long id = handinId;
    std::string bytes = blobIn(document);
    sql_ << "INSERT INTO handin_document (handin_id, bytes) VALUES (:handin, :bytes)", use(id),
        use(bytes);
}

// The one query here that loads a hand-in's document. It is an inner join, so a hand-in without a
// stored document reads as not found.
std::optional<Handin> Db::handin(std::int64_t id) {
    Handin h;
    long long key = id, rid = 0, pilotId = 0, size = 0, at = 0;
    std::string bytes;
    sql_ << "SELECT h.id, h.pilot_id, d.bytes, h.sha256, h.size, h.received_at FROM handin h "
            "JOIN handin_document d ON d.handin_id = h.id WHERE h.id = :id",
        into(rid), into(pilotId), into(bytes), into(h.sha256), into(size), into(at), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    h.id = rid;
    h.pilotId = pilotId;
    h.bytes = blobOut(bytes);
    h.size = size;
    h.receivedAt = at;
    return h;
}

// The newest first. bytes is left empty, so a list does not load each document; handin fetches one
// with its content.
std::vector<Handin> Db::handinsOf(std::int64_t pilotId) {
    long long key = pilotId, id = 0, pilot = 0, size = 0, at = 0;
    std::string sha;
    soci::statement st = (sql_.prepare << "SELECT id, pilot_id, sha256, size, received_at FROM "
                                          "handin WHERE pilot_id = :pilot ORDER BY id DESC",
                          into(id), into(pilot), into(sha), into(size), into(at), use(key));
    std::vector<Handin> out;
    st.execute();
    while (st.fetch())
        out.push_back({id, pilot, "", sha, size, at});
    return out;
}

// Ids grow with time, so the greatest is the newest. For a pilot without hand-ins MAX gives NULL,
// and the answer is an empty optional.
std::optional<std::int64_t> Db::latestHandinId(std::int64_t pilotId) {
    long long key = pilotId, id = 0;
    indicator ind = i_ok;
    sql_ << "SELECT MAX(id) FROM handin WHERE pilot_id = :pilot", into(id, ind), use(key);
    return maybe<std::int64_t>(id, ind);
}

// The LEFT JOIN keeps hand-ins without a result, whose r.handin_id is NULL; those whose result
// holds an error are listed too, so they can be tried again. The oldest come first.
std::vector<std::int64_t> Db::unscoredHandins() {
    long long id = 0;
    soci::statement st =
        (sql_.prepare << "SELECT h.id FROM handin h LEFT JOIN result r ON r.handin_id = h.id "
                         "WHERE r.handin_id IS NULL OR r.error IS NOT NULL ORDER BY h.id",
         into(id));
    std::vector<std::int64_t> out;
    st.execute();
    while (st.fetch())
        out.push_back(id);
    return out;
}

// Results that do not reflect the newest decision on their hand-in. With mark 4 and decisions 4
// and 7, 4 < 7 and it is listed. Without decisions COALESCE gives 0, and a mark of 0 is not below
// that. Hand-ins with no result belong to unscoredHandins.
std::vector<std::int64_t> Db::staleHandins() {
    long long id = 0;
    soci::statement st =
        (sql_.prepare << "SELECT h.id FROM handin h JOIN result r ON r.handin_id = h.id "
                         "WHERE r.decision_mark < (SELECT COALESCE(MAX(d.id), 0) FROM decision d "
                         "WHERE d.handin_id = h.id) ORDER BY h.id",
         into(id));
    std::vector<std::int64_t> out;
    st.execute();
    while (st.fetch())
        out.push_back(id);
    return out;
}

// Stores a result or replaces the old one, unless the stored one knows of later decisions: if it
// has mark 7 and a slower scoring arrives with mark 5, the row stays and the answer is false.
// Equal marks replace, so scoring again with the same decisions works.
bool Db::upsertResult(const Result &r) {
    long long handin = r.handinId, mark = r.decisionMark, total = r.total,
              truncated = r.truncated ? 1 : 0, at = r.scoredAt;
    std::string subtotals = subtotalsText(r.subtotals), json = blobIn(r.pilotJson),
                lines = blobIn(r.linesJson), error = r.error.value_or("");
    // A result without an error stores NULL, not an empty text, as unscoredHandins tests for NULL.
    indicator errorInd = r.error ? i_ok : i_null;
    soci::statement st =
        (sql_.prepare << "INSERT INTO result (handin_id, decision_mark, total, subtotals, "
                         "truncated, pilot_json, lines_json, judge_version, error, scored_at) "
                         "VALUES (:handin, :mark, :total, :subtotals, :truncated, :json, "
                         ":lines, :version, :error, :at) "
                         "ON CONFLICT (handin_id) DO UPDATE SET "
                         "decision_mark = excluded.decision_mark, total = excluded.total, "
                         "subtotals = excluded.subtotals, truncated = excluded.truncated, "
                         "pilot_json = excluded.pilot_json, lines_json = excluded.lines_json, "
                         "judge_version = excluded.judge_version, error = excluded.error, "
                         "scored_at = excluded.scored_at "
                         "WHERE result.decision_mark <= excluded.decision_mark",
         use(handin), use(mark), use(total), use(subtotals), use(truncated), use(json), use(lines),
         use(r.judgeVersion), use(error, errorInd), use(at));
    // true makes execute carry out the exchange of data as well; no fetch follows.
    st.execute(true);
    // One row for an insert or an update, none when the WHERE clause turned the update down.
    return st.get_affected_rows() > 0;
}

// Has no mark to compare and replaces whatever is there. The answer of upsertResult tells whether
// these files go with the row that was kept.
void Db::upsertResultFiles(std::int64_t handinId, const std::string &sheetPdf,
                           const std::string &mapPng) {
    long long handin = handinId;
    std::string sheet = blobIn(sheetPdf), map = blobIn(mapPng);
    sql_ << "INSERT INTO result_file (handin_id, sheet_pdf, map_png) VALUES (:handin, :sheet, "
            ":map) ON CONFLICT (handin_id) DO UPDATE SET sheet_pdf = excluded.sheet_pdf, "
            "map_png = excluded.map_png",
        use(handin), use(sheet), use(map);
}

// The whole result, sheet and map included. It is a LEFT JOIN, so a result whose files have not
// been stored is still found, with both left empty.
std::optional<Result> Db::result(std::int64_t handinId) {
    Result r;
    long long key = handinId, handin = 0, mark = 0, total = 0, truncated = 0, at = 0;
    std::string subtotals, json, lines, sheet, map, error;
    indicator errorInd = i_ok, sheetInd = i_ok, mapInd = i_ok;
    sql_ << "SELECT r.handin_id, r.decision_mark, r.total, r.subtotals, r.truncated, "
            "r.pilot_json, r.lines_json, f.sheet_pdf, f.map_png, r.judge_version, r.error, "
            "r.scored_at FROM result r LEFT JOIN result_file f ON f.handin_id = r.handin_id "
            "WHERE r.handin_id = :handin",
        into(handin), into(mark), into(total), into(subtotals), into(truncated), into(json),
        into(lines), into(sheet, sheetInd), into(map, mapInd), into(r.judgeVersion),
        into(error, errorInd), into(at), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    r.handinId = handin;
    r.decisionMark = mark;
    r.total = static_cast<int>(total);
    r.subtotals = subtotalsOf(subtotals);
    r.truncated = truncated != 0;
    r.pilotJson = blobOut(json);
    r.linesJson = blobOut(lines);
    // blobOut must not see a NULL's leftover text: on PostgreSQL an empty string has no \x prefix
    // and would throw.
    r.sheetPdf = sheetInd == i_null ? "" : blobOut(sheet);
    r.mapPng = mapInd == i_null ? "" : blobOut(map);
    r.error = maybe(error, errorInd);
    r.scoredAt = at;
    return r;
}

// One Standing for each pilot of the event, with the newest hand-in and its result where they
// exist. Joining from pilot with LEFT JOINs is what keeps pilots who have handed in nothing.
std::vector<Standing> Db::standings(std::int64_t eventId) {
    long long event = eventId;
    PilotRow p;
    long long hid = 0, size = 0, received = 0, rid = 0, mark = 0, total = 0, truncated = 0,
              scored = 0, count = 0;
    std::string sha, subtotals, version, error;
    // Every column from a LEFT JOIN can be NULL, and SOCI throws on a NULL without an indicator,
    // so even columns declared NOT NULL need one here.
    indicator hInd = i_ok, shaInd = i_ok, sizeInd = i_ok, receivedInd = i_ok, rInd = i_ok,
              markInd = i_ok, totalInd = i_ok, subInd = i_ok, truncInd = i_ok, versionInd = i_ok,
              errorInd = i_ok, scoredInd = i_ok, countInd = i_ok;
    // The latest hand-in of each pilot of the event, found once for all of
    // them (the ranking page of a large event is this query).
    soci::statement st =
        (sql_.prepare
             << "WITH latest AS (SELECT h.pilot_id, MAX(h.id) AS id, COUNT(*) AS n FROM handin h "
                "JOIN pilot q ON q.id = h.pilot_id WHERE q.event_id = :event GROUP BY h.pilot_id) "
                "SELECT p.id, p.event_id, p.name, p.file_name, p.class, p.account_id, "
                "p.link_hash, p.created_at, h.id, h.sha256, h.size, h.received_at, r.handin_id, "
                "r.decision_mark, r.total, r.subtotals, r.truncated, r.judge_version, r.error, "
                "r.scored_at, l.n FROM pilot p LEFT JOIN latest l ON l.pilot_id = p.id "
                "LEFT JOIN handin h ON h.id = l.id LEFT JOIN result r ON r.handin_id = h.id "
                "WHERE p.event_id = :event2 ORDER BY p.id",
         into(p.id), into(p.eventId), into(p.name), into(p.fileName), into(p.pilotClass),
         into(p.accountId, p.accountInd), into(p.linkHash), into(p.createdAt), into(hid, hInd),
         into(sha, shaInd), into(size, sizeInd), into(received, receivedInd), into(rid, rInd),
         into(mark, markInd), into(total, totalInd), into(subtotals, subInd),
         into(truncated, truncInd), into(version, versionInd), into(error, errorInd),
         into(scored, scoredInd), into(count, countInd), use(event, "event"), use(event, "event2"));
    // The query names the event in two places, so the one variable is bound under two names, event
    // and event2.
    std::vector<Standing> out;
    st.execute();
    while (st.fetch()) {
        Standing s;
        s.pilot = p.pilot();
        // latest has no row for a pilot without hand-ins, so a NULL count means 0.
        s.handins = countInd == i_null ? 0 : static_cast<int>(count);
        // The document is left empty: the ranking does not need it, and reading one for each pilot
        // would be slow.
        if (hInd != i_null)
            s.handin = Handin{hid, p.id, "", sha, size, received};
        // A hand-in not scored yet has no result row, and s.result stays empty; a failed scoring
        // has one, with error set.
        if (rInd != i_null) {
            // pilotJson, linesJson and the files are not selected, so they stay as Result starts
            // them; result or pilotJsonOf fetches them.
            Result r;
            r.handinId = rid;
            r.decisionMark = mark;
            r.total = static_cast<int>(total);
            r.subtotals = subtotalsOf(subtotals);
            r.truncated = truncated != 0;
            r.judgeVersion = version;
            r.error = maybe(error, errorInd);
            r.scoredAt = scored;
            s.result = r;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Reads this one column, for callers that need neither the sheet nor the map.
std::optional<std::string> Db::pilotJsonOf(std::int64_t handinId) {
    long long key = handinId;
    std::string json;
    sql_ << "SELECT pilot_json FROM result WHERE handin_id = :handin", into(json), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    return blobOut(json);
}

// ---- Decisions and protests ---------------------------------------------------

std::int64_t Db::insertDecision(const Decision &d) {
    // points and oldPoints are both stored, so the row shows the change by itself. Without a
    // protest the indicator writes NULL, and the 0 is ignored.
    long long id = 0, event = d.eventId, pilot = d.pilotId, handin = d.handinId, points = d.points,
              old = d.oldPoints, judge = d.judgeId, at = d.decidedAt,
              protest = d.protestId.value_or(0);
    indicator protestInd = d.protestId ? i_ok : i_null;
    // The judge's name is stored beside the id, so decisions can be listed without a join to
    // account.
    sql_ << "INSERT INTO decision (event_id, pilot_id, handin_id, line, points, old_points, "
            "reason, judge_id, judge_name, decided_at, protest_id) VALUES (:event, :pilot, "
            ":handin, :line, :points, :old, :reason, :judge, :name, :at, :protest) RETURNING id",
        use(event), use(pilot), use(handin), use(d.line), use(points), use(old), use(d.reason),
        use(judge), use(d.judgeName), use(at), use(protest, protestInd), into(id);
    return id;
}

// The column's name is joined into the SQL as text, since a placeholder can stand for a value but
// not for a name. The id is bound as usual. Rows come in the order they were inserted.
std::vector<Decision> Db::decisionsWhere(const char *column, std::int64_t id) {
    // column is one of this file's own names, never a request's text.
    long long key = id;
    DecisionRow r;
    soci::statement st =
        (sql_.prepare << "SELECT " + std::string(kDecisionColumns) + " FROM decision WHERE " +
                             column + " = :key ORDER BY id",
         into(r.id), into(r.eventId), into(r.pilotId), into(r.handinId), into(r.line),
         into(r.points), into(r.oldPoints), into(r.reason), into(r.judgeId), into(r.judgeName),
         into(r.decidedAt), into(r.protestId, r.protestInd), use(key));
    std::vector<Decision> out;
    st.execute();
    while (st.fetch())
        out.push_back(r.decision());
    return out;
}

// The decisions on all of the event's pilots and hand-ins, the earliest first.
std::vector<Decision> Db::decisionsOfEvent(std::int64_t eventId) {
    return decisionsWhere("event_id", eventId);
}

// Only those on this hand-in; decisions on a pilot's other hand-ins are not carried over.
std::vector<Decision> Db::decisionsOfHandin(std::int64_t handinId) {
    return decisionsWhere("handin_id", handinId);
}

// 0 when the event has no decision yet. It spans the whole event, while staleHandins compares
// within one hand-in.
std::int64_t Db::largestDecisionId(std::int64_t eventId) {
    long long key = eventId, id = 0;
    sql_ << "SELECT COALESCE(MAX(id), 0) FROM decision WHERE event_id = :event", into(id), use(key);
    return id;
}

std::int64_t Db::insertProtest(const Protest &p) {
    // The answer's three columns are left out and so stay NULL, which is what marks a protest as
    // open for answerProtest.
    long long id = 0, event = p.eventId, pilot = p.pilotId, handin = p.handinId, at = p.filedAt;
    sql_ << "INSERT INTO protest (event_id, pilot_id, handin_id, line, text, filed_at) "
            "VALUES (:event, :pilot, :handin, :line, :text, :at) RETURNING id",
        use(event), use(pilot), use(handin), use(p.line), use(p.text), use(at), into(id);
    return id;
}

// The LEFT JOIN matters: an open protest has no answering account, and an inner join would lose
// it.
std::optional<Protest> Db::protest(std::int64_t id) {
    long long key = id;
    ProtestRow r;
    sql_ << "SELECT " + std::string(kProtestColumns) +
                " FROM protest p LEFT JOIN account a ON a.id = p.answered_by WHERE p.id = :id",
        into(r.id), into(r.eventId), into(r.pilotId), into(r.handinId), into(r.line), into(r.text),
        into(r.filedAt), into(r.answer, r.answerInd), into(r.answeredBy, r.byInd),
        into(r.answeredAt, r.atInd), into(r.byName, r.nameInd), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    return r.protest();
}

// Works as decisionsWhere does. The prefix p. is needed because the query joins a second table,
// which has an id as well.
std::vector<Protest> Db::protestsWhere(const char *column, std::int64_t id) {
    // column is one of this file's own names, never a request's text.
    long long key = id;
    ProtestRow r;
    soci::statement st =
        (sql_.prepare << "SELECT " + std::string(kProtestColumns) +
                             " FROM protest p LEFT JOIN account a ON a.id = p.answered_by "
                             "WHERE p." +
                             column + " = :key ORDER BY p.id",
         into(r.id), into(r.eventId), into(r.pilotId), into(r.handinId), into(r.line), into(r.text),
         into(r.filedAt), into(r.answer, r.answerInd), into(r.answeredBy, r.byInd),
         into(r.answeredAt, r.atInd), into(r.byName, r.nameInd), use(key));
    std::vector<Protest> out;
    st.execute();
    while (st.fetch())
        out.push_back(r.protest());
    return out;
}

// The open and the answered ones together, in the order they were filed.
std::vector<Protest> Db::protestsOfEvent(std::int64_t eventId) {
    return protestsWhere("event_id", eventId);
}

// Covers all hand-ins of the pilot, not just the newest.
std::vector<Protest> Db::protestsOfPilot(std::int64_t pilotId) {
    return protestsWhere("pilot_id", pilotId);
}

// The first answer stands. Because the test for NULL is part of the UPDATE, two judges answering
// at once cannot both succeed: the later one changes no row and gets false. An unknown id gives
// false too.
bool Db::answerProtest(std::int64_t protestId, const std::string &answer, std::int64_t answeredBy,
                       std::int64_t at) {
    long long id = protestId, by = answeredBy, when = at;
    soci::statement st = (sql_.prepare << "UPDATE protest SET answer = :answer, "
                                          "answered_by = :by, answered_at = :at "
                                          "WHERE id = :id AND answer IS NULL",
                          use(answer), use(by), use(when), use(id));
    st.execute(true);
    return st.get_affected_rows() == 1;
}

// ---- Snapshots ----------------------------------------------------------------

std::int64_t Db::insertSnapshot(const Snapshot &s) {
    // madeBy is empty when no account made the snapshot, and NULL is stored then.
    long long id = 0, event = s.eventId, revision = s.revision, by = s.madeBy.value_or(0),
              at = s.madeAt;
    indicator byInd = s.madeBy ? i_ok : i_null;
    std::string content = blobIn(s.content);
    // An event can have each revision number once; a second insert with the same number throws, so
    // two writers cannot both make revision 3.
    sql_ << "INSERT INTO snapshot (event_id, revision, reason, made_by, made_at, content) "
            "VALUES (:event, :revision, :reason, :by, :at, :content) RETURNING id",
        use(event), use(revision), use(s.reason), use(by, byInd), use(at), use(content), into(id);
    return id;
}

// Called after insertSnapshot, whose id it refers to. The sheet is stored as a copy, so a later
// upsertResultFiles does not change what a snapshot shows.
void Db::insertSnapshotSheet(std::int64_t snapshotId, std::int64_t pilotId,
                             const std::string &sheetPdf) {
    long long snapshot = snapshotId, pilot = pilotId;
    std::string sheet = blobIn(sheetPdf);
    sql_ << "INSERT INTO snapshot_sheet (snapshot_id, pilot_id, sheet_pdf) "
            "VALUES (:snapshot, :pilot, :sheet)",
        use(snapshot), use(pilot), use(sheet);
}

// The first revision first, each with its full content but without the sheets, which snapshotSheet
// reads one at a time.
std::vector<Snapshot> Db::snapshots(std::int64_t eventId) {
    long long key = eventId, id = 0, event = 0, revision = 0, by = 0, at = 0;
    indicator byInd = i_ok;
    std::string reason, content;
    soci::statement st =
        (sql_.prepare << "SELECT id, event_id, revision, reason, made_by, made_at, content FROM "
                         "snapshot WHERE event_id = :event ORDER BY revision",
         into(id), into(event), into(revision), into(reason), into(by, byInd), into(at),
         into(content), use(key));
    std::vector<Snapshot> out;
    st.execute();
    while (st.fetch())
        out.push_back({id, event, static_cast<int>(revision), reason,
                       maybe<std::int64_t>(by, byInd), at, blobOut(content)});
    return out;
}

// The highest revision, or empty when the event has none. Sorting downwards with LIMIT 1 loads the
// content of one row only.
std::optional<Snapshot> Db::latestSnapshot(std::int64_t eventId) {
    long long key = eventId, id = 0, event = 0, revision = 0, by = 0, at = 0;
    indicator byInd = i_ok;
    std::string reason, content;
    sql_ << "SELECT id, event_id, revision, reason, made_by, made_at, content FROM snapshot "
            "WHERE event_id = :event ORDER BY revision DESC LIMIT 1",
        into(id), into(event), into(revision), into(reason), into(by, byInd), into(at),
        into(content), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    return Snapshot{
        id, event,           static_cast<int>(revision), reason, maybe<std::int64_t>(by, byInd),
        at, blobOut(content)};
}

// Empty when the snapshot holds no sheet for this pilot.
std::optional<std::string> Db::snapshotSheet(std::int64_t snapshotId, std::int64_t pilotId) {
    long long snapshot = snapshotId, pilot = pilotId;
    std::string sheet;
    sql_ << "SELECT sheet_pdf FROM snapshot_sheet WHERE snapshot_id = :snapshot AND "
            "pilot_id = :pilot",
        into(sheet), use(snapshot), use(pilot);
    if (!sql_.got_data())
        return std::nullopt;
    return blobOut(sheet);
}

// ---- Seasons ------------------------------------------------------------------

std::int64_t Db::insertSeries(const Series &s) {
    // best_n is NOT NULL, so bestN is stored under the sum rule as well.
    long long id = 0, bestN = s.bestN, at = s.createdAt;
    std::string rule = ruleName(s.rule);
    sql_ << "INSERT INTO series (title, rule, best_n, created_at) VALUES (:title, :rule, :n, "
            ":at) RETURNING id",
        use(s.title), use(rule), use(bestN), use(at), into(id);
    return id;
}

// Any rule but "sum" reads as BestOf; the table's CHECK allows just the two words ruleName writes.
std::optional<Series> Db::series(std::int64_t id) {
    long long key = id, rid = 0, bestN = 0, at = 0;
    std::string title, rule;
    sql_ << "SELECT id, title, rule, best_n, created_at FROM series WHERE id = :id", into(rid),
        into(title), into(rule), into(bestN), into(at), use(key);
    if (!sql_.got_data())
        return std::nullopt;
    return Series{rid, title, rule == "sum" ? SeriesRule::Sum : SeriesRule::BestOf,
                  static_cast<int>(bestN), at};
}

// The newest season first, with the id deciding between equal times.
std::vector<Series> Db::allSeries() {
    long long id = 0, bestN = 0, at = 0;
    std::string title, rule;
    soci::statement st = (sql_.prepare << "SELECT id, title, rule, best_n, created_at FROM series "
                                          "ORDER BY created_at DESC, id",
                          into(id), into(title), into(rule), into(bestN), into(at));
    std::vector<Series> out;
    st.execute();
    while (st.fetch())
        out.push_back({id, title, rule == "sum" ? SeriesRule::Sum : SeriesRule::BestOf,
                       static_cast<int>(bestN), at});
    return out;
}

// The pair is the primary key, so an event enters a season once; the same event may belong to
// several seasons.
void Db::insertSeriesEvent(std::int64_t seriesId, std::int64_t eventId) {
    long long series = seriesId, event = eventId;
    sql_ << "INSERT INTO series_event (series_id, event_id) VALUES (:series, :event)", use(series),
        use(event);
}

// The join serves the sorting: events come in the order they open, not the order they were added
// to the season.
std::vector<std::int64_t> Db::seriesEvents(std::int64_t seriesId) {
    long long key = seriesId, id = 0;
    soci::statement st =
        (sql_.prepare << "SELECT e.id FROM series_event s JOIN event e ON e.id = s.event_id "
                         "WHERE s.series_id = :series ORDER BY e.opens_at, e.id",
         into(id), use(key));
    std::vector<std::int64_t> out;
    st.execute();
    while (st.fetch())
        out.push_back(id);
    return out;
}

// ---- Audit --------------------------------------------------------------------

void Db::insertAudit(const Audit &a) {
    // An entry that concerns no event stores NULL, as 0 would refer to an event that does not
    // exist.
    long long at = a.at, event = a.eventId.value_or(0);
    indicator eventInd = a.eventId ? i_ok : i_null;
    sql_ << "INSERT INTO audit (at, actor, action, event_id, detail) VALUES (:at, :actor, "
            ":action, :event, :detail)",
        use(at), use(a.actor), use(a.action), use(event, eventInd), use(a.detail);
}

// Entries without an event do not appear here, since NULL equals no id. The order is the order of
// writing.
std::vector<Audit> Db::auditOfEvent(std::int64_t eventId) {
    long long key = eventId, id = 0, at = 0, event = 0;
    indicator eventInd = i_ok;
    std::string actor, action, detail;
    soci::statement st =
        (sql_.prepare << "SELECT id, at, actor, action, event_id, detail FROM audit "
                         "WHERE event_id = :event ORDER BY id",
         into(id), into(at), into(actor), into(action), into(event, eventInd), into(detail),
         use(key));
    std::vector<Audit> out;
    st.execute();
    while (st.fetch())
        out.push_back({id, at, actor, action, maybe<std::int64_t>(event, eventInd), detail});
    return out;
}

} // namespace portal::store
