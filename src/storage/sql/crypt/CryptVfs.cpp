#include "storage/sql/crypt/CryptVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sql/crypt/internal/CryptTesting.h"
#include "storage/sql/crypt/internal/PageCodec.h"

namespace qz::storage::sql::crypt {

namespace {

// Design note: the engine's library offers no page hook, so the transform
// sits below the pager, in the file layer. A database file knows its page
// geometry from its own header (bytes 16 to 23 stay plain); its journal
// shares the database's codec and recognises page images by their place
// (records are a 4-byte page number, the page, a 4-byte checksum, so an image
// always starts 4 bytes past a multiple of 8, where headers never do). The
// rejected alternative, a copy of the engine with a pager hook, would be a
// fork of a dependency.

/// Page 1 as this layer last encrypted or authenticated it: its bytes on
/// disk and its plain content. The engine re-reads page 1's change counter
/// at the start of every transaction; a read that finds the same bytes on
/// disk again takes the plain content without decrypting. Other pages are
/// not kept: the engine's cache holds the ones it reads again, and copying
/// every page in and out of a memo cost more than the rare decryption saved.
struct PageMemo {
  bool valid = false;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> plain;
};

/// Whole pages the engine wrote whose encryption waits, so that their MAC
/// chains run side by side (PageCodec::encryptPages). They are written out
/// when the hold is full and before anything that could see or depend on
/// the file: a read of a held page, a sync, a truncate, a size, a lock
/// change, a file control, the journal's end, a key change, the close.
struct HeldWrites {
  size_t count = 0;
  uint32_t index[kLanePages] = {};  ///< 0-based page numbers
  uint32_t pageSize = 0;
  std::vector<uint8_t> plain;   ///< the pages as the engine wrote them
  std::vector<uint8_t> sealed;  ///< their encryption

  /// Whether a held page lies in `amount` bytes at `offset`.
  bool overlaps(sqlite3_int64 offset, sqlite3_int64 amount) const {
    for (size_t i = 0; i < count; ++i) {
      const sqlite3_int64 start = static_cast<sqlite3_int64>(index[i]) * pageSize;
      if (start < offset + amount && offset < start + pageSize) return true;
    }
    return false;
  }
};

/// What the engine wrote since it said it overwrites the whole file (a
/// vacuum), in plain, until the transaction ends. The new pages may be of
/// another size that only page 1's header tells, and under memory pressure
/// the engine writes them before page 1: none is sealed before that size is
/// known. Byte ranges that do not overlap, by offset.
struct OverwriteHold {
  bool active = false;
  std::map<sqlite3_int64, std::vector<uint8_t>> writes;

  /// Drops the bytes in [from, to), splitting the writes that straddle it.
  void cut(sqlite3_int64 from, sqlite3_int64 to) {
    auto it = writes.lower_bound(from);
    if (it != writes.begin()) --it;
    while (it != writes.end() && it->first < to) {
      const sqlite3_int64 start = it->first;
      const sqlite3_int64 end = start + static_cast<sqlite3_int64>(it->second.size());
      if (end <= from) {
        ++it;
        continue;
      }
      std::vector<uint8_t> bytes = std::move(it->second);
      it = writes.erase(it);
      if (start < from) writes.emplace(start, std::vector<uint8_t>(bytes.begin(), bytes.begin() + (from - start)));
      if (end > to) writes.emplace(to, std::vector<uint8_t>(bytes.begin() + (to - start), bytes.end()));
    }
  }
  void put(const uint8_t* bytes, int amount, sqlite3_int64 offset) {
    cut(offset, offset + amount);
    writes.emplace(offset, std::vector<uint8_t>(bytes, bytes + amount));
  }
  /// Copies the held bytes inside [offset, offset + amount) over `out`; true
  /// when they cover all of [from, offset + amount).
  bool overlay(uint8_t* out, int amount, sqlite3_int64 offset, sqlite3_int64 from) const {
    const sqlite3_int64 stop = offset + amount;
    auto it = writes.upper_bound(offset);
    if (it != writes.begin()) --it;
    sqlite3_int64 covered = from;
    for (; it != writes.end() && it->first < stop; ++it) {
      const sqlite3_int64 start = std::max(it->first, offset);
      const sqlite3_int64 end = std::min(it->first + static_cast<sqlite3_int64>(it->second.size()), stop);
      if (end <= start) continue;
      std::memcpy(out + (start - offset), it->second.data() + (start - it->first), static_cast<size_t>(end - start));
      if (start <= covered && end > covered) covered = end;
    }
    return covered >= stop;
  }
  sqlite3_int64 end() const {
    return writes.empty() ? 0 : writes.rbegin()->first + static_cast<sqlite3_int64>(writes.rbegin()->second.size());
  }
};

/// What a database file and its journal share: one codec, the geometry.
/// Everything is guarded by codec.lock().
struct CryptDatabase {
  PageCodec codec;
  PageGeometry geometry;
  bool createdEmpty = false;  ///< the file had no page when it was opened
  /// Opened with a key from the registry; else a file laid out for keys but opened without one, which only a
  /// re-key may encrypt.
  bool openedWithKey = true;
  std::vector<uint8_t> page;  ///< work page
  std::vector<uint8_t> spare; ///< a page's bytes on disk while it is decrypted
  PageMemo first;             ///< page 1
  VerifyMemo memo;            ///< digests of the pages written or authenticated
  uint64_t macsSkipped = 0;   ///< page reads the memo let pass without their MAC check
  uint64_t macsChecked = 0;   ///< page reads whose MAC was checked
  sqlite3_file* file = nullptr;  ///< the database file below this layer, while open
  std::string path;              ///< its full name
  HeldWrites held;
  OverwriteHold overwrite;
  /// A held write's failure not yet returned by a call the engine acts on.
  int heldError = SQLITE_OK;
  /// A work area could not be allocated: this file's calls answer out of memory from then on.
  std::atomic<bool> workFailed{false};

