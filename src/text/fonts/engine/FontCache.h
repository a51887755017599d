#pragma once
// System fonts by family name and style. A built-in table turns well-known
// family names and styles into the PostScript names of the platform's faces,
// so that the engine synthesises only the styles the platform lacks; the
// cache then opens each (name, bold, italic) once and keeps the font for the
// life of the engine context. Used under the engine lock.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineFont.h"

namespace qz {

class FontDataProvider;

struct FontStyleNames {
  const char* family;
  const char* regular;
  const char* bold;
  const char* italic;
  const char* boldItalic;

  static constexpr int kRowCount = 23;
  /// The face name for the style, or null when the family is not listed (exact bytes) or has no such face.
  static const char* find(const char* family, bool bold, bool italic);
};

/// The face name for the style, or `name` itself when FontStyleNames has none.
const char* aliasStyleName(const char* name, bool bold, bool italic);

struct FontCacheEntry {
  char16_t* name;  ///< The cache's own copy of the aliased name.
  int32_t length;
  int32_t bold;
  int32_t italic;
  FontDataProvider* provider;  ///< Owned.
  EngineFont* font;            ///< Owned.
  FontCacheEntry* next;
};

/// Holds the mapped name of the request being aliased.
struct FontNameAliaser {
  EngineAllocator* allocator;
  char16_t buffer[32];
};

struct FontCache {
  /// Null with kind 1 (module 28) without memory; a cache without an aliaser when only that failed.
  static FontCache* create(EngineAllocator* allocator, EngineStatus* status);
  /// Destroys every cached font and provider, then the cache; null is ignored.
  static void destroy(FontCache* cache);
  /// The cached font for the aliased request, opened from the platform on a miss; null with the status set
  /// when the platform has no such font. Failed requests are not cached.
  static EngineFont* findOrCreate(EngineStatus* status, FontCache* cache, const FontRequest* request);
  /// Drops the table data of every cached font. Only under the engine lock.
  static void purge(FontCache* cache);

  EngineAllocator* allocator;
  FontNameAliaser* aliaser;  ///< Owned; null when it could not be allocated.
  FontCacheEntry* entries;   ///< Newest first.
};

}  // namespace qz
