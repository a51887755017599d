// The AS1/AS2 TextField class (native class 104) on a real main stage: the
// object of a placed field, its properties by index, the format methods
// and the text replacements, checked against the field core's own state
// and against the same field driven the way the newer TextField drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "display/api/NodeEffects.h"
#include "display/legacy/LegacyDisplayNatives.h"
#include "display/legacy/LegacyStageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "display/text/EditTextRender.h"
#include "display/text/LegacyTextExtent.h"
#include "display/text/LegacyTextField.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyStyleSheet.h"
#include "player/legacy/LegacyTextFormat.h"
#include "render/driver/DisplayContext.h"
#include "support/player/TestPlayer.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"

namespace qz::legacytextfield {
namespace {

using legacy::LegacyValue;
using swf::Matrix;

constexpr int32_t kW = 200, kH = 200;
constexpr uint16_t kBorderFlag = 0x0800, kMultilineFlag = 0x0020, kWordWrapFlag = 0x0040;

swf::EditText field(uint16_t id, uint16_t flags, const char* variable, const char* text) {
  return legacytest::legacyEditText(id, {0, 2400, 0, 1000}, flags, variable, text);
}

// "entry" (a bordered field) at depth 1; "lines" (multiline, word wrap,
// bound to "story") at depth 2; a second plain field at depth 3 that the
// tests drive through the field core as the newer class does.
test::SwfBuilder movie(uint8_t version) {
  test::SwfBuilder swf(version, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineEditText(field(1, kBorderFlag, "", "hello"));
  swf.tags.defineEditText(field(2, kMultilineFlag | kWordWrapFlag, "story", nullptr));
  swf.tags.defineEditText(field(3, kBorderFlag, "", "hello"));
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100), .name = "entry"});
  swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(100, 1200), .name = "lines"});
  swf.tags.placeObject2({.depth = 3, .characterId = 3, .matrix = Matrix::translate(100, 2400), .name = "peer"});
  for (int i = 0; i < 12; ++i) swf.tags.showFrame();
  return swf;
}

struct World : legacytest::LegacyStageWorld {
  explicit World(uint8_t version)
      : LegacyStageWorld((legacy::ensureLegacyTextFormatNatives(), ensureLegacyDisplayNatives(), movie(version).bytes()),
                         kW, kH, "file:///fields.swf") {
    world.start();
    world.run(1, 100);
  }
  LegacyValue object(int32_t depth) {
    legacy::LegacyObject* o = display::legacyTextFieldObject(*rt, child(depth));
    return o ? rt->fromObject(o) : legacy::kLegacyUndefined;
  }
  LegacyValue call(int32_t classId, LegacyValue self, uint32_t index, std::vector<LegacyValue> args = {},
                   bool construct = false) {
    legacy::LegacyNativeCall c;
    c.runtime = rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.index = index;
    c.thisValue = self;
    c.construct = construct;
    c.callingMovie = stage->rootTimeline();
    legacy::legacyNativeDispatcher(classId)(&c);
    return c.result;
  }
  LegacyValue field(LegacyValue self, uint32_t index, std::vector<LegacyValue> args = {}) {
    return call(display::kLegacyTextFieldClassId, self, index, std::move(args));
  }
  // Property k: getter 2k + 1, setter 2k + 2.
  LegacyValue get(LegacyValue self, uint32_t k) { return field(self, 2 * k + 1); }
  void put(LegacyValue self, uint32_t k, LegacyValue v) { field(self, 2 * k + 2, {v}); }
  std::string text(LegacyValue v) {
    if (v == legacy::kLegacyNull) return "<null>";
    if (v == legacy::kLegacyUndefined) return "<undefined>";
    return rt->toText(v);
  }
  LegacyValue newFormat(std::vector<LegacyValue> args = {}) {
    legacy::LegacyObject* o = rt->newObject();
    const LegacyValue v = rt->fromObject(o);
    call(legacy::kLegacyTextFormatClassId, v, 0, std::move(args), true);
    return v;
  }
  LegacyValue formatProperty(LegacyValue format, uint32_t k) {
    return call(legacy::kLegacyTextFormatClassId, format, 2 * k + 1);
  }
};

// Property numbers of the list.
enum : uint32_t {
  kScroll, kMaxScroll, kBorderColor, kBackgroundColor, kTextColor, kTabIndex, kAutoSize, kText, kType, kHtmlText,
  kVariable, kHScroll, kMaxHScroll, kMaxChars, kEmbedFonts, kHtml, kBorder, kBackground, kWordWrap, kPassword,
  kMultiline, kSelectable, kLength, kBottomScroll, kTextWidth, kTextHeight, kRestrict, kCondenseWhite,
  kMouseWheelEnabled, kStyleSheet
};
// TextFormat's: font 0, size 1, color 2.
constexpr uint32_t kFormatSize = 1, kFormatColor = 2, kFormatBold = 5;

