/*
 * Merges colour samples into GPU block bytes, one pixel per call. ztfPlaceBlockPixel chooses the
 * bit layout by sub-image and passes ETC2 colours to placeEtc2, which takes the mode from the mode
 * stream or from the pixel's own low bits. Fields are ORed in, so their bits must be zero
 * beforehand. The differential bit in byte 3 must already be set, and the top half must come
 * before the bottom where a difference is taken from it.
 */
#include "image/ztf/internal/ZtfPlacement.h"

namespace qz {

namespace {

// The difference field is three-bit two's complement, so a step of 6 is cut to 3, and -1 is stored
// as 7 once masked.
int clampDiff(int v) { return v < -4 ? -4 : v > 3 ? 3 : v; }

// Completes the component that signals an ETC2 mode: the five-bit base plus
// the three-bit difference must leave 0 to 31.
uint8_t withFiller(uint8_t b) {
  // x is the low part of the base and y the low part of the difference. With x=1, y=2, setting bit
  // 2 makes the difference -2 and the sum -1. With x=3, y=2, setting the top bits makes the base
  // 31 and the sum 33.
  const int x = (b >> 3) & 3, y = b & 3;
  return x + y < 4 ? uint8_t(b | 0x04) : uint8_t(b | 0xE0);
}

// Red's low two bits give T for 0 and differential for 2; when they are odd, blue's low bits
// decide between planar (3) and H.
int modeFromPixel(int r, int b) {
  const int lr = r & 3;
  if (lr == 0) return kZtfModeT;
  if (lr == 2) return kZtfModeDifferential;
  if ((b & 3) == 3) return kZtfModePlanar;
  return kZtfModeH;
}

void placePlanar(uint8_t* c, int r, int g, int b) {
  // Bit 7 repeats the sign bit of the difference field, here and in byte 1, so red and green stay
  // within 0 to 31. Blue alone leaves the range, which is what marks a planar block.
  c[0] |= uint8_t(((r >> 3) & 1) << 7 | ((r >> 2) & 63) << 1 | ((g >> 7) & 1));
  c[1] |= uint8_t(((g >> 2) & 1) << 7 | ((g >> 1) & 63) << 1 | ((b >> 7) & 1));
  c[2] = withFiller(uint8_t(c[2] | ((b >> 5) & 3) << 3 | ((b >> 3) & 3)));
  c[3] |= uint8_t(((b >> 2) & 1) << 7);
}

// Places one pixel of an ETC2 colour image into the colour block `c`.
void placeEtc2(uint8_t* c, bool bottom, int r, int g, int b, int streamMode, bool modesStream) {
  if ((c[3] & 2) == 0) {  // individual
    if (!bottom) {
      c[0] |= uint8_t((r >> 4) << 4), c[1] |= uint8_t((g >> 4) << 4), c[2] |= uint8_t((b >> 4) << 4);
    } else {
      c[0] |= uint8_t(r >> 4), c[1] |= uint8_t(g >> 4), c[2] |= uint8_t(b >> 4);
    }
    return;
  }
  const int mode = modesStream ? streamMode : modeFromPixel(r, b);
  switch (mode) {
    case kZtfModeDifferential:
      if (!bottom) {
        c[0] |= uint8_t(r & 0xF8), c[1] |= uint8_t(g & 0xF8), c[2] |= uint8_t(b & 0xF8);
      } else if (modesStream) {
        // The bottom sample is a full colour here, so the difference is taken from the base
        // already stored: base 20 and sample 184 (23 after the shift) give 3. Without a mode
        // stream the sample's top three bits are the difference itself.
        const int v[3] = {r, g, b};
        for (int i = 0; i < 3; ++i) c[i] |= uint8_t(clampDiff((v[i] >> 3) - (c[i] >> 3)) & 7);
      } else {
        c[0] |= uint8_t(r >> 5), c[1] |= uint8_t(g >> 5), c[2] |= uint8_t(b >> 5);
      }
      break;
    case kZtfModeT:
      if (!bottom) {
        c[0] = withFiller(uint8_t(c[0] | ((r >> 6) & 3) << 3 | ((r >> 4) & 3)));
        c[1] |= uint8_t((g >> 4) << 4 | (b >> 4));
      } else {
        c[2] |= uint8_t((r >> 4) << 4 | (g >> 4));
        c[3] |= uint8_t((b >> 4) << 4);
      }
      break;
    case kZtfModeH:
      if (!bottom) {
        c[0] |= uint8_t(((g >> 7) & 1) << 7 | ((r >> 4) & 15) << 3 | ((g >> 5) & 7));
        // Green is the component pushed out of range for H; bit 7 of byte 0 copies red's
        // difference sign, so red stays in range.
        c[1] = withFiller(uint8_t(c[1] | ((g >> 4) & 1) << 4 | ((b >> 7) & 1) << 3 | ((b >> 5) & 3)));
        c[2] |= uint8_t(((b >> 4) & 1) << 7);
      } else {
        c[2] |= uint8_t(((r >> 4) & 15) << 3 | ((g >> 5) & 7));
        c[3] |= uint8_t(((g >> 4) & 1) << 7 | ((b >> 4) & 15) << 3);
      }
      break;
    default:  // planar
      if (!bottom || !modesStream) placePlanar(c, r, g, b);
      break;
  }
}

}  // namespace

void ztfPlaceBlockPixel(uint8_t* blk, int subImage, bool bottom, int components, const int32_t* s, int etc2Mode,
                        bool modesStream, uint32_t colourOffset) {
  auto sample = [&](int i) { return i < components ? int(s[i]) : 0; };
  const int r = sample(2), g = sample(1), b = sample(0);
  const bool gray = components == 1;
  switch (subImage) {
    case kZtfSubDxt1:
    case kZtfSubDxt5: {
      // A one-component image holds the two alpha end points, bytes 0 and 1; a colour image goes
      // to the word at byte 8.
      if (subImage == kZtfSubDxt5 && gray) {
        blk[bottom ? 1 : 0] |= uint8_t(s[0]);
        break;
      }
      uint8_t* word = subImage == kZtfSubDxt5 ? blk + 8 : blk;
      const uint32_t c = uint32_t(b & 31) | uint32_t(g & 63) << 5 | uint32_t(r & 31) << 11;
      ztfPutLe32(word, ztfGetLe32(word) | (bottom ? c << 16 : c));
      break;
    }
    case kZtfSubEtc1:
      if (blk[3] & 2) {  // differential
        if (!bottom) {
          blk[0] |= uint8_t((r & 31) << 3), blk[1] |= uint8_t((g & 31) << 3), blk[2] |= uint8_t((b & 31) << 3);
        } else {
          // Samples have five bits, like the stored base, so they are subtracted unshifted. The
          // individual layout below drops their lowest bit to get four.
          const int v[3] = {r, g, b};
          for (int i = 0; i < 3; ++i) blk[i] |= uint8_t(clampDiff(v[i] - (blk[i] >> 3)) & 7);
        }
      } else if (!bottom) {
        blk[0] |= uint8_t((r >> 1) << 4), blk[1] |= uint8_t((g >> 1) << 4), blk[2] |= uint8_t((b >> 1) << 4);
      } else {
        blk[0] |= uint8_t((r >> 1) & 15), blk[1] |= uint8_t((g >> 1) & 15), blk[2] |= uint8_t((b >> 1) & 15);
      }
      break;
    case kZtfSubPvrtc:
    case kZtfSubPvrtcAlpha: {
      // Colour A keeps only four bits of blue (bits 1-4); colour B all five.
      uint32_t c = bottom ? uint32_t(b & 31) << 16 | uint32_t(g & 31) << 21 | uint32_t(r & 31) << 26
                          : uint32_t(b & 0x1E) | uint32_t(g & 31) << 5 | uint32_t(r & 31) << 10;
      // The top bit of each 16-bit colour marks it opaque. The alpha variant leaves that bit as
      // the earlier data set it.
      if (subImage == kZtfSubPvrtc) c |= bottom ? 0x80000000u : 0x8000u;
      ztfPutLe32(blk + 4, ztfGetLe32(blk + 4) | c);
      break;
    }
    case kZtfSubEtc2:
    case kZtfSubEtc2Alpha: {
      if (gray) {  // EAC base alpha
        blk[0] |= uint8_t(s[0]);
        break;
      }
      placeEtc2(blk + colourOffset, bottom, r & 255, g & 255, b & 255, etc2Mode, modesStream);
      break;
    }
    default:
      break;
  }
}

}  // namespace qz
