// StageText in the host's headless run of the sample bundle: the script
// object reaches its native control through the host's hook, replayed
// keys, compositions and commits type into it, and content hears focus,
// change, key and soft-keyboard events in their order; the view port, the
// selection, the drawing into a bitmap and dispose reach the control.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "SampleBundleRun.h"
#include "SampleContent.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "host/ios/HostMain.h"
#include "host/ios/StageTextHosting.h"
#include "memory/gc/Rooted.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/core/CallFrame.h"

namespace qz {
namespace {

class StageTextRunTest : public test::SampleBundleRun {
 protected:
  StageTextRunTest() : SampleBundleRun("qzstx", "QZ_STAGETEXT_KEEP") {}
  void TearDown() override {
    st_ = Rooted<ScriptObject*>();
    SampleBundleRun::TearDown();
  }

  void launch() {
    said_.clear();
    app_ = std::make_unique<AppController>(options_, true, [this](const std::string& line) { said_ += line + "\n"; });
    ASSERT_TRUE(app_->launch()) << said_;
    for (int i = 0; i < 2; ++i) app_->tick();
    ASSERT_NE(app_->stageTexts(), nullptr);
  }
  // Runs `body` as the root movie's code (the stage's owner).
  template <class Body>
  void asContent(Body&& body) {
    in([&] {
      root = DisplayObject::ofNode(app_->mainStage()->rootNode());
      calls.core = static_cast<PlayerVmCore*>(root->core());
      calls.top = static_cast<PlayerToplevel*>(root->toplevel());
      CallFrame frame;
      frame.setCodeContext(calls.core->movieScriptContext(app_->mainStage()->rootTimeline()));
      frame.enter(calls.core);
      body();
      frame.exit(calls.core);
    });
  }
  ScriptValue stageValue() { return objectToValue(app_->mainStage()->stageObject()); }
  ScriptValue st() { return objectToValue(st_.get()); }

  /// A StageText on the stage at (x, y, w, h) whose events go to `log` as
  /// they arrive (the soft keyboard's with their trigger).
  void makeStageText(bool multiline, double x, double y, double w, double h) {
    asContent([&] {
      ScriptValue options = calls.make(abc_apilib::kClass_StageTextInitOptions, {booleanToValue(multiline)});
      ScriptValue made = calls.make(abc_apilib::kClass_StageText, {options});
      st_ = Rooted<ScriptObject*>(valueObject(made));
      for (const char* type : {"focusIn", "focusOut", "mouseFocusChange", "change", "keyDown", "keyUp", "complete",
                               "softKeyboardActivating", "softKeyboardActivate", "softKeyboardDeactivate"}) {
        std::string name = type;
        calls.call(made, "addEventListener", {calls.s(type), calls.listener([this, name](ScriptValue e) {
                     std::string entry = name;
                     if (name.rfind("softKeyboard", 0) == 0) entry += " " + calls.text(calls.get(e, "triggerType"));
                     if (name == "keyDown" || name == "keyUp") entry += " " + calls.text(calls.get(e, "keyCode"));
                     if (name == "keyDown" && cancelReturn) calls.call(e, "preventDefault");
                     if (name == "mouseFocusChange" && refuse) calls.call(e, "preventDefault");
                     log.push_back(entry);
                   })});
      }
      calls.set(made, "viewPort", calls.make(abc_apilib::kClass_Rectangle, {doubleToValue(calls.core, x),
                                                                         doubleToValue(calls.core, y),
                                                                         doubleToValue(calls.core, w),
                                                                         doubleToValue(calls.core, h)}));
      calls.set(made, "stage", stageValue());
    });
  }
  /// The StageText's text: `text` in blue at 20 pixels.
  void setBlueText(const char* text) {
    asContent([&] {
      calls.set(st(), "text", calls.s(text));
      calls.set(st(), "fontSize", intToValue(20));
      calls.set(st(), "color", uintToValue(0x0000ff));
    });
  }
  std::string take() {
    std::string all;
    for (const std::string& e : log) all += (all.empty() ? "" : ",") + e;
    log.clear();
    return all;
  }
  std::string textOf(const char* property) {
    std::string out;
    asContent([&] { out = calls.text(calls.get(st(), property)); });
    return out;
  }
  void writeReplay(const std::string& lines, int32_t frames) {
    options_.inputFile = dir_ + "/input.txt";
    options_.frames = frames;
    std::ofstream(options_.inputFile) << lines;
  }
  /// The message of what `body` throws ("Error #id: text"); empty when nothing.
  std::string thrown(const std::function<void()>& body) {
    std::string out;
    guardScript(calls.core, kTryFrameNative, body,
                [&](ThrownValue* t) { out = calls.text(calls.get(t->value(), "message")); });
    return out;
  }
  host::StageTextControl& control() { return app_->stageTexts()->controls().back()->control(); }

