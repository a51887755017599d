/*
 * Builds the dump text of one line by handing its recorded program, baselines and rotation to the
 * text engine's own dumpLine, along with a set of queries. The engine gets font names through the
 * fontName callback, which reads an embedded font's definition or enumerates a device font's
 * family names under the engine lock. The caller's graphicChild and context pass through
 * unchanged.
 */
#include "display/text/engine/LineDump.h"

#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/text/engine/LineDrawing.h"
#include "display/text/engine/TextLineObject.h"
#include "text/engine/LineDump.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/NameTable.h"

namespace qz::textengine::api {

namespace {

struct FirstName {
  std::string* name;
  bool bold = false, italic = false, found = false;
};

// Converts UTF-16 units to UTF-8 by appending to the caller's string without clearing it, so the
// string must arrive empty and a second call would run two names together.
int32_t takeFirst(void* context, const uint16_t* text, int32_t length, int32_t bold, int32_t italic, int32_t) {
  auto* f = static_cast<FirstName*>(context);
  for (int32_t i = 0; i < length; ++i) {
    uint32_t u = text[i];
    if (u < 0x80) {
      f->name->push_back(char(u));
    } else if (u < 0x800) {
      // Two bytes cover 0x80 to 0x7FF: 0xE9 gives 0xC3 0xA9.
      f->name->push_back(char(0xC0 | (u >> 6)));
      f->name->push_back(char(0x80 | (u & 0x3F)));
    } else {
      f->name->push_back(char(0xE0 | (u >> 12)));
      f->name->push_back(char(0x80 | ((u >> 6) & 0x3F)));
      f->name->push_back(char(0x80 | (u & 0x3F)));
    }
  }
  f->bold = bold != 0;
  f->italic = italic != 0;
  f->found = true;
  return 0;
}

// An embedded font is named by its definition (the engine's own font has a definition without a name), its style
// by the definition's flags; a device font by its family name as its name table gives it first.
bool fontName(void*, EngineFont* font, std::string* name, bool* bold, bool* italic) {
  if (font == nullptr) return false;
  if (!isSystemFont(font)) {
    const CharacterRecord* record = fontCharacterOf(font);
    // The definition's font member is read only once the kind confirms it.
    const FontDefinition* definition =
        record && record->kind == CharacterKind::Font ? record->definition.font : nullptr;
    if (!definition) return false;
    *name = definition->font4Name ? definition->font4Name : "Builtin-Notdef";
    *bold = (definition->fontFlags & 1) != 0;
    *italic = (definition->fontFlags & 2) != 0;
    return true;
  }
  FirstName first{name};
  EngineStatus status = 0;
  {
    // The inner block holds the lock just for the enumeration.
    EngineLockScope engine;
    enumerateFamilyNames(&status, font, &takeFirst, &first);
  }
  *bold = first.bold;
  *italic = first.italic;
  // On false the outputs may already have been written, so callers must go by the result.
  return first.found && status == 0;
}

}  // namespace

std::string dumpLine(const TextLineObject* line, int32_t depth, GraphicChildQuery graphicChild, void* context) {
  std::string out;
  DumpQueries queries;
  queries.fontName = &fontName;
  queries.graphicChild = graphicChild;
  queries.context = context;
  if (line == nullptr) {
    textengine::dumpLine(&out, nullptr, 0, 0, 0, depth, queries);
    return out;
  }
  textengine::dumpLine(&out, line->program, line->baselines[kTopReference], -line->baselines[kBottomReference],
           line->lineRotation, depth, queries);
  return out;
}

}  // namespace qz::textengine::api
