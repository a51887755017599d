// The telemetry writer's encodings, byte for byte, and its tables that last
// for the stream; the bytes are read back by the python decoder written
// from the format in the receiver test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryAmfWriter.h"

namespace qz::tlm {
namespace {

class WriterSink final : public TelemetryAmfSink {
 public:
  void write(const uint8_t* b, size_t n) override {
    writes.emplace_back(b, b + n);
    all.insert(all.end(), b, b + n);
  }
  std::vector<std::vector<uint8_t>> writes;
  std::vector<uint8_t> all;
};

struct WriterFixture {
  TelemetryWriteRefs refs;
  WriterSink sink;
  TelemetryAmfWriter writer{refs, &sink, 1024};
  std::vector<uint8_t> take() {
    writer.flush();
    std::vector<uint8_t> out = sink.all;
    sink.all.clear();
    return out;
  }
};

std::vector<uint8_t> bytesOf(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

std::vector<uint8_t> doubleBytes(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  std::vector<uint8_t> v{0x05};
  for (int i = 0; i < 8; ++i) v.push_back(uint8_t(bits >> (56 - 8 * i)));
  return v;
}

TEST(TelemetryAmfWriterTest, IntegerFormsAtTheRangeEdges) {
  struct Row {
    int64_t value;
    bool asUnsigned;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {0x0FFFFFFF, false, bytesOf({0x04, 0xBF, 0xFF, 0xFF, 0xFF})},
      {0x10000000, false, doubleBytes(268435456.0)},
      {-1, false, bytesOf({0x04, 0xFF, 0xFF, 0xFF, 0xFF})},
      {-0x10000000, false, bytesOf({0x04, 0xC0, 0x80, 0x80, 0x00})},
      {-0x10000001, false, doubleBytes(-268435457.0)},
      {0x7F, false, bytesOf({0x04, 0x7F})},
      {0x80, false, bytesOf({0x04, 0x81, 0x00})},
      {0x3FFF, false, bytesOf({0x04, 0xFF, 0x7F})},
      {0x4000, false, bytesOf({0x04, 0x81, 0x80, 0x00})},
      {0x200000, false, bytesOf({0x04, 0x80, 0xC0, 0x80, 0x00})},
      {0x0FFFFFFF, true, bytesOf({0x04, 0xBF, 0xFF, 0xFF, 0xFF})},
      {0x10000000, true, doubleBytes(268435456.0)},
  };
  for (const Row& row : rows) {
    WriterFixture f;
    if (row.asUnsigned) {
      f.writer.writeUInt(uint32_t(row.value));
    } else {
      f.writer.writeInt64(row.value);
    }
    EXPECT_EQ(f.take(), row.bytes) << row.value << (row.asUnsigned ? " unsigned" : "");
    // And the reader takes the same value back.
    if (!row.asUnsigned) {
      TelemetryAmfReader reader;
      auto b = row.bytes;
      reader.append(b.data(), b.size());
      TelemetryValue v;
      ASSERT_TRUE(reader.readTopLevel(v));
      if (v.type == 4) {
        EXPECT_EQ(v.i, row.value);
      } else {
        EXPECT_EQ(v.d, double(row.value));
      }
    }
  }
  WriterFixture f;
  f.writer.writeUInt64(0x0FFFFFFFull);
  f.writer.writeUInt64(0x10000000ull);
  auto expected = bytesOf({0x04, 0xBF, 0xFF, 0xFF, 0xFF});
  auto d = doubleBytes(268435456.0);
  expected.insert(expected.end(), d.begin(), d.end());
  EXPECT_EQ(f.take(), expected);
}

constexpr const char* kPairMembers[] = {"name", "value"};
constinit const TelemetrySchema kPairSchema{".value", kPairMembers, 2};
constexpr const char* kNoMembers[] = {nullptr};
constinit const TelemetrySchema kDynamicLikeSchema{"dyn", kNoMembers, 0};

class PairRecord final : public TelemetryRecord {
 public:
  PairRecord(const char* n, const char* v, bool transient = true) : n_(n), v_(v), transient_(transient) {}
  const TelemetryTraits& traits() const override { return kPairSchema; }
  void writeMembers(TelemetryAmfWriter& w) const override {
    w.writeString(n_);
    w.writeString(v_);
  }
  bool isTransient() const override { return transient_; }

 private:
  const char* n_;
  const char* v_;
  bool transient_;
};

TEST(TelemetryAmfWriterTest, FirstRecordCarriesItsTraitsAndLaterOnesReferThem) {
  WriterFixture f;
  PairRecord first(".tlm.version", "3,2");
  f.writer.writeObject(&first);
  std::string expected = std::string("\x0A\x23\x0D.value\x09name\x0Bvalue\x06\x19.tlm.version\x06\x07" "3,2", 39);
  auto got = f.take();
  EXPECT_EQ(std::string(got.begin(), got.end()), expected);
  // Traits reference 0, the name inline, then the same name again by reference.
  PairRecord second(".tlm.meta", "x");
  f.writer.writeObject(&second);
  f.writer.writeObject(&second);
  got = f.take();
  std::string s(got.begin(), got.end());
  EXPECT_EQ(s.substr(0, 13), std::string("\x0A\x01\x06\x13.tlm.meta", 13));
  // Second time both strings by reference: ".tlm.meta" is string 5, "x" 6.
  EXPECT_EQ(s.substr(13), std::string("\x06\x03x\x0A\x01\x06\x0A\x06\x0C", 9));
  EXPECT_EQ(f.writer.values(), 3);
}

// A record that holds a non-transient record twice: written once, then
// referenced; in the next top-level value written in full again.
class HolderRecord final : public TelemetryRecord {
 public:
  explicit HolderRecord(const TelemetryRecord& inner) : inner_(inner) {}
  const TelemetryTraits& traits() const override { return kPairSchema; }
  void writeMembers(TelemetryAmfWriter& w) const override {
    w.writeObject(&inner_);
    w.writeObject(&inner_);
  }

 private:
  const TelemetryRecord& inner_;
};

TEST(TelemetryAmfWriterTest, ObjectTableLastsOneTopLevelValue) {
  WriterFixture f;
  PairRecord inner("a", "b", false);
  HolderRecord outer(inner);
  f.writer.writeObject(&outer);
  auto first = f.take();
  f.writer.writeObject(&outer);
  auto second = f.take();
  // The outer is transient (index 0 reserved), the inner gets index 1 and is
  // referenced as U29(1 << 1) = 0x02.
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[first.size() - 2], 0x0A);
  EXPECT_EQ(first.back(), 0x02);
  EXPECT_EQ(second.back(), 0x02);
  // In the second value the inner object is written in full again (its
  // strings by reference): 0x0A, traits ref, then two string refs.
  EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 4), bytesOf({0x0A, 0x01, 0x0A, 0x01}));
}

