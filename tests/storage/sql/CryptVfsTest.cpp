// Encrypted database files end to end: the engine writes through the page
// encryption layer, a python reader written from the page format decrypts
// the file and Debian's sqlite3 shell reads it; wrong keys, damaged pages,
// re-keying, a writer killed inside a transaction, the key registry.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/sql/SqlFileTestSupport.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/crypt/internal/CryptTesting.h"

namespace qz::storage::sql::crypt {
namespace {

using filetest::execSql;
using filetest::queryRows;
using filetest::runCommand;
using filetest::shellQuote;

const std::string kKeyHex = "00112233445566778899aabbccddeeff";
const std::string kKey = std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
const std::string kOtherKey = "another key 1234";
const char* kRowsQuery = "SELECT id, name, hex(data), score FROM pupils ORDER BY id";

class CryptVfsTest : public testing::Test {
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

  /// Opens `path` through the layer with `key` (none: no key registered).
  sqlite3* open(const std::string& path, const std::string& key, int* keyResult = nullptr) {
    if (!key.empty()) setDatabaseKey(path, key.data(), key.size());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kCryptVfsName), SQLITE_OK);
    open_.push_back(db);
    int rc = key.empty() ? SQLITE_OK : keyDatabase(db, "main", key.data(), key.size());
    if (keyResult != nullptr) *keyResult = rc;
    return db;
  }
  void close(sqlite3* db) {
    std::erase(open_, db);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  }

  /// A database of a few dozen 1024-byte pages: text, blobs, numbers, an index.
  /// `reserve`: the bytes a file without a key keeps at the end of each page, as the encryption does.
  std::string makePupils(const std::string& path, const std::string& key, int reserve = 0) {
    sqlite3* db = open(path, key);
    if (reserve != 0) {
      EXPECT_EQ(sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve), SQLITE_OK);
    }
    EXPECT_EQ(execSql(db, "PRAGMA page_size = 1024; PRAGMA user_version = 5100103;"
                          "CREATE TABLE pupils(id INTEGER PRIMARY KEY, name TEXT, data BLOB, score REAL);"
                          "CREATE INDEX pupils_name ON pupils(name);"),
              SQLITE_OK);
    EXPECT_EQ(execSql(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                          "INSERT INTO pupils SELECT i, 'pupil ' || i || ' ' || printf('%.60c', 'x'), "
                          "randomblob(0) || zeroblob(0) || x'00ff10' || i, i * 1.5 FROM n"),
              SQLITE_OK);
    std::string rows = queryRows(db, kRowsQuery);
    close(db);
    return rows;
  }

  filetest::CommandResult decrypt(const std::string& in, const std::string& out, const std::string& keyHex) {
    return runCommand(std::string(QZ_DEBIAN_PYTHON) + " " + QZ_SQL_TESTS_DIR + "/decrypt_database.py " +
                      shellQuote(in) + " " + shellQuote(out) + " " + keyHex);
  }
  filetest::CommandResult shell(const std::string& file, const std::string& sql) {
    return runCommand("sqlite3 -batch " + shellQuote(file) + " " + shellQuote(sql));
  }

  std::string dir_;
  std::string path_;
  std::vector<sqlite3*> open_;
};

TEST_F(CryptVfsTest, FileKeepsPlainHeaderBytesAndReadsBackUnderItsKey) {
  const std::string rows = makePupils(path_, kKey);
  auto bytes = filetest::readBytes(path_);
  ASSERT_GT(bytes.size(), 20u * 1024);
  ASSERT_EQ(bytes.size() % 1024, 0u);
  EXPECT_NE(0, std::memcmp(bytes.data(), "SQLite format 3", 16)) << "the first 16 bytes are encrypted";
  EXPECT_EQ(bytes[16], 0x04);
  EXPECT_EQ(bytes[17], 0x00);
  EXPECT_EQ(bytes[18], 1);
  EXPECT_EQ(bytes[19], 1);
  EXPECT_EQ(bytes[20], 32);
  EXPECT_EQ(bytes[21], 64);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("pupil 17"), std::string::npos);

  sqlite3* db = open(path_, kKey);
  EXPECT_TRUE(isEncrypted(db));
  EXPECT_EQ(queryRows(db, kRowsQuery), rows);
  EXPECT_EQ(queryRows(db, "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(queryRows(db, "PRAGMA user_version"), "5100103\n");
  EXPECT_TRUE(fileIsEncrypted(path_));
}

TEST_F(CryptVfsTest, WrongOrMissingKeyFailsAtTheFirstSchemaRead) {
  makePupils(path_, kKey);
  sqlite3* wrong = open(path_, kOtherKey);
  EXPECT_EQ(queryRows(wrong, "SELECT count(*) FROM sqlite_master"), "error 26");
  close(wrong);
  forgetDatabaseKey(path_);
  sqlite3* none = open(path_, "");
  EXPECT_EQ(queryRows(none, "SELECT count(*) FROM sqlite_master"), "error 26");
  close(none);
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(queryRows(plain, "SELECT count(*) FROM sqlite_master"), "error 26");
  sqlite3_close(plain);
}

TEST_F(CryptVfsTest, AnotherKeyOnAnOpenFileReadsNothingAlreadyDecrypted) {
  const std::string rows = makePupils(path_, kKey);
  sqlite3* db = open(path_, kKey);
  ASSERT_EQ(queryRows(db, kRowsQuery), rows);
  ASSERT_EQ(keyDatabase(db, "main", kOtherKey.data(), kOtherKey.size()), SQLITE_OK);
  EXPECT_EQ(queryRows(db, "SELECT count(*) FROM pupils").rfind("error", 0), 0u);
  ASSERT_EQ(keyDatabase(db, "main", kKey.data(), kKey.size()), SQLITE_OK);
  EXPECT_EQ(queryRows(db, kRowsQuery), rows);
}

TEST_F(CryptVfsTest, TwoConnectionsShareTheFileAndAWrongKeyHarmsOnlyItsOwn) {
  const std::string rows = makePupils(path_, kKey);
  sqlite3* writer = open(path_, kKey);
  sqlite3* reader = open(path_, kKey);
  ASSERT_EQ(execSql(writer, "BEGIN; INSERT INTO pupils(id, name) VALUES (1000, 'late')"), SQLITE_OK);
  EXPECT_EQ(queryRows(reader, "SELECT count(*) FROM pupils"), "300\n");
  ASSERT_EQ(execSql(writer, "COMMIT"), SQLITE_OK);
  EXPECT_EQ(queryRows(reader, "SELECT name FROM pupils WHERE id = 1000"), "late\n");
  // A third connection with another key fails on its own reads only.
  sqlite3* wrong = open(path_, kOtherKey);
  EXPECT_EQ(queryRows(wrong, "SELECT count(*) FROM pupils").rfind("error", 0), 0u);
  ASSERT_EQ(execSql(writer, "DELETE FROM pupils WHERE id = 1000"), SQLITE_OK);
  EXPECT_EQ(queryRows(reader, kRowsQuery), rows);
  EXPECT_EQ(queryRows(writer, "PRAGMA integrity_check"), "ok\n");
}

TEST_F(CryptVfsTest, ShortKeyActsAsItsCyclicRepetition) {
  const std::string five = "ab\x01\xfe\x05";
  const std::string rows = makePupils(path_, five);
  sqlite3* db = open(path_, "ab\x01\xfe\x05" "ab\x01\xfe\x05" "ab\x01\xfe\x05" "a");
  EXPECT_EQ(queryRows(db, kRowsQuery), rows);
  auto out = decrypt(path_, dir_ + "/plain.db", "6162" "01fe05");
  EXPECT_EQ(out.status, 0) << out.output;
}

TEST_F(CryptVfsTest, PythonReaderDecryptsAndTheShellReadsSchemaAndValues) {
  const std::string rows = makePupils(path_, kKey);
  const std::string plain = dir_ + "/plain.db";
  auto out = decrypt(path_, plain, kKeyHex);
  ASSERT_EQ(out.status, 0) << out.output;
  auto cli = shell(plain, kRowsQuery);
  ASSERT_EQ(cli.status, 0) << cli.output;
  EXPECT_EQ(cli.output, rows);
  cli = shell(plain, "SELECT type, name FROM sqlite_master ORDER BY name; PRAGMA integrity_check; PRAGMA user_version");
  EXPECT_EQ(cli.output, "table|pupils\nindex|pupils_name\nok\n5100103\n");

  auto wrong = decrypt(path_, dir_ + "/wrong.db", "0011223344556677");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.output.find("page 1 fails authentication"), std::string::npos) << wrong.output;
}

