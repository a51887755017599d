#pragma once
// A 3D device as the platform makes it for a stage's 3D layer: what a new
// context needs of it. Drawing, resources and presenting belong to the 3D
// subsystem and grow this interface there.

#include <cstdint>
#include <string>

namespace qz {

class Stage3DDevice {
 public:
  virtual ~Stage3DDevice() = default;
  /// Readies the device; false when it cannot be used.
  virtual bool initialize() = 0;
  /// Profile code: 0 "baselineConstrained" ... 6 "enhanced"; -1 before one is chosen.
  virtual int32_t profile() const = 0;
  virtual void setProfile(int32_t code) = 0;
  /// The description the context's driverInfo answers.
  virtual std::string driverInfo() const = 0;
};

}  // namespace qz
