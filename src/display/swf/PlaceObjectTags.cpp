// The timeline control tags that place characters: PlaceObject 1 to 4, the
// image placement tag and SetTabIndex, read into PlaceRecords.

#include "display/swf/SwfContent.h"
#include "display/api/BitmapNode.h"
#include "display/swf/BitmapPixels.h"
#include "player/PlayerVmCore.h"
#include "vm/object/ScriptObject.h"
#include "render/filters/FilterListReader.h"

namespace qz {

namespace {

// Id and tag code of the private character that shows a placed image.
constexpr uint16_t kPlacedImageId = 0xFFF4;
constexpr uint16_t kScriptTagCode = 255;

}  // namespace

// Steps over a FILTERLIST inside the tag: the kinds' record sizes, so that
// a list of an unknown kind is refused rather than read on misaligned.
void skipFilterList(SwfReader& r) {
  uint32_t count = r.readU8();
  for (uint32_t i = 0; i < count && !r.hasError(); ++i) {
    switch (r.readU8()) {
      case 0: r.skip(23); break;  // drop shadow
      case 1: r.skip(9); break;   // blur
      case 2: r.skip(15); break;  // glow
      case 3: r.skip(27); break;  // bevel
      case 4:                     // gradient glow
      case 7: {                   // gradient bevel
        int32_t colors = r.readU8();
        r.skip(colors * 5 + 19);
        break;
      }
      case 5: {  // convolution
        int32_t x = r.readU8(), y = r.readU8();
        r.skip(8 + 4 * x * y + 5);
        break;
      }
      case 6: r.skip(80); break;  // colour matrix
      default: r.setError(); break;
    }
  }
}

std::shared_ptr<const filters::FilterList> readPlacedFilterList(SwfReader& r) {
  const int32_t start = r.position();
  skipFilterList(r);
  if (r.hasError() || r.position() > r.end()) {
    r.setError();
    return nullptr;
  }
  filters::FilterStream in(r.data() + start, size_t(r.position() - start));
  auto list = std::make_shared<filters::FilterList>();
  filters::readFilterList(in, *list);
  return list;
}

std::unique_ptr<CharacterRecord> SwfContent::wrapImage(CharacterRecord* bitmap) {
  if (!bitmap || bitmap->kind != CharacterKind::Bitmap) return nullptr;
  std::unique_ptr<CharacterRecord> r(new CharacterRecord());
  r->init(movie_, kPlacedImageId, CharacterKind::BitmapData, kScriptTagCode);
  r->flags = CharacterRecord::kPrivate;
  // The body is a bitmap-data object over the bitmap's pixels, as a script
  // bitmap's is: the renderer and the Bitmap class read it alike. Its pixels
  // are the symbol's own (shared until written); none when they do not decode.
  bitmap::SharedPixels pixels;
  if (std::shared_ptr<const BitmapPixels> held = holdBitmapPixels(bitmap)) {
    pixels.words = held->words();
    pixels.width = held->source.width;
    pixels.height = held->source.height;
    pixels.hasAlpha = held->hasAlpha;
    pixels.owner = std::move(held);
  }
  // Its bounds are the pixels' (20 twips a texel): a bitmap's record has none of its own.
  r->bounds = r->edgeBounds = pixels.words ? SRECT{0, pixels.width * 20, 0, pixels.height * 20} : bitmap->bounds;
  auto source = std::make_shared<BitmapNodeSource>(
      bitmap::CoreRef(bitmap::BitmapDataCore::createShared(std::move(pixels))), nullptr);
  source->sourceCharacter = bitmap;
  r->body = source.get();
  r->definition.imageSource = std::move(source);
  return r;
}

void SwfContent::placeObjectTag() {
  // 1. Id and depth; a short tag aborts the content.
  if (int64_t(reader_.end()) < int64_t(reader_.position()) + 2) {
    reader_.setError();
    player_->abortContent();
    return;
  }
  PlaceRecord record;
  record.reader = &reader_;
  record.character = movie_->findCharacter(reader_.readU16());
  record.depth = reader_.readU16();
  if (reader_.hasError()) {
    player_->abortContent();
    return;
  }
  // 2. An id without a record places nothing.
  if (!record.character) return;
  // 3. The matrix.
  reader_.readMatrix(&record.matrix);
  if (reader_.hasError() || reader_.position() > reader_.end()) {
    reader_.setError();
    player_->abortContent();
    return;
  }
  // 4. A colour transform when bytes remain.
  record.placeFlags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
  if (reader_.position() < reader_.end()) {
    reader_.readColorTransform(&record.colorTransform, false);
    if (reader_.hasError()) {
      player_->abortContent();
      return;
    }
    record.placeFlags |= PlaceRecord::kHasColorTransform;
  }
  // 5.
  placeObject(record);
}

void SwfContent::placeObject2Tag(int version) {
  PlaceRecord record;
  record.reader = &reader_;
  record.clipActionsVersion = movie_->swfVersion_;
  // 1. Flags and depth.
  uint32_t flags = reader_.readU8();
  if (version >= 3) flags |= uint32_t(reader_.readU8()) << 8;
  record.placeFlags = flags;
  record.depth = reader_.readU16();
  if (reader_.hasError()) return;
  bool placeNothing = false;
  // 2. A class name: the character bound to the class.
  if (version >= 3 && (flags & PlaceRecord::kHasClassName)) {
    record.className = reader_.readString();
    if (movie_->usesActionScript3_) {
      record.character = record.className ? resolveClassCharacter(record.className, LookupErrors::Report) : nullptr;
      if (record.character && (flags & PlaceRecord::kHasImage)) {
        record.ownedCharacter = wrapImage(record.character);
        record.character = record.ownedCharacter.get();
      }
      if (!record.character) placeNothing = true;
    }
  } else if ((flags & PlaceRecord::kHasImage) && (flags & PlaceRecord::kHasCharacter)) {
    // 3. An image: the id must name a bitmap.
    record.ownedCharacter = wrapImage(movie_->findCharacter(reader_.readU16()));
    record.character = record.ownedCharacter.get();
    if (!record.character) placeNothing = true;
  } else if (flags & PlaceRecord::kHasCharacter) {
    record.character = movie_->findCharacter(reader_.readU16());
    if (!record.character) placeNothing = true;
  }
  // 4. Matrix and colour transform.
  if (flags & PlaceRecord::kHasMatrix) (void)reader_.readMatrixChecked(&record.matrix);
  if (flags & PlaceRecord::kHasColorTransform) (void)reader_.readColorTransformChecked(&record.colorTransform, true);
  // 5. Ratio, name, clip depth.
  if (flags & PlaceRecord::kHasRatio) record.ratio = reader_.readU16();
  if (flags & PlaceRecord::kHasName) record.name = reader_.readString();
  if (flags & PlaceRecord::kHasClipDepth) record.clipDepth = reader_.readU16();
  // 6. The fields of PlaceObject3.
  if (flags & PlaceRecord::kHasFilterList) record.filters = readPlacedFilterList(reader_);
  if (flags & PlaceRecord::kHasBlendMode) record.blendMode = reader_.readU8();
  if (flags & PlaceRecord::kHasCacheAsBitmap) record.cacheAsBitmap = reader_.readU8();
  if (flags & PlaceRecord::kHasVisible) record.visible = reader_.readU8();
  if (flags & PlaceRecord::kHasOpaqueBackground) {
    if (int64_t(reader_.position()) + 4 > reader_.end()) {
      reader_.setError();
      return;
    }
    record.background = reader_.readColor(true);
  }
  // 7. Clip actions of legacy content.
  if ((flags & PlaceRecord::kHasClipActions) && !movie_->usesActionScript3_) {
    if (reader_.position() > reader_.end()) {
      reader_.setError();
      return;
    }
    record.clipActions = reader_.data() + reader_.position();
    record.clipActionsLength = reader_.end() - reader_.position();
    record.clipActionsOffset = reader_.position() + baseOffset_;
  }
  // 8. PlaceObject4: the rest of the tag is one AMF3 value.
  if (version >= 4 && !reader_.hasError() && reader_.position() < reader_.end() && movie_->usesActionScript3_) {
    if (PlayerVmCore* core = playerVmCore()) {
      record.instanceRef = core->readPlaceObjectData(movie_, reader_.data() + reader_.position(),
                                                     uint32_t(reader_.end() - reader_.position()));
    }
    reader_.setPosition(reader_.end());
  }
  if (reader_.hasError() || placeNothing) return;
  // 9.
  if (flags & PlaceRecord::kMove)
    moveObject(record);
  else if (record.character)
    placeObject(record);
}

void SwfContent::placeImageTag() {
  std::unique_ptr<CharacterRecord> image = wrapImage(movie_->findCharacter(reader_.readU16()));
  if (!image) return;
  PlaceRecord record;
  record.reader = &reader_;
  record.depth = reader_.readU16();
  reader_.readRect(&image->bounds);
  image->edgeBounds = image->bounds;
  if (reader_.hasError()) return;
  record.placeFlags = PlaceRecord::kHasCharacter;
  record.ownedCharacter = std::move(image);
  record.character = record.ownedCharacter.get();
  placeObject(record);
}

void SwfContent::setTabIndexTag() {
  int32_t depth = reader_.readU16();
  int32_t index = reader_.readU16();
  if (!reader_.hasError()) setTabIndex(depth, index);
}

}  // namespace qz
