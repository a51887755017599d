// pryle.media:Microphone: the statics that find microphones (the platform
// player's microphone provider), the settings forwarded to the shared
// device behind the microphone permission, and the per-frame "activity"
// and "sampleData" events of each player's latest objects.
#include "media/microphone/MicrophoneClasses.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "apilib/Microphone.h"
#include "apilib/MicrophoneEnhancedOptions.h"
#include "apilib_block.h"
#include "display/api/SoundTransformValues.h"
#include "media/codecs/StreamAudioDecoder.h"
#include "media/microphone/MicrophoneFeed.h"
#include "media/microphone/VoiceProcessing.h"
#include "media/video/netstream/NetStreamCore.h"
#include "memory/base/PlayerAsync.h"
#include "memory/gc/GC.h"
#include "memory/gc/Rooted.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerSettingsStore.h"
#include "player/PlayerVmCore.h"
#include "player/platform/MicrophoneProvider.h"
#include "player/platform/PermissionManagerMaker.h"
#include "player/platform/PlatformFactory.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "vm/core/CallFrame.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::media {
namespace {

// One key for the three platform calls made here: the status query, the permission request and the
// making of the PermissionManager, so all of them speak of the same permission.
constexpr int32_t kMicrophonePermission = 2;
constexpr int32_t kPermissionRequired = 3800;
// Platform statuses that statusOf turns into text. A value outside these three reads as "denied".
constexpr int32_t kGranted = 562, kUnknown = 561, kOnlyWhenInUse = 563;
/// Device indices a player keeps objects for.
constexpr int32_t kSlots = 32;

// Guards devices(). microphoneDevice holds it across the whole find-or-make, so two callers asking
// for one index cannot both create its device.
std::mutex gDevicesLock;

// The objects not yet destroyed: the player's end may come after the
// collector finalised some of those its service still names.
std::mutex gLiveLock;
// Callers hold gLiveLock. The set is allocated once and not freed, so objects destroyed late in
// the process's exit can still erase themselves.
std::set<const MicrophoneObject*>& liveObjects() {
  static auto* s = new std::set<const MicrophoneObject*>();
  return *s;
}
// Compares the address without following it, so a pointer to an object already destroyed may be
// asked about.
bool isLive(const MicrophoneObject* o) {
  std::lock_guard<std::mutex> g(gLiveLock);
  return liveObjects().count(o) != 0;
}
// One index's device together with the enumerator it was made from; microphoneDevice compares that
// pointer with the current enumerator to notice that the list was replaced.
struct DeviceEntry {
  std::unique_ptr<MicrophoneDevice> device;
  const MicrophoneEnumerator* from = nullptr;  ///< The list the device was made from.
};
// Callers hold gDevicesLock. The entry owns its device through a pointer and the map is not freed,
// so a device pointer handed out stays good after the lock is released, until that entry's device
// is reset.
std::map<int32_t, DeviceEntry>& devices() {
  static auto* d = new std::map<int32_t, DeviceEntry>();
  return *d;
}

String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  return core ? core->player() : nullptr;
}

/// The microphone permission's status text: the platform's in the root
/// player, "denied" elsewhere.
String* statusOf(MethodEnv* env) {
  Player* player = playerOf(env);
  // Without a root player the switch gets 0, which matches no case, so the answer is "denied" and
  // the platform is not asked.
  switch (player && player->isRootPlayer() ? player->platform().permissionStatus(kMicrophonePermission) : 0) {
    case kUnknown: return str(env, "unknown");
    case kGranted: return str(env, "granted");
    case kOnlyWhenInUse: return str(env, "onlyWhenInUse");
    default: return str(env, "denied");
  }
}

// Run first by the accessors that need the permission. The throw leaves the accessor, so its
// device is neither read nor changed. "onlyWhenInUse" does not pass: the text must be exactly
// "granted".
void requireGranted(MethodEnv* env) {
  // Comparing pointers is enough because both strings are interned by the same core, which gives
  // one String per text.
  if (statusOf(env) == str(env, "granted")) return;
  String* args[1] = {str(env, "Microphone")};
  PlayerVmCore::of(env->core())->throwPlayerError(
      playerTop(env)->apiClasses()->get(uint32_t(abc_apilib::kClass_PermissionError)), kPermissionRequired, args, 1);
}

