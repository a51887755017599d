#pragma once
// The older script layer's display classes: clip colours, ColorTransform
// and Transform objects, the bitmap filter classes and the drawing methods
// of movie clips. Their dispatchers sit above the player, so they join the
// class table at run time (`ensureLegacyDisplayNatives`, run by every stage).

#include <cstdint>

#include "render/driver/Geometry.h"

namespace qz::bitmap {
class BitmapDataCore;
}  // namespace qz::bitmap

namespace qz::filters {
class FilterRecord;
}  // namespace qz::filters

namespace qz::legacy {
class LegacyObject;
class LegacyRuntime;
struct LegacyNativeCall;
}  // namespace qz::legacy

namespace qz {

class DisplayNode;
class SwfContent;

namespace LegacyDisplayClass {
constexpr int32_t kClipColor = 700;
constexpr int32_t kMovieClip = 900;
constexpr int32_t kDrawing = 901;
constexpr int32_t kBitmapData = 1100;
constexpr int32_t kDropShadowFilter = 1101;
constexpr int32_t kBlurFilter = 1102;
constexpr int32_t kGlowFilter = 1103;
constexpr int32_t kColorTransform = 1105;
constexpr int32_t kTransform = 1106;
constexpr int32_t kBevelFilter = 1107;
constexpr int32_t kGradientFilter = 1108;
constexpr int32_t kConvolutionFilter = 1109;
constexpr int32_t kColorMatrixFilter = 1110;
constexpr int32_t kDisplacementMapFilter = 1111;
constexpr int32_t kFilterBase = 1112;
}  // namespace LegacyDisplayClass

/// Object kinds of these classes.
namespace LegacyDisplayKind {
constexpr uint8_t kBitmapData = 27;
constexpr uint8_t kFirstFilter = 28;  ///< DropShadowFilter
constexpr uint8_t kLastFilter = 36;   ///< DisplacementMapFilter
constexpr uint8_t kColorTransform = 37;
constexpr uint8_t kTransform = 38;
}  // namespace LegacyDisplayKind

/// Registers every dispatcher of this folder, once.
void ensureLegacyDisplayNatives();

/// A ColorTransform object's eight numbers: red, green, blue and alpha,
/// each multiplier then offset.
struct LegacyColorNumbers {
  double values[8] = {1, 0, 1, 0, 1, 0, 1, 0};
};
/// The numbers of a ColorTransform object (kind 37), or null.
LegacyColorNumbers* legacyColorNumbers(legacy::LegacyObject* o);
/// The display list's colour transform of those numbers: multipliers in
/// 8.8, offsets truncated, flags recomputed.
ColorTransformRecord colorTransformRecordOf(const LegacyColorNumbers& n);

/// The live clip node of a Transform object (kind 38), or null; `clip` gets its clip.
DisplayNode* legacyTransformNode(legacy::LegacyObject* o, SwfContent** clip);

/// A new BitmapData object of content's "pryle.display.BitmapData" class
/// holding a reference to `core`; undefined without the class or a core.
uint64_t legacyWrapBitmapCore(legacy::LegacyRuntime& rt, bitmap::BitmapDataCore* core);
/// The bitmap core of a BitmapData object (kind 27), or null.
bitmap::BitmapDataCore* legacyBitmapCore(legacy::LegacyObject* o);
/// The filter record of a filter object (kinds 28 to 36), or null.
filters::FilterRecord* legacyFilterRecord(legacy::LegacyObject* o);
/// Gives the record the SWF version whose rules its pixels follow.
void setLegacyFilterVersion(filters::FilterRecord* r, int32_t swfVersion);
/// A script object for a display list's filter: of the class named by the
/// record's class name under "pryle.filters" of the current global object,
/// holding a copy of the record; a plain object when there is no such class.
void makeLegacyFilterObject(const filters::FilterRecord& filter, legacy::LegacyRuntime& rt, uint64_t* out);
/// A node's filter list as the clip methods read and write it: an Array of
/// filter objects, or with `set` the filter objects of argument 0's Array.
void legacyNodeFilters(legacy::LegacyNativeCall* call, DisplayNode* node, bool set);
/// One of the clip methods' display properties of any node, by the clip
/// method's index: cache-as-bitmap (401, 402), filters (417, 418), blend
/// mode (500, 501).
void legacyNodeDisplayProperty(legacy::LegacyNativeCall* call, DisplayNode* node, uint32_t clipIndex);

/// What the clip method attachAudio (900/8) asks of the floor that owns
/// streams and microphones: `source` (an object of kind 16, or a microphone
/// of the player's list) becomes the clip's audio source, attached with
/// `newer` (the calling SWF version is above 7); null detaches the current
/// one. The same source again changes nothing; a detach hands the clip's
/// stream sound an empty audio message stamped with the player's time.
using LegacyClipAudioHook = void (*)(legacy::LegacyRuntime& rt, SwfContent* clip, legacy::LegacyObject* source,
                                     bool newer);
/// Installed by that floor; none by default.
void setLegacyClipAudioHook(LegacyClipAudioHook hook);

// Each file's share of ensureLegacyDisplayNatives.
void registerLegacyColorNatives();
void registerLegacyFilterNatives();
void registerLegacyDrawingNatives();
void registerLegacyBitmapNatives();
void registerLegacyMovieClipNatives();
void registerLegacyTransformNatives();

}  // namespace qz