  void rememberFirst(const uint8_t* raw, const uint8_t* plain) {
    first.raw.assign(raw, raw + geometry.pageSize);
    first.plain.assign(plain, plain + geometry.pageSize);
    first.valid = true;
  }
  /// Whether `raw`, page 1's bytes on disk, are the ones remembered.
  bool firstIs(const uint8_t* raw) const {
    return first.valid && first.raw.size() == geometry.pageSize &&
           std::memcmp(first.raw.data(), raw, geometry.pageSize) == 0;
  }
  /// Called whenever a key changes: bytes authentic under the old key are
  /// not under the new one.
  void forgetMemo() {
    first.valid = false;
    memo.clear();
  }
  /// Whether the memo may be used: it speaks for the read slot's key, so not
  /// while a re-key writes pages under another key.
  bool memoInForce() const { return codec.key(KeySlot::Write) == codec.key(KeySlot::Read); }
};

enum class FileKind { Database, Journal };

struct CryptFile {
  sqlite3_file base;   // must stay first: the engine sees this
  sqlite3_file* real = nullptr;
  FileKind kind = FileKind::Database;
  std::string path;    ///< the database's full path (a journal's too)
  std::shared_ptr<CryptDatabase> db;  ///< null: passes through
  std::atomic<int> lockLevel{SQLITE_LOCK_NONE};  ///< read by other handles' journal opens
  /// A journal opened without being created: one a stopped commit left, which the engine plays back.
  bool leftBehind = false;
  bool imageAuthentic = false;  ///< a page image of this journal authenticated
};

std::atomic<void (*)(sqlite3*, int)> rekeyBatchHook{nullptr};
std::atomic<bool> failWorkForTesting{false};

// ---- The tests' fault plan: one relaxed load per file event while unset.

std::atomic<FaultPlan*> faultPlan{nullptr};
std::mutex faultLock;         ///< guards the plan while it is set
std::string faultPath;        ///< the plan's path as the engine names the file
bool faultCut = false;        ///< the cut happened: nothing more reaches the files
/// For cuts that lose unsynced writes: each file's bytes as its last sync
/// left them (the database's as the plan found it); no entry, no file.
std::map<std::string, std::vector<uint8_t>> faultSynced;
/// A write or truncate that reached a file after its last sync: what a disk
/// with a write cache may still lose, keep, or write back out of order.
struct UnsyncedChange {
  std::string name;
  bool truncate = false;
  int64_t offset = 0;  ///< a write's offset, a truncate's size
  std::vector<uint8_t> bytes;
};
std::vector<UnsyncedChange> faultUnsynced;

bool readWhole(const std::string& name, std::vector<uint8_t>* out) {
  // In one read: a test build takes a byte at a time through the stream's iterators for most of a row's time.
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  if (!in) return false;
  out->resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(out->size()));
  out->resize(static_cast<size_t>(in.gcount()));
  return true;
}

void writeWhole(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void rememberSynced(const std::string& name) {
  if (!readWhole(name, &faultSynced[name])) faultSynced.erase(name);
}

void forgetUnsynced(const std::string& name) {
  std::erase_if(faultUnsynced, [&](const UnsyncedChange& c) { return c.name == name; });
}

void applyChange(std::vector<uint8_t>& file, const UnsyncedChange& c) {
  if (c.truncate) {
    file.resize(static_cast<size_t>(c.offset));
    return;
  }
  if (file.size() < c.offset + c.bytes.size()) file.resize(static_cast<size_t>(c.offset) + c.bytes.size());
  std::memcpy(file.data() + c.offset, c.bytes.data(), c.bytes.size());
}

int faultError(FileEventKind kind) {
  switch (kind) {
    case FileEventKind::Write: return SQLITE_IOERR_WRITE;
    case FileEventKind::Sync: return SQLITE_IOERR_FSYNC;
    case FileEventKind::Truncate: return SQLITE_IOERR_TRUNCATE;
    case FileEventKind::Delete: return SQLITE_IOERR_DELETE;
  }
  return SQLITE_IOERR;
}

/// A sync the plan counts but does not pass down.
constexpr int kSkipEvent = -1;

/// A fresh folder for one copy of `plan`, listed in its copies.
std::string copyFolder(FaultPlan& plan, uint64_t before, std::string what) {
  // Numbered when there are several.
  std::string dir = plan.copyTo;
  if (plan.everyEvent || plan.action == FaultPlan::Action::Reordered) dir += "/" + std::to_string(plan.copies.size() + 1);
  std::error_code ec;
  // A folder used before holds nothing of this cut.
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  plan.copies.push_back({dir, before, std::move(what)});
  return dir;
}

std::string leafOf(const std::string& name) { return std::filesystem::path(name).filename().string(); }

/// The files as they are now, which is all a cut machine keeps, with `over`
/// (parts of a write not yet issued) applied to the file they belong to.
void copyOver(FaultPlan& plan, const std::string& path, uint64_t before, const std::vector<UnsyncedChange>& over,
              std::string what) {
  const std::string dir = copyFolder(plan, before, std::move(what));
  for (const std::string& name : {path, path + "-journal"}) {
    std::vector<uint8_t> bytes;
    const bool exists = readWhole(name, &bytes);
    bool touched = false;
    for (const UnsyncedChange& part : over) {
      if (part.name != name) continue;
      applyChange(bytes, part);
      touched = true;
    }
    if (exists || touched) writeWhole(dir + "/" + leafOf(name), bytes);
  }
}

/// The files as they are now; with `torn`, the first `tornTo` bytes of that
/// write (not yet issued) over them.
void copyAsTheyAre(FaultPlan& plan, const std::string& path, uint64_t before, const FileEvent* torn,
                   const void* tornBytes, int64_t tornTo) {
  if (torn == nullptr) return copyOver(plan, path, before, {}, "");
  UnsyncedChange prefix{torn->journal ? path + "-journal" : path, false, torn->offset, {}};
  prefix.bytes.assign(static_cast<const uint8_t*>(tornBytes), static_cast<const uint8_t*>(tornBytes) + tornTo);
  copyOver(plan, path, before, {prefix},
           "torn after " + std::to_string(tornTo) + " of its " + std::to_string(torn->amount) + " bytes");
}

/// The files as their last syncs left them, with the unsynced changes that
/// `keep` marks applied, in their order or (`reversed`) the other way round.
void copySynced(FaultPlan& plan, const std::string& path, uint64_t before, const std::vector<bool>& keep,
                bool reversed, std::string what) {
  const std::string dir = copyFolder(plan, before, std::move(what));
  std::map<std::string, std::vector<uint8_t>> files = faultSynced;
  std::vector<size_t> order;
  for (size_t i = 0; i < keep.size(); ++i) {
    if (keep[i]) order.push_back(i);
  }
  if (reversed) std::reverse(order.begin(), order.end());
  for (size_t i : order) applyChange(files[faultUnsynced[i].name], faultUnsynced[i]);
  for (const std::string& name : {path, path + "-journal"}) {
    auto kept = files.find(name);
    if (kept != files.end()) writeWhole(dir + "/" + leafOf(name), kept->second);
  }
}

/// Whether two of the unsynced changes touch the same bytes (their order then matters).
bool unsyncedOverlap() {
  for (size_t i = 0; i < faultUnsynced.size(); ++i) {
    for (size_t j = i + 1; j < faultUnsynced.size(); ++j) {
      const UnsyncedChange& a = faultUnsynced[i];
      const UnsyncedChange& b = faultUnsynced[j];
      if (a.name != b.name) continue;
      if (a.truncate || b.truncate) return true;
      if (a.offset < b.offset + static_cast<int64_t>(b.bytes.size()) &&
          b.offset < a.offset + static_cast<int64_t>(a.bytes.size())) {
        return true;
      }
    }
  }
  return false;
}

/// The subsets of the unsynced changes a write cache may have kept: each of
/// them where there are few; else the first alone, all but the first, all
/// but the last, the last alone, each half, every other one and a few drawn
/// at random (seeded by the event). Then all of them written back last first
/// where that differs from their order.
void copyReordered(FaultPlan& plan, const std::string& path, uint64_t before) {
  const size_t n = faultUnsynced.size();
  std::vector<std::vector<bool>> seen;
  auto copy = [&](const std::vector<bool>& keep, bool reversed, const std::string& what) {
    if (!reversed && std::find(seen.begin(), seen.end(), keep) != seen.end()) return;
    if (!reversed) seen.push_back(keep);
    copySynced(plan, path, before, keep, reversed, what + " of " + std::to_string(n) + " unsynced changes");
  };
  auto subset = [&](auto kept) {
    std::vector<bool> keep(n);
    for (size_t i = 0; i < n; ++i) keep[i] = kept(i);
    return keep;
  };
  auto named = [&](const std::vector<bool>& keep) {
    std::string which;
    for (size_t i = 0; i < n; ++i) {
      if (keep[i]) which += (which.empty() ? "" : ",") + std::to_string(i + 1);
    }
    return "changes " + (which.empty() ? std::string("none") : which);
  };
  if (n <= plan.everySubsetUpTo && n < 64) {
    for (uint64_t mask = 0; mask < (uint64_t{1} << n); ++mask) {
      const auto keep = subset([&](size_t i) { return (mask >> i) & 1; });
      copy(keep, false, named(keep));
    }
    if (unsyncedOverlap()) copy(std::vector<bool>(n, true), true, "all, last first,");
    return;
  }
  copy(subset([](size_t i) { return i == 0; }), false, "the first");
  copy(subset([](size_t i) { return i != 0; }), false, "all but the first");
  copy(subset([&](size_t i) { return i + 1 != n; }), false, "all but the last");
  copy(subset([&](size_t i) { return i + 1 == n; }), false, "the last");
  copy(subset([&](size_t i) { return i < n / 2; }), false, "the first half");
  copy(subset([&](size_t i) { return i >= n / 2; }), false, "the second half");
  copy(subset([](size_t i) { return i % 2 == 0; }), false, "the odd ones");
  copy(subset([](size_t i) { return i % 2 == 1; }), false, "the even ones");
  uint64_t state = before * 0x9E3779B97F4A7C15ull + 1;
  for (int draw = 1; draw <= 4; ++draw) {
    const auto keep = subset([&](size_t) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return ((state >> 32) & 1) != 0;
    });
    copy(keep, false, named(keep));
  }
  if (unsyncedOverlap()) copy(std::vector<bool>(n, true), true, "all, last first,");
}

/// The sector a torn write keeps at least, and the lengths it is torn to.
constexpr int64_t kSector = 512;

/// The parts of a write between the file's sector boundaries, as offsets into the write: the units a disk
/// writes back whole or not at all.
std::vector<std::pair<int64_t, int64_t>> sectorsOf(const FileEvent& write) {
  std::vector<std::pair<int64_t, int64_t>> parts;
  for (int64_t at = write.offset; at < write.offset + write.amount;) {
    const int64_t end = std::min(write.offset + write.amount, (at / kSector + 1) * kSector);
    parts.push_back({at - write.offset, end - at});
    at = end;
  }
  return parts;
}

/// Copies of `write` (not yet issued) of which only some sectors reached the
/// disk, not a prefix of them: a disk that wrote them back in another order.
/// Over three sectors or fewer (a journal record's page of 1024 bytes),
/// every such subset; over more, all but the first and one other subset,
/// drawn (seeded by the event) from those that are neither a prefix nor that
/// suffix, so that a row's many writes go through the last alone, the ends
/// without the middle, the middle alone and so on.
void copyTornSectors(FaultPlan& plan, const std::string& path, uint64_t before, const FileEvent& write,
                     const void* bytes) {
  const auto parts = sectorsOf(write);
  const size_t n = parts.size();
  if (n < 2) return;
  auto copy = [&](const std::vector<bool>& keep) {
    std::vector<UnsyncedChange> over;
    std::string which;
    for (size_t i = 0; i < n; ++i) {
      if (!keep[i]) continue;
      UnsyncedChange part{write.journal ? path + "-journal" : path, false, write.offset + parts[i].first, {}};
      const auto* from = static_cast<const uint8_t*>(bytes) + parts[i].first;
      part.bytes.assign(from, from + parts[i].second);
      over.push_back(std::move(part));
      which += (which.empty() ? "" : ",") + std::to_string(i + 1);
    }
    copyOver(plan, path, before, over, "torn, its sectors " + which + " of " + std::to_string(n) + " kept");
  };
  // The first k sectors (k < n) are the prefixes a cut tears the write to.
  auto isPrefix = [&](const std::vector<bool>& keep) {
    size_t k = 0;
    while (k < n && keep[k]) ++k;
    return std::find(keep.begin() + static_cast<std::ptrdiff_t>(k), keep.end(), true) == keep.end();
  };
  if (n <= 3) {
    for (unsigned mask = 1; mask + 1 < (1u << n); ++mask) {
      std::vector<bool> keep(n);
      for (size_t i = 0; i < n; ++i) keep[i] = (mask >> i) & 1;
      if (!isPrefix(keep)) copy(keep);
    }
    return;
  }
  std::vector<bool> suffix(n, true);
  suffix[0] = false;
  copy(suffix);
  // Neither a prefix nor that suffix: any other proper subset may be drawn.
  uint64_t state = before * 0x9E3779B97F4A7C15ull + 7;
  for (;;) {
    std::vector<bool> keep(n);
    for (size_t i = 0; i < n; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      keep[i] = (state >> 32) & 1;
    }
    if (isPrefix(keep) || keep == suffix || std::find(keep.begin(), keep.end(), false) == keep.end()) continue;
    copy(keep);
    return;
  }
}

/// The copies `plan` makes before `event` (the `before`-th) when it cuts before every event.
void copiesBefore(FaultPlan& plan, const std::string& path, const FileEvent& event, const void* bytes,
                  uint64_t before) {
  switch (plan.action) {
    case FaultPlan::Action::Cut: copyAsTheyAre(plan, path, before, nullptr, nullptr, 0); break;
    case FaultPlan::Action::CutUnsynced: copySynced(plan, path, before, {}, false, ""); break;
    case FaultPlan::Action::Torn:
      if (event.kind == FileEventKind::Write && event.amount > kSector && bytes != nullptr) {
        copyAsTheyAre(plan, path, before, &event, bytes, kSector);
        if (event.amount - kSector > kSector) copyAsTheyAre(plan, path, before, &event, bytes, event.amount - kSector);
      }
      if (event.kind == FileEventKind::Write && bytes != nullptr) copyTornSectors(plan, path, before, event, bytes);
      break;
    case FaultPlan::Action::Reordered:
      if ((event.kind == FileEventKind::Sync || event.kind == FileEventKind::Delete) && faultUnsynced.size() >= 2) {
        copyReordered(plan, path, before);
      }
      break;
    case FaultPlan::Action::Count:
    case FaultPlan::Action::Fail: break;
  }
}

/// The one cut of `plan` before event `before` (or after the last). Called with faultLock held.
void cutFiles(FaultPlan& plan, const std::string& path, const FileEvent* event, const void* bytes, uint64_t before) {
  switch (plan.action) {
    case FaultPlan::Action::Cut: copyAsTheyAre(plan, path, before, nullptr, nullptr, 0); break;
    case FaultPlan::Action::Torn:
      if (event != nullptr && event->kind == FileEventKind::Write && bytes != nullptr) {
        copyAsTheyAre(plan, path, before, event, bytes, std::min(plan.tornTo, event->amount));
      } else {
        copyAsTheyAre(plan, path, before, nullptr, nullptr, 0);
      }
      break;
    case FaultPlan::Action::CutUnsynced: copySynced(plan, path, before, {}, false, ""); break;
    case FaultPlan::Action::Reordered:
      if (faultUnsynced.empty()) {
        copySynced(plan, path, before, {}, false, "");
      } else {
        copyReordered(plan, path, before);
      }
      break;
    case FaultPlan::Action::Count:
    case FaultPlan::Action::Fail: return;
  }
  faultCut = true;
}

bool tracksUnsynced(const FaultPlan& plan) {
  return plan.action == FaultPlan::Action::CutUnsynced || plan.action == FaultPlan::Action::Reordered;
}

/// What reaching the files makes of the synced images and the unsynced changes.
void track(const std::string& path, const FileEvent& event, const void* bytes) {
  const std::string name = event.journal ? path + "-journal" : path;
  switch (event.kind) {
    case FileEventKind::Sync:
      rememberSynced(name);
      forgetUnsynced(name);
      break;
    case FileEventKind::Delete:
      // A deletion is taken to last at once.
      faultSynced.erase(name);
      forgetUnsynced(name);
      break;
    case FileEventKind::Write: {
      UnsyncedChange c{name, false, event.offset, {}};
      if (bytes != nullptr) c.bytes.assign(static_cast<const uint8_t*>(bytes),
                                           static_cast<const uint8_t*>(bytes) + event.amount);
      faultUnsynced.push_back(std::move(c));
      break;
    }
    case FileEventKind::Truncate: faultUnsynced.push_back({name, true, event.offset, {}}); break;
  }
}

int faultAtSlow(const std::string& path, const FileEvent& event, const void* bytes) {
  std::lock_guard<std::mutex> g(faultLock);
  FaultPlan* plan = faultPlan.load();
  if (plan == nullptr || path != faultPath) return SQLITE_OK;
  if (faultCut) return faultError(event.kind);
  plan->events.push_back(event);
  const uint64_t number = plan->events.size();
  if (plan->everyEvent) {
    copiesBefore(*plan, path, event, bytes, number);
  } else if (plan->action != FaultPlan::Action::Count && number == plan->at) {
    plan->fired = true;
    cutFiles(*plan, path, &event, bytes, number);
    return faultError(event.kind);
  }
  if (tracksUnsynced(*plan)) track(path, event, bytes);
  return event.kind == FileEventKind::Sync && plan->skipSyncs ? kSkipEvent : SQLITE_OK;
}

/// SQLITE_OK when the event may reach the file, kSkipEvent when it is to be
/// left out, else the error it fails with. A write passes the bytes it writes.
inline int faultAt(const std::string& path, FileEventKind kind, bool journal, sqlite3_int64 offset = 0,
                   sqlite3_int64 amount = 0, const void* bytes = nullptr) {
  if (faultPlan.load(std::memory_order_relaxed) == nullptr) [[likely]] return SQLITE_OK;
  return faultAtSlow(path, FileEvent{kind, journal, offset, amount}, bytes);
}

/// A write of the database file below this layer.
int writeReal(const CryptDatabase& d, sqlite3_file* real, const void* bytes, int amount, sqlite3_int64 offset) {
  if (int rc = faultAt(d.path, FileEventKind::Write, false, offset, amount, bytes); rc != SQLITE_OK) return rc;
  return real->pMethods->xWrite(real, bytes, amount, offset);
}

/// Pages a re-key rewrites between two looks at the interrupt flag.
constexpr int kRekeyBatchPages = 16;

sqlite3_vfs* rootVfs() { return sqlite3_vfs_find(nullptr); }

struct Registry {
  std::mutex lock;
  std::map<std::string, SlotKey> keys;
  std::map<std::string, int> keyUsers;  ///< holds not yet released, by path (a forget drops the key only)
  std::multimap<std::string, CryptFile*> openDatabases;  ///< keyed database files now open
  bool registered = false;
  sqlite3_vfs vfs{};
  sqlite3_vfs* root = nullptr;
};

/// KeylessOpens alive on this thread.
thread_local int keylessOpens = 0;

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: files may close at exit
  return *r;
}

