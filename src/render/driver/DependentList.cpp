/*
 * Keeps resource dependants in a doubly linked list whose nodes live inside the dependants. All
 * joining and leaving goes through insertFront and unlink, which update neighbours, list ends and
 * owner together. Either side may be destroyed first, as each destructor undoes the tie.
 */
#include "render/driver/DependentList.h"

namespace qz {

DependentLink::DependentLink(DependentList* owner) {
  if (owner) owner->insertFront(*this);
}

DependentLink::~DependentLink() {
  if (owner_) owner_->unlink(*this);
}

void DependentLink::attach(DependentList& owner, DependentLink& link) {
  if (link.owner_ == &owner) return;
  // A link is in one list at most: leaving the old one keeps both lists whole.
  if (link.owner_) link.owner_->unlink(link);
  owner.insertFront(link);
}

void DependentLink::detach(DependentList& owner, DependentLink& link) {
  if (link.owner_ != &owner) return;
  owner.unlink(link);
}

void DependentList::insertFront(DependentLink& link) {
  link.next_ = first_;
  link.previous_ = nullptr;
  if (first_) first_->previous_ = &link;
  else last_ = &link;
  first_ = &link;
  link.owner_ = this;
}

void DependentList::unlink(DependentLink& link) {
  if (link.previous_) link.previous_->next_ = link.next_;
  else first_ = link.next_;
  if (link.next_) link.next_->previous_ = link.previous_;
  else last_ = link.previous_;
  // Clearing the owner keeps the link's destructor from unlinking it a second time.
  link.next_ = link.previous_ = nullptr;
  link.owner_ = nullptr;
}

DependentList::~DependentList() {
  while (first_) unlink(*first_);
}

void DependentList::notifyAll(intptr_t argument) {
  for (DependentLink* l = first_; l;) {
    // The successor is read before the call because the link may leave or be destroyed in it. The
    // callback must not remove that successor; links joined at the front meanwhile are not
    // visited.
    DependentLink* next = l->next_;
    l->onNotify(argument);
    l = next;
  }
}

bool DependentList::allReady() {
  for (DependentLink* l = first_; l; l = l->next_)
    if (!l->isReady()) return false;
  return true;
}

int64_t DependentList::sumOver(intptr_t argument) {
  int64_t sum = 0;
  for (DependentLink* l = first_; l; l = l->next_) sum += l->amount(argument);
  return sum;
}

}  // namespace qz
