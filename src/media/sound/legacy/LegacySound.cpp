// The older Sound class: each object names a target clip by path (none:
// the player's own sound), keeps the library sound attached to it, and
// reads and writes the sound transform the mixer applies to that target.
// A streaming load plays its MP3 frames as they arrive; the natural end of
// a sound the object started reaches its "onSoundComplete".
#include "media/sound/legacy/LegacySound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/swf/SwfRecords.h"
#include "display/swf/TimelineSounds.h"
#include "media/codecs/Id3Reader.h"
#include "media/codecs/Mp3SoundMovie.h"
#include "media/sound/GrowingMp3Data.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerChannel.h"
#include "media/sound/MixerPlayerHooks.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/PlayerNetworking.h"
#include "net/http/UrlStreamClient.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/NavigationCheck.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"

namespace qz::media {

namespace lg = legacy;

namespace {

constexpr uint32_t kPan = 0, kTransform = 1, kVolume = 2, kSetPan = 3, kSetTransform = 4, kSetVolume = 5, kStop = 6,
                   kAttach = 7, kStart = 8, kDuration = 9, kPosition = 11, kLoad = 13, kBytesLoaded = 14,
                   kBytesTotal = 15, kOutputActive = 16, kConstruct = 17, kCheckPolicy = 18, kSetCheckPolicy = 19,
                   kId3 = 32;

// The character id of the sound a loaded MP3's movie defines.
constexpr uint16_t kLoadedSoundId = 1;

// A sound loaded from a URL: the bytes as they arrive, then the movie
// that carries them as its one sound (the downloaded file kept for its
// ID3 tag, which the movie's sound starts after). A streaming load keeps
// the bytes as data the mixer plays while more arrives instead.
struct LoadedSound {
  uint32_t id = 0;
  bool streaming = false;
  std::unique_ptr<GrowingMp3Data> arriving;  ///< Streaming loads, from their first bytes.
  bool done = false;
  int32_t bytesLoaded = 0;
  int32_t bytesTotal = 0;  ///< 0: unknown
  std::vector<uint8_t> bytes;
  /// The content the file counts as (by the URL that answered): code that
  /// may not script it reads no ID3 texts of it.
  SecurityContext* dataContext = nullptr;
  std::unique_ptr<SwfContent> movie;
  net::PlatformUrlStream* stream = nullptr;  ///< While it loads; owns its client.
};

// Tells a Sound's "onSoundComplete" of the natural end of a channel it
// started. One for the process, so that it outlives every channel; the
// channels it knows are the ones still held by their Sound.
class SoundEnds final : public MixerChannelClient {
 public:
  struct Owner {
    std::shared_ptr<lg::LegacyTargetHandle> sound;
    Player* player = nullptr;
    SecurityContext* context = nullptr;
  };
  void add(MixerChannel* channel, Owner owner) {
    std::lock_guard<std::mutex> g(lock_);
    owners_[channel] = std::move(owner);
  }
  void forget(MixerChannel* channel) {
    std::lock_guard<std::mutex> g(lock_);
    owners_.erase(channel);
  }
  void soundCompleted(MixerChannel& channel) override;
  void channelReleased(MixerChannel& channel) override { forget(&channel); }

 private:
  std::mutex lock_;  // players of other threads share it
  std::unordered_map<MixerChannel*, Owner> owners_;
};

SoundEnds& soundEnds() {
  static SoundEnds* ends = new SoundEnds;  // channels may end after static teardown began
  return *ends;
}

struct SoundRecord {
  std::string target;     ///< empty: the player's own sound
  int32_t attached = -1;  ///< the attached library sound's character id (1: the loaded one)
  bool checkPolicyFile = false;
  MixerChannel* channel = nullptr;  ///< The last sound this object started, with its reference.
  std::unique_ptr<LoadedSound> loaded;

