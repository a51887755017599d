// An input TextField on the stage edited as a user would: a press gives it
// the keyboard and the caret, committed text is typed after "textInput",
// keys run the edit commands (with the platform's Control shortcuts and
// the system clipboard), and "change" follows edits that changed the text
// but never script changes; restrict and maxChars limit only the user. The
// focused field's selection band and caret are drawn and looked at.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/events/ImeBridge.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/events/InputRecords.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/text/MovieCode.h"
#include "display/text/TextFieldInput.h"
#include "player/PlayerVmCore.h"
#include "render/raster/CpuBitmapSurface.h"
#include "services/clipboard/PlatformClipboard.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "text/fields/TextFieldCore.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using namespace abc_apilib;

test::SwfBuilder editingFontMovie() {
  static const swf::FontSource source =
      swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 4800, 0, 2400};
  swf.file.frameRate = 10 << 8;
  swf.tags.tag(75, swf::defineFontBody(1, source, swf::FontTagOptions{}));
  swf.tags.showFrame();
  swf.tags.showFrame();
  return swf;
}

// A stage with one input field in the embedded font at (10, 20), 200 x 40 pixels.
struct EditingWorld : test::StageWorld {
  explicit EditingWorld(View view = View::Plain) : StageWorld(editingFontMovie(), 240, 120, view) {
    tick();
    test::Thrown t = test::asMovie(*this, [&] {
      tf = make(kClass_TextField);
      ScriptValue format = make(kClass_TextFormat);
      set(format, "font", stringToValue(str("DejaVu Sans")));
      set(format, "size", doubleToValue(core(), 20));
      set(tf, "defaultTextFormat", format);
      set(tf, "embedFonts", kTrueValue);
      set(tf, "type", stringToValue(str("input")));
      set(tf, "x", doubleToValue(core(), 10));
      set(tf, "y", doubleToValue(core(), 20));
      set(tf, "width", doubleToValue(core(), 200));
      set(tf, "height", doubleToValue(core(), 40));
      call(object(stage->rootNode()), "addChild", {tf});
      log = listen(tf, {"textInput", "change"});
    });
    EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
    node = DisplayObject::ofValue(tf)->node();
  }
  void frame() { world.run(1, 100); }
  TextFieldCore& field() { return *node->textField(); }
  std::string text() {
    std::string out;
    test::asMovie(*this, [&] { out = test::textOf(valueToString(core(), get(tf, "text"))); });
    return out;
  }
  int32_t intOf(const char* property) {
    int32_t v = 0;
    test::asMovie(*this, [&] { v = valueToInt32(get(tf, property)); });
    return v;
  }
  void type(const std::u16string& s) {
    test::asMovie(*this, [&] { typeIntoFocusedTextField(stage->focus(), s); });
  }
  // A special key (or, with `character`, a character key) with Control held when asked.
  void key(uint32_t code, bool special = true, bool control = false, bool shift = false) {
    events::KeyEventRecord r;
    r.code = code;
    r.isKeyType = special;
    r.control = control;
    r.shift = shift;
    test::asMovie(*this, [&] {
      bool prevented = false;
      stage->input().keyDown(r, &prevented);
      stage->input().keyUp(r);
    });
  }
  std::string events() {
    std::string out;
    test::asMovie(*this, [&] { out = heard(log); });
    return out;
  }

  ScriptValue tf = kNullObjectValue, log = kNullObjectValue;
  DisplayNode* node = nullptr;
};

TEST(TextFieldEditingTest, APressGivesTheFieldTheKeyboardAndTheCaret) {
  EditingWorld w;
  w.stage->input().handleMouse(0, 205, 35);  // right of the text's end
  w.stage->input().handleMouse(1, 205, 35);
  EXPECT_EQ(w.stage->focus(), w.node);
  EXPECT_TRUE(w.field().hasFocus);
  w.type(u"48");
  EXPECT_EQ(w.text(), "48");
  EXPECT_EQ(w.events(), "textInput textInput change");
  // A press before the first character puts the caret at 0; one beside the field takes the keyboard away.
  w.stage->input().handleMouse(0, 12, 35);
  w.stage->input().handleMouse(1, 12, 35);
  EXPECT_EQ(w.intOf("caretIndex"), 0);
  w.type(u"1");
  EXPECT_EQ(w.text(), "148");
  w.stage->input().handleMouse(0, 230, 75);
  w.stage->input().handleMouse(1, 230, 75);
  EXPECT_EQ(w.stage->focus(), nullptr);
  EXPECT_FALSE(w.field().hasFocus);
  // Unfocused, scripts still read the selection the field had.
  EXPECT_EQ(w.intOf("caretIndex"), 1);
  w.events();
}

