// Movies of the older script layer loaded into levels and clips by a
// MovieClipLoader, from files and from the python HTTP server, on a real
// player's main stage: what the loader's listeners hear (native listener
// functions record it), what the level or the clip shows afterwards, and
// the frames drawn.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "net/http/HttpFixture.h"
#include "net/loading/LegacyMovieLoads.h"
#include "player/PlayerHooks.h"
#include "player/PlayerNavigation.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyLoads.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyXml.h"
#include "player/legacy/LegacyXmlParseNatives.h"
#include "render/driver/DisplayContext.h"
#include "security/SecurityContext.h"
#include "support/player/TestPlayer.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using legacy::LegacyObject;
using legacy::LegacyRuntime;
using legacy::LegacyValue;
using swf::Matrix;
using swf::Shape;

constexpr int32_t kW = 100, kH = 80;

// The root: a white frame holding the clip "outer" (sprite 2, an empty
// frame) at (30, 40).
std::vector<uint8_t> rootMovie() {
  test::SwfBuilder swf(8, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.setBackgroundColor({255, 255, 255});
  swf::TagStream outer;
  outer.showFrame();
  swf.tags.defineSprite(2, 1, outer);
  swf.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = Matrix::translate(600, 800), .name = "outer"});
  swf.tags.showFrame();
  return swf.bytes();
}

// A movie to load: a 20 x 10 box of `rgb` at (5, 5) inside the clip "box";
// compressed when asked (the stream inflates it as it comes).
std::vector<uint8_t> childMovie(swf::Rgba rgb, bool compressed = false, uint8_t version = 8) {
  test::SwfBuilder swf(version, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 200, rgb), 1);
  swf::TagStream box;
  box.placeObject2({.depth = 1, .characterId = 1});
  box.showFrame();
  swf.tags.defineSprite(2, 1, box);
  swf.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = Matrix::translate(100, 100), .name = "box"});
  swf.tags.showFrame();
  swf.tags.end();
  return swf.file.write(swf.tags, compressed ? swf::Compression::Zlib : swf::Compression::None);
}

// The length of the first DefineSprite's tags in an uncompressed file, as
// the file's own tag headers give it.
int32_t spriteTagsLength(const std::vector<uint8_t>& fws) {
  const size_t rectBits = 5 + 4 * size_t(fws[8] >> 3);
  size_t at = 8 + (rectBits + 7) / 8 + 4;
  while (at + 2 <= fws.size()) {
    const uint32_t word = uint32_t(fws[at]) | uint32_t(fws[at + 1]) << 8;
    uint32_t length = word & 0x3F;
    at += 2;
    if (length == 0x3F) {
      length = uint32_t(fws[at]) | uint32_t(fws[at + 1]) << 8 | uint32_t(fws[at + 2]) << 16 | uint32_t(fws[at + 3]) << 24;
      at += 4;
    }
    if ((word >> 6) == 39) return int32_t(length) - 4;
    at += length;
  }
  return -1;
}

// What the listener functions heard, one line per event: the event, the
// target clip's path, then the other arguments.
std::vector<std::string> gHeard;
const char* const kEvents[] = {"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit", "onLoadError"};

void listenerFunction(legacy::LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  std::string line = kEvents[call->index];
  for (int32_t i = 0; i < call->argc; ++i) {
    SwfContent* clip = i == 0 ? rt.clipOfValue(call->args[0]) : nullptr;
    line += " " + (clip ? rt.targetPathText(clip, '/') : rt.toText(call->args[i]));
  }
  gHeard.push_back(line);
}