/// A player's microphone service: its latest object per device index and
/// its PermissionManager, rooted, and the objects it closed since the last
/// frame, which then hear "Microphone.Unavailable". Made on the first
/// lookup; the player's end closes the objects.
class MicrophoneService final : public PlayerTickService, public PlayerAsyncObject {
 public:
  MicrophoneService(Player* player, MethodEnv* env)
      : PlayerAsyncObject(player), player_(player), env_(env), generation_(voiceGeneration()) {
    // Stack-like: the zero-count reaps free a counted object only a plain
    // root holds, and a script may keep no reference of its own.
    root_ = std::make_unique<CollectorRoot>(player->gc(), &held_, sizeof(held_), CollectorRoot::kStackLike);
    // Registration is what lets the next of() find this service instead of making a second one for
    // the player.
    player->setTickService(TickService::Microphone, this);
  }

  // Null when the core has no player, so callers test the result before using it.
  static MicrophoneService* of(MethodEnv* env) {
    Player* player = playerOf(env);
    if (!player) return nullptr;
    if (PlayerTickService* s = player->tickService(TickService::Microphone)) return static_cast<MicrophoneService*>(s);
    return new MicrophoneService(player, env);
  }

  /// `object` becomes the index's object; the one before is closed.
  void keep(int32_t index, MicrophoneObject* object) {
    // Indices 0 to 31 have a slot. An object for index 32 is not kept, so this service neither
    // roots it nor runs its frame events.
    if (index < 0 || index >= kSlots) return;
    // Keeping the same object again must not close it. The old object enters closed_ before its
    // slot is overwritten, so it stays rooted throughout the exchange.
    if (held_.slots[index] && held_.slots[index] != object) retire(held_.slots[index]);
    held_.slots[index] = object;
  }

  /// A switch of the voice mode closes every object made before it.
  void closeOlderThanVoiceMode() {
    // The generation is compared, not passed in, so a service also learns of a switch that another
    // player's lookup made: its next tick finds the number changed.
    const uint32_t now = voiceGeneration();
    if (now == generation_) return;
    generation_ = now;
    for (MicrophoneObject*& o : held_.slots) {
      // bind stamped each object with the generation of its time. If the number goes from 3 to 4,
      // a slot's object stamped 3 is retired and one stamped 4 stays.
      if (o && o->voiceGeneration() != now) {
        retire(o);
        // `o` refers to the slot itself, so this empties the slot and the frame loop passes it by.
        o = nullptr;
      }
    }
  }

  /// The movie's loopback leaves every other object of this player.
  void stopLoopbacksOf(const void* movie, MicrophoneObject* except) {
    // Looks through this player's slots, so a loopback held by another player's object is left
    // alone. `except` is the object about to play for the movie.
    for (MicrophoneObject* o : held_.slots)
      if (o && o != except && o->loopsBackTo(movie)) o->stopLoopback(movie);
  }

  ScriptObject* permissionManager() const { return held_.permissionManager; }
  void setPermissionManager(ScriptObject* manager) { held_.permissionManager = manager; }

  // The voice mode is checked before closed_ is taken, so objects closed by a switch hear of it in
  // this same frame. Taking the list into a local lets a handler close further objects: they go
  // into the emptied closed_ and are told at the next tick.
  void serviceTick(Player&) override {
    closeOlderThanVoiceMode();
    // The closed objects' "status" first: their capture ended before the
    // newer objects' events of this frame.
    RootedList<MicrophoneObject*> closed(std::move(closed_));
    // Content of version 11 or lower gets no "Microphone.Unavailable": its closed objects are
    // dropped from the list without an event.
    const bool tell = player_ && player_->effectiveSwfVersion() > 11;
    for (MicrophoneObject* o : closed) {
      if (!tell) break;
      // Each object has its own guard, so an exception in one handler is reported as uncaught and
      // the remaining objects still get their events.
      guardScript(
          o->core(), kTryFrameNative,
          [&] {
            o->dispatchStatusEvent(str(env_, "status"), false, false, str(env_, "Microphone.Unavailable"),
                                   str(env_, "status"));
          },
          [&](ThrownValue* thrown) {
            playerTop(env_)->playerCore()->handleUncaughtExceptionInContext(thrown, o, env_->toplevel());
          });
    }
    // The slots are read as the loop reaches them. A handler may look up a microphone and so
    // replace an object here; the array has a fixed size, so the loop stays valid and a later slot
    // filled meanwhile is serviced in this same pass.
    for (MicrophoneObject* o : held_.slots) {
      if (!o) continue;
      guardScript(
          o->core(), kTryFrameNative, [&] { o->serviceFrame(); },
          [&](ThrownValue* thrown) {
            playerTop(env_)->playerCore()->handleUncaughtExceptionInContext(thrown, o, env_->toplevel());
          });
    }
  }

