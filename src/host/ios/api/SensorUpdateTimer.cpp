#include "host/ios/api/SensorUpdateTimer.h"

#include <cmath>
#include <memory>

#include "player/Player.h"
#include "player/PlayerVmCore.h"

namespace qz::sensors {

SensorObject::SensorObject(Player* player, SecurityContext* context) : player_(player), context_(context) {}

SensorObject::~SensorObject() { stopTimer(); }

void SensorObject::stopForContext() {
  stopTimer();
  eventSource = nullptr;
}

uint32_t SensorObject::getTimerValue() {
  const PlayerVmCore* core = player_->vmCore();
  return uint32_t(uint64_t(player_->clockMillis())) - uint32_t(core ? core->startTime() : 0);
}

void SensorObject::deliverNewSample() {
  if (!eventSource) return;
  SensorEventInfo* record = eventSource->currentSample();
  if (!record) return;
  // Not greater (equal, older, or not a number): nothing new.
  const double t = record->timestamp;
  if (!(t > lastDelivered_)) return;
  if (!eventSource || eventSource->isMuted()) return;
  if (updateListeners_ <= 0) return;
  lastDelivered_ = t;
  double stamp;
  if (firstSample_) {
    firstSample_ = false;
    timeBase_ = double(getTimerValue());
    platformBase_ = t;
    stamp = timeBase_;
  } else {
    stamp = timeBase_ + (t - platformBase_);
  }
  record->timestamp = stamp;
  dispatchSample(*record);
  // The record keeps the platform's time, so the next comparison is
  // between platform times again; a listener that went away during the
  // dispatch may have taken the source along.
  if (eventSource)
    if (SensorEventInfo* again = eventSource->currentSample()) again->timestamp = lastDelivered_;
}

void SensorObject::startTimer() {
  auto timer = std::make_unique<SensorUpdateTimer>(this, updateInterval_);
  SensorUpdateTimer* made = timer.get();
  int32_t id = player_->intervalTimers().addTimer(std::move(timer));
  if (id == 0) return;  // the list refused it and destroyed it
  made->id_ = id;
  timer_ = made;
  if (context_ && player_) player_->addContextObject(this);
}

void SensorObject::stopTimer() {
  if (!timer_) return;
  // Known to the player while the timer runs (the player outlives its timers).
  if (player_) player_->removeContextObject(this);
  timer_->sensor_ = nullptr;
  timer_->cancel();
  timer_ = nullptr;
}

void SensorObject::addUpdateListener() {
  if (++updateListeners_ == 1 && !timer_) startTimer();
}

void SensorObject::removeUpdateListener() {
  if (updateListeners_ <= 0) return;
  if (--updateListeners_ == 0) stopTimer();
  if (updateListeners_ == 0 && statusListeners_ == 0) eventSource = nullptr;
}

void SensorObject::removeStatusListener() {
  if (statusListeners_ <= 0) return;
  --statusListeners_;
  if (updateListeners_ == 0 && statusListeners_ == 0) eventSource = nullptr;
}

void SensorObject::setRequestedUpdateInterval(double requested, double minimum) {
  // ToUint32: truncated, modulo 2^32; not a number or infinite gives 0.
  double u = 0;
  if (std::isfinite(requested)) {
    u = std::fmod(std::trunc(requested), 4294967296.0);
    if (u < 0) u += 4294967296.0;
  }
  updateInterval_ = u > minimum ? u : minimum;
  stopTimer();
  if (updateListeners_ > 0) startTimer();
}

SensorUpdateTimer::SensorUpdateTimer(SensorObject* sensor, double interval)
    : PlayerTimer(true, sensor->player(), sensor, sensor->context_, interval), sensor_(sensor) {}

SensorUpdateTimer::~SensorUpdateTimer() {
  if (sensor_ && sensor_->timer_ == this) {
    sensor_->timer_ = nullptr;
    if (sensor_->player_) sensor_->player_->removeContextObject(sensor_);
  }
  sensor_ = nullptr;
}

void SensorUpdateTimer::fire() {
  if (sensor_) sensor_->deliverNewSample();
}

}  // namespace qz::sensors