// A player whose main stage plays the root movie; a MovieClipLoader with a
// listener of native functions, both kept on the global object.
struct LoadWorld {
  explicit LoadWorld(const std::string& rootUrl = "file:///movies/root.swf", std::vector<uint8_t> root = rootMovie())
      : image(std::move(root)), pixels(size_t(kW) * kH, 0), link(&world.player()) {
    gHeard.clear();
    stage = std::make_unique<MainStage>(world.player().collector(), &link,
                                        std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), kW, kH, kW}));
    EXPECT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), kW, kH, rootUrl));
    world.player().addStage(stage.get());
    world.player().addMovie(stage.get());
    world.start();
    rt = world.player().legacyRuntime();
    net::installMovieClipLoaderClass(*rt);
    LegacyObject* global = rt->global();
    LegacyValue cls = legacy::kLegacyUndefined;
    EXPECT_TRUE(rt->getMemberByCString(global, "MovieClipLoader", &cls));
    loader = rt->newObject();
    rt->linkToGlobalClass(loader, "MovieClipLoader");
    rt->callFunction(cls, rt->fromObject(loader), nullptr, 0, true);
    global->setMemberByCString("mcl", rt->fromObject(loader));
    LegacyObject* listener = rt->newObject();
    for (uint32_t i = 0; i < 5; ++i) {
      LegacyObject* f = rt->newObject();
      f->setNativeFunction(&listenerFunction);
      f->setNativeData(reinterpret_cast<void*>(uintptr_t(i)));
      listener->setMemberByCString(kEvents[i], rt->fromObject(f));
    }
    global->setMemberByCString("listener", rt->fromObject(listener));
    // A new loader is its own first listener.
    LegacyValue list = legacy::kLegacyUndefined;
    EXPECT_TRUE(rt->getMemberByCString(loader, "_listeners", &list));
    LegacyValue first = legacy::kLegacyUndefined;
    EXPECT_TRUE(rt->objectOfValue(list)->getElement(0, &first));
    EXPECT_EQ(rt->objectOfValue(first), loader);
    rt->objectOfValue(list)->appendElement(rt->fromObject(listener));
  }
  ~LoadWorld() {
    world.player().removeMovie(stage.get());
    world.player().removeStage(stage.get());
    stage.reset();
  }
  // Calls the loader's method `name` as root content.
  LegacyValue call(const char* name, std::vector<LegacyValue> args) {
    LegacyRuntime::ContextScope scope(*rt, world.player().securityRegistry().rootContext());
    return rt->callMethod(rt->fromObject(loader), name, args.data(), int32_t(args.size()));
  }
  LegacyValue loadClip(const std::string& url, LegacyValue target) { return call("loadClip", {rt->string(url), target}); }
  // Frames until a listener heard `word` (or a guard of 30 s of wall time).
  bool until(const std::string& word) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& line : gHeard) {
        if (line.compare(0, word.size(), word) == 0) return true;
      }
      world.run(1, 100);
      std::this_thread::yield();
    }
    return false;
  }
  // Frames until every stream ended (a guard of 30 s of wall time), and two more.
  void untilStreamsEnd() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (PlayerAsyncRegistry::instance().count() > 0 && std::chrono::steady_clock::now() < deadline) {
      world.run(1, 100);
      PlayerAsyncRegistry::instance().reapFinished(nullptr);
      std::this_thread::yield();
    }
    world.run(2, 100);
  }
  // How many events began with `word`.
  static int count(const std::string& word) {
    int n = 0;
    for (const std::string& line : gHeard) n += line.rfind(word, 0) == 0;
    return n;
  }
  // The events heard, progress reports folded into one word.
  std::string heard() const {
    std::string all;
    for (const std::string& line : gHeard) {
      if (line.rfind("onLoadProgress", 0) == 0 && all.size() >= 14 &&
          all.compare(all.size() - 14, 14, "onLoadProgress") == 0) {
        continue;
      }
      std::string word = line.rfind("onLoadProgress", 0) == 0 ? "onLoadProgress" : line;
      all += (all.empty() ? "" : " | ") + word;
    }
    return all;
  }
  LegacyObject* member(LegacyObject* o, const char* name) {
    LegacyValue v = legacy::kLegacyUndefined;
    return rt->getMemberByCString(o, name, &v) ? rt->objectOfValue(v) : nullptr;
  }
  std::string text(LegacyObject* o, const char* name) {
    LegacyValue v = legacy::kLegacyUndefined;
    return rt->getMemberByCString(o, name, &v) ? rt->toText(v) : "(none)";
  }
  LegacyObject* rootObject() { return rt->movieObject(stage->rootTimeline()); }
  uint32_t pixel(int x, int y) const { return pixels[size_t(y) * kW + size_t(x)] & 0xFFFFFFu; }

  test::PlayerWorld world;
  std::vector<uint8_t> image;
  std::vector<uint32_t> pixels;
  PlayerSwfLink link;
  std::unique_ptr<MainStage> stage;
  LegacyRuntime* rt = nullptr;
  LegacyObject* loader = nullptr;
};

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = testing::TempDir() + "legacy_load_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// A compressed movie from a file goes to level 1 above the root: the
// listeners hear each step in order, "_level1" names it, its clips have
// level paths, and the next frame draws its box over the root's white.
TEST(LegacyMovieLoadTest, AMovieFromAFileLoadsIntoALevelAboveTheRoot) {
  LoadWorld w;
  const std::vector<uint8_t> child = childMovie({0, 0, 255}, true);
  const std::string url = "file://" + writeFile("level.swf", child);
  EXPECT_EQ(w.loadClip(url, legacy::legacyIntegerWord(1)), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  EXPECT_EQ(w.heard(), "onLoadStart _level1 | onLoadProgress | onLoadComplete _level1 0 | onLoadInit _level1");
  // The last progress report: the whole uncompressed image.
  const uint32_t length = uint32_t(childMovie({0, 0, 255}).size());
  std::string last;
  for (const std::string& line : gHeard)
    if (line.rfind("onLoadProgress", 0) == 0) last = line;
  EXPECT_EQ(last, "onLoadProgress _level1 " + std::to_string(length) + " " + std::to_string(length));
  LegacyObject* level = w.member(w.rootObject(), "_level1");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(w.text(level, "_url"), url);
  LegacyObject* box = w.member(level, "box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(w.text(box, "_target"), "_level1/box");
  EXPECT_EQ(w.member(box, "_root"), level);
  EXPECT_EQ(w.member(level, "_level0"), w.rootObject());
  // getProgress reads the level's movie; of a clip inside it, the clip's
  // character: the tags of the file's DefineSprite after its id and count.
  auto progress = [&](LegacyValue target) {
    LegacyObject* o = w.rt->objectOfValue(w.call("getProgress", {target}));
    return o ? w.text(o, "bytesLoaded") + "/" + w.text(o, "bytesTotal") : std::string("none");
  };
  EXPECT_EQ(progress(legacy::legacyIntegerWord(1)), std::to_string(length) + "/" + std::to_string(length));
  const std::string sprite = std::to_string(spriteTagsLength(childMovie({0, 0, 255})));
  EXPECT_EQ(progress(w.rt->string("_level1/box")), sprite + "/" + sprite);
  EXPECT_EQ(progress(legacy::legacyIntegerWord(7)), "none");
  // The level runs as content of its own URL.
  SecurityContext* context = w.stage->legacyClips()->securityContextOf(w.stage->levelMovie(1));
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->url(), url);
  w.world.run(1, 100);
  EXPECT_EQ(w.pixel(10, 10), 0x0000FFu) << "the level's box";
  EXPECT_EQ(w.pixel(50, 50), 0xFFFFFFu) << "the root's background";
  // A path into the level names the clip there, not the level.
  gHeard.clear();
  const std::string inner = "file://" + writeFile("inner.swf", childMovie({0, 255, 0}));
  EXPECT_EQ(w.loadClip(inner, w.rt->string("_level1/box")), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  EXPECT_EQ(w.heard(),
            "onLoadStart _level1/box | onLoadProgress | onLoadComplete _level1/box 0 | onLoadInit _level1/box");
  EXPECT_EQ(w.text(w.member(w.rootObject(), "_level1"), "_url"), url);
  EXPECT_EQ(w.text(w.member(w.member(w.rootObject(), "_level1"), "box"), "_url"), inner);
}

// A 20 x 10 picture made by netpbm ("png" or "jpeg"): of one colour, or
// with its right half green when `split`.
std::vector<uint8_t> picture(const char* kind, int r, int g, int b, bool split = false) {
  const std::string base = testing::TempDir() + "legacy_picture_" + std::to_string(getpid()) + "_" + kind;
  {
    std::ofstream ppm(base + ".ppm", std::ios::binary);
    ppm << "P6\n20 10\n255\n";
    for (int i = 0; i < 200; ++i) {
      if (split && i % 20 >= 10)
        ppm << char(0) << char(255) << char(0);
      else
        ppm << char(r) << char(g) << char(b);
    }
  }
  const std::string tool = std::string(kind) == "png" ? "pnmtopng" : "cjpeg -quality 100";
  EXPECT_EQ(std::system((tool + " '" + base + ".ppm' > '" + base + ".out' 2>/dev/null").c_str()), 0) << tool;
  std::ifstream in(base + ".out", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A picture loaded by the older script layer becomes a movie of that layer
// (before, an ActionScript 3 movie placing a bitmap): a clip holding a
// shape filled with the picture, which the level or the clip's place shows
// and content scripts as any clip ("_width" in pixels).
TEST(LegacyMovieLoadTest, APictureLoadsAsAClipOfTheOlderLayer) {
  LoadWorld w;
  const std::string png = "file://" + writeFile("red.png", picture("png", 255, 0, 0, true));
  EXPECT_EQ(w.loadClip(png, legacy::legacyIntegerWord(1)), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  EXPECT_EQ(w.heard(), "onLoadStart _level1 | onLoadProgress | onLoadComplete _level1 0 | onLoadInit _level1");
  SwfContent* movie = w.stage->levelMovie(1);
  ASSERT_NE(movie, nullptr);
  EXPECT_FALSE(movie->usesActionScript3());
  LegacyObject* level = w.member(w.rootObject(), "_level1");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(w.text(level, "_url"), png);
  EXPECT_EQ(w.text(level, "_width"), "20");
  EXPECT_EQ(w.text(level, "_height"), "10");
  const std::string jpeg = "file://" + writeFile("blue.jpg", picture("jpeg", 0, 0, 255));
  gHeard.clear();
  EXPECT_EQ(w.loadClip(jpeg, w.rt->string("outer")), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  LegacyObject* outer = w.member(w.rootObject(), "outer");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(w.text(outer, "_url"), jpeg);
  EXPECT_EQ(w.text(outer, "_width"), "20");
  EXPECT_EQ(w.text(outer, "_x"), "30");
  w.world.run(1, 100);
  EXPECT_EQ(w.pixel(2, 2), 0xFF0000u) << "the level's picture";
  EXPECT_EQ(w.pixel(9, 9), 0xFF0000u) << "the level's picture";
  EXPECT_EQ(w.pixel(10, 0), 0x00FF00u) << "the level's picture, its right half";
  EXPECT_EQ(w.pixel(19, 9), 0x00FF00u) << "the level's picture, its right half";
  EXPECT_EQ(w.pixel(20, 5), 0xFFFFFFu) << "beside the level's picture";
  const uint32_t blue = w.pixel(40, 45);
  EXPECT_LE(blue >> 16, 8u) << std::hex << blue;
  EXPECT_GE(blue & 0xFF, 247u) << std::hex << blue << " the clip's picture";
  EXPECT_EQ(w.pixel(60, 70), 0xFFFFFFu) << "the root's background";
}

// A debugger, when one is installed, hears of a loaded movie once its load
// completed and again when it went.
TEST(LegacyMovieLoadTest, AnInstalledDebuggerHearsOfALoadedMoviesLife) {
  struct Debugger final : net::LoadedMovieDebugger {
    void movieLoaded(const void* movie) override { heard.push_back({"loaded", movie}); }
    void movieGone(const void* movie) override { heard.push_back({"gone", movie}); }
    std::vector<std::pair<std::string, const void*>> heard;
  } debugger;
  net::LoadedMovieDebugger::install(&debugger);
  const void* movie = nullptr;
  {
    LoadWorld w;
    const std::string url = "file://" + writeFile("debugged.swf", childMovie({0, 0, 255}));
    EXPECT_EQ(w.loadClip(url, legacy::legacyIntegerWord(1)), legacy::kLegacyTrue);
    ASSERT_TRUE(w.until("onLoadInit"));
    movie = w.stage->levelMovie(1);
    ASSERT_EQ(debugger.heard.size(), 1u);
    EXPECT_EQ(debugger.heard[0].first, "loaded");
    EXPECT_EQ(debugger.heard[0].second, movie);
  }
  net::LoadedMovieDebugger::install(nullptr);
  ASSERT_EQ(debugger.heard.size(), 2u);
  EXPECT_EQ(debugger.heard[1].first, "gone");
  EXPECT_EQ(debugger.heard[1].second, movie);
}

// Level 0 is the root movie: a movie loaded there takes the root's place
// (what the root showed leaves), "_level0" and "_root" name it from then on.
TEST(LegacyMovieLoadTest, AMovieLoadedIntoLevel0ReplacesTheRootsContent) {
  LoadWorld w;
  const std::string url = "file://" + writeFile("root2.swf", childMovie({0, 0, 255}));
  SwfContent* before = w.stage->rootTimeline();
  EXPECT_EQ(w.loadClip(url, w.rt->string("_level0")), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  EXPECT_EQ(w.heard(), "onLoadStart / | onLoadProgress | onLoadComplete / 0 | onLoadInit /");
  EXPECT_NE(w.stage->rootTimeline(), before);
  LegacyObject* root = w.rootObject();
  EXPECT_EQ(w.text(root, "_url"), url);
  EXPECT_EQ(w.member(root, "outer"), nullptr);
  LegacyObject* box = w.member(root, "box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(w.text(box, "_target"), "/box");
  EXPECT_EQ(w.member(box, "_root"), root);
  EXPECT_EQ(w.member(box, "_level0"), root);
  w.world.run(1, 100);
  EXPECT_EQ(w.pixel(10, 10), 0x0000FFu);
  EXPECT_EQ(w.pixel(50, 50), 0xFFFFFFu);
}

// Over HTTP into the clip "outer": the loaded movie takes the clip's place
// under its name and position, and the clip's path now names it.
TEST(LegacyMovieLoadTest, AMovieOverHttpTakesTheClipsPlace) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> child = childMovie({255, 0, 0});
  server.setFile("clip.swf", child);
  LoadWorld w(server.url("/root.swf"));
  const std::string url = server.url("/file/clip.swf");
  EXPECT_EQ(w.loadClip(url, w.rt->string("outer")), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  EXPECT_EQ(w.heard(), "onLoadStart /outer | onLoadProgress | onLoadComplete /outer 200 | onLoadInit /outer");
  LegacyObject* outer = w.member(w.rootObject(), "outer");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(w.text(outer, "_url"), url);
  EXPECT_EQ(w.text(outer, "_x"), "30");
  EXPECT_EQ(w.text(outer, "_y"), "40");
  EXPECT_EQ(w.text(w.member(outer, "box"), "_target"), "/outer/box");
  w.world.run(1, 100);
  // The box at (5, 5) of the clip at (30, 40).
  EXPECT_EQ(w.pixel(40, 50), 0xFF0000u);
  EXPECT_EQ(w.pixel(10, 10), 0xFFFFFFu);
}

// The variables of a movie's query are the loaded movie's own, decoded by
// its version's rules.
TEST(LegacyMovieLoadTest, AMoviesQueryGivesItsVariables) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  server.setFile("query.swf", childMovie({255, 0, 0}));
  LoadWorld w(server.url("/root.swf"));
  const std::string url = server.url("/file/query.swf?a=1&b=two+words&c=%C3%A9#frag=x");
  EXPECT_EQ(w.loadClip(url, legacy::legacyIntegerWord(1)), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  LegacyObject* level = w.member(w.rootObject(), "_level1");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(w.text(level, "a"), "1");
  EXPECT_EQ(w.text(level, "b"), "two words");
  EXPECT_EQ(w.text(level, "c"), "\xC3\xA9");
  EXPECT_EQ(w.text(level, "frag"), "(none)");
}

// A movie of another host runs in that host's context: its clips, on a
// level or in a clip's place, are out of the loading content's reach
// (no allowDomain here) and within their own content's.
TEST(LegacyMovieLoadTest, AMovieOfAnotherHostIsOutOfTheLoadersReach) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> child = childMovie({255, 0, 0});
  server.setFile("clip.swf", child);
  LoadWorld w(server.url("/root.swf"));
  const std::string there = "http://localhost:" + std::to_string(server.port()) + "/file/clip.swf";
  EXPECT_EQ(w.loadClip(there, legacy::legacyIntegerWord(1)), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  gHeard.clear();
  EXPECT_EQ(w.loadClip(there, w.rt->string("outer")), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  SecurityContext* root = w.world.player().securityRegistry().rootContext();
  SecurityContext* level = w.stage->legacyClips()->securityContextOf(w.stage->levelMovie(1));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->url(), there);
  LegacyObject* levelObject = w.rt->movieObject(w.stage->levelMovie(1));
  LegacyObject* outer = w.rt->objectFromTargetPath(w.rootObject(), "/outer",
                                                   LegacyRuntime::kPathClipsOnly | LegacyRuntime::kPathNoAccessCheck);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(w.text(outer, "_url"), there);
  // Whether `as` reaches the level's box, the loaded clip's box, and the
  // loaded clip as the root's child.
  auto reach = [&](SecurityContext* as) {
    LegacyRuntime::ContextScope scope(*w.rt, as);
    return std::string(w.member(levelObject, "box") ? "level" : "-") + (w.member(outer, "box") ? " clip" : " -") +
           (w.member(w.rootObject(), "outer") ? " child" : " -");
  };
  EXPECT_EQ(reach(root), "- - -");
  EXPECT_EQ(reach(level), "level clip -");
}

// A load redirected to another host is known by the URL that answered,
// with the query it asked with in place of that URL's own, and runs as that
// host's content; the onLoadStart comes once that URL passed.
TEST(LegacyMovieLoadTest, ARedirectedMovieIsKnownByTheUrlThatAnswered) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> child = childMovie({255, 0, 0});
  server.setFile("clip.swf", child);
  LoadWorld w(server.url("/root.swf"));
  const std::string there = "http://localhost:" + std::to_string(server.port()) + "/file/clip.swf";
  const std::string query = "?to=" + there + "%3Fw%3D2&v=1";
  EXPECT_EQ(w.loadClip(server.url("/redirect/302" + query), legacy::legacyIntegerWord(1)), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  EXPECT_EQ(w.heard(), "onLoadStart _level1 | onLoadProgress | onLoadComplete _level1 200 | onLoadInit _level1");
  SecurityContext* level = w.stage->legacyClips()->securityContextOf(w.stage->levelMovie(1));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->url(), there + query);
  LegacyRuntime::ContextScope scope(*w.rt, level);
  EXPECT_EQ(w.text(w.member(w.rootObject(), "_level1"), "_url"), there + query);
}

// A load into a clip is made for the clip's content when that content is
// of the caller's domain: here a SWF 7 movie of the root's host on level 1,
// whose context (another version's) asks for the movie loaded into its box
// and is named as the Referer.
TEST(LegacyMovieLoadTest, ALoadIntoAClipOfTheCallersDomainIsMadeForThatClipsContent) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> child = childMovie({255, 0, 0}, false, 7);
  server.setFile("seven.swf", child);
  LoadWorld w(server.url("/root.swf"));
  EXPECT_EQ(w.loadClip(server.url("/file/seven.swf"), legacy::legacyIntegerWord(1)), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  SecurityContext* level = w.stage->legacyClips()->securityContextOf(w.stage->levelMovie(1));
  ASSERT_NE(level, nullptr);
  ASSERT_NE(level, w.world.player().securityRegistry().rootContext());
  gHeard.clear();
  EXPECT_EQ(w.loadClip(server.url("/record/inner.swf"), w.rt->string("_level1/box")), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadComplete") || w.count("onLoadError") > 0) << w.heard();
  w.untilStreamsEnd();
  const std::string asked = server.exchange("GET", "/last");
  std::string referer;
  for (size_t at = 0, end; at < asked.size(); at = end + 1) {
    end = std::min(asked.find('\n', at), asked.size());
    std::string line = asked.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Referer: ", 0) == 0) referer = line.substr(9);
  }
  EXPECT_EQ(referer, level->url()) << asked;
  EXPECT_EQ(referer, server.url("/file/seven.swf"));
}

// A queued movie load with a body posts it with its content type; one whose
// multipart body is no plain form post is refused before anything is sent.
TEST(LegacyMovieLoadTest, AQueuedMovieLoadPostsItsBodyUnlessItNeedsAPolicy) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  LoadWorld w(server.url("/root.swf"));
  auto queue = [&](const std::string& path, const std::string& type, const std::string& body) {
    auto action = std::make_unique<QueuedUrlAction>();
    action->url = server.url(path);
    action->window = "_level2";
    action->level = 2;
    action->method = kUrlActionPost;
    action->postData.assign(body.begin(), body.end());
    action->headerText = type;
    action->context = w.world.player().securityRegistry().rootContext();
    auto record = std::make_shared<legacy::LoadListenerRecord>();
    record->targetPath = "_level2";
    record->level = 2;
    record->loader = w.loader->weakHandle();
    action->listener = std::move(record);
    ASSERT_TRUE(w.world.player().queueUrlAction(std::move(action)));
  };
  queue("/record/form.swf", "application/x-www-form-urlencoded", "a=1&b=two");
  ASSERT_TRUE(w.until("onLoadComplete"));
  w.untilStreamsEnd();
  const std::string asked = server.exchange("GET", "/last");
  EXPECT_EQ(asked.rfind("POST /record/form.swf HTTP/1.1", 0), 0u) << asked;
  EXPECT_NE(asked.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos) << asked;
  EXPECT_EQ(asked.substr(asked.size() - 9), "a=1&b=two") << asked;
  gHeard.clear();
  const std::string file =
      "--X\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\nhello\r\n--X--\r\n";
  queue("/record/upload.swf", "multipart/form-data; boundary=X", file);
  ASSERT_TRUE(w.until("onLoadError"));
  w.untilStreamsEnd();
  EXPECT_EQ(w.heard(), "onLoadError undefined IllegalRequest 0");
  EXPECT_EQ(server.exchange("GET", "/last").rfind("POST /record/form.swf", 0), 0u) << "nothing more was sent";
}

// Variables loaded into a level or a clip: a missing level is made for
// them, the clip's members take them (text of a byte-order mark read as
// UTF-16) and its onData hears of them; a text of another host, whose
// policy grants nothing, sets nothing.
TEST(LegacyMovieLoadTest, VariablesLoadIntoALevelOrAClip) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::u16string wide = u"\uFEFFc=\u00e9t\u00e9&d=%41";
  std::string utf16;
  for (char16_t u : wide) utf16 += char(u & 0xFF), utf16 += char(u >> 8);
  server.exchange("POST", "/setfile/wide.txt", utf16);
  LoadWorld w(server.url("/root.swf"));
  LegacyObject* outer = w.member(w.rootObject(), "outer");
  ASSERT_NE(outer, nullptr);
  LegacyObject* onData = w.rt->newObject();
  onData->setNativeFunction([](legacy::LegacyNativeCall*) { gHeard.push_back("onData"); });
  outer->setMemberByCString("onData", w.rt->fromObject(onData));
  auto queue = [&](const std::string& url, const std::string& window, int32_t level) {
    auto action = std::make_unique<QueuedUrlAction>();
    action->url = url;
    action->window = window;
    action->level = level;
    action->method = kUrlActionWindowPath;
    action->loadVariables = true;
    action->context = w.world.player().securityRegistry().rootContext();
    ASSERT_TRUE(w.world.player().queueUrlAction(std::move(action)));
  };
  auto until = [&](const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) w.world.run(1, 100);
    return done();
  };
  queue(server.url("/vars"), "_level2", 2);
  ASSERT_TRUE(until([&] { return w.member(w.rootObject(), "_level2") != nullptr; }));
  LegacyObject* level = w.member(w.rootObject(), "_level2");
  EXPECT_EQ(w.text(level, "a"), "1");
  EXPECT_EQ(w.text(level, "b"), "two words");
  queue(server.url("/file/wide.txt"), "outer", -1);
  ASSERT_TRUE(until([&] { return w.count("onData") > 0; }));
  EXPECT_EQ(w.text(outer, "c"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(w.text(outer, "d"), "A");
  const std::string there = "http://localhost:" + std::to_string(server.port()) + "/vars";
  queue(there, "_level3", 3);
  w.world.run(2, 100);
  w.untilStreamsEnd();
  EXPECT_EQ(w.member(w.rootObject(), "_level3"), nullptr);
  EXPECT_NE(server.exchange("GET", "/requests").find("/crossdomain.xml"), std::string::npos);
}

// "asfunction:" actions call the function they name on their target, with
// everything after the first comma as one argument, or none without a
// comma; an action not allowed to call calls nothing.
// Loaded variables decode by the rules of the content's version (SWF 8
// here: a "%00" ends its value), and a "clickTag" among them is told to
// the player's tick listeners with the whole text.
TEST(LegacyMovieLoadTest, LoadedVariablesFollowTheContentsVersionAndTellOfAClickTag) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::string text = "clickTag=http%3A%2F%2Fa.example%2F&n=x%00y&p=a+b";
  server.exchange("POST", "/setfile/click.txt", text);
  LoadWorld w(server.url("/root.swf"));
  struct Listener final : PlayerTickListener {
    void onTick(Player&) override {}
    void onClickTag(Player&, const std::string& t) override { heard.push_back(t); }
    std::vector<std::string> heard;
  } listener;
  w.world.player().addTickListener(&listener);
  auto action = std::make_unique<QueuedUrlAction>();
  action->url = server.url("/file/click.txt");
  action->window = "_level2";
  action->level = 2;
  action->method = kUrlActionWindowPath;
  action->loadVariables = true;
  action->context = w.world.player().securityRegistry().rootContext();
  ASSERT_TRUE(w.world.player().queueUrlAction(std::move(action)));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!w.member(w.rootObject(), "_level2") && std::chrono::steady_clock::now() < deadline) w.world.run(1, 100);
  LegacyObject* level = w.member(w.rootObject(), "_level2");
  w.world.player().removeTickListener(&listener);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(w.text(level, "clickTag"), "http://a.example/");
  EXPECT_EQ(w.text(level, "n"), "x");
  EXPECT_EQ(w.text(level, "p"), "a b");
  EXPECT_EQ(listener.heard, std::vector<std::string>{text});
}

TEST(LegacyMovieLoadTest, AnAsfunctionActionCallsTheFunctionItNames) {
  LoadWorld w;
  LegacyObject* target = w.rt->newObject();
  w.rt->global()->setMemberByCString("linkTarget", w.rt->fromObject(target));
  LegacyObject* f = w.rt->newObject();
  f->setNativeFunction([](legacy::LegacyNativeCall* call) {
    std::string line = "called";
    for (int32_t i = 0; i < call->argc; ++i) line += " [" + call->runtime->toText(call->args[i]) + "]";
    gHeard.push_back(line);
  });
  target->setMemberByCString("show", w.rt->fromObject(f));
  struct Row {
    const char* url;
    bool allowed;
    const char* heard;
  } rows[] = {
      {"asfunction:show,a,b", true, "called [a,b]"},
      {"  ASFunction:show", true, "called"},
      {"asfunction:show,", true, "called []"},
      {"asfunction:show,x", false, ""},
      {"asfunction:missing,x", true, ""},
  };
  for (const Row& row : rows) {
    gHeard.clear();
    auto action = std::make_unique<QueuedUrlAction>();
    action->url = row.url;
    action->context = w.world.player().securityRegistry().rootContext();
    action->functionTarget = target->weakHandle();
    action->allowFunction = row.allowed;
    ASSERT_TRUE(w.world.player().queueUrlAction(std::move(action)));
    w.world.run(1, 100);
    EXPECT_EQ(w.heard(), row.heard) << row.url;
    EXPECT_TRUE(w.world.player().urlRequests().actions.empty()) << row.url;
  }
}

// A root of SWF 7 importing "redbox" as character 30 from `library`, and
// placing it at (0, 0) in its first frame; with `own`, a blue box of its own
// at (0, 40) too.
std::vector<uint8_t> importingRoot(const std::string& library, bool own = false) {
  test::SwfBuilder swf(7, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.setBackgroundColor({255, 255, 255});
  swf::ByteWriter w;
  w.string(library);
  w.u16(1);
  w.u16(30);
  w.string("redbox");
  swf.tags.tag(57, w.data());
  swf.tags.placeObject2({.depth = 1, .characterId = 30});
  if (own) {
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 200, {0, 0, 255}), 1);
    swf.tags.placeObject2({.depth = 2, .characterId = 1, .matrix = Matrix::translate(0, 800)});
  }
  swf.tags.showFrame();
  return swf.bytes();
}

// The library: sprite 2 (a red 20 x 10 box) exported as "redbox".
std::vector<uint8_t> libraryMovie() {
  test::SwfBuilder swf(7, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 200, {255, 0, 0}), 1);
  swf::TagStream box;
  box.placeObject2({.depth = 1, .characterId = 1});
  box.showFrame();
  swf.tags.defineSprite(2, 1, box);
  swf::ByteWriter w;
  w.u16(1);
  w.u16(2);
  w.string("redbox");
  swf.tags.tag(56, w.data());
  swf.tags.showFrame();
  swf.tags.end();
  return swf.bytes();
}

// An imported character comes from the library movie the import loads into
// a level of its own; the root's first frame waits for it, then shows it,
// and knows it by its name.
TEST(LegacyMovieLoadTest, AnImportLoadsItsLibraryIntoALevelAndBindsItsCharacters) {
  const std::string lib = "file://" + writeFile("lib.swf", libraryMovie());
  const std::string folder = lib.substr(0, lib.rfind('/') + 1);
  LoadWorld w(folder + "importer.swf", importingRoot(lib.substr(folder.size())));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (w.pixel(10, 5) != 0xFF0000u && std::chrono::steady_clock::now() < deadline) {
    w.world.run(1, 100);
    std::this_thread::yield();
  }
  EXPECT_EQ(w.pixel(10, 5), 0xFF0000u);
  EXPECT_EQ(w.pixel(50, 50), 0xFFFFFFu);
  ASSERT_NE(w.stage->levelMovie(1), nullptr);
  EXPECT_EQ(std::string(w.stage->levelMovie(1)->url()), lib);
  EXPECT_NE(w.stage->rootTimeline()->findCharacterByName("redbox"), nullptr);
}

// A library that never comes (no such file) lends nothing, and the
// importer goes on with its own frames instead of waiting for ever.
TEST(LegacyMovieLoadTest, AnImporterWhoseLibraryNeverComesGoesOn) {
  const std::string folder = "file://" + testing::TempDir();
  LoadWorld w(folder + "importer.swf", importingRoot("no_such_library.swf", true));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (w.pixel(10, 45) != 0x0000FFu && std::chrono::steady_clock::now() < deadline) w.world.run(1, 100);
  EXPECT_EQ(w.pixel(10, 45), 0x0000FFu) << "the importer's own box";
  EXPECT_EQ(w.pixel(10, 5), 0xFFFFFFu);
  EXPECT_EQ(w.stage->rootTimeline()->pendingImportLevel(), -1);
  EXPECT_EQ(w.stage->levelMovie(1), nullptr);
}

// A library of another host (no allowDomain) loads on its level but lends
// the importer nothing; the importer's frames go on without it.
TEST(LegacyMovieLoadTest, ALibraryOfAnotherHostLendsNothing) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> library = libraryMovie();
  server.setFile("lib.swf", library);
  const std::string there = "http://localhost:" + std::to_string(server.port()) + "/file/lib.swf";
  LoadWorld w(server.url("/importer.swf"), importingRoot(there));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!w.stage->levelMovie(1) && std::chrono::steady_clock::now() < deadline) w.world.run(1, 100);
  w.untilStreamsEnd();
  ASSERT_NE(w.stage->levelMovie(1), nullptr);
  EXPECT_EQ(std::string(w.stage->levelMovie(1)->url()), there);
  EXPECT_EQ(w.stage->rootTimeline()->findCharacter(30), nullptr);
  EXPECT_EQ(w.stage->rootTimeline()->pendingImportLevel(), -1);
  EXPECT_EQ(w.pixel(10, 5), 0xFFFFFFu);
}

// A movie arriving in two pieces over HTTP shows its first frame on the
// level before the rest is there: "_framesloaded" counts the frames come so
// far, then all of them.
TEST(LegacyMovieLoadTest, ALevelShowsItsFirstFrameWhileTheRestArrives) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  // Frame 1 the box; frames 2 and 3 after 60 KB of data.
  test::SwfBuilder swf(8, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 200, {0, 128, 0}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100)});
  swf.tags.showFrame();
  swf.tags.defineBinaryData(9, std::vector<uint8_t>(60000, 7));
  swf.tags.showFrame();
  swf.tags.showFrame();
  const std::vector<uint8_t> movie = swf.bytes();
  server.setFile("frames.swf", movie);
  LoadWorld w(server.url("/root.swf"));
  // The rest of the movie comes once the test lets it go.
  const std::string url = server.url("/heldfile/frames.swf?cut=30000&key=frames");
  EXPECT_EQ(w.loadClip(url, legacy::legacyIntegerWord(1)), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadProgress"));
  LegacyObject* level = nullptr;
  std::string early;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (early.empty() && std::chrono::steady_clock::now() < deadline) {
    w.world.run(1, 100);
    if ((level = w.member(w.rootObject(), "_level1"))) early = w.text(level, "_framesloaded");
  }
  EXPECT_EQ(early, "1");
  EXPECT_EQ(w.text(level, "_totalframes"), "3");
  EXPECT_EQ(w.pixel(10, 10), 0x008000u) << "the first frame shows while the rest comes";
  server.exchange("GET", "/release?key=frames");
  ASSERT_TRUE(w.until("onLoadInit"));
  EXPECT_EQ(w.text(w.member(w.rootObject(), "_level1"), "_framesloaded"), "3");
}

