#pragma once
// The native halves of pryle.external:ExtensionContext and ExtensionInfo.
// A context is one instance of a registered extension: it holds the named
// native functions the extension's context initializer listed and calls
// them with the script values of a call as value words. Non-immediate
// values given to native code are noted for the call; a result must be an
// immediate or one of them. Each context has a native record (the
// QoxContext native code holds), a player asynchronous object through
// which native code may post status events from any thread.
//
// Player's thread, except qoxDispatchStatusEventAsync.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "services/extensions/NativeExtension.h"
#include "vm/object/ClassClosure.h"

namespace qz::extensions {

class ExtensionEntry;
class ExtensionNativeRecord;

class ExtensionContextObject : public events::EventDispatcherObject {
 public:
  ExtensionContextObject(DispatchTable* table, ScriptObject* delegate);
  ~ExtensionContextObject() override;
  bool trace(GC* gc, size_t cursor) override;

  struct Function {
    QoxFunction function = nullptr;
    void* data = nullptr;
  };

  /// 1. The entry and the native record. 2. The context initializer, in a
  /// native call. 3. The ZUL_DEBUG_QOX trace. 4. The functions, first
  /// registration of a name kept.
  void initContext(ExtensionEntry* entry, const std::string& contextType);
  /// The named function's result for `args` (an Array or null). Raises
  /// 3501 when disposed, 3500 for an unknown name, 3502 for a result that
  /// is no value the call was given, 3503 when resources stay acquired.
  /// Runs native code.
  ScriptValue call(String* name, ScriptObject* args, MethodEnv* env);
  /// The function names in registration order; empty without a table.
  const std::vector<std::string>& functionNames() const { return names_; }
  bool hasFunctionTable() const { return hasTable_; }
  /// The context finalizer (when the extension is initialized and the
  /// player is running), then the record is let go. Twice is harmless.
  void dispose();
  bool disposed() const { return disposed_; }
  ScriptValue actionScriptData() const { return actionScriptData_; }
  void setActionScriptData(ScriptValue value);
  ExtensionEntry* entry() const { return entry_; }
  /// The record native code holds; null once it is gone.
  ExtensionNativeRecord* record() const { return record_; }
  /// The record tells its context it is gone.
  void recordGone() { record_ = nullptr; }

  /// The innermost context in a native call on this thread, or null.
  static ExtensionContextObject* current();

 private:
  void enterNativeCall();
  /// False when a resource list was left filled (the caller raises 3503 when it checks).
  bool leaveNativeCall();

  ExtensionEntry* entry_ = nullptr;  ///< not owned; lives with the player's core
  bool initializing_ = true;
  bool disposed_ = false;
  ScriptValue actionScriptData_ = kNullObjectValue;  ///< traced; stored through the barrier
  bool hasTable_ = false;
  std::unordered_map<std::string, Function> functions_;
  std::vector<std::string> names_;
  int32_t callDepth_ = 0;
  std::unordered_set<ScriptValue> handles_;  ///< the call's non-immediate values; they live on its stack
  ExtensionNativeRecord* record_ = nullptr;  ///< owned by the player's asynchronous objects
  struct CallRecord {
    std::vector<std::vector<uint8_t>> buffers;
  };
  std::vector<CallRecord> calls_;
  // Filled by runtime services native code would call (bitmaps, byte arrays); none exist, so they stay empty.
  std::vector<void*> acquiredBitmaps_, acquiredByteArrays_, acquiredOther_;
};

class ExtensionContextClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ExtensionContextClass(DispatchTable* classTable);
};

/// What ExtensionInfo reads: the entry (null when none was registered under
/// the identifier it was asked for) and the descriptor's texts, read once.
class ExtensionInfoObject : public ScriptObject {
 public:
  ExtensionInfoObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  ExtensionEntry* entry = nullptr;  ///< not owned
  bool descriptorRead = false;
  bool descriptorReadable = false;
  std::string name, description, copyright, versionNumber;
  bool hasName = false, hasDescription = false, hasCopyright = false, hasVersionNumber = false;
};

class ExtensionInfoClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ExtensionInfoClass(DispatchTable* classTable);
};

/// The native records alive in the process (tests).
size_t liveExtensionRecords();

}  // namespace qz::extensions
