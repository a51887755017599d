/*
 * Places display nodes in 3D and works out where they land on the stage. A node's optional
 * Transform3DState supplies its local matrix (a 2D node's matrix is lifted instead).
 * concatenated3D multiplies these up the parent chain, and projectionFor finds the perspective to
 * view the result through. Point, hit and bounds queries combine the two, working in twips with
 * the eye one focal length in front of z = 0. Both records carry a validity flag: code that writes
 * the local matrix must clear cacheValid, and code that changes a projection's settings must clear
 * built, or stale values stay in use.
 */
#include "display/render/Node3D.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <vector>

#include "display/list/DisplayNode.h"
#include "display/render/NodeGeometry.h"
#include "display/swf/SwfContent.h"

namespace qz {

namespace {

constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;

// A node's way up to the stage: the tree above a node is short, and a
// damaged one must not hold the walk forever.
constexpr int kMaxDepth = 256;

}  // namespace

// ---- Transform3DState ------------------------------------------------------------------------

uint64_t nextChangeSerial() {
  // Counting up before returning makes the first serial 1, and the atomic keeps serials distinct
  // across threads.
  static std::atomic<uint64_t> last{0};
  return ++last;
}

void Transform3DState::storeDecomposition(const double rotationRadians[3], const double scales[3]) {
  for (int i = 0; i < 3; ++i) {
    rotation[i] = rotationRadians[i] * kDegrees;
    scale[i] = scales[i];
  }
  cacheValid = true;
}

// Call this before reading or changing single rotations or scales after the matrix was set
// directly. A failed decomposition leaves `local` as it is but still marks the cache valid, so it
// is not tried again until the flag is cleared.
void Transform3DState::refreshCache() {
  if (cacheValid) return;
  Vector4 position, euler, s;
  if (!Matrix3D::decomposeEuler(local, &position, &euler, &s)) {
    const double zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    storeDecomposition(zero, one);
    return;
  }
  const double r[3] = {euler.x, euler.y, euler.z}, k[3] = {s.x, s.y, s.z};
  storeDecomposition(r, k);
}

// Does not look at cacheValid: with a stale cache the old rotations and scales would overwrite the
// newer matrix. Only the translation survives from the old `local`; a skew that rotations and
// scales cannot express is lost.
void Transform3DState::rebuildFromCache() {
  Matrix3D m;
  m.m[12] = local.m[12];
  m.m[13] = local.m[13];
  m.m[14] = local.m[14];
  // Each step goes in front of those before it, so the calls run in the reverse of the order in
  // which they act on a point. Swapping them changes the result as soon as two angles are nonzero.
  Matrix3D::prependAxisRotation(m, 2, rotation[2] * kRadians);
  Matrix3D::prependAxisRotation(m, 1, rotation[1] * kRadians);
  Matrix3D::prependAxisRotation(m, 0, rotation[0] * kRadians);
  Matrix3D::scaleRows(m, false, float(scale[0]), float(scale[1]), float(scale[2]));
  local = m;
}

// ---- ProjectionRecord ------------------------------------------------------------------------

ProjectionRecord::ProjectionRecord() {
  FixedMatrix unit;
  FixedMatrix::setScaleFloat(unit, 1, 1);
  build(10000, 10000, 4, unit);
  // The matrices are filled in already, but the flag stays clear so that a later build with the
  // real area and matrix is not skipped.
  built = false;
}

ProjectionRecord::ProjectionRecord(const SRECT& rect, int32_t scale, double fieldOfViewDegrees, const FixedMatrix& m) {
  // Twips over 40 is half the size in pixels: a width of 10000 gives 250. The centre and field of
  // view must be set before build, which reads both.
  centreX = float((rect.xmax - rect.xmin) / 40.0);
  centreY = float((rect.ymax - rect.ymin) / 40.0);
  fieldOfView = fieldOfViewDegrees * kRadians;
  renderScale = float(scale);
  build(rect.xmax - rect.xmin, rect.ymax - rect.ymin, scale, m);
  built = false;
  depthMin = depthMax = 0;
}

void ProjectionRecord::copyFrom(const ProjectionRecord& source) {
  *this = source;
  // The copied flag may be set, and build would then return without doing anything.
  built = false;
  // The area back in twips from the half sizes (a zero scale gives none).
  auto area = [&](int32_t half) { return renderScale != 0 ? int32_t(half * 2 / renderScale * 20) : 0; };
  FixedMatrix unit;
  FixedMatrix::setScaleFloat(unit, 1, 1);
  // Undoes build's sizing: a half width of 1000 at scale 4 gives 1000 * 2 / 4 * 20 = 10000 twips.
  // The unit matrix means that any device matrix the source was built through is not carried over.
  build(area(halfWidth), area(halfHeight), int32_t(renderScale), unit);
  built = false;
}

void ProjectionRecord::recentre(float x, float y, const FixedMatrix& pixelToDevice) {
  centreX = x;
  centreY = y;
  built = false;
  // At least 1, as the area is found by dividing by it. Unlike copyFrom, this leaves the record
  // built.
  const int32_t scale = std::max(1, int32_t(renderScale));
  build(halfWidth * 2 * 20 / scale, halfHeight * 2 * 20 / scale, scale, pixelToDevice);
}

// The half sizes are twips times scale over 40, for 20 twips to a pixel and then half: 10000 twips
// at scale 4 give 1000. The product is taken in 64 bits so that a large area does not overflow
// before the division.
void ProjectionRecord::build(int32_t width, int32_t height, int32_t scale, const FixedMatrix& m) {
  // 1.
  if (built) return;
  // 2.
  halfWidth = int32_t(int64_t(scale) * width / 40);
  halfHeight = int32_t(int64_t(height) * scale / 40);
  deviceCentreX = centreX * float(scale);
  deviceCentreY = centreY * float(scale);
  // 3. A degenerate area keeps a unit aspect.
  float hw = halfWidth != 0 ? float(halfWidth) : 1.0f, hh = halfHeight != 0 ? float(halfHeight) : 1.0f;
  Matrix3D perspective;
  // The half sizes passed here are in device units and so is the focal length that comes back,
  // which is why focalTwips() has to divide by renderScale.
  focalLength = Matrix3D::perspective(perspective, Matrix3D::Build::Replace, hw, hh, fieldOfView);
  renderScale = float(scale);
  // 4. The half-size scale, then `m`, after a move by the centre in
  //    normalised units.
  FixedMatrix s, c;
  FixedMatrix::setScaleFloat(s, hw, hh);
  FixedMatrix mm = m;
  FixedMatrix::concat(s, mm, c);
  Matrix3D toDevice;
  Matrix3D::fromFixedMatrix(toDevice, c);
  for (int k = 0; k < 4; ++k) {
    // Puts a translation in front of the scale. With the defaults, 1000 / 1000 moves by one
    // normalised unit, which the scale turns into 1000 device units, so the middle of the view
    // lands on the device centre.
    toDevice.m[12 + k] += toDevice.m[k] * (deviceCentreX / hw) + toDevice.m[4 + k] * (deviceCentreY / hh);
  }
  // 5.
  Matrix3D::multiply(projection, perspective, toDevice);
  Matrix3D plainScale;
  Matrix3D::fromFixedMatrix(plainScale, s);
  Matrix3D::multiply(plainProjection, perspective, plainScale);
  built = true;
}

// ---- Nodes -----------------------------------------------------------------------------------

Transform3DState* transform3DOf(const DisplayNode* node) {
  return node ? node->instance().transform3D.get() : nullptr;
}

Transform3DState* make3D(DisplayNode* node) {
  if (!node) return nullptr;
  // A node already in 3D keeps its state, so calling this again neither resets its matrix nor
  // invalidates it.
  if (Transform3DState* s = transform3DOf(node)) return s;
  auto state = std::make_shared<Transform3DState>();
  Matrix3D::fromFixedMatrix(state->local, node->matrix());
  // The matrix has just come from the 2D one, so the default rotations of 0 and scales of 1 need
  // not match it.
  state->cacheValid = false;
  node->writableInstance().transform3D = state;
  node->invalidate();
  node->setFlags(nodeflag::kScripted);
  return state.get();
}

// A pointer obtained earlier from transform3DOf may dangle after this.
void drop3D(DisplayNode* node) {
  if (!node || !transform3DOf(node)) return;
  node->writableInstance().transform3D.reset();
  node->invalidate();
}

bool inThreeD(const DisplayNode* node) {
  int depth = 0;
  for (const DisplayNode* n = node; n && depth < kMaxDepth; n = n->parent(), ++depth) {
    if (transform3DOf(n)) return true;
  }
  return false;
}

ProjectionRecord* ownProjection(const DisplayNode* node) { return node ? node->instance().projection.get() : nullptr; }

void setOwnProjection(DisplayNode* node, std::shared_ptr<ProjectionRecord> record) {
  // A null record removes the node's own projection; when there is none to remove, nothing is
  // invalidated.
  if (!node || (!record && !ownProjection(node))) return;
  node->writableInstance().projection = std::move(record);
  node->invalidate();
}

const ProjectionRecord& projectionFor(const DisplayNode* node) {
  static const ProjectionRecord kDefault = [] {
    ProjectionRecord r;
    FixedMatrix unit;
    FixedMatrix::setScaleFloat(unit, 1, 1);
    // The constructor leaves the record unbuilt, and this one is const once made, so it is built
    // here.
    r.build(10000, 10000, 4, unit);
    return r;
  }();
  int depth = 0;
  for (const DisplayNode* n = node; n && depth < kMaxDepth; n = n->parent(), ++depth) {
    if (ProjectionRecord* own = ownProjection(n)) {
      // Records are built on demand. The area is recovered from the half sizes as in recentre,
      // with the divisor held to at least 1.
      if (!own->built) {
        FixedMatrix unit;
        FixedMatrix::setScaleFloat(unit, 1, 1);
        own->build(own->halfWidth * 2 * 20 / std::max(1, int32_t(own->renderScale)),
                   own->halfHeight * 2 * 20 / std::max(1, int32_t(own->renderScale)), int32_t(own->renderScale),
                   unit);
      }
      return *own;
    }
    // A movie's root carries the default of its frame, made on first need.
    auto* root = const_cast<DisplayNode*>(n);
    SwfContent* t = n->timeline();
    // The walk ends at the first movie root it meets, so a projection set further up does not
    // reach nodes inside that movie.
    if (t && t->movie() && root->isTimelineRoot()) {
      SRECT frame = t->movie()->frameRect();
      // A frame without area would give a useless perspective, so 500 x 500 pixels stand in for
      // it.
      if (frame.xmax - frame.xmin <= 0 || frame.ymax - frame.ymin <= 0) frame = SRECT{0, 10000, 0, 10000};
      FixedMatrix unit;
      FixedMatrix::setScaleFloat(unit, 1, 1);
      auto record = std::make_shared<ProjectionRecord>(frame, 4, 55, unit);
      record->build(frame.xmax - frame.xmin, frame.ymax - frame.ymin, 4, unit);
      // Stored although the node came in as const: later lookups then find it as the root's own
      // projection, and ownProjection(root) is no longer null. The node is not invalidated.
      root->writableInstance().projection = record;
      return *record;
    }
  }
  return kDefault;
}

// The node must not be null: the 2D path reads its matrix.
Matrix3D localMatrix3D(const DisplayNode* node) {
  if (const Transform3DState* s = transform3DOf(node)) return s->local;
  Matrix3D m;
  Matrix3D::fromFixedMatrix(m, node->matrix());
  return m;
}

namespace {

// Moves `m` (twips of a node's content) back by the scroll rectangle `node`
// was drawn with, into the node's own twips; false when it has none.
bool unscroll(Matrix3D& m, const DisplayNode* node) {
  DrawnScroll s;
  if (!drawnScrollOf(node, &s)) return false;
  m.m[12] -= float(s.x);
  m.m[13] -= float(s.y);
  return true;
}

}  // namespace

Matrix3D concatenated3D(const DisplayNode* node) {
  Matrix3D m = localMatrix3D(node);
  // The scrolls above the topmost 3D ancestor move the whole projection on
  // the stage (the frame's view takes them); those at or below it move
  // what lies below them in their planes.
  const DisplayNode* top = nullptr;
  int depth = 0;
  // Going upwards, the last match wins, so `top` ends as the highest 3D ancestor. The node itself
  // does not count.
  for (const DisplayNode* p = node->parent(); p && depth < kMaxDepth; p = p->parent(), ++depth)
    if (transform3DOf(p)) top = p;
  bool inside = top != nullptr;
  depth = 0;
  for (const DisplayNode* p = node->parent(); p && depth < kMaxDepth; p = p->parent(), ++depth) {
    // The scroll is in the twips of `p`, so it has to come before the matrix of `p`. For plain
    // moves, a node at x = 100 in a 3D parent at 200 scrolled by 30 lands at 100 - 30 + 200 = 270.
    // The flag drops only after the step for `top`, so its own scroll still counts.
    if (inside) unscroll(m, p);
    Matrix3D::multiply(m, m, localMatrix3D(p));
    if (p == top) inside = false;
  }
  return m;
}

Matrix3D contentConcatenated3D(const DisplayNode* node) {
  Matrix3D m = concatenated3D(node), shift;
  if (!inThreeD(node) || !unscroll(shift, node)) return m;
  // The shift goes first because the scroll is measured in the node's own twips, before its
  // transform.
  Matrix3D::multiply(m, shift, m);
  return m;
}

bool projectStagePoint(const ProjectionRecord& p, double X, double Y, double Z, double* sx, double* sy) {
  double f = p.focalTwips();
  double d = Z + f;
  // Written as negated tests so that NaN is refused too. A point exactly on the near plane passes.
  // With f = 1000, a centre of 5000, X = 6000 and Z = 1000, d is 2000 and the point lands at 5000
  // + 1000 * 1000 / 2000 = 5500.
  if (!(f > 0) || !(d >= f / 20)) return false;
  *sx = p.centreTwipsX() + f * (X - p.centreTwipsX()) / d;
  *sy = p.centreTwipsY() + f * (Y - p.centreTwipsY()) / d;
  return std::isfinite(*sx) && std::isfinite(*sy);
}

bool nodePointToStage(const DisplayNode* node, double x, double y, double z, double* sx, double* sy) {
  Matrix3D m = concatenated3D(node);
  // Points are row vectors: elements 0, 4 and 8 start the images of the x, y and z axes, and 12
  // starts the translation.
  const float* e = m.m;
  double X = x * e[0] + y * e[4] + z * e[8] + e[12];
  double Y = x * e[1] + y * e[5] + z * e[9] + e[13];
  double Z = x * e[2] + y * e[6] + z * e[10] + e[14];
  return projectStagePoint(projectionFor(node), X, Y, Z, sx, sy);
}

bool stagePointTo3DLocal(const DisplayNode* node, double sx, double sy, double* x, double* y, bool shownOnly) {
  // The ray from the eye through the stage point, and the node's plane.
  const ProjectionRecord& p = projectionFor(node);
  double f = p.focalTwips();
  double ex = p.centreTwipsX(), ey = p.centreTwipsY(), ez = -f;
  // The ray reaches the stage plane z = 0 at t = 1, the eye being at t = 0.
  double rx = sx - ex, ry = sy - ey, rz = f;
  Matrix3D m = concatenated3D(node);
  const float* e = m.m;
  double o[3] = {e[12], e[13], e[14]}, u[3] = {e[0], e[1], e[2]}, v[3] = {e[4], e[5], e[6]};
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  double denom = n[0] * rx + n[1] * ry + n[2] * rz;
  // Zero when the ray runs parallel to the plane, or when the node is squashed to a line or point
  // and has no normal.
  if (denom == 0 || !std::isfinite(denom)) return false;
  double t = (n[0] * (o[0] - ex) + n[1] * (o[1] - ey) + n[2] * (o[2] - ez)) / denom;
  // The depth from the eye is t f.
  if (shownOnly && !(t >= 1.0 / 20)) return false;
  double hit[3] = {ex + rx * t - o[0], ey + ry * t - o[1], ez + rz * t - o[2]};
  // hit = a u + b v: solve in the plane by the normal equations.
  double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  double uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  double hu = hit[0] * u[0] + hit[1] * u[1] + hit[2] * u[2], hv = hit[0] * v[0] + hit[1] * v[1] + hit[2] * v[2];
  // The axes may be skewed, so separate dot products would not do. With u = (2,0,0), v = (1,1,0)
  // and hit = (3,1,0): uu = 4, vv = 2, uv = 2, hu = 6, hv = 4, det = 4, giving x = (12 - 8) / 4 =
  // 1 and y = (16 - 12) / 4 = 1.
  double det = uu * vv - uv * uv;
  if (det == 0 || !std::isfinite(det)) return false;
  *x = (hu * vv - hv * uv) / det;
  *y = (hv * uu - hu * uv) / det;
  return std::isfinite(*x) && std::isfinite(*y);
}

namespace {

// Adds to `out` the stage points of `local`'s outline through `toStage`
// (node twips to stage twips in 3D) and projection `p`, cut where it
// reaches behind the near plane: the corners in front of it and the points
// where the sides cross it.
void mergeProjectedCorners(SRECT& out, const SRECT& local, const Matrix3D& toStage, const ProjectionRecord& p) {
  if (isEmptyRect(local)) return;
  const double f = p.focalTwips();
  if (!(f > 0)) return;
  const float* e = toStage.m;
  // The corners go round the outline, so that each one and the next, wrapping at the end, form a
  // side. The crossing test below relies on this.
  const double xs[4] = {double(local.xmin), double(local.xmax), double(local.xmax), double(local.xmin)};
  const double ys[4] = {double(local.ymin), double(local.ymin), double(local.ymax), double(local.ymax)};
  double X[4], Y[4], Z[4];
  for (int i = 0; i < 4; ++i) {
    X[i] = xs[i] * e[0] + ys[i] * e[4] + e[12], Y[i] = xs[i] * e[1] + ys[i] * e[5] + e[13];
    Z[i] = xs[i] * e[2] + ys[i] * e[6] + e[14];
  }
  auto merge = [&](double sx, double sy) {
    if (!std::isfinite(sx) || !std::isfinite(sy)) return;
    // Rounds to the nearest twip. The limit of 2^30 - 1 either way keeps the width of a merged box
    // within 32 bits.
    auto clampTwips = [](double v) { return int32_t(std::clamp(std::floor(v + 0.5), -1073741823.0, 1073741823.0)); };
    mergeRect(out, SRECT{clampTwips(sx), clampTwips(sx), clampTwips(sy), clampTwips(sy)});
  };
  const double nearDepth = f / 20, cx = p.centreTwipsX(), cy = p.centreTwipsY();
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const double da = Z[i] + f, db = Z[j] + f;
    double sx, sy;
    if (projectStagePoint(p, X[i], Y[i], Z[i], &sx, &sy)) merge(sx, sy);
    // Uses the same inclusive test as projectStagePoint. Past this line the two depths lie on
    // different sides of the near plane, so the division below is not by zero.
    if ((da >= nearDepth) == (db >= nearDepth)) continue;
    const double t = (nearDepth - da) / (db - da);
    // At the crossing the depth is exactly f / 20, so offsets from the centre grow 20 times. For f
    // = 1000 and depths 0 and 100, t = (50 - 0) / 100 = 0.5, the middle of the side.
    merge(cx + f * (X[i] + (X[j] - X[i]) * t - cx) / nearDepth, cy + f * (Y[i] + (Y[j] - Y[i]) * t - cy) / nearDepth);
  }
}

}  // namespace

