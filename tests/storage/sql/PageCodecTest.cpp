// The page transform against its one-block-at-a-time reference and the
// published AES-128 test vector: keystream, MAC, page 1's plain header bytes,
// fresh IVs, forged pages and the cyclic key.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "storage/sql/crypt/internal/PageCodec.h"

namespace qz::storage::sql::crypt {
namespace {

// Pins the exact bytes of an encrypted page: content XORed with a keystream, then a 16-byte MAC
// covered by the stream's last 16 bytes, then the 16-byte IV in clear. The checks build on each
// other: a fixed vector proves the AES block, the block proves the counter step, and the page
// tests recompute stream and MAC with the reference functions. Since each encryption draws its own
// IV, those tests read it back from the codec's output before computing what to expect. Decryption
// works in place and needs the key in the slot it is given, so the tests fill both slots first.
TEST(PageCodecTest, AesBlockMatchesThePublishedVector) {
  // The example of the AES standard's appendix for a 128-bit key.
  uint8_t key[16], in[16], out[16];
  for (int i = 0; i < 16; ++i) {
    key[i] = static_cast<uint8_t>(i);
    in[i] = static_cast<uint8_t>(i * 0x11);
  }
  aes128EncryptBlock(key, in, out);
  const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  EXPECT_EQ(0, std::memcmp(out, expected, 16));
}

TEST(PageCodecTest, CounterWrapsInBytesFourAndFiveWithoutCarry) {
  uint8_t key[16] = {1, 2, 3};
  // Bytes 4 and 5 start at their maximum, so the second keystream block must be computed from 00
  // 00 there. Byte 6 holds a value of its own so that a carry out of the counter would show as
  // 0x42.
  uint8_t iv[16] = {9, 9, 9, 9, 0xFF, 0xFF, 0x41, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  uint8_t stream[32];
  referenceKeystream(key, iv, sizeof stream, stream);
  uint8_t next[16];
  std::memcpy(next, iv, 16);
  next[4] = next[5] = 0;  // byte 6 keeps 0x41
  uint8_t block[16];
  aes128EncryptBlock(key, next, block);
  // The first 16 stream bytes come from the IV as given, so the stepped counter first shows at
  // offset 16.
  EXPECT_EQ(0, std::memcmp(stream + 16, block, 16));
}

TEST(PageCodecTest, FiveByteKeyRepeatsToSixteen) {
  const uint8_t five[5] = {'a', 'b', 'c', 'd', 'e'};
  // Byte i of the full key is byte i % 5 of the short one, so index 15 is 'a' again.
  const uint8_t sixteen[16] = {'a', 'b', 'c', 'd', 'e', 'a', 'b', 'c', 'd', 'e', 'a', 'b', 'c', 'd', 'e', 'a'};
  EXPECT_TRUE(SlotKey::from(five, 5) == SlotKey::from(sixteen, 16));
  // Input past 16 bytes is ignored: the four trailing 7s must not change the key.
  const uint8_t longer[20] = {'a', 'b', 'c', 'd', 'e', 'a', 'b', 'c', 'd', 'e', 'a', 'b', 'c', 'd', 'e', 'a', 7, 7, 7, 7};
  EXPECT_TRUE(SlotKey::from(longer, 20) == SlotKey::from(sixteen, 16));
  // A zero length or a null pointer gives a key that is not present, rather than a key of zeros.
  EXPECT_FALSE(SlotKey::from(five, 0).present);
  EXPECT_FALSE(SlotKey::from(nullptr, 5).present);
}

// One page shape to test. The usable size is pageSize minus reserve, so {4096, 48} leaves 4048
// content bytes, and page number 1 selects the case with plain header bytes.
struct GeometryRow {
  uint32_t pageSize;
  uint32_t reserve;
  uint32_t pageNumber;
};

class PageCodecGeometryTest : public testing::TestWithParam<GeometryRow> {};

TEST_P(PageCodecGeometryTest, EncryptsAsTheReferenceAndDecryptsBack) {
  const GeometryRow row = GetParam();
  const PageGeometry g{row.pageSize, row.reserve};
  ASSERT_TRUE(g.encryptable());
  const uint32_t u = g.usable();
  // Seeding from the row keeps the page content the same on each run, so a failing byte index can
  // be reproduced; only the IVs differ.
  std::mt19937 rng(row.pageSize + row.pageNumber);
  std::vector<uint8_t> plain(g.pageSize);
  for (auto& b : plain) b = static_cast<uint8_t>(rng());
  const uint8_t keyBytes[7] = {3, 1, 4, 1, 5, 9, 2};
  const SlotKey key = SlotKey::from(keyBytes, sizeof keyBytes);
  PageCodec codec;
  codec.setKey(KeySlot::Write, key);
  // Both slots must hold the same key, because encryption below goes through Write and decryption
  // through Read.
  codec.copySlot(KeySlot::Write, KeySlot::Read);

  std::vector<uint8_t> out(g.pageSize), again(g.pageSize);
  ASSERT_TRUE(codec.encryptPage(KeySlot::Write, g, row.pageNumber, plain.data(), out.data()));
  ASSERT_TRUE(codec.encryptPage(KeySlot::Write, g, row.pageNumber, plain.data(), again.data()));
  EXPECT_NE(out, again) << "every write draws a new IV";

  // The reference, one block at a time.
  const uint8_t* iv = out.data() + u + 16;
  // The stream runs 16 bytes past the content because the MAC is encrypted with the bytes that
  // follow. For a 512-byte page with reserve 32, content uses stream bytes 0 to 479 and the MAC
  // uses 480 to 495.
  std::vector<uint8_t> stream(u + 16);
  referenceKeystream(key.bytes, iv, stream.size(), stream.data());
  uint8_t mac[16];
  // The MAC is taken over the plaintext, all u bytes of it, including the eight that page 1 leaves
  // unencrypted.
  referenceMac(key.bytes, iv, plain.data(), u, mac);
  for (uint32_t i = 0; i < u; ++i) {
    // The stream still advances over the plain bytes 16 to 23: byte 24 is XORed with stream[24],
    // not stream[16].
    const bool plainHeader = row.pageNumber == 1 && i >= 16 && i < 24;
    ASSERT_EQ(out[i], plainHeader ? plain[i] : static_cast<uint8_t>(plain[i] ^ stream[i])) << "byte " << i;
  }
  for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(out[u + i], mac[i] ^ stream[u + i]) << "MAC byte " << i;

  std::vector<uint8_t> back = out;
  ASSERT_EQ(codec.decryptPage(KeySlot::Read, g, row.pageNumber, back.data()), PageCheck::Authentic);
  // Only the content is compared, since the reserve area now holds the MAC and IV instead of the
  // random bytes in plain.
  EXPECT_EQ(0, std::memcmp(back.data(), plain.data(), u));

  // Any changed byte of content, MAC or IV fails; so does another key.
  for (uint32_t at : {0u, u / 2, u - 1, u, u + 15, u + 16, u + 31}) {
    if (row.pageNumber == 1 && at >= 16 && at < 24) continue;
    std::vector<uint8_t> forged = out;
    forged[at] ^= 0x20;
    EXPECT_EQ(codec.decryptPage(KeySlot::Read, g, row.pageNumber, forged.data()), PageCheck::Forged) << at;
  }
  const uint8_t otherBytes[1] = {3};
  codec.setKey(KeySlot::Read, SlotKey::from(otherBytes, 1));
  // The ciphertext is copied afresh because the earlier decryption overwrote back with plaintext.
  back = out;
  EXPECT_EQ(codec.decryptPage(KeySlot::Read, g, row.pageNumber, back.data()), PageCheck::Forged);
}

// The rows cover both page 1 and other pages, a reserve larger than the 32 bytes in use, and the
// largest page. That page needs 65520 / 16 = 4095 stream blocks, which fits in the two-byte
// counter without repeating.
INSTANTIATE_TEST_SUITE_P(Pages, PageCodecGeometryTest,
                         testing::Values(GeometryRow{512, 32, 1}, GeometryRow{1024, 32, 1}, GeometryRow{1024, 32, 2},
                                         GeometryRow{4096, 32, 7}, GeometryRow{4096, 48, 1},
                                         GeometryRow{65536, 32, 1}, GeometryRow{65536, 32, 3}));

TEST(PageCodecTest, PagesInARowThroughOneCodecEachMatchTheReference) {
  // One codec carries its cipher state from page to page and across slots,
  // page sizes and a failed decryption: none of it may reach the next page.
  const uint8_t keyBytes[16] = {8, 6, 7, 5, 3, 0, 9, 1, 2, 4, 6, 8, 10, 12, 14, 16};
  const SlotKey key = SlotKey::from(keyBytes, sizeof keyBytes);
  PageCodec codec;
  codec.setKey(KeySlot::Write, key);
  codec.copySlot(KeySlot::Write, KeySlot::Read);
  const struct {
    // The slot used to encrypt; decryption goes through Read in each row, which works because both
    // slots hold one key.
    KeySlot slot;
    PageGeometry g;
    bool forgeFirst;  ///< decrypt a forged copy before the good one
  } rows[] = {
      {KeySlot::Write, {4096, 32}, false}, {KeySlot::Write, {4096, 32}, true}, {KeySlot::Read, {1024, 32}, false},
      {KeySlot::Write, {512, 48}, true},   {KeySlot::Read, {4096, 32}, false}, {KeySlot::Write, {65536, 32}, false},
  };
  std::mt19937 rng(77);
  for (const auto& row : rows) {
    const uint32_t u = row.g.usable();
    std::vector<uint8_t> plain(row.g.pageSize), out(row.g.pageSize);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    // Page number 2 keeps the plain header bytes of page 1 out of this test.
    ASSERT_TRUE(codec.encryptPage(row.slot, row.g, 2, plain.data(), out.data()));
    const uint8_t* iv = out.data() + u + 16;
    std::vector<uint8_t> stream(u + 16);
    referenceKeystream(key.bytes, iv, stream.size(), stream.data());
    uint8_t mac[16];
    referenceMac(key.bytes, iv, plain.data(), u, mac);
    for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(out[u + i], mac[i] ^ stream[u + i]) << row.g.pageSize << " MAC byte " << i;
    ASSERT_EQ(out[0], plain[0] ^ stream[0]);
    if (row.forgeFirst) {
      std::vector<uint8_t> forged = out;
      // A single flipped bit in the content is enough to fail the page, and the good copy must
      // then decrypt with the same codec.
      forged[u / 3] ^= 1;
      EXPECT_EQ(codec.decryptPage(KeySlot::Read, row.g, 2, forged.data()), PageCheck::Forged);
    }
    ASSERT_EQ(codec.decryptPage(KeySlot::Read, row.g, 2, out.data()), PageCheck::Authentic) << row.g.pageSize;
    EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), u));
  }
}

