/*
 * Links messages into an owning list through their own pointers and measures the time the list
 * covers. Every insertion ends in insertBefore and every removal in unlink or spliceFront, so the
 * rules for head and tail are kept in those three.
 */
#include "media/video/containers/MessageList.h"

#include <algorithm>

namespace qz::media {

void MessageList::append(std::unique_ptr<RtmpMessage> m) { insertBefore(nullptr, std::move(m)); }

void MessageList::prepend(std::unique_ptr<RtmpMessage> m) { insertBefore(head, std::move(m)); }

// A null position links the message last, which also makes prepend work on an empty list, where
// head is null. Ownership passes from the smart pointer to the links here and returns in unlink.
void MessageList::insertBefore(RtmpMessage* at, std::unique_ptr<RtmpMessage> owned) {
  if (!owned) return;
  RtmpMessage* m = owned.release();
  m->next = at;
  m->previous = at ? at->previous : tail;
  if (m->previous) m->previous->next = m;
  else head = m;
  if (at) at->previous = m;
  else tail = m;
}

std::unique_ptr<RtmpMessage> MessageList::popFront() { return head ? unlink(head) : nullptr; }

// The message must belong to this list: with a null neighbour, head or tail is overwritten.
std::unique_ptr<RtmpMessage> MessageList::unlink(RtmpMessage* m) {
  if (m->previous) m->previous->next = m->next;
  else head = m->next;
  if (m->next) m->next->previous = m->previous;
  else tail = m->previous;
  m->next = m->previous = nullptr;
  return std::unique_ptr<RtmpMessage>(m);
}

void MessageList::clear() {
  while (head) (void)popFront();
}

// The other list must not be this one. It is left empty, so its destructor does not destroy the
// messages moved.
void MessageList::spliceFront(MessageList& other) {
  if (other.empty()) return;
  if (empty()) {
    head = other.head;
    tail = other.tail;
  } else {
    other.tail->next = head;
    head->previous = other.tail;
    head = other.head;
  }
  other.head = other.tail = nullptr;
}

void MessageList::moveFrontTo(RtmpMessage* stop, MessageList& to) {
  while (head && head != stop) to.append(popFront());
}

// An info frame at 1 followed by messages from 4000 to 4600 gives 600, not 4599. The timestamp
// 0xFFFFFFFF stands for none.
uint32_t MessageList::duration() const {
  if (!head) return 0;
  const RtmpMessage* first = head;
  if (first->isVideoInfoFrame() && first->timestamp() == 1) first = first->next;
  if (!first) return 1;
  const uint32_t from = first->timestamp(), to = tail->timestamp();
  if (to == from || from == 0xFFFFFFFFu) return 1;
  // Lists are in arrival order; a stream whose times went back spans nothing.
  return to > from ? to - from : 0;
}

// Lists holding 1000 to 1500 and 900 to 1400 span 1500 - 900 = 600. Empty lists are passed over.
uint32_t MessageList::spanOf(const MessageList* lists, int32_t count) {
  uint32_t newest = 0, oldest = 0xFFFFFFFFu;
  bool any = false;
  for (int32_t i = 0; i < count; i++) {
    if (!lists[i].head) continue;
    any = true;
    newest = std::max(newest, lists[i].tail->timestamp());
    oldest = std::min(oldest, lists[i].head->timestamp());
  }
  if (!any) return 0;
  return newest == oldest ? 1 : newest > oldest ? newest - oldest : 0;
}

double MessageList::bytes() const {
  double sum = 0;
  for (const RtmpMessage* m = head; m; m = m->next) sum += m->dataSize();
  return sum;
}

uint32_t MessageList::count() const {
  uint32_t n = 0;
  for (const RtmpMessage* m = head; m; m = m->next) n++;
  return n;
}

}  // namespace qz::media
