#pragma once
// Internal to display/text/engine: the walks over a TextBlock's element tree that the element bodies and the
// line bodies share, and the line invalidation the element edits call. API-block builds only.

#include <cstdint>

#include "apilib/ContentElement.h"
#include "apilib/TextBlock.h"

namespace qz::abc_apilib::content {

enum class ElementKind : uint8_t { Text, Graphic, Group, Other };
enum class TextForm : uint8_t { Raw, Shown };

ElementKind kindOf(MethodEnv* env, const ScriptObject* e);
uint32_t countOf(ScriptObject* v);
/// Entry `i` of a Vector of ContentElement; null entries stay null.
as::ContentElement entryOf(ScriptObject* v, uint32_t i);
int32_t rawTextLengthOf(MethodEnv* env, as::ContentElement e);
/// A leaf's text, or a group's children's texts in order (a graphic is U+FDEF in the raw form).
String* textOf(MethodEnv* env, as::ContentElement e, TextForm form);
/// -1 for an element in no block.
int32_t beginIndexInBlock(MethodEnv* env, as::ContentElement e);

/// Every line of the block becomes "invalid" and the paragraph is prepared again (TextBlockBodies.cpp).
void invalidateAllLines(MethodEnv* env, as::TextBlock block);
/// The lines from the one before the line holding `index` on become "invalid"; the paragraph is prepared again.
void invalidateFrom(MethodEnv* env, as::TextBlock block, int32_t index);

}  // namespace qz::abc_apilib::content
