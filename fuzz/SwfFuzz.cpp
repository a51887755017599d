// SWF content: a movie image read tag by tag into its dictionary, then the
// timeline of every sprite it defined, then played over display nodes for a
// few frames and seeked back; or the record reader driven field by field
// over raw bytes.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "display/list/DisplayList.h"
#include "display/render/HitTest.h"
#include "display/swf/ButtonRecords.h"
#include "display/render/NodeGeometry.h"
#include "display/render/StageTreeNodes.h"
#include "render/driver/DisplayContext.h"
#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"
#include "memory/heap/FixedMalloc.h"
#include "support/memory/TestGC.h"

namespace {

class Link : public qz::SwfPlayerLink {
 public:
  bool isContentAborted() const override { return aborted; }
  void setContentAborted(bool on) override { aborted = on; }
  bool aborted = false;
};

// Every record of a shape character, through a scaling matrix.
void readShape(qz::SwfContent& movie, const qz::CharacterRecord* r) {
  qz::FixedMatrix m{0x18000, 0x100, -0x200, 0x8000, 33, -44, qz::MatrixMode::Fixed16};
  qz::ShapeParser p(&movie, static_cast<const uint8_t*>(r->body), 0, r->bodyLength, m);
  p.withAlpha = r->tagCode == 32 || r->tagCode == 83;
  p.lineStyle2 = r->tagCode == 83;
  p.colorTransform.flags = r->id & 3;
  p.colorTransform.alphaMultiplier = 100;
  if (!p.readStyles()) return;
  qz::ShapeEdge edge;
  for (int i = 0; i < (1 << 16) && !p.reader().hasError(); ++i)
    if (p.readRecord(&edge) == qz::ShapeParser::kEnd) break;
}

// A morph shape's styles at a ratio, then its start edges.
void readMorph(qz::SwfContent& movie, const qz::CharacterRecord* r) {
  const auto* body = static_cast<const uint8_t*>(r->body);
  if (r->bodyLength < 4) return;
  uint32_t offset = uint32_t(body[0] | body[1] << 8 | body[2] << 16) | uint32_t(body[3]) << 24;
  qz::ShapeParser p(&movie, body, 4, r->bodyLength, qz::FixedMatrix{});
  p.withAlpha = true;
  p.lineStyle2 = r->tagCode == 84;
  p.lenientIndices = true;
  p.ratio = (r->id * 4099) & 0x1FFFF;
  p.swfVersion = movie.swfVersion();
  if (!p.readMorphStyles(int32_t(std::min<uint32_t>(offset, 0x7FFFFFFB) + 4))) return;
  qz::ShapeEdge edge;
  for (int i = 0; i < (1 << 16) && !p.reader().hasError(); ++i)
    if (p.readRecord(&edge) == qz::ShapeParser::kEnd) break;
}

// Steps until the timeline stops answering "handled"; never unbounded.
void run(qz::SwfContent& timeline, int limit) {
  for (int i = 0; i < limit && timeline.processNextTag() == qz::SwfContent::kHandled; ++i) {
  }
}

// The movie on display nodes: its first frames, then back to the first.
void playMovie(const std::vector<uint8_t>& image) {
  qz::test::TestGC world;
  Link link;
  qz::DisplayList list(world.gc(), &link);
  qz::NodeTimeline movie(&link, &list);
  if (!movie.openImage(image.data(), int32_t(image.size()))) return;
  movie.gotoFrame(0, false);
  for (int i = 0; i < 6 && !link.aborted; ++i) list.advanceFrame(movie.node());
  // Shapes under a few points, and the tree's bounds.
  if (qz::DisplayNode* root = movie.node()) {
    const qz::SRECT frame = movie.frameRect();
    for (int i = 0; i < 5; ++i) {
      qz::SPOINT p{int32_t(frame.xmin + (int64_t(frame.xmax) - frame.xmin) / 5 * i),
                   int32_t(frame.ymin + (int64_t(frame.ymax) - frame.ymin) / 5 * i)};
      (void)qz::findInteractiveTarget(root, p);
      (void)qz::hitTestPoint(root, p, true);
    }
    (void)qz::nodeBounds(root, true, false);
    // Two frames of the tree painted into a small buffer: every shape,
    // morph and fill built into edges, then the change pass.
    std::vector<uint32_t> pixels(64 * 48);
    qz::NodeStageTree tree(root, &link);
    qz::PlayerStage stage;
    stage.setTree(&tree);
    qz::DisplayContext context(&stage, std::make_unique<qz::BufferStageView>(qz::PresentBuffer{pixels.data(), 64, 48, 64}));
    stage.updateViewMatrix(frame, qz::SRECT{0, 64, 0, 48}, 2, 0);
    for (int i = 0; i < 2 && !link.aborted; ++i) {
      tree.noteChanges(stage);
      context.renderFrame();
      list.advanceFrame(root);
    }
  }
  movie.gotoFrame(0, true);
}

void readMovie(const uint8_t* bytes, size_t size, bool wrap, uint8_t version) {
  std::vector<uint8_t> image;
  if (wrap) {
    // The header around the bytes, so the fuzzer spends its time on tags.
    uint32_t length = uint32_t(size + 8);
    image = {'F', 'W', 'S', version, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
             uint8_t(length >> 24)};
  }
  image.insert(image.end(), bytes, bytes + size);
  Link link;
  qz::SwfContent movie(&link);
  if (!movie.openImage(image.data(), int32_t(image.size()))) return;
  run(movie, 1 << 16);
  (void)movie.findCharacterByName("a");
  // Every sprite's own stream, as each instance would read it.
  int sprites = 0;
  int32_t remaining = movie.characterCount();
  for (uint32_t id = 0; id <= 0xFFFF && sprites < 64 && remaining > 0; ++id) {
    const qz::CharacterRecord* r = movie.findCharacter(uint16_t(id));
    if (!r) continue;
    --remaining;
    if (r->kind == qz::CharacterKind::Shape && r->body) readShape(movie, r);
    if (r->kind == qz::CharacterKind::MorphShape && r->body) readMorph(movie, r);
    if (r->kind == qz::CharacterKind::Button) {
      std::vector<qz::ButtonRecordEntry> records;
      (void)qz::readButtonRecords(r, records);
    }
    if (r->kind == qz::CharacterKind::Shape) (void)qz::shapeContainsPoint(r, qz::FixedMatrix{}, qz::SPOINT{0, 0});
    if (r->kind != qz::CharacterKind::Sprite) continue;
    ++sprites;
    link.aborted = false;
    qz::SwfContent sprite(&link);
    if (sprite.attachSprite(&movie, r)) run(sprite, 1 << 12);
  }
  (void)movie.measureTagStream(image.data(), int32_t(image.size()));
  playMovie(image);
}

void readFields(qz::fuzz::FuzzInput& in) {
  // The first half of the choices picks the reads, the rest is the data.
  size_t ops = in.byte();
  std::vector<uint8_t> choices;
  for (size_t i = 0; i < ops; ++i) choices.push_back(in.byte());
  qz::SwfReader r;
  r.attach(in.rest(), 0, int32_t(in.restSize()));
  if (!choices.empty()) r.setEnd(int32_t(in.restSize()) - (choices[0] & 7));
  for (uint8_t c : choices) {
    switch (c % 16) {
      case 0: { int32_t length; (void)r.readTagHeader(int32_t(in.restSize()), &length); break; }
      case 1: (void)r.readSBits(c >> 3); break;
      case 2: (void)r.readBitField(c >> 3); break;
      case 3: { qz::SRECT rect; r.readRect(&rect); break; }
      case 4: { qz::FixedMatrix m; (void)r.readMatrixChecked(&m); break; }
      case 5: { qz::ColorTransformRecord cx; (void)r.readColorTransformChecked(&cx, c & 16); break; }
      case 6: (void)r.readString(); break;
      case 7: qz::runtimeFree(r.copyString()); break;
      case 8: (void)r.readEncodedU32(); break;
      case 9: { qz::SoundInfo info; r.readSoundInfo((c & 16) ? &info : nullptr); break; }
      case 10: (void)r.checkOffsetTable(c >> 4, uint8_t(c)); break;
      case 11: { uint8_t out[64]; (void)r.readBytes(out, c >> 2); break; }
      case 12: r.skip(c >> 4); break;
      case 13: r.returnUnusedBitBytes(); break;
      case 14: (void)r.readColor(c & 16); break;
      default: (void)r.readU32(); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::fuzz::FuzzInput in(data, size);
  uint8_t mode = in.byte();
  switch (mode % 3) {
    case 0: readMovie(in.rest(), in.restSize(), false, 0); break;
    case 1: { uint8_t version = in.byte(); readMovie(in.rest(), in.restSize(), true, version ? version : 1); break; }
    default: readFields(in); break;
  }
  return 0;
}
