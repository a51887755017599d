#pragma once
// Test support for NetStreams on a stand-in server link: the text of an
// AMF0 body, and a NetConnection that counts as connected to a server.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/connection/NetConnectionClasses.h"
#include "player/legacy/LegacyObject.h"
#include "vm/core/ScriptValue.h"

namespace qz::test_netstream {

/// One AMF0 body as text: values joined by "|", strings quoted, objects as
/// {name=value,...} in their order.
class Amf0Text {
 public:
  Amf0Text(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  std::string all() {
    std::string out;
    while (at_ < n_) {
      if (!out.empty()) out += "|";
      if (!value(out)) break;
    }
    return out;
  }

 private:
  bool need(size_t k) const { return at_ + k <= n_; }
  uint32_t u16() {
    const uint32_t v = uint32_t(p_[at_]) << 8 | p_[at_ + 1];
    at_ += 2;
    return v;
  }
  std::string str(size_t len) {
    std::string s(reinterpret_cast<const char*>(p_ + at_), len);
    at_ += len;
    return s;
  }
  bool value(std::string& out) {
    if (!need(1)) return false;
    const uint8_t marker = p_[at_++];
    switch (marker) {
      case 0x00: {
        if (!need(8)) return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | p_[at_++];
        double d;
        std::memcpy(&d, &bits, 8);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        out += buf;
        return true;
      }
      case 0x01:
        if (!need(1)) return false;
        out += p_[at_++] ? "true" : "false";
        return true;
      case 0x02: {
        if (!need(2)) return false;
        const uint32_t len = u16();
        if (!need(len)) return false;
        out += "\"" + str(len) + "\"";
        return true;
      }
      case 0x03:
      case 0x08: {
        if (marker == 0x08) at_ += 4;
        out += "{";
        bool first = true;
        while (need(3)) {
          const uint32_t len = u16();
          if (len == 0 && p_[at_] == 0x09) {
            ++at_;
            break;
          }
          if (!first) out += ",";
          first = false;
          out += str(len) + "=";
          if (!value(out)) return false;
        }
        out += "}";
        return true;
      }
      case 0x05: out += "null"; return true;
      case 0x06: out += "undefined"; return true;
      default: out += "?"; return false;
    }
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
};

/// A connection that counts as connected to a media server whose link the
/// test's factory makes (no server: its core is never made).
inline void markRtmpConnected(ScriptValue nc, String* uri) {
  auto* o = static_cast<net::NetConnectionObject*>(valueObject(nc));
  o->setMode(net::NetConnectionObject::Mode::Rtmp);
  o->setUri(uri);
  if (legacy::LegacyObject* l = o->legacyObject()) l->setBoolMember("isConnected", true);
}

}  // namespace qz::test_netstream
