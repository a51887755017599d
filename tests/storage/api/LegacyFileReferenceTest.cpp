// The legacy layer's FileReference and FileReferenceList as their script
// halves reach them: calls into the dispatchers of classes 2204 and 2205
// with legacy objects made here, listeners of native functions noting what
// is broadcast, the player's dialogs answered by the test (without dialogs
// every browse is cancelled) and each "frame" the file-reference manager's
// per-frame service.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memory/heap/PlayerGlobals.h"
#include "net/http/HttpFixture.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "storage/api/BrowseRequest.h"
#include "storage/api/FileReferenceObject.h"
#include "storage/api/LegacyFileReference.h"
#include "support/storage/ScriptRootTest.h"

namespace qz {
namespace {

namespace lg = legacy;
using test::shell;

// Dialogs that answer what the test queued and keep the filters they were shown.
struct QueuedDialogs final : storage::FileDialogs {
  std::vector<std::vector<std::string>> opens;
  std::vector<std::vector<storage::FileDialogFilter>> filtersShown;
  std::vector<bool> multiple;
  std::vector<std::string> openFiles(bool many, const std::vector<storage::FileDialogFilter>& filters,
                                     const std::string&) override {
    filtersShown.push_back(filters);
    multiple.push_back(many);
    if (opens.empty()) return {};
    std::vector<std::string> answer = opens.front();
    opens.erase(opens.begin());
    return answer;
  }
  std::string saveDestination(const std::string&, const std::string&) override { return {}; }
};

// What the listener functions heard, one line per message: its name, then the arguments after the object
// (the object itself as "self" when it is the one broadcasting, else its kind).
std::vector<std::string> gHeard;
lg::LegacyObject* gSelf = nullptr;
const char* const kMessages[] = {"onSelect",   "onCancel",          "onOpen",     "onProgress",
                                 "onComplete", "onUploadCompleteData", "onHTTPError", "onIOError",
                                 "onSecurityError"};

void heardMessage(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  std::string line = kMessages[call->index];
  for (int32_t i = 0; i < call->argc; ++i) {
    lg::LegacyObject* o = lg::legacyObjectOf(call->args[i]);
    if (i == 0) line += o == gSelf ? " self" : " other";
    else line += " " + rt.toText(call->args[i]);
  }
  gHeard.push_back(line);
}

// The actions queued when each construction of the content's class began.
std::vector<size_t> gQueuedAtConstruction;

// The constructor of the content's FileReference class as its script half runs it: method 200 on the new object.
// It also queues an action, as a constructor that changed the display would.
void fileReferenceScriptHalf(lg::LegacyNativeCall* call) {
  gQueuedAtConstruction.push_back(call->runtime->queuedActions());
  call->runtime->queueAction(0, [] {});
  lg::LegacyValue self = call->thisValue;
  lg::LegacyValue f = lg::kLegacyUndefined;
  lg::makeLegacyNativeFunction(*call->runtime, 2204, 200, false, &f);
  (void)call->runtime->callFunction(f, self, &self, 1);
}

class LegacyFileReferenceTest : public test::ScriptRootTest {
 protected:
  LegacyFileReferenceTest() : ScriptRootTest("legacyfile") {}
  void SetUp() override {
    ScriptRootTest::SetUp();
    storage::ensureLegacyFileReferenceNatives();
    gHeard.clear();
    gSelf = nullptr;
    gQueuedAtConstruction.clear();
  }

