/*
 * Parses the movie box of an MP4 file into sample tables per track, then walks those tables to
 * hand out samples in time order. parse drives parseRange, which reads box headers and gives each
 * box to handleBox; containers recurse, while leaves are copied to memory and read through Box.
 * Once the movie box is complete, the samples are counted and the edit lists applied, and only
 * then does nextSample deliver. A failure sticks: the first message is kept and later steps stop.
 * The scanner at the end searches the top-level boxes for XMP text and uses none of the reader's
 * state.
 */
#include "media/video/containers/Mp4Reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/video/containers/ByteSource.h"

namespace qz::media {

namespace {


// At 12 bytes, the largest table entry, this many entries take 16777212 bytes, well within the 32
// MiB to which a leaf is copied.
constexpr uint32_t kMaxTableCount = 1398101;
constexpr uint32_t kMaxStszCount = 0x400000;
constexpr uint32_t kMaxDescriptions = 149796;
/// A leaf box is copied whole; none of the tables can need more than this.
constexpr int64_t kMaxLeafBytes = 32 << 20;
// 64 MiB of text plus the 16-byte identifier in front of it.
constexpr int64_t kMaxUuidBytes = (64 << 20) + 16;
/// Half the range of a message time in seconds.
constexpr double kMaxEditSeconds = 1073741.0;
/// Edits kept per track; each costs a walk over the track's tables.
constexpr size_t kMaxEdits = 64;

const uint8_t kSphericalUuid[16] = {0xFF, 0xCC, 0x82, 0x63, 0xF8, 0x55, 0x4A, 0x93,
                                    0x88, 0x14, 0x58, 0x7A, 0x02, 0x52, 0x1F, 0xDD};
const uint8_t kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                              0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

/// Seconds to whole milliseconds; times past any file's are held at 2^53
/// so the rounding and the differences taken of it stay defined.
int64_t toMs(double seconds) {
  const double ms = seconds * 1000.0;
  constexpr double kMax = 9007199254740992.0;
  return std::llround(ms > kMax ? kMax : ms < -kMax ? -kMax : ms);
}

/// Offsets walk on by sample sizes; a table near the top of the range stops
/// there instead of wrapping.
int64_t addOffset(int64_t offset, int64_t size) {
  // The size must not be negative, or the subtraction itself would overflow.
  return offset > INT64_MAX - size ? INT64_MAX : offset + size;
}

// A null flag means the work cannot be aborted. Relaxed order is enough because the flag only
// stops loops and announces no other data.
bool aborted(const std::atomic<bool>* abort) { return abort && abort->load(std::memory_order_relaxed); }

// Sources may return true with fewer bytes than asked, as a window does at its end; here that
// counts as failure.
bool readExact(ByteSource* s, uint8_t* out, uint32_t n) {
  uint32_t got = 0;
  return s->read(out, n, &got) && got == n;
}

}  // namespace

/// A leaf box's payload in memory, read field by field big-endian. Reading
/// past the end sets `short_` and gives 0, so a box can never be read
/// beyond itself.
class Mp4Reader::Box {
 public:
  // The bytes are borrowed and must outlive the box. The position is where the first of them lies
  // in the file.
  Box(const uint8_t* data, size_t size, int64_t position) : data_(data), size_(size), position_(position) {}
  // At most 8 bytes fit the result. The bytes 00 00 01 02 give 258. A field that is only partly
  // there also gives 0 and moves to the end, so later fields are not read from the wrong place.
  uint64_t u(int bytes) {
    if (size_t(bytes) > left()) {
      short_ = true;
      at_ = size_;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | data_[at_++];
    return v;
  }
  void skip(size_t n) {
    if (n > left()) {
      short_ = true;
      at_ = size_;
    } else {
      at_ += n;
    }
  }
  /// Up to `max` bytes of text, cut at its first zero byte.
  std::string text(size_t n) {
    if (n > left()) {
      short_ = true;
      n = left();
    }
    const char* p = reinterpret_cast<const char*>(data_ + at_);
    // All n bytes are passed even when the text ends earlier at a zero, so the next field is read
    // from its right place.
    at_ += n;
    return std::string(p, strnlen(p, n));
  }
  size_t left() const { return size_ - at_; }
  size_t at() const { return at_; }
  const uint8_t* here() const { return data_ + at_; }
  int64_t filePosition() const { return position_ + int64_t(at_); }
  bool isShort() const { return short_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int64_t position_;
  bool short_ = false;
};

Mp4Reader::Mp4Reader() = default;
Mp4Reader::~Mp4Reader() = default;

// Returns false so that a caller can fail and return in one statement. Later messages are dropped,
// as they tend to follow from the first.
bool Mp4Reader::fail(const char* why) {
  if (!failed_) error_ = why;
  failed_ = true;
  return false;
}

// A track's boxes lie inside its "trak", so they belong to the track added last. With no track
// yet, the parse fails with the given text.
Mp4Track* Mp4Reader::currentTrack(const char* box) {
  if (tracks_.empty()) {
    fail(box);
    return nullptr;
  }
  return &tracks_.back();
}

// With end at -1 this is a fresh parse from offset 0 that forgets everything found before. Any
// other end continues with the present state, from the source's current position up to that end.
// The answer is 1 for a fresh parse only when the movie box was read completely.
int32_t Mp4Reader::parse(ByteSource* source, const std::atomic<bool>* abort, int64_t limit, int64_t end) {
  if (end != -1) return failed_ ? 0 : parseRange(source, end, 1);
  *this = Mp4Reader{};
  // Set after the reset above, which would otherwise wipe them.
  abort_ = abort;
  limit_ = limit;
  int64_t p;
  int64_t size = 0;
  if (!source->seek(0, SeekMode::kSet, &p) || !source->size(&size)) return 0;
  topEnd_ = size;
  parseRange(source, size, 0);
  return complete_ && !failed_ ? 1 : 0;
}

Mp4Reader& Mp4Reader::operator=(Mp4Reader&&) = default;

// Walks the boxes from the current position to end. Inside a parent, 1 means the range was walked
// through, and 0 means a failure or an early stop, which the caller tells apart by failed_. At the
// top level the answer is whether the movie is complete.
int32_t Mp4Reader::parseRange(ByteSource* source, int64_t end, int32_t depth) {
  if (depth > kMaxDepth) return fail("boxes nested too deeply"), 0;
  const bool top = depth == 0;
  for (;;) {
    // 1. Abort, or a source that lost its position.
    int64_t at = 0;
    if (failed_ || aborted(abort_) || !source->tell(&at)) return 0;
    // 2. No movie box before the known end of the file.
    if (top && limit_ > 0 && at >= limit_ - 1 && !moovSeen_) return fail("no movie box in the file"), 0;
    // 3. The box header.
    if (at >= end) return top ? int32_t(complete_) : 1;
    uint8_t h[8];
    if (end - at < 8 || !readExact(source, h, 8)) {
      // Inside a parent a partial header means damaged data. At the top level it may just be the
      // edge of what has arrived.
      if (!top) return fail("box header cut short"), 0;
      return 0;  // wait for more bytes
    }
    int64_t size = int64_t(uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3]);
    const uint32_t type = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
    int64_t header = 8;
    // A size of 0 means the box runs to the end of its surroundings, so no box can follow it here.
    if (size == 0) {
      (void)source->seek(end, SeekMode::kSet, &at);
      return top ? int32_t(complete_) : 1;
    }
    // A size of 1 announces a 64-bit size in the next 8 bytes, which makes the header 16 bytes
    // long.
    if (size == 1) {
      uint8_t l[8];
      if (!readExact(source, l, 8)) return top ? 0 : (fail("box header cut short"), 0);
      uint64_t s = 0;
      for (uint8_t c : l) s = s << 8 | c;
      if (int64_t(s) < 0) return fail("negative box size"), 0;
      size = int64_t(s);
      header = 16;
    }
    // This also keeps the loop moving: each box advances the position by at least 8 bytes.
    if (size < header) return fail("box smaller than its header"), 0;
    // Ends past any file's are held at the top of the range, so no sum of
    // position and size below can wrap.
    size = std::min(size, INT64_MAX - at);
    // A child never reaches past its parent: it would read the boxes that
    // follow the parent as its own.
    if (!top && size > end - at) return fail("box larger than its parent"), 0;
    // Sizes include the header. A box at 100 with size 40 has its payload at 108 and ends at 140.
    const int64_t payload = at + header;
    const int64_t boxEnd = at + size;
    bool stop = false;
    {
      // The window starts where the source stands, which is right behind the header. It has to be
      // made before anything else moves the source.
      WindowByteSource window(source, size - header);
      if (!handleBox(&window, type, payload, size - header, depth, stop)) return 0;
    }
    if (stop) return 0;
    // Handlers may leave the source anywhere inside the box, so the walk seeks to the computed end
    // instead of trusting the position.
    int64_t p;
    if (top && boxEnd > end) {
      // The rest of the box is still to come: the next turn waits, or fails
      // when the known end of the file has come without a movie box.
      if (!source->seek(end, SeekMode::kSet, &p) || p < end) return int32_t(complete_);
      continue;
    }
    (void)source->seek(boxEnd, SeekMode::kSet, &p);
  }
}

bool Mp4Reader::readPayload(ByteSource* source, int64_t size, std::vector<uint8_t>& out) {
  // Only the first 32 MiB are copied, which also keeps the size within the 32 bits that read
  // takes. An empty payload succeeds without a read.
  out.resize(size_t(std::min(size, kMaxLeafBytes)));
  uint32_t got = 0;
  if (!out.empty() && (!source->read(out.data(), uint32_t(out.size()), &got) || got != out.size()))
    return fail("box cut short");
  return true;
}

// Returns false only after a failure. An early end without one, such as bytes still to come, is
// reported through stop with a true result, and parseRange then returns 0.
bool Mp4Reader::handleBox(ByteSource* s, uint32_t type, int64_t payload, int64_t size, int32_t depth, bool& stop) {
  // Children that stopped without failing (a 65th track, a box still to
  // come) stop the whole parse.
  const auto children = [&]() {
    if (parseRange(s, payload + size, depth + 1)) return true;
    if (!failed_) stop = true;
    return !failed_;
  };
  const auto leaf = [&](auto&& parseIt) {
    // A leaf outside the movie box (a download's "pdin") may not be all
    // there yet: wait for it, unless the end of the file proves it never will.
    int64_t available = 0;
    (void)s->size(&available);
    // Only the part that would be copied has to be there, so a larger leaf does not wait for its
    // tail.
    if (payload + std::min(size, kMaxLeafBytes) > available) {
      if (limit_ > 0 && limit_ < payload + size) return fail("box beyond the end of the file");
      stop = true;
      return true;
    }
    std::vector<uint8_t> bytes;
    if (!readPayload(s, size, bytes)) return false;
    Box b(bytes.data(), bytes.size(), payload);
    parseIt(b);
    return !failed_;
  };
  switch (type) {
    case mp4Code("moov"): {
      // A second movie box is passed over, not merged into the first.
      if (moovSeen_) return true;
      moviePosition_ = payload;
      int64_t available = 0;
      (void)s->size(&available);
      if (payload + size > available) {
        if (limit_ > 0 && limit_ < payload + size) return fail("movie box beyond the end of the file");
        stop = true;  // wait until the whole movie box is there
        return true;
      }
      // Marked only once the whole box is present. Until then the end-of-file test in parseRange
      // can still report that there is no movie box.
      moovSeen_ = true;
      if (!children() || stop) return !failed_;
      // The order matters: the counting settles each track's sampleCount and the sync entries'
      // times, and applyEdits searches by both the count and the sync table.
      countSamples();
      if (failed_) return false;
      applyEdits();
      // 1 << 24 is 16777216 records, counted over all delivering tracks. nextSample returns
      // nothing until complete_ is set.
      complete_ = totalSamples_ < (1u << 24);
      if (!complete_) return fail("too many samples");
      return true;
    }
    case mp4Code("trak"):
      if (tracks_.size() >= kMaxTracks) {
        stop = true;
        return true;
      }
      tracks_.emplace_back();
      // The movie's timescale stands in until a usable media header replaces it.
      tracks_.back().timescale = movieTimescale_;
      currentDescription_ = -1;
      return children();
    case mp4Code("udta"):
    case mp4Code("edts"):
    case mp4Code("mdia"):
    case mp4Code("minf"):
    case mp4Code("stbl"):
      return children();
    case mp4Code("meta"): {
      // The four bytes of version and flags come before the children and must be consumed first,
      // or they would be taken for a box size.
      uint8_t vf[4];
      if (size < 4 || !readExact(s, vf, 4)) return true;
      return children();
    }
    case mp4Code("mvhd"):
      return leaf([&](Box& b) { parseMvhd(b); });
    case mp4Code("tkhd"):
      return leaf([&](Box& b) { parseTkhd(b); });
    case mp4Code("elst"):
      return leaf([&](Box& b) { parseElst(b); });
    case mp4Code("mdhd"):
      return leaf([&](Box& b) { parseMdhd(b); });
    case mp4Code("stsd"):
      return leaf([&](Box& b) { parseStsd(b, payload); });
    case mp4Code("stts"):
    case mp4Code("ctts"):
    case mp4Code("stsc"):
    case mp4Code("stco"):
    case mp4Code("co64"):
    case mp4Code("stss"):
      return leaf([&](Box& b) { parseTable(b, type); });
    case mp4Code("stsz"):
      return leaf([&](Box& b) { parseStsz(b, size); });
    case mp4Code("pdin"):
      return leaf([&](Box& b) { parsePdin(b, size); });
    case mp4Code("chpl"):
      return leaf([&](Box& b) { parseChpl(b); });
    case mp4Code("ilst"):
      return leaf([&](Box& b) { parseIlst(b); });
    case mp4Code("titl"):
    case mp4Code("auth"):
    case mp4Code("cprt"):
    case mp4Code("dscp"):
      return leaf([&](Box& b) { parseTextTag(b, type); });
    case mp4Code("uuid"): {
      uint8_t id[16];
      if (size < 16) return true;
      int64_t available = 0;
      (void)s->size(&available);
      if (!readExact(s, id, 16)) return true;
      // Other identifiers and oversized boxes are ignored before the wait below, so they never
      // hold up the parse.
      if (std::memcmp(id, kSphericalUuid, 16) != 0 || size >= kMaxUuidBytes) return true;
      if (payload + size > available) {
        if (limit_ > 0 && limit_ < payload + size) return fail("uuid box beyond the end of the file");
        stop = true;
        return true;
      }
      Mp4Track* t = currentTrack("spherical video outside a track");
      if (!t) return false;
      std::string text(size_t(size - 16), '\0');
      uint32_t got = 0;
      if (!text.empty() && !s->read(reinterpret_cast<uint8_t*>(text.data()), uint32_t(text.size()), &got))
        return true;
      // The text ends at its first zero byte or at the bytes actually read, whichever comes first.
      text.resize(strnlen(text.c_str(), got));
      t->sphericalText = std::move(text);
      return true;
    }
    default:
      return true;
  }
}

void Mp4Reader::parseMvhd(Box& b) {
  if (mvhdSeen_) return void(fail("second movie header"));
  mvhdSeen_ = true;
  // The times before the timescale are 8 bytes each in version 1 and 4 otherwise. With 3 bytes of
  // flags that makes 3 + 8 + 8 = 19 or 3 + 4 + 4 = 11 bytes to pass.
  const uint8_t version = uint8_t(b.u(1));
  if (version == 1) {
    b.skip(19);
    movieTimescale_ = uint32_t(b.u(4));
    movieDuration_ = int64_t(uint32_t(b.u(8)));
  } else {
    b.skip(11);
    movieTimescale_ = uint32_t(b.u(4));
    movieDuration_ = int64_t(b.u(4));
  }
}

void Mp4Reader::parseTkhd(Box& b) {
  Mp4Track* t = currentTrack("track header outside a track");
  if (!t) return;
  const uint8_t version = uint8_t(b.u(1));
  b.skip(3);
  // The times, track number and duration take 32 bytes in version 1 and 20 in version 0. The 16
  // bytes after them, with layer and volume, are not used.
  if (version == 1) b.skip(32);
  else if (version == 0) b.skip(20);
  else return;
  b.skip(16);
  int32_t m[9];
  for (int32_t& v : m) v = int32_t(uint32_t(b.u(4)));
  // A matrix cut short is dropped whole. The sample entries use it for the picture size, so it
  // counts only when the track header comes before them.
  if (!b.isShort()) std::memcpy(t->matrix, m, sizeof m);
}

void Mp4Reader::parseElst(Box& b) {
  Mp4Track* t = currentTrack("edit list outside a track");
  // The first accepted list of a track wins. One that was rejected leaves hasEdits unset, so
  // another may still be taken.
  if (!t || t->hasEdits) return;
  const uint8_t version = uint8_t(b.u(1));
  b.skip(3);
  if (version > 1) return;
  // Duration and media time take 8 bytes each in version 1 and 4 in version 0, and the rate takes
  // 4 in both. The count is cut to the entries the box really holds.
  const size_t entryBytes = version == 1 ? 20 : 12;
  const uint64_t count = std::min<uint64_t>(b.u(4), b.left() / entryBytes);
  if (b.isShort()) return;
  std::vector<Mp4Track::Edit> edits;
  bool shows = false;
  for (uint64_t i = 0; i < count && edits.size() < kMaxEdits; i++) {
    Mp4Track::Edit e;
    e.duration = version == 1 ? int64_t(b.u(8)) : int64_t(uint32_t(b.u(4)));
    // The 32-bit form is sign-extended, so 0xFFFFFFFF becomes -1, the mark of an empty edit.
    e.mediaTime = version == 1 ? int64_t(b.u(8)) : int64_t(int32_t(uint32_t(b.u(4))));
    e.rate = int32_t(uint32_t(b.u(4)));
    if (b.isShort()) break;
    // A negative start (other than the empty edit's mark) or a duration past
    // any file's names nothing to play: the list is left aside.
    if (e.mediaTime < -1 || e.duration < 0) return;
    shows = shows || e.mediaTime >= 0;
    edits.push_back(e);
  }
  // A list of nothing but empty edits shows nothing of the media: it is
  // left aside rather than silencing the track.
  if (!shows) return;
  t->hasEdits = true;
  t->edits = std::move(edits);
}

void Mp4Reader::parseMdhd(Box& b) {
  Mp4Track* t = currentTrack("media header outside a track");
  if (!t) return;
  if (t->hasMdhd) return void(fail("second media header in a track"));
  t->hasMdhd = true;
  const uint8_t version = uint8_t(b.u(1));
  uint32_t timescale;
  int64_t duration;
  if (version == 1) {
    b.skip(19);
    timescale = uint32_t(b.u(4));
    duration = int64_t(b.u(8));
  } else {
    b.skip(11);
    timescale = uint32_t(b.u(4));
    duration = int64_t(b.u(4));
  }
  // A 64-bit duration with its top bit set turns negative here.
  if (duration < 0) return void(fail("negative track duration"));
  const uint16_t language = uint16_t(b.u(2));
  // completeness gains one for each of the media header, sample descriptions, stts, stsc, chunk
  // offsets and sample sizes that is read successfully. Repeating one of them fails the parse, so
  // none counts twice. A header with a zero timescale or duration adds nothing and changes
  // nothing.
  if (timescale && duration && !b.isShort()) {
    t->timescale = timescale;
    t->duration = duration;
    t->language = language;
    t->completeness++;
  }
}

void Mp4Reader::parseStsd(Box& b, int64_t position) {
  Mp4Track* t = currentTrack("sample descriptions outside a track");
  if (!t) return;
  if (b.u(1) != 0) return;
  b.skip(3);
  if (t->hasStsd) return void(fail("second sample description box in a track"));
  t->hasStsd = true;
  const uint32_t count = uint32_t(b.u(4));
  if (count == 0 || count > kMaxDescriptions) return void(fail("sample description count out of range"));
  // Each entry has at least its 8-byte header.
  if (count > b.left() / 8) return void(fail("more sample descriptions than their box holds"));
  t->descriptions.reserve(count);
  for (uint32_t i = 0; i < count && !failed_; i++) {
    if (aborted(abort_)) return;
    const size_t entryAt = b.at();
    // The size includes its own 4 bytes, which are now read, hence the - 4 below. An entry at
    // offset 8 with size 100 leaves 96 bytes starting at offset 12, and the next entry is at 108.
    const uint32_t entrySize = uint32_t(b.u(4));
    if (b.isShort()) return void(fail("sample description cut short"));
    if (entrySize < 8 || entrySize - 4 > b.left()) return void(fail("sample description larger than its box"));
    t->descriptions.emplace_back();
    currentDescription_ = int32_t(t->descriptions.size()) - 1;
    // The entry gets a box of its own, so a damaged entry cannot read into the next one. Skipping
    // by the declared size keeps the walk in step whatever the entry's parser consumed.
    Box entry(b.here(), entrySize - 4, position + int64_t(entryAt) + 4);
    parseSampleEntry(entry, *t, t->descriptions.back(), entrySize, position + int64_t(entryAt));
    b.skip(entrySize - 4);
  }
  if (!failed_) t->completeness++;
}

void Mp4Reader::parseSampleEntry(Box& b, Mp4Track& t, Mp4SampleDescription& d, uint32_t entrySize,
                                 int64_t /*entryPosition*/) {
  d.format = uint32_t(b.u(4));
  // Six reserved bytes come before a 16-bit reference index. Four are skipped here and the last
  // two are read with the index, which leaves its value unchanged when they are zero.
  b.skip(4);
  d.dataReference = uint32_t(b.u(4));
  const int32_t trackIndex = int32_t(tracks_.size()) - 1;
  // Child boxes after the fixed fields: the codec configuration is found by
  // its type wherever it lies, as some writers pad before it.
  const auto findChild = [&](uint32_t childType, size_t from) -> std::pair<size_t, size_t> {
    const uint8_t* p = b.here();
    const size_t n = b.left();
    (void)from;
    // Searches byte by byte for the type, with the size in the 4 bytes before it, hence the start
    // at 4. The result is the payload's offset from the current position and its length, cut to
    // the entry. A found offset is at least 8, so 0 can mean not found.
    for (size_t i = 4; i + 4 <= n; i++) {
      if ((uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | p[i + 3]) != childType)
        continue;
      const uint32_t boxSize = uint32_t(p[i - 4]) << 24 | uint32_t(p[i - 3]) << 16 | uint32_t(p[i - 2]) << 8 | p[i - 1];
      if (boxSize < 8) continue;
      return {i + 4, std::min<size_t>(boxSize - 8, n - i - 4)};
    }
    return {0, 0};
  };
  switch (d.format) {
    case mp4Code("avc1"):
    case mp4Code("H264"):
    case mp4Code("h264"):
    case mp4Code("VP60"):
    case mp4Code("VP61"):
    case mp4Code("VP62"):
    case mp4Code("VP6A"):
    case mp4Code("VP6F"): {
      videoTrack_ = trackIndex;
      t.isVideo = true;
      b.skip(16);
      const int32_t w = int32_t(b.u(2)), h = int32_t(b.u(2));
      // Matrix values are 16.16 fixed point, and 0x8000 rounds to the nearest pixel. A width of
      // 640 with a first value of 0x18000, which is 1.5, and no contribution from the height gives
      // 960.
      const int64_t dw = (int64_t(t.matrix[0]) * w + int64_t(t.matrix[3]) * h + 0x8000) / 65536;
      const int64_t dh = (int64_t(t.matrix[1]) * w + int64_t(t.matrix[4]) * h + 0x8000) / 65536;
      d.width = t.displayWidth = int32_t(dw);
      d.height = t.displayHeight = int32_t(dh);
      b.skip(8);
      // Checks the fixed fields of a picture entry: four zero bytes, one frame per sample, then
      // the compressor name and depth, and a closing 0xFFFF. If they do not match, the track is
      // not enabled here.
      if (b.u(4) == 0 && b.u(2) == 1) {
        b.skip(32 + 2);
        if (b.u(2) == 0xFFFF) {
          if (d.format == mp4Code("avc1")) {
            if (entrySize > 7) {
              const auto [at, n] = findChild(mp4Code("avcC"), 0);
              if (at) parseAvcC(b.here() + at, n, b.filePosition() + int64_t(at), t, d);
            }
          } else {
            t.enabled = true;
            videoPresent_ = true;
          }
        }
      }
      break;
    }
    case mp4Code(".mp3"):
    case mp4Code("mp4a"): {
      t.isAudio = true;
      const uint16_t version = uint16_t(b.u(2));
      b.skip(6);
      d.channels = uint16_t(b.u(2));
      d.sampleSize = uint16_t(b.u(2));
      b.skip(4);
      // The rate is 16.16 fixed point: 0xAC440000 gives 44100.
      d.sampleRate = float(double(uint32_t(b.u(4))) / 65536.0);
      if (d.format == mp4Code(".mp3")) {
        // The first usable audio entry decides audioTrack_ and audioCodec_ for the whole movie;
        // later ones leave both alone.
        if (audioCodec_ == 0) {
          audioTrack_ = trackIndex;
          audioCodec_ = 8;
        }
        t.enabled = true;
      }
      if (version == 1) b.skip(16);
      if (d.format == mp4Code("mp4a")) {
        // For AAC the channels and rate in the decoder configuration replace those read above,
        // when parseEsds accepts it.
        const auto [at, n] = findChild(mp4Code("esds"), 0);
        if (at) parseEsds(b.here() + at, n, b.filePosition() + int64_t(at), t, d);
      }
      break;
    }
    case mp4Code("amf0"):
    case mp4Code("amf3"):
      // Only the first data track is enabled; further ones stay as they are.
      if (!dataTrackPresent_) {
        dataTrackPresent_ = true;
        dataTrack_ = trackIndex;
        t.enabled = true;
      }
      break;
    case mp4Code("gif "):
    case mp4Code("png "):
    case mp4Code("jpeg"):
      t.enabled = true;
      imageTrackPresent_ = true;
      break;
    case mp4Code("text"):
    case mp4Code("tx3g"):
      t.enabled = true;
      t.timedText = true;
      textTrackPresent_ = true;
      if (d.format == mp4Code("tx3g")) {
        d.displayFlags = uint32_t(b.u(4));
        d.horizontalJustification = int8_t(b.u(1));
        d.verticalJustification = int8_t(b.u(1));
        d.backgroundColor = uint32_t(b.u(4));
        d.boxTop = int16_t(b.u(2));
        d.boxLeft = int16_t(b.u(2));
        d.boxBottom = int16_t(b.u(2));
        d.boxRight = int16_t(b.u(2));
        d.defaultStyle.startChar = uint16_t(b.u(2));
        d.defaultStyle.endChar = uint16_t(b.u(2));
        d.defaultStyle.fontId = uint16_t(b.u(2));
        d.defaultStyle.faceStyleFlags = uint8_t(b.u(1));
        d.defaultStyle.fontSize = uint8_t(b.u(1));
        d.defaultStyle.textColor = uint32_t(b.u(4));
        // A font table may follow the default style: an 8-byte box header and a 16-bit count, 10
        // bytes together. A name cut short ends the table but keeps the fonts read before it.
        if (b.left() >= 10) {
          b.skip(8);
          const uint16_t n = uint16_t(b.u(2));
          for (uint16_t i = 0; i < n && !b.isShort(); i++) {
            const uint16_t id = uint16_t(b.u(2));
            const size_t len = size_t(b.u(1));
            std::string name = b.text(len);
            if (b.isShort()) break;
            d.fontTable.emplace_back(id, std::move(name));
          }
        }
      }
      break;
    default:
      break;
  }
}

// Follows the descriptor chain down to the decoder configuration: tag 3 for the stream, 4 for the
// decoder, 5 for its specific data. If a link is missing it returns without enabling the track and
// without failing the parse.
void Mp4Reader::parseEsds(const uint8_t* data, size_t size, int64_t position, Mp4Track& t, Mp4SampleDescription& d) {
  Box b(data, size, position);
  if (b.u(1) != 0) return;
  b.skip(3);
  // Sizes are stored 7 bits to a byte, with the top bit set while more follow, in at most four
  // bytes. The bytes 80 80 80 22 give 34.
  const auto descriptorSize = [&b]() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
      const uint8_t c = uint8_t(b.u(1));
      v = v << 7 | (c & 0x7F);
      if (!(c & 0x80)) break;
    }
    return v;
  };
  if (b.u(1) == 3) {
    descriptorSize();
    b.skip(3);
  } else {
    b.skip(2);
  }
  if (b.u(1) != 4) return;
  descriptorSize();
  // The decoder descriptor has 13 fixed bytes before its nested descriptor.
  b.skip(13);
  if (b.u(1) != 5) return;
  const uint32_t n = descriptorSize();
  if (b.isShort() || n > 0xFFFFF) return;
  d.configPosition = b.filePosition();
  d.configSize = std::min<int64_t>(n, int64_t(b.left()));
  const uint8_t b0 = uint8_t(b.u(1)), b1 = uint8_t(b.u(1));
  if (b.isShort()) return;
  // The first 5 bits are the object type, the next 4 the rate index and then 4 the channels. The
  // bytes 12 10 give type 2, index 4 for 44100 Hz, and 2 channels.
  const uint8_t aot = b0 >> 3;
  t.aacObjectType = aot;
  if (aot == 1 || aot == 2 || aot == 5) {
    static const uint32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    const uint32_t index = uint32_t(b0 & 7) << 1 | b1 >> 7;
    uint8_t last = b1;
    uint32_t rate = 0;
    if (index == 15) {
      // 24 bits of frequency follow the index, then the channel bits.
      const uint8_t b2 = uint8_t(b.u(1)), b3 = uint8_t(b.u(1)), b4 = uint8_t(b.u(1));
      // The 24 bits are the low 7 of b1, all 16 of b2 and b3, and the top bit of b4. The channel
      // bits then sit in b4 where b1 normally has them.
      rate = (uint32_t(b1 & 0x7F) << 17 | uint32_t(b2) << 9 | uint32_t(b3) << 1 | b4 >> 7) & 0xFFFFFF;
      last = b4;
      d.channels = uint16_t((last >> 3) & 15);
    } else {
      rate = index < 12 ? kRates[index] : 0;
      d.channels = uint16_t((last >> 3) & 15);
    }
    d.sampleRate = float(rate);
    if (audioCodec_ == 0) {
      audioTrack_ = int32_t(tracks_.size()) - 1;
      audioCodec_ = 10;
    }
    t.enabled = true;
  }
}

