#pragma once
// LoadedMovieStream: the loading side of a movie. Every SWF file the player
// plays (the root content, the recogniser worker, what Loader loads) arrives
// here as pieces of bytes: the kind is sniffed from the first bytes, the
// uncompressed image is rebuilt from an "FWS", "CWS" (zlib) or "ZWS" (LZMA)
// file as the pieces come, and complete frames are counted, so that a
// timeline over image() can play the first frames before the rest is there.
//
// Invariants: image() is reserved once at the header's length and never
// moves (records of the dictionary point into it), taking memory only as
// bytes are written into it; bytesInImage() never
// exceeds imageLength(); the first byte of the image is always "F".
// All calls on the player's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz {

struct SharedByteBuffer;
class SwfBodyInflater;

/// What the first bytes of a load turned out to be.
enum class MovieContentKind : uint32_t {
  Undecided = 0,
  SwfOrText = 1,
  Jpeg = 2,
  Mp3EventSound = 4,
  Mp3StreamSound = 8,
  Png = 16,
  Gif = 32,
  JpegXr = 64,
  HtmlPage = 128,
  Ztf = 256,
};

/// What stops a load: 0 while good.
enum class MovieLoadStatus : int16_t {
  Good = 0,
  NotSwf = -1,       ///< bad signature, version 0, header length 7 or less
  OutOfMemory = -2,  ///< the image could not be had (also a header length past the limit)
  BadBody = -4,      ///< damaged compressed body, or LZMA in a file before version 13
  Attachment = -5,   ///< refused: the response is an attachment
};

/// Where the stream reports to its movie; the defaults do nothing.
class MovieStreamClient {
 public:
  /// The content must stop (text posing as a compressed movie, a movie
  /// the player may not run, a broken tag header).
  virtual void abortContent(const std::string& reason) { (void)reason; }
  /// The frame rectangle, rate and count are known.
  virtual void headerParsed() {}
  /// One more frame's tags are complete (framesLoaded() counts from 0).
  virtual void frameCounted() {}
  /// A line for the log (lengths that disagree, refusals).
  virtual void log(const std::string& line) { (void)line; }

 protected:
  ~MovieStreamClient() = default;
};

/// How a load is made; a struct so that a new setting is one line.
struct MovieStreamSetup {
  bool rootMovie = false;     ///< the Player's level 0
  bool workerPlayer = false;  ///< the Player is a worker's, not the root Player
  bool soundLoad = false;     ///< an MP3 load: nothing takes the SWF path
  bool streamingSound = false;  ///< a sound load that plays as it arrives
  /// Whether bytes are an MPEG audio stream; the sound layer's, given by
  /// sound loads (without it no sound kind is decided).
  bool (*isMp3Stream)(const uint8_t* bytes, size_t length) = nullptr;
  bool scriptTarget = false;  ///< bytes for a script object (variables, XML): kind 1 at once
  int32_t governingVersion = 51;  ///< the version that decides which image kinds are known
  std::string url;                ///< named in log lines

  static MovieStreamSetup defaults() { return {}; }
};

class LoadedMovieStream {
 public:
  /// No header bytes bigger than this become an image: the largest a
  /// 31-bit length holds with the slack.
  static constexpr uint32_t kMaxImageLength = 0x7FFFFFF0u - 17;
  /// framesLoaded() once the whole image is there.
  static constexpr int32_t kAllFramesLoaded = 16000;
  /// Compressed bytes the text guard examines.
  static constexpr int32_t kTextGuardBytes = 4096;

  explicit LoadedMovieStream(MovieStreamClient* client, MovieStreamSetup setup = MovieStreamSetup::defaults());
  ~LoadedMovieStream();
  LoadedMovieStream(const LoadedMovieStream&) = delete;
  LoadedMovieStream& operator=(const LoadedMovieStream&) = delete;

  /// Back to the state the stream was made in (its client and setup kept):
  /// the image let go (held elsewhere it stays there), every count, header,
  /// kind and status forgotten, for a new load into the same movie.
  void reset();

  // ---- what the stream loader hands over ----
  /// The response header block ("Name: value" lines): content type,
  /// disposition and the no-sniff option are read from it.
  void setResponseHeaders(const std::string& block);
  /// The length the response announces; -1 when it announces none.
  void setExpectedLength(int32_t length) { expectedLength_ = length; }
  /// One piece of content. Pieces of length 0 are ignored.
  void receiveData(const uint8_t* data, size_t length);
  /// The platform stream delivered everything. Content that is no SWF is
  /// left in prefix() for the wrapper that makes a movie of it.
  void dataComplete();
  /// Wrapped content (a SWF made around an image or a sound): fed as a
  /// whole through the SWF path.
  void takeWrappedImage(const uint8_t* swf, size_t length);

