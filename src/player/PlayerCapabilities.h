#pragma once
// What the player answers about what it can do: one fixed record of player
// capabilities, completed by the settings and the platform's device values,
// read by name (the Capabilities class) and flattened into the server
// string. Nothing is stored: each read builds the answer afresh.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class Player;
class SecurityContext;

/// One capability member: missing, or a flag, a number, a text or a list.
struct CapabilityValue {
  enum class Kind : uint8_t { Missing, Boolean, Number, Text, List };
  Kind kind = Kind::Missing;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<std::string> list;
};

/// The member `name` (exact spelling) of the player's capabilities.
CapabilityValue capabilityValue(Player& player, std::string_view name);

/// The member `name` as newer script reads it: from the older layer's
/// capabilities object ("System.capabilities" of `context`'s global
/// object, made on request), its value taken by kind: the booleans, a
/// string or name as text, an integer or double as a number, an array as
/// its string elements in order (the others left out); anything else, or a
/// missing link, is missing. Without the older layer, capabilityValue.
CapabilityValue capabilityMember(Player& player, SecurityContext* context, std::string_view name);

/// The server string: the record's flags and texts as a URL query, the
/// version escaped, the platform's part with every space as "%20".
std::string buildServerString(Player& player);

/// The user agent of URL requests, naming the first preferred language.
std::string defaultUserAgent(Player& player);

/// The languages of a ";"-separated list, empty pieces left out.
std::vector<std::string> splitLanguages(const std::string& joined);

}  // namespace qz