  // Runs `body` in the player as content of `url` (the application's main file by default), the test's dialogs
  // installed and the legacy layer's context that content's.
  void inContent(const std::function<void()>& body, const std::string& url = "app:/main.swf", bool withDialogs = true) {
    test::inPlayer(world.player(), [&] {
      context = world.player().securityRegistry().contextForUrl(url, 10, true);
      CurrentSecurityContextScope scope(&world.player(), context);
      rt = world.player().legacyRuntime();
      ASSERT_NE(rt, nullptr);
      lg::LegacyRuntime::ContextScope legacyScope(*rt, context);
      lg::LegacyRuntime::EntryScope entry(*rt);
      manager()->setDialogs(withDialogs ? &dialogs : nullptr);
      body();
      manager()->setDialogs(nullptr);
    });
  }
  storage::FileReferenceManager* manager() { return storage::FileReferenceManager::ensure(&world.player()); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) manager()->serviceTick(world.player());
  }
  // Calls method `index` of `classId` on `self` as the script halves do.
  lg::LegacyValue native(int32_t classId, uint32_t index, lg::LegacyObject* self, std::vector<lg::LegacyValue> args = {}) {
    lg::LegacyValue f = lg::kLegacyUndefined;
    lg::makeLegacyNativeFunction(*rt, classId, index, false, &f);
    return rt->callFunction(f, self ? rt->fromObject(self) : lg::kLegacyUndefined, args.data(), int32_t(args.size()));
  }
  lg::LegacyValue method(lg::LegacyObject* self, uint32_t index, std::vector<lg::LegacyValue> args = {}) {
    return native(2204, index, self, std::move(args));
  }
  // A bare object made a file reference by the constructor, with a listener of every message.
  lg::LegacyObject* fileReference(bool held = true) {
    lg::LegacyObject* o = rt->newObject();
    if (held) keep(o);
    rt->linkToGlobalClass(o, "Object");
    (void)native(2204, 200, o, {rt->fromObject(o)});
    listen(o);
    return o;
  }
  void listen(lg::LegacyObject* o) {
    lg::LegacyObject* listener = rt->newObject();
    for (uint32_t i = 0; i < std::size(kMessages); ++i) {
      lg::LegacyObject* f = rt->newObject();
      f->setNativeFunction(&heardMessage);
      f->setNativeData(reinterpret_cast<void*>(uintptr_t(i)));
      listener->setMemberByCString(kMessages[i], rt->fromObject(f));
    }
    lg::LegacyObject* listeners = rt->newArray();
    listeners->appendElement(rt->fromObject(listener));
    o->setMemberByCString("_listeners", rt->fromObject(listeners));
    gSelf = o;
  }
  lg::LegacyObject* keep(lg::LegacyObject* o) {
    kept.emplace_back(o);
    return o;
  }
  lg::LegacyValue member(lg::LegacyObject* o, const char* name) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    (void)rt->getMemberByCString(o, name, &v);
    return v;
  }
  std::string text(lg::LegacyValue v) { return v == lg::kLegacyUndefined ? "undefined" : rt->toText(v); }
  lg::LegacyValue str(const std::string& s) { return rt->string(s); }
  // An array of `n` filters; `each` may change filter i.
  lg::LegacyValue filters(int32_t n, const std::function<void(int32_t, lg::LegacyObject*)>& each = nullptr) {
    lg::LegacyObject* a = rt->newArray();
    for (int32_t i = 0; i < n; ++i) {
      lg::LegacyObject* f = rt->newObject();
      f->setMemberByCString("description", str("Pictures " + std::to_string(i)));
      f->setMemberByCString("extension", str("*.png;*.jpg"));
      if (each) each(i, f);
      a->appendElement(rt->fromObject(f));
    }
    return rt->fromObject(a);
  }
  std::string heard() {
    std::string out;
    for (const std::string& h : gHeard) out += (out.empty() ? "" : ", ") + h;
    gHeard.clear();
    return out;
  }
  std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = root_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
  }
  // Picks `path` in the dialog for `ref`.
  void pick(lg::LegacyObject* ref, const std::string& path) {
    dialogs.opens.push_back({path});
    ASSERT_EQ(method(ref, 0), lg::kLegacyTrue);
    frames(2);
    ASSERT_EQ(heard(), "onSelect self");
  }
  void TearDown() override {
    kept.clear();
    ScriptRootTest::TearDown();
  }

  QueuedDialogs dialogs;
  lg::LegacyRuntime* rt = nullptr;
  SecurityContext* context = nullptr;
  std::vector<lg::LegacyObjectRef> kept;
};

TEST_F(LegacyFileReferenceTest, TheConstructorMakesABareObjectAFileReferenceWithItsProperties) {
  inContent([&] {
    const int32_t before = manager()->recordCount();
    lg::LegacyObject* ref = fileReference();
    EXPECT_EQ(ref->kind(), storage::kLegacyFileReferenceKind);
    ASSERT_NE(storage::legacyFileRecord(ref), nullptr);
    EXPECT_EQ(manager()->recordCount(), before + 1);
    for (const char* name : {"name", "type", "size", "modificationDate", "creationDate", "creator"})
      EXPECT_EQ(text(member(ref, name)), "undefined") << name << " before a file is chosen";
    // postData: undefined before any value; "null" and the empty string keep what was there; other values are
    // kept as their strings.
    EXPECT_EQ(text(member(ref, "postData")), "undefined");
    const struct {
      lg::LegacyValue value;
      const char* after;
    } stores[] = {{str("null"), "undefined"}, {str("a=1&b=2"), "a=1&b=2"}, {str("null"), "a=1&b=2"},
                  {str(""), "a=1&b=2"},       {rt->integer(5), "5"},       {lg::kLegacyNull, "5"}};
    for (const auto& s : stores) {
      ref->setMemberByCString("postData", s.value);
      EXPECT_EQ(text(member(ref, "postData")), s.after);
    }
    // A second construction on the same object keeps its record.
    storage::PlayerFileReference* record = storage::legacyFileRecord(ref);
    (void)native(2204, 200, ref, {rt->fromObject(ref)});
    EXPECT_EQ(storage::legacyFileRecord(ref), record);
    // An object that is not bare gets the properties but no record, and every method on it answers undefined.
    lg::LegacyObject* array = keep(rt->newArray());
    (void)native(2204, 200, array, {rt->fromObject(array)});
    EXPECT_EQ(array->kind(), lg::LegacyKind::kArray);
    EXPECT_EQ(storage::legacyFileRecord(array), nullptr);
    EXPECT_NE(array->findAccessor(rt->intern("postData")), nullptr);
    for (uint32_t index : {0u, 1u, 2u, 3u, 300u, 309u})
      EXPECT_EQ(method(array, index, {str("http://127.0.0.1/")}), lg::kLegacyUndefined) << index;
    EXPECT_EQ(method(nullptr, 0), lg::kLegacyUndefined);
  });
}

