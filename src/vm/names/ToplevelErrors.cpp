// The raising path of script-visible errors (ThrowError.h) and the
// Toplevel's older raisers, which forward to it.
#include <string>

#include "vm/abc/ClassTable.h"
#include "vm/core/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz {

// ---- arguments -------------------------------------------------------------------------

ErrorArg ErrorArg::publicName(String* name) {
  // Only the kind and the pointer are recorded here. The text is made later, when raiseFormatted
  // calls format(), so building an argument makes no string.
  ErrorArg a;
  a.kind_ = Kind::PublicName;
  a.text_ = name;
  return a;
}

ErrorArg ErrorArg::publicName(const char* latin1) {
  ErrorArg a;
  a.kind_ = Kind::PublicCName;
  // The pointer itself is kept, so the characters must stay valid until format() has run. Null is
  // accepted and is read there as an empty name.
  a.cText_ = latin1;
  return a;
}

// Keeps the value as it is; its description is made by valueDescription only once the error is
// being raised.
ErrorArg ErrorArg::valueOf(ScriptValue value) {
  ErrorArg a;
  a.kind_ = Kind::Value;
  a.value_ = value;
  return a;
}

ErrorArg ErrorArg::decimal(int32_t n) {
  ErrorArg a;
  a.kind_ = Kind::Decimal;
  a.decimal_ = n;
  return a;
}

// Turns the stored field that kind_ selects into the string for the message. Kind::None gives
// null, which the raising functions pass on as "no argument", distinct from an empty string.
String* ErrorArg::format(VmCore* core) const {
  switch (kind_) {
    case Kind::None:
      return nullptr;
    case Kind::Text:
      return text_;
    case Kind::CText:
      return core->newStringFromCString(cText_);
    case Kind::Name:
      return formatMultiname(core, name_);
    case Kind::Type:
      return formatTraitsName(core, type_);
    case Kind::PublicName:
    case Kind::PublicCName: {
      // The two name kinds differ only in where the string comes from. A null C string becomes the
      // empty name, while a null String falls through to core->nullStr on the next line.
      String* name = kind_ == Kind::PublicName ? text_ : core->internLatin1Chars(cText_ ? cText_ : "");
      // Interning here lets callers pass a String that is not interned. The Multiname is a local
      // that is only needed until formatMultiname returns.
      Multiname mn(core->publicNamespaceForCurrentApi(), core->internString(name ? name : core->nullStr));
      return formatMultiname(core, &mn);
    }
    case Kind::Value:
      return valueDescription(core, value_);
    case Kind::Decimal:
      return core->decimalStringOfInt(decimal_);
  }
  return nullptr;
}

// ---- the path --------------------------------------------------------------------------

namespace {

// Null and an empty String both give an empty result, so a caller that must tell them apart has to
// test the pointer itself. The result owns its characters, because the Utf8StringCopy ends with
// this function.
std::string utf8Of(String* s) {
  if (!s) return std::string();
  Utf8StringCopy copy(s);
  return std::string(copy.c_str());
}

// Every raise ends here: the class of `toplevel` when it has one, else the
// core's error maker.
[[noreturn]] void raiseNumbered(VmCore* core, Toplevel* toplevel, int32_t classNumber, int32_t number, String* a1,
                                String* a2, String* a3) {
  // The exit setting matters for VerifyError alone and is tested before any class lookup, so it
  // applies with or without a toplevel.
  if (classNumber == builtinClassIndex(BuiltinClass::VerifyError) && core->exitOnVerifyFailure()) {
    // Named locals, since the c_str() pointers passed below must outlive the errorMessageUtf8
    // call.
    std::string a = utf8Of(a1), b = utf8Of(a2), c = utf8Of(a3);
    // Each test is on the String pointer, not on the converted text: a null a2 stays a missing
    // argument, while an empty a2 is passed as "".
    std::string message =
        core->errorMessageUtf8(number, a1 ? a.c_str() : nullptr, a2 ? b.c_str() : nullptr, a3 ? c.c_str() : nullptr);
    core->verifyFailedExit(message.c_str());
  }
  // A null toplevel and a toplevel that gives no class for this number both end in the core's
  // throw below. throwErrorWithId must not return, or a second raise would follow it.
  if (ClassClosure* cls = toplevel ? toplevel->builtinClass(classNumber) : nullptr) {
    ClassClosure::throwErrorWithId(cls, number, a1, a2, a3);
  }
  core->throwErrorOfBuiltinClass(classNumber, number, a1, a2, a3);
}

// Joins the typed interface to the numeric one: the class and id become plain numbers, so these
// errors and those of the Toplevel raisers share raiseNumbered.
[[noreturn]] void raiseFormatted(VmCore* core, Toplevel* toplevel, BuiltinClass errorClass, ErrorId id,
                                 const ErrorArg& a1, const ErrorArg& a2, const ErrorArg& a3) {
  // Formatted in order: an earlier argument's string stays reachable from
  // this frame while the next one allocates.
  String* s1 = a1.format(core);
  // Separate statements fix the order; C++ leaves the order unspecified when such calls are
  // written as arguments of one call.
  String* s2 = a2.format(core);
  String* s3 = a3.format(core);
  raiseNumbered(core, toplevel, builtinClassIndex(errorClass), errorNumber(id), s1, s2, s3);
}

}  // namespace

