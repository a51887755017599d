#pragma once
// C++ types the sample block's [native] metadata names.

#include "vm/core/VmFwd.h"

namespace qz {

struct SampleObject {
  char fields[40];
};

struct SampleClass {
  char fields[56];
  static ClassClosure* create(DispatchTable*) { return nullptr; }
};

}  // namespace qz
