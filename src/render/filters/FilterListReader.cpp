/*
 * Turns the bytes of a filter list into FilterRecord objects. readFilterList takes the count and
 * each kind byte, readFilterRecord fills one record in stream order, and every read ends in
 * FilterStream::u8, which alone checks for the end. The code reads no record length, so one byte
 * too many or too few in a record shifts all that follows.
 */
#include "render/filters/FilterListReader.h"

#include <algorithm>
#include <cstring>

#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/filters/DropShadowFilter.h"

namespace qz::filters {

uint8_t FilterStream::u8() {
  if (pos_ >= size_) {
    exhausted_ = true;
    return 0;
  }
  return data_[pos_++];
}

// The low byte is read in its own statement because C++ leaves the order of two calls in one
// expression open. Bytes 34 12 give 0x1234.
uint16_t FilterStream::u16() {
  uint16_t lo = u8();
  return uint16_t(lo | uint16_t(u8()) << 8);
}

uint32_t FilterStream::u32() {
  uint32_t lo = u16();
  return lo | uint32_t(u16()) << 16;
}

float FilterStream::f32() {
  uint32_t bits = u32();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

namespace {
uint32_t rgba(FilterStream& in) {
  uint32_t r = in.u8(), g = in.u8(), b = in.u8(), a = in.u8();
  return a << 24 | r << 16 | g << 8 | b;
}

// Unsigned 16.16: 0x00048000 is 4.5, and anything above 255 becomes 255.
double blurValue(uint32_t fixed) { return std::clamp(fixed / 65536.0, 0.0, 255.0); }
// Signed 16.16: 0xFFFF8000 is -0.5.
double signedFixed(uint32_t fixed) { return int32_t(fixed) / 65536.0; }

/// Every field 0 (the second colour 0xFF000000): what a record does not carry.
void zeroShared(DropShadowFilterRecord& r) {
  // The class defaults are not zero (blur 4, strength 256) and would otherwise survive in fields a
  // record lacks, such as a glow's angle. This also clears twoSided, so callers set it afterwards.
  r.color = 0;
  r.secondColor = 0xFF000000;
  r.blurX = r.blurY = 0;
  r.quality = 0;
  r.strength = 0;
  r.angle = r.distance = 0;
  r.inner = r.knockout = r.compositeSource = r.twoSided = r.fullBevel = false;
}

void readShadowTail(DropShadowFilterRecord& r, FilterStream& in, bool hasAngle, bool hasOnTop) {
  r.blurX = blurValue(in.u32());
  r.blurY = blurValue(in.u32());
  if (hasAngle) {
    r.angle = signedFixed(in.u32());
    r.distance = signedFixed(in.u32());
  }
  r.strength = int16_t(in.u16());
  uint8_t flags = in.u8();
  r.inner = flags & 0x80;
  r.knockout = flags & 0x40;
  r.compositeSource = flags & 0x20;
  // Bit 0x10 is a flag in one form and part of the quality in the other: 0xB3 gives fullBevel and
  // quality 3 with hasOnTop, quality 19 without.
  if (hasOnTop) {
    r.fullBevel = flags & 0x10;
    r.quality = flags & 0x0F;
  } else {
    r.quality = flags & 0x1F;
  }
}
}  // namespace

std::unique_ptr<FilterRecord> readFilterRecord(int32_t kind, FilterStream& in) {
  switch (kind) {
    case kDropShadow: {
      auto r = std::make_unique<DropShadowFilterRecord>();
      zeroShared(*r);
      r->color = rgba(in);
      readShadowTail(*r, in, true, false);
      return r;
    }
    case kBlur: {
      auto r = std::make_unique<BlurFilterRecord>();
      r->blurX = blurValue(in.u32());
      r->blurY = blurValue(in.u32());
      // The quality is the top five bits: 0x18 gives 3.
      r->quality = in.u8() >> 3;
      return r;
    }
    case kGlow: {
      auto r = std::make_unique<GlowFilterRecord>();
      zeroShared(*r);
      r->color = rgba(in);
      readShadowTail(*r, in, false, false);
      return r;
    }
    case kBevel: {
      auto r = std::make_unique<BevelFilterRecord>();
      zeroShared(*r);
      r->twoSided = true;
      r->color = rgba(in);
      r->secondColor = rgba(in);
      readShadowTail(*r, in, true, true);
      return r;
    }
    case kGradientGlow:
    case kGradientBevel: {
      auto r = std::make_unique<GradientFilterRecord>(kind == kGradientBevel);
      zeroShared(*r);
      // filterKind() is derived from twoSided, so a gradient bevel left at false would report
      // itself as a gradient glow.
      r->twoSided = kind == kGradientBevel;
      r->compositeSource = true;
      // Every colour and ratio is read; the first 16 of each are kept.
      int n = in.u8();
      r->gradient.count = uint8_t(std::min(n, 16));
      for (int i = 0; i < n; i++) {
        uint32_t c = rgba(in);
        if (i < 16) r->gradient.colors[i] = c;
      }
      // The ratios start after the last colour, kept or not: with n = 20 that is 80 bytes on.
      for (int i = 0; i < n; i++) {
        uint8_t ratio = in.u8();
        if (i < 16) r->gradient.ratios[i] = ratio;
      }
      r->rebuildRamp();
      readShadowTail(*r, in, true, true);
      return r;
    }
    case kConvolution: {
      auto r = std::make_unique<ConvolutionFilterRecord>();
      int32_t mx = in.u8(), my = in.u8();
      r->divisor = in.f32();
      r->bias = in.f32();
      r->matrixX = mx;
      r->matrixY = my;
      r->matrix.assign(size_t(mx) * size_t(my), 0.0f);
      for (float& v : r->matrix) v = in.f32();
      r->edgeColor = rgba(in);
      uint8_t flags = in.u8();
      r->preserveAlpha = flags & 1;
      r->clamp = flags & 2;
      return r;
    }
    case kColorMatrix: {
      auto r = std::make_unique<ColorMatrixFilterRecord>();
      for (float& v : r->matrix) v = in.f32();
      r->prepareMatrix();
      return r;
    }
    default: return nullptr;
  }
}

void readFilterList(FilterStream& in, FilterList& out) {
  int count = in.u8();
  for (int i = 0; i < count && !in.exhausted(); i++) {
    int32_t kind = in.u8();
    // A missing kind byte reads as 0, which is kDropShadow; without this check a cut list would
    // gain a blank shadow. A record cut short further in is still appended.
    if (in.exhausted()) break;
    if (auto r = readFilterRecord(kind, in)) out.append(std::move(r));
  }
}

}  // namespace qz::filters
