// pryle.net:SharedObject run in test players as the application's content
// would use it: getLocal from "app:/Main.swf", values set on `data`, flush,
// and a second player reading them back. The files are read by the python
// reader written from the published layouts.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "display/events/LegacyBridgeObject.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "storage/sharedobject/LocalSharedObject.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "player/Player.h"
#include "player/legacy/LegacyRuntime.h"
#include "storage/filesystem/LinuxFileSystem.h"
#include "player/platform/HeadlessPlatform.h"
#include "vm/builtins/object/ObjectClass.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/amf/ObjectEncodingClass.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/ThrowError.h"
#include "vm/object/OwnPropertyWalk.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"
#include "support/vm/ScriptCalls.h"

namespace qz::test {
namespace {

using abc_apilib::kClass_SharedObject;

// Script access from the test: the shared object class's statics, plain
// objects and their properties, and the errors raised.
struct SoScript {
  PlayerVmCore* core;
  PlayerToplevel* top;

  ClassClosure* cls() { return top->apiClasses()->get(static_cast<uint32_t>(kClass_SharedObject)); }
  ScriptValue str(const char* s) { return stringToValue(core->internLatin1Chars(s)); }
  ScriptValue num(double d) { return doubleToValue(core, d); }
  std::string text(ScriptValue v) { return textOf(valueToString(core, v)); }
  ScriptValue get(ScriptValue obj, const char* name) { return top->getPublicProperty(obj, core->internLatin1Chars(name)); }
  void set(ScriptValue obj, const char* name, ScriptValue v) {
    top->setPublicProperty(obj, core->internLatin1Chars(name), v);
  }
  ScriptValue call(ScriptValue obj, const char* name, std::initializer_list<ScriptValue> args) {
    return test::callPublicMethod(core, top, obj, name, args);
  }
  ScriptValue getLocal(const char* name, std::initializer_list<ScriptValue> more = {}) {
    ScriptValue argv[4] = {str(name)};
    int i = 0;
    for (ScriptValue a : more) argv[++i] = a;
    if (i == 0) return call(objectToValue(cls()), "getLocal", {argv[0]});
    if (i == 1) return call(objectToValue(cls()), "getLocal", {argv[0], argv[1]});
    return call(objectToValue(cls()), "getLocal", {argv[0], argv[1], argv[2]});
  }
  ScriptValue object() { return objectToValue(ObjectClass::createPlainObjectOf(top)); }
  template <class Body>
  Thrown thrown(Body&& body) {
    Thrown t;
    guardScript(core, kTryFrameNative, [&] { body(); },
                [&](ThrownValue* record) { t = describeThrown(core, record->value()); });
    return t;
  }
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class SharedObjectClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::string(QZ_SOL_OUT) + "/class-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
    storage_ = root_ + "/Local Store";
    file_ = storage_ + "/#SharedObjects/Main.swf/gameProgress.sol";
  }
  void TearDown() override { (void)std::system(("rm -rf '" + root_ + "'").c_str()); }

  /// Runs `body` in a fresh player whose calling content is `url`; the
  /// player is destroyed afterwards (its shared objects written).
  template <class Body>
  void inContent(Body&& body, const char* url = "app:/Main.swf") {
    PlayerWorld world;
    world_ = &world;
    world.globals.applicationId = "org.example.sums";
    world.player().setApplicationFolders(root_ + "/bundle", root_);
    world.globals.storageBase = root_ + "/Documents";
    log_.clear();
    world.player().setPlatform(std::make_unique<HeadlessPlatform>([this](const std::string& line) { log_ += line + "\n"; }));
    inPlayer(world.player(), [&] {
      PlayerVmCore* core = vmCoreOf(world.player());
      SoScript s{core, static_cast<PlayerToplevel*>(core->makeToplevelForDomain(nullptr))};
      SecurityContext* context = world.player().securityRegistry().contextForUrl(url, 30, true);
      CurrentSecurityContextScope scope(&world.player(), context);
      body(s);
    });
    world.destroyPlayer();
  }

  std::string root_, storage_, file_, log_;
  PlayerWorld* world_ = nullptr;  ///< the world of the running inContent
};

TEST_F(SharedObjectClassTest, ProgressWrittenByFlushIsReadBackByTheNextRunAndByAnIndependentReader) {
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    ASSERT_TRUE(isObjectValue(so) && !isNullValue(so));
    EXPECT_EQ(valueObject(s.getLocal("GAMEPROGRESS")), valueObject(so)) << "one shared object per name, any case";
    ScriptValue data = s.get(so, "data");
    s.set(data, "totalNumberOfStars", intToValue(17));
    s.set(data, "gameTaskType", s.str("addition"));
    ScriptValue levels = s.object();
    s.set(levels, "k1", intToValue(3));
    s.set(levels, "g2", s.num(2.5));
    s.set(data, "gameProgress", levels);
    EXPECT_FALSE(exists(file_)) << "nothing is written before flush";
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    EXPECT_TRUE(exists(file_));
    EXPECT_EQ(uint32_t(valueToNumber(s.get(so, "size"))), uint32_t(readAll(file_).size()));
  });
  const std::string json = run("python3 " QZ_SOL_TOOL " dump '" + file_ + "'");
  EXPECT_NE(json.find("\"name\": \"gameProgress\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"totalNumberOfStars\": [17, 0]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"gameTaskType\": [\"addition\", 0]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"k1\": 3"), std::string::npos) << json;
  EXPECT_NE(json.find("\"g2\": 2.5"), std::string::npos) << json;
  // The next run finds what the child did.
  inContent([&](SoScript& s) {
    ScriptValue data = s.get(s.getLocal("gameProgress"), "data");
    EXPECT_EQ(valueToNumber(s.get(data, "totalNumberOfStars")), 17);
    EXPECT_EQ(s.text(s.get(data, "gameTaskType")), "addition");
    EXPECT_EQ(valueToNumber(s.get(s.get(data, "gameProgress"), "g2")), 2.5);
  });
}

// The application's files are where its sandbox policy files them: a store
// another producer wrote at the application's path before reads back, under
// the key of the application's id; other content's policy names nothing.
TEST_F(SharedObjectClassTest, AStoreWrittenBeforeIsFoundWhereTheApplicationsPolicyFilesIt) {
  const std::string earlier = storage_ + "/#SharedObjects/Main.swf/progress.sol";
  ASSERT_EQ(std::system(("mkdir -p '" + storage_ + "/#SharedObjects/Main.swf'").c_str()), 0);
  run("python3 " QZ_SOL_TOOL " write '" + earlier + "'");
  ASSERT_TRUE(exists(earlier));
  inContent([&](SoScript& s) {
    SecurityContext* app = world_->player().securityRegistry().contextForUrl("app:/Main.swf", 30, true);
    const SharedObjectOrigin origin = sharedObjectOriginOf(app, "progress");
    EXPECT_EQ(origin.storageRoot, storage_);
    EXPECT_EQ(origin.storageFolderName, "#SharedObjects");
    EXPECT_EQ(origin.storageNamePrefix, "#appid/org.example.sums") << "the player's id before the core has one";
    ScriptValue data = s.get(s.getLocal("progress"), "data");
    EXPECT_EQ(valueToNumber(s.get(data, "level")), 7);
    EXPECT_EQ(valueToNumber(s.get(data, "stars")), 12.5);
    EXPECT_EQ(valueToNumber(s.get(s.get(data, "nested"), "level")), -3);
    SharedObjectRegistry* registry = SharedObjectRegistry::of(&world_->player());
    ASSERT_EQ(registry->entries().size(), 1u);
    EXPECT_EQ(registry->entries().back()->registryKey(), "/#appid/org.example.sums/progress/Main.swf");
    // Once the host published the identity, the core's id names the application.
    s.core->setApplicationId("org.example.other");
    EXPECT_EQ(sharedObjectOriginOf(app, "progress").storageNamePrefix, "#appid/org.example.other");
    SecurityContext* web =
        world_->player().securityRegistry().contextForUrl("http://games.example.com/sums/play.swf", 30, true);
    const SharedObjectOrigin other = sharedObjectOriginOf(web, "progress");
    EXPECT_TRUE(other.storageRoot.empty() && other.storageFolderName.empty() && other.storageNamePrefix.empty() &&
                other.storageDomainName.empty());
  });
}

