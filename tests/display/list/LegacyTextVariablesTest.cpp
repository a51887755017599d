// Text fields of SWF 5 to 8 movies bound to legacy variables on a real
// main stage: a DefineEditText's variable name registers the field under the
// variable's canonical path, a variable stored through the legacy layer
// shows in the field at the next frame, typed text goes back into the
// variable, and "scroll" and "maxscroll" of a bound value read and move the
// field that shows it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "display/legacy/LegacyStageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "display/text/TextFieldInput.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyScope.h"
#include "render/driver/DisplayContext.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/TestPlayer.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "text/fields/TextFieldCore.h"

namespace qz::textvars {
namespace {

using legacy::LegacyObject;
using legacy::LegacyRuntime;
using legacy::LegacyValue;
using swf::Matrix;

constexpr int32_t kW = 160, kH = 160;
constexpr uint16_t kMultiline = 0x0020, kWordWrap = 0x0040, kBorder = 0x0800, kReadOnly = 0x0008, kHtml = 0x0200;

swf::EditText field(uint16_t id, swf::Rect bounds, const char* variable, const char* text, uint16_t flags) {
  return legacytest::legacyEditText(id, bounds, flags, variable, text);
}

// Frame 1: "score" (a bordered field at the top, initial text "0"), a sprite
// "panel" holding "answer" (an input field without text) and "lines" (a
// multiline field two lines tall) at depth 2. Frame 2 adds a second field
// showing "score" through "_root".
test::SwfBuilder movie(uint8_t version) {
  test::SwfBuilder swf(version, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineEditText(field(1, {0, 1800, 0, 400}, "score", "0", kBorder | kReadOnly));
  swf.tags.defineEditText(field(2, {0, 1800, 0, 400}, "answer", nullptr, kBorder));
  swf.tags.defineEditText(field(3, {0, 1800, 0, 700}, "lines", nullptr, kBorder | kMultiline | kWordWrap | kReadOnly));
  swf.tags.defineEditText(field(5, {0, 1800, 0, 400}, "_root.score", nullptr, kBorder | kReadOnly));
  // An HTML field and the symbol its text shows: a red 20 x 20 box exported as "star".
  swf.tags.defineEditText(field(6, {0, 3000, 0, 800}, "story", nullptr, kBorder | kMultiline | kReadOnly | kHtml));
  swf.tags.defineShape(7, swf::Shape::rectangle(0, 0, 400, 400, {230, 20, 20}), 1);
  swf::TagStream star;
  star.placeObject2({.depth = 1, .characterId = 7});
  star.showFrame();
  swf.tags.defineSprite(8, 1, star);
  swf.tags.exportAssets({{8, "star"}});
  swf::TagStream panel;
  panel.placeObject2({.depth = 1, .characterId = 2});
  panel.placeObject2({.depth = 2, .characterId = 3, .matrix = Matrix::translate(0, 500)});
  panel.showFrame();
  swf.tags.defineSprite(4, 1, panel);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100)});
  swf.tags.placeObject2({.depth = 2, .characterId = 4, .matrix = Matrix::translate(100, 600), .name = "panel"});
  swf.tags.placeObject2({.depth = 4, .characterId = 6, .matrix = Matrix::translate(100, 1100)});
  // A field that shows no variable, with a text of its own (named from SWF 6 on).
  swf.tags.defineEditText(field(9, {0, 1800, 0, 400}, "", "hint", kBorder | kReadOnly));
  swf.tags.placeObject2({.depth = 6, .characterId = 9, .matrix = Matrix::translate(100, 2600)});
  swf.tags.showFrame();
  swf.tags.placeObject2({.depth = 3, .characterId = 5, .matrix = Matrix::translate(1500, 100)});
  // Frames enough that no test sees the timeline loop.
  for (int i = 0; i < 12; ++i) swf.tags.showFrame();
  return swf;
}

