#pragma once
// What a movie load of the legacy layer keeps of who hears of it: the
// record of a MovieClipLoader load. The loader object is held weakly: a
// loader nobody keeps hears nothing.

#include <cstdint>
#include <memory>
#include <string>

namespace qz::legacy {

class LegacyObject;
class LegacyTargetHandle;

struct LoadListenerRecord {
  /// The target as the load names it: a clip's slash path or "_levelN".
  std::string targetPath;
  std::shared_ptr<LegacyTargetHandle> loader;  ///< the MovieClipLoader (weak)
  int32_t level = -1;      ///< the level of a level target, else -1
  bool started = false;    ///< onLoadStart was sent
  bool completed = false;  ///< onLoadComplete was sent
  bool refused = false;    ///< the content was refused: onLoadError only
  bool initSent = false;   ///< onLoadInit was sent

  /// The loader while it lives; forgets it once it went.
  LegacyObject* loaderObject();
};

}  // namespace qz::legacy