TEST_F(CryptVfsTest, PageSizesFromSmallestToLargestRoundTrip) {
  for (int pageSize : {512, 4096, 65536}) {
    const std::string path = dir_ + "/size" + std::to_string(pageSize) + ".db";
    sqlite3* db = open(path, kKey);
    ASSERT_EQ(execSql(db, "PRAGMA page_size = " + std::to_string(pageSize) +
                              "; CREATE TABLE t(v); INSERT INTO t VALUES ('page size " + std::to_string(pageSize) + "')"),
              SQLITE_OK);
    close(db);
    auto out = decrypt(path, path + ".plain", kKeyHex);
    ASSERT_EQ(out.status, 0) << pageSize << ": " << out.output;
    EXPECT_EQ(shell(path + ".plain", "SELECT v FROM t; PRAGMA page_size").output,
              "page size " + std::to_string(pageSize) + "\n" + std::to_string(pageSize) + "\n");
    forgetDatabaseKey(path);
  }
}

TEST_F(CryptVfsTest, VacuumToAnotherPageSizeKeepsTheFileEncrypted) {
  // A small soft heap limit makes the engine spill pages of the new size
  // before page 1, whose header is the only place the new size shows.
  struct Case {
    int pageSize;
    bool smallHeap;
  };
  for (const Case c : {Case{4096, false}, Case{4096, true}, Case{512, true}, Case{2048, true}, Case{1024, true}}) {
    const std::string label = std::to_string(c.pageSize) + (c.smallHeap ? " small heap" : "");
    const std::string path = dir_ + "/vacuum-" + std::to_string(c.pageSize) + (c.smallHeap ? "-small" : "") + ".db";
    const std::string rows = makePupils(path, kKey);
    sqlite3* db = open(path, kKey);
    const sqlite3_int64 soft = sqlite3_soft_heap_limit64(-1);
    if (c.smallHeap) sqlite3_soft_heap_limit64(sqlite3_memory_used() + (1 << 14));
    const int vacuumed = execSql(db, "PRAGMA page_size = " + std::to_string(c.pageSize) + "; VACUUM");
    sqlite3_soft_heap_limit64(soft);
    ASSERT_EQ(vacuumed, SQLITE_OK) << label;
    EXPECT_EQ(queryRows(db, "PRAGMA page_size"), std::to_string(c.pageSize) + "\n") << label;
    EXPECT_EQ(queryRows(db, kRowsQuery), rows) << label;
    close(db);
    db = open(path, kKey);
    EXPECT_EQ(queryRows(db, kRowsQuery) + queryRows(db, "PRAGMA integrity_check"), rows + "ok\n") << label;
    close(db);
    forgetDatabaseKey(path);
    auto out = decrypt(path, path + ".plain", kKeyHex);
    ASSERT_EQ(out.status, 0) << label << ": " << out.output;
    EXPECT_EQ(shell(path + ".plain", std::string(kRowsQuery) + "; PRAGMA page_size").output,
              rows + std::to_string(c.pageSize) + "\n")
        << label;
  }
}

TEST_F(CryptVfsTest, VacuumThatRunsOutOfMemoryLeavesOneWholeFile) {
  // Out of memory at some point of the vacuum: the file is either the old one
  // or the new one, whole, under the key.
  // Every file the vacuums leave goes to one run of the python reader and one of the shell.
  std::string command = std::string(QZ_DEBIAN_PYTHON) + " " + QZ_SQL_TESTS_DIR + "/decrypt_database.py";
  std::string script = ".bail off\n";
  std::vector<std::pair<std::string, std::string>> expected;
  for (sqlite3_int64 room = 92 << 10; room <= 112 << 10; room += 2 << 10) {
    const std::string label = std::to_string(room);
    const std::string path = dir_ + "/nomem-" + label + ".db";
    const std::string rows = makePupils(path, kKey);
    sqlite3* db = open(path, kKey);
    const sqlite3_int64 soft = sqlite3_soft_heap_limit64(-1);
    const sqlite3_int64 hard = sqlite3_hard_heap_limit64(-1);
    sqlite3_hard_heap_limit64(sqlite3_memory_used() + room);
    sqlite3_soft_heap_limit64(sqlite3_memory_used() + (1 << 14));
    const int vacuumed = execSql(db, "PRAGMA page_size = 4096; VACUUM");
    sqlite3_hard_heap_limit64(hard);
    sqlite3_soft_heap_limit64(soft);
    const std::string size = vacuumed == SQLITE_OK ? "4096" : "1024";
    close(db);
    db = open(path, kKey);
    EXPECT_EQ(queryRows(db, kRowsQuery) + queryRows(db, "PRAGMA integrity_check") + queryRows(db, "PRAGMA page_size"),
              rows + "ok\n" + size + "\n")
        << label << " vacuum " << vacuumed;
    close(db);
    forgetDatabaseKey(path);
    command += " " + shellQuote(path) + " " + shellQuote(path + ".plain") + " " + kKeyHex;
    script += ".print \"== " + path + "\"\n.open \"" + path + ".plain\"\n" + kRowsQuery + ";\nPRAGMA page_size;\n";
    expected.emplace_back(path, rows + size + "\n");
  }
  auto out = runCommand(command);
  ASSERT_EQ(out.status, 0) << out.output;
  filetest::writeBytes(dir_ + "/read.sql", std::vector<uint8_t>(script.begin(), script.end()));
  out = runCommand("sqlite3 -batch -init /dev/null :memory: < " + shellQuote(dir_ + "/read.sql"));
  for (const auto& [path, text] : expected) {
    const std::string marker = "== " + path + "\n";
    const auto from = out.output.find(marker);
    ASSERT_NE(from, std::string::npos) << path << "\n" << out.output.substr(0, 2000);
    const auto next = out.output.find("\n== ", from);
    const auto start = from + marker.size();
    EXPECT_EQ(out.output.substr(start, next == std::string::npos ? std::string::npos : next + 1 - start), text) << path;
  }
}

