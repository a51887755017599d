#pragma once
// The native part of a script FileReference (and of File, its subclass): the
// record that holds the file's identity (path, name, type, access bits) and
// the one operation that may run on it at a time, and the player's manager
// of all records, serviced once per frame. The access checks File and the
// getters make live here too. Player's thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "memory/base/PlayerAsync.h"
#include "player/PlayerHooks.h"

namespace qz {
class ByteArrayObject;
class CollectorRoot;
class Player;
}

namespace qz::storage {

class BrowseRequest;
class FileDialogs;
class FileReferenceListObject;
class FileSystem;
class PlatformFile;
class FileReferenceManager;
class FileReferenceObject;
class FileUpload;
struct UploadRequest;

/// The access bits of a record (also File's public constants).
namespace FileAccess {
constexpr uint32_t kUpload = 1;        ///< metadata readable without a privilege; the file may be uploaded
constexpr uint32_t kLoadable = 2;      ///< load is allowed
constexpr uint32_t kTarget = 4;        ///< a chosen download or save destination
constexpr uint32_t kProgrammatic = 8;  ///< writes need a privilege
constexpr uint32_t kLocalStore = 16;   ///< the application's storage: its own privilege
constexpr uint32_t kTemp = 32;         ///< a temporary item: its own privilege
constexpr uint32_t kAppResource = 64;  ///< inside the application's folder
}  // namespace FileAccess

/// What runs on a record; at most one at a time.
enum class FileOperation : uint32_t { None = 0, Download = 1, BrowseOrUpload = 2, Load = 3, Save = 4 };

/// The record behind one FileReference. Owned by its script object (made by
/// its constructor, destroyed with it); listed by its player's manager from
/// creation to destruction, and in the manager's active list once a File
/// set its path (or an operation chose it) until it goes.
class PlayerFileReference {
 public:
  /// `owner` is null for a legacy file reference (its object reports through `frameStep` and the browse's report).
  PlayerFileReference(FileReferenceObject* owner, FileReferenceManager* manager);
  ~PlayerFileReference();
  PlayerFileReference(const PlayerFileReference&) = delete;
  PlayerFileReference& operator=(const PlayerFileReference&) = delete;

  // ---- identity ----
  bool hasPath() const { return hasPath_; }
  const std::string& path() const { return path_; }
  /// The text after the last ":" or "/" of the path (empty when it ends with one or has neither).
  const std::string& name() const { return name_; }
  /// The name from its last "." on, dot included; null without a name or a dot.
  const char* typeOf();
  uint32_t accessBits() const { return accessBits_; }
  /// Frees path, name and type; clears the bits and the cancelled flag.
  void resetIdentity();
  /// A new identity: `path`, its name, and `bits`.
  void setIdentity(const std::string& path, uint32_t bits);

  // ---- the one operation ----
  FileOperation operation() const { return operation_; }
  /// Takes the record for `op` when nothing runs on it; content older than
  /// SWF 10 runs operations without claiming. False: something runs (2174).
  [[nodiscard]] bool claim(FileOperation op, int32_t swfVersion);
  void releaseOperation() { operation_ = FileOperation::None; }
  /// Gives a claimed operation back if the scope ends before `keep` (a script error thrown by a check after the claim).
  class OperationRelease {
   public:
    explicit OperationRelease(PlayerFileReference& record) : record_(record) {}
    ~OperationRelease() {
      if (armed_) record_.releaseOperation();
    }
    OperationRelease(const OperationRelease&) = delete;
    OperationRelease& operator=(const OperationRelease&) = delete;
    void keep() { armed_ = false; }

   private:
    PlayerFileReference& record_;
    bool armed_ = true;
  };
  bool cancelled() const { return cancelled_; }
  /// Cancels what runs (no event); the record takes a new operation at once.
  void cancel(int32_t swfVersion);

  /// The owner stays alive (counted) while an operation runs or an answer is due.
  void holdOwner();
  void dropOwner();
  FileReferenceObject* owner() const { return owner_; }

  // ---- load and save (one chunk of at most 524288 bytes per frame) ----
  enum TransferState : uint8_t { kIdle = 0, kRunning = 1, kDone = 2, kFailed = 3 };
  /// No control character and none of / \ : * ? " < > % |; the empty name is valid.
  static bool isValidFileName(const std::string& name);
  /// Reads the record's file into `target`, from the next frame on.
  void startLoad(ByteArrayObject* target, FileSystem* files);
  TransferState loadState() const { return TransferState(loadState_); }
  /// The loaded bytes once the load completed, else null.
  ByteArrayObject* loadedData() const;
  /// Writes `source` once a save dialog chose the destination.
  void startSave(ByteArrayObject* source);
  TransferState saveState() const { return TransferState(saveState_); }
  void endLoad();
  void endSave();
  void finishSave();

  /// Sends the record's file as `request` says; `release` gives the claim back before the final events.
  void startUpload(const UploadRequest& request, FileSystem* files, void (*release)(FileReferenceObject*));

  /// The number of the URL check of the record's upload now waiting for its verdict; 0 for none.
  uint32_t uploadRequestId() const { return uploadRequestId_; }
  void setUploadRequestId(uint32_t id) { uploadRequestId_ = id; }