TEST(LegacyTextFieldTest, ThePlacedFieldHasOneObjectOfKindTwo) {
  World w{8};
  const LegacyValue a = w.object(1);
  ASSERT_NE(a, legacy::kLegacyUndefined);
  EXPECT_EQ(a, w.object(1));
  legacy::LegacyObject* o = w.rt->objectOfValue(a);
  EXPECT_EQ(o->kind(), display::kLegacyTextFieldKind);
  EXPECT_EQ(display::legacyTextFieldOf(o), w.child(1)->textField());
  EXPECT_NE(w.object(2), a);
  // "_listeners" holds the object itself.
  legacy::LegacyValue listeners = legacy::kLegacyUndefined;
  ASSERT_TRUE(w.rt->getMemberByCString(o, "_listeners", &listeners));
  legacy::LegacyValue first = legacy::kLegacyUndefined;
  ASSERT_TRUE(w.rt->getMemberByCString(w.rt->objectOfValue(listeners), "0", &first));
  EXPECT_EQ(first, a);
  // No object for a node without a field.
  EXPECT_EQ(display::legacyTextFieldObject(*w.rt, w.stage->rootTimeline()->node()), nullptr);
}

TEST(LegacyTextFieldTest, PathsAndMembersReachTheFieldsObject) {
  World w{8};
  const LegacyValue entry = w.object(1);
  legacy::LegacyObject* root = w.rt->movieObject(w.stage->rootTimeline());
  ASSERT_NE(root, nullptr);
  // A member of its clip, by the case rule of the version, and a path.
  LegacyValue member = legacy::kLegacyUndefined;
  ASSERT_TRUE(w.rt->getMemberByCString(root, "entry", &member));
  EXPECT_EQ(member, entry);
  EXPECT_EQ(w.rt->objectFromTargetPath(root, "_level0.entry"), w.rt->objectOfValue(entry));
  EXPECT_EQ(w.rt->objectFromTargetPath(root, "lines"), w.rt->objectOfValue(w.object(2)));
  EXPECT_EQ(w.rt->objectFromTargetPath(root, "nothing"), nullptr);
  // A clip path does not stop at a field.
  EXPECT_EQ(w.rt->objectFromTargetPath(root, "entry", legacy::LegacyRuntime::kPathClipsOnly), nullptr);
  // Through the path, its properties.
  EXPECT_EQ(w.text(w.get(w.rt->fromObject(w.rt->objectFromTargetPath(root, "entry")), kText)), "hello");
}

TEST(LegacyTextFieldTest, PropertiesByIndex) {
  World w{8};
  const LegacyValue self = w.object(1);
  TextFieldCore& f = *w.child(1)->textField();
  struct Row {
    uint32_t property;
    LegacyValue value;
    std::string read;  // what the getter answers afterwards
  };
  legacy::LegacyRuntime& rt = *w.rt;
  const Row rows[] = {
      {kBorderColor, rt.number(double(0x12345678)), "3430008"},  // & 0xFFFFFF
      {kBackgroundColor, rt.integer(0xFF00FF), "16711935"},
      {kTextColor, rt.integer(0x00FF00), "65280"},
      {kTabIndex, rt.integer(4), "4"},
      {kTabIndex, legacy::kLegacyNull, "<undefined>"},
      {kAutoSize, legacy::kLegacyTrue, "left"},
      {kAutoSize, rt.string("CENTER"), "center"},
      {kAutoSize, rt.string("middle"), "none"},
      {kAutoSize, legacy::kLegacyFalse, "none"},
      {kType, rt.string("INPUT"), "input"},
      {kType, rt.string("static"), "input"},  // unrecognised: unchanged
      {kType, rt.string("dynamic"), "dynamic"},
      {kMaxChars, rt.integer(7), "7"},
      {kMaxChars, legacy::kLegacyUndefined, "<null>"},
      {kBorder, legacy::kLegacyFalse, "false"},
      {kBackground, rt.integer(1), "true"},
      {kPassword, legacy::kLegacyTrue, "true"},
      {kMultiline, legacy::kLegacyTrue, "true"},
      {kSelectable, legacy::kLegacyFalse, "false"},
      {kHtml, legacy::kLegacyTrue, "true"},
      {kHtml, legacy::kLegacyFalse, "false"},
      {kCondenseWhite, legacy::kLegacyTrue, "true"},
      {kRestrict, rt.string("0-9"), "0-9"},
      {kRestrict, legacy::kLegacyNull, "<null>"},
      {kVariable, rt.string("answer"), "answer"},
      {kVariable, legacy::kLegacyNull, "<null>"},
      {kMouseWheelEnabled, legacy::kLegacyFalse, "<undefined>"},
      {kStyleSheet, legacy::kLegacyNull, "<undefined>"},
  };
  for (const Row& r : rows) {
    w.put(self, r.property, r.value);
    EXPECT_EQ(w.text(w.get(self, r.property)), r.read) << "property " << r.property;
  }
  // The core holds what the setters wrote.
  EXPECT_EQ(f.borderColor, 0xFF345678u);
  EXPECT_EQ(f.backgroundColor, 0xFFFF00FFu);
  EXPECT_EQ(f.newTextFormat.color & 0xFFFFFFu, 0x00FF00u);
  EXPECT_TRUE(f.flags & TextFieldCore::kReadOnly);
  EXPECT_TRUE(f.flags & TextFieldCore::kNoSelect);
  EXPECT_FALSE(f.restrictSet);
  EXPECT_EQ(f.autoSize, 0);
  // Read-only properties take no value.
  w.put(self, kLength, rt.integer(99));
  EXPECT_EQ(w.text(w.get(self, kLength)), "5");
}

