/*
 * Maps a requested family name and style to a platform face name and keeps one opened font per
 * resulting key. A lookup passes the request through the sorted style table, walks the linked
 * entries, and on a miss opens a provider, builds a font over it and links both. Name mapping
 * writes into a single buffer held by the cache, so a mapped key lasts until the next mapped
 * request. Entries stay linked until the cache is destroyed; a purge keeps them.
 */
#include "text/fonts/engine/FontCache.h"

#include <cstring>

#include "text/fonts/engine/SystemFont.h"

namespace qz {

namespace {

enum : uint32_t { kLocCacheAlloc = 1, kLocEntryAlloc = 2, kLocNameAlloc = 3 };

// Sorted by family name, byte-wise; null: the platform has no such face.
constexpr FontStyleNames kStyleNames[FontStyleNames::kRowCount] = {
    {"American Typewriter", "AmericanTypewriter", "AmericanTypewriter-Bold", nullptr, nullptr},
    {"Arial", "ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT"},
    {"Arial Hebrew", "ArialHebrew", "ArialHebrew-Bold", nullptr, nullptr},
    {"Arial Rounded MT Bold", "ArialRoundedMTBold", nullptr, nullptr, nullptr},
    {"Arial Unicode MS", "ArialUnicodeMS", nullptr, nullptr, nullptr},
    {"Courier", "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
    {"Courier New", "CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPS-BoldItalicMT"},
    {"DB LCD Temp", "DBLCDTempBlack", nullptr, nullptr, nullptr},
    {"Geeza Pro", "GeezaPro", "GeezaPro-Bold", nullptr, nullptr},
    {"Georgia", "Georgia", "Georgia-Bold", "Georgia-Italic", "Georgia-BoldItalic"},
    {"Heiti J", "STHeitiJ-Light", "STHeitiJ-Medium", nullptr, nullptr},
    {"Heiti K", "STHeitiK-Light", "STHeitiK-Medium", nullptr, nullptr},
    {"Heiti SC", "STHeitiSC-Light", "STHeitiSC-Medium", nullptr, nullptr},
    {"Heiti TC", "STHeitiTC-Light", "STHeitiTC-Medium", nullptr, nullptr},
    {"Helvetica", "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
    {"Helvetica Neue", "HelveticaNeue", "HelveticaNeue-Bold", nullptr, nullptr},
    {"Hiragino Kaku Gothic ProN", "HiraKakuProN-W3", "HiraKakuProN-W6", nullptr, nullptr},
    {"Marker Felt", "MarkerFelt-Thin", "MarkerFelt-Wide", nullptr, nullptr},
    {"SFUIText", ".SFUIText-Regular", ".SFUIText-Bold", ".SFUIText-Italic", ".SFUIText-BoldItalic"},
    {"Thonburi", "Thonburi", "Thonburi-Bold", nullptr, nullptr},
    {"Times New Roman", "TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT",
     "TimesNewRomanPS-BoldItalicMT"},
    {"Trebuchet MS", "TrebuchetMS", "TrebuchetMS-Bold", "TrebuchetMS-Italic", "Trebuchet-BoldItalic"},
    {"Verdana", "Verdana", "Verdana-Bold", "Verdana-Italic", "Verdana-BoldItalic"},
};

// The request with its name replaced by the aliaser's buffer when the style table maps it.
FontRequest aliasRequest(FontCache* cache, const FontRequest* request) {
  FontRequest out = *request;
  // 31 characters plus the terminator fill family[32]. No table row is longer or non-ASCII, so
  // such requests pass through unchanged.
  if (cache->aliaser == nullptr || request->name == nullptr || request->length < 0 || request->length > 31) return out;
  char family[32];
  for (int32_t i = 0; i < request->length; ++i) {
    if (request->name[i] >= 128) return out;
    family[i] = static_cast<char>(request->name[i]);
  }
  family[request->length] = 0;
  const char* face = FontStyleNames::find(family, request->bold != 0, request->italic != 0);
  if (face == nullptr) return out;
  size_t length = std::strlen(face);  // every cell is shorter than the buffer
  for (size_t i = 0; i < length; ++i) cache->aliaser->buffer[i] = static_cast<char16_t>(face[i]);
  // Bold and italic stay set and remain part of the key: "Arial" with bold 1 becomes
  // "Arial-BoldMT", length 12, still with bold 1.
  out.name = cache->aliaser->buffer;
  out.length = static_cast<int32_t>(length);
  return out;
}

bool sameKey(const FontCacheEntry* entry, const FontRequest& request) {
  if (entry->length != request.length || entry->bold != request.bold || entry->italic != request.italic) return false;
  // With length 0 the names may be null, which memcmp must not be given.
  return request.length == 0 ||
         std::memcmp(entry->name, request.name, static_cast<size_t>(request.length) * sizeof(char16_t)) == 0;
}

}  // namespace

const char* FontStyleNames::find(const char* family, bool bold, bool italic) {
  if (family == nullptr) return nullptr;
  // The search keeps the half-open range [low, high) and relies on the rows being in strcmp order;
  // a misplaced row can become unreachable. "Georgia" visits rows 11, 5, 8 and 10 before it hits
  // row 9.
  int low = 0, high = kRowCount;
  while (low < high) {
    int mid = (low + high) / 2;
    int order = std::strcmp(family, kStyleNames[mid].family);
    if (order == 0) {
      const FontStyleNames& row = kStyleNames[mid];
      // A missing face gives null, the same answer as an unlisted family, so "Marker Felt" in bold
      // italic keeps its family name and its style flags.
      if (bold) return italic ? row.boldItalic : row.bold;
      return italic ? row.italic : row.regular;
    }
    if (order < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return nullptr;
}

// The result is either static table text or the caller's own pointer, so it may live no longer
// than `name`.
const char* aliasStyleName(const char* name, bool bold, bool italic) {
  const char* face = FontStyleNames::find(name, bold, italic);
  return face != nullptr ? face : name;
}

FontCache* FontCache::create(EngineAllocator* allocator, EngineStatus* status) {
  FontCache* cache = engineNew<FontCache>(allocator, FontCache{allocator, nullptr, nullptr});
  if (cache == nullptr) {
    setEngineStatus(status, kLocCacheAlloc, kModuleFontCacheEntries, kEngineOutOfMemory);
    return nullptr;
  }
  cache->aliaser = engineNew<FontNameAliaser>(allocator, FontNameAliaser{allocator, {}});
  // The cache is still returned here, so a caller must check the status as well as the pointer.
  // Without an aliaser, aliasRequest passes names through unmapped.
  if (cache->aliaser == nullptr) setEngineStatus(status, kLocCacheAlloc, kModuleFontCacheEntries, kEngineOutOfMemory);
  return cache;
}

void FontCache::destroy(FontCache* cache) {
  if (cache == nullptr) return;
  while (cache->entries != nullptr) {
    FontCacheEntry* entry = cache->entries;
    cache->entries = entry->next;
    engineRelease(cache->allocator, entry->name);
    // The font goes before the provider it was built on, since it may still hold locked spans of
    // that provider's tables.
    EngineFont::destroy(entry->font);
    if (entry->provider != nullptr) entry->provider->release();
    engineRelease(cache->allocator, entry);
  }
  engineRelease(cache->allocator, cache->aliaser);
  engineRelease(cache->allocator, cache);
}

EngineFont* FontCache::findOrCreate(EngineStatus* status, FontCache* cache, const FontRequest* request) {
  if (*status != 0) return nullptr;
  if (cache == nullptr || request == nullptr) {
    setEngineStatus(status, 1, kModuleFontCache, kEngineBadArgument);
    return nullptr;
  }
  // 1-2. Alias, then look for the key.
  FontRequest key = aliasRequest(cache, request);
  // Comparing mapped keys lets two spellings share a font: "Arial" in bold and "Arial-BoldMT" in
  // bold both become ("Arial-BoldMT", 1, 0). The returned font still belongs to the cache.
  for (FontCacheEntry* entry = cache->entries; entry != nullptr; entry = entry->next) {
    if (sameKey(entry, key)) return entry->font;
  }
  // 3-4. Open it from the platform; the request's style asks for synthesis where the face lacks it.
  SystemFontProvider* provider = SystemFontProvider::create(cache->allocator, status, &key);
  EngineFont* font = nullptr;
  if (provider != nullptr) font = EngineFont::create(cache->allocator, status, provider, 0, &key);
  if (*status != 0) {
    EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
    return nullptr;
  }
  // 5. Keep it under a copy of the aliased name.
  void* entryBlock = engineAllocate(cache->allocator, sizeof(FontCacheEntry));
  char16_t* name = nullptr;
  if (entryBlock != nullptr) {
    name = static_cast<char16_t*>(
        engineAllocateArray(cache->allocator, static_cast<size_t>(key.length), sizeof(char16_t)));
  }
  if (entryBlock == nullptr || name == nullptr) {
    setEngineStatus(status, entryBlock == nullptr ? kLocEntryAlloc : kLocNameAlloc, kModuleFontCacheEntries,
                    kEngineOutOfMemory);
    // If the entry block failed, no name was requested; if the name failed, there is none to free.
    // The list has not been touched yet.
    engineRelease(cache->allocator, entryBlock);
    EngineFont::destroy(font);
    provider->release();
    return nullptr;
  }
  // key.name can point into the aliaser's buffer, which the next mapped request overwrites, or
  // into the caller's memory, so the entry needs its own copy.
  if (key.length > 0) std::memcpy(name, key.name, static_cast<size_t>(key.length) * sizeof(char16_t));
  // The old head is read into `next` before the new entry becomes the head. From here the entry
  // owns name, provider and font.
  cache->entries =
      new (entryBlock) FontCacheEntry{name, key.length, key.bold, key.italic, provider, font, cache->entries};
  return font;
}

void FontCache::purge(FontCache* cache) {
  if (cache == nullptr) return;
  for (FontCacheEntry* entry = cache->entries; entry != nullptr; entry = entry->next) {
    EngineFont::purgeTableData(entry->font);
  }
}

}  // namespace qz
