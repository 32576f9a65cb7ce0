// The schema of the portal's database, as numbered migrations.
#pragma once

#include "store.h"

namespace portal::store {

// Applies, in order, every migration newer than the database's
// schema_version, recording each. Runs inside the caller's transaction.
// Throws StoreError when the database is newer than this program.
void migrate(Db &db);

} // namespace portal::store
