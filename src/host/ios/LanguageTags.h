#pragma once
// Language tags (language, script, region) and the process's preferred
// languages, normalised for languages written in more than one script.

#include <string>

namespace qz {

class LanguageTag {
 public:
  LanguageTag() = default;
  explicit LanguageTag(const char* text) { parse(text); }

  /// True for a valid tag; false, with every field cleared, otherwise.
  bool parse(const char* text);
  void clear();
  /// Language, then the script where it belongs, then the region.
  std::string format(char separator) const;
  /// Language, then the script for the script-sensitive languages and zh.
  std::string formatLanguageAndScript(char separator) const;

  const std::string& language() const { return language_; }
  const std::string& script() const { return script_; }
  const std::string& region() const { return region_; }

 private:
  std::string language_, script_, region_;
};

/// The preferred languages as tags joined by ";", "en" when none parse.
/// `languages` is a list in the form of the LANGUAGE variable (names such as
/// "de_DE.UTF-8" or "pt_BR@euro" separated by ":").
std::string preferredLanguagesFrom(const std::string& languages);

/// The process's list: from LANGUAGE, else LC_ALL, LC_MESSAGES or LANG;
/// computed once and kept for the life of the process.
std::string preferredLanguages();

}  // namespace qz
