#include "media/video/containers/MessageList.h"

namespace qz::media {

void MessageList::append(std::unique_ptr<RtmpMessage> m) { insertBefore(nullptr, std::move(m)); }

void MessageList::prepend(std::unique_ptr<RtmpMessage> m) { insertBefore(head, std::move(m)); }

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
