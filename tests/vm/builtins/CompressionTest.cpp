// ByteArray compression: zlib, raw deflate and LZMA against python's zlib and
// lzma (CompressionFixtures.inc), the container header, and the rule that a
// failed operation leaves the array exactly as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (gcc ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz {
namespace {

// One generated input with python's output for it in three formats. The input itself is not
// stored: kind and length are enough to rebuild it through makeInput, so both sides must follow
// the same generation rule.
struct CompressionFixture {
  const char* kind;
  uint32_t length;
  const uint8_t* zlib;
  uint32_t zlibLength;
  const uint8_t* deflate;
  uint32_t deflateLength;
  const uint8_t* lzma;
  uint32_t lzmaLength;
};
#include "CompressionFixtures.inc"

using Bytes = std::vector<uint8_t>;

/// The same rule as make_input in gen_compression_fixtures.py.
Bytes makeInput(const std::string& kind, uint32_t n) {
  // The vector starts zero-filled, so a kind matching no branch below also yields n zero bytes and
  // raises no error.
  Bytes out(n);
  if (kind == "abc") {
    // There is no wrap-around here, so this kind is meant for lengths up to 3.
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>("abc"[i]);
  } else if (kind == "pattern") {
    // 251 is prime, so the sequence repeats only after 251 bytes; i = 36 gives 252 % 251 = 1.
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 7) % 251);
  } else if (kind == "text") {
    static const char unit[] = "The quick brown fox jumps over the lazy dog. ";
    // Subtracting 1 leaves out the terminating zero, so the 45 characters repeat without a gap and
    // i = 45 is 'T' again.
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(unit[i % (sizeof(unit) - 1)]);
  } else if (kind == "random") {
    uint32_t x = 12345;
    for (uint32_t i = 0; i < n; ++i) {
      // Unsigned arithmetic wraps modulo 2^32 and the mask keeps 31 bits, so the sequence is the
      // same on every platform. The first step gives 1406932606, whose bits 16 to 23 make the
      // first byte 220. The low bits of such a generator repeat quickly, which is why the byte is
      // taken from higher up.
      x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
      out[i] = static_cast<uint8_t>(x >> 16);
    }
  }
  return out;  // "zeros" stays zero
}

// The application identifier the services report (null: none).
const char* gApplicationId = nullptr;
// Declared ahead of the fixture because SetUp takes its address; the body needs nothing from the
// fixture.
String* testApplicationId(Toplevel* toplevel);

class CompressionTest : public test::BuiltinWorld {
 protected:
  void SetUp() override {
    BuiltinWorld::SetUp();
    services_.applicationId = &testApplicationId;
    setDataIOServices(&services_);
  }
  void TearDown() override {
    // Registration was by address, so it is withdrawn before services_ is destroyed with the
    // fixture.
    setDataIOServices(nullptr);
    // An identifier left set would carry over into the next test and could change its LZMA output.
    gApplicationId = nullptr;
    BuiltinWorld::TearDown();
  }

  ScriptValue arrayOf(const Bytes& bytes) {
    ScriptValue v = construct(BuiltinClass::ByteArray);
    if (!bytes.empty()) coreOf(v).write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return v;
  }
  // The value must hold a ByteArray. The reference points into that object, so changes made
  // through it are seen by later script calls.
  ByteArrayCore& coreOf(ScriptValue v) { return ByteArrayObject::ofValue(v)->core(); }
  Bytes bytesOf(ScriptValue v) {
    ByteArrayCore& c = coreOf(v);
    // An empty array takes the second branch, so no range is built from its data pointer.
    return c.length() ? Bytes(c.bytes(), c.bytes() + c.length()) : Bytes{};
  }
  uint32_t position(ScriptValue v) { return coreOf(v).position(); }

