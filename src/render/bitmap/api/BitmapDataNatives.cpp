// The natives of pryle.display:BitmapData and its companions (bitmapdata.as):
// script values in, BitmapOps and its neighbours do the work, numbered
// errors out as the script's error classes.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "apilib/BitmapData.h"
#include "apilib/BitmapDataChannel.h"
#include "apilib/BitmapEncodingColorSpace.h"
#include "apilib/ColorTransform.h"
#include "apilib/IBitmapDrawable.h"
#include "apilib/JPEGEncoderOptions.h"
#include "apilib/JPEGXREncoderOptions.h"
#include "apilib/Matrix.h"
#include "apilib/PNGEncoderOptions.h"
#include "apilib/Point.h"
#include "apilib/Rectangle.h"
#include "apilib/bitmapdata_script.h"
#include "apilib_classes.h"
#include "memory/platform/Telemetry.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "player/api/ApiScripts.h"
#include "render/bitmap/BitmapCodecs.h"
#include "render/bitmap/BitmapDraw.h"
#include "render/bitmap/BitmapGenerators.h"
#include "render/bitmap/api/BitmapScriptValues.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/DisplacementMapFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/filters/api/BitmapFilterObject.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/CallFrame.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using bitmap::BitmapDataCore;
using bitmap::BitmapStatus;
using bitmap::CoreRef;
using bitmap::ScriptPoint;
using bitmap::ScriptRect;
using namespace qz::bitmapscript;

namespace {

// The character kind of a SWF bitmap symbol.
constexpr int32_t kSymbolKindBitmap = 1;

// The receiver's core, checked: a disposed bitmap raises 2015. Members that
// only read the size leave a symbol's shared pixels shared.
BitmapDataCore* sizeCore(BitmapDataObject* self, MethodEnv* env) {
  // A missing core and a core whose pixels are gone end in the same error, because checkValid is
  // handed null in both cases. The callers use the returned pointer at once, so raise must not
  // come back here.
  BitmapDataCore* c = self->core();
  if (!c || !c->hasPixels()) raise(env, bitmap::checkValid(nullptr));
  return c;
}

// The same with pixels of its own, ready to be read and written.
BitmapDataCore* validCore(BitmapDataObject* self, MethodEnv* env) {
  // The size check runs first, so a disposed bitmap gets its own error and never reaches the
  // copying step. After that a failing ensureOwnPixels can only mean that the private pixels could
  // not be obtained, which is reported as out of memory.
  BitmapDataCore* c = sizeCore(self, env);
  if (!c->ensureOwnPixels()) raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::OutOfMemory));
  return c;
}

// Maps a null script argument to a null core, so that the bitmap operation itself decides which
// error a missing bitmap gives. No check for disposed pixels happens here.
BitmapDataCore* coreOf(BitmapDataObject* o) { return o ? o->core() : nullptr; }

// A 32-bit conversion of each of the first 256 elements (missing ones 0).
std::vector<int32_t> paletteOf(ArrayObject* a) {
  // The table always has 256 entries whatever the array's length. With three elements, out[0] to
  // out[2] are converted and the other 253 stay 0; elements from index 256 on are ignored.
  std::vector<int32_t> out(256, 0);
  uint32_t n = std::min<uint32_t>(256, arrayLength(a));
  for (uint32_t i = 0; i < n; ++i) out[i] = valueToInt32(a->getByIndex(i));
  return out;
}

// Bytes from a ByteArray's position to its end.
bitmap::PixelBytes bytesFrom(ByteArrayObject* data) {
  // The copy starts at the array's position, so offsets in the result count from there and not
  // from the start of the array. With length 10 and position 4 the result holds 6 bytes, and its
  // byte 0 is the array's byte 4. A caller that moves the array's position must add the two.
  bitmap::PixelBytes p;
  ByteArrayCore& c = data->core();
  p.littleEndian = c.isLittleEndian();
  // A position at or past the end leaves the bytes empty. Without this test the range would run
  // backwards when the position lies beyond the length.
  if (c.position() < c.length()) p.bytes.assign(c.bytes() + c.position(), c.bytes() + c.length());
  return p;
}

// The security context of the calling code: the player's current one, else
// that of the movie whose code runs innermost; null when neither exists.
SecurityContext* callerContext(Player* player, VmCore* core) {
  // The sources are tried in a fixed order and the first hit wins: the player's current context
  // hides that of the running movie. The result can be null, so a user has to handle that before
  // reading anything from it.
  if (!player) return nullptr;
  if (SecurityContext* current = player->currentSecurityContext()) return current;
  // The innermost context need not belong to a movie, which is why the cast is a checked one;
  // another kind of context gives no movie and so a null result.
  auto* code = dynamic_cast<MovieScriptContext*>(innermostScriptContext(core));
  ScriptMovie* movie = code ? code->movie() : nullptr;
  return movie ? player->securityRegistry().contextOfScriptRecord(movie->exactDomainRecord(), movie->swfVersion())
               : nullptr;
}

