// The script data messages an MP4 file lacks, built from what the reader
// collected: handler name, then an ECMA array (count always 0) of
// properties in a fixed order, as an FLV file's script tags carry them.

#include <cmath>
#include <cstring>

#include "media/video/containers/Mp4Reader.h"
#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

namespace {


// Turns the reader's tracks, tags and chapters, and single samples, into message bytes. The build
// methods append values to a writer that owns one growing buffer: begin opens the outer array,
// properties follow in call order, and finish closes it and hands the buffer over. Values are AMF0
// in both modes; the amf3 flag adds the leading byte and admits the parts that need byte arrays or
// are kept for that mode. Timed-text samples are read through a bounded cursor, and malformed
// input gives an empty vector, which a finished message can't be. messageFor sends text and image
// samples through these builders and puts a short codec header before audio and video samples.
class AmfWriter {
 public:
  explicit AmfWriter(bool amf3) : amf3_(amf3) {
    out_.reserve(2048);
    if (amf3) out_.push_back(0);
  }
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint32_t v) { u8(uint8_t(v >> 8)), u8(uint8_t(v)); }
  void u32(uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }
  void raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  // A property name is a 16-bit length and the bytes, with no type marker, so a value must be
  // written straight after it. Longer names are cut to 65535 bytes so that the length field and
  // the bytes written agree.
  void name(const std::string& n) {
    const size_t len = std::min<size_t>(n.size(), 0xFFFF);
    u16(uint32_t(len));
    raw(n.data(), len);
  }
  // Marker 0, then the eight bytes of the double. The bits are copied into an integer and sent
  // high word first, which gives big-endian output on any host: 1.0 becomes 00 3F F0 and six zero
  // bytes.
  void number(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    u8(0);
    u32(uint32_t(bits >> 32));
    u32(uint32_t(bits));
  }
  void string(const std::string& s) {
    // A short string has a 16-bit length, so 65535 bytes is its limit; from 65536 on the
    // long-string marker with a 32-bit length is used.
    if (s.size() >= 65536) {
      u8(0x0C);
      u32(uint32_t(s.size()));
    } else {
      u8(0x02);
      u16(uint32_t(s.size()));
    }
    raw(s.data(), s.size());
  }
  void numberProperty(const char* n, double d) { name(n), number(d); }
  void stringProperty(const char* n, const std::string& s) { name(n), string(s); }
  void beginObject() { u8(0x03); }
  // An empty name and the end marker 9. It closes ECMA arrays as well as objects, since both are
  // lists of named properties.
  void endObject() { u16(0), u8(0x09); }
  void beginEcma(uint32_t count) { u8(0x08), u32(count); }
  // A strict array has no end marker: a reader takes exactly `count` values and then goes on. The
  // callers must therefore know the number of elements before writing the first one, and write
  // just that many.
  void beginStrictArray(uint32_t count) { u8(0x0A), u32(count); }
  /// AMF3 byte data behind the switch marker.
  void bytes(const uint8_t* p, size_t n) {
    // 0x11 switches a single value to AMF3, where 0x0C means a byte array, not the long string it
    // stands for in AMF0.
    u8(0x11);
    u8(0x0C);
    // The AMF3 length is shifted left with the low bit set, which marks inline data rather than a
    // reference. It is stored seven bits to a byte, high bits first, with the top bit meaning that
    // more follow: 100 bytes give 201, written as 81 49.
    const uint64_t v = uint64_t(n) * 2 + 1;
    if (v >= (1u << 30)) {
      u8(0);
    } else if (v < 0x80) {
      u8(uint8_t(v));
    } else if (v < 0x4000) {
      u8(uint8_t(v >> 7 | 0x80)), u8(uint8_t(v & 0x7F));
    } else if (v < 0x200000) {
      // The middle byte needs no mask: the cast drops the bits above the eighth, and the OR sets
      // the eighth in any case.
      u8(uint8_t(v >> 14 | 0x80)), u8(uint8_t(v >> 7 | 0x80)), u8(uint8_t(v & 0x7F));
    } else {
      // The fourth byte of this form carries a full eight bits, so the shifts are 8, 15 and 22
      // instead of multiples of seven.
      u8(uint8_t(v >> 22 | 0x80)), u8(uint8_t(v >> 15 | 0x80)), u8(uint8_t(v >> 8 | 0x80)), u8(uint8_t(v));
    }
    raw(p, n);
  }
  // Must come first, as the handler name leads the message. The array it opens stays open until
  // finish, so everything written between is a property of it.
  void begin(const char* handler) {
    string(handler);
    beginEcma(0);
  }
  // Moves the buffer out, so the writer is spent after this call.
  std::vector<uint8_t> finish() {
    endObject();
    return std::move(out_);
  }
  bool amf3() const { return amf3_; }

