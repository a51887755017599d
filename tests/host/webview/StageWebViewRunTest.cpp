// StageWebView over the system web view stand-in, under an X server of the
// test's own, against a loopback HTTP server and a TLS server whose
// certificate nobody trusts: pages load with their events in order, page
// navigations ask first and can be refused, strings load and answer as the
// location, history, reload and stop, the script panels, drawing the view
// port into a BitmapData, the certificate dialog and its error, and
// hostile URLs refused with 3229; the certificate probe's own connection,
// and trust that ends with the trusted list and stays in its view. Each view
// has web content processes of its own, which end with it.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/webview/StageWebViewClasses.h"
#include "apilib_classes.h"
#include "display/api/StageWorld.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "host/ios/IosStageWebView.h"
#include "host/ios/AppController.h"
#include "htmlpage_block.h"
#include "vm/abc/AotAbcInfo.h"
#include "host/ios/StageSurface.h"
#include "host/window/XServer.h"
#include "memory/gc/Rooted.h"
#include "platform/webkit/WebKitView.h"
#include "player/PlayerVmCore.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::StageWorld;

// Generous: the first page of a run starts the web content's processes.
constexpr int32_t kDeadlineMs = 60000;

// A helper server of the test's own: started with its output on a pipe,
// ready once it printed a line beginning with `ready`, ended by its id.
struct Server {
  pid_t pid = -1;
  std::string line;  ///< The ready line.
  bool start(const std::vector<std::string>& args, const std::string& dir, const std::string& ready) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      // The server ends with the test program, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      dup2(fds[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(fds[0]);
      close(fds[1]);
      if (chdir(dir.c_str()) != 0) _exit(1);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return false;
    }
    FILE* out = fdopen(fds[0], "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) {
      line = buffer;
      if (line.compare(0, ready.size(), ready) == 0) break;
      line.clear();
    }
    std::fclose(out);
    return !line.empty();
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Server() { stop(); }
};

// The web content's processes still running under this one.
std::vector<std::string> webProcessesLeft() {
  std::vector<std::string> left;
  DIR* proc = opendir("/proc");
  if (!proc) return left;
  const std::string self = std::to_string(getpid());
  while (dirent* e = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string pid, name, state, parent;
    if (!(stat >> pid >> name >> state >> parent)) continue;
    if (parent == self && name.find("WebKit") != std::string::npos && state != "Z") left.push_back(name);
  }
  closedir(proc);
  return left;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

struct Site {
  std::optional<test::XServer> x;
  Server http, tls;
  std::string dir, httpBase, tlsBase, error;
  std::string certificateSha256;  ///< The TLS server's certificate as openssl fingerprints it (lower-case hex).
  bool up = false;

  void start() {
    std::string base = ::testing::TempDir();
    std::string templ = base + (base.empty() || base.back() == '/' ? "" : "/") + "qz-webview-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    if (!made) {
      error = "no temporary folder";
      return;
    }
    dir = made;
    writeFile(dir + "/index.html",
              "<html><head><title>Index</title></head><body>"
              "<a id='next' href='page2.html'>next</a> <a id='frag' href='#part'>part</a> <a id='top' href='#top'>top</a>"
              " <a id='window' href='page2.html' target='_blank'>window</a>"
              " <a id='tel' href='tel:5550100'>call</a><p id='part'>part</p></body></html>");
    writeFile(dir + "/page2.html", "<html><head><title>Second</title></head><body>two</body></html>");
    writeFile(dir + "/panels.html",
              "<html><head><title>before</title></head><body><script>"
              "alert('hello from the page');"
              "var c = confirm('sure?'); var p = prompt('name?', 'nobody');"
              "document.title = 'after ' + c + ' ' + p;</script></body></html>");
    writeFile(dir + "/red.html",
              "<html><head><title>Red</title><style>html,body{margin:0;background:#ff0000}"
              "#box{position:absolute;left:0;top:0;width:32px;height:24px;background:#0000ff}</style></head>"
              "<body><div id='box'></div></body></html>");
    writeFile(dir + "/secure.html", "<html><head><title>Secure</title></head><body>secure</body></html>");
    writeFile(dir + "/with space.html", "<html><head><title>Spaced</title></head><body>s</body></html>");
    // A display of the test's own, whatever the caller's environment names.
    x.emplace();
    if (!x->start(error)) return;
    setenv("DISPLAY", x->display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    if (!http.start({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir}, dir,
                    "Serving HTTP")) {
      error = "the HTTP server did not start";
      return;
    }
    // "Serving HTTP on 127.0.0.1 port N (...)".
    size_t at = http.line.find(" port ");
    httpBase = "http://127.0.0.1:" + std::to_string(std::atoi(http.line.c_str() + at + 6)) + "/";
    const std::string key = dir + "/key.pem", certificate = dir + "/certificate.pem";
    const std::string makeCertificate = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" +
                                        certificate + "' -days 2 -subj /CN=127.0.0.1 >/dev/null 2>&1";
    if (std::system(makeCertificate.c_str()) != 0) {
      error = "openssl could not make a certificate";
      return;
    }
    if (!tls.start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certificate, "-key", key, "-WWW"}, dir,
                   "ACCEPT")) {
      error = "the TLS server did not start";
      return;
    }
    tlsBase = "https://127.0.0.1:" + std::to_string(std::atoi(tls.line.c_str() + tls.line.rfind(':') + 1)) + "/";
    // "sha256 Fingerprint=AB:CD:...".
    if (FILE* print = popen(("openssl x509 -in '" + certificate + "' -noout -fingerprint -sha256").c_str(), "r")) {
      char buffer[256] = {};
      std::string text = std::fgets(buffer, sizeof buffer, print) ? buffer : "";
      pclose(print);
      if (size_t eq = text.find('='); eq != std::string::npos) {
        for (unsigned char c : text.substr(eq + 1))
          if (std::isxdigit(c)) certificateSha256 += char(std::tolower(c));
      }
    }
    if (certificateSha256.size() != 64) {
      error = "openssl gave no fingerprint of the certificate";
      return;
    }
    up = true;
  }
};

