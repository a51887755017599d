#pragma once
// For the font stand-ins only: the device's own font families, which this
// host lacks, answered by the installed face the font configuration picks
// for the family's class and language.

#include <string>

namespace qz {

struct SystemFamilyFace {
  std::string path, family, postScript;
  int index = 0;
};

/// When `name` (ASCII case ignored) is one of the device's system families, the installed face standing in
/// for it in the style asked for, which has the family's script; with `faceNames`, the PostScript name of one
/// of the family's faces names it in that face's style. False otherwise. The caller holds fontconfigMutex()
/// and has initialised fontconfig.
bool systemFamilyFace(const std::string& name, bool bold, bool italic, SystemFamilyFace* out, bool faceNames = true);

}  // namespace qz