TEST(TelemetryAmfWriterTest, EmptyStringsAreNeverEntered) {
  WriterFixture f;
  f.writer.writeString("");
  f.writer.writeString("x");
  f.writer.writeString("");
  f.writer.writeString("x");
  f.writer.writeString(nullptr);
  EXPECT_EQ(f.take(), bytesOf({0x06, 0x01, 0x06, 0x03, 'x', 0x06, 0x01, 0x06, 0x00, 0x01}));
}

class DynamicRecord final : public TelemetryRecord {
 public:
  class Traits final : public TelemetryTraits {
   public:
    const char* className() const override { return "dyn"; }
    uint32_t memberCount() const override { return 0; }
    const char* memberName(uint32_t) const override { return nullptr; }
    bool isDynamic() const override { return true; }
  };
  const TelemetryTraits& traits() const override { return traits_; }
  void writeMembers(TelemetryAmfWriter&) const override {}

 private:
  Traits traits_;
};

TEST(TelemetryAmfWriterTest, DynamicObjectWithoutMembersEndsWithTheEmptyName) {
  WriterFixture f;
  DynamicRecord r;
  f.writer.writeObject(&r);
  EXPECT_EQ(f.take(), bytesOf({0x0A, 0x0B, 0x07, 'd', 'y', 'n', 0x01}));
}

TEST(TelemetryAmfWriterTest, LargeWriteGoesToTheSinkInOnePieceAfterTheBufferedBytes) {
  WriterFixture f;
  f.writer.setBufferSize(256);
  f.writer.writeInt(5);
  std::vector<uint8_t> big(1000, 0xAB);
  f.writer.writeByteArray(big.data(), uint32_t(big.size()));
  f.writer.flush();
  // The int, the marker and the length wait in the buffer; they go first,
  // then the payload in one piece.
  ASSERT_EQ(f.sink.writes.size(), 2u);
  EXPECT_EQ(f.sink.writes[0], bytesOf({0x04, 0x05, 0x0C, 0x8F, 0x51}));
  EXPECT_EQ(f.sink.writes[1], big);
}

