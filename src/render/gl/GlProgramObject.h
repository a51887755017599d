#pragma once
// One GL program: its two source texts, compiled and linked with
// attribute bindings, uniform setters by name over a small location
// cache, and the register locations of translated 3D programs.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qz::gl {

/// Compiles one shader stage (`kind` is the GL's vertex or fragment shader
/// kind) from `text`, trailing NULs left out: its name, or 0 with the
/// compiler's log appended to `log` (0 and no log for empty text). Needs a
/// current context; 0 in a build without GL.
uint32_t compileShaderStage(uint32_t kind, const std::string& text, std::string& log);
/// Makes a program of the two shader stages (0 for a stage left out), binds
/// `attributes` {location, name} and links it: the program's name, or 0
/// with the linker's log appended to `log` (a program that failed to link
/// is deleted). Needs a current context; 0 in a build without GL.
uint32_t linkShaderProgram(uint32_t vertexShader, uint32_t fragmentShader,
                           const std::vector<std::pair<int32_t, std::string>>& attributes, std::string& log);

class GlProgramObject {
 public:
  GlProgramObject() = default;
  ~GlProgramObject();
  GlProgramObject(const GlProgramObject&) = delete;
  GlProgramObject& operator=(const GlProgramObject&) = delete;

  void setSource(int stage, std::string text) { source_[stage & 1] = std::move(text); }
  const std::string& source(int stage) const { return source_[stage & 1]; }
  bool hasSource(int stage) const { return !source_[stage & 1].empty(); }
  /// Compiles the stages with source and links; true when no stage has
  /// one. The compiler's log of a failure is kept in `log`.
  bool link(const std::vector<std::pair<int32_t, std::string>>& attributes);
  void use();
  static void unuse();
  uint32_t program() const { return program_; }
  const std::string& log() const { return log_; }

  /// The location of a uniform (cached for up to 64 names while on).
  int32_t location(const char* name);
  void setLocationCache(bool on) { cacheOn_ = on, cache_.clear(); }
  bool locationCacheOn() const { return cacheOn_; }

  void setUniform1f(const char* name, float x);
  void setUniform2f(const char* name, float x, float y);
  void setUniform3f(const char* name, float x, float y, float z);
  void setUniform4fv(const char* name, const float* v, int32_t count);
  void setUniform1i(const char* name, int32_t v);
  void setUniformMatrix4(const char* name, const float* m);
  /// Four bytes times 1/255 as one vec4.
  void setColour(const char* name, const uint8_t rgba[4]);
  /// Up to three floats into x, y, z; the rest 0.
  void setScalarsAsVec4(const char* name, const float* v, int n);

  /// The register locations of a translated program (454 entries).
  std::vector<int32_t>& registerLocations() { return registers_; }

 private:
  std::string source_[2];
  uint32_t shaders_[2] = {0, 0};
  uint32_t program_ = 0;
  std::string log_;
  bool cacheOn_ = true;
  std::vector<std::pair<std::string, int32_t>> cache_;
  std::vector<int32_t> registers_;
};

}  // namespace qz::gl