TEST(PageCodecTest, PagesEncryptedSideBySideEachMatchTheReference) {
  // Every count of pages the lanes take, page 1 among them, two geometries;
  // between the rows the codec's single-page chain runs too.
  const uint8_t keyBytes[16] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};
  const SlotKey key = SlotKey::from(keyBytes, sizeof keyBytes);
  PageCodec codec;
  codec.setKey(KeySlot::Write, key);
  codec.copySlot(KeySlot::Write, KeySlot::Read);
  std::mt19937 rng(19);
  for (const PageGeometry g : {PageGeometry{4096, 32}, PageGeometry{1024, 48}}) {
    const uint32_t u = g.usable();
    for (size_t count = 1; count <= kLanePages; ++count) {
      std::vector<std::vector<uint8_t>> plain(count, std::vector<uint8_t>(g.pageSize));
      std::vector<std::vector<uint8_t>> out(count, std::vector<uint8_t>(g.pageSize));
      std::vector<uint32_t> numbers(count);
      std::vector<const uint8_t*> in(count);
      std::vector<uint8_t*> to(count);
      for (size_t i = 0; i < count; ++i) {
        for (auto& b : plain[i]) b = static_cast<uint8_t>(rng());
        // The third page of a batch is page 1, so its special case sits between ordinary pages: a
        // count of 4 gives the numbers 10, 11, 1, 13.
        numbers[i] = i == 2 ? 1 : static_cast<uint32_t>(10 + i);
        in[i] = plain[i].data();
        to[i] = out[i].data();
      }
      ASSERT_TRUE(codec.encryptPages(KeySlot::Write, g, count, numbers.data(), in.data(), to.data()));
      std::set<std::array<uint8_t, 16>> ivs;
      for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("page " + std::to_string(i) + " of " + std::to_string(count) + ", size " +
                     std::to_string(g.pageSize));
        const uint8_t* iv = out[i].data() + u + 16;
        std::array<uint8_t, 16> ivCopy;
        std::memcpy(ivCopy.data(), iv, 16);
        EXPECT_TRUE(ivs.insert(ivCopy).second) << "each page its own IV";
        std::vector<uint8_t> stream(u + 16);
        referenceKeystream(key.bytes, iv, stream.size(), stream.data());
        uint8_t mac[16];
        referenceMac(key.bytes, iv, plain[i].data(), u, mac);
        for (uint32_t b = 0; b < 16; ++b) ASSERT_EQ(out[i][u + b], mac[b] ^ stream[u + b]) << "MAC byte " << b;
        for (uint32_t b = 0; b < u; ++b) {
          const bool plainHeader = numbers[i] == 1 && b >= 16 && b < 24;
          ASSERT_EQ(out[i][b], plainHeader ? plain[i][b] : static_cast<uint8_t>(plain[i][b] ^ stream[b])) << b;
        }
        // Reserve bytes beyond the MAC and IV must be copied through unchanged. With reserve 48
        // that is 16 bytes; with reserve 32 the comparison covers none.
        EXPECT_EQ(0, std::memcmp(out[i].data() + u + 32, plain[i].data() + u + 32, g.reserve - 32));
        ASSERT_EQ(codec.decryptPage(KeySlot::Read, g, numbers[i], out[i].data()), PageCheck::Authentic);
        EXPECT_EQ(0, std::memcmp(out[i].data(), plain[i].data(), u));
      }
      std::vector<uint8_t> single(g.pageSize);
      ASSERT_TRUE(codec.encryptPage(KeySlot::Write, g, 3, plain[0].data(), single.data()));
      ASSERT_EQ(codec.decryptPage(KeySlot::Read, g, 3, single.data()), PageCheck::Authentic);
    }
  }
}

