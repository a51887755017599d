/*
 * Turns controller callbacks into the device list, values and events that script sees. Connections
 * and disconnections are queued, and service() applies them, announces them to the listeners and
 * then polls the enabled devices for changes. Values are written to the cores at once but reported
 * only by that poll. Cached samples are taken either by a timer or, at interval 0, once per
 * service() call. Devices are matched by their controller pointer, which is compared and never
 * dereferenced here.
 */
#include "display/events/GameInput.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "display/events/EventDispatcherObject.h"
#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "player/PlayerTimers.h"
#include "vm/core/VmCore.h"

namespace qz::events {

namespace {

// Shared by all managers, so device ids stay distinct across them until resetDeviceNumbers()
// starts again at 0.
std::atomic<uint32_t> gDeviceNumber{0};
// Also shared by all managers. It is null until setObjects() is called, so it is tested before
// each use.
GameInputObjects* gObjects = nullptr;

struct ControlRow {
  const char* id;
  GameControlKind kind;
  double minimum, maximum;
};

// By index: an extended gamepad has all of them, a gamepad the first 11,
// any other controller the first 7.
const ControlRow kControls[] = {
    {"Pause Button", GameControlKind::Button, 0, 1},
    {"DirectionPad Up", GameControlKind::Direction, -1, 0},
    {"DirectionPad Down", GameControlKind::Direction, 0, 1},
    {"DirectionPad Left", GameControlKind::Direction, -1, 0},
    {"DirectionPad Right", GameControlKind::Direction, 0, 1},
    {"Button A", GameControlKind::Button, 0, 1},
    {"Button X", GameControlKind::Button, 0, 1},
    {"Button B", GameControlKind::Button, 0, 1},
    {"Button Y", GameControlKind::Button, 0, 1},
    {"Left Shoulder", GameControlKind::Button, 0, 1},
    {"Right Shoulder", GameControlKind::Button, 0, 1},
    {"Left Thumbstick X Axis", GameControlKind::Axis, -1, 1},
    {"Left Thumbstick Y Axis", GameControlKind::Axis, -1, 1},
    {"Right Thumbstick X Axis", GameControlKind::Axis, -1, 1},
    {"Right Thumbstick Y Axis", GameControlKind::Axis, -1, 1},
    {"Left Trigger", GameControlKind::Button, 0, 1},
    {"Right Trigger", GameControlKind::Button, 0, 1},
};

// These counts are prefixes of kControls and must not exceed its 17 rows. The smallest is 7, so
// control 0 exists on any device built from them.
int32_t controlCount(GamepadProfile p) {
  switch (p) {
    case GamepadProfile::Extended: return 17;
    case GamepadProfile::Gamepad: return 11;
    case GamepadProfile::Other: break;
  }
  return 7;
}

// The name as a byte string: control characters become blanks, anything
// beyond ASCII "?", and "/" (the id's separator elsewhere) "-".
std::string deviceName(std::u16string_view vendor) {
  if (vendor.empty()) return "MFi Device";
  std::string out;
  for (char16_t u : vendor) {
    auto low = static_cast<uint8_t>(u & 0xFF);
    out += u < 32 ? ' ' : u >= 127 ? '?' : u == '/' ? '-' : static_cast<char>(low);
  }
  return out;
}

// Samples a device's controls at its interval while it is enabled.
class SampleTimer final : public PlayerTimer {
 public:
  SampleTimer(Player* player, GameInputManager* manager, const void* controller, int32_t interval)
      : PlayerTimer(true, player, manager, nullptr, interval), manager_(manager), controller_(controller) {}
  void fire() override {
    // Looked up again on each tick instead of keeping a device pointer, so a tick after a
    // disconnection finds nothing and takes no sample.
    GameInputDeviceCore* d = manager_->deviceOf(controller_);
    if (d && d->enabled) d->takeSample();
  }

