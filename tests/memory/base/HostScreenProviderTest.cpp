/*
 * Checks how a screen provider turns what the installed host screen source reports into screen
 * records, lists and mode arrays, and how host services are tracked until they are destroyed. The
 * provider tests configure a headless source, query the provider and free the returned blocks with
 * runtimeFree. Sources describe rectangles in points as origin and size, while records hold
 * device-pixel edges in the order xmin, xmax, ymin, ymax. The source and the mode array builder
 * are installed globally, so the fixtures put the previous ones back. The service tests use small
 * services that log their own deletion, which reveals the order and number of deletions.
 */
#include "memory/base/HostScreenProvider.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "memory/heap/FixedMalloc.h"

namespace qz {

// Found by argument lookup, so failures print the edges.
static void PrintTo(const SRECT& r, std::ostream* os) {
  *os << "{" << r.xmin << ", " << r.xmax << ", " << r.ymin << ", " << r.ymax << "}";
}

namespace {

// Frees a null-terminated list as the provider returns it: each record is its own block, and so is
// the array that points to them.
void freeList(ScreenRecord** list) {
  for (ScreenRecord** p = list; *p; ++p) runtimeFree(*p);
  runtimeFree(list);
}

size_t listSize(ScreenRecord** list) {
  size_t n = 0;
  while (list[n]) ++n;
  return n;
}

// A phone-like screen: 375 x 812 points with a 44-point status bar.
HeadlessScreenConfig phone(double scale) {
  HeadlessScreenConfig c = HeadlessScreenConfig::window(375, 812, scale);
  // The fields are x, y, width and height: 44 + 768 reaches the screen's bottom edge at 812.
  c.applicationFrame = HostRect{0, 44, 375, 768};
  return c;
}

// Each test sees its own headless screen, installed for the test only, and
// a provider made through create().
class HostScreenProviderTest : public testing::Test {
 protected:
  void SetUp() override {
    // install answers the source it replaces, which is kept for TearDown.
    previous_ = HostScreenSource::install(&source_);
    provider_ = HostScreenProvider::create();
  }
  void TearDown() override {
    delete provider_;
    // source_ dies with the fixture, so it must not stay installed. Passing null selects the
    // shared headless source, hence the translation when that was the previous one.
    HostScreenSource::install(previous_ == &HeadlessScreenSource::shared() ? nullptr : previous_);
  }
  // Answers a new record that the caller must free with runtimeFree, or null when there is no
  // screen.
  ScreenRecord* main() { return provider_->mainScreen(); }