// Frame 1: "answer" (an input field) at depth 1 and "other" at depth 2;
// frame 2 removes the first and places at its depth another field of the
// same variable, two lines lower (spelt "ANSWER" below SWF 7, where
// variable names ignore case).
test::SwfBuilder replacingMovie(uint8_t version) {
  test::SwfBuilder swf(version, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineEditText(field(1, {0, 1800, 0, 400}, "answer", nullptr, kBorder));
  swf.tags.defineEditText(field(2, {0, 1800, 0, 400}, version < 7 ? "ANSWER" : "answer", nullptr, kBorder));
  swf.tags.defineEditText(field(3, {0, 1800, 0, 400}, "other", "x", kBorder));
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100)});
  swf.tags.placeObject2({.depth = 2, .characterId = 3, .matrix = Matrix::translate(100, 1500)});
  swf.tags.showFrame();
  swf.tags.removeObject2(1);
  swf.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = Matrix::translate(100, 600)});
  for (int i = 0; i < 12; ++i) swf.tags.showFrame();
  return swf;
}

struct FieldWorld : legacytest::LegacyStageWorld {
  explicit FieldWorld(uint8_t version, test::SwfBuilder (*make)(uint8_t) = movie)
      : LegacyStageWorld(make(version).bytes(), kW, kH, "file:///fields.swf") {
    world.start();
  }
  // One tick of 100 ms: a frame, the bound fields brought up to date, the stage drawn.
  void tick() { world.run(1, 100); }
  DisplayNode* scoreNode() { return child(rootNode(), 1); }
  DisplayNode* panelNode() { return child(rootNode(), 2); }
  TextFieldCore* score() { return scoreNode()->textField(); }
  TextFieldCore* answer() { return child(panelNode(), 1)->textField(); }
  TextFieldCore* lines() { return child(panelNode(), 2)->textField(); }
  TextFieldCore* hint() { return child(rootNode(), 6)->textField(); }
  static std::string shown(TextFieldCore* f) { return utf8OfUnits(f->textUtf16(0, f->textLength, u"\r")); }
  LegacyObject* root() { return rt->movieObject(stage->rootTimeline()); }
  // Stores through the legacy layer's variable store, as frame actions would.
  void set(const std::string& name, LegacyValue value) { rt->setVariable(stage->rootTimeline(), rt->name(name), value); }
  std::string get(const std::string& name) {
    LegacyValue v = legacy::kLegacyUndefined;
    if (!rt->getVariable(root(), rt->name(name), &v)) return "<none>";
    return rt->toText(v);
  }
  int32_t inkPixels() const {
    int32_t n = 0;
    for (uint32_t p : pixels) n += (p & 0xFF) > 0x60 && ((p >> 16) & 0xFF) < 0x80;
    return n;
  }
};

class LegacyTextVariables : public ::testing::TestWithParam<int> {};

TEST_P(LegacyTextVariables, AVariableStoredShowsInItsFieldAtTheNextFrame) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  ASSERT_NE(w.scoreNode(), nullptr);
  // The definition's text became the variable's value; the fields are registered by path.
  EXPECT_EQ(w.get("score"), "0");
  EXPECT_EQ(w.shown(w.score()), "0");
  EXPECT_EQ(w.score()->variableBinding, "_level0:score");
  EXPECT_EQ(w.answer()->variableBinding, "_level0/panel:answer");
  EXPECT_EQ(w.get("answer"), "<none>") << "a field without text leaves its variable unset";
  const std::vector<uint32_t> before = w.pixels;
  const int32_t inkBefore = w.inkPixels();

  w.set("score", w.rt->string("12345"));
  w.set("panel:answer", w.rt->integer(42));
  EXPECT_EQ(w.shown(w.score()), "0") << "the field changes at the frame, not at the store";
  EXPECT_EQ(w.rt->changedVariableCount(), 2u);
  w.tick();
  EXPECT_EQ(w.rt->changedVariableCount(), 0u);
  EXPECT_EQ(w.shown(w.score()), "12345");
  EXPECT_EQ(w.shown(w.answer()), "42");
  // Frame 2 placed a second field of "_root.score": it shows the value the variable has.
  DisplayNode* second = w.child(w.rootNode(), 3);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->textField()->variableBinding, "_level0:score");
  EXPECT_EQ(w.shown(second->textField()), "12345");
  // The stage drew the new texts: more ink than the single "0" had.
  EXPECT_GT(w.inkPixels(), inkBefore + 20);
  rastertest::writeSideBySidePng(before, w.pixels, kW, kH, "LegacyTextVariables_v" + std::to_string(GetParam()));

  // Both fields of one variable follow it (a flush shows it before the frame); a member deleted empties them.
  w.set("score", w.rt->string("7"));
  w.world.player().flushBoundVariable("_level0:score");
  EXPECT_EQ(w.shown(w.score()), "7");
  EXPECT_EQ(w.rt->changedVariableCount(), 0u);
  w.tick();
  EXPECT_EQ(w.shown(w.score()), "7");
  EXPECT_EQ(w.shown(second->textField()), "7");
  EXPECT_TRUE(w.root()->deleteMemberByCString("score"));
  EXPECT_EQ(w.shown(w.score()), "");
  EXPECT_EQ(w.shown(second->textField()), "");
}

