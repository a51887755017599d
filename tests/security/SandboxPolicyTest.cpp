#include "security/SandboxPolicy.h"

#include <gtest/gtest.h>

#include <string>

#include "support/memory/TestGC.h"

namespace qz {
namespace {

PlayerVmCore* const kCore = reinterpret_cast<PlayerVmCore*>(uintptr_t{0xC0DE0});

struct FakeRegistry : SecurityRegistryServices {
  GC* gc = nullptr;
  GC* collector() const override { return gc; }
  PlayerVmCore* vmCore() const override { return kCore; }
};

class SandboxPolicyTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    registry_.gc = gc();
  }
  SecurityDomainRecord* makeRecord(SandboxKind kind) {
    return new (gc(), HoldsPointers) SecurityDomainRecord(&registry_, kind);
  }
  FakeRegistry registry_;
};

enum class PolicyClass { None, Local, Runtime, Application };

PolicyClass classOf(SandboxPolicy* p) {
  if (!p) return PolicyClass::None;
  if (dynamic_cast<LocalSandboxPolicy*>(p)) return PolicyClass::Local;
  if (dynamic_cast<RuntimeSandboxPolicy*>(p)) return PolicyClass::Runtime;
  if (dynamic_cast<ApplicationSandboxPolicy*>(p)) return PolicyClass::Application;
  return PolicyClass::None;
}

// One row per sandbox kind: the policy class it gets and the answers fixed
// for every player (-1: no policy to ask).
struct KindRow {
  SandboxKind kind;
  PolicyClass policyClass;
  int32_t customReferer;
  int32_t urlAccess;  // only where fixed for every player; else the base's "no opinion"
};

class PolicyByKind : public SandboxPolicyTest, public testing::WithParamInterface<KindRow> {};