  HeadlessScreenSource source_;
  HostScreenSource* previous_ = nullptr;
  HostScreenProvider* provider_ = nullptr;
};

TEST(ScreenRecordTest, CreateStoresEveryValueInItsField) {
  // The numbers are distinct within each group, so two swapped arguments cannot cancel out
  // unnoticed.
  ScreenRecord* r = ScreenRecord::create(SRECT{1, 2, 3, 4}, SRECT{5, 6, 7, 8}, SRECT{9, 10, 11, 12},
                                         32, 640, 480, 120, 7, 1.5f);
  EXPECT_EQ(r->bounds, (SRECT{1, 2, 3, 4}));
  EXPECT_EQ(r->visibleBounds, (SRECT{5, 6, 7, 8}));
  EXPECT_EQ(r->safeArea, (SRECT{9, 10, 11, 12}));
  EXPECT_EQ(r->colorDepth, 32);
  EXPECT_EQ(r->contentsScaleFactor, 1.5f);
  EXPECT_EQ(r->modeWidth, 640);
  EXPECT_EQ(r->modeHeight, 480);
  EXPECT_EQ(r->refreshRate, 120);
  EXPECT_EQ(r->screenId, 7);
  runtimeFree(r);
}

TEST(ScreenRecordTest, FieldsKeepTheirOrder) {
  // Readers copy the record field by field: the scale factor sits between
  // the colour depth and the mode size, unlike the argument order.
  EXPECT_EQ(offsetof(SRECT, xmax), 4u);
  EXPECT_EQ(offsetof(SRECT, ymin), 8u);
  EXPECT_EQ(offsetof(ScreenRecord, visibleBounds), 16u);
  EXPECT_EQ(offsetof(ScreenRecord, safeArea), 32u);
  EXPECT_EQ(offsetof(ScreenRecord, colorDepth), 48u);
  EXPECT_EQ(offsetof(ScreenRecord, contentsScaleFactor), 52u);
  EXPECT_EQ(offsetof(ScreenRecord, modeWidth), 56u);
  EXPECT_EQ(offsetof(ScreenRecord, modeHeight), 60u);
  EXPECT_EQ(offsetof(ScreenRecord, refreshRate), 64u);
  EXPECT_EQ(offsetof(ScreenRecord, screenId), 68u);
  // Three rectangles of 16 bytes and six 4-byte fields make 72, so there is no padding.
  EXPECT_EQ(sizeof(ScreenRecord), 72u);
}

// ---- Geometry in device pixels ----------------------------------------------

struct GeometryRow {
  // Becomes the suffix of the generated test's name, so it must be unique and made of characters
  // valid in an identifier.
  const char* name;
  // In points, as origin and size, unlike the expected values below, which are pixel edges.
  HostRect bounds;
  HostRect applicationFrame;
  double scale;
  SRECT expectedBounds;
  SRECT expectedVisible;
};

class ScreenGeometry : public HostScreenProviderTest, public testing::WithParamInterface<GeometryRow> {};

TEST_P(ScreenGeometry, RectanglesAreScaledRoundedToFloatAndTruncated) {
  const GeometryRow& row = GetParam();
  // The 1 x 1 window merely supplies defaults; both rectangles are replaced from the row.
  HeadlessScreenConfig c = HeadlessScreenConfig::window(1, 1, row.scale);
  c.bounds = row.bounds;
  c.applicationFrame = row.applicationFrame;
  source_.configure(c);

  ScreenRecord* r = main();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->bounds, row.expectedBounds);
  EXPECT_EQ(r->visibleBounds, row.expectedVisible);
  EXPECT_EQ(r->safeArea, row.expectedVisible);  // no insets configured
  // Stays 1 at each scale tested, because the scale is already worked into the rectangles.
  EXPECT_EQ(r->contentsScaleFactor, 1.0f);
  EXPECT_EQ(r->colorDepth, 32);
  EXPECT_EQ(r->screenId, 0);
  runtimeFree(r);
}

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The far edge is origin plus size, then scaled. FractionalScale has its right edge at (10 + 30) *
// 2.5 = 100 and its bottom at (20 + 40) * 2.5 = 150. In TruncatesTowardZero, -10.9 + 21.8 gives
// 10.9 and so 10, while -3.2 becomes -3 and not -4. SaturatesOutOfRange runs from -1e12 to 1e12,
// beyond both ends of a 32-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScreenGeometry,
    testing::Values(
        GeometryRow{"PhoneAtScale1", {0, 0, 375, 812}, {0, 44, 375, 768}, 1.0, {0, 375, 0, 812}, {0, 375, 44, 812}},
        GeometryRow{"PhoneAtScale3", {0, 0, 375, 812}, {0, 44, 375, 768}, 3.0, {0, 1125, 0, 2436}, {0, 1125, 132, 2436}},
        GeometryRow{"FractionalScale", {0, 0, 100, 50}, {10, 20, 30, 40}, 2.5, {0, 250, 0, 125}, {25, 100, 50, 150}},
        // 10.9 truncates to 10; negative edges truncate toward zero.
        GeometryRow{"TruncatesTowardZero", {0, 0, 10.9, 5.5}, {-10.9, -3.2, 21.8, 6.4}, 1.0, {0, 10, 0, 5}, {-10, 10, -3, 3}},
        // 2.9999999999 is 3.0f: rounding to float comes before truncation.
        GeometryRow{"RoundsToFloatFirst", {0, 0, 2.9999999999, 1.99999999999}, {0, 0, 1, 1}, 1.0, {0, 3, 0, 2}, {0, 1, 0, 1}},
        // 2^24 + 1 has no float of its own.
        GeometryRow{"FloatPrecision", {0, 0, 16777217, 1}, {0, 0, 1, 1}, 1.0, {0, 16777216, 0, 1}, {0, 1, 0, 1}},
        // Edges beyond the int range saturate instead of wrapping.
        GeometryRow{"SaturatesOutOfRange", {-1e12, 0, 2e12, 1}, {0, 0, 1, 1}, 1.0, {kMin, kMax, 0, 1}, {0, 1, 0, 1}}),
    [](const testing::TestParamInfo<GeometryRow>& info) { return std::string(info.param.name); });

