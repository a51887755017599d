// The global functions against node's answers (GlobalFunctionFixtures.inc,
// written by gen_global_function_fixtures.js), plus the runtime's own rules:
// URIError 1052, the older surrogate form, null texts.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vm/core/BehaviorFlags.h"
#include "vm/core/CallFrame.h"
#include "vm/builtins/global/GlobalFunctions.h"
#include "support/vm/ToplevelTestWorld.h"

namespace qz::test {
namespace {

// Each string holds UTF-16 code units as four hex digits apiece, so "a" is 0061 and a lone
// surrogate can be written too. Expected results need uppercase digits, because they are compared
// as text with what hexOf builds.
struct UriCase {
  const char* input;
  const char* encodeUri;  // null: URIError
  const char* encodeComponent;
  const char* decodeUri;
  const char* decodeComponent;
};
// Uses the same hex form as UriCase, but no field may be null: the expected texts are compared
// directly with a std::string, without the step that turns null into "URIError".
struct EscapeCase {
  const char* input;
  const char* escaped;
  const char* unescaped;
};
// The expected double is held as its 64-bit pattern, which states the result exactly, sign of zero
// included.
struct ParseIntCase {
  const char* input;
  int32_t radix;
  uint64_t bits;
};
struct ParseFloatCase {
  const char* input;
  uint64_t bits;
};

#include "GlobalFunctionFixtures.inc"

// Reads four digits per unit, so "0061D83D" gives two units. The length must be a multiple of
// four: the loop looks for the terminator only at every fourth character and would otherwise step
// over it.
std::u16string unitsOf(const char* hex) {
  std::u16string s;
  for (size_t i = 0; hex[i]; i += 4) s.push_back(static_cast<char16_t>(std::stoul(std::string(hex + i, 4), nullptr, 16)));
  return s;
}

// Writes each unit from its highest four bits down, so 0xD83D becomes "D83D". A null string gives
// the same empty result as an empty one.
std::string hexOf(String* s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string r;
  for (int32_t i = 0; s && i < s->length(); ++i) {
    char16_t c = s->charCodeAt(i);
    for (int shift = 12; shift >= 0; shift -= 4) r.push_back(kDigits[(c >> shift) & 15]);
  }
  return r;
}

// Comparing patterns instead of doubles tells -0.0 from 0.0, which == treats as equal.
uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

constexpr int32_t kNewestVersion = 37;

class GlobalFunctionsTest : public ToplevelWorldFixture {
 protected:
  void SetUp() override {
    ToplevelWorldFixture::SetUp();
    loadWorld();
    makeToplevel();
    // The reference answers are those of current content: run under a
    // code context whose flags say so.
    context.behaviorFlags = src->keep(BehaviorFlags::make(gc()));
    context.behaviorFlags->add(behaviorBitsForVersion(kNewestVersion));
    // The URI rows depend on this bit: without it a surrogate pair encodes to another byte
    // sequence, as OlderContentKeepsItsSurrogateForms shows.
    ASSERT_TRUE(context.behaviorFlags->has(kBehaviorUriStandardSurrogates));
    frame.setCodeContext(&context);
    frame.enter(core());
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the frame was entered after the base class had built its world, so
    // it leaves before that world is torn down.
    frame.exit(core());
    ToplevelWorldFixture::TearDown();
  }
  struct CurrentContent : CodeContext {
    int32_t apiVersion() const override { return 0; }
  };
  CurrentContent context;
  CallFrame frame;
  // Takes a zero-terminated literal, so the text ends at the first zero unit. Texts with a zero
  // unit inside must go through fromHex, which passes the full length.
  String* text(const char16_t* units) {
    std::u16string s(units);
    return src->keep(core()->makeStringFromUtf16(s.data(), static_cast<int32_t>(s.size())));
  }
  String* fromHex(const char* hex) {
    std::u16string s = unitsOf(hex);
    return src->keep(core()->makeStringFromUtf16(s.data(), static_cast<int32_t>(s.size())));
  }
  // The result's units in hex, or "URIError" when the call raised 1052.
  template <class F> std::string run(F f) {
    // The result is assigned only if the call returns. A call that returns null without raising
    // therefore gives an empty string, which differs from "URIError".
    std::string result;
    std::string error = errorOf([&] { result = hexOf(f()); });
    if (error.empty()) return result;
    EXPECT_EQ(lastClass, builtinClassIndex(BuiltinClass::URIError));
    // A match at position 0 makes this a prefix test. Any other message is returned whole, so the
    // failed comparison shows it.
    return error.rfind("Error #1052", 0) == 0 ? "URIError" : error;
  }
  // The marker cannot be mistaken for a real result, since hexOf produces nothing but hex digits.
  static std::string expected(const char* hex) { return hex ? std::string(hex) : std::string("URIError"); }
};

TEST_F(GlobalFunctionsTest, UriCodecsMatchTheReference) {
  for (const UriCase& c : kUriCases) {
    SCOPED_TRACE(c.input);
    String* s = fromHex(c.input);
    EXPECT_EQ(run([&] { return encodeURI(toplevel, s); }), expected(c.encodeUri));
    EXPECT_EQ(run([&] { return encodeURIComponent(toplevel, s); }), expected(c.encodeComponent));
    EXPECT_EQ(run([&] { return decodeURI(toplevel, s); }), expected(c.decodeUri));
    EXPECT_EQ(run([&] { return decodeURIComponent(toplevel, s); }), expected(c.decodeComponent));
  }
}

TEST_F(GlobalFunctionsTest, EscapeAndUnescapeMatchTheReference) {
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.input);
    String* s = fromHex(c.input);
    EXPECT_EQ(hexOf(escape(toplevel, s)), c.escaped);
    EXPECT_EQ(hexOf(unescape(toplevel, s)), c.unescaped);
  }
}

