/*
 * Creates, hands out and tears down the one font-engine context of the process, and serialises
 * work in the engine. fontEngineContext builds the context under the lock in lockState and
 * publishes it through an atomic pointer, so later calls return it without locking. The built-in
 * font is made lazily by builtinFont and stays in the context until destroyFontEngineContext.
 * Engine calls leave an error in a status word, which reportEngineStatus turns into an error
 * raised on the owner. When memory runs short, the pressure listener tries the engine lock and
 * purges the font cache if it gets it.
 */
#include "text/fonts/engine/EngineContext.h"

#include <atomic>
#include <cstring>
#include <new>

#include "memory/base/ConditionVariable.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/Locks.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/Fallback.h"
#include "text/fonts/engine/FontCache.h"
#include "text/fonts/engine/FontData.h"

namespace qz {

namespace {

constexpr uint8_t kBuiltinFontBytes[] = {
#include "text/fonts/engine/EngineBuiltinFontData.inc"
};
// Ties the included byte list to the size the header documents; builtinFontData and builtinFont
// both take the length from sizeof, so a changed list stops the build here.
static_assert(sizeof(kBuiltinFontBytes) == 724, "the built-in font is 724 bytes");

// Zero until createContext stores 1 in each; engineSwitchValue reads them for whichever allocator
// asks.
std::atomic<int32_t> switchValues[4] = {0, 0, 0, 0};

// Holds the caller's pointer, not a copy of the table, so the hooks must outlive their
// installation.
std::atomic<const FontCharacterHooks*> characterHooks{nullptr};

// ---- the FixedMalloc adapter ----

void* fixedAllocate(EngineAllocator*, size_t size) {
  FixedMalloc* fixed = FixedMalloc::instance();
  return fixed == nullptr ? nullptr : fixed->alloc(size, 0);
}

void fixedRelease(EngineAllocator*, void* block) {
  if (block == nullptr) return;
  FixedMalloc* fixed = FixedMalloc::instance();
  if (fixed != nullptr) fixed->free(block);
}

// Always moves to a new block, even when shrinking. The old block is freed last, so a failed
// allocation returns null and leaves the caller's data intact.
void* fixedReallocate(EngineAllocator* self, void* block, size_t size) {
  if (block == nullptr) return fixedAllocate(self, size);
  FixedMalloc* fixed = FixedMalloc::instance();
  if (fixed == nullptr) return nullptr;
  void* fresh = fixed->alloc(size, 0);
  if (fresh == nullptr) return nullptr;
  // The caller passes no old size, so the heap is asked for it. The copy takes the smaller of the
  // two: growing 64 bytes to 100 copies 64, shrinking 64 to 32 copies 32.
  size_t old = fixed->sizeOf(block);
  std::memcpy(fresh, block, old < size ? old : size);
  fixed->free(block);
  return fresh;
}

int32_t contextSwitchValue(EngineAllocator*, int32_t index) { return engineSwitchValue(index); }

// ---- the engine lock ----

struct EngineLockState {
  TMutex lock;  // the player-globals lock of the engine
  ConditionVariable released;
  // Records that someone holds the engine lock, but not which thread, so a holder that calls
  // acquire(false) again would wait for itself.
  bool busy = false;
};

// Built on first use, which C++ makes safe against concurrent first callers and independent of
// static initialisation order.
EngineLockState& lockState() {
  static EngineLockState state;
  return state;
}

// ---- the context ----

std::atomic<FontEngineContext*> processContext{nullptr};

EngineFont* forwardFallbackFont(FontEngineContext* context, EngineStatus* status, const FontRequest* request) {
  return FontCache::findOrCreate(status, context->fontCache, request);
}

// Context creation, steps 1 to 7; failures are left in `status` for the caller to report once the
// context is published, so that a report that unwinds leaves the context as far as it was built.
FontEngineContext* createContext(EngineErrorOwner* owner, EngineStatus* status) {
  void* block = runtimeAlloc(sizeof(FontEngineContext), kAllocZero);
  auto* context = new (block) FontEngineContext(owner);
  // 1-3. Switches and allocator.
  for (auto& value : switchValues) value.store(1, std::memory_order_relaxed);
  // Has to come before the cache and the registry, as both are created with this allocator.
  initEngineAllocator(&context->allocator);
  // 4. The font cache, under three names.
  FontCache* cache = FontCache::create(&context->allocator, status);
  context->fontCache = cache;
  context->cache = cache;
  context->fontCacheAlias = cache;
  // 5. Memory pressure purges cached table data.
  if (PageHeap* heap = PageHeap::instance(); heap != nullptr) {
    // Registered only after fontCache is set, because a notification may use that pointer. The
    // flag lets teardown skip the removal when there was no page heap.
    heap->addStatusListener(&context->pressureListener);
    context->listenerRegistered = true;
  }
  // 6-7. Fallback fonts.
  context->fallbackFont = &forwardFallbackFont;
  context->fallbackRegistry = FallbackRegistry::create(&context->allocator, status, context);
  return context;
}

}  // namespace

FontEngineContext::FontEngineContext(EngineErrorOwner* contextOwner) : owner(contextOwner), pressureListener(this) {}

// The operations keep no state in the allocator they are called with; each looks up the heap
// instance at the time of the call.
void initEngineAllocator(EngineAllocator* allocator) {
  allocator->allocate = &fixedAllocate;
  allocator->reallocate = &fixedReallocate;
  allocator->release = &fixedRelease;
  allocator->switchValue = &contextSwitchValue;
  allocator->owner = nullptr;
}

int32_t engineSwitchValue(int32_t index) {
  // An index outside 0 to 3 reads as 0, the same as a switch that is off.
  if (index < 0 || index > 3) return 0;
  return switchValues[index].load(std::memory_order_relaxed);
}

// Double-checked creation: the acquire load pairs with the release store below, so a caller that
// sees the pointer also sees the finished fields behind it.
FontEngineContext* fontEngineContext(EngineErrorOwner* owner) {
  FontEngineContext* context = processContext.load(std::memory_order_acquire);
  if (context != nullptr) return context;
  // Created on the main thread; the lock only keeps a racing second caller from making a second one.
  ScopedCriticalSection guard(lockState().lock);
  // A second caller may have waited on the lock while the first one built the context, so the
  // pointer is read again before building.
  context = processContext.load(std::memory_order_acquire);
  if (context != nullptr) return context;
  EngineStatus status = 0;
  context = createContext(owner, &status);
  processContext.store(context, std::memory_order_release);
  // 8-9. Report, then the built-in fallback lists.
  if (status != 0) reportEngineStatus(status, owner);
  // Cleared so that an error from creation is not reported again after the fallback lists are
  // registered.
  status = 0;
  registerFallbackFonts(&status, context->fallbackRegistry);
  if (status != 0) reportEngineStatus(status, owner);
  return context;
}

void destroyFontEngineContext() {
  // The exchange gives the pointer to one caller only; a repeated call gets null and returns.
  FontEngineContext* context = processContext.exchange(nullptr, std::memory_order_acq_rel);
  if (context == nullptr) return;
  // The cache, the registry and the built-in font were made with the allocator embedded in the
  // context, so they go while the context still exists.
  FontCache::destroy(context->fontCache);
  FallbackRegistry::destroy(context->fallbackRegistry);
  // The font goes before its provider: it reads through it. The record has no release callback on the
  // font, so it goes on its own afterwards.
  EngineFont::destroy(context->builtinFont);
  if (context->builtinProvider != nullptr) context->builtinProvider->release();
  if (context->listenerRegistered) {
    // The listener is a member of the context, so the heap must forget it before the context's
    // memory is freed.
    if (PageHeap* heap = PageHeap::instance(); heap != nullptr) heap->removeStatusListener(&context->pressureListener);
  }
  if (context->builtinCharacter != nullptr) releaseFontCharacter(context->builtinCharacter);
  // The context was placed by hand in a runtimeAlloc block, so the destructor call and the freeing
  // are separate steps.
  context->~FontEngineContext();
  runtimeFree(context);
}

const FontEngineContext* currentFontEngineContext() { return processContext.load(std::memory_order_acquire); }

const uint8_t* builtinFontData(size_t* length) {
  if (length != nullptr) *length = sizeof(kBuiltinFontBytes);
  return kBuiltinFontBytes;
}

// Returns null when the font can't be made, and the next call tries again. A provider that was
// made is kept, so the retry only repeats the font step.
EngineFont* builtinFont(FontEngineContext* context) {
  if (context->builtinFont != nullptr) return context->builtinFont;
  EngineStatus status = 0;
  if (context->builtinProvider == nullptr) {
    // The provider reads the static byte array, which lives as long as the program.
    context->builtinProvider = MemoryFontProvider::create(&context->allocator, &status, kBuiltinFontBytes,
                                                          sizeof(kBuiltinFontBytes), 0, nullptr);
  }
  if (context->builtinProvider != nullptr) {
    context->builtinFont = EngineFont::create(&context->allocator, &status, context->builtinProvider, 0, nullptr);
  }
  if (status != 0) reportEngineStatus(status, context->owner);
  // 5-6. The font character record, when the embedded-font layer is there to make one.
  const FontCharacterHooks* hooks = characterHooks.load(std::memory_order_acquire);
  if (context->builtinFont != nullptr && hooks != nullptr && hooks->wrapFont != nullptr) {
    // The record is attached below with no release callback because the context owns it; with one,
    // EngineFont::destroy would release it and destroyFontEngineContext would do so again.
    context->builtinCharacter = hooks->wrapFont(&context->allocator, context->builtinFont);
    if (context->builtinCharacter != nullptr)
      EngineFont::setUserData(context->builtinFont, context->builtinCharacter, nullptr);
  }
  return context->builtinFont;
}

void setFontCharacterHooks(const FontCharacterHooks* hooks) { characterHooks.store(hooks, std::memory_order_release); }

void releaseFontCharacter(void* character) {
  const FontCharacterHooks* hooks = characterHooks.load(std::memory_order_acquire);
  // Without hooks nothing is released, so the hooks must still be installed when fonts with
  // records are destroyed.
  if (character == nullptr || hooks == nullptr || hooks->destroyCharacter == nullptr) return;
  hooks->destroyCharacter(character);
}

void* fontOwner(const EngineFont* font) {
  // The null test has to come first, since isSystemFont dereferences the font.
  if (font == nullptr || isSystemFont(font)) return nullptr;
  void* character = EngineFont::userDataOf(font);
  const FontCharacterHooks* hooks = characterHooks.load(std::memory_order_acquire);
  if (character == nullptr || hooks == nullptr || hooks->ownerOf == nullptr) return nullptr;
  return hooks->ownerOf(character);
}

void reportEngineStatus(EngineStatus code, EngineErrorOwner* owner) {
  uint32_t kind = engineStatusKind(code);
  // Checks both the whole code and its kind, so a status with location bits but a zero kind raises
  // nothing.
  if (code == 0 || kind == 0 || owner == nullptr) return;
  owner->raiseEngineError(kind == kEngineOutOfMemory ? ErrorId::OutOfMemory : ErrorId::TextLayoutFailed);
}

// The mutex is held just long enough to test and set the busy flag, not during the engine work
// itself.
bool EngineLock::acquire(bool tryOnly) {
  EngineLockState& state = lockState();
  ScopedCriticalSection guard(state.lock);
  // A loop, because a woken waiter may find that another thread has taken the flag first.
  while (state.busy) {
    if (tryOnly) return false;
    (void)conditionWait(state.released, state.lock, kConditionWaitForever);
  }
  state.busy = true;
  return true;
}

void EngineLock::release(bool* taken) {
  if (taken == nullptr || !*taken) return;
  EngineLockState& state = lockState();
  {
    ScopedCriticalSection guard(state.lock);
    state.busy = false;
  }
  // Signalled after the mutex is dropped, so the woken thread can take it at once. Clearing the
  // caller's flag then makes a second release do nothing.
  conditionSignal(state.released);
  *taken = false;
}

void EnginePressureListener::memoryStatusChanged(MemoryStatus, MemoryStatus newStatus) {
  if (newStatus != MemoryStatus::None) return;
  // Only tries the lock: if the notifying thread were itself the holder, waiting would never end.
  // A skipped purge just leaves the cached data in place.
  bool taken = EngineLock::acquire(true);
  if (!taken) return;
  FontCache::purge(context_->fontCache);
  EngineLock::release(&taken);
}

}  // namespace qz