TEST_F(HostScreenProviderTest, DefaultHeadlessScreenIsA1024By768Window) {
  // Null brings the shared source back, so this test sees its default screen and not the
  // fixture's.
  HostScreenSource::install(nullptr);
  EXPECT_EQ(&HostScreenSource::current(), &HeadlessScreenSource::shared());
  ScreenRecord* r = main();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->bounds, (SRECT{0, 1024, 0, 768}));
  EXPECT_EQ(r->visibleBounds, (SRECT{0, 1024, 0, 768}));
  EXPECT_EQ(r->modeWidth, 1024);
  EXPECT_EQ(r->modeHeight, 768);
  EXPECT_EQ(r->refreshRate, 60);
  runtimeFree(r);
  // Puts the fixture's source back, and shows again that install answers the one it replaced.
  EXPECT_EQ(HostScreenSource::install(&source_), &HeadlessScreenSource::shared());
  EXPECT_EQ(&HostScreenSource::current(), &source_);
}

TEST_F(HostScreenProviderTest, WindowConfigScalesItsModeToPixels) {
  source_.configure(HeadlessScreenConfig::window(400, 300, 2.0));
  ScreenRecord* r = main();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->bounds, (SRECT{0, 800, 0, 600}));
  // The mode is already in pixels: 400 x 300 points at scale 2 give 800 x 600.
  EXPECT_EQ(r->modeWidth, 800);
  EXPECT_EQ(r->modeHeight, 600);
  runtimeFree(r);
}

// ---- Safe area ---------------------------------------------------------------

HeadlessScreenConfig phoneWithNotch() {
  HeadlessScreenConfig c = phone(3.0);
  // The application frame covers the whole screen, so any difference between safe area and visible
  // bounds comes from the insets.
  c.applicationFrame = HostRect{0, 0, 375, 812};
  // Insets are in points and get scaled like the rectangles.
  c.safeTop = 44;
  c.safeBottom = 34;
  return c;
}

TEST_F(HostScreenProviderTest, SafeAreaComesFromTheWindowOnTheMainThread) {
  source_.configure(phoneWithNotch());
  ScreenRecord* r = main();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->visibleBounds, (SRECT{0, 1125, 0, 2436}));
  // The top is 44 * 3 = 132 and the bottom is (812 - 34) * 3 = 2334; the sides have no inset.
  EXPECT_EQ(r->safeArea, (SRECT{0, 1125, 132, 2334}));
  runtimeFree(r);
}

TEST_F(HostScreenProviderTest, BeforeVersion11TheSafeAreaIsTheVisibleBounds) {
  HeadlessScreenConfig c = phoneWithNotch();
  // The insets stay configured, so equal rectangles prove that the version check ignored them.
  c.systemVersion = 10.3f;
  source_.configure(c);
  ScreenRecord* r = main();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->safeArea, r->visibleBounds);
  runtimeFree(r);
}

TEST_F(HostScreenProviderTest, OffTheMainThreadTheSafeAreaIsTheVisibleBounds) {
  source_.configure(phoneWithNotch());
  ScreenRecord* r = nullptr;
  // The record is still made off the main thread, with correct bounds; just the window's insets
  // are left out.
  std::thread worker([&] { r = main(); });
  worker.join();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->safeArea, r->visibleBounds);
  EXPECT_EQ(r->bounds, (SRECT{0, 1125, 0, 2436}));
  runtimeFree(r);
}