 private:
  GameInputManager* manager_;
  const void* controller_;
};

}  // namespace

// ---- devices -------------------------------------------------------------------------------------

void GameInputDeviceCore::takeSample() {
  // Samples are stored row by row, one column per cached control. With 2 controls and capacity 3
  // there are 6 slots; the fourth sample finds sampleIndex 3, moves slots 2-5 down to 0-3 and
  // writes its row into slots 4 and 5. sampleIndex keeps counting past the capacity, so it is the
  // number of samples taken, not a row number.
  if (capacity <= 0 || cached.empty()) return;
  const size_t stride = cached.size();
  int32_t row = sampleIndex;
  if (row >= capacity) {
    // Full: the oldest row goes.
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(stride), samples.end(), samples.begin());
    row = capacity - 1;
  }
  for (GameInputControlCore* c : cached) samples[size_t(row) * stride + size_t(c->sampleColumn)] = c->current;
  ++sampleIndex;
}

// Returns the device to its uncached state and can be called when nothing is cached.
// sampleInterval is kept, so a later startCaching() can start a timer with it again.
void GameInputDeviceCore::stopCaching(Player* player) {
  if (timerId != 0 && player) player->intervalTimers().cancelTimer(timerId);
  timerId = 0;
  samples.clear();
  // The columns are reset before the list is cleared, because the list is what leads to the
  // controls that have one.
  for (GameInputControlCore* c : cached) c->sampleColumn = -1;
  cached.clear();
  capacity = 0;
  sampleIndex = 0;
}

// ---- the manager ---------------------------------------------------------------------------------

GameInputManager::GameInputManager(GC* gc)
    : gc_(gc), lists_(std::make_unique<Lists>(gc)) {}

GameInputManager::~GameInputManager() {
  // Objects that outlive the manager answer as for devices that are gone.
  if (gObjects) {
    // Devices still waiting in the queue are included, and this runs before the members that own
    // the cores are destroyed.
    for (auto* list : {&devices_, &added_}) {
      for (auto& d : *list) gObjects->unlink(*d);
    }
  }
}

// Gives the manager of the first MainStage among the player's stages, or null if there is no
// player or no such stage.
GameInputManager* GameInputManager::ofPlayer(Player* player) {
  if (!player) return nullptr;
  for (PlayerStageHooks* s : player->stages()) {
    if (auto* stage = dynamic_cast<MainStage*>(s)) return &stage->input().gameInput();
  }
  return nullptr;
}

void GameInputManager::resetDeviceNumbers() { gDeviceNumber.store(0); }

void GameInputManager::setObjects(GameInputObjects* objects) { gObjects = objects; }

GameInputDeviceCore* GameInputManager::deviceOf(const void* controller) const {
  for (auto& d : devices_) {
    // A detached device can stay in the list until the next service, so matching the controller
    // alone isn't enough.
    if (d->controller == controller && d->connected) return d.get();
  }
  return nullptr;
}

void GameInputManager::controllerConnected(const void* controller, std::u16string_view vendorName,
                                           GamepadProfile profile) {
  auto d = std::make_unique<GameInputDeviceCore>();
  d->controller = controller;
  d->name = deviceName(vendorName);
  // The number keeps ids apart for controllers of the same name: two called "Pad" get "Pad_0" and
  // "Pad_1" when the counter starts at 0.
  d->id = d->name + "_" + std::to_string(gDeviceNumber.fetch_add(1));
  d->profile = profile;
  for (int32_t i = 0, n = controlCount(profile); i < n; ++i) {
    auto c = std::make_unique<GameInputControlCore>();
    const ControlRow& row = kControls[i];
    c->device = d.get();
    c->index = i;
    c->kind = row.kind;
    c->minimum = row.minimum;
    c->maximum = row.maximum;
    c->id = row.id;
    d->controls.push_back(std::move(c));
  }
  // Only queued here; service() makes it visible to script. Values that arrive before then are
  // still stored, since controlValue() searches this queue too.
  added_.push_back(std::move(d));
}

void GameInputManager::controllerDisconnected(const void* controller) {
  for (auto& d : devices_) {
    if (d->controller != controller || !d->connected) continue;
    // Detaching at once stops polling and sampling, while the core, its cache and its script
    // objects stay until service() has announced the removal. The queued record carries only the
    // controller, and a device already detached is skipped, so it isn't queued twice.
    detach(*d);
    // It leaves the list at the next service.
    auto copy = std::make_unique<GameInputDeviceCore>();
    copy->controller = controller;
    removed_.push_back(std::move(copy));
    return;
  }
  // Connected and gone before any frame: it never appears.
  auto it = std::find_if(added_.begin(), added_.end(), [&](auto& d) { return d->controller == controller; });
  if (it != added_.end()) added_.erase(it);
}

