#pragma once
// The root object of one virtual machine instance: one per player and one per
// worker isolate. A collector root, so every reference held in its fields
// stays alive without a barrier. Abstract: the embedding supplies the
// toplevel factory, the API version and interrupt and stack-overflow handling.
//
// NOTE: several areas of the VM extend this class. Each keeps its members in
// its own marked section below, and its out-of-line members in its own
// VmCore<Area>.cpp, so that the areas can change independently.

#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class VmCore : public CollectorRoot {
 public:
  // ---- lifecycle and configuration ----------------------------------------
  VmCore(GC* gc, int32_t apiSeries);
  ~VmCore() override;
  VmCore(const VmCore&) = delete;
  VmCore& operator=(const VmCore&) = delete;

  GC* gc() const { return gc_; }

  // ---- end lifecycle and configuration ------------------------------------

  // ---- strings and interning ----------------------------------------------
  // ---- end strings and interning ------------------------------------------

  // ---- namespaces ---------------------------------------------------------
  // ---- end namespaces -----------------------------------------------------

  // ---- errors, call frames and interrupts ---------------------------------
  // ---- end errors, call frames and interrupts -----------------------------

  // ---- values and conversions ---------------------------------------------
  // ---- end values and conversions -----------------------------------------

 protected:
  // ---- protected: lifecycle and configuration ----
  GC* gc_;  ///< the collector this core allocates from; outlives the core
  // ---- protected: strings and interning ----
  // ---- protected: namespaces ----
  // ---- protected: errors, call frames and interrupts ----
  // ---- protected: values and conversions ----
};

}  // namespace qz