std::string fullPath(std::string_view path) {
  std::string p(path);
  sqlite3_vfs* root = rootVfs();
  if (root == nullptr) return p;
  std::vector<char> out(static_cast<size_t>(root->mxPathname) + 1);
  // SQLITE_OK_SYMLINK counts as success: the name then has its links resolved.
  int rc = root->xFullPathname(root, p.c_str(), static_cast<int>(out.size()), out.data());
  if ((rc & 0xFF) != SQLITE_OK) return p;
  return std::string(out.data());
}

CryptFile* asCrypt(sqlite3_file* f) { return reinterpret_cast<CryptFile*>(f); }
sqlite3_file* realOf(sqlite3_file* f) { return asCrypt(f)->real; }


// ---- Pass-through methods: files without a key, and the engine's other files.

int ptClose(sqlite3_file* f);
int settleHeld(CryptDatabase& d);
int settleAll(CryptDatabase& d);
int ptRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return realOf(f)->pMethods->xRead(realOf(f), b, n, o); }
int ptWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  return realOf(f)->pMethods->xWrite(realOf(f), b, n, o);
}
int ptTruncate(sqlite3_file* f, sqlite3_int64 s) { return realOf(f)->pMethods->xTruncate(realOf(f), s); }
int ptSync(sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); }
int ptFileSize(sqlite3_file* f, sqlite3_int64* s) { return realOf(f)->pMethods->xFileSize(realOf(f), s); }
int ptLock(sqlite3_file* f, int l) {
  int rc = realOf(f)->pMethods->xLock(realOf(f), l);
  if (rc == SQLITE_OK) asCrypt(f)->lockLevel = l;
  return rc;
}
int ptUnlock(sqlite3_file* f, int l) {
  int rc = realOf(f)->pMethods->xUnlock(realOf(f), l);
  if (rc == SQLITE_OK) asCrypt(f)->lockLevel = l;
  return rc;
}
int ptCheckReserved(sqlite3_file* f, int* out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int ptFileControl(sqlite3_file* f, int op, void* arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int ptSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int ptDevice(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int ptShmMap(sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
  return realOf(f)->pMethods->xShmMap(realOf(f), pg, sz, ext, p);
}
int ptShmLock(sqlite3_file* f, int off, int n, int flags) { return realOf(f)->pMethods->xShmLock(realOf(f), off, n, flags); }
void ptShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int ptShmUnmap(sqlite3_file* f, int del) { return realOf(f)->pMethods->xShmUnmap(realOf(f), del); }
int ptFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return realOf(f)->pMethods->xFetch(realOf(f), o, n, p); }
int ptUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return realOf(f)->pMethods->xUnfetch(realOf(f), o, p); }

const sqlite3_io_methods kPassMethods = {
    3,        ptClose,    ptRead,        ptWrite,    ptTruncate,      ptSync,     ptFileSize,
    ptLock,   ptUnlock,   ptCheckReserved, ptFileControl, ptSectorSize, ptDevice, ptShmMap,
    ptShmLock, ptShmBarrier, ptShmUnmap, ptFetch,   ptUnfetch};

// A database without a key and its journal while a test's fault plan watches
// them: the plain engine under the same cuts, the reference for keyed files.
int wpWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  CryptFile* cf = asCrypt(f);
  if (int rc = faultAt(cf->path, FileEventKind::Write, cf->kind == FileKind::Journal, o, n, b); rc != SQLITE_OK) {
    return rc;
  }
  return ptWrite(f, b, n, o);
}
int wpTruncate(sqlite3_file* f, sqlite3_int64 s) {
  CryptFile* cf = asCrypt(f);
  if (int rc = faultAt(cf->path, FileEventKind::Truncate, cf->kind == FileKind::Journal, s); rc != SQLITE_OK) return rc;
  return ptTruncate(f, s);
}
int wpSync(sqlite3_file* f, int flags) {
  CryptFile* cf = asCrypt(f);
  if (int rc = faultAt(cf->path, FileEventKind::Sync, cf->kind == FileKind::Journal); rc != SQLITE_OK) {
    return rc == kSkipEvent ? SQLITE_OK : rc;
  }
  return ptSync(f, flags);
}
const sqlite3_io_methods kWatchedPassMethods = {
    1,        ptClose,    ptRead,        wpWrite,    wpTruncate,      wpSync,     ptFileSize,
    ptLock,   ptUnlock,   ptCheckReserved, ptFileControl, ptSectorSize, ptDevice, nullptr,
    nullptr,  nullptr,    nullptr,       nullptr,    nullptr};

