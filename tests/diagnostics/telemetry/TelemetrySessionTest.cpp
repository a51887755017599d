// The session over a recording transport on a virtual clock: the stream
// header, spans and their threshold, re-entrancy, the category filter, and
// the receiver's requests read from bytes in pieces.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "diagnostics/telemetry/TelemetryTestSupport.h"

namespace qz::tlm {
namespace {

using test::RecordingTransport;
using test::VirtualTelemetryClock;

// Reads everything the session sent as top-level values.
std::vector<TelemetryValue> decodeAll(const std::vector<uint8_t>& bytes) {
  TelemetryAmfReader reader(bytes.size() + 16);
  reader.append(bytes.data(), bytes.size());
  std::vector<TelemetryValue> out;
  TelemetryValue v;
  while (reader.readTopLevel(v)) out.push_back(v);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.pending(), 0u);
  return out;
}

std::string className(const TelemetryValue& v) { return v.object ? v.object->traits->className : std::string(); }
std::string nameOf(const TelemetryValue& v) {
  const TelemetryValue* n = v.object ? v.object->member("name") : nullptr;
  return n ? n->s : std::string();
}

struct SessionFixture {
  VirtualTelemetryClock clock;
  RecordingTransport transport;
  TelemetrySession session{transport, clock.clock()};
  std::vector<TelemetryValue> records() {
    session.flush();
    return decodeAll(transport.bytes);
  }
  /// The records sent since the last call, decoded with the stream's tables.
  std::vector<TelemetryValue> newRecords() {
    session.flush();
    stream.append(transport.bytes.data() + seen, transport.bytes.size() - seen);
    seen = transport.bytes.size();
    std::vector<TelemetryValue> out;
    TelemetryValue v;
    while (stream.readTopLevel(v)) out.push_back(v);
    EXPECT_FALSE(stream.failed());
    return out;
  }
  TelemetryAmfReader stream{1 << 20};
  size_t seen = 0;
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& r : records()) out.push_back(nameOf(r));
    return out;
  }
};

TEST(TelemetrySessionTest, StreamBeginsWithTheVersionRecordOfThirtyNineBytes) {
  SessionFixture f;
  f.session.setEnabled(true);
  f.session.flush();
  std::string expected = std::string("\x0A\x23\x0D.value\x09name\x0Bvalue\x06\x19.tlm.version\x06\x07" "3,2", 39);
  ASSERT_GE(f.transport.bytes.size(), 39u);
  EXPECT_EQ(std::string(f.transport.bytes.begin(), f.transport.bytes.begin() + 39), expected);
  auto recs = f.records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(nameOf(recs[1]), ".tlm.meta");
  EXPECT_EQ(recs[1].object->member("value")->type, 5);
  EXPECT_EQ(nameOf(recs[2]), ".tlm.date");
  EXPECT_EQ(recs[2].object->member("value")->d, double(f.clock.millis));
}

TEST(TelemetrySessionTest, SpansBelowTheThresholdAreDroppedAndDeltasCountFromTheLastSent) {
  SessionFixture f;
  f.session.setEnabled(true);
  {
    qz::TelemetrySpan a(".a", &f.session);
    f.clock.micros += 4;
  }
  f.clock.micros += 100;
  {
    qz::TelemetrySpan b(".b", &f.session);
    f.clock.micros += 10;
  }
  {
    qz::TelemetrySpan c(".c", &f.session, true);  // forced: sent however short
  }
  f.session.sendTime(".enter");
  auto recs = f.records();
  ASSERT_EQ(recs.size(), 6u);
  EXPECT_EQ(nameOf(recs[3]), ".b");
  EXPECT_EQ(className(recs[3]), ".span");
  EXPECT_EQ(recs[3].object->member("span")->i, 10);
  EXPECT_EQ(recs[3].object->member("delta")->i, 114);  // from enable (time 0): nothing was sent for ".a"
  EXPECT_EQ(nameOf(recs[4]), ".c");
  EXPECT_EQ(recs[4].object->member("span")->i, 0);
  EXPECT_EQ(recs[4].object->member("delta")->i, 0);
  EXPECT_EQ(className(recs[5]), ".time");
  EXPECT_EQ(f.session.spanNesting(), 0);
}

constexpr const char* kSpanPayloadMembers[] = {"x", "label"};
constinit const TelemetrySchema kSpanPayload{".test.payload", kSpanPayloadMembers, 2};

