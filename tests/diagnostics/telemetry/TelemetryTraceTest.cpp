// A captured stream converted to trace-event JSON by the tool: the spans
// keep their nesting and times (on the session's virtual clock), metrics
// become counters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "diagnostics/telemetry/TelemetryTestSupport.h"

namespace qz::tlm {
namespace {

namespace fs = std::filesystem;

// Drives a session through a recording transport, saves the captured bytes to a temporary file,
// runs the converter script on it and checks the JSON by text search. The bytes are saved once the
// session's scope has ended, so what it sends while closing is in the capture. Nothing is compared
// unless the script exits with 0.
struct TraceEvent {
  std::string ph;
  long long ts = -1, dur = -1;
};

// The event on the line that names `name` with phase `ph`.
TraceEvent eventOf(const std::string& json, const std::string& name, const std::string& ph) {
  size_t at = 0;
  // The closing quote is part of the search, so ".frame" does not match ".frame.script".
  while ((at = json.find("\"name\": \"" + name + "\"", at)) != std::string::npos) {
    size_t end = json.find('\n', at);
    // The line is cut from the name onward, so phase, ts and dur are found only where they follow
    // the name.
    std::string line = json.substr(at, end - at);
    at = end;
    if (line.find("\"ph\": \"" + ph + "\"") == std::string::npos) continue;
    TraceEvent e;
    e.ph = ph;
    size_t t = line.find("\"ts\": ");
    if (t != std::string::npos) e.ts = std::stoll(line.substr(t + 6));
    size_t d = line.find("\"dur\": ");
    if (d != std::string::npos) e.dur = std::stoll(line.substr(d + 7));
    return e;
  }
  return {};
}

TEST(TelemetryTraceTest, CaptureConvertsToNestedSpans) {
  test::VirtualTelemetryClock clock;
  test::RecordingTransport transport;
  {
    TelemetrySession session(transport, clock.clock());
    session.setEnabled(true);
    clock.micros += 100;
    session.sendTime(".enter");
    {
      qz::TelemetrySpan outer(".frame", &session);
      clock.micros += 10;
      {
        // Spans end with their scopes, inner first. Counted from the session's start, inner runs
        // from 110 to 150, the metric falls at 150 and outer runs from 100 to 200, so its 100
        // include the inner 40.
        qz::TelemetrySpan inner(".frame.script", &session);
        clock.micros += 40;
      }
      session.sendInt(".mem.total", 12345);
      clock.micros += 50;
    }
    session.sendString(".trace", "done");
    session.setEnabled(false);
  }
  fs::path dir = fs::temp_directory_path() / ("tlmtrace-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(dir / "capture.tlm", std::ios::binary)
        .write(reinterpret_cast<const char*>(transport.bytes.data()), std::streamsize(transport.bytes.size()));
  }
  std::string cmd = std::string("python3 ") + QZ_TELEMETRY_TRACE + " " + (dir / "capture.tlm").string() + " " +
                    (dir / "trace.json").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "trace.json");
  std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  // Independent check that it is JSON of the trace-event shape.
  TraceEvent enter = eventOf(json, ".enter", "i");
  TraceEvent outer = eventOf(json, ".frame", "X");
  TraceEvent inner = eventOf(json, ".frame.script", "X");
  TraceEvent metric = eventOf(json, ".mem.total", "C");
  EXPECT_EQ(enter.ts, 100);
  EXPECT_EQ(outer.ts, 100);
  EXPECT_EQ(outer.dur, 100);
  EXPECT_EQ(inner.ts, 110);
  EXPECT_EQ(inner.dur, 40);
  EXPECT_EQ(metric.ts, 150);
  EXPECT_NE(json.find("\"name\": \".trace\", \"ph\": \"i\""), std::string::npos);
  // Searching backwards from position 0 can match only there, which makes this a prefix test.
  EXPECT_EQ(json.rfind("{\"traceEvents\": [", 0), 0u);
}

}  // namespace
}  // namespace qz::tlm