// The servers end with the program (a static's end), after its last repeat.
Site& site() {
  static Site s;
  return s;
}

const std::string& dir() { return site().dir; }

// Straight-alpha RGBA rows of a locked premultiplied surface.
void writeArgbPng(const std::string& path, bitmap::BitmapSurface* surface) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  const int32_t width = surface->width(), height = surface->height();
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* src = surface->row32(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = src[x];
      const uint32_t a = p >> 24;
      auto straight = [&](uint32_t c) { return uint8_t(a ? std::min<uint32_t>(255, c * 255 / a) : 0); };
      row[size_t(x) * 4 + 0] = straight((p >> 16) & 255);
      row[size_t(x) * 4 + 1] = straight((p >> 8) & 255);
      row[size_t(x) * 4 + 2] = straight(p & 255);
      row[size_t(x) * 4 + 3] = uint8_t(a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

test::SwfBuilder webStageContent() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.tags.showFrame();
  return swf;
}

// Panels that answer as a test says and remember what they showed.
struct ScriptedPanels final : host::WebViewPanels {
  std::vector<std::string> shown;
  bool confirmAnswer = false;
  int32_t pressAtOnce = -1;  ///< The dialog's button pressed as it shows; none when negative.
  host::CTStageWebViewController* dialogFrom = nullptr;
  void showAlert(host::CTStageWebViewController* from, const std::string& message) override {
    shown.push_back("alert:" + message);
    from->alertViewClickedButtonAtIndex(0);
  }
  bool confirm(const std::string& title, const std::string& message) override {
    shown.push_back("confirm:" + title + ":" + message);
    return confirmAnswer;
  }
  std::optional<std::string> prompt(const std::string&, const std::string& message,
                                    const std::string& preset) override {
    shown.push_back("prompt:" + message + ":" + preset);
    return std::string("tester");
  }
  void showDialog(host::CTStageWebViewController* from, const std::string& title, const std::string& message,
                  const std::string& cancel, const std::string& proceed) override {
    shown.push_back("dialog:" + title + ":" + message + ":" + cancel + "/" + proceed);
    dialogFrom = from;
    if (pressAtOnce >= 0) from->alertViewClickedButtonAtIndex(pressAtOnce);
  }
  void dismissDialog(host::CTStageWebViewController*) override { shown.push_back("dismissed"); }
};

// A page view's delegate that lets every navigation through and counts the loads' ends.
struct PlainPageDelegate final : webkit::WebViewDelegate {
  int32_t failed = 0;
  bool decideNavigation(const webkit::NavigationAction&) override { return true; }
  void provisionalNavigationStarted() override {}
  void navigationFinished() override {}
  void navigationFailed(const webkit::LoadError&) override { ++failed; }
  void serverTrustFailed(const std::string&) override {}
  void scriptAlert(const std::string&) override {}
  bool scriptConfirm(const std::string&) override { return false; }
  std::optional<std::string> scriptPrompt(const std::string&, const std::string&) override { return std::nullopt; }
};

// A certificate probe's owner: answers whether it takes a certificate trouble as the test says, notes what it heard.
struct ProbeLog final : webkit::ServerProbeDelegate {
  bool takes = true;
  std::vector<std::string> heard;
  bool probeCanAuthenticate(const std::string& host) override {
    heard.push_back("asked " + host);
    return takes;
  }
  void probeReceivedResponse() override { heard.push_back("response"); }
  void probeFailed(const webkit::LoadError& e) override { heard.push_back("failed " + std::to_string(e.code)); }
  bool ended() const { return !heard.empty() && heard.back().compare(0, 5, "asked") != 0; }
};

// A loopback port nothing listens on.
int32_t closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  int32_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
    port = ntohs(at.sin_port);
  close(fd);
  return port;
}

class StageWebViewRunTest : public ::testing::Test {
 protected:
  // Once a program: the toolkit keeps the display it opened first.
  static void SetUpTestSuite() {
    static bool started = false;
    if (!started) site().start();
    started = true;
  }
  static void TearDownTestSuite() {
    host::installStageWebViewFactory(nullptr);
    webkit::shutDownWebViews();
    // The context's end lets its processes go; they are waited for, not slept on.
    webkit::pumpWebViewEventsUntil([] { return webProcessesLeft().empty(); }, kDeadlineMs);
    EXPECT_EQ(webProcessesLeft(), std::vector<std::string>{}) << "web content processes outlived the program's views";
  }

  void SetUp() override {
    if (!site().up) GTEST_SKIP() << site().error;
    ASSERT_TRUE(webkit::webViewsAvailable());
    host.panels = &panels;
    host::installStageWebViewFactory(&host);
  }
  void TearDown() override { host::installStageWebViewFactory(nullptr); }

