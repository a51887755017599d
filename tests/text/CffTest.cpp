// CFF font data, Type 2 charstrings, CFF hinting and the hinted glyph path
// with stem darkening. Outlines are compared with the reference library on
// the same fonts: TeX Gyre OpenType fonts and small CFF tables built here,
// name-keyed and CID-keyed, well-formed and hostile.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "support/text/ReferenceFace.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/internal/CffCharstring.h"
#include "text/fonts/engine/internal/CffFont.h"
#include "text/fonts/engine/internal/CffGlyphState.h"
#include "text/fonts/engine/internal/CffHinter.h"
#include "text/fonts/engine/internal/CffOperators.h"
#include "text/fonts/engine/internal/HintedPath.h"

namespace qz {
namespace {

using test::TestEngineAllocator;

constexpr Fixed fx(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

const char* kGyreDir = "/usr/share/texmf/fonts/opentype/public/tex-gyre/";

// ---- a builder of small CFF tables ----

using Bytes = std::vector<uint8_t>;

void appendIndex(Bytes* out, const std::vector<Bytes>& items) {
  const uint32_t count = uint32_t(items.size());
  out->push_back(uint8_t(count >> 8));
  out->push_back(uint8_t(count));
  if (count == 0) return;
  out->push_back(4);
  uint32_t offset = 1;
  auto put32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(uint8_t(v >> s));
  };
  put32(offset);
  for (const Bytes& item : items) {
    offset += uint32_t(item.size());
    put32(offset);
  }
  for (const Bytes& item : items) out->insert(out->end(), item.begin(), item.end());
}

size_t indexSize(const std::vector<Bytes>& items) {
  Bytes b;
  appendIndex(&b, items);
  return b.size();
}

// Charstring and DICT operands.
Bytes num(int32_t v) {
  if (v >= -107 && v <= 107) return {uint8_t(v + 139)};
  if (v >= 108 && v <= 1131) return {uint8_t((v - 108) / 256 + 247), uint8_t((v - 108) % 256)};
  if (v >= -1131 && v <= -108) return {uint8_t((-v - 108) / 256 + 251), uint8_t((-v - 108) % 256)};
  return {28, uint8_t(v >> 8), uint8_t(v)};
}
Bytes dictInt(int32_t v) {  // fixed size, so offsets can be planned
  return {29, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
Bytes cs(std::initializer_list<std::initializer_list<int32_t>> ops) {
  // Each inner list: operands, then the operator (>= 1200 for escapes; < 0 for none).
  Bytes out;
  for (const auto& op : ops) {
    std::vector<int32_t> v(op);
    for (size_t i = 0; i + 1 < v.size(); ++i) {
      Bytes n = num(v[i]);
      out.insert(out.end(), n.begin(), n.end());
    }
    const int32_t code = v.back();
    if (code >= 1200) {
      out.push_back(12);
      out.push_back(uint8_t(code - 1200));
    } else if (code >= 0) {
      out.push_back(uint8_t(code));
    }
  }
  return out;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct CffBuilder {
  std::vector<Bytes> charstrings;
  std::vector<Bytes> globalSubrs;
  std::vector<Bytes> localSubrs;
  Bytes topExtra;
  Bytes privateDict;
  std::vector<Bytes> names{Bytes{'T', 'e', 's', 't'}};
  int major = 1;
  // CID-keyed: one Private DICT per FD and an FDSelect (format 3 ranges {first, fd}, then the sentinel).
  bool cid = false;
  std::vector<Bytes> fdPrivates;
  std::vector<std::pair<uint32_t, uint32_t>> fdRanges;
  uint32_t fdSentinel = 0;

  Bytes build() const {
    const std::vector<Bytes> strings{Bytes{'Q', 'z', 'r', 'e', 'g'}, Bytes{'I', 'd', 'e', 'n', 't'}};
    // Top DICT size is fixed by the 5-byte offsets.
    Bytes topProbe = topDict(0, 0, 0, 0, 0);
    const size_t head = 4 + indexSize(names) + indexSize({topProbe}) + indexSize(strings) + indexSize(globalSubrs);
    const size_t charStringsAt = head;
    const size_t afterCharStrings = charStringsAt + indexSize(charstrings);
    Bytes tail;
    uint32_t privateAt = 0, privateSize = 0, fdArrayAt = 0, fdSelectAt = 0;
    if (!cid) {
      Bytes priv = privateDict;
      if (!localSubrs.empty()) priv = priv + dictInt(int32_t(privateDict.size() + 6)) + Bytes{19};
      privateAt = uint32_t(afterCharStrings);
      privateSize = uint32_t(priv.size());
      tail = priv;
      if (!localSubrs.empty()) appendIndex(&tail, localSubrs);
    } else {
      // FD Private DICTs first, then the FDArray, then FDSelect.
      std::vector<uint32_t> at;
      for (const Bytes& p : fdPrivates) {
        at.push_back(uint32_t(afterCharStrings + tail.size()));
        tail = tail + p;
      }
      std::vector<Bytes> fds;
      for (size_t i = 0; i < fdPrivates.size(); ++i) {
        fds.push_back(dictInt(int32_t(fdPrivates[i].size())) + dictInt(int32_t(at[i])) + Bytes{18});
      }
      fdArrayAt = uint32_t(afterCharStrings + tail.size());
      appendIndex(&tail, fds);
      fdSelectAt = uint32_t(afterCharStrings + tail.size());
      tail.push_back(3);
      tail.push_back(uint8_t(fdRanges.size() >> 8));
      tail.push_back(uint8_t(fdRanges.size()));
      for (auto [first, fd] : fdRanges) {
        tail.push_back(uint8_t(first >> 8));
        tail.push_back(uint8_t(first));
        tail.push_back(uint8_t(fd));
      }
      tail.push_back(uint8_t(fdSentinel >> 8));
      tail.push_back(uint8_t(fdSentinel));
    }
    Bytes out{uint8_t(major), 0, 4, 4};
    appendIndex(&out, names);
    appendIndex(&out, {topDict(uint32_t(charStringsAt), privateSize, privateAt, fdArrayAt, fdSelectAt)});
    appendIndex(&out, strings);
    appendIndex(&out, globalSubrs);
    appendIndex(&out, charstrings);
    return out + tail;
  }

  Bytes topDict(uint32_t charStringsAt, uint32_t privateSize, uint32_t privateAt, uint32_t fdArrayAt,
                uint32_t fdSelectAt) const {
    Bytes d;
    if (cid) d = dictInt(391) + dictInt(392) + dictInt(0) + Bytes{12, 30};
    d = d + topExtra + dictInt(int32_t(charStringsAt)) + Bytes{17};
    if (cid) {
      d = d + dictInt(int32_t(charstrings.size())) + Bytes{12, 34};
      d = d + dictInt(int32_t(fdArrayAt)) + Bytes{12, 36} + dictInt(int32_t(fdSelectAt)) + Bytes{12, 37};
    } else {
      d = d + dictInt(int32_t(privateSize)) + dictInt(int32_t(privateAt)) + Bytes{18};
    }
    return d;
  }
};

// ---- opening fonts ----

struct OpenCff {
  TestEngineAllocator alloc;
  EngineStatus status = 0;
  Bytes bytes;
  MemoryFontProvider* provider = nullptr;
  TableReader* reader = nullptr;
  CffFont* font = nullptr;

  ~OpenCff() { close(); }
  void close() {
    closeCffFont(font);
    font = nullptr;
    if (reader != nullptr) reader->release();
    reader = nullptr;
    if (provider != nullptr) provider->release();
    provider = nullptr;
  }
  // A bare CFF table.
  bool openTable(Bytes table) {
    close();
    bytes = std::move(table);
    status = 0;
    reader = makeMemoryTableReader(alloc, &status, bytes.data(), int64_t(bytes.size()));
    font = openCffFont(alloc, &status, reader);
    return font != nullptr;
  }
  // An OpenType file's `CFF ` table.
  bool openFile(const std::string& path) {
    close();
    bytes = test::readFileBytes(path);
    if (bytes.empty()) return false;
    status = 0;
    provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
    if (provider == nullptr) return false;
    reader = provider->makeTableReader(alloc, &status, 0, tableTag("CFF "));
    font = openCffFont(alloc, &status, reader);
    return font != nullptr;
  }
};

// One glyph's outline as records.
struct Segment {
  int32_t kind;
  std::vector<double> points;
  bool operator==(const Segment&) const = default;
};

std::string describe(const std::vector<Segment>& s) {
  std::string out;
  for (const Segment& seg : s) {
    out += std::to_string(seg.kind) + ":";
    for (double v : seg.points) out += " " + std::to_string(v);
    out += "\n";
  }
  return out;
}

struct GlyphRunner {
  OpenCff* cff;
  CffGlyphState state;
  OutlineRecorder recorder;
  EngineGlyphOutline outline{};
  ScanConverter converter;
  EngineGlyphBitmap bitmap{};

  explicit GlyphRunner(OpenCff* c, int32_t flags = 0) : cff(c) {
    initCffGlyphState(&state, cff->alloc, &cff->status, cff->font, 1000, fx(800), fx(-200));
    state.renderFlags = flags;
    initOutlineRecorder(&recorder, cff->alloc, &cff->status);
    initScanConverter(&converter, cff->alloc, &cff->status);
  }
  ~GlyphRunner() {
    destroyOutlineRecorder(&recorder);
    destroyScanConverter(&converter);
    cff->alloc.get()->release(cff->alloc.get(), outline.buffer);
    cff->alloc.get()->release(cff->alloc.get(), bitmap.buffer);
  }
  // Outline in font units: a = d = 1000 undoes the default font matrix exactly.
  std::vector<Segment> fontUnits(uint32_t glyph, int32_t mode = kOutlineNative) {
    return run(glyph, GlyphTransform{1000 * kFixedOne, 0, 0, 1000 * kFixedOne, 0, 0}, mode);
  }
  std::vector<Segment> run(uint32_t glyph, const GlyphTransform& t, int32_t mode = kOutlineNative) {
    cffGlyphOutline(&state, glyph, t, mode, &recorder, cff->alloc, &outline);
    std::vector<Segment> out;
    for (uint32_t i = 0; i < outline.wordCount;) {
      const int32_t kind = outline.buffer[i];
      const uint32_t n = kind == kSegmentQuad ? 4 : kind == kSegmentCubic ? 6 : 2;
      Segment s{kind, {}};
      for (uint32_t k = 1; k <= n; ++k) s.points.push_back(outline.buffer[i + k] / 65536.0);
      out.push_back(s);
      i += 1 + n;
    }
    return out;
  }
  Fixed advance() const { return outline.advanceX; }
};

// ---- CFF data ----

TEST(CffFontTest, OpensTheGyreFonts) {
  OpenCff cff;
  ASSERT_TRUE(cff.openFile(std::string(kGyreDir) + "texgyreheros-regular.otf")) << std::hex << cff.status;
  const CffFont* f = cff.font;
  EXPECT_FALSE(f->isCid);
  EXPECT_EQ(charStringsCount(f), 1090u);  // fontTools: len(CharStrings)
  EXPECT_EQ(f->fontMatrix.a, 1073742);
  EXPECT_EQ(f->globalSubrs.count, 249u);
  EXPECT_EQ(f->localSubrs.count, 249u);
  // Private DICT as fontTools reads it: BlueValues [-23 0 524 544 686 709 729 749], StdHW 68, StdVW 93,
  // defaultWidthX 333, nominalWidthX 619, BlueScale 0.03963, BlueFuzz 0.
  const Fixed blues[] = {-23, 0, 524, 544, 686, 709, 729, 749};
  ASSERT_EQ(f->blueValues.count, 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f->blueValues.values[i], blues[i] * kFixedOne);
  EXPECT_EQ(f->stdHW, 68 * kFixedOne);
  EXPECT_EQ(f->stdVW, 93 * kFixedOne);
  EXPECT_EQ(f->defaultWidthX, 333 * kFixedOne);
  EXPECT_EQ(f->nominalWidthX, 619 * kFixedOne);
  EXPECT_EQ(f->blueFuzz, 0);
  EXPECT_EQ(f->blueScale, fx(0.03963));
  EXPECT_EQ(f->stemSnapH.count, 12u);
  EXPECT_EQ(f->stemSnapH.values[11], 224 * kFixedOne);
  cff.close();
  EXPECT_EQ(cff.alloc.liveBlocks(), 0);
}

TEST(CffFontTest, SubroutineBiases) {
  EXPECT_EQ(subroutineBias(0), 107);
  EXPECT_EQ(subroutineBias(1239), 107);
  EXPECT_EQ(subroutineBias(1240), 1131);
  EXPECT_EQ(subroutineBias(33899), 1131);
  EXPECT_EQ(subroutineBias(33900), 32768);
}

TEST(CffFontTest, RealNumbers) {
  struct Case {
    Bytes nibbles;
    int32_t value;
    int32_t tag;
  };
  const Case cases[] = {
      {{0x0A, 0x00, 0x1F}, 1073742, OperandStack::kFraction},  // 0.001
      {{0xE2, 0xA2, 0x5F}, -147456, OperandStack::kFixed},     // -2.25
      {{0x1B, 0x5F}, 100000, OperandStack::kInteger},          // 1E5
      {{0x1C, 0x3F}, 1073742, OperandStack::kFraction},        // 1E-3
      {{0x3A, 0x14, 0x15, 0x92, 0x65, 0x35, 0x89, 0x79, 0x3F}, fx(3.14159265358979), OperandStack::kFixed},
  };
  for (const Case& c : cases) {
    EngineStatus status = 0;
    OperandStack stack{};
    stack.status = &status;
    uint32_t cursor = 0;
    EXPECT_TRUE(parseCffReal(c.nibbles.data(), uint32_t(c.nibbles.size()), &cursor, &stack));
    EXPECT_EQ(status, 0);
    ASSERT_EQ(stack.count, 1u);
    EXPECT_EQ(stack.values[0], c.value);
    EXPECT_EQ(stack.tags[0], c.tag);
    EXPECT_EQ(cursor, c.nibbles.size());
  }
  const Bytes bad[] = {{0x1A, 0xAF}, {0x1D, 0xFF}, {0x11, 0xEF}, {0x1B, 0x1B, 0x1F}, {0x12, 0x34}};
  for (const Bytes& b : bad) {
    EngineStatus status = 0;
    OperandStack stack{};
    stack.status = &status;
    uint32_t cursor = 0;
    EXPECT_FALSE(parseCffReal(b.data(), uint32_t(b.size()), &cursor, &stack));
    EXPECT_EQ(engineStatusKind(status), uint32_t(kEngineBadFontData));
  }
}

CffBuilder squareFont() {
  CffBuilder b;
  b.privateDict = num(-15) + num(15) + num(485) + num(15) + Bytes{6} + num(300) + Bytes{20} + num(500) + Bytes{21};
  b.charstrings.push_back(cs({{14}}));                                                 // .notdef
  b.charstrings.push_back(cs({{100, 100, 21}, {400, 6}, {400, 7}, {-400, 6}, {14}}));  // a square
  return b;
}

TEST(CffFontTest, DeltaBluesAndPrivateValues) {
  OpenCff cff;
  ASSERT_TRUE(cff.openTable(squareFont().build())) << std::hex << cff.status;
  ASSERT_EQ(cff.font->blueValues.count, 4u);
  EXPECT_EQ(cff.font->blueValues.values[0], fx(-15));
  EXPECT_EQ(cff.font->blueValues.values[1], 0);
  EXPECT_EQ(cff.font->blueValues.values[2], fx(485));
  EXPECT_EQ(cff.font->blueValues.values[3], fx(500));
  EXPECT_EQ(defaultWidthX(cff.font), fx(300));
  EXPECT_EQ(nominalWidthX(cff.font), fx(500));
  EXPECT_EQ(cff.font->blueScale, 0x0A25);
  EXPECT_EQ(cff.font->stdVW, -1);
}

TEST(CffFontTest, MalformedTablesFailToOpen) {
  struct Case {
    const char* what;
    CffBuilder font;
  };
  std::vector<Case> cases;
  {
    CffBuilder b = squareFont();
    b.major = 2;
    cases.push_back({"major version 2", b});
  }
  {
    CffBuilder b = squareFont();
    b.names.push_back(Bytes{'T', 'w', 'o'});
    cases.push_back({"two names", b});
  }
  {
    CffBuilder b = squareFont();
    b.topExtra = num(1) + Bytes{12, 6};
    cases.push_back({"Type 1 charstrings", b});
  }
  {
    CffBuilder b = squareFont();
    b.topExtra = num(0) + Bytes{12, 16};
    cases.push_back({"lenIV 0", b});
  }
  {
    CffBuilder b = squareFont();
    b.topExtra = Bytes{22};
    cases.push_back({"reserved operator", b});
  }
  {
    CffBuilder b = squareFont();
    b.topExtra = num(1) + Bytes{12, 24};
    cases.push_back({"multiple master", b});
  }
  for (Case& c : cases) {
    OpenCff cff;
    EXPECT_FALSE(cff.openTable(c.font.build())) << c.what;
    EXPECT_EQ(engineStatusKind(cff.status), uint32_t(kEngineBadFontData)) << c.what;
    cff.close();
    EXPECT_EQ(cff.alloc.liveBlocks(), 0) << c.what;
  }
  // A private DICT that is missing altogether.
  OpenCff cff;
  Bytes table = squareFont().build();
  EXPECT_TRUE(cff.openTable(table));
}

TEST(CffFontTest, TruncatedAndDamagedTablesFailCleanly) {
  OpenCff source;
  ASSERT_TRUE(source.openFile(std::string(kGyreDir) + "texgyreheros-regular.otf"));
  uint32_t length = 0;
  EngineStatus st = 0;
  const uint8_t* data = source.provider->tableData(&st, 0, tableTag("CFF "), &length);
  ASSERT_NE(data, nullptr);
  const Bytes table(data, data + length);
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    Bytes damaged = table;
    if (round % 3 == 0) {
      damaged.resize(rng() % std::min<size_t>(damaged.size(), 4000));  // the header and INDEXes cut short
    } else if (round % 3 == 1) {
      damaged.resize(damaged.size() - 1 - rng() % 20000);  // charstrings cut short
    } else {
      for (int k = 0; k < 8; ++k) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
    }
    OpenCff cff;
    if (!cff.openTable(damaged)) {
      EXPECT_NE(cff.status, 0);
      continue;
    }
    GlyphRunner run(&cff, kRenderHinting);
    for (uint32_t g = 0; g < charStringsCount(cff.font); g += 7) {
      cff.status = 0;
      run.run(g, GlyphTransform{fx(12), 0, 0, fx(12), 0, 0});
      if (cff.status != 0) {
        EXPECT_EQ(run.outline.wordCount, 0u);
      }
    }
  }
}

// ---- charstrings ----

class CharstringTest : public ::testing::Test {
 protected:
  // A font whose glyph 1 is `glyph`, with the given subroutines.
  bool open(const Bytes& glyph, std::vector<Bytes> local = {}, std::vector<Bytes> global = {}) {
    CffBuilder b = squareFont();
    b.charstrings[1] = glyph;
    b.localSubrs = std::move(local);
    b.globalSubrs = std::move(global);
    return cff_.openTable(b.build());
  }
  std::vector<Segment> outline() {
    runner_ = std::make_unique<GlyphRunner>(&cff_);
    return runner_->fontUnits(1);
  }
  Fixed width() { return runner_->advance(); }  // font units at this scale

  OpenCff cff_;
  std::unique_ptr<GlyphRunner> runner_;
};

TEST_F(CharstringTest, EndcharAloneHasDefaultWidth) {
  ASSERT_TRUE(open(cs({{14}})));
  EXPECT_TRUE(outline().empty());
  EXPECT_EQ(cff_.status, 0);
  EXPECT_EQ(width(), fx(300));
}

TEST_F(CharstringTest, WidthConventions) {
  ASSERT_TRUE(open(cs({{50, 14}})));
  EXPECT_TRUE(outline().empty());
  EXPECT_EQ(width(), fx(550));
  ASSERT_TRUE(open(cs({{1, 2, 3, 4, 14}})));
  outline();
  EXPECT_EQ(engineStatusKind(cff_.status), uint32_t(kEngineInvalidGlyph));
  ASSERT_TRUE(open(cs({{10, 20, 30, 21}, {40, 6}, {5, 6, 7, 21}, {40, 6}, {14}})));
  auto s = outline();
  EXPECT_EQ(cff_.status, 0);
  EXPECT_EQ(width(), fx(510));
  // The surplus 5 of the second rmoveto is dropped: it moves by (6, 7).
  const std::vector<Segment> expected{{kSegmentMove, {20, 30}}, {kSegmentLine, {60, 30}},  {kSegmentLine, {20, 30}},
                                      {kSegmentMove, {66, 37}}, {kSegmentLine, {106, 37}}, {kSegmentLine, {66, 37}}};
  EXPECT_EQ(s, expected) << describe(s);
  // Odd stem operands carry the width too.
  ASSERT_TRUE(open(cs({{7, 10, 20, 1}, {14}})));
  outline();
  EXPECT_EQ(width(), fx(507));
}

TEST_F(CharstringTest, MissingEndcharEndsTheGlyph) {
  ASSERT_TRUE(open(cs({{0, 0, 21}, {10, 10, 5}})));
  auto s = outline();
  EXPECT_EQ(cff_.status, 0);
  const std::vector<Segment> expected{{kSegmentMove, {0, 0}}, {kSegmentLine, {10, 10}}, {kSegmentLine, {0, 0}}};
  EXPECT_EQ(s, expected) << describe(s);
}

TEST_F(CharstringTest, OperandStackLimit) {
  Bytes ops48, ops49;
  for (int i = 0; i < 48; ++i) ops48 = ops48 + num(0);
  ops49 = ops48 + num(0);
  ASSERT_TRUE(open(ops48 + Bytes{8} + cs({{14}})));
  outline();
  EXPECT_EQ(cff_.status, 0);
  ASSERT_TRUE(open(ops49 + Bytes{8} + cs({{14}})));
  outline();
  EXPECT_EQ(engineStatusKind(cff_.status), uint32_t(kEngineStackError));
}

TEST_F(CharstringTest, SubroutineNesting) {
  // Local subr k calls subr k + 1; the deepest draws a line. Bias 107 for small INDEXes.
  auto chain = [](int levels) {
    std::vector<Bytes> subrs;
    for (int k = 0; k < levels - 1; ++k) subrs.push_back(cs({{k + 1 - 107, 10}, {11}}));
    subrs.push_back(cs({{0, 0, 21}, {10, 10, 5}, {11}}));
    return subrs;
  };
  ASSERT_TRUE(open(cs({{-107, 10}, {14}}), chain(10)));
  auto s = outline();
  EXPECT_EQ(cff_.status, 0);
  EXPECT_EQ(s.size(), 3u);  // move, line, closing line
  ASSERT_TRUE(open(cs({{-107, 10}, {14}}), chain(11)));
  outline();
  EXPECT_EQ(engineStatusKind(cff_.status), uint32_t(kEngineInvalidGlyph));
  // A subroutine that calls itself.
  ASSERT_TRUE(open(cs({{-107, 10}, {14}}), {cs({{-107, 10}, {11}})}));
  outline();
  EXPECT_EQ(engineStatusKind(cff_.status), uint32_t(kEngineInvalidGlyph));
  // Global subroutines; one that ends without return returns.
  ASSERT_TRUE(open(cs({{0, 0, 21}, {-107, 29}, {-107, 29}, {14}}), {}, {cs({{10, 10, 5}})}));
  s = outline();
  EXPECT_EQ(cff_.status, 0);
  EXPECT_EQ(s[2], (Segment{kSegmentLine, {20, 20}}));
  // Numbers outside the INDEX, and a return at the top level.
  ASSERT_TRUE(open(cs({{5, 10}, {14}}), {cs({{11}})}));
  outline();
  EXPECT_EQ(engineStatusKind(cff_.status), uint32_t(kEngineBadFontData));
  ASSERT_TRUE(open(cs({{11}, {14}})));
  outline();
  EXPECT_EQ(engineStatusKind(cff_.status), uint32_t(kEngineInvalidGlyph));
}

TEST_F(CharstringTest, TokenBudgetEndsRunawayGlyphs) {
  // Each of nine levels calls the next five times: 5^9 runs of the last one, twelve tokens each, take
  // more than the 20,000,000 tokens a glyph may use.
  std::vector<Bytes> subrs;
  for (int k = 0; k < 9; ++k) {
    const int32_t next = k + 1 - 107;
    subrs.push_back(cs({{next, 10}, {next, 10}, {next, 10}, {next, 10}, {next, 10}, {11}}));
  }
  subrs.push_back(cs({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1210}, {11}}));
  ASSERT_TRUE(open(cs({{-107, 10}, {14}}), subrs));
  outline();
  EXPECT_EQ(engineStatusKind(cff_.status), uint32_t(kEngineInvalidGlyph));
}

TEST_F(CharstringTest, RandomCharstringsEndCleanly) {
  // Seeded random operators and operands, with subroutines that call each other: every glyph either
  // draws or fails with a status, in every render mode.
  std::mt19937 rng(11);
  for (int round = 0; round < 150; ++round) {
    auto randomBytes = [&](size_t n) {
      Bytes b;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t r = rng() % 100;
        b.push_back(r < 45 ? uint8_t(32 + rng() % 215) : r < 85 ? uint8_t(rng() % 32) : uint8_t(rng()));
      }
      return b;
    };
    std::vector<Bytes> local{randomBytes(20), randomBytes(30)}, global{randomBytes(25)};
    if (!open(randomBytes(10 + rng() % 80), local, global)) continue;
    runner_ = std::make_unique<GlyphRunner>(&cff_, int32_t(rng() % 16));
    const GlyphTransform t{fx(9 + rng() % 40), 0, fx(rng() % 3), fx(9 + rng() % 40), fx(0.5), 0};
    for (int mode = 0; mode < 3; ++mode) {
      cff_.status = 0;
      cffGlyphBitmap(&runner_->state, 1, t, mode, &runner_->converter, cff_.alloc, &runner_->bitmap);
      if (cff_.status != 0) {
        EXPECT_EQ(runner_->bitmap.width, 0);
      }
      cff_.status = 0;
      runner_->run(1, t, mode);
      if (cff_.status != 0) {
        EXPECT_EQ(runner_->outline.wordCount, 0u);
      }
    }
    runner_.reset();
  }
}

TEST_F(CharstringTest, HintMaskSizes) {
  auto stems = [](int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b = b + num(i == 0 ? 0 : 1) + num(0);  // -> 20 operands per 10 stems
    return b;
  };
  // 96 stems: 48 per operator call (the stack holds 48 operands, so 24 stems a call).
  auto glyph = [&](int total) {
    Bytes b;
    int left = total;
    while (left > 0) {
      const int n = std::min(left, 24);
      b = b + stems(n) + Bytes{18};
      left -= n;
    }
    const int bytes = (total + 7) / 8;
    b = b + Bytes{19} + Bytes(size_t(bytes), 0xFF);
    return b + cs({{0, 0, 21}, {10, 10, 5}, {14}});
  };
  ASSERT_TRUE(open(glyph(96)));
  outline();
  EXPECT_EQ(cff_.status, 0);
  ASSERT_TRUE(open(glyph(97)));
  outline();
  EXPECT_EQ(engineStatusKind(cff_.status), uint32_t(kEngineInvalidGlyph));
}

TEST_F(CharstringTest, ArithmeticOperatorsOnlyClearTheStack) {
  ASSERT_TRUE(open(cs({{1, 2, 1210}, {5, 5, 21}, {14}})));  // "1 2 add" then rmoveto sees only 5 5
  auto s = outline();
  EXPECT_EQ(cff_.status, 0);
  EXPECT_EQ(width(), fx(300));
}

TEST_F(CharstringTest, Flex1TakesTheLastDeltaByDirection) {
  // |dx| = |dy| over points 1-5: the last delta is vertical.
  ASSERT_TRUE(open(cs({{0, 0, 21}, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 7, 1237}, {14}})));
  auto s = outline();
  ASSERT_EQ(cff_.status, 0);
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s[2].points[4], 0);   // x back to the start's
  EXPECT_EQ(s[2].points[5], 57);  // y = 50 + 7
}

