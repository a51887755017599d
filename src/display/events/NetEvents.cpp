// The bodies of net_events.as and text_events.as: the network, web, data and
// SQL events, URLRequestHeader, DataEvent and IMEEvent. Each property sits in
// a private typed slot of its class. Compiled where the build has the API block.
#if __has_include("apilib_block.h")

#include "apilib/DNSResolverEvent.h"
#include "apilib/DataEvent.h"
#include "apilib/DatagramSocketDataEvent.h"
#include "apilib/HTTPStatusEvent.h"
#include "apilib/IMEEvent.h"
#include "apilib/LocationChangeEvent.h"
#include "apilib/NetDataEvent.h"
#include "apilib/NetFilterEvent.h"
#include "apilib/NetMonitorEvent.h"
#include "apilib/OutputProgressEvent.h"
#include "apilib/ProgressEvent.h"
#include "apilib/RemoteNotificationEvent.h"
#include "apilib/SQLEvent.h"
#include "apilib/SQLUpdateEvent.h"
#include "apilib/ServerSocketConnectEvent.h"
#include "apilib/SyncEvent.h"
#include "apilib/URLRequestHeader.h"
#include "apilib/WebSocketEvent.h"
#include "apilib/WebViewDrawEvent.h"
#include "apilib_block.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventMethods.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/DataIOCodePages.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// ---- URLRequestHeader ----------------------------------------------------------------------------

// public function URLRequestHeader(name:String = "", value:String = "") { this.name = name; this.value = value; }
void URLRequestHeader_ctor(URLRequestHeader self, String* name_, String* value_, MethodEnv*) {
  // Both strings go through the property accessors and are passed on as given: nothing is trimmed,
  // and an empty name is not refused.
  self.name(name_);
  self.value_(value_);
}

// ---- HTTPStatusEvent -----------------------------------------------------------------------------

void HTTPStatusEvent_ctor(HTTPStatusEvent self, String* type_, bool bubbles_, bool cancelable_, int32_t status_,
                          bool redirected_, MethodEnv* env) {
  // The script context of this call. It is needed here because the header Array below has to be
  // made by the script runtime.
  AotBody cx(env);
  // The base constructor runs first, so type, bubbles and cancelable are in place before this
  // class fills its own slots. The other event constructors below keep the same order.
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Only status and redirected arrive as arguments. responseURL does not, so its slot stays unset
  // until the setter runs.
  self.m_status(status_);
  self.m_redirected(redirected_);
  // Each event gets a new empty Array. A listener that reads responseHeaders before it has been
  // assigned can loop over zero entries instead of meeting null, and two new events do not share a
  // list.
  self.m_responseHeaders(static_cast<ArrayObject*>(valueObject(cx.newArray())));
}

int32_t HTTPStatusEvent_get_status(HTTPStatusEvent self, MethodEnv*) { return self.m_status(); }
// Null until the setter has run, since the constructor does not touch this slot.
String* HTTPStatusEvent_get_responseURL(HTTPStatusEvent self, MethodEnv*) { return self.m_responseUrl(); }
void HTTPStatusEvent_set_responseURL(HTTPStatusEvent self, String* value_, MethodEnv*) { self.m_responseUrl(value_); }
// Hands out the Array in the slot, not a copy, so a listener that pushes an entry changes what
// later listeners and clones see.
ArrayObject* HTTPStatusEvent_get_responseHeaders(HTTPStatusEvent self, MethodEnv*) { return self.m_responseHeaders(); }
// Replaces the reference without copying or checking the Array. Clones made earlier keep the Array
// they were given.
void HTTPStatusEvent_set_responseHeaders(HTTPStatusEvent self, ArrayObject* value_, MethodEnv*) {
  self.m_responseHeaders(value_);
}
bool HTTPStatusEvent_get_redirected(HTTPStatusEvent self, MethodEnv*) { return self.m_redirected(); }
// Changes only the flag; status and responseURL are independent of it and stay as they are.
void HTTPStatusEvent_set_redirected(HTTPStatusEvent self, bool value_, MethodEnv*) { self.m_redirected(value_); }