TEST(LegacyTextFieldTest, TextHtmlTextAndTheBoundVariable) {
  World w{8};
  const LegacyValue lines = w.object(2);
  TextFieldCore& f = *w.child(2)->textField();
  w.put(lines, kText, w.rt->string("one\rtwo"));
  EXPECT_EQ(w.text(w.get(lines, kText)), "one\rtwo");
  EXPECT_EQ(w.text(w.get(lines, kLength)), "7");
  EXPECT_EQ(f.textLength, 7);
  // The variable the field shows took the text.
  LegacyValue story = legacy::kLegacyUndefined;
  ASSERT_TRUE(w.rt->getVariable(w.rt->movieObject(w.stage->rootTimeline()), w.rt->name("story"), &story));
  EXPECT_EQ(w.text(story), "one\rtwo");
  // A pending change of the variable reaches the field before a property is read.
  ASSERT_TRUE(w.rt->setVariable(w.stage->rootTimeline(), w.rt->name("story"), w.rt->string("three")));
  EXPECT_EQ(w.text(w.get(lines, kText)), "three");
  w.put(lines, kText, w.rt->string("one\rtwo"));
  // HTML text: a plain field answers its text; an HTML field its markup, read back as it was set.
  EXPECT_EQ(w.text(w.get(lines, kHtmlText)), "one\rtwo");
  w.put(lines, kHtml, legacy::kLegacyTrue);
  w.put(lines, kHtmlText, w.rt->string("<b>bold</b> plain"));
  EXPECT_EQ(w.text(w.get(lines, kText)), "bold plain");
  const std::string html = w.text(w.get(lines, kHtmlText));
  EXPECT_NE(html.find("<B>bold</B>"), std::string::npos) << html;
  EXPECT_TRUE(f.charFormat(f.lines[0]->chars[0].charFormat).bold());
  EXPECT_FALSE(f.charFormat(f.lines[0]->chars[5].charFormat).bold());
}

