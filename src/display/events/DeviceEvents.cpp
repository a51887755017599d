// The bodies of device_events.as: sensor, stage, media, application, window,
// process, permission, game-input and file events. Each property sits in a
// private typed slot of its class. Compiled where the build has the API block.
#if __has_include("apilib_block.h")

#include "apilib/AccelerometerEvent.h"
#include "apilib/AudioOutputChangeEvent.h"
#include "apilib/BrowserInvokeEvent.h"
#include "apilib/DeviceRotationEvent.h"
#include "apilib/FileListEvent.h"
#include "apilib/GameInputDevice.h"
#include "apilib/GameInputEvent.h"
#include "apilib/GeolocationEvent.h"
#include "apilib/InvokeEvent.h"
#include "apilib/MediaEvent.h"
#include "apilib/NativeProcessExitEvent.h"
#include "apilib/NativeWindowBoundsEvent.h"
#include "apilib/NativeWindowDisplayStateEvent.h"
#include "apilib/PermissionEvent.h"
#include "apilib/SampleDataEvent.h"
#include "apilib/ShaderEvent.h"
#include "apilib/StageOrientationEvent.h"
#include "apilib/StageVideoAvailabilityEvent.h"
#include "apilib/StageVideoEvent.h"
#include "apilib/StorageVolumeChangeEvent.h"
#include "apilib/VideoEvent.h"
#include "apilib/VideoTextureEvent.h"
#include "apilib/VsyncStateChangeAvailabilityEvent.h"
#include "apilib_block.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// ---- sensors and the stage -----------------------------------------------------------------------

// The time stamp comes first.
void AccelerometerEvent_ctor(AccelerometerEvent self, String* type_, bool bubbles_, bool cancelable_,
                             double timestamp_, double accelerationX_, double accelerationY_, double accelerationZ_,
                             MethodEnv* env) {
  AotBody cx(env);
  // Runs before the slots are filled, as super(...) would. The type and both flags are passed on
  // here and get no slot in this class, so clone has to ask for them by name.
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Four doubles in a row follow cancelable_, so a wrong order compiles without complaint. With
  // 500, 0.1, 0.2, 0.98 the time stamp is 500 and accelerationZ is 0.98; moving 500 to the end
  // would store it as accelerationZ.
  self.m_timestamp(timestamp_);
  self.m_accelerationX(accelerationX_);
  self.m_accelerationY(accelerationY_);
  self.m_accelerationZ(accelerationZ_);
}

// The accessors work straight on the slots. Nothing is clamped or checked, so NaN is kept as
// given, and writing one axis leaves the others as they were.
double AccelerometerEvent_get_accelerationX(AccelerometerEvent self, MethodEnv*) { return self.m_accelerationX(); }
void AccelerometerEvent_set_accelerationX(AccelerometerEvent self, double value_, MethodEnv*) {
  self.m_accelerationX(value_);
}
double AccelerometerEvent_get_accelerationY(AccelerometerEvent self, MethodEnv*) { return self.m_accelerationY(); }
void AccelerometerEvent_set_accelerationY(AccelerometerEvent self, double value_, MethodEnv*) {
  self.m_accelerationY(value_);
}
double AccelerometerEvent_get_accelerationZ(AccelerometerEvent self, MethodEnv*) { return self.m_accelerationZ(); }
void AccelerometerEvent_set_accelerationZ(AccelerometerEvent self, double value_, MethodEnv*) {
  self.m_accelerationZ(value_);
}
// Writable like the axes, so a handler can alter an event it receives. A clone taken afterwards
// carries the new value, because clone reads the current properties and not the first constructor
// arguments.
double AccelerometerEvent_get_timestamp(AccelerometerEvent self, MethodEnv*) { return self.m_timestamp(); }
void AccelerometerEvent_set_timestamp(AccelerometerEvent self, double value_, MethodEnv*) { self.m_timestamp(value_); }

// public override function clone():Event {
//   return new AccelerometerEvent(type, bubbles, cancelable, timestamp, accelerationX, accelerationY, accelerationZ);
// }
Event AccelerometerEvent_clone(AccelerometerEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The three base properties are looked up by name on self and held as untyped script values; the
  // constructor called below takes them as a String and two Booleans.
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // The class's own values come through its typed properties, so they are plain doubles until the
  // construct call.
  double timestamp = self.timestamp();
  double accelerationX = self.accelerationX();
  double accelerationY = self.accelerationY();
  double accelerationZ = self.accelerationZ();
  // Arguments are matched by position, so this list must follow the constructor's order. The class
  // is named outright, not taken from self: a subclass that inherits this clone gets a plain
  // AccelerometerEvent back.
  return AccelerometerEvent(valueObject(cx.construct(cx.lexClass<AccelerometerEvent>(), type, bubbles, cancelable,
                                                     timestamp, accelerationX, accelerationY, accelerationZ)));
}

// public override function toString():String { return formatToString("AccelerometerEvent", "type", "bubbles",
//   "cancelable", "timestamp", "accelerationX", "accelerationY", "accelerationZ"); }
String* AccelerometerEvent_toString(AccelerometerEvent self, MethodEnv* env) {
  AotBody cx(env);
  // Hands over property names, not values; formatToString reads each one from the event and prints
  // it after the class name. A misspelt name still compiles and shows only when script calls
  // toString.
  return cx.toStr(cx.call(self, "formatToString"_name, "AccelerometerEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "timestamp"_str, "accelerationX"_str, "accelerationY"_str,
                          "accelerationZ"_str));
}

