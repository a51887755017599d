#pragma once
// The display side of the images of a text field's HTML text (img tags):
// their nodes are children of the field's node, made through the field's
// script object, or for older movies from their exported symbols. Player's
// thread only.

#include <memory>
#include <string_view>

namespace qz {

class DisplayNode;
class DisplayObject;
class EmbeddedImageHost;
struct EmbeddedImage;
class TextFieldCore;

/// The image host of a field of an older movie (LegacyTextFieldImages.cpp).
std::unique_ptr<EmbeddedImageHost> makeLegacyImageHost(DisplayNode* field);
/// An image's node takes the tag's size, or the image takes the node's own.
void sizeImageNode(EmbeddedImage& image, DisplayNode* node);

/// Gives a field on a node its image host; once, idempotent.
void installImageHost(TextFieldCore& field);

/// The content a Loader of a field's image loads has arrived (a step where
/// script may run): the field takes its size, lays its text out beside it,
/// puts its images in place and, when the text moved, dispatches "change".
/// Nothing happens for a Loader that is no image of a field.
void textFieldImageLoaded(DisplayNode* loader);

/// The first child of the field's node named `id` (its images are named by their ids), or null.
DisplayObject* imageReference(DisplayNode* field, std::string_view id);

}  // namespace qz
