// BitmapData as scripts see it: construction and the size rule by content
// version, straight values in and out of premultiplied storage, byte arrays
// and vectors, the numbered errors with their classes, the objects methods
// return, and encode/decode through the option classes. The pixel loops
// themselves are BitmapOpsTest's and BitmapCodecsTest's.

#include <cstdint>
#include <tuple>
#include <vector>

#include "memory/gc/Rooted.h"
#include "display/api/DisplayObject.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/list/DisplayNode.h"
#include "memory/gc/internal/GCInternals.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "render/bitmap/BitmapScript.h"
#include "render/bitmap/RecordingTelemetry.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "render/vector/VectorCommandList.h"
#include "vm/builtins/vector/VectorObject.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::BitmapScript;
using test::inBitmapScript;
using test::Thrown;

// Constructor errors surface from this call, so a test that expects one makes the bitmap inside
// `s.thrown`. The default fill is opaque white in a bitmap that supports transparency.
ScriptValue bitmap(BitmapScript& s, double w, double h, bool transparent = true, double fill = 0xFFFFFFFF) {
  return s.make(kClass_BitmapData, {s.num(w), s.num(h), booleanToValue(transparent), s.num(fill)});
}

ByteArrayObject* bytesOf(ScriptValue v) { return ByteArrayObject::ofValue(v); }

// Checks the error's number and class. The message is only printed to help with a failure and is
// never compared.
void expectError(const Thrown& t, int32_t id, const char* cls, const char* what) {
  EXPECT_TRUE(t.thrown) << what;
  EXPECT_EQ(t.id, id) << what << ": " << t.message;
  EXPECT_EQ(t.className, cls) << what;
}

TEST(BitmapDataClassTest, SizesFollowTheContentVersionsRule) {
  // The cases sit on the limits: version 9 takes a side of 2880 but not 2881, and version 10 takes
  // 8191 but not 8192. Version 10 also refuses 4096 x 4096, whose sides both fit. Version 13
  // accepts 20000 but still refuses zero and negative sizes.
  struct Case {
    int32_t version;
    double w, h;
    bool ok;
  };
  // Accepted sizes stay thin: the area limits are BitmapDataTest's.
  const Case cases[] = {
      {10, 8191, 2, true},  {10, 8192, 1, false}, {10, 4096, 4096, false}, {9, 2880, 2, true},
      {9, 2881, 1, false},  {9, 1, 2881, false},  {13, 8192, 1, true},     {13, 20000, 3, true},
      {13, 0, 10, false},   {13, -1, 1, false},
  };
  // The content version is fixed for a whole script environment, so each version gets its own and
  // runs just the cases that carry it.
  for (int32_t version : {9, 10, 13}) {
    inBitmapScript(
        [&](BitmapScript& s) {
          for (const Case& c : cases) {
            if (c.version != version) continue;
            Thrown t = s.thrown([&] {
              ScriptValue b = bitmap(s, c.w, c.h);
              EXPECT_EQ(s.number(b, "width"), c.w);
              // The bitmap is let go at once, so the larger cases do not pile up.
              s.call(b, "dispose", {});
            });
            if (c.ok)
              EXPECT_FALSE(t.thrown) << c.version << " " << c.w << "x" << c.h << ": " << t.message;
            else
              expectError(t, 2015, "ArgumentError", "refused size");
          }
        },
        version);
  }
}

TEST(BitmapDataClassTest, StraightValuesInPremultipliedOut) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue t = bitmap(s, 4, 2, true, 0);
    s.call(t, "setPixel32", {s.num(0), s.num(0), s.num(0x80FF0000)});
    auto* obj = BitmapDataObject::ofValue(t);
    ASSERT_NE(obj, nullptr);
    // Red 255 at alpha 128 is stored as 255 * 128 / 255 = 128, or 0x80. Reading divides the alpha
    // out again and gives 0xFF.
    EXPECT_EQ(obj->core()->row(0)[0], 0x80800000u);  // stored premultiplied
    uint32_t back = s.pixel32(t, 0, 0);
    EXPECT_EQ(back >> 24, 0x80u);
    EXPECT_EQ(back & 0xFFFFFF, 0xFF0000u);
    // setPixel keeps the stored alpha.
    s.call(t, "setPixel", {s.num(0), s.num(0), s.num(0x00FF00)});
    // The new colour is given without alpha. The stored 0x80 is combined with it, so the pixel
    // reads back half transparent and not opaque.
    EXPECT_EQ(s.pixel32(t, 0, 0), 0x8000FF00u);
    EXPECT_EQ(valueToNumber(s.call(t, "getPixel", {s.num(0), s.num(0)})), 0x00FF00);
    // Outside reads give 0, outside writes change nothing.
    EXPECT_EQ(s.pixel32(t, -1, 0), 0u);
    // Column 4 is the first one outside a bitmap 4 wide.
    EXPECT_EQ(s.pixel32(t, 4, 0), 0u);
    // This write must pass without an error as well, since nothing here catches one.
    s.call(t, "setPixel32", {s.num(4), s.num(0), s.num(0xFFFFFFFF)});

    // An opaque bitmap ignores the alpha it is given: a fill of 0x00123456, and the same value
    // through setPixel32, both read back with alpha 0xFF.
    ScriptValue o = bitmap(s, 2, 2, false, 0x00123456);
    EXPECT_EQ(s.pixel32(o, 1, 1), 0xFF123456u);
    s.call(o, "setPixel32", {s.num(0), s.num(0), s.num(0x00123456)});
    EXPECT_EQ(s.pixel32(o, 0, 0), 0xFF123456u);
    EXPECT_FALSE(valueToBoolean(s.get(o, "transparent")));
    EXPECT_TRUE(valueToBoolean(s.get(t, "transparent")));
    ScriptValue r = s.get(t, "rect");
    EXPECT_EQ(s.number(r, "width"), 4);
    EXPECT_EQ(s.number(r, "height"), 2);
  });
}

