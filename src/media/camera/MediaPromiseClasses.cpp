// MediaPromise: what the promise stands for, opening and closing its stream with the stream's events passed on,
// and the maker the player's media events use. MediaType.
#include "media/camera/MediaPromiseClasses.h"

// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")

#include "apilib/File.h"
#include "apilib/FileStream.h"
#include "apilib/MediaPromise.h"
#include "apilib/MediaType.h"
#include "apilib_block.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventMethods.h"
#include "display/events/EventObject.h"
#include "media/camera/InputMediaStream.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/AbcPool.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/runtime/Toplevel.h"

namespace qz::media {

namespace {

constexpr int32_t kMediaPromiseClassNumber = 472;
// The events of an open stream that reach the promise's listeners.
constexpr const char* kStreamEvents[] = {"complete", "progress", "ioError", "close"};

String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

/// The stream classes whose close ends what open began.
bool isClosableStream(ScriptObject* stream) {
  auto* dispatcher = dynamic_cast<events::EventDispatcherObject*>(stream);
  return dispatcher && (dispatcher->isOfClass("pryle.media", "InputMediaStream") ||
                        dispatcher->isOfClass("pryle.filesystem", "FileStream"));
}

/// The promise's reflectURLStreamEvent bound to it, made once and kept so
/// that the same listener comes off again.
FunctionObject* reflectorOf(MediaPromiseObject* self, MethodEnv* env) {
  if (FunctionObject* f = self->reflector()) return f;
  DispatchTable* table = self->dispatchTable();
  MethodSource* pool = static_cast<PlayerToplevel*>(env->toplevel())->apiPool();
  for (uint32_t i = 0; i < table->methodCount(); ++i) {
    MethodEnv* m = table->methodEnv(i);
    MethodInfo* info = m ? m->method() : nullptr;
    if (info && info->pool() == pool &&
        info->methodIndex() == abc_apilib::kMethod_MediaPromise_reflectURLStreamEvent) {
      self->setReflector(static_cast<FunctionObject*>(MethodClosureClass::newClosure(m, objectToValue(self))));
      break;
    }
  }
  return self->reflector();
}

}  // namespace

// ---- objects ----

ScriptObject* MediaPromiseObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<MediaPromiseObject>(cls->instanceTable(), cls->prototype());
}

MediaPromiseObject::MediaPromiseObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

MediaPromiseObject::~MediaPromiseObject() {
  relativePath_.clear();
  mediaType_.clear();
  uri_.clear();
  mediaStream_.clear();
  reflector_.clear();
}

bool MediaPromiseObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(relativePath_.get());
    gc->shadeObject(mediaType_.get());
    gc->shadeObject(uri_.get());
    gc->shadeObject(mediaStream_.get());
    gc->shadeObject(reflector_.get());
  }
  return more;
}

void MediaPromiseObject::setFields(const events::MediaPromiseFields& fields) {
  relativePath_.set(gc(), this, fields.relativePath);
  mediaType_.set(gc(), this, fields.mediaType);
  uri_.set(gc(), this, fields.uri);
  mediaStream_.set(gc(), this, fields.mediaStream);
}

ClassClosure* MediaPromiseClass::create(DispatchTable* classTable) { return allocate<MediaPromiseClass>(classTable); }

MediaPromiseClass::MediaPromiseClass(DispatchTable* classTable)
    : ClassClosure(classTable, &MediaPromiseObject::create) {
  createPrototypeObject();
}

ScriptObject* makeMediaPromise(Toplevel* toplevel, const events::MediaPromiseFields& fields) {
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  auto* cls = top ? dynamic_cast<MediaPromiseClass*>(top->apiClass(kMediaPromiseClassNumber)) : nullptr;
  if (!cls) return nullptr;
  ScriptValue argv[1] = {objectToValue(cls)};
  auto* promise = dynamic_cast<MediaPromiseObject*>(valueObject(cls->construct(0, argv)));
  if (promise) promise->setFields(fields);
  return promise;
}

namespace {
// The player's media events carry promises of this class from the start.
[[maybe_unused]] const bool gMakerInstalled = (events::setMediaPromiseMaker(&makeMediaPromise), true);
}  // namespace

}  // namespace qz::media

