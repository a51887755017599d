// The compiled bodies and natives of pryle.media:Sound, SoundChannel,
// SoundMixer, SoundLoaderContext, ID3Info and the constant classes
// (media/api/sound.as), over the process-wide mixer.
//
// Loading from a URL goes through media/api/SoundStreamLoader.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "media/api/SoundObjects.h"
#include "media/api/SoundStreamLoader.h"
#include "media/codecs/Id3Reader.h"
#include "media/codecs/SampleDataRing.h"
#include "media/codecs/SoundDefinition.h"
#include "media/codecs/SoundDecompressor.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/PcmResampler.h"
#include "media/sound/SoundSpectrum.h"

#include "apilib/AudioDecoder.h"
#include "apilib/ID3Info.h"
#include "apilib/Sound.h"
#include "apilib/SoundChannel.h"
#include "apilib/SoundCodec.h"
#include "apilib/SoundLoaderContext.h"
#include "apilib/SoundMixer.h"
#include "display/api/SoundTransformValues.h"
#include "display/events/NativeClass.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "memory/gc/GC.h"
#include "memory/platform/Sampler.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/ExclusiveByteArrayScope.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::media {

namespace {

// Gives the sample ring of a dynamic sound, or null for no channel, no block, another format or a
// decoder that is not there. Callers take null to mean that there is nothing to end or refill.
SampleDataRing* ringOf(MixerChannel* ch) {
  if (!ch || !ch->block || format::code(ch->block->format) != format::kSampleData) return nullptr;
  return dynamic_cast<SampleDataRing*>(ch->decoder.get());
}

}  // namespace

// ---- SoundObject ----------------------------------------------------------------------------------

SoundObject::SoundObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

// An attached loader is told first that its sound is going, while the members are still intact.
SoundObject::~SoundObject() {
  if (loader) loader->soundDestroyed();
  sampleData_.set(gc(), this, nullptr);
}

// The base class may need several calls to finish. The sample-data array is shaded on the first
// one, and the base class's answer alone decides whether tracing goes on.
bool SoundObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(sampleData_.get());
  return more;
}

// Counts capacity rather than size, the same figure replaceData reports to the Sampler.
size_t SoundObject::memorySize() { return EventDispatcherObject::memorySize() + data_.capacity(); }

// The extract decoder was set up over this sound's block, so it goes together with the players
// before the bytes change. The next extract call then builds a new one and seeks.
void SoundObject::stopPlayers() {
  GrowingMp3Data::stopPlayers();
  extractDecoder.reset();
}

// Players are stopped first because channels hold a pointer to block_ and read the bytes behind
// it. The old buffer is reported freed before the move, while its address and capacity can still
// be read. Format and sample count are left as they were, so callers set them afterwards.
void SoundObject::replaceData(std::vector<uint8_t> bytes) {
  stopPlayers();
  if (data_.capacity() > 0) Sampler::notifyFree(data_.data(), data_.capacity());
  data_ = std::move(bytes);
  if (data_.capacity() > 0) Sampler::notifyAlloc(data_.data(), data_.capacity());
  block_.data = data_.empty() ? nullptr : data_.data();
  block_.length = int32_t(data_.size());
}

// ---- SoundChannelObject ---------------------------------------------------------------------------

SoundChannelObject::SoundChannelObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

SoundChannelObject::~SoundChannelObject() {
  // Only an unpinned channel is finalised, so the mixer no longer calls it;
  // whatever it still holds goes as with stop.
  if (MixerChannel* ch = channel_) {
    // Cleared before the mixer is told to stop, as is the client pointer below, so that stopping
    // cannot call back into an object being destroyed. stop() does it the other way round, because
    // there the callback is wanted.
    channel_ = nullptr;
    if (memoryReported_ > 0) Sampler::notifyFree(ch, size_t(memoryReported_));
    if (SampleDataRing* ring = ringOf(ch)) ring->setEnded();
    if (ch->client == this) ch->client = nullptr;
    if (SoftwareMixer* m = ch->mixer) m->stopChannel(ch);
    // Gives back the count that startPlayback took for channel_.
    ch->release();
  }
  pin_.reset();
  sound_.set(gc(), this, nullptr);
}

bool SoundChannelObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(sound_.get());
  return more;
}

// Rooted and counted: an object of no count is freed whatever roots say,
// and a script that drops the channel Sound.play returned (the usual way
// to start a sound) leaves it at no count.
void SoundChannelObject::pin() {
  if (pin_) return;
  // self_ must be set before the root is made, since the root covers the memory of that field.
  self_ = this;
  retainCountedRef(&self_);
  pin_ = std::make_unique<CollectorRoot>(gc(), &self_, sizeof(self_));
}

void SoundChannelObject::unpin() {
  // stop() can get here twice, once through channelReleased while the mixer drops the channel and
  // once directly; the second call must not release the reference again.
  if (!pin_) return;
  pin_.reset();
  releaseCountedRef(&self_);  // may leave the channel to the collector
}

// Parts from the mixer channel and the sound. channel_ is emptied before the release, so nothing
// can reach the mixer channel through this object once its count is given back. The reported
// memory is zeroed with it.
void SoundChannelObject::detach() {
  MixerChannel* ch = channel_;
  channel_ = nullptr;
  if (memoryReported_ > 0) Sampler::notifyFree(ch, size_t(memoryReported_));
  memoryReported_ = 0;
  sound_.set(gc(), this, nullptr);
  if (ch) ch->release();
}

