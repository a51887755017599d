#pragma once
// The recogniser's own training writing: each digit in the ways people
// write it, drawn as spline skeletons in a unit box and varied at random
// (slant, rotation, width, wobble of the control points, open loops,
// sampling density). Used only to make the templates; the held-out set is
// written by other generators.

#include <cstdint>
#include <random>

#include "../DigitModel.h"

namespace qz::recogniser::train {

/// Number of drawn forms of `digit`.
int formCount(int digit);
/// One varied sample of form `form` of `digit`, about 100 units tall.
Strokes digitSample(int digit, int form, std::mt19937& random);
/// Number of the training writing's own letter forms (letters as children print them, a few joined-up).
int letterFormCount();
/// One varied sample of letter form `form`, about 100 units tall.
Strokes letterFormSample(int form, std::mt19937& random);
/// One varied sample of a letter given as strokes (any box; y down), about 100 units tall.
Strokes letterSample(const Strokes& glyph, std::mt19937& random);
/// One scribble of the training family: a zigzag or a knot of loops.
Strokes scribbleSample(std::mt19937& random);

}  // namespace qz::recogniser::train