// Without dialogs (as on the device) a browse starts and ends cancelled two frames later.
TEST_F(LegacyFileReferenceTest, ABrowseWithoutDialogsEndsInOnCancelTwoFramesLater) {
  inContent(
      [&] {
        lg::LegacyObject* ref = fileReference();
        EXPECT_EQ(method(ref, 0), lg::kLegacyTrue);
        EXPECT_EQ(method(fileReference(), 0), lg::kLegacyFalse) << "one browse at a time";
        gSelf = ref;
        frames(1);
        EXPECT_EQ(heard(), "");
        frames(1);
        EXPECT_EQ(heard(), "onCancel self");
        EXPECT_EQ(manager()->browse(), nullptr);
        EXPECT_EQ(method(ref, 0), lg::kLegacyTrue) << "the next browse starts";
        frames(2);
        EXPECT_EQ(heard(), "onCancel self");
      },
      "app:/main.swf", false);
}

TEST_F(LegacyFileReferenceTest, TheFilterArrayConvertsOnlyInItsLegacyForm) {
  inContent([&] {
    auto set = [&](const char* name, lg::LegacyValue v) {
      return [=](int32_t, lg::LegacyObject* f) { f->setMemberByCString(name, v); };
    };
    const struct {
      const char* what;
      std::function<lg::LegacyValue()> argument;
      bool starts;
      size_t shown;  ///< filters the dialog got
    } cases[] = {
        {"no argument", nullptr, true, 0},
        {"one filter", [&] { return filters(1); }, true, 1},
        {"1023 filters", [&] { return filters(1023); }, true, 1023},
        {"1024 filters", [&] { return filters(1024); }, false, 0},
        {"an empty array", [&] { return filters(0); }, false, 0},
        {"a string", [&] { return str("*.png"); }, false, 0},
        {"an element no object", [&] {
           lg::LegacyValue a = filters(2);
           lg::legacyObjectOf(a)->setElement(1, rt->integer(3));
           return a;
         }, false, 0},
        {"no extension", [&] { return filters(2, [](int32_t i, lg::LegacyObject* f) { if (i == 1) f->deleteMemberByCString("extension"); }); }, false, 0},
        {"an empty description", [&] { return filters(2, set("description", str(""))); }, false, 0},
        {"an empty extension", [&] { return filters(1, set("extension", str(""))); }, false, 0},
        {"macType on all", [&] { return filters(3, set("macType", str("PNGf"))); }, true, 3},
        {"macType on some", [&] { return filters(3, [&](int32_t i, lg::LegacyObject* f) { if (i == 2) f->setMemberByCString("macType", str("PNGf")); }); }, false, 0},
        {"an empty macType", [&] { return filters(2, set("macType", str(""))); }, false, 0},
        {"a number description", [&] { return filters(1, set("description", rt->integer(7))); }, true, 1},
    };
    for (const auto& c : cases) {
      lg::LegacyObject* ref = fileReference();
      dialogs.filtersShown.clear();
      std::vector<lg::LegacyValue> args;
      if (c.argument) args.push_back(c.argument());
      const lg::LegacyValue answer = method(ref, 0, args);
      EXPECT_EQ(answer, lg::legacyBooleanWord(c.starts)) << c.what;
      frames(2);
      EXPECT_EQ(heard(), c.starts ? "onCancel self" : "") << c.what;
      ASSERT_EQ(dialogs.filtersShown.size(), c.starts ? 1u : 0u) << c.what;
      if (!c.starts) continue;
      EXPECT_EQ(dialogs.filtersShown[0].size(), c.shown) << c.what;
      EXPECT_FALSE(dialogs.multiple[dialogs.multiple.size() - 1]) << "a single file";
    }
  });
  // What the dialog is shown: the strings of the elements.
  inContent([&] {
    lg::LegacyObject* ref = fileReference();
    dialogs.filtersShown.clear();
    ASSERT_EQ(method(ref, 0, {filters(2, [&](int32_t i, lg::LegacyObject* f) {
                           f->setMemberByCString("description", i == 0 ? rt->integer(12) : str("Texts"));
                           f->setMemberByCString("macType", str(i == 0 ? "PNGf" : "TEXT"));
                         })}),
              lg::kLegacyTrue);
    frames(2);
    ASSERT_EQ(dialogs.filtersShown.size(), 1u);
    ASSERT_EQ(dialogs.filtersShown[0].size(), 2u);
    EXPECT_EQ(dialogs.filtersShown[0][0].description, "12");
    EXPECT_EQ(dialogs.filtersShown[0][0].extension, "*.png;*.jpg");
    EXPECT_EQ(dialogs.filtersShown[0][0].macType, "PNGf");
    EXPECT_EQ(dialogs.filtersShown[0][1].description, "Texts");
    EXPECT_EQ(dialogs.filtersShown[0][1].macType, "TEXT");
  });
}

