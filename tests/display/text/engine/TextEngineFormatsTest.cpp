// The formats of the text engine as scripts use them, in a test player: their defaults, the codes behind every
// enumerated property, the Number rules, locking, the justifiers and their clones, and tab stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <functional>
#include <limits>
#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "text/fonts/engine/EngineContext.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// A script can pass NaN to any Number property. The setters differ in what they make of it: some
// map it to 0, others keep it, and the tests below fix which does which.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixture shared by the plain tests and, through inheritance, by the two parameterised suites
// below. Its helpers turn script values into C++ ones, so that the expectations compare plain
// numbers, booleans and strings.
class TextEngineFormatsTest : public test::ApiMessagesTest {
 protected:
  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
  ScriptValue n(double d) { return doubleToValue(core, d); }
  double number(ScriptValue v) { return valueToNumber(v); }
  bool truth(ScriptValue v) { return valueToBoolean(v); }
};

// Reads a format made without arguments. The format itself is free to change, while the font
// description it brings along is already locked.
TEST_F(TextEngineFormatsTest, AnElementFormatStartsFromItsDefaultsWithALockedDefaultFont) {
  inPlayer(world.player(), [&] {
    ScriptValue f = make(kClass_ElementFormat);
    EXPECT_EQ(number(get(f, "fontSize")), 12);
    EXPECT_EQ(number(get(f, "color")), 0);
    EXPECT_EQ(number(get(f, "alpha")), 1);
    // The first entry is spelled as a std::pair because the list's element type is deduced from
    // it; the braced entries after it have no type of their own. Another default can be added as a
    // plain braced pair.
    for (auto [name, value] : {std::pair{"textRotation", "auto"}, {"dominantBaseline", "roman"},
                               {"alignmentBaseline", "useDominantBaseline"}, {"kerning", "on"}, {"locale", "en"},
                               {"breakOpportunity", "auto"}, {"digitCase", "default"}, {"digitWidth", "default"},
                               {"ligatureLevel", "common"}, {"typographicCase", "default"}}) {
      EXPECT_EQ(text(get(f, name)), value) << name;
    }
    EXPECT_FALSE(truth(get(f, "locked")));
    ScriptValue fd = get(f, "fontDescription");
    for (auto [name, value] : {std::pair{"fontName", "_serif"}, {"fontWeight", "normal"}, {"fontPosture", "normal"},
                               {"fontLookup", "device"}, {"renderingMode", "cff"}, {"cffHinting", "horizontalStem"}}) {
      EXPECT_EQ(text(get(fd, name)), value) << name;
    }
    EXPECT_TRUE(truth(get(fd, "locked")));
    // The lock is checked on the description itself, even though the format that owns it is
    // unlocked. To change the font, a script has to assign another description.
    EXPECT_EQ(illegal([&] { set(fd, "fontName", s("Sans")); }),
              "Error #2185: The FontDescription object is locked and cannot be modified.");
    EXPECT_EQ(text(get(fd, "fontName")), "_serif");
  });
}

// One enumerated property: a value it takes, a value it refuses, and the object it belongs to.
struct EnumRow {
  // Becomes the last part of the test's name, so it has to be unique among the rows and made of
  // letters, digits and underscores.
  const char* name;
  // Index of the API class, which is created without arguments; the property's value before the
  // test is therefore the class default.
  int32_t cls;
  // Used both for reading and writing the property and for building the expected messages, which
  // quote the parameter by this name.
  const char* property;
  const char* accepted;
  // Mostly near misses: another case, a trailing space, or a word that belongs to a neighbouring
  // property.
  const char* refused;
};

// Joins the format fixture with one EnumRow per run, so a new enumerated property is covered by
// adding a row and no code.
class TextEngineEnumTest : public TextEngineFormatsTest, public ::testing::WithParamInterface<EnumRow> {};

