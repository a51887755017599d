// The compiled bodies and natives of pryle.net:NetGroup (net_group.as): each
// method calls the native dispatcher `invoke` with its operation number and
// coerces the answer; the natives reach the native part (NetGroupCore.h).
#include <cmath>

#include "apilib/NetGroup.h"
#include "apilib/NetGroupInfo.h"
#include "apilib/NetStatusEvent.h"
#include "apilib_block.h"
#include "net/p2p/NetGroupCore.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

constexpr int32_t kOutOfRangeError = 2006;
constexpr double kLargestIndex = 9007199254740992.0;  // 2^53

String* asText(MethodEnv* env, ScriptValue v) {
  return isNullOrUndefined(v) ? nullptr : valueToString(env->core(), v);
}

// if (endIndex > 2^53 || startIndex < 0 || startIndex > 2^53 || endIndex < 0) throw new RangeError(2006);
void checkRange(MethodEnv* env, double startIndex, double endIndex) {
  if (endIndex > kLargestIndex || startIndex < 0 || startIndex > kLargestIndex || endIndex < 0)
    static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(BuiltinClass::RangeError, kOutOfRangeError);
}

void updateBlocks(NetGroup self, uint32_t op, bool add, double startIndex, double endIndex, MethodEnv* env) {
  checkRange(env, startIndex, endIndex);
  const ScriptValue args[3] = {add ? kTrueValue : kFalseValue, doubleToValue(env->core(), startIndex),
                               doubleToValue(env->core(), endIndex)};
  (void)self.invoke(op, args, 3);
}

}  // namespace

// public function NetGroup(connection:NetConnection, groupspec:String) { super(); ctor(connection, groupspec); }
void NetGroup_ctor(NetGroup self, NetConnection connection_, String* groupspec_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  self.ctor(cx.box(connection_), groupspec_);
}

void NetGroup_method_ctor(net::NetGroupObject* self, ScriptValue connection_, String* groupspec_, MethodEnv* env) {
  AotFrame frame(env);
  self->constructGroup(connection_, groupspec_);
}

ScriptValue NetGroup_invoke(net::NetGroupObject* self, uint32_t index_, const ScriptValue* extra, uint32_t extraCount,
                            MethodEnv* env) {
  AotFrame frame(env);
  return self->invoke(index_, extra, int32_t(extraCount));
}

// The eight rates as an Array, or null without a core.
ScriptValue NetGroup_statistics(net::NetGroupObject* self, MethodEnv* env) {
  AotFrame frame(env);
  double rates[8];
  if (!self->statistics(rates)) return kNullValue;
  ScriptValue values[8];
  for (uint32_t i = 0; i < 8; ++i) values[i] = doubleToValue(env->core(), rates[i]);
  Toplevel* top = env->toplevel();
  return objectToValue(
      ArrayClass::createArrayFromValues(top->builtinClass(builtinClassIndex(BuiltinClass::Array)), values, 8));
}

