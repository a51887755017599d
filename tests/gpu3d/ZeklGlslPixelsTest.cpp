// Translated programs draw the same pixels on the system's OpenGL ES as hand-written GLSL for the same
// computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gpu3d/ZeklGlsl.h"
#include "support/gpu3d/ZeklAssembler.h"

#if QZ_HAVE_GLES2
#include <GLES2/gl2.h>

#include "platform/eagl/EaglContext.h"

namespace qz::gpu3d {
namespace {

// The side of the square target in pixels. The 4 x 4 texture stretched over it gives each texel 4
// x 4 pixels, and pixel centres at (x + 0.5) / 16 never land on a texel edge, so nearest sampling
// has one clear answer.
constexpr int kSize = 16;

// A compile error is reported with the log and the source but does not stop the test. The shader
// name is returned anyway, and the link check then fails as well.
GLuint compileShader(GLenum kind, const std::string& text) {
  const GLuint s = glCreateShader(kind);
  const char* p = text.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    ADD_FAILURE() << log << "\n" << text;
  }
  return s;
}

// Attribute locations take effect only at link time, so they are bound before glLinkProgram. They
// must agree with draw, which feeds positions to location 0 and coordinates to location 1.
GLuint linkProgram(const std::string& vs, const std::string& fs, const std::vector<ZeklGlslBinding>& attributes) {
  const GLuint p = glCreateProgram();
  glAttachShader(p, compileShader(GL_VERTEX_SHADER, vs));
  glAttachShader(p, compileShader(GL_FRAGMENT_SHADER, fs));
  for (const ZeklGlslBinding& a : attributes) glBindAttribLocation(p, GLuint(a.index), a.name.c_str());
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  EXPECT_TRUE(ok);
  return p;
}

// Gives each test a current context, a small render target and a nearest-filtered texture, and
// draw to turn a linked program into pixels. Both programs of a comparison go through the same
// draw, so a difference in the pictures comes from the shaders.
class PixelFixture : public ::testing::Test {
 protected:
  // SetUp asks for this level when it creates the context, so a derived fixture changes the GL
  // version by overriding it alone.
  virtual int api() const { return 2; }
  void SetUp() override {
    context = eagl::Context::create(api(), nullptr);
    // A skip in SetUp keeps the test body from running, but TearDown still runs.
    if (!context || !context->makeCurrent()) GTEST_SKIP() << "no OpenGL ES " << api() << " context here";
    target = eagl::createRenderTarget(kSize, kSize);
    ASSERT_TRUE(target.complete());
    glViewport(0, 0, kSize, kSize);
    // A 4 x 4 texture of distinct colours.
    std::vector<uint8_t> texels(4 * 4 * 4);
    // 37 is odd, so the 64 products stay different modulo 256 and no two bytes of the texture are
    // equal: byte 0 is 11, byte 1 is 48, byte 7 is 270 - 256 = 14. A wrong texel or swapped
    // channels therefore change the picture.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t((i * 37 + 11) & 0xFF);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Only level 0 is uploaded. The default minifying filter reads mipmaps, and without this line
    // the texture would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  void TearDown() override {
    // SetUp may have skipped without getting a context, and then there is nothing to delete.
    if (!context) return;
    // GL objects can be deleted only while their context is current, so clearCurrent comes last.
    glDeleteTextures(1, &texture);
    eagl::deleteRenderTarget(target);
    eagl::Context::clearCurrent();
  }