// The value of a span-value record in each of its kinds, a record and a
// codec value among them, as the python receiver decodes the stream.
TEST(TelemetrySessionTest, SpanValuesCarryNumbersTextsRecordsAndValues) {
  struct Payload final : TelemetryRecord {
    const TelemetryTraits& traits() const override { return kSpanPayload; }
    void writeMembers(TelemetryAmfWriter& w) const override {
      w.writeInt(3);
      w.writeString("three");
    }
  } payload;
  TelemetryValue text;
  text.type = 6;
  text.s = "seven";
  const TelemetryValue array = TelemetryValue::of(new TelemetryArray());
  array.array()->appendDense(TelemetryValue::ofInt(1));
  TelemetryValue half;
  half.type = 5;
  half.d = 2.5;
  array.array()->appendDense(half);
  const struct {
    TelemetrySpanValue value;
    const char* expected;
  } rows[] = {
      {TelemetrySpanValue::ofUInt(4000000000u), R"("value": 4000000000.0})"},
      {TelemetrySpanValue::ofInt(-5), R"("value": -5})"},
      {TelemetrySpanValue::ofString("five"), R"("value": "five"})"},
      {TelemetrySpanValue::ofRecord(&payload), R"("value": {"__class__": ".test.payload", "x": 3, "label": "three"}})"},
      {TelemetrySpanValue::ofRecord(nullptr), R"("value": null})"},
      {TelemetrySpanValue::ofValue(&text), R"("value": "seven"})"},
      {TelemetrySpanValue::ofValue(&array), R"("value": [1, 2.5]})"},
  };
  SessionFixture f;
  f.session.setEnabled(true);
  for (const auto& row : rows) {
    const uint64_t start = f.session.currentMicros();
    f.clock.micros += 10;
    f.session.sendSpanValue(".test.valued", start, row.value, false, false);
  }
  f.session.flush();
  const std::vector<std::string> lines = test::decodeWithReceiver(QZ_TELEMETRY_RECEIVER, f.transport.bytes);
  ASSERT_EQ(lines.size(), 3 + std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string& line = lines[3 + i];
    EXPECT_EQ(line.find(R"({"__class__": ".spanValue", "name": ".test.valued", "span": 10, "delta": 10, )"), 0u)
        << i << " " << line;
    EXPECT_NE(line.find(rows[i].expected), std::string::npos) << i << " " << line;
  }
}

TEST(TelemetrySessionTest, SpanBegunWhileDisabledCountsFromEnable) {
  SessionFixture f;
  {
    qz::TelemetrySpan outer(".outer", &f.session);
    EXPECT_EQ(f.session.spanNesting(), 1);
    f.clock.micros += 50;
    f.session.setEnabled(true);
    f.clock.micros += 20;
  }
  EXPECT_EQ(f.session.spanNesting(), 0);
  auto recs = f.records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[3].object->member("span")->i, 20);
}

TEST(TelemetrySessionTest, ReportsWhileDisabledOrFromInsideAReportAreDropped) {
  SessionFixture f;
  f.session.sendInt(".early", 1);
  EXPECT_TRUE(f.transport.bytes.empty());
  f.session.setEnabled(true);
  // A report made by the connection while the writer hands it bytes: dropped.
  f.transport.duringSend = [&] { f.session.sendInt(".nested", 1); };
  std::vector<uint8_t> big(5000, 7);
  f.session.sendBytes(".big", big.data(), uint32_t(big.size()));
  f.transport.duringSend = nullptr;
  auto names = f.names();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[3], ".big");
}

TEST(TelemetrySessionTest, ConnectionLostDuringAHandOverDisablesAfterTheWrite) {
  SessionFixture f;
  f.session.setEnabled(true);
  f.transport.failOnSend = true;
  std::vector<uint8_t> big(5000, 7);
  // Larger than the buffer: the writer hands it straight to the connection,
  // which fails inside; the writer must outlive its own write.
  f.session.sendBytes(".big", big.data(), uint32_t(big.size()));
  EXPECT_FALSE(f.session.enabled());
  EXPECT_FALSE(f.session.isActive());
  f.session.sendInt(".after", 1);  // dropped, no crash
}

TEST(TelemetrySessionTest, RefusedConnectLeavesTheSessionDisabled) {
  SessionFixture f;
  f.transport.refuse = true;
  f.session.setEnabled(true);
  EXPECT_FALSE(f.session.enabled());
  EXPECT_TRUE(f.transport.bytes.empty());
}

