/*
 * Links call frames into a core's chain and answers questions about the running code by walking
 * that chain from the innermost frame outwards. What a method environment means comes from the
 * process-wide service table, so the walks check an entry before calling it. Line records are
 * matched to the same frames by address. The rest guards the machine stack: requestInterrupt posts
 * a reason in an atomic word, and stackLimitExceeded serves that word through handleInterrupt
 * before it treats the call as a real overflow.
 */
#include "vm/core/CallFrame.h"

#include <pthread.h>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/Safepoint.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {
MethodFrameServices gServices;
}  // namespace

// The table is copied, so the caller's struct need not outlive the call.
void setMethodFrameServices(const MethodFrameServices* services) {
  gServices = services ? *services : MethodFrameServices{};
}

const MethodFrameServices& methodFrameServices() { return gServices; }

void CallFrame::enter(VmCore* core) {
  previous = core->currentCallFrame();
  // A frame record may be linked more than once; an answer kept from an earlier link could belong
  // to a different chain below it.
  apiVersionBelow = kApiVersionUnknown;
  core->setCurrentCallFrame(this);
}

// Restores the saved link without checking it, so exiting a frame that is not the innermost would
// also drop the frames linked after it.
void CallFrame::exit(VmCore* core) { core->setCurrentCallFrame(previous); }

namespace {
MethodInfo* methodOfFrame(const CallFrame* f) {
  return gServices.methodOf ? gServices.methodOf(f->methodEnv()) : nullptr;
}
// Without the service no frame counts as library code, and the walks stop at the first method
// frame.
bool isLibraryFrame(const CallFrame* f) {
  return gServices.isLibraryCode && gServices.isLibraryCode(f->methodEnv());
}
}  // namespace

CodeContext* innermostScriptContext(const VmCore* core) {
  for (const CallFrame* f = core->currentCallFrame(); f; f = f->previous) {
    if (!f->hasContext()) continue;
    if (f->isCodeContext()) return f->codeContext();
    if (isLibraryFrame(f)) continue;
    return gServices.codeContextOf ? gServices.codeContextOf(f->methodEnv()) : nullptr;
  }
  return nullptr;
}

MethodEnv* innermostScriptMethod(const VmCore* core) {
  for (const CallFrame* f = core->currentCallFrame(); f; f = f->previous) {
    if (!f->hasContext()) continue;
    if (f->isCodeContext()) return nullptr;
    if (!isLibraryFrame(f)) return f->methodEnv();
  }
  return nullptr;
}

int32_t frameApiVersion(VmCore* core, bool* found) {
  int32_t answer = CallFrame::kApiVersionNone;
  const CallFrame* f = core->currentCallFrame();
  for (; f; f = f->previous) {
    // A kept answer ends the walk early. It may be kApiVersionNone, which records that nothing
    // below had a version.
    if (f->apiVersionBelow != CallFrame::kApiVersionUnknown) {
      answer = f->apiVersionBelow;
      break;
    }
    if (!f->hasContext()) continue;
    if (f->isCodeContext()) {
      answer = f->codeContext()->apiVersion();
      break;
    }
    // Without apiVersionOf a method frame is passed over just as library code is.
    if (isLibraryFrame(f) || !gServices.apiVersionOf) continue;
    answer = gServices.apiVersionOf(f->methodEnv());
    // The frame that decides is not given a kept answer itself; the loop below stops in front of
    // it. When the walk ran off the end, f is null and every frame receives kApiVersionNone.
    break;
  }
  // The frames passed over keep the answer.
  for (const CallFrame* p = core->currentCallFrame(); p != f; p = p->previous) p->apiVersionBelow = answer;
  *found = answer != CallFrame::kApiVersionNone;
  return *found ? answer : 0;
}

Namespace* currentDefaultXmlNamespace(const VmCore* core, Namespace* noFrames) {
  const CallFrame* f = core->currentCallFrame();
  if (!f) return noFrames;
  for (; f; f = f->previous) {
    // Tested before hasContext because a frame without a context can still carry its own
    // namespace: its word is then 2, which is below 4.
    if (f->context & CallFrame::kXmlNamespaceBit) return f->defaultXmlNamespace;
    if (!f->hasContext() || f->isCodeContext()) continue;
    // Without the object model's answer a method frame reads as one whose
    // scope kept the namespace scope chains start with.
    return gServices.defaultXmlNamespaceOf ? gServices.defaultXmlNamespaceOf(f->methodEnv()) : noFrames;
  }
  // Frames exist but none of them decides, which differs from the empty chain answered with
  // noFrames above.
  return nullptr;
}

