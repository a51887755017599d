/*
 * Builds trait records as raw bytes and answers the TraitsSource queries about them from tables
 * that the test fills. The writer only appends, so calls must follow the order of the record: a
 * header, then the trait count, then that many traits. The source hands out indices as the test
 * adds names, methods and constants, and those same numbers are what the test writes into the
 * records. Objects that the source makes itself are kept reachable through one fixed array of root
 * words.
 */
#include "support/vm/AbcTraitWriter.h"

#include <cstring>

#include "memory/gc/AllocFlags.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"

namespace qz::test {

// ---- writer -----------------------------------------------------------------

void AbcTraitWriter::u30(uint32_t v) {
  // Writes seven bits at a time, lowest first, with the top bit set while more follow: 300 becomes
  // 0xAC 0x02. The test at the end of the loop lets zero still produce its one byte.
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    bytes_.push_back(b);
  } while (v);
}

size_t AbcTraitWriter::instanceHeader(uint32_t name, uint32_t base, uint8_t flags, uint32_t protectedNs,
                                      std::initializer_list<uint32_t> interfaces, uint32_t init) {
  size_t at = position();
  u30(name);
  u30(base);
  byte(flags);
  // The namespace field exists only when flag 0x08 is set; otherwise protectedNs is ignored and
  // the interface count follows directly.
  if (flags & 0x08) u30(protectedNs);
  u30(static_cast<uint32_t>(interfaces.size()));
  for (uint32_t i : interfaces) u30(i);
  u30(init);
  return at;
}

size_t AbcTraitWriter::initHeader(uint32_t init) {
  size_t at = position();
  u30(init);
  return at;
}

void AbcTraitWriter::metadataList(uint8_t attrs, std::initializer_list<uint32_t> metadata) {
  // Without the kMetadata bit not even a zero count is written, and a list passed without the bit
  // is dropped.
  if (!(attrs & kMetadata)) return;
  u30(static_cast<uint32_t>(metadata.size()));
  for (uint32_t m : metadata) u30(m);
}

void AbcTraitWriter::slot(uint32_t name, uint32_t slotId, uint32_t type, uint32_t value, uint8_t valueKind,
                          uint8_t attrs, std::initializer_list<uint32_t> metadata) {
  u30(name);
  byte(static_cast<uint8_t>(kSlot | attrs));
  u30(slotId);
  u30(type);
  u30(value);
  // The kind byte is present only after a nonzero value index, so valueKind has no effect when
  // value is 0.
  if (value) byte(valueKind);
  metadataList(attrs, metadata);
}

void AbcTraitWriter::constant(uint32_t name, uint32_t slotId, uint32_t type, uint32_t value, uint8_t valueKind) {
  u30(name);
  byte(kConst);
  u30(slotId);
  u30(type);
  u30(value);
  if (value) byte(valueKind);
}

void AbcTraitWriter::method(uint32_t name, uint32_t methodIndex, uint8_t attrs, Kind kind,
                            std::initializer_list<uint32_t> metadata) {
  u30(name);
  // The kind sits in the low four bits and the attributes above them: an overriding getter is 2 |
  // 0x20 = 0x22.
  byte(static_cast<uint8_t>(kind | attrs));
  u30(0);  // dispatch id, not used
  u30(methodIndex);
  metadataList(attrs, metadata);
}

void AbcTraitWriter::classTrait(uint32_t name, uint32_t slotId, uint32_t classIndex) {
  u30(name);
  byte(kClass);
  u30(slotId);
  u30(classIndex);
}

// ---- source -----------------------------------------------------------------

namespace {
/// Pins a counted object as pool constants are: one count, then sticky, so
/// the zero-count table never reaps it.
template <class T>
T* pinned(T* obj) {
  void* word = obj;
  retainCountedRef(&word);
  obj->makeSticky();
  return obj;
}
}  // namespace

TestTraitsSource::TestTraitsSource(GC* gc, VmCore* core) : gc_(gc), core_(core) {
  // The trailing parentheses zero the array, so the root sees null in words not yet used.
  rootWords_ = new void*[kRootWords]();
  // Stack-like: the zero-count table's reaps spare what it points to, as they spare what the stack does.
  root_ = new CollectorRoot(gc, rootWords_, kRootWords * sizeof(void*), CollectorRoot::kStackLike);
  // Comes after the root words exist, because nsNamed stores its result there through keepAlive.
  publicNs_ = nsNamed("");
}

TestTraitsSource::~TestTraitsSource() {
  // The root goes before the array it covers.
  delete root_;
  delete[] rootWords_;
}

void TestTraitsSource::keepAlive(void* obj) {
  // Words are never given back or shared: a method passed through newMethod and then addMethod
  // takes two.
  if (rootUsed_ < kRootWords) rootWords_[rootUsed_++] = obj;
}