  // Inside the player: a StageWebView on the stage with a 64 x 48 view port,
  // its events in `heard`.
  void withView(const std::function<void(test::ApiCalls&, ScriptValue view)>& body) {
    w.tick();
    test::inPlayer(w.world.player(), [&] {
      test::ApiCalls api;
      api.core = w.core();
      api.top = w.top();
      view = api.make(kClass_StageWebView);
      ScriptValue log = api.listener([&](ScriptValue e) {
        std::string line = api.text(api.get(e, "type"));
        ScriptValue location = api.optional(e, "location");
        if (!isNullOrUndefined(location)) line += " " + api.text(location);
        ScriptValue id = api.optional(e, "errorID");
        if (!isNullOrUndefined(id)) line += " " + api.text(id) + " " + api.text(api.get(e, "text"));
        heard.push_back(line);
        if (refuse && line.compare(0, 16, "locationChanging") == 0) api.call(e, "preventDefault");
      });
      for (const char* type : {"locationChanging", "locationChange", "error", "complete"})
        api.call(view, "addEventListener", {api.s(type), log});
      ClassClosure* rectangle = api.top->apiClasses()->get(uint32_t(kClass_Rectangle));
      ScriptValue argv[5] = {objectToValue(rectangle), intToValue(0), intToValue(0), intToValue(64), intToValue(48)};
      api.set(view, "viewPort", rectangle->construct(4, argv));
      api.set(view, "stage", w.object(w.stage->stageNode()));
      body(api, view);
      api.call(view, "dispose");
      w.world.player().intervalTimers().runTimers(w.world.player());
    });
  }
  // Pumps the web view's events until `count` events of `type` were heard.
  bool waitFor(const std::string& type, size_t count = 1, int32_t deadlineMs = kDeadlineMs) {
    return webkit::pumpWebViewEventsUntil(
        [&] {
          size_t n = 0;
          for (const std::string& h : heard) n += h.compare(0, type.size(), type) == 0;
          return n >= count;
        },
        deadlineMs);
  }
  // Until the load in flight ended: "complete" or an error heard.
  bool waitForEnd() {
    return webkit::pumpWebViewEventsUntil(
        [&] {
          for (const std::string& h : heard)
            if (h == "complete" || h.compare(0, 5, "error") == 0) return true;
          return false;
        },
        kDeadlineMs);
  }
  static host::CTStageWebViewController* controllerOf(ScriptValue v) {
    auto* object = static_cast<webview::StageWebViewObject*>(valueObject(v));
    return static_cast<host::IosStageWebView*>(object->platform())->controller();
  }
  std::string url(const std::string& page) { return site().httpBase + page; }
  std::string secure() { return site().tlsBase + "secure.html"; }
  void load(test::ApiCalls& api, ScriptValue v, const std::string& target) {
    heard.clear();
    api.call(v, "loadURL", {api.s(target.c_str())});
  }

  ScriptedPanels panels;
  host::WebViewHost host;
  StageWorld w{webStageContent()};
  ScriptValue view = kNullObjectValue;
  CollectorRoot holdView{w.world.player().collector(), &view, sizeof view, CollectorRoot::kStackLike};
  std::vector<std::string> heard;
  bool refuse = false;
};

TEST_F(StageWebViewRunTest, APageLoadsWithItsLocationTitleAndComplete) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    EXPECT_EQ(api.text(api.get(v, "location")), "about:blank");
    load(api, v, url("index.html"));
    ASSERT_TRUE(waitFor("complete"));
    // The view's own navigation asks nobody.
    EXPECT_EQ(heard, (std::vector<std::string>{"locationChange " + url("index.html"), "complete"}));
    EXPECT_EQ(api.text(api.get(v, "location")), url("index.html"));
    EXPECT_EQ(api.text(api.get(v, "title")), "Index");
  });
}

TEST_F(StageWebViewRunTest, APagesNavigationAsksFirstAndARefusalKeepsThePage) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, url("index.html"));
    ASSERT_TRUE(waitFor("complete"));
    refuse = true;
    load(api, v, "javascript:document.getElementById('next').click()");
    ASSERT_TRUE(waitFor("locationChanging"));
    EXPECT_EQ(heard, (std::vector<std::string>{"locationChanging " + url("page2.html")}));
    EXPECT_EQ(api.text(api.get(v, "title")), "Index") << "the refused page is not loaded";
    // The same link again asks again, and goes when allowed.
    refuse = false;
    load(api, v, "javascript:document.getElementById('next').click()");
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_EQ(heard, (std::vector<std::string>{"locationChanging " + url("page2.html"),
                                               "locationChange " + url("page2.html"), "complete"}));
    EXPECT_EQ(api.text(api.get(v, "title")), "Second");
  });
}

TEST_F(StageWebViewRunTest, AMoveToAnotherFragmentOfTheSameDocumentAsksNobody) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, url("index.html"));
    ASSERT_TRUE(waitFor("complete"));
    heard.clear();
    // The page's text without a "#" is not the same text up to one: the first move asks.
    api.call(v, "loadURL", {api.s("javascript:document.getElementById('frag').click()")});
    ASSERT_TRUE(waitFor("locationChanging"));
    EXPECT_EQ(heard, (std::vector<std::string>{"locationChanging " + url("index.html#part")}));
    heard.clear();
    refuse = true;
    api.call(v, "loadURL", {api.s("javascript:document.getElementById('top').click()")});
    // What follows is heard after anything the second move would have raised.
    api.call(v, "loadURL", {api.s("javascript:document.getElementById('next').click()")});
    ASSERT_TRUE(waitFor("locationChanging"));
    EXPECT_EQ(heard, (std::vector<std::string>{"locationChanging " + url("page2.html")}));
  });
}

TEST_F(StageWebViewRunTest, ALinkAskingForANewWindowLoadsInThisView) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, url("index.html"));
    ASSERT_TRUE(waitFor("complete"));
    heard.clear();
    api.call(v, "loadURL", {api.s("javascript:document.getElementById('window').click()")});
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_EQ(heard.front(), "locationChanging " + url("page2.html"));
    EXPECT_EQ(api.text(api.get(v, "title")), "Second");
  });
}