void Mp4Reader::parseAvcC(const uint8_t* data, size_t size, int64_t position, Mp4Track& t, Mp4SampleDescription& d) {
  // The whole payload is recorded as the configuration, and stepTrack hands out this range as a
  // record before the samples that use it.
  d.configPosition = position;
  d.configSize = int64_t(size);
  // Fewer than 4 bytes do not reach the level at index 3. The track is then not enabled here, but
  // the parse goes on.
  if (size < 4) return;
  if (data[0] != 1) return void(fail("AVC configuration of an unknown version"));
  t.avcProfile = data[1];
  t.avcLevel = data[3];
  if (!avcPresent_) avcPresent_ = true;
  t.enabled = true;
  videoPresent_ = true;
}

void Mp4Reader::parseTable(Box& b, uint32_t type) {
  Mp4Track* t = currentTrack("sample table outside a track");
  if (!t) return;
  if (b.u(1) != 0) return;
  b.skip(3);
  bool* seen = nullptr;
  size_t entryBytes = 8;
  switch (type) {
    case mp4Code("stts"): seen = &t->hasStts; break;
    case mp4Code("ctts"): seen = &t->hasCtts; break;
    case mp4Code("stsc"): seen = &t->hasStsc; entryBytes = 12; break;
    case mp4Code("stco"): seen = &t->hasStco; entryBytes = 4; break;
    // Both offset tables share one flag, so a track with "stco" and "co64" fails as having a table
    // twice.
    case mp4Code("co64"): seen = &t->hasStco; break;
    default: seen = &t->hasStss; entryBytes = 4; break;
  }
  if (*seen) return void(fail("sample table twice in a track"));
  *seen = true;
  // A count of zero is accepted only for the sync table, which is then treated later as if there
  // were none.
  const uint32_t count = uint32_t(b.u(4));
  if (b.isShort()) return void(fail("sample table cut short"));
  if (count > kMaxTableCount || (count == 0 && type != mp4Code("stss")))
    return void(fail("sample table count out of range"));
  // A count the box cannot hold would fill the table with zeros (every
  // chunk at offset 0) and take memory no bytes stand for.
  if (count > b.left() / entryBytes) return void(fail("sample table count larger than its box"));
  switch (type) {
    case mp4Code("stts"):
      t->stts.resize(count);
      for (auto& e : t->stts) {
        e.first = uint32_t(b.u(4));
        const int32_t delta = int32_t(uint32_t(b.u(4)));
        // A negative delta becomes 0, so decode times within a track never run backwards.
        e.second = uint32_t(std::max(delta, 0));
      }
      t->completeness++;
      break;
    case mp4Code("ctts"):
      t->ctts.resize(count);
      for (auto& e : t->ctts) {
        e.first = uint32_t(b.u(4));
        e.second = int32_t(uint32_t(b.u(4)));
      }
      break;
    case mp4Code("stsc"): {
      t->stsc.resize(count);
      uint64_t sum = 0;
      for (Mp4StscEntry& e : t->stsc) {
        // Chunk numbers in the file start at 1 and are kept from 0, so they compare directly with
        // indexes into chunkOffsets.
        e.firstChunk = uint32_t(b.u(4)) - 1;
        e.samplesPerChunk = uint32_t(b.u(4));
        e.descriptionIndex = uint32_t(b.u(4));
        sum += e.samplesPerChunk;
      }
      if (sum > 0xFFFFFF) return void(fail("too many samples per chunk"));
      // A closing entry gives each real run a successor to end at. Loops over runs therefore go
      // while i + 1 is below the size, and cut the end to the number of chunks.
      t->stsc.push_back({UINT32_MAX, 0, 0});
      t->completeness++;
      break;
    }
    case mp4Code("stco"):
    case mp4Code("co64"):
      t->chunkOffsets.resize(count);
      for (int64_t& o : t->chunkOffsets) {
        o = int64_t(b.u(int(entryBytes)));
        if (o < 0) return void(fail("negative chunk offset"));
      }
      t->completeness++;
      break;
    default:
      t->stss.resize(count);
      // Sample numbers stay 1-based as in the file. Times and offsets are zero until countSamples
      // fills them in.
      for (Mp4SyncPoint& p : t->stss) p = {uint32_t(b.u(4)), 0, 0};
      break;
  }
}