TEST_P(LegacyTextVariables, TypedTextGoesBackIntoTheVariable) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  DisplayNode* answerNode = w.child(w.panelNode(), 1);
  ASSERT_TRUE(typeIntoFocusedTextField(answerNode, u"19"));
  EXPECT_EQ(w.get("panel:answer"), "19");
  EXPECT_EQ(w.get("panel.answer"), "19");
  // The write-back is the field's own text: the frame leaves the caret where typing put it.
  const int64_t caret = w.answer()->selectionEnd;
  w.tick();
  EXPECT_EQ(w.shown(w.answer()), "19");
  EXPECT_EQ(w.answer()->selectionEnd, caret);
  ASSERT_TRUE(typeIntoFocusedTextField(answerNode, u"5"));
  EXPECT_EQ(w.get("panel:answer"), "195");
  // A read-only field takes no typing, and its variable keeps its value.
  EXPECT_FALSE(typeIntoFocusedTextField(w.scoreNode(), u"9"));
  EXPECT_EQ(w.get("score"), "0");
}

TEST_P(LegacyTextVariables, ScrollAndMaxscrollOfABoundValueReadAndMoveItsField) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  w.set("panel:lines", w.rt->string("one\rtwo\rthree\rfour\rfive"));
  // The value read back is bound to its path; its object reads the field that shows it.
  LegacyValue v = legacy::kLegacyUndefined;
  ASSERT_TRUE(w.rt->getVariable(w.root(), w.rt->name("panel:lines"), &v));
  LegacyObject* asObject = w.rt->legacyToObject(v);
  ASSERT_NE(asObject, nullptr);
  LegacyValue maxscroll = legacy::kLegacyUndefined;
  // Reading it flushes the variable first: the field has its five lines before the frame.
  ASSERT_TRUE(w.rt->getMemberByCString(asObject, "maxscroll", &maxscroll));
  EXPECT_EQ(w.shown(w.lines()), "one\rtwo\rthree\rfour\rfive");
  const int32_t most = w.lines()->maxScrollLine();
  EXPECT_GE(most, 2) << "two of five lines show";
  EXPECT_EQ(w.rt->toInt(maxscroll), most + 1);
  LegacyValue scroll = legacy::kLegacyUndefined;
  ASSERT_TRUE(w.rt->getMemberByCString(asObject, "scroll", &scroll));
  EXPECT_EQ(w.rt->toInt(scroll), 1);
  // A store of "scroll" in a scope of the bound value's object (a with block) moves the field.
  legacy::LegacyScopeNode* global = legacy::LegacyScopeNode::push(w.rt->global(), nullptr);
  legacy::LegacyScopeNode* timeline = legacy::LegacyScopeNode::push(w.root(), global);
  legacy::LegacyScopeNode* with = legacy::LegacyScopeNode::push(asObject, timeline);
  w.rt->setExecutingScope(with);
  EXPECT_TRUE(w.rt->setVariable(w.stage->rootTimeline(), w.rt->name("scroll"), w.rt->integer(3)));
  w.rt->setExecutingScope(nullptr);
  legacy::LegacyScopeNode::release(with);
  legacy::LegacyScopeNode::release(timeline);
  legacy::LegacyScopeNode::release(global);
  EXPECT_EQ(w.lines()->scrollLine, 2);
  EXPECT_EQ(w.root()->findMemberByCString("scroll"), nullptr) << "the store made no variable";
  ASSERT_TRUE(w.rt->getMemberByCString(asObject, "scroll", &scroll));
  EXPECT_EQ(w.rt->toInt(scroll), 3);
  // The least integer scrolls to the first line (its line before it is none).
  w.rt->setExecutingScope(with = legacy::LegacyScopeNode::push(asObject, nullptr));
  EXPECT_TRUE(w.rt->setVariable(w.stage->rootTimeline(), w.rt->name("scroll"), w.rt->number(-2147483648.0)));
  w.rt->setExecutingScope(nullptr);
  legacy::LegacyScopeNode::release(with);
  EXPECT_EQ(w.lines()->scrollLine, 0);
  // An object of an unbound value has no such members.
  LegacyObject* plain = w.rt->legacyToObject(w.rt->string("free"));
  bool found = w.rt->getMemberByCString(plain, "maxscroll", &maxscroll);
  EXPECT_FALSE(found);
}

