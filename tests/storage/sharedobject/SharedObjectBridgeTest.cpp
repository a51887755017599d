// The bridge between ActionScript 3 and the legacy layer, as the shared
// objects use it: values converted both ways (copies, holders, arrays
// without functions), status events, callbacks that throw, invoke without a
// core; and shared objects of the legacy layer itself, whose tracked data
// decides when the flush writes, in files the python reader reads.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "memory/gc/internal/GCTestHooks.h"
#include "display/events/ApiPlayerTest.h"
#include "storage/sharedobject/LegacyLocalSharedObject.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "player/legacy/LegacyBridge.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::test {
namespace {

namespace lg = legacy;
using abc_apilib::kClass_SharedObject;

// Any failure of stat counts as absent, and a folder counts as existing too, which the backup test
// relies on.
bool bridgeFileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Collects only the standard output, final newline included, so callers compare with "1\n" and not
// "1". A command that can't be started gives an empty string, which then fails the caller's search
// instead of stopping the test.
std::string bridgeRun(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Each test owns one folder, and every inApp call within it starts a new player over that same
// folder. Nothing but the files carries over from one call to the next, so a second inApp stands
// for a later run of the application.
class SharedObjectBridgeTest : public ::testing::Test, public ApiCalls {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side out of each
    // other's folders. The removal that follows covers what a run of the same id left when it
    // ended before its TearDown.
    root_ = std::string(QZ_SOL_OUT) + "/bridge-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
    // Where the shared object "settings" of the content app:/Main.swf lands: the content's file
    // name becomes a folder and the object's name the file. It follows from the URL inApp uses and
    // the name the tests open, so the three change together.
    file_ = root_ + "/Local Store/#SharedObjects/Main.swf/settings.sol";
  }
  void TearDown() override {
    // The bodies are static and outlive the test, while the lambdas in them capture the test's
    // locals by reference. Clearing them leaves no later test a lambda whose captures are gone.
    Listener::bodies().clear();
    ScriptMethod::bodies().clear();
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
  }

  /// Runs `body` in a fresh player as application content; the player goes afterwards.
  template <class Body>
  void inApp(Body&& body) {
    PlayerWorld world;
    world.globals.applicationId = "org.example.sums";
    world.player().setApplicationFolders(root_ + "/bundle", root_);
    world.globals.storageBase = root_ + "/Documents";
    // Each run starts with an empty log, so a line found in it comes from this player and not from
    // an earlier one of the same test.
    log_.clear();
    world.player().setPlatform(
        std::make_unique<HeadlessPlatform>([this](const std::string& line) { log_ += line + "\n"; }));
    inPlayer(world.player(), [&] {
      // The helpers inherited from ApiCalls work through `core` and `top`; both belong to this
      // player and are set again for each run, so neither is of use after inApp returns.
      core = vmCoreOf(world.player());
      // The fixture is no memory the collector scans, and nothing else holds this toplevel.
      CollectorRoot keepTop(world.player().collector(), &top, sizeof top, CollectorRoot::kStackLike);
      // The root covers the address of `top`, not its value, so it is set up before the assignment
      // and the new toplevel is held from the moment it is stored.
      top = static_cast<PlayerToplevel*>(core->makeToplevelForDomain(nullptr));
      SecurityContext* context = world.player().securityRegistry().contextForUrl("app:/Main.swf", 30, true);
      CurrentSecurityContextScope scope(&world.player(), context);
      lg::LegacyRuntime* rt = world.player().legacyRuntime();
      // The legacy runtime has a current context of its own beside the scope above. Classes a body
      // registers go to the domain of this context, which the typed-value test depends on.
      rt->setCurrentContext(context);
      body(world.player(), *rt);
    });
    // The player ends only after the body has returned and its references and scopes are gone. Its
    // end also writes shared objects with unflushed changes, so a test may look for them in the
    // file as soon as inApp returns.
    world.destroyPlayer();
  }

  /// A legacy shared object made through the natives' method 204.
  lg::LegacyObject* openLegacy(lg::LegacyRuntime& rt, const char* name) {
    // The natives are put in place first, because the call below goes through their dispatcher.
    ensureSharedObjectNatives();
    // This `core` hides the fixture's: it is a new legacy object that the native turns into the
    // shared object. The native answers only true or false, so the object passed in is what the
    // caller gets, or null when the open failed. The pointer is bare; callers that go on
    // allocating put it in a LegacyObjectRef.
    lg::LegacyObject* core = rt.newObject();
    lg::LegacyValue args[2] = {rt.fromObject(core), rt.string(name)};
    const lg::LegacyValue made =
        callLegacyWithContext(rt, lg::legacyNativeDispatcher(2106), nullptr, nullptr, 204, args, 2);
    return made == lg::kLegacyTrue ? core : nullptr;
  }
  // Calls a method of an opened shared object by its index, without arguments. The tests use 2 to
  // flush, 4 for the size and 6 to clear.
  lg::LegacyValue invokeLegacy(lg::LegacyRuntime& rt, lg::LegacyObject* so, uint32_t index) {
    return callLegacyWithContext(rt, lg::legacyNativeDispatcher(2106), so, nullptr, index, nullptr, 0);
  }
  // The cast goes through LocalSharedObject first because the native data is kept as a pointer to
  // that base; going straight to the derived class would give a wrong address if the base sat at
  // an offset. It is valid only for objects that openLegacy made.
  static LegacyLocalSharedObject* nativeOf(lg::LegacyObject* core) {
    return static_cast<LegacyLocalSharedObject*>(static_cast<LocalSharedObject*>(core->nativeData()));
  }

  std::string root_, file_, log_;
};

TEST_F(SharedObjectBridgeTest, ValuesCrossBothWays) {
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    // `inner` is reached under two names and `outer` contains itself. A converter that did not
    // remember what it had already made would give two copies for the first and never end on the
    // second.
    ScriptValue inner = object();
    set(inner, "n", intToValue(3));
    ScriptValue outer = object();
    set(outer, "inner", inner);
    set(outer, "again", inner);
    set(outer, "self", outer);
    set(outer, "text", stringToValue(String::fromUtf8(core, reinterpret_cast<const uint8_t*>("\xC3\xA9"), 2)));
    // With a map: a plain legacy copy whose shared and cyclic parts keep their shape.
    lg::ScriptToLegacyMap map;
    // The map is what selects a copy over a holder; it links each script object to its legacy
    // copy, so meeting the object again yields the copy already made.
    const lg::LegacyValue copy = lg::scriptValueToLegacyValue(top, rt, outer, &map);
    lg::LegacyObject* c = lg::legacyObjectOf(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind(), lg::LegacyKind::kPlain);
    lg::LegacyValue a = lg::kLegacyUndefined, b = lg::kLegacyUndefined, self = lg::kLegacyUndefined;
    rt.getMemberByCString(c, "inner", &a);
    rt.getMemberByCString(c, "again", &b);
    rt.getMemberByCString(c, "self", &self);
    // Equal values here mean one and the same legacy object. All three variables start as
    // undefined, so the n of 3 read on the way back is what shows that `inner` really arrived.
    EXPECT_EQ(a, b);
    EXPECT_EQ(self, copy);
    lg::LegacyValue t = lg::kLegacyUndefined;
    rt.getMemberByCString(c, "text", &t);
    // The two UTF-8 bytes became one character in the script string and must come out as the same
    // two bytes.
    EXPECT_EQ(rt.toText(t), "\xC3\xA9");
    // Without: a holder that converts back to the same object.
    const lg::LegacyValue held = lg::scriptValueToLegacyValue(top, rt, outer, nullptr);
    ASSERT_EQ(lg::legacyObjectOf(held)->kind(), lg::LegacyKind::kScriptValue);
    EXPECT_EQ(lg::legacyValueToScriptValue(top, held), outer);
    // Back: the copy is a new Object with the same shape.
    const ScriptValue back = lg::legacyValueToScriptValue(top, copy);
    // This direction takes no map from the caller and still has to keep the shared and the cyclic
    // parts as they were.
    EXPECT_EQ(valueToNumber(get(get(back, "inner"), "n")), 3);
    EXPECT_EQ(valueObject(get(back, "inner")), valueObject(get(back, "again")));
    EXPECT_EQ(valueObject(get(back, "self")), valueObject(back));
    // An array with a function member arrives without it; DontEnum "length" is no member.
    lg::LegacyObject* array = rt.newArray();
    array->appendElement(rt.string("x"));
    array->appendElement(lg::legacyIntegerWord(7));
    // A plain object becomes a function by getting a native function. It is set as a named member
    // and not as an element, so the converted length stays 2, for "x" and 7.
    array->setMemberByCString("f", rt.fromObject([&] {
      lg::LegacyObject* f = rt.newObject();
      f->setNativeFunction(&lg::legacyEmptyDispatcher);
      return f;
    }()));
    const ScriptValue converted = lg::legacyValueToScriptValue(top, rt.fromObject(array));
    auto* scriptArray = dynamic_cast<ArrayObject*>(valueObject(converted));
    ASSERT_NE(scriptArray, nullptr);
    EXPECT_EQ(scriptArray->getLength(), 2u);
    EXPECT_EQ(text(scriptArray->getByIndex(0)), "x");
    EXPECT_TRUE(isUndefinedValue(get(converted, "f")));
    // Simple conversions carry no objects.
    EXPECT_TRUE(isUndefinedValue(lg::legacyValueToScriptValueSimple(core, rt.fromObject(array))));
    EXPECT_EQ(valueToNumber(lg::legacyValueToScriptValueSimple(core, rt.number(0.25))), 0.25);
  });
}

