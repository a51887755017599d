// Generated blocks compiled into a program: the record, the tables and the
// bridges agree with the bytes and with the C++ functions they name.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>

#include "AbcReader.h"
#include "abcgen/Sha1.h"
#include "toolsample_block.h"
#include "toolsample/ISample.h"
#include "toolsample/Sample.h"
#include "toolsample/Sample_script.h"
#include "toolsapp_block.h"
#include "toolsapp/App.h"
#include "vm/exec/NativeCall.h"

// The block's functions; only the bridge tests call any of them.
namespace qz::abc_toolsample {
void Sample_ctor(::qz::SampleObject*, int32_t, ::qz::MethodEnv*) {}
// The bridge test passes a as -7 and b as 2.25 and expects -4.75, so an argument taken from the
// wrong word or read as the wrong type changes the sum.
double Sample_add(::qz::SampleObject*, int32_t a, double b, ::qz::MethodEnv*) { return a + b; }
double Sample_scale(::qz::SampleObject*, double f, ::qz::MethodEnv*) { return f * 10; }
::qz::String* Sample_join(::qz::SampleObject*, ::qz::String* sep, const ::qz::ScriptValue*, uint32_t, ::qz::MethodEnv*) {
  return sep;
}
::qz::String* Sample_AS3_join(::qz::SampleObject*, ::qz::String* sep, ::qz::MethodEnv*) { return sep; }
void Sample_guarded(::qz::SampleObject*, ::qz::MethodEnv*) {}
// The receiver is a plain ScriptValue, not an object pointer, which lets the bridge test pass
// undefined for it.
uint32_t Sample_closure_counter(::qz::ScriptValue, uint32_t step, ::qz::MethodEnv*) { return step + 1; }
int32_t Sample_sampleVersion(::qz::ScriptObject*, ::qz::MethodEnv*) { return 7; }
void Sample_init(::qz::ScriptObject*, ::qz::MethodEnv*) {}
}  // namespace qz::abc_toolsample

namespace qz::abc_toolsapp {
void App_ctor(::qz::ScriptObject*, ::qz::MethodEnv*) {}
// A negative result lets the bridge test see that the sign survives the 64-bit return word.
int32_t App_run(::qz::ScriptObject*, ::qz::SampleObject*, ::qz::MethodEnv*) { return -5; }
void App_init(::qz::ScriptObject*, ::qz::MethodEnv*) {}
}  // namespace qz::abc_toolsapp