  void dropChannel() {
    if (!channel) return;
    if (IosAudioOutput* out = existingAudioOutput()) out->stopChannel(channel);
    soundEnds().forget(channel);
    channel->release();
    channel = nullptr;
  }
  /// `started` (with its reference) becomes the object's channel, whose end
  /// `self`'s "onSoundComplete" hears (the last one's was dropped first).
  void takeChannel(MixerChannel* started, lg::LegacyObject* self, Player* player, SecurityContext* context) {
    dropChannel();
    channel = started;
    if (started && started->client == &soundEnds()) soundEnds().add(started, {self->weakHandle(), player, context});
  }
  void dropLoaded();
  ~SoundRecord() {
    dropChannel();
    dropLoaded();
  }
};

void SoundRecord::dropLoaded() {
  if (!loaded) return;
  if (loaded->stream && !loaded->stream->isCancelled()) loaded->stream->cancel();
  // A channel of the loaded sound stops before its data goes.
  if (channel && (loaded->movie || loaded->arriving)) dropChannel();
  loaded.reset();
}

void freeRecord(lg::LegacyObject*, void* data) { delete static_cast<SoundRecord*>(data); }

SoundRecord* recordOf(lg::LegacyObject* o) {
  if (!o || o->kind() != kLegacySoundKind || o->extension().finalizer != &freeRecord) return nullptr;
  return static_cast<SoundRecord*>(o->nativeData());
}

// The channel's Sound, when it still holds it, hears of the end as the
// content that started it.
void SoundEnds::soundCompleted(MixerChannel& channel) {
  Owner owner;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = owners_.find(&channel);
    if (it == owners_.end()) return;
    owner = std::move(it->second);
    owners_.erase(it);
  }
  lg::LegacyObject* self = owner.sound ? owner.sound->resolve() : nullptr;
  SoundRecord* r = recordOf(self);
  lg::LegacyRuntime* rt = owner.player ? owner.player->legacyRuntime() : nullptr;
  if (!r || r->channel != &channel || !rt || owner.player->isClosing()) return;
  lg::LegacyRuntime::EntryScope entry(*rt);
  lg::LegacyRuntime::ContextScope scope(*rt, owner.context);
  lg::LegacyObjectRef keep(self);
  (void)rt->callMethod(rt->fromObject(self), "onSoundComplete", nullptr, 0);
  rt->requestActionFlush();
}

// What the object acts on: the target clip (null for the player's sound).
struct Target {
  SwfContent* clip = nullptr;
  bool found = false;
};

Target targetOf(lg::LegacyNativeCall* call, const SoundRecord& r) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (r.target.empty()) return Target{nullptr, true};
  SwfContent* clip = rt.clipFromTargetPath(static_cast<SwfContent*>(call->callingMovie), r.target);
  return Target{clip, clip != nullptr};
}

SoundTransformRecord* transformOf(lg::LegacyRuntime& rt, const Target& t) {
  if (t.clip) return &t.clip->soundState().transform;
  Player* player = rt.player();
  return player ? const_cast<SoundTransformRecord*>(&player->globalSoundTransform()) : nullptr;
}

// The movie whose library a target's sounds come from.
SwfContent* libraryOf(lg::LegacyRuntime& rt, const Target& t) {
  SwfContent* clip = t.clip ? t.clip : rt.currentRootClip();
  return clip ? clip->movie() : nullptr;
}

CharacterRecord* attachedSound(lg::LegacyRuntime& rt, const Target& t, const SoundRecord& r) {
  if (r.loaded) {
    CharacterRecord* c = r.loaded->movie ? r.loaded->movie->findCharacter(kLoadedSoundId) : nullptr;
    return c && c->kind == CharacterKind::Sound ? c : nullptr;
  }
  SwfContent* movie = libraryOf(rt, t);
  if (!movie || r.attached < 0) return nullptr;
  CharacterRecord* c = movie->findCharacter(uint16_t(r.attached));
  return c && c->kind == CharacterKind::Sound ? c : nullptr;
}

