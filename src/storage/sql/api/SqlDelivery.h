#pragma once
// How SQL outcomes reach script code, for the SQL classes' bodies only: the
// success and failure deliveries (an event, a responder call or, for a
// synchronous failure, a thrown SQLError) and the pin that keeps an
// operation's script objects alive until it completes. Player's thread.

#include <cstdint>
#include <memory>

#include "memory/gc/GC.h"
#include "storage/sql/SqlEngine.h"
#include "storage/sql/SqlOperations.h"
#include "vm/core/ScriptValue.h"

namespace qz {
class ClassClosure;
class MethodEnv;
class Player;
class ScriptObject;
}

namespace qz::storage::sql {

/// The script objects of one operation: the target of its events and the
/// responder, kept alive by a root and a count while the operation lives.
/// The count is given back only on a thread inside the objects' collector
/// (the player's, where the operation's completion is delivered and dropped).
class SqlPin final : public SqlPlayerRefs {
 public:
  /// `rooted` false for a synchronous run: its caller's frame holds the objects for as long as the run lasts.
  SqlPin(MethodEnv* env, ScriptObject* target, ScriptValue responder, bool rooted = true);
  ~SqlPin() override;
  /// Gives the root and the counts back now (player's thread, its player going); target and responder null.
  void letGo() override;
  SqlPin(const SqlPin&) = delete;
  SqlPin& operator=(const SqlPin&) = delete;
  MethodEnv* env() const { return env_; }
  ScriptObject* target() const { return refs_[0]; }
  ScriptValue responder() const;
  /// The SQLResult class of the target's code, found at the first result (its toplevel keeps it as long as the
  /// target's class, which the pin's env already relies on).
  ClassClosure* resultClass = nullptr;

 private:
  MethodEnv* env_;  ///< of the starting call: the target's class keeps it
  ScriptObject* refs_[2];
  std::unique_ptr<CollectorRoot> root_;
  GC* gc_ = nullptr;  ///< set while the objects are counted
};

/// The player a call's code runs in, or null.
Player* playerOf(MethodEnv* env);

/// Success: a responder's "result" function receives the SQLEvent named by
/// `operation` (or `value` when given); without one it is dispatched on the
/// target. A listener's error goes to the host as uncaught.
void dispatchSqlEvent(const SqlPin& pin, const char* operation, ScriptValue value = 0);

/// Failure: an SQLError with the result's error id and the detail; to the
/// responder's "status" function, else thrown (synchronous) or dispatched
/// as an SQLErrorEvent on the target.
void dispatchSqlError(const SqlPin& pin, int32_t result, const char* operation, const SqlErrorDetail& detail,
                      bool synchronous);

}  // namespace qz::storage::sql