TEST_F(StageWebViewRunTest, AFileSystemPathLoadsAsAFileURL) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    const std::string file = "file://" + dir() + "/index.html";
    for (const std::string& path : {dir() + "/index.html", "file:" + dir() + "/./sub/../index.html"}) {
      load(api, v, path);
      ASSERT_TRUE(waitFor("complete")) << path;
      EXPECT_EQ(api.text(api.get(v, "location")), file) << path;
      EXPECT_EQ(api.text(api.get(v, "title")), "Index") << path;
    }
  });
}

TEST_F(StageWebViewRunTest, LoadStringShowsTheTextAndAnswersItAsTheLocation) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    const char* page = "<html><head><title>From a string</title></head><body>s</body></html>";
    heard.clear();
    api.call(v, "loadString", {api.s(page)});
    EXPECT_EQ(api.text(api.get(v, "location")), page) << "while loading";
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_EQ(api.text(api.get(v, "location")), page) << "after complete";
    EXPECT_EQ(api.text(api.get(v, "title")), "From a string");
    for (const std::string& h : heard) EXPECT_EQ(h.find("loadstring.invalid"), std::string::npos) << h;
  });
}

TEST_F(StageWebViewRunTest, HistoryReloadAndStopMoveThroughThePages) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, url("index.html"));
    ASSERT_TRUE(waitFor("complete"));
    load(api, v, url("page2.html"));
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_TRUE(valueToBoolean(api.get(v, "isHistoryBackEnabled")));
    EXPECT_FALSE(valueToBoolean(api.get(v, "isHistoryForwardEnabled")));
    heard.clear();
    api.call(v, "historyBack");
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_EQ(api.text(api.get(v, "location")), url("index.html"));
    EXPECT_TRUE(valueToBoolean(api.get(v, "isHistoryForwardEnabled")));
    heard.clear();
    api.call(v, "historyForward");
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_EQ(api.text(api.get(v, "title")), "Second");
    heard.clear();
    api.call(v, "reload");
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_EQ(api.text(api.get(v, "location")), url("page2.html"));
    // A stopped load reports nothing; the next one is heard alone.
    load(api, v, url("index.html"));
    api.call(v, "stop");
    load(api, v, url("red.html"));
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_EQ(heard.back(), "complete");
    for (const std::string& h : heard) EXPECT_EQ(h.find("error"), std::string::npos) << h;
    EXPECT_EQ(api.text(api.get(v, "title")), "Red");
  });
}

TEST_F(StageWebViewRunTest, ThePagesPanelsAreAnsweredAndThePageGoesOn) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, url("panels.html"));
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_EQ(panels.shown, (std::vector<std::string>{"alert:hello from the page",
                                                      "confirm:http://127.0.0.1:sure?",
                                                      "prompt:name?:nobody"}));
    EXPECT_EQ(api.text(api.get(v, "title")), "after false tester");
  });
}

TEST_F(StageWebViewRunTest, TheViewPortIsDrawnIntoABitmapOfItsSizeOrTwiceIt) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, url("red.html"));
    ASSERT_TRUE(waitFor("complete"));
    for (int32_t scale : {1, 2}) {
      ScriptValue bitmap =
          api.make(kClass_BitmapData, {intToValue(64 * scale), intToValue(48 * scale), kFalseValue,
                                       doubleToValue(api.core, double(0xff00ff00u))});
      api.call(v, "drawViewPortToBitmapData", {bitmap});
      auto* object = static_cast<BitmapDataObject*>(valueObject(bitmap));
      bitmap::BitmapSurface* surface = object->core()->surface();
      ASSERT_TRUE(surface->lock(nullptr));
      const std::string png = dir() + "/viewport-x" + std::to_string(scale) + ".png";
      writeArgbPng(png, surface);
      auto at = [&](int32_t x, int32_t y) { return surface->row32(y)[x] & 0xffffffu; };
      // The blue box covers the top-left quarter, the red page the rest.
      EXPECT_EQ(at(2 * scale, 2 * scale), 0x0000ffu) << png;
      EXPECT_EQ(at(60 * scale, 40 * scale), 0xff0000u) << png;
      EXPECT_EQ(at(40 * scale, 5 * scale), 0xff0000u) << png;
      surface->unlock(true);
    }
  });
}