// A span of a bitmap operation, reported with the area it wrote and the
// bitmap's telemetry id when the session captures display objects.
class BitmapSpan {
 public:
  // The clock is read here, so a span built as the first statement of an operation also covers its
  // argument conversions and checks. There is no destructor: an operation that raises before
  // calling done leaves no span behind.
  BitmapSpan(const char* name, BitmapDataObject* self, MethodEnv* env) : name_(name), self_(self) {
    TelemetrySession* t = env->core()->telemetrySession();
    // All three conditions must hold, or session_ stays null and done does nothing. The time is
    // not read for a session that would not take the span.
    if (t && t->isActive() && t->capturesDisplayObjects()) {
      session_ = t;
      start_ = t->currentTime();
    }
  }
  /// Sends the span (after a successful operation).
  void done(const SRECT& area) {
    // The activity is asked again because the session may have ended while the operation ran.
    if (session_ && session_->isActive()) session_->sendAreaSpan(name_, start_, area, self_->telemetryId());
  }

 private:
  // Only the pointer is kept, so the name must outlive the span; the callers pass string literals.
  const char* name_;
  BitmapDataObject* self_;
  // Null means that nothing is being recorded, and start_ has no meaning then.
  TelemetrySession* session_ = nullptr;
  int64_t start_ = 0;
};

void drawNative(BitmapDataObject* self, ScriptObject* source, ScriptObject* matrix, ScriptObject* colorTransform,
                String* blendMode, ScriptObject* clipRect, bool smoothing, String* quality, bool withQuality,
                MethodEnv* env) {
  // Shared body of draw and drawWithQuality. It checks the destination, sorts the source into a
  // bitmap or a display subtree, converts the optional arguments, runs the matching draw and then
  // turns its status into a script error or a finished span.
  BitmapSpan span(".rend.bitmapdata.draw", self, env);
  BitmapDataCore* dest = validCore(self, env);
  // A null source is replaced by the script's null value, so the same lookup serves every
  // argument. When src is set no subtree is built, and the later choices between the two rest on
  // that.
  BitmapDataObject* src = BitmapDataObject::ofValue(source ? objectToValue(source) : kNullObjectValue);
  // Anything else must be a display object.
  std::unique_ptr<bitmap::DrawableSubtree> subtree = src ? nullptr : bitmap::drawableSubtreeOf(source);
  // Neither form matched, so the source is refused before the matrix, the colours or the clip are
  // converted.
  if (!src && !subtree)
    raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::IncorrectType, "0", "IBitmapDrawable"));
  // Each optional argument has a local that is filled only when the script gave one, and its
  // address is passed only then. Null therefore means "not given", which the draw can tell apart
  // from a matrix or clip that happens to hold default values.
  bitmap::DrawMatrix m;
  if (matrix) m = matrixOf(matrix);
  ColorTransformRecord ct{};
  if (colorTransform) ct = colorTransformOf(colorTransform);
  ScriptRect clip;
  if (clipRect) clip = rectOf(clipRect);
  // These strings own the characters that blendArg and qualityArg point into, so they must live
  // until the draw call has returned.
  std::string blend = blendMode ? utf8String(blendMode) : std::string();
  std::string q = quality ? utf8String(quality) : std::string();
  const char* blendArg = blendMode ? blend.c_str() : nullptr;
  const char* qualityArg = quality ? q.c_str() : nullptr;
  // Carries data both ways: the registry and the caller's context go in, and the URL used in the
  // sandbox error below comes out. A bitmap source does not use it, so it is filled only for a
  // subtree.
  bitmap::DrawReader reader;
  if (subtree) {
    auto* top = static_cast<PlayerToplevel*>(env->toplevel());
    Player* player = top->playerCore()->player();
    reader.registry = player ? &player->securityRegistry() : nullptr;
    reader.context = callerContext(player, env->core());
  }
  BitmapStatus st = src ? bitmap::drawBitmap(dest, src->core(), matrix ? &m : nullptr, colorTransform ? &ct : nullptr,
                                             blendArg, clipRect ? &clip : nullptr, smoothing, qualityArg)
                        : bitmap::drawSubtree(dest, *subtree, matrix ? &m : nullptr, colorTransform ? &ct : nullptr,
                                              blendArg, clipRect ? &clip : nullptr, smoothing, qualityArg, nullptr,
                                              &reader);
  // The subtree is released ahead of the raises below, so letting it go does not depend on how an
  // error leaves this function.
  subtree.reset();
  // These two results need the SecurityError class, and one needs message arguments that the
  // status does not supply here, so they are handled before the general raiseIfFailed.
  if (st.id == bitmap::BitmapErrorId::NoSecurityContext || st.id == bitmap::BitmapErrorId::SandboxViolation) {
    auto* top = static_cast<PlayerToplevel*>(env->toplevel());
    VmCore* core = env->core();
    // This throw must not return, because the next statement reads the URL through reader.context,
    // which callerContext may have left null.
    if (st.id == bitmap::BitmapErrorId::NoSecurityContext) top->throwPlayerError(BuiltinClass::SecurityError, 2000);
    const std::string& callerUrl = reader.context->url();
    // The message names the script method that was called, which is the only use of withQuality. A
    // caller without a URL appears as "unknown URL".
    top->throwPlayerError(BuiltinClass::SecurityError, 2193,
                          {core->newStringFromCString(withQuality ? "BitmapData.drawWithQuality" : "BitmapData.draw"),
                           core->newStringFromCString(callerUrl.empty() ? "unknown URL" : callerUrl.c_str()),
                           core->newStringFromCString(reader.url.c_str())});
  }
  raiseIfFailed(env, st);
  // SRECT lists xmin, xmax, ymin, ymax. Without a clip the whole destination is reported; with
  // one, only the part inside it. A clip at (10, 0) of 50 x 20 on a 40 x 40 bitmap gives x 10 to
  // 40 and y 0 to 20.
  span.done(clipRect ? bitmap::intersectRect(bitmap::rectangleToSRECT(clip), SRECT{0, dest->width(), 0, dest->height()})
                     : SRECT{0, dest->width(), 0, dest->height()});
}

}  // namespace

