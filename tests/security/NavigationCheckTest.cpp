// Whether content may contact a URL at all: the scheme scan, blocked ports,
// script URLs, networking switched off, and the sandbox rules per kind.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "security/SecurityContext.h"
#include "security/NavigationCheck.h"
#include "security/UrlRecord.h"

namespace qz {
namespace {

// Stands in for the player: the public fields set its answers, and notices and trust offers are
// kept in call order for the tests to compare.
class Host final : public NavigationHost {
 public:
  int32_t allowNetworkingMode() const override { return networking; }
  bool isUserActionTrusted(SecurityContext*) const override { return userAction; }
  void sendNotice(const char* url, const char*, int32_t message) override {
    notices.push_back(std::string(url) + "#" + std::to_string(message));
  }
  void offerLocalTrust(SecurityContext*, const char* host) override { offers.push_back(host); }
  bool beginsWithVolumeName(const char* url) const override { return std::string(url).rfind("Work_Disk", 0) == 0; }
  // At 0 networking is not restricted, which the Codes table relies on for all its rows.
  int32_t networking = 0;
  bool userAction = false;
  std::vector<std::string> notices;
  std::vector<std::string> offers;
};

class NavigationCheckTest : public testing::Test {
 protected:
  SecurityContext* context(const char* url, SandboxKind kind) {
    contexts_.push_back(std::make_unique<SecurityContext>(url, 10, true, registry_.findOrCreateRecord(originOfUrl(url), kind)));
    return contexts_.back().get();
  }
  Host host_;
  SecurityContextRegistry registry_{nullptr};
  // Owns the contexts made here; the pointers handed out stay valid as the vector grows because
  // only the unique_ptrs move. Declared after the registry, so the contexts go before the registry
  // that supplied their records.
  std::vector<std::unique_ptr<SecurityContext>> contexts_;
};

TEST_F(NavigationCheckTest, Codes) {
  using K = SandboxKind;
  // Rows that differ in one column show which input decides. Port 25 is refused to remote content
  // over http, but not over rtmp, nor to trusted or application content. Port 21 is refused for
  // http and accepted for ftp. In "h/x:y" the colon comes after a slash, so it ends no scheme and
  // the URL counts as relative.
  struct Row {
    const char* content;
    K kind;
    const char* url;
    // The operation matters most for local-with-network content: it may load file: sounds and
    // content but not file: data. The bare 4 is an operation for which the same file: URL gets no
    // decision instead of a refusal.
    int32_t op;
    // Local-with-file content is refused "b.url" as if it were a network URL, because an internet
    // shortcut can lead to the network; "b.txt" beside it is allowed.
    int32_t code;
  } rows[] = {
      {"http://a.example/m.swf", K::Remote, "javascript:alert(1)", kNavigateData, kNavigationScriptUrl},
      {"http://a.example/m.swf", K::Remote, "javascript:alert(1)", kNavigatePage, kNavigationOk},
      {"http://a.example/m.swf", K::Remote, "1http://h/", kNavigateData, kNavigationBadScheme},
      {"http://a.example/m.swf", K::Remote, "ht~tp://h/", kNavigateData, kNavigationBadScheme},
      {"http://a.example/m.swf", K::Remote, "Work_Disk:x", kNavigateData, kNavigationOk},
      {"http://a.example/m.swf", K::Remote, "h/x:y", kNavigateData, kNavigationOk},
      {"http://a.example/m.swf", K::Remote, "http://h:25/", kNavigateData, kNavigationBadPort},
      {"file:///a/m.swf", K::LocalTrusted, "http://h:25/", kNavigateData, kNavigationOk},
      {"http://a.example/m.swf", K::Remote, "ftp://h:21/", kNavigateData, kNavigationOk},
      {"http://a.example/m.swf", K::Remote, "http://h:21/", kNavigateData, kNavigationBadPort},
      {"http://a.example/m.swf", K::Remote, "rtmp://h:25/", kNavigateData, kNavigationOk},
      {"http://a.example/m.swf", K::Remote, "http://h:8080/", kNavigateData, kNavigationOk},
      {"http://a.example/m.swf", K::Remote, "file:///etc/passwd", kNavigateData, kNavigationNetworkToLocal},
      {"http://a.example/m.swf", K::Remote, "data.xml", kNavigateData, kNavigationOk},
      {"file:///a/m.swf", K::LocalWithFile, "telnet://h", kNavigateData, kNavigationLocalToNetwork},
      {"file:///a/m.swf", K::LocalWithFile, "file:///a/b.url", kNavigateData, kNavigationLocalToNetwork},
      {"file:///a/m.swf", K::LocalWithFile, "file:///a/b.URL?x", kNavigateData, kNavigationLocalToNetwork},
      {"file:///a/m.swf", K::LocalWithFile, "file:///a/b.txt", kNavigateData, kNavigationOk},
      {"file:///a/m.swf", K::LocalWithFile, "b.txt", kNavigateData, kNavigationOk},
      {"file:///a/m.swf", K::LocalWithFile, "http://h/x", kNavigateData, kNavigationLocalToNetwork},
      {"file:///a/m.swf", K::LocalWithNetwork, "file:///a/s.mp3", kNavigateSound, kNavigationOk},
      {"file:///a/m.swf", K::LocalWithNetwork, "file:///a/x.swf", kNavigateContent, kNavigationOk},
      {"file:///a/m.swf", K::LocalWithNetwork, "file:///a/d.xml", kNavigateData, kNavigationNetworkToLocal},
      {"file:///a/m.swf", K::LocalWithNetwork, "file:///a/d.xml", 4, kNavigationNoDecision},
      {"file:///a/m.swf", K::LocalWithNetwork, "http://h/x", kNavigateData, kNavigationOk},
      {"app:/main.swf", K::Application, "http://h:25/", kNavigateData, kNavigationOk},
      {"app:/main.swf", K::Application, "mailto:x@h", kNavigatePage, kNavigationOk},
  };
  for (const Row& row : rows) {
    // The false means that no user action is demanded, so the host's userAction answer can't
    // affect the table.
    EXPECT_EQ(checkNavigation(&host_, row.url, context(row.content, row.kind), row.op, false), row.code)
        << row.content << " -> " << row.url << " op " << row.op;
  }
}

TEST_F(NavigationCheckTest, NoticesSwitchesAndOffers) {
  SecurityContext* remote = context("http://a.example/m.swf", SandboxKind::Remote);
  // Without a URL or a context there is nothing to judge, and the result is "no decision", which
  // callers must keep apart from both permission and refusal.
  EXPECT_EQ(checkNavigation(&host_, nullptr, remote, kNavigateData, false), kNavigationNoDecision);
  EXPECT_EQ(checkNavigation(&host_, "http://h/", nullptr, kNavigateData, false), kNavigationNoDecision);
  // The last argument demands a user action. The same call succeeds once the host reports one.
  EXPECT_EQ(checkNavigation(&host_, "http://h/", remote, kNavigatePage, true), kNavigationNeedsUserAction);
  host_.userAction = true;
  EXPECT_EQ(checkNavigation(&host_, "http://h/", remote, kNavigatePage, true), kNavigationOk);
  host_.networking = 2;
  // Mode 2 stops even a plain http read that is otherwise allowed; mode 1 lets this data request
  // through.
  EXPECT_EQ(checkNavigation(&host_, "http://h/", remote, kNavigateData, false), kNavigationNetworkingOff);
  host_.networking = 1;
  EXPECT_EQ(checkNavigation(&host_, "http://h/", remote, kNavigateData, false), kNavigationOk);
  // Drops whatever the checks above reported, so the list compared at the end holds just the three
  // refusals that follow.
  host_.notices.clear();
  EXPECT_EQ(checkNavigation(&host_, "vbscript:x", remote, kNavigateData, false), kNavigationScriptUrl);
  EXPECT_EQ(checkNavigation(&host_, "file:///x", remote, kNavigateData, false), kNavigationNetworkToLocal);
  SecurityContext* local = context("file:///a/m.swf", SandboxKind::LocalWithFile);
  EXPECT_EQ(checkNavigation(&host_, "http://user@h.example:81/x", local, kNavigateData, false),
            kNavigationLocalToNetwork);
  // Each kind of refusal has its own message number, and the URL is reported whole, user name and
  // port included.
  EXPECT_EQ(host_.notices, (std::vector<std::string>{"vbscript:x#95", "file:///x#51", "http://user@h.example:81/x#50"}));
  EXPECT_EQ(host_.offers, (std::vector<std::string>{"h.example"}));
}

// The second argument selects how strict the check is: 0 and 1 both refuse the listed ports, and 2
// accepts them. Port 20 separates the first two, refused at 0 and accepted at 1.
TEST_F(NavigationCheckTest, Ports) {
  for (int32_t port : {1, 7, 22, 23, 25, 110, 143, 993, 995, 2049, 4045, 6000}) {
    EXPECT_FALSE(isPortAllowed(port, 0)) << port;
    EXPECT_FALSE(isPortAllowed(port, 1)) << port;
    EXPECT_TRUE(isPortAllowed(port, 2)) << port;
  }
  // Ports not on the block list pass, even values that are no valid port, such as -1 and 70000.
  // Callers can't use this function as a range check.
  for (int32_t port : {-1, 0, 2, 80, 443, 843, 1935, 5999, 6001, 8080, 65535, 70000}) EXPECT_TRUE(isPortAllowed(port, 0)) << port;
  EXPECT_FALSE(isPortAllowed(20, 0));
  EXPECT_TRUE(isPortAllowed(20, 1));
  EXPECT_TRUE(isPortAllowed(21, 1));
}

TEST(UrlUtilitiesTest, SameWindowsShortcutsAndUrlsThatDiffer) {
  // The names are compared exactly and with case, so "_Top" and " _top" count as other windows. An
  // empty target means the same window, but a null one does not.
  for (const char* same : {"", "_self", "_parent", "_top"}) EXPECT_TRUE(isSameWindowTarget(same)) << same;
  for (const char* other : {"_blank", "_Top", "_SELF", "myWindow", " _top"}) EXPECT_FALSE(isSameWindowTarget(other)) << other;
  EXPECT_FALSE(isSameWindowTarget(nullptr));
  // The extension is looked for at the end of the path, ignoring case, after the query and
  // fragment are set aside: "a.URL?x=1" is a shortcut and "a?b.url" is not.
  for (const char* shortcut : {"http://h/a.url", "http://h/a.URL?x=1", "file:///a.Url#top", ".url"})
    EXPECT_TRUE(isInternetShortcut(shortcut)) << shortcut;
  for (const char* other : {"http://h/a.url.txt", "http://h/aurl", "http://h/a?b.url", "http://h/a#x.url", "url", ""})
    EXPECT_FALSE(isInternetShortcut(other)) << other;
  EXPECT_FALSE(isInternetShortcut(nullptr));
  // Both URLs are normalized before they are compared. "a%20b/" loses its final slash and becomes
  // "a b", the same as "a+b".
  const struct {
    const char* a;
    const char* b;
    bool differ;
  } rows[] = {
      {"http://h.example/a%20b/", "http://h.example/a b", false},  // escapes and one trailing '/'
      {"http://h.example/a+b", "http://h.example/a b", false},
      {"http://h.example/%41", "http://h.example/A", false},
      {"http://h.example/a/", "http://h.example/a", false},
      {"http://h.example/a//", "http://h.example/a/", true},      // only one '/' goes
      {"http://h.example/x%00", "http://h.example/x", true},      // a NUL stays escaped
      {"http://h.example/x%4", "http://h.example/x", false},      // a short escape goes with its digit
      {"http://h.example/a", "http://h.example/b", true},
      {"http://h.example/a", "https://h.example/a", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(urlsDiffer(row.a, row.b), row.differ) << row.a << " / " << row.b;
    // The comparison must not depend on the order of its arguments, so each pair is asked both
    // ways.
    EXPECT_EQ(urlsDiffer(row.b, row.a), row.differ) << row.b << " / " << row.a;
  }
}

}  // namespace
}  // namespace qz
