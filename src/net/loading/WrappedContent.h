#pragma once
// Content that is not a SWF becomes a small SWF that carries it, built in
// memory and read like any downloaded movie. SwfTagWriter writes the tags;
// the sound's code makes the movie of a whole MP3 file with it
// (media/codecs/Mp3SoundMovie.h). wrapHtml makes the movie of a root HTML page.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

/// A growable SWF byte buffer with a bit cursor and one open tag.
class SwfTagWriter {
 public:
  /// The tag code a whole loaded MP3 file's sound is defined by (read like
  /// DefineSound, marked as a loaded MP3).
  static constexpr uint16_t kLoadedMp3Sound = 1022;

  void writeByte(uint8_t v);
  void writeU16(uint16_t v);
  void writeU32(uint32_t v);
  void writeBytes(const uint8_t* data, size_t length);
  /// `count` bits of `value`, most significant first (masked to the count).
  void writeBits(uint32_t value, int count);
  /// Writes a partly filled byte.
  void flushBits();
  /// A RECT of at least 15-bit fields.
  void writeRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
  /// A straight edge record; deltas beyond 15 bits are split into edges.
  void writeStraightEdge(int32_t delta, bool vertical);
  /// A MATRIX scaling by 20 both ways.
  void writeScale20Matrix();
  /// Opens a tag: its header is written by endTag.
  void beginTag(uint16_t code, bool longHeader);
  void endTag();
  /// Rewrites the u32 at `offset`.
  void patchU32(size_t offset, uint32_t v);

  std::vector<uint8_t>& bytes() { return data_; }

 private:
  std::vector<uint8_t> data_;
  int freeBits_ = 8;  ///< bits still free in `pending_`
  uint8_t pending_ = 0;
  uint16_t tagCode_ = 0;
  size_t tagStart_ = 0;
  bool tagLong_ = false;
};

/// The class name the page's bytes are bound to in a wrapped HTML page's movie.
inline constexpr const char kWrappedHtmlPageClass[] = "content_html$2f69ae077af29fc16fa48c29b9baa924-1489884989";
/// The SWF version a wrapped HTML page's movie gives (the host runtime's).
inline constexpr uint8_t kWrappedHtmlVersion = 51;

/// The movie that shows a root HTML page: its document class `Main` (a
/// compiled block, loading/html/) shows the embedded page in a StageWebView
/// as large as the stage, whose size in pixels the movie's frame gives.
std::vector<uint8_t> wrapHtml(const uint8_t* bytes, size_t length, int32_t stageWidth, int32_t stageHeight);

}  // namespace qz
