#pragma once
// The shape of the commands a connection receives and the answers it sends
// to the server's calls, apart from the core that runs them so that a fuzz
// target and the tests can read a command exactly as the frame service does.
//
// A command message (type 20, or 17 on a connection of object encoding 3,
// whose first byte is then a 0) holds AMF0 values: the command name, the
// transaction id, the command object, then the info object or arguments.
// Player's thread only (the values belong to the legacy layer).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/legacy/LegacyRuntime.h"
#include "vm/builtins/amf/LegacyAmf.h"
#include "vm/containers/VmLists.h"
#include "vm/core/VmFwd.h"

namespace qz {
class GC;
class Player;
}  // namespace qz

namespace qz::media {
class RtmpMessage;
}

namespace qz::net {

/// What one frame takes of a core at most, so that a busy connection
/// cannot stall the frame; the rest waits for the next one.
inline constexpr int32_t kCommandsPerFrame = 16;
inline constexpr int32_t kStreamCommandsPerFrame = 16;
inline constexpr int32_t kStreamDataStepsPerFrame = 17;
inline constexpr int32_t kSharedObjectMessagesPerFrame = 16;
/// Values read of one command at most.
inline constexpr int32_t kMaxCommandValues = 64;
/// The wait for a core's connection threads at player shutdown, per core.
inline constexpr uint32_t kClosingAllowanceMillis = 3000;

/// The bytes of a command message's AMF0 values: the whole payload, or for
/// type 17 on a connection that speaks AMF3 the payload after its leading 0.
/// False when that byte is missing or not 0 (the message is malformed).
bool commandValueBytes(uint8_t type, const uint8_t* payload, uint32_t length, bool amf3Connection,
                       uint32_t* offset);

/// Reads values from `codec` until its bytes are used up, at most
/// kMaxCommandValues; a value cut short by the end is not kept. False when
/// fewer than three values came or the first is not a string (malformed).
bool readCommandValues(LegacyAmfCodec& codec, std::vector<LegacyAmfValue>* values);

/// A command's transaction id: a number, anything else 0.
double commandTransactionId(const LegacyAmfValue& value);

/// The answer to a server's call of a client method: "_result" with the
/// method's return value, or "_error" with {code: "NetConnection.Call.Failed",
/// level: "error"} when no method ran. `codec` is a writing codec; type 17
/// with a leading 0 byte when `amf3Connection`, else 20. Null without memory.
std::unique_ptr<media::RtmpMessage> buildCallAnswer(LegacyAmfCodec& codec, LegacyAmfHost& host, double transactionId,
                                                    bool called, const LegacyAmfValue& returned,
                                                    bool amf3Connection, uint32_t timestamp);

/// Whether two names are equal ignoring ASCII case.
bool sameNameIgnoringCase(const std::string& a, const char* b);

/// The script objects a frame's service pass may touch, held for the pass
/// so that no handler frees one while another is still to be served. Lives
/// on the stack of the pass (the collector sees its list there).
class NetConnectionPins {
 public:
  explicit NetConnectionPins(GC* gc);
  ~NetConnectionPins();
  NetConnectionPins(const NetConnectionPins&) = delete;
  NetConnectionPins& operator=(const NetConnectionPins&) = delete;

  /// Null is ignored.
  void pin(ScriptObject* object);
  void pin(legacy::LegacyObject* object);
  size_t count() const { return scripts_.length() + legacy_.size(); }

 private:
  RcPointerList scripts_;
  std::vector<legacy::LegacyObjectRef> legacy_;
};

/// Puts the connection cores' frame service into `player`'s per-tick
/// network step (once; the player's shut-down waits for the connections to
/// close). Player's thread.
void ensureNetConnectionService(Player* player);

}  // namespace qz::net
