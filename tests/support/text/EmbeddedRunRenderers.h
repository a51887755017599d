// Renderers of tests that lay out runs of a movie's font: the field's renderer answering for embedded runs
// only, and a pixel fitting whose fitted starts need not grow with the run.
#pragma once

#include <cmath>
#include <cstdint>

#include "support/text/FormatKeepingRenderer.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/TextRunRenderer.h"

namespace qz::test {

// A field's renderer of the movie's fonts only: the base measures embedded runs; the device slots answer
// nothing.
class EmbeddedOnlyRenderer final : public FormatKeepingRenderer {
 public:
  using FormatKeepingRenderer::FormatKeepingRenderer;
  bool formatHasKerning() override { return (format_.flags & ECharFormat::kKerning) != 0; }
  void drawLine(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) override {}
  int32_t measureDeviceRun(const CharRecord*, int32_t, int32_t, double*, CGContext*) override { return 0; }
  void drawDeviceRun(const CharRecord*, int32_t, uint32_t, int32_t, int32_t, int32_t) override {}
  void fillDeviceRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  void deviceFormatMetrics(int32_t* ascent, int32_t* descent, int32_t* tabUnit) override {
    *ascent = *descent = *tabUnit = 0;
  }
};

// Pixel fitting that scales most glyphs a little and moves them by an amount that depends on where their
// pen falls in a pixel: a start may be narrower than a shorter one.
class PenFitting final : public AdvancedTextRenderer {
 public:
  explicit PenFitting(int32_t fit = 1, double farShift = -7.25, double nearShift = 3.5)
      : fit_(fit), far_(farShift), near_(nearShift) {}
  int32_t gridFit() const override { return fit_; }
  void setGridFit(int32_t fit) override { fit_ = fit; }
  bool drawGlyph(EmbeddedFont&, uint32_t code, int32_t, double penX, double* reference, double* fitted,
                 double* offset) override {
    if (code % 5 == 0) return false;
    *reference = 100;
    *fitted = 97 + double(code % 7);
    ++calls;
    *offset = std::fmod(std::fabs(penX), 20.0) > 10 ? far_ : near_;
    return true;
  }
  uint64_t calls = 0;  ///< Glyphs placed: every glyph measured but spaces.

 private:
  int32_t fit_;
  double far_, near_;
};

}  // namespace qz::test
