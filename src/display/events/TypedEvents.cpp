// The typed events that other subsystems raise (progress, data, sensors,
// permissions, game input, ...) and the HTTP status events with their
// response headers.

#include <string>

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "display/events/HeaderLines.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace qz::events {

namespace {

// Keeps a null pointer from being boxed as a string: script sees a real null in that argument.
ScriptValue stringOrNull(String* s) { return s ? stringToValue(s) : kNullObjectValue; }
// The object counterpart, used for each optional object argument below.
ScriptValue objectOrNull(ScriptObject* o) { return o ? objectToValue(o) : kNullObjectValue; }

// The temporary copy dies with the return statement, so its characters are moved into an owning
// string first. A null string becomes an empty one.
std::string utf8(String* s) { return s ? Utf8StringCopy(s).c_str() : std::string(); }

}  // namespace

// The type string also picks the event class: "outputProgress" builds an OutputProgressEvent, and
// any other type, null included, builds a ProgressEvent. Both take the same two byte counts.
bool EventDispatcherObject::dispatchProgressEvent(String* type, bool bubbles, bool cancelable, uint64_t bytesLoaded,
                                                  uint64_t bytesTotal) {
  EventClassId id = type && type->equalsCString("outputProgress") ? EventClassId::OutputProgressEvent
                                                                  : EventClassId::ProgressEvent;
  // The braces hold the constructor arguments that follow type, bubbles and cancelable, in the
  // order the event class declares them. The counts become doubles, which are exact up to 2^53;
  // 9007199254740993 would arrive as 9007199254740992.
  return dispatchClassEvent(id, type, bubbles, cancelable,
                            {doubleToValue(core(), static_cast<double>(bytesLoaded)),
                             doubleToValue(core(), static_cast<double>(bytesTotal))});
}

// Like its neighbours, this hands back the result of dispatchClassEvent unchanged. Null data still
// takes up its argument, as a script null, so the constructor does not fall back to a default for
// it.
bool EventDispatcherObject::dispatchDataEvent(String* type, bool bubbles, bool cancelable, String* data) {
  return dispatchClassEvent(EventClassId::DataEvent, type, bubbles, cancelable, {stringOrNull(data)});
}

bool EventDispatcherObject::dispatchActivityEvent(String* type, bool bubbles, bool cancelable, bool activating) {
  return dispatchClassEvent(EventClassId::ActivityEvent, type, bubbles, cancelable, {booleanToValue(activating)});
}

// The status travels as the string it was given; no check against a set of known values happens
// here.
bool EventDispatcherObject::dispatchPermissionEvent(String* type, bool bubbles, bool cancelable, String* status) {
  return dispatchClassEvent(EventClassId::PermissionEvent, type, bubbles, cancelable, {stringOrNull(status)});
}

bool EventDispatcherObject::dispatchGameInputEvent(String* type, bool bubbles, bool cancelable, ScriptObject* device) {
  return dispatchClassEvent(EventClassId::GameInputEvent, type, bubbles, cancelable, {objectOrNull(device)});
}

// Both orientations are strings and nothing but their order tells them apart: the one before the
// change goes first.
bool EventDispatcherObject::dispatchStageOrientationEvent(String* type, bool bubbles, bool cancelable, String* before,
                                                          String* after) {
  return dispatchClassEvent(EventClassId::StageOrientationEvent, type, bubbles, cancelable,
                            {stringOrNull(before), stringOrNull(after)});
}

// The position comes before the data object in the constructor list, matching the parameter order
// here.
bool EventDispatcherObject::dispatchSampleDataEvent(String* type, bool bubbles, bool cancelable, double position,
                                                    ScriptObject* data) {
  return dispatchClassEvent(EventClassId::SampleDataEvent, type, bubbles, cancelable,
                            {doubleToValue(core(), position), objectOrNull(data)});
}

bool EventDispatcherObject::dispatchSyncEvent(String* type, bool bubbles, bool cancelable, ScriptObject* changeList) {
  return dispatchClassEvent(EventClassId::SyncEvent, type, bubbles, cancelable, {objectOrNull(changeList)});
}

// The timestamp leads and the info object follows; swapping them would put a number where the
// event expects an object.
bool EventDispatcherObject::dispatchNetDataEvent(String* type, bool bubbles, bool cancelable, double timestamp,
                                                 ScriptObject* info) {
  return dispatchClassEvent(EventClassId::NetDataEvent, type, bubbles, cancelable,
                            {doubleToValue(core(), timestamp), objectOrNull(info)});
}