  /// The per-frame step of the record's upload, load and save. Runs listeners.
  void serviceFrame();
  /// The per-frame step of a record that no object of this layer owns (a legacy file reference's).
  std::function<void()> frameStep;
  /// Whether a browse request targets the record.
  bool browsing() const { return browsing_; }
  void setBrowsing(bool on) { browsing_ = on; }

 private:
  friend class FileReferenceManager;

  FileReferenceObject* owner_;        ///< not owned; the object owns the record
  FileReferenceManager* manager_;     ///< null once the manager went first
  PlayerFileReference* next_ = nullptr;        ///< the manager's list of all records
  PlayerFileReference* nextActive_ = nullptr;  ///< the manager's active list
  bool active_ = false;
  bool hasPath_ = false;
  std::string path_;
  std::string name_;
  std::string type_;
  bool typeKnown_ = false;
  uint32_t accessBits_ = 0;
  FileOperation operation_ = FileOperation::None;
  bool cancelled_ = false;
  // What the record holds alive: its owner while something runs on it, the ByteArrays of a load and a save. One
  // root scans the three, and each holds a count.
  struct Kept {
    FileReferenceObject* owner = nullptr;
    ByteArrayObject* loadTarget = nullptr;
    ByteArrayObject* saveSource = nullptr;
  } kept_;
  std::unique_ptr<CollectorRoot> keepAlive_;
  int32_t holds_ = 0;
  bool browsing_ = false;  ///< a browse request targets the record
  // The transfers.
  uint8_t loadState_ = kIdle;
  uint8_t saveState_ = kIdle;
  bool openSent_ = false;
  bool saveConfirmed_ = false;
  std::unique_ptr<FileUpload> upload_;
  uint32_t uploadRequestId_ = 0;
  void (*releaseUpload_)(FileReferenceObject*) = nullptr;
  std::unique_ptr<PlatformFile> loadFile_;
  std::unique_ptr<PlatformFile> saveFile_;
  uint32_t loadSize_ = 0, loadDelivered_ = 0;
  uint32_t saveTotal_ = 0, saveWritten_ = 0;
};

/// One per player, made on first use: every record of the player (newest
/// first) and those that need service each frame. Its registry lets it go
/// at the player's end; records still alive then stay with their objects.
class FileReferenceManager final : public PlayerTickService, public PlayerAsyncObject {
 public:
  /// The player's manager, made when missing; null once the player closes.
  static FileReferenceManager* ensure(Player* player);
  static FileReferenceManager* of(Player* player);

  void add(PlayerFileReference* record);
  /// Takes the record off both lists.
  void remove(PlayerFileReference* record);
  /// Moves the record to the head of the active list.
  void activate(PlayerFileReference* record);
  /// The record whose upload waits for the URL check `requestId`, or null (it went meanwhile).
  PlayerFileReference* findUploadRequest(uint32_t requestId) const;
  int32_t recordCount() const;
  int32_t activeCount() const;

  /// The player's one browse request, or null.
  BrowseRequest* browse() const { return browse_.get(); }
  /// Starts `request` unless one runs (false then): its dialog answers at once, the browse step reports it.
  bool startBrowse(std::unique_ptr<BrowseRequest> request);
  /// The dialogs shown to the user (not owned; null: none, every browse is cancelled).
  void setDialogs(FileDialogs* dialogs) { dialogs_ = dialogs; }
  FileDialogs* dialogs() const { return dialogs_; }

  /// Each frame: the browse step, then the step of every active record.
  void serviceTick(Player& player) override;

 protected:
  void onCancel() override;

 private:
  explicit FileReferenceManager(Player* player);
  ~FileReferenceManager() override;
  void unlinkActive(PlayerFileReference* record);
  void browseStep();
  void fillList(FileReferenceListObject* list, const std::vector<std::string>& paths);

  Player* player_;
  PlayerFileReference* records_ = nullptr;
  PlayerFileReference* active_ = nullptr;
  std::unique_ptr<BrowseRequest> browse_;
  FileDialogs* dialogs_ = nullptr;
};

class FileReferenceObject : public events::EventDispatcherObject {
 public:
  FileReferenceObject(DispatchTable* table, ScriptObject* delegate);
  ~FileReferenceObject() override;

  /// The FileReference of a script value, or null.
  static FileReferenceObject* of(ScriptObject* object) { return dynamic_cast<FileReferenceObject*>(object); }

  PlayerFileReference& record() { return *record_; }
  /// The length of the path that resolving a File may not leave (0: none); only File uses it.
  int32_t redline = 0;

  // ---- access checks (each raises 2037 first when there is no path) ----
  /// Reading the file or its metadata.
  void readCheck();
  /// Changing the file.
  void writeCheck();
  /// Learning the path.
  void pathCheck();
  /// Any file access at all (no path needed).
  static void fileCheck(Toplevel* toplevel);
  /// Demands `privilege` of the calling content; raises the security error.
  static void demand(Toplevel* toplevel, const char* privilege);

 private:
  std::unique_ptr<PlayerFileReference> record_;
};

using FileReferenceClass = events::NativeClass<FileReferenceObject>;

}  // namespace qz::storage
