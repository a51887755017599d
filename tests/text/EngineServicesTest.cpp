// The font-engine context (allocator over the runtime heap, engine lock,
// memory-pressure purge, built-in font, error mapping), fallback fonts by
// locale and justification rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/memory/TestHeap.h"
#include "support/text/EngineTestSupport.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/Fallback.h"
#include "text/fonts/engine/FontCache.h"
#include "text/fonts/engine/Justification.h"
#include "text/fonts/engine/SystemFont.h"

namespace qz {
namespace {

using test::TestEngineAllocator;

// Keeps the reported ids in order, repeats included, so a test can check the sequence as well as
// that nothing was reported.
class RecordingOwner final : public EngineErrorOwner {
 public:
  void raiseEngineError(ErrorId id) override { ids.push_back(id); }
  std::vector<ErrorId> ids;
};

class EngineContextTest : public test::TestHeapFixture {
 protected:
  // The context goes first because its allocator takes memory from the heap that the base fixture
  // then tears down. A test may have destroyed it already; the second call finds nothing to do.
  void TearDown() override {
    destroyFontEngineContext();
    test::TestHeapFixture::TearDown();
  }
  RecordingOwner owner_;
};

TEST_F(EngineContextTest, CreatedOnceWithItsParts) {
  FontEngineContext* context = fontEngineContext(&owner_);
  ASSERT_NE(context, nullptr);
  // The existing context comes back whatever owner is passed, even none.
  EXPECT_EQ(fontEngineContext(nullptr), context);
  EXPECT_NE(context->fontCache, nullptr);
  EXPECT_EQ(context->cache, context->fontCache);
  EXPECT_EQ(context->fontCacheAlias, context->fontCache);
  ASSERT_NE(context->fallbackRegistry, nullptr);
  // A list for script 44 shows that the default fallback fonts were registered along with the
  // context.
  EXPECT_NE(context->fallbackRegistry->scripts[44], nullptr);
  EXPECT_TRUE(owner_.ids.empty());
  // Switches 0 to 3 read as on, and 4, the first past them, as off.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(context->allocator.switchValue(&context->allocator, i), 1);
  EXPECT_EQ(context->allocator.switchValue(&context->allocator, 4), 0);

  // The built-in font: made once, maps every character to glyph 0.
  EngineFont* font = builtinFont(context);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(builtinFont(context), font);
  EXPECT_EQ(unitsPerEm(font), 1000u);
  EngineStatus status = 0;
  // A Latin letter, a Hiragana and the last code point of Unicode: each gives glyph 0 without
  // raising the status.
  for (uint32_t c : {0x41u, 0x3042u, 0x10FFFFu}) EXPECT_EQ(glyphForChar(&status, font, c), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(owner_.ids.empty());

  destroyFontEngineContext();
  destroyFontEngineContext();  // nothing left
}

// Holds what the create hook was handed, to be compared with the context's own allocator and font.
struct FakeCharacter {
  EngineAllocator* allocator;
  EngineFont* font;
};
// A global because the hooks are plain function pointers and cannot capture; the test that counts
// resets it first.
int destroyedCharacters = 0;
// The first hook makes the record and the second frees it. In between it is kept as an untyped
// pointer, so both have to agree on its type.
const FontCharacterHooks kFakeHooks = {[](EngineAllocator* allocator, EngineFont* font) -> void* {
                                         return new FakeCharacter{allocator, font};
                                       },
                                       [](void* character) {
                                         destroyedCharacters += 1;
                                         delete static_cast<FakeCharacter*>(character);
                                       }};

TEST_F(EngineContextTest, BuiltinFontGetsACharacterRecordFromTheEmbeddedFontLayer) {
  // Set before builtinFont is called, since the record is made together with the font. The setting
  // is global and outlives the context, so the test puts it back to null at its end.
  setFontCharacterHooks(&kFakeHooks);
  destroyedCharacters = 0;
  FontEngineContext* context = fontEngineContext(&owner_);
  EngineFont* font = builtinFont(context);
  ASSERT_NE(font, nullptr);
  auto* character = static_cast<FakeCharacter*>(EngineFont::userDataOf(font));
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character, context->builtinCharacter);
  EXPECT_EQ(character->font, font);
  EXPECT_EQ(character->allocator, &context->allocator);
  destroyFontEngineContext();
  // Exactly one, although both the font and the context point at the record.
  EXPECT_EQ(destroyedCharacters, 1);
  releaseFontCharacter(nullptr);
  setFontCharacterHooks(nullptr);
}

TEST_F(EngineContextTest, AllocatorKeepsContentsAcrossReallocation) {
  FontEngineContext* context = fontEngineContext(&owner_);
  EngineAllocator* a = &context->allocator;
  auto* block = static_cast<uint8_t*>(a->allocate(a, 100));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) block[i] = static_cast<uint8_t>(i);
  // Growing from 100 to 3000 bytes has to carry the contents over; the new block is expected to
  // start on a 4096-byte boundary.
  auto* large = static_cast<uint8_t*>(a->reallocate(a, block, 3000));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 4096, 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(large[i], i);
  auto* small = static_cast<uint8_t*>(a->reallocate(a, large, 40));
  ASSERT_NE(small, nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(small[i], i);
  a->release(a, small);
  // Null is accepted both ways: it can be released, and reallocating it is a plain allocation.
  a->release(a, nullptr);
  void* fresh = a->reallocate(a, nullptr, 16);
  EXPECT_NE(fresh, nullptr);
  a->release(a, fresh);
}

TEST(EngineStatusReportTest, KindsBecomeErrorIds) {
  RecordingOwner owner;
  reportEngineStatus(0, &owner);
  reportEngineStatus(0x01230500, &owner);  // no kind
  EXPECT_TRUE(owner.ids.empty());
  // The low part of a status is its kind: 1 is lack of memory and becomes OutOfMemory, while bad
  // font data and the unknown system font both become TextLayoutFailed.
  reportEngineStatus(0x02230501, &owner);
  reportEngineStatus(engineStatusCode(3, kModuleFont, kEngineBadFontData), &owner);
  reportEngineStatus(kSystemFontUnknown, &owner);
  EXPECT_EQ(owner.ids, (std::vector<ErrorId>{ErrorId::OutOfMemory, ErrorId::TextLayoutFailed, ErrorId::TextLayoutFailed}));
  EXPECT_EQ(errorNumber(ErrorId::OutOfMemory), 1000);
  EXPECT_EQ(errorNumber(ErrorId::TextLayoutFailed), 2161);
}

TEST(EngineLockTest, TryOnlyDoesNotWaitAndWaitersGetTheLock) {
  // acquire tells whether the caller now holds the lock: with false it waits for it, with true it
  // only tries. The flag goes back to release, which clears it.
  bool taken = EngineLock::acquire(false);
  ASSERT_TRUE(taken);
  std::atomic<bool> triedOnce{false};
  // Tried on another thread while this one holds the lock. If the attempt waited, the join below
  // would never return, as the lock is released only after it.
  std::thread other([&] {
    EXPECT_FALSE(EngineLock::acquire(true));
    triedOnce = true;
  });
  other.join();
  EXPECT_TRUE(triedOnce);

  std::atomic<bool> released{false};
  std::atomic<bool> sawRelease{false};
  std::thread waiter([&] {
    bool mine = EngineLock::acquire(false);
    sawRelease = released.load();
    EngineLock::release(&mine);
    EXPECT_FALSE(mine);
  });
  // Set before the lock is released: the other way round, the waiter could get the lock and read
  // released while it was still false. The check holds too when the waiter starts late and finds
  // the lock free.
  released = true;
  EngineLock::release(&taken);
  EXPECT_FALSE(taken);
  waiter.join();
  EXPECT_TRUE(sawRelease);
  EngineLock::release(&taken);  // not taken: nothing happens
  bool again = EngineLock::acquire(true);
  EXPECT_TRUE(again);
  EngineLock::release(&again);
}

TEST_F(EngineContextTest, MemoryPressurePurgesOnlyWhenAskedAndTheLockIsFree) {
  FontEngineContext* context = fontEngineContext(&owner_);
  std::u16string name = u"DejaVuSans";
  FontRequest request{name.data(), static_cast<int32_t>(name.size()), 0, 0};
  EngineStatus status = 0;
  EngineFont* font = FontCache::findOrCreate(&status, context->fontCache, &request);
  if (font == nullptr) GTEST_SKIP() << "DejaVu Sans is not installed";
  auto* provider = static_cast<SystemFontProvider*>(font->provider);
  // U+0416 lies outside the ASCII range kept in asciiGlyphs, so looking it up goes to the
  // character map and leaves tables cached for the purge to remove.
  glyphForChar(&status, font, 0x416);
  ASSERT_NE(provider->tables, nullptr);

  // The lock is free here, so the tables stay because of the statuses passed, not because the
  // purge was locked out.
  context->pressureListener.memoryStatusChanged(MemoryStatus::Normal, MemoryStatus::SoftLimit);
  EXPECT_NE(provider->tables, nullptr);
  {
    // Another thread holds the lock: the purge is skipped at once.
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
      bool taken = EngineLock::acquire(false);
      held = true;
      while (!done) std::this_thread::yield();
      EngineLock::release(&taken);
    });
    while (!held) std::this_thread::yield();
    context->pressureListener.memoryStatusChanged(MemoryStatus::Normal, MemoryStatus::None);
    EXPECT_NE(provider->tables, nullptr);
    done = true;
    holder.join();
  }
  // The join above guarantees that the holder has let go of the lock, so this purge goes through.
  context->pressureListener.memoryStatusChanged(MemoryStatus::SoftLimit, MemoryStatus::None);
  // Only the table the character map keeps a span of stays.
  EXPECT_EQ(test::cachedTableTags(provider), std::vector<std::string>{"cmap"});
  // The data comes back on the next use.
  EXPECT_EQ(glyphForChar(&status, font, 0x41), font->asciiGlyphs[0x41 - 32]);
  // asciiGlyphs starts at the space, so 'A' is entry 65 - 32 = 33; this character is not in it and
  // has to be looked up through the map again.
  EXPECT_NE(glyphForChar(&status, font, 0x416), 0u);
  EXPECT_EQ(status, 0);
}

