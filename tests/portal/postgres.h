// A PostgreSQL server of a test's own: initdb and postgres in a temporary
// folder, listening on a Unix socket only (no TCP port at all), run as an
// unprivileged user (postgres when the test runs as root), and stopped with
// the test: by stop(), or by the kernel when the test process dies, so that
// no server outlives a crashed or killed test.
#pragma once

#include <string>

#include <sys/types.h>

namespace portal::testing {

class TestPostgres {
public:
    TestPostgres() = default;
    TestPostgres(const TestPostgres &) = delete;
    TestPostgres &operator=(const TestPostgres &) = delete;
    ~TestPostgres() { stop(); }

    // Starts the server and creates database `name`. False with the reason
    // (the server's log included) in *error.
    bool start(const std::string &name, std::string *error);
    void stop();

    // postgresql://USER@/NAME?host=SOCKETDIR&port=PORT, for --db.
    const std::string &url() const { return url_; }

private:
    std::string folder_, url_;
    pid_t server_ = -1;
};

} // namespace portal::testing
