// The player's broadcast of a listener event to a legacy object's listeners.
#include <algorithm>
#include <string>

#include "player/Player.h"
#include "player/legacy/LegacyLoads.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"

namespace qz {

namespace lg = legacy;

lg::LegacyObject* lg::LoadListenerRecord::loaderObject() {
  LegacyObject* o = loader ? loader->resolve() : nullptr;
  if (!o) loader.reset();
  return o;
}

namespace {

// A listener argument: a target whose clip went, or an object out of the
// current context's reach, is passed as null.
lg::LegacyValue focusArgument(lg::LegacyRuntime& rt, lg::LegacyValue v) {
  const lg::LegacyValue held = lg::legacyHeld(v);
  if (lg::legacyTagOf(held) == lg::LegacyTag::kTarget) return rt.objectOfValue(held) ? v : lg::kLegacyNull;
  if (lg::LegacyObject* o = lg::legacyObjectOf(held); o && !rt.canAccessLegacyObject(o)) return lg::kLegacyNull;
  return v;
}

// Each object of `holder`'s "_listeners" gets `method` called. From SWF 7
// on the listeners are those of the moment the broadcast began, so a
// listener added or removed by a listener changes the next one only.
bool broadcastToListeners(lg::LegacyRuntime& rt, lg::LegacyObject* holder, lg::LegacyString* method,
                          const lg::LegacyValue* args, int32_t argc) {
  lg::LegacyValue list = lg::kLegacyUndefined;
  lg::LegacyObject* listeners = nullptr;
  if (!rt.getMember(holder, rt.intern("_listeners"), &list) || !(listeners = rt.objectOfValue(list))) return false;
  const int32_t n = listeners->getLength();
  std::vector<lg::LegacyObjectRef> snapshot;
  const bool fixed = rt.version().executingVersion >= 7;
  if (fixed) {
    for (int32_t i = 0; i < n; ++i) {
      lg::LegacyValue element = lg::kLegacyUndefined;
      lg::LegacyObject* o = listeners->getElement(i, &element) ? rt.objectOfValue(element) : nullptr;
      snapshot.emplace_back(o);
    }
  }
  bool called = false;
  for (int32_t i = 0; i < (fixed ? int32_t(snapshot.size()) : listeners->getLength()); ++i) {
    lg::LegacyObject* listener = nullptr;
    if (fixed) {
      listener = snapshot[size_t(i)].get();
    } else {
      lg::LegacyValue element = lg::kLegacyUndefined;
      if (listeners->getElement(i, &element)) listener = rt.objectOfValue(element);
    }
    if (!listener) continue;
    lg::LegacyValue f = lg::kLegacyUndefined;
    if (!rt.getMember(listener, method, &f)) continue;
    lg::LegacyObject* function = lg::legacyObjectOf(f);
    if (!function || !function->isCallable()) continue;
    (void)rt.callFunction(f, rt.valueOf(listener), args, argc);
    rt.requestActionFlush();
    called = true;
  }
  return called;
}

}  // namespace

bool Player::broadcastMessage(lg::LegacyObject* holder, const char* method, const uint64_t* args, int32_t argc) {
  lg::LegacyRuntime* rt = closed_ ? nullptr : legacyRuntime();
  if (!rt || !holder || !method || !rt->owns(holder)) return false;
  lg::LegacyRuntime::EntryScope entry(*rt);
  std::vector<lg::LegacyValue> passed;
  for (int32_t i = 0; i < argc; ++i) passed.push_back(focusArgument(*rt, args[i]));
  lg::LegacyString* name = rt->intern(method);
  // A broadcaster of its own: the event name first, then the arguments.
  lg::LegacyValue own = lg::kLegacyUndefined;
  if (rt->getMember(holder, rt->intern("broadcastMessage"), &own)) {
    if (lg::LegacyObject* f = lg::legacyObjectOf(own); f && f->isCallable()) {
      passed.insert(passed.begin(), lg::legacyWordOf(name, lg::LegacyTag::kName));
      const lg::LegacyValue r = rt->callFunction(own, rt->valueOf(holder), passed.data(), int32_t(passed.size()));
      rt->requestActionFlush();
      return r == lg::kLegacyTrue;
    }
  }
  return broadcastToListeners(*rt, holder, name, passed.data(), argc);
}

bool Player::broadcastToGlobalListeners(const char* path, const char* method, const uint64_t* args, int32_t argc) {
  lg::LegacyRuntime* rt = closed_ ? nullptr : legacyRuntime();
  if (!rt || !path || !*path || !method) return false;
  // The globals of the moment the broadcast began: the layer's own and every domain's.
  std::vector<lg::LegacyObject*> globals;
  securityRegistry().collectLegacyGlobals(&globals);
  lg::LegacyObject* own = nullptr;
  {
    lg::LegacyRuntime::ContextScope none(*rt, nullptr);
    own = rt->globalOf(nullptr);
  }
  if (own && std::find(globals.begin(), globals.end(), own) == globals.end()) globals.insert(globals.begin(), own);
  std::vector<lg::LegacyObjectRef> held(globals.begin(), globals.end());
  bool handled = false;
  for (const lg::LegacyObjectRef& g : held) {
    if (!g || !rt->owns(g.get())) continue;
    lg::LegacyRuntime::ContextScope scope(*rt, g->owningContext());
    lg::LegacyRuntime::EntryScope entry(*rt);
    // A dotted path walks member by member; a segment missing or no object ends it.
    lg::LegacyObject* listener = g.get();
    const std::string text = path;
    size_t start = 0;
    while (listener && start <= text.size()) {
      const size_t dot = text.find('.', start);
      const std::string segment = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      lg::LegacyValue v = lg::kLegacyUndefined;
      listener = rt->getMember(listener, rt->intern(segment), &v) ? rt->objectOfValue(v) : nullptr;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (listener && listener != g.get()) handled = broadcastMessage(listener, method, args, argc) || handled;
  }
  return handled;
}

}  // namespace qz