int32_t listFrameMethods(const VmCore* core, MethodInfo** out, int32_t capacity) {
  int32_t n = 0;
  for (const CallFrame* f = core->currentCallFrame(); f; f = f->previous) {
    if (!f->isMethod()) continue;
    MethodInfo* m = methodOfFrame(f);
    if (!m) continue;
    // Reached only when a further method exists: with capacity 2 and three methods the result is 3
    // and out holds the innermost two.
    if (n >= capacity) return capacity + 1;
    out[n++] = m;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Core queries over the chain

uint32_t VmCore::currentBehaviorFlags() {
  CodeContext* cx = innermostScriptContext(this);
  BehaviorFlags* flags = cx && cx->behaviorFlags ? cx->behaviorFlags : defaultFlags_;
  return flags ? flags->bits() : 0;
}

bool VmCore::hasNoScriptFrames() const {
  for (const CallFrame* f = callFrame_; f; f = f->previous) {
    // Library methods count here too, unlike in innermostScriptContext.
    if (f->isMethod() && methodOfFrame(f)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Line records

LineRecordList* LineRecordList::create(VmCore* core) {
  auto* list = static_cast<LineRecordList*>(runtimeAlloc(sizeof(LineRecordList), kAllocZero));
  list->core = core;
  list->first = nullptr;
  return list;
}

void LineRecordList::destroy(LineRecordList* list) {
  if (!list) return;
  for (LineRecord* r = list->first; r;) {
    // Read before the record is freed.
    LineRecord* next = r->next;
    runtimeFree(r);
    r = next;
  }
  runtimeFree(list);
}

// The search finishes before anything is freed. With records C, B, A and B's frame current, C is
// freed and B becomes the head. If no record matches, all are kept, since they may belong to
// callers that are still running, and a new head is pushed.
LineRecord* LineRecord::current(LineRecordList* list) {
  CallFrame* frame = list->core->currentCallFrame();
  LineRecord* head = list->first;
  if (head && head->frame == frame) return head;
  // Records in front of the current frame's belong to frames that returned.
  LineRecord* found = nullptr;
  for (LineRecord* r = head; r; r = r->next) {
    if (r->frame == frame) {
      found = r;
      break;
    }
  }
  if (found) {
    while (list->first != found) {
      LineRecord* dead = list->first;
      list->first = dead->next;
      runtimeFree(dead);
    }
    return found;
  }
  auto* r = static_cast<LineRecord*>(runtimeAlloc(sizeof(LineRecord), kAllocZero));
  r->frame = frame;
  r->file = nullptr;
  r->line = 0;
  r->next = list->first;
  list->first = r;
  return r;
}

void LineRecord::setFile(LineRecordList* list, String* file) { current(list)->file = file; }

void LineRecord::setLine(LineRecordList* list, int32_t line) { current(list)->line = line; }

// ---------------------------------------------------------------------------
// Entry guard and the regular-expression context

CallStateGuard::CallStateGuard(VmCore* core)
    : frame_(EnterFrame::current()), core_(core), savedNode_(core->currentStackNode()) {
  if (frame_) frame_->registerObject(this);
}

CallStateGuard::~CallStateGuard() {
  if (frame_) frame_->unregisterObject(this);
}

void CallStateGuard::unwind() {
  core_->setCurrentStackNode(savedNode_);
  if (frame_) frame_->unregisterObject(this);
  // Tells the destructor that the guard is already unregistered, should it still run.
  frame_ = nullptr;
}

namespace {
thread_local MethodEnv* tThreadVmContext = nullptr;
}  // namespace

void setThreadVmContext(MethodEnv* env) { tThreadVmContext = env; }
MethodEnv* threadVmContext() { return tThreadVmContext; }

void checkStackLimitForThread() {
  MethodEnv* env = tThreadVmContext;
  if (!env || !gServices.coreOf) return;
  if (VmCore* core = gServices.coreOf(env)) core->checkStackLimit(env);
}

// ---------------------------------------------------------------------------
// Interrupts and the stack guard

void VmCore::requestInterrupt(int32_t reason) {
  // While a safepoint is being served the reason waits in the pending word.
  int32_t expected = interruptState_.load(std::memory_order_acquire);
  for (;;) {
    // A failed exchange reloads expected, so this test runs again and a safepoint request that
    // arrives in between is not overwritten.
    if (expected == kInterruptSafepoint) {
      pendingInterrupt_.store(reason, std::memory_order_release);
      return;
    }
    if (interruptState_.compare_exchange_weak(expected, reason, std::memory_order_acq_rel)) return;
  }
}

void VmCore::clearInterrupt() { interruptState_.store(kInterruptNone, std::memory_order_release); }

void VmCore::handleInterrupt(MethodEnv* env, bool deliver) {
  // The exchange takes the request and clears the word in one step, so a reason posted afterwards
  // is kept for the next check.
  int32_t state = interruptState_.exchange(kInterruptNone, std::memory_order_acq_rel);
  if (state == kInterruptNone) return;
  if (state == kInterruptSafepoint) {
    SafepointRecord* record = currentSafepointRecord();
    // The safepoint is served only if this thread's record points at this core's word.
    if (record && record->interruptWord == &interruptState_) serveSafepoint(record);
    int32_t pending = pendingInterrupt_.load(std::memory_order_acquire);
    // With deliver false the reason stays in the pending word.
    if (pending != kInterruptNone && deliver) {
      pendingInterrupt_.store(kInterruptNone, std::memory_order_release);
      interrupt(env, pending);
    }
    return;
  }
  if (deliver) interrupt(env, state);
  pendingInterrupt_.store(state, std::memory_order_release);
}

void VmCore::setStackLimit(uintptr_t limit) {
  realStackLimit_ = limit;
  // While an interrupt is set, only realStackLimit_ takes the new value.
  if (interruptState_.load(std::memory_order_acquire) == kInterruptNone) stackLimit_ = limit;
}

bool VmCore::threadStack(uintptr_t* low, size_t* size) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* start = nullptr;
  bool known = pthread_attr_getstack(&attr, &start, size) == 0 && start;
  pthread_attr_destroy(&attr);
  *low = reinterpret_cast<uintptr_t>(start);
#if defined(QZ_TSAN)
  // The race detector records the thread's calls in a list of its own, 64K entries whatever the stack's size,
  // and faults past its end. A call takes 16 bytes of stack at least: the thread gets the top 960 KB, which no
  // chain of calls fills before the list.
  constexpr size_t kRecordedCallsBytes = 960 * 1024;
  // The stack grows downwards, so the low end moves up and the top stays. An 8 MB stack has low
  // raised by 7232 KB, leaving 960 KB.
  if (known && *size > kRecordedCallsBytes) {
    *low += *size - kRecordedCallsBytes;
    *size = kRecordedCallsBytes;
  }
#endif
  return known;
}

// Computed once per thread. 0 means the bounds are unknown or the stack is no larger than twice
// the headroom; the query is then repeated on the next call.
uintptr_t VmCore::threadStackLimit() {
  thread_local uintptr_t limit = 0;
  if (limit == 0) {
    uintptr_t low = 0;
    size_t size = 0;
    if (threadStack(&low, &size) && size > 2 * kStackLimitHeadroom) limit = low + kStackLimitHeadroom;
  }
  return limit;
}

void VmCore::stackLimitExceeded(MethodEnv* env) {
  // A pending interrupt is served first; a safepoint with nothing to
  // deliver returns to the caller.
  if (interruptState_.load(std::memory_order_acquire) != kInterruptNone) {
    handleInterrupt(env, true);
    return;
  }
  // stackOverflow may itself run into the limit while it builds the error; the nested call returns
  // instead of recursing.
  if (raisingStackOverflow_) return;
  // Cleared however stackOverflow leaves (it raises).
  struct Raising {
    bool& flag;
    ~Raising() { flag = false; }
  } raising{raisingStackOverflow_};
  raisingStackOverflow_ = true;
  stackOverflow(env);
}

}  // namespace qz
