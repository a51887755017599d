/*
 * Holds one factory pointer shared by all stages and makes controllers through it.
 */
#include "display/api/StagePlatformController.h"

#include "display/api/DisplayObject.h"

namespace qz {

namespace {
StagePlatformController::Factory gFactory = nullptr;
}  // namespace

// Replaces any earlier factory; null uninstalls it.
void StagePlatformController::installFactory(Factory factory) { gFactory = factory; }

// Null until a factory is installed, so callers must check the result.
std::unique_ptr<StagePlatformController> StagePlatformController::make(DisplayObject* stage) {
  return gFactory ? gFactory(stage) : nullptr;
}

}  // namespace qz