// Builds a mixer channel over the sound's block, pins this object and asks the output to admit the
// channel. True means that it was admitted and is still attached; a listener that stops it during
// admission makes the result false.
bool SoundChannelObject::startPlayback(SoundObject* sound, Player* player, uint8_t waiting, int32_t loops,
                                       SecurityContext* captureContext, double startTimeMs, int32_t contentVersion) {
  // 1. and 2.
  sound_.set(gc(), this, sound);
  auto* ch = new MixerChannel(player, sound->creatorContext);
  // This count belongs to channel_; detach or the destructor gives it back.
  ch->retain();
  channel_ = ch;
  memoryReported_ = int32_t(sizeof(MixerChannel));
  Sampler::notifyAlloc(ch, size_t(memoryReported_));
  ch->captureContext = captureContext;
  ch->block = &sound->block();
  ch->client = this;
  ch->waiting = waiting;
  ch->loops = loops;
  // Milliseconds become 44.1 kHz frames: 500 gives 22050. Negative and NaN times fail the
  // comparison below and start at 0, and huge ones are capped at the 32-bit maximum before the
  // conversion.
  double in = std::trunc(startTimeMs * 44.1);
  ch->inPoint = in > 0 ? int32_t(std::min(in, 2147483647.0)) : 0;
  ch->globalTransform = player ? &player->globalSoundTransform() : nullptr;
  // Pinned before admission, because the mixer channel now holds a bare client pointer to this
  // object.
  pin();
  // 3. The channel is held across admission: a listener of a dynamic
  // sound's first "sampleData" events may stop it before it is linked.
  ch->retain();
  IosAudioOutput* out = processAudioOutput();
  int admitted = out ? out->addChannel(ch, contentVersion) : 0;
  // If a listener called stop() during admission, channel_ is already null and stop() has cleaned
  // up. Neither the success result nor the refusal branch applies then.
  bool playing = admitted && channel_ == ch;
  if (!admitted && channel_ == ch) {
    // 4.
    if (SampleDataRing* ring = ringOf(ch)) ring->setEnded();
    ch->stopped = 1;
    ch->client = nullptr;
    unpin();
    detach();
  }
  // Drops the extra count last, as the lines above still compare and use ch.
  ch->release();
  return playing;
}

// Stops the sound and lets go of it. A second call finds channel_ null and does nothing.
void SoundChannelObject::stop() {
  MixerChannel* ch = channel_;
  if (!ch) return;
  // The ring is ended before the mixer is asked to stop, so serviceSampleData asks the listener
  // for no further samples.
  if (SampleDataRing* ring = ringOf(ch)) ring->setEnded();
  if (SoftwareMixer* m = ch->mixer) {
    m->stopChannel(ch);  // the reap tells channelReleased
  } else {
    ch->stopped = 1;
  }
  // Cleared only after stopChannel, which needs the client to report the release.
  ch->client = nullptr;
  unpin();
  detach();
}

void SoundChannelObject::soundCompleted(MixerChannel&) {
  dispatchSimpleEvent(core()->internLatin1Chars("soundComplete"), false, false);
}

// Only the pin goes. channel_ stays attached after a natural end, so position and peaks can still
// be read from it until stop() or finalisation.
void SoundChannelObject::channelReleased(MixerChannel&) { unpin(); }

void SoundChannelObject::serviceDynamicSound(MixerChannel& channel) {
  // A call for a channel this object has already let go of is ignored.
  if (&channel == channel_) serviceSampleData();
}

// Refills the ring of a dynamic sound by asking script for samples until the ring wants no more.
// The loop runs inside a script guard, so an error thrown by a listener or by the checks goes to
// the uncaught-exception handler instead of the caller.
void SoundChannelObject::serviceSampleData() {
  SoundObject* sound = sound_.get();
  SampleDataRing* ring = ringOf(channel_);
  if (!sound || !ring || ring->ended() || !sound->sampleData()) return;
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  PlayerVmCore* pc = PlayerVmCore::of(core());
  String* type = core()->internLatin1Chars("sampleData");
  IosAudioOutput* out = existingAudioOutput();
  // Ring writes are told how many frames the output holds; without an output 8192 is used.
  int32_t outputFrames = out ? out->bufferLength44() * out->bufferCount() : 8192;
  guardScript(
      core(), kTryFrameNative,
      [&] {
        while (ring->wantsMore()) {
          // The same array serves round after round and keeps its length. Its position is
          // therefore rewound first, and where the listener leaves it tells how many bytes are
          // new.
          ByteArrayObject* data = sound->sampleData();
          // 1. and 2.
          data->core().setPosition(0);
          sound->dispatchSampleDataEvent(type, false, false, double(ring->position()), data);
          if (sound_.get() != sound || ringOf(channel_) != ring) return;  // stopped by the listener
          // 3.
          uint32_t written = data->core().position();
          // A stereo frame takes 8 bytes, two 32-bit floats, so 12 bytes would be a frame and a
          // half and are refused. The length limit of 65536 bytes equals 8192 frames. The ring is
          // ended before the error is raised, so the next service call does not ask the listener
          // again.
          if (written % 8 != 0 || data->core().length() > 65536) {
            ring->setEnded();
            top->throwPlayerError(BuiltinClass::RangeError, ErrorId::InvalidParameter);
          }
          // 4.
          if (written == 0) {
            ring->setEnded();
            return;
          }
          // 5.
          ring->write(data->core().bytes(), int32_t(written), data->core().isLittleEndian(), outputFrames);
          // The first samples have arrived, so isBuffering answers false from here on.
          sound->block().buffering = 0;
          // Fewer than 2048 frames (16384 bytes) mark the last portion: it is still written and
          // played, then the ring ends. Exactly 16384 bytes keep the sound going.
          if (written < 16384) {
            ring->setEnded();
            return;
          }
        }
      },
      [&](ThrownValue* thrown) {
        if (pc) pc->handleUncaughtExceptionInContext(thrown, sound, top);
      });
}

