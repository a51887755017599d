// The browse request's dialog and answer, the script's FileReferenceList and
// the conversion of a script's filter Array.
#include "storage/api/BrowseRequest.h"

#include <atomic>
#include <mutex>

#include "memory/gc/GC.h"
#include "memory/heap/Thread.h"
#include "storage/api/FileReferenceObject.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"

namespace qz::storage {

namespace {

constexpr uint32_t kMaxFilters = 0x100000;
constexpr uint32_t kWaitThreadId = 117;
constexpr uint32_t kWaitStopMillis = 2000;

// A record picked in an open dialog: its metadata may be read and it may be loaded or uploaded.
constexpr uint32_t kSelectedBits = FileAccess::kUpload | FileAccess::kLoadable;

// Whether `object` is of the class `uri`:`name` or one of its subclasses.
bool isOfClass(ScriptObject* object, const char* uri, const char* name) {
  for (Traits* t = object ? object->traits() : nullptr; t; t = t->base()) {
    String* n = t->name();
    Namespace* ns = t->ns();
    if (n && ns && ns->uri() && n->equalsCString(name) && ns->uri()->equalsCString(uri)) return true;
  }
  return false;
}

std::string textOf(VmCore* core, ScriptValue v) {
  if (isNullOrUndefined(v)) return std::string();
  Utf8StringCopy copy(valueToString(core, v));
  return std::string(copy.c_str(), size_t(copy.length()));
}

}  // namespace

// What the wait thread shares with its request: a copy of what the dialog shows, and the answer, written before
// `answered` is raised (the thread's last access but for returning).
struct BrowseRequest::Wait {
  Wait() : thread(kWaitThreadId, "BrowseInfo") {}
  FileDialogs* dialogs = nullptr;
  Kind kind = Kind::Open;
  std::vector<FileDialogFilter> filters;
  std::string initialPath;
  std::string defaultName;
  std::vector<std::string> answer;
  std::atomic<bool> answered{false};
  TSafeThread thread;

  static void body(void* argument) {
    auto* w = static_cast<Wait*>(argument);
    w->thread.suspendPoint();
    if (w->kind == Kind::Save) {
      std::string chosen = w->dialogs->saveDestination(w->defaultName, w->initialPath);
      if (!chosen.empty()) w->answer.push_back(std::move(chosen));
    } else {
      w->answer = w->dialogs->openFiles(w->kind == Kind::List || w->kind == Kind::LegacyList, w->filters, w->initialPath);
    }
    w->answered.store(true, std::memory_order_release);
  }
};

BrowseRequest::BrowseRequest(Kind kind, PlayerFileReference* target, FileReferenceListObject* list)
    : kind_(kind), target_(target), list_(list ? list->gc() : nullptr, list) {}

BrowseRequest::~BrowseRequest() {
  if (wait_ && !wait_->thread.stop(kWaitStopMillis)) abandon(std::move(wait_));
}

void BrowseRequest::start(FileDialogs* dialogs) {
  state_ = kStarted;
  if (dialogs && dialogs->answersLater()) {
    wait_ = std::make_unique<Wait>();
    wait_->dialogs = dialogs;
    wait_->kind = kind_;
    wait_->filters = filters;
    wait_->initialPath = initialPath;
    wait_->defaultName = defaultName;
    if (wait_->thread.start(&Wait::body, wait_.get(), ThreadPriorityMode::Normal, "BrowseInfo", nullptr)) return;
    wait_.reset();  // no thread: the dialog is asked here after all
  }
  if (kind_ == Kind::Save) {
    const std::string chosen = dialogs ? dialogs->saveDestination(defaultName, initialPath) : std::string();
    if (chosen.empty() || !target_) {
      state_ = kSaveCancelled;
      return;
    }
    // The chosen destination: a target of a save, not a file to read.
    target_->setIdentity(chosen, FileAccess::kTarget);
    state_ = kSaveChosen;
    return;
  }
  if (dialogs) answer_ = dialogs->openFiles(kind_ == Kind::List || kind_ == Kind::LegacyList, filters, initialPath);
  if ((kind_ == Kind::Open || kind_ == Kind::Reported) && answer_.size() > 1) answer_.resize(1);
  state_ = kAnswered;
}

bool BrowseRequest::poll() {
  if (!wait_) return state_ != kStarted;
  if (!wait_->answered.load(std::memory_order_acquire)) return false;
  answer_ = std::move(wait_->answer);
  // The thread only returns now: its end is waited for.
  (void)wait_->thread.stop(kWaitStopMillis);
  wait_.reset();
  if ((kind_ == Kind::Open || kind_ == Kind::Reported) && answer_.size() > 1) answer_.resize(1);
  state_ = kAnswered;
  return true;
}

void BrowseRequest::collect() {
  if (kind_ == Kind::Save) {
    if (answer_.empty() || answer_.front().empty() || !target_) {
      state_ = kSaveCancelled;
      return;
    }
    target_->setIdentity(answer_.front(), FileAccess::kTarget);
    state_ = kSaveChosen;
    return;
  }
  if (answer_.empty() || answer_.front().empty() || (kind_ == Kind::Open && !target_)) {
    state_ = kOpenCancelled;
    return;
  }
  if (kind_ == Kind::Open) target_->setIdentity(answer_.front(), kSelectedBits);
  state_ = kSelected;
}

// A wait whose thread did not stop when its request went (a dialog still open at the player's end) is kept for
// the rest of the process, as the thread still runs on it.
void BrowseRequest::abandon(std::unique_ptr<Wait> wait) {
  static std::mutex lock;
  static auto* kept = new std::vector<std::unique_ptr<Wait>>();
  std::lock_guard<std::mutex> hold(lock);
  kept->push_back(std::move(wait));
}

const std::vector<std::string>& BrowseRequest::chosen() const { return answer_; }

// ---- FileReferenceList ----

FileReferenceListObject::~FileReferenceListObject() { fileList_.clear(); }

bool FileReferenceListObject::trace(GC* gc, size_t cursor) {
  const bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(fileList_.get());
  return more;
}

// ---- filters ----

bool browseFilters(Toplevel* toplevel, ArrayObject* array, std::vector<FileDialogFilter>* out) {
  out->clear();
  if (!array) return true;
  VmCore* core = toplevel->core();
  const uint32_t n = std::min<uint32_t>(array->getLength(), kMaxFilters);
  bool typed = false;
  for (uint32_t i = 0; i < n; ++i) {
    const ScriptValue item = array->getByIndex(i);
    ScriptObject* filter = isObjectValue(item) ? valueObject(item) : nullptr;
    const bool isFilter = isOfClass(filter, "pryle.net", "FileFilter");
    FileDialogFilter f;
    if (isFilter) {
      f.description = textOf(core, toplevel->getPublicProperty(objectToValue(filter), core->internLatin1Chars("description")));
      f.extension = textOf(core, toplevel->getPublicProperty(objectToValue(filter), core->internLatin1Chars("extension")));
      f.macType = textOf(core, toplevel->getPublicProperty(objectToValue(filter), core->internLatin1Chars("macType")));
    }
    if (!isFilter || f.description.empty() || f.extension.empty()) {
      if (i == 0) return false;
      break;
    }
    if (i == 0) typed = !f.macType.empty();
    if (typed != !f.macType.empty()) return false;
    out->push_back(std::move(f));
  }
  return true;
}

}  // namespace qz::storage
