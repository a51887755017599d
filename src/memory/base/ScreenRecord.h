#pragma once
// One display screen as the host reports it to the Screen API class: plain
// values in device pixels, copied out by the reader and then freed.

#include <cstdint>

namespace qz {

/// An integer rectangle given by its edges. Empty when xmax <= xmin or
/// ymax <= ymin; the edges are not normalised.
struct SRECT {
  int32_t xmin;
  int32_t xmax;
  int32_t ymin;
  int32_t ymax;

  friend bool operator==(const SRECT&, const SRECT&) = default;
};

/// One screen. A plain record from runtimeAlloc: the caller that receives
/// it owns it and frees it with runtimeFree. The fields keep this order
/// because the readers copy them field by field.
struct ScreenRecord {
  SRECT bounds;               ///< The whole screen, in device pixels.
  SRECT visibleBounds;        ///< The application frame, in device pixels.
  SRECT safeArea;             ///< The safe-area layout frame, in device pixels.
  int32_t colorDepth;         ///< Bits per pixel.
  float contentsScaleFactor;  ///< 1.0: the rectangles are already in device pixels.
  int32_t modeWidth;          ///< Size of the screen's last available display mode.
  int32_t modeHeight;
  int32_t refreshRate;        ///< The screen's maximum frames per second.
  int32_t screenId;           ///< 0 for the main screen.

  /// A new record holding copies of the values (note the argument order:
  /// the scale factor comes last). Never null: running out of memory takes
  /// the out-of-memory abort. Callable from any thread.
  [[nodiscard]] static ScreenRecord* create(const SRECT& bounds, const SRECT& visibleBounds,
                                            const SRECT& safeArea, int32_t colorDepth,
                                            int32_t modeWidth, int32_t modeHeight,
                                            int32_t refreshRate, int32_t screenId,
                                            float contentsScaleFactor);
};

}  // namespace qz
