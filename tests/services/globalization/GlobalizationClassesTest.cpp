// The pryle.globalization classes as content uses them, through the player's API block: locale identifiers,
// preferred locales, comparison and case mapping, number and currency formats and their parses over twenty
// locales, date and time formats; the statuses they report and the errors they throw.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"

#include "IcuOracle.h"

namespace qz {
namespace {

using namespace abc_apilib;
using services::test::kTwentyLocales;

// Drives the globalization classes as a script would: each test runs inside the player, builds
// objects by class index, calls their members by name and turns the results into C++ strings and
// numbers. Problems surface in two ways, as a lastOperationStatus text on the object or as a
// thrown error whose name and message are compared. The status belongs to the object and later
// operations replace it, so it is read right after the call it describes. SetUp fixes the default
// locale before the base class sets up the player, so what is built there already sees en_US.
class GlobalizationClassesTest : public test::ApiMessagesTest {
 protected:
  void SetUp() override {
    UErrorCode error = U_ZERO_ERROR;
    uloc_setDefault("en_US", &error);
    test::ApiMessagesTest::SetUp();
  }
  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
  // A String of UTF-8 text (s() takes Latin-1).
  ScriptValue u(const std::string& t) {
    return stringToValue(core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t.data()), int32_t(t.size())));
  }
  std::string status(ScriptValue o) { return text(get(o, "lastOperationStatus")); }
  double number(ScriptValue v) { return valueToNumber(v); }
  // The pointer is tested in the loop condition, so a value that is no vector gives an empty list
  // instead of a crash. An empty result therefore does not prove that a vector came back.
  std::vector<std::string> strings(ScriptValue v) {
    std::vector<std::string> out;
    auto* vector = VectorBaseObject::fromValue(v);
    for (uint32_t i = 0; vector && i < vector->getLength(); ++i) out.push_back(text(vector->getByIndex(i)));
    return out;
  }
  // The vector is created at its final length and then filled by index, so nothing is appended.
  ScriptValue stringVector(std::initializer_list<const char*> items) {
    ClassClosure* stringClass = top->builtinClass(builtinClassIndex(BuiltinClass::String));
    VectorBaseObject* out = VectorClass::createVector(top, stringClass, uint32_t(items.size()));
    uint32_t i = 0;
    for (const char* item : items) out->convertAndStore(i++, s(item));
    return objectToValue(out);
  }
  // The first slot of argv holds the class itself and is not counted, which is why construct gets
  // 1 for two entries. The time is in milliseconds since 1970, UTC.
  ScriptValue date(double time) {
    ClassClosure* c = top->builtinClass(builtinClassIndex(BuiltinClass::Date));
    ScriptValue argv[2] = {objectToValue(c), doubleToValue(core, time)};
    return c->construct(1, argv);
  }
  // The text of error 2007 with the parameter's name put in; a test fails if a class reports the
  // null under another name.
  std::string typeError(const char* parameter) {
    return std::string("TypeError: Error #2007: Parameter ") + parameter + " must be non-null.";
  }
};

