#pragma once
// Randomness of the peer-to-peer library. Key material and nonces come from
// the operating system's random device through `RandomSource`; cheap choices
// (skip-list levels, randomised picks in flows and groups) from
// `MinStdRandom`, which every user builds for itself.

#include <cstddef>
#include <cstdint>

#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class RandomByteSource : public RefObject {
 public:
  /// Exactly `length` bytes into `buffer`, or false.
  virtual bool fill(uint8_t* buffer, size_t length) = 0;
  virtual bool isUsable() const = 0;
};

/// The random device: "/dev/urandom", else "/dev/random", read-only. One read
/// per fill; a short read fails and is not retried.
class DevRandom : public RandomByteSource {
 public:
  DevRandom();
  /// Tests: other device paths (either may be null: not tried).
  DevRandom(const char* firstPath, const char* secondPath);
  ~DevRandom() override;
  DevRandom(const DevRandom&) = delete;
  DevRandom& operator=(const DevRandom&) = delete;

  bool fill(uint8_t* buffer, size_t length) override;
  bool isUsable() const override { return descriptor_ != -1; }

 private:
  int32_t descriptor_ = -1;  ///< Owned; -1 when no device opened.
};

/// The source the library asks for key material. `fill` is the one
/// operation the library calls, so a subclass backed by another generator
/// (the host's secure random source) may stand in for it. With no usable
/// device every fill fails: nothing weaker is put in its place.
class RandomSource : public RefObject {
 public:
  /// Over a new DevRandom.
  RandomSource();
  /// Over `source` (retained; null makes every fill fail).
  explicit RandomSource(RandomByteSource* source);
  ~RandomSource() override;
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;

  virtual bool fill(uint8_t* buffer, size_t length);

 private:
  RandomByteSource* source_;  ///< Retained.
};

/// The minimal standard generator (multiplier 16807, modulus 2^31 - 1) on a
/// 64-bit state. Not for secrets.
class MinStdRandom : public RefObject {
 public:
  /// Seeded with the generator's own address.
  MinStdRandom();
  void seed(uint64_t value) { state_ = value; }
  /// One step; the new state. For states 1 .. 2^31 - 2 this is
  /// 16807 * s mod (2^31 - 1); larger states come down within a few steps.
  uint64_t next();
  static constexpr uint64_t maximum() { return 0x7fffffffu; }

 private:
  uint64_t state_;
};

}  // namespace qz::net::rtmfp
