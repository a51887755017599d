// The natives of game_input.as: GameInput, GameInputDevice and
// GameInputControl over the player's GameInputManager. Compiled where the
// build has the API block.
#if __has_include("apilib_block.h")

#include <string>
#include <vector>

#include "apilib/GameInput.h"
#include "apilib/GameInputControl.h"
#include "apilib/GameInputDevice.h"
#include "apilib/game_input_script.h"
#include "apilib_classes.h"
#include "display/events/GameInput.h"
#include "display/events/GameInputObjects.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

using events::GameInputControlCore;
using events::GameInputControlObject;
using events::GameInputDeviceCore;
using events::GameInputDeviceObject;
using events::GameInputManager;
using events::GameInputObject;

namespace {

// The ids are passed to raise together with an error class chosen at the call. Only
// kInvalidArgument is raised with an argument, the name of the offending parameter ("controls" or
// "data").
constexpr int32_t kInvalidRange = 1506;
constexpr int32_t kValueOutOfRange = 1125;
constexpr int32_t kInvalidArgument = 1508;
constexpr int32_t kOutOfBounds = 2006;
constexpr int32_t kIncorrectSequence = 2037;
// isSupported: content newer than this has controllers.
constexpr int32_t kFirstGameInputVersion = 56;

// The cast is unchecked, so the natives here must run under a PlayerToplevel; makeDevice, which
// starts from a listener's toplevel, tests the type instead.
PlayerToplevel* top(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// Callers rely on this not returning: they use the checked pointer or index straight after it,
// with no else. Without `arg` the first call throws, so the second is reached only with a string
// to intern.
[[noreturn]] void raise(MethodEnv* env, BuiltinClass cls, int32_t id, const char* arg = nullptr) {
  if (!arg) top(env)->throwPlayerError(cls, id);
  top(env)->throwPlayerError(cls, id, {env->core()->internLatin1Chars(arg)});
}

String* text(MethodEnv* env, const std::string& s) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()));
}

// Only the root player's manager answers.
GameInputManager* managerOf(MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  // For a player that is not the root, callers see null and answer as if there were no
  // controllers, mostly without an error.
  return player && player->isRootPlayer() ? GameInputManager::ofPlayer(player) : nullptr;
}

// Gate for the operations that need an enabled device. A device that is gone (core cut by unlink)
// and one that is merely disabled raise the same IOError, so the returned core is never null.
GameInputDeviceCore* enabledDevice(GameInputDeviceObject* self, MethodEnv* env) {
  if (!self->core || !self->core->enabled) raise(env, BuiltinClass::IOError, kIncorrectSequence);
  return self->core;
}

// Script objects of new devices, and their release when a device goes.
class ApiGameInputObjects final : public events::GameInputObjects {
 public:
  ScriptObject* makeDevice(GameInputDeviceCore* core, ScriptObject* listener) override {
    // The class is looked up in the listener's own toplevel, so the device object belongs to the
    // same class world as the GameInput object that hears of it.
    auto* t = dynamic_cast<PlayerToplevel*>(listener ? listener->toplevel() : nullptr);
    ClassTable* classes = t ? t->apiClasses() : nullptr;
    ClassClosure* cls = classes ? classes->get(uint32_t(kClass_GameInputDevice)) : nullptr;
    if (!cls) return nullptr;
    ScriptValue argv[1] = {objectToValue(cls)};
    // The count excludes the receiver slot: argv[0] holds the class, and 0 means no constructor
    // arguments.
    auto* device = dynamic_cast<GameInputDeviceObject*>(valueObject(cls->construct(0, argv)));
    if (device) device->core = core;
    return device;
  }
  // Script may keep these objects after the cores are freed, so the back pointers of the device
  // and of its controls must be cleared first; the getters then test for null. A control that
  // script never asked for has no object, and the cast of null skips it.
  void unlink(GameInputDeviceCore& core) override {
    if (auto* d = dynamic_cast<GameInputDeviceObject*>(core.object)) d->core = nullptr;
    for (auto& c : core.controls) {
      if (auto* o = dynamic_cast<GameInputControlObject*>(c->object)) o->core = nullptr;
    }
  }
};

ApiGameInputObjects gObjects;
// Initialized for its side effect: the comma expression installs the hooks at start-up and yields
// true. It stands after gObjects because statics of one file are initialized in the order they are
// declared.
const bool gObjectsInstalled = (GameInputManager::setObjects(&gObjects), true);

}  // namespace

// ---- GameInput -----------------------------------------------------------------------------------

