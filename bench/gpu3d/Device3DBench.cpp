// The 3D device over OpenGL ES against the same GL calls made directly, on the system's GL (Mesa headless):
// a frame of 10,000 draws of a small mesh, each with its own translation constant, and a frame that uploads a
// 1024 x 1024 bgra texture (where the GL has BGRA8888 textures both sides hand it the bitmap as it is; where it
// has not, ours swaps red and blue on every upload and the direct side uploads bytes swapped once). Both sides
// draw into a back buffer of the same size with the same GLSL program, the same buffers' contents and the same
// texture storage; before timing, their frames and their uploaded texels are read back and compared. The frame
// is timed a third time with the device's threaded submission (the draws executed by its worker, the present
// waiting for them).
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gpu3d/GlDevice3D.h"
#include "gpu3d/GlslProgram.h"
#ifdef QZ_BENCH_HOST_LAYER
#include <optional>
#include <string>

#include "host/ios/GlContexts.h"
#include "host/ios/Host3DDevices.h"
#endif
#include "platform/eagl/EaglContext.h"

#include <GLES3/gl3.h>

namespace {

using namespace qz;
using namespace qz::gpu3d;

constexpr int kW = 256, kH = 256, kDraws = 10000, kTexture = 1024;

// "m44 o0, a0, c0 / mov v0, a1" and "mov o0, v0", as bytes.
std::vector<uint8_t> zeklProgram(bool fragment) {
  auto token = [](std::vector<uint8_t>& out, uint32_t op, uint32_t dst, uint64_t s1, uint64_t s2) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(op >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(dst >> (8 * i)));
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(s1 >> (8 * i)));
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(s2 >> (8 * i)));
  };
  std::vector<uint8_t> p = {0xA0, 1, 0, 0, 0, 0xA1, uint8_t(fragment ? 1 : 0)};
  auto src = [](uint32_t type, uint32_t n) { return uint64_t(n) | uint64_t(0xE4) << 24 | uint64_t(type) << 32; };
  auto dst = [](uint32_t type, uint32_t n) { return n | 0xFu << 16 | type << 24; };
  if (fragment) {
    token(p, 0, dst(3, 0), src(4, 0), 0);  // mov o0, v0
  } else {
    token(p, 24, dst(3, 0), src(0, 0), src(1, 0));  // m44 o0, a0, c0
    token(p, 0, dst(4, 0), src(0, 1), 0);           // mov v0, a1
  }
  return p;
}

struct Gl {
  std::unique_ptr<eagl::Context> context;
  bool ok = false;
  Gl() {
    context = eagl::Context::create(3, nullptr);
    ok = context && context->makeCurrent();
  }
};
Gl& gl() {
  static Gl g;
  return g;
}

// A small mesh: a quad of two triangles, 6 pixels across; colours per vertex.
const float kMesh[4][7] = {{0, 0, 0.5f, 1, 0, 0, 1}, {0.05f, 0, 0.5f, 0, 1, 0, 1},
                           {0, 0.05f, 0.5f, 0, 0, 1, 1}, {0.05f, 0.05f, 0.5f, 1, 1, 1, 1}};
const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};

// Per draw the translation of vc0 (row x) and vc1 (row y) changes: one register each.
std::vector<float> translations() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> d(-1.0f, 0.95f);
  std::vector<float> t(size_t(kDraws) * 2);
  for (float& v : t) v = d(random);
  return t;
}

std::vector<uint32_t> texturePixels() {
  std::vector<uint32_t> px(size_t(kTexture) * kTexture);
  for (int y = 0; y < kTexture; ++y)
    for (int x = 0; x < kTexture; ++x) px[size_t(y) * kTexture + x] = 0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255);
  return px;
}

// --- Our side

