#include "media/camera/PlayerCamera.h"

#include <algorithm>
#include <cmath>

#include "display/list/DisplayNode.h"
#include "media/camera/CameraObject.h"
#include "media/video/decode/H263VideoDecoder.h"
#include "media/video/netstream/NetStreamCore.h"
#include "memory/gc/GC.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "security/SecurityContext.h"
#include "player/PlayerVmCore.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/TryFrame.h"

namespace qz::media {

namespace {

int64_t playerClock(void* player) { return static_cast<Player*>(player)->clockMillis(); }
// A publishing stream stamps its media with its own clock.
int64_t streamClock(void* core) { return static_cast<NetStreamCore*>(core)->peerClockTime(); }

// Events of the cameras are raised from the frame step: an uncaught error
// in a listener is reported and the step goes on.
template <class Fn>
void raise(camera::CameraObject* target, Fn&& fn) {
  if (!target) return;
  VmCore* core = target->core();
  guardScript(core, kTryFrameNative, [&] { fn(); },
              [&](ThrownValue* thrown) {
                if (PlayerVmCore* vm = PlayerVmCore::of(core))
                  vm->handleUncaughtExceptionInContext(thrown, target, target->toplevel());
              });
}

}  // namespace

// ---- PlayerCamera ----------------------------------------------------------------

PlayerCamera::PlayerCamera(CameraRegistry* registry, CoreCamera* source, bool isDefault, const void* domain)
    : registry_(registry), source_(source), isDefault_(isDefault), domain_(domain) {
  // Stack-like: a zero-count reap sees it too, so a script camera whose
  // script let go of it still hears this camera's events.
  scriptRoot_ = std::make_unique<CollectorRoot>(registry->player().collector(), &scriptCamera_, sizeof scriptCamera_,
                                                CollectorRoot::kStackLike);
  seenModeChangeCount_ = source->modeChangeCount();
}

PlayerCamera::~PlayerCamera() {
  // Every publishing stream forgets this camera.
  std::vector<Stream> streams;
  streams.swap(streams_);
  for (Stream& s : streams)
    if (s.core->videoSource == this) s.core->attachVideoSource(nullptr, false, 0);
  for (const Display& d : displays_)
    if (d.slot && *d.slot == this) *d.slot = nullptr;
  displays_.clear();
  if (active_) {
    active_ = false;
    source_->changeConsumers(-1);
  }
  dropLoopDecoder();
  dropLegacyObject();
  // The script camera may be gone already (the VM ends first); it finds
  // its camera through the registry, never through this.
  scriptRoot_.reset();
}

double PlayerCamera::currentFps() const {
  double fps = 0, rate = 0;
  frameHistory_.measure(fps, rate);
  return std::trunc(fps * 10) / 10;
}

bool PlayerCamera::service() {
  bool known = false, active = false;
  const bool shown = processFrame(known, active);
  if (known) updateActivity(active);
  return shown;
}

bool PlayerCamera::processFrame(bool& known, bool& active) {
  // 1.
  if (PlatformCamera* p = source_->platform()) p->yield();
  // 2. A new mode: the consumer reference is taken again at the new size.
  std::lock_guard<std::recursive_mutex> lock(source_->lock());
  if (seenModeChangeCount_ != source_->modeChangeCount()) {
    deactivate();
    seenModeChangeCount_ = source_->modeChangeCount();
  }
  // 3. Nobody shows or publishes the camera: it stops.
  if (displays_.empty() && streams_.empty()) {
    deactivate();
    return false;
  }
  // 4.
  activate();
  // 5. The newest picture into the back buffer, which becomes the front one.
  const int32_t back = 1 - source_->frontIndex();
  bool fresh = false;
  if (source_->guard(back).acquire(true)) {
    const int64_t stamp = source_->newestFrameStamp();
    if (stamp > lastConsumedStamp_ && source_->buffer(back) && source_->platform()) {
      lastConsumedStamp_ = stamp;
      source_->platform()->copyFrame(source_->buffer(back));
      source_->setFrontIndex(back);
      fresh = true;
    }
    source_->guard(back).release(true);
  }
  if (!fresh) return false;
  // 6.
  const int32_t front = source_->frontIndex();
  if (!source_->guard(front).acquire(false)) return false;
  // 7. Motion is measured for a listener, for a publishing stream and for
  // the loop-back picture.
  const bool listens =
      source_->motionLevel() != 100 &&
      ((scriptCamera_ && scriptCamera_->hasListener(scriptCamera_->core()->internLatin1Chars("activity"))) ||
       legacyHearsActivity());
  // 8.
  syncLoopback();
  const bool loop = loopbackState_ && !displays_.empty();
  CameraFrameRecord r;
  r.keyFrameInterval = source_->keyFrameInterval();
  r.bandwidth = source_->bandwidth();
  r.motionLevel = source_->motionLevel();
  r.motionTimeout = source_->motionTimeout();
  r.quality = source_->quality();
  r.width = source_->width();
  r.height = source_->height();
  r.frameRate = float(source_->targetFps());
  r.pixels = source_->buffer(front);
  int64_t messageBytes = 1;
  int32_t similarity = -1;
  bool published = false;
  // 9b. Each publishing stream encodes with its own encoder and clock;
  // its stamps never go back.
  for (Stream& s : streams_) {
    if (!s.core->readyForMedia()) {
      s.core->droppedFrames++;
      continue;
    }
    published = true;
    if (!s.encoder) s.encoder = std::make_unique<CameraVideoEncoder>(&streamClock, s.core);
    do {
      std::unique_ptr<RtmpMessage> m = s.encoder->encode(r, similarity);
      if (!m) break;
      if (m->timestamp() < s.maxStamp) m->setTimestamp(s.maxStamp);
      else s.maxStamp = m->timestamp();
      const uint32_t stamp = m->timestamp();
      s.core->sendStreamMessage(std::move(m), 1, true);
      // A snapshot: the one picture, then a one-byte message of the codec
      // id that ends it after the duration asked for.
      const uint64_t snapshot = s.core->snapshotRequest;
      if ((snapshot >> 32) == 1) {
        const uint32_t duration = uint32_t(snapshot);
        if (duration >= 1 && duration <= 0x7FFFFFFF) {
          if (std::unique_ptr<RtmpMessage> end = RtmpMessage::create(9, 1, stamp + duration)) {
            end->payload()[0] = 2;
            s.core->sendStreamMessage(std::move(end), 1, true);
          }
        }
        s.core->snapshotRequest = (uint64_t(2) << 32) | duration;
      }
    } while (s.encoder->hasMore());
  }
  // 10. A stream whose snapshot went takes no more pictures.
  for (size_t i = streams_.size(); i-- > 0;) {
    NetStreamCore* core = streams_[i].core;
    if ((core->snapshotRequest >> 32) != 2) continue;
    core->snapshotRequest = 0;
    streams_.erase(streams_.begin() + long(i));
  }
  // 9c. The camera's own encoder: the loop-back picture, and the motion
  // measure when no stream gave one.
  std::unique_ptr<RtmpMessage> own;
  if (loop || (listens && similarity < 0)) {
    if (!localEncoder_) localEncoder_ = std::make_unique<CameraVideoEncoder>(&playerClock, &registry_->player());
    int32_t ownSimilarity = -1;
    own = localEncoder_->encode(r, ownSimilarity);
    if (similarity < 0) similarity = ownSimilarity;
    if (own) messageBytes = std::max<int64_t>(1, own->dataSize());
  }
  // 9d.
  if ((loop || listens || published) && similarity >= 0) {
    const int32_t activity = similarity < 40 ? 100 : std::max(0, (100 - similarity) * 100 / 60);
    activityLevel_ = activity;
    if (source_->motionLevel() != 100) {
      known = true;
      active = activity >= source_->motionLevel();
    }
  }
  // 11. With loopback a picture shows only once it came out of the encoder.
  if (loop) {
    if (!own || !loopDecoder_ || loopDecoder_->decodeMessage(nullptr, *own, false, false) <= 0) {
      source_->guard(front).release(false);
      return true;
    }
  }
  // 11. The picture goes to every Video.
  frameHistory_.record(messageBytes, source_->targetFps(), registry_->now());
  shownSerial_++;
  released_ = false;
  for (const Display& d : displays_)
    if (d.node) d.node->invalidate();
  const bool took = !displays_.empty();
  source_->guard(front).release(false);
  if (took && scriptCamera_) {
    camera::CameraObject* target = scriptCamera_;
    raise(target, [&] { target->dispatchSimpleEvent(target->core()->internLatin1Chars("videoFrame"), false, false); });
  }
  return took;
}

void PlayerCamera::updateActivity(bool active) {
  const int64_t now = registry_->now();
  if (active) {
    const bool was = activityFlag_;
    activityFlag_ = true;
    lastActiveTime_ = now;
    if (was) return;
  } else {
    if (!activityFlag_) return;
    if (lastActiveTime_ != 0 && now - lastActiveTime_ < source_->motionTimeout()) return;
    activityFlag_ = false;
  }
  if (camera::CameraObject* target = scriptCamera_) {
    const bool flag = activityFlag_;
    raise(target, [&] {
      target->dispatchActivityEvent(target->core()->internLatin1Chars("activity"), false, false, flag);
    });
    return;
  }
  // Without an ActionScript 3 Camera the AS1/AS2 object hears it.
  reportLegacyActivity(activityFlag_);
}

void PlayerCamera::activate() {
  if (active_) {
    source_->changeConsumers(0);
    return;
  }
  active_ = true;
  source_->changeConsumers(1);
  frameHistory_.clear();
}

void PlayerCamera::deactivate() {
  if (!active_) return;
  active_ = false;
  source_->changeConsumers(-1);
  activityLevel_ = -1;
  lastActiveTime_ = 0;
  lastConsumedStamp_ = 0;
  shownSerial_ = 0;
  localEncoder_.reset();
  // The display decoder starts afresh: made again at the next picture.
  dropLoopDecoder();
  loopbackState_ = false;
  updateActivity(false);
}

void PlayerCamera::attachStream(NetStreamCore& stream) {
  for (const Stream& s : streams_)
    if (s.core == &stream) return;
  streams_.push_back({&stream, nullptr, 0});
}

void PlayerCamera::detachStream(NetStreamCore& stream) {
  for (size_t i = 0; i < streams_.size(); i++) {
    if (streams_[i].core != &stream) continue;
    streams_.erase(streams_.begin() + long(i));
    // The camera stops at once when nobody uses it any more.
    (void)service();
    return;
  }
}

bool PlayerCamera::attach(DisplayNode* node, VideoStreamFeed** slot, bool replaceAll) {
  if (replaceAll) {
    for (const Display& d : displays_) {
      if (d.slot && *d.slot == this) *d.slot = nullptr;
      if (d.node && d.node != node) d.node->invalidate();
    }
    displays_.clear();
  }
  if (!node) return true;
  for (const Display& d : displays_)
    if (d.node == node) return true;
  displays_.push_back({node, slot});
  if (slot) *slot = this;
  node->invalidate();
  return true;
}

void PlayerCamera::detach(DisplayNode* node) {
  for (size_t i = 0; i < displays_.size(); i++) {
    if (displays_[i].node != node) continue;
    if (displays_[i].slot && *displays_[i].slot == this) *displays_[i].slot = nullptr;
    displays_.erase(displays_.begin() + long(i));
    if (node) node->invalidate();
    break;
  }
  // The camera stops at once when that was its last display.
  (void)service();
}

void PlayerCamera::forgetDisplay(DisplayNode* node) {
  for (size_t i = 0; i < displays_.size(); i++)
    if (displays_[i].node == node) {
      displays_.erase(displays_.begin() + long(i));
      return;
    }
}

void PlayerCamera::syncLoopback() {
  if (loopbackState_ == source_->loopback()) return;
  loopbackState_ = source_->loopback();
  // Either way the next picture starts a stream afresh with a key frame.
  localEncoder_.reset();
  dropLoopDecoder();
  if (loopbackState_) {
    loopDecoder_ = new H263VideoDecoder(nullptr);
    loopDecoder_->addRef();
  }
}

void PlayerCamera::dropLoopDecoder() {
  if (loopDecoder_) loopDecoder_->release();
  loopDecoder_ = nullptr;
}

bool PlayerCamera::currentPicture(VideoPicture& out, uint64_t& serial) const {
  if (!loopbackState_ || !loopDecoder_ || !shownSerial_ || released_) return false;
  if (!loopDecoder_->currentPicture(out)) return false;
  serial = loopDecoder_->pictureSerial();
  return true;
}

bool PlayerCamera::takeRgbPicture(RgbRowsTaker take, void* context, uint64_t& serial) {
  // With loopback only the decoded picture shows.
  if (!shownSerial_ || released_ || loopbackState_) return false;
  const int32_t front = source_->frontIndex();
  const uint8_t* buffer = source_->buffer(front);
  const int32_t w = source_->width(), h = source_->height();
  if (!buffer || w <= 0 || h <= 0 || !source_->guard(front).acquire(false)) return false;
  // Bottom row first in the buffer: the picture's top row is its last.
  const bool took = take(context, buffer + size_t(h - 1) * size_t(w) * 4, -w * 4, w, h);
  source_->guard(front).release(false);
  serial = shownSerial_;
  return took;
}

void PlayerCamera::releaseCurrentFrame() {
  released_ = true;
  for (const Display& d : displays_)
    if (d.node) d.node->invalidate();
}

// ---- CameraRegistry ----------------------------------------------------------------

CameraRegistry* CameraRegistry::of(Player& player, bool create) {
  if (auto* r = dynamic_cast<CameraRegistry*>(player.tickService(TickService::Camera))) return r;
  if (!create) return nullptr;
  auto* r = new CameraRegistry(player);
  player.setTickService(TickService::Camera, r);
  return r;
}

CameraRegistry::CameraRegistry(Player& player) : PlayerAsyncObject(&player), player_(player) {
  setIdle(true);
  // Stack-like: a zero-count reap sees it too.
  managerRoot_ = std::make_unique<CollectorRoot>(player.collector(), &permissionManager_, sizeof permissionManager_,
                                                 CollectorRoot::kStackLike);
}

CameraRegistry::~CameraRegistry() { onCancel(); }

int64_t CameraRegistry::now() const { return player_.clockMillis(); }

void CameraRegistry::onCancel() {
  if (player_.tickService(TickService::Camera) == this) player_.setTickService(TickService::Camera, nullptr);
  cameras_.clear();
  permissionManager_ = nullptr;
  managerRoot_.reset();
  for (auto& s : sources_) s->attachPlatform(nullptr);
  platforms_.clear();
  sources_.clear();
}

void CameraRegistry::enumerate() {
  if (enumerated_) return;
  enumerated_ = true;
  for (auto& device : platform::enumerateCaptureDevices()) {
    auto core = std::make_unique<CoreCamera>(std::to_string(sources_.size()), &playerClock, &player_);
    auto platform = makeDeviceCamera(std::move(device), &playerClock, &player_);
    core->attachPlatform(platform.get());
    sources_.push_back(std::move(core));
    platforms_.push_back(std::move(platform));
  }
}

void CameraRegistry::rescan() {
  if (!enumerated_) {
    enumerate();
    return;
  }
  // 1. The current sources set aside; the devices listed afresh.
  std::vector<std::unique_ptr<CoreCamera>> oldSources;
  std::vector<std::unique_ptr<PlatformCamera>> oldPlatforms;
  oldSources.swap(sources_);
  oldPlatforms.swap(platforms_);
  std::vector<bool> kept(oldSources.size(), false);
  for (auto& device : platform::enumerateCaptureDevices()) {
    const std::string index = std::to_string(sources_.size());
    auto platform = makeDeviceCamera(std::move(device), &playerClock, &player_);
    const std::string localized = platform->localizedName();
    // 2. A device present before keeps its source under its new index.
    size_t partner = oldSources.size();
    for (size_t i = 0; i < oldSources.size() && partner == oldSources.size(); i++)
      if (!kept[i] && oldSources[i]->name() != "-1" && oldPlatforms[i] &&
          oldPlatforms[i]->localizedName() == localized)
        partner = i;
    if (partner < oldSources.size()) {
      kept[partner] = true;
      std::lock_guard<std::recursive_mutex> lock(oldSources[partner]->lock());
      oldSources[partner]->setName(index);
      sources_.push_back(std::move(oldSources[partner]));
      platforms_.push_back(std::move(oldPlatforms[partner]));
      continue;
    }
    auto core = std::make_unique<CoreCamera>(index, &playerClock, &player_);
    core->attachPlatform(platform.get());
    sources_.push_back(std::move(core));
    platforms_.push_back(std::move(platform));
  }
  // 4. A vanished source still in use is retired under "-1"; the others go.
  for (size_t i = 0; i < oldSources.size(); i++) {
    if (kept[i]) continue;
    bool used = false;
    for (auto& c : cameras_) used = used || c->source() == oldSources[i].get();
    if (used) {
      std::lock_guard<std::recursive_mutex> lock(oldSources[i]->lock());
      oldSources[i]->setName("-1");
      sources_.push_back(std::move(oldSources[i]));
      platforms_.push_back(std::move(oldPlatforms[i]));
    } else {
      oldSources[i]->attachPlatform(nullptr);
      oldPlatforms[i].reset();
      oldSources[i].reset();
    }
  }
}

CoreCamera* CameraRegistry::findSource(const std::string& name) {
  enumerate();
  for (auto& s : sources_)
    if (s->name() == name) return s.get();
  return nullptr;
}

std::string CameraRegistry::defaultCameraName() {
  enumerate();
  PlayerSettingsStore& settings = player_.settingsStore();
  const std::string wanted = settings.getString("defaultcamera");
  for (int32_t i = 0; i < 9999; i++) {
    const std::string index = std::to_string(i);
    CoreCamera* s = findSource(index);
    if (!s) break;
    if (!s->platform()) continue;
    const std::string name = s->platform()->localizedName();
    if (!wanted.empty()) {
      if (name == wanted) return index;
      continue;
    }
    // The first camera whose name names neither a capture-driver bridge nor
    // a TV card, remembered as the default.
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower.find("vfw") == std::string::npos && lower.find("ati") == std::string::npos) {
      settings.setValue("defaultcamera", SettingValue::ofText(name));
      return index;
    }
  }
  return "0";
}

