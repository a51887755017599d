#pragma once
// The script face of picked or captured media (pryle.media:MediaPromise):
// the file's URI, the media type, the relative path and the media stream
// object, as the host gives them when it raises the media event. The
// player makes promises through its class alone (see
// events::setMediaPromiseMaker, installed here).
//
// Everything here runs on the player's thread.

#include "display/events/EventDispatcherObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class FunctionObject;
}

namespace qz::media {

class MediaPromiseObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  MediaPromiseObject(DispatchTable* table, ScriptObject* delegate);
  ~MediaPromiseObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Stores what the promise stands for (each may be null).
  void setFields(const events::MediaPromiseFields& fields);
  String* uri() const { return uri_.get(); }
  String* mediaType() const { return mediaType_.get(); }
  String* relativePath() const { return relativePath_.get(); }
  ScriptObject* mediaStream() const { return mediaStream_.get(); }
  /// The listener that passes the open stream's events on (made once).
  FunctionObject* reflector() const { return reflector_.get(); }
  void setReflector(FunctionObject* f) { reflector_.set(gc(), this, f); }

 private:
  CountedBarrierPointer<String> relativePath_;
  CountedBarrierPointer<String> mediaType_;
  CountedBarrierPointer<String> uri_;
  CountedBarrierPointer<ScriptObject> mediaStream_;
  CountedBarrierPointer<FunctionObject> reflector_;
};

class MediaPromiseClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit MediaPromiseClass(DispatchTable* classTable);
};

/// A new promise of `toplevel`'s class holding `fields`; null when that
/// toplevel has no such class. What the player's media events carry.
ScriptObject* makeMediaPromise(Toplevel* toplevel, const events::MediaPromiseFields& fields);

}  // namespace qz::media
