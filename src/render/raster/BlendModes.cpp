/*
 * Composites premultiplied pixels held as four 16-bit lanes of 0 to 255, alpha in the top one,
 * overwriting the destination in place. A span goes whole to the shader when the mode asks for one
 * and it is given, otherwise pixel by pixel through blendPixel, where a mode without its own case
 * ends in normal source-over.
 */
#include "render/raster/BlendModes.h"

#include <algorithm>

namespace qz {

namespace {

constexpr uint64_t kLaneMask = 0x00FF00FF00FF00FFull;

// Divides by 255 without a division, rounding down: 254 gives 0, 255 gives 1, 65025 gives 255.
inline int32_t div255(int32_t t) { return (t + (t >> 8) + 1) >> 8; }
inline int32_t lane(uint64_t p, int i) { return int32_t((p >> (16 * i)) & 0xffff); }

uint64_t normal(uint64_t s, uint64_t d) {
  uint32_t sa = uint32_t(s >> 48) & 0xff;
  // Weighting by 256 - sa leaves d unchanged at sa 0 and drops it at 255. A lane reaches at most
  // 255 x 256 = 65280, so nothing carries into its neighbour before the mask.
  return s + (((d * (256 - sa)) >> 8) & kLaneMask);
}

// The soft term of overlay and hard light.
inline int32_t softTerm(int32_t s, int32_t d, int32_t sa, int32_t da) {
  return div255((255 - sa) * d + (2 * d - da + 255) * s);
}
inline int32_t hardTerm(int32_t s, int32_t d, int32_t sa, int32_t da) {
  int32_t t = (sa - s) * da + d * (2 * s - sa);
  int32_t h = (t + ((t + 255) >> 8) + 256) >> 8;
  return s + d - h;
}

}  // namespace

void blendPixel(uint64_t src, uint64_t& dst, uint8_t mode, BlendShader* shader, int32_t x, int32_t y) {
  if (mode == kBlendShader) {
    if (shader) {
      shader->blend(&src, &dst, 1, true, x, y);
      return;
    }
    // Without a shader: blend normally rather than leave a pixel whose
    // colour exceeds its alpha.
    mode = kBlendNormal;
  }
  const int32_t sa = lane(src, 3), da = lane(dst, 3);
  int32_t alpha = da == 255 ? 255 : sa + div255(da * (255 - sa));
  int32_t out[4];
  switch (mode) {
    case kBlendMultiply: case kBlendScreen: case kBlendLighten: case kBlendDarken: case kBlendDifference:
    case kBlendInvert: case kBlendOverlay: case kBlendHardlight:
      for (int i = 0; i < 3; i++) {
        int32_t s = lane(src, i), d = lane(dst, i), v;
        switch (mode) {
          // With both alphas 255 this is s * d / 255: 128 with 128 gives 16384, then 64.
          case kBlendMultiply: v = div255((255 - sa) * d + (d - da + 255) * s); break;
          case kBlendScreen: v = div255(255 * s - d * (s - 255)); break;
          case kBlendLighten: v = std::max(d + div255((255 - da) * s), s + div255((255 - sa) * d)); break;
          case kBlendDarken: v = std::min(d + div255((255 - da) * s), s + div255((255 - sa) * d)); break;
          case kBlendDifference: v = div255((s + d) * 255 - 2 * std::min(s * da, d * sa)); break;
          // Reads only the source's alpha: at sa 255 a d of 0 becomes 255, at sa 0 d stays.
          case kBlendInvert: v = div255((d + sa) * 255 - 2 * sa * d); break;
          case kBlendOverlay: v = d > (da >> 1) ? hardTerm(s, d, sa, da) : softTerm(s, d, sa, da); break;
          default: v = s > (sa >> 1) ? hardTerm(s, d, sa, da) : softTerm(s, d, sa, da); break;
        }
        // A negative value would sign-extend over the higher lanes when packed below.
        out[i] = std::clamp(v, 0, 255);
      }
      out[3] = alpha;
      break;
    case kBlendAdd:
    case kBlendSubtract:
      for (int i = 0; i < 3; i++) {
        int32_t s = lane(src, i), d = lane(dst, i);
        out[i] = mode == kBlendAdd ? std::min(s + d, 255) : std::max(d - s, 0);
      }
      out[3] = std::min(sa + da, 255);
      break;
    case kBlendAlpha:
    case kBlendErase: {
      int32_t k = mode == kBlendAlpha ? sa : 255 - sa;
      // Alpha is scaled along with the colours, so the pixel stays premultiplied.
      for (int i = 0; i < 4; i++) out[i] = div255(lane(dst, i) * k);
      break;
    }
    default:
      dst = normal(src, dst);
      return;
  }
  dst = uint64_t(out[0]) | uint64_t(out[1]) << 16 | uint64_t(out[2]) << 32 | uint64_t(out[3]) << 48;
}

void blendSpan(const uint64_t* src, uint64_t* dst, int count, uint8_t mode, bool srcIsSingle, BlendShader* shader,
               int32_t x, int32_t y) {
  if (mode == kBlendShader && shader) {
    shader->blend(src, dst, count, srcIsSingle, x, y);
    return;
  }
  // Shader mode with a null shader lands here too, and blendPixel turns it into normal.
  for (int i = 0; i < count; i++) blendPixel(srcIsSingle ? src[0] : src[i], dst[i], mode, nullptr);
}

void overSolidSpan(uint64_t src, uint64_t* dst, int count) {
  for (int i = 0; i < count; i++) dst[i] = normal(src, dst[i]);
}

}  // namespace qz
