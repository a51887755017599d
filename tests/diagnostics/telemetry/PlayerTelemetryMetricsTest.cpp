// The player's telemetry on a recording transport and a virtual clock: the
// memory metrics from given figures (each only when it changed), the CPU
// figure at its interval, the bitmap kinds' names, and the EnableTelemetry
// tag of the root movie and of a loaded one.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/telemetry/PlayerTelemetry.h"
#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryTestSupport.h"
#include "display/swf/DisplayBitmapCache.h"
#include "display/swf/PlayerSwfLink.h"
#include "render/driver/RenderCacheManager.h"
#include "memory/base/ChunkedMemoryStream.h"
#include "memory/base/ScreenRecord.h"
#include "memory/gc/GC.h"
#include "memory/heap/PlatformServices.h"
#include "net/rtmp/RtmpMessage.h"
#include "player/PlayerHooks.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"

namespace qz::tlm {
namespace {

class PlayerMetricsTest : public ::testing::Test {
 protected:
  void start(TelemetryConfig config) {
    telemetry.reset();
    stream = std::make_unique<TelemetryAmfReader>(1 << 22);
    seen = 0;
    config.address = "127.0.0.1";
    auto owned = std::make_unique<test::RecordingTransport>();
    transport = owned.get();
    telemetry = PlayerTelemetry::startOn(world.player(), config, std::move(owned), clock.clock());
    ASSERT_NE(telemetry, nullptr);
  }
  void TearDown() override { telemetry.reset(); }
  /// The records since the last call.
  std::vector<TelemetryValue> records() {
    telemetry->session().flush();
    stream->append(transport->bytes.data() + seen, transport->bytes.size() - seen);
    seen = transport->bytes.size();
    std::vector<TelemetryValue> out;
    TelemetryValue v;
    while (stream->readTopLevel(v)) out.push_back(v);
    EXPECT_FALSE(stream->failed());
    return out;
  }
  static std::string nameOf(const TelemetryValue& v) {
    const TelemetryValue* n = v.object ? v.object->member("name") : nullptr;
    return n ? n->s : std::string();
  }
  static double numberOf(const TelemetryValue& v) { return v.type == 4 ? double(v.i) : v.d; }
  /// Name -> the values sent under it, in order.
  static std::map<std::string, std::vector<TelemetryValue>> byName(const std::vector<TelemetryValue>& records) {
    std::map<std::string, std::vector<TelemetryValue>> out;
    for (const TelemetryValue& r : records)
      if (const TelemetryValue* value = r.object ? r.object->member("value") : nullptr) out[nameOf(r)].push_back(*value);
    return out;
  }
  static std::map<std::string, double> memoryOf(const std::vector<TelemetryValue>& records) {
    std::map<std::string, double> out;
    for (const auto& [name, values] : byName(records))
      if (name.rfind(".mem.", 0) == 0) out[name] = numberOf(values.back());
    return out;
  }