struct DeviceSide {
  OffscreenStage3DLayer layer{3};
  std::unique_ptr<Device3D> device;
  DeviceProgram* program = nullptr;
  DeviceVertexBuffer* vertices = nullptr;
  DeviceIndexBuffer* indices = nullptr;
  DeviceTexture* texture = nullptr;
  float constants[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  bool ready = false;

  /// Over `made` (null: a device of the offscreen layer here, submitting from its worker when `threaded`).
  explicit DeviceSide(std::unique_ptr<Device3D> made = nullptr, bool threaded = false) {
    if (threaded) layer.enableThreadedSubmission();
    device = made ? std::move(made) : std::make_unique<GlDevice3D>(&layer, -1, 0);
    if (!device->initialize() || !device->configureBackBuffer(kW, kH, 0, false, nullptr)) return;
    const std::vector<uint8_t> v = zeklProgram(false), f = zeklProgram(true);
    program = device->createProgram();
    if (!program->upload(v.data(), v.size(), f.data(), f.size(), nullptr)) return;
    vertices = device->createVertexBuffer(4, 7, false, 0);
    indices = device->createIndexBuffer(6, false);
    texture = device->createTexture(kTexture, kTexture, 1, false, 0);
    if (!vertices || !indices || !texture) return;
    vertices->uploadBytes(reinterpret_cast<const uint8_t*>(kMesh), 0, 4);
    indices->uploadIndices(kIndices, 0, 6);
    device->setProgram(program);
    device->setVertexBufferAt(0, vertices, 0, 48, nullptr);
    device->setVertexBufferAt(1, vertices, 3, 64, nullptr);
    device->setProgramConstants(0, 0, 4, &constants[0][0], nullptr);
    ready = true;
  }
  ~DeviceSide() {
    device->reclaimSubmissionContext();
    for (Resource3D* r : std::initializer_list<Resource3D*>{program, vertices, indices, texture})
      if (r) r->release();
  }
  void draws(const std::vector<float>& t) {
    device->clear(0, 0, 0, 1, 1, 0, 7, nullptr);
    for (int i = 0; i < kDraws; ++i) {
      constants[0][3] = t[size_t(i) * 2];
      constants[1][3] = t[size_t(i) * 2 + 1];
      device->setProgramConstants(0, 0, 2, &constants[0][0], nullptr);
      device->drawTriangles(indices, 0, 2, 1, nullptr);
    }
  }
  void frame(const std::vector<float>& t) {
    draws(t);
    device->present(false, nullptr);
  }
  /// A frame, read back before it is presented.
  std::vector<uint32_t> read(const std::vector<float>& t) {
    std::vector<uint32_t> out(size_t(kW) * kH);
    draws(t);
    device->drawToBitmapData(out.data(), kW, kH, kW * 4, nullptr);
    device->present(false, nullptr);
    return out;
  }
  void upload(const std::vector<uint32_t>& px) {
    texture->upload(0, 0, reinterpret_cast<const uint8_t*>(px.data()), kTexture * 4, 1, kTexture, kTexture, false);
  }
};

// --- The same GL calls made directly

struct DirectSide {
  GLuint framebuffer = 0, colour = 0, vbo = 0, ibo = 0, texture = 0;
  std::unique_ptr<GlslProgram> program;
  GLint row0 = -1, row1 = -1;
  bool ready = false;
  std::vector<uint8_t> rgba;

  explicit DirectSide(const GlProgram3D& translated) {
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    program = std::make_unique<GlslProgram>();
    program->setVertexText(translated.glProgram()->vertexText());
    program->setFragmentText(translated.glProgram()->fragmentText());
    if (!program->link({{0, "a0"}, {1, "a1"}})) return;
    program->use();
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "vc%d", i);
      glUniform4fv(glGetUniformLocation(program->program(), name), 1, rows[i]);
    }
    glUniform1f(glGetUniformLocation(program->program(), "yflip"), 1.0f);
    row0 = glGetUniformLocation(program->program(), "vc0");
    row1 = glGetUniformLocation(program->program(), "vc1");
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof kMesh, kMesh, GL_STATIC_DRAW);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    for (int level = 0, s = kTexture; s >= 1; ++level, s /= 2)
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, s, s, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ready = true;
  }
  ~DirectSide() {
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &colour);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteFramebuffers(1, &framebuffer);
  }
  void frame(const std::vector<float>& t) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kW, kH);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(1, 1, 1, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    program->use();
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 28, nullptr);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<const void*>(12));
    for (int i = 0; i < kDraws; ++i) {
      const float r0[4] = {1, 0, 0, t[size_t(i) * 2]}, r1[4] = {0, 1, 0, t[size_t(i) * 2 + 1]};
      glUniform4fv(row0, 1, r0);
      glUniform4fv(row1, 1, r1);
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    glFlush();
  }
  // The floor: the GL call alone with the bitmap's bgra words (the GL has BGRA8888 textures), or with RGBA bytes
  // converted once, untimed, where it has not.
  void prepareUpload(const std::vector<uint32_t>& px) {
    const char* e = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    bgra = e && std::strstr(e, "GL_EXT_texture_format_BGRA8888");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(px.data());
    rgba.assign(bytes, bytes + px.size() * 4);
    if (!bgra)
      for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLenum f = bgra ? 0x80E1 /* BGRA_EXT */ : GL_RGBA;
    for (int level = 0, s = kTexture; s >= 1; ++level, s /= 2)
      glTexImage2D(GL_TEXTURE_2D, level, GLint(f), s, s, 0, f, GL_UNSIGNED_BYTE, nullptr);
  }
  void upload() {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kTexture, kTexture, bgra ? 0x80E1 : GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba.data());
  }
  bool bgra = false;
  std::vector<uint32_t> read() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    std::vector<uint8_t> bytes(size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<uint32_t> p(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* q = &bytes[(size_t(kH - 1 - y) * kW + x) * 4];
        p[size_t(y) * kW + x] = uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
      }
    return p;
  }
};

