// Page loads and send-only requests from script: the order of their
// checks, the errors of each refusal, and what reaches the player's queues.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/RequestHeaderBlock.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SandboxPolicy.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"
#include "playertest_block.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/core/ExecutionServices.h"
#include "vm/abc/Domain.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz {
namespace {

using test::inPlayer;
using test::TestScriptMovie;
using test::Thrown;

TEST(RequestHeaderBlockTest, KindsMakeTheirText) {
  struct Case {
    const char* text;
    int kind;
    bool hasText;
    const char* made;
  } cases[] = {
      {"text/plain", 1, true, "Content-Type: text/plain\r\n"},
      {"a: b\r\n", 0, true, "a: b\r\n"},
      {"a: b", 0, true, "a: b\r\n"},
      {"HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n", 2, true, "A: 1\r\nB: 2\r\n"},
      {"text/plain", 2, false, ""},      // no line break
      {"text/plain\r\n", 2, false, ""},  // nothing after it
      {"", 1, false, ""},
      {nullptr, 0, false, ""},
      {"x", 3, false, ""},
  };
  for (const Case& c : cases) {
    RequestHeaderBlock block(c.text, c.kind);
    EXPECT_EQ(block.hasText(), c.hasText) << (c.text ? c.text : "null") << " " << c.kind;
    EXPECT_EQ(block.text(), c.made) << (c.text ? c.text : "null") << " " << c.kind;
  }
}

TEST(RequestHeaderBlockTest, OnlySimpleHeadersAreSimple) {
  struct Case {
    const char* text;
    bool simple;
    bool multipart;
  } cases[] = {
      {"", true, false},
      {"Content-Type: application/x-www-form-urlencoded\r\n", true, false},
      {"content-type:   multipart/form-data; boundary=x\r\n", true, true},
      {"Content-Type: text/plain; charset=utf-8\r\n", true, false},
      {"Content-Type: text/plainx\r\n", false, false},  // a letter after the type
      {"Content-Type: text/plain\r\n", true, false},
      {"Content-Type: application/json\r\n", false, false},
      {"Content-Type: text/plain\r\nAccept: */*\r\nAccept-Language: de\r\nContent-Language: de\r\n", true, false},
      {"Content-Type: text/plain\r\nX-Custom: 1\r\n", false, false},
      {"Content-Type: text/plain\r\nx-zul-appid: sums\r\n", true, false},
      {"Content-Type: text/plain\r\nAccepted: no\r\n", false, false},
      {"Content-Type: text/plain\n\nAccept: a\n", true, false},
      {"Content-Type: multipart/form-data\r\nX-Custom: 1\r\n", false, false},  // no flag when not simple
  };
  for (const Case& c : cases) {
    bool multipart = !c.multipart;
    EXPECT_EQ(RequestHeaderBlock(c.text, 0).isSimple(&multipart), c.simple) << c.text;
    EXPECT_EQ(multipart, c.multipart) << c.text;
  }
}

TEST(PlayerNavigationTextTest, ScriptingUrlsAndNetworkingNames) {
  const std::pair<const char*, bool> urls[] = {
      {"javascript:alert(1)", true}, {"  JavaScript:x", true}, {"vbscript:x", true},
      {"feed:javascript:x", true},   {"jar:blob:javascript:x", true}, {"http://a.test/javascript:x", false},
      {"mailto:kid@example.test", false}, {"", false},
  };
  for (const auto& [url, scripting] : urls) EXPECT_EQ(isScriptingUrl(url), scripting) << url;
  EXPECT_STREQ(allowNetworkingName(0), "all");
  EXPECT_STREQ(allowNetworkingName(1), "internal");
  EXPECT_STREQ(allowNetworkingName(2), "none");
}

// A request as the networking layer's URLRequest would answer.
class FakeRequest : public UrlRequestView {
 public:
  std::string effectiveUrl() override { return url; }
  std::string resolvedUrl() override { return url; }
  bool hasDigest() override { return digest; }
  std::string headerText() override { return headers; }
  std::vector<uint8_t> postData() override { return body; }
  bool needsPolicyCheck() override { return multipart; }

