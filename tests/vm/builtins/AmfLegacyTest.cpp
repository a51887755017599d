// The tagged block buffer and the AMF0 codec over a small test value model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vm/builtins/amf/LegacyAmf.h"
#include "vm/builtins/amf/TaggedBlock.h"

namespace qz {
namespace {

// Takes the bytes up to the position, not the limit, which also counts unused room. The result is
// a copy and survives later writes to the buffer.
std::vector<uint8_t> bytesOf(const TaggedBlockBuffer& b) { return {b.data(), b.data() + b.position()}; }

// ---- tagged block buffer ------------------------------------------------------------

TEST(TaggedBlockBufferTest, WritesBigEndianNumbersAndStrings) {
  TaggedBlockBuffer b;
  // Only the low byte is kept, so 0x1FF is written as 0xFF.
  b.writeByte(0x1FF);
  b.writeU16(0x1234);
  b.writeU32(0xDEADBEEF);
  b.writeDouble(1.0);
  b.writeString("abc", TaggedBlockBuffer::kShortString);
  b.writeString("xy", TaggedBlockBuffer::kLongString);
  // A kind that is neither short nor long writes nothing, not even a count: the expected bytes end
  // with "xy".
  b.writeString("never", 5);
  std::vector<uint8_t> want = {0xFF, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x3F, 0xF0, 0, 0,   0,   0,   0,
                               0,    0x00, 0x03, 'a', 'b',  'c',  0,    0,    0,    2, 'x', 'y'};
  EXPECT_EQ(bytesOf(b), want);

  // Made over existing bytes, the buffer is a reader whose limit is the given length. Reading back
  // all that was written must end exactly there.
  TaggedBlockBuffer r(b.data(), b.position());
  EXPECT_EQ(r.readByte(), 0xFFu);
  EXPECT_EQ(r.readU16(), 0x1234u);
  EXPECT_EQ(r.readU32(), 0xDEADBEEFu);
  EXPECT_EQ(r.readDouble(), 1.0);
  EXPECT_EQ(r.readString(TaggedBlockBuffer::kShortString), "abc");
  EXPECT_EQ(r.readString(TaggedBlockBuffer::kLongString), "xy");
  EXPECT_FALSE(r.underflow());
  EXPECT_EQ(r.position(), r.limit());
}

TEST(TaggedBlockBufferTest, ShortReadsSetTheFlagAndStillMove) {
  const uint8_t three[] = {1, 2, 3};
  TaggedBlockBuffer r(three, 3);
  // Three bytes are too few for a 32-bit read. The result is 0 rather than a partial number, and
  // the position still moves by the full four, past the limit of 3.
  EXPECT_EQ(r.readU32(), 0u);
  EXPECT_TRUE(r.underflow());
  EXPECT_EQ(r.position(), 4);
  EXPECT_EQ(r.readDouble(), 0.0);
  // The eight bytes of the double are added although nothing is left: 4 + 8 = 12.
  EXPECT_EQ(r.position(), 12);
  EXPECT_EQ(r.readByte(), 0u);

  // A string count that runs past the end moves by the count and gives "".
  const uint8_t longCount[] = {0, 10, 'a', 'b'};
  TaggedBlockBuffer s(longCount, 4);
  EXPECT_EQ(s.readString(TaggedBlockBuffer::kShortString), "");
  EXPECT_TRUE(s.underflow());
  // Two bytes of count plus the claimed ten give 12, well past the limit of 4.
  EXPECT_EQ(s.position(), 12);

  // A negative 32-bit count never allocates or moves backwards.
  const uint8_t negative[] = {0xFF, 0xFF, 0xFF, 0xF0, 'a'};
  TaggedBlockBuffer n(negative, 5);
  // The count reads as -16 when signed. The position stays at 4, just behind the count, instead of
  // going back to -12.
  EXPECT_EQ(n.readString(TaggedBlockBuffer::kLongString), "");
  EXPECT_TRUE(n.underflow());
  EXPECT_EQ(n.position(), 4);

  // A huge count near 2^31 neither overflows the position nor allocates.
  const uint8_t huge[] = {0x7F, 0xFF, 0xFF, 0xFF, 'a'};
  TaggedBlockBuffer h(huge, 5);
  // The count is 2147483647, so adding it to position 4 would not fit in an int32_t.
  EXPECT_EQ(h.readString(TaggedBlockBuffer::kLongString), "");
  EXPECT_TRUE(h.underflow());
}

TEST(TaggedBlockBufferTest, GrowthRule) {
  // Full buffer, one more byte: doubling up to 64 KiB, then 64 KiB steps.
  TaggedBlockBuffer b;
  // The first reservation gives 256 bytes even when far less is asked for.
  b.reserve(10);
  EXPECT_EQ(b.limit(), 256);
  std::vector<int32_t> seen;
  std::vector<uint8_t> fill(196608, 7);
  // Each round fills the buffer to its limit and then asks for one more byte, which forces exactly
  // one growth step. The largest fill is 65536 bytes, so the source vector is long enough.
  while (b.limit() < 196608) {
    b.writeBytes(fill.data(), static_cast<uint32_t>(b.limit() - b.position()));
    b.reserve(1);
    seen.push_back(b.limit());
  }
  std::vector<int32_t> want = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 196608};
  EXPECT_EQ(seen, want);

