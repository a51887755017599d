// The web view's platform base in a test player: the view port is stored
// before the host places the view; a drawing the host completes reaches the
// owner's listeners as a "webViewDrawComplete" event with the bitmap, or
// encoded as PNG or JPEG (read back by Pillow and compared with what the
// host drew); a failed drawing sends nothing, and options of another kind
// send the event without pictures. And the deferred callback, which runs
// once at the player's next timer service.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "memory/gc/Rooted.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "display/events/EventDispatcherObject.h"
#include "player/Player.h"
#include "player/PlayerTimers.h"
#include "render/bitmap/PythonRef.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "display/api/WebViewPlatform.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/text/TextWriter.h"

namespace qz::gl {
namespace {

using namespace abc_apilib;

// The colour the test view paints at (x, y): flat 16 x 16 blocks, which
// JPEG keeps nearly exact.
uint32_t viewColor(int32_t x, int32_t y) {
  const uint32_t bx = uint32_t(x / 16), by = uint32_t(y / 16);
  return 0xFF000000u | (40 + 70 * bx) << 16 | (200 - 60 * by) << 8 | (30 + 50 * ((bx + by) % 3));
}

struct TestOwner final : WebViewOwner {
  events::EventDispatcherObject* eventDispatcher() override { return dispatcher; }
  DisplayContext* displayContext() override { return context; }
  events::EventDispatcherObject* dispatcher = nullptr;
  DisplayContext* context = nullptr;
};

// A view whose host paints the blocks through the bitmap's own fillRect,
// or fails.
class TestView final : public WebViewPlatform {
 public:
  TestView(WebViewOwner* owner, test::ApiCalls* calls, bool draws)
      : WebViewPlatform(&hostObject, owner), calls_(calls), draws_(draws) {}
  using WebViewPlatform::hostState_;

  std::vector<SRECT> applied;  ///< What the host read when it placed the view.
  std::vector<SRECT> storedWhenApplied;
  int32_t draws = 0;
  int hostObject = 0;

 protected:
  void applyViewPort(const SRECT& port) override {
    applied.push_back(port);
    storedWhenApplied.push_back(viewPort());
  }
  bool drawInto(BitmapDataObject* bitmap) override {
    ++draws;
    if (!draws_) return false;
    ScriptValue b = objectToValue(bitmap);
    const int32_t w = int32_t(valueToNumber(calls_->get(b, "width")));
    const int32_t h = int32_t(valueToNumber(calls_->get(b, "height")));
    for (int32_t y = 0; y < h; y += 16)
      for (int32_t x = 0; x < w; x += 16) {
        ScriptValue r = calls_->make(kClass_Rectangle, {intToValue(x), intToValue(y), intToValue(16), intToValue(16)});
        calls_->call(b, "fillRect", {r, doubleToValue(calls_->core, viewColor(x, y))});
      }
    return true;
  }