  test::ApiCalls calls;
  DisplayObject* root = nullptr;
  Rooted<ScriptObject*> st_;
  std::vector<std::string> log;
  bool cancelReturn = false, refuse = false;
  std::string said_;  ///< What the host logged since its launch.
};

// Straight ARGB rows as a PNG, made by Python's zlib, for a look.
bool writeArgbPng(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, const std::string& path) {
  const std::string raw = path + ".argb";
  {
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 4));
  }
  const std::string script =
      "import sys,struct,zlib\n"
      "w,h=int(sys.argv[2]),int(sys.argv[3]);d=open(sys.argv[1],'rb').read();rows=b''\n"
      "for y in range(h):\n"
      " rows+=b'\\0'\n"
      " for x in range(w):\n"
      "  a,r,g,b=(struct.unpack_from('<I',d,(y*w+x)*4)[0]>>s&255 for s in (24,16,8,0));rows+=bytes((r,g,b,a))\n"
      "c=lambda t,b:struct.pack('>I',len(b))+t+b+struct.pack('>I',zlib.crc32(t+b))\n"
      "open(sys.argv[4],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,6,0,0,0))"
      "+c(b'IDAT',zlib.compress(rows))+c(b'IEND',b''))\n";
  const std::string py = path + ".py";
  std::ofstream(py) << script;
  const std::string command = "python3 '" + py + "' '" + raw + "' " + std::to_string(width) + " " +
                              std::to_string(height) + " '" + path + "'";
  return std::system(command.c_str()) == 0;
}

// The script object's properties reach its control, and the view port lands
// where the stage shows those stage pixels; attaching ends with "complete",
// and the same view port again is no change.
TEST_F(StageTextRunTest, PropertiesAndTheViewPortReachTheControl) {
  launch();
  makeStageText(false, 20, 40, 200, 30);
  EXPECT_EQ(take(), "complete");
  ASSERT_EQ(app_->stageTexts()->controls().size(), 1u);
  host::IosPlatformStageText* platform = app_->stageTexts()->controls().back();
  EXPECT_TRUE(control().attached());
  const host::PointRect f = control().frame();
  SRECT expected{};
  in([&] { expected = app_->mainStage()->stageToView(SRECT{20 * 20, 220 * 20, 40 * 20, 70 * 20}); });
  EXPECT_NEAR(f.x, expected.xmin, 1);
  EXPECT_NEAR(f.y, expected.ymin, 1);
  EXPECT_NEAR(f.width, expected.xmax - expected.xmin, 1);
  EXPECT_NEAR(f.height, expected.ymax - expected.ymin, 1);
  asContent([&] {
    calls.set(st(), "text", calls.s("a\tb"));
    calls.set(st(), "maxChars", intToValue(4));
    calls.set(st(), "restrict", calls.s("a-z"));
    calls.set(st(), "textAlign", calls.s("end"));
    calls.set(st(), "fontSize", intToValue(24));
    calls.set(st(), "displayAsPassword", kTrueValue);
    calls.set(st(), "viewPort", calls.make(abc_apilib::kClass_Rectangle,
                                           {doubleToValue(calls.core, 20), doubleToValue(calls.core, 40),
                                            doubleToValue(calls.core, 200), doubleToValue(calls.core, 30)}));
  });
  EXPECT_EQ(take(), "");  // the same view port: nothing moves
  // A single-line control keeps no tab.
  EXPECT_EQ(textOf("text"), "a b");
  EXPECT_EQ(control().text(), u"a b");
  EXPECT_EQ(platform->maxChars(), 4);
  EXPECT_EQ(platform->controlAlignment(), host::ControlAlignment::Right);
  EXPECT_TRUE(control().displayAsPassword());
  ASSERT_NE(control().restrictMap(), nullptr);
  EXPECT_EQ(textOf("restrict"), "a-z");
  EXPECT_EQ(platform->pointSize(), 24);
  // The clear button's mode, and a control made read-only loses it until the mode is set again.
  asContent([&] { calls.set(st(), "clearButtonMode", calls.s("always")); });
  EXPECT_EQ(control().clearButtonMode(), 3);
  asContent([&] { calls.set(st(), "editable", kFalseValue); });
  EXPECT_EQ(control().clearButtonMode(), 0);
  asContent([&] { calls.set(st(), "editable", kTrueValue); });
  EXPECT_EQ(control().clearButtonMode(), 0);
  asContent([&] { calls.set(st(), "clearButtonMode", calls.s("unlessEditing")); });
  EXPECT_EQ(control().clearButtonMode(), 2);
}