// ---- Modes, refresh rate, ids ------------------------------------------------

TEST_F(HostScreenProviderTest, ModeSizeIsTheLastAvailableModeTruncated) {
  HeadlessScreenConfig c = phone(1.0);
  c.maximumFramesPerSecond = 120;
  // More modes than the provider keeps inline.
  c.modeCount = 6;
  // The earlier modes all differ from the last, so picking the wrong one shows in the size.
  for (uint32_t i = 0; i < 5; ++i) c.modes[i] = HostSize{100.0 * (i + 1), 50.0 * (i + 1)};
  c.modes[5] = HostSize{2436.9, 1125.2};
  source_.configure(c);
  ScreenRecord* r = main();
  ASSERT_NE(r, nullptr);
  // The fraction is cut off, not rounded: 2436.9 gives 2436.
  EXPECT_EQ(r->modeWidth, 2436);
  EXPECT_EQ(r->modeHeight, 1125);
  EXPECT_EQ(r->refreshRate, 120);
  runtimeFree(r);
}

TEST_F(HostScreenProviderTest, NoAvailableModesGiveAZeroModeSize) {
  HeadlessScreenConfig c = phone(1.0);
  c.modeCount = 0;
  source_.configure(c);
  ScreenRecord* r = main();
  // Having no modes is not the same as having no screen: the record exists and its mode size is
  // zero.
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->modeWidth, 0);
  EXPECT_EQ(r->modeHeight, 0);
  runtimeFree(r);
}

TEST_F(HostScreenProviderTest, AllScreensIsTheMainScreenAlone) {
  source_.configure(phone(2.0));
  ScreenRecord** list = provider_->allScreens();
  ASSERT_EQ(listSize(list), 1u);
  // A second query makes a separate record, so values are compared here, and both blocks need
  // freeing.
  ScreenRecord* r = main();
  EXPECT_EQ(list[0]->bounds, r->bounds);
  EXPECT_EQ(list[0]->visibleBounds, r->visibleBounds);
  EXPECT_TRUE(provider_->isMainScreen(list[0]));
  runtimeFree(r);
  freeList(list);
}

TEST_F(HostScreenProviderTest, OnlyIdZeroHasAScreen) {
  ScreenRecord* r = provider_->screenById(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->screenId, 0);
  EXPECT_TRUE(provider_->isMainScreen(r));
  runtimeFree(r);
  for (int32_t id : {1, -1, kMax, kMin}) {
    EXPECT_EQ(provider_->screenById(id), nullptr) << id;
    EXPECT_FALSE(provider_->canChangeMode(id)) << id;
    // An unknown id comes back unchanged, so the answer of resolveScreenId does not show that such
    // a screen exists.
    EXPECT_EQ(provider_->resolveScreenId(id, nullptr), id);
  }
  EXPECT_TRUE(provider_->canChangeMode(0));
  EXPECT_EQ(provider_->resolveScreenId(0, nullptr), 0);
}

TEST_F(HostScreenProviderTest, IsMainScreenReadsTheRecordsId) {
  // Built by hand with id 1: the answer depends on the id in the record, not on where the record
  // came from.
  ScreenRecord* other = ScreenRecord::create({}, {}, {}, 32, 0, 0, 60, 1, 1.0f);
  EXPECT_FALSE(provider_->isMainScreen(other));
  runtimeFree(other);
  EXPECT_FALSE(provider_->isMainScreen(nullptr));
}

TEST_F(HostScreenProviderTest, WithoutAScreenEveryQueryAnswersNone) {
  HeadlessScreenConfig c = phone(1.0);
  c.hasScreen = false;
  source_.configure(c);
  EXPECT_EQ(main(), nullptr);
  EXPECT_EQ(provider_->screenById(0), nullptr);
  // List queries answer an empty list, never null, when there is no screen. The array holding the
  // terminator must still be freed.
  ScreenRecord** all = provider_->allScreens();
  EXPECT_EQ(all[0], nullptr);
  runtimeFree(all);
  ScreenRecord** hit = provider_->screensIntersecting(SRECT{0, 10, 0, 10});
  EXPECT_EQ(hit[0], nullptr);
  runtimeFree(hit);
}

