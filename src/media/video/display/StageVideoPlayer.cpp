// The platform player of a stage video: URLs into platform URLs, the view
// placed from the plane's layout, callbacks into statuses and "renderState".
#include "media/video/display/StageVideoPlayer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "media/codecs/SoundBlock.h"
#include "media/codecs/SoundDecompressor.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerChannel.h"
#include "media/sound/SoftwareMixer.h"
#include "media/video/display/StageVideoObject.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "player/SoundTransformRecord.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "security/UrlRecord.h"
#include "render/driver/RectOps.h"
#include "render/driver/VideoSurface.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::video {

namespace {

// Only `text` is lowered, so `prefix` must be given in lower case: "APP:/a.mp4" matches "app:/",
// but a prefix "App:/" would match nothing.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// A URL the platform can open: a scheme of letters, digits, "+", "-" or "."
// after a letter, then ":" and something more.
bool parsesAsUrl(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= url.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < colon; i++) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  // White space is refused anywhere in the URL. play() drops only the leading part, so a trailing
  // blank makes a URL unplayable.
  return url.find_first_of(" \t\r\n") == std::string_view::npos;
}

// Players released while a service ran; the outermost service frees them.
int32_t gServiceDepth = 0;
// One list for all players, like the depth counter. An entry is owned here from release() until
// the outermost serviceFrame() ends, which keeps the object valid for callers still on the stack.
std::vector<std::unique_ptr<StageVideoPlayer>>& retiredPlayers() {
  static std::vector<std::unique_ptr<StageVideoPlayer>> list;
  return list;
}

// A view's sound as a mixer channel's endless stream of 44.1 kHz 16-bit
// stereo: what the view decoded so far, silence while it has none.
class ViewSoundSource final : public media::SoundDecompressor {
 public:
  explicit ViewSoundSource(std::shared_ptr<PlatformVideoSound> sound) : sound_(std::move(sound)) {
    record_.format = (uint32_t(media::format::kPcmNative) << 4) | media::format::kOutput44Stereo16;
    // A window is 0x100000 = 1,048,576 sample frames, about 23.8 seconds at 44.1 kHz; the
    // channel's `pull` in openSound() lets the next one follow.
    record_.sampleCount = 0x100000;
  }
  // `count` is in stereo frames, not in single samples: the scratch buffer holds 2 * 512 values
  // for at most 512 frames a round. A null `out` still has to consume the sound, or what is heard
  // later would lag behind the picture.
  int32_t decompress(void* out, int32_t count) override {
    if (count <= 0) return 0;
    if (out) return sound_->read(static_cast<int16_t*>(out), count);
    // Skipped frames are read and dropped.
    int16_t scratch[2 * 512];
    int32_t done = 0;
    while (done < count) {
      const int32_t n = sound_->read(scratch, std::min<int32_t>(count - done, 512));
      // A read that gives nothing ends the skip early, which keeps the loop from spinning; the
      // caller gets the count really skipped.
      if (n <= 0) break;
      done += n;
    }
    return done;
  }
  media::SoundBlock& record() { return record_; }

 private:
  std::shared_ptr<PlatformVideoSound> sound_;
  media::SoundBlock record_;
};

}  // namespace

void StageVideoPlayer::release(std::unique_ptr<StageVideoPlayer> player) {
  if (!player) return;
  // With no service running the parameter's own destructor frees the player on return.
  if (gServiceDepth == 0) return;
  // The listener goes now, the object once the service is back out of it.
  player->stop();
  retiredPlayers().push_back(std::move(player));
}

std::unique_ptr<StageVideoPlayer> StageVideoPlayer::create(Player* player, StageVideoObject* stageVideo) {
  if (!player || !stageVideo) return nullptr;
  std::unique_ptr<PlatformVideoView> view(player->platform().createVideoView());
  if (!view) return nullptr;
  return std::unique_ptr<StageVideoPlayer>(new StageVideoPlayer(player, stageVideo, std::move(view)));
}

