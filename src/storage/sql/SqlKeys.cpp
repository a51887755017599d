#include "storage/sql/SqlKeys.h"

#include <cstring>
#include <fstream>

namespace qz::storage::sql {

bool databaseIsEncrypted(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[16] = {0};
  if (!in.read(header, sizeof header)) return false;
  return std::memcmp(header, "SQLite format 3", 16) != 0;
}

bool applyDatabaseKey(sqlite3*, const std::string&, const std::string&) {
  // FIXME: the page-encrypting file layer and its key registry (storage/sql/crypt/) are not in this tree yet;
  // until they are, a key is refused rather than ignored, so no database is written in the clear by mistake.
  return false;
}

}  // namespace qz::storage::sql