TEST(TelemetrySessionTest, CategoryFilterDecidesByTheDeepestMatchingNode) {
  TelemetryCategoryFilter filter;
  EXPECT_TRUE(filter.passes(".anything", true));
  filter.setState(".swf", false);
  struct Row {
    const char* name;
    bool passes;
  };
  for (Row r : {Row{".swf", false}, Row{".swf.frame", false}, Row{".swftags", true}, Row{".rend.calc", true},
                Row{"*x", true}}) {
    EXPECT_EQ(filter.passes(r.name, true), r.passes) << r.name;
    EXPECT_EQ(filter.passes(r.name, false), r.passes) << r.name;
  }
  filter.setState(".swf.frame", true);
  EXPECT_TRUE(filter.passes(".swf.frame", true));
  EXPECT_TRUE(filter.passes(".swf.frame.x", true));
  EXPECT_FALSE(filter.passes(".swf.other", true));
  filter.setState("*", true);
  EXPECT_EQ(filter.describe(), "*+");
  EXPECT_TRUE(filter.passes(".swf", true));
  filter.setState("*", false);
  EXPECT_FALSE(filter.passes("*x", true));
  EXPECT_FALSE(filter.passes(".rend", true));
}

TEST(TelemetrySessionTest, ChainCollapsesWhenItAgreesWithItsParent) {
  TelemetryCategoryFilter filter;
  filter.setState(".swf.frame", false);
  EXPECT_EQ(filter.describe(), "*+{+{swf+{frame-}}}");
  filter.setState(".swf.frame", true);
  EXPECT_EQ(filter.describe(), "*+");
  filter.setState(".swf.frame", true);
  EXPECT_EQ(filter.describe(), "*+{+{swf+{frame+}}}");
  filter.setState(".swf.frame", true);
  EXPECT_EQ(filter.describe(), "*+{+{swf+{frame+}}}");
  // A pattern ending in ".*" or "." is the pattern without it.
  filter.setState(".rend.*", false);
  filter.setState(".net.", false);
  EXPECT_FALSE(filter.passes(".rend.calc", false));
  EXPECT_FALSE(filter.passes(".net", false));
  EXPECT_TRUE(filter.passes(".network", false));
}

TEST(TelemetrySessionTest, CacheAnswersNamesThatDifferInCaseApart) {
  TelemetryCategoryFilter filter;
  filter.setState(".swf", false);
  EXPECT_FALSE(filter.cachedLookup(".swf.frame"));
  // Matching is case-sensitive, so ".SWF.frame" is not under ".swf".
  EXPECT_TRUE(filter.cachedLookup(".SWF.frame"));
  EXPECT_FALSE(filter.cachedLookup(".swf.frame"));
}

// Requests as the receiver's python encoder writes them, tables kept
// across values: each {method, params, id}.
class RequestBytes {
 public:
  void request(const char* method, const std::vector<uint8_t>& params, int id) {
    out_.push_back(0x0A);
    if (!traitsSent_) {
      u29((3 << 4) | 3);
      str(".request");
      str("method");
      str("params");
      str("id");
      traitsSent_ = true;
    } else {
      u29(1);
    }
    out_.push_back(0x06);
    str(method);
    if (pendingString_) {
      out_.push_back(0x06);
      str(pendingString_);
      pendingString_ = nullptr;
    } else if (params.empty()) {
      out_.push_back(0x01);
    } else {
      out_.insert(out_.end(), params.begin(), params.end());
    }
    if (id < 0) {
      out_.push_back(0x01);
    } else {
      out_.push_back(0x04);
      u29(uint32_t(id));
    }
  }
  /// A request whose one parameter is a string (entered in the table in
  /// stream order).
  void request(const char* method, const char* param, int id) {
    pendingString_ = param;
    request(method, std::vector<uint8_t>{}, id);
  }
  std::vector<uint8_t> take() { return std::move(out_); }
  /// Enters a string that raw parameter bytes carried inline.
  void noteInline(const char* s) { strings_.emplace(s, int(strings_.size())); }

