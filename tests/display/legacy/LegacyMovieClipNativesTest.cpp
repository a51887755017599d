// The movie-clip methods of class 900 that act on the clip's own timeline
// and node, through the dispatcher: depths and the depth queries, play,
// stop and frame moves, removal of script-depth clips only, the SWF
// version, tab index and blend mode names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/api/BitmapNode.h"
#include "display/api/NodeEffects.h"
#include "render/vector/VectorCommandList.h"
#include "render/filters/BlurFilter.h"
#include "player/legacy/LegacyClipActions.h"

#include "player/Player.h"
#include "player/legacy/LegacyArrayClass.h"

#include "LegacyDisplayRig.h"

namespace qz::legacytest {
namespace {

constexpr int32_t kClip = LegacyDisplayClass::kMovieClip;

// "reel": three frames, the last labelled "end", at depth 3; "holder": a
// clip with "low" at timeline depth 3 and "kid" at script depth 5.
void clipLibrary(test::SwfBuilder& swf) {
  swf::TagStream reel;
  reel.showFrame();
  reel.showFrame();
  reel.frameLabel("end");
  reel.showFrame();
  swf.tags.defineSprite(5, 3, reel);
  swf::TagStream one;
  one.showFrame();
  swf.tags.defineSprite(6, 1, one);
  swf::TagStream holder;
  holder.placeObject2({.depth = 3, .characterId = 6, .name = "low"});
  holder.placeObject2({.depth = 16384 + 5, .characterId = 6, .name = "kid"});
  holder.showFrame();
  swf.tags.defineSprite(7, 1, holder);
  swf.tags.placeObject2({.depth = 3, .characterId = 5, .name = "reel"});
  swf.tags.placeObject2({.depth = 4, .characterId = 7, .name = "holder"});
}

LegacyObject* childOf(LegacyDisplayRig& r, LegacyObject* parent, const char* name) {
  LegacyValue v = legacy::kLegacyUndefined;
  if (!r.rt->getMemberByCString(parent, name, &v)) return nullptr;
  return r.rt->objectOfValue(v);
}

TEST(LegacyMovieClipNativesTest, DepthsAndTheDepthQueries) {
  LegacyDisplayRig r(8, clipLibrary);
  LegacyObject* holder = r.clip("holder");
  ASSERT_NE(holder, nullptr);
  LegacyObject* kid = childOf(r, holder, "kid");
  LegacyObject* low = childOf(r, holder, "low");
  ASSERT_TRUE(kid && low);
  const LegacyValue h = r.rt->valueOf(holder);
  EXPECT_EQ(r.number(r.call(kClip, 10, h)), 4 - 16384);
  EXPECT_EQ(r.number(r.call(kClip, 10, r.rt->valueOf(kid))), 5);
  EXPECT_EQ(r.number(r.call(kClip, 22, h)), 6);
  // An empty clip's next highest depth is 0.
  EXPECT_EQ(r.number(r.call(kClip, 22, r.rt->valueOf(kid))), 0);
  EXPECT_EQ(r.rt->objectOfValue(r.call(kClip, 23, h, {r.num(5)})), kid);
  EXPECT_EQ(r.rt->objectOfValue(r.call(kClip, 23, h, {r.str("5")})), kid);
  EXPECT_EQ(r.call(kClip, 23, h, {r.num(6)}), legacy::kLegacyUndefined);
  EXPECT_EQ(r.call(kClip, 23, h, {r.num(2130690045)}), legacy::kLegacyUndefined);
  // Removal: a clip the timeline placed (below depth 16384) stays.
  r.call(kClip, 19, r.rt->valueOf(low));
  EXPECT_NE(childOf(r, holder, "low"), nullptr);
  r.call(kClip, 19, r.rt->valueOf(kid));
  EXPECT_EQ(childOf(r, holder, "kid"), nullptr);
  // Only the timeline's child is left: the next depth is 0, not 1 + 3 - 16384,
  // a depth among the timeline's own.
  EXPECT_EQ(r.number(r.call(kClip, 22, h)), 0);
}

TEST(LegacyMovieClipNativesTest, TimelineControlVersionTabIndexAndBlendMode) {
  LegacyDisplayRig r(8, clipLibrary);
  LegacyObject* reel = r.clip("reel");
  ASSERT_NE(reel, nullptr);
  const LegacyValue v = r.rt->valueOf(reel);
  SwfContent* t = reel->movie();
  auto frame = [&] { return t->currentFrame(); };
  r.call(kClip, 17, v, {r.str("end")});
  EXPECT_EQ(frame(), 2);
  EXPECT_FALSE(t->flags() & SwfContent::kPlaying);
  r.call(kClip, 15, v);
  EXPECT_EQ(frame(), 1);
  r.call(kClip, 14, v);
  EXPECT_EQ(frame(), 2);
  r.call(kClip, 17, v, {r.num(1)});
  EXPECT_EQ(frame(), 0);
  r.call(kClip, 16, v, {r.num(2)});
  EXPECT_EQ(frame(), 1);
  EXPECT_TRUE(t->flags() & SwfContent::kPlaying);
  r.call(kClip, 13, v);
  EXPECT_FALSE(t->flags() & SwfContent::kPlaying);
  r.call(kClip, 12, v);
  EXPECT_TRUE(t->flags() & SwfContent::kPlaying);
  EXPECT_EQ(r.number(r.call(kClip, 24, v)), 8);
  // Tab index: undefined while unset; null unsets it again.
  EXPECT_EQ(r.call(kClip, 200, v), legacy::kLegacyUndefined);
  r.call(kClip, 201, v, {r.num(7)});
  EXPECT_EQ(r.number(r.call(kClip, 200, v)), 7);
  r.call(kClip, 201, v, {legacy::kLegacyNull});
  EXPECT_EQ(r.call(kClip, 200, v), legacy::kLegacyUndefined);
  // Blend modes by name (exact case) or number 1 to 15; others change nothing.
  struct Row {
    LegacyValue set;
    const char* name;
  };
  const std::vector<Row> rows = {{r.str("multiply"), "multiply"}, {r.str("Multiply"), "multiply"},
                                 {r.num(14), "hardlight"},        {r.num(16), "hardlight"},
                                 {r.num(0), "hardlight"},         {legacy::kLegacyNull, "normal"},
                                 {r.str("layer"), "layer"},       {legacy::kLegacyUndefined, "normal"}};
  for (const Row& row : rows) {
    r.call(kClip, 501, v, {row.set});
    EXPECT_EQ(r.text(r.call(kClip, 500, v)), row.name) << r.text(row.set);
  }
  // A receiver that is no clip: nothing.
  EXPECT_EQ(r.call(kClip, 10, r.object({})), legacy::kLegacyUndefined);
}

// The indices that run the clip operations the dispatchers share: made
// empty and attached clips, depth swaps, point conversion, bounds and hit
// tests, each reached through its number.
TEST(LegacyMovieClipNativesTest, TheSharedClipOperationsByIndex) {
  LegacyDisplayRig r(8, [](test::SwfBuilder& swf) {
    clipLibrary(swf);
    swf.tags.exportAssets({{6, "one"}});
  });
  const LegacyValue other = r.rt->valueOf(r.clip("other"));
  // createEmptyMovieClip (901/0) and attachMovie (900/0).
  const LegacyValue made = r.call(LegacyDisplayClass::kDrawing, 0, other, {r.str("made"), r.num(5)});
  LegacyObject* madeObject = r.rt->objectOfValue(made);
  ASSERT_NE(madeObject, nullptr);
  EXPECT_EQ(childOf(r, r.clip("other"), "made"), madeObject);
  EXPECT_EQ(r.number(r.call(kClip, 10, made)), 5);
  const LegacyValue attached = r.call(kClip, 0, other, {r.str("one"), r.str("copy"), r.num(9)});
  ASSERT_NE(r.rt->objectOfValue(attached), nullptr);
  EXPECT_EQ(r.number(r.call(kClip, 22, other)), 10);
  // swapDepths (900/1) with a depth, then with the other clip by name.
  r.call(kClip, 1, made, {r.num(12)});
  EXPECT_EQ(r.number(r.call(kClip, 10, made)), 12);
  r.call(kClip, 1, made, {r.str("other.copy")});  // a path from the calling movie, the root
  EXPECT_EQ(r.number(r.call(kClip, 10, made)), 9);
  EXPECT_EQ(r.number(r.call(kClip, 10, attached)), 12);
  // localToGlobal (900/2) and globalToLocal (900/3): "other" sits at (30, 20).
  LegacyValue point = r.object({{"x", r.num(1)}, {"y", r.num(2)}});
  r.call(kClip, 2, other, {point});
  LegacyValue x = legacy::kLegacyUndefined;
  ASSERT_TRUE(r.rt->getMemberByCString(legacy::legacyObjectOf(point), "x", &x));
  EXPECT_EQ(r.number(x), 31);
  r.call(kClip, 3, other, {point});
  ASSERT_TRUE(r.rt->getMemberByCString(legacy::legacyObjectOf(point), "x", &x));
  EXPECT_EQ(r.number(x), 1);
  // getBounds (900/5) of a drawn box, in the clip's space and the root's.
  r.call(LegacyDisplayClass::kDrawing, 1, other, {r.num(0xFF)});
  r.call(LegacyDisplayClass::kDrawing, 3, other, {r.num(0), r.num(0)});
  for (auto [px, py] : std::vector<std::pair<double, double>>{{10, 0}, {10, 8}, {0, 8}, {0, 0}})
    r.call(LegacyDisplayClass::kDrawing, 4, other, {r.num(px), r.num(py)});
  auto member = [&](LegacyValue o, const char* name) {
    LegacyValue v = legacy::kLegacyUndefined;
    EXPECT_TRUE(r.rt->getMemberByCString(legacy::legacyObjectOf(o), name, &v)) << name;
    return r.number(v);
  };
  LegacyValue own = r.call(kClip, 5, other);
  EXPECT_EQ(member(own, "xMax"), 10);
  LegacyValue inRoot = r.call(kClip, 5, other, {r.str("_root")});
  EXPECT_EQ(member(inRoot, "xMin"), 30);
  EXPECT_EQ(member(inRoot, "yMax"), 28);
  // hitTest (900/4): a point of the root's space against the clip's bounds.
  EXPECT_EQ(r.call(kClip, 4, other, {r.num(35), r.num(25)}), legacy::kLegacyTrue);
  EXPECT_EQ(r.call(kClip, 4, other, {r.num(5), r.num(5)}), legacy::kLegacyFalse);
}

// A clip made by script under a blending clip blends as its parent does,
// both the empty clip and the attached one; under a normal parent it stays normal.
TEST(LegacyMovieClipNativesTest, AClipMadeByScriptTakesItsParentsBlendMode) {
  LegacyDisplayRig r(8, [](test::SwfBuilder& swf) {
    clipLibrary(swf);
    swf.tags.exportAssets({{6, "one"}});
  });
  const LegacyValue other = r.rt->valueOf(r.clip("other"));
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  r.call(kClip, 501, other, {r.str("multiply")});
  ASSERT_EQ(r.text(r.call(kClip, 500, other)), "multiply");
  const LegacyValue made = r.call(LegacyDisplayClass::kDrawing, 0, other, {r.str("made"), r.num(5)});
  const LegacyValue attached = r.call(kClip, 0, other, {r.str("one"), r.str("copy"), r.num(9)});
  const LegacyValue plain = r.call(LegacyDisplayClass::kDrawing, 0, pad, {r.str("plain"), r.num(5)});
  ASSERT_NE(r.rt->objectOfValue(made), nullptr);
  ASSERT_NE(r.rt->objectOfValue(attached), nullptr);
  ASSERT_NE(r.rt->objectOfValue(plain), nullptr);
  EXPECT_EQ(r.text(r.call(kClip, 500, made)), "multiply");
  EXPECT_EQ(r.text(r.call(kClip, 500, attached)), "multiply");
  EXPECT_EQ(r.text(r.call(kClip, 500, plain)), "normal");
}

// While an Array sort called from a movie's script runs, the movie carries
// the in-sort mark: the compare function sees it, and it is gone after.
TEST(LegacyMovieClipNativesTest, AnArraySortMarksItsCallingMovie) {
  LegacyDisplayRig r(8);
  legacy::ensureLegacyArrayNatives();
  static SwfContent* sortingMovie;
  static int seen, compares;
  sortingMovie = r.root();
  seen = compares = 0;
  LegacyObject* compare = r.rt->newObject();
  r.keep.emplace_back(compare);
  compare->setNativeFunction([](legacy::LegacyNativeCall* c) {
    ++compares;
    if (sortingMovie->flags() & SwfContent::kInSort) ++seen;
    c->result = c->runtime->number(c->runtime->toNumber(c->args[0]) - c->runtime->toNumber(c->args[1]));
  });
  LegacyValue a = r.numbers({3, 1, 2});
  EXPECT_EQ((r.root()->flags() & SwfContent::kInSort), 0);
  r.call(legacy::kLegacyArrayClassId, 10, a, {r.rt->fromObject(compare)});
  EXPECT_GT(compares, 0);
  EXPECT_EQ(seen, compares);
  EXPECT_EQ((r.root()->flags() & SwfContent::kInSort), 0);
  EXPECT_EQ(r.text(r.call(legacy::kLegacyArrayClassId, 7, a, {r.str(",")})), "1,2,3");
  // sortOn marks it too; a sort with no calling movie marks nothing.
  LegacyValue rows = r.array({r.object({{"k", r.num(2)}}), r.object({{"k", r.num(1)}})});
  seen = compares = 0;
  r.call(legacy::kLegacyArrayClassId, 12, rows, {r.str("k"), r.num(16)});
  EXPECT_EQ((r.root()->flags() & SwfContent::kInSort), 0);
  legacy::LegacyNativeCall c;
  c.runtime = r.rt;
  c.thisValue = a;
  c.index = 10;
  LegacyValue args[1] = {r.rt->fromObject(compare)};
  c.args = args;
  c.argc = 1;
  seen = compares = 0;
  legacy::legacyNativeDispatcher(legacy::kLegacyArrayClassId)(&c);
  EXPECT_GT(compares, 0);
  EXPECT_EQ(seen, 0);
}

// The bytes of DefineSprite `id` after its id and frame count, walking the
// uncompressed file's tags; -1 when there is none.
double spriteBodyLength(const std::vector<uint8_t>& swf, uint16_t id) {
  size_t at = 8 + (size_t(((swf[8] >> 3) * 4 + 5 + 7) / 8)) + 4;
  while (at + 2 <= swf.size()) {
    const uint16_t word = uint16_t(swf[at] | swf[at + 1] << 8);
    at += 2;
    size_t length = word & 0x3F;
    if (length == 0x3F) {
      length = size_t(swf[at]) | size_t(swf[at + 1]) << 8 | size_t(swf[at + 2]) << 16 | size_t(swf[at + 3]) << 24;
      at += 4;
    }
    if ((word >> 6) == 39 && uint16_t(swf[at] | swf[at + 1] << 8) == id) return double(length) - 4;
    if ((word >> 6) == 0) break;
    at += length;
  }
  return -1;
}

// getBytesLoaded (900/6) and getBytesTotal (900/7): the file's bytes for
// the root, the sprite definition's for an inner clip; while the movie
// arrives, the bytes so far and the header's total for both.
TEST(LegacyMovieClipNativesTest, BytesLoadedAndTotal) {
  LegacyDisplayRig r(8);
  const LegacyValue root = r.rt->valueOf(r.rootObject());
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  const double size = double(r.image.size());
  // The header's length field says the same as the file's size.
  ASSERT_EQ(double(uint32_t(r.image[4]) | uint32_t(r.image[5]) << 8 | uint32_t(r.image[6]) << 16 |
                   uint32_t(r.image[7]) << 24),
            size);
  EXPECT_EQ(r.number(r.call(kClip, 6, root)), size);
  EXPECT_EQ(r.number(r.call(kClip, 7, root)), size);
  // The sprite's definition after its id and frame count, read from the file's tags.
  const double sprite = spriteBodyLength(r.image, 2);
  ASSERT_GE(sprite, 2);
  EXPECT_EQ(r.number(r.call(kClip, 6, pad)), sprite);
  EXPECT_EQ(r.number(r.call(kClip, 7, pad)), sprite);
  r.root()->setDataLength(40);
  for (LegacyValue clip : {root, pad}) {
    EXPECT_EQ(r.number(r.call(kClip, 6, clip)), 40);
    EXPECT_EQ(r.number(r.call(kClip, 7, clip)), size);
  }
  // A stream that ended early is the whole movie.
  r.root()->endStreamAtData();
  EXPECT_EQ(r.number(r.call(kClip, 6, root)), 40);
  EXPECT_EQ(r.number(r.call(kClip, 7, root)), 40);
  EXPECT_EQ(r.number(r.call(kClip, 7, pad)), sprite);
}

// attachAudio (900/8): an object argument goes to the floor that owns
// streams and microphones as the clip's source, any other value detaches.
TEST(LegacyMovieClipNativesTest, AttachAudioHandsTheSourceOn) {
  LegacyDisplayRig r(8);
  struct Seen {
    int calls = 0;
    SwfContent* clip = nullptr;
    LegacyObject* source = nullptr;
    bool newer = false;
  };
  static Seen seen;
  seen = {};
  // Without the floor installed nothing happens.
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  LegacyValue stream = r.object({});
  EXPECT_EQ(r.call(kClip, 8, pad, {stream}), legacy::kLegacyUndefined);
  setLegacyClipAudioHook([](legacy::LegacyRuntime&, SwfContent* clip, LegacyObject* source, bool newer) {
    ++seen.calls;
    seen.clip = clip;
    seen.source = source;
    seen.newer = newer;
  });
  r.call(kClip, 8, pad, {stream});
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.clip, r.clip("pad")->movie());
  EXPECT_EQ(seen.source, legacy::legacyObjectOf(stream));
  EXPECT_TRUE(seen.newer);
  r.call(kClip, 8, pad, {r.str("none")});
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.source, nullptr);
  setLegacyClipAudioHook(nullptr);
}