/// Whether a fault plan is set for the database at `base`.
bool watchedByPlan(const std::string& base) {
  if (faultPlan.load(std::memory_order_relaxed) == nullptr) [[likely]] return false;
  std::lock_guard<std::mutex> g(faultLock);
  return faultPlan.load() != nullptr && base == faultPath;
}

// ---- Keyed database files.

int dbRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset);
int dbWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset);
int dbTruncate(sqlite3_file* f, sqlite3_int64 size);
int dbSync(sqlite3_file* f, int flags);
int dbFileSize(sqlite3_file* f, sqlite3_int64* size);
int dbLock(sqlite3_file* f, int level);
int dbUnlock(sqlite3_file* f, int level);
int dbFileControl(sqlite3_file* f, int op, void* arg);
int jrTruncate(sqlite3_file* f, sqlite3_int64 size);
int jrRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset);
int jrWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset);
int jrSync(sqlite3_file* f, int flags);

/// A method of a keyed file whose work areas (pages, keystream, held writes, memos) may fail to allocate:
/// the failure answers out of memory for this call and every later one of the file, so the engine reports
/// it and no exception crosses the engine's frames.
template <auto Method>
struct Guarded {
  template <class... A>
  static int call(sqlite3_file* f, A... args) {
    CryptDatabase* d = asCrypt(f)->db.get();
    if (d != nullptr && d->workFailed.load()) return SQLITE_IOERR_NOMEM;
    try {
      return Method(f, args...);
    } catch (const std::bad_alloc&) {
      if (d != nullptr) d->workFailed.store(true);
      return SQLITE_IOERR_NOMEM;
    }
  }
};

// Version 1: no shared memory (so no WAL) and no memory mapping, both of
// which would hand the engine the file's ciphertext.
const sqlite3_io_methods kDatabaseMethods = {
    1,
    ptClose,
    Guarded<dbRead>::call,
    Guarded<dbWrite>::call,
    Guarded<dbTruncate>::call,
    Guarded<dbSync>::call,
    Guarded<dbFileSize>::call,
    Guarded<dbLock>::call,
    Guarded<dbUnlock>::call,
    ptCheckReserved,
    Guarded<dbFileControl>::call,
    ptSectorSize,
    ptDevice,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const sqlite3_io_methods kJournalMethods = {
    1,
    ptClose,
    Guarded<jrRead>::call,
    Guarded<jrWrite>::call,
    Guarded<jrTruncate>::call,
    jrSync,
    ptFileSize,
    ptLock,
    ptUnlock,
    ptCheckReserved,
    ptFileControl,
    ptSectorSize,
    ptDevice,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int ptClose(sqlite3_file* f) {
  CryptFile* cf = asCrypt(f);
  int flushed = SQLITE_OK;
  if (cf->kind == FileKind::Database && cf->db) {
    {
      std::lock_guard<std::mutex> g(cf->db->codec.lock());
      // The file closes whatever its last pages' work areas do.
      try {
        flushed = cf->db->workFailed.load() ? SQLITE_IOERR_NOMEM : settleAll(*cf->db);
      } catch (const std::bad_alloc&) {
        flushed = SQLITE_IOERR_NOMEM;
      }
      cf->db->file = nullptr;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto range = r.openDatabases.equal_range(cf->path);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == cf) {
        r.openDatabases.erase(it);
        break;
      }
    }
  }
  int rc = cf->real->pMethods != nullptr ? cf->real->pMethods->xClose(cf->real) : SQLITE_OK;
  cf->~CryptFile();
  f->pMethods = nullptr;
  return flushed != SQLITE_OK ? flushed : rc;
}

/// Encrypts and writes the held pages. A failure drops them all (the engine
/// rolls the transaction back from its journal) and stays in heldError
/// until a call returns it; it is returned here too.
int flushHeld(CryptDatabase& d) {
  HeldWrites& h = d.held;
  if (h.count == 0) return SQLITE_OK;
  const size_t count = h.count;
  h.count = 0;
  const PageGeometry g = d.geometry;
  const size_t size = h.pageSize;
  uint32_t numbers[kLanePages];
  const uint8_t* plain[kLanePages];
  uint8_t* sealed[kLanePages];
  for (size_t i = 0; i < count; ++i) {
    numbers[i] = h.index[i] + 1;
    plain[i] = h.plain.data() + i * size;
    sealed[i] = h.sealed.data() + i * size;
  }
  int rc = d.file != nullptr && g.pageSize == size && d.codec.encryptPages(KeySlot::Write, g, count, numbers, plain, sealed)
               ? SQLITE_OK
               : SQLITE_IOERR_WRITE;
  for (size_t i = 0; i < count && rc == SQLITE_OK; ++i) {
    VerifyMemo::Digest digest;
    const bool hashed = d.memoInForce() && d.memo.digest(numbers[i], sealed[i], size, &digest);
    d.memo.forget(numbers[i]);
    rc = writeReal(d, d.file, sealed[i], static_cast<int>(size),
                   static_cast<sqlite3_int64>(h.index[i]) * static_cast<sqlite3_int64>(size));
    if (rc == SQLITE_OK && hashed) d.memo.remember(numbers[i], digest);
  }
  if (rc != SQLITE_OK) {
    for (size_t i = 0; i < count; ++i) d.memo.forget(numbers[i]);
    d.heldError = rc;
  }
  return rc;
}

/// For calls whose errors the engine takes for a failed write (a write, a
/// sync, the commit's file control, a truncate, the journal's end): writes
/// the held pages out and returns (once) the failure of this or an earlier
/// flush. The engine then treats the transaction as failed and rolls it back.
int settleHeld(CryptDatabase& d) {
  flushHeld(d);
  const int rc = d.heldError;
  d.heldError = SQLITE_OK;
  return rc;
}

/// For the other calls (a read, the size, a lock change, a hint): writes the
/// held pages out and returns the pending failure, which stays pending. The
/// engine takes a failed read for a passing trouble and ignores a hint's
/// result: reported only there, the lost pages would go unnoticed and the
/// transaction could commit without them.
int flushKeepingError(CryptDatabase& d) {
  flushHeld(d);
  return d.heldError;
}

/// Holds whole page `index` (not page 1) as the engine wrote it; a page held
/// already takes the new bytes.
void holdPage(CryptDatabase& d, uint32_t index, const uint8_t* plain) {
  HeldWrites& h = d.held;
  const uint32_t size = d.geometry.pageSize;
  if (h.pageSize != size || h.plain.size() < kLanePages * size) {
    h.pageSize = size;
    h.plain.resize(kLanePages * size);
    h.sealed.resize(kLanePages * size);
  }
  size_t slot = 0;
  while (slot < h.count && h.index[slot] != index) ++slot;
  if (slot == h.count) h.index[h.count++] = index;
  std::memcpy(h.plain.data() + slot * size, plain, size);
}

/// Reads the page `index` (0-based) of a keyed database into `page`
/// (a page's size) and decrypts it there; `*plain` is where its plain content
/// is: `page`, or the memo of page 1 when its bytes on disk are the ones
/// remembered. SQLITE_OK with the plain page (zeros when it fails
/// authentication under both keys, as a page of another key reads), an
/// engine short read (the part past the end is zeros) or an I/O error.
int readPlainPage(sqlite3_file* real, CryptDatabase& d, uint32_t index, uint8_t* page, const uint8_t** plain) {
  const PageGeometry g = d.geometry;
  *plain = page;
  int rc = real->pMethods->xRead(real, page, static_cast<int>(g.pageSize),
                                     static_cast<sqlite3_int64>(index) * g.pageSize);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    // A page (or its tail) past the end of the file: new space, all zeros.
    std::memset(page, 0, g.pageSize);
    return rc;
  }
  if (rc != SQLITE_OK) return rc;
  const uint32_t number = index + 1;
  if (!d.codec.hasKey(KeySlot::Read)) {
    // No key: pages pass unchanged; while a re-key encrypts the file, a page it already rewrote is under the
    // write key.
    if (!d.codec.hasKey(KeySlot::Write)) return SQLITE_OK;
    std::memcpy(d.spare.data(), page, g.pageSize);
    if (d.codec.decryptPage(KeySlot::Write, g, number, page) != PageCheck::Authentic)
      std::memcpy(page, d.spare.data(), g.pageSize);
    return SQLITE_OK;
  }
  const bool isFirst = index == 0;
  if (isFirst && d.firstIs(page)) {
    *plain = d.first.plain.data();
    return SQLITE_OK;
  }
  const bool rekeying = !d.memoInForce();
  // The bytes on disk are kept only where they are needed again: for page
  // 1's memo, and for a second try under the other key during a re-key.
  if (isFirst || rekeying) std::memcpy(d.spare.data(), page, g.pageSize);
  VerifyMemo::Digest digest;
  const bool hashed = !rekeying && d.memo.digest(number, page, g.pageSize, &digest);
  PageCheck check;
  if (hashed && d.memo.matches(number, digest)) {
    // The very bytes this layer wrote or authenticated before: the MAC
    // would pass again, so only the keystream runs.
    check = d.codec.decryptKnownPage(KeySlot::Read, g, number, page);
    ++d.macsSkipped;
  } else {
    check = d.codec.decryptPage(KeySlot::Read, g, number, page);
    ++d.macsChecked;
    if (hashed && check == PageCheck::Authentic) d.memo.remember(number, digest);
  }
  if (check == PageCheck::Forged && rekeying) {
    // During a re-key a page already written under the new key may be read
    // again; under no key (a re-key that decrypts the file) it is plain.
    std::memcpy(page, d.spare.data(), g.pageSize);
    if (d.codec.hasKey(KeySlot::Write)) {
      check = d.codec.decryptPage(KeySlot::Write, g, number, page);
    } else {
      return SQLITE_OK;
    }
  }
  if (check == PageCheck::Failed) return SQLITE_IOERR_READ;
  if (check == PageCheck::Forged) {
    std::memset(page, 0, g.pageSize);
    return SQLITE_OK;
  }
  if (isFirst) d.rememberFirst(d.spare.data(), page);
  return SQLITE_OK;
}

