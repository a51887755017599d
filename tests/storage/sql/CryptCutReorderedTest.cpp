// Encrypted commits cut by a power cut on a disk whose cache kept only some
// of the writes since each file's last sync, in any order (every subset where
// few wait): the old file or the new one, as the plain engine gives under the
// same cuts (its rows beside each keyed one).

#include "storage/sql/CryptCutTestSupport.h"

namespace qz::storage::sql::crypt::cuttest {
namespace {

#define QZ_KEPT_INSERTS                                                                                            \
  "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "                          \
  "INSERT INTO pupils(name, data, score) SELECT 'late ' || i || printf('%.200c', 'y'), cast(printf('%030d', i * 7919) AS BLOB), -i FROM n;" \
  "DELETE FROM pupils WHERE id % 11 = 0; COMMIT"

// From a cache of three pages: changed pages spill, each after a journal sync and a new journal header.
#define QZ_KEPT_SPILLS                                                                                             \
  "PRAGMA cache_size = 3; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "   \
  "INSERT INTO pupils(name, data, score) SELECT 'late ' || i || printf('%.200c', 'y'), cast(printf('%030d', i * 7919) AS BLOB), -i FROM n;" \
  "DELETE FROM pupils WHERE id % 11 = 0 AND id < 60; COMMIT"

class CryptCutReorderedTest : public CryptCutTest {};

TEST_P(CryptCutReorderedTest, LeavesTheOldFileOrTheNewOneWhole) { everyEvent(GetParam()); }

// Only the writes since a file's last sync may be lost or reordered: without syncs no engine keeps a file whole.
INSTANTIATE_TEST_SUITE_P(
    UnsyncedKeptInPart, CryptCutReorderedTest,
    testing::ValuesIn(keyedAndPlainRows(
        FaultPlan::Action::Reordered,
        {
            {"vacuum 1024 to 4096", 1024, "PRAGMA page_size = 4096; VACUUM", false},
            // Pages of the new size spill before page 1 tells their size.
            {"vacuum 1024 to 4096, small heap", 1024, "PRAGMA page_size = 4096; VACUUM", true},
            {"vacuum 4096 to 512", 4096, "PRAGMA page_size = 512; VACUUM", true},
            {"inserts from a small cache", 1024, QZ_KEPT_SPILLS, false},
            {"inserts, persisted journal", 1024, "PRAGMA journal_mode = PERSIST; " QZ_KEPT_INSERTS, false},
            {"vacuum 4096 to 512, truncated journal", 4096,
             "PRAGMA journal_mode = TRUNCATE; PRAGMA page_size = 512; VACUUM", false},
            {"re-key", 1024, nullptr, false},
        })),
    rowName);

}  // namespace
}  // namespace qz::storage::sql::crypt::cuttest
