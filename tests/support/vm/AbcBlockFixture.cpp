/*
 * Gives tests a VM core to parse bytecode blocks in, and keeps what those blocks need alive. Byte
 * buffers and records stay in the fixture, while a collector root covers the objects a test asks
 * to keep. Setup builds on the base fixture's core, so teardown undoes the work here before the
 * base tears down.
 */
#include "support/vm/AbcBlockFixture.h"

#include <cstdlib>
#include <cstring>

#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/TryFrame.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qz::test {

using namespace qz::abcgen;

namespace {
constexpr size_t kRootWords = 1024;
}

void AbcBlockFixture::SetUp() {
  TestCoreFixture::SetUp();
  rootWords_ = new void*[kRootWords]();
  // Stack-like: the zero-count table's reaps spare what it points to, as they spare what the stack does.
  root_ = new CollectorRoot(gc(), rootWords_, kRootWords * sizeof(void*), CollectorRoot::kStackLike);
}

void AbcBlockFixture::TearDown() {
  // The records outlive the core: they must not name it afterwards.
  for (AotAbcInfo& r : records_) {
    unregisterAotStubRecord(&r);
    aotForgetCore(&r, core());
  }
  core()->setDebugger(nullptr);
  // The root refers to the word array, so it goes before the array is freed.
  delete root_;
  root_ = nullptr;
  delete[] rootWords_;
  rootWords_ = nullptr;
  TestCoreFixture::TearDown();
}

// The record points into the fixture's own copy, so the caller's bytes may go away. Fields not set
// here stay zero.
AotAbcInfo* AbcBlockFixture::makeRecord(const std::vector<uint8_t>& bytes, uint32_t methodCount) {
  bytes_.push_back(bytes);
  const std::vector<uint8_t>& kept = bytes_.back();
  records_.emplace_back();
  AotAbcInfo* r = &records_.back();
  std::memset(r, 0, sizeof *r);
  r->abcData = kept.data();
  r->abcLength = kept.size();
  r->compiledMethodCount = methodCount;
  return r;
}

AbcPool* AbcBlockFixture::parseRecord(AotAbcInfo* record, const NativeMethodInfo* methods,
                                      const NativeClassInfo* classes, DomainManager* domain) {
  NativeLinkage linkage(core(), nullptr, record, 64, 16);
  if (classes) linkage.fillClasses(classes);
  if (methods) linkage.fillMethods(methods);
  return keep(parseAbcBlock(core(), record->abcData, static_cast<uint32_t>(record->abcLength), nullptr, domain,
                            &linkage, 0));
}

// Parses without native linkage, from a copy that outlasts the call.
AbcPool* AbcBlockFixture::load(const std::vector<uint8_t>& bytes, DomainManager* domain) {
  bytes_.push_back(bytes);
  const std::vector<uint8_t>& kept = bytes_.back();
  return keep(parseAbcBlock(core(), kept.data(), static_cast<uint32_t>(kept.size()), nullptr, domain, nullptr, 0));
}

// Returns 0 when nothing is thrown, 1009 for a thrown string such as "Error #1009: text", and -1
// for a value that is not a string with that prefix. The message is cleared on each call and kept
// for any thrown string, with or without a number.
int32_t AbcBlockFixture::errorOf(const std::function<void()>& body) {
  int32_t id = 0;
  lastMessage_.clear();
  guardScript(
      core(), kTryFrameNative, [&] { body(); },
      [&](ThrownValue* record) {
        ScriptValue v = record->value();
        id = -1;
        if (!isStringValue(v)) return;
        lastMessage_ = utf8(valueString(v));
        if (lastMessage_.rfind("Error #", 0) == 0) id = std::atoi(lastMessage_.c_str() + 7);
      });
  return id;
}

void AbcBlockFixture::attachQuietDebugger() { core()->setDebugger(&debugger_); }

// The indices left in the members belong to the writer returned last; a second call overwrites
// them.
AbcWriter AbcBlockFixture::basicBlock(uint32_t version) {
  AbcWriter w(version);
  pubNs = w.ns(NsKind::Package, "");
  objectName = w.qname(pubNs, w.string("Object"));
  uint32_t iinit = w.method({.name = w.string("Object")});
  uint32_t cinit = w.method({});
  objectClass = w.addClass({.name = objectName, .init = iinit}, {.init = cinit});
  scriptInit = w.method({});
  w.script({.init = scriptInit, .traits = {Trait::classSlot(objectName, 1, objectClass)}});
  return w;
}

void AbcBlockFixture::keepObject(void* obj) {
  // Null is ignored, and once all 1024 words are used further objects are not rooted.
  if (obj && rootUsed_ < kRootWords) rootWords_[rootUsed_++] = obj;
}

std::string AbcBlockFixture::utf8(String* s) {
  return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("<null>");
}

}  // namespace qz::test