  std::string url = "http://example.test/next.html";
  bool digest = false;
  std::string headers = "application/x-www-form-urlencoded";
  std::vector<uint8_t> body;
  bool multipart = false;
};

// With a debugger attached, errors carry their message texts.
class QuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

class PlayerNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAotStubRecord(&qz_aot_playertest_record);
    core_ = test::vmCoreOf(world_.player());
    core_->setDebugger(&debugger_);
  }
  void TearDown() override {
    core_->setDebugger(nullptr);
    unregisterAotStubRecord(&qz_aot_playertest_record);
  }
  Player& player() { return world_.player(); }
  PlayerUrlRequests& requests() { return player().urlRequests(); }

  // Runs `body` as code of content from `contentUrl` (no movie: `contentUrl` null).
  template <class Body>
  Thrown asContent(const char* contentUrl, Body&& body) {
    Thrown thrown;
    inPlayer(world_.player(), [&] {
      PlayerToplevel* top = nullptr;
      std::unique_ptr<TestScriptMovie> movie;
      CallFrame frame;
      if (contentUrl) {
        SecurityContext* context = player().securityRegistry().contextForUrl(contentUrl, 10, true);
        movie = std::make_unique<TestScriptMovie>(player().collector(), &player(), &context->exactRecord()->script());
        movie->version = 10;
        core_->loadAbcBlock(qz_aot_playertest_stub, kAotStubLength, movie.get(), false);
        top = static_cast<PlayerToplevel*>(context->exactRecord()->script().toplevel());
        frame.setCodeContext(core_->movieScriptContext(movie.get()));
        movie_ = movie.get();
      } else {
        top = core_->makeToplevelForDomain(nullptr);
      }
      frame.enter(core_);
      guardScript(
          core_, kTryFrameNative, [&] { body(top); },
          [&](ThrownValue* record) { thrown = test::describeThrown(core_, record->value()); });
      frame.exit(core_);
      movie_ = nullptr;
    });
    return thrown;
  }
  ScriptValue text(const char* t) { return t ? stringToValue(core_->newStringFromCString(t)) : kNullObjectValue; }
  // KJCommand._kjcommand(command, args), or the package function kjcommand
  // with `args` left out when it is null, as content calls them.
  void kjcommand(PlayerToplevel* top, const char* command, const char* args, bool packageFunction = false) {
    ScriptValue argv[3] = {kNullObjectValue, text(command), text(args)};
    Namespace* ns = core_->uniqueNamespace(core_->makeNamespace(
        core_->internLatin1Chars("pryle.system"), static_cast<uint32_t>(NamespaceKind::Public), core_->apiVersion()));
    if (packageFunction) {
      Multiname mn(ns, core_->internLatin1Chars("kjcommand"));
      ScriptEnv* script = DomainManager::findScriptEnvInDomain(movie_->scriptState().domainEnvironment(), mn);
      ASSERT_NE(script, nullptr);
      ScriptObject* global = script->ensureGlobal();
      ScriptValue fn = top->getProperty(objectToValue(global), &mn, global->dispatchTable());
      valueObject(fn)->call(args ? 2 : 1, argv);
      return;
    }
    ClassClosure* cls = top->apiClasses()->get(uint32_t(abc_apilib::kClass_KJCommand));
    argv[0] = objectToValue(cls);
    Multiname mn(core_->publicNamespaceForCurrentApi(), core_->internLatin1Chars("_kjcommand"));
    top->callProperty(argv[0], &mn, 2, argv, cls->dispatchTable());
  }

  test::PlayerWorld world_;
  PlayerVmCore* core_ = nullptr;
  QuietDebugger debugger_;
  TestScriptMovie* movie_ = nullptr;  ///< The movie asContent runs as, while it runs.
};

// Records the URL actions the frame hands on.
class RecordingUrlActionRunner : public PlayerUrlActionRunner {
 public:
  void runUrlAction(Player&, const QueuedUrlAction& action) override { ran.push_back(action.url); }
  std::vector<std::string> ran;
};

constexpr const char* kRemote = "http://example.test/sums.swf";
constexpr const char* kApplication = "app:/sums.swf";

