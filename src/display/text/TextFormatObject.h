#pragma once
// The native object behind pryle.text:TextFormat: a partial character and
// paragraph format record (every property set or unset), which text fields
// read ranges into and apply to ranges.

#include "text/fields/TextFormatRecord.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class TextFormatObject : public ScriptObject {
 public:
  static ScriptObject* createInstance(ClassClosure* cls);
  TextFormatObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

  TextFormatRecord record;  ///< Owned; holds no script references.
};

class TextFormatClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit TextFormatClass(DispatchTable* classTable);
};

/// A new TextFormat of `record` (the player's class of the running method's toplevel).
TextFormatObject* newTextFormatObject(MethodEnv* env, const TextFormatRecord& record);

}  // namespace qz