TEST(TelemetryAmfWriterTest, BufferSizeIsClamped) {
  struct Row {
    uint32_t asked, capacity;
  };
  for (Row row : {Row{0, 256}, Row{100, 256}, Row{256, 256}, Row{4000, 4000}, Row{4000000, 1048576},
                  Row{0x80000000u, 1048576}}) {
    WriterFixture f;
    f.writer.setBufferSize(row.asked);
    EXPECT_EQ(f.writer.capacity(), row.capacity) << row.asked;
    EXPECT_EQ(f.writer.configuredSize(), row.asked);
  }
  // Shrinking below what waits flushes it first, losing nothing.
  WriterFixture f;
  std::vector<uint8_t> some(600, 1);
  f.writer.writeByteArray(some.data(), 600);
  f.writer.setBufferSize(256);
  auto got = f.take();
  EXPECT_EQ(got.size(), 603u);
}

TEST(TelemetryAmfWriterTest, UIntVectorIsBigEndianWithItsFixedFlag) {
  WriterFixture f;
  const uint32_t v[] = {1, 0xA0B0C0D0};
  f.writer.writeUIntVector(v, 2, true);
  EXPECT_EQ(f.take(), bytesOf({0x0E, 0x05, 0x01, 0, 0, 0, 1, 0xA0, 0xB0, 0xC0, 0xD0}));
}

bool sameValue(const TelemetryValue& a, const TelemetryValue& b) {
  uint8_t ta = a.type == 0 ? 1 : a.type, tb = b.type == 0 ? 1 : b.type;  // undefined is written as null
  if (ta != tb || a.i != b.i || a.s != b.s || a.text() != b.text()) return false;
  if (!(a.d == b.d || (a.d != a.d && b.d != b.d))) return false;
  if (a.date() && a.date()->ms() != b.date()->ms()) return false;
  const std::vector<TelemetryValue> da = a.dense(), db = b.dense();
  if (da.size() != db.size()) return false;
  for (size_t i = 0; i < da.size(); ++i)
    if (!sameValue(da[i], db[i])) return false;
  if (a.array()) {
    const auto pa = a.array()->pairs(), pb = b.array()->pairs();
    if (pa.size() != pb.size()) return false;
    for (size_t i = 0; i < pa.size(); ++i)
      if (pa[i].first != pb[i].first || !sameValue(pa[i].second, pb[i].second)) return false;
  }
  if (bool(a.object) != bool(b.object)) return false;
  if (a.object) {
    if (a.object->traits->className != b.object->traits->className ||
        a.object->traits->members != b.object->traits->members || a.object->members.size() != b.object->members.size())
      return false;
    for (size_t i = 0; i < a.object->members.size(); ++i)
      if (a.object->members[i].first != b.object->members[i].first ||
          !sameValue(a.object->members[i].second, b.object->members[i].second))
        return false;
  }
  return true;
}

TEST(TelemetryAmfWriterTest, EveryValueKindReadsBackAfterWriteValue) {
  // One value of each kind, encoded by hand (strings inline; a traits and a
  // string reference inside the last value).
  const std::vector<uint8_t> stream = bytesOf({
      0x00,                                                   // undefined
      0x01, 0x02, 0x03,                                       // null, false, true
      0x04, 0xFF, 0xFF, 0xFF, 0xFF,                           // -1
      0x05, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18,   // pi
      0x06, 0x05, 'h', 'i',                                   // "hi"
      0x07, 0x07, '<', 'a', '>',                              // XML document
      0x08, 0x01, 0x42, 0x70, 0, 0, 0, 0, 0, 0,               // date
      0x09, 0x05, 0x03, 'k', 0x04, 0x01, 0x01, 0x04, 0x02, 0x06, 0x03, 'x',  // [2, "x"] with k=1
      0x0B, 0x03, 'b',                                        // XML
      0x0C, 0x05, 0xDE, 0xAD,                                 // byte array
      0x0D, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7,   // Vector.<int> [-1, 7]
      0x0E, 0x03, 0x01, 0x80, 0, 0, 0,                        // Vector.<uint> [2^31]
      0x0F, 0x03, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,         // Vector.<Number> [1]
      0x10, 0x03, 0x00, 0x03, 'T', 0x04, 0x05,                // Vector.<T> [5]
      0x11, 0x03, 0x00, 0x06, 0x00, 0x03,                     // dictionary {"hi": true}
      0x0A, 0x1B, 0x03, 'C', 0x03, 'a', 0x04, 0x01, 0x03, 'd', 0x06, 0x00, 0x01,  // C{a:1, d:"hi"}
      0x0A, 0x01, 0x04, 0x02, 0x01,                           // C{a:2} by traits reference
  });
  TelemetryAmfReader reader(stream.size());
  reader.append(stream.data(), stream.size());
  std::vector<TelemetryValue> values;
  TelemetryValue v;
  while (reader.readTopLevel(v)) values.push_back(v);
  ASSERT_FALSE(reader.failed()) << reader.error();
  ASSERT_EQ(values.size(), 19u);
  WriterFixture f;
  for (const TelemetryValue& value : values) f.writer.writeValue(value);
  auto bytes = f.take();
  TelemetryAmfReader back(bytes.size());
  back.append(bytes.data(), bytes.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_TRUE(back.readTopLevel(v)) << i;
    EXPECT_TRUE(sameValue(values[i], v)) << i;
  }
  EXPECT_EQ(back.pending(), 0u);
  EXPECT_EQ(values[0].type, 0);
  EXPECT_EQ(bytes[0], 0x01);  // undefined goes out as null
}