// ---- the option and constant classes (typed: the generator defines the script) ---------------------

void BitmapDataChannel_ctor(as::BitmapDataChannel, MethodEnv*) {}
void BitmapEncodingColorSpace_ctor(as::BitmapEncodingColorSpace, MethodEnv*) {}

void PNGEncoderOptions_ctor(as::PNGEncoderOptions self, bool fastCompression_, MethodEnv*) {
  // The option constructors only store their arguments through the generated setters.
  // BitmapData_encode reads the values back later, so a property changed after construction still
  // counts.
  self.fastCompression(fastCompression_);
}

void JPEGEncoderOptions_ctor(as::JPEGEncoderOptions self, uint32_t quality_, MethodEnv*) { self.quality(quality_); }

void JPEGXREncoderOptions_ctor(as::JPEGXREncoderOptions self, uint32_t quantization_, String* colorSpace_,
                               uint32_t trimFlexBits_, MethodEnv*) {
  self.quantization(quantization_);
  self.colorSpace(colorSpace_);
  self.trimFlexBits(trimFlexBits_);
}

// ---- construction and pixel access ----------------------------------------------------------------

void BitmapData_ctor(BitmapDataObject* self, int32_t width_, int32_t height_, bool transparent_, uint32_t fillColor_,
                     MethodEnv* env) {
  AotFrame frame(env);
  // A class bound to a SWF bitmap symbol (or with such a base) shares the
  // symbol's pixels; the arguments are not used then.
  ScriptCharacter* symbol = nullptr;
  // The lookup uses the traits of the actual object, so a script subclass is found by its own
  // class. Under a toplevel that is not the player's, symbol stays null and the arguments decide
  // the bitmap.
  if (auto* top = dynamic_cast<PlayerToplevel*>(env->toplevel()))
    symbol = top->findSymbolCharacter(self->traits(), kSymbolKindBitmap);
  CoreRef core(symbol ? BitmapDataCore::createShared(bitmap::symbolPixelsOf(symbol))
                      : BitmapDataCore::createBlank(width_, height_, transparent_, fillColor_, contentSwfVersion(env)));
  // Tested before setCore, so a core that has no pixels is never attached to the object by its
  // constructor.
  if (!core->hasPixels()) raise(env, bitmap::checkValid(nullptr));
  self->setCore(std::move(core));
}

int32_t BitmapData_get_width(BitmapDataObject* self, MethodEnv* env) { return sizeCore(self, env)->width(); }
int32_t BitmapData_get_height(BitmapDataObject* self, MethodEnv* env) { return sizeCore(self, env)->height(); }

ScriptObject* BitmapData_get_rect(BitmapDataObject* self, MethodEnv* env) {
  BitmapDataCore* c = sizeCore(self, env);
  // The edges are given as xmin, xmax, ymin, ymax, not as x, y, width, height: a 320 x 200 bitmap
  // gives {0, 320, 0, 200}.
  return newRectangle(env, SRECT{0, c->width(), 0, c->height()});
}

bool BitmapData_get_transparent(BitmapDataObject* self, MethodEnv* env) { return sizeCore(self, env)->transparent(); }

uint32_t BitmapData_getPixel(BitmapDataObject* self, int32_t x_, int32_t y_, MethodEnv* env) {
  // The mask drops the alpha byte, so a pixel of 0x80FF3300 is returned as 0xFF3300. Even this
  // read goes through validCore, so it makes a symbol's shared pixels the bitmap's own.
  return validCore(self, env)->getPixel32(x_, y_) & 0xFFFFFFu;
}

uint32_t BitmapData_getPixel32(BitmapDataObject* self, int32_t x_, int32_t y_, MethodEnv* env) {
  return validCore(self, env)->getPixel32(x_, y_);
}

void BitmapData_setPixel(BitmapDataObject* self, int32_t x_, int32_t y_, uint32_t color_, MethodEnv* env) {
  validCore(self, env)->setPixel(x_, y_, color_);
}

void BitmapData_setPixel32(BitmapDataObject* self, int32_t x_, int32_t y_, uint32_t color_, MethodEnv* env) {
  validCore(self, env)->setPixel32(x_, y_, color_);
}

