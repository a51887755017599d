#pragma once
// What a DefineEditText body holds after its character id and bounds: the
// flag word and the fields it announces (font id or class and height, text
// colour, maximal length, layout values, variable name, initial text). The
// body is outside input: every read stays inside it, a field past its end
// reads as 0 (an empty string), and the result says whether the body held
// everything its flags announced.

#include <cstdint>
#include <string>

namespace qz {

struct EditTextDefinition {
  /// How much of the body was there.
  enum class Status : uint8_t {
    Complete,   ///< Every announced field was read.
    Truncated,  ///< The body ended inside a field (or a string lacked its 0): what was missing reads as 0 or empty.
    Missing,    ///< No body at all: every field is 0.
  };

  uint16_t flags = 0;  ///< The flag word (TextFieldCore's bits 0-15).
  uint16_t fontId = 0;
  std::string fontClass;
  uint16_t fontHeight = 0;  ///< Twips.
  uint32_t textColor = 0;   ///< 0xAARRGGBB.
  uint16_t maxLength = 0;
  uint8_t align = 0;
  uint16_t leftMargin = 0, rightMargin = 0;  ///< Twips.
  int16_t indent = 0, leading = 0;           ///< Twips, signed.
  std::string variableName;
  std::string initialText;  ///< Bytes as stored (UTF-8 from SWF 6 on).
  Status status = Status::Missing;
};

/// Reads the body of `length` bytes at `body` (null or a length below 1
/// gives Missing). A font class is skipped whenever its flag is set: its
/// bytes lie in the body whether or not the movie can use class fonts.
EditTextDefinition readEditTextDefinition(const uint8_t* body, int32_t length);

}  // namespace qz
