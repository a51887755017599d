#include "player/PlayerFiles.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "memory/heap/FixedMalloc.h"

namespace qz {

namespace {

class LocalFile final : public PlayerFile {
 public:
  explicit LocalFile(FILE* file) : file_(file) {}
  bool size(int64_t& out) override {
    long here = std::ftell(file_);
    if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return false;
    long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, here, SEEK_SET) != 0) return false;
    out = end;
    return true;
  }
  bool read(void* buffer, uint32_t count, uint32_t& got) override {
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

char* copyText(const char* text, size_t length) {
  char* out = static_cast<char*>(runtimeAlloc(length + 1));
  std::memcpy(out, text, length);
  out[length] = '\0';
  return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 of `byteCount` bytes after a mark. An odd last byte is dropped, a
// zero unit ends the text as in any C text, and a surrogate without its
// partner becomes U+FFFD.
char* utf16FileToUtf8(const uint8_t* bytes, uint32_t byteCount, bool bigEndian) {
  std::string out;
  uint32_t count = byteCount / 2;
  auto unitAt = [&](uint32_t i) -> uint32_t {
    return bigEndian ? (bytes[2 * i] << 8) | bytes[2 * i + 1] : bytes[2 * i] | (bytes[2 * i + 1] << 8);
  };
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t u = unitAt(i);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      uint32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return copyText(out.data(), out.size());
}

// The system code page of this platform is Latin-1: each byte is the code
// point of the same number.
char* latin1ToUtf8(const uint8_t* bytes) {
  std::string out;
  for (const uint8_t* b = bytes; *b; ++b) appendUtf8(out, *b);
  return copyText(out.data(), out.size());
}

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
  if (!file.item->size(length) || length < 0 || length > int64_t{0xFFFFFFFF} - 2) return nullptr;
  auto* buffer = static_cast<uint8_t*>(runtimeAlloc(static_cast<size_t>(length) + 2));
  uint32_t got = 0;
  if (!file.item->read(buffer, static_cast<uint32_t>(length), got) || got != static_cast<uint32_t>(length)) {
    runtimeFree(buffer);
    return nullptr;
  }
  buffer[length] = 0;
  buffer[length + 1] = 0;
  size = static_cast<uint32_t>(length);
  return buffer;
}

char* PlatformServices::readTextFile(PlayerFileSystem& fs, const char* path) {
  uint32_t size = 0;
  uint8_t* raw = readWholeFile(fs, path, size);
  if (!raw) return nullptr;
  char* text;
  if (size >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
    text = copyText(reinterpret_cast<const char*>(raw + 3), std::strlen(reinterpret_cast<const char*>(raw + 3)));
  } else if (size >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
    text = utf16FileToUtf8(raw + 2, size - 2, /*bigEndian=*/true);
  } else if (size >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
    text = utf16FileToUtf8(raw + 2, size - 2, /*bigEndian=*/false);
  } else {
    text = latin1ToUtf8(raw);
  }
  runtimeFree(raw);
  return text;
}

bool PlatformServices::writeWholeFile(PlayerFileSystem& fs, const char* path, const void* data, uint32_t length,
                                      FileWriteMode mode) {
  Released<PlayerFileWriter> writer{fs.openForWrite(path, mode)};
  if (!writer.item) return false;
  return writer.item->write(data, length);
}

bool clampFileSize(int64_t v, uint32_t& out) {
  out = v < 0 ? 0u : v > int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
  return (static_cast<uint64_t>(v) >> 32) != 0;
}

bool clampToInt32(int64_t v, int32_t& out) {
  out = v < 0 ? 0 : v > int64_t{0x7FFFFFFF} ? 0x7FFFFFFF : static_cast<int32_t>(v);
  return (static_cast<uint64_t>(v) >> 31) != 0;
}

}  // namespace qz
