// The settings store's key for a context's domain, and the exact-settings
// switch it locks.
#include <gtest/gtest.h>

#include <string>

#include "security/SecurityContext.h"
#include "security/SettingsDomainKey.h"

namespace qz {
namespace {

struct KeyCase {
  const char* url;
  int32_t swfVersion;
  bool exactSettings;  ///< The switch set before the key is taken.
  const char* key;
  bool locks;
};

TEST(SettingsDomainKey, KeysByUrlKindAndForm) {
  const KeyCase cases[] = {
      {"file:///home/a/b.swf", 10, true, "local", false},
      {"/home/a/b.swf", 10, true, "local", false},
      {"", 10, true, "", false},
      {"http://www.Example.test:8080/a.swf", 10, true, "http://www.example.test", true},
      {"http://www.example.test/a.swf", 10, false, "http://example.test", true},
      // Secure and plain content of one host keep apart, as does ftp.
      {"https://www.example.test/a.swf", 10, true, "https://www.example.test", true},
      {"ftp://user@files.example.test/a.swf", 10, false, "ftp://example.test", true},
      {"http://[0:0::1]:81/a.swf", 10, true, "http://[::1]", true},
      {"http://10.1.2.3/a.swf", 10, false, "http://10.1.2.3", true},
      {"rtmp://media.example.test/app/a.swf", 10, true, "rtmp://media.example.test/app/a.swf", true},
      // Application content: never exact, the switch untouched.
      {"app:/main.swf", 10, true, "app:/main.swf", false},
  };
  for (const KeyCase& c : cases) {
    SecurityContextRegistry registry(nullptr);
    SecurityContext* context = registry.contextForUrl(c.url, c.swfVersion, true);
    ASSERT_TRUE(context->setExactSettings(c.exactSettings));
    EXPECT_EQ(settingsDomainKey(*context), c.key) << c.url;
    EXPECT_EQ(context->isExactSettingsLocked(), c.locks) << c.url;
    // A locked switch refuses a change (the script's 2054) and keeps its value.
    EXPECT_EQ(context->setExactSettings(!c.exactSettings), !c.locks) << c.url;
  }
}

TEST(SettingsDomainKey, OlderContentSharesTheSwitchOfItsDomainRecord) {
  SecurityContextRegistry registry(nullptr);
  // SWF 8 on: the context's own switch, starting exact.
  SecurityContext* eight = registry.contextForUrl("http://www.example.test/a.swf", 8, true);
  EXPECT_TRUE(eight->exactSettings());
  // SWF 6: the superdomain record's, starting with the superdomain form.
  SecurityContext* six = registry.contextForUrl("http://www.example.test/a.swf", 6, false);
  SecurityContext* sixToo = registry.contextForUrl("http://cdn.example.test/b.swf", 6, false);
  EXPECT_FALSE(six->exactSettings());
  EXPECT_EQ(settingsDomainKey(*six), "http://example.test");
  EXPECT_TRUE(sixToo->isExactSettingsLocked());
  EXPECT_FALSE(eight->isExactSettingsLocked());
  // SWF 7: the exact record's, starting exact.
  SecurityContext* seven = registry.contextForUrl("http://www.example.test/c.swf", 7, false);
  EXPECT_TRUE(seven->exactSettings());
  EXPECT_EQ(settingsDomainKey(*seven), "http://www.example.test");
}

TEST(SettingsDomainKey, TheExactFlagNeitherReadsNorLocksTheSwitch) {
  SecurityContextRegistry registry(nullptr);
  SecurityContext* context = registry.contextForUrl("https://www.example.test/a.swf", 10, true);
  ASSERT_TRUE(context->setExactSettings(false));
  std::string key = "left";
  urlSettingsDomain(context->url(), &key, *context, kSettingsDomainExact);
  EXPECT_EQ(key, "https://www.example.test");
  EXPECT_FALSE(context->isExactSettingsLocked());
  // A URL without text leaves the key as it was.
  urlSettingsDomain("", &key, *context, 0);
  EXPECT_EQ(key, "https://www.example.test");
}

TEST(SettingsDomainKey, TheStoreFilesEachContextUnderItsKey) {
  SecurityContextRegistry registry(nullptr);
  PlayerSettingsStore store(nullptr);
  SecurityContext* plain = registry.contextForUrl("http://www.example.test/a.swf", 10, true);
  SecurityContext* secure = registry.contextForUrl("https://www.example.test/a.swf", 10, true);
  SecurityContext* sibling = registry.contextForUrl("http://www.example.test:8080/b.swf", 10, true);
  EXPECT_EQ(PlayerSettingsStore::domainKey(nullptr), "*");
  EXPECT_EQ(PlayerSettingsStore::domainKey(secure), "https://www.example.test");

  ContextSettingsDomain plainDomain(*plain);
  EXPECT_TRUE(plain->isExactSettingsLocked());  // naming the domain used the switch
  store.set(&plainDomain, "klimit", SettingValue::ofNumber(10), true);
  // Another port of the host shares the key; secure content of the host and
  // the defaults do not.
  ContextSettingsDomain siblingDomain(*sibling);
  EXPECT_EQ(store.get(&siblingDomain, "klimit"), SettingValue::ofNumber(10));
  ContextSettingsDomain secureDomain(*secure);
  EXPECT_TRUE(store.get(&secureDomain, "klimit").isUndefined());
  EXPECT_TRUE(store.get(nullptr, "klimit").isUndefined());

  // Naming application content's domain leaves its switch alone (its
  // policy's answers need a player: SandboxPolicyTest).
  SecurityContext* app = registry.contextForUrl("app:/main.swf", 10, true);
  ContextSettingsDomain appDomain(*app);
  EXPECT_FALSE(app->isExactSettingsLocked());
}

}  // namespace
}  // namespace qz
