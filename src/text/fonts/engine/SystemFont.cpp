/*
 * Keeps a platform font name as the lasting handle and remakes the font from it whenever table
 * bytes or the tag list are needed. A successful create hands that name to the provider, and table
 * requests then go through one linked list of cached copies. Pin counts on the nodes tie the list
 * to readers' locked spans: purge skips pinned nodes, while release frees them all and then the
 * provider itself. No lock is taken here, so callers have to serialise access to the list.
 */
#include "text/fonts/engine/SystemFont.h"

#include "platform/coregraphics/CoreGraphicsFonts.h"
#include "text/fonts/engine/EngineFont.h"

namespace qz {

namespace {

bool isOutlineTag(uint32_t tag) {
  return tag == tableTag("CFF ") || tag == tableTag("glyf") || tag == tableTag("hvgl");
}

}  // namespace

SystemFontProvider* SystemFontProvider::create(EngineAllocator* allocator, EngineStatus* status,
                                               const FontRequest* request) {
  if (*status != 0) return nullptr;
  // 1. The platform string of the name.
  CFStringRef name = nullptr;
  // A null request or a negative length leaves `name` null and ends in the same bad-name status as
  // a failed string creation.
  if (request != nullptr && request->length >= 0) {
    name = CFStringCreateWithCharacters(request->name, static_cast<size_t>(request->length));
  }
  if (name == nullptr) {
    setEngineStatus(status, kSystemFontBadName);
    return nullptr;
  }
  // 2. The platform font.
  CGFontRef font = CGFontCreateWithFontName(name);
  if (font == nullptr) {
    setEngineStatus(status, kSystemFontUnknown);
    CFRelease(name);
    return nullptr;
  }
  // 3. It must have outlines the engine reads.
  CFArrayRef tags = CGFontCopyTableTags(font);
  // The copied tag array is owned separately, so the font can go before the array is read.
  CGFontRelease(font);
  bool accepted = false;
  for (size_t i = 0; i < CFArrayGetCount(tags) && !accepted; ++i)
    accepted = isOutlineTag(CFArrayGetTagAtIndex(tags, i));
  CFRelease(tags);
  if (!accepted) {
    setEngineStatus(status, kSystemFontNoOutlines);
    CFRelease(name);
    return nullptr;
  }
  // 4. The provider keeps the string.
  SystemFontProvider* provider = engineNew<SystemFontProvider>(allocator);
  if (provider == nullptr) {
    setEngineStatus(status, kSystemFontNoMemory);
    CFRelease(name);
    return nullptr;
  }
  provider->isSystemFont = 1;
  provider->allocator = allocator;
  // Ownership of the string moves here; until this point each failure path has to release it
  // itself.
  provider->name = name;
  return provider;
}

const uint8_t* SystemFontProvider::tableData(EngineStatus* status, uint32_t, uint32_t tag, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (*status != 0) return nullptr;
  CachedTable* node = tables;
  while (node != nullptr && node->tag != tag) node = node->next;
  if (node == nullptr) {
    CGFontRef font = CGFontCreateWithFontName(name);
    if (font == nullptr) {
      setEngineStatus(status, kSystemFontLost);
      return nullptr;
    }
    CFDataRef data = CGFontCopyTableForTag(font, tag);
    CGFontRelease(font);
    // A missing table leaves the status alone, and as nothing is cached, a later request asks the
    // platform again.
    if (data == nullptr) return nullptr;
    // The old head becomes the new node's `next`, and `tables` changes only after the null check,
    // so a failed allocation leaves the list intact.
    node = engineNew<CachedTable>(allocator, CachedTable{tag, data, tables, 0});
    if (node == nullptr) {
      setEngineStatus(status, kSystemFontNoCacheNode);
      CFRelease(data);
      return nullptr;
    }
    tables = node;
  }
  if (length != nullptr) *length = static_cast<uint32_t>(CFDataGetLength(node->data));
  return CFDataGetBytePtr(node->data);
}

bool SystemFontProvider::hasTable(EngineStatus* status, uint32_t, uint32_t tag) {
  CGFontRef font = CGFontCreateWithFontName(name);
  if (font == nullptr) {
    setEngineStatus(status, kSystemFontLost);
    return false;
  }
  CFArrayRef tags = CGFontCopyTableTags(font);
  bool found = false;
  for (size_t i = 0; i < CFArrayGetCount(tags) && !found; ++i) found = CFArrayGetTagAtIndex(tags, i) == tag;
  CFRelease(tags);
  CGFontRelease(font);
  return found;
}

// Goes through tableData, so asking for a length copies and caches the whole table; a failure
// gives 0.
uint32_t SystemFontProvider::tableLength(EngineStatus* status, uint32_t face, uint32_t tag) {
  uint32_t length = 0;
  tableData(status, face, tag, &length);
  return length;
}

namespace {
void releaseTables(EngineAllocator* allocator, SystemFontProvider::CachedTable** list, bool keepPinned) {
  while (*list != nullptr) {
    SystemFontProvider::CachedTable* node = *list;
    // `list` addresses the link that leads to the current node. With A pinned and B and C not, it
    // moves on to A's `next`, and B and C are unlinked through that link, leaving A alone.
    if (keepPinned && node->pins > 0) {
      list = &node->next;
      continue;
    }
    *list = node->next;
    CFRelease(node->data);
    engineRelease(allocator, node);
  }
}
}  // namespace

// NOTE: a character-map subtable reads its bytes through a span it keeps locked for the font's life, so
// dropping a pinned table here would leave it reading freed memory.
void SystemFontProvider::purge() { releaseTables(allocator, &tables, true); }

void SystemFontProvider::pinTable(uint32_t, uint32_t tag, int32_t delta) {
  // A tag that is not cached is ignored, so the table must be loaded before it is pinned.
  for (CachedTable* node = tables; node != nullptr; node = node->next) {
    if (node->tag == tag) {
      node->pins += delta;
      return;
    }
  }
}

void SystemFontProvider::release() {
  releaseTables(allocator, &tables, false);
  CFRelease(name);
  // Copied out before the destructor ends the object's life, because the block is returned through
  // it.
  EngineAllocator* a = allocator;
  this->~SystemFontProvider();
  engineRelease(a, this);
}

int32_t systemCGFont(const EngineFont* font, CGFont** out) {
  // Cleared up front so that a 0 result leaves the caller with a null font.
  if (out != nullptr) *out = nullptr;
  if (font == nullptr || font->provider == nullptr || font->provider->isSystemFont != 1 || out == nullptr) return 0;
  // A memory provider may also be marked as a system font; only this kind has a name.
  auto* provider = dynamic_cast<SystemFontProvider*>(font->provider);
  if (provider == nullptr) return 0;
  CGFontRef platformFont = CGFontCreateWithFontName(provider->name);
  if (platformFont == nullptr) return 0;
  *out = platformFont;
  return 1;
}

}  // namespace qz