// The class follows from the id through errorClassOf. `toplevel` is dereferenced for its core, so
// it must not be null.
void throwError(Toplevel* toplevel, ErrorId id, ErrorArg a1, ErrorArg a2, ErrorArg a3) {
  raiseFormatted(toplevel->core(), toplevel, errorClassOf(id), id, a1, a2, a3);
}

// The given class is used in place of errorClassOf(id), so one id can be raised under another
// class.
void throwError(Toplevel* toplevel, BuiltinClass errorClass, ErrorId id, ErrorArg a1, ErrorArg a2, ErrorArg a3) {
  raiseFormatted(toplevel->core(), toplevel, errorClass, id, a1, a2, a3);
}

void throwError(MethodEnv* env, ErrorId id, ErrorArg a1, ErrorArg a2, ErrorArg a3) {
  raiseFormatted(env->core(), env->toplevel(), errorClassOf(id), id, a1, a2, a3);
}

void throwError(MethodEnv* env, BuiltinClass errorClass, ErrorId id, ErrorArg a1, ErrorArg a2, ErrorArg a3) {
  raiseFormatted(env->core(), env->toplevel(), errorClass, id, a1, a2, a3);
}

// For callers with no toplevel at hand: the null passed on makes raiseNumbered skip the class
// lookup and let the core throw.
void throwError(VmCore* core, ErrorId id, ErrorArg a1, ErrorArg a2, ErrorArg a3) {
  raiseFormatted(core, nullptr, errorClassOf(id), id, a1, a2, a3);
}

void throwError(VmCore* core, BuiltinClass errorClass, ErrorId id, ErrorArg a1, ErrorArg a2, ErrorArg a3) {
  raiseFormatted(core, nullptr, errorClass, id, a1, a2, a3);
}

// ---- the older raisers -----------------------------------------------------------------

void Toplevel::raiseBuiltinError(int32_t classNumber, int32_t id, String* a1, String* a2, String* a3) {
  // The strings arrive ready made, so no ErrorArg formatting takes place. Passing `this` makes
  // this toplevel's own class the first choice.
  raiseNumbered(core_, this, classNumber, id, a1, a2, a3);
}

void Toplevel::raiseError(int32_t id) { raiseBuiltinError(builtin_class::kError, id); }
void Toplevel::raiseErrorWithArg(int32_t id, String* a1) { raiseBuiltinError(builtin_class::kError, id, a1); }

void Toplevel::raiseTypeError(int32_t id) { raiseBuiltinError(builtin_class::kTypeError, id); }
void Toplevel::raiseTypeErrorWithArg(int32_t id, String* a1) { raiseBuiltinError(builtin_class::kTypeError, id, a1); }
void Toplevel::raiseTypeErrorWithTwoArgs(int32_t id, String* a1, String* a2) {
  raiseBuiltinError(builtin_class::kTypeError, id, a1, a2);
}
// The name is printed as a public Multiname, unlike the plain text that raiseNullParameterError
// passes. A null name is treated as empty.
void Toplevel::raiseTypeErrorWithName(int32_t id, const char* name) {
  Multiname mn;
  publicName(mn, core_->internLatin1Chars(name ? name : ""));
  raiseBuiltinError(builtin_class::kTypeError, id, formatMultiname(core_, &mn));
}
void Toplevel::raiseNullParameterError(const char* parameter) {
  raiseBuiltinError(builtin_class::kTypeError, 2007, core_->newStringFromCString(parameter));
}