// A legacy holder keeps the ActionScript 3 object it was made for while it lives, though content let go of the
// object (the reap frees what nothing counts); once the holder goes, so does the object.
TEST_F(SharedObjectBridgeTest, AHolderKeepsItsObjectWhileItLives) {
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    GC* gc = core->gc();
    // The weak reference tells whether the object still lives without keeping it alive. The
    // reference itself is a collected object, hence the root for it.
    GCWeakRef* weak = nullptr;
    CollectorRoot keepWeak(gc, &weak, sizeof weak, CollectorRoot::kStackLike);
    lg::LegacyValue held = lg::kLegacyUndefined;
    rt.addRoot(&held);
    // The object is made in a frame of its own that is never inlined, so that no pointer to it
    // lingers in the test's stack frame where the collector could find it. Otherwise the object
    // might survive without the holder doing anything.
    [&]() __attribute__((noinline)) {
      ScriptValue o = object();
      set(o, "n", intToValue(5));
      weak = gc->weakRefFor(valueObject(o));
      held = lg::scriptValueToLegacyValue(top, rt, o, nullptr);
    }();
    // Both ways of freeing are tried: the reap, which goes by counts, and the full collection,
    // which goes by what can be reached. The holder has to protect its object from each.
    gc->reap(false);
    gc->collect(false);
    ASSERT_NE(weak->get(), nullptr) << "the holder keeps its object";
    const ScriptValue back = lg::legacyValueToScriptValue(top, held);
    EXPECT_EQ(valueObject(back), weak->get());
    EXPECT_EQ(valueToInt32(get(back, "n")), 5);
    held = lg::kLegacyUndefined;
    // The order matters: the legacy collection frees the holder, which gives up its hold on the
    // script object, and only then can the reap free that object.
    rt.collect();
    gc->reap(false);
    EXPECT_EQ(weak->get(), nullptr) << "the holder gone, its object goes";
    // The runtime keeps the address of this local variable, so the root has to go before the
    // variable does.
    rt.removeRoot(&held);
  });
}