TEST_F(GlobalizationClassesTest, LocaleIdentifiers) {
  inPlayer(world.player(), [&] {
    EXPECT_EQ(text(get(cls(kClass_LocaleID), "DEFAULT")), "i-default");
    struct Row {
      const char* id;
      const char* name;
      const char* language;
      const char* script;
      const char* region;
      const char* scriptStatus;
      bool rightToLeft;
    } rows[] = {{"EN_us", "en-US", "en", "Latn", "US", "usingFallbackWarning", false},
                {"zh_hant_tw", "zh-Hant-TW", "zh", "Hant", "TW", "noError", false},
                {"az-IR", "az-IR", "az", "Arab", "IR", "usingFallbackWarning", true},
                {"mn-Mong", "mn-Mong", "mn", "Mong", "CN", "noError", false},
                // The digit token ends the parse and the whole text becomes the language; the region read before
                // stays where it was, in the text now lowercased.
                {"de-DE-1901", "de-de-1901", "de-de-1901", "", "de", "usingFallbackWarning", false},
                {"ar", "ar", "ar", "Arab", "SA", "usingFallbackWarning", true}};
    // The calls in a row depend on their order, because getRegion and isRightToLeft replace the
    // status that getScript left.
    for (const Row& r : rows) {
      ScriptValue id = make(kClass_LocaleID, {s(r.id)});
      // Even an identifier that fits no rule is constructed without an error; what was made of it
      // shows in its parts.
      EXPECT_EQ(status(id), "noError") << r.id;
      EXPECT_EQ(text(get(id, "name")), r.name) << r.id;
      EXPECT_EQ(text(call(id, "getLanguage")), r.language) << r.id;
      EXPECT_EQ(text(call(id, "getScript")), r.script) << r.id;
      // Tells a script written in the identifier from one filled in: zh_hant_tw names Hant and
      // gets noError, while EN_us names none, gets Latn from the fallback and a warning.
      EXPECT_EQ(status(id), r.scriptStatus) << r.id;
      EXPECT_EQ(text(call(id, "getRegion")), r.region) << r.id;
      EXPECT_EQ(call(id, "isRightToLeft"), r.rightToLeft ? kTrueValue : kFalseValue) << r.id;
      EXPECT_EQ(status(id), "noError") << r.id;  // the direction never reports the fallback
    }
    ScriptValue keyed = make(kClass_LocaleID, {s("de@Collation=Phonebook,calendar=islamic-civil")});
    // The key is lowercased and the comma between the pairs becomes a semicolon, but the value
    // keeps its capital.
    EXPECT_EQ(text(get(keyed, "name")), "de@collation=Phonebook;calendar=islamic-civil");
    ScriptValue keys = call(keyed, "getKeysAndValues");
    // The object's properties carry the lowercased keys, so Collation is found under collation.
    EXPECT_EQ(text(get(keys, "collation")), "Phonebook");
    EXPECT_EQ(text(get(keys, "calendar")), "islamic-civil");
    ScriptValue variant = make(kClass_LocaleID, {s("en-US-abcde-fghij")});
    // Both variant parts are uppercased and come back as one text joined by a hyphen.
    EXPECT_EQ(text(call(variant, "getVariant")), "ABCDE-FGHIJ");
    // An identifier of 200 bytes or more has no text at all.
    ScriptValue longId = make(kClass_LocaleID, {s(std::string(200, 'a').c_str())});
    EXPECT_EQ(text(get(longId, "name")), "");
    EXPECT_EQ(thrown([&] { make(kClass_LocaleID, {kNullValue}); }, Form::NameAndMessage), typeError("name"));
    EXPECT_EQ(text(get(cls(kClass_LastOperationStatus), "USING_DEFAULT_WARNING")), "usingDefaultWarning");
    EXPECT_EQ(text(get(cls(kClass_LastOperationStatus), "PLATFORM_API_FAILED")), "platformAPIFailed");
    // The constant is the code point of the digit zero. This one lies above 0xFFFF, so it does not
    // fit in a single UTF-16 unit.
    EXPECT_EQ(number(get(cls(kClass_NationalDigitsType), "OSMANYA")), 0x104A0);
    EXPECT_EQ(text(get(cls(kClass_CollatorMode), "MATCHING")), "matching");
    EXPECT_EQ(text(get(cls(kClass_DateTimeNameStyle), "LONG_ABBREVIATION")), "longAbbreviation");
  });
}

TEST_F(GlobalizationClassesTest, PreferredLocales) {
  inPlayer(world.player(), [&] {
    ScriptValue localeId = cls(kClass_LocaleID);
    // The result follows the order of the wanted list but holds entries of the available list, in
    // their own spelling: fr-CA picks fr-FR, then en picks en_US. Nobody wants de, so it is left
    // out.
    ScriptValue got = call(localeId, "determinePreferredLocales",
                           {stringVector({"fr-CA", "en"}), stringVector({"en_US", "fr-FR", "de"})});
    EXPECT_EQ(strings(got), (std::vector<std::string>{"fr-FR", "en_US"}));
    EXPECT_TRUE(strings(call(localeId, "determinePreferredLocales", {stringVector({}), stringVector({"en"})})).empty());
    EXPECT_EQ(thrown([&] { call(localeId, "determinePreferredLocales", {kNullValue, stringVector({})}); },
                     Form::NameAndMessage),
              typeError("want"));
    // The third argument may be left out, as above, but an explicit null is refused like the other
    // two.
    EXPECT_EQ(thrown([&] { call(localeId, "determinePreferredLocales", {stringVector({}), stringVector({}), kNullValue}); },
                     Form::NameAndMessage),
              typeError("keyword"));
  });
}