// The typing session, replayed headless: assignFocus raises the
// keyboard, commits and a composition type through the maxChars and
// restrict filters, Backspace and Shift+arrows edit, Return sends its keys
// and ends the session, and the stage's focus leaving the proxy is
// "focusOut".
TEST_F(StageTextRunTest, ReplayedTypingGoesThroughTheFiltersInOrder) {
  writeReplay(
      "3 commit ab\n"
      "3 commit b1\n"          // refused whole: the digit is outside the restrict set
      "4 compose 1 0 c\n"      // shown at the caret, not yet the text
      "5 commit c\n"
      "6 commit xyz\n"         // beyond maxChars: refused whole
      "7 keydown 42\n"         // Backspace
      "7 keyup 42\n"
      "8 keydown 225\n"        // Shift and the left arrow select "b"
      "8 keydown 80\n"
      "8 keyup 80\n"
      "8 keyup 225\n"
      "9 commit q\n"           // replaces the selection
      "10 keydown 40\n"        // Return
      "10 keyup 40\n",
      12);
  launch();
  makeStageText(false, 10, 10, 120, 24);
  asContent([&] {
    calls.set(st(), "restrict", calls.s("a-z"));
    calls.set(st(), "maxChars", intToValue(4));
  });
  take();
  asContent([&] { calls.call(st(), "assignFocus"); });
  EXPECT_EQ(take(), "softKeyboardActivating contentTriggered,focusIn,softKeyboardActivate contentTriggered");
  std::string rect;
  asContent([&] {
    ScriptValue r = calls.get(stageValue(), "softKeyboardRect");
    rect = calls.text(calls.get(r, "height"));
  });
  EXPECT_NE(rect, "0");  // the keyboard covers part of the stage
  EXPECT_TRUE(control().isFirstResponder());
  EXPECT_EQ(runHeadless(*app_, [](const std::string&) {}), kExitOk);
  EXPECT_EQ(take(),
            "change,change,change,change,keyDown 13,keyUp 13,softKeyboardDeactivate userTriggered");
  EXPECT_EQ(textOf("text"), "aq");
  EXPECT_FALSE(control().isFirstResponder());
  // Return let the keyboard go; the stage's focus still is the proxy until content moves it.
  asContent([&] { calls.set(stageValue(), "focus", kNullObjectValue); });
  EXPECT_EQ(take(), "focusOut");
}

// A Return whose "keyDown" a listener cancels keeps the session and the keyboard.
TEST_F(StageTextRunTest, ACancelledReturnKeepsTheKeyboardUp) {
  launch();
  makeStageText(false, 10, 10, 120, 24);
  asContent([&] { calls.call(st(), "assignFocus"); });
  take();
  cancelReturn = true;
  app_->keyPress(40, "\r", {}, true);
  app_->keyPress(40, "\r", {}, false);
  EXPECT_EQ(take(), "keyDown 13,keyUp 13");
  EXPECT_TRUE(control().isFirstResponder());
}

// A cancelled "softKeyboardActivating" keeps the control from editing; a
// tap on the control starts a session as assignFocus does.
TEST_F(StageTextRunTest, ATapOnTheControlStartsEditingUnlessRefused) {
  launch();
  makeStageText(false, 10, 10, 120, 24);
  take();
  asContent([&] {
    calls.call(st(), "addEventListener", {calls.s("softKeyboardActivating"), calls.listener([this](ScriptValue e) {
                 if (refuse) calls.call(e, "preventDefault");
               })});
  });
  const host::PointRect f = control().frame();
  refuse = true;
  app_->pointerDown(float(f.x + 2), float(f.y + 2));
  app_->pointerUp(float(f.x + 2), float(f.y + 2));
  EXPECT_EQ(take(), "softKeyboardActivating contentTriggered");
  EXPECT_FALSE(control().isFirstResponder());
  refuse = false;
  app_->pointerDown(float(f.x + 2), float(f.y + 2));
  app_->pointerUp(float(f.x + 2), float(f.y + 2));
  EXPECT_EQ(take(), "softKeyboardActivating contentTriggered,focusIn,softKeyboardActivate contentTriggered");
  EXPECT_TRUE(control().isFirstResponder());
  app_->textCommitted("hi");
  EXPECT_EQ(textOf("text"), "hi");
}

// The running content's behaviour flags reach the control as each edit
// asks, from script and from the host's own input alike: with the sample's
// record a Backspace on a text over maxChars is refused (strict length) and
// a single line's whole range selects it; with level 3 bits neither holds.
TEST_F(StageTextRunTest, TheContentsBehaviourFlagsGovernTheControl) {
  launch();
  makeStageText(false, 10, 10, 120, 24);
  asContent([&] {
    calls.set(st(), "text", calls.s("abcdef"));
    calls.set(st(), "maxChars", intToValue(4));
    calls.call(st(), "assignFocus");
  });
  auto backspace = [&] {
    app_->keyPress(42, "", {}, true);
    app_->keyPress(42, "", {}, false);
  };
  auto selectRange = [&](int32_t from, int32_t to) {
    asContent([&] { calls.call(st(), "selectRange", {intToValue(from), intToValue(to)}); });
  };
  auto setPlayerBits = [&](uint64_t bits) {
    in([&] {
      auto* context = calls.core->movieScriptContext(app_->mainStage()->rootTimeline());
      static_cast<PlayerBehaviorFlags*>(context->behaviorFlags)->playerBits = bits;
    });
  };
  uint64_t own = 0;
  in([&] {
    auto* context = calls.core->movieScriptContext(app_->mainStage()->rootTimeline());
    own = static_cast<PlayerBehaviorFlags*>(context->behaviorFlags)->playerBits;
  });
  backspace();
  EXPECT_EQ(textOf("text"), "abcdef");
  setPlayerBits(playerBehaviorBitsForLevel(3));
  backspace();
  EXPECT_EQ(textOf("text"), "abcde");
  selectRange(0, 5);
  EXPECT_EQ(control().anchor(), 5);
  setPlayerBits(own);
  selectRange(0, 5);
  EXPECT_EQ(control().anchor(), 0);
  EXPECT_EQ(control().caret(), 5);
}

