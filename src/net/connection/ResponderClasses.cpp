// Responder: its two functions, kept with the write barrier, and the guarded
// call of either when an answer arrives.
#include "net/connection/Responder.h"

#include "apilib/Responder.h"
#include "apilib_classes.h"
#include "player/PlayerVmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/FunctionObject.h"
#include "vm/runtime/TryFrame.h"

namespace qz::net {

ScriptObject* ResponderObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<ResponderObject>(cls->instanceTable(), cls->prototype());
}

ResponderObject::ResponderObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

ResponderObject::~ResponderObject() {
  status_.clear();
  result_.clear();
}

bool ResponderObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  // The base class may take several steps, told apart by the cursor; both functions are shaded on
  // the first, and the base alone decides whether another step follows.
  if (cursor == 0) {
    gc->shadeObject(result_.get());
    gc->shadeObject(status_.get());
  }
  return more;
}

ClassClosure* ResponderClass::create(DispatchTable* classTable) { return allocate<ResponderClass>(classTable); }

ResponderClass::ResponderClass(DispatchTable* classTable) : ClassClosure(classTable, &ResponderObject::create) {
  createPrototypeObject();
}

// The guard catches a throw from the function, so the caller goes on delivering answers. The flag
// is set only after the call returns: a throw leaves it false, the same answer as for a null
// responder or function.
bool callResponderFunction(ResponderObject* responder, ScriptObject* function, ScriptValue value) {
  if (!responder || !function) return false;
  VmCore* core = responder->core();
  bool ran = false;
  guardScript(
      core, kTryFrameNative,
      [&] {
        // Slot 0 is the receiver and is not counted, hence two slots but an argument count of 1.
        ScriptValue argv[2] = {kNullObjectValue, value};
        callWithTimingJitter(function, 1, argv);
        ran = true;
      },
      [&](ThrownValue* thrown) {
        if (auto* player = dynamic_cast<PlayerVmCore*>(core))
          player->handleUncaughtExceptionInContext(thrown, responder, responder->toplevel());
      });
  return ran;
}

}  // namespace qz::net

namespace qz::abc_apilib {

// public function Responder(result:Function, status:Function = null) { super(); ctor(result, status); }
void Responder_ctor(as::Responder self, FunctionObject* result_, FunctionObject* status_, MethodEnv* env) {
  // The superclass constructor runs before the functions are stored, as in the script source
  // above.
  AotBody(env).constructSuper(self.raw());
  self.ctor(result_, status_);
}

// A status left out in script arrives as null; callResponderFunction then calls nothing and
// answers false.
void Responder_method_ctor(net::ResponderObject* self, FunctionObject* result_, FunctionObject* status_, MethodEnv*) {
  self->setFunctions(result_, status_);
}

}  // namespace qz::abc_apilib
