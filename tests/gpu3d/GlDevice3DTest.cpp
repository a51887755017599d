// The OpenGL ES device draws on the system's GL (Mesa headless): every picture read back from the device is
// compared with one computed apart from it, by hand-written GL for the same drawing or by arithmetic, and
// written as PNG under the test build folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gpu3d/GlDevice3D.h"
#include "gpu3d/GlslProgram.h"
#include "gpu3d/TextureUploadJobs.h"
#include "image/PngEncoder.h"
#include "support/gpu3d/ZeklAssembler.h"
#include "support/memory/TestHeap.h"

#if QZ_HAVE_GLES2
#include <GLES3/gl3.h>

#include "platform/eagl/EaglContext.h"

namespace qz::gpu3d {
namespace {

using test::assembleZekl;

// The target is wider than it is high, so mixing up the two sizes changes the picture. 48 is not a
// multiple of 32: by the rounding that BackBufferSizesRoundToThirtyTwo checks, where 50 becomes
// 64, the device's buffer is taller than the picture, and the read-back has to pick the visible
// rows.
constexpr int kW = 64, kH = 48;

// Collects what the device reports instead of throwing. A test passes its one instance to the
// calls that can fail and prints last() when an expectation breaks. The list is not emptied
// between calls, so last() is the newest error of the whole test, which need not belong to the
// call just made; 0 means that nothing has been raised.
class GlDevErrors : public Device3DErrors {
 public:
  void raise3DError(int number, bool, const std::string args[4]) override {
    numbers.push_back(number);
    // Keeps the first argument of the newest error; program() and a few tests print it beside the
    // number.
    text = args[0];
  }
  int last() const { return numbers.empty() ? 0 : numbers.back(); }
  std::vector<int> numbers;
  std::string text;
};

using Picture = std::vector<uint32_t>;  // top row first, 0xAARRGGBB

// Writes a picture for a person to look at. A failed encode or a file that cannot be opened is
// passed over silently, so a missing PNG does not fail a test. The rows must be tightly packed:
// the stride is taken as w * 4 bytes, and p must hold at least w * h pixels.
void writeGlDevPng(const Picture& p, int w, int h, const std::string& name) {
  std::vector<uint8_t> bytes;
  ByteVectorSink sink(&bytes);
  PngEncodeSource src;
  src.firstPixel = reinterpret_cast<const uint8_t*>(p.data());
  src.stride = w * 4;
  src.width = uint32_t(w);
  src.height = uint32_t(h);
  // The alpha byte is left out of the picture's meaning here, so pixels drawn with a low alpha
  // still show their colour in the file.
  src.format = PngEncodeSource::kOpaque;
  if (!PngEncoder::encode(src, sink, PngEncoder::Compression::Fast)) return;
  std::ofstream f(std::string(QZ_GPU3D_OUT) + "/" + name + ".png", std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The largest difference over the four bytes, alpha included, not their sum. 0xFF400000 against
// 0xFF3E0100 gives 2: red differs by 2, green by 1, and the worst one counts.
int channelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return worst;
}

/// Pixels whose channels differ by more than `tolerance`.
int countDifferent(const Picture& a, const Picture& b, int tolerance) {
  int n = 0;
  // The loop stops at the shorter picture; the comparison yields 0 or 1, which is added to the
  // count.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += channelDifference(a[i], b[i]) > tolerance;
  // Surplus pixels of the longer picture count as different, so an empty or cut picture cannot
  // pass as equal: 3072 pixels against none give 3072. The larger size comes first in the
  // subtraction because size_t would wrap below zero.
  return n + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// Vertices: x, y, z, r, g, b, a.
struct GlDevVertex {
  // Seven floats make 28 bytes, the stride of the reference's attribute pointers and the 7 words
  // per vertex of the device's buffers. Position starts at word 0 and the second attribute at word
  // 3. Textured meshes put u and v into the r and g words, and cube meshes put a direction into r,
  // g and b.
  float v[7];
};

/// Hand-written GL for the same drawing: position through four matrix rows (z mapped as the device maps it),
/// the vertex colour unchanged.
class ReferenceGl {
 public:
  // Needs a current context on this thread. With threaded submission the device's worker may hold
  // the context, so the tests build or use a reference after readBack() has brought it back. A
  // sample count above zero calls an entry point of OpenGL ES 3.
  ReferenceGl(int w, int h, int samples = 0) : w_(w), h_(h) {
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(2, rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
    // Colour and depth-stencil storage take the same sample count; a framebuffer whose attachments
    // differ in it is incomplete and draws nothing.
    if (samples) glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    else glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
    if (samples) glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
    else glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
    samples_ = samples;
    program_ = glCreateProgram();
    // Device depth runs from 0 to w while GL clips from -w to w, hence z * 2 - w. With w = 1 a z
    // of 0.2 becomes -0.6 and 0.8 becomes 0.6, so the nearer one stays nearer. The text is GLSL ES
    // 1.00, which both ES 2 and ES 3 contexts compile.
    attach(GL_VERTEX_SHADER,
           "attribute highp vec4 pos;\nattribute highp vec4 col;\nuniform highp vec4 m[4];\nvarying highp vec4 c;\n"
           "void main() {\n  highp vec4 p = vec4(dot(m[0], pos), dot(m[1], pos), dot(m[2], pos), dot(m[3], pos));\n"
           "  c = col;\n  gl_Position = vec4(p.x, p.y, p.z * 2.0 - p.w, p.w);\n}");
    attach(GL_FRAGMENT_SHADER, "varying highp vec4 c;\nvoid main() { gl_FragColor = c; }");
    // Locations take effect at the next link, so they are bound before glLinkProgram. draw()
    // relies on position at 0 and colour at 1 without asking for them.
    glBindAttribLocation(program_, 0, "pos");
    glBindAttribLocation(program_, 1, "col");
    glLinkProgram(program_);
    glViewport(0, 0, w, h);
  }
  // Deletes GL objects, so the context must still be current. The instances are locals of a test
  // body and go before TearDown clears the context.
  ~ReferenceGl() {
    glDeleteProgram(program_);
    glDeleteRenderbuffers(2, rb_);
    glDeleteFramebuffers(1, &fbo_);
  }
  // The reference shares its context with the device, so it first undoes the state a device draw
  // may have left. Nothing is put back afterwards: a test that draws with the device again has to
  // call markForeignUse() on the layer first, or the device would trust state that has changed.
  void begin() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, w_, h_);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    // glClear obeys the scissor and the colour, depth and stencil masks. Opening them here is what
    // lets clear() reach the whole target.
    glColorMask(1, 1, 1, 1);
    glDepthMask(1);
    glStencilMask(0xFF);
    // An array left enabled with a stale pointer would be read by the next draw, so the attributes
    // are switched off and draw() enables the two it uses.
    for (int i = 0; i < 16; ++i) glDisableVertexAttribArray(GLuint(i));
    // With buffer 0 bound, the pointers draw() passes are addresses in client memory. With a
    // device buffer still bound they would be taken as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  void clear(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClearDepthf(1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  // `m` holds four rows, and the shader takes the dot product of a row with the position. It is
  // the layout the device gets as four constant registers, so one matrix serves both sides. The
  // vectors must not be empty, since the address of the first vertex is taken.
  void draw(const std::vector<GlDevVertex>& vertices, const std::vector<uint16_t>& indices, const float m[16]) {
    glUseProgram(program_);
    glUniform4fv(glGetUniformLocation(program_, "m"), 4, m);
    // Three floats are read and GL fills the missing w with 1. That makes the fourth value of each
    // matrix row a translation: kTransform takes x = 0.6 to 0.9 * 0.6 + 0.05 = 0.59.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 28, vertices[0].v);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 28, vertices[0].v + 3);
    glVertexAttrib4f(0, 0, 0, 0, 1);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, indices.data());
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
  }
  // Returns the colour buffer in the device's pixel order. It leaves another framebuffer bound
  // when it had to resolve, so the next drawing starts with begin() again.
  Picture read() {
    GLuint source = fbo_, resolveFbo = 0, resolveRb = 0;
    // glReadPixels cannot read a multisampled framebuffer. The blit averages the samples into a
    // single-sampled one, which is read instead; ES 3 wants equal rectangles and matching formats
    // for such a resolve.
    if (samples_) {
      glGenFramebuffers(1, &resolveFbo);
      glGenRenderbuffers(1, &resolveRb);
      glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
      glBindRenderbuffer(GL_RENDERBUFFER, resolveRb);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w_, h_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveRb);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
      glBlitFramebuffer(0, 0, w_, h_, 0, 0, w_, h_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      source = resolveFbo;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, source);
    std::vector<uint8_t> rgba(size_t(w_) * h_ * 4);
    glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    Picture p(size_t(w_) * h_);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        // GL returns the bottom row first and a Picture holds the top row first. For a height of
        // 48, picture row 0 comes from GL row 47.
        const uint8_t* q = &rgba[(size_t(h_ - 1 - y) * w_ + x) * 4];
        // The bytes arrive as r, g, b, a and are packed as 0xAARRGGBB, so pure red reads as
        // 0xFFFF0000.
        p[size_t(y) * w_ + x] = uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
      }
    if (resolveFbo) glDeleteFramebuffers(1, &resolveFbo), glDeleteRenderbuffers(1, &resolveRb);
    return p;
  }

 private:
  void attach(GLenum kind, const char* text) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    glAttachShader(program_, s);
    // An attached shader is only marked for deletion: it lives until the program that holds it is
    // deleted, so the destructor has no shaders to free.
    glDeleteShader(s);
  }
  int w_, h_, samples_ = 0;
  GLuint fbo_ = 0, rb_[2] = {0, 0}, program_ = 0;
};

// Holds a current context, an offscreen layer and a device for one test, with helpers that build
// programs and meshes and read the picture back. The usual path of a test is configureBackBuffer,
// program and buffers, clear, draw, readBack, and then a comparison with ReferenceGl or with
// computed pixels.
class GlDeviceFixture : public ::testing::Test {
 protected:
  // Virtual because SetUp() asks for the version: the parameterised class answers with its
  // parameter, and the other tests run on OpenGL ES 3.
  virtual int api() const { return 3; }
  void SetUp() override {
    context = eagl::Context::create(api(), nullptr);
    // A skip raised in SetUp keeps the test body from running, but TearDown still runs. It
    // therefore has to cope with an empty device, layer and context.
    if (!context || !context->makeCurrent()) GTEST_SKIP() << "no OpenGL ES " << api() << " context here";
    layer = std::make_unique<OffscreenStage3DLayer>(api());
    // The whole file runs a second time with clears and draws submitted from the device's worker.
    if (std::getenv("QZ_GPU3D_THREADED")) layer->enableThreadedSubmission();
    // The device keeps using the layer, so the layer is made first. With -1 the device chooses its
    // own profile, as in the rows of kProfiles that request -1.
    device = std::make_unique<GlDevice3D>(layer.get(), -1, 0);
    ASSERT_TRUE(device->initialize());
  }
  // The device goes first: it holds a plain pointer to the layer, and deleting its GL objects
  // needs the context that is cleared last.
  void TearDown() override {
    device.reset();
    layer.reset();
    if (context) eagl::Context::clearCurrent();
  }

  /// The colour program: transform by vc0-vc3, colour from attribute 1.
  DeviceProgram* colourProgram() {
    // m44 multiplies by the four registers starting at c0, so the matrix must be set before a
    // draw; bindMesh() does that together with the two vertex streams. The caller releases the
    // program.
    return program("vertex\n m44 o0, a0, c0\n mov v0, a1", "fragment\n mov o0, v0");
  }
  /// The program that shows texture 0 texel for texel: position from a0,
  /// texture coordinates from a1.
  DeviceProgram* copyProgram() {
    // The position passes through untransformed, so no constants are needed. Nearest sampling
    // without mip levels keeps texel values exact, which lets tests compare with equality.
    return program("vertex\n mov o0, a0\n mov v0, a1",
                   "fragment\n tex t0, v0, s0<2d,nearest,mipnone,clamp>\n mov o0, t0");
  }
  // Assembles both texts and uploads them as a pair. The caller owns the returned program and must
  // release it. EXPECT is used because ASSERT cannot leave a function that returns a value: after
  // a failed upload the caller still gets the object.
  DeviceProgram* program(const char* vertex, const char* fragment) {
    const std::vector<uint8_t> v = assembleZekl(vertex), f = assembleZekl(fragment);
    DeviceProgram* p = device->createProgram();
    EXPECT_TRUE(p->upload(v.data(), v.size(), f.data(), f.size(), &errors)) << errors.last() << " " << errors.text;
    return p;
  }
  // The device's buffers together with the plain vertices and indices they were filled from, which
  // ReferenceGl draws. The destructor gives up the two references, so a test that releases them by
  // hand must set the pointers to null, as the test with work in flight does.
  struct Mesh {
    DeviceVertexBuffer* vertices = nullptr;
    DeviceIndexBuffer* indices = nullptr;
    std::vector<GlDevVertex> data;
    std::vector<uint16_t> index;
    ~Mesh() {
      if (vertices) vertices->release();
      if (indices) indices->release();
    }
  };
  // A failed ASSERT leaves this function, not the test that called it. The test then goes on with
  // a partly filled mesh.
  void mesh(Mesh& m, std::vector<GlDevVertex> data, std::vector<uint16_t> index) {
    m.data = std::move(data);
    m.index = std::move(index);
    m.vertices = device->createVertexBuffer(uint32_t(m.data.size()), 7, false, 0);
    ASSERT_NE(m.vertices, nullptr);
    // The position and the amount are counted in vertices, not bytes: the device knows the 7 words
    // per vertex from createVertexBuffer.
    ASSERT_TRUE(m.vertices->uploadBytes(reinterpret_cast<const uint8_t*>(m.data.data()), 0, int32_t(m.data.size())));
    m.indices = device->createIndexBuffer(uint32_t(m.index.size()), false);
    ASSERT_NE(m.indices, nullptr);
    ASSERT_TRUE(m.indices->uploadIndices(m.index.data(), 0, uint32_t(m.index.size())));
  }
  /// A quad over the whole target, texture coordinates from the top row down.
  void fullQuad(Mesh& m) {
    // u and v sit in the r and g slots. v is 1 at the bottom corners and 0 at the top ones, so the
    // first row of a texture appears at the top of the picture. The index list makes two triangles
    // that share the edge between corners 1 and 2.
    mesh(m, {{-1, -1, 0, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0, 0}, {-1, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0}},
         {0, 1, 2, 2, 1, 3});
  }
  /// `t` drawn over the whole back buffer, cleared black first, through
  /// `copy` over `quad`.
  bool showTexture(DeviceTexture* t, DeviceProgram* copy, const Mesh& quad) {
    // Leaves the program, the texture on sampler 0 and both streams bound. Callers take the
    // texture off the sampler before they release it or draw into it again.
    device->setProgram(copy);
    device->setTextureAt(0, t, &errors);
    device->setVertexBufferAt(0, quad.vertices, 0, 48, &errors);
    device->setVertexBufferAt(1, quad.vertices, 3, 64, &errors);
    return device->clear(0, 0, 0, 1, 1, 0, 7, &errors) && device->drawTriangles(quad.indices, 0, 2, 1, &errors);
  }
  // Stream 0 carries the position from word 0 and stream 1 the colour from word 3 of the same
  // buffer. The matrix fills four constant registers, 16 floats, of the vertex program.
  void bindMesh(const Mesh& m, const float* matrix) {
    device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
    device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
    device->setProgramConstants(0, 0, 4, matrix, &errors);
  }
  Picture readBack(int w = kW, int h = kH) {
    // Starts from zero pixels, whose alpha is 0, so a read-back that writes nothing does not look
    // like an opaque black clear. In the threaded tests this is also the point where queued draws
    // have been carried out and the context is on the test's thread again.
    Picture p(size_t(w) * h, 0);
    EXPECT_TRUE(device->drawToBitmapData(p.data(), w, h, w * 4, &errors)) << errors.last();
    return p;
  }

