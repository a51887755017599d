#pragma once
// The rules that narrow the VM's per-method trace output to some methods:
// an exact display name, a regular expression over it (between '%'s), or a
// range of global method numbers ("5", "5-7", "-3", "7" at the end: 7 and
// above). The core parses its rule text with parseVerboseMethodRule.

#include "vm/core/ExecutionServices.h"

namespace qz {

/// Parses one rule at `*cursor` and moves the cursor past it and past the
/// character that ended it. Never null: a pattern that does not compile
/// gives a rule that matches nothing.
ExecPolicyRule* parseVerboseMethodRule(const char** cursor);

/// Installs parseVerboseMethodRule as the core's rule parser (process-wide).
void installVerboseMethodFilters();

}  // namespace qz
