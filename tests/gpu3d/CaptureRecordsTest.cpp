/*
 * Checks how 3D capture records are described, filled, written out and delivered. A record is made
 * for one kind, takes its values through chained calls and then passes them to a writer, which
 * here turns them into text that can be compared. The schema checks run over the whole list of
 * kinds, while the writing checks use a few chosen ones. The rest covers which part of a texture
 * source is captured and when a telemetry session counts as a sink for records.
 */
#include "gpu3d/CaptureRecords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "memory/platform/Telemetry.h"

namespace qz::gpu3d {
namespace {

// The list is generated by including the .def with CAPTURE reduced to its first argument, so a
// kind added there enters the schema checks without an edit here.
std::vector<CaptureKind> allKinds() {
  return {
#define CAPTURE(kind, ...) CaptureKind::kind,
#include "gpu3d/CaptureRecords.def"
#undef CAPTURE
  };
}

// The members as a writer sees them, one "form:value" word each.
class TraceWriter : public CaptureMemberWriter {
 public:
  // The prefix tells apart forms whose digits look alike: a signed 3 gives "i:3" and an unsigned 3
  // gives "u:3".
  void writeInt(int32_t v) override { add("i:" + std::to_string(v)); }
  void writeUInt(uint32_t v) override { add("u:" + std::to_string(v)); }
  void writeBool(bool v) override { add(v ? "b:1" : "b:0"); }
  void writeDouble(double v) override { add("d:" + std::to_string(v)); }
  void writeUInt64(uint64_t v) override { add("id:" + std::to_string(v)); }
  void writeByteArray(const uint8_t* data, size_t size) override {
    std::string s = "bytes:";
    // Comparing i + 1 with size, rather than i with size - 1, avoids unsigned wrap-around; empty
    // data gives just "bytes:".
    for (size_t i = 0; i < size; i++) s += std::to_string(data[i]) + (i + 1 < size ? "," : "");
    add(s);
  }
  std::string text;

