// The player's memory and CPU metrics, sent once per tick when they changed.
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "diagnostics/sampler/TelemetryMemoryTracker.h"
#include "diagnostics/telemetry/PlayerTelemetry.h"
#include "memory/base/ChunkedMemoryStream.h"
#include "memory/gc/GC.h"
#include "memory/gc/GCExternalBytes.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlatformServices.h"
#include "net/rtmp/RtmpMessage.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "display/swf/DisplayBitmapCache.h"
#include "display/swf/SwfContent.h"
#include "player/PlayerVmCore.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/driver/RenderCacheManager.h"

namespace qz::tlm {

namespace {

// Rounds to the nearest kilobyte, not down: 511 bytes give 0, 512 give 1, 1536 give 2.
uint64_t kb(uint64_t bytes) { return (bytes + 512) >> 10; }

// The bytes of the process's BitmapData, kept from the bitmap layer's
// reports once the first telemetry starts.
struct BitmapBytes {
  std::mutex lock;
  std::unordered_map<const bitmap::BitmapDataCore*, int64_t> sizes;
  int64_t total = 0;
};

BitmapBytes& bitmapBytes() {
  // Allocated once and never freed, so a bitmap report that comes in during static destruction
  // still finds a live lock and map.
  static auto* b = new BitmapBytes();
  return *b;
}

// Takes each report as the bitmap's whole size, not as a change: the size last noted comes off the
// total before the new one goes on. Reports of 4096 and then 1024 for one bitmap leave 1024. A
// Destroyed event for a bitmap not in the map changes nothing.
void onBitmapMemory(const bitmap::BitmapDataCore* core, bitmap::BitmapMemoryEvent event, int64_t bytes) {
  BitmapBytes& b = bitmapBytes();
  std::lock_guard guard(b.lock);
  auto it = b.sizes.find(core);
  if (it != b.sizes.end()) b.total -= it->second;
  if (event == bitmap::BitmapMemoryEvent::Destroyed) {
    if (it != b.sizes.end()) b.sizes.erase(it);
    return;
  }
  b.sizes[core] = bytes;
  b.total += bytes;
}

uint64_t processBitmapDataBytes() {
  static std::once_flag installed;
  // The hook is set on the first call from whichever player, once for the process, so the total is
  // shared by the players and is not one player's own.
  std::call_once(installed, [] { bitmap::setBitmapMemoryHook(&onBitmapMemory); });
  BitmapBytes& b = bitmapBytes();
  std::lock_guard guard(b.lock);
  // A total below zero reads as 0, since the cast would turn it into a huge count.
  return b.total > 0 ? uint64_t(b.total) : 0;
}

}  // namespace

// sendMemoryMetrics writes out the same grouping when it adds up the kinds, so a kind moved to
// another name here has to move there too. A kind without a name gives an empty string, not null.
const char* bitmapKindMetricName(int kind) {
  switch (kind) {
    case 1:
    case 2:
    case 4:
      return ".mem.bitmap.image";
    case 3:
      return ".mem.bitmap.data";
    case 5:
    case 6:
    case 10:
      return ".mem.bitmap.filter";
    case 11:
      return ".mem.bitmap.display";
    case 12:
      return ".mem.bitmap.cache";
    case 15:
      return ".mem.script";
    case 17:
      return ".mem.bitmap.source";
    default:
      return "";
  }
}

void PlayerTelemetry::setSources(std::function<MemoryFigures()> memory, std::function<double()> cpuSeconds) {
  memorySource_ = std::move(memory);
  cpuSource_ = std::move(cpuSeconds);
  // This reading is only a baseline, so that processor time the source had counted before now does
  // not show up as load in the next measurement.
  if (cpuSource_) lastCpuSeconds_ = cpuSource_();
}

double PlayerTelemetry::cpuSeconds() { return cpuSource_ ? cpuSource_() : processCpuSeconds(); }

MemoryFigures PlayerTelemetry::gatherMemoryFigures() {
  MemoryFigures f;
  if (PageHeap* heap = PageHeap::instance()) {
    f.committedPages = heap->heapSize();
    f.usedPages = heap->pagesInUse();
  }
  const uint64_t bitmaps = processBitmapDataBytes();
  if (GC* gc = player_.collector()) {
    f.managedPages = gc->bytesHeld() / 4096;
    f.managedBytes = gc->bytesInUse();
    // Byte arrays and bitmaps report under one kind.
    const uint64_t external = collectorExternalBytes(gc, 1);
    // The bitmap count spans the process while the external count is this collector's, so the
    // difference is held at 0: 900 external less 600 of bitmaps leaves 300, less 1000 leaves 0.
    f.byteArrayBytes = external > bitmaps ? external - bitmaps : 0;
  }
  size_t connection = 0;
  uint64_t own = session_->footprint(&connection);
  f.connectionBytes = connection;
  uint32_t t = uint32_t(kb(own));
  if (auto* tracker = dynamic_cast<diagnostics::TelemetryMemoryTracker*>(sampler_))
    t += uint32_t(kb(tracker->footprint()));
  else if (sampler_)
    t += uint32_t(kb(sampler_->footprint()));
  f.telemetryKB = t;
  // N: the player's own streams' buffers; S: the process's stream chunks and message payloads.
  if (PlayerTickService* streams = player_.tickService(TickService::NetConnections)) {
    const uint64_t held = streams->bufferedStreamBytes();
    f.networkKB = uint32_t(held / 1024);
  }
  f.sharedNetworkBytes = bufferedStreamBytes.load(std::memory_order_relaxed) +
                         media::messagePayloadBytes.load(std::memory_order_relaxed);
  // The player's bitmap accounting: its render cache's bytes by kind (decoded images, layer and filter surfaces,
  // kinds without a name of their own in the total only); BitmapData beside it.
  f.bitmapKinds[3] = bitmaps;
  f.bitmapTotal = bitmaps;
  if (SwfContent* movie = rootMovie(); movie && movie->playerLink())
    if (std::shared_ptr<DisplayBitmapCache> cache = movie->playerLink()->bitmapCache()) {
      const RenderCacheManager& accounting = cache->manager();
      // Kind 3 keeps the process count set above, and the cache's own kind 3 comes out of the
      // total below, so BitmapData is not counted twice: a cache total of 900 with 200 of kind 3,
      // beside 500 of BitmapData, gives 1200.
      for (int32_t kind = 1; kind <= 17; ++kind)
        if (kind != 3) f.bitmapKinds[kind] = uint64_t(std::max<int64_t>(accounting.categoryBytes(kind), 0));
      f.bitmapTotal += uint64_t(std::max<int64_t>(accounting.totalBytes() - accounting.categoryBytes(3), 0));
    }
  f.otherInstancesKB = otherInstancesKB();
  return f;
}

void PlayerTelemetry::perFrameUpdate() {
  TelemetrySession& s = *session_;
  if (!s.enabled()) return;
  // 1. The tracker's batches.
  if (sampler_ && player_.vmCore() && player_.vmCore()->sampler() == sampler_) {
    sampler_->flush();
    if (auto* tracker = dynamic_cast<diagnostics::TelemetryMemoryTracker*>(sampler_);
        tracker && config_.scriptObjectAllocationTraces)
      tracker->flushEvents();
  }
  if (!movieFactsSent_) sendMovieFacts();
  // 2.
  sendMemoryMetrics(memorySource_ ? memorySource_() : gatherMemoryFigures());
  // 3. At most about ten times a second; 1.0 is one processor fully busy.
  if (config_.cpuCapture) {
    const uint64_t now = s.currentMicros();
    // On a tick that comes too soon neither baseline moves, so the next measurement covers the
    // whole time since the last one.
    if (now - lastCpuTime_ >= 100001) {
      const double cpu = cpuSeconds();
      // Seconds over microseconds, hence the factor of a million: 0.05 s spent in 200000
      // microseconds is 0.25 before cpuCount() is applied.
      const double value = (cpu - lastCpuSeconds_) / double(now - lastCpuTime_) * 1000000.0 * cpuCount();
      if (value != lastCpuValue_) {
        s.sendDouble(".player.cpu", value);
        lastCpuValue_ = value;
      }
      lastCpuSeconds_ = cpu;
      lastCpuTime_ = now;
    }
  }
}

void PlayerTelemetry::sendMemoryMetrics(const MemoryFigures& f) {
  TelemetrySession& s = *session_;
  if (!s.enabled()) return;
  // 1. Bitmaps other than the script's own, to the nearest kilobyte.
  const uint64_t bitmapBytes = f.bitmapTotal > f.bitmapKinds[15] ? f.bitmapTotal - f.bitmapKinds[15] : 0;
  const uint32_t bitmapKB = uint32_t((bitmapBytes + 512) >> 10);
  uint32_t scriptKB = 0, cache = 0, filter = 0, image = 0, data = 0, source = 0, display = 0;
  // Holds once bitmapKB is at least 1; below that the parts stay 0, the script's share included.
  if (bitmapBytes + 512 >= 1024) {
    const uint64_t* k = f.bitmapKinds;
    scriptKB = uint32_t(kb(k[15]));
    cache = uint32_t(kb(k[12]));
    filter = uint32_t(kb(k[5] + k[6] + k[10]));
    image = uint32_t(kb(k[1] + k[2] + k[4]));
    data = uint32_t(kb(k[3]));
    source = uint32_t(kb(k[17]));
    display = uint32_t(kb(k[11]));
  }
  // 2. The telemetry connection's own buffers are not network memory.
  const uint32_t shared = uint32_t(kb(f.sharedNetworkBytes));
  const uint32_t connection = uint32_t(kb(f.connectionBytes));
  // The comparison comes first because the subtraction is unsigned. With 10 KB of the player's
  // own, 30 shared and 12 for the connection the result is 28; with 40 for the connection it is
  // the player's 10 alone.
  const uint32_t network = connection > shared ? f.networkKB : f.networkKB + shared - connection;
  // 3.
  const uint32_t base = f.telemetryKB + bitmapKB + scriptKB + network;
  const uint32_t total = base + 4 * uint32_t(f.committedPages);
  const uint32_t used = base + 4 * uint32_t(f.usedPages);
  // A separate sum from the metrics below: its byte counts are rounded down, and it takes the
  // managed pages instead of the heap's committed ones.
  publishedKB_.store(uint32_t(4 * f.managedPages) + f.networkKB + uint32_t(f.byteArrayBytes >> 10) +
                         uint32_t(f.bitmapTotal >> 10),
                     std::memory_order_relaxed);
  // 5.
  const std::pair<const char*, uint64_t> metrics[17] = {
      {".mem.total", total},
      {".mem.used", used},
      {".mem.managed", 4 * f.managedPages},
      {".mem.managed.used", f.managedBytes >> 10},
      {".mem.bytearray", f.byteArrayBytes >> 10},
      {".mem.bitmap", bitmapKB},
      {".mem.bitmap.source", source},
      {".mem.bitmap.cache", cache},
      {".mem.bitmap.filter", filter},
      {".mem.bitmap.image", image},
      {".mem.bitmap.data", data},
      {".mem.bitmap.display", display},
      {".mem.script", scriptKB},
      {".mem.network", network},
      {".mem.network.shared", shared},
      {".mem.otherinstances", f.otherInstancesKB},
      {".mem.telemetry.overhead", f.telemetryKB},
  };
  // lastMemory_ is matched to the table by position, so it needs a slot for each entry, and an
  // entry added above needs one there as well.
  for (size_t i = 0; i < std::size(metrics); ++i) {
    if (metrics[i].second == lastMemory_[i]) continue;
    lastMemory_[i] = metrics[i].second;
    s.sendUInt64(metrics[i].first, metrics[i].second);
  }
}

}  // namespace qz::tlm