// attachBitmap (900/25): the bitmap shows at its depth under the clip, and
// what is drawn into it afterwards shows in the next frame.
TEST(LegacyMovieClipNativesTest, AnAttachedBitmapShowsItsPixels) {
  LegacyDisplayRig r;
  const LegacyValue other = r.rt->valueOf(r.clip("other"));
  LegacyValue bmp = r.make(LegacyDisplayClass::kBitmapData, {r.num(20), r.num(10), legacy::kLegacyFalse, r.num(0xFF2060C0)});
  r.call(kClip, 25, other, {bmp, r.num(3), r.str("never"), legacy::kLegacyFalse});
  DisplayNode* child = nullptr;
  for (DisplayNode* c = r.node("other")->firstChild(); c; c = c->nextSibling())
    if (c->depth() == 16384 + 3) child = c;
  ASSERT_NE(child, nullptr);
  const BitmapNodeSource* source = bitmapNodeSource(child);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->pixelSnapping, BitmapNodeSource::kSnapNever);
  r.frame();
  auto at = [&](int32_t x, int32_t y) { return r.pixels[size_t(y) * kRigW + x]; };
  EXPECT_EQ(at(35, 25), 0xFF2060C0u);  // "other" sits at (30, 20)
  EXPECT_EQ(at(55, 25), 0xFFF0F0E0u);  // past its 20 pixels: the background
  r.call(LegacyDisplayClass::kBitmapData, 3, bmp,
         {r.object({{"x", r.num(0)}, {"y", r.num(0)}, {"width", r.num(10)}, {"height", r.num(10)}}), r.num(0xFFE04020)});
  r.frame();
  EXPECT_EQ(at(35, 25), 0xFFE04020u);
  EXPECT_EQ(at(45, 25), 0xFF2060C0u);
  // A depth below -16384, or no bitmap: nothing.
  r.call(kClip, 25, other, {bmp, r.num(-16385)});
  r.call(kClip, 25, other, {r.object({}), r.num(4)});
  int32_t children = 0;
  for (DisplayNode* c = r.node("other")->firstChild(); c; c = c->nextSibling()) ++children;
  EXPECT_EQ(children, 1);
}

