// URLLoader and URLStream through the player's API block against the python
// server of this folder: the events in order, the data formats, the bytes
// read back, close in the middle of a load and the errors of bad calls.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "display/events/ApiPlayerTest.h"
#include "net/http/HttpFixture.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/PlayerNetworking.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz::test {
namespace {

class UrlLoaderClassTest : public ApiPlayerTest {
 protected:
  // Runs `body` as code of application content.
  void asApp(const std::function<void()>& body) {
    inPlayer(world.player(), [&] {
      SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
      CurrentSecurityContextScope scope(&world.player(), app);
      body();
    });
  }
  // The events of `target` as words, kept in `heard`.
  void listen(ScriptValue target, std::initializer_list<const char*> types) {
    for (const char* type : types) {
      call(target, "addEventListener", {s(type), listener([this, type](ScriptValue e) {
             std::string word = type;
             if (word == "httpStatus" || word == "httpResponseStatus") word += ":" + text(get(e, "status"));
             if (word == "ioError" || word == "securityError") word += ":" + text(get(e, "errorID"));
             heard.push_back(word);
             if (onEvent) onEvent(word);
           })});
    }
  }
  // Runs the player until a word of `last` was heard (a wall-time guard only).
  void runUntil(std::initializer_list<const char*> last) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // The stream's messages, then a frame: its request step opens what load queued.
      inPlayer(world.player(), [&] {
        world.player().serviceAsyncMessages(1000);
        world.player().processNetworkAndTimers(0);
        world.player().processFrame();
      });
      for (const std::string& w : heard)
        for (const char* l : last)
          if (w.rfind(l, 0) == 0) return;
      std::this_thread::yield();
    }
    ADD_FAILURE() << "no end heard";
  }
  std::string words() {
    std::string out;
    std::string last;
    for (const std::string& w : heard) {
      if (w == "progress" && last == "progress") continue;  // pieces vary with the network
      out += (out.empty() ? "" : " ") + w;
      last = w;
    }
    heard.clear();
    return out;
  }
  Thrown caught(const std::function<void()>& body) {
    Thrown t;
    guardScript(core, kTryFrameNative, [&] { body(); }, [&](ThrownValue* record) { t = describeThrown(core, record->value()); });
    return t;
  }
  ScriptValue request(const std::string& url) { return make(abc_apilib::kClass_URLRequest, {s(url.c_str())}); }

  // Keeps what the test made alive between its calls into the player.
  // (Counted: an object of no count is freed whatever the roots say.)
  ScriptValue keep(ScriptValue v) {
    kept_[keptCount_] = valueObject(v);
    retainCountedRef(&kept_[keptCount_++]);
    return v;
  }
  void TearDown() override {
    inPlayer(world.player(), [&] {
      for (int i = 0; i < keptCount_; ++i) releaseCountedRef(&kept_[i]);
    });
    net::HttpSessionSettings::instance().defaultIdleTimeoutMs = net::HttpSessionSettings::kDefaultIdleTimeoutMs;
    ApiPlayerTest::TearDown();
  }
  ScriptObject* kept_[8] = {};
  int keptCount_ = 0;
  CollectorRoot keepRoot_{world.player().collector(), kept_, sizeof kept_};

  std::vector<std::string> heard;
  std::function<void(const std::string&)> onEvent;
  net::test::FixtureServer server;
};

TEST_F(UrlLoaderClassTest, EventsComeInOrderAndDataTakesTheLoadersFormat) {
  ASSERT_GT(server.port(), 0);
  struct Row {
    const char* path;
    const char* format;
    const char* events;
    const char* data;  // the data's text
  } rows[] = {
      {"/status/200", "text", "open progress httpStatus:200 complete", "status 200"},
      // Content of SWF 10 and later gets an error's body, and the load still fails.
      {"/status/404", "text", "open progress httpStatus:404 ioError:2032", "status 404"},
      {"/bytes?n=70000", "binary", "open progress httpStatus:200 complete", nullptr},
      {"/vars", "variables", "open progress httpStatus:200 complete", nullptr},
  };
  for (const Row& row : rows) {
    ScriptValue loader;
    asApp([&] {
      loader = keep(make(abc_apilib::kClass_URLLoader));
      set(loader, "dataFormat", s(row.format));
      listen(loader, {"open", "progress", "httpStatus", "complete", "ioError"});
      call(loader, "load", {request(server.url(row.path))});
      EXPECT_EQ(words(), "") << "nothing happens inside load";
    });
    runUntil({"complete", "ioError"});
    asApp([&] {
      EXPECT_EQ(words(), row.events) << row.path;
      ScriptValue data = get(loader, "data");
      if (row.data) {
        EXPECT_EQ(text(data), row.data);
      }
      if (std::string(row.format) == "variables") {
        EXPECT_EQ(text(get(data, "b")), "two words");
        EXPECT_EQ(text(get(data, "a")), "1");
      }
      if (std::string(row.format) == "binary") {
        ByteArrayObject* bytes = ByteArrayObject::ofValue(data);
        ASSERT_NE(bytes, nullptr);
        ASSERT_EQ(bytes->core().length(), 70000u);
        EXPECT_EQ(bytes->core().bytes()[300], 300 % 251);
        EXPECT_EQ(text(get(loader, "bytesLoaded")), "70000");
        EXPECT_EQ(text(get(loader, "bytesTotal")), "70000");
      }
    });
  }
}

