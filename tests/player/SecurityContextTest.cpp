// The player's security contexts: sandbox kinds and origins of URLs, one
// context per content and one record per origin, the scopes that make a
// context current, the local-security dialog and the application's
// settings answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "player/PlayerTimers.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/HostAccess.h"
#include "security/NavigationCheck.h"
#include "memory/heap/PlayerGlobals.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/SettingsDomainKey.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;

// Lines python3 prints for a script, read back.
std::vector<std::string> pythonLines(const std::string& script) {
  std::string base = testing::TempDir() + "security_" + std::to_string(getpid());
  {
    std::ofstream py(base + ".py");
    py << script;
  }
  std::string command = "python3 " + base + ".py > " + base + ".txt";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(base + ".txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove((base + ".py").c_str());
  std::remove((base + ".txt").c_str());
  return lines;
}

TEST(SecurityContextTest, UrlsGiveTheirSandboxKind) {
  struct Case {
    const char* url;
    bool useNetwork;
    SandboxKind kind;
  } cases[] = {
      {"http://example.test/sums.swf", false, SandboxKind::Remote},
      {"https://example.test/sums.swf", true, SandboxKind::Remote},
      {"rtmp://media.example.test/app", false, SandboxKind::Remote},
      {"file:///home/kid/sums.swf", false, SandboxKind::LocalWithFile},
      {"FILE:///home/kid/sums.swf", true, SandboxKind::LocalWithNetwork},
      {"/home/kid/sums.swf", false, SandboxKind::LocalWithFile},
      {"C:\\games\\sums.swf", false, SandboxKind::LocalWithFile},  // a drive letter, not a scheme
      {"sums.swf", true, SandboxKind::LocalWithNetwork},
      {"app:/sums.swf", false, SandboxKind::Application},
      {"APP:/sums.swf", true, SandboxKind::Application},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sandboxKindOfUrl(c.url, c.useNetwork, false), c.kind) << c.url;
  }
  EXPECT_EQ(sandboxKindOfUrl("file:///home/kid/sums.swf", true, true), SandboxKind::LocalTrusted);
  EXPECT_EQ(sandboxKindOfUrl("http://example.test/", false, true), SandboxKind::Remote);
  const char* names[] = {"remote", "localWithFile", "localWithNetwork", "localTrusted", "runtime", "application"};
  for (int k = 0; k <= 5; ++k) EXPECT_STREQ(sandboxKindName(k), names[k]);
  EXPECT_EQ(sandboxKindName(6), nullptr);
  EXPECT_EQ(sandboxKindName(-1), nullptr);
}

TEST(SecurityContextTest, NetworkOriginsAgreeWithPython) {
  std::vector<std::string> urls = {
      "http://example.test/sums.swf",
      "HTTP://Example.TEST:8080/a/b.swf?x=1#f",
      "https://kid:secret@games.example.test/sums.swf",
      "https://games.example.test",
      "http://[::1]:8000/x.swf",
      "rtmp://Media.Example.test/app/stream",
      "http://example.test?q=/x",
      "http://example.test#/x",
  };
  std::string script = "from urllib.parse import urlsplit\nfor u in [";
  for (const std::string& u : urls) script += "'" + u + "',";
  script +=
      "]:\n  s = urlsplit(u)\n  host = s.netloc.rsplit('@', 1)[-1]\n"
      "  print(s.scheme.lower() + '://' + host.lower())\n";
  std::vector<std::string> expected = pythonLines(script);
  ASSERT_EQ(expected.size(), urls.size());
  for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(originOfUrl(urls[i]), expected[i]) << urls[i];
  // Local and application content each have one origin.
  EXPECT_EQ(originOfUrl("file:///a/b.swf"), "file:");
  EXPECT_EQ(originOfUrl("/a/b.swf"), "file:");
  EXPECT_EQ(originOfUrl("app:/b.swf"), "app:");
  // No host: no origin to share.
  EXPECT_EQ(originOfUrl("mailto:kid@example.test"), "");
  EXPECT_EQ(originOfUrl("http:///x.swf"), "");
}

TEST(SecurityContextTest, DomainsOfUrlsAgreeWithPythonsHostAndTheirLastTwoLabels) {
  std::vector<std::string> urls = {
      "http://one.Site.zone/a.swf",
      "https://kid:secret@games.example.test:8443/sums.swf",
      "http://site.zone",
      "http://localhost:8080/x.swf",
      "http://10.1.2.3/x.swf",
      "http://[::1]:8000/x.swf",
      "rtmp://Media.Example.test/app/stream",
  };
  std::string script = "from urllib.parse import urlsplit\nfor u in [";
  for (const std::string& u : urls) script += "'" + u + "',";
  script +=
      "]:\n  h = urlsplit(u).hostname\n  a = h.replace('.', '').isdigit() or ':' in h\n"
      "  print(h + ' ' + (h if a else '.'.join(h.split('.')[-2:])))\n";
  std::vector<std::string> expected = pythonLines(script);
  ASSERT_EQ(expected.size(), urls.size());
  for (size_t i = 0; i < urls.size(); ++i) {
    EXPECT_EQ(domainOfUrl(urls[i], true) + " " + domainOfUrl(urls[i], false), expected[i]) << urls[i];
  }
  EXPECT_EQ(domainOfUrl("//cdn.site.zone/x.swf", false), "site.zone");  // a network path
  EXPECT_EQ(domainOfUrl("file:///a.swf", true), "");
  EXPECT_EQ(domainOfUrl("app:/a.swf", true), "");
}

TEST(SecurityContextTest, FileUrlsBecomeTheLocalPathsPythonGives) {
  std::vector<std::string> urls = {
      "file:///home/kid/sums.swf",
      "file://localhost/home/kid/my%20sums.swf",
      "file:///home/kid/%C3%A9t%C3%A9.swf",
      "file:///home/kid/100%25.swf",
      "file:///home/kid/bad%zz.swf",
      "file:///home/kid/end%4",
  };
  std::string script = "from urllib.parse import urlsplit, unquote\nimport sys\nfor u in [";
  for (const std::string& u : urls) script += "'" + u + "',";
  script += "]:\n  sys.stdout.buffer.write(unquote(urlsplit(u).path, errors='surrogateescape')"
            ".encode('utf-8', 'surrogateescape') + b'\\n')\n";
  std::vector<std::string> expected = pythonLines(script);
  ASSERT_EQ(expected.size(), urls.size());
  for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(fileUrlToPath(urls[i]), expected[i]) << urls[i];
  EXPECT_EQ(fileUrlToPath("http://example.test/a%20b"), "http://example.test/a%20b");
}

class SecurityContextPlayerTest : public ::testing::Test {
 protected:
  Player& player() { return world.player(); }
  SecurityContextRegistry& registry() { return world.player().securityRegistry(); }
  // Runs `body` with the player's collector entered (records allocate in it).
  template <class Body>
  void entered(Body&& body) {
    test::inPlayer(player(), std::forward<Body>(body));
  }
  PlayerWorld world;
};

