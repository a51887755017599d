/*
 * Finds a resource file by name and type in a folder set beforehand, with the folder and the
 * language list shared under one lock. The first existing candidate wins: the folder itself, then
 * the languages in their order, then English.
 */
#include "display/text/RuntimeResources.h"

#include <mutex>
#include <sys/stat.h>

namespace qz {

namespace {

std::mutex gLock;
std::string gFolder;                  ///< Guarded by gLock.
std::vector<std::string> gLanguages;  ///< Guarded by gLock.

bool isFile(const std::string& path) {
  // A missing path and a directory both answer false.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "ru-RU" and "ru_RU" as the bundle names their folders: language "_" region.
std::string folderForm(std::string tag) {
  for (char& c : tag) {
    if (c == '-') c = '_';
  }
  return tag;
}

}  // namespace

void setRuntimeResources(std::string folder, std::vector<std::string> languages) {
  std::lock_guard<std::mutex> hold(gLock);
  gFolder = std::move(folder);
  gLanguages = std::move(languages);
}

std::string runtimeResourcePath(const std::string& name, const std::string& type) {
  std::string folder;
  std::vector<std::string> languages;
  {
    // Copies are taken so that the file checks below run without the lock.
    std::lock_guard<std::mutex> hold(gLock);
    folder = gFolder;
    languages = gLanguages;
  }
  // A name that could leave the folder names no resource.
  if (folder.empty() || name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    return {};
  }
  const std::string file = type.empty() ? name : name + "." + type;
  std::vector<std::string> candidates{folder + "/" + file};
  for (const std::string& tag : languages) {
    // An unusable tag is skipped and the other languages still count.
    if (tag.empty() || tag.find('/') != std::string::npos || tag.find("..") != std::string::npos) continue;
    std::string form = folderForm(tag);
    candidates.push_back(folder + "/" + form + ".lproj/" + file);
    // "pt-BR" tries pt_BR.lproj and then pt.lproj; a plain "fr" has no region to cut and adds one
    // candidate.
    size_t cut = form.find('_');
    if (cut != std::string::npos) candidates.push_back(folder + "/" + form.substr(0, cut) + ".lproj/" + file);
  }
  candidates.push_back(folder + "/en.lproj/" + file);
  for (const std::string& path : candidates) {
    if (isFile(path)) return path;
  }
  return {};
}

}  // namespace qz