// A multiline StageText reports its selection; a single-line one -1.
TEST_F(StageTextRunTest, SelectRangeReachesAMultilineControl) {
  launch();
  makeStageText(true, 10, 10, 120, 60);
  std::string anchor, active;
  asContent([&] {
    calls.set(st(), "text", calls.s("hello"));
    calls.call(st(), "selectRange", {intToValue(-1), intToValue(2)});
    anchor = calls.text(calls.get(st(), "selectionAnchorIndex"));
    active = calls.text(calls.get(st(), "selectionActiveIndex"));
  });
  EXPECT_EQ(anchor + "," + active, "2,5");
  makeStageText(false, 10, 80, 120, 24);
  asContent([&] {
    calls.set(st(), "text", calls.s("hello"));
    calls.call(st(), "selectRange", {intToValue(1), intToValue(2)});
    anchor = calls.text(calls.get(st(), "selectionAnchorIndex"));
  });
  EXPECT_EQ(anchor, "-1");
}

// The control's pixels: its text drawn into a bitmap of the view port's size
// by a text field of its font and colour; a bitmap of another size is 2004.
TEST_F(StageTextRunTest, TheViewPortDrawsIntoABitmap) {
  launch();
  makeStageText(false, 0, 0, 160, 40);
  std::string wrongSize;
  uint32_t dark = 0, total = 0;
  std::vector<uint32_t> pixels;
  const std::string png = dir_ + "/stagetext.png";
  asContent([&] {
    calls.set(st(), "text", calls.s("Hello 123"));
    calls.set(st(), "fontSize", intToValue(24));
    calls.set(st(), "color", uintToValue(0x2040c0));
    ScriptValue bitmap = calls.make(abc_apilib::kClass_BitmapData,
                                    {intToValue(160), intToValue(40), kFalseValue,
                                     uintToValue(0xffffffff)});
    calls.call(st(), "drawViewPortToBitmapData", {bitmap});
    auto* data = dynamic_cast<BitmapDataObject*>(valueObject(bitmap));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->core(), nullptr);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 160; ++x) {
        uint32_t p = data->core()->getPixel32(x, y);
        pixels.push_back(p);
        ++total;
        // Text pixels: more blue than red, clearly off white.
        if ((p & 0xff) > ((p >> 16) & 0xff) + 60) ++dark;
      }
    ScriptValue small = calls.make(abc_apilib::kClass_BitmapData, {intToValue(80),
                                                                   intToValue(20)});
    wrongSize = thrown([&] { calls.call(st(), "drawViewPortToBitmapData", {small}); });
  });
  ASSERT_TRUE(writeArgbPng(pixels, 160, 40, png));
  EXPECT_GT(dark, 40u) << "of " << total << " pixels; see " << png;
  EXPECT_LT(dark, total / 2);
  EXPECT_NE(wrongSize.find("2004"), std::string::npos) << wrongSize;
}

