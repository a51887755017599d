/*
 * Implements the byte sources behind one positioned interface: memory chunks, a stdio file, a
 * temporary file descriptor and a window that forwards to another source. Reads and writes act at
 * the position that seek moves, and these calls do not lock by themselves, so callers sharing a
 * source hold the lock between acquire and release. Opening and destroying a file-backed source
 * take the lock on their own. Success and amount are separate answers: a read can return true with
 * a short or zero count, so the count has to be checked.
 */
#include "media/video/containers/ByteSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "memory/base/FileBackedStream.h"

namespace qz::media {

ByteSource::~ByteSource() = default;

// Returns with the lock held, so each call needs a matching release. There is one saved position
// per source: with restore, the first call stores the current position and later calls seek back
// to it.
void ByteSource::acquire(bool restore) {
  lock_.lock();
  if (!restore) return;
  if (savedPosition_ < 0) {
    int64_t p = -1;
    // On a source that is not open tell fails, the saved position stays -1 and the next restoring
    // acquire tries again.
    if (tell(&p)) savedPosition_ = p;
  } else {
    int64_t p;
    (void)seek(savedPosition_, SeekMode::kSet, &p);
  }
}

// The position is read before the lock is given back; afterwards another thread could already have
// moved it.
void ByteSource::release(bool save) {
  if (save) {
    int64_t p = -1;
    if (tell(&p)) savedPosition_ = p;
  }
  lock_.unlock();
}

MemoryByteSource::MemoryByteSource() : chunks_(new std::unique_ptr<uint8_t[]>[kChunkCount]) {}
MemoryByteSource::~MemoryByteSource() = default;

bool MemoryByteSource::open() {
  open_ = true;
  return true;
}

// The target is capped at the end but not at the start. With 100 bytes held, kEnd with -30 gives
// 70 and kSet with 500 gives 100. A negative target is kept: tell then returns false, and read and
// write do nothing.
bool MemoryByteSource::seek(int64_t offset, SeekMode mode, int64_t* position) {
  int64_t target = position_;
  if (mode == SeekMode::kCurrent) target = position_ + offset;
  else if (mode == SeekMode::kSet) target = offset;
  else if (mode == SeekMode::kEnd) target = size_ + offset;
  position_ = std::min(target, size_);
  if (position) *position = position_;
  return true;
}

// Copies chunk by chunk and stops at size_. A read of 32 bytes at 0x3FFF0 takes 16 from the first
// chunk and 16 from the second. Reaching the end is no failure; it shows in the count.
bool MemoryByteSource::read(uint8_t* buffer, uint32_t length, uint32_t* count) {
  *count = 0;
  if (!length || position_ < 0) return true;
  const int64_t end = std::min<int64_t>(position_ + length, size_);
  uint32_t done = 0;
  while (position_ < end) {
    const uint8_t* chunk = chunks_[size_t(position_ / kChunkBytes)].get();
    const uint32_t at = uint32_t(position_ % kChunkBytes);
    const uint32_t take = uint32_t(std::min<int64_t>(end - position_, kChunkBytes - at));
    if (!chunk) break;  // written past a hole: nothing there to copy
    std::memcpy(buffer + done, chunk + at, take);
    done += take;
    position_ += take;
  }
  *count = done;
  return true;
}

bool MemoryByteSource::write(const uint8_t* buffer, uint32_t length) {
  if (!length || position_ < 0) return true;
  const int64_t end = position_ + length;
  // Capacity is checked before the first copy, so a write that does not fit changes nothing.
  if (end > int64_t(kChunkBytes) * kChunkCount) return false;
  int64_t at = position_;
  uint32_t done = 0;
  while (at < end) {
    std::unique_ptr<uint8_t[]>& chunk = chunks_[size_t(at / kChunkBytes)];
    if (!chunk) {
      chunk.reset(new (std::nothrow) uint8_t[kChunkBytes]);
      // Size and position are set only after the loop, so a failed allocation leaves both as they
      // were, though bytes already copied into earlier chunks stay.
      if (!chunk) return false;
    }
    const uint32_t in = uint32_t(at % kChunkBytes);
    const uint32_t take = uint32_t(std::min<int64_t>(end - at, kChunkBytes - in));
    std::memcpy(chunk.get() + in, buffer + done, take);
    done += take;
    at += take;
  }
  // A write in the middle also shortens the data: 10 bytes written at 20 into 100 leave a size of
  // 30.
  size_ = position_ = end;
  return true;
}

bool MemoryByteSource::tell(int64_t* position) {
  *position = position_;
  return position_ >= 0;
}

bool MemoryByteSource::size(int64_t* size) {
  *size = size_;
  return size_ >= 0;
}

FileByteSource::FileByteSource(std::string path) : path_(std::move(path)) {}

FileByteSource::~FileByteSource() {
  lock_.lock();
  if (file_) std::fclose(file_);
  file_ = nullptr;
  lock_.unlock();
}

// Opening again keeps the file already open, and with it the position.
bool FileByteSource::open() {
  lock_.lock();
  if (!file_) file_ = std::fopen(path_.c_str(), "rb");
  const bool ok = file_ != nullptr;
  lock_.unlock();
  return ok;
}

bool FileByteSource::seek(int64_t offset, SeekMode mode, int64_t* position) {
  if (!file_) {
    if (position) *position = -1;
    return false;
  }
  const int whence = mode == SeekMode::kCurrent ? SEEK_CUR : mode == SeekMode::kSet ? SEEK_SET : SEEK_END;
  // An unknown mode counts as moved without calling fseeko, so the call just reports the position.
  const bool moved = (mode != SeekMode::kCurrent && mode != SeekMode::kSet && mode != SeekMode::kEnd) ||
                     fseeko(file_, offset, whence) == 0;
  const int64_t p = ftello(file_);
  if (position) *position = p;
  return moved && p >= 0;
}

bool FileByteSource::read(uint8_t* buffer, uint32_t length, uint32_t* count) {
  *count = file_ && length ? uint32_t(std::fread(buffer, 1, length, file_)) : 0;
  return file_ != nullptr;
}

bool FileByteSource::write(const uint8_t*, uint32_t) { return false; }

bool FileByteSource::tell(int64_t* position) {
  *position = file_ ? ftello(file_) : -1;
  return *position >= 0;
}

bool FileByteSource::size(int64_t* size) {
  *size = 0;
  if (!file_) return false;
  // Measuring goes to the end and back, which moves the shared position for a moment.
  const int64_t here = ftello(file_);
  if (fseeko(file_, 0, SEEK_END) != 0) return false;
  *size = ftello(file_);
  return fseeko(file_, here, SEEK_SET) == 0 && *size >= 0;
}

TempFileByteSource::TempFileByteSource(TempFileProvider* provider) : provider_(provider) {}

TempFileByteSource::~TempFileByteSource() {
  lock_.lock();
  closeFile();
  lock_.unlock();
}

void TempFileByteSource::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TempFileByteSource::open() {
  lock_.lock();
  if (fd_ < 0 && provider_) fd_ = provider_->createTempFile();
  const bool ok = fd_ >= 0;
  lock_.unlock();
  return ok;
}

// The old descriptor must go first, because open asks the provider only while fd_ is negative.
bool TempFileByteSource::reopen() {
  lock_.lock();
  closeFile();
  lock_.unlock();
  return open();
}

bool TempFileByteSource::seek(int64_t offset, SeekMode mode, int64_t* position) {
  if (fd_ < 0) {
    if (position) *position = -1;
    return false;
  }
  off_t p;
  if (mode == SeekMode::kCurrent || mode == SeekMode::kSet || mode == SeekMode::kEnd) {
    const int whence = mode == SeekMode::kCurrent ? SEEK_CUR : mode == SeekMode::kSet ? SEEK_SET : SEEK_END;
    p = lseek(fd_, off_t(offset), whence);
  } else {
    p = lseek(fd_, 0, SEEK_CUR);
  }
  if (position) *position = p;
  return p >= 0;
}

// The system call may deliver less than asked, so it is repeated until the request is filled, the
// file ends or an error comes. Interrupted calls are retried. Bytes read before an error are still
// counted.
bool TempFileByteSource::read(uint8_t* buffer, uint32_t length, uint32_t* count) {
  uint32_t done = 0;
  bool ok = fd_ >= 0;
  while (ok && done < length) {
    const ssize_t got = ::read(fd_, buffer + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    done += uint32_t(got);
  }
  *count = done;
  return ok;
}

bool TempFileByteSource::write(const uint8_t* buffer, uint32_t length) {
  if (fd_ < 0) return false;
  uint32_t done = 0;
  while (done < length) {
    const ssize_t put = ::write(fd_, buffer + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    // A result of zero ends the loop as a failure, since retrying without progress could spin
    // forever.
    if (put <= 0) return false;
    done += uint32_t(put);
  }
  return true;
}

bool TempFileByteSource::tell(int64_t* position) {
  *position = fd_ >= 0 ? int64_t(lseek(fd_, 0, SEEK_CUR)) : -1;
  return *position >= 0;
}

bool TempFileByteSource::size(int64_t* size) {
  struct stat st;
  *size = 0;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  *size = int64_t(st.st_size);
  return true;
}

// Nested windows are unwrapped first, so calls go straight to the real source. The end is
// absolute: a source standing at 108 with a length of 40 gives 148.
WindowByteSource::WindowByteSource(ByteSource* source, int64_t length) : source_(source) {
  while (source_->isWindow()) source_ = static_cast<WindowByteSource*>(source_)->source_;
  int64_t here = 0;
  (void)source_->tell(&here);
  end_ = here + length;
}

bool WindowByteSource::read(uint8_t* buffer, uint32_t length, uint32_t* count) {
  int64_t here = 0;
  (void)source_->tell(&here);
  // With the end at 148 and the source at 140, a read of 4 is passed on, while a read of 16 yields
  // a count of 0, seeks 16 further and still returns true.
  if (here + int64_t(length) <= end_) return source_->read(buffer, length, count);
  *count = 0;
  int64_t p;
  (void)source_->seek(length, SeekMode::kCurrent, &p);
  return true;
}

}  // namespace qz::media
