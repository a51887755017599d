// pryle.system:Security as calling content sees it: allow lists that let
// other domains script it, explicit policy files and socket locations, the
// exact-settings switch and its lock, the legacy-loading switch, and the
// errors of each, for the context made current for the call.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "security/SettingsDomainKey.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Runs calls on the script-visible class while a chosen SecurityContext is current, then checks
// either who may access whom or the exact error text. security() fetches the class object,
// context() gets a caller from the player's registry, and as() makes that caller current around a
// body and returns what the body threw. The steps of a test share one player, so what one call
// records is still there for the next, and their order matters.
class SecurityClassTest : public test::ApiMessagesTest {
 protected:
  ScriptValue security() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_Security))); }
  // The last argument follows from the version: the default 10 passes true, while the 6 and 7 used
  // below pass false.
  SecurityContext* context(const char* url, int32_t version = 10) {
    return world.player().securityRegistry().contextForUrl(url, version, version >= 9);
  }
  // Gives an empty string when the body throws nothing, so comparing with "" asserts success. The
  // caller is current only until the return, and a null c runs the body with no active context.
  std::string as(SecurityContext* c, const std::function<void()>& body) {
    CurrentSecurityContextScope scope(&world.player(), c);
    return thrown(body, Form::NameAndMessage);
  }
};

TEST_F(SecurityClassTest, AllowListsAdmitTheDomainsNamed) {
  inPlayer(world.player(), [&] {
    SecurityContext* owner = context("https://owner.test/main.swf");
    SecurityContext* friendly = context("https://friend.test/a.swf");
    SecurityContext* plain = context("http://friend.test/b.swf");
    SecurityContext* stranger = context("https://stranger.test/c.swf");
    // The baseline: without this refusal, the acceptance after allowDomain would prove nothing.
    EXPECT_FALSE(friendly->canAccess(owner));
    EXPECT_EQ(as(owner, [&] { call(security(), "allowDomain", {s("friend.test")}); }), "");
    EXPECT_TRUE(friendly->canAccess(owner));
    EXPECT_FALSE(plain->canAccess(owner)) << "an https target admits http content only when insecure";
    EXPECT_FALSE(stranger->canAccess(owner));
    // Same domain name as before, but this call also admits the http content that allowDomain left
    // out.
    EXPECT_EQ(as(owner, [&] { call(security(), "allowInsecureDomain", {s("friend.test")}); }), "");
    EXPECT_TRUE(plain->canAccess(owner));
    // The wildcard comes last because it admits the stranger too, which would spoil the refusals
    // checked above.
    EXPECT_EQ(as(owner, [&] { call(security(), "allowDomain", {s("*")}); }), "");
    EXPECT_TRUE(stranger->canAccess(owner));
    // Content before SWF 8 files its entries with its domain's records.
    SecurityContext* old = context("http://old.test/main.swf", 7);
    SecurityContext* visitor = context("http://visitor.test/v.swf");
    EXPECT_EQ(as(old, [&] { call(security(), "allowDomain", {s("visitor.test")}); }), "");
    EXPECT_TRUE(visitor->canAccess(old));
    // This second file never called allowDomain itself; it is open to the visitor only through the
    // call made by main.swf.
    EXPECT_TRUE(visitor->canAccess(context("http://old.test/other.swf", 7))) << "the domain's list, shared";
  });
}

TEST_F(SecurityClassTest, TheCallsRefuseWhatThePartsRefuse) {
  inPlayer(world.player(), [&] {
    SecurityContext* remote = context("http://owner.test/main.swf");
    SecurityContext* app = context("app:/main.swf");
    // The explicit length of 3 keeps the character after the embedded zero; reading up to a
    // terminator would give just "a".
    ScriptValue zero = stringToValue(core->makeStringFromUtf16(u"a\0b", 3));
    // The bodies are only stored here and run in the loop below, each under its own row's context,
    // because the outcome depends on the caller as well as the argument: the same
    // allowDomain("a.test") fails differently for app content and for no context.
    const struct {
      SecurityContext* context;
      std::function<void()> body;
      const char* error;
    } rows[] = {
        {remote, [&] { call(security(), "allowDomain"); },
         "ArgumentError: Error #2001: Too few arguments were specified; got 0, 1 expected."},
        {remote, [&] { call(security(), "allowDomain", {zero}); },
         "SecurityError: Error #2052: Only String arguments are permitted for allowDomain and allowInsecureDomain."},
        {remote, [&] { call(security(), "allowInsecureDomain", {zero}); }, ""},
        {app, [&] { call(security(), "allowDomain", {s("a.test")}); },
         "SecurityError: Error #3207: Application-sandbox content cannot access this feature."},
        {remote, [&] { call(security(), "loadPolicyFile", {kNullValue}); },
         "TypeError: Error #2007: Parameter url must be non-null."},
        {nullptr, [&] { call(security(), "allowDomain", {s("a.test")}); },
         "SecurityError: Error #2000: No active security context."},
    };
    for (const auto& r : rows) EXPECT_EQ(as(r.context, r.body), r.error);
  });
}