 private:
  bool amf3_;
  std::vector<uint8_t> out_;
};

/// A text as it is stored: UTF-16 big-endian after FE FF, nothing after
/// FF FF, else the bytes as they stand.
std::string convertText(const std::string& s) {
  if (s.size() >= 2 && uint8_t(s[0]) == 0xFF && uint8_t(s[1]) == 0xFF) return {};
  if (s.size() < 2 || uint8_t(s[0]) != 0xFE || uint8_t(s[1]) != 0xFF) return s;
  std::string out;
  // Converts each 16-bit unit to UTF-8 by itself; an odd last byte is dropped. The unit 0x00E9
  // becomes C3 A9.
  for (size_t i = 2; i + 1 < s.size(); i += 2) {
    const uint32_t u = uint32_t(uint8_t(s[i])) << 8 | uint8_t(s[i + 1]);
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | u >> 6), out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xE0 | u >> 12), out += char(0x80 | (u >> 6 & 0x3F)), out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

/// Each byte of a four-character code as a Latin-1 character.
std::string fourccText(uint32_t code) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t c = uint8_t(code >> shift);
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Unpacks three 5-bit letters, the first in the highest bits, where 1 is 'a'. 0x15C7 holds 5, 14
// and 7, which gives "eng". A zero letter becomes a space, so the result is three characters long
// for any code.
std::string languageText(uint16_t code) {
  std::string out(3, ' ');
  const int shifts[3] = {10, 5, 0};
  for (int i = 0; i < 3; i++) {
    const int c = ((code >> shifts[i]) & 0x1F) + 0x60;
    out[size_t(i)] = c == 0x60 ? ' ' : char(c);
  }
  return out;
}

void writeStyle(AmfWriter& w, const Mp4TextStyle& s) {
  w.beginObject();
  w.numberProperty("startchar", s.startChar);
  w.numberProperty("endchar", s.endChar);
  w.numberProperty("fontid", s.fontId);
  w.numberProperty("facestyleflags", s.faceStyleFlags);
  w.numberProperty("fontsize", s.fontSize);
  w.numberProperty("textcolor", s.textColor);
  w.endObject();
}

void writeBox(AmfWriter& w, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  w.beginObject();
  w.numberProperty("top", top);
  w.numberProperty("left", left);
  w.numberProperty("bottom", bottom);
  w.numberProperty("right", right);
  w.endObject();
}

/// Big-endian fields of a timed-text sample; `bad` once one lies outside.
struct SampleCursor {
  const uint8_t* p;
  size_t end;
  size_t at;
  bool bad = false;
  uint32_t u(int n) {
    // A field that would pass the end is not read at all: the position stays, 0 comes back and
    // `bad` is set. Nothing clears `bad`, so a caller can read several fields in a row and test
    // once before using them.
    if (at + size_t(n) > end) {
      bad = true;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | p[at++];
    return v;
  }
  std::string text(size_t n) {
    if (at + n > end) {
      bad = true;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p + at), n);
    at += n;
    return s;
  }
};

}  // namespace

