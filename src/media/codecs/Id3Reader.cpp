/*
 * Turns the bytes of ID3 tags into UTF-8 strings. readHeader must run first: it checks the tag and
 * records its version, bounds and first frame position, from which nextFrame walks on with each
 * call. A frame's body passes through readBody, which undoes unsynchronisation, then through zlib
 * if compressed, then through convert. The reader keeps a pointer to the caller's bytes, which
 * must stay valid during the walk. Frames it cannot read are skipped, while a size that cannot be
 * right ends the walk. readId3v1 needs no reader and shares only the string conversion.
 */
#include "media/codecs/Id3Reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qz::media {

namespace {

/// A compressed frame inflates to at most this much per byte (zlib's own
/// limit is about 1032) and to at most 16 MB: a declared size beyond the
/// data at hand is refused before anything is allocated.
constexpr int64_t kMaxInflateRatio = 1032;
constexpr int64_t kMaxInflated = int64_t(16) << 20;

// For example, 0xE9 becomes the two bytes C3 A9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

/// Converts the string at `p` (up to `end`) in `encoding` to UTF-8, stopping
/// at its zero character; answers where the string's terminator ends.
const uint8_t* convert(const uint8_t* p, const uint8_t* end, int encoding, std::string& out) {
  // Encodings 0 (ISO-8859-1) and 3 (UTF-8) both end at a single zero byte; UTF-8 is copied as it
  // stands, without validation.
  if (encoding == 0 || encoding == 3) {
    while (p < end && *p) {
      if (encoding == 0) {
        appendUtf8(out, *p);
      } else {
        out += char(*p);
      }
      ++p;
    }
    // A missing terminator answers `end`, so a caller can go on converting from there and gets an
    // empty string.
    return p < end ? p + 1 : p;
  }
  // Without a byte order mark, UTF-16 is read as big-endian.
  bool little = false;
  if (encoding == 1 && end - p >= 2) {
    if (p[0] == 0xFF && p[1] == 0xFE) {
      little = true;
      p += 2;
    } else if (p[0] == 0xFE && p[1] == 0xFF) {
      p += 2;
    }
  }
  uint32_t high = 0;
  // An odd last byte is left out.
  while (end - p >= 2) {
    uint32_t u = little ? uint32_t(p[0] | (p[1] << 8)) : uint32_t((p[0] << 8) | p[1]);
    p += 2;
    if (u == 0) return p;
    if (high) {
      // A surrogate pair makes one character: D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
      if (u >= 0xDC00 && u <= 0xDFFF) appendUtf8(out, (high - 0xD800) * 1024 + (u - 0xDC00) + 0x10000);
      high = 0;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high = u;
      continue;
    }
    appendUtf8(out, u);
  }
  return end;
}

// Seven bits per byte, the top bit ignored: 00 00 02 01 is 2 * 128 + 1 = 257.
uint32_t syncsafe(const uint8_t* b) {
  return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) | (uint32_t(b[2] & 0x7F) << 7) | (b[3] & 0x7F);
}

uint32_t bigEndian(const uint8_t* b) { return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]; }

}  // namespace

