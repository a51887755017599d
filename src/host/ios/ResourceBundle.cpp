/*
 * Finds resource files by trying the folder itself, then the preferred languages, then English,
 * and looks texts up in string tables found the same way. Tables are parsed on first use and kept
 * in the bundle, so localizedStringForKey changes state while the path lookups do not.
 */
#include "host/ios/ResourceBundle.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "host/ios/LanguageTags.h"

namespace qz::host {

namespace {

// A folder of that name counts as well, since only the success of stat is asked.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ResourceBundle::pathForLocalizedResource(const std::string& name,
                                                     const std::string& preferredLanguages) const {
  // An empty name would otherwise match the resource folder itself.
  if (name.empty()) return {};
  const std::string folder = resourcePath_.empty() || resourcePath_.back() == '/' ? resourcePath_ : resourcePath_ + "/";
  // 1. The folder itself.
  if (exists(folder + name)) return folder + name;
  // 2. Each preferred language in order, as language "_" region.
  size_t pos = 0;
  while (pos <= preferredLanguages.size()) {
    size_t end = preferredLanguages.find(';', pos);
    if (end == std::string::npos) end = preferredLanguages.size();
    const std::string tagText = preferredLanguages.substr(pos, end - pos);
    // Moved on before the tag is checked, so that a skipped tag cannot hold the loop in place.
    // After the last tag this passes the size and ends the loop.
    pos = end + 1;
    LanguageTag tag;
    if (tagText.empty() || !tag.parse(tagText.c_str())) continue;
    // Language "pt" with region "BR" looks in "pt_BR.lproj" only; plain "pt.lproj" is not tried
    // for that tag.
    const std::string form = tag.region().empty() ? tag.language() : tag.language() + "_" + tag.region();
    const std::string path = folder + form + ".lproj/" + name;
    if (exists(path)) return path;
  }
  // 3. English.
  const std::string english = folder + "en.lproj/" + name;
  return exists(english) ? english : std::string();
}

std::string ResourceBundle::pathForResource(const std::string& name, const std::string& type,
                                            const std::string& preferredLanguages) const {
  return pathForLocalizedResource(type.empty() ? name : name + "." + type, preferredLanguages);
}

std::string ResourceBundle::localizedStringForKey(std::string_view key, std::string_view value, std::string_view table,
                                                  const std::string& preferredLanguages, std::string* log) {
  const std::string file = std::string(table.empty() ? std::string_view("Localizable") : table) + ".strings";
  // The key holds no language: once a table is read, it also answers calls that pass other
  // languages.
  auto cached = tables_.find(file);
  if (cached == tables_.end()) {
    const std::string path = pathForLocalizedResource(file, preferredLanguages);
    std::ifstream in(path, std::ios::binary);
    std::string bytes, why;
    if (!path.empty() && in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    StringsTable read;
    if (path.empty() || !in || in.bad() || !parseStringsTable(bytes, read, why)) {
      // A missing table is usual; a damaged one is told.
      if (log && !path.empty()) *log = path + ": " + (why.empty() ? "cannot be read" : why);
    } else {
      // Only a fully parsed table is kept, so a failure leaves no half-filled entry behind.
      cached = tables_.emplace(file, std::move(read)).first;
    }
  }
  if (cached != tables_.end() && !key.empty()) {
    auto entry = cached->second.find(std::string(key));
    if (entry != cached->second.end()) return entry->second;
  }
  return std::string(!value.empty() ? value : key);
}

}  // namespace qz::host