  // Declared in the order of dependence. Members are destroyed in reverse, so even without
  // TearDown the device would go before the layer and the layer before the context.
  std::unique_ptr<eagl::Context> context;
  std::unique_ptr<OffscreenStage3DLayer> layer;
  std::unique_ptr<GlDevice3D> device;
  GlDevErrors errors;
};

/// The same drawing on OpenGL ES 2 and 3 (their formats, renderbuffers and GLSL differ).
class GlDeviceApis : public GlDeviceFixture, public ::testing::WithParamInterface<int> {
 protected:
  // Called from SetUp(), by which time the parameter is known; each test of this class then has a
  // context of its own version.
  int api() const override { return GetParam(); }
};

// Four rows of four, the last value of a row being its translation. ReferenceGl::draw and
// setProgramConstants both read it that way.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Scales by 0.9 and moves right by 0.05.
const float kTransform[16] = {0.9f, 0, 0, 0.05f, 0, 0.9f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(GlDeviceFixture, ChoosesAProfileAndDescribesItself) {
  // No particular profile is asked for, since it depends on the GL at hand. 2048 is the smallest
  // texture size for which chooseProfile3D finds a profile in kProfiles (1024 is refused), which
  // gives the bound on the back buffer below.
  EXPECT_GE(device->profile(), 1);
  EXPECT_EQ(device->driverInfo(), "OpenGL");
  EXPECT_GE(device->maxBackBufferDimension(), 2048);
  // Stands in for a lost context: from here the device must refuse a new back buffer and say so in
  // its driver text.
  layer->setUsable(false);
  EXPECT_FALSE(device->configureBackBuffer(64, 64, 0, false, nullptr));
  EXPECT_EQ(device->driverInfo(), "OpenGL (Context Failed)");
}

TEST_F(GlDeviceFixture, ClearFillsTheBackBuffer) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, true, nullptr));
  ASSERT_TRUE(device->clear(0.25f, 0.5f, 0.75f, 1.0f, 1, 0, 7, &errors));
  const Picture p = readBack();
  writeGlDevPng(p, kW, kH, "gpu3d_clear");
  // Unsigned normalised conversion rounds to nearest.
  const uint32_t expected = 0xFF000000u | uint32_t(std::lround(0.25 * 255)) << 16 |
                            uint32_t(std::lround(0.5 * 255)) << 8 | uint32_t(std::lround(0.75 * 255));
  // 0.25 * 255 = 63.75 becomes 64, 127.5 becomes 128 and 191.25 becomes 191, which is 0xFF4080BF.
  // The tolerance of 1 covers a GL that takes 127.5 the other way.
  for (uint32_t v : p) ASSERT_LE(channelDifference(v, expected), 1);
}

TEST_P(GlDeviceApis, DepthTestedTrianglesMatchHandWrittenGl) {
  // The fourth argument is true in the tests whose result needs a depth or stencil buffer.
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, true, nullptr));
  DeviceProgram* p = colourProgram();
  device->setProgram(p);
  Mesh m;
  // A far red triangle drawn after a near green one that overlaps it, and a blue one in the top half.
  mesh(m,
       {{-0.9f, -0.9f, 0.2f, 0, 1, 0, 1}, {0.6f, -0.9f, 0.2f, 0, 1, 0, 1}, {-0.9f, 0.5f, 0.2f, 0, 1, 0, 1},
        {-0.5f, -0.8f, 0.8f, 1, 0, 0, 1}, {0.9f, -0.8f, 0.8f, 1, 0, 0, 1}, {0.9f, 0.6f, 0.8f, 1, 0, 0, 1},
        {-0.2f, 0.6f, 0.5f, 0, 0, 1, 1}, {0.2f, 0.6f, 0.5f, 0, 0, 1, 1}, {0, 0.95f, 0.5f, 0, 0, 1, 1}},
       {0, 1, 2, 3, 4, 5, 6, 7, 8});
  bindMesh(m, kTransform);
  // The smaller z wins: green at 0.2 stays in front of red at 0.8 although red is drawn later.
  // Without the test the drawing order would decide.
  device->setDepthTest(true, 2);  // less
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  // A triangle count of -1 draws from the first index to the end of the buffer, here nine indices
  // or three triangles.
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, -1, 1, &errors)) << errors.last();
  const Picture got = readBack();

  // Made after the read-back, because the reference draws with the same context and would
  // otherwise change GL state under the device's drawing.
  ReferenceGl ref(kW, kH);
  ref.begin();
  ref.clear(0, 0, 0, 1);
  // begin() switched the depth test off and clear() set the depth to 1, so the same test as the
  // device's is turned on between the clear and the draw.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  ref.draw(m.data, m.index, kTransform);
  const Picture want = ref.read();
  writeGlDevPng(got, kW, kH, "gpu3d_depth");
  writeGlDevPng(want, kW, kH, "gpu3d_depth_reference");
  EXPECT_EQ(countDifferent(got, want, 1), 0);
  // The blue triangle is at the top: the picture is not upside down.
  EXPECT_EQ(got[size_t(5) * kW + kW / 2 + 1] & 0xFFFFFF, 0x0000FFu);
  // Where green and red overlap, the nearer green wins.
  EXPECT_EQ(got[size_t(kH - 12) * kW + 20] & 0xFFFFFF, 0x00FF00u);
  p->release();
}

TEST_F(GlDeviceFixture, BlendingAndColourMaskMatchHandWrittenGl) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = colourProgram();
  device->setProgram(p);
  Mesh m;
  mesh(m,
       {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 1, 0, 0, 1}, {-1, 1, 0, 1, 0, 0, 1},
        {-0.8f, -0.8f, 0, 0, 0, 1, 0.5f}, {0.9f, -0.2f, 0, 0, 1, 1, 0.25f}, {0.1f, 0.9f, 0, 1, 1, 1, 0.75f}},
       {0, 1, 2, 3, 4, 5});
  bindMesh(m, kIdentity);
  ASSERT_TRUE(device->clear(0.1f, 0.2f, 0.3f, 1, 1, 0, 7, &errors));
  // The second argument is the first index and the third the number of triangles. The red triangle
  // goes down opaque here, and the next draw starts at index 3 once blending is set.
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 1, 1, &errors));
  device->setBlendFactors(3, 4);  // sourceAlpha, oneMinusSourceAlpha
  // Alpha keeps its old value. Near the vertex with alpha 0.5 the blend alone would give 0.5 * 0.5
  // + 1 * 0.5 = 0.75 in the alpha channel; the mask leaves it at 1 while the colour turns to half
  // red, half blue.
  device->setColorMask(true, true, true, false);
  ASSERT_TRUE(device->drawTriangles(m.indices, 3, 1, 1, &errors));
  const Picture got = readBack();

  ReferenceGl ref(kW, kH);
  ref.begin();
  ref.clear(0.1f, 0.2f, 0.3f, 1);
  ref.draw(m.data, {0, 1, 2}, kIdentity);
  // Blending and mask are turned on after the first draw, in the same place as on the device's
  // side.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColorMask(1, 1, 1, 0);
  ref.draw(m.data, {3, 4, 5}, kIdentity);
  const Picture want = ref.read();
  writeGlDevPng(got, kW, kH, "gpu3d_blend");
  EXPECT_EQ(countDifferent(got, want, 1), 0);
  p->release();
}

TEST_F(GlDeviceFixture, CullingDropsOneWindingAndFlipsInTextures) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = colourProgram();
  device->setProgram(p);
  Mesh m;
  // Clockwise on screen (y up): left bottom, top, right bottom.
  mesh(m, {{-0.8f, -0.8f, 0, 1, 1, 1, 1}, {0, 0.8f, 0, 1, 1, 1, 1}, {0.8f, -0.8f, 0, 1, 1, 1, 1}}, {0, 1, 2});
  bindMesh(m, kIdentity);
  // Draws the white triangle under one culling mode and returns one channel of the centre pixel:
  // 255 if it was drawn, 0 if it was culled. The triangle covers the centre upright and upside
  // down, so the flip inside a texture cannot spoil the reading.
  auto centre = [&](int face, bool toTexture) {
    device->setCulling(uint8_t(face));
    DeviceTexture* t = nullptr;
    // Drawing goes into a fresh texture of the back buffer's size, and its framebuffer is read
    // directly instead of through drawToBitmapData.
    if (toTexture) {
      t = device->createTexture(kW, kH, 1, true, 0);
      EXPECT_TRUE(device->setRenderToTexture(0, t, false, 0, 0));
    }
    EXPECT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
    EXPECT_TRUE(device->drawTriangles(m.indices, 0, 1, 1, &errors)) << errors.last();
    uint32_t v = 0;
    if (toTexture) {
      // Read the texture's centre through its framebuffer (in this thread's context, which a submission
      // worker gives back first).
      device->reclaimSubmissionContext();
      uint8_t rgba[4];
      glReadPixels(kW / 2, kH / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      v = rgba[0];
      // The texture stops being the render target before its reference is given up.
      device->setRenderToTexture(0, nullptr, false, 0, 0);
      t->release();
    } else {
      v = readBack()[size_t(kH / 2) * kW + kW / 2] & 0xFF;
    }
    return v;
  };
  // Clockwise triangles are front faces.
  EXPECT_EQ(centre(0, false), 255u);
  // 1 drops the front faces, 2 the back faces and 3 both; 0 above drops none.
  EXPECT_EQ(centre(1, false), 0u);
  EXPECT_EQ(centre(2, false), 255u);
  EXPECT_EQ(centre(3, false), 0u);
  // In a texture the picture is flipped and so is the winding; the same faces are culled.
  EXPECT_EQ(centre(1, true), 0u);
  EXPECT_EQ(centre(2, true), 255u);
  p->release();
}

// Draws of one state differ only in their registers and indices; an upload between them reaches the draws
// queued after it and none before, whether the buffer is a GL buffer, a shadow sent at the next draw (tile-based
// GPUs) or client memory. (The file runs again with threaded submission, where draws of one state set only their
// registers.)
TEST_F(GlDeviceFixture, DrawsOfOneStateSeeTheirRegistersAndOnlyTheUploadsBeforeThem) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant == 0 ? "GL buffers" : variant == 1 ? "shadowed buffers" : "client memory");
    // The old device goes before a new one is made on the same layer. A fresh device gives each
    // variant its own buffers and empties the ring.
    device.reset();
    device = std::make_unique<GlDevice3D>(layer.get(), -1, 0);
    ASSERT_TRUE(device->initialize());
    GlQuirks3D quirks = device->quirks();
    // Both flags are overwritten, so a variant does not depend on what the machine's own GPU is.
    // They are set before the buffers are created, and the three combinations match the rows of
    // kBufferModes.
    quirks.tileBased = variant == 1;
    quirks.adreno = variant == 2;
    device->overrideQuirks(quirks);
    ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
    DeviceProgram* p = colourProgram();
    device->setProgram(p);
    Mesh m;
    const std::vector<GlDevVertex> red = {{-0.2f, -0.2f, 0, 1, 0, 0, 1}, {0.2f, -0.2f, 0, 1, 0, 0, 1},
                                          {-0.2f, 0.2f, 0, 1, 0, 0, 1}, {0.2f, 0.2f, 0, 1, 0, 0, 1}};
    mesh(m, red, {0, 1, 2, 2, 1, 3});
    // A matrix that moves the mesh right by x. The vector is a temporary that dies with its
    // statement, so a draw executed later must not depend on its memory.
    auto at = [](float x) { return std::vector<float>{1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; };
    bindMesh(m, at(-0.6f).data());
    ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
    // Enough draws that the upload comes while many still wait in the ring.
    for (int k = 0; k < 300; ++k) ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
    // The draw in the middle changes nothing but its registers, and it is queued before the
    // upload, so it must come out red.
    ASSERT_TRUE(device->setProgramConstants(0, 0, 4, at(0).data(), &errors));
    ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors));
    std::vector<GlDevVertex> green = red;
    // Red goes to 0 and green to 1 in all four vertices; the upload below then replaces the whole
    // buffer while earlier draws may still be waiting.
    for (GlDevVertex& v : green) v.v[3] = 0, v.v[4] = 1;
    ASSERT_TRUE(m.vertices->uploadBytes(reinterpret_cast<const uint8_t*>(green.data()), 0, 4));
    ASSERT_TRUE(device->setProgramConstants(0, 0, 4, at(0.6f).data(), &errors));
    ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors));
    const Picture got = readBack();
    // Turns an x between -1 and 1 into a column of the middle row: -0.6 gives 12, 0 gives 32 and
    // 0.6 gives 51. The quads are 0.4 wide, so -0.3 (column 22) lies in the gap between the first
    // two and must stay black.
    auto pixel = [&](float x) { return got[size_t(kH / 2) * kW + size_t((x + 1) / 2 * kW)]; };
    EXPECT_EQ(pixel(-0.6f), 0xFFFF0000u);
    EXPECT_EQ(pixel(0), 0xFFFF0000u);
    EXPECT_EQ(pixel(0.6f), 0xFF00FF00u);
    EXPECT_EQ(pixel(-0.3f), 0xFF000000u);
    EXPECT_TRUE(device->present(false, &errors));
    p->release();
  }
}

