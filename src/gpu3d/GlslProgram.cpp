/*
 * Builds one GL program from two shader texts and sets its uniforms by name. link() has to succeed
 * first and use() has to make the program current before a uniform is set, because the glUniform
 * calls write to whichever program is current, while lookups ask program_ directly. Each uniform
 * setter goes through location(), which tries the sorted cache before GL, and returns false
 * without a GL write when there is no location. Without QZ_HAVE_GLES2 the same interface compiles
 * to bodies that make no GL calls.
 */
#include "gpu3d/GlslProgram.h"

#include <algorithm>
#include <functional>

#include "render/gl/GlProgramObject.h"

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz::gpu3d {

#ifdef QZ_HAVE_GLES2

namespace {

constexpr size_t kCacheSize = 64;

}  // namespace

GlslProgram::~GlslProgram() {
  // GL merely marks a shader for deletion while it is attached to a program, so each one is
  // detached first. Zero names are skipped, which covers stages that did not compile and names
  // dropped by abandonNames().
  for (uint32_t* s : {&fragmentShader_, &vertexShader_}) {
    if (*s && program_) glDetachShader(program_, *s);
    if (*s) glDeleteShader(*s);
    *s = 0;
  }
  if (program_) glDeleteProgram(program_);
}

bool GlslProgram::link(const std::vector<std::pair<int32_t, std::string>>& attributes) {
  // A single failed stage does not stop here: its 0 is handed on to linkShaderProgram. When
  // linking fails, a shader that did compile stays in its field until the destructor deletes it.
  fragmentShader_ = gl::compileShaderStage(GL_FRAGMENT_SHADER, fragmentText_, log_);
  vertexShader_ = gl::compileShaderStage(GL_VERTEX_SHADER, vertexText_, log_);
  // Neither stage compiled: there is no program to draw with, which is a failure, not an empty success.
  if (!vertexShader_ && !fragmentShader_) return false;
  program_ = gl::linkShaderProgram(vertexShader_, fragmentShader_, attributes, log_);
  return program_ != 0;
}

bool GlslProgram::use() {
  glUseProgram(program_);
  return true;
}

bool GlslProgram::unuse() {
  glUseProgram(0);
  return true;
}

bool GlslProgram::hasUniform(const char* name) const {
  return program_ && glGetUniformLocation(program_, name) >= 0;
}

int32_t GlslProgram::location(const char* name) {
  if (!program_) return -1;
  // std::less gives a total order even for pointers into unrelated strings, which the built-in <
  // does not promise.
  auto less = [](const Entry& e, const char* key) { return std::less<const char*>()(e.name, key); };
  auto it = std::lower_bound(cache_.begin(), cache_.end(), name, less);
  if (it != cache_.end() && it->name == name) return it->location;
  const int32_t l = glGetUniformLocation(program_, name);
  // Nothing has touched cache_ since the search, so `it` is still the sorted insertion point. A
  // result of -1 is not stored, so a missing name asks GL on each call, as does a new name once 64
  // are held.
  if (l >= 0 && !cacheDisabled_ && cache_.size() < kCacheSize) cache_.insert(it, Entry{name, l});
  return l;
}

void GlslProgram::setCacheEnabled(bool on) {
  cacheDisabled_ = !on;
  if (!on) cache_.clear();
}

bool GlslProgram::setFloat(const char* name, float x) {
  const int32_t l = location(name);
  if (l < 0) return false;
  glUniform1f(l, x);
  return true;
}

bool GlslProgram::setFloat2(const char* name, float x, float y) {
  const int32_t l = location(name);
  if (l < 0) return false;
  glUniform2f(l, x, y);
  return true;
}

bool GlslProgram::setFloat3(const char* name, float x, float y, float z) {
  const int32_t l = location(name);
  if (l < 0) return false;
  glUniform3f(l, x, y, z);
  return true;
}

bool GlslProgram::setInteger(const char* name, int32_t v) {
  const int32_t l = location(name);
  if (l < 0) return false;
  glUniform1i(l, v);
  return true;
}

// `count` is in vectors, not floats: 3 components with a count of 2 read 6 floats from `values`. A
// component number outside 1 to 4 sends nothing and returns false.
bool GlslProgram::setFloatArray(const char* name, int components, const float* values, int32_t count) {
  const int32_t l = location(name);
  if (l < 0) return false;
  switch (components) {
    case 1: glUniform1fv(l, count, values); break;
    case 2: glUniform2fv(l, count, values); break;
    case 3: glUniform3fv(l, count, values); break;
    case 4: glUniform4fv(l, count, values); break;
    default: return false;
  }
  return true;
}

bool GlslProgram::setMatrix3(const char* name, const float* values, int32_t count) {
  const int32_t l = location(name);
  if (l < 0) return false;
  // OpenGL ES 2 accepts only GL_FALSE for transpose, so `values` must already be laid out column
  // by column, 9 floats per matrix.
  glUniformMatrix3fv(l, count, GL_FALSE, values);
  return true;
}

bool GlslProgram::setMatrix4(const char* name, const float* values, int32_t count) {
  const int32_t l = location(name);
  if (l < 0) return false;
  glUniformMatrix4fv(l, count, GL_FALSE, values);
  return true;
}

#else  // no GL: nothing links

GlslProgram::~GlslProgram() = default;
bool GlslProgram::link(const std::vector<std::pair<int32_t, std::string>>&) { return false; }
bool GlslProgram::use() { return false; }
bool GlslProgram::unuse() { return false; }
bool GlslProgram::hasUniform(const char*) const { return false; }
int32_t GlslProgram::location(const char*) { return -1; }
void GlslProgram::setCacheEnabled(bool on) {
  cacheDisabled_ = !on;
  if (!on) cache_.clear();
}
bool GlslProgram::setFloat(const char*, float) { return false; }
bool GlslProgram::setFloat2(const char*, float, float) { return false; }
bool GlslProgram::setFloat3(const char*, float, float, float) { return false; }
bool GlslProgram::setInteger(const char*, int32_t) { return false; }
bool GlslProgram::setFloatArray(const char*, int, const float*, int32_t) { return false; }
bool GlslProgram::setMatrix3(const char*, const float*, int32_t) { return false; }
bool GlslProgram::setMatrix4(const char*, const float*, int32_t) { return false; }

#endif

}  // namespace qz::gpu3d
