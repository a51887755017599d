#pragma once
// The AS1/AS2 style-sheet operations: native class 113. A StyleSheet
// object is kind 23; the class parses CSS text into an object of selector
// objects, maps CSS font-family lists to the player's device fonts and reads
// "#RRGGBB" colours. Refreshing the text fields that use a style sheet
// (index 100) belongs to the text fields' floor, which registers its own
// dispatcher for the class when it serves it.

#include <cstdint>
#include <optional>
#include <string>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

constexpr int32_t kLegacyStyleSheetClassId = 113;
constexpr uint8_t kLegacyStyleSheetKind = 23;

/// The dispatcher of class 113 (0 constructor, 101 parse, 102 font list,
/// 103 colour).
void legacyStyleSheetDispatcher(LegacyNativeCall* call);
/// Registers the dispatcher for class 113 (once).
void ensureLegacyStyleSheetNatives();

/// CSS text as an object of selector objects whose members are the
/// declarations (names without "-", the letter after it upper-cased);
/// null for malformed text.
LegacyObject* parseLegacyCss(LegacyRuntime& rt, const std::string& css, int32_t swfVersion);
/// A CSS font-family list with the generic families named as device fonts.
std::string mapLegacyFontFamilies(const std::string& list);
/// "#" and exactly six hexadecimal digits; none for anything else.
std::optional<int32_t> parseLegacyCssColor(const std::string& text);

}  // namespace qz::legacy
