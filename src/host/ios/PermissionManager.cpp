/*
 * Answers whether content may use a device resource, and asks when that is still open. A status
 * query reads the source's small authorisation code and maps it to a player status. A request on
 * an open kind parks its listener, asks the source unless that kind already has a waiter, and
 * returns through the main-thread queue to complete(), which stores the answer and then tells the
 * listeners. listeners_ holds those still waiting, delivering_ those being told now, and alive_
 * lets a late answer see that the manager has gone. Listener pointers are borrowed, so a listener
 * must be removed before it is destroyed.
 */
#include "host/ios/PermissionManager.h"

#include "platform/corelocation/LocationManager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace qz::host {

namespace {

PermissionManager* theManager = nullptr;

// Restricted (1) and denied (2) both come out as denied, as does any unexpected code: 0 gives 561,
// 3 gives 562, 2 gives 564.
int32_t captureToStatus(int32_t s) {
  if (s == 3) return kPermissionGranted;
  if (s == 0) return kPermissionUnknown;
  return kPermissionDenied;
}

int32_t locationToStatus(int32_t s) {
  switch (s) {
    case 0: return kPermissionUnknown;
    case 3: return kPermissionGranted;
    case 4: return kPermissionOnlyWhenInUse;
    default: return kPermissionDenied;
  }
}

// Keeps kinds inside the 64 entries of answered_; `slot` is left untouched when the kind is out of
// range.
bool slotOf(int32_t kind, size_t* slot) {
  if (kind < 0 || kind >= 64) return false;
  *slot = size_t(kind);
  return true;
}

}  // namespace

// deny_ and kept_ are indexed by the `video` flag, microphone at 0 and camera at 1, so the two
// flags are stored in the reverse of their parameter order.
DevicePermissionSource::DevicePermissionSource(std::string file, bool denyCamera, bool denyMicrophone)
    : file_(std::move(file)), deny_{denyMicrophone, denyCamera} {
  if (file_.empty()) return;
  // Lines "microphone granted", "camera denied"; anything else is skipped,
  // so a damaged file only makes a kind ask again.
  std::ifstream in(file_);
  std::string name, answer;
  while (in >> name >> answer) {
    // An unrecognised answer word becomes 0, never asked.
    int32_t state = answer == "granted" ? 3 : answer == "denied" ? 2 : 0;
    if (name == "microphone") kept_[0] = state;
    if (name == "camera") kept_[1] = state;
    if (name == "photos") kept_[2] = state;
  }
}

int32_t DevicePermissionSource::locationStatus() { return platform::LocationManager::authorizationStatus(); }

int32_t DevicePermissionSource::captureStatus(bool video) {
  // The refusal is tested before the kept answer, so a camera stored as granted (3) still reads 2
  // in a run that refuses it, while the file keeps its grant.
  if (deny_[video]) return 2;
  return kept_[video];
}

bool DevicePermissionSource::requestCapture(bool video, Answer answer) {
  if (deny_[video]) {
    answer(false);
    return true;
  }
  // Only an undecided kind changes here; a kept denial (2) stays and answers false.
  if (kept_[video] == 0) {
    kept_[video] = 3;
    save();
  }
  answer(kept_[video] == 3);
  return true;
}

void DevicePermissionSource::requestPhotoLibrary(Answer answer) {
  if (kept_[2] == 0) {
    kept_[2] = 3;
    save();
  }
  answer(kept_[2] == 3);
}

void DevicePermissionSource::save() const {
  if (file_.empty()) return;
  // Written whole beside the file and renamed over it: a run that stops
  // midway leaves the old answers.
  const std::string part = file_ + ".part";
  // Taking the error code keeps create_directories from throwing; if the directory is unusable,
  // the stream below fails and the old file stays.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ignored);
  {
    // The enclosing block closes the stream before the rename.
    std::ofstream out(part, std::ios::trunc);
    static const char* const kNames[3] = {"microphone", "camera", "photos"};
    for (int i = 0; i < 3; ++i) {
      // A kind never asked is left out, so it loads as 0 again.
      if (kept_[i]) out << kNames[i] << ' ' << (kept_[i] == 3 ? "granted" : "denied") << '\n';
    }
    if (!out.flush()) {
      std::remove(part.c_str());
      return;
    }
  }
  if (std::rename(part.c_str(), file_.c_str()) != 0) std::remove(part.c_str());
}