 private:
  void add(const std::string& s) { text += (text.empty() ? "" : " ") + s; }
};

TEST(CaptureRecords, SchemasFollowTheirNamingRules) {
  std::set<std::string> classes;
  for (CaptureKind k : allKinds()) {
    const CaptureSchema& s = captureSchema(k);
    SCOPED_TRACE(s.className);
    EXPECT_TRUE(classes.insert(s.className).second) << "class named twice";
    EXPECT_LE(s.memberCount, CaptureRecord3D::kMaxMembers);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(s.metric).rfind(".3d.as.", 0), 0u);
    std::set<std::string> names;
    for (uint32_t m = 0; m < s.memberCount; m++) {
      const std::string name = s.members[m].name;
      EXPECT_TRUE(names.insert(name).second) << name;
      // Every member whose name ends in "Id" is an object's identity, and only those are.
      const bool idName = name.size() > 2 && name.compare(name.size() - 2, 2, "Id") == 0;
      EXPECT_EQ(idName, s.members[m].form == CaptureForm::Id) << name;
    }
  }
  // Duplicates collapse in the set, so this also pins the number of kinds; adding one means
  // raising the count.
  EXPECT_EQ(classes.size(), 46u);
  EXPECT_EQ(captureSchema(CaptureKind::Present).memberCount, 0u);
  EXPECT_STREQ(captureSchema(CaptureKind::ProgramDispose).metric, ".3d.as.VertexBuffer.dispose");
  EXPECT_STREQ(captureSchema(CaptureKind::CubeTextureUpload).members[9].name, "side");
}

TEST(CaptureRecords, MembersAreWrittenInSchemaOrderInTheirForms) {
  int object = 0;
  const uint8_t floats[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Row {
    const char* what;
    std::string expected;
    std::string written;
  };
  std::vector<Row> rows;
  {
    CaptureRecord3D r(CaptureKind::Clear);
    // The calls must follow the schema's order and forms: five doubles, then two unsigned values.
    r.d(0.5).d(0.25).d(0).d(1).d(1).u(0).u(7);
    TraceWriter w;
    r.writeMembers(w);
    rows.push_back({"clear", "d:0.500000 d:0.250000 d:0.000000 d:1.000000 d:1.000000 u:0 u:7", w.text});
  }
  {
    // A null vertex buffer: identity 0, offset 0, format 0.
    CaptureRecord3D r(CaptureKind::SetVertexBufferAt);
    r.i(3).id(nullptr).i(0).i(0);
    TraceWriter w;
    r.writeMembers(w);
    rows.push_back({"null buffer", "i:3 id:0 i:0 i:0", w.text});
  }
  {
    CaptureRecord3D r(CaptureKind::SetProgramConstants);
    r.i(1).u(2).bytes(floats, 8).u(1);
    TraceWriter w;
    r.writeMembers(w);
    rows.push_back({"constants", "i:1 u:2 bytes:1,2,3,4,5,6,7,8 u:1", w.text});
  }
  {
    CaptureRecord3D r(CaptureKind::CreateProgram);
    // The identity is the object's address widened to 64 bits, so the expected text is computed at
    // run time.
    r.id(&object);
    TraceWriter w;
    r.writeMembers(w);
    rows.push_back({"identity", "id:" + std::to_string(uint64_t(reinterpret_cast<uintptr_t>(&object))), w.text});
    EXPECT_TRUE(r.complete());
  }
  {
    CaptureRecord3D r(CaptureKind::Present);
    TraceWriter w;
    r.writeMembers(w);
    rows.push_back({"no members", "", w.text});
  }
  for (const Row& r : rows) EXPECT_EQ(r.written, r.expected) << r.what;
}

TEST(CaptureRecords, AnOversizedTextureSourceIsCroppedToItsLevel) {
  // A 12 by 5 source of 4-byte pixels (stride 52) for level 1 of an 16 by 8 texture: 8 by 4.
  std::vector<uint8_t> src(52 * 5);
  // Multiplying by 7 makes a byte differ from the one below it (52 * 7 is 108 modulo 256), so a
  // copy using the wrong stride shows up.
  for (size_t n = 0; n < src.size(); n++) src[n] = uint8_t(n * 7);
  TextureUploadCapture crop(src.data(), 52, 1, 12, 5, 16, 8, 1, 4);
  EXPECT_EQ(crop.width(), 8);
  EXPECT_EQ(crop.height(), 4);
  // Eight pixels of 4 bytes: the crop is packed, without the 4 padding bytes that end each source
  // row.
  EXPECT_EQ(crop.stride(), 32);
  ASSERT_EQ(crop.size(), 128u);
  for (size_t y = 0; y < 4; y++)
    for (size_t x = 0; x < 32; x++) ASSERT_EQ(crop.data()[y * 32 + x], src[y * 52 + x]) << y << "," << x;

  // Sources kept whole: one must exceed its level in both width and height to be cropped, and the
  // format 6 row is not cropped even then.
  struct Row {
    const char* what;
    int32_t format, w, h;
    size_t size;
  } rows[] = {
      {"as wide as its level", 1, 8, 5, 52 * 5},
      {"wider but lower", 1, 12, 3, 52 * 3},
      {"blocks carry a quarter of their rows", 6, 12, 8, 52 * 8 / 4},
  };
  for (const Row& r : rows) {
    TextureUploadCapture full(src.data(), 52, r.format, r.w, r.h, 16, 8, 1, 4);
    // The same pointer means nothing was copied, so the source must outlive the capture.
    EXPECT_EQ(full.data(), src.data()) << r.what;
    EXPECT_EQ(full.size(), r.size) << r.what;
    EXPECT_EQ(full.width(), r.w) << r.what;
  }
}

// A session that records the 3D capture when asked to.
class CapturingSession : public TelemetrySession, public Capture3DSink {
 public:
  int64_t currentTime() override { return 0; }
  void sendSpan(const char*, int64_t, bool) override {}
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char*, const char*) override {}
  bool capturesStage3D() const override { return capture; }
  void sendCapture(const CaptureRecord3D& r) override { metrics.push_back(r.schema().metric); }
  bool capture = false;
  std::vector<std::string> metrics;
};

// Lacks the sink interface, so even when active it yields no sink.
class PlainSession : public TelemetrySession {
 public:
  int64_t currentTime() override { return 0; }
  void sendSpan(const char*, int64_t, bool) override {}
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char*, const char*) override {}
};

TEST(CaptureRecords, OnlyAnActiveSessionThatAskedForTheCaptureReceivesRecords) {
  EXPECT_EQ(activeCaptureSink(nullptr), nullptr);
  PlainSession plain;
  plain.setActive(true);
  EXPECT_EQ(activeCaptureSink(&plain), nullptr);
  CapturingSession s;
  EXPECT_EQ(activeCaptureSink(&s), nullptr);  // inactive
  s.setActive(true);
  EXPECT_EQ(activeCaptureSink(&s), nullptr);  // capture not asked for
  s.capture = true;
  Capture3DSink* sink = activeCaptureSink(&s);
  // The cast picks the sink base, whose address may differ from that of the session base in the
  // same object.
  ASSERT_EQ(sink, static_cast<Capture3DSink*>(&s));
  CaptureRecord3D r(CaptureKind::Present);
  sink->sendCapture(r);
  EXPECT_EQ(s.metrics, std::vector<std::string>{".3d.as.Context3D.present"});
}

}  // namespace
}  // namespace qz::gpu3d
