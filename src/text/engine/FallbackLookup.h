#pragma once
// One walk through the font engine's fallback lists for a character its
// font cannot show: the script's lists along the locale chain first, then
// the lists of the character's block group along the chain again. The
// registry itself belongs to the font engine; this is the text engine's
// iterator over it.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"

namespace qz {
class EngineFont;
struct FallbackLocale;
struct FallbackLocaleEntry;
struct FallbackRegistry;
struct FontRequest;
}  // namespace qz

namespace qz::textengine {

/// The block group (0-97) of a code point; 0 from U+110000 on.
int32_t fallbackBlockGroup(uint32_t codePoint);

/// Turns a registered value into a font, or null (reporting into *errorOut
/// when it failed rather than merely found nothing).
using FallbackFontMaker = EngineFont* (*)(void* owner, EngineAllocator* allocator, uint32_t* errorOut,
                                         const FontRequest& value, void* context);

/// A lookup in progress. Short-lived: made for one cluster, released after.
struct FallbackLookup {
  static constexpr int32_t kScriptsDone = 126;

  EngineAllocator* allocator;
  uint32_t error;  ///< The font maker's reports.
  const FallbackRegistry* registry;
  FallbackFontMaker makeFont;
  void* owner;  ///< Handed to makeFont.
  int32_t scriptIndex;  ///< kScriptsDone once the script lists are exhausted.
  int32_t groupIndex;
  const FallbackLocaleEntry* pending;  ///< The list whose values remain, from pendingIndex on.
  uint32_t pendingIndex;
  const FallbackLocale* startLocale;
  const FallbackLocale* locale;  ///< The next locale to search; null when the chain is done.
  void* context;                 ///< Passed through to makeFont.

  /// Null after storing an out-of-memory code in *errorOut. A null registry gives an empty lookup.
  static FallbackLookup* create(EngineAllocator* allocator, const FallbackRegistry* registry,
                                FallbackFontMaker makeFont, void* owner, int32_t scriptIndex, uint32_t codePoint,
                                const FallbackLocale* locale, void* context, uint32_t* errorOut);
  static bool hasMore(const FallbackLookup* lookup);
  /// The font of the next value; null also when the maker failed (ask again while hasMore holds).
  static EngineFont* next(FallbackLookup* lookup);
  static void release(FallbackLookup* lookup);
};

}  // namespace qz::textengine