TEST_F(GlobalizationClassesTest, CollatorAndStringTools) {
  inPlayer(world.player(), [&] {
    ScriptValue c = make(kClass_Collator, {s("en-US")});
    EXPECT_EQ(status(c), "noError");
    EXPECT_EQ(text(get(c, "actualLocaleIDName")), "en-US");
    // An empty string sorts before any text, on either side of the call.
    EXPECT_EQ(number(call(c, "compare", {s(""), s("a")})), -1);
    EXPECT_EQ(number(call(c, "compare", {s("b"), s("")})), 1);
    // Letter order comes before case here. By character code B (0x42) would precede a (0x61) and
    // the result would be 1.
    EXPECT_EQ(number(call(c, "compare", {s("a"), s("B")})), -1);
    EXPECT_EQ(call(c, "equals", {s("a"), s("A")}), kFalseValue);
    set(c, "ignoreCase", kTrueValue);
    EXPECT_EQ(call(c, "equals", {s("a"), s("A")}), kTrueValue);
    set(c, "ignoreKanaType", kTrueValue);
    // The flag reads back as set although the status says the option is unsupported, so the getter
    // alone does not tell whether it has an effect.
    EXPECT_EQ(get(c, "ignoreKanaType"), kTrueValue);
    EXPECT_EQ(status(c), "unsupportedError");
    set(c, "numericComparison", kTrueValue);
    // The next successful setter replaces the unsupported status.
    EXPECT_EQ(status(c), "noError");
    // With numeric comparison 10 is greater than 9; character by character the 1 would sort before
    // the 9 and give -1.
    EXPECT_EQ(number(call(c, "compare", {s("item 10"), s("item 9")})), 1);
    ScriptValue matching = make(kClass_Collator, {s("i-default"), s("matching")});
    EXPECT_EQ(status(matching), "noError");
    EXPECT_EQ(get(matching, "ignoreDiacritics"), kTrueValue);
    // Needs accents and case both ignored, which the matching mode turns on from the start without
    // any setter being called.
    EXPECT_EQ(call(matching, "equals", {u("\u00E9t\u00E9"), s("ETE")}), kTrueValue);
    // An unknown mode name throws, unlike an unsupported option, which is only reported in the
    // status.
    EXPECT_EQ(thrown([&] { make(kClass_Collator, {s("en"), s("sorted")}); }, Form::NameAndMessage),
              "ArgumentError: Error #1508: The value specified for argument initialMode is invalid.");
    EXPECT_EQ(thrown([&] { call(c, "compare", {s("a"), kNullValue}); }, Form::NameAndMessage), typeError("string2"));
    EXPECT_EQ(thrown([&] { make(kClass_Collator, {kNullValue}); }, Form::NameAndMessage),
              typeError("requestedLocaleIDName"));

    ScriptValue german = make(kClass_StringTools, {s("de-DE")});
    // The sharp s becomes two letters, so six characters turn into seven: a result can be longer
    // than its input.
    EXPECT_EQ(text(call(german, "toUpperCase", {u("stra\u00DFe")})), "STRASSE");
    ScriptValue turkish = make(kClass_StringTools, {s("tr-TR")});
    EXPECT_EQ(text(call(turkish, "toUpperCase", {s("i")})), "\u0130");
    EXPECT_EQ(text(call(turkish, "toLowerCase", {s("I")})), "\u0131");
    EXPECT_EQ(text(call(turkish, "toUpperCase", {s("")})), "");
    EXPECT_EQ(status(turkish), "noError");
    ScriptValue unknown = make(kClass_StringTools, {s("xx")});
    // No data exists for xx, so the default locale does the work. The requested name is still kept
    // as given, and the status is what tells the caller.
    EXPECT_EQ(status(unknown), "usingDefaultWarning");
    EXPECT_EQ(text(get(unknown, "requestedLocaleIDName")), "xx");
    EXPECT_EQ(thrown([&] { call(german, "toLowerCase", {kNullValue}); }, Form::NameAndMessage), typeError("s"));
    std::vector<std::string> names = strings(call(cls(kClass_Collator), "getAvailableLocaleIDNames"));
    EXPECT_NE(std::find(names.begin(), names.end(), "de-DE"), names.end());
  });
}

