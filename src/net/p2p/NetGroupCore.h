#pragma once
// The native side of a script NetGroup: the object the script holds
// (NetGroupObject), the player-side core that carries the group's
// specifier, its connection and its library handle (NetGroupCore), the
// operation dispatcher the class's `invoke` reaches by the operation
// indices, and the events the library reports, queued on the connection as
// records and delivered on the player's thread as "netStatus" events.
//
// The library side of a group is reached through NetGroupLibrary: the
// group handle's operations, each run as a synchronous call on the
// connection's network thread. What makes one for a group (the group
// manager's connect) is the connector; tests put a stand-in there.
//
// Player's thread, except the event sink, whose slots the library calls on
// the network thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/events/LegacyBridgeObject.h"
#include "player/legacy/LegacyValue.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class Player;
namespace legacy {
class LegacyObject;
}
}  // namespace qz

namespace qz::net {

class NetConnectionCore;
class NetGroupCore;
class NetGroupObject;
struct QueuedNetEvent;

/// The operation indices of the NetGroup class (its `uint` constants).
enum NetGroupOperation : uint32_t {
  kNetGroupClose = 0,
  kNetGroupConstruct = 203,
  kNetGroupPost = 344,
  kNetGroupSendToNearest = 345,
  kNetGroupSendToNeighbor = 346,
  kNetGroupGetReceiveMode = 347,
  kNetGroupSetReceiveMode = 348,
  kNetGroupGetEstimatedMemberCount = 349,
  kNetGroupGetNeighborCount = 350,
  kNetGroupGetLocalCoverageFrom = 353,
  kNetGroupGetLocalCoverageTo = 354,
  kNetGroupGetReplicationStrategy = 355,
  kNetGroupSetReplicationStrategy = 356,
  kNetGroupUpdateHaveBlocks = 357,
  kNetGroupUpdateWantBlocks = 358,
  kNetGroupWriteRequestedBlock = 359,
  kNetGroupDenyRequestedBlock = 360,
  kNetGroupAddNeighbor = 361,
  kNetGroupAddMemberHint = 362,
};

/// The group handle's operations as the dispatcher calls them (each a
/// synchronous call on the network thread in the real one).
class NetGroupLibrary {
 public:
  virtual ~NetGroupLibrary() = default;
  virtual bool post(const uint8_t* bytes, uint32_t length) = 0;
  /// 0 or 1 sent, -1 no route, anything else an error.
  virtual int32_t sendToNearest(const uint8_t* bytes, uint32_t length, const std::string* groupAddress,
                                const std::string* second, const std::string* third) = 0;
  /// Mode 0 next increasing, 1 next decreasing, 2 all neighbours.
  virtual int32_t sendToNeighbor(const uint8_t* bytes, uint32_t length, int32_t mode) = 0;
  virtual int32_t receiveMode() = 0;
  virtual void setReceiveMode(int32_t mode) = 0;
  virtual double estimatedMemberCount() = 0;
  virtual uint32_t neighborCount() = 0;
  virtual std::string coverageFrom() = 0;
  virtual std::string coverageTo() = 0;
  /// 0 lowest first, 2 rarest first.
  virtual int32_t replicationStrategy() = 0;
  virtual void setReplicationStrategy(int32_t strategy) = 0;
  virtual void updateHaveObjects(double first, double last, bool add) = 0;
  virtual void updateWantObjects(double first, double last, bool add) = 0;
  virtual void writeRequestedObject(int32_t requestId, const uint8_t* bytes, uint32_t length) = 0;
  virtual void denyRequestedObject(int32_t requestId) = 0;
  /// `choice` 0 for a neighbour, 1 for a member hint.
  virtual bool addMember(const std::string& peerId, int32_t choice) = 0;
  virtual bool convertPeerIDToGroupAddress(const std::string& peerId, uint8_t out[32]) = 0;
  /// Posting send data, send control, receive data, receive control,
  /// routing send, receive, replication send, receive (bytes per second).
  virtual void statistics(double out[8]) = 0;
  /// Leaves the group (the handle is released after it).
  virtual void close() = 0;
};

/// What the library reports of one group; each slot copies what it is
/// given into a record on the connection's queue. Any thread.
class NetGroupEventSink {
 public:
  NetGroupEventSink(NetConnectionCore* connection, double serial) : connection_(connection), serial_(serial) {}
  void neighborConnect(const std::string& neighbor, const std::string& peerId);
  void neighborDisconnect(const std::string& neighbor, const std::string& peerId);
  void localCoverageNotify();
  void multicastPublishNotify(const std::string& name);
  void multicastUnpublishNotify(const std::string& name);
  void postingNotify(const uint8_t* bytes, uint32_t length);
  void sendToNotify(const std::string& from, bool fromLocal, const uint8_t* bytes, uint32_t length);
  void fetchSendNotify(double index);
  void fetchFailed(double index);
  void replicationRequest(double index, int32_t requestId);
  void fetchResult(double index, const uint8_t* bytes, uint32_t length);

