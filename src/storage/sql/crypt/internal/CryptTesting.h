#pragma once
// Hooks for tests of the page encryption: points a test reaches no other way.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct sqlite3;

namespace qz::storage::sql::crypt {

/// Called by a re-key before each batch of pages it rewrites, with the
/// handle and the number of the batch (0 first); null removes it. Tests use
/// it to interrupt a re-key at a known point.
void setRekeyBatchHookForTesting(void (*hook)(sqlite3* db, int batch));

/// While set, every allocation of a keyed file's work areas fails as memory running out would.
void failWorkAllocationsForTesting(bool fail);

/// Page reads of database `schema` of `db` that the verification memo let
/// pass without their MAC check, and those whose MAC was checked.
struct MemoCounts {
  uint64_t skipped = 0;
  uint64_t checked = 0;
};
MemoCounts memoCountsForTesting(sqlite3* db, const char* schema);

/// The page numbers and digests the verification memo of database `schema`
/// of `db` holds.
std::vector<std::pair<uint32_t, std::array<uint8_t, 16>>> memoEntriesForTesting(sqlite3* db, const char* schema);

}  // namespace qz::storage::sql::crypt