TEST_F(SharedObjectBridgeTest, StatusEventsCallbacksAndInvokeWithoutACore) {
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    ScriptValue so = call(objectToValue(top->apiClasses()->get(uint32_t(kClass_SharedObject))), "getLocal", {s("settings")});
    auto* bridge = dynamic_cast<SharedObjectObject*>(valueObject(so));
    ASSERT_NE(bridge, nullptr);
    ASSERT_NE(bridge->legacyCore(), nullptr);
    EXPECT_EQ(bridge->legacyCore()->kind(), lg::LegacyKind::kSharedObject);
    EXPECT_EQ(lg::legacyKindName(rt, bridge->legacyCore()), "SharedObject");
    // The bridged object converts to its core.
    EXPECT_EQ(lg::legacyObjectOf(lg::scriptValueToLegacyValue(top, rt, so, nullptr)), bridge->legacyCore());

    std::vector<std::string> heard;
    call(so, "addEventListener", {s("netStatus"), listener([&](ScriptValue e) {
           ScriptValue info = get(e, "info");
           heard.push_back(text(get(info, "code")) + "/" + text(get(info, "level")) + "/" +
                           text(get(info, "description")));
         })});
    // No description is given here, so the listener reads an undefined one, and its text is the
    // "undefined" at the end of the first expected line.
    EXPECT_TRUE(bridge->dispatchStatus("SharedObject.Flush.Success", "status"));
    lg::LegacyObject* info = rt.newObject();
    info->setStringMember("code", "SharedObject.Flush.Failed");
    info->setStringMember("level", "error");
    info->setStringMember("description", "disk");
    // With code and level null, the legacy info object passed last supplies the event's info,
    // converted to a script object with all three of its members.
    EXPECT_TRUE(bridge->dispatchStatus(nullptr, nullptr, nullptr, nullptr, rt.fromObject(info)));
    EXPECT_EQ(heard, (std::vector<std::string>{"SharedObject.Flush.Success/status/undefined",
                                               "SharedObject.Flush.Failed/error/disk"}));

    // A callback that throws: "asyncError" 2095 naming the method, and false.
    std::string async;
    call(so, "addEventListener", {s("asyncError"), listener([&](ScriptValue e) { async = text(get(e, "text")); })});
    ScriptValue client = object();
    set(client, "onSync", method([&](const std::vector<ScriptValue>&) -> ScriptValue {
          top->throwPlayerError(ErrorId::InvalidParameter);
        }));
    set(client, "onOk", method([&](const std::vector<ScriptValue>& args) -> ScriptValue {
          return doubleToValue(core, valueToNumber(args.at(0)) * 2);
        }));
    lg::LegacyValue arg = rt.number(21);
    lg::LegacyValue result = lg::kLegacyUndefined;
    EXPECT_TRUE(bridge->callScriptMethodFromLegacy("onOk", &arg, 1, valueObject(client), &result));
    // 21 crossed to the script, was doubled there, and the answer came back as a legacy number.
    EXPECT_EQ(rt.toNumber(result), 42);
    // Each argument converted may collect: with a collection at every
    // allocation, the ones converted before still arrive whole.
    set(client, "onSum", method([&](const std::vector<ScriptValue>& args) -> ScriptValue {
          double sum = 0;
          for (ScriptValue a : args) sum += valueToNumber(a);
          return doubleToValue(core, sum);
        }));
    lg::LegacyValue many[4] = {rt.number(0.5), rt.number(1.5), rt.number(2.5), rt.number(3.5)};
    // Collecting at every allocation is switched on for the call alone and set back to the
    // budgeted mode straight after, so the test's own preparation runs at normal cost.
    gcSetWorkEveryAllocationForTesting(core->gc(), GCAllocationWork::Collection);
    EXPECT_TRUE(bridge->callScriptMethodFromLegacy("onSum", many, 4, valueObject(client), &result));
    gcSetWorkEveryAllocationForTesting(core->gc(), GCAllocationWork::Budgeted);
    // 0.5 + 1.5 + 2.5 + 3.5 is 8, and binary floating point holds all of these exactly, so an
    // argument lost or damaged on the way shows in the sum.
    EXPECT_EQ(rt.toNumber(result), 8);
    // Objects are made anew for the call and held by nothing else until it: the ones converted first outlive
    // the collections (and their reaps) that converting the rest brings.
    set(client, "onNames", method([&](const std::vector<ScriptValue>& args) -> ScriptValue {
          std::string names;
          for (ScriptValue a : args) names += text(get(a, "name"));
          return stringToValue(core->internLatin1Chars(names.c_str()));
        }));
    lg::LegacyValue objects[3];
    for (int i = 0; i < 3; ++i) {
      lg::LegacyObject* o = rt.newObject();
      // The objects are named "a", "b" and "c", so the joined "abc" proves both that each one
      // survived and that they arrived in order.
      o->setStringMember("name", std::string(1, char('a' + i)).c_str());
      objects[i] = rt.fromObject(o);
    }
    gcSetWorkEveryAllocationForTesting(core->gc(), GCAllocationWork::Collection);
    EXPECT_TRUE(bridge->callScriptMethodFromLegacy("onNames", objects, 3, valueObject(client), &result));
    gcSetWorkEveryAllocationForTesting(core->gc(), GCAllocationWork::Budgeted);
    EXPECT_EQ(rt.toText(result), "abc");
    // The exception does not reach this caller: it turns into a false result and an event, whose
    // text the listener above has stored by the time the call returns.
    EXPECT_FALSE(bridge->callScriptMethodFromLegacy("onSync", nullptr, 0, valueObject(client), nullptr));
    EXPECT_NE(async.find("2095"), std::string::npos) << async;
    EXPECT_FALSE(bridge->callScriptMethodFromLegacy("missing", nullptr, 0, valueObject(client), nullptr));

    // A bridge whose core was never made answers undefined.
    ScriptValue bare = make(int32_t(kClass_SharedObject));
    // Constructing the class directly, without getLocal or getRemote, leaves the bridge with no
    // legacy core to pass the call to.
    auto* coreless = dynamic_cast<SharedObjectObject*>(valueObject(bare));
    ASSERT_NE(coreless, nullptr);
    EXPECT_TRUE(isUndefinedValue(coreless->invoke(4, nullptr, 0)));
  });
}

