#include "player/platform/SystemTextClipboard.h"

namespace qz::clipboard {

namespace {

// Where no host clipboard is installed, general clipboards share this one, within the process.
class InProcessText final : public SystemTextClipboard {
 public:
  bool hasText() override { return held_; }
  std::string text() override { return text_; }
  void setText(const std::string& utf8) override {
    text_ = utf8;
    held_ = !utf8.empty();
  }

 private:
  std::string text_;
  bool held_ = false;
};

InProcessText gInProcess;
SystemTextClipboard* gSystem = nullptr;

}  // namespace

void setSystemTextClipboard(SystemTextClipboard* system) { gSystem = system; }
SystemTextClipboard* systemTextClipboard() { return gSystem ? gSystem : &gInProcess; }

}  // namespace qz::clipboard
