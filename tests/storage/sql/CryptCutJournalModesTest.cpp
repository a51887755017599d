// Commits of encrypted files under the other rollback journal modes (a
// journal kept with its header zeroed, or cut to nothing) and without syncs
// (the pages a vacuum holds back are written out at the journal's end, not at
// a sync), cut or failing at each write, sync, truncate and journal deletion:
// the old file or the new one.

#include "storage/sql/CryptCutTestSupport.h"

namespace qz::storage::sql::crypt::cuttest {
namespace {

#define QZ_CHANGES                                                                                                 \
  "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "                          \
  "INSERT INTO pupils(name, data, score) SELECT 'late ' || i || printf('%.200c', 'y'), cast(printf('%030d', i * 7919) AS BLOB), -i FROM n;" \
  "DELETE FROM pupils WHERE id % 5 = 0; COMMIT"

class CryptCutJournalModesTest : public CryptCutTest {};

TEST_P(CryptCutJournalModesTest, LeavesTheOldFileOrTheNewOneWhole) { everyEvent(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    EveryEvent, CryptCutJournalModesTest,
    testing::ValuesIn(cutAndFailRows({
        {"vacuum 1024 to 4096 without syncs", 1024, "PRAGMA synchronous = OFF; PRAGMA page_size = 4096; VACUUM", false},
        {"inserts, persisted journal", 1024, "PRAGMA journal_mode = PERSIST; " QZ_CHANGES, false},
        {"vacuum 4096 to 512, truncated journal", 4096,
         "PRAGMA journal_mode = TRUNCATE; PRAGMA page_size = 512; VACUUM", false},
        // The records of a journal kept from a longer transaction lie past the new ones.
        {"inserts over a kept journal without syncs", 1024,
         "PRAGMA journal_mode = PERSIST; PRAGMA synchronous = OFF; " QZ_CHANGES, false,
         "PRAGMA journal_mode = PERSIST; BEGIN; UPDATE pupils SET score = score + 1; ROLLBACK"},
    })),
    rowName);

}  // namespace
}  // namespace qz::storage::sql::crypt::cuttest