TEST_P(LegacyTextVariables, ARenamedClipsFieldsRegisterUnderTheNewPath) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  LegacyObject* panel = w.rt->objectOfValue([&] {
    LegacyValue v = legacy::kLegacyUndefined;
    w.rt->getMemberByCString(w.root(), "panel", &v);
    return v;
  }());
  ASSERT_NE(panel, nullptr);
  w.set("panel:answer", w.rt->string("before"));
  w.rt->setClipProperty(panel, 13, w.rt->string("board"));
  EXPECT_EQ(w.answer()->variableBinding, "_level0/board:answer");
  w.tick();
  EXPECT_EQ(w.shown(w.answer()), "") << "the change under the old path was dropped";
  w.set("board:answer", w.rt->string("after"));
  w.tick();
  EXPECT_EQ(w.shown(w.answer()), "after");
}

// HTML text of a variable shows an image of the movie's exported symbol
// (SWF 7 on): placed in the field's node under the tag's id, sized by the
// tag, the text beside it.
TEST_P(LegacyTextVariables, AnImageTagInAVariablesHtmlShowsTheMoviesSymbol) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  DisplayNode* story = w.child(w.rootNode(), 4);
  ASSERT_NE(story, nullptr);
  const std::vector<uint32_t> before = w.pixels;
  w.set("story", w.rt->string("<img src=\"star\" width=\"30\" height=\"30\" id=\"pic\">two stars"));
  w.tick();
  TextFieldCore* f = story->textField();
  ASSERT_NE(f, nullptr);
  DisplayNode* pic = story->firstChild();
  if (GetParam() < 7) {
    EXPECT_EQ(pic, nullptr) << "older movies ignore the tag";
    EXPECT_TRUE(f->images.empty());
    return;
  }
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->name(), "pic");
  ASSERT_EQ(f->images.size(), 1u);
  EXPECT_EQ(f->images[0]->node, pic);

  // Sized by the tag, beside the first line (the field's top at 55 pixels, 8 pixels of space
  // above the picture): the stage shows red there.
  int32_t red = 0, top = -1;
  for (int32_t i = 0; i < kW * kH; ++i) {
    const uint32_t p = w.pixels[size_t(i)];
    if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40) {
      ++red;
      if (top < 0) top = i / kW;
    }
  }
  EXPECT_GT(red, 30 * 30 / 2);
  EXPECT_LT(red, 30 * 30 * 3 / 2);
  EXPECT_NEAR(top, 55 + 8, 1);
  rastertest::writeSideBySidePng(before, w.pixels, kW, kH, "LegacyTextImage_v" + std::to_string(GetParam()));
  // Text set again without the tag takes the image away.
  w.set("story", w.rt->string("no stars"));
  w.tick();
  EXPECT_EQ(story->firstChild(), nullptr);
}