TEST(LegacyTextFieldTest, FormatsOfRangesAndTheDefault) {
  World w{8};
  const LegacyValue self = w.object(1);
  TextFieldCore& f = *w.child(1)->textField();
  // Size 20 on characters 1..3, bold on the whole text.
  const LegacyValue big = w.newFormat({legacy::kLegacyNull, w.rt->integer(20)});
  w.field(self, 102, {w.rt->integer(1), w.rt->integer(3), big});
  const LegacyValue bold = w.newFormat();
  w.call(legacy::kLegacyTextFormatClassId, bold, 2 * kFormatBold + 2, {legacy::kLegacyTrue});
  w.field(self, 102, {bold});
  struct Row {
    std::vector<int32_t> range;
    std::string size, bold;
  };
  const Row rows[] = {
      {{}, "<null>", "true"},       // two sizes: mixed
      {{1}, "20", "true"},          // one character
      {{1, 3}, "20", "true"},       // [1, 3)
      {{0, 1}, "12", "true"},
      {{3, 5}, "12", "true"},
      {{0, 2}, "<null>", "true"},
      {{-5, 99}, "<null>", "true"},  // clamped to the text
  };
  for (const Row& r : rows) {
    std::vector<LegacyValue> args;
    for (int32_t i : r.range) args.push_back(w.rt->integer(i));
    const LegacyValue format = w.field(self, 101, args);
    ASSERT_NE(legacy::legacyTextFormatOf(w.rt->objectOfValue(format)), nullptr);
    EXPECT_EQ(w.text(w.formatProperty(format, kFormatSize)), r.size) << r.range.size();
    EXPECT_EQ(w.text(w.formatProperty(format, kFormatBold)), r.bold) << r.range.size();
  }
  // Two arguments: the one character at begin.
  w.field(self, 102, {w.rt->integer(4), w.newFormat({legacy::kLegacyNull, legacy::kLegacyNull, w.rt->integer(0xFF0000)})});
  EXPECT_EQ(f.charFormat(f.lines[0]->chars[4].charFormat).color & 0xFFFFFFu, 0xFF0000u);
  EXPECT_NE(f.charFormat(f.lines[0]->chars[3].charFormat).color & 0xFFFFFFu, 0xFF0000u);
  // The default format: every property set; a new one applies to new text only.
  const LegacyValue initial = w.field(self, 104);
  EXPECT_EQ(w.text(w.formatProperty(initial, kFormatSize)), "12");
  w.field(self, 105, {w.newFormat({legacy::kLegacyNull, w.rt->integer(30)})});
  EXPECT_EQ(w.text(w.formatProperty(w.field(self, 104), kFormatSize)), "30");
  EXPECT_EQ(w.text(w.formatProperty(w.field(self, 101, {w.rt->integer(0)}), kFormatSize)), "12");
  // Sizes above 127 pixels are held to 127 below SWF 12.
  w.field(self, 102, {w.rt->integer(0), w.newFormat({legacy::kLegacyNull, w.rt->integer(200)})});
  EXPECT_EQ(w.text(w.formatProperty(w.field(self, 101, {w.rt->integer(0)}), kFormatSize)), "127");
  // Not a TextFormat object: nothing happens.
  w.field(self, 102, {w.rt->fromObject(w.rt->newObject())});
  EXPECT_EQ(w.text(w.formatProperty(w.field(self, 101, {w.rt->integer(1)}), kFormatSize)), "20");
}

TEST(LegacyTextFieldTest, ReplaceTextReplaceSelAndDepth) {
  World w{8};
  const LegacyValue self = w.object(1);
  TextFieldCore& f = *w.child(1)->textField();
  f.setSelection(4, 1, TextFieldCore::CaretView::Quiet, false);
  w.field(self, 107, {w.rt->integer(0), w.rt->integer(1), w.rt->string("J")});
  EXPECT_EQ(w.text(w.get(self, kText)), "Jello");
  EXPECT_EQ(f.selectionStart, 1);  // the smaller bound first
  EXPECT_EQ(f.selectionEnd, 4);
  // begin > end and a negative begin change nothing.
  w.field(self, 107, {w.rt->integer(3), w.rt->integer(2), w.rt->string("x")});
  w.field(self, 107, {w.rt->integer(-1), w.rt->integer(2), w.rt->string("x")});
  EXPECT_EQ(w.text(w.get(self, kText)), "Jello");
  // The selection 1..4 ("ell") replaced.
  w.field(self, 100, {w.rt->string("ELL")});
  EXPECT_EQ(w.text(w.get(self, kText)), "JELLo");
  // Depth: the stored depth less 16384 (a timeline field sits below).
  EXPECT_EQ(legacy::legacyNumberOf(w.field(self, 106)), double(w.child(1)->depth() - 16384));
}

