// The synchronous file stream under FileStream: a buffer on the file's
// 4096-byte blocks, the open modes' flags and the stream's errors.
#include "storage/api/FileStreamObject.h"

#include <algorithm>
#include <cstring>

#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerToplevel.h"
#include "storage/api/AsyncFileStream.h"
#include "storage/api/ScriptFiles.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::storage {

namespace {

constexpr int32_t kStreamNotOpen = 2029;
constexpr int32_t kInvalidCall = 2037;
constexpr int32_t kInvalidParam = 2004;

[[noreturn]] void raise(Toplevel* toplevel, BuiltinClass cls, int32_t number) {
  static_cast<PlayerToplevel*>(toplevel)->throwPlayerError(cls, number);
}

bool seekFile(PlatformFile* file, int64_t offset, int whence) {
  int64_t at = 0;
  return file->seek(offset, whence, &at);
}

}  // namespace

uint32_t fileModeFlags(const char* mode) {
  if (!mode || std::strcmp(mode, "read") == 0) return OpenFlags::kRead;
  if (std::strcmp(mode, "write") == 0) return OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kTruncate;
  if (std::strcmp(mode, "update") == 0) return OpenFlags::kRead | OpenFlags::kWrite | OpenFlags::kCreate;
  if (std::strcmp(mode, "append") == 0) return OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kAppend;
  return 0;
}

// ---- the stream under a FileStream ----

FileStreamEngine::FileStreamEngine(Player* player, Toplevel* toplevel, FileStreamObject* owner, uint32_t flags)
    : PlayerAsyncObject(player), toplevel_(toplevel), owner_(owner), flags_(flags) {}

void FileStreamEngine::detach() {
  if (!owner_) return;
  owner_->streamGone(this);
  owner_ = nullptr;
}

void FileStreamEngine::release() {
  detach();
  if (!closed_) closeQuietly();
  closed_ = true;
  if (!isCancelled()) cancel();
}

// Cancelled by its registry too (the player's end): the owner must not keep a stream that is about to go.
void FileStreamEngine::onCancel() {
  detach();
  if (!closed_) closeQuietly();
  closed_ = true;
}

// Through one message per turn, so bytes written in a turn are in the file after it.
namespace {
class FlushMessage final : public PlayerAsyncMessage {
 public:
  void run(PlayerAsyncObject* target) override { static_cast<SyncFileStream*>(target)->flushAtTurnEnd(); }
};
}  // namespace

SyncFileStream::~SyncFileStream() {
  // Closed by its release or cancel before the registry lets it go; this is for the unregistered case.
  if (file_ && dirty_) (void)writeBuffer();
}

void SyncFileStream::postFlush() {
  if (flushPosted_ || isCancelled()) return;
  flushPosted_ = true;
  Player::postAsyncMessage(this, new FlushMessage);
}

void SyncFileStream::flushAtTurnEnd() {
  flushPosted_ = false;
  if (!file_ || !dirty_) return;
  if (!writeBuffer()) return;  // still dirty: the next flush raises the error
  dirty_ = false;
  if (append()) {
    int64_t at = 0;
    if (file_->getPosition(&at)) position_ = bufferStart_ = uint64_t(at);
    bufferLength_ = 0;
  }
  (void)file_->flush();
}

bool SyncFileStream::writeBuffer() {
  if (append()) return file_->appendChecked(buffer_, bufferLength_);
  return seekFile(file_.get(), int64_t(bufferStart_), 1) && file_->writeChecked(buffer_, bufferLength_);
}

void SyncFileStream::closeQuietly() {
  // What is still dirty is written; its errors go nowhere.
  if (file_ && dirty_) (void)writeBuffer();
  dirty_ = false;
  file_.reset();
  closed_ = true;
}

void SyncFileStream::fail(int32_t number) const { raise(toplevel_, BuiltinClass::IOError, number); }

// A write the free-space guard refused records no number (the file's last one may be an older
// failure's): the write error stands for it.
int32_t SyncFileStream::writeError() const {
  if (file_->refusedForSpace() || file_->getLastError() == 0) return 2038;
  return file_->getLastError();
}

