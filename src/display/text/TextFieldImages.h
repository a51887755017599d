#pragma once
// The display side of the images of a text field's HTML text (img tags):
// their nodes are children of the field's node, made through the field's
// script object. Player's thread only.

#include <string_view>

namespace qz {

class DisplayNode;
class DisplayObject;
class TextFieldCore;

/// Gives a field on a node its image host; once, idempotent.
void installImageHost(TextFieldCore& field);

/// The first child of the field's node named `id` (its images are named by their ids), or null.
DisplayObject* imageReference(DisplayNode* field, std::string_view id);

}  // namespace qz