// A loop of redirects ends in ioError 2032 whether the script listens for
// "httpResponseStatus" or not; with the listener it used to end in
// "complete" with no data.
TEST_F(UrlLoaderClassTest, ARedirectLoopEndsInAnIoErrorWithOrWithoutAResponseStatusListener) {
  ASSERT_GT(server.port(), 0);
  for (bool statusListener : {false, true}) {
    SCOPED_TRACE(statusListener ? "with a response status listener" : "without");
    ScriptValue loader;
    asApp([&] {
      loader = keep(make(abc_apilib::kClass_URLLoader));
      listen(loader, {"open", "complete", "ioError"});
      if (statusListener) listen(loader, {"httpResponseStatus"});
      call(loader, "load", {request(server.url("/loop"))});
    });
    runUntil({"complete", "ioError"});
    asApp([&] {
      const std::string w = words();
      EXPECT_EQ(w.substr(0, 5), "open ") << w;
      EXPECT_EQ(w.substr(w.size() - 12), "ioError:2032") << w;
      EXPECT_EQ(w.find("complete"), std::string::npos) << w;
    });
  }
}

// A request naming a digest loads as any other here (no component cache
// holds files for digests): its bytes reach the script, never read out and
// dropped on the way.
TEST_F(UrlLoaderClassTest, ARequestWithADigestDeliversItsBytes) {
  ASSERT_GT(server.port(), 0);
  ScriptValue loader;
  asApp([&] {
    loader = keep(make(abc_apilib::kClass_URLLoader));
    listen(loader, {"open", "progress", "httpStatus", "complete", "ioError"});
    ScriptValue r = request(server.url("/vars"));
    set(r, "digest", s("3a0c7d1b5e2f4a6c8e0b1d3f5a7c9e1b3d5f7a9c1e3b5d7f9a1c3e5b7d9f1a3c"));
    call(loader, "load", {r});
  });
  runUntil({"complete", "ioError"});
  asApp([&] {
    EXPECT_EQ(words(), "open progress httpStatus:200 complete");
    EXPECT_EQ(text(get(loader, "data")), "a=1&b=two+words");
  });
}

TEST_F(UrlLoaderClassTest, AStreamIsReadAsItArrivesAndCloseStopsIt) {
  ASSERT_GT(server.port(), 0);
  ScriptValue stream;
  asApp([&] {
    stream = keep(make(abc_apilib::kClass_URLStream));
    // Without a load the reading members have no stream.
    EXPECT_EQ(caught([&] { call(stream, "close"); }).id, 2029);
    EXPECT_EQ(caught([&] { get(stream, "bytesAvailable"); }).id, 2029);
    EXPECT_EQ(caught([&] { call(stream, "load", {kNullObjectValue}); }).id, 2007);
    EXPECT_EQ(caught([&] { set(stream, "endian", s("middle")); }).id, 2008);
    EXPECT_EQ(caught([&] { set(stream, "objectEncoding", intToValue(1)); }).id, 2008);
    listen(stream, {"open", "progress", "httpStatus", "complete", "ioError"});
    call(stream, "load", {request(server.url("/bytes?n=1000"))});
    EXPECT_TRUE(get(stream, "connected") == kTrueValue);
  });
  runUntil({"complete"});
  asApp([&] {
    EXPECT_EQ(words(), "open progress httpStatus:200 complete");
    EXPECT_EQ(text(get(stream, "bytesAvailable")), "1000");
    // Bytes 0..3 of the pattern, big-endian, then little-endian.
    EXPECT_EQ(text(call(stream, "readUnsignedInt")), std::to_string((0u << 24) | (1u << 16) | (2u << 8) | 3u));
    set(stream, "endian", s("littleEndian"));
    EXPECT_EQ(text(call(stream, "readUnsignedShort")), std::to_string(4 | (5 << 8)));
    EXPECT_EQ(text(get(stream, "bytesAvailable")), "994");
    EXPECT_EQ(caught([&] { call(stream, "readUTFBytes", {intToValue(995)}); }).id, 2030);
    call(stream, "close");
    EXPECT_TRUE(get(stream, "connected") == kFalseValue);
    EXPECT_EQ(caught([&] { get(stream, "bytesAvailable"); }).id, 2029);
    // A close in the middle of a slow body: nothing more is heard.
    call(stream, "load", {request(server.url("/slow?n=40"))});
  });
  onEvent = [&](const std::string& w) {
    if (w == "progress") call(stream, "close");
  };
  runUntil({"progress"});
  onEvent = nullptr;
  for (int i = 0; i < 50; ++i) {
    inPlayer(world.player(), [&] { world.player().serviceAsyncMessages(1000); });
    std::this_thread::yield();
  }
  asApp([&] { EXPECT_EQ(words(), "open progress"); });
}

