#pragma once
// The runtime's own resource bundle: a folder of resource files, with
// localised copies in "<language>_<REGION>.lproj" or "<language>.lproj"
// subfolders. A resource is found in the folder itself first, then in the
// folder of each preferred language in order, then in "en.lproj". The host
// names the folder and the languages at start-up; tests name their own.
//
// Any thread; the settings are copied under a lock.

#include <string>
#include <vector>

namespace qz {

/// The bundle's folder (empty: no bundle, nothing is found) and the
/// preferred languages as tags ("ru-RU", "en"), most preferred first.
void setRuntimeResources(std::string folder, std::vector<std::string> languages);

/// The path of resource `name` of type `type` ("ContentUIText", "xml"), or
/// empty when no copy exists.
std::string runtimeResourcePath(const std::string& name, const std::string& type);

}  // namespace qz