// duplicateMovieClip (900/18): a clip of the same character at a script
// depth beside the original, with its placement, drawing and the init
// object's members; the original stays.
TEST(LegacyMovieClipNativesTest, ADuplicateKeepsThePlacementAndTheDrawing) {
  LegacyDisplayRig r(8, clipLibrary);
  const LegacyValue other = r.rt->valueOf(r.clip("other"));
  r.call(LegacyDisplayClass::kDrawing, 1, other, {r.num(0xFF)});
  r.call(LegacyDisplayClass::kDrawing, 3, other, {r.num(0), r.num(0)});
  r.call(LegacyDisplayClass::kDrawing, 4, other, {r.num(10), r.num(10)});
  const LegacyValue copy =
      r.call(kClip, 18, other, {r.str("twin"), r.num(7), r.object({{"score", r.num(42)}, {"_y", r.num(33)}})});
  LegacyObject* twin = r.rt->objectOfValue(copy);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(r.clip("twin"), twin);
  EXPECT_NE(r.clip("other"), nullptr);
  DisplayNode* node = LegacyClipDisplay::nodeOf(twin->movie());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->depth(), 16384 + 7);
  EXPECT_EQ(node->matrix().tx, 600);
  EXPECT_EQ(node->matrix().ty, 660);  // "_y" through its setter
  ASSERT_NE(node->graphicsIfAny(), nullptr);
  EXPECT_EQ(node->graphicsIfAny()->commandCount(), r.node("other")->graphicsIfAny()->commandCount());
  LegacyValue score = legacy::kLegacyUndefined;
  ASSERT_TRUE(r.rt->getMemberByCString(twin, "score", &score));
  EXPECT_EQ(r.number(score), 42);
  // Removal takes the duplicate (a script depth) but leaves the original.
  r.call(kClip, 19, copy);
  EXPECT_EQ(r.clip("twin"), nullptr);
  EXPECT_NE(r.clip("other"), nullptr);
}

