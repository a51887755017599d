// The whole-file bench's seeded 4096 x 4096 photo-like picture (24bppBGR
// samples), or a crop of it, as raw interleaved bytes on stdout, for refenc
// and the code comparisons: photo x0 y0 width height
// Build: g++ -std=c++20 -O2 -I bench/image tools/jxr/photo.cpp -o photo
#include <cstdio>
#include <cstdlib>

#include "JxrBenchPicture.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const int x0 = atoi(argv[1]), y0 = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
  if (x0 < 0 || y0 < 0 || w < 1 || h < 1 || x0 + w > kJxrBenchSide || y0 + h > kJxrBenchSide) return 2;
  const size_t n = 3;
  const std::vector<uint8_t> out = jxrBenchPhoto(n, Sample::U8);
  for (int y = y0; y < y0 + h; ++y) fwrite(out.data() + (size_t(y) * kJxrBenchSide + x0) * n, 1, size_t(w) * n, stdout);
}