  test::PlayerWorld world;
  test::VirtualTelemetryClock clock;
  test::RecordingTransport* transport = nullptr;
  std::unique_ptr<PlayerTelemetry> telemetry;
  std::unique_ptr<TelemetryAmfReader> stream;
  size_t seen = 0;
};

MemoryFigures plainFigures() {
  MemoryFigures f;
  f.committedPages = 1000;
  f.usedPages = 600;
  f.managedPages = 300;
  f.managedBytes = 900 * 1024;
  f.byteArrayBytes = 20 * 1024;
  f.telemetryKB = 40;
  f.connectionBytes = 2048;
  f.bitmapKinds[3] = 64 * 1024;
  f.bitmapKinds[12] = 16 * 1024;
  f.bitmapKinds[15] = 8 * 1024;
  f.bitmapTotal = 88 * 1024;
  f.networkKB = 5;
  f.sharedNetworkBytes = 10 * 1024;
  f.otherInstancesKB = 7;
  return f;
}

TEST_F(PlayerMetricsTest, ConstantFiguresSendEachMetricOnce) {
  start({});
  telemetry->setSources(plainFigures, [] { return 1.0; });
  records();  // the header's own update read the process
  for (int i = 0; i < 3; ++i) telemetry->perFrameUpdate();
  const auto sent = byName(records());
  // base = T 40 + bitmaps (88 - 8 script) 80 + script 8 + network (5 + 10 - 2) 13 = 141.
  const std::map<std::string, double> expected = {
      {".mem.total", 141 + 4000}, {".mem.used", 141 + 2400},  {".mem.managed", 1200},
      {".mem.managed.used", 900}, {".mem.bytearray", 20},     {".mem.bitmap", 80},
      {".mem.bitmap.cache", 16},  {".mem.bitmap.data", 64},   {".mem.script", 8},
      {".mem.network", 13},       {".mem.network.shared", 10}, {".mem.otherinstances", 7},
      {".mem.telemetry.overhead", 40}};
  for (const auto& [name, value] : expected) {
    auto it = sent.find(name);
    ASSERT_NE(it, sent.end()) << name;
    EXPECT_EQ(it->second.size(), 1u) << name;
    EXPECT_EQ(numberOf(it->second.front()), value) << name;
  }
  // Metrics that were and stay 0 are never sent.
  for (const char* zero : {".mem.bitmap.source", ".mem.bitmap.filter", ".mem.bitmap.image", ".mem.bitmap.display"})
    EXPECT_EQ(sent.count(zero), 0u) << zero;
}

TEST_F(PlayerMetricsTest, MemoryRulesOfSmallBitmapsAndTheNetwork) {
  struct Row {
    const char* what;
    MemoryFigures figures;
    std::map<std::string, double> expected;
  };
  MemoryFigures tinyBitmaps = plainFigures();
  tinyBitmaps.bitmapKinds[3] = 300;
  tinyBitmaps.bitmapKinds[12] = 200;
  tinyBitmaps.bitmapKinds[15] = 4096;
  tinyBitmaps.bitmapTotal = 4596;  // 500 bytes besides the script's
  MemoryFigures ownBuffers = plainFigures();
  ownBuffers.connectionBytes = 64 * 1024;  // more than the shared network memory
  MemoryFigures rounding = plainFigures();
  rounding.bitmapKinds[3] = 64 * 1024 + 511;
  rounding.bitmapKinds[12] = 16 * 1024 + 512;
  rounding.bitmapTotal = rounding.bitmapKinds[3] + rounding.bitmapKinds[12] + rounding.bitmapKinds[15];
  const Row rows[] = {
      {"under 512 bitmap bytes: every bitmap figure and the script's 0", tinyBitmaps,
       {{".mem.bitmap", 0}, {".mem.bitmap.data", 0}, {".mem.bitmap.cache", 0}, {".mem.script", 0},
        {".mem.total", 40 + 13 + 4000}}},
      {"the connection's buffers above the shared total: the streams alone", ownBuffers,
       {{".mem.network", 5}, {".mem.network.shared", 10}}},
      {"to the nearest kilobyte", rounding, {{".mem.bitmap.data", 64}, {".mem.bitmap.cache", 17}, {".mem.bitmap", 81}}},
  };
  for (const Row& row : rows) {
    start({});  // a fresh telemetry per row: its last values start at 0
    records();
    telemetry->sendMemoryMetrics(row.figures);
    const auto sent = memoryOf(records());
    for (const auto& [name, value] : row.expected) {
      const double got = sent.count(name) ? sent.at(name) : 0;  // a 0 is not sent
      EXPECT_EQ(got, value) << row.what << ": " << name;
    }
  }
}

// The shared network figure is the process's stream chunks: a stream's
// chunk raises it while it exists and its end lowers it again.
TEST_F(PlayerMetricsTest, SharedNetworkFigureFollowsTheProcessStreamChunks) {
  start({});
  records();
  const uint64_t before = telemetry->gatherMemoryFigures().sharedNetworkBytes;
  {
    ChunkedMemoryStream stream;
    const std::vector<uint8_t> bytes(100 * 1024, 7);
    ASSERT_TRUE(stream.write(bytes.data(), bytes.size()));
    const uint64_t held = telemetry->gatherMemoryFigures().sharedNetworkBytes;
    EXPECT_GE(held - before, bytes.size());
    EXPECT_EQ(held - before, uint64_t(bufferedStreamBytes.load()) - before);
    telemetry->perFrameUpdate();
    std::map<std::string, double> memory = memoryOf(records());
    ASSERT_TRUE(memory.count(".mem.network.shared"));
    EXPECT_EQ(memory[".mem.network.shared"], double((held + 512) >> 10));
  }
  EXPECT_EQ(telemetry->gatherMemoryFigures().sharedNetworkBytes, before);
}

// The last value of each ".mem." metric as the python receiver decodes the stream.
std::map<std::string, double> receivedMemory(const std::vector<uint8_t>& bytes) {
  std::map<std::string, double> out;
  const std::regex metric(R"re("name": "(\.mem\.[a-z.]+)", "value": ([0-9.]+))re");
  for (const std::string& line : test::decodeWithReceiver(QZ_TELEMETRY_RECEIVER, bytes)) {
    std::smatch m;
    if (std::regex_search(line, m, metric)) out[m[1]] = std::stod(m[2]);
  }
  return out;
}

// ".mem.network" counts the player's own streams' buffered bytes (N) and
// ".mem.network.shared" the process's message payloads besides its stream
// chunks (S); the telemetry connection holds nothing here, so the network
// figure is N + S.
TEST_F(PlayerMetricsTest, NetworkFiguresCountThePlayersStreamsAndTheProcessMessagePayloads) {
  struct Streams final : PlayerTickService {
    uint64_t held = 0;
    void serviceTick(Player&) override {}
    uint64_t bufferedStreamBytes() override { return held; }
  } streams;
  ASSERT_EQ(world.player().tickService(TickService::NetConnections), nullptr);
  world.player().setTickService(TickService::NetConnections, &streams);
  start({});
  const MemoryFigures before = telemetry->gatherMemoryFigures();
  EXPECT_EQ(before.networkKB, 0u);
  streams.held = 300 * 1024 + 1000;
  std::unique_ptr<media::RtmpMessage> message = media::RtmpMessage::create(9, 200 * 1024, 0);
  ASSERT_NE(message, nullptr);
  const MemoryFigures during = telemetry->gatherMemoryFigures();
  EXPECT_EQ(during.networkKB, 300u);
  EXPECT_GE(during.sharedNetworkBytes - before.sharedNetworkBytes, 200u * 1024);
  telemetry->perFrameUpdate();
  telemetry->session().flush();
  std::map<std::string, double> memory = receivedMemory(transport->bytes);
  const double shared = double((during.sharedNetworkBytes + 512) >> 10);
  EXPECT_EQ(memory[".mem.network.shared"], shared);
  EXPECT_EQ(memory[".mem.network"], 300 + shared);
  message.reset();
  streams.held = 0;
  EXPECT_EQ(telemetry->gatherMemoryFigures().sharedNetworkBytes, before.sharedNetworkBytes);
  telemetry.reset();
  world.player().setTickService(TickService::NetConnections, nullptr);
}

// A worker's player names its root's instance in its header; the root's
// header has no root.
TEST_F(PlayerMetricsTest, WorkerPlayerHeaderNamesItsRoot) {
  start({});
  const auto rootHeader = byName(records());
  EXPECT_FALSE(rootHeader.count(".player.root"));
  ASSERT_TRUE(rootHeader.count(".player.instance"));
  Player* worker = world.makeWorkerPlayer();
  ASSERT_NE(worker, nullptr);
  ASSERT_FALSE(worker->isRootPlayer());
  {
    TelemetryConfig config;
    config.address = "127.0.0.1";
    auto owned = std::make_unique<test::RecordingTransport>();
    test::RecordingTransport* workerTransport = owned.get();
    std::unique_ptr<PlayerTelemetry> workerTelemetry =
        PlayerTelemetry::startOn(*worker, config, std::move(owned), clock.clock());
    ASSERT_NE(workerTelemetry, nullptr);
    workerTelemetry->session().flush();
    TelemetryAmfReader reader(1 << 22);
    reader.append(workerTransport->bytes.data(), workerTransport->bytes.size());
    std::vector<TelemetryValue> workerRecords;
    TelemetryValue v;
    while (reader.readTopLevel(v)) workerRecords.push_back(v);
    EXPECT_FALSE(reader.failed());
    const auto header = byName(workerRecords);
    ASSERT_TRUE(header.count(".player.root"));
    EXPECT_EQ(numberOf(header.at(".player.root").back()), double(telemetry->instance()));
    ASSERT_TRUE(header.count(".player.instance"));
    EXPECT_EQ(numberOf(header.at(".player.instance").back()), double(workerTelemetry->instance()));
    EXPECT_NE(workerTelemetry->instance(), telemetry->instance());
  }
  Player::destroy(worker);
}

TEST_F(PlayerMetricsTest, CpuFigureAtMostEveryTenthOfASecondAndNotRepeated) {
  TelemetryConfig config;
  config.cpuCapture = 1;
  start(config);
  double cpu = 10.0;
  telemetry->setSources(plainFigures, [&] { return cpu; });
  records();
  auto cpuValues = [&] {
    auto sent = byName(records());
    std::vector<double> out;
    for (const TelemetryValue& v : sent[".player.cpu"]) out.push_back(numberOf(v));
    return out;
  };
  clock.micros += 50000;
  cpu += 0.125;
  telemetry->perFrameUpdate();
  EXPECT_TRUE(cpuValues().empty());
  clock.micros += 50001;  // 100001 us since the start
  cpu += 0.125;
  telemetry->perFrameUpdate();
  auto values = cpuValues();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], 0.25 / 100001 * 1000000 * cpuCount());
  // The same load again: the same value, not sent.
  clock.micros += 100001;
  cpu += 0.25;
  telemetry->perFrameUpdate();
  EXPECT_TRUE(cpuValues().empty());
  clock.micros += 200000;
  telemetry->perFrameUpdate();  // idle: 0
  values = cpuValues();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], 0);
}