void Toplevel::raiseArgumentError(int32_t id) { raiseBuiltinError(builtin_class::kArgumentError, id); }
void Toplevel::raiseArgumentErrorWithArg(int32_t id, String* a1) {
  raiseBuiltinError(builtin_class::kArgumentError, id, a1);
}
void Toplevel::raiseArgumentErrorWithCString(int32_t id, const char* a1) {
  raiseBuiltinError(builtin_class::kArgumentError, id, core_->newStringFromCString(a1));
}
void Toplevel::raiseArgumentErrorWithTwoArgs(int32_t id, String* a1, String* a2) {
  raiseBuiltinError(builtin_class::kArgumentError, id, a1, a2);
}

void Toplevel::raiseRangeError(int32_t id) { raiseBuiltinError(builtin_class::kRangeError, id); }
void Toplevel::raiseRangeErrorWithArg(int32_t id, String* a1) { raiseBuiltinError(builtin_class::kRangeError, id, a1); }
void Toplevel::raiseRangeErrorWithTwoArgs(int32_t id, String* a1, String* a2) {
  raiseBuiltinError(builtin_class::kRangeError, id, a1, a2);
}
void Toplevel::raiseRangeErrorWithThreeArgs(int32_t id, String* a1, String* a2, String* a3) {
  raiseBuiltinError(builtin_class::kRangeError, id, a1, a2, a3);
}

void Toplevel::raiseReferenceError(int32_t id, const Multiname* name) {
  raiseBuiltinError(builtin_class::kReferenceError, id, formatMultiname(core_, name));
}
void Toplevel::raiseReferenceErrorOn(int32_t id, const Multiname* name, const Traits* traits) {
  raiseBuiltinError(builtin_class::kReferenceError, id, formatMultiname(core_, name), formatTraitsName(core_, traits));
}
// A null name is replaced by core_->nullStr. The local Multiname may be passed by address because
// raiseReferenceError turns it into a string before anything is thrown.
void Toplevel::raiseReferenceErrorForName(int32_t id, String* name) {
  Multiname mn;
  publicName(mn, name ? name : core_->nullStr);
  raiseReferenceError(id, &mn);
}
void Toplevel::raiseReferenceErrorOnName(int32_t id, String* name, const Traits* traits) {
  Multiname mn;
  publicName(mn, name ? name : core_->nullStr);
  raiseReferenceErrorOn(id, &mn, traits);
}

void Toplevel::raiseSecurityError(int32_t id) { raiseBuiltinError(builtin_class::kSecurityError, id); }
void Toplevel::raiseURIError(int32_t id, String* a1) { raiseBuiltinError(builtin_class::kURIError, id, a1); }

// The verify raisers below all pass through here. raiseNumbered can end such an error in
// verifyFailedExit instead of a throw.
void Toplevel::raiseVerify(int32_t id, String* a1, String* a2, String* a3) {
  raiseBuiltinError(builtin_class::kVerifyError, id, a1, a2, a3);
}
void Toplevel::raiseVerifyError(int32_t id) { raiseVerify(id, nullptr, nullptr, nullptr); }
void Toplevel::raiseVerifyErrorWithArg(int32_t id, String* a1) { raiseVerify(id, a1, nullptr, nullptr); }
void Toplevel::raiseVerifyErrorWithTwoArgs(int32_t id, String* a1, String* a2) { raiseVerify(id, a1, a2, nullptr); }
void Toplevel::raiseVerifyErrorWithThreeArgs(int32_t id, String* a1, String* a2, String* a3) {
  raiseVerify(id, a1, a2, a3);
}

// This raiser and the three after it take an id alone; an error of these classes that needs
// message text has to go through raiseBuiltinError or throwError.
void Toplevel::raiseIOError(int32_t id) { raiseBuiltinError(builtin_class::kIOError, id); }
void Toplevel::raiseMemoryError(int32_t id) { raiseBuiltinError(builtin_class::kMemoryError, id); }
void Toplevel::raiseIllegalOperationError(int32_t id) { raiseBuiltinError(builtin_class::kIllegalOperationError, id); }
void Toplevel::raiseEOFError(int32_t id) { raiseBuiltinError(builtin_class::kEOFError, id); }

}  // namespace qz
