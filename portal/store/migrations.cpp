/*
 * Holds the database's schema as a numbered list of SQL steps and brings a database up to a chosen
 * step. migrate reads the highest version recorded in schema_version, then runs the statements of
 * the later ones in list order, each translated by dialect for the back end in use, and records
 * each migration after its statements. The list must stay in ascending order, since its last entry
 * is taken as the latest version and later steps build on the tables of earlier ones. Everything
 * goes through the session of the Db it is given, so a failure leaves the undoing to the caller's
 * transaction.
 */
#include "migrations.h"

#include <chrono>

#include <soci/soci.h>

namespace portal::store {

namespace {

// One migration: its statements, in which {id} stands for the back end's
// self-numbering primary key and {blob} for its binary type. Never edit a
// migration that has shipped: add the next one.
struct Migration {
    // Compared with the number stored in the database, so it is what decides whether a migration
    // runs; what is kept beside it for a human reader.
    int version;
    const char *what;
    std::vector<const char *> statements;
};

// Built once, at the first call, and shared by later ones. Within a migration the order of
// statements counts too: a referenced table comes before the table that refers to it, and
// migrations 8 and 9 copy the large columns to their new table before dropping the old ones.
const std::vector<Migration> &migrations() {
    static const std::vector<Migration> list = {
        {1,
         "accounts, their login sessions and failed logins",
         {"CREATE TABLE account (id {id}, name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, "
          "role TEXT NOT NULL CHECK (role IN ('organiser', 'judge')), must_change BIGINT NOT NULL, "
          "created_at BIGINT NOT NULL)",
          "CREATE TABLE login_session (token_hash TEXT PRIMARY KEY, "
          "account_id BIGINT NOT NULL REFERENCES account(id), created_at BIGINT NOT NULL, "
          "expires_at BIGINT NOT NULL)",
          "CREATE TABLE login_failure (id {id}, key TEXT NOT NULL, at BIGINT NOT NULL)",
          "CREATE INDEX login_failure_key ON login_failure (key, at)"}},
        {2,
         "events, their judges and pilots",
         {"CREATE TABLE event (id {id}, title TEXT NOT NULL, lang TEXT NOT NULL, "
          "task_bytes {blob} NOT NULL, task_sha256 TEXT NOT NULL, route_bytes {blob} NOT NULL, "
          "route_sha256 TEXT NOT NULL, route_name TEXT NOT NULL, opens_at BIGINT NOT NULL, "
          "closes_at BIGINT NOT NULL, protest_deadline BIGINT NOT NULL, "
          "state TEXT NOT NULL CHECK (state IN ('draft', 'open', 'published', 'final')), "
          "created_by BIGINT NOT NULL REFERENCES account(id), created_at BIGINT NOT NULL)",
          "CREATE TABLE event_judge (event_id BIGINT NOT NULL REFERENCES event(id), "
          "account_id BIGINT NOT NULL REFERENCES account(id), PRIMARY KEY (event_id, account_id))",
          "CREATE TABLE pilot (id {id}, event_id BIGINT NOT NULL REFERENCES event(id), "
          "name TEXT NOT NULL, file_name TEXT NOT NULL, class TEXT NOT NULL, "
          "account_id BIGINT REFERENCES account(id), link_hash TEXT NOT NULL UNIQUE, "
          "created_at BIGINT NOT NULL, UNIQUE (event_id, file_name))"}},
        {3,
         "hand-ins and their results",
         {"CREATE TABLE handin (id {id}, pilot_id BIGINT NOT NULL REFERENCES pilot(id), "
          "bytes {blob} NOT NULL, sha256 TEXT NOT NULL, size BIGINT NOT NULL, "
          "received_at BIGINT NOT NULL)",
          "CREATE INDEX handin_pilot ON handin (pilot_id, id)",
          "CREATE TABLE result (handin_id BIGINT PRIMARY KEY REFERENCES handin(id), "
          "decision_mark BIGINT NOT NULL, total BIGINT NOT NULL, subtotals TEXT NOT NULL, "
          "truncated BIGINT NOT NULL, pilot_json {blob} NOT NULL, lines_json {blob} NOT NULL, "
          "sheet_pdf {blob} NOT NULL, "
          "map_png {blob} NOT NULL, judge_version TEXT NOT NULL, error TEXT, "
          "scored_at BIGINT NOT NULL)"}},
        {4,
         "decisions and protests",
         {"CREATE TABLE protest (id {id}, event_id BIGINT NOT NULL REFERENCES event(id), "
          "pilot_id BIGINT NOT NULL REFERENCES pilot(id), "
          "handin_id BIGINT NOT NULL REFERENCES handin(id), line TEXT NOT NULL, "
          "text TEXT NOT NULL, filed_at BIGINT NOT NULL, answer TEXT, "
          "answered_by BIGINT REFERENCES account(id), answered_at BIGINT)",
          "CREATE TABLE decision (id {id}, event_id BIGINT NOT NULL REFERENCES event(id), "
          "pilot_id BIGINT NOT NULL REFERENCES pilot(id), "
          "handin_id BIGINT NOT NULL REFERENCES handin(id), line TEXT NOT NULL, "
          "points BIGINT NOT NULL, old_points BIGINT NOT NULL, reason TEXT NOT NULL, "
          "judge_id BIGINT NOT NULL REFERENCES account(id), judge_name TEXT NOT NULL, "
          "decided_at BIGINT NOT NULL, protest_id BIGINT REFERENCES protest(id))",
          "CREATE INDEX decision_handin ON decision (handin_id, id)"}},
        {5,
         "snapshots of final results",
         {"CREATE TABLE snapshot (id {id}, event_id BIGINT NOT NULL REFERENCES event(id), "
          "revision BIGINT NOT NULL, reason TEXT NOT NULL, made_by BIGINT REFERENCES account(id), "
          "made_at BIGINT NOT NULL, content {blob} NOT NULL, UNIQUE (event_id, revision))",
          "CREATE TABLE snapshot_sheet (snapshot_id BIGINT NOT NULL REFERENCES snapshot(id), "
          "pilot_id BIGINT NOT NULL REFERENCES pilot(id), sheet_pdf {blob} NOT NULL, "
          "PRIMARY KEY (snapshot_id, pilot_id))"}},
        {6,
         "seasons",
         {"CREATE TABLE series (id {id}, title TEXT NOT NULL, "
          "rule TEXT NOT NULL CHECK (rule IN ('sum', 'best')), best_n BIGINT NOT NULL, "
          "created_at BIGINT NOT NULL)",
          "CREATE TABLE series_event (series_id BIGINT NOT NULL REFERENCES series(id), "
          "event_id BIGINT NOT NULL REFERENCES event(id), PRIMARY KEY (series_id, event_id))"}},
        {7,
         "the audit trail",
         {"CREATE TABLE audit (id {id}, at BIGINT NOT NULL, actor TEXT NOT NULL, "
          "action TEXT NOT NULL, event_id BIGINT REFERENCES event(id), detail TEXT NOT NULL)",
          "CREATE INDEX audit_event ON audit (event_id, id)"}},
        // SQLite keeps a large value in a chain of pages that a read of the
        // columns after it walks: a ranking of 200 pilots read through 200
        // sheets, maps and documents.
        {8,
         "sheets and maps apart from the results' rows",
         {"CREATE TABLE result_file (handin_id BIGINT PRIMARY KEY REFERENCES handin(id), "
          "sheet_pdf {blob} NOT NULL, map_png {blob} NOT NULL)",
          "INSERT INTO result_file (handin_id, sheet_pdf, map_png) "
          "SELECT handin_id, sheet_pdf, map_png FROM result",
          "ALTER TABLE result DROP COLUMN sheet_pdf", "ALTER TABLE result DROP COLUMN map_png"}},
        {9,
         "hand-ins' documents apart from their rows",
         {"CREATE TABLE handin_document (handin_id BIGINT PRIMARY KEY REFERENCES handin(id), "
          "bytes {blob} NOT NULL)",
          "INSERT INTO handin_document (handin_id, bytes) SELECT id, bytes FROM handin",
          "ALTER TABLE handin DROP COLUMN bytes"}},
    };
    return list;
}

// Turns a statement of the list into SQL for one back end. "id {id}, name TEXT" becomes "id
// INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT" for SQLite and "id BIGSERIAL PRIMARY KEY, name
// TEXT" for PostgreSQL.
std::string dialect(const char *statement, Backend backend) {
    std::string out = statement;
    const auto put = [&](const std::string &token, const char *sqlite, const char *pg) {
        // Searches from the start again after each replacement, as {blob} can stand several times
        // in one statement. It ends because no replacement contains a token.
        for (auto at = out.find(token); at != std::string::npos; at = out.find(token))
            out.replace(at, token.size(), backend == Backend::Sqlite ? sqlite : pg);
    };
    // AUTOINCREMENT: an id is never given again, even after the row that
    // had it went, so a link or a log line names one thing for ever.
    put("{id}", "INTEGER PRIMARY KEY AUTOINCREMENT", "BIGSERIAL PRIMARY KEY");
    put("{blob}", "BLOB", "BYTEA");
    return out;
}

} // namespace

// The highest number only as long as new migrations are added at the end of the list.
int latestSchemaVersion() { return migrations().back().version; }

// A second run on an up-to-date database changes nothing: the table exists and the loop skips
// every entry.
void migrate(Db &db, int upTo) {
    soci::session &sql = db.session();
    // The lock lasts until the caller's transaction ends. It must come before the version is read:
    // otherwise both portals could see the old number and both try to create the same tables.
    if (db.backend() == Backend::Postgresql)
        // Two portals starting at once on one database migrate one after
        // the other.
        sql << "SELECT pg_advisory_xact_lock(7402519)";
    // Made here and not by a migration, because schemaVersion reads it before any migration has
    // run. On a new database the table is empty and the version counts as 0.
    sql << "CREATE TABLE IF NOT EXISTS schema_version (version BIGINT PRIMARY KEY, "
           "what TEXT NOT NULL, applied_at BIGINT NOT NULL)";
    const int current = db.schemaVersion();
    // Checked before anything is applied: with 10 in the database and 9 as the last entry here it
    // throws, since this program's queries know nothing of what 10 changed.
    if (current > latestSchemaVersion())
        throw StoreError("the database has schema " + std::to_string(current) +
                         ", newer than this navtrak-portal's " +
                         std::to_string(latestSchemaVersion()));
    // Seconds since the epoch, taken once, so the migrations of one run share their applied_at.
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    for (const Migration &m : migrations()) {
        // With current 7 and upTo 9, versions 1 to 7 are passed over and 8 and 9 run; with upTo 8
        // only 8 does.
        if (m.version <= current || m.version > upTo)
            continue;
        // SOCI throws when a statement fails, which leaves the loop before the version is
        // recorded.
        for (const char *statement : m.statements)
            sql << dialect(statement, db.backend());
        // use() binds to a variable by reference, so the values are put into locals of types SOCI
        // can bind, which live until the statement has run.
        long long version = m.version;
        std::string what = m.what;
        long long at = now;
        sql << "INSERT INTO schema_version (version, what, applied_at) VALUES (:v, :w, :a)",
            soci::use(version), soci::use(what), soci::use(at);
    }
}

} // namespace portal::store