 protected:
  // Closes directly instead of through retire, since no later tick of this service would deliver
  // the status event.
  void onCancel() override {
    for (MicrophoneObject*& o : held_.slots) {
      // The liveness test comes before the call because a slot may name an object the collector
      // has already finalised; such a slot is just cleared.
      if (o && isLive(o)) o->close();
      o = nullptr;
    }
    held_.permissionManager = nullptr;
    closed_.clear();
    // Clears the registration only while it still names this service, so one set by another
    // service is not undone.
    if (player_ && player_->tickService(TickService::Microphone) == this)
      player_->setTickService(TickService::Microphone, nullptr);
    player_ = nullptr;
    // Released last, once the slots and the manager it covers are cleared.
    root_.reset();
  }

 private:
  // Capture ends now, the script hears of it at the next tick. Until then closed_ keeps the object
  // alive, even when the script holds no reference.
  void retire(MicrophoneObject* o) {
    o->close();
    closed_.push_back(o);
  }

  Player* player_;
  MethodEnv* env_;  ///< Of the first lookup; the Microphone class keeps it.
  // The voice generation this service last acted on.
  uint32_t generation_;
  struct Held {
    MicrophoneObject* slots[kSlots] = {};
    ScriptObject* permissionManager = nullptr;
  } held_;  ///< Marked and pinned through root_.
  // Declared after held_ so that it is destroyed first: members go in reverse order, and the root
  // must not outlive the memory it scans.
  std::unique_ptr<CollectorRoot> root_;
  RootedList<MicrophoneObject*> closed_;
};

/// The index -1 stands for: the microphone the player setting
/// "defaultmicrophone" names, else the enumerator's default.
int32_t defaultIndex(Player* player, const MicrophoneEnumerator& e) {
  // An exact match on the name is needed, and the first one wins: with the names "A", "B", "B",
  // the setting "B" gives 1. An empty setting or a name no longer listed falls through to the
  // enumerator's default.
  const std::string wanted = player ? player->settingsStore().getString("defaultmicrophone") : std::string();
  if (!wanted.empty())
    for (int32_t i = 0; i < e.count(); ++i)
      if (e.name(i) == wanted) return i;
  return e.defaultIndex();
}

/// Lookup of the microphone provider: the device of the index (the default
/// one for -1), a new object bound to it, kept as the player's latest.
MicrophoneObject* lookup(MethodEnv* env, int32_t index, bool enhanced) {
  // No permission is checked here: a script gets its object first and meets the check in the
  // accessors. Null comes back for a refused enhanced request, a missing enumerator or an index
  // that has no device.
  Player* player = playerOf(env);
  // An application of descriptor version 20 or below has no enhanced microphone.
  PlayerVmCore* vm = PlayerVmCore::of(env->core());
  // Tested before the voice mode is set, so a refused request does not switch the mode and close
  // the objects in use. Version 20 is refused, 21 passes.
  if (enhanced && vm && vm->apiVersion() <= 20) return nullptr;
  MicrophoneService* service = MicrophoneService::of(env);
  // A switch of the voice mode closes what captured in the other one.
  if (setVoiceMode(enhanced) && service) service->closeOlderThanVoiceMode();
  MicrophoneEnumerator* e = microphoneEnumerator();
  if (!e) return nullptr;
  // Just -1 stands for the default. Other negative indices go on unchanged and microphoneDevice
  // answers null for them.
  if (index == -1) index = defaultIndex(player, *e);
  // These values serve a lookup without a player; otherwise the player's settings replace both.
  double gain = 50;
  bool echo = false;
  if (player) {
    gain = player->settingsStore().getInt("gain");
    echo = player->settingsStore().getBool("echosuppression");
  }
  MicrophoneDevice* device = microphoneDevice(index, gain, echo);
  // Left before the script object is made, so a bad index does not close the object the player
  // already has.
  if (!device) return nullptr;
  AotBody cx(env);
  auto* object = static_cast<MicrophoneObject*>(static_cast<ScriptObject*>(abc_apilib::as::Microphone::make(cx)));
  // The new object joins the device before keep closes the one it replaces, so the device is not
  // left without an object in between.
  object->bind(device);
  if (service) service->keep(index, object);
  return object;
}