PlayerCamera* CameraRegistry::getCamera(const char* name) {
  std::string wanted;
  if (name) {
    wanted = name;
  } else {
    for (auto& c : cameras_)
      if (c->isDefault()) {
        wanted = c->source()->name();
        break;
      }
    if (wanted.empty()) wanted = defaultCameraName();
  }
  CoreCamera* source = findSource(wanted);
  if (!source) return nullptr;
  // One camera a source, kind of request and security domain.
  SecurityContext* current = player_.currentSecurityContext();
  const void* domain = current ? static_cast<const void*>(current->effectiveRecord()) : nullptr;
  for (auto& c : cameras_)
    if (c->source() == source && c->isDefault() == (name == nullptr) && c->domain() == domain) return c.get();
  cameras_.push_back(std::make_unique<PlayerCamera>(this, source, name == nullptr, domain));
  return cameras_.back().get();
}

std::vector<std::string> CameraRegistry::names() {
  enumerate();
  std::vector<std::string> out;
  for (;;) {
    CoreCamera* s = findSource(std::to_string(out.size()));
    if (!s) break;
    out.push_back(s->platform() ? s->platform()->localizedName() : std::string());
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> CameraRegistry::sourceNames() {
  enumerate();
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& s : sources_) out.emplace_back(s->name(), s->platform() ? s->platform()->localizedName() : std::string());
  return out;
}

bool CameraRegistry::contains(const PlayerCamera* camera) const {
  for (auto& c : cameras_)
    if (c.get() == camera) return true;
  return false;
}

void CameraRegistry::serviceTick(Player&) {
  // Indexes: a listener may ask for another camera meanwhile.
  for (size_t i = 0; i < cameras_.size(); i++) (void)cameras_[i]->service();
}

}  // namespace qz::media
