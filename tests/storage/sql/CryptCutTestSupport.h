#pragma once
// Commits of encrypted files stopped at one file event: the machine cut there
// (the files copied as they are, nothing later reaching them; or as their
// last syncs left them; or with that write torn; or with some of the unsynced
// writes kept) or the event failing while the process goes on. Each event of
// an operation, from its first write to its journal's deletion, is a case; the
// files are then opened again under the key, decrypted by the python reader
// written from the page format and read by Debian's sqlite3 shell. Every case
// must give the old file or the new one, whole, never a mix. Rows of files
// without a key put the plain engine under the same cuts: the reference.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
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
/// The rows of the file before: several dozen pages.
constexpr int kRows = 150;
/// The rows of the file before of a row that fails each event in a run of its own: fewer pages, fewer events,
/// each run shorter, while the operation still spills, writes several journal headers and page 1 late as on the
/// larger file (checked).
constexpr int kFailRows = 60;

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
  /// Run before, not cut, leaving the rows as they were: what the files hold when the operation starts (a
  /// journal kept from an earlier transaction).
  const char* prelude = nullptr;
  /// The rows of the file before where each event fails in a run of its own.
  int failRows = kFailRows;
};

/// An operation and what stops it at each of its events.
struct Row {
  Operation op;
  FaultPlan::Action action;
  bool plain = false;  ///< the file without a key: the plain engine
};

inline const char* actionName(FaultPlan::Action action) {
  switch (action) {
    case FaultPlan::Action::Cut: return "Cut";
    case FaultPlan::Action::CutUnsynced: return "PowerCut";
    case FaultPlan::Action::Fail: return "Fail";
    case FaultPlan::Action::Torn: return "Torn";
    case FaultPlan::Action::Reordered: return "Reordered";
    case FaultPlan::Action::Count: break;
  }
  return "Count";
}

inline void PrintTo(const Row& row, std::ostream* out) {
  *out << row.op.name << ", " << actionName(row.action) << (row.plain ? ", plain" : "");
}

/// What a file reads as: its rows, integrity check and page size, under one key.
struct FileState {
  std::string rows;
  int pageSize = 0;
  std::string key;  ///< empty: a file without a key
  std::string text() const { return rows + "ok\n" + std::to_string(pageSize) + "\n"; }
};

