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
#include "apilib/net_events_script.h"
#include "apilib/url_header_script.h"
#include "apilib/text_events_script.h"
#include "apilib_block.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventMethods.h"
#include "display/events/internal/EventBodies.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/DataIOCodePages.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using events::EventMethods;
using events::EventObject;
using events::TextEventObject;
using namespace events::bodies;

namespace {

String* intern(MethodEnv* env, const char* s) { return env->core()->internLatin1Chars(s); }

// The first step of every constructor here: the class's declared slot
// values, then the Event constructor.
#define QZ_EVENT_CTOR_BEGIN(Cls)  \
  AotFrame frame(env);            \
  Cls##_::Cls##_initFields(self); \
  eventBaseCtor(self, type, bubbles, cancelable, env)

}  // namespace

void net_events_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  ClassClosure* event = apiBaseClass(env, kClass_Event);
  const int32_t classes[] = {kClass_HTTPStatusEvent,         kClass_NetDataEvent,         kClass_NetMonitorEvent,
                             kClass_NetFilterEvent,          kClass_ProgressEvent,        kClass_OutputProgressEvent,
                             kClass_SyncEvent,               kClass_DatagramSocketDataEvent,
                             kClass_ServerSocketConnectEvent, kClass_DNSResolverEvent,    kClass_WebSocketEvent,
                             kClass_LocationChangeEvent,     kClass_WebViewDrawEvent,     kClass_RemoteNotificationEvent,
                             kClass_SQLEvent,                kClass_SQLUpdateEvent};
  uint32_t slot = 0;
  for (int32_t c : classes) defineApiClass(self, env, c, slot++, {object, event});
}

void url_header_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_URLRequestHeader, 0, {builtinBaseClass(env, BuiltinClass::Object)});
}

void text_events_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  ClassClosure* event = apiBaseClass(env, kClass_Event);
  ClassClosure* text = apiBaseClass(env, kClass_TextEvent);
  defineApiClass(self, env, kClass_DataEvent, 0, {object, event, text});
  defineApiClass(self, env, kClass_IMEEvent, 1, {object, event, text});
}

// ---- URLRequestHeader ----------------------------------------------------------------------------

void URLRequestHeader_ctor(ScriptObject* self, String* name, String* value, MethodEnv* env) {
  AotFrame frame(env);
  URLRequestHeader_::URLRequestHeader_initFields(self);
  URLRequestHeader_::set_name(self, name);
  URLRequestHeader_::set_value(self, value);
}

// ---- HTTPStatusEvent -----------------------------------------------------------------------------

void HTTPStatusEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, int32_t status,
                          bool redirected, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(HTTPStatusEvent);
  HTTPStatusEvent_::set_m_status(self, status);
  HTTPStatusEvent_::set_m_redirected(self, redirected);
  HTTPStatusEvent_::set_m_responseHeaders(self, static_cast<ArrayObject*>(aotNewArrayFromEnv(env, nullptr, 0)));
}

QZ_SLOT_GET(HTTPStatusEvent, status, m_status, int32_t)
QZ_SLOT_RW(HTTPStatusEvent, responseURL, m_responseUrl, String*)
QZ_SLOT_RW(HTTPStatusEvent, responseHeaders, m_responseHeaders, ArrayObject*)
QZ_SLOT_RW(HTTPStatusEvent, redirected, m_redirected, bool)

// The copy shares the receiver's header Array.
EventObject* HTTPStatusEvent_clone(EventObject* self, MethodEnv* env) {
  EventObject* copy = cloneNamed(self, env, {"status", "redirected"});
  setProp(env, copy, "responseURL", prop(env, self, "responseURL"));
  setProp(env, copy, "responseHeaders", prop(env, self, "responseHeaders"));
  return copy;
}

QZ_EVENT_TO_STRING(HTTPStatusEvent, "HTTPStatusEvent", "type", "bubbles", "cancelable", "eventPhase", "status",
                   "redirected", "responseURL")

// ---- NetDataEvent, NetMonitorEvent, NetFilterEvent -----------------------------------------------

void NetDataEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, double timestamp,
                       ScriptValue info, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(NetDataEvent);
  NetDataEvent_::set_m_timestamp(self, timestamp);
  NetDataEvent_::set_m_info(self, info);
}