namespace {

using namespace qz;
namespace lib = qz::abc_toolsample;
namespace app = qz::abc_toolsapp;

// Shared by the library and the content block tests. It recomputes the digest and recounts the
// methods from the bytes, so the record is checked against the block itself and not against other
// generated constants.
void expectRecordMatchesBytes(const AotAbcInfo& r, const uint8_t* bytes, uint32_t length, int32_t methodCount) {
  auto digest = abcgen::sha1(bytes, length);
  EXPECT_EQ(std::memcmp(r.digest, digest.data(), 20), 0);
  // This compares addresses: the record must point at the emitted array, not at an equal copy.
  EXPECT_EQ(r.abcData, bytes);
  EXPECT_EQ(r.abcLength, length);
  EXPECT_EQ(r.compiledMethodCount, static_cast<uint64_t>(methodCount));
  EXPECT_NE(r.bridgeTable, nullptr);
  // Fatal because the loop below indexes the array. In a helper a fatal assertion returns from the
  // helper alone, so the calling test still runs on.
  ASSERT_NE(r.activationInits, nullptr);
  for (int32_t i = 0; i < methodCount; ++i) {
    EXPECT_EQ(r.activationInits[i].methodIndex, -1);
    EXPECT_EQ(r.methodMarks[i], 0);
    // A method has both a compiled function and a bridge, or neither. Comparing the two null tests
    // catches a hole in either table, and the streamed index names the method.
    EXPECT_EQ(r.compiledMethods[i] == nullptr, r.bridgeTable[i] == nullptr) << i;
  }
  EXPECT_EQ(r.runtimeBegin, nullptr);
  abctest::AbcBlock b = abctest::AbcReader(bytes, length).read();
  EXPECT_EQ(b.methods.size(), static_cast<size_t>(methodCount));
}

TEST(GeneratedBlock, LibraryRecordAndTables) {
  expectRecordMatchesBytes(qz_aot_toolsample_record, qz_abc_toolsample_bytes, qz_abc_toolsample_length,
                           lib::kMethodCount);
  void* const* methods = qz_aot_toolsample_record.compiledMethods;
  EXPECT_EQ(methods[lib::kMethod_Sample_join], reinterpret_cast<void*>(&lib::Sample_join));
  EXPECT_EQ(methods[lib::kMethod_Sample_AS3_join], reinterpret_cast<void*>(&lib::Sample_AS3_join));
  EXPECT_EQ(methods[lib::kMethod_Sample_cinit], reinterpret_cast<void*>(&lib::Sample_cinit));
  // A native method has no entry in the compiled table; its function is reached through the native
  // method list checked below. The interface method has a null entry as well.
  EXPECT_EQ(methods[lib::kMethod_Sample_add], nullptr);
  EXPECT_EQ(methods[lib::kMethod_ISample_add], nullptr);
  EXPECT_EQ(methods[lib::kMethod_Sample_init], reinterpret_cast<void*>(&lib::Sample_init));
  // The script initialiser takes the last method index, so this also ties the constant to the size
  // of the tables.
  EXPECT_EQ(lib::kMethod_Sample_init, lib::kMethodCount - 1);

  // Natives: one record each, in method order, ended by -1.
  const NativeMethodInfo* n = qz_aot_toolsample_nativeMethods;
  // The closing -1 is part of the expectation: the loop compares it with the end entry's index and
  // then stops before looking at that entry's function or bridge.
  int32_t expected[] = {lib::kMethod_Sample_add, lib::kMethod_Sample_scale, lib::kMethod_Sample_sampleVersion, -1};
  for (int32_t index : expected) {
    EXPECT_EQ(n->methodIndex, index);
    if (index < 0) break;
    EXPECT_EQ(n->implementation.adjustment, 0);
    EXPECT_NE(n->genericEntry, nullptr);
    ++n;
  }
  EXPECT_EQ(qz_aot_toolsample_nativeMethods[0].implementation.function, reinterpret_cast<void*>(&lib::Sample_add));

  const NativeClassInfo& c = qz_aot_toolsample_nativeClasses[0];
  EXPECT_EQ(c.creator, &SampleClass::create);
  EXPECT_EQ(c.classIndex, lib::kClass_Sample);
  EXPECT_EQ(c.classNativeSize, sizeof(SampleClass));
  // Slots of the class object begin right after its native part. Those of an instance begin at 16,
  // inside SampleObject, whose fields array alone takes 40 bytes.
  EXPECT_EQ(c.classSlotsStart, sizeof(SampleClass));
  EXPECT_EQ(c.instanceNativeSize, sizeof(SampleObject));
  EXPECT_EQ(c.instanceSlotsStart, 16);
  EXPECT_EQ(qz_aot_toolsample_nativeClasses[1].classIndex, -1);

  EXPECT_STREQ(qz_aot_toolsample_packages[0], "pryle.sample");
  EXPECT_EQ(qz_aot_toolsample_packages[1], nullptr);

  abctest::AbcBlock b = abctest::AbcReader(qz_abc_toolsample_bytes, qz_abc_toolsample_length).read();
  EXPECT_EQ(b.strings.at(lib::kString_greeting), "hello");
}

TEST(GeneratedBlock, HandlersAndSlotsMatchTheBlock) {
  abctest::AbcBlock b = abctest::AbcReader(qz_abc_toolsample_bytes, qz_abc_toolsample_length).read();
  const abctest::RBody* body = b.bodyOf(lib::kMethod_Sample_guarded);
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->exceptions.size(), lib::Sample_::kHandlerCount_Sample_guarded);
  const AotHandlerRecord& h = lib::Sample_::kHandlers_Sample_guarded[0];
  EXPECT_EQ(h.from, 0);
  EXPECT_EQ(h.to, 4);
  EXPECT_EQ(static_cast<uint32_t>(h.catchTypeIndex), body->exceptions[0].type);
  EXPECT_EQ(static_cast<uint32_t>(h.catchNameIndex), body->exceptions[0].name);
  EXPECT_EQ(b.qname(body->exceptions[0].type), "::Error");
  ASSERT_EQ(body->traits.size(), 1u);