namespace qz::abc_apilib {
using namespace as;
using media::MediaPromiseClass;
using media::MediaPromiseObject;

// public function MediaPromise() { super(); }
void MediaPromise_ctor(MediaPromise self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

// public function get file():File { var uri:String = getURI(); return uri ? new File(uri) : null; }
File MediaPromise_get_file(MediaPromise self, MethodEnv* env) {
  AotBody cx(env);
  String* uri = self->uri();
  if (!uri || uri->length() == 0) return nullptr;
  return File::make(cx, uri);
}

bool MediaPromise_get_isAsync(MediaPromise, MethodEnv*) { return true; }

// public function open():IDataInput: a file through a file stream opened asynchronously, its events passed on;
// otherwise the media stream object, opened.
ScriptObject* MediaPromise_open(MediaPromise self, MethodEnv* env) {
  AotBody cx(env);
  String* uri = self->uri();
  if (uri && uri->length() > 0) {
    FileStream stream = FileStream::make(cx);
    self._stream(stream.raw());
    self.registerEventHandlers();
    stream.openAsync(File::make(cx, uri), cx.str("read"_str));
    return self._stream();
  }
  ScriptObject* stream = self->mediaStream();
  if (!stream) return nullptr;
  Toplevel* top = env->toplevel();
  Traits* input = top->builtinClass(builtinClassIndex(BuiltinClass::IDataInput))->instanceTraits();
  self._stream(valueObject(top->coerce(objectToValue(stream), input)));
  self.registerEventHandlers();
  cx.call(stream, "open"_name);
  return self._stream();
}

// public function close():void { if (_stream is InputMediaStream || _stream is FileStream) _stream.close(); }
void MediaPromise_close(MediaPromise self, MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* stream = self._stream();
  if (stream && media::isClosableStream(stream)) cx.call(stream, "close"_name);
}

// public function reportError(e:ErrorEvent):void { dispatchEvent(e); }
void MediaPromise_reportError(MediaPromise self, ErrorEvent e_, MethodEnv* env) {
  AotBody cx(env);
  self->dispatchEvent(cx.box(e_));
}

void MediaPromise_registerEventHandlers(MediaPromise self, MethodEnv* env) {
  AotBody cx(env);
  auto* stream = dynamic_cast<events::EventDispatcherObject*>(self._stream());
  FunctionObject* reflector = stream ? media::reflectorOf(self, env) : nullptr;
  if (!reflector) return;
  for (const char* type : media::kStreamEvents) {
    events::EventMethods<events::EventDispatcherObject>::addEventListener(stream, media::str(env, type), reflector,
                                                                          false, 0, false, env);
  }
}

void MediaPromise_unregisterEventHandlers(MediaPromise self, MethodEnv* env) {
  AotBody cx(env);
  auto* stream = dynamic_cast<events::EventDispatcherObject*>(self._stream());
  FunctionObject* reflector = self->reflector();
  if (!stream || !reflector) return;
  for (const char* type : media::kStreamEvents) {
    events::EventMethods<events::EventDispatcherObject>::removeEventListener(stream, media::str(env, type), reflector,
                                                                             false, env);
  }
}

// private function reflectURLStreamEvent(event:Event):void {
//   if (event is IOErrorEvent) { reportError(IOErrorEvent(event)); return; }
//   dispatchEvent(event); if (event.type == "close") unregisterEventHandlers(); }
void MediaPromise_reflectURLStreamEvent(MediaPromise self, Event event_, MethodEnv* env) {
  AotBody cx(env);
  if (!event_.raw()) return;
  if (apiBaseClass(env, kClass_IOErrorEvent)->isType(objectToValue(event_))) {
    self.reportError(ErrorEvent(event_.raw()));
    return;
  }
  self->dispatchEvent(objectToValue(event_));
  if (env->core()->internString(event_->type()) == media::str(env, "close")) self.unregisterEventHandlers();
}

String* MediaPromise_getURI(MediaPromiseObject* self, MethodEnv*) { return self->uri(); }

String* MediaPromise_get_mediaType(MediaPromiseObject* self, MethodEnv*) { return self->mediaType(); }

String* MediaPromise_get_relativePath(MediaPromiseObject* self, MethodEnv*) { return self->relativePath(); }

media::InputMediaStreamObject* MediaPromise_getMediaStreamObject(MediaPromiseObject* self, MethodEnv*) {
  return dynamic_cast<media::InputMediaStreamObject*>(self->mediaStream());
}

void MediaType_ctor(MediaType, MethodEnv*) {}

}  // namespace qz::abc_apilib
#endif  // the API block