// A duplicate is placed with what the original was: its clip depth, its
// clip actions (a clip event reaches the duplicate's), its scaling grid and
// its cache and filter settings; a SWF 8 duplicate keeps the normal blend
// mode, a SWF 9 one the original's.
TEST(LegacyMovieClipNativesTest, ADuplicateTakesClipActionsDepthGridAndEffects) {
  // enterFrame (0x2) actions: Stop, then the end of the actions.
  static const uint8_t kActions[] = {0, 0, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 2, 0, 0, 0, 0x07, 0x00, 0, 0, 0, 0};
  for (uint8_t version : {8, 9}) {
    LegacyDisplayRig r(version, clipLibrary);
    const LegacyValue other = r.rt->valueOf(r.clip("other"));
    SwfContent* otherClip = r.clip("other")->movie();
    DisplayNode* original = r.node("other");
    r.link.attachClipActions(otherClip, kActions, int32_t(sizeof kActions), 4000, version);
    original->setClipDepth(9);
    original->setScale9Grid(SRECT{20, 200, 40, 400});
    original->setBlendMode(3);
    NodeEffects& effects = writableNodeEffects(original);
    effects.flags |= NodeEffects::kCacheAsBitmap | NodeEffects::kFilters;
    effects.filters.append(std::make_unique<filters::BlurFilterRecord>());
    const LegacyValue copy = r.call(kClip, 18, other, {r.str("twin"), r.num(3)});
    LegacyObject* twin = r.rt->objectOfValue(copy);
    ASSERT_NE(twin, nullptr) << int(version);
    DisplayNode* node = LegacyClipDisplay::nodeOf(twin->movie());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->instance().clipDepth, 9);
    const SRECT grid = node->instance().scale9Grid;
    EXPECT_EQ(grid.xmin, 20);
    EXPECT_EQ(grid.ymax, 400);
    const NodeEffects* made = nodeEffects(node);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->flags & NodeEffects::kCacheAsBitmap);
    EXPECT_TRUE(made->flags & NodeEffects::kFilters);
    ASSERT_EQ(made->filters.count(), 1);
    EXPECT_EQ(made->filters.first()->filterKind(), effects.filters.first()->filterKind());
    EXPECT_EQ(node->instance().blendMode, version >= 9 ? 3 : 1);
    legacy::ClipActionList* actions = r.rt->clipActionsOf(twin->movie());
    ASSERT_NE(actions, nullptr) << "the duplicate has the clip actions";
    EXPECT_EQ(actions->allEvents(), 0x2u);
    EXPECT_TRUE(actions->queueActions(0x2));
    EXPECT_FALSE(actions->queueActions(0x1)) << "load has none";
  }
}

