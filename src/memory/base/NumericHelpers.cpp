/*
 * Computes sine, cosine and arctangent in integer arithmetic, with helpers for doubles and a small
 * random generator beside them. Sine and cosine fold the angle into one turn, mirror it into the
 * first quadrant, interpolate in a table there and put the sign back last. The arctangent feeds a
 * ratio of at most 1 to a polynomial and rebuilds the other directions by symmetry. The public
 * trigonometric functions check the bit counts before a shift uses them. The one thing modified
 * between calls is the RandomState the caller passes in, so two threads must not draw from the
 * same one at once.
 */
#include "memory/base/NumericHelpers.h"

#include "memory/heap/PlatformServices.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qz {

namespace {

// T[i] = floor(sin(i * 0.25 degrees) * 2^31). The entries past 360 continue
// the curve so that interpolation at exactly 90 degrees has a right neighbour.
constexpr uint32_t kSineTable[512] = {
    0x00000000, 0x008EFA17, 0x011DF37C, 0x01ACEB7C, 0x023BE165, 0x02CAD484, 0x0359C428, 0x03E8AF9D,
    0x04779632, 0x05067734, 0x059551F1, 0x062425B6, 0x06B2F1D2, 0x0741B592, 0x07D07044, 0x085F2136,
    0x08EDC7B6, 0x097C6312, 0x0A0AF299, 0x0A997597, 0x0B27EB5C, 0x0BB65335, 0x0C44AC72, 0x0CD2F660,
    0x0D61304D, 0x0DEF5989, 0x0E7D7162, 0x0F0B7727, 0x0F996A26, 0x102749AE, 0x10B5150F, 0x1142CB97,
    0x11D06C96, 0x125DF75B, 0x12EB6B35, 0x1378C774, 0x14060B67, 0x1493365F, 0x152047AA, 0x15AD3E9A,
    0x163A1A7E, 0x16C6DAA6, 0x17537E63, 0x17E00505, 0x186C6DDD, 0x18F8B83C, 0x1984E373, 0x1A10EED2,
    0x1A9CD9AC, 0x1B28A351, 0x1BB44B13, 0x1C3FD044, 0x1CCB3236, 0x1D56703B, 0x1DE189A5, 0x1E6C7DC7,
    0x1EF74BF2, 0x1F81F37B, 0x200C73B4, 0x2096CBF0, 0x2120FB83, 0x21AB01BF, 0x2234DDFA, 0x22BE8F87,
    0x234815BA, 0x23D16FE7, 0x245A9D64, 0x24E39D85, 0x256C6F9F, 0x25F51307, 0x267D8713, 0x2705CB19,
    0x278DDE6E, 0x2815C069, 0x289D7061, 0x2924EDAB, 0x29AC37A0, 0x2A334D95, 0x2ABA2EE3, 0x2B40DAE2,
    0x2BC750E9, 0x2C4D9050, 0x2CD39870, 0x2D5968A2, 0x2DDF003F, 0x2E645EA0, 0x2EE9831F, 0x2F6E6D15,
    0x2FF31BDD, 0x30778ED2, 0x30FBC54D, 0x317FBEAA, 0x32037A45, 0x3286F778, 0x330A35A1, 0x338D341A,
    0x340FF242, 0x34926F73, 0x3514AB0D, 0x3596A46C, 0x36185AEE, 0x3699CDF1, 0x371AFCD4, 0x379BE6F6,
    0x381C8BB5, 0x389CEA71, 0x391D028B, 0x399CD362, 0x3A1C5C56, 0x3A9B9CC9, 0x3B1A941C, 0x3B9941B0,
    0x3C17A4E8, 0x3C95BD25, 0x3D1389CB, 0x3D910A3C, 0x3E0E3DDB, 0x3E8B240E, 0x3F07BC37, 0x3F8405BB,
    0x40000000, 0x407BAA69, 0x40F7045F, 0x41720D45, 0x41ECC483, 0x42672980, 0x42E13BA3, 0x435AFA54,
    0x43D464FA, 0x444D7AFF, 0x44C63BCB, 0x453EA6C7, 0x45B6BB5D, 0x462E78F8, 0x46A5DF02, 0x471CECE6,
    0x4793A210, 0x4809FDEB, 0x487FFFE3, 0x48F5A767, 0x496AF3E1, 0x49DFE4C2, 0x4A547975, 0x4AC8B16B,
    0x4B3C8C11, 0x4BB008D8, 0x4C232730, 0x4C95E687, 0x4D084651, 0x4D7A45FD, 0x4DEBE4FE, 0x4E5D22C5,
    0x4ECDFEC6, 0x4F3E7874, 0x4FAE8F42, 0x501E42A5, 0x508D9211, 0x50FC7CFB, 0x516B02D8, 0x51D92320,
    0x5246DD48, 0x52B430C8, 0x53211D18, 0x538DA1AE, 0x53F9BE04, 0x54657194, 0x54D0BBD6, 0x553B9C45,
    0x55A6125B, 0x56101D94, 0x5679BD6B, 0x56E2F15D, 0x574BB8E6, 0x57B41383, 0x581C00B3, 0x58837FF3,
    0x58EA90C3, 0x595132A2, 0x59B7650F, 0x5A1D278C, 0x5A827999, 0x5AE75AB9, 0x5B4BCA6C, 0x5BAFC836,
    0x5C13539A, 0x5C766C1C, 0x5CD91140, 0x5D3B428B, 0x5D9CFF83, 0x5DFE47AD, 0x5E5F1A90, 0x5EBF77B4,
    0x5F1F5EA0, 0x5F7ECEDD, 0x5FDDC7F3, 0x603C496C, 0x609A52D2, 0x60F7E3B0, 0x6154FB90, 0x61B19A00,
    0x620DBE8B, 0x626968BE, 0x62C49827, 0x631F4C54, 0x637984D4, 0x63D34136, 0x642C810B, 0x648543E3,
    0x64DD894F, 0x653550E2, 0x658C9A2D, 0x65E364C4, 0x6639B03A, 0x668F7C24, 0x66E4C817, 0x673993A8,
    0x678DDE6E, 0x67E1A7FF, 0x6834EFF3, 0x6887B5E1, 0x68D9F964, 0x692BBA13, 0x697CF789, 0x69CDB161,
    0x6A1DE736, 0x6A6D98A4, 0x6ABCC547, 0x6B0B6CBC, 0x6B598EA2, 0x6BA72A97, 0x6BF4403A, 0x6C40CF2B,
    0x6C8CD70B, 0x6CD8577A, 0x6D23501A, 0x6D6DC08E, 0x6DB7A879, 0x6E01077F, 0x6E49DD44, 0x6E92296D,
    0x6ED9EBA1, 0x6F212385, 0x6F67D0C0, 0x6FADF2FC, 0x6FF389DF, 0x70389513, 0x707D1443, 0x70C10717,
    0x71046D3D, 0x71474660, 0x7189922B, 0x71CB504E, 0x720C8074, 0x724D224E, 0x728D358B, 0x72CCB9DA,
    0x730BAEED, 0x734A1474, 0x7387EA23, 0x73C52FAB, 0x7401E4C0, 0x743E0917, 0x74799C65, 0x74B49E5F,
    0x74EF0EBB, 0x7528ED32, 0x75623979, 0x759AF34B, 0x75D31A60, 0x760AAE72, 0x7641AF3C, 0x76781C79,
    0x76ADF5E6, 0x76E33B3E, 0x7717EC41, 0x774C08AB, 0x777F903B, 0x77B282B3, 0x77E4DFD1, 0x7816A758,
    0x7847D909, 0x787874A6, 0x78A879F4, 0x78D7E8B5, 0x7906C0AF, 0x793501A8, 0x7962AB66, 0x798FBDB0,
    0x79BC384D, 0x79E81B06, 0x7A1365A4, 0x7A3E17F2, 0x7A6831B9, 0x7A91B2C7, 0x7ABA9AE6, 0x7AE2E9E3,
    0x7B0A9F8D, 0x7B31BBB2, 0x7B583E20, 0x7B7E26A9, 0x7BA3751D, 0x7BC8294C, 0x7BEC430A, 0x7C0FC229,
    0x7C32A67D, 0x7C54EFDB, 0x7C769E17, 0x7C97B108, 0x7CB82885, 0x7CD80464, 0x7CF7447E, 0x7D15E8AD,
    0x7D33F0C9, 0x7D515CAE, 0x7D6E2C37, 0x7D8A5F3F, 0x7DA5F5A4, 0x7DC0EF44, 0x7DDB4BFB, 0x7DF50BAB,
    0x7E0E2E32, 0x7E26B371, 0x7E3E9B49, 0x7E55E59D, 0x7E6C9250, 0x7E82A146, 0x7E981262, 0x7EACE58A,
    0x7EC11AA4, 0x7ED4B197, 0x7EE7AA4B, 0x7EFA04A8, 0x7F0BC096, 0x7F1CDE00, 0x7F2D5CD1, 0x7F3D3CF3,
    0x7F4C7E53, 0x7F5B20DF, 0x7F692483, 0x7F76892E, 0x7F834ED0, 0x7F8F7558, 0x7F9AFCB8, 0x7FA5E4E1,
    0x7FB02DC5, 0x7FB9D758, 0x7FC2E18E, 0x7FCB4C5A, 0x7FD317B4, 0x7FDA4390, 0x7FE0CFE7, 0x7FE6BCAF,
    0x7FEC09E2, 0x7FF0B779, 0x7FF4C56E, 0x7FF833BD, 0x7FFB025F, 0x7FFD3153, 0x7FFEC096, 0x7FFFB025,
    0x80000000, 0x7FFFB025, 0x7FFEC096, 0x7FFD3153, 0x7FFB025F, 0x7FF833BD, 0x7FF4C56E, 0x7FF0B779,
    0x7FEC09E2, 0x7FE6BCAF, 0x7FE0CFE7, 0x7FDA4390, 0x7FD317B4, 0x7FCB4C5A, 0x7FC2E18E, 0x7FB9D758,
    0x7FB02DC5, 0x7FA5E4E1, 0x7F9AFCB8, 0x7F8F7558, 0x7F834ED0, 0x7F76892E, 0x7F692483, 0x7F5B20DF,
    0x7F4C7E53, 0x7F3D3CF3, 0x7F2D5CD1, 0x7F1CDE00, 0x7F0BC096, 0x7EFA04A8, 0x7EE7AA4B, 0x7ED4B197,
    0x7EC11AA4, 0x7EACE58A, 0x7E981262, 0x7E82A146, 0x7E6C9250, 0x7E55E59D, 0x7E3E9B49, 0x7E26B371,
    0x7E0E2E32, 0x7DF50BAB, 0x7DDB4BFB, 0x7DC0EF44, 0x7DA5F5A4, 0x7D8A5F3F, 0x7D6E2C37, 0x7D515CAE,
    0x7D33F0C9, 0x7D15E8AD, 0x7CF7447E, 0x7CD80464, 0x7CB82885, 0x7C97B108, 0x7C769E17, 0x7C54EFDB,
    0x7C32A67D, 0x7C0FC229, 0x7BEC430A, 0x7BC8294C, 0x7BA3751D, 0x7B7E26A9, 0x7B583E20, 0x7B31BBB2,
    0x7B0A9F8D, 0x7AE2E9E3, 0x7ABA9AE6, 0x7A91B2C7, 0x7A6831B9, 0x7A3E17F2, 0x7A1365A4, 0x79E81B06,
    0x79BC384D, 0x798FBDB0, 0x7962AB66, 0x793501A8, 0x7906C0AF, 0x78D7E8B5, 0x78A879F4, 0x787874A6,
    0x7847D909, 0x7816A758, 0x77E4DFD1, 0x77B282B3, 0x777F903B, 0x774C08AB, 0x7717EC41, 0x76E33B3E,
    0x76ADF5E6, 0x76781C79, 0x7641AF3C, 0x760AAE72, 0x75D31A60, 0x759AF34B, 0x75623979, 0x7528ED32,
    0x74EF0EBB, 0x74B49E5F, 0x74799C65, 0x743E0917, 0x7401E4C0, 0x73C52FAB, 0x7387EA23, 0x734A1474,
    0x730BAEED, 0x72CCB9DA, 0x728D358B, 0x724D224E, 0x720C8074, 0x71CB504E, 0x7189922B, 0x71474660,
    0x71046D3D, 0x70C10717, 0x707D1443, 0x70389513, 0x6FF389DF, 0x6FADF2FC, 0x6F67D0C0, 0x6F212385,
    0x6ED9EBA1, 0x6E92296D, 0x6E49DD44, 0x6E01077F, 0x6DB7A879, 0x6D6DC08E, 0x6D23501A, 0x6CD8577A,
    0x6C8CD70B, 0x6C40CF2B, 0x6BF4403A, 0x6BA72A97, 0x6B598EA2, 0x6B0B6CBC, 0x6ABCC547, 0x6A6D98A4,
    0x6A1DE736, 0x69CDB161, 0x697CF789, 0x692BBA13, 0x68D9F964, 0x6887B5E1, 0x6834EFF3, 0x67E1A7FF,
    0x678DDE6E, 0x673993A8, 0x66E4C817, 0x668F7C24, 0x6639B03A, 0x65E364C4, 0x658C9A2D, 0x653550E2,
};

// Arctangent polynomial in Newton form over a ratio with 25 fraction bits.
constexpr int32_t kAtanNodes[10] = {0,       3355,    16777,    33554,    335544,
                                    3355443, 10066329, 16777216, 23488102, 30198988};
// Entry j is added right after the multiplication by r - kAtanNodes[j], with 25 fraction bits like
// the ratio. Entry 1 divided by 2^25 is about 57.296, the degrees in a radian and so the slope of
// the arctangent near 0. Each entry depends on the nodes up to its own index, so moving a node
// invalidates its entry and those after it.
constexpr int32_t kAtanCoefficients[10] = {0,         1922527331, -384492,    -640841711, 4459892,
                                           381432251, -104783335, -174281885, 172290461,  -51671014};
// Coefficient of the tenth-degree term: the loop multiplies it by all ten node differences in
// turn.
constexpr int32_t kAtanStart = -30088283;

constexpr int kMaxAngleBits = 20;

// 0x16800000 is 360 * 2^20. With f = 16 the shift by 4 gives 0x1680000, which is 360 * 65536.
uint32_t fullTurn(int f) { return 0x16800000u >> (kMaxAngleBits - f); }
// Callers pass whole degrees, whose low 20 bits are zero, so the shift loses nothing for f from 0
// to 20.
uint32_t degrees(uint32_t deg20, int f) { return deg20 >> (kMaxAngleBits - f); }

// Brings any angle into 0..360 degrees; an exact negative multiple of a turn
// lands on 360, whose sine and cosine come out as those of 0.
uint32_t normaliseAngle(int32_t angle, int f) {
  // The turn is at most 360 * 2^20, below 2^31, so the signed comparison after it sees a positive
  // number.
  const uint32_t turn = fullTurn(f);
  if (angle >= static_cast<int32_t>(turn)) return static_cast<uint32_t>(angle) % turn;
  if (angle < 0) {
    // Negated as unsigned, because the smallest int32_t has no positive counterpart.
    const uint32_t magnitude = 0u - static_cast<uint32_t>(angle);
    // Adds enough whole turns to pass zero, letting the unsigned sum wrap into place: -90 degrees
    // gets one turn and becomes 270, -360 gets two and becomes 360.
    return static_cast<uint32_t>(angle) + turn * (magnitude / turn + 1);
  }
  return static_cast<uint32_t>(angle);
}

// Quarter-wave lookup for 0 <= x <= 90 degrees, linear between table entries.
uint32_t quarterSine(uint32_t x, int f, int g) {
  uint32_t i;
  int64_t rest;
  // Table entries lie a quarter of a degree apart, so the index is the angle without its lowest f
  // - 2 bits, and those bits are the way to the next entry. At f = 16, 30 degrees is 1966080, and
  // shifted by 14 that is entry 120, 0x40000000 or one half.
  if (f >= 2) {
    i = (x >> (f - 2)) & 0x1FF;
    rest = static_cast<int64_t>(x) - (static_cast<int64_t>(i) << (f - 2));
  } else {
    // With fewer than two fraction bits each angle falls exactly on an entry: at f = 0, 1 degree
    // is entry 4. The rest is then 0.
    i = (x << (2 - f)) & 0x1FF;
    rest = static_cast<int64_t>(x) - (static_cast<int64_t>(i) >> (2 - f));
  }
  const uint32_t p = kSineTable[i];
  // The index reaches at most 360, at 90 degrees, so the right neighbour is at most entry 361.
  const uint32_t q = kSineTable[i + 1];
  // NOTE: the remainder has f - 2 fraction bits of a table step, so the step
  // is scaled by rest / 2^(f - 2). Scaling by 2^(32 - f) instead would move
  // only a quarter of the way to the next entry at f = 16.
  const int shift = f >= 2 ? f - 2 : 0;
  const int64_t half = shift > 0 ? int64_t{1} << (shift - 1) : 0;
  uint32_t v;
  // The entries are unsigned and 90 degrees holds 0x80000000, so the smaller is subtracted from
  // the larger to keep the difference from wrapping. The falling case occurs at 90 degrees, where
  // the rest is 0 and the entry itself comes out.
  if (q >= p)
    v = p + static_cast<uint32_t>((rest * static_cast<int64_t>(q - p) + half) >> shift);
  else
    v = p - static_cast<uint32_t>((rest * static_cast<int64_t>(p - q) + half) >> shift);
  // Rounds from 31 fraction bits to g. For g = 16, one half is (0x40000000 + 0x4000) >> 15 =
  // 0x8000.
  return (v + (1u << (30 - g))) >> (31 - g);
}

bool validBits(int f, int g) { return f >= 0 && f <= kMaxAngleBits && g >= 0 && g <= 30; }

// atan(r) in degrees; r has 25 fraction bits; the result has g.
int32_t atanPolynomial(int64_t r, int g) {
  // Horner-style evaluation from the highest node down; d holds degrees with 25 fraction bits
  // throughout.
  int32_t d = kAtanStart;
  for (int j = 9; j >= 0; --j) {
    // The product has 50 fraction bits and needs 64-bit arithmetic. Adding 2^24 before the shift
    // by 25 rounds it back to 25 bits. In the last round both node and coefficient are 0, so a
    // ratio of 0 gives exactly 0.
    const int64_t product = static_cast<int64_t>(d) * (r - kAtanNodes[j]);
    d = static_cast<int32_t>(static_cast<uint32_t>(kAtanCoefficients[j]) +
                             static_cast<uint32_t>((product + (int64_t{1} << 24)) >> 25));
  }
  // Drops 25 - g bits, adding half of the last kept unit first so that the result is rounded.
  if (g <= 24) return static_cast<int32_t>((static_cast<int64_t>(d) + (int64_t{1} << (24 - g))) >> (25 - g));
  return static_cast<int32_t>(static_cast<uint32_t>(d) << (g - 25));
}

int32_t degreesInBits(int32_t deg20, int g) {
  // Rounds when fraction bits are dropped: 90 degrees is 94371840 with 20 bits and 5898240 with
  // 16.
  if (g <= 19) return (deg20 + (1 << (19 - g))) >> (20 - g);
  return static_cast<int32_t>(static_cast<uint32_t>(deg20) << (g - 20));
}

uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

}  // namespace