TEST_F(GlobalizationClassesTest, NumbersOfTwentyLocalesReadBack) {
  inPlayer(world.player(), [&] {
    for (const char* locale : kTwentyLocales) {
      ScriptValue f = make(kClass_NumberFormatter, {s(locale)});
      EXPECT_EQ(status(f), "noError") << locale;
      EXPECT_EQ(text(get(f, "actualLocaleIDName")), locale);
      // These values are exact in binary, so the parsed number can be compared with plain
      // equality. The seven-digit one needs more than one group separator.
      for (double v : {-1234.5, 1234567.25, 0.5}) {
        ScriptValue shown = call(f, "formatNumber", {doubleToValue(core, v)});
        // The text may use the locale's own digits, separators and sign, and the same formatter
        // has to read them back without loss.
        EXPECT_EQ(number(call(f, "parseNumber", {shown})), v) << locale << " " << text(shown);
        EXPECT_EQ(status(f), "noError") << locale << " " << text(shown);
        // parse finds a number inside other text. The start index is 1, just past the opening
        // parenthesis, for the negative value too, and the added parentheses do not change the
        // sign.
        ScriptValue found = call(f, "parse", {u("(" + text(shown) + ")")});
        EXPECT_EQ(number(get(found, "value")), v) << locale;
        EXPECT_EQ(number(get(found, "startIndex")), 1) << locale;
      }
      ScriptValue c = make(kClass_CurrencyFormatter, {s(locale)});
      EXPECT_EQ(status(c), "noError") << locale;
      // Asked for its own currency code straight after construction, the formatter answers that
      // its symbol is unambiguous.
      EXPECT_EQ(call(c, "formattingWithCurrencySymbolIsSafe", {get(c, "currencyISOCode")}), kTrueValue);
      // The platform's own currency layout of Arabic (the symbol after the number, a sign mark before the sign)
      // is no row of the format table: parsing it is refused.
      bool readsBack = std::string(locale) != "ar-EG";
      // Turns the currency's digit count into the rounding step below. With 2 digits the scale is
      // 100 and 99.25 stays 99.25; with 0 digits it is 1, so 99.25 becomes 99 and -1234.5 becomes
      // -1234.
      double scale = std::pow(10.0, number(get(c, "fractionalDigits")));
      for (double amountShown : {-1234.5, 99.25}) {
        // The second argument asks for the currency symbol; without it the ISO code is written.
        ScriptValue shown = call(c, "format", {doubleToValue(core, amountShown), kTrueValue});
        // As many fraction digits as the currency shows, rounded half to even as the platform does.
        double v = std::nearbyint(amountShown * scale) / scale;
        ScriptValue amount = call(c, "parse", {shown});
        if (readsBack) {
          EXPECT_EQ(number(get(amount, "value")), v) << locale << " " << text(shown);
          // The stretch between the affix's signs and spaces, marks included (Persian's left-to-right mark
          // before the symbol is no embedding control, so it stays).
          EXPECT_NE(text(get(amount, "currencyString")).find(text(get(c, "currencySymbol"))), std::string::npos)
              << locale;
        } else {
          // A refused parse gives NaN, which equals nothing, itself included, so it has to be
          // tested with isnan.
          EXPECT_TRUE(std::isnan(number(get(amount, "value")))) << locale << " " << text(shown);
          EXPECT_EQ(status(c), "parseError") << locale;
        }
      }
    }
  });
}