std::vector<uint8_t> Mp4Reader::buildMetaData(bool amf3) const {
  AmfWriter w(amf3);
  w.begin("onMetaData");
  // 1. The longest track.
  double duration = 0;
  for (const Mp4Track& t : tracks_)
    if (t.delivers()) duration = std::max(duration, double(t.duration) / double(t.timescale));
  w.numberProperty("duration", duration);
  w.numberProperty("moovposition", double(moviePosition_));
  // 3. Sizes and codecs from each track's first description.
  for (const Mp4Track& t : tracks_) {
    // The check for an empty list protects the read of the first description below.
    if (!t.delivers() || t.descriptions.empty()) continue;
    const Mp4SampleDescription& d = t.descriptions[0];
    // A description with both display sizes set counts as picture; one without them is taken for
    // sound if it has a sample rate, and otherwise gives nothing here.
    if (d.width && d.height) {
      w.numberProperty("width", d.width);
      w.numberProperty("height", d.height);
      w.stringProperty("videocodecid", fourccText(d.format));
    } else if (d.sampleRate > 0) {
      w.stringProperty("audiocodecid", fourccText(d.format));
    }
  }
  // The track index is -1 until a track is known, so it is tested before it is used as a
  // subscript.
  if (avcPresent_ && videoTrack_ >= 0) {
    w.numberProperty("avcprofile", tracks_[size_t(videoTrack_)].avcProfile);
    w.numberProperty("avclevel", tracks_[size_t(videoTrack_)].avcLevel);
  }
  if (audioCodec_ == 10 && audioTrack_ >= 0) w.numberProperty("aacaot", tracks_[size_t(audioTrack_)].aacObjectType);
  // 6. Rates, and the seek points of tracks with a sync table.
  for (const Mp4Track& t : tracks_) {
    if (!t.delivers()) continue;
    if (t.isVideo) {
      // The rate comes from the first time-to-sample entry alone, so with varying frame times it
      // describes just the opening run. A timescale of 30000 and a delta of 1001 give about 29.97.
      // A zero delta is skipped, as it would divide by zero.
      if (!t.stts.empty() && t.stts[0].second)
        w.numberProperty("videoframerate", double(t.timescale) / double(t.stts[0].second));
      // The sync table decides whether the property appears, while the entries come from the
      // edited list; the array can therefore be present and empty.
      if (!t.stss.empty()) {
        w.name("seekpoints");
        // Where each edit plays its sync samples, as the stream's messages carry them.
        w.beginStrictArray(uint32_t(t.seekPoints.size()));
        for (const auto& [ms, offset] : t.seekPoints) {
          w.beginObject();
          w.numberProperty("time", double(ms) / 1000.0);
          w.numberProperty("offset", double(offset));
          w.endObject();
        }
      }
    } else if (t.isAudio && !t.descriptions.empty()) {
      w.numberProperty("audiosamplerate", t.descriptions[0].sampleRate);
      w.numberProperty("audiochannels", t.descriptions[0].channels);
    }
  }
  // 7. Tags.
  if (!tags_.empty()) {
    w.name("tags");
    w.beginEcma(uint32_t(tags_.size()));
    for (size_t i = 0; i < tags_.size(); i++) {
      const Mp4Tag& tag = tags_[i];
      std::string n = fourccText(tag.key);
      // The language suffix keeps the same tag in two languages apart, for example "-eng" after
      // the key.
      if (tag.language) n += "-" + languageText(tag.language);
      w.name(n);
      // One number is written bare further down; none or several become an array, so an empty list
      // never reaches the read of values[0].
      if ((tag.typeCode == 0 || tag.typeCode == 21) && tag.values.size() != 1) {
        w.beginStrictArray(uint32_t(tag.values.size()));
        for (uint32_t v : tag.values) w.number(v);
      } else if (tag.typeCode == 0 || tag.typeCode == 21) {
        w.number(tag.values[0]);
      } else if (tag.typeCode == 1) {
        w.string(convertText(tag.text));
      } else if ((tag.typeCode == 13 || tag.typeCode == 14) && amf3) {
        // The pictures of this tag and the directly following ones of the same key and type.
        size_t last = i;
        while (last + 1 < tags_.size() && tags_[last + 1].key == tag.key && tags_[last + 1].typeCode == tag.typeCode)
          last++;
        w.beginStrictArray(uint32_t(last - i + 1));
        for (size_t k = i; k <= last; k++) w.bytes(tags_[k].picture.data(), tags_[k].picture.size());
        // Skips the tags whose pictures were just written; the loop's own increment then moves to
        // the one after them.
        i = last;
      } else {
        w.number(0);
      }
    }
    w.endObject();
  }
  // 8. Chapters and 9. progressive download entries.
  if (!chapters_.empty()) {
    w.name("chapters");
    w.beginStrictArray(uint32_t(chapters_.size()));
    for (const Mp4Chapter& c : chapters_) {
      w.beginObject();
      // Chapter times are divided by the movie's timescale, not a track's; with no timescale known
      // the time is 0 instead of a division by zero.
      w.numberProperty("time", movieTimescale_ ? double(c.time) / movieTimescale_ : 0.0);
      w.stringProperty("title", convertText(c.title));
      w.endObject();
    }
  }
  if (!pdin_.empty()) {
    w.name("progressivedownloadinfo");
    w.beginStrictArray(uint32_t(pdin_.size()));
    for (const auto& [rate, delay] : pdin_) {
      w.beginObject();
      w.numberProperty("rate", rate);
      w.numberProperty("initialdelay", delay);
      w.endObject();
    }
  }
  // 10. Every track, complete or not.
  w.name("trackinfo");
  w.beginStrictArray(uint32_t(tracks_.size()));
  for (const Mp4Track& t : tracks_) {
    w.beginObject();
    // Length stays in the track's own units and is paired with the timescale, unlike the duration
    // at the top of the message, which is in seconds.
    w.numberProperty("length", double(t.duration));
    w.numberProperty("timescale", t.timescale);
    if (t.language) w.stringProperty("language", languageText(t.language));
    w.name("sampledescription");
    w.beginStrictArray(uint32_t(t.descriptions.size()));
    for (const Mp4SampleDescription& d : t.descriptions) {
      w.beginObject();
      w.stringProperty("sampletype", fourccText(d.format));
      // The text layout is given just for enabled, complete timed-text tracks, while the sample
      // type is given for every description.
      if (t.delivers() && t.timedText) {
        w.numberProperty("displayflags", d.displayFlags);
        w.numberProperty("horizontaljustification", d.horizontalJustification);
        w.numberProperty("verticaljustification", d.verticalJustification);
        w.numberProperty("backgroundcolor", d.backgroundColor);
        w.name("defaulttextbox");
        writeBox(w, d.boxTop, d.boxLeft, d.boxBottom, d.boxRight);
        w.name("defaultstyle");
        writeStyle(w, d.defaultStyle);
        if (!d.fontTable.empty()) {
          w.name("fonttable");
          w.beginStrictArray(uint32_t(d.fontTable.size()));
          for (const auto& [id, fontName] : d.fontTable) {
            w.beginObject();
            w.numberProperty("fontid", id);
            w.stringProperty("fontname", fontName);
            w.endObject();
          }
        }
      }
      w.endObject();
    }
    w.endObject();
  }
  // 11. Spherical video texts.
  if (amf3) {
    uint32_t n = 0;
    // Counts first because the strict array needs its length in front. This condition and the one
    // in the writing loop must stay the same. Disabled tracks count too, as complete() is tested
    // here and not delivers().
    for (const Mp4Track& t : tracks_) n += t.complete() && t.isVideo && !t.sphericalText.empty();
    if (n) {
      w.name("sphericalVideoInfo");
      w.beginStrictArray(n);
      for (const Mp4Track& t : tracks_)
        if (t.complete() && t.isVideo && !t.sphericalText.empty()) w.string(t.sphericalText);
    }
  }
  return w.finish();
}

