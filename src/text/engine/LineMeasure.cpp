/*
 * Adds up the widths of a line's clusters and spaces and works out how far the spaces must give
 * for the line to reach a target width. Stretch and shrink are each a list of segments laid end to
 * end along an axis, where every spacing level owns one band. addSpace fills the bands, locate
 * walks them from zero until the need is met, and spaceWidth turns the position found back into
 * the width of a single space. Sums saturate instead of wrapping, and a failed allocation is
 * reported through the shared error word.
 */
#include "text/engine/LineMeasure.h"

#include <cstdlib>

#include "text/engine/BreakAnalysis.h"

namespace qz::textengine {
namespace {

constexpr uint32_t kMeasureModule = 31;
// Axis length of one level: level n covers 2048n up to 2048n + 2048, so lower levels are used up
// before higher ones.
constexpr int32_t kBand = 2048;

// Only the first error is kept. Site 2 gives 0x21F01: the site in the upper half, the module in
// the second byte, 1 in the lowest.
void recordOutOfMemory(const LineMeasure* measure, uint32_t site) {
  if (measure->errorWord != nullptr && *measure->errorWord == 0) *measure->errorWord = (site << 16) | (kMeasureModule << 8) | 1u;
}

// The font engine's multiply: (a x b + 1024) >> 11, saturated.
int32_t fixedMul(int32_t a, int32_t b) {
  // Halves round upwards: 3 x 1024 gives 2, and -3 x 1024 gives -1.
  int64_t product = (static_cast<int64_t>(a) * b + 1024) >> 11;
  if (product > INT32_MAX) return INT32_MAX;
  if (product < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(product);
}

int32_t saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

using Segment = LineMeasure::Segment;

// A segment stores no position; that is the sum of the lengths before it. The new node is
// unlinked, and null means the failure is already recorded.
Segment* newSegment(const LineMeasure* measure, int32_t length, int32_t capacity) {
  auto* node = static_cast<Segment*>(engineAllocate(measure->allocator, sizeof(Segment)));
  if (node == nullptr) {
    recordOutOfMemory(measure, 2);
    return nullptr;
  }
  *node = Segment{length, capacity, nullptr};
  return node;
}

void freeList(EngineAllocator* allocator, Segment* node) {
  while (node != nullptr) {
    // The link has to be read before its node is released.
    Segment* next = node->next;
    engineRelease(allocator, node);
    node = next;
  }
}

// Splits the node holding axis position `at` so that a node starts there;
// false on allocation failure.
bool splitAt(const LineMeasure* measure, Segment* head, int32_t at) {
  int32_t position = 0;
  for (Segment* node = head; node != nullptr; node = node->next) {
    // Both comparisons are strict, so a position on a node boundary or past the end needs no split
    // and counts as success. They also rule out a zero length in the division below.
    if (at > position && at < position + node->length) {
      int32_t leftLength = at - position;
      // Length 2048 with capacity 100 split at 512 leaves 25 on the left; the right node takes the
      // remaining 75 by subtraction, so rounding loses nothing.
      auto leftCapacity = static_cast<int32_t>(static_cast<int64_t>(node->capacity) * leftLength / node->length);
      // Allocated before the old node is changed, so a failure leaves the list as it was.
      Segment* right = newSegment(measure, node->length - leftLength, node->capacity - leftCapacity);
      if (right == nullptr) return false;
      right->next = node->next;
      node->next = right;
      node->length = leftLength;
      node->capacity = leftCapacity;
      return true;
    }
    position += node->length;
  }
  return true;
}

// Adds `amount` over [start, end) of a list, shared in proportion to length.
void addCapacity(LineMeasure* measure, Segment** list, int32_t start, int32_t end, int32_t amount) {
  if (end <= start || amount == 0) return;
  // After both splits each node lies wholly inside or wholly outside the range. If either fails,
  // no capacity is added.
  if (!splitAt(measure, *list, start) || !splitAt(measure, *list, end)) return;
  const int64_t span = end - start;
  int64_t given = 0;
  int32_t position = 0;
  Segment** link = list;
  for (Segment* node = *list; node != nullptr; node = node->next) {
    if (position >= start && position + node->length <= end) {
      // Each share is the running total due at the node's end less what was already given, so
      // rounding errors do not build up and a fully covered range receives exactly the amount.
      int64_t share = static_cast<int64_t>(amount) * (position + node->length - start) / span - given;
      node->capacity = saturate(node->capacity + share);
      given += share;
    }
    position += node->length;
    link = &node->next;
  }
  // Beyond the last node: a gap, then a node for what is left of the range.
  if (position < end) {
    // The gap has no capacity but is needed to put the next node at the right position. Adding
    // level 2 to an empty list makes a gap of 4096 and then a node of 2048; adding level 0 later
    // splits that gap at 2048.
    if (position < start) {
      Segment* gap = newSegment(measure, start - position, 0);
      if (gap == nullptr) return;
      *link = gap;
      link = &gap->next;
      position = start;
    }
    Segment* node = newSegment(measure, end - position, saturate(amount - given));
    if (node == nullptr) return;
    *link = node;
  }
}

// Rounds to the nearest band start before testing: 0 and 4096 are even, 2048 is odd.
bool isOddBand(int32_t start) { return ((start + 1024) & kBand) != 0; }

struct Walk {
  int32_t position;  ///< Magnitude on the axis.
  int32_t left;      ///< Need not met.
};

// Walks from zero, using up capacity until the need is met. If the list runs out first, the
// position is the end of the list and the rest is returned in left.
Walk consume(const Segment* node, int32_t need, EvenBands evenBands) {
  int32_t position = 0;
  for (; node != nullptr && need > 0; node = node->next) {
    // A skipped band still moves the position on but meets none of the need. Testing the node's
    // start is enough, because addSpace adds whole bands and a longer node can only be an empty
    // gap.
    if (evenBands == EvenBands::Yes && isOddBand(position)) {
      position += node->length;
      continue;
    }
    // The need ends inside this node: with length 2048, capacity 100 and need 25 the walk stops
    // 512 into it. As need is above zero here, the divisor is too.
    if (node->capacity > need) {
      position += static_cast<int32_t>(static_cast<int64_t>(node->length) * need / node->capacity);
      return Walk{position, 0};
    }
    need -= node->capacity;
    position += node->length;
  }
  return Walk{position, need};
}

// Overwrites the nodes the target already has, allocates only those it lacks and frees the
// surplus. On failure the target holds a shorter but properly ended list.
bool copyList(const LineMeasure* target, Segment** into, const Segment* from) {
  Segment** link = into;
  for (; from != nullptr; from = from->next) {
    if (*link == nullptr) {
      *link = newSegment(target, 0, 0);
      if (*link == nullptr) return false;
    }
    (*link)->length = from->length;
    (*link)->capacity = from->capacity;
    link = &(*link)->next;
  }
  freeList(target->allocator, *link);
  *link = nullptr;
  return true;
}

}  // namespace

LineMeasure* LineMeasure::create(EngineAllocator* allocator, uint32_t* errorWord) {
  auto* measure = static_cast<LineMeasure*>(engineAllocate(allocator, sizeof(LineMeasure)));
  if (measure == nullptr) {
    // There is no measure yet to pass to recordOutOfMemory, so the same layout is written here
    // with site 1.
    if (errorWord != nullptr && *errorWord == 0) *errorWord = (1u << 16) | (kMeasureModule << 8) | 1u;
    return nullptr;
  }
  *measure = LineMeasure{allocator, errorWord, 0, nullptr, nullptr, kNoPriority, 0};
  return measure;
}

void LineMeasure::destroy(LineMeasure* measure) {
  if (measure == nullptr) return;
  freeList(measure->allocator, measure->stretch);
  freeList(measure->allocator, measure->shrink);
  engineRelease(measure->allocator, measure);
}

LineMeasure* LineMeasure::clone(const LineMeasure* source) { return assign(nullptr, source); }

// A null target is created with the source's allocator and error word; an existing one keeps its
// own. Null is returned only when that creation fails. A failed list copy still returns the target
// and shows only in the error word.
LineMeasure* LineMeasure::assign(LineMeasure* target, const LineMeasure* source) {
  if (target == nullptr) {
    target = create(source->allocator, source->errorWord);
    if (target == nullptr) return nullptr;
  }
  target->naturalWidth = source->naturalWidth;
  target->bestFill = source->bestFill;
  target->fillWeight = source->fillWeight;
  if (!copyList(target, &target->stretch, source->stretch) || !copyList(target, &target->shrink, source->shrink))
    return target;
  return target;
}

// The natural width stays; only stretch, shrink and fill are dropped.
void LineMeasure::resetFlexible(LineMeasure* measure) {
  freeList(measure->allocator, measure->stretch);
  freeList(measure->allocator, measure->shrink);
  measure->stretch = measure->shrink = nullptr;
  measure->bestFill = kNoPriority;
  measure->fillWeight = 0;
}

void LineMeasure::addNatural(LineMeasure* measure, int32_t width) {
  measure->naturalWidth = saturate(static_cast<int64_t>(measure->naturalWidth) + width);
}

// Rule values are multipliers with 2048 as one. Base 1000 with minimum 1024, optimum 2048 and
// maximum 3072 adds 1000 natural, 500 stretch and 500 shrink.
void LineMeasure::addSpace(LineMeasure* measure, const SpacingRule* rule, int32_t baseWidth) {
  if (rule == nullptr) {
    addNatural(measure, baseWidth);
    return;
  }
  // 1. Natural width.
  addNatural(measure, fixedMul(baseWidth, rule->optimum));
  // 2. Fill: a lower priority is better and restarts the weight.
  if (rule->priority != -1) {
    if (rule->priority < measure->bestFill) {
      measure->bestFill = rule->priority;
      measure->fillWeight = 0;
    }
    // Weights are base widths, so spaceWidth can share the fill out in proportion to them. A space
    // of worse priority than the best adds nothing.
    if (rule->priority == measure->bestFill) measure->fillWeight = saturate(static_cast<int64_t>(measure->fillWeight) + baseWidth);
  }
  // 3-4. Stretch and shrink over their levels' bands.
  if (rule->maximum != rule->optimum)
    addCapacity(measure, &measure->stretch, rule->stretchLevel * kBand, rule->stretchLevel * kBand + kBand,
                fixedMul(baseWidth, rule->maximum - rule->optimum));
  // Shrink is stored as a positive amount on its own list; locate supplies the minus sign.
  if (rule->optimum != rule->minimum)
    addCapacity(measure, &measure->shrink, rule->shrinkLevel * kBand, rule->shrinkLevel * kBand + kBand,
                fixedMul(baseWidth, rule->optimum - rule->minimum));
}

// Returns the width the line can really reach: the target itself, more when shrinking falls short,
// less when stretch runs out and nothing fills. With natural 10000 and shrink 500, target 9000
// gives 9500.
int32_t LineMeasure::locate(const LineMeasure* measure, int32_t target, LineLocation* location, EvenBands evenBands) {
  LineLocation result;
  result.allocator = measure->allocator;
  result.fillWeight = measure->fillWeight;
  int64_t delta = static_cast<int64_t>(target) - measure->naturalWidth;
  int32_t reached = target;
  if (delta < 0) {
    // Shrinking: the need beyond every shrink node stays.
    Walk walk = consume(measure->shrink, saturate(-delta), evenBands);
    // Negative for shrinking, so one number tells spaceWidth both the direction and the distance.
    result.position = -walk.position;
    reached = saturate(static_cast<int64_t>(target) + walk.left);
  } else if (delta > 0) {
    Walk walk = consume(measure->stretch, saturate(delta), evenBands);
    result.position = walk.position;
    if (walk.left > 0) {
      // Fill takes over only what stretch could not supply, and the target then counts as reached.
      if (measure->bestFill != kNoPriority && measure->fillWeight > 0) {
        result.fillPriority = measure->bestFill;
        result.fillAmount = walk.left;
        result.fillShare = saturate((static_cast<int64_t>(walk.left) << 11) / measure->fillWeight);
      } else {
        reached = saturate(static_cast<int64_t>(target) - walk.left);
      }
    }
  }
  if (location != nullptr) *location = result;
  return reached;
}

// The reached width exceeds the limit only when shrink runs out, so a line naturally narrower than
// the width fits even if it cannot stretch.
bool LineMeasure::canFit(const LineMeasure* measure, int32_t width) {
  return locate(measure, width, nullptr) <= width;
}

// Grades a fit as a pair: priority 0 for stretch or shrink alone, the fill priority plus one when
// fill was used, INT_MAX when the width is missed. A miss gives the shortfall as amount, or
// INT_MAX if the line is too wide.
int32_t LineMeasure::fitQuality(const LineMeasure* measure, int32_t width, int32_t* priority, int32_t* amount) {
  LineLocation location;
  int32_t reached = locate(measure, width, &location);
  if (reached == width) {
    // INT_MAX marks that no fill was used; the test also keeps the + 1 from overflowing.
    if (location.fillPriority != INT_MAX) {
      *priority = location.fillPriority + 1;
      *amount = location.fillShare;
    } else {
      *priority = 0;
      *amount = std::abs(location.position);
    }
  } else {
    *priority = INT_MAX;
    *amount = reached < width ? width - reached : INT_MAX;
  }
  return reached;
}

// Must be given the rule and base width that went into addSpace, or the widths will not add up to
// the located line.
int32_t LineMeasure::spaceWidth(const LineLocation& location, const SpacingRule* rule, int32_t baseWidth,
                                EvenBands evenBands) {
  if (rule == nullptr) return baseWidth;
  // In this mode the space keeps its optimum width whatever the location says.
  if (evenBands == EvenBands::Yes) return fixedMul(baseWidth, rule->optimum);
  int32_t p = location.position;
  int64_t multiplier = rule->optimum;
  if (p >= 0) {
    // Below its band a space keeps its optimum, above it the maximum, and inside it the value is
    // interpolated. At level 0 with optimum 2048 and maximum 3072, position 1024 gives 2560, so
    // base 1000 becomes 1250.
    int32_t b = rule->stretchLevel * kBand;
    if (p >= b + kBand) multiplier = rule->maximum;
    else if (p > b) multiplier = rule->optimum + static_cast<int64_t>(p - b) * (rule->maximum - rule->optimum) / kBand;
  } else {
    int32_t q = -p, b = rule->shrinkLevel * kBand;
    if (q >= b + kBand) multiplier = rule->minimum;
    else if (q > b) multiplier = rule->optimum - static_cast<int64_t>(q - b) * (rule->optimum - rule->minimum) / kBand;
  }
  // Fill comes on top of the stretched width, for spaces of the winning priority only. A fill of
  // 400 over base widths 1000 and 3000 adds 100 and 300.
  int64_t width = fixedMul(baseWidth, saturate(multiplier));
  if (p >= 0 && location.fillPriority != INT_MAX && rule->priority == location.fillPriority && location.fillWeight > 0)
    width += static_cast<int64_t>(baseWidth) * location.fillAmount / location.fillWeight;
  return saturate(width);
}

}  // namespace qz::textengine
