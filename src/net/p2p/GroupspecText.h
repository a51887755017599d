#pragma once
// The text rules of group specifiers: hexadecimal bytes, variable-length
// numbers, options (length, type, value), the salted password hash and the
// IP multicast address option parsed from the address text a script gives.
// Plain text in, plain text out: no script objects, so the parsers can be
// driven by any bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::net::groupspec {

/// Why an encoding failed. Range: a byte or port does not fit.
/// InvalidAddress: the text names no address of the family.
enum class TextError : uint8_t { None, Range, InvalidAddress };

struct Encoded {
  std::string text;
  TextError error = TextError::None;
  bool ok() const { return error == TextError::None; }
};

/// Two lower-case digits; nullopt above 255 (and below 0).
std::optional<std::string> hexByte(int64_t n);
/// Lower-case hexadecimal of the bytes, two digits each.
std::string hexOf(std::string_view bytes);
/// Lower-case hexadecimal of the bytes' SHA-256.
std::string sha256Hex(std::string_view bytes);
/// 7-bit groups, most significant first, bit 7 set on all but the last.
std::string vlu(uint32_t n);
/// vlu(length) vlu(type) value, the length counting the bytes of vlu(type)
/// and value (half its digits, rounded down).
std::string toOption(uint32_t type, std::string_view valueHex);
/// With a salt: hex(salt) followed by hex(SHA-256(salt bytes, bytes));
/// without one: hex(SHA-256(bytes)).
std::string saltedSha256(std::string_view salt, std::string_view bytes);

/// A port argument as given: absent, or the number a script passed.
using PortArgument = std::optional<double>;

/// The address as 4 bytes and the port as 2 (IPv4), from "a.b.c.d:port"
/// or "[a.b.c.d]:port" found anywhere in the text, or without the port
/// when one is given.
Encoded inetToHex4(std::string_view address, PortArgument port);
/// The address as 16 bytes and the port as 2 (IPv6): groups, "::", an
/// embedded dotted part, the port after "]" or given.
Encoded inetToHex6(std::string_view address, PortArgument port);
/// Option 10: the IPv6 reading when there is one, else the IPv4 one, and
/// the source address of the same family (without port) when not empty.
Encoded encodeIPMulticastAddress(std::string_view address, PortArgument port,
                                 std::optional<std::string_view> source);

}  // namespace qz::net::groupspec