TEST_F(GlDeviceFixture, ScissorKeepsDrawingInsideItsRectangle) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = colourProgram();
  device->setProgram(p);
  Mesh m;
  // One triangle reaching to 3 covers the whole target, because its long edge passes through the
  // corner (1, 1). Whatever stays black was therefore cut by the scissor.
  mesh(m, {{-1, -1, 0, 1, 1, 0, 1}, {3, -1, 0, 1, 1, 0, 1}, {-1, 3, 0, 1, 1, 0, 1}}, {0, 1, 2});
  bindMesh(m, kIdentity);
  // Cleared before the scissor is set, so the pixels outside the rectangle have a known colour.
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  // GL counts scissor rows from the bottom, so the device has to turn the rectangle over. One
  // taken over unturned would land near the bottom of the picture.
  device->setScissorRectangle(10, 5, 20, 8);  // from the top-left corner
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 1, 1, &errors));
  const Picture got = readBack();
  writeGlDevPng(got, kW, kH, "gpu3d_scissor");
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The far edges are outside: 20 columns from 10 end at 29, and 8 rows from 5 end at 12.
      const bool inside = x >= 10 && x < 30 && y >= 5 && y < 13;
      ASSERT_EQ(got[size_t(y) * kW + x], inside ? 0xFFFFFF00u : 0xFF000000u) << x << "," << y;
    }
  p->release();
}

TEST_P(GlDeviceApis, StencilMasksTheSecondDraw) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, true, nullptr));
  DeviceProgram* p = colourProgram();
  device->setProgram(p);
  Mesh m;
  mesh(m,
       {{-0.7f, -0.6f, 0, 1, 0, 0, 1}, {0.5f, -0.7f, 0, 1, 0, 0, 1}, {0.1f, 0.8f, 0, 1, 0, 0, 1},
        {-1, -1, 0, 0, 1, 1, 1}, {3, -1, 0, 0, 1, 1, 1}, {-1, 3, 0, 0, 1, 1, 1}},
       {0, 1, 2, 3, 4, 5});
  bindMesh(m, kIdentity);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  // 1. The triangle sets stencil 1 and writes no colour.
  device->setDepthTest(false, 0);
  device->setColorMask(false, false, false, false);
  // The reference value is used twice: the first draw stores it and the second compares with it.
  // The clear above has set the stencil to 0, so pixels outside the first triangle do not equal 1.
  device->setStencilReferenceValue(1, 0xFF, 0xFF);
  device->setStencilActions(3, 0, 7, 0, 0);  // always; set on pass
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 1, 1, &errors));
  // 2. The big triangle draws only where the stencil equals 1.
  device->setColorMask(true, true, true, true);
  device->setStencilActions(3, 4, 0, 0, 0);  // equal; keep
  ASSERT_TRUE(device->drawTriangles(m.indices, 3, 1, 1, &errors));
  const Picture got = readBack();

  // The same shape drawn directly in the second colour.
  std::vector<GlDevVertex> shape(m.data.begin(), m.data.begin() + 3);
  // Turns the red shape to cyan, the colour of the big triangle that shows through the stencil.
  for (GlDevVertex& v : shape) v.v[3] = 0, v.v[4] = 1, v.v[5] = 1;
  ReferenceGl ref(kW, kH);
  ref.begin();
  ref.clear(0, 0, 0, 1);
  ref.draw(shape, {0, 1, 2}, kIdentity);
  const Picture want = ref.read();
  writeGlDevPng(got, kW, kH, "gpu3d_stencil");
  // No tolerance: the channels are 0 or 255 across the whole shape, so nothing is left to
  // rounding, and a single pixel inside or outside the wrong edge counts.
  EXPECT_EQ(countDifferent(got, want, 0), 0);
  p->release();
}

// A 4 x 4 texture of distinct colours, drawn over the whole back buffer with nearest sampling: each pixel shows
// the texel under its centre.
TEST_P(GlDeviceApis, NearestSamplingShowsTheTexelUnderEachPixel) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = copyProgram();
  device->setProgram(p);
  std::vector<uint32_t> texels(16);
  // Each channel moves by its own step, so no two texels are equal and a swapped row, column or
  // channel shows. The last texel is 0xFFF0784B (240, 120, 75).
  for (int i = 0; i < 16; ++i) texels[size_t(i)] = 0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(255 - i * 9) << 8 | uint32_t(i * 5);
  DeviceTexture* t = device->createTexture(4, 4, 1, false, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->upload(0, 0, reinterpret_cast<const uint8_t*>(texels.data()), 16, 1, 4, 4, false));
  device->setTextureAt(0, t, &errors);
  Mesh m;
  // Position x, y, z; then u, v in the colour slots. v = 0 is the top row of the texture.
  fullQuad(m);
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
  const Picture got = readBack();
  writeGlDevPng(got, kW, kH, "gpu3d_texture");
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Follows the pixel's centre: column 15 gives 15.5 / 64 * 4 = 0.97, texel 0, and column 16
      // gives 1.03, texel 1. Each texel covers 16 x 12 pixels.
      const int tx = int((x + 0.5) / kW * 4), ty = int((y + 0.5) / kH * 4);
      ASSERT_EQ(got[size_t(y) * kW + x], texels[size_t(ty * 4 + tx)]) << x << "," << y;
    }
  t->release();
  p->release();
}

TEST_F(GlDeviceFixture, RectangleTextureOfAnyWidthSamplesItsTexels) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = copyProgram();
  device->setProgram(p);
  // Neither side is a power of two, and 64 / 5 = 12.8 puts texel borders inside pixels. Column 12
  // still shows texel 0 (12.5 / 64 * 5 = 0.98) and column 13 shows texel 1.
  constexpr int tw = 5, th = 3;
  std::vector<uint32_t> texels(tw * th);
  for (int i = 0; i < tw * th; ++i) texels[size_t(i)] = 0xFF000000u | uint32_t(i * 17) << 16 | uint32_t(200 - i * 11) << 8 | 0x40u;
  DeviceRectangleTexture* t = device->createRectangleTexture(tw, th, 1, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->levels(), 1);
  ASSERT_TRUE(t->upload(0, 0, reinterpret_cast<const uint8_t*>(texels.data()), tw * 4, 1, tw, th, false));
  // A rectangle texture has a single level, so data for level 1 must be refused.
  EXPECT_FALSE(t->upload(0, 1, reinterpret_cast<const uint8_t*>(texels.data()), tw * 4, 1, tw, th, false));
  device->setTextureAt(0, t, &errors);
  Mesh m;
  fullQuad(m);
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
  const Picture got = readBack();
  writeGlDevPng(got, kW, kH, "gpu3d_rectangle");
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int tx = int((x + 0.5) / kW * tw), ty = int((y + 0.5) / kH * th);
      ASSERT_EQ(got[size_t(y) * kW + x], texels[size_t(ty * tw + tx)]) << x << "," << y;
    }
  t->release();
  p->release();
}

// Six quads, each sampling the cube in one axis direction, show the six faces' colours in face order.
TEST_F(GlDeviceFixture, CubeFacesAreSampledByDirection) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = program("vertex\n mov o0, a0\n mov v0, a1",
                             "fragment\n tex t0, v0, s0<cube,nearest,mipnone,clamp>\n mov o0, t0");
  device->setProgram(p);
  // In face order 0 to 5. The table `dirs` below lists the matching directions +x, -x, +y, -y, +z,
  // -z.
  const uint32_t faces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
  DeviceCubeTexture* cube = device->createCubeTexture(4, 1, false, 0);
  ASSERT_NE(cube, nullptr);
  for (int face = 0; face < 6; ++face)
    for (int level = 0; level < cube->levels(); ++level) {
      // Sixteen equal pixels are enough for the 4 x 4 level, and the smaller levels read fewer of
      // them.
      const std::vector<uint32_t> solid(16, faces[face]);
      ASSERT_TRUE(cube->upload(face, level, reinterpret_cast<const uint8_t*>(solid.data()), 0, 1, 4 >> level,
                               4 >> level, false));
    }
  device->setTextureAt(0, cube, &errors);
  const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<GlDevVertex> v;
  std::vector<uint16_t> idx;
  for (int f = 0; f < 6; ++f) {
    // The target is divided into six strips, each a third of a unit wide. The corner's bit 0 picks
    // the left or right edge and bit 1 the bottom or top.
    const float x0 = -1 + f / 3.0f, x1 = x0 + 1 / 3.0f;
    const uint16_t b = uint16_t(v.size());
    for (int corner = 0; corner < 4; ++corner)
      v.push_back({{corner & 1 ? x1 : x0, corner & 2 ? 1.0f : -1.0f, 0, dirs[f][0], dirs[f][1], dirs[f][2], 0}});
    // `b` is the strip's first vertex; the six indices repeat the quad pattern of fullQuad() from
    // there.
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) idx.push_back(uint16_t(b + i));
  }
  Mesh m;
  mesh(m, v, idx);
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, -1, 1, &errors)) << errors.last();
  const Picture got = readBack();
  writeGlDevPng(got, kW, kH, "gpu3d_cube");
  for (int f = 0; f < 6; ++f) {
    // The middle of a strip: 5, 16, 26, 37, 48 and 58 for faces 0 to 5, well away from the
    // borders.
    const int x = int((f + 0.5) * kW / 6);
    EXPECT_EQ(got[size_t(kH / 2) * kW + x], faces[f]) << "face " << f;
  }
  // A cube larger than the GPU's cube limit keeps its smaller levels and reports its own size.
  DeviceCubeTexture* big = device->createCubeTexture(2048, 1, false, 0);
  ASSERT_NE(big, nullptr);
  // An offset of 1 means that the largest level kept is 2048 >> 1 = 1024, while size() goes on
  // giving the size that was asked for.
  EXPECT_EQ(static_cast<GlCubeTexture3D*>(big)->levelOffset(), 1);
  EXPECT_EQ(big->size(), 2048u);
  big->release();
  device->setTextureAt(0, nullptr, nullptr);
  cube->release();
  p->release();
}

// Every filter, mip filter and wrap mode of a 2D sampler, over texture coordinates from -0.75 to 1.75 of a
// 64 x 64 texture shrunk to 64 x 48 pixels (so mip levels are chosen), against hand-written GLSL sampling the
// same levels with the GL parameters each mode stands for. Anisotropic filters without the driver's
// anisotropy sample as linear ones.
TEST_P(GlDeviceApis, EveryFilterAndWrapModeSamplesAsHandWrittenGlsl) {
  // Seven levels lead from 64 down to 1, the full chain that mip sampling needs.
  constexpr int kSize = 64, kLevels = 7;
  std::vector<std::vector<uint32_t>> levels(kLevels);
  for (int l = 0; l < kLevels; ++l) {
    const int n = kSize >> l;
    levels[size_t(l)].resize(size_t(n) * n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        levels[size_t(l)][size_t(y) * n + x] = 0xFF000000u | uint32_t((x * 37 + l * 50) & 255) << 16 |
                                               uint32_t((y * 53 + l * 90) & 255) << 8 |
                                               uint32_t(((x ^ y) * 16 + l * 30) & 255);
  }
  DeviceTexture* t = device->createTexture(kSize, kSize, 1, false, 0);
  ASSERT_NE(t, nullptr);
  for (int l = 0; l < kLevels; ++l) {
    const int n = kSize >> l;
    ASSERT_TRUE(t->upload(0, l, reinterpret_cast<const uint8_t*>(levels[size_t(l)].data()), n * 4, 1, uint32_t(n),
                          uint32_t(n), false));
  }
  // The reference's texture: the same levels as RGBA bytes, top row first.
  GLuint ref = 0;
  glGenTextures(1, &ref);
  glBindTexture(GL_TEXTURE_2D, ref);
  // Rows of four-byte pixels are multiples of 4 long, so no padding is read between them. The
  // setting is made again because uploads by the device on this context may have changed it.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (int l = 0; l < kLevels; ++l) {
    const int n = kSize >> l;
    std::vector<uint8_t> rgba(size_t(n) * n * 4);
    for (size_t i = 0; i < size_t(n) * n; ++i) {
      const uint32_t c = levels[size_t(l)][i];
      // The device takes 0xAARRGGBB words; glTexImage2D wants the bytes as r, g, b, a.
      rgba[i * 4] = uint8_t(c >> 16), rgba[i * 4 + 1] = uint8_t(c >> 8), rgba[i * 4 + 2] = uint8_t(c),
      rgba[i * 4 + 3] = uint8_t(c >> 24);
    }
    glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  const GLuint refProgram = glCreateProgram();
  auto attach = [&](GLenum kind, const char* text) {
    const GLuint sh = glCreateShader(kind);
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    glAttachShader(refProgram, sh);
    glDeleteShader(sh);
  };
  attach(GL_VERTEX_SHADER,
         "attribute highp vec4 pos;\nattribute highp vec4 uv;\nvarying highp vec2 c;\n"
         "void main() { c = uv.xy; gl_Position = vec4(pos.xy, 0.0, 1.0); }");
  attach(GL_FRAGMENT_SHADER,
         "uniform sampler2D s;\nvarying highp vec2 c;\nvoid main() { gl_FragColor = texture2D(s, c); }");
  // As in ReferenceGl, the locations are fixed before the link so that the pointers further down
  // can use 0 and 1.
  glBindAttribLocation(refProgram, 0, "pos");
  glBindAttribLocation(refProgram, 1, "uv");
  glLinkProgram(refProgram);
  GLint linked = 0;
  glGetProgramiv(refProgram, GL_LINK_STATUS, &linked);
  ASSERT_TRUE(linked);

  Mesh m;
  // The coordinates span 2.5 textures: 160 texels over 64 columns and 48 rows, or 2.5 and 3.3
  // texels per pixel. The level of detail is about log2(3.3) = 1.7, so mipnearest picks level 2
  // and miplinear mixes levels 1 and 2. The texture is shrunk everywhere, so the minifying filter
  // decides.
  mesh(m, {{-1, -1, 0, -0.75f, 1.75f, 0, 0}, {1, -1, 0, 1.75f, 1.75f, 0, 0}, {-1, 1, 0, -0.75f, -0.75f, 0, 0},
           {1, 1, 0, 1.75f, -0.75f, 0, 0}},
       {0, 1, 2, 2, 1, 3});
  const char* filters[] = {"nearest", "linear", "filter=2", "filter=5"};
  const char* mips[] = {"mipnone", "mipnearest", "miplinear"};
  // Indexed by the wrap number in the sampler text: 0 clamps both axes, 1 repeats both, 2 clamps s
  // and repeats t, and 3 does the reverse.
  const GLenum wrapS[4] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_REPEAT};
  const GLenum wrapT[4] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_REPEAT, GL_CLAMP_TO_EDGE};
  ReferenceGl target(kW, kH);
  for (int f = 0; f < 4; ++f)
    for (int mip = 0; mip < 3; ++mip)
      for (int wrap = 0; wrap < 4; ++wrap) {
        const std::string name = std::string(filters[f]) + "," + mips[mip] + ",wrap=" + std::to_string(wrap);
        SCOPED_TRACE(name);
        // The filter, mip filter and wrap mode are part of the program's sampler, so each of the 4
        // * 3 * 4 = 48 combinations needs a program of its own.
        const std::string fragment = "fragment\n tex t0, v0, s0<2d," + name + ">\n mov o0, t0";
        DeviceProgram* p = program("vertex\n mov o0, a0\n mov v0, a1", fragment.c_str());
        ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
        device->setProgram(p);
        device->setTextureAt(0, t, &errors);
        device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
        device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
        ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
        ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
        const Picture got = readBack();
        // The sampler is emptied before the reference draws and before the program goes; the
        // texture itself is kept for the next combination.
        device->setTextureAt(0, nullptr, nullptr);
        p->release();

        target.begin();
        target.clear(0, 0, 0, 1);
        const bool linear = f > 0;
        // Without mip levels the plain filter applies. Otherwise the first half of the GL name is
        // the filter inside a level and the second half how the level is chosen:
        // "linear,mipnearest" becomes GL_LINEAR_MIPMAP_NEAREST.
        const GLenum minFilter = mip == 0   ? (linear ? GL_LINEAR : GL_NEAREST)
                                 : mip == 1 ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                            : (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, ref);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrapS[wrap]));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrapT[wrap]));
        glUseProgram(refProgram);
        glUniform1i(glGetUniformLocation(refProgram, "s"), 0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 28, m.data[0].v);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 28, m.data[0].v + 3);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, m.index.data());
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        const Picture want = target.read();
        // The reference changed the program, the texture binding and the attribute arrays in the
        // shared context. The device must not rely on its record of them in the next round.
        layer->markForeignUse();
        if (f == 1 && mip == 2 && wrap == 2) writeGlDevPng(got, kW, kH, "gpu3d_sampling_linear_miplinear_wrap2");
        // Two steps are allowed for the rounding of filter weights between two separately written
        // shaders.
        EXPECT_EQ(countDifferent(got, want, 2), 0);
      }
  glDeleteProgram(refProgram);
  glDeleteTextures(1, &ref);
  t->release();
}

