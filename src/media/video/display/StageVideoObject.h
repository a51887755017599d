#pragma once
// The native side of pryle.media:StageVideo: one video plane of the stage,
// composited below the display list and placed by a viewport in stage
// coordinates, with zoom, pan and a depth that orders the planes. Only the
// stage's controller makes them (createStageVideo); script construction is
// refused with 2012. Setters only mark the layout dirty: the controller's
// pass hands viewport, zoom, pan, depth and visibility to the display
// context's plane at the next frame.
//
// The sources (NetStream, Camera) and the decoders that show pictures come
// with their own subsystems; they reach a plane through attach, setSurface
// and setVisible. Everything runs on the player's thread.

#include <cstdint>

#include "display/events/EventDispatcherObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class Toplevel;
class VideoSurface;
}  // namespace qz

namespace qz::video {

class StageVideoPlayer;
class StageVideoStream;

/// Status kinds of "renderState".
enum class RenderStatus : int32_t { Unavailable = 0, Software = 1, Accelerated = 2 };

class StageVideoObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  StageVideoObject(DispatchTable* table, ScriptObject* delegate);
  ~StageVideoObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// xmin, ymin, xmax, ymax in stage pixels.
  double viewPort[4] = {0, 0, 0, 0};
  double pan[2] = {0, 0};
  double zoom[2] = {1, 1};
  int32_t depth = 0;

  bool visible() const { return visible_; }
  /// The plane shows pictures (decoders and the platform player set it);
  /// a change marks the layout dirty.
  void setVisible(bool on);
  /// The surface showing this plane (not owned), or null when pictures stop.
  VideoSurface* surface() const { return surface_; }
  void setSurface(VideoSurface* surface);
  /// The plane's video surface, which a decoder delivers into: the GPU
  /// display's own on a GL display, else the CPU's frame ring (the display
  /// context owns it; null while the plane is not listed).
  VideoSurface* planeSurface() const { return planeSurface_; }
  void setPlaneSurface(VideoSurface* surface) { planeSurface_ = surface; }

  /// The controller's pass applies the layout when set.
  bool layoutDirty() const { return layoutDirty_; }
  void markLayoutDirty() {
    if (listed_) layoutDirty_ = true;
  }
  void clearLayoutDirty() { layoutDirty_ = false; }
  /// Listed in a stage's stageVideos (cleared by teardown).
  bool listed() const { return listed_; }
  void setListed(bool on) { listed_ = on; }

  /// The attached stream's side (not owned; the stream classes set it).
  StageVideoStream* stream() const { return stream_; }
  void setStream(StageVideoStream* stream) { stream_ = stream; }
  /// The platform player showing this plane (not owned; it clears itself).
  StageVideoPlayer* platformPlayer() const { return platformPlayer_; }
  void setPlatformPlayer(StageVideoPlayer* player) { platformPlayer_ = player; }

  ScriptObject* attachedSource() const { return attachedSource_.get(); }
  void setAttachedSource(ScriptObject* source) { attachedSource_.set(gc(), this, source); }
  /// Lets go of the attached source.
  void detachSource() { attachedSource_.clear(); }
  ScriptObject* colorSpaceList() const { return colorSpaceList_.get(); }
  void setColorSpaceList(ScriptObject* list) { colorSpaceList_.set(gc(), this, list); }

  /// A StageVideoEvent "renderState" when anybody listens; `codec` only
  /// reaches content above SWF 12. Runs script code.
  void dispatchRenderState(RenderStatus kind, int32_t colorSpace, String* codec);
  /// The plane leaves its stage's list: "unavailable", no source, no
  /// surface. Runs script code.
  void teardown();

  /// The name of a colour-space code; null for code 21.
  static const char* colorSpaceName(int32_t code);

  /// Once a frame (the stage's controller), for a plane the platform does
  /// not play: the picture the attached NetStream's decoders presented goes
  /// to the plane's surface when it is new, and the plane shows it; once
  /// the stream has none the plane stops showing. True when a new picture
  /// went to the surface. May run script code ("renderState").
  bool serviceStreamPicture();

 private:
  bool visible_ = false;
  bool layoutDirty_ = false;
  bool listed_ = false;
  VideoSurface* surface_ = nullptr;
  VideoSurface* planeSurface_ = nullptr;
  StageVideoStream* stream_ = nullptr;
  StageVideoPlayer* platformPlayer_ = nullptr;
  /// The stream picture last shown (serviceStreamPicture) and the surface
  /// slot the next one goes to.
  bool streamShown_ = false;
  uint64_t streamSerial_ = 0;
  int32_t streamSlot_ = 0;
  CountedBarrierPointer<ScriptObject> attachedSource_;
  CountedBarrierPointer<ScriptObject> colorSpaceList_;
};

class StageVideoClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit StageVideoClass(DispatchTable* classTable);
};

/// A new StageVideo for a stage's list (the only way one is made).
StageVideoObject* createStageVideo(Toplevel* toplevel);

}  // namespace qz::video
