// Ordinary commits of encrypted files and a re-key, cut or failing at each
// write, sync, truncate and journal deletion: the old file or the new one,
// each under its own key.

#include "storage/sql/CryptCutTestSupport.h"

namespace qz::storage::sql::crypt::cuttest {
namespace {

#define QZ_INSERTS                                                                                                  \
  "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "                           \
  "INSERT INTO pupils(name, data, score) SELECT 'late ' || i || printf('%.200c', 'y'), cast(printf('%030d', i * 7919) AS BLOB), -i FROM n;" \
  "UPDATE pupils SET score = score + 1 WHERE id % 7 = 0; DELETE FROM pupils WHERE id % 11 = 0; COMMIT"

class CryptCutCommitTest : public CryptCutTest {};

TEST_P(CryptCutCommitTest, LeavesTheOldFileOrTheNewOneWhole) { everyEvent(GetParam()); }

// A cache of a few pages makes the engine write changed pages, and sync the journal, before the commit.
INSTANTIATE_TEST_SUITE_P(EveryEvent, CryptCutCommitTest,
                         testing::ValuesIn(cutAndFailRows({
                             {"inserts over several pages", 1024, QZ_INSERTS, false},
                             {"inserts from a small cache", 1024, "PRAGMA cache_size = 3; " QZ_INSERTS, false},
                             {"re-key", 1024, nullptr, false},
                         })),
                         rowName);

}  // namespace
}  // namespace qz::storage::sql::crypt::cuttest
