// The event classes in the player's API block: the script initialisers of
// events.as and error_events.as, the native forms the block's headers declare
// (forwarding to the class families), and the host through which dispatch
// reaches the player. Compiled where the build has the block.
#if __has_include("apilib_block.h")

#include <cmath>
#include <iterator>

#include "apilib/AsyncErrorEvent.h"
#include "apilib/ErrorEvent.h"
#include "apilib/Event.h"
#include "apilib/EventDispatcher.h"
#include "apilib/EventPhase.h"
#include "apilib/FullScreenEvent.h"
#include "apilib/ThrottleEvent.h"
#include "apilib/TimerEvent.h"
#include "apilib/IOErrorEvent.h"
#include "apilib/GesturePhase.h"
#include "apilib/KeyboardEvent.h"
#include "apilib/MediaEvent.h"
#include "apilib/MouseEvent.h"
#include "apilib/SoftKeyboardTrigger.h"
#include "apilib/TouchEventIntent.h"
#include "apilib/TouchEvent.h"
#include "apilib/FocusEvent.h"
#include "apilib/SoftKeyboardEvent.h"
#include "apilib/ContextMenuEvent.h"
#include "apilib/GestureEvent.h"
#include "apilib/PressAndTapGestureEvent.h"
#include "apilib/TransformGestureEvent.h"
#include "apilib/NetStatusEvent.h"
#include "apilib/SecurityErrorEvent.h"
#include "apilib/StatusEvent.h"
#include "apilib/TextEvent.h"
#include "apilib/UncaughtErrorEvent.h"
#include "apilib/UncaughtErrorEvents.h"
#include "apilib/error_events_script.h"
#include "apilib/input_events_script.h"
#include "apilib/events_script.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "display/events/InputEvents.h"
#include "display/events/PointerEvents.h"
#include "display/events/TouchEvents.h"
#include "display/events/FocusEvents.h"
#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "memory/platform/VmPlatform.h"
#include "player/FrameBroadcasts.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "security/SecurityContext.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

#define QZ_EVENTS_BLOCK apilib
#include "display/events/EventBlockGlue.inc"
#undef QZ_EVENTS_BLOCK

}  // namespace qz::abc_apilib

