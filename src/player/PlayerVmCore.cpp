#include "player/PlayerVmCore.h"
#include "vm/containers/VmLists.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "memory/gc/GC.h"
#include "memory/heap/PlatformServices.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerConstantStrings.h"
#include "player/PlayerDataIO.h"
#include "player/PlayerIsolates.h"
#include "player/PlayerToplevel.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/core/CallFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/ThrowError.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/names/ApiVersions.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/TryFrame.h"
#include "vm/core/ValueConversions.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"

// The API block is generated into the build tree; a build without the
// generator has no API pool.
#if __has_include("apilib_block.h")
#include "apilib_block.h"
#define QZ_HAVE_API_BLOCK 1
#endif

namespace qz {

static_assert(kPlayerConstantStringCount == 576, "the core keeps the constant strings inline");

// ---- behaviour flags --------------------------------------------------------------------

PlayerBehaviorFlags* PlayerBehaviorFlags::make(GC* gc) { return new (gc) PlayerBehaviorFlags(); }

uint64_t playerBehaviorBitsForLevel(int32_t level) {
  struct Step {
    int32_t level;
    uint64_t bits;
  };
  // The highest level at or below `level` gives the word; each word holds
  // every bit of the words below it.
  static constexpr Step kSteps[] = {
      {2, 0x3fULL},           {3, 0x7fULL},           {4, 0x7ffffULL},        {5, 0x7ffffffULL},
      {6, 0x1ffffffffULL},    {7, 0x1fffffffffULL},   {8, 0x7fffffffffULL},   {9, 0xffffffffffULL},
      {10, 0x3ffffffffffULL}, {11, 0x7ffffffffffULL}, {13, 0xfffffffffffULL}, {17, 0x1fffffffffffULL},
      {29, 0x3fffffffffffULL},
  };
  uint64_t bits = 0;
  for (const Step& step : kSteps) {
    if (level >= step.level) bits = step.bits;
  }
  return bits;
}

uint64_t currentPlayerBehaviorBits(const VmCore* core) {
  constexpr int32_t kDefaultLevel = 37;
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(core));
  auto* flags = context ? static_cast<PlayerBehaviorFlags*>(context->behaviorFlags) : nullptr;
  return flags ? flags->playerBits : playerBehaviorBitsForLevel(kDefaultLevel);
}

std::array<uint8_t, kBehaviorFlagByteCount> behaviorFlagBytes(uint32_t vmBits, uint64_t playerBits) {
  std::array<uint8_t, kBehaviorFlagByteCount> bytes{};
  for (int32_t i = 0; i < 3; ++i) bytes[size_t(i)] = uint8_t(vmBits >> (8 * i));
  for (int32_t i = 0; i < 8; ++i) bytes[size_t(kBehaviorPlayerWordByte + i)] = uint8_t(playerBits >> (8 * i));
  return bytes;
}

bool behaviorFlagByteBit(uint32_t vmBits, uint64_t playerBits, int32_t byte, int32_t bit) {
  if (byte < 0 || byte >= kBehaviorFlagByteCount || bit < 0 || bit > 7) return false;
  return (behaviorFlagBytes(vmBits, playerBits)[size_t(byte)] >> bit & 1) != 0;
}

uint32_t behaviorFlagWord(uint32_t vmBits, uint64_t playerBits, int32_t word) {
  if (word < 0 || 4 * word + 4 > kBehaviorFlagByteCount) return 0;
  const std::array<uint8_t, kBehaviorFlagByteCount> bytes = behaviorFlagBytes(vmBits, playerBits);
  uint32_t out = 0;
  for (int32_t i = 3; i >= 0; --i) out = out << 8 | bytes[size_t(4 * word + i)];
  return out;
}

bool currentBehaviorFlagByteBit(VmCore* core, ScriptMovie* content, int32_t byte, int32_t bit) {
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(core));
  // Only an existing context: this may run outside the collector's thread.
  if (!context && content) context = content->scriptState().context();
  if (auto* flags = context ? static_cast<PlayerBehaviorFlags*>(context->behaviorFlags) : nullptr)
    return behaviorFlagByteBit(flags->bits(), flags->playerBits, byte, bit);
  return behaviorFlagByteBit(core->currentBehaviorFlags(), currentPlayerBehaviorBits(core), byte, bit);
}