void Mp4Reader::parseStsz(Box& b, int64_t payloadSize) {
  Mp4Track* t = currentTrack("sample sizes outside a track");
  if (!t) return;
  if (b.u(1) != 0) return;
  b.skip(3);
  if (t->hasStsz) return void(fail("sample table twice in a track"));
  t->hasStsz = true;
  // The fixed part is 4 bytes of version and flags, 4 of common size and 4 of count.
  if (payloadSize < 12) return void(fail("sample size box cut short"));
  const uint32_t size = uint32_t(b.u(4));
  uint32_t count = uint32_t(b.u(4));
  // Without a common size each sample has a 4-byte entry, so a payload of 412 bytes holds at most
  // (412 - 12) / 4 = 100 of them.
  if (size == 0) count = uint32_t(std::min<uint64_t>(count, uint64_t(payloadSize - 12) / 4));
  if (count > kMaxStszCount || (count == 0 && size == 0) || size >= (1u << 24))
    return void(fail("sample size box out of range"));
  // A nonzero common size means there is no table, and the count comes straight from the box.
  // Otherwise the table's length bounds the samples.
  t->constantSize = size;
  if (size == 0) {
    count = uint32_t(std::min<size_t>(count, b.left() / 4));
    t->stsz.resize(count);
    for (uint32_t& s : t->stsz) s = uint32_t(b.u(4));
  } else {
    t->sampleCount = count;
  }
  t->completeness++;
}