void ensureWork(CryptDatabase& d) {
  if (failWorkForTesting.load()) throw std::bad_alloc();
  if (d.page.size() < d.geometry.pageSize) d.page.resize(d.geometry.pageSize);
  if (d.spare.size() < d.geometry.pageSize) d.spare.resize(d.geometry.pageSize);
}

int readThrough(CryptFile* cf, CryptDatabase& d, void* buffer, int amount, sqlite3_int64 offset) {
  if (!d.geometry.encryptable()) {
    int rc = cf->real->pMethods->xRead(cf->real, buffer, amount, offset);
    // A file that was empty when opened may since have been written by
    // another handle: its header, plain, tells whether it is laid out for keys.
    if (rc != SQLITE_OK || offset != 0 || amount < 24 || d.geometry.pageSize != 0) return rc;
    PageGeometry geometry;
    if (!PageGeometry::fromHeader(static_cast<uint8_t*>(buffer) + 16, &geometry)) return rc;
    d.geometry = geometry;
    if (!geometry.encryptable() || !d.codec.hasKey(KeySlot::Read)) return rc;
  }
  ensureWork(d);
  const uint32_t pageSize = d.geometry.pageSize;
  auto* out = static_cast<uint8_t*>(buffer);
  int result = SQLITE_OK;
  sqlite3_int64 at = offset;
  const sqlite3_int64 end = offset + amount;
  while (at < end) {
    const auto index = static_cast<uint32_t>(at / pageSize);
    const auto inPage = static_cast<uint32_t>(at % pageSize);
    const auto take = static_cast<uint32_t>(std::min<sqlite3_int64>(pageSize - inPage, end - at));
    // A whole page is read and decrypted in the engine's buffer itself.
    uint8_t* target = out + (at - offset);
    uint8_t* work = inPage == 0 && take == pageSize ? target : d.page.data();
    const uint8_t* plain = nullptr;
    int rc = readPlainPage(cf->real, d, index, work, &plain);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      result = rc;
    } else if (rc != SQLITE_OK) {
      return rc;
    }
    if (plain + inPage != target) std::memcpy(target, plain + inPage, take);
    at += take;
  }
  return result;
}

int dbRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  CryptFile* cf = asCrypt(f);
  CryptDatabase& d = *cf->db;
  std::lock_guard<std::mutex> g(d.codec.lock());
  if (d.heldError != SQLITE_OK || d.held.overlaps(offset, amount)) {
    // A held page reads as the engine wrote it: from the file, once written;
    // while a written page is lost, no read answers from the file.
    if (int rc = flushKeepingError(d); rc != SQLITE_OK) return rc;
  }
  int rc = readThrough(cf, d, buffer, amount, offset);
  if (d.overwrite.writes.empty() || (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)) return rc;
  // Bytes still held read as the engine wrote them; past the file's end they
  // make the read whole.
  sqlite3_int64 size = offset;
  if (rc == SQLITE_IOERR_SHORT_READ && cf->real->pMethods->xFileSize(cf->real, &size) != SQLITE_OK) return rc;
  const bool whole = d.overwrite.overlay(static_cast<uint8_t*>(buffer), amount, offset, std::max(size, offset));
  return rc == SQLITE_IOERR_SHORT_READ && whole ? SQLITE_OK : rc;
}

/// Encrypts and writes `amount` bytes the engine wrote at `offset` to the
/// real file `real`, taking the geometry from page 1's header when they
/// hold it. Called with the codec's lock held.
int writeThrough(sqlite3_file* real, CryptDatabase& d, const uint8_t* in, int amount, sqlite3_int64 offset) {
  if (offset == 0 && amount >= 24) {
    // Page 1 is written in plain by the engine: its header is the geometry.
    PageGeometry geometry;
    if (PageGeometry::fromHeader(in + 16, &geometry)) {
      if ((geometry.pageSize != d.geometry.pageSize || geometry.reserve != d.geometry.reserve)) {
        if (int rc = settleHeld(d); rc != SQLITE_OK) return rc;
      }
      d.geometry = geometry;
    }
  }
  const bool keyed = d.codec.hasKey(KeySlot::Write);
  if (!d.geometry.encryptable()) {
    // A keyed new file whose pages were not given their reserve would be
    // written in the clear: refuse rather than report a plain file as encrypted.
    if (keyed && (d.createdEmpty || d.geometry.pageSize == 0)) return SQLITE_IOERR_WRITE;
    return writeReal(d, real, in, amount, offset);
  }
  if (!keyed) return writeReal(d, real, in, amount, offset);
  ensureWork(d);
  const PageGeometry geometry = d.geometry;
  const uint32_t pageSize = geometry.pageSize;
  sqlite3_int64 at = offset;
  const sqlite3_int64 end = offset + amount;
  std::vector<uint8_t> plain;
  while (at < end) {
    const auto index = static_cast<uint32_t>(at / pageSize);
    const auto inPage = static_cast<uint32_t>(at % pageSize);
    const auto take = static_cast<uint32_t>(std::min<sqlite3_int64>(pageSize - inPage, end - at));
    const uint8_t* source = in + (at - offset);
    if (inPage == 0 && take == pageSize && index != 0 && d.memoInForce()) {
      holdPage(d, index, source);
      if (d.held.count == kLanePages) {
        if (int rc = settleHeld(d); rc != SQLITE_OK) return rc;
      }
      at += take;
      continue;
    }
    if (d.held.overlaps(static_cast<sqlite3_int64>(index) * pageSize, pageSize)) {
      if (int rc = settleHeld(d); rc != SQLITE_OK) return rc;
    }
    if (inPage != 0 || take != pageSize) {
      // A part of a page: read it, patch it, write it whole.
      const uint8_t* old = nullptr;
      int rc = readPlainPage(real, d, index, d.page.data(), &old);
      if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
      plain.assign(old, old + pageSize);
      std::memcpy(plain.data() + inPage, source, take);
      source = plain.data();
    }
    if (!d.codec.encryptPage(KeySlot::Write, geometry, index + 1, source, d.page.data())) return SQLITE_IOERR_WRITE;
    VerifyMemo::Digest digest;
    const bool hashed = d.memoInForce() && d.memo.digest(index + 1, d.page.data(), pageSize, &digest);
    d.memo.forget(index + 1);
    int rc = writeReal(d, real, d.page.data(), static_cast<int>(pageSize), static_cast<sqlite3_int64>(index) * pageSize);
    if (rc != SQLITE_OK) {
      if (index == 0) d.first.valid = false;
      return rc;
    }
    if (hashed) d.memo.remember(index + 1, digest);
    if (index == 0) d.rememberFirst(d.page.data(), source);
    at += take;
  }
  return SQLITE_OK;
}

/// Writes out what the engine wrote while it overwrote the file, page 1
/// (the geometry) first; the transaction's end.
int flushOverwrite(CryptDatabase& d) {
  d.overwrite.active = false;
  if (d.overwrite.writes.empty()) return SQLITE_OK;
  auto writes = std::move(d.overwrite.writes);
  d.overwrite.writes.clear();
  int rc = d.file != nullptr ? SQLITE_OK : SQLITE_IOERR_WRITE;
  for (auto it = writes.begin(); it != writes.end() && rc == SQLITE_OK; ++it) {
    rc = writeThrough(d.file, d, it->second.data(), static_cast<int>(it->second.size()), it->first);
  }
  if (rc == SQLITE_OK) rc = flushHeld(d);
  if (rc != SQLITE_OK && d.heldError == SQLITE_OK) d.heldError = rc;
  return rc;
}

/// For the calls that end a transaction: the overwrite's writes, then the
/// held pages, and (once) an earlier failure.
int settleAll(CryptDatabase& d) {
  flushOverwrite(d);
  return settleHeld(d);
}

int dbWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  CryptFile* cf = asCrypt(f);
  CryptDatabase& d = *cf->db;
  std::lock_guard<std::mutex> g(d.codec.lock());
  if (d.heldError != SQLITE_OK) return settleHeld(d);
  if (d.overwrite.active) {
    d.overwrite.put(static_cast<const uint8_t*>(buffer), amount, offset);
    return SQLITE_OK;
  }
  return writeThrough(cf->real, d, static_cast<const uint8_t*>(buffer), amount, offset);
}

int dbTruncate(sqlite3_file* f, sqlite3_int64 size) {
  CryptFile* cf = asCrypt(f);
  CryptDatabase& d = *cf->db;
  std::lock_guard<std::mutex> g(d.codec.lock());
  if (int rc = settleHeld(d); rc != SQLITE_OK) return rc;
  d.overwrite.cut(size, INT64_MAX);
  // Pages cut off (the last one kept whole or not) are forgotten.
  const uint32_t pageSize = d.geometry.pageSize;
  if (pageSize == 0 || size < pageSize) {
    d.forgetMemo();
  } else {
    d.memo.forgetFrom(static_cast<uint32_t>(size / pageSize) + 1);
  }
  if (int rc = faultAt(d.path, FileEventKind::Truncate, false, size); rc != SQLITE_OK) return rc;
  return cf->real->pMethods->xTruncate(cf->real, size);
}

int dbSync(sqlite3_file* f, int flags) {
  CryptFile* cf = asCrypt(f);
  std::lock_guard<std::mutex> g(cf->db->codec.lock());
  if (int rc = settleAll(*cf->db); rc != SQLITE_OK) return rc;
  if (int rc = faultAt(cf->path, FileEventKind::Sync, false); rc != SQLITE_OK) return rc == kSkipEvent ? SQLITE_OK : rc;
  return cf->real->pMethods->xSync(cf->real, flags);
}