// ---- class objects --------------------------------------------------------------------------------

ClassClosure* SoundClass::create(DispatchTable* classTable) { return allocate<SoundClass>(classTable); }

SoundClass::SoundClass(DispatchTable* classTable)
    : ClassClosure(classTable, &events::createNativeInstance<SoundObject>) {
  createPrototypeObject();
}

ClassClosure* SoundChannelClass::create(DispatchTable* classTable) { return allocate<SoundChannelClass>(classTable); }

SoundChannelClass::SoundChannelClass(DispatchTable* classTable)
    : ClassClosure(classTable, &events::createNativeInstance<SoundChannelObject>) {
  createPrototypeObject();
}

}  // namespace qz::media

namespace qz::abc_apilib {

using namespace as;
using media::IosAudioOutput;
using media::SoundChannelObject;
using media::SoundObject;
namespace format = media::format;

namespace {

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// Without a player the version counts as 10, which puts the caller on the older side of the
// version checks for PCM loading and ambient mode.
int32_t contentVersionOf(MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player ? player->effectiveSwfVersion() : 10;
}

String* latin1(MethodEnv* env, const char* s) { return env->core()->internLatin1Chars(s); }

String* utf8Text(MethodEnv* env, const std::string& s) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

// Raises the null-parameter error for the named argument. It does not return, so callers use the
// pointer directly afterwards.
[[noreturn]] void failNull(MethodEnv* env, const char* parameter) {
  topOf(env)->throwPlayerError(ErrorId::NullParameter, {latin1(env, parameter)});
}

// The caller may read data of another origin only where it may script it.
bool mayReadData(MethodEnv* env, SoundObject* self, const char* operation) {
  // A missing context on either side counts as permission. Refusal leaves by exception, and
  // Sound_get_id3 relies on this when it ignores the result.
  SecurityContext* caller = topOf(env)->callerSecurityContext();
  SecurityContext* data = self->dataContext;
  if (!caller || !data || caller == data || caller->canAccess(data)) return true;
  topOf(env)->throwSandboxViolation(operation, caller, data);
}

// The stage owner's controls: code that cannot script the owner's content
// may not change them (SecurityError 2070).
void checkStageOwner(MethodEnv* env, Player* player) {
  SecurityContext* owner = player->rootSecurityContext();
  // With no current context the owner itself stands in as the caller, and the check passes.
  SecurityContext* caller = player->currentSecurityContext() ? player->currentSecurityContext() : owner;
  if (owner && caller && caller != owner && !caller->canAccess(owner, ViolationReport::Yes)) {
    topOf(env)->throwPlayerError(ErrorId::StageOwnerNotAccessible,
                                 {utf8Text(env, caller->url()), utf8Text(env, owner->url())});
  }
}

ByteArrayObject* newByteArray(MethodEnv* env) {
  ClassClosure* cls = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
  // The first slot is the receiver, not an argument, so the argument count passed is 0.
  ScriptValue argv[1] = {objectToValue(cls)};
  return static_cast<ByteArrayObject*>(valueObject(cls->construct(0, argv)));
}

}  // namespace

// public function Sound(stream:URLRequest = null, context:SoundLoaderContext = null) {
//   super();
//   load(stream, context);
// }
void Sound_ctor(Sound self, URLRequest stream_, SoundLoaderContext context_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  SoundObject* sound = self;
  // Both contexts are set before load, which may attach data at once. Channels take the creator
  // context for mixing and the data context for capture checks.
  sound->creatorContext = topOf(env)->callerSecurityContext();
  sound->dataContext = sound->creatorContext;
  self.load(stream_, context_);
}

// public function load(stream:URLRequest, context:SoundLoaderContext = null):void {
//   var c:SoundLoaderContext = _buildLoaderContext(context);
//   _load(stream, c.checkPolicyFile, c.bufferTime);
// }
void Sound_load(Sound self, URLRequest stream_, SoundLoaderContext context_, MethodEnv* env) {
  AotBody cx(env);
  // The helper replaces a null context with a default one, so both settings can be read without a
  // test.
  SoundLoaderContext c = self._buildLoaderContext(context_);
  self._load(stream_, c.checkPolicyFile(), c.bufferTime());
}

// private function _buildLoaderContext(context:SoundLoaderContext):SoundLoaderContext {
//   return context || new SoundLoaderContext(1000);
// }
SoundLoaderContext Sound__buildLoaderContext(Sound, SoundLoaderContext context_, MethodEnv* env) {
  AotBody cx(env);
  if (context_.raw()) return context_;
  return SoundLoaderContext::make(cx, 1000.0, false);
}

// With a stream, hands the work to the loader. Without one, looks for a sound symbol linked to the
// object's class and copies it in. If there is none, the Sound stays empty without an error and
// can still load or become dynamic later.
void Sound__load(SoundObject* self, ScriptObject* stream_, bool checkPolicyFile_, double bufferTime_,
                 MethodEnv* env) {
  // A Sound gets its content once: a loader, existing data or an earlier dynamic play rules out
  // another load.
  if (self->loader || self->hasData() || self->sampleData()) topOf(env)->throwPlayerError(ErrorId::CallOutOfSequence);
  if (stream_) {
    self->checkPolicyFile = checkPolicyFile_;
    self->bufferTime = self->bufferingTarget = bufferTime_;
    media::SoundStreamLoader::start(self, stream_, topOf(env));
    return;
  }
  ScriptCharacter* found = topOf(env)->findSymbolCharacter(self->traits(), int32_t(CharacterKind::Sound));
  if (!found) return;
  const auto* character = static_cast<const CharacterRecord*>(static_cast<const CharacterScriptView*>(found));
  media::SoundBlock defined;
  if (!media::soundBlockFromDefinition(static_cast<const uint8_t*>(character->body), character->bodyLength,
                                       defined)) {
    return;
  }
  // The Sound keeps its own copy: it may outlive the movie that defined it.
  self->replaceData(std::vector<uint8_t>(defined.data, defined.data + defined.length));
  // replaceData has filled in the data pointer and length; the rest of the description is copied
  // here. The block is marked complete because no more bytes will come.
  media::SoundBlock& b = self->block();
  b.format = defined.format;
  b.sampleCount = defined.sampleCount;
  b.seekSamples = defined.seekSamples;
  b.complete = 1;
  // A loader's wrapped sound file: its encoder's gaps are the file's to say.
  b.fromFile = character->tagCode == tag::kInternalSound ? 1 : 0;
  self->bytesLoaded = uint32_t(b.length);
  self->bytesTotal = b.length;
  self->waiting = 0;
}

// Starts a channel and returns it, or null when it was not admitted or was stopped during
// admission. A Sound with neither data nor loader becomes a dynamic one on its first play, which
// needs a "sampleData" listener; otherwise the call raises an error.
SoundChannelObject* Sound_play(SoundObject* self, double startTime_, int32_t loops_, ScriptObject* sndTransform_,
                               MethodEnv* env) {
  AotBody cx(env);
  if (!self->hasData() && !self->loader) {
    if (!self->sampleData()) {
      if (!self->hasListener(latin1(env, "sampleData"))) topOf(env)->throwPlayerError(ErrorId::InvalidSound);
      // A dynamic sound: 44.1 kHz 16-bit stereo frames from the listener.
      ByteArrayObject* bytes = newByteArray(env);
      bytes->core().setEndian(kBigEndian);
      self->setSampleData(bytes);
      media::SoundBlock& b = self->block();
      // The codec code sits above the low four bits, which describe the output; ringOf recognises
      // a dynamic sound by that code.
      b.format = (uint32_t(format::kSampleData) << 4) | format::kOutput44Stereo16;
      b.buffering = 1;
      b.complete = 1;
      b.data = nullptr;
      // INT_MAX stands for an open end, as the listener decides when the sound is over. There is
      // no data pointer because samples come through the ring.
      b.length = INT_MAX;
      b.sampleCount = INT_MAX;
    }
    // Applies to every play of a dynamic sound, not just the first: loops are ignored because the
    // listener supplies the samples.
    loops_ = 0;
  }
  SoundChannel channel = SoundChannel::make(cx);
  SoundChannelObject* native = channel;
  if (!native->startPlayback(self, PlayerVmCore::playerOf(env), self->waiting, loops_, self->dataContext, startTime_,
                             contentVersionOf(env))) {
    return nullptr;
  }
  // Applied once the channel is running, through the setter, which takes the mixer's lock when the
  // channel is linked to one.
  if (sndTransform_) SoundChannel_set_soundTransform(native, sndTransform_, env);
  return native;
}

double Sound_get_length(SoundObject* self, MethodEnv* env) { return self->lengthMs(contentVersionOf(env)); }

bool Sound_get_isBuffering(SoundObject* self, MethodEnv*) { return self->block().buffering != 0; }

uint32_t Sound_get_bytesLoaded(SoundObject* self, MethodEnv*) { return self->bytesLoaded; }

int32_t Sound_get_bytesTotal(SoundObject* self, MethodEnv*) { return self->bytesTotal; }

// True when either context is unknown. Otherwise all three conditions must hold, so without a
// redirect across domains the answer is false even for a caller that has no access.
bool Sound_get_isURLInaccessible(SoundObject* self, MethodEnv* env) {
  SecurityContext* caller = topOf(env)->callerSecurityContext();
  SecurityContext* data = self->dataContext;
  if (!caller || !data) return true;
  return data != caller && !caller->canAccess(data) && self->redirectedAcrossDomains;
}

String* Sound_get_url(SoundObject* self, MethodEnv* env) {
  if (!self->urlKnown) return nullptr;
  if (!Sound_get_isURLInaccessible(self, env)) return utf8Text(env, self->url);
  // Only the scheme and authority of a URL the caller may not see.
  const std::string& url = self->url;
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return latin1(env, "");
  // The search starts after the scheme's own slashes. If nothing is found, the whole string is
  // kept and just gains the closing slash.
  size_t end = url.find_first_of("/?#", scheme + 3);
  return utf8Text(env, url.substr(0, end) + "/");
}

// Builds a new ID3Info on each call, filling it from the ID3v1 fields first and the ID3v2 frames
// second, so that the latter win. Sounds without data or in another format give an empty object,
// not null.
ScriptObject* Sound_get_id3(SoundObject* self, MethodEnv* env) {
  AotBody cx(env);
  ID3Info info = ID3Info::make(cx);
  mayReadData(env, self, "Sound.id3");
  const media::SoundBlock& b = self->block();
  // The mask ignores bit 7 and the low four bits, so codes 2 and 10 both pass.
  if (!self->hasData() || (b.format & 0xff70) != 0x20) return info;
  const std::vector<uint8_t>& data = self->data();
  // An ID3v1 tag is the last 128 bytes of a file, so it can be looked for only once all data has
  // arrived.
  if (b.complete && data.size() >= 128) {
    media::Id3v1Fields v1 = media::readId3v1(data.data(), int64_t(data.size()));
    if (v1.present) {
      info.songName(utf8Text(env, v1.songName));
      info.artist(utf8Text(env, v1.artist));
      info.album(utf8Text(env, v1.album));
      info.year(utf8Text(env, v1.year));
      info.comment(utf8Text(env, v1.comment));
      info.genre(utf8Text(env, v1.genre));
      info.track(utf8Text(env, v1.track));
    }
  }
  media::Id3Reader reader;
  if (reader.readHeader(data.data(), int64_t(data.size())) > 0) {
    PlayerToplevel* top = topOf(env);
    ScriptValue target = objectToValue(info.raw());
    auto setNamed = [&](const char* n, ScriptValue v) {
      Multiname name(env->core()->publicNamespaceForCurrentApi(), latin1(env, n));
      top->setProperty(target, &name, v, top->dispatchTableOf(target));
    };
    // The well-known frames also fill the named fields, over the ID3v1
    // values; every comment is kept, in order, in one array.
    ScriptValue comments = kUndefinedValue;
    std::string id, text;
    while (reader.nextFrame(id, text)) {
      String* value = utf8Text(env, text);
      ScriptValue v = stringToValue(value);
      if (id == "COMM") {
        // With comments "a" and then "b", the comment field ends as "b" while the COMM property
        // set after the loop holds both. Skipping the rest of the loop keeps a single string from
        // being stored under COMM.
        info.comment(value);
        if (isUndefinedValue(comments)) comments = cx.newArray();
        static_cast<ArrayObject*>(valueObject(comments))->push(&v, 1);
        continue;
      }
      if (id == "TALB") info.album(value);
      else if (id == "TCON") info.genre(value);
      else if (id == "TPE1") info.artist(value);
      else if (id == "TIT2") info.songName(value);
      else if (id == "TYER") info.year(value);
      else if (id == "TRCK") info.track(value);
      setNamed(id.c_str(), v);
    }
    if (!isUndefinedValue(comments)) setNamed("COMM", comments);
  }
  return info;
}

void Sound_close(SoundObject* self, MethodEnv* env) {
  // An embedded or dynamic sound has no loader, so closing it raises an error too.
  if (!self->loader) topOf(env)->throwPlayerError(ErrorId::StreamNotOpen);
  self->loader->close();  // the data loaded so far stays playable
}

// Decodes part of the sound into the byte array as stereo float frames at 44.1 kHz and returns the
// number written. The decoder and the position reached are kept on the sound, so successive calls
// carry on without decoding from the start again.
double Sound_extract(SoundObject* self, ByteArrayObject* target_, double length_, double startPosition_,
                     MethodEnv* env) {
  if (!mayReadData(env, self, "SoundObject.extract")) return 0;
  media::SoundBlock& b = self->block();
  uint32_t code = format::code(b.format);
  bool extractable = b.format < 192 && (code <= 8 || code == 10 || code == 11);
  // The negated comparison also turns away a NaN length.
  if (!target_ || b.length <= 0 || !b.data || !(length_ > 0) || !extractable) return 0;
  // A negative or NaN start continues where the last call ended. The cap keeps the conversion
  // within 64 bits.
  int64_t start = startPosition_ >= 0 ? int64_t(std::min(startPosition_, 9.2e18)) : self->extractPosition;
  int64_t count = int64_t(std::min(length_, 2147483647.0));
  bool seek = false;
  if (!self->extractDecoder) {
    self->extractDecoder = media::createSoundDecompressor(b.format & 0xfff0);
    if (!self->extractDecoder) return 0;
    seek = true;
  } else {
    seek = start != self->extractPosition;
  }
  media::SoundDecompressor& d = *self->extractDecoder;
  // setup rewinds the decoder, and decoding into a null buffer skips ahead. The position is what
  // was really skipped, so a start past the end leaves it at the end. A start that does not fit 32
  // bits leaves the decoder rewound at 0.
  if (seek) {
    d.setup(&b, true, false);
    self->extractPosition = start >= 0x80000000LL ? 0 : d.decompress(nullptr, int32_t(start));
  }
  int shift = format::rateShift(b.format);
  uint32_t f = format::decodedFormat(b.format);
  int bpf = format::bytesPerFrame(f);
  // Lengths are in 44.1 kHz frames, decoding in the sound's own. With a shift of 1, a length of
  // 4096 needs 2048 decoded frames; each is written twice below, and the result is shifted back up
  // to 4096.
  int64_t left = count >> shift;
  std::vector<uint8_t> run(size_t(2048) * size_t(bpf));
  ByteArrayCore& out = target_->core();
  int64_t decoded = 0;
  while (left > 0) {
    int32_t n = d.decompress(run.data(), int32_t(std::min<int64_t>(left, 2048)));
    // The data ran out, so fewer frames than asked for are returned.
    if (n <= 0) break;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* p = run.data() + size_t(i) * size_t(bpf);
      int32_t l, r;
      if (format::isSixteenBit(f)) {
        int16_t s0, s1;
        std::memcpy(&s0, p, 2);
        // A mono sound has its one sample in both channels.
        s1 = s0;
        if (format::isStereo(f)) std::memcpy(&s1, p + 2, 2);
        l = s0;
        r = s1;
      } else {
        // Eight-bit samples are unsigned around 128: 128 becomes 0 and 255 becomes 32512.
        l = p[0] * 256 - 32768;
        r = format::isStereo(f) ? p[1] * 256 - 32768 : l;
      }
      for (int k = 0; k < (1 << shift); ++k) {
        out.writeFloat(l / 32768.0);
        out.writeFloat(r / 32768.0);
      }
    }
    decoded += n;
    left -= n;
  }
  self->extractPosition += decoded;
  return double(decoded << shift);
}

