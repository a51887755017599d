/*
 * Holds one global provider pointer, null until set; replacing it does not delete the previous
 * provider.
 */
#include "player/platform/CameraProvider.h"

namespace qz {
namespace {
CameraProvider* gCameraProvider = nullptr;
}  // namespace

void setDefaultCameraProvider(CameraProvider* provider) { gCameraProvider = provider; }
CameraProvider* defaultCameraProvider() { return gCameraProvider; }

}  // namespace qz
