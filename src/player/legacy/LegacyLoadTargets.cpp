// The normalisation of load targets.
#include "player/legacy/LegacyLoadTargets.h"

#include "player/legacy/LegacyClips.h"

namespace qz::legacy {

namespace lloadtarget {
namespace {

// The lock root of the calling clip counts for movies of SWF 8 and later,
// or for a clip whose parent's movie is one.
bool lockRootCounts(LegacyClipHost* host, SwfContent* clip) {
  if (!host || !clip || !host->lockRoot(clip)) return false;
  if (host->swfVersion(clip) >= 8) return true;
  SwfContent* parent = host->parentClip(clip);
  return parent && host->swfVersion(parent) >= 8;
}

std::optional<std::string> pathOf(LegacyRuntime& rt, SwfContent* clip, std::optional<std::string> target,
                                  uint32_t* flags) {
  const std::string path = rt.targetPathText(clip, '/');
  if (path.empty()) return target;
  if (path == "/") {
    *flags &= ~kLegacyLoadIntoClip;
    return std::string("_level0");
  }
  if (rt.levelNumberOfName(path, false) >= 0) *flags &= ~kLegacyLoadIntoClip;
  return path;
}

}  // namespace
}  // namespace lloadtarget

std::optional<std::string> normalizeLoadTarget(LegacyRuntime& rt, std::optional<std::string> target, SwfContent* clip,
                                               uint32_t* flags) {
  if (!flags) return target;
  LegacyClipHost* host = rt.clipHost();
  const bool locked = lloadtarget::lockRootCounts(host, clip);
  if (!target) {
    if (!clip) return std::nullopt;
    return lloadtarget::pathOf(rt, clip, target, flags);
  }
  SwfContent* resolved = target->empty() ? clip : rt.clipFromTargetPath(clip, *target);
  if (rt.levelNumberOfName(*target, false) >= 0) {
    *flags &= ~kLegacyLoadIntoClip;
    return target;
  }
  if (*target == "/" && !locked) {
    *flags &= ~kLegacyLoadIntoClip;
    // A level root above level 0 keeps its own path.
    if (resolved && host && host->levelOf(resolved) != 0) {
      const std::string path = rt.targetPathText(resolved, '/');
      return path.empty() ? target : std::optional<std::string>(path);
    }
    return std::string("_level0");
  }
  if (!resolved) return std::nullopt;
  return lloadtarget::pathOf(rt, resolved, target, flags);
}

}  // namespace qz::legacy