// ---- Screens for a rectangle -------------------------------------------------

struct IntersectRow {
  const char* name;
  double scale;
  // Device-pixel edges in the order xmin, xmax, ymin, ymax.
  SRECT rect;
  bool expectScreen;
};

class ScreensIntersecting : public HostScreenProviderTest, public testing::WithParamInterface<IntersectRow> {};

TEST_P(ScreensIntersecting, MainScreenWhenTheRectangleOverlapsTheKeyWindow) {
  const IntersectRow& row = GetParam();
  source_.configure(phone(row.scale));  // key window: 375 x 812 points
  ScreenRecord** list = provider_->screensIntersecting(row.rect);
  ASSERT_EQ(listSize(list), row.expectScreen ? 1u : 0u);
  if (row.expectScreen) {
    EXPECT_EQ(list[0]->screenId, 0);
  }
  freeList(list);
}

// OverlapsOnePixel covers 374 to 375 and 811 to 812, a single pixel of the window, while
// rectangles that merely share an edge do not count. Reversed edges are put in order first. In
// ExtremeEdges the width kMax - kMin does not fit in 32 bits, so the test must not depend on it.
// PixelsInsideAtScale3 lies outside 375 x 812, so it would miss if the window were left in points.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScreensIntersecting,
    testing::Values(IntersectRow{"Inside", 1.0, {10, 20, 10, 20}, true},
                    IntersectRow{"OverlapsOnePixel", 1.0, {374, 400, 811, 900}, true},
                    IntersectRow{"CoversTheWindow", 1.0, {-100, 1000, -100, 1000}, true},
                    IntersectRow{"EntirelyOutside", 1.0, {400, 500, 0, 100}, false},
                    IntersectRow{"SharesTheRightEdge", 1.0, {375, 400, 0, 10}, false},
                    IntersectRow{"SharesTheBottomEdge", 1.0, {0, 10, 812, 900}, false},
                    IntersectRow{"SharesTheLeftEdge", 1.0, {-10, 0, 0, 10}, false},
                    IntersectRow{"ReversedEdgesStillOverlap", 1.0, {20, 10, 20, 10}, true},
                    IntersectRow{"ExtremeEdges", 1.0, {kMin, kMax, kMin, kMax}, true},
                    // In device pixels like the records: at scale 3 the
                    // window spans 1125 x 2436 pixels.
                    IntersectRow{"PixelsInsideAtScale3", 3.0, {600, 700, 1000, 1100}, true},
                    IntersectRow{"PixelEdgeAtScale3", 3.0, {1125, 1200, 0, 10}, false}),
    [](const testing::TestParamInfo<IntersectRow>& info) { return std::string(info.param.name); });

TEST_F(HostScreenProviderTest, WithoutAKeyWindowNoRectangleMeetsTheScreen) {
  HeadlessScreenConfig c = phone(1.0);
  // The screen itself is still present; overlap is measured against the key window, so without one
  // the list is empty.
  c.hasKeyWindow = false;
  source_.configure(c);
  ScreenRecord** list = provider_->screensIntersecting(SRECT{10, 20, 10, 20});
  EXPECT_EQ(list[0], nullptr);
  runtimeFree(list);
}

// ---- Display modes for scripts -----------------------------------------------

ArrayObject* const kArray = reinterpret_cast<ArrayObject*>(uintptr_t{0xA770});
// Made-up addresses that are passed through and compared, never dereferenced.
Toplevel* const kToplevel = reinterpret_cast<Toplevel*>(uintptr_t{0x7091});

struct RecordingBuilder : ScreenModeArrayBuilder {
  ArrayObject* buildScreenModeArray(Toplevel* toplevel, const ScreenModeValues* modes,
                                    uint32_t count) override {
    ++calls;
    seenToplevel = toplevel;
    // Copies the values, so the test does not rely on the caller's array living beyond this call.
    seen.assign(modes, modes + count);
    return kArray;
  }
  int calls = 0;
  Toplevel* seenToplevel = nullptr;
  std::vector<ScreenModeValues> seen;
};

