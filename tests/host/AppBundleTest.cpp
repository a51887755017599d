// The application's bundle as the build writes it: the root SWF read back by
// the independent SWF reader, and whole headless starts of the application.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/wait.h>

#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "host/ios/HostMain.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/HeapConfig.h"
#include "memory/heap/PageHeap.h"
#include "player/Player.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScriptObject.h"
#ifdef QZ_APP_BUNDLE_DIR
#include "app/Main.h"
#include "app/AppConfig.h"
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/GameEngine.h"
#include "app/MyStats.h"
#include "app/SoundManager.h"
#include "app_block.h"
#ifdef QZ_APP_RECOGNISER_WORKER
#include "vecl_block.h"
#endif
#endif

#ifdef QZ_APP_BUNDLE_DIR
namespace qz {
namespace {

std::string appBundleFile(const std::string& name) {
  std::ifstream in(std::string(QZ_APP_BUNDLE_DIR "/") + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> appSwfDump() {
  std::vector<std::string> lines;
  FILE* p = popen("python3 " QZ_SWF_DUMP " " QZ_APP_BUNDLE_DIR "/main.swf", "r");
  if (!p) return lines;
  std::string text;
  char buf[65536];
  size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, k);
  pclose(p);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(AppBundleTest, RootSwfHoldsTheBlockPlaceholderMainAndEveryAssetBoundToItsCharacter) {
  std::vector<std::string> lines = appSwfDump();
  ASSERT_GT(lines.size(), 10u);
  // Compressed as bundles are read; the 1280 x 800 design at 60 frames per second.
  EXPECT_EQ(lines[0], "CWS 30 frame=(0,25600,0,16000) rate=15360 count=1");
  EXPECT_EQ(lines[1], "FileAttributes flags=0x9");
  std::map<std::string, int> kinds;
  std::string symbols, block;
  for (const std::string& l : lines) {
    kinds[l.substr(0, l.find(' '))] += 1;
    if (l.rfind("SymbolClass", 0) == 0) symbols = l;
    if (l.rfind("DoABC ", 0) == 0) block = l.substr(l.find("block=") + 6);
  }
  EXPECT_EQ(block, hexOf(appBundleFile("../generated/abc/app/app.stub")));
  EXPECT_EQ(block.size(), 48u);
  // Every picture of the design sheet, the 14 effects and 38 words, both fonts and the worker block.
  std::ifstream sheet(QZ_APP_CONTENT_SOURCES "/pictures.txt");
  int pictures = 0;
  for (std::string l; std::getline(sheet, l);) pictures += !l.empty() && l[0] != '#';
  EXPECT_EQ(kinds["DefineBitsJPEG2"], pictures);
  EXPECT_EQ(kinds["DefineSound"], 52);
  EXPECT_EQ(kinds["DefineFont3"], 2);
  EXPECT_EQ(kinds["DefineBinaryData"], 1);
  EXPECT_EQ(lines.back(), "End");
  EXPECT_EQ(lines[lines.size() - 2], "ShowFrame");
  // The pictures are the rendered PNGs themselves; the sounds MP3 at 22 kHz, 16 bits, mono.
  for (const std::string& l : lines) {
    if (l.rfind("DefineBitsJPEG2", 0) == 0) {
      EXPECT_NE(l.find(" jpeg=89504e470d0a1a0a"), std::string::npos) << l.substr(0, 80);
    }
    if (l.rfind("DefineSound", 0) == 0) {
      EXPECT_NE(l.find("format=2 rate=2 bits=16 stereo=0"), std::string::npos) << l;
    }
  }
  bool mainFont = false, ruFont = false;
  for (const std::string& l : lines) {
    mainFont |= l.find(" name=MainAppFont glyphs=") != std::string::npos;
    ruFont |= l.find(" name=MainAppFontRu glyphs=") != std::string::npos;
  }
  EXPECT_TRUE(mainFont && ruFont);
  // Character 0 is the document class; each asset class names its own character, its stem and a suffix.
  EXPECT_EQ(symbols.find("SymbolClass [long] 0:Main "), 0u) << symbols.substr(0, 80);
  // The pictures come first in the sheet's order, then the 52 sounds, the two fonts and the worker block.
  const int fonts = pictures + 52 + 1;
  for (const std::string& entry :
       {std::string(" 1:img_0_png$"), std::string(" 31:img_plus_png$"), " " + std::to_string(fonts) + ":main_ttf$",
        " " + std::to_string(fonts + 1) + ":main_ru_ttf$", " " + std::to_string(fonts + 2) + ":vecl_dat$"}) {
    EXPECT_NE(symbols.find(entry), std::string::npos) << entry;
  }
}

TEST(AppBundleTest, DescriptorNamesTheRootSwfAndTheApplication) {
  std::string xml = appBundleFile("META-INF/ZUL/application.xml");
  EXPECT_NE(xml.find("<content>main.swf</content>"), std::string::npos);
  // The document parses with a real XML reader.
  EXPECT_EQ(std::system("xmllint --noout " QZ_APP_BUNDLE_DIR "/META-INF/ZUL/application.xml"), 0);
  std::string keys = appBundleFile("Info.plist");
  for (const char* key : {"CFBundleIdentifier = ", "CFBundleDisplayName = ", "UIRequiresFullScreen = true",
                          "UIStatusBarHidden = true", "CTAspectRatio = landscape"}) {
    EXPECT_NE(keys.find(key), std::string::npos) << key;
  }
}

class AppStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzapp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    registerAotStubRecord(&qz_aot_app_record);
#ifdef QZ_APP_RECOGNISER_WORKER
    // Main's Loader plays the worker file it loads: its block must be there, as in the host program.
    registerAotStubRecord(&qz_aot_vecl_record);
#endif
  }
  void TearDown() override {
    unregisterAotStubRecord(&qz_aot_app_record);
#ifdef QZ_APP_RECOGNISER_WORKER
    unregisterAotStubRecord(&qz_aot_vecl_record);
#endif
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  int start(const std::string& size, const std::string& data) {
    HostMainHooks hooks;
    hooks.log = [this](const std::string& line) { log_ += line + "\n"; };
    hooks.out = [this](const std::string& text) { log_ += text; };
    return hostMain({"--headless", "--size", size, "--frames", "10", "--screenshot-at", "10", "--data-dir", data,
                     QZ_APP_BUNDLE_DIR},
                    hooks);
  }

  // The screenshot as netpbm reads it.
  struct Picture {
    int w = 0, h = 0;
    std::string rgb;
    uint32_t at(int x, int y) const {
      size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
      return uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 | uint8_t(rgb[i + 2]);
    }
  };
  static Picture readPng(const std::string& path) {
    Picture r;
    FILE* p = popen(("pngtopnm '" + path + "' 2>/dev/null").c_str(), "r");
    int maxval = 0;
    if (p && std::fscanf(p, "P6 %d %d %d", &r.w, &r.h, &maxval) == 3 && maxval == 255) {
      std::fgetc(p);
      r.rgb.resize(size_t(r.w) * size_t(r.h) * 3);
      r.rgb.resize(std::fread(r.rgb.data(), 1, r.rgb.size(), p));
    }
    if (p) pclose(p);
    return r;
  }

  std::string dir_, log_;
};

// The build's custom background (a cream ground with round spots) is placed at (-300, -100) in design units, so
// where its spots land on the screen shows the scale and the offsets of the design area.
TEST_F(AppStartTest, DesignAreaIsScaledUniformlyAndCentredOnEveryScreen) {
  constexpr uint32_t kGround = 0xFDF2D8, kSpot = 0xFFE2A8;
  struct Screen {
    const char* size;
    int w, h;
    double scale, x, y;  // the Part's worked examples
  };
  const Screen screens[] = {{"2048x1536", 2048, 1536, 1.6, 0, 128}, {"2436x1125", 2436, 1125, 1.40625, 318, 0},
                            {"1280x800", 1280, 800, 1.0, 0, 0}};
  // Spot centres of the background picture, and a point of plain ground, in its own pixels; all three beside the
  // level map, which covers the middle of the design area.
  const int spots[][2] = {{360, 500}, {1560, 140}}, ground[2] = {1540, 400};
  for (const Screen& s : screens) {
    std::string data = dir_ + "/" + s.size;
    log_.clear();
    ASSERT_EQ(start(s.size, data), kExitOk) << log_;
    Picture pic = readPng(data + "/screenshots/frame-000010.png");
    ASSERT_EQ(pic.w, s.w) << s.size;
    ASSERT_EQ(pic.h, s.h) << s.size;
    auto screenPoint = [&](const int p[2], int& x, int& y) {
      x = int(s.x + (p[0] - 300) * s.scale);
      y = int(s.y + (p[1] - 100) * s.scale);
    };
    int x = 0, y = 0;
    for (const auto& spot : spots) {
      screenPoint(spot, x, y);
      EXPECT_EQ(pic.at(x, y), kSpot) << s.size << " at " << x << "," << y;
    }
    screenPoint(ground, x, y);
    EXPECT_EQ(pic.at(x, y), kGround) << s.size;
    // The packaged worker loads from the bundle.
    EXPECT_EQ(log_.find("workers/vecl.swf could not be loaded"), std::string::npos) << log_;
  }
}


// A whole start in a process of its own, as the host program runs it (the preferred languages are read once per
// process): the log, and the stores under the data root.
struct HostRun {
  int status = -1;
  std::string log;
};
HostRun runHost(const std::string& language, const std::string& data, const std::string& environment = "") {
  HostRun r;
  std::string command = environment + " LANGUAGE=" + language + " LC_ALL= LANG= '" QZ_APP_HOST
                        "' --headless --frames 2 --data-dir '" + data + "' " QZ_APP_BUNDLE_DIR " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, p)) > 0) r.log.append(buf, k);
  r.status = pclose(p);
  return r;
}

// Where the host keeps the application's store `name` under the data root (the first start makes it).
std::string storePath(const std::string& data, const std::string& name) {
  std::string path;
  FILE* p = popen(("find '" + data + "' -name '" + name + ".sol' | head -1").c_str(), "r");
  char buf[4096];
  if (p && std::fgets(buf, sizeof buf, p)) path = buf;
  if (p) pclose(p);
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

std::string storeFile(const std::string& data, const std::string& name) {
  std::ifstream in(storePath(data, name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The small integer stored under `key` in a shared-object file (its AMF3 entry: the key, then an int marker and
// one byte of value); -1 when the key or such a value is missing.
int storedInt(const std::string& file, const std::string& key) {
  std::string entry = std::string(1, char(key.size() * 2 + 1)) + key + '\x04';
  size_t at = file.find(entry);
  if (at == std::string::npos || at + entry.size() >= file.size()) return -1;
  return uint8_t(file[at + entry.size()]);
}

// The data root an English first start left, kept by the language test for the next one (empty when it has not
// run): a start costs seconds under the sanitizers.
std::string& englishFirstStart() {
  static std::string dir;
  return dir;
}

TEST(AppStoreTest, LanguageChoosesTheConventionsOnTheFirstStartAndTheStoreKeepsThem) {
  char pattern[] = "/tmp/qzapp-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  struct Row {
    const char* language;
    int math, decimal;  // 1 US or dot, 2 EU or comma
  };
  const Row rows[] = {{"en_US", 1, 1}, {"fr_FR", 1, 2}, {"de_DE", 2, 2}, {"ru_RU", 2, 2}, {"no_NO", 1, 2}};
  for (const Row& row : rows) {
    std::string data = dir + "/" + row.language;
    HostRun run = runHost(row.language, data);
    ASSERT_EQ(run.status, 0) << run.log;
    std::string settings = storeFile(data, "appConfig_25");
    EXPECT_EQ(storedInt(settings, "mathLocalization"), row.math) << row.language;
    EXPECT_EQ(storedInt(settings, "decimalLocalization"), row.decimal) << row.language;
    EXPECT_EQ(storedInt(settings, "selectedApp"), 1) << row.language;
    EXPECT_NE(storeFile(data, "appData_25").find("gameProgress"), std::string::npos) << row.language;
  }
  // A second start on another language keeps what the first stored, and rewrites neither store.
  std::string data = dir + "/fr_FR";
  std::string progress = storeFile(data, "appData_25"), settings = storeFile(data, "appConfig_25");
  HostRun again = runHost("de_DE", data);
  ASSERT_EQ(again.status, 0) << again.log;
  EXPECT_EQ(storeFile(data, "appConfig_25"), settings);
  EXPECT_EQ(storeFile(data, "appData_25"), progress);
  char kept[] = "/tmp/qzapp-XXXXXX";
  if (mkdtemp(kept) && std::system(("cp -a '" + dir + "/en_US/.' '" + kept + "'").c_str()) == 0) {
    englishFirstStart() = kept;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The copies of a damaged store kept beside it ("<file>.damaged-<day>", then "-2" and on), in name order.
std::vector<std::string> damagedCopies(const std::string& path) {
  std::vector<std::string> found;
  const std::string folder = path.substr(0, path.rfind('/')), prefix = path.substr(path.rfind('/') + 1) + ".damaged-";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A new temporary folder holding the stores of an English first start: the language test's when it left them, else
// a start of its own.
void firstStartFolder(std::string* dir) {
  char pattern[] = "/tmp/qzapp-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  *dir = pattern;
  if (englishFirstStart().empty() ||
      std::system(("cp -a '" + englishFirstStart() + "/.' '" + *dir + "'").c_str()) != 0) {
    ASSERT_EQ(runHost("en_US", *dir).status, 0);
  }
}

// A store file that is no longer whole (cut in its records): the application starts over from the defaults, and
// the damaged file is kept beside the new one, a second one of the same day beside the first.
TEST(AppStoreTest, ADamagedStoreFileIsKeptBesideTheNewOneAndTheLogSaysWhere) {
  std::string dir;
  ASSERT_NO_FATAL_FAILURE(firstStartFolder(&dir));
  std::string path = storePath(dir, "appData_25");
  ASSERT_FALSE(path.empty());
  const std::string whole = fileBytes(path);
  for (size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::string cut = whole.substr(0, whole.size() / 2 + round);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << cut;
    HostRun run = runHost("en_US", dir);
    ASSERT_EQ(run.status, 0) << run.log;
    std::vector<std::string> kept = damagedCopies(path);
    ASSERT_EQ(kept.size(), round) << run.log;
    const std::string& copy = kept.back();
    EXPECT_EQ(fileBytes(copy), cut);
    EXPECT_NE(run.log.find("it is kept as " + copy), std::string::npos) << run.log;
    // The defaults in the store's place: a whole store again, of the first start's size.
    EXPECT_EQ(fileBytes(path).size(), whole.size());
    EXPECT_NE(fileBytes(path).find("\x19gameProgress"), std::string::npos);
  }
  // The first day's copy is the first round's, unchanged by the second.
  std::vector<std::string> kept = damagedCopies(path);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(fileBytes(kept[0]), whole.substr(0, whole.size() / 2 + 1));
  EXPECT_EQ(kept[1], kept[0] + "-2");
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(AppStoreTest, StoredProgressOfTheWrongShapeStartsFromTheDefaultsWithALogLine) {
  std::string dir;
  ASSERT_NO_FATAL_FAILURE(firstStartFolder(&dir));
  std::string path = storePath(dir, "appData_25");
  ASSERT_FALSE(path.empty());
  // A well-formed store whose "gameProgress" is the number 7, not the map of levels.
  std::string body = std::string("TCSO\0\x04\0\0\0\0", 10) + std::string("\0\x0a", 2) + "appData_25" +
                     std::string("\0\0\0\x03", 4) + "\x19gameProgress" + std::string("\x04\x07\0", 3);
  std::string file = std::string("\0\xbf", 2);
  uint32_t length = uint32_t(body.size());
  for (int shift : {24, 16, 8, 0}) file += char((length >> shift) & 0xFF);
  file += body;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
  HostRun run = runHost("en_US", dir);
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.log.find("GameEngine: the stored progress is damaged; starting again"), std::string::npos) << run.log;
  // The defaults are stored in its place: the map is an array again.
  std::string after = storeFile(dir, "appData_25");
  size_t at = after.find("\x19gameProgress");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(after[at + 13], '\x09');
  // The damaged file is kept beside it, byte for byte, and the log says where.
  std::vector<std::string> kept = damagedCopies(path);
  ASSERT_EQ(kept.size(), 1u) << run.log;
  EXPECT_EQ(fileBytes(kept[0]), file);
  EXPECT_NE(run.log.find("(the file is kept as " + kept[0] + ")"), std::string::npos) << run.log;
  std::system(("rm -rf '" + dir + "'").c_str());
  if (!englishFirstStart().empty()) std::system(("rm -rf '" + englishFirstStart() + "'").c_str());
  englishFirstStart().clear();
}


// The page heap's two limits come from the environment, its initial size stays 256 pages whatever it says, and
// running out unwinds to the host's frame (the heap itself ends no process).
TEST(AppMemoryTest, TheHeapTakesItsLimitsFromTheEnvironmentAndKeepsItsInitialSize) {
  struct Row {
    const char *hard, *soft;
    uint64_t hardLimit, softLimit;
  };
  const Row rows[] = {{"50", "40", 50, 40}, {nullptr, "300", PageHeapConfig::kNoHardLimit, 300},
                      {"4000", nullptr, 4000, 0}, {nullptr, nullptr, PageHeapConfig::kNoHardLimit, 0}};
  for (const Row& row : rows) {
    row.hard ? setenv("QZGC_HEAP_LIMIT", row.hard, 1) : unsetenv("QZGC_HEAP_LIMIT");
    row.soft ? setenv("QZGC_HEAP_SOFT_LIMIT", row.soft, 1) : unsetenv("QZGC_HEAP_SOFT_LIMIT");
    PageHeapConfig config = applicationPageHeapConfig();
    EXPECT_EQ(config.initialSize, 256u);
    EXPECT_EQ(config.hardLimit, row.hardLimit);
    EXPECT_EQ(config.softLimit, row.softLimit);
    EXPECT_EQ(config.oomExitCode, 0u);
  }
  unsetenv("QZGC_HEAP_LIMIT");
  unsetenv("QZGC_HEAP_SOFT_LIMIT");
}

// Whatever the limit, running out ends the run the same way: the abort unwinds to the host's frame, the player is
// shut down, and the process ends with the out-of-memory exit and a line that says so; nothing crashes on the way
// (no sanitizer report, no uncaught abort). The limits run out at different points of the start, the first below
// the heap's initial size, before there is a frame to unwind to.
TEST(AppMemoryTest, ALowHeapLimitEndsTheApplicationWithTheOutOfMemoryExitAndSaysSo) {
  char pattern[] = "/tmp/qzapp-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  struct Row {
    int pages;
    const char* says;
  };
  const Row rows[] = {
      {50, "out of memory: the page heap's hard limit of 50 pages (QZGC_HEAP_LIMIT) is below its initial 256 pages"},
      {300, "out of memory (the page heap's hard limit of 300 pages, QZGC_HEAP_LIMIT): the player was shut down"},
      {600, "out of memory (the page heap's hard limit of 600 pages, QZGC_HEAP_LIMIT): the player was shut down"},
      {1000, "out of memory (the page heap's hard limit of 1000 pages, QZGC_HEAP_LIMIT): the player was shut down"},
      {1500, "out of memory (the page heap's hard limit of 1500 pages, QZGC_HEAP_LIMIT): the player was shut down"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pages);
    const std::string limit = "QZGC_HEAP_LIMIT=" + std::to_string(row.pages);
    HostRun run = runHost("en_US", dir + "/" + std::to_string(row.pages), limit);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.log;
    EXPECT_EQ(WEXITSTATUS(run.status), 128) << run.log;
    EXPECT_NE(run.log.find(row.says), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("; the run ends with 128"), std::string::npos) << run.log;
    if (row.pages >= 256) {
      EXPECT_NE(run.log.find("error: out of memory"), std::string::npos) << run.log;
    }
    for (const char* crash : {"runtime error", "Sanitizer", "terminate called", "Aborted"}) {
      EXPECT_EQ(run.log.find(crash), std::string::npos) << crash << ": " << run.log;
    }
  }
  // A soft limit only makes the collector work harder: the start goes through.
  HostRun soft = runHost("en_US", dir + "/soft", "QZGC_HEAP_SOFT_LIMIT=300");
  ASSERT_TRUE(WIFEXITED(soft.status)) << soft.log;
  EXPECT_EQ(WEXITSTATUS(soft.status), 0) << soft.log;
  EXPECT_NE(soft.log.find("the page heap's limits: hard none, soft 300 pages"), std::string::npos) << soft.log;
  std::system(("rm -rf '" + dir + "'").c_str());
}

// An abort on another thread inside the runtime (a worker's) ends the application's run too: the next tick shuts
// the player down and the run ends with the out-of-memory exit, where it played on over an aborted heap.
TEST_F(AppStartTest, AnAbortOnAnotherThreadEndsTheRunAtTheNextTick) {
  HostOptions o;
  o.bundle = QZ_APP_BUNDLE_DIR;
  o.headless = true;
  o.width = 1280;
  o.height = 800;
  o.dataDir = dir_ + "/abort";
  std::string lines;
  AppController app(o, true, [&](const std::string& line) { lines += line + "\n"; });
  ASSERT_TRUE(app.launch());
  for (int i = 0; i < 3; ++i) app.tick();
  std::thread([] { EXPECT_FALSE(runEntered([] { PageHeap::instance()->abortOutOfMemory(); })); }).join();
  app.tick();
  EXPECT_TRUE(app.terminated());
  EXPECT_TRUE(app.ranOutOfMemory());
  EXPECT_TRUE(app.exitRequested());
  EXPECT_EQ(app.exitCode(), kOutOfMemoryExit);
  EXPECT_EQ(app.player(), nullptr);
  EXPECT_NE(lines.find("out of memory: the player was shut down; the run ends with 128"), std::string::npos) << lines;
}

// The progress store of a running application, reached through its Main as the screens reach it: what a child
// earns is on the device at once and there on the next start.
TEST_F(AppStartTest, StarsAndUnlockedLevelsAreStoredAtOnceAndThereOnTheNextStart) {
  std::string data = dir_ + "/progress";
  auto withEngine = [&](const std::function<void(AppController&, abc_app::as::GameEngine)>& work) {
    HostOptions o;
    o.bundle = QZ_APP_BUNDLE_DIR;
    o.headless = true;
    o.width = 1280;
    o.height = 800;
    o.dataDir = data;
    AppController app(o, true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    for (int i = 0; i < 3; ++i) app.tick();
    auto* root = static_cast<ScriptObject*>(app.mainStage()->rootNode()->scriptObject());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(runEntered([&] {
      GCEnterScope enter(app.player()->collector());
      work(app, abc_app::as::Main(root).mGameEngine());
    }));
  };
  withEngine([&](AppController&, abc_app::as::GameEngine engine) {
    // A fresh map: level 0 open, the rest closed, the big-star level behind 32 stars in a bundle.
    EXPECT_EQ(engine.isLevelUnlocked(0), 1);
    EXPECT_EQ(engine.isLevelUnlocked(1), 0);
    EXPECT_EQ(engine.getLevelType(14), 1);
    EXPECT_EQ(engine.getLevelNumberOfStartToUnlock(14), 32);
    EXPECT_FALSE(engine.hasGameProgress());
    // A regular level takes three stars at most, the big-star level one.
    for (int i = 0; i < 4; ++i) engine.levelCompleted(0);
    for (int i = 0; i < 2; ++i) engine.levelCompleted(14);
    EXPECT_EQ(engine.getLevelNumberOfStars(0), 3);
    EXPECT_EQ(engine.getLevelNumberOfStars(14), 1);
    EXPECT_EQ(engine.getTotalNumberOfStars(), 4);
    EXPECT_TRUE(engine.hasGameProgress());
    // An unlocked level reaches the file while the application still runs.
    // (Level 2 is open already: the level map opened it when level 1 won its first star.)
    std::string before = storeFile(data, "appData_25");
    engine.unlockLevel(5);
    EXPECT_NE(storeFile(data, "appData_25"), before);
  });
  withEngine([&](AppController&, abc_app::as::GameEngine engine) {
    EXPECT_EQ(engine.getLevelNumberOfStars(0), 3);
    EXPECT_EQ(engine.getLevelNumberOfStars(14), 1);
    EXPECT_EQ(engine.getTotalNumberOfStars(), 4);
    EXPECT_EQ(engine.isLevelUnlocked(1), 1);
    EXPECT_EQ(engine.isLevelUnlocked(5), 1);
    EXPECT_EQ(engine.isLevelUnlocked(2), 0);
  });
}


// One start of the application, shared by the tests below, which look at it and change only what they check
// (launching costs seconds under the sanitizers). The sounds only read; the bundle buttons reset what they change;
// the overlay and the word player come last, in that order.
class RunningAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qzapp-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = new std::string(pattern);
    registerAotStubRecord(&qz_aot_app_record);
#ifdef QZ_APP_RECOGNISER_WORKER
    registerAotStubRecord(&qz_aot_vecl_record);
#endif
    HostOptions o;
    o.bundle = QZ_APP_BUNDLE_DIR;
    o.headless = true;
    o.dataDir = *dir_ + "/data";
    app_ = new AppController(o, true, [](const std::string&) {});
    if (!app_->launch()) return;
    for (int i = 0; i < 3; ++i) app_->tick();
    root_ = static_cast<ScriptObject*>(app_->mainStage()->rootNode()->scriptObject());
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    root_ = nullptr;
    unregisterAotStubRecord(&qz_aot_app_record);
#ifdef QZ_APP_RECOGNISER_WORKER
    unregisterAotStubRecord(&qz_aot_vecl_record);
#endif
    if (dir_) std::system(("rm -rf '" + *dir_ + "'").c_str());
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    ASSERT_NE(root_, nullptr) << "the application did not start";
  }
  static inline AppController* app_ = nullptr;
  static inline ScriptObject* root_ = nullptr;
  static inline std::string* dir_ = nullptr;
};

// The embedded sounds: each asset class gives its own recording, the German and English word of one stem apart.
TEST_F(RunningAppTest, SoundClassesGiveTheirOwnRecordings) {
  AppController& app = *app_;
  ScriptObject* root = root_;
  ASSERT_TRUE(runEntered([&] {
    GCEnterScope enter(app.player()->collector());
    using namespace abc_app;
    AotBody cx(root->dispatchTable()->initEnv());
    as::AssetFactoryClass assets = as::AssetFactoryClass::of(cx);
    auto lengthOf = [&](ClassClosure* cls) {
      EXPECT_NE(cls, nullptr);
      return cls ? cx.toNumber(cx.get(cx.construct(objectToValue(cls)), "length"_name)) : -1.0;
    };
    // Lengths in milliseconds, as the build's own table of the recordings says (sounds.txt, read by libmad).
    double click = lengthOf(assets.SndClick()), de1 = lengthOf(assets.DeSnd1()), en1 = lengthOf(assets.EnSnd1());
    EXPECT_GT(click, 50);
    EXPECT_LT(click, 400);
    EXPECT_GT(de1, 300);
    EXPECT_GT(en1, 300);
    EXPECT_NE(assets.DeSnd1(), assets.EnSnd1());
    // A new click sound plays each time it is asked to.
    ScriptValue sound = cx.construct(objectToValue(assets.SndClick()));
    EXPECT_NE(cx.call(sound, "play"_name), kNullObjectValue);
    EXPECT_NE(cx.call(sound, "play"_name), kNullObjectValue);
  }));
}


// The nine bundle buttons start their modes with this build's presets (modes 60 to 68; 64 to 67 have one), from
// the reset state the selection screen gives them.
TEST_F(RunningAppTest, BundleButtonsStartTheirModesWithTheirPresets) {
  AppController& app = *app_;
  ScriptObject* root = root_;
  ASSERT_TRUE(runEntered([&] {
    GCEnterScope enter(app.player()->collector());
    // A frame of the application block's own, as its bodies have.
    AotBody cx(root->dispatchTable()->initEnv());
    abc_app::as::AppSettingsClass settings = abc_app::as::AppSettingsClass::of(cx);
    abc_app::as::AppConfig config = abc_app::as::AppConfig::cast(cx, objectToValue(settings.mCurrentAppConfig()));
    // The build's switches: a bundle, whose star level needs 32 stars.
    EXPECT_TRUE(settings.BUNDLE_MODE());
    EXPECT_EQ(settings.NUMBER_OF_STARS_TO_UNLOCK_STAR_BUTTON(), 32);
    EXPECT_EQ(settings.DESIGN_BUTTON_COLOR(), 0xFF8A5Cu);
    EXPECT_EQ(settings.DESIGN_BUTTON_DOWN_BORDER_COLOR(), 0x35B0ABu);
    EXPECT_EQ(settings.DESIGN_AUXILIARY_BUTTON_CUSTOM_BORDER_COLOR(), 0xFF8A5Cu);
    struct Row {
      void (abc_app::as::AppConfig::*click)() const;
      int32_t mode;
      double scale;
      std::vector<int32_t> ranges;  // titled integer ranges, in order
    };
    const Row rows[] = {
        {&abc_app::as::AppConfig::onBundleBtn1Click, 60, 1, {}},
        {&abc_app::as::AppConfig::onBundleBtn4Click, 63, 1, {}},
        {&abc_app::as::AppConfig::onBundleBtn5Click, 68, 1, {}},
        {&abc_app::as::AppConfig::onBundleBtn6Click, 65, 0.8, {30, 50, 70, 99}},
        {&abc_app::as::AppConfig::onBundleBtn7Click, 66, 0.8, {300, 500, 700, 999}},
        {&abc_app::as::AppConfig::onBundleBtn8Click, 67, 0.8, {}},
        {&abc_app::as::AppConfig::onBundleBtn9Click, 64, 0.8, {}},
    };
    for (const Row& row : rows) {
      settings.initTaskTypesAndRanges();
      settings.REDUCED_RENDERING_SCALE(1);
      (config.*row.click)();
      EXPECT_EQ(settings.ACTIVE_GAME_TYPE(), 25) << row.mode;
      EXPECT_EQ(settings.GAME_MODE(), row.mode);
      EXPECT_TRUE(settings.SHOW_MATH_LOCALIZATION_ON_INFO_VIEW()) << row.mode;
      EXPECT_FALSE(settings.SHOW_DIVISION_MATH_LOCALIZATION()) << row.mode;
      EXPECT_EQ(settings.REDUCED_RENDERING_SCALE(), row.scale) << row.mode;
      EXPECT_EQ(settings.NUMBER_OF_RANGES(), int32_t(row.ranges.size())) << row.mode;
      EXPECT_EQ(settings.HIDE_TASK_RANGE_BUTTONS(), row.ranges.empty()) << row.mode;
      EXPECT_TRUE(settings.HIDE_TASK_TYPE_BUTTONS()) << row.mode;
      if (!row.ranges.empty()) {
        EXPECT_TRUE(settings.RENDER_SIMPLE_RANGES());
        EXPECT_EQ(settings.RANGE_BUTTON_WIDTH(), 180);
        EXPECT_EQ(settings.RANGE_1_INT_VALUE(), row.ranges[0]);
        EXPECT_EQ(settings.RANGE_4_INT_VALUE(), row.ranges[3]);
        EXPECT_TRUE(settings.RANGE_1_TITLE()->equalsCString(std::to_string(row.ranges[0]).c_str()));
        EXPECT_TRUE(settings.RANGE_4_TITLE()->equalsCString(std::to_string(row.ranges[3]).c_str()));
        EXPECT_EQ(settings.RANGE_4_FONT_SIZE(), 45);
        EXPECT_TRUE(settings.USE_RANGE_4() && !settings.USE_RANGE_5());
      }
    }
    // Buttons 10 to 20 start nothing.
    settings.GAME_MODE(-1);
    config.onBundleBtn10Click();
    config.onBundleBtn20Click();
    EXPECT_EQ(settings.GAME_MODE(), -1);
  }));
}


// The overlay of development builds on the running application's stage: empty until the clock passes a second,
// then the frames of the last second and the memory, now and at most.
TEST_F(RunningAppTest, OverlayShowsTheFramesOfTheLastSecondAndTheMemory) {
  AppController& app = *app_;
  ScriptObject* root = root_;
  auto entered = [&](const std::function<void(AotBody&)>& work) {
    ASSERT_TRUE(runEntered([&] {
      GCEnterScope enter(app.player()->collector());
      AotBody cx(root->dispatchTable()->initEnv());
      work(cx);
    }));
  };
  using namespace abc_app;  // the block's literals
  auto text = [&](AotBody& cx, abc_app::as::MyStats stats) {
    return std::string(Utf8StringCopy(cx.toStr(cx.get(cx.get(stats, "statsText"_name), "text"_name))).c_str());
  };
  ScriptObject* overlay = nullptr;
  entered([&](AotBody& cx) {
    abc_app::as::MyStats stats = abc_app::as::MyStats::make(cx);
    stats.updateCoordinates(1000, 0);
    cx.call(objectToValue(root), "addChild"_name, stats);
    overlay = stats.raw();
    EXPECT_EQ(text(cx, stats), "");
  });
  int shown = 0, refreshes = 0;
  int32_t framesAtRefresh = -1;
  uint32_t lastRefresh = 0;
  for (int tick = 0; tick < 200; ++tick) {
    app.tick();
    entered([&](AotBody& cx) {
      abc_app::as::MyStats stats(overlay);
      std::string t = text(cx, stats);
      if (t.empty()) return;
      ++shown;
      // A refresh is known by its time: two refreshes in a row can write the same text (the same frame count while
      // the memory stays at its peak).
      if (stats.timerPrev() == lastRefresh) return;
      // A refresh: "<frames> <megabytes>/<most megabytes>", one decimal at most; the frames are those the player
      // played since the last refresh.
      lastRefresh = stats.timerPrev();
      std::smatch m;
      ASSERT_TRUE(std::regex_match(t, m, std::regex(R"((\d+) (\d+(?:\.\d)?)/(\d+(?:\.\d)?))"))) << t;
      int32_t frames = app.player()->framesPlayed();
      if (framesAtRefresh >= 0) {
        EXPECT_EQ(std::stoi(m[1]), frames - framesAtRefresh) << t;
        EXPECT_GE(std::stoi(m[1]), 55) << t;
        ++refreshes;
      }
      framesAtRefresh = frames;
      EXPECT_LE(std::stod(m[2]), std::stod(m[3])) << t;
      EXPECT_GT(std::stod(m[2]), 1) << t;
    });
  }
  EXPECT_GE(refreshes, 1);
  EXPECT_GE(shown, 100) << "the line is shown from the second second on";
}

// The word player of drag-and-drop builds: one word at a time, a forced word queued behind it, a sum spoken as a
// chain; and praise words that never repeat one of the last three.
TEST_F(RunningAppTest, WordsPlayOneAtATimeAndPraiseAvoidsTheLastThree) {
  AppController& app = *app_;
  ScriptObject* root = root_;
  ScriptObject* player = nullptr;
  auto entered = [&](const std::function<void(AotBody&, abc_app::as::SoundManager)>& work) {
    ASSERT_TRUE(runEntered([&] {
      GCEnterScope enter(app.player()->collector());
      AotBody cx(root->dispatchTable()->initEnv());
      work(cx, abc_app::as::SoundManager(player));
    }));
  };
  entered([&](AotBody& cx, abc_app::as::SoundManager) {
    abc_app::as::AppSettingsClass settings = abc_app::as::AppSettingsClass::of(cx);
    settings.ENABLE_DRAG_N_DROP_MODE(true);
    settings.DRAG_N_DROP_LANGUAGE(abc_app::as::AppSettings::GERMAN_LANGUAGE);
    // Held by Main in place of the application's own player, so that the collector keeps it between frames.
    player = abc_app::as::Main(root).mSoundManager(abc_app::as::SoundManager::make(cx)).raw();
  });
  entered([&](AotBody&, abc_app::as::SoundManager words) {
    words.playSound(3, false);
    EXPECT_TRUE(words.mIsSoundPlaying());
    EXPECT_EQ(words.mIndexOfPlayingSound(), 3);
    words.playSound(4, false);  // dropped
    words.playSound(5, true);   // queued
    EXPECT_EQ(words.mIndexOfPlayingSound(), 3);
    EXPECT_EQ(words.mSimpleSoundIndex(), 5);
    EXPECT_EQ(words.mForcedSoundType(), abc_app::as::SoundManager::SOUND_TYPE_SIMPLE);
  });
  // The first word ends within its length; the queued one follows.
  int played5 = -1;
  for (int tick = 0; tick < 180 && played5 < 0; ++tick) {
    app.tick();
    entered([&](AotBody&, abc_app::as::SoundManager words) {
      if (words.mIndexOfPlayingSound() == 5 && words.mIsSoundPlaying()) played5 = tick;
    });
  }
  EXPECT_GE(played5, 0) << "the queued word never started";
  entered([&](AotBody&, abc_app::as::SoundManager words) {
    EXPECT_EQ(words.mForcedSoundType(), abc_app::as::SoundManager::SOUND_TYPE_NONE);
    words.stopSound();
    words.resetSoundManager();
    // Praise: each word one of the six, none of the three before it.
    std::vector<int32_t> praise;
    for (int i = 0; i < 40; ++i) {
      words.stopSound();
      words.playRandomSuccessSound();
      praise.push_back(words.mLastSuccessSound1());
    }
    for (size_t i = 0; i < praise.size(); ++i) {
      EXPECT_GE(praise[i], 13);
      EXPECT_LE(praise[i], 18);
      for (size_t d = 1; d <= 3 && d <= i; ++d) EXPECT_NE(praise[i], praise[i - d]) << i << " " << d;
    }
  });
}

}  // namespace
}  // namespace qz
#endif  // QZ_APP_BUNDLE_DIR: the application's bundle is built where its content tools are installed
