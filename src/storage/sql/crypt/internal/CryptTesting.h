#pragma once
// Hooks for tests of the page encryption: points a test reaches no other way.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace qz::storage::sql::crypt {

/// Called by a re-key before each batch of pages it rewrites, with the
/// handle and the number of the batch (0 first); null removes it. Tests use
/// it to interrupt a re-key at a known point.
void setRekeyBatchHookForTesting(void (*hook)(sqlite3* db, int batch));

/// While set, every allocation of a keyed file's work areas fails as memory running out would.
void failWorkAllocationsForTesting(bool fail);

/// Page reads of database `schema` of `db` that the verification memo let
/// pass without their MAC check, and those whose MAC was checked.
struct MemoCounts {
  uint64_t skipped = 0;
  uint64_t checked = 0;
};
MemoCounts memoCountsForTesting(sqlite3* db, const char* schema);

/// The page numbers and digests the verification memo of database `schema`
/// of `db` holds.
std::vector<std::pair<uint32_t, std::array<uint8_t, 16>>> memoEntriesForTesting(sqlite3* db, const char* schema);

/// What reaches a keyed database file or its journal below this layer.
enum class FileEventKind { Write, Sync, Truncate, Delete };
struct FileEvent {
  FileEventKind kind = FileEventKind::Write;
  bool journal = false;       ///< the journal, else the database file
  int64_t offset = 0;         ///< a write's offset, a truncate's size
  int64_t amount = 0;         ///< a write's length
};

/// A fault at one file event of the database file at `path` (the name the
/// engine opens) and its journal, counted from 1 in the order they reach
/// the files. Every event is recorded in `events`.
struct FaultPlan {
  enum class Action {
    Count,  ///< only record the events
    Fail,   ///< event `at` fails with an I/O error; later events go ahead
    Cut,    ///< before event `at` the files are copied to `copyTo` as a cut machine leaves them, and that event
            ///< and every later one fail: nothing more reaches the files
    CutUnsynced,  ///< as Cut, but the copies are the files as their last syncs left them (the database's as the
                  ///< plan found it, a journal never synced absent): a power cut that loses what the disk held back
  };
  std::string path;
  Action action = Action::Count;
  uint64_t at = 0;
  std::string copyTo;
  /// Syncs are counted but not passed down: the copies stand for the disk,
  /// and waiting for it would only slow a test of many cases.
  bool skipSyncs = false;
  std::vector<FileEvent> events;
  bool fired = false;  ///< event `at` was reached
};

/// Installs `plan` (null removes it); the caller keeps it alive while set.
void setFaultPlanForTesting(FaultPlan* plan);

/// A cut of the installed plan now, after the last event so far, unless it fired already.
void cutNowForTesting();

}  // namespace qz::storage::sql::crypt
