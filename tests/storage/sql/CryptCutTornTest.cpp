// Encrypted commits cut with a write torn (a prefix of it, or some of its
// sectors without the first, reached the file over the old bytes): the old
// file or the new one, as the plain engine gives under the same cuts (its rows
// beside each keyed one). Partly kept unsynced writes: CryptCutReorderedTest.

#include "storage/sql/CryptCutTestSupport.h"

namespace qz::storage::sql::crypt::cuttest {
namespace {

#define QZ_TORN_INSERTS                                                                                            \
  "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "                          \
  "INSERT INTO pupils(name, data, score) SELECT 'late ' || i || printf('%.200c', 'y'), cast(printf('%030d', i * 7919) AS BLOB), -i FROM n;" \
  "DELETE FROM pupils WHERE id % 11 = 0; COMMIT"

// From a cache of three pages: changed pages spill, each after a journal sync and a new journal header.
#define QZ_TORN_SPILLS                                                                                             \
  "PRAGMA cache_size = 3; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "   \
  "INSERT INTO pupils(name, data, score) SELECT 'late ' || i || printf('%.200c', 'y'), cast(printf('%030d', i * 7919) AS BLOB), -i FROM n;" \
  "DELETE FROM pupils WHERE id % 11 = 0 AND id < 60; COMMIT"

class CryptCutTornTest : public CryptCutTest {};

TEST_P(CryptCutTornTest, LeavesTheOldFileOrTheNewOneWhole) { everyEvent(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    TornWrite, CryptCutTornTest,
    testing::ValuesIn(keyedAndPlainRows(
        FaultPlan::Action::Torn,
        {
            {"vacuum 1024 to 4096", 1024, "PRAGMA page_size = 4096; VACUUM", false},
            // Pages of the new size spill before page 1 tells their size.
            {"vacuum 1024 to 4096, small heap", 1024, "PRAGMA page_size = 4096; VACUUM", true},
            {"vacuum 4096 to 512", 4096, "PRAGMA page_size = 512; VACUUM", true},
            {"inserts from a small cache", 1024, QZ_TORN_SPILLS, false},
            {"inserts, persisted journal", 1024, "PRAGMA journal_mode = PERSIST; " QZ_TORN_INSERTS, false},
            // Without syncs the journal has no record count: a torn record is where its playback ends.
            {"vacuum 1024 to 4096 without syncs", 1024, "PRAGMA synchronous = OFF; PRAGMA page_size = 4096; VACUUM",
             false},
            {"inserts without syncs", 1024, "PRAGMA synchronous = OFF; " QZ_TORN_INSERTS, false},
            // A journal kept from a longer transaction: past a torn record lie the old journal's bytes.
            {"inserts over a kept journal without syncs", 1024,
             "PRAGMA journal_mode = PERSIST; PRAGMA synchronous = OFF; " QZ_TORN_INSERTS, false,
             "PRAGMA journal_mode = PERSIST; BEGIN; UPDATE pupils SET score = score + 1; ROLLBACK"},
            {"re-key", 1024, nullptr, false},
        })),
    rowName);

}  // namespace
}  // namespace qz::storage::sql::crypt::cuttest
