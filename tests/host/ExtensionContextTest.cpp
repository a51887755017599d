// Native extensions as content sees them: packages found in the bundle's
// extensions folder, loadExtension (and its refusal of folders outside
// the bundle), ExtensionInfo, and contexts that call the native functions
// of a test extension linked into this program and hear its status events.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "hostworker_block.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "services/extensions/ExtensionLibrary.h"
#include "swf/SwfWriter.h"
#include "vm/abc/AotAbcInfo.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "services/application/ApplicationClasses.h"
#include "services/extensions/ExtensionContextObject.h"
#include "services/extensions/ExtensionRegistry.h"
#include "services/extensions/NativeExtension.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using test::inPlayer;

// ---- The test extension: C entry points, as an extension's library has them ----

struct CounterState {
  int initializers = 0;
  int contextFinalizers = 0;
  std::vector<std::string> contextTypes;
};
// The entry points are plain C functions that can't reach the fixture, so they count in this
// global. SetUp replaces it, which lets each test start from zero.
CounterState gCounter;

// Returns the argument's word untouched, which lets a test compare the result with what it passed.
// With no argument it returns 0.
QoxValue counterEcho(QoxContext, void*, uint32_t argc, QoxValue argv[]) { return argc ? argv[0] : 0; }
// A value word no call gave it: a made-up object pointer.
QoxValue counterForge(QoxContext, void*, uint32_t, QoxValue[]) { return QoxValue(0x7f0000001230u | 1u); }
// argc leaves out the function's own name: call("count", 1, "x", true) gives 3.
QoxValue counterCount(QoxContext, void*, uint32_t argc, QoxValue[]) { return QoxValue(intToValue(int32_t(argc))); }
// data is the pointer from this function's table row, here the text "counted". It becomes the
// event's code and "status" its level.
QoxValue counterNotify(QoxContext context, void* data, uint32_t, QoxValue[]) {
  qoxDispatchStatusEventAsync(context, reinterpret_cast<const uint8_t*>(static_cast<const char*>(data)),
                              reinterpret_cast<const uint8_t*>("status"));
  // A zero word reaches content as null, which the context test checks.
  return 0;
}
// Answers true whatever it is given, so if the later "echo" row replaced the first one, every
// check of an echoed value would fail.
QoxValue counterOther(QoxContext, void*, uint32_t, QoxValue[]) { return QoxValue(kTrueValue); }

// Five rows with four different names. A context lists four functions, while the debug trace
// reports all five.
const QoxNamedFunction kCounterFunctions[] = {
    {reinterpret_cast<const uint8_t*>("echo"), nullptr, counterEcho},
    {reinterpret_cast<const uint8_t*>("forge"), nullptr, counterForge},
    {reinterpret_cast<const uint8_t*>("count"), nullptr, counterCount},
    {reinterpret_cast<const uint8_t*>("notify"), const_cast<char*>("counted"), counterNotify},
    {reinterpret_cast<const uint8_t*>("echo"), nullptr, counterOther},  // a second "echo": the first stays
};

// data is what the initializer stored, so the state is reached without the global. The type is the
// text content gave to createExtensionContext. For "empty" only the count is set, so the caller
// must not read the function table when the count is 0.
void counterContextInit(void* data, const uint8_t* type, QoxContext, uint32_t* count, const QoxNamedFunction** fns) {
  auto* state = static_cast<CounterState*>(data);
  state->contextTypes.push_back(reinterpret_cast<const char*>(type));
  if (std::string(reinterpret_cast<const char*>(type)) == "empty") {
    *count = 0;
    return;
  }
  *count = sizeof kCounterFunctions / sizeof kCounterFunctions[0];
  *fns = kCounterFunctions;
}
// Receives the context but no data pointer, so it counts in the global directly.
void counterContextFinal(QoxContext) { ++gCounter.contextFinalizers; }
// Runs once per extension, not once per context. It hands back three things through its arguments:
// the data pointer for later calls and the functions that open and close a context.
void counterInitializer(void** data, QoxContextInitializer* init, QoxContextFinalizer* fin) {
  ++gCounter.initializers;
  *data = &gCounter;
  *init = counterContextInit;
  *fin = counterContextFinal;
}