// Feeds the caller's bytes to the sound as if they were arriving from a loader. One progress event
// comes first, then pieces of up to 4096 bytes are appended, with an "id3" event whenever
// appendData reports one, and completeLoad finishes the job.
void Sound_loadCompressedDataFromByteArray(SoundObject* self, ByteArrayObject* bytes_, uint32_t bytesLength_,
                                           MethodEnv* env) {
  if (!bytes_) failNull(env, "byteArray");
  ByteArrayCore& in = bytes_->core();
  // The position is compared with the length before the subtraction, which would wrap round for a
  // position past the end.
  if (bytesLength_ == 0 || in.length() < in.position() || in.length() - in.position() < bytesLength_) {
    topOf(env)->throwPlayerError(ErrorId::ByteArgumentTooShort);
  }
  ExclusiveByteArrayScope exclusive(in, env->toplevel());
  self->waiting = 0;
  self->bytesLoaded = bytesLength_;
  self->bytesTotal = int32_t(std::min<uint32_t>(bytesLength_, INT_MAX));
  self->contentVersion = contentVersionOf(env);
  self->dispatchProgressEvent(latin1(env, "progress"), false, false, bytesLength_, bytesLength_);
  // Kept in a local because an "id3" listener below may move the array's position.
  uint32_t at = in.position();
  for (uint32_t done = 0; done < bytesLength_;) {
    uint32_t n = std::min<uint32_t>(4096, bytesLength_ - done);
    if (in.length() < at + done + n) break;  // a listener shortened the bytes
    // The byte pointer is fetched anew for each piece, since a listener may have made the array
    // move its storage.
    bool id3 = self->appendData(in.bytes() + at + done, n);
    done += n;
    if (id3) self->dispatchSimpleEvent(latin1(env, "id3"), false, false);
  }
  // Moves past the whole requested range, even when the loop ended early.
  in.setPosition(at + bytesLength_);
  if (self->completeLoad()) self->dispatchSimpleEvent(latin1(env, "id3"), false, false);
}

