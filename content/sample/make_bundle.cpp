// Writes the bundle: make_bundle OUT_FOLDER (the root SWF, the descriptor keys and the packaged descriptor).
#include <cstdio>
#include <string>

#include "SampleContent.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bundle OUT_FOLDER\n");
    return 2;
  }
  std::string error;
  if (!qz::content::writeSampleBundle(argv[1], error)) {
    std::fprintf(stderr, "make_bundle: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
