// Browsing for files as script sees it: FileReference.browse, FileReferenceList
// and FileFilter, then load and save of what was chosen, with the player's
// dialogs answered by the test (without dialogs every browse is cancelled).
// Each "frame" is the file-reference manager's per-frame service. Files live
// in a temporary root; python writes and reads them.
#include <sys/resource.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "net/http/HttpFixture.h"
#include "player/Player.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/CrossDomainPolicyManager.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "storage/api/BrowseRequest.h"
#include "storage/api/FileReferenceObject.h"
#include "storage/filesystem/PlayerFileSystems.h"
#include "support/storage/ScriptRootTest.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::shell;

// Dialogs that answer what the test queued and keep what they were shown.
struct ScriptedDialogs final : storage::FileDialogs {
  std::vector<std::vector<std::string>> opens;
  std::vector<std::string> saves;
  std::vector<std::vector<storage::FileDialogFilter>> filtersShown;
  std::vector<std::string> defaultNames;
  std::vector<std::string> openFiles(bool, const std::vector<storage::FileDialogFilter>& filters,
                                     const std::string&) override {
    filtersShown.push_back(filters);
    if (opens.empty()) return {};
    std::vector<std::string> answer = opens.front();
    opens.erase(opens.begin());
    return answer;
  }
  std::string saveDestination(const std::string& defaultName, const std::string&) override {
    defaultNames.push_back(defaultName);
    if (saves.empty()) return {};
    std::string answer = saves.front();
    saves.erase(saves.begin());
    return answer;
  }
};

class FileBrowseTest : public test::ScriptRootTest {
 protected:
  FileBrowseTest() : ScriptRootTest("filebrowse") {}
  // Runs `body` in the player as code of the application, with the test's dialogs installed.
  void inApp(const std::function<void()>& body, bool withDialogs = true) {
    test::inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      manager()->setDialogs(withDialogs ? &dialogs_ : nullptr);
      body();
      manager()->setDialogs(nullptr);
    });
  }
  storage::FileReferenceManager* manager() { return storage::FileReferenceManager::ensure(&world.player()); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) manager()->serviceTick(world.player());
  }
  // A FileReference whose events are noted as "type" ("progress a/b", "ioError id").
  ScriptValue listened(ScriptValue target) {
    ScriptValue note = listener([this](ScriptValue e) {
      std::string line = text(get(e, "type"));
      if (line == "progress") line += " " + text(get(e, "bytesLoaded")) + "/" + text(get(e, "bytesTotal"));
      if (line == "ioError") line += " " + text(get(e, "errorID"));
      heard_.push_back(line);
    });
    for (const char* type : {"select", "cancel", "open", "progress", "complete", "ioError"})
      call(target, "addEventListener", {s(type), note});
    return target;
  }
  std::string heard() {
    std::string out;
    for (const std::string& h : heard_) out += (out.empty() ? "" : ", ") + h;
    heard_.clear();
    return out;
  }
  ScriptValue filter(const char* description, const char* extension, ScriptValue macType = kNullValue) {
    return make(kClass_FileFilter, {s(description), s(extension), macType});
  }
  ScriptValue array(std::initializer_list<ScriptValue> items) {
    ClassClosure* cls = top->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(cls)};
    ScriptValue a = cls->construct(0, argv);
    for (ScriptValue item : items) call(a, "push", {item});
    return a;
  }
  ScriptValue bytes(const std::string& content) {
    ByteArrayObject* b = ByteArrayClass::newByteArray(top);
    b->core().setLength(uint32_t(content.size()));
    if (!content.empty()) std::copy(content.begin(), content.end(), b->core().contents());
    return objectToValue(b);
  }
  ScriptedDialogs dialogs_;
  std::vector<std::string> heard_;
};

const char kBrowseRunning[] = "Error #2041: Only one file browsing session may be performed at a time.";

TEST_F(FileBrowseTest, WithoutADialogABrowseIsCancelledTwoFramesLater) {
  inApp(
      [&] {
        ScriptValue ref = listened(make(kClass_FileReference));
        EXPECT_EQ(call(ref, "browse"), kTrueValue);
        EXPECT_EQ(thrown([&] { call(make(kClass_FileReference), "browse"); }), kBrowseRunning);
        EXPECT_EQ(thrown([&] { call(make(kClass_FileReferenceList), "browse"); }), kBrowseRunning);
        frames(1);
        EXPECT_EQ(heard(), "");
        frames(1);
        EXPECT_EQ(heard(), "cancel");
        EXPECT_EQ(manager()->browse(), nullptr);
        EXPECT_EQ(call(ref, "browse"), kTrueValue) << "the operation was released with the cancel";
        frames(2);
        EXPECT_EQ(heard(), "cancel");

        ScriptValue list = listened(make(kClass_FileReferenceList));
        EXPECT_TRUE(isNullValue(get(list, "fileList")));
        EXPECT_EQ(call(list, "browse"), kTrueValue);
        frames(2);
        EXPECT_EQ(heard(), "cancel");
        EXPECT_EQ(valueToNumber(get(get(list, "fileList"), "length")), 0) << "an empty Array, no longer null";
      },
      false);
}