// A composition under way draws underlined with the caret after it, in the
// text's colour; once committed the text draws plain.
TEST_F(StageTextRunTest, TheCompositionDrawsUnderlinedWithTheCaret) {
  launch();
  makeStageText(false, 0, 0, 160, 40);
  asContent([&] {
    calls.set(st(), "fontSize", intToValue(24));
    calls.set(st(), "color", uintToValue(0x2040c0));
    calls.call(st(), "assignFocus");
  });
  // The longest run of text-coloured pixels along a row, and along a column.
  auto runs = [&](const std::string& png, int32_t* row, int32_t* column) {
    std::vector<uint32_t> pixels;
    asContent([&] {
      ScriptValue bitmap = calls.make(abc_apilib::kClass_BitmapData,
                                      {intToValue(160), intToValue(40), kFalseValue, uintToValue(0xffffffff)});
      calls.call(st(), "drawViewPortToBitmapData", {bitmap});
      auto* data = dynamic_cast<BitmapDataObject*>(valueObject(bitmap));
      ASSERT_TRUE(data && data->core());
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 160; ++x) pixels.push_back(data->core()->getPixel32(x, y));
    });
    ASSERT_TRUE(writeArgbPng(pixels, 160, 40, png));
    auto ink = [&](int32_t x, int32_t y) {
      const uint32_t p = pixels[size_t(y) * 160 + size_t(x)];
      return (p & 0xff) > ((p >> 16) & 0xff) + 100;
    };
    *row = *column = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0, run = 0; x < 160; ++x) *row = std::max(*row, run = ink(x, y) ? run + 1 : 0);
    for (int32_t x = 0; x < 160; ++x)
      for (int32_t y = 0, run = 0; y < 40; ++y) *column = std::max(*column, run = ink(x, y) ? run + 1 : 0);
  };
  // The same along a row of the view's picture over the control.
  auto shownRow = [&] {
    app_->tick();
    const StageSurface& shown = app_->presented();
    const host::PointRect f = control().frame();
    int32_t best = 0;
    for (int32_t y = std::max(0, int32_t(f.y)); y < std::min(shown.height(), int32_t(f.y + f.height)); ++y)
      for (int32_t x = std::max(0, int32_t(f.x)), run = 0; x < std::min(shown.width(), int32_t(f.x + f.width)); ++x) {
        const uint32_t p = shown.pixel(x, y);
        best = std::max(best, run = (p & 0xff) > ((p >> 16) & 0xff) + 100 ? run + 1 : 0);
      }
    return best;
  };
  app_->textCommitted("ab");
  app_->textComposition("WWW", 3, 0);
  int32_t row = 0, column = 0;
  runs(dir_ + "/composing.png", &row, &column);
  EXPECT_GE(row, 40) << dir_ << "/composing.png";  // three wide letters underlined
  EXPECT_GE(column, 20) << dir_ << "/composing.png";  // the caret, the line's height
  EXPECT_GE(shownRow(), 20);
  // The same text committed: drawn plain, on the view too.
  app_->textCommitted("WWW");
  runs(dir_ + "/committed.png", &row, &column);
  EXPECT_LT(row, 20) << dir_ << "/committed.png";
  EXPECT_LT(shownRow(), 20);
  EXPECT_EQ(textOf("text"), "abWWW");
}

// Dispose takes the control off the stage and out of the host; every member
// that needs it throws 3694 after, and the stage reads null.
TEST_F(StageTextRunTest, DisposeReleasesTheControl) {
  launch();
  makeStageText(false, 10, 10, 120, 24);
  asContent([&] { calls.call(st(), "assignFocus"); });
  take();
  asContent([&] { calls.call(st(), "dispose"); });
  EXPECT_TRUE(app_->stageTexts()->controls().empty());
  EXPECT_EQ(textOf("stage"), "null");
  std::string raised;
  asContent([&] { raised = thrown([&] { calls.get(st(), "text"); }); });
  EXPECT_NE(raised.find("3694"), std::string::npos) << raised;
  // Typing goes nowhere now.
  app_->textCommitted("x");
}

// The control floats over the stage: what the view shows is the stage with
// the control's text drawn at its frame, the composition under way with it;
// outside the frame the stage's own pixels.
TEST_F(StageTextRunTest, TheControlIsDrawnOverTheStageWithItsComposition) {
  launch();
  makeStageText(false, 20, 40, 200, 30);
  setBlueText("Hi");
  app_->tick();
  const host::PointRect f = control().frame();
  // Blue text pixels inside the frame; every pixel outside it is the stage's.
  auto inFrame = [&](const StageSurface& shown) {
    int32_t blue = 0;
    for (int32_t y = int32_t(f.y); y < int32_t(f.y + f.height); ++y)
      for (int32_t x = int32_t(f.x); x < int32_t(f.x + f.width); ++x) {
        const uint32_t p = shown.pixel(x, y);
        if ((p & 0xff) > ((p >> 16) & 0xff) + 80) ++blue;
      }
    return blue;
  };
  int32_t outsideDiffers = 0;
  {
    const StageSurface& shown = app_->presented();
    const StageSurface& stage = app_->surface();
    for (int32_t y = 0; y < shown.height(); ++y)
      for (int32_t x = 0; x < shown.width(); ++x) {
        const bool inside = x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height;
        if (!inside && shown.pixel(x, y) != stage.pixel(x, y)) ++outsideDiffers;
      }
  }
  const int32_t plain = inFrame(app_->presented());
  EXPECT_GT(plain, 20);
  EXPECT_EQ(inFrame(app_->surface()), 0);  // the stage itself never drew the text
  EXPECT_EQ(outsideDiffers, 0);
  asContent([&] { calls.call(st(), "assignFocus"); });
  app_->textComposition("WWW", 3, 0);
  app_->tick();
  std::string error;
  const std::string png = dir_ + "/composing.png";
  const int32_t composing = inFrame(app_->presented());
  ASSERT_TRUE(app_->presented().writePng(png, error)) << error;
  EXPECT_GT(composing, plain + 20) << "see " << png;
  EXPECT_EQ(textOf("text"), "Hi");  // not yet the text
  app_->textCommitted("");  // the composition abandoned
  asContent([&] { calls.set(st(), "visible", kFalseValue); });
  control().setVisible(false);
  EXPECT_EQ(&app_->presented(), &app_->surface());
}

