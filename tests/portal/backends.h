// The database tests run on both back ends: a fresh SQLite file, and a
// fresh database on the test process's own PostgreSQL server (started once,
// on first use, and stopped with the process).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "postgres.h"
#include "store.h"

namespace portal::testing {

enum class Kind { Sqlite, Postgresql };

inline std::string kindName(const ::testing::TestParamInfo<Kind> &info) {
    return info.param == Kind::Sqlite ? "Sqlite" : "Postgresql";
}

// The process's PostgreSQL server; a failure to start it fails the test.
TestPostgres &sharedPostgres();

// A URL for a new, empty database of kind: a file in a fresh folder, or a
// new database on the shared server.
std::string freshDatabase(Kind kind);

// A store on a fresh database, with a few connections.
std::unique_ptr<store::Store> freshStore(Kind kind, int connections = 4);

// A folder removed with the object.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    std::filesystem::path path;
};

} // namespace portal::testing
