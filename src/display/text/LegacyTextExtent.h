#pragma once
// getTextExtent of the AS1/AS2 TextFormat class: text measured in a
// format record by a measuring field of the calling movie.

namespace qz::display {

/// Installs the measure of the TextFormat natives (once).
void ensureLegacyTextExtentMeasure();

}  // namespace qz::display
