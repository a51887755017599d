#include "media/video/netstream/NetMonitor.h"

#include <map>
#include <memory>

#include "memory/base/PlayerAsync.h"
#include "memory/gc/GC.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "vm/containers/VmLists.h"
#include "vm/core/VmCore.h"

namespace qz::media {

namespace {

/// One per player with monitors, found through its sequence number. One of
/// the player's asynchronous objects: the player's shut-down cancels it,
/// which lets go of the lists while the collector still exists, and its
/// registry then deletes it.
class MonitorList final : public PlayerAsyncObject {
 public:
  MonitorList(Player* player, GC* gc) : PlayerAsyncObject(player), lists_(std::make_unique<Lists>(gc)) {
    setIdle(true);
  }
  WeakPointerList* monitors() { return lists_ ? &lists_->monitors : nullptr; }

 protected:
  void onCancel() override { lists_.reset(); }

 private:
  struct Lists {
    explicit Lists(GC* gc) : root(gc, this, sizeof(Lists)), monitors(gc, 0) {}
    /// Over this record: declared first, it is in place before the list
    /// makes its block and goes after it.
    CollectorRoot root;
    WeakPointerList monitors;  ///< The NetMonitor objects; initial room as the lists grow.
  };
  std::unique_ptr<Lists> lists_;
};

std::map<const Player*, uint32_t>& listsOfPlayers() {
  static std::map<const Player*, uint32_t> table;
  return table;
}

/// The list of `player`, made when `gc` is given and there is none (or the
/// one there was is cancelled); null otherwise.
MonitorList* listOf(Player* player, GC* gc) {
  if (!player) return nullptr;
  auto it = listsOfPlayers().find(player);
  if (it != listsOfPlayers().end()) {
    auto* list = dynamic_cast<MonitorList*>(PlayerAsyncRegistry::instance().find(it->second));
    if (list && !list->isCancelled()) return list;
    listsOfPlayers().erase(it);
  }
  if (!gc || player->isClosing()) return nullptr;
  auto* list = new MonitorList(player, gc);  // the asynchronous-object registry owns it
  listsOfPlayers()[player] = list->sequence();
  return list;
}

}  // namespace

NetMonitorObject::NetMonitorObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

void NetMonitorObject::registerWith(Player* player, SecurityContext* context) {
  context_ = context;
  NetMonitorRegistry::registerNetMonitor(player, this);
}

void NetMonitorRegistry::registerNetMonitor(Player* player, NetMonitorObject* monitor) {
  MonitorList* list = listOf(player, monitor->gc());
  WeakPointerList* monitors = list ? list->monitors() : nullptr;
  if (!monitors) return;
  (void)monitors->removeCollected();
  monitors->add(monitor);
}

void NetMonitorRegistry::unregisterNetMonitor(Player* player, NetMonitorObject* monitor) {
  MonitorList* list = listOf(player, nullptr);
  WeakPointerList* monitors = list ? list->monitors() : nullptr;
  if (!monitors) return;
  const uint32_t at = monitors->indexOf(monitor);
  if (at < monitors->length()) (void)monitors->removeAt(at);
}

bool NetMonitorRegistry::mayAccess(const SecurityContext* viewer, const SecurityContext* stream) {
  return !viewer || !stream || viewer == stream || viewer->canAccess(stream);
}

void NetMonitorRegistry::notifyNetMonitors(Player* player, ScriptObject* stream, SecurityContext* streamContext) {
  MonitorList* list = listOf(player, nullptr);
  WeakPointerList* monitors = list ? list->monitors() : nullptr;
  if (!stream || !monitors) return;
  (void)monitors->removeCollected();
  // The monitors held strongly while the listeners run: a listener may let
  // one go, make another or make a stream.
  RcPointerList live(stream->gc(), 0);
  for (uint32_t i = 0; i < monitors->length(); ++i) {
    auto* m = static_cast<NetMonitorObject*>(monitors->at(i));
    if (m && mayAccess(m->securityContext(), streamContext)) live.add(m);
  }
  for (uint32_t i = 0; i < live.length(); ++i) {
    auto* m = static_cast<NetMonitorObject*>(live.at(i));
    (void)m->dispatchNetMonitorEvent(m->core()->internLatin1Chars("netStreamCreate"), false, false, stream);
  }
}

uint32_t NetMonitorRegistry::liveMonitors(Player* player) {
  MonitorList* list = listOf(player, nullptr);
  WeakPointerList* monitors = list ? list->monitors() : nullptr;
  if (!monitors) return 0;
  (void)monitors->removeCollected();
  return monitors->length();
}

}  // namespace qz::media
