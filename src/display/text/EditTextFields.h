#pragma once
// Edit-text characters as their nodes' text fields: the DefineEditText body
// read into the field's definition.

#include <cstdint>
#include <string_view>

#include "text/fields/EditTextDefinition.h"

namespace qz {

class ECharFormat;
class SwfContent;

/// Reads the body of `length` bytes at `body` (after the character id and
/// bounds; null or a length below 1 gives Missing). Every read stays inside
/// the body: a field past its end reads as 0 or empty, and an unterminated
/// string keeps its bytes; either marks the definition Truncated. A font
/// class is skipped whenever its flag is set: its bytes lie in the body
/// whether or not the movie can use class fonts.
EditTextDefinition readEditTextDefinition(const uint8_t* body, int32_t length);

/// Installs what the variable binding of fields asks of their nodes (once).
void installTextFieldVariables();

/// The text extent the older script layer measures below SWF 7: `text`
/// (bytes of `movie`'s version, CR between lines) in `format`, laid out by
/// a measuring field of `movie` (embedded fonts when the movie exports a
/// character under the format's face or has a font of that name and style
/// with outlines); its text width and height in pixels.
void legacyTextExtent(SwfContent* movie, const ECharFormat& format, std::string_view text, double* width,
                      double* height);

}  // namespace qz
