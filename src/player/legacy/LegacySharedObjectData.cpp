// Change tracking of legacy shared-object data through referrer lists.
#include "player/legacy/LegacySharedObjectData.h"

#include <algorithm>
#include <unordered_set>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

namespace {

LegacySharedObjectSink* sinkOf(LegacyObject* data) {
  // The kind is tested before the cast because native data has other uses on other objects; a
  // native class, for example, keeps a number there.
  return data->kind() == LegacyKind::kSharedObjectData ? static_cast<LegacySharedObjectSink*>(data->nativeData())
                                                       : nullptr;
}

void linkTree(LegacyObject* parent, LegacyObject* child, std::unordered_set<LegacyObject*>& walked) {
  // The referrer is recorded before the walked test. With data.a and data.b both holding one
  // object, its list gets data twice, while its own members are walked once; a cycle ends the same
  // way.
  child->sharedContainers().push_back(parent);
  if (!walked.insert(child).second) return;
  LegacyPropertyIterator it;
  it.init(child);
  while (LegacySlot* s = it.next()) {
    if (LegacyObject* grandchild = legacyObjectOf(s->value)) linkTree(child, grandchild, walked);
  }
}

void markUp(LegacyObject* object, LegacyString* name, std::unordered_set<LegacyObject*>& visited) {
  if (!visited.insert(object).second) return;
  if (object->kind() == LegacyKind::kSharedObjectData) {
    if (LegacySlot* s = object->findMemberExact(name)) s->marks |= 1;
    // The sink is told even when the data has no such member to mark.
    if (LegacySharedObjectSink* sink = sinkOf(object)) sink->sharedObjectDataChanged(name);
    return;
  }
  if (!object->hasOwnExtension()) return;
  // A copy: marking runs no script, but the list is the object's own.
  const std::vector<LegacyObject*> parents = object->sharedContainers();
  const LegacyValue self = object->runtime().fromObject(object);
  for (LegacyObject* parent : parents) {
    LegacyValue through = kLegacyUndefined;
    // Each step up swaps the name for the one under which the parent holds this object. After a
    // store to c in data.a.b, the walk goes from "c" to "b" to "a", and the data's slot "a" is
    // marked.
    if (parent->findNameOfValue(self, &through)) {
      markUp(parent, static_cast<LegacyString*>(legacyRawPointer(through)), visited);
    }
  }
}

}  // namespace

LegacyObject* makeSharedObjectData(LegacyRuntime& runtime, LegacySharedObjectSink* sink) {
  LegacyObject* data = runtime.newObject();
  data->setKind(LegacyKind::kSharedObjectData);
  // Only a raw pointer is handed over, and markUp calls through it until releaseSharedObjectData
  // clears it, so the sink must live that long.
  data->setNativeData(sink);
  return data;
}

void trackSharedObjectChild(LegacyObject* parent, LegacyObject* child) {
  std::unordered_set<LegacyObject*> walked;
  linkTree(parent, child, walked);
}

void untrackSharedObjectChild(LegacyObject* parent, LegacyObject* child) {
  if (!child->hasOwnExtension()) return;
  std::vector<LegacyObject*>& list = child->sharedContainers();
  auto at = std::find(list.begin(), list.end(), parent);
  if (at == list.end()) return;
  list.erase(at);
  // Another entry means that the child is still referred to, so its subtree stays linked. The data
  // object itself is never taken apart through a member that refers back to it.
  if (!list.empty() || child->kind() == LegacyKind::kSharedObjectData) return;
  LegacyPropertyIterator it;
  it.init(child);
  while (LegacySlot* s = it.next()) {
    if (LegacyObject* grandchild = legacyObjectOf(s->value)) untrackSharedObjectChild(child, grandchild);
  }
}

void trackSharedObjectData(LegacyObject* data) {
  // The data starts out as walked, so a member that refers back to it is recorded without walking
  // the data again.
  std::unordered_set<LegacyObject*> walked{data};
  LegacyPropertyIterator it;
  it.init(data);
  while (LegacySlot* s = it.next()) {
    if (LegacyObject* child = legacyObjectOf(s->value)) linkTree(data, child, walked);
  }
}

void releaseSharedObjectData(LegacyObject* data) {
  LegacyPropertyIterator it;
  it.init(data);
  while (LegacySlot* s = it.next()) {
    if (LegacyObject* child = legacyObjectOf(s->value)) untrackSharedObjectChild(data, child);
  }
  data->setNativeData(nullptr);
  // The kind changes only after the unlinking, since untrackSharedObjectChild relies on it to stop
  // at the data.
  data->setKind(LegacyKind::kPlain);
}

void markSharedObjectDataChanged(LegacyObject* object, LegacyString* name) {
  std::unordered_set<LegacyObject*> visited;
  markUp(object, name, visited);
}

void noteSharedObjectMemberStore(LegacyObject* object, LegacyString* name, LegacyValue oldValue, LegacyValue newValue) {
  LegacyObject* before = legacyObjectOf(oldValue);
  LegacyObject* after = legacyObjectOf(newValue);
  if (before != after) {
    // The new value is linked before the old one is unlinked. If the new object holds the old one,
    // the old one then still has a referrer and its subtree is not taken apart. Storing the same
    // object again changes no links but still marks.
    if (after) trackSharedObjectChild(object, after);
    if (before) untrackSharedObjectChild(object, before);
  }
  markSharedObjectDataChanged(object, name);
}

void noteSharedObjectMemberDelete(LegacyObject* object, LegacyString* name, LegacyValue oldValue) {
  // Marking needs the slot to be present still, so this must run before the member is removed.
  markSharedObjectDataChanged(object, name);
  if (LegacyObject* before = legacyObjectOf(oldValue)) untrackSharedObjectChild(object, before);
}

uint8_t sharedObjectMemberState(LegacyObject* data, LegacyString* name) {
  LegacySlot* s = data->findMemberExact(name);
  // A missing member answers 0, the same as an unchanged one.
  return s ? s->marks : 0;
}

void clearSharedObjectStates(LegacyObject* data) {
  LegacyPropertyIterator it;
  // The data's own slots are enough, because markUp sets no marks on nested objects.
  it.init(data);
  while (LegacySlot* s = it.next()) s->marks = 0;
}

}  // namespace qz::legacy
