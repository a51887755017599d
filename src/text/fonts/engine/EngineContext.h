#pragma once
// The process-wide font-engine context: the allocator that binds the engine
// to the runtime's FixedMalloc, the font cache, the fallback registry, the
// built-in last-resort font, the engine lock and the memory-pressure purge.
//
// The engine is not thread-safe: every thread that is not known to be alone
// in it holds the engine lock (EngineLock) around its work, and no table span
// is held across the lock's release.

#include <cstdint>

#include "memory/heap/PageHeap.h"
#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"
#include "vm/core/EngineErrorOwner.h"

namespace qz {

class EngineFont;
class MemoryFontProvider;
struct FallbackRegistry;
struct FontCache;
struct FontRequest;

/// Purges cached font table data when the page heap asks for memory back.
class EnginePressureListener final : public MemoryStatusListener {
 public:
  explicit EnginePressureListener(struct FontEngineContext* context) : context_(context) {}
  /// New status 0: purge every cached font's table data if the engine lock is free; never waits for it.
  void memoryStatusChanged(MemoryStatus oldStatus, MemoryStatus newStatus) override;

 private:
  struct FontEngineContext* context_;  ///< Not owned.
};

struct FontEngineContext {
  using FallbackFontOperation = EngineFont* (*)(FontEngineContext* context, EngineStatus* status,
                                                const FontRequest* request);

  explicit FontEngineContext(EngineErrorOwner* owner);

  FallbackFontOperation fallbackFont = nullptr;   ///< Forwards to FontCache::findOrCreate.
  FontCache* fontCache = nullptr;                 ///< Owned.
  EngineAllocator allocator{};                    ///< Every engine object of the process is made with it.
  FontCache* cache = nullptr;                     ///< The same cache again.
  FallbackRegistry* fallbackRegistry = nullptr;   ///< Owned.
  MemoryFontProvider* builtinProvider = nullptr;  ///< Owned; null until first needed.
  EngineFont* builtinFont = nullptr;              ///< Owned; null until first needed.
  void* builtinCharacter = nullptr;               ///< The embedded-font record wrapping builtinFont (display layer).
  EngineErrorOwner* owner;                        ///< Not owned.
  EnginePressureListener pressureListener;
  bool listenerRegistered = false;
  FontCache* fontCacheAlias = nullptr;  ///< The same cache a third time.
};

/// How the embedded-font layer wraps an engine font in a font character record of its own (so that code
/// handling embedded fonts can hold an engine font like an embedded one). That layer installs the hooks at
/// start-up; without them the built-in font gets no record.
struct FontCharacterHooks {
  /// A new record referring to the allocator and the font, or null.
  void* (*wrapFont)(EngineAllocator* allocator, EngineFont* font);
  /// Runs the record's destructor and frees it.
  void (*destroyCharacter)(void* character);
  /// The object that owns the record (the movie that defined the font), or null.
  void* (*ownerOf)(void* character) = nullptr;
};
/// Installs (or, with null, removes) the hooks; process-wide.
void setFontCharacterHooks(const FontCharacterHooks* hooks);
/// The release callback owners attach with EngineFont::setUserData to fonts they wrap; null is ignored.
void releaseFontCharacter(void* character);

/// The owner recorded in the character record that is the font's user data; null for a null font, a
/// system font, a font without a record, or when the embedded-font layer gives no owner.
void* fontOwner(const EngineFont* font);

/// Adds the owner of an embedded font to `list` unless it is already there (text blocks keep the owners of
/// their fonts alive this way). `List` is the VM's collected-pointer list or anything with its
/// indexOf / add pair; the list's own guarded length ends the process when it was tampered with.
template <typename List>
void noteFontOwner(List* list, const EngineFont* font) {
  void* owner = fontOwner(font);
  if (owner != nullptr && list->indexOf(owner) == 0xFFFFFFFFu) list->add(owner);
}

/// The process-wide context, created on first use (errors of its creation go to `owner`).
FontEngineContext* fontEngineContext(EngineErrorOwner* owner);
/// Tears the context down; called once when the player globals go. Safe when there is none.
void destroyFontEngineContext();
/// The process-wide context when one exists, else null; never makes one.
const FontEngineContext* currentFontEngineContext();
/// The last-resort font (one empty box, maps every character to glyph 0), created on first use.
EngineFont* builtinFont(FontEngineContext* context);
/// The bytes of the built-in font (724 bytes of OpenType with CFF outlines).
const uint8_t* builtinFontData(size_t* length);

/// Non-zero kinds become error 1000 (kind 1) or 2161 through the owner; 0 and a zero kind byte do nothing.
void reportEngineStatus(EngineStatus code, EngineErrorOwner* owner);

/// The four behaviour switches every allocator of the context answers (1 after context creation).
int32_t engineSwitchValue(int32_t index);

/// Fills `allocator` with the FixedMalloc-backed operations (never null while a page heap exists).
void initEngineAllocator(EngineAllocator* allocator);

/// The engine lock: a busy flag under a runtime lock with a condition variable.
class EngineLock {
 public:
  /// Takes the lock, waiting while another holder has it; with tryOnly returns false at once instead.
  static bool acquire(bool tryOnly);
  /// Gives the lock back when `*taken` is set, and clears it; does nothing otherwise.
  static void release(bool* taken);
};

/// Holds the engine lock for one scope, also when an exception unwinds it.
class EngineLockScope {
 public:
  EngineLockScope() : taken_(EngineLock::acquire(false)) {}
  ~EngineLockScope() { EngineLock::release(&taken_); }
  EngineLockScope(const EngineLockScope&) = delete;
  EngineLockScope& operator=(const EngineLockScope&) = delete;

 private:
  bool taken_;
};

}  // namespace qz
