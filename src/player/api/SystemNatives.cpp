// The natives of pryle.system:System: the process and player controls,
// the memory figures, collection requests and the clipboard request.
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "apilib/System.h"
#include "memory/gc/GC.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlatformServices.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/SecurityContext.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {
std::atomic<bool> gPoisonStrings{false};
}  // namespace

bool systemPoisonStrings() { return gPoisonStrings.load(std::memory_order_relaxed); }

}  // namespace qz

namespace qz::abc_apilib {

namespace {

constexpr double kPageBytes = 4096;

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

PageHeap* heapOf(MethodEnv* env) {
  GC* gc = env->core()->gc();
  return gc ? gc->heap() : PageHeap::instance();
}

}  // namespace

// A worker only ends its own isolate; content ends the process only where
// the environment allows it, so a page's movie cannot close its host.
void System_static_exit(ClassClosure*, uint32_t code_, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (player && !player->isRootPlayer()) {
    player->requestExit();
    return;
  }
  if (std::getenv("PRYLE_ENABLE_EXIT")) std::exit(static_cast<int>(code_));
  topOf(env)->throwPlayerError(BuiltinClass::SecurityError, 2018);
}

// Pausing from script is a debugging aid: without a debugger it does nothing.
void System_static_pause(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (player && env->core()->debugger()) player->pause();
}

void System_static_resume(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (player && env->core()->debugger()) player->resume();
}

double System_static_get_totalMemoryNumber(ClassClosure*, MethodEnv* env) {
  PageHeap* heap = heapOf(env);
  return heap ? double(heap->pagesInUse()) * kPageBytes : 0;
}

uint32_t System_static_get_totalMemory(ClassClosure* self, MethodEnv* env) {
  return static_cast<uint32_t>(System_static_get_totalMemoryNumber(self, env));
}

double System_static_get_freeMemory(ClassClosure*, MethodEnv* env) {
  PageHeap* heap = heapOf(env);
  if (!heap) return 0;
  return (double(heap->heapSizeWithoutExternal()) - double(heap->pagesInUse())) * kPageBytes;
}

double System_static_get_privateMemory(ClassClosure*, MethodEnv*) { return processResidentBytes(); }

// A diagnostic for root content of the maker's own domain only.
double System_static_get_processCPUUsage(ClassClosure*, MethodEnv* env) {
  return isMakerDomainContent(PlayerVmCore::playerOf(env)) ? processCpuSeconds() : 0;
}

bool System_static_get_useCodePage(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player && player->useCodePage();
}

void System_static_set_useCodePage(ClassClosure*, bool value_, MethodEnv* env) {
  if (Player* player = PlayerVmCore::playerOf(env)) player->setUseCodePage(value_);
}

// Compiled code carries no debug information; the core says whether code it runs does.
bool System_static_get_containsDebugInfo(ClassClosure*, MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  return core && core->containsDebugInfo();
}

String* System_static_get_vmVersion(ClassClosure*, MethodEnv* env) {
  return env->core()->internLatin1Chars("2.1 sec cyclone");
}

// The clipboard is the root player's, and only a trusted caller or one
// answering the user may write it (no page sets it behind the user's back).
void System_static_setClipboard(ClassClosure*, String* text_, MethodEnv* env) {
  AotFrame frame(env);
  Player* player = PlayerVmCore::playerOf(env);
  if (!player || !player->isRootPlayer()) return;
  PlayerToplevel* top = topOf(env);
  top->checkNullArgument(text_ ? stringToValue(text_) : kNullObjectValue, "text");
  if (!player->isLocalAccessTrusted(top->callerSecurityContext()))
    top->throwPlayerError(BuiltinClass::IllegalOperationError, 2176);
  Utf8StringCopy utf8(text_);
  player->platform().setClipboardText(std::string(utf8.c_str(), size_t(utf8.length())));
}

// A debugging session, application content or trusted content may ask for
// a full collection; the collector runs it by its own policy.
void System_static_gc(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  GC* gc = env->core()->gc();
  if (!gc) return;
  SecurityContext* caller = player ? topOf(env)->callerSecurityContext() : nullptr;
  PlayerDomainRecord* domain = caller ? caller->exactRecord() : nullptr;
  const bool trusted = domain && (domain->isApplicationSandbox() || domain->isTrusted());
  if (env->core()->debugger() || trusted) gc->requestFullCollection();
}

void System_static_pauseForGCIfCollectionImminent(ClassClosure*, double imminence_, MethodEnv* env) {
  if (std::isnan(imminence_)) imminence_ = 0.75;
  if (GC* gc = env->core()->gc()) gc->collectIfImminent(imminence_);
}

void System_static_disposeXML(ClassClosure*, XMLObject* node_, MethodEnv*) {
  if (node_) node_->dispose();
}

void System_static_output(ClassClosure*, String*, MethodEnv*) {}
void System_static_error(ClassClosure*, String*, MethodEnv*) {}
String* System_static_input(ClassClosure*, MethodEnv*) { return nullptr; }

void System_static_set_poisonStrings(ClassClosure*, bool value_, MethodEnv*) {
  gPoisonStrings.store(value_, std::memory_order_relaxed);
}

}  // namespace qz::abc_apilib
