// AMF0 for script values: byte arrays and object streams of object
// encoding 0 read and write AMF0 in the player, table-checked against the
// format's bytes, with AMF3 behind the switch marker for what AMF0 lacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/Toplevel.h"

namespace qz {
namespace {

// Spaces only group the digits for the reader and are dropped first, so "02 0002 6869" gives the
// five bytes 02 00 02 68 69. The loop needs a full pair, so a single digit left at the end adds no
// byte.
std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits.push_back(c);
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// High half first and in lower case, so expected strings must be lower case too: the byte 0x4F
// gives "4f".
std::string hexOf(const uint8_t* bytes, uint32_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// The test framework builds this fixture anew for each test, so every test has its own world_ and
// makes its own toplevel. The helpers use top_, which is null until run() sets it, so call them
// only from a body passed to run().
class PlayerAmf0Test : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = test::vmCoreOf(world_.player());
    ASSERT_NE(core_, nullptr);
  }
  // Runs `body` with a toplevel of the player; answers what it threw.
  template <class Body>
  test::Thrown run(Body&& body) {
    // The toplevel is made inside thrownIn, on the first run of a test, and kept for later runs of
    // the same test. An ASSERT in `body` leaves only that lambda; the lines after run() still
    // execute.
    return test::thrownIn(world_.player(), [&] {
      if (!top_) top_ = core_->makeToplevelForDomain(nullptr);
      body();
    });
  }
  // Reads one AMF0 value from the start of `hex`. The position check makes leftover bytes a
  // failure as well, so a value that stops early is noticed even when it looks right. When
  // readObject throws, that check is not reached.
  ScriptValue read(const std::string& hex) {
    ByteArrayCore bytes(top_);
    bytes.setObjectEncoding(0);
    std::vector<uint8_t> b = bytesOf(hex);
    if (!b.empty()) bytes.write(b.data(), uint32_t(b.size()));
    bytes.setPosition(0);
    ScriptValue v = bytes.readObject();
    EXPECT_EQ(bytes.position(), b.size()) << hex;
    return v;
  }
  // Each call writes into a new byte array, so the result holds the bytes of this one value and
  // nothing from an earlier call.
  std::string written(ScriptValue v) {
    ByteArrayCore bytes(top_);
    bytes.setObjectEncoding(0);
    bytes.writeObject(v);
    return hexOf(bytes.bytes(), bytes.length());
  }
  ScriptValue get(ScriptValue o, const char* name) { return top_->getPublicProperty(o, core_->internLatin1Chars(name)); }
  std::string text(ScriptValue v) { return test::textOf(valueToString(core_, v)); }
  ScriptValue str(const char* s) { return stringToValue(core_->newStringFromCString(s)); }
  ScriptObject* plain() {
    auto* objectClass = static_cast<ObjectClass*>(top_->builtinClass(builtinClassIndex(BuiltinClass::Object)));
    return objectClass->createPlainObject();
  }
  ArrayObject* array(uint32_t n) {
    return ArrayClass::createArray(top_->builtinClass(builtinClassIndex(BuiltinClass::Array)), n);
  }