void BitmapData_copyPixelsToByteArray(BitmapDataObject* self, ScriptObject* rect_, ByteArrayObject* data_,
                                      MethodEnv* env) {
  // The pixels are gathered in a buffer of their own and reach the ByteArray in a single write at
  // the end, so any error raised before that leaves the script's array as it was.
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  if (rect_) r = rectOf(rect_);
  bitmap::PixelBytes out;
  if (data_) {
    out.littleEndian = data_->core().isLittleEndian();
    // The size check against 32 bits uses the real position; the pixels
    // are gathered from 0 and written at the position afterwards.
    SRECT s = bitmap::intersectRect(bitmap::rectangleToSRECT(r), SRECT{0, c->width(), 0, c->height()});
    // The widening to 64 bits comes before the multiplication, so the product cannot wrap at 32
    // bits. Each pixel takes 4 bytes: an area of 100 x 50 needs 20000. An empty intersection
    // counts as 0 instead of multiplying reversed edges.
    uint64_t n = bitmap::rectEmpty(s) ? 0 : uint64_t(s.xmax - s.xmin) * uint64_t(s.ymax - s.ymin) * 4;
    // With the position at 4294960000, those 20000 bytes would end at 4294980000, past the limit
    // of 4294967295, and the call is refused before a pixel is copied.
    if (uint64_t(data_->core().position()) + n > 0xFFFFFFFFull)
      raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::OutOfMemory));
  }
  // Null arguments are passed on as null for the operation to judge. The lines below use data_
  // without a test, so they rely on a null one having been refused here.
  raiseIfFailed(env, bitmap::copyPixelsToByteArray(c, rect_ ? &r : nullptr, data_ ? &out : nullptr));
  ByteArrayCore& ba = data_->core();
  if (!out.bytes.empty()) {
    ba.write(out.bytes.data(), uint32_t(out.bytes.size()));
  }
}

ByteArrayObject* BitmapData_getPixels(BitmapDataObject* self, ScriptObject* rect_, MethodEnv* env) {
  // Called for its check alone: a disposed bitmap raises before the new ByteArray is made. The
  // copy that follows checks again for itself.
  validCore(self, env);
  ByteArrayObject* bytes = ByteArrayClass::newByteArray(env->toplevel());
  BitmapData_copyPixelsToByteArray(self, rect_, bytes, env);
  return bytes;
}

void BitmapData_setPixels(BitmapDataObject* self, ScriptObject* rect_, ByteArrayObject* inputByteArray_,
                          MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  if (rect_) r = rectOf(rect_);
  bitmap::PixelBytes in;
  // The bytes are copied only when both arguments are there. An array without a rectangle is still
  // passed as a non-null empty buffer, so the operation can see which of the two is missing.
  if (inputByteArray_ && rect_) in = bytesFrom(inputByteArray_);
  BitmapStatus st = bitmap::setPixels(c, rect_ ? &r : nullptr, inputByteArray_ ? &in : nullptr);
  if (inputByteArray_ && rect_) {
    ByteArrayCore& ba = inputByteArray_->core();
    // in.position counts from the start of the copy, so it is added to the old position: an array
    // at 8 from which 16 bytes were consumed moves to 24. This happens before the status is
    // raised, so a failed call also keeps its progress.
    ba.setPosition(ba.position() + in.position);
  }
  raiseIfFailed(env, st);
}

ScriptObject* BitmapData_getVector(BitmapDataObject* self, ScriptObject* rect_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  if (rect_) r = rectOf(rect_);
  std::vector<uint32_t> words;
  // The words are collected first and any error is raised here, so the script vector is created
  // only after success and with its final length.
  raiseIfFailed(env, bitmap::getVector(c, rect_ ? &r : nullptr, words));
  ClassClosure* uintClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Uint));
  auto* v = static_cast<UIntVectorObject*>(VectorClass::createVector(env->toplevel(), uintClass,
                                                                     uint32_t(words.size())));
  for (uint32_t i = 0; i < words.size(); ++i) v->put(i, words[i]);
  return v;
}

void BitmapData_setVector(BitmapDataObject* self, ScriptObject* rect_, ScriptObject* inputVector_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  if (rect_) r = rectOf(rect_);
  std::vector<uint32_t> words;
  if (inputVector_) {
    // The cast is unchecked, so the argument must already be a vector of uint when it arrives; the
    // parameter's type here does not enforce it. The words are copied out, and the operation works
    // on the copy.
    auto* v = static_cast<UIntVectorObject*>(inputVector_);
    words.assign(v->list().elements(), v->list().elements() + v->getLength());
  }
  raiseIfFailed(env, bitmap::setVector(c, rect_ ? &r : nullptr, inputVector_ ? &words : nullptr));
}

// Locking goes through sizeCore and not validCore, so it does not by itself give the bitmap pixels
// of its own.
void BitmapData_lock(BitmapDataObject* self, MethodEnv* env) { sizeCore(self, env)->lockUpdates(); }

void BitmapData_unlock(BitmapDataObject* self, ScriptObject* changeRect_, MethodEnv* env) {
  BitmapDataCore* c = sizeCore(self, env);
  // No rectangle is passed on as null and not as an empty rectangle, which keeps "nothing was
  // specified" distinct from "an empty area changed".
  if (!changeRect_) {
    c->unlockUpdates(nullptr);
    return;
  }
  SRECT r = bitmap::rectangleToSRECT(rectOf(changeRect_));
  c->unlockUpdates(&r);
}

void BitmapData_dispose(BitmapDataObject* self, MethodEnv* env) {
  // Only a missing core is an error here. The pixels are not tested as in the other members, so
  // disposing of a bitmap a second time does not raise from this check. The core itself stays
  // attached, now without pixels.
  if (!self->core()) raise(env, bitmap::checkValid(nullptr));
  self->core()->dispose();
}