// The kill test through the script class: children forked from one ready
// player open "gameProgress", report what they found, then flush a new
// step of progress again and again until they are killed at a random
// moment. Each child finds the last step one reported as flushed, or the
// one after it (killed after the rename, before its report), and whole.
// NOTE: a fork copies only the forking thread; the player's other thread,
// the script watchdog, holds only its timer lock, which nothing the
// children run takes.
namespace killed {

std::string checkText(int32_t n) { return "stars-" + std::to_string(n * 7 + 3); }

void report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) ::_exit(5);
}

// The child's whole life: it never returns into the test.
[[noreturn]] void flushUntilKilled(SoScript& s, int fd) {
  Thrown t = s.thrown([&] {
    ScriptValue so = s.getLocal("gameProgress");
    ScriptValue data = s.get(so, "data");
    ScriptValue counter = s.get(data, "counter");
    int32_t n = isUndefinedValue(counter) ? 0 : int32_t(valueToNumber(counter));
    const bool whole = n == 0 ? isUndefinedValue(s.get(data, "check"))
                              : s.text(s.get(data, "check")) == checkText(n) &&
                                    s.text(s.get(data, "levels")).size() == size_t(n % 97) &&
                                    valueToNumber(s.get(s.get(data, "nested"), "step")) == n;
    report(fd, "start " + std::to_string(n) + (whole ? " whole" : " damaged"));
    for (;;) {
      ++n;
      s.set(data, "counter", intToValue(n));
      s.set(data, "check", s.str(checkText(n).c_str()));
      s.set(data, "levels", s.str(std::string(size_t(n % 97), char('a' + n % 26)).c_str()));
      ScriptValue nested = s.object();
      s.set(nested, "step", intToValue(n));
      s.set(data, "nested", nested);
      if (s.text(s.call(so, "flush", {})) != "flushed") ::_exit(6);
      report(fd, "flushed " + std::to_string(n));
    }
  });
  (void)t;
  ::_exit(7);
}

// The next line of the child; empty at its end (or when it hangs for a minute).
std::string nextLine(int fd, std::string& pending) {
  for (;;) {
    if (size_t nl = pending.find('\n'); nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return line;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return {};
    char buf[512];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) return {};
    pending.append(buf, size_t(got));
  }
}

int32_t numberAfter(const std::string& line, const char* word) {
  if (line.rfind(word, 0) != 0) return -1;
  return std::atoi(line.c_str() + std::strlen(word));
}

}  // namespace killed

TEST_F(SharedObjectClassTest, ChildrenKilledAtRandomMomentsOfAFlushLoopFindTheLastOrTheNextProgress) {
  constexpr int kKills = 200;
  std::mt19937 random(52);
  int32_t flushed = 0;  // the last step a child reported as flushed
  int landedUnreported = 0;
  inContent([&](SoScript& s) {
    for (int kill = 0; kill < kKills; ++kill) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(fds[0]);
        killed::flushUntilKilled(s, fds[1]);
      }
      ::close(fds[1]);
      std::string pending;
      const std::string start = killed::nextLine(fds[0], pending);
      const int32_t found = killed::numberAfter(start, "start ");
      ASSERT_NE(start.find(" whole"), std::string::npos) << "kill " << kill << ": " << start;
      ASSERT_TRUE(found == flushed || found == flushed + 1)
          << "kill " << kill << ": found " << found << " after " << flushed << " was flushed";
      if (found == flushed + 1) ++landedUnreported;
      flushed = found;
      // Up to three reported flushes, then a moment somewhere in the next ones.
      for (int i = int(random() % 4); i > 0; --i) {
        const int32_t n = killed::numberAfter(killed::nextLine(fds[0], pending), "flushed ");
        ASSERT_GT(n, 0) << "kill " << kill;
        flushed = n;
      }
      for (volatile uint32_t spin = 0, until = random() % 3000000; spin < until;) {
        spin = spin + 1;
      }
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
      for (std::string line; !(line = killed::nextLine(fds[0], pending)).empty();) {
        if (int32_t n = killed::numberAfter(line, "flushed "); n > 0) flushed = n;
      }
      ::close(fds[0]);
    }
  });
  RecordProperty("kills_after_an_unreported_flush", landedUnreported);
  EXPECT_GT(flushed, kKills) << "every child flushed";
  const std::string json = run("python3 " QZ_SOL_TOOL " dump '" + file_ + "'");
  EXPECT_NE(json.find("\"name\": \"gameProgress\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"check\": [\"stars-"), std::string::npos) << json;
}

TEST_F(SharedObjectClassTest, WhatWasNotFlushedIsWrittenWhenThePlayerCloses) {
  inContent([&](SoScript& s) {
    s.set(s.get(s.getLocal("gameProgress"), "data"), "totalNumberOfStars", intToValue(4));
  });
  ASSERT_TRUE(exists(file_)) << log_;
  inContent([&](SoScript& s) {
    EXPECT_EQ(valueToNumber(s.get(s.get(s.getLocal("gameProgress"), "data"), "totalNumberOfStars")), 4);
  });
}

TEST_F(SharedObjectClassTest, AFlushWithoutChangesTouchesNoFileAndClearRemovesIt) {
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    ScriptValue data = s.get(so, "data");
    EXPECT_EQ(valueToNumber(s.get(so, "size")), 0) << "no property, no image";
    s.set(data, "stars", intToValue(1));
    const double withOne = valueToNumber(s.get(so, "size"));
    EXPECT_GT(withOne, 0);
    // A function is neither written nor counted.
    s.set(data, "helper", s.get(objectToValue(s.cls()), "getLocal"));
    EXPECT_EQ(valueToNumber(s.get(so, "size")), withOne);
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    ASSERT_TRUE(exists(file_));
    // Unchanged values: the flush answers flushed without writing (the
    // file removed behind its back stays away).
    ASSERT_EQ(::unlink(file_.c_str()), 0);
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    EXPECT_FALSE(exists(file_));
    s.set(data, "stars", intToValue(2));
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    EXPECT_TRUE(exists(file_));
    // An empty shared object leaves no file.
    s.call(so, "clear", {});
    EXPECT_FALSE(exists(file_));
    EXPECT_EQ(valueToNumber(s.get(so, "size")), 0);
    EXPECT_TRUE(isUndefinedValue(s.get(s.get(so, "data"), "stars")));
  });
}

TEST_F(SharedObjectClassTest, AnObjectEncodingOfZeroWritesAmf0RecordsThatReadBack) {
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    EXPECT_EQ(valueToNumber(s.get(so, "objectEncoding")), 3) << "the class default";
    s.set(so, "objectEncoding", intToValue(0));
    ScriptValue data = s.get(so, "data");
    ScriptValue levels = s.object();
    s.set(levels, "k1", intToValue(3));
    s.set(data, "levels", levels);
    s.set(data, "same", levels);
    s.set(data, "task", s.str("subtraction"));
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
  });
  const std::string json = run("python3 " QZ_SOL_TOOL " dump '" + file_ + "'");
  EXPECT_NE(json.find("\"encoding\": 0"), std::string::npos) << json;
  EXPECT_NE(json.find("\"levels\": [{\"k1\": 3}, 0]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"same\": [{\"k1\": 3}, 0]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"task\": [\"subtraction\", 0]"), std::string::npos) << json;
  inContent([&](SoScript& s) {
    ScriptValue data = s.get(s.getLocal("gameProgress"), "data");
    EXPECT_EQ(valueToNumber(s.get(s.get(data, "levels"), "k1")), 3);
    EXPECT_EQ(s.get(data, "same"), s.get(data, "levels")) << "one object, by reference";
    EXPECT_EQ(s.text(s.get(data, "task")), "subtraction");
  });
}