void GameInputManager::detach(GameInputDeviceCore& d) {
  d.enabled = false;
  d.connected = false;
  for (auto& c : d.controls) c->enabled = false;
}

void GameInputManager::controlValue(const void* controller, int32_t index, double value) {
  auto apply = [&](GameInputDeviceCore& d) {
    GameInputControlCore* c = d.control(index);
    if (!c) return;
    // Up and left read negative, down and right positive.
    if (index == 1 || index == 3 || index == 12 || index == 14) value = -value;
    if (value != c->current) {
      c->changed = true;
      c->current = value;
    }
    // Set even when the value equals the stored one, unlike the control's changed flag.
    d.newData = true;
  };
  for (auto& d : devices_) {
    if (d->controller == controller) apply(*d);
  }
  for (auto& d : added_) {
    if (d->controller == controller) apply(*d);
  }
}

void GameInputManager::controllerPaused(const void* controller) {
  for (auto* list : {&devices_, &added_}) {
    for (auto& d : *list) {
      if (d->controller != controller) continue;
      d->controls[0]->current = 1.0;
      // Marked without comparing values, so a pause counts as a change even if the control already
      // reads 1.
      d->controls[0]->changed = true;
      d->newData = true;
    }
  }
}

void GameInputManager::addListener(EventDispatcherObject* gameInput) { lists_->listeners.add(gameInput); }

int32_t GameInputManager::deviceCount() const {
  // Listeners that were collected are dropped first. With none left the count is 0, even if
  // controllers are connected.
  lists_->listeners.removeCollected();
  return lists_->listeners.length() == 0 ? 0 : static_cast<int32_t>(devices_.size());
}

GameInputDeviceCore* GameInputManager::deviceAt(int32_t i) const {
  return i >= 0 && i < int32_t(devices_.size()) ? devices_[size_t(i)].get() : nullptr;
}

void GameInputManager::hold(ScriptObject* object) { lists_->held.add(object); }

void GameInputManager::release(ScriptObject* object) {
  if (!object) return;
  uint32_t at = lists_->held.indexOf(object);
  // An object that isn't held gives 0xFFFFFFFF and is ignored, as is null, so service() can
  // release controls that never got a script object.
  if (at != 0xFFFFFFFFu) lists_->held.removeAt(at);
}

void GameInputManager::dispatchToListeners(const char* type, ScriptObject* device) {
  // Works on a copy because handlers run script that may change the listener list; a listener
  // added during the dispatch isn't reached by it.
  RcPointerList listeners(gc_, 0);
  for (uint32_t i = 0; i < lists_->listeners.length(); ++i) {
    if (void* o = lists_->listeners.at(i)) listeners.add(o);
  }
  for (uint32_t i = 0; i < listeners.length(); ++i) {
    auto* target = static_cast<EventDispatcherObject*>(listeners.at(i));
    target->dispatchGameInputEvent(target->core()->internLatin1Chars(type), false, false, device);
  }
}

