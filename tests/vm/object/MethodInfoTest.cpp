/*
 * Checks how a MethodInfo is created, bound, named and resolved, and how it reads frames and debug
 * records. The source object src supplies hand-written record and body bytes along with name,
 * constant and debug tables, looked up by method index. A signature is parsed from those bytes on
 * first demand and then held, so binding and flags that shape it have to be set before
 * getSignature() or resolveSignature() is called. Names, by contrast, are formatted anew and
 * follow the core's current settings.
 */
#include "vm/object/MethodInfo.h"

#include <gtest/gtest.h>

#include "support/vm/MethodTestWorld.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/TraitsBindings.h"
#include "vm/text/StringBuilder.h"

namespace qz::test {
namespace {

class MethodInfoTest : public MethodWorldFixture {
 protected:
  MethodInfo* method(int32_t index, const uint8_t* record, uint8_t flags) {
    return keep(MethodInfo::create(gc(), index, src.get(), record, flags));
  }
  // Formats the name relative to the declaring traits, which are null for an unbound method.
  std::string nameOf(MethodInfo* m) { return utf8(m->formatName(m->declaringTraits())); }
};

TEST_F(MethodInfoTest, ConstructorFlagsDependOnNativeDescription) {
  const uint8_t* rec = src->methodRecord({}, 0, 0);
  // Without a native description the constructor adds kMethodAbcNonNative to the flags passed in.
  MethodInfo* abc = method(0, rec, kMethodNeedActivation);
  EXPECT_EQ(abc->flags(), kMethodNeedActivation | kMethodAbcNonNative);
  // Only the address matters: a non-null description makes the method count as natively described.
  int description = 0;
  MethodInfo* native = keep(MethodInfo::create(gc(), 1, src.get(), rec, kMethodNative, &description));
  EXPECT_EQ(native->flags(), kMethodNative | kMethodNativeDescription);

  // Built from a native entry instead of a record, so it has nothing to parse and starts out
  // resolved.
  MethodInfo* nat = keep(MethodInfo::createNative(gc(), objectT, nullptr, NativeFormEntry{}, 7));
  EXPECT_EQ(nat->flags(), kMethodResolved | kMethodNative);
  EXPECT_EQ(nat->extraFlags() & kMethodNativeRecord, kMethodNativeRecord);
  EXPECT_EQ(nat->declaringTraits(), objectT);
  EXPECT_EQ(nat->pool(), src.get());

  MethodInfo* init = keep(MethodInfo::createSyntheticInitializer(gc(), objectT));
  // It belongs to no entry in the method table, hence the index -1.
  EXPECT_EQ(init->methodIndex(), -1);
  EXPECT_TRUE(init->hasFlag(kMethodResolved | kMethodAbcNonNative));
}

TEST_F(MethodInfoTest, SetupServiceSeesEveryMethodAndResolution) {
  auto* setup = new CountingSetup;
  // Installed before the methods are created, because it counts creations: the ordinary method and
  // the synthetic initialiser make 2.
  ExecManagerAccess::install(core(), setup);
  const uint8_t* rec = src->methodRecord({2}, 2, 0);
  MethodInfo* m = method(0, rec, 0);
  keep(MethodInfo::createSyntheticInitializer(gc(), objectT));
  EXPECT_EQ(setup->methods, 2);
  errorOf([&] { m->resolveSignature(nullptr); });
  m->resolveSignature(nullptr);  // once only
  EXPECT_EQ(setup->resolved, 1);
}

TEST_F(MethodInfoTest, SignatureFromRecordAndBody) {
  src->constants.push_back(intToValue(42));
  // Type indexes 2 and 3 stand for int and String here and 0 for untyped, which becomes a null
  // type. One optional value for three parameters leaves two required.
  const uint8_t* rec = src->methodRecord({2, 3, 0}, 3, kMethodHasOptional, {{1, 3}});
  // Maximal stack 4, five locals, initial scope depth 1 and maximal depth 3. The signature's scope
  // depth is the difference, 3 - 1 = 2, and the frame size is the sum 4 + 5 + 2 = 11.
  const uint8_t* body = src->body(4, 5, 1, 3);
  MethodInfo* m = method(0, rec, kMethodHasOptional);
  m->setAbcBody(body);
  std::string err = errorOf([&] { m->resolveSignature(nullptr); });
  ASSERT_EQ(err, "");
  MethodSignature* sig = m->getSignature();
  EXPECT_EQ(sig->returnType(), stringT);
  EXPECT_EQ(sig->receiverType(), objectT);  // unbound: Object
  EXPECT_EQ(sig->paramCount(), 3u);
  EXPECT_EQ(sig->paramType(1), intT);
  EXPECT_EQ(sig->paramType(2), stringT);
  EXPECT_EQ(sig->paramType(3), nullptr);
  EXPECT_EQ(sig->optionalCount(), 1u);
  EXPECT_EQ(sig->requiredCount(), 2u);
  EXPECT_EQ(sig->optionalDefault(0), intToValue(42));
  EXPECT_EQ(sig->maxStack(), 4u);
  EXPECT_EQ(sig->localCount(), 5u);
  EXPECT_EQ(sig->scopeDepth(), 2u);
  EXPECT_EQ(sig->frameSize(), 4u + 5u + 2u);
  // Eight bytes each for the receiver and three parameters: 4 * 8 = 32.
  EXPECT_EQ(sig->argAreaSize(), 32u);
  EXPECT_FALSE(sig->acceptsExtraArguments());
  EXPECT_FALSE(m->hasFlag(kMethodAllParamsUntyped));
  EXPECT_TRUE(m->isResolved());
  EXPECT_TRUE(core()->methodSignatureCache().contains(sig));
  EXPECT_EQ(m->getSignature(), sig);  // held while alive
  // A fixed part of 112 plus 16 for each of the three parameters.
  EXPECT_EQ(m->memorySize(), 112u + 16u * 3u);
}

TEST_F(MethodInfoTest, BoundMethodTakesDeclaringTraitsAsReceiver) {
  Traits* c = type("C", BuiltinType::Other, objectT);
  MethodInfo* m = method(0, src->methodRecord({}, 0, kMethodNeedRest), kMethodNeedRest);
  EXPECT_TRUE(m->bindToTraits(c));
  MethodSignature* sig = m->getSignature();
  EXPECT_EQ(sig->receiverType(), c);
  EXPECT_TRUE(sig->acceptsExtraArguments());
  // Holds for an empty parameter list too, as there is no typed parameter to contradict it.
  EXPECT_TRUE(m->hasFlag(kMethodAllParamsUntyped));
}

TEST_F(MethodInfoTest, SyntheticInitializerSignature) {
  Traits* c = type("C", BuiltinType::Other, objectT);
  MethodInfo* init = keep(MethodInfo::createSyntheticInitializer(gc(), c));
  MethodSignature* sig = init->getSignature();
  EXPECT_EQ(sig->returnType(), voidT);
  EXPECT_EQ(sig->receiverType(), c);
  // There is no record or body to read, so these limits are fixed ones. The argument area of 8
  // covers the receiver alone.
  EXPECT_EQ(sig->maxStack(), 2u);
  EXPECT_EQ(sig->localCount(), 1u);
  EXPECT_EQ(sig->scopeDepth(), 0u);
  EXPECT_EQ(sig->argAreaSize(), 8u);
}

TEST_F(MethodInfoTest, CorruptRecordsRaiseVerifyError) {
  // A record cut short after its parameter count.
  const uint8_t* cut = src->raw({3, 0});
  // The end lies right after the two bytes, so reading the three announced parameter types would
  // run past it.
  src->setEnd(cut + 2);
  MethodInfo* m = method(0, cut, 0);
  EXPECT_NE(errorOf([&] { m->resolveSignature(nullptr); }).find("1107"), std::string::npos);
  // A failed parse must not mark the method as resolved, or callers would use a signature that was
  // never completed.
  EXPECT_FALSE(m->isResolved());
  // Lifts the limit again, since the records written next lie beyond it.
  src->setEnd(nullptr);

  // A body whose initial scope depth exceeds the maximal one.
  MethodInfo* n = method(1, src->methodRecord({}, 0, 0), 0);
  // Initial depth 5 against a maximum of 2 would make the scope depth 2 - 5, below zero.
  n->setAbcBody(src->body(1, 1, 5, 2));
  EXPECT_NE(errorOf([&] { n->resolveSignature(nullptr); }).find("1107"), std::string::npos);
}

TEST_F(MethodInfoTest, BindingTwiceKeepsFirstAndWarns) {
  Traits* a = type("A");
  Traits* b = type("B");
  src->methodNames[0] = str("m");
  MethodInfo* m = method(0, src->methodRecord({}, 0, 0), 0);
  EXPECT_TRUE(m->bindToTraits(a));
  // The warning appears only under this flag; the second binding is refused with false either way.
  core()->setVerboseFlags(kVerboseParse);
  EXPECT_FALSE(m->bindToTraits(b));
  core()->setVerboseFlags(0);
  EXPECT_EQ(m->declaringTraits(), a);
  EXPECT_EQ(console.text_, "WARNING: method A/m() was already bound to A\n");
}

TEST_F(MethodInfoTest, BindToScopeAfterMethodBindingRaises) {
  Traits* a = type("A");
  MethodInfo* m = method(0, src->methodRecord({}, 0, 0), 0);
  m->bindToTraits(a);
  ScopeTypeChain* scope = keep(ScopeTypeChain::create(gc(), a, nullptr, 0, nullptr, nullptr, nullptr));
  // A method already bound to traits cannot become a closure as well, so the attempt raises an
  // error.
  EXPECT_NE(errorOf([&] { m->bindToScope(nullptr, scope); }).find("1107"), std::string::npos);
}

TEST_F(MethodInfoTest, FunctionClosuresAreLenient) {
  Traits* g = type("global", BuiltinType::Other, nullptr, TraitsKind::Script);
  ScopeTypeChain* scope = keep(ScopeTypeChain::create(gc(), g, nullptr, 0, nullptr, nullptr, nullptr));
  auto* toplevel = reinterpret_cast<Toplevel*>(g);  // any non-null toplevel enables the rule

  MethodInfo* none = method(0, src->methodRecord({}, 0, 0), 0);
  // With no parameters at all, extra arguments are accepted and ignored instead of causing a count
  // mismatch.
  ASSERT_EQ(errorOf([&] { none->bindToScope(toplevel, scope); }), "");
  EXPECT_TRUE(none->hasFlag(kMethodIgnoreRest));
  EXPECT_TRUE(none->getSignature()->acceptsExtraArguments());
  EXPECT_EQ(none->declaringScope(), scope);
  EXPECT_EQ(none->declaringTraits(), g);

  // Two untyped parameters and an untyped return: both parameters become optional with undefined
  // as default, so none is required.
  MethodInfo* two = method(1, src->methodRecord({0, 0}, 0, 0), 0);
  ASSERT_EQ(errorOf([&] { two->bindToScope(toplevel, scope); }), "");
  EXPECT_TRUE(two->isLenient());
  MethodSignature* sig = two->getSignature();
  EXPECT_EQ(sig->optionalCount(), 2u);
  EXPECT_EQ(sig->requiredCount(), 0u);
  EXPECT_EQ(sig->optionalDefault(1), kUndefinedValue);

  // A typed return keeps the arity strict.
  MethodInfo* typed = method(2, src->methodRecord({0}, 2, 0), 0);
  ASSERT_EQ(errorOf([&] { typed->bindToScope(toplevel, scope); }), "");
  EXPECT_FALSE(typed->isLenient());
  EXPECT_EQ(typed->getSignature()->requiredCount(), 1u);
}

TEST_F(MethodInfoTest, Names) {
  Namespace* p = keep(core()->makeNamespace(str("p"), 0, 0));
  Traits* c = type("C", BuiltinType::Other, objectT, TraitsKind::Instance, p);
  src->methodNames[0] = str("x");
  src->methodNames[1] = str("");
  MethodInfo* getter = method(0, src->methodRecord({}, 0, 0), 0);
  // The getter flag puts "get " in front of the method's own name.
  getter->setFlags(kMethodGetter);
  getter->bindToTraits(c);
  EXPECT_EQ(nameOf(getter), "p::C/get x");

  // An entry with an empty name gives "<anonymous>", whereas index 5 below has no entry and falls
  // back to its number.
  MethodInfo* anon = method(1, src->methodRecord({}, 0, 0), 0);
  EXPECT_EQ(nameOf(anon), "<anonymous>");

  MethodInfo* unnamed = method(5, src->methodRecord({}, 0, 0), 0);
  EXPECT_EQ(nameOf(unnamed), "MethodInfo-5");

  StringBuilder sb(core());
  getter->printName(sb);
  EXPECT_STREQ(sb.text(), "p::C/get x()");

  // Switching names off affects methods that were already formatted, and switching them on again
  // restores the full name, so no old text may be reused.
  core()->setMethodNames(false);
  EXPECT_EQ(nameOf(getter), "MethodInfo-0");
  EXPECT_EQ(nameOf(anon), "MethodInfo-1");
  core()->setMethodNames(true);
  EXPECT_EQ(nameOf(getter), "p::C/get x");
}

TEST_F(MethodInfoTest, InitializerNames) {
  Traits* cls = type("C$", BuiltinType::Other, nullptr, TraitsKind::Class);
  MethodInfo* cinit = keep(MethodInfo::createSyntheticInitializer(gc(), cls));
  // The name depends on being the initialiser of its traits. For a class the traits name "C$" is
  // followed by "cinit", a script adds "$init", and an instance initialiser carries the bare class
  // name.
  cls->setInitializer(cinit);
  EXPECT_TRUE(cinit->isInitializerOf());
  EXPECT_EQ(nameOf(cinit), "C$cinit");

  Traits* script = type("global", BuiltinType::Other, nullptr, TraitsKind::Script);
  MethodInfo* sinit = keep(MethodInfo::createSyntheticInitializer(gc(), script));
  script->setInitializer(sinit);
  EXPECT_EQ(nameOf(sinit), "global$init");

  Traits* inst = type("C");
  MethodInfo* iinit = keep(MethodInfo::createSyntheticInitializer(gc(), inst));
  inst->setInitializer(iinit);
  EXPECT_EQ(nameOf(iinit), "C");
}

TEST_F(MethodInfoTest, InternalVectorNames) {
  Traits* v = type("Vector.<int>");
  src->methodNames[0] = str("push");
  MethodInfo* m = method(0, src->methodRecord({}, 0, 0), 0);
  m->bindToTraits(v);
  EXPECT_EQ(nameOf(m), "Vector.<int>/push");
  // The setting only changes how the type name is spelled, from "Vector.<int>" to "Vector$int",
  // and it can be flipped at any time.
  core()->setInternalVectorNames(true);
  EXPECT_EQ(nameOf(m), "Vector$int/push");
  core()->setInternalVectorNames(false);
  EXPECT_EQ(nameOf(m), "Vector.<int>/push");
}

// One round trip through a frame slot: in is stored, word is what the slot must hold, and out is
// what reading gives back.
struct FrameCase {
  SlotStorageKind kind;
  ScriptValue in;      // value stored
  uint64_t word;       // unboxed word expected
  ScriptValue out;     // value read back
};

TEST_F(MethodInfoTest, FrameValuesByKind) {
  const FrameCase cases[] = {
      {SlotStorageKind::Value, intToValue(3), intToValue(3), intToValue(3)},
      {SlotStorageKind::Int, intToValue(-2), 0xFFFFFFFEu, intToValue(-2)},
      {SlotStorageKind::Uint, intToValue(7), 7, uintToValue(7)},
      {SlotStorageKind::Boolean, kTrueValue, 1, kTrueValue},
      {SlotStorageKind::Boolean, kFalseValue, 0, kFalseValue},
  };
  MethodInfo* m = method(0, src->methodRecord({}, 0, 0), 0);
  // Makes slots hold raw machine words by kind; without the flag a slot holds the script value
  // itself.
  m->setFlags(kMethodUnboxedFrame);
  for (const FrameCase& c : cases) {
    uint64_t frame[1] = {};
    uint8_t kinds[1] = {static_cast<uint8_t>(c.kind)};
    m->setFrameValue(c.in, frame, 0, kinds);
    EXPECT_EQ(frame[0], c.word) << static_cast<int>(c.kind);
    EXPECT_EQ(m->frameValue(frame, 0, kinds), c.out) << static_cast<int>(c.kind);
  }
  // Kind 6 holding 2 reads as true.
  uint64_t two[1] = {2};
  uint8_t boolKind[1] = {6};
  EXPECT_EQ(m->frameValue(two, 0, boolKind), kTrueValue);
  // A double stored into a double slot and an int slot.
  ScriptValue d = doubleToValue(core(), 2.75);
  uint64_t dframe[2] = {};
  uint8_t dkinds[2] = {7, 4};
  m->setFrameValue(d, dframe, 0, dkinds);
  // The int slot truncates, so 2.75 is stored as 2, while the double slot next to it keeps the
  // fraction.
  m->setFrameValue(d, dframe, 1, dkinds);
  EXPECT_DOUBLE_EQ(valueToNumber(m->frameValue(dframe, 0, dkinds)), 2.75);
  EXPECT_EQ(m->frameValue(dframe, 1, dkinds), intToValue(2));
  // Without frame: undefined; without the unboxed flag: the word itself.
  EXPECT_EQ(m->frameValue(nullptr, 0, dkinds), kUndefinedValue);
  MethodInfo* boxed = method(1, src->methodRecord({}, 0, 0), 0);
  uint64_t raw[1] = {42};
  // The boolean kind is ignored here: 42 comes back unchanged instead of as true.
  EXPECT_EQ(boxed->frameValue(raw, 0, boolKind), 42u);
}

TEST_F(MethodInfoTest, DebugRecordNamesAndLines) {
  // Room for three local names. The 24 is the record's share in memorySize(): 112 + 16 for one
  // parameter + 24 = 152.
  MethodDebugRecord* rec = keep(MethodInfo::newDebugRecord(core(), 3, 24, nullptr));
  src->debugRecords[0] = rec;
  MethodInfo* m = method(0, src->methodRecord({2}, 0, 0), 0);
  EXPECT_EQ(m->debugRecord(), rec);
  // Both an unnamed local and an index outside the record answer the same placeholder string.
  EXPECT_EQ(m->localName(1), core()->undefinedStr);
  EXPECT_EQ(m->localName(9), core()->undefinedStr);
  m->setLocalName(1, str("a"));
  m->setLocalName(1, str("b"));  // only the first name sticks
  EXPECT_EQ(utf8(m->localName(1)), "a");
  // Counting starts after the parameters: with one parameter, offset 0 refers to local 1.
  EXPECT_EQ(utf8(m->localNameAfterParams(0)), "a");
  m->extendLineRange(10, 100);
  m->extendLineRange(4, 200);
  m->extendLineRange(12, 50);
  EXPECT_EQ(rec->firstLine, 4);
  EXPECT_EQ(rec->lastLine, 12);
  EXPECT_EQ(rec->lowestStart, 50);
  EXPECT_EQ(m->memorySize(), 112u + 16u + 24u);
}

TEST_F(MethodInfoTest, EnsureActivationScope) {
  Traits* c = type("C");
  ScopeTypeChain* outer = keep(ScopeTypeChain::create(gc(), c, nullptr, 0, nullptr, c, nullptr));
  // The activation scope is built on top of the declaring class's scope types, so these must be
  // set before ensureActivationScope runs.
  c->setScopeTypes(outer);
  Traits* act = type("act", BuiltinType::Other, nullptr, TraitsKind::Activation);
  // The entry address 1 is only a non-null marker and is not called in this test. The 9 becomes
  // the method index of the activation's initialiser.
  src->activationInits[0] = ActivationInitializerEntry{nullptr, NativeFormEntry{reinterpret_cast<void*>(1), 0}, 9};
  MethodInfo* m = method(0, src->methodRecord({}, 0, 0), kMethodNeedActivation);
  m->bindToTraits(c);
  m->setActivationTraits(act);
  MethodInfo::ensureActivationScope(core(), m);
  ASSERT_NE(act->initializer(), nullptr);
  EXPECT_EQ(act->initializer()->methodIndex(), 9);
  EXPECT_EQ(act->initializer()->declaringTraits(), act);
  ScopeTypeChain* chain = m->activationScope();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(m->frameObjectTraits(), act);
  EXPECT_EQ(act->scopeTypes(), chain);
  // The outer chain has no scopes of its own; the new one adds c and then act, with the activation
  // innermost.
  EXPECT_EQ(chain->size(), 2u);
  EXPECT_EQ(chain->scopeTraitsAt(0), c);
  EXPECT_EQ(chain->scopeTraitsAt(1), act);
  // A second call changes nothing.
  MethodInfo::ensureActivationScope(core(), m);
  EXPECT_EQ(m->activationScope(), chain);
}

}  // namespace
}  // namespace qz::test
