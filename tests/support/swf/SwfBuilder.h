#pragma once
// Test support: SWF fixtures through the project's SWF writer, and a plain
// player link that records the content-aborted flag.
//
//   qz::test::SwfBuilder swf;                      // SWF 10, ActionScript 3
//   swf.tags.defineShape(1, qz::swf::Shape::rectangle(0, 0, 20, 20, {255, 0, 0}), 1);
//   swf.tags.showFrame();
//   qz::test::TestPlayerLink player;
//   qz::SwfContent movie(&player);
//   ASSERT_TRUE(swf.open(movie));

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/swf/SwfContent.h"
#include "swf/SwfWriter.h"

namespace qz::test {

/// A player link whose flag is a field; counts the aborts it was asked for.
class TestPlayerLink : public SwfPlayerLink {
 public:
  bool isContentAborted() const override { return aborted; }
  void setContentAborted(bool on) override { aborted = on; }
  void abortContent() override {
    ++abortCalls;
    aborted = true;
  }
  /// The cache decoded bitmaps are accounted in; none unless a test sets one.
  std::shared_ptr<DisplayBitmapCache> bitmapCache() override { return bitmaps; }
  void log(const std::string& line) override { logged.push_back(line); }
  bool aborted = false;
  std::vector<std::string> logged;
  int abortCalls = 0;
  std::shared_ptr<DisplayBitmapCache> bitmaps;
};

/// A movie under construction: header fields and its tags. FileAttributes
/// comes first unless `attributes` is cleared.
class SwfBuilder {
 public:
  explicit SwfBuilder(uint8_t version = 10, bool actionScript3 = true) {
    file.version = version;
    if (actionScript3) tags.fileAttributes(swf::kAttrActionScript3);
  }

  /// The file's bytes (an End tag is appended when `withEnd`).
  std::vector<uint8_t> bytes(bool withEnd = true) const {
    swf::TagStream all = tags;
    if (withEnd) all.end();
    swf::SwfFile f = file;
    f.frameCount = frameCount ? frameCount : all.frames();
    return f.write(all);
  }

  /// Opens the bytes as `movie`'s image.
  bool open(SwfContent& movie, bool withEnd = true) const {
    std::vector<uint8_t> b = bytes(withEnd);
    return movie.openImage(b.data(), int32_t(b.size()));
  }

  swf::SwfFile file;
  swf::TagStream tags;
  uint16_t frameCount = 0;  ///< 0: the ShowFrame tags written.
};

/// Runs processNextTag until it answers something other than kHandled (or
/// `limit` steps); the last answer.
inline int32_t runToStop(SwfContent& timeline, int limit = 100000) {
  int32_t r = SwfContent::kHandled;
  for (int i = 0; i < limit && r == SwfContent::kHandled; ++i) r = timeline.processNextTag();
  return r;
}

}  // namespace qz::test