// Stores orientation in two forms, three angles and a quaternion. Neither is computed from the
// other, so the caller has to supply values that agree.
void DeviceRotationEvent_ctor(DeviceRotationEvent self, String* type_, bool bubbles_, bool cancelable_,
                              double timestamp_, double roll_, double pitch_, double yaw_, ArrayObject* quaternion_,
                              MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_timestamp(timestamp_);
  self.m_roll(roll_);
  self.m_pitch(pitch_);
  self.m_yaw(yaw_);
  // Kept by reference, with no copy and no check of its length or elements. If the caller changes
  // the array later, the event shows the change.
  self.m_quaternion(quaternion_);
}

double DeviceRotationEvent_get_timestamp(DeviceRotationEvent self, MethodEnv*) { return self.m_timestamp(); }
void DeviceRotationEvent_set_timestamp(DeviceRotationEvent self, double value_, MethodEnv*) {
  self.m_timestamp(value_);
}
double DeviceRotationEvent_get_roll(DeviceRotationEvent self, MethodEnv*) { return self.m_roll(); }
// Setting an angle does not refresh the quaternion, and setting the quaternion does not refresh
// the angles. A handler that changes one form must change the other too if they are to agree.
void DeviceRotationEvent_set_roll(DeviceRotationEvent self, double value_, MethodEnv*) { self.m_roll(value_); }
double DeviceRotationEvent_get_pitch(DeviceRotationEvent self, MethodEnv*) { return self.m_pitch(); }
void DeviceRotationEvent_set_pitch(DeviceRotationEvent self, double value_, MethodEnv*) { self.m_pitch(value_); }
double DeviceRotationEvent_get_yaw(DeviceRotationEvent self, MethodEnv*) { return self.m_yaw(); }
void DeviceRotationEvent_set_yaw(DeviceRotationEvent self, double value_, MethodEnv*) { self.m_yaw(value_); }
// Returns the stored array itself, or null if none was given. Editing its elements changes the
// event without the setter being called.
ArrayObject* DeviceRotationEvent_get_quaternion(DeviceRotationEvent self, MethodEnv*) { return self.m_quaternion(); }
void DeviceRotationEvent_set_quaternion(DeviceRotationEvent self, ArrayObject* value_, MethodEnv*) {
  self.m_quaternion(value_);
}

// public override function clone():Event {
//   return new DeviceRotationEvent(type, bubbles, cancelable, timestamp, roll, pitch, yaw, quaternion);
// }
Event DeviceRotationEvent_clone(DeviceRotationEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  double timestamp = self.timestamp();
  double roll = self.roll();
  double pitch = self.pitch();
  double yaw = self.yaw();
  // Only the pointer is fetched, so the copy is shallow: the original and the clone end up with
  // one array between them, and an element changed through either is seen in both.
  ArrayObject* quaternion = self.quaternion();
  // After the three base values come the time stamp, the angles and the array. The four doubles
  // are interchangeable to the compiler, so roll and pitch must not be swapped here.
  return DeviceRotationEvent(valueObject(cx.construct(cx.lexClass<DeviceRotationEvent>(), type, bubbles, cancelable,
                                                      timestamp, roll, pitch, yaw, quaternion)));
}