// The array's positions are the indices getMicrophone takes. Without an enumerator the array is
// empty, not null.
ArrayObject* microphoneNames(MethodEnv* env) {
  AotBody cx(env);
  auto* names = static_cast<ArrayObject*>(valueObject(cx.newArray()));
  if (MicrophoneEnumerator* e = microphoneEnumerator())
    for (int32_t i = 0; i < e->count(); ++i) {
      ScriptValue name = stringToValue(env->core()->newStringFromCString(e->name(i).c_str()));
      names->push(&name, 1);
    }
  return names;
}

/// The platform player's provider over the process's microphone list.
class PlayerMicrophoneProvider final : public MicrophoneProvider {
 public:
  ScriptObject* getMicrophone(MethodEnv* env, int32_t index) override { return lookup(env, index, false); }
  ArrayObject* names(MethodEnv* env) override { return microphoneNames(env); }
  ScriptObject* getEnhancedMicrophone(MethodEnv* env, int32_t index) override { return lookup(env, index, true); }
  String* permissionStatus(MethodEnv* env) override { return statusOf(env); }
};

// A function-local static, so the provider is built by the first call, even when that call comes
// from another static's initialiser as it does below.
MicrophoneProvider& playerMicrophoneProvider() {
  static PlayerMicrophoneProvider provider;
  return provider;
}
// The comma expression installs the provider during static initialisation; the variable exists to
// run it and its value means nothing.
[[maybe_unused]] const bool kProviderInstalled = (setDefaultMicrophoneProvider(&playerMicrophoneProvider()), true);

/// The provider the calling toplevel's platform factory gives (null: none).
MicrophoneProvider* providerOf(MethodEnv* env) {
  // A toplevel that is not a player's has no platform factory to ask and uses the default
  // provider. A player's factory decides alone: its null is passed on and not replaced by the
  // default.
  auto* top = dynamic_cast<PlayerToplevel*>(env->toplevel());
  return top ? top->platformFactory().microphoneProvider() : defaultMicrophoneProvider();
}

}  // namespace

MicrophoneDevice* microphoneDevice(int32_t index, double gainSetting, bool echoSetting) {
  MicrophoneEnumerator* e = microphoneEnumerator();
  // -1 has no meaning at this level; lookup turns it into a real index beforehand.
  if (!e || index < 0 || index >= e->count()) return nullptr;
  std::lock_guard<std::mutex> g(gDevicesLock);
  DeviceEntry& d = devices()[index];
  // Another list of microphones (the host's was replaced): a device no
  // object uses any more is made again for the new one.
  if (d.device && d.from != e && d.device->objectCount() == 0) d.device.reset();
  // The two settings count only when the device is made. If it was made with gain 50 and a later
  // lookup passes 80, the existing device is returned with its gain untouched.
  if (!d.device) {
    d.device = std::make_unique<MicrophoneDevice>(index, e->name(index), gainSetting, echoSetting);
    d.from = e;
  }
  return d.device.get();
}

MicrophoneObject::MicrophoneObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {
  std::lock_guard<std::mutex> g(gLiveLock);
  liveObjects().insert(this);
}

MicrophoneObject::~MicrophoneObject() {
  // Leaves the device and the streams while the object is still whole, so neither keeps a pointer
  // to freed memory. It also runs before gLiveLock is taken, so their code is not called under
  // that lock.
  close();
  std::lock_guard<std::mutex> g(gLiveLock);
  liveObjects().erase(this);
}

