#pragma once
// Fallback system fonts by character class or script and by locale. The line
// composer walks these lists for characters the requested font cannot show
// and opens each font through the context's font cache.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineFont.h"

namespace qz {

struct FontEngineContext;

/// An interned locale ("" is the root every chain ends in); compared by identity.
struct FallbackLocale {
  char name[16];
  const FallbackLocale* parent;  ///< "zh_HK" -> "zh" -> ""; null for the root.
  FallbackLocale* next;          ///< Intern list.
};

struct FallbackLocaleEntry {
  const FallbackLocale* locale;
  FontRequest* fonts;  ///< Owned array; bold and italic 0, names in static storage.
  uint32_t fontCount;
  uint32_t fontCapacity;
  FallbackLocaleEntry* next;
};

struct FallbackRegistry {
  static constexpr uint32_t kClassCount = 126;
  static constexpr uint32_t kScriptCount = 98;

  static FallbackRegistry* create(EngineAllocator* allocator, EngineStatus* status, FontEngineContext* context);
  static void destroy(FallbackRegistry* registry);

  /// The interned locale record of a name (up to 15 bytes); null with kind 1 without memory, kind 3 for a
  /// longer name.
  const FallbackLocale* internLocale(EngineStatus* status, const char* name);
  /// Appends a font to the (code, locale) list; codes past the table are ignored.
  void registerClassFont(EngineStatus* status, uint32_t classCode, const FallbackLocale* locale, const char16_t* name);
  void registerScriptFont(EngineStatus* status, uint32_t scriptCode, const FallbackLocale* locale,
                          const char16_t* name);

  /// The composer's walk: the class list first (class codes up to 125), then the script list; in each the
  /// locale chain from `locale` to the root contributes its fonts in order. The visitor returns false to stop.
  using Visitor = bool (*)(const FontRequest& font, void* context);
  void forEachFallback(uint32_t classCode, uint32_t scriptCode, const FallbackLocale* locale, Visitor visitor,
                       void* context) const;

  EngineAllocator* allocator;
  FontEngineContext* context;
  FallbackLocaleEntry* classes[kClassCount];
  FallbackLocaleEntry* scripts[kScriptCount];
  FallbackLocale* locales;
};

/// Installs the built-in fallback lists. Allocation failures set kind 1.
void registerFallbackFonts(EngineStatus* status, FallbackRegistry* registry);

}  // namespace qz