/// The IV a page encrypted by `codec` got (the 16 bytes after its MAC).
std::array<uint8_t, 16> ivOfNextPage(PageCodec& codec) {
  const PageGeometry g{1024, 32};
  std::vector<uint8_t> plain(g.pageSize, 0x5A), out(g.pageSize);
  // If encryption fails the result stays all zeros, so a second failure would show up as a
  // repeated IV in the caller's set.
  std::array<uint8_t, 16> iv{};
  if (codec.encryptPage(KeySlot::Write, g, 2, plain.data(), out.data())) {
    std::memcpy(iv.data(), out.data() + g.usable() + 16, 16);
  }
  return iv;
}

TEST(PageCodecTest, EveryWriteHasItsOwnIvInThisProcessAndInAForkedChild) {
  const uint8_t keyBytes[3] = {4, 5, 6};
  PageCodec codec;
  codec.setKey(KeySlot::Write, SlotKey::from(keyBytes, sizeof keyBytes));
  std::set<std::array<uint8_t, 16>> seen;
  // These draws also put the codec in mid-use before the fork, so the child inherits a copy of
  // whatever state it has built up.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(seen.insert(ivOfNextPage(codec)).second) << "write " << i;

  // A child forked with IVs still drawn must not reuse them: both processes
  // would then encrypt different pages under one keystream.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto iv = ivOfNextPage(codec);
    const bool sent = write(fds[1], iv.data(), iv.size()) == static_cast<ssize_t>(iv.size());
    // _exit ends the child here, without running the rest of the test program or flushing
    // inherited stdio buffers. The exit status carries the result, since an assertion failing in
    // the child would not reach the parent's test report.
    _exit(sent ? 0 : 1);
  }
  const auto parentIv = ivOfNextPage(codec);
  std::array<uint8_t, 16> childIv{};
  EXPECT_EQ(read(fds[0], childIv.data(), childIv.size()), static_cast<ssize_t>(childIv.size()));
  close(fds[0]);
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(parentIv, childIv);
  // The child's IV must differ not only from the parent's next one but also from the 100 drawn
  // before the fork.
  EXPECT_EQ(seen.count(childIv), 0u);
}