TEST_F(PlayerNavigationTest, ApplicationContentQueuesAPageLoadForANewWindow) {
  FakeRequest get, post;
  post.body = {'a', '=', '1'};
  Thrown t = asContent(kApplication, [&](PlayerToplevel* top) {
    navigateToUrl(top, &get, nullptr);
    navigateToUrl(top, &post, top->core()->newStringFromCString("_self"));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  ASSERT_EQ(requests().actions.size(), 2u);
  const QueuedUrlAction& first = *requests().actions[0];
  EXPECT_EQ(first.url, get.url);
  EXPECT_EQ(first.window, "_blank");
  EXPECT_EQ(first.method, kUrlActionGet);
  EXPECT_EQ(first.headerText, get.headers);
  ASSERT_NE(first.context, nullptr);
  EXPECT_EQ(first.context->url(), kApplication);
  const QueuedUrlAction& second = *requests().actions[1];
  EXPECT_EQ(second.window, "_self");
  EXPECT_EQ(second.method, kUrlActionPost);
  EXPECT_EQ(second.postData, post.body);
}

TEST_F(PlayerNavigationTest, AContentResetCancelsTheQueuedRequests) {
  FakeRequest get, custom;
  custom.headers = "text/plain\r\nAccept: text/html";
  Thrown t = asContent(kApplication, [&](PlayerToplevel* top) {
    navigateToUrl(top, &get, nullptr);
    navigateToUrl(top, &custom, nullptr);
    sendToUrl(top, &get);
  });
  ASSERT_FALSE(t.thrown) << t.id;
  EXPECT_EQ(requests().actions.size(), 1u);
  inPlayer(world_.player(), [&] { player().resetContent(true); });
  EXPECT_TRUE(requests().actions.empty());
  EXPECT_TRUE(requests().actionsAwaitingPolicy.empty());
  EXPECT_TRUE(requests().sends.empty());
}

// Each refusal raises its error, and nothing is queued once one is raised.
TEST_F(PlayerNavigationTest, RefusedPageLoadsRaiseTheirErrorsAndQueueNothing) {
  struct Case {
    const char* name;
    const char* content;
    void (*prepare)(FakeRequest&, Player&);
    const char* errorClass;
    int32_t id;
    const char* inMessage;
  } cases[] = {
      {"digest", kApplication, [](FakeRequest& r, Player&) { r.digest = true; }, "IOError", 2042, "digest"},
      {"custom content type", kApplication, [](FakeRequest& r, Player&) { r.headers = "application/json"; },
       "SecurityError", 3769, "simple headers"},
      {"networking internal", kApplication, [](FakeRequest&, Player& p) { p.setAllowNetworkingMode(1); },
       "SecurityError", 2146, "cannot call navigateToURL because the HTML/container parameter allowNetworking has the value internal"},
      {"asfunction", kApplication, [](FakeRequest& r, Player&) { r.url = " asfunction:go,1"; }, "SecurityError", 2157,
       "asfunction"},
      {"scripting", kApplication, [](FakeRequest& r, Player&) { r.url = "javascript:void(0)"; }, "SecurityError", 2051,
       "javascript:void(0)"},
      {"too long", kApplication,
       [](FakeRequest& r, Player&) { r.url = "http://example.test/" + std::string(8192 - 20, 'a'); }, "IOError", 2026,
       "navigating"},
      {"local file from remote", kRemote, [](FakeRequest& r, Player&) { r.url = "file:///etc/passwd"; },
       "SecurityError", 2148, "cannot access local resource file:///etc/passwd"},
      {"internet from local file", "file:///home/kid/sums.swf", [](FakeRequest&, Player&) {}, "SecurityError", 2028,
       "Local-with-filesystem SWF file file:///home/kid/sums.swf cannot access Internet URL"},
  };
  for (const Case& c : cases) {
    FakeRequest request;
    player().setAllowNetworkingMode(0);
    c.prepare(request, player());
    Thrown t = asContent(c.content, [&](PlayerToplevel* top) { navigateToUrl(top, &request, nullptr); });
    EXPECT_TRUE(t.thrown) << c.name;
    EXPECT_EQ(t.className, c.errorClass) << c.name;
    EXPECT_EQ(t.id, c.id) << c.name;
    EXPECT_NE(t.message.find(c.inMessage), std::string::npos) << c.name << ": " << t.message;
    EXPECT_TRUE(requests().actions.empty()) << c.name;
  }
  player().setAllowNetworkingMode(0);
  // An URL one character shorter than the limit is queued.
  FakeRequest longest;
  longest.url = "http://example.test/" + std::string(8191 - 20, 'a');
  Thrown t = asContent(kApplication, [&](PlayerToplevel* top) { navigateToUrl(top, &longest, nullptr); });
  EXPECT_FALSE(t.thrown) << t.id;
  EXPECT_EQ(requests().actions.size(), 1u);
}

// With local file reads switched off, no page load of content opens a file
// URL (named or reached by a relative URL): it fails as a navigation does;
// other URLs and application code are not held back.
TEST_F(PlayerNavigationTest, LocalFileReadsSwitchedOffKeepPageLoadsFromFiles) {
  struct Case {
    const char* content;
    const char* url;
    bool queued;
  } cases[] = {
      {"file:///home/kid/sums.swf", "file:///home/kid/page.html", false},
      {"file:///home/kid/sums.swf", "page.html", false},
      {kRemote, "next.html", true},
      {kRemote, "http://example.test/next.html", true},
      {kApplication, "file:///home/kid/page.html", true},
  };
  for (bool off : {false, true}) {
    player().globals()->config.localFileReadDisable = off;
    for (const Case& c : cases) {
      requests().actions.clear();
      FakeRequest request;
      request.url = c.url;
      Thrown t = asContent(c.content, [&](PlayerToplevel* top) { navigateToUrl(top, &request, nullptr); });
      // A load the queue refuses is reported as any navigation that fails.
      const bool queued = !off || c.queued;
      EXPECT_EQ(t.thrown, !queued) << c.content << " " << c.url << " off " << off << ": " << t.message;
      if (!queued) {
        EXPECT_EQ(t.id, 2026) << c.url;
      }
      EXPECT_EQ(requests().actions.size(), queued ? 1u : 0u) << c.content << " " << c.url << " off " << off;
    }
  }
  player().globals()->config.localFileReadDisable = false;
}

// A newer page load for a window already in the queue takes the older
// one's place there; loads for another window, from content a Loader
// brought in, or while the player runs content before SWF 9, queue behind.
TEST_F(PlayerNavigationTest, ANewerPageLoadForTheSameWindowTakesTheQueuedOnesPlace) {
  struct Case {
    const char* name;
    int32_t playerVersion;
    bool loadedByLoader;
    const char* secondWindow;
    std::vector<std::string> queued;  // window and URL of each queued load
  } cases[] = {
      {"same window", 10, false, "_self", {"_blank 1", "_self 3"}},
      {"another window", 10, false, "games", {"_blank 1", "_self 2", "games 3"}},
      {"loaded by a Loader", 10, true, "_self", {"_blank 1", "_self 2", "_self 3"}},
      {"SWF 8 player", 8, false, "_self", {"_blank 1", "_self 2", "_self 3"}},
  };
  SecurityContext* content = nullptr;
  inPlayer(world_.player(), [&] { content = player().securityRegistry().contextForUrl(kRemote, 10, true); });
  for (const Case& c : cases) {
    requests().actions.clear();
    player().setSwfVersion(c.playerVersion);
    std::vector<FakeRequest> loads(3);
    for (size_t i = 0; i < loads.size(); ++i) loads[i].url = "http://example.test/" + std::to_string(i + 1);
    Thrown t = asContent(kRemote, [&](PlayerToplevel* top) {
      // Any collected object stands for the Loader: the queue asks only whether there is one.
      content->attachLoader(c.loadedByLoader ? top->builtinClass(int32_t(BuiltinClass::Object)) : nullptr, false);
      navigateToUrl(top, &loads[0], nullptr);
      navigateToUrl(top, &loads[1], top->core()->newStringFromCString("_self"));
      navigateToUrl(top, &loads[2], top->core()->newStringFromCString(c.secondWindow));
    });
    ASSERT_FALSE(t.thrown) << c.name << ": " << t.message;
    std::vector<std::string> queued;
    for (const auto& action : requests().actions)
      queued.push_back(action->window + " " + action->url.substr(action->url.rfind('/') + 1));
    EXPECT_EQ(queued, c.queued) << c.name;
  }
  inPlayer(world_.player(), [&] { content->attachLoader(nullptr, false); });
}

// Before SWF 9 only an action naming its window by a target path (method
// word 0x40) replaces the queued one for that window; any other stays.
TEST_F(PlayerNavigationTest, BeforeSwf9OnlyATargetPathActionReplacesTheQueuedOne) {
  SecurityContext* content = nullptr;
  inPlayer(world_.player(), [&] { content = player().securityRegistry().contextForUrl(kRemote, 8, false); });
  player().setSwfVersion(8);
  for (int32_t method : {kUrlActionGet, kUrlActionWindowPath}) {
    requests().actions.clear();
    for (const char* url : {"http://example.test/1", "http://example.test/2"}) {
      auto action = std::make_unique<QueuedUrlAction>();
      action->url = url;
      action->window = "_level0.board";
      action->method = method;
      action->context = content;
      ASSERT_TRUE(player().queueUrlAction(std::move(action)));
    }
    std::vector<std::string> queued;
    for (const auto& a : requests().actions) queued.push_back(a->url);
    if (method == kUrlActionWindowPath) {
      EXPECT_EQ(queued, std::vector<std::string>{"http://example.test/2"});
    } else {
      EXPECT_EQ(queued, (std::vector<std::string>{"http://example.test/1", "http://example.test/2"}));
    }
  }
}

// A newer load of a level takes the place of the queued one for that
// level (at its position) from SWF 8 on; before, both stay. Actions of
// other levels keep their places.
TEST_F(PlayerNavigationTest, ANewerLoadOfALevelTakesTheQueuedOnesPlaceFromSwf8) {
  SecurityContext* content = nullptr;
  inPlayer(world_.player(), [&] { content = player().securityRegistry().contextForUrl(kRemote, 8, false); });
  struct Case {
    int32_t version;
    std::vector<std::string> queued;
  } cases[] = {
      {8, {"1:b", "2:a"}},
      {7, {"1:a", "2:a", "1:b"}},
  };
  for (const Case& c : cases) {
    player().setSwfVersion(c.version);
    requests().actions.clear();
    for (auto [level, url] : {std::pair{1, "a"}, std::pair{2, "a"}, std::pair{1, "b"}}) {
      auto action = std::make_unique<QueuedUrlAction>();
      action->url = url;
      action->level = level;
      action->window = "_level" + std::to_string(level);
      action->context = content;
      ASSERT_TRUE(player().queueUrlAction(std::move(action)));
    }
    std::vector<std::string> queued;
    for (const auto& a : requests().actions) queued.push_back(std::to_string(a->level) + ":" + a->url);
    EXPECT_EQ(queued, c.queued) << c.version;
  }
}

TEST_F(PlayerNavigationTest, ANullRequestIsRefusedBeforeAnyOtherCheck) {
  player().setAllowNetworkingMode(2);
  for (const char* content : {kApplication, static_cast<const char*>(nullptr)}) {
    Thrown navigate = asContent(content, [&](PlayerToplevel* top) { navigateToUrl(top, nullptr, nullptr); });
    EXPECT_EQ(navigate.id, 2007);
    EXPECT_NE(navigate.message.find("request"), std::string::npos);
    Thrown send = asContent(content, [&](PlayerToplevel* top) { sendToUrl(top, nullptr); });
    EXPECT_EQ(send.id, 2007);
  }
  // Code of no content has no security context.
  FakeRequest request;
  Thrown none = asContent(nullptr, [&](PlayerToplevel* top) { navigateToUrl(top, &request, nullptr); });
  EXPECT_EQ(none.className, "SecurityError");
  EXPECT_EQ(none.id, 2000);
}

// Custom headers and multipart bodies wait for the target's permission: to
// the content's own domain it is given at once and they are queued as the
// rest (the newer load for "_blank" taking the older one's place); another
// domain's (no policy file answers here) never sees them.
TEST_F(PlayerNavigationTest, CustomHeadersAndMultipartBodiesWaitForThePolicyCheck) {
  FakeRequest custom, multipart, plain, elsewhere;
  custom.headers = "text/plain\r\nAccept: text/html";
  multipart.multipart = true;
  multipart.body = {1, 2, 3};
  elsewhere.url = "http://other.test/next.html";
  elsewhere.headers = custom.headers;
  Thrown t = asContent(kRemote, [&](PlayerToplevel* top) {
    navigateToUrl(top, &custom, nullptr);
    navigateToUrl(top, &multipart, nullptr);
    navigateToUrl(top, &elsewhere, nullptr);
    sendToUrl(top, &custom);
    sendToUrl(top, &plain);
    sendToUrl(top, &elsewhere);
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  ASSERT_EQ(requests().actions.size(), 1u);
  EXPECT_EQ(requests().actions[0]->postData, multipart.body);
  ASSERT_EQ(requests().sends.size(), 2u);
  EXPECT_EQ(requests().sends[0]->headerMode, 6);
  EXPECT_EQ(requests().sends[1]->headerMode, 0);
  EXPECT_EQ(requests().sends[1]->url, plain.url);
  for (const auto& action : requests().actions) EXPECT_NE(action->url, elsewhere.url);
  for (const auto& send : requests().sends) EXPECT_NE(send->url, elsewhere.url);
  EXPECT_LE(requests().actionsAwaitingPolicy.size() + requests().sendsAwaitingPolicy.size(), 2u);
}

TEST_F(PlayerNavigationTest, SendToUrlChecksItsRequestLikeAPageLoad) {
  struct Case {
    void (*prepare)(FakeRequest&);
    int32_t id;
  } cases[] = {
      {[](FakeRequest& r) { r.digest = true; }, 2042},
      {[](FakeRequest& r) { r.headers = "text/plain\r\nX-Secret: 1"; }, 3769},
      {[](FakeRequest& r) { r.url = "file:///home/kid/notes.txt"; }, 2148},
  };
  for (const Case& c : cases) {
    FakeRequest request;
    c.prepare(request);
    Thrown t = asContent(kRemote, [&](PlayerToplevel* top) { sendToUrl(top, &request); });
    EXPECT_EQ(t.id, c.id);
  }
  EXPECT_TRUE(requests().sends.empty());
  EXPECT_TRUE(requests().sendsAwaitingPolicy.empty());
}

// Local content refused the network is offered the user's trust in its
// location, once a player: the headless host records the offer and answers
// "no", so the page load stays refused.
TEST_F(PlayerNavigationTest, LocalContentRefusedTheNetworkIsOfferedTrustOnce) {
  auto made = std::make_unique<HeadlessPlatform>([](const std::string&) {});
  const HeadlessPlatform* host = made.get();
  player().setPlatform(std::move(made));
  FakeRequest page;
  page.url = "http://scores.example/table.html";
  for (int i = 0; i < 2; ++i) {
    Thrown t = asContent("file:///home/kid/my%20sums.swf", [&](PlayerToplevel* top) { navigateToUrl(top, &page, nullptr); });
    EXPECT_EQ(t.id, 2028) << i << ": " << t.message;
  }
  EXPECT_TRUE(requests().actions.empty());
  ASSERT_EQ(host->localTrustOffers().size(), 1u);
  EXPECT_EQ(host->localTrustOffers()[0].path, "/home/kid/my sums.swf");
  EXPECT_EQ(host->localTrustOffers()[0].other, "scores.example");
  EXPECT_EQ(host->localTrustOffers()[0].flags, 0);
  EXPECT_TRUE(player().securityRegistry().localTrustOffered());
}

TEST_F(PlayerNavigationTest, SecurityViolationsRaiseTheErrorOfTheirCode) {
  struct Case {
    int32_t code;
    int32_t id;  // 0: nothing raised
    const char* message;
  } cases[] = {
      {0, 0, ""},
      {1, 0, ""},
      {2, 2193, "Security sandbox violation: op: http://a.test/a.swf cannot access http://b.test:8080/x."},
      {3, 2122, "checkPolicyFile flag was not set"},
      {4, 2123, "No policy files granted access."},
      {5, 2148, "SWF file http://a.test/a.swf cannot access local resource http://b.test:8080/x."},
      {6, 2028, "Local-with-filesystem SWF file http://a.test/a.swf cannot access Internet URL http://b.test:8080/x."},
      {7, 2147, "Forbidden protocol in URL http://b.test:8080/x."},
      {8, 2146, "http://a.test/a.swf cannot call op because the HTML/container parameter allowNetworking has the value all."},
      {9, 2156, "Port 8080 may not be accessed using protocol http. Calling SWF was http://a.test/a.swf."},
      {10, 2169, "The method op may not be used for browser scripting.  The URL http://b.test:8080/x requested by http://a.test/a.swf"},
      {11, 2176, "may only be invoked upon user interaction"},
      {12, 0, ""},
  };
  for (const Case& c : cases) {
    Thrown t = asContent(kRemote, [&](PlayerToplevel* top) {
      raiseSecurityViolation(top, c.code, "op", "http://a.test/a.swf", "http://b.test:8080/x");
    });
    EXPECT_EQ(t.thrown, c.id != 0) << c.code;
    if (!c.id) continue;
    EXPECT_EQ(t.className, "SecurityError") << c.code;
    EXPECT_EQ(t.id, c.id) << c.code;
    EXPECT_NE(t.message.find(c.message), std::string::npos) << c.code << ": " << t.message;
  }
  // A port the URL does not name is its protocol's.
  Thrown t = asContent(kRemote, [&](PlayerToplevel* top) {
    raiseSecurityViolation(top, 9, "op", "http://a.test/a.swf", "  HTTPS://[::1]/x");
  });
  EXPECT_NE(t.message.find("Port 443 may not be accessed using protocol https."), std::string::npos) << t.message;
}

// Relative URLs mean what they mean to the content: imported content
// resolves them against the URL it was loaded from, content made from
// bytes against its parent's, and content without a context (or every
// content, when the host asks for it) against the root content's URL.
TEST_F(PlayerNavigationTest, RelativeUrlsResolveAgainstTheContentsEffectiveUrl) {
  inPlayer(player(), [&] {
    SecurityContextRegistry& registry = player().securityRegistry();
    registry.setRootContext(registry.contextForUrl("http://root.example/r/main.swf", 10, true));
    SecurityContext* loader = registry.contextForUrl("http://a.example/dir/main.swf", 10, true);
    SecurityContext* imported = registry.importContext(loader, "http://b.example:25/lib/lib.swf", false);
    SecurityContext* fromBytes = registry.dynamicContext(loader, false, true);
    ASSERT_NE(imported, nullptr);
    struct Case {
      SecurityContext* context;
      bool againstRoot;
      const char* url;
      const char* resolved;
    } cases[] = {
        {imported, false, "data.txt", "http://b.example:25/lib/data.txt"},
        {fromBytes, false, "x/y.txt", "http://a.example/dir/x/y.txt"},
        {loader, false, "../up.txt", "http://a.example/up.txt"},
        {nullptr, false, "z.txt", "http://root.example/r/z.txt"},
        {fromBytes, true, "x/y.txt", "http://root.example/r/x/y.txt"},
        {imported, false, "http://c.example/abs", "http://c.example/abs"},
    };
    for (const Case& c : cases) {
      player().setResolveUrlAgainstRoot(c.againstRoot);
      EXPECT_STREQ(player().resolveUrl(c.url, c.context).url.text(), c.resolved) << c.url;
    }
    player().setResolveUrlAgainstRoot(false);
    // The navigation check judges the resolved URL: the imported content's
    // own host names a port no content may use.
    EXPECT_EQ(player().checkNavigation("data.txt", imported, kNavigateData, false), kNavigationBadPort);
    EXPECT_EQ(player().checkNavigation("data.txt", loader, kNavigateData, false), kNavigationOk);
  });
}

// The five player commands skip the check on scripting the page; every
// other command (the case counts) needs it. Each queues one action.
TEST_F(PlayerNavigationTest, HostCommandsQueueAnActionOnlyTheScriptablePageRefuses) {
  player().setAllowScriptAccessMode(2);  // "never"
  struct Case {
    const char* command;
    const char* args;
    bool refused;
  } cases[] = {
      {"quit", "", false},        {"fullscreen", "true", false}, {"allowscale", "false", false},
      {"exec", "app", false},     {"trapAllKeys", "true", false}, {"Quit", "", true},
      {"showmenu", "false", true}, {"quit ", "", true},
  };
  for (const Case& c : cases) {
    requests().actions.clear();
    Thrown t = asContent(kRemote, [&](PlayerToplevel* top) { kjcommand(top, c.command, c.args); });
    if (c.refused) {
      EXPECT_EQ(t.id, 2149) << c.command;
      EXPECT_EQ(t.message,
                "Error #2149: Security sandbox violation: http://example.test/sums.swf cannot make kjcommand calls "
                "to <unknown> (allowScriptAccess is never).")
          << c.command;
      EXPECT_TRUE(requests().actions.empty()) << c.command;
      continue;
    }
    ASSERT_FALSE(t.thrown) << c.command << " " << t.id << " " << t.message;
    ASSERT_EQ(requests().actions.size(), 1u) << c.command;
    const QueuedUrlAction& action = *requests().actions[0];
    EXPECT_EQ(action.url, std::string("KJCommand:") + c.command);
    EXPECT_EQ(action.window, c.args);
    ASSERT_NE(action.context, nullptr);
    EXPECT_EQ(action.context->url(), kRemote);
    EXPECT_FALSE(action.localTrust);
  }
  // A page that may be scripted takes any command.
  player().setAllowScriptAccessMode(1);
  requests().actions.clear();
  Thrown t = asContent(kRemote, [&](PlayerToplevel* top) { kjcommand(top, "Quit", nullptr); });
  EXPECT_FALSE(t.thrown) << t.id;
  EXPECT_EQ(requests().actions.size(), 1u);
}

TEST_F(PlayerNavigationTest, AHostCommandNeedsItsCommandNotItsArguments) {
  Thrown t = asContent(kApplication, [&](PlayerToplevel* top) { kjcommand(top, nullptr, "x"); });
  EXPECT_EQ(t.id, 2007);
  EXPECT_EQ(t.message, "Error #2007: Parameter command must be non-null.");
  EXPECT_TRUE(requests().actions.empty());
  t = asContent(kApplication, [&](PlayerToplevel* top) {
    kjcommand(top, "fullscreen", nullptr);
    kjcommand(top, "trapAllKeys", nullptr, true);  // the package function, args left out
  });
  ASSERT_FALSE(t.thrown) << t.id << " " << t.message;
  ASSERT_EQ(requests().actions.size(), 2u);
  EXPECT_EQ(requests().actions[0]->window, "");
  EXPECT_EQ(requests().actions[1]->url, "KJCommand:trapAllKeys");
  EXPECT_EQ(requests().actions[1]->window, "");
  // Application content is trusted locally.
  EXPECT_TRUE(requests().actions[0]->localTrust);
}

// Host commands have no host to reach on this device: the frame's step
// drops them, even one that names a level as its window, and runs the rest.
TEST_F(PlayerNavigationTest, TheFramesUrlStepDropsHostCommands) {
  RecordingUrlActionRunner runner;
  player().setUrlActionRunner(&runner);
  SecurityContext* content = nullptr;
  inPlayer(player(), [&] { content = player().securityRegistry().contextForUrl(kRemote, 10, false); });
  int32_t level = 0;
  for (const char* url : {"KJCommand:quit", "kjcommand:fullscreen", "next.swf"}) {
    auto action = std::make_unique<QueuedUrlAction>();
    action->url = url;
    action->level = ++level;
    action->window = "_level" + std::to_string(level);
    action->context = content;
    ASSERT_TRUE(player().queueUrlAction(std::move(action)));
  }
  inPlayer(player(), [&] { player().processQueuedUrlActions(false); });
  EXPECT_EQ(runner.ran, std::vector<std::string>{"next.swf"});
  EXPECT_TRUE(requests().actions.empty());
  player().setUrlActionRunner(nullptr);
}

// The frame's URL step hands each page load to the host (the headless one
// records it, logging the URL without its query), however often content
// navigates, after a newer load for a window took the older one's place
// within the frame; a load into a level waits for its runner as before.
TEST_F(PlayerNavigationTest, TheFramesUrlStepHandsPageLoadsToTheHost) {
  std::vector<std::string> lines;
  auto made = std::make_unique<HeadlessPlatform>([&](const std::string& l) { lines.push_back(l); });
  const HeadlessPlatform* host = made.get();
  player().setPlatform(std::move(made));
  SecurityContext* content = nullptr;
  inPlayer(player(), [&] { content = player().securityRegistry().contextForUrl(kRemote, 10, false); });
  auto level = std::make_unique<QueuedUrlAction>();
  level->url = "next.swf";
  level->level = 1;
  level->window = "_level1";
  level->context = content;
  ASSERT_TRUE(player().queueUrlAction(std::move(level)));
  for (int frame = 0; frame < 50; ++frame) {
    FakeRequest first, second;
    first.url = "http://example.test/a.html?token=" + std::to_string(frame);
    second.url = "http://example.test/b.html?token=" + std::to_string(frame);
    second.body = {'n', '=', uint8_t('0' + frame % 10)};
    Thrown t = asContent(kApplication, [&](PlayerToplevel* top) {
      navigateToUrl(top, &first, top->core()->newStringFromCString("help"));
      navigateToUrl(top, &second, top->core()->newStringFromCString("help"));
    });
    ASSERT_FALSE(t.thrown) << t.id;
    ASSERT_EQ(requests().actions.size(), 2u);
    EXPECT_EQ(requests().actions[1]->url, second.url);
    inPlayer(player(), [&] { player().processQueuedUrlActions(false); });
    ASSERT_EQ(requests().actions.size(), 1u) << frame;
    EXPECT_EQ(requests().actions[0]->level, 1);
    ASSERT_EQ(host->navigations().size(), size_t(frame + 1));
    const HostNavigation& page = host->navigations().back();
    EXPECT_EQ(page.url, second.url);
    EXPECT_EQ(page.target, "help");
    EXPECT_EQ(page.postData, std::string(second.body.begin(), second.body.end()));
  }
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], "navigate http://example.test/b.html [help]");
}

// What the host must not be handed is dropped in the step: printing and
// host commands silently, script for a page (none hosts the content here)
// and a URL the content may not go to with a log line each.
TEST_F(PlayerNavigationTest, TheUrlStepDropsPageLoadsTheHostMayNotTake) {
  std::vector<std::string> lines;
  auto made = std::make_unique<HeadlessPlatform>([&](const std::string& l) { lines.push_back(l); });
  const HeadlessPlatform* host = made.get();
  player().setPlatform(std::move(made));
  SecurityContext* remote = nullptr;
  SecurityContext* application = nullptr;
  inPlayer(player(), [&] {
    remote = player().securityRegistry().contextForUrl(kRemote, 10, false);
    application = player().securityRegistry().contextForUrl(kApplication, 10, true);
  });
  // Remote content goes to other pages only with the player's trust.
  const std::pair<const char*, SecurityContext*> pages[] = {
      {"Print:page", application},          {" printasbitmap:x", application},
      {"javascript:alert(1)", application}, {"KJCommand:quit", application},
      {"http://example.test/r.html", remote}, {"http://example.test/ok.html?k=1", application},
  };
  int window = 0;
  for (const auto& [url, context] : pages) {
    auto action = std::make_unique<QueuedUrlAction>();
    action->url = url;
    // A window each: a newer load for a window takes the older one's place.
    action->window = "w" + std::to_string(++window);
    action->context = context;
    ASSERT_TRUE(player().queueUrlAction(std::move(action))) << url;
  }
  inPlayer(player(), [&] { player().processQueuedUrlActions(false); });
  ASSERT_EQ(host->navigations().size(), 1u);
  EXPECT_EQ(host->navigations()[0].url, "http://example.test/ok.html?k=1");
  EXPECT_TRUE(requests().actions.empty());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "A page load of javascript:alert(1) for the window \"w3\" was dropped: no page here runs its "
                       "script",
                       "A page load of http://example.test/r.html for the window \"w5\" was dropped: its content may "
                       "not go there",
                       "navigate http://example.test/ok.html [w6]",
                   }));
}

