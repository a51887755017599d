// The platform-neutral device: resource accounting and limits, upload tracking, the back buffer, the draw
// validation and the cleared-buffer rules, over a device that records what it would execute.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu3d/Device3D.h"
#include "support/gpu3d/ZeklAssembler.h"

namespace qz::gpu3d {
namespace {

using test::assembleZekl;

// Collects what the device raises in place of the script's error objects.
class StateDevErrors : public Device3DErrors {
 public:
  void raise3DError(int number, bool rangeError, const std::string args[4]) override {
    numbers.push_back(number);
    ranges.push_back(rangeError);
    // The four arguments of the latest error replace those of the one before, while numbers and
    // ranges keep growing.
    for (int i = 0; i < 4; ++i) last[i] = args[i];
  }
  // 0 means that nothing has been raised. The list is never cleared, so after a call that succeeds
  // this still gives the number of an earlier failure.
  int lastNumber() const { return numbers.empty() ? 0 : numbers.back(); }
  std::vector<int> numbers;
  std::vector<bool> ranges;
  std::string last[4];
};

class StateDevTexture final : public DeviceTexture {
 public:
  StateDevTexture(Device3D* d, uint32_t w, uint32_t h, int f, int streaming) : DeviceTexture(d, w, h, f, streaming) {}
  bool storeLevel(int, int, const uint8_t*, int32_t, int, uint32_t, uint32_t, bool) override { return true; }
  bool storeCompressed(int, int, const uint8_t*, size_t) override { return true; }
};
class StateDevCube final : public DeviceCubeTexture {
 public:
  StateDevCube(Device3D* d, uint32_t s, int f) : DeviceCubeTexture(d, s, f, 0) {}
  bool storeLevel(int, int, const uint8_t*, int32_t, int, uint32_t, uint32_t, bool) override { return true; }
  bool storeCompressed(int, int, const uint8_t*, size_t) override { return true; }
};
class StateDevRect final : public DeviceRectangleTexture {
 public:
  StateDevRect(Device3D* d, uint32_t w, uint32_t h, int f) : DeviceRectangleTexture(d, w, h, f) {}
  bool storeLevel(int, int, const uint8_t*, int32_t, int, uint32_t, uint32_t, bool) override { return true; }
  // Unlike the other two kinds, a rectangle texture takes no compressed data.
  bool storeCompressed(int, int, const uint8_t*, size_t) override { return false; }
};
class StateDevProgram final : public DeviceProgram {
 public:
  explicit StateDevProgram(Device3D* d) : DeviceProgram(d) {}
  // Accepts every program that reaches it, so a refused upload comes from the checks made earlier.
  bool uploadPlatform(const uint8_t*, size_t, const uint8_t*, size_t, ZeklValidationError&) override { return true; }
};
class StateDevIndices final : public DeviceIndexBuffer {
 public:
  StateDevIndices(Device3D* d, uint32_t n) : DeviceIndexBuffer(d, n, false) {}
  bool storeIndices(const uint16_t*, uint32_t, uint32_t) override { return true; }
};
class StateDevVertices final : public DeviceVertexBuffer {
 public:
  StateDevVertices(Device3D* d, uint32_t n, uint32_t w, uint32_t inst) : DeviceVertexBuffer(d, n, w, false, inst) {}
  bool storeVertices(const uint8_t*, uint32_t, uint32_t) override { return true; }
};

class StateDevice final : public Device3D {
 public:
  explicit StateDevice(int32_t profile, int32_t appVersion = 0) : Device3D(profile, appVersion) {}
  DeviceTexture* createTexture(uint32_t w, uint32_t h, int f, bool, int streaming) override {
    // The caller gets the first reference and has to release it; the tests do this even when
    // reserveEstimate() refused the resource.
    return new StateDevTexture(this, w, h, f, streaming);
  }
  DeviceCubeTexture* createCubeTexture(uint32_t s, int f, bool, int) override { return new StateDevCube(this, s, f); }
  DeviceRectangleTexture* createRectangleTexture(uint32_t w, uint32_t h, int f, bool) override {
    return new StateDevRect(this, w, h, f);
  }
  DeviceProgram* createProgram() override { return new StateDevProgram(this); }
  DeviceIndexBuffer* createIndexBuffer(uint32_t n, bool) override { return new StateDevIndices(this, n); }
  DeviceVertexBuffer* createVertexBuffer(uint32_t n, uint32_t w, bool, uint32_t inst) override {
    return new StateDevVertices(this, n, w, inst);
  }
  std::vector<Device3DCommand::Kind> executed;

 protected:
  bool execute(const Device3DCommand& c) override {
    executed.push_back(c.kind);
    // The tests use the red of a clear as a serial number that tells which record was executed.
    reds.push_back(c.clearColour[0]);
    onWorker.push_back(onSubmissionThread());
    // One sample from each part of the state that the tests change: blend, scissor, a vertex
    // register, a fragment register and a texture slot.
    seen.push_back({c.blendSource, c.scissor[0], c.vertexConstants[3][0], c.fragmentConstants[199][2],
                    c.textures[2].get()});
    return true;
  }

