#pragma once
// The native parts of SQLConnection and SQLStatement: event dispatchers
// holding the engine side of their connection and statement
// (storage/sql/SqlOperations.h). Script values they refer to (the bound
// statements, the results, the item class) live in the classes' private
// slots, where the collector sees them. Player's thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "storage/sql/SqlOperations.h"
#include "vm/object/LaidOutMaker.h"

namespace qz {
class MethodEnv;
}

namespace qz::storage::sql {

class SqlPin;

class SQLConnectionObject : public events::EventDispatcherObject {
 public:
  SQLConnectionObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  /// Collected: what SqlConnectionCore::closeCollected leaves for a synchronous connection; an asynchronous
  /// one's handle goes with the last operation or worker holding the engine side.
  ~SQLConnectionObject() override;

  /// The engine side, made on first use with the player's worker host.
  SqlConnectionCore& engine(MethodEnv* env) { return engine_ ? *engine_ : makeEngine(env); }
  /// The engine side when one was made.
  SqlConnectionCore* engineIfAny() const { return engine_.get(); }
  /// What its `connected` answers: a handle, or a close queued and not yet completed.
  bool connected() const { return engine_ && engine_->connected(); }
  std::shared_ptr<SqlConnectionCore> shared(MethodEnv* env) {
    (void)engine(env);
    return engine_;
  }

  int32_t updateListeners = 0;
  int32_t columnNameStyle = 0;  ///< 0 default, 1 short, 2 long
  /// The dispatch table once found holding the class's own `connected` (execute's in-line readiness check).
  const DispatchTable* ownConnectedIn = nullptr;

 private:
  SqlConnectionCore& makeEngine(MethodEnv* env);
  std::shared_ptr<SqlConnectionCore> engine_;
};

class SQLStatementObject : public events::EventDispatcherObject {
 public:
  SQLStatementObject(DispatchTable* table, ScriptObject* delegate)
      : EventDispatcherObject(table, delegate), engine(std::make_shared<SqlStatementCore>()) {}
  ~SQLStatementObject() override;

  std::shared_ptr<SqlStatementCore> engine;
  /// The columns whose interned names the class's _columnNames slot holds (kept, so no other columns'
  /// record can come to stand at its address).
  std::shared_ptr<const SqlColumnInfo> namedColumns;
  /// Whether the run in progress was started by this object (its completion clears it).
  bool running = false;
  /// Whether the class's _itemClass slot holds a class (set_itemClass writes both).
  bool itemClassSet = false;
  /// No two of namedColumns' names are equal: rows of the default item class are made in one step.
  bool distinctColumns = false;
  /// The table words of a row of the default item class that holds every one of namedColumns' columns, laid
  /// out at the first such row (ScriptObject::layOutHeld): each next row copies them and puts its values at
  /// rowValueAt. Empty until laid out, and again when the names change. The keys are the interned names the
  /// class's _columnNames slot holds, which keeps them alive.
  std::vector<uint64_t> rowWords;
  std::vector<uint32_t> rowValueAt;
  uint32_t rowLive = 0;
  /// namedColumns while rows of the default item class are made from rowWords: each of its columns has its
  /// place there, no two of its names are equal, no item class is set. Kept so by whatever changes those.
  const SqlColumnInfo* laidOutColumns = nullptr;
  /// Makes the rows of rowWords while they are laid out and fit one allocation (else rows take
  /// ScriptObject::createLaidOutCounted).
  LaidOutMaker rowMaker;
  /// What every synchronous run without a responder shares (it holds this object unrooted).
  std::shared_ptr<SqlPin> syncPin;
  std::shared_ptr<SqlRowSink> syncRows;
  /// The run those share, readied again for each of them (on the connection it was made for).
  std::unique_ptr<SqlStatementOperation> syncRun;
  bool syncTrusted = false;
  /// The dispatch table once found holding the class's own `executing` and `sqlConnection` (execute's in-line
  /// readiness check): a table's methods stay what they were linked to.
  const DispatchTable* ownReadinessIn = nullptr;
};

using SQLConnectionClass = events::NativeClass<SQLConnectionObject>;
using SQLStatementClass = events::NativeClass<SQLStatementObject>;

}  // namespace qz::storage::sql
