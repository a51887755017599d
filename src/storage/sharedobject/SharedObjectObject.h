#pragma once
// The native part of a script SharedObject kept on the device: its identity
// and paths, the image last written (or read), and whether the values
// differ from the file. Change detection compares serialised images, so
// storing into `data` runs no hook; a flush writes only when the image
// changed, through a temporary file renamed over the old one.
//
// It is a bridge object: its methods reach it through its legacy core (kind
// "SharedObject", native data this object) and the natives of class 2106.
//
// A remote one mirrors a server's shared object over a connection
// (RemoteSharedObject.h): its pending changes go as change requests, one
// message awaiting its answer at a time, and the server's events come back
// into `data` and "sync" events; kept on the device as well, it writes a
// ".sor" file like a local one.
//
// The player's registry (SharedObjectRegistry.h) keeps every open shared
// object alive and writes it when the content goes. Player thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/events/LegacyBridgeObject.h"
#include "storage/sharedobject/LocalSharedObject.h"
#include "storage/sharedobject/RemoteSharedObject.h"
#include "storage/sharedobject/SharedObjectPaths.h"
#include "storage/sharedobject/SharedObjectRecords.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/object/ClassClosure.h"

namespace qz {

class SharedObjectRegistry;

class SharedObjectClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit SharedObjectClass(DispatchTable* classTable);
};