TEST_F(SecurityContextPlayerTest, ContentOfOneOriginSharesItsRecord) {
  entered([&] {
    SecurityContext* a = registry().contextForUrl("http://example.test/a.swf", 10, true);
    SecurityContext* again = registry().contextForUrl("http://example.test/a.swf", 10, true);
    SecurityContext* b = registry().contextForUrl("http://EXAMPLE.test/b.swf", 10, true);
    // A load forced to its own context (the loader's way) still shares the origin's record.
    SecurityContext* older = registry().contextForUrl("http://example.test/a.swf", 6, false, false, true);
    SecurityContext* other = registry().contextForUrl("https://example.test/a.swf", 10, true);
    SecurityContext* local = registry().contextForUrl("file:///a.swf", 10, true);
    SecurityContext* localToo = registry().contextForUrl("file:///elsewhere/b.swf", 10, true);
    SecurityContext* localNet = registry().contextForUrl("file:///a.swf", 10, true, true, true);
    // Without force-new, the other ActionScript version or the other local
    // kind than the first context of the URL's is a conflict: nothing is made.
    EXPECT_EQ(registry().contextForUrl("http://example.test/a.swf", 10, false), nullptr);
    EXPECT_EQ(registry().contextForUrl("file:///a.swf", 10, true, true), nullptr);
    EXPECT_EQ(registry().contextForUrl("file:///a.swf", 10, true), local);
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_NE(a, older);
    EXPECT_EQ(a->exactRecord(), b->exactRecord());
    EXPECT_EQ(a->exactRecord(), older->exactRecord());
    EXPECT_NE(a->exactRecord(), other->exactRecord());  // https content is apart
    EXPECT_EQ(local->exactRecord(), localToo->exactRecord());
    EXPECT_NE(local->exactRecord(), localNet->exactRecord());
    EXPECT_STREQ(a->sandboxTypeName(), "remote");
    EXPECT_STREQ(localNet->sandboxTypeName(), "localWithNetwork");
    // Remote records have no policy; local ones do.
    EXPECT_EQ(a->sandboxPolicy(), nullptr);
    EXPECT_NE(local->sandboxPolicy(), nullptr);
    // The SWF 6 content also has its superdomain's record.
    ASSERT_NE(older->superRecord(), nullptr);
    EXPECT_FALSE(older->superRecord()->isExact());
    EXPECT_EQ(older->superRecord()->url(), "http://example.test/a.swf");
    EXPECT_EQ(older->effectiveRecord(), older->superRecord());
    EXPECT_EQ(a->superRecord(), nullptr);
    EXPECT_EQ(registry().recordCount(), 5u);
  });
}

// Records are found by domain, kind and exactness: content of one host
// shares one script domain whatever its scheme (http, ftp) and port, apart
// from https content, whose exact records keep to https; superdomain
// records (content before SWF 7) ignore https.
TEST_F(SecurityContextPlayerTest, RecordsAreSharedByDomainKindAndExactness) {
  struct Row {
    const char* first;
    const char* second;
    int32_t version;
    bool sameExact;
    bool sameSuper;  // SWF 6 rows only
  } rows[] = {
      {"http://sums.example/a.swf", "ftp://sums.example/b.swf", 10, true, false},
      {"http://sums.example/a.swf", "http://SUMS.example:8080/b.swf", 10, true, false},
      {"http://kid:pw@sums.example/a.swf", "http://sums.example/b.swf", 10, true, false},
      {"http://sums.example/a.swf", "https://sums.example/b.swf", 10, false, false},
      {"https://sums.example/a.swf", "https://sums.example:8443/b.swf", 10, true, false},
      {"http://sums.example/a.swf", "http://other.example/b.swf", 10, false, false},
      {"http://one.site.zone/a.swf", "http://two.site.zone/b.swf", 6, false, true},
      {"https://one.site.zone/a.swf", "http://two.site.zone/b.swf", 6, false, true},
      {"http://one.site.zone/a.swf", "http://one.other.zone/b.swf", 6, false, false},
      {"file:///home/kid/a.swf", "file:///srv/b.swf", 10, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.first) + " / " + r.second);
    entered([&] {
      SecurityContextRegistry fresh(&player());
      SecurityContext* a = fresh.contextForUrl(r.first, r.version, r.version > 8);
      SecurityContext* b = fresh.contextForUrl(r.second, r.version, r.version > 8);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->exactRecord() == b->exactRecord(), r.sameExact);
      if (r.version < 7) {
        EXPECT_EQ(a->superRecord() == b->superRecord(), r.sameSuper);
      }
      // Sharing a record is sharing its script domain: each may script the other.
      EXPECT_EQ(mayAccessBothWays(a, b), r.version < 7 ? r.sameSuper : r.sameExact);
    });
  }
}

// A clone backs a separate legacy global object of one content: its
// identity is the original, lookups never answer it.
TEST_F(SecurityContextPlayerTest, ACloneIsTheOriginalsAndSelectorsNameTheRecords) {
  entered([&] {
    SecurityContext* old = registry().contextForUrl("http://one.site.zone/a.swf", 6, false);
    SecurityContext* clone = registry().cloneContext(old);
    EXPECT_EQ(old->identity, old);
    EXPECT_EQ(clone->identity, old);
    EXPECT_TRUE(clone->isClone);
    EXPECT_EQ(clone->exactRecord(), old->exactRecord());
    EXPECT_EQ(clone->superRecord(), old->superRecord());
    EXPECT_EQ(registry().contextForUrl("http://one.site.zone/a.swf", 6, false), old);
    EXPECT_EQ(old->domainRecord(1), old->superRecord());
    EXPECT_EQ(old->domainRecord(2), old->exactRecord());
    EXPECT_EQ(old->domainRecord(0), old->superRecord());  // the effective one before SWF 7
  });
}

TEST_F(SecurityContextPlayerTest, PoliciesSurviveACollectionAndTheRuntimeSandboxIsTrusted) {
  entered([&] {
    SecurityContext* app = registry().contextForUrl("app:/sums.swf", 30, true);
    SandboxPolicy* policy = app->sandboxPolicy();
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->sendsReferrer(), 1);
    player().collector()->collect();
    EXPECT_EQ(app->sandboxPolicy(), policy);
    EXPECT_EQ(app->sandboxPolicy()->sendsReferrer(), 1);

    PlayerDomainRecord* runtime = registry().findOrCreateRecord("runtime:", SandboxKind::LocalTrusted);
    EXPECT_FALSE(runtime->isTrusted());
    runtime->makeRuntimeSandbox();
    EXPECT_TRUE(runtime->isTrusted());
    EXPECT_STREQ(runtime->sandboxTypeName(), "runtime");
    EXPECT_EQ(runtime->policy()->checkRequest(nullptr), 1);
  });
}

TEST_F(SecurityContextPlayerTest, ApplicationContentAnswersItsSettingsAndIgnoresWrites) {
  entered([&] {
    ContextSettingsDomain app(*registry().contextForUrl("app:/sums.swf", 30, true));
    ContextSettingsDomain remote(*registry().contextForUrl("http://example.test/sums.swf", 30, true));
    PlayerSettingsStore& store = player().settingsStore();
    EXPECT_EQ(store.get(&app, "klimit"), SettingValue::ofNumber(-2));
    EXPECT_EQ(store.get(&app, "always"), SettingValue::ofBoolean(true));
    EXPECT_EQ(store.get(&app, "anything"), SettingValue::null());
    store.set(&app, "klimit", SettingValue::ofNumber(100), true);
    EXPECT_FALSE(store.hasData());
    // Other content keeps its settings under its origin.
    store.set(&remote, "klimit", SettingValue::ofNumber(100), true);
    EXPECT_EQ(store.get(&remote, "klimit"), SettingValue::ofNumber(100));
    ContextSettingsDomain sibling(*registry().contextForUrl("http://example.test/other.swf", 9, false));
    EXPECT_TRUE(store.get(&sibling, "klimit") == SettingValue::ofNumber(100));
  });
}

