#pragma once
// The player side of a sensor: the platform's event source overwrites one
// sample record in place whenever a new reading arrives, and the sensor
// object polls it on a repeating timer of the player's timer list, handing
// each sample it has not delivered yet to its kind, on the script's getTimer
// clock. A device without the sensor has no event source: nothing is ever
// delivered then.

#include <cstdint>

#include "player/PlayerHooks.h"
#include "player/PlayerTimers.h"

namespace qz {

class Player;
class SecurityContext;

namespace sensors {

/// The record an event source keeps its newest sample in. Word 1 is the
/// sample's time in ms on the platform's clock; the readings are the kind's.
struct SensorEventInfo {
  double kind = 0;
  double timestamp = 0;
  double readings[8] = {};
};

/// A platform event source of one sensor kind.
class SensorEventSource {
 public:
  virtual ~SensorEventSource() = default;
  virtual bool isMuted() = 0;
  /// The newest sample, or null while there is none.
  virtual SensorEventInfo* currentSample() = 0;
};

class SensorUpdateTimer;

/// The delivery state a sensor kind builds on (its script class's native
/// base): the listener counts, the timer and the clocks. While its timer
/// runs it is one of the player's objects of its content's context: that
/// content stopped (its Loader's unloadAndStop), the sensor stops.
class SensorObject : public PlayerContextObject {
 public:
  static constexpr double kDefaultInterval = 100;

  /// `context`: the security context of the code that made the sensor
  /// (its timer carries it; null: none).
  SensorObject(Player* player, SecurityContext* context);
  virtual ~SensorObject();
  SensorObject(const SensorObject&) = delete;
  SensorObject& operator=(const SensorObject&) = delete;

  /// One delivery attempt: the source's sample when it is newer than the
  /// last delivered one, the source not muted and "update" listened to.
  void deliverNewSample();
  /// Builds the kind's "update" event from `record` (its timestamp already
  /// on the getTimer clock) and dispatches it. Nothing by default.
  virtual void dispatchSample(SensorEventInfo& record) { (void)record; }
  /// The source's mute change: a "status" event with the kind's code.
  virtual void sourceMuteChanged(bool muted) { (void)muted; }
  /// The source's answer to a permission request (0 denied, 1 granted,
  /// other codes only while in use), for an object that asked.
  virtual void sourcePermissionResult(int32_t code) { (void)code; }
  virtual bool wantsPermissionResult() const { return false; }
  /// The player's getTimer value: ms since its script core was made.
  virtual uint32_t getTimerValue();

  // Listeners and the timer.
  void addUpdateListener();
  void removeUpdateListener();
  void addStatusListener() { ++statusListeners_; }
  void removeStatusListener();
  /// The larger of `requested` (as an unsigned 32-bit integer) and
  /// `minimum`; a running timer is replaced by one of the new interval.
  void setRequestedUpdateInterval(double requested, double minimum);

  /// Set by the platform side when a listener is added; cleared when both
  /// kinds of listener are gone.
  SensorEventSource* eventSource = nullptr;

  Player* player() const { return player_; }
  SensorUpdateTimer* timer() const { return timer_; }
  double updateInterval() const { return updateInterval_; }
  double lastDelivered() const { return lastDelivered_; }
  double timeBase() const { return timeBase_; }
  int32_t updateListeners() const { return updateListeners_; }
  int32_t statusListeners() const { return statusListeners_; }
  /// The security context the timer runs the updates under; set before the first listener.
  void setSecurityContext(SecurityContext* context) { context_ = context; }
  const SecurityContext* contentContext() const override { return context_; }
  /// The timer stops and the source is let go; listeners added later
  /// start nothing until every one has left.
  void stopForContext() override;

 private:
  friend class SensorUpdateTimer;
  void startTimer();
  void stopTimer();

  Player* player_;
  SecurityContext* context_;
  SensorUpdateTimer* timer_ = nullptr;  ///< The timer list owns it.
  double updateInterval_ = kDefaultInterval;
  double timeBase_ = 0;
  double platformBase_ = 0;
  double lastDelivered_ = 0;
  int32_t statusListeners_ = 0;
  int32_t updateListeners_ = 0;
  bool firstSample_ = true;
};

/// The repeating timer that polls one sensor.
class SensorUpdateTimer final : public PlayerTimer {
 public:
  SensorUpdateTimer(SensorObject* sensor, double interval);
  /// A timer torn down with the list while its sensor still uses it lets
  /// the sensor forget it.
  ~SensorUpdateTimer() override;

  void fire() override;
  SensorObject* sensor() const { return sensor_; }
  int32_t id() const { return id_; }

 private:
  friend class SensorObject;
  SensorObject* sensor_;
  int32_t id_ = 0;
};

}  // namespace sensors
}  // namespace qz