TEST_F(GlobalFunctionsTest, ParseIntMatchesTheReference) {
  for (const ParseIntCase& c : kParseIntCases) {
    SCOPED_TRACE(std::string(c.input) + " radix " + std::to_string(c.radix));
    double d = parseInt(toplevel, fromHex(c.input), c.radix);
    // A NaN has many bit patterns, so a NaN result needs only a NaN in the row. Other results must
    // agree bit for bit.
    if (std::isnan(d)) {
      EXPECT_TRUE(std::isnan(std::bit_cast<double>(c.bits)));
    } else {
      EXPECT_EQ(bitsOf(d), c.bits);
    }
  }
}

TEST_F(GlobalFunctionsTest, ParseFloatMatchesTheReference) {
  for (const ParseFloatCase& c : kParseFloatCases) {
    SCOPED_TRACE(c.input);
    double d = parseFloat(toplevel, fromHex(c.input));
    if (std::isnan(d)) {
      EXPECT_TRUE(std::isnan(std::bit_cast<double>(c.bits)));
    } else {
      EXPECT_EQ(bitsOf(d), c.bits);
    }
  }
}

// The byte E2 announces a three-byte sequence, and only two bytes follow. A surrogate without its
// partner has no encoding either, so both texts make the codecs raise.
TEST_F(GlobalFunctionsTest, MalformedUrisNameTheFunction) {
  core()->setDebugger(&debugger);  // arguments appear in messages only with a debugger
  String* bad = text(u"%E2%82");
  EXPECT_EQ(errorOf([&] { decodeURI(toplevel, bad); }), "Error #1052: Invalid URI passed to decodeURI function.");
  EXPECT_EQ(lastClass, builtinClassIndex(BuiltinClass::URIError));
  EXPECT_NE(errorOf([&] { decodeURIComponent(toplevel, bad); }).find("decodeURIComponent"), std::string::npos);
  String* lone = text(u"\xD800");
  // The word "function" is part of the search because "encodeURI" alone would also be found in a
  // message naming encodeURIComponent.
  EXPECT_NE(errorOf([&] { encodeURI(toplevel, lone); }).find("encodeURI function"), std::string::npos);
  EXPECT_NE(errorOf([&] { encodeURIComponent(toplevel, lone); }).find("encodeURIComponent"), std::string::npos);
}

