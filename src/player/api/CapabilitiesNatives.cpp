// The natives of pryle.system:Capabilities: each getter reads the member of
// its own name of the player's capabilities and converts it to its type,
// so that a missing or mistyped member answers false, null or 0; printing
// and the touch screen are the class object's platform services' answers.
#include "player/api/CapabilitiesClass.h"

#include "apilib/Capabilities.h"
#include "apilib/TouchscreenType.h"
#include "apilib/capabilities_script.h"
#include "apilib_block.h"
#include "player/Player.h"
#include "player/PlayerCapabilities.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "player/platform/CapabilitiesServices.h"
#include "player/platform/PlatformFactory.h"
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

namespace qz {

ClassClosure* CapabilitiesClass::create(DispatchTable* classTable) { return allocate<CapabilitiesClass>(classTable); }

CapabilitiesClass::CapabilitiesClass(DispatchTable* classTable) : ClassClosure(classTable) {
  createPrototypeObject();
  services_.reset(static_cast<PlayerToplevel*>(toplevel())->platformFactory().printingProvider());
  if (!services_) services_ = std::make_unique<CapabilitiesServices>();
}

CapabilitiesClass::~CapabilitiesClass() = default;

}  // namespace qz

namespace qz::abc_apilib {

namespace {

CapabilityValue lookup(MethodEnv* env, const char* name) {
  Player* player = PlayerVmCore::playerOf(env);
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

bool Capabilities_static_get_isEmbeddedInLumbrix(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "isEmbeddedInLumbrix"); }
bool Capabilities_static_get_hasEmbeddedVideo(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasEmbeddedVideo"); }
bool Capabilities_static_get_hasAudio(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasAudio"); }
bool Capabilities_static_get_avHardwareDisable(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "avHardwareDisable"); }
bool Capabilities_static_get_hasAccessibility(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasAccessibility"); }
bool Capabilities_static_get_hasAudioEncoder(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasAudioEncoder"); }
bool Capabilities_static_get_hasMP3(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasMP3"); }
bool Capabilities_static_get_hasPrinting(CapabilitiesClass* self, MethodEnv* env) {
  return self->services().hasPrinting(env);
}
bool Capabilities_static_get_hasScreenBroadcast(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasScreenBroadcast"); }
bool Capabilities_static_get_hasScreenPlayback(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasScreenPlayback"); }
bool Capabilities_static_get_hasStreamingAudio(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasStreamingAudio"); }
bool Capabilities_static_get_hasStreamingVideo(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasStreamingVideo"); }
bool Capabilities_static_get_hasTLS(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasTLS"); }
bool Capabilities_static_get_hasVideoEncoder(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasVideoEncoder"); }
bool Capabilities_static_get_isDebugger(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "isDebugger"); }
bool Capabilities_static_get_localFileReadDisable(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "localFileReadDisable"); }
bool Capabilities_static_get_hasIME(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasIME"); }
bool Capabilities_static_get_supports32BitProcesses(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "supports32BitProcesses"); }
bool Capabilities_static_get_supports64BitProcesses(CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "supports64BitProcesses"); }
String* Capabilities_static_get_language(CapabilitiesClass*, MethodEnv* env) { return asString(env, "language"); }
String* Capabilities_static_get_manufacturer(CapabilitiesClass*, MethodEnv* env) { return asString(env, "manufacturer"); }
String* Capabilities_static_get_os(CapabilitiesClass*, MethodEnv* env) { return asString(env, "os"); }
String* Capabilities_static_get_cpuArchitecture(CapabilitiesClass*, MethodEnv* env) { return asString(env, "cpuArchitecture"); }
String* Capabilities_static_get_playerType(CapabilitiesClass*, MethodEnv* env) { return asString(env, "playerType"); }
String* Capabilities_static_get_serverString(CapabilitiesClass*, MethodEnv* env) { return asString(env, "serverString"); }
String* Capabilities_static_get_version(CapabilitiesClass*, MethodEnv* env) { return asString(env, "version"); }
String* Capabilities_static_get_screenColor(CapabilitiesClass*, MethodEnv* env) { return asString(env, "screenColor"); }
String* Capabilities_static_get_maxLevelIDC(CapabilitiesClass*, MethodEnv* env) { return asString(env, "maxLevelIDC"); }
double Capabilities_static_get_pixelAspectRatio(CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "pixelAspectRatio"); }
double Capabilities_static_get_screenDPI(CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "screenDPI"); }
double Capabilities_static_get_screenResolutionX(CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "screenResolutionX"); }
double Capabilities_static_get_screenResolutionY(CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "screenResolutionY"); }
double Capabilities_static_get_cpuAddressSize(CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "cpuAddressSize"); }

uint32_t Capabilities_static_get__internal(CapabilitiesClass*, MethodEnv* env) {
  return doubleToUint32(asNumber(env, "_internal"));
}

// The platform's answers, not members of the record.
String* Capabilities_static_get_touchscreenType(CapabilitiesClass* self, MethodEnv* env) {
  return env->core()->internLatin1Chars(self->services().touchscreenType(env));
}

// The list's texts in order; a member of another kind leaves no hole.
ArrayObject* Capabilities_static_get_languages(CapabilitiesClass*, MethodEnv* env) {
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

bool Capabilities_static_hasMultiChannelAudio(CapabilitiesClass*, String*, MethodEnv*) { return false; }

}  // namespace qz::abc_apilib