// A DefineSound body after its id: the format byte, the sample count, then
// the data (MP3 data after its two seek-sample bytes).
struct SoundBody {
  uint8_t format = 0, rate = 0;
  uint32_t samples = 0;
  const uint8_t* data = nullptr;
  int32_t length = 0;
};

bool soundBody(const CharacterRecord* c, SoundBody* out) {
  if (!c || !c->body || c->bodyLength == 0x7FFFFFFF || c->bodyLength < 5) return false;
  const auto* b = static_cast<const uint8_t*>(c->body);
  out->format = b[0] >> 4;
  out->rate = (b[0] >> 2) & 3;
  out->samples = uint32_t(b[1]) | uint32_t(b[2]) << 8 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 24;
  const int32_t skip = out->format == 2 ? 7 : 5;
  out->data = b + std::min(skip, c->bodyLength);
  out->length = std::max(c->bodyLength - skip, 0);
  return true;
}

// The ID3 texts of MP3 data: a version 1 tag at its end, else a version 2
// tag at its start (each frame under its id, the common ones also under
// their names); undefined without a tag.
lg::LegacyValue id3Of(lg::LegacyRuntime& rt, const SoundBody& body) {
  if (body.format != 2) return lg::kLegacyUndefined;
  const Id3v1Fields v1 = readId3v1(body.data, body.length);
  Id3Reader v2;
  const bool hasV2 = !v1.present && v2.readHeader(body.data, body.length) > 0 && v2.majorVersion() > 2;
  if (!v1.present && !hasV2) return lg::kLegacyUndefined;
  lg::LegacyObject* o = rt.newObject();
  lg::LegacyValue out = rt.fromObject(o);
  rt.linkToGlobalClass(o, "Object");
  if (v1.present) {
    o->setMemberByCString("songname", rt.string(v1.songName));
    o->setMemberByCString("artist", rt.string(v1.artist));
    o->setMemberByCString("album", rt.string(v1.album));
    o->setMemberByCString("year", rt.string(v1.year));
    o->setMemberByCString("comment", rt.string(v1.comment));
    if (!v1.track.empty()) o->setMemberByCString("track", rt.string(v1.track));
    o->setMemberByCString("genre", rt.string(v1.genre));
    return out;
  }
  static const struct {
    const char* id;
    const char* name;
  } kNames[] = {{"TALB", "album"}, {"TCON", "genre"}, {"TPE1", "artist"}, {"TIT2", "songname"},
                {"TYER", "year"},  {"TRCK", "track"}, {"COMM", "comment"}};
  std::string id, text;
  while (v2.nextFrame(id, text)) {
    o->setMemberByCString(id.c_str(), rt.string(text));
    for (const auto& n : kNames)
      if (id == n.id) o->setMemberByCString(n.name, rt.string(text));
  }
  return out;
}

// "duration", "position" and "id3" on the prototype, each once.
void installProperties(lg::LegacyObject* self) {
  lg::LegacyObject* proto = self->getPrototype();
  if (!proto) return;
  struct Property {
    const char* name;
    uint32_t getter, setter;
  };
  for (const Property& p : {Property{"duration", kDuration, 10}, Property{"position", kPosition, 12},
                            Property{"id3", kId3, 0}}) {
    if (!proto->findMemberByCString(p.name))
      proto->addNativeProperty(p.name, &legacySoundDispatch, p.getter, p.setter, lg::LegacyAttribute::kDontEnum);
  }
}

int32_t roundedInt(double d) { return d == d ? int32_t(std::floor(d + 0.5)) : 0; }

// The object's "onLoad" with the outcome, as the content that loaded.
void tellOnLoad(lg::LegacyRuntime& rt, lg::LegacyObject* self, SecurityContext* context, bool success) {
  lg::LegacyRuntime::EntryScope entry(rt);
  lg::LegacyRuntime::ContextScope scope(rt, context);
  lg::LegacyObjectRef keep(self);
  const lg::LegacyValue answer = lg::legacyBooleanWord(success);
  (void)rt.callMethod(rt.fromObject(self), "onLoad", &answer, 1);
  rt.requestActionFlush();
}

