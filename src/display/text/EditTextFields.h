#pragma once
// Edit-text characters as their nodes' text fields: the DefineEditText body
// read into the field's definition.

#include <cstdint>

#include "text/fields/EditTextDefinition.h"

namespace qz {

/// Reads the body of `length` bytes at `body` (after the character id and
/// bounds; null or a length below 1 gives Missing). Every read stays inside
/// the body: a field past its end reads as 0 or empty, and an unterminated
/// string keeps its bytes; either marks the definition Truncated. A font
/// class is skipped whenever its flag is set: its bytes lie in the body
/// whether or not the movie can use class fonts.
EditTextDefinition readEditTextDefinition(const uint8_t* body, int32_t length);

/// Installs what the variable binding of fields asks of their nodes (once).
void installTextFieldVariables();

}  // namespace qz
