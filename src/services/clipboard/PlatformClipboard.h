#pragma once
// The platform side of a script clipboard: data by native format name
// ("zul:text", "zul:html", "zul:url", "zul:rtf", and an application
// format's serialised copy under "zul:serialization:" + its name), held in
// the process. The general clipboard's text goes through the system's text
// clipboard (the desktop's, in a window; else one shared in the process);
// every clipboard made with new keeps its own store. An application format's
// live object stays with the script object; this side only notes that one
// is held.
//
// Player's thread only; the system text clipboard is the host's.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "player/platform/SystemTextClipboard.h"

namespace qz::clipboard {

inline constexpr const char* kTextFormat = "zul:text";
inline constexpr const char* kHtmlFormat = "zul:html";
inline constexpr const char* kRtfFormat = "zul:rtf";
inline constexpr const char* kUrlFormat = "zul:url";
inline constexpr const char* kReferencePrefix = "zul:reference:";
inline constexpr const char* kSerializationPrefix = "zul:serialization:";

class PlatformClipboard {
 public:
  explicit PlatformClipboard(bool isPrivate) : isPrivate_(isPrivate) {}

  bool isPrivate() const { return isPrivate_; }
  /// False once the owner of a clipboard handed out for one operation lets it go.
  bool alive() const { return alive_; }
  void setAlive(bool alive) { alive_ = alive; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }

  /// The format names held now, in name order: system formats as they are,
  /// application formats by their own name (once, whether original or copy).
  std::vector<std::string> formats() const;
  void clear();
  /// Drops `format` (an application format drops both its original and its copy).
  void clearData(const std::string& format);
  bool has(const std::string& nativeName) const;

  /// The data under a native name ("" when absent); the general
  /// clipboard's text is the system's.
  std::string get(const std::string& nativeName) const;
  void put(const std::string& nativeName, std::string data);
  /// An application format's original is held (its object lives with the script side).
  void noteReference(const std::string& nativeName) { references_[nativeName] = true; }
  bool holdsReference(const std::string& nativeName) const { return references_.count(nativeName) != 0; }

 private:
  bool usesSystemText() const { return !isPrivate_; }

  bool isPrivate_;
  bool alive_ = true;
  bool canRead_ = true;
  bool canWrite_ = true;
  std::map<std::string, std::string> data_;  ///< By native name.
  std::map<std::string, bool> references_;   ///< Native names of the originals held.
};

}  // namespace qz::clipboard
