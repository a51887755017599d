// PlaceObject 1 to 4, the image placement tag and SetTabIndex read into
// placement records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/api/BitmapNode.h"
#include "display/swf/SwfContent.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using test::runToStop;
using test::SwfBuilder;
using test::TestPlayerLink;

/// What a placement handed over, copied out of the record.
struct Placed {
  bool move = false;
  // record() fills this field by field and leaves its character pointer at the default. A field
  // that record() does not copy also keeps its default, so a new check on one needs a line there
  // first.
  PlaceRecord copy;  // without the owned character
  CharacterKind kind = CharacterKind::Shape;
  uint16_t id = 0;
  bool hasCharacter = false;
  std::string name;
  std::string className;
  SRECT characterBounds = {};
  const void* characterBody = nullptr;
  const CharacterRecord* imageBitmap = nullptr;  ///< An image placement's bitmap, through its source.
};

// Catches placements where the tag parser hands them over. The overrides do not call the base
// class, so tests see what was read from the tag and not what a display list would make of it.
class PlacingTimeline : public SwfContent {
 public:
  using SwfContent::SwfContent;
  std::vector<Placed> placed;
  std::vector<std::pair<int32_t, int32_t>> tabs;
  // The answer to every class lookup, whatever the name; null stands for a class with no character
  // bound to it.
  CharacterRecord* boundClass = nullptr;
  std::vector<std::string> classLookups;

 protected:
  void placeObject(PlaceRecord& r) override { record(r, false); }
  void moveObject(PlaceRecord& r) override { record(r, true); }
  void setTabIndex(int32_t depth, int32_t index) override { tabs.emplace_back(depth, index); }
  CharacterRecord* resolveClassCharacter(const char* name, LookupErrors) override {
    // Noted before the answer is given, so a lookup that finds nothing is still counted.
    classLookups.push_back(name);
    return boundClass;
  }

 private:
  void record(PlaceRecord& r, bool move) {
    Placed p;
    p.move = move;
    p.copy.matrix = r.matrix;
    p.copy.colorTransform = r.colorTransform;
    p.copy.placeFlags = r.placeFlags;
    p.copy.depth = r.depth;
    p.copy.ratio = r.ratio;
    p.copy.clipDepth = r.clipDepth;
    p.copy.blendMode = r.blendMode;
    p.copy.cacheAsBitmap = r.cacheAsBitmap;
    p.copy.visible = r.visible;
    p.copy.background = r.background;
    p.copy.clipActions = r.clipActions;
    p.copy.clipActionsLength = r.clipActionsLength;
    p.copy.clipActionsVersion = r.clipActionsVersion;
    if (r.character) {
      p.hasCharacter = true;
      p.kind = r.character->kind;
      p.id = r.character->id;
      p.characterBounds = r.character->bounds;
      p.characterBody = r.character->body;
      // The body may be read as a BitmapNodeSource for this kind only; a shape's body is another
      // type, and the cast would not notice.
      if (r.character->kind == CharacterKind::BitmapData && r.character->body)
        p.imageBitmap = static_cast<const BitmapNodeSource*>(r.character->body)->sourceCharacter;
    }
    // A std::string must not be assigned from a null pointer, so an absent name stays empty and
    // looks the same as an empty one in the tag.
    if (r.name) p.name = r.name;
    if (r.className) p.className = r.className;
    placed.push_back(std::move(p));
  }
};

swf::Shape square() { return swf::Shape::rectangle(0, 0, 200, 100, swf::Rgba{255, 0, 0, 255}); }

struct PlaceWorld {
  // Only stores the result of opening, because gtest's ASSERT macros cannot be used in a
  // constructor; each test asserts ok before it runs the movie.
  explicit PlaceWorld(SwfBuilder& swf) : movie(&player) { ok = swf.open(movie); }
  // Must stay declared before movie: members are built in this order and destroyed in reverse, so
  // the link outlives the movie that holds its address.
  TestPlayerLink player;
  PlacingTimeline movie;
  bool ok = false;
};