TEST_F(LegacyFileReferenceTest, AChosenFileGivesItsNameTypeSizeAndDates) {
  const std::string path = writeFile("answers.txt", "7 8 9");
  shell("touch -d '2026-03-04 05:06:07 UTC' '" + path + "'");
  inContent([&] {
    lg::LegacyObject* ref = fileReference();
    pick(ref, path);
    EXPECT_EQ(text(member(ref, "name")), "answers.txt");
    EXPECT_EQ(text(member(ref, "type")), ".txt");
    EXPECT_EQ(rt->toNumber(member(ref, "size")), 5);
    lg::LegacyObject* modified = lg::legacyObjectOf(member(ref, "modificationDate"));
    ASSERT_NE(modified, nullptr);
    EXPECT_EQ(modified->kind(), lg::LegacyKind::kDate);
    double millis = 0;
    void* bits = modified->nativeData();
    std::memcpy(&millis, &bits, sizeof millis);
    EXPECT_EQ(millis, 1772600767000.0) << "2026-03-04 05:06:07 UTC";
    lg::LegacyObject* created = lg::legacyObjectOf(member(ref, "creationDate"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->kind(), lg::LegacyKind::kDate);
    EXPECT_EQ(text(member(ref, "creator")), "undefined") << "no creator codes here";
    storage::PlayerFileReference* record = storage::legacyFileRecord(ref);
    EXPECT_EQ(record->path(), path);
    EXPECT_EQ(record->accessBits(), 3u);
    // Sizes are unsigned 32-bit: one of 4 GiB or more reads 0 (sparse files, nothing is written).
    const struct {
      const char* size;
      double reads;
    } sizes[] = {{"4294967295", 4294967295.0}, {"4294967296", 0}, {"4294967297", 0}};
    for (const auto& each : sizes) {
      shell("truncate -s " + std::string(each.size) + " '" + path + "'");
      EXPECT_EQ(rt->toNumber(member(ref, "size")), each.reads) << each.size;
    }
    // The file gone: its size reads 0 and its dates nothing.
    std::remove(path.c_str());
    EXPECT_EQ(rt->toNumber(member(ref, "size")), 0);
    EXPECT_EQ(text(member(ref, "modificationDate")), "undefined");
  });
}

// The settings, the networking mode and the requester's trust, for content of another domain.
TEST_F(LegacyFileReferenceTest, TheSettingsAndTheRequestersTrustGateEveryMethod) {
  const std::string path = writeFile("answers.txt", "7 8 9");
  auto& config = world.globals.config;
  struct Case {
    const char* what;
    std::function<void()> setUp;
    bool userInput;
    bool browse, upload, download, property;
  };
  const Case cases[] = {
      {"nothing disabled, in user input", [] {}, true, true, true, true, true},
      {"nothing disabled, not trusted", [] {}, false, false, true, false, true},
      {"reading disabled", [&] { config.localFileReadDisable = true; }, true, false, false, false, false},
      {"uploads disabled", [&] { config.fileUploadDisable = true; }, true, false, false, true, true},
      {"uploads disabled but for the domain",
       [&] {
         config.fileUploadDisable = true;
         config.fileUploadEnabledDomain = {"files.example.com"};
       },
       true, true, true, true, true},
      {"downloads disabled", [&] { config.fileDownloadDisable = true; }, true, true, true, false, true},
      {"both disabled",
       [&] {
         config.fileUploadDisable = true;
         config.fileDownloadDisable = true;
       },
       true, false, false, false, false},
      {"no networking", [&] { world.player().setAllowNetworkingMode(2); }, true, false, true, false, true},
  };
  for (const Case& c : cases) {
    config.localFileReadDisable = config.fileUploadDisable = config.fileDownloadDisable = false;
    config.fileUploadEnabledDomain.clear();
    world.player().setAllowNetworkingMode(0);
    c.setUp();
    inContent(
        [&] {
          gHeard.clear();
          lg::LegacyObject* ref = fileReference();
          // A file chosen beforehand, so that the upload gets as far as its URL.
          storage::legacyFileRecord(ref)->setIdentity(path, 3);
          if (c.userInput) world.player().enterUserInput();
          EXPECT_EQ(method(ref, 0), lg::legacyBooleanWord(c.browse)) << c.what;
          frames(2);
          (void)heard();
          EXPECT_EQ(method(ref, 1, {str("ftp://files.example.com/up")}), lg::kLegacyFalse) << c.what;
          EXPECT_EQ(heard(), c.upload ? "onIOError self" : "") << c.what << ": the upload got to its URL";
          // Read before the download: one that gets to the platform's start forgets the file.
          EXPECT_EQ(text(method(ref, 300)), c.property ? "answers.txt" : "false") << c.what;
          std::vector<std::string> alerts;
          world.player().setPlatform(
              std::make_unique<HeadlessPlatform>([&](const std::string& l) { alerts.push_back(l); }));
          EXPECT_EQ(method(ref, 2, {str("http://files.example.com/f.txt")}), lg::kLegacyFalse) << c.what;
          EXPECT_EQ(alerts.size(), c.download ? 1u : 0u) << c.what << ": the download got to its alert";
          if (c.userInput) world.player().leaveUserInput();
        },
        "http://files.example.com/movie.swf");
  }
}

TEST_F(LegacyFileReferenceTest, UploadRefusesBadArgumentsAndReportsBadUrls) {
  const std::string path = writeFile("answers.txt", "7 8 9");
  inContent([&] {
    lg::LegacyObject* ref = fileReference();
    EXPECT_EQ(method(ref, 1, {str("http://127.0.0.1/")}), lg::kLegacyFalse) << "nothing chosen";
    pick(ref, path);
    const struct {
      const char* what;
      std::vector<lg::LegacyValue> args;
      const char* heard;
    } cases[] = {
        {"no argument", {}, ""},
        {"the field name null", {str("http://127.0.0.1/"), str("null")}, ""},
        {"the field name null as a value", {str("http://127.0.0.1/"), lg::kLegacyNull}, ""},
        {"an empty field name", {str("http://127.0.0.1/"), str("")}, ""},
        {"an empty URL", {str("")}, "onIOError self"},
        {"another scheme", {str("ftp://127.0.0.1/up")}, "onIOError self"},
        {"a script URL", {str("javascript:alert(1)")}, "onIOError self"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(method(ref, 1, c.args), lg::kLegacyFalse) << c.what;
      EXPECT_EQ(heard(), c.heard) << c.what;
    }
  });
}

// An upload of a picked file to the python server's echo: python's email package reads back the file under its
// field name and the postData variables; a failing status is "onHTTPError" with the status.
TEST_F(LegacyFileReferenceTest, AnUploadSendsTheFileAndPostDataAndReportsToTheListeners) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::string path = writeFile("sums.txt", "1+1=2\r\n--x\r\n");
  inContent([&] {
    lg::LegacyObject* ref = fileReference();
    pick(ref, path);
    ref->setMemberByCString("postData", str("level=3&name=Mia"));
    auto untilEnd = [&](const char* last) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::none_of(gHeard.begin(), gHeard.end(), [&](const std::string& h) { return h.rfind(last, 0) == 0; }) &&
             std::chrono::steady_clock::now() < deadline)
        frames(1);
    };
    for (const char* field : {"", "Answers"}) {
      const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/echo";
      std::vector<lg::LegacyValue> args{str(url)};
      if (*field) args = {str(url), str(field), str("unused")};
      ASSERT_EQ(method(ref, 1, args), lg::kLegacyTrue);
      untilEnd("onUploadCompleteData");
      std::vector<std::string> events = gHeard;
      gHeard.clear();
      ASSERT_GE(events.size(), 4u);
      EXPECT_EQ(events.front(), "onOpen self");
      EXPECT_NE(std::find(events.begin(), events.end(), "onProgress self 12 12"), events.end());
      EXPECT_EQ(events[events.size() - 2], "onComplete self");
      const std::string& last = events.back();
      ASSERT_EQ(last.rfind("onUploadCompleteData self ", 0), 0u) << last;
      const std::string response = last.substr(26);
      const size_t split = response.find("\n\n");
      ASSERT_NE(split, std::string::npos) << response;
      const std::string head = response.substr(0, split), body = response.substr(split + 2);
      const size_t at = head.find("boundary=");
      ASSERT_NE(at, std::string::npos) << head;
      const std::string boundary = head.substr(at + 9, head.find_first_of("\r\n", at) - at - 9);
      const std::string saved = writeFile("body.bin", body);
      const std::string parts = shell("python3 " QZ_MULTIPART_REFERENCE " multipart 'multipart/form-data; boundary=" +
                                      boundary + "' '" + saved + "'");
      auto hex = [](const std::string& s) {
        static const char k[] = "0123456789abcdef";
        std::string o;
        for (unsigned char c : s) o += std::string{k[c >> 4], k[c & 15]};
        return o;
      };
      const std::string name = *field ? field : "Filedata";
      EXPECT_EQ(parts, "Filename - " + hex("sums.txt") + "\nlevel - " + hex("3") + "\nname - " + hex("Mia") + "\n" +
                           name + " sums.txt " + hex("1+1=2\r\n--x\r\n") + "\nUpload - " + hex("Submit Query") + "\n");
    }
    const std::string failing = "http://127.0.0.1:" + std::to_string(server.port()) + "/status/500";
    ASSERT_EQ(method(ref, 1, {str(failing)}), lg::kLegacyTrue);
    untilEnd("onHTTPError");
    const std::string failed = heard();
    EXPECT_NE(failed.find("onHTTPError self 500"), std::string::npos) << failed;
    EXPECT_EQ(failed.find("onComplete"), std::string::npos) << failed;
    // A cancelled upload reports nothing more.
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/echo";
    ASSERT_EQ(method(ref, 1, {str(url)}), lg::kLegacyTrue);
    EXPECT_EQ(method(ref, 3), lg::kLegacyUndefined);
    frames(5);
    EXPECT_EQ(heard(), "");
  });
}

