/*
 * Packs ZTF containers with a Python script, feeds them to CompressedTextureUpload and compares
 * what reaches the sink with the blocks the script wrote. PythonContainers runs the script once
 * and keeps its output by key; uploadNow wraps a file and the facts of a texture in an upload and
 * loads it at once; RecordingSink keeps the calls so that tests can check them afterwards. The
 * header cases use literal bytes and need no interpreter, while the tests that read
 * PythonContainers are skipped when it holds nothing. The tables of cases drive parameterised
 * tests for header checks, choice of encoding and refusals.
 */
#include "gpu3d/CompressedTextureUpload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qz::gpu3d {
namespace {

using Bytes = std::vector<uint8_t>;

// ZTF containers packed by Python with struct, apart from our decoder and its
// fixtures: every file, and every level's blocks of every family as they are
// stored, under "name/family/face/level".
const char* const kContainerScript = R"PY(
import struct, random
rng = random.Random(61)
out = {}
def rnd(n): return bytes(rng.getrandbits(8) for _ in range(n))
def rb(s): return max(s // 4, 1)
def pv(s): return max(s, 8) // 4
def container(code, lw, lh, streams, levels, version=2, extended=True):
    width = 3 if version == 0 else 4
    body = struct.pack('>BBBB', code, lw, lh, levels)
    for s in streams: body += len(s).to_bytes(width, 'big') + s
    if extended: return b'ZTF\0\0\0' + struct.pack('>BBI', 255, version, len(body)) + body
    return b'ZTF' + len(body).to_bytes(3, 'big') + body
def blockfile(name, code, lw, lh, levels, version=2, faces=1):
    alpha = (code & 0x7F) == 5
    streams = []
    for face in range(faces):
        for l in range(levels):
            w, h = max((1 << lw) >> l, 1), max((1 << lh) >> l, 1)
            n = rb(w) * rb(h) * (16 if alpha else 8)
            fams = [('dxt', n), ('pvrtc', pv(w) * pv(h) * 8), ('etc1', n)]
            if version >= 3: fams.append(('etc2', n))
            for fam, size in fams:
                b = rnd(size)
                out['%s/%s/%d/%d' % (name, fam, face, l)] = b
                streams.append(b)
    out[name] = container(code, lw, lh, streams, levels, version)
blockfile('rgb8x8', 3, 3, 3, 4, version=3)
blockfile('rgb8x8v2', 3, 3, 3, 4, version=2)
blockfile('rgb16x4', 3, 4, 2, 5, version=3)
blockfile('alpha8x8', 5, 3, 3, 4, version=3)
blockfile('cube4', 3 | 0x80, 2, 2, 3, version=3, faces=6)
blockfile('cube8x4', 3 | 0x80, 3, 2, 1, version=3, faces=6)
p565 = [rnd(8 * 4 * 2), rnd(4 * 2 * 2), rnd(2 * 1 * 2), rnd(1 * 1 * 2)]
for l, b in enumerate(p565): out['p565/pixels/0/%d' % l] = b
out['p565'] = container(9, 3, 2, p565, 4, version=0, extended=False)
# Level 1 of the DXT stream empty: DXT is not there in full.
streams = []
for l in range(2):
    w = 8 >> l
    n = rb(w) * rb(w) * 8
    d = b'' if l == 1 else rnd(n)
    e = rnd(n)
    out['holey/etc1/0/%d' % l] = e
    streams += [d, rnd(pv(w) * pv(w) * 8), e]
out['holey'] = container(3, 3, 3, streams, 2, version=2)
for k in sorted(out): print(k, out[k].hex())
)PY";

// Holds the script's output for the whole process, as bytes under the keys the script printed.
class PythonContainers {
 public:
  // The local static runs the script at the first call, and later calls share the result. The
  // script seeds its generator with 61, so a failing comparison can be repeated with the same
  // bytes.
  static const PythonContainers& get() {
    static PythonContainers instance;
    return instance;
  }
  // An empty map stands for any failure in the constructor: the file could not be written, the
  // pipe not opened, or the script ended with an error.
  bool ok() const { return !bytes_.empty(); }
  // An unknown key gives a shared empty vector and inserts nothing, so references handed out
  // earlier stay valid and a misspelt key shows up as empty data.
  const Bytes& operator[](const std::string& key) const {
    static const Bytes empty;
    auto it = bytes_.find(key);
    return it == bytes_.end() ? empty : it->second;
  }

