#pragma once
// The native base of the ActionScript 3 API objects whose work is done by a
// core object of the legacy layer: it makes the core through a legacy
// constructor, forwards its methods to the legacy class's natives with the
// values converted both ways, lets the core call back into script, and
// dispatches the core's status reports as "netStatus" events.
//
// Player thread only.

#include <cstdint>

#include "display/events/EventDispatcherObject.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

class Player;

class LegacyBridgeObject : public events::EventDispatcherObject {
 public:
  LegacyBridgeObject(DispatchTable* table, ScriptObject* delegate);
  ~LegacyBridgeObject() override;

  /// The player's legacy layer, or null (no player, or it closed).
  legacy::LegacyRuntime* legacyRuntime() const;
  Player* player() const;
  legacy::LegacyObject* legacyCore() const { return core_.get(); }
  int32_t legacyClassId() const { return classId_; }
  bool copiesObjects() const { return copyObjects_; }
  void setCopiesObjects(bool on) { copyObjects_ = on; }

  /// Calls the legacy constructor `constructorName` (of the global object,
  /// or of its member `holderName`) with the arguments; an object result
  /// becomes the core. The class id chooses the natives `invoke` calls.
  bool createCore(const char* constructorName, int32_t classId, const ScriptValue* args, int32_t count,
                  const char* holderName = nullptr);
  /// Makes `core` the core directly (natives that build the core themselves).
  void adoptCore(legacy::LegacyObject* core, int32_t classId);
  /// The legacy native method `index` of the class on the core, the
  /// arguments converted; undefined without a core.
  ScriptValue invoke(uint32_t index, const ScriptValue* args, int32_t count);
  /// `invoke` whose last argument, when defined, is `last` as it stands.
  ScriptValue invokeWithLast(uint32_t index, const ScriptValue* args, int32_t count, legacy::LegacyValue last);
  /// Stores a converted value as the core's member `name`.
  void setLegacyMemberFromScript(const char* name, ScriptValue value);
  /// Calls the script method `name` of `receiver` (this object by default)
  /// with the legacy arguments converted; a throw becomes an "asyncError"
  /// event (2095) and the answer false. The result, when asked, comes back
  /// converted.
  virtual bool callScriptMethodFromLegacy(const char* name, const legacy::LegacyValue* args, int32_t count,
                                          ScriptObject* receiver, legacy::LegacyValue* result);
  /// Dispatches a "netStatus" event with {code, level[, extra][, description][, details]}
  /// or with the converted `info` object; answers whether it was dispatched.
  bool dispatchStatus(const char* code, const char* level, const char* description = nullptr,
                      const char* details = nullptr, legacy::LegacyValue info = legacy::kLegacyUndefined);

  /// The core of a bridged object, for the value conversions.
  static legacy::LegacyObject* coreOf(ScriptObject* object);

 protected:
  /// The arguments as legacy values, with a fresh map each when objects are copied.
  std::vector<legacy::LegacyValue> convertArguments(const ScriptValue* args, int32_t count);

 private:
  legacy::LegacyObjectRef core_;
  int32_t classId_ = -1;
  bool copyObjects_ = false;
};

/// Runs a legacy dispatcher for `object` under its security context, with
/// `scriptObject` as the call's ActionScript 3 object; answers the result.
legacy::LegacyValue callLegacyWithContext(legacy::LegacyRuntime& runtime, legacy::LegacyNativeDispatcher dispatcher,
                                          legacy::LegacyObject* object, ScriptObject* scriptObject, uint32_t index,
                                          legacy::LegacyValue* args, int32_t count);

}  // namespace qz