TEST_F(CryptVfsTest, FlippedByteInAnyPageFailsAuthentication) {
  const std::string rows = makePupils(path_, kKey);
  const auto original = filetest::readBytes(path_);
  const size_t pages = original.size() / 1024;
  // Each damaged file apart, all given to one run of the python reader, which reports each in turn.
  std::string command = std::string(QZ_DEBIAN_PYTHON) + " " + QZ_SQL_TESTS_DIR + "/decrypt_database.py";
  std::vector<std::pair<std::string, size_t>> flipped;
  for (size_t page = 0; page < pages; page += 8) {
    for (size_t at : {size_t{3}, size_t{991}, size_t{1000}, size_t{1020}}) {
      auto damaged = original;
      damaged[page * 1024 + at] ^= 0x01;
      const std::string path = dir_ + "/flipped-" + std::to_string(page + 1) + "-" + std::to_string(at) + ".db";
      filetest::writeBytes(path, damaged);
      command += " " + shellQuote(path) + " " + shellQuote(path + ".plain") + " " + kKeyHex;
      flipped.emplace_back(path, page + 1);
    }
  }
  ASSERT_GT(flipped.size(), 1u);
  const auto out = runCommand(command);
  EXPECT_EQ(out.status, 2) << out.output;
  for (const auto& [path, page] : flipped) {
    // Its reason comes on the line before its status.
    const std::string expected = "page " + std::to_string(page) + " fails authentication\n" + path + ": 2\n";
    EXPECT_NE(out.output.find(expected), std::string::npos) << path << "\n" << out.output.substr(0, 2000);
  }
  for (size_t page = 0; page < pages; page += 8) {
    // The runtime never hands the damaged page's content on as good.
    auto damaged = original;
    damaged[page * 1024 + 500] ^= 0x01;
    filetest::writeBytes(path_, damaged);
    sqlite3* db = open(path_, kKey);
    std::string read = queryRows(db, kRowsQuery) + queryRows(db, "PRAGMA integrity_check");
    EXPECT_NE(read, rows + "ok\n") << "page " << page + 1;
    close(db);
  }
}

TEST_F(CryptVfsTest, RewritingTheSamePageGivesNewBytesThatReadBack) {
  makePupils(path_, kKey);
  const auto before = filetest::readBytes(path_);
  ASSERT_EQ(decrypt(path_, dir_ + "/before.db", kKeyHex).status, 0);
  sqlite3* db = open(path_, kKey);
  ASSERT_EQ(execSql(db, "UPDATE pupils SET score = score + 1 WHERE id = 1"), SQLITE_OK);
  ASSERT_EQ(execSql(db, "UPDATE pupils SET score = score - 1 WHERE id = 1"), SQLITE_OK);
  close(db);
  const auto after = filetest::readBytes(path_);
  ASSERT_EQ(decrypt(path_, dir_ + "/after.db", kKeyHex).status, 0);
  const auto plainBefore = filetest::readBytes(dir_ + "/before.db");
  const auto plainAfter = filetest::readBytes(dir_ + "/after.db");
  ASSERT_EQ(before.size(), after.size());
  ASSERT_EQ(plainBefore.size(), plainAfter.size());
  // Pages 2 and later whose plain content came back the same but whose bytes
  // on disk differ: the row's page, written twice with new IVs.
  size_t samePlainNewBytes = 0;
  for (size_t p = 1; p < before.size() / 1024; ++p) {
    const bool plainSame = std::memcmp(plainBefore.data() + p * 1024, plainAfter.data() + p * 1024, 1024) == 0;
    const bool bytesSame = std::memcmp(before.data() + p * 1024, after.data() + p * 1024, 1024) == 0;
    if (plainSame && !bytesSame) ++samePlainNewBytes;
  }
  EXPECT_GE(samePlainNewBytes, 1u);
}

TEST_F(CryptVfsTest, WriterKilledInsideATransactionRollsBackUnderTheKey) {
  const std::string rows = makePupils(path_, kKey);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A small cache makes the engine write changed pages before the commit.
    sqlite3* db = open(path_, kKey);
    execSql(db, "PRAGMA cache_size = 2; BEGIN; DELETE FROM pupils WHERE id % 3 = 0;"
                "UPDATE pupils SET name = 'changed' || id; INSERT INTO pupils(name) VALUES (printf('%.3000c', 'y'));");
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string journal = path_ + "-journal";
  ASSERT_TRUE(std::filesystem::exists(journal));
  auto journalBytes = filetest::readBytes(journal);
  std::string journalText(journalBytes.begin(), journalBytes.end());
  EXPECT_EQ(journalText.find("pupil 1"), std::string::npos) << "journalled pages are encrypted";
  // The file holds changed pages: the shell cannot roll it back.
  EXPECT_NE(decrypt(path_, dir_ + "/torn.db", kKeyHex).status, 3);

  // A wrong key neither reads nor plays the journal back; the journal stays.
  sqlite3* wrong = open(path_, kOtherKey);
  EXPECT_EQ(queryRows(wrong, "SELECT count(*) FROM pupils"), "error 26") << "a wrong key's error, as without a journal";
  close(wrong);
  EXPECT_EQ(filetest::readBytes(journal), journalBytes);

  sqlite3* db = open(path_, kKey);
  EXPECT_EQ(queryRows(db, kRowsQuery), rows);
  EXPECT_EQ(queryRows(db, "PRAGMA integrity_check"), "ok\n");
  close(db);
  EXPECT_FALSE(std::filesystem::exists(journal));
  auto out = decrypt(path_, dir_ + "/plain.db", kKeyHex);
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(shell(dir_ + "/plain.db", kRowsQuery).output, rows);
}