// An image taller than its field is masked to the field's box, 3 pixels
// short of its bottom edge (the field is 40 pixels tall from 55 down): the
// mask is an empty sprite 10000 depths above the image.
TEST_P(LegacyTextVariables, AnImageTallerThanItsFieldIsMaskedToTheField) {
  if (GetParam() < 7) GTEST_SKIP() << "older movies ignore the tag";
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  DisplayNode* story = w.child(w.rootNode(), 4);
  ASSERT_NE(story, nullptr);
  const std::vector<uint32_t> before = w.pixels;
  w.set("story", w.rt->string("<img src=\"star\" width=\"60\" height=\"60\" id=\"pic\">tall"));
  w.tick();
  TextFieldCore* f = story->textField();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->images.size(), 1u);
  DisplayNode* pic = f->images[0]->node;
  DisplayNode* mask = f->images[0]->holder;
  ASSERT_NE(pic, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->name(), "clipper-o-Depth" + std::to_string(pic->depth()));
  EXPECT_EQ(mask->depth(), pic->depth() + 10000);
  EXPECT_EQ(mask->parent(), story);
  EXPECT_EQ(pic->instance().maskLink.get(), mask);
  int32_t red = 0, top = -1, bottom = -1;
  for (int32_t i = 0; i < kW * kH; ++i) {
    const uint32_t p = w.pixels[size_t(i)];
    if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40) {
      ++red;
      if (top < 0) top = i / kW;
      bottom = i / kW;
    }
  }
  rastertest::writeSideBySidePng(before, w.pixels, kW, kH, "LegacyTextImageMask_v" + std::to_string(GetParam()));
  EXPECT_GT(red, 0);
  EXPECT_NEAR(top, 55 + 8, 1);
  EXPECT_EQ(bottom, 55 + 40 - 3 - 1) << "the picture reaches 123 unmasked";
  // The image and its mask go with the tag.
  w.set("story", w.rt->string("no picture"));
  w.tick();
  EXPECT_EQ(story->firstChild(), nullptr);
}

// A value whose text (its toString) removes the clip holding the field that
// shows it: the frame writes it into the fields still there, none that went.
FieldWorld* gPanelRemover = nullptr;
void removePanelAsToString(legacy::LegacyNativeCall* call) {
  if (FieldWorld* w = gPanelRemover) {
    gPanelRemover = nullptr;
    if (DisplayNode* panel = w->panelNode()) w->stage->displayList().removeTimelineNode(panel);
  }
  call->result = call->runtime->string("gone");
}

TEST_P(LegacyTextVariables, AValueWhoseTextRemovesItsFieldIsNotWrittenIntoIt) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  LegacyObject* value = w.rt->newObject();
  LegacyObject* toString = w.rt->newObject();
  toString->setNativeFunction(&removePanelAsToString);
  value->setMemberByCString("toString", w.rt->fromObject(toString));
  w.set("panel:answer", w.rt->fromObject(value));
  gPanelRemover = &w;
  w.tick();
  EXPECT_EQ(gPanelRemover, nullptr) << "the frame made the value's text";
  EXPECT_EQ(w.panelNode(), nullptr);
  EXPECT_EQ(w.shown(w.score()), "0");
}

// A field's variable named anew: registered under the new path and showing
// that variable's value; named empty, it shows its own text and follows no
// variable.
TEST_P(LegacyTextVariables, AFieldNamedAnotherVariableShowsThatOne) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  w.set("panel:other", w.rt->string("hello"));
  w.tick();
  w.answer()->setVariableName("other");
  EXPECT_EQ(w.answer()->variableBinding, "_level0/panel:other");
  EXPECT_EQ(w.shown(w.answer()), "hello");
  w.set("panel:answer", w.rt->string("old"));
  w.set("panel:other", w.rt->string("new"));
  w.tick();
  EXPECT_EQ(w.shown(w.answer()), "new") << "the old name is no longer shown";

  w.set("score", w.rt->string("123"));
  w.tick();
  EXPECT_EQ(w.shown(w.score()), "123");
  w.score()->setVariableName("");
  EXPECT_EQ(w.score()->variableBinding, "");
  EXPECT_EQ(w.shown(w.score()), "0") << "unbound, the field shows its definition's text";
  w.set("score", w.rt->string("9"));
  w.tick();
  EXPECT_EQ(w.shown(w.score()), "0");
}

