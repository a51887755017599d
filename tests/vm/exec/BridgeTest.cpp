// The typed bridge (aotBridge) over native-form functions, called through
// unboxed argument areas, and typed slot access.
#include "vm/exec/NativeCall.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "support/vm/ExecTestWorld.h"
#include "support/vm/AbcTraitWriter.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/SlotAccess.h"

namespace qz::test {
namespace {

// The test functions below write what reached them here. The bridge takes a function as a template
// argument, so such a function has no captured state and has to report through a global. Tests
// reset it where a value left by an earlier call could satisfy a check.
struct BridgeSeen {
  int32_t a = 0;
  double b = 0;
  String* c = nullptr;
  std::vector<ScriptValue> extra;
  // Kept apart from the vector, which is empty both for a null pointer and for a real pointer with
  // a count of 0.
  bool extraNull = false;
} gBridgeSeen;

void defaults(ScriptObject*, int32_t a, double b, String* c, MethodEnv*) {
  gBridgeSeen.a = a;
  gBridgeSeen.b = b;
  gBridgeSeen.c = c;
}

// Takes the pointer and count that the rest and arguments flags ask for. The values are copied
// during the call, so the checks do not depend on how long the caller's array lives.
int32_t withArguments(ScriptObject*, int32_t a, bool, const ScriptValue* extra, uint32_t count, MethodEnv*) {
  gBridgeSeen.extra.assign(extra, extra + count);
  gBridgeSeen.extraNull = extra == nullptr;
  return a;
}

// Builds a decimal number with p1 as its highest digit, so two swapped parameters change the
// result: 1 to 9 in order give 123456789, which still fits int32_t.
int32_t nine(ScriptObject*, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5, int32_t p6, int32_t p7,
             int32_t p8, int32_t p9, MethodEnv*) {
  return ((((((((p1 * 10 + p2) * 10 + p3) * 10 + p4) * 10 + p5) * 10 + p6) * 10 + p7) * 10 + p8) * 10) + p9;
}

int32_t one(ScriptObject*, int32_t a, MethodEnv*) { return a; }
// This function, asFloat and asBool change their argument, so an argument word handed straight
// back would not pass for a result.
double asDouble(ScriptObject*, double v, MethodEnv*) { return v * 2; }
float asFloat(ScriptObject*, float v, MethodEnv*) { return v + 1; }
bool asBool(ScriptObject*, bool v, MethodEnv*) { return !v; }
uint32_t asUint(ScriptObject*, uint32_t v, MethodEnv*) { return v; }
String* asString(ScriptObject*, String* v, MethodEnv*) { return v; }
void asVoid(ScriptObject*, MethodEnv*) {}
// Answers v only if the receiver arrives as the boxed null object value. A receiver turned into a
// raw pointer would not compare equal.
ScriptValue closure(ScriptValue self, ScriptValue v, MethodEnv*) { return self == kNullObjectValue ? v : self; }

class BridgeTest : public ExecWorldFixture {
 protected:
  // Adds a value to the constant pool and returns its index, which the tests use as the first half
  // of a default's pair. A double's value refers to an object behind a pointer, so that object is
  // also handed to keep().
  uint32_t constant(ScriptValue v) {
    if (isDoubleValue(v)) keep(valuePointer(v));
    src->constants.push_back(v);
    return static_cast<uint32_t>(src->constants.size() - 1);
  }
  // Calls the method's thunk directly, past the method's and environment's entries. The first word
  // is the receiver and is not counted, so {foo, 4} passes a count of 1; an area must hold at
  // least that word. It is taken by value because the thunk wants a mutable pointer while some
  // callers hold a const area.
  uint64_t call(MethodEnv* env, std::vector<uint64_t> area) {
    return env->method()->nativeThunk()(env, static_cast<int32_t>(area.size()) - 1, area.data());
  }
  uint64_t fooWord() const { return reinterpret_cast<uint64_t>(foo); }
};

TEST_F(BridgeTest, MissingParametersTakeTheirDeclaredDefaultsConverted) {
  uint32_t half = constant(doubleToValue(core(), 1.5));
  uint32_t text = constant(stringToValue(str("x")));
  uint32_t seven = constant(intToValue(7));
  // Two defaults for three parameters belong to the last two, b and c, so a stays required:
  // passing only 4 gives b 1.5 and c "x", while passing nothing raises 1063.
  MethodEnv* env = envOf(native("d", {kIntType, kNumberType, kStringType}, kVoidType, &aotBridge<&defaults>, 0,
                                {{half, 6}, {text, 1}}));
  ASSERT_EQ(errorOf([&] { call(env, {fooWord(), 4}); }), "");
  EXPECT_EQ(gBridgeSeen.a, 4);
  EXPECT_EQ(gBridgeSeen.b, 1.5);
  EXPECT_EQ(utf8(gBridgeSeen.c), "x");
  EXPECT_EQ(errorIdOf([&] { call(env, {fooWord()}); }), "1063");
  // Through the boxed entry: b passed, c defaulted.
  gBridgeSeen = BridgeSeen{};
  ASSERT_EQ(errorOf([&] { callBoxed(env, {objectToValue(foo), intToValue(1), doubleToValue(core(), 2.5)}); }), "");
  EXPECT_EQ(gBridgeSeen.a, 1);
  EXPECT_EQ(gBridgeSeen.b, 2.5);
  EXPECT_EQ(utf8(gBridgeSeen.c), "x");
  // An int constant for a Number parameter and undefined for a String one.
  MethodEnv* conv = envOf(native("d", {kIntType, kNumberType, kStringType}, kVoidType, &aotBridge<&defaults>, 0,
                                 {{seven, 3}, {0, 0}}));
  ASSERT_EQ(errorOf([&] { call(conv, {fooWord(), 4}); }), "");
  EXPECT_EQ(gBridgeSeen.b, 7.0);
  // c still pointed at "x" from the call before, so null here proves that undefined was converted
  // and delivered.
  EXPECT_EQ(gBridgeSeen.c, nullptr);
}

// Calls the same two environments over three rounds, with b sometimes passed and sometimes
// defaulted, so anything one call leaves behind for the next would show up as a wrong b or c.
TEST_F(BridgeTest, DefaultsConvertedOnceStayRightFromCallToCall) {
  uint32_t half = constant(doubleToValue(core(), 1.5));
  uint32_t text = constant(stringToValue(str("x")));
  uint32_t seven = constant(intToValue(7));
  MethodEnv* kept = envOf(native("d", {kIntType, kNumberType, kStringType}, kVoidType, &aotBridge<&defaults>, 0,
                                 {{half, 6}, {text, 1}}));
  // An int constant for a String parameter makes a new string: converted on every call.
  MethodEnv* converted = envOf(native("d", {kIntType, kNumberType, kStringType}, kVoidType, &aotBridge<&defaults>,
                                      0, {{half, 6}, {seven, 3}}));
  // The area goes into the call; b and c are the values expected to arrive.
  struct Case {
    MethodEnv* env;
    std::vector<uint64_t> area;
    double b;
    const char* c;
  };
  // A Number parameter travels in the area as the raw bits of the double, not as a boxed value.
  const uint64_t twoAndHalf = std::bit_cast<uint64_t>(2.5);
  for (int round = 0; round < 3; ++round) {
    for (const Case& k : {Case{kept, {fooWord(), 4}, 1.5, "x"}, Case{kept, {fooWord(), 4, twoAndHalf}, 2.5, "x"},
                          Case{converted, {fooWord(), 4}, 1.5, "7"},
                          Case{converted, {fooWord(), 4, twoAndHalf}, 2.5, "7"}}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << k.area.size() - 1 << " passed");
      gBridgeSeen = BridgeSeen{};
      ASSERT_EQ(errorOf([&] { call(k.env, k.area); }), "");
      EXPECT_EQ(gBridgeSeen.a, 4);
      EXPECT_EQ(gBridgeSeen.b, k.b);
      // Stops the test before utf8() would read through a null string.
      ASSERT_NE(gBridgeSeen.c, nullptr);
      EXPECT_EQ(utf8(gBridgeSeen.c), k.c);
    }
    // A refused call between rounds must not disturb the defaults that the next round reads.
    EXPECT_EQ(errorIdOf([&] { call(kept, {fooWord()}); }), "1063");
    // The kept words point at the defaults' own objects, which a collection leaves in place.
    gc()->collect();
  }
}

TEST_F(BridgeTest, TheArgumentsPairHoldsEveryPassedArgumentBoxed) {
  uint32_t no = constant(kFalseValue);
  MethodEnv* env = envOf(native("args", {kIntType, kBooleanType}, kIntType, &aotBridge<&withArguments>,
                                kMethodNeedArguments, {{no, 10}}));
  ScriptValue z = stringToValue(str("z"));
  // The words for declared parameters are raw (5, and 1 for true), while the one past them is
  // already a boxed value. The bridge boxes the first two by their types and passes z on as it is,
  // giving three values.
  ASSERT_EQ(call(env, {fooWord(), 5, 1, z}), 5u);
  ASSERT_EQ(gBridgeSeen.extra.size(), 3u);
  EXPECT_EQ(gBridgeSeen.extra[0], intToValue(5));
  EXPECT_EQ(gBridgeSeen.extra[1], kTrueValue);
  EXPECT_EQ(gBridgeSeen.extra[2], z);
  // Defaults are not arguments.
  ASSERT_EQ(call(env, {fooWord(), 6}), 6u);
  ASSERT_EQ(gBridgeSeen.extra.size(), 1u);
  EXPECT_EQ(gBridgeSeen.extra[0], intToValue(6));
  // Many arguments leave the inline room for the scratch stack.
  std::vector<uint64_t> area{fooWord(), 1, 0};
  // With the two declared arguments this makes 22 values, so the last one, at index 21, is
  // intToValue(19).
  for (int i = 0; i < 20; ++i) area.push_back(intToValue(i));
  ASSERT_EQ(call(env, area), 1u);
  ASSERT_EQ(gBridgeSeen.extra.size(), 22u);
  EXPECT_EQ(gBridgeSeen.extra[1], kFalseValue);
  EXPECT_EQ(gBridgeSeen.extra[21], intToValue(19));
}

TEST_F(BridgeTest, AMethodTheRecordMarksGetsTheArgumentsPair) {
  MethodInfo* m = native("marked", {kIntType, kBooleanType}, kIntType, &aotBridge<&withArguments>, kMethodNeedRest);
  // With kMethodNeedRest alone the pair holds just the arguments past the declared ones, as the
  // next test shows. The mark makes it hold all three, and it is set before the environment is
  // made and called.
  m->setExtraFlags(kMethodAotMarked);
  MethodEnv* env = envOf(m);
  ScriptValue z = stringToValue(str("z"));
  ASSERT_EQ(call(env, {fooWord(), 5, 0, z}), 5u);
  ASSERT_EQ(gBridgeSeen.extra.size(), 3u);
  EXPECT_EQ(gBridgeSeen.extra[0], intToValue(5));
  EXPECT_EQ(gBridgeSeen.extra[1], kFalseValue);
  EXPECT_EQ(gBridgeSeen.extra[2], z);
}

TEST_F(BridgeTest, RestPairIsNullAndZeroWithoutExtras) {
  MethodEnv* env = envOf(native("rest", {kIntType, kBooleanType}, kIntType, &aotBridge<&withArguments>,
                                kMethodNeedRest));
  // Set to false first, so that true can come only from the call below.
  gBridgeSeen.extraNull = false;
  ASSERT_EQ(call(env, {fooWord(), 2, 0}), 2u);
  EXPECT_TRUE(gBridgeSeen.extraNull);
  EXPECT_TRUE(gBridgeSeen.extra.empty());
  // Four arguments, of which two are declared: the pair starts at the third, so index 1 is the 9.
  ASSERT_EQ(call(env, {fooWord(), 2, 0, kNullObjectValue, intToValue(9)}), 2u);
  ASSERT_EQ(gBridgeSeen.extra.size(), 2u);
  EXPECT_EQ(gBridgeSeen.extra[1], intToValue(9));
}

TEST_F(BridgeTest, NineParametersArriveInOrder) {
  MethodEnv* env = envOf(native("nine", {2, 2, 2, 2, 2, 2, 2, 2, 2}, kIntType, &aotBridge<&nine>));
  EXPECT_EQ(call(env, {fooWord(), 1, 2, 3, 4, 5, 6, 7, 8, 9}), 123456789u);
}

// One parameter is declared and two arguments are passed. Without a flag the surplus raises 1063;
// with kMethodIgnoreRest it is dropped and the first argument comes back.
TEST_F(BridgeTest, ExtraArgumentsWithoutRestAreRefusedOrDropped) {
  MethodEnv* strict = envOf(native("one", {kIntType}, kIntType, &aotBridge<&one>));
  EXPECT_EQ(errorIdOf([&] { call(strict, {fooWord(), 1, intToValue(2)}); }), "1063");
  MethodEnv* lenient = envOf(native("one", {kIntType}, kIntType, &aotBridge<&one>, kMethodIgnoreRest));
  EXPECT_EQ(call(lenient, {fooWord(), 1, intToValue(2)}), 1u);
}

TEST_F(BridgeTest, ResultsComeBackAsWords) {
  EXPECT_EQ(call(envOf(native("d", {kNumberType}, kNumberType, &aotBridge<&asDouble>)),
                 {fooWord(), std::bit_cast<uint64_t>(1.25)}),
            std::bit_cast<uint64_t>(2.5));
  // A float takes the low 32 bits of its word. The whole result word is compared, so its upper
  // half must be zero.
  EXPECT_EQ(call(envOf(native("f", {kFloatType}, kFloatType, &aotBridge<&asFloat>)),
                 {fooWord(), std::bit_cast<uint32_t>(0.5f)}),
            std::bit_cast<uint32_t>(1.5f));
  EXPECT_EQ(call(envOf(native("b", {kBooleanType}, kBooleanType, &aotBridge<&asBool>)), {fooWord(), 0}), 1u);
  // A negative int result is sign-extended to 64 bits, so -1 comes back as all ones. The uint case
  // below has the same low half but must come back with a zero upper half.
  EXPECT_EQ(call(envOf(native("i", {kIntType}, kIntType, &aotBridge<&one>)), {fooWord(), uint64_t(int64_t{-1})}),
            ~uint64_t{0});
  EXPECT_EQ(call(envOf(native("u", {kUintType}, kUintType, &aotBridge<&asUint>)), {fooWord(), 0xFFFFFFFFu}),
            0xFFFFFFFFu);
  String* s = str("s");
  EXPECT_EQ(call(envOf(native("s", {kStringType}, kStringType, &aotBridge<&asString>)),
                 {fooWord(), reinterpret_cast<uint64_t>(s)}),
            reinterpret_cast<uint64_t>(s));
  // A function without a result still yields a word, the undefined value.
  EXPECT_EQ(call(envOf(native("v", {}, kVoidType, &aotBridge<&asVoid>)), {fooWord()}), kUndefinedValue);
  // A closure's receiver is a value.
  MethodEnv* c = envOf(native("c", {0}, 0, &aotBridge<&closure>));
  EXPECT_EQ(call(c, {kNullObjectValue, intToValue(3)}), intToValue(3));
}

// ---- typed slots ----

class SlotAccessTest : public ExecWorldFixture {
 protected:
  // Builds a class with eight slots of different types from hand-written trait bytes, then one
  // object of it. The order matters: the names are entered before the traits are resolved, and the
  // dispatch table and the object are each made from the step before.
  void SetUp() override {
    ExecWorldFixture::SetUp();
    Namespace* ns = core()->publicNamespace();
    // Parallel to types[] and slot[]: index i means the same slot in all three. Its name sits at
    // 30 + i in the trait names and its declared slot id is i + 1.
    const char* names[] = {"i", "n", "b", "s", "o", "f", "x", "u"};
    uint32_t types[] = {kIntType, kNumberType, kBooleanType, kStringType, kFooType, kFloatType, 0, kUintType};
    AbcTraitWriter w;
    size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
    w.traitCount(8);
    for (uint32_t i = 0; i < 8; ++i) {
      src->traitNames[30 + i] = {str(names[i]), ns};
      w.slot(30 + i, i + 1, types[i]);
    }
    // The bytes are parsed where they land in the source, so the header is found at that base plus
    // its offset in the writer.
    const uint8_t* base = src->append(w.bytes());
    t = keep(Traits::create(src.get(), objectT, kScriptObjectNativeSize, 0, base + at, TraitsKind::Instance));
    t->setName(ns, str("S"));
    ASSERT_EQ(errorOf([&] { t->resolve(nullptr); }), "");
    table = keep(DispatchTable::create(gc(), t, objectTable, nullptr, 1));
    obj = keep(ScriptObject::create(table, nullptr));
    obj->makeSticky();
    for (uint32_t i = 0; i < 8; ++i) {
      // Ids are looked up by name in the resolved bindings, so the tests do not assume that they
      // equal the declared ones.
      slot[i] = bindingId(t->getBindings()->findBinding(str(names[i]), ns));
    }
  }
  Traits* t = nullptr;
  DispatchTable* table = nullptr;
  ScriptObject* obj = nullptr;
  uint32_t slot[8] = {};
};

// Writes through one access path and reads through the other, so both must agree on each slot's
// place and representation.
TEST_F(SlotAccessTest, TypedStoresReadBackThroughTheGenericSlotAccess) {
  String* s = str("text");
  slotSet<int32_t>(obj, slot[0], -7);
  slotSet<double>(obj, slot[1], 0.25);
  slotSet<bool>(obj, slot[2], true);
  slotSet<String*>(obj, slot[3], s);
  slotSet<ScriptObject*>(obj, slot[4], bar);
  slotSet<float>(obj, slot[5], 2.5f);
  slotSet<ScriptValue>(obj, slot[6], stringToValue(s));
  // Above the int32_t range, so a slot read back as signed would give -1 instead.
  slotSet<uint32_t>(obj, slot[7], 0xFFFFFFFFu);
  EXPECT_EQ(obj->getSlotValue(slot[0]), intToValue(-7));
  EXPECT_EQ(valueToNumber(obj->getSlotValue(slot[1])), 0.25);
  EXPECT_EQ(obj->getSlotValue(slot[2]), kTrueValue);
  EXPECT_EQ(obj->getSlotValue(slot[3]), stringToValue(s));
  EXPECT_EQ(obj->getSlotValue(slot[4]), objectToValue(bar));
  EXPECT_EQ(valueFloat(obj->getSlotValue(slot[5])), 2.5f);
  EXPECT_EQ(obj->getSlotValue(slot[6]), stringToValue(s));
  EXPECT_EQ(obj->getSlotValue(slot[7]), uintToValue(0xFFFFFFFFu));
  // And the other way round.
  ASSERT_EQ(errorOf([&] {
              obj->setSlotValue(slot[0], intToValue(12));
              obj->setSlotValue(slot[2], kFalseValue);
              obj->setSlotValue(slot[3], kNullObjectValue);
              obj->setSlotValue(slot[4], objectToValue(foo));
            }),
            "");
  EXPECT_EQ(slotGet<int32_t>(obj, slot[0]), 12);
  EXPECT_FALSE(slotGet<bool>(obj, slot[2]));
  EXPECT_EQ(slotGet<String*>(obj, slot[3]), nullptr);
  EXPECT_EQ(slotGet<ScriptObject*>(obj, slot[4]), foo);
  // Slots 1 and 6 were not written by the generic stores above, so their first values also show
  // that those stores stayed within their own slots.
  EXPECT_EQ(slotGet<double>(obj, slot[1]), 0.25);
  EXPECT_EQ(slotGet<ScriptValue>(obj, slot[6]), stringToValue(s));
  // References stored through slotSet survive collections.
  slotSet<String*>(obj, slot[3], core()->newStringFromCString("fresh"));
  gc()->collect();
  gc()->collect();
  EXPECT_EQ(utf8(slotGet<String*>(obj, slot[3])), "fresh");
}

}  // namespace
}  // namespace qz::test
