// The verification memo of encrypted database files: pages read again as the
// layer wrote or authenticated them skip only their MAC check; a page changed
// behind the layer's back (a flipped bit, another page, an old copy of the
// same page) answers exactly as it does to a layer that never saw the file;
// digests never reach the file; another process's writes, a forked child,
// a truncated file and a new key.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/sql/CryptFileTestSupport.h"
#include "storage/sql/SqlFileTestSupport.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/crypt/internal/CryptTesting.h"

namespace qz::storage::sql::crypt::memotest {
namespace {

using filetest::execSql;
using filetest::queryRows;

const std::string kKey = "memo test key 01";
const std::string kOtherKey = "another key 1234";
const char* kRowsQuery = "SELECT id, name, score FROM pupils ORDER BY id";
constexpr size_t kPage = 1024;

using filetest::Bytes;
using filetest::LayerRead;

Bytes pageOnDisk(const std::string& path, size_t index) { return filetest::pageOnDisk(path, index, kPage); }
void putPageOnDisk(const std::string& path, size_t index, const Bytes& page) {
  ASSERT_TRUE(filetest::putPageOnDisk(path, index, page));
}
LayerRead readThroughLayer(sqlite3* db, size_t index) { return filetest::readThroughLayer(db, index, kPage); }

class CryptMemoTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(registerCryptVfs(), SQLITE_OK);
    dir_ = filetest::memoryFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
    path_ = dir_ + "/pupils.db";
  }
  void TearDown() override {
    for (sqlite3* db : open_) sqlite3_close(db);
    forgetDatabaseKey(path_);
    // The files of a test that passed go: they are in memory.
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }

  sqlite3* open(const std::string& key = kKey) {
    setDatabaseKey(path_, key.data(), key.size());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kCryptVfsName), SQLITE_OK);
    open_.push_back(db);
    EXPECT_EQ(keyDatabase(db, "main", key.data(), key.size()), SQLITE_OK);
    return db;
  }
  void close(sqlite3* db) {
    std::erase(open_, db);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  }

  /// A file of a few dozen 1024-byte pages; its rows.
  std::string makePupils(int rows = 300) {
    sqlite3* db = open();
    EXPECT_EQ(execSql(db, "PRAGMA page_size = 1024;"
                          "CREATE TABLE pupils(id INTEGER PRIMARY KEY, name TEXT, score REAL);"
                          "CREATE INDEX pupils_name ON pupils(name);"),
              SQLITE_OK);
    EXPECT_EQ(execSql(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                              std::to_string(rows) + ") INSERT INTO pupils SELECT i, 'pupil ' || i || ' ' || "
                              "printf('%.60c', 'x'), i * 1.5 FROM n"),
              SQLITE_OK);
    std::string out = queryRows(db, kRowsQuery);
    close(db);
    return out;
  }

  size_t pagesOnDisk() const { return filetest::readBytes(path_).size() / kPage; }

  /// What a layer that never saw the file reads at page `index`.
  LayerRead freshRead(size_t index) {
    sqlite3* fresh = open();
    LayerRead r = readThroughLayer(fresh, index);
    close(fresh);
    return r;
  }

  std::string dir_;
  std::string path_;
  std::vector<sqlite3*> open_;
};

TEST_F(CryptMemoTest, PagesReadAgainSkipTheMacCheckAndAnswerTheSame) {
  const std::string rows = makePupils();
  sqlite3* db = open();
  // A cache of two pages: every query reads the file's pages again.
  ASSERT_EQ(execSql(db, "PRAGMA cache_size = 2"), SQLITE_OK);
  ASSERT_EQ(queryRows(db, kRowsQuery), rows);
  const MemoCounts first = memoCountsForTesting(db, "main");
  EXPECT_GT(first.checked, 0u);
  ASSERT_EQ(queryRows(db, kRowsQuery), rows);
  const MemoCounts second = memoCountsForTesting(db, "main");
  EXPECT_EQ(second.checked, first.checked) << "every page was authenticated by the first query";
  EXPECT_GT(second.skipped, first.skipped);

  // Pages this connection writes are remembered as written.
  ASSERT_EQ(execSql(db, "UPDATE pupils SET score = score + 1"), SQLITE_OK);
  const MemoCounts written = memoCountsForTesting(db, "main");
  const std::string changed = queryRows(db, kRowsQuery);
  EXPECT_NE(changed, rows);
  EXPECT_EQ(memoCountsForTesting(db, "main").checked, written.checked);
  close(db);
  sqlite3* fresh = open();
  EXPECT_EQ(queryRows(fresh, kRowsQuery), changed);
  EXPECT_EQ(queryRows(fresh, "PRAGMA integrity_check"), "ok\n");
}

struct BehindTheBack {
  const char* what;
  /// The page put at `index` given the file now and the file before the last update.
  std::function<Bytes(const std::string& path, size_t index, const Bytes& older)> change;
  bool refused;  ///< authentication fails: the page reads as zeros
};