// A journal kept between transactions and written without syncs has no record count: the engine plays it to the
// end of the file, where the bytes of an earlier, longer journal of another page size remain. A commit cut after
// some of its database writes must still roll back under the key, as the engine rolls back a plain file.
TEST_F(CryptVfsTest, JournalPlayedToItsEndStopsAtStaleBytesOfAnotherPageSize) {
  const std::string live = dir_ + "/live.db";
  sqlite3* db = open(live, kKey);
  const char* setup = "PRAGMA journal_mode = PERSIST; PRAGMA synchronous = OFF;";
  ASSERT_EQ(execSql(db, std::string(setup) + "PRAGMA page_size = 4096; CREATE TABLE pupils(id INTEGER PRIMARY KEY, "
                                             "name TEXT, data BLOB, score REAL);"
                                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                             "INSERT INTO pupils SELECT i, printf('pupil %d %.80c', i, 'x'), x'00', i FROM n;"
                                             "UPDATE pupils SET name = name || ' again'"),
            SQLITE_OK);
  // The vacuum journals every old page of 4096 bytes: the journal file stays that long.
  ASSERT_EQ(execSql(db, "PRAGMA page_size = 1024; VACUUM"), SQLITE_OK);
  const std::string rows = queryRows(db, kRowsQuery);
  close(db);
  const auto original = filetest::readBytes(live);
  const auto staleJournal = filetest::readBytes(live + "-journal");
  ASSERT_GT(staleJournal.size(), 8u * 4096);

  const char* change = "PRAGMA journal_mode = PERSIST; PRAGMA synchronous = OFF; UPDATE pupils SET score = -score WHERE id <= 40";
  FaultPlan count;
  count.path = live;
  setFaultPlanForTesting(&count);
  db = open(live, kKey);
  ASSERT_EQ(execSql(db, change), SQLITE_OK);
  close(db);
  setFaultPlanForTesting(nullptr);
  size_t firstWrite = 0;
  for (size_t i = 0; i < count.events.size() && firstWrite == 0; ++i) {
    if (!count.events[i].journal && count.events[i].kind == FileEventKind::Write) firstWrite = i + 1;
  }
  ASSERT_NE(firstWrite, 0u);

  filetest::writeBytes(live, original);
  filetest::writeBytes(live + "-journal", staleJournal);
  FaultPlan cut;
  cut.path = live;
  cut.action = FaultPlan::Action::Cut;
  cut.at = firstWrite + 3;
  cut.copyTo = dir_ + "/cut";
  setFaultPlanForTesting(&cut);
  db = open(live, kKey);
  EXPECT_NE(execSql(db, change), SQLITE_OK);
  close(db);
  setFaultPlanForTesting(nullptr);
  ASSERT_TRUE(cut.fired);
  forgetDatabaseKey(live);

  path_ = dir_ + "/cut/live.db";
  const auto journal = filetest::readBytes(path_ + "-journal");
  ASSERT_EQ(journal.size(), staleJournal.size()) << "the journal keeps the earlier one's bytes past its records";
  ASSERT_EQ(std::vector<uint8_t>(journal.begin() + 8, journal.begin() + 12), std::vector<uint8_t>(4, 0xFF))
      << "no record count";
  sqlite3* wrong = open(path_, kOtherKey);
  EXPECT_EQ(queryRows(wrong, "SELECT count(*) FROM pupils"), "error 26");
  close(wrong);
  sqlite3* back = open(path_, kKey);
  EXPECT_EQ(queryRows(back, kRowsQuery) + queryRows(back, "PRAGMA integrity_check") +
                queryRows(back, "PRAGMA page_size"),
            rows + "ok\n1024\n");
  close(back);
  auto out = decrypt(path_, dir_ + "/plain.db", kKeyHex);
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(shell(dir_ + "/plain.db", std::string(kRowsQuery) + "; PRAGMA integrity_check").output, rows + "ok\n");
}

// A journal without a record count whose image in the middle is damaged: the
// engine ends a plain file's playback at the first record whose checksum
// fails, leaving the pages of the records after it as they were. The keyed
// file, under the same damage, plays back the same records and reads the same
// as a plain file of the same layout (32 bytes kept at each page's end) that
// the engine alone rolls back.
TEST_F(CryptVfsTest, DamagedImageInAJournalWithoutACountEndsThePlaybackAsInAPlainFile) {
  const char* change = "PRAGMA synchronous = OFF; UPDATE pupils SET score = -score, name = 'renamed ' || id";
  // The rows without the random byte each file's blobs begin with.
  const std::string query = "SELECT id, name, substr(hex(data), 3), score FROM pupils ORDER BY id";
  std::string seen[2];
  for (int keyed = 0; keyed < 2; ++keyed) {
    const std::string key = keyed != 0 ? kKey : "";
    const std::string live = dir_ + (keyed != 0 ? "/keyed.db" : "/plain.db");
    makePupils(live, key, 32);
    sqlite3* before = open(live, key);
    const std::string rows = queryRows(before, query);
    close(before);
    const auto original = filetest::readBytes(live);
    // The cut comes at the journal's deletion: every database write done, the journal whole.
    FaultPlan count;
    count.path = live;
    count.skipSyncs = true;
    setFaultPlanForTesting(&count);
    sqlite3* db = open(live, key);
    ASSERT_EQ(execSql(db, change), SQLITE_OK);
    close(db);
    setFaultPlanForTesting(nullptr);
    ASSERT_FALSE(count.events.empty());
    ASSERT_EQ(count.events.back().kind, FileEventKind::Delete);
    filetest::writeBytes(live, original);
    FaultPlan cut;
    cut.path = live;
    cut.action = FaultPlan::Action::Cut;
    cut.at = count.events.size();
    cut.copyTo = dir_ + (keyed != 0 ? "/keyed" : "/plain");
    cut.skipSyncs = true;
    setFaultPlanForTesting(&cut);
    db = open(live, key);
    EXPECT_NE(execSql(db, change), SQLITE_OK);
    close(db);
    setFaultPlanForTesting(nullptr);
    ASSERT_TRUE(cut.fired);
    forgetDatabaseKey(live);

    // Record 5's image gets one byte changed where the engine's checksum of a plain record samples it.
    const std::string copy = cut.copyTo + (keyed != 0 ? "/keyed.db" : "/plain.db");
    auto journal = filetest::readBytes(copy + "-journal");
    ASSERT_GE(journal.size(), 28u);
    auto word = [&](size_t at) {
      return uint32_t{journal[at]} << 24 | uint32_t{journal[at + 1]} << 16 | uint32_t{journal[at + 2]} << 8 |
             journal[at + 3];
    };
    ASSERT_EQ(word(8), 0xFFFFFFFFu) << "no record count";
    const size_t header = word(20);
    const size_t pageSize = word(24);
    const size_t damaged = header + 4 * (pageSize + 8) + 4 + pageSize - 200;
    ASSERT_LT(damaged, journal.size());
    ASSERT_GE(journal.size(), header + 10 * (pageSize + 8)) << "records past the damaged one";
    journal[damaged] ^= 0x5A;
    filetest::writeBytes(copy + "-journal", journal);

    if (keyed != 0) {
      sqlite3* wrong = open(copy, kOtherKey);
      EXPECT_EQ(queryRows(wrong, "SELECT count(*) FROM pupils"), "error 26");
      close(wrong);
      forgetDatabaseKey(copy);
      EXPECT_EQ(filetest::readBytes(copy + "-journal"), journal) << "a wrong key leaves the journal";
    }
    if (keyed != 0) {
      db = open(copy, key);
    } else {
      // The engine's own file layer plays the plain journal back.
      db = nullptr;
      EXPECT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      open_.push_back(db);
    }
    seen[keyed] = queryRows(db, query) + queryRows(db, "PRAGMA integrity_check");
    close(db);
    forgetDatabaseKey(copy);
    // The records after the damaged one are not played back: the file is not the one before the change.
    EXPECT_NE(seen[keyed], rows + "ok\n") << (keyed != 0 ? "keyed" : "plain");
    if (keyed != 0) {
      auto out = decrypt(copy, dir_ + "/decrypted.db", kKeyHex);
      ASSERT_EQ(out.status, 0) << out.output;
      EXPECT_EQ(shell(dir_ + "/decrypted.db", query + "; PRAGMA integrity_check").output, seen[1]);
    } else {
      EXPECT_EQ(shell(copy, query + "; PRAGMA integrity_check").output, seen[0]);
    }
  }
  EXPECT_EQ(seen[1], seen[0]);
}