bool EventDispatcherObject::dispatchLocationChangeEvent(String* type, bool bubbles, bool cancelable,
                                                        String* location) {
  return dispatchClassEvent(EventClassId::LocationChangeEvent, type, bubbles, cancelable, {stringOrNull(location)});
}

bool EventDispatcherObject::dispatchVsyncStateChangeAvailabilityEvent(String* type, bool bubbles, bool cancelable,
                                                                      bool available) {
  return dispatchClassEvent(EventClassId::VsyncStateChangeAvailabilityEvent, type, bubbles, cancelable,
                            {booleanToValue(available)});
}

// The timestamp is the last parameter here but the first constructor argument, ahead of x, y and
// z. All four are doubles, so a wrong order would compile without complaint.
bool EventDispatcherObject::dispatchAccelerometerEvent(String* type, bool bubbles, bool cancelable, double x,
                                                       double y, double z, double timestamp) {
  VmCore* vm = core();
  return dispatchClassEvent(EventClassId::AccelerometerEvent, type, bubbles, cancelable,
                            {doubleToValue(vm, timestamp), doubleToValue(vm, x), doubleToValue(vm, y),
                             doubleToValue(vm, z)});
}

// Taking the array by reference to exactly eight doubles makes the compiler reject an array of
// another length. The values are passed on in index order, so the caller must fill the array in
// the order of the event's constructor arguments.
bool EventDispatcherObject::dispatchGeolocationEvent(String* type, bool bubbles, bool cancelable,
                                                     const double (&v)[8]) {
  VmCore* vm = core();
  return dispatchClassEvent(EventClassId::GeolocationEvent, type, bubbles, cancelable,
                            {doubleToValue(vm, v[0]), doubleToValue(vm, v[1]), doubleToValue(vm, v[2]),
                             doubleToValue(vm, v[3]), doubleToValue(vm, v[4]), doubleToValue(vm, v[5]),
                             doubleToValue(vm, v[6]), doubleToValue(vm, v[7])});
}

// The order changes on the way to the constructor: the timestamp moves from last to first, and the
// quaternion from first to last. Roll, pitch and yaw keep their order between them. A null
// quaternion is passed as null.
bool EventDispatcherObject::dispatchDeviceRotationEvent(String* type, bool bubbles, bool cancelable,
                                                        ScriptObject* quaternion, double roll, double pitch,
                                                        double yaw, double timestamp) {
  VmCore* vm = core();
  return dispatchClassEvent(EventClassId::DeviceRotationEvent, type, bubbles, cancelable,
                            {doubleToValue(vm, timestamp), doubleToValue(vm, roll), doubleToValue(vm, pitch),
                             doubleToValue(vm, yaw), objectOrNull(quaternion)});
}

// Each address is followed by its own port, source pair before destination pair, with the data
// object at the end. Ports are boxed as signed integers, and either address may be null.
bool EventDispatcherObject::dispatchDatagramSocketDataEvent(String* type, bool bubbles, bool cancelable,
                                                            String* srcAddress, int32_t srcPort, String* dstAddress,
                                                            int32_t dstPort, ScriptObject* data) {
  return dispatchClassEvent(EventClassId::DatagramSocketDataEvent, type, bubbles, cancelable,
                            {stringOrNull(srcAddress), intToValue(srcPort), stringOrNull(dstAddress),
                             intToValue(dstPort), objectOrNull(data)});
}

bool EventDispatcherObject::dispatchServerSocketConnectEvent(String* type, bool bubbles, bool cancelable,
                                                             ScriptObject* socket) {
  return dispatchClassEvent(EventClassId::ServerSocketConnectEvent, type, bubbles, cancelable, {objectOrNull(socket)});
}

bool EventDispatcherObject::dispatchNetMonitorEvent(String* type, bool bubbles, bool cancelable,
                                                    ScriptObject* netStream) {
  return dispatchClassEvent(EventClassId::NetMonitorEvent, type, bubbles, cancelable, {objectOrNull(netStream)});
}

// The three results keep fixed places, and a null one is passed rather than dropped. With only a
// byte array set, the arguments are null, the byte array, null, so the array cannot slip into the
// bitmap's place.
bool EventDispatcherObject::dispatchShaderEvent(String* type, bool bubbles, bool cancelable, ScriptObject* bitmapData,
                                                ScriptObject* byteArray, ScriptObject* vector) {
  return dispatchClassEvent(EventClassId::ShaderEvent, type, bubbles, cancelable,
                            {objectOrNull(bitmapData), objectOrNull(byteArray), objectOrNull(vector)});
}

