// Message items of the plain value kinds, made and read back in a booted
// VM: numbers keep their kind, undefined makes no item, everything else
// travels as AMF3 and arrives as a fresh copy.
#include <gtest/gtest.h>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/ValueConversions.h"
#include "vm/isolate/MessageItem.h"

namespace qz {
namespace {

// Carries script values through a message item and back inside one VM. roundTrip makes the item
// and reads it in the same script entry, since both steps need the toplevel. A value that makes no
// item comes back as undefined, with the caller's kind left as it was.
class MessageItemTest : public test::BuiltinWorld {
 protected:
  ScriptValue roundTrip(ScriptValue v, MessageItem::Kind* kind = nullptr) {
    ScriptValue out = kUndefinedValue;
    inScript([&] {
      std::unique_ptr<MessageItem> item = makeBaseMessageItem(top(), v);
      if (!item) return;
      if (kind) *kind = item->kind();
      out = item->toValue(top());
    });
    return out;
  }
};

TEST_F(MessageItemTest, PlainValuesKeepTheirKind) {
  struct Row {
    ScriptValue in;
    MessageItem::Kind kind;
    const char* text;
  };
  // The second row is 2 to the 40th, too wide for 32 bits, and must still travel as an Integer.
  // Null makes a Serialized item, unlike undefined, which makes none.
  const Row rows[] = {
      {intToValue(-7), MessageItem::Kind::Integer, "-7"},
      {int53ToValue(int64_t{1} << 40), MessageItem::Kind::Integer, "1099511627776"},
      {num(1.5), MessageItem::Kind::Double, "1.5"},
      {kTrueValue, MessageItem::Kind::Boolean, "true"},
      {s("hello"), MessageItem::Kind::Serialized, "hello"},
      {kNullObjectValue, MessageItem::Kind::Serialized, "null"},
  };
  for (const Row& r : rows) {
    MessageItem::Kind kind{};
    ScriptValue out = roundTrip(r.in, &kind);
    EXPECT_EQ(kind, r.kind) << r.text;
    EXPECT_EQ(text(out), r.text);
  }
  // An integral double comes back as an integer.
  EXPECT_TRUE(isIntValue(roundTrip(newDoubleValue(core(), 2.0))));
}

TEST_F(MessageItemTest, UndefinedMakesNoItem) {
  inScript([&] { EXPECT_EQ(makeBaseMessageItem(top(), kUndefinedValue), nullptr); });
}

TEST_F(MessageItemTest, AnObjectArrivesAsANewCopyEachTime) {
  ScriptValue o = construct(BuiltinClass::Object);
  set(o, "a", num(1));
  ScriptValue first = kUndefinedValue, second = kUndefinedValue;
  inScript([&] {
    std::unique_ptr<MessageItem> item = makeBaseMessageItem(top(), o);
    ASSERT_EQ(item->kind(), MessageItem::Kind::Serialized);
    // One item can be read more than once, and each read builds its own object, so neither result
    // may be the sent object or the other result.
    first = item->toValue(top());
    second = item->toValue(top());
  });
  EXPECT_NE(first, o);
  EXPECT_NE(first, second);
  EXPECT_EQ(number(get(first, "a")), 1);
  EXPECT_EQ(number(get(second, "a")), 1);
}

TEST_F(MessageItemTest, MalformedSerializedBytesRaiseAnError) {
  // An empty buffer is an error as well, not an undefined value. Failures are labelled by byte
  // count: 0, 1, 2 or 5.
  const std::vector<std::vector<uint8_t>> cases = {{}, {0x0A}, {0x06, 0x7F}, {0x0C, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const auto& bytes : cases) {
    SerializedItem item(bytes);
    EXPECT_TRUE(thrown([&] { (void)item.toValue(top()); }).thrown) << bytes.size();
  }
}

}  // namespace
}  // namespace qz
