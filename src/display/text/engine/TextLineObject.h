#pragma once
// The native side of a TextLine and of its mirror regions. A line is a display object container whose node draws
// its glyphs; it owns what it keeps of its composition, so that it outlives a new paragraph of its block: the
// drawing program, the atoms in visual order and the metrics. Its script references (block, neighbours, validity,
// regions, raw text) are slots declared in text_engine_content.as, and so are a region's.

#include <cstdint>
#include <vector>

#include "display/api/DisplayObject.h"
#include "display/events/NativeClass.h"
#include "text/engine/Paragraph.h"
#include "vm/object/ClassClosure.h"

namespace qz::textengine {
struct LineProgram;
}

namespace qz::textengine::api {

class TextBlockObject;

/// One composed line of a block. Set up only by its block's line creation; a line script sees has been set up.
class TextLineObject : public DisplayObject {
 public:
  TextLineObject(DispatchTable* table, ScriptObject* delegate);
  ~TextLineObject() override;

  /// The regions of the mirrored elements the line shows between raw `textBegin` and `textContentEnd`, chained to
  /// the same elements' regions on this line and on `previousLine` when that one is valid. May run script code
  /// (it constructs the regions and their bounds).
  void buildMirrorRegions(MethodEnv* env, ScriptObject* content, int32_t textBegin, int32_t textContentEnd,
                          TextLineObject* previousLine);

  /// With mirror regions the line also hears what its mirrors listen for, and mouse moves and roll-outs (it tracks
  /// which regions the mouse is in).
  bool hasListener(String* type, bool checkAccess = false) override;
  /// The line's own listeners, then, for an event aimed at a valid line with regions, the listeners of the mirrors
  /// of the regions it concerns, with made-up mouseOut and mouseOver for regions the mouse left and entered.
  void invokeListeners(events::EventObject* event, bool checkAccess) override;
  /// The object with what its node holds to draw it (the node, its device-text surface and picture).
  size_t memorySize() override;

  LineProgram* program = nullptr;  ///< Owned; null for an empty line.
  std::vector<LineAtom> atoms;     ///< Visual order.
  std::vector<int32_t> rotations;  ///< Rotation code of each atom.
  int32_t baselines[kBaselineSlots] = {};
  InkExtent ink;
  int32_t lineRotation = 0;
  int32_t beginItem = 0, contentEndItem = 0, nextStartItem = 0;
  int32_t textBlockBeginIndex = 0, rawTextLength = 0;
  double specifiedWidth = 0, textWidth = 0, unjustifiedTextWidth = 0;
  double lineOffset = 0;  ///< Given at creation; the tab stops of a composition again use it.
  bool hasTabs = false, fitSomething = false;
  /// Composing the line changed its block's paragraph (a hyphen was spliced in): the lines after it are composed
  /// again when an earlier line is made again.
  bool needsRecompose = false;
  /// The glyph-path option: embedded glyphs are drawn with advanced anti-aliasing (distance fields of their
  /// outlines); without it the font engine renders their images.
  bool glyphPaths = true;
  int32_t graphicCount = 0;
  /// The box of each inline graphic as the line stands it (1/2048 pixel, y up, before the line's rotation), by the
  /// raw text index of its element.
  struct GraphicBox {
    int32_t rawIndex, x0, y0, x1, y1;
  };
  std::vector<GraphicBox> graphicBoxes;
};

/// The class of TextLine: its instances are TextLineObjects over display nodes of their own.
class TextLineClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit TextLineClass(DispatchTable* classTable);
};

/// One visually contiguous piece of a mirrored element on a line; its fields are the class's slots.
class TextLineMirrorRegionObject : public ScriptObject {
 public:
  TextLineMirrorRegionObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
};

using TextLineMirrorRegionClass = events::NativeClass<TextLineMirrorRegionObject>;

}  // namespace qz::textengine::api
