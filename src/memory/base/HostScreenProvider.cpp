#include "memory/base/HostScreenProvider.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "memory/base/internal/EncodingAlloc.h"
#include "memory/heap/FixedMalloc.h"

namespace qz {

// ---- Host services ---------------------------------------------------------

namespace {

// The process-wide service list: a growable array from runtimeAlloc, made on
// first use and freed by destroyAll.
std::mutex gServiceLock;
HostService** gServices = nullptr;  // Guarded by gServiceLock.
size_t gServiceCount = 0;           // Guarded by gServiceLock.
size_t gServiceCapacity = 0;        // Guarded by gServiceLock.

}  // namespace

HostService::HostService() {
  std::lock_guard<std::mutex> hold(gServiceLock);
  if (gServiceCount == gServiceCapacity) {
    size_t capacity = gServiceCapacity == 0 ? 8 : gServiceCapacity * 2;
    auto** grown = static_cast<HostService**>(runtimeAlloc(capacity * sizeof(HostService*)));
    if (gServiceCount > 0) std::memcpy(grown, gServices, gServiceCount * sizeof(HostService*));
    runtimeFree(gServices);
    gServices = grown;
    gServiceCapacity = capacity;
  }
  gServices[gServiceCount++] = this;
}

HostService::~HostService() {
  std::lock_guard<std::mutex> hold(gServiceLock);
  HostService** end = gServices + gServiceCount;
  HostService** found = std::find(gServices, end, this);
  if (found == end) return;  // taken by destroyAll, or the list is gone
  std::memmove(found, found + 1, static_cast<size_t>(end - found - 1) * sizeof(HostService*));
  --gServiceCount;
}

void HostService::destroyAll() {
  // One entry at a time, taken off the list before it is deleted: a
  // destructor that deletes another service (or makes one) then sees a list
  // that is still true.
  for (;;) {
    HostService* service = nullptr;
    {
      std::lock_guard<std::mutex> hold(gServiceLock);
      if (gServiceCount == 0) {
        runtimeFree(gServices);
        gServices = nullptr;
        gServiceCapacity = 0;
        return;
      }
      service = gServices[0];
      std::memmove(gServices, gServices + 1, (gServiceCount - 1) * sizeof(HostService*));
      --gServiceCount;
    }
    delete service;
  }
}

bool HostService::isListed(const HostService* service) {
  std::lock_guard<std::mutex> hold(gServiceLock);
  return std::find(gServices, gServices + gServiceCount, service) != gServices + gServiceCount;
}

// ---- Sources -----------------------------------------------------------------

namespace {

std::atomic<HostScreenSource*> gScreenSource{nullptr};
std::atomic<ScreenModeArrayBuilder*> gModeArrayBuilder{nullptr};

}  // namespace

HostScreenSource& HostScreenSource::current() {
  HostScreenSource* source = gScreenSource.load(std::memory_order_acquire);
  return source ? *source : HeadlessScreenSource::shared();
}

HostScreenSource* HostScreenSource::install(HostScreenSource* source) {
  HostScreenSource* previous = gScreenSource.exchange(source, std::memory_order_acq_rel);
  return previous ? previous : &HeadlessScreenSource::shared();
}

HeadlessScreenConfig HeadlessScreenConfig::window(double width, double height, double scale) {
  HeadlessScreenConfig config;
  config.bounds = HostRect{0, 0, width, height};
  config.applicationFrame = config.bounds;
  config.keyWindowBounds = config.bounds;
  config.scale = scale;
  config.modeCount = 1;
  config.modes[0] = HostSize{width * scale, height * scale};
  return config;
}

HeadlessScreenSource::HeadlessScreenSource() : config_(HeadlessScreenConfig::window(1024, 768, 1.0)) {}

void HeadlessScreenSource::configure(const HeadlessScreenConfig& config) {
  std::lock_guard<std::mutex> hold(lock_);
  config_ = config;
  config_.modeCount = std::min(config_.modeCount, HeadlessScreenConfig::kMaxModes);
}

HeadlessScreenConfig HeadlessScreenSource::config() const {
  std::lock_guard<std::mutex> hold(lock_);
  return config_;
}

HeadlessScreenSource& HeadlessScreenSource::shared() {
  static HeadlessScreenSource source;
  return source;
}

bool HeadlessScreenSource::readMainScreen(HostScreenState* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!config_.hasScreen) return false;
  out->bounds = config_.bounds;
  out->applicationFrame = config_.applicationFrame;
  out->hasKeyWindow = config_.hasKeyWindow;
  out->keyWindowBounds = config_.keyWindowBounds;
  out->maximumFramesPerSecond = config_.maximumFramesPerSecond;
  return true;
}

uint32_t HeadlessScreenSource::copyAvailableModes(HostSize* out, uint32_t capacity) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!config_.hasScreen) return 0;
  std::copy_n(config_.modes, std::min(capacity, config_.modeCount), out);
  return config_.modeCount;
}