// The filters a dialog is shown: the elements up to the first that is no usable FileFilter; 2097 when that is the
// first, or when type codes are given for some only. An empty Array is no filter at all.
TEST_F(FileBrowseTest, FilterArraysAreReadUpToTheFirstUnusableElement) {
  inApp([&] {
    ScriptValue images = filter("Images", "*.png;*.jpg");
    auto browseWith = [&](ScriptValue filters) {
      ScriptValue ref = make(kClass_FileReference);
      std::string error = thrown([&] { call(ref, "browse", {filters}); });
      frames(2);
      return error;
    };
    EXPECT_EQ(browseWith(array({images, s("not a filter"), filter("Text", "*.txt")})), "");
    ASSERT_EQ(dialogs_.filtersShown.back().size(), 1u);
    EXPECT_EQ(dialogs_.filtersShown.back()[0].extension, "*.png;*.jpg");
    const std::string bad = "Error #2097: The FileFilter Array is not in the correct format.";
    EXPECT_EQ(browseWith(array({filter("Empty", "")})), bad) << "accepted by its constructor, refused here";
    EXPECT_EQ(browseWith(array({images, filter("Typed", "*.x", s("TEXT"))})), bad);
    EXPECT_EQ(browseWith(array({})), "");
    EXPECT_TRUE(dialogs_.filtersShown.back().empty());
    EXPECT_EQ(manager()->browse(), nullptr) << "a refused browse starts nothing";
    ScriptValue list = make(kClass_FileReferenceList);
    EXPECT_EQ(thrown([&] { call(list, "browse", {array({filter("Empty", "")})}); }), bad);
    EXPECT_EQ(valueToNumber(get(get(list, "fileList"), "length")), 0) << "emptied before the filters were read";
  });
}

// A loading FileReference that nothing else holds outlives a collection, goes
// on loading into its data and is collected once the load is over and let go.
TEST_F(FileBrowseTest, ALoadHeldOnlyByItsRecordSurvivesACollection) {
  const std::string path = root_ + "/held.bin";
  shell("python3 -c \"open('" + path + "','wb').write(bytes(range(256)) * 4096)\"");
  GC* gc = world.player().collector();
  GCWeakRef* weak[2] = {};  // the reference, its data
  CollectorRoot weakRoot(gc, weak, sizeof weak);
  inApp([&] {
    [&]() __attribute__((noinline)) {
      ScriptValue ref = listened(make(kClass_FileReference));
      dialogs_.opens.push_back({path});
      call(ref, "browse");
      frames(2);
      call(ref, "load");
      weak[0] = gc->weakRefFor(valueObject(ref));
    }();
    gc->collect(false);
    ASSERT_NE(weak[0]->get(), nullptr) << "a loading FileReference lives";
    frames(4);
    EXPECT_EQ(heard(), "select, open, progress 0/1048576, progress 524288/1048576, progress 1048576/1048576, complete");
    ASSERT_NE(weak[0]->get(), nullptr);
    ScriptValue data = get(objectToValue(static_cast<ScriptObject*>(weak[0]->get())), "data");
    ASSERT_FALSE(isNullValue(data));
    EXPECT_EQ(valueToNumber(get(data, "length")), 1048576);
    weak[1] = gc->weakRefFor(valueObject(data));
  });
  inApp([&] {
    gc->collect(false);
    gc->collect(false);  // the data's count goes with the reference's record
  });
  EXPECT_EQ(weak[0]->get(), nullptr) << "its load over, the FileReference is collected";
  ASSERT_NE(weak[1], nullptr);
  EXPECT_EQ(weak[1]->get(), nullptr) << "and its data with it";
}

// A FileReferenceList that content let go of while its browse runs hears its selection: the browse keeps it. The
// reap at the end of a player call scans no stack, so a list held by nothing counted would be freed there.
TEST_F(FileBrowseTest, AListHeldOnlyByItsBrowseHearsItsSelection) {
  shell("printf abc > '" + root_ + "/one.txt'");
  GC* gc = world.player().collector();
  GCWeakRef* weak = nullptr;
  CollectorRoot weakRoot(gc, &weak, sizeof weak, CollectorRoot::kStackLike);
  inApp([&] {
    [&]() __attribute__((noinline)) {
      ScriptValue list = listened(make(kClass_FileReferenceList));
      dialogs_.opens.push_back({root_ + "/one.txt"});
      EXPECT_EQ(call(list, "browse"), kTrueValue);
      weak = gc->weakRefFor(valueObject(list));
    }();
  });
  inApp([&] {
    gc->collect(false);
    ASSERT_NE(weak->get(), nullptr) << "the browse holds its list";
    frames(2);
    EXPECT_EQ(heard(), "select");
    ScriptValue files = get(objectToValue(static_cast<ScriptObject*>(weak->get())), "fileList");
    ASSERT_EQ(valueToNumber(get(files, "length")), 1);
    EXPECT_EQ(text(get(valueObject(files)->getByIndex(0), "name")), "one.txt");
  });
}