// Pairs a symbol's name with its function, as there is no dynamic lookup for linked code. All
// entries share one pointer type, so a caller must cast back to the real signature before the
// call. The null pair ends the table.
const QoxEntryPoint kTestEntryPoints[] = {
    {"CounterInitializer", reinterpret_cast<void (*)(void)>(counterInitializer)},
    {nullptr, nullptr},
};

// ---- Packages on disk ----

std::string extensionXml(const std::string& id, const std::string& platforms) {
  // Inserts id and platforms as raw XML, so platforms can be whole elements. The other fields are
  // fixed and read back by the ExtensionInfo test; there is no description element, which is why
  // that property is null there.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<extension xmlns=\"urn:example:extension:3.1\">\n"
         "  <id>" + id + "</id>\n  <versionNumber>1.2.3</versionNumber>\n"
         "  <name>Counter</name>\n  <copyright>The tests</copyright>\n"
         "  <platforms>" + platforms + "</platforms>\n</extension>\n";
}

// The initializer's name must match a row of kTestEntryPoints. The finalizer it names has no row
// there, and contexts are still created and disposed.
const char* kIphonePlatform =
    "<platform name=\"iPhone-ARM\"><applicationDeployment><nativeLibrary>libcounter.a</nativeLibrary>"
    "<initializer>CounterInitializer</initializer><finalizer>CounterFinalizer</finalizer>"
    "</applicationDeployment></platform>";

void writeFile(const std::string& path, const std::string& bytes) {
  // The parent folder is made through the shell, so the path needs a slash and must hold no single
  // quote. The quotes keep spaces together.
  std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A package folder with its descriptor and, when `library`, its library SWF.
void writePackage(const std::string& folder, const std::string& xml, bool library = true) {
  writeFile(folder + "/META-INF/QOX/extension.xml", xml);
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  if (library) writeFile(folder + "/META-INF/QOX/iPhone-ARM/library.swf", std::string("FWS\x0a\x15\0\0\0\0\0\0\0\0\0", 15));
}

// Tells the player which folder is the bundle, so that each test can lay out its own on disk. It
// is the only service replaced.
struct BundleServices : host::ApplicationServices {
  std::string bundle;
  std::string applicationPath() override { return bundle; }
};

// Gives each test a player, a fresh folder under /tmp with an empty bundle in it, and the linked
// test extension. Tests write packages first, then enter the player with inPlayer and take the
// application's rights with asApplication, since load needs a File object.
class ExtensionContextTest : public test::ApiPlayerTest {
 protected:
  // The base class comes first because it makes the world and top that the rest uses. The bundle
  // folder must exist before the services that name it are installed.
  void SetUp() override {
    ApiPlayerTest::SetUp();
    char pattern[] = "/tmp/qz_extensions_XXXXXX";
    dir_ = mkdtemp(pattern);
    services_.bundle = dir_ + "/bundle";
    mkdir(services_.bundle.c_str(), 0755);
    extensions::setLinkedEntryPoints(kTestEntryPoints);
    gCounter = CounterState();
    inPlayer(world.player(), [&] {
      app_ = host::nativeApplication(top);
      app_->setServices(&services_);
    });
  }
  // The application holds a plain pointer to services_, so it is cleared while the player still
  // exists, before the base class takes the world down. The entry points are process-wide and are
  // taken back too, so that later tests don't find them.
  void TearDown() override {
    app_->setServices(nullptr);
    extensions::setLinkedEntryPoints(nullptr);
    ApiPlayerTest::TearDown();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Packages live in META-INF/ZUL/extensions under the bundle, in a folder named after the id.
  // Other places are refused by loadExtension.
  std::string packaged(const std::string& id) { return services_.bundle + "/META-INF/ZUL/extensions/" + id; }
  ScriptValue contextClass() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_ExtensionContext))); }
  /// Runs `body` as the application's content (File objects need its rights).
  void asApplication(const std::function<void()>& body) {
    // The app: URL is what makes this the application's context. The scope is a local object, so
    // the rights last only while body runs.
    SecurityContext* context = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), context);
    body();
  }
  ScriptValue file(const std::string& path) { return make(abc_apilib::kClass_File, {s(path.c_str())}); }
  /// The error id `body` throws (0: none).
  int32_t errorOf(const std::function<void()>& body) {
    // Stays 0 when body finishes normally. guardScript catches a script throw, and the id is read
    // from the error's own errorID property, so a test can compare it with a number.
    int32_t id = 0;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* thrown) { id = valueToInt32(get(thrown->value(), "errorID")); });
    return id;
  }
  ScriptValue load(const std::string& id, const std::string& folder) {
    // Goes through the static method content would call, so argument checks and thrown errors are
    // those content sees.
    return call(contextClass(), "loadExtension", {s(id.c_str()), file(folder)});
  }
  ScriptValue create(const char* id, const char* type) {
    return call(contextClass(), "createExtensionContext", {s(id), s(type)});
  }

  std::string dir_;
  BundleServices services_;
  host::NativeApplicationObject* app_ = nullptr;
};

