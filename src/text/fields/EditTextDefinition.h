#pragma once
// What a DefineEditText body holds after its character id and bounds: the
// flag word and the fields it announces (font id or class and height, text
// colour, maximal length, layout values, variable name, initial text), and
// whether the body held everything its flags announced. The display side
// reads it from the body (display/text/EditTextFields.h).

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

}  // namespace qz
