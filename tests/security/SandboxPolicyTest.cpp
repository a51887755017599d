#include "security/SandboxPolicy.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "services/application/ApplicationClasses.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "security/SettingsDomainKey.h"
#include "security/UrlRecord.h"
#include "support/memory/TestGC.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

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
  int32_t reserved;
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
  EXPECT_EQ(p->reservedQuery(), row.reserved);
  // Shared objects: nothing replaced without application content.
  EXPECT_FALSE(p->storageRoot(nullptr, "x").has_value());
  EXPECT_FALSE(p->storageFolderName(nullptr, "x").has_value());
  EXPECT_FALSE(p->storageNamePrefix(nullptr, "x").has_value());
  if (auto* r = dynamic_cast<RuntimeSandboxPolicy*>(p)) {
    EXPECT_EQ(r->core(), kCore);
  }
  if (auto* a = dynamic_cast<ApplicationSandboxPolicy*>(p)) {
    EXPECT_EQ(a->core(), kCore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PolicyByKind,
    testing::Values(KindRow{SandboxKind::Remote, PolicyClass::None, -1, -1, -1},
                    KindRow{SandboxKind::LocalWithFile, PolicyClass::Local, 0, 0, 5},
                    KindRow{SandboxKind::LocalWithNetwork, PolicyClass::Local, 0, 0, 5},
                    KindRow{SandboxKind::LocalTrusted, PolicyClass::Local, 0, 0, 5},
                    KindRow{SandboxKind::Runtime, PolicyClass::Runtime, 1, 1, 1},
                    KindRow{SandboxKind::Application, PolicyClass::Application, 1, 1, 1}));

// The base answers "no opinion" to every question the player core has not
// answered for its class.
TEST_F(SandboxPolicyTest, BaseAnswersLeaveEveryDecisionToTheGeneralRules) {
  SandboxPolicy* p = SandboxPolicy::create(gc(), SandboxKind::LocalTrusted, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->checkNavigation(UrlRecord("http://127.0.0.1/"), nullptr, nullptr, 0), 0);
  EXPECT_EQ(p->loaderLoadCheck(nullptr, nullptr), 0);
  EXPECT_EQ(p->loadedContentCheck(nullptr, nullptr), 0);
  EXPECT_EQ(p->requesterAccess(nullptr, nullptr), 0);
  EXPECT_EQ(p->targetAccess(nullptr, nullptr), 0);
  EXPECT_EQ(p->displayContentAccess(nullptr, nullptr), 0);
  EXPECT_EQ(p->urlMatch(nullptr, "app:/x", 0), 2);
  EXPECT_FALSE(p->storageDomainName(nullptr).has_value());
  SettingValue out = SettingValue::ofNumber(7);
  EXPECT_EQ(p->settingQuery(nullptr, "klimit", &out), 0);
  EXPECT_EQ(out, SettingValue::ofNumber(7));
  EXPECT_EQ(p->settingWriteHandled(nullptr, "klimit", out, 0), 0);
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
    EXPECT_EQ(p->checkNavigation(UrlRecord("file:///etc/x"), nullptr, nullptr, 0), r.navigation) << int(r.kind);
    EXPECT_EQ(p->displayContentAccess(nullptr, nullptr), r.display) << int(r.kind);
    EXPECT_EQ(p->targetAccess(makeRecord(SandboxKind::Remote), nullptr), r.target) << int(r.kind);
  }
  // The application's record holds the "app:" URLs, any letter case, and nothing else.
  SecurityDomainRecord* app = makeRecord(SandboxKind::Application);
  SandboxPolicy* p = app->policy();
  for (const char* url : {"app:/main.swf", "APP:/x", "App:"}) EXPECT_EQ(p->urlMatch(app, url, 1), 1) << url;
  for (const char* url : {"app-storage:/x", "http://app/", "ap", "", "file:///app:/"})
    EXPECT_EQ(p->urlMatch(app, url, 1), 0) << url;
  EXPECT_EQ(p->urlMatch(nullptr, "app:/x", 1), 2);
  EXPECT_EQ(p->urlMatch(makeRecord(SandboxKind::LocalTrusted), "app:/x", 1), 2) << "another record's question";
  EXPECT_EQ(p->targetAccess(makeRecord(SandboxKind::Application), app), 1);
  EXPECT_EQ(p->targetAccess(makeRecord(SandboxKind::Runtime), app), 1);
  EXPECT_EQ(p->requesterAccess(app, makeRecord(SandboxKind::Remote)), 1);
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


// The policies asked about real content of a player: contexts of every
// sandbox kind made by its registry.
class SandboxPolicyPlayerTest : public testing::Test {
 protected:
  using K = SandboxKind;
  // The runtime and application policies reach their player through its core.
  void SetUp() override { ASSERT_NE(test::vmCoreOf(world.player()), nullptr); }
  SecurityContext* context(K kind) {
    static const char* const kUrls[] = {"http://example.test/a.swf", "file:///tmp/qz/file.swf",
                                        "file:///tmp/qz/net.swf",    "file:///tmp/qz/trusted.swf",
                                        "runtime:/api.swf",          "app:/sums.swf"};
    const char* url = kUrls[int(kind)];
    PlayerDomainRecord* record =
        world.player().securityRegistry().findOrCreateRecord(kind == K::Remote ? "http://example.test" : url, kind);
    contexts_.push_back(std::make_unique<SecurityContext>(url, 30, true, record));
    return contexts_.back().get();
  }
  template <class Body>
  void entered(Body&& body) {
    test::inPlayer(world.player(), std::forward<Body>(body));
  }
  test::PlayerWorld world;
  std::vector<std::unique_ptr<SecurityContext>> contexts_;
};

// What the movie loader hears: the loaded content's policy first, then the
// loader's. Rows are the loader's kind, columns the loaded content's.
TEST_F(SandboxPolicyPlayerTest, LoadsBetweenSandboxKinds) {
  const int32_t verdicts[6][6] = {
      //  remote file  net   trusted runtime application
      {0, 0, 0, 0, 0, 2140},        // remote
      {0, 0, 2140, 0, 0, 2140},     // localWithFile
      {0, 2140, 0, 0, 0, 2140},     // localWithNetwork
      {0, 0, 0, 0, 0, 2140},        // localTrusted
      {0, 0, 0, 0, 0, 0},           // runtime
      {0, 0, 0, 0, 0, 0},           // application
  };
  entered([&] {
    for (int a = 0; a < 6; ++a) {
      for (int b = 0; b < 6; ++b) {
        SecurityContext* loader = context(K(a));
        SecurityContext* loaded = context(K(b));
        ASSERT_EQ(loader->sandboxType(), a);
        int32_t verdict = 0;
        if (SandboxPolicy* p = loaded->sandboxPolicy()) verdict = p->loadedContentCheck(loader, loaded);
        if (SandboxPolicy* p = loader->sandboxPolicy(); p && !verdict) verdict = p->loaderLoadCheck(loader, loaded);
        EXPECT_EQ(verdict, verdicts[a][b]) << sandboxKindName(a) << " loads " << sandboxKindName(b);
      }
    }
  });
}

// Scripting across kinds through the records' policies: remote content
// never scripts application content; application content scripts remote
// content on its own policy's word.
TEST_F(SandboxPolicyPlayerTest, ScriptAccessAcrossKinds) {
  entered([&] {
    SecurityContext* remote = context(K::Remote);
    SecurityContext* app = context(K::Application);
    SecurityContext* runtime = context(K::Runtime);
    SecurityDomainRecord* r = remote->exactRecord()->domainRecord();
    SecurityDomainRecord* a = app->exactRecord()->domainRecord();
    SecurityDomainRecord* rt = runtime->exactRecord()->domainRecord();
    EXPECT_EQ(app->sandboxPolicy()->targetAccess(r, a), 5);
    EXPECT_FALSE(remote->exactRecord()->canAccessDomain(app->exactRecord(), {}));
    EXPECT_EQ(app->sandboxPolicy()->requesterAccess(a, r), 1);
    EXPECT_TRUE(app->exactRecord()->canAccessDomain(remote->exactRecord(), {}));
    EXPECT_EQ(runtime->sandboxPolicy()->targetAccess(a, rt), 5);
    EXPECT_TRUE(runtime->exactRecord()->canAccessDomain(app->exactRecord(), {}));
    EXPECT_FALSE(app->exactRecord()->canAccessDomain(runtime->exactRecord(), {}));
  });
}

// The settings store asks the content's policy: application content gets
// fixed answers while its player runs and its writes are dropped; other
// kinds leave every name to the store.
TEST_F(SandboxPolicyPlayerTest, SettingsOfApplicationContentAnswerThemselves) {
  const std::pair<const char*, SettingValue> answers[] = {
      {"allow", SettingValue::ofBoolean(true)},         {"always", SettingValue::ofBoolean(true)},
      {"defaultalways", SettingValue::ofBoolean(true)}, {"p2pallow", SettingValue::ofBoolean(true)},
      {"p2palways", SettingValue::ofBoolean(true)},     {"klimit", SettingValue::ofNumber(-2)},
      {"defaultklimit", SettingValue::ofNumber(-2)},    {"windowlessDisable", SettingValue::ofBoolean(false)},
      {"gain", SettingValue::null()},                   {"Allow", SettingValue::null()},
  };
  entered([&] {
    PlayerSettingsStore& store = world.player().settingsStore();
    SecurityContext* app = context(K::Application);
    ContextSettingsDomain appDomain(*app);
    for (const auto& [name, value] : answers) {
      SettingValue out;
      EXPECT_EQ(app->sandboxPolicy()->settingQuery(app, name, &out), 1) << name;
      EXPECT_EQ(out, value) << name;
      EXPECT_EQ(store.get(&appDomain, name), value) << name;
    }
    store.set(&appDomain, "klimit", SettingValue::ofNumber(10), true);
    EXPECT_FALSE(store.hasData());  // the write never reached the store
    for (K kind : {K::LocalWithFile, K::LocalTrusted, K::Runtime}) {
      SecurityContext* other = context(kind);
      SettingValue out;
      EXPECT_EQ(other->sandboxPolicy()->settingQuery(other, "klimit", &out), 0) << int(kind);
      EXPECT_EQ(other->sandboxPolicy()->settingWriteHandled(other, "klimit", out, 0), 0) << int(kind);
      // Another kind's content asking the application's policy gets no answer from it.
      EXPECT_EQ(app->sandboxPolicy()->settingQuery(other, "klimit", &out), 0) << int(kind);
    }
    ContextSettingsDomain remote(*context(K::Remote));
    store.set(&remote, "klimit", SettingValue::ofNumber(100), true);
    EXPECT_EQ(store.get(&remote, "klimit"), SettingValue::ofNumber(100));
    // Aborted content gets no answers of its own: the store's (none here).
    world.player().setContentAborted(true);
    EXPECT_TRUE(store.get(&appDomain, "klimit").isUndefined());
    world.player().setContentAborted(false);
  });
}

// The runtime's storage-domain name comes from its core's two names;
// other kinds leave the name to the general rule.
TEST_F(SandboxPolicyPlayerTest, RuntimeStorageNames) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "", "runtime##runtime"},
      {"", "p", "runtime#.p"},
      {"sums", "", "runtime#sums"},
      {"sums", "p", "runtime#sums.p"},
  };
  entered([&] {
    PlayerVmCore* core = world.player().vmCore();
    ASSERT_NE(core, nullptr);
    SecurityContext* runtime = context(K::Runtime);
    for (const auto& [id, publisher, name] : cases) {
      core->setApplicationId(id);
      core->setPublisherId(publisher);
      EXPECT_EQ(runtime->sandboxPolicy()->storageDomainName(runtime), std::optional<std::string>(name));
    }
    SecurityContext* local = context(K::LocalWithNetwork);
    EXPECT_FALSE(local->sandboxPolicy()->storageDomainName(local).has_value());
  });
}

