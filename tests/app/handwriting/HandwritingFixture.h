#pragma once
// The application running headless over its bundle, with a handwriting board of the application's own classes on
// its stage, and a stand-in for the exercise screen: a MovieClip holding a real message channel (to this worker,
// so that what the board sends can be received back as the recogniser would get it), a task display that records
// the board's calls, and a reset-button hook that counts its calls.
//
// The stand-in's methods are the generic Array functions: a task display that is an Array records
// step6OnBoardPaint(x) by push and counts step10HideIncorrectAnswer() by shift of the markers it starts with;
// the MovieClip counts deactivateBoardResetButton() by pop of its own length.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/Board.h"
#include "app/Main.h"
#include "app/RAM.h"
#include "support/app/AppRun.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ScriptObject.h"

namespace qz::handwriting_test {

inline constexpr int kMarkers = 100;

/// Late-bound access by the names' text (the block's literals are its bodies' own).
struct Script {
  AotBody& cx;
  ScriptValue get(ScriptValue o, const char* n) { return getPublic(cx, o, n); }
  void set(ScriptValue o, const char* n, ScriptValue v) { setPublic(cx, o, n, v); }
  ScriptValue call(ScriptValue o, const char* n, std::initializer_list<ScriptValue> args = {}) {
    return callPublic(cx, o, n, args);
  }
  ScriptValue make(const char* qualified, std::initializer_list<ScriptValue> args = {}) {
    return constructPublic(cx, qualified, args);
  }
  /// The class `name` of package `package`.
  ScriptValue classOf(const char* package, const char* name) {
    VmCore* core = cx.core();
    Namespace* ns = core->uniqueNamespace(
        core->makeNamespace(core->internLatin1Chars(package), static_cast<uint32_t>(NamespaceKind::Public), 0));
    Multiname n(core->versionNamespace(ns, kApiMaxVersion), core->internLatin1Chars(name));
    return aotGetProperty(cx, aotFindPropertyStrict(cx, &n, nullptr, 0, -1), &n);
  }
  ScriptValue num(double d) { return cx.box(d); }
  ScriptValue str(const char* s) { return stringToValue(cx.core()->internLatin1Chars(s)); }
  double number(ScriptValue v) { return cx.toNumber(v); }
  ScriptValue rect(double x, double y, double w, double h) {
    return make("pryle.geom.Rectangle", {num(x), num(y), num(w), num(h)});
  }
  /// A mouse event of `type` at board point (x, y), dispatched on `target`.
  void mouse(ScriptValue target, const char* type, double x, double y) {
    ScriptValue e = make("pryle.events.MouseEvent", {str(type), cx.box(true), cx.box(false), num(x), num(y)});
    call(target, "dispatchEvent", {e});
  }
};

class HandwritingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<AppRun>(runOptions());
    ASSERT_TRUE(run_->launched());
    entered([&](Script& s) {
      // The stand-in exercise screen.
      ScriptValue view = s.make("pryle.display.MovieClip");
      ScriptValue proto = s.get(s.classOf("", "Array"), "prototype");
      s.set(view, "length", s.num(kMarkers));
      s.set(view, "deactivateBoardResetButton", s.get(proto, "pop"));
      ScriptValue renderer = s.make("Array");
      for (int i = 0; i < kMarkers; ++i) s.call(renderer, "push", {s.num(-1)});
      s.set(renderer, "step6OnBoardPaint", s.get(proto, "push"));
      s.set(renderer, "step10HideIncorrectAnswer", s.get(proto, "shift"));
      s.set(view, "mTaskRenderer", renderer);
      ScriptValue self = s.get(s.classOf("pryle.system", "Worker"), "current");
      s.set(view, "mMainToWorker", s.call(self, "createMessageChannel", {self}));
      auto* viewObject = static_cast<DisplayObject*>(valueObject(view));
      abc_app::as::Board board = abc_app::as::Board::make(s.cx, abc_app::as::Main(run_->root()), viewObject);
      s.call(objectToValue(run_->root()), "addChild", {s.cx.box(board)});
      board_ = board.raw();
    });
  }
  void TearDown() override { run_.reset(); }
  /// The screen the application runs on.
  virtual AppRun::Options runOptions() const { return {}; }

  /// Runs `work` entered in the running application, in a frame of the application block.
  void entered(const std::function<void(Script&)>& work) {
    ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject*) {
      Script s{cx};
      work(s);
    })) << run_->lastError();
  }
  void tick(int n) { run_->tick(n); }

  abc_app::as::Board board() const { return abc_app::as::Board(board_); }
  abc_app::as::RAM ram() const { return board().mRAM(); }
  ScriptValue view(Script& s) const { return s.cx.box(static_cast<ScriptObject*>(board().mGameView())); }
  /// x values the board reported to the task display, in order.
  std::vector<double> reportedX(Script& s) {
    ScriptValue r = s.get(view(s), "mTaskRenderer");
    std::vector<double> out;
    uint32_t n = uint32_t(s.number(s.get(r, "length")));
    for (uint32_t i = 0; i < n; ++i) {
      double x = s.number(s.cx.at(r, i));
      if (x != -1) out.push_back(x);
    }
    return out;
  }
  int hideCalls(Script& s) {
    ScriptValue r = s.get(view(s), "mTaskRenderer");
    int markers = 0;
    uint32_t n = uint32_t(s.number(s.get(r, "length")));
    for (uint32_t i = 0; i < n; ++i) markers += s.number(s.cx.at(r, i)) == -1;
    return kMarkers - markers;
  }
  int resetButtonCalls(Script& s) { return kMarkers - int(s.number(s.get(view(s), "length"))); }
  /// The messages waiting on the board's channel, each as its areas' strokes (points in order).
  std::vector<std::vector<std::vector<double>>> received(Script& s) {
    std::vector<std::vector<std::vector<double>>> out;
    ScriptValue channel = s.get(view(s), "mMainToWorker");
    while (s.cx.toInt(s.get(channel, "messageAvailable")) != 0) out.push_back(strokesOf(s, s.call(channel, "receive")));
    return out;
  }
  /// An area list's strokes, area by area, each area's strokes joined in order.
  static std::vector<std::vector<double>> strokesOf(Script& s, ScriptValue list) {
    std::vector<std::vector<double>> out;
    uint32_t n = uint32_t(s.number(s.get(list, "length")));
    for (uint32_t i = 0; i < n; ++i) {
      ScriptValue strokes = s.cx.at(s.cx.at(list, i), 0);
      std::vector<double> points;
      uint32_t k = uint32_t(s.number(s.get(strokes, "length")));
      for (uint32_t j = 0; j < k; ++j) {
        ScriptValue stroke = s.cx.at(strokes, j);
        uint32_t m = uint32_t(s.number(s.get(stroke, "length")));
        for (uint32_t p = 0; p < m; ++p) points.push_back(s.number(s.cx.at(stroke, p)));
      }
      out.push_back(points);
    }
    return out;
  }
  /// The paint layer's pixels (ARGB, row order).
  std::vector<uint32_t> pixels(Script& s) {
    ScriptValue data = s.cx.box(static_cast<ScriptObject*>(board().mImgBoardBitmapData()));
    ScriptValue v = s.call(data, "getVector", {s.get(data, "rect")});
    auto* vec = dynamic_cast<UIntVectorObject*>(valueObject(v));
    std::vector<uint32_t> out(vec->getLength());
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = vec->at(i);
    return out;
  }

  std::unique_ptr<AppRun> run_;
  ScriptObject* board_ = nullptr;
};

inline constexpr int kBoardW = 1480, kBoardH = 1000;

}  // namespace qz::handwriting_test