TEST_P(PolicyByKind, AnswersOfTheKindsPolicy) {
  const KindRow row = GetParam();
  SecurityDomainRecord* record = makeRecord(row.kind);
  EXPECT_EQ(record->sandboxKind(), row.kind);
  EXPECT_FALSE(record->isApplicationContent());
  SandboxPolicy* p = record->policy();
  ASSERT_EQ(classOf(p), row.policyClass);
  if (!p) return;
  EXPECT_EQ(GC::of(p), gc());
  EXPECT_EQ(p->sendsReferrer(), row.customReferer);
  EXPECT_EQ(p->checkRequest(nullptr), row.urlAccess);
  // Shared objects: nothing replaced unless the player core says so.
  EXPECT_EQ(p->sharedObjectRoot(nullptr, nullptr), nullptr);
  EXPECT_EQ(p->sharedObjectFolder(nullptr, nullptr), nullptr);
  EXPECT_EQ(p->sharedObjectSubfolder(nullptr, nullptr), nullptr);
  if (auto* r = dynamic_cast<RuntimeSandboxPolicy*>(p)) {
    EXPECT_EQ(r->core(), kCore);
  }
  if (auto* a = dynamic_cast<ApplicationSandboxPolicy*>(p)) {
    EXPECT_EQ(a->core(), kCore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PolicyByKind,
    testing::Values(KindRow{SandboxKind::Remote, PolicyClass::None, -1, -1},
                    KindRow{SandboxKind::LocalWithFile, PolicyClass::Local, 0, 0},
                    KindRow{SandboxKind::LocalWithNetwork, PolicyClass::Local, 0, 0},
                    KindRow{SandboxKind::LocalTrusted, PolicyClass::Local, 0, 0},
                    KindRow{SandboxKind::Runtime, PolicyClass::Runtime, 1, 1},
                    KindRow{SandboxKind::Application, PolicyClass::Application, 1, 1}));

// The base answers "no opinion" to every question the player core has not
// answered for its class.
TEST_F(SandboxPolicyTest, BaseAnswersLeaveEveryDecisionToTheGeneralRules) {
  SandboxPolicy* p = SandboxPolicy::create(gc(), SandboxKind::LocalTrusted, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->checkNavigation(nullptr, "http://127.0.0.1/"), 0);
  EXPECT_EQ(p->loaderLoadCheck(nullptr, nullptr), 0);
  EXPECT_EQ(p->loadedContentCheck(nullptr, nullptr), 0);
  EXPECT_EQ(p->requesterAccess(nullptr), 0);
  EXPECT_EQ(p->targetAccess(nullptr), 0);
  EXPECT_EQ(p->displayContentAccess(nullptr, nullptr), 0);
  EXPECT_EQ(p->urlMatch(nullptr, "app:/x", 0), 2);
  EXPECT_EQ(p->localStorageName(nullptr), nullptr);
  EXPECT_FALSE(p->legacyGetProperty(nullptr, "x", nullptr));
  EXPECT_FALSE(p->legacySetProperty(nullptr, "x", nullptr, 0));
}

// The runtime's and the application's own answers, by kind.
TEST_F(SandboxPolicyTest, RuntimeAndApplicationAnswerNavigationDisplayAndTheirUrls) {
  struct Row {
    SandboxKind kind;
    int32_t navigation, display, target;
  } rows[] = {{SandboxKind::LocalWithFile, 0, 0, 0},
              {SandboxKind::LocalTrusted, 0, 0, 0},
              {SandboxKind::Runtime, 1, 1, 5},
              {SandboxKind::Application, 1, 1, 5}};
  for (const Row& r : rows) {
    SandboxPolicy* p = SandboxPolicy::create(gc(), r.kind, kCore);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->checkNavigation(nullptr, "file:///etc/x"), r.navigation) << int(r.kind);
    EXPECT_EQ(p->displayContentAccess(nullptr, nullptr), r.display) << int(r.kind);
    EXPECT_EQ(p->targetAccess(makeRecord(SandboxKind::Remote)), r.target) << int(r.kind);
  }
  // The application's record holds the "app:" URLs, any letter case, and nothing else.
  SecurityDomainRecord* app = makeRecord(SandboxKind::Application);
  SandboxPolicy* p = app->policy();
  for (const char* url : {"app:/main.swf", "APP:/x", "App:"}) EXPECT_EQ(p->urlMatch(app, url, 1), 1) << url;
  for (const char* url : {"app-storage:/x", "http://app/", "ap", "", "file:///app:/"})
    EXPECT_EQ(p->urlMatch(app, url, 1), 0) << url;
  EXPECT_EQ(p->urlMatch(nullptr, "app:/x", 1), 2);
  EXPECT_EQ(p->urlMatch(makeRecord(SandboxKind::LocalTrusted), "app:/x", 1), 2) << "another record's question";
  EXPECT_EQ(p->targetAccess(makeRecord(SandboxKind::Application)), 1);
  EXPECT_EQ(p->targetAccess(makeRecord(SandboxKind::Runtime)), 1);
}

TEST_F(SandboxPolicyTest, MakeRuntimeDomainSwitchesKindFlagAndPolicy) {
  SecurityDomainRecord* record = makeRecord(SandboxKind::LocalTrusted);
  SandboxPolicy* before = record->policy();
  record->makeRuntimeDomain();
  EXPECT_EQ(record->sandboxKind(), SandboxKind::Runtime);
  EXPECT_TRUE(record->isApplicationContent());
  auto* runtime = dynamic_cast<RuntimeSandboxPolicy*>(record->policy());
  ASSERT_NE(runtime, nullptr);
  EXPECT_NE(static_cast<SandboxPolicy*>(runtime), before);
  EXPECT_EQ(runtime->core(), kCore);
  EXPECT_EQ(runtime->checkRequest(nullptr), 1);
}

TEST_F(SandboxPolicyTest, PolicyLivesAsLongAsItsRecordThroughCollections) {
  SecurityDomainRecord* record = makeRecord(SandboxKind::Application);
  GCWeakRef* weak = gc()->weakRefFor(record->policy());
  for (int i = 0; i < 3; ++i) gc()->collect();
  ASSERT_NE(weak->get(), nullptr);
  EXPECT_EQ(weak->get(), record->policy());
  EXPECT_EQ(record->policy()->sendsReferrer(), 1);
}

TEST_F(SandboxPolicyTest, DeletingAPolicyReturnsItsMemoryToItsSizeClass) {
  SandboxPolicy* first = SandboxPolicy::create(gc(), SandboxKind::Runtime, kCore);
  ASSERT_NE(first, nullptr);
  void* const address = first;
  delete first;
  // The freed item is the next one its allocator hands out.
  SandboxPolicy* second = SandboxPolicy::create(gc(), SandboxKind::Runtime, kCore);
  EXPECT_EQ(static_cast<void*>(second), address);
  SandboxPolicy* none = nullptr;
  delete none;  // ignored
  delete second;
}

}  // namespace
}  // namespace qz
