// The application security object through the VM core's forwarders: which
// domains hold which privileges, app URLs made canonical and resolved into
// records, the identity queries the host's identity object answers, and the
// earlier storage root with its links resolved as python's realpath does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "display/events/ApiPlayerTest.h"
#include "player/PlayerVmCore.h"
#include "security/ApplicationSecurity.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "security/UrlRecord.h"

namespace qz {
namespace {

using test::inPlayer;

// Runs on the base fixture's player and VM core. Most checks go through the core's forwarders,
// while security() reaches the object behind them for state the test sets or reads directly.
class ApplicationSecurityTest : public test::ApiMessagesTest {
 protected:
  SecurityContext* context(const char* url) { return world.player().securityRegistry().contextForUrl(url, 10, true); }
  ApplicationSecurity& security() { return *core->applicationSecurity(); }
  // What demandPermission raises for content of `c` ("" when allowed).
  std::string demand(SecurityContext* c, const char* privilege) {
    // The scope object makes `c` the calling content for the length of this call. Once it is gone
    // no content is current, which the last check of the privileges test relies on.
    CurrentSecurityContextScope scope(&world.player(), c);
    return thrown([&] { core->demandPermission(privilege, top); }, Form::NameAndMessage);
  }
};

TEST_F(ApplicationSecurityTest, PrivilegesBySandboxAndTheCreatorsDomain) {
  inPlayer(world.player(), [&] {
    SecurityContext* app = context("app:/main.swf");
    SecurityContext* remote = context("http://a.test/x.swf");
    SecurityContext* runtime = context("http://runtime.test/r.swf");
    // This context starts as ordinary http content. Its sandbox is changed through the effective
    // record, and the context then reports the new type itself.
    runtime->effectiveRecord()->makeRuntimeSandbox();
    ASSERT_STREQ(app->sandboxTypeName(), "application");
    ASSERT_STREQ(runtime->sandboxTypeName(), "runtime");
    // The names come from the class's own list, so a privilege added there is checked here against
    // all three sandboxes without changing the test.
    for (const char* p : ApplicationSecurity::kApplicationPrivileges) {
      EXPECT_EQ(demand(app, p), "") << p;
      EXPECT_EQ(demand(runtime, p), "") << p;
      EXPECT_EQ(demand(remote, p), std::string("SecurityError: ") + p);
    }
    // Beyond the ten: the runtime only; the bare name is the message, with no number.
    EXPECT_EQ(demand(runtime, "clipboard"), "");
    EXPECT_EQ(demand(app, "clipboard"), "SecurityError: clipboard");
    EXPECT_EQ(demand(app, "File"), "SecurityError: File") << "names are case-sensitive";
    // A trusted creator domain admits its own content to everything, and no other domain.
    security().setApplicationCreator(remote);
    EXPECT_EQ(demand(remote, "clipboard"), "SecurityError: clipboard");
    security().setTrustCreatorDomain(true);
    EXPECT_TRUE(security().trustsCreatorDomain());
    EXPECT_EQ(demand(remote, "clipboard"), "");
    // This is another context with another URL, so the match is made on the domain and not on the
    // context handed to setApplicationCreator.
    EXPECT_EQ(demand(context("http://a.test/other.swf"), "html"), "") << "the same domain record";
    EXPECT_EQ(demand(context("http://b.test/x.swf"), "html"), "SecurityError: html");
    // No calling content at all.
    EXPECT_EQ(thrown([&] { core->demandPermission("file", top); }, Form::NameAndMessage),
              "SecurityError: Error #2000: No active security context.");
  });
}

TEST_F(ApplicationSecurityTest, AppUrlsBecomeRecords) {
  inPlayer(world.player(), [&] {
    struct Row {
      const char* rel;
      const char* base;
      bool root;
      const char* want;  // null: not resolved
    } rows[] = {
        {"img/a.png", "app:/dir/main.swf", true, "app:/img/a.png"},
        {"img/a.png", "app:/dir/main.swf", false, "app:/dir/img/a.png"},
        {"/x.png", "app-storage:/a/b", false, "app-storage:/x.png"},
        {"/x.png", "app-storage:/a/b", true, "app-storage:/x.png"},
        {"img/a.png", "App:/dir/main.swf", false, "app:/dir/img/a.png"},
        {"img/?q=1", "app:/dir/main.swf", true, "app:/img/?q=1"},
        {"http://h/x", "app:/dir/main.swf", true, nullptr},
        {"x.png", "http://h/dir/main.swf", true, nullptr},
        {"x.png", "app:", true, nullptr},
        {"x.png", " app:/dir/main.swf", true, nullptr},
    };
    for (const Row& r : rows) {
      // Whether an application root URL is set plays the part of a flag: with one, "img/a.png"
      // against "app:/dir/main.swf" gives "app:/img/a.png", and without one "app:/dir/img/a.png".
      // It is set again for each row because the registry keeps it between calls.
      world.player().securityRegistry().setApplicationRootUrl(r.root ? "file:///opt/sums/" : "");
      UrlRecord out;
      // The base is judged strictly: "app:" without a path and a base with a leading blank both
      // fail, as does an http URL on either side.
      const bool resolved = core->appPathToUrl(r.rel, r.base, &out);
      EXPECT_EQ(resolved, r.want != nullptr) << r.rel << " against " << r.base;
      // Both conditions are needed, since a row that resolves against expectation has a null text
      // to compare with.
      if (resolved && r.want) {
        EXPECT_STREQ(out.url.text(), r.want) << r.rel << " against " << r.base;
      }
    }
    // A folder keeps its '/' whatever the folding did to it, with an application root.
    world.player().securityRegistry().setApplicationRootUrl("file:///opt/sums/");
    UrlRecord folder;
    // The dot segment folds away and would leave "app:/img", so this checks that the closing slash
    // is put back.
    ASSERT_TRUE(core->appPathToUrl("img/./", "app:/dir/main.swf", &folder));
    EXPECT_STREQ(folder.url.text(), "app:/img/");

    UrlRecord canonical;
    // The scheme is lowercased, the dot segments are folded and "%7e" is decoded, because a tilde
    // needs no escape in a URL.
    ASSERT_TRUE(core->resolveAppPath("APP:/a/./b/../c%7e.swf", &canonical));
    EXPECT_STREQ(canonical.url.text(), "app:/a/c~.swf");
    EXPECT_EQ(canonical.urlKind(), UrlKind::App);
    // A record that already holds a URL shows that failure leaves it as it was, both for a foreign
    // scheme and for a path that climbs out.
    UrlRecord untouched("http://h/x");
    EXPECT_FALSE(core->resolveAppPath("http://h/y", &untouched));
    EXPECT_STREQ(untouched.url.text(), "http://h/x");
    EXPECT_FALSE(core->resolveAppPath("app:/../../etc/passwd", &untouched)) << "a path that climbs out";
  });
}

TEST_F(ApplicationSecurityTest, IdentityQueriesAnswerThroughTheIdentityObject) {
  inPlayer(world.player(), [&] {
    // The two ids are set through the core and read back from the security object, so this also
    // checks that both work on the same state.
    core->setApplicationId("org.example.sums");
    core->setPublisherId("ABC123");
    security().setApplicationVersion("2.5");
    EXPECT_EQ(security().applicationId(), "org.example.sums");
    EXPECT_EQ(security().applicationVersion(), "2.5");
    EXPECT_EQ(security().launchPublisherId(), "ABC123");
    // Here failure clears the output string, in contrast to the URL functions, which leave theirs
    // alone.
    std::string none = "unchanged";
    EXPECT_FALSE(security().storageIdentifier(&none));
    EXPECT_EQ(none, "");
    // No identity object: the neutral answers.
    EXPECT_FALSE(security().isPublisherIDDeprecated());
    EXPECT_EQ(security().getApplicationHash(), "");

    ScriptValue identity = object();
    int32_t argument = -1;
    set(identity, "isPublisherIDDeprecated", method([&](const std::vector<ScriptValue>&) { return s("true"); }));
    set(identity, "getApplicationHash", method([&](const std::vector<ScriptValue>&) { return s("c0ffee"); }));
    set(identity, "getVerifiedPublisherIdentifier", method([&](const std::vector<ScriptValue>& args) {
          // The value tells three cases apart: -1 means the method never ran, -2 that it ran
          // without arguments, and any other value is the number that was passed.
          argument = args.empty() ? -2 : int32_t(valueToNumber(args[0]));
          return s("PUB.1");
        }));
    set(identity, "getVerifiedAndDeprecatedPublisherIdentifier",
        method([&](const std::vector<ScriptValue>&) -> ScriptValue {
          // The method raises a script error. The query has to swallow it and return an empty
          // string, so nothing reaches the C++ caller.
          top->throwPlayerError(ErrorId::NoSecurityContext);
        }));
    core->setIdentityObject(valueObject(identity));
    // The result must be the boolean true itself. Script conversion would turn the nonempty string
    // into true, so no conversion may take place.
    EXPECT_FALSE(security().isPublisherIDDeprecated()) << "the string \"true\" is not true";
    EXPECT_EQ(security().getApplicationHash(), "c0ffee");
    EXPECT_EQ(security().getVerifiedPublisherIdentifier(1), "PUB.1");
    EXPECT_EQ(argument, 1);
    EXPECT_EQ(security().getVerifiedAndDeprecatedPublisherIdentifier(1), "") << "an error gives the neutral answer";
    set(identity, "isPublisherIDDeprecated", method([&](const std::vector<ScriptValue>&) { return kTrueValue; }));
    // The method was replaced on an object that is already installed, so the query looks it up
    // afresh on each call and keeps no earlier answer.
    EXPECT_TRUE(security().isPublisherIDDeprecated());
    set(identity, "getApplicationHash", s("not a function"));
    // A property that can't be called is treated like a missing identity object: the answer is
    // empty and no error is raised.
    EXPECT_EQ(security().getApplicationHash(), "");
    // The methods capture this lambda's locals by reference, so the identity object is detached
    // before those locals go out of scope.
    core->setIdentityObject(nullptr);
  });
}

TEST_F(ApplicationSecurityTest, TheEarlierStorageRootFollowsLinksAsRealpathDoes) {
  const std::string root = testing::TempDir() + "appsec_" + std::to_string(getpid());
  // "data/Tavox" is a link to "elsewhere", where "ZUL" is a real folder, so data/Tavox/ZUL
  // resolves to elsewhere/ZUL. The first rm clears anything left under the same name by an earlier
  // run.
  ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/data' '" + root + "/elsewhere/ZUL' && ln -s '" +
                         root + "/elsewhere' '" + root + "/data/Tavox'")
                            .c_str()),
            0);
  world.globals.dataRoot = root + "/data";
  std::string python;
  // Python supplies the expected text because the temporary folder may itself lie behind a link,
  // which a path pieced together here would miss.
  if (FILE* p = popen(("/usr/bin/python3 -c \"import os,sys; print(os.path.realpath(sys.argv[1]))\" '" + root +
                       "/data/Tavox/ZUL'")
                          .c_str(),
                      "r")) {
    char line[4096];
    if (fgets(line, sizeof line, p)) python = line;
    pclose(p);
  }
  if (!python.empty() && python.back() == '\n') python.pop_back();
  ASSERT_FALSE(python.empty()) << "python did not run";
  inPlayer(world.player(), [&] { EXPECT_EQ(security().legacyStorageRoot(), python); });
  // Without a data root the answer must be empty, not "Tavox/ZUL" taken relative to the current
  // folder.
  world.globals.dataRoot.clear();
  inPlayer(world.player(), [&] { EXPECT_EQ(security().legacyStorageRoot(), ""); });
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace qz
