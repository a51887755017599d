// A font file opened by the font engine for the text benchmarks: its bytes, the provider over them and the face.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"

namespace qz::textbench {

struct EngineFontFile {
  std::vector<uint8_t> bytes;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  EngineStatus status = 0;

  /// `font` stays null when the file is missing or holds no face.
  EngineFontFile(EngineAllocator* allocator, const char* path, int32_t isSystemFont) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.empty()) return;
    provider = MemoryFontProvider::create(allocator, &status, bytes.data(), bytes.size(), isSystemFont, nullptr);
    if (provider) font = EngineFont::create(allocator, &status, provider, 0, nullptr);
  }
  ~EngineFontFile() {
    EngineFont::destroy(font);
    if (provider) provider->release();
  }
  EngineFontFile(const EngineFontFile&) = delete;
  EngineFontFile& operator=(const EngineFontFile&) = delete;
};

}  // namespace qz::textbench