// `root_` is declared after `stageVideo_` because it covers that member's word: it keeps the weak
// reference itself alive, not the StageVideo. The listener is set last, when the members a
// callback uses are ready.
StageVideoPlayer::StageVideoPlayer(Player* player, StageVideoObject* stageVideo, std::unique_ptr<PlatformVideoView> view)
    : player_(player),
      view_(std::move(view)),
      stageVideo_(player->collector()->weakRefFor(stageVideo)),
      root_(player->collector(), &stageVideo_, sizeof stageVideo_) {
  stageVideo->setPlatformPlayer(this);
  view_->setListener(this);
}

StageVideoPlayer::~StageVideoPlayer() {
  closeSound();
  // The listener goes before the view leaves the stage, so that nothing the view does there calls
  // into an object being destroyed.
  view_->setListener(nullptr);
  view_->removeFromStage();
  // A newer player may have registered itself on the same plane already; its pointer must not be
  // wiped.
  if (StageVideoObject* v = stageVideo(); v && v->platformPlayer() == this) v->setPlatformPlayer(nullptr);
}

// Compares addresses only. serviceFrame() asks this after the callbacks, since any of them may
// have led to release().
bool StageVideoPlayer::retiredSelf() const {
  for (const auto& p : retiredPlayers())
    if (p.get() == this) return true;
  return false;
}

StageVideoObject* StageVideoPlayer::stageVideo() const {
  return stageVideo_ ? stageVideo_->getAs<StageVideoObject>() : nullptr;
}

// Callbacks go through here rather than stageVideo(), so no script is reached while the player
// closes. stop() and the destructor use stageVideo() directly and can still tidy the plane then.
StageVideoObject* StageVideoPlayer::enter() const {
  if (!player_ || player_->isClosing() || player_->shouldShutDown()) return nullptr;
  return stageVideo();
}

void StageVideoPlayer::attachToStage() { view_->placeBehindStage(); }

bool StageVideoPlayer::makersContent() const { return isMakerDomainContent(player_); }

void StageVideoPlayer::setVisible(bool on) {
  StageVideoObject* v = stageVideo();
  if (!v) return;
  // The stage's layer lets the video behind it show through while it plays.
  view_->setStageOpaque(!on);
  view_->setHidden(!on);
  v->setVisible(on);
}

void StageVideoPlayer::play(const std::string& url) {
  size_t start = 0;
  while (start < url.size() && std::isspace(static_cast<unsigned char>(url[start]))) start++;
  const std::string_view text = std::string_view(url).substr(start);
  std::string platformUrl;
  if (startsWithNoCase(text, "app:/") || startsWithNoCase(text, "app-storage:/")) {
    // The file the application or its storage holds there, when there is one.
    UrlRecord file;
    // An application URL must resolve to a regular file; a directory or a missing file leaves
    // `platformUrl` empty and ends in StreamNotFound. Other URLs are checked for their form only.
    if (player_->resolveAppUrl(UrlRecord(std::string(text).c_str()), &file) && file.url.text()) {
      const std::string path = fileUrlToPath(file.url.text());
      struct stat st{};
      if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) platformUrl = file.url.text();
    }
  } else if (parsesAsUrl(text)) {
    platformUrl = std::string(text);
  }
  // Leaves before any state changes: an item already playing goes on, with its sound.
  if (platformUrl.empty()) {
    dispatchStatus("NetStream.Play.StreamNotFound", "error");
    return;
  }
  view_->play(platformUrl);
  playing_ = true;
  ended_ = false;
  openSound();
}

void StageVideoPlayer::openSound() {
  // play() may come again without a stop() between; the earlier channel must go first or both
  // would be heard.
  closeSound();
  std::shared_ptr<PlatformVideoSound> sound = view_->sound();
  media::IosAudioOutput* out = sound ? media::processAudioOutput() : nullptr;
  if (!out) return;
  std::lock_guard<std::recursive_mutex> lock(out->ownerLock());
  auto* channel = new media::MixerChannel(player_, nullptr);
  channel->retain();
  auto source = std::make_unique<ViewSoundSource>(std::move(sound));
  // The block lives inside the source, so its address is taken before the move. It stays valid
  // afterwards, because only ownership passes to the channel, not the object.
  channel->block = &source->record();
  channel->decoder = std::move(source);
  // One endless window after another until the channel stops.
  channel->pull = [](media::MixerChannel& ch) { return !ch.block->complete; };
  channel->globalTransform = &player_->globalSoundTransform();
  SoundTransformRecord t;
  t.volume = volume_;
  channel->setTransform(t);
  // A refused channel gives back the reference taken above, and `soundChannel_` stays null: the
  // video then plays without a mixer channel.
  if (out->addChannel(channel, player_->effectiveSwfVersion()) != 1) {
    channel->release();
    return;
  }
  soundChannel_ = channel;
}

