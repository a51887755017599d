#pragma once
// Hooks for tests of the page encryption: points a test reaches no other way.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace qz::storage::sql::crypt {

/// Called by a re-key before each batch of pages it rewrites, with the
/// handle and the number of the batch (0 first); null removes it. Tests use
/// it to interrupt a re-key at a known point.
void setRekeyBatchHookForTesting(void (*hook)(sqlite3* db, int batch));

/// The uses of `path`'s key the registry counts (holds not yet released).
int databaseKeyUsesForTesting(std::string_view path);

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
/// the files. Every event is recorded in `events`. A file without a key
/// opened through the layer while the plan is set has its events counted
/// too: the plain engine under the same cuts.
struct FaultPlan {
  enum class Action {
    Count,  ///< only record the events
    Fail,   ///< event `at` fails with an I/O error; later events go ahead
    Cut,    ///< before event `at` the files are copied to `copyTo` as a cut machine leaves them, and that event
            ///< and every later one fail: nothing more reaches the files
    CutUnsynced,  ///< as Cut, but the copies are the files as their last syncs left them (the database's as the
                  ///< plan found it, a journal never synced absent): a power cut that loses what the disk held back
    Torn,   ///< as Cut at write `at`, of which the copy holds a prefix (`tornTo` bytes) over the old bytes: a
            ///< write the cut stopped part way (events of other kinds: a plain cut)
    Reordered,  ///< as CutUnsynced at event `at`, each copy keeping one subset of the writes and truncates since
                ///< each file's last sync (every subset of up to `everySubsetUpTo` of them; of more, the first or
                ///< last alone or left out, halves, every other one, some drawn at random; all applied last
                ///< first): a disk whose cache wrote back what it held in any order when the power went
  };
  std::string path;
  Action action = Action::Count;
  uint64_t at = 0;
  std::string copyTo;
  /// Torn, with `at`: the bytes of the write that reach the file.
  int64_t tornTo = 512;
  /// Reordered: where this many unsynced changes or fewer wait, a copy for each subset of them.
  size_t everySubsetUpTo = 8;
  /// Instead of one cut at `at`, a cut of the action's kind before every event (Torn: every write longer than a
  /// sector, torn after its first sector and before its last, and every write over two or more of the file's
  /// sectors kept in part, not as a prefix: every such subset over three sectors or fewer, else all but the first
  /// and one other; Reordered: every sync and journal deletion with two or more unsynced changes before it), and
  /// after the last by cutNowForTesting; nothing fails and the operation runs to its end. Each cut's copies go to
  /// their own folders below `copyTo`, listed in `copies`.
  bool everyEvent = false;
  /// Syncs are counted but not passed down: the copies stand for the disk,
  /// and waiting for it would only slow a test of many cases.
  bool skipSyncs = false;
  std::vector<FileEvent> events;
  bool fired = false;  ///< event `at` was reached
  struct Copy {
    std::string dir;     ///< holds the database file and the journal as the cut left them (either may be absent)
    uint64_t before = 0; ///< the event it was made before (events.size() + 1: after the last)
    std::string what;    ///< how the cut treated the writes, when not as its action says
  };
  std::vector<Copy> copies;
};

/// Installs `plan` (null removes it); the caller keeps it alive while set.
void setFaultPlanForTesting(FaultPlan* plan);

/// A cut of the installed plan now, after the last event so far, unless it fired already (with `everyEvent`:
/// the cut after the last event).
void cutNowForTesting();

}  // namespace qz::storage::sql::crypt
