/*
 * Pen commands become the edges, joins and cap flags of a ShapeMesh, and morph shapes are recorded
 * as a byte stream plus coordinates and replayed through the same builder. The builder holds back
 * its latest segment, because that segment's end cap depends on whether the subpath goes on, stops
 * or closes. Style changes, moves and finish therefore settle the held segment before they alter
 * anything. A morph source keeps one mesh for its last ratio and lends it the paints and strokes
 * it owns.
 */
#include "render/gl/mesh/ShapeBuilder.h"

#include <cmath>

#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {

// The shape builder.

ShapeBuilder::~ShapeBuilder() = default;

void ShapeBuilder::begin(uint32_t fillCount, uint32_t lineCount) {
  fill0Index = fill1Index = lineIndex = 0;
  // The records live in the mesh that is replaced below, so pointers from an earlier cycle must
  // not survive.
  fill0Record_ = fill1Record_ = nullptr;
  lineRecord_ = nullptr;
  pen_ = subpathStart_ = pendingStart_ = pendingPoint_ = firstSegmentEnd_ = Point{};
  noPending_ = true;
  pendingIsLine_ = false;
  nextEdgeFlags_ = kEdgeStartCap;
  mesh_ = std::make_unique<ShapeMesh>();
  mesh_->prepareStyles(fillCount, lineCount);
  if (clientArrays) mesh_->useClientArrays();
}

std::unique_ptr<ShapeMesh> ShapeBuilder::finish() {
  if (!mesh_) return nullptr;
  // The last segment is still pending here; triangulating first would leave it out of the fills.
  endSubpath();
  mesh_->triangulateFills();
  // -1 makes prepareFlattening flatten at the first draw, whatever the tolerance.
  mesh_->lastTolerance = -1;
  mesh_->shrinkToFit();
  fill0Record_ = fill1Record_ = nullptr;
  lineRecord_ = nullptr;
  return std::move(mesh_);
}

void ShapeBuilder::selectFill(int32_t& index, FillRecord*& record, int32_t requested, bool evenOdd) {
  // In single-fill mode 5 and -3 both become style 1, while 0 still means no fill.
  if (requested != 0 && singleFill) {
    requested = 1;
    if (singleFillRuleOverride) evenOdd = singleFillEvenOdd;
  }
  // The pending edge belongs to the old fill, so it is written before the record changes. The
  // subpath then restarts at the pen, and an outline that changes style midway no longer counts as
  // closed.
  endSubpath();
  subpathStart_ = pen_;
  index = requested;
  // A negative index is no style the mesh has slots for.
  record = mesh_ && requested > 0 ? mesh_->fillRecordFor(requested, evenOdd) : nullptr;
}

void ShapeBuilder::setFill0(int32_t index, bool evenOdd) { selectFill(fill0Index, fill0Record_, index, evenOdd); }

void ShapeBuilder::setFill1(int32_t index, bool evenOdd) { selectFill(fill1Index, fill1Record_, index, evenOdd); }

void ShapeBuilder::setLine(int32_t index) {
  // Returns before endSubpath, so an ignored line style does not break the running subpath; index
  // 0 still ends it.
  if (index != 0 && singleFill) return;
  endSubpath();
  subpathStart_ = pen_;
  lineIndex = index;
  lineRecord_ = mesh_ && index > 0 ? mesh_->strokeRecordFor(index) : nullptr;
}

void ShapeBuilder::moveTo(int32_t x, int32_t y) {
  endSubpath();
  pen_ = subpathStart_ = Point{x, y};
  nextEdgeFlags_ = kEdgeStartCap;
  noPending_ = true;
}

// Must run before the pen moves, since the pen is both the end of the pending edge and the corner
// of the join. Flushing leaves noPending_ as it was, so the test below still tells a subpath's
// first segment from a later one.
void ShapeBuilder::startSegment(Point next) {
  flushPendingEdge();
  if (noPending_)
    firstSegmentEnd_ = next;
  else if (lineRecord_)
    lineRecord_->addJoin(pendingPoint_.x, pendingPoint_.y, pen_.x, pen_.y, next.x, next.y);
}

