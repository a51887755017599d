// The block parser: constant pools, definitions, Traits and methods of a
// parsed block, the version checks and the errors of corrupt blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "support/vm/AbcBlockFixture.h"
#include "vm/abc/AbcPool.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"

namespace qz::test {
namespace {

using namespace qz::abcgen;

class AbcParserTest : public AbcBlockFixture {};

TEST_F(AbcParserTest, ABasicBlockGivesItsClassesScriptsAndMethods) {
  AbcWriter w = basicBlock();
  AbcPool* pool = parseRecord(w.finish());
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->classCount(), 1u);
  EXPECT_EQ(pool->scriptCount(), 1u);
  EXPECT_EQ(pool->methodCount(), 3u);
  Traits* it = pool->instanceTraitsAt(objectClass);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(utf8(it->name()), "Object");
  EXPECT_EQ(it->builtinType(), BuiltinType::Object);
  EXPECT_TRUE(it->isDynamic());
  Traits* ct = pool->classTraitsAt(objectClass);
  EXPECT_EQ(utf8(ct->name()), "Object$");
  EXPECT_EQ(ct->instanceTraits(), it);
  EXPECT_EQ(ct->kind(), TraitsKind::Class);
  Traits* st = pool->scriptTraitsAt(0);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->kind(), TraitsKind::Script);
  EXPECT_EQ(st->base(), it);
  EXPECT_EQ(st->initializer(), pool->methodAt(scriptInit));
  EXPECT_TRUE(pool->methodAt(scriptInit)->hasFlag(kMethodInitializer));
  EXPECT_EQ(it->initializer()->declaringTraits(), it);
  EXPECT_EQ(pool->poolTraits(it->name(), it->ns()), it);
  EXPECT_EQ(pool->methodNumberBase(), 0);
}

}  // namespace
}  // namespace qz::test
