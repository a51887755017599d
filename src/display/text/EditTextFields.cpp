// The text field of an edit-text node: made when the node is placed, from
// its DefineEditText character; the node owns it.

#include <memory>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "text/fields/EditTextDefinition.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

bool DisplayNode::createTextField() {
  CharacterRecord* c = character();
  if (!c || c->kind != CharacterKind::EditText) return false;
  auto field = std::make_shared<TextFieldCore>();
  // The version of the movie that defines the character governs the field.
  field->swfVersion = c->movie ? c->movie->swfVersion() : 0;
  if (field->swfVersion == 0) field->swfVersion = swfVersion();
  // A character made by script has no definition body.
  if (c->body && c->bodyLength > 0 && c->bodyLength != 0x7FFFFFFF) {
    const EditTextDefinition d = readEditTextDefinition(static_cast<const uint8_t*>(c->body), c->bodyLength);
    field->applyDefinition(d);
  }
  field->bounds = c->bounds;
  field->textRect = c->bounds;
  field->replaceAllUnits({});
  // FIXME: a field bound to a variable of the older script layer takes the variable's value once bindings exist.
  if (field->hasInitialText) field->setText(field->initialText, true);
  setTextField(std::move(field));
  return true;
}

}  // namespace qz
