#pragma once
// Camera frames to FLV video messages of codec 2 (H.263) for publishing
// streams and for the camera's own motion measure: the camera's key-frame
// interval, quality and bandwidth applied, one message a frame (or none for
// a frame over the bandwidth cap), with the similarity of each frame to the
// one before (100 = unchanged).

#include <cstdint>
#include <memory>
#include <vector>

#include "media/camera/CoreCamera.h"
#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

class H263Encoder;

/// What the encoder is given for each frame: the camera's settings, the
/// frame's geometry and rate, and its pixels (bottom row first).
struct CameraFrameRecord {
  int32_t keyFrameInterval = 15;
  int32_t bandwidth = 16384;
  int32_t motionLevel = 50;
  int32_t motionTimeout = 2000;
  int32_t quality = 0;
  int32_t width = 0;
  int32_t height = 0;
  float frameRate = 15;
  const uint8_t* pixels = nullptr;
  int32_t bytesPerPixel = 4;
};

class CameraVideoEncoder {
 public:
  CameraVideoEncoder(CameraClock clock, void* clockContext);
  ~CameraVideoEncoder();
  CameraVideoEncoder(const CameraVideoEncoder&) = delete;
  CameraVideoEncoder& operator=(const CameraVideoEncoder&) = delete;

  /// One message (type 9, stamped with the clock) or null; `similarity` is
  /// written unless there are no pixels.
  std::unique_ptr<RtmpMessage> encode(const CameraFrameRecord& record, int32_t& similarity);
  bool hasMore() const { return false; }

  /// The bytes-per-frame target and the quality the last frame used.
  uint32_t byteTarget() const { return byteTarget_; }
  int32_t targetQuality() const { return targetQuality_; }

 private:
  CameraClock clock_;
  void* clockContext_;
  int32_t width_ = -1, height_ = -1, bytesPerPixel_ = -1;
  H263Encoder* codec_ = nullptr;
  std::vector<uint8_t> output_;
  int32_t frameCounter_ = 0;
  int32_t lastBandwidth_ = -1, lastQuality_ = -1;
  uint32_t byteTarget_ = 0;
  int32_t targetQuality_ = 0;
  int32_t lastSimilarity_ = 0;
  FrameRateHistory history_;
};

}  // namespace qz::media