TEST(LegacyTextFieldTest, ScrollAgreesWithTheFieldCoreDrivenAsTheNewerClassDoes) {
  World w{8};
  const LegacyValue lines = w.object(2);
  TextFieldCore& legacyField = *w.child(2)->textField();
  std::string many;
  for (int i = 0; i < 20; ++i) many += "line " + std::to_string(i) + "\r";
  w.put(lines, kText, w.rt->string(many));
  w.put(lines, kScroll, w.rt->integer(5));
  // The same text and scroll set on a field the way the newer class sets them.
  TextFieldCore& peer = *w.child(3)->textField();
  peer.flags |= TextFieldCore::kMultiline | TextFieldCore::kWordWrap;
  peer.bounds = legacyField.bounds;
  peer.textRect = legacyField.textRect;
  ensureFieldRenderer(peer);
  std::u16string units;
  for (char c : many) units.push_back(c == '\r' ? u'\n' : char16_t(c));
  peer.replaceAllUnits(units);
  peer.updateLayout();
  peer.setScrollLine(4);
  EXPECT_EQ(legacy::legacyNumberOf(w.get(lines, kScroll)), peer.scrollLine + 1);
  EXPECT_EQ(legacy::legacyNumberOf(w.get(lines, kMaxScroll)), peer.maxScrollLine() + 1);
  EXPECT_EQ(legacy::legacyNumberOf(w.get(lines, kBottomScroll)), std::max(1, peer.scrollLine + peer.visibleLineCount()));
  EXPECT_EQ(legacyField.textUtf16(0, legacyField.textLength, u"\r"), peer.textUtf16(0, peer.textLength, u"\r"));
  EXPECT_GT(legacy::legacyNumberOf(w.get(lines, kMaxScroll)), 5);
  // Clamped by the field.
  w.put(lines, kScroll, w.rt->integer(1000));
  EXPECT_EQ(legacy::legacyNumberOf(w.get(lines, kScroll)), legacy::legacyNumberOf(w.get(lines, kMaxScroll)));
  // The applied format reads back as the newer class reads it.
  const LegacyValue red = w.newFormat({legacy::kLegacyNull, w.rt->integer(14), w.rt->integer(0xCC0000)});
  w.field(lines, 102, {w.rt->integer(2), w.rt->integer(9), red});
  TextFormatRecord core;
  core.size = 14;
  core.color = 0xCC0000;
  core.mask = TextFormatRecord::kSize | TextFormatRecord::kColor;
  core.applyToRange(peer, 2, 9, false);
  const TextFormatRecord a = TextFormatRecord::fromRange(legacyField, 0, legacyField.textLength);
  const TextFormatRecord b = TextFormatRecord::fromRange(peer, 0, peer.textLength);
  EXPECT_EQ(a.mask, b.mask);
  for (int64_t i : {0, 2, 8, 9}) {
    const TextFormatRecord x = TextFormatRecord::fromRange(legacyField, i, i + 1);
    const TextFormatRecord y = TextFormatRecord::fromRange(peer, i, i + 1);
    EXPECT_EQ(x.size, y.size) << i;
    EXPECT_EQ(x.color, y.color) << i;
  }
}

TEST(LegacyTextFieldTest, CreateAndRemoveTextFieldOnAClip) {
  for (uint8_t version : {uint8_t(7), uint8_t(8)}) {
    World w{version};
    const LegacyValue root = w.rt->targetValue(w.stage->rootTimeline());
    // Too few arguments, or no name: nothing.
    w.field(root, 200, {w.rt->string("made"), w.rt->integer(5), w.rt->integer(10), w.rt->integer(20)});
    w.field(root, 200, {legacy::kLegacyUndefined, w.rt->integer(5), w.rt->integer(10), w.rt->integer(20),
                        w.rt->integer(100), w.rt->integer(30)});
    EXPECT_EQ(w.child(5 + 16384), nullptr);
    const LegacyValue made = w.field(root, 200, {w.rt->string("made"), w.rt->integer(5), w.rt->integer(10),
                                                 w.rt->integer(20), w.rt->integer(100), w.rt->integer(30)});
    DisplayNode* node = w.child(5 + 16384);
    ASSERT_NE(node, nullptr) << int(version);
    ASSERT_NE(node->textField(), nullptr);
    TextFieldCore& f = *node->textField();
    EXPECT_EQ(node->name(), "made");
    EXPECT_EQ(node->matrix().tx, 200);
    EXPECT_EQ(node->matrix().ty, 400);
    EXPECT_EQ(f.bounds.xmax - f.bounds.xmin, 2000);
    EXPECT_EQ(f.bounds.ymax - f.bounds.ymin, 600);
    EXPECT_TRUE(f.flags & TextFieldCore::kReadOnly);
    // From SWF 8 on the result is the field's object; before, nothing.
    const LegacyValue object = w.object(5 + 16384);
    if (version >= 8) EXPECT_EQ(made, object);
    else EXPECT_EQ(made, legacy::kLegacyUndefined);
    EXPECT_EQ(legacy::legacyNumberOf(w.field(object, 106)), 5);
    w.put(object, kText, w.rt->string("made by script"));
    EXPECT_EQ(w.text(w.get(object, kText)), "made by script");
    // The same depth again replaces it.
    w.field(root, 200, {w.rt->string("again"), w.rt->integer(5), w.rt->integer(0), w.rt->integer(0),
                        w.rt->integer(10), w.rt->integer(10)});
    ASSERT_NE(w.child(5 + 16384), nullptr);
    EXPECT_EQ(w.child(5 + 16384)->name(), "again");
    EXPECT_EQ(display::legacyTextFieldOf(w.rt->objectOfValue(object)), nullptr);
    // removeTextField takes a field at a script depth, never a timeline's.
    w.field(w.object(5 + 16384), 103);
    EXPECT_EQ(w.child(5 + 16384), nullptr);
    w.field(w.object(1), 103);
    EXPECT_NE(w.child(1), nullptr);
  }
}