QZ_SLOT_GET(NetDataEvent, timestamp, m_timestamp, double)
QZ_SLOT_GET(NetDataEvent, info, m_info, ScriptValue)
QZ_EVENT_CLONE(NetDataEvent, "timestamp", "info")
QZ_EVENT_TO_STRING(NetDataEvent, "NetDataEvent", "type", "bubbles", "cancelable", "eventPhase", "timestamp")

void NetMonitorEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, ScriptValue netStream,
                          MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(NetMonitorEvent);
  NetMonitorEvent_::set_m_netStream(self, netStream);
}

QZ_SLOT_GET(NetMonitorEvent, netStream, m_netStream, ScriptValue)
QZ_EVENT_CLONE(NetMonitorEvent, "netStream")
QZ_EVENT_TO_STRING(NetMonitorEvent, "NetMonitorEvent", "type", "bubbles", "cancelable", "eventPhase", "netStream")

void NetFilterEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, ByteArrayObject* header,
                         ByteArrayObject* data, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(NetFilterEvent);
  NetFilterEvent_::set_header(self, header);
  NetFilterEvent_::set_data(self, data);
}

QZ_EVENT_CLONE(NetFilterEvent, "header", "data")
// It prints under the name of the transform it carries data for.
QZ_EVENT_TO_STRING(NetFilterEvent, "NetTransformEvent", "type", "bubbles", "cancelable", "eventPhase", "header",
                   "data")

// ---- ProgressEvent, OutputProgressEvent, SyncEvent -----------------------------------------------

void ProgressEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, double bytesLoaded,
                        double bytesTotal, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(ProgressEvent);
  ProgressEvent_::set_m_bytesLoaded(self, bytesLoaded);
  ProgressEvent_::set_m_bytesTotal(self, bytesTotal);
}

QZ_SLOT_RW(ProgressEvent, bytesLoaded, m_bytesLoaded, double)
QZ_SLOT_RW(ProgressEvent, bytesTotal, m_bytesTotal, double)
QZ_EVENT_CLONE(ProgressEvent, "bytesLoaded", "bytesTotal")
QZ_EVENT_TO_STRING(ProgressEvent, "ProgressEvent", "type", "bubbles", "cancelable", "eventPhase", "bytesLoaded",
                   "bytesTotal")

void OutputProgressEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, double bytesPending,
                              double bytesTotal, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(OutputProgressEvent);
  OutputProgressEvent_::set_m_bytesPending(self, bytesPending);
  OutputProgressEvent_::set_m_bytesTotal(self, bytesTotal);
}

QZ_SLOT_RW(OutputProgressEvent, bytesPending, m_bytesPending, double)
QZ_SLOT_RW(OutputProgressEvent, bytesTotal, m_bytesTotal, double)
QZ_EVENT_CLONE(OutputProgressEvent, "bytesPending", "bytesTotal")
QZ_EVENT_TO_STRING(OutputProgressEvent, "OutputProgressEvent", "type", "bubbles", "cancelable", "eventPhase",
                   "bytesPending", "bytesTotal")

void SyncEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, ArrayObject* changeList,
                    MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(SyncEvent);
  SyncEvent_::set_m_changeList(self, changeList);
}

QZ_SLOT_RW(SyncEvent, changeList, m_changeList, ArrayObject*)
QZ_EVENT_CLONE(SyncEvent, "changeList")
QZ_EVENT_TO_STRING(SyncEvent, "SyncEvent", "type", "bubbles", "cancelable", "eventPhase", "changeList")

// ---- socket and resolver events: their constructors assign through the setters ---------------------

void DatagramSocketDataEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* srcAddress,
                                  int32_t srcPort, String* dstAddress, int32_t dstPort, ByteArrayObject* data,
                                  MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(DatagramSocketDataEvent);
  setProp(env, self, "srcAddress", stringOrNull(srcAddress));
  setProp(env, self, "srcPort", intToValue(srcPort));
  setProp(env, self, "dstAddress", stringOrNull(dstAddress));
  setProp(env, self, "dstPort", intToValue(dstPort));
  setProp(env, self, "data", data ? objectToValue(data) : kNullObjectValue);
}

