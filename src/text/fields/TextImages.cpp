// Images of HTML text: the records of IMG tags, the text flowing beside
// them through per-line margins, their places in the field, and what
// changes when their characters go or their content arrives. The nodes
// themselves are the display side's (EmbeddedImageHost).

#include <algorithm>
#include <cmath>
#include <memory>

#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

// The box of an image down the text: its height and both spaces, layout units.
int32_t boxHeight(const TextFieldCore& f, const EmbeddedImage& image) {
  const int64_t twips = int64_t(image.height) * 20 + int64_t(image.vspace) * 40;
  return f.toLayoutUnits(int32_t(std::clamp<int64_t>(twips, 0, 0x3fffffff)), true);
}

// The room an image takes beside the lines, twips.
int32_t sideRoom(const EmbeddedImage& image) {
  const int64_t px = int64_t(image.width) + 2 * int64_t(image.hspace) +
                     (image.alignRight ? image.marginRightPx : image.marginLeftPx);
  return int32_t(std::clamp<int64_t>(px * 20, 0, 0xffff));
}

}  // namespace

int32_t TextFieldCore::lineMargin(int32_t line, bool right, const ParagraphFormat& p) const {
  const int32_t own = right ? p.rightMargin : p.leftMargin;
  const std::vector<int32_t>& image = right ? imageMarginsRight : imageMarginsLeft;
  if (line < 0 || size_t(line) >= image.size()) return own;
  return std::max(own, image[size_t(line)]);
}

void TextFieldCore::resetImageMargins() {
  imageMarginsLeft.clear();
  imageMarginsRight.clear();
}

void TextFieldCore::setImageMargin(int32_t line, bool right, int32_t twips) {
  std::vector<int32_t>& m = right ? imageMarginsRight : imageMarginsLeft;
  if (line < 0) return;
  if (size_t(line) >= m.size()) m.resize(size_t(line) + 10, 0);
  m[size_t(line)] = twips;
}

// The flow reached the image: its node is made once the placement is over
// (making it may run script, which must not meet a half-placed field).
static void wantNode(EmbeddedImage& image) {
  if (!image.created) image.pending = true;
}

void TextFieldCore::finishImages() {
  if (imagesBusy || !imageHost) return;
  imagesBusy = true;
  const uint32_t generation = imagesGeneration;
  bool sized = false;
  for (size_t k = 0; k < images.size() && generation == imagesGeneration; ++k) {
    EmbeddedImage& image = *images[k];
    if (!image.pending || image.created) continue;
    image.pending = false;
    image.created = true;
    const int32_t w = image.width, h = image.height;
    imageHost->createImage(image);
    if (generation != imagesGeneration) break;
    if (image.width != w || image.height != h) sized = true;
    // A library image, or a file of a given size, is kept inside the field from now on.
    if (image.node && image.width > 0 && image.height > 0) clipImage(image);
  }
  // A picture that brought its own size moves the text beside it.
  if (sized && generation == imagesGeneration) relayoutFrom(0, 0);
  positionImages();
  imagesBusy = false;
}

void TextFieldCore::flowImages(int32_t n, int32_t i, bool first) {
  const int32_t v = governingSwfVersion();
  auto takeMargin = [&](EmbeddedImage& image, int32_t line) {
    const ParagraphFormat& p = lineParagraph(std::clamp(line, 0, std::max(lineCount() - 1, 0)));
    image.marginRightPx = p.rightMargin / 20;
    image.marginLeftPx = p.leftMargin / 20;
  };
  // 1. An image before any text starts beside the first line.
  if (first) {
    EmbeddedImage& image = *images.front();
    image.flowTop = 0;
    image.flowState = 2;
    takeMargin(image, i);
    wantNode(image);
    if (image.height > 0) setImageMargin(i, image.alignRight, sideRoom(image));
    return;
  }
  // 2. The line passes: images anchored in it start below what came so far.
  if (i >= 0 && i < lineCount()) flowHeight += lineMetrics(i).height;
  flowCount += n;
  for (size_t k = 0; k < images.size(); ++k) {
    EmbeddedImage& image = *images[k];
    if (image.position <= flowCount && image.position > flowCount - n && !(image.atStart && k == 0)) {
      image.flowState = 2;
      image.flowTop = int32_t(std::clamp<int64_t>(flowHeight, 0, 0x3fffffff));
      if (v >= 9) {
        // Below the images already on its side.
        for (size_t o = 0; o < images.size(); ++o) {
          const EmbeddedImage& other = *images[o];
          if (o == k || other.alignRight != image.alignRight) continue;
          if (other.flowState == 2 && other.flowTop + boxHeight(*this, other) > image.flowTop) {
            image.flowTop = other.flowTop + boxHeight(*this, other);
            image.flowState = 1;
          } else if (other.flowState == 1 && o < k) {
            image.flowTop += boxHeight(*this, other);
            image.flowState = 1;
          }
        }
      }
      takeMargin(image, i);
      wantNode(image);
    }
    if (image.flowState == 1) {
      if (image.flowTop > flowHeight) continue;
      image.flowState = 2;
    }
    if (image.flowState == 2 && image.height > 0) {
      if (flowHeight < int64_t(image.flowTop) + boxHeight(*this, image))
        setImageMargin(i + 1, image.alignRight, sideRoom(image));
      else
        image.flowState = 0;
    }
  }
}

void TextFieldCore::sumLinesBefore(int32_t f) {
  flowCount = 0;
  flowHeight = 0;
  for (int32_t i = 0; i < std::min(f, lineCount()); ++i) {
    flowCount += lines[size_t(i)]->count();
    flowHeight += lineMetrics(i).height;
  }
}

