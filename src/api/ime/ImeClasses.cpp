// The compiled bodies of the input-method classes (ime_client.as, ime.as)
// and System.ime.
// The system keyboard composes on this device: IME reports itself
// unsupported and its operations change nothing.
#include "apilib/CompositionAttributeRange.h"
#include "apilib/IME.h"
#include "apilib/IMEConversionMode.h"
#include "apilib/System.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventMethods.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using namespace as;

// public function CompositionAttributeRange(relativeStart:int, relativeEnd:int, selected:Boolean,
//                                           converted:Boolean) {
//   this.relativeStart = relativeStart; this.relativeEnd = relativeEnd;
//   this.selected = selected; this.converted = converted; }
void CompositionAttributeRange_ctor(CompositionAttributeRange self, int32_t relativeStart_, int32_t relativeEnd_,
                                    bool selected_, bool converted_, MethodEnv*) {
  self.relativeStart(relativeStart_);
  self.relativeEnd(relativeEnd_);
  self.selected(selected_);
  self.converted(converted_);
}

void IMEConversionMode_ctor(IMEConversionMode, MethodEnv*) {}

// public function IME() { super(); }
void IME_ctor(IME self, MethodEnv* env) { AotBody(env).constructSuper(self); }

bool IME_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }
bool IME_static_get_enabled(ClassClosure*, MethodEnv*) { return false; }
void IME_static_set_enabled(ClassClosure*, bool, MethodEnv*) {}
String* IME_static_get_conversionMode(ClassClosure*, MethodEnv*) { return nullptr; }
void IME_static_set_conversionMode(ClassClosure*, String*, MethodEnv*) {}
void IME_static_setCompositionString(ClassClosure*, String*, MethodEnv*) {}
void IME_static_doConversion(ClassClosure*, MethodEnv*) {}
void IME_static_compositionSelectionChanged(ClassClosure*, int32_t, int32_t, MethodEnv*) {}
void IME_static_compositionAbandoned(ClassClosure*, MethodEnv*) {}

// The root player's one IME object, made on first use and kept in the
// class; a worker's player has none.
// public static function get ime():IME {
//   if (!player.isRootPlayer) return null;
//   if (!theIME) theIME = new IME();
//   return theIME; }
events::EventDispatcherObject* System_static_get_ime(ClassClosure* self, MethodEnv* env) {
  AotBody cx(env);
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  if (!player || !player->isRootPlayer()) return nullptr;
  SystemClass system(self);
  IME ime = system.theIME();
  if (!ime.raw()) ime = system.theIME(IME::make(cx));
  return ime;
}

}  // namespace qz::abc_apilib