bool SyncFileStream::open(FileSystem* files, const std::string& path, int32_t* error) {
  if ((flags_ & OpenFlags::kWrite) != 0) (void)files->createParentDirectory(path);
  file_.reset(files->openFile(path, flags_));
  if (!file_) {
    *error = files->getLastError();
    return false;
  }
  int64_t size = 0;
  (void)file_->getSize(&size);
  size_ = uint64_t(size);
  if (append()) {
    int64_t end = 0;
    if (file_->seek(0, 2, &end)) position_ = uint64_t(end);
  }
  bufferStart_ = position_;
  return true;
}

uint32_t SyncFileStream::available() {
  if (!file_ || position_ >= size_) return 0;
  return uint32_t(std::min<uint64_t>(size_ - position_, UINT32_MAX));
}

void SyncFileStream::read(void* out, uint32_t count) {
  if (count > available()) throwEndOfFile();
  if (dirty_) flush();
  auto* to = static_cast<uint8_t*>(out);
  while (count > 0) {
    const bool inBuffer = position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_;
    if (!inBuffer) {
      if (count > kBufferSize) {
        // A large read goes straight to the destination.
        uint64_t got = 0;
        if (!seekFile(file_.get(), int64_t(position_), 1) || !file_->read(to, count, &got)) fail(file_->getLastError());
        if (got == 0) throwEndOfFile();
        position_ += got;
        to += got;
        count -= uint32_t(got);
        bufferStart_ = position_;
        bufferLength_ = 0;
        continue;
      }
      // Refill up to the next block boundary, so later reads stay aligned.
      bufferStart_ = position_;
      const uint32_t want = kBufferSize - uint32_t(position_ % kBufferSize);
      uint64_t got = 0;
      if (!seekFile(file_.get(), int64_t(position_), 1) || !file_->read(buffer_, want, &got)) fail(file_->getLastError());
      bufferLength_ = uint32_t(got);
      if (got == 0) throwEndOfFile();
    }
    const uint32_t offset = uint32_t(position_ - bufferStart_);
    const uint32_t n = std::min(count, bufferLength_ - offset);
    std::memcpy(to, buffer_ + offset, n);
    to += n;
    count -= n;
    position_ += n;
  }
}

void SyncFileStream::write(const void* in, uint32_t count) {
  const auto* from = static_cast<const uint8_t*>(in);
  if (count > kBufferSize) {
    if (dirty_) flush();
    if (append()) {
      // At the file's end as it is now, also when another writer grew it.
      if (!file_->appendChecked(from, count)) fail(writeError());
      int64_t at = 0;
      if (file_->getPosition(&at)) position_ = uint64_t(at);
    } else {
      if (!seekFile(file_.get(), int64_t(position_), 1)) fail(file_->getLastError());
      if (!file_->writeChecked(from, count)) fail(writeError());
      position_ += count;
    }
    size_ = std::max(size_, position_);
    bufferStart_ = position_;
    bufferLength_ = 0;
    return;
  }
  while (count > 0) {
    if (!dirty_) {
      // A clean buffer starts again at the position.
      bufferStart_ = position_;
      bufferLength_ = 0;
    }
    const uint32_t offset = uint32_t(position_ - bufferStart_);
    const uint32_t capacity = kBufferSize - uint32_t(bufferStart_ % kBufferSize);
    const uint32_t n = std::min(count, capacity - offset);
    std::memcpy(buffer_ + offset, from, n);
    bufferLength_ = std::max(bufferLength_, offset + n);
    dirty_ = true;
    from += n;
    count -= n;
    position_ += n;
    size_ = std::max(size_, position_);
    if (bufferLength_ == capacity) flush();
  }
  if (dirty_) postFlush();
}

void SyncFileStream::flush() {
  if (!file_ || !dirty_) return;
  dirty_ = false;
  if (!writeBuffer()) {
    // The bytes did not reach the file: the position goes back over them, and the size is the file's again.
    position_ -= std::min<uint64_t>(position_, bufferLength_);
    bufferStart_ = position_;
    bufferLength_ = 0;
    int64_t size = 0;
    if (file_->getSize(&size)) size_ = uint64_t(size);
    fail(writeError());
  }
  if (append()) {
    int64_t at = 0;
    if (file_->getPosition(&at)) position_ = bufferStart_ = uint64_t(at);
    bufferLength_ = 0;
  }
  // The buffer now holds what the file holds; a following read may use it. Bytes that cannot be made
  // to reach storage are a failed write too.
  if (!file_->flush()) fail(file_->getLastError() ? file_->getLastError() : 2038);
}