TEST_F(SecurityContextPlayerTest, AResetStartsAfreshWithoutFreeingWhatScopesStillName) {
  entered([&] {
    SecurityContext* a = registry().contextForUrl("http://example.test/a.swf", 10, true);
    registry().setRootContext(a);
    EXPECT_EQ(player().rootSecurityContext(), a);
    CurrentSecurityContextScope scope(&player(), a);
    player().resetContent(true);
    EXPECT_EQ(player().rootSecurityContext(), nullptr);
    EXPECT_EQ(registry().contextCount(), 0u);
    SecurityContext* fresh = registry().contextForUrl("http://example.test/a.swf", 10, true);
    EXPECT_NE(fresh, a);
    // The old context is still readable where the scope holds it.
    EXPECT_EQ(player().currentSecurityContext()->url(), "http://example.test/a.swf");
    scope.leave();
    EXPECT_EQ(player().currentSecurityContext(), nullptr);
    // Without a full reset the contexts stay.
    player().resetContent(false);
    EXPECT_EQ(registry().contextCount(), 1u);
  });
}

// What the scopes do, from a start state of (current, calling).
TEST_F(SecurityContextPlayerTest, ScopesSwitchTheCurrentAndCallingContexts) {
  entered([&] {
    SecurityContext* a7 = registry().contextForUrl("http://one.example.test/a.swf", 7, false);
    SecurityContext* b7 = registry().contextForUrl("http://one.example.test/b.swf", 7, false);
    SecurityContext* a6 = registry().contextForUrl("http://one.example.test/a.swf", 6, false, false, true);
    SecurityContext* b6 = registry().contextForUrl("http://one.example.test/b.swf", 6, false, false, true);
    SecurityContext* other = registry().contextForUrl("http://two.example.test/c.swf", 10, true);
    SecurityContext* keeper = registry().contextForUrl("http://two.example.test/k.swf", 10, true);
    keeper->keepCurrent = true;
    for (SecurityContext* c : {a7, b7, a6, b6, other}) c->sharing = true;
    struct Case {
      const char* name;
      SecurityContext* current;
      SecurityContext* entered;
      bool override;
      bool active;
      SecurityContext* calling;  // when active
    } cases[] = {
        {"null context", a7, nullptr, false, false, nullptr},
        {"already current", a7, a7, false, false, nullptr},
        {"keep-current over a current one", a7, keeper, false, false, nullptr},
        {"keep-current with none current", nullptr, keeper, false, true, keeper},
        {"sharing, same domain, SWF 7", a7, b7, false, false, nullptr},
        {"sharing, same domain, SWF 6", a6, b6, false, true, a6},
        {"sharing, same domain, overridden", a6, b6, true, true, b6},
        {"sharing, other domain", a7, other, false, true, other},
        {"sharing with none current", nullptr, b6, false, true, b6},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      player().setSecurityContexts(c.current, a7);
      player().securityOverride() = c.override;
      {
        CurrentSecurityContextScope scope(&player(), c.entered);
        EXPECT_EQ(scope.isActive(), c.active);
        EXPECT_EQ(player().currentSecurityContext(), c.active ? c.entered : c.current);
        EXPECT_EQ(player().callingSecurityContext(), c.active ? c.calling : a7);
      }
      EXPECT_EQ(player().currentSecurityContext(), c.current);
      EXPECT_EQ(player().callingSecurityContext(), a7);
    }
    player().securityOverride() = false;

    // Clearing scopes take the in-use marks off as they leave.
    player().setSecurityContexts(nullptr, nullptr);
    a7->inUse = other->inUse = true;
    {
      CurrentSecurityContextScope scope(&player(), other, true);
      { CurrentSecurityContextScope inner(&player(), a7); }
      EXPECT_TRUE(other->inUse);
    }
    EXPECT_FALSE(other->inUse);
    EXPECT_TRUE(a7->inUse);

    // No context, then the root content's.
    player().setSecurityContexts(a7, b7);
    {
      NoSecurityContextScope none(&player());
      EXPECT_EQ(player().currentSecurityContext(), nullptr);
      registry().setRootContext(other);
      LegacyActionScope legacy(&player());
      EXPECT_EQ(player().currentSecurityContext(), other);
    }
    EXPECT_EQ(player().currentSecurityContext(), a7);
    EXPECT_EQ(player().callingSecurityContext(), b7);
    player().setSecurityContexts(nullptr, nullptr);
  });
}

// A platform whose dialog answers as the test says and that records pages.
struct DialogPlatform final : HeadlessPlatform {
  int32_t localSecurityDialog(const std::string& path, const std::string& other, int32_t flags) override {
    asked.push_back(path + "|" + other + "|" + std::to_string(flags));
    return answer;
  }
  void navigateHost(const HostNavigation& action) override { opened.push_back(action.target + " " + action.url); }
  int32_t answer = 0;
  std::vector<std::string> asked;
  std::vector<std::string> opened;
};

class LocalSecurityDialogTest : public SecurityContextPlayerTest {
 protected:
  void SetUp() override {
    auto made = std::make_unique<DialogPlatform>();
    platform = made.get();
    player().setPlatform(std::move(made));
    test::vmCoreOf(player());
    player().localSecurityDialogSwitch() = true;
  }
  void TearDown() override {
    world.globals.config.localFileLegacyAction = 0;
    world.globals.setLocalSecurityAuthorMode(false);
  }
  void show(LocalSecurityViolation& v, const std::string& other, int32_t flags, int32_t v1, int32_t v2) {
    entered([&] { showLocalSecurityDialog(&player(), &v, "file:///home/kid/my%20sums.swf", other, flags, v1, v2); });
  }
  DialogPlatform* platform = nullptr;
};

TEST_F(LocalSecurityDialogTest, ADeviceWithoutTheDialogOpensNothing) {
  auto own = std::make_unique<HeadlessPlatform>();
  player().setPlatform(std::move(own));
  LocalSecurityViolation v;
  show(v, "http://example.test/data.xml", 0, 10, 10);
  EXPECT_TRUE(v.done);
  EXPECT_FALSE(player().settingsStore().hasData());
}

TEST_F(LocalSecurityDialogTest, ChoosingTheSettingsKeepsThePathAndOpensThePage) {
  platform->answer = kLocalSecurityOpenSettings;
  world.player().clock = 4321;
  LocalSecurityViolation v;
  show(v, "http://example.test/a b.xml", 0, 10, 9);
  ASSERT_EQ(platform->asked.size(), 1u);
  EXPECT_EQ(platform->asked[0], "/home/kid/my sums.swf|http%3A//example.test/a%20b.xml|0");
  EXPECT_EQ(player().settingsStore().getString("localSecPath"), "/home/kid/my sums.swf");
  EXPECT_EQ(player().settingsStore().getInt("localSecPathTime"), 4321);
  ASSERT_EQ(platform->opened.size(), 1u);
  EXPECT_EQ(platform->opened[0], "_blank https://settings.pryle.example/go/settmgr_locsecy_en_user");
  // Once per violation.
  show(v, "http://example.test/a b.xml", 0, 10, 9);
  EXPECT_EQ(platform->asked.size(), 1u);
  // The configured host and author mode.
  world.globals.config.settingsHost = "settings.example.test";
  world.globals.setLocalSecurityAuthorMode(true);
  LocalSecurityViolation w;
  show(w, "file:///home/kid/b%20c.txt", 1, 10, 10);
  EXPECT_EQ(platform->asked.back(), "/home/kid/my sums.swf|/home/kid/b c.txt|1");
  EXPECT_EQ(platform->opened.back(), "_blank https://settings.example.test/go/settmgr_locsecy_en_author");
  world.globals.config.settingsHost.clear();
}