BitmapDataObject* BitmapData_clone(BitmapDataObject* self, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  CoreRef copy(BitmapDataCore::clone(*c));
  // The source has already passed validCore, so a failure at this point is about the copy. It is
  // reported with the same error as a bitmap without pixels.
  if (!copy || !copy->hasPixels()) raise(env, bitmap::checkValid(nullptr));
  return newBitmapData(env, std::move(copy));
}

// ---- copying, composing and queries ---------------------------------------------------------------

void BitmapData_copyPixels(BitmapDataObject* self, BitmapDataObject* sourceBitmapData_, ScriptObject* sourceRect_,
                           ScriptObject* destPoint_, BitmapDataObject* alphaBitmapData_, ScriptObject* alphaPoint_,
                           bool mergeAlpha_, MethodEnv* env) {
  BitmapSpan span(".rend.bitmapdata.copypixels", self, env);
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  ScriptPoint p, ap;
  if (sourceRect_) r = rectOf(sourceRect_);
  if (destPoint_) p = pointOf(destPoint_);
  if (alphaPoint_) ap = pointOf(alphaPoint_);
  // The converted locals are passed only for arguments the script gave. Null bitmaps, rectangles
  // and points are left to the operation, whose failure raises here and so skips the span below.
  raiseIfFailed(env, bitmap::copyPixels(c, coreOf(sourceBitmapData_), sourceRect_ ? &r : nullptr,
                                        destPoint_ ? &p : nullptr, coreOf(alphaBitmapData_),
                                        alphaPoint_ ? &ap : nullptr, mergeAlpha_));
  // The destination rectangle: the source rectangle's size at the point.
  bitmap::ScriptRect at{p.x, p.y, r.width, r.height};
  // Only the destination's bounds trim the reported area. A 50 x 50 source rectangle placed at
  // (80, 10) in a 100 x 100 bitmap is reported as x 80 to 100 and y 10 to 60.
  span.done(bitmap::intersectRect(bitmap::rectangleToSRECT(at), SRECT{0, c->width(), 0, c->height()}));
}

void BitmapData_copyChannel(BitmapDataObject* self, BitmapDataObject* sourceBitmapData_, ScriptObject* sourceRect_,
                            ScriptObject* destPoint_, uint32_t sourceChannel_, uint32_t destChannel_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  ScriptPoint p;
  if (sourceRect_) r = rectOf(sourceRect_);
  if (destPoint_) p = pointOf(destPoint_);
  raiseIfFailed(env, bitmap::copyChannel(c, coreOf(sourceBitmapData_), sourceRect_ ? &r : nullptr,
                                         destPoint_ ? &p : nullptr, sourceChannel_, destChannel_));
}

void BitmapData_merge(BitmapDataObject* self, BitmapDataObject* sourceBitmapData_, ScriptObject* sourceRect_,
                      ScriptObject* destPoint_, uint32_t redMultiplier_, uint32_t greenMultiplier_,
                      uint32_t blueMultiplier_, uint32_t alphaMultiplier_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  ScriptPoint p;
  if (sourceRect_) r = rectOf(sourceRect_);
  if (destPoint_) p = pointOf(destPoint_);
  raiseIfFailed(env, bitmap::merge(c, coreOf(sourceBitmapData_), sourceRect_ ? &r : nullptr,
                                   destPoint_ ? &p : nullptr, redMultiplier_, greenMultiplier_, blueMultiplier_,
                                   alphaMultiplier_));
}

void BitmapData_paletteMap(BitmapDataObject* self, BitmapDataObject* sourceBitmapData_, ScriptObject* sourceRect_,
                           ScriptObject* destPoint_, ArrayObject* redArray_, ArrayObject* greenArray_,
                           ArrayObject* blueArray_, ArrayObject* alphaArray_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  ScriptPoint p;
  if (sourceRect_) r = rectOf(sourceRect_);
  if (destPoint_) p = pointOf(destPoint_);
  // The conversions may run script: they come before any pixel is read.
  std::vector<int32_t> red, green, blue, alpha;
  // A null array and an empty one differ: null stays a null table pointer, while an empty array
  // becomes a table of 256 zeros.
  if (redArray_) red = paletteOf(redArray_);
  if (greenArray_) green = paletteOf(greenArray_);
  if (blueArray_) blue = paletteOf(blueArray_);
  if (alphaArray_) alpha = paletteOf(alphaArray_);
  BitmapStatus st = bitmap::paletteMap(c, coreOf(sourceBitmapData_), sourceRect_ ? &r : nullptr,
                                       destPoint_ ? &p : nullptr, redArray_ ? &red : nullptr,
                                       greenArray_ ? &green : nullptr, blueArray_ ? &blue : nullptr,
                                       alphaArray_ ? &alpha : nullptr);
  raiseIfFailed(env, st);
}

