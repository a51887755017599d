// Encrypted commits cut by a power cut at each of their events and after the
// last: the files as their last syncs left them (unsynced writes lost). The
// pages a vacuum to another size holds back, and those a small cache spills,
// must reach the file before the sync that makes the commit last.

#include "storage/sql/CryptCutTestSupport.h"

namespace qz::storage::sql::crypt::cuttest {
namespace {

class CryptCutUnsyncedTest : public CryptCutTest {};

TEST_P(CryptCutUnsyncedTest, LeavesTheOldFileOrTheNewOneWhole) { everyEvent(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    PowerCut, CryptCutUnsyncedTest,
    testing::ValuesIn(powerCutRows({
        {"vacuum 1024 to 4096", 1024, "PRAGMA page_size = 4096; VACUUM", false},
        {"vacuum 4096 to 512", 4096, "PRAGMA page_size = 512; VACUUM", true},
        {"inserts from a small cache", 1024,
         "PRAGMA cache_size = 3; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
         "INSERT INTO pupils(name, data, score) SELECT 'late ' || i || printf('%.200c', 'y'), "
         "cast(printf('%030d', i * 7919) AS BLOB), -i FROM n; DELETE FROM pupils WHERE id % 11 = 0; COMMIT",
         false},
    })),
    rowName);

}  // namespace
}  // namespace qz::storage::sql::crypt::cuttest
