#pragma once
// The application block's sources written from the asset catalogue: the
// asset classes, the catalogue class `AssetFactory` and their bodies (the
// asset classes' constructors, the class initialisers that bind the
// catalogue's constants and `AppConfig.CustomBackground` to the classes).

#include <string>
#include <vector>

#include "AppAssets.h"

namespace qz::content {

/// Whether the block declares the sound asset classes (the runtime's API has pryle.media:Sound); without them the
/// sounds stay unbound in the root SWF.
constexpr bool kSoundClassesDeclared = true;

std::string assetDeclarations(const std::vector<AppAsset>& assets, bool withSoundClasses);
std::string assetFactoryDeclaration(const std::vector<AppAsset>& assets, bool withSoundClasses);
std::string assetBodies(const std::vector<AppAsset>& assets, bool withSoundClasses);

}  // namespace qz::content
