#pragma once
// The Type 2 charstring interpreter: turns one glyph's charstring into
// move/line/curve calls on the hinted glyph path, collects the stem hints and
// hint masks for the hinter and reports the advance width. It runs the drawing
// subset: operands, path operators, the four flex forms, stems and masks,
// local and global subroutines and the width convention. Arithmetic, storage
// and conditional operators are not executed (they clear the stack).
//
// Hostile charstrings are bounded: at most 10 nested subroutine levels, 48
// operands, 96 stems in a mask and 20,000,000 tokens per glyph.

#include <cstdint>

#include "text/fonts/engine/Outline.h"
#include "text/fonts/engine/internal/CffFont.h"
#include "text/fonts/engine/internal/CffHinter.h"

namespace qz {

struct CffGlyphState;

constexpr int32_t kCharstringTokenBudget = 20000000;
constexpr uint32_t kMaxSubroutineDepth = 10;

/// Interprets the glyph whose charstring `glyphReader` has open (the caller closes it). Segments go to
/// `sink` in device space with `origin` added; `widthOut` receives the advance width in 16.16 font
/// units. The result is in the state's status word (0 = success).
void interpretCharstring(CffGlyphState* state, CharstringReader* glyphReader, OutlineSink* sink, FixedPoint origin,
                         Fixed* widthOut);

/// Appends the stem pairs on the stack (from index count mod 2) to `stems`, edges relative to a running 0.
void collectStems(OperandStack* stack, ElementArray* stems);

/// Reads the mask bytes for `stemCount` stems; more than 96 stems set kind 15.
void readHintMask(HintMask* mask, CharstringReader* reader, uint32_t stemCount);

}  // namespace qz