// public function GameInput() { super(); ... }: each GameInput object hears of the devices connected after it
// was made.
void GameInput_ctor(GameInput self, MethodEnv* env) {
  AotBody cx(env);
  EventDispatcher::constructSuper(env, self, nullptr);
  if (GameInputManager* m = managerOf(env)) m->addListener(self);
}

int32_t GameInput_static_get_numDevices(events::GameInputClass*, MethodEnv* env) {
  GameInputManager* m = managerOf(env);
  return m ? m->deviceCount() : 0;
}

bool GameInput_static_get_isSupported(events::GameInputClass*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  // Depends on the player and its content version alone, not on connected devices: version 55
  // gives false, 56 gives true.
  return player && player->isRootPlayer() && player->effectiveSwfVersion() >= kFirstGameInputVersion;
}

GameInputDeviceObject* GameInput_static_getDeviceAt(events::GameInputClass*, int32_t index, MethodEnv* env) {
  GameInputManager* m = managerOf(env);
  // Without a manager any index gives null; the range check applies only when there is one. With
  // two devices, 0 and 1 pass while -1 and 2 raise a RangeError.
  if (!m) return nullptr;
  if (index < 0 || index >= m->deviceCount()) raise(env, BuiltinClass::RangeError, kInvalidRange);
  GameInputDeviceCore* d = m->deviceAt(index);
  return d ? static_cast<GameInputDeviceObject*>(d->object) : nullptr;
}

// ---- GameInputDevice -----------------------------------------------------------------------------

// What the Object constructor does: nothing.
void GameInputDevice_ctor(GameInputDevice, MethodEnv*) {}

int32_t GameInputDevice_get_numControls(GameInputDeviceObject* self, MethodEnv*) {
  return self->core ? static_cast<int32_t>(self->core->controls.size()) : 0;
}

// The control's object is made on first use.
GameInputControlObject* GameInputDevice_getControlAt(GameInputDeviceObject* self, int32_t i, MethodEnv* env) {
  // A device that is gone has no controls, so every index then raises the same RangeError as a bad
  // one.
  GameInputControlCore* c = self->core ? self->core->control(i) : nullptr;
  if (!c) raise(env, BuiltinClass::RangeError, kInvalidRange);
  if (!c->object) {
    ClassClosure* cls = top(env)->apiClasses()->get(uint32_t(kClass_GameInputControl));
    ScriptValue argv[1] = {objectToValue(cls)};
    auto* o = dynamic_cast<GameInputControlObject*>(valueObject(cls->construct(0, argv)));
    // Nothing has been stored yet, so a later call tries again.
    if (!o) return nullptr;
    o->core = c;
    // Later calls return this same object. The core keeps a bare pointer, so the manager's hold is
    // what keeps the object alive for it.
    c->object = o;
    if (GameInputManager* m = managerOf(env)) m->hold(o);
  }
  return static_cast<GameInputControlObject*>(c->object);
}

bool GameInputDevice_get_enabled(GameInputDeviceObject* self, MethodEnv*) { return self->core && self->core->enabled; }

// Only a connected device changes.
void GameInputDevice_set_enabled(GameInputDeviceObject* self, bool value, MethodEnv*) {
  if (!self->core || !self->core->connected) return;
  self->core->enabled = value;
  // The controls carry a copy of the flag, so both are set together; GameInputControl_get_value
  // tests the device's flag.
  for (auto& c : self->core->controls) c->enabled = value;
}

int32_t GameInputDevice_get_sampleInterval(GameInputDeviceObject* self, MethodEnv*) {
  return self->core ? self->core->sampleInterval : 0;
}

void GameInputDevice_set_sampleInterval(GameInputDeviceObject* self, int32_t value, MethodEnv* env) {
  // The enabled check comes first: a negative interval on a disabled device raises the IOError,
  // not the RangeError. Zero is accepted.
  GameInputDeviceCore* d = enabledDevice(self, env);
  if (value < 0) raise(env, BuiltinClass::RangeError, kValueOutOfRange);
  if (GameInputManager* m = managerOf(env)) m->setSampleInterval(PlayerVmCore::playerOf(env), *d, value);
}