TEST_F(UrlLoaderClassTest, TheRequestCarriesItsHeadersAndBody) {
  ASSERT_GT(server.port(), 0);
  ScriptValue loader;
  asApp([&] {
    loader = keep(make(abc_apilib::kClass_URLLoader));
    listen(loader, {"complete", "ioError"});
    ScriptValue r = request(server.url("/echo"));
    set(r, "method", s("POST"));
    set(r, "data", s("a=1&b=2"));
    set(r, "contentType", s("text/plain"));
    ScriptValue headers = get(r, "requestHeaders");
    call(headers, "push", {make(abc_apilib::kClass_URLRequestHeader, {s("X-Child"), s("7")})});
    call(loader, "load", {r});
  });
  runUntil({"complete", "ioError"});
  asApp([&] {
    EXPECT_EQ(words(), "complete");
    std::string echo = text(get(loader, "data"));
    EXPECT_EQ(echo.rfind("POST /echo", 0), 0u) << echo;
    for (const char* line : {"Content-Type: text/plain", "X-Child: 7", "x-pryle-version: 51,1,3,6", "Referer: app:/main.swf"})
      EXPECT_NE(echo.find(line), std::string::npos) << line << "\n" << echo;
    EXPECT_EQ(echo.substr(echo.size() - 7), "a=1&b=2");
  });
  // A reserved header name from content outside the application: 2096, and nothing is sent.
  inPlayer(world.player(), [&] {
    SecurityContext* remote = world.player().securityRegistry().contextForUrl("http://127.0.0.1/movie.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), remote);
    ScriptValue r = request(server.url("/echo"));
    call(get(r, "requestHeaders"), "push", {make(abc_apilib::kClass_URLRequestHeader, {s("Content-Length"), s("1")})});
    Thrown t = caught([&] { call(make(abc_apilib::kClass_URLLoader), "load", {r}); });
    EXPECT_EQ(t.id, 2096);
  });
}

// The options only application content may use start from URLRequestDefaults and go with the request;
// other content is refused them (3205).
TEST_F(UrlLoaderClassTest, RequestOptionsStartFromTheDefaultsAndOnlyApplicationContentUsesThem) {
  ASSERT_GT(server.port(), 0);
  ScriptValue defaults;
  ScriptValue loader;
  asApp([&] {
    defaults = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_URLRequestDefaults)));
    ScriptValue r = request(server.url("/echo"));
    EXPECT_EQ(text(get(r, "followRedirects")), "true");
    EXPECT_EQ(text(get(r, "manageCookies")), "true");
    EXPECT_EQ(text(get(r, "idleTimeout")), "0");
    EXPECT_EQ(text(get(r, "userAgent")).rfind("Mozilla/5.0 (iOS; U; ", 0), 0u);
    EXPECT_EQ(text(get(defaults, "userAgent")), text(get(r, "userAgent")));
    EXPECT_EQ(caught([&] { set(r, "idleTimeout", intToValue(-1)); }).id, 2006);
    // A default changed by the application reaches the next request, not the one made before.
    set(defaults, "manageCookies", kFalseValue);
    EXPECT_EQ(text(get(request(server.url("/echo")), "manageCookies")), "false");
    EXPECT_EQ(text(get(r, "manageCookies")), "true");
    set(defaults, "manageCookies", kTrueValue);
    set(r, "userAgent", s("Child/1"));
    loader = keep(make(abc_apilib::kClass_URLLoader));
    listen(loader, {"complete", "ioError"});
    call(loader, "load", {r});
  });
  runUntil({"complete", "ioError"});
  asApp([&] {
    EXPECT_EQ(words(), "complete");
    std::string echo = text(get(loader, "data"));
    EXPECT_NE(echo.find("User-Agent: Child/1"), std::string::npos) << echo;
  });
  inPlayer(world.player(), [&] {
    SecurityContext* remote = world.player().securityRegistry().contextForUrl("http://127.0.0.1/movie.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), remote);
    ScriptValue r = request(server.url("/echo"));
    for (const char* option : {"followRedirects", "userAgent", "manageCookies", "useCache", "cacheResponse",
                               "authenticate", "idleTimeout"}) {
      EXPECT_EQ(caught([&] { get(r, option); }).id, 3205) << option;
      EXPECT_EQ(caught([&] { get(defaults, option); }).id, 3205) << option;
    }
    EXPECT_EQ(caught([&] { set(r, "followRedirects", kFalseValue); }).id, 3205);
    EXPECT_EQ(caught([&] { call(defaults, "setLoginCredentialsForHost", {s("h"), s("u"), s("p")}); }).id, 3205);
  });
}