// Converts plain samples to 16-bit stereo at 44.1 kHz and makes them the sound's data. All checks
// and reads come before the sound is touched, so a call that fails leaves the old sound in place.
void Sound_loadPCMFromByteArray(SoundObject* self, ByteArrayObject* bytes_, uint32_t samples_, String* format_,
                                bool stereo_, double sampleRate_, MethodEnv* env) {
  PlayerToplevel* top = topOf(env);
  // 1.
  if (!bytes_) failNull(env, "byteArray");
  if (!format_) failNull(env, "format");
  bool isFloat = format_->equalsCString("float");
  if (!isFloat && !format_->equalsCString("short")) top->throwPlayerError(ErrorId::ParameterWrongType);
  // Written as a negation so that a NaN rate is refused as well.
  if (!(sampleRate_ > 1) || sampleRate_ > 96000) top->throwPlayerError(ErrorId::ByteArgumentTooShort);
  // 2.
  uint64_t n = media::pcmResampledFrames(samples_, sampleRate_);
  int32_t version = contentVersionOf(env);
  // Once newer content has called, the stricter limit holds for all.
  static std::atomic<bool> newContentCalled{false};
  if (version >= 21) newContentCalled = true;
  // Limits are in bytes, 4 per converted frame. The stricter one equals 79380000 frames, or 30
  // minutes at 44.1 kHz.
  uint64_t limit = newContentCalled ? 317520000ull : 536870911ull;
  if (n * 4 >= limit) {
    // Newer content gets an error, older content a silent return with the sound unchanged.
    if (version >= 21) top->throwPlayerError(ErrorId::PcmSamplesTooMany);
    return;
  }
  // 3.
  ByteArrayCore& in = bytes_->core();
  // Counts two bytes per value for both formats. Float input that passes here but runs out is
  // caught by readFloat below. The check also ties the size of the vectors to the input really
  // present.
  uint64_t need = uint64_t(samples_) * 2 * (stereo_ ? 2 : 1);
  uint64_t available = in.length() > in.position() ? in.length() - in.position() : 0;
  if (samples_ == 0 || available < need) top->throwPlayerError(ErrorId::ByteArgumentTooShort);
  // 4. to 6.: the values are read first (a short input raises from the
  // ByteArray before anything changes).
  uint64_t values = uint64_t(samples_) * (stereo_ ? 2 : 1);
  std::vector<int16_t> frames;
  if (isFloat) {
    std::vector<float> f(values);
    for (float& v : f) v = float(in.readFloat());
    frames = media::resamplePcm(f.data(), samples_, stereo_, sampleRate_);
  } else {
    std::vector<int16_t> s(values);
    // The cast keeps the 16 bits and restores the sign: 65535 becomes -1.
    for (int16_t& v : s) v = int16_t(in.readUnsignedShort());
    frames = media::resamplePcm(s.data(), samples_, stereo_, sampleRate_);
  }
  self->waiting = 0;
  // Reports the size of the input by the two-byte count, not that of the converted data.
  self->bytesLoaded = uint32_t(std::min<uint64_t>(need, UINT32_MAX));
  self->bytesTotal = int32_t(std::min<uint64_t>(need, INT_MAX));
  std::vector<uint8_t> data(frames.size() * 2);
  if (!data.empty()) std::memcpy(data.data(), frames.data(), data.size());
  self->replaceData(std::move(data));
  media::SoundBlock& b = self->block();
  // Set after replaceData, which updates only pointer and length. The sample count is in converted
  // frames, not those passed in.
  b.format = format::kOutput44Stereo16;
  b.sampleCount = uint32_t(n);
  // 7.
  b.complete = 1;
}

