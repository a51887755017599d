// A datagram that claims to answer a proxy discovery request: it is taken
// or ignored, never read past its end; a proxy taken has a host and a port
// other than 0; a message that parses writes out as bytes that parse to the
// same options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/rtmp/VqadDiscovery.h"

using namespace qz::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::optional<VqadProxy> p = vqadAnswer(data, size))
    if (p->host.empty() || p->port == 0 || p->port > 65535) std::abort();
  VqadMessage m;
  if (VqadMessage::parse(data, size, &m)) {
    const std::vector<uint8_t> again = m.serialise();
    VqadMessage back;
    if (!VqadMessage::parse(again.data(), again.size(), &back) || back.options().size() != m.options().size())
      std::abort();
    for (size_t i = 0; i < m.options().size(); ++i)
      if (back.options()[i].code != m.options()[i].code || back.options()[i].data != m.options()[i].data)
        std::abort();
  }
  return 0;
}