TEST(PageCodecTest, GeometryComesFromTheHeaderBytes) {
  // The first two bytes hold the page size, high byte first, so 0x04 0x00 is 1024, while 0x00 0x01
  // means 65536, which two bytes cannot hold. The fifth byte is the reserve. A header can be valid
  // yet not encryptable: reserve 0 leaves no room for the MAC and IV.
  const struct {
    uint8_t bytes[8];
    bool valid;
    uint32_t pageSize;
    bool encryptable;
  } rows[] = {
      {{0x04, 0x00, 1, 1, 32, 64, 32, 32}, true, 1024, true},
      {{0x10, 0x00, 1, 1, 0, 64, 32, 32}, true, 4096, false},
      {{0x00, 0x01, 1, 1, 32, 64, 32, 32}, true, 65536, true},
      {{0x04, 0x00, 1, 1, 40, 64, 32, 32}, true, 1024, false},  // U = 984 is no multiple of 16
      {{0x03, 0x00, 1, 1, 32, 64, 32, 32}, false, 0, false},
      {{0x00, 0x00, 0, 0, 0, 0, 0, 0}, false, 0, false},
      {{0x02, 0x00, 1, 1, 40, 64, 32, 32}, false, 0, false},    // fewer than 480 usable bytes
  };
  for (const auto& row : rows) {
    PageGeometry g;
    EXPECT_EQ(PageGeometry::fromHeader(row.bytes, &g), row.valid);
    // For a rejected header only the return value counts; the size and flag in those rows are not
    // compared.
    if (!row.valid) continue;
    EXPECT_EQ(g.pageSize, row.pageSize);
    EXPECT_EQ(g.encryptable(), row.encryptable);
  }
}

}  // namespace
}  // namespace qz::storage::sql::crypt