TEST(PlaceObject, FirstVersionWithAndWithoutColorTransform) {
  SwfBuilder swf;
  swf.tags.defineShape(1, square(), 1);
  swf.tags.placeObject(1, 3, swf::Matrix::translate(40, -60));
  swf.tags.placeObject(1, 4, swf::Matrix{}, swf::ColorTransform{.hasAdd = true, .add = {10, -20, 30, 0}});
  swf.tags.placeObject(99, 5, swf::Matrix{});  // no such character
  PlaceWorld w(swf);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(runToStop(w.movie), SwfContent::kStreamEnded);
  EXPECT_FALSE(w.player.aborted);
  ASSERT_EQ(w.movie.placed.size(), 2u);
  const Placed& a = w.movie.placed[0];
  EXPECT_EQ(a.copy.depth, 3);
  EXPECT_EQ(a.id, 1);
  // PlaceObject has no flags byte in the tag, so these flags are set by the parser from what it
  // found. With no colour transform in the tag, that bit stays clear.
  EXPECT_EQ(a.copy.placeFlags, PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix);
  // 0x10000 is 1.0 in 16.16 fixed point, so this is an identity scale with the translation kept in
  // the tag's own units.
  EXPECT_EQ(a.copy.matrix, (FixedMatrix{0x10000, 0, 0, 0x10000, 40, -60, MatrixMode::Fixed16}));
  EXPECT_EQ(a.copy.colorTransform, ColorTransformRecord{});
  const Placed& b = w.movie.placed[1];
  EXPECT_EQ(b.copy.placeFlags & PlaceRecord::kHasColorTransform, PlaceRecord::kHasColorTransform);
  EXPECT_EQ(b.copy.colorTransform.redOffset, 10);
  EXPECT_EQ(b.copy.colorTransform.greenOffset, -20);
  EXPECT_EQ(b.copy.colorTransform.alphaOffset, 0);
}

TEST(PlaceObject, ShortFirstVersionAbortsTheContent) {
  SwfBuilder swf;
  // Tag 4 starts with two 16-bit fields, the character id and the depth, so a single byte cannot
  // fill even the first. Opening still succeeds, as the tag is read only when the timeline runs.
  swf.tags.tag(4, {1});
  PlaceWorld w(swf);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(runToStop(w.movie), SwfContent::kAborted);
  EXPECT_TRUE(w.movie.placed.empty());
}

TEST(PlaceObject, SecondVersionFieldsAndMoves) {
  SwfBuilder swf(10, false);
  swf.tags.defineShape(1, square(), 1);
  swf.tags.placeObject2({.depth = 2,
                         .characterId = 1,
                         .matrix = swf::Matrix{.hasScale = true, .scaleX = 0x20000, .scaleY = 0x8000},
                         .colorTransform = swf::ColorTransform{.hasMult = true, .mult = {256, 128, 64, 32}},
                         .ratio = 7,
                         .name = "ball",
                         .clipDepth = 9});
  swf.tags.placeObject2({.move = true, .depth = 2, .matrix = swf::Matrix::translate(5, 6)});
  swf.tags.placeObject2({.depth = 3, .characterId = 42});  // no such character
  PlaceWorld w(swf);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(runToStop(w.movie), SwfContent::kStreamEnded);
  ASSERT_EQ(w.movie.placed.size(), 2u);
  const Placed& a = w.movie.placed[0];
  EXPECT_FALSE(a.move);
  // 0x02 character, 0x04 matrix, 0x08 colour transform, 0x10 ratio, 0x20 name and 0x40 clip depth
  // add up to 0x7E. The move bit 0x01 and the clip actions bit 0x80 are clear.
  EXPECT_EQ(a.copy.placeFlags, 0x7Eu);
  EXPECT_EQ(a.copy.matrix.a, 0x20000);
  EXPECT_EQ(a.copy.matrix.d, 0x8000);
  EXPECT_EQ(a.copy.colorTransform.alphaMultiplier, 32);
  EXPECT_EQ(a.copy.ratio, 7);
  EXPECT_EQ(a.name, "ball");
  EXPECT_EQ(a.copy.clipDepth, 9);
  // PlaceObject2 has no field for blend mode or visibility, so this and the next check pin the
  // defaults.
  EXPECT_EQ(a.copy.blendMode, 1);
  EXPECT_EQ(a.copy.visible, 1);
  EXPECT_EQ(a.copy.clipActionsVersion, 10);
  // A move keeps the child's character.
  const Placed& b = w.movie.placed[1];
  EXPECT_TRUE(b.move);
  EXPECT_FALSE(b.hasCharacter);
  EXPECT_EQ(b.copy.matrix.tx, 5);
}

