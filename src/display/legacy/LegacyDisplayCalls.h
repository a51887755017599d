#pragma once
// What the display classes' dispatchers share: the calling movie's
// liveness across argument conversions, and the display node `this`
// stands for.

#include "display/list/LegacyClipDisplay.h"
#include "player/TimelineHandle.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

/// Holds the calling movie's handle while conversions may run script; the
/// call goes on only while the movie is alive.
class LegacyCallerGuard {
 public:
  explicit LegacyCallerGuard(legacy::LegacyNativeCall* call) {
    legacy::LegacyClipHost* host = call->runtime->clipHost();
    if (call->callingMovie && host) {
      handle_ = host->handleOf(static_cast<SwfContent*>(call->callingMovie));
      if (handle_) handle_->retain();
    }
  }
  ~LegacyCallerGuard() { TimelineHandle::release(handle_); }
  LegacyCallerGuard(const LegacyCallerGuard&) = delete;
  LegacyCallerGuard& operator=(const LegacyCallerGuard&) = delete;
  bool alive() const { return !handle_ || handle_->timeline != nullptr; }

 private:
  TimelineHandle* handle_ = nullptr;
};

/// The display node of the clip a value stands for, or null.
inline DisplayNode* legacyNodeOfValue(legacy::LegacyRuntime& rt, legacy::LegacyValue v) {
  return LegacyClipDisplay::nodeOf(rt.clipOfValue(v));
}

/// A member read as a number; false when it is missing.
inline bool legacyNumberMember(legacy::LegacyRuntime& rt, legacy::LegacyObject* o, const char* name, double* out) {
  legacy::LegacyValue v = legacy::kLegacyUndefined;
  if (!o || !rt.getMemberByCString(o, name, &v)) return false;
  *out = rt.toNumber(v);
  return true;
}

/// Converts an argument to a name value (an interned name), objects by
/// their string conversion first; undefined stays.
inline void legacyToNameInPlace(legacy::LegacyRuntime& rt, legacy::LegacyValue* v) {
  rt.objectToStringInPlace(v);
  if (legacy::legacyHeld(*v) == legacy::kLegacyUndefined) return;
  *v = rt.name(rt.toText(*v));
}

/// The executing SWF version: the calling movie's, else the root's.
inline int32_t legacyCallVersion(legacy::LegacyNativeCall* call) {
  legacy::LegacyClipHost* host = call->runtime->clipHost();
  if (call->callingMovie && host) return host->swfVersion(static_cast<SwfContent*>(call->callingMovie));
  return call->runtime->version().executingVersion;
}

}  // namespace qz
