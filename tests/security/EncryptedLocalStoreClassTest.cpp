// pryle.data:EncryptedLocalStore as script calls it: items kept across
// class objects (a later run), the argument checks, the privilege only the
// application holds, the errors the result codes become, the platform
// without support, reset reaching the keychain's items, a damaged file kept,
// and the descriptor's settings.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "platform/security/Keychain.h"
#include "player/PlayerVmCore.h"
#include "security/ApplicationSecurity.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "security/crypto/EncryptedStore.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

constexpr char kAppId[] = "org.example.sums";

class EncryptedLocalStoreClassTest : public test::ApiMessagesTest {
 protected:
  void SetUp() override {
    root_ = testing::TempDir() + "elsclass_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + root_ + "'").c_str());
    world.globals.dataRoot = root_;
    ApiMessagesTest::SetUp();
    inPlayer(world.player(), [&] {
      core->setApplicationId(kAppId);
      app_ = world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true);
    });
  }
  void TearDown() override {
    ApiMessagesTest::TearDown();
    world.globals.dataRoot.clear();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // The class object of `toplevel` (made on first use, with its store).
  ScriptValue store(Toplevel* toplevel = nullptr) {
    return objectToValue(static_cast<PlayerToplevel*>(toplevel ? toplevel : top)->apiClasses()->get(
        uint32_t(kClass_EncryptedLocalStore)));
  }
  ScriptValue bytes(const std::string& content) {
    ByteArrayObject* b = ByteArrayClass::newByteArray(top);
    b->core().setLength(uint32_t(content.size()));
    if (!content.empty()) std::copy(content.begin(), content.end(), b->core().contents());
    b->core().setPosition(uint32_t(content.size()));
    return objectToValue(b);
  }
  // The item's text, "<null>" for null.
  std::string item(ScriptValue cls, const char* name) {
    ScriptValue v = call(cls, "getItem", {s(name)});
    ByteArrayObject* b = ByteArrayObject::ofValue(v);
    if (!b) return "<null>";
    EXPECT_EQ(b->core().position(), 0u);
    return std::string(reinterpret_cast<const char*>(b->core().bytes()), b->core().length());
  }
  std::string dataFile() const { return root_ + "/" + kAppId + "/ELS/" + kAppId + ".dat"; }
  static size_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
  }

  // The class, message and id of what `body` raises: "IOError 0: text"
  // (the pryle.errors classes carry their base's name, so the class is
  // told by its prototype); empty when nothing is raised.
  std::string raised(const std::function<void()>& body) {
    std::string out;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* t) {
      const ScriptValue e = t->value();
      const struct {
        BuiltinClass cls;
        const char* name;
      } classes[] = {{BuiltinClass::IOError, "IOError"},
                     {BuiltinClass::MemoryError, "MemoryError"},
                     {BuiltinClass::IllegalOperationError, "IllegalOperationError"},
                     {BuiltinClass::SecurityError, "SecurityError"},
                     {BuiltinClass::ArgumentError, "ArgumentError"},
                     {BuiltinClass::Error, "Error"}};
      for (const auto& c : classes) {
        Toplevel* own = valueObject(e)->toplevel();  // the classes of the raising domain
        ScriptValue proto = objectToValue(own->builtinClass(builtinClassIndex(c.cls))->prototype());
        if (call(proto, "isPrototypeOf", {e}) == kTrueValue) {
          out = c.name;
          break;
        }
      }
      out += " " + text(get(e, "errorID")) + ": " + text(get(e, "message"));
    });
    return out;
  }

  std::string root_;
  SecurityContext* app_ = nullptr;
};