void MicrophoneObject::bind(MicrophoneDevice* device) {
  // The first binding is final: a later call is ignored, and a closed object cannot come back to
  // life.
  if (device_ || closed_) return;
  voiceGeneration_ = voiceGeneration();
  device_ = device;
  device_->addObject(this);
  // A "sampleData" listener added before the binding had no device to tell, so the listeners are
  // looked at again here.
  updateListening();
}

// May be called repeatedly, since the service and the destructor can both reach it. closed_ is set
// first so that a detachStream called during the teardown does not ask the device for an update.
void MicrophoneObject::close() {
  if (closed_) return;
  closed_ = true;
  listening_ = false;
  loopbacks_.clear();
  loopbackCount_ = 0;
  // device_ keeps its value, so code must test closed_, not device_, to learn whether the object
  // still takes part in the capture. Accessors go on reaching the shared device after the close.
  if (device_) device_->removeObject(this);
  detachAllStreams();
}

void MicrophoneObject::deliver(const RtmpMessage& message) {
  // Tests the atomic counts and not the vectors, which the player thread may be changing. With no
  // stream and no loopback the message would have no taker, so it is not stored.
  if (streamCount_.load() == 0 && loopbackCount_.load() == 0) return;
  std::lock_guard<std::mutex> g(pendingLock_);
  // The message belongs to the caller, and the copy has to last until the next frame takes it.
  pending_.push_back(message.clone());
}

// Ignored on a closed or unbound object. A stream already in the list is not added again, as it
// would then be fed each packet twice.
void MicrophoneObject::attachStream(NetStreamCore& stream) {
  if (closed_ || !device_) return;
  for (const Stream& s : streams_)
    if (s.core == &stream) return;
  streams_.push_back({&stream, 0, false});
  // The count is stored before updateConsumer because consumerCount, the device's view of this
  // object, reads it.
  streamCount_ = int32_t(streams_.size());
  device_->updateConsumer(0);
}

void MicrophoneObject::detachStream(NetStreamCore& stream) {
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].core != &stream) continue;
    streams_.erase(streams_.begin() + long(i));
    streamCount_ = int32_t(streams_.size());
    if (device_ && !closed_) device_->updateConsumer(0);
    // attachStream keeps a stream to one entry, so the search ends here, and the shifted positions
    // are not used further.
    return;
  }
}

void MicrophoneObject::detachAllStreams() {
  std::vector<Stream> streams;
  // The list is emptied before the streams are told. If a stream answers by calling detachStream,
  // it finds nothing to erase and the loop over the local copy is undisturbed.
  streams.swap(streams_);
  streamCount_ = 0;
  // Each stream forgets this microphone; it tells the far side the sound stops.
  for (const Stream& s : streams)
    if (s.core->audioSource == this) s.core->attachAudioSource(nullptr);
  std::lock_guard<std::mutex> g(pendingLock_);
  // Packets captured but not yet handed on are dropped with their streams.
  pending_.clear();
}

void MicrophoneObject::sendToStreams() {
  std::vector<std::unique_ptr<RtmpMessage>> ready;
  {
    std::lock_guard<std::mutex> g(pendingLock_);
    // The swap keeps the lock short: deliver can go on storing packets while these are fed. Those
    // arriving meanwhile wait for the next frame.
    ready.swap(pending_);
  }
  feedMicrophonePackets(ready, loopbacks_, transform_, streams_);
}

void MicrophoneObject::startLoopback(Player* player, const void* movie) {
  // One decoder per movie, so a repeated start changes nothing. A null movie is a valid key and is
  // held to the same rule.
  if (closed_ || !device_ || loopsBackTo(movie)) return;
  std::unique_ptr<StreamAudioDecoder> decoder = StreamAudioDecoder::create(player, movie);
  if (!decoder) return;
  loopbacks_.push_back({movie, std::move(decoder)});
  loopbackCount_ = int32_t(loopbacks_.size());
  device_->updateConsumer(0);
}

void MicrophoneObject::stopLoopback(const void* movie) {
  for (size_t i = 0; i < loopbacks_.size(); ++i) {
    if (loopbacks_[i].movie != movie) continue;
    // Erasing the entry destroys its decoder, which ends the playback for this movie.
    loopbacks_.erase(loopbacks_.begin() + long(i));
    loopbackCount_ = int32_t(loopbacks_.size());
    if (device_ && !closed_) device_->updateConsumer(0);
    return;
  }
}