// A picked file is selected two frames after the browse; it loads one chunk per frame into data, which python's
// read of the file equals. A list gets one new FileReference per picked file.
TEST_F(FileBrowseTest, APickedFileIsSelectedAndLoadsInChunksAsPythonReadsIt) {
  const std::string path = root_ + "/picked.bin";
  shell("python3 -c \"import random; random.seed(3); open('" + path +
        "','wb').write(bytes(random.randrange(256) for _ in range(524289)))\"");
  shell("printf '' > '" + root_ + "/empty.txt' && printf abc > '" + root_ + "/b.txt'");
  inApp([&] {
    ScriptValue ref = listened(make(kClass_FileReference));
    dialogs_.opens.push_back({path});
    EXPECT_EQ(call(ref, "browse"), kTrueValue);
    frames(2);
    EXPECT_EQ(heard(), "select");
    EXPECT_EQ(text(get(ref, "name")), "picked.bin");
    EXPECT_EQ(valueToNumber(get(ref, "size")), 524289);
    EXPECT_TRUE(isNullValue(get(ref, "data")));
    call(ref, "load");
    EXPECT_EQ(thrown([&] { call(ref, "load"); }),
              "Error #2174: Only one download, upload, load or save operation can be active at a time on each "
              "FileReference.");
    frames(4);
    EXPECT_EQ(heard(), "open, progress 0/524289, progress 524288/524289, progress 524289/524289, complete");
    ScriptValue data = get(ref, "data");
    ASSERT_FALSE(isNullValue(data));
    EXPECT_EQ(valueToNumber(get(data, "position")), 0);
    ByteArrayObject* loaded = ByteArrayObject::ofValue(data);
    const std::string ours = root_ + "/loaded.bin";
    FILE* out = std::fopen(ours.c_str(), "wb");
    std::fwrite(loaded->core().bytes(), 1, loaded->core().length(), out);
    std::fclose(out);
    const std::string digest = "python3 -c \"import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read())"
                               ".hexdigest())\" ";
    EXPECT_EQ(shell(digest + "'" + ours + "'"), shell(digest + "'" + path + "'"));

    // An empty file: "open" and "complete", no "progress".
    ScriptValue empty = listened(make(kClass_FileReference));
    dialogs_.opens.push_back({root_ + "/empty.txt"});
    call(empty, "browse");
    frames(2);
    call(empty, "load");
    frames(3);
    EXPECT_EQ(heard(), "select, open, complete");
    EXPECT_EQ(valueToNumber(get(get(empty, "data"), "length")), 0);

    ScriptValue list = listened(make(kClass_FileReferenceList));
    dialogs_.opens.push_back({root_ + "/empty.txt", root_ + "/b.txt"});
    call(list, "browse");
    frames(2);
    EXPECT_EQ(heard(), "select");
    ScriptValue files = get(list, "fileList");
    ASSERT_EQ(valueToNumber(get(files, "length")), 2);
    EXPECT_EQ(text(get(valueObject(files)->getByIndex(1), "name")), "b.txt");
    EXPECT_EQ(valueToNumber(get(valueObject(files)->getByIndex(1), "size")), 3);
  });
}

// A file the ByteArray cannot grow to hold (here one byte short of 4 GiB, a sparse file) fails the load at its
// first hand-over: the error goes to the owner's uncaught-error handling, "ioError" 2038 follows at the next
// frame, and the record takes a new operation.
TEST_F(FileBrowseTest, ALoadTheByteArrayCannotHoldEndsInIoError) {
  const std::string path = root_ + "/huge.bin";
  shell("truncate -s 4294967295 '" + path + "'");
  inApp([&] {
    ScriptValue ref = listened(make(kClass_FileReference));
    dialogs_.opens.push_back({path});
    EXPECT_EQ(call(ref, "browse"), kTrueValue);
    frames(2);
    EXPECT_EQ(heard(), "select");
    EXPECT_EQ(valueToNumber(get(ref, "size")), 4294967295.0);
    world.player().traceLines.clear();
    call(ref, "load");
    frames(3);
    EXPECT_EQ(heard(), "ioError 2038");
    const auto& lines = world.player().traceLines;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("Error #1000") != std::string::npos; }),
              1)
        << "reported once as uncaught";
    EXPECT_TRUE(isNullValue(get(ref, "data")));
    call(ref, "load");
    frames(2);
    EXPECT_EQ(heard(), "ioError 2038") << "the operation was given back";
  });
}