TEST_F(StageWebViewRunTest, TheStagesFramesShowThePageOverTheViewPortAndFollowItsRepaints) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, url("red.html"));
    ASSERT_TRUE(waitFor("complete"));
    const SRECT at = w.stage->stageToView(SRECT{0, 64 * 20, 0, 48 * 20});
    ASSERT_GT(at.xmax - at.xmin, 8);
    ASSERT_GT(at.ymax - at.ymin, 8);
    StageSurface frame;
    auto compose = [&](const std::string& name) {
      frame.resize(std::max(at.xmax + 16, 120), std::max(at.ymax + 16, 90));
      frame.fill(0xff00ff00u);
      const bool drawn = host::drawStageWebViews(frame.pixels(), frame.width(), frame.height(),
                                                 [&](const SRECT& r) { return w.stage->stageToView(r); });
      std::string error;
      EXPECT_TRUE(frame.writePng(dir() + "/" + name + ".png", error)) << error;
      return drawn;
    };
    auto px = [&](int32_t x, int32_t y) { return frame.pixel(x, y) & 0xffffffu; };
    const int32_t fw = at.xmax - at.xmin, fh = at.ymax - at.ymin;
    ASSERT_TRUE(host::stageWebViewsShown());
    ASSERT_TRUE(compose("frame-red"));
    // The page's blue box at the port's top-left quarter, its red body below, the stage around it.
    EXPECT_EQ(px(at.xmin + fw / 8, at.ymin + fh / 8), 0x0000ffu) << dir();
    EXPECT_EQ(px(at.xmin + fw * 7 / 8, at.ymin + fh * 7 / 8), 0xff0000u) << dir();
    EXPECT_EQ(px(at.xmax + 4, at.ymin + fh / 2), 0x00ff00u) << "right of the port is the stage's";
    EXPECT_EQ(px(at.xmin + fw / 2, at.ymax + 4), 0x00ff00u) << "below the port is the stage's";
    // A new page repaints the view: the next frame shows it, not the old picture.
    heard.clear();
    api.call(v, "loadString", {api.s("<html><body style='margin:0;background:#ffff00'></body></html>"),
                               api.s("text/html")});
    ASSERT_TRUE(waitFor("complete"));
    ASSERT_TRUE(compose("frame-yellow"));
    EXPECT_EQ(px(at.xmin + fw / 8, at.ymin + fh / 8), 0xffff00u) << dir();
    EXPECT_EQ(px(at.xmax + 4, at.ymin + fh / 2), 0x00ff00u);
    // A stage shown twice as large lays the page out at the larger frame rather than stretching it: the
    // page's 32 x 24 box keeps its size in the view's pixels, the body fills the rest.
    heard.clear();
    load(api, v, url("red.html"));
    ASSERT_TRUE(waitFor("complete"));
    StageSurface big;
    big.resize(160, 120);
    big.fill(0xff00ff00u);
    auto twice = [&](const SRECT& r) {
      const SRECT s = w.stage->stageToView(r);
      return SRECT{s.xmin * 2, s.xmax * 2, s.ymin * 2, s.ymax * 2};
    };
    const SRECT at2 = twice(SRECT{0, 64 * 20, 0, 48 * 20});
    ASSERT_TRUE(webkit::pumpWebViewEventsUntil(
        [&] {
          host::drawStageWebViews(big.pixels(), big.width(), big.height(), twice);
          return (big.pixel(at2.xmin + 40, at2.ymin + 30) & 0xffffffu) == 0xff0000u;
        },
        kDeadlineMs));
    std::string error;
    EXPECT_TRUE(big.writePng(dir() + "/frame-twice.png", error)) << error;
    EXPECT_EQ(big.pixel(at2.xmin + 4, at2.ymin + 4) & 0xffffffu, 0x0000ffu);
    EXPECT_EQ(big.pixel(at2.xmin + 40, at2.ymin + 30) & 0xffffffu, 0xff0000u);
    EXPECT_EQ(big.pixel(at2.xmin + 100, at2.ymin + 80) & 0xffffffu, 0xff0000u);
    EXPECT_EQ(big.pixel(at2.xmin + 64 * 2 + 4, at2.ymin + 4) & 0xffffffu, 0x00ff00u);
    // Off the stage the frames show no page.
    api.set(v, "stage", kNullObjectValue);
    EXPECT_FALSE(host::stageWebViewsShown());
    EXPECT_FALSE(compose("frame-off"));
    EXPECT_EQ(px(at.xmin + fw / 8, at.ymin + fh / 8), 0x00ff00u);
  });
}

// A root content file that is an HTML page, opened by the headless host,
// plays in the movie that wraps it: its document class puts a web view as
// large as the stage over it, whose page the presented frames show.
TEST_F(StageWebViewRunTest, AnHtmlRootPageOpenedByTheHostShowsThePageOverTheStage) {
  const std::string file = dir() + "/root.html";
  writeFile(file, "<html><body style='margin:0;background:#0000ff'>"
                  "<div style='width:30px;height:20px;background:#ff0000'></div></body></html>");
  std::string log;
  {
    HostOptions o;
    o.bundle = file;
    o.headless = true;
    o.width = 120;
    o.height = 90;
    o.dataDir = dir() + "/root-data";
    AppController app(o, true, [&](const std::string& line) { log += line + "\n"; });
    ASSERT_TRUE(app.launch()) << log;
    app.tick();
    ASSERT_TRUE(host::stageWebViewsShown()) << log;
    auto px = [&](int32_t x, int32_t y) { return app.presented().pixel(x, y) & 0xffffffu; };
    EXPECT_TRUE(webkit::pumpWebViewEventsUntil(
        [&] {
          app.tick();
          return px(100, 70) == 0x0000ffu && px(5, 5) == 0xff0000u;
        },
        kDeadlineMs));
    std::string error;
    EXPECT_TRUE(app.presented().writePng(dir() + "/frame-root-page.png", error)) << error;
    // The page fills the stage: its red box at the top left, its blue body to every edge.
    EXPECT_EQ(app.presented().width(), 120);
    EXPECT_EQ(app.presented().height(), 90);
    EXPECT_EQ(px(5, 5), 0xff0000u) << dir();
    EXPECT_EQ(px(60, 45), 0x0000ffu);
    EXPECT_EQ(px(119, 89), 0x0000ffu);
    EXPECT_EQ(px(0, 89), 0x0000ffu);
    if (app.player() && app.player()->vmCore()) aotForgetCore(&qz_aot_htmlpage_record, app.player()->vmCore());
  }
  EXPECT_FALSE(host::stageWebViewsShown()) << "the page's view ends with the host";
  host::installStageWebViewFactory(&host);
}

