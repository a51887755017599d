#pragma once
// The fixed programs that draw one textured quad in pixel coordinates:
// the direct mode's back buffer, video planes and 3D layers. Built on first
// use, looked up once, uniforms sent only when they change.

#include <cstdint>

namespace qz::gl {

/// A video plane's colour record: the YUV-to-RGB matrix row by row, one
/// further float, the black level and five further words.
struct PlaneColourRecord {
  float m[9];
  float extra;
  float blackLevel;
  uint32_t more[5];
};
static_assert(sizeof(PlaneColourRecord) == 64, "compared as 64 bytes");

class GlBlitProgramSet {
 public:
  static constexpr int kTypes = 16;
  GlBlitProgramSet();
  ~GlBlitProgramSet() = default;

  /// The fragment shader text of a type, null for a type without one.
  static const char* fragmentShaderFor(int type, int* samplers = nullptr);
  static const char* vertexShader();
  /// The column-major `mat` of a record and a black level.
  static void colourMatrix(const PlaneColourRecord& record, float blackLevel, float out[16]);

  /// The program of `type`, built when needed; 0 when it cannot be.
  uint32_t programFor(int type);
  /// One quad: `vertices` holds x, y, u, v for top-left, top-right,
  /// bottom-left and bottom-right.
  void drawQuad(const float proj[4], const float vertices[16], const PlaneColourRecord* colour, bool blend, int type,
                float blackLevel);
  /// How a quad meets what is drawn: replacing it, over it (premultiplied
  /// alpha), or beneath it (showing where it is not opaque).
  enum class Blend { kReplace, kOver, kBeneath };
  void drawQuad(const float proj[4], const float vertices[16], const PlaneColourRecord* colour, Blend blend, int type,
                float blackLevel);
  void release();
  bool forgetNames();

  /// How often `mat` was sent (tests see the caching).
  int matrixUploads() const { return matrixUploads_; }

 private:
  void resetCaches();
  uint32_t program_[kTypes];
  int32_t samplerCount_[kTypes];
  int32_t posLocation_[kTypes], tex0Location_[kTypes], projLocation_[kTypes], matLocation_[kTypes];
  int32_t samplerLocation_[kTypes][4];
  float lastProj_[kTypes][4];
  bool projSent_[kTypes];
  PlaneColourRecord lastColourRecord_[kTypes];
  bool colourSent_[kTypes];
  float lastBlack_[kTypes];
  int32_t lastSamplerIndex_[kTypes];
  int matrixUploads_ = 0;
};

}  // namespace qz::gl
