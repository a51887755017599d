/*
 * Holds the one KeyboardEvent method that needs the event host, while the plain field accessors
 * stay inline in the header. Where the API block is built, it also supplies the empty constructors
 * of four classes of constants.
 */
#include "display/events/InputEvents.h"

#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::events {



void KeyboardEventMethods<KeyboardEventObject>::updateAfterEvent(Self*, MethodEnv* env) {
  // The request goes to the host of the whole VM core and the event itself is not read, so
  // repeated calls ask for the same thing.
  EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}



}  // namespace qz::events

// The constant classes of input_constants.as (pryle.ui), in the API block.
#if __has_include("apilib_block.h")

#include "apilib/KeyLocation.h"
#include "apilib/KeyboardType.h"
#include "apilib/MouseCursor.h"
#include "apilib/MultitouchInputMode.h"

namespace qz::abc_apilib {
using namespace as;

// What the Object constructor does: nothing.
void KeyLocation_ctor(KeyLocation, MethodEnv*) {}
void KeyboardType_ctor(KeyboardType, MethodEnv*) {}
void MouseCursor_ctor(MouseCursor, MethodEnv*) {}
void MultitouchInputMode_ctor(MultitouchInputMode, MethodEnv*) {}

}  // namespace qz::abc_apilib

#endif