TEST_F(SharedObjectClassTest, RefusalsAndFailedWritesReachScriptAndKeepTheOldFile) {
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    s.set(s.get(so, "data"), "stars", intToValue(5));
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    struct Row {
      const char* what;
      std::function<void()> call;
      int id;
    };
    const Row rows[] = {
        {"a null name", [&] { s.call(objectToValue(s.cls()), "getLocal", {kNullObjectValue}); }, 2007},
        {"a secure one from app: content", [&] { s.getLocal("other", {kNullObjectValue, kTrueValue}); }, 2134},
        {"an invalid name", [&] { s.getLocal("a:b"); }, 2134},
        {"a local path outside the SWF's", [&] { s.getLocal("other", {s.str("/Other.swf")}); }, 2134},
        {"an object encoding of 1", [&] { s.set(so, "objectEncoding", intToValue(1)); }, 2008},
        {"a null client", [&] { s.set(so, "client", kNullObjectValue); }, 2004},
    };
    for (const Row& row : rows) {
      Thrown t = s.thrown(row.call);
      EXPECT_TRUE(t.thrown) << row.what;
      EXPECT_EQ(t.id, row.id) << row.what;
    }
    // Content that may not use the network keeps no shared object.
    world_->player().setAllowNetworkingMode(2);
    Thrown none = s.thrown([&] { s.getLocal("other"); });
    EXPECT_EQ(none.id, 2146);
    EXPECT_EQ(none.className, "SecurityError");
    world_->player().setAllowNetworkingMode(0);
    // Writes that fail for every user, root too: a folder in the temporary
    // file's place, and a plain file in the shared objects' folder's place.
    // Each flush raises 2130 with its text, the old file keeps the last
    // state, and a later flush writes.
    const std::string folder = storage_ + "/#SharedObjects/Main.swf";
    const std::string temporary = file_.substr(0, file_.size() - 2) + "xx";
    struct Blocked {
      const char* what;
      std::function<void()> block, unblock;
    };
    const Blocked blocks[] = {
        {"a folder where the temporary file goes", [&] { ASSERT_EQ(::mkdir(temporary.c_str(), 0755), 0); },
         [&] { ASSERT_EQ(::rmdir(temporary.c_str()), 0); }},
        {"a plain file where the folder goes",
         [&] {
           ASSERT_EQ(::rename(folder.c_str(), (folder + ".aside").c_str()), 0);
           std::ofstream(folder) << "not a folder";
         },
         [&] {
           ASSERT_EQ(::unlink(folder.c_str()), 0);
           ASSERT_EQ(::rename((folder + ".aside").c_str(), folder.c_str()), 0);
         }},
    };
    struct Quiet : VmDebugger {
      bool onException(ThrownValue*, bool) override { return false; }
    } debugger;  // with a debugger attached, errors carry their texts
    for (const Blocked& b : blocks) {
      SCOPED_TRACE(b.what);
      b.block();
      s.set(s.get(so, "data"), "stars", intToValue(6));
      s.core->setDebugger(&debugger);
      Thrown failed = s.thrown([&] { s.call(so, "flush", {}); });
      s.core->setDebugger(nullptr);
      Thrown bare = s.thrown([&] { s.call(so, "flush", {}); });
      b.unblock();
      EXPECT_EQ(bare.id, 2130);
      EXPECT_EQ(bare.message, "Error #2130") << "without a debugger, the number alone, as every error";
      EXPECT_TRUE(failed.thrown);
      EXPECT_EQ(failed.id, 2130);
      EXPECT_EQ(failed.className, "Error");
      EXPECT_EQ(failed.message, "Error #2130: Unable to flush SharedObject.");
      EXPECT_NE(readAll(file_).find('\x05'), std::string::npos) << "the old state stays";
    }
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
  });
  EXPECT_NE(log_.find("SharedObject update client failed"), std::string::npos) << log_;
  inContent([&](SoScript& s) {
    EXPECT_EQ(valueToNumber(s.get(s.get(s.getLocal("gameProgress"), "data"), "stars")), 6);
  });
}

/// The free bytes the volume under the shared objects reports.
double soFreeBytes = 0;
bool soVolumeSpace(const std::string&, double* free, double* total) {
  *free = soFreeBytes;
  *total = 64.0 * 1024 * 1024 * 1024;
  return true;
}

// The free-space guard keeps the last megabytes of the volume: a flush it
// refuses raises 2130 with a log line that says why, and keeps the old file.
TEST_F(SharedObjectClassTest, AFlushRefusedForFreeSpaceReachesScriptAndTheLog) {
  inContent([&](SoScript& s) {
    storage::FileSystemConfig config = storage::FileSystemConfig::defaults("org.example.sums");
    config.volumeSpace = soVolumeSpace;
    SharedObjectRegistry::of(&world_->player())->setFileSystem(std::make_unique<storage::LinuxFileSystem>(config));
    soFreeBytes = 101.0 * 1024 * 1024;
    ScriptValue so = s.getLocal("gameProgress");
    s.set(s.get(so, "data"), "stars", intToValue(5));
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    soFreeBytes = 100.0 * 1024 * 1024;
    s.set(s.get(so, "data"), "stars", intToValue(6));
    Thrown failed = s.thrown([&] { s.call(so, "flush", {}); });
    EXPECT_TRUE(failed.thrown);
    EXPECT_EQ(failed.id, 2130);
    EXPECT_NE(log_.find("100 MiB or less free"), std::string::npos) << log_;
    EXPECT_NE(readAll(file_).find('\x05'), std::string::npos) << "the old state stays";
    EXPECT_FALSE(exists(file_.substr(0, file_.size() - 2) + "xx")) << "no temporary file is left";
    soFreeBytes = 1e12;
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
  });
  inContent([&](SoScript& s) {
    EXPECT_EQ(valueToNumber(s.get(s.get(s.getLocal("gameProgress"), "data"), "stars")), 6);
  });
}

TEST_F(SharedObjectClassTest, ADamagedFileReadsAsEmptyWithALogLineAndTheNextFlushReplacesIt) {
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    s.set(s.get(so, "data"), "stars", intToValue(9));
    s.call(so, "flush", {});
  });
  std::string bytes = readAll(file_);
  ASSERT_GT(bytes.size(), 12u);
  bytes.resize(bytes.size() - 3);  // cut in the middle of its records
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    ScriptValue data = s.get(so, "data");
    EXPECT_TRUE(isUndefinedValue(s.get(data, "stars")));
    s.set(data, "stars", intToValue(10));
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
  });
  const std::string readLog = log_;
  inContent([&](SoScript& s) {
    EXPECT_EQ(valueToNumber(s.get(s.get(s.getLocal("gameProgress"), "data"), "stars")), 10);
  });
  // The damaged file is kept beside the new one, as it was, and the log names the copy.
  std::string kept = run("find '" + storage_ + "' -name 'gameProgress.sol.damaged-*'");
  ASSERT_FALSE(kept.empty()) << readLog;
  kept.pop_back();  // the newline
  EXPECT_EQ(kept.rfind(file_ + ".damaged-", 0), 0u) << kept;
  EXPECT_EQ(readAll(kept), bytes);
  EXPECT_NE(readLog.find("; it is kept as " + kept + ";"), std::string::npos) << readLog;
}