  // ---- state ----
  MovieContentKind contentKind() const { return contentKind_; }
  MovieLoadStatus loadStatus() const { return loadStatus_; }
  bool refused() const { return refused_; }
  bool contentAborted() const { return contentAborted_; }
  /// The uncompressed image ("FWS" header), or null before the header is
  /// complete. Hold it with retain() to keep it past the stream.
  SharedByteBuffer* image() const { return image_; }
  int32_t imageLength() const { return imageLength_; }
  int32_t bytesInImage() const { return bytesInImage_; }
  bool imageComplete() const { return image_ && bytesInImage_ >= imageLength_; }
  /// The stream ended before the image did: a file shorter than its header.
  bool endedShort() const { return completed_ && image_ && bytesInImage_ < imageLength_; }
  /// The stream ended inside a compressed body (the decoder wanted more):
  /// the file was cut off, as opposed to a body that ended early.
  bool bodyCutOff() const { return bodyCutOff_; }
  int32_t bytesReceived() const { return bytesReceived_; }
  int32_t expectedLength() const { return expectedLength_; }
  uint32_t swfVersion() const { return swfVersion_; }
  bool headerParsed() const { return headerParsed_; }
  bool firstTagChecked() const { return firstTagChecked_; }
  uint32_t fileAttributes() const { return fileAttributes_; }
  bool isAs3() const { return isAs3_; }
  /// Frame rectangle in twips: xmin, xmax, ymin, ymax.
  const int32_t* frameRect() const { return frameRect_; }
  /// Width and height in pixels; false before the header.
  bool frameSizeInPixels(int32_t& width, int32_t& height) const;
  double frameRate() const { return frameRate_; }
  double frameInterval() const { return frameInterval_; }
  uint16_t frameCount() const { return frameCount_; }
  int32_t framesLoaded() const { return framesLoaded_; }
  int32_t tagPosition() const { return tagPosition_; }
  bool textGuardActive() const { return textGuardActive_; }
  /// The first frame may be shown: the root of the movie may start.
  bool firstFrameReady() const;
  /// Bytes of content that is not (yet) known to be a SWF.
  const std::vector<uint8_t>& prefix() const { return prefix_; }
  const std::string& contentType() const { return contentType_; }
  /// A root movie that must not be sniffed and is not declared a movie.
  bool violatesNoSniff() const;

 private:
  void processStream(const uint8_t* data, size_t length);
  bool takeHeader(const uint8_t*& data, size_t& length);
  void inflateBody(const uint8_t* data, size_t length);
  void noteBodyPastEnd(const uint8_t* data, size_t length);
  void runTextGuard(const uint8_t* consumed, size_t length);
  void checkFirstTag();
  void parseHeader();
  void scanFrames();
  void decideKind();
  void abort(const std::string& reason);
  void fail(MovieLoadStatus status, const std::string& why);

  MovieStreamClient* client_;
  MovieStreamSetup setup_;
  SharedByteBuffer* image_ = nullptr;  ///< One reference, the stream's.
  int32_t bytesInImage_ = 0;
  MovieContentKind contentKind_ = MovieContentKind::Undecided;
  MovieLoadStatus loadStatus_ = MovieLoadStatus::Good;
  int32_t imageLength_ = -1;
  uint8_t headerBytes_[8] = {};
  int32_t headerCount_ = 0;
  bool headerParsed_ = false;
  bool firstTagChecked_ = false;
  uint32_t fileAttributes_ = 0;
  int32_t frameRect_[4] = {0, 1440, 0, 1440};
  double frameRate_ = 0;
  double frameInterval_ = 1;
  uint16_t frameCount_ = 0;
  int32_t tagPosition_ = 0;
  int32_t framesLoaded_ = -1;
  bool scanEnded_ = false;  ///< the End tag was read
  uint32_t swfVersion_ = 0;
  bool isAs3_ = false;
  std::vector<uint8_t> prefix_;
  int32_t expectedLength_ = -1;
  int32_t bytesReceived_ = 0;
  std::unique_ptr<SwfBodyInflater> inflater_;
  uint8_t lzmaPrefix_[9] = {};
  int32_t lzmaPrefixCount_ = 0;
  bool textGuardActive_ = false;
  bool textGuardDecided_ = false;
  int32_t textGuardScanned_ = 0;
  int32_t textGuardPending_ = 0;
  bool refused_ = false;
  bool contentAborted_ = false;
  bool completed_ = false;
  bool overlongLogged_ = false;
  bool bodyOverlong_ = false;
  bool bodyCutOff_ = false;  ///< the compressed body decodes past the image
  std::string contentType_;
  std::string contentDisposition_;
  std::string contentTypeOptions_;
};

/// The API version of content of SWF `version`: 0 below 10, 37 above 50.
int32_t apiVersionForSwf(uint32_t version);
/// The style a font lookup by name tries next (kind 0 answers whether
/// `style` lies outside 1 to 3).
int32_t fontStyleVariant(int32_t style, int32_t kind);

}  // namespace qz
