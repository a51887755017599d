// A test renderer's common part: it keeps the format the layout applies and answers for it, with no font
// records, glyphs, kerning table or drawing of engine runs. A test's renderer adds its widths and drawing.
#pragma once

#include <cstdint>

#include "text/fields/ECharFormat.h"
#include "text/fields/TextRunRenderer.h"

namespace qz::test {

class FormatKeepingRenderer : public TextRunRenderer {
 public:
  explicit FormatKeepingRenderer(TextFieldCore* field) : TextRunRenderer(field) {}
  void currentFormatMetrics(int32_t v) override { format_.computeMetrics(*this, v); }
  FontCharacter* fontRecord(uint32_t*) override { return nullptr; }
  uint16_t* glyphIndices(const CharRecord*, int32_t) override { return nullptr; }
  const void* kerningTable() override { return nullptr; }
  bool formatHasKerning() override { return false; }
  int32_t formatLetterSpacing() override { return format_.letterSpacing; }
  int32_t formatSize() override { return format_.size; }
  void applyFormat(const ECharFormat& f, int32_t) override {
    format_ = f;
    has_ = true;
  }
  void setClip(int32_t, int32_t, int32_t, int32_t) override {}
  void beginDevice(const TextDrawTarget*) override {}
  void drawEngineGlyphRun(const EngineGlyphBatch&) override {}
  const ECharFormat* currentFormatRecord() const override { return has_ ? &format_ : nullptr; }

 protected:
  ECharFormat format_;

 private:
  bool has_ = false;
};

}  // namespace qz::test