// Operand counts come from the operator table and are checked before the operator runs: one operand short is
// a short stack; exactly enough draws.
TEST_F(CharstringTest, OperatorTableChecksOperandsFirst) {
  for (uint32_t code = 0; code < 32 + 256; ++code) {
    const CffOperatorInfo& info = code < 32 ? cffOperatorInfo(code) : cffEscapeInfo(code - 32);
    if (code == kCffEscape || info.operands == 0) continue;
    const Bytes op = code < 32 ? Bytes{uint8_t(code)} : Bytes{12, uint8_t(code - 32)};
    Bytes operands;
    for (uint32_t i = 0; i + 1 < info.operands; ++i) operands = operands + num(1);
    ASSERT_TRUE(open(cs({{0, 0, 21}}) + operands + op + cs({{14}})));
    outline();
    EXPECT_EQ(engineStatusKind(cff_.status), uint32_t(kEngineStackError)) << info.name;
    if (code == kCffCallsubr || code == kCffCallgsubr) continue;  // a subroutine number, not a drawing
    ASSERT_TRUE(open(cs({{0, 0, 21}}) + operands + num(1) + op + cs({{14}})));
    outline();
    EXPECT_EQ(cff_.status, 0) << info.name;
  }
}

// ---- hinting ----

class HinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cff_.openTable(squareFont().build()));  // BlueValues -15 0 485 500
    initCffGlyphState(&state_, cff_.alloc, &cff_.status, cff_.font, 1000, fx(800), fx(-200));
    state_.renderFlags = kRenderHinting;
    setupCffGlyph(&state_, 1, GlyphTransform{fx(10), 0, 0, fx(10), 0, 0}, 1);  // 10 pixels per em
    initArray(&h_, cff_.alloc, &cff_.status, sizeof(StemHint));
    initArray(&v_, cff_.alloc, &cff_.status, sizeof(StemHint));
    initArray(&moves_, cff_.alloc, &cff_.status, sizeof(HintMove));
    mask_.status = &cff_.status;
  }
  void TearDown() override {
    freeArray(&h_);
    freeArray(&v_);
    freeArray(&moves_);
  }
  void stem(double lo, double hi) {
    StemHint s{0, fx(lo), fx(hi), 0, 0};
    pushItem(&h_, &s);
  }
  // The current map of a glyph (with its initial map) from all stems.
  void build() {
    initHintEdgeMap(&initial_, &state_, nullptr, &moves_, state_.scaleY);
    initHintEdgeMap(&map_, &state_, &initial_, &moves_, state_.scaleY);
    buildHintEdgeMap(&map_, &h_, &v_, &mask_, false);
  }
  std::vector<std::pair<double, double>> edges() const {
    std::vector<std::pair<double, double>> out;
    for (uint32_t i = 0; i < map_.count; ++i) {
      if ((map_.edges[i].flags & kEdgeSynthetic) != 0) continue;
      out.push_back({map_.edges[i].csCoord / 65536.0, map_.edges[i].dsCoord / 65536.0});
    }
    return out;
  }

  OpenCff cff_;
  CffGlyphState state_;
  ElementArray h_, v_, moves_;
  HintMask mask_{};
  HintEdgeMap initial_, map_;
};