// save writes text as its UTF-8 bytes and a ByteArray whole, once the dialog chose where, one chunk per frame;
// a cancelled dialog writes nothing. Bad arguments are refused before any dialog.
TEST_F(FileBrowseTest, SaveWritesTheDataWhereTheDialogChose) {
  inApp([&] {
    const std::string text1 = root_ + "/saved.txt", bin = root_ + "/saved.bin", none = root_ + "/never.txt";
    ScriptValue ref = listened(make(kClass_FileReference));
    dialogs_.saves.push_back(text1);
    call(ref, "save", {stringToValue(core->newStringFromCString("h\xc3\xa9llo")), s("notes.txt")});
    EXPECT_EQ(dialogs_.defaultNames.back(), "notes.txt");
    frames(1);
    EXPECT_EQ(heard(), "select, open, progress 6/6");
    frames(1);
    EXPECT_EQ(heard(), "complete");
    EXPECT_EQ(shell("python3 -c \"print(open('" + text1 + "','rb').read())\""), "b'h\\xc3\\xa9llo'\n");
    EXPECT_EQ(thrown([&] { call(ref, "load"); }),
              "Error #2037: Functions called in incorrect sequence, or earlier call was unsuccessful.")
        << "a save destination is not a file to load";

    ScriptValue data = bytes("0123456789");
    set(data, "position", intToValue(7));
    dialogs_.saves.push_back(bin);
    call(ref, "save", {data});
    frames(2);
    EXPECT_EQ(heard(), "select, open, progress 10/10, complete");
    EXPECT_EQ(shell("python3 -c \"print(open('" + bin + "','rb').read())\""), "b'0123456789'\n");

    // Nothing chosen: "cancel", no file.
    call(ref, "save", {s("x")});
    frames(1);
    EXPECT_EQ(heard(), "cancel");
    EXPECT_NE(access(none.c_str(), F_OK), 0);

    // An empty ByteArray: "select", then "complete" and an empty file.
    dialogs_.saves.push_back(root_ + "/empty.bin");
    call(ref, "save", {bytes("")});
    frames(2);
    EXPECT_EQ(heard(), "select, complete");
    EXPECT_EQ(shell("python3 -c \"import os; print(os.path.getsize('" + root_ + "/empty.bin'))\""), "0\n");

    EXPECT_EQ(thrown([&] { call(ref, "save", {kNullValue}); }, Form::NameAndMessage), "ArgumentError: data");
    EXPECT_EQ(thrown([&] { call(ref, "save", {s("x"), s("what?.txt")}); }),
              "Error #2087: The FileReference.download() file name contains prohibited characters.");
    EXPECT_EQ(thrown([&] { call(ref, "save", {s("x"), s("100%.txt")}); }).substr(0, 11), "Error #2087");
    EXPECT_EQ(manager()->browse(), nullptr);
  });
}


/// The errno the player's file system answers when a file is synchronised to storage (0: the real sync).
int refusedSyncError = 0;
int refusableSync(int fd) {
  if (refusedSyncError != 0) return refusedSyncError;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// A save whose bytes do not reach storage ends in "ioError" 2038, never in "complete": a write the device refuses
// (a destination linked to /dev/full, which fails every write with ENOSPC) and bytes written whose final
// synchronisation fails (EIO, as from a disk or network volume). The record then takes the next save.
TEST_F(FileBrowseTest, ASaveWhoseBytesDoNotReachStorageEndsInIoError) {
  storage::FileSystemConfig config = storage::FileSystemConfig::defaults("qz");
  config.dataRoot = root_ + "/data";
  config.syncFile = refusableSync;
  storage::PlayerFileSystems* files = storage::PlayerFileSystems::attach(&world.player(), config);
  ASSERT_TRUE(files && files->config().syncFile == refusableSync) << "the player made its files first";
  struct Restore {
    ~Restore() { refusedSyncError = 0; }
  } restore;
  shell("ln -s /dev/full '" + root_ + "/full.txt'");
  struct Row {
    const char* name;
    std::string destination;
    int syncError;
    const char* events;  // over two frames
  };
  const Row rows[] = {
      {"the device refuses the write", root_ + "/full.txt", 0, "select, ioError 2038"},
      {"the final sync fails", root_ + "/unsynced.txt", EIO, "select, open, progress 5/5, ioError 2038"},
      {"both succeed", root_ + "/synced.txt", 0, "select, open, progress 5/5, complete"},
  };
  inApp([&] {
    ScriptValue ref = listened(make(kClass_FileReference));
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      refusedSyncError = row.syncError;
      dialogs_.saves.push_back(row.destination);
      call(ref, "save", {s("saved")});
      frames(2);
      EXPECT_EQ(heard(), row.events);
      frames(1);
      EXPECT_EQ(heard(), "") << "one outcome only";
    }
    refusedSyncError = 0;
    EXPECT_EQ(shell("cat '" + root_ + "/synced.txt'"), "saved");
  });
}


// Dialogs that take the user's time: each is asked on the browse request's own thread and answers only when the
// test gives the answer. They note the thread they ran on.
struct LaterDialogs final : storage::FileDialogs {
  std::mutex lock;
  std::condition_variable changed;
  bool asked = false;
  bool released = false;
  std::vector<std::string> answer;
  std::string threadName;
  std::thread::id threadId;
  bool answersLater() override { return true; }
  std::vector<std::string> openFiles(bool, const std::vector<storage::FileDialogFilter>&, const std::string&) override {
    return wait();
  }
  std::string saveDestination(const std::string&, const std::string&) override {
    std::vector<std::string> a = wait();
    return a.empty() ? std::string() : a.front();
  }
  std::vector<std::string> wait() {
    std::unique_lock<std::mutex> hold(lock);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    threadName = name;
    threadId = std::this_thread::get_id();
    asked = true;
    changed.notify_all();
    changed.wait(hold, [&] { return released; });
    released = false;
    asked = false;
    return answer;
  }
  bool waitAsked() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), [&] { return asked; });
  }
  void give(std::vector<std::string> paths) {
    std::lock_guard<std::mutex> hold(lock);
    answer = std::move(paths);
    released = true;
    changed.notify_all();
  }
};

