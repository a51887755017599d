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

#include "display/events/EventDispatcherObject.h"
#include "vm/object/ClassClosure.h"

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

class NetGroupCore {
 public:
  NetGroupCore(NetGroupObject* object, NetConnectionCore* connection, double serial);
  /// Leaves the group first (quietly) when still attached to its connection.
  ~NetGroupCore();
  NetGroupCore(const NetGroupCore&) = delete;
  NetGroupCore& operator=(const NetGroupCore&) = delete;

  NetGroupObject* object() const { return object_; }
  NetConnectionCore* connection() const { return connection_; }
  double serial() const { return serial_; }
  NetGroupLibrary* handle() const { return handle_.get(); }
  GroupSpecHolder& spec() { return spec_; }
  NetGroupEventSink* events() { return &events_; }
  bool dispatching() const { return dispatching_; }
  bool closePending() const { return closePending_; }

  /// Joins through the connector and posts the outcome for this group.
  void connectGroup();
  /// Close now, or only marked while a status of this group is delivered.
  void requestClose();
  /// "NetGroup.Connect.Closed" on the connection, then the handle leaves.
  void close();
  /// The handle leaves with no event (the script object is going).
  void closeQuietly();
  /// The connection went: the core keeps no link to it.
  void connectionGone();
  /// A status event on the group's script object with the named values.
  void dispatchStatus(const char* code, const char* level, const char* const* names, const ScriptValue* values,
                      int32_t count);

 private:
  NetGroupObject* object_;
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

/// The native part of a script NetGroup. The core lives while this object
/// does and while its connection does.
class NetGroupObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  NetGroupObject(DispatchTable* table, ScriptObject* delegate);
  ~NetGroupObject() override;

  /// The creation serial (a process-wide count kept below 2^54).
  double serial() const { return serial_; }
  NetGroupCore* groupCore() const { return core_.get(); }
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
  /// Drops the core (the connection closed or this object goes).
  void dropCore();

 private:
  /// The connection's core, after the checks every operation but close makes.
  NetConnectionCore* checkedConnection();
  std::vector<uint8_t> serialise(ScriptValue message);

  double serial_;
  std::unique_ptr<NetGroupCore> core_;
};

/// Delivers a queued record of a group kind (0, 1, 2, 4, 5, 7, 8, 9) on the
/// player's thread: dropped when its group closed or went.
void deliverGroupEvent(NetConnectionCore& connection, const QueuedNetEvent& event);
/// The lower-case hexadecimal SHA-256 of the bytes (a post's message ID).
std::string messageIdOf(const uint8_t* bytes, size_t length);

}  // namespace qz::net
