#pragma once
// The class object of Namespace. Namespace values are tagged words, never
// objects: calling and constructing both give a namespace value.

#include "vm/object/ClassClosure.h"

namespace qz {

class NamespaceClass : public ClassClosure {
 public:
  /// The builtin creator: the class object is allocated and constructed.
  static ClassClosure* create(DispatchTable* classTable);
  /// Registers itself as the Toplevel's Namespace class, gets a plain
  /// prototype; `length` stays null until the class initialiser sets it.
  explicit NamespaceClass(DispatchTable* classTable);
  ~NamespaceClass() override;
  bool trace(GC* gc, size_t cursor) override;

  /// No argument: the namespace of the empty URI. One: the namespace of that
  /// value. Two or more: a namespace of prefix and URI (TypeError 1098 for a
  /// prefix without URI). May run script code (the conversions to text).
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// One namespace argument comes back unchanged; anything else constructs.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;

  ScriptValue length() const { return length_; }
  /// Set by the class initialiser (to 2).
  void setLength(ScriptValue v);

 private:
  ScriptValue length_ = kNullObjectValue;  ///< counted value slot
};

}  // namespace qz