void MainThreadQueue::post(std::function<void()> task) {
  std::lock_guard<std::mutex> hold(lock_);
  tasks_.push_back(std::move(task));
}

size_t MainThreadQueue::drain() {
  std::vector<std::function<void()>> now;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapped out under the lock but run without it, so a task may post more without deadlocking;
    // those wait for the next drain.
    now.swap(tasks_);
  }
  for (auto& task : now) task();
  return now.size();
}

PermissionManager* PermissionManager::instance() { return theManager; }

PermissionManager* PermissionManager::start(GC* gc, MainThreadQueue* mainQueue,
                                            std::unique_ptr<PermissionSource> source) {
  if (!theManager) {
    // A null source becomes the base one, which reports every device as denied. Once a manager
    // exists, the arguments of a later call go unused.
    theManager = new PermissionManager(gc, mainQueue, source ? std::move(source) : std::make_unique<PermissionSource>());
  }
  return theManager;
}

void PermissionManager::shutDown() {
  delete theManager;
  theManager = nullptr;
}

PermissionManager::PermissionManager(GC* gc, MainThreadQueue* mainQueue, std::unique_ptr<PermissionSource> source)
    : CollectorRoot(gc, Kind::Exact), mainQueue_(mainQueue), source_(std::move(source)),
      alive_(std::make_shared<bool>(true)) {}

PermissionManager::~PermissionManager() {
  *alive_ = false;
  listeners_.clear();
  delivering_.clear();
  if (theManager == this) theManager = nullptr;
}

int32_t PermissionManager::permissionStatus(int32_t kind) const {
  if (apiVersion_ < 21) return kPermissionGranted;
  switch (kind) {
    case kPermissionLocation: return locationToStatus(source_->locationStatus());
    case kPermissionMicrophone: return captureToStatus(source_->captureStatus(false));
    case kPermissionCamera:
    case kPermissionCameraUi: return captureToStatus(source_->captureStatus(true));
    case kPermissionPhotoLibrary: return captureToStatus(source_->photoLibraryStatus());
    case kPermissionStorage: return kPermissionGranted;
    // An unlisted kind stays unknown and askSource does nothing for it, so its listener waits
    // until it is notified or removed.
    default: return kPermissionUnknown;
  }
}

void PermissionManager::requestPermission(int32_t kind, PermissionListener* listener) {
  if (!listener) return;
  int32_t status = permissionStatus(kind);
  if (status != kPermissionUnknown) {
    listener->permissionAnswered(kind, status);
    return;
  }
  // A listener already waiting for this kind means a prompt is on screen.
  bool inFlight = std::any_of(listeners_.begin(), listeners_.end(),
                              [&](PermissionListener* l) { return l->permissionKind == kind; });
  // Added after the in-flight test, or it would count itself, and before asking, because the
  // source may answer inside the call.
  addListener(listener, kind);
  if (inFlight) return;
  askSource(kind, answerLater(kind));
}

PermissionSource::Answer PermissionManager::answerLater(int32_t kind) {
  // Called on any thread, perhaps after the manager went: only what was
  // taken here is read, and the answer travels to the main thread.
  std::weak_ptr<bool> alive = alive_;
  MainThreadQueue* queue = mainQueue_;
  return [this, alive, queue, kind](bool granted) {
    auto deliver = [this, alive, kind, granted] {
      // `this` is touched only after this check; the lock fails once the manager's members are
      // gone.
      auto live = alive.lock();
      if (live && *live) complete(kind, granted);
    };
    if (queue) {
      queue->post(deliver);
    } else {
      deliver();
    }
  };
}