 private:
  void u29(uint32_t v) {
    if (v < 0x80) {
      out_.push_back(uint8_t(v));
    } else {
      out_.push_back(uint8_t((v >> 7) | 0x80));
      out_.push_back(uint8_t(v & 0x7F));
    }
  }
  void str(const std::string& s) {
    auto it = strings_.find(s);
    if (it != strings_.end()) {
      u29(uint32_t(it->second) << 1);
      return;
    }
    strings_.emplace(s, int(strings_.size()));
    u29(uint32_t(s.size() << 1) | 1);
    out_.insert(out_.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> out_;
  std::map<std::string, int> strings_;
  bool traitsSent_ = false;
  const char* pendingString_ = nullptr;
};

struct Answer {
  int id;
  int resultType;  // marker of the result
  int64_t result;
  int errorCode;   // 0: none
  std::string message;
};

std::vector<Answer> responses(const std::vector<TelemetryValue>& recs) {
  std::vector<Answer> out;
  for (const auto& r : recs) {
    if (className(r) != ".response") continue;
    Answer a{r.object->member("id")->i, r.object->member("result")->type, r.object->member("result")->i, 0, {}};
    const TelemetryValue* e = r.object->member("error");
    if (e && e->type == 10) {
      a.errorCode = e->object->member("code")->i;
      a.message = e->object->member("message")->s;
      EXPECT_EQ(e->object->member("data")->type, 1);
    }
    out.push_back(a);
  }
  return out;
}

TEST(TelemetrySessionTest, RequestsInSinglePiecesGetTheirResponses) {
  SessionFixture f;
  f.session.setEnabled(true);
  RequestBytes q;
  q.request(".metric.disable", ".swf", 7);
  q.request(".metric.isEnabled", {0x09, 0x03, 0x01, 0x06, 0x15, '.', 's', 'w', 'f', '.', 'f', 'r', 'a', 'm', 'e'}, 1);
  q.noteInline(".swf.frame");
  q.request(".metric.disable", ".rend", -1);  // no id: no answer
  q.request(".bufferLength.set", {0x04, 100}, 2);
  q.request(".bufferLength.get", {}, 8);
  q.request(".bufferLength.set", {0x05, 0x40, 0x59, 0x20, 0, 0, 0, 0, 0}, 3);  // 100.5: refused
  q.request(".bufferLength.set", {0x04, 0x80, 0xF4, 0x89, 0x00}, 10);          // 4000000: clamped
  q.request(".bufferLength.get", {}, 11);
  q.request(".spanThreshold.set", {0x04, 0}, 4);
  q.request(".snapshot.get", {}, 6);
  q.request(".metric.enable", {}, 9);
  auto bytes = q.take();
  // Byte by byte: a partial value waits for the rest.
  for (uint8_t b : bytes) {
    f.transport.deliver({b});
    f.session.processCommands();
  }
  auto got = responses(f.records());
  struct Expected {
    int id, type;
    int64_t result;
    int code;
    const char* message;
  };
  const Expected expected[] = {{7, 3, 0, 0, ""},  {1, 2, 0, 0, ""}, {2, 3, 0, 0, ""},
                               {8, 4, 256, 0, ""}, {3, 1, 0, -3, "Invalid parameters"},
                               {10, 3, 0, 0, ""}, {11, 4, 1048576, 0, ""},
                               {4, 3, 0, 0, ""}, {6, 1, 0, -2, "Invalid method"}, {9, 1, 0, -3, "Invalid parameters"}};
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, expected[i].id) << i;
    EXPECT_EQ(got[i].resultType, expected[i].type) << i;
    if (expected[i].type == 4) {
      EXPECT_EQ(got[i].result, expected[i].result) << i;
    }
    EXPECT_EQ(got[i].errorCode, expected[i].code) << i;
    EXPECT_EQ(got[i].message, expected[i].message) << i;
  }
  EXPECT_EQ(f.session.spanThreshold(), 0u);
  EXPECT_FALSE(f.session.isCategoryEnabled(".rend.calc", false));
  EXPECT_TRUE(f.session.isCategoryEnabled(".swftags", true));
}

TEST(TelemetrySessionTest, FlushWaitsForTheIntervalUnlessTheBufferIsSmall) {
  SessionFixture f;
  f.session.setEnabled(true);
  f.session.tick();
  EXPECT_TRUE(f.transport.bytes.empty());  // the header waits in the buffer
  f.clock.millis += 999;
  f.session.tick();
  EXPECT_TRUE(f.transport.bytes.empty());
  f.clock.millis += 1;
  f.session.tick();
  EXPECT_EQ(f.newRecords().size(), 3u);
  f.session.setBufferLength(100);
  f.session.sendInt(".x", 1);
  size_t before = f.transport.bytes.size();
  f.session.tick();
  EXPECT_GT(f.transport.bytes.size(), before);
  EXPECT_EQ(f.newRecords().size(), 1u);
  // Transmit time is reported only when some accumulated.
  f.transport.transmit = 42;
  f.session.sendInt(".y", 1);
  f.session.tick();
  auto recs = f.newRecords();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(nameOf(recs[1]), ".tlm.txtime");
  EXPECT_EQ(recs[1].object->member("value")->i, 42);
  f.session.sendInt(".z", 1);
  f.session.tick();
  recs = f.newRecords();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(nameOf(recs[0]), ".z");
}

TEST(TelemetrySessionTest, MalformedRequestBytesStopCommandsButNotRecords) {
  SessionFixture f;
  f.session.setEnabled(true);
  f.transport.deliver({0x0A, 0x01});  // a traits reference before any traits
  f.session.processCommands();
  RequestBytes q;
  q.request(".bufferLength.get", {}, 1);
  f.transport.deliver(q.take());
  f.session.processCommands();
  f.session.sendInt(".still", 1);
  auto recs = f.records();
  EXPECT_TRUE(responses(recs).empty());
  EXPECT_EQ(nameOf(recs.back()), ".still");
}

}  // namespace
}  // namespace qz::tlm
