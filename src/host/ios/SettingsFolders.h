#pragma once
// Where the player's settings files and logs are on this machine: the
// settings files ("qz.cfg", "qzs.cfg", "oem.cfg") sit in the application
// bundle, the logs in the file layer's "Logs" folder below the player's data
// folder ("<data root>/Documents/Logs", made when first asked).

#include <string>

#include "memory/heap/PlayerGlobals.h"

namespace qz::host {

class SettingsFolders final : public SettingsFileSystem {
 public:
  /// `bundleFolder`: the folder of the root content; `dataRoot`: the
  /// writable data root (empty: no log folder).
  SettingsFolders(std::string bundleFolder, std::string dataRoot)
      : bundle_(std::move(bundleFolder)), dataRoot_(std::move(dataRoot)) {}

  bool configurationFolder(std::string& folder) override;
  /// Makes "<data root>/Documents/Logs" when it is missing; false when it cannot be made.
  bool logFolder(std::string& folder) override;

 private:
  std::string bundle_;
  std::string dataRoot_;
};

}  // namespace qz::host
