// The bodies of device_events.as: sensor, stage, media, application, window,
// process, permission, game-input and file events. Each property sits in a
// private typed slot of its class. Compiled where the build has the API block.
#if __has_include("apilib_block.h")

#include "apilib/AccelerometerEvent.h"
#include "apilib/AudioOutputChangeEvent.h"
#include "apilib/BrowserInvokeEvent.h"
#include "apilib/DeviceRotationEvent.h"
#include "apilib/FileListEvent.h"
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
#include "apilib/device_events_script.h"
#include "apilib_block.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "display/events/internal/EventBodies.h"
#include "player/api/ApiScripts.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using events::EventObject;
using namespace events::bodies;

namespace {

// The first step of every constructor here: the class's declared slot
// values, then the Event constructor.
#define QZ_EVENT_CTOR_BEGIN(Cls)  \
  AotFrame frame(env);            \
  Cls##_::Cls##_initFields(self); \
  eventBaseCtor(self, type, bubbles, cancelable, env)

}  // namespace

void device_events_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  ClassClosure* event = apiBaseClass(env, kClass_Event);
  const int32_t classes[] = {kClass_AccelerometerEvent,
                             kClass_DeviceRotationEvent,
                             kClass_GeolocationEvent,
                             kClass_StageOrientationEvent,
                             kClass_SampleDataEvent,
                             kClass_ShaderEvent,
                             kClass_StageVideoEvent,
                             kClass_StageVideoAvailabilityEvent,
                             kClass_VideoEvent,
                             kClass_VideoTextureEvent,
                             kClass_MediaEvent,
                             kClass_AudioOutputChangeEvent,
                             kClass_VsyncStateChangeAvailabilityEvent,
                             kClass_InvokeEvent,
                             kClass_BrowserInvokeEvent,
                             kClass_NativeWindowBoundsEvent,
                             kClass_NativeWindowDisplayStateEvent,
                             kClass_NativeProcessExitEvent,
                             kClass_PermissionEvent,
                             kClass_GameInputEvent,
                             kClass_FileListEvent,
                             kClass_StorageVolumeChangeEvent};
  uint32_t slot = 0;
  for (int32_t c : classes) defineApiClass(self, env, c, slot++, {object, event});
}

// ---- sensors and the stage -----------------------------------------------------------------------

// The time stamp comes first.
void AccelerometerEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, double timestamp,
                             double accelerationX, double accelerationY, double accelerationZ, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(AccelerometerEvent);
  AccelerometerEvent_::set_m_timestamp(self, timestamp);
  AccelerometerEvent_::set_m_accelerationX(self, accelerationX);
  AccelerometerEvent_::set_m_accelerationY(self, accelerationY);
  AccelerometerEvent_::set_m_accelerationZ(self, accelerationZ);
}

QZ_SLOT_RW(AccelerometerEvent, accelerationX, m_accelerationX, double)
QZ_SLOT_RW(AccelerometerEvent, accelerationY, m_accelerationY, double)
QZ_SLOT_RW(AccelerometerEvent, accelerationZ, m_accelerationZ, double)
QZ_SLOT_RW(AccelerometerEvent, timestamp, m_timestamp, double)
QZ_EVENT_CLONE(AccelerometerEvent, "timestamp", "accelerationX", "accelerationY", "accelerationZ")
QZ_EVENT_TO_STRING(AccelerometerEvent, "AccelerometerEvent", "type", "bubbles", "cancelable", "timestamp",
                   "accelerationX", "accelerationY", "accelerationZ")

void DeviceRotationEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, double timestamp,
                              double roll, double pitch, double yaw, ArrayObject* quaternion, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(DeviceRotationEvent);
  DeviceRotationEvent_::set_m_timestamp(self, timestamp);
  DeviceRotationEvent_::set_m_roll(self, roll);
  DeviceRotationEvent_::set_m_pitch(self, pitch);
  DeviceRotationEvent_::set_m_yaw(self, yaw);
  DeviceRotationEvent_::set_m_quaternion(self, quaternion);
}