TEST_F(CryptMemoTest, PageChangedBehindTheLayersBackIsCheckedInFull) {
  makePupils();
  const Bytes older = filetest::readBytes(path_);
  sqlite3* db = open();
  ASSERT_EQ(execSql(db, "PRAGMA cache_size = 2; UPDATE pupils SET score = score + 1"), SQLITE_OK);
  const std::string rows = queryRows(db, kRowsQuery);
  const size_t pages = pagesOnDisk();
  ASSERT_GT(pages, 20u);
  const BehindTheBack cases[] = {
      {"one flipped bit",
       [](const std::string& path, size_t index, const Bytes&) {
         Bytes p = pageOnDisk(path, index);
         p[500] ^= 0x08;
         return p;
       },
       true},
      {"a flipped bit in the IV",
       [](const std::string& path, size_t index, const Bytes&) {
         Bytes p = pageOnDisk(path, index);
         p[kPage - 3] ^= 0x80;
         return p;
       },
       true},
      {"another page of the file",
       [](const std::string& path, size_t index, const Bytes&) { return pageOnDisk(path, index + 1); }, false},
      {"an old copy of the same page",
       [](const std::string&, size_t index, const Bytes& old) {
         return Bytes(old.begin() + static_cast<long>(index * kPage), old.begin() + static_cast<long>((index + 1) * kPage));
       },
       false},
  };
  size_t replayed = 0;
  for (const BehindTheBack& c : cases) {
    for (size_t index = 1; index + 1 < pages; index += 3) {
      SCOPED_TRACE(std::string(c.what) + ", page " + std::to_string(index + 1));
      const Bytes good = pageOnDisk(path_, index);
      const LayerRead before = readThroughLayer(db, index);
      ASSERT_EQ(before.rc, SQLITE_OK);
      const Bytes changed = c.change(path_, index, older);
      if (changed == good) continue;  // the update left this page as it was
      if (std::string(c.what).find("old copy") != std::string::npos) ++replayed;
      putPageOnDisk(path_, index, changed);

      const MemoCounts was = memoCountsForTesting(db, "main");
      const LayerRead read = readThroughLayer(db, index);
      const MemoCounts now = memoCountsForTesting(db, "main");
      EXPECT_EQ(now.skipped, was.skipped);
      EXPECT_EQ(now.checked, was.checked + 1);
      EXPECT_EQ(read, freshRead(index)) << "answers as a layer without the memo";
      EXPECT_NE(read.bytes, before.bytes);
      if (c.refused) {
        EXPECT_EQ(read.bytes, Bytes(kPage, 0));
      }

      // The page put back is the one remembered once more.
      putPageOnDisk(path_, index, good);
      const LayerRead back = readThroughLayer(db, index);
      EXPECT_EQ(back, before);
      const MemoCounts after = memoCountsForTesting(db, "main");
      if (c.refused) {
        EXPECT_EQ(after.skipped, now.skipped + 1);
      } else {
        // The changed bytes were authentic and took the entry: the good page
        // is checked in full again.
        EXPECT_EQ(after.checked, now.checked + 1);
      }
    }
  }
  EXPECT_GT(replayed, 0u) << "the update changed pages that could be replayed";
  EXPECT_EQ(queryRows(db, kRowsQuery), rows);
}

TEST_F(CryptMemoTest, DigestsNeverReachTheFileOrItsJournal) {
  makePupils();
  sqlite3* db = open();
  // A small cache spills changed pages to the file inside the transaction,
  // so the journal is there to look at.
  ASSERT_EQ(execSql(db, "PRAGMA cache_size = 2; BEGIN; UPDATE pupils SET name = name || ' changed';"
                        "SELECT count(*) FROM pupils"),
            SQLITE_OK);
  const std::string journalPath = path_ + "-journal";
  std::vector<Bytes> files = {filetest::readBytes(path_), filetest::readBytes(journalPath)};
  ASSERT_FALSE(files[1].empty());
  ASSERT_EQ(execSql(db, "COMMIT"), SQLITE_OK);
  ASSERT_NE(queryRows(db, kRowsQuery).find("changed"), std::string::npos);
  files.push_back(filetest::readBytes(path_));
  const auto entries = memoEntriesForTesting(db, "main");
  ASSERT_GT(entries.size(), 10u);
  for (const auto& [number, digest] : entries) {
    for (const Bytes& file : files) {
      EXPECT_EQ(std::search(file.begin(), file.end(), digest.begin(), digest.end()), file.end()) << "page " << number;
    }
  }
}

