// ByteArray: the byte store's growth and copy-on-write rules, the typed data
// input and output, and the script API (errors, index access, text forms,
// base64 and hex against node's Buffer).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayRandom.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz {
namespace {

// One encoding row: the first length entries of bytes are the input, and base64 and hex are the
// texts expected for it. The entries of bytes after length carry no data, so a user of the row
// must cut the array at length.
struct EncodeFixture {
  uint8_t bytes[256];
  uint32_t length;
  const char* base64;
  const char* hex;
};
// One decoding row. The length field serves twice: it bounds bytes, and it is the count
// writeBase64 must return for text.
struct DecodeFixture {
  const char* text;
  uint8_t bytes[64];
  uint32_t length;
};
#include "ByteArrayFixtures.inc"

using Bytes = std::vector<uint8_t>;

// Joins two views of one array: call, get and set go through the script API, while coreOf reaches
// the store beneath it, where capacity and borrowing can be seen.
class ByteArrayTest : public test::BuiltinWorld {
 protected:
  // The base world has to exist first. Message texts are switched on because several tests search
  // Thrown::message for a parameter name or a device path.
  void SetUp() override {
    BuiltinWorld::SetUp();
    showMessageTexts();
  }
  /// A string from UTF-8 text (s() takes Latin-1).
  ScriptValue u8(const char* text) const { return stringToValue(core()->newStringFromCString(text)); }
  ScriptValue newArray() { return construct(BuiltinClass::ByteArray); }
  // Hands out a reference, so a change made through it shows in the script object too.
  ByteArrayCore& coreOf(ScriptValue v) { return ByteArrayObject::ofValue(v)->core(); }
  // Fills the array beneath the script API. An empty vector is skipped because its data() may be
  // null, and the position goes back to 0 because the write leaves it behind the last byte.
  ScriptValue arrayOf(const Bytes& bytes) {
    ScriptValue v = newArray();
    if (!bytes.empty()) coreOf(v).write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    coreOf(v).setPosition(0);
    return v;
  }
  // Copies the whole length whatever the position is, so the result stays valid when a later write
  // replaces the block. An empty array gives an empty vector without touching the byte pointer.
  Bytes bytesOf(ScriptValue v) {
    ByteArrayCore& c = coreOf(v);
    return c.length() ? Bytes(c.bytes(), c.bytes() + c.length()) : Bytes{};
  }
  // Meant for results from 0 to 4294967295; C++ leaves the conversion of a double outside that
  // range undefined.
  uint32_t u(ScriptValue v) { return static_cast<uint32_t>(number(v)); }
  ScriptValue b(bool value) const { return value ? kTrueValue : kFalseValue; }
};

// ---- storage ----

TEST_F(ByteArrayTest, LengthSetterAndWritesFollowTheGrowthRule) {
  ScriptValue a = newArray();
  set(a, "length", num(10));
  EXPECT_EQ(coreOf(a).capacity(), 10u);  // first growth of the setter is exact
  set(a, "length", num(11));
  // One byte more than the exact 10 no longer fits, and this second growth goes to a full block of
  // 4096.
  EXPECT_EQ(coreOf(a).capacity(), 4096u);
  ScriptValue w = newArray();
  call(w, "writeByte", {num(1)});
  EXPECT_EQ(coreOf(w).capacity(), 4096u);  // plain growth starts at one block
  call(w, "writeBytes", {arrayOf(Bytes(5000, 7))});
  // The first byte and the 5000 new ones make 5001, which is more than 4096 and fits the doubled
  // block.
  EXPECT_EQ(coreOf(w).capacity(), 8192u);  // doubling
}

TEST_F(ByteArrayTest, LargeArraysMoveInSteps) {
  ScriptValue a = newArray();
  set(a, "length", num(0x1800000 + 1));
  // 0x1800000 is 24 MiB. One byte beyond it takes a second step, which gives 48 MiB.
  EXPECT_EQ(coreOf(a).capacity(), 0x3000000u);
  set(a, "length", num(5));
  // Shrinking gives memory back in steps as well: from 0x1800001 to 5 one step is dropped and one
  // is kept, and the small change from 5 to 4 below drops nothing.
  EXPECT_EQ(coreOf(a).capacity(), 0x1800000u);
  set(a, "length", num(4));
  EXPECT_EQ(coreOf(a).capacity(), 0x1800000u);
  set(a, "length", num(0x1800000));
  set(a, "length", num(0));
  // A fall of a whole step, from 0x1800000 to 0, leaves a single block rather than no memory;
  // compare clear, which goes down to 0.
  EXPECT_EQ(coreOf(a).capacity(), 4096u);
}

TEST_F(ByteArrayTest, PositionBeyondTheLengthAndShrinkingKeepBytes) {
  ScriptValue a = newArray();
  set(a, "position", num(100));
  // Setting the position to 100 is allowed on an empty array. The write then puts its byte at
  // index 100, so the length becomes 101 and the skipped indexes 0 to 99 read as zero.
  call(a, "writeByte", {num(9)});
  EXPECT_EQ(u(get(a, "length")), 101u);
  Bytes bytes = bytesOf(a);
  EXPECT_EQ(bytes[99], 0);
  EXPECT_EQ(bytes[100], 9);
  set(a, "length", num(50));
  EXPECT_EQ(u(get(a, "position")), 50u);  // the position never stays beyond the length
  set(a, "length", num(101));
  EXPECT_EQ(bytesOf(a)[100], 9);  // still inside the capacity: old contents show again
}

TEST_F(ByteArrayTest, BorrowedBytesAreCopiedOnTheFirstChange) {
  // Static, because the array keeps a pointer to these bytes instead of a copy; they must outlive
  // the borrowing.
  static const uint8_t asset[6] = {1, 2, 3, 4, 5, 6};
  ScriptValue a = newArray();
  ScriptValue owner = newArray();  // any counted object stands for the asset's owner
  coreOf(a).borrow(ByteArrayObject::ofValue(owner), asset, 6);
  EXPECT_TRUE(coreOf(a).isBorrowed());
  // A borrowed block is not counted as the array's own memory. Reading, as in the next step, does
  // not end the borrowing.
  EXPECT_EQ(coreOf(a).ownedCapacity(), 0u);
  EXPECT_EQ(u(call(a, "readUnsignedByte")), 1u);
  set(a, "position", num(0));
  // The first write moves the array to a block of its own and changes only byte 0 there; the other
  // five bytes must come along from the asset.
  call(a, "writeByte", {num(99)});
  EXPECT_EQ(asset[0], 1);  // the asset is untouched
  EXPECT_FALSE(coreOf(a).isBorrowed());
  EXPECT_EQ(coreOf(a).capacity(), 4096u);  // max(2 x 6, 4096)
  EXPECT_EQ(bytesOf(a), (Bytes{99, 2, 3, 4, 5, 6}));
  // With its own copy made, the array has no more need of the owner and lets go of it.
  EXPECT_EQ(coreOf(a).borrowOwner(), nullptr);
}

TEST_F(ByteArrayTest, CollectionsFinalizeDeadArraysAndKeepLiveOnes) {
  static const uint8_t asset[4] = {1, 2, 3, 4};
  ScriptValue live = arrayOf({7, 8, 9});
  ScriptValue borrowing = newArray();
  // The owner is a temporary that nothing here but the borrowing core refers to, so it lives
  // through the collections only if the collector finds it by way of that core.
  coreOf(borrowing).borrow(ByteArrayObject::ofValue(newArray()), asset, 4);
  // Makes garbage with real blocks behind it: each array gets more than 5000 bytes and is dropped
  // in the next round.
  for (int i = 0; i < 200; ++i) {
    ScriptValue dead = newArray();
    set(dead, "length", num(5000 + i));
  }
  gc()->collect();
  gc()->collect();
  EXPECT_EQ(bytesOf(live), (Bytes{7, 8, 9}));
  ASSERT_NE(coreOf(borrowing).borrowOwner(), nullptr);  // traced through the core
  EXPECT_EQ(bytesOf(borrowing), (Bytes{1, 2, 3, 4}));
  // Copy-on-write still has to work after the collections. The position is still 0, so the write
  // replaces the first byte of the new copy.
  call(borrowing, "writeByte", {num(5)});
  EXPECT_EQ(bytesOf(borrowing), (Bytes{5, 2, 3, 4}));
}

TEST_F(ByteArrayTest, SizesPastThirtyTwoBitsAreMemoryErrors) {
  ScriptValue a = newArray();
  set(a, "position", num(4294967295.0));
  // Four bytes at 4294967295 would end at 4294967299, which wraps to 3 in 32 bits. The sum has to
  // be caught before it is used as a size.
  Thrown t = thrown([&] { call(a, "writeInt", {num(1)}); });
  EXPECT_EQ(t.className, "MemoryError");
  EXPECT_EQ(t.id, 1000);
  // This length does fit in 32 bits but is refused all the same, and the refused setter leaves the
  // length at 0.
  t = thrown([&] { set(a, "length", num(0xFFFFE000u)); });
  EXPECT_EQ(t.id, 1000);
  EXPECT_EQ(u(get(a, "length")), 0u);
  // Index 0xFFFFFFFF needs a length of 0x100000000, one more than 32 bits can hold.
  t = thrown([&] { coreOf(a).elementPointer(0xFFFFFFFFu); });
  EXPECT_EQ(t.id, 1000);
}

TEST_F(ByteArrayTest, WritesFromInsideTheArraySurviveGrowth) {
  ScriptValue a = arrayOf(Bytes(4096, 5));
  ByteArrayCore& c = coreOf(a);
  c.setPosition(4096);
  // The block is full at 4096 bytes, so the write must grow to 8192 while its source still points
  // into the old block. That block may be given up only after the source has been read.
  c.write(c.bytes(), 4096);  // the source block is replaced while copying
  EXPECT_EQ(c.length(), 8192u);
  EXPECT_EQ(bytesOf(a), Bytes(8192, 5));
}

TEST_F(ByteArrayTest, ACopiedCoreOwnsItsBytes) {
  ScriptValue a = arrayOf({1, 2, 3});
  // Copying the core of an array that is not shareable duplicates the bytes;
  // ACopyOfAShareableArraySeesItsLengthChangeAtOnce shows the other case.
  ByteArrayCore copy(top(), coreOf(a));
  EXPECT_EQ(copy.length(), 3u);
  EXPECT_NE(copy.bytes(), coreOf(a).bytes());
  EXPECT_EQ(std::memcmp(copy.bytes(), coreOf(a).bytes(), 3), 0);
}

// ---- data input and output ----

TEST_F(ByteArrayTest, TypedValuesInBothByteOrders) {
  // One round trip: big is the expected layout in big-endian order, and back is what the read
  // gives. It differs from value where the write cuts bits off or the read applies a sign: 0x12345
  // keeps its low 16 bits, 0x2345, and 200 is stored as 0xC8, which reads as 200 - 256 = -56.
  struct Row {
    const char* write;
    double value;
    const char* read;
    Bytes big;
    double back;
  };
  const Row rows[] = {
      {"writeShort", 0x12345, "readShort", {0x23, 0x45}, 0x2345},
      {"writeShort", -2, "readUnsignedShort", {0xFF, 0xFE}, 65534},
      {"writeShort", 0x8000, "readShort", {0x80, 0x00}, -32768},
      {"writeInt", -2, "readInt", {0xFF, 0xFF, 0xFF, 0xFE}, -2},
      {"writeUnsignedInt", 4294967295.0, "readUnsignedInt", {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {"writeByte", 200, "readByte", {0xC8}, -56},
      {"writeByte", 200, "readUnsignedByte", {0xC8}, 200},
      {"writeFloat", 1.5, "readFloat", {0x3F, 0xC0, 0x00, 0x00}, 1.5},
      {"writeFloat", 0.1, "readFloat", {0x3D, 0xCC, 0xCC, 0xCD}, static_cast<double>(0.1f)},
      {"writeDouble", -2.5, "readDouble", {0xC0, 0x04, 0, 0, 0, 0, 0, 0}, -2.5},
  };
  for (const Row& r : rows) {
    for (bool little : {false, true}) {
      SCOPED_TRACE(std::string(r.write) + (little ? " little" : " big"));
      ScriptValue a = newArray();
      set(a, "endian", s(little ? "littleEndian" : "bigEndian"));
      call(a, r.write, {num(r.value)});
      Bytes expected = r.big;
      // Each row writes a single value, so its little-endian layout is the whole byte list
      // reversed.
      if (little) expected.assign(r.big.rbegin(), r.big.rend());
      EXPECT_EQ(bytesOf(a), expected);
      set(a, "position", num(0));
      EXPECT_EQ(number(call(a, r.read)), r.back);
      // Nothing may be left over, which shows that the read consumed exactly as many bytes as the
      // write produced.
      EXPECT_EQ(u(get(a, "bytesAvailable")), 0u);
    }
  }
}

TEST_F(ByteArrayTest, GenericReaderAndWriterMatchTheMethods) {
  // The DataReader/DataWriter operations (used by other streams) lay out the
  // same bytes as the ByteArray methods.
  ByteArrayCore c(top());
  c.setEndian(kLittleEndian);
  c.writeShort(0x12345);
  c.writeInt(0xA1B2C3D4u);
  c.writeDouble(-2.5);
  c.writeFloat(1.5);
  c.writeBoolean(true);
  c.setPosition(0);
  EXPECT_EQ(c.readUnsignedShort(), 0x2345);
  EXPECT_EQ(c.readInt(), 0xA1B2C3D4u);
  EXPECT_EQ(c.readDouble(), -2.5);
  EXPECT_EQ(c.readFloat(), 1.5);
  EXPECT_TRUE(c.readBoolean());
  // The values above take 2 + 4 + 8 + 4 + 1 = 19 bytes and all have been read back, so one more
  // byte is past the end.
  Thrown t = thrown([&] { c.readUnsignedByte(); });
  EXPECT_EQ(t.className, "EOFError");
  EXPECT_EQ(t.id, 2030);
}

/// A stream that supplies only the primitives, as sockets and files do.
class VectorStream : public DataReader, public DataWriter {
 public:
  explicit VectorStream(Toplevel* toplevel) : toplevel_(toplevel) {}
  Toplevel* toplevel() const override { return toplevel_; }
  uint32_t available() override { return static_cast<uint32_t>(bytes.size() - at); }
  void read(void* buffer, uint32_t count) override {
    // Checked before anything is copied, so a read that fails leaves at where it was. It also
    // keeps at from passing the size, on which the subtraction in available() relies.
    if (available() < count) throwEndOfFile();
    std::memcpy(buffer, bytes.data() + at, count);
    at += count;
  }
  void write(const void* buffer, uint32_t count) override {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // Writes append at the end and do not move at, so a test can write, read and write again
    // without rewinding. A ByteArray, in contrast, has one position for both.
    bytes.insert(bytes.end(), p, p + count);
  }
  Bytes bytes;
  size_t at = 0;

 private:
  Toplevel* toplevel_;
};

// The codec callbacks in the next test capture nothing, so they report the encoding they were
// given through this variable.
uint32_t gSeenEncoding = 0;

TEST_F(ByteArrayTest, AnyStreamGetsTheTypedOperations) {
  VectorStream st(top());
  st.writeUTF(str("hi"));
  st.writeMultiByte(valueString(u8("\xC3\xA9")), str("unicodefffe"));
  st.writeShort(-2);
  // The bytes are the 16-bit length 2 and "hi", then U+00E9 as big-endian UTF-16, then -2 as a
  // big-endian short.
  EXPECT_EQ(st.bytes, (Bytes{0, 2, 'h', 'i', 0, 0xE9, 0xFF, 0xFE}));
  EXPECT_EQ(text(st.readUTF()), "hi");
  EXPECT_EQ(text(st.readMultiByte(2, str("unicodefffe"))), "\xC3\xA9");
  // The unsigned read gives 65534; the cast to 16 signed bits turns it back into -2.
  EXPECT_EQ(static_cast<int16_t>(st.readUnsignedShort()), -2);
  EXPECT_EQ(thrown([&] { st.readUTFBytes(1); }).id, 2030);

  // readBytes fills a byte array at its offset; count 0 takes what is left.
  st.write("\x01\x02\x03", 3);
  ScriptValue dst = newArray();
  // Offset 2 in an empty destination leaves two zero bytes in front of the three copied ones.
  st.readBytes(coreOf(dst), 2, 0);
  EXPECT_EQ(bytesOf(dst), (Bytes{0, 0, 1, 2, 3}));

  // Objects go through the installed codec with the stream's encoding.
  DataIOServices services;
  services.readObjectWithEncoding = [](Toplevel*, uint32_t encoding, DataReader& source) -> ScriptValue {
    gSeenEncoding = encoding;
    return intToValue(source.readUnsignedByte());
  };
  services.writeObjectWithEncoding = [](Toplevel*, uint32_t encoding, DataWriter& sink, ScriptValue) {
    gSeenEncoding = encoding;
    sink.writeByte(42);
  };
  setDataIOServices(&services);
  ScriptValue a = newArray();
  set(a, "objectEncoding", num(0));
  // The value 1 is ignored by the test codec, which writes the byte 42; the read below gets that
  // byte back as its result.
  call(a, "writeObject", {num(1)});
  EXPECT_EQ(gSeenEncoding, 0u);
  set(a, "objectEncoding", num(3));
  set(a, "position", num(0));
  EXPECT_EQ(number(call(a, "readObject")), 42);
  EXPECT_EQ(gSeenEncoding, 3u);
  // services is a local object whose address was installed, so it must be taken out before the
  // test ends and the pointer dangles.
  setDataIOServices(nullptr);
  // Without a codec, AMF3 is not available in the plain VM.
  EXPECT_EQ(thrown([&] { call(a, "readObject"); }).id, 1001);
}

TEST_F(ByteArrayTest, ReadsPastTheEndConsumeNothing) {
  ScriptValue a = arrayOf({1, 2, 3});
  set(a, "position", num(1));
  // Two bytes are left, too few for the numbers. readUTF does get its length prefix, 0x0203 = 515,
  // but no text after it, so it has to put the position back to 1.
  for (const char* m : {"readInt", "readDouble", "readFloat", "readUTF"}) {
    Thrown t = thrown([&] { call(a, m); });
    EXPECT_EQ(t.id, 2030) << m;
    EXPECT_EQ(u(get(a, "position")), 1u) << m;
  }
  ScriptValue utf = arrayOf({0x00, 0x05, 'a', 'b'});  // announces 5 bytes, holds 2
  EXPECT_EQ(thrown([&] { call(utf, "readUTF"); }).id, 2030);
  EXPECT_EQ(u(get(utf, "position")), 0u);
  set(a, "position", num(10));
  EXPECT_EQ(thrown([&] { call(a, "readByte"); }).id, 2030);
  // With position 10 and length 3 the answer is 0, not a difference that wraps below zero.
  EXPECT_EQ(u(get(a, "bytesAvailable")), 0u);
}

TEST_F(ByteArrayTest, ReadUtfBytesSkipsTheMarkAndStopsAtZero) {
  ScriptValue a = arrayOf({0xEF, 0xBB, 0xBF});
  EXPECT_EQ(text(call(a, "readUTFBytes", {num(3)})), "");
  EXPECT_EQ(u(get(a, "position")), 3u);
  ScriptValue two = arrayOf({0xEF, 0xBB});
  EXPECT_EQ(valueString(call(two, "readUTFBytes", {num(2)}))->length(), 2);  // not a mark: decoded leniently
  ScriptValue z = arrayOf({'a', 'b', 0, 'c', 'd'});
  // The text ends at the zero byte, yet all five requested bytes are consumed, so the position
  // lands on 5 and not on 2.
  EXPECT_EQ(text(call(z, "readUTFBytes", {num(5)})), "ab");
  EXPECT_EQ(u(get(z, "position")), 5u);
  // The generic reader follows the same rule.
  ByteArrayCore c(top());
  c.write("ab\0cd", 5);
  c.setPosition(0);
  EXPECT_EQ(text(c.readUTFBytes(5)), "ab");
  EXPECT_EQ(c.position(), 5u);
}

TEST_F(ByteArrayTest, WriteUtfLimitsItsLength) {
  std::string big(65535, 'x');
  ScriptValue a = newArray();
  call(a, "writeUTF", {s(big.c_str())});
  // 65535 is the largest length the 16-bit prefix can express; the two prefix bytes make the total
  // 65537.
  EXPECT_EQ(u(get(a, "length")), 65537u);
  set(a, "position", num(0));
  EXPECT_EQ(text(call(a, "readUTF")).size(), 65535u);
  big.push_back('y');
  ScriptValue b = newArray();
  Thrown t = thrown([&] { call(b, "writeUTF", {s(big.c_str())}); });
  EXPECT_EQ(t.className, "RangeError");
  EXPECT_EQ(t.id, 2006);
  // The length is checked before the prefix is written, so a refused string leaves the array
  // empty.
  EXPECT_EQ(u(get(b, "length")), 0u);
  // Three bytes per character count against the limit.
  ScriptValue c = newArray();
  call(c, "writeUTF", {u8("\xE2\x82\xAC")});
  // The prefix holds the number of UTF-8 bytes, 3, for a string of one character.
  EXPECT_EQ(bytesOf(c), (Bytes{0, 3, 0xE2, 0x82, 0xAC}));
}

TEST_F(ByteArrayTest, WriteBytesAndReadBytesRanges) {
  ScriptValue src = arrayOf({1, 2, 3, 4, 5});
  ScriptValue dst = newArray();
  call(dst, "writeBytes", {src, num(1), num(2)});
  EXPECT_EQ(bytesOf(dst), (Bytes{2, 3}));
  call(dst, "writeBytes", {src, num(5)});  // offset at the end: nothing
  EXPECT_EQ(u(get(dst, "length")), 2u);
  EXPECT_EQ(thrown([&] { call(dst, "writeBytes", {src, num(6)}); }).id, 2006);
  // The offset 4 is valid by itself, but 4 + 2 = 6 goes past the five source bytes.
  EXPECT_EQ(thrown([&] { call(dst, "writeBytes", {src, num(4), num(2)}); }).id, 2006);
  // writeBytes takes its range from the offset and length arguments; the source's position is
  // neither used nor moved.
  EXPECT_EQ(u(get(src, "position")), 0u);
  // The generic writer clamps the offset: past the end with count 0 writes nothing.
  coreOf(dst).writeBytes(coreOf(src), 9, 0);
  EXPECT_EQ(u(get(dst, "length")), 2u);

  // readBytes with count 0 reads all that is left, into the destination's offset.
  ScriptValue in = arrayOf({9, 8, 7, 6, 5, 4, 3, 2, 1});
  set(in, "position", num(2));
  ScriptValue out = arrayOf({0xAA});
  // From position 2 seven bytes are left. They land at offset 3, so the destination grows from 1
  // to 10 bytes, with zeroes at indexes 1 and 2.
  call(in, "readBytes", {out, num(3)});
  EXPECT_EQ(bytesOf(out), (Bytes{0xAA, 0, 0, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(u(get(out, "position")), 0u);
  EXPECT_EQ(u(get(in, "position")), 9u);
  set(in, "position", num(7));
  EXPECT_EQ(thrown([&] { call(in, "readBytes", {out, num(0), num(3)}); }).id, 2030);
  // Two bytes are available, so the source is not the problem: offset 4294967295 plus 2 exceeds 32
  // bits and is a range error. Neither failure moves the source's position.
  EXPECT_EQ(thrown([&] { call(in, "readBytes", {out, num(4294967295.0), num(2)}); }).id, 2006);
  EXPECT_EQ(u(get(in, "position")), 7u);
}

TEST_F(ByteArrayTest, MultiByteCharacterSets) {
  ScriptValue a = newArray();
  call(a, "writeMultiByte", {u8("A\xC3\xA9"), s("unicode")});
  // The name "unicode" stands for little-endian UTF-16, low byte first; "unicodefffe" in the
  // stream test is the big-endian form.
  EXPECT_EQ(bytesOf(a), (Bytes{0x41, 0, 0xE9, 0}));
  call(a, "writeMultiByte", {u8("A\xC3\xA9\xE2\x82\xAC"), s("iso-8859-1")});
  call(a, "writeMultiByte", {u8("\xC3\xA9"), s("no-such-set")});  // unknown: UTF-8
  // The three writes follow one another in the array. The euro sign has no place in iso-8859-1 and
  // becomes a question mark.
  EXPECT_EQ(bytesOf(a), (Bytes{0x41, 0, 0xE9, 0, 0x41, 0xE9, '?', 0xC3, 0xA9}));
  set(a, "position", num(0));
  // The character set name matches in upper case too.
  EXPECT_EQ(text(call(a, "readMultiByte", {num(4), s("UNICODE")})), "A\xC3\xA9");
  EXPECT_EQ(text(call(a, "readMultiByte", {num(3), s("iso-8859-1")})), "A\xC3\xA9?");
  EXPECT_EQ(text(call(a, "readMultiByte", {num(2), s("utf-8")})), "\xC3\xA9");
  // The reads above took 4 + 3 + 2 = 9 bytes, the whole array, so even one more byte fails.
  EXPECT_EQ(thrown([&] { call(a, "readMultiByte", {num(1), s("utf-8")}); }).id, 2030);
  EXPECT_EQ(thrown([&] { call(a, "readMultiByte", {num(1), kNullObjectValue}); }).id, 2007);
}

// ---- properties and errors ----

TEST_F(ByteArrayTest, NullArgumentsNameTheParameter) {
  ScriptValue a = newArray();
  struct Row {
    const char* method;
    std::vector<ScriptValue> args;
    const char* parameter;
  };
  const Row rows[] = {
      {"writeUTF", {kNullObjectValue}, "value"},
      {"writeUTFBytes", {kNullObjectValue}, "value"},
      {"writeMultiByte", {kNullObjectValue, s("utf-8")}, "value"},
      {"writeMultiByte", {s("x"), kNullObjectValue}, "charSet"},
      {"writeBytes", {kNullObjectValue}, "bytes"},
      {"readBytes", {kNullObjectValue}, "bytes"},
      {"writeBase64", {kNullObjectValue}, "base64"},
      {"writeHexString", {kNullObjectValue}, "hex"},
      {"compress", {kNullObjectValue}, "algorithm"},
  };
  for (const Row& r : rows) {
    Thrown t;
    // The braced argument list has a length fixed at compile time, so each argument count needs
    // its own call. A row must have one or two arguments, as the default branch reads args[1].
    switch (r.args.size()) {
      case 1:
        t = thrown([&] { call(a, r.method, {r.args[0]}); });
        break;
      default:
        t = thrown([&] { call(a, r.method, {r.args[0], r.args[1]}); });
        break;
    }
    EXPECT_EQ(t.className, "TypeError") << r.method;
    EXPECT_EQ(t.id, 2007) << r.method;
    EXPECT_NE(t.message.find(r.parameter), std::string::npos) << r.method << ": " << t.message;
  }
  Thrown t = thrown([&] { set(a, "endian", kNullObjectValue); });
  EXPECT_EQ(t.id, 2007);
  EXPECT_NE(t.message.find("endian"), std::string::npos);
}

TEST_F(ByteArrayTest, EndianAndObjectEncodingAcceptOnlyTheirValues) {
  ScriptValue a = newArray();
  EXPECT_EQ(text(get(a, "endian")), "bigEndian");
  set(a, "endian", s("littleEndian"));
  EXPECT_EQ(text(get(a, "endian")), "littleEndian");
  // The names are compared with their case. A refused value leaves the earlier setting in place,
  // as the last check of this group shows.
  Thrown t = thrown([&] { set(a, "endian", s("LittleEndian")); });
  EXPECT_EQ(t.className, "ArgumentError");
  EXPECT_EQ(t.id, 2008);
  EXPECT_NE(t.message.find("type"), std::string::npos);
  EXPECT_EQ(text(get(a, "endian")), "littleEndian");

  EXPECT_EQ(u(get(a, "objectEncoding")), 3u);
  set(a, "objectEncoding", num(0));
  EXPECT_EQ(u(get(a, "objectEncoding")), 0u);
  t = thrown([&] { set(a, "objectEncoding", num(1)); });
  EXPECT_EQ(t.id, 2008);
  EXPECT_NE(t.message.find("objectEncoding"), std::string::npos);
  // Encodings below 3 are refused by the plain VM's object codec.
  t = thrown([&] { call(a, "writeObject", {num(1)}); });
  // The array still has encoding 0 from the setter above.
  EXPECT_EQ(t.className, "ArgumentError");
  EXPECT_EQ(t.id, 1508);

  ScriptValue cls = classValue(BuiltinClass::ByteArray);
  EXPECT_EQ(u(get(cls, "defaultObjectEncoding")), 3u);
  set(cls, "defaultObjectEncoding", num(7));
  // An array takes the class default when it is made. The default is put back to 3 afterwards.
  EXPECT_EQ(u(get(newArray(), "objectEncoding")), 7u);
  set(cls, "defaultObjectEncoding", num(3));
}

TEST_F(ByteArrayTest, IndexAccessReadsAndGrows) {
  ScriptValue a = newArray();
  set(a, "5", num(300));
  // Writing index 5 of an empty array extends it to six bytes with zeroes in front, and only the
  // low 8 bits are stored: 300 - 256 = 44.
  EXPECT_EQ(bytesOf(a), (Bytes{0, 0, 0, 0, 0, 44}));
  EXPECT_EQ(number(get(a, "5")), 44);
  EXPECT_EQ(get(a, "6"), kUndefinedValue);
  ByteArrayObject* o = ByteArrayObject::ofValue(a);
  inScript([&] {
    o->setByIndex(1, num(-1));
    EXPECT_EQ(o->getByIndex(1), intToValue(255));
    EXPECT_TRUE(o->hasByIndex(5));
    EXPECT_FALSE(o->hasByIndex(6));
    EXPECT_TRUE(o->hasByValue(s("5")));
    EXPECT_FALSE(o->hasByValue(s("6")));
  });
  // Non-index names stay those of a sealed object.
  EXPECT_EQ(thrown([&] { set(a, "foo", num(1)); }).id, 1056);
}

TEST_F(ByteArrayTest, ClearAndShareable) {
  ScriptValue a = arrayOf({1, 2, 3});
  set(a, "position", num(2));
  call(a, "clear");
  EXPECT_EQ(u(get(a, "length")), 0u);
  EXPECT_EQ(u(get(a, "position")), 0u);
  // clear gives up the block itself, where setting the length to 0 may keep one of 4096 bytes.
  EXPECT_EQ(coreOf(a).capacity(), 0u);
  EXPECT_EQ(get(a, "shareable"), kFalseValue);
  set(a, "shareable", b(true));
  set(a, "shareable", b(false));
  // Sharing cannot be taken back: setting false after true is ignored without an error.
  EXPECT_EQ(get(a, "shareable"), kTrueValue);
  // While exclusive use is on, the shareable setter throws, even though this array is shareable
  // already.
  coreOf(a).setExclusiveUse(true);
  Thrown t = thrown([&] { set(a, "shareable", b(true)); });
  EXPECT_EQ(t.id, 3735);
  coreOf(a).setExclusiveUse(false);
}

// A copy of a shareable array holds the same buffer, and a length change
// through one shows in the other at once: with no second isolate there is
// no safepoint to wait for (see ByteArrayCore::changeLength).
TEST_F(ByteArrayTest, ACopyOfAShareableArraySeesItsLengthChangeAtOnce) {
  ScriptValue a = arrayOf({1, 2, 3});
  set(a, "shareable", b(true));
  ByteArrayCore copy(top(), coreOf(a));
  EXPECT_TRUE(copy.isBufferShared());
  set(a, "length", num(100));
  EXPECT_EQ(copy.length(), 100u);
  EXPECT_EQ(copy.bytes()[2], 3);
}

TEST_F(ByteArrayTest, Atomics) {
  ScriptValue a = newArray();
  set(a, "length", num(8));
  // The call answers the value found before the swap, so 0 means that the expected 0 matched and
  // 77 was stored. The next call finds 77 where 0 is expected and changes nothing.
  EXPECT_EQ(number(call(a, "atomicCompareAndSwapIntAt", {num(4), num(0), num(77)})), 0);
  EXPECT_EQ(number(call(a, "atomicCompareAndSwapIntAt", {num(4), num(0), num(88)})), 77);
  // With length 8, the offsets 5 and 6 are unaligned and run past the end, 2 fits but is not a
  // multiple of 4, and -4 is aligned but negative.
  for (double bad : {5.0, 6.0, 2.0, -4.0}) {
    Thrown t = thrown([&] { call(a, "atomicCompareAndSwapIntAt", {num(bad), num(0), num(1)}); });
    EXPECT_EQ(t.className, "RangeError") << bad;
    EXPECT_EQ(t.id, 1506) << bad;
  }
  EXPECT_EQ(number(call(a, "atomicCompareAndSwapLength", {num(8), num(20)})), 8);
  EXPECT_EQ(u(get(a, "length")), 20u);
  // The length is 20 and not the expected 8, so the call reports 20 and does not shrink the array.
  EXPECT_EQ(number(call(a, "atomicCompareAndSwapLength", {num(8), num(2)})), 20);
  EXPECT_EQ(u(get(a, "length")), 20u);
}

// ---- text forms ----

TEST_F(ByteArrayTest, ToStringHonoursByteOrderMarks) {
  EXPECT_EQ(text(call(arrayOf({0xFF, 0xFE, 0x41, 0x00}), "toString")), "A");
  EXPECT_EQ(text(call(arrayOf({0xFE, 0xFF, 0x00, 0x41}), "toString")), "A");
  EXPECT_EQ(text(call(arrayOf({0xEF, 0xBB, 0xBF, 0x41}), "toString")), "A");
  EXPECT_EQ(text(call(arrayOf({0xFF, 0xFE, 0x41, 0x00, 0x42}), "toString")), "A");  // odd byte ignored
  EXPECT_EQ(text(call(arrayOf({'h', 'i'}), "toString")), "hi");
  EXPECT_EQ(text(call(newArray(), "toString")), "");
  // Two bytes are never a mark: FF FE alone decodes leniently, one unit per byte.
  String* two = valueString(call(arrayOf({0xFF, 0xFE}), "toString"));
  EXPECT_EQ(two->length(), 2);
  // The position does not matter.
  ScriptValue p = arrayOf({'a', 'b', 'c'});
  set(p, "position", num(2));
  EXPECT_EQ(text(call(p, "toString")), "abc");
}

TEST_F(ByteArrayTest, Base64AndHexMatchNode) {
  for (const EncodeFixture& f : kEncodeFixtures) {
    SCOPED_TRACE(f.base64);
    ScriptValue a = arrayOf(Bytes(f.bytes, f.bytes + f.length));
    EXPECT_EQ(text(call(a, "toBase64")), f.base64);
    EXPECT_EQ(text(call(a, "toHexString")), f.hex);
    ScriptValue back = call(classValue(BuiltinClass::ByteArray), "createFromBase64", {s(f.base64)});
    EXPECT_EQ(bytesOf(back), Bytes(f.bytes, f.bytes + f.length));
    // The array made from base64 is left positioned at its end, so a reader has to rewind it
    // first.
    EXPECT_EQ(u(get(back, "position")), f.length);
    ScriptValue fromHex = call(classValue(BuiltinClass::ByteArray), "createFromHexString", {s(f.hex)});
    EXPECT_EQ(bytesOf(fromHex), Bytes(f.bytes, f.bytes + f.length));
  }
  for (const DecodeFixture& f : kDecodeFixtures) {
    SCOPED_TRACE(f.text);
    ScriptValue a = newArray();
    EXPECT_EQ(u(call(a, "writeBase64", {s(f.text)})), f.length);
    EXPECT_EQ(bytesOf(a), Bytes(f.bytes, f.bytes + f.length));
  }
}

TEST_F(ByteArrayTest, WriteBase64RefusesMalformedText) {
  // Rejected here, although node would make something of most of them.
  for (const char* bad : {"Q", "QUJDR", "QU=D", "QQ==QUJD", "QUI=QUJD", "QU I", "QUJ\n", "QU==A", "Q===A"}) {
    ScriptValue a = arrayOf({1});
    set(a, "position", num(1));
    // The position stands at the end of the single byte, so anything decoded before the error was
    // noticed would show up as an extra byte.
    Thrown t = thrown([&] { call(a, "writeBase64", {s(bad)}); });
    EXPECT_EQ(t.className, "ArgumentError") << bad;
    EXPECT_EQ(t.id, 1508) << bad;
    EXPECT_NE(t.message.find("base64"), std::string::npos) << bad;
    EXPECT_EQ(bytesOf(a), Bytes{1}) << bad;  // nothing written
  }
  ScriptValue a = newArray();
  EXPECT_EQ(thrown([&] { call(a, "writeBase64", {u8("QUJ\xC3\xA9")}); }).id, 1508);  // not ASCII
  // Three pads leave no whole byte; the count returned is what was written.
  EXPECT_EQ(u(call(a, "writeBase64", {s("QUJDQ===")})), 3u);
  EXPECT_EQ(u(call(a, "writeBase64", {s("====")})), 0u);
  // QUJD gives the three bytes. The Q after it carries only 6 bits, less than a byte, and the text
  // of pads alone adds nothing.
  EXPECT_EQ(bytesOf(a), (Bytes{0x41, 0x42, 0x43}));
  // Writing starts at the position.
  ScriptValue p = arrayOf({9, 9, 9, 9});
  set(p, "position", num(1));
  EXPECT_EQ(u(call(p, "writeBase64", {s("QQ==")})), 1u);
  // QQ== decodes to 0x41, which overwrites the byte at index 1; the length and the bytes around it
  // stay.
  EXPECT_EQ(bytesOf(p), (Bytes{9, 0x41, 9, 9}));
}

TEST_F(ByteArrayTest, WriteHexString) {
  ScriptValue a = newArray();
  EXPECT_EQ(u(call(a, "writeHexString", {s("0aff")})), 2u);
  EXPECT_EQ(bytesOf(a), (Bytes{0x0A, 0xFF}));
  // The cases are an odd number of digits, a letter that is no hex digit, a 0x prefix and a
  // leading space.
  for (const char* bad : {"ABC", "0G", "0x", " 0"}) {
    Thrown t = thrown([&] { call(a, "writeHexString", {s(bad)}); });
    EXPECT_EQ(t.id, 1508) << bad;
    EXPECT_NE(t.message.find("hex"), std::string::npos) << bad;
  }
  EXPECT_EQ(bytesOf(a), (Bytes{0x0A, 0xFF}));
}

TEST_F(ByteArrayTest, RandomBytesFillTheWholeLength) {
  ScriptValue a = newArray();
  set(a, "length", num(64));
  set(a, "position", num(60));
  // The fill covers the array from index 0 to its length and neither starts at the position nor
  // moves it.
  call(a, "writeRandomBytes");
  Bytes bytes = bytesOf(a);
  EXPECT_EQ(bytes.size(), 64u);
  EXPECT_NE(bytes, Bytes(64, 0));  // 2^-512 of failing by chance
  EXPECT_EQ(u(get(a, "position")), 60u);
}

// Random bytes never fall back to zeroes unreported: a missing device is
// made up by the kernel's generator, and with neither the call throws and
// leaves the bytes as they were.
TEST_F(ByteArrayTest, RandomBytesComeFromTheKernelWhenTheDeviceIsMissingAndFailLoudlyWithNeither) {
  // The destructor puts the normal sources back when the test's scope ends, so later tests do not
  // run with the replaced ones.
  struct Restore {
    ~Restore() { bytearrayrandom::setSourcesForTesting(nullptr, true); }
  } restore;
  ScriptValue a = newArray();
  set(a, "length", num(100000));  // many reads of a device, several of the generator
  // The first argument is the device path to use, and the second says whether the kernel's
  // generator may step in.
  bytearrayrandom::setSourcesForTesting("/nonexistent/random", true);
  call(a, "writeRandomBytes");
  Bytes bytes = bytesOf(a);
  // Looks at the last 64 bytes, since a fill that stopped after its first piece would leave the
  // tail zero.
  EXPECT_NE(Bytes(bytes.end() - 64, bytes.end()), Bytes(64, 0));

  ScriptValue b = arrayOf({7, 7, 7});
  bytearrayrandom::setSourcesForTesting("/nonexistent/random", false);
  Thrown t = thrown([&] { call(b, "writeRandomBytes"); });
  EXPECT_EQ(t.id, 1500);
  EXPECT_NE(t.message.find("/nonexistent/random"), std::string::npos) << t.message;
  EXPECT_EQ(bytesOf(b), (Bytes{7, 7, 7}));

  // An empty device (it opens and gives nothing) is made up too.
  bytearrayrandom::setSourcesForTesting("/dev/null", true);
  call(b, "writeRandomBytes");
  EXPECT_NE(bytesOf(b), (Bytes{7, 7, 7}));
}

TEST_F(ByteArrayTest, ToJsonShowsTheClassName) {
  ScriptValue a = arrayOf({1, 2});
  EXPECT_EQ(text(call(a, "toJSON", {s("")})), "ByteArray");
}

}  // namespace
}  // namespace qz
