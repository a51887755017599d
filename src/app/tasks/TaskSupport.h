// Helpers the task managers, the task displays and the term display share: the builtin calls they make
// (Math.random, Number.toFixed, trace) and the display properties they set, each the late-bound access the
// ActionScript would compile to.
#pragma once

#include "vm/exec/AotBody.h"

namespace qz::abc_app::tasks {

/// A generator draws a whole task at most this many times while the don't-repeat ring holds it; the last draw
/// is shown even if it repeats, so that a configuration with no more distinct tasks than the ring holds ends.
constexpr int kMaxTaskDraws = 64;

/// Math.random(): uniform in [0, 1).
inline double random(AotBody& cx) { return cx.toNumber(cx.call(cx.lex("Math"_name), "random"_name)); }

/// Number(x.toFixed(digits)): the value rounded to `digits` decimals, as the runtime formats it.
inline double fixed(AotBody& cx, double x, int32_t digits) {
  return cx.toNumber(cx.call(cx.box(x), "toFixed"_name, digits));
}

/// trace(text).
inline void trace(AotBody& cx, String* text) { cx.callValue(cx.lex("trace"_name), text); }

template <class O>
ScriptValue boxed(AotBody& cx, const O& o) { return cx.box(o); }

template <class O>
double width(AotBody& cx, const O& o) { return cx.toNumber(cx.get(o, "width"_name)); }
template <class O>
double xOf(AotBody& cx, const O& o) { return cx.toNumber(cx.get(o, "x"_name)); }
template <class O>
void setX(AotBody& cx, const O& o, double x) { cx.set(o, "x"_name, x); }
template <class O>
void setY(AotBody& cx, const O& o, double y) { cx.set(o, "y"_name, y); }
template <class O>
void setVisible(AotBody& cx, const O& o, bool visible) { cx.set(o, "visible"_name, visible); }
template <class O>
bool visible(AotBody& cx, const O& o) { return cx.get(o, "visible"_name) == kTrueValue; }
template <class O>
double height(AotBody& cx, const O& o) { return cx.toNumber(cx.get(o, "height"_name)); }
template <class O>
double yOf(AotBody& cx, const O& o) { return cx.toNumber(cx.get(o, "y"_name)); }
template <class O>
void moveTo(AotBody& cx, const O& o, double x, double y) {
  setX(cx, o, x);
  setY(cx, o, y);
}

}  // namespace qz::abc_app::tasks