// An "app:/" page is the file of that name in the application's folder,
// once the player knows the folder: the host is handed its file URL, with
// the query and fragment the content gave; a path that climbs out of the
// folder names no file and is dropped. Without a known folder the URL
// goes to the host as it stands.
TEST_F(PlayerNavigationTest, AnAppPageIsTheFileOfTheApplicationsFolder) {
  std::vector<std::string> lines;
  auto made = std::make_unique<HeadlessPlatform>([&](const std::string& l) { lines.push_back(l); });
  const HeadlessPlatform* host = made.get();
  player().setPlatform(std::move(made));
  SecurityContext* application = nullptr;
  inPlayer(player(), [&] { application = player().securityRegistry().contextForUrl(kApplication, 10, true); });
  auto navigate = [&](const char* url) {
    auto action = std::make_unique<QueuedUrlAction>();
    action->url = url;
    action->window = "_blank";
    action->context = application;
    ASSERT_TRUE(player().queueUrlAction(std::move(action))) << url;
    inPlayer(player(), [&] { player().processQueuedUrlActions(false); });
  };
  navigate("app:/index.html");
  ASSERT_EQ(host->navigations().size(), 1u);
  EXPECT_EQ(host->navigations()[0].url, "app:/index.html") << "no folder known";
  player().setApplicationFolders("/opt/sums app", "");
  const struct {
    const char* url;
    const char* handed;  // null: dropped
  } cases[] = {
      {"app:/index.html", "file:///opt/sums%20app/index.html"},
      {"app:/help/page%20two.html?k=1#top", "file:///opt/sums%20app/help/page%20two.html?k=1#top"},
      {"app:/help/../index.html", "file:///opt/sums%20app/index.html"},
      {"app:/../secret.html", nullptr},
      {"app:/help/%2e%2e/%2E%2E/secret.html", nullptr},
  };
  for (const auto& c : cases) {
    const size_t before = host->navigations().size();
    navigate(c.url);
    if (!c.handed) {
      EXPECT_EQ(host->navigations().size(), before) << c.url;
      EXPECT_EQ(lines.back(), std::string("A page load of ") + c.url + " for the window \"_blank\" was dropped: it names "
                              "no file of the application") << c.url;
      continue;
    }
    ASSERT_EQ(host->navigations().size(), before + 1) << c.url;
    EXPECT_EQ(host->navigations().back().url, c.handed) << c.url;
  }
  player().setApplicationFolders("", "");
}