class FillScreenModes : public HostScreenProviderTest {
 protected:
  void SetUp() override {
    HostScreenProviderTest::SetUp();
    previousBuilder_ = ScreenModeArrayBuilder::install(&builder_);
  }
  void TearDown() override {
    // Takes builder_ out before it is destroyed, and requires that it is still the installed one.
    // A test that swaps builders must therefore put this one back.
    EXPECT_EQ(ScreenModeArrayBuilder::install(previousBuilder_), &builder_);
    HostScreenProviderTest::TearDown();
  }
  RecordingBuilder builder_;
  ScreenModeArrayBuilder* previousBuilder_ = nullptr;
};

TEST_F(FillScreenModes, OneModePerAvailableModeInOrder) {
  HeadlessScreenConfig c = phone(3.0);
  c.maximumFramesPerSecond = 120;
  c.modeCount = 3;
  c.modes[0] = HostSize{1125, 2436};
  // Both values are truncated, to 750 and 1624.
  c.modes[1] = HostSize{750.9, 1624.5};
  c.modes[2] = HostSize{375, 812};
  source_.configure(c);

  for (int32_t id : {0, 7}) {  // every id answers the main screen's modes
    // Without this, a call that never reached the builder could pass on the previous round's
    // modes.
    builder_.seen.clear();
    EXPECT_EQ(provider_->fillScreenModes(kToplevel, id), kArray);
    EXPECT_EQ(builder_.seenToplevel, kToplevel);
    ASSERT_EQ(builder_.seen.size(), 3u);
    const int32_t expected[3][2] = {{1125, 2436}, {750, 1624}, {375, 812}};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(builder_.seen[i].width, expected[i][0]) << i;
      EXPECT_EQ(builder_.seen[i].height, expected[i][1]) << i;
      EXPECT_EQ(builder_.seen[i].refreshRate, 120) << i;
      EXPECT_EQ(builder_.seen[i].colorDepth, 32) << i;
    }
  }
}

TEST_F(FillScreenModes, WithoutAScreenTheArrayIsEmpty) {
  HeadlessScreenConfig c = phone(1.0);
  c.hasScreen = false;
  source_.configure(c);
  EXPECT_EQ(provider_->fillScreenModes(kToplevel, 0), kArray);
  // The builder is still called, with a count of zero, so scripts get an empty array and not null.
  EXPECT_EQ(builder_.calls, 1);
  EXPECT_TRUE(builder_.seen.empty());
}

TEST_F(FillScreenModes, NullWithoutAToplevelOrABuilder) {
  EXPECT_EQ(provider_->fillScreenModes(nullptr, 0), nullptr);
  EXPECT_EQ(builder_.calls, 0);
  ScreenModeArrayBuilder::install(nullptr);
  EXPECT_EQ(provider_->fillScreenModes(kToplevel, 0), nullptr);
  // TearDown expects to find this builder installed.
  ScreenModeArrayBuilder::install(&builder_);
  EXPECT_EQ(builder_.calls, 0);
}

// ---- Host services -----------------------------------------------------------

struct Log {
  // Ids in the order in which the services were destroyed.
  std::vector<int> deleted;
};

// Constructing one puts it on the service list through its base, so a plain new is enough for
// destroyAll to find it. The log must outlive the service, because the destructor writes to it.
class CountingService : public HostService {
 public:
  CountingService(Log* log, int id) : log_(log), id_(id) {}
  ~CountingService() override { log_->deleted.push_back(id_); }

 private:
  Log* log_;
  int id_;
};

// Deletes its partner service when it is deleted itself.
class OwningService : public CountingService {
 public:
  using CountingService::CountingService;
  // This body runs before the base destructor writes its own id, so the partner's id is logged
  // first.
  ~OwningService() override { delete partner; }
  HostService* partner = nullptr;
};

