// The AS1/AS2 Microphone over the shared microphone devices: the
// dispatcher of native class 2104, the class the legacy layer defines, the
// per-player manager of the legacy objects and their frame service.
#include "media/microphone/LegacyMicrophone.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "media/codecs/StreamAudioDecoder.h"
#include "media/microphone/MicrophoneClasses.h"
#include "media/microphone/MicrophoneFeed.h"
#include "media/microphone/MicrophoneSource.h"
#include "media/microphone/VoiceProcessing.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamCore.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyNatives.h"

namespace qz::media {

namespace lg = legacy;

namespace {

// The dispatcher takes every id up to kSetEncodeQuality as a setter, so that one must remain the
// highest of this group.
constexpr uint32_t kSetSilenceLevel = 0, kSetRate = 1, kSetGain = 2, kSetUseEchoSuppression = 3, kSetCodec = 4,
                   kSetFramesPerPacket = 5, kSetEncodeQuality = 6;
// Shares its number with the "index" property. The two do not clash in get(), because the
// constructor runs there before the new microphone is in the manager's list, so the dispatcher's
// lookup finds nothing and returns.
constexpr uint32_t kConstruct = 100;  // the constructor does nothing of its own
// A new property needs its name in kPropertyNames at the position id - 100, a case in property()
// and a higher kLastProperty.
constexpr uint32_t kFirstProperty = 100, kLastProperty = 111;
constexpr uint32_t kStaticGet = 200, kStaticNames = 201;
// Lies outside all ranges the dispatcher serves, so a script's write to a read-only property falls
// through without effect.
constexpr uint32_t kIgnoredSetter = 1000;
/// From this property on, only content above SWF 9 sees them.
constexpr uint32_t kFirstNewerProperty = 109;

// In id order from 100.
const char* const kPropertyNames[] = {"index", "activityLevel",      "name",  "silenceLevel",
                                      "silenceTimeout", "rate",      "gain",  "useEchoSuppression",
                                      "muted", "codec", "framesPerPacket", "encodeQuality"};

// A saved name wins over the enumerator's own default, and the first match counts if two devices
// share a name. A saved device that is no longer listed falls back to that default. The caller
// still checks the range of the result.
int32_t defaultIndex(Player& player, const MicrophoneEnumerator& e) {
  const std::string wanted = player.settingsStore().getString("defaultmicrophone");
  if (!wanted.empty())
    for (int32_t i = 0; i < e.count(); ++i)
      if (e.name(i) == wanted) return i;
  return e.defaultIndex();
}

void property(lg::LegacyNativeCall* call, MicrophoneDevice* d) {
  lg::LegacyRuntime& rt = *call->runtime;
  switch (call->index) {
    case 100: call->result = rt.number(d->index()); break;
    case 101: call->result = rt.number(d->activityLevelPercent()); break;
    case 102: call->result = rt.string(d->name()); break;
    case 103: call->result = rt.number(d->silenceLevel()); break;
    case 104: call->result = rt.number(d->silenceTimeout()); break;
    case 105: call->result = rt.number(d->rate()); break;
    case 106: call->result = rt.number(d->gain()); break;
    case 107: call->result = rt.number(d->useEchoSuppression() ? 1 : 0); break;
    case 108: call->result = lg::kLegacyFalse; break;  // no privacy mute here
    case 109: call->result = rt.string(d->codec()); break;
    case 110: call->result = rt.number(d->framesPerPacket()); break;
    case 111: call->result = rt.number(d->encodeQuality()); break;
    default: break;
  }
}

void method(lg::LegacyNativeCall* call, MicrophoneDevice* d) {
  lg::LegacyRuntime& rt = *call->runtime;
  // Object arguments count by their number values.
  const int32_t numbers = call->index == kSetSilenceLevel ? 2 : 1;
  // Echo suppression and codec are left out because they need the argument as passed: one is read
  // as a boolean, the other is accepted only if it is a string. The conversion happens in place,
  // so number() and integer() below see the converted values.
  if (call->index != kSetUseEchoSuppression && call->index != kSetCodec)
    for (int32_t i = 0; i < numbers && i < call->argc; ++i) rt.objectToNumberInPlace(&call->args[i]);
  auto number = [&](int32_t i) { return i < call->argc ? rt.toNumber(call->args[i]) : 0.0; };
  auto integer = [&](int32_t i) { return i < call->argc ? rt.toInt(call->args[i]) : 0; };
  switch (call->index) {
    case kSetSilenceLevel: {
      // An absent timeout is 2000 ms, a negative one 0.
      const bool hasTimeout = call->argc >= 2 && call->args[1] != lg::kLegacyUndefined;
      // -1 is the mark for "no timeout given", so a negative number from the script must be raised
      // to 0 first. A call with (10, -5) passes 0, a call with (10) passes -1.
      const int32_t timeout = hasTimeout ? std::max(0, integer(1)) : -1;
      d->setSilenceLevel(number(0), timeout);
      break;
    }
    case kSetRate: d->setRate(integer(0)); break;
    case kSetGain: d->setGain(number(0)); break;
    case kSetUseEchoSuppression:
      d->setUseEchoSuppression(call->argc > 0 && rt.toBoolean(call->args[0]), true);
      break;
    case kSetCodec:
      // String arguments only; an unknown name changes nothing (no script
      // object of the newer API hears the error here).
      if (call->argc > 0 && (lg::legacyValueKind(call->args[0]) == lg::LegacyTag::kString ||
                             lg::legacyValueKind(call->args[0]) == lg::LegacyTag::kName))
        (void)d->setCodec(rt.toText(call->args[0]));
      break;
    case kSetFramesPerPacket: d->setFramesPerPacket(integer(0)); break;
    case kSetEncodeQuality: d->setEncodeQuality(integer(0)); break;
    default: break;
  }
}

}  // namespace

// ---- LegacyMicrophone ------------------------------------------------------------

LegacyMicrophone::LegacyMicrophone(LegacyMicrophoneManager* manager, MicrophoneDevice* device, bool isDefault,
                                   uint32_t generation)
    : manager_(manager), device_(device), isDefault_(isDefault), generation_(generation) {
  // The device is given a plain pointer to this object; close() takes it back, and the destructor
  // calls close() for that reason.
  device_->addObject(this);
}

LegacyMicrophone::~LegacyMicrophone() {
  close();
  // A script may still hold the legacy object after this. Clearing the native data keeps it from
  // pointing to freed memory. object_ is empty until bindObject has run.
  if (lg::LegacyObject* o = object_.get()) o->setNativeData(nullptr);
  object_.reset(nullptr);
}

// Sets the two marks that lookup() compares, the kind and the native data, and holds a reference
// to the legacy object.
void LegacyMicrophone::bindObject(lg::LegacyObject* object) {
  object_.reset(object);
  object->setNativeData(this);
  object->setKind(kLegacyMicrophoneKind);
}

void LegacyMicrophone::close() {
  if (closed_) return;
  // Set before the rest, so that a detachStream or stopLoopback arriving during the teardown no
  // longer updates the device, and a second close() returns at once.
  closed_ = true;
  loopbacks_.clear();
  loopbackCount_ = 0;
  device_->removeObject(this);
  detachAllStreams();
  std::lock_guard<std::mutex> g(pendingLock_);
  pending_.clear();
}

void LegacyMicrophone::attachStream(NetStreamCore& stream) {
  if (closed_) return;
  for (const Stream& s : streams_)
    if (s.core == &stream) return;
  streams_.push_back({&stream, 0, false});
  // The atomic count mirrors the vector's size because deliver and consumerCount may run on the
  // device's thread, which must not touch the vector. It is stored before updateConsumer, so a
  // count taken from there includes the new stream.
  streamCount_ = int32_t(streams_.size());
  device_->updateConsumer(0);
}

void LegacyMicrophone::detachStream(NetStreamCore& stream) {
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].core != &stream) continue;
    streams_.erase(streams_.begin() + long(i));
    streamCount_ = int32_t(streams_.size());
    if (!closed_) device_->updateConsumer(0);
    return;
  }
}