// public function SoundChannel() { super(); }
void SoundChannel_ctor(SoundChannel self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
}

// Adds the start offset to the frames played: 22050 plus 44100 gives 1500 ms. The value is cached
// on reading, so a channel without a mixer channel answers with the last position that was asked
// for.
double SoundChannel_get_position(SoundChannelObject* self, MethodEnv*) {
  if (media::MixerChannel* ch = self->mixerChannel()) {
    self->positionCache = (double(ch->samplesPlayed) + double(ch->inPoint)) / 44.1;
  }
  return self->positionCache;
}

void SoundChannel_stop(SoundChannelObject* self, MethodEnv*) { self->stop(); }

ScriptObject* SoundChannel_get_soundTransform(SoundChannelObject* self, MethodEnv* env) {
  media::MixerChannel* ch = self->mixerChannel();
  // Copies the live value into this object, so it can still be read after the mixer channel is
  // gone.
  if (ch && ch->transform) self->transform = *ch->transform;
  return display::newSoundTransform(env, self->transform);
}

void SoundChannel_set_soundTransform(SoundChannelObject* self, ScriptObject* sndTransform_, MethodEnv* env) {
  if (!sndTransform_) failNull(env, "soundChannel");
  self->transform = display::soundTransformRecord(sndTransform_);
  // The record above is kept even when nothing is playing. A linked channel is changed under the
  // mixer's lock because mixing reads the transform; one that is not linked has no mixer to lock.
  if (media::MixerChannel* ch = self->mixerChannel()) {
    if (media::SoftwareMixer* m = ch->mixer) {
      std::lock_guard<std::recursive_mutex> g(m->ownerLock());
      ch->setTransform(self->transform);
    } else {
      ch->setTransform(self->transform);
    }
  }
}