TEST_F(CryptMemoTest, AnotherProcessWritingTheFileIsReadCorrectly) {
  makePupils();
  sqlite3* db = open();
  ASSERT_EQ(execSql(db, "PRAGMA cache_size = 2"), SQLITE_OK);
  ASSERT_NE(queryRows(db, kRowsQuery).rfind("error", 0), 0u);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* other = open();
    const int rc = execSql(other, "UPDATE pupils SET name = 'changed ' || id WHERE id % 2 = 0");
    _exit(rc == SQLITE_OK && sqlite3_close(other) == SQLITE_OK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const MemoCounts was = memoCountsForTesting(db, "main");
  const std::string rows = queryRows(db, kRowsQuery);
  EXPECT_NE(rows.find("2|changed 2|"), std::string::npos);
  EXPECT_NE(rows.find("3|pupil 3 "), std::string::npos);
  EXPECT_GT(memoCountsForTesting(db, "main").checked, was.checked) << "the changed pages were checked in full";
  EXPECT_EQ(queryRows(db, "PRAGMA integrity_check"), "ok\n");
  sqlite3* fresh = open();
  EXPECT_EQ(queryRows(fresh, kRowsQuery), rows);
}

TEST_F(CryptMemoTest, AForkedChildDropsItsParentsDigests) {
  makePupils();
  sqlite3* db = open();
  ASSERT_NE(queryRows(db, kRowsQuery).rfind("error", 0), 0u);
  const size_t index = 3;
  const LayerRead known = readThroughLayer(db, index);
  ASSERT_EQ(known.rc, SQLITE_OK);
  const MemoCounts before = memoCountsForTesting(db, "main");
  ASSERT_EQ(readThroughLayer(db, index), known);
  ASSERT_EQ(memoCountsForTesting(db, "main").skipped, before.skipped + 1);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's first read of the page takes the full check, under its own
    // hash key; the second one is its own memo's.
    const MemoCounts was = memoCountsForTesting(db, "main");
    const bool first = readThroughLayer(db, index) == known;
    const MemoCounts mid = memoCountsForTesting(db, "main");
    const bool second = readThroughLayer(db, index) == known;
    const MemoCounts now = memoCountsForTesting(db, "main");
    const bool full = mid.checked == was.checked + 1 && mid.skipped == was.skipped;
    const bool own = now.skipped == mid.skipped + 1;
    _exit(first && second ? (full ? (own ? 0 : 3) : 2) : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong bytes, 2: the parent's digest passed, 3: no memo of its own";
  const MemoCounts was = memoCountsForTesting(db, "main");
  EXPECT_EQ(readThroughLayer(db, index), known);
  EXPECT_EQ(memoCountsForTesting(db, "main").skipped, was.skipped + 1) << "the parent keeps its memo";
}

TEST_F(CryptMemoTest, ANewKeyDropsTheDigestsOfTheOldOne) {
  makePupils();
  sqlite3* db = open();
  ASSERT_NE(queryRows(db, kRowsQuery).rfind("error", 0), 0u);
  ASSERT_FALSE(memoEntriesForTesting(db, "main").empty());
  ASSERT_EQ(keyDatabase(db, "main", kOtherKey.data(), kOtherKey.size()), SQLITE_OK);
  EXPECT_TRUE(memoEntriesForTesting(db, "main").empty());
  // Under the other key the pages fail authentication, as on a fresh open.
  for (size_t index : {size_t{1}, size_t{4}}) EXPECT_EQ(readThroughLayer(db, index).bytes, Bytes(kPage, 0));
  ASSERT_EQ(keyDatabase(db, "main", kKey.data(), kKey.size()), SQLITE_OK);

  // A re-key writes every page anew: the new key reads them, the memo forgot
  // the old bytes, and a copy of an old page is refused.
  const Bytes oldPage = pageOnDisk(path_, 4);
  ASSERT_EQ(rekeyDatabase(db, kOtherKey.data(), kOtherKey.size()), SQLITE_OK);
  const std::string rows = queryRows(db, kRowsQuery);
  EXPECT_NE(rows.rfind("error", 0), 0u);
  putPageOnDisk(path_, 4, oldPage);
  EXPECT_EQ(readThroughLayer(db, 4).bytes, Bytes(kPage, 0));
}

TEST_F(CryptMemoTest, ATruncatedFileDropsTheDigestsOfThePagesCutOff) {
  makePupils(600);
  sqlite3* db = open();
  ASSERT_EQ(execSql(db, "PRAGMA cache_size = 2"), SQLITE_OK);
  ASSERT_NE(queryRows(db, kRowsQuery).rfind("error", 0), 0u);
  const size_t longBefore = pagesOnDisk();
  ASSERT_EQ(execSql(db, "DELETE FROM pupils WHERE id > 20; VACUUM"), SQLITE_OK);
  const size_t pages = pagesOnDisk();
  ASSERT_LT(pages, longBefore / 2);
  for (const auto& entry : memoEntriesForTesting(db, "main")) EXPECT_LE(entry.first, pages);
  // Grown again, the file reads back as it was written.
  ASSERT_EQ(execSql(db, "WITH RECURSIVE n(i) AS (SELECT 21 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                        "INSERT INTO pupils SELECT i, 'again ' || i, i FROM n"),
            SQLITE_OK);
  const std::string rows = queryRows(db, kRowsQuery);
  EXPECT_EQ(queryRows(db, "PRAGMA integrity_check"), "ok\n");
  sqlite3* fresh = open();
  EXPECT_EQ(queryRows(fresh, kRowsQuery), rows);
}

}  // namespace
}  // namespace qz::storage::sql::crypt::memotest
