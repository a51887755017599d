#pragma once
// The class object of pryle.desktop:Clipboard: its instances are event
// dispatchers, made only in the root player.

#include "vm/object/ClassClosure.h"

namespace qz {

class ClipboardClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ClipboardClass(DispatchTable* classTable);

  /// Returns in the root player; elsewhere raises IllegalOperationError
  /// 3731 (the feature is not available in this context).
  static void checkConstructionAllowed(ClassClosure* cls);
  /// The guard, then the event dispatcher's instance (also for subclasses).
  static ScriptObject* createInstance(ClassClosure* cls);
};

}  // namespace qz