TEST_F(PlayerMetricsTest, BitmapKindNamesAndBitmapDataIds) {
  const std::pair<int, const char*> kinds[] = {
      {0, ""},  {1, ".mem.bitmap.image"}, {2, ".mem.bitmap.image"}, {3, ".mem.bitmap.data"},
      {4, ".mem.bitmap.image"}, {5, ".mem.bitmap.filter"}, {6, ".mem.bitmap.filter"}, {7, ""},
      {10, ".mem.bitmap.filter"}, {11, ".mem.bitmap.display"}, {12, ".mem.bitmap.cache"}, {13, ""},
      {15, ".mem.script"}, {16, ""}, {17, ".mem.bitmap.source"}, {18, ""}, {-1, ""}};
  for (const auto& [kind, name] : kinds) EXPECT_STREQ(bitmapKindMetricName(kind), name) << kind;
  start({});
  PlayerTelemetryAgent* agent = telemetryAgentOf(world.player());
  ASSERT_EQ(agent, telemetry.get());
  EXPECT_EQ(agent->nextBitmapDataId(), 1);
  EXPECT_EQ(agent->nextBitmapDataId(), 2);
  telemetry.reset();
  EXPECT_EQ(telemetryAgentOf(world.player()), nullptr);
}

// Areas: a rectangle metric, a bitmap data's region with its id, a drawn
// region's span (no names, not modified), and an empty area, which is
// zeros only after a region that began within its span. The capture flag
// follows the detailed metrics and the configuration.
// The bitmap figures are the player's bitmap accounting: the root movie's
// render cache counts bytes by kind (decoded images, layer and filter
// surfaces, the text lines' surfaces in the total only), BitmapData beside it.
TEST_F(PlayerMetricsTest, BitmapFiguresAreThePlayersRenderCacheByKind) {
  struct Item final : RenderCacheItem {
    Item(RenderCacheManager& m, int32_t kind, int64_t bytes) : RenderCacheItem(m, kind), bytes_(bytes) { addToCache(); }
    int64_t byteSize() const override { return bytes_; }
    bool canEvict() const override { return false; }
    void evict() override {}
    int64_t bytes_;
  };
  // A root movie of the player, as the host's is: a timeline the frame loop plays.
  struct Root final : SwfContent, PlayerMovie {
    explicit Root(SwfPlayerLink* link) : SwfContent(link) {}
    double frameInterval() const override { return 1000.0 / 30; }
    int32_t currentFrame() const override { return SwfContent::currentFrame(); }
    void advanceFrame(Player&) override {}
  };
  start({});
  PlayerSwfLink link(&world.player());
  Root movie(&link);
  world.player().addMovie(&movie);
  const MemoryFigures before = telemetry->gatherMemoryFigures();
  {
    RenderCacheManager& accounting = link.bitmapCache()->manager();
    Item image(accounting, 1, 100 * 1024), cache(accounting, 12, 300 * 1024), filter(accounting, 5, 50 * 1024),
        text(accounting, 13, 20 * 1024);
    const MemoryFigures f = telemetry->gatherMemoryFigures();
    EXPECT_EQ(f.bitmapKinds[1], 100u * 1024);
    EXPECT_EQ(f.bitmapKinds[12], 300u * 1024);
    EXPECT_EQ(f.bitmapKinds[5], 50u * 1024);
    EXPECT_EQ(f.bitmapKinds[3], before.bitmapKinds[3]);
    EXPECT_EQ(f.bitmapTotal, before.bitmapTotal + 470u * 1024);
    telemetry->perFrameUpdate();
    telemetry->session().flush();
    std::map<std::string, double> memory = receivedMemory(transport->bytes);
    EXPECT_EQ(memory[".mem.bitmap.image"], 100);
    EXPECT_EQ(memory[".mem.bitmap.cache"], 300);
    EXPECT_EQ(memory[".mem.bitmap.filter"], 50);
    EXPECT_EQ(memory[".mem.bitmap"], double((f.bitmapTotal + 512) >> 10));
  }
  EXPECT_EQ(telemetry->gatherMemoryFigures().bitmapTotal, before.bitmapTotal);
  telemetry.reset();
  world.player().removeMovie(&movie);
}

