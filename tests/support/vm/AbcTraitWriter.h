#pragma once
// Test support: writes the ABC records that Traits read (instance, class and
// script headers, trait lists) into a byte buffer, and a TraitsSource over
// them whose names, types, methods and constants are set by the test.
//
//   AbcTraitWriter w;
//   size_t at = w.instanceHeader(nameIx, baseIx, 0, 0, {}, 0);
//   w.traitCount(1);
//   w.slot(xIx, 0, intIx);
//   src.load(w);   // then src.at(at) as the Traits' position

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <memory>

#include "memory/gc/GC.h"
#include "support/memory/TestGC.h"
#include "support/vm/TestCore.h"
#include "vm/object/Traits.h"

namespace qz::test {

class AbcTraitWriter {
 public:
  enum Kind : uint8_t { kSlot = 0, kMethod = 1, kGetter = 2, kSetter = 3, kClass = 4, kConst = 6 };
  enum Attr : uint8_t { kFinal = 0x10, kOverride = 0x20, kMetadata = 0x40 };

  void u30(uint32_t v);
  void byte(uint8_t b) { bytes_.push_back(b); }
  size_t position() const { return bytes_.size(); }

  /// Instance record header; gives its offset.
  size_t instanceHeader(uint32_t name, uint32_t base, uint8_t flags, uint32_t protectedNs,
                        std::initializer_list<uint32_t> interfaces, uint32_t init);
  /// Class or script record header (its initialiser index); gives its offset.
  size_t initHeader(uint32_t init);
  void traitCount(uint32_t n) { u30(n); }
  void slot(uint32_t name, uint32_t slotId, uint32_t type, uint32_t value = 0, uint8_t valueKind = 0,
            uint8_t attrs = 0, std::initializer_list<uint32_t> metadata = {});
  void constant(uint32_t name, uint32_t slotId, uint32_t type, uint32_t value = 0, uint8_t valueKind = 0);
  void method(uint32_t name, uint32_t methodIndex, uint8_t attrs = 0, Kind kind = kMethod,
              std::initializer_list<uint32_t> metadata = {});
  void getter(uint32_t name, uint32_t methodIndex, uint8_t attrs = 0) { method(name, methodIndex, attrs, kGetter); }
  void setter(uint32_t name, uint32_t methodIndex, uint8_t attrs = 0) { method(name, methodIndex, attrs, kSetter); }
  void classTrait(uint32_t name, uint32_t slotId, uint32_t classIndex);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void metadataList(uint8_t attrs, std::initializer_list<uint32_t> metadata);
  std::vector<uint8_t> bytes_;
};

/// A method record standing in for a MethodInfo (collected, so bindings can
/// trace it).
struct TestMethod : FinalizableObject {
  uint32_t flags = 0;
  Traits* returnType = nullptr;
  Traits* receiver = nullptr;
  uint32_t paramCount = 0;
  uint32_t optionalCount = 0;
  Traits* params[8] = {};
  bool geom = false;  ///< declared in a type of namespace "pryle.geom"
  bool synthetic = false;
  uint32_t shapeCalls = 0;
  const char* name = "?";  ///< display name in diagnostic lines
  MethodInfo* asMethod() { return reinterpret_cast<MethodInfo*>(this); }
  static TestMethod* of(MethodInfo* m) { return reinterpret_cast<TestMethod*>(m); }
};

/// A VerifyError raised through the test source.
struct TestVerifyError {
  uint32_t id;
  String* name;
  const Traits* type;
};

class TestTraitsSource : public TraitsSource {
 public:
  TestTraitsSource(GC* gc, VmCore* core);
  /// Copies the writer's bytes; positions are offsets into them. Load before
  /// creating Traits over them.
  void load(const AbcTraitWriter& writer) { data_ = writer.bytes(); }
  ~TestTraitsSource() override;

  const uint8_t* at(size_t offset) const { return data_.data() + offset; }
  /// Keeps a collected object alive for the test's lifetime.
  template <class T> T* keep(T* obj) { keepAlive(obj); return obj; }

  // Names: interned and pinned through the core.
  String* str(const char* text);
  /// The interned namespace of `uri` ("" gives the core's public one).
  Namespace* nsNamed(const char* uri, uint32_t kind = 0);
  /// Adds a QName; gives its multiname index.
  uint32_t addName(const char* name, Namespace* ns);
  /// Makes multiname `index` resolve to `type`.
  void setType(uint32_t index, Traits* type) { types_[index] = type; }
  void addClass(Traits* classTraits) { classes_.push_back(classTraits); }
  uint32_t addMethod(TestMethod* m);
  TestMethod* newMethod(Traits* receiver, Traits* returnType = nullptr, std::initializer_list<Traits*> params = {},
                        uint32_t optional = 0);
  uint32_t addConstant(ScriptValue v);
  void addInstance(const char* name, Traits* t) { instances_[name] = t; }
  void addClassByName(const char* name, Traits* t) { classByName_[name] = t; }