// The copies the fault plan makes are what such cuts leave: a torn write is
// the files before it with the write's first bytes over them, and a power
// cut that kept part of the unsynced writes lies between the files as their
// last syncs left them and the files as they are, and is neither.
TEST_F(CryptVfsTest, FaultPlanCopiesAreTheFilesTheirCutsLeave) {
  makePupils(path_, "");
  const auto original = filetest::readBytes(path_);
  const char* change = "UPDATE pupils SET score = -score, name = 'renamed ' || id";
  // The same run of a plain file, each way; its files come out the same each time (the journal's nonce too).
  auto copiesOf = [&](FaultPlan::Action action, const char* sql = nullptr) {
    filetest::writeBytes(path_, original);
    sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, 57, static_cast<sqlite3*>(nullptr));
    FaultPlan plan;
    plan.path = path_;
    plan.action = action;
    plan.everyEvent = true;
    plan.copyTo = dir_ + "/" + std::to_string(static_cast<int>(action)) + (sql != nullptr ? "-few" : "");
    plan.skipSyncs = true;
    setFaultPlanForTesting(&plan);
    sqlite3* db = open(path_, "");
    EXPECT_EQ(execSql(db, sql != nullptr ? sql : change), SQLITE_OK);
    close(db);
    cutNowForTesting();
    setFaultPlanForTesting(nullptr);
    return plan;
  };
  const FaultPlan cut = copiesOf(FaultPlan::Action::Cut);
  const FaultPlan power = copiesOf(FaultPlan::Action::CutUnsynced);
  const FaultPlan torn = copiesOf(FaultPlan::Action::Torn);
  const FaultPlan reordered = copiesOf(FaultPlan::Action::Reordered);
  ASSERT_EQ(cut.copies.size(), cut.events.size() + 1);
  ASSERT_EQ(power.copies.size(), cut.events.size() + 1);
  auto file = [](const FaultPlan::Copy& c, bool journal) {
    return filetest::readBytes(c.dir + (journal ? "/pupils.db-journal" : "/pupils.db"));
  };

  size_t tornWrites = 0;
  size_t bySectors = 0;
  size_t withoutFirst = 0;
  // By the write torn: its sectors, and the subsets of them kept.
  std::map<uint64_t, std::pair<size_t, std::set<std::string>>> sectorTears;
  for (const FaultPlan::Copy& c : torn.copies) {
    const FileEvent& e = cut.events[c.before - 1];
    ASSERT_EQ(e.kind, FileEventKind::Write) << c.before;
    ASSERT_GT(e.amount, 512) << c.before;
    // The bytes of the write that reached the file: a prefix ("torn after N of its M bytes") or whole sectors
    // of the file ("torn, its sectors 2,3 of 3 kept", counted from the one the write starts in).
    std::vector<bool> reached(static_cast<size_t>(e.offset + e.amount));
    const std::string sectors = "torn, its sectors ";
    if (c.what.rfind(sectors, 0) == 0) {
      const size_t first = static_cast<size_t>(e.offset) / 512;
      const size_t last = static_cast<size_t>(e.offset + e.amount - 1) / 512;
      size_t at = sectors.size();
      bool withoutTheFirst = true;
      for (;;) {
        size_t used = 0;
        const size_t sector = first + std::stoul(c.what.substr(at), &used) - 1;
        ASSERT_LE(sector, last) << c.what;
        withoutTheFirst = withoutTheFirst && sector != first;
        const size_t from = std::max<size_t>(sector * 512, e.offset);
        const size_t to = std::min<size_t>((sector + 1) * 512, e.offset + e.amount);
        for (size_t i = from; i < to; ++i) reached[i] = true;
        at += used;
        if (c.what[at] != ',') break;
        ++at;
      }
      ASSERT_EQ(c.what.substr(at), " of " + std::to_string(last - first + 1) + " kept") << c.what;
      if (withoutTheFirst) ++withoutFirst;
      ++bySectors;
      sectorTears[c.before].first = last - first + 1;
      sectorTears[c.before].second.insert(c.what);
    } else {
      const size_t kept = std::stoul(c.what.substr(std::string("torn after ").size()));
      ASSERT_TRUE(kept == 512 || kept == static_cast<size_t>(e.amount) - 512) << c.what;
      for (size_t i = 0; i < kept; ++i) reached[e.offset + i] = true;
    }
    // Before the write, and after it (the copy before the next event).
    const auto old = file(cut.copies[c.before - 1], e.journal);
    const auto written = file(cut.copies[c.before], e.journal);
    const auto seen = file(c, e.journal);
    const size_t end = static_cast<size_t>(std::find(reached.rbegin(), reached.rend(), true).base() - reached.begin());
    ASSERT_EQ(seen.size(), std::max(old.size(), end)) << c.what;
    for (size_t i = 0; i < seen.size(); ++i) {
      const bool kept = i < reached.size() && reached[i];
      // Bytes the write skipped past the old end read as zeros.
      const uint8_t before = i < old.size() ? old[i] : 0;
      ASSERT_EQ(seen[i], kept ? written[i] : before) << "event " << c.before << ", " << c.what << ", byte " << i;
    }
    EXPECT_EQ(file(c, !e.journal), file(cut.copies[c.before - 1], !e.journal)) << "the other file as it was";
    ++tornWrites;
  }
  EXPECT_GT(tornWrites, 10u);
  // Writes kept without their first sector, and other subsets of their sectors.
  EXPECT_GT(withoutFirst, 4u);
  EXPECT_GT(bySectors, withoutFirst);
  // Over three sectors or fewer, each subset but the prefixes (2^n - 2 proper ones, n - 1 of them prefixes);
  // over more, two.
  size_t everyWay = 0;
  for (const auto& [before, tears] : sectorTears) {
    const size_t n = tears.first;
    EXPECT_EQ(tears.second.size(), n <= 3 ? (size_t{1} << n) - n - 1 : 2) << "event " << before << ", " << n;
    if (n == 3) ++everyWay;
  }
  EXPECT_GT(everyWay, 4u);

  size_t mixed = 0;
  for (const FaultPlan::Copy& c : reordered.copies) {
    const FileEvent& e = cut.events[c.before - 1];
    EXPECT_TRUE(e.kind == FileEventKind::Sync || e.kind == FileEventKind::Delete) << c.before;
    bool neither = false;
    for (bool journal : {false, true}) {
      const auto synced = file(power.copies[c.before - 1], journal);
      const auto all = file(cut.copies[c.before - 1], journal);
      const auto seen = file(c, journal);
      ASSERT_GE(seen.size(), std::min(synced.size(), all.size())) << c.what;
      ASSERT_LE(seen.size(), std::max(synced.size(), all.size())) << c.what;
      for (size_t i = 0; i < seen.size(); ++i) {
        const bool fromSynced = i < synced.size() && seen[i] == synced[i];
        const bool fromAll = i < all.size() && seen[i] == all[i];
        ASSERT_TRUE(fromSynced || fromAll || (i >= synced.size() && seen[i] == 0))
            << "event " << c.before << ", " << c.what << ", byte " << i;
      }
      neither = neither || (seen != synced && seen != all);
    }
    if (neither) ++mixed;
  }
  // The first change alone, all but the first, and so on: copies of both kinds of bytes.
  EXPECT_GT(mixed, 4u);

  // Where few changes wait, a copy for each subset of them, holding exactly those changes over the synced files
  // (where no two overlap or truncate, each kept write's bytes are as the files are now). From a small cache the
  // journal is synced every few records.
  const char* spilling = "PRAGMA cache_size = 3; UPDATE pupils SET name = 'renamed ' || id WHERE id % 3 = 0";
  const FaultPlan fewCut = copiesOf(FaultPlan::Action::Cut, spilling);
  const FaultPlan fewPower = copiesOf(FaultPlan::Action::CutUnsynced, spilling);
  const FaultPlan few = copiesOf(FaultPlan::Action::Reordered, spilling);
  ASSERT_EQ(fewCut.copies.size(), fewCut.events.size() + 1);
  std::map<uint64_t, std::set<std::string>> subsetsAt;
  size_t checkedExactly = 0;
  for (const FaultPlan::Copy& c : few.copies) {
    // The changes since each file's last sync, in order.
    std::vector<const FileEvent*> waiting;
    for (uint64_t i = 1; i < c.before; ++i) {
      const FileEvent& e = fewCut.events[i - 1];
      if (e.kind == FileEventKind::Sync || e.kind == FileEventKind::Delete) {
        std::erase_if(waiting, [&](const FileEvent* w) { return w->journal == e.journal; });
      } else {
        waiting.push_back(&e);
      }
    }
    const std::string of = " of " + std::to_string(waiting.size()) + " unsynced changes";
    ASSERT_TRUE(c.what.ends_with(of)) << c.what;
    if (waiting.size() > few.everySubsetUpTo || !c.what.starts_with("changes ")) continue;
    subsetsAt[c.before].insert(c.what);
    std::vector<bool> kept(waiting.size());
    const std::string list = c.what.substr(8, c.what.size() - 8 - of.size());
    for (size_t at = 0; list != "none" && at < list.size();) {
      size_t used = 0;
      kept.at(std::stoul(list.substr(at), &used) - 1) = true;
      at += used + 1;
    }
    bool plainWrites = true;
    for (size_t i = 0; i < waiting.size(); ++i) {
      for (size_t j = 0; j < waiting.size(); ++j) {
        const FileEvent& a = *waiting[i];
        const FileEvent& b = *waiting[j];
        plainWrites = plainWrites && a.kind == FileEventKind::Write &&
                      (i == j || a.journal != b.journal || a.offset + a.amount <= b.offset ||
                       b.offset + b.amount <= a.offset);
      }
    }
    if (!plainWrites) continue;
    for (bool journal : {false, true}) {
      auto expected = file(fewPower.copies[c.before - 1], journal);
      const auto all = file(fewCut.copies[c.before - 1], journal);
      for (size_t i = 0; i < waiting.size(); ++i) {
        const FileEvent& w = *waiting[i];
        if (!kept[i] || w.journal != journal) continue;
        const size_t end = static_cast<size_t>(w.offset + w.amount);
        if (expected.size() < end) expected.resize(end);
        std::copy(all.begin() + w.offset, all.begin() + static_cast<std::ptrdiff_t>(end), expected.begin() + w.offset);
      }
      ASSERT_EQ(file(c, journal), expected) << "event " << c.before << ", " << c.what << (journal ? ", journal" : "");
    }
    ++checkedExactly;
  }
  ASSERT_FALSE(subsetsAt.empty());
  for (const auto& [before, names] : subsetsAt) {
    const FileEvent& e = fewCut.events[before - 1];
    size_t waiting = std::stoul(names.begin()->substr(names.begin()->rfind(" of ") + 4));
    EXPECT_EQ(names.size(), size_t{1} << waiting) << "event " << before << (e.journal ? " (journal)" : "");
  }
  EXPECT_GT(checkedExactly, 4u);
}

