// Writes the seeds of fuzz_Vp6 and the VP6 seeds of fuzz_VideoCodecWrappers:
// streams of the VP6 test encoder (key and inter frames, both token codings,
// with and without alpha), framed as each target reads them. Run by
// make_seeds.py with the seed root (folders Vp6/ and VideoCodecWrappers/,
// which must exist).
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "media/video/codecs/vp6/Vp6TestEncoder.h"

namespace {
using namespace qz::media::vp6test;

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void frame(std::vector<uint8_t>& out, const std::vector<uint8_t>& f) {
  out.push_back(uint8_t(f.size() >> 8));
  out.push_back(uint8_t(f.size()));
  out.insert(out.end(), f.begin(), f.end());
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  struct Seed {
    const char* name;
    bool alpha, huffman;
    int profile, subVersion;
  };
  const Seed seeds[] = {{"plain", false, false, 3, 6},
                        {"huffman", false, true, 3, 8},
                        {"simple", false, false, 0, 6},
                        {"alpha", true, false, 3, 8}};
  for (const Seed& s : seeds) {
    std::vector<uint8_t> out{uint8_t(s.alpha ? 1 : 0)};
    // The adapters' input: the choice byte, then FLV payloads (frame byte, crop byte, alpha offset, frames).
    std::vector<uint8_t> tags{uint8_t(s.alpha ? 0xC0 : 0x40)};
    Vp6TestEncoder colour, transparency;
    for (int i = 0; i < 3; i++) {
      FrameOptions o;
      o.key = i == 0;
      o.huffman = s.huffman;
      o.separated = s.huffman;
      o.profile = s.profile;
      o.subVersion = s.subVersion;
      o.quantiser = 20 + 10 * i;
      const std::vector<uint8_t> c = colour.encode(testPicture(48, 32, i), o);
      if (s.alpha) {
        const std::vector<uint8_t> a = transparency.encode(testPicture(48, 32, 3 - i), o);
        std::vector<uint8_t> both{uint8_t(c.size() >> 16), uint8_t(c.size() >> 8), uint8_t(c.size())};
        both.insert(both.end(), c.begin(), c.end());
        both.insert(both.end(), a.begin(), a.end());
        frame(out, both);
        std::vector<uint8_t> tag{uint8_t(o.key ? 0x15 : 0x25), 0x00};
        tag.insert(tag.end(), both.begin(), both.end());
        frame(tags, tag);
      } else {
        frame(out, c);
        std::vector<uint8_t> tag{uint8_t(o.key ? 0x14 : 0x24), 0x21};
        tag.insert(tag.end(), c.begin(), c.end());
        frame(tags, tag);
      }
    }
    write(dir + "/Vp6/" + s.name, out);
    write(dir + "/VideoCodecWrappers/vp6_" + std::string(s.name), tags);
  }
  return 0;
}