// Follows one context through its life: creation, calls, events, disposal and a second context.
// The steps build on each other, since the counters and the heard list carry over.
TEST_F(ExtensionContextTest, AContextCallsTheExtensionsFunctionsAndHearsItsEvents) {
  writePackage(packaged("com.example.counter"), extensionXml("com.example.counter", kIphonePlatform));
  inPlayer(world.player(), [&] {
    asApplication([&] {
      EXPECT_EQ(text(load("com.example.counter", packaged("com.example.counter"))), "true");
      ScriptValue context = create("com.example.counter", "full");
      ASSERT_FALSE(isNullValue(context));
      // Creating the context ran the initializer and then the context's own init, which saw the
      // type "full".
      EXPECT_EQ(gCounter.initializers, 1);
      EXPECT_EQ(gCounter.contextTypes, std::vector<std::string>{"full"});
      // Every name once, in the order given, the first "echo" kept.
      EXPECT_EQ(text(call(get(context, "functions"), "join", {s(",")})), "echo,forge,count,notify");
      // A value it was given is a valid result; immediates pass as themselves.
      ScriptValue given = s("a string it was given");
      // Compares the value words themselves, so this passes only if the very same string comes
      // back, not an equal copy.
      EXPECT_EQ(call(context, "call", {s("echo"), given}), given);
      ScriptValue obj = make(abc_apilib::kClass_File, {});
      EXPECT_EQ(call(context, "call", {s("echo"), obj}), obj);
      EXPECT_EQ(text(call(context, "call", {s("echo"), intToValue(41)})), "41");
      EXPECT_TRUE(isNullValue(call(context, "call", {s("echo"), kNullObjectValue})));
      EXPECT_EQ(text(call(context, "call", {s("count"), intToValue(1), s("x"), kTrueValue})), "3");
      // A word it made up is refused.
      EXPECT_EQ(errorOf([&] { call(context, "call", {s("forge")}); }), 3502);
      // Three errors tell the failures apart: 3500 for a name the context doesn't have, 3501 for a
      // disposed context, 3502 for a returned word that is no valid value.
      EXPECT_EQ(errorOf([&] { call(context, "call", {s("missing")}); }), 3500);
      // Its status events arrive at the player's next servicing.
      std::vector<std::string> heard;
      // Joins code and level, so one string shows that both came through and in which place.
      call(context, "addEventListener", {s("status"), listener([&](ScriptValue e) {
                                             heard.push_back(text(get(e, "code")) + "/" + text(get(e, "level")));
                                           })});
      EXPECT_TRUE(isNullValue(call(context, "call", {s("notify")})));
      EXPECT_TRUE(heard.empty()) << "posted, not dispatched inside the call";
      // Posted events wait in the player's queue until this call, so native code can report
      // without script running inside its own call.
      world.player().serviceAsyncMessages(1000);
      EXPECT_EQ(heard, std::vector<std::string>{"counted/status"});
      // Script data stays with the context until it is disposed.
      set(context, "actionScriptData", s("kept"));
      EXPECT_EQ(text(get(context, "actionScriptData")), "kept");
      call(context, "dispose");
      // A second dispose must do nothing, or the finalizer would run twice for one context.
      call(context, "dispose");
      EXPECT_EQ(gCounter.contextFinalizers, 1) << "disposed once";
      // Uses a name that did work before, so the error can come only from the disposal.
      EXPECT_EQ(errorOf([&] { call(context, "call", {s("echo"), given}); }), 3501);
      EXPECT_EQ(errorOf([&] { get(context, "actionScriptData"); }), 3501);
      // A disposed context's events are dropped.
      world.player().serviceAsyncMessages(1000);
      EXPECT_EQ(heard.size(), 1u);
      // A second context initialises the extension no more; one without functions answers 3500.
      ScriptValue empty = create("com.example.counter", "empty");
      // Still 1 after the second context: the initializer's data and functions are kept with the
      // extension and used again.
      EXPECT_EQ(gCounter.initializers, 1);
      EXPECT_EQ(text(get(get(empty, "functions"), "length")), "0");
      EXPECT_EQ(errorOf([&] { call(empty, "call", {s("echo")}); }), 3500);
    });
  });
}