TEST_F(SecurityClassTest, PolicyFilesAndTheExactSettingsSwitch) {
  inPlayer(world.player(), [&] {
    SecurityContext* remote = context("http://owner.test/main.swf");
    EXPECT_EQ(as(remote, [&] {
                call(security(), "loadPolicyFile", {s("http://data.test/sub/crossdomain.xml")});
                call(security(), "loadPolicyFile", {s("xmlsocket://data.test:5000")});
              }),
              "");
    const auto records = world.player().networkChecks().policies().records();
    // Two locations were loaded without error, yet only the http one becomes a policy record.
    ASSERT_EQ(records.size(), 1u) << "the socket location is only remembered";
    EXPECT_EQ(records[0].policyUrl, "http://data.test/sub/crossdomain.xml");
    EXPECT_TRUE(records[0].explicitLocation);
    // The switch until the domain's name is used for local data, then locked.
    SecurityContext* six = context("http://a.six.test/m.swf", 6);
    EXPECT_EQ(as(six, [&] { EXPECT_EQ(get(security(), "exactSettings"), kFalseValue); }), "");
    EXPECT_EQ(as(six, [&] { set(security(), "exactSettings", kTrueValue); }), "");
    // Read in a fresh scope, so the value has outlived the call that set it.
    EXPECT_EQ(as(six, [&] { EXPECT_EQ(get(security(), "exactSettings"), kTrueValue); }), "");
    (void)settingsDomainKey(*six);
    // The settingsDomainKey call just above is made for its side effect, with its result
    // discarded: it turns the same kind of assignment that succeeded before into an error.
    EXPECT_EQ(as(six, [&] { set(security(), "exactSettings", kFalseValue); }),
              "SecurityError: Error #2054: The value of Security.exactSettings cannot be changed after it has been "
              "used.");
    EXPECT_EQ(as(remote, [&] { EXPECT_TRUE(isNullValue(get(security(), "pageDomain"))); }), "");
    // Checks only that the call raises no error, not that a panel appears.
    EXPECT_EQ(as(remote, [&] { call(security(), "showSettings", {s("privacy")}); }), "");
    // The privilege and panel names.
    auto constant = [&](int32_t cls, const char* name) {
      return text(get(objectToValue(top->apiClasses()->get(uint32_t(cls))), name));
    };
    EXPECT_EQ(constant(kClass_SecurityPrivilege, "FILE_PATHACCESS"), "filePathAccess");
    EXPECT_EQ(constant(kClass_SecurityPrivilege, "HTTP_ALL"), "httpAll");
    EXPECT_EQ(constant(kClass_SecurityPanel, "SETTINGS_MANAGER"), "settingsManager");
    EXPECT_EQ(constant(kClass_Security, "LOCAL_WITH_NETWORK"), "localWithNetwork");
  });
}

TEST_F(SecurityClassTest, TheLegacyLoadingSwitchNeedsTheStage) {
  inPlayer(world.player(), [&] {
    SecurityContext* root = context("http://owner.test/main.swf");
    // Has to precede the assignments below: it is what sets owner.test apart from the stranger.
    world.player().securityRegistry().setRootContext(root);
    SecurityContext* stranger = context("http://stranger.test/c.swf");
    // Both callers have the default version 10, so the refusal here comes from the stage half of
    // the message, not the ActionScript half.
    EXPECT_EQ(as(stranger, [&] { set(security(), "disableAVM1Loading", kTrueValue); }),
              "SecurityError: Error #2110: The value of Security.disableAVM1Loading cannot be set unless the caller "
              "can access the stage and is in an ActionScript 3.0 SWF file.");
    EXPECT_EQ(as(root, [&] { set(security(), "disableAVM1Loading", kTrueValue); }), "");
    EXPECT_EQ(as(root, [&] { EXPECT_EQ(get(security(), "disableAVM1Loading"), kTrueValue); }), "");
    // The configuration's value wins.
    world.player().globals()->config.disableAVM1Loading = 2;
    // The script's true was stored before the configuration changed, so reading false shows that
    // the configuration is consulted at each read: 2 forces false, while under the earlier value
    // the script's own setting showed through.
    EXPECT_EQ(as(root, [&] { EXPECT_EQ(get(security(), "disableAVM1Loading"), kFalseValue); }), "");
    // Puts the configuration back to 0 so that the override ends with this check.
    world.player().globals()->config.disableAVM1Loading = 0;
  });
}

}  // namespace
}  // namespace qz
