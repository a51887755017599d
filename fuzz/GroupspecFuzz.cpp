// Group specifier address texts as a script gives them: the multicast
// address option from any address, port and source text, for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "net/p2p/GroupspecText.h"

namespace {

bool isLowerHex(std::string_view t) { return t.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

}  // namespace

// First byte: bit 0 a port argument, bit 1 a source text; the port number
// follows in two bytes. The rest is the address, then the source after a
// zero byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace gs = qz::net::groupspec;
  if (size < 3 || size > 65536) return -1;
  uint8_t mode = data[0];
  std::optional<double> port;
  if (mode & 1) port = double(int32_t(data[1] << 8 | data[2]) - (mode & 4 ? 70000 : 0));
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t cut = rest.find('\0');
  std::string_view address = rest.substr(0, cut);
  std::optional<std::string_view> source;
  if ((mode & 2) && cut != std::string_view::npos) source = rest.substr(cut + 1);

  gs::Encoded e = gs::encodeIPMulticastAddress(address, port, source);
  if (e.ok()) {
    // An option 10 whose length counts its type and value: an IPv4 or
    // IPv6 address, the port, and an optional source of the same family.
    std::string_view t = e.text;
    if (!isLowerHex(t) || t.size() % 2 != 0 || t.size() < 6) std::abort();
    size_t at = t.substr(0, 2) == "81" ? 4 : 2;
    if (t.substr(at, 2) != "0a") std::abort();
    size_t value = t.size() - at - 2;
    if (value != 12 && value != 20 && value != 36 && value != 68) std::abort();
    if (gs::toOption(10, t.substr(at + 2)) != t) std::abort();
  } else if (e.error != gs::TextError::Range && e.error != gs::TextError::InvalidAddress) {
    std::abort();
  }
  // Each family on its own: a result is the address and the port.
  gs::Encoded four = gs::inetToHex4(address, port), six = gs::inetToHex6(address, port);
  if (four.ok() && (four.text.size() != 12 || !isLowerHex(four.text))) std::abort();
  if (six.ok() && (six.text.size() != 36 || !isLowerHex(six.text))) std::abort();
  return 0;
}