TEST_F(CryptVfsTest, RekeyKeepsTheDataUnderTheNewKey) {
  const std::string rows = makePupils(path_, kKey);
  sqlite3* db = open(path_, kKey);
  ASSERT_EQ(queryRows(db, "SELECT count(*) FROM pupils"), "300\n");
  EXPECT_EQ(rekeyDatabase(db, kOtherKey.data(), kOtherKey.size()), SQLITE_OK);
  EXPECT_EQ(queryRows(db, kRowsQuery), rows);
  close(db);
  EXPECT_EQ(decrypt(path_, dir_ + "/old.db", kKeyHex).status, 2);
  auto out = decrypt(path_, dir_ + "/plain.db", "616e6f74686572206b65792031323334");
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(shell(dir_ + "/plain.db", kRowsQuery).output, rows);
  sqlite3* again = open(path_, kOtherKey);
  EXPECT_EQ(queryRows(again, kRowsQuery), rows);
}

// Each hold of a file's key is one user: the key stays until the last one lets it go; a release without a hold,
// or a forget, drops it at once.
TEST_F(CryptVfsTest, AHeldKeyStaysUntilItsLastUserLetsItGo) {
  struct Step {
    char op;  // h: hold, r: release, f: forget
    bool held;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{'h', true}, {'r', false}},
      {{'h', true}, {'h', true}, {'r', true}, {'r', false}},
      {{'h', true}, {'h', true}, {'h', true}, {'r', true}, {'r', true}, {'r', false}},
      {{'r', false}},
      {{'h', true}, {'f', false}, {'h', true}, {'r', true}, {'r', false}},
  };
  for (size_t i = 0; i < sequences.size(); ++i) {
    for (size_t j = 0; j < sequences[i].size(); ++j) {
      const Step& step = sequences[i][j];
      if (step.op == 'h') holdDatabaseKey(path_, kKey.data(), kKey.size());
      else if (step.op == 'r') releaseDatabaseKey(path_);
      else forgetDatabaseKey(path_);
      EXPECT_EQ(hasDatabaseKey(path_), step.held) << "sequence " << i << ", step " << j;
    }
  }
  // A setDatabaseKey without a hold goes with one release.
  setDatabaseKey(path_, kKey.data(), kKey.size());
  releaseDatabaseKey(path_);
  EXPECT_FALSE(hasDatabaseKey(path_));
}

