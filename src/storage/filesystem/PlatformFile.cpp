// Open files: a logical position over a descriptor whose own offset is
// moved only when a read or write needs it there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>

#include "storage/filesystem/FileErrors.h"
#include "storage/filesystem/FileSystem.h"

namespace qz::storage {

// The descriptor must arrive standing at end, since handlePosition_ starts there without a seek.
// position_ is the caller's place, handlePosition_ the descriptor's, and size_ the cached length
// that read() and seek() rely on without asking the system. The object owns the descriptor and
// closes it.
PlatformFile::PlatformFile(FileSystem* owner, int fd, std::string path, int64_t end)
    : owner_(owner), fd_(fd), path_(std::move(path)), handlePosition_(end), size_(end) {}

PlatformFile::~PlatformFile() {
  ::close(fd_);
  if (deleteOnClose_) (void)::unlink(path_.c_str());
}

bool PlatformFile::fail(int32_t number) {
  lastError_ = number;
  return false;
}

bool PlatformFile::failErrno(int error) {
  lastOsError_ = error;
  return fail(errnoToFileError(error));
}

bool PlatformFile::moveHandle(int64_t to) {
  if (::lseek(fd_, to, SEEK_SET) < 0) return failErrno(errno);
  handlePosition_ = to;
  return true;
}

bool PlatformFile::getPosition(int64_t* out) const {
  *out = position_;
  return true;
}

bool PlatformFile::getSize(int64_t* out) const {
  *out = size_;
  return true;
}

// whence 1 counts from the start, 2 from the end and anything else from position_: with size_ 100,
// offset -10 and whence 2 give 90. A place past the end is accepted, and the descriptor itself is
// not moved here. An overflowing or negative result fails and sends position_ back to 0.
bool PlatformFile::seek(int64_t offset, int whence, int64_t* newPosition) {
  const int64_t base = whence == 1 ? 0 : whence == 2 ? size_ : position_;
  int64_t to = 0;
  if (__builtin_add_overflow(offset, base, &to) || to < 0) {
    position_ = 0;
    *newPosition = 0;
    return fail(FileError::kIoError);
  }
  position_ = to;
  lastError_ = 0;
  *newPosition = to;
  return true;
}

bool PlatformFile::read(void* buffer, uint64_t capacity, uint64_t* count) {
  const bool untrusted = lastError_ != 0;
  lastError_ = 0;
  *count = 0;
  if (position_ >= size_) return true;
  // After an error the descriptor's real offset may differ from handlePosition_, so equal numbers
  // are not enough to skip the lseek.
  if ((untrusted || handlePosition_ != position_) && !moveHandle(position_)) return false;
  // With size_ 100, position_ 90 and capacity 64, want is 10; the loop then gathers short reads
  // until it has them.
  uint64_t want = std::min<uint64_t>(capacity, uint64_t(size_ - position_));
  uint64_t done = 0;
  while (done < want) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *count = 0;
      return failErrno(errno);
    }
    if (n == 0) break;
    done += uint64_t(n);
  }
  *count = done;
  position_ += int64_t(done);
  handlePosition_ += int64_t(done);
  return true;
}

bool PlatformFile::write(const void* buffer, uint64_t count) {
  const bool untrusted = lastError_ != 0;
  lastError_ = 0;
  if (position_ > size_) {
    // The gap reads as zero bytes.
    if (::ftruncate(fd_, position_) != 0) return failErrno(errno);
    size_ = position_;
    if (!moveHandle(position_)) return false;
  } else if ((untrusted || handlePosition_ != position_) && !moveHandle(position_)) {
    return false;
  }
  uint64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Where the handle stands is unknown now; the error says so.
      const int error = n < 0 ? errno : EIO;
      // Part of the data may have landed past the old end, so size_ grows to match, while
      // position_ stays where the write began.
      off_t end = ::lseek(fd_, 0, SEEK_END);
      if (end >= 0 && end > size_) size_ = end;
      return failErrno(error);
    }
    done += uint64_t(n);
  }
  position_ += int64_t(count);
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return failErrno(errno);
  // Measuring the length leaves the descriptor at the end: 10 bytes written at 20 in a 100-byte
  // file give position_ 30 but handlePosition_ 100, so a following write at 30 seeks first.
  size_ = handlePosition_ = end;
  return true;
}

bool PlatformFile::append(const void* buffer, uint64_t count) {
  lastError_ = 0;
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return failErrno(errno);
  position_ = handlePosition_ = end;
  return write(buffer, count);
}

bool PlatformFile::truncate() {
  lastError_ = 0;
  if (::ftruncate(fd_, position_) != 0) return failErrno(errno);
  size_ = position_;
  return moveHandle(position_);
}

bool PlatformFile::flush() {
  lastError_ = 0;
  const int error = owner_->syncDescriptor(fd_);
  return error == 0 || failErrno(error);
}

// The comparison is strict, so exactly kWriteGuardBytes free is refused. A refusal shows in
// refusedForSpace_ and leaves lastError_ alone.
bool PlatformFile::spaceAllowsWrite() {
  double free = 0, total = 0;
  // Space that cannot be read does not stop the write: a write that then
  // fails reports itself.
  refusedForSpace_ = owner_->getVolumeSpace(path_, &free, &total) && !(free > kWriteGuardBytes);
  return !refusedForSpace_;
}

bool PlatformFile::writeChecked(const void* buffer, uint64_t count) {
  return spaceAllowsWrite() && write(buffer, count);
}

bool PlatformFile::appendChecked(const void* buffer, uint64_t count) {
  return spaceAllowsWrite() && append(buffer, count);
}

}  // namespace qz::storage