// A clipped control shows and answers presses only inside its clipping
// view: its text is drawn over the stage in the clip's part of its frame
// alone, a press on the cut part is the stage's, and
// once the clip goes the whole frame is the control's again.
TEST_F(StageTextRunTest, AClippedControlIsDrawnAndPressedOnlyInsideItsClip) {
  launch();
  // Over a plain part of the sample's stage.
  makeStageText(false, 110, 140, 200, 30);
  setBlueText("WWWWWWWWWWWWWWWW");
  app_->tick();
  take();
  host::IosPlatformStageText* platform = app_->stageTexts()->controls().back();
  const host::PointRect f = control().frame();
  // The clip keeps the frame's left 90 pixels and a band below it (device pixels).
  platform->clipToRect(SRECT{0, int32_t(f.x) + 90, 0, int32_t(f.y + f.height) + 10});
  EXPECT_EQ(control().frame(), f) << "the clip moves nothing on screen";
  const int32_t cut = int32_t(f.x) + 90;
  // The control's blue text pixels between two columns of its frame.
  auto controlPixels = [&](const StageSurface& shown, int32_t x0, int32_t x1) {
    int32_t n = 0;
    for (int32_t y = int32_t(f.y); y < int32_t(f.y + f.height); ++y)
      for (int32_t x = x0; x < x1; ++x) {
        const uint32_t p = shown.pixel(x, y);
        const int32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (b > r + 100 && b > g + 60) ++n;
      }
    return n;
  };
  app_->tick();
  const StageSurface& shown = app_->presented();
  const std::string png = dir_ + "/clipped.png";
  std::string error;
  ASSERT_TRUE(shown.writePng(png, error)) << error;
  const int32_t inside = controlPixels(shown, int32_t(f.x), cut);
  const int32_t outside = controlPixels(shown, cut, int32_t(f.x + f.width));
  EXPECT_GT(inside, 100) << "see " << png;
  EXPECT_EQ(outside, 0) << "see " << png;
  // Beyond the cut the stage shows as it is.
  int32_t differs = 0;
  for (int32_t y = 0; y < shown.height(); ++y)
    for (int32_t x = cut; x < shown.width(); ++x)
      if (shown.pixel(x, y) != app_->surface().pixel(x, y)) ++differs;
  EXPECT_EQ(differs, 0) << "see " << png;

  // A press on the cut part does not start editing; one inside the clip does.
  app_->pointerDown(float(cut + 20), float(f.y + 5));
  app_->pointerUp(float(cut + 20), float(f.y + 5));
  EXPECT_FALSE(control().isFirstResponder());
  EXPECT_EQ(take(), "");
  app_->pointerDown(float(cut - 20), float(f.y + 5));
  app_->pointerUp(float(cut - 20), float(f.y + 5));
  EXPECT_TRUE(control().isFirstResponder());
  EXPECT_EQ(take(), "softKeyboardActivating contentTriggered,focusIn,softKeyboardActivate contentTriggered");
  asContent([&] { calls.set(stageValue(), "focus", kNullObjectValue); });
  take();

  // A clip that leaves nothing of the frame: nothing drawn, nothing pressed.
  platform->clipToRect(SRECT{0, 10, 0, 10});
  app_->tick();
  EXPECT_EQ(&app_->presented(), &app_->surface());
  EXPECT_EQ(app_->stageTexts()->controlAt(f.x + 5, f.y + 5), nullptr);

  platform->removeClip();
  EXPECT_EQ(control().frame(), f);
  app_->tick();
  EXPECT_GT(controlPixels(app_->presented(), cut, int32_t(f.x + f.width)), 100);
  EXPECT_EQ(app_->stageTexts()->controlAt(cut + 20, f.y + 5), platform);
}

// The root content's record made anew as that of content of levels 4, 5
// and 6 (content of ActionScript 3 is of SWF 9 or later and so has every
// flag here): strict length from level 5 (a Backspace on a text over
// maxChars is refused) and select-all from level 6 (a single line's whole
// range selects it), read by the control as each edit asks.
TEST_F(StageTextRunTest, TheFlagsAreThoseOfTheRecordsLevel) {
  launch();
  makeStageText(false, 10, 10, 120, 24);
  auto beLevel = [&](int32_t level) {
    in([&] {
      auto* own = static_cast<PlayerBehaviorFlags*>(
          calls.core->movieScriptContext(app_->mainStage()->rootTimeline())->behaviorFlags);
      auto* made = static_cast<PlayerBehaviorFlags*>(calls.core->createBehaviorFlags(level));
      own->low = made->low, own->high = made->high, own->playerBits = made->playerBits;
    });
  };
  for (int32_t level : {4, 5, 6}) {
    beLevel(level);
    asContent([&] {
      calls.set(st(), "text", calls.s("abcdef"));
      calls.set(st(), "maxChars", intToValue(4));
      calls.call(st(), "assignFocus");
    });
    app_->keyPress(42, "", {}, true);
    app_->keyPress(42, "", {}, false);
    EXPECT_EQ(textOf("text"), level >= 5 ? "abcdef" : "abcde") << "level " << level;
    const int32_t n = int32_t(control().text().size()), anchor = control().anchor();
    ASSERT_NE(anchor, 0);
    asContent([&] { calls.call(st(), "selectRange", {intToValue(0), intToValue(n)}); });
    EXPECT_EQ(control().anchor(), level >= 6 ? 0 : anchor) << "level " << level;
  }
}