// With checkPolicyFile set on the loader, the target's policy file is asked
// before the movie (content of another host here); without, it is not.
// Either way the movie loads.
TEST(LegacyMovieLoadTest, CheckPolicyFileAsksTheTargetsPolicyBeforeTheMovie) {
  for (const bool check : {true, false}) {
    net::test::FixtureServer server;
    ASSERT_GT(server.port(), 0);
    const std::vector<uint8_t> child = childMovie({255, 0, 0});
    server.setFile("clip.swf", child);
    LoadWorld w("http://localhost:" + std::to_string(server.port()) + "/root.swf");
    w.loader->setMemberByCString("checkPolicyFile", legacy::legacyBooleanWord(check));
    EXPECT_EQ(w.loadClip(server.url("/file/clip.swf"), w.rt->string("outer")), legacy::kLegacyTrue);
    ASSERT_TRUE(w.until("onLoadInit")) << check;
    const std::string asked = server.exchange("GET", "/requests");
    const size_t policy = asked.find("/crossdomain.xml\n"), movie = asked.find("/file/clip.swf\n");
    ASSERT_NE(movie, std::string::npos) << asked;
    if (check) {
      EXPECT_LT(policy, movie) << asked;
    } else {
      EXPECT_EQ(policy, std::string::npos) << asked;
    }
  }
}

