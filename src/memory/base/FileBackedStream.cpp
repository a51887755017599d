/*
 * Keeps a byte stream in a temporary file that has no name once it is open. The provider creates
 * the descriptor, the byte source owns it and hides partial transfers, and the stream on top
 * tracks separate read and write positions. Both ends share the descriptor's single file offset,
 * so each stream read or write seeks to its own position first.
 */
#include "memory/base/FileBackedStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "memory/base/internal/StreamRuntime.h"

namespace qz {

using base_internal::rtAlloc;
using base_internal::rtFree;

DirectoryTempFileProvider::DirectoryTempFileProvider(const char* dir) {
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  size_t n = std::strlen(dir);
  dir_ = static_cast<char*>(rtAlloc(n + 1, 0));
  std::memcpy(dir_, dir, n + 1);
}

DirectoryTempFileProvider::~DirectoryTempFileProvider() { rtFree(dir_); }

int DirectoryTempFileProvider::createTempFile() {
  static const char kPattern[] = "/qzstream-XXXXXX";
  size_t n = std::strlen(dir_);
  // sizeof kPattern counts the terminator, so the size is exact: "/tmp" needs 4 + 17 = 21 bytes.
  char* path = static_cast<char*>(rtAlloc(n + sizeof kPattern, base_internal::kAllocMayFail));
  if (!path) return -1;
  std::memcpy(path, dir_, n);
  std::memcpy(path + n, kPattern, sizeof kPattern);
  // mkostemp replaces the X characters in place, so the path must be a writable copy, and unlink
  // then gets the real name.
  int fd = mkostemp(path, O_CLOEXEC);  // creates with mode 0600, never an existing file
  if (fd >= 0) unlink(path);
  rtFree(path);
  return fd;
}

TempFileByteSource::TempFileByteSource(TempFileProvider* provider) : provider_(provider) {}

TempFileByteSource::~TempFileByteSource() { close(); }

void* TempFileByteSource::operator new(size_t size) { return rtAlloc(size, 0); }
void TempFileByteSource::operator delete(void* p) { rtFree(p); }

bool TempFileByteSource::open() {
  close();
  fd_ = provider_ ? provider_->createTempFile() : -1;
  return fd_ >= 0;
}

void TempFileByteSource::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TempFileByteSource::reset() {
  close();
  return open();
}

bool TempFileByteSource::seek(uint64_t offset, int mode, int64_t* outPosition) {
  off_t result = -1;
  // off_t is signed, so an offset above INT64_MAX would turn negative; it is refused here and
  // result stays -1.
  if (fd_ >= 0 && mode == kSeekFromStart && offset <= uint64_t(INT64_MAX))
    result = lseek(fd_, off_t(offset), SEEK_SET);
  if (outPosition) *outPosition = result;
  return result >= 0;
}

// Loops because ::read may deliver less than asked. End of file stops the loop with ok still true,
// so a short count with a true answer means the file ended.
bool TempFileByteSource::read(void* destination, size_t count, size_t* outRead) {
  size_t done = 0;
  bool ok = fd_ >= 0;
  auto* dst = static_cast<uint8_t*>(destination);
  while (ok && done < count) {
    ssize_t got = ::read(fd_, dst + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    done += size_t(got);
  }
  if (outRead) *outRead = done;
  return ok;
}

bool TempFileByteSource::write(const void* data, size_t count) {
  if (fd_ < 0) return false;
  const auto* src = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    // The offset moves with each partial write, so the next round continues at src + done without
    // a seek.
    ssize_t put = ::write(fd_, src + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += size_t(put);
  }
  return true;
}

FileBackedStream::FileBackedStream(TempFileProvider* provider) : source_(new TempFileByteSource(provider)) {
  (void)source_->open();  // a stream without a file refuses every write
}

FileBackedStream::~FileBackedStream() { delete source_; }

bool FileBackedStream::isOpen() const { return source_->isOpen(); }

bool FileBackedStream::write(const void* data, size_t n) {
  if (n == 0) return true;
  int64_t at = 0;
  if (!source_->seek(writePos_, TempFileByteSource::kSeekFromStart, &at)) return false;
  if (!source_->write(data, n)) {
    // Whatever part reached the file lies past the write end and is
    // overwritten by the next write.
    return false;
  }
  // Advances only after the whole block is in the file, so readers never see part of a failed
  // write.
  writePos_ += n;
  return true;
}

size_t FileBackedStream::read(void* destination, size_t n, uint32_t flags) {
  if (!destination || n == 0) return 0;
  n = size_t(std::min<uint64_t>(n, available()));
  if (n == 0) return 0;
  int64_t at = 0;
  if (!source_->seek(readPos_, TempFileByteSource::kSeekFromStart, &at)) return 0;
  // The count matters rather than the answer: bytes that arrived before an error are still
  // delivered and consumed.
  size_t got = 0;
  (void)source_->read(destination, n, &got);
  if (!(flags & kPeek)) readPos_ += got;
  return got;
}

bool FileBackedStream::skip(uint64_t n) {
  // Comparing with available() first keeps readPos_ + n from overflowing. With positions 10 and
  // 14, skipping 3 gives 13 and skipping 100 stops at 14.
  readPos_ = n >= available() ? writePos_ : readPos_ + n;
  return true;
}

void FileBackedStream::reset() {
  readPos_ = writePos_ = 0;
  source_->reset();
}

}  // namespace qz
