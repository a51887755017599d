// Noise, Perlin noise and dissolves: the generator's worked values, seeds
// that agree, the ranges and channel choices, a Perlin reference written
// from the SVG turbulence pseudo-code in python, and dissolves that visit
// every position once across calls.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "PythonRef.h"
#include "render/bitmap/BitmapGenerators.h"
#include "render/bitmap/PremultipliedPixels.h"

namespace qz::bitmap {
namespace {

CoreRef blankGeneratorCore(int32_t w, int32_t h, bool transparent = true, uint32_t fill = 0) {
  return CoreRef(BitmapDataCore::createBlank(w, h, transparent, fill, 13));
}

// Flattens the stored words row by row without padding, so the pixel (x, y) sits at index y *
// width + x. The dissolve test turns indexes back into positions by that rule.
std::vector<uint32_t> words(const BitmapDataCore* c) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < c->height(); y++) v.insert(v.end(), c->row(y), c->row(y) + c->width());
  return v;
}

TEST(BitmapGeneratorsTest, NoiseRangesSeedsAndChannels) {
  auto a = blankGeneratorCore(7, 5, false), b = blankGeneratorCore(7, 5, false);
  // The arguments after the bitmap are the seed, the low and high ends of the range, the channel
  // bits (1 red, 2 green, 4 blue, 8 alpha) and the grey switch.
  ASSERT_TRUE(noise(a.get(), 0, 0, 255, 7, false).ok());
  ASSERT_TRUE(noise(b.get(), 1, 0, 255, 7, false).ok());
  EXPECT_EQ(words(a.get()), words(b.get())) << "seeds 0 and 1 agree";
  // The first draw from seed 1 is 16807: red = 16807 mod 256 = 167.
  EXPECT_EQ(a->getPixel32(0, 0) >> 16 & 255, 16807u % 256);
  // With high below low the range shrinks to the low value: 200 is 0xC8 in the three colours.
  ASSERT_TRUE(noise(a.get(), 42, 200, 100, 7, false).ok());
  for (uint32_t p : words(a.get())) ASSERT_EQ(p, 0xFFC8C8C8u) << "high below low: one value";
  // Both ends are above 255 and are held to it. Channel bit 2 selects green, the colours not
  // selected become 0, and alpha stays 255.
  ASSERT_TRUE(noise(a.get(), 42, 300, 400, 2, false).ok());
  for (uint32_t p : words(a.get())) ASSERT_EQ(p, 0xFF00FF00u) << "low 300 counts as 255, green only";
  ASSERT_TRUE(noise(a.get(), 42, 0, 255, 0, false).ok());
  for (uint32_t p : words(a.get())) ASSERT_EQ(p, 0xFF000000u) << "no channels: opaque black";
  auto t = blankGeneratorCore(20, 20, true);
  // Channel bits 15 include alpha, and a negative seed is accepted.
  ASSERT_TRUE(noise(t.get(), -5, 0, 255, 15, true).ok());
  std::set<uint32_t> alphas;
  for (uint32_t p : words(t.get())) {
    // The words are stored premultiplied; going back to straight form leaves the alpha in the top
    // byte, which is what the set gathers.
    uint32_t s = unpremultiplyPixel(p);
    alphas.insert(s >> 24);
  }
  // A single alpha for the whole bitmap would leave one entry in the set; 400 separate draws from
  // 256 values leave far more than 50.
  EXPECT_GT(alphas.size(), 50u) << "alpha drawn per pixel";
}

