#pragma once
// The location manager the geolocation source asks for positions, headings
// and authorisation, with a delegate told of each on the thread that pumps
// the managers (the host's main thread, once a tick). Positions come from
// GeoClue 2 on the system bus, whose agent decides whether the application
// may have them; in a replayed run only from the replay (the input script's
// location, heading, locationerror and locationauth lines).

#include <cstdint>

namespace qz::platform {

/// Authorisation statuses, as the geolocation source counts them.
enum LocationAuthorization : int32_t {
  kLocationNotDetermined = 0,
  kLocationRestricted = 1,
  kLocationDenied = 2,
  kLocationAuthorizedAlways = 3,
  kLocationAuthorizedWhenInUse = 4,
};

/// Accuracies in metres, best first (navigation -2, best -1).
constexpr double kLocationAccuracies[6] = {-2, -1, 10, 100, 1000, 3000};

struct LocationReading {
  double timestamp = 0;  ///< Seconds since 2001-01-01 UTC.
  double latitude = 0, longitude = 0, altitude = 0;
  double horizontalAccuracy = 0, verticalAccuracy = -1, speed = -1;
};

class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  virtual void didUpdateLocation(const LocationReading& location) = 0;
  /// `timestamp` as a reading's.
  virtual void didUpdateHeading(double timestamp, double trueHeading) = 0;
  /// 1: denied; any other code: a position could not be had this time.
  virtual void didFail(int32_t code) = 0;
  virtual void didChangeAuthorization(int32_t status) = 0;
};

class LocationManager {
 public:
  explicit LocationManager(LocationManagerDelegate* delegate);
  ~LocationManager();
  LocationManager(const LocationManager&) = delete;
  LocationManager& operator=(const LocationManager&) = delete;

  /// Cleared before the manager goes: its callbacks then reach nobody.
  void setDelegate(LocationManagerDelegate* delegate) { delegate_ = delegate; }

  static bool locationServicesEnabled();
  static int32_t authorizationStatus();
  static bool headingAvailable();

  /// Asks the user (GeoClue's agent) by starting a client; the answer comes
  /// to every manager's delegate as an authorisation change.
  void requestWhenInUseAuthorization();
  void requestAlwaysAuthorization();
  void startUpdatingLocation();
  void stopUpdatingLocation();
  void startUpdatingHeading() { heading_ = true; }
  void stopUpdatingHeading() { heading_ = false; }
  bool updatingLocation() const { return updating_; }

  void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
  double desiredAccuracy() const { return desiredAccuracy_; }
  void setPausesLocationUpdatesAutomatically(bool on) { pauses_ = on; }
  bool pausesLocationUpdatesAutomatically() const { return pauses_; }

  /// Runs what the bus delivered (positions, the agent's answer).
  static void pumpAll();
  /// Replayed runs: readings and answers come from the replay only.
  static void setReplayed(bool replayed);
  static bool replayed();
  static void replayLocation(const LocationReading& reading);
  static void replayHeading(double timestamp, double trueHeading);
  static void replayFailure(int32_t code);
  static void replayAuthorization(int32_t status);

 private:
  static void changeAuthorization(int32_t status);
  void ask(bool always);

  LocationManagerDelegate* delegate_;
  double desiredAccuracy_ = -1;
  bool pauses_ = true;
  bool updating_ = false;
  bool heading_ = false;
};

}  // namespace qz::platform
