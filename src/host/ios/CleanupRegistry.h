#pragma once
// The host's registry of process-wide objects to delete at its teardown:
// whoever makes such an object hands it over here, and the host deletes
// them all, in the order they came, once the player is gone and before the
// memory system goes. Main thread only.

#include <cstddef>
#include <memory>

namespace qz::host {

/// An object the registry deletes.
class HostCleanup {
 public:
  virtual ~HostCleanup() = default;
};

class HostCleanupRegistry {
 public:
  /// Takes `object` (null is ignored); the registry is made on first use.
  static void add(std::unique_ptr<HostCleanup> object);
  /// Deletes every registered object in the order of registration, each
  /// entry cleared before the next (one added meanwhile is deleted in
  /// turn), then frees the registry; a later add starts a new one.
  static void runAll();
  /// Objects registered and not yet deleted.
  static size_t size();
};

/// A cleanup that runs a function (a teardown of a process-wide service).
class FunctionCleanup final : public HostCleanup {
 public:
  explicit FunctionCleanup(void (*fn)()) : fn_(fn) {}
  ~FunctionCleanup() override {
    if (fn_) fn_();
  }

 private:
  void (*fn_)();
};

}  // namespace qz::host
