// The application's bundle tool:
//   make_app_bundle --declarations SHEET OUT_FOLDER
//       writes assets.as, AssetFactory.as and AssetBodies.cpp (the asset classes, the catalogue and their bodies);
//   make_app_bundle --bundle SHEET CONTENT_FOLDER STUB OUT_FOLDER [WORKER_STUB TEMPLATES] [--dragdrop FOLDER]
//       writes the bundle (main.swf, Info.plist, META-INF/ZUL/application.xml), and with the recogniser worker's
//       placeholder and digit model also workers/vecl.swf and the embedded copy of it; with --dragdrop the same
//       bundle once more into FOLDER with the drag-and-drop product's descriptor.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "AppBundle.h"
#include "AssetCatalogue.h"

namespace {

bool writeText(const std::string& path, const std::string& text) {
  // Unchanged files keep their time stamps, so that nothing that depends on them rebuilds.
  std::ifstream old(path, std::ios::binary);
  if (old && std::string(std::istreambuf_iterator<char>(old), {}) == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qz::content;
  std::string mode = argc > 1 ? argv[1] : "";
  std::string error;
  if (mode == "--declarations" && argc == 4) {
    std::vector<AppAsset> assets = appAssets(argv[2], error);
    std::string out = argv[3];
    bool sounds = kSoundClassesDeclared;
    if (assets.empty() || !writeText(out + "/assets.as", assetDeclarations(assets, sounds)) ||
        !writeText(out + "/AssetFactory.as", assetFactoryDeclaration(assets, sounds)) ||
        !writeText(out + "/AssetBodies.cpp", assetBodies(assets, sounds))) {
      std::fprintf(stderr, "make_app_bundle: %s\n", error.empty() ? ("cannot write into " + out).c_str() : error.c_str());
      return 1;
    }
    return 0;
  }
  std::string dragDropFolder;
  if (mode == "--bundle" && argc > 3 && std::string(argv[argc - 2]) == "--dragdrop") {
    dragDropFolder = argv[argc - 1];
    argc -= 2;
  }
  if (mode == "--bundle" && (argc == 6 || argc == 8)) {
    std::vector<AppAsset> assets = appAssets(argv[2], error);
    AppBundleInputs in;
    in.contentDir = argv[3];
    in.bindSoundClasses = kSoundClassesDeclared;
    std::ifstream stub(argv[4], std::ios::binary);
    in.abcStub.assign(std::istreambuf_iterator<char>(stub), {});
    if (argc == 8) {
      std::ifstream workerStub(argv[6], std::ios::binary), templates(argv[7], std::ios::binary);
      in.workerStub.assign(std::istreambuf_iterator<char>(workerStub), {});
      in.workerTemplates.assign(std::istreambuf_iterator<char>(templates), {});
      if (in.workerTemplates.empty()) {
        std::fprintf(stderr, "make_app_bundle: cannot read the recogniser's templates %s\n", argv[7]);
        return 1;
      }
    }
    if (assets.empty() || !writeAppBundle(argv[5], assets, in, kMultiplicationProduct, error) ||
        (!dragDropFolder.empty() && !writeAppBundle(dragDropFolder, assets, in, kDragAndDropProduct, error))) {
      std::fprintf(stderr, "make_app_bundle: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: make_app_bundle --declarations SHEET OUT_FOLDER\n"
               "       make_app_bundle --bundle SHEET CONTENT_FOLDER STUB OUT_FOLDER [WORKER_STUB TEMPLATES]"
               " [--dragdrop FOLDER]\n");
  return 2;
}