// Two objects that refer to each other read as one cycle group; written
// again they are the same bytes (the second meeting a reference), and
// dropping the last outside reference frees both together.
TEST(TelemetryAmfWriterTest, ObjectsThatReferToEachOtherReadWriteAndGoTogether) {
  const std::vector<uint8_t> stream = bytesOf({
      0x0A, 0x13, 0x01, 0x03, 'b',  // A {b: ...}
      0x0A, 0x13, 0x01, 0x03, 'a',  //   B {a: ...}
      0x0A, 0x00,                   //     A by reference
  });
  const size_t before = TelemetryShared::liveCount();
  std::vector<uint8_t> written;
  {
    TelemetryAmfReader reader(stream.size());
    reader.append(stream.data(), stream.size());
    TelemetryValue v;
    ASSERT_TRUE(reader.readTopLevel(v)) << reader.error();
    ASSERT_EQ(v.type, 10);
    const TelemetryValue* inner = v.object->member("b");
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->object);
    const TelemetryValue* back = inner->object->member("a");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->type, 10);
    EXPECT_EQ(back->object.get(), v.object.get());
    TelemetryCycleGroup* group = v.object->cycleGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(inner->object->cycleGroup(), group);
    EXPECT_EQ(group->size(), 2u);
    EXPECT_FALSE(group->pending());
    EXPECT_EQ(group->count(), 1);  // v alone
    EXPECT_EQ(TelemetryShared::liveCount(), before + 2);
    {
      TelemetryValue copy = *inner;  // a reference to either member holds both
      v = TelemetryValue();
      EXPECT_EQ(group->count(), 1);
      EXPECT_EQ(TelemetryShared::liveCount(), before + 2);
      WriterFixture f;
      TelemetryValue outer = *copy.object->member("a");
      f.writer.writeValue(outer);
      written = f.take();
    }
    EXPECT_EQ(TelemetryShared::liveCount(), before);
  }
  EXPECT_EQ(written, stream);
}

