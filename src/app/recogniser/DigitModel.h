#pragma once
// Internals of the recogniser: the feature vector of a group of strokes and
// the nearest-template digit classifier over the model's templates.
//
// The feature is direction- and order-free, so one template serves a digit
// written in either direction and with its strokes in any order: the group
// is sheared upright (the mean slope of its steep pieces taken out), scaled
// into a unit square by its larger side (a thin 1 stays thin), the ink is
// cut into short pieces, and each piece adds its length to a 8 x 8 grid of
// four orientation planes (0, 45, 90 and 135 degrees, shared linearly
// between the two nearest), blurred once, and to the same planes at 4 x 4,
// which forgive a bent stroke; a 5 x 5 plane of stroke ends tells open
// shapes (a 4, an open 6) from closed ones. An alternative,
// matching point sequences with elastic distance, needed templates for every
// stroke order and direction and cost ten times as much per area.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::recogniser {

struct Point {
  double x = 0, y = 0;
};
using Strokes = std::vector<std::vector<Point>>;

constexpr int kGrid = 8;
constexpr int kPlanes = 4;
constexpr int kEndGrid = 5;
constexpr int kCoarseGrid = 4;
constexpr int kFeatureDims = kPlanes * kGrid * kGrid + kPlanes * kCoarseGrid * kCoarseGrid + kEndGrid * kEndGrid;

/// The feature vector of `strokes` (any coordinates); all zero for a group
/// without extent.
void digitFeatures(const Strokes& strokes, float out[kFeatureDims]);

/// The ink each stroke adds: its length along steps of a twentieth of the
/// sign (a shaking pen adds nothing), without the pieces that run along an
/// earlier stroke, near it and in its direction (a digit gone over again).
std::vector<double> newInkOfStrokes(const Strokes& strokes);

/// Total ink of `strokes` (newInkOfStrokes) over the larger side of their
/// box: about 1 for a 1, under 4 for every digit, far more for a scribble.
double inkPerSize(const Strokes& strokes);

/// `strokes` sheared upright as the features shear them: the mean slope of their steep pieces taken out.
/// `alongSteps` takes the pieces along steps of a twentieth of the sign: a slow pen on whole pixels moves in unit
/// steps, whose steep ones are all upright, so its lines' slope is otherwise lost at every size (the features keep
/// the pieces as written, as their templates were made).
Strokes upright(const Strokes& strokes, bool alongSteps = false);

/// The label of the templates of letters: a sign nearer them than its digit is no digit.
constexpr int32_t kLetterLabel = 10;

struct Classification {
  int digit = -1;            ///< 0-9, or -1 when nothing matched
  /// How far the digit's templates are: the mean squared distance to its
  /// two nearest (the second counted at most half again as far as the
  /// first), which one stray template cannot decide alone.
  float distance = 1e30f;
  float runnerUp = 1e30f;    ///< the same for the next digit
  int runnerUpDigit = -1;    ///< that next digit
  /// The same for the letters' templates (1e30 in a model without them); exact wherever it is below `distance`,
  /// else only known to be at least that.
  float letter = 1e30f;
};

/// The templates: labelled feature vectors (digits 0-9, and letters as
/// kLetterLabel), the distance beyond which a group is no digit, and for
/// each digit the most ink (over the size) its writing takes. File form
/// (little-endian): "QZDM", u32 version (2: digits only, 3: letters too),
/// u32 dimensions, u32 count, f32 reject distance, ten f32 ink limits, then
/// per template an i32 label and the floats.
class DigitModel {
 public:
  [[nodiscard]] bool read(const uint8_t* bytes, size_t size, std::string* error);
  std::vector<uint8_t> write() const;

  Classification classify(const float features[kFeatureDims]) const;

  float rejectDistance = 0;
  float maxInk[10] = {};          ///< per digit, in units of inkPerSize
  std::vector<int32_t> labels;   ///< one per template
  std::vector<float> templates;  ///< labels.size() x kFeatureDims
  /// Where the letters' templates begin, all after the digits' (read sorts them so); past the end while unknown.
  size_t letterStart = size_t(-1);
};

}  // namespace qz::recogniser
