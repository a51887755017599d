#pragma once
// Test support for method infos, environments, dispatch tables and scope
// chains: a MethodSource over hand-written ABC method records, and a fixture
// with a core, a root that keeps what the test makes alive, and helpers to
// catch script errors and console output.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/vm/TestCore.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/Traits.h"
#include "vm/text/TextWriter.h"

namespace qz::test {

/// A MethodSource whose names, types and records the test sets.
class MethodTestSource : public MethodSource {
 public:
  explicit MethodTestSource(VmCore* core) : core_(core) { data_.reserve(1 << 16); }

  // ---- ABC bytes ----
  void u30(uint32_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      if (v) b |= 0x80;
      data_.push_back(b);
    } while (v);
  }
  void byte(uint8_t b) { data_.push_back(b); }
  /// A method record; gives its position. `optionals` are (value index, kind).
  const uint8_t* methodRecord(std::initializer_list<uint32_t> paramTypes, uint32_t returnType, uint8_t flags,
                              std::initializer_list<std::pair<uint32_t, uint8_t>> optionals = {}) {
    size_t at = data_.size();
    u30(static_cast<uint32_t>(paramTypes.size()));
    u30(returnType);
    for (uint32_t t : paramTypes) u30(t);
    u30(0);
    byte(flags);
    if (flags & kMethodHasOptional) {
      u30(static_cast<uint32_t>(optionals.size()));
      for (auto& o : optionals) {
        u30(o.first);
        byte(o.second);
      }
    }
    return data_.data() + at;
  }
  /// A body header (max stack, locals, scope depths, code length + code).
  const uint8_t* body(uint32_t maxStack, uint32_t locals, uint32_t initScope, uint32_t maxScope,
                      uint32_t codeLength = 1) {
    size_t at = data_.size();
    u30(maxStack);
    u30(locals);
    u30(initScope);
    u30(maxScope);
    u30(codeLength);
    for (uint32_t i = 0; i < codeLength; ++i) byte(0x47);
    return data_.data() + at;
  }
  /// Raw bytes (for truncated records).
  const uint8_t* raw(std::initializer_list<uint8_t> bytes) {
    size_t at = data_.size();
    for (uint8_t b : bytes) byte(b);
    return data_.data() + at;
  }
  void setEnd(const uint8_t* end) { end_ = end; }
  /// Copies a trait writer's bytes; offsets into them are relative to the result.
  const uint8_t* append(const std::vector<uint8_t>& bytes) {
    size_t at = data_.size();
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return data_.data() + at;
  }

  // ---- test tables ----
  std::map<uint32_t, Traits*> types;
  std::map<uint32_t, String*> methodNames;
  std::map<uint32_t, MethodDebugRecord*> debugRecords;
  std::map<uint32_t, ActivationInitializerEntry> activationInits;
  std::vector<ScriptValue> constants{kUndefinedValue};
  std::map<std::string, Traits*> instances;
  std::map<uint32_t, std::pair<String*, Namespace*>> traitNames;
  std::map<uint32_t, MethodInfo*> methods;

  // ---- TraitsSource / MethodSource ----
  VmCore* core() const override { return core_; }
  const uint8_t* abcEnd() const override { return end_ ? end_ : data_.data() + data_.size(); }
  bool traitName(uint32_t index, String** name, Namespace** ns) override {
    auto it = traitNames.find(index);
    if (it == traitNames.end()) return false;
    *name = it->second.first;
    *ns = it->second.second;
    return true;
  }
  Traits* resolveTypeName(uint32_t index, Toplevel*) override {
    auto it = types.find(index);
    return it == types.end() ? nullptr : it->second;
  }
  Traits* classTraitsAt(uint32_t) override { return nullptr; }
  MethodInfo* methodAt(uint32_t index) override {
    auto it = methods.find(index);
    return it == methods.end() ? nullptr : it->second;
  }
  Namespace* publicNamespace() override { return core_->publicNamespace(); }
  String* internName(const char* utf8) override { return core_->internLatin1Chars(utf8); }
  ScriptValue constantValue(uint32_t index, uint8_t) override {
    return index < constants.size() ? constants[index] : kUndefinedValue;
  }
  Traits* findInstanceTraits(const char* name) override {
    auto it = instances.find(name);
    return it == instances.end() ? nullptr : it->second;
  }
  Traits* findClassTraits(const char*) override { return nullptr; }
  [[noreturn]] void raiseVerifyError(Toplevel*, ErrorId errorId, String* name, const Traits*) override {
    throwError(core_, BuiltinClass::VerifyError, errorId, name);
  }
  String* methodName(uint32_t index) override {
    auto it = methodNames.find(index);
    return it == methodNames.end() ? nullptr : it->second;
  }
  MethodDebugRecord* debugRecord(uint32_t index) override {
    auto it = debugRecords.find(index);
    return it == debugRecords.end() ? nullptr : it->second;
  }
  bool activationInitializer(uint32_t index, ActivationInitializerEntry* out) override {
    auto it = activationInits.find(index);
    if (it == activationInits.end()) return false;
    *out = it->second;
    return true;
  }