TEST_F(StageWebViewRunTest, PressesAndKeysOverTheViewPortReachThePage) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    std::vector<std::string> focus;
    ScriptValue onFocus = api.listener([&](ScriptValue e) { focus.push_back(api.text(api.get(e, "type"))); });
    for (const char* type : {"focusIn", "focusOut"}) api.call(v, "addEventListener", {api.s(type), onFocus});
    heard.clear();
    api.call(v, "loadString",
             {api.s("<html><head><title>none</title></head><body style='margin:0'><script>"
                    "var log = []; function note(t) { log.push(t); document.title = log.join(' '); }"
                    "document.addEventListener('mousedown', function (e) { note('down ' + e.clientX + ',' + e.clientY); });"
                    "document.addEventListener('mouseup', function (e) { note('up'); });"
                    "document.addEventListener('keydown', function (e) { note('key ' + e.key); });"
                    "</script></body></html>"),
              api.s("text/html")});
    ASSERT_TRUE(waitFor("complete"));
    auto place = [&](const SRECT& r) { return w.stage->stageToView(r); };
    const SRECT at = place(SRECT{0, 64 * 20, 0, 48 * 20});
    const double sx = (at.xmax - at.xmin) / 64.0, sy = (at.ymax - at.ymin) / 48.0;
    auto titleIs = [&](const std::string& want) {
      return webkit::pumpWebViewEventsUntil([&] { return api.text(api.get(v, "title")) == want; }, kDeadlineMs);
    };
    // A press at the port's (10, 12) is the page's, in the page's own pixels, and gives the view the focus.
    ASSERT_TRUE(host::pointerToStageWebViews(0, at.xmin + 10 * sx, at.ymin + 12 * sy, place));
    EXPECT_TRUE(host::pointerToStageWebViews(2, at.xmin + 10 * sx, at.ymin + 12 * sy, place));
    ASSERT_TRUE(titleIs("down 10,12 up")) << api.text(api.get(v, "title"));
    EXPECT_EQ(focus, std::vector<std::string>{"focusIn"});
    // Keys go to the focused view: a letter by its usage and text, Return by its usage alone.
    EXPECT_TRUE(host::keyToStageWebViews(true, 4, "a"));
    EXPECT_TRUE(host::keyToStageWebViews(false, 4, "a"));
    EXPECT_TRUE(host::keyToStageWebViews(true, 40, ""));
    EXPECT_TRUE(host::keyToStageWebViews(false, 40, ""));
    ASSERT_TRUE(titleIs("down 10,12 up key a key Enter")) << api.text(api.get(v, "title"));
    // A press off the port is the stage's and takes the focus away: keys are the stage's again.
    EXPECT_FALSE(host::pointerToStageWebViews(0, at.xmax + 4, at.ymin + 4, place));
    EXPECT_FALSE(host::pointerToStageWebViews(2, at.xmax + 4, at.ymin + 4, place));
    EXPECT_EQ(focus, (std::vector<std::string>{"focusIn", "focusOut"}));
    EXPECT_FALSE(host::keyToStageWebViews(true, 5, "b"));
  });
}

TEST_F(StageWebViewRunTest, AnUntrustedCertificateShowsTheDialogAndRaisesTheError) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, site().tlsBase + "secure.html");
    ASSERT_TRUE(waitFor("error"));
    ASSERT_EQ(panels.shown.size(), 1u);
    EXPECT_EQ(panels.shown[0].substr(0, 37), "dialog:Cannot Verify Server Identity:");
    EXPECT_NE(panels.shown[0].find("\"127.0.0.1\""), std::string::npos) << panels.shown[0];
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().substr(0, 10), "error 3228") << heard.back();
    EXPECT_NE(heard.back().find("not trusted"), std::string::npos) << heard.back();
    // The error came once a connection of the controller's own to the server had read its certificate.
    const webkit::ServerProbe* probe = controllerOf(v)->certificateProbe();
    ASSERT_NE(probe, nullptr);
    EXPECT_FALSE(probe->running());
    EXPECT_EQ(probe->certificateSha256(), site().certificateSha256);
    // "Continue" trusts the host: the retried page loads.
    ASSERT_NE(panels.dialogFrom, nullptr);
    panels.dialogFrom->alertViewClickedButtonAtIndex(1);
    load(api, v, site().tlsBase + "secure.html");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(heard.back(), "complete");
    EXPECT_EQ(api.text(api.get(v, "title")), "Secure");
  });
}

TEST_F(StageWebViewRunTest, HostileAndMalformedURLsAreRefusedWithAClearError) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    struct Row {
      const char* url;
      const char* expect;
    };
    const Row rows[] = {
        {"tel:5550100", "error 3229 The protocol is not supported.: tel:5550100"},
        {"sms:5550100", "error 3229 The protocol is not supported.: sms:5550100"},
        {"app-storage:/secret.txt", "error 3229 The protocol is not supported.: app-storage:/secret.txt"},
        {"ftp://127.0.0.1/x", "error 3229 The protocol is not supported.: ftp://127.0.0.1/x"},
        {"no scheme at all", "error 3229 The protocol is not supported.: no scheme at all"},
        {"", "error 3229 The protocol is not supported.: "},
    };
    for (const Row& r : rows) {
      load(api, v, r.url);
      EXPECT_EQ(heard, (std::vector<std::string>{r.expect})) << r.url;
    }
    // A page's own link to a scheme the view does not take is refused the same way.
    load(api, v, url("index.html"));
    ASSERT_TRUE(waitFor("complete"));
    heard.clear();
    api.call(v, "loadURL", {api.s("javascript:document.getElementById('tel').click()")});
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(heard, (std::vector<std::string>{"error 3229 The protocol is not supported.: tel:5550100"}));
    EXPECT_EQ(api.text(api.get(v, "location")), url("index.html")) << "the page stays";
    EXPECT_EQ(api.text(api.get(v, "title")), "") << "a failed load has no title";
    // A path with spaces loads once escaped.
    load(api, v, url("with space.html"));
    ASSERT_TRUE(waitFor("complete"));
    EXPECT_EQ(api.text(api.get(v, "title")), "Spaced");
  });
}

