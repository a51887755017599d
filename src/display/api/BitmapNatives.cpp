// The natives of pryle.display:Bitmap (bitmap.as): the BitmapData it shows,
// pixel snapping and smoothing. The node's character is a private record of
// kind BitmapData whose body is the node's BitmapNodeSource (BitmapNode.h).
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cstring>
#include <memory>

#include "apilib/Bitmap.h"
#include "apilib/DisplayObject.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/BitmapNode.h"
#include "display/api/DisplayApi.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/bitmap/api/BitmapScriptValues.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

constexpr const char* kSnapNames[] = {"never", "always", "auto"};

[[noreturn]] void playerError(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args = {}) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(cls, id, args);
}

// Twips of a side in pixels, kept below the edge value that marks an empty rectangle.
int32_t sideTwips(int32_t pixels) { return int32_t(std::clamp<int64_t>(int64_t(pixels) * 20, 0, 0x7FFFFF0)); }

// The node's own bitmap character, made on first use.
CharacterRecord* bitmapCharacter(DisplayNode* n) {
  CharacterRecord* c = n->character();
  if (c && bitmapNodeSource(n)) return c;
  auto own = std::make_unique<CharacterRecord>();
  own->init(nullptr, 0xFFFF, CharacterKind::BitmapData, 255);
  own->flags |= 1;
  c = own.get();
  n->setCharacter(c);
  n->adoptCharacter(std::move(own));
  return c;
}

// Replaces what the node shows by `value`'s pixels (null: an empty container).
void attach(DisplayObject* self, BitmapDataObject* value, MethodEnv* env) {
  Bitmap_::set__bitmapData(self, value);
  bitmap::BitmapDataCore* core = nullptr;
  bitmap::CoreRef empty;
  if (value) {
    core = value->core();
    if (!core || !core->hasPixels()) playerError(env, BuiltinClass::ArgumentError, 2015);
  } else {
    empty.reset(bitmap::BitmapDataCore::createBlank(0, 0, true, 0, bitmapscript::contentSwfVersion(env)));
  }
  DisplayNode* n = self->node();
  if (!n) return;
  n->invalidate(nodeflag::kChanged);
  n->releaseRenderData(false);
  CharacterRecord* c = bitmapCharacter(n);
  int32_t w = core ? core->width() : 0, h = core ? core->height() : 0;
  c->bounds = c->edgeBounds = SRECT{0, sideTwips(w), 0, sideTwips(h)};
  auto source = core ? std::make_unique<BitmapNodeSource>(core, n)
                     : std::make_unique<BitmapNodeSource>(std::move(empty), n);
  c->body = source.get();
  self->setBitmapSource(std::move(source));
}

// The pixels of the bitmap a timeline placement shows (its source names the
// bitmap's record), as a new BitmapData; null for anything else.
BitmapDataObject* placedBitmapData(DisplayObject* self, MethodEnv* env) {
  CharacterRecord* c = self->node() ? self->node()->character() : nullptr;
  // A script bitmap's own record has no movie; a placement's belongs to one.
  const BitmapNodeSource* placed = bitmapNodeSource(self->node());
  if (!c || c->kind != CharacterKind::BitmapData || !c->movie || !placed) return nullptr;
  CharacterRecord* symbol = placed->sourceCharacter;
  if (!symbol || symbol->kind != CharacterKind::Bitmap) return nullptr;
  bitmap::CoreRef core(bitmap::BitmapDataCore::createShared(
      bitmap::symbolPixelsOf(static_cast<ScriptCharacter*>(static_cast<CharacterScriptView*>(symbol)))));
  return core->hasPixels() ? bitmapscript::newBitmapData(env, std::move(core)) : nullptr;
}

// `new` of a class bound to a SWF bitmap symbol (or with such a base) shows
// the symbol's pixels through a BitmapData of its own; null for other classes.
BitmapDataObject* boundBitmapData(DisplayObject* self, MethodEnv* env) {
  auto* top = dynamic_cast<PlayerToplevel*>(env->toplevel());
  ScriptCharacter* symbol = top ? top->findSymbolCharacter(self->traits(), int32_t(CharacterKind::Bitmap)) : nullptr;
  if (!symbol) return nullptr;
  bitmap::CoreRef core(bitmap::BitmapDataCore::createShared(bitmap::symbolPixelsOf(symbol)));
  return core->hasPixels() ? bitmapscript::newBitmapData(env, std::move(core)) : nullptr;
}

BitmapNodeSource* sourceOf(DisplayObject* self) {
  return self->node() ? const_cast<BitmapNodeSource*>(bitmapNodeSource(self->node())) : nullptr;
}

}  // namespace