  /// Everything "unchanged" covers.
  struct State {
    // This is a full copy, so a later in-place change to the array cannot alter the snapshot.
    Bytes bytes;
    uint32_t capacity;
    uint32_t position;
    bool borrowed;
    // Kept for its address alone: moving equal contents to a new block also counts as a change.
    const uint8_t* data;
  };
  State stateOf(ScriptValue v) {
    ByteArrayCore& c = coreOf(v);
    return {bytesOf(v), c.capacity(), c.position(), c.isBorrowed(), c.bytes()};
  }
  void expectUnchanged(ScriptValue v, const State& before) {
    State now = stateOf(v);
    EXPECT_EQ(now.bytes, before.bytes);
    EXPECT_EQ(now.capacity, before.capacity);
    EXPECT_EQ(now.position, before.position);
    EXPECT_EQ(now.borrowed, before.borrowed);
    EXPECT_EQ(now.data, before.data);
  }

  DataIOServices services_;
};

String* testApplicationId(Toplevel* toplevel) {
  return gApplicationId ? toplevel->core()->newStringFromCString(gApplicationId) : nullptr;
}

TEST_F(CompressionTest, ZlibAndDeflateMatchPython) {
  for (const CompressionFixture& f : kCompressionFixtures) {
    SCOPED_TRACE(f.kind);
    Bytes input = makeInput(f.kind, f.length);
    ScriptValue z = arrayOf(input);
    call(z, "compress");
    // Byte equality is stricter than a round trip: the encoder must make the same matching and
    // block choices as python's, not merely produce a decodable stream.
    EXPECT_EQ(bytesOf(z), Bytes(f.zlib, f.zlib + f.zlibLength));
    // Compression leaves the position at the end of its output, while decompression below puts it
    // back to 0.
    EXPECT_EQ(position(z), f.zlibLength);
    // The stream came from compress without an argument, so decoding it under an explicit name
    // also shows that zlib is the default.
    call(z, "uncompress", {s("zlib")});
    EXPECT_EQ(bytesOf(z), input);
    EXPECT_EQ(position(z), 0u);

    ScriptValue d = arrayOf(input);
    call(d, "deflate");
    EXPECT_EQ(bytesOf(d), Bytes(f.deflate, f.deflate + f.deflateLength));
    call(d, "inflate");
    EXPECT_EQ(bytesOf(d), input);

    // Python's streams decode here too.
    ScriptValue pz = arrayOf(Bytes(f.zlib, f.zlib + f.zlibLength));
    call(pz, "uncompress");
    EXPECT_EQ(bytesOf(pz), input);
  }
}

TEST_F(CompressionTest, OutputsFarLargerThanTheInputGrowAsNeeded) {
  // The output block is sized from the density seen when it first fills:
  // streams whose density stays, drops (zeros after text) or rises (text
  // after zeros) must all come out whole, with zeros past the end.
  Bytes text = makeInput("text", 300000), zeros(600000, 0), random = makeInput("random", 40000);
  // 300000 bytes of text, then 600000 zeros: an estimate taken from the text is far too low for
  // the rest.
  Bytes denser = text;
  denser.insert(denser.end(), zeros.begin(), zeros.end());
  // 600000 zeros, then 40000 random bytes and the text: an estimate taken from the zeros is far
  // too high for what follows.
  Bytes sparser = zeros;
  sparser.insert(sparser.end(), random.begin(), random.end());
  sparser.insert(sparser.end(), text.begin(), text.end());
  for (const Bytes* input : {&text, &denser, &sparser}) {
    for (const char* op : {"zlib", "deflate"}) {
      SCOPED_TRACE(op);
      ScriptValue v = arrayOf(*input);
      call(v, "compress", {s(op)});
      // Keeps the case meaningful: output over four times the input forces growth. The last input
      // has 940000 bytes, so its limit is 235000, well above the 40000 random bytes that hardly
      // shrink.
      ASSERT_LT(coreOf(v).length(), input->size() / 4);
      call(v, "uncompress", {s(op)});
      EXPECT_EQ(bytesOf(v), *input);
      ByteArrayCore& c = coreOf(v);
      // Extending the length to the capacity exposes the spare bytes behind the data, where
      // leftovers of decoding would show.
      c.setLength(c.capacity());
      // One flag collects the result, so a bad block reports a single failure instead of one per
      // byte.
      bool zero = true;
      for (uint32_t i = static_cast<uint32_t>(input->size()); i < c.capacity(); ++i) zero = zero && c.bytes()[i] == 0;
      EXPECT_TRUE(zero);
    }
  }
}