// A display object's region: its bounds moved by the offsets of the surfaces
// being drawn into (accumulated, popped, cleared at the pass's end) and
// divided by its units per pixel, with its names, as the python receiver
// reads them.
TEST_F(PlayerMetricsTest, NodeRegionsCarryNamesAndTheSurfaceOffsets) {
  TelemetryConfig config;
  config.displayObjectCapture = 1;
  start(config);
  telemetry->startDetailedMetrics(nullptr);
  TelemetrySession& s = telemetry->session();
  const int64_t begun = s.currentTime();
  clock.micros += 100;
  s.pushRenderOffset(100, 50);
  s.pushRenderOffset(10, 5);
  s.sendNodeRegionSpan(".rend.update.object", begun, SRECT{20, 40, 60, 80}, 2, "ball", "Ball", true);
  s.popRenderOffset();
  s.sendNodeRegionSpan(".rend.update.object.scale9", begun, SRECT{20, 40, 60, 80}, 20, "frame", nullptr, false);
  s.sendNodeRegionSpan(".rend.update.object.clipbracket", begun, SRECT{20, 40, 60, 80}, 0, nullptr, "Clip", false);
  s.clearRenderState();
  s.sendNodeRegionSpan(".rend.update.object.text", begun, SRECT{-7, 7, 1, 9}, 1, nullptr, nullptr, false);
  s.popRenderOffset();  // nothing left: nothing
  EXPECT_EQ(s.renderOffset(), (std::pair<int32_t, int32_t>{0, 0}));
  s.flush();
  const std::vector<std::string> lines = test::decodeWithReceiver(QZ_TELEMETRY_RECEIVER, transport->bytes);
  auto regionOf = [&](const std::string& name) {
    for (const std::string& l : lines)
      if (l.find("\"name\": \"" + name + "\"") != std::string::npos) return l.substr(l.find("\"value\": "));
    return std::string();
  };
  EXPECT_EQ(regionOf(".rend.update.object"),
            R"("value": {"__class__": ".region", "xmin": 65, "xmax": 75, "ymin": 57, "ymax": 67, )"
            R"("name": "ball", "symbolname": "Ball", "modified": true}})");
  EXPECT_EQ(regionOf(".rend.update.object.scale9"),
            R"("value": {"__class__": ".region", "xmin": 6, "xmax": 7, "ymin": 5, "ymax": 6, )"
            R"("name": "frame", "symbolname": null, "modified": false}})");
  EXPECT_EQ(regionOf(".rend.update.object.clipbracket"),
            R"("value": {"__class__": ".region", "xmin": 0, "xmax": 0, "ymin": 0, "ymax": 0, )"
            R"("name": null, "symbolname": "Clip", "modified": false}})");
  EXPECT_EQ(regionOf(".rend.update.object.text"),
            R"("value": {"__class__": ".region", "xmin": -7, "xmax": 7, "ymin": 1, "ymax": 9, )"
            R"("name": null, "symbolname": null, "modified": false}})");
}