QZ_SLOT_RW(DeviceRotationEvent, timestamp, m_timestamp, double)
QZ_SLOT_RW(DeviceRotationEvent, roll, m_roll, double)
QZ_SLOT_RW(DeviceRotationEvent, pitch, m_pitch, double)
QZ_SLOT_RW(DeviceRotationEvent, yaw, m_yaw, double)
QZ_SLOT_RW(DeviceRotationEvent, quaternion, m_quaternion, ArrayObject*)
QZ_EVENT_CLONE(DeviceRotationEvent, "timestamp", "roll", "pitch", "yaw", "quaternion")
QZ_EVENT_TO_STRING(DeviceRotationEvent, "DeviceRotationEvent", "type", "bubbles", "cancelable", "timestamp", "roll",
                   "pitch", "yaw", "quaternion")

// Here the time stamp comes last.
void GeolocationEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, double latitude,
                           double longitude, double altitude, double horizontalAccuracy, double verticalAccuracy,
                           double speed, double heading, double timestamp, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(GeolocationEvent);
  GeolocationEvent_::set_m_latitude(self, latitude);
  GeolocationEvent_::set_m_longitude(self, longitude);
  GeolocationEvent_::set_m_altitude(self, altitude);
  GeolocationEvent_::set_m_horizontalAccuracy(self, horizontalAccuracy);
  GeolocationEvent_::set_m_verticalAccuracy(self, verticalAccuracy);
  GeolocationEvent_::set_m_speed(self, speed);
  GeolocationEvent_::set_m_heading(self, heading);
  GeolocationEvent_::set_m_timestamp(self, timestamp);
}

QZ_SLOT_RW(GeolocationEvent, latitude, m_latitude, double)
QZ_SLOT_RW(GeolocationEvent, longitude, m_longitude, double)
QZ_SLOT_RW(GeolocationEvent, altitude, m_altitude, double)
QZ_SLOT_RW(GeolocationEvent, horizontalAccuracy, m_horizontalAccuracy, double)
QZ_SLOT_RW(GeolocationEvent, verticalAccuracy, m_verticalAccuracy, double)
QZ_SLOT_RW(GeolocationEvent, speed, m_speed, double)
QZ_SLOT_RW(GeolocationEvent, heading, m_heading, double)
QZ_SLOT_RW(GeolocationEvent, timestamp, m_timestamp, double)
QZ_EVENT_CLONE(GeolocationEvent, "latitude", "longitude", "altitude", "horizontalAccuracy", "verticalAccuracy",
               "speed", "heading", "timestamp")
QZ_EVENT_TO_STRING(GeolocationEvent, "GeolocationEvent", "type", "bubbles", "cancelable", "latitude", "longitude",
                   "altitude", "horizontalAccuracy", "verticalAccuracy", "speed", "heading", "timestamp")

void StageOrientationEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable,
                                String* beforeOrientation, String* afterOrientation, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(StageOrientationEvent);
  StageOrientationEvent_::set_m_beforeOrientation(self, beforeOrientation);
  StageOrientationEvent_::set_m_afterOrientation(self, afterOrientation);
}

QZ_SLOT_GET(StageOrientationEvent, beforeOrientation, m_beforeOrientation, String*)
QZ_SLOT_GET(StageOrientationEvent, afterOrientation, m_afterOrientation, String*)
QZ_EVENT_CLONE(StageOrientationEvent, "beforeOrientation", "afterOrientation")
QZ_EVENT_TO_STRING(StageOrientationEvent, "StageOrientationEvent", "type", "bubbles", "cancelable",
                   "beforeOrientation", "afterOrientation")

// ---- media ---------------------------------------------------------------------------------------

void SampleDataEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, double position,
                          ByteArrayObject* data, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(SampleDataEvent);
  SampleDataEvent_::set_m_position(self, position);
  SampleDataEvent_::set_m_data(self, data);
}

QZ_SLOT_RW(SampleDataEvent, position, m_position, double)
QZ_SLOT_RW(SampleDataEvent, data, m_data, ByteArrayObject*)
QZ_EVENT_CLONE(SampleDataEvent, "position", "data")
QZ_EVENT_TO_STRING(SampleDataEvent, "SampleDataEvent", "type", "bubbles", "cancelable", "eventPhase", "position",
                   "data")

void ShaderEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, BitmapDataObject* bitmapData,
                      ByteArrayObject* byteArray, ScriptObject* vector, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(ShaderEvent);
  ShaderEvent_::set_m_bitmapData(self, bitmapData);
  ShaderEvent_::set_m_byteArray(self, byteArray);
  ShaderEvent_::set_m_vector(self, vector);
}

