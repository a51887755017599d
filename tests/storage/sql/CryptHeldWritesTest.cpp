// Writes of encrypted pages held back so that their MACs are computed side
// by side: a held page reads back as written; it reaches the file before
// anything that could see or depend on it (a sync, a size, a truncate, a lock
// change, a file control, the journal's end, the close) or when the hold is
// full; a write error of a held page, injected below the layer, is returned
// once by the call that wrote it (an unlock's by the next call too) and
// reaches the engine, which then keeps the data as before the transaction.

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/sql/CryptFileTestSupport.h"
#include "storage/sql/SqlFileTestSupport.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/crypt/internal/PageCodec.h"

namespace qz::storage::sql::crypt::heldtest {
namespace {

using filetest::Bytes;
using filetest::execSql;
using filetest::mainFile;
using filetest::queryRows;

const std::string kKey = "held writes key!";
const char* kRowsQuery = "SELECT id, name, score FROM pupils ORDER BY id";
constexpr size_t kPage = 1024;

constexpr size_t kUsable = kPage - kReservedBytes;

/// A page without its reserve.
Bytes content(const Bytes& page) {
  return Bytes(page.begin(), page.begin() + static_cast<long>(std::min(page.size(), kUsable)));
}

class CryptHeldWritesTest : public testing::Test {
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

  sqlite3* open() {
    setDatabaseKey(path_, kKey.data(), kKey.size());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kCryptVfsName), SQLITE_OK);
    open_.push_back(db);
    EXPECT_EQ(keyDatabase(db, "main", kKey.data(), kKey.size()), SQLITE_OK);
    return db;
  }
  void close(sqlite3* db) {
    std::erase(open_, db);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  }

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

  /// The content (the reserve left out: its MAC and IV change with every
  /// write) a layer that never saw the file reads at page `index`.
  Bytes freshRead(size_t index) {
    sqlite3* fresh = open();
    filetest::LayerRead r = filetest::readThroughLayer(fresh, index, kPage);
    close(fresh);
    EXPECT_EQ(r.rc, SQLITE_OK);
    return content(r.bytes);
  }

  std::string dir_;
  std::string path_;
  std::vector<sqlite3*> open_;
};

/// Page `index` as the engine would write it: its plain content with some
/// bytes of the cell area changed (the engine never reads it as a tree page).
Bytes changedPage(sqlite3* db, size_t index, uint8_t mark) {
  Bytes page = filetest::readThroughLayer(db, index, kPage).bytes;
  for (size_t i = 400; i < 420; ++i) page[i] = mark;
  return page;
}

int writePage(sqlite3_file* f, size_t index, const Bytes& page) {
  return f->pMethods->xWrite(f, page.data(), static_cast<int>(page.size()), static_cast<sqlite3_int64>(index * kPage));
}

struct Trigger {
  const char* what;
  std::function<void(sqlite3* db, sqlite3_file* f, const std::string& path)> run;
};

