#pragma once
// The native parts of a TextBlock and of its lines. A block owns the paragraph
// it prepared from its element tree (kept between line creations, dropped by
// a full invalidation's next preparation or by releaseLineCreationData); a
// line owns what it keeps of its composition, so that it outlives a new
// paragraph: the drawing program, the atoms in visual order and the metrics.
// Neither holds script values of its own; the script fields are declared in
// text_engine_content.as.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/events/NativeClass.h"
#include "text/engine/Paragraph.h"
#include "vm/object/ScriptObject.h"

namespace qz {
struct EngineAllocator;
}

namespace qz::textengine {
struct GlyphRun;
struct LinePolicy;
struct LineProgram;
}  // namespace qz::textengine

namespace qz::textengine::api {

/// What every block and line structure is allocated from; lives as long as the process.
EngineAllocator* blockAllocator();

/// The paragraph of one preparation and what composing it needs.
struct PreparedParagraph {
  PreparedParagraph() = default;
  ~PreparedParagraph();
  PreparedParagraph(const PreparedParagraph&) = delete;
  PreparedParagraph& operator=(const PreparedParagraph&) = delete;

  /// The format of one text element's raw range, for the hyphenated words made again from the raw text.
  struct FormatSpan {
    int32_t begin, end;  ///< Raw text range.
    ItemFormat format;
    JunctionFormat junction;
  };

  GlyphRun* run = nullptr;        ///< Owned.
  std::vector<FormatSpan> spans;  ///< In text order.
  LinePolicy* policy = nullptr;   ///< Owned; made from the block's justifier.
  std::vector<uint16_t> rawText;  ///< The content's raw text, for decimal tab tokens and soft hyphens.
};

/// Values of the block's creation state.
enum class CreationState : int32_t { Nothing = 0, Prepared = 1, Shaped = 2 };

class TextBlockObject : public ScriptObject {
 public:
  TextBlockObject(DispatchTable* table, ScriptObject* delegate);
  ~TextBlockObject() override;

  std::unique_ptr<PreparedParagraph> paragraph;  ///< Owned; null before the first preparation.
  CreationState creationState = CreationState::Nothing;
  bool hasEventMirror = false;    ///< Some element of the last preparation had an eventMirror.
  bool surrogates = false;        ///< The paragraph holds fewer items than its text has UTF-16 units.
  bool firstInvalidLineStale = true;
};

/// A line's record of its composition.
class ComposedLineObject : public ScriptObject {
 public:
  ComposedLineObject(DispatchTable* table, ScriptObject* delegate);
  ~ComposedLineObject() override;

  LineProgram* program = nullptr;  ///< Owned; null for an empty line.
  std::vector<LineAtom> atoms;     ///< Visual order.
  int32_t baselines[kBaselineSlots] = {};
  InkExtent ink;
  int32_t lineRotation = 0;
  int32_t beginItem = 0, contentEndItem = 0, nextStartItem = 0;
  int32_t textBlockBeginIndex = 0, rawTextLength = 0;
  double specifiedWidth = 0, textWidth = 0, unjustifiedTextWidth = 0;
  bool hasTabs = false, fitSomething = false, needsRecompose = false;
  int32_t graphicCount = 0;
  std::vector<int32_t> rotations;  ///< Rotation code of each atom.
};

using TextBlockClass = events::NativeClass<TextBlockObject>;
using ComposedLineClass = events::NativeClass<ComposedLineObject>;

}  // namespace qz::textengine::api