  // Slot indices follow the instance traits' slot ids.
  const auto& traits = b.instances.at(lib::kClass_Sample).traits;
  std::pair<const char*, uint32_t> slots[] = {{"count", lib::Sample_::kSlot_count}, {"ratio", lib::Sample_::kSlot_ratio},
                                              {"flag", lib::Sample_::kSlot_flag},   {"label", lib::Sample_::kSlot_label},
                                              {"other", lib::Sample_::kSlot_other}, {"any", lib::Sample_::kSlot_any}};
  for (auto [name, index] : slots) {
    // Without this flag a slot name missing from the traits would pass unnoticed, since the
    // comparison below would not run for it.
    bool found = false;
    for (const auto& t : traits) {
      // A trait's name is an index into the multinames, whose own name is an index into the
      // strings, hence the two lookups.
      if (b.strings.at(b.multinames.at(t.name).name) == name) {
        // Slot ids count from 1 and the generated indices from 0, so id 1 belongs to index 0.
        EXPECT_EQ(t.id - 1, index) << name;
        found = true;
      }
    }
    EXPECT_TRUE(found) << name;
  }
  // The typed accessors exist with the slot's C++ form.
  int32_t (*getCount)(ScriptObject*) = &lib::Sample_::get_count;
  // The declared pointer type is the real check: an accessor with another receiver, value or
  // return type would not compile. The null comparisons further down merely use the variables.
  void (*setOther)(ScriptObject*, SampleObject*) = &lib::Sample_::set_other;
  uint32_t (*getInstances)(ScriptObject*) = &lib::Sample_::get_static_instances;
  EXPECT_NE(getCount, nullptr);
  EXPECT_NE(setOther, nullptr);
  EXPECT_NE(getInstances, nullptr);
  // The field initialiser takes the instance type; the interface method's
  // type is what a caller casts an implementation's native form to.
  void (*initFields)(SampleObject*) = &lib::Sample_::Sample_initFields;
  EXPECT_NE(initFields, nullptr);
  static_assert(std::is_same_v<lib::ISample_add_fn, double (*)(ScriptObject*, int32_t, double, MethodEnv*)>);
}

TEST(GeneratedBlock, BridgesUnpackTheAreaByTheFunctionsTypes) {
  // The functions never touch their receiver.
  alignas(8) char storage[8] = {};
  auto* self = reinterpret_cast<SampleObject*>(storage);
  // The area holds the receiver first and then one 64-bit word per argument: an int sign-extended,
  // a double as its bit pattern.
  uint64_t area[] = {reinterpret_cast<uintptr_t>(self), static_cast<uint64_t>(static_cast<int64_t>(-7)),
                     std::bit_cast<uint64_t>(2.25)};
  // The count is 2 because it leaves out the receiver. The null environment is fine here because
  // Sample_add ignores it.
  uint64_t r = qz_aot_toolsample_nativeMethods[0].genericEntry(nullptr, 2, area);
  EXPECT_EQ(std::bit_cast<double>(r), -4.75);

  uint64_t closureArea[] = {kUndefinedValue, 41};
  MethodInvoker counter = qz_aot_toolsample_record.bridgeTable[lib::kMethod_Sample_closure_counter];
  // The whole 64-bit word is compared, so the upper half must be zero as well: 41 + 1 gives
  // exactly 42.
  EXPECT_EQ(counter(nullptr, 1, closureArea), 42u);

  uint64_t appArea[] = {0, reinterpret_cast<uintptr_t>(self)};
  uint64_t run = qz_aot_toolsapp_record.bridgeTable[app::kMethod_App_run](nullptr, 1, appArea);
  // Just the low 32 bits are compared here, read as a signed int.
  EXPECT_EQ(static_cast<int32_t>(run), -5);
}

TEST(GeneratedBlock, ContentBlockStub) {
  expectRecordMatchesBytes(qz_aot_toolsapp_record, qz_abc_toolsapp_bytes, qz_abc_toolsapp_length, app::kMethodCount);
  // The content block has no natives, so both lists start with their end entry.
  EXPECT_EQ(qz_aot_toolsapp_nativeMethods[0].methodIndex, -1);
  EXPECT_EQ(qz_aot_toolsapp_nativeClasses[0].classIndex, -1);
  // The stub is 24 bytes long: four zero bytes, then the 20-byte digest that ties it to this
  // block.
  EXPECT_EQ(std::memcmp(qz_aot_toolsapp_stub, "\0\0\0\0", 4), 0);
  EXPECT_EQ(std::memcmp(qz_aot_toolsapp_stub + 4, qz_aot_toolsapp_record.digest, 20), 0);
  // If the file cannot be opened the string stays empty and the comparison with 24 bytes fails.
  std::ifstream f(QZ_TOOLSAPP_STUB, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The explicit length is needed because the stub begins with zero bytes, which would end a C
  // string at once.
  EXPECT_EQ(file, std::string(reinterpret_cast<const char*>(qz_aot_toolsapp_stub), 24));
  // The library block is not emitted into the content block.
  abctest::AbcBlock b = abctest::AbcReader(qz_abc_toolsapp_bytes, qz_abc_toolsapp_length).read();
  EXPECT_EQ(b.instances.size(), 1u);
  // The parameter's class is not defined in this block; the block refers to it by its qualified
  // name.
  EXPECT_EQ(b.qname(b.methods.at(app::kMethod_App_run).params.at(0)), "pryle.sample::Sample");
}

}  // namespace