TEST(PlaceObject, ThirdVersionClassNamesImagesAndBackgrounds) {
  SwfBuilder swf;
  swf.tags.defineShape(1, square(), 1);
  swf.tags.defineBitsLossless(2, 1, 1, {0xFF00FF}, false);
  swf.tags.placeObject2({.version = 3, .depth = 1, .className = "Ball"});
  swf.tags.placeObject2({.version = 3, .depth = 2, .characterId = 2, .hasImage = true});
  swf.tags.placeObject2({.version = 3, .depth = 3, .characterId = 1, .hasImage = true});  // not a bitmap
  swf.tags.placeObject2({.version = 3, .depth = 4, .characterId = 1, .blendMode = 3, .bitmapCache = 1,
                         .visible = 0, .backgroundColor = swf::Rgba{1, 2, 3, 4}});
  PlaceWorld w(swf);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(runToStop(w.movie), SwfContent::kStreamEnded);
  EXPECT_EQ(w.movie.classLookups, std::vector<std::string>{"Ball"});
  ASSERT_EQ(w.movie.placed.size(), 2u);  // the unbound class and the shape image place nothing
  const Placed& image = w.movie.placed[0];
  EXPECT_EQ(image.copy.depth, 2);
  EXPECT_EQ(image.kind, CharacterKind::BitmapData);
  // The placed character is not the defined bitmap: it has an id of its own, not 2, and leads back
  // to character 2 through its source.
  EXPECT_EQ(image.id, 0xFFF4);
  EXPECT_EQ(image.imageBitmap, w.movie.findCharacter(2));
  const Placed& styled = w.movie.placed[1];
  EXPECT_EQ(styled.copy.blendMode, 3);
  EXPECT_EQ(styled.copy.cacheAsBitmap, 1);
  EXPECT_EQ(styled.copy.visible, 0);
  // The tag stores red, green, blue, alpha; the record packs alpha into the top byte, so 1, 2, 3,
  // 4 becomes 0x04010203.
  EXPECT_EQ(styled.copy.background, 0x04010203u);

  // A class bound to a character places it.
  SwfBuilder again;
  again.tags.defineShape(1, square(), 1);
  again.tags.placeObject2({.version = 3, .depth = 1, .className = "Ball"});
  PlaceWorld bound(again);
  ASSERT_TRUE(bound.ok);
  // Steps over FileAttributes and DefineShape. Character 1 must exist before it can be bound, and
  // the binding must be in place before the placement tag is read.
  ASSERT_EQ(bound.movie.processNextTag(), SwfContent::kHandled);
  ASSERT_EQ(bound.movie.processNextTag(), SwfContent::kHandled);
  bound.movie.boundClass = bound.movie.findCharacter(1);
  EXPECT_EQ(runToStop(bound.movie), SwfContent::kStreamEnded);
  ASSERT_EQ(bound.movie.placed.size(), 1u);
  EXPECT_EQ(bound.movie.placed[0].className, "Ball");
  EXPECT_EQ(bound.movie.placed[0].id, 1);
}

TEST(PlaceObject, BackgroundCutShortAbortsAndPlacesNothing) {
  SwfBuilder swf;
  swf.tags.defineShape(1, square(), 1);
  swf::ByteWriter w;
  w.u8(0x02);  // HasCharacter
  w.u8(0x40);  // HasOpaqueBackground
  w.u16(1);
  w.u16(1);
  w.u8(1);
  w.u8(2);
  w.u8(3);  // three of the four colour bytes
  swf.tags.tag(70, w.data());
  PlaceWorld world(swf);
  ASSERT_TRUE(world.ok);
  EXPECT_EQ(runToStop(world.movie), SwfContent::kAborted);
  EXPECT_TRUE(world.movie.placed.empty());
}

TEST(PlaceObject, FilterListsAreSteppedOver) {
  SwfBuilder swf;
  swf.tags.defineShape(1, square(), 1);
  swf::ByteWriter w;
  w.u8(0x02);         // HasCharacter
  // The blend mode follows the filter list, so it reads back as 5 only if every filter was skipped
  // by its exact length.
  w.u8(0x01 | 0x02);  // HasFilterList, HasBlendMode
  w.u16(1);
  w.u16(1);
  const uint8_t types[] = {0, 1, 2, 3, 4, 5, 6, 7};
  w.u8(sizeof types);
  for (uint8_t t : types) {
    w.u8(t);
    size_t n = 0;
    switch (t) {
      case 0: n = 23; break;
      case 1: n = 9; break;
      case 2: n = 15; break;
      case 3: n = 27; break;
      case 4:
      case 7:
        w.u8(2);  // colours
        // Each gradient colour takes four RGBA bytes and one ratio byte, so two colours give 10,
        // plus 19 fixed bytes: 29 after the count.
        n = 2 * 5 + 19;
        break;
      case 5:
        w.u8(3);
        w.u8(2);
        // A 3 by 2 convolution: 8 bytes of divisor and bias, six 4-byte floats, then 5 for the
        // default colour and flags, 37 in all.
        n = 8 + 4 * 3 * 2 + 5;
        break;
      case 6: n = 80; break;
    }
    // The filler differs from the blend mode below, so a skip that ends too early reads 0xEE
    // instead of 5.
    for (size_t i = 0; i < n; ++i) w.u8(0xEE);
  }
  w.u8(5);  // blend mode
  swf.tags.tag(70, w.data());
  // A filter of unknown type is an error.
  swf::ByteWriter bad;
  bad.u8(0x02);
  bad.u8(0x01);
  bad.u16(2);
  bad.u16(1);
  bad.u8(1);
  bad.u8(9);
  swf.tags.tag(70, bad.data());
  PlaceWorld world(swf);
  ASSERT_TRUE(world.ok);
  EXPECT_EQ(runToStop(world.movie), SwfContent::kAborted);
  // The abort comes from the second tag; the placement made by the first one stays.
  ASSERT_EQ(world.movie.placed.size(), 1u);
  EXPECT_EQ(world.movie.placed[0].copy.blendMode, 5);
}

