#pragma once
// BitmapFilterObject: the native object behind every pryle.filters filter.
// It owns exactly one filter record, which its constructor makes and its
// properties read and write. Whoever uses the filter (a display object's
// filters, BitmapData.applyFilter) calls prepareForUse, then takes a copy of
// filterRecord(); changing the object later changes no copy.

#include <memory>

#include "render/filters/FilterRecord.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class BitmapFilterObject : public ScriptObject {
 public:
  static ScriptObject* createInstance(ClassClosure* cls);
  BitmapFilterObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  ~BitmapFilterObject() override;

  /// The filter behind a script value, or null for any other value.
  static BitmapFilterObject* ofValue(ScriptValue value);

  /// The record (null for an object no filter constructor ran on, which no
  /// user may take).
  filters::FilterRecord* filterRecord() const { return record.get(); }
  /// The record's kind; -1 without a record.
  int32_t filterKind() const { return record ? record->filterKind() : -1; }
  /// Readies the record before a use; raises the script's error when the
  /// filter cannot be used.
  void prepareForUse(MethodEnv* env);

  std::unique_ptr<filters::FilterRecord> record;
  /// Set while a matrix setter converts its array (which may run script).
  bool busy = false;
};

/// A shader filter's preparation: its shader's program, which no shader
/// yields here (ArgumentError 2171 without byte code, else 2004).
void prepareShaderFilterForUse(BitmapFilterObject* filter, MethodEnv* env);

class BitmapFilterClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit BitmapFilterClass(DispatchTable* classTable);
};

}  // namespace qz
