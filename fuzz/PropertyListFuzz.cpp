// The bundle's "Info.plist" as a property list (XML or binary, through the
// property-list stand-in): any bytes either give a dictionary or a reason,
// and every value of what was read answers its string, truth and integer;
// the descriptor then reads every key from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/ios/AppDescriptor.h"
#include "platform/foundation/PropertyList.h"

namespace {

size_t walkPropertyList(const qz::platform::PlistValue& v) {
  size_t n = v.stringValue().size() + size_t(v.boolValue()) + size_t(v.integerValue() & 1);
  for (const auto& item : v.items()) n += walkPropertyList(item);
  for (const auto& [key, value] : v.entries()) n += key.size() + walkPropertyList(value);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::platform::PlistValue v;
  std::string error;
  if (qz::platform::readPropertyList(data, size, v, &error)) {
    if (v.kind() != qz::platform::PlistValue::Kind::Dictionary || !error.empty()) __builtin_trap();
    (void)walkPropertyList(v);
  } else if (error.empty() || !v.entries().empty()) {
    __builtin_trap();
  }
  qz::host::AppDescriptor d;
  std::string why;
  if (!d.parse(std::string(reinterpret_cast<const char*>(data), size), &why) && why.empty()) __builtin_trap();
  (void)d.initialWindowContent();
  (void)d.renderMode();
  (void)d.maxSWFMajorVersion();
  (void)d.incomingDebugPort();
  (void)d.extensions();
  (void)d.wantsLandscape();
  (void)d.launchImageFileBase();
  return 0;
}
