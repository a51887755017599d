#pragma once
// Hooks for tests of the page encryption: points a test reaches no other way.

struct sqlite3;

namespace qz::storage::sql::crypt {

/// Called by a re-key before each batch of pages it rewrites, with the
/// handle and the number of the batch (0 first); null removes it. Tests use
/// it to interrupt a re-key at a known point.
void setRekeyBatchHookForTesting(void (*hook)(sqlite3* db, int batch));

}  // namespace qz::storage::sql::crypt