TEST_F(CryptVfsTest, RekeyToNoKeyLeavesAPlainFileTheShellReads) {
  const std::string rows = makePupils(path_, kKey);
  sqlite3* db = open(path_, kKey);
  // A small cache makes the engine read pages again that it already rewrote.
  ASSERT_EQ(execSql(db, "PRAGMA cache_size = 4"), SQLITE_OK);
  EXPECT_EQ(rekeyDatabase(db, nullptr, 0), SQLITE_OK);
  EXPECT_EQ(queryRows(db, kRowsQuery), rows);
  close(db);
  EXPECT_FALSE(hasDatabaseKey(path_));
  EXPECT_EQ(shell(path_, std::string(kRowsQuery) + "; PRAGMA integrity_check").output, rows + "ok\n");
}

// A plain file laid out for keys (32 reserved bytes a page, as a re-key to no key leaves one) opened without a key
// is encrypted by a re-key: every page read as it is and written under the new key, which the reader written
// from the page format then decrypts. The key entry still refuses such a file.
TEST_F(CryptVfsTest, RekeyEncryptsAPlainFileLaidOutForKeys) {
  const std::string rows = makePupils(path_, kKey);
  sqlite3* db = open(path_, kKey);
  ASSERT_EQ(rekeyDatabase(db, nullptr, 0), SQLITE_OK);
  close(db);
  ASSERT_EQ(shell(path_, "SELECT count(*) FROM pupils").output, "300\n") << "a plain file";
  sqlite3* plain = open(path_, "");
  EXPECT_TRUE(isEncrypted(plain)) << "laid out for keys";
  EXPECT_EQ(keyDatabase(plain, "main", kOtherKey.data(), kOtherKey.size()), SQLITE_MISUSE);
  // A small cache makes the engine spill pages it rewrote under the new key.
  ASSERT_EQ(execSql(plain, "PRAGMA cache_size = 4"), SQLITE_OK);
  EXPECT_EQ(rekeyDatabase(plain, kOtherKey.data(), kOtherKey.size()), SQLITE_OK);
  EXPECT_EQ(queryRows(plain, kRowsQuery), rows);
  EXPECT_TRUE(hasDatabaseKey(path_));
  close(plain);
  forgetDatabaseKey(path_);
  EXPECT_NE(shell(path_, "SELECT count(*) FROM pupils").output.find("not a database"), std::string::npos);
  std::string otherHex;
  for (unsigned char ch : kOtherKey) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", ch);
    otherHex += two;
  }
  auto out = decrypt(path_, dir_ + "/plain.db", otherHex);
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(shell(dir_ + "/plain.db", std::string(kRowsQuery) + "; PRAGMA integrity_check").output, rows + "ok\n");
}

TEST_F(CryptVfsTest, RekeyRefusesInsideATransactionAndOnPlainFiles) {
  makePupils(path_, kKey);
  sqlite3* db = open(path_, kKey);
  ASSERT_EQ(execSql(db, "BEGIN; INSERT INTO pupils(name) VALUES ('late')"), SQLITE_OK);
  EXPECT_EQ(rekeyDatabase(db, kOtherKey.data(), kOtherKey.size()), SQLITE_BUSY);
  EXPECT_EQ(keyDatabase(db, "main", kOtherKey.data(), kOtherKey.size()), SQLITE_BUSY);
  ASSERT_EQ(execSql(db, "COMMIT"), SQLITE_OK);
  close(db);

  const std::string plainPath = dir_ + "/plain.db";
  sqlite3* plain = open(plainPath, "");
  ASSERT_EQ(execSql(plain, "CREATE TABLE t(v); INSERT INTO t VALUES (1)"), SQLITE_OK);
  EXPECT_FALSE(isEncrypted(plain));
  EXPECT_EQ(rekeyDatabase(plain, kKey.data(), kKey.size()), kResultNotEncrypted);
  close(plain);
  EXPECT_FALSE(fileIsEncrypted(plainPath));
  // A key given for an existing plain file leaves it plain and readable.
  sqlite3* keyed = open(plainPath, kKey);
  EXPECT_FALSE(isEncrypted(keyed));
  EXPECT_EQ(rekeyDatabase(keyed, kOtherKey.data(), kOtherKey.size()), kResultNotEncrypted);
  EXPECT_EQ(queryRows(keyed, "SELECT v FROM t"), "1\n");
  forgetDatabaseKey(plainPath);
}

TEST_F(CryptVfsTest, RekeyRefusesReadOnlyFiles) {
  const std::string rows = makePupils(path_, kKey);
  setDatabaseKey(path_, kKey.data(), kKey.size());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, kCryptVfsName), SQLITE_OK);
  open_.push_back(db);
  EXPECT_EQ(rekeyDatabase(db, kOtherKey.data(), kOtherKey.size()), SQLITE_READONLY);
  EXPECT_EQ(queryRows(db, kRowsQuery), rows);
}

TEST_F(CryptVfsTest, TemporaryFilesStayInMemoryUnlessTemporaryTablesExist) {
  sqlite3* db = open(path_, kKey);
  EXPECT_EQ(queryRows(db, "PRAGMA temp_store"), "2\n");
  const std::string plainPath = dir_ + "/plain.db";
  sqlite3* plain = open(plainPath, "");
  ASSERT_EQ(execSql(plain, "CREATE TEMP TABLE scratch(v); INSERT INTO scratch VALUES (7)"), SQLITE_OK);
  const std::string other = dir_ + "/other.db";
  setDatabaseKey(other, kKey.data(), kKey.size());
  ASSERT_EQ(execSql(plain, "ATTACH '" + other + "' AS other"), SQLITE_OK);
  EXPECT_EQ(keyDatabase(plain, "other", nullptr, 0), SQLITE_OK);
  EXPECT_EQ(queryRows(plain, "PRAGMA temp_store"), "0\n");
  EXPECT_EQ(queryRows(plain, "SELECT v FROM scratch"), "7\n");
  forgetDatabaseKey(other);
}

