// VideoTexture: its source and sizes, and the colour-space names its
// "renderState" events carry.
#include "gpu3d/api/Stage3DErrors.h"
#include "gpu3d/api/VideoTextureObject.h"

#include "apilib/TextureBase.h"
#include "apilib/VideoTexture.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::stage3d {

const char* videoColorSpaceName(int32_t index) {
  static const char* const kNames[21] = {"BT.601",  "BT.709",  "SMP240M", "USFCC",   "Custom",  "Unknown",
                                         "RGB",     "Unknown", "Unknown", "Unknown", "Unknown", "Unknown",
                                         "Unknown", "Unknown", "Unknown", "Unknown", "BT.601 full range",
                                         "BT.709 full range",  "SMP240M full range",  "USFCC full range",
                                         "Custom full range"};
  return index >= 0 && index <= 20 ? kNames[index] : "Unknown";
}

ScriptObject* VideoTextureObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<VideoTextureObject>(cls->instanceTable(), cls->prototype());
}

VideoTextureObject::~VideoTextureObject() { source_.clear(); }

bool VideoTextureObject::trace(GC* gc, size_t cursor) {
  bool more = TextureBaseObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(source_.get());
  return more;
}

ClassClosure* VideoTextureClass::create(DispatchTable* t) { return allocate<VideoTextureClass>(t); }
VideoTextureClass::VideoTextureClass(DispatchTable* t) : ClassClosure(t, &VideoTextureObject::create) {
  createPrototypeObject();
}

}  // namespace qz::stage3d

namespace qz::abc_apilib {

using stage3d::VideoTextureObject;

using namespace as;

// public function VideoTexture() { super(); }
void VideoTexture_ctor(VideoTexture self, MethodEnv* env) { TextureBase::constructSuper(env, self); }
namespace {
void attach(VideoTextureObject* self, ScriptValue value, MethodEnv* env) {
  ScriptObject* source = isObjectValue(value) ? valueObject(value) : nullptr;
  // 1. A texture whose device went takes no source.
  if (self->resource && !self->resource->device()) {
    stage3d::fail(env, BuiltinClass::Error, stage3d::kDisposed);
  }
  // 2. The source is kept; no video provider feeds textures here yet.
  self->setSource(source);
}
}  // namespace

void VideoTexture_attachNetStream(VideoTextureObject* self, ScriptValue netStream_, MethodEnv* env) {
  AotFrame frame(env);
  attach(self, netStream_, env);
}

void VideoTexture_attachCamera(VideoTextureObject* self, ScriptValue theCamera_, MethodEnv* env) {
  AotFrame frame(env);
  attach(self, theCamera_, env);
}

// Without decoded frames the size is the device texture's, and 0 without one.
int32_t VideoTexture_get_videoWidth(VideoTextureObject* self, MethodEnv*) {
  return self->resource ? int32_t(self->resource->width()) : 0;
}

int32_t VideoTexture_get_videoHeight(VideoTextureObject* self, MethodEnv*) {
  return self->resource ? int32_t(self->resource->height()) : 0;
}

}  // namespace qz::abc_apilib
