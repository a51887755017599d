#pragma once
// Change tracking of a legacy shared object's data. Every object stored in
// the data, directly or nested, keeps the list of objects that refer to it
// (once per referring slot). A store or delete in any of them travels up
// these lists to the member of the data through which the changed object is
// reached: that member's state gets bit 0 (0 becomes 1, 2 becomes 3) and
// the data's sink (the shared object) learns that it changed.

#include "player/legacy/LegacyObject.h"

namespace qz::legacy {

class LegacySharedObjectSink;

/// A new data object (kind 20) reporting to `sink`.
LegacyObject* makeSharedObjectData(LegacyRuntime& runtime, LegacySharedObjectSink* sink);
/// Links every object reached from `data` to its referrers (after a load).
void trackSharedObjectData(LegacyObject* data);
/// Unlinks the data tree and makes the data a plain object again.
void releaseSharedObjectData(LegacyObject* data);

/// Links `child` (and what it holds) under `parent`; a mark stops cycles.
void trackSharedObjectChild(LegacyObject* parent, LegacyObject* child);
/// Removes one referring entry of `parent` from `child`; a child left
/// without referrers unlinks its own children.
void untrackSharedObjectChild(LegacyObject* parent, LegacyObject* child);
/// Reports that member `name` of `object` changed.
void markSharedObjectDataChanged(LegacyObject* object, LegacyString* name);
/// The member store's report: links and unlinks the values, then marks.
void noteSharedObjectMemberStore(LegacyObject* object, LegacyString* name, LegacyValue oldValue, LegacyValue newValue);
/// The delete's report, before the member goes.
void noteSharedObjectMemberDelete(LegacyObject* object, LegacyString* name, LegacyValue oldValue);

/// The pending-change state of a data member (0 clean, 1 changed, 2 sent, 3 sent and changed).
uint8_t sharedObjectMemberState(LegacyObject* data, LegacyString* name);
/// Clears every member's state to 0 (after a write).
void clearSharedObjectStates(LegacyObject* data);

}  // namespace qz::legacy
