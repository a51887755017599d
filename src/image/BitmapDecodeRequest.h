#pragma once
// One decode of one character's bitmap tag: prepared and finished on the
// player's thread, dispatched there or on the background work thread.

#include <cstdint>

namespace qz {

class BitmapCharacter;
class BitmapDecodeHost;
class JpegDecoder;

class BitmapDecodeRequest {
 public:
  BitmapDecodeRequest(BitmapCharacter* character, BitmapDecodeHost* host, JpegDecoder* sharedTables)
      : character_(character), host_(host), sharedTables_(sharedTables) {}

  /// Creates (or touches) the character's pixel source and clears what is
  /// left of old pixels; a proxy or a character that holds pixels is left
  /// alone and the request does nothing.
  void prepare(bool headerOnly);
  /// Decodes the tag into the character (or only describes it).
  void dispatch();
  /// Replays deferred notices and purges, stops the content for a corrupt
  /// tag and accounts new pixels in the render cache. Player's thread.
  void finish();

  bool failed() const { return failed_; }
  bool abortContent() const { return abortContent_; }

 private:
  BitmapCharacter* character_;
  BitmapDecodeHost* host_;
  JpegDecoder* sharedTables_;
  bool headerOnly_ = false;
  bool active_ = false;  ///< prepare found something to decode.
  bool failed_ = false;
  bool abortContent_ = false;
};

}  // namespace qz