TEST_F(LocalSecurityDialogTest, WhoIsAskedAndWhen) {
  struct Case {
    const char* name;
    bool dialogSwitch;
    int32_t legacyAction;
    bool authorMode;
    int32_t contentVersion, otherVersion;
    bool asked;
    bool done;
  } cases[] = {
      {"switch off", false, 0, false, 10, 10, false, false},
      {"new content", true, 0, false, 10, 10, true, true},
      {"old content, user mode", true, 0, false, 7, 6, false, false},
      {"old content, author mode", true, 0, true, 7, 6, true, true},
      {"old content, deny silently", true, 2, true, 7, 6, false, true},
      {"one side new, deny setting", true, 2, false, 8, 6, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform->asked.clear();
    player().localSecurityDialogSwitch() = c.dialogSwitch;
    world.globals.config.localFileLegacyAction = c.legacyAction;
    world.globals.setLocalSecurityAuthorMode(c.authorMode);
    LocalSecurityViolation v;
    show(v, "<unknown>", 0, c.contentVersion, c.otherVersion);
    EXPECT_EQ(platform->asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(platform->asked[0], "/home/kid/my sums.swf||0");
    }
    EXPECT_EQ(v.done, c.done);
  }
}

TEST(LocalSecurityDialogWorkerTest, OnlyTheRootPlayerWithACoreAsks) {
  PlayerWorld world;
  auto made = std::make_unique<DialogPlatform>();
  DialogPlatform* platform = made.get();
  world.player().setPlatform(std::move(made));
  world.player().localSecurityDialogSwitch() = true;
  LocalSecurityViolation v;
  test::inPlayer(world.player(), [&] {
    showLocalSecurityDialog(&world.player(), &v, "file:///a.swf", "<unknown>", 0, 10, 10);
  });
  EXPECT_TRUE(platform->asked.empty());  // no core yet
  EXPECT_TRUE(v.done);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// ---- access between contexts ----

class SecurityAccessTest : public SecurityContextPlayerTest {
 protected:
  // A context of its own over `record`.
  SecurityContext* make(const char* url, PlayerDomainRecord* record, int32_t version = 10) {
    owned_.push_back(std::make_unique<SecurityContext>(url, version, true, record));
    return owned_.back().get();
  }
  PlayerDomainRecord* runtimeRecord(const char* origin) {
    PlayerDomainRecord* r = registry().findOrCreateRecord(origin, SandboxKind::LocalTrusted);
    r->makeRuntimeSandbox();
    return r;
  }
  std::vector<std::unique_ptr<SecurityContext>> owned_;
};

// Contexts of the six sandbox kinds, each pair on different records where
// the kind allows it (file content shares one record per kind).
TEST_F(SecurityAccessTest, SandboxKindsDecideWhoScriptsWhom) {
  entered([&] {
    auto records = [&](const char* remote, const char* runtime) {
      return std::vector<PlayerDomainRecord*>{
          registry().findOrCreateRecord(remote, SandboxKind::Remote),
          registry().findOrCreateRecord("file:", SandboxKind::LocalWithFile),
          registry().findOrCreateRecord("file:", SandboxKind::LocalWithNetwork),
          registry().findOrCreateRecord("file:", SandboxKind::LocalTrusted),
          runtimeRecord(runtime),
          registry().findOrCreateRecord("app:", SandboxKind::Application),
      };
    };
    std::vector<PlayerDomainRecord*> asking = records("http://asker.test", "http://runtime-a.test");
    std::vector<PlayerDomainRecord*> target = records("http://target.test", "http://runtime-b.test");
    // Rows: asking remote, localWithFile, localWithNetwork, localTrusted,
    // runtime, application; columns: the target in the same order.
    const char* const expected[6] = {
        "......",  // remote reaches no other domain without an allow entry
        ".X.X..",
        "..XX..",
        "XXXXX.",  // not the application unless launched by the host
        "XXXX.X",
        "XXXX.X",
    };
    for (int a = 0; a < 6; ++a) {
      for (int t = 0; t < 6; ++t) {
        SecurityContext* s = make("http://s.test/a.swf", asking[a]);
        SecurityContext* o = make("http://o.test/b.swf", target[t]);
        EXPECT_EQ(s->canAccess(o), expected[a][t] == 'X') << sandboxKindName(a) << " -> " << sandboxKindName(t);
      }
    }
    SecurityContext* launched = make("file:///root.swf", asking[3]);
    launched->hostLaunched = true;
    EXPECT_TRUE(launched->canAccess(make("app:/b.swf", target[5])));
    // Null and self.
    SecurityContext* s = make("http://s.test/a.swf", asking[0]);
    EXPECT_TRUE(s->canAccess(s));
    EXPECT_FALSE(s->canAccess(nullptr));
  });
}

TEST_F(SecurityAccessTest, ContentBeforeSwf7SharesItsSuperdomain) {
  entered([&] {
    struct Case {
      int32_t version;
      bool allowEntry;  ///< the target admits the asking host
      bool expected;
    } cases[] = {
        {6, false, true},
        {7, false, false},
        {7, true, true},
        {10, true, true},
    };
    for (const Case& c : cases) {
      registry().reset();
      SecurityContext* one = registry().contextForUrl("http://one.site.zone/a.swf", c.version, false);
      SecurityContext* two = registry().contextForUrl("http://two.site.zone/b.swf", c.version, false);
      if (c.allowEntry) {
        // Up to SWF 7 the domain's list; later the content's own.
        if (c.version <= 7) {
          two->exactRecord()->addAllowEntry("http://one.site.zone", false);
        } else {
          two->addAllowEntry("http://one.site.zone", false);
        }
      }
      EXPECT_EQ(one->canAccess(two), c.expected) << c.version;
      EXPECT_EQ(two->canAccess(one), c.version < 7) << c.version;
    }
    // A SWF 6 context and a SWF 7 one compare exact records.
    registry().reset();
    SecurityContext* old = registry().contextForUrl("http://one.site.zone/a.swf", 6, false);
    SecurityContext* newer = registry().contextForUrl("http://two.site.zone/b.swf", 7, false);
    EXPECT_FALSE(old->canAccess(newer));
  });
}

TEST_F(SecurityAccessTest, HttpsContentAdmitsHttpOnlyThroughAnInsecureEntry) {
  entered([&] {
    SecurityContext* http = registry().contextForUrl("http://kid.test/a.swf", 10, true);
    SecurityContext* https = registry().contextForUrl("https://kid.test/a.swf", 10, true);
    SecurityContext* target = registry().contextForUrl("https://games.test/b.swf", 10, true);
    SecurityContext* httpSame = registry().contextForUrl("http://games.test/c.swf", 10, true);
    // The same host: https reaches http, not the other way.
    EXPECT_TRUE(target->canAccess(httpSame));
    EXPECT_FALSE(httpSame->canAccess(target));
    target->addAllowEntry("http://kid.test", false);
    EXPECT_TRUE(https->canAccess(target));
    EXPECT_FALSE(http->canAccess(target));
    target->addAllowEntry("http://kid.test", true);
    EXPECT_TRUE(http->canAccess(target));
  });
}

TEST_F(SecurityAccessTest, AnAnyEntryAdmitsEveryKindButRemoteAndLocalWithFileStayApart) {
  entered([&] {
    SecurityContext* remote = registry().contextForUrl("http://remote.test/a.swf", 10, true);
    SecurityContext* local = registry().contextForUrl("file:///a.swf", 10, true);
    SecurityContext* network = registry().contextForUrl("file:///b.swf", 10, true, true);
    SecurityContext* other = registry().contextForUrl("http://other.test/b.swf", 10, true);
    for (SecurityContext* c : {remote, local, network, other}) c->addAllowAnyEntry(false);
    EXPECT_TRUE(remote->canAccess(other));
    EXPECT_TRUE(network->canAccess(other));
    EXPECT_TRUE(remote->canAccess(network));
    EXPECT_FALSE(remote->canAccess(local));
    EXPECT_FALSE(local->canAccess(remote));
    EXPECT_FALSE(local->canAccess(network));
    EXPECT_TRUE(mayAccessBothWays(remote, other));
    EXPECT_FALSE(mayAccessBothWays(remote, local));
    EXPECT_TRUE(mayAccessBothWays(nullptr, nullptr));
    EXPECT_FALSE(mayAccessBothWays(remote, nullptr));
  });
}

TEST_F(SecurityAccessTest, RelaxedChecksPassOldLegacyContentOnly) {
  entered([&] {
    SecurityContext* a = registry().contextForUrl("http://a.test/a.swf", 8, false);
    SecurityContext* b = registry().contextForUrl("http://b.test/b.swf", 8, false);
    SecurityContext* c = registry().contextForUrl("http://c.test/c.swf", 9, false);
    SecurityContext* d = registry().contextForUrl("http://d.test/d.swf", 8, true);
    EXPECT_TRUE(a->canAccessRelaxed(b));
    EXPECT_FALSE(a->canAccessRelaxed(c));
    EXPECT_FALSE(a->canAccessRelaxed(d));
  });
}

// A timer remembers who made it: other content may not clear it.
struct NoopTimer : PlayerTimer {
  NoopTimer(Player* player, SecurityContext* context) : PlayerTimer(true, player, nullptr, context, 100) {}
  void fire() override {}
};

TEST_F(SecurityAccessTest, TimersOfContentBeyondReachAreProtected) {
  entered([&] {
    SecurityContext* owner = registry().contextForUrl("http://owner.test/a.swf", 10, true);
    SecurityContext* sameDomain = registry().contextForUrl("http://owner.test/b.swf", 10, true);
    SecurityContext* stranger = registry().contextForUrl("http://stranger.test/c.swf", 10, true);
    PlayerTimerList& timers = player().intervalTimers();
    int32_t mine = timers.addTimer(std::make_unique<NoopTimer>(&player(), owner));
    int32_t anyone = timers.addTimer(std::make_unique<NoopTimer>(&player(), nullptr));
    EXPECT_EQ(timers.find(mine)->securityContext(), owner);
    EXPECT_FALSE(timers.isProtected(owner, mine));
    EXPECT_FALSE(timers.isProtected(sameDomain, mine));
    EXPECT_TRUE(timers.isProtected(stranger, mine));
    EXPECT_TRUE(timers.isProtected(nullptr, mine));
    EXPECT_FALSE(timers.isProtected(stranger, anyone));
    EXPECT_FALSE(timers.isProtected(stranger, 9999));
    stranger->addAllowAnyEntry(false);
    owner->addAllowAnyEntry(false);
    EXPECT_FALSE(timers.isProtected(stranger, mine));
    timers.cancelTimer(mine);
    EXPECT_FALSE(timers.isProtected(nullptr, mine));
  });
}

// ---- the registry's lookups ----

TEST_F(SecurityContextPlayerTest, TheSettingsManagerPagesShareOnePrivilegedContext) {
  entered([&] {
    registry().traceViolations = true;
    SecurityContext* pages = registry().settingsManagerContext();
    EXPECT_EQ(registry().contextForUrl("https://settings-manager.invalid/", 10, true), pages);
    EXPECT_EQ(registry().contextForUrl("https://settings-manager.invalid/panel/a.swf", 6, false), pages);
    EXPECT_EQ(registry().contextForLoadedUrl("https://settings-manager.invalid/x", 0), pages);
    EXPECT_EQ(registry().hostPageContext("https://settings-manager.invalid/page.html"), pages);
    EXPECT_TRUE(pages->isSettingsManagerContent());
    EXPECT_EQ(pages->swfVersion(), 7);
    // A look-alike host is ordinary remote content.
    SecurityContext* lookalike = registry().contextForUrl("https://settings-manager.invalid.example/a.swf", 10, true);
    EXPECT_FALSE(lookalike->isSettingsManagerContent());
    SecurityContext* local = registry().contextForUrl("file:///kid/a.swf", 10, true);
    EXPECT_TRUE(pages->canAccess(lookalike));
    EXPECT_TRUE(pages->canAccess(local));
    EXPECT_FALSE(lookalike->canAccess(pages, ViolationReport::Yes));
    ASSERT_EQ(registry().violations().size(), 1u);
    EXPECT_EQ(registry().violations()[0].code, kViolationSettingsManager);
    EXPECT_EQ(registry().violations()[0].first, "https://settings-manager.invalid.example/a.swf");
  });
}

TEST_F(SecurityContextPlayerTest, TheApplicationsOwnFilesAreApplicationContent) {
  entered([&] {
    registry().setApplicationRootUrl("file:///opt/sums/");
    SecurityContext* worker = registry().contextForUrl("file:///opt/sums/workers/vecl.swf", 30, true);
    EXPECT_EQ(worker->url(), "app:/workers/vecl.swf");
    EXPECT_STREQ(worker->sandboxTypeName(), "application");
    EXPECT_EQ(registry().contextForUrl("app:/workers/vecl.swf", 30, true), worker);
    // Beside the folder, and in the data root, content stays local.
    EXPECT_STREQ(registry().contextForUrl("file:///opt/sumsother/a.swf", 30, true)->sandboxTypeName(),
                 "localWithFile");
    EXPECT_STREQ(registry().contextForUrl("app-storage:/saved.swf", 30, true)->sandboxTypeName(), "localWithFile");
    EXPECT_STREQ(registry().contextForUrl("app-storage:/saved.swf", 30, true, true, true)->sandboxTypeName(),
                 "localWithNetwork");
    // Local content below the folder's URL reaches the application sandbox.
    SecurityContext* app = registry().contextForUrl("app:/main.swf", 30, true);
    SecurityContext* below = registry().contextForUrl("file:///kid/a.swf", 30, true);
    EXPECT_FALSE(below->canAccess(app));
    SecurityContext byHand("file:///opt/sums/tool.swf", 30, true, below->exactRecord());
    byHand.registry = &registry();
    EXPECT_TRUE(byHand.canAccess(app));
  });
}

// The local-security switch at 0 trusts every local file of every version
// (app-storage content too); the first sandbox choice, of any URL, locks
// it, so that no later change takes effect.
TEST(SecurityLocalTrustTest, TheLocalSecuritySwitchLocksAtTheFirstSandboxChoice) {
  {
    PlayerWorld world;
    test::inPlayer(world.player(), [&] {
      SecurityContextRegistry& r = world.player().securityRegistry();
      PlayerGlobals& globals = world.globals;
      ASSERT_FALSE(globals.isLocalSecurityLocked());
      ASSERT_TRUE(globals.setLocalSecurity(0));
      EXPECT_STREQ(r.contextForUrl("http://a.test/a.swf", 10, true)->sandboxTypeName(), "remote");
      EXPECT_TRUE(globals.isLocalSecurityLocked());
      EXPECT_FALSE(globals.setLocalSecurity(1));
      EXPECT_STREQ(r.contextForUrl("file:///kid/a.swf", 10, true)->sandboxTypeName(), "localTrusted");
      EXPECT_STREQ(r.contextForUrl("file:///kid/b.swf", 6, false, true)->sandboxTypeName(), "localTrusted");
      EXPECT_STREQ(r.contextForUrl("app-storage:/a.swf", 30, true, true)->sandboxTypeName(), "localTrusted");
    });
  }
  // Enforced (the default), the same files keep to their local sandboxes.
  PlayerWorld enforced;
  test::inPlayer(enforced.player(), [&] {
    SecurityContextRegistry& r = enforced.player().securityRegistry();
    EXPECT_STREQ(r.contextForUrl("file:///kid/a.swf", 10, true)->sandboxTypeName(), "localWithFile");
    EXPECT_FALSE(enforced.globals.setLocalSecurity(0));
    EXPECT_STREQ(r.contextForUrl("file:///kid/b.swf", 6, false, true)->sandboxTypeName(), "localWithNetwork");
  });
}

// Local content is trusted in a trusted location, by the legacy
// local-trust value (content up to SWF 7 only), or while the player trusts
// all local content; otherwise it stays in its local sandbox.
TEST(SecurityLocalTrustTest, LocalContentIsTrustedByLocationLegacyValueOrThePlayersSwitch) {
  struct Row {
    const char* url;
    int32_t version;
    int32_t legacyLocalTrust;
    bool trustAll;
    const char* kind;
  } rows[] = {
      {"file:///srv/trusted/a.swf", 10, 0, false, "localTrusted"},
      {"file:///srv/trusted/deeper/a.swf", 10, 0, false, "localTrusted"},
      {"file:///srv/trustedness/a.swf", 10, 0, false, "localWithFile"},
      {"file:///kid/a.swf", 6, 3, false, "localTrusted"},
      {"file:///kid/a.swf", 7, 3, false, "localTrusted"},
      {"file:///kid/a.swf", 8, 3, false, "localWithFile"},
      {"file:///kid/a.swf", 6, 1, false, "localWithFile"},
      {"file:///kid/a.swf", 10, 0, true, "localTrusted"},
      {"app-storage:/a.swf", 10, 0, true, "localWithFile"},  // not a file URL
      {"http://a.test/a.swf", 10, 0, true, "remote"},
  };
  for (const Row& row : rows) {
    PlayerWorld fresh;
    fresh.globals.adminTrustedPaths = {"/srv/trusted"};
    fresh.globals.legacyLocalTrust = row.legacyLocalTrust;
    test::inPlayer(fresh.player(), [&] {
      SecurityContextRegistry& r = fresh.player().securityRegistry();
      r.trustAllLocalContent = row.trustAll;
      EXPECT_EQ(r.isTrustedLocalUrl(row.url), row.trustAll || std::string(row.url).find("/trusted/") != std::string::npos)
          << row.url;
      EXPECT_STREQ(r.contextForUrl(row.url, row.version, row.version > 8)->sandboxTypeName(), row.kind)
          << row.url << " SWF " << row.version << " legacy " << row.legacyLocalTrust;
    });
  }
}

// The default context of a URL is its SWF 5 content's: found when made
// before, else made as local content with file access.
TEST_F(SecurityContextPlayerTest, TheDefaultContextIsThatOfSwf5Content) {
  entered([&] {
    SecurityContext* made = registry().defaultContextForUrl("file:///kid/a.swf");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->swfVersion(), 5);
    EXPECT_FALSE(made->isActionScript3());
    EXPECT_STREQ(made->sandboxTypeName(), "localWithFile");
    EXPECT_EQ(registry().defaultContextForUrl("file:///kid/a.swf"), made);
    SecurityContext* old = registry().contextForUrl("http://a.test/old.swf", 5, false);
    EXPECT_EQ(registry().defaultContextForUrl("http://a.test/old.swf"), old);
    EXPECT_NE(registry().defaultContextForUrl("http://a.test/new.swf"), nullptr);
  });
}

// Content loaded into a requested security domain shares a context and a
// record only with content loaded on behalf of the same content; a load on
// behalf of nobody, and an isolated domain, share nothing.
TEST_F(SecurityContextPlayerTest, RequestedDomainsAreSharedOnlyOnBehalfOfTheSameContent) {
  entered([&] {
    const std::string lib = "http://b.test/lib.swf";
    SecurityContext* plain = registry().contextForUrl("http://b.test/main.swf", 10, true);
    SecurityContext* a = registry().contextForUrl("http://a.test/main.swf", 10, true);
    SecurityContext* c = registry().contextForUrl("http://c.test/main.swf", 10, true);
    auto onBehalfOf = [](SecurityContext* loader) {
      ContextRequest request;
      request.hasRequestedDomain = true;
      request.loaderDomainContext = loader;
      return request;
    };
    SecurityContext* forA = registry().contextForUrl(lib, 10, true, false, false, onBehalfOf(a));
    ASSERT_NE(forA, nullptr);
    EXPECT_EQ(forA->loaderDomainContext(), a);
    EXPECT_NE(forA->exactRecord(), plain->exactRecord());
    EXPECT_EQ(forA->exactRecord()->loaderDomainContext, a);
    EXPECT_EQ(registry().loaderDomainContextOf(forA->exactRecord()), a);
    EXPECT_EQ(registry().contextForUrl(lib, 10, true, false, false, onBehalfOf(a)), forA);
    // On behalf of other content: the search passes forA by, the record search its record.
    SecurityContext* forC = registry().contextForUrl(lib, 10, true, false, false, onBehalfOf(c));
    EXPECT_NE(forC, forA);
    EXPECT_NE(forC->exactRecord(), forA->exactRecord());
    EXPECT_NE(forC->exactRecord(), plain->exactRecord());
    // The loader's own new load on behalf of a finds a's record again.
    SecurityContext* again = registry().contextForUrl(lib, 10, true, false, true, onBehalfOf(a));
    EXPECT_NE(again, forA);
    EXPECT_EQ(again->exactRecord(), forA->exactRecord());
    // A requested domain on behalf of nobody gets a record of its own each time.
    SecurityContext* nobody1 = registry().contextForUrl(lib, 10, true, false, true, onBehalfOf(nullptr));
    SecurityContext* nobody2 = registry().contextForUrl(lib, 10, true, false, true, onBehalfOf(nullptr));
    EXPECT_NE(nobody1->exactRecord(), nobody2->exactRecord());
    EXPECT_EQ(registry().loaderDomainContextOf(nobody1->exactRecord()), nullptr);
    // An isolated domain: a record no later lookup finds, with no policy even for local content.
    ContextRequest isolated;
    isolated.isolatedDomain = true;
    const size_t records = registry().recordCount();
    SecurityContext* alone = registry().contextForUrl("file:///kid/a.swf", 10, true, false, true, isolated);
    EXPECT_EQ(alone->sandboxPolicy(), nullptr);
    EXPECT_STREQ(alone->sandboxTypeName(), "localWithFile");
    SecurityContext* local = registry().contextForUrl("file:///kid/b.swf", 10, true);
    EXPECT_NE(local->exactRecord(), alone->exactRecord());
    EXPECT_NE(local->sandboxPolicy(), nullptr);
    EXPECT_EQ(registry().recordCount(), records + 1) << "the isolated record is not listed";
  });
}

// A record marked by no load is still known by the first older-layer
// context judged by it that was loaded on behalf of other content.
TEST_F(SecurityContextPlayerTest, ARecordsLoaderDomainContextComesFromItsOlderLayerContent) {
  entered([&] {
    SecurityContext* loader = registry().contextForUrl("http://a.test/main.swf", 10, true);
    SecurityContext* as3 = registry().contextForUrl("http://b.test/x.swf", 10, true);
    SecurityContext* old = registry().contextForUrl("http://b.test/y.swf", 8, false);
    PlayerDomainRecord* record = old->exactRecord();
    ASSERT_EQ(as3->exactRecord(), record);
    EXPECT_EQ(registry().loaderDomainContextOf(record), nullptr);
    as3->setLoaderDomainContext(loader);
    EXPECT_EQ(registry().loaderDomainContextOf(record), nullptr) << "ActionScript 3 content does not count";
    old->setLoaderDomainContext(loader);
    EXPECT_EQ(registry().loaderDomainContextOf(record), loader);
  });
}

TEST_F(SecurityContextPlayerTest, TheHostPagesPlaceholderBecomesItsContent) {
  entered([&] {
    SecurityContext* page = registry().hostPageContext("http://example.test/page.swf");
    EXPECT_TRUE(page->placeholder);
    EXPECT_EQ(registry().hostPageContext("http://example.test/page.swf"), page);
    SecurityContext* content = registry().contextForUrl("http://example.test/page.swf", 10, true);
    EXPECT_EQ(content, page);
    EXPECT_FALSE(page->placeholder);
    EXPECT_EQ(page->swfVersion(), 10);
    EXPECT_TRUE(page->isActionScript3());
    EXPECT_TRUE(page->exactSettings());
  });
}

// A host whose synchronous check allows same-domain reads and decides
// nothing else (no policy files).
class SameDomainOnly final : public RequestHost {
 public:
  bool isShutDown() const override { return false; }
  bool isContentAborted() const override { return false; }
  void sendDebuggerNotice(const char*, const char*) override {}
  RequestPolicyDecider* policyDecider() override { return nullptr; }
};

TEST_F(SecurityContextPlayerTest, ContentMadeOnDemandIsJudgedByItsUrl) {
  entered([&] {
    SecurityContext* loaded = registry().contextForUrl("http://media.test/a.swf", 10, true);
    EXPECT_EQ(registry().contextForLoadedUrl("http://media.test/a.swf", 0), loaded);
    SecurityContext* picture = registry().contextForLoadedUrl("http://media.test/p.png", 0);
    SecurityContext* stranger = registry().contextForLoadedUrl("http://elsewhere.test/p.png", 0);
    SecurityContext* file = registry().contextForLoadedUrl("file:///kid/p.png", 0);
    ASSERT_TRUE(picture && stranger && file);
    EXPECT_TRUE(picture->madeOnDemand);
    EXPECT_EQ(picture->swfVersion(), 5);
    EXPECT_FALSE(loaded->madeOnDemand);

    SecurityContext* asker = registry().contextForUrl("http://media.test/main.swf", 10, true);
    SecurityContext* localNet = registry().contextForUrl("file:///kid/net.swf", 10, true, true);
    SameDomainOnly host;
    const struct {
      SecurityContext* from;
      SecurityContext* to;
      int32_t code;
    } rows[] = {
        {asker, loaded, kAccessAllowed},             // same domain, by the script rules
        {asker, picture, kAccessAllowed},            // the network check of its URL: same domain
        {asker, stranger, kAccessDeniedNetwork},     // no policy file can grant here
        {localNet, file, kAccessDeniedLocalWithNetwork},
        {localNet, nullptr, kAccessDenied},
    };
    for (const auto& r : rows) EXPECT_EQ(r.from->accessCode(r.to, &host), r.code) << (r.to ? r.to->url() : "null");
    // Scripting a made-on-demand context is no script access to guard.
    EXPECT_TRUE(asker->canAccess(stranger));
    // Without a host the network verdict is a refusal.
    EXPECT_EQ(asker->accessCode(stranger), kAccessDeniedNetwork);
  });
}

TEST_F(SecurityContextPlayerTest, AFixedCodeOverridesEveryRule) {
  entered([&] {
    SecurityContext* a = registry().contextForUrl("http://a.test/one.swf", 10, true);
    SecurityContext* a2 = registry().contextForUrl("http://a.test/two.swf", 10, true);
    SecurityContext* b = registry().contextForUrl("http://b.test/one.swf", 10, true);
    EXPECT_FALSE(a->canAccess(b));
    b->fixedAccessCode = kAccessAllowed;
    EXPECT_TRUE(a->canAccess(b));
    EXPECT_EQ(a->accessCode(b), kAccessAllowed);
    a2->fixedAccessCode = kAccessDeniedNetwork;
    EXPECT_FALSE(a->canAccess(a2));
    EXPECT_EQ(a->accessCode(a2), kAccessDeniedNetwork);
  });
}

TEST_F(SecurityContextPlayerTest, ContentFromBytesIsJudgedByItsParent) {
  entered([&] {
    SecurityContext* parent = registry().contextForUrl("http://a.test/main.swf", 10, true);
    SecurityContext* first = registry().dynamicContext(parent, false, true);
    SecurityContext* second = registry().dynamicContext(first, true, true);
    SecurityContext* third = registry().dynamicContext(parent, false, false);
    EXPECT_EQ(first->url(), "http://a.test/main.swf/[[DYNAMIC]]/1");
    EXPECT_EQ(second->url(), "http://a.test/main.swf/[[DYNAMIC]]/1/[[DYNAMIC]]/2");
    EXPECT_EQ(third->url(), "http://a.test/main.swf/[[DYNAMIC]]/3");
    EXPECT_EQ(second->effectiveUrl(), "http://a.test/main.swf");
    EXPECT_EQ(first->exactRecord(), parent->exactRecord());
    EXPECT_TRUE(parent->canAccess(first));
    // A clone shares the records and is never found by its URL.
    SecurityContext* clone = registry().cloneContext(parent);
    EXPECT_TRUE(clone->isClone);
    EXPECT_EQ(clone->exactRecord(), parent->exactRecord());
    EXPECT_EQ(registry().contextForUrl("http://a.test/main.swf", 10, true), parent);
  });
}

TEST_F(SecurityContextPlayerTest, RefusedScriptAccessIsReportedWithItsCode) {
  entered([&] {
    SecurityContext* remote = registry().contextForUrl("http://a.test/one.swf", 10, true);
    SecurityContext* local = registry().contextForUrl("file:///kid/a.swf", 10, true);
    local->addAllowAnyEntry(false);
    EXPECT_FALSE(remote->canAccess(local, ViolationReport::Yes));  // not reported: trace off
    EXPECT_TRUE(registry().violations().empty());
    registry().traceViolations = true;
    // Remote content passes the record check through the any entry and is
    // still refused local content with file access: reported with the
    // roles swapped.
    EXPECT_FALSE(remote->canAccess(local, ViolationReport::Yes));
    EXPECT_FALSE(local->canAccess(remote, ViolationReport::Yes));
    ASSERT_EQ(registry().violations().size(), 2u);
    EXPECT_EQ(registry().violations()[0].code, kViolationDenied);
    EXPECT_EQ(registry().violations()[0].first, "file:///kid/a.swf");
    EXPECT_EQ(registry().violations()[0].second, "http://a.test/one.swf");
    EXPECT_EQ(registry().violations()[1].first, "file:///kid/a.swf");
  });
}

// The player's navigation check is the security layer's, with the player's
// networking mode and user-action trust.
TEST_F(SecurityContextPlayerTest, ThePlayersNavigationCheckIsTheSecurityLayers) {
  entered([&] {
    SecurityContext* remote = registry().contextForUrl("http://a.test/one.swf", 10, true);
    SecurityContext* local = registry().contextForUrl("file:///kid/a.swf", 10, true);
    const struct {
      SecurityContext* context;
      const char* url;
      int32_t kind;
      bool userAction;
      int32_t code;
    } rows[] = {
        {remote, "http://b.test:25/", kNavigateData, false, kNavigationBadPort},
        {remote, "ftp://b.test:21/", kNavigateData, false, kNavigationOk},
        {remote, "javascript:alert(1)", kNavigateData, false, kNavigationScriptUrl},
        {remote, "file:///etc/x.txt", kNavigateData, false, kNavigationNetworkToLocal},
        {remote, "1http://b.test/", kNavigateData, false, kNavigationBadScheme},
        {remote, "http://b.test/", kNavigatePage, true, kNavigationNeedsUserAction},
        {local, "telnet://b.test", kNavigateData, false, kNavigationLocalToNetwork},
        {local, "http://b.test/", kNavigateData, false, kNavigationLocalToNetwork},
        {local, "file:///kid/b.txt", kNavigateData, false, kNavigationOk},
        {nullptr, "http://b.test/", kNavigateData, false, 2},
    };
    for (const auto& r : rows)
      EXPECT_EQ(player().checkNavigation(r.url, r.context, r.kind, r.userAction), r.code) << r.url;
    player().enterUserInput();
    EXPECT_EQ(player().checkNavigation("http://b.test/", remote, kNavigatePage, true), kNavigationOk);
    player().leaveUserInput();
    player().setAllowNetworkingMode(2);
    EXPECT_EQ(player().checkNavigation("http://b.test/", remote, kNavigateData, false), kNavigationNetworkingOff);
  });
}

// A platform whose console texts show their number and arguments.
class NumberedTexts final : public HeadlessPlatform {
 public:
  std::string localizedText(int32_t id) override {
    if (id == 57 || id == 58 || id == 59) return "[" + std::to_string(id) + "] ";
    return id == 93 ? "reason %s for %s" : id == 88 ? "denied %2 <- %1" : "text " + std::to_string(id);
  }
};

// Without the networking layer's transport a request that needs a policy
// file is refused in the next frame, and the log says why: the platform's
// texts, their placeholders filled, in policyfiles.txt, which the player's
// first line starts afresh.
TEST_F(SecurityContextPlayerTest, ThePlayersPolicyFilesAreServicedEachFrame) {
  entered([&] {
    player().setPlatform(std::make_unique<NumberedTexts>());
    const std::string folder = testing::TempDir();
    test::LogFolder logs(folder);
    PlayerGlobals* globals = player().globals();
    ASSERT_NE(globals, nullptr);
    SettingsFileSystem* saved = globals->fileSystem;
    globals->fileSystem = &logs;
    globals->config.policyFileLog = true;
    std::ofstream(folder + "/policyfiles.txt") << "an older session\n";
    SecurityContext* remote = registry().contextForUrl("http://a.test/one.swf", 10, true);
    int verdict = -1;
    NetworkRequest::checkUrlAccess(new NetworkRequest(&player().networkChecks(), remote,
                                                      [&](NetworkRequest*, bool ok) { verdict = ok; },
                                                      "http://a.test/one.swf", "http://b.test/data.xml",
                                                      "http://a.test/one.swf", "http://b.test/data.xml",
                                                      NetworkRequest::packFlags(DomainMatch::Exact, true, false)));
    EXPECT_EQ(verdict, -1);
    player().processFrame();
    EXPECT_EQ(verdict, 0);
    std::ifstream in(folder + "/policyfiles.txt");
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written,
              "[57] reason http://b.test/data.xml for http://a.test/one.swf\n"
              "[58] text 55\n"
              "[59] denied http://a.test/one.swf <- http://b.test/data.xml\n");
    std::remove((folder + "/policyfiles.txt").c_str());
    globals->config.policyFileLog = false;
    globals->fileSystem = saved;
    player().setPlatform(nullptr);
  });
}