// The Sound whose load `id` is, while it still waits for it.
SoundRecord* loadingRecord(const std::shared_ptr<lg::LegacyTargetHandle>& handle, uint32_t id,
                           lg::LegacyObject** object) {
  lg::LegacyObject* o = handle ? handle->resolve() : nullptr;
  SoundRecord* r = recordOf(o);
  if (!r || !r->loaded || r->loaded->id != id || r->loaded->done) return nullptr;
  *object = o;
  return r;
}

// Plays a streaming load's data for `timeline` (the Sound's target clip or
// the root) from `inPoint` (44.1 kHz units): what has come, then what comes
// (before its first frame the channel waits).
void startArrivingSound(SoundRecord& r, lg::LegacyObject* self, SwfContent& timeline, int32_t inPoint,
                        SecurityContext* context) {
  GrowingMp3Data* data = r.loaded ? r.loaded->arriving.get() : nullptr;
  if (!data) return;
  r.dropChannel();
  r.takeChannel(startTimelineArrivingSound(timeline, data->block(), inPoint, &soundEnds()), self, timeline.player(),
                context);
}

// Reads one sound file from a URL into its Sound: a Sound that goes, or
// starts another load, ends this one unheard.
class LegacySoundLoad final : public net::UrlStreamClient {
 public:
  LegacySoundLoad(Player& player, std::shared_ptr<lg::LegacyTargetHandle> object, uint32_t id,
                  SecurityContext* context, SwfPlayerLink* link)
      : player_(player), object_(std::move(object)), id_(id), context_(context), link_(link) {}

  ~LegacySoundLoad() override {
    // The stream goes with its client: the Sound must not reach it after.
    lg::LegacyObject* o = object_ ? object_->resolve() : nullptr;
    SoundRecord* r = recordOf(o);
    if (r && r->loaded && r->loaded->id == id_ && r->loaded->stream == stream_) r->loaded->stream = nullptr;
  }
  bool opened() override { return record() != nullptr; }
  void responseReceived(int64_t expectedLength) override {
    if (LoadedSound* l = loaded())
      l->bytesTotal = expectedLength > 0 && expectedLength < INT32_MAX ? int32_t(expectedLength) : 0;
  }
  bool redirected(const std::string& url) override {
    LoadedSound* l = loaded();
    if (!l) return false;
    l->dataContext = player_.securityRegistry().contextForLoadedUrl(url, context_->swfVersion());
    return true;
  }
  void dataReceived(const uint8_t* bytes, size_t length) override {
    lg::LegacyObject* self = nullptr;
    SoundRecord* r = record(&self);
    if (!r || !bytes || length == 0) return;
    LoadedSound* l = r->loaded.get();
    if (!l->streaming) {
      l->bytes.insert(l->bytes.end(), bytes, bytes + length);
      l->bytesLoaded = int32_t(std::min<size_t>(l->bytes.size(), INT32_MAX));
      return;
    }
    // The channel plays what has come (see openSoundStream).
    if (l->arriving) l->arriving->appendData(bytes, length);
    l->bytesLoaded = int32_t(std::min<size_t>(l->bytesLoaded + std::min<size_t>(length, INT32_MAX), INT32_MAX));
  }
  void completed() override {
    const int32_t status = stream_ ? stream_->status() : 0;
    if (status != 0 && (status < 200 || status > 299)) return finish(false);
    finish(true);
  }
  void failed() override { finish(false); }
  void attach(net::PlatformUrlStream* stream) { stream_ = stream; }