HostRect HeadlessScreenSource::safeAreaLayoutFrame(const HostRect& frame) {
  std::lock_guard<std::mutex> hold(lock_);
  return HostRect{frame.x + config_.safeLeft, frame.y + config_.safeTop,
                  std::max(0.0, frame.width - config_.safeLeft - config_.safeRight),
                  std::max(0.0, frame.height - config_.safeTop - config_.safeBottom)};
}

double HeadlessScreenSource::scale() {
  std::lock_guard<std::mutex> hold(lock_);
  return config_.scale;
}

float HeadlessScreenSource::systemVersion() {
  std::lock_guard<std::mutex> hold(lock_);
  return config_.systemVersion;
}

bool HeadlessScreenSource::isMainThread() { return gettid() == getpid(); }

ScreenModeArrayBuilder* ScreenModeArrayBuilder::current() {
  return gModeArrayBuilder.load(std::memory_order_acquire);
}

ScreenModeArrayBuilder* ScreenModeArrayBuilder::install(ScreenModeArrayBuilder* builder) {
  return gModeArrayBuilder.exchange(builder, std::memory_order_acq_rel);
}

// ---- The provider ------------------------------------------------------------

namespace {

// Truncation toward zero that saturates instead of leaving the int range
// (NaN gives 0), so odd host values cannot reach undefined conversions.
int32_t truncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Points to device pixels: each edge computed in double precision, rounded
// to single precision, then truncated toward zero.
SRECT toDevicePixels(const HostRect& r, double scale) {
  double x = r.x * scale;
  double y = r.y * scale;
  return SRECT{truncateToInt32(static_cast<float>(x)),
               truncateToInt32(static_cast<float>(x + r.width * scale)),
               truncateToInt32(static_cast<float>(y)),
               truncateToInt32(static_cast<float>(y + r.height * scale))};
}

// Overlap of two platform rectangles: a negative size extends the rectangle
// the other way; rectangles that only share an edge do not overlap.
bool rectsIntersect(const HostRect& a, const HostRect& b) {
  double aLeft = std::min(a.x, a.x + a.width), aRight = std::max(a.x, a.x + a.width);
  double aTop = std::min(a.y, a.y + a.height), aBottom = std::max(a.y, a.y + a.height);
  double bLeft = std::min(b.x, b.x + b.width), bRight = std::max(b.x, b.x + b.width);
  double bTop = std::min(b.y, b.y + b.height), bBottom = std::max(b.y, b.y + b.height);
  return aLeft < bRight && bLeft < aRight && aTop < bBottom && bTop < aBottom;
}

// The main screen's display modes. Most hosts have one, so a few live
// inline; more come from runtimeAlloc. Re-read while the host's count grows
// between the two calls.
class ModeList {
 public:
  explicit ModeList(HostScreenSource& source) {
    count_ = source.copyAvailableModes(inline_, kInline);
    while (count_ > capacity_) {
      runtimeFree(heap_);
      heap_ = nullptr;
      if (count_ > std::numeric_limits<uint32_t>::max() / sizeof(HostSize)) strmem::abortTooLarge();
      heap_ = static_cast<HostSize*>(runtimeAlloc(count_ * sizeof(HostSize)));
      capacity_ = count_;
      count_ = source.copyAvailableModes(heap_, capacity_);
    }
  }
  ~ModeList() { runtimeFree(heap_); }
  ModeList(const ModeList&) = delete;
  ModeList& operator=(const ModeList&) = delete;

  uint32_t size() const { return count_; }
  const HostSize& operator[](uint32_t i) const { return heap_ ? heap_[i] : inline_[i]; }

 private:
  static constexpr uint32_t kInline = 4;
  HostSize inline_[kInline];
  HostSize* heap_ = nullptr;
  uint32_t capacity_ = kInline;
  uint32_t count_ = 0;
};

}  // namespace

HostScreenProvider* HostScreenProvider::create() {
  void* memory = runtimeAlloc(sizeof(HostScreenProvider));
  try {
    return new (memory) HostScreenProvider();
  } catch (...) {
    // Registration ran out of memory: the abort unwinds past us.
    runtimeFree(memory);
    throw;
  }
}

HostScreenProvider::~HostScreenProvider() = default;

void HostScreenProvider::operator delete(void* memory) noexcept { runtimeFree(memory); }

