#pragma once
// Asking the user for files: the player's file dialogs, the one browse
// request a player may have at a time, and the script's FileReferenceList.
// A request opens its dialog at once; a dialog that answers inline is waited
// for there, one that answers later (a prompt the user types at) on the
// request's own thread while the player runs on. The player's file-reference
// manager then collects the answer at one frame and reports it ("select" or
// "cancel") at the next. Without dialogs installed nothing is shown and every
// request ends as cancelled. Player's thread only, but for the wait.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "memory/gc/KeptRef.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class ArrayObject;
}

namespace qz::storage {

class FileReferenceManager;
class FileReferenceObject;
class PlayerFileReference;

/// One entry of a browse filter: what the dialog shows, the patterns ("*.png;*.jpg") and an optional type code.
struct FileDialogFilter {
  std::string description;
  std::string extension;
  std::string macType;  ///< empty: none
};

/// The dialogs a player shows. Installed by the host or a test harness. Not
/// owned by the player.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  /// Whether the dialog opened now takes its time (the user answers it): it is then called on the request's
  /// own thread, and must be safe there against the player's thread. False: it answers inline.
  virtual bool answersLater() { return false; }
  /// The files chosen in an open dialog (one at most unless `multiple`); empty when cancelled.
  virtual std::vector<std::string> openFiles(bool multiple, const std::vector<FileDialogFilter>& filters,
                                             const std::string& initialPath) = 0;
  /// The destination chosen in a save dialog; empty when cancelled.
  virtual std::string saveDestination(const std::string& defaultName, const std::string& initialPath) = 0;
};

class FileReferenceListObject;

/// The player's one browse request.
class BrowseRequest {
 public:
  /// LegacyList: a legacy list's multiple open, reported through `report` alone. Reported: an open of one file
  /// for no record (the camera roll's image), reported through `report` alone.
  enum class Kind : uint8_t { Open, List, Save, LegacyList, Reported };
  /// Where a request stands; the manager reports 3 to 8 and then drops it.
  enum State : int32_t {
    kStarted = 1,
    kAnswered = 2,
    kSelected = 3,
    kOpenCancelled = 4,
    kSaveChosen = 7,
    kSaveCancelled = 8,
  };

  /// A request for a record (Open, Save) or for a list (List).
  BrowseRequest(Kind kind, PlayerFileReference* target, FileReferenceListObject* list);
  ~BrowseRequest();
  BrowseRequest(const BrowseRequest&) = delete;
  BrowseRequest& operator=(const BrowseRequest&) = delete;

  Kind kind() const { return kind_; }
  int32_t state() const { return state_; }
  PlayerFileReference* target() const { return target_; }
  void clearTarget() { target_ = nullptr; }
  FileReferenceListObject* list() const { return list_.get(); }

  std::vector<FileDialogFilter> filters;
  std::string initialPath;
  std::string defaultName;
  /// Run by the manager's browse step once the request ended (after the record's own report), for requesters
  /// the step does not know (the legacy layer's objects).
  std::function<void(BrowseRequest&)> report;

  /// Opens the dialog and takes its answer (state 2, or 7 or 8 for a save), or, when the dialog answers
  /// later, starts the wait thread and stays at 1 until the answer is in.
  void start(FileDialogs* dialogs);
  /// While the wait thread runs: takes its answer once it is in (state 2). True when the request is no
  /// longer waiting.
  bool poll();
  /// The paths the dialog answered (a list's new Files are made from them).
  const std::vector<std::string>& chosen() const;
  /// State 2: the answer becomes the target's identity or the list's Files (3), a save's destination (7), or
  /// nothing was chosen (4, or 8 for a save).
  void collect();

 private:
  Kind kind_;
  int32_t state_ = 0;
  PlayerFileReference* target_;     ///< not owned; cleared when the record goes first
  KeptRef<FileReferenceListObject> list_;  ///< content may let go of it while the request lives
  std::vector<std::string> answer_;
  struct Wait;
  static void abandon(std::unique_ptr<Wait> wait);
  std::unique_ptr<Wait> wait_;  ///< the wait thread and what it shares, while it runs
};

/// The native part of a script FileReferenceList: the Files of its last selection.
class FileReferenceListObject : public events::EventDispatcherObject {
 public:
  FileReferenceListObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~FileReferenceListObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The Array of the last selection; null before the first browse.
  ScriptObject* fileList() const { return fileList_.get(); }
  void setFileList(ScriptObject* list) { fileList_.set(gc(), this, list); }

 private:
  CountedBarrierPointer<ScriptObject> fileList_;
};

using FileReferenceListClass = events::NativeClass<FileReferenceListObject>;

/// The filters of a browse from a script's Array of FileFilter objects: at
/// most the first 1048576 elements, ending before the first element that is
/// no FileFilter or lacks a description or an extension. False (2097) when
/// that is the first element, or when type codes are given for some filters
/// and not for others. Runs script (the coercions).
[[nodiscard]] bool browseFilters(Toplevel* toplevel, ArrayObject* array, std::vector<FileDialogFilter>* out);

}  // namespace qz::storage
