// Uncaught errors and unheard error-like events offered to the
// uncaughtErrorEvents dispatchers along the chain of loaders.

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventSpans.h"
#include "display/events/EventObject.h"
#include "display/events/internal/ListenerRegistry.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/object/FunctionObject.h"
#include "vm/runtime/TryFrame.h"

namespace qz::events {

void EventDispatcherObject::invokeUncaughtErrorListeners(EventObject* event) {
  ListenerRegistry* reg = registry_.get();
  if (!reg) return;
  bool capture = event->eventPhase == kCapturingPhase;
  GcPointerList& table = reg->table(capture);
  if (table.length() == 0) return;
  EventSpan span(".as.eventdispatcheruncaughterror");
  String* type = core()->internLatin1Chars("uncaughtError");
  // From the highest priority down, without finding the place again: the
  // listeners here do not re-enter this walk.
  for (uint32_t pos = table.length(); pos-- > 0;) {
    if (pos >= table.length()) continue;
    ListenerList* list = listenerList(type, capture, ListenerRegistry::bucketAt(table, pos)->priority, false);
    uint32_t count = list ? list->length() : 0;
    if (count == 0) continue;
    GcPointerList snapshot(gc(), count, reinterpret_cast<void* const*>(list->records_.elements()));
    for (uint32_t i = 0; i < count; ++i) {
      FunctionObject* fn = static_cast<ListenerRecord*>(snapshot.at(i))->liveFunction();
      if (!fn) continue;
      ScriptValue argv[2] = {kNullObjectValue, objectToValue(event)};
      // An error of an uncaughtError listener is not reported again.
      guardScript(core(), kTryFrameNative, [&] { fn->call(1, argv); }, [](ThrownValue*) {});
      if (event->stopImmediatePropagation) return;
    }
  }
}

void dispatchUncaughtErrorThroughLoaders(EventObject* event, const LoaderChainEntry* chain, uint32_t length) {
  if (!event || length == 0) return;
  // Each side of an entry: the object that stands as currentTarget and its dispatcher.
  auto visit = [&](ScriptObject* object, EventDispatcherObject* dispatcher) {
    if (!object) return false;
    event->setCurrentTarget(object);
    if (dispatcher) dispatcher->invokeUncaughtErrorListeners(event);
    return event->stopImmediatePropagation;
  };
  const LoaderChainEntry& first = chain[0];
  event->setTarget(first.loaderInfo);
  // 1. Capture, outermost first; within an entry the LoaderInfo before the Loader.
  event->eventPhase = kCapturingPhase;
  for (uint32_t i = length; i-- > 0;) {
    // The first entry's LoaderInfo is the target: it is visited at the target only.
    if (i > 0 && visit(chain[i].loaderInfo, chain[i].loaderInfoEvents)) return;
    if (visit(chain[i].loader, chain[i].loaderEvents)) return;
    if (event->stopPropagation) return;
  }
  // 2. Target.
  event->eventPhase = kAtTarget;
  if (first.loaderInfo) {
    event->setCurrentTarget(first.loaderInfo);
    if (first.loaderInfoEvents) first.loaderInfoEvents->invokeUncaughtErrorListeners(event);
  }
  if (event->stopped()) return;
  // 3. Bubble, whether or not the event bubbles.
  event->eventPhase = kBubblingPhase;
  for (uint32_t i = 0; i < length; ++i) {
    if (i > 0 && visit(chain[i].loaderInfo, chain[i].loaderInfoEvents)) return;
    if (visit(chain[i].loader, chain[i].loaderEvents)) return;
    if (event->stopPropagation) return;
  }
}

bool offerUncaughtError(ScriptObject* origin, Toplevel* toplevel, ScriptValue error) {
  if (!origin || !toplevel) return false;
  VmCore* vm = origin->core();
  EventHost* host = EventHost::of(vm);
  if (host->uncaughtErrorListenerCount(vm) == 0) return false;
  ClassClosure* cls = host->eventClass(toplevel, EventClassId::UncaughtErrorEvent);
  if (!cls) return false;
  ScriptValue argv[5] = {objectToValue(cls), stringToValue(vm->internLatin1Chars("uncaughtError")), kTrueValue,
                         kTrueValue, error ? error : kNullObjectValue};
  EventObject* event = EventObject::ofValue(cls->construct(4, argv));
  LoaderChainEntry chain[kMaxLoaderChain] = {};
  uint32_t length = host->loaderChain(origin, chain, kMaxLoaderChain);
  dispatchUncaughtErrorThroughLoaders(event, chain, length);
  return event && event->defaultPrevented;
}

}  // namespace qz::events
