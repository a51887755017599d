// Lines made by a TextBlock as scripts ask for them: the argument checks of createTextLine and recreateTextLine,
// the list of lines with its ends and links, the validity states and what invalidates them, the errors of
// preparation (a null format, an unpaired surrogate), and what a line answers about its atoms and baselines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "memory/gc/Rooted.h"
#include "memory/heap/PlayerGlobals.h"
#include "display/text/engine/TextBlockObject.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/core/CallFrame.h"
#include "text/fonts/engine/EngineContext.h"
#include "display/events/ApiPlayerTest.h"
#include "display/text/engine/ContentElements.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

class TextLineCreationTestBase : public test::ApiMessagesTest {
 protected:
  ScriptValue n(double d) { return doubleToValue(core, d); }
  ScriptValue i(int32_t v) { return intToValue(v); }
  ScriptValue b(bool v) { return v ? kTrueValue : kFalseValue; }
  double number(ScriptValue v) { return valueToNumber(v); }
  int32_t integer(ScriptValue v) { return valueToInt32(v); }
  ScriptValue format(double size = 16) {
    ScriptValue fd = make(kClass_FontDescription, {s("DejaVu Sans")});
    return make(kClass_ElementFormat, {fd, n(size)});
  }
  ScriptValue textElement(const char16_t* t, ScriptValue f) {
    return make(kClass_TextElement, {stringToValue(core->internUtf16Chars(t)), f});
  }
  ScriptValue textElement(const char* t, ScriptValue f) { return make(kClass_TextElement, {s(t), f}); }
  ScriptValue elements(std::initializer_list<ScriptValue> items) { return test::contentElementVector(top, items); }
  ScriptValue block(ScriptValue content) { return make(kClass_TextBlock, {content}); }
  ScriptValue create(ScriptValue blk, ScriptValue previous = kNullValue, double width = 1000000,
                     bool fitSomething = false) {
    return call(blk, "createTextLine", {previous, n(width), n(0), b(fitSomething)});
  }
  /// Every line of the block at `width`, made one after the other.
  RootedList<ScriptValue> allLines(ScriptValue blk, double width) {
    RootedList<ScriptValue> out;
    ScriptValue previous = kNullValue;
    for (int32_t k = 0; k < 1000; ++k) {
      ScriptValue line = create(blk, previous, width);
      if (isNullValue(line)) break;
      out.push_back(line);
      previous = line;
    }
    return out;
  }
  std::string validity(ScriptValue line) { return text(get(line, "validity")); }
  bool same(ScriptValue a, ScriptValue b) { return valueObject(a) == valueObject(b); }

  const char* kInvalid = "ArgumentError: Error #2004: One of the parameters is invalid.";
  const char* kBounds = "RangeError: Error #2006: The supplied index is out of bounds.";
};

class TextLineCreationTest : public TextLineCreationTestBase {
 protected:
  // Words whose soft hyphens lines may break at.
  static constexpr const char16_t* kHyphenated =
      u"ef\u00ADfi\u00ADcient of\u00ADfi\u00ADces baf\u00ADfling waf\u00ADfle "
      u"suf\u00ADfix\u00ADes stuf\u00ADfi\u00ADness of\u00ADfi\u00ADcial";

  // `line` starts, holds and measures as `want` of a block made straight through.
  void expectLaidOutAs(ScriptValue line, ScriptValue want) {
    EXPECT_EQ(integer(get(line, "textBlockBeginIndex")), integer(get(want, "textBlockBeginIndex")));
    EXPECT_EQ(integer(get(line, "rawTextLength")), integer(get(want, "rawTextLength")));
    EXPECT_NEAR(number(get(line, "textWidth")), number(get(want, "textWidth")), 0.01);
  }
};

TEST_F(TextLineCreationTest, ABlockWithoutContentMakesNoLineAndKeepsItsResult) {
  inPlayer(world.player(), [&] {
    ScriptValue blk = make(kClass_TextBlock);
    // No content: null before any check, even for a negative width or an invalid previous line.
    EXPECT_TRUE(isNullValue(create(blk, kNullValue, -5)));
    EXPECT_TRUE(isNullValue(get(blk, "textLineCreationResult")));
    EXPECT_TRUE(isNullValue(get(blk, "firstLine")));
    EXPECT_EQ(text(call(blk, "dump")), "<?xml version='1.0' encoding='UTF-8'?>\n<block>\n</block>\n");
  });
}

TEST_F(TextLineCreationTest, LinesCoverTheTextInOrderAndTheListLinksThem) {
  inPlayer(world.player(), [&] {
    const char* words = "The quick brown fox jumps over the lazy dog and keeps running far away";
    ScriptValue blk = block(textElement(words, format()));
    RootedList<ScriptValue> lines = allLines(blk, 120);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(text(get(blk, "textLineCreationResult")), "complete");
    EXPECT_TRUE(same(get(blk, "firstLine"), lines.front()));
    EXPECT_TRUE(same(get(blk, "lastLine"), lines.back()));
    EXPECT_TRUE(isNullValue(get(blk, "firstInvalidLine")));
    int32_t next = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
      ScriptValue line = lines[k];
      EXPECT_EQ(validity(line), "valid");
      EXPECT_TRUE(same(get(line, "textBlock"), blk));
      EXPECT_EQ(integer(get(line, "textBlockBeginIndex")), next) << k;
      next += integer(get(line, "rawTextLength"));
      EXPECT_LE(number(get(line, "textWidth")), 120) << k;
      EXPECT_GT(number(get(line, "textWidth")), 0) << k;
      EXPECT_EQ(number(get(line, "specifiedWidth")), 120);
      EXPECT_GT(number(get(line, "ascent")), 0);
      EXPECT_GT(number(get(line, "descent")), 0);
      EXPECT_DOUBLE_EQ(number(get(line, "textHeight")),
                       number(get(line, "ascent")) + number(get(line, "descent")));
      if (k > 0) {
        EXPECT_TRUE(same(get(line, "previousLine"), lines[k - 1]));
      }
      if (k + 1 < lines.size()) {
        EXPECT_TRUE(same(get(line, "nextLine"), lines[k + 1]));
      }
    }
    EXPECT_EQ(next, int32_t(std::string(words).size()));
    EXPECT_TRUE(isNullValue(get(lines.front(), "previousLine")));
    EXPECT_TRUE(isNullValue(get(lines.back(), "nextLine")));
    // After the last line: null, "complete", the ends unchanged.
    EXPECT_TRUE(isNullValue(create(blk, lines.back(), 120)));
    EXPECT_TRUE(same(get(blk, "lastLine"), lines.back()));
    EXPECT_EQ(text(get(blk, "textLineCreationResult")), "complete");
    // Each index finds the line that holds it; the text's length is outside.
    EXPECT_TRUE(same(call(blk, "getTextLineAtCharIndex", {i(0)}), lines.front()));
    EXPECT_TRUE(same(call(blk, "getTextLineAtCharIndex", {i(next - 1)}), lines.back()));
    EXPECT_EQ(thrown([&] { call(blk, "getTextLineAtCharIndex", {i(next)}); }, Form::NameAndMessage), kBounds);
  });
}