void TextFieldCore::placeTrailingImages() {
  if (images.empty() || lines.empty()) return;
  const int32_t v = governingSwfVersion();
  // 1. The images the placement did not reach: after the text's last line.
  int32_t last = lineCount() - 1;
  if (last >= 1 && lines[size_t(last)]->count() == 0) --last;
  const int64_t n = lines[size_t(last)]->count();
  int64_t total = 0, height = 0;
  for (int32_t i = 0; i < lineCount(); ++i) {
    total += lines[size_t(i)]->count();
    height += lineMetrics(i).height;
  }
  for (auto& owned : images) {
    EmbeddedImage& image = *owned;
    if (image.position < total - n) continue;
    // The image before any text stands beside the first line, where the flow put it.
    if (image.atStart && owned == images.front()) continue;
    image.flowTop = int32_t(std::clamp<int64_t>(height, 0, 0x3fffffff));
    if (v >= 9)
      for (const auto& other : images)
        if (other.get() != &image && other->flowState == 2 && other->alignRight == image.alignRight &&
            other->position < image.position)
          image.flowTop = std::max(image.flowTop, other->flowTop + boxHeight(*this, *other));
    wantNode(image);
  }
}

int32_t TextFieldCore::heightAbove() {
  int64_t above = 0;
  for (int32_t i = 0; i < std::min(scrollLine, lineCount()); ++i) above += lineMetrics(i).height;
  return int32_t(std::clamp<int64_t>(above, 0, 0x3fffffff));
}

void TextFieldCore::positionImages() {
  if (images.empty() || !imageHost) return;
  const int32_t v = governingSwfVersion();
  const int32_t unit = toLayoutUnits(2000, true);
  const double c = unit != 0 ? 100.0 / unit : 1;
  const int32_t a = heightAbove();
  for (auto& owned : images) {
    EmbeddedImage& image = *owned;
    // A file still loading without a given size waits for its content.
    if (!image.node || (image.isFile && !image.loaded && image.width == 0 && image.height == 0)) continue;
    double y = c * image.flowTop + image.vspace - std::trunc(c * a);
    if (v >= 9) y += 2 + (bounds.ymin != 0 ? bounds.ymin / 20.0 - 2 : 0);
    double x;
    if (image.alignRight)
      x = (bounds.xmax - bounds.xmin) / 20.0 + (v < 9 ? -4 : bounds.xmin / 20.0) - image.width - image.hspace -
          image.marginRightPx;
    else
      x = image.hspace + image.marginLeftPx + (v >= 9 ? bounds.xmin / 20.0 + 2 : 0);
    imageHost->moveImage(image, x, y);
  }
}

bool TextFieldCore::refreshImages() {
  if (!imageHost) return false;
  bool relaid = false;
  for (auto& owned : images) {
    EmbeddedImage& image = *owned;
    if (!image.isFile || image.loaded || !image.node) continue;
    int32_t w = 0, h = 0;
    if (!imageHost->contentSize(image, &w, &h)) continue;
    image.loaded = true;
    if (image.width > 0 && image.height > 0) {
      // A given box: the content is scaled into it.
      imageHost->scaleImage(image, w > 0 ? double(image.width) / w : 0, h > 0 ? double(image.height) / h : 0);
      continue;
    }
    image.width = w;
    image.height = h;
    clipImage(image);
    relaid = true;
  }
  if (!relaid) return false;
  boundsValid = false;
  for (auto& image : images) image->flowState = 0;
  invalidateMetrics();
  relayoutFrom(0, 0);
  if (autoSize != 0) layoutDirty = true;
  return true;
}

void TextFieldCore::removeImages(int64_t first, int64_t end) {
  if (images.empty() || end <= first) return;
  std::vector<std::unique_ptr<EmbeddedImage>> kept, gone;
  for (auto& image : images) {
    if (image->position >= first && image->position < end) {
      gone.push_back(std::move(image));
      continue;
    }
    if (image->position >= end) image->position -= end - first;
    kept.push_back(std::move(image));
  }
  images = std::move(kept);
  ++imagesGeneration;
  if (images.empty()) resetImageMargins();
  // Last: taking the nodes away may run script ("removed" listeners).
  if (imageHost)
    for (auto& image : gone) imageHost->removeImage(*image);
}

void TextFieldCore::clipImages() {
  if (!imageHost) return;
  const uint32_t generation = imagesGeneration;
  for (size_t k = 0; k < images.size() && generation == imagesGeneration; ++k) {
    EmbeddedImage& image = *images[k];
    if (image.node && image.width > 0 && image.height > 0) clipImage(image);
  }
}

void TextFieldCore::clipImage(EmbeddedImage& image) {
  maskedWidth = bounds.xmax - bounds.xmin;
  maskedHeight = bounds.ymax - bounds.ymin;
  imageHost->clipImage(image);
}

bool TextFieldCore::refreshImageMasks() {
  if (!imageHost || images.empty()) return false;
  if (bounds.xmax - bounds.xmin == maskedWidth && bounds.ymax - bounds.ymin == maskedHeight) return false;
  bool masked = false;
  for (const auto& image : images) masked = masked || (image->node && image->width > 0 && image->height > 0);
  if (!masked) return false;
  clipImages();
  return true;
}

void TextFieldCore::shiftImages(int64_t at, int64_t by) {
  for (auto& image : images)
    if (image->position >= at) image->position += by;
}

}  // namespace qz