void Mp4Reader::parsePdin(Box& b, int64_t payloadSize) {
  if (pdinSeen_) return;
  pdinSeen_ = true;
  if (payloadSize < 4) return void(fail("progressive download box cut short"));
  if (b.u(1) != 0) return;
  b.skip(3);
  // The payload must be whole 8-byte pairs after its first 4 bytes; other lengths are ignored
  // without failing the parse.
  if ((payloadSize - 4) % 8) return;
  const int64_t count = (payloadSize - 4) / 8;
  if (count == 0 || count > 0x1FFFFF) return void(fail("progressive download count out of range"));
  pdin_.reserve(size_t(count));
  for (int64_t i = 0; i < count && !b.isShort(); i++) {
    const uint32_t rate = uint32_t(b.u(4));
    const uint32_t delay = uint32_t(b.u(4));
    pdin_.emplace_back(rate, delay);
  }
}

void Mp4Reader::parseChpl(Box& b) {
  if (!currentTrack("chapters outside a track")) return;
  if (chplSeen_) return;
  chplSeen_ = true;
  if (b.u(1) != 0) return;
  b.skip(3);
  // The count is one byte, so there are at most 255 chapters. Each has an 8-byte time, a one-byte
  // title length and the title.
  const uint32_t count = uint32_t(b.u(1));
  for (uint32_t i = 0; i < count; i++) {
    Mp4Chapter c;
    c.time = int64_t(b.u(8));
    if (c.time < 0) return void(fail("negative chapter time"));
    const size_t len = size_t(b.u(1));
    c.title = b.text(len);
    if (b.isShort()) return void(fail("chapter title cut short"));
    chapters_.push_back(std::move(c));
  }
}

