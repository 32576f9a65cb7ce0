// portal_test_postgres: a PostgreSQL server for the portal's script tests.
// Starts the server (TestPostgres: a temporary folder, a Unix socket only,
// an unprivileged user), prints its --db URL on one line, and stops it when
// its standard input closes: when the test that started it ends, however
// it ends.
#include <iostream>
#include <string>

#include <unistd.h>

#include "postgres.h"

int main() {
    portal::testing::TestPostgres server;
    std::string error;
    if (!server.start("portal", &error)) {
        std::cerr << "portal_test_postgres: " << error << "\n";
        return 1;
    }
    std::cout << server.url() << std::endl;
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    server.stop();
    return 0;
}