// An array and a vector that hold themselves read as values whose element
// is the value itself, write back as the same bytes, and are freed with
// their last outside reference; so is a cycle through a dictionary.
TEST(TelemetryAmfWriterTest, CompositesThatHoldThemselvesReadWriteAndGo) {
  const std::vector<std::vector<uint8_t>> streams = {
      bytesOf({0x09, 0x05, 0x01, 0x04, 0x07, 0x09, 0x00}),             // [7, itself]
      bytesOf({0x09, 0x03, 0x03, 'k', 0x09, 0x00, 0x01, 0x02}),        // [false] with k = itself
      bytesOf({0x10, 0x05, 0x00, 0x03, '*', 0x10, 0x00, 0x06, 0x03, 'x'}),  // Vector.<*> [itself, "x"]
      bytesOf({0x09, 0x03, 0x01, 0x11, 0x03, 0x00, 0x06, 0x03, 'd', 0x09, 0x00}),  // [{"d": outer}]
  };
  const size_t before = TelemetryShared::liveCount();
  for (size_t row = 0; row < streams.size(); ++row) {
    const std::vector<uint8_t>& stream = streams[row];
    std::vector<uint8_t> written;
    {
      TelemetryAmfReader reader(stream.size());
      reader.append(stream.data(), stream.size());
      TelemetryValue v;
      ASSERT_TRUE(reader.readTopLevel(v)) << row << " " << reader.error();
      ASSERT_NE(v.shared(), nullptr) << row;
      ASSERT_NE(v.shared()->cycleGroup(), nullptr) << row;
      EXPECT_EQ(v.shared()->cycleGroup()->count(), 1) << row;
      const std::vector<TelemetryValue> dense = v.dense();
      switch (row) {
        case 0:
          ASSERT_EQ(dense.size(), 2u);
          EXPECT_EQ(dense[0].i, 7);
          EXPECT_EQ(dense[1].array(), v.array());
          break;
        case 1: {
          ASSERT_EQ(dense.size(), 1u);
          const auto pairs = v.array()->pairs();
          ASSERT_EQ(pairs.size(), 1u);
          EXPECT_EQ(pairs[0].first, "k");
          EXPECT_EQ(pairs[0].second.array(), v.array());
          break;
        }
        case 2:
          ASSERT_EQ(dense.size(), 2u);
          EXPECT_EQ(dense[0].vector(), v.vector());
          EXPECT_EQ(dense[1].s, "x");
          break;
        case 3: {
          ASSERT_EQ(dense.size(), 1u);
          TelemetryDictionary* d = dense[0].dictionary();
          ASSERT_NE(d, nullptr);
          ASSERT_EQ(d->entries().size(), 1u);
          EXPECT_EQ(d->entries()[0].second.array(), v.array());
          EXPECT_EQ(d->cycleGroup(), v.shared()->cycleGroup());
          break;
        }
      }
      WriterFixture f;
      f.writer.writeValue(v);
      written = f.take();
    }
    EXPECT_EQ(written, stream) << row;
    EXPECT_EQ(TelemetryShared::liveCount(), before) << row;
  }
}

// A value cut inside a cycle, or malformed there, frees what it had made;
// the cut one reads whole once the rest arrives.
TEST(TelemetryAmfWriterTest, ACycleCutShortOrMalformedLeavesNothing) {
  const size_t before = TelemetryShared::liveCount();
  const auto whole = bytesOf({0x09, 0x05, 0x01, 0x09, 0x00, 0x06, 0x05, 'h', 'i'});  // [itself, "hi"]
  {
    TelemetryAmfReader reader;
    reader.append(whole.data(), 6);
    TelemetryValue v;
    EXPECT_FALSE(reader.readTopLevel(v));
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(TelemetryShared::liveCount(), before);
    reader.append(whole.data() + 6, whole.size() - 6);
    ASSERT_TRUE(reader.readTopLevel(v));
    ASSERT_EQ(v.dense().size(), 2u);
    EXPECT_EQ(v.dense()[1].s, "hi");
  }
  EXPECT_EQ(TelemetryShared::liveCount(), before);
  {
    const auto bad = bytesOf({0x09, 0x05, 0x01, 0x09, 0x00, 0x09, 0x08});  // [itself, object 4]
    TelemetryAmfReader reader;
    reader.append(bad.data(), bad.size());
    TelemetryValue v;
    EXPECT_FALSE(reader.readTopLevel(v));
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.error(), 1);
  }
  EXPECT_EQ(TelemetryShared::liveCount(), before);
}

// A dictionary's equal keys are one entry, the later value in the earlier
// key's place: undefined and null are equal, 1 and 1.0 are not, strings are
// equal by text and objects by identity.
TEST(TelemetryAmfWriterTest, DictionaryKeysThatAreEqualMakeOneEntry) {
  const std::vector<uint8_t> stream = bytesOf({
      0x11, 0x11, 0x00,                                      // dictionary of 8, strong keys
      0x04, 0x01, 0x06, 0x03, 'a',                           //   1 -> "a"
      0x05, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x06, 0x03, 'b',   //   1.0 -> "b"
      0x00, 0x06, 0x03, 'c',                                 //   undefined -> "c"
      0x01, 0x06, 0x03, 'd',                                 //   null -> "d" (replaces "c")
      0x06, 0x03, 'k', 0x06, 0x03, 'e',                      //   "k" -> "e"
      0x06, 0x08, 0x06, 0x03, 'f',                           //   "k" by reference -> "f" (replaces "e")
      0x0A, 0x0B, 0x01, 0x01, 0x06, 0x03, 'g',               //   {} -> "g"
      0x0A, 0x02, 0x06, 0x03, 'h',                           //   the same {} by reference -> "h"
  });
  TelemetryAmfReader reader(stream.size());
  reader.append(stream.data(), stream.size());
  TelemetryValue v;
  ASSERT_TRUE(reader.readTopLevel(v)) << reader.error();
  ASSERT_EQ(v.type, 17);
  std::vector<std::pair<int, std::string>> entries;  // key type, value text
  for (const auto& [key, value] : v.dictionary()->entries()) entries.emplace_back(key.type, value.s);
  EXPECT_EQ(entries, (std::vector<std::pair<int, std::string>>{{4, "a"}, {5, "b"}, {0, "d"}, {6, "f"}, {10, "h"}}));
}

