#pragma once
// The reader of MP4 and F4V files: it parses the boxes up to the end of the
// movie box into track records (sample descriptions and sample tables),
// then walks the samples of every track in decode-time order, one sample
// record at a time, for the stream reader to wrap into FLV-headed
// messages. It also builds the script data messages a file of this kind
// lacks (onMetaData, onTextData, onImageData, onXMPData).
//
// Every box is read through a window limited to its payload. A leaf box is
// copied whole (it lies inside the movie box, which is parsed only once it
// is all there) and read with a bounded cursor, so no field reads past its
// box. Counts are checked against what their box can hold before anything
// is allocated for them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::media {

class ByteSource;
class RtmpMessage;

/// A four-character box or format code as the file stores it, big-endian.
constexpr uint32_t mp4Code(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

/// What a sample record is, which fixes the message it becomes.
enum class Mp4SampleKind : uint8_t {
  kNone = 0,
  kAmf0 = 1,
  kAmf3 = 2,
  kVp6 = 3,
  kVp6Alpha = 4,
  kAvc = 5,
  kAvcConfig = 6,
  kAvcEndOfSequence = 7,
  kMp3 = 8,
  kAacConfig = 9,
  kAac = 10,
  kText = 11,
  kImage = 12,
};

struct Mp4SampleRecord {
  int64_t offset = 0;
  int64_t size = 0;
  int32_t decodeTime = 0;         ///< Milliseconds.
  int32_t compositionOffset = 0;  ///< Milliseconds from the decode time.
  Mp4SampleKind kind = Mp4SampleKind::kNone;
  uint8_t track = 0;
  /// 0 none; 1 sync sample of an AVC or image track, an AVC configuration or
  /// end of sequence; 2 sync sample of another track, or an AAC configuration.
  uint8_t sync = 0;
};

struct Mp4TextStyle {
  uint16_t startChar = 0, endChar = 0, fontId = 0;
  uint8_t faceStyleFlags = 0, fontSize = 0;
  uint32_t textColor = 0;
};

struct Mp4SampleDescription {
  uint32_t format = 0;  ///< Four-character code, big-endian.
  uint32_t dataReference = 0;
  uint16_t channels = 0, sampleSize = 0;
  float sampleRate = 0;
  int32_t width = 0, height = 0;  ///< Display size.
  // Timed text.
  uint32_t displayFlags = 0;
  int8_t horizontalJustification = 0, verticalJustification = 0;
  uint32_t backgroundColor = 0;
  int16_t boxTop = 0, boxLeft = 0, boxBottom = 0, boxRight = 0;
  Mp4TextStyle defaultStyle;
  std::vector<std::pair<uint16_t, std::string>> fontTable;
  /// The codec configuration ("avcC" payload or AudioSpecificConfig) in the file.
  int64_t configPosition = 0;
  int64_t configSize = 0;
};

struct Mp4StscEntry {
  uint32_t firstChunk;  ///< Counted from 0.
  uint32_t samplesPerChunk;
  uint32_t descriptionIndex;  ///< Counted from 1.
};

struct Mp4SyncPoint {
  uint32_t sample;       ///< Counted from 1.
  uint64_t decodeTime;   ///< Timescale units; filled when samples are counted.
  int64_t offset;        ///< Filled when samples are counted.
};

struct Mp4Track {
  static constexpr int32_t kCompleteCount = 6;

  int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  uint32_t timescale = 0;
  int64_t duration = 0;
  uint16_t language = 0;
  int32_t completeness = 0;
  bool enabled = false, isVideo = false, isAudio = false, timedText = false;
  std::vector<Mp4SampleDescription> descriptions;
  std::vector<std::pair<uint32_t, uint32_t>> stts;  ///< {count, delta}
  std::vector<std::pair<uint32_t, int32_t>> ctts;   ///< {count, offset}
  std::vector<Mp4StscEntry> stsc;                   ///< Ends with {UINT32_MAX, 0, 0}.
  uint32_t constantSize = 0;
  std::vector<uint32_t> stsz;
  std::vector<int64_t> chunkOffsets;
  std::vector<Mp4SyncPoint> stss;
  bool hasStsd = false, hasStts = false, hasCtts = false, hasStsc = false, hasStsz = false, hasStco = false,
       hasStss = false, hasMdhd = false;
  uint8_t avcProfile = 0, avcLevel = 0;
  uint8_t aacObjectType = 0;
  int32_t displayWidth = 0, displayHeight = 0;
  std::string sphericalText;
  uint64_t sampleCount = 0;  ///< Counted after the movie box.
  // The edit list ("elst") as read: each entry's duration (movie units),
  // media start (track units, -1 for an empty edit) and rate.
  struct Edit {
    int64_t duration = 0;
    int64_t mediaTime = 0;
    int32_t rate = 0x10000;  ///< 16.16; 0 holds the picture at mediaTime.
  };
  std::vector<Edit> edits;
  bool hasEdits = false;
  /// What each edit that shows media plays, worked out once the movie box
  /// is read: the samples from `startSample` on, moved by `shift` track
  /// units, until a decode time reaches `endTime` (media units), or only up
  /// to `lastSample` when the edit holds one picture.
  struct Segment {
    uint64_t startSample = 0;
    int64_t shift = 0;
    uint64_t endTime = UINT64_MAX;
    uint64_t lastSample = UINT64_MAX;
  };
  std::vector<Segment> segments;
  /// The first segment's shift: track units added to every decode time of
  /// the samples it plays.
  int64_t editShift = 0;
  /// The sync samples as the stream plays them, each edit's with that
  /// edit's move: {time in ms of its message, file offset}. A sample two
  /// edits play is there twice, one no edit plays not at all.
  std::vector<std::pair<int64_t, int64_t>> seekPoints;

  bool complete() const { return completeness == kCompleteCount; }
  bool delivers() const { return complete() && enabled; }

  // Reading cursor.
  struct Cursor {
    uint32_t chunk = 0, sampleInChunk = 0, samplesPerChunk = 0;
    uint64_t sample = 0;
    size_t stsc = 0, stts = 0, ctts = 0, sync = 0;
    uint32_t sttsUsed = 0, cttsUsed = 0;
    int64_t offset = 0;
    uint64_t decodeTime = 0;
    int32_t descriptionInUse = -1, description = -1;
    Mp4SampleKind kind = Mp4SampleKind::kNone;
    bool done = false, endSent = false;
    size_t segment = 0;
    int64_t shift = 0;          ///< The current segment's.
    int64_t lastDecodeMs = INT64_MIN;
  } cursor;
};

struct Mp4Tag {
  uint32_t key = 0;
  uint32_t typeCode = 0;
  uint16_t language = 0;
  std::vector<uint32_t> values;  ///< Up to 64.
  std::string text;              ///< Up to 0xFFFF bytes.
  std::vector<uint8_t> picture;  ///< Up to 0x400000 bytes.
};

struct Mp4Chapter {
  int64_t time = 0;
  std::string title;
};

class Mp4Reader {
 public:
  static constexpr size_t kMaxTracks = 64;
  static constexpr size_t kMaxTags = 256;
  /// Containers nested deeper than this fail: each level costs a native
  /// stack frame, and a file of nothing but nested "udta" headers would
  /// otherwise run the stack out.
  static constexpr int32_t kMaxDepth = 32;

  Mp4Reader();
  virtual ~Mp4Reader();
  Mp4Reader(const Mp4Reader&) = delete;
  Mp4Reader& operator=(const Mp4Reader&) = delete;

  /// With `end` = -1, the top-level call: resets the reader and reads the
  /// source from 0 to its size. 1 once the movie box has been parsed (or a
  /// nested range ended normally), 0 otherwise: test failed() and
  /// complete(). `limit` is the number of bytes known to exist, negative
  /// while open. `abort` may be null.
  virtual int32_t parse(ByteSource* source, const std::atomic<bool>* abort, int64_t limit, int64_t end);

  /// The next sample in decode-time order; false at the end (or after a
  /// sample that lies outside the known limit, which also fails).
  bool nextSample(Mp4SampleRecord& record);

  bool failed() const { return failed_; }
  bool complete() const { return complete_; }
  /// Why the reader failed; empty when it has not.
  const std::string& error() const { return error_; }

  const std::vector<Mp4Track>& tracks() const { return tracks_; }
  const std::vector<Mp4Tag>& tags() const { return tags_; }
  const std::vector<Mp4Chapter>& chapters() const { return chapters_; }
  const std::vector<std::pair<uint32_t, uint32_t>>& progressiveDownload() const { return pdin_; }
  uint32_t movieTimescale() const { return movieTimescale_; }
  int64_t movieDuration() const { return movieDuration_; }
  int64_t moviePosition() const { return moviePosition_; }
  /// Milliseconds of a track's decode time (timescale units from its first
  /// sample) on the stream's time line: the edit list applied, then every
  /// track moved on alike so that none starts before 0.
  int64_t streamMs(const Mp4Track& t, uint64_t units) const;
  uint64_t totalSamples() const { return totalSamples_; }
  bool avcPresent() const { return avcPresent_; }
  bool videoPresent() const { return videoPresent_; }
  bool textTrackPresent() const { return textTrackPresent_; }
  bool imageTrackPresent() const { return imageTrackPresent_; }
  int32_t videoTrack() const { return videoTrack_; }
  int32_t audioTrack() const { return audioTrack_; }
  int32_t dataTrack() const { return dataTrack_; }
  /// 0 none, 8 MP3, 10 AAC.
  int32_t audioCodec() const { return audioCodec_; }

  // Script data messages (Mp4ScriptData.cpp). In AMF3 mode one 0 byte
  // opens each message.
  std::vector<uint8_t> buildMetaData(bool amf3) const;
  /// Empty when `track` is not a track or the sample is malformed.
  std::vector<uint8_t> buildTextData(bool amf3, uint32_t track, const uint8_t* sample, size_t size) const;
  /// Empty when `track` is not a track.
  std::vector<uint8_t> buildImageData(bool amf3, uint32_t track, const uint8_t* sample, size_t size) const;
  static std::vector<uint8_t> buildXmpData(bool amf3, const std::string& xmp);
  /// The stream message of a sample whose `size` bytes (the record's) are
  /// `bytes`, stamped at its decode time; null for a kind that makes none,
  /// or a timed-text sample that is malformed.
  std::unique_ptr<RtmpMessage> messageFor(const Mp4SampleRecord& record, const uint8_t* bytes, size_t size,
                                          bool amf3) const;

 private:
  class Box;
  /// Only parse's reset assigns a fresh reader.
  Mp4Reader& operator=(Mp4Reader&&);
  int32_t parseRange(ByteSource* source, int64_t end, int32_t depth);
  bool handleBox(ByteSource* source, uint32_t type, int64_t payload, int64_t size, int32_t depth, bool& stop);
  bool readPayload(ByteSource* source, int64_t size, std::vector<uint8_t>& out);
  bool fail(const char* why);
  Mp4Track* currentTrack(const char* box);
  void parseMvhd(Box& b);
  void parseTkhd(Box& b);
  void parseMdhd(Box& b);
  void parseStsd(Box& b, int64_t position);
  void parseSampleEntry(Box& b, Mp4Track& t, Mp4SampleDescription& d, uint32_t entrySize, int64_t entryPosition);
  void parseEsds(const uint8_t* data, size_t size, int64_t position, Mp4Track& t, Mp4SampleDescription& d);
  void parseAvcC(const uint8_t* data, size_t size, int64_t position, Mp4Track& t, Mp4SampleDescription& d);
  void parseTable(Box& b, uint32_t type);
  void parseStsz(Box& b, int64_t payloadSize);
  void parsePdin(Box& b, int64_t payloadSize);
  void parseChpl(Box& b);
  void parseIlst(Box& b);
  void parseTextTag(Box& b, uint32_t type);
  void parseUuid(Box& b);
  void parseElst(Box& b);
  void countSamples();
  void applyEdits();
  /// Moves a track's cursor to sample `n` (counted from 0), its chunk,
  /// offset, decode time and table positions worked out from the tables.
  void seekCursor(Mp4Track& t, uint64_t n);
  /// Starts the cursor on segment `index`, or ends the track past the last.
  void startSegment(Mp4Track& t, size_t index);
  /// One step of track `index`'s cursor: a record in `r`, nothing given
  /// (the cursor moved on), or a failure (a sample outside the file, only
  /// when `checkLimit`).
  enum class Step { kRecord, kAgain, kFailed };
  Step stepTrack(size_t index, Mp4SampleRecord& r, bool checkLimit);
  /// The sync samples of a video track's messages, by a walk of its cursor
  /// that leaves the cursor as it was.
  void collectSeekPoints(size_t index);
  /// The earliest composition time at or after `mediaTime` (track units)
  /// and the sample that has it; false when no sample comes that late.
  bool firstShown(const Mp4Track& t, int64_t mediaTime, int64_t& composed, uint64_t& sample) const;
  /// The last sample whose decode time is at or before `time`.
  uint64_t sampleAt(const Mp4Track& t, int64_t time) const;
  Mp4SampleKind kindOf(uint32_t format) const;

  bool failed_ = false;
  bool complete_ = false;
  bool moovSeen_ = false;
  std::string error_;
  const std::atomic<bool>* abort_ = nullptr;
  int64_t limit_ = -1;
  int64_t topEnd_ = 0;
  bool avcPresent_ = false, videoPresent_ = false, dataTrackPresent_ = false, textTrackPresent_ = false,
       imageTrackPresent_ = false;
  int32_t videoTrack_ = -1, audioTrack_ = -1, dataTrack_ = -1;
  int32_t audioCodec_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> pdin_;
  bool pdinSeen_ = false, chplSeen_ = false, mvhdSeen_ = false;
  std::vector<Mp4Chapter> chapters_;
  std::vector<Mp4Tag> tags_;
  uint32_t movieTimescale_ = 0;
  int64_t movieDuration_ = 0;
  std::vector<Mp4Track> tracks_;
  uint64_t totalSamples_ = 0;
  int64_t moviePosition_ = 0;
  /// Added to every track's times so the earliest edited one starts at 0.
  int64_t movieShiftMs_ = 0;
  /// The description the next "esds" or "avcC" belongs to; -1 none.
  int32_t currentDescription_ = -1;
};

/// Finds the XMP box among the top-level boxes, once.
class XmpBoxScanner {
 public:
  enum class Result { kFound, kWait, kNone };
  /// Scans from the start; after a success answers kFound at once.
  Result scan(ByteSource* source, const std::atomic<bool>* abort, int64_t limit, int64_t end);
  /// The XMP text (its bytes as they stand).
  const std::string& text() const { return text_; }

 private:
  bool found_ = false;
  std::string text_;
};

}  // namespace qz::media