// A dialog that answers later is waited for on the request's thread ("BrowseInfo"): the player's frames go on
// without events while it is open, and once it answered, one frame collects the answer and the next reports it.
TEST_F(FileBrowseTest, ADialogThatAnswersLaterIsWaitedForOnItsOwnThread) {
  shell("printf abc > '" + root_ + "/later.txt'");
  LaterDialogs later;
  inApp([&] {
    manager()->setDialogs(&later);
    // Waits (on a condition, not the clock) until the request's thread handed its answer over.
    auto answerIn = [&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!manager()->browse()->poll() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      return manager()->browse()->poll();
    };
    ScriptValue ref = listened(make(kClass_FileReference));
    EXPECT_EQ(call(ref, "browse"), kTrueValue);
    ASSERT_TRUE(later.waitAsked());
    EXPECT_EQ(later.threadName, "BrowseInfo");
    EXPECT_NE(later.threadId, std::this_thread::get_id());
    frames(3);
    EXPECT_EQ(heard(), "") << "the dialog is still open";
    EXPECT_EQ(thrown([&] { call(make(kClass_FileReference), "browse"); }), kBrowseRunning);
    later.give({root_ + "/later.txt"});
    ASSERT_TRUE(answerIn());
    frames(1);
    EXPECT_EQ(heard(), "") << "collected at one frame";
    frames(1);
    EXPECT_EQ(heard(), "select") << "reported at the next";
    EXPECT_EQ(text(get(ref, "name")), "later.txt");
    EXPECT_EQ(valueToNumber(get(ref, "size")), 3);

    // A save destination chosen later: the bytes are written once it is in.
    const std::string saved = root_ + "/saved-later.txt";
    call(ref, "save", {s("later")});
    ASSERT_TRUE(later.waitAsked());
    frames(2);
    EXPECT_EQ(heard(), "");
    EXPECT_NE(access(saved.c_str(), F_OK), 0) << "nothing written before a destination exists";
    later.give({saved});
    ASSERT_TRUE(answerIn());
    frames(4);
    EXPECT_EQ(heard(), "select, open, progress 5/5, complete");
    EXPECT_EQ(shell("cat '" + saved + "'"), "later");

    // Cancelled later: "cancel", and the record takes a new browse at once.
    call(ref, "save", {s("x")});
    ASSERT_TRUE(later.waitAsked());
    later.give({});
    ASSERT_TRUE(answerIn());
    frames(2);
    EXPECT_EQ(heard(), "cancel");
    ScriptValue list = listened(make(kClass_FileReferenceList));
    EXPECT_EQ(call(list, "browse"), kTrueValue);
    ASSERT_TRUE(later.waitAsked());
    later.give({root_ + "/later.txt"});
    ASSERT_TRUE(answerIn());
    frames(2);
    EXPECT_EQ(heard(), "select");
    EXPECT_EQ(valueToNumber(get(get(list, "fileList"), "length")), 1);
  });
}


