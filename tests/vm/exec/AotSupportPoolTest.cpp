// The support routines over a block the loader really parsed: its string
// constants, its definition cells and the run-time pool list of its record.

#include <gtest/gtest.h>

#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "support/vm/BootstrapWorld.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"

namespace qz::test {
namespace {

class AotPoolTest : public BootstrapFixture {
 protected:
  void TearDown() override {
    entry = nullptr;
    BootstrapFixture::TearDown();
  }

  /// Loads a library block of one script defining "defined", with the
  /// string constant "hello", through a linkage over its record. With
  /// `bodies`, two methods have bodies: another method's first (with an
  /// activation trait carrying metadata and a value), then the script
  /// initialiser's, whose handlers catch into "e" and "f".
  void load(bool bodies = false) {
    using namespace abcgen;
    AbcWriter w;
    uint32_t pub = w.ns(NsKind::Package, "");
    helloIndex = w.string("hello");
    uint32_t other = w.method({.flags = kNative | kNeedActivation});
    lib.natives.push_back(nativeRecord(&bootNothing, other));
    uint32_t init = w.method({.flags = kNative});
    lib.natives.push_back(nativeRecord(&bootOtherInit, init));
    definedName = w.qname(pub, w.string("defined"));
    w.script(ScriptDesc{.init = init,
                        .traits = {Trait::slot(definedName, 1, 0), Trait::method(w.qname(pub, w.string("m")), other)}});
    if (bodies) {
      eName = w.qname(pub, w.string("e"));
      fName = w.qname(pub, w.string("f"));
      Trait local = Trait::slot(w.qname(pub, w.string("local")), 1, 0, Constant{w.intConst(3), ConstKind::Int});
      local.metadata = {w.metadata(MetadataDesc{.name = w.string("Marked")})};
      w.body(BodyDesc{.method = other, .exceptions = {{0, 1, 1, 0, eName}}, .traits = {local}});
      w.body(BodyDesc{.method = init, .exceptions = {{0, 4, 5, 0, fName}, {0, 4, 6, 0, eName}}});
    }
    lib.seal(w);
    ASSERT_NE(bootPool(), nullptr);
    Toplevel* top = core()->createToplevel(nullptr);
    ASSERT_NE(top, nullptr);
    DomainEnvironment* domainEnv = DomainEnvironment::create(
        core(), DomainManager::create(core(), core()->builtinDomain()), top->builtinAbc()->domainEnvironment());
    NativeLinkage linkage(core(), nullptr, &lib.record, lib.methodCount, lib.classCount);
    linkage.fillMethods(lib.natives.data());
    ASSERT_EQ(errorOf([&] {
                entry = core()->loadAbc(lib.bytes.data(), static_cast<uint32_t>(lib.bytes.size()), top, domainEnv,
                                        nullptr, NativeLinkage::kLibraryApiVersion, &linkage);
              }),
              "");
    ASSERT_NE(entry, nullptr);
  }

  TestLibrary lib;  ///< outlives the core: its pools leave the record's list as they die
  ScriptEnv* entry = nullptr;
  uint32_t helloIndex = 0;
  uint32_t definedName = 0;
  uint32_t eName = 0, fName = 0;
};

TEST_F(AotPoolTest, StringConstantsComeFromThePool) {
  load();
  AbcPool* pool = entry->abc()->pool();
  EXPECT_EQ(aotStringConstant(pool, 0), core()->emptyString());
  EXPECT_EQ(aotStringConstant(pool, static_cast<int32_t>(helloIndex)), str("hello"));
  EXPECT_EQ(errorOf([&] { aotStringConstant(pool, static_cast<int32_t>(pool->stringCount())); }).substr(0, 11),
            "Error #1107");
}

TEST_F(AotPoolTest, DefinitionCellsFillOnceFromTheDefiningScript) {
  load();
  LoadedAbc* abc = entry->abc();
  AotFrame frame(entry);
  ScriptObject** cell = abc->cellAddress(definedName);
  ASSERT_EQ(*cell, nullptr);
  ScriptObject* global = nullptr;
  ASSERT_EQ(errorOf([&] { global = aotResolveDefinitionCached(cell, frame); }), "");
  EXPECT_EQ(global, entry->global());
  EXPECT_EQ(*cell, global);
  EXPECT_EQ(bootCounters().otherInit, 1);
  EXPECT_EQ(aotResolveDefinitionCached(cell, frame), global);
  EXPECT_EQ(bootCounters().otherInit, 1);
  // An address outside the block's cells is corrupt code.
  ScriptObject* stray = nullptr;
  EXPECT_EQ(errorOf([&] { aotResolveDefinition(&stray, frame); }).substr(0, 11), "Error #1107");
}

TEST_F(AotPoolTest, ACompiledMethodsCatchScopeReadsItsTypeFromTheBlocksBody) {
  load(true);
  // The initialiser is compiled (native): it keeps no body of its own.
  ASSERT_EQ(entry->method()->abcBody(), nullptr);
  for (uint32_t name : {eName, fName}) {
    const AotHandlerRecord record{0, 0, static_cast<int32_t>(name), 0, 0};
    Traits* t = nullptr;
    ASSERT_EQ(errorOf([&] { t = aotCatchTraits(entry, &record); }), "");
    EXPECT_EQ(t->kind(), TraitsKind::Catch);
    EXPECT_EQ(t->name(), entry->abc()->pool()->precomputedMultiname(name)->name());
  }
  // A handler the body does not have.
  const AotHandlerRecord stray{0, 0, static_cast<int32_t>(definedName), 0, 0};
  EXPECT_EQ(errorOf([&] { aotCatchTraits(entry, &stray); }).substr(0, 11), "Error #1107");
}

TEST_F(AotPoolTest, LookupPoolFindsTheRecordsPoolInTheSameCore) {
  load();
  AbcPool* pool = entry->abc()->pool();
  EXPECT_EQ(aotLookupPool(pool, &lib.record), pool);
  AotAbcInfo other{};
  EXPECT_EQ(aotLookupPool(pool, &other), nullptr);
  EXPECT_EQ(aotLookupPool(pool, nullptr), nullptr);
}

}  // namespace
}  // namespace qz::test
