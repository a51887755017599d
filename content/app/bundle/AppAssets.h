#pragma once
// The catalogue of the application's embedded assets: every picture of the
// design sheet, the spoken words of both languages, the effects, the two
// fonts and the recogniser's byte block, each with its asset class name
// (stem "$" suffix), its kind, its file in the content folder and the
// character it gets in the root SWF.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::content {

enum class AssetKind : uint8_t { Picture, Sound, Font, Binary };

struct AppAsset {
  std::string constant;   ///< The catalogue constant that names it (AssetFactory's, or "AppConfig.CustomBackground").
  std::string className;  ///< Full class name: stem, "$", 32 hex digits and a decimal number.
  AssetKind kind = AssetKind::Picture;
  std::string file;       ///< Below the content folder.
  uint16_t character = 0; ///< Its character id in the root SWF (from 1).
  int width = 0, height = 0;  ///< Pictures: the sheet's size.
};

/// The catalogue in character order, from the design sheet at `sheetPath`.
/// Fails (empty result, `error` set) on an unreadable or malformed sheet.
std::vector<AppAsset> appAssets(const std::string& sheetPath, std::string& error);

/// The asset class name for `stem` (the file name with "." as "_") bound by `constant`.
std::string assetClassName(const std::string& stem, const std::string& constant);

}  // namespace qz::content