SRECT projectedBounds(const DisplayNode* node, const SRECT& local) {
  SRECT out = emptyRect();
  if (isEmptyRect(local)) return local;
  mergeProjectedCorners(out, local, concatenated3D(node), projectionFor(node));
  return out;
}

SRECT projectedContentBounds(const DisplayNode* node, const SRECT& local) {
  SRECT out = emptyRect();
  if (isEmptyRect(local)) return local;
  mergeProjectedCorners(out, local, contentConcatenated3D(node), projectionFor(node));
  return out;
}

SRECT projectedSubtreeBounds(const DisplayNode* node, bool withoutStrokes) {
  // Script can nest nodes without limit: the walk keeps its own stack and
  // carries each node's matrix and projection down from its parent.
  struct Item {
    const DisplayNode* node;
    Matrix3D toStage;
    const ProjectionRecord* projection;
  };
  SRECT out = emptyRect();
  if (!node) return out;
  std::vector<Item> stack{{node, concatenated3D(node), &projectionFor(node)}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    // A scrolled node shows nothing outside its box.
    if (DrawnScroll s; drawnScrollOf(it.node, &s)) {
      // The box is in the node's own twips and takes no scroll shift. Its children are not
      // visited, as they cannot show beyond it.
      mergeProjectedCorners(out, scrollBox(s), it.toStage, *it.projection);
      continue;
    }
    mergeProjectedCorners(out, contentBounds(it.node, !withoutStrokes), it.toStage, *it.projection);
    for (const DisplayNode* c = it.node->firstChild(); c; c = c->nextSibling()) {
      // The upward search runs only for a child with its own record, and goes through
      // projectionFor so that an unbuilt record gets built.
      Item child{c, localMatrix3D(c), ownProjection(c) ? &projectionFor(c) : it.projection};
      // No scroll needs adding here, since the children of a scrolled node are not pushed.
      Matrix3D::multiply(child.toStage, child.toStage, it.toStage);
      stack.push_back(child);
    }
  }
  return out;
}

}  // namespace qz
