#pragma once
// A doubly linked list of messages through their own next/previous links,
// the building block of the stream's message queues. The list owns what it
// holds: a message leaves it only through popFront, unlink or a splice, and
// clear destroys the rest. Invariant: head is null exactly when tail is.

#include <cstdint>
#include <memory>

#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

struct MessageList {
  RtmpMessage* head = nullptr;
  RtmpMessage* tail = nullptr;

  MessageList() = default;
  ~MessageList() { clear(); }
  MessageList(const MessageList&) = delete;
  MessageList& operator=(const MessageList&) = delete;

  bool empty() const { return head == nullptr; }
  /// Takes ownership of `m` and links it last.
  void append(std::unique_ptr<RtmpMessage> m);
  /// Takes ownership of `m` and links it first.
  void prepend(std::unique_ptr<RtmpMessage> m);
  /// Links `m` before `at` (a member of this list; null: last).
  void insertBefore(RtmpMessage* at, std::unique_ptr<RtmpMessage> m);
  /// The head, now the caller's; null when empty.
  std::unique_ptr<RtmpMessage> popFront();
  /// Takes `m` (a member of this list) out, now the caller's.
  std::unique_ptr<RtmpMessage> unlink(RtmpMessage* m);
  /// Destroys every message.
  void clear();
  /// Moves every message of `other` in front of this list's, in order.
  void spliceFront(MessageList& other);
  /// Moves the messages from the head up to (not including) `stop` to the
  /// end of `to`; a null `stop` moves them all.
  void moveFrontTo(RtmpMessage* stop, MessageList& to);
  /// Tail timestamp minus head timestamp; 1 when they are equal or the head
  /// has none; 0 when empty. A video info frame at 1 ms heading the list
  /// stands before the media and is passed over (1 when nothing follows).
  uint32_t duration() const;
  /// The span of several lists: newest tail minus oldest head; 1 when they
  /// are equal, 0 when all are empty.
  static uint32_t spanOf(const MessageList* lists, int32_t count);
  /// Sum of the data sizes.
  double bytes() const;
  uint32_t count() const;
};

}  // namespace qz::media
