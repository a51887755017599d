// The natives of pryle.system:Capabilities: each getter reads the member of
// its own name of the player's capabilities and converts it to its type,
// so that a missing or mistyped member answers false, null or 0.
#include "apilib/Capabilities.h"
#include "apilib/TouchscreenType.h"
#include "apilib/capabilities_script.h"
#include "apilib_block.h"
#include "player/Player.h"
#include "player/PlayerCapabilities.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {

namespace {

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  return core ? core->player() : nullptr;
}

CapabilityValue lookup(MethodEnv* env, const char* name) {
  Player* player = playerOf(env);
  return player ? capabilityValue(*player, name) : CapabilityValue{};
}

String* utf8String(MethodEnv* env, const std::string& text) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// Only a true flag reads as true.
bool asBoolean(MethodEnv* env, const char* name) {
  const CapabilityValue v = lookup(env, name);
  return v.kind == CapabilityValue::Kind::Boolean && v.flag;
}

String* asString(MethodEnv* env, const char* name) {
  const CapabilityValue v = lookup(env, name);
  return v.kind == CapabilityValue::Kind::Text ? utf8String(env, v.text) : nullptr;
}

double asNumber(MethodEnv* env, const char* name) {
  const CapabilityValue v = lookup(env, name);
  return v.kind == CapabilityValue::Kind::Number ? v.number : 0;
}

}  // namespace

void capabilities_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  defineApiClass(self, env, kClass_Capabilities, 0, {object});
  defineApiClass(self, env, kClass_TouchscreenType, 1, {object});
}

void Capabilities_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void TouchscreenType_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

bool Capabilities_static_get_isEmbeddedInLumbrix(ClassClosure*, MethodEnv* env) { return asBoolean(env, "isEmbeddedInLumbrix"); }
bool Capabilities_static_get_hasEmbeddedVideo(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasEmbeddedVideo"); }
bool Capabilities_static_get_hasAudio(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasAudio"); }
bool Capabilities_static_get_avHardwareDisable(ClassClosure*, MethodEnv* env) { return asBoolean(env, "avHardwareDisable"); }
bool Capabilities_static_get_hasAccessibility(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasAccessibility"); }
bool Capabilities_static_get_hasAudioEncoder(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasAudioEncoder"); }
bool Capabilities_static_get_hasMP3(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasMP3"); }
bool Capabilities_static_get_hasPrinting(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasPrinting"); }
bool Capabilities_static_get_hasScreenBroadcast(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasScreenBroadcast"); }
bool Capabilities_static_get_hasScreenPlayback(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasScreenPlayback"); }
bool Capabilities_static_get_hasStreamingAudio(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasStreamingAudio"); }
bool Capabilities_static_get_hasStreamingVideo(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasStreamingVideo"); }
bool Capabilities_static_get_hasTLS(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasTLS"); }
bool Capabilities_static_get_hasVideoEncoder(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasVideoEncoder"); }
bool Capabilities_static_get_isDebugger(ClassClosure*, MethodEnv* env) { return asBoolean(env, "isDebugger"); }
bool Capabilities_static_get_localFileReadDisable(ClassClosure*, MethodEnv* env) { return asBoolean(env, "localFileReadDisable"); }
bool Capabilities_static_get_hasIME(ClassClosure*, MethodEnv* env) { return asBoolean(env, "hasIME"); }
bool Capabilities_static_get_supports32BitProcesses(ClassClosure*, MethodEnv* env) { return asBoolean(env, "supports32BitProcesses"); }
bool Capabilities_static_get_supports64BitProcesses(ClassClosure*, MethodEnv* env) { return asBoolean(env, "supports64BitProcesses"); }
String* Capabilities_static_get_language(ClassClosure*, MethodEnv* env) { return asString(env, "language"); }
String* Capabilities_static_get_manufacturer(ClassClosure*, MethodEnv* env) { return asString(env, "manufacturer"); }
String* Capabilities_static_get_os(ClassClosure*, MethodEnv* env) { return asString(env, "os"); }
String* Capabilities_static_get_cpuArchitecture(ClassClosure*, MethodEnv* env) { return asString(env, "cpuArchitecture"); }
String* Capabilities_static_get_playerType(ClassClosure*, MethodEnv* env) { return asString(env, "playerType"); }
String* Capabilities_static_get_serverString(ClassClosure*, MethodEnv* env) { return asString(env, "serverString"); }
String* Capabilities_static_get_version(ClassClosure*, MethodEnv* env) { return asString(env, "version"); }
String* Capabilities_static_get_screenColor(ClassClosure*, MethodEnv* env) { return asString(env, "screenColor"); }
String* Capabilities_static_get_maxLevelIDC(ClassClosure*, MethodEnv* env) { return asString(env, "maxLevelIDC"); }
double Capabilities_static_get_pixelAspectRatio(ClassClosure*, MethodEnv* env) { return asNumber(env, "pixelAspectRatio"); }
double Capabilities_static_get_screenDPI(ClassClosure*, MethodEnv* env) { return asNumber(env, "screenDPI"); }
double Capabilities_static_get_screenResolutionX(ClassClosure*, MethodEnv* env) { return asNumber(env, "screenResolutionX"); }
double Capabilities_static_get_screenResolutionY(ClassClosure*, MethodEnv* env) { return asNumber(env, "screenResolutionY"); }
double Capabilities_static_get_cpuAddressSize(ClassClosure*, MethodEnv* env) { return asNumber(env, "cpuAddressSize"); }

uint32_t Capabilities_static_get__internal(ClassClosure*, MethodEnv* env) {
  return doubleToUint32(asNumber(env, "_internal"));
}

// The platform's answer, not a member of the record.
String* Capabilities_static_get_touchscreenType(ClassClosure*, MethodEnv* env) {
  Player* player = playerOf(env);
  const int32_t kind = player ? player->platform().touchscreenType() : 0;
  return env->core()->internLatin1Chars(kind == 1 ? "finger" : kind == 2 ? "stylus" : "none");
}

// The list's texts in order; a member of another kind leaves no hole.
ArrayObject* Capabilities_static_get_languages(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  const CapabilityValue v = lookup(env, "languages");
  if (v.kind != CapabilityValue::Kind::List) return nullptr;
  ArrayObject* array = newArray(env, uint32_t(v.list.size()));
  for (const std::string& language : v.list) {
    ScriptValue item = stringToValue(utf8String(env, language));
    array->push(&item, 1);
  }
  return array;
}

bool Capabilities_static_hasMultiChannelAudio(ClassClosure*, String*, MethodEnv*) { return false; }

}  // namespace qz::abc_apilib
