// The natives of pryle.system:Capabilities: each getter reads the member of
// its own name of the older layer's capabilities object and converts it to its type,
// so that a missing or mistyped member answers false, null or 0; printing
// and the touch screen are the class object's platform services' answers.
#include "player/api/CapabilitiesClass.h"

#include "apilib/Capabilities.h"
#include "apilib/TouchscreenType.h"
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

// The older layer's capabilities object of the calling code's context.
CapabilityValue lookup(MethodEnv* env, const char* name) {
  Player* player = PlayerVmCore::playerOf(env);
  if (!player) return {};
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  return capabilityMember(*player, top ? top->callerSecurityContext() : nullptr, name);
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

bool Capabilities_static_get_isEmbeddedInLumbrix(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "isEmbeddedInLumbrix"); }
bool Capabilities_static_get_hasEmbeddedVideo(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasEmbeddedVideo"); }
bool Capabilities_static_get_hasAudio(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasAudio"); }
bool Capabilities_static_get_avHardwareDisable(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "avHardwareDisable"); }
bool Capabilities_static_get_hasAccessibility(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasAccessibility"); }
bool Capabilities_static_get_hasAudioEncoder(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasAudioEncoder"); }
bool Capabilities_static_get_hasMP3(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasMP3"); }
bool Capabilities_static_get_hasPrinting(::qz::CapabilitiesClass* self, MethodEnv* env) {
  return self->services().hasPrinting(env);
}
bool Capabilities_static_get_hasScreenBroadcast(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasScreenBroadcast"); }
bool Capabilities_static_get_hasScreenPlayback(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasScreenPlayback"); }
bool Capabilities_static_get_hasStreamingAudio(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasStreamingAudio"); }
bool Capabilities_static_get_hasStreamingVideo(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasStreamingVideo"); }
bool Capabilities_static_get_hasTLS(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasTLS"); }
bool Capabilities_static_get_hasVideoEncoder(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasVideoEncoder"); }
bool Capabilities_static_get_isDebugger(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "isDebugger"); }
bool Capabilities_static_get_localFileReadDisable(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "localFileReadDisable"); }
bool Capabilities_static_get_hasIME(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "hasIME"); }
bool Capabilities_static_get_supports32BitProcesses(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "supports32BitProcesses"); }
bool Capabilities_static_get_supports64BitProcesses(::qz::CapabilitiesClass*, MethodEnv* env) { return asBoolean(env, "supports64BitProcesses"); }
String* Capabilities_static_get_language(::qz::CapabilitiesClass*, MethodEnv* env) { return asString(env, "language"); }
String* Capabilities_static_get_manufacturer(::qz::CapabilitiesClass*, MethodEnv* env) { return asString(env, "manufacturer"); }
String* Capabilities_static_get_os(::qz::CapabilitiesClass*, MethodEnv* env) { return asString(env, "os"); }
String* Capabilities_static_get_cpuArchitecture(::qz::CapabilitiesClass*, MethodEnv* env) { return asString(env, "cpuArchitecture"); }
String* Capabilities_static_get_playerType(::qz::CapabilitiesClass*, MethodEnv* env) { return asString(env, "playerType"); }
String* Capabilities_static_get_serverString(::qz::CapabilitiesClass*, MethodEnv* env) { return asString(env, "serverString"); }
String* Capabilities_static_get_version(::qz::CapabilitiesClass*, MethodEnv* env) { return asString(env, "version"); }
String* Capabilities_static_get_screenColor(::qz::CapabilitiesClass*, MethodEnv* env) { return asString(env, "screenColor"); }
String* Capabilities_static_get_maxLevelIDC(::qz::CapabilitiesClass*, MethodEnv* env) { return asString(env, "maxLevelIDC"); }
double Capabilities_static_get_pixelAspectRatio(::qz::CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "pixelAspectRatio"); }
double Capabilities_static_get_screenDPI(::qz::CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "screenDPI"); }
double Capabilities_static_get_screenResolutionX(::qz::CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "screenResolutionX"); }
double Capabilities_static_get_screenResolutionY(::qz::CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "screenResolutionY"); }
double Capabilities_static_get_cpuAddressSize(::qz::CapabilitiesClass*, MethodEnv* env) { return asNumber(env, "cpuAddressSize"); }

uint32_t Capabilities_static_get__internal(::qz::CapabilitiesClass*, MethodEnv* env) {
  return doubleToUint32(asNumber(env, "_internal"));
}

// The platform's answers, not members of the record.
String* Capabilities_static_get_touchscreenType(::qz::CapabilitiesClass* self, MethodEnv* env) {
  return env->core()->internLatin1Chars(self->services().touchscreenType(env));
}

// The list's texts in order; a member of another kind leaves no hole.
ArrayObject* Capabilities_static_get_languages(::qz::CapabilitiesClass*, MethodEnv* env) {
  AotFrame frame(env);
  // Read in the application's own context (a worker's: its toplevel's).
  Player* player = PlayerVmCore::playerOf(env);
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  SecurityContext* context = player && player->rootPlayer() == player ? player->rootSecurityContext() : nullptr;
  if (!context && top) context = top->callerSecurityContext();
  const CapabilityValue v = player ? capabilityMember(*player, context, "languages") : CapabilityValue{};
  if (v.kind != CapabilityValue::Kind::List) return nullptr;
  ArrayObject* array = newArray(env, uint32_t(v.list.size()));
  for (const std::string& language : v.list) {
    ScriptValue item = stringToValue(utf8String(env, language));
    array->push(&item, 1);
  }
  return array;
}

bool Capabilities_static_hasMultiChannelAudio(::qz::CapabilitiesClass*, String*, MethodEnv*) { return false; }

// The compiled constructors.
using namespace as;

void Capabilities_ctor(Capabilities, MethodEnv*) {}
void TouchscreenType_ctor(TouchscreenType, MethodEnv*) {}

}  // namespace qz::abc_apilib
