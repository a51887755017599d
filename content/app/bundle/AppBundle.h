#pragma once
// The application's bundle: the root SWF (the application block's DoABC
// placeholder, its document class `Main` and every asset class bound to its
// character), the descriptor keys (Info.plist) and the packaged descriptor
// (META-INF/ZUL/application.xml); and the declarations of the asset classes
// that the application block is generated from.

#include <cstdint>
#include <string>
#include <vector>

#include "AppAssets.h"

namespace qz::content {

struct AppBundleInputs {
  std::string contentDir;          ///< Pictures, sounds and font sources as the content build makes them.
  std::vector<uint8_t> abcStub;    ///< The application block's 24-byte placeholder.
  bool bindSoundClasses = false;   ///< Whether the block declares the sound asset classes.
  std::vector<uint8_t> workerStub;       ///< The recogniser worker block's 24-byte placeholder (empty: none).
  std::vector<uint8_t> workerTemplates;  ///< The recogniser's digit model, carried by the worker SWF.
};

/// The recogniser worker "workers/vecl.swf", uncompressed: FileAttributes,
/// the templates as binary character 1, DoABC with the worker block's
/// placeholder, SymbolClass (the document class vecl.RecogniserWorker, the
/// templates' class vecl.RecogniserTemplates), ShowFrame. Without a worker
/// placeholder, a worker SWF with no script. Empty with `error` set when
/// the placeholder is not 24 bytes.
std::vector<uint8_t> buildWorkerSwf(const AppBundleInputs& in, std::string& error);

/// The root SWF: header (1280 x 800, 60 frames per second), FileAttributes,
/// the asset definitions, DoABC with the placeholder, SymbolClass, ShowFrame;
/// zlib-compressed. Empty with `error` set when an input cannot be read.
std::vector<uint8_t> buildAppSwf(const std::vector<AppAsset>& assets, const AppBundleInputs& in, std::string& error);

/// A product made from the one application block: its id, which `Main`
/// reads from the descriptor to choose the product's configuration, the
/// name it shows and its file name.
struct AppProduct {
  const char* id;
  const char* name;
  const char* filename;
};
/// This build: the nine multiplication trainers.
inline constexpr AppProduct kMultiplicationProduct{"org.qz.multiplication", "Multiplication", "Multiplication"};
/// The drag-and-drop build: sums and differences up to 10, dragged or written.
inline constexpr AppProduct kDragAndDropProduct{"org.qz.dragdrop", "Adding and subtracting", "AddingAndSubtracting"};

/// The descriptor keys and the packaged descriptor of a product.
std::string appInfoKeys(const AppProduct& product);
std::string appApplicationXml(const AppProduct& product);

/// Writes main.swf, Info.plist, META-INF/ZUL/application.xml and, with a
/// worker placeholder, workers/vecl.swf into `folder`, with the descriptor
/// of `product`.
bool writeAppBundle(const std::string& folder, const std::vector<AppAsset>& assets, const AppBundleInputs& in,
                    const AppProduct& product, std::string& error);

/// MP3 frames of `data`: their count and the samples they hold (576 or 1152
/// a frame); stops at the first byte that starts no frame.
struct Mp3Frames {
  uint32_t frames = 0, samples = 0;
  int rate = 0;
  bool stereo = false;
};
Mp3Frames scanMp3Frames(const std::vector<uint8_t>& data);

}  // namespace qz::content