  // A request beyond the step gets exactly what it needs plus 1 KiB.
  TaggedBlockBuffer c;
  c.writeBytes(fill.data(), 256);
  // Position 256 plus 5000 is 5256, far more than the 512 that doubling would give. With the extra
  // 1024 the limit becomes 6280.
  c.reserve(5000);
  EXPECT_EQ(c.limit(), 256 + 5000 + 1024);
}

// Runs of every short length land whole, in place and at the growing edge, beside the bytes around them.
TEST(TaggedBlockBufferTest, ShortRunsOfEveryLengthLandWhole) {
  // The run bytes begin at 0xA0 while the length bytes stay at 12 or below, so a byte that lands
  // in the wrong place shows up in the comparison.
  uint8_t source[16];
  for (int i = 0; i < 16; ++i) source[i] = uint8_t(0xA0 + i);
  // Both passes write 13 length bytes and 78 run bytes, 91 in all. With room set, 1024 bytes are
  // reserved first and no growth happens between the writes.
  for (const bool room : {true, false}) {
    std::vector<uint8_t> expected;
    TaggedBlockBuffer b;
    if (room) b.reserve(1024);
    // Length 0 is included: it must add nothing between two length bytes.
    for (uint32_t n = 0; n <= 12; ++n) {
      b.writeByte(n);
      b.writeBytes(source, n);
      expected.push_back(uint8_t(n));
      expected.insert(expected.end(), source, source + n);
    }
    EXPECT_EQ(bytesOf(b), expected) << room;
  }
}

TEST(TaggedBlockBufferTest, ClearKeepsTheRoomAndSwapExchangesTheImages) {
  TaggedBlockBuffer a, b;
  a.writeString("first", TaggedBlockBuffer::kShortString);
  b.writeU32(0x01020304);
  const std::vector<uint8_t> first = bytesOf(a), second = bytesOf(b);
  a.swap(b);
  EXPECT_EQ(bytesOf(a), second);
  EXPECT_EQ(bytesOf(b), first);
  // Taken after the swap, so room and address belong to the image that came from a.
  const int32_t room = b.limit();
  const uint8_t* at = b.data();
  b.clear();
  EXPECT_EQ(b.position(), 0);
  EXPECT_EQ(b.limit(), room);
  b.writeByte(7);
  // The same address after a clear and a write shows that the memory was reused and not allocated
  // again.
  EXPECT_EQ(b.data(), at);
  EXPECT_EQ(bytesOf(b), std::vector<uint8_t>{7});
}

TEST(TaggedBlockBufferTest, BlockHeaders) {
  std::vector<uint8_t> body(10, 0xAB);
  TaggedBlockBuffer lng;
  lng.beginBlock(2, true);
  lng.writeBytes(body.data(), 10);
  lng.endBlock();
  // A long header takes six bytes, two for the tag and four for the length, followed by ten body
  // bytes.
  ASSERT_EQ(lng.position(), 16);
  EXPECT_EQ(bytesOf(lng)[0], 0x00);
  // The tag holds the type above six length bits: 2 shifted left by six is 0x80. All six low bits
  // set, 0x3F, mean that a 32-bit length follows, which gives 0xBF.
  EXPECT_EQ(bytesOf(lng)[1], 0xBF);
  // Last of the four big-endian length bytes, so the small length shows up here.
  EXPECT_EQ(bytesOf(lng)[5], 10);

  TaggedBlockBuffer shrt;
  shrt.beginBlock(2, false);
  shrt.writeBytes(body.data(), 10);
  shrt.endBlock();
  // A short header is only the two tag bytes, with the length 10 in the low six bits.
  ASSERT_EQ(shrt.position(), 12);
  EXPECT_EQ(bytesOf(shrt)[0], 0x00);
  EXPECT_EQ(bytesOf(shrt)[1], 0x80 | 10);

  TaggedBlockBuffer r(shrt.data(), shrt.position());
  uint32_t length = 0;
  EXPECT_EQ(r.readBlockHeader(&length), 2);
  EXPECT_EQ(length, 10u);
}

TEST(TaggedBlockBufferTest, ShortBlockThatOutgrowsSixBitsBecomesLong) {
  // 63 and more body bytes do not fit the 6-bit length: the block is widened
  // instead of writing a header that claims a wrong length.
  for (uint32_t size : {62u, 63u, 64u, 300u}) {
    std::vector<uint8_t> body(size);
    for (uint32_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(i);
    TaggedBlockBuffer b;
    // One byte before the block and one after it. Widening the header moves the body by four
    // bytes, and neither neighbour may be damaged.
    b.writeByte(0x55);
    b.beginBlock(7, false);
    b.writeBytes(body.data(), size);
    b.endBlock();
    b.writeByte(0x66);
    TaggedBlockBuffer r(b.data(), b.position());
    EXPECT_EQ(r.readByte(), 0x55u);
    uint32_t length = 0;
    EXPECT_EQ(r.readBlockHeader(&length), 7);
    EXPECT_EQ(length, size);
    // One leading byte plus a header of two or six bytes. Size 63 already needs the long form,
    // because 63 in the six bits is the mark for a long length.
    EXPECT_EQ(r.position(), 1 + (size < 63 ? 2 : 6));
    EXPECT_EQ(std::memcmp(r.data() + r.position(), body.data(), size), 0);
    // Reading a header leaves the position at the body's start, so the body has to be skipped by
    // hand to reach the byte behind it.
    r.setPosition(r.position() + static_cast<int32_t>(size));
    EXPECT_EQ(r.readByte(), 0x66u);
    EXPECT_FALSE(r.underflow());
  }
}

TEST(TaggedBlockBufferTest, ShortHeaderUnderflows) {
  const uint8_t one[] = {0x00};
  TaggedBlockBuffer r(one, 1);
  // The caller may pass null when it does not need the length. A tag that is cut short gives -1
  // and still moves the position by two.
  EXPECT_EQ(r.readBlockHeader(nullptr), -1);
  EXPECT_EQ(r.position(), 2);
  // The tag announces a 32-bit length, but only two of its four bytes are there.
  const uint8_t longTruncated[] = {0x00, 0xBF, 0, 0};
  TaggedBlockBuffer t(longTruncated, 4);
  EXPECT_EQ(t.readBlockHeader(nullptr), -1);
  EXPECT_TRUE(t.underflow());
}

// ---- AMF0 over a small test value model --------------------------------------------------

/// A test object: members in insertion order, a prototype link.
class TestObject : public LegacyAmfObject {
 public:
  explicit TestObject(Kind k) : kind_(k) {}
  Kind kind() const override { return kind_; }
  std::vector<LegacyAmfMember> members() override { return members_; }
  // Looks at own members only and leaves the prototype to the caller. When nothing matches, the
  // output is not touched.
  bool getOwn(const std::string& name, LegacyAmfValue* out) override {
    for (auto& m : members_)
      if (m.name == name) {
        *out = m.value;
        return true;
      }
    return false;
  }
  // An existing member keeps its place, hidden flag and state, and only its value changes. A new
  // one goes to the end, visible and with state 0, so write order in the tests follows put order.
  void put(const std::string& name, const LegacyAmfValue& value) override {
    for (auto& m : members_)
      if (m.name == name) {
        m.value = value;
        return;
      }
    members_.push_back({name, value, false, 0});
  }
  // A name that is not there is ignored, so a state has to be set after the member is put.
  void setMemberState(const std::string& name, uint8_t state) override {
    for (auto& m : members_)
      if (m.name == name) m.state = state;
  }
  LegacyAmfObject* prototype() override { return proto; }
  double time() override { return time_; }
  void setTime(double t) override { time_ = t; }
  std::string xmlText() override { return xml; }
  void parseXml(const std::string& text) override { xml = text; }

  // Hiding only sets a flag: getOwn still finds the member and members() still returns it. That is
  // how the tests keep "length" and "constructor" readable without having them written as ordinary
  // members.
  void hide(const std::string& name) {
    for (auto& m : members_)
      if (m.name == name) m.hidden = true;
  }
  // A missing member comes back as a default value, which is undefined. Tests that must tell a
  // missing member from an undefined one call getOwn instead.
  LegacyAmfValue member(const std::string& name) {
    LegacyAmfValue v;
    getOwn(name, &v);
    return v;
  }

  // A plain link that is not owned; the prototype must live as long as this object is used.
  LegacyAmfObject* proto = nullptr;
  std::string xml;
  // These two flags record which host calls reached the object: newObject sets the first,
  // constructWithClass the second.
  bool objectCalled = false;
  bool constructed = false;

 private:
  Kind kind_;
  std::vector<LegacyAmfMember> members_;
  double time_ = 0;
};

/// A function value of the test model: an Other-kind object flagged as one.
class TestFunction : public TestObject {
 public:
  // An empty name models a function that is not registered as a class.
  explicit TestFunction(std::string registered) : TestObject(Kind::Other), name(std::move(registered)) {}
  std::string name;
};

// Supplies the codec with objects, classes and settings. The host owns what it creates, so values
// read through it are valid only while the host lives.
class TestHost : public LegacyAmfHost {
 public:
  // The vector stores pointers, so its growth does not move the objects, and the raw pointers
  // given out earlier stay valid.
  TestObject* make(LegacyAmfObject::Kind k) {
    objects.push_back(std::make_unique<TestObject>(k));
    return objects.back().get();
  }
  LegacyAmfObject* newObject() override {
    TestObject* o = make(LegacyAmfObject::Kind::Plain);
    o->objectCalled = true;
    return o;
  }
  // Differs from newObject only in leaving objectCalled false, which lets a test see which of the
  // two the codec chose.
  LegacyAmfObject* newBareObject() override { return make(LegacyAmfObject::Kind::Plain); }
  LegacyAmfObject* newArray(uint32_t length) override {
    TestObject* a = make(LegacyAmfObject::Kind::Array);
    // The length is an ordinary member that is then hidden, so it can be read by name without
    // showing up as a named member of the array.
    a->put("length", LegacyAmfValue::ofNumber(length));
    a->hide("length");
    return a;
  }
  LegacyAmfObject* newDate() override { return make(LegacyAmfObject::Kind::Date); }
  LegacyAmfObject* newXmlDocument() override { return make(LegacyAmfObject::Kind::XmlDocument); }
  std::string registeredClassName(const LegacyAmfValue& f) override {
    // The cast gives null for an object that is not a TestFunction, and the name is then empty.
    auto* fn = dynamic_cast<TestFunction*>(f.object);
    return fn ? fn->name : std::string();
  }
  // The output is set only when a class matches; otherwise the result is false and the output
  // stays as it was.
  bool findRegisteredClass(const std::string& name, LegacyAmfValue* out) override {
    for (auto& f : classes)
      if (f->name == name) {
        *out = LegacyAmfValue::ofObject(f.get());
        return true;
      }
    return false;
  }
  void bindToClass(LegacyAmfObject* o, const LegacyAmfValue& f) override {
    // Stores the class under the same hidden member the writing side takes it from, so an object
    // that was read can be written again as a typed one.
    o->put("constructor", f);
    static_cast<TestObject*>(o)->hide("constructor");
  }
  // Runs no constructor and only notes the call. The typed object test then expects the members
  // from the stream to be present as well.
  bool constructWithClass(LegacyAmfObject* o, const LegacyAmfValue&) override {
    static_cast<TestObject*>(o)->constructed = true;
    return false;
  }
  bool isFunction(const LegacyAmfValue& v) override {
    return v.kind == LegacyAmfValue::Kind::Object && dynamic_cast<TestFunction*>(v.object);
  }
  int32_t swfVersion() override { return version; }
  // The same offset for each time value, which makes the two zone bytes in the date test
  // predictable.
  int32_t timeZoneOffsetMinutes(double) override { return -60; }

  TestFunction* addClass(const std::string& name) {
    classes.push_back(std::make_unique<TestFunction>(name));
    return classes.back().get();
  }

  std::vector<std::unique_ptr<TestObject>> objects;
  std::vector<std::unique_ptr<TestFunction>> classes;
  // Above 7, so plain objects are made through newObject unless a test lowers it.
  int32_t version = 10;
};

std::vector<uint8_t> written(LegacyAmfCodec& c) { return bytesOf(c.buffer()); }

// Uses a new codec for each value, so object references start again at 0 and do not carry over
// between calls.
std::vector<uint8_t> writeOne(TestHost& host, LegacyAmfValue v, uint32_t encoding = 0) {
  LegacyAmfCodec c(&host, encoding);
  c.transferMessageValue(v, false);
  return written(c);
}

// The same transfer call that writes in writeOne reads here, because this codec is made from a
// buffer. The codec is gone when the value is returned, but the objects belong to the host.
LegacyAmfValue readOne(TestHost& host, const std::vector<uint8_t>& bytes, uint32_t encoding = 0) {
  std::unique_ptr<LegacyAmfCodec> c(
      LegacyAmfCodec::fromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &host, encoding));
  LegacyAmfValue v;
  c->transferMessageValue(v, false);
  return v;
}

TEST(LegacyAmfTest, ScalarsAndPlainObject) {
  TestHost host;
  EXPECT_EQ(writeOne(host, LegacyAmfValue::ofString("abc")), (std::vector<uint8_t>{0x02, 0, 3, 'a', 'b', 'c'}));
  EXPECT_EQ(writeOne(host, LegacyAmfValue::ofNumber(1.0)), (std::vector<uint8_t>{0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(writeOne(host, LegacyAmfValue::ofBoolean(true)), (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(writeOne(host, LegacyAmfValue::null()), (std::vector<uint8_t>{5}));
  EXPECT_EQ(writeOne(host, LegacyAmfValue::undefined()), (std::vector<uint8_t>{6}));
  LegacyAmfValue display;
  // A display object has no form of its own and is written like undefined, as marker 6.
  display.kind = LegacyAmfValue::Kind::DisplayObject;
  EXPECT_EQ(writeOne(host, display), (std::vector<uint8_t>{6}));
  LegacyAmfValue other;
  // A value of another kind gets the marker for unsupported values, 0x0D, with nothing behind it.
  other.kind = LegacyAmfValue::Kind::Other;
  EXPECT_EQ(writeOne(host, other), (std::vector<uint8_t>{0x0D}));

  TestObject* o = host.make(LegacyAmfObject::Kind::Plain);
  o->put("a", LegacyAmfValue::ofNumber(1));
  // Marker 3 opens the object, then come the name "a" with its 16-bit length and the number marker
  // 0 with the double 1.0. An empty name followed by 9 closes it.
  std::vector<uint8_t> want = {0x03, 0x00, 0x01, 0x61, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09};
  EXPECT_EQ(writeOne(host, LegacyAmfValue::ofObject(o)), want);
  LegacyAmfValue back = readOne(host, want);
  ASSERT_EQ(back.kind, LegacyAmfValue::Kind::Object);
  auto* b = static_cast<TestObject*>(back.object);
  EXPECT_TRUE(b->objectCalled);
  EXPECT_EQ(b->member("a").number, 1);
}

TEST(LegacyAmfTest, LongStringsUseTheLongForm) {
  TestHost host;
  // More than the 65535 bytes a 16-bit count can express, so the long marker is needed.
  std::string big(70000, 'z');
  std::vector<uint8_t> out = writeOne(host, LegacyAmfValue::ofString(big));
  // One marker byte and a 32-bit count come before the text.
  ASSERT_EQ(out.size(), 5u + big.size());
  EXPECT_EQ(out[0], 0x0C);
  EXPECT_EQ(readOne(host, out).text, big);
}

TEST(LegacyAmfTest, RepeatedObjectIsAReference) {
  TestHost host;
  TestObject* shared = host.make(LegacyAmfObject::Kind::Plain);
  TestObject* outer = host.make(LegacyAmfObject::Kind::Plain);
  outer->put("x", LegacyAmfValue::ofObject(shared));
  outer->put("y", LegacyAmfValue::ofObject(shared));
  // The object contains itself, so without references writing it would not come to an end.
  outer->put("self", LegacyAmfValue::ofObject(outer));
  std::vector<uint8_t> out;
  {
    LegacyAmfCodec c(&host, 0);
    LegacyAmfValue v = LegacyAmfValue::ofObject(outer);
    c.transferMessageValue(v, false);
    out = written(c);
    // Outer is the first object written and gets reference 0, already while its members are being
    // written. The number is kept in the object itself for as long as the codec lives.
    EXPECT_EQ(outer->amfReference, 0);
  }
  // The codec's end clears the reference fields it set.
  EXPECT_EQ(outer->amfReference, -1);
  EXPECT_EQ(shared->amfReference, -1);
  // Shared is written in full under "x" as object 1, so "y" is just marker 7 with index 1. "self"
  // refers back to index 0.
  std::vector<uint8_t> want = {0x03, 0, 1, 'x', 0x03, 0, 0, 0x09, 0, 1, 'y', 0x07, 0, 1,
                               0,    4, 's', 'e', 'l', 'f', 0x07, 0, 0, 0, 0, 0x09};
  EXPECT_EQ(out, want);
  LegacyAmfValue back = readOne(host, out);
  auto* b = static_cast<TestObject*>(back.object);
  // Reading must restore identity: both members point to one object, not to two equal copies.
  EXPECT_EQ(b->member("x").object, b->member("y").object);
  EXPECT_EQ(b->member("self").object, b);
}

TEST(LegacyAmfTest, ArraysByEncoding) {
  TestHost host;
  TestObject* a = host.make(LegacyAmfObject::Kind::Array);
  // Element 1 is left out on purpose, so that the strict form has a gap to fill.
  a->put("0", LegacyAmfValue::ofNumber(5));
  a->put("2", LegacyAmfValue::ofString("s"));
  a->put("length", LegacyAmfValue::ofNumber(3));
  a->hide("length");
  // Encoding 0: an ECMA array with named members and the end.
  std::vector<uint8_t> ecma = writeOne(host, LegacyAmfValue::ofObject(a), 0);
  EXPECT_EQ(ecma[0], 0x08);
  EXPECT_EQ(ecma.back(), 0x09);
  // Encoding 3: a strict array; the missing element 1 is undefined.
  std::vector<uint8_t> strict = writeOne(host, LegacyAmfValue::ofObject(a), 3);
  // Marker 0x0A and a 32-bit count of 3, then the values without names: the number 5, the
  // undefined marker 6 for the gap, and the string.
  std::vector<uint8_t> want = {0x0A, 0, 0, 0, 3, 0x00, 0x40, 0x14, 0, 0, 0, 0, 0, 0, 0x06, 0x02, 0, 1, 's'};
  EXPECT_EQ(strict, want);
  LegacyAmfValue back = readOne(host, strict, 3);
  auto* b = static_cast<TestObject*>(back.object);
  EXPECT_EQ(b->member("0").number, 5);
  EXPECT_EQ(b->member("1").kind, LegacyAmfValue::Kind::Undefined);
  EXPECT_EQ(b->member("2").text, "s");
  // A named member keeps the ECMA form even with encoding 3.
  a->put("name", LegacyAmfValue::ofBoolean(true));
  // Strict elements carry no names, so a member called "name" would have no place in that form.
  EXPECT_EQ(writeOne(host, LegacyAmfValue::ofObject(a), 3)[0], 0x08);
}

TEST(LegacyAmfTest, PrototypeMembersFunctionsAndShadowing) {
  TestHost host;
  TestObject* proto = host.make(LegacyAmfObject::Kind::Plain);
  proto->put("p", LegacyAmfValue::ofNumber(1));
  // The own "a" with value 2 must win over this one, and the name must not give a second member.
  proto->put("a", LegacyAmfValue::ofNumber(99));
  TestObject* o = host.make(LegacyAmfObject::Kind::Plain);
  o->proto = proto;
  o->put("a", LegacyAmfValue::ofNumber(2));
  // Lives on the stack and is not owned by the host, which is enough because it is needed only
  // while the object is written.
  TestFunction fn("");
  o->put("f", LegacyAmfValue::ofObject(&fn));
  o->put("h", LegacyAmfValue::ofNumber(3));
  o->hide("h");
  LegacyAmfValue back = readOne(host, writeOne(host, LegacyAmfValue::ofObject(o)));
  auto* b = static_cast<TestObject*>(back.object);
  EXPECT_EQ(b->member("a").number, 2);
  EXPECT_EQ(b->member("p").number, 1);
  LegacyAmfValue missing;
  // Functions and hidden members are left out on writing. That leaves two members: the own "a" and
  // "p" from the prototype.
  EXPECT_FALSE(b->getOwn("f", &missing));
  EXPECT_FALSE(b->getOwn("h", &missing));
  EXPECT_EQ(b->members().size(), 2u);
}

TEST(LegacyAmfTest, TypedObjects) {
  TestHost host;
  TestFunction* point = host.addClass("Point");
  TestObject* o = host.make(LegacyAmfObject::Kind::Plain);
  // The class name is found through this member. It is hidden, so it does not appear as a member
  // in the stream.
  o->put("constructor", LegacyAmfValue::ofObject(point));
  o->hide("constructor");
  o->put("x", LegacyAmfValue::ofNumber(4));
  std::vector<uint8_t> out = writeOne(host, LegacyAmfValue::ofObject(o));
  // Marker 0x10 with the class name and its 16-bit length comes before the members.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
            (std::vector<uint8_t>{0x10, 0, 5, 'P', 'o', 'i', 'n', 't'}));
  auto* b = static_cast<TestObject*>(readOne(host, out).object);
  EXPECT_TRUE(b->constructed);
  // Not taken from the stream: bindToClass puts it there once the name has been found among the
  // host's classes.
  EXPECT_EQ(b->member("constructor").object, point);
  EXPECT_EQ(b->member("x").number, 4);

  // Not registered on the reading side: a plain object (Object called
  // above version 7).
  TestHost other;
  auto* plain = static_cast<TestObject*>(readOne(other, out).object);
  EXPECT_TRUE(plain->objectCalled);
  EXPECT_FALSE(plain->constructed);
  // Version 7 is the last one where a plain object is made without the Object call.
  other.version = 7;
  EXPECT_FALSE(static_cast<TestObject*>(readOne(other, out).object)->objectCalled);
}

TEST(LegacyAmfTest, DatesAndXml) {
  TestHost host;
  TestObject* d = host.make(LegacyAmfObject::Kind::Date);
  d->setTime(1234567.0);
  std::vector<uint8_t> out = writeOne(host, LegacyAmfValue::ofObject(d));
  // One marker byte, eight bytes for the time as a double and two for the zone offset.
  ASSERT_EQ(out.size(), 11u);
  EXPECT_EQ(out[0], 0x0B);
  EXPECT_EQ(out[9], 0xFF);
  // As a signed 16-bit number, -60 is 0xFFC4, high byte first.
  EXPECT_EQ(out[10], 0xC4);  // -60 minutes
  EXPECT_EQ(static_cast<TestObject*>(readOne(host, out).object)->time(), 1234567.0);

  TestObject* x = host.make(LegacyAmfObject::Kind::XmlDocument);
  x->xml = "<a/>";
  std::vector<uint8_t> xo = writeOne(host, LegacyAmfValue::ofObject(x));
  // XML text gets a 32-bit count even when it is this short.
  EXPECT_EQ(xo, (std::vector<uint8_t>{0x0F, 0, 0, 0, 4, '<', 'a', '/', '>'}));
  EXPECT_EQ(static_cast<TestObject*>(readOne(host, xo).object)->xml, "<a/>");
}

TEST(LegacyAmfTest, ShortAndHostileInput) {
  TestHost host;
  // A stream that ends inside an object yields the members read so far.
  std::vector<uint8_t> cut = {0x03, 0, 1, 'a', 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 1, 'b', 0x00, 0x40};
  auto* o = static_cast<TestObject*>(readOne(host, cut).object);
  ASSERT_NE(o, nullptr);
  // The number for "b" has one of its eight bytes left, but "a" was complete and must survive.
  EXPECT_EQ(o->member("a").number, 1);
  // A reference beyond the list leaves the value as it was.
  LegacyAmfValue v = readOne(host, {0x07, 0, 9});
  EXPECT_EQ(v.kind, LegacyAmfValue::Kind::Undefined);
  // A strict array claiming 2^32-1 elements is cut to what the input holds.
  auto* a = static_cast<TestObject*>(readOne(host, {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x05}).object);
  ASSERT_NE(a, nullptr);
  // Two one-byte nulls follow the count, so no more than two elements can be there.
  EXPECT_LE(a->member("length").number, 2);
  // Deep nesting stops instead of recursing without end.
  std::vector<uint8_t> deep;
  // Each group of four bytes opens another object as member "x" of the one before, 100000 levels
  // deep and without any end marker.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x03, 0, 1, 'x'});
  LegacyAmfValue d = readOne(host, deep);
  // The outermost object is still returned when reading stops at some depth.
  EXPECT_EQ(d.kind, LegacyAmfValue::Kind::Object);
  // Markers outside the table are not read.
  EXPECT_EQ(readOne(host, {0x0E}).kind, LegacyAmfValue::Kind::Undefined);
}

// Carries the data object, a version and a changed flag, so a test can see what the codec stored.
// The data object belongs to the host.
class TestSharedObject : public LegacyAmfSharedObject {
 public:
  LegacyAmfObject* data() override { return data_; }
  uint32_t version() override { return version_; }
  void setVersion(uint32_t v) override { version_ = v; }
  bool keepsNoState() override { return false; }
  void markChanged() override { changed = true; }
  TestObject* data_ = nullptr;
  uint32_t version_ = 0;
  bool changed = false;
};

TEST(LegacyAmfTest, SharedObjectDataAndChanges) {
  TestHost host;
  TestSharedObject so;
  so.data_ = host.make(LegacyAmfObject::Kind::Plain);
  so.version_ = 7;
  so.data_->put("score", LegacyAmfValue::ofNumber(12));
  // The state tells the change writer what to do with a member: one with state 1 is sent, one with
  // state 3 is passed over.
  so.data_->setMemberState("score", 1);
  so.data_->put("gone", LegacyAmfValue::null());
  so.data_->setMemberState("gone", 1);
  so.data_->put("sent", LegacyAmfValue::ofNumber(1));
  so.data_->setMemberState("sent", 3);
  std::vector<uint8_t> data;
  {
    // The block ends the codec's life before the data is used again, so the bytes are copied out
    // first.
    LegacyAmfCodec c(&host, 0);
    EXPECT_TRUE(c.writeSharedObjectData(&so, true));
    data = written(c);
  }
  TestSharedObject in;
  in.data_ = host.make(LegacyAmfObject::Kind::Plain);
  {
    std::unique_ptr<LegacyAmfCodec> c(
        LegacyAmfCodec::fromBuffer(data.data(), static_cast<int32_t>(data.size()), &host, 0));
    c->readSharedObjectData(&in, static_cast<int32_t>(data.size()), true);
  }
  // The version travels with the data: the receiving object started at 0.
  EXPECT_EQ(in.version_, 7u);
  EXPECT_TRUE(in.changed);
  EXPECT_EQ(in.data_->member("score").number, 12);
  // Full data holds each member whatever its state, so "sent" arrives here although the change
  // list leaves it out.
  EXPECT_EQ(in.data_->members().size(), 3u);
  EXPECT_EQ(in.data_->members()[0].state, 1);

  // A new codec, so the change records begin in an empty buffer.
  LegacyAmfCodec changes(&host, 0);
  changes.writeSharedObjectChanges(&so, true);
  std::vector<uint8_t> out = written(changes);
  // score: type 3, length, member; gone: type 10, length, name; sent: skipped.
  std::vector<uint8_t> want = {3, 0, 0, 0, 16, 0, 5, 's', 'c', 'o', 'r', 'e', 0x00, 0x40, 0x28, 0, 0, 0, 0, 0, 0,
                               10, 0, 0, 0, 6, 0, 4, 'g', 'o', 'n', 'e'};
  EXPECT_EQ(out, want);
  // Writing a change moves the member from state 1 to 2, which records that it has gone out.
  EXPECT_EQ(so.data_->members()[0].state, 2);
}

}  // namespace
}  // namespace qz
