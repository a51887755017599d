// What PlaceObject3 gives a timeline node beside its transforms: a filter
// list, a cached bitmap, an opaque background and visibility. Script reads
// them back through the node's object, frames show them, and a later move
// with an empty filter list takes the filters away again. Backgrounds and
// visibility are SWF 11's; older content ignores them. PlaceObject4's
// AMF3 value becomes the object's metadata.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StageWorld.h"
#include "apilib_classes.h"
#include "display/list/MainStage.h"
#include "player/PlayerVmCore.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using swf::Filter;
using swf::Matrix;
using swf::Shape;
using test::StageWorld;

constexpr uint32_t kRed = 0xFFFA0000, kBlue = 0xFF0000FA, kGreen = 0xFF00C800, kYellow = 0xFFFFFF00;

// Red into blue and blue into red.
const float kSwap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};

// A red box at (10, 10) filtered and cached, a green one at (50, 10) placed
// hidden, a yellow one at (90, 10) with a blue background over its 20 x 20
// pixel bounds, and a button at (10, 40) whose record shows the red box
// filtered; the third frame moves the red box with no filters and shows
// the green one.
test::SwfBuilder effectsContent(int version) {
  test::SwfBuilder swf(version, true);
  swf.file.frame = {0, 120 * 20, 0, 60 * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.defineShape(2, Shape::rectangle(0, 0, 400, 400, {0, 200, 0}), 1);
  swf.tags.defineShape(3, Shape::rectangle(0, 0, 200, 200, {255, 255, 0}), 1, swf::Rect{0, 400, 0, 400});
  swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 1, .matrix = Matrix::translate(200, 200),
                         .name = "box", .bitmapCache = 1, .filters = std::vector<Filter>{Filter::colorMatrix(kSwap)}});
  swf.tags.placeObject2(
      {.version = 3, .depth = 2, .characterId = 2, .matrix = Matrix::translate(1000, 200), .name = "hidden", .visible = 0});
  swf.tags.placeObject2({.version = 3, .depth = 3, .characterId = 3, .matrix = Matrix::translate(1800, 200),
                         .name = "backed", .backgroundColor = swf::Rgba{0, 0, 250, 255}});
  swf.tags.defineButton(4, 2, false,
                        {{.states = 0x0F, .characterId = 1, .depth = 1,
                          .filters = std::vector<Filter>{Filter::colorMatrix(kSwap)}}},
                        {});
  swf.tags.placeObject2({.depth = 4, .characterId = 4, .matrix = Matrix::translate(200, 800), .name = "button"});
  swf.tags.showFrame();
  swf.tags.showFrame();
  swf.tags.placeObject2({.version = 3, .move = true, .depth = 1, .filters = std::vector<Filter>{}});
  swf.tags.placeObject2({.version = 3, .move = true, .depth = 2, .visible = 1});
  swf.tags.showFrame();
  return swf;
}

struct Row {
  int version;
  bool placedEffectsOfVersion11;
};

class PlacedEffectsTest : public ::testing::TestWithParam<Row> {};