// public override function toString():String { return formatToString("DeviceRotationEvent", "type", "bubbles",
//   "cancelable", "timestamp", "roll", "pitch", "yaw", "quaternion"); }
String* DeviceRotationEvent_toString(DeviceRotationEvent self, MethodEnv* env) {
  AotBody cx(env);
  // Nothing ties this list to the slots. A property added to the class has to be added here by
  // hand, or it will be left out of the text.
  return cx.toStr(cx.call(self, "formatToString"_name, "DeviceRotationEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "timestamp"_str, "roll"_str, "pitch"_str, "yaw"_str, "quaternion"_str));
}

// Here the time stamp comes last.
void GeolocationEvent_ctor(GeolocationEvent self, String* type_, bool bubbles_, bool cancelable_, double latitude_,
                           double longitude_, double altitude_, double horizontalAccuracy_, double verticalAccuracy_,
                           double speed_, double heading_, double timestamp_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Seven doubles come before the time stamp. A call laid out like one for AccelerometerEvent,
  // with the time in fourth place, would compile and store the time as the latitude.
  self.m_latitude(latitude_);
  self.m_longitude(longitude_);
  self.m_altitude(altitude_);
  self.m_horizontalAccuracy(horizontalAccuracy_);
  self.m_verticalAccuracy(verticalAccuracy_);
  self.m_speed(speed_);
  self.m_heading(heading_);
  self.m_timestamp(timestamp_);
}

// There is no range check on any of these values: a latitude of 95 is stored and returned as 95.
// Code that needs a valid position has to test it itself.
double GeolocationEvent_get_latitude(GeolocationEvent self, MethodEnv*) { return self.m_latitude(); }
void GeolocationEvent_set_latitude(GeolocationEvent self, double value_, MethodEnv*) { self.m_latitude(value_); }
double GeolocationEvent_get_longitude(GeolocationEvent self, MethodEnv*) { return self.m_longitude(); }
void GeolocationEvent_set_longitude(GeolocationEvent self, double value_, MethodEnv*) { self.m_longitude(value_); }
double GeolocationEvent_get_altitude(GeolocationEvent self, MethodEnv*) { return self.m_altitude(); }
void GeolocationEvent_set_altitude(GeolocationEvent self, double value_, MethodEnv*) { self.m_altitude(value_); }
// The horizontal and vertical accuracies are separate slots, and neither follows the other or
// changes when the position is set.
double GeolocationEvent_get_horizontalAccuracy(GeolocationEvent self, MethodEnv*) {
  return self.m_horizontalAccuracy();
}
void GeolocationEvent_set_horizontalAccuracy(GeolocationEvent self, double value_, MethodEnv*) {
  self.m_horizontalAccuracy(value_);
}
double GeolocationEvent_get_verticalAccuracy(GeolocationEvent self, MethodEnv*) { return self.m_verticalAccuracy(); }
void GeolocationEvent_set_verticalAccuracy(GeolocationEvent self, double value_, MethodEnv*) {
  self.m_verticalAccuracy(value_);
}
double GeolocationEvent_get_speed(GeolocationEvent self, MethodEnv*) { return self.m_speed(); }
void GeolocationEvent_set_speed(GeolocationEvent self, double value_, MethodEnv*) { self.m_speed(value_); }
double GeolocationEvent_get_heading(GeolocationEvent self, MethodEnv*) { return self.m_heading(); }
void GeolocationEvent_set_heading(GeolocationEvent self, double value_, MethodEnv*) { self.m_heading(value_); }
double GeolocationEvent_get_timestamp(GeolocationEvent self, MethodEnv*) { return self.m_timestamp(); }
// Setting a new position does not touch the time stamp, so a handler that rewrites the coordinates
// must also write this if the time is to match.
void GeolocationEvent_set_timestamp(GeolocationEvent self, double value_, MethodEnv*) { self.m_timestamp(value_); }

// public override function clone():Event {
//   return new GeolocationEvent(type, bubbles, cancelable, latitude, longitude, altitude, horizontalAccuracy,
//   verticalAccuracy, speed, heading, timestamp);
// }
Event GeolocationEvent_clone(GeolocationEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Eight doubles, read in constructor order. With latitude 48.1 and longitude 11.6, swapping the
  // two in the call below would give a clone at 11.6, 48.1 and no compiler warning.
  double latitude = self.latitude();
  double longitude = self.longitude();
  double altitude = self.altitude();
  double horizontalAccuracy = self.horizontalAccuracy();
  double verticalAccuracy = self.verticalAccuracy();
  double speed = self.speed();
  double heading = self.heading();
  double timestamp = self.timestamp();
  // Eleven arguments: the three base values and the eight doubles, with the time stamp at the end.
  // A new constructor parameter has to be added here as well, or clones will lack its value.
  return GeolocationEvent(valueObject(cx.construct(cx.lexClass<GeolocationEvent>(), type, bubbles, cancelable,
                                                   latitude, longitude, altitude, horizontalAccuracy, verticalAccuracy,
                                                   speed, heading, timestamp)));
}

// public override function toString():String { return formatToString("GeolocationEvent", "type", "bubbles",
//   "cancelable", "latitude", "longitude", "altitude", "horizontalAccuracy", "verticalAccuracy", "speed", "heading",
//   "timestamp"); }
String* GeolocationEvent_toString(GeolocationEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The order of the names sets the order of the printed text, so the time stamp appears last
  // here, while the accelerometer and rotation events print it straight after cancelable.
  return cx.toStr(cx.call(self, "formatToString"_name, "GeolocationEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "latitude"_str, "longitude"_str, "altitude"_str, "horizontalAccuracy"_str,
                          "verticalAccuracy"_str, "speed"_str, "heading"_str, "timestamp"_str));
}

// Takes the orientations as plain strings. It does not check that they are known orientation names
// or that they differ from each other.
void StageOrientationEvent_ctor(StageOrientationEvent self, String* type_, bool bubbles_, bool cancelable_,
                                String* beforeOrientation_, String* afterOrientation_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Before comes first, then after. Both are String pointers, so a swapped pair would compile and
  // report the turn in the wrong direction.
  self.m_beforeOrientation(beforeOrientation_);
  self.m_afterOrientation(afterOrientation_);
}

// The orientations have getters and no setters: the constructor fills them, and a handler can read
// but not replace them.
String* StageOrientationEvent_get_beforeOrientation(StageOrientationEvent self, MethodEnv*) {
  return self.m_beforeOrientation();
}
String* StageOrientationEvent_get_afterOrientation(StageOrientationEvent self, MethodEnv*) {
  return self.m_afterOrientation();
}

// public override function clone():Event {
//   return new StageOrientationEvent(type, bubbles, cancelable, beforeOrientation, afterOrientation);
// }
Event StageOrientationEvent_clone(StageOrientationEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Passing the pointers on is enough for a full copy, because script cannot change the characters
  // of an existing string.
  String* beforeOrientation = self.beforeOrientation();
  String* afterOrientation = self.afterOrientation();
  // Builds the copy through the script class, so the constructor above runs again and fills the
  // base part and both slots of the new event.
  return StageOrientationEvent(valueObject(cx.construct(cx.lexClass<StageOrientationEvent>(), type, bubbles,
                                                        cancelable, beforeOrientation, afterOrientation)));
}

// public override function toString():String { return formatToString("StageOrientationEvent", "type", "bubbles",
//   "cancelable", "beforeOrientation", "afterOrientation"); }
String* StageOrientationEvent_toString(StageOrientationEvent self, MethodEnv* env) {
  AotBody cx(env);
  // Uses the script property names, without the m_ of the slots, since the lookup is done on the
  // public properties.
  return cx.toStr(cx.call(self, "formatToString"_name, "StageOrientationEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "beforeOrientation"_str, "afterOrientation"_str));
}

// ---- media ---------------------------------------------------------------------------------------

void SampleDataEvent_ctor(SampleDataEvent self, String* type_, bool bubbles_, bool cancelable_, double position_,
                          ByteArrayObject* data_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_position(position_);
  // The byte array is shared with whoever passed it in. A dispatcher that keeps its own reference
  // therefore sees the bytes a handler writes through data.
  self.m_data(data_);
}

double SampleDataEvent_get_position(SampleDataEvent self, MethodEnv*) { return self.m_position(); }
// Just a stored number: setting it neither moves the byte array's own position nor changes its
// length.
void SampleDataEvent_set_position(SampleDataEvent self, double value_, MethodEnv*) { self.m_position(value_); }
ByteArrayObject* SampleDataEvent_get_data(SampleDataEvent self, MethodEnv*) { return self.m_data(); }
// Swaps the event's reference only. Code that still holds the earlier byte array sees nothing that
// is written to the new one, so a handler that must hand bytes back should write into the existing
// array.
void SampleDataEvent_set_data(SampleDataEvent self, ByteArrayObject* value_, MethodEnv*) { self.m_data(value_); }

// public override function clone():Event {
//   return new SampleDataEvent(type, bubbles, cancelable, position, data);
// }
Event SampleDataEvent_clone(SampleDataEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  double position = self.position();
  // The clone gets the same byte array, and with it the same contents and read position: reading
  // some bytes through one event moves the position for the other.
  ByteArrayObject* data = self.data();
  return SampleDataEvent(valueObject(cx.construct(cx.lexClass<SampleDataEvent>(), type, bubbles, cancelable, position,
                                                  data)));
}

// public override function toString():String { return formatToString("SampleDataEvent", "type", "bubbles",
//   "cancelable", "eventPhase", "position", "data"); }
String* SampleDataEvent_toString(SampleDataEvent self, MethodEnv* env) {
  AotBody cx(env);
  // eventPhase is in the list here and in ShaderEvent, while the sensor and orientation events
  // leave it out, so the texts do not share one layout.
  return cx.toStr(cx.call(self, "formatToString"_name, "SampleDataEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "position"_str, "data"_str));
}

// Accepts three possible holders for the data. Any mix is taken, including all null, and nothing
// records which one is meant to be used.
void ShaderEvent_ctor(ShaderEvent self, String* type_, bool bubbles_, bool cancelable_, BitmapData bitmapData_,
                      ByteArrayObject* byteArray_, ScriptObject* vector_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_bitmapData(bitmapData_);
  self.m_byteArray(byteArray_);
  // Typed only as ScriptObject, so this signature does not enforce a vector of a certain element
  // type; a reader has to check what it got.
  self.m_vector(vector_);
}

BitmapData ShaderEvent_get_bitmapData(ShaderEvent self, MethodEnv*) { return self.m_bitmapData(); }
// Setting one holder does not clear the other two. After a change from a bitmap to a byte array,
// the old bitmap is still returned until it is set to null.
void ShaderEvent_set_bitmapData(ShaderEvent self, BitmapData value_, MethodEnv*) { self.m_bitmapData(value_); }
ByteArrayObject* ShaderEvent_get_byteArray(ShaderEvent self, MethodEnv*) { return self.m_byteArray(); }
void ShaderEvent_set_byteArray(ShaderEvent self, ByteArrayObject* value_, MethodEnv*) { self.m_byteArray(value_); }
ScriptObject* ShaderEvent_get_vector(ShaderEvent self, MethodEnv*) { return self.m_vector(); }
void ShaderEvent_set_vector(ShaderEvent self, ScriptObject* value_, MethodEnv*) { self.m_vector(value_); }

// public override function clone():Event {
//   return new ShaderEvent(type, bubbles, cancelable, bitmapData, byteArray, vector);
// }
Event ShaderEvent_clone(ShaderEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // All three holders are passed on by reference. Pixels, bytes or elements changed through the
  // clone change for the original as well.
  BitmapData bitmapData = self.bitmapData();
  ByteArrayObject* byteArray = self.byteArray();
  ScriptObject* vector = self.vector();
  // Null holders go through as they are, so a clone has the same holders empty as its source.
  return ShaderEvent(valueObject(cx.construct(cx.lexClass<ShaderEvent>(), type, bubbles, cancelable, bitmapData,
                                              byteArray, vector)));
}

// public override function toString():String { return formatToString("ShaderEvent", "type", "bubbles", "cancelable",
//   "eventPhase", "bitmapData", "byteArray", "vector"); }
String* ShaderEvent_toString(ShaderEvent self, MethodEnv* env) {
  AotBody cx(env);
  // Every holder is listed whether or not it is set, so the text has the same fields for each
  // ShaderEvent.
  return cx.toStr(cx.call(self, "formatToString"_name, "ShaderEvent"_str, "type"_str, "bubbles"_str, "cancelable"_str,
                          "eventPhase"_str, "bitmapData"_str, "byteArray"_str, "vector"_str));
}

// The video events' codecInfo, reason and driver are constants nothing assigns: always null.
void StageVideoEvent_ctor(StageVideoEvent self, String* type_, bool bubbles_, bool cancelable_, String* status_,
                          String* colorSpace_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Only status and colour space come in through the constructor. dispatchStageVideoEvent writes
  // the codec text onto the event after it has been built.
  self.m_status(status_);
  self.m_colorSpace(colorSpace_);
}

// Can be null: dispatchStageVideoEvent passes script null when it has no status, and the
// constructor stores that unchanged.
String* StageVideoEvent_get_status(StageVideoEvent self, MethodEnv*) { return self.m_status(); }
String* StageVideoEvent_get_colorSpace(StageVideoEvent self, MethodEnv*) { return self.m_colorSpace(); }

// Takes the availability alone. The reason and driver have no parameter here;
// dispatchStageVideoAvailabilityEvent sets them afterwards, depending on the root content's
// version.
void StageVideoAvailabilityEvent_ctor(StageVideoAvailabilityEvent self, String* type_, bool bubbles_, bool cancelable_,
                                      String* availability_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_availability(availability_);
}

String* StageVideoAvailabilityEvent_get_availability(StageVideoAvailabilityEvent self, MethodEnv*) {
  return self.m_availability();
}

// Has no colour space, unlike StageVideoEvent and VideoTextureEvent. That is why
// dispatchVideoEvent passes one extra argument where their dispatchers pass two.
void VideoEvent_ctor(VideoEvent self, String* type_, bool bubbles_, bool cancelable_, String* status_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_status(status_);
}

String* VideoEvent_get_status(VideoEvent self, MethodEnv*) { return self.m_status(); }

// The order of status and colour space must match the argument list in dispatchVideoTextureEvent.
// Both are strings, so a mismatch would not be caught by the compiler.
void VideoTextureEvent_ctor(VideoTextureEvent self, String* type_, bool bubbles_, bool cancelable_, String* status_,
                            String* colorSpace_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_status(status_);
  self.m_colorSpace(colorSpace_);
}

String* VideoTextureEvent_get_status(VideoTextureEvent self, MethodEnv*) { return self.m_status(); }
String* VideoTextureEvent_get_colorSpace(VideoTextureEvent self, MethodEnv*) { return self.m_colorSpace(); }

void MediaEvent_ctor(MediaEvent self, String* type_, bool bubbles_, bool cancelable_, MediaPromise data_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // The promise is set once, here, and has a getter but no setter. A handler can use the object
  // but cannot put another in its place.
  self.m_data(data_);
}

MediaPromise MediaEvent_get_data(MediaEvent self, MethodEnv*) { return self.m_data(); }

// public override function clone():Event {
//   return new MediaEvent(type, bubbles, cancelable, data);
// }
Event MediaEvent_clone(MediaEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // No second promise is made: the clone refers to the same object, so whatever is done to it
  // through one event holds for both.
  MediaPromise data = self.data();
  return MediaEvent(valueObject(cx.construct(cx.lexClass<MediaEvent>(), type, bubbles, cancelable, data)));
}

// public override function toString():String { return formatToString("MediaEvent", "type", "bubbles", "cancelable",
//   "data"); }
String* MediaEvent_toString(MediaEvent self, MethodEnv* env) {
  AotBody cx(env);
  // data is the only property of this class; the other names belong to the Event base.
  return cx.toStr(cx.call(self, "formatToString"_name, "MediaEvent"_str, "type"_str, "bubbles"_str, "cancelable"_str,
                          "data"_str));
}

// The reason is an ordinary constructor argument and is in place from the start, unlike the reason
// of StageVideoAvailabilityEvent, which is added after construction.
void AudioOutputChangeEvent_ctor(AudioOutputChangeEvent self, String* type_, bool bubbles_, bool cancelable_,
                                 String* reason_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_reason(reason_);
}

String* AudioOutputChangeEvent_get_reason(AudioOutputChangeEvent self, MethodEnv*) { return self.m_reason(); }

void VsyncStateChangeAvailabilityEvent_ctor(VsyncStateChangeAvailabilityEvent self, String* type_, bool bubbles_,
                                            bool cancelable_, bool available_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Records the state given by the caller. The event does not ask for it again, so available keeps
  // this value even if the real state changes before a handler runs.
  self.m_available(available_);
}

bool VsyncStateChangeAvailabilityEvent_get_available(VsyncStateChangeAvailabilityEvent self, MethodEnv*) {
  return self.m_available();
}

// public override function clone():Event {
//   return new VsyncStateChangeAvailabilityEvent(type, bubbles, cancelable, available);
// }
Event VsyncStateChangeAvailabilityEvent_clone(VsyncStateChangeAvailabilityEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Read from the event, not from the system, so the clone repeats what the original said.
  bool available = self.available();
  return VsyncStateChangeAvailabilityEvent(valueObject(cx.construct(cx.lexClass<VsyncStateChangeAvailabilityEvent>(),
                                                                    type, bubbles, cancelable, available)));
}

// public override function toString():String { return formatToString("VsyncStateChangeAvailabilityEvent", "type",
//   "bubbles", "cancelable", "available"); }
String* VsyncStateChangeAvailabilityEvent_toString(VsyncStateChangeAvailabilityEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The class name is a literal, so a subclass that inherits this method prints
  // VsyncStateChangeAvailabilityEvent unless it overrides toString.
  return cx.toStr(cx.call(self, "formatToString"_name, "VsyncStateChangeAvailabilityEvent"_str, "type"_str,
                          "bubbles"_str, "cancelable"_str, "available"_str));
}

// ---- the application, windows and processes -----------------------------------------------------

void InvokeEvent_ctor(InvokeEvent self, String* type_, bool bubbles_, bool cancelable_, ScriptValue currentDirectory_,
                      ArrayObject* arguments_, String* reason_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // m_dir and m_argv are the slots behind the script properties currentDirectory and arguments.
  // Look for both spellings when changing either one.
  self.m_dir(currentDirectory_);
  // Keeps the caller's array, not a copy, so all holders of this event see the same elements.
  self.m_argv(arguments_);
  self.m_reason(reason_);
}

// Returned as an untyped value because it was stored as one: nothing here makes sure that it is a
// directory object, so callers must test it before use.
ScriptValue InvokeEvent_get_currentDirectory(InvokeEvent self, MethodEnv*) { return self.m_dir(); }
ArrayObject* InvokeEvent_get_arguments(InvokeEvent self, MethodEnv*) { return self.m_argv(); }
String* InvokeEvent_get_reason(InvokeEvent self, MethodEnv*) { return self.m_reason(); }

// public override function clone():Event {
//   return new InvokeEvent(type, bubbles, cancelable, currentDirectory, arguments, reason);
// }
Event InvokeEvent_clone(InvokeEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  ScriptValue currentDirectory = self.currentDirectory();
  // An ordinary C++ local despite its name. It holds the original's array, so adding an element
  // through the clone's arguments also changes the original's.
  ArrayObject* arguments = self.arguments();
  String* reason = self.reason();
  // The directory is handed on exactly as stored, with no conversion, and reason comes last as the
  // constructor expects.
  return InvokeEvent(valueObject(cx.construct(cx.lexClass<InvokeEvent>(), type, bubbles, cancelable, currentDirectory,
                                              arguments, reason)));
}


// The strings stand side by side, and so do the flags. Passing false, true where true, false was
// meant compiles and turns a user-started HTTPS call into one that is neither.
void BrowserInvokeEvent_ctor(BrowserInvokeEvent self, String* type_, bool bubbles_, bool cancelable_,
                             ArrayObject* arguments_, String* sandboxType_, String* securityDomain_, bool isHTTPS_,
                             bool isUserEvent_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_arguments(arguments_);
  self.m_sandboxType(sandboxType_);
  // Stored as given. isHTTPS is not worked out from this string or compared with it, so the caller
  // is responsible for making them agree.
  self.m_securityDomain(securityDomain_);
  self.m_isHTTPS(isHTTPS_);
  self.m_isUserEvent(isUserEvent_);
}

ArrayObject* BrowserInvokeEvent_get_arguments(BrowserInvokeEvent self, MethodEnv*) { return self.m_arguments(); }
String* BrowserInvokeEvent_get_sandboxType(BrowserInvokeEvent self, MethodEnv*) { return self.m_sandboxType(); }
String* BrowserInvokeEvent_get_securityDomain(BrowserInvokeEvent self, MethodEnv*) { return self.m_securityDomain(); }
bool BrowserInvokeEvent_get_isHTTPS(BrowserInvokeEvent self, MethodEnv*) { return self.m_isHTTPS(); }
// A getter without a setter, like the others in this class: handlers can read how the call was
// made but cannot rewrite it through these properties.
bool BrowserInvokeEvent_get_isUserEvent(BrowserInvokeEvent self, MethodEnv*) { return self.m_isUserEvent(); }

// public override function clone():Event {
//   return new BrowserInvokeEvent(type, bubbles, cancelable, arguments, sandboxType, securityDomain, isHTTPS,
//   isUserEvent);
// }
Event BrowserInvokeEvent_clone(BrowserInvokeEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // The array is shared between original and clone, while the strings and flags below cannot be
  // changed through either event.
  ArrayObject* arguments = self.arguments();
  String* sandboxType = self.sandboxType();
  String* securityDomain = self.securityDomain();
  bool isHTTPS = self.isHTTPS();
  bool isUserEvent = self.isUserEvent();
  // Both flags must be carried over in this order; a clone built without them would not report the
  // same origin as its source.
  return BrowserInvokeEvent(valueObject(cx.construct(cx.lexClass<BrowserInvokeEvent>(), type, bubbles, cancelable,
                                                     arguments, sandboxType, securityDomain, isHTTPS, isUserEvent)));
}

void NativeWindowBoundsEvent_ctor(NativeWindowBoundsEvent self, String* type_, bool bubbles_, bool cancelable_,
                                  Rectangle beforeBounds_, Rectangle afterBounds_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // The rectangles are stored as given, with no copy and no check that they differ. A caller that
  // reuses one Rectangle for both would make before and after show the same bounds.
  self.m_beforeBounds(beforeBounds_);
  self.m_afterBounds(afterBounds_);
}

// Hands out the stored Rectangle itself. A handler that edits its fields edits the event, even
// though there is no setter.
Rectangle NativeWindowBoundsEvent_get_beforeBounds(NativeWindowBoundsEvent self, MethodEnv*) {
  return self.m_beforeBounds();
}
Rectangle NativeWindowBoundsEvent_get_afterBounds(NativeWindowBoundsEvent self, MethodEnv*) {
  return self.m_afterBounds();
}

// public override function clone():Event {
//   return new NativeWindowBoundsEvent(type, bubbles, cancelable, beforeBounds, afterBounds);
// }
Event NativeWindowBoundsEvent_clone(NativeWindowBoundsEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Both rectangles are passed by reference, so the clone has its own base properties but shares
  // its bounds with the original.
  Rectangle beforeBounds = self.beforeBounds();
  Rectangle afterBounds = self.afterBounds();
  return NativeWindowBoundsEvent(valueObject(cx.construct(cx.lexClass<NativeWindowBoundsEvent>(), type, bubbles,
                                                          cancelable, beforeBounds, afterBounds)));
}

// public override function toString():String { return formatToString("NativeWindowBoundsEvent", "type", "bubbles",
//   "cancelable", "beforeBounds", "afterBounds"); }
String* NativeWindowBoundsEvent_toString(NativeWindowBoundsEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The bounds are named as whole properties, so how they look in the text depends on the string
  // form of Rectangle.
  return cx.toStr(cx.call(self, "formatToString"_name, "NativeWindowBoundsEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "beforeBounds"_str, "afterBounds"_str));
}

void NativeWindowDisplayStateEvent_ctor(NativeWindowDisplayStateEvent self, String* type_, bool bubbles_,
                                        bool cancelable_, String* beforeDisplayState_, String* afterDisplayState_,
                                        MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // The states are kept as plain strings without checking the spelling. Equal states are accepted
  // too, so a handler that cares about a real change has to compare them.
  self.m_beforeDisplayState(beforeDisplayState_);
  self.m_afterDisplayState(afterDisplayState_);
}

// Fixed after construction, as no setter goes with it; the same holds for the state after the
// change.
String* NativeWindowDisplayStateEvent_get_beforeDisplayState(NativeWindowDisplayStateEvent self, MethodEnv*) {
  return self.m_beforeDisplayState();
}
String* NativeWindowDisplayStateEvent_get_afterDisplayState(NativeWindowDisplayStateEvent self, MethodEnv*) {
  return self.m_afterDisplayState();
}

// public override function clone():Event {
//   return new NativeWindowDisplayStateEvent(type, bubbles, cancelable, beforeDisplayState, afterDisplayState);
// }
Event NativeWindowDisplayStateEvent_clone(NativeWindowDisplayStateEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  String* beforeDisplayState = self.beforeDisplayState();
  String* afterDisplayState = self.afterDisplayState();
  // For a window going from normal to maximized, normal must come first. Swapping these strings
  // would make the clone describe the window being restored.
  return NativeWindowDisplayStateEvent(valueObject(cx.construct(cx.lexClass<NativeWindowDisplayStateEvent>(), type,
                                                                bubbles, cancelable, beforeDisplayState,
                                                                afterDisplayState)));
}

// public override function toString():String { return formatToString("NativeWindowDisplayStateEvent", "type",
//   "bubbles", "cancelable", "beforeDisplayState", "afterDisplayState"); }
String* NativeWindowDisplayStateEvent_toString(NativeWindowDisplayStateEvent self, MethodEnv* env) {
  AotBody cx(env);
  // The names must be the script properties beforeDisplayState and afterDisplayState, as those are
  // what the lookup finds.
  return cx.toStr(cx.call(self, "formatToString"_name, "NativeWindowDisplayStateEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "beforeDisplayState"_str, "afterDisplayState"_str));
}

void NativeProcessExitEvent_ctor(NativeProcessExitEvent self, String* type_, bool bubbles_, bool cancelable_,
                                 double exitCode_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Goes through the public exitCode property, where the other constructors mostly write a slot.
  // The value ends up in _exitCode, the slot that the accessors below use.
  self.exitCode(exitCode_);
}

// A double and not an int, so it can hold NaN or a fraction. Code that needs a whole number must
// convert it and decide what NaN means.
double NativeProcessExitEvent_get_exitCode(NativeProcessExitEvent self, MethodEnv*) { return self._exitCode(); }
void NativeProcessExitEvent_set_exitCode(NativeProcessExitEvent self, double value_, MethodEnv*) {
  self._exitCode(value_);
}

// public override function clone():Event {
//   return new NativeProcessExitEvent(type, bubbles, cancelable, exitCode);
// }
Event NativeProcessExitEvent_clone(NativeProcessExitEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // Reads the current value, so an exit code changed by a handler is the one the clone gets.
  double exitCode = self.exitCode();
  return NativeProcessExitEvent(valueObject(cx.construct(cx.lexClass<NativeProcessExitEvent>(), type, bubbles,
                                                         cancelable, exitCode)));
}

// public override function toString():String { return formatToString("NativeProcessExitEvent", "type", "bubbles",
//   "cancelable", "exitCode"); }
String* NativeProcessExitEvent_toString(NativeProcessExitEvent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.call(self, "formatToString"_name, "NativeProcessExitEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "exitCode"_str));
}

void PermissionEvent_ctor(PermissionEvent self, String* type_, bool bubbles_, bool cancelable_, String* status_,
                          MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Any string is stored, null included; the event does not check it against a list of known
  // states.
  self.m_status(status_);
}

String* PermissionEvent_get_status(PermissionEvent self, MethodEnv*) { return self.m_status(); }

// public override function clone():Event {
//   return new PermissionEvent(type, bubbles, cancelable, status);
// }
Event PermissionEvent_clone(PermissionEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  // A snapshot from when the event was made: cloning later does not look up the permission again.
  String* status = self.status();
  return PermissionEvent(valueObject(cx.construct(cx.lexClass<PermissionEvent>(), type, bubbles, cancelable, status)));
}

// public override function toString():String { return formatToString("PermissionEvent", "type", "bubbles",
//   "cancelable", "status"); }
String* PermissionEvent_toString(PermissionEvent self, MethodEnv* env) {
  AotBody cx(env);
  // Lists status as the only property added to the base ones; eventPhase is left out.
  return cx.toStr(cx.call(self, "formatToString"_name, "PermissionEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "status"_str));
}

void GameInputEvent_ctor(GameInputEvent self, String* type_, bool bubbles_, bool cancelable_,
                         GameInputDevice device_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Keeps a reference to the device object, so the event shows the device's present state when it
  // is read, not a copy from the time of the event.
  self._device(device_);
}

GameInputDevice GameInputEvent_get_device(GameInputEvent self, MethodEnv*) { return self._device(); }

// ---- files ---------------------------------------------------------------------------------------

void FileListEvent_ctor(FileListEvent self, String* type_, bool bubbles_, bool cancelable_, ArrayObject* files_,
                        MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Written under its public name, with no m_ slot as in most classes here. The array is shared
  // with the caller and not copied.
  self.files(files_);
}

void StorageVolumeChangeEvent_ctor(StorageVolumeChangeEvent self, String* type_, bool bubbles_, bool cancelable_,
                                   ScriptValue rootDirectory_, StorageVolume volume_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  // Kept as an untyped value, like the directory of InvokeEvent, so the type is not enforced here.
  self._rootDirectory(rootDirectory_);
  // The directory and the volume are stored independently. Nothing checks that the directory
  // belongs to the volume, so the caller must pass a matching pair.
  self._volume(volume_);
}

ScriptValue StorageVolumeChangeEvent_get_rootDirectory(StorageVolumeChangeEvent self, MethodEnv*) {
  return self._rootDirectory();
}
// The script property is storageVolume, but the slot is _volume. Renaming the slot does not affect
// script, while renaming the property does.
StorageVolume StorageVolumeChangeEvent_get_storageVolume(StorageVolumeChangeEvent self, MethodEnv*) {
  return self._volume();
}
// public override function toString():String { return formatToString("StorageVolumeChangeEvent", "type", "bubbles",
//   "cancelable", "rootDirectory", "storageVolume"); }
String* StorageVolumeChangeEvent_toString(StorageVolumeChangeEvent self, MethodEnv* env) {
  AotBody cx(env);
  // Uses storageVolume, the name script sees; the slot's name would not name a public property.
  return cx.toStr(cx.call(self, "formatToString"_name, "StorageVolumeChangeEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "rootDirectory"_str, "storageVolume"_str));
}

}  // namespace qz::abc_apilib

namespace qz::events {

namespace {

// What the video events add after construction, by the root content's version.
struct VideoDetails {
  // In each of these fields null means that the callback leaves the event's property alone. It
  // covers both a missing value and one held back because of the version.
  String* reason;
  // Filled by the availability dispatcher alone; the other three dispatchers pass null here.
  String* driver;
  // Filled by the three codec dispatchers and null for availability events. The struct is
  // initialised by position, so changing the field order means changing each initialiser below.
  String* codec;
};

// Asks the event host on each call and keeps nothing, so callers test the codec first or store the
// result when they need it twice.
int32_t rootVersion(EventDispatcherObject* d) { return EventHost::of(d->core())->rootSwfVersion(d->core()); }

}  // namespace

// Sends the availability through the constructor and the two later properties through a callback
// that completes the event. The result is whatever dispatchClassEventFinished returns.
bool EventDispatcherObject::dispatchStageVideoAvailabilityEvent(String* type, bool bubbles, bool cancelable,
                                                                String* availability, String* reason,
                                                                String* driver) {
  // Read once because both limits below depend on it.
  int32_t version = rootVersion(this);
  // The limits differ: the reason needs version 20 or higher, the driver 26 or higher. Version 19
  // gets neither, version 22 gets the reason only, and version 26 gets both.
  VideoDetails details{version >= 20 ? reason : nullptr, version > 25 ? driver : nullptr, nullptr};
  // details is a local passed by address, so the callback must have finished with it before this
  // call returns; it must not be kept for later use.
  return dispatchClassEventFinished(
      EventClassId::StageVideoAvailabilityEvent, type, bubbles, cancelable,
      {availability ? stringToValue(availability) : kNullObjectValue},
      [](EventObject* e, void* c) {
        // The lambda captures nothing and gets its data through the void pointer. The cast is
        // right only while &details of this same type is what is passed below.
        auto* d = static_cast<VideoDetails*>(c);
        // Runs on the finished event, since the constructor has no parameter for the reason.
        // Skipping null leaves the property at its initial value.
        if (d->reason) abc_apilib::StageVideoAvailabilityEvent_::set_reason(e, d->reason);
        if (d->driver) abc_apilib::StageVideoAvailabilityEvent_::set_driver(e, d->driver);
      },
      &details);
}

// Passes status and colour space to the constructor in its order and adds the codec afterwards. A
// missing string is turned into script null first, so stringToValue is not called with a null
// pointer.
bool EventDispatcherObject::dispatchStageVideoEvent(String* type, bool bubbles, bool cancelable, String* status,
                                                    String* colorSpace, String* codec) {
  // The codec needs version 13 or higher: at 12 it is dropped, at 13 it is kept. It is interned
  // here, which the texture and video dispatchers do not do. With a null codec neither the version
  // lookup nor the interning runs.
  VideoDetails details{nullptr, nullptr, codec && rootVersion(this) > 12 ? core()->internString(codec) : nullptr};
  return dispatchClassEventFinished(
      EventClassId::StageVideoEvent, type, bubbles, cancelable,
      {status ? stringToValue(status) : kNullObjectValue, colorSpace ? stringToValue(colorSpace) : kNullObjectValue},
      [](EventObject* e, void* c) {
        // The local codec is the version-tested string from details, not the outer parameter,
        // which this lambda does not capture.
        if (String* codec = static_cast<VideoDetails*>(c)->codec) abc_apilib::StageVideoEvent_::set_codecInfo(e, codec);
      },
      &details);
}

// Works like dispatchStageVideoEvent but for a different class, and without its version test.
bool EventDispatcherObject::dispatchVideoTextureEvent(String* type, bool bubbles, bool cancelable, String* status,
                                                      String* colorSpace, String* codec) {
  // The codec is taken as it is for every content version, so older content also gets codecInfo on
  // texture events. Copying the test from the neighbouring dispatchers would change that.
  VideoDetails details{nullptr, nullptr, codec};
  return dispatchClassEventFinished(
      EventClassId::VideoTextureEvent, type, bubbles, cancelable,
      {status ? stringToValue(status) : kNullObjectValue, colorSpace ? stringToValue(colorSpace) : kNullObjectValue},
      [](EventObject* e, void* c) {
        // A null codec means the caller had none, since nothing is filtered out beforehand in this
        // dispatcher.
        if (String* codec = static_cast<VideoDetails*>(c)->codec) abc_apilib::VideoTextureEvent_::set_codecInfo(e,
                                                                                                                codec);
      },
      &details);
}

bool EventDispatcherObject::dispatchVideoEvent(String* type, bool bubbles, bool cancelable, String* status,
                                               String* codec) {
  // Has the same limit as stage video events, version 13 or higher, but keeps the caller's string
  // without interning it. At version 12 details.codec is null even when a codec was passed.
  VideoDetails details{nullptr, nullptr, codec && rootVersion(this) > 12 ? codec : nullptr};
  // The list has a single entry because the VideoEvent constructor takes only a status after the
  // base values; a second entry would have no parameter to go to.
  return dispatchClassEventFinished(
      EventClassId::VideoEvent, type, bubbles, cancelable, {status ? stringToValue(status) : kNullObjectValue},
      [](EventObject* e, void* c) {
        // Content below the limit still gets the event itself; only codecInfo stays unset.
        if (String* codec = static_cast<VideoDetails*>(c)->codec) abc_apilib::VideoEvent_::set_codecInfo(e, codec);
      },
      &details);
}

}  // namespace qz::events

#endif