int dbFileSize(sqlite3_file* f, sqlite3_int64* size) {
  CryptFile* cf = asCrypt(f);
  std::lock_guard<std::mutex> g(cf->db->codec.lock());
  flushKeepingError(*cf->db);
  const int rc = cf->real->pMethods->xFileSize(cf->real, size);
  if (rc == SQLITE_OK) *size = std::max(*size, cf->db->overwrite.end());
  return rc;
}

int dbLock(sqlite3_file* f, int level) {
  CryptFile* cf = asCrypt(f);
  {
    std::lock_guard<std::mutex> g(cf->db->codec.lock());
    flushKeepingError(*cf->db);
  }
  return ptLock(f, level);
}

int dbUnlock(sqlite3_file* f, int level) {
  CryptFile* cf = asCrypt(f);
  int flushed = SQLITE_OK;
  {
    // Failed writes keep their error for the next call as well: the engine
    // may not act on an unlock's result.
    std::lock_guard<std::mutex> g(cf->db->codec.lock());
    // Below a reserved lock the transaction is over, rolled back or not.
    if (level <= SQLITE_LOCK_SHARED) flushed = flushOverwrite(*cf->db);
    if (flushed == SQLITE_OK) flushed = flushHeld(*cf->db);
  }
  const int rc = ptUnlock(f, level);
  return flushed != SQLITE_OK ? flushed : rc;
}

int dbFileControl(sqlite3_file* f, int op, void* arg) {
  CryptFile* cf = asCrypt(f);
  {
    // Among others the engine's commit, with or without syncs, says so here;
    // it acts on the result of that one, and ignores most others' (hints).
    std::lock_guard<std::mutex> g(cf->db->codec.lock());
    if (op == SQLITE_FCNTL_SYNC) {
      if (int rc = settleHeld(*cf->db); rc != SQLITE_OK) return rc;
    } else {
      flushKeepingError(*cf->db);
    }
    // A vacuum says so before it rewrites every page, perhaps to a new size.
    if (op == SQLITE_FCNTL_OVERWRITE && cf->db->codec.hasKey(KeySlot::Write) && cf->db->geometry.encryptable()) {
      cf->db->overwrite.active = true;
    }
  }
  return cf->real->pMethods->xFileControl(cf->real, op, arg);
}

// ---- Journals of keyed files.

/// The geometry of a journal image of `amount` bytes at `offset`, or a
/// geometry that is not encryptable when the transfer is no page image.
/// The journal's pages may be of another size than the file's current
/// pages (a vacuum that changes the page size journals the old ones).
PageGeometry journalImage(const CryptDatabase& d, int amount, sqlite3_int64 offset) {
  // NOTE: a super-journal name written at such an offset with exactly a
  // page's length would also match; names are never that long in practice.
  const bool page = amount >= 512 && amount <= 65536 && (amount & (amount - 1)) == 0 && offset % 8 == 4;
  if (!page || !d.geometry.encryptable() || !d.codec.hasKey(KeySlot::Read)) return PageGeometry{};
  return PageGeometry{static_cast<uint32_t>(amount), d.geometry.reserve};
}

/// Whether the journal's header gives no record count (0xFFFFFFFF: written
/// without syncs), so that the engine plays it to its end.
bool playedToItsEnd(CryptFile* cf) {
  uint8_t count[4];
  return cf->real->pMethods->xRead(cf->real, count, 4, 8) == SQLITE_OK &&
         std::all_of(count, count + 4, [](uint8_t b) { return b == 0xFF; });
}

/// Whether the database's page 1 on disk authenticates under the read key,
/// which tells a right key from a wrong one before any journal image has.
bool firstPageAuthentic(CryptDatabase& d) {
  if (d.file == nullptr || !d.geometry.encryptable()) return false;
  std::vector<uint8_t> page(d.geometry.pageSize);
  return d.file->pMethods->xRead(d.file, page.data(), static_cast<int>(page.size()), 0) == SQLITE_OK &&
         d.codec.decryptPage(KeySlot::Read, d.geometry, 1, page.data()) == PageCheck::Authentic;
}

int jrRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  CryptFile* cf = asCrypt(f);
  CryptDatabase& d = *cf->db;
  std::lock_guard<std::mutex> hold(d.codec.lock());
  int rc = cf->real->pMethods->xRead(cf->real, buffer, amount, offset);
  const PageGeometry g = journalImage(d, amount, offset);
  if (rc != SQLITE_OK || !g.encryptable()) return rc;
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (cf->leftBehind) {
    if (d.spare.size() < g.pageSize) d.spare.resize(g.pageSize);
    std::memcpy(d.spare.data(), bytes, g.pageSize);
  }
  // Journal images are encrypted whole (no plain header): only we read them.
  PageCheck check = d.codec.decryptPage(KeySlot::Read, g, 0, bytes);
  if (check == PageCheck::Authentic) {
    cf->imageAuthentic = true;
    return SQLITE_OK;
  }
  if (cf->leftBehind && playedToItsEnd(cf) && (cf->imageAuthentic || firstPageAuthentic(d))) {
    // A journal written without syncs keeps no record count: the engine plays
    // it until a record's checksum fails. What follows its last record (stale
    // bytes of an earlier, longer journal of another page size, or a record
    // the cut tore over them) is no image; handed on as it is, it fails that
    // checksum and the playback ends there, as it would in a plain file. The
    // key is known to be right (an earlier image or page 1 authenticated):
    // under a wrong one the journal must stay as it is.
    std::memcpy(bytes, d.spare.data(), g.pageSize);
    return SQLITE_OK;
  }
  // A journal page that fails authentication must not be played back into
  // the database (zeros would overwrite a good page): the rollback stops with
  // an error and the journal stays for a reader with the right key. A journal
  // left behind answers as a wrong key's file does (not a database); one this
  // handle wrote fails as an I/O error, which the engine takes for a rollback
  // it cannot finish.
  return cf->leftBehind ? SQLITE_NOTADB : SQLITE_IOERR_READ;
}

int jrWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  CryptFile* cf = asCrypt(f);
  CryptDatabase& d = *cf->db;
  std::lock_guard<std::mutex> hold(d.codec.lock());
  // A header written at the start may end the transaction (zeroed): the
  // database's pages go first.
  if (offset == 0) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (std::all_of(bytes, bytes + amount, [](uint8_t b) { return b == 0; })) flushOverwrite(d);
    if (int rc = settleHeld(d); rc != SQLITE_OK) return rc;
  }
  const PageGeometry g = journalImage(d, amount, offset);
  const void* out = buffer;
  if (g.encryptable()) {
    if (failWorkForTesting.load()) throw std::bad_alloc();
    if (d.page.size() < g.pageSize) d.page.resize(g.pageSize);
    if (!d.codec.encryptPage(KeySlot::Read, g, 0, static_cast<const uint8_t*>(buffer), d.page.data())) {
      return SQLITE_IOERR_WRITE;
    }
    out = d.page.data();
  }
  if (int rc = faultAt(cf->path, FileEventKind::Write, true, offset, amount, out); rc != SQLITE_OK) return rc;
  return cf->real->pMethods->xWrite(cf->real, out, amount, offset);
}

int jrTruncate(sqlite3_file* f, sqlite3_int64 size) {
  CryptFile* cf = asCrypt(f);
  {
    std::lock_guard<std::mutex> hold(cf->db->codec.lock());
    if (int rc = settleAll(*cf->db); rc != SQLITE_OK) return rc;
  }
  if (int rc = faultAt(cf->path, FileEventKind::Truncate, true, size); rc != SQLITE_OK) return rc;
  return ptTruncate(f, size);
}

int jrSync(sqlite3_file* f, int flags) {
  if (int rc = faultAt(asCrypt(f)->path, FileEventKind::Sync, true); rc != SQLITE_OK) {
    return rc == kSkipEvent ? SQLITE_OK : rc;
  }
  return ptSync(f, flags);
}

