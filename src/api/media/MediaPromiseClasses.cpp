// MediaPromise: what the promise stands for, opening and closing its stream with the stream's events passed on,
// and the maker the player's media events use. MediaType.
#include "api/media/MediaPromiseClasses.h"

#include "apilib/File.h"
#include "apilib/FileStream.h"
#include "apilib/MediaPromise.h"
#include "apilib/MediaType.h"
#include "apilib/media_promise_script.h"
#include "apilib_block.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventMethods.h"
#include "display/events/EventObject.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/AbcPool.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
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

// Builds the script-visible media promise around four stored references: a relative path, a media
// type, a URI and a media stream object. The player's event code calls the installed maker, which
// constructs a promise and then fills those references in. Opening picks a file stream or the
// stored media stream, keeps it in the promise's stream field, attaches one bound listener to it
// and only then starts it. That listener sends the stream's events out again from the promise, and
// takes itself off once the stream reports its close.
constexpr int32_t kMediaPromiseClassNumber = 472;
// The events of an open stream that reach the promise's listeners.
constexpr const char* kStreamEvents[] = {"complete", "progress", "ioError", "close"};

// Interned strings are unique within the core, which is what lets reflectURLStreamEvent compare an
// event type by pointer.
String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

/// The stream classes whose close ends what open began.
bool isClosableStream(ScriptObject* stream) {
  // A null cast, meaning a stream that dispatches no events, answers false, so close leaves such
  // an object alone.
  auto* dispatcher = dynamic_cast<events::EventDispatcherObject*>(stream);
  return dispatcher && (dispatcher->isOfClass("pryle.media", "InputMediaStream") ||
                        dispatcher->isOfClass("pryle.filesystem", "FileStream"));
}

/// Calls the public method `name` of `object` without arguments. Runs script.
ScriptValue callMethod(MethodEnv* env, ScriptObject* object, const char* name) {
  Toplevel* top = env->toplevel();
  Multiname m(env->core()->publicNamespaceForCurrentApi(), str(env, name));
  // Slot 0 of the argument array holds the receiver, so the argument count passed below is 0
  // although the array has one entry.
  ScriptValue argv[1] = {objectToValue(object)};
  return top->callProperty(objectToValue(object), &m, 0, argv, top->dispatchTableOf(objectToValue(object)));
}

/// The promise's reflectURLStreamEvent bound to it, made once and kept so
/// that the same listener comes off again.
FunctionObject* reflectorOf(MediaPromiseObject* self, MethodEnv* env) {
  // Listener removal matches on the function object, so a fresh closure for each call would leave
  // the first one attached.
  if (FunctionObject* f = self->reflector()) return f;
  DispatchTable* table = self->dispatchTable();
  MethodSource* pool = static_cast<PlayerToplevel*>(env->toplevel())->apiPool();
  for (uint32_t i = 0; i < table->methodCount(); ++i) {
    MethodEnv* m = table->methodEnv(i);
    MethodInfo* info = m ? m->method() : nullptr;
    // A method index is only meaningful inside its own pool. A subclass method from another pool
    // may carry the same number, hence both tests.
    if (info && info->pool() == pool &&
        info->methodIndex() == abc_apilib::kMethod_MediaPromise_reflectURLStreamEvent) {
      self->setReflector(static_cast<FunctionObject*>(MethodClosureClass::newClosure(m, objectToValue(self))));
      break;
    }
  }
  // Still null if the table held no matching method; registerEventHandlers then attaches nothing.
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

// The five references are shaded on the first step only, since the base class may need further
// steps with a higher cursor. A new collected member has to be shaded here too, or its object
// could be freed while still in use.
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

// Replaces the four described values and leaves the reflector alone. The setters take the
// collector and the owning object, so these members should not be assigned directly.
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

// Returns null when there is no toplevel, when the class is not a MediaPromiseClass, or when
// construction yields another kind of object. The fields go in after construct because the script
// constructor takes no arguments and initializes the object's fields first.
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

using media::MediaPromiseClass;
using media::MediaPromiseObject;

// The numbers 0 and 1 are the classes' positions in this script, and each base list starts at
// Object and ends at the direct parent.
void media_promise_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  defineApiClass(self, env, kClass_MediaPromise, 0, {object, apiBaseClass(env, kClass_EventDispatcher)});
  defineApiClass(self, env, kClass_MediaType, 1, {object});
}

void MediaPromise_ctor(MediaPromiseObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // Field defaults are written before the dispatcher constructor runs, so nothing it triggers sees
  // unset slots.
  MediaPromise_::MediaPromise_initFields(self);
  events::EventMethods<events::EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
}

// Makes a new File on each call, so two reads give two distinct objects. A null or empty URI gives
// null, as for a promise that has only a media stream.
storage::FileReferenceObject* MediaPromise_get_file(MediaPromiseObject* self, MethodEnv* env) {
  AotBody cx(env);
  String* uri = self->uri();
  if (!uri || uri->length() == 0) return nullptr;
  return as::File::make(cx, uri);
}

bool MediaPromise_get_isAsync(MediaPromiseObject*, MethodEnv*) { return true; }

