/*
 * Answers the player's questions about the screen by passing them to the stage view, the text
 * editor and the callbacks of the shared owner record, turning orientation names into numbers and
 * back. The device view's constructor already sends aspect ratio and auto-orientation to the stage
 * view, so stage view and owner must work before it is built. Later calls read the owner's fields
 * afresh, so a change there shows at the next call. Both kinds of view make only CPU targets and
 * hand them to the caller to own.
 */
#include "host/ios/PlatformView.h"

#include <climits>

#include "host/ios/Rotation.h"

namespace qz::host {

namespace {
// Must equal the first coordinate that ViewOwner gives an unset fullScreenSourceRect. It is 2^27 -
// 1, not INT32_MAX, so the two constants cannot be swapped.
constexpr int32_t kUnset = 0x7FFFFFF;

// Cuts toward zero and clamps, because converting a double outside the int32_t range is undefined:
// 2.9 gives 2, 3e9 gives INT32_MAX.
int32_t truncated(double v) { return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v); }
// The subtraction runs in 64 bits, so coordinates at opposite ends of the range clamp instead of
// overflowing.
int32_t extent(int32_t from, int32_t to) { return truncated(double(int64_t(to) - from)); }
}  // namespace

int32_t PlatformView::platformQuery(int32_t op) const {
  switch (op) {
    case 5: return firstFlag_ ? 1 : 0;
    case 13:
    case 38: return 1;
    default: return 0;
  }
}

// ---- The device's view ---------------------------------------------------------------------------

IosPlatformView::IosPlatformView(const ViewOwner* owner, StageView* stageView, std::unique_ptr<TextEditor> editor,
                                 const Descriptor& descriptor)
    : PlatformView(owner), stageView_(stageView), editor_(std::move(editor)) {
  // The base starts with false; isFullScreenInteractive() still answers false until the stage is
  // in full screen.
  fullScreenInteractive_ = true;
  // Portrait wins when the descriptor wants both. This can already turn the stage, not just set
  // its ratio.
  setAspectRatio(descriptor.wantsPortrait ? "portrait" : descriptor.wantsLandscape ? "landscape" : "any");
  setAutoOrients(descriptor.autoOrients);
}

// Of the zeros listed here only 5 differs from the base, which would answer with firstFlag_. 13
// and 38 reach the base and give 1.
int32_t IosPlatformView::platformQuery(int32_t op) const {
  switch (op) {
    case 4:
    case 5:
    case 6:
    case 8:
    case 9: return 0;
    case 27: return 4;
    case 35:
    case 51:
    case 52: return 1;
    case 37:
    case 61:
    case 63: return 0;
    default: return PlatformView::platformQuery(op);
  }
}

void IosPlatformView::focusEditText(void* e) {
  if (editor_) editor_->focusEditText(e);
}

void IosPlatformView::editTextBoundsChanged(void* e, const SRECT& r) {
  if (editor_) editor_->editTextBoundsChanged(e, r);
}

bool IosPlatformView::editTextNeedsNewGlobalBounds(void* e) { return editor_ && editor_->editTextNeedsNewGlobalBounds(e); }

void IosPlatformView::editTextSelectionChanged(void* e) {
  if (editor_) editor_->editTextSelectionChanged(e);
}

void IosPlatformView::showSoftKeyboard() {
  if (editor_) editor_->showSoftKeyboard(true);
}

void IosPlatformView::hideSoftKeyboard() {
  if (editor_) editor_->showSoftKeyboard(false);
  // Runs without an editor too, so the stage view is told to end editing in either case.
  stageView_->endEditing();
}

void IosPlatformView::maskPasswordCharacters(char16_t* characters, int32_t count) {
  // Works in place, one mark per UTF-16 unit, so the length stays and a surrogate pair becomes two
  // marks. A null pointer or a count of 0 or less changes nothing.
  for (int32_t i = 0; characters && i < count; ++i) characters[i] = u'\u25CF';
}

void IosPlatformView::setFullScreen(bool on, bool interactive) {
  // Stored even when the mode stays the same, so a second call can change interactivity without
  // another switch of the stage.
  fullScreenInteractive_ = interactive;
  if (stageView_->isFullScreen() != on) stageView_->setFullScreen(on);
}

std::string IosPlatformView::orientation() const { return interfaceOrientationName(stageView_->orientation()); }

void IosPlatformView::setOrientation(const std::string& name) {
  stageView_->setOrientation(interfaceOrientationFromName(name.c_str()));
}

