#pragma once
// What the peer-to-peer library needs of the memory layer: the base of its
// reference-counted objects, the random-source interface it draws from, an
// adapter that feeds that interface from a platform secure random source,
// and hexadecimal text of byte strings.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qz {

class PryleString;

/// Base of the peer-to-peer library's objects: starts with one reference.
class RtmfpObject {
 public:
  RtmfpObject() = default;
  virtual ~RtmfpObject();
  RtmfpObject(const RtmfpObject&) = delete;
  RtmfpObject& operator=(const RtmfpObject&) = delete;

  int32_t refCount() const noexcept { return refCount_.load(std::memory_order_acquire); }
  void retain() noexcept { refCount_.fetch_add(1, std::memory_order_relaxed); }
  /// Drops one reference; the last one deletes the object.
  void release();

 private:
  std::atomic<int32_t> refCount_{1};
};

/// The library's random-source interface.
class RtmfpRandomSource : public RtmfpObject {
 public:
  /// Fills `count` bytes; true when the whole buffer was filled.
  virtual bool fillRandom(void* buffer, size_t count) = 0;
};

/// A platform secure random source; the security layer supplies the real
/// one. Objects live in runtimeAlloc memory.
class SecureRandomSource {
 public:
  static constexpr int kOk = 0;
  static constexpr int kNullBuffer = 1;
  static constexpr int kRefused = 2;

  SecureRandomSource() = default;
  virtual ~SecureRandomSource();
  SecureRandomSource(const SecureRandomSource&) = delete;
  SecureRandomSource& operator=(const SecureRandomSource&) = delete;

  /// Fills `count` bytes: kOk, kNullBuffer or kRefused.
  virtual int fill(void* buffer, size_t count) = 0;

  static void* operator new(size_t size);
  static void operator delete(void* p);
};

/// Feeds the library's random-source interface from a secure source, which
/// it owns and destroys with itself.
class RtmfpRandomAdapter final : public RtmfpRandomSource {
 public:
  explicit RtmfpRandomAdapter(SecureRandomSource* source) : source_(source) {}
  ~RtmfpRandomAdapter() override;

  /// True only when the source reported success.
  bool fillRandom(void* buffer, size_t count) override;

 private:
  SecureRandomSource* source_;  ///< Owned; may be null (then nothing is filled).
};

/// Two lower-case hexadecimal digits per byte, high nibble first. Null
/// bytes give the empty text.
PryleString bytesToHex(const uint8_t* bytes, size_t length);

}  // namespace qz