uint32_t BitmapData_threshold(BitmapDataObject* self, BitmapDataObject* sourceBitmapData_, ScriptObject* sourceRect_,
                              ScriptObject* destPoint_, String* operation_, uint32_t threshold_, uint32_t color_,
                              uint32_t mask_, bool copySource_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  ScriptPoint p;
  if (sourceRect_) r = rectOf(sourceRect_);
  if (destPoint_) p = pointOf(destPoint_);
  // Holds the characters of the operator for the length of the call. A null operator is passed as
  // null, not as an empty string.
  std::string op = operation_ ? utf8String(operation_) : std::string();
  uint32_t count = 0;
  raiseIfFailed(env, bitmap::threshold(c, coreOf(sourceBitmapData_), sourceRect_ ? &r : nullptr,
                                       destPoint_ ? &p : nullptr, operation_ ? op.c_str() : nullptr, threshold_,
                                       color_, mask_, copySource_, &count));
  return count;
}

void BitmapData_colorTransform(BitmapDataObject* self, ScriptObject* rect_, ScriptObject* colorTransform_,
                               MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  if (rect_) r = rectOf(rect_);
  ColorTransformRecord ct{};
  if (colorTransform_) ct = colorTransformOf(colorTransform_);
  raiseIfFailed(env, bitmap::colorTransform(c, rect_ ? &r : nullptr, colorTransform_ ? &ct : nullptr));
}

void BitmapData_fillRect(BitmapDataObject* self, ScriptObject* rect_, uint32_t color_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  if (rect_) r = rectOf(rect_);
  raiseIfFailed(env, bitmap::fillRect(c, rect_ ? &r : nullptr, color_));
}

void BitmapData_floodFill(BitmapDataObject* self, int32_t x_, int32_t y_, uint32_t color_, MethodEnv* env) {
  raiseIfFailed(env, bitmap::floodFill(validCore(self, env), x_, y_, color_));
}

void BitmapData_scroll(BitmapDataObject* self, int32_t x_, int32_t y_, MethodEnv* env) {
  raiseIfFailed(env, bitmap::scroll(validCore(self, env), x_, y_));
}

ScriptValue BitmapData_compare(BitmapDataObject* self, BitmapDataObject* otherBitmapData_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  int32_t code = 0;
  CoreRef difference;
  raiseIfFailed(env, bitmap::compare(c, coreOf(otherBitmapData_), &code, &difference));
  // The result has two shapes. Code 1 together with a difference bitmap returns a new BitmapData
  // that takes over that core; any other outcome returns the code as a number.
  if (code == 1 && difference) return objectToValue(newBitmapData(env, std::move(difference)));
  return intToValue(code);
}

bool BitmapData_hitTest(BitmapDataObject* self, ScriptObject* firstPoint_, uint32_t firstAlphaThreshold_,
                        ScriptValue secondObject_, ScriptObject* secondBitmapDataPoint_,
                        uint32_t secondAlphaThreshold_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptPoint first, secondPoint;
  if (firstPoint_) first = pointOf(firstPoint_);
  if (secondBitmapDataPoint_) secondPoint = pointOf(secondBitmapDataPoint_);
  bitmap::HitTestTarget second;
  // The second object is sorted by its class, with bitmaps first. A value of none of the three
  // classes leaves the target's kind at its default, and the hit test is left to judge it.
  if (BitmapDataObject* b = BitmapDataObject::ofValue(secondObject_)) {
    second.kind = bitmap::HitTestTarget::Kind::Bitmap;
    second.bitmap = b->core();
    // A second bitmap whose pixels are gone raises here. One that has no core at all passes as a
    // null bitmap and is judged by the operation.
    if (b->core() && !b->core()->hasPixels()) raise(env, bitmap::checkValid(nullptr));
  } else if (isInstanceOf(env, secondObject_, kClass_Point)) {
    second.kind = bitmap::HitTestTarget::Kind::Point;
    second.point = pointOf(valueObject(secondObject_));
  } else if (isInstanceOf(env, secondObject_, kClass_Rectangle)) {
    second.kind = bitmap::HitTestTarget::Kind::Rectangle;
    second.rect = rectOf(valueObject(secondObject_));
  }
  bool hit = false;
  raiseIfFailed(env, bitmap::hitTest(c, firstPoint_ ? &first : nullptr, firstAlphaThreshold_, second,
                                     secondBitmapDataPoint_ ? &secondPoint : nullptr, secondAlphaThreshold_, &hit));
  return hit;
}

ScriptObject* BitmapData_getColorBoundsRect(BitmapDataObject* self, uint32_t mask_, uint32_t color_, bool findColor_,
                                            MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  SRECT out{};
  bool found = false;
  raiseIfFailed(env, bitmap::getColorBoundsRect(c, mask_, color_, findColor_, &out, &found));
  // When no pixel matched, the script gets null and not an empty rectangle, so callers can tell
  // the two apart.
  if (!found) return nullptr;
  return newRectangle(env, out);
}

ScriptObject* BitmapData_histogram(BitmapDataObject* self, ScriptObject* hRect_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  if (hRect_) r = rectOf(hRect_);
  // Four channels of 256 counters, all starting at zero; the array takes 8 KB of stack.
  std::array<std::array<double, 256>, 4> counts{};
  raiseIfFailed(env, bitmap::histogram(c, hRect_ ? &r : nullptr, counts));
  Toplevel* top = env->toplevel();
  ClassClosure* number = top->builtinClass(builtinClassIndex(BuiltinClass::Number));
  ClassClosure* numbers = top->builtinClass(builtinClassIndex(BuiltinClass::VectorDouble));
  // The outer vector's elements are themselves vectors of Number, so it is created with the vector
  // class as its element type, while the inner ones use Number.
  auto* outer = static_cast<ObjectVectorObject*>(VectorClass::createVector(top, numbers, 4));
  for (uint32_t ch = 0; ch < 4; ++ch) {
    auto* v = static_cast<DoubleVectorObject*>(VectorClass::createVector(top, number, 256));
    for (uint32_t i = 0; i < 256; ++i) v->put(i, counts[ch][i]);
    outer->put(ch, objectToValue(v));
  }
  return outer;
}