void ShapeBuilder::lineTo(int32_t x, int32_t y) {
  Point to{x, y};
  // A segment without length has no direction to build a join from, so it leaves no trace.
  if (to == pen_) return;
  startSegment(to);
  // pendingPoint_ is the point from which the segment runs into the pen: a line's start or a
  // curve's control point. Joins take their incoming direction from it.
  pendingPoint_ = pen_;
  pendingIsLine_ = true;
  noPending_ = false;
  pen_ = to;
}

void ShapeBuilder::curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
  Point control{cx, cy}, anchor{ax, ay};
  // With the control point on either end the curve is a straight line, and lineTo also drops it if
  // the anchor is the pen.
  if (control == pen_ || control == anchor) return lineTo(ax, ay);
  startSegment(control);
  pendingStart_ = pen_;
  pendingPoint_ = control;
  pendingIsLine_ = false;
  noPending_ = false;
  pen_ = anchor;
}

void ShapeBuilder::endSubpath() {
  if (noPending_) return;
  if (lineRecord_) {
    if (pen_ == subpathStart_) {
      // Closed: the first edge needs no start cap, the corner gets a join.
      nextEdgeFlags_ = 0;
      // Searches from the newest edge and stops at the first flag it clears, so start caps further
      // back in the list stay.
      for (auto it = lineRecord_->edges.rbegin(); it != lineRecord_->edges.rend(); ++it) {
        EdgeRecord& e = mesh_->edges[*it];
        if (e.flags & kEdgeStartCap) {
          e.flags &= uint16_t(~kEdgeStartCap);
          break;
        }
      }
      // For a triangle (0,0), (100,0), (0,100) drawn back to its start, this joins (0,100) to
      // (0,0) to (100,0).
      lineRecord_->addJoin(pendingPoint_.x, pendingPoint_.y, pen_.x, pen_.y, firstSegmentEnd_.x, firstSegmentEnd_.y);
    } else {
      // Added rather than assigned: an open subpath of one segment still holds its start cap flag
      // and needs both on the same edge.
      nextEdgeFlags_ |= kEdgeEndCap;
    }
  }
  flushPendingEdge();
  nextEdgeFlags_ = kEdgeStartCap;
  noPending_ = true;
}

void ShapeBuilder::flushPendingEdge() {
  if (noPending_ || !mesh_) return;
  EdgeRecord e;
  if (pendingIsLine_) {
    e.x0 = pendingPoint_.x, e.y0 = pendingPoint_.y;
    // A line has no control point of its own, so its start is stored there.
    e.cx = pendingPoint_.x, e.cy = pendingPoint_.y;
    e.flags = uint16_t(nextEdgeFlags_ | kEdgeStraight);
  } else {
    e.x0 = pendingStart_.x, e.y0 = pendingStart_.y;
    e.cx = pendingPoint_.x, e.cy = pendingPoint_.y;
    e.flags = nextEdgeFlags_;
  }
  e.x1 = pen_.x, e.y1 = pen_.y;
  // NOTE: a mesh full of edges (16-bit indices) keeps what it has; the
  // flattening then refuses it as too large.
  (void)addEdgeToMesh(*mesh_, e, fill0Record_, fill1Record_, lineRecord_, wideCoordinates);
  // Edges after the first carry no start cap; endSubpath sets the flag again for the next subpath.
  nextEdgeFlags_ = 0;
}

// The morph recorder.

MorphShapeRecorder::~MorphShapeRecorder() = default;

void MorphShapeRecorder::setWideCoordinates(bool flag) {
  if (builder_) builder_->setWideCoordinates(flag);
}