// startDrag (900/20) with a constraint whose corners come in either order,
// and stopDrag (900/21).
TEST(LegacyMovieClipNativesTest, DragsGoThroughThePlayer) {
  LegacyDisplayRig r;
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  r.call(kClip, 20, pad, {legacy::kLegacyTrue, r.num(50), r.str("40"), r.num(10), r.num(5)});
  const DragRecord& drag = r.world.player().dragState();
  EXPECT_EQ(drag.node, r.node("pad"));
  EXPECT_TRUE(drag.lockCenter);
  ASSERT_TRUE(drag.bounds.isSet());
  EXPECT_EQ(drag.bounds.xmin, 200);  // twips
  EXPECT_EQ(drag.bounds.ymin, 100);
  EXPECT_EQ(drag.bounds.xmax, 1000);
  EXPECT_EQ(drag.bounds.ymax, 800);
  r.call(kClip, 21, pad);
  EXPECT_EQ(r.world.player().dragState().node, nullptr);
  // Without a rectangle the drag is free.
  r.call(kClip, 20, r.rt->valueOf(r.clip("other")), {});
  EXPECT_FALSE(r.world.player().dragState().bounds.isSet());
  EXPECT_FALSE(r.world.player().dragState().lockCenter);
}

TEST(LegacyMovieClipNativesTest, DisplayEffectsAndFilters) {
  LegacyDisplayRig r;
  r.installGeometryClasses();
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  DisplayNode* node = r.node("pad");
  auto effects = [&] { return nodeEffects(node); };
  // Cache as bitmap.
  EXPECT_EQ(r.call(kClip, 401, pad), legacy::kLegacyFalse);
  r.call(kClip, 402, pad, {r.num(1)});
  EXPECT_EQ(r.call(kClip, 401, pad), legacy::kLegacyTrue);
  // The opaque background: a number turns it on, anything else off.
  EXPECT_EQ(r.call(kClip, 403, pad), legacy::kLegacyUndefined);
  r.call(kClip, 404, pad, {r.num(0x123456)});
  EXPECT_EQ(r.number(r.call(kClip, 403, pad)), double(0x123456));
  r.call(kClip, 404, pad, {r.str("0x123456")});
  EXPECT_EQ(r.call(kClip, 403, pad), legacy::kLegacyUndefined);
  // The scroll rectangle, in pixels; a member that is an object is refused
  // and leaves the previous rectangle.
  std::vector<std::string> warnings;
  r.rt->warningSink = [&](const std::string& w) { warnings.push_back(w); };
  r.call(kClip, 406, pad, {r.object({{"x", r.num(2)}, {"y", r.num(3)}, {"width", r.num(40)}, {"height", r.num(30)}})});
  ASSERT_NE(effects(), nullptr);
  EXPECT_EQ(effects()->scrollWidth, 800);
  r.call(kClip, 406, pad, {r.object({{"x", r.num(5)}, {"y", r.num(5)}, {"width", r.object({})}, {"height", r.num(5)}})});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "SafeToRect(): 'width' must be numeric. Object.valueOf() is not supported.\n");
  LegacyValue rect = r.call(kClip, 405, pad);
  LegacyValue x = legacy::kLegacyUndefined;
  ASSERT_TRUE(r.rt->getMemberByCString(legacy::legacyObjectOf(rect), "x", &x));
  EXPECT_EQ(r.number(x), 2);
  r.call(kClip, 406, pad, {});
  EXPECT_EQ(r.call(kClip, 405, pad), legacy::kLegacyUndefined);

  // Filters: the filter objects of a list are copied (what is no filter is
  // left out); reading gives new objects of the class where content has one.
  LegacyValue blur = r.make(LegacyDisplayClass::kBlurFilter, {r.num(7), r.num(3), r.num(2)});
  LegacyValue glow = r.make(LegacyDisplayClass::kGlowFilter, {});
  r.call(kClip, 418, pad, {r.array({blur, r.num(3), glow})});
  ASSERT_EQ(effects()->filters.count(), 2);
  EXPECT_TRUE(effects()->flags & NodeEffects::kFilters);
  auto* stored = dynamic_cast<filters::BlurFilterRecord*>(effects()->filters.first());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->blurX, 7);
  EXPECT_NE(stored, legacyFilterRecord(legacy::legacyObjectOf(blur)));
  // No "pryle.filters" classes: plain objects.
  LegacyObject* read = legacy::legacyObjectOf(r.call(kClip, 417, pad));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->getLength(), 2);
  LegacyValue first = legacy::kLegacyUndefined;
  read->getElement(0, &first);
  EXPECT_EQ(legacy::legacyObjectOf(first)->kind(), 0);
  // With content's BlurFilter class: an object of it holding a copy.
  LegacyObject* pryle = r.rt->newObject();
  LegacyObject* filtersPackage = r.rt->newObject();
  LegacyValue cls = legacy::kLegacyUndefined;
  legacy::makeLegacyNativeFunction(*r.rt, LegacyDisplayClass::kBlurFilter, 0, true, &cls);
  filtersPackage->setMemberByCString("BlurFilter", cls);
  pryle->setMemberByCString("filters", r.rt->fromObject(filtersPackage));
  r.rt->global()->setMemberByCString("pryle", r.rt->fromObject(pryle));
  read = legacy::legacyObjectOf(r.call(kClip, 417, pad));
  ASSERT_NE(read, nullptr);
  read->getElement(0, &first);
  LegacyObject* made = legacy::legacyObjectOf(first);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->kind(), 29);
  EXPECT_EQ(r.number(r.call(LegacyDisplayClass::kBlurFilter, 1, first)), 7);
  LegacyValue second = legacy::kLegacyUndefined;
  read->getElement(1, &second);
  EXPECT_EQ(legacy::legacyObjectOf(second)->kind(), 0);  // no GlowFilter class
  // An empty list takes them away.
  r.call(kClip, 418, pad, {r.array({})});
  EXPECT_EQ(effects()->filters.count(), 0);
  EXPECT_FALSE(effects()->flags & NodeEffects::kFilters);
}

