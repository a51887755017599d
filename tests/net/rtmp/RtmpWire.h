#pragma once
// Test support: an RTMP peer's half of the wire written straight from the
// message layouts, apart from the chunk stream under test: a chunk encoder
// that picks the compressed header forms a peer may send, a decoder of every
// header form, the server's side of the handshake, and in-memory read and
// write functions with a virtual clock.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qz::test::rtmp {

/// One message as the peer sees it.
struct WireMessage {
  uint32_t chunkStream = 3;
  uint8_t type = 20;
  uint32_t timestamp = 0;
  uint32_t streamId = 0;
  std::vector<uint8_t> payload;
  bool operator==(const WireMessage& o) const {
    return type == o.type && timestamp == o.timestamp && streamId == o.streamId && payload == o.payload;
  }
};

inline void putU24(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  putU24(out, v);
}
inline uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

/// Whether `got` holds every message of `sent` once and, on each chunk stream
/// (`group` of a sent message's index), in the order they were sent; the
/// first fault's text, or empty.
template <class Group>
std::string sameMessagesInStreamOrder(const std::vector<WireMessage>& sent, const std::vector<WireMessage>& got,
                                      Group group) {
  if (got.size() != sent.size()) return "count " + std::to_string(got.size()) + " of " + std::to_string(sent.size());
  std::map<int, long> last;
  std::vector<bool> seen(sent.size());
  for (const WireMessage& m : got) {
    long at = -1;
    for (size_t i = 0; i < sent.size() && at < 0; ++i)
      if (!seen[i] && sent[i] == m) at = long(i);
    if (at < 0) return "a message that was not sent, at " + std::to_string(m.timestamp);
    seen[size_t(at)] = true;
    const int g = group(size_t(at));
    if (last.count(g) && last[g] > at) return "message " + std::to_string(at) + " overtook one of its chunk stream";
    last[g] = at;
  }
  return {};
}

/// Encodes messages into chunks: the first message of a chunk stream with
/// format 0, later ones with the smallest form that carries what changed
/// (format 1, 2 or 3), continuations with format 3; the chunks of messages on
/// different chunk streams interleave one by one.
class WireEncoder {
 public:
  explicit WireEncoder(uint32_t chunkSize = 128) : chunkSize_(chunkSize) {}

  /// A set chunk size on chunk stream 2; later chunks use it.
  void setChunkSize(std::vector<uint8_t>& out, uint32_t size) {
    WireMessage m;
    m.chunkStream = 2;
    m.type = 1;
    putU32(m.payload, size);
    encode(out, {m});
    chunkSize_ = size;
  }

  void encode(std::vector<uint8_t>& out, const std::vector<WireMessage>& messages) {
    struct Cursor {
      const WireMessage* m;
      size_t done;
      bool started;
    };
    // One queue of messages per chunk stream; a round takes one chunk of each.
    std::map<uint32_t, std::vector<const WireMessage*>> queues;
    std::vector<uint32_t> order;
    for (const WireMessage& m : messages) {
      if (!queues.count(m.chunkStream)) order.push_back(m.chunkStream);
      queues[m.chunkStream].push_back(&m);
    }
    std::map<uint32_t, Cursor> cursors;
    std::map<uint32_t, size_t> next;
    bool any = true;
    while (any) {
      any = false;
      for (uint32_t cs : order) {
        auto& q = queues[cs];
        if (!cursors.count(cs)) {
          if (next[cs] >= q.size()) continue;
          cursors[cs] = Cursor{q[next[cs]++], 0, false};
        }
        Cursor& c = cursors[cs];
        chunk(out, *c.m, c.done, !c.started);
        c.started = true;
        c.done += std::min<size_t>(chunkSize_, c.m->payload.size() - c.done);
        if (c.done >= c.m->payload.size()) cursors.erase(cs);
        any = true;
      }
    }
  }

 private:
  struct Last {
    bool seen = false;
    uint32_t timestamp = 0, delta = 0, length = 0, streamId = 0;
    uint8_t type = 0;
    uint32_t field = 0;  // the timestamp or delta the last header carried
  };

  void basic(std::vector<uint8_t>& out, uint32_t format, uint32_t cs) {
    if (cs < 64) {
      out.push_back(uint8_t(format << 6 | cs));
    } else if (cs < 320) {
      out.push_back(uint8_t(format << 6));
      out.push_back(uint8_t(cs - 64));
    } else {
      out.push_back(uint8_t(format << 6 | 1));
      out.push_back(uint8_t((cs - 64) & 0xFF));
      out.push_back(uint8_t((cs - 64) >> 8));
    }
  }

  void chunk(std::vector<uint8_t>& out, const WireMessage& m, size_t done, bool first) {
    Last& l = last_[m.chunkStream];
    const uint32_t length = uint32_t(m.payload.size());
    if (first) {
      uint32_t format = 0;
      const uint32_t delta = m.timestamp - l.timestamp;
      if (l.seen && m.streamId == l.streamId && m.timestamp >= l.timestamp) {
        format = (length != l.length || m.type != l.type) ? 1 : delta == l.field ? 3 : 2;
      }
      basic(out, format, m.chunkStream);
      const uint32_t field = format == 0 ? m.timestamp : delta;
      if (format != 3) {
        putU24(out, std::min<uint32_t>(field, 0xFFFFFF));
        if (format <= 1) {
          putU24(out, length);
          out.push_back(m.type);
        }
        if (format == 0) {
          for (int i = 0; i < 4; ++i) out.push_back(uint8_t(m.streamId >> (8 * i)));
        }
        l.field = field;
      }
      if (l.field >= 0xFFFFFF) putU32(out, l.field);
      l = Last{true, m.timestamp, delta, length, m.streamId, m.type, l.field};
    } else {
      basic(out, 3, m.chunkStream);
      if (l.field >= 0xFFFFFF) putU32(out, l.field);
    }
    const size_t n = std::min<size_t>(chunkSize_, length - done);
    out.insert(out.end(), m.payload.begin() + long(done), m.payload.begin() + long(done + n));
  }