// A load that fails says whether the response began: a missing file and a
// 404 page never start ("URLNotFound", no onLoadStart, no level to name),
// a body cut off after its 200 response does ("LoadNeverCompleted", the
// level it began). No level is left.
TEST(LegacyMovieLoadTest, AFailedLoadTellsWhetherItsResponseBegan) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  struct Row {
    std::string root;
    std::string url;
    const char* heard;
  } rows[] = {
      {"file:///movies/root.swf", "file:///nonexistent/none.swf", "onLoadError undefined URLNotFound 0"},
      {server.url("/root.swf"), server.url("/status/404"), "onLoadError undefined URLNotFound 404"},
      {server.url("/root.swf"), server.url("/close"),
       "onLoadStart _level3 | onLoadProgress | onLoadError _level3 LoadNeverCompleted 200"},
  };
  for (const Row& row : rows) {
    LoadWorld w(row.root);
    EXPECT_EQ(w.loadClip(row.url, w.rt->string("_level3")), legacy::kLegacyTrue);
    ASSERT_TRUE(w.until("onLoadError")) << row.url;
    EXPECT_EQ(w.heard(), row.heard) << row.url;
    EXPECT_EQ(w.stage->levelMovie(3), nullptr) << row.url;
    EXPECT_EQ(w.member(w.rootObject(), "_level3"), nullptr) << row.url;
  }
}