// A method is an HTTP token (2004 otherwise); content without application features may only GET and POST.
// A "User-Agent" header becomes the request's agent for application content; other content keeps the header.
TEST_F(UrlLoaderClassTest, MethodsAreTokensAndAUserAgentHeaderSetsTheAgentOfApplicationContent) {
  struct Row {
    const char* method;
    int app;     // error id for application content, 0 accepted
    int remote;  // the same for remote content
  } rows[] = {
      {"get", 0, 0},      {"POST", 0, 0},       {"Get", 0, 2008},     {"PATCH", 0, 2008},
      {"PROP-FIND", 0, 2008}, {"TWO WORDS", 2004, 2004}, {"", 2004, 2004}, {"M@", 2004, 2004},
  };
  auto run = [&](bool app) {
    for (const Row& row : rows) {
      ScriptValue r = request("http://127.0.0.1/x");
      const int want = app ? row.app : row.remote;
      EXPECT_EQ(caught([&] { set(r, "method", s(row.method)); }).id, want) << row.method << (app ? " app" : " remote");
      if (want == 0) {
        EXPECT_EQ(text(get(r, "method")), row.method);
      }
    }
    ScriptValue r = request("http://127.0.0.1/x");
    ClassClosure* arrays = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue none[1] = {objectToValue(arrays)};
    ScriptValue headers = arrays->construct(0, none);
    call(headers, "push", {make(abc_apilib::kClass_URLRequestHeader, {s("user-AGENT"), s("Child/2")})});
    call(headers, "push", {make(abc_apilib::kClass_URLRequestHeader, {s("X-Child"), s("7")})});
    set(r, "requestHeaders", headers);
    EXPECT_EQ(text(get(get(r, "requestHeaders"), "length")), app ? "1" : "2");
    if (app) {
      EXPECT_EQ(text(get(r, "userAgent")), "Child/2");
    }
  };
  asApp([&] { run(true); });
  inPlayer(world.player(), [&] {
    SecurityContext* remote = world.player().securityRegistry().contextForUrl("http://127.0.0.1/movie.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), remote);
    run(false);
  });
}

// A request loaded through a redirect keeps the URL that answered; another request is then sent there, by the
// answer's folder or its host, and rewritten by a pattern; without an answer first it is 2037.
TEST_F(UrlLoaderClassTest, UseRedirectedUrlSendsARequestWhereAnEarlierOneWasAnswered) {
  ASSERT_GT(server.port(), 0);
  ScriptValue first;
  // The server's /status/N route answers "status N": the body tells which URL was loaded.
  auto load = [&](ScriptValue r) {
    ScriptValue loader = keep(make(abc_apilib::kClass_URLLoader));
    listen(loader, {"complete", "ioError"});
    call(loader, "load", {r});
    return loader;
  };
  ScriptValue loader;
  asApp([&] {
    first = keep(request(server.url("/redirect/302?to=") + server.url("/status/201")));
    EXPECT_EQ(caught([&] { call(request("http://elsewhere.example/x"), "useRedirectedURL", {first}); }).id, 2037);
    loader = load(first);
  });
  runUntil({"complete", "ioError"});
  asApp([&] { EXPECT_EQ(text(get(loader, "data")), "status 201"); });
  struct Row {
    const char* own;
    bool whole;
    const char* pattern;
    const char* body;
  } rows[] = {
      {"http://elsewhere.example/q/404", true, nullptr, "status 404"},   // the answer's folder, this file
      {"http://elsewhere.example/status/202", false, nullptr, "status 202"},  // the answer's host, this path
      // The pattern holds the path's slash: a bare "202" would also match a server port such as 42021.
      {"http://elsewhere.example/status/202", false, "/202", "status 203"},
  };
  for (const Row& row : rows) {
    words();
    asApp([&] {
      ScriptValue r = request(row.own);
      if (row.pattern) {
        call(r, "useRedirectedURL", {first, row.whole ? kTrueValue : kFalseValue, s(row.pattern), s("/203")});
      } else {
        call(r, "useRedirectedURL", {first, row.whole ? kTrueValue : kFalseValue});
      }
      EXPECT_EQ(text(get(r, "url")), row.own);
      loader = load(r);
    });
    runUntil({"complete", "ioError"});
    const std::string heardHere = words();
    asApp([&] { EXPECT_EQ(text(get(loader, "data")), row.body) << row.own << ": " << heardHere; });
  }
}

// Credentials stored for a host answer its challenge over TLS; over plain http they are never sent.
TEST_F(UrlLoaderClassTest, StoredCredentialsAnswerTheirHostsChallengeOnlyOverTls) {
  const std::string dir = ::testing::TempDir();
  const std::string cert = dir + "/loader_cert.pem", key = dir + "/loader_key.pem";
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  net::test::FixtureServer tls(cert, key);
  ASSERT_GT(tls.port(), 0);
  net::HttpSessionSettings::instance().caFile = cert;
  struct Row {
    std::string url;
    std::string hostPort;
    const char* events;
    const char* data;
  } rows[] = {
      {tls.url("/auth", "https"), "127.0.0.1:" + std::to_string(tls.port()), "complete", "secret"},
      {server.url("/auth"), "127.0.0.1:" + std::to_string(server.port()), "ioError:2032", "who?"},
  };
  for (const Row& row : rows) {
    ScriptValue loader;
    asApp([&] {
      ScriptValue defaults = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_URLRequestDefaults)));
      call(defaults, "setLoginCredentialsForHost", {s(row.hostPort.c_str()), s("user"), s("pw")});
      loader = keep(make(abc_apilib::kClass_URLLoader));
      listen(loader, {"complete", "ioError"});
      call(loader, "load", {request(row.url)});
    });
    runUntil({"complete", "ioError"});
    asApp([&] {
      EXPECT_EQ(words(), row.events) << row.url;
      EXPECT_EQ(text(get(loader, "data")), row.data) << row.url;
    });
  }
  net::HttpSessionSettings::instance().caFile.clear();
}

