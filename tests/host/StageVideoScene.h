#pragma once
// The stage-video scene of the host's run tests: a stage newer than SWF 25
// (it offers a plane) with a red rectangle over the video's top left and a
// half-transparent green one over its bottom right, and a picture of luma
// ramps and chroma that changes from one pair to the next, which a test
// delivers to the plane's surface as a decoder would.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/video/display/StageVideoObject.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "render/driver/VideoSurface.h"
#include "support/swf/SwfBuilder.h"

namespace qz::test {

struct StageVideoScene {
  static constexpr int32_t kW = 160, kH = 120;
  static constexpr int32_t kVx = 20, kVy = 20, kVw = 96, kVh = 64;  // the viewport, stage pixels, the picture's size

  StageVideoScene() {
    const int32_t cw = (kVw + 1) / 2, ch = (kVh + 1) / 2;
    for (int32_t r = 0; r < kVh; ++r)
      for (int32_t c = 0; c < kVw; ++c) yPlane.push_back(uint8_t(20 + (3 * c + 2 * r) % 216));
    for (int32_t r = 0; r < ch; ++r)
      for (int32_t c = 0; c < cw; ++c) {
        uPlane.push_back(uint8_t((c + r) % 3 == 0 ? 70 + 4 * r : 180 - 3 * c));
        vPlane.push_back(uint8_t((c * 7 + r * 5) % 160 + 48));
      }
    picture.planes = YuvPlanes{yPlane.data(), uPlane.data(), vPlane.data(), kVw, cw};
    picture.width = kVw, picture.height = kVh, picture.matrix = VideoMatrix::Bt709, picture.fullRange = false;
  }

  std::vector<uint8_t> swf() const {
    test::SwfBuilder b(30, true);
    b.file.frame = {0, kW * 20, 0, kH * 20};
    b.tags.setBackgroundColor({40, 80, 120});
    b.tags.defineShape(1, swf::Shape::rectangle(200, 200, 800, 600, {220, 30, 30}), 3);
    b.tags.defineShape(2, swf::Shape::rectangle(1400, 1000, 1000, 800, {30, 200, 60, 128}), 3);
    b.tags.placeObject2({.depth = 1, .characterId = 1});
    b.tags.placeObject2({.depth = 2, .characterId = 2});
    b.tags.showFrame();
    return b.bytes();
  }

  // The stage's first plane shows the picture at the viewport; null on failure.
  // `noScale`: the stage keeps its scale when the view is resized.
  // `viewport`: where (stage pixels) instead of the scene's place.
  video::StageVideoObject* show(AppController& app, bool noScale = false, const SRECT* viewport = nullptr) const {
    video::StageVideoObject* shown = nullptr;
    Player& player = *app.player();
    test::ApiCalls calls;
    test::inPlayer(player, [&] {
      DisplayObject* stage = DisplayObject::ofNode(app.mainStage()->stageNode());
      if (!stage) return;
      calls.core = static_cast<PlayerVmCore*>(stage->core());
      calls.top = static_cast<PlayerToplevel*>(stage->toplevel());
      SecurityContext* root = player.rootSecurityContext();
      player.setSecurityContexts(root, root);
      if (noScale) calls.set(objectToValue(stage), "scaleMode", calls.s("noScale"));
      ScriptValue list = calls.get(objectToValue(stage), "stageVideos");
      auto* v = dynamic_cast<video::StageVideoObject*>(
          valueObject(calls.top->getPublicProperty(list, calls.core->internUintString(0))));
      player.setSecurityContexts(nullptr, nullptr);
      VideoSurface* surface = v ? v->planeSurface() : nullptr;
      if (!surface || !surface->deliverPicture(0, picture)) return;
      v->setSurface(surface);
      v->setVisible(true);
      const SRECT at = viewport ? *viewport : SRECT{kVx, kVx + kVw, kVy, kVy + kVh};
      v->viewPort[0] = at.xmin, v->viewPort[1] = at.ymin, v->viewPort[2] = at.xmax, v->viewPort[3] = at.ymax;
      v->markLayoutDirty();
      shown = v;
    });
    return shown;
  }

  std::vector<uint8_t> yPlane, uPlane, vPlane;
  VideoPicture picture;
};

// The host's surface as it is now.
inline std::vector<uint32_t> frameOf(AppController& app) {
  return std::vector<uint32_t>(app.surface().pixels(),
                               app.surface().pixels() + size_t(app.surface().width()) * size_t(app.surface().height()));
}

// The worst channel difference (colour only) of two frames of one size, and where.
inline int worstChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int32_t width,
                           int32_t& wx, int32_t& wy) {
  int worst = 0;
  wx = wy = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int d = 0;
    for (int sh = 0; sh < 24; sh += 8) d = std::max(d, std::abs(int((a[i] >> sh) & 255) - int((b[i] >> sh) & 255)));
    if (d > worst) worst = d, wx = int32_t(i % size_t(width)), wy = int32_t(i / size_t(width));
  }
  return worst;
}

}  // namespace qz::test