  // TraitsSource
  VmCore* core() const override { return core_; }
  const uint8_t* abcEnd() const override { return data_.data() + data_.size(); }
  bool traitName(uint32_t multinameIndex, String** name, Namespace** ns) override;
  Traits* resolveTypeName(uint32_t multinameIndex, Toplevel* toplevel) override;
  Traits* classTraitsAt(uint32_t classIndex) override;
  MethodInfo* methodAt(uint32_t methodIndex) override;
  Namespace* publicNamespace() override { return publicNs_; }
  String* internName(const char* utf8) override { return str(utf8); }
  ScriptValue constantValue(uint32_t valueIndex, uint8_t valueKind) override;
  Traits* findInstanceTraits(const char* name) override;
  Traits* findClassTraits(const char* name) override;
  uint32_t methodFlags(MethodInfo* method) override { return TestMethod::of(method)->flags; }
  void addMethodFlags(MethodInfo* method, uint32_t bits) override { TestMethod::of(method)->flags |= bits; }
  MethodShape methodShape(MethodInfo* method, Toplevel* toplevel) override;
  bool methodOwnerInNamespace(MethodInfo* method, const char* uri) override;
  std::string methodText(MethodInfo* method) override { return TestMethod::of(method)->name; }
  MethodInfo* createSyntheticInitializer(Traits* traits) override;
  bool isSyntheticInitializer(MethodInfo* method) override { return TestMethod::of(method)->synthetic; }
  [[noreturn]] void raiseVerifyError(Toplevel* toplevel, ErrorId errorId, String* name, const Traits* type) override;

  GC* gc() const { return gc_; }
  uint32_t syntheticCount = 0;

 private:
  void keepAlive(void* obj);
  GC* gc_;
  VmCore* core_;
  std::vector<uint8_t> data_;
  std::vector<std::pair<String*, Namespace*>> names_{{nullptr, nullptr}};
  std::map<uint32_t, Traits*> types_;
  std::vector<Traits*> classes_;
  std::vector<TestMethod*> methods_;
  std::vector<ScriptValue> constants_{kUndefinedValue};
  std::map<std::string, void*> strings_;
  std::map<std::string, void*> namespaces_;
  std::map<std::string, Traits*> instances_;
  std::map<std::string, Traits*> classByName_;
  Namespace* publicNs_;
  // Everything the test makes stays reachable through this root.
  static constexpr size_t kRootWords = 4096;
  CollectorRoot* root_ = nullptr;
  void** rootWords_ = nullptr;
  size_t rootUsed_ = 0;
};

/// Traits source whose names are the core's interned strings, all in the
/// public namespace; name() adds one and gives its index.
class PublicNameSource : public TestTraitsSource {
 public:
  PublicNameSource(GC* gc, VmCore* core) : TestTraitsSource(gc, core), core_(core) {}
  uint32_t name(const char* text) {
    // Kept: the intern table holds its strings weakly.
    names_.push_back(keep(core_->internLatin1Chars(text)));
    return static_cast<uint32_t>(names_.size() - 1);
  }
  bool traitName(uint32_t index, String** name, Namespace** ns) override {
    if (index == 0 || index >= names_.size()) return false;
    *name = names_[index];
    *ns = core_->publicNamespace();
    return true;
  }
  Namespace* publicNamespace() override { return core_->publicNamespace(); }
  String* internName(const char* utf8) override { return core_->internLatin1Chars(utf8); }

 private:
  VmCore* core_;
  std::vector<String*> names_{nullptr};
};

/// A small world: Object plus the primitive types slots are typed with.
class TraitsWorldFixture : public TestCoreFixture {
 protected:
  void SetUp() override {
    TestCoreFixture::SetUp();
    src = std::make_unique<TestTraitsSource>(gc(), core());
    pub = src->publicNamespace();
    objectName = src->addName("Object", pub);
    intName = src->addName("int", pub);
    boolName = src->addName("Boolean", pub);
    numberName = src->addName("Number", pub);
    stringName = src->addName("String", pub);
  }
  void TearDown() override {
    src.reset();
    TestCoreFixture::TearDown();
  }

  /// Loads the records and makes Object and the primitive types (no records).
  void loadWorld() {
    src->load(w);
    object = makeRoot("Object", BuiltinType::Object);
    object->setFlag(kTraitsDynamic, true);
    intT = makeRoot("int", BuiltinType::Int);
    boolT = makeRoot("Boolean", BuiltinType::Boolean);
    numberT = makeRoot("Number", BuiltinType::Number);
    stringT = makeRoot("String", BuiltinType::String);
    src->setType(objectName, object);
    src->setType(intName, intT);
    src->setType(boolName, boolT);
    src->setType(numberName, numberT);
    src->setType(stringName, stringT);
  }

  Traits* makeRoot(const char* name, BuiltinType bt) {
    Traits* t = src->keep(Traits::create(src.get(), nullptr, kScriptObjectNativeSize, 0, nullptr, TraitsKind::Instance));
    t->setName(pub, src->str(name));
    t->setBuiltinType(bt);
    return t;
  }

  /// An instance type over the record written at `offset`.
  Traits* make(size_t offset, Traits* base, TraitsKind kind = TraitsKind::Instance, const char* name = "T") {
    Traits* t = src->keep(Traits::create(src.get(), base, kScriptObjectNativeSize, 0, src->at(offset), kind));
    t->setName(pub, src->str(name));
    return t;
  }

  /// An instance header with no traits; gives its offset.
  size_t emptyClass(std::initializer_list<uint32_t> interfaces = {}, uint8_t flags = 0) {
    size_t at = w.instanceHeader(1, 0, flags, 0, interfaces, 0);
    w.traitCount(0);
    return at;
  }

  AbcTraitWriter w;
  std::unique_ptr<TestTraitsSource> src;
  Namespace* pub = nullptr;
  uint32_t objectName = 0, intName = 0, boolName = 0, numberName = 0, stringName = 0;
  Traits* object = nullptr;
  Traits* intT = nullptr;
  Traits* boolT = nullptr;
  Traits* numberT = nullptr;
  Traits* stringT = nullptr;
};

}  // namespace qz::test