// http content reads https data of its own host as content before SWF 7
// only: from SWF 7 on the https site's policy file decides (here there is
// none), as it does for every other site.
TEST_F(UrlLoaderClassTest, HttpContentReadsItsHostsHttpsDataOnlyThroughAPolicyFileFromSwf7On) {
  const std::string dir = ::testing::TempDir();
  const std::string cert = dir + "/reader_cert.pem", key = dir + "/reader_key.pem";
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  net::test::FixtureServer tls(cert, key);
  ASSERT_GT(tls.port(), 0);
  net::HttpSessionSettings::instance().caFile = cert;
  struct Row {
    int32_t swfVersion;
    const char* events;
  } rows[] = {
      {6, "open progress httpStatus:200 complete"},
      {10, "httpStatus:0 securityError:2048"},
  };
  for (const Row& row : rows) {
    ScriptValue loader;
    inPlayer(world.player(), [&] {
      SecurityContext* content = world.player().securityRegistry().contextForUrl(
          server.url("/main.swf"), row.swfVersion, row.swfVersion >= 9);
      ASSERT_NE(content, nullptr);
      CurrentSecurityContextScope scope(&world.player(), content);
      loader = keep(make(abc_apilib::kClass_URLLoader));
      listen(loader, {"open", "progress", "httpStatus", "complete", "ioError", "securityError"});
      call(loader, "load", {request(tls.url("/vars", "https"))});
    });
    runUntil({"complete", "ioError", "securityError"});
    EXPECT_EQ(words(), row.events) << "SWF " << row.swfVersion;
  }
  net::HttpSessionSettings::instance().caFile.clear();
}

// Content of another site may not read the server's data (it has no policy
// file): the load never opens, and the refusal says whether the headers were the reason.
TEST_F(UrlLoaderClassTest, AReadTheRequesterMayNotMakeEndsWithASecurityError) {
  ASSERT_GT(server.port(), 0);
  struct Row {
    const char* header;  // a custom header the request sends, or null
    const char* events;
  } rows[] = {
      {nullptr, "httpStatus:0 securityError:2048"},
      {"X-Child", "httpStatus:0 securityError:2170"},
  };
  for (const Row& row : rows) {
    ScriptValue loader;
    inPlayer(world.player(), [&] {
      SecurityContext* remote =
          world.player().securityRegistry().contextForUrl("http://other.example/movie.swf", 30, true);
      CurrentSecurityContextScope scope(&world.player(), remote);
      loader = keep(make(abc_apilib::kClass_URLLoader));
      listen(loader, {"open", "progress", "httpStatus", "complete", "ioError", "securityError"});
      ScriptValue r = request(server.url("/status/200"));
      if (row.header) call(get(r, "requestHeaders"), "push", {make(abc_apilib::kClass_URLRequestHeader, {s(row.header), s("7")})});
      call(loader, "load", {r});
      EXPECT_EQ(words(), "") << "nothing happens inside load";
    });
    runUntil({"complete", "ioError", "securityError"});
    EXPECT_EQ(words(), row.events);
  }
}

// Sets the server's /crossdomain.xml with a plain POST on a socket of our own.
void setPolicy(int port, const std::string& policy, const std::string& type, const std::string& meta) {
  std::string path = "/setpolicy?type=" + type + (meta.empty() ? "" : "&meta=" + meta);
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(policy.size()) + "\r\n\r\n" + policy;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(write(fd, req.data(), req.size()), ssize_t(req.size()));
  char answer[256];
  ASSERT_GT(read(fd, answer, sizeof answer), 0);
  close(fd);
}

