// DoAction and DoInitAction of legacy content, in a SWF that python writes
// tag by tag (not the project's writer): each frame's action blocks reach
// the player link with their absolute offset and length, those of frames
// a goto passes do not, and movies of the newer script layer queue none.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/swf/SwfContent.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

// Writes an uncompressed SWF of `version`: frame 0 a DoAction of 5 bytes,
// frame 1 a DefineSprite 7 with a DoInitAction for it and a DoAction in
// long form (70 bytes), frame 2 nothing; `as3` adds FileAttributes with the
// script flag first. Prints each action block's offset and length.
constexpr const char* kWriter = R"PY(
import struct, sys
version, as3, path = int(sys.argv[1]), sys.argv[2] == '1', sys.argv[3]
def tag(code, body, long=False):
    if len(body) < 63 and not long:
        return struct.pack('<H', (code << 6) | len(body)) + body
    return struct.pack('<HI', (code << 6) | 63, len(body)) + body
def pack_rect(xmax, ymax, nbits=16):
    bits = format(nbits, '05b') + ''.join(format(v, '0%db' % nbits) for v in (0, xmax, 0, ymax))
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
rect = pack_rect(8000, 6000)  # 400 x 300 pixels
tags, blocks = b'', []
def add(code, body, long=False, action_at=None):
    global tags
    header = len(tag(code, body, long)) - len(body)
    start = 8 + len(rect) + 4 + len(tags) + header
    if action_at is not None:
        blocks.append((start + action_at, len(body) - action_at))
    tags += tag(code, body, long)
if as3:
    add(69, struct.pack('<I', 8))
add(12, bytes([0x07, 0x00, 0x00, 0x06, 0x00]), action_at=0)
add(1, b'')
add(39, struct.pack('<HH', 7, 1) + tag(1, b'') + tag(0, b''))
add(59, struct.pack('<H', 7) + bytes([0x06, 0x00]), action_at=2)
add(12, bytes(69) + b'\x00', long=True, action_at=0)
add(1, b'')
add(1, b'')
add(0, b'')
body = rect + struct.pack('<HH', 0x0C00, 3) + tags
data = b'FWS' + bytes([version]) + struct.pack('<I', 8 + len(body)) + body
open(path, 'wb').write(data)
for offset, length in blocks:
    print(offset, length)
)PY";

struct Block {
  int32_t offset, length;
  bool operator==(const Block&) const = default;
};

class ActionLink : public test::TestPlayerLink {
 public:
  void queueFrameActions(SwfContent*, const uint8_t* actions, int32_t offset, int32_t length) override {
    frames.push_back({offset, length});
    firstBytes.push_back(actions[0]);
  }
  void queueInitActions(SwfContent*, const uint8_t*, int32_t offset, int32_t length) override {
    inits.push_back({offset, length});
  }
  std::vector<Block> frames, inits;
  std::vector<uint8_t> firstBytes;
};

struct Written {
  std::vector<uint8_t> bytes;
  std::vector<Block> blocks;  // the frame 0 action, the init action, the frame 1 action
};

Written writeSwf(int version, bool as3) {
  char dir[] = "/tmp/qz-action-tags-XXXXXX";
  Written w;
  if (!mkdtemp(dir)) return w;
  const std::string script = std::string(dir) + "/write.py", swf = std::string(dir) + "/a.swf";
  std::ofstream(script) << kWriter;
  const std::string command = "python3 " + script + " " + std::to_string(version) + " " + (as3 ? "1" : "0") + " " + swf;
  if (FILE* p = popen(command.c_str(), "r")) {
    int offset = 0, length = 0;
    while (fscanf(p, "%d %d", &offset, &length) == 2) w.blocks.push_back({offset, length});
    pclose(p);
  }
  std::ifstream in(swf, std::ios::binary);
  w.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(script.c_str());
  std::remove(swf.c_str());
  rmdir(dir);
  return w;
}

