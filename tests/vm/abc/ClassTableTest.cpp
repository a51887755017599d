// Class tables: class objects made once on first use, through the manifest
// or the resolver; filled slots never change; broken indexes end the process.
#include "vm/abc/ClassTable.h"

#include <gtest/gtest.h>

#include "support/vm/ClassClosureTestWorld.h"

namespace qz::test {
namespace {

// The creator and the resolver are plain function pointers without a context argument, so the
// fixture publishes itself through tableWorld(). The static functions find the counters and point_
// there, which is why SetUp sets it before a test asks a table for a class.
class ClassTableTest : public ClassWorldTest {
 protected:
  void SetUp() override {
    ClassWorldTest::SetUp();
    objectClass_ = makeObjectClass();
    point_ = makeClass(kWPoint, &object_, BuiltinType::Other, sizeof(ClassClosure));
    resolve(point_, &object_);
    tableWorld() = this;
  }
  void TearDown() override {
    // The resolver is set for the class as a whole, not for one table. If it stayed, a later test
    // would reach resolveBySetting after tableWorld() had been cleared.
    ClassTable::setResolver(nullptr);
    tableWorld() = nullptr;
    ClassWorldTest::TearDown();
  }
  static ClassTableTest*& tableWorld() {
    static ClassTableTest* w = nullptr;
    return w;
  }
  static ClassClosure* makePoint(ClassTable*, uint32_t) {
    ++tableWorld()->made;
    return ClassClosure::allocate<ClassClosure>(tableWorld()->point_.cvt, &ClassClosure::createPlainInstance);
  }
  // A resolver that, like a script initialiser, stores the class itself.
  static ClassClosure* resolveBySetting(ClassTable* table, uint32_t index) {
    ++tableWorld()->resolved;
    table->setIfEmpty(index, makePoint(table, index));
    // Hands back what the slot holds and not the object just made, so that caller and table agree
    // on one class.
    return table->peek(index);
  }
  ClassTable* newTable(uint32_t count, const ClassManifest* manifest = nullptr) {
    return src_->keep(ClassTable::create(gc(), count, nullptr, manifest));
  }

  ObjectClass* objectClass_ = nullptr;
  WorldClass point_;
  int made = 0;
  int resolved = 0;
};

using Creator = ClassClosure* (*)(ClassTable*, uint32_t);

TEST_F(ClassTableTest, ManifestCreatorRunsOnceAndTheSlotHoldsACount) {
  static const Creator kCreators[] = {nullptr, &ClassTableTest::makePoint};
  static const ClassManifest kManifest{2, kCreators};
  ClassTable* table = newTable(2, &kManifest);
  EXPECT_EQ(table->peek(1), nullptr);
  // Only this call runs makePoint, and the next one reads the slot. The count stays at 1 after two
  // gets, so get gives its callers no count of their own.
  ClassClosure* first = table->get(1);
  ClassClosure* second = table->get(1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(first->refCount(), 1u);
}

TEST_F(ClassTableTest, ResolverRunsAtMostOnce) {
  ClassTable::setResolver(&ClassTableTest::resolveBySetting);
  ClassTable* table = newTable(3);
  ClassClosure* a = table->get(2);
  EXPECT_EQ(table->get(2), a);
  EXPECT_EQ(resolved, 1);
  EXPECT_EQ(table->peek(0), nullptr);
}

TEST_F(ClassTableTest, SetIfEmptyLeavesAFilledSlotAlone) {
  ClassTable* table = newTable(1);
  ClassClosure* a = keepClass(makePoint(table, 0));
  ClassClosure* b = keepClass(makePoint(table, 0));
  table->setIfEmpty(0, a);
  table->setIfEmpty(0, b);
  EXPECT_EQ(table->get(0), a);
  // A refused store must take no reference, whether the slot is filled or the index lies outside
  // the table.
  EXPECT_EQ(b->refCount(), 0u);
  table->setIfEmpty(5, b);  // out of range: nothing
  EXPECT_EQ(b->refCount(), 0u);
}

using ClassTableDeathTest = ClassTableTest;

TEST_F(ClassTableDeathTest, IndexOutOfRangeEndsTheProcess) {
  ClassTable* table = newTable(2);
  EXPECT_DEATH(table->get(2), "");
}

TEST_F(ClassTableDeathTest, NothingFillingTheSlotEndsTheProcess) {
  // With no manifest and no resolver, get(0) has a valid index but no source for a class.
  ClassTable* table = newTable(2);
  EXPECT_DEATH(table->get(0), "");
}

}  // namespace
}  // namespace qz::test