// The first formatter collects settings as the test goes on, so each expected text depends on all
// the setters before it. Parsing uses a fresh formatter with the locale's own settings.
TEST_F(GlobalizationClassesTest, NumberFormatterMembers) {
  inPlayer(world.player(), [&] {
    ScriptValue f = make(kClass_NumberFormatter, {s("en-US")});
    EXPECT_EQ(text(call(f, "formatNumber", {doubleToValue(core, 1234.5)})), "1,234.5");
    set(f, "fractionalDigits", intToValue(2));
    set(f, "trailingZeros", kTrueValue);
    // The extra zero needs both setters: two fraction digits, and trailing zeros kept.
    EXPECT_EQ(text(call(f, "formatNumber", {doubleToValue(core, 1234.5)})), "1,234.50");
    set(f, "negativeNumberFormat", intToValue(5));
    // A value outside the accepted formats is reported in the status and does not throw.
    EXPECT_EQ(status(f), "invalidAttrValue");
    set(f, "negativeNumberFormat", intToValue(0));
    // Format 0 puts a negative number in parentheses. Integers get the fraction digits too, so -5
    // is shown as (5.00).
    EXPECT_EQ(text(call(f, "formatInt", {intToValue(-5)})), "(5.00)");
    // The largest unsigned 32-bit value; it does not fit a signed int, so it is passed as a
    // double.
    EXPECT_EQ(text(call(f, "formatUint", {doubleToValue(core, 4294967295.0)})), "4,294,967,295.00");
    set(f, "digitsType", get(cls(kClass_NationalDigitsType), "ARABIC_INDIC"));
    // Only the digits change script: 1 and 2 become U+0661 and U+0662, while the point set up for
    // en-US stays.
    EXPECT_EQ(text(call(f, "formatInt", {intToValue(12)})), "\u0661\u0662.\u0660\u0660");
    set(f, "groupingPattern", s("3;"));
    // Nothing follows the semicolon, so the pattern is refused, and again only through the status.
    EXPECT_EQ(status(f), "illegalArgumentError");
    EXPECT_EQ(thrown([&] { set(f, "decimalSeparator", kNullValue); }, Form::NameAndMessage), typeError("value"));
    // A NaN keeps the previous status.
    EXPECT_EQ(text(call(f, "formatNumber", {doubleToValue(core, NAN)})), "NaN");
    // Still the status of the refused grouping pattern: neither the null that threw nor the NaN
    // replaced it.
    EXPECT_EQ(status(f), "illegalArgumentError");

    ScriptValue g = make(kClass_NumberFormatter, {s("en-US")});
    ScriptValue found = call(g, "parse", {s("abc 1,234.5 def")});
    EXPECT_EQ(number(get(found, "value")), 1234.5);
    // Counted from zero, the number begins at index 4, after three letters and a space. Its seven
    // characters end at 11, so the end index is one past the last digit.
    EXPECT_EQ(number(get(found, "startIndex")), 4);
    EXPECT_EQ(number(get(found, "endIndex")), 11);
    // Unlike parse, parseNumber takes the whole string as the number. Spaces around it are
    // allowed, as the later check shows, but words are not.
    EXPECT_TRUE(std::isnan(number(call(g, "parseNumber", {s("abc 1,234.5 def")}))));
    EXPECT_EQ(status(g), "parseError");
    EXPECT_EQ(number(call(g, "parseNumber", {s(" 1,234.5 ")})), 1234.5);
    ScriptValue none = call(g, "parse", {s("none")});
    EXPECT_TRUE(std::isnan(number(get(none, "value"))));
    // When nothing is found the index is the largest 32-bit signed integer, not -1. A result
    // object made without arguments starts with the same value.
    EXPECT_EQ(number(get(none, "startIndex")), 2147483647);
    EXPECT_EQ(status(g), "parseError");
    EXPECT_EQ(thrown([&] { call(g, "parse", {kNullValue}); }, Form::NameAndMessage), typeError("parseString"));
    ScriptValue plain = make(kClass_NumberParseResult, {});
    EXPECT_TRUE(std::isnan(number(get(plain, "value"))));
    EXPECT_EQ(number(get(plain, "endIndex")), 2147483647);
    ScriptValue india = make(kClass_NumberFormatter, {s("en-IN")});
    set(india, "negativeNumberFormat", intToValue(0));
    // The format 0 that en-US took above is not available for this locale, so the answer depends
    // on the locale as well as on the number.
    EXPECT_EQ(status(india), "unsupportedError");
    std::vector<std::string> names = strings(call(cls(kClass_NumberFormatter), "getAvailableLocaleIDNames"));
    EXPECT_NE(std::find(names.begin(), names.end(), "en-US"), names.end());
  });
}