// An upload of a picked file to the python server's echo: the body python's email package reads back holds the
// file under its field name, the request's variables and the closing part; names with quotes or line breaks
// arrive escaped inside their quotes, not as headers of their own (the file name part's body keeps the name as it
// is), and each upload draws a boundary of its own.
TEST_F(FileBrowseTest, AnUploadSendsTheFileAsAMultipartBodyPythonReadsWithEscapedNames) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::string path = root_ + "/say \"hi\".txt";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("line one\r\n--not a boundary\r\n", f);
    std::fclose(f);
  }
  std::vector<std::string> boundaries;
  inApp([&] {
    ScriptValue ref = listened(make(kClass_FileReference));
    EXPECT_EQ(thrown([&] { call(ref, "upload", {make(kClass_URLRequest, {s("http://127.0.0.1/")})}); }),
              "Error #2037: Functions called in incorrect sequence, or earlier call was unsuccessful.")
        << "nothing picked yet";
    dialogs_.opens.push_back({path});
    call(ref, "browse");
    frames(2);
    EXPECT_EQ(heard(), "select");
    std::string response;
    call(ref, "addEventListener", {s("uploadCompleteData"), listener([&](ScriptValue e) {
           response = text(get(e, "data"));
         })});
    for (int round = 0; round < 2; ++round) {
      const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/echo";
      ScriptValue request = make(kClass_URLRequest, {s(url.c_str())});
      set(request, "method", s("POST"));
      set(request, "data", s("level=3&na%22me=Mia"));
      set(request, "requestHeaders", array({make(kClass_URLRequestHeader, {s("X-Sum"), s("7")})}));
      call(ref, "upload", {request, s("File\r\nX-Injected: 1")});
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::find(heard_.begin(), heard_.end(), "complete") == heard_.end() &&
             std::find(heard_.begin(), heard_.end(), "ioError 2038") == heard_.end() &&
             std::chrono::steady_clock::now() < deadline)
        frames(1);
      const std::string events = heard();
      EXPECT_EQ(events.substr(0, 6), "open, ") << events;
      EXPECT_NE(events.find("progress 28/28"), std::string::npos) << events;
      EXPECT_EQ(events.substr(events.size() - 8), "complete") << events;
      const size_t split = response.find("\n\n");
      ASSERT_NE(split, std::string::npos) << response;
      const std::string head = response.substr(0, split), body = response.substr(split + 2);
      EXPECT_EQ(head.find("X-Injected"), std::string::npos) << head;
      EXPECT_NE(head.find("X-Sum: 7"), std::string::npos) << "the request's own header: " << head;
      const size_t at = head.find("boundary=");
      ASSERT_NE(at, std::string::npos) << head;
      const std::string boundary = head.substr(at + 9, head.find_first_of("\r\n", at) - at - 9);
      boundaries.push_back(boundary);
      const std::string saved = root_ + "/body.bin";
      FILE* out = std::fopen(saved.c_str(), "wb");
      std::fwrite(body.data(), 1, body.size(), out);
      std::fclose(out);
      const std::string parts = shell("python3 " QZ_MULTIPART_REFERENCE " multipart 'multipart/form-data; boundary=" +
                                      boundary + "' '" + saved + "'");
      auto hex = [](const std::string& s) {
        static const char k[] = "0123456789abcdef";
        std::string o;
        for (unsigned char c : s) o += std::string{k[c >> 4], k[c & 15]};
        return o;
      };
      EXPECT_EQ(parts, "Filename - " + hex("say \"hi\".txt") + "\nlevel - " + hex("3") + "\nna%22me - " + hex("Mia") +
                           "\nFile%0D%0AX-Injected: 1 say %22hi%22.txt " + hex("line one\r\n--not a boundary\r\n") +
                           "\nUpload - " + hex("Submit Query") + "\n");
    }
    // An unencoded upload sends the file as the body, under the content type its request names (else none).
    for (const char* type : {"text/plain", ""}) {
      const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/echo";
      ScriptValue request = make(kClass_URLRequest, {s(url.c_str())});
      set(request, "method", s("PUT"));
      if (*type) set(request, "contentType", s(type));
      set(request, "requestHeaders", array({make(kClass_URLRequestHeader, {s("X-Sum"), s("8")})}));
      response.clear();
      call(ref, "uploadUnencoded", {request});
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::find(heard_.begin(), heard_.end(), "complete") == heard_.end() &&
             std::find(heard_.begin(), heard_.end(), "ioError 2038") == heard_.end() &&
             std::chrono::steady_clock::now() < deadline)
        frames(1);
      const std::string events = heard();
      EXPECT_EQ(events.substr(events.size() - 8), "complete") << type << ": " << events;
      const size_t split = response.find("\n\n");
      ASSERT_NE(split, std::string::npos) << response;
      const std::string head = response.substr(0, split), body = response.substr(split + 2);
      EXPECT_EQ(head.substr(0, 10), "PUT /echo ") << head;
      EXPECT_EQ(head.find("Content-Type: text/plain") != std::string::npos, *type != 0) << type << ": " << head;
      EXPECT_EQ(head.find("multipart"), std::string::npos) << head;
      EXPECT_NE(head.find("X-Sum: 8"), std::string::npos) << head;
      EXPECT_EQ(body, "line one\r\n--not a boundary\r\n");
    }
    // A failing status ends in "httpStatus" and "ioError" 2038; a URL of another scheme is "ioError" 2039 at once.
    call(ref, "addEventListener", {s("httpStatus"), listener([&](ScriptValue e) {
           heard_.push_back("httpStatus " + text(get(e, "status")));
         })});
    const std::string failing = "http://127.0.0.1:" + std::to_string(server.port()) + "/status/500";
    call(ref, "upload", {make(kClass_URLRequest, {s(failing.c_str())})});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::find(heard_.begin(), heard_.end(), "ioError 2038") == heard_.end() &&
           std::chrono::steady_clock::now() < deadline)
      frames(1);
    const std::string failed = heard();
    EXPECT_NE(failed.find("httpStatus 500, ioError 2038"), std::string::npos) << failed;
    call(ref, "upload", {make(kClass_URLRequest, {s("ftp://127.0.0.1/x")})});
    EXPECT_EQ(heard(), "ioError 2039");
    // The request's own checks.
    ScriptValue withBytes = make(kClass_URLRequest, {s("http://127.0.0.1/")});
    set(withBytes, "data", bytes("x"));
    EXPECT_EQ(thrown([&] { call(ref, "upload", {withBytes}); }), "Error #2127: FileReference POST data cannot be type ByteArray.");
    EXPECT_EQ(thrown([&] { call(ref, "upload", {make(kClass_URLRequest, {s("http://127.0.0.1/")}), s("")}); }),
              "Error #2085: Parameter uploadDataFieldName must be non-empty string.");
    EXPECT_EQ(thrown([&] { call(ref, "uploadUnencoded", {make(kClass_URLRequest, {s("http://127.0.0.1/")})}); }),
              "Error #2004: One of the parameters is invalid.")
        << "an unencoded upload is no GET";
    // Downloads are not offered: nothing happens for an HTTP URL, 2039 for another scheme.
    call(ref, "download", {make(kClass_URLRequest, {s("http://127.0.0.1/file.txt")})});
    EXPECT_EQ(heard(), "");
    EXPECT_EQ(thrown([&] { call(ref, "download", {make(kClass_URLRequest, {s("ftp://127.0.0.1/f")})}); }).substr(0, 11),
              "Error #2039");
    EXPECT_EQ(thrown([&] { call(ref, "download", {make(kClass_URLRequest, {s("http://127.0.0.1/f")}), s("a|b")}); })
                  .substr(0, 11),
              "Error #2087");
    ASSERT_EQ(boundaries.size(), 2u);
    EXPECT_EQ(boundaries[0].size(), 40u);
    EXPECT_EQ(boundaries[0].substr(0, 10), std::string(10, '-'));
    EXPECT_NE(boundaries[0], boundaries[1]) << "drawn at random each time";
  });
}

