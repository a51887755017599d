#pragma once
// The files of a bundle folder, as the host reads them: the root SWF, the
// Info.plist keys and the application descriptor.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::content {

/// Makes `folder` and its "META-INF/ZUL" and writes "main.swf", "Info.plist"
/// and "META-INF/ZUL/application.xml". False with `error` naming the file
/// that could not be written.
bool writeBundleFolder(const std::string& folder, const std::vector<uint8_t>& swf, const std::string& infoKeys,
                       const std::string& applicationXml, std::string& error);

/// Writes `bytes` as `folder`/`path`, making the one subfolder `path` names
/// ("workers/vecl.swf"). False with `error` naming the file.
bool writeBundleFile(const std::string& folder, const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string& error);

}  // namespace qz::content