class CryptCutTest : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    ASSERT_EQ(registerCryptVfs(), SQLITE_OK);
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = filetest::memoryFolder(std::string(test->test_suite_name()) + "/" + test->name());
  }
  void TearDown() override {
    setFaultPlanForTesting(nullptr);
    suite().passed = suite().passed && !HasFailure();
    suite().folders.push_back(dir_);
  }
  /// The python reader and the shell read every file the table's rows left, in one run each.
  static void TearDownTestSuite() {
    Suite& s = suite();
    const std::vector<std::string> findings = decryptedReads(s.pending);
    for (const std::string& finding : findings) ADD_FAILURE() << finding;
    // Thousands of files a table: those of a table that passed go.
    if (s.passed && findings.empty()) {
      for (const std::string& folder : s.folders) std::filesystem::remove_all(folder);
    }
    s = Suite{};
  }

  /// Opens `path` through the layer under `key` (none: the plain engine).
  static sqlite3* open(const std::string& path, const std::string& key) {
    if (!key.empty()) setDatabaseKey(path, key.data(), key.size());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kCryptVfsName), SQLITE_OK);
    if (!key.empty()) {
      EXPECT_EQ(keyDatabase(db, "main", key.data(), key.size()), SQLITE_OK);
    }
    return db;
  }
  static void close(sqlite3* db, const std::string& path) {
    sqlite3_close(db);
    forgetDatabaseKey(path);
  }
  /// What `db` reads; without waiting for the disk: the rollback it may play is the same with syncs.
  static std::string read(sqlite3* db) {
    execSql(db, "PRAGMA synchronous = OFF");
    return queryRows(db, kRowsQuery) + queryRows(db, "PRAGMA integrity_check") + queryRows(db, "PRAGMA page_size");
  }

  /// The file before, made once a table for each page size, engine and
  /// size: `rows` rows of text, blobs and numbers, and an index, over pages
  /// of `pageSize` bytes.
  static const std::pair<FileState, std::vector<uint8_t>>& oldFile(const std::string& dir, int pageSize, bool plain,
                                                                   int rows = kRows) {
    auto& made = suite().templates[{pageSize, plain, rows}];
    if (!made.second.empty()) return made;
    const std::string path = dir + "/template-" + std::to_string(pageSize) + "-" + std::to_string(rows) +
                             (plain ? "-plain" : "") + ".db";
    const std::string key = plain ? "" : kOldKey;
    sqlite3* db = open(path, key);
    EXPECT_EQ(execSql(db, "PRAGMA synchronous = OFF; PRAGMA page_size = " + std::to_string(pageSize) +
                              "; CREATE TABLE pupils(id INTEGER PRIMARY KEY, name TEXT, data BLOB, score REAL);"
                              "CREATE INDEX pupils_name ON pupils(name);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                              std::to_string(rows) + ") "
                              "INSERT INTO pupils SELECT i, 'pupil ' || i || ' ' || printf('%.60c', 'x'), "
                              "x'00ff10' || zeroblob(i % 40), i * 1.5 FROM n"),
              SQLITE_OK);
    made.first = FileState{queryRows(db, kRowsQuery), pageSize, key};
    close(db, path);
    made.second = filetest::readBytes(path);
    return made;
  }

  /// The file before at `path`, and what the operation's prelude leaves beside it.
  static void layDown(const Operation& op, const std::string& path, const std::vector<uint8_t>& bytes,
                      const FileState& before) {
    filetest::writeBytes(path, bytes);
    if (op.prelude == nullptr) return;
    sqlite3* db = open(path, before.key);
    EXPECT_EQ(execSql(db, op.prelude), SQLITE_OK) << op.name;
    EXPECT_EQ(queryRows(db, kRowsQuery), before.rows) << op.name;
    close(db, path);
  }

  /// The engine's message for the last run that failed.
  static std::string& lastError() {
    static std::string message;
    return message;
  }

  /// Runs `op` on the file at `path` (its key `key`); the engine's result.
  static int run(const Operation& op, const std::string& path, const std::string& key) {
    sqlite3* db = open(path, key);
    const sqlite3_int64 soft = sqlite3_soft_heap_limit64(-1);
    if (op.smallHeap) sqlite3_soft_heap_limit64(sqlite3_memory_used() + (1 << 14));
    const int rc = op.sql != nullptr ? execSql(db, op.sql) : rekeyDatabase(db, kNewKey.data(), kNewKey.size());
    lastError() = rc == SQLITE_OK ? "" : sqlite3_errmsg(db);
    sqlite3_soft_heap_limit64(soft);
    close(db, path);
    return rc;
  }

  /// A file left whole by a stopped commit, to be decrypted by the python
  /// reader and read by the shell: it must read as `expected`.
  struct Pending {
    std::string label;
    std::string path;
    std::string key;  ///< empty: a plain file, which the shell reads as it is
    std::string expected;
  };

  /// What a table's rows share: the files before, and the files the python reader and the shell read at its end.
  struct Suite {
    std::map<std::tuple<int, bool, int>, std::pair<FileState, std::vector<uint8_t>>> templates;
    std::vector<Pending> pending;
    std::vector<std::string> folders;
    bool passed = true;
  };
  static Suite& suite() {
    static Suite s;
    return s;
  }

  /// Files met in turn, each answered with the first met that is equal byte for byte (and has the same key).
  class SameBytes {
   public:
    size_t firstLike(const std::string& path, const std::string& key, size_t index) {
      const auto bytes = filetest::readBytes(path);
      const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      auto& candidates = seen_[{std::hash<std::string_view>{}(view), key}];
      for (const auto& [first, firstPath] : candidates) {
        if (filetest::readBytes(firstPath) == bytes) return first;
      }
      candidates.push_back({index, path});
      return index;
    }

   private:
    std::map<std::pair<size_t, std::string>, std::vector<std::pair<size_t, std::string>>> seen_;
  };

  /// Each pending file decrypted in one run of the python reader, each plain
  /// copy read by the shell; the labels and findings of those that differ.
  /// Files equal byte for byte (under the same key) are decrypted once, and
  /// plain files equal byte for byte read once: most cuts leave the file
  /// before as it was, or roll back to the same pages.
  static std::vector<std::string> decryptedReads(const std::vector<Pending>& files) {
    std::vector<std::string> wrong;
    if (files.empty()) return wrong;
    // For each file, the one decrypted in its stead (itself the first time).
    std::vector<size_t> decryptedAs(files.size());
    SameBytes keyed;
    // The reader takes its files from a list: thousands would pass the kernel's limit on a command line.
    std::string listed;
    for (size_t i = 0; i < files.size(); ++i) {
      const Pending& f = files[i];
      decryptedAs[i] = i;
      if (f.key.empty()) continue;
      decryptedAs[i] = keyed.firstLike(f.path, f.key, i);
      if (decryptedAs[i] != i) continue;
      listed += f.path + "\t" + f.path + ".plain\t" + hexOf(f.key) + "\n";
    }
    // Both read their work from a file: the reader's list, the shell's script on its input.
    const std::string script = files.front().path + ".sh";
    auto runScript = [&](const std::string& text, const std::string& command) {
      {
        std::ofstream out(script, std::ios::trunc);
        out << text << "\n";
      }
      return runCommand(command + shellQuote(script));
    };
    const bool anyKeyed = std::any_of(files.begin(), files.end(), [](const Pending& f) { return !f.key.empty(); });
    const std::string reader = std::string(QZ_DEBIAN_PYTHON) + " " + QZ_SQL_TESTS_DIR + "/decrypt_database.py --list ";
    const auto decrypted = anyKeyed ? runScript(listed, reader) : filetest::CommandResult{0, ""};
    if (decrypted.status != 0) {
      for (size_t i = 0; i < files.size(); ++i) {
        const Pending& f = files[i];
        if (f.key.empty()) continue;
        const std::string& source = files[decryptedAs[i]].path;
        const auto at = decrypted.output.find(source + ": ");
        if (at == std::string::npos || decrypted.output.compare(at + source.size() + 2, 2, "0\n") != 0) {
          wrong.push_back(f.label + ": python reader: " + decrypted.output.substr(0, 300));
        }
      }
      return wrong;
    }
    // One shell reads every distinct plain file: a script that opens each in turn, its findings after a marker.
    std::vector<std::string> plainOf(files.size());
    std::vector<std::string> readAs(files.size());
    SameBytes plain;
    std::string shell = ".bail off\n";
    const std::string sql = std::string(kRowsQuery) + ";\nPRAGMA integrity_check;\nPRAGMA page_size;\n";
    for (size_t i = 0; i < files.size(); ++i) {
      plainOf[i] = files[i].key.empty() ? files[i].path : files[decryptedAs[i]].path + ".plain";
      const size_t first = plain.firstLike(plainOf[i], "", i);
      readAs[i] = plainOf[first];
      if (first == i) shell += ".print \"== " + readAs[i] + "\"\n.open \"" + readAs[i] + "\"\n" + sql;
    }
    const auto read = runScript(shell, "sqlite3 -batch -init /dev/null :memory: < ");
    for (size_t i = 0; i < files.size(); ++i) {
      const Pending& f = files[i];
      // A second file's name never starts inside the first's output: each line ends where its marker begins.
      const std::string marker = "== " + readAs[i] + "\n";
      const auto start = read.output.find(marker);
      if (start == std::string::npos) {
        wrong.push_back(f.label + ": the shell gave nothing");
        continue;
      }
      const auto from = start + marker.size();
      const auto next = read.output.find("== ", from);
      const std::string seen = read.output.substr(from, next == std::string::npos ? std::string::npos : next - from);
      if (seen != f.expected) wrong.push_back(f.label + ": the shell read " + seen.substr(0, 300));
    }
    return wrong;
  }

  /// Opens the files a stopped commit left at `path` (and its journal) and
  /// checks they read as `before` or `after`, whole, through the layer; a
  /// wrong key fails and leaves the journal as it was.
  /// Returns which ("old", "new") or what went wrong; the file is then
  /// `*pending` for the python reader and the shell.
  static std::string judge(const std::string& path, const FileState& before, const FileState& after,
                           Pending* pending) {
    const std::string journal = path + "-journal";
    // A journal whose header the engine has not finished (zeros) is not hot: the engine leaves it be.
    auto isHot = [](const std::vector<uint8_t>& bytes) { return !bytes.empty() && bytes[0] != 0; };
    // A journal that holds a whole record (past its header, a sector, big-endian at 20, and the page size at
    // 24) is what a wrong key must leave as it is; one with none has nothing to give back.
    const auto journalBytes = filetest::readBytes(journal);
    auto word = [&](size_t at) {
      return journalBytes.size() < at + 4 ? 0u
                                          : (uint32_t{journalBytes[at]} << 24 | uint32_t{journalBytes[at + 1]} << 16 |
                                             uint32_t{journalBytes[at + 2]} << 8 | journalBytes[at + 3]);
    };
    const bool hot = isHot(journalBytes) && journalBytes.size() >= uint64_t{word(20)} + word(24) + 8;
    if (!before.key.empty()) {
      sqlite3* wrong = open(path, kWrongKey);
      const std::string refused = queryRows(wrong, "SELECT count(*) FROM pupils");
      close(wrong, path);
      // Not a database (26), as without a journal: the open's error for a wrong key.
      if (refused != "error 26") return "a wrong key read " + refused;
      if (hot) {
        const auto left = filetest::readBytes(journal);
        if (left.size() != journalBytes.size() || std::memcmp(left.data(), journalBytes.data(), left.size()) != 0) {
          return "a wrong key changed the journal";
        }
      }
    }

    // One read under each key there is: the old key first, the one a cut re-key's journal is under.
    std::string seen;
    for (const std::string* key : {&before.key, &after.key}) {
      if (key == &after.key && after.key == before.key) break;
      sqlite3* db = open(path, *key);
      seen = read(db);
      close(db, path);
      const FileState* state = seen == before.text() && *key == before.key ? &before
                               : seen == after.text() && *key == after.key ? &after
                                                                           : nullptr;
      if (state == nullptr) continue;
      // The journal is played back: what the python reader and the shell see next is the file alone.
      if (isHot(filetest::readBytes(journal))) return "the journal stays hot after a read";
      pending->path = path;
      pending->key = state->key;
      pending->expected = seen;
      return state == &before ? "old" : "new";
    }
    return "neither state: " + seen.substr(0, 200);
  }

  /// Every event of the row's operation cut (or failed) in turn.
  void everyEvent(const Row& row) {
    const Operation& op = row.op;
    const FaultPlan::Action action = row.action;
    const std::string label = op.name;
    const std::string base = dir_ + "/" + std::to_string(serial_++);
    std::filesystem::create_directories(base);
    // A row failing each event runs the operation once an event: on a smaller file.
    const bool failing = action == FaultPlan::Action::Fail;
    const auto& [before, templateBytes] = oldFile(dir_, op.pageSize, row.plain, failing ? op.failRows : kRows);
    ASSERT_FALSE(templateBytes.empty()) << label;

    // The run without a fault: the new state and its events.
    const std::string whole = base + "/whole/pupils.db";
    std::filesystem::create_directories(base + "/whole");
    layDown(op, whole, templateBytes, before);
    FaultPlan count;
    count.path = whole;
    count.skipSyncs = true;
    setFaultPlanForTesting(&count);
    ASSERT_EQ(run(op, whole, before.key), SQLITE_OK) << label << ": " << lastError();
    setFaultPlanForTesting(nullptr);
    FileState after;
    {
      after.key = op.sql != nullptr ? before.key : kNewKey;
      sqlite3* db = open(whole, after.key);
      after.rows = queryRows(db, kRowsQuery);
      after.pageSize = std::stoi(queryRows(db, "PRAGMA page_size"));
      close(db, whole);
    }
    // Only the vacuum at the same size leaves the file reading as before (a re-key changes the key alone).
    ASSERT_TRUE(after.text() != before.text() || after.key != before.key ||
                (op.sql != nullptr && std::string_view(op.sql) == "VACUUM"))
        << label;
    ASSERT_FALSE(count.events.empty()) << label;
    auto where = [&](uint64_t at) {
      return label + (at > count.events.size() ? ", after the last event"
                                               : ", event " + std::to_string(at) + " of " +
                                                     std::to_string(count.events.size()) +
                                                     describe(count.events[at - 1]));
    };

    if (failing) {
      // The operation writes the smaller file every way it writes the larger one.
      const auto& [largerBefore, largerBytes] = oldFile(dir_, op.pageSize, row.plain);
      const std::string larger = base + "/larger/pupils.db";
      std::filesystem::create_directories(base + "/larger");
      layDown(op, larger, largerBytes, largerBefore);
      FaultPlan onLarger;
      onLarger.path = larger;
      onLarger.skipSyncs = true;
      setFaultPlanForTesting(&onLarger);
      ASSERT_EQ(run(op, larger, largerBefore.key), SQLITE_OK) << label << ": " << lastError();
      setFaultPlanForTesting(nullptr);
      const std::set<std::string> ways = waysOfWriting(count.events);
      for (const std::string& way : waysOfWriting(onLarger.events)) {
        EXPECT_TRUE(ways.contains(way)) << label << ": on the smaller file it no longer " << way;
      }
      for (uint64_t at = 1; at <= count.events.size(); ++at) {
        const std::string caseDir = base + "/" + std::to_string(at);
        const std::string livePath = caseDir + "/live/pupils.db";
        std::filesystem::create_directories(caseDir + "/live");
        layDown(op, livePath, templateBytes, before);
        FaultPlan plan;
        plan.path = livePath;
        plan.action = action;
        plan.at = at;
        plan.skipSyncs = true;
        setFaultPlanForTesting(&plan);
        const int rc = run(op, livePath, before.key);
        setFaultPlanForTesting(nullptr);
        ASSERT_TRUE(plan.fired) << where(at);
        Pending p{where(at), "", "", ""};
        const std::string verdict = judge(livePath, before, after, &p);
        // A reported success is the new file; a failure may have stood as well after the commit point.
        EXPECT_TRUE(verdict == "new" || (rc != SQLITE_OK && verdict == "old"))
            << where(at) << ": rc " << rc << ", " << verdict;
        if (!p.path.empty()) suite().pending.push_back(p);
      }
      return;
    }

    // One run makes the copies of every cut: each is what a cut machine
    // would have left there, the run going on as if it had not happened.
    const std::string live = base + "/live/pupils.db";
    std::filesystem::create_directories(base + "/live");
    layDown(op, live, templateBytes, before);
    FaultPlan plan;
    plan.path = live;
    plan.action = action;
    plan.everyEvent = true;
    plan.copyTo = base + "/cuts";
    plan.skipSyncs = true;
    setFaultPlanForTesting(&plan);
    const int rc = run(op, live, before.key);
    cutNowForTesting();
    setFaultPlanForTesting(nullptr);
    ASSERT_EQ(rc, SQLITE_OK) << label << ": " << lastError();
    // The same operation reaches the files the same way each time.
    ASSERT_EQ(plan.events.size(), count.events.size()) << label;
    for (size_t i = 0; i < count.events.size(); ++i) {
      ASSERT_EQ(describe(plan.events[i]), describe(count.events[i])) << where(i + 1);
    }
    ASSERT_FALSE(plan.copies.empty()) << label;
    if (action == FaultPlan::Action::Cut || action == FaultPlan::Action::CutUnsynced) {
      // A cut before each event and one after the last.
      ASSERT_EQ(plan.copies.size(), count.events.size() + 1) << label;
    }
    // Files the same byte for byte as a copy judged before read the same: judged once.
    std::map<std::string, std::string> judged;
    for (const FaultPlan::Copy& copy : plan.copies) {
      const std::string at = where(copy.before) + (copy.what.empty() ? "" : ", " + copy.what);
      const std::string path = copy.dir + "/pupils.db";
      const auto db = filetest::readBytes(path);
      const auto journal = filetest::readBytes(path + "-journal");
      std::string content = std::to_string(db.size()) + "|";
      content.append(reinterpret_cast<const char*>(db.data()), db.size());
      content.append(reinterpret_cast<const char*>(journal.data()), journal.size());
      auto known = judged.find(content);
      if (known != judged.end()) {
        std::filesystem::remove_all(copy.dir);
        continue;
      }
      Pending p{at, "", "", ""};
      const std::string verdict = judge(path, before, after, &p);
      EXPECT_TRUE(verdict == "old" || verdict == "new") << at << ": " << verdict;
      judged.emplace(std::move(content), verdict);
      if (!p.path.empty()) suite().pending.push_back(p);
    }
  }

  std::string dir_;
  int serial_ = 0;

  /// How an operation reached the files, from its events: the ways a fault
  /// at one of them may meet.
  static std::set<std::string> waysOfWriting(const std::vector<FileEvent>& events) {
    std::set<std::string> ways;
    bool databaseWritten = false;
    bool pageOneWritten = false;
    for (const FileEvent& e : events) {
      if (e.kind == FileEventKind::Truncate && !e.journal) ways.insert("truncates the database");
      if (e.kind != FileEventKind::Write) continue;
      if (!e.journal) {
        if (e.offset == 0 && !pageOneWritten && databaseWritten) ways.insert("writes page 1 after other pages");
        pageOneWritten = pageOneWritten || e.offset == 0;
        databaseWritten = true;
        continue;
      }
      // Changed pages written out before the journal is complete: spilled from the cache.
      if (databaseWritten) ways.insert("spills pages before the journal is complete");
      // A journal header past the first: a sector-sized one, or one without syncs (28 bytes), at a sector.
      if (e.offset > 0 && e.offset % 512 == 0 && (e.amount == 512 || e.amount == 28)) {
        ways.insert("writes several journal headers");
      }
    }
    return ways;
  }

  static std::string describe(const FileEvent& e) {
    static const char* kinds[] = {"write", "sync", "truncate", "delete"};
    std::string s = std::string(" (") + (e.journal ? "journal " : "database ") + kinds[static_cast<int>(e.kind)];
    if (e.kind == FileEventKind::Write) s += " of " + std::to_string(e.amount) + " at " + std::to_string(e.offset);
    if (e.kind == FileEventKind::Truncate) s += " to " + std::to_string(e.offset);
    return s + ")";
  }
};

