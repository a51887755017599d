#pragma once
// A stand-in for a NetStream's feed: it keeps the Video nodes attached to
// it, hands out the picture a test presented, and counts what the Video
// asked of it. Script objects stand for its streams through a lookup over
// sources the test keeps rooted.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "display/list/DisplayNode.h"
#include "media/video/display/VideoObject.h"
#include "media/video/netstream/VideoStreamFeed.h"
#include "render/driver/VideoSurface.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {

class FeedDouble final : public VideoStreamFeed {
 public:
  int attaches = 0, detaches = 0, refreshes = 0, releases = 0;
  /// The size the decoder described; `refreshVideoSize` applies the pending one.
  int32_t width = 0, height = 0, pendingWidth = 0, pendingHeight = 0;

  bool attach(DisplayNode* node, VideoStreamFeed** slot, bool replaceAll) override {
    ++attaches;
    if (replaceAll) {
      for (const Attached& a : attached_)
        if (a.node != node) *a.slot = nullptr;
      attached_.clear();
    }
    attached_.push_back({node, slot});
    node->invalidate(nodeflag::kChanged);
    return true;
  }
  void detach(DisplayNode* node) override {
    ++detaches;
    auto at = std::find_if(attached_.begin(), attached_.end(), [&](const Attached& a) { return a.node == node; });
    if (at == attached_.end()) return;
    *at->slot = nullptr;
    attached_.erase(at);
    node->invalidate(nodeflag::kChanged);
  }
  int32_t videoWidth() const override { return width; }
  int32_t videoHeight() const override { return height; }
  void refreshVideoSize() override {
    ++refreshes;
    width = pendingWidth, height = pendingHeight;
  }
  bool currentPicture(VideoPicture& out, uint64_t& serial) const override {
    if (!hasPicture_) return false;
    out = picture_;
    serial = serial_;
    return true;
  }
  void releaseCurrentFrame() override {
    ++releases;
    hasPicture_ = false;
    invalidateAll();
  }

  /// A decoded picture (its planes copied) becomes the one on screen.
  void present(const YuvPlanes& planes, int32_t w, int32_t h) {
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    y_.resize(size_t(w) * h), u_.resize(size_t(cw) * ch), v_.resize(size_t(cw) * ch);
    for (int32_t r = 0; r < h; r++) std::copy_n(planes.y + int64_t(r) * planes.yStride, w, &y_[size_t(r) * w]);
    for (int32_t r = 0; r < ch; r++) {
      std::copy_n(planes.u + int64_t(r) * planes.chromaStride, cw, &u_[size_t(r) * cw]);
      std::copy_n(planes.v + int64_t(r) * planes.chromaStride, cw, &v_[size_t(r) * cw]);
    }
    picture_.planes = YuvPlanes{y_.data(), u_.data(), v_.data(), w, cw};
    picture_.width = w, picture_.height = h;
    picture_.matrix = VideoMatrix::Bt601, picture_.fullRange = false;
    hasPicture_ = true;
    ++serial_;
    invalidateAll();
  }
  size_t attachedCount() const { return attached_.size(); }
  bool isAttached(const DisplayNode* node) const {
    return std::any_of(attached_.begin(), attached_.end(), [&](const Attached& a) { return a.node == node; });
  }

 private:
  // The nodes live while the test's Videos do (they are rooted there).
  struct Attached {
    DisplayNode* node;
    VideoStreamFeed** slot;
  };
  void invalidateAll() {
    for (const Attached& a : attached_) a.node->invalidate(nodeflag::kChanged);
  }
  std::vector<Attached> attached_;
  std::vector<uint8_t> y_, u_, v_;
  VideoPicture picture_;
  bool hasPicture_ = false;
  uint64_t serial_ = 0;
};

/// The streams of a test: source i (a script object the test made, held in
/// `sources`, which the test roots) has feed i. Installed as the lookup
/// while it lives.
struct FeedStreams {
  static constexpr int kCount = 3;
  ScriptValue sources[kCount] = {kNullObjectValue, kNullObjectValue, kNullObjectValue};
  FeedDouble feeds[kCount];

  FeedStreams() {
    current() = this;
    video::setStreamFeedLookup(&lookup);
  }
  ~FeedStreams() {
    video::setStreamFeedLookup(nullptr);
    current() = nullptr;
  }
  FeedStreams(const FeedStreams&) = delete;
  FeedStreams& operator=(const FeedStreams&) = delete;

 private:
  static FeedStreams*& current() {
    static FeedStreams* streams = nullptr;
    return streams;
  }
  static VideoStreamFeed* lookup(ScriptObject* o) {
    FeedStreams* s = current();
    for (int i = 0; s && i < kCount; i++)
      if (isObjectValue(s->sources[i]) && !isNullValue(s->sources[i]) && valueObject(s->sources[i]) == o)
        return &s->feeds[i];
    return nullptr;
  }
};

}  // namespace qz::test