TEST_P(PlacedEffectsTest, TimelineNodesShowAndReportWhatTheirPlacementGaveThem) {
  const Row& r = GetParam();
  StageWorld w(effectsContent(r.version), 120, 60);
  w.tick();  // the second frame (the root opened at the first)
  Player& player = w.world.player();
  auto objectNamed = [&](const char* name) { return w.get(w.object(w.stage->rootNode()), name); };
  test::inPlayer(player, [&] {
    ScriptValue box = objectNamed("box");
    ScriptValue filters = w.get(box, "filters");
    ASSERT_EQ(valueToInt32(w.get(filters, "length")), 1);
    ScriptValue first = w.top()->getPublicProperty(filters, w.core()->internUintString(0));
    EXPECT_EQ(w.className(first), "ColorMatrixFilter");
    EXPECT_TRUE(valueToBoolean(w.get(box, "cacheAsBitmap")));
    EXPECT_EQ(valueToBoolean(w.get(objectNamed("hidden"), "visible")), !r.placedEffectsOfVersion11);
    ScriptValue background = w.get(objectNamed("backed"), "opaqueBackground");
    if (r.placedEffectsOfVersion11) {
      EXPECT_EQ(valueToInt32(background), 0x0000FA);
    } else {
      EXPECT_TRUE(isNullValue(background));
    }
  });
  // The filter turns the red box blue; the green one shows from SWF 11 on
  // only where it was placed visible; the background fills the yellow
  // box's bounds.
  if (r.placedEffectsOfVersion11) {
    auto frame = CpuBitmapSurface::create(120, 60, kPixelPremultiplied32);
    for (int32_t y = 0; y < 60; y++)
      for (int32_t x = 0; x < 120; x++) frame->row32(y)[x] = w.at(x, y);
    rastertest::writePng(*frame, "placed_effects");
  }
  EXPECT_EQ(w.at(20, 20), kBlue);
  EXPECT_EQ(w.at(20, 50), kBlue) << "the button record's filter";
  EXPECT_EQ(w.at(60, 20), r.placedEffectsOfVersion11 ? 0xFFFFFFFFu : kGreen);
  EXPECT_EQ(w.at(95, 15), kYellow);
  EXPECT_EQ(w.at(105, 25), r.placedEffectsOfVersion11 ? kBlue : 0xFFFFFFFFu);
  w.world.run(1, 100);  // the third
  test::inPlayer(player, [&] {
    EXPECT_EQ(valueToInt32(w.get(w.get(objectNamed("box"), "filters"), "length")), 0);
    EXPECT_TRUE(valueToBoolean(w.get(objectNamed("hidden"), "visible")));
  });
  EXPECT_EQ(w.at(20, 20), kRed);
  EXPECT_EQ(w.at(60, 20), kGreen);
}

INSTANTIATE_TEST_SUITE_P(Versions, PlacedEffectsTest, ::testing::Values(Row{10, false}, Row{11, true}),
                         [](const auto& info) { return "swf" + std::to_string(info.param.version); });

// PlaceObject4's AMF3 value is the placed object's metadata when it is an
// object; anything else, a value cut short or none leaves it null, and the
// timeline goes on placing.
TEST(PlacedMetadataTest, APlaceObject4ObjectIsThePlacedObjectsMetadata) {
  struct Case {
    const char* name;
    std::vector<uint8_t> amf;
  };
  // An anonymous dynamic object {a: 5}; the integer 5; an object cut short.
  const Case cases[] = {{"object", {0x0A, 0x0B, 0x01, 0x03, 0x61, 0x04, 0x05, 0x01}},
                        {"integer", {0x04, 0x05}},
                        {"cut", {0x0A, 0x0B, 0x01, 0x03}},
                        {"none", {}}};
  test::SwfBuilder swf(11, true);
  swf.file.frame = {0, 120 * 20, 0, 60 * 20};
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 200, 200, {250, 0, 0}), 1);
  // Placed in the second frame: by then the root's scripts have their domain.
  swf.tags.showFrame();
  uint16_t depth = 1;
  for (const Case& c : cases) {
    swf.tags.placeObject4({.depth = depth, .characterId = 1, .matrix = Matrix::translate(300 * depth, 200),
                           .name = c.name},
                          c.amf);
    ++depth;
  }
  swf.tags.showFrame();
  swf.tags.showFrame();
  StageWorld w(swf, 120, 60);
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.object(w.stage->rootNode());
    for (const Case& c : cases) {
      ScriptValue placed = w.get(root, c.name);
      ASSERT_FALSE(isNullValue(placed)) << c.name << " was placed";
      ScriptValue data = w.get(placed, "metaData");
      if (std::string(c.name) == "object") {
        ASSERT_FALSE(isNullValue(data));
        EXPECT_EQ(valueToInt32(w.get(data, "a")), 5);
      } else {
        EXPECT_TRUE(isNullValue(data)) << c.name;
      }
    }
    // What script stores replaces it.
    ScriptValue tagged = w.get(root, "object");
    ScriptValue own = w.make(abc_apilib::kClass_Point);
    w.set(tagged, "metaData", own);
    EXPECT_EQ(w.get(tagged, "metaData"), own);
  });
}

}  // namespace
}  // namespace qz