void MorphShapeRecorder::begin(uint32_t fillCount, uint32_t lineCount) {
  // The source keeps the builder pointer without owning it, so the builder must outlive any source
  // still being drawn.
  source_ = std::make_unique<MorphShapeSource>(builder_);
  source_->paints.assign(size_t(fillCount) + 1, nullptr);
  source_->strokes.assign(size_t(lineCount) + 1, nullptr);
}

std::unique_ptr<MorphShapeSource> MorphShapeRecorder::finish() { return std::move(source_); }

void MorphShapeRecorder::setFill0(int32_t index) {
  if (source_) source_->appendStyle(MorphShapeSource::kFill0Short, MorphShapeSource::kFill0Long, index);
}

void MorphShapeRecorder::setFill1(int32_t index) {
  if (source_) source_->appendStyle(MorphShapeSource::kFill1Short, MorphShapeSource::kFill1Long, index);
}

void MorphShapeRecorder::setLine(int32_t index) {
  if (source_) source_->appendStyle(MorphShapeSource::kLineShort, MorphShapeSource::kLineLong, index);
}

void MorphShapeRecorder::moveTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey) {
  if (!source_) return;
  source_->commands.push_back(MorphShapeSource::kMove);
  // Start state first, then end state; replay relies on this order to pair the values.
  source_->coordinates.insert(source_->coordinates.end(), {sx, sy, ex, ey});
}

void MorphShapeRecorder::lineTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey) {
  if (!source_) return;
  source_->commands.push_back(MorphShapeSource::kLine);
  source_->coordinates.insert(source_->coordinates.end(), {sx, sy, ex, ey});
}

void MorphShapeRecorder::curveTo(int32_t scx, int32_t scy, int32_t sax, int32_t say, int32_t ecx, int32_t ecy,
                                 int32_t eax, int32_t eay) {
  if (!source_) return;
  source_->commands.push_back(MorphShapeSource::kCurve);
  source_->coordinates.insert(source_->coordinates.end(), {scx, scy, sax, say, ecx, ecy, eax, eay});
}

// The morph source.

MorphShapeSource::~MorphShapeSource() {
  // Must come first: it clears the mesh's borrowed style pointers, which the mesh destructor would
  // otherwise delete a second time.
  dropMesh();
  for (Paint* p : paints) delete p;
  for (StrokeStyle* s : strokes) delete s;
}