TEST_F(SharedObjectClassTest, AFileOfTheEarlierUnsplitLayoutMovesToItsPathOnFirstUse) {
  const char* kLong = "abcdefghijklmnopqrstuvwxyz0123456789";  // 40 bytes with ".sol": split on disk
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal(kLong);
    s.set(s.get(so, "data"), "stars", intToValue(8));
    s.call(so, "flush", {});
  });
  std::string split = run("find '" + storage_ + "' -name '*.sol'");
  ASSERT_FALSE(split.empty());
  split.pop_back();  // the newline
  EXPECT_NE(split.find("/Main.swf/abcdefghi#/"), std::string::npos) << split;
  const std::string legacy = storage_ + "/#SharedObjects/Main.swf/" + kLong + ".sol";
  ASSERT_EQ(std::rename(split.c_str(), legacy.c_str()), 0);
  inContent([&](SoScript& s) {
    EXPECT_EQ(valueToNumber(s.get(s.get(s.getLocal(kLong), "data"), "stars")), 8);
  });
  EXPECT_TRUE(exists(split)) << "written at its path";
  EXPECT_FALSE(exists(legacy)) << "and the earlier file removed";
}

TEST_F(SharedObjectClassTest, OtherContentIsFiledByDomainUnderTheStorageBase) {
  inContent(
      [&](SoScript& s) {
        ScriptValue so = s.getLocal("scores");
        s.set(s.get(so, "data"), "best", intToValue(3));
        s.call(so, "flush", {});
      },
      "http://games.example.com/sums/play.swf");
  const std::string found = run("find '" + root_ + "/Documents' -name scores.sol");
  EXPECT_NE(found.find("/Documents/#SharedObjects/"), std::string::npos) << found;
  EXPECT_NE(found.find("/games.example.com/sums/play.swf/scores.sol"), std::string::npos) << found;
  EXPECT_FALSE(exists(file_));
}

TEST_F(SharedObjectClassTest, ContentOfAnotherDomainThanTheRootsKeepsNoSharedObjectUnlessThePlayerAllows) {
  inContent(
      [&](SoScript& s) {
        SecurityContext* root =
            world_->player().securityRegistry().contextForUrl("http://root.example.com/main.swf", 30, true);
        world_->player().securityRegistry().setRootContext(root);
        world_->globals.config.thirdPartyStorage = 2;  // the privacy override leaves it to the platform
        Thrown t = s.thrown([&] { s.getLocal("scores"); });
        EXPECT_EQ(t.id, 2134) << "refused: the platform keeps no foreign shared objects";
        world_->globals.config.thirdPartyStorage = 1;  // the privacy override allows them
        Thrown allowed = s.thrown([&] { s.getLocal("scores"); });
        EXPECT_FALSE(allowed.thrown);
        world_->player().securityRegistry().setRootContext(nullptr);
      },
      "http://games.example.com/sums/play.swf");
}

TEST_F(SharedObjectClassTest, TheApplicationMeasuresAndDeletesTheFilesOfADomainButNotItsOwn) {
  inContent(
      [&](SoScript& s) {
        ScriptValue so = s.getLocal("scores");
        s.set(s.get(so, "data"), "best", intToValue(3));
        s.call(so, "flush", {});
        // Other content may neither measure nor delete.
        Thrown t = s.thrown([&] { s.call(objectToValue(s.cls()), "getDiskUsage", {s.str("http://games.example.com/")}); });
        EXPECT_EQ(t.id, 2014);
      },
      "http://games.example.com/sums/play.swf");
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    s.set(s.get(so, "data"), "stars", intToValue(1));
    s.call(so, "flush", {});
    ScriptValue cls = objectToValue(s.cls());
    EXPECT_EQ(valueToNumber(s.call(cls, "getDiskUsage", {s.str("http://games.example.com/")})), 1024)
        << "one small file, counted as a kilobyte";
    EXPECT_EQ(valueToNumber(s.call(cls, "getDiskUsage", {s.str("http://other.example.com/")})), 0);
    EXPECT_EQ(valueToNumber(s.call(cls, "deleteAll", {s.str("http://games.example.com/")})), 0);
    EXPECT_EQ(valueToNumber(s.call(cls, "getDiskUsage", {s.str("http://games.example.com/")})), 0);
    Thrown t = s.thrown([&] { s.call(cls, "deleteAll", {kNullObjectValue}); });
    EXPECT_EQ(t.id, 2007);
  });
  EXPECT_EQ(run("find '" + root_ + "/Documents' -name scores.sol"), "");
  EXPECT_TRUE(exists(file_)) << "the application's own file stays";
}

// What the legacy global "onStatus" was called with, by the failure report.
std::vector<std::string> soClassStatusCodes;

void recordSoClassStatus(legacy::LegacyNativeCall* call) {
  legacy::LegacyObject* info = call->argc > 0 ? legacy::legacyObjectOf(call->args[0]) : nullptr;
  legacy::LegacyValue code = legacy::kLegacyUndefined, level = legacy::kLegacyUndefined,
                      description = legacy::kLegacyUndefined;
  if (!info || !call->runtime->getMemberByCString(info, "code", &code) ||
      !call->runtime->getMemberByCString(info, "level", &level) ||
      !call->runtime->getMemberByCString(info, "description", &description)) {
    soClassStatusCodes.push_back("(no info)");
    return;
  }
  soClassStatusCodes.push_back(call->runtime->toText(code) + " " + call->runtime->toText(level) + " " +
                        call->runtime->toText(description));
}

// The shared-object dispatcher of the legacy core, called as getLocal calls it.
struct SoDispatcher {
  Player& player;
  legacy::LegacyRuntime& rt() { return *player.legacyRuntime(); }
  legacy::LegacyValue text(const char* t) { return t ? rt().string(t) : legacy::kLegacyNull; }
  /// Method 202 under the current content's context: the found core, or null.
  legacy::LegacyObject* find(const char* name, const char* local, bool secure) {
    legacy::LegacyRuntime::ContextScope scope(rt(), player.currentSecurityContext());
    legacy::LegacyValue args[3] = {text(name), text(local), legacy::legacyBooleanWord(secure)};
    return legacy::legacyObjectOf(callLegacyWithContext(rt(), &legacySharedObjectNatives, nullptr, nullptr, 202, args, 3));
  }
  void listenForStatus() {
    legacy::LegacyObject* f = rt().newObject();
    f->setNativeFunction(&recordSoClassStatus);
    // The handler of errors nobody handled: System's, or the global's without a System.
    legacy::LegacyValue system = legacy::kLegacyUndefined;
    legacy::LegacyObject* target = rt().global();
    if (rt().getMemberByCString(target, "System", &system) && legacy::legacyObjectOf(system)) {
      target = legacy::legacyObjectOf(system);
    }
    target->setMemberByCString("onStatus", rt().fromObject(f));
    soClassStatusCodes.clear();
  }
};