void Bitmap_ctor(as::Bitmap self, as::BitmapData bitmapData_, String* pixelSnapping_, bool smoothing_,
                 MethodEnv* env) {
  AotBody cx(env);
  // A timeline object of another kind of character cannot be a Bitmap.
  if ((self->flags & DisplayObject::kTimelinePlaced) && self->node() &&
      self->node()->kind() != int32_t(CharacterKind::BitmapData)) {
    self->node()->setScriptObject(nullptr);
    self->linkNode(nullptr);
    playerError(env, BuiltinClass::TypeError, 2079);
  }
  as::DisplayObject::constructSuper(env, self);
  self.ctor(bitmapData_, pixelSnapping_, smoothing_);
}

void Bitmap_method_ctor(DisplayObject* self, BitmapDataObject* bitmapData, String* pixelSnapping, bool smoothing,
                        MethodEnv* env) {
  // A bitmap the timeline placed (a loaded image) shows its symbol's pixels
  // through a BitmapData of its own unless script gives one.
  if (!bitmapData && (self->flags & DisplayObject::kTimelinePlaced)) bitmapData = placedBitmapData(self, env);
  // One made by script from a class bound to a bitmap symbol shows the symbol's.
  if (!bitmapData && !(self->flags & DisplayObject::kTimelinePlaced)) bitmapData = boundBitmapData(self, env);
  if (bitmapData || !Bitmap_::get__bitmapData(self)) attach(self, bitmapData, env);
  Bitmap_set_pixelSnapping(self, pixelSnapping, env);
  Bitmap_set_smoothing(self, smoothing, env);
}

BitmapDataObject* Bitmap_get_bitmapData(DisplayObject* self, MethodEnv*) { return Bitmap_::get__bitmapData(self); }

void Bitmap_set_bitmapData(DisplayObject* self, BitmapDataObject* value, MethodEnv* env) { attach(self, value, env); }

String* Bitmap_get_pixelSnapping(DisplayObject* self, MethodEnv* env) {
  BitmapNodeSource* s = sourceOf(self);
  if (!s) return nullptr;
  int32_t v = s->pixelSnapping;
  return env->core()->internLatin1Chars(kSnapNames[v == 0 ? 0 : v == 1 ? 1 : 2]);
}

void Bitmap_set_pixelSnapping(DisplayObject* self, String* value, MethodEnv* env) {
  checkNullArgument(env, value, "pixelSnapping");
  BitmapNodeSource* s = sourceOf(self);
  if (!s) return;
  Utf8StringCopy name(value);
  int32_t now = s->pixelSnapping == 0 ? 0 : s->pixelSnapping == 1 ? 1 : 2;
  if (std::strcmp(name.c_str(), kSnapNames[now]) == 0) return;
  int32_t v = 0;
  while (v < 3 && std::strcmp(name.c_str(), kSnapNames[v]) != 0) ++v;
  if (v == 3) playerError(env, BuiltinClass::ArgumentError, 2008, {env->core()->internLatin1Chars("pixelSnapping")});
  s->pixelSnapping = v;
  self->node()->invalidate(nodeflag::kChanged);
}

bool Bitmap_get_smoothing(DisplayObject* self, MethodEnv*) {
  BitmapNodeSource* s = sourceOf(self);
  return s && s->smoothing;
}

void Bitmap_set_smoothing(DisplayObject* self, bool value, MethodEnv*) {
  BitmapNodeSource* s = sourceOf(self);
  if (!s || bool(s->smoothing) == value) return;
  s->smoothing = value ? 1 : 0;
  self->node()->invalidate(nodeflag::kChanged);
}

}  // namespace qz::abc_apilib

namespace qz {

namespace {

bitmap::BitmapSurface* bitmapSurfaceOfValue(PlayerToplevel* toplevel, ScriptValue value) {
  // A Bitmap stands for its bitmapData.
  ClassClosure* bitmapClass = toplevel->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_Bitmap));
  if (bitmapClass && isObjectValue(value) && !isNullValue(value) &&
      valueIsType(value, bitmapClass->instanceTraits())) {
    BitmapDataObject* data = abc_apilib::Bitmap_::get__bitmapData(DisplayObject::ofValue(value));
    value = data ? objectToValue(data) : kNullObjectValue;
  }
  BitmapDataObject* data = BitmapDataObject::ofValue(value);
  bitmap::BitmapDataCore* core = data ? data->core() : nullptr;
  return core && core->hasPixels() ? core->surface() : nullptr;
}

}  // namespace

void installBitmapSurfaceLookup() { setBitmapSurfaceLookup(&bitmapSurfaceOfValue); }

namespace {
// Installed from the start, as the display hooks are: a native may ask for
// a surface before any display class is set up.
[[maybe_unused]] const bool gBitmapSurfaceLookupInstalled = (installBitmapSurfaceLookup(), true);
}  // namespace

}  // namespace qz

#endif