ScreenRecord* HostScreenProvider::recordFor(HostScreenSource& source) {
  // 1. The screen's bounds and the application frame, in points.
  HostScreenState screen;
  if (!source.readMainScreen(&screen)) return nullptr;

  // 2. The safe area: the windowing is touched only on the main thread, and
  //    older systems have none.
  HostRect safeArea = screen.applicationFrame;
  if (source.systemVersion() >= 11.0f && source.isMainThread()) {
    safeArea = source.safeAreaLayoutFrame(screen.applicationFrame);
  }

  // 3-4. Into device pixels.
  double scale = source.scale();
  SRECT bounds = toDevicePixels(screen.bounds, scale);
  SRECT visible = toDevicePixels(screen.applicationFrame, scale);
  SRECT safe = toDevicePixels(safeArea, scale);

  // 5. The mode size is that of the last available mode (none: 0 x 0).
  ModeList modes(source);
  HostSize modeSize;
  if (modes.size() > 0) modeSize = modes[modes.size() - 1];

  // 6. The record.
  return ScreenRecord::create(bounds, visible, safe, kColorDepth, truncateToInt32(modeSize.width),
                              truncateToInt32(modeSize.height), screen.maximumFramesPerSecond,
                              /*screenId=*/0, /*contentsScaleFactor=*/1.0f);
}

ScreenRecord** HostScreenProvider::allocRecordList(size_t count) {
  constexpr size_t kLimit = 0xFFFFFFFFu;
  if (count >= kLimit / sizeof(ScreenRecord*) || (count + 1) * sizeof(ScreenRecord*) >= kLimit) {
    strmem::abortTooLarge();
  }
  return static_cast<ScreenRecord**>(runtimeAlloc((count + 1) * sizeof(ScreenRecord*), kAllocZero));
}

ScreenRecord** HostScreenProvider::collectScreens(const SRECT* rect) {
  // 1. The main screen and the key window.
  HostScreenSource& source = HostScreenSource::current();
  HostScreenState screen;
  bool listed = source.readMainScreen(&screen);

  // 2. With a rectangle, the main screen counts only when the rectangle
  //    overlaps the key window. The rectangle is in device pixels, like the
  //    records the caller reads, so the window is compared in pixels too.
  if (listed && rect) {
    double scale = source.scale();
    HostRect window{screen.keyWindowBounds.x * scale, screen.keyWindowBounds.y * scale,
                    screen.keyWindowBounds.width * scale, screen.keyWindowBounds.height * scale};
    // Each value through single precision; the size in 64 bits, so that
    // extreme edges cannot overflow.
    HostRect wanted{static_cast<float>(rect->xmin), static_cast<float>(rect->ymin),
                    static_cast<float>(int64_t{rect->xmax} - rect->xmin),
                    static_cast<float>(int64_t{rect->ymax} - rect->ymin)};
    listed = screen.hasKeyWindow && rectsIntersect(wanted, window);
  }

  // 3. The records, then the null-ended list.
  ScreenRecord* record = listed ? recordFor(source) : nullptr;
  size_t count = record ? 1 : 0;
  ScreenRecord** list = nullptr;
  try {
    list = allocRecordList(count);
  } catch (...) {
    runtimeFree(record);
    throw;
  }
  if (record) list[0] = record;
  return list;
}

ScreenRecord** HostScreenProvider::allScreens() { return collectScreens(nullptr); }

ScreenRecord* HostScreenProvider::mainScreen() { return recordFor(HostScreenSource::current()); }

ScreenRecord** HostScreenProvider::screensIntersecting(const SRECT& rect) { return collectScreens(&rect); }

ScreenRecord* HostScreenProvider::screenById(int32_t screenId) {
  return screenId == 0 ? mainScreen() : nullptr;
}

int32_t HostScreenProvider::resolveScreenId(int32_t screenId, ScreenModeObject* /*mode*/) { return screenId; }

ArrayObject* HostScreenProvider::fillScreenModes(Toplevel* toplevel, int32_t /*screenId*/) {
  ScreenModeArrayBuilder* builder = ScreenModeArrayBuilder::current();
  if (!toplevel || !builder) return nullptr;

  HostScreenSource& source = HostScreenSource::current();
  HostScreenState screen;
  if (!source.readMainScreen(&screen)) return builder->buildScreenModeArray(toplevel, nullptr, 0);

  ModeList modes(source);
  uint32_t count = modes.size();
  if (count > std::numeric_limits<uint32_t>::max() / sizeof(ScreenModeValues)) strmem::abortTooLarge();
  auto* values = static_cast<ScreenModeValues*>(runtimeAlloc(sizeof(ScreenModeValues) * std::max(count, 1u)));
  for (uint32_t i = 0; i < count; ++i) {
    values[i] = ScreenModeValues{truncateToInt32(modes[i].width), truncateToInt32(modes[i].height),
                                 screen.maximumFramesPerSecond, kColorDepth};
  }
  ArrayObject* array = nullptr;
  try {
    array = builder->buildScreenModeArray(toplevel, values, count);
  } catch (...) {
    runtimeFree(values);
    throw;
  }
  runtimeFree(values);
  return array;
}

bool HostScreenProvider::canChangeMode(int32_t screenId) { return screenId == 0; }

bool HostScreenProvider::isMainScreen(const ScreenRecord* record) { return record && record->screenId == 0; }

}  // namespace qz