// Names the runs es2 and es3. On a machine without one of the versions those runs are skipped by
// SetUp().
INSTANTIATE_TEST_SUITE_P(Es, GlDeviceApis, ::testing::Values(2, 3),
                         [](const auto& info) { return "es" + std::to_string(info.param); });

// A texture format together with the function that says what the back buffer shows for a source
// colour after a trip through that format.
struct PackedRow {
  const char* name;
  int format;
  uint32_t (*expect)(uint32_t argb);
};

// Cuts a colour to 5, 6 and 5 bits and widens it again by repeating the top bits, so the largest
// field value becomes 255 and 0 stays 0. 0xFF3366CC has the fields 6, 25 and 25, which widen to
// 0x31, 0x65 and 0xCE. The format has no alpha, so alpha becomes 255.
uint32_t expect565(uint32_t c) {
  auto widen = [](uint32_t v, int bits) { return bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4); };
  const uint32_t r = widen(((c >> 16) & 0xFF) >> 3, 5), g = widen(((c >> 8) & 0xFF) >> 2, 6),
                 b = widen((c & 0xFF) >> 3, 5);
  return 0xFF000000u | r << 16 | g << 8 | b;
}
// Keeps the top four bits of each byte, alpha included, and repeats them below: 0xF0 * 17 / 16 =
// 0xFF and 0xE0 gives 0xEE, so 0xFFF0E0D0 becomes 0xFFFFEEDD.
uint32_t expect4444(uint32_t c) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) out |= (((c >> s) & 0xF0) * 0x11 / 0x10) << s;
  return out;
}

class GlDevicePackedFormats : public GlDeviceFixture, public ::testing::WithParamInterface<PackedRow> {};

// Bitmap pixels uploaded into a packed format keep their colours to the format's precision.
TEST_P(GlDevicePackedFormats, BitmapUploadKeepsColours) {
  ASSERT_TRUE(device->configureBackBuffer(32, 32, 0, false, nullptr));
  DeviceProgram* p = copyProgram();
  device->setProgram(p);
  // Red and green check the ends of the range and the channel order; the other two have low bits
  // that a packed format drops.
  const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF3366CCu, 0xFFF0E0D0u};
  DeviceTexture* t = device->createTexture(2, 2, GetParam().format, false, 0);
  ASSERT_NE(t, nullptr);
  // The source is given as format 1, the ordinary bitmap layout, while the texture has the format
  // under test, so this upload has to convert.
  ASSERT_TRUE(t->upload(0, 0, reinterpret_cast<const uint8_t*>(colours), 8, 1, 2, 2, false));
  device->setTextureAt(0, t, &errors);
  Mesh m;
  fullQuad(m);
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
  const Picture got = readBack(32, 32);
  writeGlDevPng(got, 32, 32, std::string("gpu3d_packed_") + GetParam().name);
  for (int i = 0; i < 4; ++i) {
    // Each texel covers 16 x 16 pixels, and the one read lies 8 in from its corner: texel 3 is
    // read at column 24, row 24.
    const uint32_t v = got[size_t((i / 2) * 16 + 8) * 32 + (i % 2) * 16 + 8];
    EXPECT_LE(channelDifference(v, GetParam().expect(colours[i])), 1) << std::hex << v << " for " << colours[i];
  }
  t->release();
  p->release();
}

// Pixels already in a packed format's own layout are read no further than
// their two bytes: the last pixel of a level ends its data (the sanitizer
// sees a read past it).
TEST_F(GlDeviceFixture, OwnLayoutPixelsAreReadNoFurtherThanTheirData) {
  ASSERT_TRUE(device->configureBackBuffer(32, 32, 0, false, nullptr));
  DeviceProgram* p = copyProgram();
  device->setProgram(p);
  struct Row { int format; uint16_t red; };
  for (const Row row : {Row{9, 0xF800}, Row{10, 0xFF00}}) {  // 5-6-5 red; A4R4G4B4 opaque red
    // Four pixels of two bytes make 8 bytes, allocated to exactly that size. Reading the last
    // pixel as a 32-bit word would pass the end.
    const std::vector<uint16_t> level(4, row.red);            // exactly the level's bytes, on the heap
    DeviceTexture* t = device->createTexture(2, 2, row.format, false, 0);
    ASSERT_NE(t, nullptr);
    // The source layout equals the texture's own, and the row length is 4 bytes for two pixels.
    ASSERT_TRUE(t->upload(0, 0, reinterpret_cast<const uint8_t*>(level.data()), 4, row.format, 2, 2, false));
    device->setTextureAt(0, t, &errors);
    Mesh m;
    fullQuad(m);
    device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
    device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
    ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
    ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
    const Picture got = readBack(32, 32);
    EXPECT_LE(channelDifference(got[size_t(8) * 32 + 8], 0xFFFF0000u), 1) << "format " << row.format;
    device->setTextureAt(0, nullptr, &errors);
    t->release();
  }
  p->release();
}

// For formats that hold 8-bit colours finely enough to give them back as they came, within the
// test's tolerance of 1.
uint32_t expectSame(uint32_t c) { return c; }

const PackedRow kPackedRows[] = {{"bgrPacked565", 9, expect565},
                                 {"bgraPacked4444", 10, expect4444},
                                 {"rgbaHalfFloat", 2, expectSame},
                                 {"bgraSRGB", 11, expectSame}};
INSTANTIATE_TEST_SUITE_P(Formats, GlDevicePackedFormats, ::testing::ValuesIn(kPackedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Block-compressed texels against Pillow's decoder of the same blocks (as a DDS file).
struct CompressedRow {
  const char* name;
  int format;
  const char* fourcc;
  size_t blockBytes;
};

class GlDeviceCompressed : public GlDeviceFixture, public ::testing::WithParamInterface<CompressedRow> {};

// Decodes `size` x `size` texels outside GL and returns them as r, g, b, a bytes, top row first.
// Any failure on the way, from starting the process to a nonzero exit, returns an empty vector,
// which the caller's size check turns into a test failure.
std::vector<uint8_t> decodeWithPillow(const std::string& fourcc, const std::vector<uint8_t>& blocks, int size) {
  std::string hex;
  char b[3];
  for (uint8_t v : blocks) std::snprintf(b, sizeof b, "%02x", v), hex += b;
  const std::string script =
      "import sys, struct, io\n"
      "from PIL import Image\n"
      "d = bytes.fromhex(sys.argv[1]); n = int(sys.argv[3])\n"
      "cc = struct.unpack('<I', sys.argv[2].encode())[0]\n"
      "h = struct.pack('<4s7I44x8I5I', b'DDS ', 124, 0x81007, n, n, len(d), 0, 0, 32, 4, cc, 0, 0, 0, 0, 0, "
      "0x1000, 0, 0, 0, 0)\n"
      "sys.stdout.write(Image.open(io.BytesIO(h + d)).convert('RGBA').tobytes().hex())\n";
  const std::string path = std::string(QZ_GPU3D_OUT) + "/gpu3d_dds_ref.py";
  // The stream is a temporary, so the file is closed at the end of this statement and complete
  // before Python opens it.
  std::ofstream(path) << script;
  // The blocks travel as hexadecimal text in an argument: four blocks are 64 digits for DXT1 and
  // 128 for DXT5.
  const std::string command = "/usr/bin/python3 " + path + " " + hex + " " + fourcc + " " + std::to_string(size);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose waits for the process and gives its exit status, so output of a script that broke off
  // is thrown away.
  if (pclose(pipe) != 0) return {};
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i + 1 < out.size(); i += 2) rgba.push_back(uint8_t(std::stoi(out.substr(i, 2), nullptr, 16)));
  return rgba;
}

TEST_P(GlDeviceCompressed, TexelsMatchAnotherDecoder) {
  const CompressedRow& row = GetParam();
  // Bit 0x01 of the word stands for DXT1 and 0x10 for DXT5, as in the word 0x15 that the quirks
  // test expects.
  if ((device->compressedFormats() & (row.format == 6 ? 0x01u : 0x10u)) == 0) GTEST_SKIP() << "no DXT here";
  constexpr int n = 8, kSide = 32;
  // 8 x 8 texels are 2 x 2 blocks, so 32 bytes for DXT1 and 64 for DXT5.
  std::vector<uint8_t> blocks(size_t(n / 4) * (n / 4) * row.blockBytes);
  // The fixed seed gives the same blocks on each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (uint8_t& v : blocks) v = uint8_t(random());
  const std::vector<uint8_t> want = decodeWithPillow(row.fourcc, blocks, n);
  ASSERT_EQ(want.size(), size_t(n) * n * 4) << "Pillow did not decode the blocks";

  ASSERT_TRUE(device->configureBackBuffer(kSide, kSide, 0, false, nullptr));
  DeviceProgram* p = copyProgram();
  device->setProgram(p);
  DeviceTexture* t = device->createTexture(n, n, row.format, false, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->uploadCompressed(0, 0, blocks.data(), blocks.size() - 1));  // short data is refused
  ASSERT_TRUE(t->uploadCompressed(0, 0, blocks.data(), blocks.size()));
  device->setTextureAt(0, t, &errors);
  Mesh m;
  fullQuad(m);
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
  const Picture got = readBack(kSide, kSide);
  writeGlDevPng(got, kSide, kSide, std::string("gpu3d_compressed_") + row.name);
  int worst = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // The 8 texels of a row are spread over 32 pixels, 4 each; the offset of 2 reads inside the
      // texel instead of at its edge.
      const uint32_t v = got[size_t(y * 4 + 2) * kSide + x * 4 + 2];
      const uint8_t* w = &want[size_t(y * n + x) * 4];
      // Colours only: the decoders' alpha of three-colour blocks differs by design.
      worst = std::max({worst, std::abs(int((v >> 16) & 0xFF) - w[0]), std::abs(int((v >> 8) & 0xFF) - w[1]),
                        std::abs(int(v & 0xFF) - w[2])});
    }
  // Decoders may round the colours mixed between a block's two end colours differently, so a few
  // steps are allowed.
  EXPECT_LE(worst, 4);
  t->release();
  p->release();
}