  uint32_t chunkSize_;
  std::map<uint32_t, Last> last_;
};

/// Decodes chunks of every header form; follows set chunk size messages.
/// Answers false on anything it cannot read.
class WireDecoder {
 public:
  /// Feeds bytes; whole messages land in `out` (control ones included).
  bool feed(const uint8_t* data, size_t n, std::vector<WireMessage>& out) {
    buffer_.insert(buffer_.end(), data, data + n);
    for (;;) {
      size_t at = 0;
      if (buffer_.size() < 1) return true;
      const uint8_t b0 = buffer_[at++];
      const uint32_t format = b0 >> 6;
      uint32_t cs = b0 & 0x3F;
      if (cs == 0) {
        if (buffer_.size() < at + 1) return true;
        cs = 64 + buffer_[at++];
      } else if (cs == 1) {
        if (buffer_.size() < at + 2) return true;
        cs = 64 + buffer_[at] + 256u * buffer_[at + 1];
        at += 2;
      }
      static const size_t kHeader[4] = {11, 7, 3, 0};
      if (buffer_.size() < at + kHeader[format]) return true;
      State& s = states_[cs];
      State t = s;
      const uint8_t* h = buffer_.data() + at;
      if (format <= 2) t.field = uint32_t(h[0]) << 16 | uint32_t(h[1]) << 8 | h[2];
      if (format <= 1) {
        t.length = uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
        t.type = h[6];
      }
      if (format == 0) t.streamId = uint32_t(h[7]) | uint32_t(h[8]) << 8 | uint32_t(h[9]) << 16 | uint32_t(h[10]) << 24;
      at += kHeader[format];
      uint32_t value = t.field;
      if (t.field == 0xFFFFFF) {
        if (buffer_.size() < at + 4) return true;
        value = getU32(buffer_.data() + at);
        at += 4;
      }
      if (!t.inProgress) {
        t.timestamp = format == 0 ? value : t.timestamp + value;
        t.payload.clear();
        t.inProgress = true;
      }
      const size_t n = std::min<size_t>(chunkSize_, t.length - t.payload.size());
      if (buffer_.size() < at + n) return true;
      t.payload.insert(t.payload.end(), buffer_.begin() + long(at), buffer_.begin() + long(at + n));
      at += n;
      buffer_.erase(buffer_.begin(), buffer_.begin() + long(at));
      if (t.payload.size() == t.length) {
        WireMessage m{cs, t.type, t.timestamp, t.streamId, t.payload};
        t.inProgress = false;
        if (cs == 2 && m.type == 1 && m.payload.size() >= 4) chunkSize_ = getU32(m.payload.data());
        if (chunkSize_ == 0) return false;
        out.push_back(std::move(m));
      }
      s = std::move(t);
    }
  }
  uint32_t chunkSize() const { return chunkSize_; }

 private:
  struct State {
    uint32_t field = 0, length = 0, streamId = 0, timestamp = 0;
    uint8_t type = 0;
    bool inProgress = false;
    std::vector<uint8_t> payload;
  };
  std::vector<uint8_t> buffer_;
  std::map<uint32_t, State> states_;
  uint32_t chunkSize_ = 128;
};

/// The server's handshake: S0 (version), S1 (its time and 1528 bytes of
/// noise), S2 (the client's C1 echoed).
inline std::vector<uint8_t> serverHandshake(const uint8_t* c1, uint8_t version = 3, uint32_t time = 0x01020304) {
  std::vector<uint8_t> out;
  out.push_back(version);
  putU32(out, time);
  putU32(out, 0);
  for (uint32_t i = 8; i < 1536; ++i) out.push_back(uint8_t(i * 7 + 3));
  out.insert(out.end(), c1, c1 + 1536);
  return out;
}

/// A virtual clock in milliseconds.
inline uint32_t virtualClock(void* now) { return *static_cast<uint32_t*>(now); }

/// Bytes handed to a reader at most `step` at a time, and only the first
/// `available` of them (what a slow link brought so far).
struct ByteFeed {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  size_t step = SIZE_MAX;
  size_t available = SIZE_MAX;
  static int32_t read(void* self, uint8_t* to, int32_t maximum, bool* more) {
    auto* f = static_cast<ByteFeed*>(self);
    if (maximum <= 0) return 0;
    const size_t end = std::min(f->bytes.size(), f->available);
    if (f->at >= end) return 0;
    const size_t n = std::min({size_t(maximum), end - f->at, f->step});
    if (n) std::memcpy(to, f->bytes.data() + f->at, n);
    f->at += n;
    if (more) *more = f->at < f->bytes.size();
    return int32_t(n);
  }
};

/// Takes at most `room` bytes per call (a full socket when 0).
struct ByteSink {
  std::vector<uint8_t> bytes;
  size_t room = SIZE_MAX;
  static int32_t write(void* self, const uint8_t* data, int32_t count) {
    auto* s = static_cast<ByteSink*>(self);
    const size_t n = std::min(size_t(count), s->room);
    s->bytes.insert(s->bytes.end(), data, data + n);
    return int32_t(n);
  }
};

}  // namespace qz::test::rtmp