// Changes the currency of one formatter step by step, then parses with a second one that still has
// its dollar settings.
TEST_F(GlobalizationClassesTest, CurrencyFormatterMembers) {
  inPlayer(world.player(), [&] {
    ScriptValue c = make(kClass_CurrencyFormatter, {s("en-US")});
    EXPECT_EQ(text(get(c, "currencyISOCode")), "USD");
    EXPECT_EQ(text(get(c, "currencySymbol")), "$");
    // Format 0 writes the symbol directly before the number, as in $12.50.
    EXPECT_EQ(number(get(c, "positiveCurrencyFormat")), 0);
    call(c, "setCurrency", {s("eur"), u("\u20AC")});
    // The code must be in capitals. A refused call changes nothing: the new symbol is not taken
    // either, and the dollar sign stays.
    EXPECT_EQ(status(c), "illegalArgumentError");
    EXPECT_EQ(text(get(c, "currencySymbol")), "$");
    call(c, "setCurrency", {s("EUR"), u("\u20AC")});
    EXPECT_EQ(status(c), "noError");
    // Only the presence of the code is checked, so its place and the space beside it are left
    // open.
    EXPECT_NE(text(call(c, "format", {intToValue(1)})).find("EUR"), std::string::npos);
    EXPECT_EQ(text(call(c, "format", {intToValue(1), kTrueValue})), "\u20AC1.00");
    // Asking for the symbol holds for that one call; the next one without the flag writes the code
    // again.
    EXPECT_NE(text(call(c, "format", {intToValue(1)})).find("EUR"), std::string::npos);
    // The answer concerns the currency now set, so after the switch to EUR the formatter's
    // original USD is no longer a match.
    EXPECT_EQ(call(c, "formattingWithCurrencySymbolIsSafe", {s("USD")}), kFalseValue);
    EXPECT_EQ(call(c, "formattingWithCurrencySymbolIsSafe", {s("EUR")}), kTrueValue);

    ScriptValue us = make(kClass_CurrencyFormatter, {s("en-US")});
    ScriptValue amount = call(us, "parse", {s("$12.50")});
    EXPECT_EQ(number(get(amount, "value")), 12.5);
    EXPECT_EQ(text(get(amount, "currencyString")), "$");
    // The parser expects the formatter's symbol, so an amount with the ISO code behind it is
    // refused although the number itself is readable.
    ScriptValue refused = call(us, "parse", {s("12.50 USD")});
    EXPECT_TRUE(std::isnan(number(get(refused, "value"))));
    EXPECT_EQ(text(get(refused, "currencyString")), "");
    EXPECT_EQ(status(us), "parseError");
    // A refused parse leaves this string empty too, so a caller has to tell failure by the NaN
    // value or the status.
    EXPECT_EQ(text(get(call(us, "parse", {s("12.50")}), "currencyString")), "");
    EXPECT_EQ(thrown([&] { call(us, "parse", {kNullValue}); }, Form::NameAndMessage), typeError("value"));
    EXPECT_EQ(thrown([&] { call(us, "setCurrency", {s("EUR"), kNullValue}); }, Form::NameAndMessage),
              typeError("currencySymbol"));
    EXPECT_EQ(thrown([&] { make(kClass_CurrencyParseResult, {intToValue(1), kNullValue}); }, Form::NameAndMessage),
              typeError("symbol"));
  });
}

