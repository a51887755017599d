#pragma once
// A shared object of the legacy layer kept on the device: the native data of
// its core, with the values in the core's member "data", a legacy object of
// kind "SharedObjectData" whose member store reports every change, nested
// ones included. The flush writes only when a change was reported: the
// records are AMF0, every state byte 0, through the same atomic replace as
// the ActionScript 3 variant. Player thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/sharedobject/LocalSharedObject.h"
#include "storage/sharedobject/RemoteSharedObject.h"
#include "storage/sharedobject/SharedObjectPaths.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

class SharedObjectRegistry;

class LegacyLocalSharedObject final : public LocalSharedObject, public legacy::LegacySharedObjectSink {
 public:
  /// Becomes the native data of `core` (kind "SharedObject"), which owns it.
  LegacyLocalSharedObject(SharedObjectRegistry* registry, legacy::LegacyObject* core, std::string name,
                          SharedObjectPaths paths, bool applicationContent);
  ~LegacyLocalSharedObject();

  legacy::LegacyObject* core() const { return core_; }
  /// The data object, null when "data" holds no object.
  legacy::LegacyObject* data() const;
  const std::string& name() const { return name_; }
  const SharedObjectPaths& paths() const { return paths_; }
  bool needsWrite() const { return needsWrite_; }
  void detachFromRegistry() { registry_ = nullptr; }

  /// Loads the file (an empty data object for a missing or damaged one).
  void readFile();
  /// A new empty data object.
  void resetData();
  /// The file image of the current values; answers whether a property was written.
  bool makeImage(std::vector<uint8_t>* out);

  bool flush() override;
  void close() override;
  uint32_t imageSize() override;
  void clear() override;
  bool isPersistent() const override { return (flags_ & kFlagClientPersistence) != 0; }
  void sharedObjectDataChanged(legacy::LegacyString* member) override;
  bool keepsDeletedMembers() const override { return isRemote() && !storingFromServer_; }

  // ---- A shared object of a media server (LegacyRemoteSharedObject.cpp) ----
  static constexpr uint16_t kFlagClientPersistence = 1;
  static constexpr uint16_t kFlagServerPersistence = 2;
  static constexpr uint16_t kFlagLocal = 4;
  static constexpr uint16_t kFlagSecure = 8;
  bool isRemote() const { return (flags_ & kFlagLocal) == 0; }
  uint16_t flags() const { return flags_; }
  const std::string& remoteUri() const { return remoteUri_; }
  /// Makes this the shared object of the server at `remoteUri` (trimmed).
  void makeRemote(std::string remoteUri, uint16_t flags, double sendInterval);
  /// Binds to `connection` and asks the server for its values (use, with
  /// "?" and `parameters` when given); false for a local one, without a
  /// connection or when the connection leads to another server.
  bool connectRemote(std::unique_ptr<RemoteSharedObjectConnection> connection, const std::string* parameters);
  RemoteSharedObjectConnection* connection() const { return connection_.get(); }
  /// The changes not yet sent, in one change message, at the send interval
  /// unless `forced`; one message awaits its answer at a time.
  void sendChanges(bool forced);
  /// A message (event 6) of `count` values for the handlers of every client.
  void sendMessage(const legacy::LegacyValue* args, int32_t count);
  /// fps: below 0 the frame interval, 0 never automatically, else 1000 / fps ms; then sends.
  void setSendRate(double updatesPerSecond);
  /// close, or during a server's handler at the next frame.
  void requestClose();
  bool closeRequested() const { return closeRequested_; }
  /// The connection went: what was sent and not acknowledged goes again.
  void detach();
  /// The events of a server message after its header.
  void handleSyncMessage(uint32_t version, uint32_t reserved, const uint8_t* events, size_t length);
  /// {code, level} to the script object's "onStatus"; an unheard error goes
  /// to the connection's own status handler.
  void onStatus(const char* code, const char* level);
  bool awaitingAck() const { return awaitingAck_; }
  bool waitingFirstSync() const { return waitingFirstSync_; }
  bool unsentChanges() const { return unsentChanges_; }
  /// The state of data member `name` (0 clean, 1 changed, 2 sent, 3 sent and changed).
  uint8_t memberState(const std::string& name) const;

 private:
  void log(const std::string& line);
  void handleServerMessage(const uint8_t* payload, uint32_t length);
  /// Stores a server's value: linked for tracking, but no change of ours.
  void storeFromServer(legacy::LegacyObject* values, const std::string& name, legacy::LegacyValue value);
  void setMemberState(const std::string& name, uint8_t state);
  SharedObjectRegistry* registry_;
  legacy::LegacyObject* core_;  ///< owns this object
  std::string name_;
  SharedObjectPaths paths_;
  bool applicationContent_;
  bool needsWrite_ = false;
  uint32_t version_ = 0;
  uint16_t flags_ = kFlagClientPersistence | kFlagLocal;
  // The remote protocol state.
  std::string remoteUri_;
  std::unique_ptr<RemoteSharedObjectConnection> connection_;
  uint32_t reserved_ = 0;
  double lastSendTime_ = 0;
  double sendInterval_ = 0;
  bool awaitingAck_ = false;
  bool waitingFirstSync_ = true;
  bool unsentChanges_ = false;
  bool inCallback_ = false;
  bool closeRequested_ = false;
  bool storingFromServer_ = false;
};

struct SharedObjectFileFrame;

/// The AMF0 records of legacy shared-object data after the frame of a
/// file: the version word, then each member with a state byte, read into
/// `into` (a plain object); false when they run past the block or are
/// damaged (what was read may be partly stored).
bool readLegacySharedObjectRecords(legacy::LegacyRuntime& runtime, const uint8_t* image, size_t length,
                                   const SharedObjectFileFrame& frame, legacy::LegacyObject* into, uint32_t* version);
/// A whole file image of `data` under `name` and `longNameKey`; answers
/// whether a property was written.
bool writeLegacySharedObjectFile(legacy::LegacyRuntime& runtime, legacy::LegacyObject* data, uint32_t version,
                                 const std::string& name, const std::string& longNameKey, std::vector<uint8_t>* out);

/// Makes a legacy shared object for `core` (a bare object) and loads its
/// file: method 204 of class 2106 without the path derivation. False when
/// the core is not bare.
bool makeLegacyLocalSharedObject(SharedObjectRegistry* registry, legacy::LegacyObject* core, const std::string& name,
                                 const SharedObjectPaths& paths, bool applicationContent);

}  // namespace qz
