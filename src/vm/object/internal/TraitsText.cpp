/*
 * Turns strings and types into plain text and passes lines to the core's console. Null strings,
 * types and cores are all accepted.
 */
#include "vm/object/internal/TraitsText.h"

#include <cstdio>

#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/object/Traits.h"

namespace qz {

std::string traitsStringText(const String* s) {
  if (!s) return "null";
  Utf8StringCopy copy(const_cast<String*>(s));
  return std::string(copy.c_str(), static_cast<size_t>(copy.length()));
}

std::string traitsNameText(const Traits* t) {
  if (!t) return "*";
  // An unnamed type is told apart by its address; 40 bytes hold "Traits@" and 16 hexadecimal
  // digits.
  if (!t->name()) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "Traits@%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t)));
    return buf;
  }
  const Namespace* ns = t->ns();
  // A missing namespace is treated like the public one, so no "::" appears.
  if (!ns || ns->isPublic()) return traitsStringText(t->name());
  return traitsStringText(ns->uri()) + "::" + traitsStringText(t->name());
}

bool traitsVerbose(const Traits* t) {
  VmCore* core = t ? t->core() : nullptr;
  return core && core->isVerbose(kVerboseTraits);
}

void traitsConsole(const Traits* t, const std::string& text) {
  if (VmCore* core = t ? t->core() : nullptr) core->console(text.c_str());
}

}  // namespace qz