 private:
  test::ApiCalls* calls_;
  bool draws_;
};

// What a listener saw of one event (copied out while the event lived).
struct SeenEvent {
  std::string type, targetType;
  Rooted<ScriptValue> bitmap = kNullObjectValue;  ///< Held: the list of events is no memory the collector scans.
  bool hasPng = false, hasJpeg = false;
  std::vector<uint8_t> png, jpeg;
  uint32_t bitmapWidth = 0, bitmapHeight = 0;
};

std::vector<uint8_t> bytesOf(ScriptValue v) {
  if (!isObjectValue(v) || isNullValue(v)) return {};
  ByteArrayCore& core = static_cast<ByteArrayObject*>(valueObject(v))->core();
  return std::vector<uint8_t>(core.bytes(), core.bytes() + core.length());
}

// The picture as Pillow decodes it: width and height (32-bit little-endian) then RGB rows.
struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
Decoded decodeWithPillow(const std::vector<uint8_t>& file) {
  const std::string script =
      "import sys, io, struct\n"
      "from PIL import Image\n"
      "im = Image.open(io.BytesIO(sys.stdin.buffer.read()))\n"
      "im.load()\n"
      "rgb = im.convert('RGB')\n"
      "sys.stdout.buffer.write(struct.pack('<II', *rgb.size) + rgb.tobytes())\n";
  std::vector<uint8_t> out = bitmap::testing::runPython(script, file);
  Decoded d;
  if (out.size() < 8) return d;
  std::memcpy(&d.width, out.data(), 4);
  std::memcpy(&d.height, out.data() + 4, 4);
  d.rgb.assign(out.begin() + 8, out.end());
  return d;
}

// The largest channel difference between the decoded picture and the
// blocks, leaving out the pixels within `margin` of a block's edge (where a
// JPEG decoder blends the halved colour planes of neighbouring blocks).
int32_t worstDifference(const Decoded& d, uint32_t margin) {
  int32_t worst = 0;
  auto inside = [&](uint32_t v) { return v % 16 >= margin && v % 16 < 16 - margin; };
  for (uint32_t y = 0; y < d.height; ++y)
    for (uint32_t x = 0; x < d.width; ++x) {
      if (!inside(x) || !inside(y)) continue;
      const uint32_t c = viewColor(int32_t(x), int32_t(y));
      const uint8_t* p = &d.rgb[(y * d.width + x) * 3];
      for (int ch = 0; ch < 3; ++ch) {
        const int32_t want = int32_t(c >> (16 - 8 * ch) & 0xFF);
        worst = std::max(worst, std::abs(int32_t(p[ch]) - want));
      }
    }
  return worst;
}

// To look at, where the looker names a folder: never a fixed name in the working folder, which runs share.
void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("QZ_TEST_OUTPUT_DIR");
  if (!dir || !*dir) return;
  if (FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

class WebViewPlatformTest : public test::ApiPlayerTest {
 protected:
  // An EventDispatcher that owns the view, and a listener that copies what it hears.
  void makeOwner() {
    ownerValue = make(kClass_EventDispatcher);
    owner.dispatcher = events::EventDispatcherObject::ofValue(ownerValue);
    call(ownerValue, "addEventListener", {s("webViewDrawComplete"), listener([this](ScriptValue e) {
                                            SeenEvent seen;
                                            seen.type = text(get(e, "type"));
                                            seen.targetType = text(get(e, "targetType"));
                                            seen.bitmap = get(e, "bitmapData");
                                            if (!isNullValue(seen.bitmap)) {
                                              seen.bitmapWidth = uint32_t(valueToNumber(get(seen.bitmap, "width")));
                                              seen.bitmapHeight = uint32_t(valueToNumber(get(seen.bitmap, "height")));
                                            }
                                            seen.hasPng = !isNullValue(get(e, "pngImage"));
                                            seen.hasJpeg = !isNullValue(get(e, "jpegImage"));
                                            seen.png = bytesOf(get(e, "pngImage"));
                                            seen.jpeg = bytesOf(get(e, "jpegImage"));
                                            heard.push_back(std::move(seen));
                                          })});
  }
  template <class Body>
  void inWorld(Body&& body) {
    inPlayer(world.player(), [&] {
      makeOwner();
      body();
    });
  }

  TestOwner owner;
  /// Held: the fixture is no memory the collector scans, and the owner was freed under the dispatch.
  Rooted<ScriptValue> ownerValue;
  std::vector<SeenEvent> heard;
};

TEST_F(WebViewPlatformTest, TheViewPortIsStoredBeforeTheHostPlacesTheView) {
  TestView view(&owner, this, true);
  EXPECT_EQ(view.hostState_, 0u);
  EXPECT_EQ(view.host(), &view.hostObject);
  EXPECT_EQ(view.owner(), &owner);
  const SRECT port{10, 330, 20, 260};
  view.setViewPort(port);
  ASSERT_EQ(view.applied.size(), 1u);
  EXPECT_EQ(view.applied[0], port);
  EXPECT_EQ(view.storedWhenApplied[0], port) << "the host reads the new rectangle";
  EXPECT_EQ(view.viewPort(), port);

  // The owner's display context, or none without an owner.
  alignas(8) static char context[8];
  owner.context = reinterpret_cast<DisplayContext*>(context);
  EXPECT_EQ(view.ownerDisplayContext(), owner.context);
  TestView orphan(nullptr, this, true);
  EXPECT_EQ(orphan.ownerDisplayContext(), nullptr);
  EXPECT_EQ(orphan.owner(), nullptr);
}

TEST_F(WebViewPlatformTest, ADrawingIntoABitmapReachesTheOwnerWithThatBitmap) {
  inWorld([&] {
    TestView view(&owner, this, true);
    ScriptValue bmp = make(kClass_BitmapData, {intToValue(32), intToValue(16)});
    view.completeDrawToBitmap(static_cast<BitmapDataObject*>(valueObject(bmp)));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, "webViewDrawComplete");
    EXPECT_EQ(heard[0].targetType, "BMP");
    EXPECT_EQ(heard[0].bitmap.get(), bmp) << "the bitmap drawn into, not a copy";
    EXPECT_FALSE(heard[0].hasPng);
    EXPECT_FALSE(heard[0].hasJpeg);
    EXPECT_EQ(uint32_t(valueToNumber(call(bmp, "getPixel32", {intToValue(20), intToValue(3)}))), viewColor(20, 3));

    // A drawing that fails sends nothing.
    TestView failing(&owner, this, false);
    failing.completeDrawToBitmap(static_cast<BitmapDataObject*>(valueObject(bmp)));
    EXPECT_EQ(failing.draws, 1);
    EXPECT_EQ(heard.size(), 1u);
  });
}

// One kind of options: the field its bytes go to and the picture's worst channel difference.
struct EncodedRow {
  const char* name;
  int32_t optionsClass;  ///< -1: a plain Object; -2: null.
  enum class Field { Png, Jpeg, None } field;
  int32_t tolerance;
  uint32_t margin;  ///< Pixels next to a block's edge left out of the comparison.
};

TEST_F(WebViewPlatformTest, AnEncodedDrawingCarriesThePictureTheOptionsAskFor) {
  const EncodedRow rows[] = {
      {"png", kClass_PNGEncoderOptions, EncodedRow::Field::Png, 0, 0},
      {"jpeg", kClass_JPEGEncoderOptions, EncodedRow::Field::Jpeg, 3, 2},
      {"jpegxr", kClass_JPEGXREncoderOptions, EncodedRow::Field::None, 0, 0},
      {"object", -1, EncodedRow::Field::None, 0, 0},
      {"null", -2, EncodedRow::Field::None, 0, 0},
  };
  inWorld([&] {
    TestView view(&owner, this, true);
    // The picture has the view port's size wherever the port lies.
    view.setViewPort(SRECT{100, 148, 40, 72});
    for (const EncodedRow& row : rows) {
      SCOPED_TRACE(row.name);
      heard.clear();
      ScriptValue options = row.optionsClass == -2   ? kNullObjectValue
                            : row.optionsClass == -1 ? object()
                                                     : make(row.optionsClass);
      if (row.optionsClass == kClass_JPEGEncoderOptions) set(options, "quality", intToValue(95));
      view.completeDrawEncoded(options);
      ASSERT_EQ(heard.size(), 1u) << "the event goes whatever the options";
      const SeenEvent& e = heard[0];
      EXPECT_EQ(e.type, "webViewDrawComplete");
      EXPECT_TRUE(isNullValue(e.bitmap));
      EXPECT_EQ(e.hasPng, row.field == EncodedRow::Field::Png);
      EXPECT_EQ(e.hasJpeg, row.field == EncodedRow::Field::Jpeg);
      EXPECT_EQ(e.targetType, row.field == EncodedRow::Field::Png    ? "PNG"
                              : row.field == EncodedRow::Field::Jpeg ? "JPEG"
                                                                     : "NONE");
      if (row.field == EncodedRow::Field::None) continue;
      const std::vector<uint8_t>& file = row.field == EncodedRow::Field::Png ? e.png : e.jpeg;
      ASSERT_FALSE(file.empty());
      writeFile(row.field == EncodedRow::Field::Png ? "webview_drawn.png" : "webview_drawn.jpg", file);
      Decoded d = decodeWithPillow(file);
      EXPECT_EQ(d.width, 48u);
      EXPECT_EQ(d.height, 32u);
      ASSERT_EQ(d.rgb.size(), size_t(48 * 32 * 3));
      EXPECT_LE(worstDifference(d, row.margin), row.tolerance);
    }
  });
}

// The console lines of the player's core (uncaught errors are reported there).
struct ConsoleLines final : OutputStream {
  void writeText(const char* t) override { text += t; }
  void writeBytes(const char* b, size_t n) override { text.append(b, n); }
  std::string text;
};

TEST_F(WebViewPlatformTest, AnEncodedDrawingThatCannotBeMadeSendsNothing) {
  ConsoleLines console;
  inWorld([&] {
    core->setConsoleOutput(&console);
    // The host fails to draw.
    TestView failing(&owner, this, false);
    failing.setViewPort(SRECT{0, 16, 0, 16});
    failing.completeDrawEncoded(make(kClass_PNGEncoderOptions));
    EXPECT_EQ(failing.draws, 1);
    EXPECT_TRUE(heard.empty());

    // No view port yet, one turned inside out, and one wider than 32 bits: no bitmap, no drawing, no event,
    // nothing thrown.
    TestView view(&owner, this, true);
    for (const SRECT& port : {SRECT{0, 0, 0, 0}, SRECT{20, 10, 0, 16}, SRECT{-2147483647, 2147483647, 0, 16}}) {
      view.setViewPort(port);
      view.completeDrawEncoded(make(kClass_PNGEncoderOptions));
    }
    EXPECT_EQ(view.draws, 0);
    EXPECT_TRUE(heard.empty());
    EXPECT_NE(console.text.find("Error #2015"), std::string::npos) << "reported: " << console.text;
    console.text.clear();

    // A JPEG quality beyond 100 fails the encoder: no event.
    view.setViewPort(SRECT{0, 16, 0, 16});
    ScriptValue options = make(kClass_JPEGEncoderOptions);
    set(options, "quality", intToValue(101));
    view.completeDrawEncoded(options);
    EXPECT_EQ(view.draws, 1);
    EXPECT_TRUE(heard.empty());
    EXPECT_NE(console.text.find("RangeError"), std::string::npos) << "reported: " << console.text;

    // A view without an owner draws for nobody.
    TestView orphan(nullptr, this, true);
    orphan.setViewPort(SRECT{0, 16, 0, 16});
    orphan.completeDrawEncoded(make(kClass_PNGEncoderOptions));
    EXPECT_TRUE(heard.empty());
    core->setConsoleOutput(nullptr);
  });
}

// ---- the deferred callback ---------------------------------------------------------------------

struct CallbackLog {
  static void note(void* data) { static_cast<CallbackLog*>(data)->calls.push_back(static_cast<CallbackLog*>(data)); }
  std::vector<void*> calls;
};

class DeferredCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.player().clock = 1000;
    world.start();
  }
  // One frame later, the timers run.
  void service() {
    world.player().clock += 17;
    world.player().intervalTimers().runTimers(world.player());
  }
  test::PlayerWorld world;
};

