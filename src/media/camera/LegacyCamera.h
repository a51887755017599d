#pragma once
// The AS1/AS2 Camera: native class 2102 serves its methods, the statics
// get and names, and the read-only properties every camera object shows
// through its prototype. The object a script holds is the legacy object a
// player-side camera makes for itself (PlayerCamera::legacyObject).
//
// Player thread only.

#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz::media {

class PlayerCamera;

/// The camera kind of the object kind byte.
constexpr uint8_t kLegacyCameraKind = 12;
constexpr int32_t kLegacyCameraClassId = 2102;

/// Registers the dispatcher of class 2102 (once per process).
void ensureLegacyCameraNatives();
/// Installs the global "Camera" class (methods on its prototype, get and
/// names on the class), once per runtime.
void installLegacyCameraClass(legacy::LegacyRuntime& rt);
/// The dispatcher of class 2102.
void cameraLegacyDispatch(legacy::LegacyNativeCall* call);

}  // namespace qz::media