  // Draws a full-target quad: attribute 0 position (x, y, 0, 1), attribute 1 (u, v, 0.25, 0.75).
  std::vector<uint8_t> draw(GLuint program, bool zekl) {
    // The glUniform calls below write to the program in use, so it has to be selected first.
    glUseProgram(program);
    // Each vertex is eight floats, 32 bytes: four for the position, then four for the coordinate.
    // The corners run bottom left, bottom right, top left, top right, the order a triangle strip
    // needs to cover the square.
    const float quad[4][8] = {{-1, -1, 0, 1, 0, 0, 0.25f, 0.75f},
                              {1, -1, 0, 1, 1, 0, 0.25f, 0.75f},
                              {-1, 1, 0, 1, 0, 1, 0.25f, 0.75f},
                              {1, 1, 0, 1, 1, 1, 0.25f, 0.75f}};
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 32, &quad[0][0]);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32, &quad[0][4]);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    if (zekl) {
      // Uniforms start at zero after linking, so the translated program's yflip has to be set. The
      // hand-written pair has no uniform of that name.
      glUniform1f(glGetUniformLocation(program, "yflip"), 1.0f);
      // Identity rows for the transform; a light direction and a tint.
      const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
      for (int i = 0; i < 4; ++i) {
        glUniform4fv(glGetUniformLocation(program, ("vc" + std::to_string(i)).c_str()), 1, rows[i]);
      }
    }
    // The tests lean on these numbers. With the coordinate (u, v, 0.25, 0.75) the dot product with
    // light is 0.6u + 0.8v, which is never negative here. The kill tests also use light.x = 0.6 as
    // their left limit and other.y = 0.9 as their upper one.
    const float light[4] = {0.6f, 0.8f, 0.0f, 0.0f};
    const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float other[4] = {0.1f, 0.9f, 0.3f, 1.0f};
    // A program that lacks one of these names gets location -1, which glUniform4fv silently
    // ignores. That lets tests with fewer constants share this method.
    glUniform4fv(glGetUniformLocation(program, zekl ? "fc0" : "light"), 1, light);
    glUniform4fv(glGetUniformLocation(program, zekl ? "fc1" : "tint"), 1, tint);
    glUniform4fv(glGetUniformLocation(program, zekl ? "fc2" : "other"), 1, other);
    glUniform1i(glGetUniformLocation(program, zekl ? "s0" : "tex"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Clearing to four zeros lets the kill test recognise a pixel that was never written.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    // Rows arrive bottom first. A row is 16 * 4 = 64 bytes, a multiple of the default pack
    // alignment of 4, so there is no padding and pixel (x, y) starts at (y * 16 + x) * 4.
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  std::unique_ptr<eagl::Context> context;
  eagl::RenderTarget target;
  GLuint texture = 0;
};

TEST_F(PixelFixture, TransformTextureAndLightingMatchHandWrittenGlsl) {
  // Texture at the interpolated coordinate, lit by max(dot(n, light), 0) with n from the coordinate,
  // tinted; a kill of nothing (w is 0.75) on the way.
  const char* vertex = "vertex\n m44 o0, a0, c0\n mov v0, a1";
  // Subtracting and adding c1.w, which is 1, takes 0.75 to -0.25 and back to 0.75. The kill thus
  // gets a computed operand that is not negative, and no pixel is lost.
  const char* fragment =
      "fragment\n tex t0, v0, s0<2d,nearest,mipnone,clamp>\n dp3 t1.x, v0, c0\n max t1.x, t1.x, k0.x\n"
      " mul t2, t0, c1\n mul t2.xyz, t2.xyz, t1.xxx\n sub t3, v0.w, c1.w\n add t3, t3, c1.w\n kil t3.w\n"
      " sat t2, t2\n mov o0, t2";
  ZeklGlslBuilder builder;
  // Both programs go into one builder, which then supplies the two sources and the attribute list
  // for a single link.
  for (const char* text : {vertex, fragment}) {
    const std::vector<uint8_t> program = test::assembleZekl(text);
    ZeklValidationError silent;
    // Either validation is enough here; the relaxed one runs only if the strict one refuses the
    // program.
    ASSERT_TRUE(validateZeklProgram(program.data(), program.size(), ZeklMode::Strict, 1, silent, nullptr) ||
                validateZeklProgram(program.data(), program.size(), ZeklMode::Relaxed, 5, silent, nullptr));
    ZeklProgramSummary usage;
    summarizeZeklProgram(program.data(), program.size(), usage);
    // Byte 6 of a program is its shader kind, after the magic byte, four version bytes and the
    // marker: 0 for vertex, 1 for fragment.
    ASSERT_EQ(translateZekl(builder, program[6], program.data(), program.size(), usage), 1);
  }
  const GLuint translated =
      linkProgram(builder.source(kZeklVertex), builder.source(kZeklFragment), builder.attributes);
  // The reference does the same arithmetic directly. Its attributes sit at locations 0 and 1, so
  // draw can feed it the same quad.
  const GLuint reference = linkProgram(
      "attribute highp vec4 pos;\nattribute highp vec4 uv;\nvarying highp vec4 c;\n"
      "void main() { c = uv; gl_Position = pos; }",
      "varying highp vec4 c;\nuniform highp vec4 light;\nuniform highp vec4 tint;\nuniform sampler2D tex;\n"
      "void main() {\n"
      "  mediump vec4 t = texture2D(tex, c.xy) * tint;\n"
      "  mediump float l = max(dot(c.xyz, light.xyz), 0.0);\n"
      "  if (c.w < 0.0) discard;\n"
      "  gl_FragColor = clamp(vec4(t.xyz * l, t.w), 0.0, 1.0);\n"
      "}",
      {{0, "pos"}, {1, "uv"}});
  const std::vector<uint8_t> ours = draw(translated, true);
  const std::vector<uint8_t> theirs = draw(reference, false);
  // QZ_GPU3D_DUMP=<folder> writes both pictures (PPM, bottom row first) to look at.
  if (const char* dir = std::getenv("QZ_GPU3D_DUMP")) {
    for (int k = 0; k < 2; ++k) {
      const std::vector<uint8_t>& px = k == 0 ? ours : theirs;
      FILE* f = std::fopen((std::string(dir) + (k == 0 ? "/zekl.ppm" : "/reference.ppm")).c_str(), "wb");
      if (f == nullptr) continue;
      std::fprintf(f, "P6 %d %d 255\n", kSize, kSize);
      // P6 holds three bytes per pixel, so the alpha byte is left out.
      for (int i = 0; i < kSize * kSize; ++i) std::fwrite(&px[size_t(i) * 4], 1, 3, f);
      std::fclose(f);
    }
  }
  int worst = 0;
  int lit = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
    if (theirs[i] != 0) ++lit;
  }
  EXPECT_LE(worst, 1) << "channels may differ by one step of rounding";
  // Two black pictures would also match, so the reference must have more than 1024 / 4 = 256
  // non-zero bytes. Alpha alone can supply at most 256, one per pixel, so some colour has to be
  // there.
  EXPECT_GT(lit, int(ours.size() / 4)) << "the reference drew something";
  glDeleteProgram(translated);
  glDeleteProgram(reference);
}

TEST_F(PixelFixture, ConditionalsAndMatricesMatchHandWrittenGlsl) {
  // The vertex program turns the coordinate through a 3 x 3 matrix (identity rows); the fragment program picks
  // one of two colours by the coordinate's x against the light's x and scales it by the texture's alpha.
  const char* vertex = "vertex 2\n m44 o0, a0, c0\n m33 t0.xyz, a1, c0\n mov t0.w, a1.w\n mov v0, t0";
  // The switch falls between two columns: x = 9 has its centre at 9.5 / 16 = 0.59375, below 0.6,
  // and takes c2, while x = 10 at 0.65625 takes c1.
  const char* fragment =
      "fragment 2\n tex t1, v0, s0<2d,nearest,mipnone,clamp>\n ifg v0.x, c0.x\n mov t0, c1\n els\n mov t0, c2\n"
      " eif\n mul t0, t0, t1.w\n mov o0, t0";
  ZeklGlslBuilder builder;
  for (const char* text : {vertex, fragment}) {
    const std::vector<uint8_t> program = test::assembleZekl(text);
    ZeklValidationError silent;
    // Strict validation has to pass on its own here, with no relaxed second try.
    ASSERT_TRUE(validateZeklProgram(program.data(), program.size(), ZeklMode::Strict, 3, silent, nullptr));
    ZeklProgramSummary usage;
    summarizeZeklProgram(program.data(), program.size(), usage);
    ASSERT_EQ(translateZekl(builder, program[6], program.data(), program.size(), usage), 1);
  }
  const GLuint translated =
      linkProgram(builder.source(kZeklVertex), builder.source(kZeklFragment), builder.attributes);
  const GLuint reference = linkProgram(
      "attribute highp vec4 pos;\nattribute highp vec4 uv;\nvarying highp vec4 c;\n"
      "void main() { c = uv; gl_Position = pos; }",
      "varying highp vec4 c;\nuniform highp vec4 light;\nuniform highp vec4 tint;\nuniform highp vec4 other;\n"
      "uniform sampler2D tex;\n"
      "void main() {\n"
      "  mediump vec4 t = texture2D(tex, c.xy);\n"
      "  gl_FragColor = (c.x >= light.x ? tint : other) * t.w;\n"
      "}",
      {{0, "pos"}, {1, "uv"}});
  const std::vector<uint8_t> ours = draw(translated, true);
  const std::vector<uint8_t> theirs = draw(reference, false);
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
  // One step of rounding is allowed per channel. The check after it compares the red bytes of the
  // bottom row's two ends, which lie on opposite sides of the switch at 0.6.
  EXPECT_LE(worst, 1);
  // Both branches are taken somewhere.
  EXPECT_NE(theirs[0], theirs[(kSize - 1) * 4]);
  glDeleteProgram(translated);
  glDeleteProgram(reference);
}

// The same computation in GLSL ES 3.00: version-2 programs in an API level 3 context.
class PixelFixture3 : public PixelFixture {
 protected:
  int api() const override { return 3; }
};

TEST_F(PixelFixture3, Es300OutputMatchesHandWrittenGlsl) {
  const char* vertex = "vertex 2\n m44 o0, a0, c0\n mov v0, a1";
  // The kill reads the coordinate's w, 0.75 everywhere, so it cuts nothing. The dot product needs
  // no max because neither of its vectors has a negative component.
  const char* fragment =
      "fragment 2\n tex t0, v0, s0<2d,nearest,mipnone,clamp>\n dp3 t1.x, v0, c0\n mul t2, t0, c1\n"
      " mul t2.xyz, t2.xyz, t1.xxx\n kil v0.w\n sat t2, t2\n mov o0, t2";
  ZeklGlslBuilder builder;
  for (const char* text : {vertex, fragment}) {
    const std::vector<uint8_t> program = test::assembleZekl(text);
    ZeklValidationError silent;
    ASSERT_TRUE(validateZeklProgram(program.data(), program.size(), ZeklMode::Strict, 3, silent, nullptr));
    ZeklProgramSummary usage;
    summarizeZeklProgram(program.data(), program.size(), usage);
    // The last argument is the API level and has to match the context that PixelFixture3 creates,
    // as the output is compiled there.
    ASSERT_EQ(translateZeklForDevice(builder, program[6], program.data(), program.size(), usage, ZeklGlslDevice(),
                                     false, 3),
              1);
  }
  // GLSL accepts the version directive only at the very start, so the match must be at position 0.
  // Searching backwards from 0 tests just that position.
  ASSERT_EQ(builder.source(kZeklFragment).rfind("#version 300 es\n", 0), 0u);
  const GLuint translated =
      linkProgram(builder.source(kZeklVertex), builder.source(kZeklFragment), builder.attributes);
  // With no version directive these shaders are GLSL ES 1.00, which a level 3 context still
  // compiles. The two dialects never meet in one program, since each pair is linked separately.
  const GLuint reference = linkProgram(
      "attribute highp vec4 pos;\nattribute highp vec4 uv;\nvarying highp vec4 c;\n"
      "void main() { c = uv; gl_Position = pos; }",
      "varying highp vec4 c;\nuniform highp vec4 light;\nuniform highp vec4 tint;\nuniform sampler2D tex;\n"
      "void main() {\n"
      "  mediump vec4 t = texture2D(tex, c.xy) * tint;\n"
      "  mediump float l = dot(c.xyz, light.xyz);\n"
      "  if (c.w < 0.0) discard;\n"
      "  gl_FragColor = clamp(vec4(t.xyz * l, t.w), 0.0, 1.0);\n"
      "}",
      {{0, "pos"}, {1, "uv"}});
  const std::vector<uint8_t> ours = draw(translated, true);
  const std::vector<uint8_t> theirs = draw(reference, false);
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
  EXPECT_LE(worst, 1);
  glDeleteProgram(translated);
  glDeleteProgram(reference);
}

// The kill workaround holds the colour back and discards once at the end: for every ZEKL version, in either
// GLSL, its program compiles and draws what the plain program draws. Two kills cut off the left of the
// target and its top rows; a program of several outputs keeps its first output's colour.
struct KillRow {
  // Written into the first line of both assembler texts.
  int version;
  // Selects the context SetUp creates and the GLSL the translator writes, so the two cannot
  // disagree.
  int api;
  // Adds a write to o1. The picture read back must be the same as without it.
  bool severalOutputs;
};

// GoogleTest finds this by argument type and uses it to name the row in failures; without it the
// struct would be printed as raw bytes.
void PrintTo(const KillRow& r, std::ostream* out) {
  *out << "version " << r.version << ", API level " << r.api << (r.severalOutputs ? ", several outputs" : "");
}

// PixelFixture already derives from Test, so only the parameter interface is added. The parameter
// is set before SetUp runs, which lets api() read it there.
class KillWorkaroundFixture : public PixelFixture, public ::testing::WithParamInterface<KillRow> {
 protected:
  int api() const override { return GetParam().api; }

