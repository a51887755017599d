#pragma once
// Text of types and names for the traits code's console lines and display
// names. Plain std::string: these lines are rare (verbose output, errors).

#include <string>

#include "vm/core/VmFwd.h"

namespace qz {

/// UTF-8 text of a string; "null" for none.
std::string traitsStringText(const String* s);
/// A type's qualified name ("uri::name", or the bare name in the public
/// namespace); "Traits@" and the address in hexadecimal without a name;
/// "*" for the any type.
std::string traitsNameText(const Traits* t);
/// True when the core wants "traits" verbose lines about `t`.
bool traitsVerbose(const Traits* t);
/// Writes `text` to the core's console (nothing without a core).
void traitsConsole(const Traits* t, const std::string& text);

}  // namespace qz
