// The bodies and natives of pryle.notifications (notifications.as) and pryle.desktop:NotificationType: the
// subscription options keep only the style words the system knows, a notifier asks the host to register for its
// styles, and its listeners of the three notification event types put it on its player's list.
#include "services/platform/RemoteNotifierObject.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apilib/NotificationType.h"
#include "apilib/RemoteNotifier.h"
#include "apilib/RemoteNotifierSubscribeOptions.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

// The lists by player. Players of workers run on their own threads, so the table itself is locked; each list is
// touched only by its player's thread.
std::mutex gListsLock;
std::map<const Player*, std::unique_ptr<RemoteNotifierList>>& lists() {
  static std::map<const Player*, std::unique_ptr<RemoteNotifierList>> table;
  return table;
}

Player* playerOf(ScriptObject* object) {
  PlayerVmCore* core = PlayerVmCore::of(object->core());
  return core ? core->player() : nullptr;
}

}  // namespace

RemoteNotifierList& RemoteNotifierList::of(Player* player) {
  std::lock_guard<std::mutex> hold(gListsLock);
  std::unique_ptr<RemoteNotifierList>& list = lists()[player];
  if (!list) {
    list = std::make_unique<RemoteNotifierList>();
    list->player_ = player;
    list->notifiers_.reserve(128);
  }
  return *list;
}

const RemoteNotifierList* RemoteNotifierList::find(const Player* player) {
  std::lock_guard<std::mutex> hold(gListsLock);
  auto it = lists().find(player);
  return it == lists().end() ? nullptr : it->second.get();
}

void RemoteNotifierList::remove(RemoteNotifierObject* notifier) {
  for (auto it = notifiers_.begin(); it != notifiers_.end(); ++it) {
    if (*it == notifier) {
      notifiers_.erase(it);
      break;
    }
  }
  if (!notifiers_.empty()) return;
  std::lock_guard<std::mutex> hold(gListsLock);
  lists().erase(player_);  // destroys this list
}

RemoteNotifierObject::~RemoteNotifierObject() {
  if (list_) list_->remove(this);
}

uint32_t* RemoteNotifierObject::counterOf(String* type) {
  if (!type) return nullptr;
  if (type->equalsCString("notification")) return &notificationListeners_;
  if (type->equalsCString("status")) return &statusListeners_;
  if (type->equalsCString("token")) return &tokenListeners_;
  return nullptr;
}

void RemoteNotifierObject::listenerAdded(String* type) {
  uint32_t* counter = counterOf(type);
  if (!counter) return;
  if (!list_) {
    Player* player = playerOf(this);
    if (!player) return;
    list_ = &RemoteNotifierList::of(player);
    list_->add(this);
  }
  ++*counter;
}

void RemoteNotifierObject::listenerRemoved(String* type) {
  uint32_t* counter = counterOf(type);
  if (!counter || !list_ || *counter == 0) return;
  --*counter;
  if (anyCounted()) return;
  RemoteNotifierList* list = list_;
  list_ = nullptr;
  list->remove(this);
}

}  // namespace qz

namespace qz::abc_apilib {
using namespace as;

namespace {

bool isStyleWord(String* s) {
  return s && (s->equalsCString("alert") || s->equalsCString("sound") || s->equalsCString("badge"));
}

VectorBaseObject* newStringVector(MethodEnv* env) {
  ClassClosure* stringClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::String));
  return VectorClass::createVector(env->toplevel(), stringClass, 0);
}

// The texts of a Vector.<String>; null elements become empty words, which no style matches.
std::vector<std::string> wordsOf(ScriptObject* vector) {
  std::vector<std::string> words;
  VectorBaseObject* v = vector ? VectorBaseObject::fromValue(objectToValue(vector)) : nullptr;
  for (uint32_t i = 0; v && i < v->getLength(); ++i) {
    ScriptValue item = v->getByIndex(i);
    if (!isStringValue(item)) {
      words.emplace_back();
      continue;
    }
    Utf8StringCopy copy(valueString(item));
    words.emplace_back(copy.c_str(), size_t(copy.length()));
  }
  return words;
}

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = static_cast<PlayerToplevel*>(env->toplevel())->playerCore();
  return core ? core->player() : nullptr;
}

}  // namespace