int32_t fixedSin(int32_t angle, int f, int g) {
  if (!validBits(f, g)) return 0;
  const uint32_t a = normaliseAngle(angle, f);
  const uint32_t d90 = degrees(0x5A00000u, f);
  const uint32_t d180 = degrees(0xB400000u, f);
  // The lower half turn repeats the upper one with the sign flipped, and past 90 degrees the curve
  // runs backwards. For 210 degrees h is 30, the lookup gives 0.5 and the result is -0.5. An angle
  // of 360 folds to 180, then to 0.
  uint32_t h = a >= d180 ? a - d180 : a;
  if (h > d90) h = d180 - h;
  const int32_t v = static_cast<int32_t>(quarterSine(h, f, g));
  return a >= d180 ? -v : v;
}

int32_t fixedCos(int32_t angle, int f, int g) {
  if (!validBits(f, g)) return 0;
  const uint32_t a = normaliseAngle(angle, f);
  const uint32_t d90 = degrees(0x5A00000u, f);
  const uint32_t d180 = degrees(0xB400000u, f);
  const uint32_t d270 = degrees(0x10E00000u, f);
  // Between 270 and 360 degrees the cosine equals the sine of the angle less 270: 300 gives sin 30
  // = 0.5, and 360 gives sin 90 = 1.
  if (a >= d270) return static_cast<int32_t>(quarterSine(a - d270, f, g));
  if (a < d90) return static_cast<int32_t>(quarterSine(d90 - a, f, g));
  // From here the cosine is the negated sine of m, mirrored when m passes 90: 120 degrees gives
  // -sin 30, and 240 has m = 150 and gives -sin 30 as well.
  const uint32_t m = a - d90;
  if (m > d90) return -static_cast<int32_t>(quarterSine(d180 - m, f, g));
  return -static_cast<int32_t>(quarterSine(m, f, g));
}

