#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "net/http/HttpFixture.h"
#include "net/http/HttpTransport.h"
#include "net/http/RequestHeaders.h"

namespace qz::net {
namespace {

using test::FixtureServer;
using test::RecordingClient;

std::string urlStreamTempDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/qz_urlstream_XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

std::string patternBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

class PlatformUrlStreamTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (PlatformUrlStream* s : streams_) s->cancel();
    test::reapStreams(world);
    HttpSessionSettings::instance().caFile.clear();
    HttpSessionSettings::instance().defaultIdleTimeoutMs = HttpSessionSettings::kDefaultIdleTimeoutMs;
    LocalUrlRoots::instance().resolve = nullptr;
  }
  PlatformUrlStream* stream(UrlStreamRequest request) {
    auto* s = new PlatformUrlStream(&world.player(), &client);
    s->setRequest(std::move(request));
    streams_.push_back(s);
    return s;
  }
  // One load to its end; the events the client saw.
  std::string load(UrlStreamRequest request) {
    PlatformUrlStream* s = stream(std::move(request));
    s->start();
    EXPECT_TRUE(test::pumpUntilEnded(world, client)) << client.events;
    return client.events;
  }
  UrlStreamRequest get(const std::string& url) {
    UrlStreamRequest r;
    r.url = url;
    return r;
  }
  // The request line and header lines the echo route sent back.
  static std::map<std::string, std::string> echoedHeaders(const std::string& echo, std::string* requestLine) {
    std::map<std::string, std::string> out;
    std::istringstream in(echo);
    std::string line;
    std::getline(in, *requestLine);
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      size_t colon = line.find(':');
      if (colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return out;
  }

  qz::test::PlayerWorld world;
  RecordingClient client;
  std::vector<PlatformUrlStream*> streams_;
};

// ---- local road ----------------------------------------------------------------------------------

TEST_F(PlatformUrlStreamTest, LocalFilesArriveInPiecesWithTheLargeOnesReadByAThread) {
  struct Row {
    size_t size;
    const char* events;  // before the pieces of the background reader
  } rows[] = {
      {0, "url open data0 complete"},
      {100, "url open response100 data0 complete"},
      {65536, "url open response65536 data0 complete"},
      {65537, "url open response65537"},
      {300000, "url open response300000"},
  };
  for (const Row& row : rows) {
    client = RecordingClient();
    std::string path = urlStreamTempDir() + "/local" + std::to_string(row.size) + ".bin";
    std::string bytes = patternBytes(row.size);
    std::ofstream(path, std::ios::binary) << bytes;
    PlatformUrlStream* s = stream(get("file://localhost" + path));
    EXPECT_TRUE(s->start());
    // Small files were read inside start; large ones only begin there.
    EXPECT_EQ(client.events, row.events) << row.size;
    ASSERT_TRUE(test::pumpUntilEnded(world, client));
    EXPECT_EQ(client.body, bytes) << row.size;
    EXPECT_EQ(client.events.substr(client.events.size() - 8), "complete");
    if (row.size > 65536) {
      EXPECT_EQ(client.pieces, static_cast<int>((row.size + 65535) / 65536));
    }
    EXPECT_EQ(client.urls.front(), "file://localhost" + path);
  }
}

TEST_F(PlatformUrlStreamTest, LocalFailuresAndApplicationUrls) {
  std::string path = urlStreamTempDir() + "/app file.swf";
  std::ofstream(path, std::ios::binary) << "FWS";
  // A file URL is percent-decoded into its path.
  EXPECT_EQ(load(get("file://" + urlStreamTempDir() + "/app%20file.swf")), "url open response3 data0 complete");
  client = RecordingClient();
  EXPECT_EQ(load(get("file://" + urlStreamTempDir() + "/missing.swf")), "url fail");
  // An application URL is read from where the resolver maps it; without a
  // mapping the load fails.
  client = RecordingClient();
  EXPECT_EQ(load(get("app:/workers/vecl.swf")), "url fail");
  LocalUrlRoots::instance().resolve = [&](const std::string& url, std::string* out) {
    EXPECT_EQ(url, "app:/workers/vecl.swf");
    *out = path;
    return true;
  };
  client = RecordingClient();
  EXPECT_EQ(load(get("app:/workers/vecl.swf")), "url open response3 data0 complete");
  EXPECT_EQ(client.body, "FWS");
  // A client that refuses the open fails the load.
  client = RecordingClient();
  client.acceptOpen = false;
  EXPECT_EQ(load(get("app:/workers/vecl.swf")), "url open fail");
}

// ---- network road --------------------------------------------------------------------------------

TEST_F(PlatformUrlStreamTest, StatusCodesDecideWhatTheClientSees) {
  FixtureServer server;
  ASSERT_GT(server.port(), 0);
  struct Row {
    int status;
    int swfVersion;
    bool deliverErrors;
    const char* events;
    const char* body;
  } rows[] = {
      {200, 9, false, "open response10 headers200 url complete", "status 200"},
      {201, 9, false, "open response10 headers201 url complete", "status 201"},
      {404, 9, false, "open headers404 url fail", ""},
      {404, 9, true, "open response10 headers404 url complete", "status 404"},
      {404, 10, false, "open response10 headers404 url fail", "status 404"},
      {500, 9, false, "open headers500 url fail", ""},
  };
  for (const Row& row : rows) {
    client = RecordingClient();
    UrlStreamRequest r = get(server.url("/status/" + std::to_string(row.status)));
    r.requesterSwfVersion = row.swfVersion;
    r.deliverErrorResponses = row.deliverErrors;
    EXPECT_EQ(load(r), row.events) << row.status << " " << row.swfVersion;
    EXPECT_EQ(client.body, row.body);
  }
}

TEST_F(PlatformUrlStreamTest, RequestBytesCarryTheRuntimesHeaders) {
  FixtureServer server;
  ASSERT_GT(server.port(), 0);
  struct Row {
    const char* method;
    bool body;
    const char* headerText;  // null: none
    const char* requester;
    const char* contentType;  // expected; null: none sent
    const char* referer;      // expected; null: none sent
  } rows[] = {
      {"GET", false, nullptr, "", nullptr, nullptr},
      {"POST", true, nullptr, "http://host.example/movie.swf", "application/x-www-form-urlencoded",
       "http://host.example/movie.swf"},
      {"POST", true, "text/plain\r\nX-One: 1\r\nReferer: http://mine.example/", "https://secure.example/m.swf",
       "text/plain", nullptr},
      {"PUT", true, "application/json\r\nX-One: 1", "app:/main.swf", "application/json", "app:/main.swf"},
      {"GET", false, "text/plain\r\nX-One: 1", "file:///local.swf", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    client = RecordingClient();
    UrlStreamRequest r = get(server.url("/echo"));
    r.method = row.method;
    r.hasBody = row.body;
    if (row.body) r.body = {'a', '=', '1'};
    if (row.headerText) {
      r.hasHeaderText = true;
      r.headerText = row.headerText;
    }
    r.hasRequesterContext = true;
    r.requesterUrl = row.requester;
    EXPECT_EQ(load(r).substr(0, 4), "open");
    std::string requestLine;
    auto headers = echoedHeaders(client.body, &requestLine);
    SCOPED_TRACE(client.body);
    EXPECT_EQ(requestLine.substr(0, requestLine.find(' ')), row.method);
    EXPECT_EQ(headers["User-Agent"], kDefaultUserAgent);
    EXPECT_EQ(headers["x-pryle-version"], "51,1,3,6");
    EXPECT_EQ(headers.count("Content-Type") ? headers["Content-Type"] : "-", row.contentType ? row.contentType : "-");
    EXPECT_EQ(headers.count("Referer") ? headers["Referer"] : "-", row.referer ? row.referer : "-");
    EXPECT_EQ(headers.count("X-One") ? headers["X-One"] : "-", row.headerText ? "1" : "-");
    EXPECT_EQ(headers.count("Expect"), 0u);
    if (row.body) {
      EXPECT_EQ(client.body.substr(client.body.size() - 3), "a=1");
    }
  }
}

// The request record's method rules decide what goes out: a GET sends no body, a body-less POST of content
// before SWF 8 is a GET, other methods keep their bodies, a missing method is a POST when there is a body.
TEST_F(PlatformUrlStreamTest, TheRequestRecordsMethodRulesDecideWhatIsSent) {
  FixtureServer server;
  ASSERT_GT(server.port(), 0);
  struct Row {
    const char* method;
    bool body;
    int32_t version;
    const char* sent;
    bool bodySent;
  } rows[] = {
      {"GET", true, 10, "GET", false},  {"get", true, 10, "GET", false},   {"PUT", true, 10, "PUT", true},
      {"POST", false, 7, "GET", false}, {"POST", false, 8, "POST", false}, {"", true, 10, "POST", true},
      {"", false, 10, "GET", false},    {"DELETE", true, 6, "DELETE", true},
  };
  for (const Row& row : rows) {
    client = RecordingClient();
    UrlStreamRequest r = get(server.url("/echo"));
    r.method = row.method;
    r.hasBody = row.body;
    if (row.body) r.body = {'a', '=', '1'};
    r.contentSwfVersion = row.version;
    PlatformUrlStream* s = stream(r);
    SCOPED_TRACE(std::string(row.method) + " version " + std::to_string(row.version));
    EXPECT_EQ(s->recordedMethod(), row.sent);
    EXPECT_EQ(s->requestedUrlRecord().url.text(), server.url("/echo"));
    s->start();
    ASSERT_TRUE(test::pumpUntilEnded(world, client)) << client.events;
    std::string requestLine;
    echoedHeaders(client.body, &requestLine);
    EXPECT_EQ(requestLine.substr(0, requestLine.find(' ')), row.sent) << client.events << client.body;
    EXPECT_EQ(client.body.size() >= 3 && client.body.substr(client.body.size() - 3) == "a=1", row.bodySent);
  }
  // URL texts are cut at both ends and carry no raw spaces.
  EXPECT_EQ(PlayerUrlStream::cleanUrlText("  http://h/a b c\t\n"), "http://h/a%20b%20c");
  EXPECT_EQ(PlayerUrlStream::cleanUrlText("http://h/"), "http://h/");
}

TEST_F(PlatformUrlStreamTest, RedirectsFollowTheRuntimesRules) {
  FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::string echo = server.url("/echo");
  struct Row {
    int status;
    const char* method;
    bool follow;
    const char* events;
    const char* finalMethod;  // at the echo route; null: not reached
  } rows[] = {
      {301, "GET", true, "open response", "GET"},   {302, "GET", true, "open response", "GET"},
      {303, "GET", true, "open response", "GET"},   {307, "GET", true, "open response", "GET"},
      {301, "POST", true, "open response", "GET"},  {302, "POST", true, "open response", "GET"},
      {303, "POST", true, "open response", "GET"},  {307, "POST", true, "open response5 headers307 url fail", nullptr},
      {302, "PUT", true, "open response5 headers302 url fail", nullptr},
      {302, "GET", false, "open response5 headers302 url fail", nullptr},
  };
  for (const Row& row : rows) {
    client = RecordingClient();
    std::string from = server.url("/redirect/" + std::to_string(row.status) + "?to=" + echo);
    UrlStreamRequest r = get(from);
    r.method = row.method;
    r.hasBody = std::string(row.method) != "GET";
    r.body = {'b', '=', '2'};
    r.followRedirects = row.follow;
    r.requesterSwfVersion = 9;
    std::string events = load(r);
    SCOPED_TRACE(std::to_string(row.status) + " " + row.method);
    EXPECT_EQ(events.substr(0, std::string(row.events).size()), row.events);
    if (row.finalMethod) {
      std::string requestLine;
      echoedHeaders(client.body, &requestLine);
      EXPECT_EQ(requestLine.substr(0, requestLine.find(' ')), row.finalMethod);
      EXPECT_EQ(client.urls.back(), echo);
      EXPECT_EQ(std::string(streams_.back()->finalUrlRecord().url.text()), echo);
      // A POST turned into a GET loses its body.
      if (std::string(row.method) == "POST") {
        EXPECT_EQ(client.body.find("b=2"), std::string::npos);
      }
      EXPECT_EQ(events.substr(events.size() - 8), "complete");
    } else {
      EXPECT_EQ(client.urls.back(), from);  // the URL that answered
    }
  }
}

// A chain of redirects ends where curl's does with the same limit (the
// twentieth hop lands, a twenty-first fails with curl's "too many
// redirects"), and a loop fails, also for a client that takes error
// responses, which used to hear the last redirect as a success.
TEST_F(PlatformUrlStreamTest, ARedirectChainEndsWhereCurlsDoesAndALoopFails) {
  FixtureServer server;
  ASSERT_GT(server.port(), 0);
  struct Row {
    const char* path;
    bool arrives;
  } rows[] = {{"/hops/20", true}, {"/hops/21", false}, {"/loop", false}};
  for (const Row& row : rows) {
    const std::string url = server.url(row.path);
    const int curl = std::system(("curl -s -o /dev/null -L --max-redirs 20 " + url).c_str());
    ASSERT_TRUE(WIFEXITED(curl));
    EXPECT_EQ(WEXITSTATUS(curl), row.arrives ? 0 : 47) << row.path << ": curl's exit status";
    for (bool deliver : {false, true}) {
      SCOPED_TRACE(std::string(row.path) + (deliver ? ", error responses delivered" : ""));
      client = RecordingClient();
      UrlStreamRequest r = get(url);
      r.deliverErrorResponses = deliver;
      const std::string events = load(r);
      const std::string end = row.arrives ? "complete" : "fail";
      ASSERT_GE(events.size(), end.size()) << events;
      EXPECT_EQ(events.substr(events.size() - end.size()), end) << events;
      EXPECT_EQ(events.find("complete") != std::string::npos, row.arrives) << events;
      EXPECT_EQ(client.body, row.arrives ? "arrived" : "");
    }
  }
}

// A server that takes the connection and never answers, and one that stops
// in the middle of the body: the load fails once nothing has moved for its
// idle time-out (the session's default, or the request's own), where it
// stayed open for ever. Short time-outs stand in for the default minute.
TEST_F(PlatformUrlStreamTest, ALoadFailsOnceTheServerStopsAnswering) {
  FixtureServer server;
  test::SilentServer silent;
  ASSERT_GT(server.port(), 0);
  ASSERT_GT(silent.port(), 0);
  struct Row {
    const char* name;
    std::string url;
    bool ownTimeout;  ///< The request names the time-out; the default stays a minute.
    const char* events;
    size_t bodyBytes;
  } rows[] = {
      {"never answers", silent.url("/data"), false, "open fail", 0},
      {"never answers, own time-out", silent.url("/data"), true, "open fail", 0},
      {"stalls mid-body", server.url("/halfway?key=a"), false, "open response1000 headers200 url fail", 500},
      {"stalls mid-body, own time-out", server.url("/halfway?key=b"), true, "open response1000 headers200 url fail",
       500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    client = RecordingClient();
    HttpSessionSettings::instance().defaultIdleTimeoutMs = row.ownTimeout ? 60000 : 300;
    UrlStreamRequest r = get(row.url);
    if (row.ownTimeout) {
      r.idleTimeoutSet = true;
      r.idleTimeoutMs = 300;
    }
    EXPECT_EQ(load(r), row.events);
    EXPECT_EQ(client.body.size(), row.bodyBytes);
  }
  server.exchange("GET", "/release?key=a");
  server.exchange("GET", "/release?key=b");
}

// Which idle time-out a load runs with: an hour for the oldest content, the
// request's own from version 8 on, the session's default otherwise.
TEST_F(PlatformUrlStreamTest, TheIdleTimeOutFollowsTheContentVersionAndTheRequest) {
  HttpSessionSettings::instance().defaultIdleTimeoutMs = 60000;
  struct Row {
    int32_t version;
    bool set;
    double ms;
    double want;
  } rows[] = {{5, true, 2500, 60000}, {6, false, 0, 3600000}, {7, true, 2500, 3600000}, {8, true, 2500, 2500},
              {10, false, 2500, 60000}, {10, true, 0, 60000}, {30, true, 150, 150}};
  for (const Row& row : rows) {
    UrlStreamRequest r;
    r.contentSwfVersion = row.version;
    r.idleTimeoutSet = row.set;
    r.idleTimeoutMs = row.ms;
    EXPECT_EQ(PlatformUrlStream::idleTimeoutMs(r), row.want) << row.version << " " << row.set << " " << row.ms;
  }
}

TEST_F(PlatformUrlStreamTest, CookiesStayInTheSessionsStore) {
  FixtureServer server;
  ASSERT_GT(server.port(), 0);
  load(get(server.url("/setcookie?flavour=plum")));
  client = RecordingClient();
  load(get(server.url("/echo")));
  std::string line;
  EXPECT_EQ(echoedHeaders(client.body, &line)["Cookie"], "flavour=plum");
  client = RecordingClient();
  UrlStreamRequest r = get(server.url("/echo"));
  r.manageCookies = false;
  load(r);
  EXPECT_EQ(echoedHeaders(client.body, &line).count("Cookie"), 0u);
  // The upload road, on a thread of its own, sends the same cookies.
  HttpTransport t;
  ASSERT_TRUE(t.setServer("127.0.0.1", server.port(), false));
  ASSERT_TRUE(t.prepareRequest("/echo", "text/plain", 0, "POST"));
  ASSERT_EQ(t.startStreamed(), 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The echo's head ends with a blank line.
  while ((t.status() == 0 || t.responseBody().find("\n\n") == std::string::npos) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(t.status(), 200);
  EXPECT_EQ(echoedHeaders(t.responseBody(), &line)["Cookie"], "flavour=plum");
}

TEST_F(PlatformUrlStreamTest, BodiesThatArriveSlowlyInChunksOrCutOff) {
  FixtureServer server;
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(load(get(server.url("/chunked"))), "open response-1 headers200 url complete");
  EXPECT_EQ(client.body, "first,second," + std::string(70000, 'x') + ",last");
  client = RecordingClient();
  EXPECT_EQ(load(get(server.url("/slow?n=5"))), "open response5000 headers200 url complete");
  EXPECT_EQ(client.body.size(), 5000u);
  EXPECT_GE(client.pieces, 2);
  client = RecordingClient();
  // A server that closes in the middle of the body fails the load.
  EXPECT_EQ(load(get(server.url("/close"))).substr(0, 4), "open");
  EXPECT_EQ(client.events.substr(client.events.size() - 4), "fail");
  EXPECT_LE(client.body.size(), 1000u);
  // A body past the request's limit fails instead of growing without end.
  client = RecordingClient();
  UrlStreamRequest r = get(server.url("/bytes?n=3000000"));
  r.maxBodyBytes = 1 << 20;
  load(r);
  EXPECT_EQ(client.events.substr(client.events.size() - 4), "fail");
  EXPECT_LE(client.body.size(), size_t{1} << 20);
}

TEST_F(PlatformUrlStreamTest, ACancelledStreamHearsNothingMore) {
  FixtureServer server;
  ASSERT_GT(server.port(), 0);
  PlatformUrlStream* s = stream(get(server.url("/slow?n=40")));
  client.onData = [&] { s->cancel(); };
  s->start();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (client.pieces == 0 && std::chrono::steady_clock::now() < deadline) {
    world.player().serviceAsyncMessages(1000);
    std::this_thread::yield();
  }
  int pieces = client.pieces;
  std::string events = client.events;
  test::reapStreams(world);  // waits until the session let go of it
  EXPECT_EQ(PlayerAsyncRegistry::instance().count(), 0);
  EXPECT_EQ(client.pieces, pieces);
  EXPECT_EQ(client.events, events);
  streams_.clear();
}

// ---- TLS and credentials ----------------------------------------------------------------------------

class HttpsUrlStreamTest : public PlatformUrlStreamTest {
 protected:
  static void SetUpTestSuite() {
    std::string dir = urlStreamTempDir();
    cert_ = dir + "/cert.pem";
    key_ = dir + "/key.pem";
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " + key_ + " -out " + cert_ + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static std::string cert_, key_;
};
std::string HttpsUrlStreamTest::cert_;
std::string HttpsUrlStreamTest::key_;

TEST_F(HttpsUrlStreamTest, UntrustedCertificatesFailWhateverTheClientAnswers) {
  FixtureServer server(cert_, key_);
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(load(get(server.url("/status/200", "https"))), "open certificate fail");
  HttpSessionSettings::instance().caFile = cert_;
  client = RecordingClient();
  EXPECT_EQ(load(get(server.url("/status/200", "https"))), "open response10 headers200 url complete");
}

TEST_F(HttpsUrlStreamTest, CredentialsGoOnlyToTheirHostAndOnlyOverTls) {
  FixtureServer tls(cert_, key_);
  FixtureServer plain;
  ASSERT_GT(tls.port(), 0);
  ASSERT_GT(plain.port(), 0);
  HttpSessionSettings::instance().caFile = cert_;
  struct Row {
    bool https;
    const char* user;
    const char* host;
    const char* events;
  } rows[] = {
      {true, "user", "", "open response6 headers200 url complete"},
      {true, "user", "127.0.0.1", "open response6 headers200 url complete"},
      {true, "user", "other.example", "open response4 headers401 url fail"},
      {true, "", "", "open response4 headers401 url fail"},
      {false, "user", "", "open response4 headers401 url fail"},
  };
  for (const Row& row : rows) {
    client = RecordingClient();
    UrlStreamRequest r = get(row.https ? tls.url("/auth", "https") : plain.url("/auth"));
    r.user = row.user;
    r.password = "pw";
    r.credentialsHost = row.host;
    EXPECT_EQ(load(r), row.events) << row.https << row.user << row.host;
  }
  // A wrong password is answered once, not again and again.
  client = RecordingClient();
  UrlStreamRequest r = get(tls.url("/auth", "https"));
  r.user = "user";
  r.password = "wrong";
  EXPECT_EQ(load(r), "open response4 headers401 url fail");
}

}  // namespace
}  // namespace qz::net