 private:
  SoundRecord* record(lg::LegacyObject** object = nullptr) {
    lg::LegacyObject* o = nullptr;
    if (player_.isClosing() || player_.isContentAborted()) return nullptr;
    SoundRecord* r = loadingRecord(object_, id_, &o);
    if (object) *object = o;
    return r;
  }
  LoadedSound* loaded() {
    SoundRecord* r = record();
    return r ? r->loaded.get() : nullptr;
  }

  // The file becomes a movie whose one sound the object plays; a file
  // that holds no MPEG audio loaded nothing.
  void finish(bool success) {
    lg::LegacyObject* self = nullptr;
    SoundRecord* r = record(&self);
    lg::LegacyRuntime* rt = player_.legacyRuntime();
    if (!r || !rt) return;
    lg::LegacyObjectRef keep(self);  // onLoad may drop every other hold
    LoadedSound& l = *r->loaded;
    l.done = true;
    l.stream = nullptr;
    if (l.streaming) {
      // What has come plays out, and the end follows; a file without MPEG
      // audio frees its waiting channel.
      if (l.arriving) l.arriving->completeLoad();
      success = success && l.arriving && l.arriving->block().format != 0;
      if (!success && r->channel) r->dropChannel();
      if (l.bytesTotal <= 0) l.bytesTotal = l.bytesLoaded;
      tellOnLoad(*rt, self, context_, success);
      return;
    }
    if (success && !isMp3Stream(l.bytes.data(), l.bytes.size())) success = false;
    if (success) {
      const std::vector<uint8_t> image = wrapMp3Sound(l.bytes.data(), l.bytes.size(), 8);
      auto movie = std::make_unique<SwfContent>(link_);
      success = movie->openImage(image.data(), int32_t(image.size()));
      for (int i = 0; success && i < 8 && !movie->findCharacter(kLoadedSoundId); ++i)
        success = movie->processNextTag() >= SwfContent::kHandled;
      success = success && movie->findCharacter(kLoadedSoundId);
      if (success) l.movie = std::move(movie);
    }
    if (l.bytesTotal <= 0) l.bytesTotal = l.bytesLoaded;
    tellOnLoad(*rt, self, context_, success);
  }

  Player& player_;
  std::shared_ptr<lg::LegacyTargetHandle> object_;
  uint32_t id_;
  SecurityContext* context_;
  SwfPlayerLink* link_;
  net::PlatformUrlStream* stream_ = nullptr;
};

// Loaded sounds are told apart by number; players of workers load on their own threads.
std::atomic<uint32_t> gLoadCounter{0};

// The load's stream, once the URL passed its checks.
void openSoundStream(Player& player, lg::LegacyObject* self, SoundRecord& r, const std::string& url,
                     SecurityContext* context, SwfPlayerLink* link) {
  auto client = std::make_unique<LegacySoundLoad>(player, self->weakHandle(), r.loaded->id, context, link);
  net::attachPlayerNetworking(player);
  auto* stream = new net::PlatformUrlStream(&player, client.get());
  client->attach(stream);
  net::UrlStreamRequest request;
  request.url = url;
  request.requesterSwfVersion = context->swfVersion();
  request.hasRequesterContext = true;
  request.requesterUrl = context->url();
  stream->setRequest(std::move(request));
  stream->adoptClient(std::move(client));
  r.loaded->stream = stream;
  stream->queue();
}

