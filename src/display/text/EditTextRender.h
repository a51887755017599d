#pragma once
// Edit-text nodes on the display list: their fields find the movie's fonts
// by name, take the default format of their DefineEditText character, and
// draw their laid-out lines as static text draws its glyphs (images with
// advanced anti-aliasing, else outlines) with background, border and
// underlines under them.

#include <cstdint>
#include <memory>
#include <vector>

namespace qz {

class DisplayNode;
class SurfaceGraphicsContext;
namespace bitmap {
class BitmapSurface;
}
struct DeviceTextServices;
class NodeRenderData;
class TextFieldCore;
struct CharacterRecord;
struct EditTextDefinition;
struct TransformState;

/// Installs the embedded-font lookup of text fields (once; idempotent).
void installEditTextHooks();

/// Gives `field` its renderer (the platform's device renderer over the
/// process's font engine), unless it has one.
void ensureFieldRenderer(TextFieldCore& field);

/// Takes the field's advanced renderer up or drops it for its node's current
/// settings (a property script changed), laying the field out again when
/// that changes what it measures.
void refreshAdvancedRenderer(TextFieldCore& field);

/// Brings the bounds of the auto-sized text fields at and below `node` up to
/// date: script reads a field's or a container's size right after changing
/// its text, before the next frame lays the field out.
void updateFieldBounds(const DisplayNode* node);

/// The field's insertion format, its embedded-fonts bit and its default
/// paragraph from the definition of `character` (a DefineEditText).
void formatFromDefinition(TextFieldCore& field, const CharacterRecord* character, const EditTextDefinition& d);

/// Whether `data`, the node's render data, still shows what it must: a
/// field whose lines were culled to the rows a scroll rectangle showed is
/// drawn again once other rows show.
bool editTextRenderDataCurrent(const DisplayNode* node, const NodeRenderData* data);

/// The device-text services every device renderer of the process shares (text fields' and text lines').
DeviceTextServices& deviceTextServices();

/// The device pixels a picture of device text over `box` (twips: left, top, right, bottom) takes through `m`
/// (twips to device pixels): `area` (left, top, right, bottom) from the corners' floor less `margin` to their
/// ceiling plus one. False when it is not finite, lies too far out or is larger than such a picture may be.
bool devicePictureArea(const double box[4], const double m[6], double margin, double area[4]);
/// Locks `surface`, clears it and opens the platform's drawing context over it; null (the surface unlocked again)
/// when it cannot be drawn.
std::unique_ptr<SurfaceGraphicsContext> openDevicePicture(bitmap::BitmapSurface* surface);
/// The pixels drawn (premultiplied ARGB, row by row) once the context is gone; unlocks the surface.
std::vector<uint32_t> closeDevicePicture(bitmap::BitmapSurface* surface);

/// The node's text field for `state` (like renderNode for shapes); null
/// when it draws nothing. Lines outside the rows that the first scroll
/// rectangle above an upright field shows are culled, but in a draw into a
/// bitmap (rendermode::kWholeText).
NodeRenderData* renderEditText(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode);

}  // namespace qz
