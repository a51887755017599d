#pragma once
// Test support for loaded blocks, script environments and the Toplevel
// bootstrap: a small builtin library written with the ABC writer (Object,
// Class, a helper script and an entry script, every method native and
// counted), installed as the core's builtin block, and helpers to write and
// load further library blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "abcgen/AbcWriter.h"
#include "support/vm/TestCore.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/text/TextWriter.h"

namespace qz::test {

/// What the natives of the test blocks saw.
struct BootCounters {
  int objectClassInit = 0;
  int classClassInit = 0;
  int entryInit = 0;
  int helperInit = 0;
  int otherInit = 0;
  ScriptValue entryReceiver = 0;
  ScriptValue objectClassReceiver = 0;
  std::vector<int> order;  ///< 1 Object cinit, 2 Class cinit, 3 entry script
};
inline BootCounters& bootCounters() {
  static BootCounters counters;
  return counters;
}

inline ScriptValue bootNothing(MethodEnv*, int32_t, ScriptValue*) { return kUndefinedValue; }
inline ScriptValue bootObjectClassInit(MethodEnv*, int32_t, ScriptValue* argv) {
  ++bootCounters().objectClassInit;
  bootCounters().objectClassReceiver = argv[0];
  bootCounters().order.push_back(1);
  return kUndefinedValue;
}
inline ScriptValue bootClassClassInit(MethodEnv*, int32_t, ScriptValue*) {
  ++bootCounters().classClassInit;
  bootCounters().order.push_back(2);
  return kUndefinedValue;
}
inline ScriptValue bootEntryInit(MethodEnv*, int32_t, ScriptValue* argv) {
  ++bootCounters().entryInit;
  bootCounters().entryReceiver = argv[0];
  bootCounters().order.push_back(3);
  return kUndefinedValue;
}
inline ScriptValue bootHelperInit(MethodEnv*, int32_t, ScriptValue*) {
  ++bootCounters().helperInit;
  return kUndefinedValue;
}
inline ScriptValue bootOtherInit(MethodEnv*, int32_t, ScriptValue*) {
  ++bootCounters().otherInit;
  return kUndefinedValue;
}

inline NativeMethodInfo nativeRecord(MethodInvoker fn, uint32_t index) {
  NativeMethodInfo r{};
  r.implementation.function = reinterpret_cast<void*>(fn);
  r.genericEntry = fn;
  r.methodIndex = static_cast<int32_t>(index);
  return r;
}

/// A library block: its bytes, its record over them and its native table.
struct TestLibrary {
  std::vector<uint8_t> bytes;
  std::vector<NativeMethodInfo> natives;  ///< ended by index -1
  std::vector<NativeClassInfo> classes;   ///< ended by index -1
  uint32_t methodCount = 0;
  uint32_t classCount = 0;
  AotAbcInfo record{};

  void seal(const abcgen::AbcWriter& w) {
    bytes = w.finish();
    methodCount = w.methodCount();
    classCount = w.classCount();
    NativeMethodInfo end{};
    end.methodIndex = -1;
    natives.push_back(end);
    NativeClassInfo classEnd{};
    classEnd.classIndex = -1;
    classes.push_back(classEnd);
    std::memset(&record, 0, sizeof record);
    record.abcData = bytes.data();
    record.abcLength = bytes.size();
  }
};

/// The small builtin: classes 0 Object and 1 Class, script 0 defining
/// "helper", script 1 (the entry script) defining Object and Class.
inline void writeMiniBuiltin(TestLibrary& lib) {
  using namespace abcgen;
  AbcWriter w;
  uint32_t pub = w.ns(NsKind::Package, "");
  uint32_t objectName = w.qname(pub, w.string("Object"));
  uint32_t className = w.qname(pub, w.string("Class"));
  uint32_t helperName = w.qname(pub, w.string("helper"));
  auto native = [&](MethodInvoker fn) {
    uint32_t m = w.method({.flags = kNative});
    lib.natives.push_back(nativeRecord(fn, m));
    return m;
  };
  uint32_t objectInit = native(&bootNothing);
  uint32_t objectClassInit = native(&bootObjectClassInit);
  uint32_t classInit = native(&bootNothing);
  uint32_t classClassInit = native(&bootClassClassInit);
  uint32_t helperInit = native(&bootHelperInit);
  uint32_t entryInit = native(&bootEntryInit);
  InstanceDesc object{.name = objectName, .init = objectInit};
  w.addClass(object, ClassDesc{.init = objectClassInit});
  InstanceDesc cls{.name = className, .base = objectName, .flags = kSealed, .init = classInit};
  w.addClass(cls, ClassDesc{.init = classClassInit});
  w.script(ScriptDesc{.init = helperInit, .traits = {Trait::slot(helperName, 1, 0)}});
  w.script(ScriptDesc{.init = entryInit,
                      .traits = {Trait::classSlot(objectName, 1, 0), Trait::classSlot(className, 2, 1)}});
  lib.seal(w);
}

/// A core whose builtin block is the small builtin.
class BootstrapFixture : public TestCoreFixture {
 protected:
  void SetUp() override {
    TestCoreFixture::SetUp();
    bootCounters() = BootCounters{};
    writeMiniBuiltin(builtin_);
    block_.record = &builtin_.record;
    block_.nativeMethods = builtin_.natives.data();
    block_.nativeClasses = builtin_.classes.data();
    block_.methodCount = builtin_.methodCount;
    block_.classCount = builtin_.classCount;
    VmCore::setBuiltinBlock(&block_);
    core()->setToplevelFactory(
        [](TestVmCore* c, LoadedAbc* abc) -> Toplevel* { return Toplevel::create(c, abc, nullptr, nullptr); });
  }
  void TearDown() override {
    VmCore::setBuiltinBlock(nullptr);
    TestCoreFixture::TearDown();
  }

  /// initBuiltinPool with the small builtin; the pool must come out.
  AbcPool* bootPool() {
    core()->initBuiltinPool(0);
    return core()->builtinPool();
  }

  String* str(const char* text) { return core()->internLatin1Chars(text); }
  /// A public name as library code sees it (the highest API version).
  Multiname publicName(const char* text) {
    return Multiname(core()->versionNamespace(core()->publicNamespace(), kApiMaxVersion), str(text));
  }
  /// The receiver a native saw: a tagged value or, through an unboxed
  /// entry, the object's address.
  static uintptr_t receiverAddress(ScriptValue v) { return static_cast<uintptr_t>(v) & ~uintptr_t{7}; }

  /// Runs `body`; gives the thrown value's text ("" when nothing was thrown).
  template <class Body>
  std::string errorOf(Body&& body) {
    std::string text;
    guardScript(
        core(), kTryFrameNative, [&] { body(); },
        [&](ThrownValue* record) {
          ScriptValue v = record->value();
          text = isStringValue(v) ? std::string(Utf8StringCopy(valueString(v)).c_str()) : std::string("<value>");
        });
    return text;
  }

  TestLibrary builtin_;  ///< outlives the core (its pools leave the record's list as they die)
  VmCore::BuiltinBlock block_;
};

}  // namespace qz::test
