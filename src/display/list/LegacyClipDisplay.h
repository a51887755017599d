#pragma once
// The display list's answers to the legacy layer about clips: a clip is
// the timeline of a sprite node or of a level's root node, and the level
// list names the roots by number (level 0 is the root movie's). One host
// per stage; it is the player's legacy host while installed.

#include <cstdint>
#include <map>
#include <string>

#include "player/legacy/LegacyClips.h"

namespace qz {

class DisplayList;
class DisplayNode;
class NodeTimeline;
class Player;

class LegacyClipDisplay final : public legacy::LegacyClipHost {
 public:
  explicit LegacyClipDisplay(DisplayList* list) : list_(list) {}
  ~LegacyClipDisplay();
  LegacyClipDisplay(const LegacyClipDisplay&) = delete;
  LegacyClipDisplay& operator=(const LegacyClipDisplay&) = delete;

  /// Becomes the legacy host of `player` (null: of none) until uninstalled or destroyed.
  void install(Player* player);
  /// Level `level`'s root timeline (null removes the level) and the
  /// security context of its content (null: the root's, for level 0).
  /// Level 0 is the root movie's.
  void setLevel(int32_t level, NodeTimeline* root, SecurityContext* context = nullptr);
  /// The security context of a loaded movie's content: its clips' objects
  /// are of it, wherever the movie is shown.
  void setMovieContext(SwfContent* movie, SecurityContext* context);
  /// `movie` goes: nothing here may take another movie at its address for it.
  void forgetMovie(const SwfContent* movie);
  /// The stage-wide "_focusrect" setting.
  void setStageFocusRect(bool on) { stageFocusRect_ = on; }

  /// The node of a clip (null for a bare level movie).
  static DisplayNode* nodeOf(SwfContent* clip);

  // legacy::LegacyClipHost
  TimelineHandle* handleOf(SwfContent* clip) override;
  int32_t swfVersion(SwfContent* clip) override;
  int32_t displayKind(SwfContent* clip) override;
  bool hasDisplayNode(SwfContent* clip) override { return nodeOf(clip) != nullptr; }
  SwfContent* parentClip(SwfContent* clip) override;
  int32_t levelOf(SwfContent* clip) override;
  SwfContent* levelClip(int32_t level) override;
  SwfContent* movieHoldingCode(SwfContent* clip, const void* address) override;
  SwfContent* movieHoldingCode(const void* address) override;
  bool childByName(SwfContent* clip, const std::string& name, bool exact, SwfContent** child) override;
  void childClips(SwfContent* clip, std::vector<SwfContent*>* out) override;
  legacy::LegacyObject* childObject(SwfContent* clip, const std::string& name, bool exact) override;
  bool clipName(SwfContent* clip, std::string* name) override;
  void renameClip(SwfContent* clip, const std::string& name) override;
  int32_t currentFrame(SwfContent* clip) override;
  int32_t frameCount(SwfContent* clip) override;
  int32_t framesLoaded(SwfContent* clip) override;
  int32_t frameOfLabel(SwfContent* clip, const std::string& label, bool exact) override;
  bool visible(SwfContent* clip) override;
  double numericProperty(SwfContent* clip, int32_t index) override;
  void setNumericProperty(SwfContent* clip, int32_t index, double value) override;
  std::string dropTargetPath(SwfContent* clip) override;
  int32_t focusRect(SwfContent* clip) override;
  void setFocusRect(SwfContent* clip, int32_t value) override;
  bool stageFocusRect() override { return stageFocusRect_; }
  std::string url(SwfContent* clip) override;
  SecurityContext* securityContextOf(SwfContent* clip) override;
  bool lockRoot(SwfContent* clip) override;
  void setSorting(SwfContent* clip, bool on) override;
  bool sorting(SwfContent* clip) override;

 private:
  DisplayList* list_;
  Player* player_ = nullptr;
  std::map<int32_t, NodeTimeline*> levels_;  ///< not owned; each removed before its timeline goes
  /// Of loaded movies (the registry's contexts), each with a retained
  /// handle of its movie: an entry whose movie went is no answer, whatever
  /// movie comes to the same address.
  struct MovieContext {
    TimelineHandle* handle = nullptr;
    SecurityContext* context = nullptr;
  };
  std::map<const SwfContent*, MovieContext> contexts_;
  void putContext(SwfContent* movie, SecurityContext* context);
  void dropContext(const SwfContent* movie);
  SecurityContext* contextOf(const SwfContent* movie);
  bool stageFocusRect_ = true;
};

}  // namespace qz