 private:
  PythonContainers() {
    const std::string path = ::testing::TempDir() + "ztf_containers.py";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    std::fputs(kContainerScript, f);
    std::fclose(f);
    FILE* pipe = popen(("/usr/bin/python3 " + path + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return;
    std::string text;
    // A line longer than the buffer arrives in pieces. They are joined first and split at newlines
    // only after the pipe has ended.
    char buf[8192];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) text += buf;
    // The exit status decides before any line is parsed. Without an interpreter the shell ends
    // with a status other than zero, so the map stays empty and ok() turns false.
    if (pclose(pipe) != 0) return;
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t space = text.find(' ', pos), end = text.find('\n', pos);
      // Each line is a key, a space, hex digits and a newline. A line that lacks one of the
      // separators ends the parse.
      if (space == std::string::npos || end == std::string::npos) break;
      Bytes b;
      // Two digits make a byte. For "k 0aff" the space is at 1 and the newline at 6, so i takes 2
      // and 4 and gives 0x0A and 0xFF.
      for (size_t i = space + 1; i + 1 < end; i += 2) b.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
      bytes_[text.substr(pos, space - pos)] = b;
      pos = end + 1;
    }
  }
  std::map<std::string, Bytes> bytes_;
};

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// before the first use of a container; inside a helper it would leave the test running.
#define NEED_PYTHON()                                            \
  if (!PythonContainers::get().ok()) GTEST_SKIP() << "/usr/bin/python3 missing"

struct LevelCall {
  int32_t level, face;
  Bytes data;
  uint32_t stride;
  int32_t base;
  uint32_t width, height;
};

// The device texture's side of an upload, as calls in order.
class RecordingSink : public CompressedTextureSink {
 public:
  // Kept apart from events, so the order string tells only of the begin, level and end calls.
  void chooseEncoding(uint32_t e) override { chosen.push_back(e); }
  void beginUpload() override { events += "b"; }
  void uploadLevel(int32_t level, int32_t face, const uint8_t* data, size_t bytes, uint32_t stride, int32_t base,
                   uint32_t w, uint32_t h) override {
    events += "l";
    // The bytes are copied because the tests look at them after the upload has finished, often
    // after the upload object itself is gone.
    levels.push_back({level, face, Bytes(data, data + bytes), stride, base, w, h});
  }
  void endUpload() override { events += "e"; }

