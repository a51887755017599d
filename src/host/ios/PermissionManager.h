#pragma once
// Whether content may use a device resource, and asking the user when that
// is still open. One per process, made once the root content has started.
// Requests, answers and list changes happen on the main thread; system
// answers from other threads come back through the main-thread queue.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory/gc/GC.h"

namespace qz::host {

enum PermissionKind : int32_t {
  kPermissionLocation = 1,
  kPermissionMicrophone = 2,
  kPermissionCamera = 4,
  kPermissionStorage = 8,
  kPermissionPhotoLibrary = 22,
  kPermissionCameraUi = 50,
};

/// Statuses are the player's constant-string numbers.
enum PermissionStatus : int32_t {
  kPermissionUnknown = 561,
  kPermissionGranted = 562,
  kPermissionOnlyWhenInUse = 563,
  kPermissionDenied = 564,
};

/// Tasks posted from any thread, run on the main thread by drain().
class MainThreadQueue {
 public:
  void post(std::function<void()> task);
  /// Runs what was posted so far, in order; answers how many ran.
  size_t drain();

 private:
  std::mutex lock_;
  std::vector<std::function<void()>> tasks_;
};

/// The system's side: authorisation states and the user prompts. The
/// Linux machine has none of these devices: everything is refused.
class PermissionSource {
 public:
  using Answer = std::function<void(bool granted)>;
  virtual ~PermissionSource() = default;
  /// Location authorisation: 0 undetermined, 1 restricted, 2 denied, 3 always, 4 when in use.
  virtual int32_t locationStatus() { return 2; }
  /// Capture-device authorisation (audio or video): 0 undetermined, 1 restricted, 2 denied, 3 authorised.
  virtual int32_t captureStatus(bool /*video*/) { return 2; }
  virtual int32_t photoLibraryStatus() { return 2; }
  /// Asks the user; `answer` may come on any thread, or never. False when
  /// the system cannot ask at all.
  virtual bool requestCapture(bool /*video*/, Answer /*answer*/) { return false; }
  virtual void requestPhotoLibrary(Answer answer) { answer(false); }
};

/// The Linux host's capture and photo-library permissions (the photo
/// library is the Pictures folder): each kind is asked once and the answer
/// kept in `file` (none: for this run only); a kind refused on the command
/// line is denied without asking and nothing is kept for it. The ask answers
/// at once: granted unless refused.
class DevicePermissionSource final : public PermissionSource {
 public:
  DevicePermissionSource(std::string file, bool denyCamera, bool denyMicrophone);
  /// The location manager's: GeoClue's agent, or the replayed answers.
  int32_t locationStatus() override;
  int32_t captureStatus(bool video) override;
  bool requestCapture(bool video, Answer answer) override;
  int32_t photoLibraryStatus() override { return kept_[2]; }
  void requestPhotoLibrary(Answer answer) override;

 private:
  std::string file_;
  bool deny_[2];
  /// Per kind (0 microphone, 1 camera, 2 photo library): 0 never asked, 2 denied, 3 granted.
  int32_t kept_[3] = {0, 0, 0};
  void save() const;
};

/// What waits for an answer: told (kind, status) once.
class PermissionListener {
 public:
  virtual ~PermissionListener() = default;
  virtual void permissionAnswered(int32_t kind, int32_t status) = 0;
  /// The collected object behind this listener, kept alive while it waits.
  virtual const void* collectedObject() const { return nullptr; }
  int32_t permissionKind = 0;
};

class PermissionManager final : public CollectorRoot {
 public:
  /// The process's manager; null until start() (the root content has started).
  static PermissionManager* instance();
  /// Makes the manager over `gc` (which keeps waiting listeners alive)
  /// once the root content has started; later calls answer the same one.
  static PermissionManager* start(GC* gc, MainThreadQueue* mainQueue, std::unique_ptr<PermissionSource> source);
  /// Destroys the manager (termination).
  static void shutDown();

  /// The player's API version; below 21 every kind is granted.
  void setApiVersion(int32_t version) { apiVersion_ = version; }
  int32_t permissionStatus(int32_t kind) const;
  /// Answers at once when the status is known, else waits for the user;
  /// one system prompt per kind however many listeners wait.
  void requestPermission(int32_t kind, PermissionListener* listener);
  /// Asks for `kind` when still open and answers the status after: the
  /// answer when the system gave it at once (waiting listeners hear it
  /// too), else the status as it stands.
  int32_t requestNow(int32_t kind);
  void addListener(PermissionListener* listener, int32_t kind);
  /// Removes every registration of `listener` (it is going away).
  void removeListener(PermissionListener* listener);
  /// Answers and removes each listener waiting for `kind`.
  void notifyListeners(int32_t kind, int32_t status);
  /// The answer a completed request stored for `kind`; 0 when none.
  int32_t answeredStatus(int32_t kind) const;
  size_t waitingCount() const { return listeners_.size(); }

  bool trace(GC* gc, size_t cursor) override;

 private:
  PermissionManager(GC* gc, MainThreadQueue* mainQueue, std::unique_ptr<PermissionSource> source);
  ~PermissionManager() override;
  /// A system answer: handed to the main thread, then stored and delivered.
  void complete(int32_t kind, bool granted);
  /// The system's answer for `kind`, posted to the main thread (at once
  /// without a queue) and dropped once the manager went.
  PermissionSource::Answer answerLater(int32_t kind);
  /// Asks the system's side for the device or library behind `kind`.
  void askSource(int32_t kind, PermissionSource::Answer answer);

  MainThreadQueue* mainQueue_;
  std::unique_ptr<PermissionSource> source_;
  int32_t apiVersion_ = 82;
  int32_t answered_[64] = {};
  std::list<PermissionListener*> listeners_;
  // Listeners being answered by notifyListeners (null once removed).
  std::vector<PermissionListener*> delivering_;
  // Answers that arrive after the manager went away are dropped.
  std::shared_ptr<bool> alive_;
};

}  // namespace qz::host