TEST_F(TextLineCreationTest, TheWidthAndPreviousLineChecks) {
  inPlayer(world.player(), [&] {
    ScriptValue blk = block(textElement("alpha beta gamma", format()));
    auto refused = [&](std::function<void()> body) { return thrown(body, Form::NameAndMessage); };
    EXPECT_EQ(refused([&] { create(blk, kNullValue, -1); }), kInvalid);
    EXPECT_EQ(refused([&] { create(blk, kNullValue, 1000000.5); }), kInvalid);
    // Width 0 without the exemption: null without composing, the result untouched.
    EXPECT_TRUE(isNullValue(create(blk, kNullValue, 0)));
    EXPECT_TRUE(isNullValue(get(blk, "textLineCreationResult")));
    // With the exemption a negative width passes and something is fitted.
    ScriptValue first = create(blk, kNullValue, -1, true);
    ASSERT_FALSE(isNullValue(first));
    EXPECT_GT(integer(get(first, "rawTextLength")), 0);
    EXPECT_EQ(text(get(blk, "textLineCreationResult")), "emergency");
    ScriptValue wide = create(blk, kNullValue, 1000000);
    ASSERT_FALSE(isNullValue(wide));
    EXPECT_EQ(text(get(blk, "textLineCreationResult")), "success");
    // A previous line of another block, or one that is not valid.
    ScriptValue other = block(textElement("other", format()));
    ScriptValue foreign = create(other);
    EXPECT_EQ(refused([&] { create(blk, foreign); }), kInvalid);
    set(foreign, "validity", s("invalid"));
    EXPECT_EQ(refused([&] { create(other, foreign); }), kInvalid);
    // recreateTextLine: a null line, or the line as its own previous line.
    EXPECT_EQ(refused([&] { call(blk, "recreateTextLine", {kNullValue}); }), kInvalid);
    EXPECT_EQ(refused([&] { call(blk, "recreateTextLine", {wide, wide}); }), kInvalid);
  });
}

TEST_F(TextLineCreationTest, RecreatingWithWidthZeroLeavesAnEmptyInvalidLine) {
  inPlayer(world.player(), [&] {
    ScriptValue blk = block(textElement("alpha beta gamma", format()));
    ScriptValue line = create(blk);
    set(line, "userData", s("mine"));
    EXPECT_TRUE(isNullValue(call(blk, "recreateTextLine", {line, kNullValue, n(0)})));
    EXPECT_EQ(validity(line), "invalid");
    EXPECT_EQ(text(get(blk, "textLineCreationResult")), "insufficientWidth");
    EXPECT_TRUE(isNullValue(get(line, "userData")));
    EXPECT_EQ(integer(get(line, "rawTextLength")), 0);
    EXPECT_EQ(integer(get(line, "atomCount")), 0);
    EXPECT_TRUE(isNullValue(get(blk, "firstLine")));
    // Recreated with a width, the same object is a valid line of the block again, shown as a new line is.
    set(line, "x", n(5));
    set(line, "alpha", n(0.5));
    set(line, "rotation", n(30));
    call(line, "addChild", {make(kClass_Shape)});
    ScriptValue again = call(blk, "recreateTextLine", {line, kNullValue, n(500)});
    EXPECT_TRUE(same(again, line));
    EXPECT_EQ(number(get(line, "x")), 0);
    EXPECT_EQ(number(get(line, "alpha")), 1);
    EXPECT_EQ(number(get(line, "rotation")), 0);
    EXPECT_EQ(integer(get(line, "numChildren")), 0);
    EXPECT_EQ(validity(line), "valid");
    EXPECT_TRUE(same(get(blk, "firstLine"), line));
  });
}

TEST_F(TextLineCreationTest, ValidityChangesAScriptMayMake) {
  inPlayer(world.player(), [&] {
    ScriptValue blk = block(textElement("one two three four five six seven", format()));
    struct Row {
      const char* from;
      const char* to;
      bool allowed;
    };
    const Row rows[] = {
        {"valid", "valid", true},           {"valid", "possiblyInvalid", false}, {"valid", "invalid", true},
        {"valid", "static", true},          {"invalid", "valid", false},         {"invalid", "possiblyInvalid", false},
        {"invalid", "static", true},        {"static", "invalid", false},        {"valid", "bogus", false},
    };
    for (const Row& r : rows) {
      ScriptValue line = create(blk);
      if (std::string(r.from) != "valid") set(line, "validity", s(r.from));
      std::string error = thrown([&] { set(line, "validity", s(r.to)); }, Form::NameAndMessage);
      if (r.allowed) {
        EXPECT_EQ(error, "") << r.from << " -> " << r.to;
        EXPECT_EQ(validity(line), r.to);
      } else {
        EXPECT_EQ(error, "ArgumentError: Error #2008: Parameter validity must be one of the accepted values.")
            << r.from << " -> " << r.to;
        EXPECT_EQ(validity(line), r.from);
      }
    }
    ScriptValue line = create(blk);
    EXPECT_EQ(thrown([&] { set(line, "validity", kNullValue); }, Form::NameAndMessage),
              "TypeError: Error #2007: Parameter validity must be non-null.");
    // A static line leaves its block; the block's first invalid line follows the script's changes.
    set(line, "validity", s("invalid"));
    EXPECT_TRUE(same(get(blk, "firstInvalidLine"), line));
    set(line, "validity", s("static"));
    EXPECT_TRUE(isNullValue(get(line, "textBlock")));
  });
}

TEST_F(TextLineCreationTest, ChangesInvalidateTheLinesThatShowThem) {
  inPlayer(world.player(), [&] {
    ScriptValue first = textElement("alpha beta gamma delta ", format());
    ScriptValue second = textElement("epsilon zeta eta theta iota", format());
    ScriptValue root = make(kClass_GroupElement, {elements({first, second})});
    ScriptValue blk = block(root);
    RootedList<ScriptValue> lines = allLines(blk, 100);
    ASSERT_GE(lines.size(), 4u);
    // A new zero baseline keeps the lines.
    set(blk, "baselineZero", s("ascent"));
    for (ScriptValue l : lines) EXPECT_EQ(validity(l), "valid");
    // A new format for the second element: its lines and the one before them.
    int32_t begin = integer(get(second, "textBlockBeginIndex"));
    ScriptValue holder = call(blk, "getTextLineAtCharIndex", {i(begin)});
    size_t k = 0;
    while (!same(lines[k], holder)) ++k;
    ASSERT_GT(k, 0u);
    set(second, "elementFormat", format(20));
    for (size_t j = 0; j < lines.size(); ++j)
      EXPECT_EQ(validity(lines[j]), j + 1 < k ? "valid" : "invalid") << j;
    EXPECT_TRUE(same(get(blk, "firstInvalidLine"), lines[k - 1]));
    // Boundary queries through an invalid line are refused.
    EXPECT_EQ(illegal([&] { call(blk, "findNextWordBoundary", {i(begin)}); }),
              "Error #2160: The TextLine is INVALID and cannot be used to access the current "
              "state of the TextBlock.");
    // Text added after the end lies in no line, yet the last line no longer ends the text.
    RootedList<ScriptValue> again = allLines(blk, 100);
    ASSERT_GE(again.size(), 2u);
    int32_t length = integer(get(get(second, "text"), "length"));
    call(second, "replaceText", {i(length), i(length), s(" kappa")});
    EXPECT_EQ(validity(again.back()), "invalid");
    EXPECT_EQ(validity(again.front()), again.size() > 2 ? "valid" : "invalid");
    // A negative bidi level is refused; a new content invalidates every line.
    EXPECT_EQ(thrown([&] { set(blk, "bidiLevel", i(-1)); }, Form::NameAndMessage), kInvalid);
    set(blk, "content", textElement("fresh", format()));
    EXPECT_EQ(validity(lines[0]), "invalid");
  });
}

