// The global object's System object: its capabilities object, filled by the
// capabilities query native (class 11) from the player's capabilities, and
// the read-only "privateBytes".
#include <cmath>
#include <cstdio>
#include <limits>

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerCapabilities.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacySecurity.h"

namespace qz::legacy {

namespace {

// The number ties the dispatcher registered in installSystemObject to the Query function made
// there; both must use the same one, or the call never reaches capabilitiesDispatcher.
constexpr int32_t kCapabilitiesClass = 11;
constexpr uint32_t kCapabilityFlags = LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete;

// The record's members in the order the query writes them, then the platform's.
constexpr const char* kRecordMembers[] = {
    "serverString",      "version",           "hasAudio",           "hasStreamingAudio",    "hasStreamingVideo",
    "hasEmbeddedVideo",  "hasMP3",            "hasAudioEncoder",    "hasVideoEncoder",      "hasAccessibility",
    "hasPrinting",       "hasScreenPlayback", "hasScreenBroadcast", "isDebugger",           "playerType",
    "avHardwareDisable", "localFileReadDisable", "windowlessDisable", "hasTLS",             "maxLevelIDC",
    "isEmbeddedInLumbrix", "screenDPI"};
// "screenDPI" stands in both lists, so one query stores that member twice under the same name.
constexpr const char* kPlatformMembers[] = {
    "manufacturer", "screenResolutionX", "screenResolutionY", "screenColor",           "pixelAspectRatio",
    "os",           "cpuArchitecture",   "cpuAddressSize",    "language",              "hasIME",
    "supports32BitProcesses", "supports64BitProcesses", "screenDPI", "languages"};

// Asks the player for one capability by name and stores the answer on `target` as the legacy value
// its kind calls for. A Missing answer returns before the store, so a first value set by
// installSystemObject, such as false for "hasTLS", stays in place.
void setCapability(LegacyRuntime& rt, Player& player, LegacyObject* target, const char* name) {
  const CapabilityValue c = capabilityValue(player, name);
  LegacyValue v = kLegacyUndefined;
  switch (c.kind) {
    case CapabilityValue::Kind::Missing:
      return;
    case CapabilityValue::Kind::Boolean:
      v = c.flag ? kLegacyTrue : kLegacyFalse;
      break;
    case CapabilityValue::Kind::Number:
      v = rt.number(c.number);
      break;
    case CapabilityValue::Kind::Text:
      v = rt.string(c.text);
      break;
    // An empty list still gives an array, of length 0, not undefined.
    case CapabilityValue::Kind::List: {
      LegacyObject* list = rt.newArray();
      for (const std::string& s : c.list) list->appendElement(rt.string(s));
      v = rt.fromObject(list);
      break;
    }
  }
  target->setMemberByCString(name, v);
}

// Index 0 fills the receiver from the player's capabilities; index 1
// answers the settings' query value.
void capabilitiesDispatcher(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (!player) return;
  if (call->index == 0) {
    LegacyObject* target = rt.objectOfValue(call->thisValue);
    if (!target) return;
    // queryCapabilities comes here directly, without the entry scope that callMethodByName opens,
    // so the fill opens its own.
    LegacyRuntime::EntryScope entry(rt);
    for (const char* name : kRecordMembers) setCapability(rt, *player, target, name);
    for (const char* name : kPlatformMembers) setCapability(rt, *player, target, name);
  } else if (call->index == 1) {
    const PlayerGlobals* g = player->globals();
    call->result = rt.number(g ? g->capabilitiesQueryValue : 40);
  }
}

// The process's resident memory: resident pages times the page size.
void privateBytesGetter(LegacyNativeCall* call) {
  // Both fields of statm count pages. The first, the total size, is read only to get to the
  // second; if the file won't open or either field fails to parse, the answer is 0.
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  // The product is formed as a double, so a large page count can't overflow an integer: 2560 pages
  // give 10485760 bytes.
  call->result = call->runtime->number(double(resident) * 4096.0);
}

}  // namespace

// The order matters: the dispatcher is registered before Query is called, and the first values are
// stored before the query so that its answers replace them and not the reverse.
void LegacyRuntime::installSystemObject(LegacyObject* g) {
  registerLegacyNativeDispatcher(kCapabilitiesClass, &capabilitiesDispatcher);
  ensureLegacySecurityNatives();
  g->setMemberByCString("NaN", number(std::numeric_limits<double>::quiet_NaN()), LegacyAttribute::kDontEnum);
  g->setMemberByCString("Infinity", number(std::numeric_limits<double>::infinity()), LegacyAttribute::kDontEnum);
  LegacyObject* system = newObject();
  linkToGlobalClass(system, "Object");
  // queryCapabilities later finds the object again by this name and "capabilities" below.
  g->setMemberByCString("System", fromObject(system), LegacyAttribute::kDontEnum);
  // The first values, until the query replaces them.
  LegacyObject* caps = newObject();
  linkToGlobalClass(caps, "Object");
  system->setMemberByCString("capabilities", fromObject(caps), kCapabilityFlags);
  for (const char* name : {"hasAudio", "hasMP3", "hasAudioEncoder", "hasVideoEncoder", "hasAccessibility"}) {
    caps->setMemberByCString(name, kLegacyTrue, kCapabilityFlags);
  }
  caps->setMemberByCString("hasTLS", kLegacyFalse, kCapabilityFlags);
  caps->setMemberByCString("screenResolutionX", legacyIntegerWord(800), kCapabilityFlags);
  caps->setMemberByCString("screenResolutionY", legacyIntegerWord(600), kCapabilityFlags);
  caps->setMemberByCString("screenDPI", legacyIntegerWord(72), kCapabilityFlags);
  caps->setMemberByCString("screenColor", string("color"), kCapabilityFlags);
  caps->setMemberByCString("pixelAspectRatio", legacyIntegerWord(1), kCapabilityFlags);
  LegacyValue query = kLegacyUndefined;
  // Index 0 is the branch of capabilitiesDispatcher that fills the receiver, here `caps`.
  makeLegacyNativeFunction(*this, kCapabilitiesClass, 0, false, &query);
  caps->setMemberByCString("Query", query, LegacyAttribute::kDontEnum);
  // With script stopped, callMethodByName returns without pushing a result, and the pop would then
  // take a value belonging to someone else. Both are skipped together, and the first values stay.
  if (!scriptStop_) {
    (void)callMethodByName(caps, nullptr, name("Query"), 0);
    (void)stack().pop();
  }
  // Query serves this one call; later refreshes go through queryCapabilities, which doesn't need
  // it.
  caps->deleteMemberByCString("Query");
  system->addNativeProperty("privateBytes", &privateBytesGetter, 0, 0xFFFFFFFFu, kCapabilityFlags);
}

// Refills the capabilities object in place, so references script already holds to it see the new
// values. Both links are looked up afresh, and if either is missing or holds no object, nothing
// happens.
void LegacyRuntime::queryCapabilities() {
  LegacyObject* g = global_.get();
  LegacySlot* s = g ? g->findMemberByCString("System") : nullptr;
  LegacyObject* system = s ? legacyObjectOf(s->value) : nullptr;
  LegacySlot* c = system ? system->findMemberByCString("capabilities") : nullptr;
  LegacyObject* target = c ? legacyObjectOf(c->value) : nullptr;
  if (!target) return;
  LegacyNativeCall call;
  call.runtime = this;
  call.thisValue = fromObject(target);
  call.index = 0;
  // The direct call bypasses callNative and callMethodByName, so neither stopped script nor the
  // recursion limit keeps the refresh from running.
  capabilitiesDispatcher(&call);
}

}  // namespace qz::legacy
