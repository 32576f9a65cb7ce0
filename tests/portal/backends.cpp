/*
 * Gives a test a database of its own: for SQLite a path in a new temporary folder, for PostgreSQL
 * a database created on the one server the process shares. freshStore takes the URL from
 * freshDatabase, parses it and opens a store on it; a failure on the way is thrown as an
 * exception. The static folder list owns the SQLite folders until exit, so a URL stays usable
 * after the call that made it.
 */
#include "backends.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

namespace portal::testing {

namespace {

// Folders of SQLite databases, removed at exit.
std::vector<std::unique_ptr<TempFolder>> &folders() {
    static std::vector<std::unique_ptr<TempFolder>> list;
    return list;
}

} // namespace

TempFolder::TempFolder() {
    char pattern[] = "/tmp/navtrak-portal-test-XXXXXX";
    // mkdtemp writes the folder's name over the six X's, so pattern must be a writable array.
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempFolder::~TempFolder() {
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

TestPostgres &sharedPostgres() {
    static TestPostgres server;
    static bool started = false;
    if (!started) {
        std::string error;
        if (!server.start("portal", &error))
            throw std::runtime_error(error);
        // Set after a successful start: if it throws, the next caller tries again.
        started = true;
    }
    return server;
}

std::string freshDatabase(Kind kind) {
    static std::atomic<int> counter{0};
    if (kind == Kind::Sqlite) {
        folders().push_back(std::make_unique<TempFolder>());
        return "sqlite:" + (folders().back()->path / "portal.db").string();
    }
    TestPostgres &server = sharedPostgres();
    // A database of its own for each store: created through the first one.
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::string error;
    const auto location = store::parseLocation(server.url(), &error);
    if (!location)
        throw std::runtime_error(error);
    {
        soci::session sql(soci::postgresql, location->connect);
        sql << "CREATE DATABASE " + name; // a name of our own making, not input
    }
    std::string url = server.url();
    // The name goes between "@/" and "?": "x@/main?y" becomes "x@/t12_1?y".
    const auto slash = url.find("@/") + 2, query = url.find('?');
    return url.substr(0, slash) + name + url.substr(query);
}

std::unique_ptr<store::Store> freshStore(Kind kind, int connections) {
    std::string error;
    const auto location = store::parseLocation(freshDatabase(kind), &error);
    if (!location)
        throw std::runtime_error(error);
    auto opened = store::Store::open(*location, connections, &error);
    if (!opened)
        throw std::runtime_error(error);
    return opened;
}

} // namespace portal::testing