// The copy shares the receiver's header Array.
// public override function clone():Event {
//   var copy:HTTPStatusEvent = new HTTPStatusEvent(type, bubbles, cancelable, status, redirected);
//   copy.responseURL = responseURL;
//   copy.responseHeaders = responseHeaders;
//   return copy;
// }
Event HTTPStatusEvent_clone(HTTPStatusEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The properties of the Event base are looked up by name and stay untyped values; the
  // constructor call converts them back to its parameter types. The other clones below follow the
  // same pattern.
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // The properties of this class come through typed accessors, so they arrive as int32_t and bool
  // instead of untyped values.
  int32_t status = self.status();
  bool redirected = self.redirected();
  // The class is fixed here: on an instance of a script subclass that does not override clone(),
  // the result is still a plain HTTPStatusEvent. The arguments must stand in the order of the
  // constructor's parameters.
  HTTPStatusEvent copy(valueObject(cx.construct(cx.lexClass<HTTPStatusEvent>(), type, bubbles, cancelable, status,
                                                redirected)));
  // These two are not constructor arguments. Without the assignments the copy would have no URL
  // and only the empty Array its own constructor made.
  copy.responseURL(self.responseURL());
  copy.responseHeaders(self.responseHeaders());
  return copy;
}

// public override function toString():String { return formatToString("HTTPStatusEvent", "type", "bubbles",
//   "cancelable", "eventPhase", "status", "redirected", "responseURL"); }
String* HTTPStatusEvent_toString(HTTPStatusEvent self, MethodEnv* env) {
  AotBody cx(env);
  // formatToString takes the class name and then property names, and reads those properties from
  // the event, so a status of 404 prints as status=404. responseHeaders is not listed and stays
  // out of the text. toStr turns the untyped result into a String.
  return cx.toStr(cx.call(self, "formatToString"_name, "HTTPStatusEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "status"_str, "redirected"_str, "responseURL"_str));
}

// ---- NetDataEvent, NetMonitorEvent, NetFilterEvent -----------------------------------------------

void NetDataEvent_ctor(NetDataEvent self, String* type_, bool bubbles_, bool cancelable_, double timestamp_,
                       ScriptValue info_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_timestamp(timestamp_);
  // The info value is untyped: an object, a primitive or null is kept as it comes.
  self.m_info(info_);
}

// Returns the number the constructor was given, without any conversion of unit.
double NetDataEvent_get_timestamp(NetDataEvent self, MethodEnv*) { return self.m_timestamp(); }
// When info is an object, the caller gets that same object, so changes made to it are visible to
// later listeners.
ScriptValue NetDataEvent_get_info(NetDataEvent self, MethodEnv*) { return self.m_info(); }

// public override function clone():Event {
//   return new NetDataEvent(type, bubbles, cancelable, timestamp, info);
// }
Event NetDataEvent_clone(NetDataEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // The copy takes over the original's time; cloning does not stamp a new one.
  double timestamp = self.timestamp();
  // An object held in info is not duplicated: the event and its copy refer to the same one.
  ScriptValue info = self.info();
  // The five arguments carry the whole state, so nothing has to be assigned afterwards as in
  // HTTPStatusEvent_clone.
  return NetDataEvent(valueObject(cx.construct(cx.lexClass<NetDataEvent>(), type, bubbles, cancelable, timestamp,
                                               info)));
}

// public override function toString():String { return formatToString("NetDataEvent", "type", "bubbles", "cancelable",
//   "eventPhase", "timestamp"); }
String* NetDataEvent_toString(NetDataEvent self, MethodEnv* env) {
  AotBody cx(env);
  // info is left out of the list, so the printed text does not show what the event carries.
  return cx.toStr(cx.call(self, "formatToString"_name, "NetDataEvent"_str, "type"_str, "bubbles"_str, "cancelable"_str,
                          "eventPhase"_str, "timestamp"_str));
}

void NetMonitorEvent_ctor(NetMonitorEvent self, String* type_, bool bubbles_, bool cancelable_, ScriptValue netStream_,
                          MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Kept as an untyped value; nothing here checks that it really is a stream, and null is stored
  // like anything else.
  self.m_netStream(netStream_);
}

ScriptValue NetMonitorEvent_get_netStream(NetMonitorEvent self, MethodEnv*) { return self.m_netStream(); }

// public override function clone():Event {
//   return new NetMonitorEvent(type, bubbles, cancelable, netStream);
// }
Event NetMonitorEvent_clone(NetMonitorEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // The copy refers to the same stream object; cloning neither opens nor duplicates a stream.
  ScriptValue netStream = self.netStream();
  return NetMonitorEvent(valueObject(cx.construct(cx.lexClass<NetMonitorEvent>(), type, bubbles, cancelable,
                                                  netStream)));
}

// public override function toString():String { return formatToString("NetMonitorEvent", "type", "bubbles",
//   "cancelable", "eventPhase", "netStream"); }
String* NetMonitorEvent_toString(NetMonitorEvent self, MethodEnv* env) {
  AotBody cx(env);
  // netStream appears in the form its own string conversion gives, so the text identifies the kind
  // of object rather than its state.
  return cx.toStr(cx.call(self, "formatToString"_name, "NetMonitorEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "netStream"_str));
}

void NetFilterEvent_ctor(NetFilterEvent self, String* type_, bool bubbles_, bool cancelable_, ByteArrayObject* header_,
                         ByteArrayObject* data_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Assigned through header and data, the same accessors that clone() reads, and not through an m_
  // slot as in the two classes above. The arrays are not copied.
  self.header(header_);
  self.data(data_);
}


// public override function clone():Event {
//   return new NetFilterEvent(type, bubbles, cancelable, header, data);
// }
Event NetFilterEvent_clone(NetFilterEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Only the references are taken. A ByteArray keeps its read position itself, so reading from the
  // copy's header or data also moves the position seen through the original event.
  ByteArrayObject* header = self.header();
  ByteArrayObject* data = self.data();
  return NetFilterEvent(valueObject(cx.construct(cx.lexClass<NetFilterEvent>(), type, bubbles, cancelable, header,
                                                 data)));
}

// It prints under the name of the transform it carries data for.
// public override function toString():String { return formatToString("NetTransformEvent", "type", "bubbles",
//   "cancelable", "eventPhase", "header", "data"); }
String* NetFilterEvent_toString(NetFilterEvent self, MethodEnv* env) {
  AotBody cx(env);
  // A ByteArray converts to a string made of its content, so this text grows with the data the
  // event holds.
  return cx.toStr(cx.call(self, "formatToString"_name, "NetTransformEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "header"_str, "data"_str));
}

// ---- ProgressEvent, OutputProgressEvent, SyncEvent -----------------------------------------------

void ProgressEvent_ctor(ProgressEvent self, String* type_, bool bubbles_, bool cancelable_, double bytesLoaded_,
                        double bytesTotal_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // As doubles the counts can exceed 32 bits: 5000000000 is stored exactly, and whole numbers stay
  // exact up to 9007199254740992.
  self.m_bytesLoaded(bytesLoaded_);
  // Nothing ties the two counts together. A total of 0, or one smaller than the loaded count, is
  // stored unchanged, so a reader that computes a fraction has to handle a zero total itself.
  self.m_bytesTotal(bytesTotal_);
}

double ProgressEvent_get_bytesLoaded(ProgressEvent self, MethodEnv*) { return self.m_bytesLoaded(); }
// Writes the slot and nothing else: bytesTotal is not adjusted and no event is raised.
void ProgressEvent_set_bytesLoaded(ProgressEvent self, double value_, MethodEnv*) { self.m_bytesLoaded(value_); }
double ProgressEvent_get_bytesTotal(ProgressEvent self, MethodEnv*) { return self.m_bytesTotal(); }
void ProgressEvent_set_bytesTotal(ProgressEvent self, double value_, MethodEnv*) { self.m_bytesTotal(value_); }

// public override function clone():Event {
//   return new ProgressEvent(type, bubbles, cancelable, bytesLoaded, bytesTotal);
// }
Event ProgressEvent_clone(ProgressEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Both counts are doubles, so exchanging them in the call below would compile and give a copy
  // with loaded and total the wrong way round.
  double bytesLoaded = self.bytesLoaded();
  double bytesTotal = self.bytesTotal();
  return ProgressEvent(valueObject(cx.construct(cx.lexClass<ProgressEvent>(), type, bubbles, cancelable, bytesLoaded,
                                                bytesTotal)));
}

// public override function toString():String { return formatToString("ProgressEvent", "type", "bubbles", "cancelable",
//   "eventPhase", "bytesLoaded", "bytesTotal"); }
String* ProgressEvent_toString(ProgressEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The text follows the order of this list: 512 bytes of 2048 end it with bytesLoaded=512
  // bytesTotal=2048.
  return cx.toStr(cx.call(self, "formatToString"_name, "ProgressEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "bytesLoaded"_str, "bytesTotal"_str));
}

// Built directly on Event, not on ProgressEvent. Its bytesTotal is a separate property with its
// own slot, so a change to the one in ProgressEvent does not reach this class.
void OutputProgressEvent_ctor(OutputProgressEvent self, String* type_, bool bubbles_, bool cancelable_,
                              double bytesPending_, double bytesTotal_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_bytesPending(bytesPending_);
  self.m_bytesTotal(bytesTotal_);
}

double OutputProgressEvent_get_bytesPending(OutputProgressEvent self, MethodEnv*) { return self.m_bytesPending(); }
// Takes the number as given, negative values and NaN included; the total is not consulted.
void OutputProgressEvent_set_bytesPending(OutputProgressEvent self, double value_, MethodEnv*) {
  self.m_bytesPending(value_);
}
double OutputProgressEvent_get_bytesTotal(OutputProgressEvent self, MethodEnv*) { return self.m_bytesTotal(); }
void OutputProgressEvent_set_bytesTotal(OutputProgressEvent self, double value_, MethodEnv*) {
  self.m_bytesTotal(value_);
}

// public override function clone():Event {
//   return new OutputProgressEvent(type, bubbles, cancelable, bytesPending, bytesTotal);
// }
Event OutputProgressEvent_clone(OutputProgressEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Reads the present values, so changes made through the setters since construction are carried
  // into the copy.
  double bytesPending = self.bytesPending();
  double bytesTotal = self.bytesTotal();
  return OutputProgressEvent(valueObject(cx.construct(cx.lexClass<OutputProgressEvent>(), type, bubbles, cancelable,
                                                      bytesPending, bytesTotal)));
}

// public override function toString():String { return formatToString("OutputProgressEvent", "type", "bubbles",
//   "cancelable", "eventPhase", "bytesPending", "bytesTotal"); }
String* OutputProgressEvent_toString(OutputProgressEvent self, MethodEnv* env) {
  AotBody cx(env);
  // Here the first count prints as bytesPending, so a parser of these texts cannot treat them like
  // those of ProgressEvent.
  return cx.toStr(cx.call(self, "formatToString"_name, "OutputProgressEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "bytesPending"_str, "bytesTotal"_str));
}

void SyncEvent_ctor(SyncEvent self, String* type_, bool bubbles_, bool cancelable_, ArrayObject* changeList_,
                    MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // The list is kept by reference, null included. Unlike HTTPStatusEvent, no empty Array is made
  // in its place, so a reader must allow for null.
  self.m_changeList(changeList_);
}

ArrayObject* SyncEvent_get_changeList(SyncEvent self, MethodEnv*) { return self.m_changeList(); }
// Points this event at another list; the old Array itself is not altered.
void SyncEvent_set_changeList(SyncEvent self, ArrayObject* value_, MethodEnv*) { self.m_changeList(value_); }

// public override function clone():Event {
//   return new SyncEvent(type, bubbles, cancelable, changeList);
// }
Event SyncEvent_clone(SyncEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Event and copy share one Array: an entry added through either appears in both, while assigning
  // a new list to one leaves the other alone.
  ArrayObject* changeList = self.changeList();
  return SyncEvent(valueObject(cx.construct(cx.lexClass<SyncEvent>(), type, bubbles, cancelable, changeList)));
}

// public override function toString():String { return formatToString("SyncEvent", "type", "bubbles", "cancelable",
//   "eventPhase", "changeList"); }
String* SyncEvent_toString(SyncEvent self, MethodEnv* env) {
  AotBody cx(env);
  // An Array converts to its entries joined by commas, so two plain objects in the list print as
  // [object Object],[object Object].
  return cx.toStr(cx.call(self, "formatToString"_name, "SyncEvent"_str, "type"_str, "bubbles"_str, "cancelable"_str,
                          "eventPhase"_str, "changeList"_str));
}

// ---- socket and resolver events: their constructors assign through the setters ---------------------

void DatagramSocketDataEvent_ctor(DatagramSocketDataEvent self, String* type_, bool bubbles_, bool cancelable_,
                                  String* srcAddress_, int32_t srcPort_, String* dstAddress_, int32_t dstPort_,
                                  ByteArrayObject* data_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Source first, then destination, as in the parameter list. Both pairs are a String and an int,
  // so a mix-up would compile and quietly exchange sender and receiver.
  self.srcAddress(srcAddress_);
  self.srcPort(srcPort_);
  self.dstAddress(dstAddress_);
  self.dstPort(dstPort_);
  // The payload is not copied: the event holds the very array its creator passed in, and later
  // writes to that array show through the event.
  self.data(data_);
}

String* DatagramSocketDataEvent_get_srcAddress(DatagramSocketDataEvent self, MethodEnv*) { return self._srcAddress(); }
void DatagramSocketDataEvent_set_srcAddress(DatagramSocketDataEvent self, String* value_, MethodEnv*) {
  self._srcAddress(value_);
}
int32_t DatagramSocketDataEvent_get_srcPort(DatagramSocketDataEvent self, MethodEnv*) { return self._srcPort(); }
// The port is stored as given; no range is enforced at this point.
void DatagramSocketDataEvent_set_srcPort(DatagramSocketDataEvent self, int32_t value_, MethodEnv*) {
  self._srcPort(value_);
}
String* DatagramSocketDataEvent_get_dstAddress(DatagramSocketDataEvent self, MethodEnv*) { return self._dstAddress(); }
void DatagramSocketDataEvent_set_dstAddress(DatagramSocketDataEvent self, String* value_, MethodEnv*) {
  self._dstAddress(value_);
}
int32_t DatagramSocketDataEvent_get_dstPort(DatagramSocketDataEvent self, MethodEnv*) { return self._dstPort(); }
void DatagramSocketDataEvent_set_dstPort(DatagramSocketDataEvent self, int32_t value_, MethodEnv*) {
  self._dstPort(value_);
}
// Leaves the read position alone, unlike the data getter of WebSocketEvent. A second listener
// therefore goes on where the first one stopped, unless it sets the position itself.
ByteArrayObject* DatagramSocketDataEvent_get_data(DatagramSocketDataEvent self, MethodEnv*) { return self._data(); }
void DatagramSocketDataEvent_set_data(DatagramSocketDataEvent self, ByteArrayObject* value_, MethodEnv*) {
  self._data(value_);
}

// public override function clone():Event {
//   return new DatagramSocketDataEvent(type, bubbles, cancelable, srcAddress, srcPort, dstAddress, dstPort, data);
// }
Event DatagramSocketDataEvent_clone(DatagramSocketDataEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // The order of these reads does not matter, but the order in the construct() call does: it has
  // to match the eight constructor parameters.
  String* srcAddress = self.srcAddress();
  int32_t srcPort = self.srcPort();
  String* dstAddress = self.dstAddress();
  int32_t dstPort = self.dstPort();
  // The datagram's bytes are shared with the copy, and so is the read position.
  ByteArrayObject* data = self.data();
  return DatagramSocketDataEvent(valueObject(cx.construct(cx.lexClass<DatagramSocketDataEvent>(), type, bubbles,
                                                          cancelable, srcAddress, srcPort, dstAddress, dstPort, data)));
}

// public override function toString():String { return formatToString("DatagramSocketDataEvent", "type", "bubbles",
//   "cancelable", "srcAddress", "srcPort", "dstAddress", "dstPort", "data"); }
String* DatagramSocketDataEvent_toString(DatagramSocketDataEvent self, MethodEnv* env) {
  AotBody cx(env);
  // eventPhase is not in this list, though it is in that of ProgressEvent. Adding it for
  // uniformity would change text that scripts can see.
  return cx.toStr(cx.call(self, "formatToString"_name, "DatagramSocketDataEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "srcAddress"_str, "srcPort"_str, "dstAddress"_str, "dstPort"_str,
                          "data"_str));
}

void ServerSocketConnectEvent_ctor(ServerSocketConnectEvent self, String* type_, bool bubbles_, bool cancelable_,
                                   ScriptValue socket_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Goes through the socket property, whose setter below fills the _socket slot.
  self.socket(socket_);
}

// The value is untyped, so a caller that needs a particular socket class has to convert it and
// allow for null.
ScriptValue ServerSocketConnectEvent_get_socket(ServerSocketConnectEvent self, MethodEnv*) { return self._socket(); }
void ServerSocketConnectEvent_set_socket(ServerSocketConnectEvent self, ScriptValue value_, MethodEnv*) {
  self._socket(value_);
}

// public override function clone():Event {
//   return new ServerSocketConnectEvent(type, bubbles, cancelable, socket);
// }
Event ServerSocketConnectEvent_clone(ServerSocketConnectEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Both events refer to the same socket, so closing it through the copy closes it for the
  // original as well.
  ScriptValue socket = self.socket();
  return ServerSocketConnectEvent(valueObject(cx.construct(cx.lexClass<ServerSocketConnectEvent>(), type, bubbles,
                                                           cancelable, socket)));
}

// public override function toString():String { return formatToString("ServerSocketConnectEvent", "type", "bubbles",
//   "cancelable", "socket"); }
String* ServerSocketConnectEvent_toString(ServerSocketConnectEvent self, MethodEnv* env) {
  AotBody cx(env);
  // As with DatagramSocketDataEvent, the phase of the event is not part of the text.
  return cx.toStr(cx.call(self, "formatToString"_name, "ServerSocketConnectEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "socket"_str));
}

void DNSResolverEvent_ctor(DNSResolverEvent self, String* type_, bool bubbles_, bool cancelable_, String* host_,
                           ArrayObject* resourceRecords_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Host and records are stored side by side without comparison; nothing here verifies that the
  // records belong to the host.
  self.host(host_);
  self.resourceRecords(resourceRecords_);
}

String* DNSResolverEvent_get_host(DNSResolverEvent self, MethodEnv*) { return self._host(); }
void DNSResolverEvent_set_host(DNSResolverEvent self, String* value_, MethodEnv*) { self._host(value_); }
// Returns the stored Array itself. A listener that sorts or empties it does so for the listeners
// after it.
ArrayObject* DNSResolverEvent_get_resourceRecords(DNSResolverEvent self, MethodEnv*) { return self._resourceRecords(); }
void DNSResolverEvent_set_resourceRecords(DNSResolverEvent self, ArrayObject* value_, MethodEnv*) {
  self._resourceRecords(value_);
}

// public override function clone():Event {
//   return new DNSResolverEvent(type, bubbles, cancelable, host, resourceRecords);
// }
Event DNSResolverEvent_clone(DNSResolverEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  String* host = self.host();
  // The records are not duplicated: the copy points to the same Array and thus to the same record
  // objects.
  ArrayObject* resourceRecords = self.resourceRecords();
  return DNSResolverEvent(valueObject(cx.construct(cx.lexClass<DNSResolverEvent>(), type, bubbles, cancelable, host,
                                                   resourceRecords)));
}

// public override function toString():String { return formatToString("DNSResolverEvent", "type", "bubbles",
//   "cancelable", "host", "resourceRecords"); }
String* DNSResolverEvent_toString(DNSResolverEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The records print through the Array's string conversion, joined by commas, so an empty answer
  // leaves nothing after resourceRecords=.
  return cx.toStr(cx.call(self, "formatToString"_name, "DNSResolverEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "host"_str, "resourceRecords"_str));
}

// ---- WebSocketEvent ------------------------------------------------------------------------------

void WebSocketEvent_ctor(WebSocketEvent self, String* type_, uint32_t format_, ByteArrayObject* data_, MethodEnv* env) {
  AotBody cx(env);
  // Both flags are fixed to false, since the constructor has no parameters for them. The event is
  // thus neither bubbled to parents nor cancelable, and preventDefault() on it has no effect.
  Event::constructSuper(env, self, type_, false, false);
  self._format(format_);
  // Stored without touching the position; the rewind happens when the data property is read.
  self._data(data_);
}

// The value decides what stringData gives: 1 means text there, and other values yield null.
uint32_t WebSocketEvent_get_format(WebSocketEvent self, MethodEnv*) { return self._format(); }

// Both rewind the array first.
// public function get data():ByteArray { _data.position = 0; return _data; }
ByteArrayObject* WebSocketEvent_get_data(WebSocketEvent self, MethodEnv* env) {
  ByteArrayObject* data = self._data();
  // A missing array throws the script's null reference error, as the assignment to _data.position
  // would, before core() is reached.
  if (!data) throwError(env, ErrorId::NullObjectReference);
  // Each read of the property rewinds. With the bytes 5 and 6, calling event.data.readByte() twice
  // gives 5 both times; to get 5 and then 6 a listener must keep the array in a variable.
  data->core().setPosition(0);
  return data;
}

// Text frames decode as a whole, whatever the array's position was.
String* WebSocketEvent_get_stringData(WebSocketEvent self, MethodEnv* env) {
  // Leaves before the array is touched, so for other formats the position stays where it was and a
  // missing array raises no error.
  if (self._format() != 1) return nullptr;
  // Read through the property, not the slot, so the null check and the rewind of the data getter
  // apply here too.
  ByteArrayObject* data = self.data();
  uint32_t length = data->core().length();
  // Decodes from the first byte over the full length, with length counted in bytes and not in
  // characters.
  String* text = textcodepages::decodeUtf8Text(env->core(), data->core().bytes(), length);
  // Leaves the array as if the text had been read from it: after the five bytes of "hello" the
  // position is 5. The next read of data sets it back to 0.
  data->core().setPosition(length);
  return text;
}

// ---- LocationChangeEvent, WebViewDrawEvent, RemoteNotificationEvent ------------------------------

void LocationChangeEvent_ctor(LocationChangeEvent self, String* type_, bool bubbles_, bool cancelable_,
                              String* location_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // The location is kept as text just as it came; it is neither parsed nor normalised.
  self.m_location(location_);
}

String* LocationChangeEvent_get_location(LocationChangeEvent self, MethodEnv*) { return self.m_location(); }
// Changes only what this event reports. Nothing is navigated by it.
void LocationChangeEvent_set_location(LocationChangeEvent self, String* value_, MethodEnv*) { self.m_location(value_); }

// public override function clone():Event {
//   return new LocationChangeEvent(type, bubbles, cancelable, location);
// }
Event LocationChangeEvent_clone(LocationChangeEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Takes the current location, so one assigned by an earlier listener is what the copy carries.
  String* location = self.location();
  return LocationChangeEvent(valueObject(cx.construct(cx.lexClass<LocationChangeEvent>(), type, bubbles, cancelable,
                                                      location)));
}

// public override function toString():String { return formatToString("LocationChangeEvent", "type", "bubbles",
//   "cancelable", "eventPhase", "location"); }
String* LocationChangeEvent_toString(LocationChangeEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The location is printed in full, including any query part it contains.
  return cx.toStr(cx.call(self, "formatToString"_name, "LocationChangeEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "location"_str));
}

void WebViewDrawEvent_ctor(WebViewDrawEvent self, String* type_, bool bubbles_, bool cancelable_, MethodEnv* env) {
  AotBody cx(env);
  // Only the base is set up. The pictures are no constructor arguments, so a new event has none
  // and its targetType is "NONE" until one is assigned.
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
}

// The first picture set names the kind.
String* WebViewDrawEvent_get_targetType(WebViewDrawEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The order of the tests decides when several pictures are set: the bitmap wins over PNG, and
  // PNG over JPEG. With a PNG and a JPEG but no bitmap the answer is "PNG". bitmapData() gives a
  // handle, hence the test of its raw pointer.
  if (self.bitmapData().raw()) return cx.str("BMP"_str);
  if (self.pngImage()) return cx.str("PNG"_str);
  if (self.jpegImage()) return cx.str("JPEG"_str);
  // With no picture at all the answer is the word "NONE", not null, so callers can compare strings
  // without a null check.
  return cx.str("NONE"_str);
}

// The pictures are not carried.

// public override function clone():Event {
//   return new WebViewDrawEvent(type, bubbles, cancelable);
// }
Event WebViewDrawEvent_clone(WebViewDrawEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // As the constructor sets no picture, the copy reports "NONE" even when the original reports
  // "PNG".
  return WebViewDrawEvent(valueObject(cx.construct(cx.lexClass<WebViewDrawEvent>(), type, bubbles, cancelable)));
}

// public override function toString():String { return formatToString("WebViewDrawEvent", "type", "bubbles",
//   "cancelable", "eventPhase", "targetType"); }
String* WebViewDrawEvent_toString(WebViewDrawEvent self, MethodEnv* env) {
  AotBody cx(env);
  // targetType is worked out by its getter at the moment of printing, so the text follows the
  // pictures set by then.
  return cx.toStr(cx.call(self, "formatToString"_name, "WebViewDrawEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "targetType"_str));
}

void RemoteNotificationEvent_ctor(RemoteNotificationEvent self, String* type_, bool bubbles_, bool cancelable_,
                                  ScriptValue data_, String* tokenId_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // data is untyped and kept by reference; tokenId is a plain String beside it. Either may be
  // null, and the getters return them without a check.
  self.m_data(data_);
  self.m_tokenId(tokenId_);
}

ScriptValue RemoteNotificationEvent_get_data(RemoteNotificationEvent self, MethodEnv*) { return self.m_data(); }
String* RemoteNotificationEvent_get_tokenId(RemoteNotificationEvent self, MethodEnv*) { return self.m_tokenId(); }

// ---- SQLEvent, SQLUpdateEvent --------------------------------------------------------------------

void SQLEvent_ctor(SQLEvent self, String* type_, bool bubbles_, bool cancelable_, MethodEnv* env) {
  AotBody cx(env);
  // The event has no slots of its own: type alone tells a listener what happened.
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
}


// public override function clone():Event {
//   return new SQLEvent(type, bubbles, cancelable);
// }
Event SQLEvent_clone(SQLEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Although there is no extra state to carry, the override matters: it makes the copy an
  // SQLEvent, so a listener typed for that class still accepts it.
  return SQLEvent(valueObject(cx.construct(cx.lexClass<SQLEvent>(), type, bubbles, cancelable)));
}


void SQLUpdateEvent_ctor(SQLUpdateEvent self, String* type_, bool bubbles_, bool cancelable_, String* table_,
                         double rowID_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self._table(table_);
  // The row id is a double, so whole numbers are exact up to 9007199254740992; above that,
  // neighbouring ids can become equal.
  self._rowID(rowID_);
}

String* SQLUpdateEvent_get_table(SQLUpdateEvent self, MethodEnv*) { return self._table(); }
double SQLUpdateEvent_get_rowID(SQLUpdateEvent self, MethodEnv*) { return self._rowID(); }

// public override function clone():Event {
//   return new SQLUpdateEvent(type, bubbles, cancelable, table, rowID);
// }
Event SQLUpdateEvent_clone(SQLUpdateEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  String* table = self.table();
  // Table and row id belong together as the address of one row, so both go into the copy.
  double rowID = self.rowID();
  return SQLUpdateEvent(valueObject(cx.construct(cx.lexClass<SQLUpdateEvent>(), type, bubbles, cancelable, table,
                                                 rowID)));
}


// ---- DataEvent and IMEEvent (text_events.as) -----------------------------------------------------

// public function DataEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, data:String = "") {
//   super(type, bubbles, cancelable, data);
// }
void DataEvent_ctor(DataEvent self, String* type_, bool bubbles_, bool cancelable_, String* data_, MethodEnv* env) {
  AotBody cx(env);
  // The data goes to TextEvent as its text; this class keeps no slot of its own for it, which is
  // why the accessors below work on the text property.
  TextEvent::constructSuper(env, self, type_, bubbles_, cancelable_, data_);
}

// The data is TextEvent's text.
String* DataEvent_get_data(DataEvent self, MethodEnv* env) {
  AotBody cx(env);
  // Looked up by name on the object and converted back to String, since the lookup gives an
  // untyped value.
  return cx.toStr(cx.get(self, "text"_name));
}

void DataEvent_set_data(DataEvent self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  // Writing data therefore changes what event.text returns, and a write to text shows up in data.
  cx.set(self, "text"_name, value_);
}

// public override function clone():Event { return new DataEvent(type, bubbles, cancelable, data); }
Event DataEvent_clone(DataEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Passed as the fourth constructor argument, the string ends up in the text of the copy.
  String* data = self.data();
  return DataEvent(valueObject(cx.construct(cx.lexClass<DataEvent>(), type, bubbles, cancelable, data)));
}

// public override function toString():String {
//   return formatToString("DataEvent", "type", "bubbles", "cancelable", "eventPhase", "data");
// }
String* DataEvent_toString(DataEvent self, MethodEnv* env) {
  AotBody cx(env);
  // Printed under the name data, through the getter above, although the string is stored as text.
  return cx.toStr(cx.call(self, "formatToString"_name, "DataEvent"_str, "type"_str, "bubbles"_str, "cancelable"_str,
                          "eventPhase"_str, "data"_str));
}

// public function IMEEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "",
//                          imeClient:Object = null) {
//   super(type, bubbles, cancelable, text);
//   m_imeClient = imeClient;
// }
void IMEEvent_ctor(IMEEvent self, String* type_, bool bubbles_, bool cancelable_, String* text_,
                   ScriptValue imeClient_, MethodEnv* env) {
  AotBody cx(env);
  // The text belongs to TextEvent; only the client is kept by this class.
  TextEvent::constructSuper(env, self, type_, bubbles_, cancelable_, text_);
  self.m_imeClient(imeClient_);
}

ScriptValue IMEEvent_get_imeClient(IMEEvent self, MethodEnv*) { return self.m_imeClient(); }
// During imeStartComposition a listener answers by assigning its client here.
// dispatchImeStartComposition in PlayerEvents.cpp reads the property once the listeners have run.
void IMEEvent_set_imeClient(IMEEvent self, ScriptValue value_, MethodEnv*) { self.m_imeClient(value_); }

// public override function clone():Event { return new IMEEvent(type, bubbles, cancelable, text, imeClient); }
Event IMEEvent_clone(IMEEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Text is a property of TextEvent, so it is looked up by name like type and the two flags.
  ScriptValue text = cx.get(self, "text"_name);
  // The copy starts with the same client, but a client assigned to the copy later does not reach
  // the original event.
  ScriptValue imeClient = self.imeClient();
  return IMEEvent(valueObject(cx.construct(cx.lexClass<IMEEvent>(), type, bubbles, cancelable, text, imeClient)));
}

// public override function toString():String {
//   return formatToString("IMEEvent", "type", "bubbles", "cancelable", "eventPhase", "text", "imeClient");
// }
String* IMEEvent_toString(IMEEvent self, MethodEnv* env) {
  AotBody cx(env);
  // An event without a client prints imeClient=null.
  return cx.toStr(cx.call(self, "formatToString"_name, "IMEEvent"_str, "type"_str, "bubbles"_str, "cancelable"_str,
                          "eventPhase"_str, "text"_str, "imeClient"_str));
}

}  // namespace qz::abc_apilib

#endif