String* TestTraitsSource::str(const char* text) {
  auto it = strings_.find(text);
  if (it != strings_.end()) return static_cast<String*>(it->second);
  String* s = core_->internAndPinString(core_->internLatin1Chars(text));
  keepAlive(s);
  strings_[text] = s;
  return s;
}

Namespace* TestTraitsSource::nsNamed(const char* uri, uint32_t kind) {
  // The kind is part of the key, so one URI under two kinds gives two namespaces, such as "0:a"
  // and "5:a".
  std::string key = std::to_string(kind) + ":" + uri;
  auto it = namespaces_.find(key);
  if (it != namespaces_.end()) return static_cast<Namespace*>(it->second);
  Namespace* ns = (*uri == 0 && kind == 0) ? core_->publicNamespace()
                                           : core_->uniqueNamespace(core_->makeNamespace(str(uri), kind, 0));
  pinned(ns);
  keepAlive(ns);
  namespaces_[key] = ns;
  return ns;
}

uint32_t TestTraitsSource::addName(const char* name, Namespace* ns) {
  names_.emplace_back(str(name), ns);
  // Entry 0 is a null pair from the start, so the first name added gets index 1.
  return static_cast<uint32_t>(names_.size() - 1);
}

uint32_t TestTraitsSource::addMethod(TestMethod* m) {
  keepAlive(m);
  methods_.push_back(m);
  // Unlike names and constants, methods have no reserved entry: the first one gets index 0.
  return static_cast<uint32_t>(methods_.size() - 1);
}

TestMethod* TestTraitsSource::newMethod(Traits* receiver, Traits* returnType, std::initializer_list<Traits*> params,
                                        uint32_t optional) {
  auto* m = new (gc_, HoldsPointers | ExactTrace) TestMethod();
  m->receiver = receiver;
  m->returnType = returnType;
  // params has eight places, so the list may hold at most eight types.
  for (Traits* p : params) m->params[m->paramCount++] = p;
  m->optionalCount = optional;
  keepAlive(m);
  return m;
}

uint32_t TestTraitsSource::addConstant(ScriptValue v) {
  constants_.push_back(v);
  // Entry 0 is already undefined, so the first constant gets index 1 and can be told from a slot's
  // value 0, which means no value.
  return static_cast<uint32_t>(constants_.size() - 1);
}

bool TestTraitsSource::traitName(uint32_t index, String** name, Namespace** ns) {
  if (index == 0 || index >= names_.size()) return false;
  *name = names_[index].first;
  *ns = names_[index].second;
  return true;
}

Traits* TestTraitsSource::resolveTypeName(uint32_t index, Toplevel*) {
  auto it = types_.find(index);
  return it == types_.end() ? nullptr : it->second;
}

Traits* TestTraitsSource::classTraitsAt(uint32_t classIndex) {
  return classIndex < classes_.size() ? classes_[classIndex] : nullptr;
}

MethodInfo* TestTraitsSource::methodAt(uint32_t methodIndex) {
  return methodIndex < methods_.size() ? methods_[methodIndex]->asMethod() : nullptr;
}

ScriptValue TestTraitsSource::constantValue(uint32_t valueIndex, uint8_t) {
  // The kind is ignored: constants of all kinds share one table.
  return valueIndex < constants_.size() ? constants_[valueIndex] : kUndefinedValue;
}

Traits* TestTraitsSource::findInstanceTraits(const char* name) {
  auto it = instances_.find(name);
  return it == instances_.end() ? nullptr : it->second;
}

Traits* TestTraitsSource::findClassTraits(const char* name) {
  auto it = classByName_.find(name);
  return it == classByName_.end() ? nullptr : it->second;
}

MethodShape TestTraitsSource::methodShape(MethodInfo* method, Toplevel*) {
  TestMethod* m = TestMethod::of(method);
  // Counts the queries for this method, so a test can check how often its shape was asked for.
  ++m->shapeCalls;
  MethodShape s;
  s.returnType = m->returnType;
  s.receiverType = m->receiver;
  s.paramCount = m->paramCount;
  s.optionalCount = m->optionalCount;
  s.paramTypes = m->params;
  return s;
}

bool TestTraitsSource::methodOwnerInNamespace(MethodInfo* method, const char* uri) {
  return TestMethod::of(method)->geom && std::strcmp(uri, "pryle.geom") == 0;
}

MethodInfo* TestTraitsSource::createSyntheticInitializer(Traits* traits) {
  // newMethod roots the method but does not add it to methods_, so methodAt cannot find it by
  // index.
  TestMethod* m = newMethod(traits);
  m->synthetic = true;
  ++syntheticCount;
  return m->asMethod();
}

void TestTraitsSource::raiseVerifyError(Toplevel*, ErrorId errorId, String* name, const Traits* type) {
  // Thrown as a plain C++ struct rather than a script value, so a test catches TestVerifyError
  // directly and can compare its number, name and type.
  throw TestVerifyError{static_cast<uint32_t>(errorNumber(errorId)), name, type};
}

}  // namespace qz::test
