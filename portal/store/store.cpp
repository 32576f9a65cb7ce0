#include "store.h"

#include <chrono>
#include <random>
#include <thread>

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "migrations.h"

namespace portal::store {

namespace {

// How long SQLite waits for another connection's write lock, and how often
// a transaction that met a conflict is run again.
constexpr int kBusyTimeoutMs = 10'000;
constexpr int kAttempts = 12;

int fromHex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes of a URL's part; false on a malformed one.
bool percentDecoded(const std::string &text, std::string *out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int hi = fromHex(text[i + 1]), lo = fromHex(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// A value of libpq's keyword=value string: quoted, with ' and \ escaped.
std::string pqValue(const std::string &value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

bool isConflict(const soci::soci_error &e) {
    if (const auto *pg = dynamic_cast<const soci::postgresql_soci_error *>(&e)) {
        const std::string state = pg->sqlstate();
        return state == "40001" || state == "40P01";
    }
    if (const auto *lite = dynamic_cast<const soci::sqlite3_soci_error *>(&e))
        return lite->result() == SQLITE_BUSY || lite->result() == SQLITE_LOCKED;
    const std::string what = e.what();
    return what.find("database is locked") != std::string::npos;
}

} // namespace

std::optional<Location> parseLocation(const std::string &url, std::string *error) {
    Location location;
    if (url.rfind("sqlite:", 0) == 0) {
        location.backend = Backend::Sqlite;
        location.path = url.substr(7);
        if (location.path.rfind("//", 0) == 0)
            location.path = location.path.substr(2);
        if (location.path.empty()) {
            *error = "--db " + url + ": no file after sqlite:";
            return std::nullopt;
        }
        // SOCI's SQLite connection string quotes the file in double quotes,
        // with no escape for one inside.
        if (location.path.find('"') != std::string::npos) {
            *error = "--db " + url + ": a file name with a double quote";
            return std::nullopt;
        }
        location.shown = url;
        return location;
    }
    const std::string scheme = url.rfind("postgresql://", 0) == 0 ? "postgresql://"
                               : url.rfind("postgres://", 0) == 0 ? "postgres://"
                                                                  : "";
    if (scheme.empty()) {
        *error = "--db " + url + ": expected sqlite:FILE or postgresql://USER@HOST/NAME";
        return std::nullopt;
    }
    location.backend = Backend::Postgresql;
    std::string rest = url.substr(scheme.size());
    std::string query;
    if (const auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.resize(q);
    }
    const auto slash = rest.find('/');
    if (slash == std::string::npos || slash + 1 == rest.size()) {
        *error = "--db: " + scheme + "...: no database name (postgresql://USER@HOST/NAME)";
        return std::nullopt;
    }
    std::string authority = rest.substr(0, slash), name = rest.substr(slash + 1);
    std::string user, password, host, port;
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        user = authority.substr(0, at);
        authority = authority.substr(at + 1);
        if (const auto colon = user.find(':'); colon != std::string::npos) {
            password = user.substr(colon + 1);
            user.resize(colon);
        }
    }
    if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        port = authority.substr(colon + 1);
        authority.resize(colon);
    }
    host = authority;
    std::vector<std::pair<std::string, std::string>> keys;
    for (std::size_t from = 0; from < query.size();) {
        const auto amp = query.find('&', from);
        const std::string pair =
            query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        from = amp == std::string::npos ? query.size() : amp + 1;
        const auto eq = pair.find('=');
        if (eq == std::string::npos) {
            *error = "--db: " + pair + ": expected KEY=VALUE after ?";
            return std::nullopt;
        }
        const std::string key = pair.substr(0, eq);
        if (key != "host" && key != "port" && key != "sslmode" && key != "application_name") {
            *error = "--db: unknown parameter " + key + " (host, port, sslmode, application_name)";
            return std::nullopt;
        }
        keys.emplace_back(key, pair.substr(eq + 1));
    }
    std::string decoded;
    std::string connect;
    const auto add = [&](const std::string &key, const std::string &value) {
        if (!percentDecoded(value, &decoded))
            return false;
        connect += (connect.empty() ? "" : " ") + key + "=" + pqValue(decoded);
        return true;
    };
    bool ok = add("dbname", name) && (user.empty() || add("user", user)) &&
              (password.empty() || add("password", password)) &&
              (host.empty() || add("host", host)) && (port.empty() || add("port", port));
    for (const auto &[key, value] : keys)
        ok = ok && add(key, value);
    if (!ok) {
        *error = "--db: a malformed %-escape in the URL";
        return std::nullopt;
    }
    location.connect = connect;
    location.shown = scheme + (user.empty() ? "" : user + (password.empty() ? "" : ":***") + "@") +
                     rest.substr(rest.find('@') == std::string::npos ? 0 : rest.find('@') + 1) +
                     (query.empty() ? "" : "?" + query);
    return location;
}

const char *roleName(Role role) { return role == Role::Organiser ? "organiser" : "judge"; }

const char *stateName(EventState state) {
    switch (state) {
    case EventState::Draft: return "draft";
    case EventState::Open: return "open";
    case EventState::Published: return "published";
    case EventState::Final: break;
    }
    return "final";
}

std::optional<EventState> stateOf(const std::string &name) {
    for (const EventState s :
         {EventState::Draft, EventState::Open, EventState::Published, EventState::Final})
        if (name == stateName(s))
            return s;
    return std::nullopt;
}

struct Store::Pool {
    explicit Pool(std::size_t size) : pool(size), connections(size) {}
    soci::connection_pool pool;
    std::size_t connections;
};

Store::Store(Location location) : location_(std::move(location)) {}
Store::~Store() = default;

std::unique_ptr<Store> Store::open(const Location &location, int connections, std::string *error) {
    std::unique_ptr<Store> store(new Store(location));
    const auto size = static_cast<std::size_t>(std::max(1, connections));
    try {
        store->pool_ = std::make_unique<Pool>(size);
        for (std::size_t i = 0; i < size; ++i) {
            soci::session &s = store->pool_->pool.at(i);
            if (location.backend == Backend::Sqlite) {
                // timeout is SQLite's busy timeout, in seconds.
                s.open(soci::sqlite3, "db=\"" + location.path + "\"" +
                                          " timeout=" + std::to_string(kBusyTimeoutMs / 1000));
                // WAL lets readers go on while one connection writes; FULL
                // makes a commit survive a power cut, not only a crash.
                s << "PRAGMA journal_mode=WAL";
                s << "PRAGMA synchronous=FULL";
                s << "PRAGMA foreign_keys=ON";
                s << "PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs);
            } else {
                s.open(soci::postgresql, location.connect);
            }
        }
        // Read committed, not serializable: once the lock is taken, the
        // migrations must see what a portal that migrated first committed.
        soci::session sql(store->pool_->pool);
        Db db(sql, location.backend);
        sql << (location.backend == Backend::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
        try {
            migrate(db, latestSchemaVersion());
            sql << "COMMIT";
        } catch (...) {
            sql << "ROLLBACK";
            throw;
        }
    } catch (const std::exception &e) {
        *error = location.shown + ": " + e.what();
        // SOCI's messages end with a newline of libpq's.
        while (!error->empty() && (error->back() == '\n' || error->back() == ' '))
            error->pop_back();
        for (char &c : *error)
            if (c == '\n')
                c = ' ';
        return nullptr;
    }
    return store;
}

void Store::transaction(bool writes, const std::function<void(Db &)> &fn) {
    for (int attempt = 1;; ++attempt) {
        soci::session sql(pool_->pool);
        Db db(sql, location_.backend);
        bool begun = false;
        try {
            if (location_.backend == Backend::Sqlite)
                // IMMEDIATE takes the write lock at once: a deferred
                // transaction that reads first and writes later can meet a
                // lock that the busy timeout cannot wait out.
                sql << (writes ? "BEGIN IMMEDIATE" : "BEGIN");
            else
                sql << (writes ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                               : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            begun = true;
            fn(db);
            sql << "COMMIT";
            return;
        } catch (const soci::soci_error &e) {
            if (begun) {
                try {
                    sql << "ROLLBACK";
                } catch (const std::exception &) {
                }
            }
            const bool broken = e.get_error_category() == soci::soci_error::connection_error;
            if (broken) {
                try {
                    sql.reconnect();
                } catch (const std::exception &) {
                }
            }
            if ((isConflict(e) || broken) && attempt < kAttempts) {
                // A pause that differs from one thread to the next, so that
                // transactions that met do not meet again.
                thread_local std::mt19937 jitter(std::random_device{}());
                std::uniform_int_distribution<int> ms(5, 20 * attempt);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms(jitter)));
                continue;
            }
            throw StoreError(e.what());
        } catch (...) {
            if (begun) {
                try {
                    sql << "ROLLBACK";
                } catch (const std::exception &) {
                }
            }
            throw;
        }
    }
}

bool Store::backup(const std::string &path, std::string *error) {
    if (location_.backend != Backend::Sqlite) {
        *error = "backup: the database is PostgreSQL's; copy it with pg_dump";
        return false;
    }
    try {
        soci::session sql(pool_->pool);
        std::string target = path;
        // VACUUM INTO copies one consistent state of the database, whatever
        // another connection writes meanwhile, and refuses an existing file.
        sql << "VACUUM INTO :path", soci::use(target);
        return true;
    } catch (const std::exception &e) {
        *error = path + ": " + e.what();
        return false;
    }
}

} // namespace portal::store
