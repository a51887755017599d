#pragma once
// One OpenGL ES program made from the GLSL of a translated ZEKL pair: compiles and links both texts with fixed
// attribute locations, selects itself, and sets uniforms by name through a cache of up to 64 locations keyed by
// the name pointer (callers pass the same pointer every time, so a hit is a binary search without a string
// compare). Needs the GL context current for every call but the constructor.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qz::gpu3d {

class GlslProgram {
 public:
  GlslProgram() = default;
  ~GlslProgram();
  GlslProgram(const GlslProgram&) = delete;
  GlslProgram& operator=(const GlslProgram&) = delete;

  void setVertexText(std::string text) { vertexText_ = std::move(text); }
  void setFragmentText(std::string text) { fragmentText_ = std::move(text); }
  const std::string& vertexText() const { return vertexText_; }
  const std::string& fragmentText() const { return fragmentText_; }

  /// Compiles the texts given and links them with `attributes` {location, name}. False when no shader compiled
  /// (there is nothing to draw with), when the program cannot be made or when linking fails; the compiler's and
  /// linker's words are in `log`.
  bool link(const std::vector<std::pair<int32_t, std::string>>& attributes);
  bool use();
  static bool unuse();
  uint32_t program() const { return program_; }
  /// Forgets the GL names without GL calls (their context is gone or cannot be used): destroying the object
  /// then touches no GL.
  void abandonNames() { vertexShader_ = fragmentShader_ = program_ = 0; }
  const std::string& log() const { return log_; }

  /// True when the program exists and the linker kept the uniform (not cached).
  bool hasUniform(const char* name) const;
  /// Each true when the uniform exists; nothing reaches GL otherwise.
  bool setFloat(const char* name, float x);
  bool setFloat2(const char* name, float x, float y);
  bool setFloat3(const char* name, float x, float y, float z);
  bool setInteger(const char* name, int32_t v);
  bool setFloatArray(const char* name, int components, const float* values, int32_t count);
  bool setMatrix3(const char* name, const float* values, int32_t count);
  bool setMatrix4(const char* name, const float* values, int32_t count);
  /// Disabling empties the cache and stops insertion; enabling keeps what is there.
  void setCacheEnabled(bool on);
  size_t cachedLocations() const { return cache_.size(); }
  /// The location of `name` (through the cache), -1 when the linker removed it.
  int32_t location(const char* name);

 private:
  uint32_t vertexShader_ = 0, fragmentShader_ = 0, program_ = 0;
  struct Entry {
    const char* name;
    int32_t location;
  };
  std::vector<Entry> cache_;  ///< Sorted by name pointer, at most 64.
  bool cacheDisabled_ = false;
  std::string vertexText_, fragmentText_;
  std::string log_;
};

}  // namespace qz::gpu3d