void IosPlatformView::setAspectRatio(const std::string& name) {
  // Older content turns the stage to the ratio at once; newer content only
  // when the pending orientation is of the other kind.
  int32_t pending = stageView_->pendingOrientation();
  // The pending orientation was read before the ratio changes. With apiVersion 21 and pending 3,
  // "portrait" sets ratio 1 and turns the stage to 1; with pending 1, 5 or 6 it sets the ratio
  // alone.
  bool older = owner_->apiVersion < 21;
  if (name == "portrait") {
    stageView_->setAspectRatio(1);
    if (older || pending == 3 || pending == 4) stageView_->setOrientation(1);
  } else if (name == "landscape") {
    stageView_->setAspectRatio(2);
    if (older || pending == 1 || pending == 2) stageView_->setOrientation(3);
  } else {
    // Any name other than the two above lands here, and the stage is not turned.
    stageView_->setAspectRatio(3);
  }
  // Comes last so that the stage view already holds the new ratio when the controller asks for its
  // orientations again.
  if (owner_->systemVersion >= 16.0 && owner_->updateSupportedOrientations) owner_->updateSupportedOrientations();
}

std::string IosPlatformView::deviceOrientation() const {
  return deviceOrientationName(owner_->deviceOrientation ? owner_->deviceOrientation() : 0);
}

void IosPlatformView::setAutoOrients(bool value) {
  stageView_->setAutoOrients(value);
  if (owner_->systemVersion >= 16.0 && owner_->updateSupportedOrientations) owner_->updateSupportedOrientations();
}

std::vector<std::string> IosPlatformView::supportedOrientations() const {
  int32_t count = 0;
  const char* const* names = supportedOrientationNames(&count);
  return std::vector<std::string>(names, names + count);
}

void IosPlatformView::rebuildDisplayContext() {
  if (owner_->rebuildDisplayContext) owner_->rebuildDisplayContext();
}

// True for the first call only; rebuilding the display context does not reset it.
bool IosPlatformView::takeFirstPresent() {
  if (firstPresentTaken_) return false;
  firstPresentTaken_ = true;
  return true;
}

void IosPlatformView::viewSize(SRECT* out) const {
  double scale = owner_->screenScale;
  *out = SRECT{0, truncated(stageView_->contentWidth() * scale), 0, truncated(stageView_->contentHeight() * scale)};
  const SRECT& source = owner_->fullScreenSourceRect;
  // In full screen a set source rectangle replaces the scaled content size, but only by its
  // extent: x 100 to 740 and y 50 to 530 give 640 by 480, still starting at 0.
  if (isFullScreen() && source.xmin != kUnset) {
    out->xmax = extent(source.xmin, source.xmax);
    out->ymax = extent(source.ymin, source.ymax);
  }
}

void IosPlatformView::pixelSize(int32_t* word, SRECT* out) const {
  *word = 0;
  *out = SRECT{0, owner_->pixelWidth, 0, owner_->pixelHeight};
}

std::unique_ptr<DisplayTarget> IosPlatformView::createDisplayContext(int32_t, int32_t, int32_t width, int32_t height) {
  // NOTE: the GPU and direct modes need an OpenGL ES context, which this
  // machine cannot make: those targets never initialise.
  int32_t engine = owner_->renderingEngineType;
  if (engine == 3 || engine == 4 || !owner_->makeCpuTarget) return nullptr;
  std::unique_ptr<DisplayTarget> target = owner_->makeCpuTarget(width, height, owner_->pixelFormat);
  if (!target || !target->initialise()) return nullptr;
  // Done only after initialise() succeeds, so a failed target never leaves its pointer here. The
  // stage view gets a plain pointer while the caller owns the target, which must therefore outlive
  // its use there.
  stageView_->setDisplayTarget(target.get());
  return target;
}

bool IosPlatformView::usesHardwareRendering() const {
  return owner_->renderingEngineType == 3 || owner_->renderingEngineType == 4;
}

// ---- A worker's view -----------------------------------------------------------------------------

int32_t WorkerPlatformView::platformQuery(int32_t op) const {
  // Differs from the device view in 5, which follows firstFlag_, in 27 and 37, which give 1, and
  // in 35, 51 and 52, which give 0.
  switch (op) {
    case 5: return firstFlag_ ? 1 : 0;
    case 13:
    case 27:
    case 37:
    case 38: return 1;
    default: return 0;
  }
}

// All four coordinates carry the marker; a caller that only subtracts them sees a size of 0, so it
// has to test for the marker.
void WorkerPlatformView::viewSize(SRECT* out) const { *out = SRECT{kUnset, kUnset, kUnset, kUnset}; }

std::unique_ptr<DisplayTarget> WorkerPlatformView::createDisplayContext(int32_t, int32_t, int32_t width,
                                                                        int32_t height) {
  int32_t engine = owner_->renderingEngineType;
  if (engine == 3 || engine == 4 || !owner_->makeCpuTarget) return nullptr;
  std::unique_ptr<DisplayTarget> target = owner_->makeCpuTarget(width, height, owner_->pixelFormat);
  if (!target || !target->initialise()) return nullptr;
  return target;
}

}  // namespace qz::host