 public:
  std::vector<float> reds;
  std::vector<bool> onWorker;
  /// Some of the state each executed record had.
  struct Seen {
    uint8_t blend;
    int32_t scissorX;
    float vertex3, fragment199;
    // Compared by address and never followed, so it may outlast the texture.
    const DeviceTextureBase* texture2;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
};

// --- Accounting

TEST(Device3DAccounting, MemoryEstimatesFollowBlocksAndMipAllowance) {
  // Four bytes a pixel make 16 MiB for this format, and half as much again is allowed for mips.
  EXPECT_EQ(textureMemoryEstimate(2048, 2048, 1, 1, false), 16u * 1024 * 1024 + 8u * 1024 * 1024);
  // One block of 8 bytes and its half.
  EXPECT_EQ(textureMemoryEstimate(4, 4, 6, 1, false), 8u + 4u);
  // A side of 5 rounds up to two blocks, so four blocks make 32 bytes, and the mips 16.
  EXPECT_EQ(textureMemoryEstimate(5, 5, 6, 1, false), 4u * 8 + 16);  // 2 x 2 blocks
  // The estimate multiplies by the fourth argument, here six faces of 16384 + 8192 bytes.
  EXPECT_EQ(textureMemoryEstimate(64, 64, 1, 6, false), 6u * (16384 + 8192));
  // With true the mip allowance falls away: 100 x 30 x 4 = 12000.
  EXPECT_EQ(textureMemoryEstimate(100, 30, 1, 1, true), 12000u);
  // The larger side decides: 256 down to 1 makes nine levels.
  EXPECT_EQ(mipLevelCount(256, 64), 9);
  EXPECT_EQ(mipLevelCount(1, 1), 1);
  EXPECT_EQ(mipLevelCount(0, 0), 0);
  EXPECT_TRUE(isPowerOfTwo(64));
  EXPECT_FALSE(isPowerOfTwo(96));
}

TEST(Device3DAccounting, CountLimitHoldsUnlessLimitsAreIgnored) {
  for (bool ignore : {false, true}) {
    StateDevice device(4);
    device.setIgnoreResourceLimits(ignore);
    std::vector<DeviceTexture*> textures;
    // Creating a texture does not count it; reserveEstimate() does. The account stands at 4096
    // after this loop.
    for (int i = 0; i < 4096; ++i) {
      textures.push_back(device.createTexture(1, 1, 1, false, 0));
      ASSERT_TRUE(textures.back()->reserveEstimate());
    }
    DeviceTexture* extra = device.createTexture(1, 1, 1, false, 0);
    // The texture past the limit is accepted only when limits are ignored.
    EXPECT_EQ(extra->reserveEstimate(), ignore);
    EXPECT_EQ(device.account(ResourceKind::Texture).count, ignore ? 4097u : 4096u);
    // When its reservation was refused, this release must take nothing off the account. Otherwise
    // the count would not come out at exactly 0 below.
    extra->release();
    for (DeviceTexture* t : textures) t->release();
    EXPECT_EQ(device.account(ResourceKind::Texture).count, 0u);
    EXPECT_EQ(device.account(ResourceKind::Texture).memory, 0u);
  }
}

TEST(Device3DAccounting, IgnoredLimitsStillStopAtTheHostMemoryCeiling) {
  // Version 77 starts with limits ignored; untrusted content must still not take the host's memory.
  StateDevice device(4, 77);
  EXPECT_TRUE(device.ignoreResourceLimits());
  device.setHostMemoryCeiling(64u << 20);
  // 1048576 vertices of 16 words with 4 bytes each reach the ceiling exactly, which is still
  // allowed.
  DeviceVertexBuffer* big = device.createVertexBuffer(1u << 20, 16, false, 0);  // 64 MiB
  EXPECT_TRUE(big->reserveEstimate());
  // Four bytes more go over the ceiling, and the refused buffer is not counted.
  DeviceVertexBuffer* more = device.createVertexBuffer(1, 1, false, 0);
  EXPECT_FALSE(more->reserveEstimate());
  EXPECT_EQ(device.account(ResourceKind::VertexBuffer).count, 1u);
  big->release();
  // The same buffer can try again once memory has been given back.
  EXPECT_TRUE(more->reserveEstimate());
  more->release();
  // Far beyond every limit, even with limits ignored: refused, counters unchanged.
  EXPECT_FALSE(device.reserveResource(ResourceKind::Texture, ~uint64_t(0) - 10, false));
  EXPECT_EQ(device.totalGPUMemory(), 0u);
}

TEST(Device3DAccounting, MemoryLimitRefusesWithoutChangingCounters) {
  StateDevice device(4);
  // Exactly the limit for programs, 16 MiB, still fits, and a single byte more does not.
  EXPECT_TRUE(device.reserveResource(ResourceKind::Program, 16u << 20, false));
  EXPECT_FALSE(device.reserveResource(ResourceKind::Program, 1, false));
  EXPECT_EQ(device.account(ResourceKind::Program).count, 1u);
  EXPECT_EQ(device.account(ResourceKind::Program).memory, 16u << 20);
}

TEST(Device3DAccounting, CompressedCountersReturnToWhereTheyWere) {
  StateDevice device(4);
  for (int format : {6, 8, 12, 13}) {
    DeviceTexture* t = device.createTexture(8, 8, format, false, 0);
    ASSERT_TRUE(t->reserveEstimate());
    EXPECT_EQ(device.compressedAccount(ResourceKind::Texture).count, 1u) << format;
    // This falls between reserving and releasing on purpose: the release must take the amount off
    // the same account that the reservation added it to, or the counters would drift.
    t->setHardwareEncoding(0);  // the format may change afterwards
    t->release();
    EXPECT_EQ(device.compressedAccount(ResourceKind::Texture).count, 0u) << format;
    EXPECT_EQ(device.compressedAccount(ResourceKind::Texture).memory, 0u) << format;
  }
}

TEST(Device3DAccounting, ResourceIdsRunFromOneAndWrapToOne) {
  StateDevice device(4);
  DeviceTexture* t = device.createTexture(1, 1, 1, false, 0);
  EXPECT_EQ(t->id(), 1u);
  // Asking for the next id uses it up, so the upload below gets 3 and not 2.
  EXPECT_EQ(device.nextResourceId(), 2u);
  const uint8_t pixel[4] = {};
  ASSERT_TRUE(t->upload(0, 0, pixel, 4, 1, 1, 1, false));
  EXPECT_EQ(t->id(), 3u);  // every upload takes a fresh id
  device.seedResourceIds(0xFFFFFFFEu);
  EXPECT_EQ(device.nextResourceId(), 0xFFFFFFFEu);
  // 0xFFFFFFFF and 0 are not handed out; after 0xFFFFFFFE the numbers start again at 1.
  EXPECT_EQ(device.nextResourceId(), 1u);
  t->release();
}

TEST(Device3DAccounting, UploadRangesAndIndexScan) {
  StateDevice device(4);
  DeviceVertexBuffer* vb = device.createVertexBuffer(10, 1, false, 0);
  const std::vector<uint8_t> data(40, 0);
  EXPECT_TRUE(vb->uploadBytes(data.data(), 0, 4));
  // Vertices 0 to 3 and 6 to 9 are now filled, and the gap at 4 and 5 keeps the buffer incomplete.
  EXPECT_TRUE(vb->uploadBytes(data.data(), 6, 4));
  EXPECT_FALSE(vb->complete());
  // 8 + 3 = 11 is more than the ten vertices. A refused upload must not mark anything as filled,
  // which the check after the next call confirms.
  EXPECT_FALSE(vb->uploadBytes(data.data(), 8, 3));  // beyond the end
  EXPECT_FALSE(vb->uploadBytes(data.data(), 0, -1)); // a negative count is refused
  EXPECT_FALSE(vb->complete());
  EXPECT_TRUE(vb->uploadBytes(data.data(), 4, 2));
  EXPECT_TRUE(vb->complete());
  vb->release();

  DeviceIndexBuffer* ib = device.createIndexBuffer(6, false);
  // Indices are cut to 16 bits, so 0x10005 counts as 5 and the range becomes 2 to 9.
  const uint32_t wide[3] = {0x10005, 2, 9};
  EXPECT_TRUE(ib->uploadIndices(wide, 0, 3));
  EXPECT_EQ(ib->smallestIndex(), 2);
  EXPECT_EQ(ib->largestIndex(), 9);
  EXPECT_FALSE(ib->complete());
  const uint16_t narrow[7] = {1, 1, 1, 1, 1, 1, 1};
  EXPECT_FALSE(ib->uploadIndices(narrow, 0, 7));
  // Without the reset the range would stay at 1 to 9, since a partial upload can only widen it.
  EXPECT_TRUE(ib->uploadIndices(narrow, 0, 6));  // the whole buffer resets the range
  EXPECT_EQ(ib->smallestIndex(), 1);
  EXPECT_EQ(ib->largestIndex(), 1);
  EXPECT_TRUE(ib->complete());
  ib->release();
}

TEST(Device3DAccounting, CubeNeedsAllSixFaces) {
  StateDevice device(4);
  DeviceCubeTexture* cube = device.createCubeTexture(4, 1, false, 0);
  const std::vector<uint8_t> pixels(16 * 4, 0);
  for (int face = 0; face < 6; ++face) {
    for (int level = 0; level < 3; ++level) ASSERT_TRUE(cube->upload(face, level, pixels.data(), 16, 1, 4, 4, false));
    // Three complete levels on five faces are not enough; the answer turns only with the last
    // face.
    EXPECT_EQ(cube->completeFor(false), face == 5) << face;
  }
  cube->release();
}

TEST(Device3DAccounting, DisposedDeviceOrphansItsResources) {
  auto device = std::make_unique<StateDevice>(4);
  DeviceTexture* t = device->createTexture(4, 4, 1, false, 0);
  ASSERT_TRUE(t->reserveEstimate());
  EXPECT_EQ(device->liveResources(), 1u);
  // The texture outlives its device here. It has to lose its pointer to the device, or the release
  // below would reach into freed memory.
  device.reset();
  EXPECT_FALSE(t->valid());
  EXPECT_EQ(t->device(), nullptr);
  t->release();
}

// --- State, back buffer and draws

struct DrawWorld {
  explicit DrawWorld(int profile = 4) : device(profile) {}
  // An ASSERT in a helper leaves only the helper, so after a failed upload the test goes on with
  // the program set before.
  void program(const char* vertex, const char* fragment) {
    const std::vector<uint8_t> v = assembleZekl(vertex), f = assembleZekl(fragment);
    DeviceProgram* p = device.createProgram();
    ASSERT_TRUE(p->upload(v.data(), v.size(), f.data(), f.size(), &errors)) << errors.lastNumber();
    device.setProgram(p);
    // Drops the creator's reference; the device holds its own, as the later draws show.
    p->release();
  }
  // Prepares all that a draw needs except the clear, which each test makes itself because the
  // rules about cleared buffers are part of what is tested.
  void standard() {
    ASSERT_TRUE(device.configureBackBuffer(64, 64, 0, false, nullptr));
    // The vertex program reads stream 0 and the fragment program only a constant, so any other
    // stream or texture that is set counts as unused.
    program("vertex\n mov o0, a0", "fragment\n mov o0, c0");
    // Three vertices of four words, hence the twelve values.
    vertices = device.createVertexBuffer(3, 4, false, 0);
    const std::vector<double> values(12, 0.5);
    ASSERT_TRUE(vertices->uploadVector(values.data(), 0, 3));
    device.setVertexBufferAt(0, vertices, 0, 64, &errors);
    // Two whole triangles and one index left over, for the tests that draw all triangles or too
    // many.
    indices = device.createIndexBuffer(7, false);
    const uint16_t idx[7] = {0, 1, 2, 0, 1, 2, 0};
    ASSERT_TRUE(indices->uploadIndices(idx, 0, 7));
  }
  // The body runs before the members are destroyed, so the buffers are released while the device
  // still exists.
  ~DrawWorld() {
    if (vertices) vertices->release();
    if (indices) indices->release();
  }
  StateDevErrors errors;
  StateDevice device;
  DeviceVertexBuffer* vertices = nullptr;
  DeviceIndexBuffer* indices = nullptr;
};

TEST(Device3DState, BackBufferSizesAndRepeatedConfiguration) {
  StateDevice device(4);
  // 31 lies just below the smallest side accepted, and 32 is taken by the next call.
  EXPECT_FALSE(device.configureBackBuffer(31, 64, 0, false, nullptr));
  EXPECT_TRUE(device.configureBackBuffer(32, 64, 0, false, nullptr));
  EXPECT_FALSE(device.configureBackBuffer(64, 64, 9, false, nullptr));
  EXPECT_FALSE(device.configureBackBuffer(4096, 64, 0, false, nullptr));
  device.setMaxBackBufferSize(10, 4000);
  // Both requests are clamped to the permitted range: 10 is raised to 32 and 4000 lowered to 2048.
  EXPECT_EQ(device.maxBackBufferWidth(), 32);
  EXPECT_EQ(device.maxBackBufferHeight(), 2048);
  ASSERT_TRUE(device.configureBackBuffer(32, 32, 0, false, nullptr));
  ASSERT_TRUE(device.clear(0, 0, 0, 1, 1, 0, 7, nullptr));
  // The same configuration keeps the back buffer and its cleared state.
  ASSERT_TRUE(device.configureBackBuffer(32, 32, 0, false, nullptr));
  // Passes because the second configuration changed nothing. A back buffer made anew would have
  // lost its clear, and present(true) would refuse it.
  EXPECT_TRUE(device.present(true, nullptr));
}

TEST(Device3DState, ClearedBuffersEveryFrame) {
  DrawWorld w;
  w.standard();
  // Everything else is in place, so the missing clear is the only reason for the refusal.
  EXPECT_FALSE(w.device.drawTriangles(w.indices, 0, 1, 1, &w.errors));
  EXPECT_EQ(w.errors.lastNumber(), 3692);
  ASSERT_TRUE(w.device.clear(0, 0, 0, 1, 1, 0, 7, &w.errors));
  EXPECT_TRUE(w.device.drawTriangles(w.indices, 0, 1, 1, &w.errors));
  // Presenting ends the frame, and the next draw needs a new clear.
  ASSERT_TRUE(w.device.present(true, &w.errors));
  EXPECT_FALSE(w.device.drawTriangles(w.indices, 0, 1, 1, &w.errors));
  EXPECT_EQ(w.errors.lastNumber(), 3692);
  // A back buffer with depth and stencil needs all three cleared.
  ASSERT_TRUE(w.device.configureBackBuffer(64, 64, 0, true, nullptr));
  // Mask 1 clears only part of what mask 7 does, so a back buffer with depth and stencil isn't
  // ready for drawing.
  ASSERT_TRUE(w.device.clear(0, 0, 0, 1, 1, 0, 1, &w.errors));
  EXPECT_FALSE(w.device.drawTriangles(w.indices, 0, 1, 1, &w.errors));
  EXPECT_EQ(w.errors.lastNumber(), 3692);
  // Presenting a frame without a colour clear is refused when asked.
  StateDevice fresh(4);
  ASSERT_TRUE(fresh.configureBackBuffer(64, 64, 0, false, nullptr));
  StateDevErrors errors;
  EXPECT_FALSE(fresh.present(true, &errors));
  EXPECT_EQ(errors.lastNumber(), 3692);
}

TEST(Device3DState, AllTrianglesAndTheDrawLimit) {
  DrawWorld w;
  w.standard();
  ASSERT_TRUE(w.device.clear(0, 0, 0, 1, 1, 0, 7, &w.errors));
  ASSERT_TRUE(w.device.drawTriangles(w.indices, 0, -1, 1, &w.errors));
  // -1 draws as many whole triangles as the indices allow: 7 / 3 = 2, and the seventh index is
  // left out.
  EXPECT_EQ(w.device.state().triangles, 2);
  // Starts at 1 because the draw above already counts. After the loop kDrawLimit draws are used,
  // and the next one fails.
  for (uint32_t i = 1; i < Device3D::kDrawLimit; ++i) ASSERT_TRUE(w.device.drawTriangles(w.indices, 0, 1, 1, nullptr));
  EXPECT_FALSE(w.device.drawTriangles(w.indices, 0, 1, 1, &w.errors));
  EXPECT_EQ(w.errors.lastNumber(), 3690);
  // The present starts the count again, but the new frame needs its own clear before it can draw.
  ASSERT_TRUE(w.device.present(false, nullptr));
  ASSERT_TRUE(w.device.clear(0, 0, 0, 1, 1, 0, 7, &w.errors));
  EXPECT_TRUE(w.device.drawTriangles(w.indices, 0, 1, 1, &w.errors));
}

// A row names one change to a world that could otherwise draw, and the error that this change must
// raise.
struct DrawErrorRow {
  const char* name;
  int error;
  // Whether the sink is told to raise a range error.
  bool range;
  void (*arrange)(DrawWorld&);
};

// Each row spoils one thing. Three triangles ask for nine indices where the buffer has seven. The
// stream that is accepted at offset 0 runs past its vertex at offset 1. The scissor starts at 100
// on a back buffer of 64, and the texture sits in slot 2 although the program samples nothing.
const DrawErrorRow kDrawErrors[] = {
    {"no program", 3600, false, [](DrawWorld& w) { w.device.setProgram(nullptr); }},
    {"too few indices", 3603, true, [](DrawWorld&) {}},
    {"stream set but unused", 3607, false,
     [](DrawWorld& w) { w.device.setVertexBufferAt(3, w.vertices, 0, 64, nullptr); }},
    {"stream read but unset", 3611, false, [](DrawWorld& w) { w.device.setVertexBufferAt(0, nullptr, 0, 0, nullptr); }},
    {"offset beyond the vertex", 3610, true, [](DrawWorld& w) { w.device.setVertexBufferAt(0, w.vertices, 1, 64, nullptr); }},
    {"scissor outside", 3706, false, [](DrawWorld& w) { w.device.setScissorRectangle(100, 100, 10, 10); }},
    {"texture not sampled", 3697, false,
     [](DrawWorld& w) {
       // The device keeps the texture alive after the release below, so it is still set when the
       // draw is checked.
       DeviceTexture* t = w.device.createTexture(4, 4, 1, false, 0);
       w.device.setTextureAt(2, t, nullptr);
       t->release();
     }},
};

class Device3DDrawErrors : public ::testing::TestWithParam<DrawErrorRow> {};

TEST_P(Device3DDrawErrors, RaisesItsError) {
  const DrawErrorRow& row = GetParam();
  DrawWorld w;
  w.standard();
  // Cleared before the change, so that 3692 for a missing clear cannot hide the row's own error.
  ASSERT_TRUE(w.device.clear(0, 0, 0, 1, 1, 0, 7, &w.errors));
  row.arrange(w);
  const int32_t triangles = row.error == 3603 ? 3 : 1;
  EXPECT_FALSE(w.device.drawTriangles(w.indices, 0, triangles, 1, &w.errors));
  EXPECT_EQ(w.errors.lastNumber(), row.error);
  // The element of a vector of bool is a proxy object; the cast gives the comparison a plain bool.
  EXPECT_EQ(bool(w.errors.ranges.back()), row.range);
  EXPECT_FALSE(w.device.drawTriangles(w.indices, 0, triangles, 1, nullptr));  // without a sink: only false
}

INSTANTIATE_TEST_SUITE_P(Rows, Device3DDrawErrors, ::testing::ValuesIn(kDrawErrors),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "no
                           // program" becomes "no_program".
                           std::string n = info.param.name;
                           // isalnum is undefined for negative values, which a plain char can
                           // have, hence the cast.
                           for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

TEST(Device3DState, SamplerStateFollowsTheProgramUnlessItDefers) {
  DrawWorld w;
  ASSERT_TRUE(w.device.configureBackBuffer(64, 64, 0, false, nullptr));
  // Sampler 0 defers to setSamplerStateAt (special flag 0x4); sampler 1 keeps its declaration.
  w.device.setSamplerStateAt(0, 1, 1, 2, nullptr);
  // Both samplers are set before the program arrives. Its upload has to leave sampler 0 as set
  // here and replace these values on sampler 1.
  w.device.setSamplerStateAt(1, 1, 1, 2, nullptr);
  w.program("vertex\n mov o0, a0\n mov v0, a0",
            "fragment\n tex t0, v0, s0<2d,nearest,mipnone,clamp,flags=4>\n"
            " tex t1, v0, s1<2d,nearest,mipnone,clamp>\n add o0, t0, t1");
  const uint64_t s0 = w.device.state().samplers[0], s1 = w.device.state().samplers[1];
  EXPECT_EQ((s0 >> 52) & 0xF, 1u);
  // The 2 passed as the last argument lands in the four bits from 56, and the two 1s in the fields
  // beside it.
  EXPECT_EQ((s0 >> 56) & 0xF, 2u);
  EXPECT_EQ((s0 >> 60) & 0xF, 1u);
  // Nothing of the 1, 1, 2 set above is left; these fields come from the program's declaration.
  EXPECT_EQ(s1 >> 52, 0u);
  EXPECT_EQ((s1 >> 32) & 0xFF, 5u);
}

TEST(Device3DState, SeveralRenderTargetsNeedAStandardProfile) {
  for (int version : {29, 30}) {
    DrawWorld w(2);
    // The version only changes the number of the error: 3724 up to 29 and 3779 from 30 on.
    w.device.swfVersion = version;
    w.standard();
    DeviceTexture* a = w.device.createTexture(64, 64, 1, true, 0);
    DeviceTexture* b = w.device.createTexture(64, 64, 1, true, 0);
    ASSERT_TRUE(w.device.setRenderToTexture(0, a, false, 0, 0));
    // Setting a second target is accepted under this profile as well; the refusal comes with the
    // clear.
    ASSERT_TRUE(w.device.setRenderToTexture(1, b, false, 0, 0));
    EXPECT_FALSE(w.device.clear(0, 0, 0, 1, 1, 0, 7, &w.errors));
    EXPECT_EQ(w.errors.lastNumber(), version > 29 ? 3779 : 3724);
    a->release();
    b->release();
  }
}

// A streaming texture may lack its largest levels while mipmapped sampling reads the rest, cannot be drawn into,
// and sampled without mips needs its base level.
TEST(Device3DState, StreamingTexturesSampleFromTheirStreamingLevel) {
  struct Row {
    const char* mip;
    int streaming;
    int lowestUploaded;  // levels from this one down to 1x1 are uploaded
    int error;           // 0: the draw passes
  };
  // The texture has levels 0 to 3. With streaming level 2, mipmapped sampling needs levels 2 and
  // 3, so starting at 3 leaves a gap and raises 3700. Without mips level 0 is read: if it is
  // missing the error is 3713 on a streaming texture and 3700 on an ordinary one.
  const Row rows[] = {
      {"miplinear", 2, 2, 0},     {"miplinear", 2, 3, 3700}, {"miplinear", 0, 1, 3700},
      {"mipnone", 2, 2, 3713},    {"mipnone", 0, 1, 3700},   {"mipnone", 2, 0, 0},
      {"mipnearest", 1, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mip) + " streaming " + std::to_string(row.streaming) + " from " +
                 std::to_string(row.lowestUploaded));
    DrawWorld w;
    w.standard();
    const std::string fragment = std::string("fragment\n tex o0, v0, s0<2d,linear,") + row.mip + ",repeat>";
    // Takes the place of the standard program, so that stream 0 also feeds the texture coordinate
    // and slot 0 is sampled.
    w.program("vertex\n mov o0, a0\n mov v0, a0", fragment.c_str());
    DeviceTexture* t = w.device.createTexture(8, 8, 1, false, row.streaming);  // levels 8, 4, 2, 1
    const std::vector<uint8_t> pixels(8 * 8 * 4, 0x80);
    for (int level = row.lowestUploaded; level < 4; ++level)
      ASSERT_TRUE(t->upload(0, level, pixels.data(), int32_t(t->levelWidth(level) * 4), 1, t->levelWidth(level),
                            t->levelHeight(level), false));
    w.device.setTextureAt(0, t, nullptr);
    ASSERT_TRUE(w.device.clear(0, 0, 0, 1, 1, 0, 7, &w.errors));
    EXPECT_EQ(w.device.drawTriangles(w.indices, 0, 1, 1, &w.errors), row.error == 0);
    // Every row has a world of its own, so 0 really means that this draw raised nothing.
    EXPECT_EQ(w.errors.lastNumber(), row.error);
    t->release();
  }
  // Drawing into one is refused.
  DrawWorld w;
  w.standard();
  // The last argument makes it a streaming texture. Setting it as a target and clearing it both
  // pass, and only the draw is refused.
  DeviceTexture* target = w.device.createTexture(64, 64, 1, false, 1);
  ASSERT_TRUE(w.device.setRenderToTexture(0, target, false, 0, 0));
  ASSERT_TRUE(w.device.clear(0, 0, 0, 1, 1, 0, 7, &w.errors));
  EXPECT_FALSE(w.device.drawTriangles(w.indices, 0, 1, 1, &w.errors));
  EXPECT_EQ(w.errors.lastNumber(), 3712);
  target->release();
}

// Threaded submission: records execute on the worker in the order they were queued, each with the state it was
// queued with; the ring holds what its records use until the present lets go of them.
TEST(Device3DState, QueuedRecordsExecuteInOrderAndHoldWhatTheyUse) {
  StateDevice device(4);
  ASSERT_TRUE(device.enableThreadedSubmission());
  ASSERT_TRUE(device.configureBackBuffer(64, 64, 0, true, nullptr));
  // More records than the ring has slots: the player's thread waits for freed ones.
  for (int k = 0; k < 200; ++k) ASSERT_TRUE(device.clear(float(k), 0, 0, 1, 1, 0, 7, nullptr));
  DeviceTexture* target = device.createTexture(64, 64, 1, true, 0);
  ASSERT_TRUE(device.setRenderToTexture(0, target, true, 0, 0));
  // The red of -1 marks the one clear that goes into the texture, apart from the 0 to 199 before
  // it.
  ASSERT_TRUE(device.clear(-1, 0, 0, 1, 1, 0, 7, nullptr));
  ASSERT_TRUE(device.setRenderToTexture(0, nullptr, false, 0, 0));
  // The script's reference goes; the queued clear still holds the texture.
  target->release();
  // Waits until the worker has executed what is queued; the vectors may be read from here on.
  device.finishPendingCommands();
  // 200 clears and the one into the texture. Changing the render target makes no record of its
  // own.
  ASSERT_EQ(device.reds.size(), 201u);
  for (int k = 0; k < 200; ++k) ASSERT_EQ(device.reds[size_t(k)], float(k)) << k;
  EXPECT_EQ(device.reds.back(), -1.0f);
  for (bool worker : device.onWorker) ASSERT_TRUE(worker);
  // The record has been executed, but the ring still holds the texture until the present.
  EXPECT_EQ(device.liveResources(), 1u);
  EXPECT_TRUE(device.present(false, nullptr));
  EXPECT_EQ(device.liveResources(), 0u);
  // A device stops its worker before its own part goes.
  device.stopThreadedSubmission();
  EXPECT_FALSE(device.threadedSubmission());
  ASSERT_TRUE(device.clear(7, 0, 0, 1, 1, 0, 7, nullptr));
  // With the worker stopped, clear() executes on the calling thread before it returns, so the
  // result can be read without waiting.
  EXPECT_FALSE(device.onWorker.back());
}

// Queued records carry the state only when it changed and the registers set since the last record: each still
// executes with the state and registers it was queued with, across a full ring, a state that stays the same for
// longer than the ring, a present that lets go of the ring, and a texture released while queued records use it.
TEST(Device3DState, QueuedRecordsExecuteWithTheStateTheyWereQueuedWith) {
  // The same sequence runs without a worker too, so a difference between the two modes points to
  // the queue and not to the state itself.
  for (bool threaded : {false, true}) {
    StateDevice device(4);
    if (threaded) {
      ASSERT_TRUE(device.enableThreadedSubmission());
    }
    ASSERT_TRUE(device.configureBackBuffer(64, 64, 0, true, nullptr));
    DeviceTexture* texture = device.createTexture(8, 8, 1, false, 0);
    std::vector<StateDevice::Seen> expected;
    // A copy kept by hand of the fields that execute() samples. It starts with the values a new
    // device has, including 1 for the blend source.
    StateDevice::Seen now{1, 0, 0, 0, nullptr};
    for (int k = 0; k < 400; ++k) {
      // The assignment inside the call changes the device and the copy together: k = 3 sets 3, k =
      // 10 sets 0 and k = 17 sets 7.
      if (k % 7 == 3) device.setBlendFactors(now.blend = uint8_t(k % 10), 0);
      if (k % 5 == 1) {
        const float v[4] = {float(k), 0, 0, 0};
        ASSERT_TRUE(device.setProgramConstants(0, 3, 1, v, nullptr));
        now.vertex3 = float(k);
      }
      if (k % 13 == 2) {
        // Two registers starting at 198, so element 6 is component 2 of register 199, the one that
        // execute() samples.
        const float f[8] = {0, 0, 0, 0, 0, 0, float(-k), 0};
        ASSERT_TRUE(device.setProgramConstants(1, 198, 2, f, nullptr));
        now.fragment199 = float(-k);
      }
      // Long stretches (beyond the ring's 64 records) of one state.
      if (k == 150 || k == 300) device.setScissorRectangle(now.scissorX = k, 0, 8, 8);
      // The ten records from 20 to 29 name the texture, and those before and after have an empty
      // slot.
      if (k == 20) {
        ASSERT_TRUE(device.setTextureAt(2, texture, nullptr));
        now.texture2 = texture;
      }
      if (k == 30) {
        ASSERT_TRUE(device.setTextureAt(2, nullptr, nullptr));
        now.texture2 = nullptr;
        // The script lets go of it while queued records still name it.
        texture->release();
      }
      // The present lets go of the ring, which may hold the record that last carried the state.
      // Record 250 still has to show the scissor set at 150.
      if (k == 250) {
        device.finishPendingCommands();
        ASSERT_TRUE(device.present(false, nullptr));
      }
      ASSERT_TRUE(device.clear(float(k), 0, 0, 1, 1, 0, 7, nullptr));
      // Stored once for each clear, so index k here matches the k-th executed record.
      expected.push_back(now);
    }
    device.finishPendingCommands();
    ASSERT_EQ(device.seen.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(device.reds[k], float(k)) << k;
      // Seen has no printed form, so the comparison is a plain condition and the message names the
      // mode and the record.
      ASSERT_TRUE(device.seen[k] == expected[k]) << (threaded ? "threaded, record " : "record ") << k;
    }
    EXPECT_TRUE(device.present(false, nullptr));
    EXPECT_EQ(device.liveResources(), 0u);
  }
}

TEST(Device3DState, StencilActionsForNoFaceChangeNothing) {
  StateDevice device(4);
  // No face is selected, so the call fails and the 3 for the comparison must reach neither side.
  EXPECT_FALSE(device.setStencilActions(0, 3, 7, 7, 7));
  EXPECT_EQ(device.state().stencil[0].compare, 0);
  EXPECT_EQ(device.state().stencil[1].compare, 0);
  EXPECT_TRUE(device.setStencilActions(1, 3, 7, 0, 0));
  // Bit 1 of the first argument belongs to entry 1, and entry 0 stays as it was.
  EXPECT_EQ(device.state().stencil[1].compare, 3);
  EXPECT_EQ(device.state().stencil[0].compare, 0);
  device.setStencilReferenceValue(0xFF, 0x0F, 0xFF);
  // The reference is cut with the second argument: 0xFF & 0x0F = 0x0F. Using the third would leave
  // 0xFF.
  EXPECT_EQ(device.state().stencilReference, 0x0F);
}

TEST(Device3DState, IndexErrorsAreRangeErrors) {
  StateDevice device(4);
  StateDevErrors errors;
  // Sixteen is refused as a texture slot, and -1 as a stream in the next call.
  EXPECT_FALSE(device.setTextureAt(16, nullptr, &errors));
  EXPECT_FALSE(device.setVertexBufferAt(-1, nullptr, 0, 0, &errors));
  const float values[8] = {};
  // The registers 199 and 200 are asked for, but the last fragment register is 199. The vertex
  // call after it, with 248 and 249, fits.
  EXPECT_FALSE(device.setProgramConstants(1, 199, 2, values, &errors));
  EXPECT_TRUE(device.setProgramConstants(0, 248, 2, values, &errors));
  // Three refusals give three numbers; the call that was accepted adds none.
  EXPECT_EQ(errors.numbers, (std::vector<int>{2006, 2006, 2006}));
}

TEST(Device3DState, EmptyDeviceAcceptsAndDrawsNothing) {
  EmptyDevice3D device;
  EXPECT_EQ(device.driverInfo(), "Empty");
  EXPECT_EQ(device.profile(), -1);
  DeviceProgram* p = device.createProgram();
  const uint8_t junk[3] = {1, 2, 3};
  // The empty device takes bytes that are no program at all, since it will never run them.
  EXPECT_TRUE(p->upload(junk, 3, junk, 3, nullptr));
  p->release();
  EXPECT_EQ(device.createRectangleTexture(4, 4, 1, false), nullptr);
  ASSERT_TRUE(device.configureBackBuffer(32, 32, 0, false, nullptr));
  ASSERT_TRUE(device.clear(0, 0, 0, 1, 1, 0, 1, nullptr));
  // A fill value that shows whether the readback writes: on the empty device it has to survive.
  std::vector<uint32_t> pixels(32 * 32, 0x12345678);
  EXPECT_TRUE(device.drawToBitmapData(pixels.data(), 32, 32, 128, nullptr));
  EXPECT_EQ(pixels[100], 0x12345678u);
  EmptyDevice3D invalid(EmptyDevice3D::Flavour::Invalid);
  EXPECT_EQ(invalid.driverInfo(), "Invalid");
  ASSERT_TRUE(invalid.configureBackBuffer(32, 32, 0, false, nullptr));
  ASSERT_TRUE(invalid.clear(0, 0, 0, 1, 1, 0, 1, nullptr));
  EXPECT_TRUE(invalid.drawToBitmapData(pixels.data(), 32, 32, 128, nullptr));
  // The mask leaves out bits 8 to 15, the green of an ARGB pixel. The other channels must be
  // opaque black, so the invalid flavour does write the pixels.
  EXPECT_EQ(pixels[0] & 0xFFFF00FFu, 0xFF000000u);
  EXPECT_EQ(pixels[0], pixels[31]);
}

}  // namespace
}  // namespace qz::gpu3d
