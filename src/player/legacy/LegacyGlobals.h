#pragma once
// What the legacy layer keeps per security domain, in the domain's record:
// besides its "_global" object, the classes its content registered for
// library symbols (Object.registerClass). Content of two domains shares
// neither: a name registered by one is unknown to the other.

#include <string>
#include <unordered_map>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

class LegacyClassRegistry {
 public:
  /// The class registered under `name`, or null.
  LegacyObject* find(const std::string& name) const;
  /// The name `cls` is registered under; empty when it is not.
  std::string nameOf(const LegacyObject* cls) const;
  /// Registers `cls` under `name`, in place of any earlier class of that
  /// name; a null class only removes the name. The table counts its
  /// classes (they live while registered).
  void set(const std::string& name, LegacyObject* cls);
  size_t size() const { return classes_.size(); }

 private:
  std::unordered_map<std::string, LegacyObjectRef> classes_;
};

/// The native of Object.registerClass (name, class or null): true when the
/// name could be read, the class then registered (or the name removed) in
/// the table of the calling content's domain.
void legacyRegisterClass(LegacyNativeCall* call);

}  // namespace qz::legacy