// getLocal asks the dispatcher: method 202 finds the open shared object of
// a name, local path and secure flag (any case of the name), method 302
// makes a new one; a refusal reports "SharedObject.Failed" to the legacy
// layer's status handler and raises 2134.
TEST_F(SharedObjectClassTest, TheDispatcherFindsCreatesAndRefusesByNamePathAndSecureFlag) {
  enum Outcome { Created, Refused };
  struct Row {
    const char* url;
    const char* name;
    const char* local;
    bool secure;
    Outcome outcome;
  };
  const Row rows[] = {
      {"app:/Main.swf", "gameProgress", nullptr, false, Created},
      {"app:/Main.swf", "gameProgress/levels", "/", false, Created},
      {"app:/Main.swf", "secret", nullptr, true, Refused},        // app: is not https
      {"app:/Main.swf", "other", "/Other.swf", false, Refused},   // outside the SWF's path
      {"app:/Main.swf", "a:b", nullptr, false, Refused},          // not a name
      {"https://games.example.com/sums/play.swf", "scores", nullptr, true, Created},
      {"https://games.example.com/sums/play.swf", "scores", "/sums", false, Created},
      {"HTTPS://games.example.com/sums/play.swf", "best", "/", true, Created},
      {"http://games.example.com/sums/play.swf", "scores", nullptr, true, Refused},
      {"http://games.example.com/sums/play.swf", "scores", "/elsewhere", false, Refused},
  };
  for (const Row& row : rows) {
    const std::string what = std::string(row.url) + " " + row.name + " " + (row.local ? row.local : "(no path)") +
                             (row.secure ? " secure" : "");
    inContent(
        [&](SoScript& s) {
          SoDispatcher d{world_->player()};
          d.listenForStatus();
          EXPECT_EQ(d.find(row.name, row.local, row.secure), nullptr) << what << ": nothing is open yet";
          ScriptValue local = row.local ? s.str(row.local) : kNullObjectValue;
          ScriptValue so = kUndefinedValue;
          Thrown t = s.thrown([&] { so = s.getLocal(row.name, {local, row.secure ? kTrueValue : kFalseValue}); });
          if (row.outcome == Refused) {
            EXPECT_EQ(t.id, 2134) << what;
            EXPECT_EQ(soClassStatusCodes, std::vector<std::string>{"SharedObject.Failed error Could not create shared object."})
                << what;
            EXPECT_EQ(d.find(row.name, row.local, row.secure), nullptr) << what;
            return;
          }
          ASSERT_FALSE(t.thrown) << what << ": " << t.message;
          EXPECT_TRUE(soClassStatusCodes.empty()) << what;
          legacy::LegacyObject* core = LegacyBridgeObject::coreOf(valueObject(so));
          ASSERT_NE(core, nullptr) << what;
          EXPECT_EQ(core->kind(), legacy::LegacyKind::kSharedObject) << what;
          EXPECT_EQ(d.find(row.name, row.local, row.secure), core) << what << ": found once made";
          std::string upper = row.name;
          for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
          EXPECT_EQ(d.find(upper.c_str(), row.local, row.secure), core) << what << ": in any case";
          EXPECT_EQ(d.find(row.name, row.local, !row.secure), nullptr) << what << ": the other flag is another one";
          EXPECT_EQ(valueObject(s.getLocal(row.name, {local, row.secure ? kTrueValue : kFalseValue})), valueObject(so))
              << what;
          EXPECT_TRUE(soClassStatusCodes.empty()) << what;
        },
        row.url);
  }
}

// A secure shared object is its own: the next run reads back what this one
// flushed, and the plain one of the same name is another, empty one.
TEST_F(SharedObjectClassTest, ASecureProgressFileWrittenByOneRunIsReadBackByTheNext) {
  const char* url = "https://games.example.com/sums/play.swf";
  inContent(
      [&](SoScript& s) {
        ScriptValue so = s.getLocal("progress", {s.str("/"), kTrueValue});
        s.set(s.get(so, "data"), "stars", intToValue(12));
        EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
      },
      url);
  const std::string found = run("find '" + root_ + "/Documents' -name progress.ssl");
  ASSERT_NE(found, "") << "a file was written";
  EXPECT_NE(run("python3 " QZ_SOL_TOOL " dump '" + found.substr(0, found.find('\n')) + "'").find("\"stars\": [12, 0]"),
            std::string::npos);
  inContent(
      [&](SoScript& s) {
        SoDispatcher d{world_->player()};
        EXPECT_EQ(d.find("progress", "/", true), nullptr) << "a new player has nothing open";
        ScriptValue secure = s.getLocal("progress", {s.str("/"), kTrueValue});
        EXPECT_EQ(valueToNumber(s.get(s.get(secure, "data"), "stars")), 12);
        ScriptValue plain = s.getLocal("progress", {s.str("/"), kFalseValue});
        EXPECT_NE(valueObject(plain), valueObject(secure));
        EXPECT_TRUE(isUndefinedValue(s.get(s.get(plain, "data"), "stars")));
      },
      url);
}

// Method 302 takes only the core of a new script SharedObject: a plain
// object, or one already made, is not a call the player makes, and stops
// the content.
TEST_F(SharedObjectClassTest, CreatingOnAnythingButANewSharedObjectsCoreAbortsTheContent) {
  struct Row {
    const char* what;
    bool plainObject;
  };
  for (const Row row : {Row{"a plain object", true}, Row{"a shared object already made", false}}) {
    inContent([&](SoScript& s) {
      Player& player = world_->player();
      legacy::LegacyRuntime& rt = *player.legacyRuntime();
      ScriptValue so = s.getLocal("gameProgress");
      auto* made = static_cast<SharedObjectObject*>(valueObject(so));
      legacy::LegacyObject* core = row.plainObject ? rt.newObject() : made->legacyCore();
      legacy::LegacyValue args[2] = {rt.fromObject(core), rt.string("again")};
      const legacy::LegacyValue result = callLegacyWithContext(rt, &legacySharedObjectNatives, core,
                                                               row.plainObject ? nullptr : made, 302, args, 2);
      EXPECT_EQ(result, legacy::kLegacyFalse) << row.what;
      EXPECT_TRUE(player.isContentAborted()) << row.what;
      EXPECT_EQ(SoDispatcher{player}.find("again", nullptr, false), nullptr) << row.what;
    });
  }
}

// setDirty and setProperty record a property's pending change for a server
// (1 for a clean one, 3 once it was sent and changed again) and make the
// next flush write, even when the image looks the same as the last one.
TEST_F(SharedObjectClassTest, SetDirtyAndSetPropertyRecordPendingChangesAndMakeTheNextFlushWrite) {
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    auto* native = static_cast<SharedObjectObject*>(valueObject(so));
    s.set(s.get(so, "data"), "stars", intToValue(3));
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    ASSERT_EQ(::unlink(file_.c_str()), 0);

    s.call(so, "setProperty", {s.str("stars"), intToValue(3)});
    EXPECT_EQ(native->pendingState("stars"), 0) << "the same value is no change";
    s.call(so, "setDirty", {s.str("stars")});
    EXPECT_EQ(native->pendingState("stars"), 1);
    EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    EXPECT_TRUE(exists(file_)) << "marked dirty, so written although the image did not change";

    const struct {
      uint8_t before;
      uint8_t after;
    } states[] = {{0, 1}, {1, 1}, {2, 3}, {3, 3}};
    for (const auto& st : states) {
      native->setPendingState("level", st.before);
      s.call(so, "setDirty", {s.str("level")});
      EXPECT_EQ(native->pendingState("level"), st.after) << int(st.before);
    }
    native->setPendingState("level", 0);
    EXPECT_EQ(native->pendingState("level"), 0);

    s.call(so, "setProperty", {s.str("best"), intToValue(9)});
    EXPECT_EQ(native->pendingState("best"), 1);
    EXPECT_EQ(valueToNumber(s.get(s.get(so, "data"), "best")), 9);
    Thrown t = s.thrown([&] { s.call(so, "setDirty", {kNullObjectValue}); });
    EXPECT_EQ(t.id, 2007);
  });
  inContent([&](SoScript& s) {
    EXPECT_EQ(valueToNumber(s.get(s.get(s.getLocal("gameProgress"), "data"), "best")), 9)
        << "setProperty's value was written when the player closed";
  });
}

// ---- the image written over the last one -----------------------------------------------