TEST_F(CompressionTest, LzmaWithTheEndMarkerMatchesPython) {
  // With this identifier reported, the LZMA output carries the end marker that python writes;
  // TearDown clears it again.
  gApplicationId = "com.welkor.zul.SwfCompress";
  for (const CompressionFixture& f : kCompressionFixtures) {
    SCOPED_TRACE(f.kind);
    Bytes input = makeInput(f.kind, f.length);
    ScriptValue a = arrayOf(input);
    call(a, "compress", {s("lzma")});
    EXPECT_EQ(bytesOf(a), Bytes(f.lzma, f.lzma + f.lzmaLength));
    EXPECT_EQ(position(a), f.lzmaLength);
  }
}

TEST_F(CompressionTest, LzmaRoundTripsAndDecodesPythonStreams) {
  for (const CompressionFixture& f : kCompressionFixtures) {
    SCOPED_TRACE(f.kind);
    Bytes input = makeInput(f.kind, f.length);
    ScriptValue a = arrayOf(input);
    call(a, "compress", {s("lzma")});
    // No identifier is set here, so this stream is the form without the marker.
    Bytes packed = bytesOf(a);
    // Without the marker the stream is shorter than the marked one.
    EXPECT_LT(packed.size(), f.lzmaLength);
    // The first five bytes, properties and dictionary size, do not depend on the marker, so they
    // must still agree with python's.
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 5), Bytes(f.lzma, f.lzma + 5));
    call(a, "uncompress", {s("lzma")});
    EXPECT_EQ(bytesOf(a), input);
    EXPECT_EQ(position(a), 0u);

    // The same decoder has to accept the marked form too, although the header already states the
    // length.
    ScriptValue p = arrayOf(Bytes(f.lzma, f.lzma + f.lzmaLength));
    call(p, "uncompress", {s("lzma")});
    EXPECT_EQ(bytesOf(p), input);
  }
}

TEST_F(CompressionTest, LzmaHeaderOfThreeBytes) {
  ScriptValue a = arrayOf({'a', 'b', 'c'});
  call(a, "compress", {s("lzma")});
  Bytes out = bytesOf(a);
  // Must stop the test on failure, since the next line reads 13 bytes.
  ASSERT_GE(out.size(), 13u);
  // The properties byte packs (2 * 5 + 0) * 9 + 3 = 93 = 0x5D. The next four bytes are the
  // dictionary size, low byte first: 0x00100000, or 1 MiB. The last eight hold the uncompressed
  // length, 3.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 13), (Bytes{0x5D, 0, 0, 0x10, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
}

#if defined(__SANITIZE_ADDRESS__)
// The largest single allocation made while the watch is on.
std::atomic<bool> gWatchAllocations{false};
// Atomic because the hook runs on whichever thread allocates.
std::atomic<size_t> gLargestAllocation{0};

// Runs inside the allocator, so it must not allocate itself; it touches nothing but the two
// atomics.
void noteAllocation(const volatile void*, size_t size) {
  if (!gWatchAllocations.load(std::memory_order_relaxed)) return;
  size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this size is stored or a size at least
  // as large is already there.
  while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
  }
}
void noteFree(const volatile void*) {}