void LegacyMicrophone::detachAllStreams() {
  std::vector<Stream> streams;
  // The list is moved to a local first: a detachStream call that comes back from a stream then
  // finds nothing to erase and cannot disturb the loop below. A stream that has since taken
  // another audio source is left alone.
  streams.swap(streams_);
  streamCount_ = 0;
  // Each stream forgets this microphone (the object is deleted at the next
  // service) and sends the empty audio message that ends its sound.
  for (const Stream& s : streams)
    if (s.core->audioSource == this) s.core->attachAudioSource(nullptr);
}

void LegacyMicrophone::deliver(const RtmpMessage& message) {
  // With nobody listening the packet is dropped, so the queue does not grow. Otherwise it is
  // cloned, because the queue needs a copy of its own that lasts until the player thread's next
  // service.
  if (streamCount_.load() == 0 && loopbackCount_.load() == 0) return;
  std::lock_guard<std::mutex> g(pendingLock_);
  pending_.push_back(message.clone());
}

void LegacyMicrophone::startLoopback(const void* movie) {
  // One playback per movie: a second start for the same key is ignored. If no decoder can be made,
  // nothing is added and the device is not told.
  if (closed_ || loopsBackTo(movie)) return;
  std::unique_ptr<StreamAudioDecoder> decoder = StreamAudioDecoder::create(&manager_->player(), movie);
  if (!decoder) return;
  loopbacks_.push_back({movie, std::move(decoder)});
  loopbackCount_ = int32_t(loopbacks_.size());
  device_->updateConsumer(0);
}