double SoundChannel_get_leftPeak(SoundChannelObject* self, MethodEnv*) {
  media::MixerChannel* ch = self->mixerChannel();
  if (!ch) return 0;
  // Asks the mixer for peaks and returns what the channel holds now. Peaks are fixed-point with
  // 65536 as full scale, so 32768 reads as 0.5.
  ch->peaksRequested = 1;
  return ch->leftPeak / 65536.0;
}

double SoundChannel_get_rightPeak(SoundChannelObject* self, MethodEnv*) {
  media::MixerChannel* ch = self->mixerChannel();
  if (!ch) return 0;
  ch->peaksRequested = 1;
  return ch->rightPeak / 65536.0;
}

void SoundMixer_ctor(SoundMixer, MethodEnv*) {}

void SoundMixer_static_stopAll(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  // With no output yet there is nothing to stop, and none is created for it.
  if (IosAudioOutput* out = media::existingAudioOutput()) {
    out->stopAccessible(topOf(env)->callerSecurityContext(), player);
  }
}

// Writes 512 floats describing the sound now playing. Bad arguments raise errors first; without an
// output the call returns and leaves the array untouched.
void SoundMixer_static_computeSpectrum(ClassClosure*, ByteArrayObject* outputArray_, bool FFTMode_,
                                       int32_t stretchFactor_, MethodEnv* env) {
  PlayerToplevel* top = topOf(env);
  // 1.
  if (!outputArray_) failNull(env, "sound");
  if (stretchFactor_ < 0) {
    top->throwPlayerError(ErrorId::NegativeParameter,
                          {latin1(env, "stretchFactor"), valueToString(env->core(), intToValue(stretchFactor_))});
  }
  IosAudioOutput* out = media::existingAudioOutput();
  if (!out) return;  // 3.
  float values[512];
  {
    // One lock covers both the access check and the reading of the capture buffers, so the set of
    // channels cannot change between them. Script memory is written after the lock is released.
    std::lock_guard<std::recursive_mutex> g(out->ownerLock());
    // 2.
    SecurityContext* caller = top->callerSecurityContext();
    for (int i = 0; i < media::SoftwareMixer::kMaxChannels; ++i) {
      SecurityContext* c = out->captureContext(i);
      // A single channel whose audio the caller may not access refuses the whole call, because the
      // capture is a mix.
      if (c && caller && c != caller && !caller->canAccess(c)) {
        top->throwSandboxViolation("SoundMixer.computeSpectrum", caller, c);
      }
    }
    media::computeSpectrum(out->captureLeft(), out->captureRight(), FFTMode_, stretchFactor_, values);
  }
  // 3. to 7.
  ByteArrayCore& bytes = outputArray_->core();
  // 512 floats of 4 bytes. Older contents beyond that are cut off, and the final rewind lets
  // script read from the start.
  bytes.setLength(2048);
  bytes.setPosition(0);
  for (float v : values) bytes.writeFloat(v);
  bytes.setPosition(0);
}

