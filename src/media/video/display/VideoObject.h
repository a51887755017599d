#pragma once
// The native side of pryle.media:Video: a display object whose node shows
// a video character (kind 10). It owns nothing of the decoding: it keeps
// the attached source's script object alive, keeps the source's video
// interface in the node's video source slot, and reads and writes the
// character's video flags.
//
// Pictures: the node draws the Video's own frame surface (the node's video
// source), which takes the attached feed's picture when the node is drawn
// and the feed has presented one the surface has not shown.
//
// The object and its node hold each other: they die in the same sweep, so
// neither the slot nor the frame surface outlives the node that names it.
// Everything runs on the player's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "display/api/DisplayObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class DisplayNode;
class Player;
struct CharacterRecord;
class SoftwareVideoSurface;
class VideoStreamFeed;
}  // namespace qz

namespace qz::video {

class VideoObject : public DisplayObject {
 public:
  /// Video flag bits of the character.
  static constexpr uint8_t kSmoothing = 0x01;
  static constexpr uint8_t kDeblockingMask = 0x0E;
  static constexpr int kDeblockingShift = 1;
  /// The characters script-made Videos take: 65527 while it is free,
  /// then each Video of content above SWF 9 moves its own to 65523.
  static constexpr uint16_t kScriptCharacterId = 65527;
  static constexpr uint16_t kOwnCharacterId = 65523;

  VideoObject(DispatchTable* table, ScriptObject* delegate);
  ~VideoObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Size given to the constructor, or taken from a placed character.
  int32_t requestedWidth = 0;
  int32_t requestedHeight = 0;

  /// The NetStream or Camera script object last attached (null after a
  /// detach): kept alive, nothing else.
  ScriptObject* attachedSource() const { return attachedSource_.get(); }
  void setAttachedSource(ScriptObject* source) { attachedSource_.set(gc(), this, source); }

  /// The node's video source slot: the attached source's video interface,
  /// which the source clears when it lets the node go.
  VideoStreamFeed* slot() const { return slot_; }
  VideoStreamFeed** slotAddress() { return &slot_; }
  /// Flags of the slot (VideoStreamFeed::kNetStreamSlotFlag).
  uint16_t slotFlags = 0;
  /// The NetStream's feed in the slot, or null.
  VideoStreamFeed* streamFeed() const;
  /// Calls the slot's detach; the script object whose interface it held
  /// is let go.
  void detachSlot();
  /// The slot now holds `feed`, of `owner`'s stream (kept alive while the
  /// slot holds it).
  void setStreamFeed(VideoStreamFeed* feed, ScriptObject* owner);
  /// The slot now holds a camera's `feed` (its Camera `owner` kept alive).
  void setCameraFeed(VideoStreamFeed* feed, ScriptObject* owner);

  /// The video character the node shows, or null (a nodeless Video).
  CharacterRecord* videoCharacter() const;
  /// The frame surface the node draws; made with the node's character.
  SoftwareVideoSurface* frames() const { return frames_.get(); }
  void makeFrames();
  /// Brings the frame surface up to the feed's picture: converts one it
  /// has not shown, shows nothing without a feed or a picture. Called when
  /// the node is drawn.
  void refreshFrame();
  /// Forgets the picture shown (Video.clear).
  void clearFrame();

  /// "renderState" to listeners: "accelerated" or "software", with the
  /// decoder's description only for content from the maker's own domain.
  /// May run script code.
  void dispatchRenderState(bool accelerated, const std::string& codec);
  /// The same notice given while the display list is drawn: the Video
  /// hears it at its player's next tick (a later notice replaces it), and
  /// the player holds it until then.
  void queueRenderState(bool accelerated, const std::string& codec);
  /// The notice queued last. May run script code.
  void dispatchQueuedRenderState();
  /// Dispatches the notices queued for `player`'s Videos. Runs script.
  static void dispatchQueuedRenderStates(Player* player);

 private:
  CountedBarrierPointer<ScriptObject> attachedSource_;
  /// The script object whose interface is in the slot: a source attached
  /// after it that has no interface (a stream without a core) leaves the
  /// slot as it was, and this keeps its stream alive meanwhile.
  CountedBarrierPointer<ScriptObject> slotOwner_;
  VideoStreamFeed* slot_ = nullptr;
  std::unique_ptr<SoftwareVideoSurface> frames_;
  uint64_t shownSerial_ = 0;
  bool showing_ = false;
  /// A camera attached since the last notice: its first picture shown tells.
  bool cameraNoticeDue_ = false;
  bool queuedAccelerated_ = false;
  std::string queuedCodec_;
};

class VideoClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit VideoClass(DispatchTable* classTable);
};

/// A Video node about to be drawn takes its feed's picture: the Video
/// object's, or an older movie's video node's (the legacy refresh).
/// Installed as the renderer's video refresh. Player's thread.
void refreshVideoNode(DisplayNode* node);
/// What refreshes a video node that has no Video object (installed by the
/// floor that attaches older movies' video sources).
using LegacyVideoRefresh = void (*)(DisplayNode* node);
void setLegacyVideoRefresh(LegacyVideoRefresh refresh);
/// Brings `frames` up to `feed`'s picture, converting one it has not shown
/// (`showing` and `shownSerial` are the display's record of that); false
/// when there is no feed or picture (the caller then shows nothing).
bool showFeedPicture(VideoStreamFeed* feed, SoftwareVideoSurface& frames, bool& showing, uint64_t& shownSerial);

/// How the feed of a NetStream script object is found; null when it has
/// none. The NetStream classes install it; until then no object has one.
using StreamFeedLookup = VideoStreamFeed* (*)(ScriptObject* netStream);
void setStreamFeedLookup(StreamFeedLookup lookup);
StreamFeedLookup streamFeedLookup();

}  // namespace qz::video