QZ_SLOT_RW(ShaderEvent, bitmapData, m_bitmapData, BitmapDataObject*)
QZ_SLOT_RW(ShaderEvent, byteArray, m_byteArray, ByteArrayObject*)
QZ_SLOT_RW(ShaderEvent, vector, m_vector, ScriptObject*)
QZ_EVENT_CLONE(ShaderEvent, "bitmapData", "byteArray", "vector")
QZ_EVENT_TO_STRING(ShaderEvent, "ShaderEvent", "type", "bubbles", "cancelable", "eventPhase", "bitmapData",
                   "byteArray", "vector")

// The video events' codecInfo, reason and driver are constants nothing assigns: always null.
void StageVideoEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* status,
                          String* colorSpace, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(StageVideoEvent);
  StageVideoEvent_::set_m_status(self, status);
  StageVideoEvent_::set_m_colorSpace(self, colorSpace);
}

QZ_SLOT_GET(StageVideoEvent, status, m_status, String*)
QZ_SLOT_GET(StageVideoEvent, colorSpace, m_colorSpace, String*)

void StageVideoAvailabilityEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable,
                                      String* availability, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(StageVideoAvailabilityEvent);
  StageVideoAvailabilityEvent_::set_m_availability(self, availability);
}

QZ_SLOT_GET(StageVideoAvailabilityEvent, availability, m_availability, String*)

void VideoEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* status,
                     MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(VideoEvent);
  VideoEvent_::set_m_status(self, status);
}

QZ_SLOT_GET(VideoEvent, status, m_status, String*)

void VideoTextureEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* status,
                            String* colorSpace, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(VideoTextureEvent);
  VideoTextureEvent_::set_m_status(self, status);
  VideoTextureEvent_::set_m_colorSpace(self, colorSpace);
}

QZ_SLOT_GET(VideoTextureEvent, status, m_status, String*)
QZ_SLOT_GET(VideoTextureEvent, colorSpace, m_colorSpace, String*)

void MediaEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, media::MediaPromiseObject* data,
                     MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(MediaEvent);
  MediaEvent_::set_m_data(self, data);
}

QZ_SLOT_GET(MediaEvent, data, m_data, media::MediaPromiseObject*)
QZ_EVENT_CLONE(MediaEvent, "data")
QZ_EVENT_TO_STRING(MediaEvent, "MediaEvent", "type", "bubbles", "cancelable", "data")

void AudioOutputChangeEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* reason,
                                 MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(AudioOutputChangeEvent);
  AudioOutputChangeEvent_::set_m_reason(self, reason);
}

QZ_SLOT_GET(AudioOutputChangeEvent, reason, m_reason, String*)

void VsyncStateChangeAvailabilityEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable,
                                            bool available, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(VsyncStateChangeAvailabilityEvent);
  VsyncStateChangeAvailabilityEvent_::set_m_available(self, available);
}

QZ_SLOT_GET(VsyncStateChangeAvailabilityEvent, available, m_available, bool)
QZ_EVENT_CLONE(VsyncStateChangeAvailabilityEvent, "available")
QZ_EVENT_TO_STRING(VsyncStateChangeAvailabilityEvent, "VsyncStateChangeAvailabilityEvent", "type", "bubbles",
                   "cancelable", "available")

// ---- the application, windows and processes -----------------------------------------------------

void InvokeEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, ScriptValue currentDirectory,
                      ArrayObject* arguments, String* reason, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(InvokeEvent);
  InvokeEvent_::set_m_dir(self, currentDirectory);
  InvokeEvent_::set_m_argv(self, arguments);
  InvokeEvent_::set_m_reason(self, reason);
}

QZ_SLOT_GET(InvokeEvent, currentDirectory, m_dir, ScriptValue)
QZ_SLOT_GET(InvokeEvent, arguments, m_argv, ArrayObject*)
QZ_SLOT_GET(InvokeEvent, reason, m_reason, String*)
QZ_EVENT_CLONE(InvokeEvent, "currentDirectory", "arguments", "reason")

void BrowserInvokeEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, ArrayObject* arguments,
                             String* sandboxType, String* securityDomain, bool isHTTPS, bool isUserEvent,
                             MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(BrowserInvokeEvent);
  BrowserInvokeEvent_::set_m_arguments(self, arguments);
  BrowserInvokeEvent_::set_m_sandboxType(self, sandboxType);
  BrowserInvokeEvent_::set_m_securityDomain(self, securityDomain);
  BrowserInvokeEvent_::set_m_isHTTPS(self, isHTTPS);
  BrowserInvokeEvent_::set_m_isUserEvent(self, isUserEvent);
}

QZ_SLOT_GET(BrowserInvokeEvent, arguments, m_arguments, ArrayObject*)
QZ_SLOT_GET(BrowserInvokeEvent, sandboxType, m_sandboxType, String*)
QZ_SLOT_GET(BrowserInvokeEvent, securityDomain, m_securityDomain, String*)
QZ_SLOT_GET(BrowserInvokeEvent, isHTTPS, m_isHTTPS, bool)
QZ_SLOT_GET(BrowserInvokeEvent, isUserEvent, m_isUserEvent, bool)
QZ_EVENT_CLONE(BrowserInvokeEvent, "arguments", "sandboxType", "securityDomain", "isHTTPS", "isUserEvent")

void NativeWindowBoundsEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable,
                                  ScriptObject* beforeBounds, ScriptObject* afterBounds, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(NativeWindowBoundsEvent);
  NativeWindowBoundsEvent_::set_m_beforeBounds(self, beforeBounds);
  NativeWindowBoundsEvent_::set_m_afterBounds(self, afterBounds);
}

QZ_SLOT_GET(NativeWindowBoundsEvent, beforeBounds, m_beforeBounds, ScriptObject*)
QZ_SLOT_GET(NativeWindowBoundsEvent, afterBounds, m_afterBounds, ScriptObject*)
QZ_EVENT_CLONE(NativeWindowBoundsEvent, "beforeBounds", "afterBounds")
QZ_EVENT_TO_STRING(NativeWindowBoundsEvent, "NativeWindowBoundsEvent", "type", "bubbles", "cancelable",
                   "beforeBounds", "afterBounds")

void NativeWindowDisplayStateEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable,
                                        String* beforeDisplayState, String* afterDisplayState, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(NativeWindowDisplayStateEvent);
  NativeWindowDisplayStateEvent_::set_m_beforeDisplayState(self, beforeDisplayState);
  NativeWindowDisplayStateEvent_::set_m_afterDisplayState(self, afterDisplayState);
}

QZ_SLOT_GET(NativeWindowDisplayStateEvent, beforeDisplayState, m_beforeDisplayState, String*)
QZ_SLOT_GET(NativeWindowDisplayStateEvent, afterDisplayState, m_afterDisplayState, String*)
QZ_EVENT_CLONE(NativeWindowDisplayStateEvent, "beforeDisplayState", "afterDisplayState")
QZ_EVENT_TO_STRING(NativeWindowDisplayStateEvent, "NativeWindowDisplayStateEvent", "type", "bubbles", "cancelable",
                   "beforeDisplayState", "afterDisplayState")

void NativeProcessExitEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, double exitCode,
                                 MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(NativeProcessExitEvent);
  setProp(env, self, "exitCode", doubleToValue(env->core(), exitCode));
}

QZ_SLOT_RW(NativeProcessExitEvent, exitCode, _exitCode, double)
QZ_EVENT_CLONE(NativeProcessExitEvent, "exitCode")
QZ_EVENT_TO_STRING(NativeProcessExitEvent, "NativeProcessExitEvent", "type", "bubbles", "cancelable", "exitCode")

void PermissionEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* status,
                          MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(PermissionEvent);
  PermissionEvent_::set_m_status(self, status);
}

QZ_SLOT_GET(PermissionEvent, status, m_status, String*)
QZ_EVENT_CLONE(PermissionEvent, "status")
QZ_EVENT_TO_STRING(PermissionEvent, "PermissionEvent", "type", "bubbles", "cancelable", "status")

void GameInputEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable,
                         events::GameInputDeviceObject* device, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(GameInputEvent);
  GameInputEvent_::set__device(self, device);
}

QZ_SLOT_GET(GameInputEvent, device, _device, events::GameInputDeviceObject*)

// ---- files ---------------------------------------------------------------------------------------

void FileListEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, ArrayObject* files,
                        MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(FileListEvent);
  FileListEvent_::set_files(self, files);
}

void StorageVolumeChangeEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable,
                                   ScriptValue rootDirectory, ScriptObject* volume, MethodEnv* env) {
  QZ_EVENT_CTOR_BEGIN(StorageVolumeChangeEvent);
  StorageVolumeChangeEvent_::set__rootDirectory(self, rootDirectory);
  StorageVolumeChangeEvent_::set__volume(self, volume);
}

QZ_SLOT_GET(StorageVolumeChangeEvent, rootDirectory, _rootDirectory, ScriptValue)
QZ_SLOT_GET(StorageVolumeChangeEvent, storageVolume, _volume, ScriptObject*)
QZ_EVENT_TO_STRING(StorageVolumeChangeEvent, "StorageVolumeChangeEvent", "type", "bubbles", "cancelable",
                   "rootDirectory", "storageVolume")

}  // namespace qz::abc_apilib

namespace qz::events {

namespace {

// What the video events add after construction, by the root content's version.
struct VideoDetails {
  String* reason;
  String* driver;
  String* codec;
};

int32_t rootVersion(EventDispatcherObject* d) { return EventHost::of(d->core())->rootSwfVersion(d->core()); }

}  // namespace

bool EventDispatcherObject::dispatchStageVideoAvailabilityEvent(String* type, bool bubbles, bool cancelable,
                                                                String* availability, String* reason,
                                                                String* driver) {
  int32_t version = rootVersion(this);
  VideoDetails details{version >= 20 ? reason : nullptr, version > 25 ? driver : nullptr, nullptr};
  return dispatchClassEventFinished(
      EventClassId::StageVideoAvailabilityEvent, type, bubbles, cancelable,
      {availability ? stringToValue(availability) : kNullObjectValue},
      [](EventObject* e, void* c) {
        auto* d = static_cast<VideoDetails*>(c);
        if (d->reason) abc_apilib::StageVideoAvailabilityEvent_::set_reason(e, d->reason);
        if (d->driver) abc_apilib::StageVideoAvailabilityEvent_::set_driver(e, d->driver);
      },
      &details);
}

bool EventDispatcherObject::dispatchStageVideoEvent(String* type, bool bubbles, bool cancelable, String* status,
                                                    String* colorSpace, String* codec) {
  VideoDetails details{nullptr, nullptr, codec && rootVersion(this) > 12 ? core()->internString(codec) : nullptr};
  return dispatchClassEventFinished(
      EventClassId::StageVideoEvent, type, bubbles, cancelable,
      {status ? stringToValue(status) : kNullObjectValue, colorSpace ? stringToValue(colorSpace) : kNullObjectValue},
      [](EventObject* e, void* c) {
        if (String* codec = static_cast<VideoDetails*>(c)->codec) abc_apilib::StageVideoEvent_::set_codecInfo(e, codec);
      },
      &details);
}

bool EventDispatcherObject::dispatchVideoTextureEvent(String* type, bool bubbles, bool cancelable, String* status,
                                                      String* colorSpace, String* codec) {
  VideoDetails details{nullptr, nullptr, codec};
  return dispatchClassEventFinished(
      EventClassId::VideoTextureEvent, type, bubbles, cancelable,
      {status ? stringToValue(status) : kNullObjectValue, colorSpace ? stringToValue(colorSpace) : kNullObjectValue},
      [](EventObject* e, void* c) {
        if (String* codec = static_cast<VideoDetails*>(c)->codec) abc_apilib::VideoTextureEvent_::set_codecInfo(e, codec);
      },
      &details);
}

bool EventDispatcherObject::dispatchVideoEvent(String* type, bool bubbles, bool cancelable, String* status,
                                               String* codec) {
  VideoDetails details{nullptr, nullptr, codec && rootVersion(this) > 12 ? codec : nullptr};
  return dispatchClassEventFinished(
      EventClassId::VideoEvent, type, bubbles, cancelable, {status ? stringToValue(status) : kNullObjectValue},
      [](EventObject* e, void* c) {
        if (String* codec = static_cast<VideoDetails*>(c)->codec) abc_apilib::VideoEvent_::set_codecInfo(e, codec);
      },
      &details);
}

}  // namespace qz::events

#endif