TEST(PlaceObject, ClipActionsOfLegacyContentAndPlaceObject4Data) {
  SwfBuilder legacy(8, false);
  legacy.tags.defineShape(1, square(), 1);
  swf::ByteWriter w;
  w.u8(0x80 | 0x02);
  w.u16(1);
  w.u16(1);
  w.u32(0xAABBCCDD);  // the clip actions, up to the tag's end
  legacy.tags.tag(26, w.data());
  PlaceWorld old(legacy);
  ASSERT_TRUE(old.ok);
  EXPECT_EQ(runToStop(old.movie), SwfContent::kStreamEnded);
  ASSERT_EQ(old.movie.placed.size(), 1u);
  EXPECT_EQ(old.movie.placed[0].copy.clipActionsLength, 4);
  ASSERT_NE(old.movie.placed[0].copy.clipActions, nullptr);
  // The value was written little-endian, so its lowest byte comes first; this shows that the
  // pointer starts right after the character id.
  EXPECT_EQ(old.movie.placed[0].copy.clipActions[0], 0xDD);
  EXPECT_EQ(old.movie.placed[0].copy.clipActionsVersion, 8);

  SwfBuilder modern;
  modern.tags.defineShape(1, square(), 1);
  modern.tags.tag(26, w.data());  // ActionScript 3 ignores clip actions
  swf::ByteWriter p4;
  p4.u8(0x02);
  p4.u8(0x00);
  p4.u16(2);
  p4.u16(1);
  p4.u8(0x0A);  // trailing data, one value
  p4.u8(0x01);
  modern.tags.tag(94, p4.data());
  PlaceWorld now(modern);
  ASSERT_TRUE(now.ok);
  EXPECT_EQ(runToStop(now.movie), SwfContent::kStreamEnded);
  ASSERT_EQ(now.movie.placed.size(), 2u);
  EXPECT_EQ(now.movie.placed[0].copy.clipActions, nullptr);
  EXPECT_EQ(now.movie.placed[1].copy.depth, 2);
}

TEST(PlaceObject, ImagePlacementAndTabIndices) {
  SwfBuilder swf;
  swf.tags.defineBitsLossless(2, 1, 1, {0xFF00FF}, false);
  swf::ByteWriter w;
  w.u16(2);
  w.u16(7);
  swf::writeRect(w, swf::Rect{0, 400, 0, 200});
  swf.tags.tag(85, w.data());
  swf::ByteWriter notBitmap;
  // No character 99 is defined, so this tag places nothing, yet the stream goes on to the tab
  // index.
  notBitmap.u16(99);
  notBitmap.u16(8);
  swf::writeRect(notBitmap, swf::Rect{});
  swf.tags.tag(85, notBitmap.data());
  // Two little-endian 16-bit values: depth 7, then tab index 3.
  swf.tags.tag(66, {7, 0, 3, 0});
  swf.tags.showFrame();
  PlaceWorld world(swf);
  ASSERT_TRUE(world.ok);
  EXPECT_EQ(runToStop(world.movie), SwfContent::kStreamEnded);
  ASSERT_EQ(world.movie.placed.size(), 1u);
  EXPECT_EQ(world.movie.placed[0].kind, CharacterKind::BitmapData);
  EXPECT_EQ(world.movie.placed[0].copy.depth, 7);
  // The bounds come from the rectangle in the tag, not from the 1 by 1 bitmap.
  EXPECT_EQ(world.movie.placed[0].characterBounds, (SRECT{0, 400, 0, 200}));
  EXPECT_EQ(world.movie.tabs, (std::vector<std::pair<int32_t, int32_t>>{{7, 3}}));
}

}  // namespace
}  // namespace qz
