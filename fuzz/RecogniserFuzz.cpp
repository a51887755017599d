// The recogniser's outside input: JSON files of area lists (the command-line
// tool's parser) read and every message recognised with the build's model;
// or the bytes taken as a digit model, which, when they load, read a fixed
// area list.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/recogniser/MessageJson.h"
#include "app/recogniser/Recogniser.h"

namespace {

const qz::recogniser::Recogniser& buildModel() {
  static qz::recogniser::Recogniser r = [] {
    qz::recogniser::Recogniser m;
    std::ifstream in(qz::recogniser::defaultModelPath(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    (void)m.loadModel(bytes.data(), bytes.size());
    return m;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::recogniser;
  if (size < 1 || size > (1u << 20)) return -1;
  if (data[0] & 1) {
    Recogniser r;
    std::string error;
    if (r.loadModel(data + 1, size - 1, &error)) {
      Area a;
      a.strokes = {{0, 0, 10, 40, 20, 80, 5, 120}};
      (void)r.recognise({a});
    }
    return 0;
  }
  std::vector<std::vector<Area>> messages;
  std::string error;
  (void)readMessages(std::string(reinterpret_cast<const char*>(data + 1), size - 1), messages, &error);
  for (const auto& m : messages) (void)buildModel().recognise(m);
  return 0;
}
