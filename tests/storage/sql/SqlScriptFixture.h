#pragma once
// The SQL classes' script tests: a test player whose calls run as the
// application's own content, a temporary root for database files, and
// helpers to make connections and statements, read thrown SQL errors and
// deliver the connection workers' messages until enough was heard.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/storage/ScriptRootTest.h"

namespace qz::test {

/// The output of `command`, without its last line breaks.
inline std::string sqlShell(const std::string& command) { return shellText(command); }

class SqlScriptTest : public ScriptRootTest {
 protected:
  SqlScriptTest() : ScriptRootTest("sqlscript") {}
  /// Runs `body` as code of the content at `url` (the SQL classes are the application sandbox's).
  void inApplication(const std::function<void()>& body, const char* url = "app:/main.swf") {
    inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl(url, 10, true));
      body();
    });
  }
  ScriptValue file(const std::string& path) { return make(abc_apilib::kClass_File, {s(path.c_str())}); }
  ScriptValue connection() { return make(abc_apilib::kClass_SQLConnection); }
  ScriptValue statement(ScriptValue conn, const char* sql) {
    ScriptValue st = make(abc_apilib::kClass_SQLStatement);
    set(st, "sqlConnection", conn);
    set(st, "text", s(sql));
    return st;
  }
  /// Runs `sql` on a synchronous connection; the result's rows.
  ScriptValue run(ScriptValue conn, const char* sql) {
    ScriptValue st = statement(conn, sql);
    call(st, "execute");
    return get(call(st, "getResult"), "data");
  }
  /// What `body` throws, as "errorID operation detailID details" (the id alone for other errors); empty when
  /// nothing.
  std::string sqlError(const std::function<void()>& body) {
    std::string out;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* t) {
      ScriptValue e = t->value();
      out = text(get(e, "errorID"));
      ScriptValue op = optional(e, "operation");
      if (!isUndefinedValue(op)) out += " " + text(op) + " " + text(get(e, "detailID")) + " " + text(get(e, "details"));
    });
    return out;
  }
  /// Delivers the workers' messages until `heard` has `count` entries (no fixed wait).
  bool settle(const std::vector<std::string>& heard, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (heard.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (world.player().queuedMessages() == 0) {
        std::this_thread::yield();
        continue;
      }
      world.player().serviceAsyncMessages(1000);
    }
    return heard.size() == count;
  }
};

}  // namespace qz::test
