// Writes the bundle's root SWF: make_bundle OUT_FOLDER.
#include <cstdio>
#include <string>

#include "SampleContent.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bundle OUT_FOLDER\n");
    return 2;
  }
  std::string path = std::string(argv[1]) + "/main.swf";
  std::vector<uint8_t> bytes = qz::content::buildSampleSwf(true);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_bundle: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