// public function get info():NetGroupInfo {
//   var s:* = statistics(); return s == null ? null : new NetGroupInfo(s[0], ..., s[7]); }
NetGroupInfo NetGroup_get_info(NetGroup self, MethodEnv* env) {
  AotBody cx(env);
  const ScriptValue s = self.statistics();
  if (isNullOrUndefined(s)) return NetGroupInfo();
  auto at = [&](uint32_t i) { return valueToNumber(static_cast<ArrayObject*>(valueObject(s))->getByIndex(i)); };
  return NetGroupInfo::make(cx, at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

String* NetGroup_convertPeerIDToGroupAddress(net::NetGroupObject* self, String* peerID_, MethodEnv* env) {
  AotFrame frame(env);
  return self->convertPeerIDToGroupAddress(peerID_);
}

String* NetGroup_get_localCoverageFrom(net::NetGroupObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return self->coverage(true);
}

String* NetGroup_get_localCoverageTo(net::NetGroupObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return self->coverage(false);
}

// public function close():void { invoke(kClose); }
void NetGroup_close(NetGroup self, MethodEnv*) { (void)self.invoke(NetGroup::kClose, nullptr, 0); }

// public function post(message:Object):String { return String(invoke(kPost, message)); }
String* NetGroup_post(NetGroup self, ScriptValue message_, MethodEnv* env) {
  const ScriptValue args[1] = {message_};
  return asText(env, self.invoke(NetGroup::kPost, args, 1));
}

// public function sendToNearest(message:Object, groupAddress:String):String {
//   return String(invoke(kSendToNearest, message, groupAddress, null, null)); }
String* NetGroup_sendToNearest(NetGroup self, ScriptValue message_, String* groupAddress_, MethodEnv* env) {
  const ScriptValue args[4] = {message_, groupAddress_ ? stringToValue(groupAddress_) : kNullValue, kNullValue,
                               kNullValue};
  return asText(env, self.invoke(NetGroup::kSendToNearest, args, 4));
}

// public function sendToNeighbor(message:Object, sendMode:String):String {
//   return String(invoke(kSendToNeighbor, message, sendMode)); }
String* NetGroup_sendToNeighbor(NetGroup self, ScriptValue message_, String* sendMode_, MethodEnv* env) {
  const ScriptValue args[2] = {message_, sendMode_ ? stringToValue(sendMode_) : kNullValue};
  return asText(env, self.invoke(NetGroup::kSendToNeighbor, args, 2));
}

// public function sendToAllNeighbors(message:Object):String {
//   return String(invoke(kSendToNeighbor, message, "allNeighbors")); }
String* NetGroup_sendToAllNeighbors(NetGroup self, ScriptValue message_, MethodEnv* env) {
  const ScriptValue args[2] = {message_, stringToValue(env->core()->internLatin1Chars("allNeighbors"))};
  return asText(env, self.invoke(NetGroup::kSendToNeighbor, args, 2));
}

// public function addNeighbor(peerID:String):Boolean { return Boolean(invoke(kAddNeighbor, peerID)); }
bool NetGroup_addNeighbor(NetGroup self, String* peerID_, MethodEnv*) {
  const ScriptValue args[1] = {peerID_ ? stringToValue(peerID_) : kNullValue};
  return valueToBoolean(self.invoke(NetGroup::kAddNeighbor, args, 1));
}

// public function addMemberHint(peerID:String):Boolean { return Boolean(invoke(kAddMemberHint, peerID)); }
bool NetGroup_addMemberHint(NetGroup self, String* peerID_, MethodEnv*) {
  const ScriptValue args[1] = {peerID_ ? stringToValue(peerID_) : kNullValue};
  return valueToBoolean(self.invoke(NetGroup::kAddMemberHint, args, 1));
}

// public function get receiveMode():String { return String(invoke(kGetReceiveMode)); }
String* NetGroup_get_receiveMode(NetGroup self, MethodEnv* env) {
  return asText(env, self.invoke(NetGroup::kGetReceiveMode, nullptr, 0));
}

// public function set receiveMode(mode:String):void { invoke(kSetReceiveMode, mode); }
void NetGroup_set_receiveMode(NetGroup self, String* mode_, MethodEnv*) {
  const ScriptValue args[1] = {mode_ ? stringToValue(mode_) : kNullValue};
  (void)self.invoke(NetGroup::kSetReceiveMode, args, 1);
}

// public function get replicationStrategy():String { return String(invoke(kGetReplicationStrategy)); }
String* NetGroup_get_replicationStrategy(NetGroup self, MethodEnv* env) {
  return asText(env, self.invoke(NetGroup::kGetReplicationStrategy, nullptr, 0));
}

// public function set replicationStrategy(strategy:String):void { invoke(kSetReplicationStrategy, strategy); }
void NetGroup_set_replicationStrategy(NetGroup self, String* strategy_, MethodEnv*) {
  const ScriptValue args[1] = {strategy_ ? stringToValue(strategy_) : kNullValue};
  (void)self.invoke(NetGroup::kSetReplicationStrategy, args, 1);
}

// public function get neighborCount():Number { return Number(invoke(kGetNeighborCount)); }
double NetGroup_get_neighborCount(NetGroup self, MethodEnv*) {
  return valueToNumber(self.invoke(NetGroup::kGetNeighborCount, nullptr, 0));
}

// public function get estimatedMemberCount():Number { return Number(invoke(kGetEstimatedMemberCount)); }
double NetGroup_get_estimatedMemberCount(NetGroup self, MethodEnv*) {
  return valueToNumber(self.invoke(NetGroup::kGetEstimatedMemberCount, nullptr, 0));
}

// public function addHaveObjects(startIndex:Number, endIndex:Number):void {
//   range check; invoke(kUpdateHaveBlocks, true, startIndex, endIndex); } and the three others alike.
void NetGroup_addHaveObjects(NetGroup self, double startIndex_, double endIndex_, MethodEnv* env) {
  updateBlocks(self, NetGroup::kUpdateHaveBlocks, true, startIndex_, endIndex_, env);
}
void NetGroup_removeHaveObjects(NetGroup self, double startIndex_, double endIndex_, MethodEnv* env) {
  updateBlocks(self, NetGroup::kUpdateHaveBlocks, false, startIndex_, endIndex_, env);
}
void NetGroup_addWantObjects(NetGroup self, double startIndex_, double endIndex_, MethodEnv* env) {
  updateBlocks(self, NetGroup::kUpdateWantBlocks, true, startIndex_, endIndex_, env);
}
void NetGroup_removeWantObjects(NetGroup self, double startIndex_, double endIndex_, MethodEnv* env) {
  updateBlocks(self, NetGroup::kUpdateWantBlocks, false, startIndex_, endIndex_, env);
}

// public function writeRequestedObject(requestID:int, object:Object):void {
//   invoke(kWriteRequestedBlock, requestID, object); }
void NetGroup_writeRequestedObject(NetGroup self, int32_t requestID_, ScriptValue object_, MethodEnv*) {
  const ScriptValue args[2] = {intToValue(requestID_), object_};
  (void)self.invoke(NetGroup::kWriteRequestedBlock, args, 2);
}

// public function denyRequestedObject(requestID:int):void { invoke(kDenyRequestedBlock, requestID); }
void NetGroup_denyRequestedObject(NetGroup self, int32_t requestID_, MethodEnv*) {
  const ScriptValue args[1] = {intToValue(requestID_)};
  (void)self.invoke(NetGroup::kDenyRequestedBlock, args, 1);
}

// public function onStatus(info:*):void { dispatchEvent(new NetStatusEvent("status", false, false, info)); }
void NetGroup_onStatus(NetGroup self, ScriptValue info_, MethodEnv* env) {
  AotBody cx(env);
  NetStatusEvent event = NetStatusEvent::make(cx, cx.str("status"_str), false, false, info_);
  cx.call(self, "dispatchEvent"_name, event);
}

}  // namespace qz::abc_apilib
