/*
 * Compiles the two GLSL texts of a program object, links them and sets the uniforms of the result.
 * link() builds each stage that has text, passes both shader names to linkShaderProgram and keeps
 * them with the program until the destructor; the messages of compiler and linker gather in one
 * log. The setters find their uniform through location() but write to the program GL has current,
 * so use() comes first. Without QZ_HAVE_GLES2 the same functions are stubs that draw nothing.
 */
#include "render/gl/GlProgramObject.h"

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz::gl {

#ifdef QZ_HAVE_GLES2

uint32_t compileShaderStage(uint32_t kind, const std::string& text, std::string& log) {
  // Trailing NULs are the builders' terminators, not source.
  size_t n = text.size();
  while (n && text[n - 1] == '\0') --n;
  // Text made only of NULs ends here too, with no log, although hasSource() counts it as source;
  // link() then returns false with an empty log.
  if (n == 0) return 0;
  GLuint shader = glCreateShader(GLenum(kind));
  if (!shader) return 0;
  const char* s = text.data();
  // The length goes along explicitly, so GL does not look for a terminator and the NULs cut off
  // above stay out.
  GLint length = GLint(n);
  glShaderSource(shader, 1, &s, &length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  char buffer[1024] = {0};
  // One byte is held back and the buffer starts zeroed, so it is terminated for the append; a log
  // longer than 1022 characters is cut.
  glGetShaderInfoLog(shader, sizeof buffer - 1, nullptr, buffer);
  log += buffer;
  glDeleteShader(shader);
  return 0;
}

uint32_t linkShaderProgram(uint32_t vertexShader, uint32_t fragmentShader,
                           const std::vector<std::pair<int32_t, std::string>>& attributes, std::string& log) {
  const GLuint program = glCreateProgram();
  if (!program) return 0;
  for (uint32_t s : {vertexShader, fragmentShader})
    if (s) glAttachShader(program, s);
  // GL applies attribute bindings at the next link, so they must all be made before glLinkProgram.
  for (const auto& a : attributes) glBindAttribLocation(program, GLuint(a.first), a.second.c_str());
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  char buffer[1024] = {0};
  glGetProgramInfoLog(program, sizeof buffer - 1, nullptr, buffer);
  log += buffer;
  // The shaders are only detached here: they still belong to the caller, which deletes them
  // itself.
  for (uint32_t s : {vertexShader, fragmentShader})
    if (s) glDetachShader(program, s);
  glDeleteProgram(program);
  return 0;
}

// Needs the context current. It also cleans up after a failed link(), when a shader may exist
// without a program; detaching first lets the shader go at once instead of staying alive until the
// program does.
GlProgramObject::~GlProgramObject() {
  for (uint32_t& s : shaders_) {
    if (s && program_) glDetachShader(program_, s);
    if (s) glDeleteShader(s);
    s = 0;
  }
  if (program_) glDeleteProgram(program_);
}

bool GlProgramObject::link(const std::vector<std::pair<int32_t, std::string>>& attributes) {
  if (!hasSource(0) && !hasSource(1)) return true;
  const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  for (int stage = 0; stage < 2; ++stage) {
    if (!hasSource(stage)) continue;
    shaders_[stage] = compileShaderStage(kinds[stage], source_[stage], log_);
    if (!shaders_[stage]) return false;
  }
  program_ = linkShaderProgram(shaders_[0], shaders_[1], attributes, log_);
  return program_ != 0;
}

void GlProgramObject::use() { glUseProgram(program_); }
void GlProgramObject::unuse() { glUseProgram(0); }

// Names that GL does not know are cached as -1 as well, so they are not asked for again; glUniform
// calls silently ignore that location.
int32_t GlProgramObject::location(const char* name) {
  if (!program_) return -1;
  if (cacheOn_)
    for (const auto& c : cache_)
      if (c.first == name) return c.second;
  int32_t l = glGetUniformLocation(program_, name);
  if (cacheOn_ && cache_.size() < 64) cache_.emplace_back(name, l);
  return l;
}

void GlProgramObject::setUniform1f(const char* name, float x) { glUniform1f(location(name), x); }
void GlProgramObject::setUniform2f(const char* name, float x, float y) { glUniform2f(location(name), x, y); }
void GlProgramObject::setUniform3f(const char* name, float x, float y, float z) {
  glUniform3f(location(name), x, y, z);
}
// `count` is in vec4s, so `v` must hold 4 * count floats.
void GlProgramObject::setUniform4fv(const char* name, const float* v, int32_t count) {
  glUniform4fv(location(name), count, v);
}
void GlProgramObject::setUniform1i(const char* name, int32_t v) { glUniform1i(location(name), v); }
void GlProgramObject::setUniformMatrix4(const char* name, const float* m) {
  glUniformMatrix4fv(location(name), 1, GL_FALSE, m);
}

#else

uint32_t compileShaderStage(uint32_t, const std::string&, std::string&) { return 0; }
uint32_t linkShaderProgram(uint32_t, uint32_t, const std::vector<std::pair<int32_t, std::string>>&, std::string&) {
  return 0;
}
GlProgramObject::~GlProgramObject() = default;
bool GlProgramObject::link(const std::vector<std::pair<int32_t, std::string>>&) {
  // Gives the same answer as the real link() when there is no source, and fails otherwise, since
  // nothing can be compiled.
  return !hasSource(0) && !hasSource(1);
}
void GlProgramObject::use() {}
void GlProgramObject::unuse() {}
int32_t GlProgramObject::location(const char*) { return -1; }
void GlProgramObject::setUniform1f(const char*, float) {}
void GlProgramObject::setUniform2f(const char*, float, float) {}
void GlProgramObject::setUniform3f(const char*, float, float, float) {}
void GlProgramObject::setUniform4fv(const char*, const float*, int32_t) {}
void GlProgramObject::setUniform1i(const char*, int32_t) {}
void GlProgramObject::setUniformMatrix4(const char*, const float*) {}

#endif

void GlProgramObject::setColour(const char* name, const uint8_t rgba[4]) {
  // Maps 0 to 0.0 and 255 to 1.0; a byte of 51 becomes 0.2.
  const float k = 1.0f / 255.0f;
  const float v[4] = {rgba[0] * k, rgba[1] * k, rgba[2] * k, rgba[3] * k};
  setUniform4fv(name, v, 1);
}

void GlProgramObject::setScalarsAsVec4(const char* name, const float* v, int n) {
  float out[4] = {0, 0, 0, 0};
  // With n = 2 and {5, 7} the vector is (5, 7, 0, 0); a larger n still reads three floats, so w
  // stays 0.
  for (int i = 0; i < n && i < 3; ++i) out[i] = v[i];
  setUniform4fv(name, out, 1);
}

}  // namespace qz::gl
