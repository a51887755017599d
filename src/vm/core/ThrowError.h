#pragma once
// The one way script-visible errors are raised: by name, from the VM's error
// table. `throwError(toplevel, ErrorId::NullObjectReference)` raises the
// error's own class (its row's class column); the form with a BuiltinClass
// raises the same number under another class, for the few errors the VM
// raises under more than one.
//
// The error object is made by the Toplevel's class of that number when there
// is one (created on first use, which may run the class's initialiser), else
// by the core's error maker; before any error class exists the message text
// itself is thrown. A VerifyError ends the process instead when the core's
// exit-on-verify-failure option is on.
//
// None of these returns: they unwind to the innermost try frame.

#include <cstddef>
#include <cstdint>

#include "vm/core/ErrorTable.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// One argument of an error message (%1 to %3), formatted by the raising
/// path: a String as it stands, C text (UTF-8), a multiname or a type in
/// their message forms, a public name, a value's description or a decimal.
/// Null (or none) writes nothing.
class ErrorArg {
 public:
  constexpr ErrorArg() = default;
  constexpr ErrorArg(std::nullptr_t) {}
  constexpr ErrorArg(String* text) : kind_(Kind::Text), text_(text) {}
  constexpr ErrorArg(const char* utf8) : kind_(utf8 ? Kind::CText : Kind::None), cText_(utf8) {}
  constexpr ErrorArg(const Multiname* name) : kind_(Kind::Name), name_(name) {}
  /// A type in its message form ("*" for null, "class Foo" for a class's type).
  constexpr ErrorArg(const Traits* type) : kind_(Kind::Type), type_(type) {}

  /// `name` shown as a public multiname of the current API.
  static ErrorArg publicName(String* name);
  static ErrorArg publicName(const char* latin1);
  /// The value as diagnostics describe it (strings quoted, objects by class).
  static ErrorArg valueOf(ScriptValue value);
  static ErrorArg decimal(int32_t n);

  /// The argument as a String (null when none). Allocates; names are interned.
  String* format(VmCore* core) const;

 private:
  enum class Kind : uint8_t { None, Text, CText, Name, Type, PublicName, PublicCName, Value, Decimal };
  Kind kind_ = Kind::None;
  union {
    String* text_ = nullptr;
    const char* cText_;
    const Multiname* name_;
    const Traits* type_;
    ScriptValue value_;
    int32_t decimal_;
  };
};

/// Where an error is raised from: the core, and the Toplevel whose classes
/// make the error object (null: the core's error maker finds one through the
/// running code). A Toplevel, a method environment, a script object (its
/// Toplevel, which may be null in a bare object world) or a core alone.
struct ErrorOrigin {
  ErrorOrigin(Toplevel* toplevel);  ///< not null
  ErrorOrigin(MethodEnv* env);
  ErrorOrigin(const ScriptObject* object);
  ErrorOrigin(VmCore* core) : core(core) {}
  ErrorOrigin(VmCore* core, Toplevel* toplevel) : core(core), toplevel(toplevel) {}

  VmCore* core;
  Toplevel* toplevel = nullptr;
};

[[noreturn]] void throwError(ErrorOrigin at, ErrorId id, ErrorArg a1 = {}, ErrorArg a2 = {}, ErrorArg a3 = {});
/// The same number raised under `errorClass` instead of its row's class.
[[noreturn]] void throwError(ErrorOrigin at, BuiltinClass errorClass, ErrorId id, ErrorArg a1 = {}, ErrorArg a2 = {},
                             ErrorArg a3 = {});

/// The error of a member access on a missing receiver: UndefinedTerm for
/// undefined, NullObjectReference for null (and anything else).
inline ErrorId missingReceiverError(ScriptValue value) {
  return isUndefinedValue(value) ? ErrorId::UndefinedTerm : ErrorId::NullObjectReference;
}

}  // namespace qz