// The order matters: both refusals come first and the old value is read back after them, before
// the accepted value overwrites it.
TEST_P(TextEngineEnumTest, TakesItsValuesAndRefusesNullAndOthersLeavingTheOldValue) {
  inPlayer(world.player(), [&] {
    const EnumRow& r = GetParam();
    ScriptValue o = make(r.cls);
    // Taken before the first refused set, as the value both refusals must leave in place.
    std::string before = text(get(o, r.property));
    EXPECT_EQ(thrown([&] { set(o, r.property, s(r.refused)); }, Form::NameAndMessage),
              std::string("ArgumentError: Error #2008: Parameter ") + r.property + " must be one of the accepted values.");
    // Null is told apart from a wrong string: it gives a TypeError with its own number, where a
    // wrong string gives an ArgumentError.
    EXPECT_EQ(thrown([&] { set(o, r.property, kNullValue); }, Form::NameAndMessage),
              std::string("TypeError: Error #2007: Parameter ") + r.property + " must be non-null.");
    EXPECT_EQ(text(get(o, r.property)), before);
    set(o, r.property, s(r.accepted));
    // For rows whose accepted value is also the default, such as "auto" for a format's
    // textRotation, this shows that the setter takes the value without refusing it.
    EXPECT_EQ(text(get(o, r.property)), r.accepted);
  });
}