// Items hold data boxes, and each level gets its own Box cut to what its parent still holds. The
// outer box is moved past the item before the item is looked into, so leaving an item early cannot
// upset the walk.
void Mp4Reader::parseIlst(Box& b) {
  while (tags_.size() < kMaxTags && b.left() >= 8) {
    const uint32_t itemSize = uint32_t(b.u(4));
    const uint32_t key = uint32_t(b.u(4));
    if (itemSize < 8) break;
    const size_t itemBytes = std::min<size_t>(itemSize - 8, b.left());
    Box item(b.here(), itemBytes, b.filePosition());
    b.skip(itemBytes);
    // An item needs 16 bytes to hold its own header and that of one data box.
    if (itemSize <= 15) continue;
    while (tags_.size() < kMaxTags && item.left() >= 8) {
      const uint32_t dataSize = uint32_t(item.u(4));
      const uint32_t dataType = uint32_t(item.u(4));
      if (dataSize < 8) break;
      const size_t n = std::min<size_t>(dataSize - 8, item.left());
      Box data(item.here(), n, item.filePosition());
      item.skip(n);
      if (dataType != mp4Code("data") || n < 8) continue;
      Mp4Tag tag;
      tag.key = key;
      tag.typeCode = uint32_t(data.u(4)) & 0xFFFFFF;
      // These two keys are read as text whatever type they state.
      if (key == mp4Code("purl") || key == mp4Code("egid")) tag.typeCode = 1;
      data.skip(4);
      const size_t rest = data.left();
      if (tag.typeCode == 1) {
        tag.text = data.text(std::min<size_t>(rest, 0xFFFF));
      } else if (tag.typeCode == 0 && (key == mp4Code("trkn") || key == mp4Code("disk"))) {
        // At least 6 bytes are needed: two unused, then a number and a total. The bytes 00 00 00
        // 03 00 0C give 3 and 12.
        if (rest + 8 < 14) continue;
        data.skip(2);
        tag.values.push_back(uint32_t(data.u(2)));
        tag.values.push_back(uint32_t(data.u(2)));
      } else if (tag.typeCode == 21 || tag.typeCode == 0) {
        while (data.left() && tag.values.size() < 64) {
          // Numbers are taken 4 bytes at a time and the last may be shorter: 5 bytes give one
          // 4-byte and one 1-byte value.
          const int n4 = int(std::min<size_t>(4, data.left()));
          tag.values.push_back(uint32_t(data.u(n4)));
        }
      } else if (tag.typeCode == 13 || tag.typeCode == 14) {
        const size_t m = std::min<size_t>(rest, 0x400000);
        tag.picture.assign(data.here(), data.here() + m);
      } else {
        continue;
      }
      tags_.push_back(std::move(tag));
    }
  }
}

void Mp4Reader::parseTextTag(Box& b, uint32_t type) {
  if (tags_.size() >= kMaxTags) return;
  // Version and flags take 4 bytes and the language 2; the text takes the rest, up to 65535 bytes.
  if (b.size() < 6) return void(fail("text box cut short"));
  if (b.u(1) != 0) return;
  b.skip(3);
  Mp4Tag tag;
  tag.key = type;
  tag.typeCode = 1;
  tag.language = uint16_t(b.u(2));
  tag.text = b.text(std::min<size_t>(b.left(), 0xFFFF));
  tags_.push_back(std::move(tag));
}

// An unlisted format gives kNone. stepTrack still walks over such samples, to keep offsets and
// times right, but hands none of them on.
Mp4SampleKind Mp4Reader::kindOf(uint32_t format) const {
  switch (format) {
    case mp4Code("VP6A"): return Mp4SampleKind::kVp6Alpha;
    case mp4Code("VP6F"):
    case mp4Code("VP60"):
    case mp4Code("VP61"):
    case mp4Code("VP62"): return Mp4SampleKind::kVp6;
    case mp4Code(".mp3"): return Mp4SampleKind::kMp3;
    case mp4Code("amf0"): return Mp4SampleKind::kAmf0;
    case mp4Code("amf3"): return Mp4SampleKind::kAmf3;
    case mp4Code("gif "):
    case mp4Code("png "):
    case mp4Code("jpeg"): return Mp4SampleKind::kImage;
    case mp4Code("text"):
    case mp4Code("tx3g"): return Mp4SampleKind::kText;
    case mp4Code("mp4a"): return Mp4SampleKind::kAac;
    case mp4Code("avc1"):
    case mp4Code("h264"):
    case mp4Code("H264"): return Mp4SampleKind::kAvc;
    default: return Mp4SampleKind::kNone;
  }
}

// Multiplies each run's chunks by its samples per chunk, then cuts the sum to the samples that
// have sizes. Runs of 3 per chunk from chunk 0 and 2 per chunk from chunk 4, with 10 chunks, give
// 4 * 3 + 6 * 2 = 24.
void Mp4Reader::countSamples() {
  totalSamples_ = 0;
  for (Mp4Track& t : tracks_) {
    if (!t.delivers() || t.chunkOffsets.empty()) continue;
    uint64_t n = 0;
    if (t.stss.empty()) {
      // Runs of chunks sharing one "stsc" entry.
      for (size_t i = 0; i + 1 < t.stsc.size(); i++) {
        if (aborted(abort_)) return;
        const uint64_t first = t.stsc[i].firstChunk;
        const uint64_t next = std::min<uint64_t>(t.stsc[i + 1].firstChunk, t.chunkOffsets.size());
        if (next > first) n += (next - first) * t.stsc[i].samplesPerChunk;
      }
    } else {
      // Walk sample by sample to give each sync entry its time and offset.
      uint64_t time = 0, sample = 0;
      size_t stts = 0, stsc = 0, sync = 0;
      uint32_t sttsUsed = 0;
      // The walk ends with the samples that have sizes: a run of chunks that
      // claims millions of samples each would otherwise be walked for hours.
      const uint64_t sized = t.constantSize ? t.sampleCount : t.stsz.size();
      for (uint64_t chunk = 0; chunk < t.chunkOffsets.size() && sync < t.stss.size() && sample < sized; chunk++) {
        if (aborted(abort_)) return;
        while (stsc + 1 < t.stsc.size() && t.stsc[stsc + 1].firstChunk <= chunk) stsc++;
        int64_t offset = t.chunkOffsets[chunk];
        for (uint32_t i = 0; i < t.stsc[stsc].samplesPerChunk && sample < sized; i++, sample++) {
          // The walk counts samples from 0 and the sync table from 1, hence the + 1 in the
          // comparisons. Entries with smaller numbers than the present sample are passed.
          const uint64_t size = t.constantSize ? t.constantSize : t.stsz[sample];
          while (sync < t.stss.size() && t.stss[sync].sample < sample + 1) sync++;
          if (sync < t.stss.size() && t.stss[sync].sample == sample + 1) {
            t.stss[sync].decodeTime = time;
            t.stss[sync].offset = offset;
          }
          offset = addOffset(offset, int64_t(size));
          if (stts < t.stts.size()) {
            time += t.stts[stts].second;
            if (++sttsUsed >= t.stts[stts].first) {
              stts++;
              sttsUsed = 0;
            }
          }
        }
      }
      for (size_t i = 0; i + 1 < t.stsc.size(); i++) {
        const uint64_t first = t.stsc[i].firstChunk;
        const uint64_t next = std::min<uint64_t>(t.stsc[i + 1].firstChunk, t.chunkOffsets.size());
        if (next > first) n += (next - first) * t.stsc[i].samplesPerChunk;
      }
    }
    // From here on sampleCount is what the tables can really deliver, and the edit searches rely
    // on it as their upper bound.
    if (!t.constantSize) n = std::min<uint64_t>(n, t.stsz.size());
    else n = std::min<uint64_t>(n, t.sampleCount);
    t.sampleCount = n;
    totalSamples_ += n;
  }
  if (avcPresent_) totalSamples_ += 2;
  // These extras make room for records that are not samples: nextSample also hands out decoder
  // configurations and, for AVC, an end of sequence.
  if (audioCodec_ == 10) totalSamples_ += 1;
}

