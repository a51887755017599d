#pragma once
// Intrusive list of the objects that derive data from a render resource.
// The resource owns the list; each dependant embeds a link. Joining and
// leaving never allocate. A link is in at most one list, and every link in
// a list names that list as its owner.

#include <cstdint>

namespace qz {

class DependentList;

class DependentLink {
 public:
  /// With an owner, joins the front of its list.
  explicit DependentLink(DependentList* owner = nullptr);
  /// Leaves its list, if any.
  virtual ~DependentLink();
  DependentLink(const DependentLink&) = delete;
  DependentLink& operator=(const DependentLink&) = delete;

  virtual void onNotify(intptr_t argument) = 0;
  virtual bool isReady() = 0;
  virtual int64_t amount(intptr_t /*argument*/) { return 0; }

  /// Joins the front of `owner`'s list; nothing when already there.
  static void attach(DependentList& owner, DependentLink& link);
  /// Leaves `owner`'s list; nothing unless the link belongs to it.
  static void detach(DependentList& owner, DependentLink& link);

  DependentList* owner() const { return owner_; }
  DependentLink* next() const { return next_; }
  DependentLink* previous() const { return previous_; }

 private:
  friend class DependentList;
  DependentLink* next_ = nullptr;
  DependentLink* previous_ = nullptr;
  DependentList* owner_ = nullptr;
};

class DependentList {
 public:
  DependentList() = default;
  /// Every link loses its owner; the links themselves live on.
  virtual ~DependentList();
  DependentList(const DependentList&) = delete;
  DependentList& operator=(const DependentList&) = delete;

  /// onNotify on every link from the front; a link may leave during its own call.
  virtual void notifyAll(intptr_t argument);
  /// True when every link is ready (an empty list is).
  virtual bool allReady();
  virtual int64_t sumOver(intptr_t argument);

  DependentLink* first() const { return first_; }
  DependentLink* last() const { return last_; }

 private:
  friend class DependentLink;
  void insertFront(DependentLink& link);
  void unlink(DependentLink& link);
  DependentLink* first_ = nullptr;
  DependentLink* last_ = nullptr;
};

}  // namespace qz