// ---- the script timer and its watchdog ----------------------------------------------------
//
// The watchdog thread shares this state with the core instead of pointing
// into it: teardown clears `core` under the timer lock and then waits a
// bounded time for the thread. A thread that has not ended by then (stuck
// in its platform wait or descheduled) finds no core when it comes back and
// ends; nothing it touches has been freed.

struct WatchdogState {
  std::recursive_mutex timerLock;  ///< Guards the timer fields and `core`.
  PlayerVmCore* core = nullptr;    ///< Cleared at teardown.
  int32_t deadline = 0;
  int32_t pauseStart = 0;
  bool running = false;
  bool paused = false;
  PlayerVmCore::TimerClock clock = nullptr;
  void* clockContext = nullptr;

  std::mutex eventLock;  ///< Guards the four fields below.
  std::condition_variable event;
  bool stopSignalled = false;
  bool threadRunning = false;
  std::thread thread;  ///< Joined once it has stopped; left to run on its own otherwise.

  ~WatchdogState() {
    if (thread.joinable()) thread.detach();
  }

  // Written before the thread starts.
  PlayerVmCore::WatchdogProbe probe = nullptr;
  void* probeContext = nullptr;
  uint32_t stopWaitMs = PlayerVmCore::kWatchdogStopWaitMs;
  uint32_t periodMs = PlayerVmCore::kWatchdogPeriodMs;

  int32_t now() const { return clock ? clock(clockContext) : monotonicMillis(); }

  void pass() {
    std::lock_guard<std::recursive_mutex> guard(timerLock);
    if (!core || !running || paused) return;
    // The counts are compared unsigned, as the platform clock wraps.
    if (!(static_cast<uint32_t>(deadline) < static_cast<uint32_t>(now()))) return;
    Player* player = core->player();
    if (player && player->isSuspended()) return;  // halted in the debugger
    core->requestInterrupt(VmCore::kInterruptScriptTimeout);
  }
};

namespace {

std::mutex gProbeLock;
PlayerVmCore::WatchdogProbe gProbe = nullptr;  ///< Guarded by gProbeLock.
void* gProbeContext = nullptr;                 ///< Guarded by gProbeLock.
uint32_t gPeriodMs = 0;                        ///< Guarded by gProbeLock.

// A thread whose body has returned: waited for, unless it is the caller.
void joinEndedThread(std::thread& t) {
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id()) {
    t.detach();
  } else {
    t.join();
  }
}

void watchdogMain(std::shared_ptr<WatchdogState> state) {
  while (true) {
    if (state->probe) state->probe(state->probeContext, 0);
    {
      std::lock_guard<std::mutex> guard(state->eventLock);
      if (state->stopSignalled) break;
    }
    state->pass();
    std::unique_lock<std::mutex> guard(state->eventLock);
    if (state->event.wait_for(guard, std::chrono::milliseconds(state->periodMs),
                              [&] { return state->stopSignalled; })) {
      break;
    }
  }
  if (state->probe) state->probe(state->probeContext, 1);
  std::lock_guard<std::mutex> guard(state->eventLock);
  state->threadRunning = false;
  state->event.notify_all();
}

}  // namespace

bool PlayerVmCore::hasWatchdog() const {
  std::lock_guard<std::mutex> guard(watchdog_->eventLock);
  return watchdog_->threadRunning;
}

void PlayerVmCore::startWatchdog() {
  WatchdogState& s = *watchdog_;
  std::thread ended;
  {
    std::lock_guard<std::mutex> guard(s.eventLock);
    if (s.threadRunning) return;
    s.threadRunning = true;
    ended = std::move(s.thread);
  }
  joinEndedThread(ended);
  {
    std::lock_guard<std::mutex> guard(gProbeLock);
    s.probe = gProbe;
    s.probeContext = gProbeContext;
    if (gPeriodMs) s.periodMs = gPeriodMs;
  }
  std::thread thread(watchdogMain, watchdog_);
  pthread_setname_np(thread.native_handle(), "ScriptTimeout");
  std::lock_guard<std::mutex> guard(s.eventLock);
  s.thread = std::move(thread);
}

