// Vacuums of encrypted files, to other page sizes (the new pages written out
// page 1 first at the commit) and to the same one, cut or failing at each
// write, sync, truncate and journal deletion: the old file or the new one.

#include "storage/sql/CryptCutTestSupport.h"

namespace qz::storage::sql::crypt::cuttest {
namespace {

class CryptCutVacuumTest : public CryptCutTest {};

TEST_P(CryptCutVacuumTest, LeavesTheOldFileOrTheNewOneWhole) { everyEvent(GetParam()); }

// A small soft heap limit makes the engine spill pages of the new size before page 1.
INSTANTIATE_TEST_SUITE_P(EveryEvent, CryptCutVacuumTest,
                         testing::ValuesIn(cutAndFailRows({
                             {"vacuum 1024 to 4096", 1024, "PRAGMA page_size = 4096; VACUUM", false},
                             {"vacuum 1024 to 4096, small heap", 1024, "PRAGMA page_size = 4096; VACUUM", true},
                             {"vacuum 4096 to 512", 4096, "PRAGMA page_size = 512; VACUUM", true},
                             // Below about 90 rows the file has no page for the vacuum to drop.
                             {"vacuum at the same size", 1024, "VACUUM", false, nullptr, 90},
                         })),
                         rowName);

}  // namespace
}  // namespace qz::storage::sql::crypt::cuttest