// Level 0 of a texture of the current context as 0xAARRGGBB words, row 0 first.
std::vector<uint32_t> readTexture(GLuint texture) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<uint8_t> bytes(size_t(kTexture) * kTexture * 4);
  glReadPixels(0, 0, kTexture, kTexture, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  std::vector<uint32_t> p(size_t(kTexture) * kTexture);
  for (size_t i = 0; i < p.size(); ++i) {
    const uint8_t* q = &bytes[i * 4];
    p[i] = uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
  }
  return p;
}

struct Sides {
  std::unique_ptr<DeviceSide> device, threaded;
  std::unique_ptr<DirectSide> direct;
  std::vector<float> t = translations();
  std::vector<uint32_t> pixels = texturePixels();
  bool agree = false;
  std::vector<uint32_t> ours;  ///< The device's frame.
  Sides() {
    if (!gl().ok) return;
    device = std::make_unique<DeviceSide>();
    threaded = std::make_unique<DeviceSide>(nullptr, true);
    if (!device->ready || !threaded->ready) return;
    direct = std::make_unique<DirectSide>(*static_cast<GlProgram3D*>(device->program));
    if (!direct->ready) return;
    // The frames agree before anything is timed (the warm-up frame of each side included). Each device side
    // hears that another GL user came in between.
    device->layer.markForeignUse();
    device->frame(t);
    ours = device->read(t);
    threaded->layer.markForeignUse();
    threaded->frame(t);
    const std::vector<uint32_t> queued = threaded->read(t);
    direct->frame(t);
    const std::vector<uint32_t> theirs = direct->read();
    agree = ours == theirs && queued == theirs;
    if (!agree) std::fprintf(stderr, "the frames differ\n");
    // Both uploads leave the same texels, which are the bitmap's.
    device->layer.markForeignUse();
    device->upload(pixels);
    direct->prepareUpload(pixels);
    direct->upload();
    const std::vector<uint32_t> ourTexels = readTexture(static_cast<GlTexture3D*>(device->texture)->storage().name);
    const std::vector<uint32_t> theirTexels = readTexture(direct->texture);
    if (ourTexels != theirTexels || ourTexels != pixels) {
      std::fprintf(stderr, "the two uploads differ\n");
      agree = false;
    }
  }
};
Sides& sides() {
  static Sides s;
  return s;
}

// CPU time of this process's submission workers so far (ns), from the scheduler's account of each thread.
int64_t submissionWorkersCpu() {
  int64_t total = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      const std::string dir = std::string("/proc/self/task/") + e->d_name;
      char name[32] = {};
      if (FILE* f = std::fopen((dir + "/comm").c_str(), "r")) {
        if (!std::fgets(name, sizeof name, f)) name[0] = 0;
        std::fclose(f);
      }
      if (std::strncmp(name, "3D submission", 13) != 0) continue;
      long long ran = 0;
      if (FILE* f = std::fopen((dir + "/schedstat").c_str(), "r")) {
        if (std::fscanf(f, "%lld", &ran) != 1) ran = 0;
        std::fclose(f);
      }
      total += ran;
    }
    closedir(tasks);
  }
  return total;
}

// The worker's CPU per frame beside the wall time (a label: counters must be the same in every run): what it
// spends beyond the direct side's CPU is ours.
void countWorker(benchmark::State& state, int64_t before) {
  const int64_t ran = submissionWorkersCpu() - before;
  if (ran <= 0 || state.iterations() <= 0) return;
  char label[48];
  std::snprintf(label, sizeof label, "worker %.1f ms/frame", double(ran) / 1e6 / double(state.iterations()));
  state.SetLabel(label);
}