// The package outside is complete and well-formed, so its place on disk is the only reason left to
// refuse it.
TEST_F(ExtensionContextTest, ExtensionsLoadOnlyFromTheApplicationsOwnExtensionFolders) {
  const std::string outside = dir_ + "/downloads/com.example.counter";
  writePackage(outside, extensionXml("com.example.counter", kIphonePlatform));
  // A link inside the bundle that leads out of it is no folder of the bundle either.
  writePackage(packaged("com.example.real"), extensionXml("com.example.real", kIphonePlatform));
  // The link has the name of a proper package in the proper folder. Only following it shows that
  // its target lies in downloads.
  std::system(("mkdir -p '" + services_.bundle + "/META-INF/ZUL/extensions' && ln -s '" + outside + "' '" +
               packaged("com.example.link") + "'").c_str());
  // The climbing path begins inside the extensions folder, so a comparison of leading text would
  // accept it. Its five steps up pass extensions, ZUL, META-INF and the bundle, and end in dir_,
  // from where downloads is reached.
  struct Row {
    const char* what;
    std::string folder;
  } rows[] = {
      {"a folder outside the bundle", outside},
      {"a path that climbs out", packaged("com.example.real") + "/../../../../../downloads/com.example.counter"},
      {"a link out of the bundle", packaged("com.example.link")},
      {"the extensions folder itself", services_.bundle + "/META-INF/ZUL/extensions"},
  };
  inPlayer(world.player(), [&] {
    asApplication([&] {
      for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared for each row, so the trace compared below holds only this attempt's line.
        world.player().traceLines.clear();
        EXPECT_EQ(errorOf([&] { load("com.example.counter", row.folder); }), 1508);
        // Error 1508 also stands for other bad arguments, so the traced line is what proves the
        // folder was the reason.
        EXPECT_EQ(world.player().traceLines,
                  std::vector<std::string>{"The extension folder is not one of the application's extension folders"});
      }
      // A refused load must leave no trace in the registry; otherwise the create below could still
      // start the extension's native code.
      EXPECT_EQ(text(get(get(contextClass(), "knownExtensions"), "length")), "0") << "nothing was registered";
      EXPECT_TRUE(isNullValue(create("com.example.counter", "full")));
      EXPECT_EQ(gCounter.initializers, 0) << "no native code ran";
      // The bundle's own package loads.
      EXPECT_EQ(text(load("com.example.real", packaged("com.example.real"))), "true");
    });
  });
}