// public function NotificationType() {}
void NotificationType_ctor(NotificationType, MethodEnv*) {}

// public function RemoteNotifierSubscribeOptions() { notificationStyles = null; }
void RemoteNotifierSubscribeOptions_ctor(RemoteNotifierSubscribeOptions self, MethodEnv*) {
  self.notificationStyles(nullptr);
}

// public function get notificationStyles():Vector.<String> { return _notificationStyles; }
ScriptObject* RemoteNotifierSubscribeOptions_get_notificationStyles(RemoteNotifierSubscribeOptions self, MethodEnv*) {
  return self._notificationStyles();
}

// public function set notificationStyles(value:Vector.<String>):void {
//   _notificationStyles = new Vector.<String>();
//   for (var i:int = 0; value != null && i < value.length; i++)
//     if (value[i] == "alert" || value[i] == "sound" || value[i] == "badge") _notificationStyles.push(value[i]);
// }
void RemoteNotifierSubscribeOptions_set_notificationStyles(RemoteNotifierSubscribeOptions self, ScriptObject* value_,
                                                           MethodEnv* env) {
  VectorBaseObject* kept = newStringVector(env);
  self._notificationStyles(kept);
  VectorBaseObject* given = value_ ? VectorBaseObject::fromValue(objectToValue(value_)) : nullptr;
  for (uint32_t i = 0; given && i < given->getLength(); ++i) {
    ScriptValue item = given->getByIndex(i);
    if (!isStringValue(item) || !isStyleWord(valueString(item))) continue;
    Utf8StringCopy word(valueString(item));
    uint32_t at = kept->getLength();
    kept->setLength(at + 1);
    kept->convertAndStore(at, stringToValue(env->core()->internLatin1Chars(word.c_str())));
  }
}

// public function RemoteNotifier() { super(); }
void RemoteNotifier_ctor(RemoteNotifier self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

// The player's styles, made on first request and kept: the same Vector on every call.
ScriptObject* RemoteNotifier_static_get_supportedNotificationStyles(::qz::RemoteNotifierClass* self, MethodEnv* env) {
  RemoteNotifierClass notifier(self);
  if (ScriptObject* kept = notifier._supportedStyles()) return kept;
  VectorBaseObject* styles = newStringVector(env);
  notifier._supportedStyles(styles);
  Player* player = playerOf(env);
  std::vector<std::string> words = player ? player->platform().remoteNotificationStyles() : std::vector<std::string>{};
  for (const std::string& word : words) {
    uint32_t at = styles->getLength();
    styles->setLength(at + 1);
    styles->convertAndStore(at, stringToValue(env->core()->internLatin1Chars(word.c_str())));
  }
  return styles;
}

// The host registers for the options' styles (every style without options or with none chosen).
void RemoteNotifier_subscribe(RemoteNotifierObject*, ScriptObject* options_, MethodEnv* env) {
  AotFrame frame(env);
  Player* player = playerOf(env);
  if (!player) return;
  std::vector<std::string> styles;
  if (options_) styles = wordsOf(RemoteNotifierSubscribeOptions(options_)._notificationStyles());
  player->platform().subscribeRemoteNotifications(styles);
}

// The host registers again with no notification types; the application stays registered for remote ones.
void RemoteNotifier_unsubscribe(RemoteNotifierObject*, MethodEnv* env) {
  AotFrame frame(env);
  if (Player* player = playerOf(env)) player->platform().unsubscribeRemoteNotifications();
}

}  // namespace qz::abc_apilib