 private:
  VmCore* core_;
  std::vector<uint8_t> data_;
  const uint8_t* end_ = nullptr;
};

/// Collects console output.
class CapturedConsole : public OutputStream {
 public:
  void writeText(const char* text) override { text_ += text; }
  void writeBytes(const char* bytes, size_t length) override { text_.append(bytes, length); }
  std::string text_;
};

/// Core, method source, root, console capture and error helpers.
class MethodWorldFixture : public TestCoreFixture {
 protected:
  void SetUp() override {
    TestCoreFixture::SetUp();
    rootWords_ = new void*[kRootWords]();
    // Stack-like: the zero-count table's reaps spare what it points to, as they spare what the stack does.
    root_ = new CollectorRoot(gc(), rootWords_, sizeof(void*) * kRootWords, CollectorRoot::kStackLike);
    src = std::make_unique<MethodTestSource>(core());
    core()->setConsoleOutput(&console);
    objectT = type("Object", BuiltinType::Object);
    objectT->setFlag(kTraitsDynamic, true);
    voidT = type("void", BuiltinType::Void);
    intT = type("int", BuiltinType::Int);
    stringT = type("String", BuiltinType::String);
    src->instances["Object"] = objectT;
    src->instances["void"] = voidT;
    src->types[1] = objectT;
    src->types[2] = intT;
    src->types[3] = stringT;
    src->types[4] = voidT;
  }
  void TearDown() override {
    core()->setConsoleOutput(nullptr);
    src.reset();
    delete root_;
    delete[] rootWords_;
    TestCoreFixture::TearDown();
  }

  template <class T> T* keep(T* obj) {
    if (rootUsed_ < kRootWords) rootWords_[rootUsed_++] = obj;
    return obj;
  }
  String* str(const char* text) { return keep(core()->internLatin1Chars(text)); }

  /// A resolved-or-not Traits of this source (no records).
  Traits* type(const char* name, BuiltinType bt = BuiltinType::Other, Traits* base = nullptr,
               TraitsKind kind = TraitsKind::Instance, Namespace* ns = nullptr) {
    Traits* t = keep(Traits::create(src.get(), base, kScriptObjectNativeSize, 0, nullptr, kind));
    t->setName(ns ? ns : core()->publicNamespace(), str(name));
    t->setBuiltinType(bt);
    return t;
  }

  /// Runs `body`; gives the thrown error's text ("" when nothing was thrown).
  template <class Body> std::string errorOf(Body&& body) {
    std::string text;
    guardScript(
        core(), kTryFrameNative, [&] { body(); },
        [&](ThrownValue* record) {
          ScriptValue v = record->value();
          text = isStringValue(v) ? std::string(Utf8StringCopy(valueString(v)).c_str()) : std::string("<value>");
        });
    return text;
  }

  static std::string utf8(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("<null>"); }

  std::unique_ptr<MethodTestSource> src;
  CapturedConsole console;
  Traits* objectT = nullptr;
  Traits* voidT = nullptr;
  Traits* intT = nullptr;
  Traits* stringT = nullptr;

 private:
  static constexpr size_t kRootWords = 4096;
  void** rootWords_ = nullptr;
  CollectorRoot* root_ = nullptr;
  size_t rootUsed_ = 0;
};

/// Counts the execution layer's set-up calls.
class CountingSetup : public ExecutionManager, public MethodSetupService {
 public:
  void notifyAbcPrepared(Toplevel*, LoadedAbc*) override {}
  void notifyDispatchTableFilled(DispatchTable*) override { ++tablesFilled; }
  void setupMethod(MethodInfo* m, const void*) override {
    ++methods;
    m->setInvoker(invoker);
  }
  void setupEnvironment(MethodEnv*) override { ++environments; }
  void signatureResolved(MethodInfo*, MethodSignature*) override { ++resolved; }
  int methods = 0, environments = 0, resolved = 0, tablesFilled = 0;
  MethodInvoker invoker = nullptr;
};

/// Installs an execution manager on a core for a test (the core deletes it).
struct ExecManagerAccess : TestVmCore {
  static void install(VmCore* core, ExecutionManager* manager) {
    // A member pointer named through the subclass reaches the protected
    // field of any core without a downcast.
    ExecutionManager* VmCore::*field = &ExecManagerAccess::execManager_;
    core->*field = manager;
  }
};

}  // namespace qz::test