TEST(LegacyTextFieldTest, AntiAliasingSettingsAndTheFontList) {
  World w{9};
  const LegacyValue self = w.object(1);
  struct Row {
    uint32_t setter;
    LegacyValue value;
    std::string read;
  };
  legacy::LegacyRuntime& rt = *w.rt;
  const Row rows[] = {
      {301, rt.string("pixel"), "pixel"},     {301, rt.string("SUBPIXEL"), "pixel"},  // exact match only
      {301, rt.string("subpixel"), "subpixel"}, {301, rt.string("none"), "none"},
      {303, rt.string("advanced"), "advanced"}, {303, rt.string("Normal"), "advanced"},
      {303, rt.string("normal"), "normal"},   {305, rt.integer(150), "150"},
      {305, rt.integer(900), "200"},          {305, rt.integer(-900), "-200"},
      {307, rt.integer(-1000), "-400"},       {307, rt.number(12.5), "12.5"},
  };
  for (const Row& r : rows) {
    w.field(self, r.setter, {r.value});
    EXPECT_EQ(w.text(w.field(self, r.setter - 1)), r.read) << r.setter;
  }
  // The font list: an Array of names, in order ignoring case.
  legacy::LegacyObject* list = w.rt->objectOfValue(w.field(legacy::kLegacyUndefined, 201));
  ASSERT_NE(list, nullptr);
  LegacyValue length = legacy::kLegacyUndefined;
  ASSERT_TRUE(w.rt->getMemberByCString(list, "length", &length));
  std::string previous;
  for (int32_t i = 0; i < w.rt->toInt(length); ++i) {
    LegacyValue v = legacy::kLegacyUndefined;
    ASSERT_TRUE(w.rt->getMemberByCString(list, std::to_string(i).c_str(), &v));
    std::string name = w.text(v);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_LE(previous, name);
    previous = name;
  }
}

TEST(LegacyTextFieldTest, AStyleSheetStylesTheFieldAndIsAppliedAgain) {
  World w{8};
  legacy::LegacyRuntime& rt = *w.rt;
  const LegacyValue self = w.object(1);
  TextFieldCore& f = *w.child(1)->textField();
  // A StyleSheet object whose "_styles" holds a TextFormat for "p".
  legacy::LegacyObject* sheet = rt.newObject();
  legacy::LegacyObjectRef keepSheet(sheet);
  w.call(legacy::kLegacyStyleSheetClassId, rt.fromObject(sheet), 0, {}, true);
  ASSERT_EQ(sheet->kind(), legacy::kLegacyStyleSheetKind);
  legacy::LegacyObject* styles = rt.newObject();
  sheet->setMemberByCString("_styles", rt.fromObject(styles));
  const LegacyValue p = w.newFormat({legacy::kLegacyNull, rt.integer(20)});
  styles->setMemberByCString("p", p);
  w.put(self, kHtml, legacy::kLegacyTrue);
  auto sizeAt = [&](int64_t i) { return TextFormatRecord::fromRange(f, i, i + 1).size; };
  EXPECT_EQ(w.get(self, kStyleSheet), legacy::kLegacyUndefined);
  w.put(self, kStyleSheet, rt.fromObject(sheet));
  EXPECT_EQ(rt.objectOfValue(w.get(self, kStyleSheet)), sheet);
  EXPECT_TRUE(f.hasStyleSheet);
  // Markup set while the sheet is held takes its styles and reads back as set.
  w.put(self, kHtmlText, rt.string("<p>styled</p>"));
  EXPECT_EQ(sizeAt(0), 20);
  EXPECT_EQ(w.text(w.get(self, kHtmlText)), "<p>styled</p>");
  // The style changes: index 100 applies the sheet again to the fields that hold it.
  w.call(legacy::kLegacyTextFormatClassId, p, 2 * kFormatSize + 2, {rt.integer(30)});
  EXPECT_EQ(sizeAt(0), 20);
  w.call(legacy::kLegacyStyleSheetClassId, rt.fromObject(sheet), 100);
  EXPECT_EQ(sizeAt(0), 30);
  // Its other indexes are still the layer's: the colour text.
  EXPECT_EQ(legacy::legacyNumberOf(w.call(legacy::kLegacyStyleSheetClassId, rt.fromObject(sheet), 103,
                                          {rt.string("#ff00FF")})),
            16711935);
  // Any other value removes it.
  w.put(self, kStyleSheet, rt.integer(1));
  EXPECT_FALSE(f.hasStyleSheet);
  EXPECT_EQ(w.get(self, kStyleSheet), legacy::kLegacyUndefined);
}