QZ_SLOT_RW(DatagramSocketDataEvent, srcAddress, _srcAddress, String*)
QZ_SLOT_RW(DatagramSocketDataEvent, srcPort, _srcPort, int32_t)
QZ_SLOT_RW(DatagramSocketDataEvent, dstAddress, _dstAddress, String*)
QZ_SLOT_RW(DatagramSocketDataEvent, dstPort, _dstPort, int32_t)
QZ_SLOT_RW(DatagramSocketDataEvent, data, _data, ByteArrayObject*)
QZ_EVENT_CLONE(DatagramSocketDataEvent, "srcAddress", "srcPort", "dstAddress", "dstPort", "data")
QZ_EVENT_TO_STRING(DatagramSocketDataEvent, "DatagramSocketDataEvent", "type", "bubbles", "cancelable",
                   "srcAddress", "srcPort", "dstAddress", "dstPort", "data")

void ServerSocketConnectEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, ScriptValue socket,
                                   MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(ServerSocketConnectEvent);
  setProp(env, self, "socket", socket);
}

QZ_SLOT_RW(ServerSocketConnectEvent, socket, _socket, ScriptValue)
QZ_EVENT_CLONE(ServerSocketConnectEvent, "socket")
QZ_EVENT_TO_STRING(ServerSocketConnectEvent, "ServerSocketConnectEvent", "type", "bubbles", "cancelable", "socket")

void DNSResolverEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* host,
                           ArrayObject* resourceRecords, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(DNSResolverEvent);
  setProp(env, self, "host", stringOrNull(host));
  setProp(env, self, "resourceRecords", resourceRecords ? objectToValue(resourceRecords) : kNullObjectValue);
}

QZ_SLOT_RW(DNSResolverEvent, host, _host, String*)
QZ_SLOT_RW(DNSResolverEvent, resourceRecords, _resourceRecords, ArrayObject*)
QZ_EVENT_CLONE(DNSResolverEvent, "host", "resourceRecords")
QZ_EVENT_TO_STRING(DNSResolverEvent, "DNSResolverEvent", "type", "bubbles", "cancelable", "host", "resourceRecords")

// ---- WebSocketEvent ------------------------------------------------------------------------------

void WebSocketEvent_ctor(EventObject* self, String* type, uint32_t format, ByteArrayObject* data, MethodEnv* env) {
  AotFrame frame(env);
  WebSocketEvent_::WebSocketEvent_initFields(self);
  eventBaseCtor(self, type, false, false, env);
  WebSocketEvent_::set__format(self, format);
  WebSocketEvent_::set__data(self, data);
}

QZ_SLOT_GET(WebSocketEvent, format, _format, uint32_t)

// Both rewind the array first.
ByteArrayObject* WebSocketEvent_get_data(EventObject* self, MethodEnv* env) {
  ByteArrayObject* data = WebSocketEvent_::get__data(self);
  if (!data) throwError(ErrorOrigin(env), ErrorId::NullObjectReference);
  data->core().setPosition(0);
  return data;
}

// Text frames decode as a whole, whatever the array's position was.
String* WebSocketEvent_get_stringData(EventObject* self, MethodEnv* env) {
  if (WebSocketEvent_::get__format(self) != 1) return nullptr;
  ByteArrayObject* data = WebSocketEvent_get_data(self, env);
  uint32_t length = data->core().length();
  String* text = textcodepages::decodeUtf8Text(env->core(), data->core().bytes(), length);
  data->core().setPosition(length);
  return text;
}

// ---- LocationChangeEvent, WebViewDrawEvent, RemoteNotificationEvent ------------------------------

void LocationChangeEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* location,
                              MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(LocationChangeEvent);
  LocationChangeEvent_::set_m_location(self, location);
}

QZ_SLOT_RW(LocationChangeEvent, location, m_location, String*)
QZ_EVENT_CLONE(LocationChangeEvent, "location")
QZ_EVENT_TO_STRING(LocationChangeEvent, "LocationChangeEvent", "type", "bubbles", "cancelable", "eventPhase",
                   "location")

void WebViewDrawEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(WebViewDrawEvent);
}

