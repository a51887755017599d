// The runtime's configuration files: the bytes read as the user, the
// administrator and the OEM file in turn, into one set of globals; then the
// relay setting split into host and port as a connection reads it.
#include <cstddef>
#include <cstdint>

#include <string>

#include "memory/heap/PlayerGlobals.h"
#include "net/p2p/RtmfpRelay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  const char* text = reinterpret_cast<const char*>(data);
  qz::PlayerGlobals globals;
  globals.traceToStandardError = false;
  qz::applyUserConfigText(&globals, text, size);
  qz::applyAdminConfigText(&globals, text, size);
  qz::applyOemConfigText(&globals, text, size);
  std::string host;
  uint16_t port = 0;
  if (qz::net::splitRelaySetting(globals.config.rtmfpTurnProxy, &host, &port) && (host.empty() || port == 0))
    __builtin_trap();
  return 0;
}