bool MicrophoneObject::loopsBackTo(const void* movie) const {
  for (const Loopback& l : loopbacks_)
    if (l.movie == movie) return true;
  return false;
}

void MicrophoneObject::listenerAdded(String* type) {
  // The base class records the listener first, because updateListening asks hasListener for the
  // resulting state.
  EventDispatcherObject::listenerAdded(type);
  updateListening();
}

void MicrophoneObject::listenerRemoved(String* type) {
  // Same order as in listenerAdded. With two "sampleData" listeners, removing one leaves the
  // object listening.
  EventDispatcherObject::listenerRemoved(type);
  updateListening();
}

void MicrophoneObject::updateListening() {
  if (!device_ || closed_) return;
  const bool now = hasListener(core()->internLatin1Chars("sampleData"));
  // The device is told on a change only, so listeners for other events, or a second one for
  // "sampleData", cost it nothing.
  if (now == listening_.load()) return;
  // Stored before the call, since the device reads it back through wantsSampleData and
  // consumerCount.
  listening_ = now;
  device_->updateConsumer(0);
}

void MicrophoneObject::serviceFrame() {
  if (!device_ || closed_) return;
  device_->service();
  // Comes before the events: a handler may close this object, and closing discards the waiting
  // packets.
  sendToStreams();
  // Reading and clearing in one step loses no change set by another thread. Several changes within
  // a frame merge into one event with the present state: silent, active and silent again gives one
  // event that says inactive.
  if (activityChanged_.exchange(false))
    dispatchActivityEvent(core()->internLatin1Chars("activity"), false, false, !device_->silent());
  // Read again after the "activity" event, whose handler may have closed the object or removed the
  // listener; close sets this to false, so nothing more is sent.
  if (!listening_.load()) return;
  std::vector<int16_t> samples;
  int64_t seen = 0;
  if (!device_->takeSampleData(samples, seen)) return;
  ClassClosure* cls = toplevel()->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
  // The slot holds the class itself as receiver and is not counted, hence the argument count of 0.
  ScriptValue argv[1] = {objectToValue(cls)};
  auto* bytes = static_cast<ByteArrayObject*>(valueObject(cls->construct(0, argv)));
  ByteArrayCore& b = bytes->core();
  // Scales 16-bit samples to floats from -1 up to just below 1: -32768 gives -1.0 and 16384 gives
  // 0.5. Each takes four bytes, so 1024 samples fill 4096 bytes.
  for (int16_t s : samples) b.writeFloat(double(s) / 32768.0);
  // Writing left the position at the end; the handler expects to read from the first sample.
  b.setPosition(0);
  // `seen` counts up to the end of this batch, so taking off its size gives the position of its
  // first sample: 4096 seen with 1024 samples gives 3072.
  dispatchSampleDataEvent(core()->internLatin1Chars("sampleData"), false, false,
                          double(seen - int64_t(samples.size())), bytes);
}

}  // namespace qz::media

