/*
 * Stores fallback font requests per character class and per script, grouped by locale, and offers
 * them to a visitor from the asked locale up through its parents to the root. Locale names are
 * interned to one node each, so lists match locales by pointer, and a locale used for registering
 * or querying must come from the same registry's internLocale. Fonts are appended within a locale,
 * which makes registration order the order of preference. The registry owns its lists and locales
 * but only borrows the font names.
 */
#include "text/fonts/engine/Fallback.h"

#include <cstring>

#include "text/fonts/engine/EngineMath.h"

namespace qz {

namespace {

// Location part of the status words set in this unit; distinct values tell which step failed.
enum : uint32_t {
  kLocRegistryAlloc = 1,
  kLocLocaleAlloc = 2,
  kLocLocaleName = 3,
  kLocEntryAlloc = 4,
  kLocFontAlloc = 5
};

// The successor is read before its entry is released. Font names and locales are left alone: names
// are borrowed, and locales are freed by FallbackRegistry::destroy. The fonts pointer can still be
// null if the entry's first array allocation failed.
void destroyList(EngineAllocator* allocator, FallbackLocaleEntry* entry) {
  while (entry != nullptr) {
    FallbackLocaleEntry* next = entry->next;
    engineRelease(allocator, entry->fonts);
    engineRelease(allocator, entry);
    entry = next;
  }
}

// The name must be non-null and zero-terminated. The count is in UTF-16 code units, as FontRequest
// expects.
int32_t utf16Length(const char16_t* name) {
  int32_t n = 0;
  while (name[n] != 0) ++n;
  return n;
}

// Adds one font to the locale's entry, creating the entry on first use. Duplicates are not
// filtered, so a name registered twice is visited twice. The name pointer is stored as is and must
// outlive the registry.
void appendFont(EngineStatus* status, FallbackRegistry* registry, FallbackLocaleEntry** list,
                const FallbackLocale* locale, const char16_t* name) {
  if (*status != 0) return;
  FallbackLocaleEntry* entry = *list;
  while (entry != nullptr && entry->locale != locale) entry = entry->next;
  if (entry == nullptr) {
    // New entries go to the head of the list. Their order among themselves has no effect, since a
    // locale has at most one entry per list and walkList picks entries by locale.
    entry = engineNew<FallbackLocaleEntry>(registry->allocator, FallbackLocaleEntry{locale, nullptr, 0, 0, *list});
    if (entry == nullptr) {
      setEngineStatus(status, kLocEntryAlloc, kModuleFallback, kEngineOutOfMemory);
      return;
    }
    *list = entry;
  }
  // A new entry has 0 of 0 slots, so its first font already allocates; capacity then runs 4, 8,
  // 12. The old array is released only after the copy, so a failed allocation leaves the fonts
  // registered so far intact.
  if (entry->fontCount == entry->fontCapacity) {
    uint32_t capacity = entry->fontCapacity + 4;
    auto* fonts = static_cast<FontRequest*>(engineAllocateArray(registry->allocator, capacity, sizeof(FontRequest)));
    if (fonts == nullptr) {
      setEngineStatus(status, kLocFontAlloc, kModuleFallback, kEngineOutOfMemory);
      return;
    }
    if (entry->fontCount > 0) std::memcpy(fonts, entry->fonts, entry->fontCount * sizeof(FontRequest));
    engineRelease(registry->allocator, entry->fonts);
    entry->fonts = fonts;
    entry->fontCapacity = capacity;
  }
  entry->fonts[entry->fontCount++] = FontRequest{name, utf16Length(name), 0, 0};
}

// For zh_HK this visits the fonts of zh_HK, then zh, then the root. A null locale visits nothing.
// False means the visitor asked to stop, which the caller must pass on.
bool walkList(const FallbackLocaleEntry* list, const FallbackLocale* locale, FallbackRegistry::Visitor visitor,
              void* context) {
  for (const FallbackLocale* l = locale; l != nullptr; l = l->parent) {
    for (const FallbackLocaleEntry* entry = list; entry != nullptr; entry = entry->next) {
      if (entry->locale != l) continue;
      for (uint32_t i = 0; i < entry->fontCount; ++i) {
        if (!visitor(entry->fonts[i], context)) return false;
      }
    }
  }
  return true;
}

}  // namespace

FallbackRegistry* FallbackRegistry::create(EngineAllocator* allocator, EngineStatus* status,
                                           FontEngineContext* context) {
  if (*status != 0) return nullptr;
  FallbackRegistry* registry = engineNew<FallbackRegistry>(allocator);  // value-initialised: all null
  if (registry == nullptr) {
    setEngineStatus(status, kLocRegistryAlloc, kModuleFallback, kEngineOutOfMemory);
    return nullptr;
  }
  registry->allocator = allocator;
  registry->context = context;
  return registry;
}

// Parents sit in the same locales chain as their children, so popping the chain frees each locale
// once without following parent links. Locale pointers handed out earlier end with the registry.
void FallbackRegistry::destroy(FallbackRegistry* registry) {
  if (registry == nullptr) return;
  for (FallbackLocaleEntry* list : registry->classes) destroyList(registry->allocator, list);
  for (FallbackLocaleEntry* list : registry->scripts) destroyList(registry->allocator, list);
  while (registry->locales != nullptr) {
    FallbackLocale* next = registry->locales->next;
    engineRelease(registry->allocator, registry->locales);
    registry->locales = next;
  }
  engineRelease(registry->allocator, registry);
}

// Returns the one node for a name, creating it and its missing ancestors. Interning zh_HK also
// creates zh and the root. If a later allocation fails, ancestors already made stay linked and are
// found by the next call.
const FallbackLocale* FallbackRegistry::internLocale(EngineStatus* status, const char* name) {
  if (*status != 0) return nullptr;
  size_t length = boundedLength(name, sizeof(FallbackLocale::name));
  // boundedLength answers 0 for null, the same as for the root's empty name, so null needs its own
  // test. A length equal to the buffer size means no terminator was found within it.
  if (name == nullptr || length >= sizeof(FallbackLocale::name)) {
    setEngineStatus(status, kLocLocaleName, kModuleFallback, kEngineBadArgument);
    return nullptr;
  }
  for (FallbackLocale* l = locales; l != nullptr; l = l->next) {
    if (std::strcmp(l->name, name) == 0) return l;
  }
  // The parent drops the last "_" part; the root is "".
  const FallbackLocale* parent = nullptr;
  // Each parent name is shorter than its child's, so the recursion ends at the empty name, whose
  // parent stays null.
  if (length > 0) {
    char parentName[sizeof(FallbackLocale::name)];
    std::memcpy(parentName, name, length + 1);
    char* cut = std::strrchr(parentName, '_');
    if (cut != nullptr) {
      *cut = 0;
    } else {
      parentName[0] = 0;
    }
    parent = internLocale(status, parentName);
    if (parent == nullptr) return nullptr;
  }
  FallbackLocale* locale = engineNew<FallbackLocale>(allocator);
  if (locale == nullptr) {
    setEngineStatus(status, kLocLocaleAlloc, kModuleFallback, kEngineOutOfMemory);
    return nullptr;
  }
  std::memcpy(locale->name, name, length + 1);
  locale->parent = parent;
  // Must be read after the recursion above, which pushes the ancestors onto the same chain; a head
  // saved earlier would lose them.
  locale->next = locales;
  locales = locale;
  return locale;
}

void FallbackRegistry::registerClassFont(EngineStatus* status, uint32_t classCode, const FallbackLocale* locale,
                                         const char16_t* name) {
  // A code out of range is ignored without setting the status.
  if (classCode >= kClassCount) return;
  appendFont(status, this, &classes[classCode], locale, name);
}

void FallbackRegistry::registerScriptFont(EngineStatus* status, uint32_t scriptCode, const FallbackLocale* locale,
                                          const char16_t* name) {
  if (scriptCode >= kScriptCount) return;
  appendFont(status, this, &scripts[scriptCode], locale, name);
}

// The whole class walk, root included, comes before the script walk, so a root font of the class
// precedes a locale-specific font of the script. Passing a code at or above its count skips that
// half.
void FallbackRegistry::forEachFallback(uint32_t classCode, uint32_t scriptCode, const FallbackLocale* locale,
                                       Visitor visitor, void* context) const {
  if (classCode < kClassCount && !walkList(classes[classCode], locale, visitor, context)) return;
  if (scriptCode < kScriptCount) walkList(scripts[scriptCode], locale, visitor, context);
}

// The names are string literals with static lifetime, which meets the borrowing rule of the
// registry.
void registerFallbackFonts(EngineStatus* status, FallbackRegistry* registry) {
  if (registry == nullptr || *status != 0) return;
  static constexpr const char16_t* kTimes = u"Times New Roman";
  static constexpr const char16_t* kArialUnicode = u"Arial Unicode MS";
  static constexpr const char16_t* kGothicKorean = u"AppleSDGothicNeo-Regular";
  static constexpr const char16_t* kThonburi = u"Thonburi";
  static constexpr const char16_t* kHeitiTC = u"Heiti TC";
  static constexpr const char16_t* kHeitiSC = u"Heiti SC";
  static constexpr const char16_t* kHeitiJ = u"Heiti J";
  static constexpr const char16_t* kHeitiK = u"Heiti K";
  static constexpr const char16_t* kHiragino = u"Hiragino Kaku Gothic ProN";

  const FallbackLocale* root = registry->internLocale(status, "");
  const FallbackLocale* zhHK = registry->internLocale(status, "zh_HK");
  const FallbackLocale* zhTW = registry->internLocale(status, "zh_TW");
  const FallbackLocale* zhMO = registry->internLocale(status, "zh_MO");
  const FallbackLocale* zhCN = registry->internLocale(status, "zh_CN");
  const FallbackLocale* ja = registry->internLocale(status, "ja");
  const FallbackLocale* ko = registry->internLocale(status, "ko");
  // One check is enough: after a first failure internLocale returns null at once and the status
  // stays set.
  if (*status != 0) return;

  auto byClass = [&](uint32_t code, const char16_t* name) { registry->registerClassFont(status, code, root, name); };
  auto byScript = [&](uint32_t code, const FallbackLocale* locale, const char16_t* name) {
    registry->registerScriptFont(status, code, locale, name);
  };

  // Character classes (root locale only).
  for (uint32_t code : {1u, 13u, 20u, 26u, 35u}) byClass(code, kTimes);
  // Calls for the same code are in order of preference, so swapping these two would offer kTimes
  // first.
  byClass(23, kGothicKorean);
  byClass(23, kTimes);
  for (uint32_t code : {2u, 17u}) byClass(code, kArialUnicode);
  byClass(60, kThonburi);
  byClass(60, kArialUnicode);
  byClass(34, kArialUnicode);

  // Scripts.
  for (uint32_t code : {0u, 1u, 2u, 5u, 6u}) byScript(code, root, kTimes);
  byScript(20, root, kThonburi);
  byScript(20, root, kArialUnicode);
  byScript(21, root, kArialUnicode);
  for (uint32_t code : {47u, 46u}) byScript(code, root, kTimes);
  byScript(97, root, u"Apple Color Emoji");
  // For ko the visitor sees kGothicKorean and kHeitiK, then the root fonts. Codes 46 and 47
  // already hold kTimes at the root from the earlier loop, so it comes up twice there.
  for (uint32_t code : {44u, 45u, 46u, 47u, 60u, 56u, 55u, 61u, 96u, 52u}) {
    for (const FallbackLocale* chinese : {zhHK, zhTW, zhMO}) byScript(code, chinese, kHeitiTC);
    byScript(code, zhCN, kHeitiSC);
    byScript(code, ja, kHiragino);
    byScript(code, ja, kHeitiJ);
    byScript(code, ko, kGothicKorean);
    byScript(code, ko, kHeitiK);
    for (const char16_t* name : {kTimes, kHeitiTC, kHeitiSC, kHiragino}) byScript(code, root, name);
  }
  byScript(57, zhCN, kHeitiSC);
  byScript(57, root, kHeitiTC);
  for (uint32_t code : {58u, 53u}) byScript(code, root, kHiragino);
  // Runs after the loops above so that kArialUnicode lands behind the fonts these codes already
  // have at the root.
  for (uint32_t code : {6u, 48u, 45u, 44u, 47u, 46u, 60u}) byScript(code, root, kArialUnicode);
  static constexpr const char16_t* kIndic[] = {u"Bangla Sangam MN",  u"Gurmukhi MN",        u"Gujarati Sangam MN",
                                               u"Oriya Sangam MN",   u"Tamil Sangam MN",    u"Telugu Sangam MN",
                                               u"Kannada Sangam MN", u"Malayalam Sangam MN"};
  // The position in kIndic sets the script code, from 11 for the first name to 18 for the last, so
  // the array must not be reordered.
  for (uint32_t i = 0; i < 8; ++i) byScript(11 + i, root, kIndic[i]);
  byScript(10, root, u"Devanagari Sangam MN");
}

}  // namespace qz
