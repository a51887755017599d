/*
 * Reads an installed font file into memory, wraps the bytes in a memory provider and creates one
 * face of it as an engine font. Construction runs in that order and ends at the first step that
 * yields nothing, so a test has to check get() for null before it shapes with the font.
 */
#pragma once
// Installed fonts opened through the font engine for the shaping tests.

#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"

namespace qz::textengine::test {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNotoSansCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

/// One face of a font file; empty (font null) when the file is missing.
class OpenFont {
 public:
  OpenFont(EngineAllocator* allocator, const char* path, uint32_t face = 0) : path_(path) {
    bytes_ = qz::test::readFileBytes(path);
    if (bytes_.empty()) return;
    EngineStatus status = 0;
    provider_ = MemoryFontProvider::create(allocator, &status, bytes_.data(), bytes_.size(), 1, nullptr);
    if (provider_ != nullptr) font_ = EngineFont::create(allocator, &status, provider_, face, nullptr);
  }
  // The font is destroyed before the provider it was created from is released. The file bytes
  // outlive both, because members are destroyed after this body has run.
  ~OpenFont() {
    EngineFont::destroy(font_);
    if (provider_ != nullptr) provider_->release();
  }
  // A copy would hold the same two raw pointers, and the second destructor would destroy and
  // release them again.
  OpenFont(const OpenFont&) = delete;
  OpenFont& operator=(const OpenFont&) = delete;
  EngineFont* get() const { return font_; }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
  std::vector<uint8_t> bytes_;
  MemoryFontProvider* provider_ = nullptr;
  EngineFont* font_ = nullptr;
};

}  // namespace qz::textengine::test
