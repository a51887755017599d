#pragma once
// What a Video display attaches to: the second interface of a NetStream's
// core. A Video keeps the feed it is attached to in its node's video source
// slot and marks the slot as holding a NetStream source; the feed keeps
// the displays attached to it.
//
// A display draws the feed's picture itself: when its node is drawn it
// reads `currentPicture` and converts a picture it has not seen. So the
// feed's part in showing a picture is to invalidate the attached nodes
// (`DisplayNode::invalidate`) when it presents or releases one; it leaves
// the node's own video source (the surface the renderers draw) alone.
//
// Every operation runs on the player's thread, inside the player's VM.

#include <cstdint>

namespace qz {

class DisplayNode;
struct VideoPicture;

class VideoStreamFeed {
 public:
  /// What `sourceKind` answers for a NetStream among video sources.
  static constexpr int32_t kNetStreamSource = 2;
  /// The flag of a Video node's video source slot set while the slot holds
  /// a NetStream's feed (cleared while it holds a camera's).
  static constexpr uint16_t kNetStreamSlotFlag = 0x400;

  virtual ~VideoStreamFeed() = default;

  /// Attaches the Video display whose node is `node` (a node of a video
  /// character); `slot` is the node's video source slot, which holds this
  /// feed from now on and which the feed clears when it lets the node go.
  /// With `replaceAll` every display attached before is detached first.
  /// The picture on screen, when there is one, is shown on the node at
  /// once (the node is invalidated); answers whether that succeeded (true
  /// without a picture). May run script code (a render-state event).
  virtual bool attach(DisplayNode* node, VideoStreamFeed** slot, bool replaceAll) = 0;
  /// Detaches `node`: it stops showing the picture, and its slot is
  /// cleared. Nothing for a node not attached.
  virtual void detach(DisplayNode* node) = 0;
  /// The display whose node is `node` is going away: the feed forgets it
  /// without touching the node or its slot.
  virtual void forgetDisplay(DisplayNode* node) { (void)node; }
  /// The kind of the source among video sources.
  virtual int32_t sourceKind() const { return kNetStreamSource; }

  /// The size of the stream's pictures as its decoder described them; 0
  /// until it has.
  virtual int32_t videoWidth() const = 0;
  virtual int32_t videoHeight() const = 0;
  /// Applies a size change still pending (one service of the stream) before
  /// the size is read. May run script code (status events).
  virtual void refreshVideoSize() = 0;

  /// The picture on screen: its planes, size, matrix and range, valid until
  /// the feed presents or releases a picture. `serial` changes with every
  /// picture presented, so a display converts each picture once. False
  /// when no picture is on screen.
  virtual bool currentPicture(VideoPicture& out, uint64_t& serial) const = 0;
  /// The picture on screen when it is 32-bit RGB rows rather than planes
  /// (screen video): `take` gets its first row, the step to the next, its
  /// width and height while they are valid, and answers whether it took
  /// them; `serial` as above. False when there is no such picture.
  using RgbRowsTaker = bool (*)(void* context, const uint8_t* rows, int32_t stride, int32_t width, int32_t height);
  virtual bool takeRgbPicture(RgbRowsTaker take, void* context, uint64_t& serial) {
    (void)take, (void)context, (void)serial;
    return false;
  }
  /// Gives the picture on screen back (Video.clear): every attached display
  /// stops showing it, and `currentPicture` answers false until the next
  /// picture is presented.
  virtual void releaseCurrentFrame() = 0;
};

}  // namespace qz