namespace qz::events {

namespace {

// The events code's part of the player core's broadcasts: each event is
// built only when somebody on the target's path listens; each dispatch
// passes the gate itself.
class PlayerBroadcastDispatch final : public PlayerEventDispatch {
 public:
  // The frame and render broadcasts reach the listeners of each registered
  // object only: an ancestor that listens has a registration of its own.
  // Events of the stage (resize) go through the phases.
  void dispatchPlainEvent(ScriptObject* target, String* type) override {
    auto* d = dynamic_cast<EventDispatcherObject*>(target);
    if (!d) return;
    static const char* const kAtTarget[] = {"enterFrame", "frameConstructed", "exitFrame", "render",
                                            "frameLabel", "activate",         "deactivate"};
    for (const char* k : kAtTarget) {
      if (type->equalsCString(k)) return d->dispatchAtTarget(type);
    }
    d->dispatchSimpleEvent(type, false, false);
  }
  void dispatchAllComplete(ScriptObject* listener, ScriptObject* content) override {
    if (auto* d = dynamic_cast<EventDispatcherObject*>(listener)) {
      d->dispatchAtTarget(d->core()->internLatin1Chars("allComplete"), content);
    }
  }
  void dispatchThrottleEvent(ScriptObject* target, String* state, double frameRate) override {
    auto* d = dynamic_cast<EventDispatcherObject*>(target);
    if (!d) return;
    d->dispatchClassEvent(EventClassId::ThrottleEvent, d->core()->internLatin1Chars("throttle"), false, false,
                          {state ? stringToValue(state) : kNullObjectValue, doubleToValue(d->core(), frameRate)});
  }
  void dispatchFullScreenEvent(ScriptObject* target, bool fullScreen, bool interactive) override {
    auto* d = dynamic_cast<EventDispatcherObject*>(target);
    if (!d) return;
    d->dispatchClassEvent(EventClassId::FullScreenEvent, d->core()->internLatin1Chars("fullScreen"), false, false,
                          {booleanToValue(fullScreen), booleanToValue(interactive)});
  }
};

PlayerBroadcastDispatch gBroadcastDispatch;

// Dispatch as the player runs it: its gate, its error table and console, its
// uncaught-error path, its broadcast lists and the classes of its API block.
class PlayerEventHost final : public EventHost, public UncaughtErrorDispatch {
 public:
  bool canDispatch(VmCore* core) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    if (!EventHost::canDispatch(core)) return false;
    if (!pc) return true;
    Player* player = pc->player();
    return !pc->isClosing() && player && !player->isClosing() && !player->isContentAborted() &&
           player->vmCore() == pc;
  }
  uint32_t recursionLimit(VmCore* core) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    return pc && pc->player() ? static_cast<uint16_t>(pc->player()->maxScriptCallDepth()) : 256;
  }
  void joinBroadcast(Broadcast b, EventDispatcherObject* d) override {
    PlayerVmCore* pc = PlayerVmCore::of(d->core());
    if (!pc) return;
    pc->setEventDispatch(&gBroadcastDispatch);
    if (b == Broadcast::AllComplete) {
      pc->addAllCompleteListener(d);
    } else if (WeakListenerList* list = listFor(pc, b)) {
      list->add(d);
    }
  }
  void leaveBroadcast(Broadcast b, EventDispatcherObject* d) override {
    PlayerVmCore* pc = PlayerVmCore::of(d->core());
    if (WeakListenerList* list = pc ? listFor(pc, b) : nullptr) list->remove(d);
  }
  bool changeRenderRegistration(EventDispatcherObject* d, void* context, bool adding) override {
    PlayerVmCore* pc = PlayerVmCore::of(d->core());
    Player* player = pc ? pc->player() : nullptr;
    if (!player) return false;
    for (PlayerStageHooks* hooks : player->stages()) {
      BroadcastStage* stage = hooks->broadcastStage();
      if (!stage || !stage->isOnStage(d)) continue;
      pc->setEventDispatch(&gBroadcastDispatch);
      // Repeated registrations count from SWF 10 on, by the registering content's version.
      auto* security = static_cast<SecurityContext*>(context);
      int32_t version = security ? security->swfVersion() : player->effectiveSwfVersion();
      if (adding) {
        stage->renderListeners.add(d, context, version);
      } else {
        stage->renderListeners.remove(d, context, version);
      }
      return true;
    }
    return false;
  }
  bool hasDisplayContext(EventDispatcherObject* d) override {
    PlayerStageHooks* stage = stageFor(d);
    return stage && stage->hasDisplayContext();
  }
  // The composition state and its client go to the input sink of that stage's display context.
  void setImeCompositionStarting(EventDispatcherObject* d, bool on) override {
    if (auto* stage = dynamic_cast<MainStage*>(stageFor(d))) stage->input().setImeCompositionStarting(on);
  }
  void setImeClient(EventDispatcherObject* d, ScriptValue client) override {
    auto* stage = dynamic_cast<MainStage*>(stageFor(d));
    if (stage) stage->input().setImeClient(isObjectValue(client) ? valueObject(client) : nullptr);
  }
  StageInput* compositionInput(EventDispatcherObject* d) override {
    auto* stage = dynamic_cast<MainStage*>(stageFor(d));
    if (!stage || !stage->hasDisplayContext() || !stage->isOnStage(d)) return nullptr;
    return &stage->input();
  }
  bool mouseButtonDown(EventDispatcherObject* d) override {
    auto* stage = dynamic_cast<MainStage*>(stageFor(d));
    return stage && stage->input().buttonDown();
  }
  int32_t rootSwfVersion(VmCore* core) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    return pc && pc->player() ? pc->player()->effectiveSwfVersion() : 0;
  }
  bool canAccessExact(void* from, void* to) override {
    if (!from || !to || from == to) return true;
    return static_cast<SecurityContext*>(from)->canAccess(static_cast<SecurityContext*>(to));
  }
  // Display objects belong to the content that made them; other dispatchers to none.
  void* securityContextOf(ScriptObject* o) override {
    auto* d = dynamic_cast<DisplayObject*>(o);
    return d ? d->securityContext() : nullptr;
  }
  void* securityContextOfDispatcher(EventDispatcherObject* o) override { return o->contentSecurityContext(); }
  bool mayAccessBothWays(ScriptObject* a, ScriptObject* b) override {
    void* ca = securityContextOf(a);
    void* cb = securityContextOf(b);
    return canAccessExact(ca, cb) && canAccessExact(cb, ca);
  }
  // The context the player made current, else the one of the content whose code runs innermost.
  void* currentSecurityContext(VmCore* core) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    Player* player = pc ? pc->player() : nullptr;
    return player ? callerSecurityContext(core, player) : nullptr;
  }
  void listenerThrew(EventDispatcherObject* dispatcher, ThrownValue* thrown) override {
    if (PlayerVmCore* pc = PlayerVmCore::of(dispatcher->core())) {
      pc->handleUncaughtException(thrown, dispatcher, dispatcher->toplevel(), nullptr);
    }
  }
  ClassClosure* eventClass(Toplevel* toplevel, EventClassId id) override {
    static const int32_t kIndex[] = {abc_apilib::kClass_Event,
                                     abc_apilib::kClass_ErrorEvent,
                                     abc_apilib::kClass_IOErrorEvent,
                                     abc_apilib::kClass_SecurityErrorEvent,
                                     abc_apilib::kClass_AsyncErrorEvent,
                                     abc_apilib::kClass_UncaughtErrorEvent,
                                     abc_apilib::kClass_StatusEvent,
                                     abc_apilib::kClass_NetStatusEvent,
                                     abc_apilib::kClass_TimerEvent,
                                     abc_apilib::kClass_ThrottleEvent,
                                     abc_apilib::kClass_FullScreenEvent,
                                     abc_apilib::kClass_KeyboardEvent,
                                     abc_apilib::kClass_MouseEvent,
                                     abc_apilib::kClass_TouchEvent,
                                     abc_apilib::kClass_GestureEvent,
                                     abc_apilib::kClass_PressAndTapGestureEvent,
                                     abc_apilib::kClass_TransformGestureEvent,
                                     abc_apilib::kClass_TextEvent,
                                     abc_apilib::kClass_FocusEvent,
                                     abc_apilib::kClass_SoftKeyboardEvent,
                                     abc_apilib::kClass_ProgressEvent,
                                     abc_apilib::kClass_OutputProgressEvent,
                                     abc_apilib::kClass_HTTPStatusEvent,
                                     abc_apilib::kClass_URLRequestHeader,
                                     abc_apilib::kClass_DataEvent,
                                     abc_apilib::kClass_ActivityEvent,
                                     abc_apilib::kClass_PermissionEvent,
                                     abc_apilib::kClass_GameInputEvent,
                                     abc_apilib::kClass_StageOrientationEvent,
                                     abc_apilib::kClass_SampleDataEvent,
                                     abc_apilib::kClass_SyncEvent,
                                     abc_apilib::kClass_NetDataEvent,
                                     abc_apilib::kClass_LocationChangeEvent,
                                     abc_apilib::kClass_VsyncStateChangeAvailabilityEvent,
                                     abc_apilib::kClass_AccelerometerEvent,
                                     abc_apilib::kClass_GeolocationEvent,
                                     abc_apilib::kClass_DeviceRotationEvent,
                                     abc_apilib::kClass_IMEEvent,
                                     abc_apilib::kClass_StageVideoEvent,
                                     abc_apilib::kClass_StageVideoAvailabilityEvent,
                                     abc_apilib::kClass_VideoEvent,
                                     abc_apilib::kClass_VideoTextureEvent,
                                     abc_apilib::kClass_DatagramSocketDataEvent,
                                     abc_apilib::kClass_ServerSocketConnectEvent,
                                     abc_apilib::kClass_NetMonitorEvent,
                                     abc_apilib::kClass_ShaderEvent,
                                     abc_apilib::kClass_NativeWindowBoundsEvent,
                                     abc_apilib::kClass_MediaEvent,
                                     abc_apilib::kClass_NativeWindowDisplayStateEvent,
                                     abc_apilib::kClass_WebViewDrawEvent};
    static_assert(std::size(kIndex) == static_cast<size_t>(EventClassId::Count));
    // These numbers are this block's: a player running another block (a
    // test's) has other classes under them.
    const PlayerVmCore::ApiBlock* block = PlayerVmCore::apiBlock();
    if (!block || block->record != &qz_aot_apilib_record) return nullptr;
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
    ClassTable* classes = top ? top->apiClasses() : nullptr;
    return classes ? classes->get(static_cast<uint32_t>(kIndex[static_cast<int>(id)])) : nullptr;
  }
  String* errorMessage(VmCore* core, int32_t number, String* a1, String* a2, String* a3) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    if (!pc) return EventHost::errorMessage(core, number, a1, a2, a3);
    String* args[3] = {a1, a2, a3};
    return pc->buildErrorMessage(number, args, 3);
  }
  bool debuggerAttached(VmCore* core) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    return pc && pc->debuggerEnabled();
  }
  void traceLine(VmCore* core, String* line) override {
    if (PlayerVmCore* pc = PlayerVmCore::of(core)) pc->traceLine(Utf8StringCopy(line).c_str());
  }
  void uncaughtErrorListenersChanged(VmCore* core, int32_t delta) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    if (!pc) return EventHost::uncaughtErrorListenersChanged(core, delta);
    pc->setUncaughtErrorDispatch(this);
    if (delta > 0) {
      pc->addUncaughtErrorListener();
    } else {
      pc->removeUncaughtErrorListener();
    }
  }
  int32_t uncaughtErrorListenerCount(VmCore* core) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    return pc ? pc->uncaughtErrorListenerCount() : EventHost::uncaughtErrorListenerCount(core);
  }
  uint32_t loaderChain(ScriptObject* origin, LoaderChainEntry* out, uint32_t capacity) override {
    auto* build = playerEventHooks().loaderChain;
    return build ? build(origin, out, capacity) : 0;
  }
  // The player's uncaught exceptions take the same road as unheard error events.
  bool dispatchUncaughtError(ScriptValue error, ScriptObject* target, Toplevel* toplevel, ScriptMovie*) override {
    return offerUncaughtError(target, toplevel, error);
  }
  EventDispatcherObject* nativeApplication(VmCore* core) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    return pc ? dynamic_cast<EventDispatcherObject*>(pc->nativeApplication()) : nullptr;
  }
  void recordUserInput(VmCore* core) override {
    auto* note = playerEventHooks().userInput;
    EventDispatcherObject* app = note ? nativeApplication(core) : nullptr;
    if (app) note(app, currentTimeMillisDouble() / 1000.0);
  }
  void abortContent(VmCore* core) override {
    PlayerVmCore* pc = PlayerVmCore::of(core);
    if (pc && pc->player()) pc->player()->setContentAborted(true);
  }

 private:
  // The stage `d` is on, else the main stage (the first with broadcast lists).
  static PlayerStageHooks* stageFor(EventDispatcherObject* d) {
    PlayerVmCore* pc = PlayerVmCore::of(d->core());
    Player* player = pc ? pc->player() : nullptr;
    if (!player) return nullptr;
    PlayerStageHooks* main = nullptr;
    for (PlayerStageHooks* hooks : player->stages()) {
      BroadcastStage* stage = hooks->broadcastStage();
      if (stage && stage->isOnStage(d)) return hooks;
      if (stage && !main) main = hooks;
    }
    return main;
  }
  // Stage lists are the main stage's until display objects know their stage.
  static WeakListenerList* listFor(PlayerVmCore* pc, Broadcast b) {
    switch (b) {
      case Broadcast::Activate: return &pc->activateListeners(true);
      case Broadcast::Deactivate: return &pc->activateListeners(false);
      case Broadcast::Throttle: return &pc->throttleListeners();
      case Broadcast::AllComplete: return nullptr;
      default: break;
    }
    const auto& stages = pc->player()->stages();
    BroadcastStage* stage = stages.empty() ? nullptr : stages.front()->broadcastStage();
    if (!stage) return nullptr;
    switch (b) {
      case Broadcast::EnterFrame: return &stage->enterFrame;
      case Broadcast::FrameConstructed: return &stage->frameConstructed;
      case Broadcast::ExitFrame: return &stage->exitFrame;
      case Broadcast::FrameLabel: return &stage->frameLabels;
      default: return nullptr;
    }
  }
};

PlayerEventHost gPlayerHost;
// Linked with the block's natives, so every build that has the block dispatches through the player.
const bool gPlayerHostInstalled = (EventHost::setDefault(&gPlayerHost), true);

}  // namespace

}  // namespace qz::events

#endif
