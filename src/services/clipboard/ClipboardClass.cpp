// The class object of pryle.desktop:Clipboard (desktop/clipboard.as) and its static native; the instance side is
// in services/clipboard/ClipboardBodies.cpp.
#include "services/clipboard/ClipboardClass.h"

#include "services/clipboard/ClipboardObject.h"

#include "apilib/Clipboard.h"
#include "display/events/NativeClass.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/object/MethodEnv.h"

namespace qz {

ClassClosure* ClipboardClass::create(DispatchTable* classTable) { return allocate<ClipboardClass>(classTable); }

ClipboardClass::ClipboardClass(DispatchTable* classTable) : ClassClosure(classTable, &ClipboardClass::createInstance) {
  createPrototypeObject();
}

void ClipboardClass::checkConstructionAllowed(ClassClosure* cls) {
  auto* top = static_cast<PlayerToplevel*>(cls->toplevel());
  PlayerVmCore* core = top->playerCore();
  Player* player = core ? core->player() : nullptr;
  if (player && player->isRootPlayer()) return;
  top->throwPlayerError(ErrorId::FeatureNotAvailableHere);
}

ScriptObject* ClipboardClass::createInstance(ClassClosure* cls) {
  checkConstructionAllowed(cls);
  return events::createNativeInstance<ClipboardObject>(cls);
}

}  // namespace qz

namespace qz::abc_apilib {

using namespace as;

// The script initialiser is the generator's (the file declares only the class).

// public static native function get generalClipboard():Clipboard
// The root player's one clipboard, made on first use; none elsewhere.
ClipboardObject* Clipboard_static_get_generalClipboard(::qz::ClipboardClass* self, MethodEnv* env) {
  PlayerVmCore* core = static_cast<PlayerToplevel*>(env->toplevel())->playerCore();
  Player* player = core ? core->player() : nullptr;
  if (!player || !player->isRootPlayer()) return nullptr;
  ClipboardClass clipboard(self);
  if (Clipboard kept = clipboard._general(); kept.raw()) return kept;
  ScriptValue argv[1] = {objectToValue(self)};
  Clipboard made(valueObject(self->construct(0, argv)));
  made->becomeGeneral();
  return clipboard._general(made);
}

}  // namespace qz::abc_apilib