// Application content's local data goes by the storage name its native
// application object holds once the host published the identity: the
// application identifier. Before that, and for other content, the URL's rule.
TEST_F(SandboxPolicyPlayerTest, ApplicationStorageNameComesFromTheNativeApplication) {
  entered([&] {
    PlayerVmCore* core = world.player().vmCore();
    SecurityContext* app = context(K::Application);
    SecurityContext* runtime = context(K::Runtime);
    SandboxPolicy* p = app->sandboxPolicy();
    core->setApplicationId("org.example.sums");
    EXPECT_FALSE(p->storageDomainName(app).has_value()) << "no application object yet";
    host::NativeApplicationObject* native = host::nativeApplication(core->makeToplevelForDomain(nullptr));
    ASSERT_NE(native, nullptr);
    EXPECT_FALSE(p->storageDomainName(app).has_value()) << "no identity published yet";
    host::ApplicationIdentity id;
    id.applicationId = "org.example.sums";
    id.publisherId = "p";
    native->setIdentity(id);
    EXPECT_EQ(native->storageName(), "org.example.sums");
    EXPECT_EQ(p->storageDomainName(app), std::optional<std::string>("org.example.sums"));
    // Each kind's own answer: the runtime's name, none for the rest.
    EXPECT_EQ(runtime->sandboxPolicy()->storageDomainName(runtime),
              std::optional<std::string>("runtime#org.example.sums.p"));
    EXPECT_FALSE(p->storageDomainName(runtime).has_value()) << "runtime content asking the application's policy";
    for (K kind : {K::LocalWithFile, K::LocalWithNetwork, K::LocalTrusted}) {
      SecurityContext* local = context(kind);
      EXPECT_FALSE(local->sandboxPolicy()->storageDomainName(local).has_value()) << int(kind);
      EXPECT_FALSE(p->storageDomainName(local).has_value()) << int(kind);
    }
    EXPECT_EQ(context(K::Remote)->sandboxPolicy(), nullptr);
    native->setIdentity({});
    EXPECT_FALSE(p->storageDomainName(app).has_value()) << "an identity without an identifier";
  });
}