// The image a flush of `so` would write now, made apart from any flush.
std::string imageNow(ScriptValue so) {
  TaggedBlockBuffer b;
  (void)static_cast<SharedObjectObject*>(valueObject(so))->makeImage(b);
  return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.position()));
}

// The names of `object`'s properties in the order the records are written.
std::vector<ScriptValue> namesInOrder(ScriptValue object) {
  std::vector<ScriptValue> names;
  for (OwnPropertyWalk walk(valueObject(object)); walk.next();) names.push_back(walk.name());
  return names;
}

// A store of about 43 KB: ints, 700-letter texts and, every fifth, an empty
// plain object.
void fillLargeStore(SoScript& s, ScriptValue data, uint32_t seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < 150; ++i) {
    const std::string name = "v" + std::to_string(i);
    if (i % 5 == 4) {
      s.set(data, name.c_str(), s.object());
    } else if (i % 5 == 1 || i % 5 == 3) {
      std::string text(700, 'a');
      for (char& c : text) c = char('a' + random() % 26);
      s.set(data, name.c_str(), s.str(text.c_str()));
    } else {
      s.set(data, name.c_str(), intToValue(i));
    }
  }
}

// Wherever a change lies in the image (its first record, the middle, its
// last record), whether the image grew or shrank, a flush writes exactly
// when the image's bytes differ from the file's, and writes them; a flush
// after it writes nothing.
TEST_F(SharedObjectClassTest, AFlushWritesExactlyWhenTheImagesBytesDifferFromTheFiles) {
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    ScriptValue data = s.get(so, "data");
    fillLargeStore(s, data, 52);
    ASSERT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    std::string onDisk = readAll(file_);
    ASSERT_EQ(onDisk, imageNow(so));
    ASSERT_GT(onDisk.size(), 36000u);
    const std::vector<ScriptValue> names = namesInOrder(data);
    ASSERT_EQ(names.size(), 150u);
    auto setAt = [&](size_t i, ScriptValue v) { valueObject(data)->setByValue(names[i], v); };
    auto getAt = [&](size_t i) { return valueObject(data)->getByValue(names[i]); };
    // The first text in the records' order, and the last.
    size_t firstText = names.size(), lastText = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      if (!isStringValue(getAt(i))) continue;
      firstText = std::min(firstText, i);
      lastText = i;
    }
    ASSERT_LT(firstText, lastText);
    const ScriptValue firstTextValue = getAt(firstText), lastTextValue = getAt(lastText);
    std::vector<std::pair<std::string, std::function<void()>>> edits;
    // The values replaced, held by a script object (not by the edits).
    const ScriptValue kept = s.object();
    auto keptName = [](size_t i) { return "k" + std::to_string(i); };
    for (size_t i : {size_t(0), size_t(1), size_t(37), size_t(38), size_t(75), size_t(112), size_t(148), size_t(149)}) {
      s.set(kept, keptName(i).c_str(), getAt(i));
      edits.push_back({"record " + std::to_string(i) + " changed", [&, i] { setAt(i, intToValue(7000 + int32_t(i))); }});
      edits.push_back({"record " + std::to_string(i) + " back", [&, i] { setAt(i, s.get(kept, keptName(i).c_str())); }});
    }
    edits.push_back({"a value set to itself", [&] { setAt(20, getAt(20)); }});
    edits.push_back({"a text one longer", [&] { setAt(firstText, s.str((s.text(firstTextValue) + "z").c_str())); }});
    edits.push_back({"the text back", [&] { setAt(firstText, firstTextValue); }});
    edits.push_back({"a text one shorter", [&] {
                       setAt(lastText, s.str(s.text(lastTextValue).substr(1).c_str()));
                     }});
    edits.push_back({"the text back", [&] { setAt(lastText, lastTextValue); }});
    edits.push_back({"the last record removed", [&] { valueObject(data)->deleteByValue(names.back()); }});
    edits.push_back({"a record added", [&] { s.set(data, "late", intToValue(1)); }});
    edits.push_back({"an object added, whose records move", [&] { s.set(data, "nested", s.object()); }});
    for (const auto& [what, edit] : edits) {
      edit();
      const std::string expected = imageNow(so);
      ASSERT_EQ(::unlink(file_.c_str()), 0) << what;
      EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed") << what;
      EXPECT_EQ(exists(file_), expected != onDisk) << what;
      if (exists(file_)) {
        EXPECT_EQ(readAll(file_), expected) << what;
        onDisk = expected;
      } else {
        std::ofstream(file_, std::ios::binary) << onDisk;
      }
      // Unchanged since: nothing is written.
      ASSERT_EQ(::unlink(file_.c_str()), 0) << what;
      EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed") << what;
      EXPECT_FALSE(exists(file_)) << what << ": written again without a change";
      std::ofstream(file_, std::ios::binary) << onDisk;
    }
  });
}

// A store of numbers, flags and texts only, as a child's progress is: its
// records can be written over the last image in place.
void fillPrimitiveStore(SoScript& s, ScriptValue data, uint32_t seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < 60; ++i) {
    const std::string name = "p" + std::to_string(i);
    ScriptValue v;
    switch (i % 6) {
      case 0: v = intToValue(i); break;
      case 1: {
        // Texts made at run time, not interned, as a concatenation makes them.
        std::string text(40, 'a');
        for (char& c : text) c = char('a' + random() % 26);
        v = stringToValue(s.core->newStringFromCString(text.c_str()));
        break;
      }
      case 2: v = s.num(i + 0.5); break;
      case 3: v = booleanToValue(i % 4 == 1); break;
      case 4: v = i % 8 == 4 ? kNullObjectValue : kUndefinedValue; break;
      default: v = s.str(("level " + std::to_string(i)).c_str()); break;
    }
    s.set(data, name.c_str(), v);
  }
  // Integer names, with values above those of the named records.
  for (int i = 0; i < 5; ++i) valueObject(data)->setByValue(intToValue(100 + i), intToValue(70 + i));
}