std::string policyFor(const char* domain) {
  return std::string("<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"") + domain +
         "\"/></cross-domain-policy>";
}

// Content of one host reads another's data only when that host's policy
// file, fetched from the server itself, grants it.
struct PolicyRow {
  const char* name;
  const char* grantedDomain;  ///< null: no policy file (404)
  const char* type;
  const char* meta;
  const char* events;
  int recordState;  ///< of the master file's record afterwards
};

class RemoteLoadTest : public UrlLoaderClassTest {
 protected:
  // Runs `body` as code of a SWF served by this test's server under the name "localhost".
  void asRemote(const std::function<void()>& body) {
    inPlayer(world.player(), [&] {
      SecurityContext* remote = world.player().securityRegistry().contextForUrl(
          "http://localhost:" + std::to_string(server.port()) + "/main.swf", 30, true);
      CurrentSecurityContextScope scope(&world.player(), remote);
      body();
    });
  }
};

// A server that takes the connection and never answers ends a load in
// ioError 2032, and a policy-file host that never answers ends the request
// that waits for its file in securityError 2048, each once its idle
// time-out has passed (shortened here from the default minute); both
// waited for ever.
TEST_F(RemoteLoadTest, ASilentServerOrPolicyHostEndsItsLoadOnceTheTimeOutPasses) {
  ASSERT_GT(server.port(), 0);
  net::test::SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  net::HttpSessionSettings::instance().defaultIdleTimeoutMs = 300;
  ScriptValue loader;
  asApp([&] {
    loader = keep(make(abc_apilib::kClass_URLLoader));
    listen(loader, {"open", "progress", "httpStatus", "complete", "ioError", "securityError"});
    call(loader, "load", {request(silent.url("/data"))});
  });
  runUntil({"complete", "ioError", "securityError"});
  EXPECT_EQ(words(), "open httpStatus:0 ioError:2032");
  asRemote([&] {
    loader = keep(make(abc_apilib::kClass_URLLoader));
    listen(loader, {"open", "progress", "httpStatus", "complete", "ioError", "securityError"});
    call(loader, "load", {request(silent.url("/vars"))});
  });
  runUntil({"complete", "ioError", "securityError"});
  EXPECT_EQ(words(), "httpStatus:0 securityError:2048");
  const auto records = world.player().networkChecks().policies().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].policyUrl, silent.url("/crossdomain.xml"));
  EXPECT_EQ(records[0].state, 2) << "failed, to be tried again later";
}

class PolicyOverHttpTest : public RemoteLoadTest, public ::testing::WithParamInterface<PolicyRow> {};

