#pragma once
// The legacy security natives (native class 12): domain grants, policy
// files, the platform request and the domain escape of application content,
// and the sandbox type.

#include <string>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

/// The dispatcher of class 12; the method is the call's index (0
/// allowDomain, 1 allowInsecureDomain, 2 loadPolicyFile, 3 the platform
/// request, 4 the domain escape, 5 sandboxType; others do nothing).
void legacySecurityNative(LegacyNativeCall* call);
/// Registers it for class 12.
void ensureLegacySecurityNatives();
/// Method 4's text: a leading "http:" or "https:" (any case, after white
/// space) kept in lower case, then an IPv6 literal in its canonical
/// bracketed form, or the rest with every byte but ASCII letters, digits,
/// "-" and "." as "%XX" (a UTF-8 sequence cut short ends the text).
std::string legacyDomainEscape(const std::string& text);

}  // namespace qz::legacy
