#pragma once
// The native part of a TextBlock. A block owns the paragraph it prepared from
// its element tree (kept between line creations, dropped by a full
// invalidation's next preparation or by releaseLineCreationData). Its lines
// are TextLineObjects (TextLineObject.h).

#include <cstdint>
#include <memory>
#include <utility>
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
  LinePolicy* policy = nullptr;   ///< The block's engine rules when it was prepared; not owned.
  std::vector<uint16_t> rawText;  ///< The content's raw text, for decimal tab tokens and soft hyphens.
  /// Raw text ranges of the rotated groups: a group is one unbreakable unit, never hyphenated.
  std::vector<std::pair<int32_t, int32_t>> groups;
};

/// The movies whose embedded fonts a paragraph uses, each once (the font engine's `noteFontOwner` fills it).
// NOTE: plain pointers: a movie and the font records it defines live as long as the stage's display list, which
// keeps even the movies Loaders let go of, so no collection can free a font a paragraph or a line still uses.
struct FontOwnerList {
  std::vector<void*> owners;
  uint32_t indexOf(const void* owner) const {
    for (size_t i = 0; i < owners.size(); ++i)
      if (owners[i] == owner) return uint32_t(i);
    return 0xFFFFFFFFu;
  }
  void add(void* owner) { owners.push_back(owner); }
};

/// Values of the block's creation state.
enum class CreationState : int32_t { Nothing = 0, Prepared = 1, Shaped = 2 };
/// Whether a query out of range raises its error or answers null.
enum class Quiet : uint8_t { No, Yes };
/// A full invalidation also makes every later line invalid and the paragraph be prepared again.
enum class Invalidation : uint8_t { Partial, Full };

class SoftHyphenIterator;
class TextLineObject;

/// A TextBlock's native side. Its script fields (content, settings, the ends of the line list, the justifier and
/// tab stops) are the slots declared in text_engine_content.as; what only the natives see is here. Every operation
/// that takes a MethodEnv may raise a script error; none runs script code unless it says so.
class TextBlockObject : public ScriptObject {
 public:
  TextBlockObject(DispatchTable* table, ScriptObject* delegate);
  ~TextBlockObject() override;

  /// The line holding raw text `index`: null without content; out of range, null when quiet, else RangeError
  /// 2006; past the last line's text, null when quiet, else the last line.
  TextLineObject* lineAtCharIndex(MethodEnv* env, int32_t index, Quiet quiet);
  /// Lines from `first` (or the one before it, full) to `last` become invalid, later ones invalid (full) or
  /// possibly invalid; a full invalidation also has the paragraph prepared again.
  void invalidateLines(MethodEnv* env, TextLineObject* first, TextLineObject* last, Invalidation how);
  /// `invalidateLines` over the lines holding raw [beginIndex, beginIndex + length).
  void invalidateRange(MethodEnv* env, int32_t beginIndex, int32_t length, Invalidation how);
  /// The firstInvalidLine cache is worked out again when next asked.
  void markFirstInvalidLineStale();
  /// The lines from `first` to `last` (in either order) leave the block; the lines after them become invalid.
  /// Not quiet: TypeError 2007 for a null end, ArgumentError 2004 for a line not in the list.
  void releaseLines(MethodEnv* env, TextLineObject* first, TextLineObject* last, Quiet quiet);
  /// Builds the paragraph from the element tree (the old one goes first). Takes the font-engine lock itself.
  void prepareParagraph(MethodEnv* env);
  /// The baseline table of the items [begin, end) of `run` (null: an empty range), relative to baselineZero.
  void baselineTable(MethodEnv* env, const GlyphRun* run, int32_t begin, int32_t end, bool vertical,
                     int32_t out[kBaselineSlots]);

  bool trace(GC* gc, size_t cursor) override;

  /// The second 32-bit word of the running code's behaviour-flag record (bytes 4-7, the low half of the player's
  /// word): its compatibility behaviours.
  static uint32_t behaviourFlagWord(MethodEnv* env);
  /// Bits of that word.
  static constexpr uint32_t kBehaviourBitmapGlyphs = 1u << 1;     ///< Embedded glyphs are not drawn as paths.
  static constexpr uint32_t kBehaviourEmptyGraphics = 1u << 2;    ///< A graphic element without a graphic takes its place.
  static constexpr uint32_t kBehaviourExtraAnalysis = 1u << 16;   ///< The composer's extra analysis pass runs.
  static constexpr uint32_t kBehaviourTabAtLineEnd = 1u << 19;    ///< A tab at the line end still takes one pixel.
  /// The composer's behaviour callback: bit 19 of the word the last creation or preparation ran with.
  bool behaviourBit() const { return (behaviourFlags & kBehaviourTabAtLineEnd) != 0; }
  /// Whether the content's raw text at `index` starts with the `length` units of `token` (decimal tab stops).
  bool tokenMatchesAt(int32_t index, const uint16_t* token, int32_t length) const;
  /// The line composer's rules made from the stored justifier, made on first use and kept until the justifier is
  /// replaced (scripts cannot change the stored one: it is a private clone).
  LinePolicy* engineRules(MethodEnv* env);
  /// The stored justifier was replaced: its rules go, and the paragraph that was prepared with them.
  void dropEngineRules();
  /// Whether shaping asks for device advances: only when the player supports non-linear font scaling and the
  /// block's applyNonLinearFontScaling is set.
  bool useNonLinearScaling(MethodEnv* env);

  /// The line made by the last successful creation while it lives, else null.
  TextLineObject* lastCreatedLine() const;
  void setLastCreatedLine(TextLineObject* line);

  std::unique_ptr<PreparedParagraph> paragraph;  ///< Owned; null before the first preparation.
  FontOwnerList fontOwners;  ///< Of the paragraph; emptied with it.
  /// Made while preparing a paragraph whose text holds a soft hyphen; dropped with the paragraph.
  std::unique_ptr<SoftHyphenIterator> hyphenator;
  CreationState creationState = CreationState::Nothing;
  bool hasEventMirror = false;    ///< Some element of the last preparation had an eventMirror.
  bool surrogates = false;        ///< The paragraph holds fewer items than its text has UTF-16 units.
  bool firstInvalidLineStale = true;
  uint32_t behaviourFlags = 0;  ///< The behaviour-flag word of the last creation's or preparation's caller.

 private:
  LinePolicy* rules_ = nullptr;  ///< Owned; see engineRules.
  // NOTE: weak: a line the script let go of must not be kept alive by its block.
  BarrierPointer<GCWeakRef> lastCreatedLine_;  ///< The weak cell of the last created line; traced.
};

using TextBlockClass = events::NativeClass<TextBlockObject>;

}  // namespace qz::textengine::api