void drawFrames(benchmark::State& state, DeviceSide& side) {
  side.layer.markForeignUse();
  const int64_t before = submissionWorkersCpu();
  for (auto _ : state) {
    side.frame(sides().t);
    glFinish();
  }
  countWorker(state, before);
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

void BM_DrawFrameDevice(benchmark::State& state) {
  Sides& s = sides();
  if (!s.agree) return state.SkipWithError("no GL or the frames differ");
  drawFrames(state, *s.device);
}

// The same frame submitted from the device's worker; the present waits for it.
void BM_DrawFrameDeviceThreaded(benchmark::State& state) {
  Sides& s = sides();
  if (!s.agree) return state.SkipWithError("no GL or the frames differ");
  drawFrames(state, *s.threaded);
}

void BM_DrawFrameDirect(benchmark::State& state) {
  Sides& s = sides();
  if (!s.agree) return state.SkipWithError("no GL or the frames differ");
  for (auto _ : state) {
    s.direct->frame(s.t);
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

void BM_TextureUploadDevice(benchmark::State& state) {
  Sides& s = sides();
  if (!s.agree) return state.SkipWithError("no GL or the frames differ");
  s.device->layer.markForeignUse();
  s.device->upload(s.pixels);
  glFinish();
  for (auto _ : state) {
    s.device->upload(s.pixels);
    glFinish();
  }
}

void BM_TextureUploadDirect(benchmark::State& state) {
  Sides& s = sides();
  if (!s.agree) return state.SkipWithError("no GL or the frames differ");
  s.direct->prepareUpload(s.pixels);
  s.direct->upload();
  glFinish();
  for (auto _ : state) {
    s.direct->upload();
    glFinish();
  }
}

#ifdef QZ_BENCH_HOST_LAYER
// The host's 3D device of the direct mode over the main context, whose every call acquires the layer. Outside a
// frame each acquire makes the context current and each release yields it; inside the host's frame scope the
// context stays current and nothing switches. Its frame must be the device's of the offscreen layer. A second
// host device lends the main context to its submission worker, which executes the draws; the frame scope's end
// takes the context back after the present.
struct HostSide {
  host::GlContexts contexts;
  std::unique_ptr<DeviceSide> side, threaded;
  bool agree = false;
  HostSide() {
    Sides& s = sides();
    if (!s.agree || contexts.createMain(4) != 4) return;
    std::string why;
    {
      host::MainContextScope frame(&contexts);
      side = std::make_unique<DeviceSide>(host::create3DDevice(&contexts, 0, -1, 0, why));
      threaded = std::make_unique<DeviceSide>(host::create3DDevice(&contexts, 0, -1, 0, why, nullptr, true));
      agree = side->ready && threaded->ready && threaded->device->threadedSubmission() &&
              side->read(s.t) == s.ours && threaded->read(s.t) == s.ours;
    }
    if (!agree) std::fprintf(stderr, "the host layer's frame differs: %s\n", why.c_str());
    gl().context->makeCurrent();
  }
};
HostSide& hostSide() {
  static HostSide h;
  return h;
}

void hostFrames(benchmark::State& state, bool inFrame, bool threaded = false) {
  HostSide& h = hostSide();
  if (!h.agree) return state.SkipWithError("no GL, no host device or the frames differ");
  host::GlContexts::yieldCurrent();
  const int64_t before = submissionWorkersCpu();
  for (auto _ : state) {
    std::optional<host::MainContextScope> frame;
    if (inFrame) frame.emplace(&h.contexts);
    (threaded ? h.threaded : h.side)->frame(sides().t);
    host::MainContextScope finish(&h.contexts);
    glFinish();
  }
  countWorker(state, before);
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
  gl().context->makeCurrent();
}
void BM_DrawFrameHostLayerPerCall(benchmark::State& state) { hostFrames(state, false); }
void BM_DrawFrameHostLayerInFrame(benchmark::State& state) { hostFrames(state, true); }
void BM_DrawFrameHostLayerThreaded(benchmark::State& state) { hostFrames(state, true, true); }
BENCHMARK(BM_DrawFrameHostLayerPerCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrameHostLayerInFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrameHostLayerThreaded)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_DrawFrameDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrameDeviceThreaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrameDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureUploadDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureUploadDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