TEST(BitmapGeneratorsTest, PerlinEdgeCases) {
  auto b = blankGeneratorCore(6, 4, true);
  // With no octaves the sum stays 0. The fractal form maps a sum n to (n + 255) / 2, which gives
  // 127 after halving 255, while turbulence takes the sum as it is and gives 0. Alpha is not
  // selected and stays 255.
  ASSERT_TRUE(perlinNoise(b.get(), 10, 10, 0, 7, false, true, 7, false, nullptr).ok());
  for (uint32_t p : words(b.get())) ASSERT_EQ(p, 0xFF7F7F7Fu) << "no octaves, fractal: 127";
  ASSERT_TRUE(perlinNoise(b.get(), 10, 10, 0, 7, false, false, 7, false, nullptr).ok());
  for (uint32_t p : words(b.get())) ASSERT_EQ(p, 0xFF000000u) << "no octaves, turbulence: 0";
  auto c = blankGeneratorCore(16, 16, true), d = blankGeneratorCore(16, 16, true);
  // Stitching is on, so the stitch limits are also carried through the full number of octaves
  // without the two results drifting apart.
  ASSERT_TRUE(perlinNoise(c.get(), 8, 4, 1000, 3, true, true, 15, false, nullptr).ok());
  ASSERT_TRUE(perlinNoise(d.get(), 8, 4, 255, 3, true, true, 15, false, nullptr).ok());
  EXPECT_EQ(words(c.get()), words(d.get())) << "1000 octaves behave as 255";
  for (uint32_t p : words(c.get()))
    for (int sh = 0; sh < 24; sh += 8) ASSERT_LE((p >> sh) & 255, p >> 24) << "colour at most alpha";
}

