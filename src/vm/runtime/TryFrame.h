#pragma once
// Exception frames. A TryFrame guards a region of native code against
// script exceptions: it records the core state the region may change
// (try-frame chain, call frame, call-stack node, scratch-stack top) and puts
// it back on both the normal and the exceptional path.
//
// Transport: a raise stores the exception record in the core and throws the
// C++ exception ScriptThrow aimed at the innermost frame; only guardScript
// (below) catches it, so frames unwind strictly innermost first and every
// destructor on the way runs.

#include <cstdint>
#include <utility>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class ThrownValue;

/// Exception record of a thrown script value. Collected; the value is a
/// counted slot. Flags travel with the record across rethrows.
class ThrownValue : public FinalizableObject {
 public:
  static constexpr uint32_t kUncatchable = 0x1;   ///< no handler may take it
  static constexpr uint32_t kDebuggerTold = 0x2;  ///< the debugger has been told
  static constexpr uint32_t kNoTelemetry = 0x4;   ///< not reported to telemetry

  /// A new record for `value` in the core's GC. An Error brings the trace it
  /// took when it was made (null when it took none); any other value gets
  /// the current stack trace.
  static ThrownValue* create(VmCore* core, ScriptValue value);
  ~ThrownValue() override;

  ScriptValue value() const { return value_; }
  uint32_t flags() const { return flags_; }
  void setFlags(uint32_t flags) { flags_ = flags; }
  bool hasFlag(uint32_t flag) const { return (flags_ & flag) != 0; }
  StackTrace* stackTrace() const { return stackTrace_; }

 private:
  ScriptValue value_ = 0;  ///< counted slot (storeValueWithBarrier)
  uint32_t flags_ = 0;
  StackTrace* stackTrace_ = nullptr;  ///< collected; scanned with the record
};

/// The C++ exception that carries a raise to the guard of `frame`.
struct ScriptThrow {
  TryFrame* frame;
};

/// Frame kinds: 0 and 1 catch everything, 2 is the host's entry frame (ends
/// the search of VmCore::willBeCaught), 4 is what every frame starts with.
enum TryFrameKind : int32_t {
  kTryFrameCatchAll0 = 0,
  kTryFrameNative = 1,
  kTryFrameHostEntry = 2,
  kTryFrameKind3 = 3,
  kTryFrameMethod = 4,
};

/// Always on the stack of the code that guards a region. Frames nest
/// strictly; end or beginCatch them innermost first.
class TryFrame {
 public:
  TryFrame() = default;
  TryFrame(const TryFrame&) = delete;
  TryFrame& operator=(const TryFrame&) = delete;

  /// Links the frame as the core's innermost; the outermost frame of a core
  /// first runs the core's stack-limit hook.
  void begin(VmCore* core);
  /// Unlinks a begun frame (normal path); nothing when never begun.
  void end();
  /// Stores `record` as the core's exception and unwinds to this frame.
  [[noreturn]] void throwTo(ThrownValue* record);
  /// Exceptional path: restores the state saved by begin, unlinks the frame
  /// and, last, calls the core's catch hook with the frame's kind.
  void beginCatch();
  /// Unlinks a frame that a foreign unwind (out-of-memory abort) is
  /// passing; restores the chains but leaves the collector alone.
  void abandon();

  VmCore* core = nullptr;  ///< null until begun
  TryFrame* previous = nullptr;
  CallFrame* savedCallFrame = nullptr;
  void* savedScratchTop = nullptr;
  StackTraceNode* savedNode = nullptr;
  int32_t kind = 0;

 private:
  void restoreScratch();
};

/// Runs `body` under a try frame of `kind`. When a script exception reaches
/// the frame, the frame is caught (state restored, catch hook run) and
/// `onThrow(ThrownValue*)` runs; it may raise again, reaching the next
/// outer frame. Any other exception passes through after the frame is
/// unlinked.
template <class Body, class Handler>
void guardScript(VmCore* core, int32_t kind, Body&& body, Handler&& onThrow);

/// Implementation detail of guardScript: the record of the current catch.
ThrownValue* tryFrameCaughtRecord(TryFrame& frame);

template <class Body, class Handler>
void guardScript(VmCore* core, int32_t kind, Body&& body, Handler&& onThrow) {
  TryFrame frame;
  frame.begin(core);
  frame.kind = kind;
  ThrownValue* caught = nullptr;
  try {
    std::forward<Body>(body)();
  } catch (const ScriptThrow& t) {
    if (t.frame != &frame) {
      // A frame inside the body was left linked: restore ours and go on out.
      frame.abandon();
      throw;
    }
    caught = tryFrameCaughtRecord(frame);
  } catch (...) {
    frame.abandon();
    throw;
  }
  if (!caught) {
    frame.end();
    return;
  }
  std::forward<Handler>(onThrow)(caught);
}

}  // namespace qz
