// An encrypted database file with the rollback journal a stopped commit
// left beside it, both of any bytes, opened read-write through the
// page-encryption layer under a key: the engine finds the journal hot and
// plays it back through the layer's journal reads and page writes, then the
// file is read and written once more. Modes: the journal's bytes as they
// are; or a journal the engine accepts (header, records with right
// checksums) whose page images of any content are encrypted under the key,
// some of them damaged, over a database whose pages are encrypted too.
// Nothing may crash, leak or run away.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/crypt/internal/CryptTesting.h"
#include "storage/sql/crypt/internal/PageCodec.h"

namespace {

namespace crypt = qz::storage::sql::crypt;

constexpr char kKey[] = "fuzzing key 0123";
constexpr uint32_t kSector = 512;

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  if (out.size() < at + 4) out.resize(at + 4);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

crypt::PageCodec& codec() {
  static crypt::PageCodec* c = [] {
    auto* made = new crypt::PageCodec;
    made->setKey(crypt::KeySlot::Write, crypt::SlotKey::from(kKey, sizeof kKey - 1));
    made->copySlot(crypt::KeySlot::Write, crypt::KeySlot::Read);
    return made;
  }();
  return *c;
}

/// `bytes` as pages of `g`, each encrypted under the key as the layer writes them.
std::vector<uint8_t> encryptDatabase(std::vector<uint8_t> bytes, const crypt::PageGeometry& g) {
  bytes.resize((bytes.size() + g.pageSize - 1) / g.pageSize * g.pageSize, 0);
  if (bytes.size() >= 24) {
    // The header the layer keeps plain: page size, versions, reserve.
    bytes[16] = static_cast<uint8_t>(g.pageSize >> 8);
    bytes[17] = static_cast<uint8_t>(g.pageSize == 65536 ? 1 : g.pageSize & 0xFF);
    bytes[18] = bytes[19] = 1;
    bytes[20] = static_cast<uint8_t>(g.reserve);
  }
  std::vector<uint8_t> out(bytes.size());
  for (size_t at = 0; at < bytes.size(); at += g.pageSize) {
    if (!codec().encryptPage(crypt::KeySlot::Write, g, static_cast<uint32_t>(at / g.pageSize + 1), bytes.data() + at,
                             out.data() + at)) {
      return bytes;
    }
  }
  return out;
}

/// A journal the engine plays back: a header for `g`, then records of page
/// numbers and contents from `in`, images encrypted as the layer writes
/// them, checksums right unless the input asks for damage.
std::vector<uint8_t> makeJournal(qz::fuzz::FuzzInput& in, const crypt::PageGeometry& g, uint32_t pages) {
  const uint32_t records = in.byte() % 8 + 1;
  const uint32_t salt = in.u16();
  std::vector<uint8_t> j(kSector, 0);
  static const uint8_t magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  for (int i = 0; i < 8; ++i) j[i] = magic[i];
  put32(j, 8, records);
  put32(j, 12, salt);
  put32(j, 16, pages);
  put32(j, 20, kSector);
  put32(j, 24, g.pageSize);
  std::vector<uint8_t> plain(g.pageSize), image(g.pageSize);
  for (uint32_t r = 0; r < records; ++r) {
    const uint8_t how = in.byte();
    const uint32_t number = how & 0x80 ? 1 : in.byte() % (pages + 2) + 1;
    for (uint32_t i = 0; i < g.pageSize; ++i) plain[i] = in.byte();
    if (number == 1) {
      // Page 1's header as the engine writes it, so that it names the geometry.
      static const char kFormat[] = "SQLite format 3";
      for (int i = 0; i < 16; ++i) plain[i] = static_cast<uint8_t>(kFormat[i]);
      plain[16] = static_cast<uint8_t>(g.pageSize >> 8);
      plain[17] = static_cast<uint8_t>(g.pageSize == 65536 ? 1 : g.pageSize & 0xFF);
      plain[18] = plain[19] = 1;
      plain[20] = static_cast<uint8_t>(g.reserve);
      plain[21] = 64;
      plain[22] = 32;
      plain[23] = 32;
    }
    uint32_t sum = salt;
    for (int i = static_cast<int>(g.pageSize) - 200; i > 0; i -= 200) sum += plain[static_cast<size_t>(i)];
    if (!codec().encryptPage(crypt::KeySlot::Read, g, 0, plain.data(), image.data())) return j;
    if (how & 0x01) image[how % g.pageSize] ^= 0x40;  // an image that fails authentication
    if (how & 0x02) sum ^= 1;                         // a record the engine takes for the journal's end
    const size_t at = j.size();
    put32(j, at, number);
    j.insert(j.end(), image.begin(), image.end());
    put32(j, j.size(), sum);
  }
  return j;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

int stopAfter(void* counter) { return ++*static_cast<int*>(counter) > 2000; }

void useDatabase(sqlite3* db) {
  int steps = 0;
  sqlite3_progress_handler(db, 100, stopAfter, &steps);
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "select name from sqlite_master where type = 'table' limit 4", -1, &st, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (const unsigned char* n = sqlite3_column_text(st, 0)) tables.emplace_back(reinterpret_cast<const char*>(n));
    }
  }
  sqlite3_finalize(st);
  for (const std::string& name : tables) {
    steps = 0;
    char* sql = sqlite3_mprintf("select * from \"%w\" limit 16", name.c_str());
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
  }
  steps = 0;
  sqlite3_exec(db, "PRAGMA quick_check(4)", nullptr, nullptr, nullptr);
  steps = 0;
  // A write after the playback: a new journal over whatever the file now is.
  sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS fuzz_probe(x); INSERT INTO fuzz_probe VALUES (randomblob(600))",
               nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (256u << 10)) return -1;
  static crypt::FaultPlan plan;
  static const std::string path = [] {
    crypt::registerCryptVfs();
    sqlite3_hard_heap_limit64(64 << 20);
    std::string p = "/tmp/qz_fuzz_sqljournal_" + std::to_string(getpid()) + ".db";
    // No waiting for the disk: the playback's writes are the same without syncs.
    plan.path = p;
    plan.skipSyncs = true;
    crypt::setFaultPlanForTesting(&plan);
    return p;
  }();
  plan.events.clear();
  const std::string journal = path + "-journal";
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  std::vector<uint8_t> database, hot;
  if ((mode & 1) == 0) {
    // Raw: the database's length, its bytes, the journal's bytes.
    const size_t length = in.u16() * 4u;
    const size_t take = length < in.restSize() ? length : in.restSize();
    database.assign(in.rest(), in.rest() + take);
    for (size_t i = 0; i < take; ++i) in.byte();
    hot.assign(in.rest(), in.rest() + in.restSize());
  } else {
    crypt::PageGeometry g{512u << (mode >> 1) % 4, crypt::kReservedBytes};
    const uint32_t pages = in.byte() % 6 + 1;
    std::vector<uint8_t> plain(static_cast<size_t>(pages) * g.pageSize);
    for (size_t i = 0; i < plain.size() && in.restSize() > 0; i += 7) plain[i] = in.byte();
    database = encryptDatabase(std::move(plain), g);
    hot = makeJournal(in, g, pages);
  }
  if (writeFile(path, database) && writeFile(journal, hot)) {
    crypt::setDatabaseKey(path, kKey, sizeof kKey - 1);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, crypt::kCryptVfsName) == SQLITE_OK) {
      crypt::keyDatabase(db, "main", kKey, sizeof kKey - 1);
      useDatabase(db);
    }
    sqlite3_close(db);
    crypt::forgetDatabaseKey(path);
  }
  std::remove(journal.c_str());
  std::remove(path.c_str());
  return 0;
}
