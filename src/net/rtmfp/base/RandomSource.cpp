#include "net/rtmfp/base/RandomSource.h"

#include <fcntl.h>
#include <unistd.h>

namespace qz::net::rtmfp {

DevRandom::DevRandom() : DevRandom("/dev/urandom", "/dev/random") {}

DevRandom::DevRandom(const char* firstPath, const char* secondPath) {
  if (firstPath) descriptor_ = ::open(firstPath, O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0 && secondPath) descriptor_ = ::open(secondPath, O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) descriptor_ = -1;
}

DevRandom::~DevRandom() {
  if (descriptor_ != -1) ::close(descriptor_);
}

bool DevRandom::fill(uint8_t* buffer, size_t length) {
  if (!isUsable()) return false;
  if (length == 0) return true;
  if (!buffer) return false;
  ssize_t got = ::read(descriptor_, buffer, length);
  return got >= 0 && static_cast<size_t>(got) == length;
}

RandomSource::RandomSource() : source_(new DevRandom()) {}

RandomSource::RandomSource(RandomByteSource* source) : source_(retained(source)) {}

RandomSource::~RandomSource() { releaseAndClear(source_); }

bool RandomSource::fill(uint8_t* buffer, size_t length) { return source_ && source_->fill(buffer, length); }

MinStdRandom::MinStdRandom() : state_(reinterpret_cast<uintptr_t>(this)) {}

uint64_t MinStdRandom::next() {
  uint64_t lo = 16807u * (state_ & 0xffffu);
  uint64_t hi = 16807u * (state_ >> 16);
  uint64_t x = lo + ((hi & 0x7fffu) << 16) + (hi >> 15);
  if (x >> 31) x -= 0x7fffffffu;
  state_ = x;
  return x;
}

}  // namespace qz::net::rtmfp
