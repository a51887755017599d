#pragma once
// The remote shared-object tests' side of the server plug-in
// (tests/net/rtmp/so_plugin.py, QZ_SO_PLUGIN): message bodies made from its
// JSON descriptions, its reading of what was sent, and a connection that
// keeps every message a shared object queues, on a clock of the test's.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "storage/sharedobject/RemoteSharedObject.h"

#ifndef QZ_SO_PLUGIN
#error "the test target defines QZ_SO_PLUGIN as the path of tests/net/rtmp/so_plugin.py"
#endif

namespace qz::test {

/// The standard output of `command`.
inline std::string remoteWireRun(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline std::string remoteWireHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
  return out;
}

/// A server message body made by the plug-in from its JSON description.
inline std::vector<uint8_t> serverMessage(const std::string& json) {
  const std::string hex = remoteWireRun("python3 " QZ_SO_PLUGIN " make '" + json + "'");
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2) {
    out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

/// What the connection carries: every message queued, the statuses raised
/// on it, and its clock.
struct Wire {
  struct Sent {
    uint8_t type;
    std::vector<uint8_t> body;
    uint32_t timestamp;
  };
  std::vector<Sent> sent;
  std::vector<std::string> statuses;
  double clock = 1000;
  uint32_t encoding = 3;
  std::string uri = "rtmp://media.example.com/chat";
  ScriptObject* script = nullptr;  ///< stands for the connection's script object
  int pins = 0;

  /// The plug-in's reading of message `i`.
  std::string shown(size_t i) const {
    return remoteWireRun(std::string("python3 " QZ_SO_PLUGIN " show ") + (sent[i].type == 16 ? "amf3 " : "amf0 ") +
                         remoteWireHex(sent[i].body));
  }
};

class WireLink final : public RemoteSharedObjectConnection {
 public:
  explicit WireLink(Wire* wire) : wire_(wire) {}
  const void* identity() const override { return wire_; }
  std::string uri() const override { return wire_->uri; }
  uint32_t objectEncoding() const override { return wire_->encoding; }
  ScriptObject* scriptObject() const override { return wire_->script; }
  double clockMillis() const override { return wire_->clock; }
  void queueMessage(uint8_t type, const std::vector<uint8_t>& body, uint32_t timestamp) override {
    wire_->sent.push_back({type, body, timestamp});
  }
  void pinSharedObject(SharedObjectObject*) override { ++wire_->pins; }
  void sendStatus(const char* code, const char* level) override {
    wire_->statuses.push_back(std::string(code) + "/" + level);
  }

 private:
  Wire* wire_;
};

}  // namespace qz::test
