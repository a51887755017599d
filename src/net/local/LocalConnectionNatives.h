#pragma once
// The legacy layer's LocalConnection (native class 2200): connecting names,
// encoding calls into AMF0 messages for the shared block, checking received
// messages against the receiver's "allowDomain" and "allowInsecureDomain"
// handlers and the sandbox rules, calling the named method and reporting
// each send's outcome through "onStatus". Every refusal answers false;
// nothing raises. Player's thread only.
//
// Received messages come from other processes: a message names a method
// of the receiving object, so the names a sender may not call (the
// object's own members) are refused on receipt as they are on sending.

#include <cstdint>
#include <string>

namespace qz {
class LegacyAmfCodec;
class SecurityContext;
}  // namespace qz

namespace qz::legacy {
class LegacyObject;
class LegacyRuntime;
struct LegacyNativeCall;
}  // namespace qz::legacy

namespace qz::net {

inline constexpr int32_t kLocalConnectionClass = 2200;
/// The kind of a legacy LocalConnection object.
inline constexpr uint8_t kLegacyLocalConnectionKind = 46;

/// Dispatcher indexes of class 2200.
namespace LocalConnectionIndex {
constexpr uint64_t kConnect = 0;
constexpr uint64_t kSend = 1;
constexpr uint64_t kClose = 2;
constexpr uint64_t kDomain = 3;
constexpr uint64_t kGetIsPerUser = 4;
constexpr uint64_t kSetIsPerUser = 5;
constexpr uint64_t kConstruct = 6;
}  // namespace LocalConnectionIndex

/// Registers the dispatcher of class 2200 (once per process).
void ensureLocalConnectionNatives();
/// Defines "LocalConnection" on the current global object: a constructor of
/// index 6 whose prototype has connect, send, close and domain and the
/// property isPerUser. A global installer (LegacyRuntime::addGlobalInstaller).
void installLocalConnectionClass(legacy::LegacyRuntime& runtime);
void localConnectionNatives(legacy::LegacyNativeCall* call);

/// The header of a received message.
struct LocalConnectionEnvelope {
  int32_t format = 0;  ///< 6, 7, 8 or 9 once parsed
  std::string senderDomain;
  std::string methodName;
  bool exactDomains = false;
  bool secure = true;
  int32_t sandboxKind = 1;
  int32_t swfVersion = 0;
  std::string filePath;
  int32_t extra = 0;
};

/// Reads the header values of a message from a reading codec, leaving it
/// after the method name; false when a value has the wrong type or the
/// bytes end early (the message is dropped).
bool parseLocalConnectionEnvelope(LegacyAmfCodec& codec, LocalConnectionEnvelope* out);

/// Whether a method name is one of the object's own members, which no
/// message may call.
bool isReservedLocalConnectionMethod(const std::string& name);

/// The domain a context's local connection names use: the policy's storage
/// name, "localhost" for files, else the URL's host (`exact`) or superdomain.
std::string localConnectionDomain(SecurityContext* context, bool exact);

}  // namespace qz::net