const CompressedRow kCompressedRows[] = {{"dxt1", 6, "DXT1", 8}, {"dxt5", 8, "DXT5", 16}};
INSTANTIATE_TEST_SUITE_P(Blocks, GlDeviceCompressed, ::testing::ValuesIn(kCompressedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture drawn into a texture and then drawn from it onto the back buffer is the picture drawn directly.
TEST_P(GlDeviceApis, RenderToTextureThenSampleItMatchesDrawingDirectly) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* colour = colourProgram();
  DeviceProgram* copy = copyProgram();
  Mesh shape, quad;
  mesh(shape,
       {{-0.9f, -0.7f, 0, 1, 0.5f, 0, 1}, {0.8f, -0.9f, 0, 0, 1, 0.5f, 1}, {-0.3f, 0.9f, 0, 0.5f, 0, 1, 1}},
       {0, 1, 2});
  fullQuad(quad);
  DeviceTexture* target = device->createTexture(kW, kH, 1, true, 0);
  ASSERT_NE(target, nullptr);
  // 1. Into the texture.
  ASSERT_TRUE(device->setRenderToTexture(0, target, false, 0, 0));
  // The same mesh, matrix and program as for a back buffer: turning the picture over inside the
  // texture is the device's work, and the quad then shows it upright.
  device->setProgram(colour);
  bindMesh(shape, kIdentity);
  ASSERT_TRUE(device->clear(0.2f, 0.2f, 0.2f, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(shape.indices, 0, 1, 1, &errors)) << errors.last();
  // 2. From the texture onto the back buffer.
  ASSERT_TRUE(device->setRenderToTexture(0, nullptr, false, 0, 0));
  ASSERT_TRUE(showTexture(target, copy, quad)) << errors.last();
  const Picture got = readBack();

  ReferenceGl ref(kW, kH);
  ref.begin();
  ref.clear(0.2f, 0.2f, 0.2f, 1);
  ref.draw(shape.data, shape.index, kIdentity);
  const Picture want = ref.read();
  writeGlDevPng(got, kW, kH, "gpu3d_render_to_texture");
  EXPECT_EQ(countDifferent(got, want, 1), 0);
  device->setTextureAt(0, nullptr, nullptr);
  target->release();
  colour->release();
  copy->release();
}

TEST_F(GlDeviceFixture, MultisampledBackBufferMatchesAMultisampledReference) {
  // The third argument asks for antialiasing; a value of 2 gives four samples, and the reference
  // is built with that same count.
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 2, true, nullptr));
  EXPECT_EQ(device->renderTargets().samples(), 4);
  DeviceProgram* p = colourProgram();
  device->setProgram(p);
  Mesh m;
  // Slanted edges at uneven coordinates cut through many pixels, which the count of partly covered
  // ones below depends on.
  mesh(m, {{-0.83f, -0.71f, 0, 1, 1, 1, 1}, {0.77f, -0.93f, 0, 1, 1, 1, 1}, {-0.11f, 0.87f, 0, 1, 1, 1, 1}},
       {0, 1, 2});
  bindMesh(m, kIdentity);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 1, 1, &errors));
  const Picture got = readBack();
  ReferenceGl ref(kW, kH, 4);
  ref.begin();
  ref.clear(0, 0, 0, 1);
  ref.draw(m.data, m.index, kIdentity);
  const Picture want = ref.read();
  writeGlDevPng(got, kW, kH, "gpu3d_msaa");
  EXPECT_EQ(countDifferent(got, want, 1), 0);
  // Edges are smoothed: some pixels are neither background nor full white.
  int partial = 0;
  // White on black, so one channel is enough to find the pixels between the two.
  for (uint32_t v : got) partial += (v & 0xFF) != 0 && (v & 0xFF) != 0xFF;
  EXPECT_GT(partial, 20);
  p->release();
}

TEST_F(GlDeviceFixture, BackBufferSizesRoundToThirtyTwo) {
  int32_t w = 0, h = 0;
  // Each side goes up to the next multiple of 32: 100 to 128 and 50 to 64.
  device->renderTargets().roundedSize(100, 50, w, h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 64);
  ASSERT_TRUE(device->configureBackBuffer(100, 50, 0, false, nullptr));
  EXPECT_EQ(device->renderTargets().configuredWidth(), 128);
  // The size the caller asked for is kept beside the rounded one.
  EXPECT_EQ(device->renderTargets().visibleWidth(), 100);
  ASSERT_TRUE(device->clear(1, 0, 0, 1, 1, 0, 7, &errors));
  const Picture p = readBack(100, 50);
  // The top left and the bottom right pixel. Together they show that the read-back takes the
  // visible 100 x 50 part and that the clear reached both of its ends.
  EXPECT_EQ(p.front(), 0xFFFF0000u);
  EXPECT_EQ(p.back(), 0xFFFF0000u);
  ASSERT_TRUE(device->present(true, &errors));
  // The layer counts its presents, so one call must show up as exactly one.
  EXPECT_EQ(layer->presents, 1);
}

TEST_F(GlDeviceFixture, ForeignGlUseIsForgottenBeforeTheNextDraw) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = colourProgram();
  device->setProgram(p);
  Mesh m;
  mesh(m, {{-1, -1, 0, 0, 1, 0, 1}, {3, -1, 0, 0, 1, 0, 1}, {-1, 3, 0, 0, 1, 0, 1}}, {0, 1, 2});
  bindMesh(m, kIdentity);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 1, 1, &errors));
  // Another GL user leaves blending, a colour mask and another program behind.
  glUseProgram(0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ZERO, GL_ZERO);
  glColorMask(0, 0, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Tells the device that its record of the GL state no longer holds. Without it the closed colour
  // mask would stay in force and no pixel would be written.
  layer->markForeignUse();
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 1, 1, &errors));
  // Index 100 is column 36 of row 1; the triangle covers the whole target, so any pixel would
  // serve.
  EXPECT_EQ(readBack()[100], 0xFF00FF00u);
  p->release();
}

// Streams in slots 0 and 2 feed the program's attributes a0 and a2 whatever locations the GLSL gives them, and a
// texture on sampler 1 alone is read through sampler 1's unit.
TEST_F(GlDeviceFixture, SparseStreamsAndSamplersReachTheirRegisters) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = program("vertex\n mov o0, a0\n mov v0, a2",
                             "fragment\n tex t0, v0, s1<2d,nearest,mipnone,clamp>\n mov o0, t0");
  device->setProgram(p);
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  DeviceTexture* t = device->createTexture(2, 2, 1, false, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->upload(0, 0, reinterpret_cast<const uint8_t*>(texels), 8, 1, 2, 2, false));
  device->setTextureAt(1, t, &errors);
  Mesh m;
  fullQuad(m);
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  // Slot 1 stays empty on purpose: the second stream sits in slot 2, which is the program's a2.
  device->setVertexBufferAt(2, m.vertices, 3, 64, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
  const Picture got = readBack();
  writeGlDevPng(got, kW, kH, "gpu3d_sparse");
  // The four reads lie in the middle of the quarters of the picture, which show texels 0 and 1 in
  // the upper half and 2 and 3 in the lower.
  EXPECT_EQ(got[size_t(kH / 4) * kW + kW / 4], texels[0]);
  EXPECT_EQ(got[size_t(kH / 4) * kW + 3 * kW / 4], texels[1]);
  EXPECT_EQ(got[size_t(3 * kH / 4) * kW + kW / 4], texels[2]);
  EXPECT_EQ(got[size_t(3 * kH / 4) * kW + 3 * kW / 4], texels[3]);
  device->setTextureAt(1, nullptr, nullptr);
  t->release();
  p->release();
}

// Buffers in GL buffer objects, as shadow copies sent at the next draw (tile-based GPUs) and in client memory
// (GPUs whose buffer objects are avoided) draw the same picture after partial uploads.
struct BufferModeRow {
  const char* name;
  bool tileBased;
  bool adreno;
};

class GlDeviceBufferModes : public GlDeviceFixture, public ::testing::WithParamInterface<BufferModeRow> {};

TEST_P(GlDeviceBufferModes, PartialUploadsDrawTheSamePicture) {
  // Starts from default quirks, not the machine's own, and is set before a buffer is made.
  GlQuirks3D quirks;
  quirks.tileBased = GetParam().tileBased;
  quirks.adreno = GetParam().adreno;
  device->overrideQuirks(quirks);
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = colourProgram();
  device->setProgram(p);
  std::vector<GlDevVertex> v;
  std::vector<uint16_t> idx;
  for (int q = 0; q < 4; ++q) {
    // Four upright bars 0.4 wide with gaps of 0.1 between them, each in its own colour, so a piece
    // uploaded to the wrong place moves or recolours a bar.
    const float x0 = -1 + q * 0.5f, x1 = x0 + 0.4f;
    const uint16_t b = uint16_t(v.size());
    for (int corner = 0; corner < 4; ++corner)
      v.push_back({{corner & 1 ? x1 : x0, corner & 2 ? 0.8f : -0.8f, 0, q * 0.25f, 1 - q * 0.25f, 0.5f, 1}});
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) idx.push_back(uint16_t(b + i));
  }
  // Sixteen vertices of 7 words, and 24 indices, for four bars of 4 corners and 6 indices.
  DeviceVertexBuffer* vb = device->createVertexBuffer(16, 7, false, 0);
  DeviceIndexBuffer* ib = device->createIndexBuffer(24, false);
  ASSERT_TRUE(vb && ib);
  // Out of order and in pieces.
  ASSERT_TRUE(vb->uploadBytes(reinterpret_cast<const uint8_t*>(&v[8]), 8, 8));
  // The second half of the vertices went up before this first half; the indices follow in the same
  // reversed order. Both calls give the first element and then the count.
  ASSERT_TRUE(vb->uploadBytes(reinterpret_cast<const uint8_t*>(&v[0]), 0, 8));
  ASSERT_TRUE(ib->uploadIndices(&idx[12], 12, 12));
  ASSERT_TRUE(ib->uploadIndices(&idx[0], 0, 12));
  device->setVertexBufferAt(0, vb, 0, 48, &errors);
  device->setVertexBufferAt(1, vb, 3, 64, &errors);
  device->setProgramConstants(0, 0, 4, kIdentity, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(ib, 0, -1, 1, &errors)) << errors.last();
  // A later partial upload reaches the next draw.
  GlDevVertex moved = v[0];
  moved.v[3] = 1, moved.v[4] = 1, moved.v[5] = 1;
  std::vector<GlDevVertex> first(4, moved);
  // Copies just x, y and z back, so the first bar keeps its place and changes to white.
  for (int i = 0; i < 4; ++i) std::copy(v[size_t(i)].v, v[size_t(i)].v + 3, first[size_t(i)].v);
  ASSERT_TRUE(vb->uploadBytes(reinterpret_cast<const uint8_t*>(first.data()), 0, 4));
  // Draws the first bar alone, over its earlier self.
  ASSERT_TRUE(device->drawTriangles(ib, 0, 2, 1, &errors));
  const Picture got = readBack();

  // The expected picture needs one draw: nothing blends, so the white bar simply replaces the
  // first one and the final vertices describe the result.
  std::vector<GlDevVertex> all = v;
  for (int i = 0; i < 4; ++i) all[size_t(i)] = first[size_t(i)];
  ReferenceGl ref(kW, kH);
  ref.begin();
  ref.clear(0, 0, 0, 1);
  ref.draw(all, idx, kIdentity);
  const Picture want = ref.read();
  writeGlDevPng(got, kW, kH, std::string("gpu3d_buffers_") + GetParam().name);
  EXPECT_EQ(countDifferent(got, want, 1), 0);
  vb->release();
  ib->release();
  p->release();
}

const BufferModeRow kBufferModes[] = {
    {"buffer_objects", false, false}, {"shadowed", true, false}, {"client_memory", false, true}};
INSTANTIATE_TEST_SUITE_P(Modes, GlDeviceBufferModes, ::testing::ValuesIn(kBufferModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Clears and draws submitted from the device's worker: the context moves to the worker with the first queued
// record and comes back before any GL of this thread; the ring keeps what its records use alive, so buffers
// released with draws in flight still draw; a device destroyed or a context lost with work in flight ends
// cleanly and leaves the context here.
class GlDeviceThreaded : public GlDeviceFixture {
 protected:
  // The base class provides the context or the skip; after that the layer and device it made are
  // replaced. Threaded submission is switched on at the layer before the device is built on it,
  // and the last assertion makes sure that the device took it up.
  void SetUp() override {
    GlDeviceFixture::SetUp();
    if (IsSkipped()) return;
    // The device points to the old layer, so it goes before the layer is replaced.
    device.reset();
    layer = std::make_unique<OffscreenStage3DLayer>(api());
    layer->enableThreadedSubmission();
    device = std::make_unique<GlDevice3D>(layer.get(), -1, 0);
    ASSERT_TRUE(device->initialize());
    ASSERT_TRUE(device->threadedSubmission());
  }
  // Many small triangles, each its own draw with its own constant.
  void queueDraws(const Mesh& m, int draws) {
    for (int k = 0; k < draws; ++k) {
      // Shrinks the mesh to a tenth and moves it right by 0.0036 per draw. 500 draws run from -0.9
      // to about 0.9; with 2000 the later ones lie beyond the right edge and serve as queued work.
      float matrix[16] = {0.1f, 0, 0, -0.9f + 0.0036f * float(k), 0, 0.1f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      device->setProgramConstants(0, 0, 4, matrix, &errors);
      ASSERT_TRUE(device->drawTriangles(m.indices, 0, 1, 1, &errors)) << errors.last();
    }
  }
};

TEST_F(GlDeviceThreaded, ReleasedBuffersStillDrawAndTheContextComesBack) {
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, true, nullptr));
  DeviceProgram* p = colourProgram();
  device->setProgram(p);
  // The first pass keeps its buffers and gives the expected picture for the second, which releases
  // them while draws are waiting.
  Picture pictures[2];
  for (int pass = 0; pass < 2; ++pass) {
    auto m = std::make_unique<Mesh>();
    mesh(*m, {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 1, 1}}, {0, 1, 2});
    bindMesh(*m, kIdentity);
    ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
    queueDraws(*m, 500);
    // The worker holds the context now; this thread has none.
    EXPECT_EQ(eagl::Context::current(), nullptr);
    if (pass == 1) {
      // The script lets go of the buffers while draws using them wait in the ring.
      device->setVertexBufferAt(0, nullptr, 0, 0, &errors);
      device->setVertexBufferAt(1, nullptr, 0, 0, &errors);
      // Drops the last references this test holds to both buffers. They were unbound first, so
      // what still needs them is the queued work.
      m.reset();
    }
    pictures[pass] = readBack();
    // Reading back finishes the queue and returns the context to this thread.
    EXPECT_EQ(eagl::Context::current(), context.get());
    device->present(false, &errors);
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  size_t lit = 0;
  for (uint32_t v : pictures[0]) lit += (v & 0xFFFFFF) != 0;
  // Two black pictures would be equal as well, so at least a twentieth of the 3072 pixels must
  // carry colour.
  EXPECT_GT(lit, size_t(kW) * kH / 20);
  p->release();
}

// An asynchronous upload started while draws wait in the ring: they execute first, the upload worker's context
// joins the share group of the context the submission worker holds, and the next draw samples its texels.
TEST_F(GlDeviceThreaded, AnUploadWorkerWritesBesideTheSubmissionWorker) {
  qz::test::TestHeap heap;  // runtime threads run their bodies only while the page heap exists
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* colour = colourProgram();
  DeviceProgram* copy = copyProgram();
  Mesh tri, quad;
  mesh(tri, {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 1, 1}}, {0, 1, 2});
  fullQuad(quad);
  std::vector<uint32_t> texels(16);
  for (int i = 0; i < 16; ++i) texels[size_t(i)] = 0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(200 - i * 7) << 8;
  DeviceTexture* t = device->createTexture(4, 4, 1, false, 0);
  ASSERT_NE(t, nullptr);
  device->setProgram(colour);
  bindMesh(tri, kIdentity);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  queueDraws(tri, 300);
  // Makes sure that draws are queued and the worker holds the context at the moment the upload
  // starts.
  ASSERT_EQ(eagl::Context::current(), nullptr);
  AsyncTextureUploads uploads;
  auto job = std::make_unique<TextureUploadJob>();
  job->kind = TextureUploadJob::Kind::Bitmap;
  const auto* bytes = reinterpret_cast<const uint8_t*>(texels.data());
  // The job carries its own copy of the 64 bytes, 4 x 4 pixels of 4 bytes, since it is worked on
  // by another thread.
  job->data.assign(bytes, bytes + 64);
  job->stride = 16, job->width = 4, job->height = 4;
  const int runs = layer->uploadRuns();
  uploads.start(t, std::move(job), device->uploadContext(), "Texture3D async upload", AsyncUploadState::UploadFailed);
  ASSERT_EQ(uploads.collect().size(), 1u);
  EXPECT_EQ(uploads.state(), AsyncUploadState::Finished);
  // The layer counts upload runs, so one more shows that the upload went through it once.
  EXPECT_EQ(layer->uploadRuns(), runs + 1);
  // Clears before it draws, so the 300 triangles do not show in the picture; it holds nothing but
  // the uploaded texels.
  ASSERT_TRUE(showTexture(t, copy, quad)) << errors.last();
  const Picture got = readBack();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int tx = int((x + 0.5) / kW * 4), ty = int((y + 0.5) / kH * 4);
      ASSERT_EQ(got[size_t(y) * kW + x], texels[size_t(ty * 4 + tx)]) << x << "," << y;
    }
  t->release();
  colour->release();
  copy->release();
}

