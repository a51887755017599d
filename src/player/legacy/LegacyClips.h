#pragma once
// What the legacy layer asks of the display list about the clips that its
// movie objects stand for. The player sits below the display list, so a
// clip is the timeline (`SwfContent`) of a placed sprite or of a level's
// root movie, known here only by its address; the display side installs
// one host on the player's legacy layer and answers for its clips.
//
// Every call is on the player's thread. A clip given to a call is alive
// (the caller checked its `TimelineHandle`); answers name clips that are
// alive at the time of the answer.

#include <cstdint>
#include <string>
#include <vector>

namespace qz {
class SecurityContext;
class SwfContent;
struct TimelineHandle;
}  // namespace qz

namespace qz::legacy {

class LegacyObject;

/// The display kinds the member rules tell apart.
namespace LegacyDisplayKind {
constexpr int32_t kButton = 2;
constexpr int32_t kSprite = 6;
constexpr int32_t kEditText = 9;
constexpr int32_t kLevelRoot = 98;  ///< the root timeline of a movie on a level
}  // namespace LegacyDisplayKind

/// The level number of the global pseudo-level; its name is "_global".
constexpr int32_t kLegacyGlobalLevel = 15999;
/// Level numbers above this are the player's own; only application content names them.
constexpr int32_t kLegacyHighestContentLevel = 0x7EFFFFFC;

class LegacyClipHost {
 public:
  /// The handle that tells whether `clip` is alive (the caller retains it).
  virtual TimelineHandle* handleOf(SwfContent* clip) = 0;
  /// The clip's SWF version (its holder movie's).
  virtual int32_t swfVersion(SwfContent* clip) = 0;
  /// The display kind of the clip's node (a level root is kLevelRoot).
  virtual int32_t displayKind(SwfContent* clip) = 0;
  /// Whether the clip has a display node (a bare level movie has none).
  virtual bool hasDisplayNode(SwfContent* clip) = 0;
  /// The clip of the parent node, or null (a level root has none).
  virtual SwfContent* parentClip(SwfContent* clip) = 0;
  /// The level of a level root; -1 for every other clip.
  virtual int32_t levelOf(SwfContent* clip) = 0;
  /// The root clip of level `level`, or null.
  virtual SwfContent* levelClip(int32_t level) = 0;
  /// The movie that holds `clip` when `address` lies strictly inside that
  /// movie's loaded bytes; null otherwise.
  virtual SwfContent* movieHoldingCode(SwfContent* clip, const void* address) {
    (void)clip, (void)address;
    return nullptr;
  }
  /// The first movie of the player's list (its levels in order) whose
  /// loaded bytes hold `address`; null when none does.
  virtual SwfContent* movieHoldingCode(const void* address) { (void)address; return nullptr; }
  /// The first child node named `name` (ASCII case ignored unless `exact`)
  /// of a kind a path may name: answers whether one exists; `*child` is its
  /// clip, or null when that child is no clip (a shape, a text field).
  virtual bool childByName(SwfContent* clip, const std::string& name, bool exact, SwfContent** child) = 0;
  /// The object of the first child named as `childByName` finds it when
  /// that child is no clip but has an object of its own (a text field);
  /// null otherwise. Made on first use.
  virtual LegacyObject* childObject(SwfContent* clip, const std::string& name, bool exact) {
    (void)clip, (void)name, (void)exact;
    return nullptr;
  }
  /// The clips below `clip` in display order (null `clip`: the level
  /// roots in level order), for walks that announce every clip.
  virtual void childClips(SwfContent* clip, std::vector<SwfContent*>* out) { (void)clip, (void)out; }
  /// The clip's instance name (false when it has none).
  virtual bool clipName(SwfContent* clip, std::string* name) = 0;
  /// Renames the clip's node.
  virtual void renameClip(SwfContent* clip, const std::string& name) = 0;
  /// The security context of a level's or a loaded movie's root (its
  /// objects are of it); null for other clips, whose objects take their
  /// holder's.
  virtual SecurityContext* securityContextOf(SwfContent* clip) { (void)clip; return nullptr; }
  /// The lock-root flag of the clip.
  virtual bool lockRoot(SwfContent* clip) { (void)clip; return false; }
  /// Marks the clip while an Array sort called from its script runs.
  virtual void setSorting(SwfContent* clip, bool on) { (void)clip, (void)on; }
  virtual bool sorting(SwfContent* clip) { (void)clip; return false; }

  // ---- Timeline --------------------------------------------------------------------------
  virtual int32_t currentFrame(SwfContent* clip) = 0;  ///< zero-based; -1 before the first
  virtual int32_t frameCount(SwfContent* clip) = 0;
  /// Frames whose tags have arrived (the whole count once loaded).
  virtual int32_t framesLoaded(SwfContent* clip) = 0;
  /// The zero-based frame labelled `label` (case rule of the caller), or -1.
  virtual int32_t frameOfLabel(SwfContent* clip, const std::string& label, bool exact) = 0;

  // ---- Display properties ----------------------------------------------------------------
  virtual bool visible(SwfContent* clip) = 0;
  /// A numeric clip property by index (x and y in pixels, scales and alpha
  /// in percent, rotation in degrees, sizes in pixels, the pointer's
  /// position in the clip).
  virtual double numericProperty(SwfContent* clip, int32_t index) = 0;
  /// Writes one; NaN is ignored.
  virtual void setNumericProperty(SwfContent* clip, int32_t index, double value) = 0;
  /// The slash path of what a drag of the clip last dropped onto.
  virtual std::string dropTargetPath(SwfContent* clip) = 0;
  /// The clip's own focus-rectangle setting: -1 unset, 0 or 1.
  virtual int32_t focusRect(SwfContent* clip) = 0;
  virtual void setFocusRect(SwfContent* clip, int32_t value) = 0;
  /// The stage-wide focus-rectangle setting.
  virtual bool stageFocusRect() = 0;
  /// The URL of the clip's SWF.
  virtual std::string url(SwfContent* clip) = 0;

 protected:
  ~LegacyClipHost() = default;
};

}  // namespace qz::legacy