TEST_F(CryptHeldWritesTest, HeldPageReadsBackAsWrittenAndReachesTheFileBeforeAnyoneDependsOnIt) {
  const Trigger triggers[] = {
      {"a sync", [](sqlite3*, sqlite3_file* f, const std::string&) { EXPECT_EQ(f->pMethods->xSync(f, SQLITE_SYNC_NORMAL), SQLITE_OK); }},
      {"the size",
       [](sqlite3*, sqlite3_file* f, const std::string&) {
         sqlite3_int64 size = 0;
         EXPECT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
       }},
      {"a lock",
       [](sqlite3*, sqlite3_file* f, const std::string&) {
         EXPECT_EQ(f->pMethods->xLock(f, SQLITE_LOCK_SHARED), SQLITE_OK);
         EXPECT_EQ(f->pMethods->xUnlock(f, SQLITE_LOCK_NONE), SQLITE_OK);
       }},
      {"an unlock", [](sqlite3*, sqlite3_file* f, const std::string&) { EXPECT_EQ(f->pMethods->xUnlock(f, SQLITE_LOCK_NONE), SQLITE_OK); }},
      {"the commit's file control",
       [](sqlite3*, sqlite3_file* f, const std::string&) { f->pMethods->xFileControl(f, SQLITE_FCNTL_SYNC, nullptr); }},
      {"a truncate",
       [](sqlite3*, sqlite3_file* f, const std::string&) {
         sqlite3_int64 size = 0;
         EXPECT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
         EXPECT_EQ(f->pMethods->xTruncate(f, size), SQLITE_OK);
       }},
      {"the journal's deletion",
       [](sqlite3*, sqlite3_file*, const std::string& path) {
         sqlite3_vfs* vfs = sqlite3_vfs_find(kCryptVfsName);
         vfs->xDelete(vfs, (path + "-journal").c_str(), 0);
       }},
      {"the close", [](sqlite3* db, sqlite3_file*, const std::string&) { EXPECT_EQ(sqlite3_close(db), SQLITE_OK); }},
  };
  for (const Trigger& t : triggers) {
    SCOPED_TRACE(t.what);
    std::filesystem::remove(path_);
    makePupils();
    sqlite3* db = open();
    sqlite3_file* f = mainFile(db);
    ASSERT_NE(f, nullptr);
    const size_t index = 4;
    const Bytes before = filetest::pageOnDisk(path_, index, kPage);
    const Bytes page = changedPage(db, index, 0x5C);
    ASSERT_EQ(writePage(f, index, page), SQLITE_OK);
    EXPECT_EQ(filetest::pageOnDisk(path_, index, kPage), before) << "held, not yet written";
    t.run(db, f, path_);
    if (std::string(t.what) == "the close") std::erase(open_, db);
    EXPECT_NE(filetest::pageOnDisk(path_, index, kPage), before);
    EXPECT_EQ(freshRead(index), content(page));
  }
}

TEST_F(CryptHeldWritesTest, HeldPagesAnswerReadsAsWrittenAndAFullHoldIsWritten) {
  makePupils();
  sqlite3* db = open();
  sqlite3_file* f = mainFile(db);
  // The same page written twice while held keeps the second bytes.
  const Bytes first = changedPage(db, 2, 0x11);
  const Bytes second = changedPage(db, 2, 0x22);
  ASSERT_EQ(writePage(f, 2, first), SQLITE_OK);
  ASSERT_EQ(writePage(f, 2, second), SQLITE_OK);
  filetest::LayerRead read = filetest::readThroughLayer(db, 2, kPage);
  EXPECT_EQ(read.rc, SQLITE_OK);
  EXPECT_EQ(content(read.bytes), content(second));
  EXPECT_EQ(freshRead(2), content(second));

  // A whole hold is written without any other call.
  std::vector<Bytes> pages;
  std::vector<Bytes> before;
  for (size_t i = 0; i < kLanePages; ++i) {
    const size_t index = 3 + 2 * i;
    pages.push_back(changedPage(db, index, static_cast<uint8_t>(0x30 + i)));
    before.push_back(filetest::pageOnDisk(path_, index, kPage));
  }
  for (size_t i = 0; i < kLanePages; ++i) ASSERT_EQ(writePage(f, 3 + 2 * i, pages[i]), SQLITE_OK);
  for (size_t i = 0; i < kLanePages; ++i) {
    EXPECT_NE(filetest::pageOnDisk(path_, 3 + 2 * i, kPage), before[i]) << i;
    EXPECT_EQ(freshRead(3 + 2 * i), content(pages[i])) << i;
  }
}