// The first picture set names the kind.
String* WebViewDrawEvent_get_targetType(EventObject* self, MethodEnv* env) {
  if (WebViewDrawEvent_::get_bitmapData(self)) return intern(env, "BMP");
  if (WebViewDrawEvent_::get_pngImage(self)) return intern(env, "PNG");
  if (WebViewDrawEvent_::get_jpegImage(self)) return intern(env, "JPEG");
  return intern(env, "NONE");
}

// The pictures are not carried.
QZ_EVENT_CLONE(WebViewDrawEvent)
QZ_EVENT_TO_STRING(WebViewDrawEvent, "WebViewDrawEvent", "type", "bubbles", "cancelable", "eventPhase", "targetType")

void RemoteNotificationEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, ScriptValue data,
                                  String* tokenId, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(RemoteNotificationEvent);
  RemoteNotificationEvent_::set_m_data(self, data);
  RemoteNotificationEvent_::set_m_tokenId(self, tokenId);
}

QZ_SLOT_GET(RemoteNotificationEvent, data, m_data, ScriptValue)
QZ_SLOT_GET(RemoteNotificationEvent, tokenId, m_tokenId, String*)

// ---- SQLEvent, SQLUpdateEvent --------------------------------------------------------------------

void SQLEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(SQLEvent);
}

QZ_EVENT_CLONE(SQLEvent)

void SQLUpdateEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* table, double rowID,
                         MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(SQLUpdateEvent);
  SQLUpdateEvent_::set__table(self, table);
  SQLUpdateEvent_::set__rowID(self, rowID);
}

QZ_SLOT_GET(SQLUpdateEvent, table, _table, String*)
QZ_SLOT_GET(SQLUpdateEvent, rowID, _rowID, double)
QZ_EVENT_CLONE(SQLUpdateEvent, "table", "rowID")

// ---- DataEvent and IMEEvent (text_events.as) -----------------------------------------------------

void DataEvent_ctor(TextEventObject* self, String* type, bool bubbles, bool cancelable, String* data,
                    MethodEnv* env) {
  AotFrame frame(env);
  events::TextEventMethods<TextEventObject>::ctor(self, type, bubbles, cancelable, data,
                                                  builtins::superConstructorEnv(env));
}

// The data is TextEvent's text, read and written through the base class.
String* DataEvent_get_data(TextEventObject* self, MethodEnv* env) {
  return events::TextEventMethods<TextEventObject>::get_text(self, env);
}

void DataEvent_set_data(TextEventObject* self, String* value, MethodEnv* env) {
  events::TextEventMethods<TextEventObject>::set_text(self, value, env);
}

EventObject* DataEvent_clone(TextEventObject* self, MethodEnv* env) { return cloneNamed(self, env, {"data"}); }

String* DataEvent_toString(TextEventObject* self, MethodEnv* env) {
  return format(self, env, "DataEvent", {"type", "bubbles", "cancelable", "eventPhase", "data"});
}

void IMEEvent_ctor(TextEventObject* self, String* type, bool bubbles, bool cancelable, String* text,
                   ScriptValue imeClient, MethodEnv* env) {
  AotFrame frame(env);
  IMEEvent_::IMEEvent_initFields(self);
  events::TextEventMethods<TextEventObject>::ctor(self, type, bubbles, cancelable, text,
                                                  builtins::superConstructorEnv(env));
  IMEEvent_::set_m_imeClient(self, imeClient);
}

ScriptValue IMEEvent_get_imeClient(TextEventObject* self, MethodEnv*) { return IMEEvent_::get_m_imeClient(self); }

void IMEEvent_set_imeClient(TextEventObject* self, ScriptValue value, MethodEnv*) {
  IMEEvent_::set_m_imeClient(self, value);
}

EventObject* IMEEvent_clone(TextEventObject* self, MethodEnv* env) {
  return cloneNamed(self, env, {"text", "imeClient"});
}

String* IMEEvent_toString(TextEventObject* self, MethodEnv* env) {
  return format(self, env, "IMEEvent", {"type", "bubbles", "cancelable", "eventPhase", "text", "imeClient"});
}

}  // namespace qz::abc_apilib

#endif