 private:
  std::unique_ptr<QueuedNetEvent> record(int32_t kind, const char* code) const;
  void post(std::unique_ptr<QueuedNetEvent> record) const;

  NetConnectionCore* connection_;
  double serial_;
};

/// Makes the library side of a group from its specifier text on the
/// connection, with the sink its events go to; null when it cannot join.
using NetGroupConnector =
    std::function<std::unique_ptr<NetGroupLibrary>(NetConnectionCore*, const std::string&, NetGroupEventSink*)>;
/// The connector every group connect uses from now on (at first the rtmfp
/// connection's group manager, NetGroupLink.h; null: every connect fails).
/// Returns the one before.
NetGroupConnector setNetGroupConnector(NetGroupConnector connector);

/// The group's specifier as given: a text that is no group specifier
/// (not beginning "G:" or "g:") is kept and marked.
struct GroupSpecHolder {
  bool notAGroupspec = true;
  std::string text;
  void set(std::string value);
};

/// The arguments of one operation as the dispatcher reads them, over the
/// values of either script layer.
class NetGroupArguments {
 public:
  virtual int32_t count() const = 0;
  virtual bool isText(int32_t i) const = 0;
  virtual bool isNull(int32_t i) const = 0;
  virtual bool isBoolean(int32_t i) const = 0;
  /// An integer or a double.
  virtual bool isNumber(int32_t i) const = 0;
  virtual std::string text(int32_t i) const = 0;
  virtual double number(int32_t i) const = 0;
  virtual bool boolean(int32_t i) const = 0;
  /// The value as message bytes in the connection's encoding.
  virtual std::vector<uint8_t> serialise(int32_t i) = 0;

 protected:
  ~NetGroupArguments() = default;
};

/// An operation's answer, before it becomes a value of the calling layer.
struct NetGroupAnswer {
  enum class Kind : uint8_t { kUndefined, kNull, kText, kNumber, kBoolean };
  Kind kind = Kind::kUndefined;
  std::string text;
  double number = 0;
  bool boolean = false;
  static NetGroupAnswer none() { return {}; }
  static NetGroupAnswer null() { return {Kind::kNull, {}, 0, false}; }
  static NetGroupAnswer ofText(std::string t) { return {Kind::kText, std::move(t), 0, false}; }
  static NetGroupAnswer ofNumber(double d) { return {Kind::kNumber, {}, d, false}; }
  static NetGroupAnswer ofBoolean(bool b) { return {Kind::kBoolean, {}, 0, b}; }
};

/// A new creation serial (process-wide, kept below 2^54 so that a Number
/// holds each exactly).
double nextNetGroupSerial();

class NetGroupCore {
 public:
  NetGroupCore(NetGroupObject* object, NetConnectionCore* connection, double serial);
  /// Leaves the group first (quietly) when still attached to its connection.
  ~NetGroupCore();
  NetGroupCore(const NetGroupCore&) = delete;
  NetGroupCore& operator=(const NetGroupCore&) = delete;

  NetGroupObject* object() const { return object_; }
  /// The AS1/AS2 core object of a group made through the legacy layer's
  /// dispatcher (its native data is this core), or null.
  legacy::LegacyObject* legacyObject() const { return legacyObject_; }
  void setLegacyObject(legacy::LegacyObject* object) { legacyObject_ = object; }
  NetConnectionCore* connection() const { return connection_; }
  double serial() const { return serial_; }
  NetGroupLibrary* handle() const { return handle_.get(); }
  GroupSpecHolder& spec() { return spec_; }
  NetGroupEventSink* events() { return &events_; }
  bool dispatching() const { return dispatching_; }
  bool closePending() const { return closePending_; }