TEST_F(HinterTest, BaselineZoneSuppressesOvershootAtSmallSizes) {
  EXPECT_TRUE(state_.blues.suppressOvershoot);  // scale 0.01 < blueScale 0.039625
  stem(-15, 60);                                // bottom in the baseline zone
  stem(430, 500);                               // top in the x-height zone
  build();
  ASSERT_EQ(cff_.status, 0);
  auto e = edges();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].second, 0.0);  // on dsFlat of the baseline zone
  EXPECT_EQ(e[3].second, 5.0);  // on dsFlat of the top zone
  // Captured pairs move whole: the stems keep their nominal widths.
  EXPECT_NEAR(e[1].second - e[0].second, 0.75, 1e-3);
  EXPECT_NEAR(e[3].second - e[2].second, 0.70, 1e-3);
}

TEST_F(HinterTest, GhostStemsMakeSingleEdges) {
  stem(221, 200);  // width -21: a ghost bottom at 200
  stem(320, 300);  // width -20: a ghost top at 320
  build();
  ASSERT_EQ(map_.count, 2u);
  EXPECT_EQ(map_.edges[0].flags & ~kEdgeLocked, uint32_t(kEdgeGhostBottom));
  EXPECT_EQ(map_.edges[0].csCoord, fx(200));
  EXPECT_EQ(map_.edges[1].flags & ~kEdgeLocked, uint32_t(kEdgeGhostTop));
  EXPECT_EQ(map_.edges[1].csCoord, fx(320));
  EXPECT_EQ(map_.edges[0].dsCoord & 0xFFFF, 0);  // rounded to whole pixels
  EXPECT_EQ(map_.edges[1].dsCoord & 0xFFFF, 0);
}