// A newer load takes the level while an older one is still arriving: the
// older one ends there, unheard, and never takes the level back.
TEST(LegacyMovieLoadTest, ALoadWhoseLevelWasTakenEndsUnheard) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  for (auto [name, rgb] : {std::pair{"early.swf", swf::Rgba{0, 255, 0}}, std::pair{"late.swf", swf::Rgba{255, 0, 0}}}) {
    const std::vector<uint8_t> child = childMovie(rgb);
    server.setFile(name, child);
  }
  LoadWorld w(server.url("/root.swf"));
  // The older movie's rest comes only once the newer one was heard.
  EXPECT_EQ(w.loadClip(server.url("/heldfile/early.swf?cut=20&key=early"), legacy::legacyIntegerWord(4)),
            legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadStart"));
  EXPECT_EQ(w.loadClip(server.url("/file/late.swf"), legacy::legacyIntegerWord(4)), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  server.exchange("GET", "/release?key=early");
  w.untilStreamsEnd();
  EXPECT_EQ(w.count("onLoadComplete"), 1) << w.heard();
  EXPECT_EQ(w.count("onLoadError"), 0) << w.heard();
  EXPECT_EQ(w.count("onLoadInit"), 1) << w.heard();
  EXPECT_EQ(w.text(w.member(w.rootObject(), "_level4"), "_url"), server.url("/file/late.swf"));
  EXPECT_EQ(w.pixel(10, 10), 0xFF0000u);
}

// The same into a clip: a newer load replaces the movie an older one is
// still feeding, which then ends unheard.
TEST(LegacyMovieLoadTest, ALoadWhoseClipWasTakenEndsUnheard) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  for (auto [name, rgb] : {std::pair{"green.swf", swf::Rgba{0, 255, 0}}, std::pair{"blue.swf", swf::Rgba{0, 0, 255}}}) {
    const std::vector<uint8_t> child = childMovie(rgb);
    server.setFile(name, child);
  }
  LoadWorld w(server.url("/root.swf"));
  // The first frame of the green movie comes at once, the rest once the blue one was heard.
  EXPECT_EQ(w.loadClip(server.url("/heldfile/green.swf?cut=60&key=green"), w.rt->string("outer")),
            legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadStart"));
  EXPECT_EQ(w.loadClip(server.url("/file/blue.swf"), w.rt->string("outer")), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadInit"));
  server.exchange("GET", "/release?key=green");
  w.untilStreamsEnd();
  EXPECT_EQ(w.count("onLoadComplete"), 1) << w.heard();
  EXPECT_EQ(w.text(w.member(w.rootObject(), "outer"), "_url"), server.url("/file/blue.swf"));
  EXPECT_EQ(w.pixel(40, 50), 0x0000FFu);
}

// unloadClip of a clip whose load is still arriving ends that load: it is
// heard no more and never takes the clip's place.
TEST(LegacyMovieLoadTest, UnloadingAClipEndsTheLoadIntoIt) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> child = childMovie({0, 255, 0});
  server.setFile("late.swf", child);
  LoadWorld w(server.url("/root.swf"));
  EXPECT_EQ(w.loadClip(server.url("/heldfile/late.swf?cut=20&key=late"), w.rt->string("outer")), legacy::kLegacyTrue);
  ASSERT_TRUE(w.until("onLoadStart"));
  EXPECT_EQ(w.call("unloadClip", {w.rt->string("outer")}), legacy::kLegacyTrue);
  // The unload runs at the next frame; the rest of the movie comes after it.
  w.world.run(2, 100);
  server.exchange("GET", "/release?key=late");
  w.untilStreamsEnd();
  EXPECT_EQ(w.heard(), "onLoadStart /outer | onLoadProgress");
  EXPECT_EQ(w.text(w.member(w.rootObject(), "outer"), "_url"), server.url("/root.swf"));
  EXPECT_EQ(w.pixel(40, 50), 0xFFFFFFu);
}

// A relative URL is the content's as it means it: content made from bytes
// by the root resolves it against the root's URL, not against its own
// "[[DYNAMIC]]" URL.
TEST(LegacyMovieLoadTest, ARelativeUrlOfContentMadeFromBytesResolvesAgainstItsParent) {
  const std::string url = "file://" + writeFile("relative.swf", childMovie({0, 0, 255}));
  const std::string folder = url.substr(0, url.rfind('/') + 1);
  LoadWorld w(folder + "root.swf");
  SecurityContextRegistry& registry = w.world.player().securityRegistry();
  SecurityContext* made = registry.dynamicContext(registry.rootContext(), false, false);
  ASSERT_NE(made, nullptr);
  {
    LegacyRuntime::ContextScope scope(*w.rt, made);
    const std::vector<LegacyValue> args{w.rt->string(url.substr(folder.size())), legacy::legacyIntegerWord(1)};
    EXPECT_EQ(w.rt->callMethod(w.rt->fromObject(w.loader), "loadClip", args.data(), int32_t(args.size())),
              legacy::kLegacyTrue);
  }
  // Until the load ended either way (a guard of 30 s of wall time).
  auto ended = [] {
    for (const std::string& line : gHeard)
      if (line.rfind("onLoadInit", 0) == 0 || line.rfind("onLoadError", 0) == 0) return true;
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    w.world.run(1, 100);
    std::this_thread::yield();
  }
  EXPECT_EQ(w.heard(), "onLoadStart _level1 | onLoadProgress | onLoadComplete _level1 0 | onLoadInit _level1");
  EXPECT_EQ(w.text(w.member(w.rootObject(), "_level1"), "_url"), url);
}

// Two loads into one level in one frame: the second takes the first one's
// place in the queue, so only its movie loads; unloadClip empties the level.
TEST(LegacyMovieLoadTest, ANewerLoadOfALevelReplacesTheQueuedOneAndUnloadEmptiesIt) {
  LoadWorld w;
  const std::string first = "file://" + writeFile("first.swf", childMovie({0, 255, 0}));
  const std::string second = "file://" + writeFile("second.swf", childMovie({0, 0, 255}));
  EXPECT_EQ(w.loadClip(first, legacy::legacyIntegerWord(2)), legacy::kLegacyTrue);
  EXPECT_EQ(w.loadClip(second, w.rt->string("_level2")), legacy::kLegacyTrue);
  EXPECT_EQ(w.world.player().urlRequests().actions.size(), 1u);
  ASSERT_TRUE(w.until("onLoadInit"));
  EXPECT_EQ(w.heard(), "onLoadStart _level2 | onLoadProgress | onLoadComplete _level2 0 | onLoadInit _level2");
  EXPECT_EQ(w.text(w.member(w.rootObject(), "_level2"), "_url"), second);
  w.world.run(1, 100);
  EXPECT_EQ(w.pixel(10, 10), 0x0000FFu);
  EXPECT_EQ(w.call("unloadClip", {legacy::legacyIntegerWord(2)}), legacy::kLegacyTrue);
  w.world.run(2, 100);
  EXPECT_EQ(w.member(w.rootObject(), "_level2"), nullptr);
  EXPECT_EQ(w.stage->levelMovie(2), nullptr);
  EXPECT_EQ(w.pixel(10, 10), 0xFFFFFFu);
  // Targets that name nothing, and URLs that would run script, queue nothing.
  EXPECT_EQ(w.loadClip(second, w.rt->string("noSuchClip")), legacy::kLegacyFalse);
  EXPECT_EQ(w.loadClip("asfunction:f,x", legacy::legacyIntegerWord(1)), legacy::kLegacyFalse);
  EXPECT_EQ(w.call("loadClip", {legacy::legacyIntegerWord(5), legacy::legacyIntegerWord(1)}), legacy::kLegacyFalse);
  EXPECT_EQ(w.loadClip(second, w.rt->fromObject(w.rt->newObject())), legacy::kLegacyFalse);
  EXPECT_TRUE(w.world.player().urlRequests().actions.empty());
}

// A slideshow loads into one clip again and again, and a level is loaded
// over and over: each movie whose place a newer one took goes, so what
// the list keeps does not grow with the count, and the last one shows.
TEST(LegacyMovieLoadTest, MoviesWhosePlaceANewerOneTookGo) {
  LoadWorld w;
  const std::string red = "file://" + writeFile("slide_red.swf", childMovie({255, 0, 0}));
  const std::string blue = "file://" + writeFile("slide_blue.swf", childMovie({0, 0, 255}, true));
  auto loadUntilInit = [&](const std::string& url, LegacyValue target) {
    const int before = w.count("onLoadInit");
    EXPECT_EQ(w.loadClip(url, target), legacy::kLegacyTrue);
    for (int frames = 0; frames < 3000 && w.count("onLoadInit") == before; ++frames) {
      w.world.run(1, 100);
      PlayerAsyncRegistry::instance().reapFinished(nullptr);
      std::this_thread::yield();
    }
    return w.count("onLoadInit") == before + 1;
  };
  size_t most = 0;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(loadUntilInit(i % 2 ? blue : red, w.rt->string("outer"))) << i << ": " << w.heard();
    most = std::max(most, w.stage->displayList().keptMovieCount());
  }
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(loadUntilInit(i % 2 ? red : blue, legacy::legacyIntegerWord(1))) << i;
    most = std::max(most, w.stage->displayList().keptMovieCount());
  }
  w.untilStreamsEnd();
  EXPECT_LE(most, 4u);
  // The clip's and the level's movie stay; those before them went.
  EXPECT_EQ(w.stage->displayList().keptMovieCount(), 2u);
  EXPECT_EQ(w.count("onLoadError"), 0) << w.heard();
  LegacyObject* outer = w.member(w.rootObject(), "outer");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(w.text(outer, "_url"), blue);
  EXPECT_EQ(w.text(w.member(outer, "box"), "_target"), "/outer/box");
  EXPECT_EQ(w.text(w.member(w.rootObject(), "_level1"), "_url"), red);
  w.world.run(1, 100);
  // The clip's blue box at (40, 50); the level's red one at (10, 10) above the root.
  EXPECT_EQ(w.pixel(40, 50), 0x0000FFu);
  EXPECT_EQ(w.pixel(10, 10), 0xFF0000u);
  // An unloaded level's movie goes too; an unloaded clip stays, empty, with its movie.
  EXPECT_EQ(w.call("unloadClip", {legacy::legacyIntegerWord(1)}), legacy::kLegacyTrue);
  EXPECT_EQ(w.call("unloadClip", {w.rt->string("outer")}), legacy::kLegacyTrue);
  w.world.run(2, 100);
  EXPECT_EQ(w.stage->levelMovie(1), nullptr);
  EXPECT_EQ(w.stage->displayList().keptMovieCount(), 1u);
  EXPECT_EQ(w.text(w.member(w.rootObject(), "outer"), "_url"), blue);
  EXPECT_EQ(w.member(w.member(w.rootObject(), "outer"), "box"), nullptr);
  EXPECT_EQ(w.pixel(40, 50), 0xFFFFFFu);
  EXPECT_EQ(w.pixel(10, 10), 0xFFFFFFu);
}