TEST(TextFieldEditingTest, KeysEditAndChangeFollowsOnlyRealChanges) {
  EditingWorld w;
  w.stage->setFocus(w.node);
  w.type(u"12+3");
  w.events();
  w.key(8);  // Backspace
  EXPECT_EQ(w.text(), "12+");
  EXPECT_EQ(w.events(), "change");
  w.key(1);  // Left: moves, changes nothing
  w.key(1, true, false, true);  // Shift+Left selects "2"
  EXPECT_EQ(w.events(), "");
  EXPECT_EQ(w.intOf("selectionBeginIndex"), 1);
  EXPECT_EQ(w.intOf("selectionEndIndex"), 2);
  // Control+C copies to the system clipboard, Control+V pastes it at the end.
  clipboard::systemTextClipboard()->setText("");
  w.key('c', false, true);
  EXPECT_EQ(clipboard::systemTextClipboard()->text(), "2");
  w.key(4);  // End
  w.key('v', false, true);
  EXPECT_EQ(w.text(), "12+2");
  EXPECT_EQ(w.events(), "textInput change");
  // Control+A and Delete empty it; Backspace on nothing changes nothing.
  w.key('a', false, true);
  w.key(6);
  EXPECT_EQ(w.text(), "");
  EXPECT_EQ(w.events(), "change");
  w.key(8);
  EXPECT_EQ(w.events(), "");
  // Script changes make no change event.
  test::asMovie(w, [&] { w.set(w.tf, "text", stringToValue(w.str("7"))); });
  EXPECT_EQ(w.events(), "");
  // A single-line field leaves Enter to others; Tab is not the field's.
  w.key(13);
  EXPECT_EQ(w.text(), "7");
}