// One formatter is taken from styles to a custom pattern and keeps its last good pattern through
// the failures that follow.
TEST_F(GlobalizationClassesTest, DateTimeFormatterMembers) {
  inPlayer(world.player(), [&] {
    // The name custom is known but cannot start a formatter; the failure is thrown as error 2007
    // with this phrase in place of a parameter name.
    EXPECT_EQ(thrown([&] { make(kClass_DateTimeFormatter, {s("en-US"), s("custom"), s("long")}); },
                     Form::NameAndMessage),
              typeError("Constructor Failed"));
    // An unknown style name is a different error from the known but unusable one above.
    EXPECT_EQ(thrown([&] { make(kClass_DateTimeFormatter, {s("en-US"), s("longest")}); }, Form::NameAndMessage),
              "ArgumentError: Error #2008: Parameter DateTimeFormatterStyle must be one of the accepted values.");
    ScriptValue f = make(kClass_DateTimeFormatter, {s("en-US"), s("short"), s("short")});
    EXPECT_EQ(text(call(f, "getDateStyle")), "short");
    // Only the overlong run of E is cut, to four; the rest of the pattern is kept as written.
    call(f, "setDateTimePattern", {s("EEEEEE d.M.yyyy")});
    EXPECT_EQ(status(f), "usingFallbackWarning");
    EXPECT_EQ(text(call(f, "getDateTimePattern")), "EEEE d.M.yyyy");
    EXPECT_EQ(text(call(f, "getDateStyle")), "custom");
    // The time style stays short even though the pattern shows no time at all.
    EXPECT_EQ(text(call(f, "getTimeStyle")), "short");
    // 2021-03-04 05:06:07 UTC.
    EXPECT_EQ(text(call(f, "formatUTC", {date(1614834367000.0)})), "Thursday 4.3.2021");
    call(f, "setDateTimePattern", {s("b")});
    EXPECT_EQ(status(f), "patternSyntaxError");
    EXPECT_EQ(text(call(f, "getDateTimePattern")), "EEEE d.M.yyyy");
    // Lies between the starts of 1600 (-11676096000000) and 1601 (-11644473600000), so it is
    // before the first supported year: empty text and a status, no exception.
    EXPECT_EQ(text(call(f, "formatUTC", {date(-11670000000000.0)})), "");  // the year 1600
    EXPECT_EQ(status(f), "illegalArgumentError");
    EXPECT_EQ(thrown([&] { call(f, "format", {kNullValue}); }, Form::NameAndMessage), typeError("dateTime"));
    EXPECT_EQ(strings(call(f, "getMonthNames", {s("full"), s("format")})).size(), 12u);
    EXPECT_EQ(strings(call(f, "getWeekdayNames")).front(), "Sunday");
    // A bad style and a bad context give the same message, so the text does not say which of the
    // two was wrong.
    EXPECT_EQ(thrown([&] { call(f, "getWeekdayNames", {s("tiny")}); }, Form::NameAndMessage),
              "ArgumentError: Error #2008: Parameter invalid style or context must be one of the accepted values.");
    EXPECT_EQ(thrown([&] { call(f, "getMonthNames", {s("full"), s("other")}); }, Form::NameAndMessage),
              "ArgumentError: Error #2008: Parameter invalid style or context must be one of the accepted values.");
    EXPECT_EQ(number(call(f, "getFirstWeekday")), 0);
    ScriptValue german = make(kClass_DateTimeFormatter, {s("de-DE")});
    EXPECT_EQ(number(call(german, "getFirstWeekday")), 1);
    call(german, "setDateTimeStyles", {s("none"), s("short")});
    // The date part is left out, and the short German time has 24 hours and no seconds: 05:06:07
    // is shown as 05:06.
    EXPECT_EQ(text(call(german, "formatUTC", {date(1614834367000.0)})), "05:06");
    // The calendar keyword reaches the actual locale under its platform name; the requested one keeps it.
    ScriptValue thai = make(kClass_DateTimeFormatter, {s("de@calendar=thai-buddhist")});
    EXPECT_NE(text(get(thai, "actualLocaleIDName")).find("@calendar=buddhist"), std::string::npos);
    EXPECT_EQ(text(get(thai, "requestedLocaleIDName")), "de@calendar=thai-buddhist");
    ScriptValue unknownCalendar = make(kClass_DateTimeFormatter, {s("de@calendar=nonsense")});
    // A calendar the platform does not know is dropped from the actual name altogether, with no
    // keyword part left behind.
    EXPECT_EQ(text(get(unknownCalendar, "actualLocaleIDName")).find('@'), std::string::npos);
  });
}

TEST_F(GlobalizationClassesTest, EveryServiceListsItsLocales) {
  inPlayer(world.player(), [&] {
    // One loop covers all the services, so the class index is printed to show which of them
    // failed.
    for (int32_t index : {kClass_Collator, kClass_StringTools, kClass_NumberFormatter, kClass_CurrencyFormatter,
                          kClass_DateTimeFormatter}) {
      std::vector<std::string> names = strings(call(cls(index), "getAvailableLocaleIDNames"));
      EXPECT_NE(std::find(names.begin(), names.end(), "en-US"), names.end()) << index;
      EXPECT_NE(std::find(names.begin(), names.end(), "zh-Hans-CN"), names.end()) << index;
      // Each name resolves to itself: a formatter made for it reports no fallback.
      ScriptValue made = make(index, {s(names.back().c_str())});
      // Only the last name of each list is tried, which keeps the test short.
      EXPECT_EQ(text(get(made, "actualLocaleIDName")), names.back()) << index;
      EXPECT_EQ(status(made), "noError") << index << " " << names.back();
    }
  });
}

}  // namespace
}  // namespace qz