void PlayerVmCore::stopWatchdog() {
  WatchdogState& s = *watchdog_;
  {
    std::lock_guard<std::recursive_mutex> guard(s.timerLock);
    s.core = nullptr;
  }
  std::unique_lock<std::mutex> guard(s.eventLock);
  s.stopSignalled = true;
  s.event.notify_all();
  s.event.wait_for(guard, std::chrono::milliseconds(s.stopWaitMs), [&] { return !s.threadRunning; });
  if (s.threadRunning) return;
  // Waited for to its end, so no thread of ours is still exiting when the
  // process ends (the leak check at exit stops every thread).
  std::thread ended = std::move(s.thread);
  guard.unlock();
  joinEndedThread(ended);
}

void PlayerVmCore::startScriptTimer(int32_t limitMs) {
  std::lock_guard<std::recursive_mutex> guard(watchdog_->timerLock);
  watchdog_->deadline = watchdog_->now() + limitMs;
  watchdog_->running = true;
  watchdog_->paused = false;
}

void PlayerVmCore::stopScriptTimer() {
  std::lock_guard<std::recursive_mutex> guard(watchdog_->timerLock);
  watchdog_->running = false;
}

void PlayerVmCore::pauseScriptTimer() {
  std::lock_guard<std::recursive_mutex> guard(watchdog_->timerLock);
  if (watchdog_->paused) return;
  watchdog_->pauseStart = watchdog_->now();
  watchdog_->paused = true;
}

void PlayerVmCore::resumeScriptTimer() {
  std::lock_guard<std::recursive_mutex> guard(watchdog_->timerLock);
  WatchdogState& s = *watchdog_;
  if (!s.paused) return;
  int32_t now = s.now();
  // The time spent paused does not count.
  if (s.running && now > s.pauseStart) s.deadline += now - s.pauseStart;
  s.paused = false;
}

bool PlayerVmCore::scriptTimerRunning() const {
  std::lock_guard<std::recursive_mutex> guard(watchdog_->timerLock);
  return watchdog_->running;
}

PlayerVmCore::ScriptTimerState PlayerVmCore::scriptTimerState() const {
  std::lock_guard<std::recursive_mutex> guard(watchdog_->timerLock);
  const WatchdogState& s = *watchdog_;
  return {s.deadline, s.pauseStart, s.running, s.paused, timedOutOnce_};
}

void PlayerVmCore::startSeparateScriptTimer(int32_t limitMs) {
  std::lock_guard<std::recursive_mutex> guard(watchdog_->timerLock);
  if (interruptState() == kInterruptScriptTimeout) clearInterrupt();
  timedOutOnce_ = false;
  startScriptTimer(limitMs);
}

void PlayerVmCore::restoreScriptTimer(const ScriptTimerState& state) {
  std::lock_guard<std::recursive_mutex> guard(watchdog_->timerLock);
  WatchdogState& s = *watchdog_;
  s.deadline = state.deadline;
  s.pauseStart = state.pauseStart;
  s.running = state.running;
  s.paused = state.paused;
  timedOutOnce_ = state.timedOutOnce;
  if (interruptState() == kInterruptScriptTimeout) clearInterrupt();
}

void PlayerVmCore::runWatchdogPass() { watchdog_->pass(); }

void PlayerVmCore::setTimerClock(TimerClock clock, void* context) {
  std::lock_guard<std::recursive_mutex> guard(watchdog_->timerLock);
  watchdog_->clock = clock;
  watchdog_->clockContext = context;
}

void PlayerVmCore::setWatchdogProbe(WatchdogProbe probe, void* context) {
  std::lock_guard<std::mutex> guard(gProbeLock);
  gProbe = probe;
  gProbeContext = context;
}

void PlayerVmCore::setWatchdogStopWait(uint32_t ms) { watchdog_->stopWaitMs = ms; }

void PlayerVmCore::setWatchdogPeriod(uint32_t ms) {
  std::lock_guard<std::mutex> guard(gProbeLock);
  gPeriodMs = ms;
}

// ---- construction and teardown ------------------------------------------------------------

namespace {

std::atomic<const PlayerVmCore::ApiBlock*> gApiBlock{nullptr};

const PlayerVmCore::ApiBlock* compiledApiBlock() {
#ifdef QZ_HAVE_API_BLOCK
  static const PlayerVmCore::ApiBlock block = [] {
    PlayerVmCore::ApiBlock b;
    b.record = &qz_aot_apilib_record;
    b.nativeMethods = qz_aot_apilib_nativeMethods;
    b.nativeClasses = qz_aot_apilib_nativeClasses;
    b.packages = qz_aot_apilib_packages;
    b.methodCount = static_cast<uint32_t>(abc_apilib::kMethodCount);
    b.classCount = static_cast<uint32_t>(abc_apilib::kClassCount);
    b.numberedClasses = qz_aot_apilib_numberedClasses;
    return b;
  }();
  return &block;
#else
  return nullptr;
#endif
}

}  // namespace

