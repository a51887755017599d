// Calls by name on the value stack: finding the function and its this
// value, the recursion limit, `new` and super calls, the calls kept while a
// debugger halts the player.
#include <deque>
#include <memory>
#include <vector>

#include "player/TimelineHandle.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

namespace {

// "constructor" visible up to SWF 5 content, "__constructor__" from SWF 6.
constexpr uint32_t kCallConstructorFlags = LegacyAttribute::kDontEnum | LegacyAttribute::kUpToVersion5;
constexpr uint32_t kCallHiddenConstructorFlags = LegacyAttribute::kDontEnum | LegacyAttribute::kVersion6;

// One reference of a clip's timeline handle for the length of a call.
class CallClipHold {
 public:
  CallClipHold(LegacyClipHost* host, SwfContent* clip) : clip_(clip) {
    if (clip && host) handle_ = host->handleOf(clip);
    if (handle_) handle_->retain();
  }
  ~CallClipHold() { TimelineHandle::release(handle_); }
  CallClipHold(const CallClipHold&) = delete;
  CallClipHold& operator=(const CallClipHold&) = delete;
  bool alive() const { return !clip_ || (handle_ && handle_->timeline == clip_); }

 private:
  SwfContent* clip_;
  TimelineHandle* handle_ = nullptr;
};

// The object at the end of a chain of super references.
LegacyObject* innermostSuperTarget(LegacyRuntime& rt, LegacyObject* o) {
  for (int n = 0; o && n < 256; ++n) {
    LegacyObject* inner = rt.objectOfValue(o->superLink());
    if (!inner) break;
    o = inner;
  }
  return o;
}

}  // namespace

// A call kept during a halt: the objects weakly, the clip by its handle,
// the name and arguments as values `collect` marks.
struct LegacyRuntime::DeferredCalls {
  struct Entry {
    std::shared_ptr<LegacyTargetHandle> thisObject;
    std::shared_ptr<LegacyTargetHandle> function;
    bool hadThis = false;
    bool hadFunction = false;
    SwfContent* clip = nullptr;
    TimelineHandle* clipHandle = nullptr;  ///< one reference
    LegacyValue name = kLegacyUndefined;
    std::vector<LegacyValue> args;  ///< first argument first
    bool construct = false;
    uint32_t lookupFlags = 0;
    ~Entry() { TimelineHandle::release(clipHandle); }
  };
  std::deque<std::unique_ptr<Entry>> entries;
  /// Set while the kept calls are made: they run, not kept again.
  bool serving = false;
};

void LegacyRuntime::DeferredCallsDeleter::operator()(DeferredCalls* d) const { delete d; }

size_t LegacyRuntime::deferredCallCount() const { return deferred_ ? deferred_->entries.size() : 0; }

void LegacyRuntime::markDeferredCalls() {
  if (!deferred_) return;
  for (const auto& e : deferred_->entries) {
    mark(e->name);
    for (LegacyValue v : e->args) mark(v);
  }
}

LegacyValue LegacyRuntime::callNative(LegacyObject* f, LegacyValue thisValue, LegacyValue* args, int32_t argc,
                                      bool construct, void* scriptObject) {
  // At the limit the call is refused; one below it, the call still runs
  // but stops script for every call after it.
  if (callDepth_ >= recursionLimit_) {
    if (recursionReported) recursionReported();
    scriptStop_ = true;
    return kLegacyUndefined;
  }
  const bool raise = callDepth_ + 1 < recursionLimit_;
  if (!raise) {
    if (recursionReported) recursionReported();
    scriptStop_ = true;
  }
  LegacyNativeCall call;
  call.runtime = this;
  call.argc = argc;
  call.args = args;
  call.construct = construct;
  call.thisValue = thisValue;
  call.index = uint64_t(reinterpret_cast<uintptr_t>(f->nativeData()));
  call.function = f;
  call.scriptObject = scriptObject;
  struct Depth {
    int32_t& n;
    bool raised;
    Depth(int32_t& n, bool raise) : n(n), raised(raise) { n += raised; }
    ~Depth() { n -= raised; }
  } depth(callDepth_, raise);
  f->nativeFunction()(&call);
  return construct ? call.thisValue : call.result;
}

