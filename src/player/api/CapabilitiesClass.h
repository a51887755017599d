#pragma once
// The class object of pryle.system:Capabilities. It keeps the platform's
// answers the class gives without the capabilities record (printing, the
// touch screen): a services object made with the class object through its
// toplevel's platform factory (the player's where the toplevel has none)
// and freed with it.

#include <memory>

#include "vm/object/ClassClosure.h"

namespace qz {

class CapabilitiesServices;

class CapabilitiesClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit CapabilitiesClass(DispatchTable* classTable);
  ~CapabilitiesClass() override;

  /// Never null: a factory that makes none leaves the player's own answers.
  CapabilitiesServices& services() { return *services_; }

 private:
  std::unique_ptr<CapabilitiesServices> services_;  ///< Owned; made at construction.
};

}  // namespace qz
