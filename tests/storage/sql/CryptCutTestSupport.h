#pragma once
// Commits of encrypted files stopped at one file event: the machine cut there
// (the files copied as they are, nothing later reaching them) or the event
// failing while the process goes on. Each event of an operation, from its
// first write to its journal's deletion, is a case; the files are then
// opened again under the key, decrypted by the python reader written from
// the page format and read by Debian's sqlite3 shell. Every case must give
// the old file or the new one, whole, never a mix.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/sql/SqlFileTestSupport.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/crypt/internal/CryptTesting.h"

namespace qz::storage::sql::crypt::cuttest {

using filetest::execSql;
using filetest::queryRows;
using filetest::runCommand;
using filetest::shellQuote;

inline const std::string kOldKey = "cut commits key!";
inline const std::string kNewKey = "the re-key's key";
inline const std::string kWrongKey = "not the right one";
inline const char* kRowsQuery = "SELECT id, name, hex(data), score FROM pupils ORDER BY id";

inline std::string hexOf(const std::string& key) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : key.substr(0, 16)) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

/// One operation on a file of several dozen pages.
struct Operation {
  const char* name;
  int pageSize;      ///< the file's page size before
  const char* sql;   ///< run on the file; null: a re-key to kNewKey
  bool smallHeap;    ///< under a soft heap limit that makes the engine spill pages early
};

/// What a file reads as: its rows, integrity check and page size, under one key.
struct FileState {
  std::string rows;
  int pageSize = 0;
  std::string key;
  std::string text() const { return rows + "ok\n" + std::to_string(pageSize) + "\n"; }
};

class CryptCutTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(registerCryptVfs(), SQLITE_OK);
    dir_ = filetest::freshFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { setFaultPlanForTesting(nullptr); }

  /// Opens `path` through the layer under `key`.
  static sqlite3* open(const std::string& path, const std::string& key) {
    setDatabaseKey(path, key.data(), key.size());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kCryptVfsName), SQLITE_OK);
    EXPECT_EQ(keyDatabase(db, "main", key.data(), key.size()), SQLITE_OK);
    return db;
  }
  static void close(sqlite3* db, const std::string& path) {
    sqlite3_close(db);
    forgetDatabaseKey(path);
  }
  static std::string read(sqlite3* db) {
    return queryRows(db, kRowsQuery) + queryRows(db, "PRAGMA integrity_check") + queryRows(db, "PRAGMA page_size");
  }

  /// The file before: text, blobs, numbers and an index over pages of `pageSize` bytes.
  FileState makeOld(const std::string& path, int pageSize) {
    sqlite3* db = open(path, kOldKey);
    EXPECT_EQ(execSql(db, "PRAGMA page_size = " + std::to_string(pageSize) +
                              "; CREATE TABLE pupils(id INTEGER PRIMARY KEY, name TEXT, data BLOB, score REAL);"
                              "CREATE INDEX pupils_name ON pupils(name);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 240) "
                              "INSERT INTO pupils SELECT i, 'pupil ' || i || ' ' || printf('%.60c', 'x'), "
                              "x'00ff10' || zeroblob(i % 40), i * 1.5 FROM n"),
              SQLITE_OK);
    FileState s{queryRows(db, kRowsQuery), pageSize, kOldKey};
    close(db, path);
    return s;
  }

  /// Runs `op` on the file at `path`; the engine's result.
  static int run(const Operation& op, const std::string& path) {
    sqlite3* db = open(path, kOldKey);
    const sqlite3_int64 soft = sqlite3_soft_heap_limit64(-1);
    if (op.smallHeap) sqlite3_soft_heap_limit64(sqlite3_memory_used() + (1 << 14));
    const int rc = op.sql != nullptr ? execSql(db, op.sql) : rekeyDatabase(db, kNewKey.data(), kNewKey.size());
    sqlite3_soft_heap_limit64(soft);
    close(db, path);
    return rc;
  }

  /// The python reader's plain copy of `path` under `key`, read by the shell.
  static std::string decryptedRead(const std::string& path, const std::string& key) {
    const std::string plain = path + ".plain";
    auto out = runCommand(std::string(QZ_DEBIAN_PYTHON) + " " + QZ_SQL_TESTS_DIR + "/decrypt_database.py " +
                          shellQuote(path) + " " + shellQuote(plain) + " " + hexOf(key));
    if (out.status != 0) return "python reader: " + out.output;
    auto cli = runCommand("sqlite3 -batch " + shellQuote(plain) + " " +
                          shellQuote(std::string(kRowsQuery) + "; PRAGMA integrity_check; PRAGMA page_size"));
    return cli.status == 0 ? cli.output : "shell: " + cli.output;
  }

  /// Opens the files a stopped commit left at `path` (and its journal) and
  /// checks they read as `before` or `after`, whole, through the layer on
  /// two connections, the python reader and the shell; a wrong key fails
  /// and leaves the journal as it was. Returns which ("old", "new") or what
  /// went wrong.
  static std::string judge(const std::string& path, const FileState& before, const FileState& after) {
    const std::string journal = path + "-journal";
    // A journal whose header the engine has not finished (zeros) is not hot: the engine leaves it be.
    auto isHot = [&] {
      const auto bytes = filetest::readBytes(journal);
      return !bytes.empty() && bytes[0] != 0;
    };
    const bool hot = isHot();
    const auto journalBytes = hot ? filetest::readBytes(journal) : std::vector<uint8_t>{};
    sqlite3* wrong = open(path, kWrongKey);
    const std::string refused = queryRows(wrong, "SELECT count(*) FROM pupils");
    close(wrong, path);
    if (refused.rfind("error", 0) != 0) return "a wrong key read " + refused;
    if (hot && filetest::readBytes(journal) != journalBytes) return "a wrong key changed the journal";

    std::string seen;
    for (const FileState* state : {&before, &after}) {
      sqlite3* db = open(path, state->key);
      seen = read(db);
      close(db, path);
      if (seen != state->text()) continue;
      // The journal is played back and gone; a second connection, python and the shell agree.
      if (isHot()) return "the journal stays hot after a read";
      db = open(path, state->key);
      const std::string again = read(db);
      close(db, path);
      if (again != seen) return "a second connection read " + again;
      const std::string decrypted = decryptedRead(path, state->key);
      if (decrypted != seen) return decrypted;
      return state == &before ? "old" : "new";
    }
    return "neither state: " + seen.substr(0, 200);
  }

  std::string dir_;
};

}  // namespace qz::storage::sql::crypt::cuttest
