// Tag 86: a timeline's scenes with their frame counts and its frame labels;
// no scene keeps no data, and a count or string the tag cannot hold aborts
// the content but keeps what was read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/swf/SwfContent.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

std::string describe(const SceneAndLabelData* d) {
  if (!d) return "none";
  std::string out;
  for (const auto& s : d->scenes) out += s.name + "@" + std::to_string(s.frameOffset) + "+" + std::to_string(s.frameCount) + " ";
  out += "|";
  for (const auto& l : d->labels) out += " " + l.name + "@" + std::to_string(l.frame);
  return out;
}

TEST(SceneDataTest, ScenesAndLabelsAsTheTagGivesThem) {
  swf::ByteWriter tooMany;  // 200 scenes claimed in a few bytes
  tooMany.encodedU32(200);
  tooMany.encodedU32(0);
  tooMany.string("A");
  swf::ByteWriter cutLabel;  // one whole scene, then a label without its text end
  cutLabel.encodedU32(1);
  cutLabel.encodedU32(0);
  cutLabel.string("S");
  cutLabel.encodedU32(1);
  cutLabel.encodedU32(3);
  cutLabel.u8('x');
  swf::ByteWriter hugeCount;  // a five-byte count
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}) hugeCount.u8(b);
  struct Case {
    const char* what;
    swf::TagStream tag;
    std::string expected;
    bool aborted;
  };
  std::vector<Case> cases{
      {"two scenes", swf::TagStream().sceneAndFrameLabels({{0, "One"}, {10, "Two"}}, {{0, "start"}, {12, "mid"}}),
       "One@0+10 Two@10+15 | start@0 mid@12", false},
      {"no scene", swf::TagStream().sceneAndFrameLabels({}, {{3, "x"}}), "none", false},
      {"count beyond the tag", swf::TagStream().tag(86, tooMany.data()), "none", true},
      {"cut label", swf::TagStream().tag(86, cutLabel.data()), "S@0+25 |", true},
      {"huge count", swf::TagStream().tag(86, hugeCount.data()), "none", true},
  };
  for (Case& k : cases) {
    test::SwfBuilder swf;
    swf.tags.raw(k.tag.bytes());
    for (int i = 0; i < 25; ++i) swf.tags.showFrame();
    test::TestPlayerLink link;
    SwfContent movie(&link);
    ASSERT_TRUE(swf.open(movie)) << k.what;
    // FileAttributes, then tag 86.
    movie.processNextTag();
    movie.processNextTag();
    EXPECT_EQ(describe(movie.sceneData()), k.expected) << k.what;
    EXPECT_EQ(link.aborted, k.aborted) << k.what;
  }
}

}  // namespace
}  // namespace qz