TEST_F(CryptVfsTest, KeyedFilesKeepARollbackJournalPlainFilesMayUseWal) {
  sqlite3* db = open(path_, kKey);
  ASSERT_EQ(execSql(db, "CREATE TABLE t(v)"), SQLITE_OK);
  EXPECT_EQ(queryRows(db, "PRAGMA journal_mode = WAL"), "delete\n");
  sqlite3* plain = open(dir_ + "/plain.db", "");
  ASSERT_EQ(execSql(plain, "CREATE TABLE t(v)"), SQLITE_OK);
  EXPECT_EQ(queryRows(plain, "PRAGMA journal_mode = WAL"), "wal\n");
  ASSERT_EQ(execSql(plain, "INSERT INTO t VALUES (1)"), SQLITE_OK);
  EXPECT_EQ(queryRows(plain, "SELECT v FROM t"), "1\n");
}

void interruptSecondBatch(sqlite3* db, int batch) {
  if (batch == 1) sqlite3_interrupt(db);
}

TEST_F(CryptVfsTest, InterruptedRekeyKeepsTheOldKey) {
  const std::string rows = makePupils(path_, kKey);
  sqlite3* db = open(path_, kKey);
  setRekeyBatchHookForTesting(interruptSecondBatch);
  EXPECT_EQ(rekeyDatabase(db, kOtherKey.data(), kOtherKey.size()), SQLITE_INTERRUPT);
  setRekeyBatchHookForTesting(nullptr);
  EXPECT_EQ(queryRows(db, kRowsQuery), rows) << "the interrupt flag is cleared afterwards";
  close(db);
  EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
  auto out = decrypt(path_, dir_ + "/plain.db", kKeyHex);
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(shell(dir_ + "/plain.db", kRowsQuery).output, rows);
}

// Work areas that cannot be allocated fail the file's reads and writes as out of memory, from then on, and
// lose nothing: the file (and a journal a failed commit left) reads back under the key in a new connection.
TEST_F(CryptVfsTest, WorkAreasThatCannotBeAllocatedAnswerOutOfMemoryAndLoseNothing) {
  const std::string rows = makePupils(path_, kKey);
  struct Case {
    const char* name;
    bool warm;        ///< the schema and rows already read (the engine's cache holds them)
    const char* sql;  ///< run once the allocations fail
  } cases[] = {{"a read", false, kRowsQuery},
               {"a write", true, "UPDATE pupils SET name = 'changed', data = randomblob(200)"}};
  for (const Case& c : cases) {
    sqlite3* db = open(path_, kKey);
    if (c.warm) {
      ASSERT_EQ(queryRows(db, kRowsQuery), rows) << c.name;
    }
    failWorkAllocationsForTesting(true);
    EXPECT_EQ(execSql(db, c.sql), SQLITE_NOMEM) << c.name;
    EXPECT_STREQ(sqlite3_errmsg(db), "out of memory") << c.name;
    failWorkAllocationsForTesting(false);
    // Once failed, the file's calls keep failing.
    EXPECT_EQ(queryRows(db, "SELECT count(*) FROM pupils WHERE id > 0"), "error 7") << c.name;
    close(db);
    sqlite3* again = open(path_, kKey);
    EXPECT_EQ(queryRows(again, kRowsQuery), rows) << c.name;
    EXPECT_EQ(queryRows(again, "PRAGMA integrity_check"), "ok\n") << c.name;
    close(again);
  }
  // An open that cannot read the file's header answers out of memory as well.
  failWorkAllocationsForTesting(true);
  sqlite3* refused = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &refused, SQLITE_OPEN_READWRITE, kCryptVfsName), SQLITE_NOMEM);
  failWorkAllocationsForTesting(false);
  sqlite3_close(refused);
}

TEST_F(CryptVfsTest, AttachedDatabaseIsEncryptedUnderItsOwnKey) {
  const std::string other = dir_ + "/scores.db";
  sqlite3* db = open(path_, kKey);
  setDatabaseKey(other, kOtherKey.data(), kOtherKey.size());
  sqlite3_stmt* attach = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "ATTACH ?1 AS ?2", -1, &attach, nullptr), SQLITE_OK);
  sqlite3_bind_text(attach, 1, other.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(attach, 2, "scores", -1, SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(attach), SQLITE_DONE);
  sqlite3_finalize(attach);
  EXPECT_EQ(keyDatabase(db, "scores", nullptr, 0), SQLITE_OK);
  ASSERT_EQ(execSql(db, "CREATE TABLE scores.best(v); INSERT INTO scores.best VALUES ('top')"), SQLITE_OK);
  close(db);
  forgetDatabaseKey(other);
  auto out = decrypt(other, dir_ + "/plain.db", "616e6f74686572206b65792031323334");
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(shell(dir_ + "/plain.db", "SELECT v FROM best").output, "top\n");
}

TEST_F(CryptVfsTest, RegistryResolvesPathsAndForgetsKeys) {
  std::filesystem::create_directories(dir_ + "/real");
  std::filesystem::create_directory_symlink(dir_ + "/real", dir_ + "/link");
  setDatabaseKey(dir_ + "/link/../real/./a.db", kKey.data(), kKey.size());
  EXPECT_TRUE(hasDatabaseKey(dir_ + "/real/a.db"));
  EXPECT_TRUE(hasDatabaseKey(dir_ + "/link/a.db"));
  forgetDatabaseKey(dir_ + "/real/a.db");
  EXPECT_FALSE(hasDatabaseKey(dir_ + "/link/a.db"));
  setDatabaseKey(dir_ + "/real/a.db", kKey.data(), kKey.size());
  setDatabaseKey(dir_ + "/real/a.db", nullptr, 0);
  EXPECT_FALSE(hasDatabaseKey(dir_ + "/real/a.db"));
}

TEST_F(CryptVfsTest, KeyEntryRefusesFilesOpenedWithoutAKey) {
  sqlite3* db = open(path_, "");
  EXPECT_EQ(keyDatabase(db, "main", kKey.data(), kKey.size()), SQLITE_MISUSE);
  EXPECT_EQ(keyDatabase(db, "nosuch", kKey.data(), kKey.size()), SQLITE_MISUSE);
  EXPECT_EQ(keyDatabase(nullptr, "main", kKey.data(), kKey.size()), SQLITE_MISUSE);
  // Without the reserve a keyed new file would be written in the clear: refused.
  setDatabaseKey(dir_ + "/bare.db", kKey.data(), kKey.size());
  sqlite3* bare = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ + "/bare.db").c_str(), &bare, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            kCryptVfsName),
            SQLITE_OK);
  EXPECT_NE(execSql(bare, "CREATE TABLE t(v)"), SQLITE_OK);
  sqlite3_close(bare);
  forgetDatabaseKey(dir_ + "/bare.db");
  EXPECT_FALSE(fileIsEncrypted(dir_ + "/bare.db"));
}

}  // namespace
}  // namespace qz::storage::sql::crypt