void Mp4Reader::applyEdits() {
  // As an FLV made of the file's packets has them: each track's times moved
  // by its edit list, then all moved on by the same amount so that the
  // earliest starts at 0 (a stream message's time cannot be negative).
  for (Mp4Track& t : tracks_) {
    t.segments.clear();
    if (!t.delivers()) continue;
    if (!t.hasEdits) {
      t.segments.push_back({});
      continue;
    }
    // Each edit plays at the time the edits before it add up to, empty ones
    // included; a picture is shown whole, so an edit starts with the first
    // picture composed at or after its media start, decoded from the sync
    // sample before it. Sound starts inside its packet at the edit's very
    // time; the first edit keeps the second of sound before it for the
    // decoder to settle (as ffmpeg's copy keeps it), a later one starts at
    // its packet, since what comes before it would play over the edit before.
    double at = 0;  // track units
    // Edit durations are in movie units, media times in track units. With timescales of 1000 and
    // 90000 the factor is 90, so an edit of 2000 lasts 180000 track units.
    const double scale = movieTimescale_ ? double(t.timescale) / movieTimescale_ : 0.0;
    for (const Mp4Track::Edit& e : t.edits) {
      if (aborted(abort_)) break;
      const double start = at;
      // Moved on before the empty-edit test, so an empty edit still delays the ones after it.
      at += double(e.duration) * scale;
      if (e.mediaTime < 0) continue;
      // A move of more than a few weeks names no time a stream message can
      // carry: the edits from there on are left aside.
      if (start / t.timescale > kMaxEditSeconds) break;
      const bool hold = e.rate == 0;
      Mp4Track::Segment seg;
      int64_t shown = e.mediaTime;
      if (t.isAudio) {
        if (hold) continue;  // a sound cannot be held
        // With a timescale of 48000 and an edit starting at 96000, the first edit begins at the
        // sample covering 48000, one second earlier. At or below one second it begins at sample 0.
        seg.startSample = t.segments.empty() ? (e.mediaTime > int64_t(t.timescale)
                                                    ? sampleAt(t, e.mediaTime - int64_t(t.timescale)) : 0)
                                             : sampleAt(t, e.mediaTime);
      } else {
        uint64_t sample = 0;
        if (!firstShown(t, e.mediaTime, shown, sample)) continue;
        seg.startSample = sample;
        if (!t.stss.empty()) {
          // Finds the last sync sample at or before the wanted one. With sync samples 1, 31 and 61
          // and sample 40 counted from 0, the search for 41 stops at 61; one back is 31, which is
          // 30 counted from 0. The table must be in ascending order.
          auto it = std::upper_bound(t.stss.begin(), t.stss.end(), uint32_t(std::min<uint64_t>(sample + 1, UINT32_MAX)),
                                     [](uint32_t n, const Mp4SyncPoint& p) { return n < p.sample; });
          seg.startSample = it == t.stss.begin() ? 0 : uint64_t((it - 1)->sample) - 1;
        }
        // A held edit ends with its one picture, so the samples after it are not played.
        if (hold) seg.lastSample = sample;
      }
      // Moves media time to movie time. A first edit that shows its picture at 3003 gets a shift
      // of -3003 and so starts at 0.
      const double shift = std::llround(std::min(start, 9007199254740992.0)) - double(shown);
      if (std::fabs(shift / t.timescale) > kMaxEditSeconds) break;
      seg.shift = int64_t(shift);
      // Other rates play as 1: the sound cannot change speed in a stream of
      // messages and the pictures keep in step with it.
      const double end = double(e.mediaTime) + std::ceil(double(e.duration) * scale);
      // A duration of 0 (a fragmented file's, whose length is not known
      // yet) plays the rest of the media.
      if (!hold && e.duration > 0) seg.endTime = end >= 1.8e19 ? UINT64_MAX : uint64_t(end);
      t.segments.push_back(seg);
    }
    // Edits that show none of the media are left aside, as a list of
    // nothing but empty edits is.
    if (t.segments.empty()) t.segments.push_back({});
  }
  int64_t earliest = 0;
  bool any = false;
  for (Mp4Track& t : tracks_) {
    if (!t.delivers()) continue;
    t.editShift = t.segments.empty() ? 0 : t.segments[0].shift;
    // Places the cursor on the first sample to be sent, whose time is needed for the earliest
    // start below.
    startSegment(t, 0);
    if (t.cursor.done) continue;
    const int64_t first = toMs((double(t.cursor.decodeTime) + double(t.editShift)) / t.timescale);
    earliest = any ? std::min(earliest, first) : first;
    any = true;
  }
  // If the earliest track would start at -33 ms, all tracks move on by 33. This must be set before
  // the seek points are collected, because their times include it.
  movieShiftMs_ = earliest < 0 ? -earliest : 0;
  for (size_t i = 0; i < tracks_.size(); i++)
    if (tracks_[i].delivers() && tracks_[i].isVideo && !tracks_[i].stss.empty()) collectSeekPoints(i);
}

// Runs the track's real cursor through stepTrack to the end, so the points carry the same times
// and offsets as the records sent later, then puts the cursor back. The file limit is not checked
// here, so a sample outside the file does not fail the movie at this stage.
void Mp4Reader::collectSeekPoints(size_t index) {
  Mp4Track& t = tracks_[index];
  const Mp4Track::Cursor start = t.cursor;
  t.seekPoints.clear();
  Mp4SampleRecord r;
  for (uint64_t steps = 0; !t.cursor.done; steps++) {
    if ((steps & 0xFFFF) == 0 && aborted(abort_)) break;
    const Step step = stepTrack(index, r, false);
    if (step == Step::kFailed) break;
    // Configuration records carry a sync value too but show no picture, so they are no place to
    // seek to.
    const bool picture = r.kind != Mp4SampleKind::kAvcConfig && r.kind != Mp4SampleKind::kAacConfig;
    if (step == Step::kRecord && r.sync != 0 && picture) t.seekPoints.emplace_back(r.decodeTime, r.offset);
  }
  t.cursor = start;
}

// Finds the earliest picture composed at or after mediaTime, which need not be the first in decode
// order. With samples decoded at 0, 1000, 2000 and 3000, composition offsets 1000, 3000, 0 and 0,
// and a media time of 1500, sample 1 at 4000 is found first, then sample 2 at 2000 replaces it.
// Sample 3 cannot beat that, and the walk ends.
bool Mp4Reader::firstShown(const Mp4Track& t, int64_t mediaTime, int64_t& composedOut, uint64_t& sample) const {
  int32_t lowest = 0, highest = 0;  // the composition offsets' range
  for (const auto& c : t.ctts) lowest = std::min(lowest, c.second), highest = std::max(highest, c.second);
  // No sample decoded before mediaTime - highest can be composed at or
  // after mediaTime: the walk starts there.
  const int64_t from = mediaTime - highest;
  uint64_t i = from > 0 ? sampleAt(t, from) : 0;
  uint64_t time = 0;
  size_t stts = 0, ctts = 0;
  uint32_t sttsUsed = 0, cttsUsed = 0;
  // Brings the time run up to sample i, so the walk starts with the right decode time. The next
  // loop does the same for the composition offsets.
  for (uint64_t left = i; stts < t.stts.size(); stts++) {
    if (left < t.stts[stts].first) {
      sttsUsed = uint32_t(left);
      time += left * t.stts[stts].second;
      break;
    }
    left -= t.stts[stts].first;
    time += uint64_t(t.stts[stts].first) * t.stts[stts].second;
  }
  for (uint64_t left = i; ctts < t.ctts.size(); ctts++) {
    if (left < t.ctts[ctts].first) {
      cttsUsed = uint32_t(left);
      break;
    }
    left -= t.ctts[ctts].first;
  }
  int64_t first = -1;
  for (; i < t.sampleCount && stts < t.stts.size(); i++) {
    if ((i & 0xFFFF) == 0 && aborted(abort_)) break;
    // Held at half the range, which leaves room to add a composition offset without overflow.
    const int64_t decoded = int64_t(std::min<uint64_t>(time, INT64_MAX / 2));
    // No later sample can be composed before the best one found.
    if (first >= 0 && decoded + lowest > first) break;
    int64_t composed = decoded;
    if (t.hasCtts) {
      if (ctts >= t.ctts.size()) break;
      composed += t.ctts[ctts].second;
      if (++cttsUsed >= t.ctts[ctts].first) ctts++, cttsUsed = 0;
    }
    if (composed >= mediaTime && (first < 0 || composed < first)) {
      first = composed;
      sample = i;
    }
    time += t.stts[stts].second;
    if (++sttsUsed >= t.stts[stts].first) stts++, sttsUsed = 0;
  }
  if (first < 0) return false;
  composedOut = first;
  return true;
}