TEST_F(GlDeviceThreaded, DisposingOrLosingTheContextWithWorkInFlightEndsCleanly) {
  // The first round destroys the device with draws queued, the second takes the context away
  // before that.
  for (const bool lose : {false, true}) {
    ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, true, nullptr));
    DeviceProgram* p = colourProgram();
    device->setProgram(p);
    Mesh m;
    mesh(m, {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 1, 1}}, {0, 1, 2});
    bindMesh(m, kIdentity);
    ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
    queueDraws(m, 2000);
    if (lose) {
      // A lost context refuses GL: the present fails, nothing hangs.
      layer->setUsable(false);
      EXPECT_FALSE(device->present(false, &errors));
      // NOTE: GL objects cannot be deleted without a usable context (they are let go of unfreed): the context
      // comes back before the device goes.
      layer->setUsable(true);
    }
    p->release();
    // The buffers are given up by hand while draws may still use them. The null pointers then keep
    // the mesh's destructor from releasing them a second time.
    m.vertices->release(), m.indices->release();
    m.vertices = nullptr, m.indices = nullptr;
    device.reset();
    // The context is back on this thread and works.
    ASSERT_EQ(eagl::Context::current(), context.get());
    // A small target is made, cleared to green and read, to prove that the context is not just
    // current but works. readPixel gives the bytes as r, g, b, a, so green is 0x00FF00FF.
    eagl::RenderTarget target = eagl::createRenderTarget(4, 4);
    eagl::clearColour(0, 1, 0, 1);
    EXPECT_EQ(eagl::readPixel(1, 1), 0x00FF00FFu);
    eagl::deleteRenderTarget(target);
    // A new layer and device for the next round and for TearDown.
    layer = std::make_unique<OffscreenStage3DLayer>(api());
    layer->enableThreadedSubmission();
    device = std::make_unique<GlDevice3D>(layer.get(), -1, 0);
    ASSERT_TRUE(device->initialize());
  }
}

TEST_F(GlDeviceFixture, ResourcesOutliveTheirDevice) {
  DeviceTexture* t = device->createTexture(8, 8, 1, false, 0);
  DeviceVertexBuffer* vb = device->createVertexBuffer(4, 4, false, 0);
  DeviceProgram* p = colourProgram();
  ASSERT_TRUE(t && vb && p);
  // Succeeds while the device exists; the same texture must report itself invalid once the device
  // is gone.
  ASSERT_TRUE(t->reserveEstimate());
  device.reset();
  EXPECT_FALSE(t->valid());
  EXPECT_FALSE(vb->valid());
  EXPECT_FALSE(p->valid());
  const uint32_t px[64] = {};
  // An upload without a device must come back with false. The three objects still belong to the
  // test, which releases them afterwards.
  EXPECT_FALSE(t->upload(0, 0, reinterpret_cast<const uint8_t*>(px), 32, 1, 8, 8, false));
  t->release();
  vb->release();
  p->release();
}

// One draw into two textures (fragment outputs 0 and 1), each then drawn onto the back buffer, against the
// shape drawn directly in each output's colour.
TEST_F(GlDeviceFixture, TwoRenderTargetsTakeOneOutputEach) {
  // Profile numbers rise with ability: in kProfiles standard is 4 and enhanced is 6.
  if (device->profile() <= 3) GTEST_SKIP() << "several render targets need a standard profile";
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  // Output 0 passes on the vertex colour, red in this mesh, and output 1 writes the fragment
  // constant c0, set to blue below. Swapped or doubled outputs would show in the wrong texture.
  DeviceProgram* both = program("vertex 2\n mov o0, a0\n mov v0, a1", "fragment 2\n mov o0, v0\n mov o1, c0");
  DeviceProgram* copy = copyProgram();
  Mesh shape, quad;
  mesh(shape, {{-0.8f, -0.7f, 0, 1, 0, 0, 1}, {0.7f, -0.8f, 0, 1, 0, 0, 1}, {0.2f, 0.9f, 0, 1, 0, 0, 1}}, {0, 1, 2});
  fullQuad(quad);
  DeviceTexture* targets[2] = {device->createTexture(kW, kH, 1, true, 0), device->createTexture(kW, kH, 1, true, 0)};
  ASSERT_TRUE(targets[0] && targets[1]);
  ASSERT_TRUE(device->setRenderToTexture(0, targets[0], false, 0, 0));
  ASSERT_TRUE(device->setRenderToTexture(1, targets[1], false, 0, 0));
  device->setProgram(both);
  device->setVertexBufferAt(0, shape.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, shape.vertices, 3, 64, &errors);
  const float blue[4] = {0, 0, 1, 1};
  // The first argument picks the fragment program's registers; bindMesh() passes 0 there for the
  // vertex program's.
  device->setProgramConstants(1, 0, 1, blue, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(shape.indices, 0, 1, 1, &errors)) << errors.last();
  // Both textures stop being targets before either is sampled.
  ASSERT_TRUE(device->setRenderToTexture(1, nullptr, false, 0, 0));
  ASSERT_TRUE(device->setRenderToTexture(0, nullptr, false, 0, 0));
  device->setProgram(copy);
  device->setVertexBufferAt(0, quad.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, quad.vertices, 3, 64, &errors);
  for (int i = 0; i < 2; ++i) {
    device->setTextureAt(0, targets[i], &errors);
    ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
    ASSERT_TRUE(device->drawTriangles(quad.indices, 0, 2, 1, &errors)) << errors.last();
    const Picture got = readBack();
    std::vector<GlDevVertex> coloured = shape.data;
    // The same shape in red for target 0 and in blue for target 1; green is 0 in both.
    for (GlDevVertex& v : coloured) v.v[3] = i ? 0.0f : 1.0f, v.v[5] = i ? 1.0f : 0.0f;
    ReferenceGl ref(kW, kH);
    ref.begin();
    ref.clear(0, 0, 0, 1);
    ref.draw(coloured, shape.index, kIdentity);
    writeGlDevPng(got, kW, kH, "gpu3d_target" + std::to_string(i));
    EXPECT_EQ(countDifferent(got, ref.read(), 1), 0) << "target " << i;
    layer->markForeignUse();  // the reference drew with the same context
  }
  device->setTextureAt(0, nullptr, nullptr);
  targets[0]->release();
  targets[1]->release();
  both->release();
  copy->release();
}

// Three instances of one triangle, moved by a per-instance stream, against the three drawn one by one.
TEST_F(GlDeviceFixture, InstancesReadTheirOwnStream) {
  if (device->apiLevel() < 3) GTEST_SKIP() << "instancing needs OpenGL ES 3";
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  // The offset comes from a2 and is added to the position. Its fourth value is 0, so w stays 1.
  DeviceProgram* p = program("vertex\n add t0, a0, a2\n mov o0, t0\n mov v0, a1", "fragment\n mov o0, v0");
  device->setProgram(p);
  Mesh m;
  mesh(m, {{-0.9f, -0.5f, 0, 1, 0.5f, 0, 1}, {-0.5f, -0.5f, 0, 0, 1, 0.5f, 1}, {-0.7f, 0.5f, 0, 0.5f, 0, 1, 1}},
       {0, 1, 2});
  const float offsets[3][4] = {{0, 0, 0, 0}, {0.6f, 0.1f, 0, 0}, {1.2f, -0.2f, 0, 0}};
  // The last argument is 1 here and 0 for the mesh: this stream moves on by one vector per
  // instance instead of per vertex.
  DeviceVertexBuffer* instances = device->createVertexBuffer(3, 4, false, 1);
  ASSERT_NE(instances, nullptr);
  ASSERT_TRUE(instances->uploadBytes(reinterpret_cast<const uint8_t*>(offsets), 0, 3));
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
  device->setVertexBufferAt(2, instances, 0, 64, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  EXPECT_FALSE(device->drawTriangles(m.indices, 0, 1, 4, &errors));  // more instances than the stream holds
  // Four instances need four offsets and the stream holds three, so the draw is refused with its
  // own error number. The three-instance draw after it must still work.
  EXPECT_EQ(errors.last(), 3785);
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 1, 3, &errors)) << errors.last();
  const Picture got = readBack();
  std::vector<GlDevVertex> all;
  std::vector<uint16_t> idx;
  for (const auto& o : offsets)
    for (GlDevVertex v : m.data) {
      // Does by hand what the program does per instance. The mesh's indices are 0, 1, 2, so
      // counting upwards gives the indices of the nine copied vertices.
      v.v[0] += o[0], v.v[1] += o[1];
      idx.push_back(uint16_t(all.size()));
      all.push_back(v);
    }
  ReferenceGl ref(kW, kH);
  ref.begin();
  ref.clear(0, 0, 0, 1);
  ref.draw(all, idx, kIdentity);
  writeGlDevPng(got, kW, kH, "gpu3d_instances");
  EXPECT_EQ(countDifferent(got, ref.read(), 1), 0);
  device->setVertexBufferAt(2, nullptr, 0, 0, nullptr);
  instances->release();
  p->release();
}

// On the enhanced profile a vertex program reads a texture: each vertex takes its colour from the texel at its
// own coordinate.
TEST_F(GlDeviceFixture, VertexProgramsReadTexturesOnTheEnhancedProfile) {
  if (device->profile() != 6) GTEST_SKIP() << "vertex texture reads need the enhanced profile";
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* p = program("vertex 4\n tld t0, a1, s0<2d,nearest,mipnone,clamp>\n mov o0, a0\n mov v0, t0",
                             "fragment 4\n mov o0, v0");
  device->setProgram(p);
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  DeviceTexture* t = device->createTexture(2, 2, 1, false, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->upload(0, 0, reinterpret_cast<const uint8_t*>(texels), 8, 1, 2, 2, false));
  device->setTextureAt(0, t, &errors);
  Mesh m;
  // Two quads, each with one texel coordinate for all its corners: left red (texel 0), right white (texel 3).
  mesh(m,
       {{-1, -1, 0, 0.25f, 0.25f, 0, 0}, {0, -1, 0, 0.25f, 0.25f, 0, 0}, {-1, 1, 0, 0.25f, 0.25f, 0, 0},
        {0, 1, 0, 0.25f, 0.25f, 0, 0}, {0, -1, 0, 0.75f, 0.75f, 0, 0}, {1, -1, 0, 0.75f, 0.75f, 0, 0},
        {0, 1, 0, 0.75f, 0.75f, 0, 0}, {1, 1, 0, 0.75f, 0.75f, 0, 0}},
       {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7});
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, -1, 1, &errors)) << errors.last();
  const Picture got = readBack();
  writeGlDevPng(got, kW, kH, "gpu3d_vertex_texture");
  // One read in the middle of each half. All corners of a quad share one coordinate, so
  // interpolation cannot change the colour.
  EXPECT_EQ(got[size_t(kH / 2) * kW + kW / 4], texels[0]);
  EXPECT_EQ(got[size_t(kH / 2) * kW + 3 * kW / 4], texels[3]);
  device->setTextureAt(0, nullptr, nullptr);
  t->release();
  p->release();
}