TEST_F(TextLineCreationTest, ReleasingLinesTakesThemOutInEitherOrder) {
  inPlayer(world.player(), [&] {
    ScriptValue blk = block(textElement("one two three four five six seven eight nine ten", format()));
    RootedList<ScriptValue> lines = allLines(blk, 60);
    ASSERT_GE(lines.size(), 4u);
    call(blk, "releaseLines", {lines[2], lines[1]});
    for (size_t k : {size_t(1), size_t(2)}) {
      EXPECT_TRUE(isNullValue(get(lines[k], "textBlock")));
      EXPECT_TRUE(isNullValue(get(lines[k], "nextLine")));
      EXPECT_TRUE(isNullValue(get(lines[k], "previousLine")));
      EXPECT_EQ(validity(lines[k]), "invalid");
    }
    EXPECT_TRUE(same(get(lines[0], "nextLine"), lines[3]));
    EXPECT_TRUE(same(get(lines[3], "previousLine"), lines[0]));
    EXPECT_EQ(validity(lines[0]), "valid");
    EXPECT_EQ(validity(lines[3]), "invalid");
    EXPECT_TRUE(same(get(lines[3], "textBlock"), blk));
    EXPECT_EQ(thrown([&] { call(blk, "releaseLines", {lines[1], lines[1]}); }, Form::NameAndMessage), kInvalid);
    EXPECT_EQ(thrown([&] { call(blk, "releaseLines", {kNullValue, lines[0]}); }, Form::NameAndMessage),
              "TypeError: Error #2007: Parameter firstLine must be non-null.");
    call(blk, "releaseLines", {lines[0], lines.back()});
    EXPECT_TRUE(isNullValue(get(blk, "firstLine")));
    EXPECT_TRUE(isNullValue(get(blk, "lastLine")));
  });
}

TEST_F(TextLineCreationTest, PreparationRefusesNullFormatsAndUnpairedSurrogates) {
  inPlayer(world.player(), [&] {
    // An empty text with a null format is accepted; text with one is refused at the first line.
    ScriptValue empty = make(kClass_TextElement, {s(""), kNullValue});
    ScriptValue bare = make(kClass_TextElement, {s("words"), kNullValue});
    ScriptValue blk = block(make(kClass_GroupElement, {elements({empty, bare})}));
    EXPECT_EQ(illegal([&] { create(blk); }),
              "Error #2175: One or more elements of the content of the TextBlock has a null "
              "ElementFormat.");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    ScriptValue bad = block(textElement(lone, format()));
    EXPECT_EQ(thrown([&] { create(bad); }, Form::NameAndMessage),
              "Error: Error #2192: An unpaired Unicode surrogate was encountered in the input.");
    EXPECT_EQ(thrown([&] { make(kClass_TextLine); }, Form::NameAndMessage),
              "ArgumentError: Error #2012: TextLine class cannot be instantiated.");
  });
}

TEST_F(TextLineCreationTest, ALineMayEndAtASoftHyphenShownAsAHyphen) {
  inPlayer(world.player(), [&] {
    ScriptValue plain = create(block(textElement("abc hyphen-", format())));
    double hyphenated = number(get(plain, "textWidth"));
    const char16_t soft[] = u"abc hyphen\u00ADation";
    ScriptValue blk = block(textElement(soft, format()));
    RootedList<ScriptValue> lines = allLines(blk, hyphenated + 1);
    ASSERT_EQ(lines.size(), 2u);
    // The first line ends after the soft hyphen and is as wide as the text with a hyphen-minus in its place.
    EXPECT_EQ(integer(get(lines[0], "rawTextLength")), 11);
    EXPECT_NEAR(number(get(lines[0], "textWidth")), hyphenated, 0.01);
    EXPECT_EQ(integer(get(lines[1], "textBlockBeginIndex")), 11);
    EXPECT_EQ(integer(get(lines[1], "rawTextLength")), 5);
    // Wide enough for the whole word: no hyphen, one line.
    EXPECT_EQ(allLines(block(textElement(soft, format())), 1000).size(), 1u);
  });
}

// A line made again after an earlier one composes from its start, which takes back the hyphens spliced into the
// paragraph by the lines after it; when it ends where its predecessor did, those lines stay valid, and a line made
// after them starts where it would have without the detour.
TEST_F(TextLineCreationTest, LinesAfterAnEarlierLineMadeAgainStartWhereTheyWould) {
  inPlayer(world.player(), [&] {
    int32_t compared = 0;
    for (double width = 40; width < 200; width += 3) {
      SCOPED_TRACE(width);
      RootedList<ScriptValue> straight = allLines(block(textElement(kHyphenated, format())), width);
      if (straight.size() < 5) continue;
      ScriptValue blk = block(textElement(kHyphenated, format()));
      RootedList<ScriptValue> lines;
      ScriptValue previous = kNullValue;
      for (int32_t k = 0; k < 4; ++k) lines.push_back(previous = create(blk, previous, width));
      ScriptValue again = create(blk, lines[0], width);
      ASSERT_TRUE(same(get(again, "nextLine"), lines[2]));
      ASSERT_EQ(validity(lines[3]), "valid");
      ScriptValue next = create(blk, lines[3], width);
      ASSERT_FALSE(isNullValue(next));
      expectLaidOutAs(next, straight[4]);
      ++compared;
    }
    EXPECT_GT(compared, 0);
  });
}

// The last line a block made may since have been made again by another block: the lines after it there are not
// this block's, and composing them again would compose this block's paragraph with another's item indexes.
TEST_F(TextLineCreationTest, ALastLineTakenByAnotherBlockRecomposesNothingHere) {
  inPlayer(world.player(), [&] {
    int32_t compared = 0;
    for (double width = 40; width < 200; width += 3) {
      SCOPED_TRACE(width);
      RootedList<ScriptValue> straight = allLines(block(textElement(kHyphenated, format())), width);
      if (straight.size() < 4) continue;
      ScriptValue mine = block(textElement(kHyphenated, format()));
      ScriptValue other = block(textElement(u"x suf\u00ADfix\u00ADes waf\u00ADfle of\u00ADfi\u00ADces", format()));
      RootedList<ScriptValue> lines;
      ScriptValue previous = kNullValue;
      for (int32_t k = 0; k < 4; ++k) lines.push_back(previous = create(mine, previous, width));
      // The other block takes the last line and makes lines after it.
      ScriptValue taken = call(other, "recreateTextLine", {lines[3], kNullValue, n(width)});
      ASSERT_TRUE(same(taken, lines[3]));
      ScriptValue after = taken;
      for (int32_t k = 0; k < 3 && !isNullValue(after); ++k) after = create(other, after, width);
      ScriptValue next = create(mine, lines[2], width);
      ASSERT_FALSE(isNullValue(next));
      expectLaidOutAs(next, straight[3]);
      ++compared;
    }
    EXPECT_GT(compared, 0);
  });
}

TEST_F(TextLineCreationTest, AGraphicStandsOnTheBaselineAsAChildOfItsLine) {
  inPlayer(world.player(), [&] {
    ScriptValue shape = make(kClass_Shape);
    ScriptValue graphic = make(kClass_GraphicElement, {shape, n(20), n(30), format()});
    ScriptValue root = make(kClass_GroupElement, {elements({textElement("ab", format()), graphic,
                                                            textElement("cd", format())})});
    ScriptValue line = create(block(root));
    EXPECT_TRUE(valueToBoolean(get(line, "hasGraphicElement")));
    EXPECT_EQ(integer(get(line, "numChildren")), 1);
    ScriptValue holder = get(shape, "parent");
    EXPECT_TRUE(same(get(holder, "parent"), line));
    // The box stands on the baseline after the two letters, 30 px high.
    int32_t atom = integer(call(line, "getAtomIndexAtCharIndex", {i(2)}));
    EXPECT_TRUE(same(call(line, "getAtomGraphic", {i(atom)}), shape));
    EXPECT_TRUE(isNullValue(call(line, "getAtomGraphic", {i(0)})));
    ScriptValue box = call(line, "getAtomBounds", {i(atom)});
    // A display object stands on whole twips.
    EXPECT_NEAR(number(get(holder, "x")), number(get(box, "x")), 0.05);
    EXPECT_NEAR(number(get(box, "width")), 20, 0.01);
    EXPECT_NEAR(number(get(holder, "y")), -30, 0.05);
    EXPECT_NEAR(number(get(line, "totalAscent")), std::max(30.0, number(get(line, "ascent"))), 0.01);
  });
}

