// URLLoader and URLStream through the player's API block against the python
// server of this folder: the events in order, the data formats, the bytes
// read back, close in the middle of a load and the errors of bad calls.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "display/events/ApiPlayerTest.h"
#include "net/http/HttpFixture.h"
#include "net/http/PlatformUrlStream.h"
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

}  // namespace
}  // namespace qz::test