TEST(LegacyTextFieldTest, GetTextExtentFrom7MeasuresInAPlacedFieldAndRemovesIt) {
  display::ensureLegacyTextExtentMeasure();
  const std::string longText = "seven plus five is twelve and nine plus three is twelve too";
  for (uint8_t version : {uint8_t(7), uint8_t(8)}) {
    World w{version};
    legacy::LegacyRuntime& rt = *w.rt;
    const LegacyValue format = w.newFormat({legacy::kLegacyNull, rt.integer(12)});
    auto extent = [&](const std::string& text, std::vector<LegacyValue> more) {
      std::vector<LegacyValue> args{rt.string(text)};
      args.insert(args.end(), more.begin(), more.end());
      return w.call(legacy::kLegacyTextFormatClassId, format, 43, args);
    };
    auto member = [&](LegacyValue o, const char* name) {
      LegacyValue v = legacy::kLegacyUndefined;
      EXPECT_TRUE(rt.getMemberByCString(rt.objectOfValue(o), name, &v)) << name;
      return legacy::legacyNumberOf(v);
    };
    const LegacyValue line = extent(longText, {});
    const LegacyValue wrapped = extent(longText, {rt.integer(100)});
    ASSERT_NE(rt.objectOfValue(line), nullptr) << int(version);
    ASSERT_NE(rt.objectOfValue(wrapped), nullptr);
    // One line is wider than 100 pixels; wrapped at 100 it is narrower and taller.
    EXPECT_GT(member(line, "width"), 100);
    EXPECT_LE(member(wrapped, "width"), 100);
    EXPECT_GT(member(wrapped, "height"), 2 * member(line, "height") - 1);
    EXPECT_EQ(member(wrapped, "textFieldWidth"), 100);
    EXPECT_EQ(member(line, "textFieldWidth"), member(line, "width") + 4);
    EXPECT_EQ(member(line, "textFieldHeight"), member(line, "height") + 4);
    EXPECT_GT(member(line, "ascent"), 0);
    EXPECT_GT(member(line, "descent"), 0);
    EXPECT_LT(member(line, "ascent") + member(line, "descent"), member(line, "height") + 1);
    // Below SWF 8 truncated.
    if (version < 8) {
      EXPECT_EQ(member(line, "width"), std::trunc(member(line, "width")));
    }
    // The measuring field went again.
    EXPECT_EQ(w.child(0x7EFFFFF0), nullptr);
    // The same text in a shown field, read as the newer class reads textWidth: the shown
    // field lays device text out at the stage's scale, the measuring field at its own,
    // so their hinted widths differ by a few percent.
    TextFieldCore& peer = *w.child(3)->textField();
    ensureFieldRenderer(peer);
    peer.replaceAllUnits(std::u16string(longText.begin(), longText.end()));
    peer.updateLayout();
    FixedMatrix m = peer.deviceMatrix;
    if (!m.isFloat()) FixedMatrix::toFloat(m);
    double d[6];
    FixedMatrix::toDoubles(d, m);
    const double peerWidth = peer.usesEmbeddedFonts() ? peer.textWidth() / 20.0
                                                      : peer.textWidth() / (d[0] != 0 ? d[0] : 1) / 20;
    EXPECT_NEAR(member(line, "width"), peerWidth, 0.03 * peerWidth);
  }
}

