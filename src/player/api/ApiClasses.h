#pragma once
// The fixed numbers of the API library's classes that the player names.
// A number is the class's slot in the toplevel's API class cache and never
// changes; a class takes it in its declaration, `[ApiClass(N)]`, wherever it
// sits in the block. Classes without a number are found by name.

#include <cstdint>

namespace qz {

inline constexpr int32_t kApiClassCount = 544;

enum class ApiClass : int32_t {
  StackOverflowError = 0,
  ScriptTimeoutError = 1,
  XMLDocument = 387,
};

/// The block's class index of a numbered class; -1 when the block has no
/// class with that number (or the number is out of range).
int32_t apiClassBlockIndex(int32_t number);
inline int32_t apiClassBlockIndex(ApiClass c) { return apiClassBlockIndex(static_cast<int32_t>(c)); }

}  // namespace qz