// The notices' rules: kind 0 only to the policy log, the others to the
// trace while error reporting is on, nothing where the text is empty.
TEST_F(SecurityContextPlayerTest, SecurityNoticesAreThePlatformsTexts) {
  entered([&] {
    PlayerGlobals* globals = player().globals();
    ASSERT_NE(globals, nullptr);
    const bool reporting = globals->config.errorReportingEnable;
    globals->config.errorReportingEnable = true;
    // The base platform has no texts: nothing is written.
    EXPECT_EQ(player().logSecurityMessage(2, 88, PolicyLog::No, {"a", "b"}), "");
    player().setPlatform(std::make_unique<NumberedTexts>());
    EXPECT_EQ(player().logSecurityMessage(2, 88, PolicyLog::No, {"a", "b"}), "[58] denied b <- a\n");
    EXPECT_EQ(player().logSecurityMessage(0, 93, PolicyLog::No, {"x"}), "") << "information goes to the file alone";
    EXPECT_EQ(player().logSecurityMessage(1, 93, PolicyLog::Yes, {"x"}), "") << "a kind without a header";
    // An argument that holds a placeholder stays text.
    EXPECT_EQ(player().localizedText(93, {"%s%n", "y"}), "reason %s%n for y");
    globals->config.errorReportingEnable = reporting;
    player().setPlatform(nullptr);
  });
}