// The stage shown anew (here zoomed in by the host's zoom key) moves the
// control: its view port is applied again through the stage's new mapping
// to the view, and content hears "complete".
TEST_F(StageTextRunTest, TheControlFollowsTheStagesPlaceInTheView) {
  launch();
  makeStageText(false, 20, 40, 200, 30);
  app_->tick();
  EXPECT_EQ(take(), "complete");
  const host::PointRect before = control().frame();
  KeyModifiers control;
  control.control = true;
  app_->keyPress(46, "=", control, true);  // Control and "=": zoom in
  app_->keyPress(46, "=", control, false);
  app_->tick();
  EXPECT_EQ(take(), "complete");
  const host::PointRect after = this->control().frame();
  SRECT expected{};
  in([&] { expected = app_->mainStage()->stageToView(SRECT{20 * 20, 220 * 20, 40 * 20, 70 * 20}); });
  EXPECT_GT(after.width, before.width);
  EXPECT_NEAR(after.x, expected.xmin, 1);
  EXPECT_NEAR(after.y, expected.ymin, 1);
  EXPECT_NEAR(after.width, expected.xmax - expected.xmin, 2);
  app_->tick();
  EXPECT_EQ(take(), "");  // nothing moved since
}

// A press on an input field while the StageText has the stage's focus asks
// its owner first ("mouseFocusChange"): a cancel keeps the focus where it
// is; otherwise the focus moves and the StageText hears "focusOut".
TEST_F(StageTextRunTest, APressElsewhereAsksBeforeTheFocusLeaves) {
  launch();
  makeStageText(false, 10, 10, 120, 24);
  ScriptValue field = kNullObjectValue;
  asContent([&] {
    field = calls.make(abc_apilib::kClass_TextField);
    calls.set(field, "type", calls.s("input"));
    calls.set(field, "x", intToValue(10));
    calls.set(field, "y", intToValue(100));  // above the keyboard
    calls.set(field, "width", intToValue(200));
    calls.set(field, "height", intToValue(30));
    calls.call(objectToValue(root), "addChild", {field});
    calls.call(st(), "assignFocus");
  });
  take();
  SRECT at{};
  in([&] { at = app_->mainStage()->stageToView(SRECT{20 * 20, 30 * 20, 110 * 20, 120 * 20}); });
  refuse = true;
  app_->pointerDown(float(at.xmin), float(at.ymin));
  app_->pointerUp(float(at.xmin), float(at.ymin));
  EXPECT_EQ(take(), "mouseFocusChange");
  EXPECT_TRUE(app_->stageTexts()->controls().back()->mouseFocusChangeCancelled());
  std::string focus;
  asContent([&] { focus = calls.text(calls.get(stageValue(), "focus")); });
  EXPECT_NE(focus, "null");
  EXPECT_NE(focus.find("StageTextImpl"), std::string::npos) << focus;
  refuse = false;
  app_->pointerDown(float(at.xmin), float(at.ymin));
  app_->pointerUp(float(at.xmin), float(at.ymin));
  EXPECT_EQ(take(), "mouseFocusChange,focusOut,softKeyboardDeactivate contentTriggered");
  EXPECT_FALSE(app_->stageTexts()->controls().back()->mouseFocusChangeCancelled());
  EXPECT_FALSE(control().isFirstResponder());
}

// While the keyboard shows it covers the bottom of the view: a touch there
// is the keyboard's and reaches no content; above it the stage hears it.
TEST_F(StageTextRunTest, ATouchOnTheShownKeyboardIsTheKeyboards) {
  launch();
  makeStageText(false, 10, 10, 120, 24);
  int32_t downs = 0;
  asContent([&] {
    calls.call(stageValue(), "addEventListener",
               {calls.s("mouseDown"), calls.listener([&downs](ScriptValue) { ++downs; })});
    calls.call(st(), "assignFocus");
  });
  const float h = float(app_->surface().height());
  app_->pointerDown(200, h - 5);  // on the keyboard
  app_->pointerUp(200, h - 5);
  EXPECT_EQ(downs, 0);
  app_->pointerDown(200, 5);  // above it, off the control
  app_->pointerUp(200, 5);
  EXPECT_EQ(downs, 1);
  asContent([&] { calls.set(stageValue(), "focus", kNullObjectValue); });  // the keyboard goes
  app_->pointerDown(200, h - 5);
  app_->pointerUp(200, h - 5);
  EXPECT_EQ(downs, 2);
}