  test::PlayerWorld world_;
  // Both pointers are borrowed: the fixture never deletes them.
  PlayerVmCore* core_ = nullptr;
  Toplevel* top_ = nullptr;
};

TEST_F(PlayerAmf0Test, ValuesReadFromTheirBytes) {
  test::Thrown t = run([&] {
    // Marker 00 is followed by the eight bytes of a double, highest byte first.
    EXPECT_EQ(valueToNumber(read("00 400921FB54442D18")), 3.141592653589793);
    EXPECT_EQ(read("01 01"), kTrueValue);
    EXPECT_EQ(read("01 00"), kFalseValue);
    EXPECT_EQ(text(read("02 0002 6869")), "hi");
    // The length counts bytes, not characters: C3 A9 is one character in UTF-8 but has length 2.
    // Marker 0C below differs from 02 in having a length of four bytes instead of two.
    EXPECT_EQ(text(read("02 0002 C3A9")), "\xC3\xA9");
    EXPECT_EQ(text(read("0C 00000003 616263")), "abc");
    EXPECT_TRUE(isNullValue(read("05")));
    EXPECT_EQ(read("06"), kUndefinedValue);
    EXPECT_EQ(read("0D"), kUndefinedValue);
    // A member is a name with a two-byte length, here 0001 61 for "a", then a marked value. The
    // empty name 0000 followed by 09 ends the object.
    EXPECT_EQ(valueToNumber(get(read("03 0001 61 00 3FF0000000000000 0000 09"), "a")), 1);
    ScriptValue strict = read("0A 00000002 00 3FF0000000000000 02 0001 78");
    EXPECT_EQ(valueToNumber(get(strict, "length")), 2);
    EXPECT_EQ(text(get(strict, "1")), "x");
    // The count says 1 but two members follow, "0" and "name". Both must arrive, so the end mark
    // closes the array, not the count. Only "0" is an index, which is why length is 1.
    ScriptValue ecma = read("08 00000001 0001 30 02 0001 61 0004 6E616D65 01 01 0000 09");
    EXPECT_EQ(text(get(ecma, "0")), "a");
    EXPECT_EQ(get(ecma, "name"), kTrueValue);
    EXPECT_EQ(valueToNumber(get(ecma, "length")), 1);
    // Eight bytes of double hold the milliseconds, here 1e12, and two bytes of time zone follow.
    // Without those last two, read() would report a wrong position.
    DateObject* date = DateObject::ofValue(read("0B 426D1A94A2000000 0000"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->timeValue(), 1e12);
    // Both elements are the one object the reference names.
    ScriptValue twice = read("0A 00000002 03 0000 09 07 0001");
    // References count from 0 in the order objects begin. The outer array is 0 and the empty
    // object is 1, so 07 0001 names the object.
    EXPECT_EQ(get(twice, "0"), get(twice, "1"));
    // A byte array behind the switch marker, in AMF3.
    ByteArrayObject* bytes = ByteArrayObject::ofValue(read("11 0C 07 010203"));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(hexOf(bytes->core().bytes(), bytes->core().length()), "010203");
    // An XML document is a document-object XMLDocument, and writes back as one.
    ScriptValue document = read("0F 00000008 3C613E783C2F613E");
    EXPECT_EQ(text(document), "<a>x</a>");
    EXPECT_EQ(written(document), "0f000000083c613e783c2f613e");
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

TEST_F(PlayerAmf0Test, DamagedBytesRaiseErrors) {
  // Input that runs out of bytes gives 2030, and bytes that are present but make no valid value
  // give 2006. The two FFFFFFFF cases claim over four billion items with one byte left and must
  // end in the same error as a short cut.
  struct Case {
    const char* hex;
    int32_t id;
  } cases[] = {
      {"00 4009", 2030},                      // a cut number
      {"02 0005 6869", 2030},                 // a cut string
      {"0A FFFFFFFF 05", 2030},               // more values than bytes
      {"0C FFFFFFFF 61", 2030},               // more text than bytes
      {"0E", 2006},                           // no such marker
      {"09", 2006},                           // an end outside an object
      {"07 0005", 2006},                      // a reference to nothing
      {"03 0000 08", 2006},                   // an object's end without its marker
      {"03 0001 61", 2030},                   // an object cut after a name
  };
  for (const Case& c : cases) {
    test::Thrown t = run([&] { read(c.hex); });
    EXPECT_TRUE(t.thrown) << c.hex;
    EXPECT_EQ(t.id, c.id) << c.hex;
  }
}

TEST_F(PlayerAmf0Test, ValuesWriteTheirBytes) {
  test::Thrown t = run([&] {
    // AMF0 has no integer type, so the int 1 goes out as the double 1.0.
    EXPECT_EQ(written(intToValue(1)), "003ff0000000000000");
    EXPECT_EQ(written(str("hi")), "0200026869");
    EXPECT_EQ(written(kTrueValue), "0101");
    EXPECT_EQ(written(kNullObjectValue), "05");
    EXPECT_EQ(written(kUndefinedValue), "06");
    // An array of a number and one object twice: the second is a reference.
    ScriptObject* o = plain();
    ArrayObject* a = array(3);
    a->setByIndex(0, intToValue(1));
    a->setByIndex(1, objectToValue(o));
    a->setByIndex(2, objectToValue(o));
    // The array itself takes reference 0 and `o` takes 1 when first written as 03 0000 09, so its
    // second place becomes 07 0001.
    EXPECT_EQ(written(objectToValue(a)), "0a00000003003ff0000000000000030000090700" "01");
    // A named member makes it an ECMA array.
    ArrayObject* named = array(1);
    named->setByIndex(0, kTrueValue);
    top_->setPublicProperty(objectToValue(named), core_->internLatin1Chars("k"), kFalseValue);
    // The count is 1 though two members follow, "0" and "k", the same shape the reading test
    // accepts.
    EXPECT_EQ(written(objectToValue(named)), "0800000001" "000130" "0101" "00016b" "0100" "000009");
    // An object that holds itself.
    ScriptObject* self = plain();
    self->setByValue(stringToValue(core_->internLatin1Chars("self")), objectToValue(self));
    // The member's value is 07 0000, the object being written. An object must therefore have its
    // number before its members are written, or this one would recurse without end.
    EXPECT_EQ(written(objectToValue(self)), "03" "000473656c66" "070000" "000009");
    EXPECT_EQ(written(objectToValue(newDateObject(top_, 0))), "0b00000000000000000000");
    ByteArrayObject* bytes = ByteArrayClass::newByteArray(top_);
    uint8_t three[3] = {1, 2, 3};
    bytes->core().write(three, 3);
    EXPECT_EQ(written(objectToValue(bytes)), "110c07010203");
    // Text of more than 65535 bytes is a long string.
    std::string longText(70000, 'a');
    std::string hex = written(str(longText.c_str()));
    // 70000 is 0x00011170, too large for the two-byte length of marker 02. Marker and length make
    // ten hex digits, and each letter adds two more.
    EXPECT_EQ(hex.substr(0, 10), "0c00011170");
    EXPECT_EQ(hex.size(), 10 + 2 * longText.size());
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

TEST_F(PlayerAmf0Test, RegisteredClassesTravelAsTypedObjects) {
  test::Thrown t = run([&] {
    ClassClosure* objectClass = top_->builtinClass(builtinClassIndex(BuiltinClass::Object));
    // With the alias set for Object, plain objects are written with marker 10 and the name "pt"
    // (0002 7074) in place of 03. The members and the end mark keep the same form.
    registerClassAlias(top_, core_->internLatin1Chars("pt"), objectClass);
    ScriptValue v = read("10 0002 7074 0001 61 02 0001 62 0000 09");
    EXPECT_EQ(text(get(v, "a")), "b");
    ScriptObject* o = plain();
    o->setByValue(stringToValue(core_->internLatin1Chars("a")), str("b"));
    EXPECT_EQ(written(objectToValue(o)), "10" "00027074" "000161" "0200016" "2" "000009");
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

TEST_F(PlayerAmf0Test, WrittenGraphsReadBackWithTheirShape) {
  test::Thrown t = run([&] {
    ScriptObject* root = plain();
    ArrayObject* list = array(2);
    list->setByIndex(0, str("one"));
    // This closes the cycle: root holds list and list holds root.
    list->setByIndex(1, objectToValue(root));
    root->setByValue(stringToValue(core_->internLatin1Chars("list")), objectToValue(list));
    root->setByValue(stringToValue(core_->internLatin1Chars("n")), newDoubleValue(core_, 0.5));
    ByteArrayCore bytes(top_);
    bytes.setObjectEncoding(0);
    bytes.writeObject(objectToValue(root));
    // The second value starts where the first ends. Reading "after" correctly below shows that the
    // first readObject consumed exactly its own bytes, with the cycle in it.
    bytes.writeObject(str("after"));
    bytes.setPosition(0);
    ScriptValue back = bytes.readObject();
    ScriptValue backList = get(back, "list");
    EXPECT_EQ(text(get(backList, "0")), "one");
    // This compares identity, not content: a copy of root inside the list would fail.
    EXPECT_EQ(get(backList, "1"), back);  // the cycle survives
    EXPECT_EQ(valueToNumber(get(back, "n")), 0.5);
    EXPECT_EQ(text(bytes.readObject()), "after");
    EXPECT_EQ(bytes.available(), 0u);
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

}  // namespace
}  // namespace qz
