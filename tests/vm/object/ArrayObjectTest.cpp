// Array storage: dense and sparse modes, indexed access, length and creation.
#include "vm/names/ToplevelTestWorld.h"
#include "vm/object/ArrayClass.h"
#include "vm/object/ArrayObject.h"

namespace qz::test {
namespace {

class ArrayObjectTest : public ToplevelWorldFixture {
 protected:
  void SetUp() override {
    ToplevelWorldFixture::SetUp();
    loadWorld();
    makeToplevel();
    uint16_t native = static_cast<uint16_t>((sizeof(ArrayObject) + 7) & ~size_t{7});
    arrayT = src->keep(Traits::create(src.get(), object, native, native, nullptr, TraitsKind::Instance));
    arrayT->setName(pub, src->str("Array"));
    arrayT->setBuiltinType(BuiltinType::Array);
    arrayT->setFlag(kTraitsDynamic, true);
    dt = table(arrayT);
  }
  ArrayObject* make(bool packed = true) { return src->keep(ArrayObject::create(dt, nullptr, 0, packed)); }
  static ScriptValue v(int32_t i) { return intToValue(i); }

  Traits* arrayT = nullptr;
  DispatchTable* dt = nullptr;
};

TEST_F(ArrayObjectTest, PushKeepsAPackedDenseStore) {
  ArrayObject* a = make();
  ScriptValue vals[3] = {v(1), v(2), v(3)};
  EXPECT_EQ(a->push(vals, 3), 3u);
  EXPECT_EQ(a->getLength(), 3u);
  EXPECT_EQ(a->denseLength(), 3u);
  EXPECT_TRUE(a->isPacked());
  EXPECT_EQ(a->packedLength(), 3u);
  EXPECT_EQ(a->getByIndex(1), v(2));
  EXPECT_EQ(a->getByIndex(3), kUndefinedValue);
  EXPECT_EQ(a->getByValue(stringToValue(src->str("2"))), v(3));
  EXPECT_EQ(a->getByValue(stringToValue(core()->lengthStr)), uintToValue(3));
}

TEST_F(ArrayObjectTest, AGapWithinTheDensityRuleStaysDense) {
  ArrayObject* a = make();
  a->setByIndex(0, v(1));
  a->setByIndex(5, v(6));
  EXPECT_FALSE(a->isSparse());
  EXPECT_FALSE(a->isPacked());
  EXPECT_EQ(a->denseLength(), 6u);
  EXPECT_EQ(a->denseFilled(), 2u);
  EXPECT_EQ(a->getLength(), 6u);
  EXPECT_FALSE(a->hasByIndex(3));
  EXPECT_EQ(a->getByIndex(3), kUndefinedValue);
  EXPECT_TRUE(a->hasByIndex(5));
}

TEST_F(ArrayObjectTest, AFarIndexTurnsTheArraySparseAndKeepsEveryElement) {
  ArrayObject* a = make();
  ScriptValue vals[3] = {v(1), v(2), v(3)};
  a->push(vals, 3);
  a->setByIndex(1000, v(9));
  EXPECT_TRUE(a->isSparse());
  EXPECT_EQ(a->denseLength(), 0u);
  EXPECT_EQ(a->getLength(), 1001u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(a->getByIndex(i), v(static_cast<int32_t>(i) + 1));
  EXPECT_EQ(a->getByIndex(1000), v(9));
  // Indexes from 2^28 on are stored under their decimal names.
  a->setByIndex(0x20000000u, v(5));
  EXPECT_EQ(a->getByValue(stringToValue(src->str("536870912"))), v(5));
  EXPECT_EQ(a->getLength(), 0x20000001u);
}

TEST_F(ArrayObjectTest, StoresBelowTheDenseBaseGrowDownward) {
  ArrayObject* a = make();
  a->setByIndex(10, v(10));
  EXPECT_EQ(a->denseBase(), 10);
  EXPECT_FALSE(a->isPacked());
  a->setByIndex(8, v(8));
  EXPECT_FALSE(a->isSparse());
  EXPECT_LE(a->denseBase(), 8);
  EXPECT_EQ(a->getByIndex(8), v(8));
  EXPECT_EQ(a->getByIndex(10), v(10));
  EXPECT_FALSE(a->hasByIndex(9));
  EXPECT_EQ(a->getLength(), 11u);
  EXPECT_EQ(a->denseBase() + static_cast<int32_t>(a->denseLength()), 11);
}

TEST_F(ArrayObjectTest, SetLengthCutsDenseAndSparseStores) {
  ArrayObject* a = make();
  ScriptValue vals[5] = {v(0), v(1), v(2), v(3), v(4)};
  a->push(vals, 5);
  a->setLength(2);
  EXPECT_EQ(a->getLength(), 2u);
  EXPECT_EQ(a->denseLength(), 2u);
  EXPECT_EQ(a->denseFilled(), 2u);
  EXPECT_EQ(a->getByIndex(3), kUndefinedValue);

  ArrayObject* s = make();
  s->push(vals, 5);
  s->setByIndex(5000, v(7));
  ASSERT_TRUE(s->isSparse());
  s->setByValue(stringToValue(core()->lengthStr), v(3));
  EXPECT_EQ(s->getLength(), 3u);
  EXPECT_TRUE(s->hasByIndex(2));
  EXPECT_FALSE(s->hasByIndex(3));
  EXPECT_FALSE(s->hasByIndex(5000));
  // Names that are not indexes stay.
  s->setByValue(stringToValue(src->str("name")), v(1));
  s->setLength(0);
  EXPECT_EQ(s->getByValue(stringToValue(src->str("name"))), v(1));
}

TEST_F(ArrayObjectTest, DeletingMostDenseSlotsTurnsTheArraySparse) {
  ArrayObject* a = make();
  std::vector<ScriptValue> vals;
  for (int32_t i = 0; i < 100; ++i) vals.push_back(v(i));
  a->push(vals.data(), 100);
  EXPECT_TRUE(a->deleteByIndex(50));
  EXPECT_FALSE(a->isPacked());
  EXPECT_FALSE(a->hasByIndex(50));
  EXPECT_FALSE(a->isSparse());
  for (uint32_t i = 0; i < 90; ++i) a->deleteByIndex(i);
  EXPECT_TRUE(a->isSparse());
  EXPECT_EQ(a->getLength(), 100u);
  EXPECT_EQ(a->getByIndex(95), v(95));
  EXPECT_FALSE(a->hasByIndex(10));
}

TEST_F(ArrayObjectTest, PopTakesTheLastElement) {
  ArrayObject* a = make();
  ScriptValue vals[2] = {v(1), v(2)};
  a->push(vals, 2);
  EXPECT_EQ(a->pop(), v(2));
  EXPECT_EQ(a->getLength(), 1u);
  EXPECT_EQ(a->packedLength(), 1u);
  EXPECT_EQ(a->pop(), v(1));
  EXPECT_EQ(a->pop(), kUndefinedValue);
  EXPECT_EQ(a->getLength(), 0u);
}

TEST_F(ArrayObjectTest, PopAfterALengthGapDoesNotLoseTheFirstElement) {
  ArrayObject* a = make();
  a->setLength(5);
  a->setByIndex(0, v(1));
  EXPECT_EQ(a->pop(), kUndefinedValue) << "index 4 is empty";
  EXPECT_EQ(a->getLength(), 4u);
  EXPECT_EQ(a->getByIndex(0), v(1));
}

TEST_F(ArrayObjectTest, SealedArraysRefuseIndexedStores) {
  ArrayObject* a = make(false);
  a->makeSealed();
  EXPECT_EQ(errorOf([&] { a->setByIndex(0, v(1)); }), "Error #1056");
  EXPECT_EQ(lastClass, 23);
  a->setLength(10);
  EXPECT_EQ(a->getLength(), 0u);
}

TEST_F(ArrayObjectTest, TheClassCreatesArraysFromValues) {
  uint16_t native = static_cast<uint16_t>((sizeof(ArrayClass) + 7) & ~size_t{7});
  Traits* ctraits = src->keep(Traits::create(src.get(), nullptr, native, native, nullptr, TraitsKind::Class));
  ctraits->setName(pub, src->str("Array$"));
  ctraits->setInstanceTraits(arrayT);
  DispatchTable* cvt = table(ctraits);
  cvt->setInstanceTable(dt);
  ClassClosure* cls = src->keep(ArrayClass::create(cvt));
  ArrayObject* proto = static_cast<ArrayObject*>(cls->prototype()->asArrayObject());
  ASSERT_NE(proto, nullptr);
  EXPECT_FALSE(proto->isPacked());
  EXPECT_EQ(proto->getLength(), 0u);
  ScriptValue vals[3] = {v(4), stringToValue(src->str("s")), kNullObjectValue};
  ArrayObject* a = src->keep(ArrayClass::createArrayFromValues(cls, vals, 3));
  EXPECT_EQ(a->delegate(), proto);
  EXPECT_TRUE(a->isPacked());
  EXPECT_EQ(a->getLength(), 3u);
  EXPECT_EQ(a->denseFilled(), 3u);
  EXPECT_EQ(a->getByIndex(1), vals[1]);
  EXPECT_EQ(a->readLength(), 3u);
  ArrayObject* e = src->keep(ArrayClass::createArray(cls, 16));
  EXPECT_TRUE(e->isPacked());
  EXPECT_EQ(e->getLength(), 0u);
}

}  // namespace
}  // namespace qz::test