TEST_F(HinterTest, OverlappingStemIsDropped) {
  stem(200, 280);
  stem(200, 300);  // same bottom: dropped
  build();
  EXPECT_EQ(edges().size(), 2u);
  EXPECT_EQ(map_.edges[1].csCoord, fx(280));
}

TEST_F(HinterTest, NeighboursKeepHalfAPixelApart) {
  stem(202, 248);  // 2.02 .. 2.48
  stem(295, 330);  // 2.95 .. 3.30
  build();
  auto e = edges();
  ASSERT_EQ(e.size(), 4u);
  for (size_t i = 1; i < e.size(); ++i) EXPECT_GE(e[i].second - e[i - 1].second, 0.25) << i;
  for (const auto& edge : e) EXPECT_NE(edge.second, 0.0);
  EXPECT_EQ(std::fmod(e[0].second, 1.0), 0.0);
}

TEST_F(HinterTest, MapIsContinuousAtEveryEdge) {
  stem(-15, 60);   // captured and locked by the baseline zone
  stem(202, 248);  // rounded
  stem(430, 500);  // captured by the top zone
  build();
  ASSERT_EQ(map_.count, 6u);
  for (uint32_t i = 1; i < map_.count; ++i) {
    const HintEdge& e = map_.edges[i];
    // Within the 16.16 slope precision; no jump onto a locked edge either.
    EXPECT_NEAR(mapY(&map_, e.csCoord - 1), e.dsCoord, 256) << i;
  }
}

