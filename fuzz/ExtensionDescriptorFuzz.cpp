// Native-extension descriptors ("extension.xml") through the runtime's XML:
// any text either gives a descriptor or is refused, and the platform chosen
// from a descriptor is one of its platforms, named as this system or its
// fallback.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/PlayerFuzzWorld.h"
#include "services/extensions/ExtensionRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  qz::fuzz::PlayerFuzzWorld& w = qz::fuzz::PlayerFuzzWorld::get();
  const std::string text(reinterpret_cast<const char*>(data), size);
  qz::test::inPlayer(w.world.player(), [&] {
    qz::extensions::ExtensionDescriptor d;
    if (!qz::extensions::parseExtensionDescriptor(w.top, text, d)) {
      if (!d.id.empty() || !d.platforms.empty()) __builtin_trap();
      return;
    }
    if (const qz::extensions::ExtensionPlatform* p = qz::extensions::choosePlatform(d)) {
      if (p < d.platforms.data() || p >= d.platforms.data() + d.platforms.size()) __builtin_trap();
      if (p->name != qz::extensions::kPlatformName && p->name != qz::extensions::kFallbackPlatformName) __builtin_trap();
    }
  });
  return 0;
}