// The code below the player (renderer, display tree, event dispatch) finds the
// player's session through the collector its thread is in: a span measured
// there reaches the stream. Outside any collector, and once the telemetry
// ended, there is none.
TEST_F(PlayerMetricsTest, CodeInsideThePlayersCollectorFindsItsSession) {
  start(TelemetryConfig{});
  GC* gc = world.player().collector();
  records();
  {
    GCEnterScope inside(gc);
    EXPECT_EQ(currentCollectorTelemetrySession(), &telemetry->session());
    TelemetrySpan span(".rend.calc", currentCollectorTelemetrySession(), true);
    clock.micros += 40;
  }
  bool outsideNone = false;
  std::thread([&] { outsideNone = currentCollectorTelemetrySession() == nullptr; }).join();
  EXPECT_TRUE(outsideNone);
  const auto sent = byName(records());
  EXPECT_EQ(sent.count(".rend.calc"), 0u);  // a plain span has no value
  const std::vector<std::string> lines = test::decodeWithReceiver(QZ_TELEMETRY_RECEIVER, transport->bytes);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(R"("name": ".rend.calc", "span": 40)") != std::string::npos;
  }));
  telemetry.reset();
  GCEnterScope inside(gc);
  EXPECT_EQ(currentCollectorTelemetrySession(), nullptr);
}