TEST(TelemetryAmfWriterTest, ReaderEdgeCases) {
  struct Row {
    std::vector<uint8_t> bytes;
    bool ok;
    int error;
  };
  const Row rows[] = {
      {bytesOf({0x06, 0x02}), false, 1},        // string reference not yet defined
      {bytesOf({0x06, 0x01}), true, 0},         // the empty string
      {bytesOf({0x12}), false, 1},              // past the last marker
      {bytesOf({0x0A, 0x01}), false, 1},        // traits reference not yet defined
      {bytesOf({0x0A, 0x00}), false, 1},        // object reference not yet defined
      {bytesOf({0x0A, 0x13, 0x01, 0x03, 'a', 0x0A, 0x00}), true, 0},   // an object that holds itself: a cycle
      {bytesOf({0x09, 0x03, 0x01, 0x09, 0x00}), true, 0},              // an array that holds itself
  };
  for (const Row& r : rows) {
    TelemetryAmfReader reader;
    reader.append(r.bytes.data(), r.bytes.size());
    TelemetryValue v;
    EXPECT_EQ(reader.readTopLevel(v), r.ok);
    EXPECT_EQ(reader.failed(), !r.ok);
  }
  // A value cut in the middle waits, then reads whole.
  TelemetryAmfReader reader;
  const auto whole = bytesOf({0x06, 0x07, 'a', 'b', 'c'});
  reader.append(whole.data(), 3);
  TelemetryValue v;
  EXPECT_FALSE(reader.readTopLevel(v));
  EXPECT_FALSE(reader.failed());
  reader.append(whole.data() + 3, 2);
  ASSERT_TRUE(reader.readTopLevel(v));
  EXPECT_EQ(v.s, "abc");
}

}  // namespace
}  // namespace qz::tlm

namespace qz::tlm {
namespace {

// Arrays that each refer twice to the one before are shared, not copied:
// a long chain reads as one value object per array (it doubled with every
// link when references were copied) and writes back as the same bytes.
TEST(TelemetryAmfReaderSharing, ArraysThatReferToEachOtherAreShared) {
  auto chain = [](int links) {
    // [A1, A2, ... An]: A1 = [], A(k) = [A(k-1), A(k-1)] (object k-1: the outer array is object 0).
    std::vector<uint8_t> b = {0x09, uint8_t((links << 1) | 1), 0x01, 0x09, 0x01, 0x01};
    for (int k = 2; k <= links; ++k) {
      const uint8_t ref = uint8_t((k - 1) << 1);
      b.insert(b.end(), {0x09, 0x05, 0x01, 0x09, ref, 0x09, ref});
    }
    return b;
  };
  const size_t before = TelemetryShared::liveCount();
  {
    TelemetryAmfReader reader(1 << 16);
    const std::vector<uint8_t> big = chain(40);
    ASSERT_TRUE(reader.append(big.data(), big.size()));
    TelemetryValue v;
    ASSERT_TRUE(reader.readTopLevel(v)) << reader.error();
    const std::vector<TelemetryValue> links = v.dense();
    ASSERT_EQ(links.size(), 40u);
    EXPECT_EQ(TelemetryShared::liveCount(), before + 41 * 3);  // each array and its two value buffers
    const std::vector<TelemetryValue> last = links[39].dense();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].array(), links[38].array());
    EXPECT_EQ(last[1].array(), links[38].array());
    EXPECT_EQ(v.shared()->cycleGroup(), nullptr);
    WriterFixture f;
    f.writer.writeValue(v);
    EXPECT_EQ(f.take(), big);
  }
  EXPECT_EQ(TelemetryShared::liveCount(), before);
}

}  // namespace
}  // namespace qz::tlm