// A file whose body would not fit the transport's buffer (here one byte short of 4 GiB, a sparse file) fails its
// upload before anything of its size is read or allocated: "ioError" 2038 at the next frame, and the process's
// peak memory stays far below the file's size.
TEST_F(FileBrowseTest, AnUploadTooLargeForTheTransportFailsBeforeReadingTheFile) {
  const std::string path = root_ + "/huge.bin";
  shell("truncate -s 4294967295 '" + path + "'");
  inApp([&] {
    ScriptValue ref = listened(make(kClass_FileReference));
    dialogs_.opens.push_back({path});
    EXPECT_EQ(call(ref, "browse"), kTrueValue);
    frames(2);
    EXPECT_EQ(heard(), "select");
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    call(ref, "upload", {make(kClass_URLRequest, {s("http://127.0.0.1:9/echo")})});
    frames(2);
    EXPECT_EQ(heard(), "ioError 2038");
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes more at the peak";
    call(ref, "upload", {make(kClass_URLRequest, {s("http://127.0.0.1:9/echo")})});
    frames(2);
    EXPECT_EQ(heard(), "ioError 2038") << "the operation was given back";
  });
}

// Content from outside the application's sandbox uploads only where the security layer lets it send: to a host
// of another domain once that host's policy file names the content's domain, else "securityError" 2049 with
// both URLs. The verdict waits for the policy file, fetched from the server itself.
// Downloads are not offered here: an HTTP or HTTPS download, its URL as the content means it, shows the host's
// alert once and starts nothing; another scheme gets its error and no alert. The navigation check comes first:
// a URL it refuses raises its SecurityError, shows no alert, gives the operation back and leaves the file chosen.
TEST_F(FileBrowseTest, ADownloadShowsTheHostsAlertOnceAndStartsNothing) {
  std::vector<std::string> lines;
  world.player().setPlatform(std::make_unique<HeadlessPlatform>([&](const std::string& l) { lines.push_back(l); }));
  const std::string path = root_ + "/sums.txt";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("1+1=2", f);
    std::fclose(f);
  }
  const std::string alert = "alert \"Download Error\": File downloads not supported. [Thanks]";
  inApp([&] {
    ScriptValue ref = listened(make(kClass_FileReference));
    const struct {
      const char* what;
      const char* content;  // the caller's URL
      const char* url;
      const char* error;  // the start of what is thrown; "" for nothing
      bool alert;
    } cases[] = {
        {"an HTTPS URL", "app:/main.swf", "https://127.0.0.1/file.txt", "", true},
        {"an HTTP URL", "app:/main.swf", "http://127.0.0.1/file.txt", "", true},
        {"another scheme", "app:/main.swf", "ftp://127.0.0.1/f", "Error #2039", false},
        {"a relative URL of application content", "app:/main.swf", "file.txt", "Error #2039", false},
        {"a relative URL of remote content", "http://localhost/sums/main.swf", "files/f.txt", "", true},
        {"local content reaching the network", "file:///movies/main.swf", "http://127.0.0.1/f.txt", "Error #2028",
         false},
    };
    for (const auto& c : cases) {
      dialogs_.opens.push_back({path});
      ASSERT_EQ(call(ref, "browse"), kTrueValue) << c.what;
      frames(2);
      ASSERT_EQ(heard(), "select") << c.what;
      lines.clear();
      SecurityContext* caller = world.player().securityRegistry().contextForUrl(c.content, 10, true);
      std::string error;
      {
        CurrentSecurityContextScope scope(&world.player(), caller);
        world.player().enterUserInput();
        error = thrown([&] { call(ref, "download", {make(kClass_URLRequest, {s(c.url)})}); });
        world.player().leaveUserInput();
      }
      EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.what << ": " << error;
      if (!*c.error) {
        EXPECT_EQ(error, "") << c.what;
      }
      EXPECT_EQ(std::count(lines.begin(), lines.end(), alert), c.alert ? 1 : 0) << c.what;
      if (std::string(c.error) == "Error #2028") {
        EXPECT_EQ(text(get(ref, "name")), "sums.txt") << c.what << ": refused before the record was touched";
      }
      EXPECT_TRUE(thrown([&] { call(ref, "browse"); }).empty()) << c.what << ": the operation was given back";
      frames(2);
      EXPECT_EQ(heard(), "cancel") << c.what << ": no event of the download";
    }
  });
}