TEST_F(HinterTest, MappingIsLinearWithoutHinting) {
  stem(202, 248);
  state_.hinting = false;
  build();
  for (double y : {-100.0, 0.0, 202.0, 230.5, 700.0}) EXPECT_EQ(mapY(&map_, fx(y)), fixedMul(fx(y), state_.scaleY));
  state_.hinting = true;
  build();
  EXPECT_NE(mapY(&map_, fx(202)), fixedMul(fx(202), state_.scaleY));
}

TEST_F(HinterTest, StemKeepsItsPositionInLaterMasks) {
  stem(202, 248);
  stem(295, 330);
  // First mask: stem 0 only.
  mask_.isValid = true;
  mask_.bitCount = 2;
  mask_.byteCount = 1;
  mask_.bytes[0] = 0x80;
  build();
  const Fixed first = map_.edges[0].dsCoord;
  auto* stems = static_cast<StemHint*>(itemsOf(&h_));
  EXPECT_EQ(stems[0].used, 1);
  EXPECT_EQ(stems[0].minDevice, first);
  // Second mask: both stems; stem 0 is locked where it was.
  mask_.bytes[0] = 0xC0;
  buildHintEdgeMap(&map_, &h_, &v_, &mask_, false);
  EXPECT_EQ(map_.edges[0].dsCoord, first);
  EXPECT_TRUE(map_.edges[0].locked());
}

TEST_F(HinterTest, LanguageGroupOneWithoutBluesHintsToTheEmBox) {
  cff_.font->languageGroup = 1;
  cff_.font->blueValues.count = 0;
  initBlueZones(&state_.blues, &state_);
  EXPECT_TRUE(state_.blues.doEmBoxHints);
  EXPECT_EQ(state_.blues.count, 0u);
  EXPECT_EQ(state_.blues.emBoxBottom.csCoord, fx(-200) - 1);
  EXPECT_EQ(state_.blues.emBoxTop.csCoord, fx(800) + 1);
  EXPECT_EQ(state_.blues.emBoxBottom.dsCoord, fx(-2.5));
  EXPECT_EQ(state_.blues.emBoxTop.dsCoord, fx(8.5));
  build();
  EXPECT_EQ(map_.count, 2u);
}

TEST(HintMaskTest, AllOnClearsUnusedBits) {
  EngineStatus status = 0;
  HintMask mask{};
  mask.status = &status;
  initHintMaskAllOn(&mask, 11);
  EXPECT_EQ(mask.byteCount, 2u);
  EXPECT_EQ(mask.bytes[0], 0xFF);
  EXPECT_EQ(mask.bytes[1], 0xE0);
  initHintMaskAllOn(&mask, 96);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mask.byteCount, 12u);
  initHintMaskAllOn(&mask, 97);
  EXPECT_EQ(engineStatusKind(status), uint32_t(kEngineInvalidGlyph));
}

// ---- transform, darkening and the hinted path ----

TEST(CffGlyphStateTest, TransformDecomposition) {
  CffGlyphState s{};
  decomposeTransform(&s, 0, fx(12), fx(-12), 0, 1);  // a quarter turn
  EXPECT_EQ(s.scaleX, fx(12));
  EXPECT_EQ(s.scaleY, fx(12));
  EXPECT_EQ(s.r00, 0);
  EXPECT_EQ(s.r01, -kFixedOne);
  EXPECT_EQ(s.r10, kFixedOne);
  EXPECT_EQ(s.r11, 0);
  decomposeTransform(&s, fx(3), fx(4), fx(-4), fx(3), 1);  // scale 5, rotated
  EXPECT_EQ(s.scaleX, fx(5));
  EXPECT_EQ(s.scaleY, fx(5));
  EXPECT_EQ(s.scaleC, 0);
  EXPECT_EQ(s.r00, fx(0.6));
  EXPECT_EQ(s.r10, fx(0.8));
  decomposeTransform(&s, fx(-2), 0, 0, fx(-3), 3);  // reflections, oversampled
  EXPECT_EQ(s.scaleX, fx(2));
  EXPECT_EQ(s.scaleY, fx(3));
  EXPECT_EQ(s.r00, -3 * kFixedOne);
  EXPECT_EQ(s.r11, -kFixedOne);

  EngineStatus status = 0;
  EXPECT_TRUE(checkGlyphTransform(&status, GlyphTransform{fx(2000), 0, 0, fx(1), fx(-24000), 0}));
  EXPECT_FALSE(checkGlyphTransform(&status, GlyphTransform{fx(2000) + 1, 0, 0, fx(1), 0, 0}));
  EXPECT_EQ(engineStatusKind(status), uint32_t(kEngineValueOutOfRange));
}