// A player whose telemetry captures display objects (configured, and started
// by the detailed metrics) hears of the objects a stage of its collector draws.
TEST_F(PlayerMetricsTest, AStageDrawnInThePlayersCollectorSendsItsObjectsRegions) {
  TelemetryConfig config;
  config.displayObjectCapture = 1;
  start(config);
  telemetry->startDetailedMetrics(nullptr);
  GC* gc = world.player().collector();
  GCEnterScope inside(gc);
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, swf::Shape::rectangle(0, 0, 400, 200, {200, 40, 40}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = swf::Matrix::translate(200, 100), .name = "box"});
  swf.tags.showFrame();
  test::StageScene scene(gc, swf);
  scene.frame();
  telemetry->session().flush();
  const std::vector<std::string> lines = test::decodeWithReceiver(QZ_TELEMETRY_RECEIVER, transport->bytes);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(R"("name": ".rend.update.object", )") != std::string::npos &&
           l.find(R"("__class__": ".region", "xmin": 10, "xmax": 30, "ymin": 5, "ymax": 15, "name": "box", )"
                  R"("symbolname": null, "modified": true})") != std::string::npos;
  }));
}

TEST_F(PlayerMetricsTest, AreaRecordsOfRectanglesRegionsAndBitmapData) {
  TelemetryConfig config;
  config.displayObjectCapture = 1;
  start(config);
  TelemetrySession& s = telemetry->session();
  EXPECT_FALSE(s.capturesDisplayObjects());
  telemetry->startDetailedMetrics(nullptr);
  EXPECT_TRUE(s.capturesDisplayObjects());
  records();
  s.sendAreaMetric(".player.view.resize", SRECT{0, 640, 0, 480}, 0);
  s.sendAreaMetric(".player.bitmapdata", SRECT{0, 32, 0, 16}, 7);
  const int64_t begun = s.currentTime();
  clock.micros += 100;
  s.sendAreaSpan(".rend.update", begun, SRECT{10, 20, 30, 40}, 0);
  s.sendAreaSpan(".rend.update.surface", begun, SRECT{0x7FFFFFF, 0, 0, 0}, 0);   // a region since: zeros
  clock.micros += 100;
  s.sendAreaSpan(".rend.update.object", s.currentTime(), SRECT{0x7FFFFFF, 0, 0, 0}, 0);  // none since: nothing
  s.sendAreaSpan(".rend.bitmapdata.draw", begun, SRECT{1, 2, 3, 4}, 9);
  std::vector<TelemetryValue> sent = records();
  auto valueOf = [&](const std::string& name) -> const TelemetryValue* {
    for (const TelemetryValue& r : sent)
      if (nameOf(r) == name) return r.object->member("value");
    return nullptr;
  };
  auto edges = [](const TelemetryValue* v) {
    std::vector<int32_t> out;
    for (const char* m : {"xmin", "xmax", "ymin", "ymax"}) out.push_back(v->object->member(m)->i);
    return out;
  };
  auto className = [](const TelemetryValue* v) { return v->object->traits->className; };
  const TelemetryValue* rect = valueOf(".player.view.resize");
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(className(rect), ".rect");
  EXPECT_EQ(edges(rect), (std::vector<int32_t>{0, 640, 0, 480}));
  const TelemetryValue* bitmap = valueOf(".player.bitmapdata");
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(className(bitmap), ".bitmapDataRegion");
  EXPECT_EQ(edges(bitmap), (std::vector<int32_t>{0, 32, 0, 16}));
  EXPECT_EQ(bitmap->object->member("id")->i, 7);
  const TelemetryValue* region = valueOf(".rend.update");
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(className(region), ".region");
  EXPECT_EQ(edges(region), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(region->object->member("name")->type, 1);
  EXPECT_EQ(region->object->member("symbolname")->type, 1);
  EXPECT_EQ(region->object->member("modified")->type, 2);
  const TelemetryValue* empty = valueOf(".rend.update.surface");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(edges(empty), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(valueOf(".rend.update.object"), nullptr);
  const TelemetryValue* drawn = valueOf(".rend.bitmapdata.draw");
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(className(drawn), ".bitmapDataRegion");
  EXPECT_EQ(drawn->object->member("id")->i, 9);
}

// The tag's body after its two reserved bytes: nothing, the digest of the
// configured password, another digest, or a length the tag never has; and
// the same tag in a movie loaded at run time.
TEST_F(PlayerMetricsTest, EnableTelemetryTagOfTheRootMovieAndOfALoadedOne) {
  uint8_t good[32];
  SHA256(reinterpret_cast<const unsigned char*>("secret"), 6, good);
  auto body = [](const uint8_t* digest, size_t n) {
    std::vector<uint8_t> b = {0, 0};
    if (digest) b.insert(b.end(), digest, digest + n);
    return b;
  };
  uint8_t wrong[32];
  std::memcpy(wrong, good, 32);
  wrong[31] ^= 1;
  struct Row {
    const char* what;
    std::vector<uint8_t> body;
    bool loaded;
    const char* error;  ///< ".tlm.detailedMetrics.error" sent, or null
    bool started;
  } rows[] = {
      {"no digest", body(nullptr, 0), false, nullptr, true},
      {"the password's digest", body(good, 32), false, nullptr, true},
      {"another digest", body(wrong, 32), false, "Wrong password", false},
      {"10 bytes", body(good, 8), false, nullptr, false},
      {"a loaded movie's", body(nullptr, 0), true, "EnableTelemetry tag on child SWF was ignored", false},
  };
  for (const Row& row : rows) {
    TelemetryConfig config;
    config.password = "secret";
    start(config);
    records();
    test::SwfBuilder swf;
    swf.tags.tag(93, row.body);
    swf.tags.showFrame();
    test::inPlayer(world.player(), [&] {
      PlayerSwfLink link(&world.player());
      SwfContent movie(&link);
      ASSERT_TRUE(swf.open(movie));
      movie.setLoadedMovie(row.loaded);
      const int32_t frame = movie.currentFrame();
      while (movie.currentFrame() == frame && movie.processNextTag() == SwfContent::kHandled) {
      }
    });
    auto sent = byName(records());
    if (row.error) {
      ASSERT_EQ(sent[".tlm.detailedMetrics.error"].size(), 1u) << row.what;
      EXPECT_EQ(sent[".tlm.detailedMetrics.error"][0].s, row.error) << row.what;
    } else {
      EXPECT_EQ(sent.count(".tlm.detailedMetrics.error"), 0u) << row.what;
    }
    EXPECT_EQ(sent.count(".tlm.detailedMetrics.start"), row.started ? 1u : 0u) << row.what;
    EXPECT_EQ(telemetry->customMetricsActive(), row.started) << row.what;
  }
}

}  // namespace
}  // namespace qz::tlm