TEST(BitmapDataClassTest, ByteArraysInTheirEndianAndPosition) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue b = bitmap(s, 2, 1, false, 0);
    s.call(b, "setPixel32", {s.num(0), s.num(0), s.num(0xFF112233)});
    s.call(b, "setPixel32", {s.num(1), s.num(0), s.num(0xFF445566)});
    ScriptValue big = s.call(b, "getPixels", {s.rect(0, 0, 2, 1)});
    ByteArrayCore& bc = bytesOf(big)->core();
    ASSERT_EQ(bc.length(), 8u);
    // Writing moves the position to the end, which is why the array is repositioned before
    // setPixels reads from it further down.
    EXPECT_EQ(bc.position(), 8u);
    // Each pixel takes four bytes, alpha first in big-endian order: 0xFF112233 becomes FF 11 22
    // 33.
    const uint8_t wantBig[8] = {0xFF, 0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66};
    EXPECT_EQ(std::vector<uint8_t>(bc.bytes(), bc.bytes() + 8), std::vector<uint8_t>(wantBig, wantBig + 8));

    // A little-endian array at position 3: the pixels land from there.
    ByteArrayObject* little = ByteArrayClass::newByteArray(s.top);
    little->core().setEndian(1);
    // With length and position both at 3, one pixel extends the array to 3 + 4 = 7 bytes and the
    // first three stay as they were.
    little->core().setLength(3);
    little->core().setPosition(3);
    s.call(b, "copyPixelsToByteArray", {s.rect(0, 0, 1, 1), objectToValue(little)});
    ByteArrayCore& lc = little->core();
    ASSERT_EQ(lc.length(), 7u);
    EXPECT_EQ(lc.position(), 7u);
    // The same word 0xFF112233 in little-endian order, lowest byte first.
    const uint8_t wantLittle[4] = {0x33, 0x22, 0x11, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(lc.bytes() + 3, lc.bytes() + 7), std::vector<uint8_t>(wantLittle, wantLittle + 4));

    // setPixels reads from the position; running out raises 2030 and keeps what was written.
    ScriptValue dest = bitmap(s, 2, 1, false, 0);
    // Four bytes are left from here, enough for one of the two pixels. The read takes the array's
    // second pixel, puts it at (0, 0) and then runs out.
    bc.setPosition(4);
    Thrown t = s.thrown([&] { s.call(dest, "setPixels", {s.rect(0, 0, 2, 1), big}); });
    expectError(t, 2030, "EOFError", "short byte array");
    EXPECT_EQ(s.pixel32(dest, 0, 0), 0xFF445566u);
    // The pixel that could not be read keeps the fill, which is black with its alpha forced to
    // 0xFF.
    EXPECT_EQ(s.pixel32(dest, 1, 0), 0xFF000000u);
    // Reading consumes nothing, so moving the position back is enough to use the same bytes again.
    bc.setPosition(0);
    s.call(dest, "setPixels", {s.rect(0, 0, 2, 1), big});
    EXPECT_EQ(bc.position(), 8u);
    EXPECT_EQ(s.pixel32(dest, 1, 0), 0xFF445566u);
  });
}

TEST(BitmapDataClassTest, VectorsAreClippedAndCheckedForLength) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue b = bitmap(s, 3, 3, true, 0xFF0000FF);
    // The rectangle runs from -2 to 2 both ways. Only 0 to 2 lies on the bitmap, so 4 words come
    // back and not 16.
    ScriptValue v = s.call(b, "getVector", {s.rect(-2, -2, 4, 4)});
    auto* words = static_cast<UIntVectorObject*>(valueObject(v));
    ASSERT_EQ(words->getLength(), 4u);
    EXPECT_EQ(words->at(3), 0xFF0000FFu);
    words->put(0, 0x80FFFFFF);
    // Words are taken row by row, so element 0, just changed to alpha 0x80, lands on the
    // rectangle's top-left pixel (1, 1).
    s.call(b, "setVector", {s.rect(1, 1, 2, 2), v});
    EXPECT_EQ(s.pixel32(b, 1, 1) >> 24, 0x80u);
    // One element short: RangeError 2006 and nothing written.
    words->setLength(3);
    // The length is checked before any pixel is written. This differs from setPixels, which keeps
    // the pixels it wrote before its input ran out.
    Thrown t = s.thrown([&] { s.call(b, "setVector", {s.rect(0, 0, 2, 2), v}); });
    expectError(t, 2006, "RangeError", "short vector");
    EXPECT_EQ(s.pixel32(b, 0, 0), 0xFF0000FFu);
  });
}

