#pragma once
// The few onMetaData fields the stream core reads itself (the picture size
// and frame rate), scanned from the AMF0 body without making script values:
// the body comes from the file or the server, so every read is bounded and
// a malformed body simply yields the fields found before the fault.

#include <cstdint>

namespace qz::media {

struct MetaDataFields {
  bool isMetaData = false;  ///< The body is an "onMetaData" call with an object.
  bool hasWidth = false, hasHeight = false;
  double width = 0, height = 0;
  bool hasFrameRate = false;  ///< "framerate", else "videoframerate".
  double frameRate = 0;
};

MetaDataFields readMetaDataFields(const uint8_t* body, uint32_t length);

}  // namespace qz::media
