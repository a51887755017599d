#pragma once
// The cameras of one player: a registry of player-side cameras, each bound
// to one capture source and to the script Camera made for it last. Once a
// frame step the registry services every camera: it takes the newest
// captured picture into a frame buffer, measures motion through the
// camera's own encoder while someone listens for activity, raises the
// activity events, shows the picture on every attached Video and raises
// "videoFrame". A camera is also the feed a Video's slot holds: the Video
// reads the front frame buffer when it is drawn.
//
// Everything here runs on the player's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/camera/CameraVideoEncoder.h"
#include "media/camera/CoreCamera.h"
#include "media/camera/PlatformCamera.h"
#include "media/video/netstream/StreamMediaSource.h"
#include "media/video/netstream/VideoStreamFeed.h"
#include "memory/base/PlayerAsync.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {
class CollectorRoot;
class Player;
class ScriptObject;
}  // namespace qz

namespace qz::camera {
class CameraObject;
}

namespace qz::media {

class CameraRegistry;
class VideoDecoder;

class PlayerCamera final : public VideoStreamFeed, public StreamMediaSource {
 public:
  /// What `sourceKind` answers for a camera among video sources.
  static constexpr int32_t kCameraSource = 1;

  /// `domain` is the security domain the camera was asked for from; it is
  /// only compared, never read.
  PlayerCamera(CameraRegistry* registry, CoreCamera* source, bool isDefault, const void* domain);
  ~PlayerCamera() override;

  CoreCamera* source() const { return source_; }
  bool isDefault() const { return isDefault_; }
  const void* domain() const { return domain_; }
  /// -1 until measured, else 0 ... 100.
  int32_t activityLevel() const { return activityLevel_; }
  /// Frames shown a second over about the last second, cut to one decimal.
  double currentFps() const;
  /// The script Camera that hears this camera's events (the one made last).
  camera::CameraObject* scriptCamera() const { return scriptCamera_; }
  void setScriptCamera(camera::CameraObject* object) { scriptCamera_ = object; }

  /// One frame step; true when a Video took a new picture. May run script.
  bool service();

  /// The AS1/AS2 Camera object of this camera (camera kind, bound to it),
  /// made on first use; null without a legacy layer.
  legacy::LegacyObject* legacyObject();
  legacy::LegacyObject* existingLegacyObject() const { return legacyObject_.get(); }

  // VideoStreamFeed
  bool attach(DisplayNode* node, VideoStreamFeed** slot, bool replaceAll) override;
  void detach(DisplayNode* node) override;
  void forgetDisplay(DisplayNode* node) override;
  int32_t sourceKind() const override { return kCameraSource; }
  int32_t videoWidth() const override { return shownSerial_ ? source_->width() : 0; }
  int32_t videoHeight() const override { return shownSerial_ ? source_->height() : 0; }
  void refreshVideoSize() override {}
  /// With loopback, the camera's own H.263 output as its decoder shows it.
  bool currentPicture(VideoPicture& out, uint64_t& serial) const override;
  bool takeRgbPicture(RgbRowsTaker take, void* context, uint64_t& serial) override;
  void releaseCurrentFrame() override;

  // StreamMediaSource: publishing streams get the camera's H.263 messages.
  void attachStream(NetStreamCore& stream) override;
  void detachStream(NetStreamCore& stream) override;
  size_t streamCount() const { return streams_.size(); }

  size_t displayCount() const { return displays_.size(); }
  /// A picture was taken into the front buffer since the camera started.
  bool hasFrame() const { return shownSerial_ != 0; }

 private:
  bool processFrame(bool& known, bool& active);
  void updateActivity(bool active);
  void activate();
  void deactivate();
  /// The display decoder follows the source's loopback: an H.263 decoder
  /// while it is on, none (the frame buffer shown as it is) while off.
  void syncLoopback();
  void dropLoopDecoder();
  /// Whether the legacy object has its own "onActivity", and the call of it.
  bool legacyHearsActivity() const;
  void reportLegacyActivity(bool active);
  void dropLegacyObject();

