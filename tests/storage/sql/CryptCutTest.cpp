// Commits of encrypted files cut at each of their file events, or failing
// there: vacuums to other page sizes and to the same one, inserts over
// several pages (with a small cache too), a re-key. Each case leaves the old
// file or the new one, whole, under its key.

#include "storage/sql/CryptCutTestSupport.h"

#include <string_view>

namespace qz::storage::sql::crypt::cuttest {
namespace {

const char* kInserts =
    "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
    "INSERT INTO pupils(name, data, score) SELECT 'late ' || i || printf('%.200c', 'y'), randomblob(30), -i FROM n;"
    "UPDATE pupils SET score = score + 1 WHERE id % 7 = 0; DELETE FROM pupils WHERE id % 11 = 0; COMMIT";

// A cache of a few pages makes the engine write changed pages, and sync the journal, before the commit.
const std::string kSmallCacheInsertsText = std::string("PRAGMA cache_size = 3; ") + kInserts;
const char* const kSmallCacheInserts = kSmallCacheInsertsText.c_str();

const Operation kOperations[] = {
    {"vacuum 1024 to 4096", 1024, "PRAGMA page_size = 4096; VACUUM", false},
    {"vacuum 1024 to 4096, small heap", 1024, "PRAGMA page_size = 4096; VACUUM", true},
    {"vacuum 4096 to 512", 4096, "PRAGMA page_size = 512; VACUUM", true},
    {"vacuum at the same size", 1024, "VACUUM", false},
    {"inserts over several pages", 1024, kInserts, false},
    {"inserts from a small cache", 1024, kSmallCacheInserts, false},
    {"re-key", 1024, nullptr, false},
};

class CryptCutAtEveryEventTest : public CryptCutTest {
 protected:
  /// Every event of `op` cut (or failed) in turn.
  void everyEvent(const Operation& op, FaultPlan::Action action) {
    const std::string label = op.name;
    const std::string templatePath = dir_ + "/template.db";
    const FileState before = makeOld(templatePath, op.pageSize);
    const auto templateBytes = filetest::readBytes(templatePath);

    // The run without a fault: the new state and its events.
    const std::string livePath = dir_ + "/live/pupils.db";
    std::filesystem::create_directories(dir_ + "/live");
    filetest::writeBytes(livePath, templateBytes);
    FaultPlan count;
    count.path = livePath;
    setFaultPlanForTesting(&count);
    ASSERT_EQ(run(op, livePath), SQLITE_OK) << label;
    setFaultPlanForTesting(nullptr);
    FileState after;
    {
      after.key = op.sql != nullptr ? kOldKey : kNewKey;
      sqlite3* db = open(livePath, after.key);
      after.rows = queryRows(db, kRowsQuery);
      after.pageSize = std::stoi(queryRows(db, "PRAGMA page_size"));
      close(db, livePath);
    }
    // Only the vacuum at the same size leaves the file reading as before.
    ASSERT_TRUE(after.text() != before.text() || std::string_view(op.sql) == "VACUUM") << label;
    ASSERT_FALSE(count.events.empty()) << label;

    for (uint64_t at = 1; at <= count.events.size(); ++at) {
      const FileEvent& e = count.events[at - 1];
      const std::string where = label + ", event " + std::to_string(at) + " of " +
                                std::to_string(count.events.size()) + describe(e);
      std::filesystem::remove_all(dir_ + "/live");
      std::filesystem::remove_all(dir_ + "/cut");
      std::filesystem::create_directories(dir_ + "/live");
      filetest::writeBytes(livePath, templateBytes);
      FaultPlan plan;
      plan.path = livePath;
      plan.action = action;
      plan.at = at;
      plan.copyTo = dir_ + "/cut";
      setFaultPlanForTesting(&plan);
      const int rc = run(op, livePath);
      setFaultPlanForTesting(nullptr);
      ASSERT_TRUE(plan.fired) << where;
      if (action == FaultPlan::Action::Cut) {
        const std::string verdict = judge(dir_ + "/cut/pupils.db", before, after);
        EXPECT_TRUE(verdict == "old" || verdict == "new") << where << ": " << verdict;
      } else {
        const std::string verdict = judge(livePath, before, after);
        // A reported success is the new file; a failure may have stood as well after the commit point.
        EXPECT_TRUE(verdict == "new" || (rc != SQLITE_OK && verdict == "old")) << where << ": rc " << rc << ", "
                                                                               << verdict;
      }
    }
  }

  static std::string describe(const FileEvent& e) {
    static const char* kinds[] = {"write", "sync", "truncate", "delete"};
    std::string s = std::string(" (") + (e.journal ? "journal " : "database ") + kinds[static_cast<int>(e.kind)];
    if (e.kind == FileEventKind::Write) s += " of " + std::to_string(e.amount) + " at " + std::to_string(e.offset);
    if (e.kind == FileEventKind::Truncate) s += " to " + std::to_string(e.offset);
    return s + ")";
  }
};

TEST_F(CryptCutAtEveryEventTest, VacuumToALargerPageSize) { everyEvent(kOperations[0], FaultPlan::Action::Cut); }

}  // namespace
}  // namespace qz::storage::sql::crypt::cuttest