TEST_F(CryptHeldWritesTest, HeldPagePastATruncateLeavesTheFileShort) {
  makePupils();
  sqlite3* db = open();
  sqlite3_file* f = mainFile(db);
  sqlite3_int64 size = 0;
  ASSERT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
  const size_t pages = static_cast<size_t>(size) / kPage;
  // A page past the end, then the file cut two pages shorter.
  ASSERT_EQ(writePage(f, pages + 1, changedPage(db, 3, 0x44)), SQLITE_OK);
  ASSERT_EQ(f->pMethods->xTruncate(f, static_cast<sqlite3_int64>((pages - 2) * kPage)), SQLITE_OK);
  ASSERT_EQ(f->pMethods->xSync(f, SQLITE_SYNC_NORMAL), SQLITE_OK);
  close(db);
  EXPECT_EQ(filetest::readBytes(path_).size(), (pages - 2) * kPage);
}

// ---- A write error injected into the file layer below.

std::atomic<bool> failWrites{false};
dev_t failDevice = 0;
ino_t failInode = 0;
sqlite3_syscall_ptr realPwrite = nullptr;
sqlite3_syscall_ptr realPwrite64 = nullptr;
sqlite3_syscall_ptr realWrite = nullptr;

bool failing(int fd) {
  if (!failWrites.load()) return false;
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_dev == failDevice && st.st_ino == failInode;
}
ssize_t faultyPwrite(int fd, const void* b, size_t n, off_t at) {
  if (failing(fd)) {
    errno = EIO;
    return -1;
  }
  return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(realPwrite)(fd, b, n, at);
}
ssize_t faultyPwrite64(int fd, const void* b, size_t n, off_t at) {
  if (failing(fd)) {
    errno = EIO;
    return -1;
  }
  return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(realPwrite64)(fd, b, n, at);
}
ssize_t faultyWrite(int fd, const void* b, size_t n) {
  if (failing(fd)) {
    errno = EIO;
    return -1;
  }
  return reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(realWrite)(fd, b, n);
}

/// Puts the faulty writes in place of the file layer's system calls while it lives.
struct WriteFault {
  sqlite3_vfs* vfs = sqlite3_vfs_find(kCryptVfsName);
  WriteFault() {
    realPwrite = vfs->xGetSystemCall(vfs, "pwrite");
    realPwrite64 = vfs->xGetSystemCall(vfs, "pwrite64");
    realWrite = vfs->xGetSystemCall(vfs, "write");
    if (realPwrite) vfs->xSetSystemCall(vfs, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(faultyPwrite));
    if (realPwrite64) vfs->xSetSystemCall(vfs, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(faultyPwrite64));
    if (realWrite) vfs->xSetSystemCall(vfs, "write", reinterpret_cast<sqlite3_syscall_ptr>(faultyWrite));
  }
  ~WriteFault() {
    failWrites = false;
    vfs->xSetSystemCall(vfs, nullptr, nullptr);  // every call back to the default
  }
  void arm(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    failDevice = st.st_dev;
    failInode = st.st_ino;
    failWrites = true;
  }
  void disarm() { failWrites = false; }
};

struct FaultRow {
  const char* synchronous;
  bool spill;  ///< fail while the transaction spills pages (a small cache), else at the commit
};

TEST_F(CryptHeldWritesTest, WriteErrorOfAHeldPageReachesTheEngineAndLosesNothing) {
  const FaultRow faults[] = {{"FULL", true}, {"FULL", false}, {"OFF", true}, {"OFF", false}};
  for (const FaultRow& row : faults) {
    SCOPED_TRACE(std::string("synchronous ") + row.synchronous + (row.spill ? ", spilling" : ", at the commit"));
    std::filesystem::remove(path_);
    const std::string rows = makePupils();
    WriteFault fault;
    ASSERT_TRUE(realPwrite != nullptr || realPwrite64 != nullptr || realWrite != nullptr);
    sqlite3* db = open();
    ASSERT_EQ(execSql(db, std::string("PRAGMA synchronous = ") + row.synchronous + ";PRAGMA cache_size = " +
                              (row.spill ? "2" : "1000")),
              SQLITE_OK);
    ASSERT_EQ(execSql(db, "BEGIN; UPDATE pupils SET score = -1 WHERE id = 1"), SQLITE_OK);
    if (row.spill) fault.arm(path_);
    const int change = execSql(db, "UPDATE pupils SET name = name || ' changed', score = score + 1");
    if (!row.spill) {
      ASSERT_EQ(change, SQLITE_OK);
      fault.arm(path_);
    }
    const int commit = change == SQLITE_OK ? execSql(db, "COMMIT") : change;
    EXPECT_NE(commit, SQLITE_OK) << "the failed write reached the engine";
    EXPECT_EQ(commit & 0xFF, SQLITE_IOERR) << commit;
    fault.disarm();
    execSql(db, "ROLLBACK");
    close(db);

    sqlite3* again = open();
    EXPECT_EQ(queryRows(again, kRowsQuery), rows);
    EXPECT_EQ(queryRows(again, "PRAGMA integrity_check"), "ok\n");
    close(again);
  }
}