TEST_F(SharedObjectBridgeTest, LegacySharedObjectsWriteWhatTheirTrackedDataChanged) {
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    lg::LegacyObjectRef so(openLegacy(rt, "settings"));
    ASSERT_TRUE(so) << log_;
    LegacyLocalSharedObject* native = nativeOf(so.get());
    lg::LegacyObject* data = native->data();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->kind(), lg::LegacyKind::kSharedObjectData);
    EXPECT_FALSE(native->needsWrite());
    data->setNumberMember("volume", 0.75);
    // Each object is attached first and changed afterwards: `levels` joins the data before it gets
    // an element, and `first` joins `levels` before "won" is set. Tracking therefore has to spread
    // to whatever is attached to a tracked tree.
    lg::LegacyObject* levels = rt.newArray();
    data->setMemberByCString("levels", rt.fromObject(levels));
    lg::LegacyObject* first = rt.newObject();
    levels->appendElement(rt.fromObject(first));
    first->setBoolMember("won", true);
    EXPECT_TRUE(native->needsWrite());
    EXPECT_EQ(invokeLegacy(rt, so.get(), 2), lg::kLegacyTrue);
    ASSERT_TRUE(bridgeFileExists(file_)) << log_;
    // Method 4 must agree with the size of the image that the native object itself reports.
    EXPECT_EQ(rt.toNumber(invokeLegacy(rt, so.get(), 4)), double(native->imageSize()));
    // Nothing changed: the flush touches no file.
    ::unlink(file_.c_str());
    // The file was removed so that any write would show by bringing it back. A flush with nothing
    // to write still answers true.
    EXPECT_EQ(invokeLegacy(rt, so.get(), 2), lg::kLegacyTrue);
    EXPECT_FALSE(bridgeFileExists(file_));
    // A change deep in the tree is written again.
    first->setNumberMember("stars", 3);
    EXPECT_EQ(invokeLegacy(rt, so.get(), 2), lg::kLegacyTrue);
    EXPECT_TRUE(bridgeFileExists(file_));
  });
  // The player is gone by now, so this reads what is really on disk. Encoding 0 is AMF0.
  const std::string json = bridgeRun("python3 " QZ_SOL_TOOL " dump '" + file_ + "'");
  EXPECT_NE(json.find("\"name\": \"settings\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"encoding\": 0"), std::string::npos) << json;
  EXPECT_NE(json.find("\"volume\": [0.75, 0]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"won\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"stars\": 3"), std::string::npos) << json;
  // The next run reads it back, and what it did not flush is written at the close.
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    lg::LegacyObjectRef so(openLegacy(rt, "settings"));
    ASSERT_TRUE(so);
    lg::LegacyObject* data = nativeOf(so.get())->data();
    lg::LegacyValue levels = lg::kLegacyUndefined, first = lg::kLegacyUndefined, stars = lg::kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(data, "levels", &levels));
    EXPECT_EQ(lg::legacyObjectOf(levels)->kind(), lg::LegacyKind::kArray);
    ASSERT_TRUE(lg::legacyObjectOf(levels)->getElement(0, &first));
    rt.getMemberByCString(lg::legacyObjectOf(first), "stars", &stars);
    EXPECT_EQ(rt.toNumber(stars), 3);
    // Loading builds the same tracked tree that a script's changes would, yet must leave it
    // unmarked; otherwise merely opening a shared object would cause a write.
    EXPECT_FALSE(nativeOf(so.get())->needsWrite()) << "a load is no change";
    // The loaded tree is tracked too.
    lg::legacyObjectOf(first)->setNumberMember("stars", 1);
    // The body ends here without a flush, on purpose: the 1 looked for below can reach the file
    // only through the write at the player's end.
    EXPECT_TRUE(nativeOf(so.get())->needsWrite());
  });
  EXPECT_NE(bridgeRun("python3 " QZ_SOL_TOOL " dump '" + file_ + "'").find("\"stars\": 1"), std::string::npos);
  // Clear removes the file.
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    lg::LegacyObjectRef so(openLegacy(rt, "settings"));
    invokeLegacy(rt, so.get(), 6);
    EXPECT_FALSE(bridgeFileExists(file_));
  });
}