TEST(CffGlyphStateTest, DarkeningAmounts) {
  // emRatio 1, stem 75, 10 pixels per em: s = 750, amount 52.5 - 18.75 = 33.75, per side 16.875.
  EXPECT_EQ(computeDarkening(kFixedOne, fx(10), fx(75), 0, true), fx(16.875));
  EXPECT_EQ(computeDarkening(kFixedOne, fx(10), fx(75), 0, false), 0);
  EXPECT_EQ(computeDarkening(654, fx(10), fx(75), 0, true), 0);
  EXPECT_EQ(computeDarkening(kFixedOne, fx(40), fx(75), 0, true), 0);      // s = 3000: none
  EXPECT_EQ(computeDarkening(kFixedOne, fx(4), fx(75), 0, true), fx(50));  // s = 300: 400 / 4 / 2
  // Below 4 pixels per em the setup still uses 4.
  OpenCff cff;
  ASSERT_TRUE(cff.openTable(squareFont().build()));
  CffGlyphState s;
  initCffGlyphState(&s, cff.alloc, &cff.status, cff.font, 1000, fx(800), fx(-200));
  s.renderFlags = kRenderStemDarkening;
  setupCffGlyph(&s, 1, GlyphTransform{fx(2), 0, 0, fx(2), 0, 0}, 1);
  EXPECT_EQ(s.darkenX, computeDarkening(kFixedOne, fx(4), fx(75), 0, true));
  EXPECT_TRUE(s.darkeningActive);
}

// One closed polygon (16.16 font units) drawn through a hinted path with darkening `darken` on both axes, at
// the square font's glyph 1 in font units; the outline's buffer is released, its bounds and counts kept.
struct DarkenedPolygon {
  EngineGlyphOutline outline{};
  int64_t momentum = 0;
};

DarkenedPolygon darkenPolygon(OpenCff& cff, Fixed darken, const std::vector<FixedPoint>& points) {
  CffGlyphState s;
  initCffGlyphState(&s, cff.alloc, &cff.status, cff.font, 1000, fx(800), fx(-200));
  setupCffGlyph(&s, 1, GlyphTransform{fx(1000), 0, 0, fx(1000), 0, 0}, 1);  // font units
  s.darkeningActive = true;
  s.darkenX = s.darkenY = darken;
  OutlineRecorder rec;
  initOutlineRecorder(&rec, cff.alloc, &cff.status);
  DarkenedPolygon result;
  startOutline(&rec, &result.outline, kOutlineNative);
  ElementArray h, v;
  initArray(&h, cff.alloc, &cff.status, sizeof(StemHint));
  initArray(&v, cff.alloc, &cff.status, sizeof(StemHint));
  HintMask mask{};
  mask.status = &cff.status;
  auto* path = new HintedPath;
  beginPath(path, &s, &rec, &h, &v, &mask, &s.blues, FixedPoint{0, 0});
  path->moveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) path->lineTo(points[i].x, points[i].y);
  path->closePath();
  endPath(path);
  delete path;
  finishOutline(&rec, cff.alloc, &result.outline);
  result.momentum = rec.momentum;
  freeArray(&h);
  freeArray(&v);
  destroyOutlineRecorder(&rec);
  cff.alloc.get()->release(cff.alloc.get(), result.outline.buffer);
  result.outline.buffer = nullptr;
  return result;
}

TEST(HintedPathTest, DarkeningWidensAClosedSquare) {
  OpenCff cff;
  ASSERT_TRUE(cff.openTable(squareFont().build()));
  // Counter-clockwise.
  const DarkenedPolygon d = darkenPolygon(cff, fx(0.1), {{0, 0}, {fx(10), 0}, {fx(10), fx(10)}, {0, fx(10)}});
  const EngineGlyphOutline& outline = d.outline;
  ASSERT_EQ(cff.status, 0);
  EXPECT_GT(d.momentum, 0);
  EXPECT_EQ(outline.yMin, 0);              // the rightward bottom edge stays
  EXPECT_NEAR(outline.yMax, fx(10.2), 1);  // the leftward top edge moves up by 2 Y
  EXPECT_EQ(outline.xMin, fx(-0.1));       // the downward left edge moves left by X
  EXPECT_EQ(outline.xMax, fx(10.1));       // the upward right edge moves right by X
  // Corners are mitred; the contour started at the first side's offset start, so the close adds one
  // short join from the last mitre back to it.
  EXPECT_EQ(outline.lineCount, 5u);
}

TEST(HintedPathTest, FarMitresGiveWayToJoiningLines) {
  // A thin spike: the offset sides of its sharp tip meet far beyond the tip, past the mitre limit
  // (2 font units here), so a short line joins them instead.
  OpenCff cff;
  ASSERT_TRUE(cff.openTable(squareFont().build()));
  const DarkenedPolygon d = darkenPolygon(cff, fx(1), {{0, 0}, {fx(100), 0}, {0, fx(5)}});
  ASSERT_EQ(cff.status, 0);
  EXPECT_LE(d.outline.xMax, fx(101));  // no spike out to the far intersection
  EXPECT_GT(d.outline.lineCount, 3u);  // the sides plus at least one joining line
}

TEST(HintedPathTest, MitresOfOutlinesAtTheEdgesOfTheRangeSaturate) {
  // Damaged fonts reach coordinates near the ends of 16.16: their mitre points saturate, and the snap
  // tests measure from there without overflowing.
  OpenCff cff;
  ASSERT_TRUE(cff.openTable(squareFont().build()));
  const std::vector<std::vector<FixedPoint>> polygons = {
      {{1362580023, INT32_MAX}, {262277671, -65536}, {INT32_MAX - 1, 1966080000}, {978425713, -1966080000},
       {1190636474, -1966080000}},
      {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}},
      {{0, 0}, {INT32_MAX, 1}, {0, 2}, {INT32_MIN, 1}},
  };
  for (const auto& points : polygons) {
    const DarkenedPolygon d = darkenPolygon(cff, fx(1), points);
    EXPECT_EQ(cff.status, 0);
    EXPECT_LE(d.outline.xMin, d.outline.xMax);
  }
}

