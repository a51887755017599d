// pryle.system:SecurityDomain: one object per domain record, given by
// currentDomain to the content of that domain, never made with new.
#include <string>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "memory/gc/GC.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

class SecurityDomainClassTest : public test::ApiMessagesTest {
 protected:
  ScriptValue domainClass() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_SecurityDomain))); }
  ScriptValue currentFor(SecurityContext* c) {
    CurrentSecurityContextScope scope(&world.player(), c);
    return get(domainClass(), "currentDomain");
  }
  SecurityContext* context(const char* url) { return world.player().securityRegistry().contextForUrl(url, 10, true); }
};

TEST_F(SecurityDomainClassTest, OneObjectADomain) {
  inPlayer(world.player(), [&] {
    SecurityContext* a = context("http://a.test/one.swf");
    SecurityContext* a2 = context("http://a.test/two.swf");
    SecurityContext* b = context("http://b.test/one.swf");
    ScriptValue first = currentFor(a);
    ASSERT_TRUE(isObjectValue(first));
    EXPECT_EQ(currentFor(a), first);
    EXPECT_EQ(currentFor(a2), first) << "content of one origin shares its record";
    EXPECT_NE(currentFor(b), first);
    // A collection keeps the object while its record does.
    world.player().collector()->collect();
    EXPECT_EQ(currentFor(a), first);
    EXPECT_TRUE(isNullValue(get(first, "domainID")));
    CurrentSecurityContextScope scope(&world.player(), a);
    EXPECT_EQ(thrown([&] { make(kClass_SecurityDomain); }, Form::NameAndMessage),
              "ArgumentError: Error #2012: SecurityDomain class cannot be instantiated.");
  });
}

// Content that lets go of its domain's object gets the same one again: the
// record counts it, so the reap at the player's leaving (which scans no
// stack and frees counted objects of no count) leaves it alone.
TEST_F(SecurityDomainClassTest, TheRecordKeepsItsObjectWhenTheContentLetsGo) {
  GC* gc = world.player().collector();
  GCWeakRef* weak = nullptr;
  CollectorRoot keepWeak(gc, &weak, sizeof weak, CollectorRoot::kStackLike);
  inPlayer(world.player(), [&] { weak = gc->weakRefFor(valueObject(currentFor(context("http://a.test/one.swf")))); });
  inPlayer(world.player(), [&] {
    gc->collect();
    ASSERT_NE(weak->get(), nullptr);
    EXPECT_EQ(valueObject(currentFor(context("http://a.test/two.swf"))), weak->get());
  });
}

TEST_F(SecurityDomainClassTest, NoCallingContentNoDomain) {
  inPlayer(world.player(), [&] {
    EXPECT_EQ(thrown([&] { get(domainClass(), "currentDomain"); }, Form::NameAndMessage),
              "SecurityError: Error #2000: No active security context.");
  });
}

}  // namespace
}  // namespace qz
