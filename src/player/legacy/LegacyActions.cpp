// Action entries of timelines: which frame actions and handler calls the
// player's queues take, and under which security context. Nothing runs
// them (there is no action interpreter): the frame's flush drops them.
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyGlobals.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

// Accepts or refuses timeline actions and runs script constructors for clips and placed objects. A
// queued action needs a security context, either given or taken from the timeline's own object.
// Both construct methods enter the runtime and then the object's owning context before they look
// up a class, because the lookup goes through the current global object. After a constructor call
// they request an action flush.
bool LegacyRuntime::queueTimelineAction(int queue, SwfContent* timeline, int32_t offset, int32_t length,
                                        int32_t eventIndex, SecurityContext* context) {
  if (queue < 0 || queue > kLateQueue) return false;
  if (timeline) {
    if (!clipHost_) return false;
    // Handler calls are for SWF 6 and later timelines only.
    if (eventIndex != -1 && clipHost_->swfVersion(timeline) < 6) return false;
    // A context passed in wins; the owning context of the timeline's object is only the fallback.
    if (!context) {
      LegacyObject* object = movieObject(timeline);
      context = object ? object->owningContext() : nullptr;
      if (!context) return false;
    }
  } else if (!context) {
    return false;
  }
  QueuedAction entry;
  entry.queue = queue;
  entry.timeline = timeline;
  entry.context = context;
  entry.offset = offset;
  entry.length = length;
  entry.eventIndex = eventIndex;
  // The queue receives an empty callback; offset, length and event index travel only in the entry
  // given to actionQueued, if that is set.
  queueAction(queue, [] {});
  if (actionQueued) actionQueued(entry);
  return true;
}

// The class comes from the export name for kinds 6 and 97, and from a global name for 2, 9 and 10;
// kind 9, for example, looks up "TextField". Other kinds find no class and return false. True
// means that the class has a native function, so false does not show that no constructor was
// called.
bool LegacyRuntime::constructClipObject(SwfContent* clip, int32_t kind, const char* exportName) {
  LegacyObject* object = movieObject(clip);
  if (!object) return false;
  EntryScope entry(*this);
  ContextScope scope(*this, object->owningContext());
  LegacyObject* cls = nullptr;
  if (kind == 6 || kind == 97) {
    const LegacyClassRegistry* table = exportName && *exportName ? registeredClassTable(false) : nullptr;
    cls = table ? table->find(exportName) : nullptr;
    // Without a registered class the object is only linked to MovieClip, and no constructor is
    // called.
    if (!cls) linkToGlobalClass(object, "MovieClip", true);
  } else if (kind == 2 || kind == 9 || kind == 10) {
    const char* name = kind == 2 ? "Button" : kind == 9 ? "TextField" : "Video";
    LegacyObject* global = currentGlobalObject();
    LegacySlot* slot = global ? global->findMemberByCString(name) : nullptr;
    cls = slot ? objectOfValue(slot->value) : nullptr;
  }
  bool ran = false;
  if (cls) {
    // The object is an instance of the class before its constructor runs.
    const std::shared_ptr<LegacyTargetHandle> alive = object->weakHandle();
    object->setMemberByCString("constructor", valueOf(cls), LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
    if (LegacySlot* p = cls->findMemberByCString("prototype"); p && alive->resolve()) {
      object->setPrototypeMember(p->value, LegacyAttribute::kVersion6);
    }
    if (alive->resolve() && !scriptStop_) {
      LegacyValueStack& st = stack();
      // The call may leave values on the stack; popping back to this depth keeps it balanced for
      // the caller.
      const uint32_t depth = st.count();
      (void)callMethodByName(object, clip, kLegacyUndefined, 0, true, cls);
      while (st.count() > depth) (void)st.pop();
      ran = cls->nativeFunction() != nullptr;
      requestActionFlush();
    }
  }
  return ran;
}

// Unlike constructClipObject, this requires a callable class and sets neither "constructor" nor
// the prototype. True means the call was made, not that it succeeded.
bool LegacyRuntime::constructPlacedObject(LegacyObject* object, const char* className) {
  if (!object || scriptStop_) return false;
  EntryScope entry(*this);
  ContextScope scope(*this, object->owningContext());
  LegacyObject* global = currentGlobalObject();
  LegacySlot* slot = global ? global->findMemberByCString(className) : nullptr;
  LegacyObject* cls = slot ? objectOfValue(slot->value) : nullptr;
  if (!cls || !cls->isCallable()) return false;
  // Holds the object for the length of the call, in case the constructor drops other references to
  // it.
  LegacyObjectRef keep(object);
  (void)callFunction(fromObject(cls), fromObject(object), nullptr, 0, true);
  requestActionFlush();
  return true;
}

}  // namespace qz::legacy