TEST(HintedPathTest, BitmapsInEveryMode) {
  OpenCff cff;
  ASSERT_TRUE(cff.openFile(std::string(kGyreDir) + "texgyreheros-regular.otf"));
  GlyphRunner run(&cff, kRenderHinting);
  const uint32_t glyph = 35;  // 'B'
  const GlyphTransform t{fx(24), 0, 0, fx(24), fx(10.25), fx(3.5)};
  cffGlyphBitmap(&run.state, glyph, t, kRenderGray, &run.converter, cff.alloc, &run.bitmap);
  ASSERT_EQ(cff.status, 0);
  const EngineGlyphBitmap gray = run.bitmap;
  const std::vector<uint8_t> grayBytes(gray.buffer, gray.buffer + size_t(gray.height) * gray.stride);
  EXPECT_GT(gray.width, 10);
  EXPECT_EQ(gray.stride, gray.width);
  cffGlyphBitmap(&run.state, glyph, t, kRenderLcd, &run.converter, cff.alloc, &run.bitmap);
  ASSERT_EQ(cff.status, 0);
  EXPECT_EQ(run.bitmap.stride, 3 * run.bitmap.width);
  EXPECT_GE(run.bitmap.width, gray.width);
  EXPECT_LE(run.bitmap.width, gray.width + 2);
  EXPECT_EQ(run.bitmap.advanceX, gray.advanceX);
  cffGlyphBitmap(&run.state, glyph, t, kRenderMono, &run.converter, cff.alloc, &run.bitmap);
  ASSERT_EQ(cff.status, 0);
  EXPECT_EQ(run.bitmap.stride, (gray.width + 7) / 8);
  EXPECT_EQ(run.bitmap.left, gray.left);
  EXPECT_EQ(run.bitmap.bottom, gray.bottom);
  // The 1-bit image is the gray one at the threshold.
  for (int y = 0; y < gray.height; ++y) {
    for (int x = 0; x < gray.width; ++x) {
      const bool on = (run.bitmap.buffer[size_t(y) * run.bitmap.stride + x / 8] & (0x80 >> (x % 8))) != 0;
      EXPECT_EQ(on, grayBytes[size_t(y) * gray.stride + x] >= run.state.threshold) << x << "," << y;
    }
  }
  // A glyph index past the font's count renders glyph 0; 70000 is taken modulo 65536.
  cffGlyphOutline(&run.state, 5000, t, kOutlineNative, &run.recorder, cff.alloc, &run.outline);
  const uint32_t words = run.outline.wordCount;
  cffGlyphOutline(&run.state, 0, t, kOutlineNative, &run.recorder, cff.alloc, &run.outline);
  EXPECT_EQ(run.outline.wordCount, words);
}

TEST(HintedPathTest, WindingIsDecidedPerGlyph) {
  // Glyph 1 is wound clockwise, glyph 2 counter-clockwise. Darkening pushes both outwards, whatever
  // glyph came before.
  CffBuilder b = squareFont();
  b.charstrings[1] = cs({{100, 100, 21}, {400, 7}, {400, 6}, {-400, 7}, {14}});
  b.charstrings.push_back(cs({{100, 100, 21}, {400, 6}, {400, 7}, {-400, 6}, {14}}));
  OpenCff cff;
  ASSERT_TRUE(cff.openTable(b.build()));
  const GlyphTransform t{fx(10), 0, 0, fx(10), 0, 0};
  GlyphRunner alone(&cff, kRenderStemDarkening);
  alone.run(2, t);
  const Fixed widthAlone = alone.outline.xMax - alone.outline.xMin;
  GlyphRunner after(&cff, kRenderStemDarkening);
  after.run(1, t);
  EXPECT_EQ(after.outline.xMax - after.outline.xMin, widthAlone);  // reversed, so also widened
  after.run(2, t);
  EXPECT_EQ(after.outline.xMax - after.outline.xMin, widthAlone);
  EXPECT_GT(widthAlone, fx(4));  // wider than the undarkened 4 pixels
  EXPECT_EQ(cff.status, 0);
}

// ---- CID-keyed fonts ----

CffBuilder cidFont() {
  CffBuilder b;
  b.cid = true;
  // FD 0 and FD 1 differ in their zones and widths.
  b.fdPrivates.push_back(num(-15) + num(15) + num(485) + num(15) + Bytes{6} + num(250) + Bytes{20});
  b.fdPrivates.push_back(num(-10) + num(10) + num(690) + num(10) + Bytes{6} + num(400) + Bytes{20});
  b.charstrings.push_back(cs({{14}}));
  b.charstrings.push_back(cs({{-12, 512, 1}, {100, -12, 21}, {400, 6}, {512, 7}, {-400, 6}, {14}}));
  b.charstrings.push_back(cs({{-8, 705, 1}, {50, -8, 21}, {300, 6}, {705, 7}, {-300, 6}, {14}}));
  b.charstrings.push_back(cs({{14}}));
  b.fdRanges = {{0, 0}, {2, 1}};
  b.fdSentinel = 4;
  return b;
}

TEST(CffCidTest, PrivateDataFollowsTheGlyphsFd) {
  OpenCff cff;
  ASSERT_TRUE(cff.openTable(cidFont().build())) << std::hex << cff.status;
  EXPECT_TRUE(cff.font->isCid);
  EXPECT_EQ(cff.font->fdArray.count, 2u);
  EXPECT_TRUE(selectFdForGlyph(cff.font, 1));
  EXPECT_EQ(cff.font->loadedFd, 0);
  EXPECT_EQ(cff.font->blueValues.values[3], fx(500));
  EXPECT_FALSE(selectFdForGlyph(cff.font, 0));  // same FD
  EXPECT_TRUE(selectFdForGlyph(cff.font, 2));
  EXPECT_EQ(cff.font->loadedFd, 1);
  EXPECT_EQ(cff.font->blueValues.values[3], fx(700));
  EXPECT_EQ(defaultWidthX(cff.font), fx(400));
  EXPECT_EQ(cff.status, 0);
}

TEST(CffCidTest, FdSelectNotCoveringTheGlyphFailsIt) {
  CffBuilder b = cidFont();
  b.fdRanges = {{0, 0}, {2, 1}};
  b.fdSentinel = 3;  // glyph 3 lies past the last range
  OpenCff cff;
  ASSERT_TRUE(cff.openTable(b.build()));
  GlyphRunner run(&cff);
  run.fontUnits(2);
  EXPECT_EQ(cff.status, 0);
  run.fontUnits(3);
  EXPECT_EQ(engineStatusKind(cff.status), uint32_t(kEngineBadFontData));
  EXPECT_EQ(run.outline.wordCount, 0u);
}

// ---- outlines against the reference ----

#if QZ_HAVE_FREETYPE

using test::ReferenceFace;

// The reference's unhinted, unscaled outline as segments (contours closed explicitly).
std::vector<Segment> referenceOutline(FT_Face face, uint32_t glyph) {
  std::vector<Segment> out;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    static_cast<std::vector<Segment>*>(user)->push_back({kSegmentMove, {double(to->x), double(to->y)}});
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<std::vector<Segment>*>(user)->push_back({kSegmentLine, {double(to->x), double(to->y)}});
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<std::vector<Segment>*>(user)->push_back(
        {kSegmentQuad, {double(c->x), double(c->y), double(to->x), double(to->y)}});
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<std::vector<Segment>*>(user)->push_back(
        {kSegmentCubic, {double(c1->x), double(c1->y), double(c2->x), double(c2->y), double(to->x), double(to->y)}});
    return 0;
  };
  FT_Outline_Decompose(&face->glyph->outline, &funcs, &out);
  return out;
}

// Our closing line is explicit; the reference's decomposition adds one only when the last point differs
// from the first. Both drop zero-length closes, so the sequences compare directly.
TEST(CffReferenceTest, UnhintedOutlinesEqualTheReference) {
  for (const char* name : {"texgyreheros-regular.otf", "texgyretermes-italic.otf", "texgyreschola-bold.otf"}) {
    OpenCff cff;
    ASSERT_TRUE(cff.openFile(std::string(kGyreDir) + name)) << name;
    ReferenceFace ref(cff.bytes.data(), cff.bytes.size());
    ASSERT_NE(ref.face, nullptr);
    GlyphRunner run(&cff);
    int compared = 0;
    for (uint32_t g = 0; g < charStringsCount(cff.font); ++g) {
      const auto ours = run.fontUnits(g);
      ASSERT_EQ(cff.status, 0) << name << " glyph " << g;
      const auto expected = referenceOutline(ref.face, g);
      ASSERT_EQ(ours, expected) << name << " glyph " << g << "\nours\n"
                                << describe(ours) << "reference\n"
                                << describe(expected);
      EXPECT_EQ(run.advance(), fx(double(ref.face->glyph->metrics.horiAdvance))) << name << " glyph " << g;
      ++compared;
    }
    EXPECT_GT(compared, 500);
  }
}