// A character the element's font lacks comes from the font engine's fallback fonts. With the settings' switch on,
// such glyphs are drawn in the switch's colour at full alpha; the others keep their format's colour, and with the
// switch off nothing changes.
TEST_F(TextLineCreationTest, TheFallbackSwitchColoursGlyphsOfFallbackFonts) {
  PlayerGlobals* globals = world.player().globals();
  ASSERT_NE(globals, nullptr);
  const auto saved = globals->config;
  auto colours = [&](bool on) {
    globals->config.fteShowFontFallbackEnable = on;
    globals->config.fteShowFontFallbackColor = 0x00C000;
    std::vector<std::string> out;
    inPlayer(world.player(), [&] {
      ScriptValue f = make(kClass_ElementFormat, {make(kClass_FontDescription, {s("DejaVu Sans")}), n(16), i(0x123456),
                                                  n(0.5)});
      // DejaVu Sans has no ideographs: the middle one comes from a fallback font, in a group as well.
      ScriptValue root = make(kClass_GroupElement,
                              {elements({textElement(u"a\u4E2Db", f),
                                         make(kClass_GroupElement, {elements({textElement(u"\u4E2D", f)})})})});
      std::string dump = text(call(create(block(root)), "dump"));
      // The fallback font shows the ideograph whatever the switch.
      EXPECT_NE(dump.find("fontName='Noto Sans CJK TC'"), std::string::npos) << dump;
      EXPECT_EQ(dump.find("gid='0'"), std::string::npos) << dump;
      for (size_t at = dump.find(" color='"); at != std::string::npos; at = dump.find(" color='", at + 1))
        out.push_back(dump.substr(at + 8, 9));
    });
    globals->config = saved;
    return out;
  };
  EXPECT_EQ(colours(false), (std::vector<std::string>{"#7F123456", "#7F123456", "#7F123456", "#7F123456"}));
  EXPECT_EQ(colours(true), (std::vector<std::string>{"#7F123456", "#FF00C000", "#7F123456", "#FF00C000"}));
}