void GameInputDevice_startCachingSamples(GameInputDeviceObject* self, int32_t numSamples, ScriptObject* controls,
                                         MethodEnv* env) {
  GameInputDeviceCore* d = enabledDevice(self, env);
  std::vector<std::string> ids;
  if (controls) {
    PlayerToplevel* t = top(env);
    // The list is read through its "length" and index properties, so it need not be a particular
    // array class. Null leaves `ids` empty and startCaching judges that.
    int32_t n = valueToInt32(t->getPublicProperty(objectToValue(controls), env->core()->internLatin1Chars("length")));
    for (int32_t i = 0; i < n; ++i) {
      ScriptValue v = t->getPublicProperty(objectToValue(controls), env->core()->internUintString(uint32_t(i)));
      // An element that is not a string still takes a place, as an empty id, so the count and
      // order match the script's list.
      ids.push_back(isStringValue(v) ? Utf8StringCopy(valueString(v)).c_str() : std::string());
    }
  }
  GameInputManager* m = managerOf(env);
  if (!m) return;
  // Each failing case ends in raise, which does not return, so no case falls into the next.
  switch (m->startCaching(PlayerVmCore::playerOf(env), *d, numSamples, ids)) {
    case events::CacheResult::Ok: return;
    case events::CacheResult::NotEnabled: raise(env, BuiltinClass::IOError, kIncorrectSequence);
    case events::CacheResult::NoControls:
    case events::CacheResult::UnknownControl: raise(env, BuiltinClass::ArgumentError, kInvalidArgument, "controls");
    case events::CacheResult::BadCount: raise(env, BuiltinClass::RangeError, kValueOutOfRange);
    case events::CacheResult::TooMany: raise(env, BuiltinClass::MemoryError, kOutOfBounds);
  }
}

void GameInputDevice_stopCachingSamples(GameInputDeviceObject* self, MethodEnv* env) {
  enabledDevice(self, env)->stopCaching(PlayerVmCore::playerOf(env));
}

// The rows taken since the last read, oldest first, as doubles; the array's
// position goes back to where they start.
int32_t GameInputDevice_getCachedSamples(GameInputDeviceObject* self, ByteArrayObject* data, bool append,
                                         MethodEnv* env) {
  GameInputDeviceCore* d = enabledDevice(self, env);
  if (!data) raise(env, BuiltinClass::ArgumentError, kInvalidArgument, "data");
  // With no cache the array is left untouched, even when `append` is false.
  if (d->cached.empty()) return 0;
  ByteArrayCore& out = data->core();
  uint32_t start = append ? out.length() : 0;
  // Emptied before the test for new data, so a replacing read that returns 0 still leaves the
  // array empty.
  if (!append) out.setLength(0);
  if (!d->newData) return 0;
  // The counter may pass the capacity, but only that many rows are stored: 13 rows taken with
  // capacity 10 give 10. With two cached controls that writes 20 doubles, 160 bytes.
  int32_t rows = std::min(d->sampleIndex, d->capacity);
  d->sampleIndex = 0;
  // Script may have left the position anywhere; appended rows must start at the old end.
  out.setPosition(start);
  for (size_t i = 0, n = size_t(rows) * d->cached.size(); i < n; ++i) out.writeDouble(d->samples[i]);
  out.setPosition(start);
  std::fill(d->samples.begin(), d->samples.end(), 0.0);
  // Until this is set again, further reads return 0 rows.
  d->newData = false;
  return rows;
}

String* GameInputDevice_get_id(GameInputDeviceObject* self, MethodEnv* env) {
  return self->core ? text(env, self->core->id) : nullptr;
}

String* GameInputDevice_get_name(GameInputDeviceObject* self, MethodEnv* env) {
  return self->core ? text(env, self->core->name) : nullptr;
}

// ---- GameInputControl ----------------------------------------------------------------------------

void GameInputControl_ctor(GameInputControl self, MethodEnv* env) {
  EventDispatcher::constructSuper(env, self, nullptr);
}

double GameInputControl_get_value(GameInputControlObject* self, MethodEnv* env) {
  // The value needs an enabled device, while the limits, id and device below can be read from a
  // disabled one.
  if (!self->core || !self->core->device->enabled) raise(env, BuiltinClass::IOError, kIncorrectSequence);
  // The value as of the last poll, not the controller's latest report, so it holds still between
  // polls.
  return self->core->reported;
}

double GameInputControl_get_minValue(GameInputControlObject* self, MethodEnv*) {
  return self->core ? self->core->minimum : 0;
}

double GameInputControl_get_maxValue(GameInputControlObject* self, MethodEnv*) {
  return self->core ? self->core->maximum : 0;
}

GameInputDeviceObject* GameInputControl_get_device(GameInputControlObject* self, MethodEnv*) {
  // Null once the device is gone, since unlink clears the control's core too.
  return self->core ? static_cast<GameInputDeviceObject*>(self->core->device->object) : nullptr;
}

String* GameInputControl_get_id(GameInputControlObject* self, MethodEnv* env) {
  return self->core ? text(env, self->core->id) : nullptr;
}

}  // namespace qz::abc_apilib

#endif
