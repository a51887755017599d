#pragma once
// The timelines a media object (camera, microphone, stream) is attached to:
// a singly linked list of {handle, owner slot}. The list holds a counted
// reference to each handle; the owner slot is the field through which the
// timeline points back at the media object, cleared when the node goes.

#include <cstddef>

namespace qz {

/// Counting of a handle kept in an AttachmentList: `Traits::retain(h)` and
/// `Traits::release(h)`.
template <typename Handle, typename Traits>
class AttachmentList {
 public:
  AttachmentList() = default;
  ~AttachmentList() { clear(); }
  AttachmentList(const AttachmentList&) = delete;
  AttachmentList& operator=(const AttachmentList&) = delete;

  /// Adds a node for `handle` unless it is listed already; true when added.
  bool add(Handle* handle, void** ownerSlot) {
    if (!handle || contains(handle)) return false;
    Traits::retain(handle);
    head_ = new Node{head_, handle, ownerSlot};
    return true;
  }
  /// Unlinks the node of `handle`, clears its owner slot and releases the
  /// handle; false when it was not listed.
  bool remove(Handle* handle) {
    for (Node** link = &head_; *link; link = &(*link)->next) {
      if ((*link)->handle != handle) continue;
      Node* node = *link;
      *link = node->next;
      drop(node);
      return true;
    }
    return false;
  }
  /// Removes every node.
  void clear() {
    while (Node* node = head_) {
      head_ = node->next;
      drop(node);
    }
  }
  bool contains(const Handle* handle) const {
    for (Node* n = head_; n; n = n->next)
      if (n->handle == handle) return true;
    return false;
  }
  size_t size() const {
    size_t n = 0;
    for (Node* node = head_; node; node = node->next) ++n;
    return n;
  }
  bool empty() const { return head_ == nullptr; }

 private:
  struct Node {
    Node* next;
    Handle* handle;
    void** ownerSlot;
  };
  static void drop(Node* node) {
    if (node->ownerSlot) *node->ownerSlot = nullptr;
    Traits::release(node->handle);
    delete node;
  }

  Node* head_ = nullptr;  ///< Owned.
};

/// The counting of the second variant: a plain key, not counted.
struct UncountedKey {
  static void retain(const void*) {}
  static void release(const void*) {}
};

/// The variant that keeps a plain key instead of a counted handle.
using KeyAttachmentList = AttachmentList<const void, UncountedKey>;

}  // namespace qz
