/*
 * Moves whole files between memory and a PlayerFileSystem, and supplies the stdio implementation
 * of that interface. The static routines open through the file system they are given, hold the
 * result in Released so that it closes on every return, and report failure by false or null.
 * readTextFile builds on readWholeFile and relies on the two zero bytes put after the data. The
 * clamp functions at the end stand apart and narrow 64-bit values.
 */
#include "player/PlayerFiles.h"

#include <cstdio>

#include "memory/base/CStringUtil.h"
#include "memory/base/TextEncoding.h"
#include "memory/heap/FixedMalloc.h"

namespace qz {

namespace {

class LocalFile final : public PlayerFile {
 public:
  explicit LocalFile(FILE* file) : file_(file) {}
  // Measures by seeking to the end and back, so a following read continues where the stream stood.
  // `out` is written only on success.
  bool size(int64_t& out) override {
    long here = std::ftell(file_);
    if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return false;
    long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, here, SEEK_SET) != 0) return false;
    out = end;
    return true;
  }
  bool read(void* buffer, uint32_t count, uint32_t& got) override {
    // Reaching the end of the file is no failure: the call returns true with `got` below `count`,
    // so callers that need every byte must compare the two.
    got = static_cast<uint32_t>(std::fread(buffer, 1, count, file_));
    return !std::ferror(file_);
  }
  void release() override { delete this; }

 private:
  ~LocalFile() override { std::fclose(file_); }
  FILE* file_;
};

class LocalWriter final : public PlayerFileWriter {
 public:
  explicit LocalWriter(FILE* file) : file_(file) {}
  bool write(const void* data, uint32_t length) override {
    return length == 0 || std::fwrite(data, 1, length, file_) == length;
  }
  void release() override { delete this; }

 private:
  ~LocalWriter() override { std::fclose(file_); }
  FILE* file_;
};

class LocalFileSystem final : public PlayerFileSystem {
 public:
  PlayerFile* openForRead(const char* path) override {
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    return file ? new LocalFile(file) : nullptr;
  }
  PlayerFileWriter* openForWrite(const char* path, FileWriteMode mode) override {
    // Truncate empties an existing file at the open, before any write.
    FILE* file = path ? std::fopen(path, mode == FileWriteMode::Append ? "ab" : "wb") : nullptr;
    return file ? new LocalWriter(file) : nullptr;
  }
};

// Releases an open file on every way out.
template <class T>
struct Released {
  T* item;
  ~Released() {
    if (item) item->release();
  }
};

}  // namespace

PlayerFileSystem& localFileSystem() {
  static LocalFileSystem* fs = new LocalFileSystem;
  return *fs;
}

bool PlatformServices::readFileHead(PlayerFileSystem& fs, const char* path, void* buffer, uint32_t count) {
  Released<PlayerFile> file{fs.openForRead(path)};
  if (!file.item) return false;
  uint32_t got = 0;
  return file.item->read(buffer, count, got) && got == count;
}

uint8_t* PlatformServices::readWholeFile(PlayerFileSystem& fs, const char* path, uint32_t& size) {
  Released<PlayerFile> file{fs.openForRead(path)};
  if (!file.item) return nullptr;
  int64_t length = 0;
  // The bound leaves room for the two extra bytes in 32 bits: the largest length, 4294967293, plus
  // 2 is 4294967295.
  if (!file.item->size(length) || length < 0 || length > int64_t{0xFFFFFFFF} - 2) return nullptr;
  auto* buffer = static_cast<uint8_t*>(runtimeAlloc(static_cast<size_t>(length) + 2));
  uint32_t got = 0;
  if (!file.item->read(buffer, static_cast<uint32_t>(length), got) || got != static_cast<uint32_t>(length)) {
    runtimeFree(buffer);
    return nullptr;
  }
  // An empty file also gets here: it returns a non-null buffer holding just these zeros, with
  // `size` 0.
  buffer[length] = 0;
  buffer[length + 1] = 0;
  size = static_cast<uint32_t>(length);
  return buffer;
}

char* PlatformServices::readTextFile(PlayerFileSystem& fs, const char* path) {
  uint32_t size = 0;
  uint8_t* raw = readWholeFile(fs, path, size);
  if (!raw) return nullptr;
  // An odd byte after a UTF-16 mark is dropped: zeroing it ends the text
  // on a whole unit inside the two terminating zero bytes.
  const int encoding = detectBomEncoding(raw);
  // With size 5 (two mark bytes, one unit and a stray byte) raw[4] becomes 0.
  if ((encoding == kEncodingUtf16BigEndian || encoding == kEncodingUtf16Native) && size % 2 == 1) raw[size - 1] = 0;
  // The system code page of this platform is Windows Latin-1.
  char* text = encoding == kEncodingUtf8 ? copyCString(reinterpret_cast<const char*>(raw + 3))
               : encoding == kEncodingSystemNative
                   ? convertToUtf8(raw, encoding, NativeCodePage::WindowsLatin1)
                   : convertToUtf8(raw + 2, encoding, NativeCodePage::WindowsLatin1);
  runtimeFree(raw);
  return text;
}

bool PlatformServices::writeWholeFile(PlayerFileSystem& fs, const char* path, const void* data, uint32_t length,
                                      FileWriteMode mode) {
  Released<PlayerFileWriter> writer{fs.openForWrite(path, mode)};
  if (!writer.item) return false;
  return writer.item->write(data, length);
}

// The result looks at the raw high bits, so negatives count too: -1 gives 0 and true, 0x100000000
// gives 0xFFFFFFFF and true, 0xFFFFFFFF stays and gives false.
bool clampFileSize(int64_t v, uint32_t& out) {
  out = v < 0 ? 0u : v > int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
  return (static_cast<uint64_t>(v) >> 32) != 0;
}

// 0x80000000 gives 0x7FFFFFFF and true; -5 gives 0 and true.
bool clampToInt32(int64_t v, int32_t& out) {
  out = v < 0 ? 0 : v > int64_t{0x7FFFFFFF} ? 0x7FFFFFFF : static_cast<int32_t>(v);
  return (static_cast<uint64_t>(v) >> 31) != 0;
}

}  // namespace qz
