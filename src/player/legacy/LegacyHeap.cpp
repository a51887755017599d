// Interned names of the legacy layer with their partners and integers.
#include "player/legacy/LegacyHeap.h"

#include <cstdlib>

namespace qz::legacy {

namespace {

std::string foldCase(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  }
  return folded;
}

// A decimal integer written the one way its number prints.
bool canonicalInteger(const std::string& text, int32_t* out) {
  if (text.empty() || text.size() > 11) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size() || (text[i] == '0' && text.size() > i + 1) || (i == 1 && text == "-0")) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}

}  // namespace

LegacyNames::~LegacyNames() {
  for (auto& [text, name] : names_) delete name;
}

LegacyString* LegacyNames::intern(const std::string& text, bool eightBit) {
  if (auto found = names_.find(text); found != names_.end()) return found->second;
  auto* name = new LegacyString();
  name->text = text;
  name->eightBit = eightBit;
  name->interned = true;
  name->hasInteger = canonicalInteger(text, &name->integer);
  names_.emplace(text, name);
  const std::string folded = foldCase(text);
  name->partner = folded == text ? name : intern(folded, eightBit);
  return name;
}

void LegacyNames::sweep() {
  // A partner stays while a name that points at it stays.
  for (auto& [text, name] : names_) {
    if (name->marked && name->partner) name->partner->marked = true;
  }
  for (auto it = names_.begin(); it != names_.end();) {
    if (!it->second->marked) {
      delete it->second;
      it = names_.erase(it);
    } else {
      it->second->marked = false;
      ++it;
    }
  }
}

}  // namespace qz::legacy
