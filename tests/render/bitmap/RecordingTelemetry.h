/*
 * Stores each span or metric as one `Sent` entry in call order, so a test can check names, times,
 * areas and text afterwards. Time comes from a counter that moves one step per `currentTime` call,
 * which makes results repeatable. Render offsets form a stack of running sums, and node region
 * spans copy its top when they are sent.
 */
#pragma once
// A telemetry session that records what it is sent, on a clock the test
// moves.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "memory/base/ScreenRecord.h"
#include "memory/platform/Telemetry.h"

namespace qz::test {

class RecordingTelemetry final : public TelemetrySession {
 public:
  // The send methods fill the first fields by position, so their order must stay as it is.
  struct Sent {
    std::string name;
    int64_t start = 0, end = 0;
    SRECT area{0, 0, 0, 0};
    uint32_t id = 0;
    bool hasArea = false;
    std::string text{};
    // Node regions: the object's names and the bounds' units per pixel.
    std::string instance{}, symbol{};
    int32_t divisor = 0;
    bool modified = false;
    int32_t offsetX = 0, offsetY = 0;  ///< The surface offset pushed when it was sent.
  };
  explicit RecordingTelemetry(bool captures) : captures_(captures) { setActive(true); }
  // Returns the old value and then steps: a span started at 100 and sent next ends at 101, so its
  // end is always later than its start.
  int64_t currentTime() override { return clock++; }
  void sendSpan(const char* name, int64_t start, bool) override { sent.push_back({name, start, clock}); }
  void sendSpanWithValue(const char* name, int64_t start, int64_t, bool) override {
    sent.push_back({name, start, clock});
  }
  void sendTextSpan(const char* name, int64_t start, const char* text, bool) override {
    Sent s{name, start, clock};
    // A null pointer is stored as empty text, since a std::string cannot be built from null.
    s.text = text ? text : "";
    sent.push_back(s);
  }
  void sendTextMetric(const char* name, const char*) override { sent.push_back({name}); }
  bool capturesDisplayObjects() override { return captures_; }
  void sendAreaMetric(const char* name, const SRECT& area, uint32_t id) override {
    sent.push_back({name, 0, 0, area, id, true});
  }
  void sendAreaSpan(const char* name, int64_t start, const SRECT& area, uint32_t id) override {
    sent.push_back({name, start, clock, area, id, true});
  }
  void sendNodeRegionSpan(const char* name, int64_t start, const SRECT& area, int32_t divisor, const char* instance,
                          const char* symbol, bool modified) override {
    Sent s{name, start, clock, area, 0, true};
    s.instance = instance ? instance : "";
    s.symbol = symbol ? symbol : "";
    s.divisor = divisor;
    s.modified = modified;
    if (!offsets.empty()) s.offsetX = offsets.back().first, s.offsetY = offsets.back().second;
    sent.push_back(s);
  }
  void pushRenderOffset(int32_t x, int32_t y) override {
    // Each entry is the sum so far: pushing (10, 5) and then (3, 2) leaves (13, 7) on top, and one
    // pop returns to (10, 5).
    const auto top = offsets.empty() ? std::pair<int32_t, int32_t>{0, 0} : offsets.back();
    offsets.emplace_back(top.first + x, top.second + y);
  }
  void popRenderOffset() override {
    // A pop without a matching push is ignored.
    if (!offsets.empty()) offsets.pop_back();
  }
  void clearRenderState() override { offsets.clear(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Sent& s : sent) out.push_back(s.name);
    return out;
  }

  int64_t clock = 100;
  std::vector<Sent> sent;
  std::vector<std::pair<int32_t, int32_t>> offsets;

 private:
  bool captures_;
};

}  // namespace qz::test
