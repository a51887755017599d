// Whether content may script its host page and navigate: the embedding's
// settings, the sandbox kinds of content and page, a page of the same
// origin, and this device's answer that there is no host page.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "security/HostAccess.h"
#include "security/SecurityContext.h"

namespace qz {
namespace {

// Answers each query with the one URL it was built with and ignores the bool argument, so a test
// decides what the page is simply by making another instance.
class FixedPage final : public HostPageSource {
 public:
  explicit FixedPage(std::string url) : url_(std::move(url)) {}
  int32_t hostPageUrl(bool, std::string* url) override {
    *url = url_;
    return 0;
  }

 private:
  std::string url_;
};

// No page is set until a test calls page(), so a test that never calls it runs the rules for an
// embedding without a host page.
class HostAccessTest : public testing::Test {
 protected:
  // The tests count the entries of registry.violations(), so tracing has to be on before the first
  // check.
  HostAccessTest() { registry.traceViolations = true; }
  // `network` separates two kinds of local content: below, file content made with true may reach
  // https URLs, while file content made with false may not reach http ones.
  SecurityContext* content(const char* url, bool network = false) { return registry.contextForUrl(url, 10, true, network); }
  // The host page at `url`, of `kind`.
  void page(const char* url, SandboxKind kind) {
    source = std::make_unique<FixedPage>(url);
    // The embedding holds a plain pointer, and the assignment above has just freed any earlier
    // page. The pointer must therefore be renewed before the next check.
    embedding.page = source.get();
    SecurityContext* p = registry.hostPageContext(url);
    // The kind is forced through the record instead of being left to the URL, which lets two file:
    // pages be LocalTrusted in one step and LocalWithFile in the next.
    p->setRecords(registry.findOrCreateRecord(originOfUrl(url), kind), nullptr);
  }
  SecurityContextRegistry registry{nullptr};
  HostEmbedding embedding;
  std::unique_ptr<FixedPage> source;
};

TEST_F(HostAccessTest, WithoutAHostPageLocalFileContentMayNotNavigate) {
  SecurityContext* local = content("file:///kid/a.swf");
  EXPECT_TRUE(mayScriptHost(registry, embedding, local, true));
  // The last argument is true for a script call and false for a navigation. With no page, local
  // content may do the first but not the second, and only the refusal adds a violation.
  EXPECT_FALSE(mayScriptHost(registry, embedding, local, false));
  ASSERT_EQ(registry.violations().size(), 1u);
  EXPECT_EQ(registry.violations()[0].second, "<unknown>");
  EXPECT_TRUE(mayScriptHost(registry, embedding, content("http://a.test/m.swf"), false));
  EXPECT_TRUE(mayScriptHost(registry, embedding, content("app:/main.swf"), false));
  EXPECT_FALSE(mayScriptHost(registry, embedding, nullptr, true));
  embedding.allowNetworking = 1;
  EXPECT_FALSE(mayScriptHost(registry, embedding, content("http://a.test/m.swf"), true));
  EXPECT_TRUE(mayScriptHost(registry, embedding, content("app:/main.swf"), true)) << "before the networking switch";
}

TEST_F(HostAccessTest, TheTableOfContentAndPageKinds) {
  SecurityContext* local = content("file:///kid/a.swf");
  page("file:///pages/index.html", SandboxKind::LocalTrusted);
  embedding.allowScriptAccess = kScriptAccessAlways;
  EXPECT_TRUE(mayScriptHost(registry, embedding, local, false));
  embedding.allowScriptAccess = kScriptAccessUnset;
  EXPECT_FALSE(mayScriptHost(registry, embedding, local, false));
  // The registry is new for each test, so an empty list shows that neither check above reported
  // anything.
  EXPECT_TRUE(registry.violations().empty()) << "refused silently";
  // A local page of local-with-file content: refused and reported.
  page("file:///pages/other.html", SandboxKind::LocalWithFile);
  EXPECT_FALSE(mayScriptHost(registry, embedding, content("file:///kid/b.swf"), false));
  EXPECT_EQ(registry.violations().size(), 1u);
  // Script calls compare the kinds.
  EXPECT_TRUE(mayScriptHost(registry, embedding, content("file:///kid/c.swf"), true));
  // Never wins over matching kinds: the same content and page were accepted one step earlier.
  embedding.allowScriptAccess = kScriptAccessNever;
  EXPECT_FALSE(mayScriptHost(registry, embedding, content("file:///kid/c.swf"), true));
}

TEST_F(HostAccessTest, RemoteContentOnARemotePage) {
  page("https://site.test/index.html", SandboxKind::Remote);
  EXPECT_FALSE(mayScriptHost(registry, embedding, content("http://site.test/m.swf"), true)) << "http content, https page";
  EXPECT_TRUE(mayScriptHost(registry, embedding, content("https://site.test/m.swf"), true));
  // With the setting unset, the origins must match, so another host is refused even though both
  // sides are https. Always lifts that below.
  EXPECT_FALSE(mayScriptHost(registry, embedding, content("https://other.test/m.swf"), true));
  embedding.allowScriptAccess = kScriptAccessAlways;
  EXPECT_TRUE(mayScriptHost(registry, embedding, content("https://other.test/m.swf"), true));
  EXPECT_STREQ(allowScriptAccessName(kScriptAccessSameDomain), "sameDomain");
}

TEST_F(HostAccessTest, NavigationFollowsTheKindsPrefixes) {
  SecurityContext* remote = content("http://a.test/m.swf");
  SecurityContext* local = content("file:///kid/a.swf");
  SecurityContext* net = content("file:///kid/n.swf", true);
  SecurityContext* app = content("app:/main.swf");
  const struct {
    const char* url;
    SecurityContext* context;
    int32_t index;
    bool allowed;
  } rows[] = {
      {"http://b.test/", remote, 0, false},  {"http://b.test/", remote, 1, true},
      {"mailto:kid@b.test", local, 1, true}, {"http://b.test/", local, 1, false},
      {"file:///kid/x", local, 1, true},     {"file:x", local, 1, false},
      {"file:x", net, 1, true},              {"file:x", remote, 1, false},
      {"javascript:x", app, 0, true},        {"https://b.test/", net, 1, true},
  };
  for (const auto& r : rows) EXPECT_EQ(mayNavigateTo(r.url, r.context, r.index), r.allowed) << r.url;
}

}  // namespace
}  // namespace qz