TEST_F(FileBrowseTest, OtherContentUploadsOnlyWhereTheTargetsPolicyFileAllowsIt) {
  net::test::FixtureServer granting, silent, cancelled;
  ASSERT_GT(granting.port(), 0);
  ASSERT_GT(silent.port(), 0);
  ASSERT_GT(cancelled.port(), 0);
  shell("python3 -c \"import urllib.request as u; u.urlopen(u.Request('" +
        granting.url("/setpolicy?type=text/x-cross-domain-policy") +
        "', data=b'<?xml version=\\\"1.0\\\"?><cross-domain-policy><allow-access-from domain=\\\"localhost\\\"/>"
        "</cross-domain-policy>')).read()\"");
  const std::string path = root_ + "/answers.txt";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("7 8 9", f);
    std::fclose(f);
  }
  inApp([&] {
    ScriptValue ref = listened(make(kClass_FileReference));
    call(ref, "addEventListener", {s("securityError"), listener([&](ScriptValue e) {
           heard_.push_back("securityError " + text(get(e, "errorID")) + " " + text(get(e, "text")));
         })});
    dialogs_.opens.push_back({path});
    call(ref, "browse");
    frames(2);
    EXPECT_EQ(heard(), "select");
    const std::string content = "http://localhost:" + std::to_string(granting.port()) + "/main.swf";
    SecurityContext* remote = world.player().securityRegistry().contextForUrl(content, 30, true);
    auto untilEnd = [&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      auto ended = [&] {
        for (const std::string& h : heard_)
          if (h == "complete" || h.rfind("securityError", 0) == 0 || h.rfind("ioError", 0) == 0) return true;
        return false;
      };
      while (!ended() && std::chrono::steady_clock::now() < deadline) {
        world.player().serviceAsyncMessages(1000);
        world.player().processNetworkAndTimers(0);
        world.player().processFrame();
        std::this_thread::yield();
      }
      return heard();
    };
    // Cancelled while the verdict is due: nothing follows it, and the record takes a new upload at once.
    ScriptValue toCancelled = make(kClass_URLRequest, {s(cancelled.url("/echo").c_str())});
    {
      CurrentSecurityContextScope scope(&world.player(), remote);
      call(ref, "upload", {toCancelled});
    }
    call(ref, "cancel");
    const std::string policy = cancelled.url("/crossdomain.xml");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const auto records = world.player().networkChecks().policies().records();
      const auto* record = world.player().networkChecks().policies().find(records, policy.c_str());
      if ((record && record->state == CrossDomainPolicyManager::kFailed) || std::chrono::steady_clock::now() > deadline)
        break;
      world.player().serviceAsyncMessages(1000);
      world.player().processNetworkAndTimers(0);
      world.player().processFrame();
      std::this_thread::yield();
    }
    for (int i = 0; i < 3; ++i) world.player().processFrame();
    EXPECT_EQ(heard(), "") << "the refusal came after the cancel: no event";
    const std::string refused = silent.url("/echo");
    ScriptValue toSilent = make(kClass_URLRequest, {s(refused.c_str())});
    ScriptValue toGranting = make(kClass_URLRequest, {s(granting.url("/echo").c_str())});
    {
      CurrentSecurityContextScope scope(&world.player(), remote);
      call(ref, "upload", {toSilent});
    }
    EXPECT_EQ(heard(), "") << "the verdict waits for the policy file";
    EXPECT_EQ(untilEnd(), "securityError 2049 Error #2049: Security sandbox violation: " + content +
                              " cannot upload data to " + refused + ".");
    {
      CurrentSecurityContextScope scope(&world.player(), remote);
      call(ref, "upload", {toGranting});
    }
    const std::string sent = untilEnd();
    EXPECT_EQ(sent.substr(0, 6), "open, ") << sent;
    EXPECT_EQ(sent.substr(sent.size() - 8), "complete") << sent;
    // A header the content may not send is refused as every load refuses it, and the record takes the next
    // upload at once.
    ScriptValue withHeader = make(kClass_URLRequest, {s(granting.url("/echo").c_str())});
    set(withHeader, "requestHeaders", array({make(kClass_URLRequestHeader, {s("Content-Length"), s("1")})}));
    {
      CurrentSecurityContextScope scope(&world.player(), remote);
      EXPECT_EQ(thrown([&] { call(ref, "upload", {withHeader}); }).substr(0, 11), "Error #2096");
    }
    // A relative URL is the content's own: it goes to the content's server.
    ScriptValue relative = make(kClass_URLRequest, {s("echo")});
    {
      CurrentSecurityContextScope scope(&world.player(), remote);
      call(ref, "upload", {relative});
    }
    const std::string own = untilEnd();
    EXPECT_EQ(own.substr(0, 6), "open, ") << own;
    EXPECT_EQ(own.substr(own.size() - 8), "complete") << own;
  });
}

}  // namespace
}  // namespace qz