// ---- The VFS.

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* root = static_cast<sqlite3_vfs*>(vfs->pAppData);
  auto* cf = new (file) CryptFile;
  cf->base.pMethods = nullptr;
  const size_t head = (sizeof(CryptFile) + 7) & ~size_t{7};
  cf->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + head);
  cf->real->pMethods = nullptr;
  int rc = root->xOpen(root, name, cf->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    cf->~CryptFile();
    file->pMethods = nullptr;
    return rc;
  }
  const int type = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_TEMP_DB |
                            SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL |
                            SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL);
  const sqlite3_io_methods* methods = &kPassMethods;
  try {
    if (name != nullptr && type == SQLITE_OPEN_MAIN_DB) {
      cf->path = name;
      Registry& r = registry();
      std::lock_guard<std::mutex> g(r.lock);
      auto key = keylessOpens > 0 ? r.keys.end() : r.keys.find(cf->path);
      if (key != r.keys.end()) {
        cf->db = std::make_shared<CryptDatabase>();
        cf->db->codec.setKey(KeySlot::Write, key->second);
        cf->db->codec.copySlot(KeySlot::Write, KeySlot::Read);
        sqlite3_int64 size = 0;
        if (cf->real->pMethods->xFileSize(cf->real, &size) == SQLITE_OK) {
          cf->db->createdEmpty = size == 0;
          uint8_t header[8];
          if (size >= 24 && cf->real->pMethods->xRead(cf->real, header, 8, 16) == SQLITE_OK) {
            PageGeometry::fromHeader(header, &cf->db->geometry);
          }
        }
        cf->db->file = cf->real;
        cf->db->path = cf->path;
        r.openDatabases.emplace(cf->path, cf);
        methods = &kDatabaseMethods;
      } else {
        // A file laid out for keys but opened without one reads as it is; a re-key may encrypt it.
        sqlite3_int64 size = 0;
        uint8_t header[8];
        PageGeometry geometry;
        if (cf->real->pMethods->xFileSize(cf->real, &size) == SQLITE_OK && size >= 24 &&
            cf->real->pMethods->xRead(cf->real, header, 8, 16) == SQLITE_OK &&
            PageGeometry::fromHeader(header, &geometry) && geometry.encryptable()) {
          cf->db = std::make_shared<CryptDatabase>();
          cf->db->openedWithKey = false;
          cf->db->geometry = geometry;
          cf->db->file = cf->real;
          cf->db->path = cf->path;
          r.openDatabases.emplace(cf->path, cf);
          methods = &kDatabaseMethods;
        } else if (watchedByPlan(cf->path)) {
          methods = &kWatchedPassMethods;
        }
      }
    } else if (name != nullptr && type == SQLITE_OPEN_MAIN_JOURNAL) {
      std::string base = name;
      constexpr std::string_view kSuffix = "-journal";
      if (base.size() > kSuffix.size() && base.compare(base.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
        base.resize(base.size() - kSuffix.size());
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        // The handle writing (or rolling back) holds the highest lock on the file.
        CryptFile* owner = nullptr;
        auto range = r.openDatabases.equal_range(base);
        for (auto it = range.first; it != range.second; ++it) {
          if (owner == nullptr || it->second->lockLevel > owner->lockLevel) owner = it->second;
        }
        if (owner != nullptr) {
          cf->leftBehind = (flags & SQLITE_OPEN_CREATE) == 0;
          cf->kind = FileKind::Journal;
          cf->path = base;
          cf->db = owner->db;
          methods = &kJournalMethods;
        } else if (watchedByPlan(base)) {
          cf->kind = FileKind::Journal;
          cf->path = base;
          methods = &kWatchedPassMethods;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // The file's state cannot be made: it is not opened at all.
    if (cf->db != nullptr && cf->db->file != nullptr) {
      Registry& r = registry();
      std::lock_guard<std::mutex> g(r.lock);
      auto range = r.openDatabases.equal_range(cf->path);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == cf) {
          r.openDatabases.erase(it);
          break;
        }
      }
    }
    cf->real->pMethods->xClose(cf->real);
    cf->~CryptFile();
    file->pMethods = nullptr;
    return SQLITE_NOMEM;
  }
  file->pMethods = methods;
  return SQLITE_OK;
}

sqlite3_vfs* rootOf(sqlite3_vfs* v) { return static_cast<sqlite3_vfs*>(v->pAppData); }
int vfsDelete(sqlite3_vfs* v, const char* n, int s) {
  // Deleting a journal ends its transaction: the database's held pages go first.
  constexpr std::string_view kSuffix = "-journal";
  std::string_view name = n != nullptr ? n : "";
  if (name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto range = r.openDatabases.equal_range(std::string(name.substr(0, name.size() - kSuffix.size())));
    for (auto it = range.first; it != range.second; ++it) {
      std::lock_guard<std::mutex> hold(it->second->db->codec.lock());
      try {
        if (int rc = settleAll(*it->second->db); rc != SQLITE_OK) return rc;
      } catch (const std::bad_alloc&) {
        it->second->db->workFailed.store(true);
        return SQLITE_IOERR_NOMEM;
      }
    }
  }
  if (name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
    const std::string base(name.substr(0, name.size() - kSuffix.size()));
    if (int rc = faultAt(base, FileEventKind::Delete, true); rc != SQLITE_OK) return rc;
  }
  return rootOf(v)->xDelete(rootOf(v), n, s);
}
int vfsAccess(sqlite3_vfs* v, const char* n, int f, int* o) { return rootOf(v)->xAccess(rootOf(v), n, f, o); }
int vfsFullPathname(sqlite3_vfs* v, const char* n, int size, char* o) {
  return rootOf(v)->xFullPathname(rootOf(v), n, size, o);
}
void* vfsDlOpen(sqlite3_vfs* v, const char* n) { return rootOf(v)->xDlOpen(rootOf(v), n); }
void vfsDlError(sqlite3_vfs* v, int n, char* o) { rootOf(v)->xDlError(rootOf(v), n, o); }
void (*vfsDlSym(sqlite3_vfs* v, void* h, const char* s))(void) { return rootOf(v)->xDlSym(rootOf(v), h, s); }
void vfsDlClose(sqlite3_vfs* v, void* h) { rootOf(v)->xDlClose(rootOf(v), h); }
int vfsRandomness(sqlite3_vfs* v, int n, char* o) { return rootOf(v)->xRandomness(rootOf(v), n, o); }
int vfsSleep(sqlite3_vfs* v, int us) { return rootOf(v)->xSleep(rootOf(v), us); }
int vfsCurrentTime(sqlite3_vfs* v, double* t) { return rootOf(v)->xCurrentTime(rootOf(v), t); }
int vfsGetLastError(sqlite3_vfs* v, int n, char* o) {
  return rootOf(v)->xGetLastError != nullptr ? rootOf(v)->xGetLastError(rootOf(v), n, o) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* t) { return rootOf(v)->xCurrentTimeInt64(rootOf(v), t); }
int vfsSetSystemCall(sqlite3_vfs* v, const char* n, sqlite3_syscall_ptr p) {
  return rootOf(v)->xSetSystemCall(rootOf(v), n, p);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs* v, const char* n) { return rootOf(v)->xGetSystemCall(rootOf(v), n); }
const char* vfsNextSystemCall(sqlite3_vfs* v, const char* n) { return rootOf(v)->xNextSystemCall(rootOf(v), n); }

/// The crypt file behind database `schema` of `db`, or null when that
/// database is not a file of this VFS. Callers hold the handle's mutex.
CryptFile* cryptFileOf(sqlite3* db, const char* schema) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr) {
    return nullptr;
  }
  if (file->pMethods != &kDatabaseMethods && file->pMethods != &kPassMethods) return nullptr;
  return asCrypt(file);
}

/// The first column of the first row of internal SQL `sql`; -1 on failure.
int64_t queryInt(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    value = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return value;
}

struct HandleLock {
  explicit HandleLock(sqlite3* db) : mutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex); }
  ~HandleLock() { sqlite3_mutex_leave(mutex); }
  sqlite3_mutex* mutex;
};

}  // namespace

void setRekeyBatchHookForTesting(void (*hook)(sqlite3* db, int batch)) { rekeyBatchHook.store(hook); }

void failWorkAllocationsForTesting(bool fail) { failWorkForTesting.store(fail); }

void cutNowForTesting() {
  std::lock_guard<std::mutex> g(faultLock);
  FaultPlan* plan = faultPlan.load();
  if (plan == nullptr || plan->fired || plan->action == FaultPlan::Action::Count ||
      plan->action == FaultPlan::Action::Fail) {
    return;
  }
  plan->fired = true;
  const uint64_t after = plan->events.size() + 1;
  if (plan->everyEvent) {
    // What stays once the operation is over: a torn write has none to tear.
    if (plan->action == FaultPlan::Action::Torn) return;
    if (plan->action == FaultPlan::Action::Reordered && faultUnsynced.size() < 2) return;
  }
  cutFiles(*plan, faultPath, nullptr, nullptr, after);
}

void setFaultPlanForTesting(FaultPlan* plan) {
  std::string path = plan != nullptr ? fullPath(plan->path) : std::string();
  std::lock_guard<std::mutex> g(faultLock);
  faultPath = std::move(path);
  faultCut = false;
  faultSynced.clear();
  faultUnsynced.clear();
  if (plan != nullptr && tracksUnsynced(*plan)) {
    rememberSynced(faultPath);
    rememberSynced(faultPath + "-journal");
  }
  faultPlan.store(plan);
}

MemoCounts memoCountsForTesting(sqlite3* db, const char* schema) {
  HandleLock hold(db);
  CryptFile* cf = cryptFileOf(db, schema);
  if (cf == nullptr || !cf->db) return {};
  std::lock_guard<std::mutex> g(cf->db->codec.lock());
  return MemoCounts{cf->db->macsSkipped, cf->db->macsChecked};
}

std::vector<std::pair<uint32_t, std::array<uint8_t, 16>>> memoEntriesForTesting(sqlite3* db, const char* schema) {
  HandleLock hold(db);
  CryptFile* cf = cryptFileOf(db, schema);
  if (cf == nullptr || !cf->db) return {};
  std::lock_guard<std::mutex> g(cf->db->codec.lock());
  return cf->db->memo.entries();
}

int registerCryptVfs() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (r.registered) return SQLITE_OK;
  int rc = sqlite3_initialize();
  if (rc != SQLITE_OK) return rc;
  sqlite3_vfs* root = rootVfs();
  if (root == nullptr) return SQLITE_ERROR;
  r.root = root;
  sqlite3_vfs& v = r.vfs;
  v.iVersion = std::min(root->iVersion, 3);
  v.szOsFile = static_cast<int>(((sizeof(CryptFile) + 7) & ~size_t{7}) + static_cast<size_t>(root->szOsFile));
  v.mxPathname = root->mxPathname;
  v.zName = kCryptVfsName;
  v.pAppData = root;
  v.xOpen = vfsOpen;
  v.xDelete = vfsDelete;
  v.xAccess = vfsAccess;
  v.xFullPathname = vfsFullPathname;
  v.xDlOpen = vfsDlOpen;
  v.xDlError = vfsDlError;
  v.xDlSym = vfsDlSym;
  v.xDlClose = vfsDlClose;
  v.xRandomness = vfsRandomness;
  v.xSleep = vfsSleep;
  v.xCurrentTime = vfsCurrentTime;
  v.xGetLastError = vfsGetLastError;
  if (v.iVersion >= 2) v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
  if (v.iVersion >= 3) {
    v.xSetSystemCall = vfsSetSystemCall;
    v.xGetSystemCall = vfsGetSystemCall;
    v.xNextSystemCall = vfsNextSystemCall;
  }
  rc = sqlite3_vfs_register(&v, 0);
  if (rc == SQLITE_OK) r.registered = true;
  return rc;
}

// Puts `k` in the registry for `full` (its lock held), wiping the key it replaces and the caller's copy.
static void storeKey(Registry& r, const std::string& full, SlotKey& k) {
  auto [it, inserted] = r.keys.try_emplace(full);
  if (!inserted) it->second.wipe();
  it->second = k;
  k.wipe();
}