// Copy in one field and paste in another: the text crosses the system clipboard, and the first field keeps its own.
TEST(TextFieldEditingTest, CopyInOneFieldPastesIntoAnother) {
  EditingWorld w;
  ScriptValue second = kNullObjectValue;
  test::Thrown t = test::asMovie(w, [&] {
    second = w.make(kClass_TextField);
    w.set(second, "defaultTextFormat", w.get(w.tf, "defaultTextFormat"));
    w.set(second, "embedFonts", kTrueValue);
    w.set(second, "type", stringToValue(w.str("input")));
    w.set(second, "y", doubleToValue(w.core(), 70));
    w.set(second, "width", doubleToValue(w.core(), 200));
    w.set(second, "height", doubleToValue(w.core(), 40));
    w.call(w.object(w.stage->rootNode()), "addChild", {second});
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id;
  auto textOfField = [&](ScriptValue field) {
    std::string out;
    test::asMovie(w, [&] { out = test::textOf(valueToString(w.core(), w.get(field, "text"))); });
    return out;
  };
  clipboard::systemTextClipboard()->setText("");
  w.stage->setFocus(w.node);
  w.type(u"7*8=56");
  w.key('a', false, true);
  w.key('c', false, true);
  EXPECT_EQ(clipboard::systemTextClipboard()->text(), "7*8=56");
  w.stage->setFocus(DisplayObject::ofValue(second)->node());
  w.type(u"> ");
  w.key('v', false, true);
  EXPECT_EQ(textOfField(second), "> 7*8=56");
  EXPECT_EQ(textOfField(w.tf), "7*8=56");
}

TEST(TextFieldEditingTest, RestrictAndMaxCharsLimitTheUserOnly) {
  EditingWorld w;
  w.stage->setFocus(w.node);
  test::asMovie(w, [&] {
    w.set(w.tf, "restrict", stringToValue(w.str("0-9+")));
    w.set(w.tf, "maxChars", intToValue(4));
  });
  w.type(u"1a+2b345");
  EXPECT_EQ(w.text(), "1+23");
  std::string restrict;
  test::asMovie(w, [&] {
    restrict = test::textOf(valueToString(w.core(), w.get(w.tf, "restrict")));
    w.call(w.tf, "replaceSelectedText", {stringToValue(w.str("xyz"))});
  });
  EXPECT_EQ(restrict, "0-9+");
  EXPECT_EQ(w.text(), "1+23xyz");
  test::asMovie(w, [&] {
    w.set(w.tf, "restrict", kNullObjectValue);
    w.set(w.tf, "maxChars", intToValue(0));
    EXPECT_TRUE(isNullValue(w.get(w.tf, "restrict")));
  });
  w.type(u"q");
  EXPECT_EQ(w.text(), "1+23xyzq");
  // A read-only field takes no typing.
  test::asMovie(w, [&] { w.set(w.tf, "type", stringToValue(w.str("dynamic"))); });
  w.type(u"!");
  w.key(8);
  EXPECT_EQ(w.text(), "1+23xyzq");
}

TEST(TextFieldEditingTest, ReplaceTextKeepsTheFormatsAroundIt) {
  EditingWorld w;
  std::string text;
  int32_t runs = 0;
  test::asMovie(w, [&] {
    w.set(w.tf, "text", stringToValue(w.str("3 + 4 = 7")));
    ScriptValue red = w.make(kClass_TextFormat);
    w.set(red, "color", intToValue(0xFF0000));
    w.call(w.tf, "setTextFormat", {red, intToValue(8), intToValue(9)});
    w.call(w.tf, "replaceText", {intToValue(0), intToValue(1), stringToValue(w.str("13"))});
    w.call(w.tf, "replaceText", {intToValue(5), intToValue(2), stringToValue(w.str("nothing"))});
    text = test::textOf(valueToString(w.core(), w.get(w.tf, "text")));
    runs = valueToInt32(w.get(w.call(w.tf, "getTextRuns"), "length"));
  });
  EXPECT_EQ(text, "13 + 4 = 7");
  EXPECT_EQ(runs, 2);  // the red 7 stays red
}

// The field composes input-method text itself: each step replaces the marked
// text at the caret, the commit enters the final text after "textInput".
TEST(TextFieldEditingTest, TheFieldComposesInputMethodTextItself) {
  EditingWorld w;
  w.stage->setFocus(w.node);
  w.type(u"ab");
  w.events();
  DisplayObject* field = DisplayObject::ofValue(w.tf);
  ime::InteractiveIme& ime = ime::imeOperationsOf(field);
  int32_t start = 0, end = 0;
  test::asMovie(w, [&] {
    w.field().setSelection(1, 1, TextFieldCore::CaretView::Quiet, false);
    ime.imeUpdateComposition(field, u"k", 1, 1);
    ime.imeUpdateComposition(field, u"ka", 2, 2);
    EXPECT_TRUE(ime.imeCompositionRange(field, &start, &end));
  });
  EXPECT_EQ(w.text(), "akab");
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 3);
  EXPECT_EQ(w.field().selectionEnd, 3);
  EXPECT_EQ(w.events(), "");  // composing is not yet a change
  test::asMovie(w, [&] { ime.imeConfirmComposition(field, u"K", false); });
  EXPECT_EQ(w.text(), "aKb");
  EXPECT_EQ(w.events(), "textInput change");
  test::asMovie(w, [&] { EXPECT_FALSE(ime.imeCompositionRange(field, &start, &end)); });
}

// A click on an "event:" link of an HTML field dispatches "link" with the
// rest of the URL; a click beside it does not; a drag is no click.
TEST(TextFieldEditingTest, AClickOnAnEventLinkDispatchesLink) {
  EditingWorld w;
  ScriptValue links = kNullObjectValue;
  test::asMovie(w, [&] {
    w.set(w.tf, "type", stringToValue(w.str("dynamic")));
    w.set(w.tf, "htmlText", stringToValue(w.str("<a href=\"event:seven\">7</a> + 5")));
    links = w.listen(w.tf, {"link"});
  });
  std::string text;
  w.stage->input().handleMouse(0, 16, 32);  // on the 7
  w.stage->input().handleMouse(1, 16, 32);
  std::string heard;
  test::asMovie(w, [&] {
    heard = std::to_string(valueToInt32(w.get(links, "length")));
    if (heard == "1") {
      ScriptValue e = w.top()->getPublicProperty(links, w.core()->internUintString(0));
      text = test::textOf(valueToString(w.core(), w.get(e, "text")));
    }
  });
  EXPECT_EQ(heard, "1");
  EXPECT_EQ(text, "seven");
  w.stage->input().handleMouse(0, 40, 32);  // on the +
  w.stage->input().handleMouse(1, 40, 32);
  w.stage->input().handleMouse(0, 16, 32);  // pressed on the 7, released far away
  w.stage->input().handleMouse(2, 100, 32);
  w.stage->input().handleMouse(1, 100, 32);
  test::asMovie(w, [&] { heard = std::to_string(valueToInt32(w.get(links, "length"))); });
  EXPECT_EQ(heard, "1");
}

// A field authored as static text swallows the pointer: neither it nor the
// objects below it (the root, the stage) hear a press, a release or a move.
TEST(TextFieldEditingTest, AFieldAuthoredAsStaticTextSwallowsThePointer) {
  for (bool wasStatic : {false, true}) {
    EditingWorld w;
    if (wasStatic) w.field().flags |= TextFieldCore::kWasStatic;
    ScriptValue onField = kNullObjectValue, onRoot = kNullObjectValue, onStage = kNullObjectValue;
    test::asMovie(w, [&] {
      onField = w.listen(w.tf, {"mouseDown", "mouseUp", "click"});
      onRoot = w.listen(w.object(w.stage->rootNode()), {"mouseDown", "mouseMove"});
      onStage = w.listen(w.object(w.stage->stageNode()), {"mouseDown", "click"});
    });
    w.stage->input().handleMouse(0, 100, 35);
    w.stage->input().handleMouse(2, 110, 36);
    w.stage->input().handleMouse(1, 110, 36);
    std::string field, root, stage;
    test::asMovie(w, [&] {
      field = w.heard(onField);
      root = w.heard(onRoot);
      stage = w.heard(onStage);
    });
    if (wasStatic) {
      EXPECT_EQ(field, "");
      EXPECT_EQ(root, "");
      EXPECT_EQ(stage, "");
    } else {
      EXPECT_EQ(field, "mouseDown mouseUp click");
      EXPECT_NE(root.find("mouseDown"), std::string::npos) << root;
      EXPECT_EQ(stage, "mouseDown click");
    }
    // Beside the field the pointer reaches script either way.
    w.stage->input().handleMouse(0, 230, 100);
    w.stage->input().handleMouse(1, 230, 100);
    test::asMovie(w, [&] { stage = w.heard(onStage); });
    EXPECT_EQ(stage, "mouseDown click") << wasStatic;
    w.events();
  }
}

// "scroll" follows edits and script changes that move the first visible
// line or its limit, and nothing else.
TEST(TextFieldEditingTest, ScrollFollowsChangesOfTheScrollValues) {
  EditingWorld w;
  ScriptValue scrolls = kNullObjectValue;
  test::asMovie(w, [&] {
    w.set(w.tf, "multiline", kTrueValue);
    scrolls = w.listen(w.tf, {"scroll"});
  });
  w.stage->setFocus(w.node);
  w.type(u"1");
  EXPECT_EQ(w.heard(scrolls), "");
  // Three lines in a field of one and a half: the limit grows, the caret's line scrolls in.
  w.type(u"\n2\n3");
  EXPECT_NE(w.heard(scrolls).find("scroll"), std::string::npos);
  EXPECT_GT(w.intOf("scrollV"), 1);
  w.key(3);  // Home: back to the first line
  EXPECT_EQ(w.heard(scrolls), "scroll");
  EXPECT_EQ(w.intOf("scrollV"), 1);
  test::asMovie(w, [&] { w.set(w.tf, "scrollV", intToValue(2)); });
  EXPECT_EQ(w.heard(scrolls), "scroll");
  test::asMovie(w, [&] { w.set(w.tf, "scrollV", intToValue(2)); });
  EXPECT_EQ(w.heard(scrolls), "");
}

TEST(TextFieldEditingTest, TheFocusedFieldShowsItsSelectionAndCaret) {
  EditingWorld w;
  test::asMovie(w, [&] {
    w.set(w.tf, "text", stringToValue(w.str("7 + 5 = 12")));
    w.call(w.tf, "setSelection", {intToValue(8), intToValue(10)});
  });
  w.frame();
  w.field().updateLayout();
  SRECT line{};
  ASSERT_TRUE(w.field().charBounds(0, true, &line));
  // Columns dark at both the top and the bottom of the line, where digits have no ink: a band or a caret.
  auto darkColumns = [&] {
    std::vector<int32_t> columns;
    const int32_t top = 20 + line.ymin / 20 + 1, bottom = 20 + line.ymax / 20 - 2;
    for (int32_t x = 10; x < 210; ++x)
      if ((w.at(x, top) & 0xFF) < 0x40 && (w.at(x, bottom) & 0xFF) < 0x40) columns.push_back(x);
    return columns;
  };
  EXPECT_TRUE(darkColumns().empty());  // not focused: no band
  w.stage->setFocus(w.node);
  w.frame();
  auto surface = CpuBitmapSurface::create(w.kW, w.kH, kPixelPremultiplied32);
  for (int32_t y = 0; y < w.kH; y++)
    for (int32_t x = 0; x < w.kW; x++) surface->row32(y)[x] = w.pixels[size_t(y) * w.kW + x];
  rastertest::writePng(*surface, "textfield_selection_band");
  SRECT first{}, last{};
  ASSERT_TRUE(w.field().charBounds(8, false, &first));
  ASSERT_TRUE(w.field().charBounds(9, false, &last));
  // The band spans "12" and nothing else.
  const std::vector<int32_t> band = darkColumns();
  ASSERT_FALSE(band.empty());
  EXPECT_NEAR(band.front(), 10 + first.xmin / 20, 1);
  EXPECT_NEAR(band.back(), 10 + last.xmax / 20, 1);
  EXPECT_GE(int32_t(band.size()), (last.xmax - first.xmin) / 20 - 1);
  // A caret instead of a selection: one thin dark column where character 1 begins.
  test::asMovie(w, [&] { w.call(w.tf, "setSelection", {intToValue(1), intToValue(1)}); });
  w.frame();
  rastertest::writePng(*[&] {
    auto s = CpuBitmapSurface::create(w.kW, w.kH, kPixelPremultiplied32);
    for (int32_t y = 0; y < w.kH; y++)
      for (int32_t x = 0; x < w.kW; x++) s->row32(y)[x] = w.pixels[size_t(y) * w.kW + x];
    return s;
  }(), "textfield_caret");
  SRECT caret{};
  ASSERT_TRUE(w.field().charBounds(1, true, &caret));
  const std::vector<int32_t> caretColumns = darkColumns();
  ASSERT_FALSE(caretColumns.empty());
  EXPECT_LE(caretColumns.size(), 2u);
  EXPECT_NEAR(caretColumns.front(), 10 + caret.xmin / 20, 1);
}

// The pointer over a link: hover, then active while the button is down,
// hover again on release, nothing once it moves off. A sheet's "a:hover" and
// "a:active" styles go over the link meanwhile and its own formats come
// back after; without a sheet the state changes and no format does.
TEST(TextFieldEditingTest, ALinkUnderThePointerTakesTheSheetsHoverAndActiveStyles) {
  for (bool sheet : {true, false}) {
    SCOPED_TRACE(sheet ? "with a sheet" : "without a sheet");
    EditingWorld w;
    test::Thrown t = test::asMovie(w, [&] {
      w.set(w.tf, "type", stringToValue(w.str("dynamic")));
      if (sheet) {
        ScriptValue css = w.make(kClass_StyleSheet);
        w.call(css, "parseCSS", {stringToValue(w.str("a:hover { color: #FF0000; } a:active { color: #00C000; }"))});
        w.set(w.tf, "styleSheet", css);
      }
      w.set(w.tf, "htmlText", stringToValue(w.str("<a href=\"event:seven\">77</a> + 5")));
    });
    ASSERT_FALSE(t.thrown) << t.className << " " << t.id;
    auto state = [&] {
      std::string color;
      test::asMovie(w, [&] {
        ScriptValue f = w.call(w.tf, "getTextFormat", {intToValue(1), intToValue(2)});
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06X", uint32_t(valueToInt32(w.get(f, "color"))));
        color = hex;
      });
      const TextFieldCore::LinkHover& h = w.field().linkHover;
      return std::to_string(h.kind) + " " + std::to_string(h.start) + ".." + std::to_string(h.end) + " " + color;
    };
    auto redInk = [&] {
      w.frame();
      int32_t n = 0;
      for (int32_t y = 20; y < 60; ++y)
        for (int32_t x = 10; x < 210; ++x) {
          const uint32_t p = w.at(x, y);
          if ((p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) < 90 && (p & 0xFF) < 90) ++n;
        }
      return n;
    };
    SRECT seven{};
    w.field().updateLayout();
    ASSERT_TRUE(w.field().charBounds(1, false, &seven));
    const int32_t x = 10 + (seven.xmin + seven.xmax) / 40, y = 20 + (seven.ymin + seven.ymax) / 40;
    const std::string hover = sheet ? "1 0..2 FF0000" : "1 0..2 000000";
    const std::string active = sheet ? "2 0..2 00C000" : "2 0..2 000000";
    EXPECT_EQ(state(), "0 -1..-1 000000");
    w.stage->input().handleMouse(2, x, y);
    EXPECT_EQ(state(), hover);
    if (sheet) {
      EXPECT_GT(redInk(), 10);
    }
    w.stage->input().handleMouse(0, x, y);
    EXPECT_EQ(state(), active);
    w.stage->input().handleMouse(1, x, y);
    EXPECT_EQ(state(), hover);
    w.stage->input().handleMouse(2, 205, y);  // in the field, past the text
    EXPECT_EQ(state(), "0 -1..-1 000000");
    EXPECT_EQ(redInk(), 0);
    w.stage->input().handleMouse(2, x, y);
    w.stage->input().handleMouse(2, 230, 100);  // off the field
    EXPECT_EQ(state(), "0 -1..-1 000000");
  }
}

// Shift held (as the keys said) makes a press extend the selection from its anchor.
TEST(TextFieldEditingTest, AShiftPressExtendsTheSelection) {
  EditingWorld w;
  w.stage->setFocus(w.node);
  w.type(u"12345");
  w.field().updateLayout();
  auto xAt = [&](int64_t i) {
    SRECT b{};
    EXPECT_TRUE(w.field().charBounds(i, true, &b));
    return 10 + b.xmin / 20;
  };
  auto press = [&](int32_t x) {
    w.stage->input().handleMouse(0, x, 32);
    w.stage->input().handleMouse(1, x, 32);
  };
  auto shift = [&](bool down) {
    events::KeyEventRecord r;
    r.code = 101;  // the Shift key
    r.isKeyType = true;
    r.shift = down;
    test::asMovie(w, [&] {
      bool prevented = false;
      down ? w.stage->input().keyDown(r, &prevented) : w.stage->input().keyUp(r);
    });
  };
  auto selection = [&] { return std::to_string(w.intOf("selectionBeginIndex")) + ".." + std::to_string(w.intOf("selectionEndIndex")); };
  press(xAt(1));
  EXPECT_EQ(selection(), "1..1");
  shift(true);
  press(xAt(4));
  EXPECT_EQ(selection(), "1..4");
  shift(false);
  press(xAt(3));
  EXPECT_EQ(selection(), "3..3");
}

// A drag, or a Shift-press, after a press extends the selection by what
// that press selected: characters after a single press, words after a double
// one, paragraphs after a triple one; a password field's word is its whole text.
TEST(TextFieldEditingTest, ADragOrShiftPressExtendsByThePresssUnit) {
  struct Row {
    const char* name;
    std::u16string text;
    bool multiline, password;
    int64_t press;
    int32_t clicks;
    int64_t to;
    bool shift;  // a Shift-press at `to` instead of a drag there
    const char* expect;  // "begin..end caret"
  };
  // "one two three": one 0..3, two 4..7, three 8..13. "ab\rcd\ref": paragraphs 0..3, 3..6, 6..8.
  const Row rows[] = {
      {"characters right", u"one two three", false, false, 5, 1, 10, false, "5..10 10"},
      {"characters left", u"one two three", false, false, 10, 1, 5, false, "5..10 5"},
      {"words right", u"one two three", false, false, 5, 2, 10, false, "4..13 13"},
      {"words left", u"one two three", false, false, 10, 2, 5, false, "4..13 4"},
      {"words back past the press", u"one two three", false, false, 5, 2, 1, false, "0..7 0"},
      {"words to a word's end", u"one two three", false, false, 1, 2, 7, false, "0..7 7"},
      {"Shift after a double press", u"one two three", false, false, 5, 2, 10, true, "4..13 13"},
      {"Shift before a double press", u"one two three", false, false, 10, 2, 5, true, "4..13 13"},
      {"paragraphs down", u"ab\ncd\nef", true, false, 4, 3, 7, false, "3..8 8"},
      {"paragraphs up", u"ab\ncd\nef", true, false, 4, 3, 1, false, "0..6 0"},
      {"Shift after a triple press", u"ab\ncd\nef", true, false, 1, 3, 7, true, "0..8 8"},
      {"password words", u"abc def", false, true, 1, 2, 5, false, "0..7 7"},
      // U+10400 is the pair at 2 and 3 of "ab\U00010400cd": a drag never ends between its halves.
      {"past a pair", u"ab\U00010400cd", false, false, 0, 1, 3, false, "0..4 4"},
      {"back before a pair", u"ab\U00010400cd", false, false, 5, 1, 3, false, "2..5 2"},
      {"password characters", u"abc def", false, true, 1, 1, 5, false, "1..5 5"},
      {"password words back", u"abc def", false, true, 5, 2, 1, false, "0..7 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EditingWorld w;
    test::asMovie(w, [&] {
      w.set(w.tf, "height", doubleToValue(w.core(), 90));
      if (row.multiline) w.set(w.tf, "multiline", kTrueValue);
      if (row.password) w.set(w.tf, "displayAsPassword", kTrueValue);
      // The embedded font has no character beyond the first plane: such text is set in a device font.
      if (row.text.find(u'\xD801') != std::u16string::npos) w.set(w.tf, "embedFonts", kFalseValue);
    });
    w.stage->setFocus(w.node);
    w.type(row.text);
    w.field().updateLayout();
    auto at = [&](int64_t i) {
      SRECT b{};
      EXPECT_TRUE(w.field().charBounds(i, true, &b));
      return std::pair<int32_t, int32_t>(10 + b.xmin / 20, 20 + (b.ymin + b.ymax) / 40);
    };
    events::StageInput& in = w.stage->input();
    const auto [px, py] = at(row.press);
    const auto [tx, ty] = at(row.to);
    in.mouseMove(px, py, true);
    for (int32_t n = 1; n <= row.clicks; ++n) {
      in.mouseDown(px, py, n);
      if (n < row.clicks) in.mouseUp(px, py, n);
    }
    if (row.shift) {
      in.mouseUp(px, py, row.clicks);
      events::KeyEventRecord r;
      r.code = 101;  // the Shift key
      r.isKeyType = true;
      r.shift = true;
      test::asMovie(w, [&] {
        bool prevented = false;
        in.keyDown(r, &prevented);
      });
      in.mouseMove(tx, ty, true);
      in.mouseDown(tx, ty, 1);
      in.mouseUp(tx, ty, 1);
    } else {
      in.mouseMove(tx, ty, true);
      in.mouseUp(tx, ty, row.clicks);
    }
    EXPECT_EQ(std::to_string(w.intOf("selectionBeginIndex")) + ".." + std::to_string(w.intOf("selectionEndIndex")) + " " +
                  std::to_string(w.intOf("caretIndex")),
              row.expect);
  }
}

// A drag selection held below the field scrolls it a line at a time, one
// step per 100 ms of the player's clock, and the selection follows into the
// lines scrolled in; back inside the field nothing scrolls.
TEST(TextFieldEditingTest, ADragHeldOutsideTheFieldScrollsItAndTheSelectionFollows) {
  EditingWorld w;
  test::asMovie(w, [&] { w.set(w.tf, "multiline", kTrueValue); });
  w.stage->setFocus(w.node);
  w.type(u"1\n2\n3\n4\n5\n6");
  w.key(3);  // Home
  ASSERT_EQ(w.intOf("scrollV"), 1);
  const int32_t most = w.intOf("maxScrollV");
  ASSERT_GE(most, 4);
  w.stage->input().handleMouse(0, 14, 28);  // on the first line
  w.stage->input().handleMouse(2, 14, 100);  // below the field, button held
  std::vector<int32_t> scrolls, ends;
  for (int i = 0; i < 3; ++i) {
    w.frame();
    scrolls.push_back(w.intOf("scrollV"));
    ends.push_back(w.intOf("selectionEndIndex"));
  }
  EXPECT_LT(scrolls[0], scrolls[1]);
  EXPECT_LT(scrolls[1], scrolls[2]);
  EXPECT_LT(ends[0], ends[2]);
  EXPECT_EQ(w.intOf("selectionBeginIndex"), 0);
  // The caret lies on a line now shown.
  const int32_t caretLine = w.field().lineOf(w.field().selectionEnd).first;
  EXPECT_GE(caretLine + 1, scrolls[2]);
  EXPECT_LE(caretLine + 1, scrolls[2] + 2);
  w.stage->input().handleMouse(2, 14, 40);  // back inside
  const int32_t held = w.intOf("scrollV");
  w.frame();
  w.frame();
  EXPECT_EQ(w.intOf("scrollV"), held);
  w.stage->input().handleMouse(1, 14, 40);
  w.stage->input().handleMouse(2, 14, 100);  // released: moves outside scroll nothing
  w.frame();
  EXPECT_EQ(w.intOf("scrollV"), held);
}

// The caret the host's input method is shown: the caret's box on the stage,
// less the horizontal scroll, inside the field's box; none for a field
// without the keyboard or one the user cannot edit.
TEST(TextFieldEditingTest, TheHostIsShownTheCaretOnTheStage) {
  EditingWorld w;
  SRECT onStage{};
  EXPECT_FALSE(textFieldCaretOnStage(w.node, &onStage));
  w.stage->setFocus(w.node);
  w.type(u"7 + 5");
  w.field().updateLayout();
  SRECT box{};
  ASSERT_TRUE(w.field().charBounds(w.field().selectionEnd, true, &box));
  ASSERT_TRUE(textFieldCaretOnStage(w.node, &onStage));
  EXPECT_EQ(onStage.xmin, 200 + box.xmin);
  EXPECT_EQ(onStage.ymin, 400 + box.ymin);
  EXPECT_EQ(onStage.ymax, 400 + box.ymax);
  // A long line scrolls sideways: the caret stays inside the field.
  w.type(u" = 12 and 7 + 5 + 9 + 3 = 24 and more");
  ASSERT_GT(w.field().hScroll, 0);
  ASSERT_TRUE(textFieldCaretOnStage(w.node, &onStage));
  ASSERT_TRUE(w.field().charBounds(w.field().selectionEnd, true, &box));
  EXPECT_EQ(onStage.xmin, 200 + box.xmin - w.field().hScroll);
  EXPECT_GE(onStage.xmin, 200 + 40);
  EXPECT_LE(onStage.xmax, 200 + 4000 - 40);
  test::asMovie(w, [&] { w.set(w.tf, "type", stringToValue(w.str("dynamic"))); });
  EXPECT_FALSE(textFieldCaretOnStage(w.node, &onStage));
}

// On a view with a soft keyboard, a release decides whether it shows: a tap
// on an editable field raises it for that field, and the player is told the
// field's bounds (pixels) and the box of the character at the caret (stage
// twips); a tap beside every field, or on a read-only field's plain text,
// hides it; a tap on a read-only field's link raises none and hides none;
// a focus object that asks for a keyboard gets it when tapped, with its area
// of interest, and keeps it when the tap is elsewhere. A view without a
// keyboard is never asked.
TEST(TextFieldEditingTest, AReleaseDecidesWhetherTheSoftKeyboardShows) {
  EditingWorld w(test::StageWorld::View::Keyboard);
  test::KeyboardBufferView& view = *w.keyboard;
  auto& areas = w.world.player().softKeyboardAreas;
  auto tap = [&](int32_t x, int32_t y) {
    view.shows.clear();
    areas.clear();
    w.stage->input().handleMouse(0, x, y);
    w.stage->input().handleMouse(1, x, y);
  };
  test::asMovie(w, [&] { w.set(w.tf, "text", stringToValue(w.str("12"))); });

  tap(12, 35);  // before the "1"
  EXPECT_EQ(w.stage->focus(), w.node);
  EXPECT_EQ(view.shows, std::vector<bool>{true});
  ASSERT_EQ(areas.size(), 1u);
  const SRECT field = areas[0].bounds, caret = areas[0].caret;
  EXPECT_EQ(field.xmin, 10);
  EXPECT_EQ(field.ymin, 20);
  EXPECT_EQ(field.xmax, 210);
  EXPECT_EQ(field.ymax, 60);
  EXPECT_GE(caret.xmin, 10 * 20);
  EXPECT_LT(caret.xmin, caret.xmax) << "the box of the \"1\", not a zero-wide caret";
  EXPECT_LE(caret.xmax, 40 * 20);
  EXPECT_GE(caret.ymin, 20 * 20);
  EXPECT_LE(caret.ymax, 60 * 20);

  tap(230, 100);  // beside the field: the press took the keyboard from it
  EXPECT_EQ(w.stage->focus(), nullptr);
  EXPECT_EQ(view.shows, std::vector<bool>{false});
  EXPECT_TRUE(areas.empty());

  ScriptValue sprite = kNullObjectValue;
  test::asMovie(w, [&] {
    w.set(w.tf, "type", stringToValue(w.str("dynamic")));
    w.set(w.tf, "htmlText", stringToValue(w.str("<a href=\"event:seven\">7</a> + 5")));
  });
  tap(16, 32);  // on the link of the read-only field
  EXPECT_EQ(w.stage->focus(), w.node);
  EXPECT_TRUE(view.shows.empty()) << "the field took the release but takes no typing";
  tap(40, 32);  // on its plain text
  EXPECT_EQ(view.shows, std::vector<bool>{false});

  // A sprite at (10, 80), 40 x 20 pixels, that asks for a keyboard and has the focus.
  test::asMovie(w, [&] {
    sprite = w.make(kClass_Sprite);
    ScriptValue g = w.get(sprite, "graphics");
    w.call(g, "beginFill", {intToValue(0xFF0000)});
    w.call(g, "drawRect", {intToValue(0), intToValue(0), intToValue(40), intToValue(20)});
    w.set(sprite, "x", intToValue(10));
    w.set(sprite, "y", intToValue(80));
    w.set(sprite, "needsSoftKeyboard", kTrueValue);
    w.set(sprite, "softKeyboardInputAreaOfInterest",
          w.make(kClass_Rectangle, {intToValue(5), intToValue(2), intToValue(10), intToValue(4)}));
    w.call(w.object(w.stage->rootNode()), "addChild", {sprite});
  });
  DisplayNode* spriteNode = DisplayObject::ofValue(sprite)->node();
  w.stage->setFocus(spriteNode);
  tap(20, 90);
  EXPECT_EQ(view.shows, std::vector<bool>{true});
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].bounds.xmin, 10);
  EXPECT_EQ(areas[0].bounds.xmax, 50);
  EXPECT_EQ(areas[0].bounds.ymin, 80);
  EXPECT_EQ(areas[0].bounds.ymax, 100);
  EXPECT_EQ(areas[0].caret.xmin, 15 * 20) << "the area of interest, stage twips";
  EXPECT_EQ(areas[0].caret.xmax, 25 * 20);
  EXPECT_EQ(areas[0].caret.ymin, 82 * 20);
  EXPECT_EQ(areas[0].caret.ymax, 86 * 20);
  w.stage->setFocus(spriteNode);
  tap(150, 100);  // elsewhere: the content's behaviour keeps the keyboard up
  EXPECT_TRUE(view.shows.empty());

  view.available = false;
  w.stage->setFocus(nullptr);
  tap(12, 35);
  tap(230, 100);
  EXPECT_TRUE(view.shows.empty()) << "a view without a keyboard is not asked";
  EXPECT_TRUE(areas.empty());
}

}  // namespace
}  // namespace qz
