/*
 * Decodes a whole ABC block from memory into plain structs that tests can inspect. AbcReader moves
 * one cursor forward through the bytes, and read() takes the sections in their stored order, since
 * no section carries an offset and each starts where the previous one ended. Cross-references stay
 * as raw indices during reading; the lookup helpers on AbcBlock resolve some of them afterwards. A
 * malformed block raises an exception, so the caller gets a complete AbcBlock or none.
 */
#pragma once
// A small ABC block reader for the generator's tests, written apart from the
// writer so that both cannot share one misreading. Throws on any overrun.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace qz::abctest {

struct RTrait {
  uint32_t name = 0;
  uint8_t kind = 0;   ///< low four bits
  // Masked but not shifted, so flags are tested in place: a kind byte of 0x41 gives kind 1 and
  // attrs 0x40.
  uint8_t attrs = 0;  ///< high four bits
  uint32_t id = 0, type = 0, value = 0, index = 0;
  uint8_t valueKind = 0;
  std::vector<uint32_t> metadata;
};

struct RMethod {
  std::vector<uint32_t> params;
  uint32_t ret = 0, name = 0;
  uint8_t flags = 0;
  std::vector<std::pair<uint32_t, uint8_t>> options;
};

struct RInstance {
  uint32_t name = 0, base = 0, protectedNs = 0, init = 0;
  uint8_t flags = 0;
  std::vector<uint32_t> interfaces;
  std::vector<RTrait> traits;
};

struct RInit {
  uint32_t init = 0;
  std::vector<RTrait> traits;
};

struct RException {
  // These have no defaults, so whoever creates an entry must set all five.
  uint32_t from, to, target, type, name;
};

struct RBody {
  uint32_t method = 0, maxStack = 0, localCount = 0, initScope = 0, maxScope = 0, codeLength = 0;
  std::vector<RException> exceptions;
  std::vector<RTrait> traits;
};

struct RMultiname {
  uint8_t kind = 0;
  uint32_t ns = 0, name = 0, set = 0;
};

struct RMetadata {
  uint32_t name = 0;
  std::vector<std::pair<uint32_t, uint32_t>> items;
};

struct AbcBlock {
  uint16_t minor = 0, major = 0;
  // Each pool starts with an entry for index 0, which is not stored in the block. That keeps
  // vector positions equal to the indices used in the file.
  std::vector<int32_t> ints{0};
  std::vector<uint32_t> uints{0};
  std::vector<double> doubles{0};
  std::vector<std::string> strings{""};
  std::vector<std::pair<uint8_t, uint32_t>> namespaces{{0, 0}};
  std::vector<std::vector<uint32_t>> nsSets{{}};
  std::vector<RMultiname> multinames{{}};
  std::vector<RMethod> methods;
  std::vector<RMetadata> metadata;
  std::vector<RInstance> instances;
  std::vector<RInit> classes;
  std::vector<RInit> scripts;
  std::vector<RBody> bodies;

  /// "uri::name" of a QName multiname; "*" for 0.
  std::string qname(uint32_t mn) const {
    if (mn == 0) return "*";
    const RMultiname& m = multinames.at(mn);
    // Only kind 0x07 is spelled out; other kinds, 0x0D included, give "?". An index outside a pool
    // makes at() throw std::out_of_range.
    if (m.kind != 0x07) return "?";
    return strings.at(namespaces.at(m.ns).second) + "::" + strings.at(m.name);
  }
  uint8_t nsKindOf(uint32_t mn) const { return namespaces.at(multinames.at(mn).ns).first; }
  // Returns the first match, or null if no body names this method. The pointer aims into bodies,
  // so it lasts only while that vector is alive and unchanged.
  const RBody* bodyOf(uint32_t method) const {
    for (const RBody& b : bodies) {
      if (b.method == method) return &b;
    }
    return nullptr;
  }
};

class AbcReader {
 public:
  // The buffer is borrowed, not copied, and must outlive the call to read(). Reading consumes the
  // cursor, so use a new reader for each pass.
  AbcReader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

