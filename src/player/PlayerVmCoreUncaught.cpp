// What the player's core does with script errors: uncaught errors reported,
// the script timeout in its two phases, and the stack overflow with its
// recovery.
#include <string>

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/text/TextWriter.h"

namespace qz {

namespace {

constexpr int32_t kScriptTimeoutId = 1502;
constexpr int32_t kScriptTerminatedId = 1503;
constexpr int32_t kStackOverflowId = 1023;
// Room the overflow error is built in, and the limit while it is thrown.
constexpr uintptr_t kOverflowBuildRoom = 8192;
constexpr uintptr_t kOverflowThrowRoom = 5120;

// The API class `c` of the value's or the given toplevel, or null.
ClassClosure* apiClassOf(Toplevel* toplevel, ApiClass c) {
  auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
  return top ? top->apiClass(c) : nullptr;
}

bool isInstanceOf(ScriptValue value, ClassClosure* cls) {
  return cls && isObjectValue(value) && valueIsType(value, cls->instanceTraits());
}

}  // namespace

// ---- the console ----------------------------------------------------------------------------

// Collects what the VM writes to its console into lines, each handed to
// the player's trace output.
class PlayerVmCore::ConsoleSink : public OutputStream {
 public:
  explicit ConsoleSink(Player* player) : player_(player) {}
  void writeText(const char* text) override;
  void writeBytes(const char* bytes, size_t length) override;

