/*
 * Puts a bundle's files on disk through one stdio helper, which sets the error text for both
 * public functions. The results of mkdir are not looked at: a folder that already exists is fine,
 * and one that could not be made shows up when the file inside it fails to open.
 */
#include "BundleFolder.h"

#include <sys/stat.h>

#include <cstdio>

namespace qz::content {

namespace {

bool writeFile(const std::string& path, const void* data, size_t size, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // An empty input counts as written, zero of zero bytes, and leaves an empty file.
  bool ok = f && std::fwrite(data, 1, size, f) == size;
  // Closed once, whatever went wrong: a failed close still releases the stream.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace

bool writeBundleFolder(const std::string& folder, const std::vector<uint8_t>& swf, const std::string& infoKeys,
                       const std::string& applicationXml, std::string& error) {
  // Parents come first, since mkdir makes a single level.
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/META-INF").c_str(), 0755);
  mkdir((folder + "/META-INF/ZUL").c_str(), 0755);
  return writeFile(folder + "/main.swf", swf.data(), swf.size(), error) &&
         writeFile(folder + "/Info.plist", infoKeys.data(), infoKeys.size(), error) &&
         writeFile(folder + "/META-INF/ZUL/application.xml", applicationXml.data(), applicationXml.size(), error);
}

bool writeBundleFile(const std::string& folder, const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string& error) {
  size_t slash = path.find('/');
  // For "workers/vecl.swf" this makes "workers".
  if (slash != std::string::npos) mkdir((folder + "/" + path.substr(0, slash)).c_str(), 0755);
  return writeFile(folder + "/" + path, bytes.data(), bytes.size(), error);
}

}  // namespace qz::content
