#pragma once
// The selection grid of a bundle configuration: this build's sizes, then one dialog button a row with its title
// and the storage suffixes of the trainer, math shot, gravity and trick shot.

#include <cstdint>
#include <initializer_list>

#include "app/AppConfig.h"

namespace qz::abc_app {

struct BundleRow {
  PoolString title;
  int32_t trainer, shot, gravity, trick;
};

/// Lays the rows out on the selection screen `view`, as `addBundleButtons` does. May run script code.
void addBundleRows(AotBody& cx, DisplayObject* view, std::initializer_list<BundleRow> rows);

}  // namespace qz::abc_app
