// The runtime's configuration files: the bytes read as the user, the
// administrator and the OEM file in turn, into one set of globals.
#include <cstddef>
#include <cstdint>

#include "memory/heap/PlayerGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  const char* text = reinterpret_cast<const char*>(data);
  qz::PlayerGlobals globals;
  globals.traceToStandardError = false;
  qz::applyUserConfigText(&globals, text, size);
  qz::applyAdminConfigText(&globals, text, size);
  qz::applyOemConfigText(&globals, text, size);
  return 0;
}
