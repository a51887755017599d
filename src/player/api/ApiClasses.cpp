#include "player/api/ApiClasses.h"

#include "apilib_block.h"

namespace qz {

namespace {

struct Row {
  ApiClass number;
  int32_t blockIndex;
};

// One row per numbered class; the block's generated constant keeps the
// row honest when the block's order changes.
constexpr Row kRows[] = {
    {ApiClass::StackOverflowError, abc_apilib::kClass_StackOverflowError},
    {ApiClass::ScriptTimeoutError, abc_apilib::kClass_ScriptTimeoutError},
};

struct Table {
  int32_t index[kApiClassCount];
};

constexpr Table makeTable() {
  Table t{};
  for (int32_t& i : t.index) i = -1;
  for (const Row& r : kRows) t.index[static_cast<int32_t>(r.number)] = r.blockIndex;
  return t;
}

constexpr bool rowsDistinct() {
  for (const Row& a : kRows) {
    if (static_cast<int32_t>(a.number) < 0 || static_cast<int32_t>(a.number) >= kApiClassCount) return false;
    int same = 0;
    for (const Row& b : kRows) same += (a.number == b.number || a.blockIndex == b.blockIndex) ? 1 : 0;
    if (same != 1) return false;
  }
  return true;
}

static_assert(rowsDistinct(), "each API class number names one class of the block, in range");

constexpr Table kTable = makeTable();

}  // namespace

int32_t apiClassBlockIndex(int32_t number) {
  if (number < 0 || number >= kApiClassCount) return -1;
  return kTable.index[number];
}

}  // namespace qz