TEST(BitmapDataClassTest, NullArgumentsAndDisposedBitmapsRaiseTheirErrors) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue b = bitmap(s, 4, 4);
    ScriptValue other = bitmap(s, 4, 4);
    const ScriptValue null = kNullObjectValue;
    struct Case {
      const char* method;
      RootedList<ScriptValue> args;  // the collector sees no std::vector: its rectangles and points died
      const char* name;
    };
    // Every row is valid apart from the null, so the 2007 can be traced to that one argument.
    const Case cases[] = {
        {"getPixels", {null}, "rect"},
        {"setPixels", {s.rect(0, 0, 1, 1), null}, "inputByteArray"},
        {"setVector", {s.rect(0, 0, 1, 1), null}, "imputVector"},
        {"fillRect", {null, s.num(0)}, "rect"},
        {"copyPixels", {null, s.rect(0, 0, 1, 1), s.point(0, 0)}, "sourceBitmapData"},
        {"copyPixels", {other, null, s.point(0, 0)}, "sourceRect"},
        {"copyPixels", {other, s.rect(0, 0, 1, 1), null}, "destPoint"},
        {"threshold", {other, s.rect(0, 0, 1, 1), s.point(0, 0), null, s.num(0)}, "operationStr"},
        {"colorTransform", {s.rect(0, 0, 1, 1), null}, "colorTransform"},
        {"compare", {null}, "otherBitmapData"},
        {"hitTest", {null, s.num(0), s.point(0, 0)}, "firstPoint"},
        {"encode", {null, s.make(kClass_PNGEncoderOptions, {})}, "rectangle"},
        {"encode", {s.rect(0, 0, 1, 1), null}, "compressor"},
    };
    for (const Case& c : cases) {
      Thrown t = s.thrown([&] {
        // The arguments go to `s.call` as a braced list whose length is fixed in the source, so
        // each count needs its own branch. The default branch reads five arguments, so a new case
        // with four would need a branch of its own.
        switch (c.args.size()) {
          case 1: s.call(b, c.method, {c.args[0]}); break;
          case 2: s.call(b, c.method, {c.args[0], c.args[1]}); break;
          case 3: s.call(b, c.method, {c.args[0], c.args[1], c.args[2]}); break;
          default: s.call(b, c.method, {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]}); break;
        }
      });
      // The test player has no message texts: the names are BitmapOpsTest's.
      expectError(t, 2007, "TypeError", c.name);
    }
    // The other kinds of argument errors, each with its class.
    expectError(s.thrown([&] {
                  s.call(b, "threshold", {other, s.rect(0, 0, 1, 1), s.point(0, 0), s.str("=<"), s.num(0)});
                }),
                2005, "ArgumentError", "threshold operation");
    // The first point is valid here. The string in place of a second object is what gets refused,
    // with 2005 and not the null error's 2007.
    expectError(s.thrown([&] { s.call(b, "hitTest", {s.point(0, 0), s.num(0), s.str("x")}); }), 2005,
                "ArgumentError", "hitTest object");
    expectError(s.thrown([&] {
                  s.call(b, "pixelDissolve", {other, s.rect(0, 0, 1, 1), s.point(0, 0), s.num(0), s.num(-1)});
                }),
                2027, "RangeError", "negative numPixels");

    s.call(other, "dispose", {});
    s.call(other, "dispose", {});  // a second dispose does nothing visible
    // Reading a property of a disposed bitmap raises the same number as a refused size, 2015.
    expectError(s.thrown([&] { s.get(other, "width"); }), 2015, "ArgumentError", "disposed width");
    expectError(s.thrown([&] { s.call(b, "copyPixels", {other, s.rect(0, 0, 1, 1), s.point(0, 0)}); }), 2015,
                "ArgumentError", "disposed source");
    // compare is an exception among these calls: a disposed other bitmap gives the result -2 and
    // no error.
    EXPECT_EQ(valueToNumber(s.call(b, "compare", {other})), -2);
  });
}

