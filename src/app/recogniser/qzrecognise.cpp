// qzrecognise [--model MODEL] FILE
// Runs the recogniser worker's own recognition code over a JSON file of area
// lists and prints one answer (a JSON array of nine integers) per message,
// one per line. The model defaults to the one the build made.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MessageJson.h"
#include "Recogniser.h"

int main(int argc, char** argv) {
  using namespace qz::recogniser;
  std::string modelPath = defaultModelPath(), file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--model" && i + 1 < argc) {
      modelPath = argv[++i];
    } else if (file.empty() && a.rfind("--", 0) != 0) {
      file = a;
    } else {
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: qzrecognise [--model MODEL] FILE\n");
    return 2;
  }
  std::ifstream modelIn(modelPath, std::ios::binary);
  std::vector<uint8_t> model((std::istreambuf_iterator<char>(modelIn)), {});
  Recogniser recogniser;
  std::string error;
  if (!recogniser.loadModel(model.data(), model.size(), &error)) {
    std::fprintf(stderr, "qzrecognise: %s: %s\n", modelPath.c_str(), modelIn ? error.c_str() : "cannot read");
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qzrecognise: cannot read %s\n", file.c_str());
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<Area>> messages;
  if (!readMessages(text, messages, &error)) {
    std::fprintf(stderr, "qzrecognise: %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  for (const auto& areas : messages) std::printf("%s\n", answerJson(recogniser.recognise(areas)).c_str());
  return 0;
}