// Downloads are not offered here: once the checks pass the record forgets its file, and for an HTTP or HTTPS URL
// (as the content means it) the host's alert says so; the call always answers false.
TEST_F(LegacyFileReferenceTest, ADownloadAnswersFalseAfterTheHostsAlert) {
  std::vector<std::string> lines;
  world.player().setPlatform(std::make_unique<HeadlessPlatform>([&](const std::string& l) { lines.push_back(l); }));
  const std::string path = writeFile("sums.txt", "1+1=2");
  const struct {
    const char* what;
    const char* content;
    std::vector<std::string> args;
    bool alert;
    bool forgets;  // the checks passed: the record's file is gone
  } cases[] = {
      {"no argument", "app:/main.swf", {}, false, false},
      {"an empty URL", "app:/main.swf", {""}, false, false},
      {"an invalid file name", "app:/main.swf", {"http://127.0.0.1/f.txt", "a|b.txt"}, false, false},
      {"a file name with a slash", "app:/main.swf", {"http://127.0.0.1/f.txt", "../f.txt"}, false, false},
      {"a URL", "app:/main.swf", {"http://127.0.0.1/f.txt"}, true, true},
      {"a URL and a file name", "app:/main.swf", {"https://127.0.0.1/f.txt", "sums.txt"}, true, true},
      {"a URL of another scheme", "app:/main.swf", {"ftp://127.0.0.1/f.txt"}, false, true},
      {"a relative URL of remote content", "http://localhost/sums/main.swf", {"files/f.txt"}, true, true},
  };
  for (const auto& c : cases) {
    inContent(
        [&] {
          lg::LegacyObject* ref = fileReference();
          storage::legacyFileRecord(ref)->setIdentity(path, 3);
          std::vector<lg::LegacyValue> args;
          for (const std::string& a : c.args) args.push_back(str(a));
          lines.clear();
          world.player().enterUserInput();
          EXPECT_EQ(method(ref, 2, args), lg::kLegacyFalse) << c.what;
          world.player().leaveUserInput();
          const auto alerts = std::count(lines.begin(), lines.end(),
                                         std::string("alert \"Download Error\": File downloads not supported. [Thanks]"));
          EXPECT_EQ(alerts, c.alert ? 1 : 0) << c.what;
          EXPECT_EQ(text(member(ref, "name")), c.forgets ? "undefined" : "sums.txt") << c.what;
          frames(3);
          EXPECT_EQ(heard(), "") << c.what;
        },
        c.content);
  }
}

