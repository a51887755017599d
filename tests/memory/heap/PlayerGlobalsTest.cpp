#include "memory/heap/PlayerGlobals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::TestHeap;

// A temporary folder with "config" and "Logs" inside, removed afterwards.
class TempFolders : public SettingsFileSystem {
 public:
  TempFolders() {
    char pattern[] = "/tmp/qz-settings-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "Logs");
  }
  ~TempFolders() override { fs::remove_all(root_); }
  bool configurationFolder(std::string& folder) override {
    folder = (root_ / "config").string();
    return true;
  }
  bool logFolder(std::string& folder) override {
    folder = (root_ / "Logs").string();
    return true;
  }
  void write(const char* name, const std::string& text) { std::ofstream(root_ / "config" / name) << text; }
  bool hasLeakFile() const { return fs::exists(root_ / "Logs" / "leaks.txt"); }
  std::string leakFile() const {
    std::ifstream in(root_ / "Logs" / "leaks.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path root_;
};

TEST(PlayerGlobalsTest, ConstructionDefaults) {
  PlayerGlobals settings;
  EXPECT_EQ(settings.defaultWord, 0x10020u);
  EXPECT_EQ(settings.defaultShort, 32u);
  EXPECT_TRUE(settings.localConnectionKeysCreated[0] && settings.localConnectionKeysCreated[1]);
  EXPECT_FALSE(settings.locks[0].isInitialised());
  EXPECT_EQ(settings.useCount(), 0);
}

TEST(PlayerGlobalsTest, HoldsCountOnceAsSettingsHolder) {
  TestHeap heap;
  PlayerGlobals settings;
  PlayerGlobals::acquire(&settings);
  PlayerGlobals::acquire(&settings);
  EXPECT_EQ(settings.useCount(), 2);
  EXPECT_EQ(heap.heap()->settingsHolders(), 1);
  PlayerGlobals::release(&settings);
  EXPECT_EQ(heap.heap()->settingsHolders(), 1);
  PlayerGlobals::release(&settings);
  EXPECT_EQ(heap.heap()->settingsHolders(), 0);
  PlayerGlobals::release(&settings);  // unbalanced: ignored
  EXPECT_EQ(settings.useCount(), 0);
}

TEST(PlayerGlobalsTest, SettingsFilesActOnTheLiveHeap) {
  TestHeap heap;
  TempFolders folders;
  folders.write("qz.cfg", "# GCStats=0\n  gcstats = 1\nEnableLeakFile=yes\n");
  folders.write("qzs.cfg", "GCOption=-memlimit=40000\r\nGCOption = -load=3  \n");
  folders.write("oem.cfg", "HeapSoftLimit=0\nHeapHardLimit=4096\n");
  PlayerGlobals settings;
  settings.isDebugger = true;
  settings.fileSystem = &folders;
  loadConfigurationFiles(&settings);
  EXPECT_EQ(PlayerGlobals::published(), &settings);
  PageHeapConfig config = heap.heap()->config();
  EXPECT_TRUE(config.collectorStats);
  EXPECT_TRUE(settings.enableLeakFile);
  EXPECT_DOUBLE_EQ(config.loadFactors[0], 3.0);
  // 4096 MB is 2^20 pages; the value is not cut to 12 bits.
  EXPECT_EQ(config.hardLimit, 4096u * 256);
  EXPECT_EQ(settings.oemHardLimit, 4096u * 256);
  // 0 keeps the heap's soft limit and copies it back.
  EXPECT_EQ(config.softLimit, 0u);
  EXPECT_EQ(settings.oemSoftLimit, 0u);
  EXPECT_TRUE(settings.locks[0].isInitialised() && settings.locks[1].isInitialised());
  EXPECT_EQ(settings.configFolder.substr(settings.configFolder.size() - 6), "config");
  unloadConfigurationFiles(&settings);
  EXPECT_EQ(PlayerGlobals::published(), nullptr);
  EXPECT_FALSE(settings.locks[0].isInitialised());
}

struct OemRow {
  const char* text;
  uint64_t heapPages;      // the live heap's hard limit afterwards
  uint64_t settingsPages;  // the settings' copy afterwards
};

class PlayerGlobalsOemTest : public ::testing::TestWithParam<OemRow> {};

TEST_P(PlayerGlobalsOemTest, HardLimitInMegabytes) {
  TestHeap heap(TestHeap::config(/*hardLimit=*/777));
  PlayerGlobals settings;
  std::string text = GetParam().text;
  applyOemConfigText(&settings, text.data(), text.size());
  EXPECT_EQ(heap.heap()->config().hardLimit, GetParam().heapPages) << text;
  EXPECT_EQ(settings.oemHardLimit, GetParam().settingsPages) << text;
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerGlobalsOemTest,
                         ::testing::Values(OemRow{"HeapHardLimit=40", 40 * 256, 40 * 256},
                                           OemRow{"heaphardlimit 5000", 5000 * 256, 5000 * 256},
                                           OemRow{"HeapHardLimit=4096", 4096 * 256, 4096 * 256},
                                           OemRow{"HeapHardLimit=0", 777, 777}, OemRow{"HeapHardLimit=abc", 777, 777},
                                           OemRow{"HeapHardLimit=-3", 777, 777},
                                           OemRow{"# HeapHardLimit=40", 777, 0}));

TEST(PlayerGlobalsTest, LeakReportForSettingsThatOwnTheHeap) {
  ASSERT_EQ(PageHeap::instance(), nullptr);
  TempFolders folders;
  PlayerGlobals settings;
  settings.heapOwner = true;
  settings.enableLeakFile = true;
  settings.fileSystem = &folders;
  setUpPlayerSettings(&settings);
  ASSERT_NE(PageHeap::instance(), nullptr);
  EXPECT_EQ(settings.gcInitialSize, 512u);
  EXPECT_EQ(PageHeap::instance()->config().oomExitCode, 128u);
  EXPECT_EQ(PageHeap::instance()->heapSize(), 512u);
  ASSERT_NE(settings.settingsLock, nullptr);
  EXPECT_TRUE(settings.settingsLock->isInitialised());
  EXPECT_GT(settings.startTime, 0.0);
  // Leave 4096 bytes allocated.
  ASSERT_TRUE(runEntered([] { ASSERT_NE(FixedMalloc::instance()->alloc(4096), nullptr); }));
  tearDownSettingsMemory(&settings);
  EXPECT_EQ(PageHeap::instance(), nullptr);
  EXPECT_EQ(settings.settingsLock, nullptr);
  EXPECT_EQ(folders.leakFile(), "Leaked bytes: 4096");
}

TEST(PlayerGlobalsTest, LeakFileIsOnlyTruncatedWhenTheHeapIsNotOwned) {
  TestHeap heap;
  TempFolders folders;
  PlayerGlobals settings;
  settings.enableLeakFile = true;
  settings.fileSystem = &folders;
  setUpPlayerSettings(&settings);
  tearDownSettingsMemory(&settings);
  EXPECT_NE(PageHeap::instance(), nullptr);
  EXPECT_TRUE(folders.hasLeakFile());
  EXPECT_EQ(folders.leakFile(), "");
}

// ---- Player creation ----------------------------------------------------------------

struct FakePlayer {
  PlayerGlobals* settings;
  GC* gc;
  void* host;
};

Player* constructFake(void* storage, PlayerGlobals* settings, GC* gc, void* host) {
  return reinterpret_cast<Player*>(new (storage) FakePlayer{settings, gc, host});
}

Player* constructThrowing(void*, PlayerGlobals*, GC*, void*) { throw std::runtime_error("no player"); }

Player* constructAborting(void*, PlayerGlobals*, GC*, void*) {
  PageHeap::instance()->allocPages(100000);
  return nullptr;
}

TEST(PlayerHostTest, CreatesAPlayerWithANewCollector) {
  TestHeap heap;
  PlayerGlobals settings;
  settings.incrementalGC = false;
  int host = 0;
  Player* player = PlayerHost::createPlayer(&settings, nullptr, &host, PlayerFactory{sizeof(FakePlayer), constructFake});
  ASSERT_NE(player, nullptr);
  auto* fake = reinterpret_cast<FakePlayer*>(player);
  EXPECT_EQ(fake->settings, &settings);
  EXPECT_EQ(fake->host, &host);
  ASSERT_NE(fake->gc, nullptr);
  EXPECT_EQ(settings.useCount(), 0);  // the hold lasted the creation only
  void* start = nullptr;
  size_t size = 0;
  EXPECT_TRUE(FixedMalloc::instance()->findAllocation(player, &start, &size));
  EXPECT_EQ(start, static_cast<void*>(player));
  fake->gc->~GC();
  runtimeFree(fake->gc);
  FixedMalloc::instance()->free(player);
}

TEST(PlayerHostTest, ThrowingConstructionFreesTheMemoryAndPassesTheException) {
  TestHeap heap;
  PlayerGlobals settings;
  size_t before = FixedMalloc::instance()->bytesInUse();
  GC collector(PageHeap::instance());
  // With a given collector, and with one made (and destroyed again) inside.
  for (GC* given : {&collector, static_cast<GC*>(nullptr)}) {
    EXPECT_THROW(PlayerHost::createPlayer(&settings, given, nullptr, PlayerFactory{6120, constructThrowing}),
                 std::runtime_error);
    EXPECT_EQ(FixedMalloc::instance()->bytesInUse(), before);
  }
  EXPECT_EQ(settings.useCount(), 0);
  EXPECT_EQ(heap.heap()->settingsHolders(), 0);
}

TEST(PlayerHostTest, AbortDuringCreationGivesNull) {
  TestHeap heap(TestHeap::config(/*hardLimit=*/2000));
  PlayerGlobals settings;
  Player* player = reinterpret_cast<Player*>(&settings);
  std::thread([&] {
    GC* collector = nullptr;
    player = PlayerHost::createPlayer(&settings, collector, nullptr, PlayerFactory{64, constructAborting});
  }).join();
  EXPECT_EQ(player, nullptr);
  EXPECT_EQ(heap.heap()->status(), MemoryStatus::Aborted);
  EXPECT_EQ(heap.heap()->settingsHolders(), 0);
  heap.leave();
  EXPECT_EQ(PageHeap::instance(), nullptr);
}

TEST(PlayerHostTest, NoHeapAndSettingsThatDoNotOwnOneGiveNull) {
  ASSERT_EQ(PageHeap::instance(), nullptr);
  PlayerGlobals settings;
  EXPECT_EQ(PlayerHost::createPlayer(&settings, nullptr, nullptr, PlayerFactory{64, constructFake}), nullptr);
  EXPECT_EQ(PageHeap::instance(), nullptr);
}

}  // namespace
}  // namespace qz