int64_t Id3Reader::readHeader(const uint8_t* data, int64_t length) {
  data_ = data;
  // Reset before the checks, so after a refused header nextFrame delivers nothing.
  tagSize_ = -1;
  position_ = 0;
  majorVersion_ = 4;
  if (!data || length < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return -1;
  int major = data[3];
  uint8_t flags = data[5];
  if (major < 2 || major > 4 || (flags & ~0xD0) != 0) return -1;
  majorVersion_ = major;
  unsynchronised_ = (flags & 0x80) != 0;
  tagSize_ = 10 + int64_t(syncsafe(data + 6));
  if (tagSize_ > length) return 0;
  length_ = tagSize_;
  position_ = 10;
  if (flags & 0x40) {
    if (position_ + 4 > length_) {
      position_ = length_;
    } else if (major == 4) {
      // A version-4 extended header counts its own four size bytes; version 3 leaves them out,
      // hence the extra 4 below.
      position_ += syncsafe(data + position_);
    } else {
      position_ += 4 + int64_t(bigEndian(data + position_));
    }
    // An extended header reaching past the tag leaves no room for a frame instead of moving the
    // position outside.
    position_ = std::min(position_, length_);
  }
  return tagSize_;
}

// `n` counts stored bytes, so the body can come out shorter: FF 00 00 becomes FF 00. The caller
// must have checked that `n` bytes remain.
std::vector<uint8_t> Id3Reader::readBody(int64_t n, bool unsync) {
  const uint8_t* p = data_ + position_;
  std::vector<uint8_t> body;
  body.reserve(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    if (unsync && i > 0 && p[i] == 0 && p[i - 1] == 0xFF) continue;
    body.push_back(p[i]);
  }
  position_ += n;
  return body;
}

bool Id3Reader::nextFrame(std::string& id, std::string& text) {
  if (majorVersion_ == 2 || tagSize_ <= 0 || !data_) return false;
  const bool v4 = majorVersion_ == 4;
  for (;;) {
    // 1.
    if (position_ + 10 > length_) return false;
    const uint8_t* h = data_ + position_;
    // A zero id is the padding after the last frame.
    if (!h[0] && !h[1] && !h[2] && !h[3]) return false;
    // 2. The version-3 header reads through unsynchronisation.
    uint8_t header[10];
    int64_t headerBytes = 10;
    if (!v4 && unsynchronised_) {
      int64_t k = 0, i = 0;
      // `k` counts header bytes and `i` the stored bytes they took, inserted zeros included; the
      // position must advance by `i`.
      while (k < 10 && position_ + i < length_) {
        if (!(i > 0 && h[i] == 0 && h[i - 1] == 0xFF)) header[k++] = h[i];
        ++i;
      }
      if (k < 10) return false;
      headerBytes = i;
    } else {
      std::memcpy(header, h, 10);
    }
    int64_t size = v4 ? int64_t(syncsafe(header + 4)) : int64_t(bigEndian(header + 4));
    position_ += headerBytes;
    // Past a wrong size the next frame cannot be found, so the walk ends.
    if (size < 0 || size > length_ - position_) return false;
    id.assign(reinterpret_cast<const char*>(header), 4);
    uint8_t status = header[8], fmt = header[9];
    // 3.
    int64_t extras = 0;
    uint32_t declared = 0;
    bool encrypted, compressed, frameUnsync;
    const uint8_t* x = data_ + position_;
    if (v4) {
      if (fmt & 0x40) extras += 1;
      if (fmt & 0x04) extras += 1;
      if (fmt & 0x01) {
        // Read only if the frame holds it; otherwise extras exceeds size and the frame is skipped
        // as unreadable.
        if (extras + 4 <= size) declared = syncsafe(x + extras);
        extras += 4;
      }
      encrypted = (fmt & 0x04) != 0;
      compressed = (fmt & 0x08) != 0;
      frameUnsync = unsynchronised_ || (fmt & 0x02);
    } else {
      if (fmt & 0x80) {
        if (size >= 4) declared = bigEndian(x);
        extras += 4;
      }
      if (fmt & 0x40) extras += 1;
      if (fmt & 0x20) extras += 1;
      encrypted = (fmt & 0x40) != 0;
      compressed = (fmt & 0x80) != 0;
      frameUnsync = unsynchronised_;
    }
    uint32_t allFlags = (uint32_t(status) << 8) | fmt;
    // Any flag bit outside the version's mask makes the frame unreadable, since it could change
    // the body's layout.
    bool readable = !encrypted && (allFlags & ~(v4 ? 0x704Fu : 0xE0E0u)) == 0 && extras <= size;
    // 4.
    bool isText = id[0] == 'T', isUrl = id[0] == 'W', isComment = id == "COMM";
    bool described = id.size() == 4 && id.compare(1, 3, "XXX") == 0;
    if (!readable || !(isText || isUrl || isComment)) {
      // The position is already past the header, so the stored size alone leads to the next frame.
      position_ += size;
      continue;
    }
    // 5.
    position_ += extras;
    std::vector<uint8_t> body = readBody(size - extras, frameUnsync);
    if (compressed) {
      // A 100-byte body may declare at most 100 * 1032 + 64 = 103264 bytes.
      int64_t limit = std::min<int64_t>(kMaxInflated, int64_t(body.size()) * kMaxInflateRatio + 64);
      if (declared == 0 || int64_t(declared) > limit) return false;
      std::vector<uint8_t> inflated(declared);
      uLongf got = declared;
      // `got` goes in as the room available and comes back as the bytes written, which must match
      // the declared size exactly.
      if (uncompress(inflated.data(), &got, body.data(), uLong(body.size())) != Z_OK || got != declared) return false;
      body = std::move(inflated);
    }
    const uint8_t* p = body.data();
    const uint8_t* end = p + body.size();
    text.clear();
    // NOTE: a URL frame other than WXXX has no encoding byte: its body is
    // the address in ISO-8859-1, delivered whole.
    if (isUrl && !described) {
      convert(p, end, 0, text);
      return true;
    }
    // 6.
    if (p >= end || *p > 3) continue;
    int encoding = *p++;
    if (isComment) {
      if (end - p < 3) continue;
      // A comment's three-byte language code is passed over.
      p += 3;
    }
    // 7.
    if (isComment || described) {
      std::string description;
      // The description is converted only to find where the value starts. Each UTF-16 string may
      // carry its own byte order mark, so convert looks for it again; a WXXX address is ISO-8859-1
      // whatever the description uses.
      p = convert(p, end, encoding, description);
      convert(p, end, isUrl ? 0 : encoding, text);
    } else {
      convert(p, end, encoding, text);
    }
    return true;
  }
}

void trimTrailingSpace(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
}

Id3v1Fields readId3v1(const uint8_t* data, int64_t length) {
  Id3v1Fields f;
  if (!data || length < 128) return f;
  const uint8_t* t = data + length - 128;
  if (t[0] != 'T' || t[1] != 'A' || t[2] != 'G') return f;
  f.present = true;
  // The fields have fixed widths and may fill them without a terminator, so the width bounds the
  // conversion.
  auto field = [t](int from, int width) {
    std::string s;
    convert(t + from, t + from + width, 0, s);
    trimTrailingSpace(s);
    return s;
  };
  f.songName = field(3, 30);
  f.artist = field(33, 30);
  f.album = field(63, 30);
  f.year = field(93, 4);
  // A zero at byte 125 marks the layout with a track number in byte 126. A short zero-padded
  // comment looks the same and gives track "0".
  if (t[125] == 0) {
    f.comment = field(97, 28);
    f.track = std::to_string(t[126]);
  } else {
    f.comment = field(97, 30);
  }
  // The genre stays a decimal number, not a name.
  f.genre = std::to_string(t[127]);
  return f;
}

}  // namespace qz::media