int32_t SoundMixer_static_get_bufferTime(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player ? player->soundBufferTime() : 0;
}

void SoundMixer_static_set_bufferTime(ClassClosure*, int32_t bufferTime_, MethodEnv* env) {
  // Checked before the player is looked up, so a negative time raises an error even without one.
  if (bufferTime_ < 0) {
    topOf(env)->throwPlayerError(ErrorId::NegativeParameter,
                                 {latin1(env, "bufferTime"), valueToString(env->core(), intToValue(bufferTime_))});
  }
  Player* player = PlayerVmCore::playerOf(env);
  if (!player) return;
  checkStageOwner(env, player);
  player->setSoundBufferTime(bufferTime_);
}

ScriptObject* SoundMixer_static_get_soundTransform(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return display::newSoundTransform(env, player ? player->globalSoundTransform() : SoundTransformRecord{});
}

void SoundMixer_static_set_soundTransform(ClassClosure*, ScriptObject* sndTransform_, MethodEnv* env) {
  if (!sndTransform_) failNull(env, "sndTransform");
  Player* player = PlayerVmCore::playerOf(env);
  if (!player) return;
  checkStageOwner(env, player);
  // The script object is read before the lock is taken, which keeps the locked part to the
  // assignment.
  SoundTransformRecord record = display::soundTransformRecord(sndTransform_);
  // Mixes read the record through their channels: it changes under the lock.
  IosAudioOutput* out = media::existingAudioOutput();
  if (out) out->ownerLock().lock();
  player->setGlobalSoundTransform(record);
  if (out) out->ownerLock().unlock();
}

// False when there is no output, since no sound can then be out of the caller's reach.
bool SoundMixer_static_areSoundsInaccessible(ClassClosure*, MethodEnv* env) {
  IosAudioOutput* out = media::processAudioOutput();
  return out && out->anyInaccessible(topOf(env)->callerSecurityContext());
}

String* SoundMixer_static_get_audioPlaybackMode(ClassClosure*, MethodEnv* env) {
  IosAudioOutput* out = media::existingAudioOutput();
  // No output reads as mode 0, "media". A mode outside 0 to 2 gives null.
  switch (out ? out->playbackMode() : 0) {
    case 0:
      return latin1(env, "media");
    case 1:
      return latin1(env, "voice");
    case 2:
      return latin1(env, "ambient");
    default:
      return nullptr;
  }
}

void SoundMixer_static_set_audioPlaybackMode(ClassClosure*, String* value_, MethodEnv* env) {
  if (!value_) failNull(env, "audioPlaybackMode");
  int32_t mode;
  // "ambient" needs content version 23 or later; for older content it falls through to the same
  // error as an unknown word. The numbers must match those the getter maps back.
  if (value_->equalsCString("ambient") && contentVersionOf(env) > 22) {
    mode = 2;
  } else if (value_->equalsCString("media")) {
    mode = 0;
  } else if (value_->equalsCString("voice")) {
    mode = 1;
  } else {
    topOf(env)->throwPlayerError(ErrorId::InvalidParameter);
  }
  if (IosAudioOutput* out = media::processAudioOutput()) out->setPlaybackMode(mode);
}

bool SoundMixer_static_get_useSpeakerphoneForVoice(ClassClosure*, MethodEnv*) {
  // False while no output exists; the setter goes through processAudioOutput instead.
  IosAudioOutput* out = media::existingAudioOutput();
  return out && out->useSpeakerphoneForVoice();
}

void SoundMixer_static_set_useSpeakerphoneForVoice(ClassClosure*, bool value_, MethodEnv*) {
  if (IosAudioOutput* out = media::processAudioOutput()) out->setUseSpeakerphoneForVoice(value_);
}

// public function SoundLoaderContext(bufferTime:Number = 1000, checkPolicyFile:Boolean = false) {
//   this.bufferTime = bufferTime;
//   this.checkPolicyFile = checkPolicyFile;
// }
void SoundLoaderContext_ctor(SoundLoaderContext self, double bufferTime_, bool checkPolicyFile_, MethodEnv*) {
  self.bufferTime(bufferTime_);
  self.checkPolicyFile(checkPolicyFile_);
}

void ID3Info_ctor(ID3Info, MethodEnv*) {}

void SoundCodec_ctor(SoundCodec, MethodEnv*) {}

void AudioDecoder_ctor(AudioDecoder, MethodEnv*) {}

}  // namespace qz::abc_apilib