  AbcBlock read() {
    AbcBlock b;
    need(4);
    // Low byte first: 10 00 2E 00 in hex gives minor 16 and major 46.
    b.minor = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
    b.major = static_cast<uint16_t>(p_[2] | (p_[3] << 8));
    p_ += 4;
    // Pool counts include the implicit entry 0, so a count of 3 means two stored values, and 0 and
    // 1 both mean none. The cast keeps the bit pattern, so 0xFFFFFFFF becomes -1.
    for (uint32_t n = u30(), i = 1; i < n; ++i) b.ints.push_back(static_cast<int32_t>(u30()));
    for (uint32_t n = u30(), i = 1; i < n; ++i) b.uints.push_back(u30());
    for (uint32_t n = u30(), i = 1; i < n; ++i) {
      need(8);
      double d;
      std::memcpy(&d, p_, 8);
      p_ += 8;
      b.doubles.push_back(d);
    }
    for (uint32_t n = u30(), i = 1; i < n; ++i) {
      uint32_t len = u30();
      need(len);
      b.strings.emplace_back(reinterpret_cast<const char*>(p_), len);
      p_ += len;
    }
    for (uint32_t n = u30(), i = 1; i < n; ++i) {
      // The kind is read in its own statement because C++ does not fix the order in which function
      // arguments are evaluated.
      uint8_t k = byte();
      b.namespaces.emplace_back(k, u30());
    }
    for (uint32_t n = u30(), i = 1; i < n; ++i) {
      std::vector<uint32_t> set(u30());
      for (uint32_t& x : set) x = u30();
      b.nsSets.push_back(set);
    }
    for (uint32_t n = u30(), i = 1; i < n; ++i) {
      RMultiname m;
      m.kind = byte();
      switch (m.kind) {
        case 0x07: case 0x0D: m.ns = u30(); m.name = u30(); break;
        case 0x0F: case 0x10: m.name = u30(); break;
        case 0x11: case 0x12: break;
        case 0x09: case 0x0E: m.name = u30(); m.set = u30(); break;
        case 0x1B: case 0x1C: m.set = u30(); break;
        // Here ns holds the single type argument, not a namespace index, so nsKindOf() has no
        // meaning for this kind.
        case 0x1D: m.name = u30(); if (u30() != 1) throw std::runtime_error("type name arity"); m.ns = u30(); break;
        default: throw std::runtime_error("bad multiname kind");
      }
      b.multinames.push_back(m);
    }
    // From here on counts are exact and loops start at 0, as these tables have no implicit entry.
    for (uint32_t n = u30(), i = 0; i < n; ++i) {
      RMethod m;
      uint32_t count = u30();
      m.ret = u30();
      for (uint32_t k = 0; k < count; ++k) m.params.push_back(u30());
      m.name = u30();
      m.flags = byte();
      if (m.flags & 0x08) {
        for (uint32_t o = u30(), k = 0; k < o; ++k) {
          uint32_t v = u30();
          m.options.emplace_back(v, byte());
        }
      }
      if (m.flags & 0x80) {
        // Values are read and dropped, one per parameter, to bring the cursor to the next method.
        for (uint32_t k = 0; k < count; ++k) u30();
      }
      b.methods.push_back(m);
    }
    for (uint32_t n = u30(), i = 0; i < n; ++i) {
      RMetadata m;
      m.name = u30();
      for (uint32_t c = u30(), k = 0; k < c; ++k) {
        uint32_t key = u30();
        m.items.emplace_back(key, u30());
      }
      b.metadata.push_back(m);
    }
    uint32_t classCount = u30();
    for (uint32_t i = 0; i < classCount; ++i) {
      RInstance in;
      in.name = u30();
      in.base = u30();
      in.flags = byte();
      if (in.flags & 0x08) in.protectedNs = u30();
      for (uint32_t c = u30(), k = 0; k < c; ++k) in.interfaces.push_back(u30());
      in.init = u30();
      in.traits = traits();
      b.instances.push_back(in);
    }
    // No second count is stored: classes[i] belongs to instances[i].
    for (uint32_t i = 0; i < classCount; ++i) {
      RInit c;
      c.init = u30();
      c.traits = traits();
      b.classes.push_back(c);
    }
    for (uint32_t n = u30(), i = 0; i < n; ++i) {
      RInit s;
      s.init = u30();
      s.traits = traits();
      b.scripts.push_back(s);
    }
    for (uint32_t n = u30(), i = 0; i < n; ++i) {
      RBody body;
      body.method = u30();
      body.maxStack = u30();
      body.localCount = u30();
      body.initScope = u30();
      body.maxScope = u30();
      body.codeLength = u30();
      need(body.codeLength);
      // The bytecode is stepped over, and only its length is kept.
      p_ += body.codeLength;
      for (uint32_t c = u30(), k = 0; k < c; ++k) {
        RException e;
        e.from = u30();
        e.to = u30();
        e.target = u30();
        e.type = u30();
        e.name = u30();
        body.exceptions.push_back(e);
      }
      body.traits = traits();
      b.bodies.push_back(body);
    }
    // Leftover bytes mean some count or length disagreed with the data, even if every read stayed
    // in bounds.
    if (p_ != end_) throw std::runtime_error("bytes after the last body");
    return b;
  }

 private:
  void need(size_t n) {
    // Compares with the bytes remaining, so a huge n cannot push a pointer beyond the buffer.
    if (static_cast<size_t>(end_ - p_) < n) throw std::runtime_error("read past the end");
  }
  uint8_t byte() {
    need(1);
    return *p_++;
  }
  // Seven bits per byte, lowest group first, with the top bit meaning more follow: AC 02 gives
  // 0x2C + (2 << 7) = 300. Of a fifth byte only the low four bits fit in the result, and a fifth
  // byte that still has its top bit set throws.
  uint32_t u30() {
    uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b = byte();
      v |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    throw std::runtime_error("u30 too long");
  }
  std::vector<RTrait> traits() {
    std::vector<RTrait> out;
    for (uint32_t n = u30(), i = 0; i < n; ++i) {
      RTrait t;
      t.name = u30();
      uint8_t k = byte();
      t.kind = k & 0x0F;
      t.attrs = k & 0xF0;
      switch (t.kind) {
        case 0: case 6:
          t.id = u30();
          t.type = u30();
          t.value = u30();
          // The kind byte exists only for a nonzero value; reading it regardless would shift
          // everything after it.
          if (t.value) t.valueKind = byte();
          break;
        case 1: case 2: case 3: case 4:
          t.id = u30();
          t.index = u30();
          break;
        default: throw std::runtime_error("bad trait kind");
      }
      if (t.attrs & 0x40) {
        for (uint32_t c = u30(), j = 0; j < c; ++j) t.metadata.push_back(u30());
      }
      out.push_back(t);
    }
    return out;
  }

  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace qz::abctest