void SyncFileStream::setPosition(uint64_t position) {
  if (append()) raise(toplevel_, BuiltinClass::IllegalOperationError, kInvalidCall);
  if (dirty_) flush();
  if (position >= bufferStart_ && position < bufferStart_ + bufferLength_) {
    position_ = position;
    return;
  }
  bufferLength_ = 0;
  if (!seekFile(file_.get(), int64_t(std::min<uint64_t>(position, INT64_MAX)), 1)) fail(file_->getLastError());
  position_ = position;
  bufferStart_ = position;
  int64_t size = 0;
  if (file_->getSize(&size)) size_ = uint64_t(size);
}

void SyncFileStream::truncate() {
  if (dirty_) flush();
  // The buffer may hold bytes past the new end.
  bufferStart_ = position_;
  bufferLength_ = 0;
  if (!seekFile(file_.get(), int64_t(std::min<uint64_t>(position_, INT64_MAX)), 1) || !file_->truncate())
    fail(file_->getLastError() ? file_->getLastError() : 2038);
  int64_t size = 0;
  if (file_->getSize(&size)) size_ = uint64_t(size);
}

void SyncFileStream::close() {
  if (!file_) return;
  closed_ = true;
  if (dirty_) {
    // Closed whatever the flush answers; its error still reaches the caller.
    struct Closer {
      std::unique_ptr<PlatformFile>& file;
      ~Closer() { file.reset(); }
    } closer{file_};
    flush();
    return;
  }
  file_.reset();
}

// ---- FileStream ----

FileStreamObject::~FileStreamObject() {
  // The object's end: an open stream is let go (a synchronous one writes what is dirty).
  if (FileStreamEngine* stream = stream_) stream->release();
}

void FileStreamObject::open(const std::string& path, String* mode, Opening how) {
  Toplevel* top = toplevel();
  uint32_t flags = OpenFlags::kRead;
  if (mode) {
    Utf8StringCopy text(mode);
    flags = fileModeFlags(text.c_str());
    if (flags == 0) raise(top, BuiltinClass::ArgumentError, kInvalidParam);
  }
  // A stream already open is let go first; its errors are not this open's.
  if (FileStreamEngine* old = stream_) old->release();
  Player* player = scriptPlayer(top);
  FileSystem* files = scriptFileSystem(top);
  if (how == Opening::Async) {
    auto* stream = new AsyncFileStream(player, top, this, path, flags, makeWorkerFileSystem(top));
    stream->setEndian(endian);
    stream->setObjectEncoding(objectEncoding);
    stream_ = stream;
    stream->start(readAhead);
    return;
  }
  auto* stream = new SyncFileStream(player, top, this, flags);
  stream->setEndian(endian);
  stream->setObjectEncoding(objectEncoding);
  int32_t error = 2038;
  if (!files || !stream->open(files, path, &error)) {
    // A failed open leaves no stream.
    stream->release();
    raise(top, BuiltinClass::IOError, error ? error : 2038);
  }
  stream_ = stream;
}

// Without a stream (never opened, or one that ended with "close" or "ioError") nothing happens; a stream that was
// closed and is still attached answers 2029 as every member does.
void FileStreamObject::close() {
  if (!stream_) return;
  if (stream_->closed()) raise(toplevel(), BuiltinClass::IOError, kStreamNotOpen);
  stream_->close();
}

FileStreamEngine& FileStreamObject::stream(uint32_t direction) {
  if (!stream_ || stream_->closed() || (stream_->flags() & direction) == 0)
    raise(toplevel(), BuiltinClass::IOError, kStreamNotOpen);
  return *stream_;
}

void FileStreamObject::noteListeners() {
  VmCore* c = core();
  listening.ioError = hasListener(c->internLatin1Chars("ioError"));
  listening.progress = hasListener(c->internLatin1Chars("progress"));
  listening.complete = hasListener(c->internLatin1Chars("complete"));
  listening.close = hasListener(c->internLatin1Chars("close"));
  listening.outputProgress = hasListener(c->internLatin1Chars("outputProgress"));
  if (stream_) stream_->listenersChanged();
}

}  // namespace qz::storage