TEST_F(EncryptedLocalStoreClassTest, ItemsLastAcrossClassObjects) {
  inPlayer(world.player(), [&] {
    CurrentSecurityContextScope scope(&world.player(), app_);
    ScriptValue els = store();
    EXPECT_EQ(get(els, "isSupported"), kTrueValue);
    EXPECT_EQ(valueToNumber(get(els, "ENCRYPTEDLOCALSTORE_INTERNAL_ERROR")), 2);
    EXPECT_EQ(valueToNumber(get(els, "ENCRYPTEDLOCALSTORE_VERSION_MISMATCH")), 9);
    EXPECT_EQ(item(els, "progress"), "<null>") << "never set";
    call(els, "setItem", {s("progress"), bytes("seven stars")});
    call(els, "setItem", {s("name"), bytes("Mia \xC3\xA4")});
    call(els, "setItem", {s("nothing"), bytes("")});
    EXPECT_EQ(item(els, "progress"), "seven stars");
    EXPECT_EQ(item(els, "nothing"), "<null>") << "an empty value reads as null";
    // One record per item between the 48-byte header and the 32-byte tag: the bytes sit in the store's own file.
    EXPECT_EQ(fileSize(dataFile()), 48u + (16 + 16 + 16) + (16 + 16 + 16) + (16 + 16) + 32);
    // The folder of the private data is made below the application's.
    struct stat st;
    EXPECT_EQ(stat((root_ + "/" + kAppId + "/ELS").c_str(), &st), 0);

    // Another domain's class object reads the file afresh (a later run).
    Toplevel* later = core->makeToplevelForDomain(nullptr);
    ScriptValue again = store(later);
    ASSERT_NE(again, els);
    EXPECT_EQ(item(again, "progress"), "seven stars");
    EXPECT_EQ(item(again, "name"), "Mia \xC3\xA4");
    call(again, "removeItem", {s("progress")});
    EXPECT_EQ(item(again, "progress"), "<null>");
    call(again, "reset", {});
    EXPECT_EQ(item(again, "name"), "<null>");
    EXPECT_EQ(fileSize(dataFile()), 0u);
  });
}

TEST_F(EncryptedLocalStoreClassTest, ArgumentsPrivilegeAndSupport) {
  inPlayer(world.player(), [&] {
    ScriptValue els = store();
    {
      CurrentSecurityContextScope scope(&world.player(), app_);
      EXPECT_EQ(thrown([&] { call(els, "setItem", {s(""), bytes("x")}); }, Form::NameAndMessage),
                "ArgumentError: Error #2085: Parameter name must be non-empty string.");
      EXPECT_EQ(thrown([&] { call(els, "getItem", {kNullObjectValue}); }, Form::NameAndMessage),
                "ArgumentError: Error #2007: Parameter name must be non-null.");
      EXPECT_EQ(thrown([&] { call(els, "setItem", {s("a"), kNullObjectValue}); }, Form::NameAndMessage),
                "ArgumentError: Error #2007: Parameter data must be non-null.");
      // Bound to a digest this application cannot compute.
      EXPECT_EQ(raised([&] { call(els, "setItem", {s("a"), bytes("x"), kTrueValue}); }),
                "IllegalOperationError 0: An error was encountered while computing the application's digest.");
      EXPECT_EQ(item(els, "a"), "<null>");
      // A launch that carries a publisher identifier while the application has one of its own.
      core->setPublisherId("F00D.1");
      core->applicationSecurity()->setLaunched(true);
      EXPECT_EQ(raised([&] { call(els, "getItem", {s("a")}); }),
                "Error 6: EncryptedLocalStore may not use publisher IDs passed in from KRV");
      core->applicationSecurity()->setLaunched(false);
      core->setPublisherId("");
    }
    // Content outside the application sandbox holds no store privilege.
    {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("http://a.test/x.swf", 10, true));
      EXPECT_EQ(thrown([&] { call(els, "setItem", {s("a"), bytes("x")}); }, Form::NameAndMessage),
                "SecurityError: fileAppstore");
      EXPECT_EQ(thrown([&] { call(els, "reset", {}); }, Form::NameAndMessage), "SecurityError: fileAppstore");
    }
    // Content of an API version without the store.
    CurrentSecurityContextScope scope(&world.player(), app_);
    const int32_t level = core->apiVersion();
    core->setApiVersion(14);
    EXPECT_EQ(get(els, "isSupported"), kFalseValue);
    EXPECT_EQ(raised([&] { call(els, "setItem", {s("a"), bytes("x")}); }),
              "IOError 0: EncryptedLocalStore is not supported on the current platform");
    EXPECT_EQ(item(els, "a"), "<null>");
    EXPECT_EQ(thrown([&] { call(els, "reset", {}); }), "");
    core->setApiVersion(level);
    EXPECT_EQ(fileSize(dataFile()), 0u) << "nothing was written";
  });
}