void MorphShapeSource::appendStyle(uint8_t shortCode, uint8_t longCode, int32_t index) {
  // A negative index turns into a large unsigned value and so takes the long form.
  if (uint32_t(index) < 256) {
    commands.push_back(shortCode);
    commands.push_back(uint8_t(index));
    return;
  }
  uint32_t v = uint32_t(index);
  // Lowest byte first: index 300 is stored as 44, 1, 0, 0 after the code.
  commands.insert(commands.end(), {longCode, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

void MorphShapeSource::setFillPaint(uint32_t index, Paint* paint) {
  // Ownership passes even when the slot is refused, so the caller must not use the paint
  // afterwards.
  if (index == 0 || index >= paints.size()) {
    delete paint;
    return;
  }
  delete paints[index];
  paints[index] = paint;
}

void MorphShapeSource::setStrokeStyle(uint32_t index, StrokeStyle* style) {
  if (index == 0 || index >= strokes.size()) {
    delete style;
    return;
  }
  delete strokes[index];
  strokes[index] = style;
}

void MorphShapeSource::dropMesh() {
  if (!mesh_) return;
  // The mesh borrows the styles: it must not destroy them.
  for (Paint*& p : mesh_->fillPaints) p = nullptr;
  for (StrokeStyle*& s : mesh_->strokeStyles) s = nullptr;
  mesh_.reset();
}

ShapeMesh* MorphShapeSource::meshFor(float ratio) {
  // lastRatio starts at 0, so the mesh test is what makes a first draw at ratio 0 build anything.
  if (mesh_ && ratio == lastRatio) return mesh_.get();
  dropMesh();
  lastRatio = ratio;
  if (!builder_) return nullptr;
  builder_->setClientArrays(true);
  // The counts already include slot 0 and begin adds one more: two fills give three paint slots
  // here and four in the mesh, so the loops below stay in range.
  builder_->begin(fillSlotCount(), lineSlotCount());
  replay(ratio);
  mesh_ = builder_->finish();
  // The builder keeps its options across cycles, so the next mesh it builds would otherwise use
  // client arrays too.
  builder_->setClientArrays(false);
  if (!mesh_) return nullptr;
  ++rebuilds;
  for (uint32_t i = 1; i < paints.size(); ++i) {
    if (paints[i]) paints[i]->setRatio(ratio);
    mesh_->setFillPaint(i, paints[i]);
  }
  for (uint32_t i = 1; i < strokes.size(); ++i) {
    if (strokes[i]) strokes[i]->setRatio(ratio);
    mesh_->setStrokeStyle(i, strokes[i]);
  }
  return mesh_.get();
}

bool MorphShapeSource::draw(GlDisplayListRenderer* renderer, const TransformState& state,
                            const NineSliceRecord* nineSlice, float ratio) {
  ShapeMesh* mesh = meshFor(ratio);
  return mesh && mesh->draw(renderer, state, nineSlice);
}

void MorphShapeSource::replay(float ratio) {
  // Truncates the offset toward zero, not the sum: at ratio 0.5, 10 to 15 gives 12 and 15 to 10
  // gives 13.
  auto at = [ratio](int32_t s, int32_t e) { return s + int32_t(std::trunc(ratio * float(e - s))); };
  size_t c = 0;
  const size_t n = commands.size(), coords = coordinates.size();
  auto longIndex = [&](size_t i) {
    return int32_t(uint32_t(commands[i]) | uint32_t(commands[i + 1]) << 8 | uint32_t(commands[i + 2]) << 16 |
                   uint32_t(commands[i + 3]) << 24);
  };
  // No increment here: each case moves i past its own operands.
  for (size_t i = 0; i < n;) {
    const uint8_t code = commands[i++];
    switch (code) {
      case kMove:
      case kLine: {
        // A stream short of coordinates ends the replay; meshFor still finishes a mesh from what
        // came before.
        if (c + 4 > coords) return;
        const int32_t* v = &coordinates[c];
        c += 4;
        int32_t x = at(v[0], v[2]), y = at(v[1], v[3]);
        if (code == kMove)
          builder_->moveTo(x, y);
        else
          builder_->lineTo(x, y);
        break;
      }
      case kCurve: {
        if (c + 8 > coords) return;
        const int32_t* v = &coordinates[c];
        c += 8;
        builder_->curveTo(at(v[0], v[4]), at(v[1], v[5]), at(v[2], v[6]), at(v[3], v[7]));
        break;
      }
      case kFill0Short:
      case kFill1Short:
      case kLineShort:
      case kFill0Long:
      case kFill1Long:
      case kLineLong: {
        const bool isLong = code >= kFill0Long;
        if (i + (isLong ? 4 : 1) > n) return;
        int32_t index = isLong ? longIndex(i) : commands[i];
        i += isLong ? 4 : 1;
        // Depends on the enum listing fill 0, fill 1, line in the same order for short and long
        // codes: kFill1Long is 7, and (7 - 3) % 3 = 1.
        const int kind = (code - kFill0Short) % 3;
        if (kind == 0)
          builder_->setFill0(index, true);
        else if (kind == 1)
          builder_->setFill1(index, true);
        else
          builder_->setLine(index);
        break;
      }
      default:
        // The length of an unknown command is not known, so nothing after it can be read.
        return;
    }
  }
}

size_t MorphShapeSource::memorySize() const {
  // Counts the pointer arrays at 8 bytes an entry, not the paints and strokes they point to.
  size_t size = commands.capacity() + 4 * coordinates.capacity() + 8 * (paints.capacity() + strokes.capacity());
  if (mesh_) size += mesh_->memorySize();
  return size;
}

}  // namespace qz::gl
