#pragma once
// The native side of pryle.display3D.textures:VideoTexture: the attached
// NetStream or Camera (at most one) and the device's video texture. No video
// decoder feeds textures on this platform yet, so no device makes a video
// texture and Context3D.createVideoTexture fails as a device without one
// does (3684); the class, its checks and its names are here for when one
// does.
//
// Everything runs on the player's thread.

#include <cstdint>

#include "gpu3d/api/Texture3DObjects.h"

namespace qz::stage3d {

/// The name of a colour space by the index the video pipeline reports
/// ("BT.601" ... "Custom full range"; "Unknown" for the others).
const char* videoColorSpaceName(int32_t index);

class VideoTextureObject final : public TextureBaseObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  using TextureBaseObject::TextureBaseObject;
  ~VideoTextureObject() override;
  bool trace(GC* gc, size_t cursor) override;
  Kind kind() const override { return Kind::Video; }

  /// The attached NetStream or Camera, or null.
  ScriptObject* source() const { return source_.get(); }
  void setSource(ScriptObject* source) { source_.set(gc(), this, source); }

 private:
  CountedBarrierPointer<ScriptObject> source_;
};

class VideoTextureClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit VideoTextureClass(DispatchTable* classTable);
};

}  // namespace qz::stage3d