// The bounds before the change go first, as in the orientation event.
bool EventDispatcherObject::dispatchNativeWindowBoundsEvent(String* type, bool bubbles, bool cancelable,
                                                            ScriptObject* beforeBounds, ScriptObject* afterBounds) {
  return dispatchClassEvent(EventClassId::NativeWindowBoundsEvent, type, bubbles, cancelable,
                            {objectOrNull(beforeBounds), objectOrNull(afterBounds)});
}

// ---- HTTP status ---------------------------------------------------------------------------------

bool EventDispatcherObject::dispatchHTTPStatusEvent(String* type, bool bubbles, bool cancelable, int32_t status,
                                                    String* requestUrl, String* responseUrl) {
  // Without both URLs there is nothing to compare, so the event reports no redirect. The UTF-8
  // copies live until the end of this full expression, which keeps the two c_str pointers valid
  // during the call.
  bool redirected = requestUrl && responseUrl &&
                    urlsDifferIgnoringQuery(utf8(requestUrl).c_str(), utf8(responseUrl).c_str());
  return dispatchClassEvent(EventClassId::HTTPStatusEvent, type, bubbles, cancelable,
                            {intToValue(status), booleanToValue(redirected)});
}

// Works out the redirect flag, then leaves building and sending to sendHttpResponseStatus under a
// guard whose handler drops the thrown value. The null reference errors raised there therefore end
// here, and since nothing is returned, the caller cannot tell whether the event was sent.
void EventDispatcherObject::dispatchHttpResponseStatus(uint32_t status, String* requestUrl, String* responseUrl,
                                                       String* headers) {
  bool redirected = requestUrl && responseUrl &&
                    urlsDifferIgnoringQuery(utf8(requestUrl).c_str(), utf8(responseUrl).c_str());
  // What goes wrong here never reaches the loader.
  guardScript(
      core(), kTryFrameNative, [&] { sendHttpResponseStatus(status, redirected, responseUrl, headers); },
      [](ThrownValue*) {});
}

// Builds the event in steps and dispatches it last, so listeners see the URL and the complete
// header list. Any throw or early return before that point means no event is sent. It has to run
// inside the guard of dispatchHttpResponseStatus, because it raises errors on purpose.
void EventDispatcherObject::sendHttpResponseStatus(uint32_t status, bool redirected, String* responseUrl,
                                                   String* headers) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  // 1.-2. The event with its URL and an empty header list.
  EventObject* event = constructEvent(EventClassId::HTTPStatusEvent,
                                      {stringToValue(vm->internLatin1Chars("httpResponseStatus")), kFalseValue,
                                       kFalseValue, uintToValue(status), booleanToValue(redirected)});
  // Fetched before any property is set, so that a missing header class gives up quietly, the same
  // way as a failed construction does.
  ClassClosure* headerClass = host->eventClass(toplevel(), EventClassId::URLRequestHeader);
  if (!event || !headerClass) return;
  // The response URL is no constructor argument in the list above, so it is set as a public
  // property afterwards. A null URL is stored as null.
  objectRuntimeServices()->setPublicProperty(event, vm->internLatin1Chars("responseURL"), stringOrNull(responseUrl));
  // 3. One header per line that has a colon.
  if (!headers) throwError(ErrorOrigin(this), ErrorId::NullObjectReference);
  // The list is the event's own array, read back through its public property; pushing into it
  // changes the event directly, and no write back is needed. A value that is not an array fails
  // the cast and raises the same error as missing headers.
  ScriptValue list = objectRuntimeServices()->getPublicProperty(event, vm->internLatin1Chars("responseHeaders"));
  auto* array = isObjectValue(list) ? dynamic_cast<ArrayObject*>(valueObject(list)) : nullptr;
  if (!array) throwError(ErrorOrigin(this), ErrorId::NullObjectReference);
  // The parser reads the header string through a length and a character callback and reports index
  // ranges, so no copy of the whole text is made. Lines are handled in turn, and a repeated name
  // gives a separate entry each time.
  forEachHeaderLine(
      headers->length(), [&](int32_t i) { return static_cast<uint32_t>(headers->charCodeAt(i)); },
      [&](const HeaderSpan& h) {
        // Slot 0 is the receiver, here the class itself, and is left out of the count passed to
        // construct: three slots, two arguments, name and value.
        ScriptValue argv[3] = {objectToValue(headerClass),
                               stringToValue(headers->substring(h.nameStart, h.nameEnd)),
                               stringToValue(headers->substring(h.valueStart, h.valueEnd))};
        ScriptValue header = headerClass->construct(2, argv);
        array->push(&header, 1);
      });
  // 4.
  dispatchEvent(objectToValue(event));
}

}  // namespace qz::events