bool LegacyRuntime::callMethodByName(LegacyObject* thisObject, SwfContent* targetClip, LegacyValue name, int32_t argc,
                                     bool construct, LegacyObject* function, uint32_t lookupFlags) {
  LegacyValueStack& st = stack();
  argc = argc < 0 ? 0 : argc;
  auto refuse = [&] {
    for (int32_t i = 0; i < argc && st.count() > 0; ++i) (void)st.pop();
    st.push(kLegacyUndefined);
    return false;
  };
  CallClipHold held(clipHost_, targetClip);
  // 1. Stopped script starts nothing: the arguments stay.
  if (scriptStop_) return false;
  // 2. A debugger halt keeps the call for later.
  if (haltedByDebugger && !(deferred_ && deferred_->serving) && haltedByDebugger()) {
    if (!deferred_) deferred_.reset(new DeferredCalls());
    if (deferred_->entries.size() >= kMaxDeferredCalls) return refuse();
    auto e = std::make_unique<DeferredCalls::Entry>();
    if (thisObject) e->thisObject = thisObject->weakHandle(), e->hadThis = true;
    if (function) e->function = function->weakHandle(), e->hadFunction = true;
    if (targetClip && clipHost_) {
      e->clip = targetClip;
      e->clipHandle = clipHost_->handleOf(targetClip);
      if (e->clipHandle) e->clipHandle->retain();
    }
    e->name = name;
    for (int32_t i = 0; i < argc && st.count() > 0; ++i) e->args.push_back(st.pop());
    e->construct = construct;
    e->lookupFlags = lookupFlags;
    deferred_->entries.push_back(std::move(e));
    st.push(kLegacyUndefined);
    return false;
  }
  EntryScope entry(*this);
  // 3. The function and its this value.
  LegacyValue f = kLegacyUndefined;
  LegacyValue self = kLegacyUndefined;
  bool found = true;
  const uint32_t nameKind = legacyWordKind(legacyHeld(name));
  const bool namedByText = (nameKind == LegacyTag::kString || nameKind == LegacyTag::kName) && !toText(name).empty();
  if (function) {
    f = valueOf(function);
    self = thisObject ? valueOf(thisObject) : kLegacyUndefined;
  } else if (!namedByText) {
    f = thisObject ? valueOf(thisObject) : kLegacyUndefined;
    found = thisObject != nullptr;
  } else if (!thisObject) {
    LegacyObject* scope = targetClip ? movieObject(targetClip) : nullptr;
    found = scope && getVariable(scope, name, &f, &self, lookupFlags);
  } else {
    self = valueOf(thisObject);
    found = getMember(thisObject, intern(toText(name)), &f, lookupFlags);
  }
  // 4. Refused: not found, the clip gone, or at the recursion limit.
  if (!found || !held.alive()) return refuse();
  if (callDepth_ >= recursionLimit_) {
    if (recursionReported) recursionReported();
    scriptStop_ = true;
    return refuse();
  }
  LegacyObject* callee = objectOfValue(f);
  if (!callee) return refuse();
  ContextScope scope(*this, callee->securityContext());
  // 5. A super reference calls the constructor one prototype above what it wraps.
  bool superCall = false;
  if (LegacyObject* target = objectOfValue(callee->superLink())) {
    LegacyObject* base = objectOfValue(target->superLink()) ? target : target->getPrototype();
    LegacyValue ctor = kLegacyUndefined;
    if (base && getMember(base, intern("__constructor__"), &ctor, lookupFlags) && objectOfValue(ctor)) {
      self = valueOf(callee);
      callee = objectOfValue(ctor);
      superCall = true;
    }
  }
  // 6. `new`: a plain object linked to the constructor's prototype.
  if (construct) {
    if (!function) {
      LegacyObject* made = newObject();
      self = fromObject(made);
      if (LegacySlot* p = callee->findMemberByCString("prototype")) made->setPrototypeMember(p->value);
      if (!caseSensitive()) {
        // A store drops the up-to-SWF-5 bit; the definition keeps it.
        if (LegacySlot* c = made->setMemberByCString("constructor", valueOf(callee), kCallConstructorFlags)) {
          c->attributes |= LegacyAttribute::kUpToVersion5;
        }
      }
      made->setMemberByCString("__constructor__", valueOf(callee), kCallHiddenConstructorFlags);
    }
    if (!held.alive()) return false;
  }
  if (int32_t(st.count()) < argc) argc = int32_t(st.count());
  // 7. The arguments, first popped first.
  std::vector<LegacyValue> args(static_cast<size_t>(argc));
  for (int32_t i = 0; i < argc; ++i) args[size_t(i)] = st.pop();
  if (!callee->nativeFunction()) {
    // No action interpreter runs a script body: `new` still yields its object.
    st.push(construct ? self : kLegacyUndefined);
    return false;
  }
  LegacyValue thisValue = self;
  if (LegacyObject* t = objectOfValue(self); t && objectOfValue(t->superLink())) thisValue = valueOf(innermostSuperTarget(*this, t));
  const LegacyValue r = callNative(callee, thisValue, args.data(), argc, construct || superCall, nullptr);
  st.push(r);
  return false;
}

void LegacyRuntime::runDeferredCalls(bool run) {
  if (!deferred_ || deferred_->serving) return;
  auto& entries = deferred_->entries;
  if (run) {
    // The entries stay on the list while they run, so `collect` still
    // marks the values of those not yet made; nothing is added meanwhile.
    deferred_->serving = true;
    struct Serving {
      DeferredCalls& d;
      ~Serving() { d.serving = false; }
    } serving{*deferred_};
    for (size_t i = 0; i < entries.size(); ++i) {
      DeferredCalls::Entry& e = *entries[i];
      LegacyObject* self = e.thisObject ? e.thisObject->resolve() : nullptr;
      LegacyObject* function = e.function ? e.function->resolve() : nullptr;
      if ((e.hadThis && !self) || (e.hadFunction && !function)) continue;
      SwfContent* clip = e.clipHandle && e.clipHandle->timeline == e.clip ? e.clip : nullptr;
      if (e.clip && !clip) continue;
      LegacyValueStack& st = stack();
      for (auto a = e.args.rbegin(); a != e.args.rend(); ++a) st.push(*a);
      (void)callMethodByName(self, clip, e.name, int32_t(e.args.size()), e.construct, function, e.lookupFlags);
      (void)st.pop();
    }
  }
  entries.clear();
}

}  // namespace qz::legacy