struct FailedFlush {
  const char* what;
  /// The call that writes the held page out; its result.
  std::function<int(sqlite3_file* f)> flush;
  /// The engine takes this call's failure for a failed write and rolls the transaction back; else (a read, an
  /// unlock) the failure stays for the next write or sync, the calls whose failure it does act on.
  bool takenForAFailedWrite;
};

TEST_F(CryptHeldWritesTest, FailedWriteOfAHeldPageIsReturnedOnceAndNeverLost) {
  const FailedFlush flushes[] = {
      {"a sync", [](sqlite3_file* f) { return f->pMethods->xSync(f, SQLITE_SYNC_NORMAL); }, true},
      {"the commit's file control", [](sqlite3_file* f) { return f->pMethods->xFileControl(f, SQLITE_FCNTL_SYNC, nullptr); },
       true},
      {"a read of the held page",
       [](sqlite3_file* f) {
         Bytes page(kPage);
         return f->pMethods->xRead(f, page.data(), static_cast<int>(kPage), static_cast<sqlite3_int64>(4 * kPage));
       },
       false},
      {"a full hold",
       [](sqlite3_file* f) {
         Bytes page(kPage, 0x33);
         int rc = SQLITE_OK;
         for (size_t i = 1; i < kLanePages && rc == SQLITE_OK; ++i) rc = writePage(f, 10 + i, page);
         return rc;
       },
       true},
      {"an unlock", [](sqlite3_file* f) { return f->pMethods->xUnlock(f, SQLITE_LOCK_NONE); }, false},
  };
  for (const FailedFlush& row : flushes) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(path_);
    makePupils();
    WriteFault fault;
    sqlite3* db = open();
    sqlite3_file* f = mainFile(db);
    const Bytes before = content(filetest::readThroughLayer(db, 4, kPage).bytes);
    ASSERT_EQ(writePage(f, 4, changedPage(db, 4, 0x6D)), SQLITE_OK);
    fault.arm(path_);
    const int rc = row.flush(f);
    EXPECT_EQ(rc & 0xFF, SQLITE_IOERR) << rc;
    fault.disarm();
    // The size and a hint never report it: the engine would not act on it there.
    sqlite3_int64 size = 0;
    EXPECT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
    EXPECT_EQ(f->pMethods->xFileControl(f, SQLITE_FCNTL_SIZE_HINT, &size), SQLITE_OK);
    if (!row.takenForAFailedWrite) {
      Bytes page(kPage);
      EXPECT_EQ(f->pMethods->xRead(f, page.data(), static_cast<int>(kPage), 0) & 0xFF, SQLITE_IOERR)
          << "no read answers from the file while a written page is lost";
      const int next = f->pMethods->xSync(f, SQLITE_SYNC_NORMAL);
      EXPECT_EQ(next & 0xFF, SQLITE_IOERR) << "kept for the next sync: " << next;
    }
    EXPECT_EQ(f->pMethods->xSync(f, SQLITE_SYNC_NORMAL), SQLITE_OK) << "returned once; the failed page is not tried again";
    EXPECT_EQ(freshRead(4), before);
  }
}

}  // namespace
}  // namespace qz::storage::sql::crypt::heldtest