// The constructor sets flag bit 2 of the object it makes a file reference: a missing member is then answered by
// the object's own "__resolve" member first, even one that holds no function, where a plain object's misses go
// on to its prototype's "__resolve".
void answerResolve(lg::LegacyNativeCall* call) {
  call->result = call->runtime->string("resolved " + call->runtime->toText(call->argc > 0 ? call->args[0] : lg::kLegacyUndefined));
}

TEST_F(LegacyFileReferenceTest, AFileReferencesOwnResolveMemberAnswersItsMissesFirst) {
  inContent([&] {
    lg::LegacyObject* proto = keep(rt->newObject());
    lg::LegacyObject* resolver = rt->newObject();
    resolver->setNativeFunction(&answerResolve);
    proto->setMemberByCString("__resolve", rt->fromObject(resolver));
    const struct {
      const char* what;
      bool fileReference;
      bool ownResolveText;
      const char* answer;
    } cases[] = {
        {"a plain object", false, false, "resolved sums"},
        {"a plain object with a __resolve text", false, true, "resolved sums"},
        {"a file reference", true, false, "resolved sums"},
        {"a file reference with a __resolve text", true, true, "undefined"},
    };
    for (const auto& c : cases) {
      lg::LegacyObject* o = keep(rt->newObject());
      o->setPrototypeMember(rt->fromObject(proto));
      if (c.fileReference) (void)native(2204, 200, o, {rt->fromObject(o)});
      EXPECT_EQ((o->flags() & lg::LegacyObject::kHasResolve) != 0, c.fileReference) << c.what;
      if (c.ownResolveText) o->setMemberByCString("__resolve", str("no function"));
      lg::LegacyValue v = lg::kLegacyUndefined;
      (void)rt->getMember(o, rt->intern("sums"), &v, lg::LegacyRuntime::kResolveMisses);
      EXPECT_EQ(text(v), c.answer) << c.what;
    }
  });
}

