#pragma once
// ID3 tags of MP3 data: the ID3v2 header check and the walk over its frames
// (versions 3 and 4; version 2 tags are recognised and deliver nothing),
// each readable text, URL and comment frame delivered as UTF-8; and the
// fields of the ID3v1 tag in the last 128 bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::media {

class Id3Reader {
 public:
  /// -1 when `data` holds no usable tag; 0 when the tag is longer than the
  /// data (tagSize() is set); else the whole tag's length. Leaves the
  /// reader at the first frame.
  int64_t readHeader(const uint8_t* data, int64_t length);
  /// The next delivered frame's id and text; false at the end.
  bool nextFrame(std::string& id, std::string& text);

  int64_t tagSize() const { return tagSize_; }
  int majorVersion() const { return majorVersion_; }

 private:
  bool readSize(uint32_t& size, bool syncsafe);
  /// Reads `n` body bytes at the position, through unsynchronisation when asked.
  std::vector<uint8_t> readBody(int64_t n, bool unsync);

  const uint8_t* data_ = nullptr;
  int64_t length_ = 0;  ///< Bytes of data_ that belong to the tag.
  int64_t tagSize_ = -1;
  int64_t position_ = 0;
  int majorVersion_ = 4;
  bool unsynchronised_ = false;
};

/// Removes trailing spaces, tabs, line feeds and carriage returns.
void trimTrailingSpace(std::string& text);

/// The fields of an ID3v1 tag (the last 128 bytes of `data`), empty when none.
struct Id3v1Fields {
  bool present = false;
  std::string songName, artist, album, year, comment, track, genre;
};
Id3v1Fields readId3v1(const uint8_t* data, int64_t length);

}  // namespace qz::media
