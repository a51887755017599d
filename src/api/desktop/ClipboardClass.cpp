// The class object and the compiled bodies of pryle.desktop:Clipboard (desktop/clipboard.as).
#include "api/desktop/ClipboardClass.h"

#include "api/clipboard/ClipboardObject.h"

#include "apilib/Clipboard.h"
#include "apilib/clipboard_script.h"
#include "apilib_block.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventMethods.h"
#include "display/events/NativeClass.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {
// Decides where a clipboard object may exist. Construction from script is let through only in the
// root player and otherwise raises an error, while the general clipboard property answers null
// there instead. That one shared object is made through the ordinary construct path on first
// request, switched to the general store, and then kept in a static slot of the class.
constexpr int32_t kFeatureNotAvailable = 3731;
}  // namespace

ClassClosure* ClipboardClass::create(DispatchTable* classTable) { return allocate<ClipboardClass>(classTable); }

// The base class receives createInstance as its factory, so the construction check holds for every
// object made through construct.
ClipboardClass::ClipboardClass(DispatchTable* classTable) : ClassClosure(classTable, &ClipboardClass::createInstance) {
  createPrototypeObject();
}

void ClipboardClass::checkConstructionAllowed(ClassClosure* cls) {
  auto* top = static_cast<PlayerToplevel*>(cls->toplevel());
  PlayerVmCore* core = top->playerCore();
  // With no core or no player the construction is refused too, since only a known root player
  // returns early.
  Player* player = core ? core->player() : nullptr;
  if (player && player->isRootPlayer()) return;
  top->throwPlayerError(BuiltinClass::IllegalOperationError, kFeatureNotAvailable);
}

ScriptObject* ClipboardClass::createInstance(ClassClosure* cls) {
  // Checked before the object is created, so a refused construction leaves nothing behind; the
  // error is thrown from the check.
  checkConstructionAllowed(cls);
  return events::createNativeInstance<ClipboardObject>(cls);
}

}  // namespace qz

namespace qz::abc_apilib {

void clipboard_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_Clipboard, 0,
                 {builtinBaseClass(env, BuiltinClass::Object), apiBaseClass(env, kClass_EventDispatcher)});
}

// The root player's one clipboard, made on first use; none elsewhere.
ClipboardObject* Clipboard_static_get_generalClipboard(ClipboardClass* self, MethodEnv* env) {
  PlayerVmCore* core = static_cast<PlayerToplevel*>(env->toplevel())->playerCore();
  Player* player = core ? core->player() : nullptr;
  if (!player || !player->isRootPlayer()) return nullptr;
  if (ClipboardObject* kept = Clipboard_::get_static__general(self)) return kept;
  ScriptValue argv[1] = {objectToValue(self)};
  // Goes through createInstance and its check, which passes because the root player test above has
  // already succeeded.
  auto* made = static_cast<ClipboardObject*>(valueObject(self->construct(0, argv)));
  // Switched before it is stored, so the static slot does not hold a clipboard that is still
  // private.
  made->becomeGeneral();
  Clipboard_::set_static__general(self, made);
  return made;
}

}  // namespace qz::abc_apilib
