#pragma once
// The motion manager the sensor sources ask for readings: accelerometer
// samples and device attitudes at an update interval, handed to a handler
// on the thread that pumps the managers (the host's main thread, once a
// tick). Readings come from the machine's sensor service
// (iio-sensor-proxy on the system bus: the accelerometer's orientation,
// as the gravity it stands for) or, in a replayed run, only from the
// replay (the input script's accel and rotation lines).

#include <functional>

namespace qz::platform {

/// Seconds on the host's clock; accelerations in g along the device's axes
/// (x to the right, y to the top, z out of the screen; upright, y is -1).
struct AccelerometerReading {
  double timestamp = 0;
  double x = 0, y = 0, z = 0;
};
/// The device's attitude as a quaternion.
struct AttitudeReading {
  double timestamp = 0;
  double x = 0, y = 0, z = 0, w = 0;
};

class MotionManager {
 public:
  MotionManager();
  ~MotionManager();
  MotionManager(const MotionManager&) = delete;
  MotionManager& operator=(const MotionManager&) = delete;

  static bool accelerometerAvailable();
  static bool deviceMotionAvailable();

  void setAccelerometerUpdateInterval(double seconds) { accelerometerInterval_ = seconds; }
  void setDeviceMotionUpdateInterval(double seconds) { deviceMotionInterval_ = seconds; }
  double accelerometerUpdateInterval() const { return accelerometerInterval_; }
  double deviceMotionUpdateInterval() const { return deviceMotionInterval_; }
  void startAccelerometerUpdates(std::function<void(const AccelerometerReading&)> handler);
  void stopAccelerometerUpdates();
  void startDeviceMotionUpdates(std::function<void(const AttitudeReading&)> handler);
  void stopDeviceMotionUpdates();
  bool accelerometerActive() const { return bool(accelerometer_); }
  bool deviceMotionActive() const { return bool(deviceMotion_); }

  /// Every started manager: live readings due by `nowSeconds` are handed out
  /// (one a manager's interval, the service's latest).
  static void pumpAll(double nowSeconds);
  /// A replayed reading, to every manager started for its kind.
  static void replay(const AccelerometerReading& reading);
  static void replay(const AttitudeReading& reading);
  /// Replayed runs take readings from the replay only; every kind is there.
  static void setReplayed(bool replayed);
  static bool replayed();

 private:
  void pump(double nowSeconds);

  std::function<void(const AccelerometerReading&)> accelerometer_;
  std::function<void(const AttitudeReading&)> deviceMotion_;
  double accelerometerInterval_ = 0.1, deviceMotionInterval_ = 0.1;
  double nextAccelerometer_ = 0;
  bool claimed_ = false;
};

/// The gravity an accelerometer orientation of iio-sensor-proxy stands for
/// ("normal", "bottom-up", "left-up", "right-up"; anything else: lying
/// face up).
AccelerometerReading gravityOfOrientation(const char* orientation);

}  // namespace qz::platform
