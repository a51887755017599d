#pragma once
// What a Bitmap's display node shows: the pixel container of its BitmapData
// (one counted reference while shown), with pixel snapping and smoothing.
// The node's character is a script record of kind BitmapData (tag code 255)
// whose body points here; the Bitmap's script object owns this source.

#include <cstdint>

#include "render/bitmap/BitmapDataCore.h"

namespace qz {

class DisplayNode;
struct CharacterRecord;

class BitmapNodeSource final : public bitmap::BitmapDataUser {
 public:
  static constexpr int32_t kSnapNever = 0;
  static constexpr int32_t kSnapAlways = 1;
  static constexpr int32_t kSnapAuto = 2;

  /// Shows `core` on `node`: registered as the core's user (one reference).
  BitmapNodeSource(bitmap::BitmapDataCore* core, DisplayNode* node);
  /// Takes over `core`'s one reference without registering (an empty core).
  BitmapNodeSource(bitmap::CoreRef core, DisplayNode* node);
  ~BitmapNodeSource();
  BitmapNodeSource(const BitmapNodeSource&) = delete;
  BitmapNodeSource& operator=(const BitmapNodeSource&) = delete;

  bitmap::BitmapDataCore* core() const { return core_; }
  DisplayNode* userNode() const { return node_; }
  int32_t pixelSnapping = kSnapAuto;
  uint8_t smoothing = 0;
  CharacterRecord* sourceCharacter = nullptr;

  void bitmapDataChanged(const SRECT& rect) override;

 private:
  bitmap::BitmapDataCore* core_;
  DisplayNode* node_;  ///< Alive while the script object that owns this source is.
  bool registered_;
};

/// The source a Bitmap node shows; null for every other node.
const BitmapNodeSource* bitmapNodeSource(const DisplayNode* node);

}  // namespace qz