// The engine's own lists name the device's families: with nothing registered, an ideograph in Latin text comes from
// the face standing in for the first of them that has it ("Times New Roman" has none), by the line's locale; a
// Hangul syllable in a Korean line finds one too.
TEST_F(TextLineCreationTest, TheEnginesOwnFallbackListsFindTheInstalledFaces) {
  destroyFontEngineContext();
  inPlayer(world.player(), [&] {
    auto dumpOf = [&](const char16_t* t, const char* locale) {
      ScriptValue f = format();
      set(f, "locale", s(locale));
      return text(call(create(block(textElement(t, f))), "dump"));
    };
    // The root list tries "Times New Roman", then "Heiti TC"; a Chinese line's own list has "Heiti SC" first.
    std::string dump = dumpOf(u"a\u4E2Db", "en");
    EXPECT_EQ(dump.find("gid='0'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("fontName='Noto Sans CJK TC'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("fontName='DejaVu Sans'"), std::string::npos) << dump;
    dump = dumpOf(u"a\u4E2D", "zh_CN");
    EXPECT_NE(dump.find("fontName='Noto Sans CJK SC'"), std::string::npos) << dump;
    dump = dumpOf(u"a\uD55C", "ko");
    EXPECT_EQ(dump.find("gid='0'"), std::string::npos) << dump;
  });
}

// The dump names each graphic by the index among the line's children of its display object's parent (its holder);
// -1 for an element without a graphic, and once the graphic is taken out of its holder.
TEST_F(TextLineCreationTest, TheDumpNamesEachGraphicByItsHoldersChildIndex) {
  inPlayer(world.player(), [&] {
    ScriptValue first = make(kClass_Shape), second = make(kClass_Shape);
    ScriptValue root = make(kClass_GroupElement,
                            {elements({make(kClass_GraphicElement, {first, n(10), n(10), format()}), textElement("ab", format()),
                                       make(kClass_GraphicElement, {kNullValue, n(10), n(10), format()}),
                                       make(kClass_GraphicElement, {second, n(10), n(10), format()})})});
    ScriptValue line = create(block(root));
    ASSERT_EQ(integer(get(line, "numChildren")), 2);
    auto children = [&] {
      std::string dump = text(call(line, "dump"));
      std::vector<int32_t> out;
      for (size_t at = dump.find("<graphic child='"); at != std::string::npos; at = dump.find("<graphic child='", at + 1))
        out.push_back(std::stoi(dump.substr(at + 16)));
      return out;
    };
    const int32_t firstAt = integer(call(line, "getChildIndex", {get(first, "parent")}));
    const int32_t secondAt = integer(call(line, "getChildIndex", {get(second, "parent")}));
    EXPECT_EQ(children(), (std::vector<int32_t>{firstAt, -1, secondAt}));
    EXPECT_NE(firstAt, secondAt);
    // Out of its holder, the graphic has no parent; put on the stage, its parent is no child of the line (the
    // lookup throws).
    call(get(first, "parent"), "removeChild", {first});
    EXPECT_EQ(children(), (std::vector<int32_t>{-1, -1, secondAt}));
    ScriptValue elsewhere = make(kClass_Sprite);
    call(elsewhere, "addChild", {second});
    EXPECT_EQ(children(), (std::vector<int32_t>{-1, -1, -1}));
  });
}

// Content of the current versions keeps the box of a graphic element that has no graphic: the line is as wide as
// with one, and the atom answers no graphic.
TEST_F(TextLineCreationTest, AGraphicElementWithoutAGraphicKeepsItsBox) {
  inPlayer(world.player(), [&] {
    auto line = [&](ScriptValue shape) {
      ScriptValue graphic = make(kClass_GraphicElement, {shape, n(20), n(30), format()});
      return create(block(make(kClass_GroupElement, {elements({textElement("ab", format()), graphic,
                                                                textElement("cd", format())})})));
    };
    ScriptValue shown = line(make(kClass_Shape)), empty = line(kNullValue);
    EXPECT_EQ(integer(get(empty, "atomCount")), 5);
    EXPECT_NEAR(number(get(empty, "textWidth")), number(get(shown, "textWidth")), 0.01);
    EXPECT_TRUE(isNullValue(call(empty, "getAtomGraphic", {i(2)})));
    EXPECT_EQ(integer(get(empty, "numChildren")), 0);
    EXPECT_NEAR(number(get(empty, "totalAscent")), number(get(shown, "totalAscent")), 0.01);
  });
}

// The compatibility behaviours of lines come from the second 32-bit word of
// the calling content's behaviour-flag record, the low half of the player's
// word, which its level chooses: from level 2 a graphic element without a
// graphic keeps its box (bit 2), from level 4 the composer's extra analysis
// pass is asked for (bit 16), and from level 5 a tab that meets the line's
// end still takes one pixel (bit 19).
TEST_F(TextLineCreationTest, LinesFollowTheSecondWordOfTheCallersBehaviourFlags) {
  inPlayer(world.player(), [&] {
    auto asContentOfLevel = [&](int32_t level, const std::function<void()>& body) {
      // Held by the frame, on the stack.
      MovieScriptContext* context = MovieScriptContext::create(core, nullptr, nullptr, core->createBehaviorFlags(level));
      CallFrame frame;
      frame.setCodeContext(context);
      frame.enter(core);
      body();
      frame.exit(core);
    };
    ScriptValue probe = create(block(textElement("abc", format())));
    const double abcWidth = number(get(probe, "textWidth"));
    struct Case {
      int32_t level;
      uint32_t word;
    };
    const Case cases[] = {{1, 0},         {2, 0x3f},       {3, 0x7f},       {4, 0x7ffff},
                          {5, 0x7ffffff}, {9, 0xffffffff}, {37, 0xffffffff}};
    for (const Case& c : cases) {
      SCOPED_TRACE("level " + std::to_string(c.level));
      asContentOfLevel(c.level, [&] {
        ScriptValue empty = make(kClass_GraphicElement, {kNullValue, n(20), n(30), format()});
        ScriptValue withGraphic = block(make(kClass_GroupElement, {elements({textElement("ab", format()), empty,
                                                                             textElement("cd", format())})}));
        ScriptValue line = create(withGraphic);
        auto* native = static_cast<textengine::api::TextBlockObject*>(valueObject(withGraphic));
        EXPECT_EQ(native->behaviourFlags, c.word);
        EXPECT_EQ(native->behaviourBit(), (c.word >> 19 & 1) != 0);
        EXPECT_EQ(integer(get(line, "atomCount")), (c.word & 4) ? 5 : 4) << "the box without a graphic";
        // A line as wide as the text before its tab: the tab meets the line's end. Taking a pixel there, it no
        // longer fits: the line ends before it, and without fitSomething nothing fits.
        const bool tabPixel = (c.word >> 19 & 1) != 0;
        ScriptValue fitted = create(block(textElement("abc\tdef", format())), kNullValue, abcWidth, true);
        EXPECT_EQ(integer(get(fitted, "rawTextLength")), tabPixel ? 3 : 4) << "the tab at the line's end";
        ScriptValue strict = create(block(textElement("abc\tdef", format())), kNullValue, abcWidth, false);
        EXPECT_EQ(isNullValue(strict), tabPixel);
      });
    }
  });
}

// An element turned by its textRotation is one rotated group of the line: sideways, it takes as much of the line
// as its text is tall (its font's ascent and descent), its atoms answer the rotation, and the dump shows it as an
// embedded run; upside down it keeps its width.
TEST_F(TextLineCreationTest, ARotatedElementIsOneGroupAsWideAsItsTextIsTall) {
  inPlayer(world.player(), [&] {
    auto line = [&](const char* rotation) {
      ScriptValue turned = make(kClass_TextElement, {s("ABC"), format(), kNullValue, s(rotation)});
      return create(block(make(kClass_GroupElement, {elements({textElement("xx", format()), turned,
                                                                textElement("yy", format())})})));
    };
    ScriptValue plain = line("rotate0"), sideways = line("rotate90"), upsideDown = line("rotate180");
    ScriptValue ends = create(block(textElement("xxyy", format())));
    double tall = number(get(plain, "ascent")) + number(get(plain, "descent"));
    EXPECT_NEAR(number(get(sideways, "textWidth")), number(get(ends, "textWidth")) + tall, 0.05);
    EXPECT_NEAR(number(get(upsideDown, "textWidth")), number(get(plain, "textWidth")), 0.05);
    EXPECT_EQ(integer(get(sideways, "rawTextLength")), 7);
    EXPECT_EQ(text(call(sideways, "getAtomTextRotation", {call(sideways, "getAtomIndexAtCharIndex", {i(3)})})),
              "rotate90");
    EXPECT_EQ(text(call(sideways, "getAtomTextRotation", {i(0)})), "rotate0");
    EXPECT_NE(text(call(sideways, "dump")).find("<embeddedRun"), std::string::npos);
    EXPECT_EQ(text(call(plain, "dump")).find("<embeddedRun"), std::string::npos);
  });
}

// A graphic element turned by its own textRotation takes the line's room of its turned box: sideways, as much as
// it is tall. Its graphic is turned in that room, standing on the baseline, and the graphic's atom holds its box.
TEST_F(TextLineCreationTest, ARotatedGraphicTakesTheRoomOfItsTurnedBox) {
  inPlayer(world.player(), [&] {
    const double ends = number(get(create(block(textElement("abcd", format()))), "textWidth"));
    const double before = number(get(create(block(textElement("ab", format()))), "textWidth"));
    struct Row {
      const char* rotation;
      double along, tall;  // the box's extent along the line and above the baseline
    };
    for (const Row& row : {Row{"rotate0", 40, 10}, Row{"rotate90", 10, 40}, Row{"rotate180", 40, 10},
                           Row{"rotate270", 10, 40}}) {
      SCOPED_TRACE(row.rotation);
      ScriptValue shape = make(kClass_Shape);
      ScriptValue graphics = get(shape, "graphics");
      call(graphics, "beginFill", {i(0xFF0000)});
      call(graphics, "drawRect", {n(0), n(0), n(40), n(10)});
      ScriptValue graphic =
          make(kClass_GraphicElement, {shape, n(40), n(10), format(), kNullValue, s(row.rotation)});
      ScriptValue line = create(block(make(kClass_GroupElement, {elements({textElement("ab", format()), graphic,
                                                                          textElement("cd", format())})})));
      EXPECT_NEAR(number(get(line, "textWidth")), ends + row.along, 0.05);
      // The shape as the line shows it fills the box: after the two letters, on the baseline.
      ScriptValue shown = call(shape, "getBounds", {line});
      EXPECT_NEAR(number(get(shown, "x")), before, 0.06);
      EXPECT_NEAR(number(get(shown, "width")), row.along, 0.06);
      EXPECT_NEAR(number(get(shown, "y")), -row.tall, 0.06);
      EXPECT_NEAR(number(get(shown, "height")), row.tall, 0.06);
      EXPECT_NEAR(number(get(line, "totalAscent")), std::max(row.tall, number(get(line, "ascent"))), 0.01);
      // The atom of the graphic holds its box; a letter's atom does not.
      ScriptValue box = call(line, "getAtomBounds", {call(line, "getAtomIndexAtCharIndex", {i(2)})});
      EXPECT_NEAR(number(get(box, "x")), before, 0.01);
      EXPECT_NEAR(number(get(box, "width")), row.along, 0.01);
      EXPECT_NEAR(number(get(box, "y")), std::min(-row.tall, -number(get(line, "ascent"))), 0.01);
      ScriptValue letter = call(line, "getAtomBounds", {i(0)});
      EXPECT_NEAR(number(get(letter, "y")), -number(get(line, "ascent")), 0.01);
      EXPECT_EQ(text(call(line, "getAtomTextRotation", {i(2)})), row.rotation);
    }
  });
}

// What preparation writes from the formats, as the dump shows it: a size of 0 is laid out as 12, half alpha is 0x7F
// above the colour, a line of 10 and 20 pixel text takes its baselines from the 20 pixel run, and the character
// where two elements of different groups meet takes its ligature level from their closest common group's format,
// else from the element before it.
TEST_F(TextLineCreationTest, PreparationWritesWhatTheFormatsSay) {
  inPlayer(world.player(), [&] {
    auto dumpOf = [&](ScriptValue content) { return text(call(create(block(content)), "dump")); };
    EXPECT_NE(dumpOf(textElement("a", format(0))).find("pointSize='12.00000000000'"), std::string::npos);
    ScriptValue half = make(kClass_ElementFormat, {make(kClass_FontDescription, {s("DejaVu Sans")}), n(16),
                                                   n(0x123456), n(0.5)});
    EXPECT_NE(dumpOf(textElement("a", half)).find("color='#7F123456'"), std::string::npos);
    ScriptValue mixed = create(block(make(kClass_GroupElement, {elements({textElement("ab", format(10)),
                                                                          textElement("cd", format(20))})})));
    ScriptValue large = create(block(textElement("cd", format(20))));
    EXPECT_NEAR(number(get(mixed, "ascent")), number(get(large, "ascent")), 1e-9);
    EXPECT_NEAR(number(get(mixed, "descent")), number(get(large, "descent")), 1e-9);
    // "f" and "i" in groups of their own, which form a ligature in this font.
    auto glyphsOf = [&](ScriptValue outerFormat) {
      ScriptValue f = make(kClass_GroupElement, {elements({textElement("f", format())})});
      ScriptValue i = make(kClass_GroupElement, {elements({textElement("i", format())})});
      std::string dump = dumpOf(make(kClass_GroupElement, {elements({f, i}), outerFormat}));
      int32_t count = 0;
      for (size_t at = dump.find("<glyph"); at != std::string::npos; at = dump.find("<glyph", at + 1)) ++count;
      return count;
    };
    ScriptValue noLigatures = format();
    set(noLigatures, "ligatureLevel", s("none"));
    EXPECT_EQ(glyphsOf(kNullValue), 1);
    EXPECT_EQ(glyphsOf(noLigatures), 2);
  });
}

// Each line's baselines place its glyphs (y down in the dump): a baseline shift moves its element's glyphs down by
// as much, and a small run aligned on the ideographic centre of a larger one sits higher than on its roman baseline.
TEST_F(TextLineCreationTest, BaselineShiftsAndAlignmentsPlaceTheGlyphs) {
  inPlayer(world.player(), [&] {
    // The y of each glyph in the line's dump, in order.
    auto glyphYs = [&](ScriptValue line) {
      std::string dump = text(call(line, "dump"));
      std::vector<double> ys;
      for (size_t at = dump.find("<glyph"); at != std::string::npos; at = dump.find("<glyph", at + 1)) {
        size_t y = dump.find(" y='", at);
        ys.push_back(std::stod(dump.substr(y + 4)));
      }
      return ys;
    };
    ScriptValue raised = format();
    set(raised, "baselineShift", n(6));
    std::vector<double> ys =
        glyphYs(create(block(make(kClass_GroupElement, {elements({textElement("ab", format()),
                                                                  textElement("cd", raised)})}))));
    ASSERT_EQ(ys.size(), 4u);
    EXPECT_DOUBLE_EQ(ys[0], 0);
    EXPECT_DOUBLE_EQ(ys[1], 0);
    EXPECT_NEAR(ys[2], 6, 0.001);
    EXPECT_NEAR(ys[3], 6, 0.001);
    // Small text on the large text's ideographic centre instead of its roman baseline.
    auto mixed = [&](const char* alignment) {
      ScriptValue small = format(8);
      set(small, "alignmentBaseline", s(alignment));
      return glyphYs(create(block(make(kClass_GroupElement, {elements({textElement("AB", format(32)),
                                                                        textElement("cd", small)})}))));
    };
    std::vector<double> roman = mixed("roman"), centred = mixed("ideographicCenter");
    ASSERT_EQ(roman.size(), 4u);
    ASSERT_EQ(centred.size(), 4u);
    EXPECT_DOUBLE_EQ(roman[2], 0);
    EXPECT_LT(centred[2], roman[2] - 4);
    EXPECT_DOUBLE_EQ(centred[0], roman[0]);
  });
}

// A rotated group is one unbreakable unit: a soft hyphen inside it offers no break, at any width.
TEST_F(TextLineCreationTest, ARotatedGroupIsNeverHyphenated) {
  inPlayer(world.player(), [&] {
    for (double width = 20; width < 200; width += 10) {
      SCOPED_TRACE(width);
      ScriptValue turned = make(kClass_TextElement, {stringToValue(core->internUtf16Chars(u"hy\u00ADphen\u00ADation")),
                                                     format(), kNullValue, s("rotate180")});
      ScriptValue blk = block(make(kClass_GroupElement, {elements({textElement("ab", format()), turned,
                                                                    textElement("cd", format())})}));
      for (ScriptValue line : allLines(blk, width)) {
        int32_t begin = integer(get(line, "textBlockBeginIndex"));
        int32_t end = begin + integer(get(line, "rawTextLength"));
        EXPECT_FALSE(begin > 2 && begin < 15) << begin;
        EXPECT_FALSE(end > 2 && end < 15) << end;
      }
    }
  });
}

// In a line turned a quarter to the right, wide characters of automatic rotation turn back to stand upright;
// narrow ones lie along the line. Unturned lines leave both unturned.
TEST_F(TextLineCreationTest, AutomaticRotationKeepsWideCharactersUprightInTurnedLines) {
  inPlayer(world.player(), [&] {
    ScriptValue cjk = make(kClass_FontDescription, {s("Noto Sans CJK JP")});
    auto rotations = [&](const char* lineRotation) {
      ScriptValue blk = block(textElement(u"\u65E5\u672Cab", make(kClass_ElementFormat, {cjk, n(16)})));
      set(blk, "lineRotation", s(lineRotation));
      ScriptValue line = create(blk);
      std::string out;
      for (int32_t c = 0; c < 4; ++c)
        out += text(call(line, "getAtomTextRotation", {call(line, "getAtomIndexAtCharIndex", {i(c)})})) + " ";
      return out;
    };
    EXPECT_EQ(rotations("rotate90"), "rotate270 rotate270 rotate0 rotate0 ");
    EXPECT_EQ(rotations("rotate0"), "rotate0 rotate0 rotate0 rotate0 ");
  });
}

// The block composes with rules made once from its justifier; a new justifier brings new rules.
TEST_F(TextLineCreationTest, ANewJustifierBringsItsRules) {
  inPlayer(world.player(), [&] {
    ScriptValue blk = block(textElement("The quick brown fox jumps over the lazy dog", format()));
    ScriptValue loose = create(blk, kNullValue, 200);
    EXPECT_LT(number(get(loose, "textWidth")), 199);
    EXPECT_LT(number(get(create(blk, kNullValue, 200), "textWidth")), 199);
    set(blk, "textJustifier", make(kClass_SpaceJustifier, {s("en"), s("allIncludingLast")}));
    EXPECT_EQ(validity(loose), "invalid");
    ScriptValue justified = create(blk, kNullValue, 200);
    EXPECT_NEAR(number(get(justified, "textWidth")), 200, 0.01);
    EXPECT_NEAR(number(get(justified, "unjustifiedTextWidth")), number(get(loose, "textWidth")), 0.01);
  });
}

TEST_F(TextLineCreationTest, AtomsFollowTheVisualOrder) {
  inPlayer(world.player(), [&] {
    // Left to right: one atom a character, edges increasing, centres inside.
    ScriptValue blk = block(textElement("abc", format()));
    ScriptValue line = create(blk);
    ASSERT_EQ(integer(get(line, "atomCount")), 3);
    double previousRight = 0;
    for (int32_t k = 0; k < 3; ++k) {
      ScriptValue r = call(line, "getAtomBounds", {i(k)});
      double x = number(get(r, "x")), w = number(get(r, "width"));
      EXPECT_NEAR(x, previousRight, 1e-9);
      EXPECT_GT(w, 0);
      previousRight = x + w;
      EXPECT_EQ(integer(call(line, "getAtomTextBlockBeginIndex", {i(k)})), k);
      EXPECT_EQ(integer(call(line, "getAtomTextBlockEndIndex", {i(k)})), k + 1);
      EXPECT_EQ(integer(call(line, "getAtomIndexAtCharIndex", {i(k)})), k);
      EXPECT_EQ(integer(call(line, "getAtomBidiLevel", {i(k)})), 0);
      double c = number(call(line, "getAtomCenter", {i(k)}));
      EXPECT_GT(c, x);
      EXPECT_LT(c, x + w);
      EXPECT_EQ(text(call(line, "getAtomTextRotation", {i(k)})), "rotate0");
      EXPECT_NEAR(number(get(r, "y")), -number(get(line, "ascent")), 1e-9);
    }
    EXPECT_NEAR(previousRight, number(get(line, "textWidth")), 0.01);
    EXPECT_EQ(integer(call(line, "getAtomIndexAtCharIndex", {i(3)})), -1);
    EXPECT_EQ(thrown([&] { call(line, "getAtomBounds", {i(3)}); }, Form::NameAndMessage), kBounds);
    EXPECT_EQ(number(call(line, "getBaselinePosition", {s("roman")})), 0);
    EXPECT_NEAR(number(call(line, "getBaselinePosition", {s("ascent")})), -number(get(line, "ascent")), 1e-9);
    EXPECT_EQ(thrown([&] { call(line, "getBaselinePosition", {s("middle")}); }, Form::NameAndMessage),
              "ArgumentError: Error #2008: Parameter baseline must be one of the accepted values.");
    // Right to left (Hebrew): the first atom on the left holds the last letter, at level 1.
    const char16_t hebrew[] = {0x05E9, 0x05DC, 0x05D5, 0x05DD, 0};
    ScriptValue rtl = create(block(textElement(hebrew, format())));
    ASSERT_EQ(integer(get(rtl, "atomCount")), 4);
    EXPECT_EQ(integer(call(rtl, "getAtomTextBlockBeginIndex", {i(0)})), 3);
    EXPECT_EQ(integer(call(rtl, "getAtomTextBlockBeginIndex", {i(3)})), 0);
    EXPECT_EQ(integer(call(rtl, "getAtomBidiLevel", {i(0)})), 1);
    EXPECT_EQ(integer(call(rtl, "getAtomIndexAtCharIndex", {i(0)})), 3);
    // Among left-to-right words, the first Hebrew word stands right of the second.
    const char16_t mixed[] = {u'a', u'b', u' ', 0x05E9, 0x05DC, u' ', 0x05E2, 0x05D5, u' ', u'c', u'd', 0};
    ScriptValue both = create(block(textElement(mixed, format())));
    auto leftOf = [&](int32_t charIndex) {
      ScriptValue r = call(both, "getAtomBounds", {call(both, "getAtomIndexAtCharIndex", {i(charIndex)})});
      return number(get(r, "x"));
    };
    EXPECT_LT(leftOf(0), leftOf(6));
    EXPECT_LT(leftOf(6), leftOf(3));
    EXPECT_LT(leftOf(3), leftOf(9));
    EXPECT_EQ(integer(call(both, "getAtomBidiLevel", {call(both, "getAtomIndexAtCharIndex", {i(3)})})), 1);
    // The refusing setters; their getters still answer.
    EXPECT_EQ(illegal([&] { set(line, "tabIndex", i(3)); }),
              "Error #2181: The TextLine class does not implement this property or method.");
    EXPECT_EQ(thrown([&] { get(line, "tabIndex"); }, Form::NameAndMessage), "");
    call(line, "flushAtomData");
    EXPECT_TRUE(isNullValue(call(line, "getMirrorRegion", {make(kClass_EventDispatcher)})));
  });
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

class TextLineRegionsTest : public TextLineCreationTestBase {};

TEST_F(TextLineRegionsTest, MirroredElementsGetARegionPerPieceChainedAcrossLines) {
  inPlayer(world.player(), [&] {
    ScriptValue mirror = make(kClass_EventDispatcher);
    ScriptValue other = make(kClass_EventDispatcher);
    ScriptValue a = make(kClass_TextElement, {s("left words "), format(), mirror});
    ScriptValue b = make(kClass_TextElement, {s("right words"), format(), mirror});
    ScriptValue plain = make(kClass_TextElement, {s(" plain"), format()});
    ScriptValue blk = block(make(kClass_GroupElement, {elements({a, b, plain})}));
    ScriptValue line = create(blk);
    ScriptValue regions = get(line, "mirrorRegions");
    ASSERT_FALSE(isNullValue(regions));
    ASSERT_EQ(integer(get(regions, "length")), 2);
    ScriptValue first = call(line, "getMirrorRegion", {mirror});
    EXPECT_TRUE(same(get(first, "element"), a));
    EXPECT_TRUE(same(get(first, "mirror"), mirror));
    EXPECT_TRUE(same(get(first, "textLine"), line));
    EXPECT_TRUE(isNullValue(get(first, "previousRegion")));
    EXPECT_TRUE(isNullValue(call(line, "getMirrorRegion", {other})));
    // Side by side: b's region starts where a's ends, each element its own chain.
    ScriptValue second = call(regions, "pop");
    call(regions, "push", {second});
    EXPECT_TRUE(same(get(second, "element"), b));
    ScriptValue ra = get(first, "bounds"), rb = get(second, "bounds");
    EXPECT_NEAR(number(get(ra, "x")) + number(get(ra, "width")), number(get(rb, "x")), 0.1);
    EXPECT_NEAR(number(get(ra, "y")), -number(get(line, "ascent")), 1e-9);
    EXPECT_TRUE(isNullValue(get(second, "previousRegion")));
    // A wrapped element: a region on each line, the second after the first.
    ScriptValue wrapped = make(kClass_TextElement, {s("one two three four five six"), format(), mirror});
    ScriptValue blk2 = block(wrapped);
    RootedList<ScriptValue> lines = allLines(blk2, 60);
    ASSERT_GE(lines.size(), 2u);
    ScriptValue r1 = call(lines[0], "getMirrorRegion", {mirror});
    ScriptValue r2 = call(lines[1], "getMirrorRegion", {mirror});
    EXPECT_TRUE(same(get(r2, "previousRegion"), r1));
    EXPECT_TRUE(same(get(r1, "nextRegion"), r2));
    // A region of an invalid line names no element.
    set(lines[0], "validity", s("invalid"));
    EXPECT_EQ(illegal([&] { get(r1, "element"); }),
              "Error #2160: The TextLine is INVALID and cannot be used to access the current state of the TextBlock.");
  });
}

// Each mirror hears, once, what happens over its region, with the line as target at the target phase; crossing a
// region's edge makes up mouseOver and mouseOut whose related object is the line.
TEST_F(TextLineRegionsTest, MouseEventsOnALineReachTheMirrorsOfTheRegionsUnderThem) {
  inPlayer(world.player(), [&] {
    ScriptValue left = make(kClass_EventDispatcher), right = make(kClass_EventDispatcher);
    ScriptValue a = make(kClass_TextElement, {s("left words "), format(), left});
    ScriptValue c = make(kClass_TextElement, {s("right words"), format(), right});
    ScriptValue line = create(block(make(kClass_GroupElement, {elements({a, c})})));
    std::vector<std::string> log;
    bool stopOnLine = false;
    auto record = [&](const char* who) {
      return listener([&, who](ScriptValue e) {
        std::string entry = std::string(who) + ":" + text(get(e, "type"));
        if (!same(get(e, "target"), line)) entry += " (target not the line)";
        if (integer(get(e, "eventPhase")) != 2) entry += " (phase " + text(get(e, "eventPhase")) + ")";
        std::string type = text(get(e, "type"));
        if (type == "mouseOver" || type == "mouseOut") {
          if (!same(get(e, "relatedObject"), line)) entry += " (related not the line)";
          if (get(e, "bubbles") != kFalseValue) entry += " (bubbles)";
        }
        log.push_back(entry);
        if (stopOnLine && std::string(who) == "line") call(e, "stopImmediatePropagation");
      });
    };
    EXPECT_EQ(call(line, "hasEventListener", {s("click")}), kFalseValue);
    EXPECT_EQ(call(line, "hasEventListener", {s("mouseMove")}), kTrueValue);
    for (const char* type : {"mouseMove", "mouseOver", "mouseOut", "click", "change"}) {
      call(left, "addEventListener", {s(type), record("left")});
      call(right, "addEventListener", {s(type), record("right")});
    }
    call(line, "addEventListener", {s("mouseMove"), record("line")});
    EXPECT_EQ(call(line, "hasEventListener", {s("click")}), kTrueValue);
    auto centre = [&](ScriptValue mirror, const char* axis, const char* extent) {
      ScriptValue r = get(call(line, "getMirrorRegion", {mirror}), "bounds");
      return number(get(r, axis)) + number(get(r, extent)) / 2;
    };
    const double leftX = centre(left, "x", "width"), rightX = centre(right, "x", "width");
    const double y = centre(left, "y", "height");
    auto mouse = [&](const char* type, double x) {
      log.clear();
      call(line, "dispatchEvent", {make(kClass_MouseEvent, {s(type), b(true), b(false), n(x), n(y)})});
      return log;
    };
    using Log = std::vector<std::string>;
    // From outside onto the left region, within it, then across to the right one.
    EXPECT_EQ(mouse("mouseMove", -50), Log({"line:mouseMove"}));
    EXPECT_EQ(mouse("mouseMove", leftX), Log({"line:mouseMove", "left:mouseMove", "left:mouseOver"}));
    EXPECT_EQ(mouse("mouseMove", leftX + 1), Log({"line:mouseMove", "left:mouseMove"}));
    EXPECT_EQ(mouse("mouseMove", rightX),
              Log({"line:mouseMove", "right:mouseMove", "left:mouseOut", "right:mouseOver"}));
    EXPECT_EQ(mouse("click", rightX), Log({"right:click"}));
    EXPECT_EQ(mouse("mouseOver", rightX), Log());
    EXPECT_EQ(mouse("rollOut", rightX), Log({"right:mouseOut"}));
    // Back in: the flags were cleared by the roll-out, so the region is entered again.
    EXPECT_EQ(mouse("mouseMove", rightX), Log({"line:mouseMove", "right:mouseMove", "right:mouseOver"}));
    // A line's own listener that stops the event keeps it from the mirrors.
    stopOnLine = true;
    EXPECT_EQ(mouse("mouseMove", leftX), Log({"line:mouseMove"}));
    stopOnLine = false;
    // Any other event goes to every region's mirror.
    log.clear();
    call(line, "dispatchEvent", {make(kClass_Event, {s("change")})});
    EXPECT_EQ(log, Log({"left:change", "right:change"}));
    // An invalid line mirrors nothing.
    set(line, "validity", s("invalid"));
    EXPECT_EQ(mouse("click", leftX), Log());
  });
}

// A graphic that takes the mouse is the target of what happens over it; bubbling up through the line, the event
// reaches the mirror of the graphic's region, whose bounds are the graphic's box, at the point it has in the line.
// Neither the capture phase nor an event that does not bubble reaches a mirror.
TEST_F(TextLineRegionsTest, EventsOfAnInlineGraphicBubbleToTheMirrorOfItsRegion) {
  inPlayer(world.player(), [&] {
    ScriptValue pictureMirror = make(kClass_EventDispatcher), textMirror = make(kClass_EventDispatcher);
    ScriptValue sprite = make(kClass_Sprite);
    ScriptValue g = get(sprite, "graphics");
    call(g, "beginFill", {i(0xFF0000)});
    call(g, "drawRect", {n(0), n(0), n(20), n(30)});
    call(g, "endFill");
    ScriptValue picture = make(kClass_GraphicElement, {sprite, n(20), n(30), format(), pictureMirror});
    ScriptValue words = make(kClass_TextElement, {s("ab"), format(), textMirror});
    ScriptValue line = create(block(make(kClass_GroupElement, {elements({words, picture})})));
    ScriptValue region = call(line, "getMirrorRegion", {pictureMirror});
    ASSERT_FALSE(isNullValue(region));
    const double before = number(get(create(block(textElement("ab", format()))), "textWidth"));
    ScriptValue bounds = get(region, "bounds");
    EXPECT_NEAR(number(get(bounds, "x")), std::trunc(before * 20) / 20, 1e-9);
    EXPECT_NEAR(number(get(bounds, "width")), 20, 0.051);
    EXPECT_NEAR(number(get(bounds, "y")), -30, 1e-9);
    EXPECT_NEAR(number(get(bounds, "height")), 30 + number(get(line, "descent")), 0.051);
    std::vector<std::string> log;
    auto record = [&](const char* who) {
      return listener([&, who](ScriptValue e) {
        std::string entry = std::string(who) + ":" + text(get(e, "type"));
        std::string type = text(get(e, "type"));
        if (type == "mouseOver")
          entry += " at " + std::to_string(int(std::lround(number(get(e, "localX"))))) + "," +
                   std::to_string(int(std::lround(number(get(e, "localY"))))) +
                   (same(get(e, "relatedObject"), line) ? "" : " (related not the line)");
        else if (!same(get(e, "target"), sprite)) entry += " (target not the graphic)";
        log.push_back(entry);
      });
    };
    for (const char* type : {"mouseMove", "mouseOver", "click"}) {
      call(pictureMirror, "addEventListener", {s(type), record("picture")});
      call(textMirror, "addEventListener", {s(type), record("text")});
    }
    call(line, "addEventListener", {s("click"), record("line"), b(true)});
    auto fromGraphic = [&](const char* type, bool bubbles) {
      log.clear();
      call(sprite, "dispatchEvent", {make(kClass_MouseEvent, {s(type), b(bubbles), b(false), n(5), n(10)})});
      return log;
    };
    using Log = std::vector<std::string>;
    // The graphic's (5, 10) is the line's (before + 5, -20).
    const std::string at = " at " + std::to_string(int(std::lround(before + 5))) + ",-20";
    EXPECT_EQ(fromGraphic("mouseMove", true), Log({"picture:mouseMove", "picture:mouseOver" + at}));
    EXPECT_EQ(fromGraphic("click", true), Log({"line:click", "picture:click"}));
    EXPECT_EQ(fromGraphic("click", false), Log({"line:click"}));
    // The made-up events carry the player's pointer state, not what a script put into the event it dispatched:
    // no button held, no modifier key.
    ScriptValue keyed = make(kClass_MouseEvent, {s("mouseMove"), b(true), b(false), n(1), n(-5), kNullValue, b(true),
                                                 b(true), b(true), b(true)});
    bool pressed = true;
    call(textMirror, "addEventListener", {s("mouseOver"), listener([&](ScriptValue e) {
           pressed = get(e, "buttonDown") == kTrueValue || get(e, "ctrlKey") == kTrueValue ||
                     get(e, "altKey") == kTrueValue || get(e, "shiftKey") == kTrueValue;
         })});
    log.clear();
    call(line, "dispatchEvent", {keyed});
    EXPECT_EQ(log, Log({"text:mouseMove (target not the graphic)", "text:mouseOver at 1,-5"}));
    EXPECT_FALSE(pressed);
  });
}

TEST_F(TextLineRegionsTest, TheDumpDescribesValidLinesOnly) {
  inPlayer(world.player(), [&] {
    ScriptValue blk = block(textElement("ab cd", format(12)));
    RootedList<ScriptValue> lines = allLines(blk, 20);
    ASSERT_EQ(lines.size(), 2u);
    std::string line = text(call(lines[0], "dump"));
    // The declaration, one line with its elements and clusters; a 12 pixel glyph at the line's start.
    EXPECT_EQ(line.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<line ascent='", 0), 0u) << line;
    EXPECT_NE(line.find(" rotation='0'>\n  <elements>\n    <glyph isEmbedded='n' fontName='DejaVu Sans' isBold='n' "
                        "isItalic='n' gid='"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" pointSize='12.00000000000' x='0.00000000000' y='0.00000000000' rotation='0' "
                        "color='#FF000000'/>"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("  </elements>\n  <clusters>\n    <cluster xLeft='0.00000000000'"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 22), "  </clusters>\n</line>\n");
    std::string all = text(call(blk, "dump"));
    EXPECT_NE(all.find("<block>\n  <line ascent="), std::string::npos);
    // The walk stops at the first line that is not valid.
    set(lines[0], "validity", s("invalid"));
    EXPECT_EQ(text(call(blk, "dump")), "<?xml version='1.0' encoding='UTF-8'?>\n<block>\n</block>\n");
    EXPECT_TRUE(isNullValue(call(lines[0], "dump")));
    set(lines[1], "validity", s("static"));
    EXPECT_TRUE(isNullValue(call(lines[1], "dump")));
  });
}

}  // namespace
}  // namespace qz
