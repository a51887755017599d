#pragma once
// The AS1/AS2 TextField class: native class 104 of the legacy layer. A
// TextField object is kind 2; the object of a placed field is made on
// first use and kept by the field while the field lives, and its native
// data names the field weakly, so that an object outliving its field
// answers nothing.

#include <cstdint>
#include <string>

#include "player/legacy/LegacyRuntime.h"

namespace qz {
class DisplayNode;
class SwfContent;
class TextFieldCore;
struct TextFormatRecord;
}
namespace qz::legacy {
struct LegacyTextFormatRecord;
}

namespace qz::display {

constexpr int32_t kLegacyTextFieldClassId = 104;
constexpr uint8_t kLegacyTextFieldKind = 2;

/// The dispatcher of class 104 (0 the constructor, 1-60 the properties'
/// getters and setters, 100-107 and 300-307 the methods).
void legacyTextFieldDispatcher(legacy::LegacyNativeCall* call);
/// Registers the dispatcher for class 104 (once).
void ensureLegacyTextFieldNatives();
/// The object of the text field of `node`, made on first use (linked to
/// the global "TextField" class when there is one); null for a node that
/// holds no field or is torn down.
legacy::LegacyObject* legacyTextFieldObject(legacy::LegacyRuntime& rt, DisplayNode* node);
/// The live field a TextField object stands for; null for other objects
/// and once the field or its node went.
TextFieldCore* legacyTextFieldOf(legacy::LegacyObject* object);

/// A field's layout units as pixels: twips with embedded fonts, device
/// units (through the field's device matrix) otherwise.
double legacyFieldPixels(int64_t layoutUnits, const TextFieldCore& field);
/// A TextFormat object's record as the field core's format record (the
/// set-flag bits are the same); below SWF 7 an empty url or target is none.
TextFormatRecord legacyCoreTextFormat(const legacy::LegacyTextFormatRecord& record, int32_t swfVersion);
/// Places a dynamic field of the script-made edit-text character named
/// `name` on `clip` at display depth `depth` (replacing what is there),
/// its bounds (0, 0, width, height) twips at (x, y) twips; null when the
/// clip has no node or no character can be made.
DisplayNode* placeLegacyScriptField(legacy::LegacyRuntime& rt, SwfContent* clip, const std::string& name,
                                    int32_t depth, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace qz::display