// Passes the flags directly to the codecs, so the flags set on the fixture's context do not decide
// the outcome.
TEST_F(GlobalFunctionsTest, OlderContentKeepsItsSurrogateForms) {
  const uint32_t kOld = 0;
  const uint32_t kNew = kBehaviorUriStandardSurrogates;
  String* pair = text(u"\xD83D\xDE00");
  // The standard rule joins the pair to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, whose UTF-8 form
  // is F0 9F 98 80.
  EXPECT_EQ(Utf8StringCopy(encodeUriWithFlags(core(), pair, true, kNew)).c_str(), std::string("%F0%9F%98%80"));
  // (0xD83D << 10) + (0xDE00 << 16) + 0x20A00000 wraps to 0x0200F400: a five-byte form.
  EXPECT_EQ(Utf8StringCopy(encodeUriWithFlags(core(), pair, true, kOld)).c_str(), std::string("%FA%80%8F%90%80"));
  // D800 DC00 wraps to exactly zero.
  EXPECT_EQ(Utf8StringCopy(encodeUriWithFlags(core(), text(u"\xD800\xDC00"), false, kOld)).c_str(), std::string("%00"));
  String* four = text(u"%F0%9F%98%80");
  EXPECT_EQ(hexOf(decodeUriWithFlags(core(), four, true, kNew)), "D83DDE00");
  // Under the old flags a four-byte sequence is refused, and at this level the refusal is a null
  // result instead of a raised error.
  EXPECT_EQ(decodeUriWithFlags(core(), four, true, kOld), nullptr);
}

TEST_F(GlobalFunctionsTest, EncodedSurrogatesDecodeToLoneUnits) {
  // Strings may hold lone surrogates, so the decoder passes them through.
  EXPECT_EQ(hexOf(decodeURIComponent(toplevel, text(u"%ED%A0%80"))), "D800");
  // ED BF BF carries the bits D, 3F and 3F: 0xD000 + (0x3F << 6) + 0x3F = 0xDFFF. The plain
  // letters around it must stay in place.
  EXPECT_EQ(hexOf(decodeURI(toplevel, text(u"a%ED%BF%BFb"))), "0061DFFF0062");
}

TEST_F(GlobalFunctionsTest, NullTextsReadAsNull) {
  EXPECT_TRUE(std::isnan(parseInt(toplevel, nullptr, 0)));
  // The digits are n = 23, u = 30 and l = 21, so the value is 23 * 46656 + 30 * 1296 + 21 * 36 +
  // 21. With radix 0 above, "n" is no digit and the result is NaN.
  EXPECT_EQ(parseInt(toplevel, nullptr, 36), 1112745.0);  // "null" in base 36
  EXPECT_TRUE(std::isnan(parseFloat(toplevel, nullptr)));
  EXPECT_EQ(Utf8StringCopy(encodeURI(toplevel, nullptr)).c_str(), std::string("null"));
  EXPECT_EQ(Utf8StringCopy(escape(toplevel, nullptr)).c_str(), std::string("null"));
  EXPECT_EQ(Utf8StringCopy(decodeURIComponent(toplevel, nullptr)).c_str(), std::string("null"));
}

// Two separate columns are needed because the infinities are neither NaN nor finite, so one answer
// does not follow from the other.
struct DoubleTestRow {
  double value;
  bool nan;
  bool finite;
};

TEST_F(GlobalFunctionsTest, NumberTests) {
  const DoubleTestRow rows[] = {
      {0.0, false, true},       {-0.0, false, true},      {1e308, false, true},         {5e-324, false, true},
      {INFINITY, false, false}, {-INFINITY, false, false}, {std::nan(""), true, false}, {-std::nan(""), true, false},
  };
  for (const DoubleTestRow& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(isNaN(toplevel, r.value), r.nan);
    EXPECT_EQ(isFinite(toplevel, r.value), r.finite);
  }
}

TEST_F(GlobalFunctionsTest, IsXmlNameOfValues) {
  EXPECT_TRUE(isXMLName(toplevel, stringToValue(text(u"a.b-c_d"))));
  EXPECT_FALSE(isXMLName(toplevel, stringToValue(text(u"a:b"))));
  EXPECT_FALSE(isXMLName(toplevel, stringToValue(text(u"1a"))));
  // The words "undefined" and "null" would themselves be well-formed names, so a false here shows
  // that these values are not simply turned into text and tested.
  EXPECT_FALSE(isXMLName(toplevel, kUndefinedValue));
  EXPECT_FALSE(isXMLName(toplevel, kNullObjectValue));
}

}  // namespace
}  // namespace qz::test
