// The registry's import contexts (content loaded into its loader's security
// domain), the remote record of a host, and the once-only local-trust notice
// with the sandbox-violation log.
#include <string>

#include <gtest/gtest.h>

#include "security/SecurityContext.h"
#include "security/UrlRecord.h"

namespace qz {
namespace {

class RegistryContextsTest : public testing::Test {
 protected:
  SecurityContextRegistry registry{nullptr};
};

TEST_F(RegistryContextsTest, AnImportContextSharesItsLoadersRecordAndIsJudgedByTheLoadedUrl) {
  struct Row {
    const char* loader;
    const char* loaded;
    const char* url;  // null: no import context
  } rows[] = {
      {"http://a.example/main.swf", "http://b.example/lib/x.swf", "http://a.example/[[IMPORT]]/b.example/lib/x.swf"},
      {"https://a.example:8443/m/main.swf", "http://b.example/x.swf",
       "https://a.example:8443/[[IMPORT]]/b.example/x.swf"},
      // No host followed by a path on the loader's side, or no scheme on the loaded side.
      {"http://a.example", "http://b.example/x.swf", nullptr},
      {"http://a.example/main.swf", "b.example/x.swf", nullptr},
      {"http://a.example/main.swf", "x:/y", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.loader) + " + " + row.loaded);
    SecurityContext* loader = registry.contextForUrl(row.loader, 10, true);
    ASSERT_NE(loader, nullptr);
    SecurityContext* imported = registry.importContext(loader, row.loaded, false);
    if (!row.url) {
      EXPECT_EQ(imported, nullptr);
      continue;
    }
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->url(), row.url);
    EXPECT_EQ(imported->exactRecord(), loader->exactRecord());
    EXPECT_TRUE(imported->usesOverrideUrl);
    EXPECT_EQ(imported->overrideUrl(), row.loaded);
    // The same import again is the same context.
    EXPECT_EQ(registry.importContext(loader, row.loaded, true), imported);
    // Content made from bytes by the imported content is judged by the
    // loaded URL too; its root record is the import context's own URL.
    SecurityContext* fromBytes = registry.dynamicContext(imported, false, true);
    const UrlRecord loaded(row.loaded);
    EXPECT_STREQ(imported->effectiveUrlText(), loaded.url.text());
    EXPECT_STREQ(fromBytes->effectiveUrlText(), loaded.url.text());
    EXPECT_EQ(fromBytes->effectiveUrlRecord().hostName, loaded.hostName);
    EXPECT_STREQ(fromBytes->rootUrlRecord().url.text(), imported->urlRecord().url.text());
    EXPECT_STREQ(loader->rootUrlRecord().url.text(), loader->effectiveUrlText());
  }
}

// Scripting the root content: ActionScript 3 content by the script rules,
// content of the older layer as well but never into an ActionScript 3 root.
TEST_F(RegistryContextsTest, TheRootContentIsReachedByItsOwnDomainAndOldContentNeverReachesAnAs3Root) {
  struct Row {
    const char* root;
    bool rootAs3;
    const char* content;
    int32_t version;
    bool as3;
    bool access;
    bool legacyAccess;
  } rows[] = {
      {"http://a.example/root.swf", true, "http://a.example/child.swf", 10, true, true, true},
      {"http://a.example/root.swf", true, "http://a.example/old.swf", 8, false, true, false},
      {"http://a.example/root.swf", true, "http://b.example/child.swf", 10, true, false, false},
      {"http://a.example/root.swf", false, "http://a.example/old.swf", 8, false, true, true},
      // Before SWF 9 on both sides, the older layer reaches across domains.
      {"http://a.example/root.swf", false, "http://b.example/old.swf", 8, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.root) + " <- " + row.content);
    SecurityContextRegistry fresh{nullptr};
    SecurityContext* root = fresh.contextForUrl(row.root, row.rootAs3 ? 10 : 8, row.rootAs3);
    SecurityContext* content = fresh.contextForUrl(row.content, row.version, row.as3);
    EXPECT_FALSE(content->canLegacyAccessRootContent()) << "no root yet";
    fresh.setRootContext(root);
    EXPECT_EQ(content->canAccessRootContent(), row.access);
    EXPECT_EQ(content->canLegacyAccessRootContent(), row.legacyAccess);
  }
}

TEST_F(RegistryContextsTest, ARemoteRecordIsTheExactRecordOfTheHost) {
  PlayerDomainRecord* byHost = registry.remoteRecordForHost("B.Example");
  ASSERT_NE(byHost, nullptr);
  EXPECT_EQ(byHost->kind(), SandboxKind::Remote);
  EXPECT_TRUE(byHost->isExact());
  EXPECT_EQ(byHost->url(), "http://B.Example");
  // A URL names its host's record; content of the host files under it.
  EXPECT_EQ(registry.remoteRecordForHost("http://b.example/x/y.xml"), byHost);
  EXPECT_EQ(registry.contextForUrl("http://b.example/m.swf", 10, true)->exactRecord(), byHost);
  EXPECT_NE(registry.remoteRecordForHost("c.example"), byHost);
  // Local and application texts name no remote host.
  EXPECT_EQ(registry.remoteRecordForHost("file:///tmp/x.swf"), nullptr);
  EXPECT_EQ(registry.remoteRecordForHost("app:/main.swf"), nullptr);
}

TEST_F(RegistryContextsTest, TheLocalTrustNoticeComesOnceAndViolationsAreLoggedOnlyWhileTraced) {
  SecurityContext* local = registry.contextForUrl("file:///home/child/game.swf", 10, true);
  SecurityContext* remote = registry.contextForUrl("http://b.example/m.swf", 10, true);
  registry.logSandboxViolation("file:///a.swf", "b.example", true, 10);
  EXPECT_TRUE(registry.loggedViolations().empty());
  registry.traceViolations = true;
  registry.noteLocalAccessDenied(local, remote);
  EXPECT_TRUE(registry.localTrustOffered());
  ASSERT_EQ(registry.loggedViolations().size(), 1u);
  EXPECT_EQ(registry.loggedViolations()[0].accessor, "file:///home/child/game.swf");
  EXPECT_EQ(registry.loggedViolations()[0].accessed, "b.example");
  EXPECT_FALSE(registry.loggedViolations()[0].local);
  registry.noteLocalAccessDenied(local, remote);
  EXPECT_EQ(registry.loggedViolations().size(), 1u) << "once a registry";
}

}  // namespace
}  // namespace qz