  CameraRegistry* registry_;
  CoreCamera* source_;
  bool isDefault_;
  const void* domain_;
  // Rooted: the script camera stays while this camera may raise its events.
  camera::CameraObject* scriptCamera_ = nullptr;
  std::unique_ptr<CollectorRoot> scriptRoot_;
  legacy::LegacyObjectRef legacyObject_;  ///< Counted: the legacy heap's own reference.
  bool active_ = false;
  bool activityFlag_ = false;
  int64_t lastActiveTime_ = 0;
  int64_t lastConsumedStamp_ = 0;
  int32_t activityLevel_ = -1;
  FrameRateHistory frameHistory_;
  uint32_t seenModeChangeCount_ = 0;
  std::unique_ptr<CameraVideoEncoder> localEncoder_;
  VideoDecoder* loopDecoder_ = nullptr;  ///< One reference, ours.
  bool loopbackState_ = false;
  struct Display {
    DisplayNode* node;
    VideoStreamFeed** slot;
  };
  std::vector<Display> displays_;
  struct Stream {
    NetStreamCore* core;
    std::unique_ptr<CameraVideoEncoder> encoder;  ///< Made on the first frame for it.
    uint32_t maxStamp;
  };
  std::vector<Stream> streams_;
  uint64_t shownSerial_ = 0;
  bool released_ = false;
};

class CameraRegistry final : public PlayerTickService, public PlayerAsyncObject {
 public:
  /// The player's registry, made on first use when `create`.
  static CameraRegistry* of(Player& player, bool create);

  explicit CameraRegistry(Player& player);
  ~CameraRegistry();

  Player& player() const { return player_; }
  int64_t now() const;

  /// The camera of that source name ("0", "1", ...; null: the default one)
  /// for the security domain of the player's current context, made on the
  /// first request from that domain; null when there is no such camera.
  PlayerCamera* getCamera(const char* name);
  /// The device names by index, from "0" up to the first index no source
  /// has (a retired "-1" is not among them).
  std::vector<std::string> names();
  /// Every source in list order as (its name, the device's name), the
  /// retired ones ("-1") among them.
  std::vector<std::pair<std::string, std::string>> sourceNames();
  /// Looks for the devices again: a device still present keeps its source
  /// (settings, buffers and users) under its new index; a vanished one still
  /// in use is retired under the name "-1", any other vanished one goes.
  void rescan();
  /// Whether `camera` is a camera of this registry.
  bool contains(const PlayerCamera* camera) const;
  /// The camera of a legacy Camera object of this registry; null for any
  /// other value.
  PlayerCamera* lookup(legacy::LegacyValue value) const;
  /// The index of the camera the setting "defaultcamera" names; with the
  /// setting empty, the first camera whose name names neither a capture
  /// driver bridge nor a TV card, whose name is then stored there; "0"
  /// when none matches.
  std::string defaultCameraName();

  void serviceTick(Player& player) override;

  /// The Camera class's PermissionManager, made on first use.
  ScriptObject* permissionManager() const { return permissionManager_; }
  void setPermissionManager(ScriptObject* manager) { permissionManager_ = manager; }

 protected:
  void onCancel() override;

 private:
  void enumerate();
  CoreCamera* findSource(const std::string& name);

  Player& player_;
  bool enumerated_ = false;
  std::vector<std::unique_ptr<CoreCamera>> sources_;
  std::vector<std::unique_ptr<PlatformCamera>> platforms_;
  std::vector<std::unique_ptr<PlayerCamera>> cameras_;
  ScriptObject* permissionManager_ = nullptr;  ///< Pinned through managerRoot_.
  std::unique_ptr<CollectorRoot> managerRoot_;
};

}  // namespace qz::media
