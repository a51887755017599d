/*
 * Parses a button tag's body into records up to a zero flags byte, and maps a button state number
 * to its record flag bit.
 */
#include "display/swf/ButtonRecords.h"

#include "display/swf/CharacterRecord.h"
#include "display/swf/PlaceRecord.h"
#include "display/swf/SwfContent.h"
#include "display/swf/SwfReader.h"

namespace qz {

// State 0 yields an empty mask; 2, 4 and even negative values fall to the over bit.
uint8_t buttonStateMask(int32_t state) {
  switch (state) {
    case 0:
      return 0;
    case 1:
      return ButtonRecordEntry::kUp;
    case 3:
      return ButtonRecordEntry::kDown;
    default:
      return ButtonRecordEntry::kOver;  // over, and out-down (and above)
  }
}

// Appends to `out` without clearing it; after a false return it may still hold the records read
// before the error.
bool readButtonRecords(const CharacterRecord* button, std::vector<ButtonRecordEntry>& out) {
  if (!button || button->kind != CharacterKind::Button || !button->body || button->bodyLength <= 0 ||
      button->bodyLength == 0x7FFFFFFF) {
    return false;
  }
  SwfReader r;
  r.attach(static_cast<const uint8_t*>(button->body), 0, button->bodyLength);
  bool second = button->tagCode == tag::kDefineButton2;
  int32_t version = button->movie ? button->movie->swfVersion() : 10;
  // DefineButton takes its colour transform from DefineButtonCxform.
  ColorTransformRecord shared;
  if (!second && button->definition.buttonCxform && button->definition.buttonCxformLength > 0) {
    SwfReader cx;
    cx.attach(button->definition.buttonCxform, 0, button->definition.buttonCxformLength);
    cx.readColorTransform(&shared, false);
    // A transform that fails to read is dropped whole, so no half-read values reach the records.
    if (cx.hasError()) shared = ColorTransformRecord{};
  }
  if (second) r.skip(2);  // the action offset
  for (;;) {
    uint8_t flags = r.readU8();
    // Tested before the terminator, so a body ending without its zero byte fails whatever the read
    // returned.
    if (r.hasError()) return false;
    if (flags == 0) return true;
    ButtonRecordEntry e;
    e.flags = flags;
    e.characterId = r.readU16();
    e.depth = r.readU16();
    r.readMatrix(&e.matrix);
    if (second) {
      r.readColorTransform(&e.colorTransform, true);
      if (version >= 8) {
        // Filters precede the blend byte; reading them out of order would misalign every later
        // record.
        if (flags & 0x10) e.filters = readPlacedFilterList(r);
        if (flags & 0x20) e.blendMode = r.readU8();
      }
    } else {
      e.colorTransform = shared;
    }
    if (r.hasError()) return false;
    out.push_back(e);
  }
}

}  // namespace qz