TEST_P(PolicyOverHttpTest, TheTargetsPolicyFileDecides) {
  const PolicyRow& row = GetParam();
  ASSERT_GT(server.port(), 0);
  if (row.grantedDomain) setPolicy(server.port(), policyFor(row.grantedDomain), row.type, row.meta);
  ScriptValue loader;
  asRemote([&] {
    loader = keep(make(abc_apilib::kClass_URLLoader));
    listen(loader, {"open", "progress", "httpStatus", "complete", "ioError", "securityError"});
    call(loader, "load", {request(server.url("/vars"))});
  });
  runUntil({"complete", "ioError", "securityError"});
  const std::string events = words();
  EXPECT_EQ(events, row.events);
  if (events.find("complete") != std::string::npos) asRemote([&] { EXPECT_EQ(text(get(loader, "data")), "a=1&b=two+words"); });
  // The file was fetched once, over the network, and its record kept.
  const auto records = world.player().networkChecks().policies().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].policyUrl, server.url("/crossdomain.xml"));
  EXPECT_EQ(records[0].state, row.recordState);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PolicyOverHttpTest,
    ::testing::Values(
        PolicyRow{"granted", "localhost", "text/x-cross-domain-policy", "", "open progress httpStatus:200 complete", 6},
        PolicyRow{"wildcardServedAsXml", "*", "text/xml", "", "open progress httpStatus:200 complete", 6},
        PolicyRow{"otherDomain", "other.example", "text/x-cross-domain-policy", "", "httpStatus:0 securityError:2048",
                  6},
        PolicyRow{"noFile", nullptr, "", "", "httpStatus:0 securityError:2048", 2},
        // The server's meta-policy header refuses the very file it serves.
        PolicyRow{"noneThisResponse", "*", "text/x-cross-domain-policy", "none-this-response",
                  "httpStatus:0 securityError:2048", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The same policy files asked for by local and application content: the
// access check itself, with the requester's kind, against the file the
// server serves. Local content with the network is granted only by a file
// that grants every domain; trusted and file-reading local content and
// application content read without any file being asked for.
struct KindPolicyRow {
  const char* name;
  SandboxKind kind;
  const char* requester;
  const char* target;         ///< null: the server's /vars
  const char* grantedDomain;  ///< null: no policy file (404)
  const char* meta;
  bool allowed;
  int recordState;  ///< of the master file's record afterwards; -1: no file asked for
};

class KindPolicyOverHttpTest : public UrlLoaderClassTest, public ::testing::WithParamInterface<KindPolicyRow> {};

TEST_P(KindPolicyOverHttpTest, TheRequestersKindAndTheTargetsPolicyFileDecide) {
  const KindPolicyRow& row = GetParam();
  ASSERT_GT(server.port(), 0);
  if (row.grantedDomain) setPolicy(server.port(), policyFor(row.grantedDomain), "text/x-cross-domain-policy", row.meta);
  const std::string target = row.target ? row.target : server.url("/vars");
  int verdicts = 0;
  bool allowed = false;
  inPlayer(world.player(), [&] {
    ASSERT_NE(net::attachPlayerNetworking(world.player()), nullptr);
    PlayerDomainRecord* record =
        world.player().securityRegistry().findOrCreateRecord(originOfUrl(row.requester), row.kind);
    SecurityContext context(row.requester, 10, true, record);
    ASSERT_EQ(context.sandboxType(), int32_t(row.kind));
    NetworkRequest::checkUrlAccess(new NetworkRequest(
        &world.player().networkChecks(), &context,
        [&](NetworkRequest*, bool ok) {
          ++verdicts;
          allowed = ok;
        },
        row.requester, target.c_str(), row.requester, target.c_str(),
        NetworkRequest::packFlags(DomainMatch::Exact, true, false)));
    // The policy file's fetch, until the verdict (a wall-time guard only).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (verdicts == 0 && std::chrono::steady_clock::now() < deadline) {
      world.player().serviceAsyncMessages(1000);
      world.player().processNetworkAndTimers(0);
      world.player().processFrame();
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(verdicts, 1);
  EXPECT_EQ(allowed, row.allowed);
  const auto records = world.player().networkChecks().policies().records();
  if (row.recordState < 0) {
    EXPECT_TRUE(records.empty());
  } else {
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].policyUrl, server.url("/crossdomain.xml"));
    EXPECT_EQ(records[0].state, row.recordState);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, KindPolicyOverHttpTest,
    ::testing::Values(
        KindPolicyRow{"localWithNetworkNoFile", SandboxKind::LocalWithNetwork, "file:///a/main.swf", nullptr, nullptr,
                      "", false, 2},
        KindPolicyRow{"localWithNetworkWildcard", SandboxKind::LocalWithNetwork, "file:///a/main.swf", nullptr, "*", "",
                      true, 6},
        // A named domain never grants local content, whose domain is "*".
        KindPolicyRow{"localWithNetworkNamedDomain", SandboxKind::LocalWithNetwork, "file:///a/main.swf", nullptr,
                      "localhost", "", false, 6},
        KindPolicyRow{"localWithNetworkNoneThisResponse", SandboxKind::LocalWithNetwork, "file:///a/main.swf", nullptr,
                      "*", "none-this-response", false, 3},
        KindPolicyRow{"localWithNetworkOwnFile", SandboxKind::LocalWithNetwork, "file:///a/main.swf",
                      "file:///a/data.xml", "other.example", "", true, -1},
        // A file that grants no one is not even asked for.
        KindPolicyRow{"localTrusted", SandboxKind::LocalTrusted, "file:///a/main.swf", nullptr, "other.example", "",
                      true, -1},
        KindPolicyRow{"localWithFile", SandboxKind::LocalWithFile, "file:///a/main.swf", nullptr, "other.example", "",
                      true, -1},
        KindPolicyRow{"application", SandboxKind::Application, "app:/main.swf", nullptr, "other.example", "", true, -1},
        KindPolicyRow{"applicationNoFile", SandboxKind::Application, "app:/main.swf", nullptr, nullptr, "", true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A redirect to another host: the response URL is checked again, and the
// bytes it brought wait for the verdict (a refusal drops them unread).
class ResponseUrlCheckTest : public RemoteLoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResponseUrlCheckTest, ARedirectsResponseUrlIsCheckedBeforeItsBytesAreSeen) {
  const bool granted = GetParam();
  ASSERT_GT(server.port(), 0);
  if (granted) setPolicy(server.port(), policyFor("localhost"), "text/x-cross-domain-policy", "");
  ScriptValue stream;
  const std::string there = server.url("/bytes?n=100");
  const std::string here = "http://localhost:" + std::to_string(server.port()) + "/redirect/302?to=" + there;
  asRemote([&] {
    stream = keep(make(abc_apilib::kClass_URLStream));
    listen(stream, {"open", "progress", "httpStatus", "complete", "ioError", "securityError"});
    call(stream, "load", {request(here)});
  });
  runUntil({"complete", "ioError", "securityError"});
  asRemote([&] {
    if (granted) {
      EXPECT_EQ(words(), "open progress httpStatus:200 complete");
      EXPECT_EQ(text(get(stream, "bytesAvailable")), "100");
    } else {
      EXPECT_EQ(words(), "open httpStatus:0 securityError:2048");
      EXPECT_EQ(text(get(stream, "bytesAvailable")), "0");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Policies, ResponseUrlCheckTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "granted" : "refused"; });

// A redirect that would carry the script's own header to another domain
// goes on only where that domain's policy file lets the requester send it
// (the server answers as "localhost" and as "127.0.0.1"); refused, the
// load ends with 2170 and the redirect's target never hears the request.
struct RedirectHeaderRow {
  const char* name;
  const char* headersFrom;  ///< allow-http-request-headers-from domain, or null
  const char* events;
  bool reached;
};

class RedirectHeaderCheckTest : public RemoteLoadTest, public ::testing::WithParamInterface<RedirectHeaderRow> {};

TEST_P(RedirectHeaderCheckTest, AHeaderCrossesARedirectOnlyWithTheTargetsPermission) {
  const RedirectHeaderRow& row = GetParam();
  ASSERT_GT(server.port(), 0);
  std::string policy = "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"localhost\"/>";
  if (row.headersFrom)
    policy += std::string("<allow-http-request-headers-from domain=\"") + row.headersFrom + "\" headers=\"X-Child\"/>";
  setPolicy(server.port(), policy + "</cross-domain-policy>", "text/x-cross-domain-policy", "");
  const std::string marker = std::string("/record/") + row.name;
  const std::string here = "http://localhost:" + std::to_string(server.port()) + "/redirect/302?to=" + server.url(marker);
  ScriptValue loader;
  asRemote([&] {
    loader = keep(make(abc_apilib::kClass_URLLoader));
    listen(loader, {"open", "progress", "httpStatus", "complete", "ioError", "securityError"});
    ScriptValue r = request(here);
    call(get(r, "requestHeaders"), "push", {make(abc_apilib::kClass_URLRequestHeader, {s("X-Child"), s("7")})});
    call(loader, "load", {r});
  });
  runUntil({"complete", "ioError", "securityError"});
  EXPECT_EQ(words(), row.events);
  const std::string seen = server.exchange("GET", "/last");
  EXPECT_EQ(seen.find(marker) != std::string::npos, row.reached) << seen;
  if (row.reached) {
    EXPECT_NE(seen.find("\nX-Child: 7\n"), std::string::npos) << seen;
    asRemote([&] { EXPECT_EQ(text(get(loader, "data")), "recorded"); });
  }
}

INSTANTIATE_TEST_SUITE_P(
    Policies, RedirectHeaderCheckTest,
    ::testing::Values(RedirectHeaderRow{"permitted", "localhost", "open progress httpStatus:200 complete", true},
                      RedirectHeaderRow{"notPermitted", nullptr, "open httpStatus:0 securityError:2170", false},
                      RedirectHeaderRow{"permittedToAnother", "other.example", "open httpStatus:0 securityError:2170", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Sound.load with checkPolicyFile asks for the target's policy file before
// its stream is queued, and loads whatever the file says (the verdict only
// decides what the content may read of the data); without it no policy
// file is fetched.
struct SoundPolicyRow {
  const char* name;
  bool checkPolicyFile;
  const char* grantedDomain;  ///< null: no policy file (404)
  size_t records;             ///< policy files fetched
};

class SoundPolicyTest : public RemoteLoadTest, public ::testing::WithParamInterface<SoundPolicyRow> {};

TEST_P(SoundPolicyTest, APolicyFileIsAskedForBeforeTheSoundsStream) {
  const SoundPolicyRow& row = GetParam();
  ASSERT_GT(server.port(), 0);
  if (row.grantedDomain) setPolicy(server.port(), policyFor(row.grantedDomain), "text/x-cross-domain-policy", "");
  asRemote([&] {
    ScriptValue sound = keep(make(abc_apilib::kClass_Sound));
    listen(sound, {"open", "complete", "ioError", "securityError"});
    ScriptValue context = make(abc_apilib::kClass_SoundLoaderContext,
                               {doubleToValue(core, 1000), row.checkPolicyFile ? kTrueValue : kFalseValue});
    call(sound, "load", {request(server.url("/bytes?n=100")), context});
  });
  runUntil({"complete", "ioError", "securityError"});
  EXPECT_EQ(words(), "open complete");
  const auto records = world.player().networkChecks().policies().records();
  ASSERT_EQ(records.size(), row.records);
  if (row.records) {
    EXPECT_EQ(records[0].policyUrl, server.url("/crossdomain.xml"));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SoundPolicyTest,
                         ::testing::Values(SoundPolicyRow{"granted", true, "localhost", 1},
                                           SoundPolicyRow{"noFile", true, nullptr, 1},
                                           SoundPolicyRow{"notAsked", false, "localhost", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::test