// A named field that shows no variable keeps the text it has once its own
// text was shown: unbound again, it is not reset to that text. A field
// without a name (SWF 5 placed without one) is.
TEST_P(LegacyTextVariables, ANamedFieldKeepsItsTextWhenUnboundAgain) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  TextFieldCore* hint = w.hint();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(w.shown(hint), "hint");
  hint->setVariableName("tip");
  w.set("tip", w.rt->string("typed"));
  w.tick();
  EXPECT_EQ(w.shown(hint), "typed");
  hint->setVariableName("");
  EXPECT_EQ(w.shown(hint), GetParam() < 6 ? "hint" : "typed");
}

// A shorter value shown in a field whose caret stood past its end: the
// selection is cut to the new text, and typing goes on at its end.
TEST_P(LegacyTextVariables, AShorterValueCutsTheSelectionToItsText) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  DisplayNode* answerNode = w.child(w.panelNode(), 1);
  ASSERT_TRUE(typeIntoFocusedTextField(answerNode, u"12345"));
  EXPECT_EQ(w.answer()->selectionEnd, 5);
  w.set("panel:answer", w.rt->string("1"));
  w.tick();
  EXPECT_EQ(w.shown(w.answer()), "1");
  EXPECT_LE(w.answer()->selectionStart, 1);
  EXPECT_LE(w.answer()->selectionEnd, 1);
  ASSERT_TRUE(typeIntoFocusedTextField(answerNode, u"9"));
  EXPECT_EQ(w.get("panel:answer"), "19");
}

// A field whose HTML is set again and again in ever other colours keeps
// only the formats of the text it shows: each new colour is its own, the
// table the formats are found in does not grow with every set.
TEST_P(LegacyTextVariables, FormatsOfReplacedTextGoWithIt) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  TextFieldCore* story = w.child(w.rootNode(), 4)->textField();
  ASSERT_NE(story, nullptr);
  char html[96];
  for (uint32_t i = 0; i < 300; ++i) {
    std::snprintf(html, sizeof html, "<font color=\"#%06X\">seven</font> and <b>five</b>", 0x010203u * i);
    story->setText(html, true);
  }
  EXPECT_LE(story->charFormats.size(), 3u) << "the first entry, the coloured and the bold text";
  const uint32_t last = 0x010203u * 299;
  EXPECT_EQ(story->charFormats[story->lines[0]->chars[0].charFormat]->color, 0xFF000000u | last);
  EXPECT_EQ(w.shown(story), "seven and five");
  story->setText("", true);
  EXPECT_EQ(story->charFormats.size(), 1u);
}

// A variable whose text (its toString) removes the field's clip while the
// field takes it on being named: the refresh stops there, the freed field untouched.
TEST_P(LegacyTextVariables, AFieldThatLosesItsNodeWhileItReadsItsVariableStops) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  LegacyObject* value = w.rt->newObject();
  LegacyObject* toString = w.rt->newObject();
  toString->setNativeFunction(&removePanelAsToString);
  value->setMemberByCString("toString", w.rt->fromObject(toString));
  w.set("panel:other", w.rt->fromObject(value));
  gPanelRemover = &w;
  w.answer()->setVariableName("other");
  EXPECT_EQ(gPanelRemover, nullptr) << "the refresh made the value's text";
  EXPECT_EQ(w.panelNode(), nullptr);
  w.tick();
  EXPECT_EQ(w.shown(w.score()), "0");
}