// Makes a new service while it is being deleted.
class SpawningService : public CountingService {
 public:
  using CountingService::CountingService;
  // No pointer to the new service is kept here; it can be reached only through the service list.
  ~SpawningService() override { new CountingService(spawnLog, 99); }
  Log* spawnLog = nullptr;
};

TEST(HostServiceTest, ProvidersAreListedUntilDeleted) {
  HostScreenProvider* provider = HostScreenProvider::create();
  EXPECT_TRUE(HostService::isListed(provider));
  delete provider;  // frees through runtimeFree; no longer listed
  // The pointer is dead by now, so isListed may compare the address but must not read through it.
  EXPECT_FALSE(HostService::isListed(provider));
}

TEST(HostServiceTest, DestroyAllDeletesEveryListedServiceInOrder) {
  Log log;
  auto* first = new CountingService(&log, 1);
  auto* second = new CountingService(&log, 2);
  HostScreenProvider* provider = HostScreenProvider::create();  // freed by destroyAll
  auto* third = new CountingService(&log, 3);
  EXPECT_TRUE(HostService::isListed(first));
  EXPECT_TRUE(HostService::isListed(provider));
  HostService::destroyAll();
  // The order is that of creation. The provider between the second and third service is deleted
  // too but writes no id.
  EXPECT_EQ(log.deleted, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(HostService::isListed(second));
  EXPECT_FALSE(HostService::isListed(third));

  // The list is made again on first use after destroyAll.
  auto* later = new CountingService(&log, 4);
  EXPECT_TRUE(HostService::isListed(later));
  HostService::destroyAll();
  EXPECT_EQ(log.deleted, (std::vector<int>{1, 2, 3, 4}));
}

TEST(HostServiceTest, AServiceDeletedByAnotherIsDeletedOnce) {
  Log log;
  auto* owner = new OwningService(&log, 1);  // listed first
  owner->partner = new CountingService(&log, 2);
  HostService::destroyAll();
  // Deleting the partner has to take it off the list while destroyAll is still running; otherwise
  // 2 would be deleted again.
  EXPECT_EQ(log.deleted, (std::vector<int>{2, 1}));
}

TEST(HostServiceTest, AServiceMadeDuringDestroyAllIsDeletedToo) {
  Log log;
  auto* spawning = new SpawningService(&log, 1);
  spawning->spawnLog = &log;
  HostService::destroyAll();
  // Service 99 is created before 1 is logged but deleted after it, so destroyAll must keep going
  // until the list is empty, not just through the services present at the start.
  EXPECT_EQ(log.deleted, (std::vector<int>{1, 99}));
}

TEST(HostServiceTest, ManyServicesGrowTheList) {
  Log log;
  std::vector<HostService*> made;
  for (int i = 0; i < 100; ++i) made.push_back(new CountingService(&log, i));
  // Deletes the even ids at once, which fills the first 50 log entries with 0, 2, up to 98.
  // destroyAll then adds the odd ones, still in creation order despite the gaps.
  for (int i = 0; i < 100; i += 2) delete made[i];  // early deletes leave the list
  HostService::destroyAll();
  ASSERT_EQ(log.deleted.size(), 100u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(log.deleted[i], 2 * i);
    EXPECT_EQ(log.deleted[50 + i], 2 * i + 1);
  }
}

TEST(HostServiceTest, ProvidersMadeOnSeveralThreadsAreAllListed) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<HostScreenProvider*> made[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) {
        HostScreenProvider* p = HostScreenProvider::create();
        // Deleting every second provider straight away makes the threads remove from the shared
        // list while others add to it.
        if (i % 2) {
          delete p;
        } else {
          // Each thread writes to its own vector, so these need no lock; they are read only after
          // the joins.
          made[t].push_back(p);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (auto& list : made) {
    for (HostScreenProvider* p : list) EXPECT_TRUE(HostService::isListed(p));
  }
  HostService::destroyAll();  // frees the kept ones
  for (auto& list : made) {
    // These pointers are dead, so again just their addresses are looked up.
    for (HostScreenProvider* p : list) EXPECT_FALSE(HostService::isListed(p));
  }
}

}  // namespace
}  // namespace qz