TEST(BitmapDataClassTest, MethodsHandBackNewObjects) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue b = bitmap(s, 8, 6, true, 0);
    // The filled block covers columns 2 to 4 and rows 1 to 2: six opaque green pixels among 48.
    // The numbers in the rest of this test follow from it.
    s.call(b, "fillRect", {s.rect(2, 1, 3, 2), s.num(0xFF00FF00)});
    // Mask and colour both select only full alpha, so the search finds opaque pixels whatever
    // their colour.
    ScriptValue box = s.call(b, "getColorBoundsRect", {s.num(0xFF000000), s.num(0xFF000000)});
    EXPECT_EQ(s.number(box, "x"), 2);
    EXPECT_EQ(s.number(box, "y"), 1);
    EXPECT_EQ(s.number(box, "width"), 3);
    EXPECT_EQ(s.number(box, "height"), 2);

    ScriptValue copy = s.call(b, "clone", {});
    EXPECT_NE(copy, b);
    // Equal bitmaps compare to the number 0, while differing pixels, as below, give a BitmapData
    // in its place. The caller has to look at the type of the result.
    EXPECT_EQ(valueToNumber(s.call(b, "compare", {copy})), 0);
    s.call(copy, "setPixel32", {s.num(0), s.num(0), s.num(0xFF0000FF)});
    EXPECT_EQ(s.pixel32(b, 0, 0), 0u);  // the clone has its own pixels
    // One pixel of the clone was changed, so the result is now a bitmap of the size of the two
    // compared.
    ScriptValue diff = s.call(b, "compare", {copy});
    ASSERT_NE(BitmapDataObject::ofValue(diff), nullptr);
    EXPECT_EQ(s.number(diff, "width"), 8);
    // The size is compared before any pixels: another width gives -3, another height -4.
    EXPECT_EQ(valueToNumber(s.call(b, "compare", {bitmap(s, 7, 6)})), -3);
    EXPECT_EQ(valueToNumber(s.call(b, "compare", {bitmap(s, 8, 5)})), -4);

    // histogram: four Vector.<Number> of 256 counts (red, green, blue, alpha).
    ScriptValue h = s.call(b, "histogram", {});
    // The outer vector holds objects and each inner one Numbers, so the two levels need different
    // casts. Index 1 is green.
    auto* outer = static_cast<ObjectVectorObject*>(valueObject(h));
    ASSERT_EQ(outer->getLength(), 4u);
    auto* green = static_cast<DoubleVectorObject*>(valueObject(outer->at(1)));
    ASSERT_EQ(green->getLength(), 256u);
    // The six filled pixels have green 255. The other 48 - 6 = 42 have green 0.
    EXPECT_EQ(green->at(255), 6);
    EXPECT_EQ(green->at(0), 42);

    // threshold counts; hitTest against a point and a rectangle.
    ScriptValue mask = bitmap(s, 8, 6, true, 0);
    // The test reads `b` and writes `mask`: each pixel of `b` equal to opaque green puts opaque
    // red into the mask. The result is the number of pixels that passed.
    double n = valueToNumber(s.call(mask, "threshold", {b, s.rect(0, 0, 8, 6), s.point(0, 0), s.str("=="),
                                                        s.num(0xFF00FF00), s.num(0xFFFF0000)}));
    EXPECT_EQ(n, 6);
    EXPECT_EQ(s.pixel32(mask, 2, 1), 0xFFFF0000u);
    // With a threshold of 255 only fully opaque pixels count as hit. (3, 2) is in the green block,
    // and (0, 0) is transparent.
    EXPECT_TRUE(valueToBoolean(s.call(b, "hitTest", {s.point(0, 0), s.num(255), s.point(3, 2)})));
    EXPECT_FALSE(valueToBoolean(s.call(b, "hitTest", {s.point(0, 0), s.num(255), s.point(0, 0)})));
    // The rectangle starts at (4, 2) and so shares exactly one pixel with the block, its
    // bottom-right corner.
    EXPECT_TRUE(valueToBoolean(s.call(b, "hitTest", {s.point(0, 0), s.num(255), s.rect(4, 2, 3, 3)})));
  });
}

