#pragma once
// Internal to display/text/engine: what the TextBlock bodies (TextBlockBodies.cpp) and the TextLine bodies
// (TextLineBodies.cpp) share: units, errors, validity, and the setup of a line from its composition. API-block
// builds only.

#include <cstdint>
#include <string>

#include "apilib/TextBlock.h"
#include "apilib/TextLine.h"
#include "display/text/engine/TextBlockObject.h"
#include "display/text/engine/TextLineObject.h"
#include "text/engine/LineComposer.h"
#include "text/engine/Paragraph.h"

namespace qz {
class PlayerToplevel;
}

namespace qz::abc_apilib::lines {

constexpr int32_t kUnit = 2048;  ///< The composer's units per pixel.

/// rnd(x): the integer part of x + 0.5, as the composer's units are made; NaN gives 0, the ends saturate.
inline int32_t rnd(double x) {
  double v = x + 0.5;
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}
inline double pixels(int32_t v) { return double(v) / kUnit; }

PlayerToplevel* topOf(MethodEnv* env);
[[noreturn]] void invalidArgument(MethodEnv* env);   ///< ArgumentError 2004.
[[noreturn]] void indexOutOfBounds(MethodEnv* env);  ///< RangeError 2006.
/// Engine failures that reach script: out of memory (kind 1) as error 1000, any other kind as 2161.
void raiseRunError(MethodEnv* env, uint32_t error);

inline textengine::api::TextBlockObject* nativeOf(as::TextBlock block) { return block.operator->(); }
inline textengine::api::TextLineObject* nativeOf(as::TextLine line) { return line.operator->(); }

String* validityName(MethodEnv* env, const char* name);
bool validityIs(as::TextLine line, const char* name);
inline bool isValid(as::TextLine line) { return validityIs(line, "valid"); }
/// The validity a line gets (a static line leaves its block); `MarkBlock::Yes` also marks the block's
/// firstInvalidLine cache stale.
enum class MarkBlock : uint8_t { No, Yes };
void setValidity(MethodEnv* env, as::TextLine line, const char* name, MarkBlock mark);

/// What a new composition gives its line.
struct LineSetup {
  as::TextLine previous{nullptr}, next{nullptr};
  int32_t beginItem = 0, textBegin = 0, textEnd = 0;
  double width = 0, lineOffset = 0;
  int32_t baselines[textengine::kBaselineSlots] = {};
  textengine::LineBreakResult result;
  bool fitSomething = false;
  bool glyphPaths = true;
  textengine::LineProgram* program = nullptr;  ///< Handed to the line.
};

/// A new TextLine, made natively (script cannot construct one). Runs the constructors.
as::TextLine newTextLine(MethodEnv* env);
/// Sets `line` up from `s` and links it between s.previous and s.next; a reused line is first reset to how a new
/// one shows. Runs script code (inline graphics, mirror regions).
void setupLine(MethodEnv* env, as::TextBlock block, as::TextLine line, const LineSetup& s, bool reused);
/// The line with no content: no links, no text, the given baselines.
void setupEmptyLine(MethodEnv* env, as::TextBlock block, as::TextLine line,
                    const int32_t baselines[textengine::kBaselineSlots], bool fitSomething);

/// One <line> element of `line` at `depth` for TextBlock.dump and TextLine.dump. Runs script code (the child
/// index of each inline graphic's holder).
std::string dumpLine(MethodEnv* env, as::TextLine line, int32_t depth);

}  // namespace qz::abc_apilib::lines
