#pragma once
// The envelope a remoting connection posts to an HTTP gateway, and the
// reading of the gateway's answer. Values inside travel already encoded
// (AMF0, with AMF3 behind the switch marker); this layer only frames them.
//
// Layout (big-endian): u16 version, u16 header count, per header: u16 name
// length, name, one must-understand byte, u32 value length, value; u16 body
// count, per body: u16 target length, target, u16 response length,
// response, u32 value length, value. A response has the same layout.
//
// Pure bytes, no script: any thread, fuzzed as a parser of outside input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::net {

/// The calls and headers gathered for one request.
class RemotingBatch {
 public:
  explicit RemotingBatch(uint16_t version) : version_(version) {}

  uint16_t version() const { return version_; }
  /// One call: its method, where its answer goes ("/" and the responder's
  /// number, or "/" alone), and its value (the arguments as one array).
  /// Ignored for an empty target.
  void addBody(const std::string& target, const std::string& response, std::vector<uint8_t> value);
  /// Adds the header, or replaces the one of the same name in place;
  /// ignored for an empty name.
  void setHeader(const std::string& name, bool mustUnderstand, std::vector<uint8_t> value);
  void removeHeader(const std::string& name);
  bool hasBodies() const { return !bodies_.empty(); }
  size_t bodyCount() const { return bodies_.size(); }
  /// The envelope of every header and body; the bodies leave the batch, the
  /// headers stay for the next requests.
  std::vector<uint8_t> takeEnvelope();

 private:
  struct Header {
    std::string name;
    bool mustUnderstand;
    std::vector<uint8_t> value;
  };
  struct Body {
    std::string target, response;
    std::vector<uint8_t> value;
  };
  uint16_t version_;
  std::vector<Header> headers_;
  std::vector<Body> bodies_;
};

/// What reads the answer's values and hears its headers and bodies.
class RemotingResponseHandler {
 public:
  virtual ~RemotingResponseHandler() = default;
  /// Decodes the one value at the start of the bytes; the count it took,
  /// or -1 when it is cut short or cannot be read.
  virtual int64_t decodeValue(const uint8_t* bytes, size_t length) = 0;
  /// A header, its value just decoded; true when someone handled it.
  virtual bool header(const std::string& name, bool mustUnderstand) = 0;
  /// A body, its value just decoded.
  virtual void body(const std::string& target) = 0;
};

enum class RemotingAnswer : uint8_t {
  Ignored,           ///< fewer than 7 bytes: nothing is said
  Read,              ///< every header and body was handed over
  BadVersion,        ///< "NetConnection.Call.BadVersion"
  HeaderFailed,      ///< a header was cut short: nothing more is read
  HeaderNotHandled,  ///< "Client.Header.MustUnderstand" (the header's name is `failedHeader`)
  Underflow,         ///< "Client.Data.UnderFlow": a body was cut short
};

/// Reads an answer to a request of `version`; bodies and headers before a
/// failure have been handed over.
RemotingAnswer readRemotingAnswer(const uint8_t* bytes, size_t length, uint16_t version,
                                  RemotingResponseHandler& handler, std::string* failedHeader = nullptr);

/// Splits a body's target at its last "/": the method after it, and the
/// responder number between the "/" before it and that one (0 when there
/// is none or it is not a number above 0). False when it holds no "/".
bool splitResponseTarget(const std::string& target, std::string* method, uint32_t* responder);

}  // namespace qz::net