// Refused packages each break one thing, and the good ones come after them, so the list of known
// extensions also shows that failures register nothing.
TEST_F(ExtensionContextTest, LoadExtensionChecksItsArgumentsAndThePackage) {
  writePackage(packaged("com.example.counter"), extensionXml("com.example.counter", kIphonePlatform));
  // The descriptor's id differs from both the folder's name and the id asked for.
  writePackage(packaged("com.example.other"), extensionXml("com.example.elsewhere", kIphonePlatform));
  // Its only platform is "default", while writePackage puts the library under iPhone-ARM, so
  // nothing fits this system.
  writePackage(packaged("com.example.noplatform"),
               extensionXml("com.example.noplatform", "<platform name=\"default\"><applicationDeployment>"
                                                      "<nativeLibrary>l.a</nativeLibrary><initializer>I</initializer>"
                                                      "</applicationDeployment></platform>"));
  // The XML stops inside an open element and must be refused as a whole, though the id can already
  // be read.
  writePackage(packaged("com.example.damaged"), "<extension><id>com.example.damaged</id><platforms>");
  writePackage(packaged("com.example.nolib"), extensionXml("com.example.nolib", kIphonePlatform), false);
  inPlayer(world.player(), [&] {
    asApplication([&] {
      // The folder is a good package, so the empty id alone causes the error.
      EXPECT_EQ(errorOf([&] { load("", packaged("com.example.counter")); }), 1508);
      EXPECT_EQ(errorOf([&] { load("com.example.counter", dir_ + "/none"); }), 1508);
      for (const char* id : {"com.example.other", "com.example.noplatform", "com.example.damaged"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(errorOf([&] { load(id, packaged(id)); }), 1508);
      }
      // Without its library it registers all the same.
      EXPECT_EQ(text(load("com.example.nolib", packaged("com.example.nolib"))), "true");
      EXPECT_EQ(text(load("com.example.counter", packaged("com.example.counter"))), "true");
      // Loaded already: the folder is not read again.
      std::system(("rm -rf '" + packaged("com.example.counter") + "'").c_str());
      // The id is looked up before the folder is examined, so even a folder that doesn't exist
      // answers true once the extension is known.
      EXPECT_EQ(text(load("com.example.counter", dir_ + "/none")), "true");
      // Listed in the order of registration, each id once although counter was loaded twice.
      EXPECT_EQ(text(call(get(contextClass(), "knownExtensions"), "join", {s(",")})),
                "com.example.nolib,com.example.counter");
      EXPECT_EQ(text(get(call(contextClass(), "getExtensionDirectory", {s("com.example.nolib")}), "nativePath")),
                packaged("com.example.nolib"));
    });
  });
}

// Asks for the same id before and after loading, because an unknown id gives an empty description
// instead of an error.
TEST_F(ExtensionContextTest, ExtensionInfoDescribesARegisteredExtension) {
  writePackage(packaged("com.example.counter"), extensionXml("com.example.counter", kIphonePlatform));
  inPlayer(world.player(), [&] {
    asApplication([&] {
      ScriptValue unknown = call(contextClass(), "getExtensionInfo", {s("com.example.counter")});
      EXPECT_TRUE(isNullValue(get(unknown, "extensionID")));
      EXPECT_EQ(text(get(unknown, "isLoaded")), "false");
      EXPECT_TRUE(isNullValue(get(unknown, "name")));
      // Nothing is kept for an unknown id. After loading, the object is kept and given out again,
      // so content can compare it by identity.
      EXPECT_NE(call(contextClass(), "getExtensionInfo", {s("com.example.counter")}), unknown) << "a new one each time";
      EXPECT_EQ(errorOf([&] { call(contextClass(), "getExtensionInfo", {kNullObjectValue}); }), 2007);
      load("com.example.counter", packaged("com.example.counter"));
      ScriptValue info = call(contextClass(), "getExtensionInfo", {s("com.example.counter")});
      EXPECT_EQ(text(get(info, "extensionID")), "com.example.counter");
      // Dynamic means loaded by a call at run time; the application's own descriptor doesn't list
      // it.
      EXPECT_EQ(text(get(info, "isDynamic")), "true");
      EXPECT_EQ(text(get(info, "inAppDescriptor")), "false");
      EXPECT_EQ(text(get(info, "name")), "Counter");
      EXPECT_EQ(text(get(info, "copyright")), "The tests");
      EXPECT_EQ(text(get(info, "versionNumber")), "1.2.3");
      EXPECT_TRUE(isNullValue(get(info, "description")));
      EXPECT_EQ(call(contextClass(), "getExtensionInfo", {s("com.example.counter")}), info) << "the same object now";
      // Unlike getExtensionInfo, asking for the directory of an unknown id throws, as there is no
      // folder to return.
      EXPECT_EQ(errorOf([&] { call(contextClass(), "getExtensionDirectory", {s("com.example.none")}); }), 1508);
      EXPECT_EQ(errorOf([&] { call(contextClass(), "createExtensionContext", {kNullObjectValue, s("x")}); }), 2004);
    });
  });
}

// The descriptor's platform: this system's first, else the last fallback; packages the
// application descriptor lists register at the launch when their folder, descriptor and
// platform are there.
TEST_F(ExtensionContextTest, PackagesOfTheDescriptorRegisterAtTheLaunch) {
  struct Row {
    const char* id;
    const char* platforms;
    const char* chosen;  ///< null: skipped
  } rows[] = {
      {"com.example.both", "<platform name=\"default\"><applicationDeployment><initializer>D</initializer></applicationDeployment></platform>"
                           "<platform name=\"iPhone-ARM\"><applicationDeployment><initializer>I</initializer></applicationDeployment></platform>",
       "I"},
      {"com.example.fallback", "<platform name=\"default\"><applicationDeployment><initializer>D1</initializer></applicationDeployment></platform>"
                               "<platform name=\"other\"><applicationDeployment><initializer>O</initializer></applicationDeployment></platform>"
                               "<platform name=\"default\"><deviceDeployment><initializer>D2</initializer></deviceDeployment></platform>",
       "D2"},
      {"com.example.neither", "<platform name=\"other\"/>", nullptr},
  };
  for (const Row& row : rows) {
    std::string folder = packaged(row.id);
    // Written without the usual library, because that one would go under iPhone-ARM even where the
    // fallback is chosen.
    writePackage(folder, extensionXml(row.id, row.platforms), false);
    // The library of the chosen platform.
    writeFile(folder + "/META-INF/QOX/" + (std::string(row.chosen ? row.chosen : "").rfind("D", 0) == 0 ? "default" : "iPhone-ARM") +
                  "/library.swf", "FWS");
  }
  inPlayer(world.player(), [&] {
    // Two ids must be skipped without an error: one has no folder, the other would climb out of
    // the extensions folder. A bad entry must not keep the later ones from registering.
    extensions::registerExtensionsAtLaunch(top, services_.bundle,
                                           {"com.example.both", "com.example.missing", "com.example.fallback",
                                            "com.example.neither", "../escape"});
    PlayerVmCore* pc = PlayerVmCore::of(core);
    std::vector<std::string> ids;
    // Shows id and initializer together, so one comparison covers which packages were taken, their
    // order and the platform chosen for each.
    for (auto* e : extensions::registeredExtensions(pc)) ids.push_back(e->id + ":" + e->initializer);
    EXPECT_EQ(ids, (std::vector<std::string>{"com.example.both:I", "com.example.fallback:D2"}));
    // The second "default" element, which won, holds a deviceDeployment and not an
    // applicationDeployment.
    EXPECT_EQ(extensions::lookupExtension(pc, "com.example.fallback")->appDeployed, false);
    EXPECT_EQ(extensions::lookupExtension(pc, "com.example.both")->location, "file://" + packaged("com.example.both"));
  });
}

// With ZUL_DEBUG_QOX set, a new context's functions are traced; without it, nothing is.
TEST_F(ExtensionContextTest, TheDebugSwitchTracesAContextsFunctions) {
  writePackage(packaged("com.example.counter"), extensionXml("com.example.counter", kIphonePlatform));
  inPlayer(world.player(), [&] {
    asApplication([&] {
      load("com.example.counter", packaged("com.example.counter"));
      world.player().traceLines.clear();
      // The variable may be set in the shell that runs the tests, so it is removed before the
      // silent case.
      unsetenv("ZUL_DEBUG_QOX");
      create("com.example.counter", "full");
      EXPECT_TRUE(world.player().traceLines.empty());
      // Set to empty text: being present is what turns the trace on, not its value.
      setenv("ZUL_DEBUG_QOX", "", 1);
      create("com.example.counter", "full");
      // The environment belongs to the whole process, so the switch must not stay on for later
      // tests.
      unsetenv("ZUL_DEBUG_QOX");
      // Five entries are reported, the second "echo" among them, as the initializer gave them.
      EXPECT_EQ(world.player().traceLines,
                (std::vector<std::string>{"Initialising QOX com.example.counter (full): 5 functions", "  echo",
                                          "  forge", "  count", "  notify", "  echo"}));
    });
  });
}

TEST_F(ExtensionContextTest, EntryPointsAreFoundByTheirSymbols) {
  EXPECT_NE(extensions::lookupEntryPoint("CounterInitializer"), nullptr);
  // The whole symbol must match; the beginning of a registered name finds nothing.
  EXPECT_EQ(extensions::lookupEntryPoint("Counter"), nullptr);
  EXPECT_EQ(extensions::lookupEntryPoint(nullptr), nullptr);
  extensions::ExtensionEntry e;
  e.id = "com.example.counter";
  e.initializer = "CounterInitializer";
  EXPECT_EQ(e.initializerSymbol(), "CounterInitializer");
  // Also process-wide, so it is turned off again below. While it is on, the id and an underscore
  // go before the name, which keeps equal initializer names of two extensions apart.
  extensions::setHideExtensionSymbols(true);
  EXPECT_EQ(e.initializerSymbol(), "com.example.counter_CounterInitializer");
  extensions::setHideExtensionSymbols(false);
  e.initializer.clear();
  EXPECT_EQ(e.initializerSymbol(), "") << "an empty name looks nothing up";
}


// A library SWF of the host tests' compiled block: its DoABC (or DoABC2) body is the block's placeholder.
std::string librarySwf(swf::Compression compression, bool doAbc2, bool byteCode = false) {
  // The block is copied into a vector, so the byte code variant can replace it without touching
  // the linked stub.
  std::vector<uint8_t> block(qz_aot_hostworker_stub, qz_aot_hostworker_stub + kAotStubLength);
  // Byte code of a block: anything but a placeholder's zero version word.
  if (byteCode) block = {0x10, 0x00, 0x2e, 0x00, 0, 0, 0, 0};
  swf::TagStream t;
  // The SWF format wants FileAttributes as the first tag, and its ActionScript 3 flag must be set
  // for the block to count.
  t.fileAttributes(swf::kAttrActionScript3);
  if (doAbc2) {
    t.doAbc2(1, "library", block);
  } else {
    t.doAbc(block);
  }
  t.showFrame();
  t.end();
  swf::SwfFile file;
  file.version = 30;
  // SWF measures in twips, 20 to a pixel, so this is a stage of one pixel by one.
  file.frame = swf::Rect{0, 20, 0, 20};
  // The rate is 8.8 fixed point: 24 << 8 = 6144 means 24 frames a second.
  file.frameRate = uint16_t(24 << 8);
  file.frameCount = 1;
  std::vector<uint8_t> bytes = file.write(t, compression);
  return std::string(bytes.begin(), bytes.end());
}

// One kind of library file per row. The name becomes the end of the test's name, so it must be
// letters, digits or underscores.
struct LibraryRow {
  const char* name;
  swf::Compression compression;
  bool doAbc2;
  bool byteCode;
  bool classesArrive;
};

class ExtensionLibraryTest : public ExtensionContextTest, public ::testing::WithParamInterface<LibraryRow> {};

// The package's library brings its classes into the domain of the code that loads it: a plain or
// compressed file, its block in a DoABC or DoABC2 tag; a block of byte code brings none, and the
// package still registers.
TEST_P(ExtensionLibraryTest, TheLibrarysClassesComeIntoTheCallersDomain) {
  const LibraryRow& row = GetParam();
  // The placeholder carries no code itself. The compiled block's record has to be registered
  // before the load, so that the stub in the file can be matched to it.
  registerAotStubRecord(&qz_aot_hostworker_record);
  const std::string id = "com.example.library";
  // No default library is written, because the next line puts the row's own file at that path.
  writePackage(packaged(id), extensionXml(id.c_str(), kIphonePlatform), false);
  writeFile(packaged(id) + "/META-INF/QOX/iPhone-ARM/library.swf", librarySwf(row.compression, row.doAbc2, row.byteCode));
  inPlayer(world.player(), [&] {
    asApplication([&] {
      PlayerVmCore* pc = PlayerVmCore::of(core);
      DomainEnvironment* domain = static_cast<PlayerToplevel*>(top)->scriptContext()->domainEnvironment();
      // Must be false first; otherwise a true answer after the load would prove nothing about the
      // library.
      EXPECT_FALSE(pc->hasDefinitionByName(domain, "hostworker.Doc"));
      EXPECT_EQ(text(load(id, packaged(id))), "true");
      EXPECT_EQ(pc->hasDefinitionByName(domain, "hostworker.Doc"), row.classesArrive);
      // Holds for the byte code row too: a library without usable classes doesn't stop the
      // registration.
      ASSERT_NE(extensions::lookupExtension(pc, id), nullptr);
      EXPECT_EQ(extensions::lookupExtension(pc, id)->owner, top);
    });
  });
}

INSTANTIATE_TEST_SUITE_P(Libraries, ExtensionLibraryTest,
                         ::testing::Values(LibraryRow{"Plain", swf::Compression::None, false, false, true},
                                           LibraryRow{"Zlib", swf::Compression::Zlib, false, false, true},
                                           LibraryRow{"DoAbc2", swf::Compression::None, true, false, true},
                                           LibraryRow{"ByteCode", swf::Compression::None, false, true, false}),
                         [](const ::testing::TestParamInfo<LibraryRow>& info) { return std::string(info.param.name); });

// What is no library SWF gives no blocks and nothing of it is taken; a damaged body is refused whole.
TEST(ExtensionLibraryBlocksTest, OnlyAWholeSwfGivesItsBlocks) {
  std::vector<std::string> blocks;
  std::string good = librarySwf(swf::Compression::Zlib, false);
  // Reading returns the block's bytes exactly as they were put in, through the zlib body and the
  // tag around it.
  ASSERT_TRUE(extensions::readLibraryBlocks(good, blocks));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], std::string(reinterpret_cast<const char*>(qz_aot_hostworker_stub), kAotStubLength));
  // The same file as python's lzma packs it, another producer's LZMA body.
  std::string plain = librarySwf(swf::Compression::None, false);
  // The process id keeps test runs side by side from writing over each other's files.
  std::string packedPath = "/tmp/qz_extension_library_" + std::to_string(getpid());
  writeFile(packedPath + ".swf", plain);
  // Builds the LZMA form by hand: ZWS, the version and full length from the plain file, four bytes
  // of packed length, the filter's properties, then the raw body. Only what follows the first
  // eight bytes is packed.
  std::string script =
      "import lzma,struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "f={'id':lzma.FILTER_LZMA1,'dict_size':1<<16}\n"
      "p=lzma.compress(b[8:],format=lzma.FORMAT_RAW,filters=[f])\n"
      "open(sys.argv[2],'wb').write(b'ZWS'+b[3:8]+struct.pack('<I',len(p))+lzma._encode_filter_properties(f)+p)\n";
  writeFile(packedPath + ".py", script);
  ASSERT_EQ(std::system(("/usr/bin/python3 " + packedPath + ".py " + packedPath + ".swf " + packedPath + ".zws").c_str()), 0);
  std::ifstream packedFile(packedPath + ".zws", std::ios::binary);
  std::string packed((std::istreambuf_iterator<char>(packedFile)), std::istreambuf_iterator<char>());
  std::system(("rm -f " + packedPath + ".swf " + packedPath + ".py " + packedPath + ".zws").c_str());
  // Confirms that the file was written and read back before its content is tested.
  ASSERT_EQ(packed.compare(0, 3, "ZWS"), 0);
  ASSERT_TRUE(extensions::readLibraryBlocks(packed, blocks)) << "an LZMA body";
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], std::string(reinterpret_cast<const char*>(qz_aot_hostworker_stub), kAotStubLength));
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"cut LZMA body", packed.substr(0, packed.size() / 2)},
      {"header only", "FWS"},
      {"other magic", "GWS" + good.substr(3)},
      {"cut zlib body", good.substr(0, good.size() - 6)},
      {"claims a huge image", good.substr(0, 4) + std::string("\xff\xff\xff\x7f", 4) + good.substr(8)},
      {"cut plain tag", librarySwf(swf::Compression::None, false).substr(0, 40)},
  };
  // The first row starts with the block left by the LZMA read, so an empty list proves that a
  // failed read clears old results. The huge row replaces the length field with 0x7fffffff, about
  // 2 GB, which must be refused although the body itself is whole.
  for (const Row& row : rows) {
    EXPECT_FALSE(extensions::readLibraryBlocks(row.bytes, blocks)) << row.name;
    EXPECT_TRUE(blocks.empty()) << row.name;
  }
}

}  // namespace
}  // namespace qz
