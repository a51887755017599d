#pragma once
// A platform session's decoded picture seen as a software decoder's handle,
// so that the frame holder, the renderers and the CPU conversions read it
// as they read every software decoder's picture. The planes stay the
// session's: a shown picture is valid until the session's next call.

#include "media/video/codecs/SoftwareDecoderHandle.h"
#include "platform/videotoolbox/PlanarPicture.h"

namespace qz::media {

class PlatformPictureHandle : public SoftwareDecoderHandle {
 protected:
  /// Takes `p`'s size and planes (no colour table: the caller's).
  void show(const platform::PlanarPicture& p) {
    width_ = p.width;
    height_ = p.height;
    planes_.y = p.y;
    planes_.u = p.cb;
    planes_.v = p.cr;
    planes_.yStride = p.yStride;
    planes_.chromaStride = p.chromaStride;
  }
};

}  // namespace qz::media
