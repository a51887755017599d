#pragma once
// The AS1/AS2 NetStream: native class 2101, the one command function every
// operation of an AS1/AS2 stream goes through (construct 200, onResult 201,
// call 202 with play, publish, pause and seek, close, attachAudio,
// attachVideo, send, setBufferTime, the getters and setters from 300 on),
// the native getter properties it installs on the stream's prototype, and
// the global "NetStream" class whose constructor binds a new stream to its
// NetConnection and asks the server for the stream's id.
//
// The stream object (kind 16) owns a plain `NetStreamCore` (no script
// owner) through its native data: status events go to the object's
// "onStatus" (an error nobody heard to the connection's), data messages
// and the server's calls to its handlers, answers to its calls to the
// responders given.
//
// Commands do nothing when the stream, its core or the arguments are not as
// required; they raise no errors. Player thread only.

#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz {
class DisplayNode;
}

namespace qz::media {

class NetStreamCore;
class RtmpMessage;

constexpr int32_t kLegacyNetStreamClassId = 2101;
/// The stream kind of the object kind byte.
constexpr uint8_t kLegacyNetStreamKind = 16;

/// Command numbers of the AS1/AS2 layer's own (the rest are the API
/// class's, NetStreamCommand).
enum LegacyNetStreamCommand : uint32_t {
  kLegacyGetCheckPolicyFile = 5,
  kLegacySetCheckPolicyFile = 6,
  kLegacyConstruct = 200,
  kLegacyOnResult = 201,
  kLegacyCall = 202,
  kLegacyConstructFromScript = 203,
  kLegacyGetFarId = 340,
  kLegacyGetNearNonce = 341,
  kLegacyGetFarNonce = 342,
  kLegacyGetInfo = 343,
  kLegacyGetMulticastInfo = 344,
};

/// The dispatcher of class 2101. Runs script (status handlers).
void legacyNetStreamNatives(legacy::LegacyNativeCall* call);
/// Registers it under class id 2101 (once per process).
void ensureLegacyNetStreamNatives();
/// Registers it and adds the global "NetStream" class, once per runtime.
void installLegacyNetStreamClass(legacy::LegacyRuntime& rt);

/// The core of an AS1/AS2 stream object, null when it is none (or its core went).
NetStreamCore* legacyNetStreamCoreOf(legacy::LegacyObject* stream);
/// The live AS1/AS2 stream whose sound `node` carries (attachAudio of a
/// clip), or null.
NetStreamCore* legacyStreamSoundingOn(const DisplayNode* node);
/// Installs what the display floor's legacy natives ask of this floor: a
/// clip's attachAudio (LegacyAttachHooks.cpp). Once per process; the
/// stream natives' registration calls it.
void installLegacyMediaAttachHooks();

/// A command message the server sent an AS1/AS2 stream: answers to its
/// calls, status reports, calls of its handlers. False when dropped. Runs script.
bool handleLegacyStreamCommand(NetStreamCore& core, const RtmpMessage& message);
/// A data message's AMF0 body for an AS1/AS2 stream's handlers; false when
/// dropped. Runs script.
bool deliverLegacyStreamData(NetStreamCore& core, const uint8_t* body, uint32_t length);
/// The player shuts down: the AS1/AS2 stream of `core`, if it is one, lets
/// go of its core now (its object may be finalized later).
void releaseLegacyNetStreamCore(NetStreamCore* core);

}  // namespace qz::media