/// Each operation cut at each event, and failing there.
inline std::vector<Row> cutAndFailRows(std::initializer_list<Operation> ops) {
  std::vector<Row> out;
  for (const Operation& op : ops) {
    out.push_back({op, FaultPlan::Action::Cut});
    out.push_back({op, FaultPlan::Action::Fail});
  }
  return out;
}

/// Each operation cut at each event, its unsynced writes lost.
inline std::vector<Row> powerCutRows(std::initializer_list<Operation> ops) {
  std::vector<Row> out;
  for (const Operation& op : ops) out.push_back({op, FaultPlan::Action::CutUnsynced});
  return out;
}

/// Each operation under `action`: the keyed file, then the plain one (the
/// engine's own behaviour under the same cuts) unless it is a re-key.
inline std::vector<Row> keyedAndPlainRows(FaultPlan::Action action, std::initializer_list<Operation> ops) {
  std::vector<Row> out;
  for (const Operation& op : ops) {
    out.push_back({op, action, false});
    if (op.sql != nullptr) out.push_back({op, action, true});
  }
  return out;
}

inline std::string rowName(const testing::TestParamInfo<Row>& info) {
  std::string name = std::string(actionName(info.param.action)) + "_" + info.param.op.name +
                     (info.param.plain ? "_plain" : "");
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace qz::storage::sql::crypt::cuttest