// ---- drawing and generators -----------------------------------------------------------------------

void BitmapData_draw(BitmapDataObject* self, ScriptObject* source_, ScriptObject* matrix_,
                     ScriptObject* colorTransform_, String* blendMode_, ScriptObject* clipRect_, bool smoothing_,
                     MethodEnv* env) {
  // Passes no quality, and false for withQuality, so that a security error names draw and not
  // drawWithQuality.
  drawNative(self, source_, matrix_, colorTransform_, blendMode_, clipRect_, smoothing_, nullptr, false, env);
}

void BitmapData_drawWithQuality(BitmapDataObject* self, ScriptObject* source_, ScriptObject* matrix_,
                                ScriptObject* colorTransform_, String* blendMode_, ScriptObject* clipRect_,
                                bool smoothing_, String* quality_, MethodEnv* env) {
  drawNative(self, source_, matrix_, colorTransform_, blendMode_, clipRect_, smoothing_, quality_, true, env);
}

void BitmapData_noise(BitmapDataObject* self, int32_t randomSeed_, uint32_t low_, uint32_t high_,
                      uint32_t channelOptions_, bool grayScale_, MethodEnv* env) {
  raiseIfFailed(env, bitmap::noise(validCore(self, env), randomSeed_, low_, high_, channelOptions_, grayScale_));
}

void BitmapData_perlinNoise(BitmapDataObject* self, double baseX_, double baseY_, uint32_t numOctaves_,
                            int32_t randomSeed_, bool stitch_, bool fractalNoise_, uint32_t channelOptions_,
                            bool grayScale_, ArrayObject* offsets_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  std::vector<bitmap::OctaveOffset> offsets;
  if (offsets_) {
    // No more offsets are read than there are octaves: five points with three octaves give three
    // offsets, and one point with three octaves gives one. The operation sees the shorter list.
    uint32_t n = std::min(arrayLength(offsets_), numOctaves_);
    offsets.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      ScriptValue e = offsets_->getByIndex(i);
      // An element that is not a Point is skipped but keeps its slot with the default offset, so
      // the later points still belong to their own octaves.
      if (!isInstanceOf(env, e, kClass_Point)) continue;
      ScriptPoint p = pointOf(valueObject(e));
      offsets[i] = {p.x, p.y};
    }
  }
  raiseIfFailed(env, bitmap::perlinNoise(c, baseX_, baseY_, numOctaves_, randomSeed_, stitch_, fractalNoise_,
                                         channelOptions_, grayScale_, offsets_ ? &offsets : nullptr));
}

int32_t BitmapData_pixelDissolve(BitmapDataObject* self, BitmapDataObject* sourceBitmapData_,
                                 ScriptObject* sourceRect_, ScriptObject* destPoint_, int32_t randomSeed_,
                                 int32_t numPixels_, uint32_t fillColor_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  ScriptPoint p;
  if (sourceRect_) r = rectOf(sourceRect_);
  if (destPoint_) p = pointOf(destPoint_);
  int32_t next = 0;
  raiseIfFailed(env, bitmap::pixelDissolve(c, coreOf(sourceBitmapData_), sourceRect_ ? &r : nullptr,
                                           destPoint_ ? &p : nullptr, randomSeed_, numPixels_, fillColor_,
                                           contentSwfVersion(env), &next));
  return next;
}

// ---- filters ---------------------------------------------------------------------------------------

namespace {
// The filter's record after its preparation; a filter object without one is refused.
filters::FilterRecord* filterRecordOf(BitmapFilterObject* filter, MethodEnv* env, bool prepare) {
  // Preparation comes before the record is fetched, because the fetched record has to reflect it.
  // applyFilter asks for it; generateFilterRect does not.
  if (prepare) filter->prepareForUse(env);
  filters::FilterRecord* r = filter->filterRecord();
  if (!r) raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::InvalidParameter));
  // The kinds whose pixels depend on the content's version read it from the record.
  const int32_t version = contentSwfVersion(env);
  // The version is written into the filter's own record on each call, replacing what an earlier
  // use stored. Records of other kinds are left as they are.
  if (auto* blur = dynamic_cast<filters::BlurFilterRecord*>(r))
    blur->effectiveSwfVersion = version;
  else if (auto* shadow = dynamic_cast<filters::DropShadowFilterRecord*>(r))
    shadow->effectiveSwfVersion = version;
  else if (auto* map = dynamic_cast<filters::DisplacementMapFilterRecord*>(r))
    map->effectiveSwfVersion = version;
  return r;
}
}  // namespace