// Loads whose bytes never make a movie leave nothing kept once they ended:
// content retrying a broken file does not grow the list.
TEST(LegacyMovieLoadTest, AMovieALoadNeverShowedGoesWithTheLoad) {
  LoadWorld w;
  const std::string broken = "file://" + writeFile("broken.swf", std::vector<uint8_t>(300, 'x'));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(w.loadClip(broken, w.rt->string("outer")), legacy::kLegacyTrue);
    w.untilStreamsEnd();
    EXPECT_LE(w.stage->displayList().keptMovieCount(), 1u) << i << ": " << w.heard();
  }
  EXPECT_EQ(w.count("onLoadInit"), 0) << w.heard();
  EXPECT_EQ(w.text(w.member(w.rootObject(), "outer"), "_url"), "file:///movies/root.swf");
  w.world.run(1, 100);
  EXPECT_EQ(w.stage->displayList().keptMovieCount(), 0u);
}

// Loads into objects (native class 301): a LoadVars-like object takes the
// variables, an XML document parses the text, each then hears onLoad(true)
// with "loaded" set; a load that fails hears onLoad(false); sendAndLoad
// posts the variables text of `this` with its content type.
TEST(LegacyMovieLoadTest, LoadsIntoObjects) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  server.exchange("POST", "/setfile/doc.xml", "<r><i id=\"k\">t&amp;</i></r>");
  LoadWorld w(server.url("/root.swf"));
  LegacyRuntime& rt = *w.rt;
  legacy::installLegacyXmlClasses(rt);
  auto onLoad = [&](LegacyObject* o) {
    LegacyObject* f = rt.newObject();
    f->setNativeFunction([](legacy::LegacyNativeCall* c) {
      gHeard.push_back(std::string("onLoad ") + (c->argc && c->args[0] == legacy::kLegacyTrue ? "true" : "false"));
    });
    o->setMemberByCString("onLoad", rt.fromObject(f));
  };
  auto load = [&](uint32_t index, LegacyObject* self, std::vector<LegacyValue> args) {
    LegacyRuntime::ContextScope scope(rt, w.world.player().securityRegistry().rootContext());
    legacy::LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.thisValue = rt.fromObject(self);
    c.index = index;
    legacy::legacyNativeDispatcher(legacy::kLegacyLoadVarsClassId)(&c);
    return c.result;
  };
  auto heardOnLoad = [&](size_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto count = [] { return size_t(std::count_if(gHeard.begin(), gHeard.end(), [](const std::string& l) {
                        return l.rfind("onLoad ", 0) == 0;
                      })); };
    while (count() < n && std::chrono::steady_clock::now() < deadline) w.world.run(1, 100);
    return count() >= n;
  };
  legacy::LegacyObjectRef vars(rt.newObject());
  rt.global()->setMemberByCString("vars", rt.fromObject(vars.get()));
  onLoad(vars.get());
  EXPECT_EQ(load(0, vars.get(), {rt.string("ASFUNCTION:f")}), legacy::kLegacyFalse);
  EXPECT_EQ(load(0, vars.get(), {rt.string(server.url("/vars"))}), legacy::kLegacyTrue);
  EXPECT_EQ(w.text(vars.get(), "loaded"), "false");
  ASSERT_TRUE(heardOnLoad(1));
  EXPECT_EQ(gHeard.back(), "onLoad true");
  EXPECT_EQ(w.text(vars.get(), "a"), "1");
  EXPECT_EQ(w.text(vars.get(), "b"), "two words");
  EXPECT_EQ(w.text(vars.get(), "loaded"), "true");
  EXPECT_EQ(w.text(vars.get(), "_bytesLoaded"), "15");

  legacy::LegacyObjectRef doc(rt.newObject());
  rt.global()->setMemberByCString("doc", rt.fromObject(doc.get()));
  rt.linkToGlobalClass(doc.get(), "XML");
  {
    legacy::LegacyNativeCall c;
    c.runtime = &rt;
    c.construct = true;
    c.thisValue = rt.fromObject(doc.get());
    c.index = 9;
    legacy::legacyNativeDispatcher(legacy::kLegacyXmlClassId)(&c);
  }
  onLoad(doc.get());
  EXPECT_EQ(load(0, doc.get(), {rt.string(server.url("/file/doc.xml"))}), legacy::kLegacyTrue);
  ASSERT_TRUE(heardOnLoad(2));
  EXPECT_EQ(gHeard.back(), "onLoad true");
  EXPECT_EQ(legacy::legacyXmlStatus(doc.get()), 0);
  EXPECT_EQ(rt.toText(rt.callMethod(rt.fromObject(doc.get()), "toString", nullptr, 0)), "<r><i id=\"k\">t&amp;</i></r>");
  EXPECT_EQ(w.text(doc.get(), "loaded"), "true");
  // A load that fails.
  EXPECT_EQ(load(0, doc.get(), {rt.string(server.url("/status/404"))}), legacy::kLegacyTrue);
  ASSERT_TRUE(heardOnLoad(3));
  EXPECT_EQ(gHeard.back(), "onLoad false");
  EXPECT_EQ(w.text(doc.get(), "loaded"), "false");

  // sendAndLoad: the variables text of `this` (here a String object's) posted, the answer decoded into the target.
  legacy::LegacyObjectRef sender(rt.newObject());
  sender->setKind(legacy::LegacyKind::kString);
  sender->setNativeText("q=7");
  legacy::LegacyObjectRef answer(rt.newObject());
  rt.global()->setMemberByCString("answer", rt.fromObject(answer.get()));
  onLoad(answer.get());
  EXPECT_EQ(load(2, sender.get(), {rt.string(server.url("/echo")), rt.fromObject(answer.get())}), legacy::kLegacyTrue);
  ASSERT_TRUE(heardOnLoad(4));
  bool posted = false;
  legacy::LegacyPropertyIterator it;
  it.init(answer.get());
  while (legacy::LegacySlot* m = it.next()) {
    const std::string& name = m->name->text;
    if (name.rfind("POST /echo", 0) == 0 && name.find("application/x-www-form-urlencoded") != std::string::npos &&
        rt.toText(m->value) == "7") {
      posted = true;
    }
  }
  EXPECT_TRUE(posted);
  w.untilStreamsEnd();
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Sends of class 301 from root content: sendAndLoad posts the variables
// with the custom headers of "_customHeaders" (reserved names dropped) and
// its own content type as the server reads them; send opens its answer in
// the named window as a page load, by GET with the variables after "?"
// when asked, with no window when none is given.
TEST(LegacyMovieLoadTest, SendsCarryCustomHeadersAndNameTheirWindow) {
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  LoadWorld w(server.url("/root.swf"));
  LegacyRuntime& rt = *w.rt;
  legacy::ensureLegacyXmlParseNatives();
  auto call = [&](uint32_t index, LegacyObject* self, std::vector<LegacyValue> args) {
    LegacyRuntime::ContextScope scope(rt, w.world.player().securityRegistry().rootContext());
    legacy::LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.thisValue = rt.fromObject(self);
    c.index = index;
    legacy::legacyNativeDispatcher(legacy::kLegacyLoadVarsClassId)(&c);
    return c.result;
  };
  legacy::LegacyObjectRef sender(rt.newObject());
  sender->setKind(legacy::LegacyKind::kString);
  sender->setNativeText("q=7&r=a%20b");
  legacy::LegacyObjectRef headers(rt.newArray());
  for (const char* t : {"X-Kid", "sums", "Host", "evil.example", "X-Grade", "3", "Odd"}) headers->appendElement(rt.string(t));
  sender->setMemberByCString("_customHeaders", rt.fromObject(headers.get()));
  sender->setMemberByCString("contentType", rt.string("text/plain"));
  legacy::LegacyObjectRef answer(rt.newObject());
  rt.global()->setMemberByCString("answer", rt.fromObject(answer.get()));
  LegacyObject* f = rt.newObject();
  f->setNativeFunction([](legacy::LegacyNativeCall*) { gHeard.push_back("onLoad"); });
  answer->setMemberByCString("onLoad", rt.fromObject(f));
  EXPECT_EQ(call(2, sender.get(), {rt.string(server.url("/record/sent")), rt.fromObject(answer.get())}),
            legacy::kLegacyTrue);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (w.count("onLoad") == 0 && std::chrono::steady_clock::now() < deadline) w.world.run(1, 100);
  ASSERT_EQ(w.count("onLoad"), 1);
  const std::string asked = server.exchange("GET", "/last");
  EXPECT_EQ(asked.rfind("POST /record/sent", 0), 0u) << asked;
  EXPECT_NE(asked.find("\nX-Kid: sums\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("\nX-Grade: 3\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("\nContent-Type: text/plain\n"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("evil.example"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("Odd"), std::string::npos) << asked;
  EXPECT_EQ(asked.substr(asked.size() - 11), "q=7&r=a%20b");

  // A load that fails reaches an object's own onData with undefined (and
  // not its onLoad, which that onData would call); without one, onLoad
  // hears false.
  legacy::LegacyObjectRef own(rt.newObject());
  rt.global()->setMemberByCString("own", rt.fromObject(own.get()));
  LegacyObject* data = rt.newObject();
  data->setNativeFunction([](legacy::LegacyNativeCall* c) {
    gHeard.push_back(std::string("onData ") + (c->argc == 1 && c->args[0] == legacy::kLegacyUndefined ? "undefined" : "?"));
  });
  own->setMemberByCString("onData", rt.fromObject(data));
  own->setMemberByCString("onLoad", rt.fromObject(f));
  EXPECT_EQ(call(0, own.get(), {rt.string(server.url("/status/404"))}), legacy::kLegacyTrue);
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (w.count("onData") == 0 && std::chrono::steady_clock::now() < deadline) w.world.run(1, 100);
  EXPECT_EQ(w.count("onData undefined"), 1);
  EXPECT_EQ(w.count("onLoad"), 1) << "only the first load's";

  // Sends to a window: page loads queued for the host (which takes none
  // from remote content without the user's trust).
  auto& queued = w.world.player().urlRequests().actions;
  queued.clear();
  EXPECT_EQ(call(1, sender.get(), {rt.string("asfunction:f"), rt.string("help")}), legacy::kLegacyFalse);
  EXPECT_EQ(call(1, sender.get(), {rt.string(server.url("/page")), rt.string("help"), rt.string("get")}),
            legacy::kLegacyTrue);
  EXPECT_EQ(call(1, sender.get(), {rt.string(server.url("/form")), legacy::kLegacyUndefined}), legacy::kLegacyTrue);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0]->url, server.url("/page") + "?q=7&r=a%20b");
  EXPECT_EQ(queued[0]->window, "help");
  EXPECT_TRUE(queued[0]->postData.empty());
  EXPECT_EQ(queued[0]->loadObject, nullptr);
  EXPECT_EQ(queued[1]->url, server.url("/form"));
  EXPECT_EQ(queued[1]->window, "");
  EXPECT_EQ(std::string(queued[1]->postData.begin(), queued[1]->postData.end()), "q=7&r=a%20b");
  EXPECT_EQ(queued[1]->method, kUrlActionPost);
  EXPECT_NE(queued[1]->headerText.find("\r\nX-Kid: sums"), std::string::npos) << queued[1]->headerText;
  queued.clear();
  w.untilStreamsEnd();
}

}  // namespace
}  // namespace qz