void PlayerVmCore::setApiBlock(const ApiBlock* block) { gApiBlock.store(block, std::memory_order_release); }

const PlayerVmCore::ApiBlock* PlayerVmCore::apiBlock() {
  const ApiBlock* b = gApiBlock.load(std::memory_order_acquire);
  return b ? b : compiledApiBlock();
}

PlayerVmCore* PlayerVmCore::create(Player* player, bool debuggerEnabled, Aggregate* aggregate) {
  return new PlayerVmCore(player, debuggerEnabled, aggregate);
}

PlayerVmCore* PlayerVmCore::of(VmCore* core) { return dynamic_cast<PlayerVmCore*>(core); }

Player* PlayerVmCore::playerOf(MethodEnv* env) {
  PlayerVmCore* core = env ? of(env->core()) : nullptr;
  return core ? core->player() : nullptr;
}

// In the toplevel of the innermost running code, so that the code can catch it as its own Error.
Toplevel* PlayerVmCore::runningToplevel() const {
  Toplevel* toplevel = nullptr;
  for (const CallFrame* f = currentCallFrame(); f && !toplevel; f = f->previous) {
    if (f->isMethod()) {
      toplevel = f->methodEnv()->toplevel();
    } else if (f->isCodeContext()) {
      auto* movie = dynamic_cast<MovieScriptContext*>(f->codeContext());
      if (movie && movie->domainEnvironment()) toplevel = movie->domainEnvironment()->toplevel();
    }
  }
  return toplevel;
}

void PlayerVmCore::raiseEngineError(ErrorId id) {
  Toplevel* toplevel = runningToplevel();
  throwError(toplevel ? ErrorOrigin(this, toplevel) : ErrorOrigin(this), BuiltinClass::Error, id);
}

PlayerVmCore::PlayerVmCore(Player* player, bool debuggerEnabled, Aggregate* aggregate)
    : VmCore(player->collector(), 0),
      player_(player),
      debuggerEnabled_(debuggerEnabled),
      apiVersion_(kApiMaxVersion),
      watchdog_(std::make_shared<WatchdogState>()) {
  // The low 32 bits of the unwrapped clock: getTimer counts from it modulo 2^32.
  startTime_ = int32_t(uint32_t(uint64_t(player->clockMillis())));
  watchdog_->core = this;
  try {
    build(player, aggregate);
  } catch (...) {
    // A half-made core (an error or the out-of-memory abort) lets go of
    // what it made as the destructor would: the watchdog's thread and the
    // console must not outlive it. The abort goes on to its frame.
    releaseOwnParts();
    throw;
  }
}

void PlayerVmCore::build(Player* player, Aggregate* aggregate) {
  // 3. The constant strings, interned once in index order.
  internConstantStrings();
  // 5. The VM from the player's settings.
  if (PlayerGlobals* globals = player->globals()) {
    const PlayerGlobals::ConfigValues& c = globals->config;
    setCacheSize(c.cacheSizeBindings, c.cacheSizeMetadata, c.cacheSizeMethods);
    if (c.as3Verbose) setVerboseFlags(c.as3Verbose);
  }
  // 6. The console's lines go to the player's trace output.
  attachConsole();
  // The streams' character sets and embedded bytes are the player's.
  installPlayerDataIOServices();
  // 7. The builtin library, then 8. the API library over it.
  initBuiltinPool(player->globals() ? static_cast<uint32_t>(player->globals()->config.as3Trace) : 0);
  initApiPool();
  // 10. The root player's watchdog.
  if (player->isRootPlayer()) startWatchdog();
  // 11. and 12. The isolates' aggregate: a core given none makes one and is
  // its primordial isolate.
  if (aggregate) {
    player->setAggregate(aggregate);
  } else {
    Counted<PlayerAggregate> made(new PlayerAggregate(player->rootPlayer()));
    player->setAggregate(made.get());
    made->startPrimordial(player, this);
  }
}

PlayerVmCore::~PlayerVmCore() { releaseOwnParts(); }