TEST_F(SharedObjectBridgeTest, ADamagedLegacyFileReadsAsEmptyWithALogLine) {
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    lg::LegacyObjectRef so(openLegacy(rt, "settings"));
    nativeOf(so.get())->data()->setNumberMember("a", 1);
    invokeLegacy(rt, so.get(), 2);
  });
  // The file has to exist before it is cut. The command then rewrites it without its last three
  // bytes, which damages it but leaves its beginning readable.
  ASSERT_TRUE(bridgeFileExists(file_));
  // Cut inside the records.
  const std::string cut = "python3 -c \"import sys;p=sys.argv[1];d=open(p,'rb').read();"
                          "open(p,'wb').write(d[:-3])\" '" + file_ + "'";
  (void)std::system(cut.c_str());
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    lg::LegacyObjectRef so(openLegacy(rt, "settings"));
    // Damage does not fail the open: the caller gets a usable shared object with no members, and
    // the log alone tells of the loss.
    ASSERT_TRUE(so);
    EXPECT_EQ(nativeOf(so.get())->data()->findMemberByCString("a"), nullptr);
    EXPECT_NE(log_.find("starts empty"), std::string::npos) << log_;
  });
}

TEST_F(SharedObjectBridgeTest, PreventBackupMarksTheSharedObjectFoldersFromApiVersion29) {
  const std::string folder = root_ + "/Local Store/#SharedObjects";
  inApp([&](Player&, lg::LegacyRuntime&) {
    ScriptValue cls = objectToValue(top->apiClasses()->get(uint32_t(kClass_SharedObject)));
    ScriptValue so = call(cls, "getLocal", {s("settings")});
    set(get(so, "data"), "x", intToValue(1));
    // The flush creates the folder, and a mark can be set only on a folder that exists.
    call(so, "flush", {});
    ASSERT_TRUE(bridgeFileExists(folder));
    const std::string attribute =
        "import os,sys\ntry: print(os.getxattr(sys.argv[1],\"user.qz.excluded-from-backup\").decode())\n"
        "except OSError: print(\"none\")";
    set(cls, "preventBackup", kTrueValue);
    const std::string marked = bridgeRun("python3 -c '" + attribute + "' '" + folder + "'");
    // "none" straight after marking means that the file system refused the attribute. The skip
    // returns from this lambda, so nothing below it runs, while inApp still ends the player as
    // usual.
    if (marked == "none\n") GTEST_SKIP() << "this volume keeps no user attributes";
    EXPECT_EQ(marked, "1\n");
    EXPECT_TRUE(valueToBoolean(get(cls, "preventBackup")));
    set(cls, "preventBackup", kFalseValue);
    EXPECT_EQ(bridgeRun("python3 -c '" + attribute + "' '" + folder + "'"), "none\n");
    EXPECT_FALSE(valueToBoolean(get(cls, "preventBackup")));
    // Below API version 29 the getter answers false and nothing is marked.
    core->setApiVersion(28);
    set(cls, "preventBackup", kTrueValue);
    // The setter raises no error at the lower version; it just has no effect. The mark was taken
    // off in the step before, so "none" below shows that it was not set again.
    EXPECT_FALSE(valueToBoolean(get(cls, "preventBackup")));
    EXPECT_EQ(bridgeRun("python3 -c '" + attribute + "' '" + folder + "'"), "none\n");
  });
}