TEST(LegacyTextFieldTest, TheFilterListOfTheFieldsNode) {
  World w{8};
  legacy::LegacyRuntime& rt = *w.rt;
  const LegacyValue self = w.object(1);
  DisplayNode* node = w.child(1);
  auto length = [&](LegacyValue array) {
    LegacyValue n = legacy::kLegacyUndefined;
    EXPECT_TRUE(rt.getMemberByCString(rt.objectOfValue(array), "length", &n));
    return rt.toInt(n);
  };
  // None yet: an empty Array.
  EXPECT_EQ(length(w.field(self, 308)), 0);
  legacy::LegacyObject* blur = rt.newObject();
  legacy::LegacyObjectRef keepBlur(blur);
  w.call(LegacyDisplayClass::kBlurFilter, rt.fromObject(blur), 0, {rt.number(4), rt.number(4), rt.number(1)}, true);
  legacy::LegacyObject* list = rt.newArray();
  legacy::LegacyObjectRef keepList(list);
  list->appendElement(rt.fromObject(blur));
  list->appendElement(rt.integer(3));  // no filter: left out
  w.field(self, 309, {rt.fromObject(list)});
  const NodeEffects* effects = nodeEffects(node);
  ASSERT_NE(effects, nullptr);
  EXPECT_EQ(effects->filters.count(), 1);
  EXPECT_EQ(length(w.field(self, 308)), 1);
  // An empty Array removes them.
  legacy::LegacyObject* none = rt.newArray();
  legacy::LegacyObjectRef keepNone(none);
  w.field(self, 309, {rt.fromObject(none)});
  EXPECT_EQ(nodeEffects(node)->filters.count(), 0);
  EXPECT_EQ(length(w.field(self, 308)), 0);
}

TEST(LegacyTextFieldTest, AnObjectWhoseFieldWentAnswersNothing) {
  World w{8};
  const LegacyValue self = w.object(1);
  legacy::LegacyObjectRef keep(w.rt->objectOfValue(self));
  ASSERT_NE(display::legacyTextFieldOf(keep.get()), nullptr);
  w.child(1)->setTextField(nullptr);
  EXPECT_EQ(display::legacyTextFieldOf(keep.get()), nullptr);
  EXPECT_EQ(w.get(self, kText), legacy::kLegacyUndefined);
  w.put(self, kText, w.rt->string("x"));
  // Another object of another kind is no field.
  EXPECT_EQ(w.get(w.rt->fromObject(w.rt->newObject()), kText), legacy::kLegacyUndefined);
}

// A placed field's object is built by the global TextField class's
// constructor, and reads its properties through its members.
int gFieldsConstructed = 0;
TEST(LegacyTextFieldTest, APlacedFieldsObjectIsBuiltByTheGlobalClass) {
  World w{8};
  legacy::LegacyRuntime& rt = *w.rt;
  legacy::LegacyObject* root = rt.movieObject(w.stage->rootTimeline());
  ASSERT_NE(root, nullptr);
  legacy::LegacyObject* cls = rt.newObject();
  legacy::LegacyObjectRef keepClass(cls);
  cls->setNativeFunction([](legacy::LegacyNativeCall* c) {
    ++gFieldsConstructed;
    c->index = 0;
    display::legacyTextFieldDispatcher(c);
  });
  legacy::LegacyObject* proto = rt.newObject();
  legacy::LegacyObjectRef keepProto(proto);
  cls->setMemberByCString("prototype", rt.fromObject(proto));
  rt.globalOf(root->owningContext())->setMemberByCString("TextField", rt.fromObject(cls));
  gFieldsConstructed = 0;
  const LegacyValue self = w.object(1);
  legacy::LegacyObject* o = rt.objectOfValue(self);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(gFieldsConstructed, 1);
  EXPECT_EQ(o->kind(), display::kLegacyTextFieldKind);
  EXPECT_EQ(o->getPrototype(), proto);
  LegacyValue text = legacy::kLegacyUndefined;
  rt.getMemberByCString(o, "text", &text);  // an accessor: answers the value alone
  EXPECT_EQ(w.text(text), "hello");
  EXPECT_EQ(w.object(1), self);
  EXPECT_EQ(gFieldsConstructed, 1);
}

TEST(LegacyTextFieldTest, TheConstructorSetsUpABareObject) {
  World w{8};
  legacy::LegacyObject* o = w.rt->newObject();
  legacy::LegacyObjectRef keep(o);
  w.call(display::kLegacyTextFieldClassId, w.rt->fromObject(o), 0, {}, true);
  EXPECT_EQ(o->kind(), display::kLegacyTextFieldKind);
  LegacyValue listeners = legacy::kLegacyUndefined;
  EXPECT_TRUE(w.rt->getMemberByCString(o, "_listeners", &listeners));
  // Without a field its properties answer nothing.
  EXPECT_EQ(w.get(w.rt->fromObject(o), kText), legacy::kLegacyUndefined);
  // Not as a plain call.
  legacy::LegacyObject* plain = w.rt->newObject();
  legacy::LegacyObjectRef keepPlain(plain);
  w.call(display::kLegacyTextFieldClassId, w.rt->fromObject(plain), 0);
  EXPECT_EQ(plain->kind(), 0);
}

}  // namespace
}  // namespace qz::legacytextfield
