/*
 * Draws textured quads with small fixed GL programs picked by a type number. drawQuad asks
 * programFor for the type's program, which on first use compiles the shared vertex text with the
 * text from fragmentShaderFor, then sends what changed and issues one indexed draw. Program state
 * lives in arrays indexed by type, so two types never share a program, even when they share shader
 * text. Cached locations and uniform values belong to a program and are reset whenever its name is
 * dropped or replaced. Without QZ_HAVE_GLES2 the GL methods are stubs, while the shader texts and
 * colourMatrix still work.
 */
#include "render/gl/BlitPrograms.h"

#include <cstring>

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz::gl {

namespace {

// proj.xy scales and proj.zw shifts. For an 800 by 600 target with its origin at the top left,
// (2/800, -2/600, -1, 1) takes pixel (0, 0) to (-1, 1) and (800, 600) to (1, -1).
const char kVertex[] =
    "attribute highp vec2 pos;\nattribute highp vec2 tex0;\nvarying highp vec2 _TexCoord0;\nuniform highp vec4 "
    "proj;\nvoid main() {\n     gl_Position=vec4(pos.x*proj.x+proj.z,pos.y*proj.y+proj.w,0.0,1.0);\n     "
    "_TexCoord0=tex0;\n}\n";

const char kCopy[] =
    "precision mediump float;\nvarying highp vec2 _TexCoord0;\nuniform sampler2D s0;\nlowp vec4 r0;\nvoid main(void) "
    "{\n     gl_FragColor = texture2D(s0, _TexCoord0);\n}\n";

const char kSwap[] =
    "precision mediump float;\nvarying highp vec2 _TexCoord0;\nuniform sampler2D s0;\nlowp vec4 r0;\nvoid main(void) "
    "{\n     r0 = texture2D(s0, _TexCoord0);\n     r0 = r0.bgra;\n     gl_FragColor = r0;\n}\n";

// Rectangle samplers are addressed in texels, so u and v run to the texture's width and height
// here, not to 1.
const char kRect[] =
    "precision mediump float;\nvarying highp vec2 _TexCoord0;\nuniform sampler2DRect s0;\nvoid main() {\n  "
    "gl_FragColor = texture2DRect(s0, _TexCoord0).rgba;\n}\n";

// The s1 fetch comes first because it fills all of r0; its red and alpha move to g and b before s0
// overwrites r. mat[3] is added before the multiply, so it holds offsets for the samples, not for
// the result. Blue is weighted by mat[1] and green by mat[2], so s1's alpha meets the second
// matrix column and its red the third.
const char kTwoPlane[] =
    "precision mediump float;\nvarying highp vec2 _TexCoord0;\nuniform lowp mat4 mat;\nuniform sampler2D s0;\nuniform "
    "sampler2D s1;\nlowp vec4 r0;\nvoid main(void) {\n     r0    = texture2D(s1, _TexCoord0);\n\t  r0.gb = r0.ra;\n  "
    "   r0.r  = texture2D(s0, _TexCoord0).r;\n     r0   += mat[3];\n     r0    = (r0.rrrr*mat[0])+\n             "
    "(r0.bbbb*mat[1])+\n             (r0.gggg*mat[2]);\n     gl_FragColor = r0;\n}\n";

// With the same weights as the two-plane text, s1 (green) meets mat[2] and s2 (blue) meets mat[1].
// Exchanging the textures on units 1 and 2 would exchange the chroma planes.
const char kThreePlane[] =
    "precision mediump float;\nvarying highp vec2 _TexCoord0;\nuniform lowp mat4 mat;\nuniform sampler2D s0;\nuniform "
    "sampler2D s1;\nuniform sampler2D s2;\nlowp vec4 r0;\nvoid main(void) {\n     r0.r  = texture2D(s0, "
    "_TexCoord0).r;\n     r0.g  = texture2D(s1, _TexCoord0).r;\n     r0.b  = texture2D(s2, _TexCoord0).r;\n     r0  "
    " += mat[3];\n     r0    = (r0.rrrr*mat[0])+\n             (r0.bbbb*mat[1])+\n             (r0.gggg*mat[2]);\n "
    "    gl_FragColor = r0;\n}\n";

const char kMatrix[] =
    "precision mediump float;\nvarying highp vec2 _TexCoord0;\nuniform lowp mat4 mat;\nuniform sampler2D s0;\nlowp "
    "vec4 r0;\nvoid main(void) {\n     r0  = texture2D(s0, _TexCoord0);\n     r0 += mat[3];\n     r0  = "
    "(r0.rrrr*mat[0])+\n           (r0.bbbb*mat[1])+\n           (r0.gggg*mat[2]);\n     gl_FragColor = r0;\n}\n";

// The extension directives must precede the other shader code. A driver without the extension
// rejects the text, and programFor then returns 0.
const char kExternal[] =
    "#extension GL_OES_EGL_image_external : require\n#extension GL_OES_EGL_image_external : enable\nprecision "
    "mediump float;\nvarying highp vec2 _TexCoord0;\nuniform samplerExternalOES s0;\nlowp vec4 r0;\nvoid "
    "main(void) {\n     gl_FragColor = texture2D(s0, _TexCoord0);\n}\n";

// Vertices are 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right; both triangles share the
// diagonal 0-3.
const uint16_t kQuadIndices[6] = {0, 1, 3, 0, 3, 2};

}  // namespace

GlBlitProgramSet::GlBlitProgramSet() {
  std::memset(program_, 0, sizeof program_);
  std::memset(samplerCount_, 0, sizeof samplerCount_);
  resetCaches();
}

// -2 means "not looked up yet". It differs from GL's -1 for a name the program lacks, so a missing
// name is asked for once and not on every draw.
void GlBlitProgramSet::resetCaches() {
  for (int t = 0; t < kTypes; ++t) {
    posLocation_[t] = tex0Location_[t] = projLocation_[t] = matLocation_[t] = -2;
    for (int32_t& l : samplerLocation_[t]) l = -2;
    projSent_[t] = colourSent_[t] = false;
    lastSamplerIndex_[t] = -2;
  }
  // The zeros alone don't force a first upload, since a real value may be all zero too; the sent
  // flags above do that.
  std::memset(lastProj_, 0, sizeof lastProj_);
  std::memset(lastColourRecord_, 0, sizeof lastColourRecord_);
  std::memset(lastBlack_, 0, sizeof lastBlack_);
}

const char* GlBlitProgramSet::vertexShader() { return kVertex; }

// Types 0, 3 and 4 share one text but still get a program each. A type not listed yields null and
// a sampler count of 0.
const char* GlBlitProgramSet::fragmentShaderFor(int type, int* samplers) {
  const char* text = nullptr;
  int n = 1;
  switch (type) {
    case 0: case 3: case 4: text = kCopy; break;
    case 1: text = kSwap; break;
    case 2: text = kRect; break;
    case 9: text = kTwoPlane, n = 2; break;
    case 12: text = kThreePlane, n = 3; break;
    case 13: text = kMatrix; break;
    case 14: text = kExternal; break;
    default: n = 0; break;
  }
  if (samplers) *samplers = n;
  return text;
}

void GlBlitProgramSet::colourMatrix(const PlaneColourRecord& r, float black, float out[16]) {
  const float columns[16] = {r.m[0], r.m[3], r.m[6], 0, r.m[1], r.m[4], r.m[7], 0,
                             r.m[2], r.m[5], r.m[8], 0, -black / 256.0f, -0.5f, -0.5f, 0};
  std::memcpy(out, columns, sizeof columns);
}

// Drops the names without deleting the programs, for a context whose objects are already gone.
// With a live context use release(), or the programs stay allocated.
bool GlBlitProgramSet::forgetNames() {
  std::memset(program_, 0, sizeof program_);
  resetCaches();
  return true;
}

#ifdef QZ_HAVE_GLES2

uint32_t GlBlitProgramSet::programFor(int type) {
  if (type < 0 || type >= kTypes) return 0;
  if (program_[type]) return program_[type];
  int samplers = 0;
  const char* fragment = fragmentShaderFor(type, &samplers);
  samplerCount_[type] = samplers;
  if (!fragment) return 0;
  GLuint vs = glCreateShader(GL_VERTEX_SHADER);
  if (!vs) return 0;
  const char* v = kVertex;
  glShaderSource(vs, 1, &v, nullptr);
  glCompileShader(vs);
  GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  glShaderSource(fs, 1, &fragment, nullptr);
  // Compile status is not queried: a shader that failed to compile makes the link fail, which is
  // checked below.
  glCompileShader(fs);
  GLuint program = glCreateProgram();
  if (program) {
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  // The shaders go with the program (or with the failure): a type that
  // cannot be built here is asked again every draw and must not leak.
  glDeleteShader(vs);
  glDeleteShader(fs);
  program_[type] = program;
  if (program) {
    // A fresh program knows no uniform value yet.
    posLocation_[type] = tex0Location_[type] = projLocation_[type] = matLocation_[type] = -2;
    for (int32_t& l : samplerLocation_[type]) l = -2;
    projSent_[type] = colourSent_[type] = false;
    lastSamplerIndex_[type] = -2;
  }
  return program;
}

// Cannot express kBeneath; callers that need it use the Blend overload.
void GlBlitProgramSet::drawQuad(const float proj[4], const float vertices[16], const PlaneColourRecord* colour,
                                bool blend, int type, float blackLevel) {
  drawQuad(proj, vertices, colour, blend ? Blend::kOver : Blend::kReplace, type, blackLevel);
}

void GlBlitProgramSet::drawQuad(const float proj[4], const float vertices[16], const PlaneColourRecord* colour,
                                Blend blend, int type, float blackLevel) {
  GLuint program = programFor(type);
  if (!program) return;
  if (posLocation_[type] == -2) posLocation_[type] = glGetAttribLocation(program, "pos");
  if (tex0Location_[type] == -2) tex0Location_[type] = glGetAttribLocation(program, "tex0");
  if (projLocation_[type] == -2) projLocation_[type] = glGetUniformLocation(program, "proj");
  if (matLocation_[type] == -2) matLocation_[type] = glGetUniformLocation(program, "mat");
  glUseProgram(program);
  // The vertices and indices are client memory. With a buffer still bound, GL would read these
  // pointers as offsets into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (posLocation_[type] >= 0) {
    // Each vertex is four floats, 16 bytes: x and y first, u and v two floats further on.
    glVertexAttribPointer(GLuint(posLocation_[type]), 2, GL_FLOAT, GL_FALSE, 16, vertices);
    glEnableVertexAttribArray(GLuint(posLocation_[type]));
  }
  if (tex0Location_[type] >= 0) {
    glVertexAttribPointer(GLuint(tex0Location_[type]), 2, GL_FLOAT, GL_FALSE, 16, vertices + 2);
    glEnableVertexAttribArray(GLuint(tex0Location_[type]));
  }
  if (!projSent_[type] || std::memcmp(proj, lastProj_[type], sizeof lastProj_[type]) != 0) {
    std::memcpy(lastProj_[type], proj, sizeof lastProj_[type]);
    projSent_[type] = true;
    glUniform4f(projLocation_[type], proj[0], proj[1], proj[2], proj[3]);
  }
  // A null colour leaves the last matrix sent to this program in place. The black level is
  // compared apart from the record because it is a separate argument.
  if (colour && matLocation_[type] >= 0 &&
      (!colourSent_[type] || std::memcmp(colour, &lastColourRecord_[type], sizeof *colour) != 0 ||
       lastBlack_[type] != blackLevel)) {
    lastColourRecord_[type] = *colour;
    lastBlack_[type] = blackLevel;
    colourSent_[type] = true;
    float mat[16];
    colourMatrix(*colour, blackLevel, mat);
    glUniformMatrix4fv(matLocation_[type], 1, GL_FALSE, mat);
    ++matrixUploads_;
  }
  // Sampler i reads texture unit i. No texture is bound here, so the caller must have bound plane
  // i to unit i. The limit of 4 matches the slots in samplerLocation_.
  for (int i = 0; i < samplerCount_[type] && i < 4; ++i) {
    if (samplerLocation_[type][i] == -2) {
      char name[3] = {'s', char('0' + i), 0};
      samplerLocation_[type][i] = glGetUniformLocation(program, name);
    }
    if (i != lastSamplerIndex_[type]) {
      lastSamplerIndex_[type] = i;
      glUniform1i(samplerLocation_[type][i], i);
    }
  }
  if (blend == Blend::kOver) {
    // Premultiplied source: a pixel of alpha 0.25 is added in full to 0.75 of what is there.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
  } else if (blend == Blend::kBeneath) {
    // The source fills just what the target leaves open: target alpha 1 adds nothing, 0 adds all
    // of it. This needs a target that stores alpha.
    glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kQuadIndices);
  // The arrays point into the caller's memory; left enabled, a later draw could read it after it
  // is gone.
  if (posLocation_[type] >= 0) glDisableVertexAttribArray(GLuint(posLocation_[type]));
  if (tex0Location_[type] >= 0) glDisableVertexAttribArray(GLuint(tex0Location_[type]));
}

// Needs the context that owns the programs to be current. Afterwards programFor builds again on
// demand.
void GlBlitProgramSet::release() {
  for (uint32_t& p : program_) {
    if (p) glDeleteProgram(p);
    p = 0;
  }
  resetCaches();
}

#else

uint32_t GlBlitProgramSet::programFor(int) { return 0; }
void GlBlitProgramSet::drawQuad(const float*, const float*, const PlaneColourRecord*, bool, int, float) {}
void GlBlitProgramSet::drawQuad(const float*, const float*, const PlaneColourRecord*, Blend, int, float) {}
void GlBlitProgramSet::release() {}

#endif

}  // namespace qz::gl