// A control low on the stage would lie under the keyboard: the stage view
// pans up so that it shows above, touches follow the pan, and the view
// comes back to rest when the keyboard hides.
TEST_F(StageTextRunTest, TheStagePansTheControlAboveTheKeyboard) {
  launch();
  makeStageText(false, 10, 250, 200, 24);
  app_->tick();
  asContent([&] { calls.call(st(), "assignFocus"); });
  app_->tick();
  const StageSurface& shown = app_->presented();
  const int32_t w = shown.width(), h = shown.height();
  // The keyboard covers the bottom 128 of 320 pixels; the 24-pixel control at 250 is centred in what is left as
  // far as the view can move: up by 128.
  const int32_t shift = 128;
  int32_t same = 0;
  for (int32_t y = 0; y + shift < h; ++y)
    for (int32_t x = 0; x < w; ++x) same += shown.pixel(x, y) == app_->surface().pixel(x, y + shift);
  EXPECT_GT(same, (h - shift) * w * 9 / 10);
  // The control's frame is still where the stage shows it; a tap where it shows now starts nothing new.
  const host::PointRect f = control().frame();
  EXPECT_NEAR(f.y, 250, 1);
  EXPECT_GE(f.y - shift, 0);
  EXPECT_LT(f.y + f.height - shift, h - 128);  // above the keyboard
  asContent([&] { calls.set(stageValue(), "focus", kNullObjectValue); });
  // The pan back follows once the pan's 0.25 s animation has run (on the run's virtual clock).
  for (int i = 0; i < 30; ++i) app_->tick();
  int32_t restored = 0;
  const StageSurface& back = app_->presented();
  for (int32_t y = 0; y < 160; ++y)
    for (int32_t x = 0; x < w; ++x) restored += back.pixel(x, y) == app_->surface().pixel(x, y);
  EXPECT_EQ(restored, 160 * w);
}

// A turn of the view hides the keyboard and shows it again: the editing
// control stays first responder, and content hears the hide and then
// "softKeyboardActivating" before the new "softKeyboardActivate".
TEST_F(StageTextRunTest, ATurnHidesAndShowsTheKeyboardAgain) {
  // The sample turns with the device here.
  std::string keys;
  {
    std::ifstream in(options_.bundle + "/Info.plist");
    keys.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (auto [from, to] : {std::pair<std::string, std::string>{"CTAutoOrients = false", "CTAutoOrients = true"},
                          {"CTAspectRatio = landscape", "CTAspectRatio = any"}}) {
    const size_t at = keys.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    keys.replace(at, from.size(), to);
  }
  std::ofstream(options_.bundle + "/Info.plist") << keys;
  launch();
  makeStageText(false, 10, 10, 120, 24);
  asContent([&] { calls.call(st(), "assignFocus"); });
  take();
  const int32_t wide = app_->surface().width();
  app_->turnDevice(2);  // upside down: the long side upright
  ASSERT_NE(app_->surface().width(), wide) << "the view did not turn";
  EXPECT_EQ(take(), "softKeyboardDeactivate contentTriggered,softKeyboardActivating contentTriggered,"
                    "softKeyboardActivate contentTriggered");
  EXPECT_TRUE(control().isFirstResponder());
  app_->textCommitted("x");
  EXPECT_EQ(textOf("text"), "x");
}

// The proxy's way to let a text field of script's own stand in for the
// control: the field's focus, change, key and soft-keyboard events reach the
// StageText as copies, a cancelled copy cancels the field's event, and the
// proxy's own focus-out no longer speaks for the control.
TEST_F(StageTextRunTest, AFieldOfScriptsOwnCanStandInForTheControl) {
  launch();
  makeStageText(false, 10, 10, 120, 24);
  take();
  bool prevented = false;
  asContent([&] {
    ScriptValue stage = stageValue();
    const int32_t n = valueToInt32(calls.get(stage, "numChildren"));
    ScriptValue proxy = calls.call(stage, "getChildAt", {intToValue(n - 1)});
    ASSERT_NE(calls.text(proxy).find("StageTextImpl"), std::string::npos) << calls.text(proxy);
    ScriptValue field = calls.make(abc_apilib::kClass_TextField);
    calls.call(proxy, "addListenersForASImpl", {st(), field});
    calls.call(field, "dispatchEvent", {calls.make(abc_apilib::kClass_Event, {calls.s("change")})});
    refuse = true;
    ScriptValue asked = calls.make(abc_apilib::kClass_FocusEvent, {calls.s("mouseFocusChange"), kTrueValue, kTrueValue});
    prevented = !valueToBoolean(calls.call(field, "dispatchEvent", {asked}));
    refuse = false;
    // The stage's focus on the proxy and off it again: no focusOut for the control now.
    calls.set(stage, "focus", proxy);
    calls.set(stage, "focus", kNullObjectValue);
  });
  EXPECT_EQ(take(), "change,mouseFocusChange");
  EXPECT_TRUE(prevented);
}

}  // namespace
}  // namespace qz
