#pragma once
// An SQL function, hold(), that holds the step calling it until the test lets
// it go: a run held inside the engine on a connection's worker.

#include <sqlite3.h>

#include <cstdint>

#include "memory/heap/PlatformEvent.h"

namespace qz::test {

struct HeldStep {
  PlatformEvent started;
  PlatformEvent release;
  int32_t limitMillis = 20000;  ///< the hold's safety limit
  static void call(sqlite3_context* cx, int, sqlite3_value**) {
    auto* held = static_cast<HeldStep*>(sqlite3_user_data(cx));
    held->started.signal();
    (void)held->release.wait(held->limitMillis);
    sqlite3_result_int(cx, 1);
  }
  bool installOn(sqlite3* db) {
    return sqlite3_create_function_v2(db, "hold", 0, SQLITE_UTF8, this, &HeldStep::call, nullptr, nullptr,
                                      nullptr) == SQLITE_OK;
  }
};

}  // namespace qz::test