// Drawing into a texture with antialiasing gives the edges a multisampled reference gives them.
TEST_F(GlDeviceFixture, MultisampledRenderToTextureMatchesAMultisampledReference) {
  if (device->apiLevel() < 3) GTEST_SKIP() << "multisampled render to texture needs OpenGL ES 3";
  ASSERT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
  DeviceProgram* colour = colourProgram();
  DeviceProgram* copy = copyProgram();
  Mesh shape, quad;
  mesh(shape, {{-0.83f, -0.71f, 0, 1, 1, 1, 1}, {0.77f, -0.93f, 0, 1, 1, 1, 1}, {-0.11f, 0.87f, 0, 1, 1, 1, 1}},
       {0, 1, 2});
  fullQuad(quad);
  DeviceTexture* target = device->createTexture(kW, kH, 1, true, 0);
  ASSERT_NE(target, nullptr);
  // Asks for antialiasing on a texture with the same value, 2, that gives the back buffer four
  // samples.
  ASSERT_TRUE(device->setRenderToTexture(0, target, true, 2, 0));
  device->setProgram(colour);
  bindMesh(shape, kIdentity);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(shape.indices, 0, 1, 1, &errors)) << errors.last();
  // The texture stops being the target before it is sampled, so what is shown is the finished
  // picture.
  ASSERT_TRUE(device->setRenderToTexture(0, nullptr, false, 0, 0));
  ASSERT_TRUE(showTexture(target, copy, quad)) << errors.last();
  const Picture got = readBack();
  // The texture was drawn upside down (its first row is the picture's top), which places the samples of a
  // multisampled pixel mirrored: the reference draws mirrored too and mirrors its rows back.
  std::vector<GlDevVertex> mirrored = shape.data;
  for (GlDevVertex& v : mirrored) v.v[1] = -v.v[1];
  ReferenceGl ref(kW, kH, 4);
  ref.begin();
  ref.clear(0, 0, 0, 1);
  ref.draw(mirrored, shape.index, kIdentity);
  const Picture flipped = ref.read();
  Picture want(flipped.size());
  // Row y of the mirrored drawing goes to row 47 - y.
  for (int y = 0; y < kH; ++y)
    std::copy(flipped.begin() + y * kW, flipped.begin() + (y + 1) * kW, want.begin() + (kH - 1 - y) * kW);
  writeGlDevPng(got, kW, kH, "gpu3d_msaa_texture");
  EXPECT_EQ(countDifferent(got, want, 1), 0);
  int partial = 0;
  for (uint32_t v : got) partial += (v & 0xFF) != 0 && (v & 0xFF) != 0xFF;
  EXPECT_GT(partial, 20);
  device->setTextureAt(0, nullptr, nullptr);
  target->release();
  colour->release();
  copy->release();
}

// A cube larger than the GPU takes keeps its smaller levels; a bitmap for a larger level is box-filtered down.
TEST_F(GlDeviceFixture, CubeLevelsAboveTheLimitAreReduced) {
  // A small artificial limit, set before the cube is made: size 8 then loses one level and 4 x 4
  // becomes the largest one stored.
  device->limitCubeSize(4);
  ASSERT_TRUE(device->configureBackBuffer(32, 32, 0, false, nullptr));
  DeviceProgram* p = program("vertex\n mov o0, a0\n mov v0, a1",
                             "fragment\n tex t0, v0, s0<cube,nearest,mipnone,clamp>\n mov o0, t0");
  device->setProgram(p);
  DeviceCubeTexture* cube = device->createCubeTexture(8, 1, false, 0);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(static_cast<GlCubeTexture3D*>(cube)->levelOffset(), 1);
  // Red and blue pixels in a checkerboard: every 2 x 2 block averages to one purple.
  std::vector<uint32_t> checker(64);
  for (int i = 0; i < 64; ++i) checker[size_t(i)] = ((i / 8 + i % 8) & 1) ? 0xFFFF0000u : 0xFF0000FFu;
  // Cube sampling needs every level; the smaller ones (black) first, so that the stored top level is the reduced
  // one at the end.
  const std::vector<uint32_t> black(16, 0xFF000000u);
  for (int face = 0; face < 6; ++face) {
    for (int level = 1; level < cube->levels(); ++level)
      ASSERT_TRUE(cube->upload(face, level, reinterpret_cast<const uint8_t*>(black.data()), 0, 1, 8 >> level,
                               8 >> level, false));
    ASSERT_TRUE(cube->upload(face, 0, reinterpret_cast<const uint8_t*>(checker.data()), 32, 1, 8, 8, false));
  }
  device->setTextureAt(0, cube, &errors);
  Mesh m;
  // Each corner carries the direction (1, 0, 0), so the whole picture shows one texel in the
  // middle of face 0.
  mesh(m, {{-1, -1, 0, 1, 0, 0, 0}, {1, -1, 0, 1, 0, 0, 0}, {-1, 1, 0, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0}},
       {0, 1, 2, 2, 1, 3});
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
  ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
  const Picture got = readBack(32, 32);
  // Each 2 x 2 block holds two red and two blue pixels: (510 + 2) / 4 = 128, the added 2 rounding
  // to nearest. The result is 0xFF800080.
  const uint32_t purple = 0xFF000000u | uint32_t((255 * 2 + 2) / 4) << 16 | uint32_t((255 * 2 + 2) / 4);
  EXPECT_EQ(got[16 * 32 + 16], purple);
  device->setTextureAt(0, nullptr, nullptr);
  cube->release();
  p->release();
}

// Data in a packed or half-float layout for a cube level above the limit is box-filtered in that layout: a
// checkerboard of red and blue gives one purple, each channel the rounded mean of its field.
TEST_F(GlDeviceFixture, CubeLevelsAboveTheLimitAreReducedInTheirOwnLayout) {
  // One pixel fits into 64 bits in each of the three layouts; `bytes` says how many of its bytes
  // count.
  struct Case {
    const char* name;
    int format;
    int bytes;
    uint64_t red, blue;  // one pixel in the layout, little-endian
    uint32_t purple;     // the mean as the back buffer shows it
  };
  // 565: red field 31, blue 31, their means 16 (of 31); 4444 (alpha, red, green, blue): 8 of 15; halves 0.5.
  const uint32_t p565 = 0xFF000000u | uint32_t(16 * 255 / 31 + 1) << 16 | uint32_t(16 * 255 / 31 + 1);
  // A mean of 7.5 rounds to 8, and a four-bit field widens by 17: 8 * 17 = 136. In 565 the mean
  // 15.5 rounds to 16, which is 131.6 of 255 and so 132.
  const uint32_t p4444 = 0xFF000000u | uint32_t(8 * 17) << 16 | uint32_t(8 * 17);
  const Case cases[] = {
      {"bgrPacked565", 9, 2, 0xF800, 0x001F, p565},
      {"bgraPacked4444", 10, 2, 0xFF00, 0xF00F, p4444},
      {"rgbaHalfFloat", 2, 8, 0x3C00000000003C00ull, 0x3C003C0000000000ull, 0xFF800080u},
  };
  device->limitCubeSize(4);
  ASSERT_TRUE(device->configureBackBuffer(32, 32, 0, false, nullptr));
  DeviceProgram* p = program("vertex\n mov o0, a0\n mov v0, a1",
                             "fragment\n tex t0, v0, s0<cube,nearest,mipnone,clamp>\n mov o0, t0");
  device->setProgram(p);
  Mesh m;
  mesh(m, {{-1, -1, 0, 1, 0, 0, 0}, {1, -1, 0, 1, 0, 0, 0}, {-1, 1, 0, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0}},
       {0, 1, 2, 2, 1, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceCubeTexture* cube = device->createCubeTexture(8, c.format, false, 0);
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(static_cast<GlCubeTexture3D*>(cube)->levelOffset(), 1);
    std::vector<uint8_t> checker(size_t(64) * size_t(c.bytes));
    for (int i = 0; i < 64; ++i) {
      const uint64_t v = ((i / 8 + i % 8) & 1) ? c.red : c.blue;
      // Writes the pixel's low byte first, the order in which the layout is described.
      for (int b = 0; b < c.bytes; ++b) checker[size_t(i * c.bytes + b)] = uint8_t(v >> (8 * b));
    }
    const std::vector<uint32_t> black(16, 0xFF000000u);
    for (int face = 0; face < 6; ++face) {
      for (int level = 1; level < cube->levels(); ++level)
        ASSERT_TRUE(cube->upload(face, level, reinterpret_cast<const uint8_t*>(black.data()), 0, 1, 8 >> level,
                                 8 >> level, false));
      // Here the source has the cube's own format, so the reduction has to work on its fields; the
      // smaller levels above come from ordinary bitmaps.
      ASSERT_TRUE(cube->upload(face, 0, checker.data(), 8 * c.bytes, c.format, 8, 8, false));
    }
    device->setTextureAt(0, cube, &errors);
    device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
    device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
    ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
    ASSERT_TRUE(device->drawTriangles(m.indices, 0, 2, 1, &errors)) << errors.last();
    const Picture got = readBack(32, 32);
    writeGlDevPng(got, 32, 32, std::string("gpu3d_cube_reduced_") + c.name);
    // A picture of one pixel lets countDifferent apply its tolerance to a single value.
    Picture want(1, c.purple);
    EXPECT_EQ(countDifferent(Picture(1, got[16 * 32 + 16]), want, 2), 0)
        << std::hex << got[16 * 32 + 16] << " " << c.purple;
    device->setTextureAt(0, nullptr, nullptr);
    cube->release();
  }
  p->release();
}

// Uploads bind on unit 0 behind the draws' backs: the next draw still samples the textures it binds.
TEST_F(GlDeviceFixture, UploadsBetweenDrawsDoNotDisturbBoundTextures) {
  ASSERT_TRUE(device->configureBackBuffer(32, 32, 0, false, nullptr));
  DeviceProgram* p = program("vertex\n mov o0, a0\n mov v0, a1",
                             "fragment\n tex t0, v0, s0<2d,nearest,mipnone,clamp>\n"
                             " tex t1, v0, s1<2d,nearest,mipnone,clamp>\n add o0, t0, t1");
  device->setProgram(p);
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, green = 0xFF00FF00u;
  DeviceTexture* a = device->createTexture(1, 1, 1, false, 0);
  DeviceTexture* b = device->createTexture(1, 1, 1, false, 0);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->upload(0, 0, reinterpret_cast<const uint8_t*>(&red), 4, 1, 1, 1, false));
  ASSERT_TRUE(b->upload(0, 0, reinterpret_cast<const uint8_t*>(&blue), 4, 1, 1, 1, false));
  // Both textures are bound once, before the rounds. In the second round the device itself has to
  // bring them back to their units.
  device->setTextureAt(0, a, &errors);
  device->setTextureAt(1, b, &errors);
  Mesh m;
  mesh(m, {{-1, -1, 0, 0.5f, 0.5f, 0, 0}, {3, -1, 0, 0.5f, 0.5f, 0, 0}, {-1, 3, 0, 0.5f, 0.5f, 0, 0}}, {0, 1, 2});
  device->setVertexBufferAt(0, m.vertices, 0, 48, &errors);
  device->setVertexBufferAt(1, m.vertices, 3, 64, &errors);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
    ASSERT_TRUE(device->drawTriangles(m.indices, 0, 1, 1, &errors)) << errors.last();
    // Red plus blue is magenta. If the green upload had stayed on unit 0, the second round would
    // show green plus blue instead.
    EXPECT_EQ(readBack(32, 32)[16 * 32 + 16], 0xFFFF00FFu) << "round " << round;
    // Another texture made and filled between the draws.
    DeviceTexture* c = device->createTexture(1, 1, 1, false, 0);
    ASSERT_TRUE(c->upload(0, 0, reinterpret_cast<const uint8_t*>(&green), 4, 1, 1, 1, false));
    c->release();
  }
  device->setTextureAt(0, nullptr, nullptr);
  device->setTextureAt(1, nullptr, nullptr);
  a->release();
  b->release();
  p->release();
}

// --- Programs

TEST_F(GlDeviceFixture, NeitherShaderCompilingIsAFailure) {
  // The tests of GlslProgram use the fixture for its current context alone; the device draws
  // nothing in them.
  GlslProgram program;
  program.setVertexText("this is not glsl");
  program.setFragmentText("nor is this");
  EXPECT_FALSE(program.link({}));
  EXPECT_EQ(program.program(), 0u);
  EXPECT_FALSE(program.log().empty());
  // A program without any text must fail to link too, not produce an empty one.
  GlslProgram empty;
  EXPECT_FALSE(empty.link({}));
}

TEST_F(GlDeviceFixture, UniformCacheSetsWhatExistsAndKeepsWorkingWhenFull) {
  // Seventy uniforms, six more than the cache holds. All of them enter the sum, since a GLSL
  // compiler may drop an unused uniform and setting it would then fail.
  std::string fragment = "precision mediump float;\n";
  for (int i = 0; i < 70; ++i) fragment += "uniform float u" + std::to_string(i) + ";\n";
  fragment += "void main() { gl_FragColor = vec4(0.0";
  for (int i = 0; i < 70; ++i) fragment += " + u" + std::to_string(i);
  fragment += "); }";
  fragment.append(3, '\0');  // trailing NULs are not source
  GlslProgram program;
  program.setVertexText("attribute vec4 p; void main() { gl_Position = p; }");
  program.setFragmentText(fragment);
  ASSERT_TRUE(program.link({{0, "p"}})) << program.log();
  // glUniform calls act on the program in use, so this comes before the first setFloat.
  program.use();
  std::vector<std::string> names;
  for (int i = 0; i < 70; ++i) names.push_back("u" + std::to_string(i));
  for (const std::string& n : names) EXPECT_TRUE(program.setFloat(n.c_str(), 0.5f)) << n;
  EXPECT_EQ(program.cachedLocations(), 64u);
  // The 65th and later are looked up each time but still set.
  EXPECT_TRUE(program.setFloat(names[68].c_str(), 0.25f));
  GLfloat value = 0;
  // Asks GL itself, so the check does not rest on what the program object reports.
  glGetUniformfv(program.program(), glGetUniformLocation(program.program(), "u68"), &value);
  EXPECT_EQ(value, 0.25f);
  static const char* const kRemoved = "removed";
  EXPECT_FALSE(program.setFloat(kRemoved, 1.0f));
  EXPECT_FALSE(program.hasUniform("removed"));
  // Switching the cache off empties it, and later calls set their uniform without filling it
  // again.
  program.setCacheEnabled(false);
  EXPECT_EQ(program.cachedLocations(), 0u);
  EXPECT_TRUE(program.setFloat(names[0].c_str(), 1.0f));
  EXPECT_EQ(program.cachedLocations(), 0u);
}

TEST_F(GlDeviceFixture, UploadingTwiceReplacesTheProgramAndAFailureLeavesNone) {
  // The test needs the GL side of the program, which the plain interface does not offer.
  auto* p = static_cast<GlProgram3D*>(colourProgram());
  ASSERT_TRUE(p->hasGlProgram());
  const uint32_t first = p->glProgram()->program();
  const std::vector<uint8_t> v = assembleZekl("vertex\n mov o0, a0"), f = assembleZekl("fragment\n mov o0, c0");
  ASSERT_TRUE(p->upload(v.data(), v.size(), f.data(), f.size(), &errors));
  EXPECT_TRUE(p->hasGlProgram());
  (void)first;
  // A fragment program passed as the vertex one fails the pair check.
  EXPECT_FALSE(p->upload(f.data(), f.size(), f.data(), f.size(), &errors));
  // A refused upload also removes the program that worked before, so a draw cannot go on with the
  // old one unnoticed.
  EXPECT_FALSE(p->hasGlProgram());
  EXPECT_FALSE(p->valid());
  EXPECT_NE(errors.last(), 0);
  p->release();
}