// The same turbulence written from the SVG pseudo-code in python, with the
// per-octave offsets, the channel order and the 0-255 mapping.
TEST(BitmapGeneratorsTest, PerlinMatchesThePythonTurbulenceReference) {
  // The cases differ in more than numbers. The first is plain fractal noise without alpha, the
  // second is turbulence with a negative seed and four channels, and the third stitches and draws
  // grey with alpha. In the third, channel bits 9 name red and alpha, but grey puts one noise
  // channel in all three colours and the next one in alpha.
  struct Case { double bx, by; uint32_t oct; int32_t seed; bool stitch, fractal; uint32_t ch; bool gray; } cases[] = {
      {20, 15, 3, 99, false, true, 7, false},
      {9.5, 31, 2, -12345, true, false, 15, false},
      {40, 40, 4, 7, true, true, 9, true},
  };
  for (const Case& c : cases) {
    auto b = blankGeneratorCore(33, 21, true);
    // Two offsets serve cases of up to four octaves. The script pads its own list with (0, 0), so
    // the octaves beyond the second must be unshifted here too. The same two pairs are written out
    // in the script and have to change together with these.
    std::vector<OctaveOffset> off{{3.5, -2}, {10, 7.25}};
    ASSERT_TRUE(perlinNoise(b.get(), c.bx, c.by, c.oct, c.seed, c.stitch, c.fractal, c.ch, c.gray, &off).ok());
    // Eight doubles in the order the script unpacks them; its "<8d" format fixes both count and
    // order. Flags travel as 1.0 and 0.0.
    std::vector<double> head{c.bx, c.by, double(c.oct), double(c.seed), c.stitch ? 1.0 : 0.0, c.fractal ? 1.0 : 0.0,
                             double(c.ch), c.gray ? 1.0 : 0.0};
    // The script repeats the size 33 x 21, so it must follow the bitmap above. A seed of 0 or less
    // is turned positive first: -12345 becomes 12346. The gradients of the four channels are drawn
    // before the lattice is shuffled, and swapping those steps would change all later draws.
    // Stitching moves each base frequency to a whole number of periods across the bitmap: size 40
    // gives 33 / 40 = 0.825 periods, which rounds up to 1, so the frequency becomes 1 / 33.
    auto out = testing::runPython(R"PY(
import sys, math, struct
h = struct.unpack("<8d", sys.stdin.buffer.read())
bx, by, octs, seed, stitch, fractal, ch, gray = h
octs, seed, ch = int(octs), int(seed), int(ch)
W, H = 33, 21
offs = [(3.5, -2.0), (10.0, 7.25)] + [(0.0, 0.0)] * 300
M = 2147483647
def rnd(s):
    r = 16807 * (s % 127773) - 2836 * (s // 127773)
    return r + M if r <= 0 else r
if seed <= 0:
    seed = -(int(math.fmod(seed, M - 1))) + 1
seed = min(seed, M - 1)
lat = list(range(256)) + [0] * 258
grad = [[[0.0, 0.0] for _ in range(514)] for _ in range(4)]
for k in range(4):
    for i in range(256):
        for j in range(2):
            seed = rnd(seed)
            grad[k][i][j] = ((seed % 512) - 256) / 256.0
        s = math.sqrt(grad[k][i][0] ** 2 + grad[k][i][1] ** 2)
        if s:
            grad[k][i][0] /= s; grad[k][i][1] /= s
for i in range(255, 0, -1):
    seed = rnd(seed)
    j = seed % 256
    lat[i], lat[j] = lat[j], lat[i]
for i in range(258):
    lat[256 + i] = lat[i]
    for k in range(4):
        grad[k][256 + i] = list(grad[k][i])
fx = 1 / abs(bx) if bx else 0.0
fy = 1 / abs(by) if by else 0.0
st = None
if stitch:
    def pick(f, size):
        if f == 0: return f
        lo = math.floor(size * f) / size; hi = math.ceil(size * f) / size
        return lo if (f / lo if lo else math.inf) < hi / f else hi
    fx, fy = pick(fx, W), pick(fy, H)
    sw, shh = round(fx * W), round(fy * H)
    st = [sw, shh, sw + 4096, shh + 4096]
def noise2(c, vx, vy, s):
    t = vx + 4096; b0 = math.floor(t); rx0 = t - b0; rx1 = rx0 - 1
    bx0 = b0 & 255; bx1 = (bx0 + 1) & 255
    t = vy + 4096; b0 = math.floor(t); ry0 = t - b0; ry1 = ry0 - 1
    by0 = b0 & 255; by1 = (by0 + 1) & 255
    if s:
        if bx0 >= s[2]: bx0 -= s[0]
        if bx1 >= s[2]: bx1 -= s[0]
        if by0 >= s[3]: by0 -= s[1]
        if by1 >= s[3]: by1 -= s[1]
    bx0 &= 255; bx1 &= 255; by0 &= 255; by1 &= 255
    i, j = lat[bx0], lat[bx1]
    b00, b10, b01, b11 = lat[i + by0], lat[j + by0], lat[i + by1], lat[j + by1]
    sx = rx0 * rx0 * (3 - 2 * rx0); sy = ry0 * ry0 * (3 - 2 * ry0)
    g = grad[c]
    u = rx0 * g[b00][0] + ry0 * g[b00][1]; v = rx1 * g[b10][0] + ry0 * g[b10][1]
    a = u + sx * (v - u)
    u = rx0 * g[b01][0] + ry1 * g[b01][1]; v = rx1 * g[b11][0] + ry1 * g[b11][1]
    b = u + sx * (v - u)
    return a + sy * (b - a)
def value(c, x, y):
    total, sc, amp = 0.0, 1.0, 255.0
    s = list(st) if st else None
    for k in range(octs):
        n = noise2(c, (offs[k][0] + x) * fx * sc, (offs[k][1] + y) * fy * sc, s)
        total += (n if fractal else abs(n)) * amp
        sc *= 2; amp /= 2
        if s:
            s[0] *= 2; s[2] = 2 * s[2] - 4096; s[1] *= 2; s[3] = 2 * s[3] - 4096
    return (round(total + 255) >> 1) if fractal else round(total)
slots, nxt = {}, 0
if gray:
    slots["r"] = slots["g"] = slots["b"] = 0; nxt = 1
else:
    for name, bit in (("r", 1), ("g", 2), ("b", 4)):
        if ch & bit:
            slots[name] = nxt; nxt += 1
if ch & 8:
    slots["a"] = min(nxt, 3)
out = bytearray()
for y in range(H):
    for x in range(W):
        a = value(slots["a"], x, y) if "a" in slots else 255
        a = max(0, min(255, a))
        vals = []
        for name in ("r", "g", "b"):
            v = value(slots[name], x, y) if name in slots else 0
            vals.append(max(0, min(a, v)))
        out += struct.pack("<I", (a << 24) | (vals[0] << 16) | (vals[1] << 8) | vals[2])
sys.stdout.buffer.write(bytes(out))
)PY", testing::asBytes(head));
    auto want = testing::fromBytes<uint32_t>(out);
    // Stops here if the script failed or wrote too little, since the loop below indexes both lists
    // by the same count.
    ASSERT_EQ(want.size(), size_t(33 * 21));
    // The stored words are compared directly: the script holds each colour to at most its alpha
    // and does not scale it, so its output already has the stored form.
    auto got = words(b.get());
    int mismatches = 0;
    // Counts channels, not pixels, over all four bytes; a difference of 1 is let through.
    for (size_t i = 0; i < got.size(); i++)
      for (int sh = 0; sh < 32; sh += 8)
        if (std::abs(int((got[i] >> sh) & 255) - int((want[i] >> sh) & 255)) > 1) mismatches++;
    // Python rounds halves to even as nearbyint does; only float noise at
    // exact halves could differ by one.
    EXPECT_EQ(mismatches, 0) << c.bx << " " << c.seed;
  }
}

TEST(BitmapGeneratorsTest, DissolveVisitsEveryPositionOnceAcrossCalls) {
  EXPECT_EQ(dissolveMask(2), 0x3u);
  EXPECT_EQ(dissolveMask(32), 0xA3000000u);
  // Same bitmap: visited positions take the fill colour.
  auto b = blankGeneratorCore(9, 6, false, 0xFF000000);
  // The area covers the whole 9 x 6 bitmap, 54 positions.
  ScriptRect r{0, 0, 9, 6};
  ScriptPoint p{0, 0};
  // Each call hands back in next the point where it stopped, and the loop passes that in as the
  // following seed. Restarting from 0 would visit the first positions again.
  int32_t seed = 0, next = 0;
  std::set<std::pair<int, int>> seen;
  // 53 positions besides (0, 0), 5 a call: the eleventh call reaches the
  // last one only if no call repeated a position.
  for (int calls = 0; calls < 11; calls++) {
    // White goes onto black, so a position shows as changed just on its first visit. A repeated
    // one would use up part of the count without adding to seen.
    auto before = words(b.get());
    ASSERT_TRUE(pixelDissolve(b.get(), b.get(), &r, &p, seed, 5, 0xFFFFFFFF, 10, &next).ok());
    auto after = words(b.get());
    int changed = 0;
    for (size_t i = 0; i < after.size(); i++)
      if (after[i] != before[i]) {
        // Index 20, for example, is column 20 % 9 = 2 in row 20 / 9 = 2.
        changed++;
        seen.insert({int(i % 9), int(i / 9)});
      }
    EXPECT_LE(changed, 6) << "5 positions, plus (0, 0) the first time";
    seed = next;
  }
  EXPECT_EQ(seen.size(), 54u) << "every position reached";
  // A one-row area is not changed; a negative count is an error.
  auto row = blankGeneratorCore(9, 1, false, 0xFF000000);
  ScriptRect one{0, 0, 9, 1};
  // The area holds 9 pixels and the count asks for 100, yet the call succeeds and changes nothing.
  ASSERT_TRUE(pixelDissolve(row.get(), row.get(), &one, &p, 0, 100, 0xFFFFFFFF, 10, &next).ok());
  for (uint32_t v : words(row.get())) EXPECT_EQ(v, 0xFF000000u);
  BitmapStatus st = pixelDissolve(b.get(), b.get(), &r, &p, 0, -1, 0, 10, &next);
  EXPECT_EQ(st.number(), 2027);
  EXPECT_EQ(st.message(), "Parameter numPixels must be a non-negative number; got -1.");
  // From another bitmap: the source's pixels; a huge count finishes quickly.
  auto src = blankGeneratorCore(9, 6, false, 0xFF00FF00);
  auto dst = blankGeneratorCore(9, 6, false, 0xFF000000);
  // The count is far above the 54 positions, so the call has to end once the area is covered. The
  // fill colour 0 plays no part when source and destination differ.
  ASSERT_TRUE(pixelDissolve(dst.get(), src.get(), &r, &p, 0, INT32_MAX, 0, 10, &next).ok());
  for (uint32_t v : words(dst.get())) EXPECT_EQ(v, 0xFF00FF00u);
}

}  // namespace
}  // namespace qz::bitmap