// Load (index 13): the URL through the player's permission check for
// sounds; refused, "onLoad" hears false at once. With the policy-file
// flag the target's policy file is asked for first; its answer, whichever
// it is, starts the stream.
void startLoad(lg::LegacyNativeCall* call, lg::LegacyObject* self, SoundRecord& r, SwfContent* owner) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  SecurityContext* context = rt.currentContext();
  SwfContent* root = rt.currentRootClip();
  const std::string asked = rt.toText(call->args[0]);
  std::string url = asked;
  if (player && context) {
    const UrlRecord resolved = player->resolveUrl(asked.c_str(), context);
    if (resolved.url.text()) url = resolved.url.text();
  }
  if (!player || !context || !root || url.empty() ||
      player->checkNavigation(url, context, kNavigateSound, false) != kNavigationOk) {
    r.loaded.reset();
    tellOnLoad(rt, self, context, false);
    return;
  }
  SwfPlayerLink* link = root->playerLink();
  r.loaded->dataContext = player->securityRegistry().contextForLoadedUrl(url, context->swfVersion());
  if (r.loaded->streaming && owner) {
    // The sound starts now and plays its frames as they come; a channel
    // that runs out waits until the player's sound buffer time is ahead.
    r.loaded->arriving = std::make_unique<GrowingMp3Data>();
    GrowingMp3Data& a = *r.loaded->arriving;
    a.bufferTime = a.bufferingTarget = std::max(player->soundBufferTime(), 0);
    a.beginLoad();
    startArrivingSound(r, self, *owner, 0, context);
  }
  if (!r.checkPolicyFile) return openSoundStream(*player, self, r, url, context, link);
  const uint32_t id = r.loaded->id;
  auto handle = self->weakHandle();
  auto* request = new NetworkRequest(
      &player->networkChecks(), context,
      [player, handle, id, url, context, link](NetworkRequest*, bool) {
        lg::LegacyObject* o = nullptr;
        SoundRecord* waiting = loadingRecord(handle, id, &o);
        if (waiting && !waiting->loaded->stream) openSoundStream(*player, o, *waiting, url, context, link);
      },
      context->url().c_str(), url.c_str(), context->url().c_str(), url.c_str(),
      NetworkRequest::packFlags(domainMatchFor(context), true, false));
  NetworkRequest::checkUrlAccess(request);
}

void prepareArguments(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 1) return;
  switch (call->index) {
    case kSetPan:
    case kSetVolume: rt.objectToNumberInPlace(&call->args[0]); break;
    case kStop:
    case kAttach:
    case kLoad: rt.objectToStringInPlace(&call->args[0]); break;
    case kStart:
      rt.objectToNumberInPlace(&call->args[0]);
      if (call->argc > 1) rt.objectToNumberInPlace(&call->args[1]);
      break;
    default: break;
  }
}

}  // namespace

void legacySoundDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  prepareArguments(call);
  lg::LegacyObject* self = rt.legacyToObject(call->thisValue);
  if (!self) return;
  if (call->index == kConstruct) {
    if (!call->construct || !self->isBareObject()) return;
    auto* r = new SoundRecord;
    if (call->argc > 0 && lg::legacyHeld(call->args[0]) != lg::kLegacyUndefined &&
        lg::legacyHeld(call->args[0]) != lg::kLegacyNull)
      r->target = rt.toText(call->args[0]);
    self->setNativeData(r);
    self->setNativeDataFinalizer(&freeRecord);
    self->setKind(kLegacySoundKind);
    self->setSoundId(-1);
    return;
  }
  SoundRecord* r = recordOf(self);
  if (!r) return;
  const Target target = targetOf(call, *r);
  if (!target.found) return;
  SoundTransformRecord* t = transformOf(rt, target);
  auto arg = [&](int32_t i) { return i < call->argc ? call->args[i] : lg::kLegacyUndefined; };
  switch (call->index) {
    case kPan:
      if (!t) return;
      call->result = rt.number(t->leftToLeft != 100 ? 100 - std::abs(t->leftToLeft)
                               : t->rightToRight == 100 ? 0
                                                        : std::abs(t->rightToRight) - 100);
      return;
    case kTransform: {
      if (!t) return;
      lg::LegacyObject* o = rt.newObject();
      call->result = rt.fromObject(o);
      o->setNumberMember("ll", t->leftToLeft);
      o->setNumberMember("lr", t->leftToRight);
      o->setNumberMember("rr", t->rightToRight);
      o->setNumberMember("rl", t->rightToLeft);
      rt.linkToGlobalClass(o, "Object");
      return;
    }
    case kVolume:
      if (t) call->result = rt.number(t->volume);
      return;
    case kSetPan: {
      if (!t) return;
      t->leftToLeft = 100, t->leftToRight = 0, t->rightToRight = 100, t->rightToLeft = 0;
      if (call->argc < 1) return;
      const int32_t p = rt.toInt(call->args[0]);
      if (p > 0) t->leftToLeft = 100 - p;
      if (p < 0) t->rightToRight = 100 + p;
      return;
    }
    case kSetTransform: {
      lg::LegacyObject* from = call->argc > 0 ? rt.legacyToObject(call->args[0]) : nullptr;
      if (!t || !from) return;
      const struct {
        const char* name;
        int32_t* field;
      } members[] = {{"ll", &t->leftToLeft}, {"lr", &t->leftToRight}, {"rr", &t->rightToRight}, {"rl", &t->rightToLeft}};
      for (const auto& m : members) {
        lg::LegacyValue v = lg::kLegacyUndefined;
        if (rt.getMemberByCString(from, m.name, &v)) *m.field = rt.toIntStrict(v);
      }
      return;
    }
    case kSetVolume:
      if (t) t->volume = call->argc > 0 ? rt.toInt(call->args[0]) : 0;
      return;
    case kStop: {
      IosAudioOutput* out = existingAudioOutput();
      if (!out) return;
      SwfContent* movie = libraryOf(rt, target);
      if (call->argc > 0 && lg::legacyHeld(call->args[0]) != lg::kLegacyUndefined) {
        const std::string name = rt.toText(call->args[0]);
        CharacterRecord* c = movie ? movie->findCharacterByName(name.c_str()) : nullptr;
        if (c && c->kind == CharacterKind::Sound && c->definition.soundBlock)
          out->stopBlock(static_cast<const SoundBlock*>(c->definition.soundBlock.get()));
      } else if (target.clip) {
        out->stopByOwner(target.clip, nullptr);
      } else if (Player* player = rt.player()) {
        out->stopPlayer(player);
      }
      if (r->loaded) r->dropChannel();
      return;
    }
    case kAttach: {
      if (call->argc < 1) return;
      SwfContent* movie = libraryOf(rt, target);
      const std::string name = rt.toText(call->args[0]);
      CharacterRecord* c = movie ? movie->findCharacterByName(name.c_str()) : nullptr;
      if (!c || c->kind != CharacterKind::Sound) return;
      r->attached = c->id;
      self->setSoundId(c->id);
      installProperties(self);
      return;
    }
    case kStart: {
      if (r->loaded && r->loaded->streaming) {
        // From the MP3 frame the offset falls in, within what has come.
        GrowingMp3Data* a = r->loaded->arriving.get();
        SwfContent* owner = target.clip ? target.clip : rt.currentRootClip();
        if (!a || !owner || a->mp3SampleRate <= 0 || a->mp3SamplesPerFrame <= 0) return;
        (void)a->computeLength();
        const double d = a->mp3SamplesPerFrame * 1000.0 / a->mp3SampleRate;
        const double offset = call->argc > 0 ? rt.toNumber(arg(0)) : 0;
        const double wanted = offset == offset ? offset * 1000 / d : 0;
        const int64_t frame = std::clamp<int64_t>(int64_t(std::clamp(wanted, 0.0, 2147483647.0)), 1,
                                                  std::max<int64_t>(a->framesCounted(), 1));
        const int32_t inPoint = frame > 1 ? int32_t(std::min(d * double(frame - 1) * 44100 / 1000, 2147483647.0)) : 0;
        startArrivingSound(*r, self, *owner, inPoint, rt.currentContext());
        return;
      }
      CharacterRecord* c = attachedSound(rt, target, *r);
      SwfContent* clip = r->loaded ? r->loaded->movie.get() : target.clip ? target.clip : rt.currentRootClip();
      if (!c || !clip) return;
      double offset = call->argc > 0 ? rt.toNumber(arg(0)) : 0;
      if (!(offset > 0)) offset = 0;
      const int32_t loops = call->argc > 1 ? rt.toInt(arg(1)) : 0;
      SoundInfo info;
      info.loopCount = uint16_t(std::clamp(loops, 0, 0xFFFF));
      info.inPoint = uint32_t(std::min(offset * 44100, 4294967295.0));
      r->dropChannel();
      r->takeChannel(startTimelineEventSound(*clip, *c, info, &soundEnds()), self, rt.player(), rt.currentContext());
      return;
    }
    case kPosition:
      // 44.1 kHz units the object's channel played, in milliseconds.
      call->result = rt.number(r->channel ? roundedInt(double(r->channel->samplesPlayed) / 44.1) : 0);
      return;
    case kOutputActive: {
      IosAudioOutput* out = existingAudioOutput();
      call->result = lg::legacyBooleanWord(out && rt.player() && out->activeChannels(rt.player()) > 0);
      return;
    }
    case kDuration: {
      if (r->loaded && r->loaded->streaming) {
        // What has come so far, the whole sound once it is in.
        if (r->loaded->arriving && r->loaded->arriving->block().format != 0)
          call->result = rt.number(roundedInt(r->loaded->arriving->lengthMs(10)));
        return;
      }
      SoundBody body;
      if (!soundBody(attachedSound(rt, target, *r), &body) || body.format != 2) return;
      // Samples at the sound's rate, in milliseconds of 44.1 kHz.
      const double samples44 = double(body.samples) * double(1 << (3 - body.rate));
      call->result = rt.number(roundedInt(samples44 * 1000 / 44100));
      return;
    }
    case kId3: {
      SoundBody body;
      if (r->loaded) {
        // The downloaded file, whose ID3 version 2 tag precedes its audio;
        // read only by code that may script the content it counts as.
        const std::vector<uint8_t>* file = r->loaded->arriving ? &r->loaded->arriving->data()
                                           : r->loaded->movie   ? &r->loaded->bytes
                                                                : nullptr;
        if (!file) return;
        SecurityContext* caller = rt.currentContext();
        SecurityContext* data = r->loaded->dataContext;
        Player* player = rt.player();
        if (caller && data && caller != data && player &&
            caller->accessCode(data, &player->networkChecks()) != kAccessAllowed)
          return;
        body.format = 2;
        body.data = file->data();
        body.length = int32_t(std::min<size_t>(file->size(), INT32_MAX));
        call->result = id3Of(rt, body);
      } else if (soundBody(attachedSound(rt, target, *r), &body)) {
        call->result = id3Of(rt, body);
      }
      return;
    }
    case kLoad: {
      if (call->argc < 1) return;
      r->attached = 1;
      self->setSoundId(1);
      r->dropChannel();
      r->dropLoaded();
      r->loaded = std::make_unique<LoadedSound>();
      r->loaded->id = ++gLoadCounter;
      r->loaded->streaming = call->argc == 2 && rt.toBoolean(call->args[1]);
      installProperties(self);
      startLoad(call, self, *r, target.clip ? target.clip : rt.currentRootClip());
      return;
    }
    case kBytesLoaded: {
      const LoadedSound* l = r->loaded.get();
      if (!l) return;
      call->result = rt.number(l->bytesTotal > 0 ? std::min(l->bytesLoaded, l->bytesTotal) : l->bytesLoaded);
      return;
    }
    case kBytesTotal:
      if (r->loaded && r->loaded->bytesTotal > 0) call->result = rt.number(r->loaded->bytesTotal);
      return;
    case kCheckPolicy: call->result = lg::legacyBooleanWord(r->checkPolicyFile); return;
    case kSetCheckPolicy:
      if (call->argc > 0) r->checkPolicyFile = rt.toBoolean(call->args[0]);
      return;
    default: return;
  }
}

void ensureLegacySoundNatives() {
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kLegacySoundClassId, &legacySoundDispatch); });
}

}  // namespace qz::media