TEST_F(EncryptedLocalStoreClassTest, DamagedFileAndKeychainItems) {
  // An item left in the keychain (the second source) is read until it is written.
  platform::FileKeychain keychain(root_ + "/Keychain");
  const std::string old = "from the keychain";
  ASSERT_EQ(keychain.put(ElsStorage::kItemLabel, "old", reinterpret_cast<const uint8_t*>(old.data()), old.size()),
            platform::FileKeychain::Status::Ok);
  inPlayer(world.player(), [&] {
    CurrentSecurityContextScope scope(&world.player(), app_);
    ScriptValue els = store();
    EXPECT_EQ(item(els, "old"), "from the keychain");
    call(els, "setItem", {s("kept"), bytes("keep me")});
    {
      std::ofstream f(dataFile(), std::ios::binary | std::ios::app);
      f << "x";  // no longer a multiple of 16
    }
    const size_t damaged = fileSize(dataFile());
    Toplevel* later = core->makeToplevelForDomain(nullptr);
    ScriptValue again = store(later);
    EXPECT_EQ(raised([&] { call(again, "setItem", {s("new"), bytes("x")}); }),
              "IOError 0: EncryptedLocalStore internal error");
    EXPECT_EQ(fileSize(dataFile()), damaged) << "the other items are not thrown away";
    // A damaged file answers an error, never a value or null; the keychain's items still read.
    EXPECT_EQ(raised([&] { item(again, "kept"); }), "IOError 0: EncryptedLocalStore database access error");
    EXPECT_EQ(raised([&] { call(again, "removeItem", {s("kept")}); }), "IOError 0: EncryptedLocalStore internal error");
    EXPECT_EQ(item(again, "old"), "from the keychain");
    // reset clears the keychain's items too.
    call(again, "reset", {});
    EXPECT_EQ(item(again, "old"), "<null>");
    EXPECT_EQ(item(again, "kept"), "<null>");
  });
}

TEST_F(EncryptedLocalStoreClassTest, TheDescriptorChoosesTheFallback) {
  // Read from the descriptor's element, whatever white space and other elements surround it.
  EXPECT_EQ(ElsSettings::fromDescriptor("<application><id>x</id><encryptedLocalStorage>\n"
                                        "  <fallbackMode> never </fallbackMode><storageMode>file</storageMode>"
                                        "</encryptedLocalStorage></application>")
                .fallbackMode,
            ElsSettings::kNever);
  EXPECT_TRUE(ElsSettings::fromDescriptor("<application><encryptedLocalStorage><storageMode>file</storageMode>"
                                          "</encryptedLocalStorage></application>")
                  .fileStorage);
  EXPECT_EQ(ElsSettings::fromDescriptor("<application><x><encryptedLocalStorage><fallbackMode>never</fallbackMode>"
                                        "</encryptedLocalStorage></x></application>")
                .fallbackMode,
            ElsSettings::kDefault)
      << "only the root's own child counts";
  EXPECT_EQ(ElsSettings::fromDescriptor("<application><encryptedLocalStorage><fallbackMode>sometimes"
                                        "</fallbackMode></encryptedLocalStorage></application>")
                .fallbackMode,
            ElsSettings::kDefault);
  EXPECT_EQ(ElsSettings::fromDescriptor("<application><encryptedLocalStorage/></application>").fallbackMode,
            ElsSettings::kDefault);
  // "once" through the application's descriptor: the first class object writes an empty file.
  inPlayer(world.player(), [&] {
    core->applicationSecurity()->setDescriptorXml(
        "<?xml version=\"1.0\"?><application><encryptedLocalStorage><fallbackMode>once</fallbackMode>"
        "</encryptedLocalStorage></application>");
    CurrentSecurityContextScope scope(&world.player(), app_);
    store();
    EXPECT_EQ(fileSize(dataFile()), 48u + 32);
  });
}

}  // namespace
}  // namespace qz