 private:
  void put(char c);
  Player* player_;
  std::string line_;
};

void PlayerVmCore::attachConsole() {
  consoleSink_ = new ConsoleSink(player_);
  setConsoleOutput(consoleSink_);
}

void PlayerVmCore::detachConsole() {
  setConsoleOutput(nullptr);
  delete consoleSink_;
  consoleSink_ = nullptr;
}

void PlayerVmCore::ConsoleSink::writeText(const char* text) {
  for (const char* c = text; c && *c; ++c) put(*c);
}

void PlayerVmCore::ConsoleSink::writeBytes(const char* bytes, size_t length) {
  // A NUL ends the write.
  for (size_t i = 0; i < length && bytes[i]; ++i) put(bytes[i]);
}

void PlayerVmCore::ConsoleSink::put(char c) {
  if (c != '\n') {
    line_ += c;
    return;
  }
  std::string line;
  line.swap(line_);
  if (!player_) return;
  player_->traceOutput(line.c_str());
  // The trace reaches an attached remote debugger too.
  if (PlayerDebuggerLink* link = player_->debuggerLink()) link->trace(line);
}

void PlayerVmCore::traceLine(const char* text) {
  std::string line = std::string(text ? text : "") + "\n";
  console(line.c_str());
}

// ---- uncaught errors ------------------------------------------------------------------------

void PlayerVmCore::handleUncaughtException(ThrownValue* exception, ScriptObject* target, Toplevel* toplevel,
                                           ScriptMovie* movie) {
  // 1. One report at a time; an uncatchable error ended its script and is not reported.
  if (uncaughtDepth_ > 0 || !exception || exception->hasFlag(ThrownValue::kUncatchable)) return;
  struct Depth {
    int32_t& depth;
    explicit Depth(int32_t& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(uncaughtDepth_);
  ScriptValue value = exception->value();
  Toplevel* valueToplevel = isObjectValue(value) ? valueObject(value)->toplevel() : toplevel;
  // 2. A script ended by the terminating timeout is not reported.
  if (scriptTerminated_ && isInstanceOf(value, apiClassOf(valueToplevel, ApiClass::ScriptTimeoutError))) return;
  // 3. The listeners of "uncaughtError"; a cancelled event ends the report.
  if (toplevel && target && uncaughtErrorListenerCount_ > 0 && uncaughtDispatch_) {
    bool cancelled = false;
    guardScript(
        this, kTryFrameNative,
        [&] { cancelled = uncaughtDispatch_->dispatchUncaughtError(value, target, toplevel, movie); },
        [](ThrownValue*) {});
    if (cancelled) return;
  }
  // 4. A VerifyError aborts the content.
  Toplevel* top = valueToplevel ? valueToplevel : toplevel;
  ClassClosure* verifyError = top ? top->builtinClassIfPresent(builtinClassIndex(BuiltinClass::VerifyError)) : nullptr;
  if (isInstanceOf(value, verifyError) && !containVerifyErrors_) {
    verifyErrorSeen_ = true;
    player_->setContentAborted(true);
  }
  // 5. The console: the value's text, unless an attached debugger was told
  //    of it; with a debugger, the stack trace too. Formatting may throw;
  //    that ends this step only.
  guardScript(
      this, kTryFrameNative,
      [&] {
        if (!debugger() || !exception->hasFlag(ThrownValue::kDebuggerTold)) {
          std::string line = std::string(Utf8StringCopy(valueToString(this, value)).c_str()) + "\n";
          console(line.c_str());
        }
        StackTrace* trace = exception->stackTrace();
        if (debugger() && trace) {
          std::string text = std::string(Utf8StringCopy(trace->format(this)).c_str()) + "\n";
          console(text.c_str());
        }
      },
      [](ThrownValue*) {});
}

// ---- script timeout -------------------------------------------------------------------------

PlayerVmCore::ScriptTimerScope::ScriptTimerScope(PlayerVmCore* core) : core_(core) {
  if (core_->timerScopeDepth_++ == 0) core_->startScriptTimer(core_->scriptTimeLimit());
}

PlayerVmCore::ScriptTimerScope::~ScriptTimerScope() {
  if (--core_->timerScopeDepth_ == 0) core_->stopScriptTimer();
}

int32_t PlayerVmCore::scriptTimeLimit() const { return player_->scriptTimeLimit(); }

void PlayerVmCore::interrupt(MethodEnv* env, int32_t reason) {
  handleScriptTimeout(env ? env->toplevel() : nullptr, reason);
}

void PlayerVmCore::handleScriptTimeout(Toplevel* toplevel, int32_t kind) {
  // 1.
  stopScriptTimer();
  ClassClosure* timeoutClass = apiClassOf(toplevel, ApiClass::ScriptTimeoutError);
  // 2-3. A terminate request, or a second timeout: no catch may take it.
  if (kind == kInterruptTerminate || timedOutOnce_) {
    if (kind == kInterruptTerminate) scriptTerminated_ = true;
    std::string message = errorMessageTemplate(kScriptTerminatedId);
    ScriptValue error =
        timeoutClass ? ClassClosure::makeErrorValue(this, timeoutClass, -1, message.c_str(), kScriptTerminatedId)
                     : kNullObjectValue;
    ThrownValue* record = ThrownValue::create(this, error);
    record->setFlags(record->flags() | ThrownValue::kUncatchable);
    raiseException(record);
  }
  // 4. The first timeout: the script gets one more period and a catchable error.
  timedOutOnce_ = true;
  startScriptTimer(scriptTimeLimit());
  if (!timeoutClass) throwError(ErrorOrigin(this, toplevel), ErrorId::ScriptTimeout);
  ClassClosure::throwErrorWithId(timeoutClass, kScriptTimeoutId);
}

// ---- stack overflow -------------------------------------------------------------------------

void PlayerVmCore::stackOverflow(MethodEnv* env) { onStackLimitExceeded(env ? env->toplevel() : nullptr); }

void PlayerVmCore::onStackLimitExceeded(Toplevel* toplevel) {
  auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
  // 1. An overflow while the previous overflow error is being built, or
  //    no toplevel to build one with: no error can be made. The content is
  //    aborted and the script ends without a handler (rather than ending
  //    the process).
  if (overflowNesting_ > 0 || !top || !top->apiClasses()) {
    player_->setContentAborted(true);
    ThrownValue* record = ThrownValue::create(this, kNullObjectValue);
    record->setFlags(record->flags() | ThrownValue::kUncatchable);
    raiseException(record);
  }
  // 2. Room to build the error in.
  ++overflowCount_;
  setStackLimit(stackLimitWord_ - kOverflowBuildRoom);
  ScriptValue error;
  {
    struct Nesting {
      int32_t& n;
      explicit Nesting(int32_t& v) : n(v) { ++n; }
      ~Nesting() { --n; }
    } nesting(overflowNesting_);
    // 4.
    std::string message = errorMessageTemplate(kStackOverflowId);
    ClassClosure* cls = top->apiClass(ApiClass::StackOverflowError);
    error = cls ? ClassClosure::makeErrorValue(this, cls, -1, message.c_str(), kStackOverflowId)
                : stringToValue(newStringFromCString(message.c_str()));
  }
  // 5-6. Thrown with less room; from the fourth overflow without recovery
  //      no catch may take it.
  setStackLimit(stackLimitWord_ - kOverflowThrowRoom);
  ThrownValue* record = ThrownValue::create(this, error);
  if (overflowCount_ > 3) record->setFlags(record->flags() | ThrownValue::kUncatchable);
  raiseException(record);
}

void PlayerVmCore::catchHook(int32_t kind) {
  if (overflowCount_ == 0) return;
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here >= stackLimitWord_) {
    overflowCount_ = 0;
    setStackLimit(stackLimitWord_);
    return;
  }
  // A catch that cannot recover: the content stops instead of the process.
  if (kind != 3 && kind != 4 && (overflowCount_ > 3 || here + kOverflowBuildRoom < stackLimitWord_)) {
    player_->setContentAborted(true);
  }
}

}  // namespace qz