// An instance of a class that its content's domain registered is kept as a
// typed value under the class's name; read back, it is an instance of the
// class of that name in the reading domain, and a plain Object where that
// domain registered none (another domain's registration does not count).
TEST_F(SharedObjectBridgeTest, TypedValuesUseTheClassesOfTheirOwnDomain) {
  auto makeClass = [](lg::LegacyRuntime& rt) {
    lg::LegacyValue cls = lg::kLegacyUndefined;
    lg::makeLegacyNativeFunction(rt, 2107, 0, true, &cls);
    return lg::legacyObjectOf(cls);
  };
  // A missing member gives undefined, since the value starts as that and the lookup's result is
  // not examined.
  auto member = [](lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    rt.getMemberByCString(o, name, &v);
    return v;
  };
  auto best = [&](lg::LegacyRuntime& rt, lg::LegacyObject* so) {
    return lg::legacyObjectOf(member(rt, nativeOf(so)->data(), "best"));
  };
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    lg::LegacyObject* score = makeClass(rt);
    ASSERT_TRUE(rt.registerClass("Score", score));
    lg::LegacyObjectRef so(openLegacy(rt, "settings"));
    ASSERT_TRUE(so) << log_;
    lg::LegacyObject* value = rt.newObject();
    // Constructor and prototype link are set by hand, as creating the object with the class would
    // do. The attributes keep the constructor out of enumeration, as a built-in one is.
    value->setMemberByCString("constructor", rt.fromObject(score),
                              lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
    value->setPrototypeMember(member(rt, score, "prototype"));
    value->setNumberMember("points", 42);
    nativeOf(so.get())->data()->setMemberByCString("best", rt.fromObject(value));
    EXPECT_EQ(invokeLegacy(rt, so.get(), 2), lg::kLegacyTrue);
  });
  std::ifstream in(file_, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An AMF0 typed object starts with the marker 0x10, a two-byte length with the high byte first,
  // and the class name: 1 + 2 + 5 = 8 bytes. The count has to be passed because the second byte is
  // zero, where a plain C string would end after the marker.
  EXPECT_NE(bytes.find(std::string("\x10\x00\x05Score", 8)), std::string::npos) << "a typed object named Score";
  EXPECT_NE(bridgeRun("python3 " QZ_SOL_TOOL " dump '" + file_ + "'").find("\"points\": 42"), std::string::npos);
  inApp([&](Player&, lg::LegacyRuntime& rt) {
    // This is a new function object in a new player. What links the stored value to it is the name
    // "Score" alone, so registering it has to come before the shared object is opened and read.
    lg::LegacyObject* score = makeClass(rt);
    rt.registerClass("Score", score);
    lg::LegacyObjectRef so(openLegacy(rt, "settings"));
    ASSERT_TRUE(so) << log_;
    lg::LegacyObject* read = best(rt, so.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(lg::legacyObjectOf(member(rt, read, "constructor")), score);
    EXPECT_EQ(read->prototypeLink(), lg::legacyObjectOf(member(rt, score, "prototype")));
    EXPECT_EQ(rt.toNumber(member(rt, read, "points")), 42);
  });
  inApp([&](Player& player, lg::LegacyRuntime& rt) {
    SecurityContext* other = player.securityRegistry().contextForUrl("http://other.example/a.swf", 8, false);
    {
      // The scope moves the runtime to the other content's context only for the registration. It
      // ends before the shared object is opened, so the reading happens in the application's
      // domain, which has no "Score".
      lg::LegacyRuntime::ContextScope scope(rt, other);
      rt.registerClass("Score", makeClass(rt));
    }
    lg::LegacyObjectRef so(openLegacy(rt, "settings"));
    ASSERT_TRUE(so) << log_;
    lg::LegacyObject* read = best(rt, so.get());
    ASSERT_NE(read, nullptr);
    // Without a class of that name the value falls back to a plain Object, recognised by its
    // constructor being the global Object, and its members are still read in full.
    EXPECT_EQ(member(rt, read, "constructor"), member(rt, rt.global(), "Object"));
    EXPECT_EQ(rt.toNumber(member(rt, read, "points")), 42);
  });
}

}  // namespace
}  // namespace qz::test
