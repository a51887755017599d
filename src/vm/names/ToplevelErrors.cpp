// The Toplevel's error raisers: one per builtin error class, all ending in
// the error class's throwErrorWithId (or, before the class exists, the
// core's raising by class number).
#include <string>

#include "vm/abc/ClassTable.h"
#include "vm/core/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Toplevel.h"
#include "vm/object/ClassClosure.h"

namespace qz {

namespace {

std::string utf8Of(String* s) {
  if (!s) return std::string();
  Utf8StringCopy copy(s);
  return std::string(copy.c_str());
}

}  // namespace

void Toplevel::raiseBuiltinError(int32_t classNumber, int32_t id, String* a1, String* a2, String* a3) {
  ClassClosure* cls = builtinClass(classNumber);
  if (cls) ClassClosure::throwErrorWithId(cls, id, a1, a2, a3);
  core_->throwErrorOfBuiltinClass(classNumber, id, a1, a2, a3);
}

void Toplevel::raiseError(int32_t id) { raiseBuiltinError(builtin_class::kError, id); }
void Toplevel::raiseErrorWithArg(int32_t id, String* a1) { raiseBuiltinError(builtin_class::kError, id, a1); }

void Toplevel::raiseTypeError(int32_t id) { raiseBuiltinError(builtin_class::kTypeError, id); }
void Toplevel::raiseTypeErrorWithArg(int32_t id, String* a1) { raiseBuiltinError(builtin_class::kTypeError, id, a1); }
void Toplevel::raiseTypeErrorWithTwoArgs(int32_t id, String* a1, String* a2) {
  raiseBuiltinError(builtin_class::kTypeError, id, a1, a2);
}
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

void Toplevel::raiseVerify(int32_t id, String* a1, String* a2, String* a3) {
  if (core_->exitOnVerifyFailure()) {
    std::string a = utf8Of(a1), b = utf8Of(a2), c = utf8Of(a3);
    std::string message = core_->errorMessageUtf8(id, a1 ? a.c_str() : nullptr, a2 ? b.c_str() : nullptr,
                                                  a3 ? c.c_str() : nullptr);
    core_->verifyFailedExit(message.c_str());
  }
  raiseBuiltinError(builtin_class::kVerifyError, id, a1, a2, a3);
}
void Toplevel::raiseVerifyError(int32_t id) { raiseVerify(id, nullptr, nullptr, nullptr); }
void Toplevel::raiseVerifyErrorWithArg(int32_t id, String* a1) { raiseVerify(id, a1, nullptr, nullptr); }
void Toplevel::raiseVerifyErrorWithTwoArgs(int32_t id, String* a1, String* a2) { raiseVerify(id, a1, a2, nullptr); }
void Toplevel::raiseVerifyErrorWithThreeArgs(int32_t id, String* a1, String* a2, String* a3) {
  raiseVerify(id, a1, a2, a3);
}

void Toplevel::raiseIOError(int32_t id) { raiseBuiltinError(builtin_class::kIOError, id); }
void Toplevel::raiseMemoryError(int32_t id) { raiseBuiltinError(builtin_class::kMemoryError, id); }
void Toplevel::raiseIllegalOperationError(int32_t id) { raiseBuiltinError(builtin_class::kIllegalOperationError, id); }
void Toplevel::raiseEOFError(int32_t id) { raiseBuiltinError(builtin_class::kEOFError, id); }

}  // namespace qz