int32_t fixedAtan2(int32_t y, int32_t x, int f, int g) {
  if (f < 0 || f > kMaxAngleBits || g < 0 || g > 24) return 0;
  const int32_t d90 = degreesInBits(0x5A00000, g);
  const int32_t d180 = degreesInBits(0xB400000, g);
  // 1. A vertical vector: the sign of y decides, y = 0 counts as positive.
  if (x == 0) return y < 0 ? -d90 : d90;
  // 2. The ratio with one extra bit, halved with rounding away from zero.
  bool negative = false;
  uint32_t magnitude = 0;
  if (y != 0) {
    // Widened to 64 bits so that the shifted y cannot overflow. The division truncates and the
    // next line rounds: for 1/3 at f = 16, 131072 / 3 is 43690, which halves to 21845.
    int64_t t = (static_cast<int64_t>(y) * (int64_t{1} << (f + 1))) / x;
    t = t >= 0 ? (t + 1) / 2 : -((-t + 1) / 2);
    // A large y over a small x exceeds 32 bits, so the ratio saturates; the angle is then very
    // close to vertical anyway.
    if (t > std::numeric_limits<int32_t>::max()) t = std::numeric_limits<int32_t>::max();
    if (t < std::numeric_limits<int32_t>::min()) t = std::numeric_limits<int32_t>::min();
    negative = t < 0;
    // The lower limit would negate to 2^31, so it is mapped to 2^31 - 1 and the magnitude stays
    // within 31 bits.
    magnitude = t == std::numeric_limits<int32_t>::min() ? 0x7FFFFFFFu : static_cast<uint32_t>(negative ? -t : t);
  }
  // 3. Steep vectors use the inverse ratio so the polynomial stays in 0..1.
  int32_t angle;
  // Uses atan(r) = 90 - atan(1/r). For a ratio of 2 at f = 16 the magnitude is 131072, 2^33 /
  // 131072 is 65536, and halving gives 32768, or 0.5. The magnitude exceeds 2^f here, so the
  // divisor is never zero.
  if (magnitude > (1u << f)) {
    uint64_t u = (uint64_t{1} << (2 * f + 1)) / magnitude;
    u = (u + 1) >> 1;
    angle = d90 - atanPolynomial(static_cast<int64_t>(u) << (25 - f), g);
  } else {
    angle = atanPolynomial(static_cast<int64_t>(magnitude) << (25 - f), g);
  }
  // 4. Restore the sign, then move left-half vectors across.
  if (negative) angle = -angle;
  // Tests y and not the ratio's sign, since a tiny ratio rounds to 0 and loses its sign. Vector
  // (-1, 1) has ratio -1, so -45 becomes 135; (-1, -1) has ratio 1, so 45 becomes -135.
  if (x < 0) angle = y < 0 ? angle - d180 : angle + d180;
  return angle;
}

