/*
 * Tests the translation of ZEKL bytecode to GLSL, first as text and then with a real driver. Small
 * listings are assembled to bytes, summarised and passed to the translator, and the tests inspect
 * the declarations, bodies and sampler bindings gathered in the builder. Where GLES2 is available,
 * that output is also compiled and linked, which needs a current context, so those tests skip when
 * none can be made.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "gpu3d/ZeklGlProgramBuilder.h"
#include "gpu3d/ZeklGlsl.h"
#include "support/gpu3d/ZeklAssembler.h"

#if QZ_HAVE_GLES2
#include <GLES2/gl2.h>

#include "platform/eagl/EaglContext.h"
#endif

namespace qz::gpu3d {
namespace {

using test::assembleZekl;

// Outcome of translating one or both stages into a single builder. A result stays 0 for a stage
// that was not supplied, which keeps it distinct from the 1 the tests accept as success.
struct Translated {
  ZeklGlslBuilder builder;
  int vertexResult = 0;
  int fragmentResult = 0;
};

// Both stages go through one builder, so their attributes and samplers end up together for
// linking. A null listing leaves its stage untouched.
Translated translate(const char* vertex, const char* fragment, int api = 2) {
  Translated t;
  for (int stage = 0; stage < 2; ++stage) {
    const char* text = stage == kZeklVertex ? vertex : fragment;
    if (text == nullptr) continue;
    const std::vector<uint8_t> program = assembleZekl(text);
    ZeklProgramSummary usage;
    summarizeZeklProgram(program.data(), program.size(), usage);
    const int r = translateZeklForDevice(t.builder, stage, program.data(), program.size(), usage, ZeklGlslDevice(),
                                         false, api);
    (stage == kZeklVertex ? t.vertexResult : t.fragmentResult) = r;
  }
  return t;
}

TEST(ZeklGlsl, TextureReadFragmentSource) {
  const Translated t = translate(nullptr, "fragment\n tex t0, v0, s0<2d>\n mov o0, t0");
  ASSERT_EQ(t.fragmentResult, 1);
  EXPECT_EQ(t.builder.source(kZeklFragment),
            "mediump vec4 t0;\n"
            "varying highp vec4 v0;\n"
            "uniform sampler2D s0;\n"
            "void main() {\n"
            "t0=vec4(texture2D(s0,vec2(v0)));\n"
            "gl_FragColor=vec4(t0);\n"
            "}");
  ASSERT_EQ(t.builder.samplers.size(), 1u);
  EXPECT_EQ(t.builder.samplers[0].index, 0);
  EXPECT_EQ(t.builder.samplers[0].name, "s0");
  EXPECT_EQ(t.builder.stages[kZeklFragment].state, 3);
}

TEST(ZeklGlsl, StatementForms) {
  struct Case {
    const char* program;
    const char* line;
  };
  // The write mask sets the width: .xy gives vec2, and sge turns from a plain >= on one component
  // into greaterThanEqual on two. Sampler bias counts in eighths, so bias=8 prints as 1.000000. A
  // version 1 kil opens an if block that has to be closed later, while version 2 discards at once.
  const Case cases[] = {
      {"vertex\n add t0.xy, a0, c1.yyyy\n mov o0, a0", "t0.xy=vec2(a0.xy + vc1.yy);\n"},
      {"vertex\n mov o0, a0", "outpos=vec4(a0);\n"},
      {"vertex\n mov o0, a0.yzxw", "outpos=vec4(a0.yzxw);\n"},
      {"vertex\n mov t0, a0\n sge t1.x, t0, a1\n mov o0, t0", "t1.x=float(t0.x>=a1.x);\n"},
      {"vertex\n mov t0, a0\n sge t1.xy, t0, a1\n mov o0, t0", "t1.xy=vec2(greaterThanEqual(t0.xy,a1.xy));\n"},
      {"vertex\n dp3 t0.x, a0, a1\n mov o0, a0", "t0.x=float(dot(vec3(a0),vec3(a1)));\n"},
      {"vertex\n rcp t0, a0\n mov o0, t0", "t0=vec4(1.0)/a0;\n"},
      {"fragment\n tex t0, v0, s0<bias=8>\n mov o0, t0", "t0=vec4(texture2D(s0,vec2(v0),float(1.000000)));\n"},
      {"fragment\n tex t0.xy, v0, s0<cube>\n mov o0, v0", "t0.xy=vec2(textureCube(s0,vec3(v0)).xy);\n"},
      {"fragment\n mov t0, v0\n kil t0.y\n mov o0, t0", "if(float(t0.y)>=0.0) {\n;\n"},
      {"fragment 2\n mov t0, v0\n kil t0.y\n mov o0, t0", "if(float(t0.y)<0.0) discard;\n;\n"},
      {"vertex 2\n mov o0, a0\n ife a0.x, a1.y\n mov t0, a0\n eif", "if (float(a0.x)==float(a1.y)) {;\n"},
      {"vertex\n mov o0, c[a0.x+3]", "outpos=vec4(vcarrr[int(a0.x)+3]);\n"},
      {"vertex\n mov o0, a0\n mov v0, k0.y", "v0=vec4(vec4(0.000000,1.000000,0.000000,0.000000).yyyy);\n"},
      {"fragment 2\n mov o0, v0\n mov d0.x, v0.x", "tmp_FragDepth=float(v0.x);\ngl_FragDepthEXT = clamp(tmp_FragDepth,0.0,1.0);\n"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> program = assembleZekl(c.program);
    ZeklProgramSummary usage;
    summarizeZeklProgram(program.data(), program.size(), usage);
    // A new builder for each row keeps text from an earlier row from satisfying a later search.
    ZeklGlslBuilder b;
    // Byte 6 of an assembled program selects the stage, which lets vertex and fragment rows share
    // this loop.
    ASSERT_EQ(translateZekl(b, program[6], program.data(), program.size(), usage), 1) << c.program;
    EXPECT_NE(b.stages[program[6]].body.find(c.line), std::string::npos)
        << c.program << "\n--- body:\n" << b.stages[program[6]].body;
  }
}

// Directly addressed constants get one uniform each: c3 and c7 are declared, the unused c4 is not.
// The index in c[a1.x+2] is unknown until the shader runs, so all 250 constants become one array,
// and even the fixed c3 is then read as vcarrr[3].
TEST(ZeklGlsl, ConstantsDeclaredOneByOneOrAsAnArray) {
  Translated t = translate("vertex\n add t0, a0, c3\n add o0, t0, c7", nullptr);
  // Refers into t, so its checks must run before t is assigned again.
  const std::string& d = t.builder.stages[kZeklVertex].declarations;
  EXPECT_NE(d.find("uniform highp vec4 vc3;\n"), std::string::npos);
  EXPECT_NE(d.find("uniform highp vec4 vc7;\n"), std::string::npos);
  EXPECT_EQ(d.find("vc4"), std::string::npos);
  EXPECT_FALSE(t.builder.constantArray);
  t = translate("vertex\n add t0, a0, c3\n add o0, t0, c[a1.x+2]", nullptr);
  EXPECT_NE(t.builder.stages[kZeklVertex].declarations.find("uniform highp vec4 vcarrr[250];\n"), std::string::npos);
  EXPECT_NE(t.builder.stages[kZeklVertex].body.find("t0=vec4(a0 + vcarrr[3]);\n"), std::string::npos);
  EXPECT_TRUE(t.builder.constantArray);
}

// With format=2 and flags=8, s0 gains a second sampler, w0. It takes index 1 and pushes the cube
// sampler s1 from 1 to 2, so a sampler's index need not match its register number.
TEST(ZeklGlsl, SamplerUnitsAndCompanionPlanes) {
  Translated t = translate(nullptr, "fragment\n tex t0, v0, s0<2d>\n tex t1, v0, s1<cube>\n add o0, t0, t1");
  const std::string& d = t.builder.stages[kZeklFragment].declarations;
  EXPECT_NE(d.find("uniform sampler2D s0;\nuniform samplerCube s1;\n"), std::string::npos);
  ASSERT_EQ(t.builder.samplers.size(), 2u);
  EXPECT_EQ(t.builder.samplers[1].index, 1);
  t = translate(nullptr, "fragment\n tex t0, v0, s0<format=2,flags=8>\n tex t1, v0, s1<cube>\n add o0, t0, t1");
  ASSERT_EQ(t.builder.samplers.size(), 3u);
  EXPECT_EQ(t.builder.samplers[0].name, "s0");
  EXPECT_EQ(t.builder.samplers[1].name, "w0");
  EXPECT_EQ(t.builder.samplers[1].index, 1);
  EXPECT_EQ(t.builder.samplers[2].name, "s1");
  EXPECT_EQ(t.builder.samplers[2].index, 2);
  EXPECT_NE(t.builder.stages[kZeklFragment].body.find("t0=vec4(texture2D(w0,vec2(v0)));\n"), std::string::npos);
}

// Each version 1 kil leaves a block open, so two of them need two closing else branches in a row,
// or the braces would not balance.
TEST(ZeklGlsl, KillAndShortPrograms) {
  Translated t = translate(nullptr, "fragment\n mov t0, v0\n kil t0.x\n kil t0.y\n mov o0, t0");
  const std::string& body = t.builder.stages[kZeklFragment].body;
  EXPECT_NE(body.find("} else { discard;}\n} else { discard;}\n"), std::string::npos);
  ZeklGlslBuilder b;
  std::vector<uint8_t> program = assembleZekl("vertex\n mov o0, a0");
  // Cut to 30 bytes, the program yields no translated move, yet the call still succeeds and writes
  // the closing position statement.
  program.resize(30);
  ZeklProgramSummary usage;
  ASSERT_EQ(translateZekl(b, kZeklVertex, program.data(), program.size(), usage), 1);
  // z*2 - w maps depth 0..w onto GL's -w..w: with w=1, z=0 becomes -1 and z=1 stays 1.
  EXPECT_EQ(b.stages[kZeklVertex].body,
            "gl_Position = vec4(outpos.x, yflip*outpos.y, outpos.z*2.0 - outpos.w, outpos.w);\n");
}

// The rows are dotted one at a time into the extra temporary intt0, beginning with c0 for x, and
// the output is assigned from it as a whole. The temporary needs its own declaration.
TEST(ZeklGlsl, MatricesAreLoweredToDotProducts) {
  const Translated t = translate("vertex\n m44 o0, a0, c0", nullptr);
  const std::string& body = t.builder.stages[kZeklVertex].body;
  EXPECT_NE(body.find("intt0.x=float(dot(vec4(a0),vec4(vc0)));\n"), std::string::npos) << body;
  EXPECT_NE(body.find("outpos=vec4(intt0);\n"), std::string::npos) << body;
  EXPECT_NE(t.builder.stages[kZeklVertex].declarations.find("highp vec4 intt0;\n"), std::string::npos);
}

#if QZ_HAVE_GLES2

// Programs covering every opcode the translation has a row for, compiled and linked by the system's GL.
struct Pair {
  const char* name;
  const char* vertex;
  const char* fragment;
  // GLES major version, used for both the context and the translation so that the two agree.
  int api;
};

// Each vertex program writes the varyings its fragment partner reads, since linking would fail
// otherwise. The first row also serves the program builder test, which expects two attributes and
// one sampler from it, so it must stay first.
const Pair kPairs[] = {
    {"transform and texture", "vertex\n m44 o0, a0, c0\n mov v0, a1",
     "fragment\n tex t0, v0, s0<2d,linear,miplinear,repeat>\n mov o0, t0", 2},
    {"arithmetic", "vertex\n mov t0, a0\n add t1, t0, c1\n sub t1, t1, c2\n mul t1, t1, c3\n div t1, t1, c4\n"
     " rcp t2, t1\n min t2, t2, t1\n max t2, t2, t1\n frc t3, t2\n sqt t3, t3\n rsq t3, t3\n pow t3, t3, c5\n"
     " log t3, t3\n exp t3, t3\n nrm t4.xyz, t3\n sin t4.w, t3.x\n cos t5, t3\n crs t6.xyz, t4, t5\n"
     " dp3 t6.w, t4, t5\n dp4 t7.x, t4, t5\n abs t7.y, t6.x\n neg t7.z, t6.y\n sat t7.w, t6.z\n"
     " m33 t6.xyz, t7, c8\n m43 t5.xyz, t7, c12\n mov v0, t7\n mov v1, t6\n mov o0, t0",
     "fragment\n add t0, v0, v1\n sge t1, t0, v0\n slt t2, t0, v0\n sge t3.x, t0, v1\n mov o0, t1", 2},
    {"conditionals and kill", "vertex 2\n mov o0, a0\n mov t0, a1\n ife a0.x, a1.x\n add t0, t0, c0\n els\n"
     " sub t0, t0, c0\n eif\n mov v0, t0",
     "fragment 2\n mov t0, v0\n ifg v0.x, c0.x\n mov t0, c1\n eif\n kil t0.w\n seq t1, t0, v0\n sne t2, t0, v0\n"
     " add t1, t1, t2\n ddx t3, v0\n ddy t4, v0\n add t3, t3, t4\n add o0, t1, t3", 2},
    {"version 1 kill", "vertex\n mov o0, a0\n mov v0, a1", "fragment\n mov t0, v0\n kil t0.w\n mov o0, t0", 2},
    {"cube and bias", "vertex\n mov o0, a0\n mov v0, a1",
     "fragment\n tex t0, v0, s0<cube,linear,bias=8>\n tex t1, v0.xy, s1<2d,nearest,bias=-4>\n add o0, t0, t1", 2},
    {"indirect constants", "vertex\n mov o0, c[a0.x+4]\n mov v0, c[a1.y]", "fragment\n mov o0, v0", 2},
    {"es 3.00", "vertex 2\n m44 o0, a0, c0\n mov v0, a1",
     "fragment 2\n tex t0, v0, s0<2d>\n tex t1, v0, s1<cube>\n add t0, t0, t1\n kil t0.x\n mov o0, t0\n"
     " mov d0.x, v0.z", 3},
};

class ZeklGlslOnGl : public ::testing::TestWithParam<Pair> {};

// Returns 0 after deleting a shader that did not compile, so the caller owns only nonzero names.
// The log is filled either way and is cut to fit the buffer.
GLuint compile(GLenum kind, const std::string& text, std::string& log) {
  const GLuint shader = glCreateShader(kind);
  const char* p = text.c_str();
  glShaderSource(shader, 1, &p, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char buf[2048] = {};
  glGetShaderInfoLog(shader, sizeof buf, nullptr, buf);
  log = buf;
  if (!ok) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

TEST_P(ZeklGlslOnGl, CompilesAndLinks) {
  const Pair& pair = GetParam();
  std::unique_ptr<eagl::Context> context = eagl::Context::create(pair.api, nullptr);
  if (!context || !context->makeCurrent()) GTEST_SKIP() << "no OpenGL ES " << pair.api << " context here";
  const Translated t = translate(pair.vertex, pair.fragment, pair.api);
  ASSERT_EQ(t.vertexResult, 1);
  ASSERT_EQ(t.fragmentResult, 1);
  std::string log;
  const std::string vs = t.builder.source(kZeklVertex);
  const std::string fs = t.builder.source(kZeklFragment);
  const GLuint v = compile(GL_VERTEX_SHADER, vs, log);
  // EXPECT, not ASSERT, so that the fragment stage is still tried and the cleanup reached. The log
  // must be read here, before the next compile overwrites it.
  EXPECT_NE(v, 0u) << log << "\n" << vs;
  const GLuint f = compile(GL_FRAGMENT_SHADER, fs, log);
  EXPECT_NE(f, 0u) << log << "\n" << fs;
  if (v != 0 && f != 0) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    // Attribute bindings take effect only at the next link, so they have to precede glLinkProgram.
    for (const ZeklGlslBinding& a : t.builder.attributes) glBindAttribLocation(program, GLuint(a.index), a.name.c_str());
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    char buf[2048] = {};
    glGetProgramInfoLog(program, sizeof buf, nullptr, buf);
    EXPECT_TRUE(ok) << buf;
    glDeleteProgram(program);
  }
  // Also covers the case where only one stage compiled and no program was created.
  if (v != 0) glDeleteShader(v);
  if (f != 0) glDeleteShader(f);
  eagl::Context::clearCurrent();
}

// gtest allows only letters, digits and underscores here, so "es 3.00" becomes es_3_00. Names must
// stay unique after this replacement. The cast matters because isalnum is undefined for negative
// char values.
std::string pairName(const ::testing::TestParamInfo<Pair>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ZeklGlslOnGl, ::testing::ValuesIn(kPairs), pairName);

// Requires the GL program builder to produce the same text as the direct translation, so both
// routes must use matching settings. Both stages are translated before link() joins them.
TEST(ZeklGlProgramBuilder, TranslatesIntoTheGlBuilderAndLinks) {
  std::unique_ptr<eagl::Context> context = eagl::Context::create(2, nullptr);
  if (!context || !context->makeCurrent()) GTEST_SKIP() << "no OpenGL ES 2 context here";
  const Pair& pair = kPairs[0];
  const Translated text = translate(pair.vertex, pair.fragment, 2);
  ZeklGlProgramBuilder builder;
  for (int stage = 0; stage < 2; ++stage) {
    const std::vector<uint8_t> program = assembleZekl(stage == kZeklVertex ? pair.vertex : pair.fragment);
    ZeklProgramSummary usage;
    summarizeZeklProgram(program.data(), program.size(), usage);
    ASSERT_EQ(builder.translateZekl(stage, program.data(), program.size(), &usage), 1);
    EXPECT_EQ(builder.stageState(stage), gl::GlslProgramBuilder::kTranslated);
    EXPECT_EQ(builder.stageSource(stage), text.builder.source(stage));
  }
  ASSERT_EQ(builder.attributes().size(), 2u);
  ASSERT_EQ(builder.samplersA().size(), 1u);
  EXPECT_NE(builder.link(), nullptr) << builder.infoText();
  eagl::Context::clearCurrent();
}

#endif

}  // namespace
}  // namespace qz::gpu3d