std::vector<uint8_t> Mp4Reader::buildTextData(bool amf3, uint32_t track, const uint8_t* sample, size_t size) const {
  if (track >= tracks_.size()) return {};
  AmfWriter w(amf3);
  w.begin("onTextData");
  w.numberProperty("trackid", track);
  SampleCursor s{sample, size, 0};
  const uint32_t length = s.u(2);
  // Also guards the subtraction below: once two bytes have been read, `size - 2` can't wrap.
  if (s.bad) return {};
  // The text is cut to the sample.
  const size_t n = std::min<size_t>(length, size - 2);
  w.stringProperty("text", convertText(s.text(n)));
  // Modifier boxes.
  while (s.at + 8 <= size) {
    const size_t boxAt = s.at;
    uint64_t boxSize = s.u(4);
    const uint32_t type = s.u(4);
    size_t header = 8;
    // Size 0 ends the list of boxes; what was written so far is kept and the message is finished
    // normally.
    if (boxSize == 0) break;
    // Size 1 announces a 64-bit size after the type, which makes the header 16 bytes long.
    if (boxSize == 1) {
      boxSize = uint64_t(s.u(4)) << 32;
      boxSize |= s.u(4);
      header = 16;
      if (s.bad) return {};
    }
    // A box smaller than its own header is refused. This keeps the loop moving forward and the
    // payload length below from going negative.
    if (boxSize < header) return {};
    // Compared with what is left after the box's start, not by adding to the position, so a huge
    // 64-bit size can't overflow the test.
    if (boxSize > size - boxAt) return {};
    // A second cursor limited to this box, starting behind its header, so a field can't run into
    // the next box.
    SampleCursor b{sample, boxAt + size_t(boxSize), s.at};
    switch (type) {
      case mp4Code("styl"): {
        const uint32_t count = b.u(2);
        // A style record takes 12 bytes (2 + 2 + 2 + 1 + 1 + 4). Checking the whole table here,
        // with a 64-bit product, means no read in the loop can fail after the array's count has
        // been written.
        if (b.bad || uint64_t(count) * 12 > b.end - b.at) return {};
        w.name("style");
        w.beginStrictArray(count);
        for (uint32_t i = 0; i < count; i++) {
          Mp4TextStyle st;
          st.startChar = uint16_t(b.u(2));
          st.endChar = uint16_t(b.u(2));
          st.fontId = uint16_t(b.u(2));
          st.faceStyleFlags = uint8_t(b.u(1));
          st.fontSize = uint8_t(b.u(1));
          st.textColor = b.u(4);
          writeStyle(w, st);
        }
        break;
      }
      case mp4Code("hlit"):
      case mp4Code("blnk"): {
        const uint32_t start = b.u(2), end = b.u(2);
        if (b.bad) return {};
        w.name(type == mp4Code("hlit") ? "highlight" : "blink");
        w.beginObject();
        w.numberProperty("startchar", start);
        w.numberProperty("endchar", end);
        w.endObject();
        break;
      }
      case mp4Code("hclr"): {
        const uint32_t c = b.u(4);
        if (b.bad) return {};
        w.numberProperty("highlightcolor", c);
        break;
      }
      case mp4Code("krok"): {
        const uint32_t start = b.u(4);
        const uint32_t count = b.u(2);
        // Each karaoke entry takes 8 bytes: a 4-byte end time and two 2-byte character positions.
        if (b.bad || uint64_t(count) * 8 > b.end - b.at) return {};
        w.name("karaoke");
        w.beginObject();
        w.numberProperty("starttime", start);
        w.name("highlight");
        w.beginStrictArray(count);
        for (uint32_t i = 0; i < count; i++) {
          const uint32_t endTime = b.u(4), sc = b.u(2), ec = b.u(2);
          w.beginObject();
          w.numberProperty("endtime", endTime);
          w.numberProperty("startchar", sc);
          w.numberProperty("endchar", ec);
          w.endObject();
        }
        w.endObject();
        break;
      }
      case mp4Code("dlay"): {
        const uint32_t d = b.u(4);
        if (b.bad) return {};
        w.numberProperty("scrolldelay", d);
        break;
      }
      case mp4Code("href"): {
        const uint32_t start = b.u(2), end = b.u(2);
        // The inner read takes the one-byte length first, then the text of that length starts
        // right behind it. A length that passes the box's end sets `bad`, which is tested after
        // both strings.
        const std::string url = b.text(b.u(1));
        const std::string alt = b.text(b.u(1));
        if (b.bad) return {};
        w.name("hypertext");
        w.beginObject();
        w.numberProperty("startchar", start);
        w.numberProperty("endchar", end);
        w.stringProperty("url", url);
        w.stringProperty("alt", alt);
        w.endObject();
        break;
      }
      case mp4Code("tbox"): {
        // The cast through int16_t keeps the sign, so FF F6 is written as -10 and not 65526.
        const int16_t top = int16_t(b.u(2)), left = int16_t(b.u(2)), bottom = int16_t(b.u(2)),
                      right = int16_t(b.u(2));
        if (b.bad) return {};
        w.name("textbox");
        writeBox(w, top, left, bottom, right);
        break;
      }
      case mp4Code("twrp"): {
        const uint32_t f = b.u(1);
        if (b.bad) return {};
        w.numberProperty("wrapflag", f);
        break;
      }
      case mp4Code("drpo"): {
        const int16_t x = int16_t(b.u(2)), y = int16_t(b.u(2));
        if (b.bad) return {};
        w.numberProperty("dropshadowoffsetx", x);
        w.numberProperty("dropshadowoffsety", y);
        break;
      }
      case mp4Code("drpt"): {
        const uint32_t a = b.u(2);
        if (b.bad) return {};
        w.numberProperty("dropshadowalpha", a);
        break;
      }
      default:
        break;
    }
    // Goes to the box's end whatever the case above consumed, so unknown types and extra bytes at
    // the end of a box are skipped.
    s.at = boxAt + size_t(boxSize);
  }
  if (s.bad) return {};
  return w.finish();
}

