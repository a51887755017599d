/*
 * Encrypts and decrypts 16-byte blocks, singly or chained in CBC mode, with lookup tables that the
 * compiler works out. A successful setKey has to come first: it expands the key into the schedule
 * that the block routines walk four words per round, and it fixes the direction that the public
 * calls check before they touch data. Encryption runs through encryptState on four big-endian
 * words, which encryptCbc keeps from block to block, while decryption passes byte blocks through
 * decryptWords. The CBC calls keep no chain value in the object, so the caller carries it from one
 * call to the next.
 */
#include "net/rtmfp/base/AesCipher.h"

#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"

namespace qz::net::rtmfp {
namespace {

// The 32-bit table form: each round is sixteen table reads and XORs. The
// tables are computed at compile time from the field arithmetic rather than
// written out, so there is no page of hex digits to get wrong.
constexpr uint8_t gfMul(uint8_t a, uint8_t b) {
  // Shift-and-add multiplication: a doubles on each turn, and 0x1b folds the bit shifted out of
  // the byte back in. For gfMul(0x80, 2), bit 0 of b is clear, a doubles to 0x1b, and the next
  // turn adds it, giving 0x1b.
  uint8_t product = 0;
  while (b) {
    if (b & 1) product ^= a;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
    b >>= 1;
  }
  return product;
}

constexpr uint8_t gfInverse(uint8_t a) {
  // Zero has no inverse; the S-box is defined with 0 standing in for it.
  if (a == 0) return 0;
  // a^254 = a^-1 in GF(2^8).
  uint8_t result = 1;
  uint8_t base = a;
  for (int e = 254; e; e >>= 1) {
    if (e & 1) result = gfMul(result, base);
    base = gfMul(base, base);
  }
  return result;
}

constexpr uint32_t rotr8(uint32_t w) { return (w >> 8) | (w << 24); }

// Each te or td entry is a whole output column for one input byte. Table k is table 0 rotated
// right by k bytes, so a byte from row k needs no rotation at run time.
struct AesTables {
  uint8_t sbox[256] = {};
  uint8_t inverseSbox[256] = {};
  uint32_t te[4][256] = {};
  uint32_t td[4][256] = {};
};

constexpr AesTables makeTables() {
  AesTables t;
  // This loop must finish before the next one starts: inverseSbox is filled at index s, in
  // scattered order, and the second loop reads it from 0 upwards.
  for (int i = 0; i < 256; ++i) {
    uint8_t b = gfInverse(static_cast<uint8_t>(i));
    uint8_t s = b;
    // XORs b with its rotations by 1 to 4 bits. For i = 1, b is 1, the sum is 0x1f, and the
    // constant below turns it into 0x7c.
    for (int r = 1; r <= 4; ++r) s ^= static_cast<uint8_t>((b << r) | (b >> (8 - r)));
    s ^= 0x63;
    t.sbox[i] = s;
    t.inverseSbox[s] = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 256; ++i) {
    uint8_t s = t.sbox[i];
    // The substituted byte times the MixColumns factors 2, 1, 1, 3, from the top byte down. For i
    // = 0, s is 0x63 and the entry is 0xc66363a5.
    uint32_t e = (uint32_t{gfMul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | gfMul(s, 3);
    uint8_t v = t.inverseSbox[i];
    uint32_t d = (uint32_t{gfMul(v, 14)} << 24) | (uint32_t{gfMul(v, 9)} << 16) | (uint32_t{gfMul(v, 13)} << 8) |
                 gfMul(v, 11);
    for (int k = 0; k < 4; ++k) {
      t.te[k][i] = e;
      t.td[k][i] = d;
      e = rotr8(e);
      d = rotr8(d);
    }
  }
  return t;
}

constexpr AesTables kTables = makeTables();
// Stops the build if the table arithmetic breaks: index 0 covers the case without an inverse, 0x53
// a real one, and the last test the reverse table.
static_assert(kTables.sbox[0] == 0x63 && kTables.sbox[0x53] == 0xed && kTables.inverseSbox[0x63] == 0);

// Successive doublings in the field, held in the top byte; after 0x80 the value wraps to 0x1b. Ten
// are enough, because a 16-byte key reaches index 43 / 4 - 1 = 9 and longer keys use fewer.
constexpr uint32_t kRoundConstants[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                          0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

inline uint32_t load32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void store32(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

inline uint32_t subWord(uint32_t w) {
  const uint8_t* s = kTables.sbox;
  return (uint32_t{s[w >> 24]} << 24) | (uint32_t{s[(w >> 16) & 0xff]} << 16) |
         (uint32_t{s[(w >> 8) & 0xff]} << 8) | s[w & 0xff];
}

// The S-box lookup cancels the inverse S-box built into td, which leaves the column multiplication
// alone.
inline uint32_t inverseMixColumn(uint32_t w) {
  // td[k][sbox[x]] is InvMixColumns of a column holding x alone in row k.
  const uint8_t* s = kTables.sbox;
  return kTables.td[0][s[w >> 24]] ^ kTables.td[1][s[(w >> 16) & 0xff]] ^ kTables.td[2][s[(w >> 8) & 0xff]] ^
         kTables.td[3][s[w & 0xff]];
}

inline void xorBlock(uint8_t* out, const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < AesCipher::kBlockSize; ++i) out[i] = a[i] ^ b[i];
}

}  // namespace

AesCipher::~AesCipher() {
  // Plain stores to a dying object may be dropped by the optimiser.
  secureZero(schedule_, sizeof schedule_);
  secureZero(&rounds_, sizeof rounds_);
  secureZero(&flags_, sizeof flags_);
}

bool AesCipher::setKey(const uint8_t* key, int sizeIndex, AesDirection direction) {
  if (!key || sizeIndex < 0 || sizeIndex > 2) return false;
  // Key length in 32-bit words. Index 0 gives 4 words, 10 rounds and 44 schedule words; index 2
  // gives 8, 14 and 60, which fills schedule_ exactly.
  const int nk = 4 + 2 * sizeIndex;
  const int rounds = nk + 6;
  const int words = 4 * (rounds + 1);
  uint32_t* w = schedule_;
  // 1. Key expansion (FIPS 197 section 5.2).
  for (int i = 0; i < nk; ++i) w[i] = load32(key + 4 * i);
  for (int i = nk; i < words; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = subWord((temp << 8) | (temp >> 24)) ^ kRoundConstants[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      // Keys of 32 bytes take an extra substitution halfway through each group of eight words.
      temp = subWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  // 2. The equivalent inverse cipher's schedule: round keys reversed, the
  //    inner ones through InvMixColumns.
  if (direction == AesDirection::Decrypt) {
    // Swaps whole round keys and keeps the word order inside each. With 44 words, 0..3 trade
    // places with 40..43, and the middle key 20..23 stays put.
    for (int i = 0, j = words - 4; i < j; i += 4, j -= 4) {
      for (int k = 0; k < 4; ++k) {
        uint32_t t = w[i + k];
        w[i + k] = w[j + k];
        w[j + k] = t;
      }
    }
    // A td lookup applies InvMixColumns to the state before the round key is added, so the inner
    // keys need the same transform. The first and last keys meet no such step.
    for (int i = 4; i < words - 4; ++i) w[i] = inverseMixColumn(w[i]);
  }
  // Clears what a longer earlier key left behind: going from 32 to 16 bytes would otherwise keep
  // words 44..59.
  for (int i = words; i < 60; ++i) w[i] = 0;
  rounds_ = rounds;
  flags_ = static_cast<uint8_t>(kFlagKeyed | (direction == AesDirection::Encrypt ? kFlagEncryptor : 0));
  return true;
}

void AesCipher::encryptWords(const uint8_t* in, uint8_t* out) const {
  uint32_t state[4] = {load32(in), load32(in + 4), load32(in + 8), load32(in + 12)};
  encryptState(state);
  for (int k = 0; k < 4; ++k) store32(out + 4 * k, state[k]);
}

void AesCipher::encryptState(uint32_t* state) const {
  const uint32_t* rk = schedule_;
  const auto& te = kTables.te;
  uint32_t s0 = state[0] ^ rk[0];
  uint32_t s1 = state[1] ^ rk[1];
  uint32_t s2 = state[2] ^ rk[2];
  uint32_t s3 = state[3] ^ rk[3];
  for (int r = 1; r < rounds_; ++r) {
    rk += 4;
    // Taking each byte from the next column along performs ShiftRows. The t values are needed
    // because all four results read the old s0..s3.
    uint32_t t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xff] ^ te[2][(s2 >> 8) & 0xff] ^ te[3][s3 & 0xff] ^ rk[0];
    uint32_t t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xff] ^ te[2][(s3 >> 8) & 0xff] ^ te[3][s0 & 0xff] ^ rk[1];
    uint32_t t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xff] ^ te[2][(s0 >> 8) & 0xff] ^ te[3][s1 & 0xff] ^ rk[2];
    uint32_t t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xff] ^ te[2][(s1 >> 8) & 0xff] ^ te[3][s2 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  // The final round has no MixColumns, so it reads the plain S-box instead of te.
  rk += 4;
  const uint8_t* s = kTables.sbox;
  auto last = [s](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t{s[a >> 24]} << 24) | (uint32_t{s[(b >> 16) & 0xff]} << 16) |
           (uint32_t{s[(c >> 8) & 0xff]} << 8) | s[d & 0xff];
  };
  state[0] = last(s0, s1, s2, s3) ^ rk[0];
  state[1] = last(s1, s2, s3, s0) ^ rk[1];
  state[2] = last(s2, s3, s0, s1) ^ rk[2];
  state[3] = last(s3, s0, s1, s2) ^ rk[3];
}

void AesCipher::decryptWords(const uint8_t* in, uint8_t* out) const {
  const uint32_t* rk = schedule_;
  const auto& td = kTables.td;
  uint32_t s0 = load32(in) ^ rk[0];
  uint32_t s1 = load32(in + 4) ^ rk[1];
  uint32_t s2 = load32(in + 8) ^ rk[2];
  uint32_t s3 = load32(in + 12) ^ rk[3];
  for (int r = 1; r < rounds_; ++r) {
    rk += 4;
    // The columns are taken in the opposite direction to encryption, which undoes ShiftRows.
    uint32_t t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xff] ^ td[2][(s2 >> 8) & 0xff] ^ td[3][s1 & 0xff] ^ rk[0];
    uint32_t t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xff] ^ td[2][(s3 >> 8) & 0xff] ^ td[3][s2 & 0xff] ^ rk[1];
    uint32_t t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xff] ^ td[2][(s0 >> 8) & 0xff] ^ td[3][s3 & 0xff] ^ rk[2];
    uint32_t t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xff] ^ td[2][(s1 >> 8) & 0xff] ^ td[3][s0 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint8_t* v = kTables.inverseSbox;
  auto last = [v](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t{v[a >> 24]} << 24) | (uint32_t{v[(b >> 16) & 0xff]} << 16) |
           (uint32_t{v[(c >> 8) & 0xff]} << 8) | v[d & 0xff];
  };
  store32(out, last(s0, s3, s2, s1) ^ rk[0]);
  store32(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
  store32(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
  store32(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

bool AesCipher::encryptBlock(const uint8_t* in, uint8_t* out) const {
  if (!isKeyed() || isDecryptor() || !in || !out) return false;
  encryptWords(in, out);
  return true;
}

bool AesCipher::decryptBlock(const uint8_t* in, uint8_t* out) const {
  // isDecryptor tests only for a missing encryptor bit, so it is also true before any key is set;
  // isKeyed has to be asked as well.
  if (!isKeyed() || !isDecryptor() || !in || !out) return false;
  decryptWords(in, out);
  return true;
}

bool AesCipher::encryptCbc(uint8_t* chain, const uint8_t* in, size_t blocks, uint8_t* out) const {
  if (!isKeyed() || isDecryptor() || !chain || !in || !out) return false;
  if (blocks == 0) return true;
  // The chain stays in words from block to block.
  uint32_t state[4] = {load32(chain), load32(chain + 4), load32(chain + 8), load32(chain + 12)};
  for (size_t i = 0; i < blocks; ++i) {
    const uint8_t* p = in + i * kBlockSize;
    uint8_t* q = out + i * kBlockSize;
    // The state still holds the previous cipher block, or the caller's chain on the first turn.
    // All of p is read before q is written.
    for (int k = 0; k < 4; ++k) state[k] ^= load32(p + 4 * k);
    encryptState(state);
    for (int k = 0; k < 4; ++k) store32(q + 4 * k, state[k]);
  }
  for (int k = 0; k < 4; ++k) store32(chain + 4 * k, state[k]);
  return true;
}

bool AesCipher::decryptCbc(uint8_t* chain, const uint8_t* in, size_t blocks, uint8_t* out) const {
  if (!isKeyed() || !isDecryptor() || !chain || !in || !out) return false;
  if (blocks == 0) return true;
  // The previous cipher block is kept aside, so decrypting in place is safe.
  uint8_t previous[kBlockSize];
  uint8_t current[kBlockSize];
  uint8_t plain[kBlockSize];
  std::memcpy(previous, chain, kBlockSize);
  for (size_t i = 0; i < blocks; ++i) {
    std::memcpy(current, in + i * kBlockSize, kBlockSize);
    decryptWords(current, plain);
    xorBlock(out + i * kBlockSize, plain, previous);
    std::memcpy(previous, current, kBlockSize);
  }
  std::memcpy(chain, previous, kBlockSize);
  // Only this buffer holds decrypted data; the other two hold cipher blocks by now.
  secureZero(plain, sizeof plain);
  return true;
}

}  // namespace qz::net::rtmfp