// A field reads and writes its variable in the context of its movie, not
// in that of the content whose code happens to run.
TEST_P(LegacyTextVariables, AFieldWritesItsVariableInItsMoviesContext) {
  FieldWorld w{uint8_t(GetParam())};
  w.tick();
  Player& player = w.world.player();
  SecurityContext* other = player.securityRegistry().contextForUrl("http://elsewhere.example/a.swf", 10, true);
  ASSERT_NE(other, nullptr);
  DisplayNode* answerNode = w.child(w.panelNode(), 1);
  {
    CurrentSecurityContextScope scope(&player, other);
    ASSERT_TRUE(typeIntoFocusedTextField(answerNode, u"77"));
  }
  EXPECT_EQ(w.get("panel:answer"), "77");
  w.set("panel:other", w.rt->string("seen"));
  {
    CurrentSecurityContextScope scope(&player, other);
    w.answer()->setVariableName("other");
    w.answer()->setVariableName("answer");
  }
  EXPECT_EQ(w.shown(w.answer()), "77");
}

// The focused field that a frame step replaces by a field of the same
// variable at its depth hands over its selection and the focus.
TEST_P(LegacyTextVariables, AFieldMadeAgainByAFrameTakesTheFocusedFieldsSelection) {
  FieldWorld w{uint8_t(GetParam()), replacingMovie};
  DisplayNode* first = w.child(w.rootNode(), 1);
  ASSERT_NE(first, nullptr);
  w.stage->setFocus(first);
  ASSERT_TRUE(typeIntoFocusedTextField(first, u"1234"));
  first->textField()->setSelection(1, 3, TextFieldCore::CaretView::Quiet, false);
  w.tick();
  DisplayNode* second = w.child(w.rootNode(), 1);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  TextFieldCore* f = second->textField();
  EXPECT_EQ(w.shown(f), "1234");
  EXPECT_EQ(f->selectionStart, 1);
  EXPECT_EQ(f->selectionEnd, 3);
  EXPECT_EQ(w.stage->displayList().focus(), second);
  EXPECT_TRUE(f->hasFocus);
  ASSERT_TRUE(typeIntoFocusedTextField(second, u"5"));
  EXPECT_EQ(w.shown(f), "154");
  EXPECT_EQ(w.get("answer"), "154");
  // A field the step left alone keeps its own state; nothing was kept for it.
  EXPECT_EQ(w.child(w.rootNode(), 2)->textField()->selectionEnd, 0);
  EXPECT_TRUE(w.stage->playerStage().textFocus.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Versions, LegacyTextVariables, ::testing::Values(5, 6, 7, 8));

// Canonical paths from a clip and a text: clip paths the display list
// names, and paths built from the text for clips that are not there.
TEST(LegacyTextVariablesTest, CanonicalPathsOfVariableTexts) {
  FieldWorld w{6};
  w.tick();
  SwfContent* root = w.stage->rootTimeline();
  SwfContent* panel = w.panelNode()->timeline();
  ASSERT_NE(panel, root);
  struct Row {
    SwfContent* from;
    const char* text;
    const char* path;
  };
  const std::vector<Row> rows = {
      {root, "score", "_level0:score"},
      {panel, "answer", "_level0/panel:answer"},
      {panel, "_parent.score", "_level0:score"},
      {panel, "_root.panel.answer", "_level0/panel:answer"},
      {root, "/panel:answer", "_level0/panel:answer"},
      {panel, "../:score", "_level0:score"},
      {root, "_level0.panel.answer", "_level0/panel:answer"},
      // No such clip: the path is built from the text, "_parent" steps dropped.
      {panel, "_parent.missing.value", "_level0/missing:value"},
      {panel, "missing/deeper:value", "_level0/panel/missing/deeper:value"},
      {root, "/gone/away:v", "_level0/gone/away:v"},
      {panel, "_global.missing.v", "_global/missing:v"},
      {root, "", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(w.rt->canonicalPath(r.from, r.text), r.path) << r.text;
  EXPECT_EQ(w.rt->variablePath(panel, "x"), "_level0/panel:x");
  EXPECT_EQ(w.rt->variablePath(root, ""), "");
}

}  // namespace
}  // namespace qz::textvars