// The list's browse: a new empty "fileList" at once, then one legacy FileReference per chosen path made by the
// content's own class, and "onSelect" (or "onCancel") with the list.
TEST_F(LegacyFileReferenceTest, AListBrowseFillsFileListWithNewLegacyFileReferences) {
  const std::string a = writeFile("a.txt", "1"), b = writeFile("b.png", "22");
  inContent([&] {
    // The content's class, as its script half would be: the constructor calls method 200 on the new object.
    lg::LegacyObject* pryle = rt->newObject();
    lg::LegacyObject* net = rt->newObject();
    lg::LegacyObject* cls = rt->newObject();
    cls->setNativeFunction(&fileReferenceScriptHalf);
    cls->setMemberByCString("prototype", rt->fromObject(rt->newObject()));
    net->setMemberByCString("FileReference", rt->fromObject(cls));
    pryle->setMemberByCString("net", rt->fromObject(net));
    rt->global()->setMemberByCString("pryle", rt->fromObject(pryle));

    lg::LegacyObject* list = keep(rt->newObject());
    listen(list);
    EXPECT_EQ(native(2205, 0, list), lg::kLegacyFalse) << "a filter array is needed";
    EXPECT_EQ(native(2205, 0, list, {filters(1024)}), lg::kLegacyFalse);
    EXPECT_EQ(native(2205, 1, list, {filters(1)}), lg::kLegacyUndefined) << "other numbers do nothing";
    EXPECT_EQ(text(member(list, "fileList")), "undefined");
    dialogs.opens.push_back({a, b});
    ASSERT_EQ(native(2205, 0, list, {filters(1)}), lg::kLegacyTrue);
    lg::LegacyObject* fileList = lg::legacyObjectOf(member(list, "fileList"));
    ASSERT_NE(fileList, nullptr);
    EXPECT_EQ(fileList->getLength(), 0);
    EXPECT_EQ(native(2205, 0, list, {filters(1)}), lg::kLegacyFalse) << "one browse at a time";
    EXPECT_EQ(method(fileReference(), 0), lg::kLegacyFalse) << "one browse at a time";
    gSelf = list;
    ASSERT_EQ(dialogs.multiple.size(), 1u);
    EXPECT_TRUE(dialogs.multiple[0]);
    frames(1);
    EXPECT_EQ(heard(), "");
    rt->flushActionQueues();
    frames(1);
    EXPECT_EQ(heard(), "onSelect self");
    // What each construction queued was flushed at its end, before the next one began.
    EXPECT_EQ(gQueuedAtConstruction, (std::vector<size_t>{0, 0}));
    EXPECT_EQ(rt->queuedActions(), 0u);
    fileList = lg::legacyObjectOf(member(list, "fileList"));
    ASSERT_NE(fileList, nullptr);
    ASSERT_EQ(fileList->getLength(), 2);
    const char* names[] = {"a.txt", "b.png"};
    const double sizes[] = {1, 2};
    for (int32_t i = 0; i < 2; ++i) {
      lg::LegacyValue v = lg::kLegacyUndefined;
      ASSERT_TRUE(fileList->getElement(i, &v));
      lg::LegacyObject* item = lg::legacyObjectOf(v);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->kind(), storage::kLegacyFileReferenceKind);
      EXPECT_NE(item->flags() & lg::LegacyObject::kHasResolve, 0) << "flag bit 2";
      EXPECT_EQ(text(member(item, "name")), names[i]);
      EXPECT_EQ(rt->toNumber(member(item, "size")), sizes[i]);
      ASSERT_NE(storage::legacyFileRecord(item), nullptr);
      EXPECT_EQ(storage::legacyFileRecord(item)->accessBits(), 3u);
    }
    // Nothing chosen: a new empty list and "onCancel".
    ASSERT_EQ(native(2205, 0, list, {filters(2)}), lg::kLegacyTrue);
    frames(2);
    EXPECT_EQ(heard(), "onCancel self");
    EXPECT_EQ(lg::legacyObjectOf(member(list, "fileList"))->getLength(), 0);
    // Without the content's class the chosen paths make nothing, and the list still hears "onSelect".
    rt->global()->deleteMemberByCString("pryle");
    dialogs.opens.push_back({a});
    ASSERT_EQ(native(2205, 0, list, {filters(1)}), lg::kLegacyTrue);
    frames(2);
    EXPECT_EQ(heard(), "onSelect self");
    EXPECT_EQ(lg::legacyObjectOf(member(list, "fileList"))->getLength(), 0);
  });
}

// The list's own gate: not trusted, no networking, or uploads disabled answer false and leave "fileList" alone.
TEST_F(LegacyFileReferenceTest, AListBrowseIsRefusedAsTheSettingsAndTrustSay) {
  auto& config = world.globals.config;
  const struct {
    const char* what;
    std::function<void()> setUp;
    bool userInput;
    bool starts;
  } cases[] = {
      {"trusted", [] {}, true, true},
      {"not trusted", [] {}, false, false},
      {"reading disabled", [&] { config.localFileReadDisable = true; }, true, false},
      {"uploads disabled", [&] { config.fileUploadDisable = true; }, true, false},
      {"downloads disabled", [&] { config.fileDownloadDisable = true; }, true, true},
      {"no networking", [&] { world.player().setAllowNetworkingMode(2); }, true, false},
  };
  for (const auto& c : cases) {
    config.localFileReadDisable = config.fileUploadDisable = config.fileDownloadDisable = false;
    world.player().setAllowNetworkingMode(0);
    c.setUp();
    inContent(
        [&] {
          lg::LegacyObject* list = keep(rt->newObject());
          listen(list);
          if (c.userInput) world.player().enterUserInput();
          EXPECT_EQ(native(2205, 0, list, {filters(1)}), lg::legacyBooleanWord(c.starts)) << c.what;
          if (c.userInput) world.player().leaveUserInput();
          EXPECT_EQ(lg::legacyObjectOf(member(list, "fileList")) != nullptr, c.starts) << c.what;
          frames(2);
          EXPECT_EQ(heard(), c.starts ? "onCancel self" : "") << c.what;
        },
        "http://files.example.com/movie.swf", false);
  }
}