// Values that change in place or not, one edit after another: every flush
// writes exactly the bytes a fresh encoder makes of the values, and only
// when they differ from the file's; the edits of numbers, flags and
// nulls whose bytes keep their length are written over the last image.
TEST_F(SharedObjectClassTest, AStoreChangedInAFewMembersWritesWhatAFreshEncoderWrites) {
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    auto* object = static_cast<SharedObjectObject*>(valueObject(so));
    ScriptValue data = s.get(so, "data");
    fillPrimitiveStore(s, data, 52);
    ASSERT_EQ(s.text(s.call(so, "flush", {})), "flushed");
    std::string onDisk = readAll(file_);
    ASSERT_EQ(onDisk, imageNow(so));
    std::vector<ScriptValue> names = namesInOrder(data);
    auto getAt = [&](size_t i) { return valueObject(data)->getByValue(names[i]); };
    auto setAt = [&](size_t i, ScriptValue v) { valueObject(data)->setByValue(names[i], v); };
    // The n-th record (in the records' order) whose value passes `is`.
    auto nth = [&](auto is, size_t n) {
      for (size_t i = 0; i < names.size(); ++i)
        if (is(getAt(i)) && n-- == 0) return i;
      ADD_FAILURE() << "no such record";
      return size_t(0);
    };
    auto small = [](ScriptValue v) { return isIntValue(v) && valueIntPayload(v) >= 0 && valueIntPayload(v) < 60; };
    auto number = [](ScriptValue v) { return isDoubleValue(v); };
    auto text = [](ScriptValue v) { return isStringValue(v); };
    auto flag = [](ScriptValue v) { return isBooleanValue(v); };
    auto null = [](ScriptValue v) { return isNullValue(v); };
    auto undefined = [](ScriptValue v) { return isUndefinedValue(v); };
    const ScriptValue kept = s.object();  // what the edits set back
    ScriptValue hidden = kUndefinedValue;
    struct Edit {
      const char* what;
      std::function<void()> edit;
      bool inPlace;  ///< written over the last image
    };
    const std::vector<Edit> edits = {
        {"an integer to another of its length", [&] { setAt(nth(small, 0), intToValue(61)); }, true},
        {"two integers and a flag at once",
         [&] {
           setAt(nth(small, 1), intToValue(62));
           setAt(nth(small, 2), intToValue(63));
           const size_t f = nth(flag, 0);
           setAt(f, booleanToValue(!valueBooleanPayload(getAt(f))));
         },
         true},
        {"a number to another", [&] { setAt(nth(number, 0), s.num(-7.25)); }, true},
        {"a number boxed anew with its value", [&] { setAt(nth(number, 1), s.num(valueToNumber(getAt(nth(number, 1))))); },
         false},
        {"null and undefined swapped",
         [&] {
           // One of each, in whatever order the records are walked.
           const size_t a = nth(null, 0), b = nth(undefined, 0);
           const ScriptValue va = getAt(a);
           setAt(a, getAt(b));
           setAt(b, va);
         },
         true},
        {"an integer-named record", [&] { valueObject(data)->setByValue(intToValue(102), intToValue(90)); }, true},
        {"an integer to a negative one, of a longer form",
         [&] { valueObject(data)->setByValue(intToValue(103), intToValue(-5)); }, false},
        {"a number to an integer written as a number", [&] { setAt(nth(number, 2), intToValue(int64_t{1} << 30)); },
         true},
        {"a value set to itself", [&] { setAt(nth(text, 0), getAt(nth(text, 0))); }, false},
        {"an integer to one of a longer form", [&] { setAt(nth(small, 0), intToValue(300)); }, false},
        {"an integer to a number", [&] { setAt(nth(small, 0), s.num(0.125)); }, false},
        {"a text to an integer",
         [&] {
           s.set(kept, "t0", getAt(nth(text, 0)));
           setAt(nth(text, 0), intToValue(1));
         },
         false},
        {"the integer back to the text", [&] { setAt(nth(small, 0), s.get(kept, "t0")); }, false},
        {"a text to another", [&] { setAt(nth(text, 3), s.str("addition")); }, false},
        {"an integer after the texts changed", [&] { setAt(nth(small, 3), intToValue(7)); }, true},
        // A text record: the one in the middle of the walk's order (the names'
        // addresses) was now and then the record the reader checks below.
        {"a record removed", [&] { valueObject(data)->deleteByValue(names[nth(text, 1)]); }, false},
        {"a record added", [&] { s.set(data, "late", intToValue(99)); }, false},
        {"an integer after the records moved", [&] { setAt(nth(small, 0), intToValue(2)); }, true},
        {"an object added", [&] { s.set(data, "nested", s.object()); }, false},
        {"an integer beside the object", [&] { setAt(nth(small, 0), intToValue(3)); }, false},
        {"the object removed", [&] { s.set(data, "nested", intToValue(0)); }, false},
        {"an integer once more", [&] { setAt(nth(small, 0), intToValue(4)); }, true},
        {"AMF0 records", [&] { s.set(so, "objectEncoding", intToValue(0)); }, false},
        {"an integer of AMF0 records", [&] { setAt(nth(small, 0), intToValue(5)); }, false},
        {"AMF3 records again", [&] { s.set(so, "objectEncoding", intToValue(3)); }, false},
        {"an integer of AMF3 records again", [&] { setAt(nth(small, 0), intToValue(6)); }, true},
        {"a record hidden",
         [&] {
           hidden = s.str("nested");
           valueObject(data)->setEnumerableByValue(hidden, false);
         },
         false},
        {"an integer beside the hidden record", [&] { setAt(nth(small, 0), intToValue(8)); }, true},
        {"the hidden record's value", [&] { valueObject(data)->setByValue(hidden, intToValue(9)); }, false},
        {"the record shown again", [&] { valueObject(data)->setEnumerableByValue(hidden, true); }, false},
        {"a record removed and put back with its value",
         [&] {
           const ScriptValue value = getAt(2);
           valueObject(data)->deleteByValue(names[2]);
           valueObject(data)->setByValue(names[2], value);
         },
         false},
        {"the table grown and the new records removed",
         [&] {
           for (int i = 0; i < 200; ++i) s.set(data, ("g" + std::to_string(i)).c_str(), intToValue(i));
           for (int i = 0; i < 200; ++i) valueObject(data)->deleteByValue(s.str(("g" + std::to_string(i)).c_str()));
         },
         false},
        {"an integer after the table grew", [&] { setAt(nth(small, 0), intToValue(10)); }, true},
    };
    for (const Edit& e : edits) {
      names = namesInOrder(data);
      e.edit();
      const std::string expected = imageNow(so);
      // An edit meant in place changes bytes: one picking its records by the
      // walk's order (the names' addresses) could pick records it leaves alike.
      if (e.inPlace) {
        EXPECT_TRUE(expected != onDisk) << e.what << " changed no byte";
      }
      const uint32_t patched = object->patchedImages();
      ASSERT_EQ(::unlink(file_.c_str()), 0) << e.what;
      EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed") << e.what;
      EXPECT_EQ(object->patchedImages() - patched, e.inPlace ? 1u : 0u) << e.what;
      EXPECT_EQ(exists(file_), expected != onDisk) << e.what;
      if (exists(file_)) {
        EXPECT_EQ(readAll(file_), expected) << e.what;
        onDisk = expected;
      } else {
        std::ofstream(file_, std::ios::binary) << onDisk;
      }
    }
  });
  // The independent reader finds the last values.
  const std::string json = run("python3 " QZ_SOL_TOOL " dump '" + file_ + "'");
  EXPECT_NE(json.find("\"102\": [90, 0]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"103\": [-5, 0]"), std::string::npos) << json;
  EXPECT_NE(json.find("[1073741824.0, 0]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"late\": [99, 0]"), std::string::npos) << json;
}

// The map of a store's records keeps a copy of its table's words exactly
// when the table's walk gives the records: with integer names, hidden and
// removed properties too.
TEST_F(SharedObjectClassTest, ARecordMapFindsEachRecordsPairInTheStoresTable) {
  inContent([&](SoScript& s) {
    ScriptValue data = s.object();
    fillPrimitiveStore(s, data, 54);
    valueObject(data)->setEnumerableByValue(s.str("p7"), false);
    valueObject(data)->deleteByValue(s.str("p8"));
    SharedObjectRecordMap map(s.core->gc());
    TaggedBlockBuffer image;
    ASSERT_TRUE(writeScriptSharedObjectRecords(s.top, valueObject(data), image, kSharedObjectAmf3Encoding, &map));
    ASSERT_TRUE(map.usable());
    ASSERT_TRUE(map.hasTableWords());
    const std::vector<ScriptValue> names = namesInOrder(data);
    ASSERT_EQ(map.records().size(), names.size());
    std::vector<bool> met(names.size(), false);
    const std::vector<ScriptValue>& words = map.tableWords();
    for (size_t pair = 0; pair < map.pairRecords().size(); ++pair) {
      const uint32_t record = map.pairRecords()[pair];
      if (record == SharedObjectRecordMap::kNoRecord) continue;
      ASSERT_LT(record, names.size());
      EXPECT_EQ(words[2 * pair], names[record]);
      EXPECT_EQ(words[2 * pair + 1], map.records()[record].value);
      met[record] = true;
    }
    EXPECT_EQ(std::count(met.begin(), met.end(), false), 0);
    // An object among the values leaves the map unusable, and without a copy.
    s.set(data, "nested", s.object());
    TaggedBlockBuffer second;
    ASSERT_TRUE(writeScriptSharedObjectRecords(s.top, valueObject(data), second, kSharedObjectAmf3Encoding, &map));
    EXPECT_FALSE(map.usable());
    EXPECT_FALSE(map.hasTableWords());
  });
}