ScriptObject* MediaPromise_open(MediaPromiseObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // 1. A file is read through a file stream opened asynchronously, its events passed on.
  String* uri = self->uri();
  // The URI wins when both a URI and a media stream are present; the media stream is then not
  // touched.
  if (uri && uri->length() > 0) {
    AotBody cx(env);
    as::FileStream stream = as::FileStream::make(cx);
    // The field has to be set before the handlers are registered, because registerEventHandlers
    // takes the stream from it and not from a parameter.
    MediaPromise_::set__stream(self, stream.raw());
    // Listeners go on before openAsync, so that no event of the opening is missed.
    MediaPromise_registerEventHandlers(self, env);
    stream.openAsync(as::File::make(cx, uri), media::str(env, "read"));
    return MediaPromise_::get__stream(self);
  }
  // 2. Otherwise the media stream object, opened.
  ScriptObject* stream = self->mediaStream();
  if (!stream) return nullptr;
  Toplevel* top = env->toplevel();
  Traits* input = top->builtinClass(builtinClassIndex(BuiltinClass::IDataInput))->instanceTraits();
  // Coercing to IDataInput rejects an object of the wrong type here, before any listener is
  // attached or open is called.
  MediaPromise_::set__stream(self, valueObject(top->coerce(objectToValue(stream), input)));
  MediaPromise_registerEventHandlers(self, env);
  // The stream is known only as a script object, so open is looked up by its public name and may
  // run script.
  media::callMethod(env, stream, "open");
  return MediaPromise_::get__stream(self);
}

// Does nothing before open or for a stream class without a close of its own. The listeners stay on
// here: they come off when the stream's close event arrives, so that event still reaches the
// promise's listeners.
void MediaPromise_close(MediaPromiseObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptObject* stream = MediaPromise_::get__stream(self);
  if (stream && media::isClosableStream(stream)) media::callMethod(env, stream, "close");
}

// Sends the error event out from the promise itself; a null event is passed on as the script null
// value.
void MediaPromise_reportError(MediaPromiseObject* self, events::TextEventObject* e_, MethodEnv* env) {
  AotFrame frame(env);
  self->dispatchEvent(e_ ? objectToValue(e_) : kNullObjectValue);
}

// Quietly does nothing for a stream that is no event dispatcher. One bound function serves all
// four event types, and the capture flag given here must match the one used on removal.
void MediaPromise_registerEventHandlers(MediaPromiseObject* self, MethodEnv* env) {
  AotFrame frame(env);
  auto* stream = dynamic_cast<events::EventDispatcherObject*>(MediaPromise_::get__stream(self));
  FunctionObject* reflector = stream ? media::reflectorOf(self, env) : nullptr;
  if (!reflector) return;
  for (const char* type : media::kStreamEvents) {
    events::EventMethods<events::EventDispatcherObject>::addEventListener(stream, media::str(env, type), reflector,
                                                                          false, 0, false, env);
  }
}

void MediaPromise_unregisterEventHandlers(MediaPromiseObject* self, MethodEnv* env) {
  AotFrame frame(env);
  auto* stream = dynamic_cast<events::EventDispatcherObject*>(MediaPromise_::get__stream(self));
  // Reads the kept function without creating one: if none was made, nothing can be attached.
  FunctionObject* reflector = self->reflector();
  if (!stream || !reflector) return;
  for (const char* type : media::kStreamEvents) {
    events::EventMethods<events::EventDispatcherObject>::removeEventListener(stream, media::str(env, type), reflector,
                                                                             false, env);
  }
}

void MediaPromise_reflectURLStreamEvent(MediaPromiseObject* self, events::EventObject* event_, MethodEnv* env) {
  AotFrame frame(env);
  if (!event_) return;
  // The test is on the event's class and not its type string. An I/O error leaves the listeners in
  // place, so a close event that follows it is still passed on.
  if (apiBaseClass(env, kClass_IOErrorEvent)->isType(objectToValue(event_))) {
    MediaPromise_reportError(self, static_cast<events::TextEventObject*>(static_cast<ScriptObject*>(event_)), env);
    return;
  }
  self->dispatchEvent(objectToValue(event_));
  // Removal comes after the dispatch, and only for close: a progress event is sent on and changes
  // nothing, while close is sent on and then takes all four listeners off. The type is interned
  // first because the pointers are compared.
  if (env->core()->internString(event_->type()) == media::str(env, "close")) MediaPromise_unregisterEventHandlers(self, env);
}

String* MediaPromise_getURI(MediaPromiseObject* self, MethodEnv*) { return self->uri(); }

String* MediaPromise_get_mediaType(MediaPromiseObject* self, MethodEnv*) { return self->mediaType(); }

String* MediaPromise_get_relativePath(MediaPromiseObject* self, MethodEnv*) { return self->relativePath(); }

// The return type is a general script value, so a missing stream has to be turned into the script
// null value explicitly.
ScriptValue MediaPromise_getMediaStreamObject(MediaPromiseObject* self, MethodEnv*) {
  return self->mediaStream() ? objectToValue(self->mediaStream()) : kNullObjectValue;
}

void MediaType_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  MediaType_::MediaType_initFields(self);
}

}  // namespace qz::abc_apilib