// ---- fallback fonts ----

std::vector<std::u16string> fallbacks(const FallbackRegistry* registry, uint32_t classCode, uint32_t scriptCode,
                                      const FallbackLocale* locale) {
  // Collects the names in the order of the walk, repeats included, because the tests compare
  // exactly that order.
  std::vector<std::u16string> names;
  registry->forEachFallback(
      classCode, scriptCode, locale,
      [](const FontRequest& font, void* context) {
        // The callback cannot capture, so the vector comes in through the context pointer. The
        // name is read by its length and not up to a terminator. Returning true asks for the next
        // font.
        static_cast<std::vector<std::u16string>*>(context)->emplace_back(font.name, static_cast<size_t>(font.length));
        return true;
      },
      &names);
  return names;
}

TEST(FallbackTest, ListsByCodeAndLocale) {
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  FallbackRegistry* registry = FallbackRegistry::create(allocator, &status, nullptr);
  ASSERT_NE(registry, nullptr);
  registerFallbackFonts(&status, registry);
  ASSERT_EQ(status, 0);
  // Locales are interned: asking twice for one name gives the same pointer, so they can be
  // compared by address. They belong to the registry and go with it.
  const FallbackLocale* ja = registry->internLocale(&status, "ja");
  const FallbackLocale* zhCN = registry->internLocale(&status, "zh_CN");
  const FallbackLocale* zhTW = registry->internLocale(&status, "zh_TW");
  const FallbackLocale* fr = registry->internLocale(&status, "fr_CA");
  const FallbackLocale* root = registry->internLocale(&status, "");
  EXPECT_EQ(registry->internLocale(&status, "ja"), ja);
  EXPECT_EQ(fr->parent->parent, root);
  const uint32_t kNoClass = 0;  // no class registrations
  using V = std::vector<std::u16string>;
  // What a locale registers comes first, then the root's list. Nothing is filtered out, so
  // Hiragino Kaku Gothic ProN stands twice in the Japanese list.
  V rootList44 = {u"Times New Roman", u"Heiti TC", u"Heiti SC", u"Hiragino Kaku Gothic ProN", u"Arial Unicode MS"};
  V ja44 = {u"Hiragino Kaku Gothic ProN", u"Heiti J"};
  ja44.insert(ja44.end(), rootList44.begin(), rootList44.end());
  EXPECT_EQ(fallbacks(registry, kNoClass, 44, ja), ja44);
  EXPECT_EQ(fallbacks(registry, kNoClass, 44, fr), rootList44);
  EXPECT_EQ(fallbacks(registry, kNoClass, 46, root),
            (V{u"Times New Roman", u"Times New Roman", u"Heiti TC", u"Heiti SC", u"Hiragino Kaku Gothic ProN",
               u"Arial Unicode MS"}));
  EXPECT_EQ(fallbacks(registry, kNoClass, 52, root),
            (V{u"Times New Roman", u"Heiti TC", u"Heiti SC", u"Hiragino Kaku Gothic ProN"}));
  // Heiti SC is listed for zh_CN but not for zh_TW, ahead of Heiti TC, which both get.
  EXPECT_EQ(fallbacks(registry, kNoClass, 57, zhCN), (V{u"Heiti SC", u"Heiti TC"}));
  EXPECT_EQ(fallbacks(registry, kNoClass, 57, zhTW), (V{u"Heiti TC"}));
  EXPECT_EQ(fallbacks(registry, kNoClass, 6, root), (V{u"Times New Roman", u"Arial Unicode MS"}));
  EXPECT_EQ(fallbacks(registry, kNoClass, 14, root), (V{u"Oriya Sangam MN"}));
  EXPECT_EQ(fallbacks(registry, kNoClass, 10, root), (V{u"Devanagari Sangam MN"}));
  EXPECT_EQ(fallbacks(registry, kNoClass, 97, root), (V{u"Apple Color Emoji"}));
  // The class list comes before the script list.
  EXPECT_EQ(fallbacks(registry, 23, 21, root),
            (V{u"AppleSDGothicNeo-Regular", u"Times New Roman", u"Arial Unicode MS"}));
  // Script 200 lies past the table and adds nothing; the class list is walked all the same.
  EXPECT_EQ(fallbacks(registry, 60, 200, root), (V{u"Thonburi", u"Arial Unicode MS"}));
  // Codes past the tables are neither registered nor walked.
  registry->registerClassFont(&status, 126, root, u"Nowhere");
  // Script 97, used above, is still inside the table and 98 is the first code past it. Registering
  // there is ignored without an error, so status stays 0.
  registry->registerScriptFont(&status, 98, root, u"Nowhere");
  EXPECT_EQ(fallbacks(registry, 126, 98, root), V{});
  EXPECT_EQ(status, 0);
  FallbackRegistry::destroy(registry);
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

TEST(FallbackTest, AllocationFailuresAreKindOne) {
  // Run n lets n allocations succeed and fails after that, so each allocation gets its turn to be
  // the first failure, until a run gets through with status 0.
  for (int64_t n = 0;; ++n) {
    TestEngineAllocator allocator;
    allocator.failAfter(n);
    EngineStatus status = 0;
    // Create may give null here. The pointer goes on into registerFallbackFonts and destroy all
    // the same, so both have to take null, and the failure has to stay in status.
    FallbackRegistry* registry = FallbackRegistry::create(allocator, &status, nullptr);
    registerFallbackFonts(&status, registry);
    bool done = status == 0;
    if (!done) {
      EXPECT_EQ(engineStatusKind(status), 1u);
    }
    FallbackRegistry::destroy(registry);
    EXPECT_EQ(allocator.liveBlocks(), 0);
    if (done) break;
    // Keeps the loop finite should status never come back as 0.
    ASSERT_LT(n, 1000);
  }
}

// ---- justification ----

std::vector<JustificationGlyph> runOf(const std::u32string& text, const std::vector<int>& clusterContinues = {}) {
  // One glyph per character. A position named in clusterContinues gets no cluster-start flag and
  // so joins the glyph before it: with {2}, glyphs 1 and 2 form one cluster.
  std::vector<JustificationGlyph> run;
  for (size_t i = 0; i < text.size(); ++i) {
    bool continues = false;
    for (int at : clusterContinues) continues = continues || at == static_cast<int>(i);
    run.push_back(
        JustificationGlyph{static_cast<uint32_t>(text[i]), continues ? uint8_t{0} : kGlyphClusterStart, 0, 0});
  }
  return run;
}

TEST(JustificationTest, FrenchSpacesAndSeparators) {
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  SpaceRules* french = SpaceRules::create(allocator, &status, "fr");
  SpaceRules* english = SpaceRules::create(allocator, &status, "en_US");
  ASSERT_NE(french, nullptr);
  // With both callbacks absent, classify has to work from the characters alone.
  JustificationServices services{nullptr, nullptr};
  //                              0123456789012
  std::vector<JustificationGlyph> run = runOf(U"\u00AB a : b ?\tc\u2028");
  french->classify(services, run.data(), 0, static_cast<int32_t>(run.size()));
  struct Expect {
    int index;
    int cls;
    bool noBreak;
  };
  // The space after the opening quotation mark (1) and the one before the colon (3) get class 6,
  // the one before the question mark (7) class 7, all without a break; the space after the colon
  // (5) is an ordinary class 5. A tab is 1, the line separator 2, a letter 0.
  for (Expect e : std::vector<Expect>{
           {1, 6, true}, {3, 6, true}, {5, 5, false}, {7, 7, true}, {9, 1, false}, {11, 2, false}, {2, 0, false}}) {
    EXPECT_EQ(run[e.index].justificationClass, e.cls) << e.index;
    EXPECT_EQ((run[e.index].flags & kGlyphNoBreak) != 0, e.noBreak) << e.index;
  }
  std::vector<JustificationGlyph> plain = runOf(U"a : b\t");
  english->classify(services, plain.data(), 0, static_cast<int32_t>(plain.size()));
  // The same space before a colon is ordinary in English: class 5, and a line may break there.
  EXPECT_EQ(plain[1].justificationClass, 5);
  EXPECT_EQ(plain[1].flags & kGlyphNoBreak, 0);
  EXPECT_EQ(plain[5].justificationClass, 1);
  // A space with a combining mark is a two-glyph cluster.
  std::vector<JustificationGlyph> marked = runOf(U"a \u0301b", {2});
  english->classify(services, marked.data(), 0, 4);
  // With a mark on it the space no longer counts as one, so neither glyph of the cluster gets a
  // space class.
  EXPECT_EQ(marked[1].justificationClass, 0);
  EXPECT_EQ(marked[2].justificationClass, 0);
  // The composer's space-like test.
  services.isSpaceLike = [](uint32_t c) { return c == 0x3000; };
  std::vector<JustificationGlyph> ideographic = runOf(U"\u3000");
  english->classify(services, ideographic.data(), 0, 1);
  EXPECT_EQ(ideographic[0].justificationClass, 6);

  EXPECT_EQ(french->isStretchable(6), 1);
  EXPECT_EQ(french->isStretchable(5), 1);
  EXPECT_EQ(french->isStretchable(2), 1);
  EXPECT_EQ(french->isStretchable(0), 0);
  french->release();
  english->release();
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

TEST(JustificationTest, SpacingGroupsByLocale) {
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  SpaceRules* thai = SpaceRules::create(allocator, &status, "th");
  SpaceRules* english = SpaceRules::create(allocator, &status, "en");
  // Group 3 holds the letter spacing, as setLetterSpacing below shows. Thai starts with room for
  // it, up to 2048; English starts with none.
  EXPECT_EQ(thai->groups[3].maximum, 2048);
  EXPECT_EQ(english->groups[3].maximum, 0);
  EXPECT_EQ(english->groups[1].minimum, 1536);
  EXPECT_EQ(english->groups[1].maximum, 3072);
  EXPECT_EQ(english->frenchSpacing, 0);
  // The first argument picks the group and the last is its maximum. The kind follows from the
  // amounts: 0 for these three, but 2 for the letter spacing of 0, 0 and 2048 below.
  english->setSpacingGroup(1, 1000, 2048, 4096);
  EXPECT_EQ(english->groups[1].kind, 0);
  EXPECT_EQ(english->groups[1].maximum, 4096);
  english->setSpacingGroup(2, 1, 2, 3);
  EXPECT_EQ(english->groups[2].kind3, 1);
  english->setLetterSpacing(0, 0, 2048);
  EXPECT_EQ(english->groups[3].kind, 2);
  EXPECT_EQ(english->groups[3].maximum, 2048);
  thai->release();
  english->release();
  allocator.failAfter(0);
  EXPECT_EQ(SpaceRules::create(allocator, &status, "en"), nullptr);
  EXPECT_EQ(engineStatusKind(status), 1u);
  // Cleared so that the kind checked next comes from EastAsianRules and not from the failure
  // before it.
  status = 0;
  EXPECT_EQ(EastAsianRules::create(allocator, &status, "ja"), nullptr);
  EXPECT_EQ(engineStatusKind(status), 1u);
}

TEST(JustificationTest, EastAsianClasses) {
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  EastAsianRules* rules = EastAsianRules::create(allocator, &status, "ja");
  ASSERT_NE(rules, nullptr);
  // The mode comes from the allocator's switch, which the test allocator answers as on.
  EXPECT_EQ(rules->mode, 1);
  EXPECT_EQ(rules->trailingSpaceFlag, 1);
  // Property words: bit 21 usable upright, bit 22 usable rotated, class in bits 23-30.
  JustificationServices services{nullptr, [](uint32_t c) -> uint32_t {
                                   // For U+3001 this makes 0x02A00000: class 5 in bits 23 to 30
                                   // plus the upright bit. A word of 0 means usable neither way.
                                   if (c == 0x3001) return (1u << 21) | (5u << 23);
                                   if (c == 0x30FC) return (1u << 22) | (9u << 23);
                                   if (c == 0x3000) return (1u << 21) | (38u << 23);
                                   return 0;
                                 }};
  // Glyph 5, the combining mark, continues glyph 4, so the two ideographic spaces differ: glyph 3
  // stands alone, glyph 4 carries a mark.
  std::vector<JustificationGlyph> run = runOf(U"\u3001\u30FC\u2013\u3000\u3000\u0301x\t\u2029", {5});
  // Layout 1 means rotated. U+30FC is usable only that way, so its class 9 depends on this line.
  run[1].layout = 1;
  run[2].layout = 1;
  rules->classify(services, run.data(), 0, static_cast<int32_t>(run.size()));
  EXPECT_EQ(run[0].justificationClass, 5);
  EXPECT_EQ(run[1].justificationClass, 9);
  EXPECT_EQ(run[2].justificationClass, 30);  // dash, rotated, mode 1
  EXPECT_EQ(run[3].justificationClass, 38);  // one-glyph cluster keeps 38
  EXPECT_EQ(run[4].justificationClass, 37);  // two-glyph cluster
  EXPECT_EQ(run[5].justificationClass, 37);
  EXPECT_EQ(run[6].justificationClass, 30);  // not usable
  EXPECT_EQ(run[7].justificationClass, 1);
  EXPECT_EQ(run[8].justificationClass, 2);
  run[2].layout = 0;
  // The end is exclusive, so only glyph 2 is classified again. Upright, the dash becomes 37
  // instead of 30.
  rules->classify(services, run.data(), 2, 3);
  EXPECT_EQ(run[2].justificationClass, 37);
  EXPECT_EQ(rules->isStretchable(38), 1);
  EXPECT_EQ(rules->isStretchable(24), 1);
  // Whether class 24 stretches depends on this flag, which is read at the call and not fixed at
  // creation.
  rules->trailingSpaceFlag = 0;
  EXPECT_EQ(rules->isStretchable(24), 0);
  // The two refusals involve classes seen above: a tab (1) as the first, a separator (2) as the
  // second.
  EXPECT_EQ(rules->allowsBetween(3, 4), 1);
  EXPECT_EQ(rules->allowsBetween(1, 4), 0);
  EXPECT_EQ(rules->allowsBetween(3, 2), 0);
  rules->release();

  // Without switches the mode is 0 and the dash is class 17.
  EngineAllocator plain = *allocator.get();
  // Only the copy loses its switch, the test allocator keeps its own. The copy is handed over by
  // address and has to outlive the rules made with it.
  plain.switchValue = nullptr;
  EastAsianRules* modeless = EastAsianRules::create(&plain, &status, "zh");
  ASSERT_NE(modeless, nullptr);
  EXPECT_EQ(modeless->mode, 0);
  std::vector<JustificationGlyph> dash = runOf(U"\u2013");
  modeless->classify(services, dash.data(), 0, 1);
  EXPECT_EQ(dash[0].justificationClass, 17);
  modeless->release();
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

// Rules in a given mode without going through the allocator's switch.
struct EastAsianRulesFixture {
  // The mode is overwritten after create, which works because the spacing and line-end lookups
  // read it at each call. Create has to succeed, as its result is used without a check.
  explicit EastAsianRulesFixture(int32_t mode) {
    EngineStatus status = 0;
    rules = EastAsianRules::create(allocator, &status, "ja");
    rules->mode = mode;
  }
  // The body runs before the members go, so the rules are returned while the allocator still
  // exists.
  ~EastAsianRulesFixture() { rules->release(); }
  TestEngineAllocator allocator;
  EastAsianRules* rules = nullptr;
};

TEST(JustificationTest, EastAsianSpacingFollowsTypesettingConventions) {
  struct Case {
    uint32_t first, second;
    int32_t after, before;  // Optimum of each side in mode 1, 1/2048 em.
  };
  const Case cases[] = {
      {kEaIdeograph, kEaIdeograph, 0, 0},               // solid
      {kEaHiragana, kEaKatakana, 0, 0},                 // solid
      {kEaClosingBracket, kEaIdeograph, 1024, 0},       // half an em after a closing bracket
      {kEaIdeograph, kEaOpeningBracket, 0, 1024},       // and before an opening one
      {kEaClosingBracket, kEaOpeningBracket, 1024, 0},  // one half between them, not a whole em
      {kEaClosingBracket, kEaClosingBracket, 0, 0},     // none inside a run of brackets
      {kEaOpeningBracket, kEaOpeningBracket, 0, 0},
      {kEaComma, kEaClosingBracket, 0, 0},  // the bracket brings the glue
      {kEaFullStop, kEaIdeograph, 1024, 0},
      {kEaIdeograph, kEaMiddleDot, 0, 512},  // a quarter em around a middle dot
      {kEaMiddleDot, kEaKatakana, 512, 0},
      {kEaMiddleDot, kEaOpeningBracket, 0, 1024},  // the larger glue wins
      {kEaIdeograph, kEaWestern, 0, 512},          // a quarter em from Western text
      {kEaWestern, kEaHiragana, 512, 0},
      {kEaWestern, kEaWesternSpace, 0, 0},
      {kEaTab, kEaIdeograph, 0, 0},
  };
  EastAsianRulesFixture mode1(1);
  EastAsianRulesFixture mode0(0);
  for (const Case& c : cases) {
    // Mode 1 splits the gap into what goes after the first glyph and what goes before the second:
    // 1024 and 0 from closing bracket to ideograph, 0 and 1024 from ideograph to opening bracket.
    GapSpacing gap = mode1.rules->spacingBetween(c.first, c.second);
    EXPECT_EQ(gap.afterFirst->optimum, c.after) << c.first << " " << c.second;
    EXPECT_EQ(gap.beforeSecond->optimum, c.before) << c.first << " " << c.second;
    // Mode 0 carries the same gap in one record.
    GapSpacing whole = mode0.rules->spacingBetween(c.first, c.second);
    // In mode 0 all of it stands in afterFirst: 1024 + 0 for a closing bracket and an ideograph, 0
    // + 512 for an ideograph and Western text.
    EXPECT_EQ(whole.afterFirst->optimum, c.after + c.before) << c.first << " " << c.second;
  }
  // Bracket glue may close up completely; a full stop keeps half of its glue; Western glue may also open.
  const SpacingGroup* bracket = mode1.rules->spacingBetween(kEaClosingBracket, kEaIdeograph).afterFirst;
  EXPECT_EQ(bracket->minimum, 0);
  EXPECT_EQ(bracket->maximum, 1024);
  EXPECT_EQ(mode1.rules->spacingBetween(kEaFullStop, kEaIdeograph).afterFirst->minimum, 512);
  const SpacingGroup* western = mode1.rules->spacingBetween(kEaIdeograph, kEaWestern).beforeSecond;
  // Around the optimum of 512, Western glue can halve to 256 or double to 1024.
  EXPECT_EQ(western->minimum, 256);
  EXPECT_EQ(western->maximum, 1024);
}

TEST(JustificationTest, EastAsianSpacingTablesByModeAndSet) {
  EastAsianRulesFixture mode1(1);
  EastAsianRulesFixture mode0(0);
  // Over every pair mode 1 has, mode 0's set 0 record is the two nibble-selected records in one.
  for (uint32_t a = 0; a < 17; ++a) {
    for (uint32_t b = 0; b < 17; ++b) {
      GapSpacing sides = mode1.rules->spacingBetween(a, b);
      GapSpacing whole = mode0.rules->spacingBetween(a, b);
      // Takes the side that carries the glue: for ideograph and Western the optimums are 0 and
      // 512, so beforeSecond is used and its minimum of 256 has to turn up in mode 0. With no glue
      // on either side it is afterFirst.
      const SpacingGroup* used = sides.beforeSecond->optimum != 0 ? sides.beforeSecond : sides.afterFirst;
      EXPECT_EQ(whole.afterFirst->optimum, sides.afterFirst->optimum + sides.beforeSecond->optimum) << a << " " << b;
      EXPECT_EQ(whole.afterFirst->minimum, used->minimum) << a << " " << b;
      EXPECT_EQ(whole.beforeSecond->optimum, 0);
    }
  }
  // Classes 17-21 have spacing in mode 0 only.
  EXPECT_EQ(mode0.rules->spacingBetween(kEaIdeograph, kEaOperator).afterFirst->optimum, 512);
  EXPECT_EQ(mode1.rules->spacingBetween(kEaIdeograph, kEaOperator).beforeSecond->optimum, 0);

  // The spacing set picks the field: 1 sets punctuation solid, 2 fixes the conventional amounts.
  struct SetCase {
    int32_t set;
    uint32_t first, second;
    // The first four numbers are kind, minimum, optimum and maximum. In these rows kind 1 goes
    // with a fixed amount, all three equal, and kind 0 with a range.
    SpacingGroup expected;
  };
  const SetCase sets[] = {
      {0, kEaClosingBracket, kEaIdeograph, {0, 0, 1024, 1024, 0, 0}},
      {1, kEaClosingBracket, kEaIdeograph, {1, 0, 0, 0, 1, 1}},
      {1, kEaIdeograph, kEaWestern, {0, 256, 512, 1024, 0, 0}},
      {2, kEaClosingBracket, kEaIdeograph, {1, 1024, 1024, 1024, 1, 1}},
      {2, kEaIdeograph, kEaMiddleDot, {1, 512, 512, 512, 1, 1}},
      {2, kEaIdeograph, kEaIdeograph, {1, 0, 0, 0, 1, 1}},
  };
  for (const SetCase& c : sets) {
    // The set is read at the lookup, so one rules object serves all rows. The field stays changed
    // afterwards; the loop below sets it again.
    mode0.rules->spacingSet = c.set;
    const SpacingGroup* got = mode0.rules->spacingBetween(c.first, c.second).afterFirst;
    // Compares the whole record, including the fields after the maximum.
    EXPECT_EQ(std::memcmp(got, &c.expected, sizeof(SpacingGroup)), 0) << c.set << " " << c.first << " " << c.second;
  }

  // Class 38 has a record of its own in mode 0, on either side and in every set; in mode 1 it has none.
  for (int32_t set = 0; set < 3; ++set) {
    mode0.rules->spacingSet = set;
    // Once as the first class and once as the second, as the lookup has to notice it in either
    // place.
    for (GapSpacing gap : {mode0.rules->spacingBetween(kEaStretchingLeader, kEaIdeograph),
                           mode0.rules->spacingBetween(kEaClosingBracket, kEaStretchingLeader)}) {
      EXPECT_EQ(gap.afterFirst->kind, 2);
      EXPECT_EQ(gap.afterFirst->optimum, 0);
      EXPECT_EQ(gap.afterFirst->maximum, 512);
    }
  }
  EXPECT_EQ(mode1.rules->spacingBetween(kEaStretchingLeader, kEaIdeograph).afterFirst->maximum, 0);
}

TEST(JustificationTest, EastAsianSpacingOutOfRangeIsNone) {
  // The values sit on both sides of the table limits, 16 and 17, 21 and 22, with large ones that
  // would be negative as signed numbers. Class 38 is not among them: its record in mode 0 has a
  // maximum of 512 and would fail the check below.
  const uint32_t classes[] = {0, 5, 16, 17, 21, 22, 24, 30, 37, 127, 128, 0xFFFF, 0x80000000u, 0xFFFFFFFFu};
  const int32_t spacingSets[] = {0, 2, 3, -1, 31, INT32_MIN, INT32_MAX};
  for (int32_t mode : {0, 1, 2, -1}) {
    EastAsianRulesFixture f(mode);
    for (int32_t set : spacingSets) {
      f.rules->spacingSet = set;
      bool setInRange = set >= 0 && set <= 2;
      for (uint32_t a : classes) {
        for (uint32_t b : classes) {
          GapSpacing gap = f.rules->spacingBetween(a, b);
          // The pointers are valid even for classes outside the tables, so callers can read a gap
          // without testing for null.
          ASSERT_NE(gap.afterFirst, nullptr);
          ASSERT_NE(gap.beforeSecond, nullptr);
          // Mode 1 ignores the set and has 17 classes; the other modes need both classes below 22
          // and a set from 0 to 2. So (5, 17) is outside in mode 1, but inside in mode 0 with set
          // 2.
          bool inTable = mode == 1 ? a < 17 && b < 17 : a < 22 && b < 22 && setInRange;
          // Checked one way only, as pairs inside the table may have no spacing either.
          if (!inTable) {
            EXPECT_EQ(gap.afterFirst->maximum, 0) << mode << " " << set << " " << a << " " << b;
            EXPECT_EQ(gap.beforeSecond->maximum, 0) << mode << " " << set << " " << a << " " << b;
          }
        }
      }
    }
  }
  // Only mode 1 selects the table of 17 classes; any other mode reads the one of 22.
  EastAsianRulesFixture other(2);
  EXPECT_EQ(other.rules->spacingBetween(kEaIdeograph, kEaOperator).afterFirst->optimum, 512);
}

// A composer that answers from a table of classes and candidate measures, and records what it was asked.
class FakeLineComposer final : public LineEndQueries {
 public:
  // An index outside the paragraph fails the test but still gets an answer, so the choice runs to
  // its end. This catches a look at the class before position 0.
  uint32_t classAt(int32_t index) const override {
    if (index < 0 || index >= static_cast<int32_t>(classes.size())) {
      ADD_FAILURE() << "class asked outside the paragraph: " << index;
      return 0;
    }
    return classes[index];
  }
  LineEndMeasure measureAt(int32_t candidate) const override {
    ++measured;
    // Candidates are told apart by position alone; if both are the same, each gets first.
    return candidate == firstAt ? first : second;
  }
  bool fitsAt(int32_t candidate) override {
    // Remembers the candidate asked about; -1 stays when the question never came.
    askedFit = candidate;
    return fits;
  }
  std::vector<uint32_t> classes = std::vector<uint32_t>(12, kEaOther);
  int32_t firstAt = 0;
  LineEndMeasure first{}, second{};
  bool fits = true;
  int32_t askedFit = -1;
  mutable int measured = 0;
};

TEST(JustificationTest, EastAsianLineEndChoice) {
  struct Case {
    const char* name;
    int32_t mode;
    uint8_t style;
    int32_t first, second;
    uint32_t atFlagged, beforeOther;  // Placed at the flagged candidate and just before the other one.
    bool fits;
    LineEndMeasure one, two;
    bool takeFirst;
    int32_t askedAt;  // -1: the composer is not asked whether the line fits.
  };
  const LineEndMeasure none{};
  const Case cases[] = {
      // Style 0: the break moves only for the classes that allow it, and only when the line fits.
      {"plain break stays", 0, 0, 4, 8, kEaOther, kEaOther, true, none, none, true, -1},
      {"full stop at the break moves it", 0, 0, 4, 8, kEaFullStop, kEaOther, true, none, none, false, 4},
      {"unless the line does not fit", 0, 0, 4, 8, kEaFullStop, kEaOther, false, none, none, true, 4},
      {"closing bracket", 0, 0, 4, 8, kEaClosingBracket, kEaOther, true, none, none, false, 4},
      {"comma", 0, 0, 4, 8, kEaComma, kEaOther, true, none, none, false, 4},
      {"middle dot does not", 0, 0, 4, 8, kEaMiddleDot, kEaOther, true, none, none, true, -1},
      {"dividing mark does not", 0, 0, 4, 8, kEaDividing, kEaOther, true, none, none, true, -1},
      {"closing bracket before the other", 0, 0, 4, 8, kEaOther, kEaClosingBracket, true, none, none, false, 4},
      {"Hangul before the other", 0, 0, 4, 8, kEaOther, kEaHangul, true, none, none, false, 4},
      {"class 22 before the other", 0, 0, 4, 8, kEaOther, 22, true, none, none, true, -1},
      {"class 24 before the other", 0, 0, 4, 8, kEaOther, kEaIdeographicSpace, true, none, none, true, -1},
      {"class 25 before the other", 0, 0, 4, 8, kEaOther, 25, true, none, none, false, 4},
      {"class 27 before the other", 0, 0, 4, 8, kEaOther, 27, true, none, none, false, 4},
      {"class 28 before the other", 0, 0, 4, 8, kEaOther, 28, true, none, none, true, -1},
      {"opening bracket before the other", 0, 0, 4, 8, kEaOther, kEaOpeningBracket, true, none, none, true, -1},
      {"two inseparables", 0, 0, 4, 8, kEaInseparable, kEaInseparable, true, none, none, false, 4},
      {"two inseparables in mode 1", 1, 0, 4, 8, kEaInseparable, kEaInseparable, true, none, none, true, -1},
      {"one inseparable", 0, 0, 4, 8, kEaInseparable, kEaOther, true, none, none, true, -1},
      {"candidates in reverse: the second is flagged", 0, 0, 8, 4, kEaFullStop, kEaOther, true, none, none, true, 4},
      {"reverse in mode 1: the first is flagged", 1, 0, 8, 4, kEaFullStop, kEaOther, true, none, none, false, 8},
      {"no class before the start", 1, 0, 5, 0, kEaOther, kEaOther, true, none, none, true, -1},
      // Style 1 keeps the starting flag.
      {"push out", 0, 1, 4, 8, kEaFullStop, kEaClosingBracket, true, none, none, true, -1},
      {"push out, reverse", 0, 1, 8, 4, kEaFullStop, kEaClosingBracket, true, none, none, false, -1},
      {"push out, same", 0, 1, 4, 4, kEaOther, kEaOther, true, none, none, false, -1},
      {"push out, reverse in mode 1", 1, 1, 8, 4, kEaOther, kEaOther, true, none, none, true, -1},
      // Style 2: the smaller width, then the larger second measure, the first on a full tie.
      {"first narrower", 0, 2, 4, 8, kEaFullStop, kEaOther, true, {100, 0}, {200, 0}, true, -1},
      {"second narrower", 1, 2, 4, 8, kEaFullStop, kEaOther, true, {300, 9}, {200, 0}, false, -1},
      {"tie, second shrinks more", 0, 2, 8, 4, kEaOther, kEaOther, true, {100, 1}, {100, 2}, true, -1},
      {"tie, first shrinks more", 0, 2, 4, 8, kEaOther, kEaOther, true, {100, 3}, {100, 2}, false, -1},
      {"full tie", 0, 2, 4, 8, kEaOther, kEaOther, true, {-5, 2}, {-5, 2}, true, -1},
      // Higher styles always take the first.
      {"style 3", 0, 3, 8, 4, kEaFullStop, kEaOther, true, none, none, true, -1},
      {"style 255", 0, 255, 8, 4, kEaOther, kEaOther, false, none, none, true, -1},
  };
  for (const Case& c : cases) {
    EastAsianRulesFixture f(c.mode);
    f.rules->justificationStyle = c.style;
    FakeLineComposer composer;
    // Works out which candidate starts as the choice: the first when it comes earlier in the text,
    // or in mode 1 regardless. For 8 and 4 that is the second (4) in mode 0 and the first (8) in
    // mode 1.
    bool startsFirst = c.first < c.second || c.mode == 1;
    int32_t flagged = startsFirst ? c.first : c.second;
    int32_t other = startsFirst ? c.second : c.first;
    // The classes that can move the break sit at the flagged candidate and just before the other
    // one: for 4 and 8, at indices 4 and 7. In these rows the two never coincide, so neither
    // overwrites the other.
    composer.classes[flagged] = c.atFlagged;
    // A candidate at 0 has nothing before it, and the fake reports a look at -1 as a failure.
    if (other > 0) composer.classes[other - 1] = c.beforeOther;
    composer.fits = c.fits;
    composer.firstAt = c.first;
    composer.first = c.one;
    composer.second = c.two;
    LineEndChoice choice = f.rules->chooseLineEnd(composer, c.first, c.second);
    // takeFirst speaks of the order of the arguments, not of the text: with 8 and 4 in mode 0,
    // staying at the flagged 4 is false and moving on to 8 is true.
    EXPECT_EQ(choice.takeFirst, c.takeFirst) << c.name;
    EXPECT_EQ(composer.askedFit, c.askedAt) << c.name;
    EXPECT_EQ(choice.measured, c.style == 2) << c.name;
    // Style 2 measures once for each candidate; the other styles have to decide without measuring.
    EXPECT_EQ(composer.measured, c.style == 2 ? 2 : 0) << c.name;
    if (c.style == 2) {
      // The narrower width comes back with the choice. It may be negative, as the -5 of the full
      // tie shows.
      EXPECT_EQ(choice.width, std::min(c.one.width, c.two.width)) << c.name;
    }
  }
}

}  // namespace
}  // namespace qz
