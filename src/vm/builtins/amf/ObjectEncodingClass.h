#pragma once
// The class object of pryle.net:ObjectEncoding. It holds its core's
// dynamic-property writer: the object whose writeDynamicProperties the
// object encoders call for the dynamic properties of plain objects. One per
// core; workers have their own. Instances cannot be created.
//
// It also holds the Toplevel's class-alias tables (see
// vm/builtins/amf/ClassAlias.h), since it lives exactly as long as the Toplevel.

#include "vm/object/ClassClosure.h"

namespace qz {

class ValueHashTableObject;

class ObjectEncodingClass : public ClassClosure {
 public:
  /// The class constants.
  static constexpr uint32_t kAmf0 = 0;
  static constexpr uint32_t kAmf3 = 3;
  static constexpr uint32_t kDefault = 3;

  /// The builtin creator.
  static ClassClosure* create(DispatchTable* classTable);
  /// No writer, a plain prototype; constructing raises ArgumentError 2012.
  explicit ObjectEncodingClass(DispatchTable* classTable);
  /// Clears the writer.
  ~ObjectEncodingClass() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The static getter: the writer, or null when none was set.
  ScriptObject* dynamicPropertyWriter() const { return writer_.get(); }
  /// The static setter (null clears it).
  void setDynamicPropertyWriter(ScriptObject* writer);

  /// Alias String -> class object, values held weakly. Made on first use.
  ValueHashTableObject* aliasClasses();
  /// Instance Traits (as an integer key) -> alias String.
  ValueHashTableObject* traitsAliases();
  /// Instance Traits (as an integer key) -> class object, held weakly; tells
  /// whether the class behind a reverse entry is still the live one.
  ValueHashTableObject* traitsClasses();

 private:
  BarrierPointer<ValueHashTableObject> aliasClasses_;
  BarrierPointer<ValueHashTableObject> traitsAliases_;
  BarrierPointer<ValueHashTableObject> traitsClasses_;
  // NOTE: counted, not only barriered: a script object nobody counts may be
  // reaped while this field still points at it.
  CountedBarrierPointer<ScriptObject> writer_;
};

}  // namespace qz