TEST(BitmapDataClassTest, DrawOfABitmapWithMatrixAndBlendMode) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue src = bitmap(s, 2, 2, false, 0x0000FF);
    // One red corner in a blue bitmap makes the orientation and the scale of the drawing visible.
    s.call(src, "setPixel", {s.num(1), s.num(1), s.num(0xFF0000)});
    ScriptValue dest = bitmap(s, 6, 6, false, 0xFFFFFF);
    // Scale 2 and an offset of 1 map the 2 x 2 source onto 1 to 5 both ways, with the red pixel
    // covering 3 to 5. So (1, 1) is blue, (4, 4) is red, and (0, 0) and (5, 5) stay white.
    ScriptValue m = s.makeNumbers(kClass_Matrix, {2, 0, 0, 2, 1, 1});
    s.call(dest, "draw", {src, m});
    EXPECT_EQ(s.pixel32(dest, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(s.pixel32(dest, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(s.pixel32(dest, 4, 4), 0xFFFF0000u);
    EXPECT_EQ(s.pixel32(dest, 5, 5), 0xFFFFFFFFu);
    expectError(s.thrown([&] { s.call(dest, "draw", {src, m, kNullObjectValue, s.str("sideways")}); }), 2008,
                "ArgumentError", "blend mode");
    expectError(s.thrown([&] {
                  // The quality is the seventh argument, so the optional ones before it are filled
                  // with null and false to reach it.
                  s.call(dest, "drawWithQuality", {src, m, kNullObjectValue, kNullObjectValue, kNullObjectValue,
                                                   kFalseValue, s.str("ultra")});
                }),
                2004, "ArgumentError", "quality");
    // A disposed source is an invalid bitmap.
    s.call(src, "dispose", {});
    expectError(s.thrown([&] { s.call(dest, "draw", {src}); }), 2015, "ArgumentError", "disposed source");
  });
}

// A display object is an IBitmapDrawable: its subtree is drawn under the
// draw's matrix, its own position left out, its children's kept.
TEST(BitmapDataClassTest, DrawOfADisplayObject) {
  inBitmapScript([](BitmapScript& s) {
    // A twips square 0..200 (10 pixels) in the node's drawing commands.
    auto square = [](ScriptValue obj, int32_t colour) {
      // The commands are written directly into the object's node, so the test does not depend on
      // the script drawing API.
      DisplayNode* n = DisplayObject::ofValue(obj)->node();
      VectorCommandList& g = n->graphics();
      VectorListOwner* owner = n->graphicsOwner();
      g.beginFill(owner, colour, false, 100);
      g.moveTo(owner, 0, 0);
      g.lineTo(owner, 200, 0);
      g.lineTo(owner, 200, 200);
      g.lineTo(owner, 0, 200);
      // The path returns to its start before the fill ends, which closes the square.
      g.lineTo(owner, 0, 0);
      g.endFill(owner);
    };
    ScriptValue sprite = s.make(kClass_Sprite, {});
    ScriptValue child = s.make(kClass_Shape, {});
    square(sprite, 0xFF0000);
    square(child, 0x0000FF);
    // The child's square then covers 10 to 20 inside the sprite, directly beside the sprite's own
    // 0 to 10.
    s.set(child, "x", s.num(10));
    s.call(sprite, "addChild", {child});
    // If the sprite's own position counted, everything would land far outside the 30-pixel-wide
    // destination and the colour checks below would fail.
    s.set(sprite, "x", s.num(500));
    ScriptValue dest = bitmap(s, 30, 12, true, 0);
    // Code without a security context may not read display content.
    expectError(s.thrown([&] { s.call(dest, "draw", {sprite}); }), 2000, "SecurityError", "no context");
    Player* player = s.core->player();
    // With a context in place, the same draw that was just refused with 2000 is allowed, so this
    // has to come after the check above and before the draws that follow.
    SecurityContext* caller = player->securityRegistry().contextForUrl("app:/main.swf", 10, true);
    player->setSecurityContexts(caller, caller);
    // The matrix moves by (2, 1): red covers columns 2 to 12, blue 12 to 22, rows 1 to 11. Row 5
    // is then read before, in, in and after the two squares.
    s.call(dest, "draw", {sprite, s.makeNumbers(kClass_Matrix, {1, 0, 0, 1, 2, 1})});
    EXPECT_EQ(s.pixel32(dest, 1, 5), 0u);
    EXPECT_EQ(s.pixel32(dest, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(s.pixel32(dest, 15, 5), 0xFF0000FFu);
    EXPECT_EQ(s.pixel32(dest, 25, 5), 0u);
    // Anything else is refused by its type.
    expectError(s.thrown([&] { s.call(dest, "draw", {s.make(kClass_Point, {})}); }), 1034, "TypeError",
                "a Point is not drawable");
    // A null source is an ArgumentError with 2005, not the TypeError 2007 that null arguments of
    // the other methods raise.
    expectError(s.thrown([&] { s.call(dest, "draw", {kNullObjectValue}); }), 2005, "ArgumentError", "null");
  });
}

// A class bound to a SWF bitmap symbol (here BitmapData itself, so every
// construction in this domain finds it) shares the symbol's pixels: the
// size comes from the symbol, reading the size keeps the sharing, pixel
// access makes the bitmap's own copy, and a draw reads a sharing source
// where it is.
TEST(BitmapDataClassTest, AClassBoundToABitmapSymbolSharesItsPixels) {
  inBitmapScript([](BitmapScript& s) {
    installBitmapDataResolvers();
    GC* gc = s.core->gc();
    // The words are in stored form, already premultiplied: the second is alpha 0x80 with red 0x40.
    const uint32_t words[4] = {0xFF102030, 0x80400000, 0xFFFFFFFF, 0xFF000000};
    CharacterRecord symbol;
    symbol.init(nullptr, 7, CharacterKind::Bitmap, 36);
    setBitmapPixels(symbol, words, 2, 2, true);
    std::shared_ptr<const BitmapPixels> pixels = holdBitmapPixels(&symbol);
    // Holds the symbol's own pixels, so the test can compare addresses and contents with them
    // later on.
    ASSERT_NE(pixels, nullptr);
    test::TestScriptMovie movie(gc, s.core->player(), nullptr);
    SymbolClassMap* map = SymbolClassMap::create(gc, s.top);
    movie.scriptState().setSymbolClasses(map);
    map->bind(&symbol, s.cls(kClass_BitmapData));
    // The construction below finds the symbol through this registration. The movie is a local
    // object, so it has to be unregistered before the lambda ends.
    s.top->registerDomainMovie(&movie);

    // The arguments ask for an opaque 50 x 40 bitmap, yet the result is the symbol's 2 x 2 with
    // transparency. While the binding stands, size, transparency and fill are all ignored.
    ScriptValue a = bitmap(s, 50, 40, false, 0);
    ScriptValue b = bitmap(s, 1, 1);
    bitmap::BitmapDataCore* ca = BitmapDataObject::ofValue(a)->core();
    bitmap::BitmapDataCore* cb = BitmapDataObject::ofValue(b)->core();
    EXPECT_EQ(s.number(a, "width"), 2);
    EXPECT_EQ(s.number(a, "height"), 2);
    EXPECT_TRUE(valueToBoolean(s.get(a, "transparent")));
    EXPECT_EQ(s.number(s.get(a, "rect"), "width"), 2);
    // Has to be checked before the first pixel read below, since that read ends the sharing.
    EXPECT_TRUE(ca->sharesPixels()) << "the size's rectangle is no pixel access";
    // The row has the same address as the symbol's words, which proves that nothing was copied,
    // not just that the contents match.
    EXPECT_EQ(ca->readRow(0), pixels->words());
    // Stored red 0x40 at alpha 0x80 reads back as 64 * 255 / 128 = 127.5, which comes out as 0x7F.
    EXPECT_EQ(s.pixel32(a, 1, 0), 0x807F0000u);
    EXPECT_FALSE(ca->sharesPixels()) << "pixel access works on the bitmap's own copy";
    s.call(a, "setPixel32", {s.num(0), s.num(0), s.num(0xFF00FF00)});
    EXPECT_EQ(s.pixel32(a, 0, 0), 0xFF00FF00u);
    // The copy was made before the write, so neither the symbol nor another bitmap sharing it sees
    // the new pixel.
    EXPECT_EQ(pixels->words()[0], 0xFF102030u) << "the symbol is untouched";

    ScriptValue dest = bitmap(s, 9, 9);  // bound too: a copy of the symbol...
    s.call(dest, "fillRect", {s.rect(0, 0, 2, 2), s.num(0)});  // ...cleared
    s.call(dest, "draw", {b});
    // No script call has touched the pixels of `b`, so the draw alone could have ended its
    // sharing.
    EXPECT_TRUE(cb->sharesPixels()) << "a source is read where it is";
    // The destination was cleared first, so these colours can only have come from the draw and not
    // from its own copy of the symbol.
    EXPECT_EQ(s.pixel32(dest, 0, 0), 0xFF102030u);
    EXPECT_EQ(s.pixel32(dest, 1, 1), 0xFF000000u);

    // Undone in the reverse order of the setup. The domain must not keep hold of the movie after
    // the lambda returns.
    s.top->unregisterDomainMovie(&movie);
    map->unbind(&symbol);
    // Unbound again: the arguments count.
    EXPECT_EQ(s.number(bitmap(s, 5, 4), "width"), 5);
  });
}

// The hook is a plain function pointer with no user data, so what it hears has to go into a static
// list. That list outlives a test, and each use clears it first.
struct MemoryEvents {
  static inline std::vector<std::tuple<const bitmap::BitmapDataCore*, bitmap::BitmapMemoryEvent, int64_t>> heard;
  static void hook(const bitmap::BitmapDataCore* c, bitmap::BitmapMemoryEvent e, int64_t bytes) {
    heard.emplace_back(c, e, bytes);
  }
};

// A BitmapData's own pixels count as its collector's external memory while
// a script object owns them: made, cloned, disposed, or handed over when
// the object takes another core (a node may keep the old one alive, it no
// longer counts); the memory-profiler hook hears every change and the end.
TEST(BitmapDataClassTest, PixelsCountForTheCollectorWhileAScriptObjectOwnsThem) {
  inBitmapScript([](BitmapScript& s) {
    GC* gc = s.core->gc();
    // Signed, so that the sums and differences of byte counts below cannot wrap.
    auto counted = [&] { return int64_t(gc->internals().external[1]); };
    MemoryEvents::heard.clear();
    bitmap::setBitmapMemoryHook(&MemoryEvents::hook);
    // The counter may already hold other memory, so everything below is measured from this value.
    const int64_t before = counted();

    ScriptValue a = bitmap(s, 400, 300);
    bitmap::BitmapDataCore* ca = BitmapDataObject::ofValue(a)->core();
    const int64_t bytesA = ca->surface()->byteSize();
    // Only a lower bound, 480000 bytes: the surface may be larger than its pixels need. The exact
    // size is taken from the surface itself.
    EXPECT_GE(bytesA, 400 * 300 * 4);
    EXPECT_EQ(counted(), before + bytesA);
    EXPECT_EQ(ca->accountedBytes(), bytesA);

    ScriptValue c = s.call(a, "clone", {});
    bitmap::BitmapDataCore* cc = BitmapDataObject::ofValue(c)->core();
    // The clone has a surface of its own, so its size comes on top of the first one's.
    EXPECT_EQ(counted(), before + bytesA + cc->surface()->byteSize());
    // A scaled copy counts with the pixels it was made from.
    const bitmap::BitmapDataCore* scaled = cc->scaledCopy(200, 100);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(counted(), before + bytesA + cc->surface()->byteSize() + scaled->surface()->byteSize());
    s.call(c, "dispose", {});
    EXPECT_EQ(counted(), before + bytesA) << "dispose returns the clone's pixels and its copy";
    // The core is still reachable after dispose, as the script object holds it, but it now
    // accounts for nothing.
    EXPECT_EQ(cc->accountedBytes(), 0);

    // A node's reference keeps the core; the object takes a new one.
    ca->addUser(nullptr);
    // The extra user added just before keeps the old core alive through the exchange. Without it
    // `ca` could not be read below.
    BitmapDataObject::ofValue(a)->setCore(bitmap::CoreRef(bitmap::BitmapDataCore::createBlank(10, 10, true, 0, 13)));
    const int64_t bytesNew = BitmapDataObject::ofValue(a)->core()->surface()->byteSize();
    // The old bytes are taken off and the new ones added. The disposed clone contributes nothing,
    // so only the baseline and the new surface remain.
    EXPECT_EQ(counted(), before + bytesNew) << "the core the object let go counts no more";
    EXPECT_EQ(ca->accountedBytes(), 0);
    // Cleared so that the last event heard below belongs to the removal of the final user.
    MemoryEvents::heard.clear();
    ca->removeUser(nullptr);  // the last reference
    ASSERT_FALSE(MemoryEvents::heard.empty());
    // The core is gone by now: its address may be compared but not followed.
    EXPECT_EQ(std::get<0>(MemoryEvents::heard.back()), ca);
    EXPECT_EQ(std::get<1>(MemoryEvents::heard.back()), bitmap::BitmapMemoryEvent::Destroyed);
    // The bytes were taken off when the object let the core go. Subtracting them again at
    // destruction would bring the count below this value.
    EXPECT_EQ(counted(), before + bytesNew);

    // Every update was heard with the bytes held then.
    MemoryEvents::heard.clear();
    ScriptValue d = bitmap(s, 64, 64);
    bitmap::BitmapDataCore* cd = BitmapDataObject::ofValue(d)->core();
    s.call(d, "dispose", {});
    std::vector<int64_t> sizes;
    // Other bitmaps and other kinds of event are left out, which leaves the sizes reported for
    // this one core in the order they came.
    for (auto& [core, event, bytes] : MemoryEvents::heard)
      if (core == cd && event == bitmap::BitmapMemoryEvent::Updated) sizes.push_back(bytes);
    // One report is expected for the creation and one for the dispose. The first carries at least
    // 64 * 64 * 4 = 16384 bytes and the last carries 0.
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_GE(sizes.front(), 64 * 64 * 4);
    EXPECT_EQ(sizes.back(), 0);
    // The hook is global, so it is removed here. Otherwise bitmaps of later tests would go on
    // filling the list.
    bitmap::setBitmapMemoryHook(nullptr);
  });
}

TEST(BitmapDataClassTest, EncodeAndDecodeThroughTheOptionClasses) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue b = bitmap(s, 3, 2, true, 0);
    // The only visible pixel is half transparent and in the last corner, so the round trip covers
    // both alpha and position.
    s.call(b, "setPixel32", {s.num(2), s.num(1), s.num(0x80FF8000)});
    ScriptValue png = s.make(kClass_PNGEncoderOptions, {});
    EXPECT_FALSE(valueToBoolean(s.get(png, "fastCompression")));

    // Into a given array from its position 10, which comes back.
    ByteArrayObject* given = ByteArrayClass::newByteArray(s.top);
    given->core().setLength(10);
    given->core().setPosition(10);
    ScriptValue out = s.call(b, "encode", {s.rect(0, 0, 3, 2), png, objectToValue(given)});
    // The same object is returned, not a new array with equal contents.
    EXPECT_EQ(valueObject(out), given);
    // Ten bytes lie before the file and a PNG signature takes eight, so a longer array holds more
    // than the signature. Byte 11 is the second of the signature, the letter P.
    ASSERT_GT(given->core().length(), 18u);
    EXPECT_EQ(given->core().bytes()[11], 'P');

    // decode wants position 0; then it gives the image back.
    expectError(s.thrown([&] { s.call(objectToValue(s.cls(kClass_BitmapData)), "decode", {out}); }), 2030,
                "EOFError", "decode from position 10");
    // The rectangle overhangs on all sides and is cut to the bitmap, so the file holds the whole 3
    // x 2 picture.
    ScriptValue plain = s.call(b, "encode", {s.rect(-5, -5, 100, 100), png});
    // decode accepts only position 0, so the array is rewound before it is passed on.
    bytesOf(plain)->core().setPosition(0);
    // decode is a static method, so it is called on the class object and needs no bitmap.
    ScriptValue back = s.call(objectToValue(s.cls(kClass_BitmapData)), "decode", {plain});
    ASSERT_NE(BitmapDataObject::ofValue(back), nullptr);
    EXPECT_EQ(s.number(back, "width"), 3);
    // The decoder premultiplies on its own way in: equal within rounding.
    uint32_t want = s.pixel32(b, 2, 1), got = s.pixel32(back, 2, 1);
    // Every channel, alpha included, is compared on its own. A difference of the whole words would
    // mix a rounding step in one channel with the others.
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 2) << shift;
    EXPECT_EQ(s.pixel32(back, 0, 0), 0u);
    ByteArrayObject* junk = ByteArrayClass::newByteArray(s.top);
    // Data without a known signature gives null and no error, unlike the wrong position above.
    junk->core().setLength(20);
    EXPECT_TRUE(isNullValue(s.call(objectToValue(s.cls(kClass_BitmapData)), "decode", {objectToValue(junk)})));

    // The options' errors.
    ScriptValue jpeg101 = s.make(kClass_JPEGEncoderOptions, {s.num(101)});
    // The options object was built with 101 without an error, so the range is checked by encode
    // and not by the constructor.
    expectError(s.thrown([&] { s.call(b, "encode", {s.rect(0, 0, 3, 2), jpeg101}); }), 2006, "RangeError",
                "JPEG quality 101");
    ScriptValue jpeg = s.make(kClass_JPEGEncoderOptions, {s.num(100)});
    ScriptValue jpegBytes = s.call(b, "encode", {s.rect(0, 0, 3, 2), jpeg});
    // FF D8 is the marker that opens every JPEG file.
    EXPECT_EQ(bytesOf(jpegBytes)->core().bytes()[0], 0xFF);
    EXPECT_EQ(bytesOf(jpegBytes)->core().bytes()[1], 0xD8);
    // A JPEG XR file: its container's signature, then the codestream's.
    ScriptValue xrBytes = s.call(b, "encode", {s.rect(0, 0, 3, 2), s.make(kClass_JPEGXREncoderOptions, {})});
    const uint8_t* xrFile = bytesOf(xrBytes)->core().bytes();
    // Stops the test before the signature is read if the file is too short to hold it.
    ASSERT_GT(bytesOf(xrBytes)->core().length(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(xrFile, xrFile + 4), (std::vector<uint8_t>{0x49, 0x49, 0xBC, 0x01}));
    ScriptValue xr = s.make(kClass_JPEGXREncoderOptions, {s.num(20), s.str("4:1:1")});
    // As with the JPEG quality, the constructor takes the unknown name and encode refuses it.
    expectError(s.thrown([&] { s.call(b, "encode", {s.rect(0, 0, 3, 2), xr}); }), 2004, "ArgumentError",
                "colour space");
    // A Rectangle gets past the null check but is no encoder options object, so it gives 2004, not
    // 2007.
    expectError(s.thrown([&] { s.call(b, "encode", {s.rect(0, 0, 3, 2), s.rect(0, 0, 1, 1)}); }), 2004,
                "ArgumentError", "other options object");
    // Nothing of this rectangle lies on the 3 x 2 bitmap. The overhanging one above was merely
    // clipped, and being wholly outside is what makes it an error.
    expectError(s.thrown([&] { s.call(b, "encode", {s.rect(10, 10, 3, 2), png}); }), 2006, "RangeError",
                "rectangle outside");
    EXPECT_TRUE(isNullValue(s.call(b, "convertColorProfile", {png, png})));
  });
}