void BitmapData_applyFilter(BitmapDataObject* self, BitmapDataObject* sourceBitmapData_, ScriptObject* sourceRect_,
                            ScriptObject* destPoint_, BitmapFilterObject* filter_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  ScriptPoint p;
  if (sourceRect_) r = rectOf(sourceRect_);
  if (destPoint_) p = pointOf(destPoint_);
  filters::FilterRecord* record = nullptr;
  // The filter is touched only when all four arguments are there. Otherwise record stays null and
  // applyFilter reports the missing argument.
  if (sourceBitmapData_ && sourceRect_ && destPoint_ && filter_) {
    // The source is checked before the filter's preparation, so a disposed source raises without
    // preparing the filter.
    raiseIfFailed(env, bitmap::checkValid(sourceBitmapData_->core()));
    record = filterRecordOf(filter_, env, true);
  }
  raiseIfFailed(env, bitmap::applyFilter(c, coreOf(sourceBitmapData_), sourceRect_ ? &r : nullptr,
                                         destPoint_ ? &p : nullptr, record, contentSwfVersion(env)));
}

ScriptObject* BitmapData_generateFilterRect(BitmapDataObject* self, ScriptObject* sourceRect_,
                                            BitmapFilterObject* filter_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  if (sourceRect_) r = rectOf(sourceRect_);
  // Without a rectangle or a filter the record is null and the operation reports it; a filter that
  // has no record is refused inside filterRecordOf.
  filters::FilterRecord* record = sourceRect_ && filter_ ? filterRecordOf(filter_, env, false) : nullptr;
  SRECT out{};
  raiseIfFailed(env, bitmap::generateFilterRect(c, sourceRect_ ? &r : nullptr, record, &out));
  return newRectangle(env, out);
}

// ---- encoding and decoding ------------------------------------------------------------------------

ByteArrayObject* BitmapData_encode(BitmapDataObject* self, ScriptObject* rect_, ScriptValue compressor_,
                                   ByteArrayObject* byteArray_, MethodEnv* env) {
  BitmapDataCore* c = validCore(self, env);
  ScriptRect r;
  if (rect_) r = rectOf(rect_);
  bitmap::EncoderOptions options;
  // Declared outside the branches because options.colorSpace points into it until the encoder has
  // run.
  std::string colorSpace;
  // Says only that some object was passed. An object of none of the three option classes still
  // counts as given, and then the options keep their default kind.
  const bool given = isObjectValue(compressor_) && !isNullValue(compressor_);
  if (given) {
    ScriptObject* o = valueObject(compressor_);
    if (isInstanceOf(env, compressor_, kClass_PNGEncoderOptions)) {
      options.kind = bitmap::EncoderOptions::Kind::Png;
      options.fastCompression = PNGEncoderOptions_::get_fastCompression(o);
    } else if (isInstanceOf(env, compressor_, kClass_JPEGEncoderOptions)) {
      options.kind = bitmap::EncoderOptions::Kind::Jpeg;
      options.quality = JPEGEncoderOptions_::get_quality(o);
    } else if (isInstanceOf(env, compressor_, kClass_JPEGXREncoderOptions)) {
      options.kind = bitmap::EncoderOptions::Kind::JpegXr;
      options.quantization = JPEGXREncoderOptions_::get_quantization(o);
      String* space = JPEGXREncoderOptions_::get_colorSpace(o);
      if (space) colorSpace = utf8String(space);
      options.colorSpace = space ? colorSpace.c_str() : nullptr;
      options.trimFlexBits = JPEGXREncoderOptions_::get_trimFlexBits(o);
    }
  }
  ByteArrayObject* out = byteArray_;
  // A new array is made only when the call has both a rectangle and a compressor. If one is
  // missing, out may stay null and the encoder has to refuse the call before out is written to.
  if (rect_ && given && !out) out = ByteArrayClass::newByteArray(env->toplevel());
  // The refusal comes before the encoding, so a shareable array is neither written to nor has any
  // work done for it.
  if (out && out->core().isShareable())
    static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::SharedByteArrayRefused);
  bitmap::PixelBytes bytes;
  raiseIfFailed(env, bitmap::encode(c, rect_ ? &r : nullptr, given ? &options : nullptr, &bytes));
  if (!bytes.bytes.empty()) out->core().write(bytes.bytes.data(), uint32_t(bytes.bytes.size()));
  return out;
}

BitmapDataObject* BitmapData_static_decode(BitmapDataClass*, ByteArrayObject* data_, MethodEnv* env) {
  bitmap::PixelBytes in;
  if (data_) {
    ByteArrayCore& ba = data_->core();
    // Unlike bytesFrom, this copies the whole array and hands over the position separately, so
    // in.position is an offset into the array itself.
    if (ba.length()) in.bytes.assign(ba.bytes(), ba.bytes() + ba.length());
    in.position = ba.position();
  }
  CoreRef result;
  BitmapStatus st = bitmap::decode(data_ ? &in : nullptr, &result);
  // Since the position is absolute it is stored back without adding. It is set before the status
  // is raised, so the array also moves to where a failed decode stopped.
  if (data_) data_->core().setPosition(in.position);
  raiseIfFailed(env, st);
  // A decode can succeed without producing a bitmap; the script then gets null and no error.
  if (!result) return nullptr;
  return newBitmapData(env, std::move(result));
}

ScriptValue BitmapData_convertColorProfile(BitmapDataObject*, ScriptValue, ScriptValue, MethodEnv*) {
  return kNullObjectValue;
}

}  // namespace qz::abc_apilib

#endif  // the API block