void PermissionManager::askSource(int32_t kind, PermissionSource::Answer answer) {
  switch (kind) {
    case kPermissionMicrophone: source_->requestCapture(false, std::move(answer)); break;
    case kPermissionCamera:
    case kPermissionCameraUi: source_->requestCapture(true, std::move(answer)); break;
    case kPermissionPhotoLibrary: source_->requestPhotoLibrary(std::move(answer)); break;
    default: break;  // location asks through its sensor; the rest never
  }
}

int32_t PermissionManager::requestNow(int32_t kind) {
  if (permissionStatus(kind) != kPermissionUnknown) return permissionStatus(kind);
  // An answer given during the call is taken here; one that comes later
  // travels through the main-thread queue like any other.
  struct Pending {
    std::mutex lock;
    bool returned = false;
    std::optional<bool> given;
  };
  // Shared with the callback, which may run long after this call has returned.
  auto pending = std::make_shared<Pending>();
  askSource(kind, [pending, later = answerLater(kind)](bool granted) {
    {
      std::lock_guard<std::mutex> hold(pending->lock);
      // The lock settles the race between answer and return: an answer before `returned` is set is
      // completed below, a later one goes through answerLater, never both.
      if (!pending->returned) {
        pending->given = granted;
        return;
      }
    }
    later(granted);
  });
  std::optional<bool> given;
  {
    std::lock_guard<std::mutex> hold(pending->lock);
    pending->returned = true;
    given = pending->given;
  }
  if (given) complete(kind, *given);
  // Read afresh from the source rather than from the answer just given.
  return permissionStatus(kind);
}

void PermissionManager::complete(int32_t kind, bool granted) {
  int32_t status = granted ? kPermissionGranted : kPermissionDenied;
  size_t slot = 0;
  // Stored before notifying, so a listener that calls answeredStatus sees the new value.
  if (slotOf(kind, &slot)) answered_[slot] = status;
  notifyListeners(kind, status);
}

int32_t PermissionManager::answeredStatus(int32_t kind) const {
  size_t slot = 0;
  return slotOf(kind, &slot) ? answered_[slot] : 0;
}

void PermissionManager::addListener(PermissionListener* listener, int32_t kind) {
  // The kind lives in the listener, not in the list entry, so a listener waits for one kind at a
  // time.
  listener->permissionKind = kind;
  listeners_.push_back(listener);
}

// Entries in delivering_ are nulled rather than erased, which keeps the indexes of a running
// notifyListeners valid.
void PermissionManager::removeListener(PermissionListener* listener) {
  listeners_.remove(listener);
  // One that goes away while the answers are handed out hears nothing.
  std::replace(delivering_.begin(), delivering_.end(), listener, static_cast<PermissionListener*>(nullptr));
}

void PermissionManager::notifyListeners(int32_t kind, int32_t status) {
  // Those waiting now are answered, each once; a listener an answer adds
  // waits for the next one.
  std::vector<PermissionListener*> due;
  // Everyone due leaves the list before the first callback, so callbacks can add or remove
  // listeners without disturbing this iteration.
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    if ((*it)->permissionKind == kind) {
      due.push_back(*it);
      it = listeners_.erase(it);
    } else {
      ++it;
    }
  }
  // A callback may notify again. With two entries in the outer round, the nested one starts at
  // base 2 and shrinks back to 2, leaving the outer entries alone. Indexes are used because its
  // insert can reallocate the vector.
  size_t base = delivering_.size();
  delivering_.insert(delivering_.end(), due.begin(), due.end());
  for (size_t i = base; i < delivering_.size() && i < base + due.size(); ++i) {
    if (PermissionListener* l = delivering_[i]) l->permissionAnswered(kind, status);
  }
  delivering_.resize(base);
}

bool PermissionManager::trace(GC* gc, size_t) {
  for (PermissionListener* l : listeners_) {
    if (const void* object = l->collectedObject()) gc->shadeObject(object);
  }
  // Those being told have already left listeners_, so they are shaded here in case a collection
  // runs during a callback.
  for (PermissionListener* l : delivering_) {
    if (l && l->collectedObject()) gc->shadeObject(l->collectedObject());
  }
  return false;
}

}  // namespace qz::host