TEST_F(DeferredCallbackTest, ItRunsOnceAtTheNextTimerService) {
  CallbackLog log;
  auto entry = std::make_unique<DeferredCallback>(&world.player(), nullptr, &CallbackLog::note, &log);
  EXPECT_EQ(entry->interval(), 0);
  EXPECT_FALSE(entry->isRepeating());
  EXPECT_EQ(entry->userData(), &log);
  PlayerTimerList& timers = world.player().intervalTimers();
  const int32_t id = timers.addTimer(std::move(entry));
  ASSERT_NE(id, 0);
  EXPECT_TRUE(log.calls.empty()) << "nothing runs as it is added";
  service();
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], &log) << "called with its user data";
  service();
  service();
  EXPECT_EQ(log.calls.size(), 1u) << "once only";
  EXPECT_EQ(timers.find(id), nullptr) << "off the list after it ran";
}

TEST_F(DeferredCallbackTest, WithoutACallbackItDoesNothing) {
  PlayerTimerList& timers = world.player().intervalTimers();
  const int32_t id = timers.addTimer(std::make_unique<DeferredCallback>(&world.player(), nullptr, nullptr, nullptr));
  ASSERT_NE(id, 0);
  service();
  service();
  EXPECT_EQ(timers.find(id), nullptr);
}

}  // namespace
}  // namespace qz::gl
