#pragma once
// The native parts of pryle.display:Screen and ScreenMode. A Screen is filled
// once from a host screen record (memory/base/HostScreenProvider.h) and keeps
// its values: it does not follow later rotations. Each Screen, and the Screen
// class object for its statics, has a screen provider of its own. Player's
// thread only.

#include <cstdint>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class HostScreenProvider;
struct ScreenRecord;

class ScreenModeObject : public ScriptObject {
 public:
  ScreenModeObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshRate = 0;
  int32_t colorDepth = 0;
};

class ScreenObject : public events::EventDispatcherObject {
 public:
  ScreenObject(DispatchTable* table, ScriptObject* delegate);
  ~ScreenObject() override;

  /// Never null while the object lives.
  HostScreenProvider& provider() { return *provider_; }

  // The values of the record it was last filled from; the rectangles and the mode are script slots.
  int32_t screenId = 0;
  int32_t colorDepth = 0;
  float contentsScaleFactor = 1.0f;
  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshRate = 0;

 private:
  HostScreenProvider* provider_;  ///< Owned, unless the host's teardown deleted it first.
};

using ScreenModeClass = events::NativeClass<ScreenModeObject>;

/// The class object of Screen: the provider of its statics, and the builder of the modes' Array.
class ScreenClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ScreenClass(DispatchTable* classTable);
  ~ScreenClass() override;

  HostScreenProvider& provider() { return *provider_; }

 private:
  HostScreenProvider* provider_;  ///< Owned, as ScreenObject's.
};

}  // namespace qz