// A value the store let go, then collected, may leave its address to a new
// value of the same record: the words the last image was made of are held,
// so a new value is never taken for the old one.
TEST_F(SharedObjectClassTest, AValueTheStoreLetGoIsNotMistakenForANewOneAtItsAddress) {
  inContent([&](SoScript& s) {
    ScriptValue so = s.getLocal("gameProgress");
    ScriptValue data = s.get(so, "data");
    fillPrimitiveStore(s, data, 53);
    auto fresh = [&](int k) {
      // Each text differs from every other in its first letter on.
      std::string text(24, char('a' + k % 26));
      text += std::to_string(k);
      return stringToValue(s.core->newStringFromCString(text.c_str()));
    };
    for (int k = 0; k < 40; ++k) {
      s.set(data, "p1", fresh(k));
      ASSERT_EQ(s.text(s.call(so, "flush", {})), "flushed");
      // The text is now held by nothing of the store's.
      s.set(data, "p1", intToValue(k));
      s.core->gc()->collect(false);
      s.set(data, "p1", fresh(1000 + k));
      const std::string expected = imageNow(so);
      ASSERT_EQ(s.text(s.call(so, "flush", {})), "flushed");
      ASSERT_EQ(readAll(file_), expected) << "round " << k;
    }
  });
}

// A function whose call runs the test's hook (the encoder calls the
// dynamic-property writer's method by name); no fields of its own.
class HookFunction : public ScriptObject {
 public:
  using ScriptObject::ScriptObject;
  /// writeDynamicProperties(obj, output): the hook gets obj.
  ScriptValue call(int32_t argc, ScriptValue* argv) override {
    if (hook() && argc >= 1) hook()(argv[1]);
    return kUndefinedValue;
  }
  static std::function<void(ScriptValue)>& hook() {
    static std::function<void(ScriptValue)> body;
    return body;
  }
};

// Script run while a flush writes its image (here the dynamic-property
// writer, met at a nested object past the middle of the records) may change
// the values or flush the shared object itself, or fail: the file then
// holds the image the flush made, every later flush writes exactly when the
// values' image differs from it, and a failed one leaves the last image as
// it was (nothing differed yet) or counts as changed (something did).
TEST_F(SharedObjectClassTest, ScriptRunMidImageThatChangesFlushesOrFailsKeepsTheWritesExact) {
  enum class Action { kFlush, kChangeWritten, kChangeAhead, kFail };
  struct Case {
    const char* what;
    int changeBefore;  ///< a text changed before the flush: -1 none, else its place (percent of the records)
    Action action;
    bool firstWrites;  ///< the flush with the hook writes
    bool nextWrites;   ///< the flush after it (no hook) writes
  };
  const Case cases[] = {
      {"nested flush, nothing changed", -1, Action::kFlush, false, false},
      {"nested flush, a change before it", 10, Action::kFlush, true, false},
      {"nested flush, a change after it", 90, Action::kFlush, true, false},
      {"a written value changed", -1, Action::kChangeWritten, false, true},
      {"a value ahead changed", -1, Action::kChangeAhead, true, false},
      {"an error, nothing changed", -1, Action::kFail, false, false},
      {"an error after a change", 10, Action::kFail, false, true},
      {"an error before a change", 90, Action::kFail, false, true},
  };
  for (const Case& c : cases) {
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
    inContent([&](SoScript& s) {
      ScriptValue so = s.getLocal("gameProgress");
      ScriptValue data = s.get(so, "data");
      fillLargeStore(s, data, 53);
      ASSERT_EQ(s.text(s.call(so, "flush", {})), "flushed");
      std::string onDisk = readAll(file_);
      const std::vector<ScriptValue> names = namesInOrder(data);
      auto at = [&](int percent, bool wantText) {
        for (size_t i = names.size() * size_t(percent) / 100; i < names.size(); ++i) {
          ScriptValue v = valueObject(data)->getByValue(names[i]);
          if (wantText ? isStringValue(v) : (isObjectValue(v) && !isStringValue(v))) return i;
        }
        return names.size();
      };
      const size_t hookAt = at(60, false), writtenText = at(20, true), aheadText = at(80, true);
      ASSERT_LT(hookAt, names.size());
      ASSERT_LT(aheadText, names.size());
      ScriptObject* hooked = valueObject(valueObject(data)->getByValue(names[hookAt]));
      ScriptValue writer = s.object();
      DispatchTable* functions = s.top->builtinClass(builtinClassIndex(BuiltinClass::Function))->instanceTable();
      const size_t extra = functions->traits()->instanceSize() - sizeof(ScriptObject);
      auto* function = new (s.core->gc(), ScriptObject::kAllocFlags, extra) HookFunction(functions, nullptr);
      s.set(writer, "writeDynamicProperties", objectToValue(function));
      auto* encoding =
          static_cast<ObjectEncodingClass*>(s.top->builtinClass(builtinClassIndex(BuiltinClass::ObjectEncoding)));
      encoding->setDynamicPropertyWriter(valueObject(writer));
      // The hook writes no property: with or without it the image is the same.
      ASSERT_EQ(imageNow(so), onDisk) << c.what;
      if (c.changeBefore >= 0) valueObject(data)->setByValue(names[at(c.changeBefore, true)], s.str("changed"));
      std::string nestedAnswer;
      int calls = 0;
      HookFunction::hook() = [&](ScriptValue object) {
        if (!isObjectValue(object) || valueObject(object) != hooked || calls++ > 0) return;
        switch (c.action) {
          case Action::kFlush:
            nestedAnswer = s.text(s.call(so, "flush", {}));
            break;
          case Action::kChangeWritten:
            valueObject(data)->setByValue(names[writtenText], s.str("late"));
            break;
          case Action::kChangeAhead:
            valueObject(data)->setByValue(names[aheadText], s.str("late"));
            break;
          case Action::kFail:
            throwError(s.top, ErrorId::InvalidParameter);
        }
      };
      ASSERT_EQ(::unlink(file_.c_str()), 0);
      Thrown t = s.thrown([&] { EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed") << c.what; });
      HookFunction::hook() = nullptr;
      // A nested flush makes its image too, meeting the object again.
      EXPECT_EQ(calls, c.action == Action::kFlush ? 2 : 1) << c.what;
      EXPECT_EQ(t.id, c.action == Action::kFail ? 2004 : 0) << c.what;
      if (c.action == Action::kFlush) {
        EXPECT_EQ(nestedAnswer, "flushed") << c.what;
      }
      EXPECT_EQ(exists(file_), c.firstWrites) << c.what;
      if (exists(file_)) onDisk = readAll(file_);
      if (c.firstWrites && c.action != Action::kChangeWritten) {
        EXPECT_EQ(onDisk, imageNow(so)) << c.what;
      }
      std::ofstream(file_, std::ios::binary) << onDisk;
      // The next flush writes exactly when the values' image differs from the file.
      const std::string expected = imageNow(so);
      ASSERT_EQ(::unlink(file_.c_str()), 0);
      EXPECT_EQ(s.text(s.call(so, "flush", {})), "flushed") << c.what;
      EXPECT_EQ(exists(file_), c.nextWrites) << c.what;
      EXPECT_EQ(expected != onDisk, c.nextWrites) << c.what;
      if (exists(file_)) {
        EXPECT_EQ(readAll(file_), expected) << c.what;
      }
      encoding->setDynamicPropertyWriter(nullptr);
    });
  }
}

}  // namespace
}  // namespace qz::test
