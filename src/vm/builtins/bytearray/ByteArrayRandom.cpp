/*
 * Fills a caller's buffer with random bytes from a device file or from the kernel's generator.
 * Both fills loop over partial reads, retry when a signal interrupts them, and stop at any other
 * error, returning the count obtained so far. Callers must compare that count with the length they
 * asked for, because nothing is thrown and the bytes past it stay unwritten. The two test settings
 * are separate relaxed atomics, so a fill running during a change may see either value.
 */
#include "vm/builtins/bytearray/ByteArrayRandom.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qz::bytearrayrandom {

namespace {
std::atomic<const char*> testDevice{nullptr};
std::atomic<bool> kernelOn{true};
}  // namespace

const char* devicePath() {
  const char* path = testDevice.load(std::memory_order_relaxed);
  return path ? path : "/dev/random";
}

uint32_t fillFromDevice(const char* path, uint8_t* out, uint32_t length) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint32_t done = 0;
  while (done < length) {
    ssize_t got = ::read(fd, out + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  ::close(fd);
  return done;
}

uint32_t fillFromKernel(uint8_t* out, uint32_t length) {
  if (!kernelOn.load(std::memory_order_relaxed)) return 0;
  uint32_t done = 0;
  while (done < length) {
    ssize_t got = ::getrandom(out + done, length - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

void setSourcesForTesting(const char* path, bool kernelGenerator) {
  testDevice.store(path, std::memory_order_relaxed);
  kernelOn.store(kernelGenerator, std::memory_order_relaxed);
}

}  // namespace qz::bytearrayrandom