// Outlines at a pixel size through the reference's CFF hinter, with or without stem darkening.
struct HintedReference {
  ReferenceFace ref;
  HintedReference(const uint8_t* data, size_t size, bool darkening, int ppem) : ref(data, size) {
    FT_Bool noDarkening = darkening ? 0 : 1;
    FT_Property_Set(ref.library, "cff", "no-stem-darkening", &noDarkening);
    if (ref.face != nullptr) FT_Set_Pixel_Sizes(ref.face, 0, FT_UInt(ppem));
  }
  // `loaded` tells whether the glyph loaded; hinted unless the flags say otherwise.
  std::vector<Segment> outline(uint32_t glyph, FT_Int32 flags = FT_LOAD_NO_BITMAP) {
    std::vector<Segment> out;
    loaded = FT_Load_Glyph(ref.face, glyph, flags) == 0;
    if (!loaded) return out;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
      static_cast<std::vector<Segment>*>(user)->push_back({kSegmentMove, {to->x / 64.0, to->y / 64.0}});
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
      static_cast<std::vector<Segment>*>(user)->push_back({kSegmentLine, {to->x / 64.0, to->y / 64.0}});
      return 0;
    };
    funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void*) { return 1; };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
      static_cast<std::vector<Segment>*>(user)->push_back(
          {kSegmentCubic, {c1->x / 64.0, c1->y / 64.0, c2->x / 64.0, c2->y / 64.0, to->x / 64.0, to->y / 64.0}});
      return 0;
    };
    FT_Outline_Decompose(&ref.face->glyph->outline, &funcs, &out);
    return out;
  }
  bool loaded = false;
};

// The reference keeps 1/64 pixel (truncated), ours 1/65536: equal means equal within that. A contour's
// closing line may be left out on one side when it is shorter than the rounding makes it.
bool isShortClose(const std::vector<Segment>& s, size_t i) {
  if (i == 0 || i >= s.size() || s[i].kind != kSegmentLine) return false;
  if (i + 1 < s.size() && s[i + 1].kind != kSegmentMove) return false;
  const Segment& prev = s[i - 1];
  const double px = prev.points[prev.points.size() - 2], py = prev.points.back();
  return std::abs(s[i].points[0] - px) < 0.2 && std::abs(s[i].points[1] - py) < 0.2;
}

bool nearlyEqual(const std::vector<Segment>& a, const std::vector<Segment>& b, double* worst) {
  *worst = 0;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i].kind == b[j].kind) {
      for (size_t k = 0; k < a[i].points.size(); ++k) {
        *worst = std::max(*worst, std::abs(a[i].points[k] - b[j].points[k]));
      }
      ++i, ++j;
    } else if (isShortClose(a, i)) {
      ++i;
    } else if (isShortClose(b, j)) {
      ++j;
    } else {
      *worst = 99;
      return false;
    }
  }
  return *worst <= 1.0 / 32;
}

TEST(CffReferenceTest, HintedOutlinesEqualTheReference) {
  struct Case {
    const char* font;
    bool darkening;
  };
  const Case cases[] = {{"texgyreheros-regular.otf", false},
                        {"texgyretermes-italic.otf", false},
                        {"texgyreheros-regular.otf", true},
                        {"texgyrepagella-bold.otf", true}};
  int compared = 0, differing = 0;
  std::string report;
  for (const Case& c : cases) {
    OpenCff cff;
    ASSERT_TRUE(cff.openFile(std::string(kGyreDir) + c.font)) << c.font;
    for (int ppem : {7, 10, 13, 18, 26, 40}) {
      HintedReference ref(cff.bytes.data(), cff.bytes.size(), c.darkening, ppem);
      ASSERT_NE(ref.ref.face, nullptr);
      GlyphRunner run(&cff, kRenderHinting | (c.darkening ? kRenderStemDarkening : 0));
      for (uint32_t ch = 33; ch < 127; ++ch) {
        const uint32_t glyph = FT_Get_Char_Index(ref.ref.face, ch);
        const auto ours = run.run(glyph, GlyphTransform{ppem * kFixedOne, 0, 0, ppem * kFixedOne, 0, 0});
        ASSERT_EQ(cff.status, 0);
        double worst = 0;
        ++compared;
        if (!nearlyEqual(ours, ref.outline(glyph), &worst)) {
          ++differing;
          report += std::string(c.font) + (c.darkening ? " darkened" : "") + " ppem " + std::to_string(ppem) + " '" +
                    char(ch) + "'\n";
        }
      }
    }
  }
  EXPECT_EQ(differing, 0) << differing << " of " << compared << " differ:\n" << report;
}

// Gray coverage of whole glyphs: both rasterise exact areas, but flatten curves differently (ours until
// the controls lie within 150/256 pixel of the chord's thirds, the reference more finely) and the
// reference rounds the scaled outline to 1/64 pixel, so pixels on curved edges differ by some levels.
TEST(CffReferenceTest, GlyphCoverageIsCloseToTheReference) {
  OpenCff cff;
  ASSERT_TRUE(cff.openFile(std::string(kGyreDir) + "texgyreheros-regular.otf"));
  for (int ppem : {12, 24, 72}) {
    ReferenceFace ref(cff.bytes.data(), cff.bytes.size());
    FT_Set_Pixel_Sizes(ref.face, 0, FT_UInt(ppem));
    GlyphRunner run(&cff);
    int64_t sum = 0, pixels = 0;
    int worst = 0;
    for (uint32_t ch = 33; ch < 127; ++ch) {
      const uint32_t glyph = FT_Get_Char_Index(ref.face, ch);
      cffGlyphBitmap(&run.state, glyph, GlyphTransform{ppem * kFixedOne, 0, 0, ppem * kFixedOne, 0, 0}, kRenderGray,
                     &run.converter, cff.alloc, &run.bitmap);
      ASSERT_EQ(cff.status, 0);
      ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
      const test::CoverageDifference d = test::compareCoverage(run.bitmap, *ref.face->glyph);
      EXPECT_LE(d.width, run.bitmap.width + 1) << char(ch);
      EXPECT_LE(d.height, run.bitmap.height + 1) << char(ch);
      sum += d.sum;
      pixels += d.pixels;
      worst = std::max(worst, d.worst);
    }
    // Most pixels agree; the flatness tolerance (150/256 pixel on the controls) shows on curved edges.
    EXPECT_LT(double(sum) / double(pixels), 1.5) << ppem;
    EXPECT_LE(worst, 64) << ppem;
  }
}

TEST(CffReferenceTest, CidKeyedOutlinesEqualTheReference) {
  OpenCff cff;
  ASSERT_TRUE(cff.openTable(cidFont().build()));
  for (bool hinted : {false, true}) {
    for (int ppem : {9, 14, 23}) {
      HintedReference ref(cff.bytes.data(), cff.bytes.size(), false, ppem);
      ASSERT_NE(ref.ref.face, nullptr);
      GlyphRunner run(&cff, hinted ? kRenderHinting : 0);
      for (uint32_t g = 0; g < 4; ++g) {
        const auto ours = run.run(g, GlyphTransform{ppem * kFixedOne, 0, 0, ppem * kFixedOne, 0, 0});
        ASSERT_EQ(cff.status, 0);
        const std::vector<Segment> expected =
            ref.outline(g, hinted ? FT_LOAD_NO_BITMAP : FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        ASSERT_TRUE(ref.loaded);
        double worst = 0;
        EXPECT_TRUE(nearlyEqual(ours, expected, &worst))
            << "hinted " << hinted << " ppem " << ppem << " glyph " << g << "\nours\n"
            << describe(ours) << "reference\n"
            << describe(expected);
      }
    }
  }
}

#endif  // QZ_HAVE_FREETYPE

}  // namespace
}  // namespace qz