void LegacyMicrophone::stopLoopback(const void* movie) {
  for (size_t i = 0; i < loopbacks_.size(); ++i) {
    if (loopbacks_[i].movie != movie) continue;
    loopbacks_.erase(loopbacks_.begin() + long(i));
    loopbackCount_ = int32_t(loopbacks_.size());
    if (!closed_) device_->updateConsumer(0);
    return;
  }
}

bool LegacyMicrophone::loopsBackTo(const void* movie) const {
  for (const Loopback& l : loopbacks_)
    if (l.movie == movie) return true;
  return false;
}

void LegacyMicrophone::serviceFrame() {
  if (closed_) return;
  // Comes before the queue is emptied, so packets delivered during this call still go out in the
  // same frame.
  device_->service();
  std::vector<std::unique_ptr<RtmpMessage>> ready;
  {
    std::lock_guard<std::mutex> g(pendingLock_);
    // Only the swap is done under the lock. Decoding and sending then work on the local list
    // without holding up deliver.
    ready.swap(pending_);
  }
  feedMicrophonePackets(ready, loopbacks_, transform_, streams_);
  // The flag is cleared before silent() is read. Several changes between two frames give one call
  // with the latest state, and a change that arrives later sets the flag again for the next frame.
  if (!activityChanged_.exchange(false)) return;
  lg::LegacyObject* o = object_.get();
  if (!o) return;
  lg::LegacyRuntime& rt = o->runtime();
  lg::LegacyObjectRef self(o);  // the handler may drop every other reference
  lg::LegacyRuntime::ContextScope scope(rt, o->securityContext());
  // The handler gets true when there is sound and false when it has fallen silent.
  const lg::LegacyValue arg = lg::legacyBooleanWord(!device_->silent());
  (void)rt.callMethod(rt.fromObject(o), "onActivity", &arg, 1);
}

// ---- LegacyMicrophoneManager -----------------------------------------------------

LegacyMicrophoneManager* LegacyMicrophoneManager::of(Player& player, bool create) {
  if (auto* m = dynamic_cast<LegacyMicrophoneManager*>(player.tickService(TickService::LegacyMicrophones))) return m;
  // Without create the answer is null while no manager exists, so a setter or property read does
  // not bring one into being.
  if (!create) return nullptr;
  auto* m = new LegacyMicrophoneManager(player);
  player.setTickService(TickService::LegacyMicrophones, m);
  return m;
}

LegacyMicrophoneManager::LegacyMicrophoneManager(Player& player) : PlayerAsyncObject(&player), player_(player) {
  setIdle(true);
}

LegacyMicrophoneManager::~LegacyMicrophoneManager() { onCancel(); }

void LegacyMicrophoneManager::onCancel() {
  // The slot is emptied first, so of() no longer finds this manager while its objects are being
  // destroyed. The test leaves a slot alone that already holds another service. The destructor may
  // run all this a second time without effect.
  if (player_.tickService(TickService::LegacyMicrophones) == this)
    player_.setTickService(TickService::LegacyMicrophones, nullptr);
  objects_.clear();
}