// Content from outside the application's sandbox uploads only where the security layer lets it send: to another
// domain's host once that host's policy file names the content's domain, else "onSecurityError" with
// "securitySandboxError"; the verdict waits for the policy file, fetched from the server itself.
TEST_F(LegacyFileReferenceTest, OtherContentUploadsOnlyWhereTheTargetsPolicyFileAllowsIt) {
  net::test::FixtureServer granting, silent;
  ASSERT_GT(granting.port(), 0);
  ASSERT_GT(silent.port(), 0);
  shell("python3 -c \"import urllib.request as u; u.urlopen(u.Request('" +
        granting.url("/setpolicy?type=text/x-cross-domain-policy") +
        "', data=b'<?xml version=\\\"1.0\\\"?><cross-domain-policy><allow-access-from domain=\\\"localhost\\\"/>"
        "</cross-domain-policy>')).read()\"");
  const std::string path = writeFile("sums.txt", "1+1=2");
  const std::string content = "http://localhost:" + std::to_string(granting.port()) + "/main.swf";
  inContent([&] {
    lg::LegacyObject* ref = fileReference();
    // Chosen beforehand (this content is not trusted to open a dialog).
    storage::legacyFileRecord(ref)->setIdentity(path, 3);
    auto uploadAs = [&](const std::string& url) { return method(ref, 1, {str(url)}); };
    auto untilEnd = [&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      auto ended = [&] {
        for (const std::string& h : gHeard)
          if (h.rfind("onComplete", 0) == 0 || h.rfind("onSecurityError", 0) == 0 || h.rfind("onIOError", 0) == 0 ||
              h.rfind("onHTTPError", 0) == 0)
            return true;
        return false;
      };
      while (!ended() && std::chrono::steady_clock::now() < deadline) {
        world.player().serviceAsyncMessages(1000);
        world.player().processNetworkAndTimers(0);
        world.player().processFrame();
        frames(1);
        std::this_thread::yield();
      }
      return heard();
    };
    ASSERT_EQ(uploadAs(silent.url("/echo")), lg::kLegacyTrue);
    EXPECT_EQ(heard(), "") << "the verdict waits for the policy file";
    EXPECT_EQ(untilEnd(), "onSecurityError self securitySandboxError");
    ASSERT_EQ(uploadAs(granting.url("/echo")), lg::kLegacyTrue);
    const std::string sent = untilEnd();
    EXPECT_EQ(sent.substr(0, 11), "onOpen self") << sent;
    EXPECT_NE(sent.find("onComplete self"), std::string::npos) << sent;
  }, content);
}

// Local content that may not reach the network: the navigation check refuses an upload and a download with
// "onSecurityError", and neither starts.
TEST_F(LegacyFileReferenceTest, TheNavigationCheckRefusesWithOnSecurityError) {
  std::vector<std::string> lines;
  world.player().setPlatform(std::make_unique<HeadlessPlatform>([&](const std::string& l) { lines.push_back(l); }));
  const std::string path = writeFile("sums.txt", "1+1=2");
  inContent(
      [&] {
        lg::LegacyObject* ref = fileReference();
        storage::legacyFileRecord(ref)->setIdentity(path, 3);
        EXPECT_EQ(method(ref, 1, {str("http://127.0.0.1/up")}), lg::kLegacyFalse);
        EXPECT_EQ(heard(), "onSecurityError self securitySandboxError");
        world.player().enterUserInput();
        EXPECT_EQ(method(ref, 2, {str("http://127.0.0.1/f.txt")}), lg::kLegacyFalse);
        world.player().leaveUserInput();
        EXPECT_EQ(heard(), "onSecurityError self securitySandboxError");
        EXPECT_EQ(text(member(ref, "name")), "sums.txt") << "refused before the platform's start";
        frames(3);
        EXPECT_EQ(heard(), "");
      },
      "file:///movies/main.swf");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Download Error") != std::string::npos; }), 0);
}

// A browse holds its object: one that content let go of still hears "onCancel" after a collection.
TEST_F(LegacyFileReferenceTest, ABrowsingObjectContentLetGoOfStillHearsTheEnd) {
  inContent(
      [&] {
        lg::LegacyObject* ref = fileReference(false);
        ASSERT_EQ(method(ref, 0), lg::kLegacyTrue);
        lg::LegacyObject* list = rt->newObject();
        listen(list);
        gSelf = ref;
        rt->collect();
        EXPECT_FALSE(rt->owns(list)) << "the collection ran";
        ASSERT_TRUE(rt->owns(ref));
        frames(2);
        EXPECT_EQ(heard(), "onCancel self");
      },
      "app:/main.swf", false);
}

// The player closes with a list browse and an upload still running: nothing is reported after, and
// nothing is used after it went (the sanitizer build watches).
TEST_F(LegacyFileReferenceTest, ThePlayerClosesWithAListBrowseAndAnUploadRunning) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::string path = writeFile("sums.txt", "1+1=2");
  inContent([&] {
    lg::LegacyObject* ref = fileReference();
    pick(ref, path);
    ASSERT_EQ(method(ref, 1, {str("http://127.0.0.1:" + std::to_string(server.port()) + "/echo")}), lg::kLegacyTrue);
    frames(1);
    lg::LegacyObject* list = keep(rt->newObject());
    ASSERT_EQ(native(2205, 0, list, {filters(1)}), lg::kLegacyTrue);
  });
  inContent([&] {
    kept.clear();
    rt->collect();
  });
  world.destroyPlayer();
  gHeard.clear();
}

}  // namespace
}  // namespace qz