TEST(LegacyMovieClipNativesTest, MaskTransformAndTheOptionFlag) {
  LegacyDisplayRig r;
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  DisplayNode* padNode = r.node("pad");
  DisplayNode* otherNode = r.node("other");
  // The mask by target path; undefined takes it away.
  EXPECT_EQ(r.call(kClip, 11, pad, {r.str("other")}), legacy::kLegacyTrue);
  EXPECT_EQ(padNode->instance().maskLink.get(), otherNode);
  EXPECT_TRUE(otherNode->hasFlag(nodeflag::kIsMask));
  EXPECT_EQ(r.call(kClip, 11, pad, {r.str("nowhere")}), legacy::kLegacyFalse);
  EXPECT_EQ(padNode->instance().maskLink.get(), otherNode);
  EXPECT_EQ(r.call(kClip, 11, pad, {legacy::kLegacyUndefined}), legacy::kLegacyTrue);
  EXPECT_EQ(padNode->instance().maskLink.get(), nullptr);
  EXPECT_FALSE(otherNode->hasFlag(nodeflag::kIsMask));
  // The transform: undefined without content's Transform class, else one of it for this clip.
  EXPECT_EQ(r.call(kClip, 419, pad), legacy::kLegacyUndefined);
  LegacyObject* pryle = r.rt->newObject();
  LegacyObject* geom = r.rt->newObject();
  LegacyValue cls = legacy::kLegacyUndefined;
  legacy::makeLegacyNativeFunction(*r.rt, LegacyDisplayClass::kTransform, 0, true, &cls);
  geom->setMemberByCString("Transform", cls);
  pryle->setMemberByCString("geom", r.rt->fromObject(geom));
  r.rt->global()->setMemberByCString("pryle", r.rt->fromObject(pryle));
  const LegacyValue other = r.rt->valueOf(r.clip("other"));
  LegacyValue t = r.call(kClip, 419, other);
  ASSERT_NE(legacy::legacyObjectOf(t), nullptr);
  EXPECT_EQ(legacy::legacyObjectOf(t)->kind(), LegacyDisplayKind::kTransform);
  SwfContent* clip = nullptr;
  EXPECT_EQ(legacyTransformNode(legacy::legacyObjectOf(t), &clip), otherNode);
  // Setting it copies that clip's matrix and colour transform here.
  ColorTransformRecord tint;
  tint.redMultiplier = 64;
  ColorTransformRecord::updateFlags(tint);
  otherNode->setColorTransform(tint);
  r.call(kClip, 420, pad, {t});
  EXPECT_EQ(padNode->matrix().tx, 600);
  EXPECT_EQ(padNode->instance().colorTransform.redMultiplier, 64);
  r.call(kClip, 420, pad, {r.object({})});
  EXPECT_EQ(padNode->matrix().tx, 600);
  // The root-scope flag: "_root" below a locked clip of SWF 7 and later names that clip.
  EXPECT_EQ(r.call(kClip, 300, other), legacy::kLegacyFalse);
  r.call(kClip, 301, other, {legacy::kLegacyTrue});
  EXPECT_EQ(r.call(kClip, 300, other), legacy::kLegacyTrue);
  EXPECT_EQ(r.rt->rootClipOf(r.clip("other")->movie()), r.clip("other")->movie());
  r.call(kClip, 301, other, {legacy::kLegacyFalse});
  EXPECT_EQ(r.rt->rootClipOf(r.clip("other")->movie()), r.root());
  // The option flag.
  r.call(kClip, 503, pad, {legacy::kLegacyTrue});
  EXPECT_TRUE(padNode->instance().instanceFlags & 0x8);
  r.call(kClip, 503, pad, {legacy::kLegacyFalse});
  EXPECT_FALSE(padNode->instance().instanceFlags & 0x8);
}

}  // namespace
}  // namespace qz::legacytest