lg::LegacyObject* LegacyMicrophoneManager::get(lg::LegacyRuntime& rt, int32_t index) {
  MicrophoneEnumerator* e = microphoneEnumerator();
  if (!e) return nullptr;
  // Remembered before the index is replaced, because the default microphone and the same device
  // asked for by number are separate objects. If the default is 0, a request for -1 and one for 0
  // give two objects over the device of index 0.
  const bool isDefault = index == -1;
  if (isDefault) index = defaultIndex(player_, *e);
  // 2. An open object of the index and kind of request, if the caller may use it.
  for (const std::unique_ptr<LegacyMicrophone>& m : objects_)
    if (!m->closed() && m->isDefault() == isDefault && m->device()->index() == index && m->object() &&
        rt.fromObject(m->object()) != lg::kLegacyUndefined)
      return m->object();
  // 3.
  if (index < 0 || index >= e->count()) return nullptr;
  // 4. The device with the player's settings, and a new object over it.
  PlayerSettingsStore& settings = player_.settingsStore();
  MicrophoneDevice* device = microphoneDevice(index, settings.getInt("gain"), settings.getBool("echosuppression"));
  if (!device || !rt.global()) return nullptr;
  installLegacyMicrophoneClass(rt);
  // The voice generation is stored with the object; serviceTick closes it once the current
  // generation differs.
  auto made = std::make_unique<LegacyMicrophone>(this, device, isDefault, voiceGeneration());
  // Holds the object while the class is linked and the constructor runs.
  lg::LegacyObjectRef object(rt.newObject());
  made->bindObject(object.get());
  lg::LegacyValue cls = lg::kLegacyUndefined;
  // If the global holds no object under this name, the microphone goes on without class link and
  // constructor call.
  if (rt.getMemberByCString(rt.global(), "Microphone", &cls) && lg::legacyObjectOf(cls)) {
    rt.linkToGlobalClass(object.get(), "Microphone");
    (void)rt.callFunction(cls, rt.fromObject(object.get()), nullptr, 0, false);
  }
  object->setKind(kLegacyMicrophoneKind);
  // The properties, once per prototype; the newest three only above SWF 9.
  if (lg::LegacyObject* proto = object->getPrototype();
      proto && !(proto->flags() & lg::LegacyObject::kNativeAccessorsInstalled)) {
    // Outside an action context there is no executing version to compare, and all twelve
    // properties are installed.
    const bool newer = !rt.version().inActionContext || rt.version().executingVersion > 9;
    lg::LegacyRuntime::ContextScope scope(rt, proto->owningContext());
    for (uint32_t i = 0; i < sizeof kPropertyNames / sizeof *kPropertyNames; ++i) {
      // Breaking off is enough because the ids ascend and the newer ones come last. At version 9
      // the loop stops at id 109, after nine names.
      if (kFirstProperty + i >= kFirstNewerProperty && !newer) break;
      proto->addNativeProperty(kPropertyNames[i], &microphoneLegacyDispatch, kFirstProperty + i, kIgnoredSetter,
                               lg::LegacyAttribute::kDontEnum);
    }
    proto->addFlags(lg::LegacyObject::kNativeAccessorsInstalled);
  }
  objects_.insert(objects_.begin(), std::move(made));
  // The pointer stays valid after the local reference goes, because the microphone now in objects_
  // holds its own.
  return object.get();
}

std::vector<std::string> LegacyMicrophoneManager::names() const {
  std::vector<std::string> out;
  if (MicrophoneEnumerator* e = microphoneEnumerator())
    for (int32_t i = 0; i < e->count(); ++i) out.push_back(e->name(i));
  return out;
}

LegacyMicrophone* LegacyMicrophoneManager::lookup(lg::LegacyValue value) const {
  lg::LegacyObject* o = lg::legacyObjectOf(value);
  // The kind only rules out other objects quickly. The walk through the list proves that the
  // microphone belongs to this manager and still exists, without using the native data as a
  // pointer. Closed ones are found too until they are erased, so callers test closed() themselves.
  if (!o || o->kind() != kLegacyMicrophoneKind) return nullptr;
  for (const std::unique_ptr<LegacyMicrophone>& m : objects_)
    if (m->object() == o && o->nativeData() == m.get()) return m.get();
  return nullptr;
}

LegacyMicrophone* LegacyMicrophoneManager::loopingBackTo(const void* movie) const {
  // A closed microphone cannot match, since close() empties its playbacks and startLoopback
  // refuses to add new ones.
  for (const std::unique_ptr<LegacyMicrophone>& m : objects_)
    if (m->loopsBackTo(movie)) return m.get();
  return nullptr;
}

void LegacyMicrophoneManager::closeAll() {
  // Closes without erasing; the objects are deleted at the end of the next serviceTick.
  for (const std::unique_ptr<LegacyMicrophone>& m : objects_) m->close();
}

