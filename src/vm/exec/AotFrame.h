#pragma once
// Scope helpers that keep compiled bodies short.
//
// AotFrame links the method's CallFrame into the core on entry and unlinks it
// on every exit (the normal one and a C++ unwind alike), so a body reads:
//
//   double Point_length(Point* self, MethodEnv* env) {
//     AotFrame frame(env);
//     ... aotGetProperty(frame, ...) ...
//   }
//
// AotTryScope is the TryFrame and position word of a method with exception
// handlers. run() calls the body with handler index -1, and again with the
// index aotFindExceptionHandler picked (and the caught value) each time a
// script exception reaches the scope; an exception no handler takes leaves
// through the next outer scope:
//
//   AotTryScope scope(frame, kHandlers, 2, catchTypes);
//   return scope.run([&](int32_t handler, ScriptValue caught) -> ScriptValue {
//     switch (handler) {
//       case -1: scope.at(10); return aotCallProperty(frame, ...);
//       case 0:  return caught;             // catch (e:TypeError)
//       default: return kUndefinedValue;    // catch (e:*)
//     }
//   });

#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "vm/core/CallFrame.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz {

/// The CallFrame of one compiled method activation; on the machine stack.
class AotFrame {
 public:
  /// Links the frame for `env` (whose core is `core`) after the stack
  /// check every compiled method makes on entry (Error 1023, or a pending
  /// interrupt delivered, instead of a native overflow).
  AotFrame(MethodEnv* env, VmCore* core) : core_(core) {
    core->checkStackLimit(env);
    frame_.previous = core->currentCallFrame();
    frame_.setMethodEnv(env);
    core->setCurrentCallFrame(&frame_);
  }
  /// Links the frame for `env`, finding its core; `file` and `line` (the
  /// body's own position, left to their defaults) are what stack traces
  /// show for it.
  explicit AotFrame(MethodEnv* env, const char* file = __builtin_FILE(), int32_t line = __builtin_LINE())
      : AotFrame(env, env->core()) {
    frame_.whereFile = file;
    frame_.whereLine = line;
  }
  /// Unlinks the frame: the current frame becomes the previous one.
  ~AotFrame() { core_->setCurrentCallFrame(frame_.previous); }
  AotFrame(const AotFrame&) = delete;
  AotFrame& operator=(const AotFrame&) = delete;

  /// What the support routines take first.
  operator CallFrame*() { return &frame_; }
  CallFrame* frame() { return &frame_; }
  MethodEnv* env() const { return frame_.methodEnv(); }
  VmCore* core() const { return core_; }

 private:
  CallFrame frame_;
  VmCore* core_;
};

/// What the try scope of every method with handlers keeps, compiled or
/// interpreted: its TryFrame, armed until the scope ends, and its position
/// word. While the scope lives, the method's call-stack node (when it has
/// one) points at that word, so a debugger asking whether an exception will
/// be caught sees this method's handlers.
class MethodTryScope {
 public:
  MethodTryScope(VmCore* core, MethodInfo* method);
  /// Disarms the frame. A foreign unwind (not a script exception) passing
  /// through gives the frame up without touching the collector's state.
  virtual ~MethodTryScope();
  MethodTryScope(const MethodTryScope&) = delete;
  MethodTryScope& operator=(const MethodTryScope&) = delete;

  /// Stores the ABC offset of the code about to run.
  void at(int32_t position) { position_ = position; }
  int32_t position() const { return static_cast<int32_t>(position_); }
  TryFrame* tryFrame() { return &try_; }

  /// Runs `body(handler, caught)`: first with -1, then once per caught
  /// exception with the chosen handler. Returns what the body returns.
  template <class Body>
  auto run(Body&& body) -> decltype(body(int32_t{-1}, ScriptValue{0})) {
    int32_t handler = -1;
    ScriptValue caught = kUndefinedValue;
    for (;;) {
      try {
        return body(handler, caught);
      } catch (const ScriptThrow& thrown) {
        handler = handle(thrown, &caught);
      }
    }
  }

  /// The handler index for a ScriptThrow caught in the scope; rethrows when
  /// it is aimed at another frame or no handler takes it.
  virtual int32_t handle(const ScriptThrow& thrown, ScriptValue* caught) = 0;

 protected:
  /// A ScriptThrow aimed at another frame (one inside was left linked):
  /// gives ours up and passes the exception outwards.
  void passOnForeign(const ScriptThrow& thrown);
  /// Before the handler search: the frame is no longer armed.
  void disarm() { armed_ = false; }
  /// After a handler was found: the frame guards the handler's code.
  void rearm(VmCore* core) {
    try_.begin(core);
    armed_ = true;
  }
  /// Re-arms the frame as it was (the handler search begins it again itself).
  void markArmed() { armed_ = true; }

  TryFrame try_;

 private:
  StackTraceNode* node_ = nullptr;  ///< the node pointed at position_, or null
  intptr_t position_ = -1;
  int uncaught_ = std::uncaught_exceptions();
  bool armed_ = true;
};

/// The try scope of a compiled method with handlers.
/// Construct it after the AotFrame; it is armed until destroyed.
class AotTryScope final : public MethodTryScope {
 public:
  /// `handlers` and `catchTypes` (one Traits or null per handler) must
  /// outlive the scope.
  AotTryScope(AotFrame& frame, const AotHandlerRecord* handlers, int32_t handlerCount, Traits* const* catchTypes)
      : MethodTryScope(frame.core(), frame.env()->method()),
        env_(frame.env()),
        handlers_(handlers),
        catchTypes_(catchTypes),
        handlerCount_(handlerCount) {}

  int32_t handle(const ScriptThrow& thrown, ScriptValue* caught) override {
    if (thrown.frame != &try_) passOnForeign(thrown);
    disarm();
    int32_t index = aotFindExceptionHandler(env_, &try_, position(), handlerCount_, handlers_, catchTypes_, caught);
    markArmed();
    return index;
  }

 private:
  MethodEnv* env_;
  const AotHandlerRecord* handlers_;
  Traits* const* catchTypes_;
  int32_t handlerCount_;
};

/// The arguments object of a compiled body with an extra pair (which holds
/// every argument but the receiver): `self` and the extras in the layout
/// aotNewArguments takes. The copy only lines the words up; the caller's
/// extra pair keeps the values alive.
inline ScriptObject* aotNewArgumentsOf(MethodEnv* env, ScriptValue self, const ScriptValue* extra,
                                       uint32_t extraCount) {
  constexpr uint32_t kInline = 16;
  ScriptValue inlineValues[kInline + 1];
  std::vector<ScriptValue> heapValues;
  ScriptValue* values = inlineValues;
  if (extraCount > kInline) {
    heapValues.resize(size_t{extraCount} + 1);
    values = heapValues.data();
  }
  values[0] = self;
  for (uint32_t i = 0; i < extraCount; ++i) values[i + 1] = extra[i];
  return aotNewArguments(env, values, static_cast<int32_t>(extraCount));
}

}  // namespace qz