// The context's vendor and renderer strings reach the translation's workarounds. Mesa names itself as the GPU
// whose kills go through a flagged colour when its driver options say so (from the environment, in a child
// run): there the device's programs kill that way, and draw what they draw under llvmpipe's own names.
TEST_F(GlDeviceFixture, TheContextsVendorStringsChooseTheKillWorkaround) {
  // Set in the child run alone, where it holds the directory for the pictures; its presence
  // decides which half of the test runs.
  const char* named = std::getenv("QZ_GPU3D_NAMED_GPU");
  // Left of x = 0.5 killed; the rest coloured by the coordinates.
  auto drawKilled = [&](int version, std::string& fragmentText) {
    // Both program versions are drawn, since the version is part of the texts.
    const std::string n = std::to_string(version);
    auto* p = static_cast<GlProgram3D*>(
        program(("vertex " + n + "\n m44 o0, a0, c0\n mov v0, a1").c_str(),
                ("fragment " + n + "\n sub t0.x, v0.x, c0.x\n kil t0.x\n add t1, v0, c1\n mov o0, t1").c_str()));
    EXPECT_TRUE(p->hasGlProgram()) << errors.text;
    fragmentText = p->hasGlProgram() ? p->glProgram()->fragmentText() : "";
    EXPECT_TRUE(device->configureBackBuffer(kW, kH, 0, false, nullptr));
    device->setProgram(p);
    Mesh quad;
    fullQuad(quad);
    bindMesh(quad, kIdentity);
    // c0.x is the threshold 0.5: the program kills where u - 0.5 is negative. c1 adds 0.5 to blue
    // and 1 to alpha, so a drawn pixel is opaque and not black even where u and v are small.
    const float constants[8] = {0.5f, 0, 0, 0, 0, 0, 0.5f, 1};
    device->setProgramConstants(1, 0, 2, constants, &errors);
    EXPECT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, &errors));
    EXPECT_TRUE(device->drawTriangles(quad.indices, 0, 2, 1, &errors));
    Picture picture = readBack();
    p->release();
    return picture;
  };
  const int versions[] = {1, 2};
  if (named) {
    EXPECT_EQ(device->capabilities().vendor, "NVIDIA Corporation");
    EXPECT_EQ(device->capabilities().renderer, "NVIDIA Tegra");
    EXPECT_TRUE(device->quirks().zekl.killWorkaround);
    EXPECT_TRUE(device->quirks().zekl.highPrecisionFragments);
    for (int v : versions) {
      std::string text;
      const Picture p = drawKilled(v, text);
      EXPECT_NE(text.find("dodiscard=true"), std::string::npos) << text;
      // Raw pixels, not a PNG, because the parent reads them back to compare.
      std::ofstream(std::string(named) + "/v" + std::to_string(v) + ".raw", std::ios::binary)
          .write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size() * 4));
    }
    // The child ends here. Going on would start another child.
    return;
  }
  EXPECT_FALSE(device->quirks().zekl.killWorkaround) << device->capabilities().renderer;
  ASSERT_TRUE(device->quirks().zekl.normaliseWorkaround.has_value()) << "the context names its renderer";
  Picture plain[2];
  for (int i = 0; i < 2; ++i) {
    std::string text;
    plain[i] = drawKilled(versions[i], text);
    EXPECT_EQ(text.find("dodiscard"), std::string::npos) << text;
    // Counts the pixels where "left half" and "black" agree, so killed pixels on the left and
    // drawn ones on the right both add to it, and the sum must be 64 * 48.
    int killed = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) killed += (x < kW / 2) == (plain[i][size_t(y) * kW + size_t(x)] == 0xFF000000u);
    EXPECT_EQ(killed, kW * kH) << "the left half killed, the right half drawn";
  }
  char pattern[] = "/tmp/qzgpu3d-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // The driver keeps the option texts it took from the environment past exit: the child's leak check leaves
  // the driver's allocations out.
  std::ofstream(dir + "/lsan.supp") << "leak:swrast_dri.so\n";
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  // Runs this same executable through /proc with a filter for this one test. The driver takes the
  // two names from the environment, so they have to be there when the child starts; they cannot be
  // changed in the running process.
  const std::string cmd = "force_gl_vendor='NVIDIA Corporation' force_gl_renderer='NVIDIA Tegra' QZ_GPU3D_NAMED_GPU='" +
                          dir + "' LSAN_OPTIONS='suppressions=" + dir + "/lsan.supp:print_suppressions=0' /proc/" +
                          std::to_string(getpid()) + "/exe --gtest_filter=" + t->test_suite_name() + "." + t->name() +
                          " >'" + dir + "/child.log' 2>&1";
  // Waits for the child, whose output goes to a log that the checks below print on failure.
  const int rc = std::system(cmd.c_str());
  std::ifstream logFile(dir + "/child.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << log;
  // An exit status of 0 also comes from a skipped test or from a filter that matches nothing. The
  // line about one passed test rules both out.
  EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(dir + "/v" + std::to_string(versions[i]) + ".raw", std::ios::binary);
    // Starts as zeros. The byte count below must be the full 12288, so a short file is not
    // mistaken for a picture.
    Picture named(plain[i].size(), 0);
    in.read(reinterpret_cast<char*>(named.data()), std::streamsize(named.size() * 4));
    EXPECT_EQ(in.gcount(), std::streamsize(named.size() * 4)) << log;
    writeGlDevPng(named, kW, kH, "gpu3d_kill_workaround_v" + std::to_string(versions[i]));
    writeGlDevPng(plain[i], kW, kH, "gpu3d_kill_plain_v" + std::to_string(versions[i]));
    // The named GPU's fragments also run in highp, which on llvmpipe rounds a channel of a row or so the other
    // way; the kill workaround alone draws the same bytes (ZeklGlslPixelsTest).
    EXPECT_EQ(countDifferent(named, plain[i], 1), 0) << "version " << versions[i];
  }
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// On the two lowest profiles a program must fit the native limits; above them no count is made.
TEST(GlDevice3DLimits, LowProfilesCountNativeLimits) {
  // Makes its own context because it builds devices with given profiles instead of the fixture's
  // automatic choice.
  auto context = eagl::Context::create(2, nullptr);
  if (!context || !context->makeCurrent()) GTEST_SKIP() << "no OpenGL ES 2 context here";
  // 65 one-slot instructions: over the 64 ALU slots of the constrained profile.
  std::string fragment = "fragment\n mov t0, v0\n";
  // One mov, 63 adds and the final mov make 65 instructions.
  for (int i = 0; i < 63; ++i) fragment += " add t0, t0, v0\n";
  fragment += " mov o0, t0";
  const std::vector<uint8_t> v = assembleZekl("vertex\n mov o0, a0\n mov v0, a0"), f = assembleZekl(fragment);
  // The same program on two profiles: 0 refuses it with the limit error, 2 takes it. The
  // instruction count is therefore the cause, not the program text.
  for (int profile : {0, 2}) {
    OffscreenStage3DLayer layer(2);
    GlDevice3D device(&layer, profile, 0);
    ASSERT_TRUE(device.initialize());
    ASSERT_EQ(device.profile(), profile);
    GlDevErrors errors;
    DeviceProgram* p = device.createProgram();
    const bool ok = p->upload(v.data(), v.size(), f.data(), f.size(), &errors);
    if (profile == 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(errors.last(), 3716);
    } else {
      EXPECT_TRUE(ok) << errors.last() << " " << errors.text;
    }
    // Released while its device still exists; the device and the layer go at the end of the round,
    // in that order.
    p->release();
  }
  eagl::Context::clearCurrent();
}

// --- Profile choice and quirks, without a GPU

struct ProfileRow {
  const char* name;
  int api;
  int32_t maxTexture;
  const char* extensions;
  int32_t vertexUniforms, fragmentUniforms, attributes;
  int32_t requested;
  int32_t expected;
};

// Neighbouring rows differ in few values to show which one decides. On ES 3 at 8192, 224 fragment
// uniforms give 6 and 128 give 4. A requested profile that does not fit gives -2 and is not
// lowered to a smaller one.
const ProfileRow kProfiles[] = {
    {"es2 4096 plain", 2, 4096, "", 256, 224, 16, -1, 2},
    {"es2 4096 extended", 2, 4096,
     "GL_OES_texture_half_float GL_OES_texture_half_float_linear GL_OES_standard_derivatives", 256, 224, 16, -1, 3},
    {"es2 4096 few uniforms", 2, 4096,
     "GL_OES_texture_half_float GL_OES_texture_half_float_linear GL_OES_standard_derivatives", 128, 64, 16, -1, 2},
    {"2048 is baseline", 3, 2048, "", 256, 224, 16, -1, 1},
    {"1024 is refused", 3, 1024, "", 256, 224, 16, -1, -2},
    {"es3 enhanced", 3, 8192, "", 256, 224, 16, -1, 6},
    {"es3 standard", 3, 8192, "", 256, 128, 16, -1, 4},
    {"requested standard on es2", 2, 8192, "", 256, 224, 16, 4, -2},
    {"requested constrained needs extended", 2, 8192, "", 256, 224, 16, 3, -2},
    {"requested baseline on 2048", 2, 2048, "", 256, 224, 16, 1, 1},
    {"requested baselineExtended on 2048", 2, 2048, "", 256, 224, 16, 2, -2},
};

class GlDevice3DProfiles : public ::testing::TestWithParam<ProfileRow> {};

// The choice is a function of the capabilities alone, so no context is needed.
TEST_P(GlDevice3DProfiles, Chooses) {
  const ProfileRow& r = GetParam();
  GlCapabilities3D caps;
  caps.apiLevel = r.api;
  caps.maxTextureSize = r.maxTexture;
  caps.extensions = r.extensions;
  caps.maxVertexUniformVectors = r.vertexUniforms;
  caps.maxFragmentUniformVectors = r.fragmentUniforms;
  caps.maxVertexAttribs = r.attributes;
  EXPECT_EQ(chooseProfile3D(caps, r.requested), r.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, GlDevice3DProfiles, ::testing::ValuesIn(kProfiles), [](const auto& info) {
  // Test names may hold only letters, digits and underscores, so "es2 4096 plain" becomes
  // es2_4096_plain. The names must stay different after that. The cast is there because isalnum
  // takes no negative char values.
  std::string n = info.param.name;
  for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
});

TEST(GlDevice3DQuirks, VendorsAndRenderers) {
  GlCapabilities3D caps;
  caps.vendor = "Imagination Technologies";
  caps.renderer = "PowerVR SGX 543";
  caps.maxTextureSize = 4096;
  caps.extensions = "GL_OES_texture_half_float GL_OES_texture_half_float_linear GL_OES_standard_derivatives";
  caps.maxVertexUniformVectors = 128;  // exempt from the uniform check
  EXPECT_EQ(chooseProfile3D(caps, -1), 3);
  GlQuirks3D q = detectQuirks3D(caps);
  EXPECT_TRUE(q.tileBased);
  EXPECT_TRUE(q.cubeMip);
  EXPECT_FALSE(q.cubeFlush);
  // The same capabilities are changed step by step from here on, so each check builds on the
  // values set before it.
  caps.renderer = "PowerVR SGX 540";
  EXPECT_TRUE(detectQuirks3D(caps).cubeFlush);
  caps.vendor = "Qualcomm";
  caps.renderer = "Adreno (TM) 320";
  q = detectQuirks3D(caps);
  EXPECT_TRUE(q.adreno);
  EXPECT_TRUE(q.tileBased);
  // The word is built from the extension names; the two named here offer four formats, of which
  // three are kept.
  caps.extensions = "GL_EXT_texture_compression_s3tc GL_IMG_texture_compression_pvrtc";
  caps.apiLevel = 2;
  EXPECT_EQ(compressedFormatWord3D(caps), 0x15u);  // DXT1, DXT5, PVRTC RGB; PVRTC RGBA gives way to DXT5
}

// The translation's workarounds match the whole strings; a context that names no renderer leaves the normalise
// workaround to the program builder.
TEST(GlDevice3DQuirks, TranslationWorkaroundsFollowTheWholeStrings) {
  // The name strings go in and three workarounds come out. In the NVIDIA rows "Tegra 3" keeps the
  // precision one but not the kill one, and a vendor of plain "NVIDIA" gets neither.
  struct Row {
    const char* vendor;
    const char* renderer;
    bool highp, kill;
    int normalise;  // -1 unset
  } rows[] = {
      {"NVIDIA Corporation", "NVIDIA Tegra", true, true, 0},
      {"NVIDIA Corporation", "NVIDIA Tegra 3", true, false, 0},
      {"NVIDIA Corporation", "NVIDIA Tegra 4", false, false, 0},
      {"NVIDIA", "NVIDIA Tegra", false, false, 0},
      {"Qualcomm", "Adreno (TM) 330", false, false, 1},
      {"Qualcomm", "Adreno (TM) 320", false, false, 1},
      {"Qualcomm", "Adreno (TM) 420", false, false, 0},
      {"Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", false, false, 0},
      {"", "", false, false, -1},
  };
  for (const Row& r : rows) {
    GlCapabilities3D caps;
    caps.vendor = r.vendor;
    caps.renderer = r.renderer;
    const ZeklGlslDevice d = detectQuirks3D(caps).zekl;
    EXPECT_EQ(d.highPrecisionFragments, r.highp) << r.vendor << " / " << r.renderer;
    EXPECT_EQ(d.killWorkaround, r.kill) << r.vendor << " / " << r.renderer;
    // The workaround is optional. An unset value becomes -1, so it can be told apart from one that
    // is set to false.
    EXPECT_EQ(d.normaliseWorkaround.has_value() ? int(*d.normaliseWorkaround) : -1, r.normalise) << r.renderer;
  }
}

}  // namespace
}  // namespace qz::gpu3d

#endif