void GameInputManager::service(Player* player) {
  // 1. Added devices join the list; with a GameInput object they get their script object.
  while (!added_.empty()) {
    // Taken out of the queue before any event is sent, so script run by a handler finds the device
    // already in the list.
    std::unique_ptr<GameInputDeviceCore> d = std::move(added_.front());
    added_.erase(added_.begin());
    d->connected = true;
    GameInputDeviceCore* device = d.get();
    devices_.push_back(std::move(d));
    lists_->listeners.removeCollected();
    // The device has joined the list by now; it just gets no script object and no "deviceAdded"
    // event here.
    if (lists_->listeners.length() == 0 || !gObjects) continue;
    device->object = gObjects->makeDevice(device, static_cast<ScriptObject*>(lists_->listeners.at(0)));
    if (device->object) {
      hold(device->object);
      dispatchToListeners("deviceAdded", device->object);
    }
  }
  // 2. Removed devices leave it, announced with their object.
  while (!removed_.empty()) {
    const void* controller = removed_.front()->controller;
    removed_.erase(removed_.begin());
    // If a controller left and came back since the last service, two entries share its pointer.
    // The new one was appended in step 1, so the first match is the old, detached one.
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](auto& d) { return d->controller == controller; });
    if (it == devices_.end()) continue;
    // The local pointer keeps the core alive while handlers run; unlinking and releasing come
    // after the event because it carries the device's object.
    std::unique_ptr<GameInputDeviceCore> d = std::move(*it);
    devices_.erase(it);
    d->stopCaching(player);
    if (d->object && lists_->listeners.length() != 0) dispatchToListeners("deviceRemoved", d->object);
    if (gObjects) gObjects->unlink(*d);
    release(d->object);
    for (auto& c : d->controls) release(c->object);
  }
  // 3. Polls: changed values of enabled devices are reported and sent.
  for (size_t i = 0; i < devices_.size(); ++i) {
    GameInputDeviceCore* d = devices_[i].get();
    if (!d->enabled) continue;
    for (auto& c : d->controls) {
      if (!c->enabled || !c->changed) continue;
      // Cleared before the event goes out, so a value stored during the handler waits for the next
      // poll. Changes between two polls merge: 0 to 1 and back to 0 sends one "change" with 0
      // reported.
      c->changed = false;
      c->reported = c->current;
      if (auto* o = dynamic_cast<EventDispatcherObject*>(c->object)) {
        o->dispatchSimpleEvent(o->core()->internLatin1Chars("change"), false, false);
      }
    }
    // Comes after the loop over the controls, so a sample at interval 0 follows the events of the
    // same poll.
    if (!d->cached.empty() && d->sampleInterval == 0) d->takeSample();
  }
}

CacheResult GameInputManager::startCaching(Player* player, GameInputDeviceCore& d, int32_t numSamples,
                                           const std::vector<std::string>& ids) {
  if (!d.enabled) return CacheResult::NotEnabled;
  if (ids.empty()) return CacheResult::NoControls;
  if (numSamples < 1) return CacheResult::BadCount;
  // Limits the cache to 32000 bytes at 8 bytes a value: 4 controls allow 32000 / 32 = 1000
  // samples. Above 4000 ids the quotient is 0 and any count is refused. Dividing also avoids
  // overflow in a product with a large numSamples.
  if (numSamples > 32000 / (8 * int32_t(ids.size()))) return CacheResult::TooMany;
  std::vector<GameInputControlCore*> found;
  for (const std::string& id : ids) {
    auto it = std::find_if(d.controls.begin(), d.controls.end(), [&](auto& c) { return c->id == id; });
    if (it == d.controls.end()) {
      // An unknown id also ends a running cache, whereas the checks above return without touching
      // it.
      d.stopCaching(player);
      return CacheResult::UnknownControl;
    }
    found.push_back(it->get());
  }
  // A second start replaces the cache.
  d.stopCaching(player);
  d.cached = found;
  for (size_t i = 0; i < found.size(); ++i) found[i]->sampleColumn = int32_t(i);
  d.capacity = numSamples;
  d.samples.assign(size_t(numSamples) * found.size(), 0.0);
  // From here on the flag tells whether input has arrived since caching began.
  d.newData = false;
  if (d.sampleInterval != 0) startTimer(player, d);
  return CacheResult::Ok;
}

void GameInputManager::setSampleInterval(Player* player, GameInputDeviceCore& d, int32_t interval) {
  d.sampleInterval = interval;
  // The old timer has to go first, since startTimer() does nothing while timerId is set. An
  // interval of 0 leaves the device without one and hands sampling to service().
  if (d.timerId != 0 && player) player->intervalTimers().cancelTimer(d.timerId);
  d.timerId = 0;
  if (interval != 0 && !d.cached.empty()) startTimer(player, d);
}

void GameInputManager::startTimer(Player* player, GameInputDeviceCore& d) {
  if (!player || d.timerId != 0) return;
  d.timerId = player->intervalTimers().addTimer(std::make_unique<SampleTimer>(player, this, d.controller, d.sampleInterval));
}

}  // namespace qz::events
