// The schema of the portal's database, as numbered migrations.
#pragma once

#include "store.h"

namespace portal::store {

// Applies, in order, every migration newer than the database's
// schema_version up to upTo, recording each. Runs inside the caller's
// transaction. Throws StoreError when the database is newer than this
// program. (upTo below the latest: for the tests of a migration.)
void migrate(Db &db, int upTo);

} // namespace portal::store
