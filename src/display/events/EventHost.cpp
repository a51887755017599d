/*
 * Supplies the default behaviour of an event host and finds the host that serves a given core.
 * Lookup tries the list of installed hosts, then the process-wide default, then a static fallback,
 * so a caller gets a non-null host even before any set-up. A mutex guards the list, while an
 * atomic count of its entries lets lookups skip that mutex as long as nothing is installed. Hosts
 * are held as raw pointers and are not deleted here.
 */
#include "display/events/EventHost.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/SweepQueries.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventObject.h"
#include "vm/core/VmCore.h"

namespace qz::events {

namespace {
constinit PlayerEventHooks gPlayerEventHooks{};
}  // namespace

PlayerEventHooks& playerEventHooks() { return gPlayerEventHooks; }

void* EventHost::securityContextOfDispatcher(EventDispatcherObject* dispatcher) {
  return securityContextOf(dispatcher);
}

namespace {

std::mutex gHostLock;
std::atomic<EventHost*> gDefault{nullptr};
// Entries in hosts(). A core's host is installed before the core dispatches
// (on its thread, or handed over with the core), so a lookup that reads 0
// here cannot miss its own core's entry and skips the lock.
std::atomic<uint32_t> gInstalled{0};
std::vector<std::pair<VmCore*, EventHost*>>& hosts() {
  static std::vector<std::pair<VmCore*, EventHost*>> list;
  return list;
}

}  // namespace

// True tells the caller to write its line. A null dispatcher or event cannot be offered to
// listeners, so it answers true and the line still comes out.
bool EventHost::reportUnhandledErrorEvent(EventDispatcherObject* dispatcher, EventObject* event) {
  if (!dispatcher || !event) return true;
  return !offerUncaughtError(dispatcher, dispatcher->toplevel(), objectToValue(event));
}

bool EventHost::canDispatch(VmCore* core) { return !gcInPresweep(core->gc()); }

void EventHost::listenerThrew(EventDispatcherObject*, ThrownValue*) {}

uint64_t EventHost::completedCollections(VmCore* core) { return core->gc()->stats().cycles; }

void EventHost::raiseError(VmCore* core, int32_t classNumber, int32_t number, String* a1, String* a2) {
  core->throwErrorOfBuiltinClass(classNumber, number, a1, a2);
}

String* EventHost::errorMessage(VmCore* core, int32_t number, String* a1, String* a2, String* a3) {
  return core->buildErrorMessage(number, a1, a2, a3);
}

EventHost* EventHost::of(VmCore* core) {
  if (gInstalled.load(std::memory_order_acquire) != 0) {
    std::lock_guard<std::mutex> guard(gHostLock);
    for (auto& [c, h] : hosts()) {
      if (c == core) return h;
    }
  }
  if (EventHost* d = gDefault.load(std::memory_order_acquire)) return d;
  static EventHost fallback;
  return &fallback;
}

void EventHost::setDefault(EventHost* host) { gDefault.store(host, std::memory_order_release); }

void EventHost::install(VmCore* core, EventHost* host) {
  std::lock_guard<std::mutex> guard(gHostLock);
  auto& list = hosts();
  // Erasing an existing entry first keeps one entry per core. With a single core, replacing its
  // host leaves the count at 1, and a null host takes it to 0.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == core) {
      list.erase(it);
      break;
    }
  }
  if (host) list.emplace_back(core, host);
  gInstalled.store(static_cast<uint32_t>(list.size()), std::memory_order_release);
}

}  // namespace qz::events