// The player's host questions: no host page on this device, the embedding's modes.
TEST_F(SecurityContextPlayerTest, ThePlayerAnswersForItsHostPage) {
  entered([&] {
    registry().traceViolations = true;
    SecurityContext* local = registry().contextForUrl("file:///kid/a.swf", 10, true);
    SecurityContext* remote = registry().contextForUrl("http://a.test/one.swf", 10, true);
    SecurityContext* page = nullptr;
    EXPECT_EQ(player().hostPageSecurityContext(&page, true), 1);
    EXPECT_EQ(page, nullptr);
    EXPECT_TRUE(player().mayScriptHost(local, true));
    EXPECT_FALSE(player().mayScriptHost(local, false));
    ASSERT_EQ(registry().violations().size(), 1u);
    EXPECT_EQ(registry().violations()[0].second, "<unknown>");
    EXPECT_TRUE(player().mayScriptHost(remote, false));
    player().setAllowScriptAccessMode(kScriptAccessNever);
    EXPECT_FALSE(player().mayScriptHost(remote, true));
    player().setAllowScriptAccessMode(kScriptAccessUnset);
    EXPECT_TRUE(player().mayNavigateTo("mailto:kid@a.test", remote, 1));
    EXPECT_FALSE(player().mayNavigateTo("http://b.test/", remote, 0));
    EXPECT_FALSE(player().mayNavigateTo("http://b.test/", local, 1));
  });
}

}  // namespace
}  // namespace qz
