// The text field of an edit-text node: made when the node is placed, from
// its DefineEditText character; the node owns it.

#include "display/text/EditTextFields.h"

#include <algorithm>
#include <memory>
#include <string>

#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/swf/SwfReader.h"
#include "display/text/EditTextRender.h"
#include "image/TextFocusSnapshot.h"
#include "memory/base/CStringUtil.h"
#include "memory/heap/FixedMalloc.h"
#include "player/legacy/LegacyClips.h"
#include "player/Player.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

// The bytes up to the next 0 byte. Unlike the reader's own string, an
// unterminated one keeps its bytes to the end of the body; the reader is
// then in error, so every later field reads as 0 or empty.
std::string readField(SwfReader& r) {
  if (r.hasError()) return {};
  const int32_t at = r.position(), limit = r.readLimit();
  if (const char* text = r.readString()) return text;
  if (at < 0 || at >= limit) return {};
  std::string kept(reinterpret_cast<const char*>(r.data() + at), size_t(limit - at));
  r.setPosition(limit);
  return kept;
}

}  // namespace

EditTextDefinition readEditTextDefinition(const uint8_t* body, int32_t length) {
  EditTextDefinition d;
  if (!body || length < 1) return d;
  SwfReader r;
  r.attach(body, 0, length);
  using F = TextFieldCore;
  d.flags = r.readU16();
  // The file holds the font id, then the class name, then one height for either.
  if (d.flags & F::kHasFont) d.fontId = r.readU16();
  if (d.flags & F::kHasFontClass) d.fontClass = readField(r);
  if (d.flags & (F::kHasFont | F::kHasFontClass)) d.fontHeight = r.readU16();
  if (d.flags & F::kHasTextColor) {
    const uint32_t red = r.readU8(), green = r.readU8(), blue = r.readU8(), alpha = r.readU8();
    d.textColor = alpha << 24 | red << 16 | green << 8 | blue;
  }
  if (d.flags & F::kHasMaxLength) d.maxLength = r.readU16();
  if (d.flags & F::kHasLayout) {
    d.align = r.readU8();
    d.leftMargin = r.readU16();
    d.rightMargin = r.readU16();
    d.indent = r.readS16();
    d.leading = r.readS16();
  }
  d.variableName = readField(r);
  if (d.flags & F::kHasText) d.initialText = readField(r);
  d.status = r.hasError() ? EditTextDefinition::Status::Truncated : EditTextDefinition::Status::Complete;
  return d;
}

bool DisplayNode::createTextField() {
  CharacterRecord* c = character();
  if (!c || c->kind != CharacterKind::EditText) return false;
  auto field = std::make_shared<TextFieldCore>();
  // The version of the movie that defines the character governs the field.
  field->swfVersion = c->movie ? c->movie->swfVersion() : 0;
  if (field->swfVersion == 0) field->swfVersion = swfVersion();
  // A character made by script has no definition body.
  EditTextDefinition d;
  if (c->body && c->bodyLength > 0 && c->bodyLength != 0x7FFFFFFF) {
    d = readEditTextDefinition(static_cast<const uint8_t*>(c->body), c->bodyLength);
    field->applyDefinition(d);
  }
  field->node = this;
  ensureFieldRenderer(*field);
  formatFromDefinition(*field, c, d);
  field->bounds = c->bounds;
  field->textRect = c->bounds;
  field->replaceAllUnits({});
  setTextField(field);
  // A field of an older movie shows the variable its definition names (it
  // takes the definition's text when the variable has none yet).
  field->setVariableName(d.variableName);
  field->bindingRefreshPending = !field->variableBinding.empty();
  field->refreshFromVariable();
  return true;
}

namespace {

bool variableSite(TextFieldCore& field, TextFieldCore::VariableSite* out) {
  DisplayNode* node = field.node;
  if (!node || node->tornDown()) return false;
  SwfContent* timeline = node->timeline();
  out->timeline = timeline;
  Player* player = timeline ? timeline->player() : nullptr;
  SwfContent* movie = timeline ? timeline->movie() : nullptr;
  // Fields of ActionScript 3 content bind no variable.
  const bool scripted = movie && movie->usesActionScript3();
  legacy::LegacyClipHost* clips = player ? player->legacyClipHost() : nullptr;
  out->runtime = clips && !scripted ? player->legacyRuntime() : nullptr;
  out->player = player;
  // Only an older movie's node holds its name as a legacy name.
  out->named = out->runtime && !node->name().empty();
  // The context of the movie the field's clip belongs to: that of the
  // nearest clip that roots a movie of its own (a level, a loaded movie).
  out->context = nullptr;
  if (out->runtime) {
    for (SwfContent* clip = timeline; clip && !out->context; clip = clips->parentClip(clip))
      out->context = clips->securityContextOf(clip);
    if (!out->context) out->context = player->rootSecurityContext();
  }
  return true;
}

// Step 3 of a variable's refresh: the stage kept the focused field's
// editing state across the frame step that made this field; a field at
// the same depth showing the same variable takes it, and the focus.
void takeKeptEditingState(TextFieldCore& field) {
  DisplayNode* node = field.node;
  auto* timeline = node ? dynamic_cast<NodeTimeline*>(node->timeline()) : nullptr;
  DisplayList* list = timeline ? timeline->displayList() : nullptr;
  TextFocusSnapshot* kept = list ? list->keptTextFocus() : nullptr;
  if (!kept || !kept->variableName || field.variableBinding.empty() || kept->depth != node->depth() ||
      !equalsIgnoreCase(kept->variableName, field.variableBinding.c_str()))
    return;
  DisplayNode* focus = list->focus();
  if (focus == node || (focus && !focus->tornDown() && focus->textField())) return;
  const TextFocusSnapshot state = *kept;
  kept->variableName = nullptr;  // the copy frees it
  kept->reset();
  // The focus first: a field taking it selects what focus gain selects.
  list->setFocus(node);
  const int64_t length = field.textLength;
  field.selectionStart = std::clamp<int64_t>(state.selectionBegin, 0, length);
  field.selectionEnd = std::clamp<int64_t>(state.selectionEnd, 0, length);
  field.setHScroll(state.horizontalScroll);
  field.setScrollLine(state.verticalScroll);
  runtimeFree(state.variableName);
}

bool fieldRenderCaches(TextFieldCore& field, bool release) {
  DisplayNode* node = field.node;
  if (!node) return false;
  const bool kept = node->renderCache() != nullptr;
  if (release) {
    node->setRenderCache(nullptr);
    node->invalidate();
  }
  return kept;
}

// What the node drew no longer shows the field.
void redrawFieldNode(TextFieldCore& field) { field.releaseRenderCaches(); }

}  // namespace

void installTextFieldVariables() {
  TextFieldCore::variableSiteOf = &variableSite;
  TextFieldCore::redrawNode = &redrawFieldNode;
  TextFieldCore::nodeRenderCaches = &fieldRenderCaches;
  TextFieldCore::takeKeptEditingState = &takeKeptEditingState;
}

}  // namespace qz
