#pragma once
// BitmapDataObject: the native object behind pryle.display:BitmapData, a
// thin script object over one counted BitmapDataCore. A display node that
// shows a BitmapData takes its own reference to the core
// (core()->addUser(node's user)), so the pixels outlive the script object
// while a node shows them.

#include "render/bitmap/BitmapDataCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class BitmapDataObject : public ScriptObject {
 public:
  static ScriptObject* createInstance(ClassClosure* cls);
  BitmapDataObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  ~BitmapDataObject() override;
  size_t memorySize() override;

  /// The BitmapData behind a script value, or null for any other value.
  static BitmapDataObject* ofValue(ScriptValue value);

  /// The core (null before construction); without pixels once disposed.
  bitmap::BitmapDataCore* core() const { return core_.get(); }
  /// Releases the previous core and takes `core` (its reference passes to
  /// this object). With telemetry on, the object takes the session's next
  /// id; a session that captures display objects hears of its size.
  void setCore(bitmap::CoreRef core);
  /// The id the telemetry session gave; 0 without telemetry.
  uint32_t telemetryId() const { return telemetryId_; }

 private:
  bitmap::CoreRef core_;
  uint32_t telemetryId_ = 0;
};

class BitmapDataClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit BitmapDataClass(DispatchTable* classTable);
};

}  // namespace qz