// The probe is a connection of its own to the server: it reads the certificate
// openssl serves, refuses it when its owner takes the trouble, and takes it
// only while the view trusts that certificate for the host.
TEST_F(StageWebViewRunTest, TheCertificateProbeReadsTheServersCertificateOnAConnectionOfItsOwn) {
  PlainPageDelegate page;
  std::unique_ptr<webkit::WebKitView> view = webkit::WebKitView::create(&page, true, "");
  ASSERT_NE(view, nullptr);
  auto probe = [&](const std::string& target, bool takes) {
    ProbeLog log;
    log.takes = takes;
    std::unique_ptr<webkit::ServerProbe> p = view->probeServer(target, &log);
    EXPECT_TRUE(p && p->running()) << target;
    if (!p) return std::make_pair(std::vector<std::string>{}, std::string());
    EXPECT_TRUE(log.heard.empty()) << "nothing is told before the event loop runs";
    EXPECT_TRUE(webkit::pumpWebViewEventsUntil([&] { return log.ended(); }, kDeadlineMs)) << target;
    EXPECT_FALSE(p->running());
    if (takes && target == secure()) {
      EXPECT_EQ(p->certificateSha256(), site().certificateSha256);
      EXPECT_NE(p->certificatePem().find("-----BEGIN CERTIFICATE-----"), std::string::npos);
      EXPECT_EQ(p->certificateTrouble(), "its issuer is not trusted");
    }
    return std::make_pair(log.heard, p->certificateSha256());
  };
  const std::vector<std::string> refused{"asked 127.0.0.1", "failed -1202"};
  const std::vector<std::string> answered{"asked 127.0.0.1", "response"};
  EXPECT_EQ(probe(secure(), true).first, refused) << "the owner takes the trouble";
  EXPECT_EQ(probe(secure(), false).first, refused) << "the view trusts nothing yet";
  // The view learns the certificate its page's load refused; trusted, the default handling takes it.
  view->setSize(64, 48);
  view->loadUrl(secure());
  ASSERT_TRUE(webkit::pumpWebViewEventsUntil([&] { return page.failed > 0; }, kDeadlineMs));
  view->trustHost("127.0.0.1");
  EXPECT_EQ(probe(secure(), false).first, answered);
  EXPECT_EQ(probe(secure(), true).first, refused) << "the owner's own answer refuses still";
  view->forgetTrustedHosts();
  EXPECT_EQ(probe(secure(), false).first, refused) << "no longer trusted";
  // Without TLS nothing is asked and no certificate read; a closed port fails to connect.
  EXPECT_EQ(probe(url("index.html"), true), std::make_pair(std::vector<std::string>{"response"}, std::string()));
  const int32_t port = closedPort();
  ASSERT_GT(port, 0);
  EXPECT_EQ(probe("http://127.0.0.1:" + std::to_string(port) + "/", true).first,
            std::vector<std::string>{"failed -1004"});
  // A cancelled probe tells nothing, though the server answers it.
  ProbeLog cancelled;
  cancelled.takes = false;
  view->trustHost("127.0.0.1");
  std::unique_ptr<webkit::ServerProbe> gone = view->probeServer(url("index.html"), &cancelled);
  ASSERT_NE(gone, nullptr);
  gone->cancel();
  EXPECT_FALSE(gone->running());
  EXPECT_EQ(probe(url("page2.html"), true).first, std::vector<std::string>{"response"});
  EXPECT_EQ(cancelled.heard, std::vector<std::string>{});
  // URLs that name no server start none.
  ProbeLog none;
  for (const char* target : {"", "no scheme", "about:blank"})
    EXPECT_EQ(view->probeServer(target, &none), nullptr) << target;
}

// "Continue" pressed as the dialog shows, before the page's load has failed:
// the probe's connection finds the host trusted and the server answers it,
// which ends the trouble without an error; the retried page loads.
TEST_F(StageWebViewRunTest, AHostTrustedBeforeTheProbeEndsRaisesNoError) {
  panels.pressAtOnce = 1;
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, secure());
    host::CTStageWebViewController* controller = controllerOf(v);
    ASSERT_TRUE(webkit::pumpWebViewEventsUntil(
        [&] { return controller->certificateProbe() && !controller->certificateProbe()->running(); }, kDeadlineMs));
    EXPECT_EQ(controller->certificateProbe()->certificateSha256(), site().certificateSha256);
    EXPECT_FALSE(controller->processingInvalidCertificate());
    for (const std::string& h : heard) EXPECT_NE(h.compare(0, 5, "error"), 0) << h;
    EXPECT_EQ(panels.shown.size(), 1u);
    load(api, v, secure());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(heard.back(), "complete");
    EXPECT_EQ(api.text(api.get(v, "title")), "Secure");
  });
}

// The trusted list is cleared whenever a navigation is decided with no load
// in flight (the retry's own decision among them); the next load the view
// starts refuses the host's certificate again, with the dialog.
TEST_F(StageWebViewRunTest, ATrustedHostIsAskedAboutAgainOnceTheTrustedListIsCleared) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, secure());
    ASSERT_TRUE(waitFor("error")) << ::testing::PrintToString(heard) << ::testing::PrintToString(panels.shown);
    ASSERT_EQ(panels.shown.size(), 1u);
    panels.dialogFrom->alertViewClickedButtonAtIndex(1);
    load(api, v, secure());
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(heard.back(), "complete");
    EXPECT_FALSE(controllerOf(v)->isHostTrusted("127.0.0.1"));
    // The page's own link to another page of the server still goes. (All of one site: a page of another site
    // before the refused one has the engine move the load to a new page process, which now and then ends it
    // cancelled, with no certificate trouble.)
    load(api, v, "javascript:location.href = 'index.html'");
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(heard.back(), "complete") << ::testing::PrintToString(heard);
    load(api, v, secure());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(heard.back().substr(0, 10), "error 3228") << ::testing::PrintToString(heard);
    ASSERT_EQ(panels.shown.size(), 2u) << "the dialog asks again";
    EXPECT_EQ(panels.shown[1], panels.shown[0]);
    // The view's history went with it to the session that forgot the trust.
    EXPECT_TRUE(valueToBoolean(api.get(v, "isHistoryBackEnabled")));
  });
}