// Application content keeps its shared objects in "#SharedObjects" of the
// application storage folder, under its application id's key domain;
// other content, and a player without a storage folder, leave them to the
// general rules.
TEST_F(SandboxPolicyPlayerTest, ApplicationSharedObjectFolders) {
  entered([&] {
    world.player().vmCore()->setApplicationId("sums");
    SecurityContext* app = context(K::Application);
    SandboxPolicy* p = app->sandboxPolicy();
    EXPECT_FALSE(p->storageRoot(app, "progress").has_value());  // no data root yet
    world.player().setApplicationFolders("/bundle", "/data/sums");
    EXPECT_EQ(p->storageRoot(app, "progress"), std::optional<std::string>("/data/sums/Local Store"));
    EXPECT_EQ(p->storageFolderName(app, "progress"), std::optional<std::string>("#SharedObjects"));
    EXPECT_EQ(p->storageNamePrefix(app, "progress"), std::optional<std::string>("#appid/sums"));
    SecurityContext* runtime = context(K::Runtime);
    for (SecurityContext* other : {runtime, context(K::LocalTrusted)}) {
      EXPECT_FALSE(other->sandboxPolicy()->storageRoot(other, "progress").has_value());
      EXPECT_FALSE(p->storageFolderName(other, "progress").has_value()) << "another kind's content";
    }
  });
}

}  // namespace
}  // namespace qz