namespace qz::abc_apilib {
using media::MicrophoneObject;
using namespace as;

// public function Microphone() { super(); }
void Microphone_ctor(Microphone self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

// The statics go through the platform factory's microphone provider.
bool Microphone_static_get_isSupported(media::MicrophoneClass*, MethodEnv* env) {
  MicrophoneProvider* p = media::providerOf(env);
  return p && p->available();
}

// The microphones' names in index order (none without a microphone).
ArrayObject* Microphone_static_get_names(media::MicrophoneClass*, MethodEnv* env) {
  // Without a provider the script still gets an array, an empty one, so it can read the length
  // without a null test.
  if (MicrophoneProvider* p = media::providerOf(env)) return p->names(env);
  AotBody cx(env);
  return static_cast<ArrayObject*>(valueObject(cx.newArray()));
}

MicrophoneObject* Microphone_static_getMicrophone(media::MicrophoneClass*, int32_t index_, MethodEnv* env) {
  MicrophoneProvider* p = media::providerOf(env);
  // Null without a provider, and also when the provider returns an object of another class, as the
  // accessors below work on MicrophoneObject alone.
  return p ? dynamic_cast<MicrophoneObject*>(p->getMicrophone(env, index_)) : nullptr;
}

MicrophoneObject* Microphone_static_getEnhancedMicrophone(media::MicrophoneClass*, int32_t index_, MethodEnv* env) {
  MicrophoneProvider* p = media::providerOf(env);
  return p ? dynamic_cast<MicrophoneObject*>(p->getEnhancedMicrophone(env, index_)) : nullptr;
}

String* Microphone_static_get_permissionStatus(media::MicrophoneClass*, MethodEnv* env) {
  MicrophoneProvider* p = media::providerOf(env);
  return p ? p->permissionStatus(env) : media::str(env, "denied");
}

// One PermissionManager of the microphone per player, made on first use.
PermissionManagerObject* Microphone_static_get_permissionManager(media::MicrophoneClass*, MethodEnv* env) {
  media::MicrophoneService* service = media::MicrophoneService::of(env);
  if (service && service->permissionManager()) return static_cast<PermissionManagerObject*>(service->permissionManager());
  ScriptObject* manager = makePermissionManager(env, media::kMicrophonePermission);
  // Stored in the service's rooted block, so the manager survives without a script reference. With
  // no service there is nowhere to keep it and each call makes a new one.
  if (service) service->setPermissionManager(manager);
  return static_cast<PermissionManagerObject*>(manager);
}

double Microphone_get_activityLevel(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  // An object without a device answers -1, which cannot be mistaken for a level of 0.
  return self->device() ? self->device()->activityLevelPercent() : -1;
}

double Microphone_get_gain(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() ? self->device()->gain() : 0;
}

void Microphone_set_gain(MicrophoneObject* self, double gain_, MethodEnv* env) {
  media::requireGranted(env);
  // The device is shared by the whole process, so the new gain also holds for other objects on the
  // same index. The setters below that forward to the device work the same way.
  if (self->device()) self->device()->setGain(gain_);
}

int32_t Microphone_get_index(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() ? self->device()->index() : 0;
}

String* Microphone_get_name(MicrophoneObject* self, MethodEnv* env) {
  // Needs no permission, so a script can show which microphone it has before asking the user.
  return self->device() ? env->core()->newStringFromCString(self->device()->name().c_str()) : nullptr;
}

int32_t Microphone_get_rate(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() ? self->device()->rate() : 0;
}

void Microphone_set_rate(MicrophoneObject* self, int32_t rate_, MethodEnv* env) {
  media::requireGranted(env);
  if (self->device()) self->device()->setRate(rate_);
}

String* Microphone_get_codec(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() ? env->core()->internLatin1Chars(self->device()->codec().c_str()) : nullptr;
}

// An unknown codec leaves the settings and raises the error event.
void Microphone_set_codec(MicrophoneObject* self, String* codecString_, MethodEnv* env) {
  media::requireGranted(env);
  // Checked before the device, so null raises the error even on an unbound object, and the
  // conversion to UTF-8 is not reached with null.
  if (!codecString_) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {media::str(env, "codecString")});
  if (!self->device()) return;
  if (self->device()->setCodec(utf8String(codecString_)) != 0)
    self->dispatchErrorEvent(media::str(env, "error"), false, false, media::str(env, "The codec string was unknown."), 0);
}

int32_t Microphone_get_framesPerPacket(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() ? self->device()->framesPerPacket() : 0;
}

void Microphone_set_framesPerPacket(MicrophoneObject* self, int32_t frames_, MethodEnv* env) {
  media::requireGranted(env);
  if (self->device()) self->device()->setFramesPerPacket(frames_);
}

int32_t Microphone_get_encodeQuality(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() ? self->device()->encodeQuality() : 0;
}

void Microphone_set_encodeQuality(MicrophoneObject* self, int32_t quality_, MethodEnv* env) {
  media::requireGranted(env);
  if (self->device()) self->device()->setEncodeQuality(quality_);
}

int32_t Microphone_get_noiseSuppressionLevel(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() ? self->device()->noiseSuppressionLevel() : 0;
}

void Microphone_set_noiseSuppressionLevel(MicrophoneObject* self, int32_t level_, MethodEnv* env) {
  media::requireGranted(env);
  if (self->device()) self->device()->setNoiseSuppressionLevel(level_);
}

bool Microphone_get_enableVAD(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() && self->device()->enableVAD() == 1;
}

void Microphone_set_enableVAD(MicrophoneObject* self, bool enable_, MethodEnv* env) {
  media::requireGranted(env);
  if (self->device()) self->device()->setEnableVAD(enable_ ? 1 : 0);
}

double Microphone_get_silenceLevel(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() ? self->device()->silenceLevel() : 0;
}

int32_t Microphone_get_silenceTimeout(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() ? self->device()->silenceTimeout() : 0;
}

bool Microphone_get_useEchoSuppression(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return self->device() && self->device()->useEchoSuppression();
}

// No privacy mute exists here.
bool Microphone_get_muted(MicrophoneObject*, MethodEnv*) { return false; }

void Microphone_setSilenceLevel(MicrophoneObject* self, double silenceLevel_, int32_t timeout_, MethodEnv*) {
  if (self->device()) self->device()->setSilenceLevel(silenceLevel_, timeout_);
}

void Microphone_setUseEchoSuppression(MicrophoneObject* self, bool useEchoSuppression_, MethodEnv* env) {
  media::requireGranted(env);
  if (self->device()) self->device()->setUseEchoSuppression(useEchoSuppression_, true);
}

ScriptObject* Microphone_get_enhancedOptions(MicrophoneObject*, MethodEnv* env) {
  media::requireGranted(env);
  return nullptr;
}

// The options' echo path is the tail the echo canceller models.
void Microphone_set_enhancedOptions(MicrophoneObject* self, ScriptObject* options_, MethodEnv*) {
  // Null options leave the device's echo path as it was.
  if (!options_ || !self->device()) return;
  self->device()->setEchoPath(MicrophoneEnhancedOptions(options_, HandleUnchecked{}).echoPath());
}

// The calling movie plays the microphone back (or stops), and leaves the
// object it played before.
void Microphone_setLoopBack(MicrophoneObject* self, bool state_, MethodEnv* env) {
  media::requireGranted(env);
  auto* code = dynamic_cast<MovieScriptContext*>(innermostScriptContext(env->core()));
  // The movie's address serves as a key and is not followed here. Code outside a movie has the key
  // null, so such callers share one loopback.
  const void* movie = code ? static_cast<const void*>(code->movie()) : nullptr;
  if (!state_) {
    self->stopLoopback(movie);
    return;
  }
  // Returns before other objects are touched, so setting true twice keeps the running decoder and
  // the sound does not restart.
  if (self->loopsBackTo(movie)) return;
  // The movie leaves its former object before it starts on this one, so it does not play two of
  // the player's microphones at once.
  if (media::MicrophoneService* service = media::MicrophoneService::of(env)) service->stopLoopbacksOf(movie, self);
  self->startLoopback(media::playerOf(env), movie);
}

ScriptObject* Microphone_get_soundTransform(MicrophoneObject* self, MethodEnv* env) {
  media::requireGranted(env);
  return display::newSoundTransform(env, self->transform());
}

void Microphone_set_soundTransform(MicrophoneObject* self, ScriptObject* sndTransform_, MethodEnv* env) {
  media::requireGranted(env);
  if (!sndTransform_) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {media::str(env, "sndTransform")});
  // Replaces the stored record; sendToStreams passes it along with each frame's packets, so a
  // loopback already running takes the change at the next frame.
  self->setTransform(display::soundTransformRecord(sndTransform_));
}

// The platform asks once per kind and answers at once.
void Microphone_requestPermission(MicrophoneObject* self, MethodEnv* env) {
  AotBody cx(env);
  // Outside the root player the platform is not asked, but the event below is still sent, and
  // statusOf makes it say "denied".
  if (Player* player = media::playerOf(env); player && player->isRootPlayer())
    player->platform().requestPermission(media::kMicrophonePermission);
  // The status is read after the request, so the event carries the outcome and not the state
  // before it.
  self->dispatchPermissionEvent(media::str(env, "permissionStatus"), false, false, media::statusOf(env));
}

}  // namespace qz::abc_apilib