  std::vector<uint32_t> chosen;
  // One letter for each call: b for begin, l for a level, e for end. An upload of four levels
  // reads "blllle".
  std::string events;
  std::vector<LevelCall> levels;
};

CompressedTextureFacts facts(int32_t format, uint32_t w, uint32_t h, uint32_t mask,
                             TextureShape shape = TextureShape::Plain) {
  CompressedTextureFacts f;
  f.shape = shape;
  f.format = format;
  f.width = w;
  f.height = h;
  f.encodingMask = mask;
  // Above the API levels 30 and 46 that the header cases need for extended and version 3
  // containers, so no upload here is refused for its API level.
  f.apiVersion = 82;
  return f;
}

// A synchronous upload; `keep` receives the upload when given.
ZtfUploadState uploadNow(const Bytes& file, const CompressedTextureFacts& f, RecordingSink& sink,
                         std::unique_ptr<CompressedTextureUpload>* keep = nullptr) {
  auto up = std::make_unique<CompressedTextureUpload>(file.data(), file.size(), f);
  // With true, decoding and upload both happen inside this call, so the sink is complete when it
  // returns.
  const ZtfUploadState state = up->load(true, &sink);
  // Without keep the upload is destroyed on return; a test that asks for chosenEncoding() has to
  // take it over here.
  if (keep) *keep = std::move(up);
  return state;
}

// ---- Container header at an offset -------------------------------------------------------------

struct HeaderCase {
  const char* name;
  Bytes bytes;
  uint32_t offset;
  int32_t api;
  int32_t error;
  ZtfErrorClass cls;
  // Compared only when error is 0. It counts from the offset, not from the start of the array: the
  // case with five bytes of junk passes 13 bytes and expects 8.
  size_t containerBytes;
};

// The filler 0xAB differs from the 'Z' of the signature, so a check that ignored the offset would
// report a bad signature.
Bytes withPrefix(size_t junk, Bytes b) {
  b.insert(b.begin(), junk, 0xAB);
  return b;
}

std::vector<HeaderCase> headerCases() {
  // Signature, then a length in three big-endian bytes, here 2, then the payload: 6 + 2 = 8 bytes.
  const Bytes shortOk = {'Z', 'T', 'F', 0, 0, 2, 9, 0};
  // 255 in byte 6 marks the extended layout: byte 7 is the version and bytes 8 to 11 the length,
  // so the size is 12 + 1 = 13. The three 9s in the place of the short length must be ignored;
  // read as a length they would give 592137.
  const Bytes ext2 = {'Z', 'T', 'F', 9, 9, 9, 255, 2, 0, 0, 0, 1, 9};
  const Bytes ext3 = {'Z', 'T', 'F', 0, 0, 0, 255, 3, 0, 0, 0, 0};
  using E = ZtfErrorClass;
  // The rows sit on both sides of each limit: 29 and 30 for the extended layout, 45 and 46 for
  // version 3. The last row has 4 + 12 + 0xFFFFFFF0, which is 0x100000000 and wraps to 0 in 32
  // bits. It expects a RangeError with 3677, where the other range errors carry 3669.
  return {
      {"ShortHeaderFits", shortOk, 0, 82, 0, E::None, 8},
      {"ShortHeaderAtAnOffset", withPrefix(5, shortOk), 5, 82, 0, E::None, 8},
      {"SixBytesAreAnEmptyShortHeader", {'Z', 'T', 'F', 0, 0, 0}, 0, 82, 0, E::None, 6},
      {"FewerThanSixBytes", {'Z', 'T', 'F', 0, 0}, 0, 82, 3669, E::RangeError, 0},
      {"OffsetPastTheEnd", shortOk, 9, 82, 3669, E::RangeError, 0},
      {"NegativeOffset", shortOk, 0x80000000u, 82, 3669, E::RangeError, 0},
      {"NotZtf", {'Z', 'T', 'G', 0, 0, 0, 0}, 0, 82, 3677, E::ArgumentError, 0},
      {"ShortPayloadLongerThanArray", {'Z', 'T', 'F', 0, 0, 3, 9, 0}, 0, 82, 3669, E::RangeError, 0},
      {"ExtendedFits", ext2, 0, 82, 0, E::None, 13},
      {"ExtendedBelowApi30", ext2, 0, 29, 3677, E::ArgumentError, 0},
      {"ExtendedAtApi30", ext2, 0, 30, 0, E::None, 13},
      {"Version3BelowApi46", ext3, 0, 45, 3677, E::ArgumentError, 0},
      {"Version3AtApi46", ext3, 0, 46, 0, E::None, 12},
      {"ExtendedCutBeforeItsLength", {'Z', 'T', 'F', 0, 0, 0, 255, 2, 0}, 0, 82, 3669, E::RangeError, 0},
      {"ExtendedPayloadLongerThanArray", {'Z', 'T', 'F', 0, 0, 0, 255, 2, 0, 0, 0, 2, 9}, 0, 82, 3669,
       E::RangeError, 0},
      {"ExtendedLengthOverflowsOffset", withPrefix(4, {'Z', 'T', 'F', 0, 0, 0, 255, 2, 0xFF, 0xFF, 0xFF, 0xF0}), 4,
       82, 3677, E::RangeError, 0},
  };
}

class ZtfContainerHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ZtfContainerHeaderTest, ChecksItsLengthAndVersion) {
  const HeaderCase& c = GetParam();
  const ZtfContainerCheck r = checkZtfContainer(c.bytes.data(), c.bytes.size(), c.offset, c.api);
  EXPECT_EQ(r.errorId, c.error);
  EXPECT_EQ(r.errorClass, c.cls);
  if (c.error == 0) {
    EXPECT_EQ(r.bytes, c.containerBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, ZtfContainerHeaderTest, ::testing::ValuesIn(headerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Choice of encoding ------------------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  const char* file;
  int32_t format;
  uint32_t w, h, mask;
  // Counts the families in the order the container stores them: 0 DXT, 1 PVRTC, 2 ETC1, 3 ETC2. 4
  // stands for pixels decompressed by the upload.
  int32_t encoding;         ///< Container encoding expected.
  // The bits run in another order than the encodings: ETC1 is encoding 2 but bit 0x02, PVRTC is
  // encoding 1 but bit 0x04. Formats with alpha use the same order four bits higher, and 0 goes
  // with decompressed pixels.
  uint32_t device;          ///< Mask bit given to the device texture.
  const char* family;       ///< Python's family whose blocks arrive; null: decompressed pixels.
  // Size of one 4 by 4 block, used for the expected stride. Rows without a family don't use it.
  uint32_t blockBytes;
  // Formats 12 and 13 arrive as 6 and 8, and decompressed pixels as 1.
  int32_t base;
};

std::vector<ChoiceCase> choiceCases() {
  // The first four rows take away the preferred bit one at a time and so pin the order ETC2, DXT,
  // ETC1, PVRTC. A family is passed over when the file lacks it, when one of its levels is empty,
  // as DXT in "holey", or, for PVRTC, when the texture is not square. If none is left, the upload
  // sends decompressed pixels.
  return {
      {"Etc2First", "rgb8x8", 6, 8, 8, 0x0F, 3, 0x08, "etc2", 8, 6},
      {"DxtWithoutEtc2", "rgb8x8", 6, 8, 8, 0x07, 0, 0x01, "dxt", 8, 6},
      {"Etc1", "rgb8x8", 6, 8, 8, 0x06, 2, 0x02, "etc1", 8, 6},
      {"PvrtcOnSquare", "rgb8x8", 6, 8, 8, 0x04, 1, 0x04, "pvrtc", 8, 6},
      {"PvrtcNotOnOblong", "rgb16x4", 6, 16, 4, 0x04, 4, 0x00, nullptr, 4, 1},
      {"NoBlocksOnTheDevice", "rgb8x8", 6, 8, 8, 0x00, 4, 0x00, nullptr, 4, 1},
      {"Etc2AbsentFromVersion2", "rgb8x8v2", 6, 8, 8, 0x09, 0, 0x01, "dxt", 8, 6},
      {"SrgbTakesTheSameBlocks", "rgb8x8", 12, 8, 8, 0x02, 2, 0x02, "etc1", 8, 6},
      {"AlphaGroupUsesTheHighBits", "alpha8x8", 8, 8, 8, 0x0F, 4, 0x00, nullptr, 4, 1},
      {"AlphaEtc2", "alpha8x8", 8, 8, 8, 0xF0, 3, 0x80, "etc2", 16, 8},
      {"AlphaDxt", "alpha8x8", 13, 8, 8, 0x30, 0, 0x10, "dxt", 16, 8},
      {"EmptyLevelPassesOverTheFamily", "holey", 6, 8, 8, 0x03, 2, 0x02, "etc1", 8, 6},
  };
}

class ZtfEncodingChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ZtfEncodingChoiceTest, UploadsEveryLevelOfTheFirstEncodingBothHave) {
  NEED_PYTHON();
  const ChoiceCase& c = GetParam();
  const PythonContainers& py = PythonContainers::get();
  RecordingSink sink;
  std::unique_ptr<CompressedTextureUpload> up;
  ASSERT_EQ(uploadNow(py[c.file], facts(c.format, c.w, c.h, c.mask), sink, &up), ZtfUploadState::Finished);
  EXPECT_EQ(up->chosenEncoding(), c.encoding);
  // One call is expected in every row, with 0 when the pixels are decompressed.
  EXPECT_EQ(sink.chosen, std::vector<uint32_t>{c.device});
  // The sides are powers of two, so the trailing zeros of the larger one count its halvings: 16 by
  // 4 gives 4 + 1 = 5 levels. "holey" is packed with two levels only.
  const size_t levels = std::string(c.file) == "holey" ? 2 : size_t(__builtin_ctz(c.w > c.h ? c.w : c.h) + 1);
  ASSERT_EQ(sink.levels.size(), levels);
  EXPECT_EQ(sink.events, "b" + std::string(levels, 'l') + "e");
  for (size_t l = 0; l < levels; l++) {
    const LevelCall& call = sink.levels[l];
    // A side stops at 1 while the other goes on halving: level 3 of 16 by 4 is 2 by 1.
    const uint32_t w = c.w >> l ? c.w >> l : 1, h = c.h >> l ? c.h >> l : 1;
    EXPECT_EQ(call.level, int32_t(l));
    EXPECT_EQ(call.width, w);
    EXPECT_EQ(call.height, h);
    EXPECT_EQ(call.base, c.base);
    if (c.family) {
      // Bytes in a row of blocks, with at least one block: widths 8, 4, 2 and 1 give 16, 8, 8 and
      // 8 for blocks of 8 bytes. This holds for PVRTC too, although its small levels still store 2
      // by 2 blocks.
      EXPECT_EQ(call.stride, (w / 4 ? w / 4 : 1) * c.blockBytes) << l;
      EXPECT_EQ(call.data, py[std::string(c.file) + "/" + c.family + "/0/" + std::to_string(l)]) << l;
    } else {
      EXPECT_EQ(call.stride, w * 4);
      // The script stores no decoded pixels, so only the size can be compared: four bytes a pixel.
      EXPECT_EQ(call.data.size(), size_t(w) * h * 4);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, ZtfEncodingChoiceTest, ::testing::ValuesIn(choiceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompressedTextureUpload, StorageOfAnEarlierUploadKeepsItsEncoding) {
  NEED_PYTHON();
  RecordingSink sink;
  CompressedTextureFacts f = facts(6, 8, 8, 0x0F);
  // The mask also offers ETC2, which would win on a fresh texture. Storage made earlier fixes the
  // encoding, and the sink must not be told to choose again.
  f.storageEncoding = kEncodingEtc1;
  std::unique_ptr<CompressedTextureUpload> up;
  ASSERT_EQ(uploadNow(PythonContainers::get()["rgb8x8"], f, sink, &up), ZtfUploadState::Finished);
  EXPECT_EQ(up->chosenEncoding(), 2);
  EXPECT_TRUE(sink.chosen.empty());
  ASSERT_EQ(sink.levels.size(), 4u);
  EXPECT_EQ(sink.levels[0].data, PythonContainers::get()["rgb8x8/etc1/0/0"]);
}

TEST(CompressedTextureUpload, PackedPixelsOfAVersion0ShortHeader) {
  NEED_PYTHON();
  // 8 by 4 RGB 5:6:5 in the short layout with 3-byte stream lengths.
  RecordingSink sink;
  CompressedTextureFacts f = facts(9, 8, 4, 0x0F);
  ASSERT_EQ(uploadNow(PythonContainers::get()["p565"], f, sink), ZtfUploadState::Finished);
  ASSERT_EQ(sink.levels.size(), 4u);
  for (size_t l = 0; l < 4; l++) {
    EXPECT_EQ(sink.levels[l].base, 9);
    // Two bytes a pixel: widths 8, 4, 2 and 1 give strides 16, 8, 4 and 2.
    EXPECT_EQ(sink.levels[l].stride, std::max(8u >> l, 1u) * 2);
    EXPECT_EQ(sink.levels[l].data, PythonContainers::get()["p565/pixels/0/" + std::to_string(l)]);
  }
}

TEST(CompressedTextureUpload, CubeFacesArriveLevelByLevel) {
  NEED_PYTHON();
  RecordingSink sink;
  ASSERT_EQ(uploadNow(PythonContainers::get()["cube4"], facts(6, 4, 4, 0x01, TextureShape::Cube), sink),
            ZtfUploadState::Finished);
  // Six faces with the levels 4, 2 and 1 make 18 calls.
  ASSERT_EQ(sink.levels.size(), 18u);
  for (const LevelCall& call : sink.levels) {
    EXPECT_EQ(call.data, PythonContainers::get()["cube4/dxt/" + std::to_string(call.face) + "/" +
                                                 std::to_string(call.level)]);
  }
  // The container stores face 0 with all its levels first, but the sink gets the six faces of
  // level 0 before level 1, so call 6 is level 1 of face 0.
  EXPECT_EQ(sink.levels[6].level, 1);
  EXPECT_EQ(sink.levels[6].face, 0);
}

struct RefusalCase {
  const char* name;
  const char* file;
  CompressedTextureFacts facts;
  ZtfUploadState state;
  int32_t scriptState;
  // Depends on the shape as well as the state: a size mismatch is 3679 on a plain texture and 3678
  // on a cube.
  int32_t error;
};

// With this flag the texture wants compressed data: the packed pixels that another test uploads
// into format 9 are expected to be refused.
CompressedTextureFacts checked(CompressedTextureFacts f) {
  f.compressedUploads = true;
  return f;
}

std::vector<RefusalCase> refusalCases() {
  const auto cube = TextureShape::Cube;
  // "cube8x4" has sides of 8 and 4 and counts as a size mismatch. "cube4" is square and differs
  // only in its side, 4 against 8, which has a state of its own.
  return {
      {"OtherSize", "rgb8x8", facts(6, 16, 16, 0x01), ZtfUploadState::SizeMismatch, 4, 3679},
      {"CubeNotSquare", "cube8x4", facts(6, 8, 8, 0x01, cube), ZtfUploadState::SizeMismatch, 4, 3678},
      {"CubeOtherSide", "cube4", facts(6, 8, 8, 0x01, cube), ZtfUploadState::SideMismatch, 5, 3679},
      {"PlainImageIntoCube", "rgb8x8", facts(6, 8, 8, 0x01, cube), ZtfUploadState::FormatMismatch, 3, 3675},
      {"CubeImageIntoPlain", "cube4", facts(6, 4, 4, 0x01), ZtfUploadState::FormatMismatch, 3, 3675},
      {"PixelsIntoBlockFormat", "p565", facts(6, 8, 4, 0x01), ZtfUploadState::FormatMismatch, 3, 3675},
      {"BlocksIntoPackedFormat", "rgb8x8", facts(9, 8, 8, 0x01), ZtfUploadState::FormatMismatch, 3, 3675},
      {"DxtColourIntoAlphaFormat", "rgb8x8", facts(8, 8, 8, 0x10), ZtfUploadState::FormatMismatch, 3, 3675},
      {"CheckedDeviceWantsItsKind", "p565", checked(facts(9, 8, 4, 0)), ZtfUploadState::FormatMismatch, 3, 3675},
      {"CheckedAlphaFormatRefusesColour", "rgb8x8", checked(facts(8, 8, 8, 0xFF)), ZtfUploadState::FormatMismatch,
       3, 3675},
  };
}

class CompressedUploadRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CompressedUploadRefusalTest, UploadsNothing) {
  NEED_PYTHON();
  const RefusalCase& c = GetParam();
  RecordingSink sink;
  EXPECT_EQ(uploadNow(PythonContainers::get()[c.file], c.facts, sink), c.state);
  EXPECT_EQ(compressedUploadState(c.state, c.facts.shape), c.scriptState);
  EXPECT_EQ(compressedUploadError(c.state, c.facts.shape), c.error);
  EXPECT_TRUE(sink.levels.empty());
  // The refusal has to come before beginUpload, so not even an empty begin and end pair may
  // appear.
  EXPECT_EQ(sink.events, "");
}

INSTANTIATE_TEST_SUITE_P(Textures, CompressedUploadRefusalTest, ::testing::ValuesIn(refusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompressedTextureUpload, DamagedContainersFailTheDecode) {
  NEED_PYTHON();
  Bytes file = PythonContainers::get()["rgb8x8"];
  // A format byte above 13, twelve levels on 8 by 8, a cut payload.
  Bytes badCode = file;
  // The extended header takes 12 bytes, so the payload starts here with the format byte, the two
  // side exponents and the level count at 15.
  badCode[12] = 14;
  Bytes badLevels = file;
  badLevels[15] = 12;
  // The cut file keeps the header and two payload bytes, fewer than its length field promises.
  for (const Bytes& f : {badCode, badLevels, Bytes(file.begin(), file.begin() + 14)}) {
    RecordingSink sink;
    EXPECT_EQ(uploadNow(f, facts(6, 8, 8, 0x0F), sink), ZtfUploadState::DecodeFailed);
    EXPECT_EQ(compressedUploadError(ZtfUploadState::DecodeFailed, TextureShape::Plain), 3677);
    EXPECT_TRUE(sink.levels.empty());
  }
}

TEST(CompressedTextureUpload, AsynchronousLoadWaitsForThePlayersThread) {
  NEED_PYTHON();
  const Bytes& file = PythonContainers::get()["rgb8x8"];
  // The file belongs to the static PythonContainers, so the pointer stays good for as long as the
  // upload waits.
  CompressedTextureUpload up(file.data(), file.size(), facts(6, 8, 8, 0x01));
  RecordingSink sink;
  EXPECT_EQ(up.load(false, nullptr), ZtfUploadState::Waiting);
  // The same waiting state has a number of its own for each shape, 6 for plain and 7 for cube.
  EXPECT_EQ(compressedUploadState(up.state(), TextureShape::Plain), 6);
  EXPECT_EQ(compressedUploadState(up.state(), TextureShape::Cube), 7);
  // A context that went away takes nothing and the upload keeps waiting.
  EXPECT_EQ(up.upload(&sink, true), ZtfUploadState::Waiting);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(up.upload(&sink), ZtfUploadState::Finished);
  EXPECT_EQ(sink.events, "blllle");
  // The decoded data is gone once uploaded.
  EXPECT_EQ(up.upload(&sink), ZtfUploadState::DecodeFailed);
}

}  // namespace
}  // namespace qz::gpu3d
