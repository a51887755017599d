// pryle.display:AVM1Movie: the display object of a movie of the older
// script layer loaded into this content. Its calls between the two script
// layers are switched off, so call and addCallback raise 2014; what they
// would do with them on is written out all the same.
#include <vector>

#include "display/api/Avm1Movie.h"

#include "apilib/AVM1Movie.h"
#include "apilib_block.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/containers/VmLists.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "memory/gc/GC.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/list/DisplayNode.h"

namespace qz::abc_apilib {



namespace {

[[noreturn]] void interopOff(MethodEnv* env) { playerTop(env)->throwPlayerError(ErrorId::FeatureNotAvailableNow); }

}  // namespace

// private native function get _interopAvailable():Boolean;
bool AVM1Movie_get__interopAvailable(::qz::DisplayObject*, MethodEnv*) { return false; }

// private native function _callAS2(functionName:String, arguments:ByteArray):Boolean;
bool AVM1Movie__callAS2(::qz::DisplayObject*, String*, ByteArrayObject*, MethodEnv*) { return false; }

// private native function _setCallAS3(closure:Function):void;
void AVM1Movie__setCallAS3(::qz::DisplayObject*, FunctionObject*, MethodEnv*) {}

// public function AVM1Movie() {
//   _callbackTable = null; _callbackTable = {}; super(); _setCallAS3(_callAS3); }
void AVM1Movie_ctor(as::AVM1Movie self, MethodEnv* env) {
  AotBody cx(env);
  self._callbackTable(kNullObjectValue);
  self._callbackTable(cx.newObject());
  as::DisplayObject::constructSuper(env, self);
  // The player keeps every AVM1Movie in one list with its node (weakly: the
  // list holds none alive), so that a node that outlives its object leaves.
  ::qz::DisplayObject* native = self;
  if (PlayerVmCore* core = PlayerVmCore::of(env->core())) core->addAvm1Movie(native, native->node());
  const ScriptValue method = cx.get(self, "_callAS3"_name);
  self._setCallAS3(isObjectValue(method) && !isNullValue(method) ? static_cast<FunctionObject*>(valueObject(method))
                                                                  : nullptr);
}

// public function addCallback(functionName:String, closure:Function):void {
//   if (!_interopAvailable) throw new IllegalOperationError(2014);
//   _callbackTable[functionName] = closure; }
void AVM1Movie_addCallback(as::AVM1Movie self, String* functionName_, FunctionObject* closure_, MethodEnv* env) {
  AotBody cx(env);
  if (!self._interopAvailable()) interopOff(env);
  const ScriptValue table = self._callbackTable();
  if (!isObjectValue(table) || isNullValue(table)) throwError(env, ErrorId::NullObjectReference);
  env->toplevel()->setPublicProperty(table, functionName_, closure_ ? objectToValue(closure_) : kNullObjectValue);
}

// public function call(functionName:String, ...rest):* {
//   if (!_interopAvailable) throw new IllegalOperationError(2014);
//   var bytes:ByteArray = new ByteArray(); bytes.writeObject(rest); bytes.position = 0;
//   return _callAS2(functionName, bytes) ? bytes.readObject() : null; }
ScriptValue AVM1Movie_call(as::AVM1Movie self, String* functionName_, ScriptObject* rest_, MethodEnv* env) {
  AotBody cx(env);
  if (!self._interopAvailable()) interopOff(env);
  ByteArrayObject* bytes = ByteArrayClass::newByteArray(env->toplevel());
  cx.call(bytes, "writeObject"_name, objectToValue(rest_));
  cx.set(bytes, "position"_name, 0);
  if (!self._callAS2(functionName_, bytes)) return kNullObjectValue;
  return cx.call(bytes, "readObject"_name);
}

// private function _callAS3(functionName:String, data:ByteArray):void {
//   var f:Function = _callbackTable[functionName];
//   if (f == null) throw new Error(2133, functionName);
//   if (data) { var args:Array = data.readObject(); data.length = 0;
//               data.writeObject(f.apply(null, args)); } }
void AVM1Movie__callAS3(as::AVM1Movie self, String* functionName_, ByteArrayObject* data_, MethodEnv* env) {
  AotBody cx(env);
  const ScriptValue table = self._callbackTable();
  if (!isObjectValue(table) || isNullValue(table)) throwError(env, ErrorId::NullObjectReference);
  const ScriptValue f = env->toplevel()->getPublicProperty(table, functionName_);
  if (!isObjectValue(f) || isNullValue(f)) {
    playerTop(env)->throwPlayerError(ErrorId::CallbackNotRegistered, {functionName_});
  }
  if (!data_) return;
  const ScriptValue args = cx.call(data_, "readObject"_name);
  std::vector<ScriptValue> argv(1, kNullObjectValue);
  const uint32_t count = isObjectValue(args) && !isNullValue(args) ? uint32_t(valueToInt32(cx.get(args, "length"_name))) : 0;
  for (uint32_t i = 0; i < count; ++i) argv.push_back(cx.at(args, i));
  CollectorRoot keep(env->core()->gc(), argv.data(), argv.size() * sizeof(ScriptValue));
  const ScriptValue result = static_cast<FunctionObject*>(valueObject(f))->call(int32_t(argv.size() - 1), argv.data());
  cx.set(data_, "length"_name, 0);
  cx.call(data_, "writeObject"_name, result);
}

}  // namespace qz::abc_apilib

namespace qz {

bool detachAvm1Movie(DisplayObject* movie) {
  DisplayNode* node = movie ? movie->node() : nullptr;
  // A removal under way marks the node busy: it is not removed twice.
  if (!node || !node->timeline() || node->hasFlag(nodeflag::kBusy)) return false;
  if (displaytree::removeFromParent(node, true) != displaytree::TreeResult::Done) return false;
  movie->linkNode(nullptr);
  return true;
}

void detachOutlivedAvm1Movies(Player& player) {
  PlayerVmCore* core = player.vmCore();
  if (!core) return;
  core->detachOutlivedAvm1Nodes([](void* p) {
    auto* node = static_cast<DisplayNode*>(p);
    if (node->hasScriptObject() || node->tornDown() || !node->timeline() || !node->parent() ||
        node->hasFlag(nodeflag::kBusy))
      return;
    node->setFlags(nodeflag::kBusy);
    (void)displaytree::removeFromParent(node, true);
    node->clearFlags(nodeflag::kBusy);
  });
}

}  // namespace qz
