#pragma once
// Bitmap size limits of the content's SWF version: the player refuses
// bitmaps beyond them before it allocates anything.

#include <cstdint>

namespace qz {

/// Negative sizes are refused. SWF 13 and later: both sides below
/// 107374183 and an area below 0x20000000, else the SWF 10 rule; SWF 9 and
/// below: both sides at most 2880; SWF 10 to 12: both sides below 8192 and
/// an area below 0x1000000.
bool isBitmapSizeAllowed(int32_t width, int32_t height, int32_t swfVersion);

/// The longest side a bitmap may have for the player's version (the
/// effective SWF version) and the content's: 107374182 when the player's is
/// 13 or more, 2880 when the content's is below 8, else 4095.
int32_t maxBitmapSide(int32_t playerVersion, int32_t contentVersion);

/// The player's maximum bitmap width and height: 107374182 for SWF 13 and
/// later, 2880 below 10, else 8192.
int32_t maxBitmapDimension(int32_t swfVersion);

}  // namespace qz