// The sample being decoded at a time, which must not be negative. With runs of 100 samples of 1000
// and 50 of 2000, the time 104000 lies 4000 into the second run and gives sample 100 + 2 = 102. A
// time past the end gives the last sample; runs with a delta of 0 cover no time and are only
// counted.
uint64_t Mp4Reader::sampleAt(const Mp4Track& t, int64_t time) const {
  const uint64_t last = t.sampleCount ? t.sampleCount - 1 : 0;
  uint64_t n = 0, at = 0;
  for (const auto& [count, delta] : t.stts) {
    const uint64_t span = uint64_t(count) * delta;
    if (delta != 0 && at + span > uint64_t(time)) return std::min(last, n + (uint64_t(time) - at) / delta);
    n += count;
    at += span;
  }
  return last;
}

// Rebuilds the cursor as if the track had been stepped to sample n. Three values survive: the
// description in use, so its configuration is not sent again without need; the segment; and the
// last time sent, so times do not step back. The caller sets the shift afterwards.
void Mp4Reader::seekCursor(Mp4Track& t, uint64_t n) {
  Mp4Track::Cursor& c = t.cursor;
  const int32_t inUse = c.descriptionInUse;
  const size_t segment = c.segment;
  const int64_t lastMs = c.lastDecodeMs;
  c = {};
  c.descriptionInUse = inUse;
  c.segment = segment;
  c.lastDecodeMs = lastMs;
  // The chunk that holds the sample, by the runs of "stsc".
  uint64_t before = 0;
  bool found = false;
  for (size_t i = 0; i + 1 < t.stsc.size(); i++) {
    const uint64_t first = t.stsc[i].firstChunk;
    const uint64_t next = std::min<uint64_t>(t.stsc[i + 1].firstChunk, t.chunkOffsets.size());
    const uint64_t per = t.stsc[i].samplesPerChunk;
    if (next <= first || per == 0) continue;
    // With 3 samples in each of chunks 0 to 3 and 2 in each from chunk 4, sample 14 lies in the
    // second run: 14 - 12 = 2, so it is the first sample of chunk 5.
    if (before + (next - first) * per > n) {
      c.chunk = uint32_t(first + (n - before) / per);
      c.sampleInChunk = uint32_t((n - before) % per);
      c.stsc = i;
      found = true;
      break;
    }
    before += (next - first) * per;
  }
  if (!found) {
    // The sample lies beyond what the chunks hold, so the track has nothing to play from here.
    c.done = true;
    return;
  }
  c.sample = n;
  // At the start of a chunk stepTrack sets these fields itself. Inside one, the offset is the
  // chunk's start plus the sizes of the samples before n.
  if (c.sampleInChunk > 0) {
    // Inside a chunk: what its start would have set.
    c.offset = t.chunkOffsets[c.chunk];
    for (uint64_t k = n - c.sampleInChunk; k < n; k++)
      c.offset = addOffset(c.offset, t.constantSize ? t.constantSize : k < t.stsz.size() ? t.stsz[k] : 0);
    c.samplesPerChunk = t.stsc[c.stsc].samplesPerChunk;
    const uint32_t d = t.stsc[c.stsc].descriptionIndex;
    c.description = d >= 1 && d <= t.descriptions.size() ? int32_t(d - 1) : -1;
    c.kind = c.description >= 0 ? kindOf(t.descriptions[size_t(c.description)].format) : Mp4SampleKind::kNone;
  }
  uint64_t left = n;
  // Whole runs before the sample add count times delta to the time; the run that holds it adds
  // only its part.
  for (; c.stts < t.stts.size(); c.stts++) {
    if (left < t.stts[c.stts].first) {
      c.sttsUsed = uint32_t(left);
      c.decodeTime += left * t.stts[c.stts].second;
      left = 0;
      break;
    }
    left -= t.stts[c.stts].first;
    c.decodeTime += uint64_t(t.stts[c.stts].first) * t.stts[c.stts].second;
  }
  left = n;
  for (; c.ctts < t.ctts.size(); c.ctts++) {
    if (left < t.ctts[c.ctts].first) {
      c.cttsUsed = uint32_t(left);
      break;
    }
    left -= t.ctts[c.ctts].first;
  }
  // The first sync entry not before the sample; n + 1 is the sample's number in the 1-based table.
  c.sync = size_t(std::lower_bound(t.stss.begin(), t.stss.end(), n + 1,
                                   [](const Mp4SyncPoint& p, uint64_t v) { return p.sample < v; }) -
                  t.stss.begin());
}

// Running past the last edit is what finishes a track: the cursor is marked done and nextSample no
// longer picks it.
void Mp4Reader::startSegment(Mp4Track& t, size_t index) {
  t.cursor.segment = index;
  if (index >= t.segments.size()) {
    t.cursor.done = true;
    return;
  }
  const Mp4Track::Segment& seg = t.segments[index];
  // The beginning of the media needs no search: apart from the last time sent, the cursor starts
  // afresh.
  if (index == 0 && seg.startSample == 0) {
    const int64_t lastMs = t.cursor.lastDecodeMs;
    t.cursor = {};
    t.cursor.lastDecodeMs = lastMs;
  } else {
    seekCursor(t, seg.startSample);
  }
  t.cursor.shift = seg.shift;
}

// Uses the shift of the track's first edit, whereas stepTrack uses that of the edit being played.
int64_t Mp4Reader::streamMs(const Mp4Track& t, uint64_t units) const {
  return toMs((double(units) + double(t.editShift)) / double(t.timescale)) + movieShiftMs_;
}