  /// Takes the specifier and joins: a text that is no group specifier
  /// posts "NetGroup.Connect.Failed"; one that allows peer-to-peer asks the
  /// player's permission first (a refusal posts "NetGroup.Connect.Rejected",
  /// an answer not final leaves the group unconnected).
  void start(std::string groupspec);
  /// Joins through the connector and posts the outcome for this group.
  void connectGroup();
  /// Whether an operation is refused: the specifier allows peer-to-peer and
  /// either the connection's script object is gone or the player refuses.
  bool peerToPeerRefused();
  /// Every operation but close (0) and the constructor (203), its
  /// arguments checked; what does not match gives undefined.
  NetGroupAnswer operate(uint32_t index, NetGroupArguments& args);
  /// Close now, or only marked while a status of this group is delivered.
  void requestClose();
  /// "NetGroup.Connect.Closed" on the connection, then the handle leaves.
  void close();
  /// The handle leaves with no event (the script object is going).
  void closeQuietly();
  /// The connection went: the core keeps no link to it.
  void connectionGone();
  /// A status event on the group's script object with the named values
  /// (the AS1/AS2 core object's "onStatus" is LegacyNetGroup.h's).
  void dispatchStatus(const char* code, const char* level, const char* const* names, const ScriptValue* values,
                      int32_t count);
  /// The AS1/AS2 way: {code, level, the named values} to the core object's
  /// "onStatus"; an error no handler heard goes to the connection's.
  void dispatchLegacyStatus(const char* code, const char* level, const char* const* names,
                            const legacy::LegacyValue* values, int32_t count);

 private:
  /// Asks the player's permission hook; whether the group may go on (the
  /// answer is final and not a refusal).
  bool askPermission(bool* refused);

  NetGroupObject* object_;
  legacy::LegacyObject* legacyObject_ = nullptr;
  NetConnectionCore* connection_;
  double serial_;
  GroupSpecHolder spec_;
  NetGroupEventSink events_;
  std::unique_ptr<NetGroupLibrary> handle_;
  bool closePending_ = false;
  bool dispatching_ = false;
  bool closed_ = false;
};

class NetGroupClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit NetGroupClass(DispatchTable* classTable);
};

/// The native part of a script NetGroup: a bridge to its AS1/AS2 core object
/// (class 2108, LegacyNetGroup.h), whose native data is the group's core.
/// The core lives while this object does and while its connection does.
class NetGroupObject : public LegacyBridgeObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  NetGroupObject(DispatchTable* table, ScriptObject* delegate);
  ~NetGroupObject() override;

  /// The creation serial (a process-wide count kept below 2^54).
  double serial() const { return serial_; }
  NetGroupCore* groupCore() const;
  /// The native `ctor`: checks the connection, makes the core and joins.
  /// Throws the numbered errors.
  void constructGroup(ScriptValue connection, String* groupspec);
  /// The dispatcher of every other operation. May throw.
  ScriptValue invoke(uint32_t index, const ScriptValue* args, int32_t count);
  /// The native getters and convertPeerIDToGroupAddress. May throw.
  String* coverage(bool from);
  String* convertPeerIDToGroupAddress(String* peerId);
  /// The eight statistics, or false when there is no core.
  bool statistics(double out[8]);
  /// Drops the core (this object goes): the core object's finaliser runs
  /// first, so the core object is left an empty shell.
  void dropCore();

 private:
  /// The connection's core, after the checks every operation but close makes.
  NetConnectionCore* checkedConnection();
  std::vector<uint8_t> serialise(ScriptValue message);

  double serial_;
};

/// Delivers a queued record of a group kind (0, 1, 2, 4, 5, 7, 8, 9) on the
/// player's thread: dropped when its group closed or went.
void deliverGroupEvent(NetConnectionCore& connection, const QueuedNetEvent& event);
/// The lower-case hexadecimal SHA-256 of the bytes (a post's message ID).
std::string messageIdOf(const uint8_t* bytes, size_t length);

}  // namespace qz::net
