/*
 * Returns the model path set at build time, else empty.
 */
#include "Recogniser.h"

namespace qz::recogniser {

std::string defaultModelPath() {
#ifdef QZ_RECOGNISER_MODEL
  return QZ_RECOGNISER_MODEL;
#else
  return {};
#endif
}

}  // namespace qz::recogniser