class SharedObjectObject : public LegacyBridgeObject, public LocalSharedObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  SharedObjectObject(DispatchTable* table, ScriptObject* delegate);
  ~SharedObjectObject() override;

  /// Makes its legacy core (kind bridge, native class 2106), which the
  /// dispatcher's "create local" then takes; false when none can be made.
  bool makeCore();
  /// Takes its identity and paths and makes its core a shared object's;
  /// called once, by the dispatcher's "create local", before it is
  /// registered. False without a core or when already attached.
  bool attach(SharedObjectRegistry* registry, std::string name, SharedObjectPaths paths, bool applicationContent);
  /// Null once the registry went (the player closed) or before attach.
  SharedObjectRegistry* registry() const { return registry_; }
  void detachFromRegistry() { registry_ = nullptr; }
  bool isAttached() const { return attached_; }
  const std::string& registryKey() const { return paths_.registryKey; }
  const SharedObjectPaths& paths() const { return paths_; }
  const std::string& name() const { return name_; }

  /// The `data` object (a slot of the script class).
  ScriptObject* data();
  /// Gives the shared object a new empty `data` and forgets the last image.
  void resetData();

  /// Loads the file (the read path, else the legacy path): a missing file
  /// leaves `data` empty; a damaged one, or one of another name, too, with
  /// a log line. Data found at the legacy path is written to the new path
  /// at once and the legacy file removed. May run script (readExternal).
  void readFile();
  /// The file image of the current values, written into the empty buffer
  /// `out`; answers whether a property was written (an image without one
  /// leaves no file). May run script (getters, writeExternal); a script
  /// error passes on. `map`, when given, becomes the map of its records.
  bool makeImage(TaggedBlockBuffer& out, SharedObjectRecordMap* map = nullptr);
  /// Compares the values with the last image; a different one becomes the
  /// last image and marks the shared object as needing writing. Values
  /// that changed only in primitives of the same records are written over
  /// the last image in place; anything else serialises the store anew.
  void detectChanges();
  /// Writes the values when they changed since the last write. False when
  /// the write failed (logged; the old file stays; still needing writing).
  /// May run script.
  bool flush() override;
  /// Writes what is kept on the device; a remote one then sends its
  /// changes, releases the server's object and detaches. May run script.
  void close() override;
  void clear() override;
  /// Keeps a copy of the file last read beside it, named after it with
  /// ".damaged-" and the day (UTC; "-2" and on for more of one day), so
  /// that values found damaged are not lost to the next write. Answers the
  /// copy's path, empty when there was no file or the copy failed.
  std::string keepDamagedCopy() { return keepDamagedFile(paths_.readPath); }
  /// Marks the values as differing from the file (setDirty, clear).
  void markNeedsWrite() { needsWrite_ = true; }
  /// The pending-change state of a property of `data` for a server: 0 clean,
  /// 1 changed and not sent, 2 sent and not acknowledged, 3 sent and changed again.
  uint8_t pendingState(const std::string& name) const;
  /// Sets a property's pending-change state; 0 removes its entry.
  void setPendingState(const std::string& name, uint8_t state);
  /// setDirty: the property changed (1 for a new or clean one, 3 for a sent one),
  /// and the values differ from the file.
  void markPropertyChanged(const std::string& name);
  bool needsWrite() const { return needsWrite_; }
  /// How many flushes wrote their changes over the last image in place.
  uint32_t patchedImages() const { return patchedImages_; }
  /// The length of the current image (0 when no property would be written).
  uint32_t imageSize() override;
  bool isPersistent() const override { return (flags_ & kFlagClientPersistence) != 0; }

  // Remote shared objects: mirrored from a media server over a connection.
  // Flags: bit 0 kept on the device, bit 1 kept on the server, bit 2 local, bit 3 secure.
  static constexpr uint16_t kFlagClientPersistence = 1;
  static constexpr uint16_t kFlagServerPersistence = 2;
  static constexpr uint16_t kFlagLocal = 4;
  static constexpr uint16_t kFlagSecure = 8;
  /// Makes an attached shared object a remote one of the trimmed URI
  /// `remoteUri`, sending its changes every `sendInterval` ms.
  void makeRemote(std::string remoteUri, uint16_t flags, double sendInterval);
  bool isRemote() const { return (flags_ & kFlagLocal) == 0; }
  uint16_t flags() const { return flags_; }
  const std::string& remoteUri() const { return remoteUri_; }
  /// The connection while connected, else null.
  RemoteSharedObjectConnection* connection() const { return connection_.get(); }
  /// connect: closes, then binds to `connection` and sends the use request
  /// (the name, with "?" and `parameters` when given). False for a local
  /// shared object, without a connection, or when the connection's URI and
  /// the remote URI name different servers ("SharedObject.UriMismatch").
  /// Runs script (status listeners, the close's write).
  bool connectRemote(std::unique_ptr<RemoteSharedObjectConnection> connection, const std::string* parameters);
  /// Sends the pending property changes: unforced only when the send
  /// interval passed, never while an answer is awaited.
  void sendChanges(bool forced);
  /// send: one message event with the handler name and arguments.
  /// May run script (getters).
  void sendMessage(const ScriptValue* args, int32_t count);
  /// fps: the interval between automatic sends, then the changes at once.
  void setSendRate(double updatesPerSecond);
  /// close during a server message handler waits for the next frame.
  void requestClose();
  bool closeRequested() const { return closeRequested_; }
  /// Drops the connection (a release was sent, or the connection went).
  void detach();
  /// The events of one server message after its header, whose version and
  /// reserved word become this object's. Runs script (handlers, "sync"
  /// and "netStatus" listeners).
  void handleSyncMessage(uint32_t version, uint32_t reserved, const uint8_t* events, size_t length);
  /// A status for script: a "netStatus" event with {code, level}.
  void onStatus(const char* code, const char* level);
  bool awaitingAck() const { return awaitingAck_; }
  bool waitingFirstSync() const { return waitingFirstSync_; }
  bool unsentChanges() const { return unsentChanges_; }
  double sendInterval() const { return sendInterval_; }

 private:
  void log(const std::string& line);
  /// A server's message event: the handler named first is called on the
  /// client with the other values. Runs script.
  void handleServerMessage(const uint8_t* payload, uint32_t length);
  /// The last image no longer stands for any values.
  void forgetLastImage();
  SharedObjectRecordMap* recordMap();
  /// Removes a file through the registry's file system; a failure is left.
  void removeFile(const std::string& path);
  std::string keepDamagedFile(const std::string& path);

  SharedObjectRegistry* registry_ = nullptr;  ///< Not owned; cleared by the registry's end.
  std::string name_;                          ///< as passed, without one leading "/"
  SharedObjectPaths paths_;
  bool applicationContent_ = false;
  bool attached_ = false;
  bool needsWrite_ = false;
  bool lastImageEmpty_ = true;
  uint32_t patchedImages_ = 0;
  /// The image last written, read or detected (its bytes up to its position).
  TaggedBlockBuffer lastImage_;
  /// What the last image's records were made of (made on first use).
  std::unique_ptr<SharedObjectRecordMap> lastRecords_;
  std::unordered_map<std::string, uint8_t> pendingChanges_;  ///< absent: state 0

  // Remote protocol state.
  uint16_t flags_ = kFlagClientPersistence | kFlagLocal;
  std::string remoteUri_;  ///< trimmed; empty for a local shared object
  uint32_t version_ = 0;   ///< the server's last version
  uint32_t reserved_ = 0;  ///< the server's word, sent back unchanged
  double lastSendTime_ = 0;
  double sendInterval_ = 0;  ///< ms; +inf: only forced sends
  bool awaitingAck_ = false;
  bool waitingFirstSync_ = true;
  bool unsentChanges_ = false;
  bool inCallback_ = false;
  bool closeRequested_ = false;
  std::unique_ptr<RemoteSharedObjectConnection> connection_;
};

}  // namespace qz