// What one view's user chose to trust is that view's only.
TEST_F(StageWebViewRunTest, AHostTrustedInOneViewIsAskedAboutInTheNext) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, secure());
    ASSERT_TRUE(waitFor("error"));
    ASSERT_NE(panels.dialogFrom, nullptr);
    panels.dialogFrom->alertViewClickedButtonAtIndex(1);
    load(api, v, secure());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(heard.back(), "complete");
  });
  panels.shown.clear();
  withView([&](test::ApiCalls& api, ScriptValue v) {
    load(api, v, secure());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(heard.back().substr(0, 10), "error 3228") << heard.back();
    EXPECT_EQ(panels.shown.size(), 1u);
  });
}

// A string's page has its place in the history; going back or forward to it,
// or reloading it, loads its text again under its base URL, which nobody
// hears of. An XHTML string keeps its type each time: its script reads the
// type its document has, and its empty elements close as XML's do.
TEST_F(StageWebViewRunTest, GoingBackOrForwardToAStringsPageLoadsItsTextAgain) {
  struct Row {
    const char* mimeType;
    const char* page;
    const char* title;
  };
  const Row rows[] = {
      {"text/html", "<html><head><title>From a string</title></head><body>s</body></html>", "From a string"},
      {"application/xhtml+xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
       "<title>x</title></head><body><div id='a'/><div id='b'/><script>document.title = document.contentType + "
       "' ' + document.getElementById('b').parentNode.nodeName;</script></body></html>",
       "application/xhtml+xml body"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mimeType);
    withView([&](test::ApiCalls& api, ScriptValue v) {
      const char* page = row.page;
      auto quietly = [&](const char* step) {
        for (const std::string& h : heard) {
          EXPECT_EQ(h.find("loadstring.invalid"), std::string::npos) << step << ": " << h;
          EXPECT_NE(h.compare(0, 16, "locationChanging"), 0) << step << ": " << h;
          EXPECT_NE(h.compare(0, 5, "error"), 0) << step << ": " << h;
        }
      };
      load(api, v, url("index.html"));
      ASSERT_TRUE(waitFor("complete"));
      heard.clear();
      api.call(v, "loadString", {api.s(page), api.s(row.mimeType)});
      ASSERT_TRUE(waitFor("complete"));
      EXPECT_EQ(api.text(api.get(v, "location")), page);
      EXPECT_EQ(api.text(api.get(v, "title")), row.title);
      quietly("loadString");
      ASSERT_TRUE(valueToBoolean(api.get(v, "isHistoryBackEnabled")));
      // From the string's page back.
      heard.clear();
      api.call(v, "historyBack");
      ASSERT_TRUE(waitFor("complete"));
      EXPECT_EQ(api.text(api.get(v, "location")), url("index.html"));
      EXPECT_EQ(api.text(api.get(v, "title")), "Index");
      ASSERT_TRUE(valueToBoolean(api.get(v, "isHistoryForwardEnabled")));
      // Forward to it.
      heard.clear();
      api.call(v, "historyForward");
      ASSERT_TRUE(waitFor("complete"));
      EXPECT_EQ(api.text(api.get(v, "location")), page);
      EXPECT_EQ(api.text(api.get(v, "title")), row.title);
      quietly("historyForward");
      // Reloading it does the same.
      heard.clear();
      api.call(v, "reload");
      ASSERT_TRUE(waitFor("complete"));
      EXPECT_EQ(api.text(api.get(v, "location")), page);
      EXPECT_EQ(api.text(api.get(v, "title")), row.title);
      quietly("reload");
      // The page's own way back, and forward again to the string's page.
      heard.clear();
      api.call(v, "loadURL", {api.s("javascript:history.back()")});
      ASSERT_TRUE(waitFor("complete"));
      EXPECT_EQ(api.text(api.get(v, "title")), "Index");
      heard.clear();
      api.call(v, "loadURL", {api.s("javascript:history.forward()")});
      ASSERT_TRUE(waitFor("complete"));
      EXPECT_EQ(api.text(api.get(v, "location")), page);
      EXPECT_EQ(api.text(api.get(v, "title")), row.title);
      quietly("history.forward()");
    });
  }
}

// An XHTML string's page is served under a form of its base URL of the view's
// own, which nobody hears of: a link of the page to another page of the base
// URL's made-up host asks under the base URL and fails as an unknown host.
TEST_F(StageWebViewRunTest, AnXhtmlStringsLinkToItsBaseURLsHostAsksUnderItAndFails) {
  withView([&](test::ApiCalls& api, ScriptValue v) {
    const char* page =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>x</title></head><body>"
        "<a id=\"rel\" href=\"page2.html\">two</a></body></html>";
    heard.clear();
    api.call(v, "loadString", {api.s(page), api.s("application/xhtml+xml")});
    ASSERT_TRUE(waitFor("complete"));
    heard.clear();
    api.call(v, "loadURL", {api.s("javascript:document.getElementById('rel').click()")});
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard[0].compare(0, 24, "locationChanging http://"), 0) << heard[0];
    EXPECT_NE(heard[0].find("loadstring.invalid/page2.html"), std::string::npos) << heard[0];
    EXPECT_EQ(heard[1], "error 3228 The host was not found.");
    for (const std::string& h : heard) EXPECT_EQ(h.find("qz-string"), std::string::npos) << h;
    EXPECT_EQ(api.text(api.get(v, "location")), page) << "the page stays";
  });
}

}  // namespace
}  // namespace qz
