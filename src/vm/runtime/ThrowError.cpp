// The raising path of script-visible errors (vm/core/ThrowError.h). It lives
// with the Toplevel because it makes errors from the Toplevel's classes.
#include "vm/core/ThrowError.h"

#include <string>

#include "vm/abc/ClassTable.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"

namespace qz {

// ---- arguments -------------------------------------------------------------------------

ErrorArg ErrorArg::publicName(String* name) {
  ErrorArg a;
  a.kind_ = Kind::PublicName;
  a.text_ = name;
  return a;
}

ErrorArg ErrorArg::publicName(const char* latin1) {
  ErrorArg a;
  a.kind_ = Kind::PublicCName;
  a.cText_ = latin1;
  return a;
}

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
      String* name = kind_ == Kind::PublicName ? text_ : core->internLatin1Chars(cText_ ? cText_ : "");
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

// Every raise ends here: the error class of `toplevel` when it has one, else
// the core's error maker.
[[noreturn]] void raiseNumbered(VmCore* core, Toplevel* toplevel, int32_t classNumber, int32_t number, String* a1,
                                String* a2, String* a3) {
  if (classNumber == builtinClassIndex(BuiltinClass::VerifyError) && core->exitOnVerifyFailure()) {
    std::string a = utf8String(a1), b = utf8String(a2), c = utf8String(a3);
    std::string message =
        core->errorMessageUtf8(number, a1 ? a.c_str() : nullptr, a2 ? b.c_str() : nullptr, a3 ? c.c_str() : nullptr);
    core->verifyFailedExit(message.c_str());
  }
  // The class through the installed class services: the Toplevel's own
  // (created on first use), or a test world's.
  const ClassRuntimeServices* services = core->classRuntimeServices();
  ClassClosure* cls =
      (toplevel && services && services->builtinClass) ? services->builtinClass(toplevel, classNumber) : nullptr;
  if (cls) ClassClosure::throwErrorWithId(cls, number, a1, a2, a3);
  core->throwErrorOfBuiltinClass(classNumber, number, a1, a2, a3);
}

[[noreturn]] void raiseFormatted(VmCore* core, Toplevel* toplevel, BuiltinClass errorClass, ErrorId id,
                                 const ErrorArg& a1, const ErrorArg& a2, const ErrorArg& a3) {
  // Formatted in order: an earlier argument's string stays reachable from
  // this frame while the next one allocates.
  String* s1 = a1.format(core);
  String* s2 = a2.format(core);
  String* s3 = a3.format(core);
  raiseNumbered(core, toplevel, builtinClassIndex(errorClass), errorNumber(id), s1, s2, s3);
}

}  // namespace

ErrorOrigin::ErrorOrigin(Toplevel* toplevel) : core(toplevel->core()), toplevel(toplevel) {}
ErrorOrigin::ErrorOrigin(MethodEnv* env) : core(env->core()), toplevel(env->toplevel()) {}
ErrorOrigin::ErrorOrigin(const ScriptObject* object) : core(object->core()), toplevel(object->toplevel()) {}

void throwError(ErrorOrigin at, ErrorId id, ErrorArg a1, ErrorArg a2, ErrorArg a3) {
  raiseFormatted(at.core, at.toplevel, errorClassOf(id), id, a1, a2, a3);
}

void throwError(ErrorOrigin at, BuiltinClass errorClass, ErrorId id, ErrorArg a1, ErrorArg a2, ErrorArg a3) {
  raiseFormatted(at.core, at.toplevel, errorClass, id, a1, a2, a3);
}

}  // namespace qz
