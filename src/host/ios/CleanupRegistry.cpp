/*
 * Holds the registered objects in one array behind a bare pointer; runAll() empties the slots one
 * by one, then drops the array.
 */
#include "host/ios/CleanupRegistry.h"

#include <vector>

namespace qz::host {

namespace {
std::vector<std::unique_ptr<HostCleanup>>* gRegistry = nullptr;
}  // namespace

void HostCleanupRegistry::add(std::unique_ptr<HostCleanup> object) {
  if (!object) return;
  if (!gRegistry) gRegistry = new std::vector<std::unique_ptr<HostCleanup>>();
  gRegistry->push_back(std::move(object));
}

void HostCleanupRegistry::runAll() {
  // Indexed: a destructor may register more, which grows the array.
  for (size_t i = 0; gRegistry && i < gRegistry->size(); ++i) {
    // Moved out first: a destructor that calls add() may reallocate the array, and size() no
    // longer counts this object.
    std::unique_ptr<HostCleanup> entry = std::move((*gRegistry)[i]);
    entry.reset();
  }
  delete gRegistry;
  gRegistry = nullptr;
}

size_t HostCleanupRegistry::size() {
  size_t n = 0;
  if (gRegistry)
    for (const auto& e : *gRegistry) n += e != nullptr;
  return n;
}

}  // namespace qz::host
