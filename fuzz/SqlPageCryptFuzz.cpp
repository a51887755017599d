// Database files opened read-only through the page-encryption layer: any
// bytes as an encrypted file under a key (header geometry, short and torn
// pages, pages that fail authentication), the same bytes laid out as a plain
// file's pages encrypted under the key (so the engine parses authentic pages
// of any content), and the bytes as a plain file through the layer without a
// key. Each opened file has its schema loaded with every table's and view's
// columns, a bounded quick check and a few rows of each table read.
// Nothing may crash, leak or run away.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "storage/sql/Schema.h"
#include "storage/sql/SqlEngine.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/crypt/internal/PageCodec.h"

namespace {

using namespace qz::storage::sql;
namespace crypt = qz::storage::sql::crypt;

constexpr char kKey[] = "fuzzing key 0123";

struct CountSchema final : SqlSchemaReceiver {
  std::vector<SqlSchemaRow> tables;
  void receiveSchemaRows(std::vector<SqlSchemaRow>& batch, bool) override {
    for (auto& row : batch) {
      if (tables.size() < 8 && (row.type == "table" || row.type == "view")) tables.push_back(std::move(row));
    }
  }
};

int stopAfter(void* counter) { return ++*static_cast<int*>(counter) > 2000; }

/// Each page of `bytes` (page size from its header, reserve forced to 32)
/// encrypted under the key, as the layer writes them.
std::vector<uint8_t> encryptPages(std::vector<uint8_t> bytes) {
  if (bytes.size() < 100) return bytes;
  bytes[20] = crypt::kReservedBytes;
  crypt::PageGeometry g;
  if (!crypt::PageGeometry::fromHeader(bytes.data() + 16, &g) || !g.encryptable()) return bytes;
  bytes.resize((bytes.size() + g.pageSize - 1) / g.pageSize * g.pageSize, 0);
  crypt::PageCodec codec;
  codec.setKey(crypt::KeySlot::Write, crypt::SlotKey::from(kKey, 16));
  std::vector<uint8_t> out(bytes.size());
  for (size_t at = 0; at < bytes.size(); at += g.pageSize) {
    if (!codec.encryptPage(crypt::KeySlot::Write, g, static_cast<uint32_t>(at / g.pageSize + 1), bytes.data() + at,
                           out.data() + at)) {
      return bytes;
    }
  }
  return out;
}

void readDatabase(sqlite3* db) {
  int steps = 0;
  sqlite3_progress_handler(db, 100, stopAfter, &steps);
  SqlSchemaRequest request;
  request.includeColumns = true;
  CountSchema schema;
  SqlErrorDetail detail;
  loadSchemaRows(db, request, SchemaDelivery::Batched, nullptr, schema, &detail);
  for (const auto& table : schema.tables) {
    steps = 0;
    const std::string sql = "select * from main." + quoteIdentifier(table.name) + " limit 32";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) sqlite3_column_bytes(st, c);
      }
    }
    sqlite3_finalize(st);
  }
  steps = 0;
  sqlite3_exec(db, "PRAGMA quick_check(4)", nullptr, nullptr, nullptr);
  crypt::isEncrypted(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (256u << 10)) return -1;
  static const std::string path = [] {
    crypt::registerCryptVfs();
    sqlite3_hard_heap_limit64(64 << 20);
    return "/tmp/qz_fuzz_sqlcrypt_" + std::to_string(getpid()) + ".db";
  }();
  qz::fuzz::FuzzInput in(data, size);
  const int mode = in.byte() % 3;
  std::vector<uint8_t> bytes(in.rest(), in.rest() + in.restSize());
  if (mode == 1) bytes = encryptPages(std::move(bytes));
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  if (mode != 2) crypt::setDatabaseKey(path, kKey, sizeof kKey - 1);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, crypt::kCryptVfsName) == SQLITE_OK) readDatabase(db);
  sqlite3_close(db);
  crypt::forgetDatabaseKey(path);
  crypt::fileIsEncrypted(path);
  std::remove(path.c_str());
  return 0;
}