// Closing runs the queue once more only to empty it: no action starts in
// a closing player, and no load listener outlives it.
TEST(PlayerCloseTest, ClosingDropsTheQueuedUrlActionsUnrun) {
  test::PlayerWorld world;
  Player& player = world.player();
  RecordingUrlActionRunner runner;
  player.setUrlActionRunner(&runner);
  SecurityContext* content = nullptr;
  inPlayer(player, [&] { content = player.securityRegistry().contextForUrl(kRemote, 10, false); });
  for (int32_t level : {-1, 1, 2}) {
    auto action = std::make_unique<QueuedUrlAction>();
    action->url = "next.swf";
    action->level = level;
    action->window = level < 0 ? "_blank" : "_level" + std::to_string(level);
    action->context = content;
    ASSERT_TRUE(player.queueUrlAction(std::move(action)));
  }
  player.close();
  EXPECT_TRUE(runner.ran.empty());
  EXPECT_TRUE(player.urlRequests().actions.empty());
  player.setUrlActionRunner(nullptr);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Local content that may read files opens its pages in windows the player
// names: one name per URL (ASCII case ignored), "_pryle" and eight
// hexadecimal digits; "_blank", same-window targets and other content's
// windows keep their names.
TEST_F(PlayerNavigationTest, LocalFileContentOpensPagesInWindowsThePlayerNames) {
  auto made = std::make_unique<HeadlessPlatform>();
  const HeadlessPlatform* host = made.get();
  player().setPlatform(std::move(made));
  SecurityContext* local = nullptr;
  SecurityContext* remote = nullptr;
  inPlayer(player(), [&] {
    local = player().securityRegistry().contextForUrl("file:///home/kid/sums.swf", 8, false);
    remote = player().securityRegistry().contextForUrl(kApplication, 10, true);
  });
  ASSERT_EQ(local->sandboxType(), static_cast<int32_t>(SandboxKind::LocalWithFile));
  struct Case {
    const char* url;
    const char* window;
    SecurityContext* context;
  } cases[] = {
      {"file:///home/kid/a.html", "help", local},  {"file:///home/kid/b.html", "help", local},
      {"file:///home/kid/A.HTML", "other", local}, {"file:///home/kid/a.html", "_blank", local},
      {"file:///home/kid/a.html", "_self", local}, {"file:///home/kid/a.html", "", local},
      {"http://example.test/a.html", "help", remote},  // application content
  };
  for (const Case& c : cases) {
    auto action = std::make_unique<QueuedUrlAction>();
    action->url = c.url;
    action->window = c.window;
    action->context = c.context;
    action->localTrust = true;  // the user let the local content open pages
    inPlayer(player(), [&] { player().navigateInHost(*action); });
  }
  ASSERT_EQ(host->navigations().size(), std::size(cases));
  std::vector<std::string> targets;
  for (const HostNavigation& page : host->navigations()) targets.push_back(page.target);
  for (int i : {0, 1}) {
    ASSERT_EQ(targets[size_t(i)].size(), 14u) << targets[size_t(i)];
    EXPECT_EQ(targets[size_t(i)].substr(0, 6), "_pryle");
    EXPECT_EQ(targets[size_t(i)].find_first_not_of("0123456789ABCDEF", 6), std::string::npos) << targets[size_t(i)];
  }
  EXPECT_NE(targets[0], targets[1]);
  EXPECT_EQ(targets[2], targets[0]) << "the same URL in another case";
  EXPECT_EQ(targets[3], "_blank");
  EXPECT_EQ(targets[4], "_self");
  EXPECT_EQ(targets[5], "");
  EXPECT_EQ(targets[6], "help");
  EXPECT_EQ(windowNameForUrl(player(), "file:///home/kid/b.html"), targets[1]);
}

}  // namespace
}  // namespace qz
