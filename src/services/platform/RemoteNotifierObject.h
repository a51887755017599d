#pragma once
// The native part of pryle.notifications:RemoteNotifier: an event dispatcher
// that counts its listeners of "notification", "status" and "token" and, while
// any is counted, stands on its player's list of notifiers (once). The host
// delivers no token, status or notification to the runtime yet, so the list
// has no reader but the tests. Player's thread only.

#include <cstdint>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"

namespace qz {

class Player;
class RemoteNotifierObject;

/// The notifiers of one player that have listeners of their event types, in
/// the order they gained their first one.
class RemoteNotifierList {
 public:
  /// The player's list, made on first use; it lives while it holds a notifier.
  static RemoteNotifierList& of(Player* player);
  /// The player's list, or null when none of its notifiers is listed.
  static const RemoteNotifierList* find(const Player* player);

  const std::vector<RemoteNotifierObject*>& notifiers() const { return notifiers_; }

 private:
  friend class RemoteNotifierObject;
  void add(RemoteNotifierObject* notifier) { notifiers_.push_back(notifier); }
  /// Takes out the notifier's first occurrence; drops the player's list once it is empty.
  void remove(RemoteNotifierObject* notifier);

  Player* player_ = nullptr;
  std::vector<RemoteNotifierObject*> notifiers_;  ///< Not owned: each notifier takes itself out.
};

class RemoteNotifierObject : public events::EventDispatcherObject {
 public:
  RemoteNotifierObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~RemoteNotifierObject() override;

  void listenerAdded(String* type) override;
  void listenerRemoved(String* type) override;

  /// Whether the notifier stands on its player's list.
  bool listed() const { return list_ != nullptr; }

 private:
  /// The counter of `type` among the three, or null for any other type.
  uint32_t* counterOf(String* type);
  bool anyCounted() const { return notificationListeners_ + statusListeners_ + tokenListeners_ != 0; }

  RemoteNotifierList* list_ = nullptr;  ///< The player's list while listed; not owned.
  uint32_t notificationListeners_ = 0;
  uint32_t statusListeners_ = 0;
  uint32_t tokenListeners_ = 0;
};

using RemoteNotifierClass = events::NativeClass<RemoteNotifierObject>;

}  // namespace qz