// Matching is exact: "ROTATE270" and "auto " are refused for their case and their trailing space.
// digitCase and digitWidth each refuse the other's word, "tabular" and "oldStyle", which shows
// that every property has a list of its own. The lambda at the end names each run after its row.
INSTANTIATE_TEST_SUITE_P(
    Rows, TextEngineEnumTest,
    ::testing::Values(
        EnumRow{"ligatureExotic", kClass_ElementFormat, "ligatureLevel", "exotic", "Exotic"},
        EnumRow{"ligatureNone", kClass_ElementFormat, "ligatureLevel", "none", "all"},
        // The dominant baseline cannot defer to itself; the alignment baseline can.
        EnumRow{"dominantBaseline", kClass_ElementFormat, "dominantBaseline", "ideographicCenter",
                "useDominantBaseline"},
        EnumRow{"alignmentBaseline", kClass_ElementFormat, "alignmentBaseline", "useDominantBaseline", "middle"},
        EnumRow{"formatRotationAuto", kClass_ElementFormat, "textRotation", "auto", "rotate45"},
        EnumRow{"formatRotation270", kClass_ElementFormat, "textRotation", "rotate270", "ROTATE270"},
        EnumRow{"kerning", kClass_ElementFormat, "kerning", "off", "none"},
        EnumRow{"breakOpportunity", kClass_ElementFormat, "breakOpportunity", "all", "auto "},
        EnumRow{"digitCase", kClass_ElementFormat, "digitCase", "oldStyle", "tabular"},
        EnumRow{"digitWidth", kClass_ElementFormat, "digitWidth", "tabular", "oldStyle"},
        EnumRow{"typographicCase", kClass_ElementFormat, "typographicCase", "capsAndSmallCaps", "smallcaps"},
        EnumRow{"fontWeight", kClass_FontDescription, "fontWeight", "bold", "700"},
        EnumRow{"fontPosture", kClass_FontDescription, "fontPosture", "italic", "oblique"},
        EnumRow{"fontLookup", kClass_FontDescription, "fontLookup", "embeddedCFF", "embedded"},
        EnumRow{"renderingMode", kClass_FontDescription, "renderingMode", "normal", "CFF"},
        EnumRow{"cffHinting", kClass_FontDescription, "cffHinting", "none", "vertical"},
        EnumRow{"tabAlignment", kClass_TabStop, "alignment", "decimal", "left"},
        EnumRow{"spaceLines", kClass_SpaceJustifier, "lineJustification", "allButMandatoryBreak", "all"},
        EnumRow{"eastAsianStyle", kClass_EastAsianJustifier, "justificationStyle", "prioritizeLeastAdjustment",
                "pushIn"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three policies live side by side in one class: alpha is clamped to 0 to 1, fontSize refuses
// negatives, and baselineShift stores what it is given, NaN included. A change to one setter
// should not be copied to the others.
TEST_F(TextEngineFormatsTest, NumberPropertiesClampMapNaNOrRefuseNegativeSizes) {
  inPlayer(world.player(), [&] {
    ScriptValue f = make(kClass_ElementFormat);
    set(f, "alpha", n(2));
    // A value above the range is pulled to its upper end and not refused: 2 becomes 1, just as -1
    // becomes 0 below.
    EXPECT_EQ(number(get(f, "alpha")), 1);
    set(f, "alpha", n(-1));
    EXPECT_EQ(number(get(f, "alpha")), 0);
    set(f, "alpha", n(0.25));
    set(f, "alpha", n(kNaN));
    // alpha was 0.25 just before, so the 0 read here comes from NaN itself and is not left over
    // from the clamped -1.
    EXPECT_EQ(number(get(f, "alpha")), 0);
    set(f, "fontSize", n(30));
    EXPECT_EQ(thrown([&] { set(f, "fontSize", n(-1)); }, Form::NameAndMessage),
              "ArgumentError: Error #2004: One of the parameters is invalid.");
    // The negative size threw and left the 30 set before it.
    EXPECT_EQ(number(get(f, "fontSize")), 30);
    set(f, "fontSize", n(0));
    // Zero is the lowest size allowed; only below it does the setter throw.
    EXPECT_EQ(number(get(f, "fontSize")), 0);
    set(f, "fontSize", n(kNaN));
    EXPECT_EQ(number(get(f, "fontSize")), 0);
    set(f, "baselineShift", n(kNaN));
    // NaN survives in baselineShift, so code that reads the shift has to be ready for it.
    EXPECT_TRUE(std::isnan(number(get(f, "baselineShift"))));
    set(f, "trackingLeft", n(kNaN));
    set(f, "trackingRight", n(-3.5));
    EXPECT_EQ(number(get(f, "trackingLeft")), 0);
    // Tracking may be negative and is not clamped; the -3.5 comes back as it was set.
    EXPECT_EQ(number(get(f, "trackingRight")), -3.5);
    // The colour keeps its top byte.
    set(f, "color", n(double(0xFF123456u)));
    // 0xFF123456 is 4279383126, more than a signed 32-bit integer holds. It travels as a double
    // and must come back unsigned, not as a negative number.
    EXPECT_EQ(number(get(f, "color")), double(0xFF123456u));
  });
}

// Constructor arguments are applied in order, and the first bad one throws. Whatever the earlier
// ones did to objects of the caller stays done.
TEST_F(TextEngineFormatsTest, ConstructionStopsAtTheFirstRefusedArgument) {
  inPlayer(world.player(), [&] {
    ScriptValue fd = make(kClass_FontDescription, {s("Sans"), s("bold")});
    EXPECT_FALSE(truth(get(fd, "locked")));
    // Without a Form argument thrown answers the message alone, so the expected text has no class
    // name in front.
    EXPECT_EQ(thrown([&] { make(kClass_ElementFormat, {fd, n(-1)}); }),
              "Error #2004: One of the parameters is invalid.");
    // fontDescription was set before fontSize was refused, so the caller's object is locked.
    EXPECT_TRUE(truth(get(fd, "locked")));
    // The name is fine and the weight is not, so the error names fontWeight, the second argument.
    EXPECT_EQ(thrown([&] { make(kClass_FontDescription, {s("Sans"), s("heavy")}); }),
              "Error #2008: Parameter fontWeight must be one of the accepted values.");
    EXPECT_EQ(thrown([&] { make(kClass_FontDescription, {kNullValue}); }),
              "Error #2007: Parameter fontName must be non-null.");
  });
}

// Follows one locked format and its clone. Locking cannot be undone, and clone is the way back to
// an object that can be edited.
TEST_F(TextEngineFormatsTest, ALockStaysAndClonesAreUnlockedAndIndependent) {
  inPlayer(world.player(), [&] {
    ScriptValue fd = make(kClass_FontDescription, {s("Noto Sans, DejaVu Sans"), s("bold"), s("italic")});
    ScriptValue a = make(kClass_ElementFormat, {fd, n(20), n(0xff0000), n(0.5)});
    // One description may serve two formats.
    ScriptValue b = make(kClass_ElementFormat, {fd});
    // fd was locked when the first format took it; a locked description can still be assigned,
    // since assigning does not change it.
    EXPECT_TRUE(isObjectValue(get(b, "fontDescription")));
    set(a, "ligatureLevel", s("exotic"));
    set(a, "locale", s("de-DE"));
    set(a, "locked", kTrueValue);
    const char* locked = "Error #2184: The ElementFormat object is locked and cannot be modified.";
    EXPECT_EQ(illegal([&] { set(a, "locked", kFalseValue); }), locked);
    // Even writing the value it already has is refused: the lock is checked before the new value
    // is looked at.
    EXPECT_EQ(illegal([&] { set(a, "locked", kTrueValue); }), locked);
    EXPECT_EQ(illegal([&] { set(a, "fontSize", n(10)); }), locked);
    // The locked check comes before the null check.
    EXPECT_EQ(illegal([&] { set(a, "kerning", kNullValue); }), locked);
    // The refused size of 10 has not replaced the 20 given to the constructor.
    EXPECT_EQ(number(get(a, "fontSize")), 20);

    ScriptValue c = call(a, "clone");
    // The lock is the one property that is not carried over; the clone starts unlocked although
    // its source is locked.
    EXPECT_FALSE(truth(get(c, "locked")));
    for (const char* p : {"fontSize", "color", "alpha", "baselineShift", "trackingLeft", "trackingRight"})
      EXPECT_EQ(number(get(c, p)), number(get(a, p))) << p;
    // ligatureLevel and locale were moved off their defaults before the lock, so a clone that
    // merely started from the defaults would fail here.
    for (const char* p : {"textRotation", "dominantBaseline", "alignmentBaseline", "kerning", "locale",
                          "breakOpportunity", "digitCase", "digitWidth", "ligatureLevel", "typographicCase"})
      EXPECT_EQ(text(get(c, p)), text(get(a, p))) << p;
    ScriptValue cfd = get(c, "fontDescription");
    // The description is cloned too, so the two formats do not share one; its name and posture are
    // compared next.
    EXPECT_NE(valueObject(cfd), valueObject(fd));
    EXPECT_EQ(text(get(cfd, "fontName")), "Noto Sans, DejaVu Sans");
    EXPECT_EQ(text(get(cfd, "fontPosture")), "italic");
    // The clone's new description is locked by the clone's constructor; the clone itself is free.
    EXPECT_TRUE(truth(get(cfd, "locked")));
    set(c, "fontSize", n(8));
    // The clone was set to 8 and the source still reads 20, so they share no state for the size.
    EXPECT_EQ(number(get(a, "fontSize")), 20);

    ScriptValue fresh = call(make(kClass_FontDescription, {s("Serif")}), "clone");
    // A description cloned by itself stays unlocked, because no format has taken it yet. That is
    // the difference from cfd above, which was locked on being handed to the cloned format.
    EXPECT_FALSE(truth(get(fresh, "locked")));
    EXPECT_EQ(text(get(fresh, "fontName")), "Serif");
  });
}

// getJustifierForLocale: East Asian for the first two letters zh, ja and ko, exactly; space otherwise.
struct LocaleRow {
  // Suffix of the test's name, under the same limits as in the rows for the enumerated properties.
  const char* name;
  // A null pointer stands for a script null; any other value is passed on as a string.
  const char* locale;
  const char* expected;  // the class's qualified name, or the error
};

// One LocaleRow per run on top of the format fixture, whose cls helper gives access to the static
// method and to the classes compared against.
class JustifierForLocaleTest : public TextEngineFormatsTest, public ::testing::WithParamInterface<LocaleRow> {};

// A row expects either a class or an error, and the outcome of the call decides which branch is
// checked. An unexpected error fails as well, since its text cannot equal a class name.
TEST_P(JustifierForLocaleTest, PicksTheJustifierOfTheLanguage) {
  inPlayer(world.player(), [&] {
    const LocaleRow& r = GetParam();
    ScriptValue j = kUndefinedValue;
    // The answer is carried out of the lambda through j, which stays undefined if the call throws.
    // An empty string from thrown means that nothing was thrown.
    std::string error = thrown([&] {
      j = call(cls(kClass_TextJustifier), "getJustifierForLocale", {r.locale ? s(r.locale) : kNullValue});
    });
    if (!error.empty()) {
      EXPECT_EQ(error, r.expected);
      return;
    }
    bool eastAsian = std::string(r.expected) == "EastAsianJustifier";
    // Comparing constructors checks the exact class, so a common base class would not be enough.
    EXPECT_EQ(valueObject(get(j, "constructor")),
              valueObject(cls(eastAsian ? kClass_EastAsianJustifier : kClass_SpaceJustifier)));
    // The whole locale is kept as given, such as "ko_KR" with its underscore, although two letters
    // decide the class.
    EXPECT_EQ(text(get(j, "locale")), r.locale);
    // The two kinds also start with different line justification, which the method leaves at each
    // class's own default.
    EXPECT_EQ(text(get(j, "lineJustification")), eastAsian ? "allButLast" : "unjustified");
    // justificationStyle is read from the East Asian justifier and letterSpacing from the space
    // justifier, so the class has to be known before either is asked for.
    if (eastAsian) EXPECT_EQ(text(get(j, "justificationStyle")), "pushInKinsoku");
    else EXPECT_FALSE(truth(get(j, "letterSpacing")));
  });
}

// "JA-JP" gets the space justifier because the letters are compared with their case. A single
// letter is too short to be a language and throws, and null throws the same error 2004 here,
// whereas the SpaceJustifier constructor answers null with 2007.
INSTANTIATE_TEST_SUITE_P(
    Rows, JustifierForLocaleTest,
    ::testing::Values(LocaleRow{"japaneseRegion", "ja-JP", "EastAsianJustifier"},
                      LocaleRow{"chinese", "zh", "EastAsianJustifier"},
                      LocaleRow{"korean", "ko_KR", "EastAsianJustifier"},
                      LocaleRow{"upperCase", "JA-JP", "SpaceJustifier"},
                      LocaleRow{"english", "en-GB", "SpaceJustifier"},
                      LocaleRow{"oneLetter", "j", "Error #2004: One of the parameters is invalid."},
                      LocaleRow{"null", nullptr, "Error #2004: One of the parameters is invalid."}),
    [](const auto& info) { return std::string(info.param.name); });

// The three spacings must keep the order minimum, optimum, maximum after every single set, so
// moving them all takes the right sequence of calls.
TEST_F(TextEngineFormatsTest, JustifiersKeepTheirSpacingOrderedAndCloneWhole) {
  inPlayer(world.player(), [&] {
    // The arguments themselves are valid, so the error is about the class: only its subclasses can
    // be created.
    EXPECT_EQ(thrown([&] { make(kClass_TextJustifier, {s("en"), s("unjustified")}); }, Form::NameAndMessage),
              "ArgumentError: Error #2012: TextJustifier class cannot be instantiated.");
    EXPECT_EQ(thrown([&] { make(kClass_SpaceJustifier, {s("e")}); }), "Error #2004: One of the parameters is invalid.");
    EXPECT_EQ(thrown([&] { make(kClass_SpaceJustifier, {kNullValue}); }),
              "Error #2007: Parameter locale must be non-null.");

    ScriptValue j = make(kClass_SpaceJustifier, {s("en"), s("allIncludingLast"), kTrueValue});
    EXPECT_EQ(number(get(j, "minimumSpacing")), 0.5);
    EXPECT_EQ(number(get(j, "optimumSpacing")), 1.0);
    EXPECT_EQ(number(get(j, "maximumSpacing")), 1.5);
    const char* invalid = "Error #2004: One of the parameters is invalid.";
    // 1.2 would lie above the optimum of 1.0. The same value is accepted further down, once the
    // optimum has been raised to 1.3.
    EXPECT_EQ(thrown([&] { set(j, "minimumSpacing", n(1.2)); }), invalid);
    // -0.1 keeps the order but is below zero, which is refused separately.
    EXPECT_EQ(thrown([&] { set(j, "minimumSpacing", n(-0.1)); }), invalid);
    // The other side of the order: 0.9 would put the maximum below the optimum of 1.0.
    EXPECT_EQ(thrown([&] { set(j, "maximumSpacing", n(0.9)); }), invalid);
    // The optimum is held by both neighbours; 1.6 is above the maximum of 1.5.
    EXPECT_EQ(thrown([&] { set(j, "optimumSpacing", n(1.6)); }), invalid);
    EXPECT_EQ(number(get(j, "minimumSpacing")), 0.5);
    set(j, "optimumSpacing", n(1.3));
    set(j, "minimumSpacing", n(1.2));
    set(j, "maximumSpacing", n(kNaN));
    EXPECT_EQ(number(get(j, "minimumSpacing")), 1.2);
    // NaN is taken as a maximum and kept, although it cannot be ordered against the optimum.
    EXPECT_TRUE(std::isnan(number(get(j, "maximumSpacing"))));

    // The source now differs from the defaults in all the properties compared below, so each of
    // them has to be copied by clone.
    ScriptValue c = call(j, "clone");
    EXPECT_NE(valueObject(c), valueObject(j));
    EXPECT_EQ(text(get(c, "lineJustification")), "allIncludingLast");
    EXPECT_TRUE(truth(get(c, "letterSpacing")));
    EXPECT_EQ(number(get(c, "minimumSpacing")), 1.2);
    EXPECT_EQ(number(get(c, "optimumSpacing")), 1.3);
    // The NaN maximum gets through the clone too; cloning neither refuses nor replaces it.
    EXPECT_TRUE(std::isnan(number(get(c, "maximumSpacing"))));

    ScriptValue e = make(kClass_EastAsianJustifier);
    EXPECT_EQ(text(get(e, "locale")), "ja");
    set(e, "composeTrailingIdeographicSpaces", kTrueValue);
    set(e, "justificationStyle", s("pushOutOnly"));
    // The subclass's own two properties must survive the clone along with those inherited from the
    // common base.
    ScriptValue ec = call(e, "clone");
    EXPECT_TRUE(truth(get(ec, "composeTrailingIdeographicSpaces")));
    EXPECT_EQ(text(get(ec, "justificationStyle")), "pushOutOnly");
    EXPECT_EQ(text(get(ec, "lineJustification")), "allButLast");
  });
}

// The position takes zero, fractions and NaN and refuses negatives. Here NaN is kept, unlike a
// font size, which turns it into 0.
TEST_F(TextEngineFormatsTest, ATabStopStartsAtZeroAndRefusesNegativePositions) {
  inPlayer(world.player(), [&] {
    ScriptValue t = make(kClass_TabStop);
    EXPECT_EQ(text(get(t, "alignment")), "start");
    EXPECT_EQ(number(get(t, "position")), 0);
    EXPECT_EQ(text(get(t, "decimalAlignmentToken")), "");
    set(t, "position", n(72.5));
    EXPECT_EQ(thrown([&] { set(t, "position", n(-1)); }), "Error #2004: One of the parameters is invalid.");
    // The refused -1 left 72.5 in place.
    EXPECT_EQ(number(get(t, "position")), 72.5);
    set(t, "position", n(kNaN));
    EXPECT_TRUE(std::isnan(number(get(t, "position"))));
    EXPECT_EQ(thrown([&] { set(t, "decimalAlignmentToken", kNullValue); }),
              "Error #2007: Parameter decimalAlignmentToken must be non-null.");
    ScriptValue d = make(kClass_TabStop, {s("decimal"), n(100), s(",")});
    EXPECT_EQ(text(get(d, "decimalAlignmentToken")), ",");
  });
}

// The font's own tables as fontTools reads them: units per em, strikeout, underline, sub- and superscript.
std::map<std::string, double> fontTablesOf(const char* file) {
  // Builds a shell command that runs a short Python program and prints one line of alternating
  // names and values. The path lands inside a Python string within a shell string, so it must
  // contain no quotes.
  std::string command = std::string("/usr/bin/python3 -c \"from fontTools.ttLib import TTFont; f = TTFont('") + file +
                        "'); o = f['OS/2']; p = f['post']; print('upem', f['head'].unitsPerEm, 'strikePos', "
                        "o.yStrikeoutPosition, 'strikeSize', o.yStrikeoutSize, 'underPos', p.underlinePosition, "
                        "'underThick', p.underlineThickness, 'subSize', o.ySubscriptYSize, 'subOff', "
                        "o.ySubscriptYOffset, 'supSize', o.ySuperscriptYSize, 'supOff', o.ySuperscriptYOffset)\"";
  std::map<std::string, double> out;
  FILE* pipe = popen(command.c_str(), "r");
  // No pipe gives an empty map. If the interpreter or the library is missing, the pipe may still
  // open but yields no pairs, so callers have to check the size of the map.
  if (!pipe) return out;
  char buffer[512] = {};
  // One fgets is enough because the program prints a single line, and its nine short pairs fit the
  // buffer. No output becomes an empty string, which the parser below turns into an empty map.
  std::string line = fgets(buffer, sizeof buffer, pipe) ? buffer : "";
  pclose(pipe);
  std::istringstream in(line);
  std::string key;
  // The loop reads a name and a number at a time, so "upem 1000 strikePos 300" gives two entries.
  // It stops at the end of the line or at the first value that is not a number.
  double value = 0;
  while (in >> key >> value) out[key] = value;
  return out;
}

// Checks the metrics against the font file's own tables, read by an independent program, so the
// expected numbers follow the installed font and are not written into the test.
TEST_F(TextEngineFormatsTest, FontMetricsComeFromTheFirstNamedFontThatOpens) {
  // Must be the file the platform opens for the name "DejaVu Sans", since the expected values are
  // read from here and the actual ones through the name.
  const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::map<std::string, double> t = fontTablesOf(file);
  // Stops the test unless all nine values were read. Otherwise t["upem"] would quietly insert a 0
  // and the expectations would divide by it.
  ASSERT_EQ(t.size(), 9u) << "fontTools could not read " << file;
  inPlayer(world.player(), [&] {
    // A name no font has is skipped; the spaces around the next name are not part of it.
    ScriptValue fd = make(kClass_FontDescription, {s("No Such Font At All ,  DejaVu Sans ")});
    ScriptValue m = call(make(kClass_ElementFormat, {fd, n(20)}), "getFontMetrics");
    double size = 20, upem = t["upem"];
    // Font tables count upwards from the baseline and the metrics count downwards, hence the
    // minus. With 500 units in an em of 2000, size 20 would give -20 * 500 / 2000 = -5, a line
    // above the baseline.
    EXPECT_DOUBLE_EQ(number(get(m, "strikethroughOffset")), -size * t["strikePos"] / upem);
    EXPECT_DOUBLE_EQ(number(get(m, "strikethroughThickness")), size * t["strikeSize"] / upem);
    // Underline positions are usually negative in the font, so the same change of sign gives a
    // positive offset, below the baseline.
    EXPECT_DOUBLE_EQ(number(get(m, "underlineOffset")), -size * t["underPos"] / upem);
    EXPECT_DOUBLE_EQ(number(get(m, "underlineThickness")), size * t["underThick"] / upem);
    // Sub- and superscripts are fractions of the em, whatever the size.
    EXPECT_DOUBLE_EQ(number(get(m, "subscriptScale")), t["subSize"] / upem);
    // No minus here: the font stores the subscript offset as a distance downwards already. The
    // superscript offset is stored upwards and is negated.
    EXPECT_DOUBLE_EQ(number(get(m, "subscriptOffset")), t["subOff"] / upem);
    EXPECT_DOUBLE_EQ(number(get(m, "superscriptScale")), t["supSize"] / upem);
    EXPECT_DOUBLE_EQ(number(get(m, "superscriptOffset")), -t["supOff"] / upem);
    ScriptValue box = get(m, "emBox");
    EXPECT_GT(number(get(box, "height")), 0);
    // The same font at half the size: pixel metrics halve, the script scales stay.
    ScriptValue half = call(make(kClass_ElementFormat, {make(kClass_FontDescription, {s("DejaVu Sans")}), n(10)}),
                            "getFontMetrics");
    // This format asks for 10 where the first asked for 20, and it names the font directly, so
    // equal results also show that the skipped name left no trace.
    EXPECT_DOUBLE_EQ(number(get(half, "underlineThickness")) * 2, number(get(m, "underlineThickness")));
    EXPECT_DOUBLE_EQ(number(get(half, "subscriptScale")), number(get(m, "subscriptScale")));
    EXPECT_DOUBLE_EQ(number(get(get(half, "emBox"), "height")) * 2, number(get(box, "height")));
    // No name opens: the built-in font still answers.
    ScriptValue none = call(make(kClass_ElementFormat, {make(kClass_FontDescription, {s(" , ")})}), "getFontMetrics");
    // Both names in " , " are blank once trimmed, so nothing can be opened by name. The metrics
    // must still be real numbers.
    EXPECT_FALSE(std::isnan(number(get(none, "lineGap"))));
  });
  // The process's font context holds the opened fonts until it goes.
  destroyFontEngineContext();
}

// Two static checks with different rules: isDeviceFontCompatible asks the platform's fonts, and
// isFontCompatible asks the embedded ones. They also differ in how they treat a missing name.
TEST_F(TextEngineFormatsTest, DeviceFontsAreThoseThePlatformOpens) {
  inPlayer(world.player(), [&] {
    ScriptValue c = cls(kClass_FontDescription);
    // The name is a ScriptValue so that null can be passed; weight and posture are plain strings.
    auto compatible = [&](ScriptValue name, const char* weight, const char* posture) {
      return valueToBoolean(call(c, "isDeviceFontCompatible", {name, s(weight), s(posture)}));
    };
    EXPECT_TRUE(compatible(s("DejaVu Sans"), "bold", "normal"));
    EXPECT_FALSE(compatible(s("No Such Font At All"), "normal", "normal"));
    EXPECT_EQ(thrown([&] { compatible(kNullValue, "normal", "normal"); }),
              "Error #2007: Parameter fontName must be non-null.");
    // The font exists, so the error comes from the style word: a bad weight or posture throws and
    // does not simply answer false.
    EXPECT_EQ(thrown([&] { compatible(s("DejaVu Sans"), "heavy", "normal"); }),
              "Error #2008: Parameter fontWeight must be one of the accepted values.");
    EXPECT_EQ(thrown([&] { compatible(s("DejaVu Sans"), "normal", "slanted"); }),
              "Error #2008: Parameter fontPosture must be one of the accepted values.");
    // Embedded fonts: an empty name is none, before the style is looked at; a device font is no embedded one.
    auto embedded = [&](ScriptValue name, ScriptValue weight, const char* posture) {
      // Here the weight is a ScriptValue as well, because null has to be tried for it too.
      return valueToBoolean(call(c, "isFontCompatible", {name, weight, s(posture)}));
    };
    // "heavy" and "slanted" would both be refused, but the empty name answers false before they
    // are read.
    EXPECT_FALSE(embedded(s(""), s("heavy"), "slanted"));
    // A null name also answers false, where isDeviceFontCompatible throws for it.
    EXPECT_FALSE(embedded(kNullValue, kNullValue, "normal"));
    // With a real name the style is checked, and the null weight that was ignored a line earlier
    // now throws.
    EXPECT_EQ(thrown([&] { embedded(s("DejaVu Sans"), kNullValue, "normal"); }),
              "Error #2007: Parameter fontWeight must be non-null.");
    EXPECT_EQ(thrown([&] { embedded(s("DejaVu Sans"), s("heavy"), "normal"); }),
              "Error #2008: Parameter fontWeight must be one of the accepted values.");
    // The embedded fonts are the running movie's; with no script of a movie running there are none to ask.
    EXPECT_EQ(thrown([&] { embedded(s("DejaVu Sans"), s("normal"), "normal"); }, Form::NameAndMessage),
              "SecurityError: Error #2000: No active security context.");
    ScriptValue cff = make(kClass_FontDescription, {s("Andika"), s("normal"), s("normal"), s("embeddedCFF")});
    // Creating the description and the format works; it is getFontMetrics that has to look up the
    // embedded font and throws. It does not fall back to a device font.
    EXPECT_EQ(thrown([&] { call(make(kClass_ElementFormat, {cff}), "getFontMetrics"); }, Form::NameAndMessage),
              "SecurityError: Error #2000: No active security context.");
  });
  // Releases the fonts opened by this test, as the previous one does, so that they are not carried
  // over into later tests.
  destroyFontEngineContext();
}

// Ties the constant classes to the setters: a constant whose spelling drifted from the list its
// setter accepts would be refused here.
TEST_F(TextEngineFormatsTest, TheConstantClassesNameTheAcceptedValues) {
  inPlayer(world.player(), [&] {
    // Every constant is a value the matching setter takes back unchanged.
    ScriptValue f = make(kClass_ElementFormat);
    // These are property names on the class object, and each is read through get as a script would
    // read a static constant.
    for (const char* c : {"NONE", "MINIMUM", "COMMON", "UNCOMMON", "EXOTIC"}) {
      set(f, "ligatureLevel", get(cls(kClass_LigatureLevel), c));
      // Compares the property with the constant itself, so the literal value is not repeated here.
      EXPECT_EQ(text(get(f, "ligatureLevel")), text(get(cls(kClass_LigatureLevel), c)));
    }
    // For the baselines and rotations it is enough that the setter takes each constant; nothing is
    // read back. USE_DOMINANT_BASELINE belongs in this list because the property is
    // alignmentBaseline, and dominantBaseline would refuse it.
    for (const char* c : {"ROMAN", "ASCENT", "DESCENT", "IDEOGRAPHIC_TOP", "IDEOGRAPHIC_CENTER", "IDEOGRAPHIC_BOTTOM",
                          "USE_DOMINANT_BASELINE"}) {
      set(f, "alignmentBaseline", get(cls(kClass_TextBaseline), c));
    }
    // AUTO is included because the target is a format; a text element's textRotation would refuse
    // it.
    for (const char* c : {"ROTATE_0", "ROTATE_90", "ROTATE_180", "ROTATE_270", "AUTO"})
      set(f, "textRotation", get(cls(kClass_TextRotation), c));
    // The last three are checked against their literal spelling, since no setter is involved here
    // that could confirm them.
    EXPECT_EQ(text(get(cls(kClass_TextLineValidity), "POSSIBLY_INVALID")), "possiblyInvalid");
    EXPECT_EQ(text(get(cls(kClass_TextLineCreationResult), "INSUFFICIENT_WIDTH")), "insufficientWidth");
    EXPECT_EQ(text(get(cls(kClass_FontLookup), "EMBEDDED_CFF")), "embeddedCFF");
  });
}

}  // namespace
}  // namespace qz