TEST_F(CompressionTest, LzmaDictionaryClaimAllocatesNothingLarge) {
  // Static, so a repeated run in the same process does not install the hooks a second time.
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(&noteAllocation, &noteFree) != 0;
  ASSERT_TRUE(hooked);
  // 14 bytes announcing a 4 GiB dictionary for one byte of output.
  ScriptValue a = arrayOf({0x5D, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  // Reset and switched on only after the array is built, so the setup does not count towards the
  // maximum.
  gLargestAllocation = 0;
  gWatchAllocations = true;
  Thrown t = thrown([&] { call(a, "uncompress", {s("lzma")}); });
  gWatchAllocations = false;
  EXPECT_EQ(t.id, 2058);
  EXPECT_LT(gLargestAllocation.load(), size_t{1} << 20);
}
#endif

TEST_F(CompressionTest, LzmaMatchesFarBehindAFewInputBytesDecode) {
  // A tiny stream whose last match reaches back half a megabyte: the
  // dictionary grows past what the input's size suggests.
  Bytes input(256 + (512u << 10) + 256, 0);
  // The same 256 noise bytes go to both ends of 524800 bytes, with zeros between. The second copy
  // starts 524544 bytes after the first, which is the distance its match has to reach.
  uint32_t x = 7;
  for (int i = 0; i < 256; ++i) {
    x = x * 1103515245u + 12345u;
    input[i] = input[input.size() - 256 + i] = static_cast<uint8_t>(x >> 16);
  }
  ScriptValue a = arrayOf(input);
  call(a, "compress", {s("lzma")});
  // The case needs a small input: under 4096 bytes here must expand to 524800.
  ASSERT_LT(coreOf(a).length(), 4096u);
  call(a, "uncompress", {s("lzma")});
  EXPECT_EQ(bytesOf(a), input);
}

TEST_F(CompressionTest, EmptyArraysStayEmpty) {
  for (const char* algorithm : {"zlib", "deflate", "lzma"}) {
    ScriptValue a = construct(BuiltinClass::ByteArray);
    // Empty input gets no header or stream at all, and uncompress accepts the empty result,
    // although a nonempty LZMA input shorter than 13 bytes is an error.
    call(a, "compress", {s(algorithm)});
    EXPECT_EQ(coreOf(a).length(), 0u) << algorithm;
    call(a, "uncompress", {s(algorithm)});
    EXPECT_EQ(coreOf(a).length(), 0u) << algorithm;
  }
}

TEST_F(CompressionTest, TrailingBytesAfterAZlibStreamAreIgnored) {
  const CompressionFixture& f = kCompressionFixtures[1];
  Bytes packed(f.zlib, f.zlib + f.zlibLength);
  packed.insert(packed.end(), {1, 2, 3, 4});
  ScriptValue a = arrayOf(packed);
  call(a, "uncompress");
  EXPECT_EQ(bytesOf(a), makeInput(f.kind, f.length));
}

TEST_F(CompressionTest, FailuresLeaveTheArrayUnchanged) {
  const CompressionFixture& f = kCompressionFixtures[2];
  Bytes zlib(f.zlib, f.zlib + f.zlibLength);
  Bytes lzma(f.lzma, f.lzma + f.lzmaLength);
  // Removes the end marker and part of the data while the header still states the full length.
  Bytes truncatedLzma(lzma.begin(), lzma.end() - 20);
  Bytes hugeLzma = lzma;
  hugeLzma[5] = 0xFF;  // announces 4 GiB - 1 bytes: refused before any allocation
  hugeLzma[6] = 0xFF;
  hugeLzma[7] = 0xFF;
  hugeLzma[8] = 0xFF;
  Bytes lyingLzma = lzma;  // announces far more than the stream holds
  lyingLzma[5] = 0;
  lyingLzma[6] = 0;
  lyingLzma[7] = 0;
  // Only the top byte of the low half is set, so the length reads 0x40000000, 1 GiB. That is
  // within the limit, so the error must come from the stream itself and not from the size check.
  lyingLzma[8] = 0x40;
  Bytes bigSizeLzma(13, 0);
  bigSizeLzma[0] = 0x5D;
  // Byte 9 is the fifth byte of the length, so it reads 2^32. Cut to 32 bits it would be 0 and
  // look like an empty result.
  bigSizeLzma[9] = 1;
  struct Row {
    const char* name;
    Bytes input;
    const char* algorithm;
    const char* errorClass;
    int32_t id;
  };
  // Each row fails at a different stage: name lookup, header, size limit or stream data. 0xE1 is
  // 225, one above the largest valid properties byte, and "ZLIB" shows that names are
  // case-sensitive.
  const Row rows[] = {
      {"deflate data as zlib", Bytes(f.deflate, f.deflate + f.deflateLength), "zlib", "IOError", 2058},
      {"truncated zlib", Bytes(zlib.begin(), zlib.end() - 5), "zlib", "IOError", 2058},
      {"corrupt deflate", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, "deflate", "IOError", 2058},
      {"truncated lzma", truncatedLzma, "lzma", "IOError", 2058},
      {"lzma announcing more than it holds", lyingLzma, "lzma", "IOError", 2058},
      {"lzma size beyond the limit", hugeLzma, "lzma", "MemoryError", 1000},
      {"lzma size above 32 bits", bigSizeLzma, "lzma", "MemoryError", 1000},
      {"lzma shorter than its header", Bytes(12, 0x5D), "lzma", "IOError", 2058},
      {"bad lzma properties", Bytes{0xE1, 0, 0, 0x10, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2}, "lzma", "IOError", 2058},
      {"unknown name", Bytes{1, 2, 3}, "ZLIB", "IOError", 2058},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptValue a = arrayOf(r.input);
    // Position 2 is neither the start nor the end of any row's input, so a reset to 0 or a move to
    // the end would show.
    coreOf(a).setPosition(2);
    State before = stateOf(a);
    Thrown t = thrown([&] { call(a, "uncompress", {s(r.algorithm)}); });
    EXPECT_EQ(t.className, r.errorClass);
    EXPECT_EQ(t.id, r.id);
    expectUnchanged(a, before);
  }
  ScriptValue a = arrayOf({1, 2, 3});
  EXPECT_EQ(thrown([&] { call(a, "compress", {s("Deflate")}); }).id, 2058);
}

TEST_F(CompressionTest, BorrowedBytesCompressWithoutTouchingTheOwner) {
  static const uint8_t asset[] = "borrowed bytes borrowed bytes borrowed bytes";
  ScriptValue owner = construct(BuiltinClass::ByteArray);
  ScriptValue a = construct(BuiltinClass::ByteArray);
  // The array now refers to asset instead of holding a copy, so asset must outlive it; hence the
  // static storage. The size includes the terminating zero, 45 bytes in all.
  coreOf(a).borrow(ByteArrayObject::ofValue(owner), asset, sizeof(asset));
  // A failed uncompress keeps the borrowed state.
  State before = stateOf(a);
  // The text starts with 'b', 0x62, whose low four bits are not the 8 that a zlib header requires.
  EXPECT_EQ(thrown([&] { call(a, "uncompress"); }).id, 2058);
  expectUnchanged(a, before);
  EXPECT_NE(coreOf(a).borrowOwner(), nullptr);
  // Success replaces the borrowed bytes with the array's own block and drops the link to the
  // owner.
  call(a, "compress");
  EXPECT_FALSE(coreOf(a).isBorrowed());
  EXPECT_EQ(coreOf(a).borrowOwner(), nullptr);
  call(a, "uncompress");
  EXPECT_EQ(bytesOf(a), Bytes(asset, asset + sizeof(asset)));
  // Compares the asset itself, to catch a write made through the borrowed pointer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(asset)), "borrowed bytes borrowed bytes borrowed bytes");
}

TEST_F(CompressionTest, SharedArraysAreRefused) {
  ScriptValue a = arrayOf({1, 2, 3});
  set(a, "shareable", kTrueValue);
  // A second holder of the buffer makes it shared.
  ByteArrayCore other(top(), coreOf(a));
  // The second core has to stay in scope during this call, as it is what makes the buffer shared.
  Thrown t = thrown([&] { call(a, "compress"); });
  EXPECT_EQ(t.className, "ArgumentError");
  EXPECT_EQ(t.id, 3735);
  EXPECT_EQ(bytesOf(a), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace qz