void StageVideoPlayer::closeSound() {
  media::MixerChannel* channel = soundChannel_;
  if (!channel) return;
  // Cleared first, so a second call, as when stop() is followed by the destructor, finds nothing
  // to release.
  soundChannel_ = nullptr;
  media::IosAudioOutput* out = media::existingAudioOutput();
  std::unique_lock<std::recursive_mutex> lock;
  if (out) lock = std::unique_lock<std::recursive_mutex>(out->ownerLock());
  // The channel leaves the mixer under the owner lock before our reference is dropped; without an
  // output there is no lock to take.
  if (channel->mixer) channel->mixer->stopChannel(channel);
  channel->release();
}

void StageVideoPlayer::setVolume(int32_t volume) {
  // Kept even with no channel open, since openSound() starts the next one at this volume. Below
  // zero counts as 0; there is no upper limit, so 150 stays 150.
  volume_ = volume < 0 ? 0 : volume;
  view_->setVolume(volume);
  if (!soundChannel_) return;
  media::IosAudioOutput* out = media::existingAudioOutput();
  std::unique_lock<std::recursive_mutex> lock;
  if (out) lock = std::unique_lock<std::recursive_mutex>(out->ownerLock());
  SoundTransformRecord t;
  t.volume = volume_;
  soundChannel_->setTransform(t);
}

void StageVideoPlayer::stop() {
  if (!playing_) return;
  // Cleared before onPlaybackEnded(), which would otherwise take this stop for the item's own end
  // and set `ended_`. It also makes a nested stop() return at once.
  playing_ = false;
  closeSound();
  view_->stop();
  // An item that ended told the stream so already.
  if (!ended_) onPlaybackEnded();
  ended_ = false;
  setVisible(false);
  // The plane is fetched again because the status above may have run script. Only the plane's own
  // surface is taken off; one set by someone else stays.
  if (StageVideoObject* v = stageVideo(); v && v->surface() == v->planeSurface()) v->setSurface(nullptr);
}

bool StageVideoPlayer::seek(double milliseconds) {
  // The view counts in seconds: 2500 becomes 2.5. The stream hears the outcome before the caller
  // gets the result.
  const bool ok = view_->seek(milliseconds / 1000);
  if (ok) {
    dispatchStatus("NetStream.Seek.Notify", "status");
  } else {
    dispatchStatus("NetStream.Seek.InvalidTime", "error");
  }
  return ok;
}

// The view's frame in points: the viewport, moved back by where the shown
// part of the video starts, at the video's scale.
void StageVideoPlayer::apply(const SRECT& viewport, const SRECT& source) {
  // An area without width or height hides the view instead of giving it a zero frame; `playing_`
  // is untouched.
  if (viewport.xmin == viewport.xmax || viewport.ymin == viewport.ymax || isEmptyRect(viewport)) {
    setVisible(false);
    return;
  }
  const double s = view_->screenScale() > 0 ? view_->screenScale() : 1;
  const double sw = source.xmax - source.xmin, sh = source.ymax - source.ymin;
  // Points per video pixel. A viewport 640 pixels wide on a screen of scale 2, showing all 1280
  // pixels of a video, gives 640 / (2 * 1280) = 0.25, so the frame is 0.25 * 1280 = 320 points
  // wide. An empty source gives 0 rather than a division by zero.
  const double fx = sw > 0 ? (viewport.xmax - viewport.xmin) / (s * sw) : 0;
  const double fy = sh > 0 ? (viewport.ymax - viewport.ymin) / (s * sh) : 0;
  const double x = (viewport.xmin - source.xmin * fx) / s;
  const double y = (view_->translationY() + viewport.ymin - source.ymin * fy) / s;
  view_->setFrame(x, y, fx * width_, fy * height_);
}