TEST(LegacyActionTagsTest, EachFramesActionsReachTheLinkWithTheirOffsets) {
  const Written w = writeSwf(6, false);
  ASSERT_EQ(w.blocks.size(), 3u);
  ActionLink link;
  SwfContent movie(&link);
  ASSERT_TRUE(movie.openImage(w.bytes.data(), int32_t(w.bytes.size())));
  EXPECT_FALSE(movie.usesActionScript3());
  while (movie.currentFrame() < 0 && movie.processNextTag() == SwfContent::kHandled) {
  }
  ASSERT_EQ(movie.currentFrame(), 0);
  EXPECT_EQ(link.frames, (std::vector<Block>{w.blocks[0]}));
  EXPECT_EQ(link.firstBytes, (std::vector<uint8_t>{0x07}));  // the block's first action, Stop
  (void)test::runToStop(movie);
  EXPECT_EQ(link.frames, (std::vector<Block>{w.blocks[0], w.blocks[2]}));
  EXPECT_EQ(link.inits, (std::vector<Block>{w.blocks[1]}));
  EXPECT_FALSE(link.aborted);
}

// One frame's actions queued again from the stream's start, wherever the
// timeline stands: each frame gives its own blocks, a frame of none gives
// none and is found, frames past the stream's end and negative ones are
// not; the timeline's own position stays.
TEST(LegacyActionTagsTest, RunningAFramesActionsQueuesThatFramesBlocks) {
  const Written w = writeSwf(6, false);
  ASSERT_EQ(w.blocks.size(), 3u);
  ActionLink link;
  SwfContent movie(&link);
  ASSERT_TRUE(movie.openImage(w.bytes.data(), int32_t(w.bytes.size())));
  struct Row {
    int32_t frame;
    int32_t found;
    std::vector<Block> queued;
  } rows[] = {{1, 1, {w.blocks[2]}}, {0, 1, {w.blocks[0]}}, {2, 1, {}}, {3, 0, {}}, {-1, 0, {}}};
  for (const Row& row : rows) {
    link.frames.clear();
    EXPECT_EQ(movie.runFrameActions(row.frame), row.found) << row.frame;
    EXPECT_EQ(link.frames, row.queued) << row.frame;
    EXPECT_EQ(movie.currentFrame(), -1) << "the timeline did not move";
  }
  EXPECT_TRUE(link.inits.empty());
  // A sprite whose first tag is its ShowFrame: frame 0 is found, with nothing.
  const std::vector<uint8_t> sprite = {'F', 'W', 'S', 6, 17, 0, 0, 0, 0x00, 0, 12, 1, 0, 0x40, 0x00, 0x00, 0x00};
  SwfContent empty(&link);
  ASSERT_TRUE(empty.openImage(sprite.data(), int32_t(sprite.size())));
  link.frames.clear();
  EXPECT_EQ(empty.runFrameActions(0), 1);
  EXPECT_TRUE(link.frames.empty());
  EXPECT_FALSE(link.aborted);
}

TEST(LegacyActionTagsTest, FramesAGotoPassesAndNewerScriptMoviesQueueNothing) {
  const Written legacy = writeSwf(6, false);
  ActionLink link;
  SwfContent movie(&link);
  ASSERT_TRUE(movie.openImage(legacy.bytes.data(), int32_t(legacy.bytes.size())));
  // Frames passed on the way to a goto target.
  movie.setFlags(movie.flags() | SwfContent::kSeeking);
  (void)test::runToStop(movie);
  EXPECT_TRUE(link.frames.empty());
  const Written newer = writeSwf(9, true);
  ActionLink link3;
  SwfContent movie3(&link3);
  ASSERT_TRUE(movie3.openImage(newer.bytes.data(), int32_t(newer.bytes.size())));
  EXPECT_TRUE(movie3.usesActionScript3());
  (void)test::runToStop(movie3);
  EXPECT_TRUE(link3.frames.empty());
  EXPECT_TRUE(link3.inits.empty());
}

}  // namespace
}  // namespace qz
