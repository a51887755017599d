#pragma once
// The bundle's root SWF as the host plays it: read from the bundle,
// inflated when compressed, and played as the root movie's timeline.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/swf/SwfContent.h"
#include "player/PlayerHooks.h"

namespace qz {

/// The root SWF inside a bundle folder.
constexpr const char* kRootSwfName = "main.swf";

/// Reads the root SWF of `bundle` (a folder holding `name`, or a SWF file)
/// into an uncompressed image. False with `error` saying why: a missing or
/// unreadable file, a wrong signature, damaged compressed data. A file
/// shorter than its header says is read as far as it goes, `shortNote`
/// saying so. `path` gets the file's path.
bool readRootSwf(const std::string& bundle, std::vector<uint8_t>& image, std::string& error,
                 const std::string& name = kRootSwfName, std::string* shortNote = nullptr, std::string* path = nullptr);
/// Reads the root content as readRootSwf does, except that a root file that
/// is neither a SWF nor an image and starts with markup (after a byte-order
/// mark and white space) is taken for an HTML page: `image` is then
/// the movie that shows it in a web view as large as a stage of
/// `stageWidth` by `stageHeight` pixels, and `htmlPage` is set.
bool readRootContent(const std::string& bundle, std::vector<uint8_t>& image, std::string& error,
                     const std::string& name, int32_t stageWidth, int32_t stageHeight, std::string* shortNote = nullptr,
                     std::string* path = nullptr, bool* htmlPage = nullptr);
/// The stage of a root HTML page when the run gives no size, pixels.
constexpr int32_t kHtmlRootStageWidth = 550;
constexpr int32_t kHtmlRootStageHeight = 400;
/// True when `bundle` is a folder (its root SWF is kRootSwfName inside).
bool isBundleFolder(const std::string& bundle);

/// The root movie: its timeline, as the frame loop advances it.
class RootMovie final : public SwfContent, public PlayerMovie {
 public:
  explicit RootMovie(SwfPlayerLink* link) : SwfContent(link) {}

  double frameInterval() const override;
  int32_t currentFrame() const override { return SwfContent::currentFrame(); }
  void frameSize(int32_t& width, int32_t& height) const override {
    width = (frameRect().xmax - frameRect().xmin) / 20;
    height = (frameRect().ymax - frameRect().ymin) / 20;
  }
  /// Reads tags up to the next ShowFrame (or the end of the stream).
  void advanceFrame(Player& player) override;

  /// Background colour of SetBackgroundColor, ARGB; white until one is read.
  uint32_t backgroundColor() const { return background_; }
  /// Frames shown so far.
  int32_t framesShown() const { return framesShown_; }

 protected:
  void setBackgroundColor(uint32_t argb) override { background_ = argb | 0xFF000000u; }
  void onShowFrame() override;

 private:
  uint32_t background_ = 0xFFFFFFFFu;
  int32_t framesShown_ = 0;
  bool frameEnded_ = false;
};

}  // namespace qz