void PlayerVmCore::releaseOwnParts() {
  // 3. The watchdog goes first: it is given a bounded time and never
  //    touches the core again.
  stopWatchdog();
  // 4. No events from here on.
  closing_ = true;
  applicationSecurity_.reset();
  identityObject_ = nullptr;
  // The library records are process-wide: they must not name this core's
  // pools once it is gone (a later core may be built at the same address).
  if (const BuiltinBlock* block = builtinBlock()) aotForgetCore(block->record, this);
  if (const ApiBlock* block = apiBlock()) aotForgetCore(block->record, this);
  apiPool_ = nullptr;
  broadcasts_.reset();
  avm1Movies_.reset();
  for (String*& s : constantStrings_) s = nullptr;
  detachConsole();
}

// The list's blocks live in the collector: the root lets it see the lists.
// nodes[i] is the node movies[i] showed when it was made.
struct PlayerVmCore::Avm1MovieList {
  explicit Avm1MovieList(GC* gc) : root(gc, this, sizeof *this), movies(gc, 0), nodes(gc, 0) {}
  CollectorRoot root;  ///< First: what follows is scanned.
  WeakPointerList movies;
  WeakPointerList nodes;
};

void PlayerVmCore::Avm1MovieListDeleter::operator()(Avm1MovieList* list) const { delete list; }

WeakPointerList& PlayerVmCore::avm1Movies() {
  if (!avm1Movies_) avm1Movies_.reset(new Avm1MovieList(gc()));
  return avm1Movies_->movies;
}

void PlayerVmCore::addAvm1Movie(void* movie, void* node) {
  avm1Movies().add(movie);
  avm1Movies_->nodes.add(node);
}

void PlayerVmCore::detachOutlivedAvm1Nodes(const std::function<void(void* node)>& detach) {
  if (!avm1Movies_) return;
  WeakPointerList& movies = avm1Movies_->movies;
  WeakPointerList& nodes = avm1Movies_->nodes;
  for (uint32_t i = movies.length(); i-- > 0;) {
    if (movies.at(i)) continue;
    void* node = i < nodes.length() ? nodes.at(i) : nullptr;
    movies.removeAt(i);
    if (i < nodes.length()) nodes.removeAt(i);
    if (node) detach(node);
  }
}

void PlayerVmCore::internConstantStrings() {
  for (size_t i = 0; i < kPlayerConstantStringCount; ++i) {
    String* s = internStaticLatin1String(PLAYER_CONSTANT_STRINGS[i]);
    constantStrings_[i] = s;
  }
}

String* PlayerVmCore::constantString(size_t index) const {
  return index < kPlayerConstantStringCount ? constantStrings_[index] : nullptr;
}

ExecutionManager* PlayerVmCore::createExecutionManager() { return createDefaultExecutionManager(this); }

BehaviorFlags* PlayerVmCore::createBehaviorFlags(int32_t level) {
  PlayerBehaviorFlags* flags = PlayerBehaviorFlags::make(gc());
  flags->add(behaviorBitsForVersion(level));
  flags->playerBits = playerBehaviorBitsForLevel(level);
  return flags;
}

void PlayerVmCore::setStackLimitFromCurrentThread() {
  // Called at every entry of the collector and every outermost try frame;
  // asking for the thread's stack walks the process's memory map, and a
  // thread's stack never moves: asked once per thread.
  thread_local uintptr_t low = 0;
  if (low == 0) {
    size_t size = 0;
    if (!threadStack(&low, &size)) low = 0;
    if (low == 0) return;
  }
  setStackBase(low);
}

void PlayerVmCore::setStackBase(uintptr_t base) {
  stackBase_ = base;
  stackLimitWord_ = base + kStackRoom;
  setStackLimit(stackLimitWord_);
}


// ---- the API library and the toplevels ------------------------------------------------------

void PlayerVmCore::initApiPool() {
  const ApiBlock* block = apiBlock();
  if (!block || !block->record || !block->record->abcData || !builtinPool()) return;
  StackTraceNode node;
  node.enterName(this, internLatin1Chars("[playerglobal.abc]"));
  // The API domain lies over the builtin one; the block is parsed as the
  // builtin one is.
  apiPool_ = parseLibraryBlock(*block, DomainManager::create(this, builtinDomain()));
  node.exit();
}