// Runs the view's callbacks, then moves at most one picture to the plane's surface. The guard must
// outlive every use of members: its destructor may free this very player.
bool StageVideoPlayer::serviceFrame() {
  struct Depth {
    Depth() { gServiceDepth++; }
    ~Depth() {
      if (--gServiceDepth == 0) {
        std::vector<std::unique_ptr<StageVideoPlayer>> gone;
        // The list is emptied by the swap before the players in it are destroyed, so their
        // destructors never run inside the shared list.
        gone.swap(retiredPlayers());
      }
    }
  } depth;
  view_->service(player_->clockMillis());
  if (retiredSelf()) return false;
  PlatformVideoPicture p;
  // The picture is taken before the plane is checked, so one that arrives with no surface or after
  // a stop is dropped, not kept for later.
  if (!view_->takePicture(p)) return false;
  StageVideoObject* v = stageVideo();
  VideoSurface* surface = v ? v->planeSurface() : nullptr;
  if (!surface || !playing_) return false;
  VideoPicture picture;
  picture.planes = YuvPlanes{p.y, p.u, p.v, p.yStride, p.chromaStride};
  picture.width = p.width;
  picture.height = p.height;
  picture.matrix = p.matrix == 1 ? VideoMatrix::Bt709 : VideoMatrix::Bt601;
  picture.fullRange = p.fullRange;
  // Two slots in turn: the one shown stays whole while the next is written.
  if (!surface->deliverPicture(nextSlot_, picture)) return false;
  // Turns 0 into 1 and 1 into 0, and only after a delivery: a failed one tries the same slot again
  // with the next picture.
  nextSlot_ ^= 1;
  if (v->surface() != surface) v->setSurface(surface);
  return true;
}

void StageVideoPlayer::resize(int32_t width, int32_t height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // apply() multiplies by this size, so the frame is out of date until the controller's pass
  // places the view again.
  if (StageVideoObject* v = playing_ ? stageVideo() : nullptr) v->markLayoutDirty();
}

void StageVideoPlayer::onVideoSizeKnown() {
  StageVideoObject* v = enter();
  // Passes on what the last resize() stored; the view has to report the size there first.
  if (v && v->stream()) v->stream()->platformVideoSize(width_, height_);
}

void StageVideoPlayer::onPlaybackStarted() {
  StageVideoObject* v = enter();
  if (!v) return;
  // Shown before the event goes out, so a "renderState" listener already finds the plane visible.
  setVisible(true);
  VmCore* vm = v->core();
  v->dispatchRenderState(RenderStatus::Accelerated, 5,
                         makersContent() ? vm->internLatin1Chars("iOS,H264,,,StageVideo") : nullptr);
  // The listener may have closed the stream or let the StageVideo go, so both are looked up anew.
  // This object itself survives a release made during a service.
  if (StageVideoObject* still = stageVideo(); still && still->stream())
    still->stream()->onStatus("NetStream.Play.Start", "status");
}

// Only reports the change; visibility and playback stay as they are.
void StageVideoPlayer::onRenderStateChanged(bool accelerated) {
  StageVideoObject* v = enter();
  if (!v) return;
  VmCore* vm = v->core();
  v->dispatchRenderState(accelerated ? RenderStatus::Accelerated : RenderStatus::Unavailable, 5,
                         makersContent() ? vm->internLatin1Chars("iOS,StageVideoView") : nullptr);
}

void StageVideoPlayer::onPlaybackEnded() {
  // Called by the view at the item's end, with `playing_` still true, and by stop(), which has
  // cleared it. Only the first case sets `ended_`, and a later stop() then sends no second
  // "NetStream.Play.Stop".
  if (playing_) ended_ = true;
  StageVideoObject* v = enter();
  if (!v || !v->stream()) return;
  v->stream()->onStatus("NetStream.Play.Stop", "status");
  if (player_->effectiveSwfVersion() >= 12) v->stream()->postPlayComplete();
}

// The status is dropped silently when the player is closing, the StageVideo was collected or no
// stream is attached.
void StageVideoPlayer::dispatchStatus(const char* code, const char* level) {
  StageVideoObject* v = enter();
  if (v && v->stream()) v->stream()->onStatus(code, level);
}

}  // namespace qz::video
