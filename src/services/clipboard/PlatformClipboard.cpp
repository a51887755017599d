/*
 * Keeps clipboard data in one map by native format name and notes held originals in a second map.
 * When the clipboard is not private, the text format bypasses the first map: has, get, put,
 * formats and both clearing calls turn to the system text clipboard. Application formats carry a
 * prefix in their native names, which formats() strips and clearData() puts back.
 */
#include "services/clipboard/PlatformClipboard.h"

#include <set>

namespace qz::clipboard {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The application format a native name stands for, or the name itself for a system format.
std::string formatOf(const std::string& nativeName) {
  for (const char* prefix : {kReferencePrefix, kSerializationPrefix}) {
    if (startsWith(nativeName, prefix)) return nativeName.substr(std::string(prefix).size());
  }
  return nativeName;
}

}  // namespace

std::vector<std::string> PlatformClipboard::formats() const {
  // A format "x" held as both "zul:reference:x" and "zul:serialization:x" yields "x" twice; the
  // set keeps one and supplies the name order.
  std::set<std::string> names;
  for (const auto& [name, data] : data_) {
    if (name == kTextFormat && usesSystemText()) continue;
    names.insert(formatOf(name));
  }
  for (const auto& [name, held] : references_) names.insert(formatOf(name));
  if (usesSystemText() && systemTextClipboard()->hasText()) names.insert(kTextFormat);
  return {names.begin(), names.end()};
}

void PlatformClipboard::clear() {
  data_.clear();
  references_.clear();
  if (usesSystemText()) systemTextClipboard()->setText(std::string());
}

void PlatformClipboard::clearData(const std::string& format) {
  if (format == kTextFormat && usesSystemText()) systemTextClipboard()->setText(std::string());
  data_.erase(format);
  // Erasing an absent key does nothing, so each form is tried without knowing which kind of format
  // was given.
  data_.erase(kSerializationPrefix + format);
  references_.erase(kReferencePrefix + format);
}

bool PlatformClipboard::has(const std::string& nativeName) const {
  if (nativeName == kTextFormat && usesSystemText()) return systemTextClipboard()->hasText();
  return data_.count(nativeName) != 0 || references_.count(nativeName) != 0;
}

std::string PlatformClipboard::get(const std::string& nativeName) const {
  if (nativeName == kTextFormat && usesSystemText()) return systemTextClipboard()->text();
  auto it = data_.find(nativeName);
  // A stored empty string reads the same as an absent name; has() tells them apart.
  return it == data_.end() ? std::string() : it->second;
}

void PlatformClipboard::put(const std::string& nativeName, std::string data) {
  if (nativeName == kTextFormat && usesSystemText()) {
    systemTextClipboard()->setText(data);
    return;
  }
  data_[nativeName] = std::move(data);
}

}  // namespace qz::clipboard
