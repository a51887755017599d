// Compiled bodies of the group NetStream tests' block (blocks/groupstream.as).
#include "groupstream/GroupSide.h"
#include "media/video/netstream/NetStreamObject.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::abc_groupstream {
using namespace as;

namespace {

/// stream = new NetStream(nc, spec); stream.addEventListener("netStatus", onStatus);
ScriptValue newGroupStream(AotBody& cx, GroupSide self, net::NetConnectionObject* nc, String* spec) {
  ScriptValue stream = cx.construct(cx.lex("pryle.net::NetStream"_name), objectToValue(nc), stringToValue(spec));
  // Kept on the object before anything else happens, because say, counts and window later reach
  // the stream only through this field. The cast is unchecked and relies on the class looked up
  // above. A second publish or play on the same object puts its new stream here.
  self.stream(static_cast<media::NetStreamObject*>(valueObject(stream)));
  // Reading onStatus as a property yields a method closure bound to self, so the dispatcher can
  // call it with the event alone. Both callers publish or play only after this returns, so
  // statuses those calls raise find the listener in place.
  cx.call(stream, "addEventListener"_name, "netStatus"_str, cx.get(typedFieldValue(self), "onStatus"_name));
  return stream;
}

}  // namespace

// heard = []; statuses = [];
void GroupSide_ctor(GroupSide self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  // onHello and onStatus push into these arrays without a null check, so both must exist before a
  // stream is opened.
  self.heard(static_cast<ArrayObject*>(valueObject(cx.newArray())));
  self.statuses(static_cast<ArrayObject*>(valueObject(cx.newArray())));
}

// stream = new NetStream(nc, spec); ...; stream.publish(name);
void GroupSide_publish(GroupSide self, net::NetConnectionObject* nc_, String* spec_, String* name_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue stream = newGroupStream(cx, self, nc_, spec_);
  cx.call(stream, "publish"_name, stringToValue(name_));
}

// stream = new NetStream(nc, spec); ...; stream.client = this; stream.bufferTime = 0; stream.play(name);
void GroupSide_play(GroupSide self, net::NetConnectionObject* nc_, String* spec_, String* name_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue stream = newGroupStream(cx, self, nc_, spec_);
  // Messages sent over a stream are invoked by name on its client, so this is what leads a
  // received "onHello" to GroupSide_onHello. It is set before play so that the first message
  // already finds its handler.
  cx.set(stream, "client"_name, typedFieldValue(self));
  cx.set(stream, "bufferTime"_name, 0);
  cx.call(stream, "play"_name, stringToValue(name_));
}

// stream.send("onHello", word);
void GroupSide_say(GroupSide self, String* word_, MethodEnv* env) {
  AotBody cx(env);
  // The text must match the name of the method on the receiving side's client. The stream exists
  // only after publish or play.
  cx.call(objectToValue(self.stream()), "send"_name, "onHello"_str, stringToValue(word_));
}

// heard.push(word);
void GroupSide_onHello(GroupSide self, String* word_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(objectToValue(self.heard()), "push"_name, stringToValue(word_));
}

// statuses.push(event.info.code);
void GroupSide_onStatus(GroupSide self, ScriptValue event_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(objectToValue(self.statuses()), "push"_name, cx.get(cx.get(event_, "info"_name), "code"_name));
}

// var info:NetStreamMulticastInfo = stream.multicastInfo; if (!info) return null;
// return [info.bytesPushedToPeers, info.fragmentsPushedToPeers, info.bytesRequestedByPeers,
//         info.fragmentsRequestedByPeers, info.bytesPushedFromPeers, info.fragmentsPushedFromPeers,
//         info.bytesRequestedFromPeers, info.fragmentsRequestedFromPeers, info.sendDataBytesPerSecond,
//         info.receiveDataBytesPerSecond];
ArrayObject* GroupSide_counts(GroupSide self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue info = cx.get(objectToValue(self.stream()), "multicastInfo"_name);
  // Null tells the caller that there are no statistics yet, as distinct from ten zeros.
  if (isNullOrUndefined(info)) return nullptr;
  ScriptValue out = cx.newArray();
  // The order is the result's layout, since callers get bare numbers: bytesPushedFromPeers is at
  // index 4 and receiveDataBytesPerSecond at index 9.
  const ScriptValue values[] = {
      cx.get(info, "bytesPushedToPeers"_name),        cx.get(info, "fragmentsPushedToPeers"_name),
      cx.get(info, "bytesRequestedByPeers"_name),     cx.get(info, "fragmentsRequestedByPeers"_name),
      cx.get(info, "bytesPushedFromPeers"_name),      cx.get(info, "fragmentsPushedFromPeers"_name),
      cx.get(info, "bytesRequestedFromPeers"_name),   cx.get(info, "fragmentsRequestedFromPeers"_name),
      cx.get(info, "sendDataBytesPerSecond"_name),    cx.get(info, "receiveDataBytesPerSecond"_name),
  };
  for (const ScriptValue& v : values) cx.call(out, "push"_name, v);
  return static_cast<ArrayObject*>(valueObject(out));
}

// stream.multicastWindowDuration = seconds; return stream.multicastWindowDuration;
double GroupSide_window(GroupSide self, double seconds_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue stream = objectToValue(self.stream());
  cx.set(stream, "multicastWindowDuration"_name, seconds_);
  // Read back through the property instead of returning seconds_, so the caller sees the value the
  // stream reports after the set.
  return cx.toNumber(cx.get(stream, "multicastWindowDuration"_name));
}

}  // namespace qz::abc_groupstream