// Advances one track by one step. kRecord means r is filled, kAgain that the cursor moved without
// a record and the choice of track should be made anew, and kFailed that the parse has failed.
// When a table runs out, the step goes on to the next edit, not straight to the end.
Mp4Reader::Step Mp4Reader::stepTrack(size_t index, Mp4SampleRecord& r, bool checkLimit) {
  const int64_t sizeCap = limit_ > 0 ? limit_ : (16 << 20);
  Mp4Track& t = tracks_[index];
  Mp4Track::Cursor& c = t.cursor;
  // Past its edit's media (or a track run out inside it): the next edit.
  const auto nextSegment = [&] {
    startSegment(t, c.segment + 1);
    return Step::kAgain;
  };
  const auto at = [&](double units) {
    const int64_t ms = toMs((units + double(c.shift)) / double(t.timescale)) + movieShiftMs_;
    // Never earlier than the last time sent: an edit that begins decoding at a sync sample before
    // its start would otherwise send times behind those of the edit before.
    return std::max(ms, c.lastDecodeMs);
  };
  if (c.segment < t.segments.size()) {
    const Mp4Track::Segment& seg = t.segments[c.segment];
    // The end is compared with the decode time and is itself excluded, while lastSample is still
    // played.
    if (c.sample > seg.lastSample || c.decodeTime >= seg.endTime) {
      return nextSegment();
    }
  }
  // 2. The start of a chunk.
  if (c.sampleInChunk == 0) {
    if (c.chunk >= t.chunkOffsets.size()) {
      return nextSegment();
    }
    while (c.stsc + 1 < t.stsc.size() && t.stsc[c.stsc + 1].firstChunk <= c.chunk) c.stsc++;
    if (t.stsc[c.stsc].firstChunk > c.chunk) {
      return nextSegment();  // chunks before the first "stsc" entry hold nothing
    }
    c.offset = t.chunkOffsets[c.chunk];
    c.samplesPerChunk = t.stsc[c.stsc].samplesPerChunk;
    // Description numbers start at 1. Zero or a number past the list gives -1 and the kind kNone,
    // so the chunk's samples are passed over.
    const uint32_t d = t.stsc[c.stsc].descriptionIndex;
    c.description = d >= 1 && d <= t.descriptions.size() ? int32_t(d - 1) : -1;
    c.kind = c.description >= 0 ? kindOf(t.descriptions[size_t(c.description)].format) : Mp4SampleKind::kNone;
    if (c.samplesPerChunk == 0) {
      c.chunk++;
      return Step::kAgain;
    }
  }
  // 3. A new AVC or AAC description sends its configuration first.
  if (c.description != c.descriptionInUse) {
    // Noted before the record is returned, so the next call goes on to the sample itself. The
    // sample position does not move here.
    c.descriptionInUse = c.description;
    if (c.kind == Mp4SampleKind::kAvc || c.kind == Mp4SampleKind::kAac) {
      const Mp4SampleDescription& d = t.descriptions[size_t(c.description)];
      r = {};
      r.kind = c.kind == Mp4SampleKind::kAvc ? Mp4SampleKind::kAvcConfig : Mp4SampleKind::kAacConfig;
      r.sync = c.kind == Mp4SampleKind::kAvc ? 1 : 2;
      r.offset = d.configPosition;
      r.size = d.configSize;
      r.track = uint8_t(index);
      c.lastDecodeMs = at(double(c.decodeTime));
      r.decodeTime = int32_t(c.lastDecodeMs);
      return Step::kRecord;
    }
  }
  // 4. Size and delta.
  int64_t size;
  if (t.constantSize) {
    if (c.sample >= t.sampleCount) {
      return nextSegment();
    }
    size = t.constantSize;
  } else {
    if (c.sample >= t.stsz.size()) {
      return nextSegment();
    }
    size = t.stsz[c.sample];
  }
  size = std::min(size, sizeCap);
  if (c.stts >= t.stts.size()) {
    return nextSegment();
  }
  const uint32_t delta = t.stts[c.stts].second;
  // 5. The record.
  r = {};
  r.kind = c.kind;
  r.track = uint8_t(index);
  r.offset = c.offset;
  r.size = size;
  const int64_t decodeMs = at(double(c.decodeTime));
  r.decodeTime = int32_t(decodeMs);
  if (t.hasCtts) {
    if (c.ctts >= t.ctts.size()) {
      return nextSegment();
    }
    const double composed = double(c.decodeTime) + double(t.ctts[c.ctts].second);
    // Measured from the decode time as sent, so the two add up to the composed time. With a
    // timescale of 90000 and no shifts, a decode time of 3000 is 33 ms, an offset of 1500 composes
    // at 50 ms, and the result is 17.
    r.compositionOffset = int32_t(toMs((composed + double(c.shift)) / double(t.timescale)) + movieShiftMs_ -
                                  decodeMs);
    if (++c.cttsUsed >= t.ctts[c.ctts].first) {
      c.ctts++;
      c.cttsUsed = 0;
    }
  }
  // 6. Sync.
  const bool syncOne = c.kind == Mp4SampleKind::kAvc || c.kind == Mp4SampleKind::kImage;
  // With a sync table only the samples it lists are marked. Without one, just the first sample of
  // an AVC track is.
  if (!t.stss.empty()) {
    while (c.sync < t.stss.size() && t.stss[c.sync].sample < c.sample + 1) c.sync++;
    if (c.sync < t.stss.size() && t.stss[c.sync].sample == c.sample + 1) {
      r.sync = syncOne ? 1 : 2;
      c.sync++;
    }
  } else if (c.kind == Mp4SampleKind::kAvc && c.sample == 0) {
    r.sync = 1;
  }
  // 7. Advance.
  c.offset = addOffset(c.offset, size);
  // The cursor moves on before the checks below, so a sample of an unknown kind is passed instead
  // of being met again.
  c.decodeTime += delta;
  if (++c.sttsUsed >= t.stts[c.stts].first) {
    c.stts++;
    c.sttsUsed = 0;
  }
  c.sample++;
  if (++c.sampleInChunk >= c.samplesPerChunk) {
    c.sampleInChunk = 0;
    c.chunk++;
  }
  if (r.kind == Mp4SampleKind::kNone) return Step::kAgain;
  c.lastDecodeMs = decodeMs;
  // A sample outside the file can never be read: end with a clear error
  // instead of handing on an offset that names nothing.
  if (checkLimit && limit_ > 0 && (r.offset > limit_ || r.size > limit_ - r.offset)) {
    // The offset is compared on its own first, and the size with what remains, so no sum is formed
    // that could overflow.
    fail("sample outside the file");
    return Step::kFailed;
  }
  return Step::kRecord;
}

// Each turn picks the track whose next sample is earliest and steps it until a record comes out.
// False means the end, a failure or a movie that is not complete yet.
bool Mp4Reader::nextSample(Mp4SampleRecord& r) {
  if (!complete_ || failed_) return false;
  for (;;) {
    // 1. The track whose next sample comes first.
    int32_t best = -1;
    double bestTime = 0;
    for (size_t i = 0; i < tracks_.size(); i++) {
      const Mp4Track& t = tracks_[i];
      if (!t.delivers() || t.cursor.done) continue;
      // Compared in seconds because tracks have different timescales: 90000 at 90000 and 48000 at
      // 48000 are the same moment. On a tie the track with the lower index goes first.
      const double s = (double(t.cursor.decodeTime) + double(t.cursor.shift)) / double(t.timescale);
      if (best < 0 || s < bestTime) {
        best = int32_t(i);
        bestTime = s;
      }
    }
    if (best < 0) break;
    switch (stepTrack(size_t(best), r, true)) {
      case Step::kRecord: return true;
      case Step::kFailed: return false;
      case Step::kAgain: break;
    }
  }
  // 8. End of sequence once per AVC video track.
  if (avcPresent_) {
    for (size_t i = 0; i < tracks_.size(); i++) {
      Mp4Track& t = tracks_[i];
      if (!t.delivers() || !t.isVideo || t.cursor.endSent) continue;
      // Remembered per track, so repeated calls go through the video tracks one by one and then
      // return false.
      t.cursor.endSent = true;
      r = {};
      r.kind = Mp4SampleKind::kAvcEndOfSequence;
      r.sync = 1;
      r.track = uint8_t(i);
      r.offset = t.cursor.offset;
      // Stamped with the time the track ran out at, but not before the last record sent.
      r.decodeTime = int32_t(std::max(toMs((double(t.cursor.decodeTime) + double(t.cursor.shift)) /
                                           double(t.timescale)) + movieShiftMs_,
                                      t.cursor.lastDecodeMs));
      return true;
    }
  }
  return false;
}

// Starts at offset 0 on each call until the text is found; after that the stored result answers at
// once. kWait means more bytes may change the answer, kNone that the search is over.
XmpBoxScanner::Result XmpBoxScanner::scan(ByteSource* source, const std::atomic<bool>* abort, int64_t limit,
                                          int64_t end) {
  if (found_) return Result::kFound;
  int64_t at = 0;
  if (!source->seek(0, SeekMode::kSet, &at)) return Result::kWait;
  bool afterMoov = false;
  for (;;) {
    // A limit above zero is the known length of the file; with one byte or less remaining before
    // it, no box can follow.
    if (aborted(abort) || (limit > 0 && at >= limit - 1) || at >= end) return Result::kNone;
    uint8_t h[16];
    if (end - at < 8 || !readExact(source, h, 8)) return Result::kWait;
    int64_t size = int64_t(uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3]);
    const uint32_t type = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
    int64_t header = 8;
    if (size <= 0) return Result::kNone;
    if (size == 1) {
      if (!readExact(source, h + 8, 8)) return Result::kWait;
      uint64_t s = 0;
      for (int i = 8; i < 16; i++) s = s << 8 | h[i];
      if (int64_t(s) < 0) return Result::kNone;
      size = int64_t(s);
      header = 16;
    }
    if (size < header) return Result::kNone;
    if (type == mp4Code("uuid")) {
      uint8_t id[16];
      // More bytes can help only if the box fits in the file; when it ends beyond the known
      // length, the search is given up.
      if (!readExact(source, id, 16)) return limit > 0 && at + size > limit ? Result::kNone : Result::kWait;
      if (std::memcmp(id, kXmpUuid, 16) == 0 && size <= kMaxUuidBytes - 1) {
        // What remains after the header and the identifier is the text: a box of 100 bytes with an
        // 8-byte header holds 76.
        const int64_t n = size - header - 16;
        if (n < 0) return Result::kNone;
        if (at + size > end) return limit > 0 && at + size > limit ? Result::kNone : Result::kWait;
        std::string text(size_t(n), '\0');
        if (n && !readExact(source, reinterpret_cast<uint8_t*>(text.data()), uint32_t(n))) return Result::kWait;
        text_ = std::move(text);
        found_ = true;
        return Result::kFound;
      }
    } else if (afterMoov) {
      // After the movie box only "uuid" boxes are looked at; the first box of another type ends
      // the search.
      return Result::kNone;
    }
    if (type == mp4Code("moov")) afterMoov = true;
    // The next header lies past the bytes at hand. The subtraction form avoids adding a huge size
    // to the position.
    if (size > end - at) return limit > 0 && size > limit - at ? Result::kNone : Result::kWait;
    at += size;
    int64_t p;
    (void)source->seek(at, SeekMode::kSet, &p);
  }
}

}  // namespace qz::media