  /// The pair translated with or without the workaround, linked.
  GLuint translated(bool workaround, std::string& fragmentText) {
    const KillRow row = GetParam();
    const std::string version = std::to_string(row.version);
    const std::string vertex = "vertex " + version + "\n m44 o0, a0, c0\n mov v0, a1";
    // The first kill tests u - 0.6 and the second 0.9 - v; a negative result drops the pixel.
    // Column 9 gives 0.59375 - 0.6 and is cut, column 10 is kept; row 14 gives 0.9 - 0.90625 and
    // is cut, row 13 is kept.
    std::string fragment = "fragment " + version +
                           "\n tex t0, v0, s0<2d,nearest,mipnone,clamp>\n sub t1.x, v0.x, c0.x\n kil t1.x\n"
                           " sub t1.y, c2.y, v0.y\n kil t1.y\n mul t0, t0, c1\n mov o0, t0";
    if (row.severalOutputs) fragment += "\n mov o1, c2";
    ZeklGlslBuilder builder;
    ZeklGlslDevice device;
    // The only setting that differs between the two programs a test compares.
    device.killWorkaround = workaround;
    for (const std::string& text : {vertex, fragment}) {
      const std::vector<uint8_t> program = test::assembleZekl(text);
      ZeklValidationError silent;
      // The ASSERT macros return without a value, so a function that returns a program name has to
      // use EXPECT.
      EXPECT_TRUE(validateZeklProgram(program.data(), program.size(), ZeklMode::Strict, 5, silent, nullptr))
          << text;
      ZeklProgramSummary usage;
      summarizeZeklProgram(program.data(), program.size(), usage);
      EXPECT_EQ(translateZeklForDevice(builder, program[6], program.data(), program.size(), usage, device, false,
                                       row.api),
                1);
    }
    fragmentText = builder.source(kZeklFragment);
    return linkProgram(builder.source(kZeklVertex), fragmentText, builder.attributes);
  }
};

TEST_P(KillWorkaroundFixture, DrawsWhatThePlainProgramDraws) {
  const KillRow row = GetParam();
  // Several fragment outputs are core in API level 3 but need an extension in level 2. The query
  // needs a current context, which SetUp has made.
  if (row.severalOutputs && row.api == 2) {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions || !std::strstr(extensions, "GL_EXT_draw_buffers")) GTEST_SKIP() << "no GL_EXT_draw_buffers";
  }
  std::string plainText, workaroundText;
  const GLuint plain = translated(false, plainText);
  const GLuint workaround = translated(true, workaroundText);
  // Equal pictures would not show that the workaround was used at all, so the texts are checked
  // first: the flag must be missing from the plain source and set in the other, where no discard
  // statement may end its line.
  EXPECT_EQ(plainText.find("dodiscard"), std::string::npos) << plainText;
  EXPECT_NE(workaroundText.find("dodiscard=true"), std::string::npos) << workaroundText;
  EXPECT_EQ(workaroundText.find("discard;\n"), std::string::npos) << "no kill discards at once\n" << workaroundText;
  const std::vector<uint8_t> ours = draw(workaround, true);
  const std::vector<uint8_t> theirs = draw(plain, true);
  if (const char* dir = std::getenv("QZ_GPU3D_DUMP")) {
    // The row is part of the file name, as in kill-v2-es3-several-plain.ppm, so the cases do not
    // overwrite each other's pictures.
    const std::string name = std::string(dir) + "/kill-v" + std::to_string(row.version) + "-es" +
                             std::to_string(row.api) + (row.severalOutputs ? "-several" : "");
    for (int k = 0; k < 2; ++k) {
      FILE* f = std::fopen((name + (k == 0 ? "-workaround.ppm" : "-plain.ppm")).c_str(), "wb");
      if (f == nullptr) continue;
      std::fprintf(f, "P6 %d %d 255\n", kSize, kSize);
      for (int i = 0; i < kSize * kSize; ++i) std::fwrite(&(k == 0 ? ours : theirs)[size_t(i) * 4], 1, 3, f);
      std::fclose(f);
    }
  }
  int differ = 0, kept = 0, cut = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
      // Counts whole pixels and demands equal bytes, with no rounding step allowed, because both
      // programs come from the same translator and do the same arithmetic.
      differ += std::memcmp(&ours[i], &theirs[i], 4) != 0;
      // Pixel centres left of 0.6 or above 0.9 (rows run bottom-up) are killed and keep the clear colour.
      const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
      // Works out from the pixel centre alone what the two kills should do, independently of
      // either picture.
      const bool killed = u < 0.6 || v > 0.9;
      const bool clear = theirs[i] == 0 && theirs[i + 1] == 0 && theirs[i + 2] == 0 && theirs[i + 3] == 0;
      cut += killed && clear;
      kept += !killed && !clear;
    }
  }
  EXPECT_EQ(differ, 0) << workaroundText;
  // Columns 0 to 9 are cut over all 16 rows, 160 pixels, and rows 14 and 15 lose their other 6
  // columns, 12 more. With the 6 * 14 = 84 kept pixels that makes 172 + 84 = 256, the whole
  // target, so one pixel on the wrong side breaks a count.
  EXPECT_EQ(cut, 10 * kSize + 6 * 2) << "the killed pixels";
  EXPECT_EQ(kept, 6 * 14) << "the pixels drawn";
  glDeleteProgram(plain);
  glDeleteProgram(workaround);
}

// Versions 3 and 4 run only at API level 3, and version 1 only with a single output.
const KillRow kKillRows[] = {{1, 2, false}, {1, 3, false}, {2, 2, false}, {2, 3, false}, {3, 3, false},
                             {4, 3, false}, {2, 2, true},  {2, 3, true},  {3, 3, true},  {4, 3, true}};
INSTANTIATE_TEST_SUITE_P(Versions, KillWorkaroundFixture, ::testing::ValuesIn(kKillRows),
                         [](const ::testing::TestParamInfo<KillRow>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores, so all three fields go in, as in Zekl2Es3SeveralOutputs.
                           return "Zekl" + std::to_string(info.param.version) + "Es" +
                                  std::to_string(info.param.api) + (info.param.severalOutputs ? "SeveralOutputs" : "");
                         });

}  // namespace
}  // namespace qz::gpu3d

#endif