TEST(BitmapDataClassTest, ConstantsOfTheCompanionClasses) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue ch = objectToValue(s.cls(kClass_BitmapDataChannel));
    // The four channels are separate bits, so values can be combined: red and green together are
    // 3.
    EXPECT_EQ(s.number(ch, "RED"), 1);
    EXPECT_EQ(s.number(ch, "GREEN"), 2);
    EXPECT_EQ(s.number(ch, "BLUE"), 4);
    EXPECT_EQ(s.number(ch, "ALPHA"), 8);
    ScriptValue cs = objectToValue(s.cls(kClass_BitmapEncodingColorSpace));
    EXPECT_EQ(s.text(s.get(cs, "COLORSPACE_4_2_0")), "4:2:0");
    ScriptValue xr = s.make(kClass_JPEGXREncoderOptions, {});
    // These are the values options have when a script passes no arguments. The encodes above that
    // use default options depend on them.
    EXPECT_EQ(s.number(xr, "quantization"), 20);
    EXPECT_EQ(s.text(s.get(xr, "colorSpace")), "auto");
    EXPECT_EQ(s.number(s.make(kClass_JPEGEncoderOptions, {}), "quality"), 80);
  });
}

// Telemetry: every bitmap takes the session's next id; a session that
// captures display objects hears each bitmap's size, and draw and
// copyPixels as spans with the area they wrote and the bitmap's id.
TEST(BitmapDataClassTest, TelemetryHearsOfBitmapsDrawsAndCopies) {
  // The second round repeats the same calls with a session that does not capture display objects
  // and must hear nothing.
  for (bool captures : {true, false}) {
    inBitmapScript([&](BitmapScript& s) {
      // The session is a local object, so it is detached from the core below, before it goes out
      // of scope.
      test::RecordingTelemetry telemetry(captures);
      s.core->setTelemetrySession(&telemetry);
      ScriptValue a = bitmap(s, 30, 20), b = bitmap(s, 8, 6);
      // Ids start at 1 for each session and are given out even when nothing is captured.
      EXPECT_EQ(BitmapDataObject::ofValue(a)->telemetryId(), 1u);
      EXPECT_EQ(BitmapDataObject::ofValue(b)->telemetryId(), 2u);
      // The clip runs from 2 to 102 across and 3 to 7 down, and the bitmap's width cuts it at 30.
      // The reported area follows the clip, not the source, which is only 8 wide.
      s.call(a, "draw", {b, kNullObjectValue, kNullObjectValue, kNullObjectValue, s.rect(2, 3, 100, 4)});
      // Five columns from 27 would end at 32. The bitmap ends at 30, so the reported area is three
      // wide and five high.
      s.call(a, "copyPixels", {b, s.rect(0, 0, 5, 5), s.point(27, 1)});
      s.core->setTelemetrySession(nullptr);
      if (!captures) {
        EXPECT_TRUE(telemetry.sent.empty());
        // Leaves only this round's lambda. The loop itself goes on.
        return;
      }
      using Sent = test::RecordingTelemetry::Sent;
      const std::vector<std::string> want = {".player.bitmapdata", ".player.bitmapdata", ".rend.bitmapdata.draw",
                                             ".rend.bitmapdata.copypixels"};
      // Has to hold before the entries are read by index: it fixes both their number and their
      // order, the two creations first and then the two calls.
      ASSERT_EQ(telemetry.names(), want);
      const Sent* sent = telemetry.sent.data();
      EXPECT_EQ(sent[0].area, (SRECT{0, 30, 0, 20}));
      EXPECT_EQ(sent[1].area, (SRECT{0, 8, 0, 6}));
      EXPECT_EQ(sent[1].id, 2u);
      EXPECT_EQ(sent[2].area, (SRECT{2, 30, 3, 7})) << "the clip, inside the bitmap";
      // The draw is reported under the id of the bitmap written to, not that of its source.
      EXPECT_EQ(sent[2].id, 1u);
      EXPECT_LT(sent[2].start, sent[2].end);
      EXPECT_EQ(sent[3].area, (SRECT{27, 30, 1, 6})) << "the destination rectangle";
    });
  }
}

}  // namespace
}  // namespace qz
