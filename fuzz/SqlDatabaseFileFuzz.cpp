// Database files from elsewhere, opened read-only as a script's open in
// "read" mode opens them: the engine's open and schema read, then every
// table and view (at most eight) read through application SQL with the
// rows captured as a statement run captures them (affinities included).
// Any file may fail to open or to read; nothing may crash or leak.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "storage/sql/SqlOperations.h"

namespace {

using namespace qz::storage::sql;

struct CountRows final : SqlRowSink {
  void receiveRows(SqlRowBatch& batch) override { rows += batch.size(); }
  size_t rows = 0;
};

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (256u << 10)) return -1;
  static const std::string path = "/tmp/qz_fuzz_sqlfile_" + std::to_string(getpid()) + ".db";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  auto connection = std::make_shared<SqlConnectionCore>(nullptr);
  connection->setSynchronous(true);
  SqlOpenRequest request;
  request.path = path;
  request.existed = true;
  request.flags = SQLITE_OPEN_READONLY;
  connection->run(std::make_unique<SqlOpenOperation>(connection, request));
  if (sqlite3* db = connection->handle()) {
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "select name from sqlite_master where type in ('table', 'view') limit 8", -1, &st,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW)
        if (const unsigned char* n = sqlite3_column_text(st, 0)) names.emplace_back(reinterpret_cast<const char*>(n));
    }
    sqlite3_finalize(st);
    for (const std::string& name : names) {
      auto statement = std::make_shared<SqlStatementCore>();
      auto rows = std::make_shared<CountRows>();
      connection->run(std::make_unique<SqlStatementOperation>(
          connection, statement, widen("select * from " + quoteIdentifier(name) + " limit 64"), true,
          std::vector<SqlParameter>{}, false, -1, rows));
    }
    connection->run(std::make_unique<SqlCloseOperation>(connection, 10));
  }
  std::remove(path.c_str());
  return 0;
}
