// The edit menu's caption table over a resource file's bytes: whatever the
// text, it loads or refuses, and every caption it keeps is found again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "display/text/EditStringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  qz::EditStringTable table(nullptr);
  if (!table.loadText(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  for (const char* key : {"EDIT__CUT", "EDIT__COPY", "EDIT__PASTE", "EDIT__DELETE", "EDIT__SELECT_ALL"}) {
    const std::string* found = table.find(key);
    if (found && table.lookup(key) != *found) std::abort();
  }
  return 0;
}