ClassTable* PlayerVmCore::createApiClassTable(Toplevel* toplevel, DomainEnvironment* env, CodeContext* context) {
  AbcPool* pool = apiPool_;
  if (!pool || pool->scriptCount() == 0) throwError(ErrorOrigin(this, toplevel), ErrorId::NoEntryPoint);
  LoadedAbc* abc = LoadedAbc::create(this, pool, env, context);
  ScriptEnv* entry = prepareScripts(toplevel, abc);
  return ClassTable::create(gc(), pool->classCount(), entry);
}

namespace {

// The code context of a toplevel's builtin block.
class BuiltinContextFactory : public VmCore::CodeContextFactory {
 public:
  explicit BuiltinContextFactory(PlayerVmCore* core) : core_(core) {}
  CodeContext* createCodeContext(DomainEnvironment* env, BehaviorFlags* flags) override {
    return MovieScriptContext::create(core_, nullptr, env, flags);
  }

 private:
  PlayerVmCore* core_;
};

}  // namespace

Toplevel* PlayerVmCore::makeToplevel(LoadedAbc* abcEnv) { return PlayerToplevel::create(this, abcEnv); }

void PlayerVmCore::setInitialWindow(ScriptObject* window) {
  if (initialWindow_ == window) return;
  if (initialWindow_) releaseCountedRef(&initialWindow_);
  initialWindow_ = window;
  if (initialWindow_) retainCountedRef(&initialWindow_);
}

PlayerToplevel* PlayerVmCore::makeToplevelForDomain(PlatformFactory* platformFactory) {
  BuiltinContextFactory factory(this);
  auto* top = static_cast<PlayerToplevel*>(createToplevel(&factory));
  top->setPlatformFactory(platformFactory);
  if (!apiPool_) return top;
  top->setApiPool(apiPool_);
  DomainEnvironment* builtinEnv = top->builtinAbc()->domainEnvironment();
  DomainEnvironment* env = DomainEnvironment::create(this, apiPool_->domain(), builtinEnv);
  env->setToplevel(top);
  MovieScriptContext* context = MovieScriptContext::create(this, nullptr, env, defaultBehaviorFlags());
  top->setApiClasses(createApiClassTable(top, env, context));
  top->setScriptContext(context);
  return top;
}

Toplevel* PlayerVmCore::toplevelForMovie(ScriptMovie* movie) {
  // 1. Only for a movie with a root in this player and an exact-domain record.
  ScriptMovie* root = movie ? movie->rootMovie() : nullptr;
  if (!root || root->player() != player_) return nullptr;
  ScriptDomainRecord* record = movie->exactDomainRecord();
  if (!record) return nullptr;
  // 2. The domain's toplevel, made on first need.
  Toplevel* top = record->toplevel();
  if (!top) {
    StackTraceNode node;
    node.enterName(this, internLatin1Chars("[builtins]"));
    PlayerToplevel* made = makeToplevelForDomain(nullptr);
    // c-d. Content of the domain loads into a domain of its own over the
    //      toplevel's (the API library's) domain.
    MovieScriptContext* context = made->scriptContext();
    DomainEnvironment* baseEnv = context ? context->domainEnvironment() : made->builtinAbc()->domainEnvironment();
    DomainManager* domain = DomainManager::create(this, baseEnv->domain());
    DomainEnvironment* env = DomainEnvironment::create(this, domain, baseEnv);
    env->setToplevel(made);
    record->set(made, env);
    root->scriptState().setDomainEnvironment(env);
    node.exit();
    top = made;
  }
  // 3. A root movie of the same domain loaded later takes the domain's environment.
  if (!root->scriptState().domainEnvironment()) root->scriptState().setDomainEnvironment(record->environment());
  return top;
}

ScriptObject* PlayerVmCore::readPlaceObjectData(ScriptMovie* movie, const uint8_t* bytes, uint32_t length) {
  Toplevel* top = movie && bytes && length ? toplevelForMovie(movie) : nullptr;
  if (!top) return nullptr;
  ScriptObject* result = nullptr;
  guardScript(
      this, kTryFrameNative,
      [&] {
        ByteArrayObject* data = ByteArrayClass::newByteArray(top);
        data->core().write(bytes, length);
        data->core().setPosition(0);
        ScriptValue v = data->core().readObject();
        if (isObjectValue(v) && !isNullValue(v)) result = valueObject(v);
      },
      [](ThrownValue*) {});
  return result;
}

}  // namespace qz