double makeNaN() {
  const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
  double d;
  // Copying the bytes keeps the exact pattern without reading an integer through a double pointer.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

double makeInfinity() { return std::numeric_limits<double>::infinity(); }

int playerInfinitySign(double x) {
  const uint64_t bits = bitsOf(x);
  if (bits == 0x7FF0000000000000ull) return 1;
  if (bits == 0xFFF0000000000000ull) return -1;
  return 0;
}

// Infinity has all exponent bits set and a zero fraction, so a larger value means a nonzero
// fraction, which marks a NaN.
bool playerIsNaN(double x) { return (bitsOf(x) & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull; }

bool playerNumbersEqual(double a, double b) {
  if (playerIsNaN(a) || playerIsNaN(b)) return false;
  return a == b;
}

// The comparison also catches -0. Otherwise the result takes the sign of a: -7 and 3 give -1.
double safeFmod(double a, double b) { return b == 0 ? makeNaN() : std::fmod(a, b); }

// -2.7 gives -2 and 2.7 gives 2. NaN fails the comparison and passes through floor as NaN.
double truncTowardZero(double x) { return x < 0 ? std::ceil(x) : std::floor(x); }

// Ties go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
double roundHalfUp(double x) { return std::floor(x + 0.5); }

// The right shifts must copy the sign bit. For x = -1 the first step is 0x1FFF - (-1) = 0x2000; a
// shift filling with zeros would subtract 0x7FF instead.
int32_t integerNoise(int32_t x) {
  // 32-bit wrapping arithmetic with arithmetic right shifts.
  uint32_t n = (static_cast<uint32_t>(x) ^ (static_cast<uint32_t>(x) << 13)) - static_cast<uint32_t>(x >> 21);
  // The constant term keeps 0 from staying 0: an input of 0 arrives here as 0 and leaves as
  // 1376312589. The mask limits the added part to 31 bits, while the sum may use all 32.
  n = n + ((n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu);
  const int32_t s = static_cast<int32_t>(n);
  return static_cast<int32_t>((n ^ (n << 13)) - static_cast<uint32_t>(s >> 21));
}

int32_t nextRandom(RandomState& rs) {
  // The taps are set together with the seed, so code that stores its own nonzero state must store
  // taps too. The same seed gives the same sequence.
  if (rs.state == 0) {
    rs.state = static_cast<uint32_t>(monotonicMillis());
    rs.taps = 0x48000000u;
    rs.limit = 0x7FFFFFFFu;
  }
  // One step of a Galois shift register.
  uint32_t b = rs.state >> 1;
  // The bit shifted out decides whether the taps are mixed in: state 4 becomes 2, state 5 becomes
  // 0x48000002. A nonzero state below 2^31 never reaches 0 this way, so it is not seeded again.
  if (rs.state & 1u) b ^= rs.taps;
  rs.state = b;
  // The register itself stays hidden behind the hash. The product wraps in 32 bits, and the mask
  // clears the sign bit.
  return integerNoise(static_cast<int32_t>(71u * b)) & 0x7FFFFFFF;
}

uint32_t nextPowerOfTwo(uint32_t n) {
  // Without this exit p would wrap from 2^31 to 0 and the loop would never end.
  if (n > 0x80000000u) return 0;
  // Starting at 2 makes 0 and 1 answer 2; 5 answers 8, and 8 answers 8.
  uint32_t p = 2;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace qz
