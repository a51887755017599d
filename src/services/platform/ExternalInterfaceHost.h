#pragma once
// The scripting host that may embed a player (a page that addresses the
// player by element id). This device has none, so ExternalInterface is not
// available; a host installed for a player (tests) answers its
// evaluations and call-outs and hears the names of registered callbacks.
// Player's thread.

#include <optional>
#include <string>

namespace qz {
class Player;
class Toplevel;
}

namespace qz::external {

class ExternalInterfaceHost {
 public:
  virtual ~ExternalInterfaceHost() = default;
  /// Whether the host takes calls at all (ExternalInterface.available in the root player).
  virtual bool available() { return false; }
  /// The host's identifier of the player's object; none without one.
  virtual std::optional<std::string> objectId() { return std::nullopt; }
  /// Evaluates script text; its result text, or none.
  virtual std::optional<std::string> evaluate(const std::string& script) { (void)script; return std::nullopt; }
  /// Hands over an XML request; its reply text, or none.
  virtual std::optional<std::string> callOut(const std::string& request) { (void)request; return std::nullopt; }
  /// A callback of that name was registered.
  virtual void callbackAdded(const std::string& name) { (void)name; }
};

/// Installs `host` (not owned; null: none) for `player`'s external interface.
void setExternalInterfaceHost(Player* player, ExternalInterfaceHost* host);

/// The host calls the callback registered as `name` in `toplevel` with its
/// request text (the XML form of an invoke): the callback's answer (UTF-8),
/// none without such a callback or when the answer is null. An error the
/// callback lets out is reported as uncaught and answers none. Runs script.
std::optional<std::string> invokeExternalCallback(Toplevel* toplevel, const std::string& name,
                                                  const std::string& request);

/// `text` (UTF-8) as a double-quoted literal of the host's script language:
/// backspace, tab, line feed, form feed, carriage return, double quote,
/// solidus and backslash by their escapes, other controls as \u and four
/// upper-case hex digits, everything else as it is. For content of every
/// SWF version: an older version's lighter escaping let a string end the
/// literal early or smuggle script into the host.
std::string quotedScriptString(const std::string& text);

}  // namespace qz::external
