// An encrypted database that a stopped commit left with its hot journal,
// opened as scripts open it: a wrong key fails with the wrong key's error and
// leaves the journal as it was; the right key plays it back to the old rows,
// which python's reader written from the page format decrypts and the
// sqlite3 tool reads.
#include <filesystem>
#include <sqlite3.h>

#include "storage/sql/SqlScriptFixture.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/crypt/internal/CryptTesting.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {
namespace {

using test::sqlShell;
using test::SqlScriptTest;
namespace crypt = storage::sql::crypt;

/// The 16 key bytes fill, fill + 1, ...
std::string keyBytes(char fill) {
  std::string k;
  for (int i = 0; i < 16; ++i) k += char(fill + i);
  return k;
}

/// Runs `sql` on the file at `path` through the layer under `key`; the engine's result.
int runKeyed(const std::string& path, const std::string& key, const char* sql) {
  crypt::setDatabaseKey(path, key.data(), key.size());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, crypt::kCryptVfsName);
  if (rc == SQLITE_OK) rc = crypt::keyDatabase(db, "main", key.data(), key.size());
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  crypt::forgetDatabaseKey(path);
  return rc;
}

class SqlEncryptedHotJournalTest : public SqlScriptTest {
 protected:
  ScriptValue key(char fill) {
    ByteArrayObject* b = ByteArrayClass::newByteArray(top);
    b->core().setLength(16);
    for (uint32_t i = 0; i < 16; ++i) b->core().contents()[i] = uint8_t(fill + i);
    return objectToValue(b);
  }
  void open(ScriptValue conn, const std::string& path, ScriptValue k) {
    call(conn, "open", {file(path), s("update"), kFalseValue, intToValue(1024), k});
  }
};

TEST_F(SqlEncryptedHotJournalTest, WrongKeyFailsAsWithoutAJournalAndTheRightOneRollsBack) {
  inApplication([&] {
    const std::string folder = root_ + "/hot";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/notes.db";
    const std::string k = keyBytes('a');
    ASSERT_EQ(runKeyed(path, k,
                       "PRAGMA page_size = 1024; CREATE TABLE notes(n INTEGER PRIMARY KEY, body TEXT);"
                       "WITH RECURSIVE i(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM i WHERE v < 200) "
                       "INSERT INTO notes SELECT v, printf('note %d %.80c', v, 'x') FROM i"),
              SQLITE_OK);

    // The update's events, then the same update cut at its first write of the database file: the file holds
    // new pages among old ones and the journal is hot.
    const char* update = "UPDATE notes SET body = 'changed ' || n";
    const std::string original = folder + "/original.db";
    std::filesystem::copy_file(path, original);
    crypt::FaultPlan count;
    count.path = path;
    crypt::setFaultPlanForTesting(&count);
    ASSERT_EQ(runKeyed(path, k, update), SQLITE_OK);
    crypt::setFaultPlanForTesting(nullptr);
    uint64_t firstWrite = 0;
    for (size_t i = 0; i < count.events.size() && firstWrite == 0; ++i) {
      if (!count.events[i].journal && count.events[i].kind == crypt::FileEventKind::Write) firstWrite = i + 1;
    }
    ASSERT_NE(firstWrite, 0u);
    std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(path + "-journal");
    crypt::FaultPlan cut;
    cut.path = path;
    cut.action = crypt::FaultPlan::Action::Cut;
    cut.at = firstWrite + 2;
    cut.copyTo = folder + "/cut";
    crypt::setFaultPlanForTesting(&cut);
    EXPECT_NE(runKeyed(path, k, update), SQLITE_OK);
    crypt::setFaultPlanForTesting(nullptr);
    ASSERT_TRUE(cut.fired);
    const std::string left = folder + "/cut/notes.db";
    const std::string journal = left + "-journal";
    ASSERT_TRUE(std::filesystem::exists(journal));
    const std::string journalBytes = sqlShell("od -An -tx1 '" + journal + "' | md5sum");

    ScriptValue wrong = connection();
    EXPECT_EQ(sqlError([&] { open(wrong, left, key('z')); }), "3138 open -1 file is not a database");
    EXPECT_EQ(get(wrong, "connected"), kFalseValue);
    EXPECT_EQ(sqlShell("od -An -tx1 '" + journal + "' | md5sum"), journalBytes) << "the journal stays as it was";

    ScriptValue right = connection();
    open(right, left, key('a'));
    ScriptValue rows = run(right, "select count(*) as c, sum(body like 'changed%') as changed from notes");
    EXPECT_EQ(text(get(valueObject(rows)->getByIndex(0), "c")), "200");
    EXPECT_EQ(text(get(valueObject(rows)->getByIndex(0), "changed")), "0");
    call(right, "close");

    const std::string plain = left + ".plain";
    std::string hex;
    for (unsigned char c : k) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    EXPECT_EQ(sqlShell(std::string(QZ_DEBIAN_PYTHON) + " " + QZ_SQL_TESTS_DIR + "/decrypt_database.py '" + left +
                       "' '" + plain + "' " + hex + " 2>&1; echo $?"),
              "0");
    EXPECT_EQ(sqlShell("sqlite3 '" + plain + "' 'pragma integrity_check; select count(*), max(body) from notes'"),
              "ok\n200|note 99 " + std::string(80, 'x'));
  });
}

}  // namespace
}  // namespace qz