void setDatabaseKey(std::string_view path, const void* key, size_t length) {
  SlotKey k = SlotKey::from(key, length);
  if (!k.present) {
    forgetDatabaseKey(path);
    return;
  }
  registerCryptVfs();
  std::string full = fullPath(path);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  storeKey(r, full, k);
}

void forgetDatabaseKey(std::string_view path) {
  std::string full = fullPath(path);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.keys.find(full);
  if (it == r.keys.end()) return;
  it->second.wipe();
  r.keys.erase(it);
}

KeylessOpens::KeylessOpens() { ++keylessOpens; }
KeylessOpens::~KeylessOpens() { --keylessOpens; }

void holdDatabaseKey(std::string_view path, const void* key, size_t length) {
  SlotKey k = SlotKey::from(key, length);
  registerCryptVfs();
  std::string full = fullPath(path);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  ++r.keyUsers[full];
  if (k.present) storeKey(r, full, k);
}

void releaseDatabaseKey(std::string_view path) {
  std::string full = fullPath(path);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (auto users = r.keyUsers.find(full); users != r.keyUsers.end()) {
    if (--users->second > 0) return;
    r.keyUsers.erase(users);
  }
  auto it = r.keys.find(full);
  if (it == r.keys.end()) return;
  it->second.wipe();
  r.keys.erase(it);
}

bool hasDatabaseKey(std::string_view path) {
  std::string full = fullPath(path);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.keys.count(full) != 0;
}

int databaseKeyUsesForTesting(std::string_view path) {
  std::string full = fullPath(path);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto users = r.keyUsers.find(full);
  return users == r.keyUsers.end() ? 0 : users->second;
}

int keyDatabase(sqlite3* db, const char* schema, const void* key, size_t length) {
  if (registerCryptVfs() != SQLITE_OK) return SQLITE_NOMEM;
  if (db == nullptr || schema == nullptr) return SQLITE_MISUSE;
  HandleLock hold(db);
  if (sqlite3_txn_state(db, schema) > SQLITE_TXN_NONE) return SQLITE_BUSY;
  CryptFile* cf = cryptFileOf(db, schema);
  if (cf == nullptr || !cf->db || !cf->db->openedWithKey) return SQLITE_MISUSE;
  SlotKey k = SlotKey::from(key, length);
  if (k.present) {
    {
      std::lock_guard<std::mutex> g(cf->db->codec.lock());
      if (int rc = settleHeld(*cf->db); rc != SQLITE_OK) {
        k.wipe();
        return rc;
      }
      cf->db->codec.setKey(KeySlot::Write, k);
      cf->db->codec.copySlot(KeySlot::Write, KeySlot::Read);
      cf->db->forgetMemo();
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto [it, inserted] = r.keys.try_emplace(cf->path);
    if (!inserted) it->second.wipe();
    it->second = k;
    k.wipe();
  }
  // A new file takes the reserve now; an existing one keeps its layout.
  int reserve = kReservedBytes;
  sqlite3_file_control(db, schema, SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  // Statement journals and temporary tables stay in memory, never in a plain
  // temporary file. Changing the setting drops the connection's temporary
  // tables, so it is changed only while there are none.
  // FIXME: a keyed file attached to a connection that already holds temporary
  // tables may spill its statement journal to a plain temporary file.
  if (sqlite3_get_autocommit(db) != 0 && queryInt(db, "PRAGMA temp_store") != 2 &&
      queryInt(db, "SELECT count(*) FROM temp.sqlite_master") == 0) {
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
  }
  return SQLITE_OK;
}

bool isEncrypted(sqlite3* db, const char* schema) {
  if (db == nullptr || schema == nullptr) return false;
  HandleLock hold(db);
  CryptFile* cf = cryptFileOf(db, schema);
  PageGeometry g;
  if (cf != nullptr && cf->db) {
    std::lock_guard<std::mutex> lock(cf->db->codec.lock());
    g = cf->db->geometry;
  } else {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr) {
      return false;
    }
    sqlite3_int64 size = 0;
    uint8_t header[8];
    if (file->pMethods->xFileSize(file, &size) == SQLITE_OK && size >= 24 &&
        file->pMethods->xRead(file, header, 8, 16) == SQLITE_OK) {
      PageGeometry::fromHeader(header, &g);
    }
  }
  if (g.pageSize != 0) return g.encryptable();
  // Nothing written yet: the reserve the engine will lay out.
  int reserve = -1;
  sqlite3_file_control(db, schema, SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  return reserve >= kReservedBytes && reserve % 16 == 0;
}

bool fileIsEncrypted(std::string_view path) {
  std::string p(path);
  FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t header[24];
  size_t got = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  PageGeometry g;
  return got == sizeof header && PageGeometry::fromHeader(header + 16, &g) && g.encryptable();
}

int rekeyDatabase(sqlite3* db, const void* key, size_t length) {
  if (registerCryptVfs() != SQLITE_OK) return SQLITE_NOMEM;
  if (db == nullptr) return SQLITE_MISUSE;
  HandleLock hold(db);
  // 1. Refusals: a transaction open, a file not laid out for keys, read-only.
  if (sqlite3_txn_state(db, "main") > SQLITE_TXN_NONE) return SQLITE_BUSY;
  if (!isEncrypted(db, "main")) return kResultNotEncrypted;
  if (sqlite3_db_readonly(db, "main") == 1) return SQLITE_READONLY;
  CryptFile* cf = cryptFileOf(db, "main");
  if (cf == nullptr || !cf->db) return SQLITE_MISUSE;
  CryptDatabase& d = *cf->db;

  // 2. A snapshot of every page, read under the old key. The engine's copy
  //    between two databases rewrites every page of the target in one
  //    journalled transaction, which is what re-encrypting in place needs.
  //    FIXME: the snapshot is held in memory, as large as the file.
  sqlite3* snapshot = nullptr;
  int rc = sqlite3_open_v2(":memory:", &snapshot, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(snapshot);
    return SQLITE_NOMEM;
  }
  sqlite3_backup* copy = sqlite3_backup_init(snapshot, "main", db, "main");
  if (copy == nullptr) {
    rc = sqlite3_errcode(snapshot);
    sqlite3_close(snapshot);
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  }
  rc = sqlite3_backup_step(copy, -1);
  sqlite3_backup_finish(copy);
  if (rc != SQLITE_DONE) {
    sqlite3_close(snapshot);
    return rc;
  }

  // 3. An interrupt is seen by a statement while another one is running: one
  //    statement stays active through the re-key, a second probes the flag.
  sqlite3_stmt* active = nullptr;
  sqlite3_stmt* probe = nullptr;
  sqlite3_prepare_v2(db, "SELECT 1", -1, &active, nullptr);
  sqlite3_prepare_v2(db, "SELECT 1", -1, &probe, nullptr);
  if (active == nullptr || probe == nullptr || sqlite3_step(active) != SQLITE_ROW) {
    sqlite3_finalize(active);
    sqlite3_finalize(probe);
    sqlite3_close(snapshot);
    return SQLITE_NOMEM;
  }

  // 4. Slot 0 takes the new key; slot 1 keeps the old one, for reading the
  //    pages not yet rewritten and for the journal.
  SlotKey newKey = SlotKey::from(key, length);
  {
    std::lock_guard<std::mutex> g(d.codec.lock());
    rc = settleHeld(d);
    if (rc == SQLITE_OK) d.codec.setKey(KeySlot::Write, newKey);
  }
  if (rc != SQLITE_OK) {
    newKey.wipe();
    sqlite3_finalize(probe);
    sqlite3_finalize(active);
    sqlite3_close(snapshot);
    return rc;
  }

  // 5. Every page rewritten, a batch at a time, the interrupt checked between.
  copy = sqlite3_backup_init(db, "main", snapshot, "main");
  rc = copy == nullptr ? sqlite3_errcode(db) : SQLITE_OK;
  for (int batch = 0; rc == SQLITE_OK; ++batch) {
    if (auto hook = rekeyBatchHook.load()) hook(db, batch);
    if (sqlite3_step(probe) == SQLITE_INTERRUPT) {
      rc = SQLITE_INTERRUPT;
      break;
    }
    sqlite3_reset(probe);
    rc = sqlite3_backup_step(copy, kRekeyBatchPages);
  }
  if (rc == SQLITE_DONE) {
    rc = copy != nullptr ? sqlite3_backup_finish(copy) : SQLITE_ERROR;
    copy = nullptr;
  }
  if (rc == SQLITE_OK) {
    // 6. Done: both slots hold the new key, and so does the registry.
    std::lock_guard<std::mutex> g(d.codec.lock());
    d.codec.copySlot(KeySlot::Write, KeySlot::Read);
    d.forgetMemo();
    if (newKey.present) d.openedWithKey = true;
  } else {
    // 7. Failed: the old key first, then the rollback, so that the pages the
    //    journal restores are written under the old key again.
    {
      std::lock_guard<std::mutex> g(d.codec.lock());
      d.codec.copySlot(KeySlot::Read, KeySlot::Write);
    }
    if (copy != nullptr) sqlite3_backup_finish(copy);
    std::lock_guard<std::mutex> g(d.codec.lock());
    d.forgetMemo();
  }
  // Both statements ended: the engine clears the interrupt flag with them.
  sqlite3_reset(probe);
  sqlite3_finalize(probe);
  sqlite3_finalize(active);
  sqlite3_close(snapshot);
  if (rc != SQLITE_OK) {
    newKey.wipe();
    return rc;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (newKey.present) {
    auto [it, inserted] = r.keys.try_emplace(cf->path);
    if (!inserted) it->second.wipe();
    it->second = newKey;
    newKey.wipe();
  } else {
    auto it = r.keys.find(cf->path);
    if (it != r.keys.end()) {
      it->second.wipe();
      r.keys.erase(it);
    }
  }
  return SQLITE_OK;
}

}  // namespace qz::storage::sql::crypt