void LegacyMicrophoneManager::serviceTick(Player&) {
  // A switch of the voice mode closes what captured in the other one.
  const uint32_t generation = voiceGeneration();
  for (const std::unique_ptr<LegacyMicrophone>& m : objects_)
    if (m->voiceGeneration() != generation) m->close();
  // Indexes: a handler may ask for another microphone meanwhile.
  for (size_t i = 0; i < objects_.size(); ++i) objects_[i]->serviceFrame();
  // Erasing waits until all objects have been serviced, so one closed by its own "onActivity"
  // handler is not destroyed while its serviceFrame is still running. Going backwards keeps the
  // indexes still to be visited valid.
  for (size_t i = objects_.size(); i-- > 0;)
    if (objects_[i]->closed()) objects_.erase(objects_.begin() + long(i));
}

// ---- The dispatcher --------------------------------------------------------------

void microphoneLegacyDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (!player) return;
  // The two statics are answered first because their `this` is not a microphone and would fail the
  // lookup below.
  if (call->index == kStaticGet) {
    // A missing or undefined index is the default microphone.
    int32_t index = -1;
    if (call->argc > 0 && call->args[0] != lg::kLegacyUndefined) {
      rt.objectToNumberInPlace(&call->args[0]);
      // A script that passes -1 itself also gets the default microphone, as get() gives that value
      // this meaning.
      index = rt.toInt(call->args[0]);
    }
    lg::LegacyObject* object = LegacyMicrophoneManager::of(*player, true)->get(rt, index);
    call->result = object ? rt.fromObject(object) : lg::kLegacyNull;
    return;
  }
  if (call->index == kStaticNames) {
    lg::LegacyObject* names = rt.newArray();
    call->result = rt.fromObject(names);
    for (const std::string& name : LegacyMicrophoneManager::of(*player, true)->names())
      names->appendElement(rt.string(name));
    return;
  }
  // The rest acts only on an open microphone of this player's manager.
  LegacyMicrophoneManager* manager = LegacyMicrophoneManager::of(*player, false);
  LegacyMicrophone* mic = manager ? manager->lookup(call->thisValue) : nullptr;
  // Calls on other or closed objects end here with the result untouched.
  if (!mic || mic->closed()) return;
  if (call->index >= kFirstProperty && call->index <= kLastProperty) {
    property(call, mic->device());
  } else if (call->index <= kSetEncodeQuality) {
    method(call, mic->device());
  }
}

void ensureLegacyMicrophoneNatives() {
  static std::once_flag once;
  // The dispatcher table is shared by the process, while this may be reached from several
  // runtimes.
  std::call_once(once,
                 [] { lg::registerLegacyNativeDispatcher(kLegacyMicrophoneClassId, &microphoneLegacyDispatch); });
}

void installLegacyMicrophoneClass(lg::LegacyRuntime& rt) {
  // Registered before the class is built, so that its functions have a dispatcher as soon as they
  // can be called.
  ensureLegacyMicrophoneNatives();
  lg::LegacyValue cls = lg::kLegacyUndefined;
  lg::LegacyObject* proto = lg::makeLegacyNativeClass(
      rt, "Microphone", kLegacyMicrophoneClassId, kConstruct,
      {{"setSilenceLevel", kSetSilenceLevel}, {"setRate", kSetRate}, {"setGain", kSetGain},
       {"setUseEchoSuppression", kSetUseEchoSuppression}, {"setCodec", kSetCodec},
       {"setFramesPerPacket", kSetFramesPerPacket}, {"setEncodeQuality", kSetEncodeQuality}},
      &cls);
  lg::LegacyObject* c = lg::legacyObjectOf(cls);
  if (!proto || !c) return;
  lg::LegacyValue get = lg::kLegacyUndefined;
  // "get" is an ordinary function member, while "names" is an accessor, so the list of devices is
  // made afresh at each read.
  lg::makeLegacyNativeFunction(rt, kLegacyMicrophoneClassId, kStaticGet, false, &get);
  c->setMemberByCString("get", get, lg::LegacyAttribute::kDontEnum);
  c->addNativeProperty("names", &microphoneLegacyDispatch, kStaticNames, kIgnoredSetter,
                       lg::LegacyAttribute::kDontEnum);
  // Published last, when the class already has its statics.
  rt.global()->setMemberByCString("Microphone", cls, lg::LegacyAttribute::kDontEnum);
}

}  // namespace qz::media