std::vector<uint8_t> Mp4Reader::buildImageData(bool amf3, uint32_t track, const uint8_t* sample, size_t size) const {
  if (track >= tracks_.size()) return {};
  AmfWriter w(amf3);
  w.begin("onImageData");
  w.numberProperty("trackid", track);
  // The image travels as a byte array, which the AMF0 message can't hold; there the message
  // carries the track number alone.
  if (amf3) {
    w.name("data");
    w.bytes(sample, size);
  }
  return w.finish();
}

std::vector<uint8_t> Mp4Reader::buildXmpData(bool amf3, const std::string& xmp) {
  AmfWriter w(amf3);
  w.begin("onXMPData");
  w.stringProperty("data", xmp);
  return w.finish();
}

std::unique_ptr<RtmpMessage> Mp4Reader::messageFor(const Mp4SampleRecord& r, const uint8_t* bytes, size_t size,
                                                   bool amf3) const {
  uint8_t type = 0;
  uint8_t head[5];
  size_t headBytes = 0;
  // Declared outside the switch because `bytes` points into it for text and images until the final
  // copy.
  std::vector<uint8_t> built;
  const bool key = r.sync != 0;
  switch (r.kind) {
    case Mp4SampleKind::kAmf0: type = 18; break;
    case Mp4SampleKind::kAmf3: type = 15; break;
    case Mp4SampleKind::kVp6:
    case Mp4SampleKind::kVp6Alpha: {
      type = 9;
      // The high half of the byte is the frame type, 1 for a key frame and 2 for another; the low
      // half is the FLV codec number, 4 for VP6 and 5 for VP6 with alpha.
      head[0] = uint8_t((key ? 0x10 : 0x20) | (r.kind == Mp4SampleKind::kVp6 ? 4 : 5));
      const Mp4Track& t = tracks_[r.track];
      const int32_t w = t.displayWidth, h = t.displayHeight;
      // How far the coded size, a multiple of 16, exceeds the display size: width in the high
      // half, height in the low. 854 x 480 leaves 10 and 0, so the byte is A0. The outer remainder
      // turns 16 into 0 for sizes that already fit.
      head[1] = uint8_t(((16 - w % 16) % 16) << 4 | ((16 - h % 16) % 16));
      headBytes = 2;
      break;
    }
    case Mp4SampleKind::kAvc: {
      type = 9;
      // The header has 24 bits for the composition offset, in two's complement: -40 ms becomes
      // FFFFD8.
      const uint32_t c = uint32_t(r.compositionOffset) & 0xFFFFFF;
      head[0] = key ? 0x17 : 0x27;
      head[1] = 1;
      head[2] = uint8_t(c >> 16), head[3] = uint8_t(c >> 8), head[4] = uint8_t(c);
      headBytes = 5;
      break;
    }
    case Mp4SampleKind::kAvcConfig:
    case Mp4SampleKind::kAvcEndOfSequence:
      type = 9;
      head[0] = 0x17;
      // The packet type after the codec byte: 0 for the configuration, 1 for a picture (set in the
      // case above) and 2 for the end of the sequence.
      head[1] = r.kind == Mp4SampleKind::kAvcConfig ? 0 : 2;
      head[2] = head[3] = head[4] = 0;
      headBytes = 5;
      // An end of sequence is the header alone, so whatever size was passed in is dropped and
      // `bytes` isn't read.
      if (r.kind == Mp4SampleKind::kAvcEndOfSequence) size = 0;
      break;
    case Mp4SampleKind::kMp3:
      type = 8;
      head[0] = 0x2F;
      headBytes = 1;
      break;
    case Mp4SampleKind::kAacConfig:
    case Mp4SampleKind::kAac:
      type = 8;
      head[0] = 0xAF;
      head[1] = r.kind == Mp4SampleKind::kAacConfig ? 0 : 1;
      headBytes = 2;
      break;
    case Mp4SampleKind::kText:
    case Mp4SampleKind::kImage:
      type = amf3 ? 15 : 18;
      built = r.kind == Mp4SampleKind::kText ? buildTextData(amf3, r.track, bytes, size)
                                              : buildImageData(amf3, r.track, bytes, size);
      // An empty vector is how the builders report a bad track or a malformed sample.
      if (built.empty()) return nullptr;
      bytes = built.data();
      size = built.size();
      break;
    default:
      return nullptr;
  }
  // An RTMP message length has 24 bits, and the header bytes count towards it, so the sum is
  // tested rather than the sample's size.
  if (size + headBytes > 0xFFFFFF) return nullptr;
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(type, uint32_t(size + headBytes), uint32_t(r.decodeTime));
  if (!m) return nullptr;
  // The two tests keep memcpy from being called with nothing to copy: script data has no header,
  // and an end of sequence has no body.
  if (headBytes) std::memcpy(m->payload(), head, headBytes);
  if (size) std::memcpy(m->payload() + headBytes, bytes, size);
  return m;
}

}  // namespace qz::media
